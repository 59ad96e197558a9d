#pragma once
// Base of the section screens: the frame every screen shares — a top bar
// (title, buttons, period navigator, search box), the screen's own content in
// the main frame, a bottom bar (buttons and read-outs), three empty-state
// messages and a help view that stands in for the whole screen when there is
// nothing to show yet. The frame comes from the layout "TLContentBaseViewController"
// (a missing one is logged); the subclass supplies its content, its title and
// its reactions to the bars, for which it is the bars' delegate. The base made
// directly builds no frame at all; sections without a screen of their own get
// an empty subclass with their title and bars.
#include "app/shell/TLBottomBarViewController.h"
#include "app/shell/TLTopBarViewController.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLCustomSectionViewController.h"
#include "app/toolkit/TLViewController.h"
#include "platform/foundation/Object.h"

#include <functional>
#include <memory>

class Transaction;

class TLContentBaseViewController : public TLViewController,
                                    public TLTopBarViewDelegate,
                                    public TLBottomBarViewControllerDelegate,
                                    public TLCustomSectionViewControllerDataSource {
    Q_OBJECT
public:
    TLContentBaseViewController(const QString& nibName, const QString& titleKey);
    ~TLContentBaseViewController() override;

    QString titleKey() const { return titleKey_; }
    // The bars; null for the base made directly.
    TLTopBarViewController* topBar();
    TLBottomBarViewController* bottomBar();
    View* topFrame();
    View* mainFrame();
    View* bottomFrame();
    View* mainContentView();
    ImageView* topBarDivider();
    ImageView* bottomBarDivider();
    View* noEntityHelpView();
    TextField* emptySearchMessageLabel();
    TextField* emptyFilterMessageLabel();
    TextField* noEntityMessageLabel();
    TLBgColorView* bgColor();
    TextField* titleHeader();
    // The top bar's search field, or null.
    TextField* searchField();
    void setTitleHeader(const QString& t);

    // The bars' delegate: stored and handed to both bars (the screen itself by default).
    void setDelegate(TLTopBarViewDelegate* top, TLBottomBarViewControllerDelegate* bottom);
    bool isTopBarShow();
    void setIsTopBarShow(bool on);
    bool isBottomBarShow();
    void setIsBottomBarShow(bool on);
    // Fits the main frame between the bars that show.
    void updateMainFrame();
    void showHelp();
    void hideHelp();
    platform::ui::Window* window() { return view()->window(); }

    // Overridable: the top bar's title, a view for it, the pinnable section.
    virtual QString titleName() const;
    virtual View* titleView() const { return nullptr; }
    virtual TLCustomSectionViewController* customSection() { return nullptr; }
    // The custom section's data source answers (a screen with a section overrides them).
    TLSectionView* sectionView(TLCustomSectionViewController*) override { return nullptr; }
    View* mainContentView(TLCustomSectionViewController*) override { return mainContentView(); }
    double heightOfCustomSection(TLCustomSectionViewController*) override { return 0; }
    double workaroundYPosition(TLCustomSectionViewController*) override { return 0; }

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
    // A transaction to become a schedule (the scheduled section's screen
    // opens its form prefilled; other screens ignore it).
    virtual void convertTransactionToScheduled(const std::shared_ptr<Transaction>&) {}
    // The list of the screen that takes the keyboard, or null.
    virtual View* transactionsTable() const { return nullptr; }
    // Puts the focus into the top bar's search field; answers whether there is one.
    virtual bool focusOnSearchField();

    // The layout name of the shared frame.
    static QString baseLayoutName() { return QStringLiteral("TLContentBaseViewController"); }
    static void registerBaseLayout();

protected:
    // Builds the shared frame with an empty content; subclasses add theirs to
    // mainFrame() (or replace mainContentView) and return the root.
    View* buildView() override;
    void loadView() override;
    void setMainContentView(View* v);

private:
    friend struct ContentBaseLayout;
    bool isBaseItself() const;
    void placeBarsAndContent();
    void insertCustomSection();

    QString titleKey_;
    std::unique_ptr<TLTopBarViewController> topBar_;
    std::unique_ptr<TLBottomBarViewController> bottomBar_;
    View* mainContentView_ = nullptr;
    View* topFrame_ = nullptr;
    View* mainFrame_ = nullptr;
    View* bottomFrame_ = nullptr;
    ImageView* bottomBarDivider_ = nullptr;
    ImageView* topBarDivider_ = nullptr;
    View* noEntityHelpView_ = nullptr;
    TextField* emptySearchMessageLabel_ = nullptr;
    TextField* emptyFilterMessageLabel_ = nullptr;
    TextField* noEntityMessageLabel_ = nullptr;
    TLBgColorView* bgColor_ = nullptr;
    TLTopBarViewDelegate* topDelegate_ = nullptr;
    TLBottomBarViewControllerDelegate* bottomDelegate_ = nullptr;
    ObjectPtr selectedAccount_, budget_;
    bool showAll_ = false;
    bool searchAll_ = false;
    int calendarRefreshes_ = 0;
};

// The screen of a section that has none of its own yet: its title, its bars
// and an empty content.
class EmptySectionViewController : public TLContentBaseViewController {
    Q_OBJECT
public:
    using TLContentBaseViewController::TLContentBaseViewController;

protected:
    View* buildView() override;
};

// Section screens by class name. A section whose screen is not registered
// gets the empty screen with its title.
struct SectionScreens {
    using Factory = std::function<std::unique_ptr<TLContentBaseViewController>()>;
    static void registerScreen(const QString& className, Factory factory);
    static void unregisterScreen(const QString& className);
    static std::unique_ptr<TLContentBaseViewController> create(const QString& className, const QString& titleKey);
};
