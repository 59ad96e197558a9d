// The read-out of the bottom bars, the full-screen presenter stepped on the
// manual clock, and the pinnable custom section: its content inset, pointer
// rules, resizing, pin geometry and its one tracking area.
#include "ManualUiClock.h"
#include "app/toolkit/FullScreenViewController.h"
#include "app/toolkit/TLCustomSectionViewController.h"
#include "app/toolkit/TLIndicatorView.h"
#include "platform/ui/TrackingAreas.h"
#include "platform/ui/Window.h"

#include <QImage>

#include <gtest/gtest.h>

using platform::ui::TrackingAreas;
using platform::ui::Window;

namespace {

// Whether a one-line label draws its whole text inside its rectangle.
bool showsWholeText(const TextField* label)
{
    QFont drawn;
    // The label reports the font it draws with through the pointer, and the width below is
    // measured in that one. Calling this first is therefore required.
    const QString shown = label->displayedText(&drawn);
    // Both parts are needed: a shortened text differs from the stored string, and a complete one
    // could still be wider than its room. Four units of the label's width are not counted as room
    // for text.
    return shown == label->stringValue() && QFontMetricsF(drawn).horizontalAdvance(shown) <= label->width() - 4;
}

// Keeps the reported parts in click order: 0 is the text button, 1 the red flag, 2 the green one.
struct ClickRecorder : TLIndicatorViewDelegate {
    std::vector<int> parts;
    void onIndicatorViewClick(TLIndicatorView*, int part) override { parts.push_back(part); }
};

// Title and amount share the pill side by side, after the flags; the amount
// always shows its whole text with its currency code, and a title that fits
// shows whole too. Widths are the bars' own (200, 288 beside a second pill).
TEST(IndicatorView, TitleAndAmountShareThePillAndTheAmountStaysWhole)
{
    struct Case {
        const char* name;
        double width;
        QString title, value;
        bool red, green;
        // False where the title may be shortened to leave room for the amount; the amount itself
        // is required whole in every case.
        bool titleWhole;
    };
    const Case cases[] = {
        {"short title, one flag", 200, QStringLiteral("Week"), QStringLiteral("1,234.56 USD"), true, false, true},
        {"both empty", 200, QString(), QString(), true, true, true},
        {"no flags", 200, QStringLiteral("Week"), QStringLiteral("1,234.56 USD"), false, false, true},
        {"English bills pill", 288, QStringLiteral("This week"), QStringLiteral("1,200.00 USD"), false, false, true},
        {"German bills pill", 288, QStringLiteral("Diese Woche"), QStringLiteral("1,200.00 USD"), false, false, true},
        {"German balance pill with flags", 288, QStringLiteral("Verfügbarer Saldo"), QStringLiteral("-12,345,678.00 USD"), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLIndicatorView v({0, 0, c.width, 30});
        v.setTitle(c.title);
        v.setValue(c.value);
        v.setIsShowRed(c.red);
        v.setIsShowGreen(c.green);
        // Read after the last setter, because texts and flags both influence where the two labels
        // go.
        const Rect title = v.titleField()->frame(), value = v.valueField()->frame();
        EXPECT_TRUE(showsWholeText(v.valueField())) << "the amount is never cut";
        if (c.titleWhole) {
            EXPECT_TRUE(showsWholeText(v.titleField()));
        }
        EXPECT_LE(title.maxX(), value.x()) << "title and amount do not overlap";
        EXPECT_LE(value.maxX(), c.width);
        // A hidden flag counts as 0, so a pill without flags asks nothing more of the title than
        // to start inside it. With both shown, the one reaching further right decides.
        const double flagsEnd = std::max(c.red ? v.redButton()->frame().maxX() : 0.0, c.green ? v.greenButton()->frame().maxX() : 0.0);
        EXPECT_GE(title.x(), flagsEnd) << "the text starts after the flags";
        EXPECT_EQ(v.changeButton()->frame().x(), title.x());
        // The text button runs from the title's left edge to the end of the pill, so title and
        // amount form one click target that leaves the flags out.
        EXPECT_EQ(v.changeButton()->frame().maxX(), c.width);
        EXPECT_GE(v.greenButton()->frame().x(), v.redButton()->frame().maxX()) << "the flags stand side by side";
    }
}

// The flags stand inside the pill's white face, clear of its rounded left end.
TEST(IndicatorView, FlagsSitInsideThePill)
{
    for (double width : {200.0, 288.0, 410.0}) {
        SCOPED_TRACE(width);
        TLIndicatorView v({0, 0, width, 30});
        v.setTitle(QStringLiteral("Balance"));
        v.setValue(QStringLiteral("5,614.00 USD"));
        // Taken as Qt geometry and not through frame(), since the corners are looked up below in
        // an image that Qt grabs.
        const QRect red = v.redButton()->geometry(), green = v.greenButton()->geometry();
        // The face alone, as drawn under the flags.
        for (QWidget* child : v.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            child->hide();
        // With the children hidden the grab holds just the pill's own painting. Otherwise the
        // flags would cover the very pixels being tested.
        const QImage face = v.grab().toImage();
        // The corners are the first points of a flag to leave a rounded shape, so four white
        // corners mean that it lies on the face. QRect's right and bottom are its last pixels
        // inside, so no lookup falls next to the flag.
        for (const QRect& flag : {red, green})
            for (const QPoint& corner : {flag.topLeft(), flag.bottomLeft(), flag.topRight(), flag.bottomRight()})
                EXPECT_EQ(face.pixelColor(corner), QColor(Qt::white)) << corner.x() << "," << corner.y();
    }
}

TEST(IndicatorView, FlagsClicksAndNil)
{
    TLIndicatorView v({0, 0, 200, 30});
    EXPECT_TRUE(v.isShowRed());
    EXPECT_TRUE(v.isShowGreen());
    // Clickable holds as long as one flag is visible. Hiding red leaves it true, and hiding green
    // as the last one turns it off.
    v.setIsRedGreenClickable(true);
    v.setIsShowRed(false);
    EXPECT_TRUE(v.isRedGreenClickable());
    v.setIsShowGreen(false);
    EXPECT_FALSE(v.isRedGreenClickable());
    v.setTitle(QString());
    EXPECT_TRUE(v.title().isEmpty());
    // A null title is stored as an empty string, so a caller of title() gets a non-null string
    // back.
    EXPECT_FALSE(v.title().isNull());

    v.changeButton()->performClick();  // nobody listens: nothing happens
    ClickRecorder r;
    v.setDelegate(&r);
    // Red is shown again while green stays hidden from above. The programmatic click on green is
    // still reported, as part 2.
    v.setIsShowRed(true);
    v.changeButton()->performClick();
    v.redButton()->performClick();
    v.greenButton()->performClick();
    EXPECT_EQ(r.parts, (std::vector<int>{0, 1, 2}));
    // The flags lie outside the text button.
    EXPECT_GE(v.changeButton()->x(), v.greenButton()->frame().maxX());
}

struct FullScreenRecorder : FullScreenViewControllerDelegate {
    // Keeps the order of the calls, which is what the tests compare: "will" comes at the start of
    // a transition, "did" at its end.
    QStringList moments;
    void fullScreenViewControllerWillEnterFullScreen(FullScreenViewController*) override { moments << QStringLiteral("will-enter"); }
    void fullScreenViewControllerDidEnterFullScreen(FullScreenViewController*) override { moments << QStringLiteral("did-enter"); }
    void fullScreenViewControllerWillDismissFullScreen(FullScreenViewController*) override { moments << QStringLiteral("will-dismiss"); }
    void fullScreenViewControllerDidDismissFullScreen(FullScreenViewController*) override { moments << QStringLiteral("did-dismiss"); }
};

class Chart : public TLView, public FullScreenPresentable {
public:
    using TLView::TLView;
    // One animation has to give true followed by false. A missing false would leave the view
    // believing that it is still being animated.
    std::vector<bool> progress;
    void setIsFullScreenAnimationInProgress(bool on) override { progress.push_back(on); }
};

TEST(FullScreenPresenter, GrowsInSevenSteppedFramesAndComesBackToItsPlace)
{
    // Time stands still unless advance() is called, so the test decides exactly which frame it
    // looks at.
    ManualUiClock clock;
    Window window(Rect(0, 0, 800, 600));
    View* content = window.contentView();
    auto* parent = new View({100, 100, 400, 300});
    content->addSubview(parent);
    // The siblings on both sides make the chart's place in the order checkable: it must come back
    // at index 1, not at the end of the list.
    auto* before = new View({0, 0, 10, 10});
    auto* chart = new Chart({50, 40, 200, 100});
    // Set to a chosen value so that the test can tell whether the placeholder takes the mask over.
    chart->setAutoresizingMask(View::WidthSizable);
    auto* after = new View({0, 0, 10, 10});
    parent->addSubview(before);
    parent->addSubview(chart);
    parent->addSubview(after);

    FullScreenViewController* p = FullScreenViewController::sharedController();
    FullScreenRecorder r;
    p->setDelegate(&r);
    p->presentFullScreenView(chart, true);
    // The first moment is told within the call itself, before time has moved; "did-enter" has to
    // wait for the last frame.
    EXPECT_EQ(r.moments, QStringList{QStringLiteral("will-enter")});
    // The chart now sits on the backdrop exactly where it was; a placeholder keeps its place.
    EXPECT_EQ(chart->superview(), p->view());
    // The parent's origin 100, 100 plus the chart's own 50, 40 gives 150, 140 on the backdrop, so
    // the chart does not jump when it changes its parent.
    EXPECT_EQ(chart->frame(), Rect(150, 140, 200, 100));
    ASSERT_NE(p->placeHolderView(), nullptr);
    EXPECT_EQ(p->placeHolderView()->superview(), parent);
    EXPECT_EQ(p->placeHolderView()->frame(), Rect(50, 40, 200, 100));
    EXPECT_EQ(p->placeHolderView()->autoresizingMask(), unsigned(View::WidthSizable));
    EXPECT_EQ(p->view()->frame(), content->bounds());

    // 0.15 s of fade, then a frame every 0.2 / 6 s from step 0 to step 6.
    clock.advance(0.15);
    std::vector<Rect> frames;
    // Divided in float and widened afterwards, which differs slightly from 0.2 / 6 in double. The
    // extra 1e-6 at each advance carries the clock just past the timer, so that rounding cannot
    // leave a frame out.
    const double step = double(0.2f / 6.0f);
    for (int i = 0; i < 7; ++i) {
        clock.advance(step + 1e-6);
        frames.push_back(chart->frame());
    }
    ASSERT_EQ(frames.size(), 7u);
    // Seven frames for six intervals: step 0 repeats the starting rectangle and step 6 is the full
    // content.
    for (int n = 0; n <= 6; ++n)
        EXPECT_EQ(frames[size_t(n)], FullScreenViewController::stepFrame(Rect(150, 140, 200, 100), content->bounds(), n)) << n;
    EXPECT_EQ(frames.front(), Rect(150, 140, 200, 100));
    EXPECT_EQ(frames.back(), content->bounds());
    // Step 3 of 6 is halfway, so from an empty rectangle at 0, 0 to 60, 60, 600, 600 it gives 30,
    // 30, 300, 300.
    EXPECT_EQ(FullScreenViewController::stepFrame(Rect(0, 0, 0, 0), Rect(60, 60, 600, 600), 3), Rect(30, 30, 300, 300));
    EXPECT_EQ(r.moments.last(), QStringLiteral("did-enter"));
    EXPECT_EQ(chart->progress, (std::vector<bool>{true, false}));

    // Back: seven steps to the parent's rectangle, a fade, then into its old place.
    p->dismissFullScreen(true);
    EXPECT_EQ(r.moments.last(), QStringLiteral("will-dismiss"));
    // The way back shrinks first and fades second, the reverse of the way in. The 0.16 below is a
    // little more than the 0.15 s fade.
    clock.advance(7 * (step + 1e-6));
    clock.advance(0.16);
    EXPECT_EQ(r.moments.last(), QStringLiteral("did-dismiss"));
    EXPECT_EQ(chart->superview(), parent);
    EXPECT_EQ(chart->frame(), Rect(50, 40, 200, 100));
    const auto kids = parent->subviews();
    // Three children again means that the placeholder is gone and the chart has taken its slot.
    // The index below needs this count, hence the assertion that stops the test.
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[1], chart);
    EXPECT_EQ(p->presentedView(), nullptr);
    EXPECT_EQ(p->view()->superview(), nullptr);

    // Without animation: at once, and back at once.
    r.moments.clear();
    p->presentFullScreenView(chart, false);
    EXPECT_EQ(chart->frame(), content->bounds());
    EXPECT_EQ(p->view()->alpha(), 1.0);
    // Both moments arrive before the call returns, since the clock is not advanced here.
    EXPECT_EQ(r.moments, (QStringList{QStringLiteral("will-enter"), QStringLiteral("did-enter")}));
    p->dismissFullScreen(false);
    EXPECT_EQ(chart->superview(), parent);
    EXPECT_EQ(chart->frame(), Rect(50, 40, 200, 100));
    // The controller is shared and outlives this test, while the recorder is a local object, so
    // the pointer has to be taken back before it goes out of scope.
    p->setDelegate(nullptr);
}

// A section that records what the controller tells it.
class RecordingSection : public TLSectionView {
public:
    using TLSectionView::TLSectionView;
    QStringList calls;
    View* custom = nullptr;
    // Adopts a given panel as a subview, so tests can recognise it by its superview. For null it
    // just records the call and forgets the panel; moving the panel elsewhere is left to the
    // controller.
    void setCustomView(View* v) override
    {
        calls << (v ? QStringLiteral("setCustomView") : QStringLiteral("setCustomView(nil)"));
        custom = v;
        if (v)
            addSubview(v);
    }
    void scrollPoint(Point) override { calls << QStringLiteral("scroll"); }
    // The trailing colon keeps this overload apart from the one without arguments in the list of
    // calls.
    void updateHeight(const Rect&) override { calls << QStringLiteral("updateHeight:"); }
    void updateHeight() override { calls << QStringLiteral("updateHeight"); }
    void reloadView() override { calls << QStringLiteral("reload"); }
};

struct Screen : TLCustomSectionViewControllerDataSource {
    RecordingSection* section = nullptr;
    View* main = nullptr;
    // Zero unless a test sets it; added to the y position of a pinned panel.
    double correction = 0;
    TLSectionView* sectionView(TLCustomSectionViewController*) override { return section; }
    View* mainContentView(TLCustomSectionViewController*) override { return main; }
    double heightOfCustomSection(TLCustomSectionViewController*) override { return 150; }
    double workaroundYPosition(TLCustomSectionViewController*) override { return correction; }
};

class CustomSectionTest : public ::testing::Test {
protected:
    // Builds the tree from the outside in: the window's content holds the container, which holds
    // the main view with the section inside. The data source is set before the panel is handed to
    // the section, because the controller learns of its section and main view through it.
    void SetUp() override
    {
        window = std::make_unique<Window>(Rect(0, 0, 800, 700));
        container = new TLView({0, 0, 800, 600});
        window->contentView()->addSubview(container);
        screen.main = new View({0, 0, 800, 600});
        container->addSubview(screen.main);
        screen.section = new RecordingSection({0, 0, 800, 600});
        screen.main->addSubview(screen.section);
        controller.setDataSource(&screen);
        TLCustomView* panel = controller.view();
        // The height matches the 150 that the data source reports, so pinning starts from the same
        // number.
        panel->setFrame({0, 0, 200, 150});
        screen.section->setCustomView(panel);
    }
    // The switch is static and covers all panels, so a test that turns it off would stop the
    // pointer handling of the next one.
    void TearDown() override { TLCustomView::setNeedMouseTracking(true); }
    std::unique_ptr<Window> window;
    TLView* container = nullptr;
    Screen screen;
    // Declared last and therefore destroyed first, while the data source and the window still
    // exist.
    TLCustomSectionViewController controller;
};

TEST_F(CustomSectionTest, TheContentLeavesTheStripAndThePointerFindsIt)
{
    TLCustomView* panel = controller.view();
    // The strip takes 22 of the 150 points and the content gets the other 128.
    EXPECT_EQ(panel->contentView()->frame(), Rect(0, 22, 200, 128));
    // Converting to no view gives window coordinates, which is what the pointer methods are fed
    // here. Offsets of 10 and 30 from this origin lie inside and outside the 22-point strip.
    const Point origin = panel->convertPointToView({0, 0}, nullptr);
    panel->mouseMovedTo({origin.x + 50, origin.y + 10});
    EXPECT_TRUE(panel->showsResizeCursor());
    // Hovering over the strip is enough to set this; no button has been pressed yet.
    EXPECT_TRUE(panel->isResizing());
    panel->mouseMovedTo({origin.x + 50, origin.y + 30});
    EXPECT_FALSE(panel->showsResizeCursor());
    EXPECT_FALSE(panel->isResizing());
    // Switched off for all panels: moving changes nothing.
    TLCustomView::setNeedMouseTracking(false);
    panel->mouseMovedTo({origin.x + 50, origin.y + 10});
    EXPECT_FALSE(panel->showsResizeCursor());
    EXPECT_FALSE(panel->isResizing());
}

TEST_F(CustomSectionTest, OneTrackingAreaAndOneCursorRectangleWhateverTheFrameChanges)
{
    TLCustomView* panel = controller.view();
    // Five frame changes in a row, each of which must replace the earlier registration. If they
    // piled up, the counts below would exceed one.
    for (int i = 0; i < 5; ++i)
        panel->setFrame({0, 0, 200 + i * 10.0, 150});
    View* content = window->contentView();
    int areas = 0, cursors = 0;
    // Counted by owner, so registrations of other views in the same content view do not disturb
    // the result.
    for (const auto& a : TrackingAreas::trackingAreas(content))
        areas += a.owner == panel ? 1 : 0;
    for (const auto& c : TrackingAreas::cursorRects(content))
        cursors += c.owner == panel ? 1 : 0;
    EXPECT_EQ(areas, 1);
    EXPECT_EQ(cursors, 1);
    // Along the panel's top edge, from x 40.
    const Rect r = panel->trackingRectInContentView();
    // The last frame is 240 wide, so starting at x 40 leaves 200. The y of 128 is the height 150
    // less the strip of 22.
    EXPECT_EQ(r.size, Size(200, 22));
    EXPECT_EQ(r.origin, panel->convertPointToView({40, 128}, nullptr));
    panel->setHidden(true);
    EXPECT_TRUE(TrackingAreas::trackingAreas(content).empty() || TrackingAreas::trackingAreas(content).front().owner != panel);
}

TEST_F(CustomSectionTest, DraggingTheStripResizesAndNeverGoesBelowIt)
{
    TLCustomView* panel = controller.view();
    const Point origin = panel->convertPointToView({0, 0}, nullptr);
    // The move has to come before the press, since hovering over the strip is what puts the panel
    // into its resizing state.
    panel->mouseMovedTo({origin.x + 50, origin.y + 10});
    panel->mouseDownAt({origin.x + 50, origin.y + 10});
    panel->mouseDraggedTo({origin.x + 50, origin.y - 5});  // 15 points down
    // From 10 above the origin to 5 below it is 15 points, so 150 grows to 165 and the lower edge
    // goes from 0 to -15.
    EXPECT_EQ(panel->height(), 165);
    EXPECT_EQ(panel->y(), -15);  // the top edge stays, the bottom follows the pointer
    EXPECT_TRUE(screen.section->calls.contains(QStringLiteral("updateHeight:")));

    // Pinned: the main content gives up the same height and keeps its origin.
    controller.doPin();
    // Taken after pinning, which itself shortens the main view, so the comparison below measures
    // the drag alone.
    const Rect main = screen.main->frame();
    panel->mouseMovedTo(panel->convertPointToView({50, 10}, nullptr));
    // Converted anew, because both the first drag and the pinning have moved the panel since the
    // earlier origin was taken.
    const Point at = panel->convertPointToView({50, 10}, nullptr);
    panel->mouseDownAt(at);
    panel->mouseDraggedTo({at.x, at.y - 15});
    EXPECT_EQ(panel->height(), 180);
    // What the panel gains the main view loses: 165 to 180 on one side, 15 less on the other.
    EXPECT_EQ(screen.main->height(), main.height() - 15);
    EXPECT_EQ(screen.main->frame().origin, main.origin);
    // Far up: the panel keeps its 22-point strip instead of going negative.
    panel->mouseDraggedTo({at.x, at.y + 1000});
    EXPECT_EQ(panel->height(), TLCustomView::kStripHeight);

    // Not resizable: no frame changes.
    controller.setResizable(false);
    const Rect frozen = panel->frame();
    // Calls the resize handler directly with a height change, past the pointer handling, to show
    // that the controller itself refuses it.
    controller.customViewResized(panel, frozen, -30);
    EXPECT_EQ(panel->frame(), frozen);
}

TEST_F(CustomSectionTest, PinningPutsThePanelAtTheTopAndUnpinningGivesTheHeightBack)
{
    TLCustomView* panel = controller.view();
    screen.correction = -2;
    controller.doPin();
    EXPECT_TRUE(controller.isPinned());
    EXPECT_EQ(panel->superview(), container);
    // The container's 600 less the panel's 150 gives 450, and the correction of -2 makes it 448.
    EXPECT_EQ(panel->y(), 448);
    EXPECT_EQ(panel->autoresizingMask(), 15u);
    // The main view gives up exactly the panel's 150; the correction shifts the panel and does not
    // enter here.
    EXPECT_EQ(screen.main->height(), 450);
    // The section is told to let go of the panel, which now belongs to the container.
    EXPECT_TRUE(screen.section->calls.contains(QStringLiteral("setCustomView(nil)")));
    EXPECT_EQ(controller.pinButtonColor(), QColor::fromRgbF(41.f / 255.f, 156.f / 255.f, 173.f / 255.f, 1.f));
    // The same call toggles: while pinned it puts the panel back into the section and returns the
    // full 600 to the main view.
    controller.doPin();
    EXPECT_FALSE(controller.isPinned());
    EXPECT_EQ(panel->superview(), screen.section);
    EXPECT_EQ(screen.main->height(), 600);
    EXPECT_EQ(controller.pinButtonColor(), QColor(Qt::darkGray));

    // In a flipped container the panel goes to y 20.
    container->setFlipped(true);
    controller.doPin();
    EXPECT_EQ(panel->y(), 20);
    // The resizing mask depends on the container's orientation as well, so it differs from the
    // unflipped case.
    EXPECT_EQ(panel->autoresizingMask(), 39u);
    controller.doPin();
}

TEST_F(CustomSectionTest, TheFullViewHidesThePinButtonWhileItShows)
{
    ManualUiClock clock;
    TLCustomView* panel = controller.view();
    controller.doFullView();
    // Hidden as soon as the full view starts, with no time passed on the clock.
    EXPECT_TRUE(panel->pinButton()->hidden());
    EXPECT_EQ(FullScreenViewController::sharedController()->presentedView(), panel);
    // One second covers a whole transition: 0.15 s of fade and seven steps of about 0.033 s come
    // to roughly 0.38 s.
    clock.advance(1.0);
    // A second call leaves the full view. The pin button is checked once that way back has run to
    // its end.
    controller.doFullView();
    clock.advance(1.0);
    EXPECT_FALSE(panel->pinButton()->hidden());
    EXPECT_EQ(panel->superview(), screen.section);
    controller.setAlwaysHidePinButton(true);
    controller.doFullView();
    clock.advance(1.0);
    controller.doFullView();
    clock.advance(1.0);
    // Coming back restores the button just when it is not permanently hidden, so this setting
    // survives the round trip.
    EXPECT_TRUE(panel->pinButton()->hidden());
}

} // namespace
