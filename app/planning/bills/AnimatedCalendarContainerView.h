#pragma once
// The row of month calendars: as many as fit the width side by side with at
// least 20 points between them, the row centred in its parent; calendars
// beyond the count are parked outside the row (x = 5000). When the parent's
// width changes the row slides in one second to its new place: a calendar
// that now fits comes in from the right, one that no longer does slides out,
// and a row that keeps its count only moves to the new centre. The count is
// the one rule of the screen: the screen asks this view how many calendars
// fit, so the calendars shown and the places laid out never disagree. Each
// new count is posted on the default centre as "visibleFrameCountChanged".
#include "app/toolkit/BaseViews.h"
#include "core/manager/FacadeClock.h"

#include <QPointer>
#include <functional>
#include <vector>

class QParallelAnimationGroup;

inline const QString kVisibleFrameCountChangedNotification = QStringLiteral("visibleFrameCountChanged");

class AnimatedCalendarContainerView : public View {
    Q_OBJECT
public:
    static constexpr double kGap = 20;
    static constexpr double kParkedX = 5000;
    static constexpr double kDefaultCardWidth = 525;
    // The length of every slide, in seconds.
    static constexpr double kAnimationDuration = 1.0;

    explicit AnimatedCalendarContainerView(const Rect& frame = {});
    ~AnimatedCalendarContainerView() override;
    bool isFlipped() const override { return true; }

    // How many calendars of width cw fit in w.
    static int viewsInRowForWidth(double w, double cw);
    // x of the calendar at index i with c calendars in a row of width w.
    static double positionX(int i, int c, double w, double cw);

    double cardWidth() const;
    int viewsInRowForWidth(double w) const { return viewsInRowForWidth(w, cardWidth()); }
    int visibleViewsCount() const { return visible_; }
    const std::vector<View*>& animatingViews() const { return views_; }
    void addAnimatingView(View* v);
    void clearAnimatingViews();
    // Lays the row out for the frame; nothing happens when the count stays.
    void layoutForFrame(const Rect& frame);
    // The parent changed its width: at once and once more a second later
    // (after a live resize the last width counts).
    void onParentViewFrameChanged();
    // Re-centres the row, or lays it out for a new count.
    void onParentViewFrameChangedDelayed();
    // Whether a slide is under way.
    bool isAnimating() const;
    // Told with the new count after every re-count.
    void setVisibleCountChanged(std::function<void(int)> fn) { countChanged_ = std::move(fn); }

private:
    // The moves of one slide: the frame of the row and the origins of calendars.
    struct Moves {
        std::optional<Rect> frame;
        std::vector<std::pair<View*, Point>> origins;
    };
    // Runs the moves as one slide while the row is on screen, else at once.
    void run(const Moves& moves);
    void stopAnimation();
    Point originFor(size_t index, int count, double width) const;
    std::vector<View*> views_;
    int visible_ = 0;
    std::function<void(int)> countChanged_;
    QPointer<QParallelAnimationGroup> group_;
    FacadeTimerPtr again_;
};
