#include "platform/foundation/Locale.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <cstdlib>

namespace {

std::atomic<unsigned> sGeneration{1};

QMutex& localeMutex()
{
    static QMutex m;
    return m;
}

QString& overrideIdentifier()
{
    static QString s;
    return s;
}

QString& environmentIdentifier()
{
    static QString s;
    return s;
}

bool& environmentRead()
{
    static bool b = false;
    return b;
}

QString readEnvironment()
{
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return Locale::identifierFromPosixName(QByteArray(v));
    }
    return QStringLiteral("en_US");
}

} // namespace

QString Locale::identifierFromPosixName(const QByteArray& posixName)
{
    QByteArray name = posixName.trimmed();
    QByteArray modifier;
    const int at = name.indexOf('@');
    if (at >= 0) {
        modifier = name.mid(at + 1);
        name = name.left(at);
    }
    const int dot = name.indexOf('.');
    if (dot >= 0)
        name = name.left(dot);
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return QStringLiteral("en_US");
    QString id = QString::fromLatin1(name).replace(QLatin1Char('-'), QLatin1Char('_'));
    // ICU keywords ("calendar=japanese") are kept; POSIX modifiers ("euro") are not.
    if (modifier.contains('='))
        id += QLatin1Char('@') + QString::fromLatin1(modifier);
    return id;
}

QString Locale::currentLocaleIdentifier()
{
    QMutexLocker lock(&localeMutex());
    if (!overrideIdentifier().isEmpty())
        return overrideIdentifier();
    if (!environmentRead()) {
        environmentIdentifier() = readEnvironment();
        environmentRead() = true;
    }
    return environmentIdentifier();
}

icu::Locale Locale::currentICULocale()
{
    return icuLocale(currentLocaleIdentifier());
}

icu::Locale Locale::icuLocale(const QString& identifier)
{
    if (identifier.isEmpty())
        return icu::Locale::getRoot();
    // "US" names no language. ICU would look an unknown language up in the
    // process's default locale (LANG) before the root, so the fixed locale of
    // the sync texts would change with the user's settings; it is the POSIX
    // English locale instead: Western digits, Gregorian calendar, "AM"/"PM".
    if (identifier == QLatin1String("US"))
        return icu::Locale("en_US_POSIX");
    QString id = identifier;
    if (!id.contains(QLatin1Char('@')) && (id.contains(QLatin1Char('.')) || id.contains(QLatin1Char('-'))))
        id = identifierFromPosixName(id.toLatin1());
    return icu::Locale::createCanonical(id.toLatin1().constData());
}

void Locale::setCurrentLocaleOverride(const QString& identifier)
{
    {
        QMutexLocker lock(&localeMutex());
        overrideIdentifier() = identifier;
    }
    noteRegionSettingsChanged();
}

void Locale::resetCurrentLocale()
{
    {
        QMutexLocker lock(&localeMutex());
        environmentRead() = false;
    }
    noteRegionSettingsChanged();
}

unsigned Locale::regionSettingsGeneration()
{
    return sGeneration.load(std::memory_order_acquire);
}

void Locale::noteRegionSettingsChanged()
{
    sGeneration.fetch_add(1, std::memory_order_acq_rel);
}
