#pragma once
// Pictures of views for transitions: drawn at the device pixel ratio of the
// screen the view shows on (or of the given scale), so that a slide or a
// turn of the picture stays as sharp as the live view at 2x.
#include <QImage>

namespace platform::ui {

class View;

// The view and its subviews as drawn now; scale 0 takes the view's own ratio.
QImage snapshotOfView(View* view, double scale = 0);

} // namespace platform::ui
