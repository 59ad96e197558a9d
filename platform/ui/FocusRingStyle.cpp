/*
 * Lets Fusion do the drawing and adds two things: a ring painted over a push button once the base
 * has drawn it, and a table consulted before the base is asked for a standard icon.
 */
#include "platform/ui/FocusRingStyle.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace platform::ui {

FocusRingStyle::FocusRingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButton || !option || !painter)
        return;
    const QStyle::State focused = State_HasFocus | State_KeyboardFocusChange;
    // Both flags must be set: focus alone, without the keyboard-change flag, draws no ring.
    if ((option->state & focused) != focused)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(option->palette.color(QPalette::Highlight), 2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The 2-wide pen centred 2 inside the edge covers 1 to 3, so the ring stays within the button.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(2, 2, -2, -2), 3, 3);
    painter->restore();
}

QIcon FocusRingStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option, const QWidget* widget) const
{
    const Qt::LayoutDirection direction =
        option ? option->direction : (widget ? widget->layoutDirection() : QGuiApplication::layoutDirection());
    // Direction fills the low 8 bits: icon 3 right-to-left (1) gives 3 * 256 + 1 = 769.
    const quint64 key = (quint64(quint32(standardIcon)) << 8) | quint64(direction);
    if (auto it = icons_.constFind(key); it != icons_.constEnd())
        return *it;
    QIcon made = QProxyStyle::standardIcon(standardIcon, option, widget);
    icons_.insert(key, made);
    return made;
}

void installApplicationStyle()
{
    QApplication::setStyle(new FocusRingStyle());
}

} // namespace platform::ui
