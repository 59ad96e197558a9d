#pragma once
// A flipped view that lays its own subviews out again after every resize,
// through the function its controller gives it: for contents whose heights
// follow the width (wrapped texts), which autoresizing alone cannot keep.
#include "app/toolkit/BaseViews.h"

#include <functional>

class LaidOutView : public TLView {
public:
    explicit LaidOutView(const Rect& frame = {}) : TLView(frame) { setFlipped(true); }
    std::function<void()> onResize;

protected:
    void resizeSubviewsWithOldSize(Size old) override
    {
        TLView::resizeSubviewsWithOldSize(old);
        if (onResize)
            onResize();
    }
};
