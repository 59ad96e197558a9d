#pragma once
// The common body of the date and time controls: a few small segments drawn
// side by side with separators between them, edited in place through the
// window's field editor (one segment at a time), stepped with the arrow keys
// on key-up, with an optional stepper beside the control that mirrors the
// selected segment. Return, Tab and Backtab end a segment's editing: Tab and
// Backtab move to the neighbouring segment and, past the last one, to the
// next key view of the window, wrapping back into the control when there is
// none. In a right-to-left layout the segments are mirrored. Main thread only.
#include "platform/ui/Controls.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/Stepper.h"

#include <QPointer>
#include <functional>
#include <vector>

class SegmentedFieldControl : public platform::ui::Control, public platform::ui::FieldEditorDelegate {
    Q_OBJECT
public:
    explicit SegmentedFieldControl(const platform::ui::Rect& frame);
    ~SegmentedFieldControl() override;

    int selected() const { return selected_; }
    void setSelected(int position);
    int segmentCount() const { return static_cast<int>(texts_.size()); }
    // What a segment shows now, by screen position.
    QString segmentText(int position) const;
    // Where a segment is drawn and edited, in the control's coordinates
    // (mirrored in a right-to-left layout).
    platform::ui::Rect segmentRect(int position) const;
    platform::ui::Rect separatorRect(int index) const;
    QString separatorText() const { return separator_; }

    platform::ui::Stepper* stepper() const { return stepper_; }
    void setStepper(platform::ui::Stepper* s);
    double stepperMidValue() const { return stepperMidValue_; }
    bool alignStepper() const { return alignStepper_; }
    void setAlignStepper(bool a);
    int appearance() const { return appearance_; }
    void setAppearance(int a);
    bool isFlatAppearance() const { return appearance_ == 2 || appearance_ == 0; }

    void setEnabled(bool e) override;
    bool acceptsFirstResponder() const override { return isEnabled(); }
    bool isUsingFieldEditor() const { return usingEditor_; }

    // Starts editing the segment at the position (the editor over its rectangle).
    void editCell(int position);
    // Ends the editing of the selected segment, taking its value.
    void editOff();
    // One arrow-key step of the selected segment.
    virtual void handleKeyUpDown(int step) = 0;
    virtual void updateCells() = 0;
    virtual void updateStepperValue() = 0;
    // The stepper was clicked to this value.
    virtual void handleStepperValue(int value) = 0;

    // Told after each segment's editing ends (as the end-of-editing notice).
    void setTextDidEndEditingObserver(std::function<void(SegmentedFieldControl*, platform::ui::TextMovement)> fn)
    {
        endObserver_ = std::move(fn);
    }
    platform::ui::FieldEditor* fieldEditor() const;

    // The stepper's place: 3 points right of the control, top 2 points above its top.
    void alignStepperNow();

protected:
    // Subclasses say what a segment accepts and take its value at the end.
    virtual bool shouldChangeSegment(int position, int start, int length, const QString& replacement) = 0;
    // Answers whether the typed value was taken.
    virtual bool acceptNewValueInSelectedCell(const QString& editorText) = 0;
    // Whether the end-of-editing notice is posted for an accepted (or refused) value.
    virtual bool postsEndNoticeFor(bool accepted) const = 0;
    virtual void interiorDesign() = 0;

    // Lays out segments of the given sizes with one separator between each
    // pair (a zero size: none), then sizes the control.
    void layOut(const std::vector<platform::ui::Size>& segmentSizes, const std::vector<bool>& separatorAfter,
                platform::ui::Size separatorSize, double extraWidth);
    void setSegmentTexts(const std::vector<QString>& texts);
    void setSegmentText(int position, const QString& text);
    void setSeparatorText(const QString& s) { separator_ = s; }
    // The editor's text replaced (and selected) while a segment is edited.
    void refreshEditorText(const QString& text);
    void setStepperLimits(double min, double max, double value);
    // Moves the stepper to the value typed, or back to the mid value when it
    // lies outside the limits.
    void followTypedValue(const QString& textAfterChange, int min, int max);
    static QString textAfterChange(const QString& text, int start, int length, const QString& replacement);
    // The whole-number value of the leading digits (any script); 0 when none.
    static int leadingNumber(const QString& text);
    static bool isAllDigits(const QString& text);

    QFont segmentFont() const;
    // A segment cell: its text with the cell's inner margins.
    QSizeF measure(const QString& text) const;
    // A separator's cell: the glyph alone, so that it sits as close to the
    // figures on both sides as the figures' own letters do.
    QSizeF measureSeparator(const QString& text) const;

    void drawRect(const platform::ui::Rect& dirty, platform::ui::DrawContext& ctx) override;
    bool mouseDown(const platform::ui::MouseEvent& e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

    // Field editor delegate.
    bool fieldEditorShouldChangeText(int start, int length, const QString& replacement) override;
    void fieldEditorDidEndEditing(platform::ui::TextMovement movement) override;
    bool fieldEditorKeyUp(QKeyEvent* e) override;

    bool notReallyTheEnd_ = false;

private:
    bool keyStep(QKeyEvent* e);
    std::vector<QString> texts_;
    std::vector<platform::ui::Rect> rects_;
    std::vector<platform::ui::Rect> separatorRects_;
    QString separator_;
    int selected_ = 0;
    bool usingEditor_ = false;
    // Nothing typed yet into the segment being edited.
    bool freshSegment_ = false;
    bool alignStepper_ = false;
    int appearance_ = 0;
    double stepperMidValue_ = 0;
    QPointer<platform::ui::Stepper> stepper_;
    std::function<void(SegmentedFieldControl*, platform::ui::TextMovement)> endObserver_;
};
