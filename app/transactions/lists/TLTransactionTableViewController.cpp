/*
 * Runs a register of transactions as a column table: it chooses the shown columns, fills and
 * colours the cells, and turns clicks, keys and menu picks into calls on the shared manager or the
 * delegate. A table row is mapped to an entry of m_rows, and the stored transaction is fetched
 * from that entry when a cell or an action needs it. Which columns show is kept in the table and,
 * per column set, in the user defaults; the header menu is rebuilt from the table. Bulk status
 * changes share one bracket, and questions to the user keep the transactions themselves, not row
 * numbers, until the answer comes. m_selectedGIDs carries the selection over a reload.
 */
#include "app/transactions/lists/TLTransactionTableViewController.h"

#include "app/toolkit/DrawnImages.h"
#include "app/toolkit/BaseViews.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionBaseVC.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/model/InvestmentEntities.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionSearchFilter.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/AppSettings.h"
#include "core/model/Payee.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/model/Category.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/StoreRows.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"

#include <QFontMetricsF>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>

using namespace platform::ui;
using UiColumn = platform::ui::TableColumn;

namespace {

// Each row's change records its account's state before the change for sync,
// and that record holds the balance, recounted after every row. Over a bulk
// action the state before the first row is the one to keep: each account
// touched is recorded once and held until the bracket ends.
class AccountRecordsHeld {
public:
    // A transfer touches two accounts, so the one at the other end is held along with the row's
    // own.
    explicit AccountRecordsHeld(const std::vector<std::shared_ptr<Transaction>>& list)
    {
        for (const auto& t : list) {
            hold(t->account());
            if (auto w = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t))
                hold(w->recipientAccount());
            else if (auto d = std::dynamic_pointer_cast<TransferDepositTransaction>(t))
                hold(d->senderAccount());
        }
    }
    ~AccountRecordsHeld()
    {
        // Unlocks exactly what hold() locked. Because hold() lists an account once, lock and
        // unlock stay paired one to one.
        for (const auto& a : m_accounts)
            a->unlockSaveObjectDataXML();
    }
    // A copy would unlock the same accounts a second time in its destructor.
    AccountRecordsHeld(const AccountRecordsHeld&) = delete;
    AccountRecordsHeld& operator=(const AccountRecordsHeld&) = delete;

private:
    void hold(const std::shared_ptr<TLAccount>& a)
    {
        // A null account is skipped, and so is one already held: ten rows of one account lead to
        // one record and one lock.
        if (!a || std::find(m_accounts.begin(), m_accounts.end(), a) != m_accounts.end())
            return;
        // The record has to be taken before the lock goes on, as the lock is there to keep this
        // very state while the rows change.
        a->saveObjectDataXML();
        a->lockSaveObjectDataXML();
        m_accounts.push_back(a);
    }
    std::vector<std::shared_ptr<TLAccount>> m_accounts;
};

// May be null. The functions handed to bulkBracket use it without a test because the bracket has
// tested it before it calls them.
TalloraManager* facade() { return TalloraManager::existingSharedManager(); }

const QColor kPositive = QColor::fromRgbF(0.37f, 0.6f, 0.35f);
const QColor kNegative = QColor::fromRgbF(0.92f, 0.33f, 0.33f);
// How many columns a cell spans in a row that holds no transaction.
constexpr long kWideSpan = 9;
constexpr double kHeaderHeight = 22;

using Kind = TableCell::Kind;

// These strings name the columns, but they are also written to the user defaults as the saved
// column sets and compared with the sort field. Changing one loses what users saved under it and
// breaks the match with the catalogue.
const QString kAmount = QStringLiteral("amount"), kDeposit = QStringLiteral("deposit"), kWithdrawls = QStringLiteral("withdrawls"),
              kDate = QStringLiteral("date"), kStatus = QStringLiteral("status"), kReconciled = QStringLiteral("reconciled"),
              kBalance = QStringLiteral("balance"), kAttachment = QStringLiteral("attachment"), kCheque = QStringLiteral("checkbookNumber"),
              kDesc = QStringLiteral("desc"), kMemo = QStringLiteral("memo"), kAccount = QStringLiteral("account"),
              kSymbol = QStringLiteral("symbol"), kShares = QStringLiteral("number_of_shares"), kPrice = QStringLiteral("price_per_share");

// Null when there is no manager or no user; callers fall back to a default of their own.
std::shared_ptr<AppSettings> currentSettings()
{
    TalloraManager* f = facade();
    auto user = f ? f->getUser() : nullptr;
    return user ? user->appSettings() : nullptr;
}

bool separateIncomeAndExpense()
{
    auto s = currentSettings();
    return s && s->shouldShowSeparateDepositWithdrawals();
}

// The strings are localization keys, not texts. A plain notice leaves the action key empty; a
// question passes one, and its caller then sets the action to run on the returned alert.
TransactionAlert alertOf(const QString& message, const QString& cancel, const QString& action = {})
{
    TransactionAlert a;
    a.messageKey = message;
    a.cancelKey = cancel;
    a.actionKey = action;
    return a;
}

// A null account gives false, since the cast of a null pointer is null.
bool isInvestment(const std::shared_ptr<TLAccount>& a)
{
    return std::dynamic_pointer_cast<InvestmentAccount>(a) != nullptr;
}

// The shown columns narrowed or widened in proportion to their widths so
// that together they take the width; a column that would fall under its
// least width keeps that, and the others share what is left.
void fitShownColumnsToWidth(TableView& table, double width)
{
    // Hidden columns take no part, neither in the sum of widths nor in the result.
    std::vector<UiColumn*> shown;
    for (const auto& c : table.tableColumns())
        if (!c->isHidden())
            shown.push_back(c.get());
    std::vector<bool> pinned(shown.size(), false);
    std::vector<double> widths(shown.size());
    // Worked example: widths 60, 130 and 410 with a least width of 40 are to fit 300. The factor
    // is 0.5, the first column would get 30 and is pinned at 40. The second pass shares 260 over
    // 540 and gives 62 and 197. The loop ends because a pass that asks for another has pinned at
    // least one more column.
    for (bool again = true; again;) {
        again = false;
        double free = width, share = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (pinned[i])
                free -= shown[i]->minWidth();
            else
                share += shown[i]->width();
        }
        // With every column pinned the share is 0 and the factor goes unused. The lower bound of 0
        // covers least widths that add up to more than the width there is.
        const double factor = share > 0 ? std::max(0.0, free) / share : 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            widths[i] = pinned[i] ? shown[i]->minWidth() : std::floor(shown[i]->width() * factor);
            if (!pinned[i] && widths[i] < shown[i]->minWidth()) {
                pinned[i] = true;
                again = true;
            }
        }
    }
    // The widths are set after the loop, because its passes compute from the widths the columns
    // had at the start.
    for (size_t i = 0; i < shown.size(); ++i)
        shown[i]->setWidth(widths[i]);
    // Rounding down loses up to a point per column; in the example 299 of 300 are used. The last
    // column takes up the rest.
    table.sizeLastColumnToFit();
}

} // namespace

// ---------------------------------------------------------------------------
// The catalogue

const std::vector<TLRegisterColumn>& TLTransactionTableViewController::columnCatalogue()
{
    // The default order and widths.
    static const std::vector<TLRegisterColumn> columns = {
        {"status", "LBL_FILTER3", 2, "LBL_FILTER3", 34, Kind::Button},
        {"reconciled", "COLUMN_EXPERT_TABLE_RECONCILED", 1, "LBL_RECONCILE", 30, Kind::CheckBox},
        {"date", "BTN_DATE", 3, "BTN_DATE", 130, Kind::Text},
        {"checkbookNumber", "LBL_CHECKBOOK_NUMBER", 0, "", 60, Kind::Text},
        {"desc", "BTN_DESCRIPTION", 5, "BTN_DESCRIPTION", 170, Kind::Text},
        {"payee.name", "BTN_PAYEE", 6, "BTN_PAYEE", 120, Kind::Text},
        {"mainCategory.displayOrder", "SETTINGS_TITLE_CATEGORIES", 7, "SETTINGS_TITLE_CATEGORIES", 130, Kind::Text},
        {"amount", "LBL_SORT_TYPE4", 8, "LBL_SORT_TYPE4", 95, Kind::Text},
        {"deposit", "BTN_INCOMES", 0, "", 90, Kind::Text},
        {"withdrawls", "BTN_EXPENSES", 0, "", 90, Kind::Text},
        {"balance", "LBL_BALANCE", 10, "LBL_BALANCE", 95, Kind::Text},
        {"account", "LBL_RECONCILE_LBL1", 12, "LBL_RECONCILE_LBL1", 110, Kind::Text},
        {"memo", "LBL_MEMO", 13, "LBL_MEMO", 120, Kind::Text},
        {"tags", "LBL_TAGS", 14, "LBL_TAGS", 90, Kind::Text},
        {"symbol", "LBL_SYMBOL", 15, "LBL_SYMBOL", 60, Kind::Text},
        {"number_of_shares", "LBL_NUMBER_OF_SHARES", 16, "LBL_NUMBER_OF_SHARES", 80, Kind::Text},
        {"price_per_share", "LBL_PRICE_PER_SHARE", 17, "LBL_PRICE_PER_SHARE", 80, Kind::Text},
        {"attachment", "", 11, "LBL_IMAGES_TR_TITLE", 26, Kind::Button},
    };
    // Built at the first call and kept until exit, so references and iterators into it stay valid.
    // A chooser tag of 0 keeps a column out of the header menu, and an empty title key leaves its
    // header without text.
    return columns;
}

const QStringList& TLTransactionTableViewController::columnsSetNames()
{
    // The names double as keys in the user defaults, where the shown columns of a set are saved,
    // so a renamed set starts again from its default columns.
    static const QStringList names{QStringLiteral("all"), QStringLiteral("general"), QStringLiteral("investment"), QStringLiteral("budget"),
                                   QStringLiteral("forex")};
    return names;
}

// Tells which columns a set may show; which of them do show is saved apart. Of the 18 catalogue
// columns, "all" and "investment" offer 17, "general" 14, "forex" 13 and "budget" 12. The cheque
// number column belongs to no set, because the accounts decide whether it shows.
QSet<QString> TLTransactionTableViewController::availableColumnsIdsForColumnsSetName(const QString& name)
{
    QSet<QString> all;
    for (const auto& c : columnCatalogue())
        if (QLatin1String(c.identifier) != kCheque)
            all.insert(QString::fromLatin1(c.identifier));
    if (name == QLatin1String("all") || name == QLatin1String("investment"))
        return all;
    QSet<QString> general = all;
    for (const QString& id : {kSymbol, kShares, kPrice})
        general.remove(id);
    if (name == QLatin1String("general"))
        return general;
    if (name == QLatin1String("budget")) {
        general.remove(kReconciled);
        general.remove(kBalance);
        return general;
    }
    if (name == QLatin1String("forex")) {
        general.remove(kBalance);
        return general;
    }
    // An unknown name offers nothing, so loading its columns gives an empty list too.
    return {};
}

// Picks the set from the kinds of account the list covers: its own account, and the user's
// accounts as well when the search runs over them. Both kinds together need "all". The budget set
// is chosen when no account was gathered at all.
QString TLTransactionTableViewController::currentColumnsSetName() const
{
    std::vector<std::shared_ptr<TLAccount>> accounts;
    if (account())
        accounts.push_back(account());
    if (transactionSearchInAllAccounts()) {
        TalloraManager* f = facade();
        if (auto user = f ? f->getUser() : nullptr) {
            const auto mine = user->accountsArray();
            accounts.insert(accounts.end(), mine.begin(), mine.end());
        }
    }
    bool investment = false, other = false;
    // The conditional picks one of the two flags and sets it, so a single pass finds out whether
    // either kind, or both, occur.
    for (const auto& a : accounts)
        (isInvestment(a) ? investment : other) = true;
    if (investment && other)
        return QStringLiteral("all");
    if (investment)
        return QStringLiteral("investment");
    if (other)
        return QStringLiteral("general");
    return budget() ? QStringLiteral("budget") : QStringLiteral("general");
}

// The result has the saved order for a saved set and the catalogue's order otherwise.
QStringList TLTransactionTableViewController::loadColumnsIdsForSet(const QString& name)
{
    const QSet<QString> offered = availableColumnsIdsForColumnsSetName(name);
    auto defaults = UserDefaults::standardUserDefaults();
    // A missing key and a saved empty list mean different things: the first gives every offered
    // column, the second gives none.
    if (!defaults->hasKey(name)) {
        QStringList all;
        for (const auto& c : columnCatalogue())
            if (offered.contains(QString::fromLatin1(c.identifier)))
                all << QString::fromLatin1(c.identifier);
        return all;
    }
    QStringList out;
    // Saved ids that the set does not offer are dropped, and a repeated id counts once. This also
    // removes the cheque column, which saveCurrentColumnsIdSet writes along when it is shown.
    for (const QString& id : defaults->objectForKey(name).toStringList())
        if (offered.contains(id) && !out.contains(id))
            out << id;
    return out;
}

// Stores the shown columns in their present table order under the name of the current set; the
// other sets keep what they have.
void TLTransactionTableViewController::saveCurrentColumnsIdSet()
{
    QStringList shown;
    if (TableView* table = tableView())
        for (const auto& c : table->tableColumns())
            if (!c->isHidden())
                shown << c->identifier();
    UserDefaults::standardUserDefaults()->setObject(shown, currentColumnsSetName());
}

// Reads the set, edits the list and writes it back. A set that was not saved before starts from
// its defaults, so after this call it has a saved list of its own. Showing an id that is in the
// list already changes nothing.
void TLTransactionTableViewController::saveColumnsIdForCollumnsIdsSet(const QStringList& ids, const QString& setName, bool hide)
{
    QStringList list = loadColumnsIdsForSet(setName);
    for (const QString& id : ids) {
        if (hide)
            list.removeAll(id);
        else if (!list.contains(id))
            list << id;
    }
    UserDefaults::standardUserDefaults()->setObject(list, setName);
}

// A missing table or an unknown identifier counts as not visible.
bool TLTransactionTableViewController::isColumnVisible(const QString& identifier) const
{
    TableView* table = tableView();
    UiColumn* c = table ? table->tableColumnWithIdentifier(identifier) : nullptr;
    return c && !c->isHidden();
}

// Changes the table alone and saves nothing, so callers can hide a column for the moment without
// touching the user's saved set. The last column is refitted because the sum of the widths has
// changed.
void TLTransactionTableViewController::setColumnVisible(const QString& identifier, bool visible)
{
    TableView* table = tableView();
    if (UiColumn* c = table ? table->tableColumnWithIdentifier(identifier) : nullptr) {
        c->setHidden(!visible);
        table->sizeLastColumnToFit();
    }
}

// Walks the columns of "all", not just those of the current set, so that columns left from a set
// shown earlier get hidden. The cheque column is not among them and keeps its state.
void TLTransactionTableViewController::updateTableColumns()
{
    const QStringList shown = loadCurrentColumnsIdsSet();
    for (const QString& id : availableColumnsIdsForColumnsSetName(QStringLiteral("all")))
        setColumnVisible(id, shown.contains(id));
}

// One account with a cheque register is enough. A budget comes first and brings the accounts it
// monitors, then a search over all accounts, then the list's own account; with none of these the
// answer is no.
bool TLTransactionTableViewController::isVisibleCheckbook() const
{
    std::vector<std::shared_ptr<TLAccount>> accounts;
    if (budget()) {
        accounts = budget()->accountsToMonitor();
    } else if (transactionSearchInAllAccounts()) {
        TalloraManager* f = facade();
        if (auto user = f ? f->getUser() : nullptr)
            accounts = user->accountsArray();
    } else if (account()) {
        accounts.push_back(account());
    }
    return std::any_of(accounts.begin(), accounts.end(), [](const auto& a) { return a && a->enableCheckbookRegister(); });
}

void TLTransactionTableViewController::updateCheckbookTableColumn()
{
    setColumnVisible(kCheque, isVisibleCheckbook());
}

// Empties and refills the same menu object, so the pointer held by the header stays good. The
// items follow the order of the table's columns, which is why a dragged column calls for a
// rebuild.
void TLTransactionTableViewController::buildMenu()
{
    TableView* table = tableView();
    if (!table)
        return;
    if (!m_headerMenu) {
        m_headerMenu = std::make_unique<Menu>(QStringLiteral("Columns"));
        m_headerMenu->setAutoenablesItems(false);
    }
    m_headerMenu->removeAllItems();
    const QSet<QString> offered = availableColumnsIdsForColumnsSetName(currentColumnsSetName());
    const bool pair = separateIncomeAndExpense();
    const bool investmentAccount = isInvestment(account());
    for (const auto& column : table->tableColumns()) {
        const QString id = column->identifier();
        if (!offered.contains(id))
            continue;
        const auto it = std::find_if(columnCatalogue().begin(), columnCatalogue().end(),
                                     [&id](const TLRegisterColumn& c) { return id == QLatin1String(c.identifier); });
        // Tag 0 leaves out the cheque number, which the accounts control, and the deposit and
        // withdrawal columns, which the amount item stands for below.
        if (it == columnCatalogue().end() || it->chooserTag == 0)
            continue;
        // Needed besides the set's own list: a register with both a budget and accounts uses an
        // account set, and that set offers this column.
        if (id == kReconciled && budget())
            continue;
        if ((id == kSymbol || id == kShares || id == kPrice) && !investmentAccount)
            continue;
        QString title = LSTR(QString::fromLatin1(it->chooserKey));
        long tag = it->chooserTag;
        bool on = !column->isHidden();
        // While incomes and expenses are shown apart, the amount entry becomes one item for the
        // pair. It gets tag 9, a title joined from both names, and a tick taken from the deposit
        // column, as the two columns are switched together.
        if (id == kAmount && pair) {
            tag = 9;
            title = fillPlaceholders(QStringLiteral("%@ & %@"), {LSTR(QStringLiteral("BTN_INCOMES")), LSTR(QStringLiteral("BTN_EXPENSES"))});
            on = isColumnVisible(kDeposit);
        }
        MenuItem* item = m_headerMenu->addItemWithTitle(title, QString());
        item->setTag(tag);
        item->setState(on ? MenuItem::OnState : MenuItem::OffState);
        // A plain this will do here, because the controller owns the menu and the handler goes
        // away with it.
        item->setHandler([this](MenuItem* i) { onSelectColumns(i); });
    }
    if (m_header)
        m_header->setMenu(m_headerMenu.get());
}

// Flips the clicked item and brings the columns in line. The amount column and the income and
// expense pair exclude each other: turning one on hides the other.
void TLTransactionTableViewController::onSelectColumns(MenuItem* item)
{
    if (!item)
        return;
    // The numbers have to match the chooser tags of the catalogue. Tag 9, the pair, is handled
    // before this map is looked up.
    static const std::map<long, QString> ids = {
        {1, kReconciled}, {2, kStatus}, {3, kDate}, {5, kDesc}, {6, QStringLiteral("payee.name")}, {7, QStringLiteral("mainCategory.displayOrder")},
        {8, kAmount}, {10, kBalance}, {11, kAttachment}, {12, kAccount}, {13, kMemo}, {14, QStringLiteral("tags")}, {15, kSymbol},
        {16, kShares}, {17, kPrice}};
    // The state before the click is what updateColumnState expects: passing OnState hides a
    // column, and OffState shows it.
    const int before = item->state();
    item->setState(before == MenuItem::OnState ? MenuItem::OffState : MenuItem::OnState);
    if (item->tag() == 9) {
        updateColumnState(kDeposit, before);
        updateColumnState(kWithdrawls, before);
        if (before == MenuItem::OffState) {
            updateColumnState(kAmount, MenuItem::OnState);
            if (MenuItem* amount = m_headerMenu ? m_headerMenu->itemWithTag(8) : nullptr)
                amount->setState(MenuItem::OffState);
            if (TableView* table = tableView()) {
                // The deposit column takes the place of the amount, and the withdrawals go right
                // behind it. The second move looks the indexes up again because the first one has
                // shifted them.
                table->moveColumn(table->columnWithIdentifier(kDeposit), table->columnWithIdentifier(kAmount));
                table->moveColumn(table->columnWithIdentifier(kWithdrawls), table->columnWithIdentifier(kDeposit) + 1);
            }
        }
        return;
    }
    const auto it = ids.find(item->tag());
    if (it == ids.end())
        return;
    if (it->second == kAmount && before == MenuItem::OffState) {
        updateColumnState(kDeposit, MenuItem::OnState);
        updateColumnState(kWithdrawls, MenuItem::OnState);
    }
    updateColumnState(it->second, before);
}

// Takes the state the menu item had before the click, so OnState means hide. The set is saved
// after each change, so a click that switches three columns writes it three times and the last
// write holds the result.
void TLTransactionTableViewController::updateColumnState(const QString& identifier, int itemState)
{
    if (identifier.isNull())
        return;
    setColumnVisible(identifier, itemState != MenuItem::OnState);
    saveCurrentColumnsIdSet();
}

void TLTransactionTableViewController::setColumnTitle(const QString& title, const QString& identifier)
{
    if (TableView* table = tableView())
        if (UiColumn* c = table->tableColumnWithIdentifier(identifier))
            c->setTitle(title);
}

// The attachment column has an empty title key and gets an empty title, which leaves room for the
// icon the header draws there.
void TLTransactionTableViewController::setTranslationText()
{
    for (const auto& c : columnCatalogue())
        setColumnTitle(*c.titleKey ? LSTR(QString::fromLatin1(c.titleKey)) : QString(), QString::fromLatin1(c.identifier));
}

// Sets the arrow of one column and leaves the others alone; the arrow of the former sort column is
// taken off in setSortByFieldName.
void TLTransactionTableViewController::setSortIndicatorForField(const QString& identifier, bool ascending)
{
    TableView* table = tableView();
    UiColumn* c = table ? table->tableColumnWithIdentifier(identifier) : nullptr;
    if (c)
        c->setIndicatorImage(ascending ? QStringLiteral("NSAscendingSortIndicator") : QStringLiteral("NSDescendingSortIndicator"));
}

// Turns the register into the small variant. The columns are shown and hidden first, so that the
// fitting below counts those that stay. Nothing is written to the column sets here, so the full
// register keeps its own choice.
void TLTransactionTableViewController::showAsCompactView()
{
    TableView* table = tableView();
    if (!table)
        return;
    setColumnVisible(kStatus, false);
    setColumnVisible(kReconciled, false);
    setColumnVisible(kBalance, true);
    const QString name = QStringLiteral("ExpertCompact");
    // The full register's widths would put the amount beyond a small list's
    // edge: at first the shown columns share the width there is; after that
    // the user's own widths are kept under the name.
    ScrollView* scroll = table->enclosingScrollView();
    // A stored entry under this name means the user's widths exist already, and then no fitting is
    // done.
    if (scroll && !UserDefaults::standardUserDefaults()->hasKey(TableView::autosaveKey(name))) {
        // Room for the vertical bar too, so that it hides nothing when rows come.
        fitShownColumnsToWidth(*table, scroll->frame().width() - scroll->verticalScroller()->sizeHint().width());
    }
    table->setAutosaveName(name);
}

// Shows either the amount or the income and expense pair, as the setting asks. viewDidLoad calls
// it as well, with an empty notification, to bring the first state in line.
void TLTransactionTableViewController::onUsersSettingsTransactionShowedChanged(const Notification&)
{
    const bool pair = separateIncomeAndExpense();
    setColumnVisible(kAmount, !pair);
    setColumnVisible(kDeposit, pair);
    setColumnVisible(kWithdrawls, pair);
    // The choice goes into every set, not just the current one, so that it still holds when
    // another account or a budget brings another set.
    for (const QString& set : columnsSetNames()) {
        if (pair) {
            saveColumnsIdForCollumnsIdsSet({kAmount}, set, true);
            saveColumnsIdForCollumnsIdsSet({kDeposit, kWithdrawls}, set, false);
        } else {
            saveColumnsIdForCollumnsIdsSet({kDeposit, kWithdrawls}, set, true);
            saveColumnsIdForCollumnsIdsSet({kAmount}, set, false);
        }
    }
    buildMenu();
}

// A form field that is switched on or off takes its column along. Options without a column are
// ignored. The column changes in the table alone; the saved sets are not written.
void TLTransactionTableViewController::onCustomOptionChanged(const Notification& n)
{
    auto option = std::dynamic_pointer_cast<CustomFormsOption>(n.object);
    if (!option)
        return;
    static const std::map<QString, QString> columns = {{QStringLiteral("useMemo"), kMemo},
                                                       {QStringLiteral("useCategoryInForm"), QStringLiteral("mainCategory.displayOrder")},
                                                       {QStringLiteral("usePayeeInForm"), QStringLiteral("payee.name")},
                                                       {QStringLiteral("useDescriptionInForm"), kDesc}};
    const auto it = columns.find(option->optionName());
    if (it == columns.end())
        return;
    setColumnVisible(it->second, option->value().toBool());
    buildMenu();
}

// ---------------------------------------------------------------------------
// Life cycle

TLTransactionTableViewController::TLTransactionTableViewController(const QString& nibName) : TLBaseTransactionTableViewController(nibName) {}

// The table belongs to the view tree and may outlive the controller, so its two plain delegate
// pointers are cleared here; a later key or right click then finds no delegate. Notifications are
// stopped first.
TLTransactionTableViewController::~TLTransactionTableViewController()
{
    removeNotifications();
    m_menuController.reset();
    if (TLTransactionTableView* table = transactionTableView()) {
        table->setMenuDelegate(nullptr);
        table->setKeyDelegate(nullptr);
    }
}

// Null when there is no table yet or when it is of another class.
TLTransactionTableView* TLTransactionTableViewController::transactionTableView() const
{
    return qobject_cast<TLTransactionTableView*>(tableView());
}

// Builds the header and the scrolled table by hand and joins them. The header sits beside the
// scroll view, not inside it, so it stays in place when the rows scroll up and down.
View* TLTransactionTableViewController::buildView()
{
    auto* root = new TLView({0, 0, 900, 400});
    root->setBackgroundColor(Qt::white);
    // Heights count from the bottom: the header takes 378 to 400 of the 400 points and the scroll
    // view the 378 below. The flexible lower margin keeps the header at the top when the view
    // grows.
    m_header = new TLTransactionTableHeaderView({0, 400 - kHeaderHeight, 900, kHeaderHeight});
    m_header->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    auto* scroll = new ScrollView({0, 0, 900, 400 - kHeaderHeight});
    scroll->setHasVerticalScroller(true);
    // Every column on may be wider than the window: the table scrolls sideways under its header.
    scroll->setHasHorizontalScroller(true);
    scroll->setAutohidesScrollers(true);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* table = new TLTransactionTableView(Rect());
    table->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    table->setColumnAutoresizingStyle(TableView::ColumnAutoresizingStyle::LastColumnOnly);
    table->setGridStyleMask(TableViewSolidVerticalGridLine | TableViewSolidHorizontalGridLine);
    table->setGridColor(QColor(226, 226, 226));
    table->setBackgroundColor(Qt::white);
    table->setDrawsBackground(true);
    for (const auto& c : columnCatalogue()) {
        auto column = std::make_unique<UiColumn>(QString::fromLatin1(c.identifier));
        column->setWidth(c.width);
        // The least width matters in the compact view too, where columns are narrowed down to it
        // but not below.
        column->setMinWidth(c.kind == Kind::Text ? 40 : 20);
        column->setResizingMask(UiColumn::AutoresizingMask | UiColumn::UserResizingMask);
        // The status column gets the text cell here like the plain columns, but
        // dataCellForTableColumn hands out the shared flag cell in its place.
        if (QLatin1String(c.identifier) == kAttachment)
            column->setDataCell(std::make_unique<ExpertTableViewAttachmentButtonCell>());
        else if (c.kind == Kind::CheckBox)
            column->setDataCell(std::make_unique<TableCell>(Kind::CheckBox));
        else
            column->setDataCell(std::make_unique<TLExpertTableCell>());
        // Money and share figures stand at the right edge, so that their digits line up from row
        // to row.
        if (QLatin1String(c.identifier) == kAmount || QLatin1String(c.identifier) == kDeposit || QLatin1String(c.identifier) == kWithdrawls ||
            QLatin1String(c.identifier) == kBalance || QLatin1String(c.identifier) == kShares || QLatin1String(c.identifier) == kPrice)
            column->dataCell()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->addTableColumn(std::move(column));
    }
    // Each column is the last one while it is added, and the last one is
    // fitted to the table: the widths go on once all are in.
    for (const auto& c : columnCatalogue())
        table->tableColumnWithIdentifier(QString::fromLatin1(c.identifier))->setWidth(c.width);
    // The order and widths the user gave the columns come back on the next
    // start; which columns show is the column set's.
    table->setAutosaveName(QStringLiteral("Expert"));
    // Plain pointers back to this controller; the destructor clears them.
    table->setMenuDelegate(this);
    table->setKeyDelegate(this);
    m_header->setTableView(table);
    setTableView(table);
    scroll->setDocumentView(table);
    root->addSubview(scroll);
    root->addSubview(m_header);
    return root;
}

void TLTransactionTableViewController::viewDidLoad()
{
    // A second call returns at once, so the timer and the column setup below run one time per
    // controller.
    if (m_loaded)
        return;
    m_loaded = true;
    TLBaseTransactionTableViewController::viewDidLoad();
    setTranslationText();
    m_dateFormatter = std::make_unique<DateFormatter>();
    // The formatter has to exist before updateDateFormatter runs, because that method returns at
    // once without one. The short styles are just a start and are replaced by what fits the
    // column.
    m_dateFormatter->setLocale(QLocale().name());
    m_dateFormatter->setDateStyle(DateFormatter::ShortStyle);
    m_dateFormatter->setTimeStyle(DateFormatter::ShortStyle);
    updateDateFormatter();
    QPointer<TLTransactionTableViewController> self(this);
    // The date column is measured again after 10 ms, once the event loop runs. The timer is bound
    // to this object and the pointer is tested as well, so a controller that is gone by then is
    // not touched.
    QTimer::singleShot(10, this, [self] {
        if (self)
            self->updateDateFormatter();
    });
    // These are the three columns setObjectValue acts on; a click in another column does not edit
    // the value.
    if (TableView* table = tableView())
        for (const auto& c : table->tableColumns())
            c->setEditable(c->identifier() == kStatus || c->identifier() == kReconciled || c->identifier() == kAttachment);
    setSortIndicatorForField(sortByFieldName(), isAscending());
    // The order matters. The amount setting writes the saved sets first, updateTableColumns then
    // shows what those sets hold, and the cheque column comes last because no set covers it.
    onUsersSettingsTransactionShowedChanged(Notification{});
    updateTableColumns();
    updateCheckbookTableColumn();
    reloadVisibleCells();
}

// The base is told of a real change only, but the columns and the menu are refreshed even for the
// same account. With a null account the cheque column is left as it was.
void TLTransactionTableViewController::setAccount(const std::shared_ptr<TLAccount>& a)
{
    if (a != account())
        TLBaseTransactionTableViewController::setAccount(a);
    if (a)
        updateCheckbookTableColumn();
    updateTableColumns();
    buildMenu();
}

// The cheque column is decided anew, because a budget takes precedence over the account when the
// accounts are gathered.
void TLTransactionTableViewController::setBudget(const std::shared_ptr<Budget>& b)
{
    TLBaseTransactionTableViewController::setBudget(b);
    updateCheckbookTableColumn();
    updateTableColumns();
    buildMenu();
}

// The arrows change before the base stores the new field, because the former column is found
// through the name still stored. A null field takes the old arrow off and sets no new one.
void TLTransactionTableViewController::setSortByFieldName(const QString& field)
{
    if (field != sortByFieldName()) {
        if (TableView* table = tableView())
            if (UiColumn* c = table->tableColumnWithIdentifier(sortByFieldName()))
                c->setIndicatorImage(QString());
        if (!field.isNull())
            setSortIndicatorForField(field, isAscending());
    }
    TLBaseTransactionTableViewController::setSortByFieldName(field);
}

// Compares with the stored direction, so the base is called last. Without a sort field there is no
// column to mark.
void TLTransactionTableViewController::setIsAscending(bool ascending)
{
    if (ascending != isAscending() && !sortByFieldName().isEmpty())
        setSortIndicatorForField(sortByFieldName(), ascending);
    TLBaseTransactionTableViewController::setIsAscending(ascending);
}

// ---------------------------------------------------------------------------
// Cells

const TransactionListRow* TLTransactionTableViewController::rowAt(long row) const
{
    // Null for a row outside the list. Callers that dereference the result without a test have
    // checked isTransactionTableRow for the same row first. The table row and the index in m_rows
    // are different counts and are converted here.
    const long index = rowIndexForTableRow(row);
    return index >= 0 && size_t(index) < m_rows.size() ? &m_rows[size_t(index)] : nullptr;
}

bool TLTransactionTableViewController::hasMixedCurrencies() const
{
    // Asked by every painted amount.
    return shownRowsHoldSeveralCurrencies();
}

// The sending side wins: a transfer from this budget counts as outgoing even if the same budget
// receives it, as the test for incoming transfers rules that case out. At most one of the two is
// true.
bool TLTransactionTableViewController::isBudgetTransferFromThisBudget(const Transaction& t) const
{
    const auto* b = dynamic_cast<const TransferBudgetTransaction*>(&t);
    return b && budget() && b->budgetFrom() == budget();
}

bool TLTransactionTableViewController::isBudgetTransferToThisBudget(const Transaction& t) const
{
    const auto* b = dynamic_cast<const TransferBudgetTransaction*>(&t);
    return b && budget() && b->budgetFrom() != budget() && b->budgetTo() == budget();
}

// Nothing without a budget, which tells callers to use the transaction's own amount. The sign is
// turned around: 25 spent gives -25, so expenses look negative as in an account. A transaction the
// budget has no figure for counts as zero.
std::optional<double> TLTransactionTableViewController::budgetAmount(const std::shared_ptr<Transaction>& t) const
{
    if (!budget())
        return std::nullopt;
    const auto spent = budget()->expensesOnTransaction(t);
    return -(spent ? *spent : 0.0);
}

// In a budget the figure and the currency are the budget's own, and showCurrency is not looked at.
// Otherwise they come from the transaction and its account, with an empty currency name when there
// is no account.
QString TLTransactionTableViewController::amountText(const std::shared_ptr<Transaction>& t, bool showCurrency) const
{
    if (const auto b = budgetAmount(t))
        return NumberFormatHelper::formatTransactionCellAmount(*b, budget()->currencyName());
    auto a = t->account();
    return NumberFormatHelper::formatTransactionCellAmount(t->amount(), a ? a->currencyName() : QString(), showCurrency);
}

// Light rows bring their balance along; for other rows it comes from the computed balances. No
// value means that none is known, and the cell then stays blank.
std::optional<double> TLTransactionTableViewController::runningBalanceOf(const TransactionListRow& row, const Transaction& t) const
{
    if (lightRows())
        return TransactionRowReader(row).lightBalance();
    return balances() ? balances()->balanceForTransaction(t) : std::nullopt;
}

// Turns one column of one transaction into text. An empty string stands for a value that does not
// apply or is not known. Status, reconciled and attachment are not handled here, since they show
// an image or a check box.
QString TLTransactionTableViewController::cellValue(const QString& id, const TransactionListRow& row, const std::shared_ptr<Transaction>& t) const
{
    auto a = t->account();
    const QString currency = a ? a->currencyName() : QString();
    if (id == kDesc)
        return t->desc();
    if (id == QLatin1String("payee.name"))
        return t->payee() ? t->payee()->name() : QString();
    // The currency is shown with the amount when the rows hold several currencies, but not in a
    // budget, which counts in one.
    if (id == kAmount)
        return amountText(t, !budget() && hasMixedCurrencies());
    if (id == kDeposit || id == kWithdrawls) {
        // An amount goes into one of the two columns by its sign: -12 leaves the deposit blank and
        // fills the withdrawal, and 0 counts as a deposit. For a transfer between budgets the
        // direction decides instead: outgoing fills the withdrawal, incoming the deposit.
        const double sign = budget() ? budgetAmount(t).value_or(0) : t->amount();
        const bool empty = id == kDeposit ? (budget() && isBudgetTransferFromThisBudget(*t)) || (!isBudgetTransferToThisBudget(*t) && sign < 0)
                                          : (budget() && isBudgetTransferToThisBudget(*t)) || (!isBudgetTransferFromThisBudget(*t) && sign >= 0);
        return empty ? QString() : amountText(t, false);
    }
    if (id == kDate)
        return t->date() && m_dateFormatter ? m_dateFormatter->stringFromDate(*t->date()) : QString();
    if (id == QLatin1String("mainCategory.displayOrder"))
        return StringsHelper::transactionCellCategoriesFullString(t->categoriesArray());
    if (id == kCheque) {
        if (dynamic_cast<const ReconcileTransaction*>(t.get()))
            return {};
        const QString number = t->checkbookNumber();
        // A number is shown when the account keeps a cheque register and the row really has a
        // cheque number; otherwise the cell is blank, even if some text is stored.
        return a && a->enableCheckbookRegister() && TransactionRowReader(t).hasChequeNumber() ? number : QString();
    }
    if (id == kBalance) {
        if (ignoreRunningBalance())
            return {};
        const auto balance = runningBalanceOf(row, *t);
        if (!balance)
            return {};
        // An account without a mode counts as mode 0. In the cleared-only mode a pending or void
        // row shows a dash, as it takes no part in that balance. In the other modes just a void
        // cheque does.
        const bool modeZero = a && a->balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly;
        if ((modeZero && (t->status() == TransactionStatus::Uncleared || t->isVoidCheque())) || (!modeZero && t->isVoidCheque()))
            return QStringLiteral("-");
        return NumberFormatHelper::formatTransactionRuningBalance(*balance, currency);
    }
    // Both legs of a transfer read the same. Money going from Cash to Bank shows "Cash:Bank" in
    // either account, because the row's own account is the sender for a withdrawal and the
    // receiver for a deposit. If one of the names is missing, the row's own account is shown
    // alone.
    if (id == kAccount) {
        std::shared_ptr<TLAccount> from, to;
        if (auto w = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t)) {
            from = a;
            to = w->recipientAccount();
        } else if (auto d = std::dynamic_pointer_cast<TransferDepositTransaction>(t)) {
            from = d->senderAccount();
            to = a;
        }
        if (from && to && !from->name().isEmpty() && !to->name().isEmpty())
            return fillPlaceholders(QStringLiteral("%@:%@"), {from->name(), to->name()});
        return a ? a->name() : QString();
    }
    if (id == kMemo)
        return t->notes();
    if (id == QLatin1String("tags")) {
        auto settings = currentSettings();
        // A comma serves when there are no settings. A blank follows the separator either way.
        const QString separator = (settings ? settings->tagsSeparator() : QStringLiteral(",")) + QLatin1Char(' ');
        return t->tagsNames().join(separator);
    }
    // These three columns have values for investment transactions alone; other kinds fall through
    // to the empty string.
    if (auto inv = std::dynamic_pointer_cast<InvestmentTransaction>(t)) {
        if (id == kSymbol)
            return inv->symbol();
        if (id == kPrice)
            return NumberFormatHelper::formatTransactionCellAmount(inv->pricePerShare(), currency, false);
        if (id == kShares)
            return NumberFormatHelper::formatTransactionCellAmount(inv->numberOfShares(), currency, false);
    }
    return {};
}

void TLTransactionTableViewController::loadColumnRelationsNear(long row)
{
    TableView* table = tableView();
    // Asked by every cell drawn: the rows read last answer most.
    if (!table || relationsReadNear(row))
        return;
    // Before the first layout no rows may be found in the visible area. The request then centres
    // on the asked row with a length of 0, instead of passing the not-found marker on as a row
    // number.
    const RowRange shown = table->rowsInRect(table->visibleRect());
    const bool laidOut = shown.location != (unsigned long)NotFound && shown.length > 0;
    RowRelations what;
    // Only what a shown column reads: a hidden column costs no query.
    what.tags = isColumnVisible(QStringLiteral("tags"));
    what.payee = isColumnVisible(QStringLiteral("payee.name"));
    what.images = isColumnVisible(kAttachment);
    what.lines = isColumnVisible(QStringLiteral("mainCategory.displayOrder"));
    what.accounts = isColumnVisible(kAccount);
    what.budgetLinks = budget() != nullptr;
    loadRelationsNear(row, laidOut ? long(shown.location) : row, laidOut ? long(shown.length) : 0, what);
}

void TLTransactionTableViewController::prepareFirstPaint()
{
    TableView* table = tableView();
    if (!table)
        return;
    // The relations of the rows on screen in bulk, then their cells as the
    // paint sets them up: the formatters, settings and elided texts they
    // read are at hand when it comes.
    const RowRange shown = table->rowsInRect(table->visibleRect());
    if (shown.location == (unsigned long)NotFound || shown.length == 0)
        return;
    // This comes before the cells are prepared, because preparing a cell reads these relations;
    // the other way round they would be fetched while the cells are set up.
    loadColumnRelationsNear(long(shown.location));
    table->prepareCellsInRect(table->visibleRect());
}

// Gives the cell its raw value: a yes or no for the check box, text for most columns, nothing for
// the image columns, whose looks are set in dataCellForTableColumn and willDisplayCell.
QVariant TLTransactionTableViewController::objectValueForTableColumn(TableView*, UiColumn* column, long row)
{
    const TransactionListRow* r = rowAt(row);
    if (!r || !column)
        return {};
    const QString id = column->identifier();
    if (isTransactionTableRow(row)) {
        loadColumnRelationsNear(row);
        auto t = storedTransactionOf(*r);
        // The stored object can be gone although its row is still listed; such a row gives blank
        // cells.
        if (!TransactionRowReader(t).isTransaction())
            return {};
        if (id == kReconciled)
            return t->reconciled();
        if (id == kStatus || id == kAttachment)
            return {};
        return cellValue(id, *r, t);
    }
    // Two kinds of row remain. A warning row carries its text in the date column alone. A row of
    // the other kind has a title under the date, a message under the description, a blank status
    // and "---" in the other columns.
    if (isWarningRow(*r))
        return id == kDate ? LSTR(QStringLiteral("ALERT_SEARCH_TRANSACTIOS_FILTERED")) : QString();
    if (id == kDate)
        return LSTR(QStringLiteral("ALERT_SEARCH_TRANSACTIOS_FILTERED"));
    if (id == kDesc)
        return LSTR(QStringLiteral("MESSAGE_SEARCH_TRANSACTIONS_FILTERED"));
    return id == kStatus ? QString() : QStringLiteral("---");
}

// Reads the text from the cell as the table prepares it, so the answer is what the user sees and
// not a value computed apart. An unknown column gives an empty string.
QString TLTransactionTableViewController::textOfCell(const QString& identifier, long row)
{
    TableView* table = tableView();
    const long column = table ? table->columnWithIdentifier(identifier) : -1;
    TableCell* cell = column >= 0 ? table->preparedCellAtColumn(column, row) : nullptr;
    return cell ? cell->stringValue() : QString();
}

// Zero for a hidden column, one for a shown one. A row without a transaction spreads its cell over
// several columns, so that its message has room.
long TLTransactionTableViewController::spanForTableColumn(TableView*, UiColumn* column, long row)
{
    if (isTransactionTableRow(row))
        return column && !column->isHidden() ? 1 : 0;
    return kWideSpan;
}

// One cell serves every such place and is reset on each call, so a caller must not keep it for
// later: the next request changes its text and colour. The controller owns it.
TableCell* TLTransactionTableViewController::getEmptyCell()
{
    if (!m_textFieldCell)
        m_textFieldCell = std::make_unique<TLExpertTableCell>();
    m_textFieldCell->setStringValue(QString());
    m_textFieldCell->setAlignment(Qt::AlignCenter);
    m_textFieldCell->setEnabled(false);
    m_textFieldCell->setTextColor(Qt::black);
    return m_textFieldCell.get();
}

// Null tells the table to use the column's own cell. In a row without a transaction the blank text
// cell stands in for the check box and the icons, which would mean nothing there.
TableCell* TLTransactionTableViewController::dataCellForTableColumn(TableView*, UiColumn* column, long row)
{
    if (!column)
        return nullptr;
    const QString id = column->identifier();
    const bool transactionRow = isTransactionTableRow(row);
    if (id == kReconciled || id == kDate || id == kAttachment)
        return transactionRow ? nullptr : getEmptyCell();
    if (id != kStatus)
        return nullptr;
    if (!transactionRow)
        return getEmptyCell();
    // One status cell serves every row; it is set up here for the row.
    if (!m_statusCell)
        m_statusCell = std::make_unique<TableCell>(Kind::Button);
    auto t = storedTransactionOf(*rowAt(row));
    // A row whose object cannot be had counts as not pending and gets the green flag.
    const bool pending = t && t->status() == TransactionStatus::Uncleared;
    // The state, images and title are all set again for each row, because the cell still carries
    // those of the row asked for before. The alternate image is the opposite flag, which is the
    // state a click leads to.
    m_statusCell->setState(0);
    m_statusCell->setBordered(false);
    m_statusCell->setImage(barImageNamed(pending ? QStringLiteral("red_flag") : QStringLiteral("green_flag")));
    m_statusCell->setAlternateImage(barImageNamed(pending ? QStringLiteral("green_flag") : QStringLiteral("red_flag")));
    // A new transaction has a white star over its flag; for the others the title must be emptied.
    const bool isNew = t && t->markedAsNewSinceDate().has_value();
    m_statusCell->setTitle(isNew ? QStringLiteral("*") : QString());
    m_statusCell->setFont(systemFont(12, true));
    m_statusCell->setTitleColor(Qt::white);
    return m_statusCell.get();
}

// Sets the colours and the icon just before a cell is drawn. A column's cell is shared by its
// rows, so what is set for one row would otherwise show up in the next.
void TLTransactionTableViewController::willDisplayCell(TableView*, TableCell* cell, UiColumn* column, long row)
{
    if (!cell || !column)
        return;
    const QString id = column->identifier();
    if (!isTransactionTableRow(row)) {
        // In a budget the message under the description is red.
        cell->setTextColor(id == kDesc && budget() ? QColor(Qt::red) : QColor(Qt::black));
        return;
    }
    loadColumnRelationsNear(row);
    auto t = storedTransactionOf(*rowAt(row));
    if (!TransactionRowReader(t).isTransaction())
        return;
    // The same rules as in cellValue: the budget's figure when there is one, and the direction in
    // place of the sign for transfers between budgets. If one of the two places changes, the other
    // has to follow, or colours and texts disagree.
    const double sign = budget() ? budgetAmount(t).value_or(0) : t->amount();
    const bool budgetTransfer = budget() && dynamic_cast<const TransferBudgetTransaction*>(t.get());
    const bool from = isBudgetTransferFromThisBudget(*t), to = isBudgetTransferToThisBudget(*t);
    if (id == kAttachment) {
        cell->setState(0);
        cell->setBordered(false);
        cell->setTitle(QString());
        // An empty image is set for a row without pictures, so that the icon of the last row does
        // not stay in the cell.
        cell->setImage(t->imagesCount() > 0 ? barImageNamed(QStringLiteral("list-items-button-attachement_01")) : QImage());
    } else if (id == kAmount) {
        if (budgetTransfer) {
            if (from)
                cell->setTextColor(kNegative);
            else if (to)
                cell->setTextColor(kPositive);
        } else {
            cell->setTextColor(sign < 0 ? kNegative : kPositive);
        }
    } else if (id == kDeposit) {
        // Where the column does not apply, the colour is transparent; cellValue gives an empty
        // text in the same cases.
        if (budgetTransfer) {
            if (from)
                cell->setTextColor(Qt::transparent);
            else if (to)
                cell->setTextColor(kPositive);
        } else {
            cell->setTextColor(sign >= 0 ? kPositive : QColor(Qt::transparent));
        }
    } else if (id == kWithdrawls) {
        if (budgetTransfer) {
            if (from)
                cell->setTextColor(kNegative);
            else if (to)
                cell->setTextColor(Qt::transparent);
        } else {
            cell->setTextColor(sign < 0 ? kNegative : QColor(Qt::transparent));
        }
    } else if (id == kBalance) {
        const auto balance = runningBalanceOf(*rowAt(row), *t);
        // Without a balance the colour is left alone, as the text is blank then.
        if (balance)
            cell->setTextColor(*balance < 0 ? kNegative : QColor(Qt::black));
    } else if (id == kDesc || id == kCheque) {
        cell->setTextColor(Qt::black);
    } else if (cell->kind() == Kind::Text) {
        cell->setTextColor(QColor(40, 40, 40));
    }
    // A date is cut off without dots, since updateDateFormatter has already picked a style for the
    // width; other texts end in dots when they are too long.
    cell->setLineBreakMode(id == kDate ? TableCell::LineBreak::Clipping : TableCell::LineBreak::TruncatingTail);
}

double TLTransactionTableViewController::tableViewHeightOfRow(TableView*, long)
{
    // The same height the table sets as its row height, here answered for every row.
    return 20;
}

bool TLTransactionTableViewController::tableViewShouldSelectRow(TableView*, long row)
{
    return isTransactionTableRow(row);
}

// Rebuilds the marked GIDs from the table's selection and reports it to the delegate. With three
// rows selected the delegate is called three times, once per transaction; with none it gets a
// single null.
void TLTransactionTableViewController::tableViewSelectionDidChange(TableView* table)
{
    const IndexSet selected = table->selectedRowIndexes();
    m_selectedGIDs.clear();
    std::vector<std::shared_ptr<Transaction>> chosen;
    for (long row : selected) {
        if (!isTransactionTableRow(row))
            continue;
        // The chosen objects are gathered first and reported afterwards, so a delegate that
        // changes the rows in its handler does not disturb this loop.
        if (auto t = storedTransactionOf(*rowAt(row)); TransactionRowReader(t).isTransaction()) {
            m_selectedGIDs.insert(t->GID());
            chosen.push_back(std::move(t));
        }
    }
    if (!delegate())
        return;
    for (const auto& t : chosen)
        delegate()->transactionDidSelected(t);
    if (chosen.empty())
        delegate()->transactionDidSelected(nullptr);
}

void TLTransactionTableViewController::selectMarkedRows()
{
    TableView* table = tableView();
    if (!table)
        return;
    // The rows of a light answer selected before the change that asked for
    // it (the search cleared the selection), and those marked by their GIDs
    // (a light row's object is not made for the question).
    IndexSet marked = takeRowsToSelectAgain();
    if (!m_selectedGIDs.isEmpty())
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (!isTransactionRowIndex(long(i)))
                continue;
            if (const TransactionRowReader r(m_rows[i]); r.isTransaction() && m_selectedGIDs.contains(r.GID()))
                marked.insert(tableRowForRowIndex(long(i)));
        }
    // A copy is needed because clearing the selection can lead to tableViewSelectionDidChange,
    // which empties m_selectedGIDs.
    const QSet<QString> keep = m_selectedGIDs;
    table->deselectAll();
    if (!marked.empty())
        table->selectRowIndexes(marked, false);
    else
        m_selectedGIDs = keep;  // the rows may come back with the next result
}

void TLTransactionTableViewController::tableViewDoubleClickRow(TableView*, long row)
{
    if (!isReadOnly() && isTransactionTableRow(row))
        editTransaction({row});
}

// Sorting is left to the sort delegate. A click on the present sort column asks for the opposite
// direction; a click on another column asks for that field. Columns outside the list are ignored.
void TLTransactionTableViewController::didClickTableColumn(TableView*, UiColumn* column)
{
    if (!column || !m_sortDelegate)
        return;
    const QString id = column->identifier();
    static const QStringList sortable{QStringLiteral("payee.name"), kAmount, kDate, kReconciled, QStringLiteral("mainCategory.displayOrder"),
                                      kDesc, kStatus, kCheque};
    // Sorting by account makes sense when the rows come from several, so it is allowed in a search
    // over all accounts.
    if (!sortable.contains(id) && !(id == kAccount && transactionSearchInAllAccounts()))
        return;
    if (id == sortByFieldName())
        m_sortDelegate->sortOrderDidSelected(!isAscending());
    else
        m_sortDelegate->sortFieldNameDidSelected(id);
}

void TLTransactionTableViewController::didDragTableColumn(TableView*, UiColumn*)
{
    // The menu lists the columns in table order, so it is rebuilt after a drag.
    buildMenu();
}

void TLTransactionTableViewController::columnIsResizing(TableView*, long column)
{
    onTableViewColumnResizing(column);
}

// Just the date column matters, as its format depends on its width. The index is checked against
// the column count before it is used.
void TLTransactionTableViewController::onTableViewColumnResizing(long column)
{
    TableView* table = tableView();
    if (table && column >= 0 && column < table->numberOfColumns() && table->tableColumns()[size_t(column)]->identifier() == kDate)
        updateDateFormatter();
}

// Picks the longest date style that fits the column, measured with one sample date in the column's
// font. The styles run from long to short and the first that fits ends the search; if none does,
// the last one, a short date without a time, remains.
void TLTransactionTableViewController::updateDateFormatter()
{
    TableView* table = tableView();
    UiColumn* column = table ? table->tableColumnWithIdentifier(kDate) : nullptr;
    if (!column || !m_dateFormatter)
        return;
    static const Date sample = Date::dateWithTimeIntervalSince1970(1006577132.0);  // 2001-11-24 10:45:32 +0600
    const QFontMetricsF metrics(column->dataCell()->font());
    // 8 points are kept free: a column of 130 leaves 122 for the text.
    const double room = column->width() - 8;
    using S = DateFormatter::Style;
    const std::pair<S, S> styles[] = {{S::FullStyle, S::ShortStyle}, {S::LongStyle, S::ShortStyle}, {S::MediumStyle, S::ShortStyle},
                                      {S::ShortStyle, S::ShortStyle}, {S::ShortStyle, S::NoStyle}};
    // A new formatter is built on each call, so a changed locale is taken up even when the style
    // stays the same.
    auto next = std::make_unique<DateFormatter>();
    next->setLocale(QLocale().name());
    for (const auto& [dateStyle, timeStyle] : styles) {
        next->setDateStyle(dateStyle);
        next->setTimeStyle(timeStyle);
        if (metrics.horizontalAdvance(next->stringFromDate(sample)) <= room)
            break;
    }
    const bool changed = next->dateStyle() != m_dateFormatter->dateStyle() || next->timeStyle() != m_dateFormatter->timeStyle();
    m_dateFormatter = std::move(next);
    // The table is repainted just when a style changed; a resize that ends in the same style costs
    // no repaint from here.
    if (changed)
        table->update();
}

void TLTransactionTableViewController::reloadVisibleCells()
{
    // Balances and settings repaint the rows on screen; nothing is rebuilt.
    if (TableView* table = tableView()) {
        const RowRange shown = table->rowsInRect(table->visibleRect());
        IndexSet rows;
        // With no row in view the length is 0, the loop adds nothing and no reload is asked for.
        for (unsigned long r = shown.location; r < shown.location + shown.length; ++r)
            rows.insert(long(r));
        if (!rows.empty())
            table->reloadDataForRowIndexes(rows, {});
    }
}

// ---------------------------------------------------------------------------
// Clicks on cells and drags

void TLTransactionTableViewController::setObjectValue(TableView*, const QVariant&, UiColumn* column, long row)
{
    // Answers a click in a status, reconciled or attachment cell. The value that comes with it is
    // ignored; what happens depends on the transaction's present state.
    if (isReadOnly() || !column || !isTransactionTableRow(row) || !facade())
        return;
    auto t = getTransactionAtIndex(row);
    if (!t)
        return;
    const QString id = column->identifier();
    if (id == kReconciled) {
        // The delegate may refuse. No delegate, or a delegate without an answer, counts as
        // consent.
        const auto allowed = delegate() ? delegate()->transactionsTableViewControllerShouldReconcileTransactions(this, {t}) : std::nullopt;
        if (allowed.value_or(true))
            facade()->setTransactionReconciled(t);
        return;
    }
    if (id == kAttachment) {
        if (t->imagesCount() > 0 && delegate())
            delegate()->transactionsTableViewControllerWantViewImages(this, t, 0);
        return;
    }
    if (id != kStatus)
        return;
    const TransactionRowReader r(t);
    // The order of the tests decides. A row held at the bank is refused first. A pending row is
    // then cleared at once, which also goes for a balance adjustment; the adjustment is refused
    // afterwards, when the click would make it pending.
    if (r.isHeldAtBank()) {
        TransactionAlerts::show(alertOf(QStringLiteral("ALERT_CANT_EDIT_ONLINE_PENDING_TRANSACTIONS"), QStringLiteral("BTN_DISMISS")));
        return;
    }
    if (t->status() == TransactionStatus::Uncleared) {
        facade()->clearTransaction(t);
        return;
    }
    if (r.isBalanceAdjustment()) {
        TransactionAlerts::show(alertOf(QStringLiteral("ALERT_RECONCILE_TRANSACTION_CANT_BE_PENDING"), QStringLiteral("BTN_DISMISS")));
        return;
    }
    auto a = t->account();
    // A question is asked for accounts in the cleared-only mode, where a pending row drops out of
    // the running balance, and for a row without an account. In the other modes the change is made
    // straight away.
    if (a && a->balanceDisplayMode().value_or(0) != BalanceDisplayMode::ClearedOnly) {
        unclearTransactions(t);
        return;
    }
    QPointer<TLTransactionTableViewController> self(this);
    TransactionAlert alert = alertOf(QStringLiteral("ALERT_MAKE_TRANSACTION_PENDING"), QStringLiteral("BTN_CANCEL"), QStringLiteral("BTN_SET_AS_PENDING"));
    // The answer may come after this controller is gone, so it is held weakly. The transaction is
    // held by a shared pointer and stays valid meanwhile.
    alert.action = [self, t] {
        if (self)
            self->unclearTransactions(t);
    };
    TransactionAlerts::show(alert);
}

// False means that no drag starts: in a read-only list, or when the rows hold no transaction.
// Message rows among the dragged ones are left out.
bool TLTransactionTableViewController::writeRowsWithIndexes(TableView*, const IndexSet& rows, QMimeData* data)
{
    if (!data || isReadOnly())
        return false;
    const auto list = getTransactionsAtIndexes(rows);
    if (list.empty())
        return false;
    data->setData(kTransactionDragPasteBoardType, transactionDragData(list));
    return true;
}

// ---------------------------------------------------------------------------
// The row menu

platform::ui::IndexSet TLTransactionTableViewController::selectRowsAndReturnSelectedRowIndexesForEvent(const MouseEvent& e)
{
    TableView* table = tableView();
    if (!table)
        return {};
    const long row = table->rowAtPoint(e.locationInView);
    // A right click inside the selection keeps it, so the menu acts on all its rows. On an
    // unselected row that row becomes the selection, and beside the rows the selection stays.
    if (row >= 0 && !table->isRowSelected(row))
        table->selectRowIndexes({row}, false);
    return table->selectedRowIndexes();
}

// The table takes the focus even in a read-only list, so its keys work after the click although no
// menu opens.
Menu* TLTransactionTableViewController::menuForEvent(const MouseEvent& e)
{
    if (TableView* table = tableView())
        table->setFocus(Qt::MouseFocusReason);
    if (isReadOnly())
        return nullptr;
    selectRowsAndReturnSelectedRowIndexesForEvent(e);
    return menuForSelectedRows();
}

// Shared by the right click and the menu key. The selection must be made of transaction rows
// alone: a single message row in it, or an empty selection, gives no menu.
Menu* TLTransactionTableViewController::menuForSelectedRows()
{
    TableView* table = tableView();
    if (!table || isReadOnly())
        return nullptr;
    const IndexSet selected = table->selectedRowIndexes();
    IndexSet rows;
    for (long r : selected)
        if (isTransactionTableRow(r))
            rows.insert(r);
    if (rows.empty() || rows.size() != selected.size())
        return nullptr;
    const auto first = getTransactionAtIndex(*rows.begin());
    if (!first)
        return nullptr;
    const TransactionRowReader r(first);
    const TransactionClass kind = r.kind();
    // A single row may be edited whatever its kind. For several rows the first one decides: a
    // balance adjustment or a transfer leg rules editing out. This just sets up the menu;
    // editTransaction checks the whole list again. With two withdrawals selected, editing is
    // offered unless the first is held at the bank.
    bool canEdit = rows.size() == 1 ||
                   (kind != TransactionClass::Reconcile && kind != TransactionClass::TransferDeposit && kind != TransactionClass::TransferWithdraw);
    if (canEdit && r.isHeldAtBank())
        canEdit = false;
    // Kept in a member so that it lives on while its menu is open; the next menu replaces it.
    m_menuController = TransactionsRowContextualMenuController::createPopupMenuWithDelegate(this, this, false);
    m_menuController->setSelectedIndices(rows, canEdit);
    return m_menuController->popupMenu();
}

// Null for a row without a transaction and for one whose stored object is no longer valid, so
// callers need one test for both.
std::shared_ptr<Transaction> TLTransactionTableViewController::getTransactionAtIndex(long row) const
{
    if (!isTransactionTableRow(row))
        return nullptr;
    auto t = storedTransactionOf(*rowAt(row));
    return TransactionRowReader(t).isTransaction() ? t : nullptr;
}

// Rows without a valid transaction are left out. The result can be shorter than the set, so its
// positions must not be matched with the row numbers.
std::vector<std::shared_ptr<Transaction>> TLTransactionTableViewController::getTransactionsAtIndexes(const IndexSet& rows) const
{
    std::vector<std::shared_ptr<Transaction>> out;
    for (long row : rows)
        if (auto t = getTransactionAtIndex(row))
            out.push_back(std::move(t));
    return out;
}

std::vector<std::shared_ptr<Transaction>> TLTransactionTableViewController::selectedTransactions() const
{
    TableView* table = tableView();
    return table ? getTransactionsAtIndexes(table->selectedRowIndexes()) : std::vector<std::shared_ptr<Transaction>>{};
}

// Selects the lowest row of the set and ignores the rest; an empty set or a row past the end
// changes nothing.
void TLTransactionTableViewController::selectRowAtIndex(const IndexSet& rows)
{
    TableView* table = tableView();
    if (table && !rows.empty() && *rows.begin() < table->numberOfRows())
        table->selectRowIndexes({*rows.begin()}, false);
}

void TLTransactionTableViewController::scrollTransactionToVisible(const std::shared_ptr<Transaction>& t)
{
    if (!t || !tableView())
        return;
    // The rows may still be filling in, and the wanted one could be missing until that is done.
    finishRowFill();
    const long index = selectedTransactionWithId(t->GID());
    if (index >= 0)
        tableView()->scrollRowToVisible(tableRowForRowIndex(index));
}

void TLTransactionTableViewController::tableViewWantsEdit()
{
    if (TableView* table = tableView(); table && !isReadOnly() && !table->selectedRowIndexes().empty())
        editTransaction(table->selectedRowIndexes());
}

void TLTransactionTableViewController::tableViewWantsDelete()
{
    if (TableView* table = tableView(); table && !isReadOnly() && !table->selectedRowIndexes().empty())
        deleteTransactions(table->selectedRowIndexes());
}

void TLTransactionTableViewController::tableViewWantsMenu()
{
    TableView* table = tableView();
    Menu* menu = menuForSelectedRows();
    if (!table || !menu)
        return;
    // The menu opens 40 points in from the left at the lower edge of the selected row. There is a
    // row to measure, as the menu exists for a selection of transaction rows only.
    const Rect r = table->rectOfRow(table->selectedRow());
    menu->popUpMenuPositioningItem(nullptr, {r.x() + 40, r.maxY()}, table);
}

// ---------------------------------------------------------------------------
// Row actions

void TLTransactionTableViewController::deleteTransactions(const IndexSet& rows)
{
    const auto list = getTransactionsAtIndexes(rows);
    if (list.empty())
        return;
    // One transaction is handed to doDelete; several are asked about here with one question.
    if (list.size() == 1) {
        doDelete(list.front());
        return;
    }
    QPointer<TLTransactionTableViewController> self(this);
    TransactionAlert alert = alertOf(QStringLiteral("ALERT_DELETE_MULTIPLE_TRANSACTIONS"), QStringLiteral("BTN_CANCEL"), QStringLiteral("BTN_DELETE"));
    // The transactions are captured, not the row numbers, as rows can move while the question is
    // open.
    alert.action = [self, list] {
        if (!self || !facade())
            return;
        // Transactions deleted while the question was open are left out.
        std::vector<std::shared_ptr<Transaction>> live;
        for (const auto& t : list)
            if (TransactionRowReader(t).isTransaction())
                live.push_back(t);
        if (!live.empty())
            facade()->deleteTransactions(live);
    };
    TransactionAlerts::show(alert);
}

// Works on the first row of the set. An empty set becomes row -1, which is no transaction row, so
// nothing happens. The three actions below follow the same rule.
void TLTransactionTableViewController::duplicateTransaction(const IndexSet& rows)
{
    if (auto t = getTransactionAtIndex(rows.empty() ? -1 : *rows.begin()))
        doDuplicate(t);
}

void TLTransactionTableViewController::makeScheduled(const IndexSet& rows)
{
    if (auto t = getTransactionAtIndex(rows.empty() ? -1 : *rows.begin()))
        doScheduledTransaction(t);
}

void TLTransactionTableViewController::makeRefund(const IndexSet& rows)
{
    if (auto t = getTransactionAtIndex(rows.empty() ? -1 : *rows.begin()))
        doRefundTransaction(t);
}

void TLTransactionTableViewController::makeRefundFromIncome(const IndexSet& rows)
{
    if (auto t = getTransactionAtIndex(rows.empty() ? -1 : *rows.begin()))
        doRefundFromIncome(t);
}

// Sends one transaction to the edit form or several to the multi-edit form, after sorting out what
// cannot be edited. The tests run from the general to the special, and the first one that applies
// ends the call, so at most one alert is shown.
void TLTransactionTableViewController::editTransaction(const IndexSet& rows)
{
    const auto list = getTransactionsAtIndexes(rows);
    if (list.empty())
        return;
    auto alert = [](const char* key, const char* cancel) { TransactionAlerts::show(alertOf(QString::fromLatin1(key), QString::fromLatin1(cancel))); };
    // One row held at the bank stops the whole edit, also for a mixed selection.
    if (std::any_of(list.begin(), list.end(), [](const auto& t) { return TransactionRowReader(t).isHeldAtBank(); })) {
        alert("ALERT_CANT_EDIT_ONLINE_PENDING_TRANSACTIONS", "BTN_DISMISS");
        return;
    }
    if (list.size() == 1) {
        // Outside a budget a balance adjustment cannot be edited; in a budget's list it goes on to
        // the delegate like any other row.
        if (!budget() && TransactionRowReader(list.front()).isBalanceAdjustment())
            alert("ALERT_CANT_EDIT_RECONCILE_TRANSACTION", "BTN_DISMISS");
        else if (delegate())
            delegate()->transactionsTableViewControllerWantEditTransaction(this, list.front());
        return;
    }
    // With several rows the kind of the first one picks the message, so the same rows in another
    // order can be refused with another text.
    const TransactionClass first = TransactionRowReader(list.front()).kind();
    const bool transferLeg = first == TransactionClass::TransferDeposit || first == TransactionClass::TransferWithdraw;
    // Transfer legs cannot be edited together. In a budget's list this ends without a message.
    if (transferLeg) {
        if (!budget())
            alert("ALERT_MULTIEDIT_NO_TRANSFER_TRANSACTIONS", "BTN_OK");
        return;
    }
    if (first == TransactionClass::TransferBudget) {
        alert("ALERT_MULTIEDIT_NO_TRANSFER_TRANSACTIONS", "BTN_OK");
        return;
    }
    if (first == TransactionClass::Reconcile) {
        if (budget())
            return;
        // Adjustments alone get the message that they cannot be edited; adjustments mixed with
        // other kinds get the one about different types.
        const bool mixed = std::any_of(list.begin(), list.end(), [](const auto& t) { return !TransactionRowReader(t).isBalanceAdjustment(); });
        if (mixed)
            alert("ALERT_MULTIEDIT_DIFFERENT_TYPE_TRANSACTIONS", "BTN_OK");
        else
            alert("ALERT_CANT_EDIT_RECONCILE_TRANSACTION", "BTN_DISMISS");
        return;
    }
    // All rows must be of the first one's kind. Withdrawals must also have at most one category: a
    // selection with one split over two categories is refused as a whole, and the delegate is not
    // called.
    for (const auto& t : list) {
        if (TransactionRowReader(t).kind() != first) {
            alert("ALERT_MULTIEDIT_DIFFERENT_TYPE_TRANSACTIONS", "BTN_OK");
            return;
        }
        if (first == TransactionClass::Withdraw && t->categoriesArray().size() > 1) {
            alert("ALERT_MULTIEDIT_NO_SPLIT_TRANSACTIONS", "BTN_OK");
            return;
        }
    }
    if (delegate())
        delegate()->transactionsTableViewControllerWantMultiEditTransactions(this, list);
}

// Looks the rows up before the bracket opens, so changes made inside it cannot shift the row
// numbers under the loop.
void TLTransactionTableViewController::bulkBracket(const IndexSet& rows, const std::function<void(const std::shared_ptr<Transaction>&)>& each)
{
    bulkBracket(getTransactionsAtIndexes(rows), each);
}

void TLTransactionTableViewController::bulkBracket(const std::vector<std::shared_ptr<Transaction>>& list,
                                                   const std::function<void(const std::shared_ptr<Transaction>&)>& each)
{
    TalloraManager* f = facade();
    if (!f || list.empty())
        return;
    // One bracket: one save and one "Transaction bulk edited" for all rows.
    const AccountRecordsHeld held(list);
    // The value returned here has to go back to the closing call. The account holder above is
    // destroyed when the function returns, so the accounts are unlocked after the bracket has been
    // closed.
    const auto snapshot = f->startTransactionsMultiEdit();
    for (const auto& t : list)
        each(t);
    f->endTransactionsMultiEdit(snapshot);
}

void TLTransactionTableViewController::clearTransaction(const IndexSet& rows)
{
    // Rows that are cleared already are passed over inside the bracket.
    bulkBracket(rows, [](const std::shared_ptr<Transaction>& t) {
        if (t->status() == TransactionStatus::Uncleared)
            facade()->clearTransaction(t);
    });
}

void TLTransactionTableViewController::reconcileTransaction(const IndexSet& rows)
{
    // The wanted state is passed along, so a mixed selection ends up reconciled throughout.
    bulkBracket(rows, [](const std::shared_ptr<Transaction>& t) { facade()->setTransactionReconciled(t, true); });
}

void TLTransactionTableViewController::unreconcileTransaction(const IndexSet& rows)
{
    bulkBracket(rows, [](const std::shared_ptr<Transaction>& t) { facade()->setTransactionReconciled(t, false); });
}

// Marks several rows as pending. One balance adjustment among them refuses the whole action. The
// question is asked once if at least one row belongs to an account in the cleared-only mode;
// otherwise the change is made directly.
void TLTransactionTableViewController::pendingTransaction(const IndexSet& rows)
{
    const auto list = getTransactionsAtIndexes(rows);
    if (list.empty())
        return;
    if (std::any_of(list.begin(), list.end(), [](const auto& t) { return TransactionRowReader(t).isBalanceAdjustment(); })) {
        TransactionAlerts::show(alertOf(QStringLiteral("ALERT_RECONCILE_TRANSACTION_CANT_BE_PENDING"), QStringLiteral("BTN_DISMISS")));
        return;
    }
    const bool ask = std::any_of(list.begin(), list.end(), [](const auto& t) {
        auto a = t->account();
        return a && a->balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly;
    });
    if (!ask) {
        unclearBatchTransactions(list);
        return;
    }
    QPointer<TLTransactionTableViewController> self(this);
    TransactionAlert alert = alertOf(QStringLiteral("ALERT_MAKE_TRANSACTION_PENDING"), QStringLiteral("BTN_CANCEL"), QStringLiteral("BTN_SET_AS_PENDING"));
    // The list is kept in place of the rows, so the answer applies to the transactions the user
    // chose, even if the table has changed by then.
    alert.action = [self, list] {
        if (self)
            self->unclearBatchTransactions(list);
    };
    TransactionAlerts::show(alert);
}

// Each transaction is tested again, because it may have been deleted or changed while the question
// was open. Rows already pending or held at the bank are skipped.
void TLTransactionTableViewController::unclearBatchTransactions(const std::vector<std::shared_ptr<Transaction>>& list)
{
    bool changed = false;
    // The flag may be captured by reference because the bracket runs the function before it
    // returns. It keeps the help text away when no row was changed.
    bulkBracket(list, [&changed](const std::shared_ptr<Transaction>& t) {
        if (TransactionRowReader(t).isTransaction() && t->status() != TransactionStatus::Uncleared && !TransactionRowReader(t).isHeldAtBank()) {
            facade()->unclearTransaction(t);
            changed = true;
        }
    });
    if (changed)
        TransactionBaseVC::showPendingTransactionHelpOnceInWindow(nullptr);
}

// The single case, without a bracket. The transaction is tested again for the same reason as in
// the batch: the call can come from an answered alert.
void TLTransactionTableViewController::unclearTransactions(const std::shared_ptr<Transaction>& t)
{
    if (!TransactionRowReader(t).isTransaction() || !facade())
        return;
    facade()->unclearTransaction(t);
    TransactionBaseVC::showPendingTransactionHelpOnceInWindow(nullptr);
}

// Voids the selected cheques. Each row needs a cheque number and must allow voiding; if one does
// not, the action ends without a message.
void TLTransactionTableViewController::onVoidTransaction(const IndexSet& rows)
{
    const auto list = getTransactionsAtIndexes(rows);
    if (list.empty())
        return;
    bool allEligible = true, allVoid = true;
    for (const auto& t : list) {
        const TransactionRowReader r(t);
        if (!r.hasChequeNumber() || !r.isCanVoidTransaction())
            allEligible = false;
        else
            allVoid = allVoid && r.isVoidCheque();
    }
    if (!allEligible)
        return;
    // When every cheque is void already, they go to voidTransaction one by one without a question.
    if (allVoid) {
        voidTransactions(rows);
        return;
    }
    // A mixed selection is voided as a whole: cheques already void stay void.
    QPointer<TLTransactionTableViewController> self(this);
    TransactionAlert alert = alertOf(QStringLiteral("TXT_ALERT_VOID_CHEQUE"), QStringLiteral("BTN_CANCEL"), QStringLiteral("BTN_VOID_CHEQUE"));
    alert.action = [self, list] {
        if (!self || !facade())
            return;
        // The validity and the void state are read at the time of the answer, not when the
        // question was put.
        for (const auto& t : list)
            if (TransactionRowReader(t).isTransaction() && !t->isVoidCheque())
                facade()->updateTransaction(t, true);
    };
    TransactionAlerts::show(alert);
}

void TLTransactionTableViewController::voidTransactions(const IndexSet& rows)
{
    for (const auto& t : getTransactionsAtIndexes(rows))
        voidTransaction(t);
}

// ---------------------------------------------------------------------------
// One change, one row

bool TLTransactionTableViewController::appliesChangesInPlace() const
{
    // Under any sort and any search text; a search still out on the worker
    // predates the change, so the list searches again instead, as it does
    // over light rows.
    return !budget() && !searchInFlight() && !lightRows() && tableView() != nullptr;
}

void TLTransactionTableViewController::dynamicTableViewChangedVisibleRows(TLDynamicTableView*, RowRange, RowRange)
{
    // The objects of light rows scrolled past go once nobody holds them.
    letGoOfUnheldObjects();
}

// Tells whether a changed transaction belongs in the present result, by the same rules a search
// would apply. The cheap tests for deletion, list and filters come before the text search.
bool TLTransactionTableViewController::acceptedBySearch(const Transaction& t) const
{
    const QString typed = searchString();
    // A single typed character counts as no text. It does count as typing, though: with "a" typed
    // and the option to ignore filters on, the text is empty but the masks are widened.
    const QString text = typed.size() == 1 ? QString() : typed;
    const bool widened = ignoreFiltersOnSearch() && !typed.isEmpty();
    if (t.isDeleted() || !belongsToList(t) || !passesListFilters(t))
        return false;
    std::shared_ptr<TransactionSearchHelper> filter;
    // A leading tilde picks the helper for range searches.
    if (text.startsWith(QLatin1Char('~')))
        filter = std::make_shared<TransactionSearchByRangeHelper>();
    else
        filter = std::make_shared<TransactionSearchHelper>();
    filter->setTypeMask(widened ? 127 : transactionFilterTypeMask());
    filter->setTransactionStatusMask(widened ? 3 : transactionFilterStatusMask());
    filter->setSearchString(text);
    // With no text the masks alone decide, and the stored object need not be looked up.
    if (text.isEmpty())
        return filter->isTransactionAccepted(t);
    // The search's own test, on this one transaction.
    TalloraManager* f = facade();
    // The search takes a list of shared pointers while this method has a reference, so the object
    // is fetched by its GID. One that cannot be found is not accepted.
    auto self = f ? std::dynamic_pointer_cast<Transaction>(f->getObjectWithGID(t.GID())) : nullptr;
    return self && filter->searchTransactions({self}).size() == 1;
}

// Finds the index at which a transaction belongs under the present sort. The transaction's own old
// row must be out of m_rows already, or it would be compared with itself.
size_t TLTransactionTableViewController::sortedPosition(const std::shared_ptr<Transaction>& t) const
{
    size_t end = m_rows.size();
    // Rows at the end that hold no transaction are left out. With ten rows of which the last is a
    // warning, the end is 9, so a new row goes in front of the warning at the latest.
    while (end > 0 && !isTransactionRow(m_rows[end - 1]))
        --end;
    const QString field = sortByFieldName();
    std::optional<TransactionSort::Field> typed;
    static const std::pair<const char*, TransactionSort::Field> fields[] = {
        {"amount", TransactionSort::Field::AbsAmount},         {"payee.name", TransactionSort::Field::PayeeName},
        {"desc", TransactionSort::Field::Description},         {"mainCategory.displayOrder", TransactionSort::Field::CategoryName},
        {"checkbookNumber", TransactionSort::Field::CheckbookNumber}, {"date", TransactionSort::Field::Date}};
    for (const auto& [name, f] : fields)
        if (field == QLatin1String(name))
            typed = f;
    if (typed) {
        // The search's own order: a binary search with the same comparison.
        const TransactionCompareFunction compare = TransactionSort::function(*typed);
        void* context = sortContext(isAscending());
        // The answer is the first row that does not sort before the new one, so among equals the
        // new row goes to the front. About ten comparisons do for a thousand rows, and just those
        // rows need their stored object. The rows must already be in this order.
        const auto at = std::lower_bound(m_rows.begin(), m_rows.begin() + qsizetype(end), t, [&](const TransactionListRow& row, const auto& key) {
            auto other = storedTransactionOf(row);
            return other && compare(other.get(), key.get(), context) < 0;
        });
        return size_t(at - m_rows.begin());
    }
    // Key-path orders: the search's sort over the rows with the new one.
    std::vector<std::shared_ptr<Transaction>> list;
    // This way is dearer, as it fetches the object of each transaction row and sorts them all with
    // the new one to read off its place.
    list.reserve(end + 1);
    for (size_t i = 0; i < end; ++i)
        if (auto other = storedTransactionOf(m_rows[i]))
            list.push_back(std::move(other));
    list.push_back(t);
    SearchThreadsManager::sortResult(list, field, isAscending(), transactionSearchInAllAccounts());
    return size_t(std::find(list.begin(), list.end(), t) - list.begin());
}

// Takes one changed transaction into the list and the table without a reload. With add false it is
// just removed; if it was not listed either, nothing moves.
void TLTransactionTableViewController::applyRowChange(const std::shared_ptr<Transaction>& t, bool add)
{
    // A list that is still filling would give wrong positions for both the search and the
    // insertion below.
    finishRowFill();
    TLTransactionTableView* table = transactionTableView();
    if (sortByFieldName() == kDate || !table) {
        // By date the model places it (the same order a fresh search gives).
        TLBaseTransactionTableViewController::applyRowChange(t, add);
        return;
    }
    replaceInModel(t, add);

    // The old row has to be found and erased before the new place is sought, so the new index
    // counts the list without it.
    const auto old = std::find(m_rows.begin(), m_rows.end(), TransactionListRow(t));
    const long oldIndex = old == m_rows.end() ? -1 : long(old - m_rows.begin());
    if (oldIndex >= 0)
        m_rows.erase(old);
    long newIndex = -1;
    if (add) {
        newIndex = long(sortedPosition(t));
        m_rows.insert(m_rows.begin() + newIndex, TransactionListRow(t));
    }
    table->beginUpdates();
    // When the place is unchanged one row is repainted. Otherwise a row moving from 2 to 5 is
    // removed at 2 and inserted at 5, counted after the removal, which is how m_rows was changed
    // too. The removal must therefore come first.
    if (oldIndex >= 0 && oldIndex == newIndex) {
        table->reloadDataForRowIndexes({tableRowForRowIndex(newIndex)}, {});
    } else {
        if (oldIndex >= 0)
            table->removeRowsAtIndexes({tableRowForRowIndex(oldIndex)}, TableViewAnimationNone);
        if (newIndex >= 0)
            table->insertRowsAtIndexes({tableRowForRowIndex(newIndex)}, TableViewAnimationNone);
    }
    table->endUpdates();
}
