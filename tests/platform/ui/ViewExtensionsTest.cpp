// Frame edges, tag search, recursive lookup and description, and the
// long-press drag of a dashboard widget's title bar.
#include "platform/ui/ViewExtensions.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Checks the view helpers on small trees built by hand, and plays mouse events into a title bar to
// drag the widget that holds it. The flipped class gives views whose y runs downwards, while the
// bar's own runs upwards, so a drag has to convert between the two. A recorder stands in as the
// bar's delegate and keeps each call for checking. A drag needs a press, then a running event loop
// until the long press takes hold, then moves and a release.
class FlippedGrid : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// Keeps the arguments of each call in order, so a test can check both how often the delegate was
// called and with what.
struct Recorder : TLDraggedViewDelegate {
    void onDragedViewStart(View* v) override { starts.push_back(v); }
    void onDragedView(View*, const Rect& r, Point m) override { moves.push_back({r, m}); }
    void onDragedViewStop(View* v, const Rect& r) override { stops.push_back({v, r}); }
    std::vector<View*> starts;
    std::vector<std::pair<Rect, Point>> moves;
    std::vector<std::pair<View*, Rect>> stops;
};

// Only the position within the view is filled in; the rest of the event keeps its defaults.
MouseEvent at(double x, double y)
{
    MouseEvent e;
    e.locationInView = {x, y};
    return e;
}

} // namespace

TEST(ViewExtensionsTest, FrameEdges)
{
    View v(Rect(10, 20, 30, 40));
    // An edge setter moves one edge and leaves the opposite one in place. Asked for a right edge
    // at 5, left of the left edge at 10, it stops at width 0 instead of going negative.
    setRightEdgeX(&v, 5);
    EXPECT_EQ(v.frame(), Rect(10, 20, 0, 40));
    setRightEdgeX(&v, 50);
    EXPECT_EQ(v.frame(), Rect(10, 20, 40, 40));
    setLeftEdgeX(&v, 30);
    EXPECT_EQ(v.frame(), Rect(30, 20, 20, 40));
    // The right edge stays at 50, so a left edge asked to go to 90 stops there with width 0.
    setLeftEdgeX(&v, 90);
    EXPECT_EQ(v.frame(), Rect(50, 20, 0, 40));
    setTopEdgeY(&v, 70);
    EXPECT_EQ(v.frame(), Rect(50, 60, 0, 0));  // past the bottom edge (60): height 0 there
    setBottomEdgeY(&v, 100);
    EXPECT_EQ(v.frame(), Rect(50, 60, 0, 40));
    // The bottom stays at 100, so moving the top from 60 to 70 takes the height from 40 to 30.
    setTopEdgeY(&v, 70);
    EXPECT_EQ(v.frame(), Rect(50, 70, 0, 30));
    EXPECT_EQ(rightEdgeX(&v), 50);
    EXPECT_EQ(bottomEdgeY(&v), 100);
}

TEST(ViewExtensionsTest, LookupAndDescription)
{
    View root(Rect(0, 0, 100, 100));
    auto* a = new View(Rect(0, 0, 10, 10));
    auto* b = new FlippedGrid(Rect(0, 0, 10, 10));
    auto* c = new View(Rect(1, 2, 3, 4));
    root.addSubview(a);
    root.addSubview(b);
    a->addSubview(c);
    c->setTag(7);
    // The view with the tag is a grandchild of the root, so the search has to go below the direct
    // subviews.
    EXPECT_EQ(viewWithTag(&root, 7, true), c);
    EXPECT_EQ(viewWithTag(&root, 8, true), nullptr);

    std::vector<View*> seen;
    // Empty parameters match every view below the root, but not the root itself. A view comes
    // before its subviews, and those before its next sibling: a, c, b.
    enumerateSubviewsMatchingParameters(&root, {}, [&](View* v, bool&) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<View*>{a, c, b}));
    ViewMatchParameters byClass;
    byClass.getters[QStringLiteral("class")] = QStringLiteral("platform::ui::View");
    seen.clear();
    enumerateSubviewsMatchingParameters(&root, byClass, [&](View* v, bool&) { seen.push_back(v); });
    // FlippedGrid has no meta-object of its own, so it reports its base's class.
    EXPECT_EQ(seen.size(), 3u);
    ViewMatchParameters tagged;
    // A callback decides by its own test, so just the view with tag 7 is visited. Views that fail
    // are still searched, as c lies below a, which does not match.
    tagged.callbacks[QStringLiteral("^@tagged")] = [](View* v) { return v->tag() == 7; };
    seen.clear();
    enumerateSubviewsMatchingParameters(&root, tagged, [&](View* v, bool&) { seen.push_back(v); });
    EXPECT_EQ(seen, std::vector<View*>{c});
    // Stopping ends the current level only: c (a's level) stops, b still comes.
    seen.clear();
    enumerateSubviewsMatchingParameters(&root, {}, [&](View* v, bool& stop) { seen.push_back(v); stop = (v == c); });
    EXPECT_EQ(seen, (std::vector<View*>{a, c, b}));

    const QString d = viewDescription(c);
    EXPECT_TRUE(d.contains(QStringLiteral("frame: {{1, 2}, {3, 4}}"))) << d.toStdString();
    // Flags are written out when they are set; an unset one leaves no text at all.
    EXPECT_FALSE(d.contains(QStringLiteral("hidden: YES, ")));
    EXPECT_FALSE(d.contains(QStringLiteral("opaque: YES, ")));
    c->setHidden(true);
    EXPECT_TRUE(viewDescription(c).contains(QStringLiteral("hidden: YES, ")));

    EXPECT_EQ(createIndentString(1), QStringLiteral("|-(1)->"));
    // Each level above the view's own adds one bar with padding, and the number is the depth.
    EXPECT_EQ(createIndentString(3), QStringLiteral("|       |       |-(3)->"));
    const QStringList lines = recursiveDescription(&root).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A heading, then one line each for root, a, c and b.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("RECURSIVE DESCRIPTION OF"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("|-(1)-> ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("|       |-(2)-> ")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("|-(1)-> ")));
}

TEST(ViewExtensionsTest, LongPressDragsTheWidgetAndBringsItToTheFront)
{
    FlippedGrid grid(Rect(0, 0, 400, 400));
    auto* widget = new FlippedGrid(Rect(10, 10, 100, 100));
    auto* other = new View(Rect(200, 200, 50, 50));
    grid.addSubview(widget);
    grid.addSubview(other);
    // The title bar sits in the widget frame's header.
    auto* header = new FlippedGrid(Rect(0, 0, 100, 20));
    widget->addSubview(header);
    auto* bar = new TLDraggedView(Rect(0, 0, 100, 20));
    header->addSubview(bar);
    Recorder rec;
    bar->setDelegate(&rec);
    // The bar drags the view two levels up, past the header, and its parent() is that view's
    // container, not the bar's own superview.
    EXPECT_EQ(bar->dragged(), widget);
    EXPECT_EQ(bar->parent(), &grid);

    bar->mouseDown(at(5, 5));
    EXPECT_TRUE(bar->isLongPressPending());
    // The long press comes from the event loop, so the loop has to run; the test waits up to two
    // seconds for it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return bar->isLongMouseDown(); }, std::chrono::seconds(2)));
    ASSERT_EQ(rec.starts.size(), 1u);
    // The last subview is the front one. The widget was added before the other view, so the long
    // press has moved it.
    EXPECT_EQ(grid.subviews().back(), widget);
    bar->mouseDragged(at(25, 10));  // 20 right, 5 up (the bar's y runs upwards, the grid's downwards)
    ASSERT_EQ(rec.moves.size(), 1u);
    // This rectangle is not a frame: its first two numbers are the old origin (10, 10), and the
    // last two equal the new one (30, 5).
    EXPECT_EQ(rec.moves[0].first, Rect(10, 10, 30, 5));
    EXPECT_EQ(widget->frame().origin, (Point{30, 5}));
    bar->mouseUp(at(25, 10));
    ASSERT_EQ(rec.stops.size(), 1u);
    EXPECT_EQ(rec.stops[0].second, widget->frame());
    EXPECT_FALSE(bar->isLongMouseDown());
}

TEST(ViewExtensionsTest, MovingBeforeTheLongPressNeverStartsADrag)
{
    FlippedGrid grid(Rect(0, 0, 400, 400));
    auto* widget = new FlippedGrid(Rect(10, 10, 100, 100));
    grid.addSubview(widget);
    // The title bar sits in the widget frame's header.
    auto* header = new FlippedGrid(Rect(0, 0, 100, 20));
    widget->addSubview(header);
    auto* bar = new TLDraggedView(Rect(0, 0, 100, 20));
    header->addSubview(bar);
    Recorder rec;
    bar->setDelegate(&rec);
    bar->mouseDown(at(5, 5));
    // Twelve points of movement before the long press are enough to give it up.
    bar->mouseDragged(at(17, 5));
    EXPECT_FALSE(bar->isLongPressPending());
    // Lets the event loop run on, so that a long press still waiting would get a chance to fire
    // and be noticed.
    testsupport::spinFor(std::chrono::milliseconds(400));
    EXPECT_FALSE(bar->isLongMouseDown());
    EXPECT_TRUE(rec.starts.empty());
    bar->mouseUp(at(17, 5));
    // A drag that never started has no stop to report, even though the button went down and up.
    EXPECT_TRUE(rec.stops.empty());
    EXPECT_EQ(widget->frame().origin, (Point{10, 10}));
}
