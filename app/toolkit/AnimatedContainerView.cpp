/*
 * Places cards in a row-by-row flow, at once or by a timed glide. The order of cards_ decides the
 * order on screen: positionForView turns a card's index into an origin, and heightForWidth counts
 * rows by the same arithmetic, so the two have to change together. Around a live resize
 * layoutAnimatingViews creates moves owned by moves_; a finished one reports to
 * animationDidComplete and is dropped there. Cleared cards wait in unused_ for dequeueUnusedView.
 * The grouped container works from counts per tag, which must stay in step with cards_.
 */
#include "app/toolkit/AnimatedContainerView.h"

#include "platform/ui/UiClock.h"

#include <algorithm>
#include <cmath>

using platform::ui::ClockAnimation;
using platform::ui::UiClock;

std::unique_ptr<ViewMoveAnimation> ViewMoveAnimation::createWithView(View* view, Point newPosition)
{
    return std::make_unique<ViewMoveAnimation>(view, newPosition);
}

ViewMoveAnimation::ViewMoveAnimation(View* view, Point newPosition) : view_(view), newPosition_(newPosition) {}

ViewMoveAnimation::~ViewMoveAnimation()
{
    // The timer's callback holds a bare this, so it must be cancelled before the object goes.
    stopAnimation();
}

void ViewMoveAnimation::startAnimationUsingGrouping(bool)
{
    if (!view_)
        return;
    const Point from = view_->frame().origin;
    const Point to = newPosition_;
    QPointer<View> v = view_;
    glide_ = std::make_unique<ClockAnimation>(kDuration);
    // At p 0.25 a move from x 10 to 110 stands at 35. The pointer guard covers a card deleted
    // during the glide.
    glide_->setFrame([v, from, to](double p) {
        if (v)
            v->setFrameOrigin({from.x + (to.x - from.x) * p, from.y + (to.y - from.y) * p});
    });
    glide_->start();
    view_->setAlpha(0.5);
    timer_ = UiClock::shared().schedule(kDuration, [this] { animationDoneTimerFired(); });
}

void ViewMoveAnimation::animationDoneTimerFired()
{
    if (timer_) {
        UiClock::shared().cancel(timer_);
        timer_ = 0;
    }
    // The glide and this timer have the same length; stopping the glide before setting the target
    // leaves the card exactly on it.
    if (glide_)
        glide_->stop();
    if (view_) {
        view_->setAlpha(1.0);
        view_->setFrameOrigin(newPosition_);
    }
    if (delegate_)
        delegate_->animationDidComplete(this);
}

// The delegate is not told, so whoever stops a move also removes it from its list.
void ViewMoveAnimation::stopAnimation()
{
    if (timer_) {
        UiClock::shared().cancel(timer_);
        timer_ = 0;
    }
    if (glide_)
        glide_->stop();
}

AnimatedContainerView::AnimatedContainerView(const Rect& frame) : View(frame) {}

AnimatedContainerView::~AnimatedContainerView()
{
    for (auto& m : moves_)
        m->setDelegate(nullptr);
}

double AnimatedContainerView::cardWidth() const
{
    for (auto it = cards_.rbegin(); it != cards_.rend(); ++it)
        if (*it)
            return (*it)->width();
    return 100;
}

long AnimatedContainerView::viewsInRowForWidth(double width) const
{
    // n cards need only n - 1 spacings, hence the one added before dividing. With insets and
    // spacing of 10 and cards 100 wide, a width of 340 gives 330 / 110 = 3, and 330 gives 2.
    return static_cast<long>(std::floor((width - insets_.left - insets_.right + spacing_.width) / (cardWidth() + spacing_.width)));
}

long AnimatedContainerView::cardsPerRow(double width) const
{
    // At least 1: the callers divide by this, and a narrow container still shows one column.
    return std::max(1L, viewsInRowForWidth(width));
}

Point AnimatedContainerView::positionForView(View* card, double width) const
{
    // A card not in the list gets the place after the last one. Index 4 with 3 per row is column
    // 1, row 1.
    const auto it = std::find(cards_.begin(), cards_.end(), card);
    const long i = static_cast<long>(it - cards_.begin());
    const long n = cardsPerRow(width);
    const long column = i % n, row = i / n;
    const double x = insets_.left + column * (card->width() + spacing_.width);
    // Unflipped, y grows upwards and rows are measured down from height(), so the container needs
    // its final height before the layout.
    const double y = isFlipped() ? insets_.top + row * (card->height() + spacing_.height)
                                 : height() - insets_.top - card->height() - row * (card->height() + spacing_.height);
    return {x, y};
}

void AnimatedContainerView::addAnimatingView(View* card)
{
    if (!card)
        return;
    // A card put back directly must leave the spare list, or dequeueUnusedView would hand it out
    // while in use.
    unused_.erase(std::remove(unused_.begin(), unused_.end(), card), unused_.end());
    cards_.emplace_back(card);
    addSubview(card);
    card->setFrameOrigin(positionForView(card, width()));
}

void AnimatedContainerView::clearAnimatingViews()
{
    for (auto& c : cards_) {
        if (!c)
            continue;
        if (std::find(unused_.begin(), unused_.end(), c) == unused_.end())
            unused_.push_back(c);
        c->removeFromSuperview();
        c->setParent(this);  // kept (hidden) until dequeued, so nothing leaks
        c->hide();
    }
    cards_.clear();
}

View* AnimatedContainerView::dequeueUnusedView()
{
    while (!unused_.empty()) {
        QPointer<View> v = unused_.back();
        unused_.pop_back();
        if (v) {
            // Without a parent the card belongs to the caller until it is added again.
            v->setParent(nullptr);
            return v;
        }
    }
    return nullptr;
}

View* AnimatedContainerView::firstCard() const
{
    for (const auto& c : cards_)
        if (c)
            return c;
    return nullptr;
}

double AnimatedContainerView::heightForWidth(double width) const
{
    View* first = firstCard();
    if (!first)
        return 0;
    const long n = cardsPerRow(width);
    // Rounds up: 7 cards at 3 per row make 3 rows. Cards 50 high with default insets and spacing
    // then need 20 + 3 * 60 - 10 = 190, as no spacing follows the last row.
    const long rows = (static_cast<long>(cards_.size()) + n - 1) / n;
    return insets_.top + insets_.bottom + rows * (first->height() + spacing_.height) - spacing_.height;
}

ViewMoveAnimation* AnimatedContainerView::animationForView(View* card) const
{
    for (const auto& m : moves_)
        if (m->view() == card)
            return m.get();
    return nullptr;
}

bool AnimatedContainerView::inLiveResize() const
{
    if (explicitLiveResize_)
        return true;
    const double now = UiClock::shared().now();
    // Resizes at 1.0 and 1.2 s count as a burst until 1.5 s. The -1 start value keeps a single
    // resize from counting.
    return previousResize_ >= 0 && lastResize_ - previousResize_ < 0.3 && now - lastResize_ < 0.3;
}

void AnimatedContainerView::resizeSubviewsWithOldSize(Size oldSize)
{
    previousResize_ = lastResize_;
    lastResize_ = UiClock::shared().now();
    View::resizeSubviewsWithOldSize(oldSize);
}

void AnimatedContainerView::layoutAnimatingViews(bool animate)
{
    const bool live = inLiveResize();
    const bool animating = animate && !isHiddenOrHasHiddenAncestor() && (live || wasLiveResizing_);
    std::vector<ViewMoveAnimation*> pass;
    for (auto& c : cards_) {
        if (!c)
            continue;
        const Point p = positionForView(c, width());
        if (!animating) {
            c->setFrameOrigin(p);
            continue;
        }
        if (c->frame().origin == p)
            continue;
        if (ViewMoveAnimation* inFlight = animationForView(c)) {
            // A card already heading there keeps its move, so repeated layouts do not restart its
            // half second.
            if (inFlight->newPosition() == p)
                continue;
            // A move towards another place: jump there and glide anew.
            inFlight->stopAnimation();
            moves_.erase(std::find_if(moves_.begin(), moves_.end(), [inFlight](const auto& m) { return m.get() == inFlight; }));
            c->setFrameOrigin(p);
        }
        auto move = ViewMoveAnimation::createWithView(c, p);
        move->setDelegate(this);
        pass.push_back(move.get());
        moves_.push_back(std::move(move));
    }
    for (ViewMoveAnimation* m : pass)
        m->startAnimationUsingGrouping(false);
    wasLiveResizing_ = live;
}

void AnimatedContainerView::animationDidComplete(ViewMoveAnimation* move)
{
    auto it = std::find_if(moves_.begin(), moves_.end(), [move](const auto& m) { return m.get() == move; });
    if (it == moves_.end())
        return;
    // The move is inside its own timer call; it goes once that returns.
    it->release()->deleteLater();
    // The slot was released above, so erasing it does not delete the move whose callback is still
    // running.
    moves_.erase(it);
}

void AnimatedContainerView::addSubviewsMatching(const std::function<bool(View*)>& isCard)
{
    std::vector<View*> views = subviews();
    const int tolerance = static_cast<int>(spacing_.height);
    std::stable_sort(views.begin(), views.end(), [&](View* a, View* b) { return compareViewPositon(a, b, &tolerance) < 0; });
    for (View* v : views)
        if (isCard(v))
            cards_.emplace_back(v);
}

int compareViewPositon(const View* a, const View* b, const int* tolerance)
{
    const double ya = a->frame().origin.y, yb = b->frame().origin.y;
    // With a tolerance of 10, origins at y 100 and 105 share a row, while 100 and 110 do not.
    if (std::fabs(ya - yb) < *tolerance) {
        const double xa = a->frame().origin.x, xb = b->frame().origin.x;
        return xa < xb ? -1 : xa > xb ? 1 : 0;
    }
    return ya > yb ? -1 : ya < yb ? 1 : 0;
}

int compareViewPositonIncludingTags(const View* a, const View* b, const int* tolerance)
{
    if (a->tag() != b->tag())
        return a->tag() < b->tag() ? -1 : 1;
    return compareViewPositon(a, b, tolerance);
}

AnimatedGroupedContainerView::AnimatedGroupedContainerView(const Rect& frame) : AnimatedContainerView(frame) {}

void AnimatedGroupedContainerView::addGroupLabel(TextField* label)
{
    if (!label)
        return;
    labels_.emplace_back(label);
    if (label->superview() != this)
        addSubview(label);
}

void AnimatedGroupedContainerView::addAnimatingView(View* card)
{
    // The base class asks the overridden positionForView before this card is counted; that works
    // because only the counts of smaller tags are used there.
    AnimatedContainerView::addAnimatingView(card);
    if (card)
        ++perTag_[card->tag()];
}

void AnimatedGroupedContainerView::clearAnimatingViews()
{
    AnimatedContainerView::clearAnimatingViews();
    perTag_.clear();
    labels_.clear();
}

Point AnimatedGroupedContainerView::positionForView(View* card, double width) const
{
    const long n = cardsPerRow(width);
    const long t = card->tag();
    long rowsBefore = 0, groupsBefore = 0;
    // The map runs in tag order, so the loop stops at the card's own group. With 3 per row and 4
    // cards of tag 1, the first card of tag 2 has 2 rows and 1 group before it, and so 2 gaps
    // above.
    for (const auto& [tag, count] : perTag_) {
        if (tag >= t)
            break;
        rowsBefore += (count + n - 1) / n;
        ++groupsBefore;
    }
    long i = 0;
    for (const auto& c : cards_) {
        if (c == card)
            break;
        if (c && c->tag() == t)
            ++i;
    }
    const long column = i % n, row = i / n;
    const double x = insets_.left + column * (card->width() + spacing_.width);
    const double y = height() - insets_.top - card->height() - (row + rowsBefore) * (card->height() + spacing_.height)
        - (groupsBefore + 1) * groupGap_;
    return {x, y};
}

double AnimatedGroupedContainerView::heightForWidth(double width) const
{
    View* first = firstCard();
    if (!first)
        return 0;
    const long n = cardsPerRow(width);
    long rows = 0;
    for (const auto& [tag, count] : perTag_)
        rows += (count + n - 1) / n;
    const long groups = static_cast<long>(perTag_.size());
    // One gap per group, the first included, to match groupsBefore + 1 in positionForView.
    return insets_.top + insets_.bottom + rows * (first->height() + spacing_.height) - spacing_.height + groups * groupGap_;
}

void AnimatedGroupedContainerView::layoutAnimatingViews(bool animate)
{
    AnimatedContainerView::layoutAnimatingViews(animate);
    for (auto& label : labels_) {
        if (!label)
            continue;
        View* first = nullptr;
        for (auto& c : cards_)
            if (c && c->tag() == label->tag()) {
                first = c;
                break;
            }
        if (!first) {
            label->setHidden(true);
            continue;
        }
        label->setHidden(false);
        // Uses the target place, not the card's frame, which may still be gliding.
        const Point p = positionForView(first, width());
        // The card's top edge plus half the gap is the gap's middle; 10 less centres a label 20
        // high.
        label->setY(p.y + first->height() + groupGap_ * 0.5 - 10);
    }
}

void AnimatedGroupedContainerView::addSubviewsMatching(const std::function<bool(View*)>& isCard)
{
    std::vector<View*> views = subviews();
    const int tolerance = static_cast<int>(spacing_.height);
    std::stable_sort(views.begin(), views.end(), [&](View* a, View* b) { return compareViewPositonIncludingTags(a, b, &tolerance) < 0; });
    for (View* v : views) {
        // Cards are tested first, so a text field that matches isCard does not become a label.
        if (isCard(v)) {
            cards_.emplace_back(v);
            ++perTag_[v->tag()];
        } else if (auto* label = qobject_cast<TextField*>(v)) {
            labels_.emplace_back(label);
        }
    }
}
