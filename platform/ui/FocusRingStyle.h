#pragma once
// The program's widget style: Fusion, with a focus ring a person can see.
// Fusion marks a focused push button only by the outline colour it also
// gives the default button, so the default button never shows the focus;
// here every push button with the keyboard focus gets a ring of the
// highlight colour inside its edge, once the keys have moved the focus.
//
// Standard icons are made once per icon and layout direction: every line
// edit with a clear button asks for its icon when it is made, and the base
// style reads and decodes the image files again for each one.
#include <QHash>
#include <QIcon>
#include <QProxyStyle>

namespace platform::ui {

class FocusRingStyle : public QProxyStyle {
    Q_OBJECT
public:
    FocusRingStyle();
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;

private:
    // By icon and layout direction (the only part of the request the
    // standard icons follow); used on the main thread only, as is the style.
    mutable QHash<quint64, QIcon> icons_;
};

// Makes the program's style the application's.
void installApplicationStyle();

} // namespace platform::ui
