/*
 * Keeps a window's frame as text in the user defaults, so that a window given the same name later
 * can take it up again. Naming a window attaches an event filter to its widget, which rewrites the
 * entry on moves and resizes, then applies the frame already stored. The name also sits on the
 * window as a dynamic property, from which it is read back.
 */
#include "platform/ui/WindowFrameAutosave.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

#include <QEvent>
#include <QPointer>
#include <QStringList>

namespace platform::ui {

namespace {

const char* const kNameProperty = "frameAutosaveName";

// Saves the frame of its window whenever the window's widget moves or resizes.
class FrameSaver : public QObject {
public:
    FrameSaver(Window* window, const QString& name) : QObject(window), window_(window), name_(name) {}
    void setName(const QString& name) { name_ = name; }
    // Saves only while the window is visible, so geometry set before it is shown does not
    // overwrite the stored frame. The event itself always goes on to the widget.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && window_ && !name_.isEmpty() && window_->isVisible()) {
            const Rect f = window_->frame();
            auto d = UserDefaults::standardUserDefaults();
            d->setObject(QStringLiteral("%1 %2 %3 %4").arg(f.origin.x).arg(f.origin.y).arg(f.size.width).arg(f.size.height),
                         frameAutosaveKey(name_));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<Window> window_;
    QString name_;
};

} // namespace

QString frameAutosaveKey(const QString& name)
{
    return QStringLiteral("NSWindow Frame ") + name;
}

void setFrameAutosaveName(Window* window, const QString& name)
{
    if (!window)
        return;
    window->setProperty(kNameProperty, name);
    // The saver is a child of the window and is found again here, so a second call renames it
    // instead of adding another filter.
    auto* saver = window->findChild<FrameSaver*>(QString(), Qt::FindDirectChildrenOnly);
    if (!saver) {
        saver = new FrameSaver(window, name);
        if (QWidget* w = window->widget())
            w->installEventFilter(saver);
    }
    saver->setName(name);
    if (name.isEmpty())
        return;
    // "10 20 480 360" gives origin 10,20 and size 480 by 360; text without exactly four parts
    // leaves the frame alone.
    const QStringList parts = UserDefaults::standardUserDefaults()->stringForKey(frameAutosaveKey(name)).split(QLatin1Char(' '));
    if (parts.size() != 4)
        return;
    const Rect f(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
    if (f.size.width >= 100 && f.size.height >= 80)
        window->setFrame(f);
}

QString frameAutosaveName(const Window* window)
{
    return window ? window->property(kNameProperty).toString() : QString();
}

} // namespace platform::ui
