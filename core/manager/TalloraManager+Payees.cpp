// Payees: created by name without duplicates, renamed, deleted one by one or
// many at once; and the test for generic bank phrases that are no payees.
#include "core/foundation/Logging.h"
#include "core/foundation/MD5Addition.h"
#include "core/foundation/StringExtensions.h"
#include "core/manager/PayeeNameIndex.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"

// Looks an object up by identifier without regard to case, but prefers the exact spelling. If the
// store holds "AB1" and "ab1", asking for "ab1" returns the second; asking for "Ab1" returns
// whichever came first. No context or an empty identifier gives null.
std::shared_ptr<SyncObject> TalloraManager::fetchSyncObjectWithGID(const QString& gid)
{
    auto* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context || gid.isEmpty())
        return nullptr;
    // The request is for SyncObject and not for Payee, so firstFreeGID also sees identifiers held
    // by objects that are not payees.
    FetchRequest request(SyncObject::entityName(),
                         Predicate::compare(QStringLiteral("GID"), Predicate::Eq, gid, Predicate::CaseInsensitive));
    auto found = context->fetch<SyncObject>(request);
    for (const auto& o : found)
        if (o->GID() == gid)
            return o;
    return found.empty() ? nullptr : found.front();
}

namespace {

// The identifier a payee of the name is made with, before any suffix that
// makes it free.
QString payeeIdentifierBase(const QString& name)
{
    // Trimming and lowering before hashing gives " Cafe " and "cafe" the same identifier. The
    // prefetch and createPayeeForUser must both go through here, or the prefetched values would
    // not be the ones looked up.
    return stringFromMD5(trimWhitespace(name).toLower());
}

} // namespace

// Asks for the identifiers of many names in one call ahead of a run of creations. Blank names are
// left out because createPayeeForUser refuses them. Only the plain digests are requested, not the
// suffixed forms that firstFreeGID may try.
void PayeeNameIndex::prefetchIdentifiersOf(TalloraManager* facade, const QStringList& names)
{
    auto* context = facade && facade->dataAccessor() ? facade->dataAccessor()->managedObjectContext() : nullptr;
    if (!context)
        return;
    QStringList bases;
    for (const QString& name : names)
        if (!trimWhitespace(name).isEmpty())
            bases.append(payeeIdentifierBase(name));
    if (!bases.isEmpty())
        context->prefetchByValue(SyncObject::entityName(), QStringLiteral("GID"), bases);
}

// Ends what prefetchIdentifiersOf began. The call names no identifiers, so it is not limited to
// those of one earlier prefetch.
void PayeeNameIndex::forgetIdentifiers(TalloraManager* facade)
{
    if (auto* context = facade && facade->dataAccessor() ? facade->dataAccessor()->managedObjectContext() : nullptr)
        context->forgetPrefetchedValues();
}

// Tries the base itself, then adds -1, -2 and so on until the lookup finds nothing. With "abc" and
// "abc-1" taken, the result is "abc-2". An identifier that differs only in case counts as taken,
// since the lookup ignores case.
QString TalloraManager::firstFreeGID(const QString& base)
{
    QString candidate = base;
    for (int n = 1; fetchSyncObjectWithGID(candidate); ++n)
        candidate = QStringLiteral("%1-%2").arg(base).arg(n);
    return candidate;
}

std::shared_ptr<Payee> TalloraManager::fetchPayeeWithName(const QString& name, const std::shared_ptr<User>& user)
{
    if (!user || name.isEmpty())
        return nullptr;
    // The name is folded once here, and both the index and the scan below compare against that
    // folded form.
    const QString wanted = FetchHelper::foldedName(name);
    bool indexed = false;
    // The flag tells whether the index could answer at all. When it is set, a null result is final
    // and means there is no such payee; only when it is not set are the user's payees scanned.
    if (auto found = PayeeNameIndex::find(this, user, wanted, &indexed); indexed)
        return found;
    for (const auto& p : user->payees())
        if (FetchHelper::foldedNameEquals(p->name(), wanted))
            return p;
    return nullptr;
}

// Returns the user's existing payee when the folded names match, so a non-null result does not
// prove that a new one was made. Null means a blank name, no data accessor, or a failed creation
// or save.
std::shared_ptr<Payee> TalloraManager::createPayeeForUser(const std::shared_ptr<User>& user, const QString& nameIn)
{
    const QString name = trimWhitespace(nameIn);
    // A payee without a name would have no identifier; refused.
    if (name.isEmpty() || !m_dataAccessor)
        return nullptr;
    const QString digest = payeeIdentifierBase(name);
    if (auto existing = fetchPayeeWithName(name, user)) {
        logMessage("General", LogLevel::Info, "Payee with same name already exist.");
        return existing;
    }
    // The digest can be taken even though no payee of this name was found: updatePayee changes a
    // name but leaves the identifier, so a renamed payee still holds the digest of its old name.
    const QString gid = firstFreeGID(digest);
    auto payee = m_dataAccessor->createManagedObject<Payee>();
    if (!payee)
        return nullptr;
    payee->setName(name);
    payee->setGID(gid);
    // The stamp must be read before setUser adds the payee to the user, so that the index is told
    // the state from before this payee joined.
    const uint32_t setBefore = PayeeNameIndex::stampOf(user);
    payee->setUser(user);
    PayeeNameIndex::added(this, user, payee, setBefore);
    if (!saveData())
        return nullptr;
    postNotificationName(tallora_events::PayeeCreated, payee);
    return payee;
}

std::shared_ptr<Payee> TalloraManager::updatePayee(const std::shared_ptr<Payee>& payee, const QString& name)
{
    if (!payee)
        return nullptr;
    const auto transactions = payee->transactions();
    const auto scheduled = payee->scheduledTransactions();
    // The payee and everything that refers to it go through saveObjectDataXML while the old name
    // still stands; setName must stay after these loops.
    payee->saveObjectDataXML();
    for (const auto& t : transactions)
        t->saveObjectDataXML();
    for (const auto& s : scheduled)
        s->saveObjectDataXML();
    payee->setName(trimWhitespace(name));
    // The index finds payees by name, so it is dropped after a rename; otherwise it could go on
    // answering for the old name.
    PayeeNameIndex::forget(this);
    postNotificationName(tallora_events::PayeeChanged, payee);
    // Only with sync version 1 are the transactions and scheduled transactions announced as
    // changed too, although just their payee was renamed.
    if (syncServiceVersion() == 1) {
        for (const auto& t : transactions)
            postNotificationName(tallora_events::TransactionChanged, t);
        for (const auto& s : scheduled)
            postNotificationName(tallora_events::ScheduledTransactionChanged, s);
    }
    return saveData() ? payee : nullptr;
}

void TalloraManager::deletePayee(const std::shared_ptr<Payee>& payee)
{
    if (!payee || !m_dataAccessor)
        return;
    payee->setUser(nullptr);
    // Both lists are held as local copies because they are needed again after the payee has been
    // deleted, to announce the transactions that lost it.
    const auto transactions = payee->transactions();
    const auto scheduled = payee->scheduledTransactions();
    // With sync version 1 each transaction is detached by hand before the deletion. With other
    // versions this method does not touch the transactions.
    const bool detach = syncServiceVersion() == 1;
    if (detach) {
        for (const auto& t : transactions) {
            t->saveObjectDataXML();
            t->setPayee(nullptr);
        }
        for (const auto& s : scheduled) {
            s->saveObjectDataXML();
            s->setPayee(nullptr);
        }
    }
    // Listeners get the payee itself while it still exists. The second event, after the save,
    // carries null because the object is gone by then.
    postNotificationName(tallora_events::PayeeDeleted, payee);
    m_dataAccessor->deleteManagedObject(payee);
    if (detach) {
        for (const auto& t : transactions)
            postNotificationName(tallora_events::TransactionChanged, t);
        for (const auto& s : scheduled)
            postNotificationName(tallora_events::ScheduledTransactionChanged, s);
    }
    saveData();
    postNotificationName(tallora_events::PayeeDeleted, nullptr);
}

void TalloraManager::deletePayees(const std::vector<std::shared_ptr<Payee>>& payees)
{
    {
        // The pause ends with the inner block, so external notifications are running again when
        // the closing event is posted. That one event stands for the whole list.
        ExternalNotificationsPause pause(*this);
        for (const auto& p : payees)
            deletePayee(p);
    }
    postNotificationName(tallora_events::UserSwitched, getUser());
}

// A phrase matches anywhere in the name and in any case: "Visa debit card 12" is caught by "DEBIT
// CARD", and "Maxxi" by "xx". An empty name is not on the list.
bool TalloraManager::isPayeeNameInIgnoreList(const QString& name)
{
    static const QStringList phrases{
        QStringLiteral("DEBIT CARD"),     QStringLiteral("CREDIT CARD"), QStringLiteral("Card purchase"), QStringLiteral("Bill Payment"),
        QStringLiteral("Charge"),         QStringLiteral("Overdraft"),   QStringLiteral("Standing Order"), QStringLiteral("Withdrawal"),
        QStringLiteral("xx"),             QStringLiteral("Paypal")};
    if (name.isEmpty())
        return false;
    for (const auto& phrase : phrases)
        if (name.contains(phrase, Qt::CaseInsensitive))
            return true;
    return false;
}
