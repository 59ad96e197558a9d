#pragma once
// Keys pressed on the X server, as a keyboard does (xdotool's XTEST), into
// whichever window holds the input focus; the event loop runs meanwhile. For
// tests under xvfb-run that must see the road a real key takes through the
// window system, not a key handed to a widget.
#include "app/toolkit/TLAlertView.h"
#include "platform/ui/Application.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>

namespace testsupport {

inline bool hasXdotool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Presses one key (xdotool's names: "Tab", "shift+Tab", "space", "Return")
// and lets its events be delivered. Answers whether the key was sent.
// Why keys can't be sent through the X server here (empty when they can):
// the program runs on another platform than X, or xdotool is missing.
inline QString whyNoX11Keys()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("needs an X display (run under xvfb-run)");
    if (!hasXdotool())
        return QStringLiteral("needs xdotool");
    return {};
}

inline bool pressX11Key(const QString& key)
{
    QProcess press;
    press.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    if (!spinUntil([&] { return press.state() == QProcess::NotRunning; }, std::chrono::seconds(10)))
        return false;
    spinFor(std::chrono::milliseconds(120));
    return press.exitStatus() == QProcess::NormalExit && press.exitCode() == 0;
}

// A widget as a failure message names it: its class, and a button's title
// or a field's placeholder.
inline QString describeWidget(QWidget* w)
{
    if (!w)
        return QStringLiteral("<none>");
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        text += QStringLiteral(" \"") + b->text() + QLatin1Char('"');
    if (auto* e = qobject_cast<QLineEdit*>(w))
        text += QStringLiteral(" \"") + e->placeholderText() + QLatin1Char('"');
    return text;
}

// With TALLORA_SCREENSHOT_DIR set, a picture of the whole screen there.
inline void saveScreenShot(const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    spinFor(std::chrono::milliseconds(200));
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Waits until the X server's input focus is on the window (the keys a
// keyboard presses go there), as the window system activates it.
inline bool waitForX11Focus(QWidget* window, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    if (!window)
        return false;
    const QByteArray wanted = QByteArray::number(quint64(window->winId()));
    return spinUntil(
        [&] {
            QProcess ask;
            ask.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
            if (!ask.waitForFinished(2000))
                return false;
            return ask.readAllStandardOutput().trimmed() == wanted;
        },
        timeout);
}

// The same key sent while a nested modal loop runs (an alert): it is not
// waited for.
inline void pressX11KeyLater(const QString& key)
{
    QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
}

// Presses Escape on the X server in every alert that comes up while it
// lives, as a user would, once the alert holds the keys. An alert the window
// system leaves without the keys for a second is given them first; one that
// is still up after five seconds has its session ended (the test fails on
// what it then finds, instead of waiting for ever).
class X11AlertCloser : public QObject {
public:
    X11AlertCloser()
    {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }
    // The informative text of every alert closed, in order.
    QStringList messages;

private:
    void poll()
    {
        platform::ui::Window* w = platform::ui::Application::shared()->modalWindow();
        auto* alert = w ? qobject_cast<TLAlertView*>(w->windowController()) : nullptr;
        if (!alert) {
            ticks_ = 0;
            return;
        }
        ++ticks_;
        if (alert == last_) {
            if (ticks_ > 100)
                platform::ui::Application::shared()->abortModal();
            return;
        }
        if (QApplication::activeWindow() != w->widget()) {
            if (ticks_ == 20)
                w->makeKeyAndOrderFront();
            if (ticks_ < 40)
                return;
        }
        last_ = alert;
        ticks_ = 0;
        messages << (alert->informativeLabel() ? alert->informativeLabel()->stringValue() : QString());
        pressX11KeyLater(QStringLiteral("Escape"));
    }

    QTimer timer_;
    QPointer<TLAlertView> last_;
    int ticks_ = 0;
};

} // namespace testsupport
