/*
 * Builds log messages from a printf-like format and typed LogArg values, and writes each to
 * standard error. logFormatted has formatString expand the format, which hands each conversion to
 * textOf or printfOne; writeLine then adds time and thread and writes the line while holding
 * gWriteMutex, so that lines from several threads do not mix.
 */
#include "platform/foundation/LogSink.h"

#include <QDateTime>
#include <QThread>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tallora_log {

volatile bool sIsLogsEnabled = false;

namespace {
std::mutex gWriteMutex;

QString printfOne(const QByteArray& spec, const LogArg& a)
{
    // spec is a complete conversion such as "%-5.2f"; it is rewritten for the
    // kind of the value so that a mismatch cannot read the wrong type.
    char buf[512];
    const char conv = spec.back();
    QByteArray flags = spec.left(spec.size() - 1);
    // Drop C length modifiers; the value's own kind decides the width.
    while (!flags.isEmpty() && (flags.endsWith('l') || flags.endsWith('h') || flags.endsWith('q')
                                || flags.endsWith('z') || flags.endsWith('j') || flags.endsWith('t')
                                || flags.endsWith('L')))
        flags.chop(1);
    switch (conv) {
    case 'd': case 'i': {
        // A double given to an integer conversion loses its fraction: 3.7 prints as 3.
        const long long v = a.kind == LogArg::Kind::Double ? static_cast<long long>(a.d) : a.i;
        // Flags, width and precision survive while the length is replaced, so "%-5hd" becomes
        // "%-5lld". Output beyond 511 characters is cut by the buffer size.
        std::snprintf(buf, sizeof buf, (flags + "lld").constData(), v);
        return QString::fromUtf8(buf);
    }
    case 'u': case 'x': case 'X': case 'o': {
        const unsigned long long v = a.kind == LogArg::Kind::Double ? static_cast<unsigned long long>(a.d) : a.u;
        std::snprintf(buf, sizeof buf, (flags + "ll" + conv).constData(), v);
        return QString::fromUtf8(buf);
    }
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
        const double v = a.kind == LogArg::Kind::Double ? a.d
                         : a.kind == LogArg::Kind::UInt ? static_cast<double>(a.u) : static_cast<double>(a.i);
        std::snprintf(buf, sizeof buf, (flags + conv).constData(), v);
        return QString::fromUtf8(buf);
    }
    case 'c':
        return QString(QChar(static_cast<char16_t>(a.i)));
    case 'p':
        std::snprintf(buf, sizeof buf, "%p", a.ptr);
        return QString::fromUtf8(buf);
    default:
        break;
    }
    return {};
}

QString textOf(const LogArg& a)
{
    switch (a.kind) {
    case LogArg::Kind::Text: return *a.text;
    case LogArg::Kind::CString: return a.cstr ? QString::fromUtf8(a.cstr) : QStringLiteral("(null)");
    case LogArg::Kind::Object: return a.describe ? a.describe() : QString();
    case LogArg::Kind::Int: return QString::number(a.i);
    case LogArg::Kind::UInt: return QString::number(a.u);
    // 17 significant digits are enough to restore any double exactly, at the price of texts such
    // as 0.10000000000000001 for 0.1.
    case LogArg::Kind::Double: return QString::number(a.d, 'g', 17);
    case LogArg::Kind::Pointer: return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(a.ptr), 16);
    }
    return {};
}
} // namespace

QString formatString(const char* format, std::initializer_list<LogArg> args)
{
    QString out;
    if (!format)
        return out;
    auto it = args.begin();
    const char* p = format;
    // Literal bytes are gathered and decoded together, because decoding them one at a time would
    // break UTF-8 characters of several bytes.
    QByteArray literal;
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            out += QString::fromUtf8(literal);
            literal.clear();
        }
    };
    while (*p) {
        if (*p != '%') {
            literal += *p++;
            continue;
        }
        if (p[1] == '%') {
            literal += '%';
            p += 2;
            continue;
        }
        flushLiteral();
        const char* start = p++;
        // strchr also finds the terminating zero, so *p must be tested first or the scan would run
        // past the end of the format.
        while (*p && std::strchr("-+ #0123456789.*lhqzjtL", *p))
            ++p;
        if (!*p)
            break;
        const char conv = *p++;
        const QByteArray spec(start, static_cast<int>(p - start));
        // A conversion without an argument is printed as written: "%d of %d" with only 3 gives "3
        // of %d". Surplus arguments are ignored.
        if (it == args.end()) {
            out += QString::fromUtf8(spec);
            continue;
        }
        const LogArg& a = *it++;
        // These conversions take the text for any kind of argument and ignore width and precision.
        if (conv == '@' || conv == 's' || conv == 'S')
            out += textOf(a);
        else
            out += printfOne(spec, a);
    }
    flushLiteral();
    return out;
}

QString logLine(const QString& text)
{
    const QString time = QDateTime::currentDateTimeUtc().toString(QStringLiteral("HH:mm:ss"));
    const int ms = QDateTime::currentDateTimeUtc().time().msec();
    QString thread;
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        thread = QStringLiteral("Main thread");
    else {
        thread = QThread::currentThread()->objectName();
        if (thread.isEmpty())
            thread = QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
    }
    // The message is filled in last: arg() replaces the lowest marker present, so a "%1" inside
    // the message would otherwise swallow a later value.
    return QStringLiteral("%1.%2 %3 | %4")
        .arg(time)
        .arg(ms, 4, 10, QLatin1Char('0'))
        .arg(thread, 16)
        .arg(text);
}

void writeLine(const QString& text)
{
    // The line is complete, newline included, before the lock is taken, which keeps the locked
    // part down to the write and the flush.
    const QByteArray line = logLine(text).toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(gWriteMutex);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

void logFormatted(const char* tag, LogLevel level, const char* format, std::initializer_list<LogArg> args)
{
    (void)tag;
    (void)level;
    QString text;
    // The describe callbacks of Object arguments run inside formatString; whatever they throw ends
    // here, and a fixed text is logged instead.
    try {
        text = formatString(format, args);
    } catch (...) {
        text = QStringLiteral("Exception on printing log message.");
    }
    writeLine(text);
}

} // namespace tallora_log
