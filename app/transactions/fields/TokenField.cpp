/*
 * Holds a list of tokens, paints them as chips and lets a child line edit take the text for the
 * next one. Typed text reaches the list through addTokens, whether a separator, Return or the loss
 * of focus ended it, and the owner's handler there decides what is stored. Chip positions are not
 * kept: tokenRects computes them from the tokens and the font, for the drawing as well as for
 * placing the line edit. A change to the tokens therefore needs layOutEdit and update after it.
 */
#include "app/transactions/fields/TokenField.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainterPath>
#include <QResizeEvent>

using namespace platform::ui;

namespace {
constexpr double kChipHeight = 20;
constexpr double kChipPad = 8;
constexpr double kGap = 4;
constexpr double kInset = 5;
} // namespace

TokenField::TokenField(const Rect& frame) : Control(frame), edit_(new QLineEdit(this))
{
    edit_->setFrame(false);
    edit_->setFocusPolicy(Qt::StrongFocus);
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (splitting_)
            return;
        // A typed separator ends the token before it.
        for (QChar c : separators_) {
            // The split covers all separators, not just c: with a semicolon as separator,
            // "ab;cd;e" gives the parts ab and cd and leaves e in the box. That one pass deals
            // with the whole text, so the handler returns after it.
            if (t.contains(c)) {
                splitting_ = true;
                QStringList parts;
                QString current;
                for (QChar ch : t) {
                    if (separators_.contains(ch)) {
                        parts << current;
                        current.clear();
                    } else {
                        current += ch;
                    }
                }
                edit_->setText(current);
                splitting_ = false;
                addTokens(parts);
                notifyChanged();
                return;
            }
        }
        notifyChanged();
    });
    layOutEdit();
}

void TokenField::setObjectValue(const QStringList& tokens)
{
    tokens_.clear();
    for (const QString& t : tokens)
        if (!t.trimmed().isEmpty())
            tokens_ << t.trimmed();
    edit_->clear();
    layOutEdit();
    update();
}

QString TokenField::placeholder() const { return placeholder_; }
void TokenField::setPlaceholder(const QString& p)
{
    placeholder_ = p;
    layOutEdit();
}

QString TokenField::pendingText() const { return edit_->text(); }

void TokenField::commitPendingText()
{
    const QString t = edit_->text();
    // Blank text stays in the box and sends no notice, so merely leaving the field does not count
    // as a change.
    if (t.trimmed().isEmpty())
        return;
    // Emptied before addTokens, so that a shouldAdd_ handler reading pendingText does not find the
    // same text again.
    edit_->clear();
    addTokens({t});
    notifyChanged();
}

void TokenField::addTokens(const QStringList& typed)
{
    QStringList clean;
    for (const QString& t : typed)
        if (!t.trimmed().isEmpty())
            clean << t.trimmed();
    if (clean.isEmpty())
        return;
    // The handler gets trimmed, non-blank tokens and the index they would start at, which is the
    // current count. Its answer is appended as it stands; an empty answer adds nothing, although
    // the typed text has already left the box.
    const QStringList added = shouldAdd_ ? shouldAdd_(this, clean, long(tokens_.size())) : clean;
    tokens_ += added;
    layOutEdit();
    update();
}

void TokenField::notifyChanged()
{
    if (changed_)
        changed_(this);
}

std::vector<Rect> TokenField::tokenRects() const
{
    std::vector<Rect> out;
    QFontMetricsF fm(font());
    double x = kInset;
    const double y = (height() - kChipHeight) / 2;
    for (const QString& t : tokens_) {
        // A text 30 points wide gives a chip of 46, so the first chip runs from 5 to 51 and the
        // next one, or the line edit, starts at 55.
        const double w = fm.horizontalAdvance(t) + 2 * kChipPad;
        out.push_back({x, y, w, kChipHeight});
        x += w + kGap;
    }
    return out;
}

void TokenField::layOutEdit()
{
    const std::vector<Rect> chips = tokenRects();
    const double x = chips.empty() ? kInset : chips.back().maxX() + kGap;
    const double w = std::max(40.0, width() - x - kInset);
    edit_->setGeometry(int(x), 2, int(w), std::max(0, int(height()) - 4));
    // The placeholder only stands for an empty field.
    edit_->setPlaceholderText(tokens_.isEmpty() ? placeholder_ : QString());
}

void TokenField::drawRect(const Rect&, DrawContext& ctx)
{
    QPainter& p = ctx.painter();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF frame = ctx.toQt(bounds()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath box;
    box.addRoundedRect(frame, 4, 4);
    p.fillPath(box, QColor(255, 255, 255));
    p.setPen(QPen(edit_->hasFocus() ? QColor(59, 130, 246) : QColor(196, 200, 206), edit_->hasFocus() ? 2.0 : 1.0));
    p.drawPath(box);
    p.setFont(font());
    const std::vector<Rect> chips = tokenRects();
    for (size_t i = 0; i < chips.size(); ++i) {
        const QRectF r = ctx.toQt(chips[i]);
        QPainterPath chip;
        chip.addRoundedRect(r, kChipHeight / 2, kChipHeight / 2);
        p.fillPath(chip, QColor(219, 234, 254));
        p.setPen(QColor(30, 64, 175));
        p.drawText(r, Qt::AlignCenter, tokens_.at(qsizetype(i)));
    }
}

void TokenField::resizeEvent(QResizeEvent* e)
{
    Control::resizeEvent(e);
    layOutEdit();
}

bool TokenField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != edit_)
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !edit_->text().trimmed().isEmpty()) {
            commitPendingText();
            return true;
        }
        // With text in the box the key goes on to the line edit and deletes a character there;
        // here it is consumed.
        if (key->key() == Qt::Key_Backspace && edit_->text().isEmpty() && !tokens_.isEmpty()) {
            tokens_.removeLast();
            layOutEdit();
            update();
            notifyChanged();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // The pending text becomes a token before ending_ runs, so that handler reads the complete
        // list. The event is still passed on, because the line edit needs it too.
        commitPendingText();
        if (ending_)
            ending_(this);
        update();
    } else if (event->type() == QEvent::FocusIn) {
        update();
    }
    return false;
}
