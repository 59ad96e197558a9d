// The system's font list read on a worker while the main thread measures
// text (as a start does): the main thread gets the answers of a list read on
// it alone, and the worker has ended once the warm-up is gone. The reading
// half runs in a child of the test program, which has read no font list yet.
#include "platform/ui/FontWarmUp.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString kMeasured = QStringLiteral("Accounts, balances and 1,234.56");

QString fontAnswers()
{
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    return QStringLiteral("families=%1 width=%2").arg(QFontDatabase::families().size()).arg(QFontMetrics(font).horizontalAdvance(kMeasured));
}

} // namespace

// The child's part: runs only when the parent test starts it.
TEST(FontWarmUpChild, MeasuresTextWhileTheListIsRead)
{
    if (qEnvironmentVariable("TALLORA_FONT_WARM_UP_CHILD").isEmpty())
        GTEST_SKIP() << "run by FontWarmUp.TextMeasuredWhileTheListIsReadIsMeasuredAsWithout";
    QString meanwhile;
    {
        platform::ui::FontWarmUp warmUp;
        meanwhile = fontAnswers();
    }
    EXPECT_EQ(fontAnswers(), meanwhile);
    std::printf("answers: %s\n", qPrintable(meanwhile));
}

TEST(FontWarmUp, TextMeasuredWhileTheListIsReadIsMeasuredAsWithout)
{
    const QString alone = fontAnswers();
    ASSERT_FALSE(QFontDatabase::families().isEmpty());
    // A few starts: the worker and the main thread meet at different points.
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALLORA_FONT_WARM_UP_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FontWarmUpChild.*")});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForFinished(120000));
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        EXPECT_TRUE(out.contains(("answers: " + alone).toUtf8())) << "alone: " << alone.toStdString() << "\n" << out.toStdString();
    }
}
