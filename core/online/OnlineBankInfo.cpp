#include "core/online/OnlineBankInfo.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/KeyedArchive.h"

namespace {

QString textOf(const QVariantMap& coder, const QString& key)
{
    const QVariant v = coder.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

QString OnlineBankInfo::siteId() const
{
    const QVariant v = extraData.value(QStringLiteral("siteId"));
    if (!v.isValid() || v.isNull())
        return {};
    return v.toString();
}

QVariantMap OnlineBankInfo::encodeWithCoder() const
{
    QVariantMap coder;
    coder.insert(QStringLiteral("serviceId"), serviceId);
    coder.insert(QStringLiteral("name"), name);
    coder.insert(QStringLiteral("code"), code);
    coder.insert(QStringLiteral("countriesCodes"), countriesCodes);
    coder.insert(QStringLiteral("containerType"), qlonglong(containerType));
    coder.insert(QStringLiteral("homeUrl"), homeUrl);
    coder.insert(QStringLiteral("isBeta"), isBeta);
    coder.insert(QStringLiteral("extraData"), extraData);
    return coder;
}

std::shared_ptr<OnlineBankInfo> OnlineBankInfo::decodeWithCoder(const QVariantMap& coder)
{
    auto info = std::make_shared<OnlineBankInfo>();
    info->serviceId = textOf(coder, QStringLiteral("serviceId"));
    info->name = textOf(coder, QStringLiteral("name"));
    info->code = textOf(coder, QStringLiteral("code"));
    const QVariant codes = coder.value(QStringLiteral("countriesCodes"));
    if (codes.canConvert<QVariantList>() && codes.typeId() != QMetaType::QString) {
        for (const QVariant& c : codes.toList())
            if (c.typeId() == QMetaType::QString)
                info->countriesCodes << c.toString();
    }
    if (info->countriesCodes.isEmpty()) {
        const QString single = textOf(coder, QStringLiteral("countryCode"));
        if (!single.isNull())
            info->countriesCodes << single;
    }
    info->containerType = qint32(coder.value(QStringLiteral("containerType")).toLongLong());
    info->homeUrl = textOf(coder, QStringLiteral("homeUrl"));
    info->isBeta = coder.value(QStringLiteral("isBeta")).toBool();
    const QVariant extra = coder.value(QStringLiteral("extraData"));
    if (extra.typeId() == QMetaType::QVariantMap)
        info->extraData = extra.toMap();
    return info;
}

QByteArray OnlineBankInfo::archiveBankList(const std::vector<std::shared_ptr<OnlineBankInfo>>& banks)
{
    QVariantList list;
    for (const auto& bank : banks)
        if (bank)
            list << bank->encodeWithCoder();
    return KeyedArchive::archivedDataWithRootObject(list);
}

std::vector<std::shared_ptr<OnlineBankInfo>> OnlineBankInfo::unarchiveBankList(const QByteArray& bytes)
{
    std::vector<std::shared_ptr<OnlineBankInfo>> banks;
    const auto root = KeyedArchive::unarchiveObjectWithData(bytes);
    if (!root || root->typeId() != QMetaType::QVariantList) {
        if (!bytes.isEmpty())
            logMessage("OnlineBanking", LogLevel::Warning, "A cached bank list is not readable and is taken as empty.");
        return banks;
    }
    for (const QVariant& entry : root->toList()) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            logMessage("OnlineBanking", LogLevel::Warning, "A cached bank list is not readable and is taken as empty.");
            return {};
        }
        banks.push_back(decodeWithCoder(entry.toMap()));
    }
    return banks;
}
