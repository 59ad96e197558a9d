// Read-mostly services of the facade: paying accounts, payment days, net
// worth, quick-expense accounts, cheque numbers and the fading "new" marks.
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/DateExtensions.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDate>
#include <algorithm>

namespace {

// The getter and the setter below share this key; changing it would cut users off from the list
// they have stored.
const QString kQuickExpenseAccountsKey = QStringLiteral("QUICK_EXPENSE_TRANSACTION_ACCOUNTS_ARRAY");

} // namespace

// For the receiving leg of a transfer the money leaves the sender's account, not the account the
// leg is booked in. The C++ type and the entity name must both say so; otherwise the transaction's
// own account is returned.
std::shared_ptr<TLAccount> TalloraManager::accountFromWhichTransactionTakesOffTheMoney(
    const std::shared_ptr<Transaction>& transaction)
{
    if (!transaction)
        return nullptr;
    if (auto incoming = std::dynamic_pointer_cast<TransferDepositTransaction>(transaction);
        incoming && transaction->entity() && transaction->entity()->name() == TransferDepositTransaction::entityName())
        return incoming->senderAccount();
    return transaction->account();
}

Date TalloraManager::dateForPaymentDayNum(int day)
{
    return dateForPaymentDayNum(day, Date::now());
}

// Gives noon on the payment day within the month of the given date, even when that day has already
// passed.
Date TalloraManager::dateForPaymentDayNum(int day, const Date& today)
{
    const Date timeless = DateHelper::timelessDateFromDate(today);
    const int y = year(timeless);
    const int m = month(timeless);
    const int last = QDate(y, m, 1).daysInMonth();
    // Clamping keeps the day inside the month: day 31 in February 2024 becomes 29, and day 0
    // becomes 1.
    return DateHelper::dateWithYear(y, m, std::clamp(day, 1, last), 12, 0, 0);
}

// No list and an empty list differ: without a list the current user's accounts are summed, while
// an empty list gives 0. An empty currency means the default one.
double TalloraManager::calculateNetWorthWithAccounts(const std::optional<std::vector<std::shared_ptr<TLAccount>>>& accounts,
                                                     const QString& currency)
{
    const QString target = currency.isEmpty() ? defaultCurrency() : currency;
    const auto list = accounts ? *accounts : (getUser() ? getUser()->accounts() : std::vector<std::shared_ptr<TLAccount>>{});
    double total = 0;
    // Accounts kept out of net worth are skipped. An amount that cannot be converted adds 0, so a
    // missing rate lowers the total without any sign to the caller.
    for (const auto& account : list)
        if (account && account->includeInNetworth())
            total += CurrencyConverter::convertCurrency(target, account->currencyName(), account->netWorthAmount()).value_or(0);
    return total;
}

double TalloraManager::calculateTotalNetwoth()
{
    // The totals panel shows the figure the side bar and the reports show:
    // one net worth, whatever screen asks.
    return calculateNetWorthWithAccounts(std::nullopt, defaultCurrency());
}

// The result is all or nothing. A single stored identifier that no longer leads to an account of
// the current user gives nullopt, while a list that was never stored gives an empty vector.
// Callers have to tell the two apart.
std::optional<std::vector<std::shared_ptr<TLAccount>>> TalloraManager::quickExpenseTransactionAccounts()
{
    std::vector<std::shared_ptr<TLAccount>> accounts;
    const QStringList gids = UserDefaults::standardUserDefaults()->objectForKey(kQuickExpenseAccountsKey).toStringList();
    auto user = getUser();
    for (const QString& gid : gids) {
        auto account = std::dynamic_pointer_cast<TLAccount>(getObjectWithGID(gid));
        // The owner is compared by pointer, so the account's user must be the very object that
        // getUser returns. Without a user, the first stored identifier already ends in nullopt.
        if (!account || !user || account->user() != user)
            return std::nullopt;
        accounts.push_back(account);
    }
    return accounts;
}

// Replaces the stored list as a whole and keeps the given order. Null entries are dropped, and an
// empty vector stores an empty list.
void TalloraManager::setQuickExpenseTransactionAccounts(const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    QStringList gids;
    for (const auto& a : accounts)
        if (a)
            gids << a->GID();
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setObject(gids, kQuickExpenseAccountsKey);
    defaults->synchronize();
}

// Takes the highest number found for the two transaction types and adds one: "0041" and " 57 "
// lead to "58". The result is built from the number, so leading zeros are not kept, and "0041"
// alone gives "42".
QString TalloraManager::getNextCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, int)
{
    FetchHelper local(m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr);
    // The shared helper is used when there is one; the local one on the same accessor's context
    // steps in otherwise.
    FetchHelper* helper = fetchHelper() ? fetchHelper() : &local;
    std::optional<qint64> highest;
    for (int type : {2, 4}) {
        const std::optional<QString> number = helper->fetchNextCheckbookNumberFromAccount(account, type);
        if (!number)
            continue;
        bool ok = false;
        const qint64 value = number->trimmed().toLongLong(&ok);
        // Text that is not a whole number counts as 0, so a cheque number such as "A12" cannot
        // push the result up.
        const qint64 n = ok ? value : 0;
        if (!highest || n > *highest)
            highest = n;
    }
    // With no number found, or none above 0, counting starts at 1.
    if (!highest || *highest < 1)
        return QStringLiteral("1");
    return QString::number(*highest + 1);
}

// The number is taken if either type has it; the second query runs only when the first finds
// nothing.
bool TalloraManager::checkCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, const QString& number)
{
    return checkCheckbookNumberFromAccount(account, 2, number) || checkCheckbookNumberFromAccount(account, 4, number);
}

bool TalloraManager::checkCheckbookNumberFromAccount(const std::shared_ptr<TLAccount>& account, int transactionType,
                                                     const QString& number)
{
    // An empty number is reported as not in use, so transactions without a cheque number do not
    // clash with each other.
    if (!account || number.isEmpty())
        return false;
    // The store finds the account's rows of that number; only they become objects.
    FetchHelper local(m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr);
    FetchHelper* helper = fetchHelper() ? fetchHelper() : &local;
    return helper->fetchCheckbookNumberFromAccount(account, transactionType, number);
}

// Clears the marks set before the user last looked at the account. An account that was never
// viewed keeps all its marks.
void TalloraManager::unmarkAllNewOutdatedTransctionsInAccount(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return;
    const std::optional<Date> viewed = account->lastViewedByUserDate();
    if (!viewed)
        return;
    // The store finds the rows marked before the last view; only they become objects.
    ManagedObjectContext* context = account->managedObjectContext();
    if (!context)
        return;
    Error error;
    // The comparison is strict: a mark set at exactly the moment of the last view stays.
    const auto marked = context->fetch<Transaction>(
        FetchRequest(Transaction::entityName(), Predicate::compare(QStringLiteral("account"), Predicate::Eq, account) &&
                                                    Predicate::compare(QStringLiteral("markedAsNewSinceDate"), Predicate::Lt, *viewed)),
        &error);
    // A failed fetch is only logged; the loop then works on whatever rows came back.
    if (error.code != 0 || !error.domain.isEmpty())
        logMessage("General", LogLevel::Info, "Marks of new transactions: %@", error.message);
    for (const auto& t : marked) {
        // Must come before the mark is cleared, so that the call still sees the old value.
        t->saveObjectDataXML();
        t->setMarkedAsNewSinceDate(std::nullopt);
        postNotificationName(tallora_events::TransactionChanged, t);
    }
    // One save covers all the rows of the account.
    saveData();
}

void TalloraManager::unmarkAllNewOutdatedTransctions()
{
    if (auto user = getUser())
        for (const auto& account : user->accounts())
            unmarkAllNewOutdatedTransctionsInAccount(account);
}

// Sets the date that unmarkAllNewOutdatedTransctionsInAccount compares with, but clears no marks
// itself; that takes a separate call afterwards.
void TalloraManager::updateAccountLastViewedByUserDate(const std::shared_ptr<TLAccount>& account, const Date& lastViewedDate)
{
    if (!account || account->isDeleted())
        return;
    account->saveObjectDataXML();
    account->setLastViewedByUserDate(lastViewedDate);
    saveData();
}

// ---- Usage counts of a category tree ----------------------------------------

int TalloraManager::numberOfTransactionsUsedInCategoryTree(const std::shared_ptr<TLCategory>& category)
{
    if (!category)
        return 0;
    // One per category line: a transaction split twice into the tree counts twice.
    size_t count = category->transactionsArray().size();
    for (const auto& child : category->allChildCategories())
        count += child->transactionsArray().size();
    return int(count);
}

// Adds the interest and the principal connections of each category in the tree, so a plan tied to
// one category for both purposes counts twice.
qint64 TalloraManager::numberOfPlansUsedInCategoryTree(const std::shared_ptr<TLCategory>& category)
{
    if (!category)
        return 0;
    auto plansOf = [](const std::shared_ptr<TLCategory>& c) {
        return qint64(c->connectedPaymentPlansForInterestCategoryCount() + c->connectedPaymentPlansForPrincipalCategoryCount());
    };
    // The category itself is counted first, since the loop only adds its children.
    qint64 count = plansOf(category);
    for (const auto& child : category->allChildCategories())
        count += plansOf(child);
    return count;
}
