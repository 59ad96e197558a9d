// The factories of scheduled transactions with their split lines, of the
// stored report definition, of dashboard widgets and of the online-banking
// records. None saves or posts an event.
#include "core/model/DataAccessor.h"

#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/ScheduledTransactionHandler.h"

namespace {

// The fields every new scheduled kind gets.
void fillNewScheduled(ScheduledTransactionHandler& s, bool isRepeatable, const Date& executeDate, qint64 duration, unsigned durationUnits,
                      const QString& desc, const QString& notes, double amount, double fee, const QString& currencyName, bool autoPay)
{
    s.setIsRepeatable(isRepeatable);
    s.setCreationDate(Date::now());
    s.setExecuteDate(executeDate);
    // The first date and the next one are equal only at the start; an update passes them
    // separately to refill.
    s.setFirstExecuteDate(executeDate);
    // A new handler has no history, so its counters start at zero and its execution is enabled.
    s.setWaitingExecutesCount(0);
    s.setExecutesCount(0);
    s.setUpdatesCount(0);
    s.setDisableExecution(false);
    s.setDuration(duration);
    s.setDurationUnits(durationUnits);
    s.setDesc(desc);
    s.setNotes(notes);
    s.setAmount(amount);
    s.setFee(fee);
    s.setCurrencyName(currencyName);
    s.setAutoPay(autoPay);
}

// The handler's category lines become the given ones; the old lines go.
void replaceCategories(DataAccessor& accessor, const std::shared_ptr<ScheduledTransactionHandler>& handler,
                       const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney)
{
    // This is a copy, so the loop can take lines off the handler without changing the list it
    // walks. It also has to be taken before addCategories runs, or the new lines would be deleted
    // together with the old ones.
    const auto old = handler->categoriesAssigments();
    for (const auto& line : old)
        handler->removeCategoriesAssigmentsObject(line);
    accessor.deleteCategoriesAssigments(old);
    accessor.addCategories(categories, categoriesMoney, handler);
}

} // namespace

namespace {

// The shared body of the three creations. Kind must derive from ScheduledTransactionHandler, since
// the filling and addCategories take it as one. No account is set here, so attaching the handler
// to one is left to the caller.
template <typename Kind>
std::shared_ptr<Kind> createScheduledOfKind(DataAccessor& accessor, bool isRepeatable, const Date& executeDate, qint64 duration,
                                            unsigned durationUnits, const QString& desc, const QString& notes,
                                            const std::vector<std::shared_ptr<TLCategory>>& categories,
                                            const std::vector<double>& categoriesMoney, double amount, double fee,
                                            const QString& currencyName, bool autoPay)
{
    auto s = accessor.createManagedObject<Kind>();
    if (!s)
        return nullptr;
    fillNewScheduled(*s, isRepeatable, executeDate, duration, durationUnits, desc, notes, amount, fee, currencyName, autoPay);
    accessor.addCategories(categories, categoriesMoney, s);
    return s;
}

} // namespace

std::shared_ptr<ScheduledWithdrawTransactionHandler> DataAccessor::createScheduledWithdrawTransactionHandlerIsRepeatable(
    bool isRepeatable, const Date& executeDate, qint64 duration, unsigned durationUnits, const QString& desc, const QString& notes,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
    const QString& currencyName, bool autoPay)
{
    return createScheduledOfKind<ScheduledWithdrawTransactionHandler>(*this, isRepeatable, executeDate, duration, durationUnits, desc, notes,
                                                                      categories, categoriesMoney, amount, fee, currencyName, autoPay);
}

std::shared_ptr<ScheduledDepositTransactionHandler> DataAccessor::createScheduledDepositTransactionHandlerIsRepeatable(
    bool isRepeatable, const Date& executeDate, qint64 duration, unsigned durationUnits, const QString& desc, const QString& notes,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
    const QString& currencyName, bool autoPay)
{
    return createScheduledOfKind<ScheduledDepositTransactionHandler>(*this, isRepeatable, executeDate, duration, durationUnits, desc, notes,
                                                                     categories, categoriesMoney, amount, fee, currencyName, autoPay);
}

// Here currencyName stands before fee, the other way round from the withdrawal and deposit
// creations, so the call below puts them back in the shared order.
std::shared_ptr<ScheduledTransferTransactionHandler> DataAccessor::createScheduledTransferTransactionHandlerIsRepeatable(
    bool isRepeatable, const Date& executeDate, const std::shared_ptr<TLAccount>& recipientAccount, qint64 duration, unsigned durationUnits,
    const QString& desc, const QString& notes, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, double amount, const QString& currencyName, double fee, bool autoPay)
{
    // The shared creation gets two empty lists and so makes no lines. The real ones are added once
    // the recipient is set, so each line joins a handler that already has its recipient account.
    auto s = createScheduledOfKind<ScheduledTransferTransactionHandler>(*this, isRepeatable, executeDate, duration, durationUnits, desc, notes,
                                                                        {}, {}, amount, fee, currencyName, autoPay);
    if (!s)
        return nullptr;
    s->setRecipientAccount(recipientAccount);
    addCategories(categories, categoriesMoney, s);
    return s;
}

namespace {

// Both handler arguments must be the same object: s to read and change it, self as the shared
// pointer that the accounts' lists take. A move from one account to another goes through those two
// lists; setAccount is called directly only when there is no new account.
void moveToAccount(ScheduledTransactionHandler& s, const std::shared_ptr<ScheduledTransactionHandler>& self,
                   const std::shared_ptr<TLAccount>& account)
{
    auto current = s.account();
    // With the same account, or none before and none after, nothing is touched, so the handler is
    // not taken off a list just to be put back.
    if (current == account)
        return;
    if (current)
        current->removeScheduledTransactionsObject(self);
    if (account)
        account->addScheduledTransactionsObject(self);
    else
        s.setAccount(nullptr);
}

// Rewrites the fields that the updates have in common. The creation date, the counters and the
// disabled flag are left out on purpose of keeping the handler's history, and the currency is left
// to the caller.
void refill(ScheduledTransactionHandler& s, bool isRepeatable, const Date& executeDate, const Date& firstExecuteDate, qint64 duration,
            unsigned durationUnits, const QString& desc, const QString& notes, double amount, double fee, bool autoPay)
{
    s.setIsRepeatable(isRepeatable);
    s.setExecuteDate(executeDate);
    s.setDuration(duration);
    s.setDurationUnits(durationUnits);
    s.setFirstExecuteDate(firstExecuteDate);
    s.setDesc(desc);
    s.setNotes(notes);
    s.setAmount(amount);
    s.setFee(fee);
    s.setAutoPay(autoPay);
}

} // namespace

// Changes the handler in place and returns it, or null for null. Its kind is not checked, because
// only fields of the base class are written; that is why the deposit update can pass its work on
// to this method.
std::shared_ptr<ScheduledTransactionHandler> DataAccessor::updateScheduledWithdrawTransactionHandler(
    const std::shared_ptr<ScheduledTransactionHandler>& handler, const std::shared_ptr<TLAccount>& account, bool isRepeatable,
    const Date& executeDate, const Date& firstExecuteDate, qint64 duration, unsigned durationUnits, const QString& desc, const QString& notes,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
    const QString& currencyName, bool autoPay)
{
    if (!handler)
        return nullptr;
    moveToAccount(*handler, handler, account);
    refill(*handler, isRepeatable, executeDate, firstExecuteDate, duration, durationUnits, desc, notes, amount, fee, autoPay);
    handler->setCurrencyName(currencyName);
    // The lines are replaced even when the given lists are empty, so an update without categories
    // strips the handler of its split.
    replaceCategories(*this, handler, categories, categoriesMoney);
    return handler;
}

std::shared_ptr<ScheduledTransactionHandler> DataAccessor::updateScheduledDepositTransactionHandler(
    const std::shared_ptr<ScheduledTransactionHandler>& handler, const std::shared_ptr<TLAccount>& account, bool isRepeatable,
    const Date& executeDate, const Date& firstExecuteDate, qint64 duration, unsigned durationUnits, const QString& desc, const QString& notes,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount, double fee,
    const QString& currencyName, bool autoPay)
{
    // The two kinds store the same fields.
    return updateScheduledWithdrawTransactionHandler(handler, account, isRepeatable, executeDate, firstExecuteDate, duration, durationUnits,
                                                     desc, notes, categories, categoriesMoney, amount, fee, currencyName, autoPay);
}

std::shared_ptr<ScheduledTransactionHandler> DataAccessor::updateScheduledTransferTransactionHandler(
    const std::shared_ptr<ScheduledTransactionHandler>& handler, const std::shared_ptr<TLAccount>& account,
    const std::shared_ptr<TLAccount>& recipientAccount, bool isRepeatable, const Date& executeDate, const Date& firstExecuteDate,
    qint64 duration, unsigned durationUnits, const QString& desc, const QString& notes, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, double amount, const QString& /*currencyName*/, double fee, bool autoPay)
{
    if (!handler)
        return nullptr;
    moveToAccount(*handler, handler, account);
    // Only a transfer has a recipient. A handler of another kind fails the cast, skips this step
    // and still gets the other changes.
    if (auto transfer = std::dynamic_pointer_cast<ScheduledTransferTransactionHandler>(handler))
        transfer->setRecipientAccount(recipientAccount);
    refill(*handler, isRepeatable, executeDate, firstExecuteDate, duration, durationUnits, desc, notes, amount, fee, autoPay);
    replaceCategories(*this, handler, categories, categoriesMoney);
    return handler;
}

void DataAccessor::deleteScheduledTransactionHandler(const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    if (handler)
        deleteManagedObject(handler);
}

// Adds to the lines already present and removes none; replaceCategories clears them first when the
// list must start anew. True means that a handler was given, not that each line could be made.
bool DataAccessor::addCategories(const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
                                 const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    if (!handler)
        return false;
    for (size_t i = 0; i < categories.size(); ++i) {
        // A missing amount is stored as none (the callers pass one per category).
        auto line = i < categoriesMoney.size() ? createCategoryAssigmentForCategory(categories[i], categoriesMoney[i], qint64(i))
                                               : createCategoryAssigmentForCategory(categories[i], qint64(i));
        if (line)
            handler->addCategoriesAssigmentsObject(line);
    }
    return true;
}

// Serves budgets and scheduled transactions alike. It does not take the lines off the budget or
// handler that holds them, so callers do that first, as fillBudget and replaceCategories do.
void DataAccessor::deleteCategoriesAssigments(const std::vector<std::shared_ptr<CategoryAssigment>>& assigments)
{
    for (const auto& line : assigments) {
        if (!line)
            continue;
        // The category lets go of the line before the deletion, so it is not left tied to a
        // removed object.
        line->setCategory(nullptr);
        deleteManagedObject(line);
    }
}

std::shared_ptr<CustomReport> DataAccessor::createCustomReport()
{
    auto r = createManagedObject<CustomReport>();
    if (!r)
        return nullptr;
    r->setCreationDate(Date::now());
    // An invalid QVariant leaves the chart type without a value, which a plain number such as 0
    // would not do.
    r->setValueForKey(QStringLiteral("chartType"), QVariant());
    r->setIsReportSaved(false);
    r->setMainDataType(0);
    r->setPredefinedDatesPeriod(13);
    r->setPredefinedReportType(0);
    return r;
}

// The type number is turned into an entity name, and that name decides the class of the object
// made. A type whose name is empty gives null before anything is inserted.
std::shared_ptr<TLDashboard> DataAccessor::createDashboardOfType(int type)
{
    const QString entity = TLDashboard::classByType(type);
    if (entity.isEmpty())
        return nullptr;
    return std::dynamic_pointer_cast<TLDashboard>(createManagedObjectWithEntityName(entity));
}

// The object is created by entity name and comes back as a general pointer, hence the cast.
// Without a context that pointer is null and the cast passes the null on; the two methods below
// work the same way.
std::shared_ptr<OnlineBank> DataAccessor::createOnlineBank()
{
    return std::dynamic_pointer_cast<OnlineBank>(createManagedObjectWithEntityName(OnlineBank::entityName()));
}

std::shared_ptr<OnlineBankUser> DataAccessor::createOnlineBankUser()
{
    return std::dynamic_pointer_cast<OnlineBankUser>(createManagedObjectWithEntityName(OnlineBankUser::entityName()));
}

std::shared_ptr<OnlineBankAccount> DataAccessor::createOnlineBankAccount()
{
    return std::dynamic_pointer_cast<OnlineBankAccount>(createManagedObjectWithEntityName(OnlineBankAccount::entityName()));
}
