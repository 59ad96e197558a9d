#pragma once
// The row of month calendars: as many as fit the width side by side with at
// least 20 points between them, centred; calendars beyond the count are
// parked outside the row (x = 5000) and slide in from the right when the row
// grows. The count is the one rule of the screen: the screen asks this view
// how many calendars fit, so the calendars shown and the slots laid out never
// disagree.
#include "app/toolkit/BaseViews.h"

#include <functional>
#include <vector>

class AnimatedCalendarContainerView : public View {
    Q_OBJECT
public:
    static constexpr double kGap = 20;
    static constexpr double kParkedX = 5000;
    static constexpr double kDefaultCardWidth = 525;

    explicit AnimatedCalendarContainerView(const Rect& frame = {});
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
    // The parent changed its width: re-centre or re-count.
    void onParentViewFrameChanged();
    // Told with the new count after every re-count.
    void setVisibleCountChanged(std::function<void(int)> fn) { countChanged_ = std::move(fn); }

private:
    void place(int count, double width);
    std::vector<View*> views_;
    int visible_ = 0;
    std::function<void(int)> countChanged_;
};
