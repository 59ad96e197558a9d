#pragma once
// The locale's own date pattern for a template of fields ("MMMyyyy" gives
// "MMM y" in English, "MMM y" in German, "y年M月" in Japanese): ICU's
// DateTimePatternGenerator, with one generator kept per locale and thread.
#include <QString>

class DatePatternGenerator {
public:
    // The best pattern of the locale for the template; the template itself
    // when ICU has no generator for the locale.
    static QString dateFormatFromTemplate(const QString& fieldsTemplate, const QString& localeIdentifier);
};
