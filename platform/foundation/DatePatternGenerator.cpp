/*
 * Asks ICU for the locale's best pattern through a generator kept in a per-thread table and made
 * on the first request for a locale; a failure at either step gives the caller its template back
 * unchanged.
 */
#include "platform/foundation/DatePatternGenerator.h"

#include <QHash>
#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>

namespace {

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

} // namespace

QString DatePatternGenerator::dateFormatFromTemplate(const QString& fieldsTemplate, const QString& localeIdentifier)
{
    // Generators are costly to make and not safe to share between threads.
    thread_local QHash<QString, std::shared_ptr<icu::DateTimePatternGenerator>> generators;
    // This is a reference into the table, so filling it below also stores the generator for later
    // calls. A failed creation leaves a null entry, and the next call for that locale tries again.
    std::shared_ptr<icu::DateTimePatternGenerator>& generator = generators[localeIdentifier];
    if (!generator) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(localeIdentifier.toUtf8().constData());
        generator.reset(icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_FAILURE(status))
            generator.reset();
    }
    if (!generator)
        return fieldsTemplate;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(fieldsTemplate), status);
    if (U_FAILURE(status))
        return fieldsTemplate;
    return fromIcu(pattern);
}
