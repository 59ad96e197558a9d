/*
 * Hosts a custom view inside a cell that a list can show as one of its rows. Setting the view
 * creates the cell on first use, sizes it to the view and reloads the controller's table; later
 * height changes go to the cell first and are then announced to the table. The table and the
 * controller are set separately, and scrolling and height updates use the former, while reloads
 * use the latter.
 */
#include "app/toolkit/TLSectionView.h"

#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/ScrollView.h"

using namespace platform::ui;

TLBaseSectionTableView::TLBaseSectionTableView(const Rect& frame) : TLSectionView(frame) {}

TLBaseSectionTableView::~TLBaseSectionTableView()
{
    // A cell inside a parent widget is deleted by that parent; only one without a parent has to be
    // deleted here.
    if (cell_ && !cell_->parentWidget())
        delete cell_.data();
}

void TLBaseSectionTableView::setController(TLTableViewController* c)
{
    controller_ = c;
    // The guarded pointer turns null when the controller is destroyed, so it is checked before the
    // plain pointer is used.
    controllerObject_ = c;
}

void TLBaseSectionTableView::noteAllRowHeights(TableView* t)
{
    if (!t)
        return;
    IndexSet all;
    for (long r = 0; r < t->numberOfRows(); ++r)
        all.insert(r);
    t->noteHeightOfRowsWithIndexesChanged(all);
}

void TLBaseSectionTableView::setCustomView(View* v)
{
    TLTableViewController* c = controllerObject_ ? controller_ : nullptr;
    if (!v) {
        if (cell_) {
            // Without a custom view the cell stays but shrinks to height 0, keeping its origin and
            // width.
            const Rect f = cell_->frame();
            cell_->setFrame({f.x(), f.y(), f.width(), 0});
        }
        myview_ = nullptr;
        return;
    }
    if (!cell_) {
        cell_ = new TLTableViewCell(v->frame());
        cell_->setAutoresizesSubviews(true);
        cell_->setAutoresizingMask(63);
    }
    const Rect b = v->bounds();
    cell_->setFrame(b);
    if (myview_ && myview_ != v)
        myview_->removeFromSuperview();
    v->removeFromSuperview();
    myview_ = v;
    v->setFrame(b);
    cell_->addSubview(v);
    if (c && c->tableView()) {
        c->tableView()->reloadData();
        noteAllRowHeights(c->tableView());
    }
    // Drawn again once the list has settled.
    QPointer<View> pv(v);
    // The view may be destroyed before the last delay has run out, so the callbacks hold a guarded
    // pointer.
    for (double delay : {0.7, 1.1, 2.5}) {
        platform::performAfterDelay(delay, [pv] {
            if (pv)
                pv->setNeedsDisplay();
        });
    }
    v->setFrame(b);
}

void TLBaseSectionTableView::scrollPoint(Point p)
{
    if (!table_)
        return;
    if (ScrollView* sv = table_->enclosingScrollView())
        sv->scrollToOffset(p);
}

// Changes only the cell's height and does not tell the table; updateHeight() without an argument
// does that and fits the custom view to the cell.
void TLBaseSectionTableView::updateHeight(const Rect& r)
{
    if (!cell_)
        return;
    const Rect f = cell_->frame();
    cell_->setFrame({f.x(), f.y(), f.width(), r.height()});
}

void TLBaseSectionTableView::updateHeight()
{
    if (myview_ && cell_)
        myview_->setFrame(cell_->bounds());
    noteAllRowHeights(table_);
}

void TLBaseSectionTableView::reloadView()
{
    if (controllerObject_ && controller_ && controller_->tableView())
        controller_->tableView()->reloadData();
}
