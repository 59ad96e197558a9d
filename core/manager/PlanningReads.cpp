#include "core/manager/PlanningReads.h"

#include "core/foundation/FacadeServices.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/AppSettings.h"
#include "core/model/LinkedEntities.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/User.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Notification.h"
#include "platform/store/ManagedObjectModel.h"

namespace planning_reads {

namespace {

QVariant stored(const ManagedObject& o, const char* key)
{
    const QVariant v = o.valueForKey(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? v : QVariant();
}

bool entityIsOrBelow(const ManagedObject& o, const QString& name)
{
    for (const EntityDescription* e = o.entity(); e; e = e->superentity())
        if (e->name() == name)
            return true;
    return false;
}

template <typename T>
std::shared_ptr<T> toOne(const ManagedObject& o, const char* key)
{
    return std::dynamic_pointer_cast<T>(stored(o, key).value<ObjectPtr>());
}

template <typename T>
std::vector<std::shared_ptr<T>> toMany(const ManagedObject& o, const char* key)
{
    std::vector<std::shared_ptr<T>> out;
    for (const QVariant& v : stored(o, key).toList())
        if (auto t = std::dynamic_pointer_cast<T>(v.value<ObjectPtr>()))
            out.push_back(std::move(t));
    return out;
}

OptionalDate dateValue(const QVariant& v)
{
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double seconds = v.toDouble(&ok);
    return ok ? OptionalDate(Date(seconds)) : std::nullopt;
}

} // namespace

int scheduledType(const ScheduledTransactionHandler& s)
{
    const QVariant type = stored(s, "type");
    if (type.isValid())
        return type.toInt();
    if (entityIsOrBelow(s, QStringLiteral("ScheduledTransferTransactionHandler")))
        return 4;
    if (entityIsOrBelow(s, QStringLiteral("ScheduledDepositTransactionHandler")))
        return 1;
    return 2;
}

bool isScheduledTransfer(const ScheduledTransactionHandler& s)
{
    return entityIsOrBelow(s, QStringLiteral("ScheduledTransferTransactionHandler"));
}

double scheduledAmount(const ScheduledTransactionHandler& s)
{
    return stored(s, "amount").toDouble();
}

QString scheduledNotes(const ScheduledTransactionHandler& s)
{
    return stored(s, "notes").toString();
}

QString scheduledOriginalCurrency(const ScheduledTransactionHandler& s)
{
    return stored(s, "originalCurrency").toString();
}

double scheduledOriginalAmount(const ScheduledTransactionHandler& s)
{
    return stored(s, "originalAmount").toDouble();
}

std::shared_ptr<TLAccount> scheduledRecipientAccount(const ScheduledTransactionHandler& s)
{
    return isScheduledTransfer(s) ? toOne<TLAccount>(s, "recipientAccount") : nullptr;
}

OptionalDate scheduledExecuteDate(const ScheduledTransactionHandler& s)
{
    return dateValue(stored(s, "executeDate"));
}

OptionalDate firstWaitingExecuteDate(const ScheduledTransactionHandler& s)
{
    if (auto d = dateValue(stored(s, "firstWaitingExecuteDate")))
        return d;
    return scheduledExecuteDate(s);
}

bool isScheduledOnDate(const ScheduledTransactionHandler& s, const Date& date)
{
    const OptionalDate next = scheduledExecuteDate(s);
    if (!next)
        return false;
    auto calendar = Calendar::currentCalendar();
    const auto units = CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay;
    const DateComponents a = calendar->components(units, *next);
    const DateComponents b = calendar->components(units, date);
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

QString budgetCurrency(const Budget& b)
{
    const QString own = b.currencyName();
    if (!own.isEmpty())
        return own;
    std::shared_ptr<User> user = b.user();
    if (!user)
        if (FacadeServices* facade = FacadeServices::shared())
            user = facade->getUser();
    if (user)
        if (auto settings = user->appSettings())
            if (!settings->defaultCurrency().isEmpty())
                return settings->defaultCurrency();
    return QStringLiteral("USD");
}

qint64 budgetBalanceDisplayMode(const Budget& b)
{
    return b.balanceDisplayMode();
}

std::vector<std::shared_ptr<TLAccount>> accountsToMonitor(const Budget& b)
{
    return b.accountsToMonitor();
}

std::vector<std::shared_ptr<Transaction>> transferBudgetTransactions(const Budget& b)
{
    std::vector<std::shared_ptr<Transaction>> out;
    for (auto& t : b.transferBudgetTransactionFrom())
        out.push_back(std::move(t));
    for (auto& t : b.transferBudgetTransactionTo())
        out.push_back(std::move(t));
    return out;
}

std::optional<double> expensesOnTransaction(const Budget& b, const TransactionBudgetLink& link)
{
    auto t = link.transaction();
    if (!t)
        return std::nullopt;
    // A link the budgets' upkeep made carries its rate: the budget's own rule.
    if (link.exchangeRate() != 0 && stored(link, "categoriesExpenses").isValid())
        return b.expensesOnTransaction(t);
    if (t->isVoidCheque() || (t->status() == TransactionStatus::Uncleared && b.balanceDisplayMode() == BalanceDisplayMode::WithUncleared))
        return std::nullopt;
    const int type = t->type();
    if (type != TransactionKind::Withdraw && type != TransactionKind::Refund && type != TransactionKind::Transfer
        && type != TransactionKind::BudgetTransfer)
        return std::nullopt;
    const QVariant expenses = stored(link, "categoriesExpenses");
    if (expenses.isValid())
        return expenses.toDouble();
    const double rate = link.exchangeRate() != 0 ? link.exchangeRate() : 1.0;
    return -t->realAmount() * rate;
}

} // namespace planning_reads

namespace planning_reads {

std::vector<std::shared_ptr<Transaction>> transactionsOfBudget(const Budget& b)
{
    std::vector<std::shared_ptr<Transaction>> out;
    for (const auto& link : b.transactionsLinks())
        if (auto t = link->transaction())
            out.push_back(std::move(t));
    return out;
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduledTransactionsOfUser(const std::shared_ptr<User>& user)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    if (!user)
        return out;
    for (const auto& account : user->accountsArray()) {
        if (account->isDeleted())
            continue;
        for (auto& s : account->scheduledTransactions())
            if (!s->isDeleted())
                out.push_back(std::move(s));
    }
    return out;
}

} // namespace planning_reads
