#pragma once
// The program's widget style: Fusion, with a focus ring a person can see.
// Fusion marks a focused push button only by the outline colour it also
// gives the default button, so the default button never shows the focus;
// here every push button with the keyboard focus gets a ring of the
// highlight colour inside its edge, once the keys have moved the focus.
#include <QProxyStyle>

namespace platform::ui {

class FocusRingStyle : public QProxyStyle {
    Q_OBJECT
public:
    FocusRingStyle();
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget = nullptr) const override;
};

// Makes the program's style the application's.
void installApplicationStyle();

} // namespace platform::ui
