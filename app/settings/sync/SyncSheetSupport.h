#pragma once
// What the sync-account sheets share: the e-mail and password rules, the
// password-strength title, and a base that lays out a title, captioned
// fields, a result line, an activity indicator and the button row, and that
// shows a running call (indicator on, fields and every button but Cancel off).
// Return presses the default button, Escape Cancel, Space the focused one;
// Tab walks the controls (app/toolkit/KeyViewLoop.h).
#include "app/settings/BaseSettingsViewController.h"
#include "app/toolkit/KeyViewLoop.h"

#include <QColor>
#include <memory>
#include <vector>

namespace platform::ui {
class ProgressIndicator;
}


namespace sync_sheets {

// Trimmed of white space and line breaks, lower-cased.
QString normalizedEmail(const QString& text);
// At most 254 characters, then the whole text matches the address pattern
// (lower-case letters only: normalise first).
bool isValidEmail(const QString& text);
// Sync passwords have at least this many characters.
constexpr int kMinimumPasswordLength = 6;
// The strength title's colour: red for weak, orange for medium, else green.
QColor strengthColor(const QString& lowerCasedTitle);
// An application-modal alert with a message and one button (localisation keys).
void showAlert(const QString& messageKey, const QString& buttonKey);

} // namespace sync_sheets

class SyncSheetViewController : public BaseSettingsViewController {
    Q_OBJECT
public:
    using BaseSettingsViewController::BaseSettingsViewController;

    // A call to the service is running.
    bool isBusy() const { return busy_; }
    TextField* resultLabel() { view(); return resultLabel_; }
    platform::ui::ProgressIndicator* activityIndicator() { view(); return indicator_; }
    Button* defaultButton() { view(); return defaultButton_; }
    Button* cancelButton() { view(); return cancelButton_; }

    virtual void tapDefault() = 0;
    virtual void tapCancel() = 0;
    // The stops of Tab: the sheet's controls in reading order, then Cancel
    // and the default button; Shift+Tab walks back.
    QList<QWidget*> keyViewLoop();

protected:
    // Lays a white page of the size with a title line.
    View* buildSheet(double width, double height, TextField** title);
    // A caption over a bordered field at y; secure fields mask their text.
    TextField* addField(View* v, double y, TextField** caption, bool secure);
    // The result line and the indicator at y, the buttons under them.
    void addFooter(View* v, double y);
    Button* addExtraButton(View* v, double x, double y, double width);
    void setBusy(bool busy);
    // Clears the result line and checks the input: the invalid fields flash
    // and nothing starts; otherwise the sheet turns busy and the new call's
    // number is answered (0: nothing started).
    quint64 beginCheckedCall(const std::function<std::vector<TextField*>()>& validate);
    quint64 beginCall();
    // Whether the call of that number is still the one the sheet waits for.
    bool isCurrentCall(quint64 call) const { return call == call_; }
    // A running call answers no one any more (Cancel).
    void dropRunningCall();
    // Gives the keyboard to the view (once the sheet has a window).
    static void focus(View* v);
    void setResult(const QString& text, bool error);
    // Controls that are switched off while a call runs.
    std::vector<Control*> inputs_;
    bool processKeyPressing(QKeyEvent* event) override;

private:
    TextField* resultLabel_ = nullptr;
    platform::ui::ProgressIndicator* indicator_ = nullptr;
    Button* defaultButton_ = nullptr;
    Button* cancelButton_ = nullptr;
    bool busy_ = false;
    quint64 call_ = 0;
    std::unique_ptr<key_view_loop::KeptFocus> keysBeforeCall_;
};

struct Error;
namespace sync_sheets {
// The text a sheet shows for a failed call: the service's reason as it comes,
// or the localised text of one of this program's own errors.
QString errorText(const Error& error);
} // namespace sync_sheets
