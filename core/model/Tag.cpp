/*
 * Adds the tag and typed-description entities to the data model and implements the few methods
 * that go beyond stored fields. The declaring function is only registered here; it runs when a
 * model version is built. A tag's GID depends on its name alone, so equal names lead to the same
 * GID wherever they are hashed.
 */
#include "core/model/Tag.h"

#include "core/model/Category.h"
#include "core/model/Payee.h"

#include <QCryptographicHash>

namespace {
void declareTags(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("Tag"), QStringLiteral("SyncObject"), makeObject<Tag>())
        .attribute(QStringLiteral("name"), AttributeType::String)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("tags"))
        .toMany(QStringLiteral("transactions"), QStringLiteral("Transaction"), QStringLiteral("tags"))
        .toMany(QStringLiteral("scheduledTransactions"), QStringLiteral("ScheduledTransactionHandler"), QStringLiteral("tags"));
    // The empty parent name leaves this entity outside SyncObject. Deleting an item also deletes
    // its category lines through the cascade rule.
    m.addEntity(QStringLiteral("StringHistoryItem"), {}, makeObject<StringHistoryItem>())
        .attribute(QStringLiteral("string"), AttributeType::String)
        .attribute(QStringLiteral("date"), AttributeType::Date)
        .toOne(QStringLiteral("payee"), QStringLiteral("Payee"), QStringLiteral("stringHistoryItems"))
        .toMany(QStringLiteral("categoriesAssigments"), QStringLiteral("CategoryAssigment"), QStringLiteral("stringHistoryItem"), DeleteRule::Cascade)
        .toOne(QStringLiteral("reverseAppSettingsLastUsedWithdrawHistoryString"), QStringLiteral("Account"), QStringLiteral("lastUsedWithdrawDescsHistory"))
        .toOne(QStringLiteral("reverseAppSettingsLastUsedDepositHistoryString"), QStringLiteral("Account"), QStringLiteral("lastUsedDepositDescsHistory"))
        .toOne(QStringLiteral("reverseAppSettingsLastUsedTransferHistoryString"), QStringLiteral("Account"), QStringLiteral("lastUsedTransferDescsHistory"))
        .toOne(QStringLiteral("reverseAppSettingsLastUsedReconcileHistoryString"), QStringLiteral("Account"), QStringLiteral("lastUsedReconcileDescsHistory"))
        .toOne(QStringLiteral("reverseBudgetLastUsedTransferHistoryString"), QStringLiteral("Budget"), QStringLiteral("lastUsedTransferDescsHistory"));
}
} // namespace

TL_REGISTER_ENTITY(declareTags)

QString Tag::objectDataXML() const
{
    // Both values go into one arg() call, so a name that contains "%1" is written as it is and not
    // filled in again.
    return QStringLiteral("<objectData objectGID='%1' name='%2'></objectData>").arg(xmlValue(GID()), xmlValue(name()));
}

std::optional<QString> Tag::generateGIDForTagName(const QString& n)
{
    if (n.isEmpty())
        return std::nullopt;
    // Lower-casing comes first so that "Food" and "food" share a GID. Spaces are not trimmed:
    // "food " gives another one.
    const QByteArray digest = QCryptographicHash::hash(n.toLower().toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("tag-") + QString::fromLatin1(digest);
}

std::function<bool(const std::shared_ptr<Tag>&, const std::shared_ptr<Tag>&)> Tag::comparatorByName()
{
    return [](const std::shared_ptr<Tag>& a, const std::shared_ptr<Tag>& b) {
        // Names that differ only in case rank as equal. Both pointers must be set.
        return a->name().compare(b->name(), Qt::CaseInsensitive) < 0;
    };
}

std::vector<std::shared_ptr<TLCategory>> StringHistoryItem::categoriesArray() const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    for (const auto& l : categoriesAssigments())
        if (auto c = l->category())
            out.push_back(c);
    return out;
}
