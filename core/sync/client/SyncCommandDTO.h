#pragma once
// One change of one synchronised object: a commit command the device uploads
// or an update command the service sent. The entity record travels as text
// and is parsed only when an applier asks for it.
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <optional>

class XMLRecordReader;

// What an applier reads of a record ahead of its apply, off the main thread
// (each kind its own derived type).
struct SyncPreparedRecord {
    virtual ~SyncPreparedRecord() = default;
};

// Stored values of SyncCommandDTO::commandId and objectDataType.
enum class SyncCommandKind : int { Create = 0, Update = 1, Delete = 2 };
enum class SyncDataType : int { Full = 0, Diff = 1 };

class SyncCommandDTO {
public:
    SyncCommandDTO() = default;
    SyncCommandDTO(int revision, int order, int commandId, int objectType, QString objectGID, int commandDataTpe,
                   QString objectDataXML, std::shared_ptr<void> userData = {});

    std::shared_ptr<void> userData;  // the caller's; never archived
    int revision = 0;
    int order = 0;
    int commandId = 0;
    int objectType = 0;
    QString objectGID;
    int objectDataType = 0;
    QString objectDataXML;

    bool objectDataDictValid() const { return m_objectDataDictValid; }
    const QVariantMap& objectDataDict() const { return m_objectDataDict; }
    QVariantMap& objectDataDict() { return m_objectDataDict; }

    // A downloaded record that did not decipher or is not XML: the command
    // must not be applied as if it carried an empty record.
    bool isObjectDataInvalid() const { return m_objectDataInvalid; }
    void markObjectDataInvalid() { m_objectDataInvalid = true; }

    bool isCreate() const { return commandId == int(SyncCommandKind::Create); }
    bool isUpdate() const { return commandId == int(SyncCommandKind::Update); }
    bool isDelete() const { return commandId == int(SyncCommandKind::Delete); }
    bool isDiff() const { return objectDataType == int(SyncDataType::Diff); }

    // The seven archived fields as a keyed-archive dictionary, and back (the
    // parsed record starts empty).
    QVariantMap encodeWithCoder() const;
    static std::optional<SyncCommandDTO> initWithCoder(const QVariant& archived);

    // Parses the record into objectDataDict, takes objectGID from it and
    // answers whether the record read.
    bool parseObjectDataXML();
    // The same with a batch's reader, its parser context kept for the next
    // record.
    bool parseObjectDataXML(XMLRecordReader& reader);
    // Reads the record now (where the download's threads have it at hand)
    // and answers whether it read; the command itself stays as it is. The
    // next parse of this same text takes that reading instead of reading
    // again; once the text changes, the reading is passed over.
    bool readObjectDataXMLAhead(XMLRecordReader& reader);
    // Drops the parsed record (its text changed): the next use parses again.
    void releaseParsedObjectDataXML()
    {
        m_objectDataDict.clear();
        m_objectDataDictValid = false;
        m_readAhead.reset();
        m_prepared.reset();
    }

    // What the record's applier read of the parsed record ahead of its apply
    // (set once the record no longer changes); none until then, and again
    // once the record is parsed anew or dropped.
    const std::shared_ptr<const SyncPreparedRecord>& preparedRecord() const { return m_prepared; }
    void setPreparedRecord(std::shared_ptr<const SyncPreparedRecord> prepared) { m_prepared = std::move(prepared); }

    // The attribute maps of the elements at a dotted path ("categories.category").
    QVariantList propertiesDictsArrayForPath(const QString& path) const;
    static QVariantList propertiesDictsArrayForPath(const QString& path, const QVariantMap& dataDict);

private:
    // A reading made ahead, with the text it was made from (held, so that
    // any change of objectDataXML makes a text of its own).
    struct ReadAhead {
        QString source;
        QVariantMap record;
        bool read = false;
    };
    std::shared_ptr<const ReadAhead> m_readAhead;
    std::shared_ptr<const SyncPreparedRecord> m_prepared;
    bool m_objectDataDictValid = false;
    bool m_objectDataInvalid = false;
    QVariantMap m_objectDataDict;
};
