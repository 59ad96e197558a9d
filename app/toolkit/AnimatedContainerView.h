#pragma once
// Card containers: equally sized cards in rows that fill the width, left to
// right and row by row, reflowed when the width changes. During a live resize
// (and at the first layout after one) each card glides to its new place for
// 0.5 s at half opacity instead of jumping. The grouped container starts each
// group (the cards of one tag) on a new row, with a gap above each group and
// the group's label in the gap. Moves run on the shared UI clock.
#include "app/toolkit/IOSCompatibility.h"

#include <QPointer>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace platform::ui { class ClockAnimation; }
class ViewMoveAnimation;

class ViewMoveAnimationDelegate {
public:
    virtual ~ViewMoveAnimationDelegate() = default;
    virtual void animationDidComplete(ViewMoveAnimation* move) = 0;
};

// One card's move to a new origin.
class ViewMoveAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr double kDuration = 0.5;
    static std::unique_ptr<ViewMoveAnimation> createWithView(View* view, Point newPosition);
    ViewMoveAnimation(View* view, Point newPosition);
    ~ViewMoveAnimation() override;

    View* view() const { return view_; }
    Point newPosition() const { return newPosition_; }
    void setDelegate(ViewMoveAnimationDelegate* d) { delegate_ = d; }
    // Glides the origin there (within the group's 0.5 s), half transparent
    // until the end timer fires.
    void startAnimationUsingGrouping(bool grouping);
    // At the end: full opacity, exactly on the target, the delegate told.
    void animationDoneTimerFired();
    // Stops the end timer; the card stays where it is, half transparent.
    void stopAnimation();
    bool isTimerRunning() const { return timer_ != 0; }

private:
    QPointer<View> view_;
    Point newPosition_;
    ViewMoveAnimationDelegate* delegate_ = nullptr;
    int timer_ = 0;
    std::unique_ptr<platform::ui::ClockAnimation> glide_;
};

class AnimatedContainerView : public View, public ViewMoveAnimationDelegate {
    Q_OBJECT
public:
    struct EdgeInsets {
        double top = 10, left = 10, bottom = 10, right = 10;
    };

    explicit AnimatedContainerView(const Rect& frame = {});
    ~AnimatedContainerView() override;

    bool isFlipped() const override { return flipped_; }
    void setFlipped(bool f) { flipped_ = f; }

    EdgeInsets edgeInsets() const { return insets_; }
    void setEdgeInsets(EdgeInsets e) { insets_ = e; }
    Size interViewSpacing() const { return spacing_; }
    void setInterViewSpacing(Size s) { spacing_ = s; }
    bool needsReload() const { return needsReload_; }
    void setNeedsReload(bool n) { needsReload_ = n; }

    const std::vector<QPointer<View>>& animatingViews() const { return cards_; }
    const std::vector<std::unique_ptr<ViewMoveAnimation>>& viewAnimations() const { return moves_; }

    virtual double cardWidth() const;
    long viewsInRowForWidth(double width) const;
    virtual Point positionForView(View* card, double width) const;
    virtual void clearAnimatingViews();
    virtual void addAnimatingView(View* card);
    virtual double heightForWidth(double width) const;
    // Qt's height-for-width question, answered by the same flow, so that a
    // host that knows the container only as a widget can size it.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::ceil(heightForWidth(double(width)))); }
    ViewMoveAnimation* animationForView(View* card) const;
    virtual void layoutAnimatingViews(bool animate);
    // Cards laid out by a layout file: subviews in reading order.
    template <typename T> void addAnimatingViewsSubViewsWithClass() { addSubviewsMatching([](View* v) { return qobject_cast<T*>(v) != nullptr; }); }
    virtual void addSubviewsMatching(const std::function<bool(View*)>& isCard);
    View* dequeueUnusedView();
    size_t unusedViewCount() const { return unused_.size(); }

    void animationDidComplete(ViewMoveAnimation* move) override;

    // Live resize: the window says when a user drag of its size starts and
    // ends; a burst of resizes (each within 0.3 s of the last) counts as one
    // too, for windows that cannot say.
    void setInLiveResize(bool on) { explicitLiveResize_ = on; }
    bool inLiveResize() const;
    bool wasLiveResizing() const { return wasLiveResizing_; }

protected:
    void resizeSubviewsWithOldSize(Size oldSize) override;
    long cardsPerRow(double width) const;
    View* firstCard() const;

    std::vector<QPointer<View>> cards_;
    std::vector<std::unique_ptr<ViewMoveAnimation>> moves_;
    std::vector<QPointer<View>> unused_;
    EdgeInsets insets_;
    Size spacing_{10, 10};

private:
    bool flipped_ = false;
    bool needsReload_ = true;
    bool wasLiveResizing_ = false;
    bool explicitLiveResize_ = false;
    double lastResize_ = -1;
    double previousResize_ = -1;
};

class AnimatedGroupedContainerView : public AnimatedContainerView {
    Q_OBJECT
public:
    explicit AnimatedGroupedContainerView(const Rect& frame = {});
    double interGroupsSpacing() const { return groupGap_; }
    void setInterGroupsSpacing(double g) { groupGap_ = g; }
    const std::map<long, int>& viewsPerTag() const { return perTag_; }
    const std::vector<QPointer<TextField>>& groupsLabels() const { return labels_; }
    void addGroupLabel(TextField* label);

    Point positionForView(View* card, double width) const override;
    void clearAnimatingViews() override;
    void addAnimatingView(View* card) override;
    double heightForWidth(double width) const override;
    void layoutAnimatingViews(bool animate) override;
    void addSubviewsMatching(const std::function<bool(View*)>& isCard) override;

private:
    std::map<long, int> perTag_;
    std::vector<QPointer<TextField>> labels_;
    double groupGap_ = 0;
};

// Reading order of views laid out on screen (unflipped): views whose origins'
// y differ by less than the tolerance share a row and go by x; otherwise the
// higher one first. -1, 0 or 1.
int compareViewPositon(const View* a, const View* b, const int* tolerance);
// Smaller tag first; equal tags in reading order.
int compareViewPositonIncludingTags(const View* a, const View* b, const int* tolerance);

// A title and a value kept together.
template <typename T, typename V>
struct TLPair {
    T title;
    V value;
};
