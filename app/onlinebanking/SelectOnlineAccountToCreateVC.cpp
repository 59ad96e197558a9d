/*
 * Shows the accounts an online bank login offers and turns the ticked ones into program accounts,
 * or links one of them to an account the user already has. The factory fixes the mode and the
 * connection data first; building the page then starts the load, from the login just made or from
 * the logins already stored for the bank. Answers arrive through callbacks that fill one list of
 * rows, which the table reads through its data source and delegate calls. Ticks go back into the
 * same rows, and Next collects them, makes or links the accounts and reports the result to the
 * delegate.
 */
#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"

#include "app/accounts/wizard/CreateAccountWizardPageViewController.h"
#include "app/onlinebanking/OnlineBankConnectVC.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "core/online/OnlineBankService.h"
#include "core/online/saltedge/SaltEdgeBankService.h"
#include "core/online/yodlee/YIRecords.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"

#include <QKeyEvent>
#include <algorithm>

using platform::ui::Button;
using UiColumn = platform::ui::TableColumn;
using platform::ui::TableView;
using platform::ui::TextField;

namespace {

// The columns' identifiers, by which the table callbacks tell the cells apart.
// objectValueForTableColumn() treats any identifier other than the first two as the balance, so a
// further column needs its own branch there.
const QString kCheckColumn = QStringLiteral("selected");
const QString kNameColumn = QStringLiteral("name");
const QString kBalanceColumn = QStringLiteral("balance");
const QColor kDarkGrey(51, 51, 51);
const QColor kLightGrey(170, 170, 170);
// The table lightens the text of a disabled row itself: this comes out light grey.
const QColor kDisabledText(100, 100, 100);

// May give null; callers test the result before using it.
TalloraManager* facade()
{
    return TalloraManager::sharedManager();
}

// An account's "totalBalance" extra wins over its plain balance when it is present. With a balance
// of 500 and a total of -120 the row shows -120 and takes the colour of a negative amount.
double balanceOf(const OnlineBankAccountInfo& info)
{
    const QVariant total = info.extra.value(QStringLiteral("totalBalance"));
    return total.isValid() ? total.toDouble() : info.balance;
}

// False without a service. Callers use it to decide whether a login secret has to come off Salt
// Edge's list of unused logins.
bool isSaltEdge(const std::shared_ptr<OnlineBankService>& service)
{
    return service && service->serviceId() == SaltEdgeBankService::serviceIdentifier();
}

} // namespace

std::shared_ptr<SelectOnlineAccountToCreateVC> SelectOnlineAccountToCreateVC::createWithOnlineBankService(
    const std::shared_ptr<OnlineBankService>& service, bool checkAlreadyConnectedBankUsers, const OnlineBankConnectionInfoPtr& connectionInfo,
    TLNavigationController* navController, const std::shared_ptr<TLAccount>& accountToConnect)
{
    // Mode, service, connection and target account are set before view(), because viewDidLoad()
    // reads them to lay out the page and choose what to load.
    auto page = std::make_shared<SelectOnlineAccountToCreateVC>();
    page->checkExisting_ = checkAlreadyConnectedBankUsers;
    page->service_ = service;
    // A missing connection is replaced by an empty one, so later code can use connection_ without
    // a null test. Its bankInfo may still be null and is tested where it is needed.
    page->connection_ = connectionInfo ? connectionInfo : std::make_shared<OnlineBankConnectionInfo>();
    page->accountToConnect_ = accountToConnect;
    page->view();
    page->navController_ = navController;
    return page;
}

SelectOnlineAccountToCreateVC::SelectOnlineAccountToCreateVC() : WizardPageViewController(QStringLiteral("SelectOnlineAccountToCreateVC")) {}

SelectOnlineAccountToCreateVC::~SelectOnlineAccountToCreateVC()
{
    // viewDidLoad() made this page the table's data source and delegate. Both are cleared so that
    // the table can't call into a page that is gone.
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

// Looks the class name up in a short list, with an exact match. Loans share the credit card icon,
// and an unlisted or empty name gets the general online icon.
QString SelectOnlineAccountToCreateVC::iconNameForAccountClass(const QString& className)
{
    static const std::vector<std::pair<QString, QString>> icons = {
        {QStringLiteral("CashAccount"), QStringLiteral("create_account_cash_icon")},
        {QStringLiteral("BankChequeAccount"), QStringLiteral("create_account_checking_icon")},
        {QStringLiteral("CreditCardAccount"), QStringLiteral("create_account_credit_icon")},
        {QStringLiteral("LoanAccount"), QStringLiteral("create_account_credit_icon")},
        {QStringLiteral("BankSavingAccount"), QStringLiteral("create_account_savings_icon")},
        {QStringLiteral("InvestmentAccount"), QStringLiteral("create_account_investment_icon")},
    };
    for (const auto& [name, icon] : icons)
        if (name == className)
            return icon;
    return QStringLiteral("create_account_online_icon");
}

// ---- Layout

View* SelectOnlineAccountToCreateVC::buildView()
{
    // Places are counted from the bottom edge: the button bar lies below 58, the table reaches up
    // to height - 108, the group check box starts at height - 100 and the message at height - 70.
    // The masks keep the upper two at the top while the table takes up a change in height.
    const Size s = OnlineBankConnectVC::pageSize();
    auto* root = OnlineBankConnectVC::makePageRoot(this, QString());

    auto* message = TextField::label(QString(), Rect(20, s.height - 70, s.width - 40, 22));
    message->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    root->addSubview(message);
    topMessage_ = message;

    auto* group = new Button(Rect(20, s.height - 100, s.width - 40, 24), Button::Type::Switch, false);
    group->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    // A click goes through the setter, so the wish and the box's state change together, as they do
    // when code calls the setter.
    group->setHandler([this](platform::ui::Control* c) { setWantCreateAccountsGroup(static_cast<Button*>(c)->state() == Button::On); });
    root->addSubview(group);
    groupCheck_ = group;

    auto* scroll = new platform::ui::ScrollView(Rect(20, 58, s.width - 40, s.height - 166));
    scroll->setHasVerticalScroller(true);
    scroll->setAutohidesScrollers(true);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* table = new TableView(Rect(0, 0, s.width - 40, s.height - 166));
    auto check = std::make_unique<UiColumn>(kCheckColumn);
    check->setWidth(30);
    check->setDataCell(std::make_unique<platform::ui::TableCell>(platform::ui::TableCell::Kind::CheckBox));
    table->addTableColumn(std::move(check));
    auto name = std::make_unique<UiColumn>(kNameColumn);
    name->setWidth(s.width - 260);
    name->setEditable(false);
    table->addTableColumn(std::move(name));
    auto balance = std::make_unique<UiColumn>(kBalanceColumn);
    balance->setWidth(180);
    balance->setEditable(false);
    balance->dataCell()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->addTableColumn(std::move(balance));
    // Added columns each take the rest of the width as the last one: the
    // widths are set once all are in.
    table->tableColumnWithIdentifier(kCheckColumn)->setWidth(30);
    // The name column gets what the other two leave of the table's width. On a page 700 wide the
    // table has 660, and 660 - 30 - 180 leaves 450 for the name.
    table->tableColumnWithIdentifier(kNameColumn)->setWidth(s.width - 40 - 30 - 180);
    table->sizeLastColumnToFit();
    table->setRowHeight(28);
    scroll->setDocumentView(table);
    root->addSubview(scroll);
    scroll_ = scroll;
    table_ = table;

    // The bar's middle button leads to a new login at the same bank, and its last one finishes the
    // choice.
    const OnlineBankConnectVC::PageBar bar = OnlineBankConnectVC::addPageBar(
        root, [this] { tapBack(); }, [this] { tapCreateNewAccount(); }, [this] { tapDone(); });
    spinner_ = bar.spinner;
    backButton_ = bar.back;
    newAccountButton_ = bar.middle;
    doneButton_ = bar.next;
    return root;
}

void SelectOnlineAccountToCreateVC::viewDidLoad()
{
    WizardPageViewController::viewDidLoad();
    titleLabel()->setStringValue(LSTR(QStringLiteral("LBL_SELECT_ONLINE_ACCOUNTS_TO_LINK")));
    topMessage_->setStringValue(LSTR(QStringLiteral("LBL_SELECT_ACCOUNT_TO_IMPORT")));
    const QString bankName = connection_ && connection_->bankInfo ? connection_->bankInfo->name : QString();
    groupCheck_->setTitle(fillPlaceholders(LSTR(QStringLiteral("LBL_PUT_ACCOUNT_IN_GROUP_XXX")), {bankName}));
    backButton_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_NEXT")));
    newAccountButton_->setTitle(LSTR(QStringLiteral("MENU_TITLE_NEW_ACCOUNT")));
    // Another login is offered when the page lists stored logins; right after a new login the
    // button stays hidden.
    newAccountButton_->setHidden(!checkExisting_);
    table_->setDataSource(this);
    table_->setDelegate(this);
    setInitialFirstResponder(table_);

    // The ids of online accounts the user already has linked are gathered before the load starts,
    // since rowForAccount() looks them up to lock those rows. Empty ids are left out, so they
    // can't lock a row.
    if (TalloraManager* m = facade())
        if (auto user = m->getUser())
            for (const auto& account : user->accounts())
                if (auto online = account->onlineBankAccount())
                    if (const QString id = online->accountId(); !id.isEmpty())
                        existingIds_.insert(id);

    // A group named after the bank is wanted by default when accounts are created, and not when an
    // existing account is linked.
    wantGroup_ = !accountToConnect_;
    groupCheck_->setState(wantGroup_ ? Button::On : Button::Off);
    if (accountToConnect_) {
        // No group when linking: the table grows up into the check box's
        // room, under the message, which stays where it is.
        const double h = groupCheck_->frame().size.height + 8;
        // With the box 24 high, the table's top rises from height - 108 to height - 84, still 14
        // below the message.
        groupCheck_->setHidden(true);
        Rect f = scroll_->frame();
        f.size.height += h - 8;
        scroll_->setFrame(f);
    }

    // Set before the load begins, because a load with nothing to ask for calls endLoading() before
    // it returns. Set afterwards, the page would stay in its loading state.
    loading_ = true;
    spinner_->setHidden(false);
    spinner_->startAnimation();
    if (checkExisting_)
        loadExistingLogins();
    else
        loadNewLogin();
    updateDoneButton();
}

void SelectOnlineAccountToCreateVC::viewDidAppear(bool animated)
{
    WizardPageViewController::viewDidAppear(animated);
    // Gives the table the keyboard, so that the arrow keys and Space work without a click first.
    // This waits until the page appears because the table needs a window for it.
    if (table_)
        if (platform::ui::Window* w = table_->window())
            w->makeFirstResponder(table_);
}

// ---- Rows

SelectOnlineAccountToCreateVC::Row SelectOnlineAccountToCreateVC::rowForAccount(const OnlineBankAccountInfoPtr& info,
                                                                                const std::shared_ptr<OnlineBankUser>& bankUser) const
{
    Row r;
    r.accountInfo = info;
    r.bankUser = bankUser;
    // An account already linked is shown but locked, so it can't be linked twice. The rest start
    // ticked when accounts are created and unticked when linking, where the user has to pick a
    // single one.
    const bool linked = existingIds_.contains(info->id);
    r.alreadyConnected = linked;
    r.enabled = !linked;
    r.selected = !linked && !accountToConnect_;
    r.icon = iconNameForAccountClass(info->className);
    // Zero counts as positive here. willDisplayCell() takes the balance's text colour from this
    // icon name.
    r.statusIcon = balanceOf(*info) < 0 ? QStringLiteral("red_icon") : QStringLiteral("green_icon");
    return r;
}

// Makes the heading row above one login's accounts. It has no accountInfo, so code that walks the
// rows must test isBankUser before reading an account.
SelectOnlineAccountToCreateVC::Row SelectOnlineAccountToCreateVC::rowForBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    Row r;
    r.isBankUser = true;
    r.bankUser = bankUser;
    auto bank = bankUser ? bankUser->onlineBank() : nullptr;
    r.bankName = bank ? bank->bankName() : QString();
    r.alreadyConnected = true;
    r.enabled = false;
    return r;
}

// Asks for the login's user first and for its accounts after that, as the second request starts in
// the first one's answer. A failure of either ends the load, leaving the table empty and Next
// disabled.
void SelectOnlineAccountToCreateVC::loadNewLogin()
{
    if (!service_) {
        endLoading();
        return;
    }
    // The callbacks can run after the page is closed. They hold a weak pointer to alive_ and test
    // it before touching any member.
    std::weak_ptr<bool> alive = alive_;
    auto service = service_;
    service->fetchBankUserComplete(
        [this, alive, service](const OnlineBankUserInfoPtr& userInfo) {
            if (alive.expired())
                return;
            // Kept in the shared connection, which connectionInfoForAccountInfo() later hands out
            // for the accounts made from this login.
            connection_->bankUserInfo = userInfo;
            service->fetchBankAccountsComplete(
                [this, alive](const std::vector<OnlineBankAccountInfoPtr>& accounts) {
                    if (alive.expired())
                        return;
                    for (const auto& a : accounts)
                        if (a)
                            rows_.push_back(rowForAccount(a, nullptr));
                    endLoading();
                },
                [this, alive](const Error&) {
                    if (!alive.expired())
                        endLoading();
                });
        },
        [this, alive](const Error&) {
            if (!alive.expired())
                endLoading();
        });
}

// Asks each stored login of the bank for its accounts, without waiting for one answer before
// sending the next request. A login's block is added when its answer comes, so the blocks stand in
// order of arrival.
void SelectOnlineAccountToCreateVC::loadExistingLogins()
{
    TalloraManager* m = facade();
    const auto bank = connection_->bankInfo && m && service_
                          ? m->onlineBankForOnlineBankingServiceId(service_->serviceId(), connection_->bankInfo->code)
                          : nullptr;
    const auto bankUsers = bank ? bank->onlineBankUsers() : std::vector<std::shared_ptr<OnlineBankUser>>();
    if (bankUsers.empty()) {
        endLoading();
        return;
    }
    // Counts the logins still to answer, shared by all callbacks. Each login must lower it exactly
    // once, whether it succeeds, fails or has no service. With three logins, one of them without a
    // service, it goes 3, 2, 1, 0 and the last one ends the load.
    auto pending = std::make_shared<int>(int(bankUsers.size()));
    std::weak_ptr<bool> alive = alive_;
    for (const auto& bankUser : bankUsers) {
        auto service = OnlineBankServicesFactory::serviceByBankUser(bankUser);
        if (!service) {
            if (--*pending == 0)
                endLoading();
            continue;
        }
        // The callbacks hold the service as well, so it lives on after this turn of the loop.
        service->fetchBankAccountsComplete(
            [this, alive, pending, bankUser, service](const std::vector<OnlineBankAccountInfoPtr>& accounts) {
                if (alive.expired())
                    return;
                std::vector<Row> block;
                for (const auto& a : accounts)
                    if (a)
                        block.push_back(rowForAccount(a, bankUser));
                // Sorts by name, case-sensitively, so "Zoo" comes before "apple". Of two accounts
                // with the same name the one still free comes before the linked one; otherwise the
                // bank's order stays.
                std::stable_sort(block.begin(), block.end(), [](const Row& a, const Row& b) {
                    if (int c = QString::compare(a.accountInfo->name, b.accountInfo->name); c != 0)
                        return c < 0;
                    return !a.alreadyConnected && b.alreadyConnected;
                });
                // The heading goes in together with its accounts, which keeps a block in one piece
                // when several logins answer. A login that answers without accounts still gets its
                // heading; one that fails gets none.
                rows_.push_back(rowForBankUser(bankUser));
                rows_.insert(rows_.end(), block.begin(), block.end());
                if (--*pending == 0)
                    endLoading();
            },
            [this, alive, pending, service](const Error&) {
                if (!alive.expired() && --*pending == 0)
                    endLoading();
            });
    }
}

// Every load ends here, also a failed one or one with nothing to ask for. loading_ is cleared
// before updateDoneButton(), which would otherwise keep Next disabled.
void SelectOnlineAccountToCreateVC::endLoading()
{
    loading_ = false;
    spinner_->stopAnimation();
    spinner_->setHidden(true);
    reload();
    updateDoneButton();
}

void SelectOnlineAccountToCreateVC::reload()
{
    if (table_)
        table_->reloadData();
}

// The one way a tick changes after loading, from the check box as well as from Space. Headings,
// locked rows and rows out of range are ignored, so callers needn't test for them.
void SelectOnlineAccountToCreateVC::setRowSelected(long row, bool selected)
{
    if (row < 0 || row >= long(rows_.size()))
        return;
    Row& r = rows_[size_t(row)];
    if (r.isBankUser || !r.enabled)
        return;
    r.selected = selected;
    // Linking allows one ticked account: with row 1 ticked, ticking row 3 clears row 1. tapDone()
    // relies on this when it takes the first chosen account. Clearing a tick leaves the other rows
    // alone.
    if (selected && accountToConnect_)
        for (size_t i = 0; i < rows_.size(); ++i)
            if (long(i) != row && !rows_[i].isBankUser)
                rows_[i].selected = false;
    reload();
    updateDoneButton();
}

void SelectOnlineAccountToCreateVC::setWantCreateAccountsGroup(bool on)
{
    wantGroup_ = on;
    if (groupCheck_)
        groupCheck_->setState(on ? Button::On : Button::Off);
}

// Has to be called after each change of the ticks, loading_ or finished_. Next needs a ticked
// account, a finished load and no earlier run; the title's colour follows the ticks alone.
void SelectOnlineAccountToCreateVC::updateDoneButton()
{
    const bool any = std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.selected && !r.isBankUser; });
    doneButton_->setEnabled(any && !loading_ && !finished_);
    doneButton_->setTitleColor(any ? kDarkGrey : kLightGrey);
}

// ---- Table

long SelectOnlineAccountToCreateVC::numberOfRowsInTableView(TableView*)
{
    return long(rows_.size());
}

QVariant SelectOnlineAccountToCreateVC::objectValueForTableColumn(TableView*, UiColumn* column, long row)
{
    if (row < 0 || row >= long(rows_.size()))
        return {};
    const Row& r = rows_[size_t(row)];
    // A heading gives an empty value in the check and balance columns and the bank's name in the
    // name column. It must be handled before the lines below, which read accountInfo.
    if (column->identifier() == kCheckColumn)
        return r.isBankUser ? QVariant() : QVariant(r.selected ? 1 : 0);
    if (r.isBankUser)
        return column->identifier() == kNameColumn ? QVariant(r.bankName) : QVariant();
    if (column->identifier() == kNameColumn)
        return r.accountInfo->name;
    return NumberFormatHelper::stringFromCurrencyNumber(balanceOf(*r.accountInfo), r.accountInfo->currencyName);
}

void SelectOnlineAccountToCreateVC::setObjectValue(TableView*, const QVariant& value, UiColumn* column, long row)
{
    // The check box is the one cell that writes back; edits reported for another column are
    // dropped.
    if (column->identifier() == kCheckColumn)
        setRowSelected(row, value.toInt() != 0);
}

void SelectOnlineAccountToCreateVC::willDisplayCell(TableView*, platform::ui::TableCell* cell, UiColumn* column, long row)
{
    if (row < 0 || row >= long(rows_.size()))
        return;
    const Row& r = rows_[size_t(row)];
    cell->setEnabled(r.enabled);
    if (column->identifier() == kCheckColumn) {
        // A login's heading row has no box to tick.
        cell->setEnabled(r.enabled && !r.isBankUser);
        cell->setState(r.selected ? 1 : 0);
        return;
    }
    // From here on each path sets both font and colour, so a cell drawn for several rows keeps
    // nothing from the row before.
    if (r.isBankUser) {
        cell->setTextColor(kDarkGrey);
        cell->setFont(platform::ui::systemFont(12, true));
        return;
    }
    cell->setFont(platform::ui::systemFont(13));
    if (!r.enabled)
        cell->setTextColor(kDisabledText);
    else if (column->identifier() == kBalanceColumn)
        cell->setTextColor(r.statusIcon == QLatin1String("red_icon") ? QColor(243, 135, 113) : QColor(60, 140, 60));
    else
        cell->setTextColor(Qt::black);
}

// Headings can't be highlighted. Locked accounts can, but ticking them is refused in
// setRowSelected().
bool SelectOnlineAccountToCreateVC::tableViewShouldSelectRow(TableView*, long row)
{
    return row >= 0 && row < long(rows_.size()) && !rows_[size_t(row)].isBankUser;
}

double SelectOnlineAccountToCreateVC::tableViewHeightOfRow(TableView*, long row)
{
    // 28 matches the row height set in buildView(); headings are a little lower.
    return row >= 0 && row < long(rows_.size()) && rows_[size_t(row)].isBankUser ? 24 : 28;
}

bool SelectOnlineAccountToCreateVC::processKeyPressing(QKeyEvent* event)
{
    if (!event)
        return false;
    // The page's common keys come first. An empty answer means the key was not one of them and is
    // left to the switch below. The key for Next does nothing while the button is disabled.
    if (const auto taken = answerPageKey(
            *event, [this] { tapBack(); },
            [this] {
                if (doneButton_->isEnabled())
                    tapDone();
            }))
        return *taken;
    switch (event->key()) {
    case Qt::Key_Space:
        // Space turns the highlighted row's tick over. The key counts as handled even if the row
        // is locked and its tick stays as it was.
        if (const long row = table_->selectedRow(); row >= 0) {
            setRowSelected(row, !rows_[size_t(row)].selected);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// ---- Actions

void SelectOnlineAccountToCreateVC::tapBack()
{
    if (!navController_)
        return;
    navController_->popViewControllerAnimated(true);
    // From a new login the finished connect screen is skipped.
    if (!checkExisting_)
        navController_->popViewControllerAnimated(false);
}

// Opens the connect screen for one more login at the same bank. The delegate and the account to
// link go along, so the new screen reports to the same place and goes on in the same mode.
void SelectOnlineAccountToCreateVC::tapCreateNewAccount()
{
    if (!navController_ || !connection_->bankInfo)
        return;
    const QString serviceId = connection_->bankInfo->serviceId;
    auto screen = OnlineBankConnectVC::createForOnlineService(serviceId, navController_.data());
    if (!screen)
        return;
    screen->setDelegate(delegate_);
    screen->setAccountToConnect(accountToConnect_);
    screen->setOnlineBankService(OnlineBankServicesFactory::serviceById(serviceId));
    screen->setOnlineBankInfo(connection_->bankInfo);
    // The navigation controller is given a plain pointer, so the page keeps its own share in the
    // screen.
    nextPage_ = screen;
    screen->view()->setFrame(navController_->view()->bounds());
    navController_->pushViewController(screen.get(), true);
}

void SelectOnlineAccountToCreateVC::tapDone()
{
    if (finished_ || loading_)
        return;
    AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(QStringLiteral("Online Banking"), QStringLiteral("Link Accounts / tapNext"));
    std::vector<OnlineBankAccountInfoPtr> chosen;
    for (const Row& r : rows_)
        if (r.selected && !r.isBankUser)
            chosen.push_back(r.accountInfo);
    // Tested before finished_ is set, so that after the alert the user can still tick an account
    // and press Next again.
    if (chosen.empty()) {
        AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_IMPORT_NO_LINK_ACCOUNTS_SELECTED")), LSTR(QStringLiteral("BTN_DISMISS")));
        return;
    }
    // Next makes the accounts once, even when pressed again meanwhile.
    finished_ = true;
    updateDoneButton();
    // Linking reports an edited account to the delegate, creating reports the list of new ones.
    // The delegate is optional in both cases.
    if (accountToConnect_) {
        auto account = connectSelectedOnlineAccount(chosen.front(), accountToConnect_);
        if (delegate_)
            delegate_->accountDidEdited(account);
        return;
    }
    const auto created = createSelectedOnlineAccounts(chosen);
    if (delegate_)
        delegate_->accountsDidCreated(created);
}

std::shared_ptr<TLAccount> SelectOnlineAccountToCreateVC::connectSelectedOnlineAccount(const OnlineBankAccountInfoPtr& chosen,
                                                                                       const std::shared_ptr<TLAccount>& account)
{
    TalloraManager* m = facade();
    auto connection = connectionInfoForAccountInfo(chosen);
    // The secret leaves the unused list once the link is made, and stays there if linking fails.
    // Salt Edge logins still on that list are deleted at the provider when a connect screen opens,
    // so a login now in use must not remain on it.
    if (m && m->connectAccount(account, chosen, connection) && isSaltEdge(service_))
        if (auto se = std::dynamic_pointer_cast<SaltEdgeBankConnectionInfo>(connection))
            SaltEdgeBankService::removeLoginSecretFromUnusedList(se->loginSecret);
    return accountToConnect_;
}

// Gives the group the new accounts go into, or null when none is wanted, an account is being
// linked, or the bank is unknown.
std::shared_ptr<TLAccountGroup> SelectOnlineAccountToCreateVC::createAccountsGroupForOnlineAccountsInfo(const std::vector<OnlineBankAccountInfoPtr>& chosen)
{
    TalloraManager* m = facade();
    if (!m || !wantGroup_ || accountToConnect_ || !connection_->bankInfo)
        return nullptr;
    QString currency;
    bool mixed = false;
    // The group takes a currency if the chosen accounts agree on one; accounts that name none have
    // no say. EUR, none, EUR gives EUR, while EUR and USD give an empty currency.
    for (const auto& a : chosen) {
        if (a->currencyName.isEmpty())
            continue;
        if (currency.isEmpty())
            currency = a->currencyName;
        else if (currency != a->currencyName)
            mixed = true;
    }
    if (mixed)
        currency.clear();
    auto user = m->getUser();
    const QString name = connection_->bankInfo->name;
    // A group that already has the bank's name is used again instead of making a second one, and
    // takes the currency worked out from this choice.
    if (auto group = m->getAccountGroupWithName(name, user)) {
        group->setGroupCurrency(currency);
        return group;
    }
    return m->createAccountGroupWithName(name, user, currency);
}

std::vector<std::shared_ptr<TLAccount>> SelectOnlineAccountToCreateVC::createSelectedOnlineAccounts(const std::vector<OnlineBankAccountInfoPtr>& chosen)
{
    std::vector<std::shared_ptr<TLAccount>> created;
    TalloraManager* m = facade();
    if (!m)
        return created;
    auto user = m->getUser();
    auto group = createAccountsGroupForOnlineAccountsInfo(chosen);
    // -1 stands for no group.
    const qint64 groupId = group ? group->groupId() : -1;
    for (const auto& info : chosen) {
        auto connection = connectionInfoForAccountInfo(info);
        // An account that can't be made is skipped and the others still go on, so the result can
        // be shorter than the choice. Its secret isn't taken off the unused list on its account.
        auto account = m->createOnlineBankAccountForUser(user, connection, info, groupId);
        if (!account)
            continue;
        created.push_back(account);
        if (isSaltEdge(service_))
            if (auto se = std::dynamic_pointer_cast<SaltEdgeBankConnectionInfo>(connection))
                SaltEdgeBankService::removeLoginSecretFromUnusedList(se->loginSecret);
    }
    // Counts services, not banks: two banks reached through the same service give one entry. Two
    // or more entries are recorded as several providers, whichever service was used this time.
    QSet<QString> services;
    if (user)
        for (const auto& bank : user->onlineBanks())
            services.insert(bank->serviceId());
    QString action;
    if (services.size() >= 2)
        action = QStringLiteral("Connect to multiple OB providers");
    else if (connection_->bankInfo && connection_->bankInfo->serviceId == YodleeBankService::classServiceId())
        action = QStringLiteral("Connect to Yodlee");
    else
        action = QStringLiteral("Connect to SaltEdge");
    AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(QStringLiteral("Online Banking"), action);
    return created;
}

// Gives the connection an account is made with. A new login has one, shared by all its accounts;
// with stored logins it comes from the login whose block holds the account.
OnlineBankConnectionInfoPtr SelectOnlineAccountToCreateVC::connectionInfoForAccountInfo(const OnlineBankAccountInfoPtr& chosen)
{
    if (!checkExisting_)
        return connection_;
    std::shared_ptr<OnlineBankUser> bankUser;
    // Rows are matched by the account object itself, not by its id. The chosen objects come from
    // these rows, and headings, which hold no account, can't match.
    for (const Row& r : rows_)
        if (r.accountInfo == chosen)
            bankUser = r.bankUser;
    auto service = bankUser ? OnlineBankServicesFactory::serviceByBankUser(bankUser) : nullptr;
    OnlineBankConnectionInfoPtr connection = service ? service->connectionInfo() : nullptr;
    // Without a login, a service or its connection, the page's own connection is used. Past this
    // point bankUser is certainly set, because the connection was reached through it.
    if (!connection)
        return connection_;
    // Each service names its login in its own way: Yodlee by the item id, Salt Edge by the login
    // secret. Both end up in loginHash, so code that reads it needn't know the service.
    if (auto yodlee = std::dynamic_pointer_cast<YIBankConnectionInfo>(connection))
        connection->loginHash = yodlee->itemId;
    else if (auto se = std::dynamic_pointer_cast<SaltEdgeBankConnectionInfo>(connection))
        connection->loginHash = se->loginSecret;
    connection->bankInfo = connection_->bankInfo;
    // The user data is rebuilt from the stored login, as no user request was made for it in this
    // mode. A login that needs the user's input to fetch is marked interactive and not automatic,
    // and the other way round.
    auto userInfo = std::make_shared<OnlineBankUserInfo>();
    userInfo->userId = bankUser->userId();
    userInfo->interactiveFetching = bankUser->fetchRequareUserInteraction();
    userInfo->automaticFetching = !userInfo->interactiveFetching;
    connection->bankUserInfo = userInfo;
    return connection;
}
