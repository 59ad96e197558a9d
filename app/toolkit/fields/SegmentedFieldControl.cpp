/*
 * Draws a row of small text segments and edits one of them at a time through the window's field
 * editor. A subclass hands in the texts with setSegmentTexts and the sizes with layOut; clicks and
 * keyboard focus lead to editCell, while arrow keys and the stepper go to the subclass's step
 * handlers. Typed text is checked by shouldChangeSegment at each change and taken by
 * acceptNewValueInSelectedCell when editing ends. That call works on selected_, so a segment must
 * be closed before the selection moves on. usingEditor_ tells whether a segment is open.
 */
#include "app/toolkit/fields/SegmentedFieldControl.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>

using platform::ui::FieldEditor;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::TextMovement;

SegmentedFieldControl::SegmentedFieldControl(const Rect& frame) : Control(frame)
{
    setFocusPolicy(Qt::StrongFocus);
    setFont(segmentFont());
}

SegmentedFieldControl::~SegmentedFieldControl()
{
    // The editing is aborted and not ended with editOff, because editOff calls
    // acceptNewValueInSelectedCell and updateCells, and the subclass that implements them is
    // already destroyed when this runs.
    if (usingEditor_)
        if (FieldEditor* e = fieldEditor(); e && e->isEditingFor(this))
            e->abortEditing();
}

QFont SegmentedFieldControl::segmentFont() const
{
    return platform::ui::systemFont(13);
}

QSizeF SegmentedFieldControl::measure(const QString& text) const
{
    // A segment cell's size: the text plus the cell's inner margins.
    const QFontMetricsF fm(segmentFont());
    return {fm.horizontalAdvance(text) + 4.0, fm.height() + 1.0};
}

QSizeF SegmentedFieldControl::measureSeparator(const QString& text) const
{
    const QFontMetricsF fm(segmentFont());
    return {fm.horizontalAdvance(text), fm.height() + 1.0};
}

FieldEditor* SegmentedFieldControl::fieldEditor() const
{
    return FieldEditor::forView(const_cast<SegmentedFieldControl*>(this));
}

QString SegmentedFieldControl::segmentText(int position) const
{
    return position >= 0 && position < segmentCount() ? texts_[static_cast<size_t>(position)] : QString();
}

Rect SegmentedFieldControl::segmentRect(int position) const
{
    if (position < 0 || position >= static_cast<int>(rects_.size()))
        return {};
    Rect r = rects_[static_cast<size_t>(position)];
    // rects_ stays in left-to-right order and is mirrored on each read, so a change of width or
    // direction needs no new layout. In a control 60 wide, a segment at 3.5 with width 20 is
    // answered at 60 - 3.5 - 20 = 36.5.
    if (layoutDirection() == Qt::RightToLeft)
        r.origin.x = width() - r.origin.x - r.size.width;
    return r;
}

Rect SegmentedFieldControl::separatorRect(int index) const
{
    if (index < 0 || index >= static_cast<int>(separatorRects_.size()))
        return {};
    Rect r = separatorRects_[static_cast<size_t>(index)];
    if (layoutDirection() == Qt::RightToLeft)
        r.origin.x = width() - r.origin.x - r.size.width;
    return r;
}

void SegmentedFieldControl::setSegmentTexts(const std::vector<QString>& texts)
{
    // The number of texts sets segmentCount, while the rectangles come from layOut. A segment that
    // has a text but no rectangle yet gets an empty one from segmentRect.
    texts_ = texts;
    update();
}

void SegmentedFieldControl::setSegmentText(int position, const QString& text)
{
    if (position >= 0 && position < segmentCount()) {
        texts_[static_cast<size_t>(position)] = text;
        update();
    }
}

void SegmentedFieldControl::layOut(const std::vector<Size>& sizes, const std::vector<bool>& separatorAfter, Size sep,
                                   double extraWidth)
{
    rects_.clear();
    separatorRects_.clear();
    double x = 3.5;
    double maxH = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        rects_.push_back({x, 3.0, sizes[i].width, sizes[i].height});
        maxH = std::max(maxH, sizes[i].height);
        // Whole points keep the segment edges sharp; the half point centres the lines.
        const double end = std::floor(static_cast<float>(x + sizes[i].width)) - 0.5;
        // With two segments 20.3 wide and a separator 4 wide, the first starts at 3.5 and ends at
        // floor(23.8) - 0.5 = 22.5. The separator starts there, and the second segment starts at
        // floor(26.5) - 0.5 = 25.5. Without a separator it would start at 22.5.
        if (i + 1 < sizes.size() && i < separatorAfter.size() && separatorAfter[i]) {
            separatorRects_.push_back({end, 3.0, sep.width, sep.height});
            x = std::floor(static_cast<float>(end + sep.width)) - 0.5;
        } else {
            x = end;
        }
    }
    // The width does not follow from the x reached in the loop: extraWidth must already hold the
    // room for the segments and separators. The height leaves 3 points above and below the tallest
    // segment.
    const double w = std::floor(static_cast<float>((isFlatAppearance() ? 3.5 : 6.5) + extraWidth));
    setFrameSize({w, std::floor(maxH) + 6});
    if (alignStepper_ && stepper_)
        alignStepperNow();
    update();
}

void SegmentedFieldControl::setSelected(int position)
{
    if (position == selected_)
        return;
    // The selection changes before updateStepperValue, which mirrors the selected segment. No
    // editing starts here; that is editCell's work.
    selected_ = position;
    updateStepperValue();
    update();
}

void SegmentedFieldControl::setStepper(platform::ui::Stepper* s)
{
    // The control does not own the stepper. The QPointer becomes null when the stepper is
    // destroyed, which is why each use tests it first.
    stepper_ = s;
    if (!s)
        return;
    s->setHandler([this](Control*) {
        // A click on the stepper moves the selected segment to its value.
        if (!stepper_)
            return;
        const int v = stepper_->intValue();
        handleStepperValue(v);
    });
    updateStepperValue();
    if (alignStepper_)
        alignStepperNow();
}

void SegmentedFieldControl::setAlignStepper(bool a)
{
    if (a == alignStepper_)
        return;
    alignStepper_ = a;
    if (a && stepper_)
        alignStepperNow();
}

void SegmentedFieldControl::alignStepperNow()
{
    if (!stepper_)
        return;
    const Rect f = frame();
    // For a frame at (10, 20) sized 60 by 23 and a stepper 27 high, this gives x = 10 + 60 + 3 =
    // 73 and y = 20 + 23 - 27 + 2 = 18.
    stepper_->setFrameOrigin({std::floor(f.origin.x + f.size.width + 3),
                              std::floor(f.origin.y + f.size.height - stepper_->height() + 2)});
}

void SegmentedFieldControl::setAppearance(int a)
{
    if (a == appearance_)
        return;
    appearance_ = a;
    interiorDesign();
    update();
}

void SegmentedFieldControl::setEnabled(bool e)
{
    if (e == isEnabled())
        return;
    // The open segment is closed while the control is still enabled, so that its typed text is
    // offered to the subclass and not left in an editor over a disabled control.
    if (!e && usingEditor_)
        editOff();
    Control::setEnabled(e);
    if (stepper_)
        stepper_->setEnabled(e);
    update();
}

void SegmentedFieldControl::setStepperLimits(double min, double max, double value)
{
    if (!stepper_)
        return;
    stepper_->setMinValue(min);
    stepper_->setMaxValue(max);
    stepper_->setValue(value);
    // Read back from the stepper and not copied from the argument, so it is the value the stepper
    // really holds. followTypedValue returns to it.
    stepperMidValue_ = stepper_->value();
}

void SegmentedFieldControl::followTypedValue(const QString& after, int min, int max)
{
    if (!stepper_)
        return;
    const int v = leadingNumber(after);
    // With limits 1 to 12 and a mid value of 10, typing "11" moves the stepper to 11, while "45"
    // or an emptied segment, which reads as 0, puts it back to 10.
    stepper_->setValue(v >= min && v <= max ? v : stepperMidValue_);
}

QString SegmentedFieldControl::textAfterChange(const QString& text, int start, int length, const QString& replacement)
{
    QString t = text;
    // QString::replace does nothing for a start beyond the end, so the clamp turns that case into
    // an append. Replacing one character at 1 in "10" with "2" gives "12".
    t.replace(std::clamp(start, 0, static_cast<int>(t.size())), length, replacement);
    return t;
}

int SegmentedFieldControl::leadingNumber(const QString& text)
{
    long long v = 0;
    for (QChar c : text) {
        const int d = c.digitValue();
        if (d < 0)
            break;
        v = v * 10 + d;
        if (v > 1000000000)
            break;
    }
    return static_cast<int>(v);
}

bool SegmentedFieldControl::isAllDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c.digitValue() < 0)
            return false;
    return true;
}

void SegmentedFieldControl::editCell(int position)
{
    if (position < 0 || position >= segmentCount() || !isEnabled())
        return;
    selected_ = position;
    usingEditor_ = true;
    // Set on each start of editing, so that the first character typed replaces the old value; see
    // fieldEditorShouldChangeText.
    freshSegment_ = true;
    updateStepperValue();
    fieldEditor()->beginEditing(this, segmentRect(position), segmentText(position), this);
    update();
}

void SegmentedFieldControl::editOff()
{
    FieldEditor* e = fieldEditor();
    if (usingEditor_ && e->isEditingFor(this)) {
        // Taking the value without moving on.
        acceptNewValueInSelectedCell(e->text());
        e->abortEditing();
    }
    // This runs whether or not the value was taken, and updateCells then refreshes the segments.
    // Unlike fieldEditorDidEndEditing, this method itself sends no action and calls no observer.
    usingEditor_ = false;
    updateCells();
}

void SegmentedFieldControl::refreshEditorText(const QString& text)
{
    FieldEditor* e = fieldEditor();
    if (usingEditor_ && e->isEditingFor(this))
        e->setTextSelected(text);
}

bool SegmentedFieldControl::fieldEditorShouldChangeText(int start, int length, const QString& replacement)
{
    // The first character typed into a segment starts its value afresh, even
    // when a click in the editor has put the cursor into the old value (typing
    // "12" over "10" must give 12, not a refused "1012").
    if (freshSegment_ && !replacement.isEmpty()) {
        FieldEditor* e = fieldEditor();
        const int all = static_cast<int>(e->text().size());
        // The subclass is asked about the change as if the whole old text were replaced. Only
        // after its consent is the text selected, so that the insertion overwrites it. After a
        // refusal freshSegment_ stays set, and the next character gets the same treatment.
        if (!shouldChangeSegment(selected_, 0, all, replacement))
            return false;
        freshSegment_ = false;
        e->selectAll();
        return true;
    }
    return shouldChangeSegment(selected_, start, length, replacement);
}

void SegmentedFieldControl::fieldEditorDidEndEditing(TextMovement movement)
{
    // The order matters: the value is taken while selected_ still names the segment that ended,
    // and the observer is called before any move, so it can still read that segment from
    // selected(). usingEditor_ is cleared before editCell below may set it again.
    const bool accepted = acceptNewValueInSelectedCell(fieldEditor()->text());
    const bool notice = !notReallyTheEnd_ && postsEndNoticeFor(accepted);
    notReallyTheEnd_ = false;
    usingEditor_ = false;
    updateCells();
    if (notice && endObserver_)
        endObserver_(this, movement);
    switch (movement) {
    case TextMovement::Return:
        sendAction();
        break;
    case TextMovement::Tab:
        if (selected_ + 1 < segmentCount())
            editCell(selected_ + 1);
        else if (!platform::ui::selectNextKeyView(this, true))
            editCell(0);
        break;
    case TextMovement::Backtab:
        if (selected_ > 0)
            editCell(selected_ - 1);
        else if (!platform::ui::selectNextKeyView(this, false))
            editCell(segmentCount() - 1);
        break;
    case TextMovement::Other:
        break;
    }
    update();
}

bool SegmentedFieldControl::keyStep(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Up) {
        handleKeyUpDown(1);
        return true;
    }
    if (e->key() == Qt::Key_Down) {
        handleKeyUpDown(-1);
        return true;
    }
    return false;
}

bool SegmentedFieldControl::fieldEditorKeyUp(QKeyEvent* e)
{
    // Arrow keys arrive here while the field editor is open and in keyReleaseEvent when the
    // control itself has the focus; both share keyStep.
    return keyStep(e);
}

void SegmentedFieldControl::keyReleaseEvent(QKeyEvent* e)
{
    if (!keyStep(e))
        Control::keyReleaseEvent(e);
}

void SegmentedFieldControl::focusInEvent(QFocusEvent* e)
{
    Control::focusInEvent(e);
    // Coming in from the keyboard starts editing: the last segment when the
    // window moves backwards, the first otherwise.
    if (usingEditor_ || !isEnabled())
        return;
    // Other focus reasons, a mouse click among them, open nothing here; mouseDown chooses the
    // segment for a click.
    if (e->reason() == Qt::BacktabFocusReason)
        editCell(segmentCount() - 1);
    else if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::ShortcutFocusReason)
        editCell(0);
}

bool SegmentedFieldControl::mouseDown(const platform::ui::MouseEvent& e)
{
    if (!isEnabled())
        return true;
    const platform::ui::Point p = e.locationInView;
    const double ws = separatorRects_.empty() ? 0 : separatorRects_.front().size.width;
    for (int i = 0; i < segmentCount(); ++i) {
        const Rect r = segmentRect(i);
        // The strip is the 3-point margin above the segments, widened by half a separator on each
        // side so that neighbouring strips meet. A segment at 25.5 with width 20 and a separator
        // of 4 answers from 23.5 to 47.5.
        const Rect strip{r.origin.x - 0.5 * ws, 0, r.size.width + ws, 3.0};
        if (strip.contains(p)) {
            // The same segment is about to be reopened, so its end is no real one.
            // fieldEditorDidEndEditing holds back one notice for this flag and clears it.
            if (i == selected_)
                notReallyTheEnd_ = true;
            editOff();
            editCell(i);
            return true;
        }
    }
    for (int i = 0; i < segmentCount(); ++i) {
        if (!segmentRect(i).contains(p))
            continue;
        // A click into the segment already being edited changes nothing. For another one, editOff
        // comes first, since editCell moves selected_ and the old text would then be taken for the
        // wrong segment.
        if (i != selected_ || !usingEditor_) {
            if (usingEditor_)
                editOff();
            editCell(i);
        }
        return true;
    }
    return true;
}

void SegmentedFieldControl::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    const QColor textColor = isEnabled() ? QColor(30, 30, 30) : QColor(150, 150, 150);
    for (size_t i = 0; i < separatorRects_.size(); ++i)
        ctx.drawText(separator_, separatorRect(static_cast<int>(i)), segmentFont(), textColor, Qt::AlignCenter);
    for (int i = 0; i < segmentCount(); ++i) {
        const Rect r = segmentRect(i);
        if (usingEditor_ && i == selected_)
            continue;  // the field editor shows this one
        ctx.fillRect(r, Qt::white);
        // Centred: the cell's margins fall evenly on both sides of its text.
        ctx.drawText(segmentText(i), r, segmentFont(), textColor, Qt::AlignCenter);
    }
}
