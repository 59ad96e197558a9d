#pragma once
// User defaults: small typed key-value suites kept in one JSON file per suite
// under the XDG config folder ($XDG_CONFIG_HOME/Tallora/<suite>.json).
//
// - The standard suite belongs to the running application; shared suites
//   (such as "group.com.tallora.mac") are named.
// - Every write rewrites the whole file at once (temporary file + rename), so a
//   crash never leaves half a file and another process sees the value; while
//   a HeldWrites lives, the files are written when the last one ends.
// - A change of the file by another process or by hand is seen by the next
//   read: the suite's folder is watched (inotify), and a read looks at the
//   file (stat, and a re-read when it changed) only after an event named it.
//   Where the folder cannot be watched, every read looks at the file. The
//   folder is taken again after setStorageDirectory.
// - Values: bool, integer, double, text, data (QByteArray), Date, lists and
//   dictionaries of these. Data and dates are kept as {"@data": base64} and
//   {"@date": seconds since 1970} in the file.
// - Thread-safe: one lock per suite; all handles to a suite share one object.
#include "platform/foundation/Date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class UserDefaults {
public:
    // The application's own suite.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    // A named suite; the same object for every call with one name.
    static std::shared_ptr<UserDefaults> suiteNamed(const QString& suiteName);
    // The name of the shared application-group suite.
    static QString sharedSuiteName() { return QStringLiteral("group.com.tallora.mac"); }
    static std::shared_ptr<UserDefaults> sharedUserDefaults() { return suiteNamed(sharedSuiteName()); }

    // The folder holding the suite files. Tests may point it elsewhere; an
    // empty text restores the XDG config folder.
    static QString storageDirectory();
    static void setStorageDirectory(const QString& path);

    QString suiteName() const { return m_name; }
    QString filePath() const;

    // Reads: a missing key answers the registered default, else invalid / the
    // type's zero value.
    QVariant objectForKey(const QString& key) const;
    bool hasKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    std::optional<Date> dateForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    // Every stored value (without registered defaults).
    QVariantMap dictionaryRepresentation() const;

    // Writes: each one is written out at once; the answer says whether the
    // file was written. An invalid QVariant removes the key.
    bool setObject(const QVariant& value, const QString& key);
    bool setBool(bool value, const QString& key) { return setObject(value, key); }
    bool setInteger(qint64 value, const QString& key) { return setObject(value, key); }
    bool setDouble(double value, const QString& key) { return setObject(value, key); }
    bool setString(const QString& value, const QString& key) { return setObject(value, key); }
    bool setData(const QByteArray& value, const QString& key) { return setObject(value, key); }
    bool setDate(const Date& value, const QString& key);
    // Several values in one write (an invalid value removes its key).
    bool setValuesForKeys(const QVariantMap& values);
    bool removeObjectForKey(const QString& key);
    // Removes every value of the suite (and its file).
    bool removeAllObjects();

    // Defaults answered for keys that hold no value; never stored.
    void registerDefaults(const QVariantMap& defaults);

    // Re-reads the file when it changed and writes pending state out; answers
    // whether the suite is in step with its file. Held writes stay held.
    bool synchronize();

    // While one lives (on any thread), a write changes the values every
    // reader of this process sees at once, and the suites' files are written
    // when the last one ends, on the thread that ends it: one disk flush a
    // suite instead of one a key, for a start that sets many keys before its
    // first window shows, and none on a thread that must not wait for the
    // disk (a worker holds the writes the main thread makes meanwhile). A
    // crash meanwhile loses those writes, never a file. The held files are
    // written outside the suites' locks: reads and held writes on other
    // threads go on while the disk flushes.
    class HeldWrites {
    public:
        HeldWrites();
        ~HeldWrites();
        HeldWrites(const HeldWrites&) = delete;
        HeldWrites& operator=(const HeldWrites&) = delete;
    };
    // Writes every suite's held changes now (a program about to end at once).
    static void writeHeldChanges();
    // Grows whenever the values change as this process sees them (its own
    // writes, re-reads of the file): callers keep what they derived from the
    // suite until it grows.
    quint64 changeCount() const;

    // Dates are carried in QVariants as this type.
    static QVariant dateValue(const Date& d) { return QVariant::fromValue(d); }

    explicit UserDefaults(QString name);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    void refreshLocked() const;
    bool writeLocked();
    // The held values written to the file, the suite's lock taken only to
    // copy them and to note the write.
    void writeHeld();
    // The file written whole with the given content (the file lock held).
    bool writeFile(const QString& path, const QByteArray& content);
    // The file the reads and writes use: filePath() as of the last
    // setStorageDirectory, with the folder watch set up for it.
    const QString& currentPathLocked() const;

    QString m_name;
    mutable std::mutex m_mutex;
    mutable QVariantMap m_values;
    QVariantMap m_registered;
    mutable qint64 m_loadedStamp = -1;
    mutable qint64 m_loadedSize = -1;
    mutable QString m_loadedPath;
    mutable QString m_path;
    mutable quint64 m_changeCount = 0;
    mutable quint64 m_pathGeneration = 0;
    // Changed values that a HeldWrites keeps from the file.
    bool m_held = false;
    // Grows with every change of the values meant for the file (under
    // m_mutex): a held write copied at one count is not written over a
    // newer one.
    std::atomic<quint64> m_writeSerial{0};
    // Orders the writes of the file itself; taken after m_mutex, or alone.
    std::mutex m_fileMutex;
    // Set by the folder watch: 0 nothing happened to the file, 1 an event
    // named it, 2 the watch is gone (folder removed) or was never set.
    mutable std::atomic<int> m_fileEvent{2};
};
