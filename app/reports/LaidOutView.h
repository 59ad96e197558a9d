#pragma once
// A view that lays its own subviews out again after every resize, through
// the function its controller gives it.
#include "app/toolkit/BaseViews.h"

#include <functional>

namespace reports {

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

} // namespace reports
