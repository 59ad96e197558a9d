/*
 * Keeps a row of equally wide views centred in its parent and slides them to new places when the
 * parent's width changes. A width change enters through onParentViewFrameChanged, which works at
 * once and sets a timer for a second pass. Each pass counts the views that fit, then either
 * re-centres the row itself or hands over to layoutForFrame. Both collect their targets in Moves
 * and leave the choice between jumping and sliding to run. The count last laid out is kept in
 * visible_, and the comparison with it decides which way a pass goes.
 */
#include "app/planning/bills/AnimatedCalendarContainerView.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueObject.h"

#include <QParallelAnimationGroup>
#include <QPointF>
#include <QRectF>
#include <QVariantAnimation>
#include <cmath>

AnimatedCalendarContainerView::AnimatedCalendarContainerView(const Rect& frame) : View(frame) {}

AnimatedCalendarContainerView::~AnimatedCalendarContainerView()
{
    if (again_)
        again_->invalidate();
    stopAnimation();
}

int AnimatedCalendarContainerView::viewsInRowForWidth(double w, double cw)
{
    if (cw <= 0)
        return 1;
    // First counts the views with no gap, then drops one if the space left is too narrow. For w
    // 1600 and cw 525, n is 3 and the gap is int(25 / 2) = 12, so 2 fit. The return for n < 2 also
    // keeps n - 1 from being zero in the division.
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
    // With i 1, c 2, w 1100 and cw 525 the row takes 20 + 1050 = 1070, the left margin is 30 / 2 =
    // 15, and x is 545 + 15 = 560.
    const double row = c <= 1 ? cwi : (c - 1) * kGap + c * cwi;
    return i * (cwi + kGap) + (int(w) - int(row)) / 2;
}

double AnimatedCalendarContainerView::cardWidth() const
{
    // The view added last gives the width for the whole row, so the views are expected to be
    // equally wide.
    return views_.empty() ? kDefaultCardWidth : views_.back()->width();
}

Point AnimatedCalendarContainerView::originFor(size_t index, int count, double width) const
{
    const View* v = views_[index];
    return {std::floor(positionX(int(index), count, std::floor(width), cardWidth())), std::floor((height() - v->height()) * 0.5)};
}

void AnimatedCalendarContainerView::addAnimatingView(View* v)
{
    if (!v)
        return;
    // The view goes into the list before the count, because cardWidth reads the last view.
    views_.push_back(v);
    addSubview(v);
    visible_ = viewsInRowForWidth(width());
    v->setFrameOrigin(originFor(views_.size() - 1, visible_, width()));
}

void AnimatedCalendarContainerView::clearAnimatingViews()
{
    stopAnimation();
    for (View* v : views_)
        v->removeFromSuperview();
    views_.clear();
}

bool AnimatedCalendarContainerView::isAnimating() const
{
    // A slide that ends by itself deletes its group; the QPointer is then null and this gives
    // false.
    return group_ && group_->state() == QAbstractAnimation::Running;
}

void AnimatedCalendarContainerView::stopAnimation()
{
    // What is under way stops where it is; the next slide starts from there.
    if (group_) {
        group_->stop();
        // Deletion is deferred, so the group stays valid while its own stop is still being
        // handled.
        group_->deleteLater();
    }
    group_ = nullptr;
}

void AnimatedCalendarContainerView::run(const Moves& moves)
{
    stopAnimation();
    // Nobody sees a row that is not on screen: it takes its places at once.
    if (!isVisible()) {
        if (moves.frame)
            setFrame(*moves.frame);
        for (const auto& [v, p] : moves.origins)
            v->setFrameOrigin(p);
        return;
    }
    auto* group = new QParallelAnimationGroup(this);
    const int ms = int(kAnimationDuration * 1000);
    if (moves.frame) {
        auto* a = new QVariantAnimation(group);
        // The start is the present frame, so a slide that replaces another goes on without a jump.
        const Rect from = frame();
        a->setStartValue(QRectF(from.origin.x, from.origin.y, from.size.width, from.size.height));
        a->setEndValue(QRectF(moves.frame->origin.x, moves.frame->origin.y, moves.frame->size.width, moves.frame->size.height));
        a->setDuration(ms);
        QObject::connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            const QRectF r = value.toRectF();
            setFrame({std::floor(r.x()), std::floor(r.y()), std::floor(r.width()), std::floor(r.height())});
        });
        group->addAnimation(a);
    }
    for (const auto& [view, to] : moves.origins) {
        // A calendar may be deleted while the slide runs; the guarded pointer then turns its steps
        // into no-ops.
        QPointer<View> v(view);
        auto* a = new QVariantAnimation(group);
        a->setStartValue(QPointF(view->x(), view->y()));
        a->setEndValue(QPointF(to.x, to.y));
        a->setDuration(ms);
        QObject::connect(a, &QVariantAnimation::valueChanged, this, [v](const QVariant& value) {
            if (v)
                v->setFrameOrigin({std::floor(value.toPointF().x()), std::floor(value.toPointF().y())});
        });
        group->addAnimation(a);
    }
    group_ = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void AnimatedCalendarContainerView::layoutForFrame(const Rect& f)
{
    const int n = viewsInRowForWidth(f.size.width);
    if (n == visible_)
        return;
    const int old = visible_;
    // Going from 3 to 2, m is 3: index 2 gets the parked x from positionX and so slides out. Going
    // from 2 to 3, m covers the newcomer.
    const int m = std::max(n, old);
    // The calendars that now fit come in from beyond the right edge.
    if (n > old)
        if (View* parent = superview())
            for (int i = old; i < n && i < int(views_.size()); ++i)
                views_[size_t(i)]->setFrameOrigin({parent->x() + parent->width() + 1000, views_[size_t(i)]->y()});
    visible_ = n;
    Moves moves;
    moves.frame = f;
    for (int i = 0; i < m && i < int(views_.size()); ++i) {
        const View* v = views_[size_t(i)];
        // The height comes from f because the row's own frame has not changed yet.
        moves.origins.emplace_back(views_[size_t(i)], Point{std::floor(positionX(i, n, std::floor(f.size.width), cardWidth())),
                                                            std::floor((f.size.height - v->height()) * 0.5)});
    }
    run(moves);
    // Listeners are told after visible_ is set and the slide has begun, so visibleViewsCount
    // already gives the new count.
    NotificationCenter::defaultCenter().postNotificationName(kVisibleFrameCountChangedNotification, ValueObject::make(qlonglong(n)));
    if (countChanged_)
        countChanged_(n);
}

void AnimatedCalendarContainerView::onParentViewFrameChangedDelayed()
{
    View* parent = superview();
    if (!parent)
        return;
    const double p = std::floor(parent->width());
    const int n = viewsInRowForWidth(p);
    const double cw = std::floor(cardWidth());
    // The frame is made just as wide as its calendars and gaps. For a parent of 1200 and cards of
    // 525, n is 2, w is 1070 and the row starts at x 65.
    const double w = std::floor((n - 1) * kGap + cw * n);
    if (n == visible_) {
        // The same count: the row moves to the new centre (a slide under way
        // goes on from where it is to the same places).
        Moves moves;
        const Rect to{double((int(p) - int(w)) / 2), frame().origin.y, w, frame().size.height};
        bool moved = to != frame();
        if (moved)
            moves.frame = to;
        for (size_t i = 0; i < views_.size(); ++i) {
            const Point at = originFor(i, n, to.size.width);
            moved = moved || at != views_[i]->frame().origin;
            moves.origins.emplace_back(views_[i], at);
        }
        // When nothing has moved no slide starts, which keeps the second pass from animating a row
        // already in place.
        if (moved)
            run(moves);
        return;
    }
    layoutForFrame({std::floor((p - w) * 0.5), frame().origin.y, w, height()});
}

void AnimatedCalendarContainerView::onParentViewFrameChanged()
{
    onParentViewFrameChangedDelayed();
    if (again_)
        again_->invalidate();
    QPointer<AnimatedCalendarContainerView> self(this);
    // Each change drops the timer before it, so a stream of changes ends in one late pass that
    // reads the last width.
    again_ = TLDelayedPerform::perform(kAnimationDuration, [self] {
        if (self)
            self->onParentViewFrameChangedDelayed();
    });
}
