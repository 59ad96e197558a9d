/*
 * Keeps the strip above the cards in step with the cards' scroll area. A reload lays the cards out
 * at once and then queues timed redraws, whose timers stay in pending_ until they have run or the
 * area is destroyed. Width changes go out through a callback, and convertDiff decides whether a
 * height difference may move the cards.
 */
#include "app/planning/bills/TLBillCalendarView.h"

#include "app/planning/bills/TLTransactionTileViewController.h"
#include "app/shell/TLContentBaseViewController.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "platform/ui/ScrollView.h"

#include <cmath>

TLBillCalendarView::TLBillCalendarView(const Rect& frame) : TLSectionView(frame) {}

TLBillCalendarView::~TLBillCalendarView()
{
    for (const auto& t : pending_)
        if (t)
            t->invalidate();
}

void TLBillCalendarView::setFrame(const Rect& frame)
{
    const double before = width();
    TLSectionView::setFrame(frame);
    // Half a point of tolerance: 800 to 800.3 reports nothing, 800 to 801 does. A new position or
    // height alone does not call back.
    if (widthChanged_ && std::fabs(width() - before) > 0.5)
        widthChanged_();
}

void TLBillCalendarView::setCustomView(View* view)
{
    detail_ = view;
    if (view && section())
        section()->addSubview(view);
}

void TLBillCalendarView::scrollPoint(Point p)
{
    if (controller_)
        controller_->scrollView()->scrollToOffset(p);
}

void TLBillCalendarView::reloadView()
{
    if (!controller_)
        return;
    controller_->reloadScrollViewData();
    controller_->updateCellsInVisibleRange();
    // The calendars settle after the cards: draw the cards again as they do.
    QPointer<TLBillCalendarView> self(this);
    for (double delay : kRedrawDelays)
        pending_.push_back(TLDelayedPerform::perform(delay, [self] {
            // Up to 2.5 s have passed by now, so the area and its controller are both tested
            // again.
            if (!self || !self->controller_)
                return;
            ++self->redraws_;
            self->controller_->view()->setNeedsDisplay(true);
        }));
    // Only the timers still to run are kept.
    std::erase_if(pending_, [](const FacadeTimerPtr& t) { return !t || !t->isValid(); });
}

double TLBillCalendarView::convertDiff(double diff)
{
    TLCustomSectionViewController* custom = screen_ ? screen_->customSection() : nullptr;
    if (!custom || custom->isPinned())
        return diff;
    return 0;
}
