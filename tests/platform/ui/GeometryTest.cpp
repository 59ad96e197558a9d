// Frames in superview coordinates and their Qt geometry; autoresizing; the
// orientation of drawing.
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <vector>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Builds small view trees with known frames and compares them with Qt's numbers: widget geometry,
// scroll bar values and pixels of rendered pictures. A frame is in its superview's coordinates, so
// the orientation tests use both an origin at the bottom left and a flipped one at the top left.
// FlippedView changes only the orientation, FillView also paints a known rectangle, and darkRows
// reads a scroll bar's thumb back from the window's picture.
class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return flipped; }
    bool flipped = true;
};

// Fills one rectangle, given in its own coordinates, in red.
class FillView : public View {
public:
    FillView(const Rect& f, Rect fill, bool flipped) : View(f), fill_(fill), flipped_(flipped) {}
    bool isFlipped() const override { return flipped_; }

protected:
    void drawRect(const Rect&, DrawContext& ctx) override
    {
        // White over the whole bounds first, so a pixel outside the fill has a known colour
        // whatever lies behind the view.
        ctx.fillRect(bounds(), Qt::white);
        ctx.fillRect(fill_, Qt::red);
    }

private:
    Rect fill_;
    bool flipped_;
};

} // namespace

TEST(FrameConversion, FramesMapToQtGeometryByTheSuperviewsOrientation)
{
    struct Case {
        const char* name;
        Rect frame;
        bool superFlipped;
        QRect expected;  // in a 200 x 100 superview
    };
    const Case cases[] = {
        {"bottom-left origin", {0, 0, 50, 20}, false, QRect(0, 80, 50, 20)},
        {"top edge", {10, 80, 50, 20}, false, QRect(10, 0, 50, 20)},
        {"flipped origin", {0, 0, 50, 20}, true, QRect(0, 0, 50, 20)},
        {"flipped middle", {10, 30, 50, 20}, true, QRect(10, 30, 50, 20)},
        {"fractional edges round together", {0.4, 10.6, 49.2, 19.8}, false, QRect(0, 70, 50, 19)},
        {"outside the superview", {-20, 120, 40, 10}, false, QRect(-20, -30, 40, 10)},
    };
    for (const Case& c : cases) {
        FlippedView super(Rect(0, 0, 200, 100));
        super.flipped = c.superFlipped;
        auto* v = new View(c.frame);
        super.addSubview(v);
        EXPECT_EQ(v->geometry(), c.expected) << c.name;
        EXPECT_EQ(v->frame(), c.frame) << c.name;
        // Only whole-number frames can make the way back; the rounded QRect has lost the fractions
        // of the others.
        const bool integral = c.frame.x() == std::floor(c.frame.x()) && c.frame.y() == std::floor(c.frame.y()) &&
                              c.frame.width() == std::floor(c.frame.width()) && c.frame.height() == std::floor(c.frame.height());
        if (integral) {
            EXPECT_EQ(fromQtRect(QRectF(c.expected), 100, c.superFlipped), c.frame) << c.name;
        }
    }
}

TEST(FrameConversion, UnflippedSubviewsStayAnchoredToTheBottomWhenTheSuperviewGrows)
{
    View super(Rect(0, 0, 200, 100));
    auto* v = new View(Rect(10, 10, 30, 30));
    super.addSubview(v);
    // The frame stays, yet the Qt top has to move from 100 - 10 - 30 = 60 to 160 - 10 - 30 = 120.
    super.setFrameSize({200, 160});
    EXPECT_EQ(v->frame(), Rect(10, 10, 30, 30));
    EXPECT_EQ(v->geometry(), QRect(10, 120, 30, 30));
}

TEST(FrameConversion, PointsConvertBetweenViewsOfOneWindow)
{
    Window w(Rect(0, 0, 300, 200));
    auto* a = new View(Rect(10, 20, 100, 50));
    auto* b = new FlippedView(Rect(150, 100, 100, 80));
    w.contentView()->addSubview(a);
    w.contentView()->addSubview(b);
    // a's (0,0) is its bottom-left corner: window (10, 20).
    const Point inB = a->convertPointToView({0, 0}, b);
    // b is flipped: its top is window y 180, so window y 20 is 160 down.
    EXPECT_DOUBLE_EQ(inB.x, -140);
    EXPECT_DOUBLE_EQ(inB.y, 160);
    // A null view stands for the window: (5, 5) in a, whose corner is at (10, 20), gives (15, 25).
    const Point inWindow = a->convertPointToView({5, 5}, nullptr);
    EXPECT_DOUBLE_EQ(inWindow.x, 15);
    EXPECT_DOUBLE_EQ(inWindow.y, 25);
    const Point back = a->convertPointFromView(inB, b);
    EXPECT_DOUBLE_EQ(back.x, 0);
    EXPECT_DOUBLE_EQ(back.y, 0);
}

TEST(FrameConversion, ADocumentBeyondQtsWidgetSizeShowsItsLastPixelsInEitherOrientation)
{
    for (const bool flipped : {true, false}) {
        SCOPED_TRACE(flipped ? "flipped" : "unflipped");
        // Qt limits a widget to 16,777,215 pixels a side, so the document's widget cannot have the
        // full height of its frame.
        constexpr double kTall = 45'000'000;
        Window window({0, 0, 200, 200});
        auto* scroll = new ScrollView({0, 0, 200, 200});
        window.contentView()->addSubview(scroll);
        // The document's last ten pixels, in its own coordinates.
        const Rect last = flipped ? Rect(0, kTall - 10, 50, 10) : Rect(0, 0, 50, 10);
        auto* doc = new FillView({0, 0, 188, kTall}, last, flipped);
        // Placed at x 60, clear of the document's own red that ends at x 50, so red at x 70 can
        // come only from the subview.
        auto* sub = new FillView({60, last.y(), 20, 10}, {0, 0, 20, 10}, true);
        doc->addSubview(sub);
        scroll->setDocumentView(doc);
        window.makeKeyAndOrderFront();
        // The bottom is the end a reader sees: y 45,000,000 in the flipped document, y 0 in the
        // unflipped one.
        scroll->scrollToBottom();

        ClipView* clip = scroll->contentView();
        const QImage shot = scroll->grab().toImage();
        EXPECT_EQ(shot.pixelColor(10, 195).name(), QColor(Qt::red).name());
        EXPECT_EQ(shot.pixelColor(70, 195).name(), QColor(Qt::red).name());
        EXPECT_EQ(shot.pixelColor(10, 185).name(), QColor(Qt::white).name());
        // Qt clips a child to its parent's widget, so the subview shows only if its geometry falls
        // inside that shorter rectangle, not just inside the document's frame.
        EXPECT_TRUE(static_cast<QWidget*>(doc)->rect().contains(sub->geometry()));
        // The subview's middle is five pixels above the clip's bottom.
        EXPECT_EQ(sub->convertPointToView({10, 5}, clip), (Point{70, 195}));
        // Clip row 195 is the middle of the last strip: y 44,999,995 flipped, y 5 unflipped.
        EXPECT_EQ(doc->convertPointFromView({70, 195}, clip), (Point{70, last.midY()}));
        EXPECT_EQ(doc->pointFromQt(doc->qtPoint({3, last.midY()})), (Point{3, last.midY()}));
    }
}

// The superview grows by 100 across and 60 up, and the flexible parts share that in proportion to
// their old sizes. With width 60 and right margin 20 flexible, the width takes 100 * 60 / 80 = 75
// and becomes 135. Vertically, 10, 40 and 10 all flexible share 60, so y becomes 20 and the height
// 80.
TEST(Autoresizing, TheMaskSharesTheChangeAmongTheFlexibleParts)
{
    struct Case {
        const char* name;
        unsigned mask;
        Rect expected;  // frame (20, 10, 60, 40) in 100 x 60 growing to 200 x 120
    };
    const unsigned W = View::WidthSizable, H = View::HeightSizable, L = View::MinXMargin, R = View::MaxXMargin, B = View::MinYMargin,
                   T = View::MaxYMargin;
    const Case cases[] = {
        {"fixed", 0, {20, 10, 60, 40}},
        {"width and height", W | H, {20, 10, 160, 100}},
        {"left margin flexible: sticks right", L, {120, 10, 60, 40}},
        {"bottom margin flexible: sticks to top", B, {20, 70, 60, 40}},
        {"top margin flexible: sticks to bottom", T, {20, 10, 60, 40}},
        {"both x margins: centred", L | R, {70, 10, 60, 40}},
        {"width with right margin, in proportion", W | R, {20, 10, 135, 40}},
        {"everything but the left margin", ~0u & ~L, {20, 20, 135, 80}},
    };
    for (const Case& c : cases) {
        View super(Rect(0, 0, 100, 60));
        auto* v = new View(Rect(20, 10, 60, 40));
        v->setAutoresizingMask(c.mask);
        super.addSubview(v);
        super.setFrameSize({200, 120});
        EXPECT_EQ(v->frame(), c.expected) << c.name;
    }
}

// Resizing runs down the tree: super resizes mid, and mid's new size resizes leaf. Leaf's width
// takes all 200 of the growth (80 to 280) and its bottom margin all 40 (10 to 50); shrinking must
// take exactly the same amounts away.
TEST(Autoresizing, ShrinkingBackRestoresTheFrameAndNestedViewsFollow)
{
    View super(Rect(0, 0, 100, 60));
    auto* mid = new View(Rect(0, 0, 100, 60));
    mid->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* leaf = new View(Rect(10, 10, 80, 10));
    leaf->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    super.addSubview(mid);
    mid->addSubview(leaf);
    super.setFrameSize({300, 100});
    EXPECT_EQ(leaf->frame(), Rect(10, 50, 280, 10));
    super.setFrameSize({100, 60});
    EXPECT_EQ(leaf->frame(), Rect(10, 10, 80, 10));
}

TEST(Autoresizing, AViewThatDoesNotAutoresizeKeepsItsSubviewsFrames)
{
    View super(Rect(0, 0, 100, 60));
    // Switched off on the parent, this overrides the child's mask. The Qt top still moves from 0
    // to 100 - 60 = 40, as the child keeps its distance from the bottom.
    super.setAutoresizesSubviews(false);
    auto* v = new View(Rect(0, 0, 100, 60));
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    super.addSubview(v);
    super.setFrameSize({200, 100});
    EXPECT_EQ(v->frame(), Rect(0, 0, 100, 60));
    EXPECT_EQ(v->geometry(), QRect(0, 40, 100, 60));
}

// A strip at y 15, 5 high, covers Qt rows 0 to 4 of 20 when unflipped and rows 15 to 19 when
// flipped. The white pixel lies at the opposite end, so a wrong orientation fails both checks.
TEST(Drawing, RectanglesFollowTheViewsOrientation)
{
    struct Case {
        const char* name;
        bool flipped;
        Rect fill;
        QPoint redPixel, whitePixel;  // in the Qt picture of a 40 x 20 view
    };
    const Case cases[] = {
        {"unflipped: origin at the bottom left", false, {0, 0, 10, 5}, QPoint(2, 18), QPoint(2, 2)},
        {"flipped: origin at the top left", true, {0, 0, 10, 5}, QPoint(2, 2), QPoint(2, 18)},
        {"unflipped top strip", false, {0, 15, 40, 5}, QPoint(30, 1), QPoint(30, 18)},
        {"flipped bottom strip", true, {0, 15, 40, 5}, QPoint(30, 18), QPoint(30, 1)},
    };
    for (const Case& c : cases) {
        FillView v(Rect(0, 0, 40, 20), c.fill, c.flipped);
        const QImage img = v.renderToImage();
        EXPECT_EQ(img.pixelColor(c.redPixel), QColor(Qt::red)) << c.name;
        EXPECT_EQ(img.pixelColor(c.whitePixel), QColor(Qt::white)) << c.name;
    }
}

TEST(Drawing, PicturesStayUprightAndSourceRectanglesCountFromTheBottom)
{
    // A picture whose top half is blue and bottom half green.
    QImage pic(10, 10, QImage::Format_ARGB32);
    pic.fill(Qt::green);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            pic.setPixelColor(x, y, Qt::blue);
    for (bool flipped : {false, true}) {
        class PicView : public View {
        public:
            // An empty src stands for the whole picture.
            PicView(QImage i, bool f, Rect src) : View(Rect(0, 0, 10, 10)), img_(std::move(i)), f_(f), src_(src) {}
            bool isFlipped() const override { return f_; }
            void drawRect(const Rect&, DrawContext& ctx) override { ctx.drawImage(img_, bounds(), src_); }
            QImage img_;
            bool f_;
            Rect src_;
        };
        PicView whole(pic, flipped, {});
        const QImage a = whole.renderToImage();
        EXPECT_EQ(a.pixelColor(5, 1), QColor(Qt::blue)) << flipped;
        EXPECT_EQ(a.pixelColor(5, 8), QColor(Qt::green)) << flipped;
        // The source's upper half (y 5..10 from the bottom) is the blue part.
        PicView upper(pic, flipped, {0, 5, 10, 5});
        const QImage b = upper.renderToImage();
        // The five blue rows are stretched over all ten, so row 8, green in the whole picture, is
        // blue here.
        EXPECT_EQ(b.pixelColor(5, 8), QColor(Qt::blue)) << flipped;
    }
}

// viewWithTag looks below the direct subviews: root finds b inside a. Hiding a leaves b's own flag
// alone, which is why the two hidden queries differ. An alpha above 1 is cut to 1.
TEST(Views, HiddenAlphaAndTags)
{
    View root(Rect(0, 0, 100, 100));
    auto* a = new View(Rect(0, 0, 10, 10));
    auto* b = new View(Rect(0, 0, 10, 10));
    a->setTag(7);
    b->setTag(9);
    root.addSubview(a);
    a->addSubview(b);
    EXPECT_EQ(root.viewWithTag(9), b);
    EXPECT_EQ(root.viewWithTag(3), nullptr);
    a->setHidden(true);
    EXPECT_TRUE(b->isHiddenOrHasHiddenAncestor());
    EXPECT_FALSE(b->hidden());
    a->setAlpha(0.25);
    EXPECT_DOUBLE_EQ(a->alpha(), 0.25);
    a->setAlpha(3);
    EXPECT_DOUBLE_EQ(a->alpha(), 1.0);
    // Subview order: later additions are on top; "below" puts a view under the rest.
    auto* c = new View(Rect());
    auto* d = new View(Rect());
    root.addSubview(c);
    // With no sibling named, Below means under all of them; the list runs from bottom to top, so d
    // comes first.
    root.addSubview(d, View::Order::Below, nullptr);
    const auto subs = root.subviews();
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs.front(), d);
    EXPECT_EQ(subs.back(), c);
    // Removal does not delete the view, so the test deletes c itself.
    c->removeFromSuperview();
    EXPECT_EQ(root.subviews().size(), 2u);
    delete c;
}

namespace {
// The rows of a vertical scroller's picture drawn darker than its lightest
// row by a clear margin: the thumb, as a person sees it.
std::pair<int, int> darkRows(QScrollBar* bar)
{
    // Drawn over the window's background, as on screen.
    const QImage img = bar->window()->grab().toImage();
    const QPoint at = bar->mapTo(bar->window(), QPoint(bar->width() / 2, 0));
    std::vector<int> shade;
    for (int y = 0; y < bar->height(); ++y)
        shade.push_back(img.pixelColor(at.x(), at.y() + y).lightness());
    // max_element needs at least one row, so the bar must have a height.
    const int lightest = *std::max_element(shade.begin(), shade.end());
    int first = -1, last = -1;
    for (int y = 0; y < int(shade.size()); ++y) {
        if (shade[y] < lightest - 40) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    // Both rows count from the bar's top and belong to the thumb; with no dark row the pair is
    // {-1, -1}.
    return {first, last};
}
} // namespace

TEST(ScrollerThumb, TheDarkThumbSitsAtTheShownPartInEitherOrientation)
{
    // The document grows after it is set, before and after the window shows,
    // as a list does when its rows arrive.
    for (const bool flipped : {true, false}) {
        for (const bool shownFirst : {true, false}) {
            SCOPED_TRACE(std::string(flipped ? "flipped" : "unflipped") + (shownFirst ? ", shown first" : ", grown first"));
            Window window({0, 0, 200, 200});
            auto* scroll = new ScrollView({0, 0, 200, 200});
            window.contentView()->addSubview(scroll);
            auto* doc = new FillView({0, 0, 188, 100}, {0, 0, 10, 10}, flipped);
            scroll->setDocumentView(doc);
            if (shownFirst)
                window.makeKeyAndOrderFront();
            // At 100 high the document was shorter than the view; this growth has to give the bar
            // its range of 1000 - 200 = 800.
            doc->setFrameSize({188, 1000});
            scroll->scrollToBottom();
            if (!shownFirst)
                window.makeKeyAndOrderFront();
            QScrollBar* bar = scroll->verticalScroller();
            ASSERT_TRUE(bar->isVisible());
            // Offset and bar value count down from the document's top in both orientations, so the
            // bottom is 800 even where the document's own y is 0.
            EXPECT_EQ(scroll->scrollOffset().y, 800);
            EXPECT_EQ(bar->maximum(), 800);
            EXPECT_EQ(bar->value(), 800);
            // At the bottom the thumb is drawn in the bar's last fifth: a fifth
            // of the bar for a fifth of the document shown.
            auto [top, bottom] = darkRows(bar);
            EXPECT_GT(top, bar->height() * 7 / 10);
            EXPECT_GT(bottom, bar->height() * 9 / 10);
            // The wheel upwards moves it up, and at the top it is in the first fifth.
            scroll->scrollByWheel(0, 40);
            EXPECT_EQ(bar->value(), 760);
            scroll->scrollToTop();
            EXPECT_EQ(bar->value(), 0);
            std::tie(top, bottom) = darkRows(bar);
            // A missing thumb gives -1, which would pass the two upper limits below, so it is
            // ruled out here.
            EXPECT_GE(top, 0);
            EXPECT_LT(top, bar->height() / 10);
            EXPECT_LT(bottom, bar->height() * 3 / 10);
        }
    }
}
