/*
 * Archives a sync command and turns its record text into a property map. A record can be read
 * ahead into a reading kept beside the command, which the next parse takes over if the text is
 * still the same. Archiving leaves the parsed map out, so a restored command must be parsed before
 * its record is used.
 */
#include "core/sync/client/SyncCommandDTO.h"

#include "core/foundation/XMLReader.h"

SyncCommandDTO::SyncCommandDTO(int revision_, int order_, int commandId_, int objectType_, QString objectGID_,
                               int commandDataTpe, QString objectDataXML_, std::shared_ptr<void> userData_)
    : userData(std::move(userData_)), revision(revision_), order(order_), commandId(commandId_), objectType(objectType_),
      objectGID(std::move(objectGID_)), objectDataType(commandDataTpe), objectDataXML(std::move(objectDataXML_))
{
}

QVariantMap SyncCommandDTO::encodeWithCoder() const
{
    QVariantMap m;
    m.insert(QStringLiteral("revision"), revision);
    m.insert(QStringLiteral("order"), order);
    m.insert(QStringLiteral("commandId"), commandId);
    m.insert(QStringLiteral("objectType"), objectType);
    // A null string is left out and an empty one is stored, so the two stay distinct: an absent
    // key reads back as a null string.
    if (!objectGID.isNull())
        m.insert(QStringLiteral("objectGID"), objectGID);
    m.insert(QStringLiteral("objectDataType"), objectDataType);
    if (!objectDataXML.isNull())
        m.insert(QStringLiteral("objectDataXML"), objectDataXML);
    return m;
}

std::optional<SyncCommandDTO> SyncCommandDTO::initWithCoder(const QVariant& archived)
{
    // Only something other than a map is refused. A key missing from the map reads as 0 or a null
    // string, so a map without commandId comes back as a create.
    if (archived.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = archived.toMap();
    SyncCommandDTO c;
    c.revision = m.value(QStringLiteral("revision")).toInt();
    c.order = m.value(QStringLiteral("order")).toInt();
    c.commandId = m.value(QStringLiteral("commandId")).toInt();
    c.objectType = m.value(QStringLiteral("objectType")).toInt();
    c.objectGID = m.value(QStringLiteral("objectGID")).toString();
    c.objectDataType = m.value(QStringLiteral("objectDataType")).toInt();
    c.objectDataXML = m.value(QStringLiteral("objectDataXML")).toString();
    return c;
}

bool SyncCommandDTO::parseObjectDataXML()
{
    XMLRecordReader reader;
    return parseObjectDataXML(reader);
}

bool SyncCommandDTO::parseObjectDataXML(XMLRecordReader& reader)
{
    // Compares the buffer's address and size, not the characters. This holds because the reading
    // shares the string: its buffer cannot be freed and reused meanwhile, and a write to
    // objectDataXML moves to a new one. Equal text in another buffer is just read again.
    const bool readBefore = m_readAhead && !objectDataXML.isEmpty() && m_readAhead->source.constData() == objectDataXML.constData() &&
                            m_readAhead->source.size() == objectDataXML.size();
    if (readBefore) {
        m_objectDataDict = m_readAhead->record;
        m_objectDataDictValid = m_readAhead->read;
    } else {
        m_objectDataDictValid = !objectDataXML.isEmpty() && reader.read(objectDataXML, m_objectDataDict);
    }
    // A reading serves one parse. The prepared record goes too, as it was made from the map that
    // has just been replaced.
    m_readAhead.reset();
    m_prepared.reset();
    const QVariant gid = m_objectDataDict.value(QStringLiteral("objectGID"));
    // The GID follows the record: without a text objectGID in it, the one the command was built
    // with is replaced by a null string.
    objectGID = gid.typeId() == QMetaType::QString ? gid.toString() : QString();
    return m_objectDataDictValid;
}

bool SyncCommandDTO::readObjectDataXMLAhead(XMLRecordReader& reader)
{
    auto ahead = std::make_shared<ReadAhead>();
    ahead->source = objectDataXML;
    // A failed reading is kept as well, so the next parse of this text answers false without
    // trying again.
    ahead->read = !objectDataXML.isEmpty() && reader.read(objectDataXML, ahead->record);
    const bool read = ahead->read;
    m_readAhead = std::move(ahead);
    return read;
}

QVariantList SyncCommandDTO::propertiesDictsArrayForPath(const QString& path) const
{
    return propertiesDictsArrayForPath(path, m_objectDataDict);
}

QVariantList SyncCommandDTO::propertiesDictsArrayForPath(const QString& path, const QVariantMap& dataDict)
{
    QVariant current = dataDict;
    for (const QString& part : path.split(QLatin1Char('.'))) {
        if (current.typeId() != QMetaType::QVariantMap)
            return {};
        current = current.toMap().value(part);
    }
    // An element that occurs once is a map and a repeated one is a list; both come back as a list.
    // A path that meets a list before its last part gives an empty one.
    if (current.typeId() == QMetaType::QVariantMap)
        return {current};
    if (current.typeId() == QMetaType::QVariantList)
        return current.toList();
    return {};
}
