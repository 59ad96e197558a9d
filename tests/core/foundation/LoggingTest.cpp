/*
 * Checks how a log text is built: values are put into printf-style conversions, %@ takes an
 * object's description(), and logLine adds time and thread in front. An exception from
 * description() leaves formatString but must stop in logFormatted.
 */
#include "core/foundation/Logging.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
struct Throwing {
    QString description() const { throw std::runtime_error("boom"); }
};
struct Named {
    QString description() const { return QStringLiteral("named"); }
};
} // namespace

TEST(LogFormat, PrintfConversionsAndObjects)
{
    struct Case { const char* fmt; QString expected; };
    const QString s = QStringLiteral("Käse");
    EXPECT_EQ(tallora_log::formatString("%@ has %d items", {s, 3}), QStringLiteral("Käse has 3 items"));
    EXPECT_EQ(tallora_log::formatString("%.2f%%", {12.345}), QStringLiteral("12.35%"));
    // %5d fills 42 with three spaces to five columns; the bar makes the width visible.
    EXPECT_EQ(tallora_log::formatString("%ld/%lu/%5d|", {-7L, 8UL, 42}), QStringLiteral("-7/8/   42|"));
    EXPECT_EQ(tallora_log::formatString("%s and %@", {"c-text", Named{}}), QStringLiteral("c-text and named"));
    // Missing values leave the conversion as written rather than reading garbage.
    EXPECT_EQ(tallora_log::formatString("x=%d", {}), QStringLiteral("x=%d"));
}

TEST(LogFormat, ThrowingDescriptionPropagatesToFormatterOnly)
{
    EXPECT_THROW(tallora_log::formatString("%@", {Throwing{}}), std::runtime_error);
    // logFormatted catches it; the caller goes on.
    EXPECT_NO_THROW(tallora_log::logFormatted("General", LogLevel::Info, "%@", {Throwing{}}));
}

TEST(LogFormat, LineForm)
{
    // "Main thread" has 11 characters, so 5 spaces fill the 16 columns and one more separates them
    // from the time: six in the pattern.
    const QString line = tallora_log::logLine(QStringLiteral("hello"));
    // HH:mm:ss.SSSS, thread right-aligned in 16 columns, " | ", text.
    QRegularExpression re(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{4} {6}Main thread \\| hello$"));
    EXPECT_TRUE(re.match(line).hasMatch()) << line.toStdString();
}
