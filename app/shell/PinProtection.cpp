/*
 * Puts a PIN panel in the middle of the main window, sends what was typed to ShellFacade for
 * checking and reports a match to the delegate. The field's handler and the button both end in
 * submit. A match does not take the panel down here: it stays until hidePasswordView is called.
 */
#include "app/shell/PinProtection.h"

#include "app/shell/ShellFacade.h"
#include "app/toolkit/BaseViews.h"
#include "core/foundation/StringsLocalizer.h"

void SimplePinProtectionController::showPasswordView(platform::ui::Window* mainWindow)
{
    // One panel at a time: a second call while it is up changes nothing, so a half-typed PIN
    // survives.
    if (panel_ || !mainWindow)
        return;
    View* c = mainWindow->contentView();
    auto* panel = new TLView({0, 0, 320, 170});
    panel->setBackgroundColor(QColor(250, 250, 251));
    // With all four margins flexible and the size fixed, the panel stays centred when the window
    // is resized.
    panel->setAutoresizingMask(View::MinXMargin | View::MaxXMargin | View::MinYMargin | View::MaxYMargin);
    auto* title = TextField::label(LSTR(QStringLiteral("LBL_ENTER_PIN")), {20, 126, 280, 24});
    title->setFont(platform::ui::systemFont(13, true));
    title->setAlignment(Qt::AlignHCenter);
    panel->addSubview(title);
    field_ = new TextField({60, 84, 200, 28});
    field_->setSecure(true);
    field_->setAlignment(Qt::AlignHCenter);
    field_->setHandler([this](Control*) { submit(); });
    panel->addSubview(field_);
    message_ = TextField::label(QString(), {20, 58, 280, 20});
    message_->setAlignment(Qt::AlignHCenter);
    message_->setTextColor(negativeColor());
    panel->addSubview(message_);
    auto* unlock = new Button({110, 16, 100, 30});
    unlock->setTitle(LSTR(QStringLiteral("BTN_UNLOCK")));
    unlock->setHandler([this](Control*) { submit(); });
    panel->addSubview(unlock);
    c->addSubview(panel);
    // In a 1000 by 700 content view this gives the origin (340, 265).
    panel->setFrameOrigin({(c->width() - 320) * 0.5, (c->height() - 170) * 0.5});
    panel_ = panel;
    mainWindow->makeFirstResponder(field_);
}

void SimplePinProtectionController::hidePasswordView()
{
    if (!panel_)
        return;
    // The accepted PIN may arrive from inside the field's own key handling:
    // the panel goes once that has returned.
    View* panel = panel_.data();
    panel->setHidden(true);
    panel->removeFromSuperview();
    panel->deleteLater();
    // The field and the message are subviews of the panel, so their pointers are dropped with it;
    // submit takes a null field_ as a sign that nothing is shown.
    panel_ = nullptr;
    field_ = nullptr;
    message_ = nullptr;
}

void SimplePinProtectionController::submit()
{
    if (!field_)
        return;
    const QString pin = field_->stringValue();
    // Emptied before the check, so the PIN does not stay in the field whatever the answer.
    field_->setStringValue(QString());
    ShellFacade::shared()->checkProtectionPassword(pin, field_, [this](bool matches) {
        if (matches) {
            if (delegate_)
                delegate_->pinProtectionLoginComplete();
            return;
        }
        setText(message_, LSTR(QStringLiteral("LBL_WRONG_PIN")));
    });
}
