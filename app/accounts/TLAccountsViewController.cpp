/*
 * Runs the accounts screen around one replaceable transaction list. commonInit builds the view and
 * installs the list through setUpTable and installList; after that setSelectedAccount and
 * setShowAllTransactions are the two switches that bring list, title, search, help and balance in
 * line. The list reports its rows to transactionsTableViewControllerSearchResultChanged, which
 * decides between rows, an empty message and the help. Filter masks, search scope and selected
 * account are kept in the controller as well, so they outlive a change of list. The controller may
 * have no list at all, so its methods test m_list first.
 */
#include "app/accounts/TLAccountsViewController.h"

#include "app/accounts/AccountsHooks.h"
#include "app/shell/ShellFeatures.h"
#include "app/toolkit/BaseViews.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TransactionsSortSelectMenuController.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/model/InvestmentEntities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"

#include <QPainter>

using namespace platform::ui;

namespace {

const QColor kDarkGrey(80, 84, 92);

// The manager may not exist yet, so callers here test the result for null.
TalloraManager* facade()
{
    return TalloraManager::existingSharedManager();
}

// A button drawn in the "on" look while its state is on.
void setOnLook(Button* b, bool on)
{
    if (!b)
        return;
    b->setState(on ? Button::On : Button::Off);
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and layout

TLAccountsViewController::TLAccountsViewController(const QString& nibName)
    : TLContentBaseViewController(nibName, QStringLiteral("SECTION_ACCOUNTS"))
{
    commonInit();
}

// The list loses its delegate before it is torn down, so nothing it does while closing can call
// back into a controller that is being destroyed.
TLAccountsViewController::~TLAccountsViewController()
{
    removeNotifications();
    if (m_deleteConfirmation)
        m_deleteConfirmation->close();
    if (m_list) {
        m_list->setDelegate(nullptr);
        m_list->prepareForRemove();
        // Asks whether the view was loaded first, since view() would otherwise build one just to
        // remove it.
        if (m_list->isViewLoaded())
            m_list->view()->removeFromSuperview();
        m_list.reset();
    }
}

// Registers a factory, so a controller is created when the screen is asked for, and two probes,
// which are function pointers: the shell gets the answer at the time it asks, not a value fixed
// here.
void TLAccountsViewController::registerInAccountsSection()
{
    SectionScreens::registerScreen(QStringLiteral("TLAccountsViewController"), [] { return std::make_unique<TLAccountsViewController>(); });
    ShellFeatures::setProbe(ShellFeature::TransactionFilters, &AccountsHooks::providesTransactionFilters);
    ShellFeatures::setProbe(ShellFeature::ReconcilePanel, &AccountsHooks::providesReconcilePanel);
}

void TLAccountsViewController::updateFeatureButtons()
{
    ShellFeatures::applyTo(filtersButton(), ShellFeature::TransactionFilters);
    ShellFeatures::applyTo(advancedReconcileButton(), ShellFeature::ReconcilePanel, LSTR(QStringLiteral("LBL_RECONCILE_TRANSACTIONS_TOOLTIP")));
}

View* TLAccountsViewController::buildView()
{
    // The base class must build its view first, because mainFrame and bottomFrame belong to that
    // tree.
    View* root = TLContentBaseViewController::buildView();
    // The loading notice over the list while an online account downloads first.
    View* frame = mainFrame();
    // The notice is built here but not added to the root; showLoadingNotice attaches it on first
    // use.
    auto* notice = new TLView(frame->frame());
    notice->setBackgroundColor(Qt::white);
    notice->setAutoresizingMask(63);
    // The three parts are stacked around the middle without overlapping. For a height of 400 the
    // downloading label covers y 180 to 200, the wait label 204 to 226 and the spinner 230 to 254.
    m_waitLabel = TextField::label(QString(), {0, notice->height() / 2 + 4, notice->width(), 22});
    m_waitLabel->setAlignment(Qt::AlignCenter);
    m_waitLabel->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
    notice->addSubview(m_waitLabel);
    m_downloadingLabel = TextField::label(QString(), {0, notice->height() / 2 - 20, notice->width(), 20});
    m_downloadingLabel->setAlignment(Qt::AlignCenter);
    m_downloadingLabel->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
    notice->addSubview(m_downloadingLabel);
    m_progress = new ProgressIndicator({notice->width() / 2 - 12, notice->height() / 2 + 30, 24, 24});
    m_progress->setAutoresizingMask(View::MinXMargin | View::MaxXMargin | View::MinYMargin | View::MaxYMargin);
    notice->addSubview(m_progress);
    m_loadingNotice = notice;
    // The add button stays reachable while the help stands in for the screen.
    if (View* bottom = bottomFrame())
        root->addSubview(bottom);
    return root;
}

void TLAccountsViewController::commonInit()
{
    // Called for its effect: it makes buildView run, which creates the bars, labels and notice
    // that the rest of this method uses.
    view();
    TLTopBarViewController* top = topBar();
    TLBottomBarViewController* bottom = bottomBar();
    // Without both bars the setup ends here and no list is installed.
    if (!top || !bottom)
        return;
    top->setSortButtonShow(true);
    top->setFilterButtonShow(true);
    top->setAdvancedReconcileButtonShow(true);
    top->setListViewButtonShow(true);
    top->setTableViewButtonShow(true);
    top->setSearchFieldShow(true);
    top->setBackButtonButtonShow(false);
    top->setEditButtonShow(false);
    top->setDatePickerViewShow(false);
    top->setTileViewButtonShow(false);
    updateFeatureButtons();
    bottom->setFirstInfoShow(true);
    bottom->setFirstInfoUsedShow(true);
    bottom->setSecondInfoShow(false);
    infoView1()->setIsShowGreen(true);
    infoView1()->setIsShowRed(true);
    infoView1()->setIsRedGreenClickable(false);
    bottom->setAddNewEntityShow(true);
    bottom->setExpandAllShow(false);
    bottom->setSaveReportShow(false);
    bottom->setSortButtonShow(false);
    setDelegate(this, this);

    m_flagSearchInAllAccounts = false;
    emptySearchMessageLabel()->setStringValue(LSTR(QStringLiteral("LBL_TRANSACTIONS_ERROR1")));
    emptyFilterMessageLabel()->setStringValue(LSTR(QStringLiteral("LBL_TRANSACTIONS_ERROR2")));
    noEntityMessageLabel()->setStringValue(LSTR(QStringLiteral("LBL_INLINE_HELP_ACCOUNTS_DESKTOP")));
    m_waitLabel->setStringValue(LSTR(QStringLiteral("LBL_WAIT")));
    m_downloadingLabel->setStringValue(LSTR(QStringLiteral("LBL_ONLINE_TRANSACTIONS_DOWNLOADING")));
    m_waitLabel->setTextColor(kDarkGrey);
    m_downloadingLabel->setTextColor(kDarkGrey);

    // The commands the menu bar and the shell send by name.
    using Command = void (TLAccountsViewController::*)();
    // The names are matched as strings, so each must be spelled as the sender spells it, the
    // closing colon included.
    const std::pair<const char*, Command> commands[] = {
        {"tapCreateWithdrawTransactionButton:", &TLAccountsViewController::tapCreateWithdrawTransactionButton},
        {"tapCreateDepositTransactionButton:", &TLAccountsViewController::tapCreateDepositTransactionButton},
        {"tapCreateTransferTransactionButton:", &TLAccountsViewController::tapCreateTransferTransactionButton},
        {"tapCreateReconcileTransactionButton:", &TLAccountsViewController::tapCreateReconcileTransactionButton},
        {"tapCreateInvestmentBuyTransactionButton:", &TLAccountsViewController::tapCreateInvestmentBuyTransactionButton},
        {"tapCreateInvestmentSellTransactionButton:", &TLAccountsViewController::tapCreateInvestmentSellTransactionButton},
        {"tapEditTransaction:", &TLAccountsViewController::tapEditTransaction},
        {"tapDeleteTransaction:", &TLAccountsViewController::tapDeleteTransaction},
        {"tapClearTransaction:", &TLAccountsViewController::tapClearTransaction},
    };
    // The member pointer is captured as command = command because a structured binding cannot be
    // captured by its plain name in C++17. The copy also outlives the loop's array, which the
    // registered action needs.
    for (const auto& [name, command] : commands)
        registerAction(QString::fromLatin1(name), [this, command = command](platform::ui::Responder*) { (this->*command)(); });

    addNotifications();
    const QVariant stored = UserDefaults::standardUserDefaults()->objectForKey(kTransactionsTableTypeKey);
    // A missing preference gives type 0, the grouped list. The list has to exist before the scope,
    // labels and bars below are set, as these read or write it.
    setUpTable(stored.isValid() ? int(stored.toLongLong()) : 0);
    setAllAccountsSearchOption(false);
    if (m_list)
        m_list->setTransactionSearchInAllAccounts(showAllTransactions());
    addSearchMenu();
    updateTopBarLabels();
    updateBottomBarInfoViews(nullptr);
    updateAddEntityButton();
}

// ---------------------------------------------------------------------------
// The list

void TLAccountsViewController::setUpTable(int type)
{
    const bool wantGrouped = type == 0;
    if (!m_list || (m_tableType == 0) != wantGrouped) {
        if (m_list) {
            // The masks are taken from the outgoing list, which holds the current values, so that
            // installList can pass them to its successor.
            m_typeMask = m_list->transactionFilterTypeMask();
            m_periodMask = m_list->transactionFilterPeriodMask();
            m_statusMask = m_list->transactionFilterStatusMask();
            m_list->view()->removeFromSuperview();
            // The delegate is cleared before the teardown, so the old list cannot report results
            // while it is being dismantled.
            m_list->setDelegate(nullptr);
            m_list->prepareForRemove();
            m_list.reset();
        }
        // The hook may return nothing, whatever the type; the accounts list then stands in, so
        // m_list is set after this block.
        auto list = AccountsHooks::shared().makeTransactionList(type, type == 1 ? this : nullptr);
        if (!list)
            list = std::make_unique<TLAccountsListTableViewController>();
        installList(std::move(list), type);
        // The menu is built after installList, when the list has its view, its delegate and its
        // account.
        if (type == 1)
            m_list->buildMenu();
        // The preference is written only on a real swap, and it is what commonInit reads at the
        // next start.
        UserDefaults::standardUserDefaults()->setInteger(type, kTransactionsTableTypeKey);
        if (!emptyFilterMessageLabel()->hidden())
            emptyFilterMessageLabel()->setAlpha(1.0);
    }
    m_tableType = type;
    setOnLook(tableViewButton(), type == 1);
    setOnLook(listViewButton(), type == 0);
}

// Takes ownership of the new list and gives it the state the screen already has: search text,
// scope, account and filters. The order matters, as the account selection in the middle runs the
// full setSelectedAccount on this list.
void TLAccountsViewController::installList(std::unique_ptr<TLBaseTransactionTableViewController> list, int type)
{
    m_list = std::move(list);
    m_tableType = type;
    View* frame = mainContentView();
    View* v = m_list->view();
    Rect r = frame->bounds();
    // The table is one point larger on each side, so its outermost line falls outside the content
    // frame. Bounds of 800 by 600 become (-1, -1, 802, 602).
    if (type != 0)
        r = {r.x() - 1, r.y() - 1, r.width() + 2, r.height() + 2};
    v->setFrame(r);
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    // Inserted below the first subview, so the labels already in the content view stay on top of
    // the rows. With no subviews the reference view is null.
    frame->addSubview(v, View::Order::Below, frame->subviews().empty() ? nullptr : frame->subviews().front());
    m_list->setDelegate(this);
    m_list->setSearchString(searchField() ? searchField()->stringValue() : QString());
    m_list->setTransactionSearchInAllAccounts(m_flagSearchInAllAccounts);
    // Selecting the same account again is deliberate: it gives the account to the new list and
    // refreshes help, search field and bars for it.
    if (m_selectedAccount)
        setSelectedAccount(m_selectedAccount);
    // Once the user has opened or changed the filters, the current masks follow to the new list;
    // until then the list loads its own.
    if (m_filtersUsed) {
        m_list->setTransactionFilterTypeMask(m_typeMask);
        m_list->setTransactionFilterPeriodMask(m_periodMask);
        m_list->setTransactionFilterStatusMask(m_statusMask);
    } else {
        m_list->loadFilters();
    }
    // Set last, because the scope given above came from m_flagSearchInAllAccounts, and the mode of
    // the screen has the final word.
    m_list->setTransactionSearchInAllAccounts(showAllTransactions());
}

// The choice is also kept in the controller, so it survives a list swap and can be put back after
// reconciling.
void TLAccountsViewController::setAllAccountsSearchOption(bool on)
{
    if (m_list)
        m_list->setTransactionSearchInAllAccounts(on);
    m_flagSearchInAllAccounts = on;
}

View* TLAccountsViewController::transactionsTable() const
{
    return m_list ? m_list->tableView() : nullptr;
}

bool TLAccountsViewController::focusOnSearchField()
{
    return TLContentBaseViewController::focusOnSearchField();
}

// ---------------------------------------------------------------------------
// Modes

ObjectPtr TLAccountsViewController::selectedAccount() const
{
    return m_selectedAccount;
}

// Decides whether the help may cover the screen. An investment account with holdings but no
// transactions counts as having content.
bool TLAccountsViewController::accountHasContent(const AccountPtr& a) const
{
    if (!a)
        return false;
    if (TLBaseTransactionTableViewController::accountHasTransactions(a))
        return true;
    if (auto* inv = dynamic_cast<InvestmentAccount*>(a.get()))
        return !inv->notEmptyInvestmentHoldings().empty();
    return false;
}

// The central switch of the screen. An object that is not an account casts to null and so clears
// the selection.
void TLAccountsViewController::setSelectedAccount(const ObjectPtr& object)
{
    const AccountPtr a = std::dynamic_pointer_cast<TLAccount>(object);
    // The panel must close before m_selectedAccount changes. Closing without animation restores
    // the filters immediately and may call setUpTable(0), which selects m_selectedAccount again;
    // at this point that is still the old account.
    if (m_reconcilePanel && m_selectedAccount && a != m_selectedAccount)
        hideAdvancedReconcileViewAnimated(false);
    TLContentBaseViewController::setSelectedAccount(a);
    m_selectedAccount = a;
    if (m_list) {
        // The row index belongs to the old account's rows, so it is cleared before the new account
        // is set.
        m_list->setSelectedCellRowIndex({});
        if (m_list->tableView())
            m_list->tableView()->reloadData();
        m_list->setAccount(a);
    }
    // Picking an account leaves the all-transactions mode. A null account does not change the
    // mode, so the two can exist together.
    if (a)
        setShowAllTransactions(false);
    updateBottomBarInfoViews(a);
    // Read after the mode change above, which can reset the scope. While all accounts are
    // searched, an empty account must not bring up the help over rows from the others.
    const bool searchesAll = m_list && m_list->transactionSearchInAllAccounts();
    if (searchesAll || accountHasContent(a))
        hideHelp();
    else
        showHelp();
    updateSearchFieldEnabled();
    updateAddEntityButton();
    updateOnlineBankAccountSyncDateLabel();
    updateTopBarLabels();
    // The panel is still open here if the same account was selected again, for example after a
    // list swap.
    if (m_reconcilePanel)
        m_reconcilePanel->setAccountToReconcile(a);
}

// Turns search off for an account without transactions. Unlike accountHasContent this ignores
// holdings, so an account with holdings alone has its help hidden but its search field disabled.
void TLAccountsViewController::updateSearchFieldEnabled()
{
    TextField* search = searchField();
    if (!search)
        return;
    const AccountPtr& a = m_selectedAccount;
    const bool enabled = !a || TLBaseTransactionTableViewController::accountHasTransactions(a);
    search->setEnabled(enabled);
    // A disabled field cannot be cleared by the user, so leftover text is removed from both field
    // and list; otherwise it would go on filtering rows that arrive later.
    if (!enabled) {
        search->setStringValue(QString());
        if (m_list) {
            m_list->setSearchString(QString());
            if (a)
                m_list->setTransactionSearchInAllAccounts(false);
        }
    }
}

// Enters or leaves the mode that lists the transactions of all accounts. A call with the current
// value returns at once, so repeated selections cost nothing.
void TLAccountsViewController::setShowAllTransactions(bool on)
{
    if (on == showAllTransactions())
        return;
    // The base class stores the flag first, because updateTopBarLabels and the bottom bar methods
    // read it back through showAllTransactions.
    TLContentBaseViewController::setShowAllTransactions(on);
    if (m_list) {
        // The running balance is ignored while rows from several accounts are mixed.
        m_list->setIgnoreRunningBalance(on);
        m_list->setTransactionSearchInAllAccounts(on);
    }
    updateTopBarLabels();
    advancedReconcileButton()->setHidden(on);
    // With no account selected there is no second scope to offer, so the menu is dropped; in the
    // other cases it is there.
    if (on && !m_selectedAccount)
        removeSearchMenu();
    else
        addSearchMenu();
    if (on) {
        updateBottomBarInfoViews(nullptr);
        updateNetWorth();
    }
}

// Sets the title and the search placeholder from the mode, so it has to run after the mode or the
// account has changed.
void TLAccountsViewController::updateTopBarLabels()
{
    const QString format = QStringLiteral("%@ %@");
    QString placeholder;
    if (showAllTransactions()) {
        setTitleHeader(LSTR(QStringLiteral("LBL_ALL_TRANSACTIONS")));
        placeholder = fillPlaceholders(format, {LSTR(QStringLiteral("LBL_SEARCH_IN")), LSTR(QStringLiteral("MENU_SEARCH_ALL_ACCOUNTS"))});
    } else {
        titleHeader()->setHidden(false);
        setTitleHeader(m_selectedAccount ? m_selectedAccount->name() : LSTR(titleKey()));
        placeholder = fillPlaceholders(format, {LSTR(QStringLiteral("LBL_SEARCH_IN")), LSTR(QStringLiteral("LBL_SELECTED_ACCOUNT"))});
    }
    if (TextField* search = searchField())
        search->setPlaceholder(placeholder);
    // A refresh of the labels can widen the scope but not narrow it: a list that already searches
    // all accounts goes on doing so even when the mode is off.
    if (m_list)
        m_list->setTransactionSearchInAllAccounts(showAllTransactions() || m_list->transactionSearchInAllAccounts());
}

// ---------------------------------------------------------------------------
// Search

void TLAccountsViewController::addSearchMenu()
{
    // Safe to call repeatedly: an existing menu is kept until removeSearchMenu drops it.
    if (m_searchMenu)
        return;
    m_searchMenu = std::make_unique<Menu>(QStringLiteral("Search menu"));
    const QString format = QStringLiteral("%@ %@");
    MenuItem* all = m_searchMenu->addItemWithTitle(
        fillPlaceholders(format, {LSTR(QStringLiteral("LBL_SEARCH_IN")), LSTR(QStringLiteral("MENU_SEARCH_ALL_ACCOUNTS"))}), QString());
    // The tags equal the numbers the handlers pass on: 1 for all accounts, 2 for the selected one.
    all->setTag(1);
    all->setHandler([this](MenuItem*) { searchInCategory(1); });
    MenuItem* one = m_searchMenu->addItemWithTitle(
        fillPlaceholders(format, {LSTR(QStringLiteral("LBL_SEARCH_IN")), LSTR(QStringLiteral("LBL_SELECTED_ACCOUNT"))}), QString());
    one->setTag(2);
    one->setHandler([this](MenuItem*) { searchInCategory(2); });
}

void TLAccountsViewController::removeSearchMenu()
{
    m_searchMenu.reset();
}

void TLAccountsViewController::onSearchViewOption(TLSearchView* view)
{
    // The scope menu, preset to the list's current scope.
    auto menu = TransactionSearchOptionMenuController::createPopupMenuWithDelegate(this);
    menu->setAllAccountsSearchOption(m_list && m_list->transactionSearchInAllAccounts());
    AccountsAlerts::popUpMenu(menu->popupMenu(), view);
}

void TLAccountsViewController::onSearchTextChanged(TLSearchView* view)
{
    if (view && view->search())
        onSearchTextChanged(view->search()->stringValue());
}

void TLAccountsViewController::searchInCategory(int tag)
{
    // Tag 1 turns the all-transactions mode on; any other tag turns it off.
    setShowAllTransactions(tag == 1);
}

void TLAccountsViewController::onSearchBeginEditing()
{
    if (m_list)
        m_list->setTransactionSearchInAllAccounts(showAllTransactions() || m_list->transactionSearchInAllAccounts());
    // The help gives way as soon as the field is entered, so the results are visible;
    // onSearchDidEndEditing brings it back for an account without content.
    hideHelp();
}

void TLAccountsViewController::onSearchTextChanged(const QString& typed)
{
    QString text = typed;
    // Trimming starts only if the text ends in a line break: "\\nrent\\n" becomes "rent", while
    // "\\nrent" is passed on unchanged. The trimmed text is written back so that field and list
    // agree.
    if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) {
        // Pasted text: newlines go at both ends.
        while (!text.isEmpty() && (text.front() == QLatin1Char('\n') || text.front() == QLatin1Char('\r')))
            text.remove(0, 1);
        while (!text.isEmpty() && (text.back() == QLatin1Char('\n') || text.back() == QLatin1Char('\r')))
            text.chop(1);
        if (TextField* search = searchField())
            search->setStringValue(text);
    }
    if (m_list)
        m_list->setSearchString(text);
    // A search cannot find anything in an account without content, so the help is shown again when
    // text is typed there.
    if (!text.isEmpty() && m_selectedAccount && !accountHasContent(m_selectedAccount))
        showHelp();
}

void TLAccountsViewController::onSearchDidEndEditing()
{
    // The wider scope lasts only for the search; when editing ends, it follows the mode of the
    // screen again.
    if (m_list)
        m_list->setTransactionSearchInAllAccounts(showAllTransactions());
    if (m_selectedAccount && !accountHasContent(m_selectedAccount))
        showHelp();
}

void TLAccountsViewController::onSearchViewCleared()
{
    if (m_list)
        m_list->setSearchString(QString());
}

// ---------------------------------------------------------------------------
// Filters and sort

void TLAccountsViewController::onFilterView()
{
    if (!m_list)
        return;
    // Opening the filters is enough to count as using them: from here on a list swap carries the
    // masks over instead of loading them.
    m_filtersUsed = true;
    TransactionFilterState state;
    state.type = m_list->transactionFilterTypeMask();
    state.period = m_list->transactionFilterPeriodMask();
    state.status = m_list->transactionFilterStatusMask();
    // With no account selected the unclearing option is offered; otherwise the account decides.
    state.transactionUnclearing = !m_selectedAccount || m_selectedAccount->supportTransactionUnClearing();
    AccountsHooks::shared().openTransactionFilters(filtersButton(), state, this);
}

// Changes the list and not m_typeMask; setUpTable and the reconcile panel read the mask from the
// list when they need it. The status and period handlers work the same way.
void TLAccountsViewController::transactionTypeDidSelected(qint32 mask)
{
    m_filtersUsed = true;
    if (m_list)
        m_list->setTransactionFilterTypeMask(mask);
}

void TLAccountsViewController::transactionStatusDidSelected(qint32 mask)
{
    m_filtersUsed = true;
    if (m_list)
        m_list->setTransactionFilterStatusMask(mask);
}

void TLAccountsViewController::transactionPeriodDidSelected(qint32 mask)
{
    m_filtersUsed = true;
    if (m_list)
        m_list->setTransactionFilterPeriodMask(mask);
}

void TLAccountsViewController::tapCloseFiltersWindow() {}

void TLAccountsViewController::onSortView()
{
    showSortMenu();
}

void TLAccountsViewController::showSortMenu()
{
    if (!m_list)
        return;
    auto menu = TransactionsSortSelectMenuController::createPopupMenuWithDelegate(this);
    menu->setSortAscending(m_list->isAscending(), m_list->sortByFieldName());
    AccountsAlerts::popUpMenu(menu->popupMenu(), sortButton());
}

// The manager stores field and direction together, so the half the user did not change is read
// from the list. sortFieldNameDidSelected does the reverse.
void TLAccountsViewController::sortOrderDidSelected(bool ascending)
{
    if (auto* f = facade(); f && m_list)
        f->setTransactionSortField(m_list->sortByFieldName(), ascending);
}

void TLAccountsViewController::sortFieldNameDidSelected(const QString& field)
{
    if (auto* f = facade(); f && m_list)
        f->setTransactionSortField(field, m_list->isAscending());
}

// Only announces the choice. The list is swapped when setUpTable is called, which also moves the
// buttons' on look.
void TLAccountsViewController::onListView()
{
    NotificationCenter::defaultCenter().postNotificationName(kFancyTableSelectNotification);
}

void TLAccountsViewController::onTableView()
{
    NotificationCenter::defaultCenter().postNotificationName(kExpertTableSelectNotification);
}

// ---------------------------------------------------------------------------
// Empty states

void TLAccountsViewController::showHelp()
{
    m_helpShown = true;
    TLContentBaseViewController::showHelp();
}

void TLAccountsViewController::hideHelp()
{
    m_helpShown = false;
    TLContentBaseViewController::hideHelp();
}

// Chooses what an empty or filled register shows: rows, the search message, the period message or
// the help. It runs for each result the list reports.
void TLAccountsViewController::transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController* list,
                                                                                  const std::vector<TransactionListRow>& rows, bool noSource,
                                                                                  bool noInPeriod)
{
    // A list that has been replaced may still report; its rows no longer describe the screen.
    if (list != m_list.get())
        return;
    // The reconcile panel counts what the register shows now, new rows included.
    showRegisterRowsInReconcilePanel();
    emptyFilterMessageLabel()->setHidden(true);
    // The search message needs rows to search in: no hits with a source shows it, while no hits
    // and no source leaves it hidden for the help to explain.
    emptySearchMessageLabel()->setHidden(noSource || !rows.empty());
    const bool searching = !m_list->searchString().isEmpty();
    if (!m_selectedAccount) {
        if (!showAllTransactions()) {
            // A user without any account keeps the help.
            auto* f = facade();
            auto owner = f ? f->getUser() : nullptr;
            if (owner && owner->accountsArray().empty())
                showHelp();
            else
                hideHelp();
        } else {
            // Shown rows answer the question; the store is asked only when
            // none are (a count, never the book's rows).
            auto* f = facade();
            if (!rows.empty() || searching || (f && f->transactionsCountOfCurrentUser() > 0))
                hideHelp();
            else
                showHelp();
        }
    } else if (accountHasContent(m_selectedAccount) || searching) {
        hideHelp();
    } else {
        showHelp();
    }
    // Comes last because it overrides the above: when the period is what hides the rows, the
    // filter message replaces the search message.
    if (noInPeriod) {
        emptySearchMessageLabel()->setHidden(true);
        emptyFilterMessageLabel()->setHidden(false);
    }
}

// ---------------------------------------------------------------------------
// The balance indicator

void TLAccountsViewController::updateBottomBarInfoViews(const AccountPtr& a)
{
    auto* card = dynamic_cast<CreditCardAccount*>(a.get());
    // An unset display mode is read as 0 before the comparison.
    const bool availableMode = card && card->infoDisplayMode().value_or(0) == CreditInfoDisplayMode::AvailableCredit;
    if (card) {
        const QString key = availableMode ? QStringLiteral("LBL_AVAILABLE") : QStringLiteral("LBL_BALANCE");
        infoView1()->setTitle(LSTR(key));
        infoView1Used()->setTitle(LSTR(key));
    } else {
        infoView1()->setTitle(LSTR(showAllTransactions() ? QStringLiteral("LBL_NETWORTH_REPORT_TITLE") : QStringLiteral("LBL_BALANCE")));
        infoView1Used()->setTitle(LSTR(QStringLiteral("LBL_BALANCE")));
    }
    // Visibility follows the selected account and not the argument, so a call with null does not
    // change which indicator is used. Exactly one of the two is visible.
    const bool selectedIsAvailableCard = [&] {
        auto* c = dynamic_cast<CreditCardAccount*>(m_selectedAccount.get());
        return c && c->infoDisplayMode().value_or(0) == CreditInfoDisplayMode::AvailableCredit;
    }();
    infoView1Used()->setHidden(!selectedIsAvailableCard);
    infoView1()->setHidden(selectedIsAvailableCard);
    // Red is allowed in the all-transactions mode and for an account that counts uncleared
    // amounts. It is off without an account or when only cleared amounts count.
    const bool red = showAllTransactions() || (m_selectedAccount && !(m_selectedAccount->balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly));
    infoView1()->setIsShowRed(red);
    infoView1Used()->setIsShowRed(red);
    updateBalanceLabel(a);
}

void TLAccountsViewController::updateBalanceLabel(const AccountPtr& a)
{
    // In the all-transactions mode the argument is ignored and the indicator shows the net worth
    // instead.
    if (showAllTransactions()) {
        updateNetWorth();
        return;
    }
    if (!a) {
        infoView1()->setValue(QString());
        infoView1Used()->setValue(QString());
        return;
    }
    const QVariantMap balance = a->balanceDictionary();
    infoView1()->setValue(balance.value(QStringLiteral("Balance")).toString());
    if (balance.contains(QStringLiteral("AvailableBalance")))
        infoView1Used()->setValue(balance.value(QStringLiteral("AvailableBalance")).toString());
}

// Does nothing outside the all-transactions mode, so it cannot overwrite an account's balance.
void TLAccountsViewController::updateNetWorth()
{
    if (!showAllTransactions())
        return;
    TalloraManager* f = facade();
    if (!f)
        return;
    const auto user = f->getUser();
    // Without a user or settings the currency stays empty, and the total is still formatted and
    // shown.
    const QString currency = user && user->appSettings() ? user->appSettings()->defaultCurrency() : QString();
    const double worth = f->calculateTotalNetwoth();
    const QString amount = NumberFormatHelper::formatForecastBalance(worth, currency);
    infoView1()->setValue(NumberFormatHelper::formatAmountWithCurrency(amount, currency));
    infoView1()->setIsShowRed(true);
}

// Switches the selected account between the cleared balance and the one with uncleared amounts, so
// two clicks return to the start. The net worth has no such mode, so clicks on it are ignored.
void TLAccountsViewController::onIndicatorViewClick(int)
{
    if (showAllTransactions() || !m_selectedAccount)
        return;
    if (auto* f = facade()) {
        const bool clearedOnly = m_selectedAccount->balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly;
        const BalanceDisplayMode next = clearedOnly ? BalanceDisplayMode::WithUncleared : BalanceDisplayMode::ClearedOnly;
        f->setBalanceDisplayMode(int(storedValue(next)), m_selectedAccount);
    }
    // The indicators are refreshed after the manager has changed the mode, because both the colour
    // and the balance are read from the account again.
    updateBottomBarInfoViews(m_selectedAccount);
}

void TLAccountsViewController::onBottomViewClick(int button)
{
    // Only button 3, the add button, is handled here.
    if (button != 3)
        return;
    // The same test as in updateAddEntityButton, so the click does what the button shows: the
    // arrow refreshes and the plus sign creates a transaction.
    if (m_selectedAccount && m_selectedAccount->isOnlineAccount())
        tapRefreshOnlineBankTransactions();
    else
        createTransaction(addNewEntity());
}
