#include "app/accounts/TLAccountsViewController.h"

#include "app/toolkit/BaseViews.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/investments/InvestmentEntities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"

#include <QPainter>

using namespace platform::ui;

namespace {

const QColor kDarkGrey(80, 84, 92);
const QColor kPlaceholderGrey(170, 172, 178);

TalloraManager* facade()
{
    return TalloraManager::existingSharedManager();
}

TLImageButton* barButton(View* bar, const QString& titleKey, const Rect& frame, std::function<void()> action)
{
    auto* b = new TLImageButton(frame);
    b->setTitle(LSTR(titleKey));
    b->setFont(platform::ui::systemFont(11));
    b->setTitleColor(kDarkGrey, 0);
    b->setTitleColor(Qt::black, 69);
    b->setAutoresizingMask(View::MinXMargin);
    b->setHandler([action = std::move(action)](Control*) { action(); });
    bar->addSubview(b);
    return b;
}

TextField* messageLabel(View* in, const QString& key)
{
    auto* l = TextField::label(LSTR(key), {20, in->height() / 2 - 12, in->width() - 40, 24});
    l->setAlignment(Qt::AlignCenter);
    l->setTextColor(QColor(150, 154, 162));
    l->setFont(platform::ui::systemFont(13));
    l->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
    l->setHidden(true);
    in->addSubview(l);
    return l;
}

// A button drawn in the "on" look while its state is on.
void setOnLook(TLImageButton* b, bool on)
{
    if (!b)
        return;
    b->setState(on ? Button::On : Button::Off);
    b->setTitleColor(on ? QColor(40, 110, 210) : kDarkGrey, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// The balance panel

AccountsBalancePanel::AccountsBalancePanel(const Rect& frame) : View(frame) {}

void AccountsBalancePanel::setTitle(const QString& t)
{
    m_title = t;
    update();
}

void AccountsBalancePanel::setValue(const QString& v)
{
    m_value = v;
    update();
}

void AccountsBalancePanel::setIsShowRed(bool on)
{
    m_red = on;
    update();
}

void AccountsBalancePanel::setIsShowGreen(bool on)
{
    m_green = on;
    update();
}

void AccountsBalancePanel::drawRect(const Rect&, DrawContext& ctx)
{
    const double h = height();
    double x = 0;
    if (m_green) {
        ctx.fillRoundedRect({x, h / 2 - 4, 8, 8}, 4, QColor(106, 196, 101));
        x += 12;
    }
    if (m_red) {
        ctx.fillRoundedRect({x, h / 2 - 4, 8, 8}, 4, QColor(243, 135, 113));
        x += 12;
    }
    ctx.drawText(m_title + QStringLiteral(":"), {x + 2, 0, width() * 0.45, h}, platform::ui::systemFont(11), kDarkGrey,
                 Qt::AlignLeft | Qt::AlignVCenter);
    ctx.drawText(m_value, {width() * 0.45, 0, width() * 0.55, h}, platform::ui::systemFont(12, true), QColor(30, 32, 36),
                 Qt::AlignRight | Qt::AlignVCenter);
}

bool AccountsBalancePanel::mouseDown(const MouseEvent& e)
{
    if (!onClick)
        return false;
    const double x = e.locationInView.x;
    int part = 0;
    if (m_green && x < 12)
        part = 2;
    else if (m_red && x < (m_green ? 24 : 12))
        part = 1;
    onClick(part);
    return true;
}

// ---------------------------------------------------------------------------
// Creation and layout

TLAccountsViewController::TLAccountsViewController(const QString& nibName)
    : TLContentBaseViewController(nibName, QStringLiteral("SECTION_ACCOUNTS"))
{
    commonInit();
}

TLAccountsViewController::~TLAccountsViewController()
{
    removeNotifications();
    if (m_deleteConfirmation)
        m_deleteConfirmation->close();
    if (m_list) {
        m_list->setDelegate(nullptr);
        m_list->prepareForRemove();
        if (m_list->isViewLoaded())
            m_list->view()->removeFromSuperview();
        m_list.reset();
    }
}

void TLAccountsViewController::registerInAccountsSection()
{
    SectionScreens::registerScreen(QStringLiteral("TLAccountsViewController"), [] { return std::make_unique<TLAccountsViewController>(); });
}

View* TLAccountsViewController::buildView()
{
    View* root = TLContentBaseViewController::buildView();
    View* top = topBar();
    View* bottom = bottomBar();
    const double w = top->width();

    // Title above the subtitle, the view buttons and the search field on the right.
    titleHeader()->setFrame({16, 20, w - 600, 22});
    titleHeader()->setAutoresizingMask(View::WidthSizable);
    m_subtitle = TextField::label(QString(), {16, 4, w - 600, 15});
    m_subtitle->setFont(platform::ui::systemFont(9));
    m_subtitle->setTextColor(QColor(120, 124, 132));
    m_subtitle->setAutoresizingMask(View::WidthSizable);
    m_subtitle->setHidden(true);
    top->addSubview(m_subtitle);
    const double y = 11, bh = 26;
    m_listViewButton = barButton(top, QStringLiteral("LBL_LIST_VIEW"), {w - 570, y, 52, bh}, [this] { onListView(); });
    m_tableViewButton = barButton(top, QStringLiteral("LBL_TABLE_VIEW"), {w - 516, y, 52, bh}, [this] { onTableView(); });
    m_sortButton = barButton(top, QStringLiteral("LBL_SORT"), {w - 456, y, 50, bh}, [this] { onSortView(); });
    m_filterButton = barButton(top, QStringLiteral("LBL_FILTER"), {w - 404, y, 52, bh}, [this] { onFilterView(); });
    m_reconcileButton = barButton(top, QStringLiteral("BTN_RECONCILE"), {w - 350, y, 84, bh}, [this] { onAdvancedReconcile(); });
    m_reconcileButton->setToolTip(LSTR(QStringLiteral("LBL_RECONCILE_TRANSACTIONS_TOOLTIP")));
    m_searchScopeButton = barButton(top, QStringLiteral("LBL_SEARCH_IN"), {w - 262, y, 24, bh}, [this] {
        if (m_searchMenu)
            AccountsAlerts::popUpMenu(m_searchMenu.get(), m_searchScopeButton);
    });
    m_searchScopeButton->setTitle(QStringLiteral("\u2315"));
    if (TextField* search = searchField()) {
        search->setTextDidChange([this](TextField* f) { onSearchTextChanged(f->stringValue()); });
        search->setHandler([this](Control*) { onSearchDidEndEditing(); });
    }

    // The add button on the left, the balance panels on the right.
    m_addButton = new TLImageButton({10, 7, 30, 26});
    m_addButton->setTitle(QStringLiteral("+"));
    m_addButton->setFont(platform::ui::systemFont(16, true));
    m_addButton->setTitleColor(kDarkGrey, 0);
    m_addButton->setHandler([this](Control*) { onBottomViewClick(3); });
    bottom->addSubview(m_addButton);
    m_info1 = new AccountsBalancePanel({w - 300, 8, 286, 24});
    m_info1->setAutoresizingMask(View::MinXMargin);
    m_info1->onClick = [this](int part) { onIndicatorViewClick(part); };
    bottom->addSubview(m_info1);
    m_info1Used = new AccountsBalancePanel({w - 300, 8, 286, 24});
    m_info1Used->setAutoresizingMask(View::MinXMargin);
    m_info1Used->setHidden(true);
    bottom->addSubview(m_info1Used);

    // The messages and the help over the list, the loading notice above all.
    View* frame = mainFrame();
    m_emptySearch = messageLabel(frame, QStringLiteral("LBL_TRANSACTIONS_ERROR1"));
    m_emptyFilter = messageLabel(frame, QStringLiteral("LBL_TRANSACTIONS_ERROR2"));
    auto* help = new TLView(root->bounds());
    help->setBackgroundColor(Qt::white);
    help->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    help->setHidden(true);
    m_help = messageLabel(help, QStringLiteral("LBL_INLINE_HELP_ACCOUNTS_DESKTOP"));
    m_help->setHidden(false);
    root->addSubview(help);
    m_helpView = help;
    // The bottom bar stays reachable above the help.
    root->addSubview(bottom);

    auto* notice = new TLView(frame->frame());
    notice->setBackgroundColor(Qt::white);
    notice->setAutoresizingMask(63);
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
    return root;
}

void TLAccountsViewController::commonInit()
{
    view();
    // Bars: every top-bar control of this screen shows; the bottom bar has
    // the first panel (with both flags, not clickable) and its "used" form.
    m_info1->setIsShowGreen(true);
    m_info1->setIsShowRed(true);
    m_info1Used->setIsShowGreen(true);
    m_info1Used->setIsShowRed(true);

    m_flagSearchInAllAccounts = false;
    m_emptySearch->setStringValue(LSTR(QStringLiteral("LBL_TRANSACTIONS_ERROR1")));
    m_emptyFilter->setStringValue(LSTR(QStringLiteral("LBL_TRANSACTIONS_ERROR2")));
    m_help->setStringValue(LSTR(QStringLiteral("LBL_INLINE_HELP_ACCOUNTS_DESKTOP")));
    m_waitLabel->setStringValue(LSTR(QStringLiteral("LBL_WAIT")));
    m_downloadingLabel->setStringValue(LSTR(QStringLiteral("LBL_ONLINE_TRANSACTIONS_DOWNLOADING")));
    m_waitLabel->setTextColor(kDarkGrey);
    m_downloadingLabel->setTextColor(kDarkGrey);

    addNotifications();
    const QVariant stored = UserDefaults::standardUserDefaults()->objectForKey(kTransactionsTableTypeKey);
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
            m_typeMask = m_list->transactionFilterTypeMask();
            m_periodMask = m_list->transactionFilterPeriodMask();
            m_statusMask = m_list->transactionFilterStatusMask();
            m_list->view()->removeFromSuperview();
            m_list->setDelegate(nullptr);
            m_list->prepareForRemove();
            m_list.reset();
        }
        auto list = AccountsHooks::shared().makeTransactionList(type, type == 1 ? this : nullptr);
        if (!list)
            list = std::make_unique<TLAccountsListTableViewController>();
        installList(std::move(list), type);
        if (type == 1)
            m_list->buildMenu();
        UserDefaults::standardUserDefaults()->setInteger(type, kTransactionsTableTypeKey);
        if (!m_emptyFilter->hidden())
            m_emptyFilter->setAlpha(1.0);
    }
    m_tableType = type;
    setOnLook(m_tableViewButton, type == 1);
    setOnLook(m_listViewButton, type == 0);
}

void TLAccountsViewController::installList(std::unique_ptr<TLBaseTransactionTableViewController> list, int type)
{
    m_list = std::move(list);
    m_tableType = type;
    View* frame = mainFrame();
    View* v = m_list->view();
    Rect r = frame->bounds();
    if (type != 0)
        r = {r.x() - 1, r.y() - 1, r.width() + 2, r.height() + 2};
    v->setFrame(r);
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    frame->addSubview(v, View::Order::Below, m_emptySearch);
    m_list->setDelegate(this);
    m_list->setSearchString(searchField() ? searchField()->stringValue() : QString());
    m_list->setTransactionSearchInAllAccounts(m_flagSearchInAllAccounts);
    if (m_selectedAccount)
        setSelectedAccount(m_selectedAccount);
    if (m_filtersUsed) {
        m_list->setTransactionFilterTypeMask(m_typeMask);
        m_list->setTransactionFilterPeriodMask(m_periodMask);
        m_list->setTransactionFilterStatusMask(m_statusMask);
    } else {
        m_list->loadFilters();
    }
    m_list->setTransactionSearchInAllAccounts(showAllTransactions());
}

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

bool TLAccountsViewController::accountHasContent(const AccountPtr& a) const
{
    if (!a)
        return false;
    if (a->transactionsHistoryCount() > 0)
        return true;
    if (auto* inv = dynamic_cast<InvestmentAccount*>(a.get()))
        return !inv->notEmptyInvestmentHoldings().empty();
    return false;
}

void TLAccountsViewController::setSelectedAccount(const ObjectPtr& object)
{
    const AccountPtr a = std::dynamic_pointer_cast<TLAccount>(object);
    if (m_reconcilePanel && m_selectedAccount && a != m_selectedAccount)
        hideAdvancedReconcileViewAnimated(false);
    TLContentBaseViewController::setSelectedAccount(a);
    m_selectedAccount = a;
    if (m_list) {
        m_list->setSelectedCellRowIndex({});
        if (m_list->tableView())
            m_list->tableView()->reloadData();
        m_list->setAccount(a);
    }
    if (a)
        setShowAllTransactions(false);
    updateBottomBarInfoViews(a);
    const bool searchesAll = m_list && m_list->transactionSearchInAllAccounts();
    if (searchesAll || accountHasContent(a))
        hideHelp();
    else
        showHelp();
    updateSearchFieldEnabled();
    updateAddEntityButton();
    updateOnlineBankAccountSyncDateLabel();
    updateTopBarLabels();
    if (m_reconcilePanel)
        m_reconcilePanel->setAccountToReconcile(a);
}

void TLAccountsViewController::updateSearchFieldEnabled()
{
    TextField* search = searchField();
    if (!search)
        return;
    const AccountPtr& a = m_selectedAccount;
    const bool enabled = !a || a->transactionsHistoryCount() > 0;
    search->setEnabled(enabled);
    if (!enabled) {
        search->setStringValue(QString());
        if (m_list) {
            m_list->setSearchString(QString());
            if (a)
                m_list->setTransactionSearchInAllAccounts(false);
        }
    }
}

void TLAccountsViewController::setShowAllTransactions(bool on)
{
    if (on == showAllTransactions())
        return;
    TLContentBaseViewController::setShowAllTransactions(on);
    if (m_list) {
        m_list->setIgnoreRunningBalance(on);
        m_list->setTransactionSearchInAllAccounts(on);
    }
    updateTopBarLabels();
    m_reconcileButton->setHidden(on);
    if (on && !m_selectedAccount)
        removeSearchMenu();
    else
        addSearchMenu();
    if (on) {
        updateBottomBarInfoViews(nullptr);
        updateNetWorth();
    }
}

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
    if (m_list)
        m_list->setTransactionSearchInAllAccounts(showAllTransactions() || m_list->transactionSearchInAllAccounts());
}

// ---------------------------------------------------------------------------
// Search

void TLAccountsViewController::addSearchMenu()
{
    if (m_searchMenu)
        return;
    m_searchMenu = std::make_unique<Menu>(QStringLiteral("Search menu"));
    const QString format = QStringLiteral("%@ %@");
    MenuItem* all = m_searchMenu->addItemWithTitle(
        fillPlaceholders(format, {LSTR(QStringLiteral("LBL_SEARCH_IN")), LSTR(QStringLiteral("MENU_SEARCH_ALL_ACCOUNTS"))}), QString());
    all->setTag(1);
    all->setHandler([this](MenuItem*) { searchInCategory(1); });
    MenuItem* one = m_searchMenu->addItemWithTitle(
        fillPlaceholders(format, {LSTR(QStringLiteral("LBL_SEARCH_IN")), LSTR(QStringLiteral("LBL_SELECTED_ACCOUNT"))}), QString());
    one->setTag(2);
    one->setHandler([this](MenuItem*) { searchInCategory(2); });
    if (m_searchScopeButton)
        m_searchScopeButton->setHidden(false);
}

void TLAccountsViewController::removeSearchMenu()
{
    m_searchMenu.reset();
    if (m_searchScopeButton)
        m_searchScopeButton->setHidden(true);
}

void TLAccountsViewController::searchInCategory(int tag)
{
    setShowAllTransactions(tag == 1);
}

void TLAccountsViewController::onSearchBeginEditing()
{
    if (m_list)
        m_list->setTransactionSearchInAllAccounts(showAllTransactions() || m_list->transactionSearchInAllAccounts());
    hideHelp();
}

void TLAccountsViewController::onSearchTextChanged(const QString& typed)
{
    QString text = typed;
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
    if (!text.isEmpty() && m_selectedAccount && !accountHasContent(m_selectedAccount))
        showHelp();
}

void TLAccountsViewController::onSearchDidEndEditing()
{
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
    m_filtersUsed = true;
    TransactionFilterState state;
    state.type = m_list->transactionFilterTypeMask();
    state.period = m_list->transactionFilterPeriodMask();
    state.status = m_list->transactionFilterStatusMask();
    state.transactionUnclearing = !m_selectedAccount || m_selectedAccount->supportTransactionUnClearing();
    AccountsHooks::shared().openTransactionFilters(m_filterButton, state, this);
}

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
    Menu menu;
    struct Field {
        const char* key;
        const char* field;
    };
    static const Field fields[] = {{"LBL_DATE", "date"}, {"LBL_AMOUNT", "amount"}, {"LBL_PAYEE", "payee.name"}, {"LBL_DESCRIPTION", "desc"}};
    for (const Field& f : fields) {
        const QString field = QString::fromLatin1(f.field);
        MenuItem* item = menu.addItemWithTitle(LSTR(QString::fromLatin1(f.key)), QString());
        item->setState(m_list->sortByFieldName() == field ? MenuItem::OnState : MenuItem::OffState);
        item->setHandler([this, field](MenuItem*) { sortFieldNameDidSelected(field); });
    }
    menu.addItem(MenuItem::separatorItem());
    MenuItem* asc = menu.addItemWithTitle(LSTR(QStringLiteral("LBL_ASCENDING")), QString());
    asc->setState(m_list->isAscending() ? MenuItem::OnState : MenuItem::OffState);
    asc->setHandler([this](MenuItem*) { sortOrderDidSelected(true); });
    MenuItem* desc = menu.addItemWithTitle(LSTR(QStringLiteral("LBL_DESCENDING")), QString());
    desc->setState(m_list->isAscending() ? MenuItem::OffState : MenuItem::OnState);
    desc->setHandler([this](MenuItem*) { sortOrderDidSelected(false); });
    AccountsAlerts::popUpMenu(&menu, m_sortButton);
}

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
    if (m_helpView)
        m_helpView->setHidden(false);
    topBar()->setHidden(true);
    mainFrame()->setHidden(true);
}

void TLAccountsViewController::hideHelp()
{
    m_helpShown = false;
    if (m_helpView)
        m_helpView->setHidden(true);
    topBar()->setHidden(false);
    mainFrame()->setHidden(false);
}

bool TLAccountsViewController::isHelpShown() const
{
    return m_helpShown;
}

void TLAccountsViewController::transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController* list,
                                                                                  const std::vector<TransactionListRow>& rows, bool noSource,
                                                                                  bool noInPeriod)
{
    if (list != m_list.get())
        return;
    m_emptyFilter->setHidden(true);
    m_emptySearch->setHidden(noSource || !rows.empty());
    const bool searching = !m_list->searchString().isEmpty();
    if (!m_selectedAccount) {
        if (!showAllTransactions()) {
            hideHelp();
        } else {
            auto* f = facade();
            if ((f && f->transactionsCountOfCurrentUser() > 0) || searching)
                hideHelp();
            else
                showHelp();
        }
    } else if (accountHasContent(m_selectedAccount) || searching) {
        hideHelp();
    } else {
        showHelp();
    }
    if (noInPeriod) {
        m_emptySearch->setHidden(true);
        m_emptyFilter->setHidden(false);
    }
    if (m_reconcilePanel)
        m_reconcilePanel->setTransactionsToDisplay(m_list->transactionsAllTimeArray());
}

// ---------------------------------------------------------------------------
// The balance indicator

void TLAccountsViewController::updateBottomBarInfoViews(const AccountPtr& a)
{
    auto* card = dynamic_cast<CreditCardAccount*>(a.get());
    const bool availableMode = card && card->infoDisplayMode().value_or(0) == 1;
    if (card) {
        const QString key = availableMode ? QStringLiteral("LBL_AVAILABLE") : QStringLiteral("LBL_BALANCE");
        m_info1->setTitle(LSTR(key));
        m_info1Used->setTitle(LSTR(key));
    } else {
        m_info1->setTitle(LSTR(showAllTransactions() ? QStringLiteral("LBL_NETWORTH_REPORT_TITLE") : QStringLiteral("LBL_BALANCE")));
        m_info1Used->setTitle(LSTR(QStringLiteral("LBL_BALANCE")));
    }
    const bool selectedIsAvailableCard = [&] {
        auto* c = dynamic_cast<CreditCardAccount*>(m_selectedAccount.get());
        return c && c->infoDisplayMode().value_or(0) == 1;
    }();
    m_info1Used->setHidden(!selectedIsAvailableCard);
    m_info1->setHidden(selectedIsAvailableCard);
    const bool red = showAllTransactions() || (m_selectedAccount && m_selectedAccount->balanceDisplayMode().value_or(0) != 0);
    m_info1->setIsShowRed(red);
    m_info1Used->setIsShowRed(red);
    updateBalanceLabel(a);
}

void TLAccountsViewController::updateBalanceLabel(const AccountPtr& a)
{
    if (showAllTransactions()) {
        updateNetWorth();
        return;
    }
    if (!a) {
        m_info1->setValue(QString());
        m_info1Used->setValue(QString());
        return;
    }
    const QVariantMap balance = a->balanceDictionary();
    m_info1->setValue(balance.value(QStringLiteral("Balance")).toString());
    if (balance.contains(QStringLiteral("AvailableBalance")))
        m_info1Used->setValue(balance.value(QStringLiteral("AvailableBalance")).toString());
}

void TLAccountsViewController::updateNetWorth()
{
    if (!showAllTransactions())
        return;
    TalloraManager* f = facade();
    if (!f)
        return;
    const auto user = f->getUser();
    const QString currency = user && user->appSettings() ? user->appSettings()->defaultCurrency() : QString();
    const double worth = f->calculateTotalNetwoth();
    const QString amount = NumberFormatHelper::formatForecastBalance(worth, currency);
    m_info1->setValue(NumberFormatHelper::formatAmountWithCurrency(amount, currency));
    m_info1->setIsShowRed(true);
}

void TLAccountsViewController::onIndicatorViewClick(int)
{
    if (showAllTransactions() || !m_selectedAccount)
        return;
    if (auto* f = facade()) {
        const qint64 mode = m_selectedAccount->balanceDisplayMode().value_or(0);
        f->setBalanceDisplayMode(mode == 0 ? 1 : 0, m_selectedAccount);
    }
    updateBottomBarInfoViews(m_selectedAccount);
}

void TLAccountsViewController::onBottomViewClick(int button)
{
    if (button != 3)
        return;
    if (m_selectedAccount && m_selectedAccount->isOnlineAccount())
        tapRefreshOnlineBankTransactions();
    else
        createTransaction(m_addButton);
}
