#pragma once
// The operating system's preferred interface languages, most preferred
// first, as language codes with dashes ("en-GB", "pt-BR", "zh-Hant-TW").
//
// Taken from LANGUAGE (a colon-separated list), then LC_ALL, LC_MESSAGES and
// LANG; POSIX forms such as "pt_BR.UTF-8" become "pt-BR", and Chinese
// regions gain their script ("zh_TW" gives "zh-Hant-TW"). "C" and "POSIX"
// name no language. Tests may pin the list.
#include <QStringList>
#include <optional>

namespace platform {

QStringList systemPreferredLanguages();
void setSystemPreferredLanguagesOverride(std::optional<QStringList> languages);

// One POSIX locale name turned into a language code ("" when it names none).
QString languageCodeFromPosixLocale(const QString& posixName);

} // namespace platform
