#pragma once
// The root of every synchronised entity: its identifier (`GID`, given on
// insertion), its creation date and the XML record machinery (value texts,
// the attribute list, the snapshot taken before an edit and the diff against
// it).
#include "core/model/TalloraDataModel.h"
#include "platform/store/ManagedObject.h"

#include <QVariantMap>
#include <optional>
#include <utility>
#include <vector>

// Attribute name and value text pairs of a record, in writing order.
using XMLAttributes = std::vector<std::pair<QString, QString>>;

class GIDGenerator {
public:
    // A new globally unique identifier: letters, digits and hyphens.
    static QString generateGID();
};

class SyncObject : public ManagedObject {
public:
    TL_ENTITY(SyncObject, "SyncObject")
    TL_DATE(objectCreationDate, setObjectCreationDate)
    TL_INTEGER(objectXMLDataType, setObjectXMLDataType)

    // The identifier; an empty one is logged with the call stack.
    QString GID() const;
    void setGID(const QString& gid);

    void awakeFromInsert() override;

    virtual int syncObjectType() const { return 20; }
    // The full XML record; the root's own is "<objectData objectGID='%@'></objectData>".
    virtual QString objectDataXML() const;
    // The record as a diff of a change of the child lists alone reads it:
    // the identifier and every child list, as the full record has them. A
    // kind that writes no shorter form gives its full record.
    virtual QString childListsRecord() const { return objectDataXML(); }

    // Value texts of a record: escaped; nothing and empty give the empty text.
    static QString xmlValue(const QString& text);
    static QString xmlValue(const char* text) { return xmlValue(QString::fromUtf8(text)); }
    static QString xmlValue(double number);
    static QString xmlValue(qint64 number);
    static QString xmlValue(int number) { return xmlValue(qint64(number)); }
    static QString xmlValue(bool flag);
    // A date as the sync date text; an empty text when there is none or the
    // text does not read back.
    static QString xmlValue(const OptionalDate& date);
    static QString xmlValue(const Date& date) { return xmlValue(OptionalDate(date)); }
    // Any stored value: texts, numbers and flags.
    static QString xmlValueOfVariant(const QVariant& value);

    static QString xmlStringWithAttributesDict(const XMLAttributes& attributes);
    // The same text appended to out, and its length: a record that holds
    // its attributes among other parts is written into one text.
    static void appendAttributesText(QString& out, const XMLAttributes& attributes);
    static qsizetype attributesTextSize(const XMLAttributes& attributes);
    static QString xmlImageFileNameValue(const QString& imageFileName);

    // The snapshot before an edit.
    QString saveObjectDataXML();
    // The snapshot of an edit that changed only the record's child lists
    // (a transaction's category lines), none of its own attributes, taken
    // once the edit is made: the next diff is the same as against the record
    // before. It holds the identifier and the child lists alone, so it is
    // no snapshot of the attributes: once a diff has read it, or the
    // object's values changed before one did, the object has no snapshot,
    // and the change after is recorded whole unless a snapshot is taken
    // first. Another snapshot taken or set replaces it; a lock keeps it as
    // a snapshot that names no attribute.
    void savePresentObjectDataXML();
    const QString& savedObjectDataXML() const;
    void setSavedObjectDataXML(const QString& xml)
    {
        savedRecord().xml = xml;
        m_saved->present = false;
    }
    void lockSaveObjectDataXML()
    {
        ++savedRecord().lockCounter;
        m_saved->present = false;
    }
    void unlockSaveObjectDataXML()
    {
        if (m_saved && m_saved->lockCounter > 0)
            --m_saved->lockCounter;
    }
    bool isLockedSaveObjectDataXML() const { return saveLockCounter() > 0; }
    int saveLockCounter() const { return m_saved ? m_saved->lockCounter : 0; }

    // The change since the snapshot: the full record when there is no
    // snapshot, a diff record otherwise, none when a record does not parse.
    std::optional<QString> diffSavedObjectDataXML() const;
    // The same change between two records. A record of this writer's form
    // (quoted attributes, nested elements, no text, values that read back
    // as written) is compared as text; any other goes through the parser,
    // as diffOfRecordsParsed, whose answer the text comparison gives too.
    static std::optional<QString> diffOfRecords(const QString& current, const QString& saved);
    // The same for a record and itself (the identifier and every child list
    // whole), read once.
    static std::optional<QString> diffOfRecordWithItself(const QString& record);
    static std::optional<QString> diffOfRecordsParsed(const QString& current, const QString& saved);
    static QVariantMap diffBetweenDict(const QVariantMap& current, const QVariantMap& older);
    static QString xmlFromDict(const QVariantMap& dict);
    static QString xmlFromDict(const QVariantMap& dict, const QString& rootElement);
    static QString xmlFromArray(const QVariantList& array, const QString& elementsName);

    // The sync date text of a date ("yyyy-MM-dd HH:mm:ss Z", US locale).
    static QString syncDateString(const Date& date);
    static OptionalDate dateFromSyncString(const QString& text);

private:
    // The snapshot and its lock, made on first use: most loaded objects are
    // never edited, and a loaded book holds a great many of them.
    struct SavedRecord {
        QString xml;
        int lockCounter = 0;
        // The snapshot is the present record while the value stamp is this.
        mutable bool present = false;
        uint32_t presentStamp = 0;
    };
    SavedRecord& savedRecord()
    {
        if (!m_saved)
            m_saved = std::make_unique<SavedRecord>();
        return *m_saved;
    }
    std::unique_ptr<SavedRecord> m_saved;
};

using SyncObjectPtr = std::shared_ptr<SyncObject>;
