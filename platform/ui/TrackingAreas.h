#pragma once
// Tracking areas and cursor rectangles registered with a view (in practice a
// window's content view): rectangles in that view's own y-up coordinates,
// each with an owner. The registry converts them to the widget's coordinates
// once, where the pointer is tested, and sets the cursor of a cursor
// rectangle while the pointer is over it. Main thread only.
#include "platform/ui/Geometry.h"

#include <Qt>
#include <vector>

namespace platform::ui {

class View;

struct TrackingArea {
    int id = 0;
    Rect rect;
    const void* owner = nullptr;
};

struct CursorRect {
    int id = 0;
    Rect rect;
    Qt::CursorShape shape = Qt::ArrowCursor;
    const void* owner = nullptr;
};

class TrackingAreas {
public:
    static int addTrackingArea(View* view, const Rect& rect, const void* owner);
    static void removeTrackingArea(View* view, int id);
    static std::vector<TrackingArea> trackingAreas(const View* view);
    static int addCursorRect(View* view, const Rect& rect, Qt::CursorShape shape, const void* owner);
    static void removeCursorRect(View* view, int id);
    static std::vector<CursorRect> cursorRects(const View* view);
    // The cursor a pointer at the point (the view's coordinates) gets from the rectangles.
    static Qt::CursorShape cursorAt(const View* view, Point p, Qt::CursorShape otherwise = Qt::ArrowCursor);
    // Drops everything registered with the view (it is going away).
    static void forgetView(const View* view);
};

} // namespace platform::ui
