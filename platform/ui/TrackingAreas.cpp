/*
 * Keeps a process-wide table from view pointers to the tracking areas and cursor rectangles
 * registered with them. The first registration for a view creates its entry and ties it to the
 * view's destruction; lookups and removals never create one. Queries return copies, so callers may
 * change the registry while walking a result.
 */
#include "platform/ui/TrackingAreas.h"

#include "platform/ui/View.h"

#include <QHash>

namespace platform::ui {

namespace {
struct Registered {
    std::vector<TrackingArea> areas;
    std::vector<CursorRect> cursors;
};
QHash<const View*, Registered>& table()
{
    static QHash<const View*, Registered> t;
    return t;
}
// Areas and cursor rectangles draw from one counter that starts at 1, which leaves 0 free to mean
// that nothing was registered.
int nextId()
{
    static int id = 0;
    return ++id;
}
// A view's entries go with the view, so that a later view at the same address starts empty.
Registered& entryFor(View* view)
{
    auto it = table().find(view);
    if (it == table().end()) {
        // The pointer serves only as a key here, because the view is already being destroyed when
        // the signal arrives.
        QObject::connect(view, &QObject::destroyed, [view] { table().remove(view); });
        it = table().insert(view, Registered());
    }
    return *it;
}
} // namespace

int TrackingAreas::addTrackingArea(View* view, const Rect& rect, const void* owner)
{
    if (!view)
        return 0;
    const int id = nextId();
    entryFor(view).areas.push_back({id, rect, owner});
    return id;
}

void TrackingAreas::removeTrackingArea(View* view, int id)
{
    auto it = table().find(view);
    if (it == table().end())
        return;
    std::erase_if(it->areas, [id](const TrackingArea& a) { return a.id == id; });
}

std::vector<TrackingArea> TrackingAreas::trackingAreas(const View* view)
{
    auto it = table().constFind(view);
    return it == table().constEnd() ? std::vector<TrackingArea>() : it->areas;
}

int TrackingAreas::addCursorRect(View* view, const Rect& rect, Qt::CursorShape shape, const void* owner)
{
    if (!view)
        return 0;
    const int id = nextId();
    entryFor(view).cursors.push_back({id, rect, shape, owner});
    return id;
}

void TrackingAreas::removeCursorRect(View* view, int id)
{
    auto it = table().find(view);
    if (it == table().end())
        return;
    std::erase_if(it->cursors, [id](const CursorRect& c) { return c.id == id; });
}

std::vector<CursorRect> TrackingAreas::cursorRects(const View* view)
{
    auto it = table().constFind(view);
    return it == table().constEnd() ? std::vector<CursorRect>() : it->cursors;
}

Qt::CursorShape TrackingAreas::cursorAt(const View* view, Point p, Qt::CursorShape otherwise)
{
    // Where rectangles overlap, the one registered first decides. The point must be in the same
    // coordinates as the rectangles.
    for (const CursorRect& c : cursorRects(view)) {
        if (c.rect.contains(p))
            return c.shape;
    }
    return otherwise;
}

void TrackingAreas::forgetView(const View* view) { table().remove(view); }

} // namespace platform::ui
