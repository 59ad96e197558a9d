#pragma once
// Base of the section screens: a top bar with the section's title, the main
// frame and a bottom bar. The screens of later work derive from it; until a
// section has its screen, the content area shows this base with the title.
#include "app/toolkit/TLViewController.h"
#include "platform/foundation/Object.h"

#include <functional>
#include <memory>

class TLContentBaseViewController : public TLViewController {
    Q_OBJECT
public:
    TLContentBaseViewController(const QString& nibName, const QString& titleKey);

    QString titleKey() const { return titleKey_; }
    TextField* titleHeader() const { return titleLabel_; }
    View* topBar() const { return topBar_; }
    View* bottomBar() const { return bottomBar_; }
    View* mainFrame() const { return mainFrame_; }
    TextField* searchField() const { return searchField_; }
    void setTitleHeader(const QString& t);

    // What the content area asks of a section screen.
    virtual void setSelectedAccount(const ObjectPtr& account) { selectedAccount_ = account; }
    virtual ObjectPtr selectedAccount() const { return selectedAccount_; }
    virtual void setShowAllTransactions(bool on) { showAll_ = on; }
    bool showAllTransactions() const { return showAll_; }
    virtual void setTransactionSearchInAllAccounts(bool on) { searchAll_ = on; }
    bool transactionSearchInAllAccounts() const { return searchAll_; }
    virtual void setBudget(const ObjectPtr& budget) { budget_ = budget; }
    ObjectPtr budget() const { return budget_; }
    virtual void refreshCalendarViewControllers() { ++calendarRefreshes_; }
    int calendarRefreshCount() const { return calendarRefreshes_; }
    virtual bool fullScreenModeDemanded() const { return false; }
    // The list of the screen that takes the keyboard, or null.
    virtual View* transactionsTable() const { return nullptr; }
    // Puts the focus into the top bar's search field; answers whether there is one.
    virtual bool focusOnSearchField();

protected:
    View* buildView() override;

private:
    QString titleKey_;
    TextField* titleLabel_ = nullptr;
    TextField* searchField_ = nullptr;
    View* topBar_ = nullptr;
    View* bottomBar_ = nullptr;
    View* mainFrame_ = nullptr;
    ObjectPtr selectedAccount_, budget_;
    bool showAll_ = false;
    bool searchAll_ = false;
    int calendarRefreshes_ = 0;
};

// Section screens by class name. A section whose screen is not registered
// gets the base screen with its title.
struct SectionScreens {
    using Factory = std::function<std::unique_ptr<TLContentBaseViewController>()>;
    static void registerScreen(const QString& className, Factory factory);
    static void unregisterScreen(const QString& className);
    static std::unique_ptr<TLContentBaseViewController> create(const QString& className, const QString& titleKey);
};
