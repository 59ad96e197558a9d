/*
 * Turns bank records into keyed-archive dictionaries and back, one at a time or as a whole cached
 * list. Both ways of reading, from a finished dictionary and straight from the archive bytes,
 * first fill one array of values indexed by CoderKey and then share decoded, so the rules for
 * absent or wrongly typed values live in one place. Reading a list is all or nothing: one
 * unreadable entry empties the result.
 */
#include "core/online/OnlineBankInfo.h"

#include "core/foundation/Logging.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/KeyedArchiveReader.h"

#include <array>

namespace {

// The archive keys of a bank, and its decoded form: each key's value, or an
// invalid value where the key is absent.
enum CoderKey { ServiceId, Name, Code, CountriesCodes, CountryCode, ContainerType, HomeUrl, IsBeta, ExtraData, CoderKeyCount };
const std::array<QString, CoderKeyCount>& coderKeys()
{
    // The order must follow CoderKey, as the position of a key here is the slot its value is
    // stored in and read from. The texts must also match those encodeWithCoder writes.
    static const std::array<QString, CoderKeyCount> keys = {QStringLiteral("serviceId"),     QStringLiteral("name"),
                                                             QStringLiteral("code"),          QStringLiteral("countriesCodes"),
                                                             QStringLiteral("countryCode"),   QStringLiteral("containerType"),
                                                             QStringLiteral("homeUrl"),       QStringLiteral("isBeta"),
                                                             QStringLiteral("extraData")};
    return keys;
}
using CoderValues = std::array<QVariant, CoderKeyCount>;

// Answers -1 for an unknown key, which the list reader takes as a value to pass over, so an
// archive with additional keys still reads.
int coderKeyIndex(const QString& key)
{
    const auto& keys = coderKeys();
    for (int i = 0; i < CoderKeyCount; ++i)
        if (keys[size_t(i)] == key)
            return i;
    return -1;
}

// Gives a null text, not just an empty one, for an absent value or another kind; decoded tells a
// missing country code by that.
QString textOf(const QVariant& v)
{
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

std::shared_ptr<OnlineBankInfo> decoded(const CoderValues& coder)
{
    auto info = std::make_shared<OnlineBankInfo>();
    info->serviceId = textOf(coder[ServiceId]);
    info->name = textOf(coder[Name]);
    info->code = textOf(coder[Code]);
    const QVariant& codes = coder[CountriesCodes];
    // A bare string is kept out so that it cannot pass for a list. Entries that are not text are
    // dropped: "DE" and the number 5 leave just "DE".
    if (codes.canConvert<QVariantList>() && codes.typeId() != QMetaType::QString) {
        for (const QVariant& c : codes.toList())
            if (c.typeId() == QMetaType::QString)
                info->countriesCodes << c.toString();
    }
    // Reached also when a list was there but held no text. A single "countryCode" of "DE" then
    // gives a list of one.
    if (info->countriesCodes.isEmpty()) {
        const QString single = textOf(coder[CountryCode]);
        if (!single.isNull())
            info->countriesCodes << single;
    }
    // An absent or non-numeric value converts to 0, the field's own default.
    info->containerType = qint32(coder[ContainerType].toLongLong());
    info->homeUrl = textOf(coder[HomeUrl]);
    info->isBeta = coder[IsBeta].toBool();
    if (coder[ExtraData].typeId() == QMetaType::QVariantMap)
        info->extraData = coder[ExtraData].toMap();
    return info;
}

void logUnreadableList()
{
    logMessage("OnlineBanking", LogLevel::Warning, "A cached bank list is not readable and is taken as empty.");
}

} // namespace

QString OnlineBankInfo::siteId() const
{
    const QVariant v = extraData.value(QStringLiteral("siteId"));
    // An identifier stored as a number is accepted too: 123 comes back as "123".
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
    // Only the list form is written; "countryCode" is read but not produced here, so a record read
    // from it is saved with the list.
    coder.insert(QStringLiteral("countriesCodes"), countriesCodes);
    coder.insert(QStringLiteral("containerType"), qlonglong(containerType));
    coder.insert(QStringLiteral("homeUrl"), homeUrl);
    coder.insert(QStringLiteral("isBeta"), isBeta);
    coder.insert(QStringLiteral("extraData"), extraData);
    return coder;
}

std::shared_ptr<OnlineBankInfo> OnlineBankInfo::decodeWithCoder(const QVariantMap& coder)
{
    CoderValues values;
    for (int i = 0; i < CoderKeyCount; ++i)
        values[size_t(i)] = coder.value(coderKeys()[size_t(i)]);
    return decoded(values);
}

QByteArray OnlineBankInfo::archiveBankList(const std::vector<std::shared_ptr<OnlineBankInfo>>& banks)
{
    QVariantList list;
    // Null entries are left out, so the archived list can be shorter than the one given.
    for (const auto& bank : banks)
        if (bank)
            list << bank->encodeWithCoder();
    return KeyedArchive::archivedDataWithRootObject(list);
}

std::vector<std::shared_ptr<OnlineBankInfo>> OnlineBankInfo::unarchiveBankList(const QByteArray& bytes)
{
    // Read entry by entry into the records: a list of 20,000 banks read as a
    // tree of values first takes several times as long.
    KeyedArchiveReader reader(bytes);
    const auto count = reader.beginList();
    if (!count) {
        // Empty bytes give an empty list without a warning; only bytes that are there but do not
        // start a list are logged.
        if (!bytes.isEmpty())
            logUnreadableList();
        return {};
    }
    std::vector<std::shared_ptr<OnlineBankInfo>> banks;
    banks.reserve(*count);
    for (quint32 n = 0; n < *count; ++n) {
        const auto entries = reader.beginDictionary();
        if (!entries) {
            logUnreadableList();
            return {};
        }
        // A key given twice keeps its last value, as in a dictionary.
        CoderValues values;
        // The values start out invalid for each bank, so a key absent here cannot keep the
        // previous bank's value.
        for (quint32 e = 0; e < *entries; ++e) {
            const auto key = reader.key();
            // The value is read even when its key turns out to be unknown, because the reader has
            // to move past it to reach the next key. After a failed key no value is read.
            auto value = key ? reader.value() : std::nullopt;
            if (!value) {
                logUnreadableList();
                return {};
            }
            const int index = coderKeyIndex(*key);
            if (index >= 0)
                values[size_t(index)] = std::move(*value);
        }
        // Closes this bank's dictionary before the next one is begun; the list itself is closed
        // after the loop.
        reader.end();
        banks.push_back(decoded(values));
    }
    reader.end();
    // Bytes left over after the list mean it was not read as it was written, so the banks already
    // decoded are dropped as well.
    if (!reader.atEnd()) {
        logUnreadableList();
        return {};
    }
    return banks;
}
