// The desktop's idle time on a real X server (Xvfb): read through its
// screen-saver extension, growing while nothing happens and reset by input
// that goes to no window of this program.
#include "platform/system/IdleTime.h"
#include "platform/system/ModuleEntry.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(X11IdleTime, TheServersCountGrowsAndAnyInputResetsIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The program's own count starts now and sees none of what follows.
    std::shared_ptr<platform::IdleTimeSource> program = platform::programIdleTimeSource();
    std::shared_ptr<platform::IdleTimeSource> x11 = platform::x11IdleTimeSource();
    ASSERT_NE(x11, nullptr);
    auto moveThePointer = [](int x) {
        return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(x), QStringLiteral("10")}) == 0;
    };
    ASSERT_TRUE(moveThePointer(10));
    EXPECT_LT(x11->idleSeconds(), 0.5);
    testsupport::spinFor(1200ms);
    const double idle = x11->idleSeconds();
    EXPECT_GE(idle, 1.0);
    // The program's chosen source is this one: it reads the same count.
    EXPECT_NEAR(platform::systemIdleTimeSource()->idleSeconds(), x11->idleSeconds(), 0.2);
    // Input that reaches no window of the program still counts.
    ASSERT_TRUE(moveThePointer(200));
    EXPECT_LT(x11->idleSeconds(), 0.5);
    EXPECT_GE(program->idleSeconds(), 1.0);
}

// The extension's client is a module beside the platform library: without one
// that loads and has the entry there is no X11 source (the program then asks
// the desktop over D-Bus or counts its own input), and the log says which
// module failed and why; the default module serves again after.
TEST(X11IdleTime, WithoutAModuleThatLoadsThereIsNoX11SourceAndTheLogSaysWhy)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_TRUE(QFileInfo::exists(platform::platformModulePath(QStringLiteral("libTalloraX11Idle.so"))));
    for (const testsupport::BrokenModule& c : testsupport::brokenModules(platform::platformModulePath(QStringLiteral("libTalloraPlatform.so")))) {
        SCOPED_TRACE(c.name);
        platform::setX11IdleModulePathForTesting(c.path);
        testsupport::StderrCapture capture(true);
        EXPECT_EQ(platform::x11IdleTimeSource(), nullptr);
        const QByteArray printed = capture.text();
        EXPECT_EQ(printed.count("the module " + QFile::encodeName(c.path)), 1) << printed.constData();
        EXPECT_TRUE(printed.contains(c.logged)) << printed.constData();
    }
    platform::setX11IdleModulePathForTesting(QString());
    const std::shared_ptr<platform::IdleTimeSource> x11 = platform::x11IdleTimeSource();
    ASSERT_NE(x11, nullptr);
    EXPECT_GE(x11->idleSeconds(), 0.0);
}
