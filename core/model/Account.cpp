/*
 * Declares the account entities to the store and implements what accounts derive from their stored
 * values: balances, sort keys, remembered descriptions and the XML record. The balance is the
 * opening balance plus the cleared transactions, computed on demand by ballance() and then kept up
 * to date by the methods that add or remove transactions. The cached figures are guarded by a
 * mutex in each account, while the visible account and the two installable calculators are shared
 * by the process under one global mutex. Card and investment accounts build on the same balance,
 * adding a credit limit or the value of holdings.
 */
#include "core/model/Account.h"

#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/AccountCodes.h"
#include "core/model/AccountGroup.h"
#include "core/model/CreditCard.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Payee.h"
#include "core/model/RecordWriters.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreRows.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

// The five kinds at the end name Account as their parent and so list only what they add to it.
// Relations with a cascade rule are owned: deleting an account deletes its transactions, scheduled
// transactions, cards, budget links and remembered descriptions with it. The attribute names are
// the same strings that the accessors below look up, so a rename must be made in both places.
void declareAccounts(ManagedObjectModel& m)
{
    // The last name in each relation is its inverse on the other entity, for example "accounts" on
    // User for "user" here.
    m.addEntity(QStringLiteral("Account"), QStringLiteral("SyncObject"), makeObject<TLAccount>())
        .attribute(QStringLiteral("name"), AttributeType::String)
        .attribute(QStringLiteral("info"), AttributeType::String)
        .attribute(QStringLiteral("currencyName"), AttributeType::String)
        .attribute(QStringLiteral("openingBalance"), AttributeType::Double)
        .attribute(QStringLiteral("balanceDisplayMode"), AttributeType::Integer)
        .attribute(QStringLiteral("groupID"), AttributeType::Integer)
        .attribute(QStringLiteral("displayOrder"), AttributeType::Integer)
        .attribute(QStringLiteral("iconFileName"), AttributeType::String)
        .attribute(QStringLiteral("clearTransactionOnCreation"), AttributeType::Boolean)
        .attribute(QStringLiteral("includeInNetworth"), AttributeType::Boolean)
        .attribute(QStringLiteral("alertCreditCardsExpire"), AttributeType::Boolean)
        .attribute(QStringLiteral("alertBalanceFallUnderAmount"), AttributeType::Double)
        .attribute(QStringLiteral("enableCheckbookRegister"), AttributeType::Boolean)
        .attribute(QStringLiteral("lastUsedWithdrawFee"), AttributeType::Double)
        .attribute(QStringLiteral("lastUsedDepositFee"), AttributeType::Double)
        .attribute(QStringLiteral("lastUsedTransferFee"), AttributeType::Double)
        .attribute(QStringLiteral("fee"), AttributeType::Double)
        .attribute(QStringLiteral("interest"), AttributeType::Double)
        .attribute(QStringLiteral("interestPeriod"), AttributeType::Double)
        .attribute(QStringLiteral("feePeriod"), AttributeType::Date)
        .attribute(QStringLiteral("transactionsHistorySortAttr"), AttributeType::String)
        .attribute(QStringLiteral("transactionsHistorySortAsc"), AttributeType::Boolean)
        .attribute(QStringLiteral("autoCategorizeOBTransactions"), AttributeType::Boolean)
        .attribute(QStringLiteral("autoCreateNewOBCategories"), AttributeType::Boolean)
        .attribute(QStringLiteral("lastViewedByUserDate"), AttributeType::Date)
        .attribute(QStringLiteral("importLinkIDArray"), AttributeType::StringList)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("accounts"))
        .toOne(QStringLiteral("onlineBankAccount"), QStringLiteral("OnlineBankAccount"), QStringLiteral("account"))
        .toMany(QStringLiteral("transactionsHistory"), QStringLiteral("Transaction"), QStringLiteral("account"), DeleteRule::Cascade)
        .toMany(QStringLiteral("scheduledTransactions"), QStringLiteral("ScheduledTransactionHandler"), QStringLiteral("account"), DeleteRule::Cascade)
        .toMany(QStringLiteral("dashboards"), QStringLiteral("TLDashboard"), QStringLiteral("accounts"))
        .toMany(QStringLiteral("statisticDashboardsCards"), QStringLiteral("TLStatisticDashboard"), QStringLiteral("cards")).since(13)
        .toMany(QStringLiteral("creditCards"), QStringLiteral("CreditCard"), QStringLiteral("account"), DeleteRule::Cascade)
        .toMany(QStringLiteral("budgetsLinksMonitorydBy"), QStringLiteral("AccountBudgetLink"), QStringLiteral("account"), DeleteRule::Cascade)
        .toMany(QStringLiteral("connectedPaymentPlans"), QStringLiteral("PaymentPlan"), QStringLiteral("accountPayments"))
        .toOne(QStringLiteral("reverseAppSettingsSelectedAccount"), QStringLiteral("AppSettings"), QStringLiteral("selectedAccount"))
        .toMany(QStringLiteral("reverseScheduledTransferRecipientAccount"), QStringLiteral("ScheduledTransferTransactionHandler"), QStringLiteral("recipientAccount"))
        .toMany(QStringLiteral("reverseTransferDepositTransactionSenderAccount"), QStringLiteral("TransferDepositTransaction"), QStringLiteral("senderAccount"))
        .toMany(QStringLiteral("reverseTransferWithdrawTransactionrecipientAccount"), QStringLiteral("TransferWithdrawTransaction"), QStringLiteral("recipientAccount"))
        .toMany(QStringLiteral("lastUsedWithdrawDescsHistory"), QStringLiteral("StringHistoryItem"), QStringLiteral("reverseAppSettingsLastUsedWithdrawHistoryString"), DeleteRule::Cascade)
        .toMany(QStringLiteral("lastUsedDepositDescsHistory"), QStringLiteral("StringHistoryItem"), QStringLiteral("reverseAppSettingsLastUsedDepositHistoryString"), DeleteRule::Cascade)
        .toMany(QStringLiteral("lastUsedTransferDescsHistory"), QStringLiteral("StringHistoryItem"), QStringLiteral("reverseAppSettingsLastUsedTransferHistoryString"), DeleteRule::Cascade)
        .toMany(QStringLiteral("lastUsedReconcileDescsHistory"), QStringLiteral("StringHistoryItem"), QStringLiteral("reverseAppSettingsLastUsedReconcileHistoryString"), DeleteRule::Cascade);
    m.addEntity(QStringLiteral("CashAccount"), QStringLiteral("Account"), makeObject<CashAccount>());
    m.addEntity(QStringLiteral("BankSavingAccount"), QStringLiteral("Account"), makeObject<BankSavingAccount>());
    m.addEntity(QStringLiteral("BankChequeAccount"), QStringLiteral("Account"), makeObject<BankChequeAccount>())
        .attribute(QStringLiteral("startChequeNumber"), AttributeType::Integer);
    m.addEntity(QStringLiteral("CreditCardAccount"), QStringLiteral("Account"), makeObject<CreditCardAccount>())
        .attribute(QStringLiteral("creditLimit"), AttributeType::Double)
        .attribute(QStringLiteral("infoDisplayMode"), AttributeType::Integer);
    // Holdings and the history of total values belong to the investment account and are deleted
    // with it.
    m.addEntity(QStringLiteral("InvestmentAccount"), QStringLiteral("Account"), makeObject<InvestmentAccount>())
        .attribute(QStringLiteral("cashAsOfDate"), AttributeType::Date)
        .attribute(QStringLiteral("type"), AttributeType::String)
        .attribute(QStringLiteral("lastUpdated"), AttributeType::Date)
        .toMany(QStringLiteral("investmentHoldings"), QStringLiteral("InvestmentHolding"), QStringLiteral("investmentAccount"), DeleteRule::Cascade)
        .toMany(QStringLiteral("investmentTotalValueHistory"), QStringLiteral("InvestmentAccountTotalValue"), QStringLiteral("investmentAccount"), DeleteRule::Cascade);
}

// Guards the three variables below. The two functions are copied under it and called after it is
// released.
std::mutex gAccountStaticsMutex;
std::shared_ptr<TLAccount> gContentViewVisibleAccount;
TLAccount::RunningBalanceProvider gRunningBalanceProvider;
InvestmentAccount::HoldingsValuation gHoldingsValuation;

std::optional<double> optionalDouble(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toDouble();
}

std::optional<qint64> optionalInteger(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

// The way back from optionalDouble: no value becomes an invalid QVariant, which reads as unset
// again.
QVariant variantOf(std::optional<double> v)
{
    return v ? QVariant(*v) : QVariant();
}

// The shortest text that reads back as the same double, so 0.1 gives "0.1"; an unset value gives
// the literal text "(null)".
QString plainNumberText(const std::optional<double>& v)
{
    return v ? QString::number(*v, 'g', QLocale::FloatingPointShortest) : QStringLiteral("(null)");
}

QString plainNumberText(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("(null)");
}

} // namespace

TL_REGISTER_ENTITY(declareAccounts)

// ---------------------------------------------------------------------------
// Stored values with their own rules

void TLAccount::awakeFromInsert()
{
    // The base class goes first, then the loan rule is installed. awakeFromFetch does the same, so
    // that new and loaded accounts both have the rule.
    SyncObject::awakeFromInsert();
    installLoanPrincipalRule();
}

void TLAccount::awakeFromFetch()
{
    SyncObject::awakeFromFetch();
    installLoanPrincipalRule();
}

std::vector<std::shared_ptr<ManagedObject>> TLAccount::transactionsHistoryObjects() const
{
    // A function-local static is shared by all accounts and all threads, hence the atomic. Each
    // accessor has its own, because the slot looked up belongs to one key name.
    static std::atomic<uint64_t> cache{0};
    return toManyValue(toManySlot(cache, "transactionsHistory"));
}

size_t TLAccount::transactionsHistoryCount() const
{
    static std::atomic<uint64_t> cache{0};
    return toManyCount(toManySlot(cache, "transactionsHistory"));
}

bool TLAccount::isTransactionsHistoryInMemory() const
{
    // storedRealAmountSum asks this to choose between a sum made by the store and a walk over the
    // objects already loaded.
    static std::atomic<uint64_t> cache{0};
    return StoreRows::isToManyInMemory(*this, toManySlot(cache, "transactionsHistory"));
}

bool TLAccount::hasDisplayOrder() const
{
    // Reads the raw value, since displayOrder() returns a plain number and cannot tell "unset"
    // from 0. accountsComparator depends on the difference.
    static std::atomic<uint64_t> cache{0};
    const QVariant& v = primitiveValue(attributeSlot(cache, "displayOrder"));
    return v.isValid() && !v.isNull();
}

bool TLAccount::hasGroupID() const
{
    static std::atomic<uint64_t> cache{0};
    const QVariant& v = primitiveValue(attributeSlot(cache, "groupID"));
    // A stored -1 means "no group" just as an absent value does; the XML record writes -1 for
    // both.
    return v.isValid() && !v.isNull() && v.toLongLong() != -1;
}

std::optional<qint64> TLAccount::balanceDisplayMode() const
{
    static std::atomic<uint64_t> cache{0};
    auto v = optionalInteger(primitiveValue(attributeSlot(cache, "balanceDisplayMode")));
    if (!v)
        return std::nullopt;
    // Any stored value other than 0 reads as 1, so callers see only unset, 0 or 1. The setter
    // stores the number as given.
    return *v == 0 ? 0 : 1;
}

void TLAccount::setBalanceDisplayMode(std::optional<qint64> mode)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "balanceDisplayMode"), mode ? QVariant(qlonglong(*mode)) : QVariant());
}

std::optional<double> TLAccount::openingBalance() const
{
    static std::atomic<uint64_t> cache{0};
    return optionalDouble(primitiveValue(attributeSlot(cache, "openingBalance")));
}

void TLAccount::setOpeningBalance(std::optional<double> value)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "openingBalance"), variantOf(value));
    // The opening balance is a term of the cached balance, so the cache must be dropped with each
    // change; the next ballance() computes it again.
    invalidateBalanceCache();
}

QString TLAccount::iconFileName() const
{
    static std::atomic<uint64_t> cache{0};
    // The stored text passes through imageBaseFileName on every read, while the setter stores it
    // untouched. Compare names through this getter, not through the raw attribute.
    return imageBaseFileName(stringAt(attributeSlot(cache, "iconFileName")));
}

void TLAccount::setIconFileName(const QString& name)
{
    static std::atomic<uint64_t> cache{0};
    // A null string clears the attribute; an empty but non-null string is stored as a value.
    setPrimitiveValue(attributeSlot(cache, "iconFileName"), name.isNull() ? QVariant() : QVariant(name));
}

// ---------------------------------------------------------------------------
// Balance

namespace {

// The real amounts of the account's transactions of one status summed by the
// store, when its set of transactions is not in memory: a balance then never
// loads the transactions. None when only the objects can tell: the set is in
// memory already, or the account is a loan (a transfer into it counts its
// principal part only).
std::optional<double> storedRealAmountSum(const TLAccount& account, TransactionStatus status)
{
    ManagedObjectContext* ctx = account.managedObjectContext();
    // Without a context, a persistent store or an entity there is nothing to query. Returning none
    // is no error here: it tells the caller to add up the objects instead.
    if (!ctx || !ctx->persistentStore() || !account.entity() || account.entity()->name() == QLatin1String("LoanAccount")
        || account.isTransactionsHistoryInMemory())
        return std::nullopt;
    // The predicate compares the relation with the object itself, which needs a shared pointer to
    // this account.
    const auto self = account.sharedAs<TLAccount>();
    // A voided cheque moves no balance; an absent flag is not voided.
    const Predicate p = Predicate::compare(QStringLiteral("account"), Predicate::Eq, self)
                        && Predicate::compare(QStringLiteral("status"), Predicate::Eq, QVariant(qint64(status)))
                        && Predicate::compare(QStringLiteral("voidCheque"), Predicate::Ne, QVariant(true));
    Error error;
    const double sum = ctx->sumForFetchRequest(FetchRequest(QStringLiteral("Transaction"), p), QStringLiteral("amount"), &error);
    // A failed query must not pass for a sum of 0, or the balance would silently shrink to the
    // opening balance. None sends the caller to the slower walk over the objects.
    if (error.code != 0)
        return std::nullopt;
    return sum;
}

} // namespace

// Opening balance plus cleared transactions, leaving the cache alone. With an opening balance of
// 100, cleared amounts of 50 and -20 and an uncleared 5, the result is 130. An unset opening
// balance counts as 0.
double TLAccount::computeBalance()
{
    double sum = openingBalance().value_or(0.0);
    if (const auto cleared = storedRealAmountSum(*this, TransactionStatus::Cleared))
        return sum + *cleared;
    // Walks the objects when the store gave no answer. realAmount() is used here, not the stored
    // amount, because it can depend on the account, as for a transfer into a loan.
    for (const auto& t : transactionsHistory())
        if (t->status() == TransactionStatus::Cleared)
            sum += t->realAmount();
    return sum;
}

// Answers from the cache when it is filled, even while recalculation is disabled. With an empty
// cache and recalculation disabled it returns the last known balance, or 0, and stores nothing.
// Otherwise it computes the balance and fills both the current and the last known figure.
double TLAccount::ballance()
{
    {
        std::lock_guard<std::mutex> lock(m_balanceMutex);
        if (m_cachedAccountBalance)
            return *m_cachedAccountBalance;
        if (m_balanceRecalculationDisabled)
            return m_cachedInvalidatedAccountBalance.value_or(0.0);
    }
    // Computed with the mutex released: a std::mutex cannot be locked twice by one thread, so any
    // path from a transaction back to this account's balance would deadlock. Two threads may
    // therefore both compute.
    const double sum = computeBalance();
    std::lock_guard<std::mutex> lock(m_balanceMutex);
    m_cachedAccountBalance = sum;
    m_cachedInvalidatedAccountBalance = sum;
    return sum;
}

// Shifts the cached balance without looking at the transactions: 130 moved by 20 becomes 150 in
// both figures. With no cached balance it starts from the last known one, or from 0, so callers
// run ballance() before they change the set.
double TLAccount::moveBalance(double delta)
{
    std::lock_guard<std::mutex> lock(m_balanceMutex);
    const double moved = m_cachedAccountBalance.value_or(m_cachedInvalidatedAccountBalance.value_or(0.0)) + delta;
    m_cachedAccountBalance = moved;
    m_cachedInvalidatedAccountBalance = moved;
    return moved;
}

// The balance is derived, so the value passed is ignored. The call only drops the cache, and the
// next read computes the balance anew.
void TLAccount::setBallance(std::optional<double>)
{
    invalidateBalanceCache();
}

void TLAccount::invalidateBalanceCache()
{
    std::lock_guard<std::mutex> lock(m_balanceMutex);
    // The last known figure is replaced only by a valid one. After 130 is invalidated twice it is
    // still 130, whereas copying the empty cache the second time would lose it.
    if (m_cachedAccountBalance)
        m_cachedInvalidatedAccountBalance = m_cachedAccountBalance;
    m_cachedAccountBalance.reset();
}

// A plain flag, not a counter: one enableBalanceRecalculate() ends any number of disables.
// Meanwhile the cache can still be invalidated, and ballance() then returns the last known figure.
void TLAccount::disableBalanceRecalculate()
{
    std::lock_guard<std::mutex> lock(m_balanceMutex);
    m_balanceRecalculationDisabled = true;
}

// Computes nothing itself. If the cache was dropped meanwhile, the next ballance() does the work.
void TLAccount::enableBalanceRecalculate()
{
    std::lock_guard<std::mutex> lock(m_balanceMutex);
    m_balanceRecalculationDisabled = false;
}

bool TLAccount::isBalanceRecalculationDisabled() const
{
    std::lock_guard<std::mutex> lock(m_balanceMutex);
    return m_balanceRecalculationDisabled;
}

// Only looks, never computes. No value means that the balance was not computed yet or was
// invalidated since.
std::optional<double> TLAccount::cachedAccountBalance() const
{
    std::lock_guard<std::mutex> lock(m_balanceMutex);
    return m_cachedAccountBalance;
}

// The last known balance, which outlives an invalidation and may therefore be out of date.
// ballance() falls back on it while recalculation is disabled.
std::optional<double> TLAccount::cachedInvalidatedAccountBalance() const
{
    std::lock_guard<std::mutex> lock(m_balanceMutex);
    return m_cachedInvalidatedAccountBalance;
}

// The balance is read before the change (so that a missing cache is filled
// from the set as it was) and the amount after joining / before leaving, so
// that an amount that depends on the account (a transfer into a loan counts
// its principal only) is the one the account will count.
void TLAccount::addTransactionsHistoryObject(const std::shared_ptr<Transaction>& t)
{
    static std::atomic<uint64_t> cache{0};
    // A transaction that is already in this account is left alone, or its amount would be counted
    // twice.
    if (!t || t->accountObject().get() == this)
        return;
    const int slot = toManySlot(cache, "transactionsHistory");
    if (t->status() == TransactionStatus::Cleared) {
        // Called for its effect on the cache. With a balance of 100 and a new amount of 30, the
        // cache holds 100 and is then moved to 130. Filled after the set had changed, it could
        // already hold 130 and be moved to 160.
        ballance();
        addToManyObject(slot, t);
        moveBalance(t->realAmount());
    } else {
        // Only cleared transactions are part of the cached balance, so this one joins without
        // touching it.
        addToManyObject(slot, t);
    }
}

void TLAccount::removeTransactionsHistoryObject(const std::shared_ptr<Transaction>& t)
{
    static std::atomic<uint64_t> cache{0};
    // A transaction of another account is ignored; subtracting its amount would spoil this
    // balance.
    if (!t || t->accountObject().get() != this)
        return;
    const int slot = toManySlot(cache, "transactionsHistory");
    if (t->status() == TransactionStatus::Cleared) {
        ballance();
        // Read while the transaction still belongs to the account; after removal the amount could
        // differ from the one that was counted.
        const double amount = t->realAmount();
        removeToManyObject(slot, t);
        moveBalance(-amount);
    } else {
        removeToManyObject(slot, t);
    }
}

void TLAccount::addTransactionsHistory(const std::vector<std::shared_ptr<Transaction>>& set)
{
    static std::atomic<uint64_t> cache{0};
    const int slot = toManySlot(cache, "transactionsHistory");
    // Filled once before the first change, so that the moves can be gathered into one delta.
    // Adding cleared amounts of 30 and -10 and an uncleared 5 to a balance of 100 gives a delta of
    // 20 and a balance of 120.
    ballance();
    double delta = 0;
    for (const auto& t : set) {
        // Null entries and transactions already here are skipped, so a list that overlaps the
        // present set counts only the newcomers.
        if (!t || t->accountObject().get() == this)
            continue;
        addToManyObject(slot, t);
        if (t->status() == TransactionStatus::Cleared)
            delta += t->realAmount();
    }
    moveBalance(delta);
}

// The mirror of addTransactionsHistory: each cleared amount is read before its transaction leaves,
// and the total is subtracted in one move. Removing cleared amounts of 30 and -10 from 120 gives
// back 100.
void TLAccount::removeTransactionsHistory(const std::vector<std::shared_ptr<Transaction>>& set)
{
    static std::atomic<uint64_t> cache{0};
    const int slot = toManySlot(cache, "transactionsHistory");
    ballance();
    double delta = 0;
    for (const auto& t : set) {
        if (!t || t->accountObject().get() != this)
            continue;
        if (t->status() == TransactionStatus::Cleared)
            delta += t->realAmount();
        removeToManyObject(slot, t);
    }
    moveBalance(-delta);
}

// The balance in the account's display mode: cleared only, or with the uncleared transactions
// added. From a balance of 130 with uncleared amounts of 5 and -15, the second mode gives 120. An
// unset mode is taken as 0. The uncleared part is not cached but summed on each call.
double TLAccount::netWorthAmount()
{
    double n = ballance();
    if (balanceDisplayMode().value_or(0) == BalanceDisplayMode::WithUncleared) {
        // The test is whether the store answered, not whether the sum differs from 0. The else
        // belongs to this inner condition and walks the objects when it did not.
        if (const auto uncleared = storedRealAmountSum(*this, TransactionStatus::Uncleared))
            n += *uncleared;
        else
            for (const auto& t : transactionsHistory())
                if (t->status() == TransactionStatus::Uncleared)
                    n += t->realAmount();
    }
    return n;
}

double TLAccount::balanceNumberWithoutInvestmentValue()
{
    // The qualified name keeps the call from reaching InvestmentAccount::netWorthAmount, so the
    // value of holdings stays out of this figure.
    double n = TLAccount::netWorthAmount();
    // A card set to show available credit adds its limit: a balance of -300 with a limit of 1000
    // is shown as 700. Other accounts, and cards in other modes, keep the figure as it is.
    if (auto* card = dynamic_cast<CreditCardAccount*>(this); card && card->infoDisplayMode().value_or(0) == CreditInfoDisplayMode::AvailableCredit)
        n += card->creditLimit().value_or(0.0);
    return n;
}

double TLAccount::balanceDisplayNumber()
{
    return balanceNumberWithoutInvestmentValue();
}

QString TLAccount::balanceString()
{
    return NumberFormatHelper::formatBottomPanelBalance(balanceDisplayNumber(), currencyName());
}

// Prepares the balance for display. A null account gives an empty map, so readers must allow for
// missing keys.
QVariantMap TLAccount::balanceDictionaryForAccount(const std::shared_ptr<TLAccount>& account)
{
    QVariantMap dict;
    if (!account)
        return dict;
    auto link = account->onlineBankAccount();
    // While the linked bank account has no valid opening balance a real figure would mislead, so a
    // progress text stands in for both texts and the number is 0.0. "BalanceColor" is set only in
    // this branch.
    if (link && !link->openingBalanceValid()) {
        const QString text = fillPlaceholders(LSTR(QStringLiteral("LBL_UPDATING_PROGRESS")), {QStringLiteral("...")});
        dict.insert(QStringLiteral("Balance"), text);
        dict.insert(QStringLiteral("AvailableBalance"), text);
        dict.insert(QStringLiteral("BalanceNumber"), 0.0);
        dict.insert(QStringLiteral("BalanceColor"), QStringLiteral("GoodBalanceColor"));
        return dict;
    }
    // Number and text come from the same figure, without holdings, and "AvailableBalance" repeats
    // the text of "Balance".
    const double n = account->balanceNumberWithoutInvestmentValue();
    const QString text = NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatBottomPanelBalance(n, account->currencyName()),
                                                                      account->currencyName());
    dict.insert(QStringLiteral("Balance"), text);
    dict.insert(QStringLiteral("BalanceNumber"), n);
    dict.insert(QStringLiteral("AvailableBalance"), text);
    return dict;
}

QVariantMap TLAccount::balanceDictionary()
{
    return balanceDictionaryForAccount(sharedAs<TLAccount>());
}

// Installs a process-wide calculation for runningBalanceForDate. Passing an empty function brings
// back the plain sum made there.
void TLAccount::setRunningBalanceProvider(RunningBalanceProvider provider)
{
    std::lock_guard<std::mutex> lock(gAccountStaticsMutex);
    gRunningBalanceProvider = std::move(provider);
}

// Finds the transaction that closes the period up to the date, then returns the balance after it.
// With transactions on days 1, 3 and 5, asking for day 4 picks the one on day 3; asking for a day
// before the first returns the opening balance.
double TLAccount::runningBalanceForDate(const Date& date)
{
    auto list = transactionsHistory();
    // Sorts a local copy, so the account's own set keeps its order. Transactions without a date
    // sort as the oldest, and equal dates keep their relative order.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->date().value_or(Date::distantPast()) < b->date().value_or(Date::distantPast());
    });
    std::shared_ptr<Transaction> taken;
    size_t takenIndex = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const Date d = list[i]->date().value_or(Date::distantPast());
        // An exact match ends the search at the first transaction with that date; later ones with
        // an equal date are not included.
        if (d == date) {
            taken = list[i];
            takenIndex = i;
            break;
        }
        // The list ascends, so nothing beyond this point can be on or before the date.
        if (d > date)
            break;
        taken = list[i];
        takenIndex = i;
    }
    if (!taken)
        return openingBalance().value_or(0.0);
    // The provider is copied under the lock and called outside it, because it may itself use
    // account functions that take the same mutex.
    RunningBalanceProvider provider;
    {
        std::lock_guard<std::mutex> lock(gAccountStaticsMutex);
        provider = gRunningBalanceProvider;
    }
    if (provider)
        return provider(*this, taken);
    // Status 2 counts in every mode, status 1 only in the mode with uncleared transactions. With
    // an opening balance of 100, a status 2 amount of 50 and a status 1 amount of 10, the result
    // is 150 or 160.
    const bool withUncleared = balanceDisplayMode().value_or(0) == BalanceDisplayMode::WithUncleared;
    double sum = openingBalance().value_or(0.0);
    for (size_t i = 0; i <= takenIndex; ++i) {
        const qint64 s = list[i]->status();
        if (s == 2 || (withUncleared && s == 1))
            sum += list[i]->realAmount();
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Display and state

qint64 TLAccount::displayOrderConsideringGroup() const
{
    // An account without a group keeps its plain order; the group formula below applies only to
    // grouped accounts.
    if (!hasGroupID())
        return displayOrder();
    // Stays 0 when there is no context or no group with that id, so the account sorts as if its
    // group had order 0.
    qint32 groupOrder = 0;
    if (ManagedObjectContext* ctx = managedObjectContext()) {
        FetchRequest r(TLAccountGroup::entityName(), Predicate::compare(QStringLiteral("groupId"), Predicate::Eq, QVariant(qlonglong(groupID()))));
        r.fetchLimit = 1;
        auto groups = ctx->fetch<TLAccountGroup>(r);
        if (!groups.empty())
            groupOrder = qint32(groups.front()->displayOrder());
    }
    // 32-bit arithmetic, as the order key has always been computed.
    const quint32 v = quint32(groupOrder) * 1000u + quint32(qint32(displayOrder())) + 1000u;
    // Group order 2 and own order 5 give 2 * 1000 + 5 + 1000 = 3005. Groups keep to separate
    // ranges as long as own orders stay within 0 to 999. The sum is made in unsigned numbers,
    // where overflow wraps instead of being undefined.
    return qint32(v);
}

bool TLAccount::isOnlineAccount() const
{
    return onlineBankAccount() != nullptr;
}

// True for any of three reasons: the link itself is syncing, its opening balance is not valid yet,
// or its online user is refreshing. The last one marks all accounts of that user at once. An
// account without a link is never syncing.
bool TLAccount::isSyncing() const
{
    auto link = onlineBankAccount();
    if (!link)
        return false;
    if (link->isSyncing())
        return true;
    if (!link->openingBalanceValid())
        return true;
    auto user = link->onlineUser();
    return user && user->isRefreshing();
}

std::vector<std::shared_ptr<CreditCard>> TLAccount::creditCardsArray() const
{
    auto cards = creditCards();
    // Sorted on a copy; the stable sort leaves cards with equal order as the relation returned
    // them. The XML record lists the cards in this order too.
    std::stable_sort(cards.begin(), cards.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    return cards;
}

std::vector<std::shared_ptr<Budget>> TLAccount::budgetsArray() const
{
    std::vector<std::shared_ptr<Budget>> out;
    // Goes through the link objects, because accounts and budgets are not related directly. A link
    // without a budget is skipped.
    for (const auto& link : budgetsLinksMonitorydBy())
        if (auto b = link->budget())
            out.push_back(b);
    return out;
}

// Returns its own reference, so the account stays valid for the caller even if another one is set
// meanwhile.
std::shared_ptr<TLAccount> TLAccount::contentViewVisibleAccount()
{
    std::lock_guard<std::mutex> lock(gAccountStaticsMutex);
    return gContentViewVisibleAccount;
}

// The static holds a strong reference: the account stays alive until another one, or null, is set
// here.
void TLAccount::setContentViewVisibleAccount(const std::shared_ptr<TLAccount>& account)
{
    std::lock_guard<std::mutex> lock(gAccountStaticsMutex);
    gContentViewVisibleAccount = account;
}

void TLAccount::log() const
{
    logMessage("General", LogLevel::Info, "Account: name=%@", name());
    logMessage("General", LogLevel::Info, "%@", QStringLiteral("Transactions..."));
    for (const auto& t : transactionsHistory())
        t->log();
    logMessage("General", LogLevel::Info, "%@", QStringLiteral("Scheduled Transactions..."));
    for (const auto& s : scheduledTransactions())
        logMessage("General", LogLevel::Info, "%@", s->description());
}

// Accounts with a display order come before those without one. Two that have one are compared by
// number, and everything left by name without regard to case. Equal accounts give false both ways,
// as std::sort requires. Neither pointer may be null.
std::function<bool(const std::shared_ptr<TLAccount>&, const std::shared_ptr<TLAccount>&)> TLAccount::accountsComparator()
{
    return [](const std::shared_ptr<TLAccount>& a, const std::shared_ptr<TLAccount>& b) {
        const bool ha = a->hasDisplayOrder(), hb = b->hasDisplayOrder();
        // Exactly one of them has an order here, so ha alone says whether the first account goes
        // ahead.
        if (ha != hb)
            return ha;
        if (ha && a->displayOrder() != b->displayOrder())
            return a->displayOrder() < b->displayOrder();
        return a->name().compare(b->name(), Qt::CaseInsensitive) < 0;
    };
}

// ---------------------------------------------------------------------------
// Import links

bool TLAccount::isLinkedWithImportAccount(const QString& importLinkID) const
{
    return importLinkIDArray().contains(importLinkID);
}

void TLAccount::addImportLinkID(const QString& linkID)
{
    // The list is changed as a copy and takes effect only through the setter below. An id already
    // present ends the call first, so nothing is written and no duplicate arises.
    QStringList ids = importLinkIDArray();
    if (ids.contains(linkID))
        return;
    ids.append(linkID);
    setImportLinkIDArray(ids);
}

// ---------------------------------------------------------------------------
// Remembered descriptions

std::vector<std::shared_ptr<StringHistoryItem>> TLAccount::sortedHistoryTransactionDescArrayFromSet(const HistorySetPicker& picker,
                                                                                                     bool skipDuplicateDescs) const
{
    // Gathers one kind of remembered description, chosen by picker, from all accounts of the same
    // user, newest first. An account without a user contributes only its own items.
    std::vector<std::shared_ptr<StringHistoryItem>> all;
    auto owner = user();
    std::vector<std::shared_ptr<TLAccount>> accounts;
    if (owner)
        accounts = owner->accounts();
    else if (auto self = sharedAs<TLAccount>())
        accounts.push_back(self);
    for (const auto& a : accounts)
        for (auto& item : picker(*a))
            all.push_back(item);
    // Items without a date count as the oldest and end up last.
    std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) {
        return x->date().value_or(Date::distantPast()) > y->date().value_or(Date::distantPast());
    });
    if (!skipDuplicateDescs)
        return all;
    // Compares each item only with the one kept just before it: "Rent", "Rent", "Food", "Rent"
    // becomes "Rent", "Food", "Rent". Of a run of equal texts the newest survives.
    std::vector<std::shared_ptr<StringHistoryItem>> out;
    for (auto& item : all)
        if (out.empty() || out.back()->string() != item->string())
            out.push_back(item);
    return out;
}

std::vector<std::shared_ptr<StringHistoryItem>> TLAccount::removeEmptyStringItems(const std::vector<std::shared_ptr<StringHistoryItem>>& items)
{
    std::vector<std::shared_ptr<StringHistoryItem>> out;
    for (const auto& i : items)
        if (!i->string().isEmpty())
            out.push_back(i);
    return out;
}

std::vector<std::shared_ptr<StringHistoryItem>> TLAccount::lastUsedWithdrawDescsArrayFromAllAccounts() const
{
    // Empty texts are removed after the duplicates are merged, so an empty item between two equal
    // texts keeps both of them in the result.
    return removeEmptyStringItems(sortedHistoryTransactionDescArrayFromSet([](const TLAccount& a) { return a.lastUsedWithdrawDescsHistory(); }, true));
}

std::vector<std::shared_ptr<StringHistoryItem>> TLAccount::lastUsedDepositDescsArrayFromAllAccounts() const
{
    return removeEmptyStringItems(sortedHistoryTransactionDescArrayFromSet([](const TLAccount& a) { return a.lastUsedDepositDescsHistory(); }, true));
}

std::vector<std::shared_ptr<StringHistoryItem>> TLAccount::lastUsedTransferDescsArrayFromAllAccounts() const
{
    return removeEmptyStringItems(sortedHistoryTransactionDescArrayFromSet([](const TLAccount& a) { return a.lastUsedTransferDescsHistory(); }, true));
}

std::vector<std::shared_ptr<StringHistoryItem>> TLAccount::lastUsedReconcileDescsArrayFromAllAccounts() const
{
    return removeEmptyStringItems(sortedHistoryTransactionDescArrayFromSet([](const TLAccount& a) { return a.lastUsedReconcileDescsHistory(); }, true));
}

std::vector<std::shared_ptr<StringHistoryItem>> TLAccount::filteredHistoryStringsArray(const QString& typed,
                                                                                       std::vector<std::shared_ptr<StringHistoryItem>> items)
{
    // Newest first, so that the duplicate check below keeps the most recent item of each text. The
    // list was passed by value and the caller's order is untouched.
    std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) {
        return x->date().value_or(Date::distantPast()) > y->date().value_or(Date::distantPast());
    });
    std::vector<std::shared_ptr<StringHistoryItem>> out;
    QSet<QString> seen;
    const QString needle = typed.toUpper();
    for (auto& i : items) {
        // Both sides are upper-cased, so typing "re" finds "Rent". With nothing typed every item
        // passes.
        if (!typed.isEmpty() && !containSubStringDecomposed(i->string().toUpper(), needle))
            continue;
        // Unlike the neighbour check in sortedHistoryTransactionDescArrayFromSet, this drops
        // repeats anywhere in the list. The comparison is exact, so "Rent" and "rent" both stay.
        if (seen.contains(i->string()))
            continue;
        seen.insert(i->string());
        out.push_back(i);
    }
    return out;
}

// Returns the first match in the order given, so it is the last used one only if the caller passes
// the items newest first. A null payee matches items that have no payee.
std::shared_ptr<StringHistoryItem> TLAccount::lastUsedHistoryStringForPayee(const std::shared_ptr<Payee>& payee,
                                                                            const std::vector<std::shared_ptr<StringHistoryItem>>& items)
{
    for (const auto& i : items)
        if (i->payee() == payee)
            return i;
    return nullptr;
}

namespace {
// Takes the list by value and sorts that copy, which gives lastUsedHistoryStringForPayee the order
// it relies on.
std::vector<std::shared_ptr<StringHistoryItem>> newestFirst(std::vector<std::shared_ptr<StringHistoryItem>> items)
{
    std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) {
        return x->date().value_or(Date::distantPast()) > y->date().value_or(Date::distantPast());
    });
    return items;
}
} // namespace

std::shared_ptr<StringHistoryItem> TLAccount::lastUsedWithdrawHistoryStringForPayee(const std::shared_ptr<Payee>& payee) const
{
    return lastUsedHistoryStringForPayee(payee, newestFirst(lastUsedWithdrawDescsHistory()));
}

std::shared_ptr<StringHistoryItem> TLAccount::lastUsedDepositHistoryStringForPayee(const std::shared_ptr<Payee>& payee) const
{
    return lastUsedHistoryStringForPayee(payee, newestFirst(lastUsedDepositDescsHistory()));
}

std::shared_ptr<StringHistoryItem> TLAccount::lastUsedWithdrawHistoryStringForPayeeFromAllAccounts(const std::shared_ptr<Payee>& payee) const
{
    // A match in this account wins even when another account has a newer one; the others are asked
    // only when there is none here.
    if (auto own = lastUsedWithdrawHistoryStringForPayee(payee))
        return own;
    return lastUsedHistoryStringForPayee(payee, lastUsedWithdrawDescsArrayFromAllAccounts());
}

std::shared_ptr<StringHistoryItem> TLAccount::lastUsedDepositHistoryStringForPayeeFromAllAccounts(const std::shared_ptr<Payee>& payee) const
{
    // The same preference as for withdrawals: this account first, then all accounts of the user.
    if (auto own = lastUsedDepositHistoryStringForPayee(payee))
        return own;
    return lastUsedHistoryStringForPayee(payee, lastUsedDepositDescsArrayFromAllAccounts());
}

// The kinds are tried in a fixed order: deposits, withdrawals, transfers, reconciliations. The
// first kind with a match decides, whatever the dates, so an old deposit text goes before a newer
// withdrawal text.
std::shared_ptr<StringHistoryItem> TLAccount::historyStringForPayeeFromAllAccounts(const std::shared_ptr<Payee>& payee) const
{
    if (auto i = lastUsedHistoryStringForPayee(payee, lastUsedDepositDescsArrayFromAllAccounts()))
        return i;
    if (auto i = lastUsedHistoryStringForPayee(payee, lastUsedWithdrawDescsArrayFromAllAccounts()))
        return i;
    if (auto i = lastUsedHistoryStringForPayee(payee, lastUsedTransferDescsArrayFromAllAccounts()))
        return i;
    return lastUsedHistoryStringForPayee(payee, lastUsedReconcileDescsArrayFromAllAccounts());
}

std::shared_ptr<StringHistoryItem> TLAccount::findDuplicateHistoryString(const QString& text, const std::shared_ptr<Payee>& payee,
                                                                         const std::vector<std::shared_ptr<StringHistoryItem>>& set)
{
    // Whole texts are compared without regard to case, so "RENT" is a duplicate of "Rent", but
    // only for the same payee. The set needs no particular order.
    const QString lower = text.toLower();
    for (const auto& i : set)
        if (i->payee() == payee && i->string().toLower() == lower)
            return i;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Record parts

namespace {

// Builds the attributes common to all kinds of account. Kind-specific ones come from
// subclassSpecificAccountAttributesXML and are joined in the record writer.
QString generalAccountAttributesXML(const TLAccount& account)
{
    XMLAttributes a;
    a.push_back({QStringLiteral("objectGID"), SyncObject::xmlValue(account.GID())});
    a.push_back({QStringLiteral("name"), SyncObject::xmlValue(account.name())});
    a.push_back({QStringLiteral("info"), SyncObject::xmlValue(account.info())});
    // An unset opening balance is written as an empty value, not as 0, so the two stay distinct in
    // the record.
    a.push_back({QStringLiteral("opening_balance"), account.openingBalance() ? SyncObject::xmlValue(*account.openingBalance()) : QString()});
    // ballance() is not const because it may fill the cache. Writing a record can therefore
    // trigger a balance computation.
    a.push_back({QStringLiteral("balance"), SyncObject::xmlValue(const_cast<TLAccount&>(account).ballance())});
    a.push_back({QStringLiteral("currency"), SyncObject::xmlValue(account.currencyName())});
    a.push_back({QStringLiteral("balanceDisplayMode"), SyncObject::xmlValue(account.balanceDisplayMode().value_or(0))});
    a.push_back({QStringLiteral("clearTransactionOnCreation"), SyncObject::xmlValue(account.clearTransactionOnCreation())});
    // Taken by key as a variant, since displayOrder() would turn an unset order into a number.
    a.push_back({QStringLiteral("display_order"), SyncObject::xmlValueOfVariant(account.valueForKey(QStringLiteral("displayOrder")))});
    a.push_back({QStringLiteral("enableCheckbookRegister"), SyncObject::xmlValue(account.enableCheckbookRegister())});
    a.push_back({QStringLiteral("includeInNetworth"), SyncObject::xmlValue(account.includeInNetworth())});
    a.push_back({QStringLiteral("groupID"), SyncObject::xmlValue(account.hasGroupID() ? account.groupID() : qint64(-1))});
    a.push_back({QStringLiteral("iconFileName"), SyncObject::xmlImageFileNameValue(account.iconFileName())});
    a.push_back({QStringLiteral("alertBalanceFallUnderAmount"), SyncObject::xmlValueOfVariant(account.valueForKey(QStringLiteral("alertBalanceFallUnderAmount")))});
    a.push_back({QStringLiteral("alertCreditCardsExpire"), SyncObject::xmlValue(account.alertCreditCardsExpire())});
    a.push_back({QStringLiteral("autoCategorizeOBTransactions"), SyncObject::xmlValue(account.autoCategorizeOBTransactions())});
    a.push_back({QStringLiteral("autoCreateNewOBCategories"), SyncObject::xmlValue(account.autoCreateNewOBCategories())});
    a.push_back({QStringLiteral("lastViewedByUserDate"), SyncObject::xmlValue(account.lastViewedByUserDate())});
    // Trimmed because the record writer puts its own spaces between the groups of attributes.
    return SyncObject::xmlStringWithAttributesDict(a).trimmed();
}

QString onlineAccountAttributesXML(const TLAccount& account)
{
    auto online = account.onlineBankAccount();
    // The attribute is present even without a linked bank account, with an empty value.
    return QStringLiteral("onlineBankAccountGID='%1'").arg(online ? SyncObject::xmlValue(online->GID()) : QString());
}

QString budgetsElementXML(const TLAccount& account)
{
    // The outer element is written even when no budget watches the account.
    QString out = QStringLiteral("<budgets>");
    for (const auto& b : account.budgetsArray())
        out += QStringLiteral("<budget GID='%1'></budget>").arg(SyncObject::xmlValue(b->GID()));
    out += QStringLiteral("</budgets>");
    return out;
}

// The account record: the general, kind and online attributes in the root's
// start tag, then the watching budgets and the payment cards.
const bool gAccountRecordWriter = record_writers::registerWriter([](const SyncObject& object) -> std::optional<QString> {
    // Anything that is not an account gives no record from this writer. It is registered as a side
    // effect of initialising the constant, before any function of this file is needed.
    const auto* account = dynamic_cast<const TLAccount*>(&object);
    if (!account)
        return std::nullopt;
    // One arg() call with three strings replaces all the markers in a single pass. Chained calls
    // would also replace a "%2" that happens to stand in an account's name.
    return QStringLiteral("<objectData %1 %2 %3>")
               .arg(generalAccountAttributesXML(*account), account->subclassSpecificAccountAttributesXML(), onlineAccountAttributesXML(*account)) +
           budgetsElementXML(*account) + account->creditCardsElementXML() + QStringLiteral("</objectData>");
});

} // namespace

QString TLAccount::creditCardsElementXML() const
{
    // Cards appear only by GID and in display order; without cards the outer element stays, empty.
    QString out = QStringLiteral("<creditCards>");
    for (const auto& c : creditCardsArray())
        out += QStringLiteral("<creditCard GID='%1'></creditCard>").arg(xmlValue(c->GID()));
    out += QStringLiteral("</creditCards>");
    return out;
}

QString CashAccount::subclassSpecificAccountAttributesXML() const
{
    // Must be a complete attribute with its quotes, because the record writer places it unchanged
    // in the start tag. The same holds for the other kinds.
    return QStringLiteral("type='Cash'");
}

QString BankSavingAccount::subclassSpecificAccountAttributesXML() const
{
    return QStringLiteral("type='Bank saving'");
}

QString BankChequeAccount::subclassSpecificAccountAttributesXML() const
{
    return QStringLiteral("type='Bank cheque'");
}

// ---------------------------------------------------------------------------
// Credit cards

std::optional<double> CreditCardAccount::creditLimit() const
{
    static std::atomic<uint64_t> cache{0};
    // An unset limit stays apart from a limit of 0. The sums below treat both as 0, but the XML
    // record shows the difference.
    return optionalDouble(primitiveValue(attributeSlot(cache, "creditLimit")));
}

void CreditCardAccount::setCreditLimit(std::optional<double> limit)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "creditLimit"), variantOf(limit));
}

std::optional<qint64> CreditCardAccount::infoDisplayMode() const
{
    static std::atomic<uint64_t> cache{0};
    return optionalInteger(primitiveValue(attributeSlot(cache, "infoDisplayMode")));
}

void CreditCardAccount::setInfoDisplayMode(std::optional<qint64> mode)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "infoDisplayMode"), mode ? QVariant(qlonglong(*mode)) : QVariant());
}

// What can still be spent: a balance of -300 with a limit of 1000 leaves 700. This does not depend
// on infoDisplayMode, unlike the figure from balanceNumberWithoutInvestmentValue.
double CreditCardAccount::availableBalance()
{
    return ballance() + creditLimit().value_or(0.0);
}

double CreditCardAccount::availableOpeningBalance() const
{
    // Uses stored values only, without transactions or the balance cache, which is why it can be
    // const.
    return openingBalance().value_or(0.0) + creditLimit().value_or(0.0);
}

QString CreditCardAccount::subclassSpecificAccountAttributesXML() const
{
    // An unset limit or mode appears as the text "(null)", which comes from plainNumberText.
    return QStringLiteral("type='%1' credit_limit='%2' info_panel_mode='%3'")
        .arg(QStringLiteral("Credit"), plainNumberText(creditLimit()), plainNumberText(infoDisplayMode()));
}

// ---------------------------------------------------------------------------
// Investment accounts

void InvestmentAccount::setHoldingsValuation(HoldingsValuation valuation)
{
    // Replaces the valuation for all investment accounts. An empty function makes holdings count
    // as 0.
    std::lock_guard<std::mutex> lock(gAccountStaticsMutex);
    gHoldingsValuation = std::move(valuation);
}

namespace {

double valuedHoldings(const InvestmentAccount& account)
{
    // Copied under the lock and called outside it, as in runningBalanceForDate, so a valuation may
    // use functions that take the same mutex.
    InvestmentAccount::HoldingsValuation valuation;
    {
        std::lock_guard<std::mutex> lock(gAccountStaticsMutex);
        valuation = gHoldingsValuation;
    }
    return valuation ? valuation(account) : 0.0;
}

} // namespace

// Cleared cash plus holdings: 200 in cash and holdings worth 1500 give 1700. Uncleared
// transactions stay out whatever the display mode; netWorthAmount is the figure that follows the
// mode.
double InvestmentAccount::totalAmount()
{
    return ballance() + valuedHoldings(*this);
}

double InvestmentAccount::netWorthAmount()
{
    // Starts from the base amount, so with 200 cleared, 50 uncleared and holdings of 1500 the
    // result is 1750 in the mode with uncleared transactions and 1700 otherwise.
    return TLAccount::netWorthAmount() + valuedHoldings(*this);
}
