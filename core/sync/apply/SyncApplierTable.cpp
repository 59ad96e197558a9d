/*
 * Maps each object type code to the function that applies its update commands, and supplies the
 * frame such a function runs in. registerBuiltInAppliers fills two maps that share one mutex;
 * applierFor and preparers hand out copies, so a caller runs what it got without holding the lock.
 * A type has to be registered before it is looked up, otherwise the lookup gives an empty
 * function. SyncApplyFrame turns change tracking off and parses the record when built, finds the
 * command's object by GID on request, and puts tracking back when destroyed.
 */
#include "core/sync/apply/SyncApplierTable.h"

#include "core/foundation/Logging.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/Category.h"
#include "core/model/CreditCard.h"
#include "core/model/LinkedEntities.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/SyncObject.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/reports/CustomReport.h"
#include "core/sync/apply/SyncRecordReader.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/records/EntityRecords.h"

#include <QHash>
#include <mutex>

// Tries the accounts remembered for this update first and asks the facade only when the remembered
// one fails a check. The map holds weak pointers, so an entry whose account is gone locks to null
// and counts as unknown. The GID is compared again because an account can take another GID after
// it was stored: one kept under "A" that now bears "B" must not answer for "A".
std::shared_ptr<TLAccount> SyncApplyContext::accountWithGID(const QString& gid)
{
    if (auto known = accounts.value(gid).lock(); known && !known->isDeleted() && known->GID() == gid && known->user() == user)
        return known;
    auto found = facade.getAccountWithGID(gid, user);
    // Only a hit is remembered. A GID that finds nothing now is asked for again next time, so an
    // account created by a later record of the same update is still found.
    if (found)
        accounts.insert(gid, found);
    return found;
}

namespace {

// Guards both maps below. It is not recursive, so a function holding it must not call another
// member of the table that locks.
std::mutex gTableLock;
QHash<int, SyncApplierTable::Applier>& table()
{
    // Built on the first call, so a registration made while another file's statics are being
    // initialised still finds a constructed map.
    static QHash<int, SyncApplierTable::Applier> rows;
    return rows;
}

QHash<int, SyncApplierTable::Preparer>& preparerRows()
{
    static QHash<int, SyncApplierTable::Preparer> rows;
    return rows;
}

} // namespace

void SyncApplierTable::registerPreparer(int objectType, Preparer preparer)
{
    std::lock_guard lock(gTableLock);
    preparerRows().insert(objectType, preparer);
}

QHash<int, SyncApplierTable::Preparer> SyncApplierTable::preparers()
{
    std::lock_guard lock(gTableLock);
    // A copy made under the lock: a later registration does not alter the map a caller is already
    // reading.
    return preparerRows();
}

void SyncApplierTable::registerApplier(int objectType, Applier applier)
{
    std::lock_guard lock(gTableLock);
    // A second registration of the same type replaces the first, so the last one made is in force.
    table().insert(objectType, std::move(applier));
}

SyncApplierTable::Applier SyncApplierTable::applierFor(int objectType)
{
    std::lock_guard lock(gTableLock);
    // For an unknown type this is an empty std::function. Calling that throws
    // std::bad_function_call, so the caller has to test the result first.
    return table().value(objectType);
}

// Takes no lock itself, as each registration locks on its own and holding the mutex here would
// deadlock. Running it again writes the same rows over themselves.
void SyncApplierTable::registerBuiltInAppliers()
{
    registerApplier(syncTypeCode(SyncObjectType::Payee), &sync_records::processUpdateCommandPayee);
    registerApplier(syncTypeCode(SyncObjectType::Tag), &sync_records::processUpdateCommandTag);
    registerApplier(syncTypeCode(SyncObjectType::Account), &sync_records::processUpdateCommandAccount);
    registerApplier(syncTypeCode(SyncObjectType::AccountGroup), &sync_records::processUpdateCommandAccountGroup);
    registerApplier(syncTypeCode(SyncObjectType::Category), &sync_records::processUpdateCommandCategory);
    registerApplier(syncTypeCode(SyncObjectType::Transaction), &sync_records::processUpdateCommandTransaction);
    // Transactions get a row in both maps: the preparer reads the record ahead, and the applier
    // above is still the one that applies it.
    registerPreparer(syncTypeCode(SyncObjectType::Transaction), &sync_records::prepareTransactionRecord);
    registerApplier(syncTypeCode(SyncObjectType::Budget), &sync_records::processUpdateCommandBudget);
    registerApplier(syncTypeCode(SyncObjectType::CreditCard), &sync_records::processUpdateCommandCreditCard);
    registerApplier(syncTypeCode(SyncObjectType::ScheduledTransaction), &sync_records::processUpdateCommandScheduledTransaction);
    registerApplier(syncTypeCode(SyncObjectType::AppSettings), &sync_records::processUpdateCommandAppSettings);
    registerApplier(syncTypeCode(SyncObjectType::ProtectionSettings), &sync_records::processUpdateSettings);
    registerApplier(syncTypeCode(SyncObjectType::CustomReport), &sync_records::processUpdateCommandCustomReport);
    registerApplier(syncTypeCode(SyncObjectType::OnlineBank), &sync_records::processUpdateCommandOnlineBank);
    registerApplier(syncTypeCode(SyncObjectType::OnlineBankUser), &sync_records::processUpdateCommandOnlineBankUser);
    registerApplier(syncTypeCode(SyncObjectType::OnlineBankAccount), &sync_records::processUpdateCommandOnlineBankAccount);
    registerApplier(syncTypeCode(SyncObjectType::PaymentPlan), &sync_records::processUpdateCommandPaymentPlan);
    registerApplier(syncTypeCode(SyncObjectType::Dashboard), &sync_records::processUpdateCommandDashboard);
    registerApplier(syncTypeCode(SyncObjectType::InvestmentHolding), &sync_records::processUpdateCommandInvestmentHolding);
}

// ---------------------------------------------------------------------------

SyncApplyFrame::SyncApplyFrame(SyncApplyContext& context, SyncCommandDTO& command, bool budgetWarningsOff)
    : m_context(context), m_command(command), m_trackingWas(context.queue.isSyncCommandsTrackingEnabled()), m_warningsOff(budgetWarningsOff)
{
    // The earlier tracking state was read in the initialiser list, before this call changes it. A
    // frame built inside another therefore remembers "off" and leaves tracking off when it ends,
    // so the outer frame keeps its effect.
    m_context.queue.disableSyncCommandsTracking();
    if (m_warningsOff)
        m_context.facade.disableBudgetWarningNotification();
    // Skips a record that is already parsed and a command without text, such as a delete that
    // carries only a GID. Parsing can overwrite the command's GID, hence the copy: with "A1" on
    // the command and none in the record, "A1" is put back, while a record naming "B2" leaves
    // "B2".
    if (!m_command.objectDataDictValid() && !m_command.objectDataXML.isEmpty()) {
        const QString gid = m_command.objectGID;
        m_command.parseObjectDataXML();
        // A record without its own GID leaves the command's.
        if (m_command.objectGID.isEmpty())
            m_command.objectGID = gid;
    }
}

// Runs on each way out of the applier, early returns and exceptions included, so no path can leave
// tracking off by accident. The switches are undone in the reverse of the order they were set.
SyncApplyFrame::~SyncApplyFrame()
{
    if (m_warningsOff)
        m_context.facade.enableBudgetWarningNotification();
    if (m_trackingWas)
        m_context.queue.enableSyncCommandsTracking();
}

// A delete passes without a record, since the GID alone identifies its object. Other commands need
// one that was parsed and not marked invalid.
bool SyncApplyFrame::hasUsableRecord() const
{
    if (m_command.isDelete())
        return true;
    if (m_command.objectDataDictValid() && !m_command.isObjectDataInvalid())
        return true;
    logMessage("Sync", LogLevel::Warning, "Update command without a readable record skipped. GID='%@'", m_command.objectGID);
    return false;
}

namespace {

// The entity that objects of a type code are made of; empty for the kinds
// looked up among every synchronised object.
QString entityOfType(int type)
{
    // A code without a case, such as the one for AppSettings, takes the default. The empty name
    // makes objectOfUser search under the SyncObject entity instead of a single kind.
    switch (SyncObjectType(type)) {
    case SyncObjectType::Account: return TLAccount::entityName();
    case SyncObjectType::Transaction: return Transaction::entityName();
    case SyncObjectType::Budget: return Budget::entityName();
    case SyncObjectType::ScheduledTransaction: return ScheduledTransactionHandler::entityName();
    case SyncObjectType::Category: return TLCategory::entityName();
    case SyncObjectType::Payee: return Payee::entityName();
    case SyncObjectType::CustomReport: return CustomReport::entityName();
    case SyncObjectType::AccountGroup: return TLAccountGroup::entityName();
    case SyncObjectType::CreditCard: return CreditCard::entityName();
    case SyncObjectType::Dashboard: return TLDashboard::entityName();
    case SyncObjectType::OnlineBank: return OnlineBank::entityName();
    case SyncObjectType::OnlineBankUser: return OnlineBankUser::entityName();
    case SyncObjectType::OnlineBankAccount: return OnlineBankAccount::entityName();
    case SyncObjectType::PaymentPlan: return PaymentPlan::entityName();
    case SyncObjectType::Tag: return Tag::entityName();
    case SyncObjectType::InvestmentHolding: return InvestmentHolding::entityName();
    default: return {};
    }
}

} // namespace

// Uses the GID as it stands after the constructor's parse, so a GID named by the record takes
// precedence over the one the command came with. Null when nothing of this user matches.
std::shared_ptr<SyncObject> SyncApplyFrame::localObject() const
{
    return SyncRecordReader::objectOfUser(m_context.facade, m_command.objectGID, m_context.user, entityOfType(m_command.objectType));
}
