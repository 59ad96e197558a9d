// Online-bank, online-bank login and online-bank account records. The
// provider's connection and fetch state travel in their stored (sealed)
// form and are copied unchanged: they are opened only by the provider's code
// on a device that holds the same key.
#include "core/foundation/Logging.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "core/sync/client/SyncCommandDTO.h"
#include "core/sync/records/EntityRecords.h"
#include "core/sync/records/RecordSupport.h"

namespace sync_records {
namespace {

// ---------------------------------------------------------------------------
// Online banks

bool createBank(SyncApplyContext& context, SyncCommandDTO& command)
{
    const auto r = readerOf(context, command);
    // A field the record lacks goes in as empty text, so a sparse record does not stop here; the
    // facade alone decides whether a bank is made, and a null result ends the step with false.
    auto bank = context.facade.createOnlineBankForUser(context.user, r.textOrEmpty(QStringLiteral("serviceId")),
                                                       r.textOrEmpty(QStringLiteral("bankId")), r.textOrEmpty(QStringLiteral("bankName")));
    if (!bank)
        return false;
    // Set before the save, because other records find the bank by this GID: a login record, for
    // instance, names it in onlineBankGID and looks it up through the reader.
    bank->setGID(command.objectGID);
    context.facade.saveData();
    return true;
}

// Treats the record as the full state of the bank, not as a patch: the three texts are
// overwritten, and one that is absent from the record empties the stored value. An object of
// another type makes the cast null and is left untouched.
bool editBank(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto bank = std::dynamic_pointer_cast<OnlineBank>(object);
    if (!bank)
        return false;
    const auto r = readerOf(context, command);
    bank->setServiceId(r.textOrEmpty(QStringLiteral("serviceId")));
    bank->setBankName(r.textOrEmpty(QStringLiteral("bankName")));
    bank->setBankId(r.textOrEmpty(QStringLiteral("bankId")));
    context.facade.postNotificationName(tallora_events::OnlineBankChanged, bank);
    context.facade.saveData();
    return true;
}

// Gets no command, since the object is enough. Unlike the create and edit steps it does not call
// saveData itself; the removal is handed to the facade as a whole.
bool deleteBank(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto bank = std::dynamic_pointer_cast<OnlineBank>(object);
    if (!bank)
        return false;
    context.facade.deleteOnlineBank(bank);
    return true;
}

// ---------------------------------------------------------------------------
// Online-bank logins

void setLoginFields(const SyncRecordReader& r, const std::shared_ptr<OnlineBankUser>& login, const std::shared_ptr<OnlineBank>& bank)
{
    // Holds what createLogin and editLogin write in the same way. The user id and the login hash
    // stay with the callers, because creation passes the user id to the facade while an edit uses
    // the setter.
    login->setStatus(r.integer(QStringLiteral("status")));
    login->setOnlineBank(bank);
    login->setOnlineDataFetchInfo(r.textOrEmpty(QStringLiteral("onlineDataFetchInfo")));
    login->setFetchRequareUserInteraction(r.boolean(QStringLiteral("fetchRequareUserInteraction")));
}

bool createLogin(SyncApplyContext& context, SyncCommandDTO& command)
{
    const auto r = readerOf(context, command);
    // A login whose bank is not here (yet) is made without one; a later
    // change of the login sets the link.
    auto bank = std::dynamic_pointer_cast<OnlineBank>(r.reference(QStringLiteral("onlineBankGID")));
    // The bank may be null here. The login hash is not passed in but written after the login
    // exists, so the record's value replaces whatever creation left in that field.
    auto login = context.facade.createOnlineBankUserForBank(bank, r.textOrEmpty(QStringLiteral("userId")), QString());
    if (!login)
        return false;
    login->setGID(command.objectGID);
    // The record's digest is in its stored form already.
    login->setLoginHash(r.textOrEmpty(QStringLiteral("loginHash")));
    setLoginFields(r, login, bank);
    context.facade.saveData();
    return true;
}

// Writes the record's whole state over the login, including the bank link, which is looked up
// again on each edit. That is how a login created before its bank gets linked: once the bank can
// be found, the next change of the login sets it. The event is posted after the last setter, so
// listeners read the new values.
bool editLogin(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto login = std::dynamic_pointer_cast<OnlineBankUser>(object);
    if (!login)
        return false;
    const auto r = readerOf(context, command);
    auto bank = std::dynamic_pointer_cast<OnlineBank>(r.reference(QStringLiteral("onlineBankGID")));
    login->setGID(command.objectGID);
    login->setUserId(r.textOrEmpty(QStringLiteral("userId")));
    login->setLoginHash(r.textOrEmpty(QStringLiteral("loginHash")));
    setLoginFields(r, login, bank);
    context.facade.postNotificationName(tallora_events::OnlineBankUserChanged, login);
    context.facade.saveData();
    return true;
}

bool deleteLogin(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto login = std::dynamic_pointer_cast<OnlineBankUser>(object);
    if (!login)
        return false;
    // The login at the provider goes as well.
    context.facade.deleteOnlineBankUser(login, true);
    return true;
}

// ---------------------------------------------------------------------------
// Online-bank accounts

// The record's deleted-download ids, entries without an id left out, each once.
QStringList deletedIds(const SyncCommandDTO& command)
{
    // Keeps the order of first appearance. Entries with the ids A, empty, B, A give A, B: the
    // empty one fails the first test and the second A the other. The contains test scans the list,
    // so the cost grows with the square of its length.
    QStringList ids;
    for (const QVariant& entry :
         SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("deletedOBTransactionsIDs.deletedOBTransaction"), command.objectDataDict())) {
        const QString id = entry.toMap().value(QStringLiteral("ID")).toString();
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    return ids;
}

void setOnlineAccountFields(const SyncRecordReader& r, const std::shared_ptr<OnlineBankAccount>& online, const std::shared_ptr<OnlineBankUser>& login)
{
    online->setOnlineUser(login);
    // The reader returns an optional date, and it is stored as it comes: a record without a
    // readable date clears the one held here.
    online->setLastFetchDate(r.date(QStringLiteral("lastFetchDate")));
    online->setLastSuccessFetchDate(r.date(QStringLiteral("lastSuccessFetchDate")));
    online->setOnlineDataFetchInfo(r.textOrEmpty(QStringLiteral("onlineDataFetchInfo")));
    online->setOpeningBalanceValid(r.boolean(QStringLiteral("openingBalanceValid")));
    online->setLastFetchBalanceCheckFailed(r.boolean(QStringLiteral("lastFetchBalanceCheckFailed")));
    online->setFlags(r.integer(QStringLiteral("flags")));
    // A provider id of 0 or below leaves the stored one alone.
    const QString accountId = r.textOrEmpty(QStringLiteral("accountId")).trimmed();
    // The test uses the number but the stored value is the trimmed text. A record with " 1042 "
    // stores "1042", while "0" or "-5" skips the setter, so an id learned earlier on this device
    // survives.
    if (r.integer(QStringLiteral("accountId")) > 0)
        online->setAccountId(accountId);
}

// The login is looked up first because the account is created under it; when it cannot be found
// the facade receives null, and no account in return means false. The field setter is shared with
// editOnlineAccount, but the deleted ids are stored separately, since a new account has no earlier
// list to join.
bool createOnlineAccount(SyncApplyContext& context, SyncCommandDTO& command)
{
    const auto r = readerOf(context, command);
    const QStringList ids = deletedIds(command);
    auto login = std::dynamic_pointer_cast<OnlineBankUser>(r.reference(QStringLiteral("onlineUserGID")));
    auto online = context.facade.createOnlineBankAccountForBankUser(login);
    if (!online)
        return false;
    online->setGID(command.objectGID);
    setOnlineAccountFields(r, online, login);
    online->setDeletedOBTransactionsIDsArray(ids);
    context.facade.saveData();
    return true;
}

// Same field setter as creation, but the deleted ids are merged instead of replaced.
bool editOnlineAccount(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto online = std::dynamic_pointer_cast<OnlineBankAccount>(object);
    if (!online)
        return false;
    const auto r = readerOf(context, command);
    auto login = std::dynamic_pointer_cast<OnlineBankUser>(r.reference(QStringLiteral("onlineUserGID")));
    setOnlineAccountFields(r, online, login);
    // Deleted downloads are never forgotten: the record's ids join the list.
    QStringList ids = online->deletedOBTransactionsIDsArray();
    // Works on a local copy that is written back in one call below. With A, B stored and B, C in
    // the record, B is passed over and the result is A, B, C; a record with an empty list
    // therefore changes nothing.
    for (const QString& id : deletedIds(command))
        if (!ids.contains(id))
            ids << id;
    online->setDeletedOBTransactionsIDsArray(ids);
    context.facade.postNotificationName(tallora_events::OnlineBankUserChanged, login);
    context.facade.saveData();
    return true;
}

bool deleteOnlineAccount(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto online = std::dynamic_pointer_cast<OnlineBankAccount>(object);
    if (!online)
        return false;
    context.facade.deleteOnlineBankAccount(online);
    return true;
}

} // namespace

// The three steps are passed as function pointers, so their signatures must stay as they are:
// create takes the context and command, edit also the object found, delete the context and object
// without the command. The other two entry points follow the same pattern.
bool processUpdateCommandOnlineBank(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createBank, &editBank, &deleteBank);
}

bool processUpdateCommandOnlineBankUser(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createLogin, &editLogin, &deleteLogin);
}

bool processUpdateCommandOnlineBankAccount(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createOnlineAccount, &editOnlineAccount, &deleteOnlineAccount);
}

} // namespace sync_records
