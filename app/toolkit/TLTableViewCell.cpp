/*
 * Keeps the state behind a row's look and moves the highlight picture in and out of the view tree.
 * A list controller reaches these rows through TLTableCell: setSelected only records the state,
 * while changeBackgroundColor adds or removes the highlight. Both cell classes make their
 * highlight once, in the constructor, and leave it detached until it is first switched on. A right
 * click in either goes to a shared helper that pops up the row's menu.
 */
#include "app/toolkit/TLTableViewCell.h"

#include "app/toolkit/TLViewController.h"
#include "core/foundation/Logging.h"
#include "platform/ui/LayoutRegistry.h"

using namespace platform::ui;

namespace {
const QColor kSelectedBackground = QColor::fromRgbF(0.85f, 0.85f, 0.85f, 1.0f);
const QColor kHighlightFallback(205, 222, 244);

// The highlight goes below every other subview of the cell.
void insertBelowAll(View* cell, View* highlight)
{
    // The first subview that is not the highlight is the anchor, so a highlight already in the
    // cell is never placed relative to itself. Without other subviews the anchor stays null.
    View* lowest = nullptr;
    for (View* s : cell->subviews()) {
        if (s != highlight) {
            lowest = s;
            break;
        }
    }
    cell->addSubview(highlight, View::Order::Below, lowest);
}

bool popMenu(Menu* menu, View* in, const MouseEvent& e)
{
    if (!menu)
        return false;
    menu->popUpMenuPositioningItem(nullptr, e.locationInView, in);
    return true;
}
} // namespace

TLCellHighlightView::TLCellHighlightView(const Rect& frame, const QString& imageName) : View(frame), image_(imageNamed(imageName)) {}

void TLCellHighlightView::drawRect(const Rect&, DrawContext& ctx)
{
    if (image_.isNull())
        ctx.fillRect(bounds(), kHighlightFallback);
    else
        ctx.drawImage(image_, bounds());
}

// ---------------------------------------------------------------------------

TLTableViewCell::TLTableViewCell(const Rect& frame) : TLView(frame)
{
    defaultBackground_ = backgroundColor();
    selectedBackground_ = kSelectedBackground;
    selectedBackgroundImage_ = new TLCellHighlightView(bounds(), QStringLiteral("cell_bg_selected"));
    selectedBackgroundImage_->setAutoresizingMask(63);
}

TLTableViewCell::~TLTableViewCell()
{
    // A highlight that is switched off has no parent to delete it, so the cell does. One with a
    // parent is left to that parent.
    if (selectedBackgroundImage_ && !selectedBackgroundImage_->parent())
        delete selectedBackgroundImage_.data();
}

View* TLTableViewCell::createWithNibNamed(const QString& name)
{
    if (!LayoutRegistry::shared().hasViewLayout(name))
        return nullptr;
    // The layout's owner is a plain controller whose view is the cell; the
    // controller itself is not kept.
    TLViewController owner(name);
    View* v = owner.view();
    if (v) {
        // The view is detached before owner is destroyed at the return, and its responder link
        // must not go on pointing at that controller. The caller takes over the view.
        owner.setView(nullptr);
        v->setNextResponder(nullptr);
    }
    return v;
}

void TLTableViewCell::setSelected(bool selected, bool)
{
    selected_ = selected;
}

void TLTableViewCell::changeBackgroundColor(bool on)
{
    if (!selectedBackgroundImage_)
        return;
    if (on) {
        // The cell may have changed size while the highlight was detached, so the frame is taken
        // afresh.
        selectedBackgroundImage_->setFrame(bounds());
        insertBelowAll(this, selectedBackgroundImage_);
    } else if (selectedBackgroundImage_->superview() == this) {
        selectedBackgroundImage_->removeFromSuperview();
    }
}

void TLTableViewCell::setShowHorizontalLineTop(bool show)
{
    showLineTop_ = show;
    if (lineTop_)
        lineTop_->setHidden(!show);
    // The picture gives up one unit to the line: in a 44 high row it is 43 high with the line and
    // 44 without.
    if (imageView_) {
        imageView_->setY(0);
        imageView_->setHeight(show ? height() - 1 : height());
    }
}

void TLTableViewCell::setIndentationLevel(long level)
{
    if (!indentView_) {
        logMessage("General", LogLevel::Info, "%s (!indentView", "-[TLTableViewCell setIndentationLevel:]");
        return;
    }
    // The left edge moves and the width shrinks by as much: with an indentation width of 16, level
    // 2 in a 320 wide cell gives x 32 and width 288.
    const Rect f = indentView_->frame();
    const double x = double(level * indentationWidth_);
    indentView_->setFrame({x, f.y(), frame().width() - x, f.height()});
}

bool TLTableViewCell::rightMouseDown(const MouseEvent& e)
{
    return popMenu(menu_.get(), this, e);
}

// ---------------------------------------------------------------------------

TLBaseTableViewCell::TLBaseTableViewCell(const Rect& frame) : TLView(frame)
{
    defaultBackground_ = backgroundColor();
    selectedBackground_ = kSelectedBackground;
    selectedBackgroundImage_ = new TLCellHighlightView(frame, QStringLiteral("cell_keyboard_selected_background"));
    selectedBackgroundImage_->setAutoresizingMask(autoresizingMask());
}

TLBaseTableViewCell::~TLBaseTableViewCell()
{
    if (selectedBackgroundImage_ && !selectedBackgroundImage_->parent())
        delete selectedBackgroundImage_.data();
}

void TLBaseTableViewCell::setSelected(bool selected, bool)
{
    selected_ = selected;
}

void TLBaseTableViewCell::changeBackgroundColor(bool on)
{
    // The pointer is a QPointer, so it reads null once the highlight has been deleted elsewhere.
    if (!selectedBackgroundImage_)
        return;
    if (on)
        insertBelowAll(this, selectedBackgroundImage_);
    else if (selectedBackgroundImage_->superview() == this)
        selectedBackgroundImage_->removeFromSuperview();
}

bool TLBaseTableViewCell::rightMouseDown(const MouseEvent& e)
{
    return popMenu(menu_.get(), this, e);
}
