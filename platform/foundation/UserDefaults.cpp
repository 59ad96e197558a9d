/*
 * Stores named settings suites as JSON files, each mirrored in memory and brought up to date
 * before a read. A read polls inotify, and only when an event or a missing watch calls for it does
 * the suite stat its file and, if the stamp differs, parse it again. Setters refresh first, change
 * the map and rewrite the whole file, unless a HeldWrites object is alive; then the suite is
 * marked held and written when the last one ends. Locks are taken in the order suite mutex, then
 * file, registry or watch mutex, and the registry mutex must be free when a path is worked out.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/LogSink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// Guards the registry and the storage override. It is not recursive, and storageDirectory takes
// it, so code holding it must not ask a suite for its path.
std::mutex gRegistryMutex;
std::map<QString, std::shared_ptr<UserDefaults>>& registry()
{
    // Holds owning pointers, so a suite obtained through suiteNamed stays alive, with its watch
    // and loaded values, until the registry itself is destroyed.
    static std::map<QString, std::shared_ptr<UserDefaults>> r;
    return r;
}
QString& storageOverride()
{
    static QString s;
    return s;
}
// Bumped by setStorageDirectory: every suite takes its file path again.
std::atomic<quint64> gStorageGeneration{1};
// How many UserDefaults::HeldWrites live.
std::atomic<int> gHeldWritesDepth{0};

QString standardSuiteName()
{
    const QString app = QCoreApplication::applicationName();
    return app.isEmpty() ? QStringLiteral("macTallora") : app;
}

const QString kDataTag = QStringLiteral("@data");
const QString kDateTag = QStringLiteral("@date");

QJsonValue toJson(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QJsonValue(QJsonValue::Null);
    if (v.metaType() == QMetaType::fromType<Date>())
        return QJsonObject{{kDateTag, v.value<Date>().timeIntervalSince1970()}};
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        return QJsonValue(v.toLongLong());
    case QMetaType::Double: case QMetaType::Float: return v.toDouble();
    case QMetaType::QByteArray: return QJsonObject{{kDataTag, QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        return QJsonObject{{kDateTag, static_cast<double>(v.toDateTime().toMSecsSinceEpoch()) / 1000.0}};
    case QMetaType::QStringList: case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant& e : v.toList())
            a.append(toJson(e));
        return a;
    }
    case QMetaType::QVariantMap: case QMetaType::QVariantHash: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), toJson(it.value()));
        return o;
    }
    default:
        return v.toString();
    }
}

// Reverses toJson, though not type for type: an int comes back as LongLong, a QDateTime as Date
// and a QStringList as QVariantList. Setters pass their values through both functions, so memory
// holds the same types before and after a reload.
QVariant fromJson(const QJsonValue& j)
{
    switch (j.type()) {
    case QJsonValue::Bool: return j.toBool();
    case QJsonValue::Double: {
        // Qt's variant tells integers from fractions, which keeps large 64-bit integers exact
        // instead of forcing them through a double.
        const QVariant raw = j.toVariant();
        if (raw.metaType().id() == QMetaType::LongLong)
            return raw;
        return j.toDouble();
    }
    case QJsonValue::String: return j.toString();
    case QJsonValue::Array: {
        QVariantList l;
        for (const QJsonValue& e : j.toArray())
            l.append(fromJson(e));
        return l;
    }
    case QJsonValue::Object: {
        const QJsonObject o = j.toObject();
        // Only an object with the tag as its sole key and a value of the expected type is
        // unpacked; anything else stays an ordinary map.
        if (o.size() == 1 && o.contains(kDataTag) && o.value(kDataTag).isString())
            return QByteArray::fromBase64(o.value(kDataTag).toString().toLatin1());
        if (o.size() == 1 && o.contains(kDateTag) && o.value(kDateTag).isDouble())
            return QVariant::fromValue(Date(o.value(kDateTag).toDouble()));
        QVariantMap m;
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), fromJson(it.value()));
        return m;
    }
    default:
        return {};
    }
}

// Identity of the file's current content as seen by stat: inode, size and
// modification time (a rename gives a new inode).
bool fileStamp(const QString& path, qint64& stamp, qint64& size)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    stamp = static_cast<qint64>(st.st_ino) * 1000003 + static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL
            + st.st_mtim.tv_nsec;
    size = st.st_size;
    return true;
}


// The folders of the suites in use, watched with one inotify instance for the
// process. An event naming a suite's file (or the loss of the folder's watch)
// is handed to the suite through its flag; the suite then looks at the file.
// Events are queued by the kernel while the writing call runs, so a poll made
// after another writer finished sees its change.
class FolderWatch {
public:
    static FolderWatch& shared()
    {
        static FolderWatch* watch = new FolderWatch();  // lives for the whole process
        return *watch;
    }

    // Watches the file's folder for the flag's owner; false when the folder
    // cannot be watched (missing, no inotify): the owner then checks the file
    // on every read.
    bool watch(const void* owner, std::atomic<int>* flag, const QString& path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A suite has at most one watch entry, so a move to another folder drops the old one
        // first.
        forgetLocked(owner);
        if (m_fd < 0)
            return false;
        const QFileInfo info(path);
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(info.absolutePath()).constData(),
                                           IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                               | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (wd < 0)
            return false;
        // inotify returns the same descriptor for a folder that is already watched, so suites in
        // one folder share a list and are told apart by file name.
        m_watchers[wd].push_back({QFile::encodeName(info.fileName()), owner, flag});
        m_folderOf[owner] = wd;
        return true;
    }

    // Must run before the owner is destroyed, since the list keeps a raw pointer to the owner's
    // flag.
    void forget(const void* owner)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        forgetLocked(owner);
    }

    // Takes the queued events (one non-blocking read when there are none).
    void poll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd < 0)
            return;
        // The kernel writes inotify_event structures straight into this buffer, so it needs their
        // alignment.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            // Events vary in size: each header is followed by len bytes of file name, and the step
            // to the next event has to include them.
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                handleLocked(*e);
                at += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
    }

private:
    struct Watcher {
        QByteArray fileName;
        const void* owner;
        // Points into the suite: 0 means no news, 1 means look at the file, 2 means that the watch
        // must be set up again. It is atomic because a poll made by one suite raises the flags of
        // others without holding their mutexes.
        std::atomic<int>* flag;
    };

    FolderWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

    void handleLocked(const inotify_event& e)
    {
        if (e.mask & IN_Q_OVERFLOW) {
            // Events were lost: every suite looks at its file again.
            for (auto& [wd, watchers] : m_watchers)
                for (Watcher& w : watchers)
                    w.flag->store(1);
            return;
        }
        auto it = m_watchers.find(e.wd);
        if (it == m_watchers.end())
            return;
        if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            // The folder went: its suites set up a new watch on their next read.
            for (Watcher& w : it->second) {
                w.flag->store(2);
                m_folderOf.erase(w.owner);
            }
            // After IN_IGNORED the kernel has already dropped the watch. In the other cases it is
            // removed here, and the IN_IGNORED that follows finds no list and is passed over.
            if (!(e.mask & IN_IGNORED))
                ::inotify_rm_watch(m_fd, e.wd);
            m_watchers.erase(it);
            return;
        }
        // Without a name the event concerns the folder itself, not a file in it.
        if (e.len == 0)
            return;
        // The kernel pads the name with zero bytes; building from the C string stops at the first
        // one, so the comparison sees the bare name.
        const QByteArray name(e.name);
        for (Watcher& w : it->second)
            if (w.fileName == name)
                w.flag->store(1);
    }

    void forgetLocked(const void* owner)
    {
        auto folder = m_folderOf.find(owner);
        if (folder == m_folderOf.end())
            return;
        auto it = m_watchers.find(folder->second);
        if (it != m_watchers.end()) {
            auto& list = it->second;
            list.erase(std::remove_if(list.begin(), list.end(), [owner](const Watcher& w) { return w.owner == owner; }), list.end());
            // The watch belongs to the whole folder and may go only when no other suite there
            // still needs it.
            if (list.empty()) {
                ::inotify_rm_watch(m_fd, it->first);
                m_watchers.erase(it);
            }
        }
        m_folderOf.erase(folder);
    }

    std::mutex m_mutex;
    int m_fd = -1;
    std::unordered_map<int, std::vector<Watcher>> m_watchers;
    std::unordered_map<const void*, int> m_folderOf;
};

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults()
{
    return suiteNamed(standardSuiteName());
}

std::shared_ptr<UserDefaults> UserDefaults::suiteNamed(const QString& suiteName)
{
    // An empty name and the standard name lead to the same object, so both share one set of values
    // and one lock.
    const QString name = suiteName.isEmpty() ? standardSuiteName() : suiteName;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto& r = registry();
    auto it = r.find(name);
    if (it != r.end())
        return it->second;
    auto suite = std::make_shared<UserDefaults>(name);
    r.emplace(name, suite);
    return suite;
}

QString UserDefaults::storageDirectory()
{
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        if (!storageOverride().isEmpty())
            return storageOverride();
    }
    QString org = QCoreApplication::organizationName();
    if (org.isEmpty())
        org = QStringLiteral("Tallora");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + org;
}

void UserDefaults::setStorageDirectory(const QString& path)
{
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    storageOverride() = path;
    // Suites are not touched here. Each notices the new number at its next access and works out
    // its path again.
    ++gStorageGeneration;
}

UserDefaults::UserDefaults(QString name) : m_name(std::move(name)) {}

UserDefaults::~UserDefaults()
{
    FolderWatch::shared().forget(this);
}

QString UserDefaults::filePath() const
{
    QString safe = m_name;
    // A slash would otherwise place the file in a subfolder: the suite "a/b" is stored as
    // "a_b.json".
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    return storageDirectory() + QLatin1Char('/') + safe + QStringLiteral(".json");
}

const QString& UserDefaults::currentPathLocked() const
{
    // Read before the path is worked out. If the directory changes in between, the older number is
    // remembered, and the next call sees a difference and takes the path again.
    const quint64 generation = gStorageGeneration.load();
    if (generation != m_pathGeneration || m_fileEvent.load() == 2) {
        m_path = filePath();
        m_pathGeneration = generation;
        // Watching starts before the file is looked at, so that no change
        // falls between the two; a failed watch leaves the flag at 2.
        m_fileEvent.store(FolderWatch::shared().watch(this, &m_fileEvent, m_path) ? 1 : 2);
    }
    return m_path;
}

// The caller holds m_mutex. The steps run from cheap to costly: flag, then stat, then parsing, and
// most reads end at the flag when nothing has changed.
void UserDefaults::refreshLocked() const
{
    // Held values are newer than whatever the file holds.
    if (m_held)
        return;
    const QString& path = currentPathLocked();
    FolderWatch::shared().poll();
    int event = 1;
    // Turns 1 into 0 and goes on to look at the file. A 0 ends the read here. A 2 fails the
    // exchange but also goes on, and it stays 2, so the file is checked on each read and the next
    // call tries the watch again.
    if (!m_fileEvent.compare_exchange_strong(event, 0) && event == 0)
        return;
    qint64 stamp = -1, size = -1;
    if (!fileStamp(path, stamp, size)) {
        // No file (yet, or removed by hand): nothing stored.
        if (m_loadedStamp != -1 || m_loadedPath != path) {
            m_values.clear();
            ++m_changeCount;
            m_loadedStamp = -1;
            m_loadedSize = -1;
            m_loadedPath = path;
        }
        return;
    }
    // An event does not prove new content: the suite's own writes raise one too, and their stamp
    // was recorded when they were made.
    if (stamp == m_loadedStamp && size == m_loadedSize && path == m_loadedPath)
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        logMessage("General", LogLevel::Info, "UserDefaults: cannot read '%@': %@", path, f.errorString());
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    ++m_changeCount;
    // The stamp was taken before the file was read, so a replacement made in between carries a
    // different stamp and is loaded once its event arrives.
    m_loadedStamp = stamp;
    m_loadedSize = size;
    m_loadedPath = path;
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        // Keep the damaged file for the user to look at; the suite starts empty.
        logMessage("NSLog", LogLevel::Error, "UserDefaults: '%@' is not a valid settings file (%@); it is kept as '%@.broken'",
                   path, err.errorString(), path);
        QFile::remove(path + QStringLiteral(".broken"));
        QFile::copy(path, path + QStringLiteral(".broken"));
        m_values.clear();
        return;
    }
    m_values = fromJson(doc.object()).toMap();
}

namespace {

// Rebuilds the whole document from the map, since a suite is written as one file and not key by
// key.
QByteArray fileContent(const QVariantMap& values)
{
    QJsonObject o;
    for (auto it = values.begin(); it != values.end(); ++it)
        o.insert(it.key(), toJson(it.value()));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

} // namespace

// The caller holds m_mutex and has already changed m_values. While writes are held this only marks
// the suite and reports success, so true does not mean that the file has the change.
bool UserDefaults::writeLocked()
{
    ++m_changeCount;
    // Tells writeHeld, which works without m_mutex for a while, that its copy of the values is out
    // of date.
    ++m_writeSerial;
    if (gHeldWritesDepth.load() > 0) {
        m_held = true;
        return true;
    }
    m_held = false;
    const QString path = currentPathLocked();
    std::lock_guard<std::mutex> file(m_fileMutex);
    if (!writeFile(path, fileContent(m_values)))
        return false;
    // Recording the stamp of the new file keeps the next refresh from parsing what was just
    // written.
    fileStamp(path, m_loadedStamp, m_loadedSize);
    m_loadedPath = path;
    return true;
}

bool UserDefaults::writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and renames it over the target in commit, so a reader
    // finds the old content or the new, never half of it. A failed write also makes commit fail,
    // which is why the result of write is not tested.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        logMessage("NSLog", LogLevel::Error, "UserDefaults: cannot write '%@': %@", path, f.errorString());
        return false;
    }
    f.write(content);
    if (!f.commit()) {
        logMessage("NSLog", LogLevel::Error, "UserDefaults: cannot write '%@': %@", path, f.errorString());
        return false;
    }
    return true;
}

// Works in three steps: copy the content under m_mutex, write it under m_fileMutex alone, then
// record the result under m_mutex. Readers are therefore not kept waiting for the disk. If the
// write fails, m_held stays set, so memory keeps answering and a later flush tries again.
void UserDefaults::writeHeld()
{
    QByteArray content;
    QString path;
    quint64 serial = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_held)
            return;
        // Still held until the file has them: reads keep answering from memory.
        content = fileContent(m_values);
        path = currentPathLocked();
        // Identifies the state that was copied; both later checks compare against it.
        serial = m_writeSerial.load();
    }
    {
        // m_mutex is not taken inside this block. writeLocked takes the two in the order m_mutex,
        // m_fileMutex, and the reverse order here could deadlock.
        std::lock_guard<std::mutex> file(m_fileMutex);
        // A newer change is written (or held) by its own writer.
        if (serial != m_writeSerial.load() || !writeFile(path, content))
            return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A change made during the write has its own writer. Clearing m_held now could let a refresh
    // replace that newer value with the file's.
    if (serial != m_writeSerial.load())
        return;
    m_held = false;
    fileStamp(path, m_loadedStamp, m_loadedSize);
    m_loadedPath = path;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refreshLocked();
    auto it = m_values.constFind(key);
    // A stored value wins over a registered default, which answers only when the key is absent
    // from the file's values.
    if (it != m_values.constEnd())
        return it.value();
    return m_registered.value(key);
}

bool UserDefaults::hasKey(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refreshLocked();
    // Registered defaults do not count, so this can be false for a key that objectForKey answers.
    return m_values.contains(key);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // Strings and numbers are given as text; a bool, date, list or data value yields an empty
    // string instead of a converted one.
    if (v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::Double
        || v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int)
        return v.toString();
    return {};
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        // For text, "yes", "true" or a non-zero whole number counts as true: " YES " and "2" do,
        // while "no" and "0.5" do not, since neither parses as an integer.
        return s == QLatin1String("yes") || s == QLatin1String("true") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    // The cast cuts off the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (v.metaType().id() == QMetaType::Double)
        return static_cast<qint64>(v.toDouble());
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return v.toLongLong();
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return v.toDouble();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

std::optional<Date> UserDefaults::dateForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType() == QMetaType::fromType<Date>())
        return v.value<Date>();
    if (v.metaType().id() == QMetaType::QDateTime)
        return Date(static_cast<double>(v.toDateTime().toMSecsSinceEpoch()) / 1000.0);
    return std::nullopt;
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList)
        return v.toList();
    return {};
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    QStringList out;
    for (const QVariant& e : arrayForKey(key)) {
        // One element that is not a string makes the whole result empty, so callers do not get a
        // list with gaps.
        if (e.metaType().id() != QMetaType::QString)
            return {};
        out.append(e.toString());
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.metaType().id() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refreshLocked();
    return m_values;
}

bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    // Has to come before the lock, because removeObjectForKey takes the same non-recursive mutex.
    if (!value.isValid())
        return removeObjectForKey(key);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The whole file is rewritten from m_values, so changes that another writer made to other keys
    // must be loaded first or they would be lost.
    refreshLocked();
    // Keep the value in the form it will have after a re-read.
    QVariant stored = fromJson(toJson(value));
    // The file already holds it: writing it whole again would only cost a disk flush.
    auto it = m_values.constFind(key);
    // Compared after conversion, so setting the int 5 twice matches the stored LongLong 5. A stamp
    // of -1 means that there is no file yet, and then the write goes ahead.
    if (it != m_values.constEnd() && it.value() == stored && m_loadedStamp != -1)
        return true;
    m_values.insert(key, std::move(stored));
    return writeLocked();
}

// Applies the whole map under one lock and writes the file once. An entry with an invalid value
// removes its key.
bool UserDefaults::setValuesForKeys(const QVariantMap& values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refreshLocked();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isValid())
            m_values.insert(it.key(), fromJson(toJson(it.value())));
        else
            m_values.remove(it.key());
    }
    return writeLocked();
}

bool UserDefaults::setDate(const Date& value, const QString& key)
{
    return setObject(QVariant::fromValue(value), key);
}

bool UserDefaults::removeObjectForKey(const QString& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    refreshLocked();
    // Removing an absent key succeeds without a write and without moving the change count.
    if (!m_values.contains(key))
        return true;
    m_values.remove(key);
    return writeLocked();
}

// Acts on the file at once, even while writes are held, and counts a missing file as success.
// Registered defaults are kept, so reads fall back to them afterwards.
bool UserDefaults::removeAllObjects()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.clear();
    m_held = false;
    ++m_changeCount;
    // Makes a writeHeld that has already copied the old values give up instead of bringing the
    // deleted file back.
    ++m_writeSerial;
    const QString path = currentPathLocked();
    std::lock_guard<std::mutex> file(m_fileMutex);
    const bool ok = !QFileInfo::exists(path) || QFile::remove(path);
    m_loadedStamp = -1;
    m_loadedSize = -1;
    m_loadedPath = path;
    return ok;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept in memory only and not written to the file. The round trip through JSON gives defaults
    // the same types as stored values.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), fromJson(toJson(it.value())));
}

bool UserDefaults::synchronize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Setters write by themselves, so this only picks up changes made to the file by others. Held
    // values stay held.
    refreshLocked();
    return true;
}

UserDefaults::HeldWrites::HeldWrites()
{
    ++gHeldWritesDepth;
}

UserDefaults::HeldWrites::~HeldWrites()
{
    // With nested or parallel objects, only the one that brings the count to 0 writes the held
    // suites.
    if (--gHeldWritesDepth == 0)
        writeHeldChanges();
}

void UserDefaults::writeHeldChanges()
{
    std::vector<std::shared_ptr<UserDefaults>> suites;
    {
        // The pointers are copied so that the registry lock is free again before writeHeld, which
        // may need it to work out a path.
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        for (const auto& [name, suite] : registry())
            suites.push_back(suite);
    }
    // With the count at 0, a change made during the flush goes to disk directly instead of being
    // held. The old depth is added back rather than assigned, so objects created or ended
    // meanwhile stay counted: depth 2 with one ending goes 0, -1, then 1.
    const int depth = gHeldWritesDepth.exchange(0);
    for (const auto& suite : suites)
        suite->writeHeld();
    gHeldWritesDepth += depth;
}

quint64 UserDefaults::changeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Refreshing first lets the count include changes made to the file from outside. It moves on
    // reloads, writes and clearing, so an equal number means that the values seen earlier still
    // hold.
    refreshLocked();
    return m_changeCount;
}
