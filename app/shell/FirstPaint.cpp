/*
 * Two application-thread event filters turn paint events into deferred work. A filter sees a paint
 * before the widget handles it, so both queue a zero timer and act on a later turn. One runs the
 * launch once and deletes itself; the other ends two write holds, at once on input.
 */
#include "app/shell/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace shell {

namespace {

// How long a shown frame may stay unpainted before the launch goes on without it.
constexpr int kFramePaintWaitMs = 100;

// Runs the launch once, on the turn after the frame's first paint or after the wait.
class LaunchOnPaint : public QObject {
public:
    LaunchOnPaint(QWidget* frame, std::function<void()> launch) : m_launch(std::move(launch))
    {
        frame->installEventFilter(this);
        QTimer::singleShot(kFramePaintWaitMs, this, [this] { go(); });
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { go(); });
        return false;
    }

private:
    void go()
    {
        // Several paints and the wait timer can each queue a call; the first empties m_launch and
        // the rest stop here.
        if (!m_launch)
            return;
        std::function<void()> launch = std::move(m_launch);
        // A moved-from std::function may still hold something, so the guard needs the explicit
        // null.
        m_launch = nullptr;
        deleteLater();
        launch();
    }

    std::function<void()> m_launch;
};

} // namespace

void launchAfterFirstPaint(QWidget* frame, std::function<void()> launch)
{
    if (!frame || !frame->isVisible()) {
        QTimer::singleShot(0, qApp, std::move(launch));
        return;
    }
    new LaunchOnPaint(frame, std::move(launch));
}

WritesHeldUntilFirstPaint::WritesHeldUntilFirstPaint() : m_commits(std::in_place), m_settings(std::in_place)
{
    qApp->installEventFilter(this);
}

WritesHeldUntilFirstPaint::~WritesHeldUntilFirstPaint()
{
    // Members die in reverse order of declaration, which would end m_settings before m_commits;
    // releasing here keeps the commits first.
    release();
}

bool WritesHeldUntilFirstPaint::eventFilter(QObject* o, QEvent* e)
{
    switch (e->type()) {
    case QEvent::Paint:
        if (m_launched && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow() && !m_releasing) {
            m_releasing = true;
            QTimer::singleShot(0, this, [this] { release(); });
        }
        break;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::Drop:
        release();
        break;
    default:
        break;
    }
    return false;
}

void WritesHeldUntilFirstPaint::release()
{
    // m_settings doubles as the held flag, so a queued release after an input event does nothing.
    if (!m_settings)
        return;
    qApp->removeEventFilter(this);
    m_commits.reset();
    m_settings.reset();
}

} // namespace shell
