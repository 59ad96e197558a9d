/*
 * Edits a multi-line note in a text view, with a button laid over it as the placeholder. Clicking
 * the button passes the focus to the text view, and an event filter on the underlying Qt editor
 * turns its focus changes into startEditing and endEditing. Those two and setText decide whether
 * the placeholder shows. The field's height is derived from the text view, which setLinesCount
 * sizes.
 */
#include "app/transactions/fields/TransactionNoteField.h"

#include "core/model/DataValidatorHelper.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPlainTextEdit>

using namespace platform::ui;

TransactionNoteField::TransactionNoteField() : TransactionDataSelectorField({0, 0, 400, 35}) {}

TransactionNoteField::~TransactionNoteField()
{
    // Stops the editor's focus events from reaching this field while it is being torn down.
    if (textView_ && textView_->qtEditor())
        textView_->qtEditor()->removeEventFilter(this);
}

void TransactionNoteField::buildLayout()
{
    const double w = width();
    addTitleLabel()->setFrame({12, 0, 110, 35});
    auto* tv = new TextView({130, 4, w - 130 - 12, 27});
    tv->setAutoresizingMask(WidthSizable);
    addSubview(tv);
    textView_ = tv;
    auto* ph = new Button({134, 4, w - 130 - 20, 24}, Button::Type::MomentaryPushIn, false);
    ph->setAutoresizingMask(WidthSizable);
    ph->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ph->setTitleColor(QColor(160, 160, 160));
    // Added after the text view so that it lies on top and takes the click.
    addSubview(ph);
    placeholderBtn_ = ph;
    QPointer<TransactionNoteField> self(this);
    ph->setHandler([self](Control* c) {
        if (self)
            self->startNotesEditing(c);
    });
    if (QPlainTextEdit* e = tv->qtEditor()) {
        e->installEventFilter(this);
        // Tab moves on to the next field instead of typing a tab into the note.
        e->setTabChangesFocus(true);
    }
    // Acts only while the editor has the focus; text set from code is handled by setText, which
    // checks for emptiness itself.
    tv->setTextDidChange([self](TextView*) {
        if (self && self->placeholderBtn_ && self->textView_ && self->textView_->qtEditor()->hasFocus())
            self->placeholderBtn_->setHidden(true);
    });
}

void TransactionNoteField::awakeFromCreate()
{
    setLinesCount(1);
}

void TransactionNoteField::localize()
{
    // The title and placeholder come from the form.
    setFirstResponderCapableFields({textView_.data()});
}

bool TransactionNoteField::eventFilter(QObject* watched, QEvent* event)
{
    if (textView_ && watched == textView_->qtEditor()) {
        if (event->type() == QEvent::FocusIn)
            startEditing();
        else if (event->type() == QEvent::FocusOut)
            endEditing();
    }
    // False lets the editor go on to process the focus event itself.
    return false;
}

QString TransactionNoteField::text() const { return textView_ ? textView_->stringValue() : QString(); }

void TransactionNoteField::setText(const QString& t)
{
    if (textView_)
        textView_->setStringValue(t.isNull() ? QString("") : t);
    if (placeholderBtn_)
        placeholderBtn_->setHidden(!text().isEmpty());
}

QString TransactionNoteField::placeholder() const { return placeholderBtn_ ? placeholderBtn_->title() : QString(); }

void TransactionNoteField::setPlaceholder(const QString& p)
{
    if (!placeholderBtn_)
        return;
    placeholderBtn_->setTitle(p);
    placeholderBtn_->setTitleColor(QColor(170, 170, 170));
}

// Resizes only the text view; the field's own frame changes when its owner next reads
// expectedHeight and lays it out. If the line spacing were 13, n = 1 at y = 4 would give 2 * 4 + 2
// * 13 = 34, while n = 0 would give 21 and be raised to 27. A negative n counts as 0.
void TransactionNoteField::setLinesCount(int n)
{
    if (!textView_)
        return;
    const QFontMetricsF fm(systemFont(8));
    const double lines = fm.lineSpacing() * double(std::max(0, n) + 1);
    const double top = textView_->y();
    textView_->setHeight(std::max(27.0, 2 * top + lines));
}

bool TransactionNoteField::isValid() const { return DataValidatorHelper::isNotEmpty(text()); }

// Hides the placeholder as soon as editing starts, even with no text yet; endEditing brings it
// back if the note is still empty.
void TransactionNoteField::startEditing()
{
    if (placeholderBtn_)
        placeholderBtn_->setHidden(true);
}

void TransactionNoteField::endEditing()
{
    if (placeholderBtn_)
        placeholderBtn_->setHidden(!text().isEmpty());
}

void TransactionNoteField::startNotesEditing(QObject*)
{
    if (placeholderBtn_)
        placeholderBtn_->setHidden(true);
    // Goes through the window when there is one, and otherwise focuses the Qt editor directly.
    if (textView_ && textView_->window())
        textView_->window()->makeFirstResponder(textView_);
    else if (textView_ && textView_->qtEditor())
        textView_->qtEditor()->setFocus();
}

float TransactionNoteField::expectedHeight()
{
    // The text view and the margins above and below it.
    const double h = textView_ ? textView_->y() + textView_->height() + 4 : 0;
    return float(std::max(35.0, h));
}

std::vector<View*> TransactionNoteField::firstResponderCapableFields()
{
    if (!textView_)
        return {};
    return {textView_.data()};
}
