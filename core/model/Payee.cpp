/*
 * Registers the Payee entity with the object model and implements its sync record, the matching of
 * names from imported files, and the questions about how much and how recently a payee is used.
 */
#include "core/model/Payee.h"

#include "core/model/Category.h"
#include "core/model/Transaction.h"

namespace {
void declarePayee(ManagedObjectModel& m)
{
    // The names match the accessors of the Payee class. connectedPaymentPlans points to
    // PaymentPlan here, while its accessor is typed as SyncObject.
    m.addEntity(QStringLiteral("Payee"), QStringLiteral("SyncObject"), makeObject<Payee>())
        .attribute(QStringLiteral("name"), AttributeType::String)
        .attribute(QStringLiteral("importLinkIDArray"), AttributeType::StringList)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("payees"))
        .toMany(QStringLiteral("transactions"), QStringLiteral("Transaction"), QStringLiteral("payee"))
        .toMany(QStringLiteral("scheduledTransactions"), QStringLiteral("ScheduledTransactionHandler"), QStringLiteral("payee"))
        .toMany(QStringLiteral("stringHistoryItems"), QStringLiteral("StringHistoryItem"), QStringLiteral("payee"))
        .toMany(QStringLiteral("connectedPaymentPlans"), QStringLiteral("PaymentPlan"), QStringLiteral("payee"));
}
} // namespace

TL_REGISTER_ENTITY(declarePayee)

QString Payee::objectDataXML() const
{
    // The import links are not part of this record.
    return QStringLiteral("<objectData objectGID='%1' name='%2'></objectData>").arg(xmlValue(GID()), xmlValue(name()));
}

// Compares in lower case on both sides, so a link "Coffee Bar" matches "COFFEE BAR".
bool Payee::isLinkedWithImportPayee(const QString& n) const
{
    const QString wanted = n.toLower();
    for (const QString& link : importLinkIDArray())
        if (link.toLower() == wanted)
            return true;
    return false;
}

// There is no relationship behind this: the category's full name is looked up among the import
// links.
bool Payee::isLinkedWithCategory(const std::shared_ptr<TLCategory>& category) const
{
    if (!category)
        return false;
    return isLinkedWithImportPayee(category->fullName());
}

void Payee::addImportLinkID(const QString& linkID)
{
    QStringList links = importLinkIDArray();
    // This test is case sensitive, unlike the lookup above.
    if (links.contains(linkID))
        return;
    links << linkID;
    setImportLinkIDArray(links);
}

qint64 Payee::assigmentsCount() const
{
    // Connected payment plans are not counted.
    return qint64(transactionsCount() + scheduledTransactionsCount() + stringHistoryItemsCount());
}

bool Payee::isRecentTransactionActiveForTheLast10Days() const
{
    // 864000 seconds are 10 × 24 × 60 × 60, counted back from this moment and not from midnight.
    const Date since = Date::now().dateByAddingTimeInterval(-864000);
    // Undated transactions are passed over; one dated in the future counts, as there is no upper
    // bound.
    for (const auto& t : transactions())
        if (auto d = t->date(); d && *d >= since)
            return true;
    return false;
}
