// The desktop's idle time on a real X server (Xvfb): read through its
// screen-saver extension, growing while nothing happens and reset by input
// that goes to no window of this program.
#include "platform/system/IdleTime.h"
#include "support/TestSupport.h"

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
