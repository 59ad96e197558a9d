#pragma once
// The four widget kinds of the dashboard:
// - statistics (type 1): up to six figures of the record's accounts, each row
//   switched on or off from the options menu;
// - balances (type 2): the record's accounts with their balances, chosen in
//   the account picker;
// - pending (type 3): the pending transactions of the record's accounts by
//   kind and period, grouped by month, with a settings popover;
// - scheduled (type 4): the next 3, 10, 30 or all upcoming scheduled
//   transactions as cards, with the same settings popover.
// Every setting is stored in the widget record (see DashboardChange.h).
//
// Main thread only. The list searches may answer later than the call that
// started them; a widget that is gone by then drops the answer.
#include "app/accounts/TLAccountsTableViewController.h"
#include "app/dashboard/TLDashboardWidget.h"
#include "app/planning/bills/TLTransactionTileViewCell.h"
#include "app/toolkit/TLPopoverController.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TransactionChooserDelegates.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CustomPopoverController;
class ScheduledTransactionHandler;
class TLAccount;
class TLImageButton;
class TLBalanceDashboard;
class TLPendingTransactionDashboard;
class TLScheduledDahsboard;
class TLStatisticDashboard;
class TLTransactionsListDashboard;
struct Notification;
namespace platform::ui {
class MenuItem;
class ScrollView;
}

namespace dashboard_colors {
// Amounts at or above zero, and below zero.
inline QColor positive() { return QColor(106, 196, 101); }
inline QColor negative() { return QColor(243, 135, 113); }
}

// The accounts to store from a picker's ticks: none when every account is
// ticked and the record had none (it then keeps following new accounts), the
// ticked ones otherwise; nullopt when nothing differs from what is stored.
std::optional<std::vector<std::shared_ptr<TLAccount>>> dashboardAccountsToStore(
    const std::vector<std::shared_ptr<TLAccount>>& stored, const std::vector<std::shared_ptr<TLAccount>>& ticked,
    const std::vector<std::shared_ptr<TLAccount>>& everyAccount);

// While one lives (one refresh of every widget), the statistics and balances
// widgets work out once what several of them ask of the same accounts: the
// figures and the sorted account list. Nothing else runs in between, so
// nothing they read can change. Main thread only.
class DashboardRefreshPass {
public:
    DashboardRefreshPass();
    ~DashboardRefreshPass();
    DashboardRefreshPass(const DashboardRefreshPass&) = delete;
    DashboardRefreshPass& operator=(const DashboardRefreshPass&) = delete;
};

// ---------------------------------------------------------------------------
// Statistics

class TLStatisticDashboardViewController : public TLDashboardWidgetController {
    Q_OBJECT
public:
    struct Row {
        const char* titleKey;
        int tag;
    };
    // The six rows in order; the tag is the row's options-menu item tag.
    static const std::vector<Row>& rows();

    TLStatisticDashboardViewController();
    ~TLStatisticDashboardViewController() override;

    void setDashboard(const std::shared_ptr<TLDashboard>& dashboard) override;
    void onChanged(TLNotifications* sender) override;
    bool answersOptions() const override { return true; }
    void onDashboardWidgetOptions(View* anchor) override;
    // The options menu (tests choose from it without popping it up).
    std::unique_ptr<platform::ui::Menu> optionsMenu();
    // Switches the row of the item's tag on or off and stores it.
    void onShowLabel(long tag);

    const std::vector<TextField*>& titles() const { return titles_; }
    const std::vector<TextField*>& values() const { return values_; }
    static void configureRow(TextField* title, TextField* value);

protected:
    View* buildView() override;

private:
    std::shared_ptr<TLStatisticDashboard> record() const;
    void clearRows();
    std::vector<TextField*> titles_, values_;
};

// ---------------------------------------------------------------------------
// Balances

class TLBalancesDashboardViewController : public TLDashboardWidgetController,
                                          public TLAccountsTableViewControllerDelegate,
                                          public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    TLBalancesDashboardViewController();
    ~TLBalancesDashboardViewController() override;

    void setDashboard(const std::shared_ptr<TLDashboard>& dashboard) override;
    void onChanged(TLNotifications* sender) override;
    bool answersOptions() const override { return true; }
    void onDashboardWidgetOptions(View* anchor) override;
    void accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController* picker, const std::shared_ptr<TLAccount>& account) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

    platform::ui::ScrollView* scrollView();
    TLAccountsTableViewController* picker() const { return picker_; }
    TLPopoverController* popover() const { return popover_.get(); }
    const std::vector<TextField*>& titles() const { return titles_; }
    const std::vector<TextField*>& values() const { return values_; }
    static QColor balanceColor(double balance);

protected:
    View* buildView() override;

private:
    std::shared_ptr<TLBalanceDashboard> record() const;
    std::vector<TextField*> titles_, values_;
    std::shared_ptr<CustomPopoverController> popover_;
    QPointer<TLAccountsTableViewController> picker_;
};

// ---------------------------------------------------------------------------
// The settings of the pending and scheduled widgets

// A four-stop slider: a click or a drag picks the nearest stop, the arrows
// step; onChange hears the new stop.
class TLPeriodSlider : public View {
    Q_OBJECT
public:
    explicit TLPeriodSlider(const Rect& frame = {});
    int value() const { return value_; }
    void setValue(int v);
    int stops() const { return 4; }
    std::function<void(int)> onChange;
    bool acceptsFirstResponder() const override { return true; }
    bool mouseDown(const platform::ui::MouseEvent& e) override;
    bool mouseDragged(const platform::ui::MouseEvent& e) override;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void pick(double x);
    double stopX(int i) const;
    int value_ = 0;
};

class TLPendingDashboardSettingsViewController : public TLViewController {
    Q_OBJECT
public:
    static constexpr double kWidth = 600;
    static constexpr double kHeight = 330;

    explicit TLPendingDashboardSettingsViewController(const QString& nibName = QStringLiteral("TLPendingDashboardSettingsViewController"));
    ~TLPendingDashboardSettingsViewController() override;

    TransactionFiltersViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(TransactionFiltersViewControllerDelegate* d) { delegate_ = d; }

    void viewDidLoad() override;
    // Highlights the kind's button and puts the slider on the period (3 for any other code).
    void setCurrentButtonsStateType(qint32 type, qint32 period);
    void tapType(Button* sender);
    void sliderValueChanged(int stop);
    void highlightButton(Button* button, bool on);
    void showOnlyTypeFilter(bool on);
    void toggleRefundsButtonVisibility();

    TLAccountsTableViewController* accounts() const { return accounts_.get(); }
    Button* btnExpenses() const { return btnExpenses_; }
    Button* btnIncomes() const { return btnIncomes_; }
    Button* btnTransfers() const { return btnTransfers_; }
    Button* btnRefunds() const { return btnRefunds_; }
    Button* btnTypeAll() const { return btnTypeAll_; }
    TLPeriodSlider* sliderPeriod() const { return slider_; }
    std::vector<TextField*> periodCaptions() const { return {lblPeriod1_, lblPeriod2_, lblPeriod3_, lblPeriod4_}; }

protected:
    View* buildView() override;

private:
    std::vector<Button*> kindButtons() const;
    TransactionFiltersViewControllerDelegate* delegate_ = nullptr;
    View* viewType_ = nullptr;
    View* viewPeriod_ = nullptr;
    Button *btnExpenses_ = nullptr, *btnIncomes_ = nullptr, *btnTransfers_ = nullptr, *btnRefunds_ = nullptr, *btnTypeAll_ = nullptr;
    TextField *lblType_ = nullptr, *lblPeriod_ = nullptr;
    TLPeriodSlider* slider_ = nullptr;
    TextField *lblPeriod1_ = nullptr, *lblPeriod2_ = nullptr, *lblPeriod3_ = nullptr, *lblPeriod4_ = nullptr;
    View* accountContent_ = nullptr;
    std::unique_ptr<TLAccountsTableViewController> accounts_;
};

class TLScheduledSettingsViewController : public TLPendingDashboardSettingsViewController {
    Q_OBJECT
public:
    TLScheduledSettingsViewController();
    void viewDidLoad() override;
};

// What the pending and scheduled widgets share: the settings popover and
// the change protocol of kind, period and accounts.
class TLTransactionsDashboardWidget : public TLDashboardWidgetController,
                                      public TransactionFiltersViewControllerDelegate,
                                      public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    using TLDashboardWidgetController::TLDashboardWidgetController;
    ~TLTransactionsDashboardWidget() override;

    bool answersOptions() const override { return true; }
    void onDashboardWidgetOptions(View* anchor) override;
    void transactionTypeDidSelected(qint32 mask) override;
    void transactionPeriodDidSelected(qint32 period) override;
    void transactionStatusDidSelected(qint32 mask) override;
    void tapCloseFiltersWindow() override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

    TLPendingDashboardSettingsViewController* settings() const { return settings_; }
    TLPopoverController* settingsPopover() const { return popover_.get(); }
    TextField* emptyText() const { return emptyText_; }

protected:
    std::shared_ptr<TLTransactionsListDashboard> listRecord() const;
    virtual std::unique_ptr<TLPendingDashboardSettingsViewController> makeSettings() const = 0;
    virtual void applyFilters(qint32 type, qint32 period) = 0;
    virtual qint32 shownType() const = 0;
    virtual qint32 shownPeriod() const = 0;
    // A list widget's view: white, with the empty text above the list.
    View* buildListView(View* list, const QString& emptyKey);
    void showEmpty(bool empty);

    TextField* emptyText_ = nullptr;

private:
    std::shared_ptr<CustomPopoverController> popover_;
    QPointer<TLPendingDashboardSettingsViewController> settings_;
};

// ---------------------------------------------------------------------------
// Pending

class TLPendingTransactionViewController;

class TLPendingTransactionViewControllerDelegate {
public:
    virtual ~TLPendingTransactionViewControllerDelegate() = default;
    virtual void pendingTransactionViewControllerUpdated(TLPendingTransactionViewController*) {}
};

class TLPendingTransactionViewController : public TLTransactionListTableViewController {
    Q_OBJECT
public:
    TLPendingTransactionViewController();
    const std::shared_ptr<TLPendingTransactionDashboard>& dashboartd() const { return dashboartd_; }
    // Takes the record's kind and period and searches once.
    void setDashboartd(const std::shared_ptr<TLPendingTransactionDashboard>& record);
    void updateTransactionsArray() override;
    void updateCell(TLTransactionListTableViewCell* cell) override;
    bool isRowSelected(long) const override { return false; }
    // No row holds a transaction.
    bool isEmpty() const;
    // How many searches the list started (the tests count them).
    int searchCount() const { return searches_; }

    TLPendingTransactionViewControllerDelegate* emptyDelegate = nullptr;

private:
    std::shared_ptr<TLPendingTransactionDashboard> dashboartd_;
    int searches_ = 0;
};

class TLPendingDashboardViewController : public TLTransactionsDashboardWidget,
                                         public TLBaseTransactionTableViewControllerDelegate,
                                         public TLPendingTransactionViewControllerDelegate {
    Q_OBJECT
public:
    TLPendingDashboardViewController();
    ~TLPendingDashboardViewController() override;

    void setDashboard(const std::shared_ptr<TLDashboard>& dashboard) override;
    void onChanged(TLNotifications* sender) override;
    void transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController*, const std::vector<TransactionListRow>&, bool,
                                                            bool) override;
    void pendingTransactionViewControllerUpdated(TLPendingTransactionViewController* list) override;
    void onSortChanged(const Notification& n);
    TLPendingTransactionViewController* table() const { return table_.get(); }

protected:
    View* buildView() override;
    std::unique_ptr<TLPendingDashboardSettingsViewController> makeSettings() const override;
    void applyFilters(qint32 type, qint32 period) override;
    qint32 shownType() const override;
    qint32 shownPeriod() const override;

private:
    std::shared_ptr<TLPendingTransactionDashboard> record() const;
    std::unique_ptr<TLPendingTransactionViewController> table_;
};

// ---------------------------------------------------------------------------
// Scheduled

class TLScheduledDashboardViewCell : public TLTransactionTileViewCell {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 45;
    explicit TLScheduledDashboardViewCell(const Rect& frame = {0, 0, 300, kRowHeight});
    void fillAllData() override;
    QString badgeText() const { return badge_; }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
    void resizeSubviewsWithOldSize(Size oldSize) override;

private:
    void place();
    QString badge_;
};

class TLScheduledDashboardTableViewController;

class TLScheduledDashboardTableViewControllerDelegate {
public:
    virtual ~TLScheduledDashboardTableViewControllerDelegate() = default;
    virtual void transactionViewControllerUpdated(TLScheduledDashboardTableViewController*) {}
};

// The cards of the upcoming scheduled transactions, one 45-point row each.
class TLScheduledDashboardTableViewController : public TLViewController {
    Q_OBJECT
public:
    using SchedulePtr = std::shared_ptr<ScheduledTransactionHandler>;
    TLScheduledDashboardTableViewController();
    ~TLScheduledDashboardTableViewController() override;

    const std::shared_ptr<TLScheduledDahsboard>& dashboard() const { return dashboard_; }
    void setDashboard(const std::shared_ptr<TLScheduledDahsboard>& record);
    void updateTransactionsArray();
    // The search's answer: filtered by the record's accounts, the finished
    // and past ones dropped, cut to the period's number.
    void searchFinished(const std::vector<SchedulePtr>& result);
    bool isEmpty() const { return rows_.empty(); }
    const std::vector<SchedulePtr>& rows() const { return rows_; }
    const QString& sortByFieldName() const { return sortField_; }
    bool isAscending() const { return ascending_; }
    void setSort(const QString& field, bool ascending);
    std::vector<TLScheduledDashboardViewCell*> cells() const;
    int searchCount() const { return searches_; }

    // The number of cards a period code shows (none: all).
    static std::optional<size_t> limitForPeriod(qint64 period);
    // Nothing is left to pay: the widget does not list it.
    static bool isFinished(const ScheduledTransactionHandler& s);

    TLScheduledDashboardTableViewControllerDelegate* emptyDelegate = nullptr;

protected:
    View* buildView() override;

private:
    void reloadTable();
    std::shared_ptr<TLScheduledDahsboard> dashboard_;
    std::vector<SchedulePtr> rows_;
    QString sortField_ = QStringLiteral("date");
    bool ascending_ = true;
    QPointer<platform::ui::ScrollView> scroll_;
    std::shared_ptr<void> receiver_;
    int searches_ = 0;
};

class TLScheduledDashboardViewController : public TLTransactionsDashboardWidget,
                                           public TLScheduledDashboardTableViewControllerDelegate {
    Q_OBJECT
public:
    TLScheduledDashboardViewController();
    ~TLScheduledDashboardViewController() override;

    void onChanged(TLNotifications* sender) override;
    void transactionViewControllerUpdated(TLScheduledDashboardTableViewController* list) override;
    void onSortChanged(const Notification& n);
    TLScheduledDashboardTableViewController* table() const { return table_.get(); }

protected:
    View* buildView() override;
    std::unique_ptr<TLPendingDashboardSettingsViewController> makeSettings() const override;
    void applyFilters(qint32 type, qint32 period) override;
    qint32 shownType() const override;
    qint32 shownPeriod() const override;

private:
    std::shared_ptr<TLScheduledDahsboard> record() const;
    std::unique_ptr<TLScheduledDashboardTableViewController> table_;
    qint32 type_ = 127;
    qint32 period_ = 3;
};
