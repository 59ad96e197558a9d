// The dashboard's grid: rows, wraps, the insert-index rule, incremental
// relayout, suspension, and a drag that lands on a widget's centre.
#include "app/dashboard/TLDashboardLayout.h"
#include "app/dashboard/TLDashboardWidget.h"
#include "core/dashboards/TLDashboardModel.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Overriding the virtual layout(bool) counts the relayouts the base class starts itself as well as
// the test's own calls. The using line keeps the base's other overloads callable, which the
// override would otherwise hide.
class CountingLayout : public TLDashboardLayout {
public:
    int layouts = 0;
    void layout(bool animated) override
    {
        ++layouts;
        TLDashboardLayout::layout(animated);
    }
    using TLDashboardLayout::layout;
};

// A delegate that records the drags the layout reports.
struct DragRecorder : TLDashboardWidgetDelegate {
    std::vector<std::pair<qint64, qint64>> drags;
    void onDashboardWidgetDragFromTo(TLDashboardWidget&, qint64 from, qint64 to) override { drags.push_back({from, to}); }
};

// The container is declared before the layout and so outlives it. The frames are raw pointers that
// Grid does not delete: a test that takes one out of the layout deletes it itself.
struct Grid {
    View container{Rect(0, 0, 1000, 800)};
    CountingLayout layout;
    std::vector<TLDashboardWidgetContent*> frames;
    Grid()
    {
        layout.setContent(&container);
        layout.setOffsets({5, 5});
    }
    // The default height of 223 is the 28-point title strip plus 195 points of content.
    TLDashboardWidgetContent* add(double width, double height = 223)
    {
        auto* f = new TLDashboardWidgetContent(Rect(0, 0, width, height));
        f->setMain(std::make_unique<TLDashboardWidgetController>());
        frames.push_back(f);
        layout.insertSubView(f);
        return f;
    }
};

TEST(DashboardLayoutTest, WidgetsFlowInRowsAndWrapAtTheContentWidth)
{
    Grid g;
    for (int i = 0; i < 5; ++i)
        g.add(490);
    g.layout.layout(false);
    struct Case {
        size_t index;
        double x, y;
    };
    // The second view starts at 490 + 5 = 495. A third would start at 990 and end at 1480, past
    // the width of 1000, so it wraps to y = 223 + 5 = 228, and the fifth to 456.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 495, 0}, Case{2, 0, 228}, Case{3, 495, 228}, Case{4, 0, 456}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(g.frames[c.index]->frame(), Rect(c.x, c.y, 490, 223));
        EXPECT_EQ(g.frames[c.index]->order(), long(c.index));
        EXPECT_EQ(g.frames[c.index]->point(), Point(c.x, c.y));
    }
    EXPECT_EQ(g.frames[0]->superview(), &g.container) << "inserted views join the container";

    // A view wider than the content starts a new row even at a row's start.
    Grid wide;
    // The 1200-point view does not fit at x = 0 either, so the first row stays empty and it lands
    // at 228. Nothing fits behind it, which sends the next view to 456.
    wide.add(1200);
    wide.add(300);
    wide.layout.layout(false);
    EXPECT_EQ(wide.frames[0]->frame().origin, Point(0, 228));
    EXPECT_EQ(wide.frames[1]->frame().origin, Point(0, 456));
}

TEST(DashboardLayoutTest, InsertingAndRemovingFollowTheIndexRules)
{
    Grid g;
    auto* a = g.add(100);
    auto* b = g.add(100);
    auto* c = g.add(100);
    // Moving a view that sits before the index lands one place earlier.
    g.layout.insertSubView(a, 2);
    EXPECT_EQ(g.layout.subviews(), (std::vector<View*>{b, a, c}));
    // A negative index means the front of the list, and a null view below is ignored.
    g.layout.insertSubView(c, -4);
    EXPECT_EQ(g.layout.subviews(), (std::vector<View*>{c, b, a}));
    g.layout.insertSubView(nullptr, 0);
    EXPECT_EQ(g.layout.subviews().size(), 3u);

    g.layout.removeSubViewForIndex(-1);
    g.layout.removeSubViewForIndex(7);
    EXPECT_EQ(g.layout.subviews().size(), 3u) << "indexes outside the list change nothing";
    g.layout.removeSubView(b);
    EXPECT_EQ(g.layout.subviews(), (std::vector<View*>{c, a}));
    EXPECT_EQ(b->superview(), nullptr);
    delete b;

    // The same offsets or size again cause no relayout; a suspended layout places nothing.
    const int before = g.layout.layouts;
    g.layout.setOffsets({5, 5});
    g.layout.setContentSize(g.layout.contentSize());
    EXPECT_EQ(g.layout.layouts, before);
    g.layout.disableLayout();
    g.layout.setOffsets({8, 8});
    g.add(100);
    EXPECT_EQ(g.layout.layouts, before);
    g.layout.enableLayout();
    // Enabling the layout and then changing its offsets cost one relayout between them.
    g.layout.setOffsets({5, 5});
    EXPECT_EQ(g.layout.layouts, before + 1);
}

TEST(DashboardLayoutTest, ARemovalReplacesOnlyTheViewsFromTheOneBefore)
{
    Grid g;
    for (int i = 0; i < 4; ++i)
        g.add(300);
    g.layout.layout(false);
    // A view before the restart point keeps whatever frame it has.
    const Rect marker(1, 2, 300, 223);
    g.frames[0]->setFrame(marker);
    // Removing index 2 restarts the placing at index 1. A full relayout would send the first view
    // back to (0, 0) and wipe the marker out.
    g.layout.removeSubViewForIndex(2);
    delete g.frames[2];
    EXPECT_EQ(g.frames[0]->frame(), marker);
    EXPECT_EQ(g.layout.targetFrame(g.frames[1]).origin, Point(305, 0));
    EXPECT_EQ(g.layout.targetFrame(g.frames[3]).origin, Point(610, 0)) << "the last view moves up into the gap";
}

TEST(DashboardLayoutTest, DraggingOntoAWidgetsCentreMovesItThere)
{
    Grid g;
    DragRecorder recorder;
    for (int i = 0; i < 4; ++i) {
        auto* f = g.add(300);
        f->setDelegate(&recorder);
        f->titleView()->setDelegate(&g.layout);
    }
    g.layout.layout(false);
    TLDashboardWidgetContent* dragged = g.frames[0];
    g.layout.onDragedViewStart(dragged);
    // The first widget is carried so that its frame covers the third's centre.
    const Rect over(g.frames[2]->x() + 10, 0, 300, 223);
    dragged->setFrame(over);
    g.layout.onDragedView(dragged, over, over.origin);
    EXPECT_EQ(g.layout.subviews(), (std::vector<View*>{g.frames[1], g.frames[2], dragged, g.frames[3]}));
    ASSERT_EQ(recorder.drags.size(), 1u);
    EXPECT_EQ(recorder.drags[0], (std::pair<qint64, qint64>{0, 2}));
    EXPECT_EQ(dragged->frame(), over) << "the dragged frame stays where the mouse holds it";
    EXPECT_EQ(g.layout.targetFrame(g.frames[1]).origin, Point(0, 0)) << "the others slide";

    // Nothing under the frame: no move.
    dragged->setFrame(Rect(2000, 2000, 300, 223));
    g.layout.onDragedView(dragged, dragged->frame(), {2000, 2000});
    EXPECT_EQ(recorder.drags.size(), 1u);

    // Letting go ends the drag, and the view gets the place of its new index: 2 * 305 = 610.
    g.layout.onDragedViewStop(dragged, dragged->frame());
    EXPECT_EQ(g.layout.targetFrame(dragged).origin, Point(610, 0));
    EXPECT_EQ(dragged->order(), 2);
}

TEST(DashboardLayoutTest, AFrameWithoutADelegateIgnoresItsButtons)
{
    TLDashboardWidgetContent frame(Rect(0, 0, 300, 223));
    frame.setMain(std::make_unique<TLDashboardWidgetController>());
    frame.doRemove(nullptr);
    frame.doSettings(nullptr);
    DragRecorder recorder;
    frame.setDelegate(&recorder);
    // The recorder overrides the drag callback alone, so a duplicate request leaves its list
    // empty.
    frame.doDuplicate(nullptr);
    EXPECT_TRUE(recorder.drags.empty());
    EXPECT_EQ(frame.contentFrameView()->frame(), Rect(0, 0, 300, 195)) << "the title strip takes 28 points";
}

} // namespace
