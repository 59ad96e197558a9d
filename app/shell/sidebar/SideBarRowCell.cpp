/*
 * Builds and paints one side-bar list row, and gives a list a key filter that turns Tab into a
 * focus move. The constructor places both labels from the initial frame; setTexts then divides the
 * width again from the measured amount, using the row's width at that moment. setSelected
 * recolours the labels while drawRect paints the ground beneath them, so the two have to agree on
 * what a selected row looks like.
 */
#include "app/shell/sidebar/SideBarRowCell.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <algorithm>

namespace {
// One line, cut with an ellipsis where it does not fit.
TextField* oneLineLabel(const Rect& frame)
{
    auto* l = new TextField(frame, false);
    l->setSelectable(false);
    l->setBordered(false);
    l->setDrawsBackground(false);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setLineBreakMode(4);
    return l;
}

// Answers true only when it has moved the focus; otherwise the key goes on to the watched view as
// usual.
class TabFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab)
            return false;
        // Shift-Tab can arrive as Backtab or as Tab with Shift held, so both forms count as
        // backwards.
        const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
        auto* from = static_cast<QWidget*>(watched);
        QWidget* w = from;
        // The focus chain is a ring: coming back to the start means no other view takes Tab. The
        // guard bounds the walk.
        for (int guard = 0; guard < 10000; ++guard) {
            w = back ? w->previousInFocusChain() : w->nextInFocusChain();
            if (!w || w == from)
                return false;
            // The window itself is no key view.
            if (w == from->window() || from->isAncestorOf(w))
                continue;
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && w->window() == from->window()) {
                w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                return true;
            }
        }
        return false;
    }
};
} // namespace

void tabLeavesList(View* table)
{
    // The table is the filter's parent, so Qt deletes the two together.
    if (table)
        table->installEventFilter(new TabFilter(table));
}

SideBarRowCell::SideBarRowCell(const Rect& frame) : TLTableViewCell(frame)
{
    setBackgroundColor(Qt::transparent);
    const double w = frame.width(), h = frame.height();
    auto* name = oneLineLabel({16, (h - 18) / 2, w - 16 - 104, 18});
    name->setFont(platform::ui::systemFont(10.5));
    name->setTextColor(QColor(222, 226, 232));
    name->setAutoresizingMask(View::WidthSizable);
    addSubview(name);
    setTextLabel(name);
    amountLabel_ = oneLineLabel({w - 104, (h - 18) / 2, 96, 18});
    amountLabel_->setMinimumScaleFactor(0.6);
    amountLabel_->setFont(platform::ui::systemFont(9));
    amountLabel_->setTextColor(QColor(160, 168, 182));
    amountLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amountLabel_->setAutoresizingMask(View::MinXMargin);
    addSubview(amountLabel_);
}

void SideBarRowCell::setTexts(const QString& name, const QString& amount)
{
    textLabel()->setStringValue(name);
    amountLabel_->setStringValue(amount);
    // The amount keeps its full width; the name gives way.
    const double w = width(), right = 6;
    // The measured text gets 8 points of slack but at most 60% of the row. In a row 220 wide, a
    // text of 60 gives the amount 68 at x 146, and the name 128 from x 16, ending 2 points before
    // it.
    const double aw = std::min(QFontMetricsF(amountLabel_->font()).horizontalAdvance(amount) + 8, w * 0.6);
    amountLabel_->setFrame({w - right - aw, amountLabel_->y(), aw, amountLabel_->height()});
    textLabel()->setFrame({16, textLabel()->y(), std::max(0.0, w - right - aw - 18), textLabel()->height()});
    textLabel()->setToolTip(name);
}

void SideBarRowCell::setSelected(bool selected, bool animated)
{
    TLTableViewCell::setSelected(selected, animated);
    // The unselected colours repeat the constructor's; change both places together.
    textLabel()->setTextColor(selected ? QColor(Qt::white) : QColor(222, 226, 232));
    amountLabel_->setTextColor(selected ? QColor(Qt::white) : QColor(160, 168, 182));
    update();
}

void SideBarRowCell::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    if (selected())
        ctx.fillRect(bounds(), QColor(58, 96, 150));
    else if (showsKeyboardHighlight())
        ctx.fillRect(bounds(), QColor(255, 255, 255, 22));
}
