#include "app/planning/bills/AnimatedCalendarContainerView.h"

#include <cmath>

AnimatedCalendarContainerView::AnimatedCalendarContainerView(const Rect& frame) : View(frame) {}

int AnimatedCalendarContainerView::viewsInRowForWidth(double w, double cw)
{
    if (cw <= 0)
        return 1;
    const int n = int(w / cw);
    if (n < 2)
        return 1;
    const int gap = int((w - cw * n) / (n - 1));
    return gap >= kGap ? n : n - 1;
}

double AnimatedCalendarContainerView::positionX(int i, int c, double w, double cw)
{
    if (i >= c)
        return kParkedX;
    const int cwi = int(cw);
    const double row = c <= 1 ? cwi : (c - 1) * kGap + c * cwi;
    return i * (cwi + kGap) + (int(w) - int(row)) / 2;
}

double AnimatedCalendarContainerView::cardWidth() const
{
    return views_.empty() ? kDefaultCardWidth : views_.back()->width();
}

void AnimatedCalendarContainerView::place(int count, double width)
{
    for (size_t i = 0; i < views_.size(); ++i) {
        View* v = views_[i];
        const double x = positionX(int(i), count, width, cardWidth());
        v->setFrameOrigin({std::floor(x), std::floor((height() - v->height()) * 0.5)});
    }
}

void AnimatedCalendarContainerView::addAnimatingView(View* v)
{
    if (!v)
        return;
    views_.push_back(v);
    addSubview(v);
    visible_ = viewsInRowForWidth(width());
    place(visible_, width());
}

void AnimatedCalendarContainerView::clearAnimatingViews()
{
    for (View* v : views_)
        v->removeFromSuperview();
    views_.clear();
}

void AnimatedCalendarContainerView::layoutForFrame(const Rect& frame)
{
    setFrame(frame);
    const int n = viewsInRowForWidth(frame.size.width);
    if (n == visible_) {
        place(n, frame.size.width);
        return;
    }
    visible_ = n;
    place(n, frame.size.width);
    if (countChanged_)
        countChanged_(n);
}

void AnimatedCalendarContainerView::onParentViewFrameChanged()
{
    View* parent = superview();
    if (!parent)
        return;
    layoutForFrame({0, frame().origin.y, std::floor(parent->width()), height()});
}
