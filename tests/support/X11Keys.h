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
#include <QElapsedTimer>
#include <QKeyEvent>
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

// Sees the program's key events while it lives: whether a key other than a
// modifier came down, and went up again.
class KeyDelivery : public QObject {
public:
    KeyDelivery() { qApp->installEventFilter(this); }
    ~KeyDelivery() override { qApp->removeEventFilter(this); }
    bool pressed = false;
    bool released = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const int k = static_cast<QKeyEvent*>(event)->key();
            const bool modifier = k == Qt::Key_Shift || k == Qt::Key_Control || k == Qt::Key_Alt || k == Qt::Key_Meta;
            if (!modifier)
                (event->type() == QEvent::KeyPress ? pressed : released) = true;
        }
        return false;
    }
};

// Presses one key (xdotool's names: "Tab", "shift+Tab", "space", "Return")
// and waits until the program has handled it. Answers whether the key was
// sent.
inline bool pressX11Key(const QString& key)
{
    KeyDelivery delivery;
    QProcess press;
    press.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    if (!spinUntil([&] { return press.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
        return false;
    if (press.exitStatus() != QProcess::NormalExit || press.exitCode() != 0)
        return false;
    // The key has done what it does once the program has handled its release
    // (a button clicks on it). A key whose press closed the window it went
    // to may see its release go to no window of the program: a press
    // without a release for a while is taken as delivered.
    QElapsedTimer sincePress;
    spinUntil(
        [&] {
            if (delivery.pressed && !sincePress.isValid())
                sincePress.start();
            return delivery.released || (sincePress.isValid() && sincePress.elapsed() > 2000);
        },
        std::chrono::seconds(30));
    return true;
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
inline bool waitForX11Focus(QWidget* window, std::chrono::milliseconds timeout = std::chrono::seconds(30))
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
// system leaves without the keys for a second is given them first (and
// Escape after two seconds whatever holds them); one that is still up half
// a minute after its Escape has its session ended (the test fails on what it
// then finds, instead of waiting for ever).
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
            up_.invalidate();
            return;
        }
        if (!up_.isValid()) {
            up_.start();
            keysGiven_ = false;
        }
        if (alert == last_) {
            if (up_.elapsed() > 30000)
                platform::ui::Application::shared()->abortModal();
            return;
        }
        if (QApplication::activeWindow() != w->widget()) {
            if (up_.elapsed() > 1000 && !keysGiven_) {
                keysGiven_ = true;
                w->makeKeyAndOrderFront();
            }
            if (up_.elapsed() < 2000)
                return;
        }
        last_ = alert;
        up_.start();
        messages << (alert->informativeLabel() ? alert->informativeLabel()->stringValue() : QString());
        pressX11KeyLater(QStringLiteral("Escape"));
    }

    QTimer timer_;
    QPointer<TLAlertView> last_;
    QElapsedTimer up_;  // since the alert came up, then since its Escape
    bool keysGiven_ = false;
};

} // namespace testsupport
