#pragma once
// The log sink every layer writes through: message formatting and the
// standard-error line. The stored on/off switch and the log file belong to
// core/foundation/Logging.h, which sets sIsLogsEnabled.
//
// logMessage takes a printf-style format with the extra placeholder "%@" for
// an object (a QString, or anything with a description() member). With logging
// off a call costs one flag test: nothing is formatted.
//
// Callers never pass passwords, PINs, tokens, keys or other secrets.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <type_traits>

// Importance of a message, most important first.
enum class LogLevel : int {
    Error = 0,
    Warning = 1,
    Info = 2,
    Detail = 3,
};

namespace tallora_log {

extern volatile bool sIsLogsEnabled;

// One formatted value. Objects are described lazily, so a description that
// throws is caught by the formatter.
struct LogArg {
    enum class Kind { Int, UInt, Double, Text, CString, Pointer, Object };
    Kind kind = Kind::Int;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    const QString* text = nullptr;
    const char* cstr = nullptr;
    const void* ptr = nullptr;
    std::function<QString()> describe;

    template <typename T>
    LogArg(const T& v)  // NOLINT: implicit on purpose
    {
        using U = std::remove_cvref_t<T>;
        if constexpr (std::is_same_v<U, bool>) { kind = Kind::Int; i = v ? 1 : 0; }
        else if constexpr (std::is_enum_v<U>) { kind = Kind::Int; i = static_cast<long long>(v); }
        else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) { kind = Kind::Int; i = v; u = static_cast<unsigned long long>(v); }
        else if constexpr (std::is_integral_v<U>) { kind = Kind::UInt; u = v; i = static_cast<long long>(v); }
        else if constexpr (std::is_floating_point_v<U>) { kind = Kind::Double; d = v; }
        else if constexpr (std::is_same_v<U, QString>) { kind = Kind::Text; text = &v; }
        else if constexpr (std::is_same_v<U, QByteArray>) { kind = Kind::Object; describe = [&v] { return QString::fromUtf8(v); }; }
        else if constexpr (std::is_same_v<U, QVariant>) { kind = Kind::Object; describe = [&v] { return v.toString(); }; }
        else if constexpr (std::is_convertible_v<U, const char*>) { kind = Kind::CString; cstr = v; }
        else if constexpr (requires { v.description(); }) { kind = Kind::Object; describe = [&v] { return QString(v.description()); }; }
        else if constexpr (requires { v->description(); }) { kind = Kind::Object; describe = [&v] { return v ? QString(v->description()) : QStringLiteral("(null)"); }; }
        else if constexpr (std::is_pointer_v<U>) { kind = Kind::Pointer; ptr = static_cast<const void*>(v); }
        else { static_assert(sizeof(U) == 0, "logMessage: unsupported argument type"); }
    }
};

// Formats and hands the message on; never throws.
void logFormatted(const char* tag, LogLevel level, const char* format, std::initializer_list<LogArg> args);
// Formats a printf-style format with "%@" into text. Throws what a description throws.
QString formatString(const char* format, std::initializer_list<LogArg> args);
// The standard-error line form: "HH:mm:ss.SSSS <thread right-aligned in 16> | text".
QString logLine(const QString& text);
// Writes one line in that form to standard error (the log file when redirected).
void writeLine(const QString& text);

} // namespace tallora_log

template <typename... Args>
inline void logMessage(const char* tag, LogLevel level, const char* format, const Args&... args)
{
    if (!tallora_log::sIsLogsEnabled)
        return;
    tallora_log::logFormatted(tag, level, format, {tallora_log::LogArg(args)...});
}
