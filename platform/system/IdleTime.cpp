#include "platform/system/IdleTime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

namespace platform {
namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

class ProgramInput : public QObject, public IdleTimeSource {
public:
    ProgramInput()
    {
        m_last.start();
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(this);
    }
    double idleSeconds() const override { return double(m_last.elapsed()) / 1000.0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isInput(event->type()))
            m_last.restart();
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer m_last;
};

} // namespace

std::shared_ptr<IdleTimeSource> programIdleTimeSource()
{
    static std::shared_ptr<ProgramInput> shared = std::make_shared<ProgramInput>();
    return shared;
}

} // namespace platform
