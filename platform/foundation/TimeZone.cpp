/*
 * Wraps immutable, shared ICU zones in a value type and decides which zone counts as the system
 * one. That choice is made on first use, from the override name, then TZ, then the host, and is
 * cached under a mutex until the override changes or a reset drops it. Both of those also notify
 * Locale. Lookups by name turn ICU's placeholder for unknown zones into null, so that callers can
 * fall back.
 */
#include "platform/foundation/TimeZone.h"

#include "platform/foundation/Locale.h"

#include <QMutex>
#include <QMutexLocker>
#include <cstdlib>
#include <unicode/timezone.h>
#include <unicode/simpletz.h>
#include <unicode/unistr.h>

namespace {

QMutex& zoneMutex()
{
    static QMutex m;
    return m;
}

// Read and written under zoneMutex, like cachedSystemZone. Empty means that no override is set.
QString& overrideName()
{
    static QString s;
    return s;
}

std::shared_ptr<const icu::TimeZone>& cachedSystemZone()
{
    static std::shared_ptr<const icu::TimeZone> z;
    return z;
}

icu::UnicodeString toUnicode(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromUnicode(const icu::UnicodeString& u)
{
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length());
}

// ICU answers an unrecognised name with a zone of this ID instead of null, so a null test alone
// would let a misspelt name through as a zone without offset.
bool isUnknown(const icu::TimeZone& z)
{
    icu::UnicodeString id;
    z.getID(id);
    return id == UNICODE_STRING_SIMPLE("Etc/Unknown");
}

std::shared_ptr<const icu::TimeZone> zoneNamed(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    std::unique_ptr<icu::TimeZone> z(icu::TimeZone::createTimeZone(toUnicode(name)));
    if (!z || isUnknown(*z))
        return nullptr;
    return std::shared_ptr<const icu::TimeZone>(std::move(z));
}

// TZ as the C library reads it: ":Europe/Berlin", "Europe/Berlin", or a file
// path below the zoneinfo folder.
std::shared_ptr<const icu::TimeZone> environmentZone()
{
    const char* tz = std::getenv("TZ");
    if (tz && *tz) {
        QString name = QString::fromLocal8Bit(tz);
        if (name.startsWith(QLatin1Char(':')))
            name.remove(0, 1);
        // Keeps what follows the folder name, whose text with its slash is 9 characters long:
        // "/usr/share/zoneinfo/Europe/Berlin" becomes "Europe/Berlin".
        const int zi = name.indexOf(QLatin1String("zoneinfo/"));
        if (zi >= 0)
            name = name.mid(zi + 9);
        if (auto z = zoneNamed(name))
            return z;
    }
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    if (host && !isUnknown(*host))
        return std::shared_ptr<const icu::TimeZone>(std::move(host));
    // The last resort keeps the result non-null, which systemTimeZone needs because TimeZone
    // dereferences its zone without a test.
    return std::shared_ptr<const icu::TimeZone>(icu::TimeZone::getGMT()->clone());
}

} // namespace

TimeZone::TimeZone() : m_zone(utc().m_zone)
{
}

TimeZone TimeZone::utc()
{
    static const std::shared_ptr<const icu::TimeZone> z(icu::TimeZone::createTimeZone(UNICODE_STRING_SIMPLE("UTC")));
    return TimeZone(z);
}

TimeZone TimeZone::systemTimeZone()
{
    QMutexLocker lock(&zoneMutex());
    auto& cached = cachedSystemZone();
    if (!cached) {
        // An override that ICU does not know leaves the cache null, and the environment decides
        // after all.
        if (!overrideName().isEmpty())
            cached = zoneNamed(overrideName());
        if (!cached)
            cached = environmentZone();
    }
    return TimeZone(cached);
}

std::optional<TimeZone> TimeZone::timeZoneWithName(const QString& name)
{
    if (auto z = zoneNamed(name))
        return TimeZone(z);
    return std::nullopt;
}

TimeZone TimeZone::timeZoneForSecondsFromGMT(int seconds)
{
    // For -12600 seconds this is 210 minutes, giving the ID "GMT-0330". The ID drops odd seconds,
    // while the offset passed to ICU keeps them.
    const int minutes = std::abs(seconds) / 60;
    const QString id = QStringLiteral("GMT%1%2%3")
                           .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                           .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return TimeZone(std::make_shared<const icu::SimpleTimeZone>(seconds * 1000, toUnicode(id)));
}

void TimeZone::setSystemTimeZoneOverride(const QString& name)
{
    {
        QMutexLocker lock(&zoneMutex());
        overrideName() = name;
        cachedSystemZone().reset();
    }
    // Called after the lock is released: zoneMutex is not recursive, so asking for the system zone
    // from in there would otherwise deadlock.
    Locale::noteRegionSettingsChanged();
}

void TimeZone::resetSystemTimeZone()
{
    {
        QMutexLocker lock(&zoneMutex());
        // The override name stays, so if one is set the next read resolves it again before looking
        // at TZ.
        cachedSystemZone().reset();
    }
    Locale::noteRegionSettingsChanged();
}

QString TimeZone::name() const
{
    icu::UnicodeString id;
    m_zone->getID(id);
    return fromUnicode(id);
}

int TimeZone::secondsFromGMT(const Date& at) const
{
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU wants milliseconds, and false says that they are UTC rather than local time. Berlin in
    // summer yields raw 3600000 and dst 3600000, so the result is 7200 seconds.
    m_zone->getOffset(at.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status))
        return 0;
    return (raw + dst) / 1000;
}

bool TimeZone::isDaylightSavingTime(const Date& at) const
{
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    m_zone->getOffset(at.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    return U_SUCCESS(status) && dst != 0;
}

std::unique_ptr<icu::TimeZone> TimeZone::createICUZone() const
{
    // The clone belongs to the caller and may be changed, unlike m_zone, which copies of this
    // value share.
    return std::unique_ptr<icu::TimeZone>(m_zone->clone());
}

bool TimeZone::operator==(const TimeZone& other) const
{
    // Copies share one ICU object and match by pointer; ICU compares the zones only when the
    // pointers differ.
    return m_zone == other.m_zone || *m_zone == *other.m_zone;
}
