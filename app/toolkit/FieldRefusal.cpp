/*
 * Shows a form's refusal reason in a single label per window, found again by its object name and
 * reused. Showing sets the text first, then the width, then the height that follows from both, and
 * then the position. The label hides itself through an application-wide event filter or a timer,
 * and is kept for the next refusal.
 */
#include "app/toolkit/FieldRefusal.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {

const char* const kNoteName = "FieldRefusalNote";
// Long enough to be read, short enough not to linger over a corrected form.
constexpr int kShownMs = 8000;

// The note: a label over the window's content that goes at the next key or
// click in its window.
class RefusalNote : public QLabel {
public:
    explicit RefusalNote(QWidget* window) : QLabel(window)
    {
        setObjectName(QLatin1String(kNoteName));
        setWordWrap(true);
        // Clicks pass through to the widgets the note covers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setStyleSheet(QStringLiteral("QLabel { color: #8a1c1c; background: #fdecec; border: 1px solid #e3a3a3;"
                                     " border-radius: 4px; padding: 3px 6px; }"));
        qApp->installEventFilter(this);
    }

protected:
    // Sees the events of the whole application, so it checks for a widget before the cast and
    // compares windows. False lets the key or click go on to its target.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if ((t == QEvent::KeyPress || t == QEvent::MouseButtonPress) && watched->isWidgetType() && isVisible()
            && static_cast<QWidget*>(watched)->window() == window())
            hide();
        return false;
    }
};

RefusalNote* noteOf(const QWidget* widget)
{
    QWidget* window = widget ? widget->window() : nullptr;
    return window ? window->findChild<RefusalNote*>(QLatin1String(kNoteName), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void FieldRefusal::show(QWidget* field, const QString& reason)
{
    show(field, reason, nullptr);
}

void FieldRefusal::show(QWidget* field, const QString& reason, QWidget* place)
{
    if (!field || reason.isEmpty())
        return;
    QWidget* window = field->window();
    RefusalNote* note = noteOf(field);
    if (!note)
        note = new RefusalNote(window);
    note->setText(reason);
    // The inner max keeps the upper bound of clamp from falling under 220. In a window 400 wide, a
    // field of 100 gives 220 and a field of 600 gives 384.
    const int width = place && place->window() == window ? std::min(place->width(), window->width() - 8)
                                                         : std::clamp(field->width(), 220, std::max(220, window->width() - 16));
    note->setFixedWidth(width);
    note->adjustSize();
    QPoint at;
    if (place && place->window() == window) {
        at = place->mapTo(window, QPoint(0, 0));
    } else {
        at = field->mapTo(window, QPoint(0, field->height() + 3));
        // Without room under the field, the note goes above it with the same gap of 3.
        if (at.y() + note->height() > window->height())
            at.setY(field->mapTo(window, QPoint(0, 0)).y() - note->height() - 3);
    }
    at.setX(std::clamp(at.x(), 4, std::max(4, window->width() - width - 4)));
    note->move(at);
    note->raise();
    note->show();
    QPointer<RefusalNote> guard(note);
    const QString shown = reason;
    // A timer left from an earlier reason finds another text and leaves the newer note up. The
    // note as context drops the call once it is destroyed.
    QTimer::singleShot(kShownMs, note, [guard, shown] {
        if (guard && guard->text() == shown)
            guard->hide();
    });
}

QString FieldRefusal::shownReason(const QWidget* widgetOfWindow)
{
    const RefusalNote* note = noteOf(widgetOfWindow);
    // isHidden asks about the note itself, so a reason still counts while its window is not on
    // screen.
    return note && !note->isHidden() ? note->text() : QString();
}
