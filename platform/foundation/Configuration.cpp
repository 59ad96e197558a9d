/*
 * Answers configuration lookups from two maps behind one mutex: values set in code, and values
 * merged from the files. The override map is asked first, and the files are read only when a key
 * is not found there. After the first such read the merged map is kept until reloadConfiguration()
 * marks it as stale; overrides survive a reload.
 */
#include "platform/foundation/Configuration.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <mutex>

namespace platform {

namespace {

struct State {
    std::mutex mutex;
    QHash<QString, QString> overrides;
    bool loaded = false;
    QHash<QString, QString> files;
};

State& state()
{
    static State s;
    return s;
}

// A missing file is passed over silently, while an unreadable or malformed one is logged and adds
// nothing. This runs with the state's mutex held, and std::mutex is not recursive, so nothing
// called from here may look up a configuration value.
void mergeFile(QHash<QString, QString>& into, const QString& path)
{
    QFile f(path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        logMessage("NSLog", LogLevel::Error, "Configuration file '%@' cannot be read: %@", path, f.errorString());
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        logMessage("NSLog", LogLevel::Error, "Configuration file '%@' is not a JSON object: %@", path, err.errorString());
        return;
    }
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Entries that are not text are skipped, so a number or nested object leaves an earlier
        // layer's value in place.
        if (it.value().isString())
            into.insert(it.key(), it.value().toString());
    }
}

void loadLocked(State& s)
{
    if (s.loaded)
        return;
    s.files.clear();
    const QString shipped = resourcePath(QStringLiteral("configuration"));
    // Later files overwrite earlier ones, so the merge runs from weakest to strongest: a key in
    // a.json and b.json takes b.json's value, and the user's file, merged last, beats both.
    for (const QString& name : QDir(shipped).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        mergeFile(s.files, shipped + QLatin1Char('/') + name);
    mergeFile(s.files, QStringLiteral("/etc/tallora/configuration.json"));
    // The name is read at load time, so one set after the first load counts only after a reload.
    QString org = QCoreApplication::organizationName();
    if (org.isEmpty())
        org = QStringLiteral("Tallora");
    mergeFile(s.files, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + org
                           + QStringLiteral("/configuration.json"));
    s.loaded = true;
}

} // namespace

std::optional<QString> configurationValue(const QString& key)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto o = s.overrides.constFind(key);
    if (o != s.overrides.constEnd())
        return o.value();
    loadLocked(s);
    auto it = s.files.constFind(key);
    if (it == s.files.constEnd())
        return std::nullopt;
    return it.value();
}

void setConfigurationValue(const QString& key, std::optional<QString> value)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (value)
        s.overrides.insert(key, *value);
    else
        s.overrides.remove(key);
}

void reloadConfiguration()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = false;
}

} // namespace platform
