/*
 * Lays out the parts shared by the sync-account sheets and keeps the state of the one service call
 * a sheet waits for. A sheet's buildView starts with buildSheet, adds its fields and ends with
 * addFooter; the controls a call must switch off are gathered in inputs_ on the way.
 * beginCheckedCall validates, turns the sheet busy and hands out a number, and a reply counts only
 * while isCurrentCall still accepts that number. dropRunningCall moves the number on, so a late
 * reply no longer matches. addFooter has to run before setBusy or setResult, which use the
 * indicator and the result line without a null check.
 */
#include "app/settings/sync/SyncSheetSupport.h"

#include "app/toolkit/BaseViews.h"
#include "app/toolkit/KeyViewLoop.h"
#include "app/toolkit/SheetKeys.h"
#include "app/toolkit/TLAlertView.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Window.h"
#include "platform/foundation/Error.h"

#include <QRegularExpression>

using platform::ui::ProgressIndicator;

namespace sync_sheets {

QString normalizedEmail(const QString& text)
{
    return text.trimmed().toLower();
}

bool isValidEmail(const QString& text)
{
    // The longest address a mail system takes; longer texts are refused
    // before the pattern (which backtracks on long input) runs.
    if (text.isEmpty() || text.size() > 254)
        return false;
    static const QRegularExpression pattern(QStringLiteral(
        "\\A(?:(?:[a-z0-9!#$%\\&'*+/=?\\^_`{|}~-]+(?:\\.[a-z0-9!#$%\\&'*+/=?\\^_`{|}~-]+)*|\"(?:[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f"
        "\\x21\\x23-\\x5b\\x5d-\\x7f]|\\\\[\\x01-\\x09\\x0b\\x0c\\x0e-\\x7f])*\")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+[a-z0-9]"
        "(?:[a-z0-9-]*[a-z0-9])?|\\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|"
        "[a-z0-9-]*[a-z0-9]:(?:[\\x01-\\x08\\x0b\\x0c\\x0e-\\x1f\\x21-\\x5a\\x53-\\x7f]|\\\\[\\x01-\\x09\\x0b\\x0c\\x0e-\\x7f])+)\\]))\\z"));
    return pattern.match(text).hasMatch();
}

// The comparison is with the localised titles, so the caller passes the displayed text, already
// lower-cased, in the current language. A text that matches neither title counts as strong and
// turns green.
QColor strengthColor(const QString& lowerCasedTitle)
{
    if (lowerCasedTitle == LSTR(QStringLiteral("LBL_PASSWORD_STRENGTH_WEAK")).toLower())
        return Qt::red;
    if (lowerCasedTitle == LSTR(QStringLiteral("LBL_PASSWORD_STRENGTH_MEDIUM")).toLower())
        return QColor(255, 165, 0);
    return QColor(33, 187, 37);
}

void showAlert(const QString& messageKey, const QString& buttonKey)
{
    TLAlertView alert(QString(), LSTR(messageKey), nullptr, LSTR(buttonKey), {});
    alert.show();
}

} // namespace sync_sheets

View* SyncSheetViewController::buildSheet(double width, double height, TextField** title)
{
    // The qualified call skips virtual dispatch. A plain buildView() would enter the sheet's own
    // override, which is what calls buildSheet, and recurse without end.
    View* v = BaseSettingsViewController::buildView();
    v->setFrameSize({width, height});
    *title = TextField::label(QString(), {30, 20, width - 60, 28});
    (*title)->setFont(platform::ui::systemFont(17, true));
    v->addSubview(*title);
    return v;
}

// Reads the width from the page, so buildSheet must have sized it first. A field at y = 60 has its
// caption at 60 to 80 and its box at 82 to 108, so the next one needs a y at least 48 larger.
TextField* SyncSheetViewController::addField(View* v, double y, TextField** caption, bool secure)
{
    const double width = v->frame().size.width - 60;
    *caption = TextField::label(QString(), {30, y, width, 20});
    v->addSubview(*caption);
    auto* field = new TextField({30, y + 22, width, 26});
    field->setBordered(true);
    field->setSecure(secure);
    v->addSubview(field);
    inputs_.push_back(field);
    return field;
}

// Takes 80 points of height from y: the buttons start at y + 48 and are 32 high. On a page 640
// wide, Cancel spans 350 to 470 and the default button 490 to 610.
void SyncSheetViewController::addFooter(View* v, double y)
{
    const double width = v->frame().size.width;
    indicator_ = new ProgressIndicator({30, y + 2, 18, 18}, ProgressIndicator::Style::Spinning);
    indicator_->setHidden(true);
    v->addSubview(indicator_);
    resultLabel_ = TextField::label(QString(), {56, y, width - 86, 40});
    resultLabel_->setTextColor(QColor(180, 30, 30));
    v->addSubview(resultLabel_);
    // Cancel is left out of inputs_ on purpose: setBusy must not switch it off, as it is the way
    // out of a running call.
    cancelButton_ = new Button({width - 290, y + 48, 120, 32});
    cancelButton_->setKeyEquivalent(QStringLiteral("\x1b"));
    cancelButton_->setHandler([this](Control*) { tapCancel(); });
    v->addSubview(cancelButton_);
    defaultButton_ = new Button({width - 150, y + 48, 120, 32});
    defaultButton_->setKeyEquivalent(QStringLiteral("\r"));
    defaultButton_->setHandler([this](Control*) {
        if (!busy_)
            tapDefault();
    });
    v->addSubview(defaultButton_);
    inputs_.push_back(defaultButton_);
}

// The button joins inputs_ and so goes off during a call; title and handler are left to the
// caller.
Button* SyncSheetViewController::addExtraButton(View* v, double x, double y, double width)
{
    auto* b = new Button({x, y, width, 32});
    v->addSubview(b);
    inputs_.push_back(b);
    return b;
}

void SyncSheetViewController::setBusy(bool busy)
{
    view();
    // The control that started the call is switched off while it runs (the
    // keys go on to Cancel meanwhile); once it ends they are back on it.
    if (busy && !busy_)
        keysBeforeCall_ = std::make_unique<key_view_loop::KeptFocus>(view()->QWidget::window());
    // The focus was noted above, before the loop disables the focused control and Qt moves the
    // focus away. It is noted only on the change from idle to busy, so a repeated setBusy(true)
    // keeps the first record.
    busy_ = busy;
    // Ending a call enables all of inputs_, so a sheet that holds one of them off for its own
    // reason must switch it off again afterwards.
    for (Control* c : inputs_)
        c->setEnabled(!busy);
    // Comes after the loop, because a disabled widget cannot take the focus back.
    if (!busy && keysBeforeCall_) {
        keysBeforeCall_->restore();
        keysBeforeCall_.reset();
    }
    indicator_->setHidden(!busy);
    if (busy)
        indicator_->startAnimation();
    else
        indicator_->stopAnimation();
}

quint64 SyncSheetViewController::beginCall()
{
    setBusy(true);
    // Counts from 1, which leaves 0 free as the "nothing started" answer of beginCheckedCall.
    return ++call_;
}

quint64 SyncSheetViewController::beginCheckedCall(const std::function<std::vector<TextField*>()>& validate)
{
    // Checked before the result line is cleared, so a second press during a call changes nothing
    // on the sheet.
    if (busy_)
        return 0;
    setResult(QString(), false);
    const auto invalid = validate();
    if (!invalid.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray(invalid);
        return 0;
    }
    return beginCall();
}

void SyncSheetViewController::dropRunningCall()
{
    // With call 3 running the counter goes to 4, so isCurrentCall(3) turns false; the next call
    // gets 5. The worker itself is not stopped here, only its answer is disowned.
    ++call_;
    setBusy(false);
}

void SyncSheetViewController::focus(View* v)
{
    if (v && v->window())
        v->window()->makeFirstResponder(v);
}

void SyncSheetViewController::setResult(const QString& text, bool error)
{
    view();
    resultLabel_->setTextColor(error ? QColor(180, 30, 30) : QColor(60, 60, 60));
    resultLabel_->setStringValue(text);
}

QList<QWidget*> SyncSheetViewController::keyViewLoop()
{
    return key_view_loop::stopsOf(view(), {cancelButton_, defaultButton_});
}

bool SyncSheetViewController::processKeyPressing(QKeyEvent* event)
{
    if (event && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Collected anew at each key press, since the set of visible controls can change while the
        // sheet is open.
        const QList<QWidget*> loop = keyViewLoop();
        // Buttons shown since the sheet opened (Forgot Password) take their places.
        key_view_loop::orderFocusChain(loop);
        // Qt usually reports Shift+Tab as Key_Backtab, but Key_Tab with Shift is taken as
        // backwards too.
        const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        return key_view_loop::moveFocus(loop, view()->QWidget::window(), !back);
    }
    // Cancel answers at any time, the default action only while no call runs, the same rule as in
    // the button's handler.
    return answerSheetKey(
        event, [this] { tapCancel(); },
        [this] {
            if (!busy_)
                tapDefault();
        });
}

namespace sync_sheets {

QString errorText(const Error& error)
{
    // For this program's own errors the message is a localisation key, with the connection text
    // standing in for an empty one. For a foreign domain the domain string itself is the text
    // shown, and the message is not used.
    if (error.domain == TLErrorDomain || error.domain.isEmpty())
        return LSTR(error.message.isEmpty() ? QStringLiteral("LBL_ERROR_CONNECTION_CANT_BE_ESTABLISHED") : error.message);
    return error.domain;
}

} // namespace sync_sheets
