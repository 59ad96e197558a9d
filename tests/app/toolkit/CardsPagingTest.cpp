// Card containers, paged scrolling, the drop area, swipe reports, the
// progress views and the small text classes, on a stepped clock.
#include "ManualUiClock.h"
#include "app/toolkit/AnimatedContainerView.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/PagedScrollViews.h"
#include "app/toolkit/ProgressViews.h"
#include "app/toolkit/fields/TLTextFields.h"
#include "support/TestSupport.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// The pointers come back in the order of adding, which is also the order of layout. The default
// size is chosen to fit the widths in these tests: three cards of 100 with gaps and margins of 10
// fill 340 exactly, as 10 + 3 * 110 = 340.
std::vector<View*> addCards(AnimatedContainerView& c, int n, long tag = 0, Size size = {100, 50})
{
    std::vector<View*> out;
    for (int i = 0; i < n; ++i) {
        auto* v = new View(Rect(0, 0, size.width, size.height));
        v->setTag(tag);
        c.addAnimatingView(v);
        out.push_back(v);
    }
    return out;
}

// Puts the origin at the top left, so that row positions count downwards from 10 whatever the
// container's height. A plain container counts up from the bottom edge.
class FlippedContainer : public AnimatedContainerView {
public:
    using AnimatedContainerView::AnimatedContainerView;
    bool isFlipped() const override { return true; }
};

} // namespace

TEST(CardContainer, RowsPositionsAndHeights)
{
    FlippedContainer c(Rect(0, 0, 340, 400));
    auto cards = addCards(c, 7);
    EXPECT_EQ(c.viewsInRowForWidth(340), 3);
    // Card 4 is the second in the second row: x = 10 + 110 = 120 and y = 10 + 60 = 70.
    EXPECT_EQ(cards[4]->frame().origin, (Point{120, 70}));
    // Seven cards at three per row make three rows: 3 * 50 for the cards, 2 * 10 between them and
    // 10 at each end give 190.
    EXPECT_DOUBLE_EQ(c.heightForWidth(340), 190);
    // Too narrow for one card: one per row, all still placed.
    EXPECT_EQ(c.viewsInRowForWidth(80), 0);
    EXPECT_DOUBLE_EQ(c.heightForWidth(80), 10 + 10 + 7 * 60 - 10);
    c.setFrameSize({80, 400});
    c.layoutAnimatingViews(false);
    EXPECT_EQ(cards[6]->frame().origin, (Point{10, 10 + 6 * 60}));
    // Taken out and dequeued again.
    c.clearAnimatingViews();
    // Clearing does not discard the cards but puts them into a store for reuse.
    EXPECT_EQ(c.unusedViewCount(), 7u);
    // A dequeued view belongs to the caller, hence the delete below.
    View* again = c.dequeueUnusedView();
    EXPECT_NE(again, nullptr);
    delete again;
}

// Follows five cards through several widths: 230 holds two per row, 340 three and 560 five. The
// animations run on the manual clock, so the state halfway through a move can be checked exactly.
TEST(CardContainer, CardsGlideOnlyInLiveResize)
{
    ManualUiClock clock;
    FlippedContainer c(Rect(0, 0, 340, 400));
    c.show();
    auto cards = addCards(c, 5);
    c.setFrameSize({230, 400});
    c.layoutAnimatingViews(true);
    EXPECT_EQ(cards[2]->frame().origin, (Point{10, 70})) << "outside a live resize the cards jump";
    EXPECT_TRUE(c.viewAnimations().empty());

    c.setInLiveResize(true);
    c.setFrameSize({340, 400});
    c.layoutAnimatingViews(true);
    // Going from two to three per row leaves cards 0 and 1 where they are; only cards 2, 3 and 4
    // get a move. Card 2 goes from (10, 70) to (230, 10).
    ASSERT_EQ(c.viewAnimations().size(), 3u);
    // A card is half transparent while it moves and gets its full alpha back at the end.
    EXPECT_DOUBLE_EQ(cards[2]->alpha(), 0.5);
    clock.advance(0.25);
    EXPECT_GT(cards[2]->x(), 10);
    EXPECT_LT(cards[2]->x(), 230);
    // Again towards the same places: the moves are left alone.
    ViewMoveAnimation* inFlight = c.animationForView(cards[2]);
    c.layoutAnimatingViews(true);
    // Comparing the pointers shows that the running move was kept and not replaced by a new one
    // with the same target; a restart on every resize step would keep the cards from arriving.
    EXPECT_EQ(c.animationForView(cards[2]), inFlight);
    // Towards other places: the card jumps to the new place and moves anew.
    c.setFrameSize({560, 400});
    c.layoutAnimatingViews(true);
    EXPECT_NE(c.animationForView(cards[4]), nullptr);
    clock.advance(0.5);
    EXPECT_TRUE(c.viewAnimations().empty());
    EXPECT_DOUBLE_EQ(cards[4]->alpha(), 1.0);
    // At five per row card 4 is the last of the first row: x = 10 + 4 * 110 = 450.
    EXPECT_EQ(cards[4]->frame().origin, (Point{450, 10}));

    // The first layout after the resize still glides; the next one jumps.
    c.setInLiveResize(false);
    c.setFrameSize({340, 400});
    c.layoutAnimatingViews(true);
    EXPECT_FALSE(c.viewAnimations().empty());
    clock.advance(0.5);
    c.setFrameSize({230, 400});
    c.layoutAnimatingViews(true);
    EXPECT_TRUE(c.viewAnimations().empty());
}

// This container is not flipped, so y is measured from the bottom of its 500 points and later rows
// have smaller values. Cards are grouped by tag, and a label belongs to the group with the same
// tag.
TEST(CardContainer, GroupsStartNewRowsUnderTheirLabels)
{
    AnimatedGroupedContainerView g(Rect(0, 0, 340, 500));
    g.setInterGroupsSpacing(40);
    auto zero = addCards(g, 4, 0);
    auto one = addCards(g, 2, 1);
    auto* label1 = TextField::label(QStringLiteral("One"), Rect(10, 0, 200, 20));
    label1->setTag(1);
    auto* label7 = TextField::label(QStringLiteral("Seven"), Rect(10, 0, 200, 20));
    label7->setTag(7);
    g.addGroupLabel(label1);
    g.addGroupLabel(label7);
    g.layoutAnimatingViews(false);
    // Card zero[3] is alone in its row at y = 340, yet group 1 does not use the free places there.
    // It starts a row lower with the group spacing added: 340 - 60 - 40 = 240.
    EXPECT_DOUBLE_EQ(one[0]->y(), 240);
    // The label stands 10 above the cards of its group, whose top edge is at 240 + 50 = 290.
    EXPECT_DOUBLE_EQ(label1->y(), 300);
    EXPECT_TRUE(label7->hidden()) << "no card carries its tag";
    EXPECT_FALSE(label1->hidden());
    // Group spacing also goes above the first group: 10 + 40 + 50 + 10 + 50 for group 0, then 10 +
    // 40 + 50 for group 1 and a margin of 10 make 270.
    EXPECT_DOUBLE_EQ(g.heightForWidth(340), 270);
    EXPECT_DOUBLE_EQ(zero[3]->y(), 500 - 10 - 50 - 60 - 40);
}

TEST(CardContainer, ReadingOrderSorts)
{
    // With y pointing up, a larger y comes earlier in reading order. a and b differ by only 5 in
    // height, which is within the tolerance of 10, so they count as one row and x decides.
    View a(Rect(50, 100, 10, 10)), b(Rect(10, 95, 10, 10)), c(Rect(0, 200, 10, 10));
    const int tolerance = 10;
    EXPECT_EQ(compareViewPositon(&b, &a, &tolerance), -1) << "one row: by x";
    EXPECT_EQ(compareViewPositon(&c, &a, &tolerance), -1) << "higher first";
    EXPECT_EQ(compareViewPositon(&a, &a, &tolerance), 0);
    c.setTag(2);
    a.setTag(1);
    // The tag goes before the position: c is higher up, but a has the smaller tag and comes first.
    EXPECT_EQ(compareViewPositonIncludingTags(&a, &c, &tolerance), -1);

    // Cards laid out in a view are taken in reading order.
    AnimatedContainerView laid(Rect(0, 0, 400, 300));
    // Added on purpose in an order that is not the reading order, so the result cannot come from
    // the order of the subviews.
    auto* low = new TLView(Rect(10, 10, 50, 50));
    auto* highRight = new TLView(Rect(120, 200, 50, 50));
    auto* highLeft = new TLView(Rect(10, 205, 50, 50));
    laid.addSubview(low);
    laid.addSubview(highRight);
    laid.addSubview(highLeft);
    laid.addSubview(TextField::label(QStringLiteral("x")));
    // Only subviews of the given class are taken, so the label is left out and three of the four
    // remain.
    laid.addAnimatingViewsSubViewsWithClass<TLView>();
    ASSERT_EQ(laid.animatingViews().size(), 3u);
    EXPECT_EQ(laid.animatingViews()[0], highLeft);
    EXPECT_EQ(laid.animatingViews()[1], highRight);
    EXPECT_EQ(laid.animatingViews()[2], low);
}

namespace {
// A 2000 point document in a 400 point view, which gives five pages. scroll is declared first and
// the constructor wires up the rest, with the document and the scroller both in place before
// awakeFromNib connects them.
struct Pages {
    platform::ui::ScrollView scroll{Rect(0, 0, 400, 300)};
    ConstrainedScrollDocumentView* doc = new ConstrainedScrollDocumentView(Rect(0, 0, 2000, 300));
    PagingScroller* scroller = new PagingScroller(Rect(0, 0, 400, 15));
    Pages()
    {
        scroll.setHasVerticalScroller(false);
        scroll.setHasHorizontalScroller(true);
        scroll.setDocumentView(doc);
        scroll.addSubview(scroller);
        doc->awakeFromNib(scroller);
        // At width 0 a page step is exactly the visible 400 points; another width would be added
        // to each step.
        doc->setVerticalScrollerWidth(0);
    }
};
} // namespace

// The page to snap to depends on the position and on the last speed that counted. Position 450 is
// 1.125 pages: at rest or after a fast move back that gives page 1, after a fast move forward page
// 2.
TEST(PagedScroll, SnapPagesFollowTheSpeed)
{
    ManualUiClock clock;
    Pages p;
    p.scroll.scrollToOffset({450, 0});
    clock.advance(3);
    p.doc->adjustScroll(p.scroll.documentVisibleRect());
    EXPECT_DOUBLE_EQ(p.doc->lastVelocity(), 0);
    EXPECT_EQ(p.doc->pageForCurrentPos(), 1);

    // Fast forwards (over 500 points a second): on to the next page.
    p.scroll.scrollToOffset({300, 0});
    // The jump to 300 took no time on the clock and serves as the starting point: the next 150
    // points in 0.1 s make a speed of 1500.
    clock.advance(0.1);
    p.scroll.scrollToOffset({450, 0});
    EXPECT_GT(p.doc->lastVelocity(), 500);
    EXPECT_EQ(p.doc->pageForCurrentPos(), 2);
    // Slow steps (400 a second) keep the speed measured before.
    clock.advance(0.1);
    // 40 points in 0.1 s are 400 a second, below the limit of 500, so the 1500 from before stays.
    p.scroll.scrollToOffset({490, 0});
    EXPECT_NEAR(p.doc->lastVelocity(), 1500, 1e-6);
    // A pause of 3 s resets it.
    clock.advance(3);
    p.scroll.scrollToOffset({450, 0});
    EXPECT_DOUBLE_EQ(p.doc->lastVelocity(), 0);
    // Fast back; a slow step after it keeps the backward speed.
    clock.advance(0.1);
    p.scroll.scrollToOffset({300, 0});
    EXPECT_LT(p.doc->lastVelocity(), -500);
    // 150 points forward in a whole second is slow, so even a step in the opposite direction
    // leaves the backward speed, and with it the page, as it was.
    clock.advance(1.0);
    p.scroll.scrollToOffset({450, 0});
    EXPECT_LT(p.doc->lastVelocity(), -500);
    EXPECT_EQ(p.doc->pageForCurrentPos(), 1);

    // Letting go of the scroller snaps there in 0.2 s.
    p.scroller->trackingEnded();
    // Goes a little past the 0.2 s of the animation, so that the final offset of page 1, 400, has
    // been reached.
    clock.advance(0.25);
    EXPECT_DOUBLE_EQ(p.scroll.scrollOffset().x, 400);
    EXPECT_EQ(p.doc->currentPage(), 1);
}

TEST(PagedScroll, SetPageCountsTheVerticalScroller)
{
    ManualUiClock clock;
    Pages p;
    p.doc->setVerticalScrollerWidth(15);
    p.doc->setPage(2, false);
    // Two pages of 400 + 15 each: 2 * 415 = 830.
    EXPECT_DOUBLE_EQ(p.scroll.scrollOffset().x, 830);
    p.doc->setPage(0, true);
    clock.advance(0.1);
    // Looks once in the middle of the animation to prove that the move is gradual, then once after
    // its end.
    EXPECT_GT(p.scroll.scrollOffset().x, 0);
    clock.advance(0.15);
    EXPECT_DOUBLE_EQ(p.scroll.scrollOffset().x, 0);
}

namespace {
struct DropRecorder : DragAndDropViewDelegate {
    std::vector<QString> finished;
    int entered = 0, exited = 0;
    void dragFileFinished(const QString& path) override { finished.push_back(path); }
    void dragFileEntered() override { ++entered; }
    void dragFileExited() override { ++exited; }
};

// The content is a single byte and no real image or PDF, so what the drop area accepts here can
// only be decided by the name and by the file being there.
QString makeFile(const QString& dir, const QString& name)
{
    QFile f(dir + QLatin1Char('/') + name);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    // The file is closed and its data written out when f goes out of scope, before the caller can
    // use the path.
    return f.fileName();
}

// Plays the two steps of a real drag: the drop is sent only if the enter event was accepted. The
// result says whether the drop was taken, while *entered tells a refusal at the enter step from
// one at the drop.
bool drop(View& target, const QStringList& paths, Qt::DropActions actions, bool* entered)
{
    // The events only point to this object; sendEvent handles them before it returns, so a local
    // one lives long enough.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    *entered = enter.isAccepted();
    if (!*entered)
        return false;
    QDropEvent dropEvent(QPointF(5, 5), actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &dropEvent);
    return dropEvent.isAccepted();
}
} // namespace

TEST(DropArea, TakesTheFirstImageOrPdfOnly)
{
    const QString dir = testsupport::freshFolder(QStringLiteral("drops"));
    const QString png = makeFile(dir, QStringLiteral("receipt.png"));
    const QString pdf = makeFile(dir, QStringLiteral("bill.PDF"));
    const QString jpg = makeFile(dir, QStringLiteral("second.jpg"));
    const QString txt = makeFile(dir, QStringLiteral("notes.txt"));
    DragAndDropView view(Rect(0, 0, 100, 100));
    DropRecorder rec;
    view.setDelegateDragDrop(&rec);
    bool entered = false;
    struct Case {
        QStringList paths;
        QString expected;
    } cases[] = {
        {{png, jpg}, png}, {{pdf}, pdf}, {{txt, png}, QString()}, {{dir}, QString()}, {{dir + "/missing.png"}, QString()},
    };
    // An unsuitable file is not refused: the drop is still accepted and the delegate is called
    // once, with an empty path. Only the first path counts, so {notes.txt, receipt.png} gives an
    // empty path although an image follows.
    for (const Case& c : cases) {
        rec.finished.clear();
        EXPECT_TRUE(drop(view, c.paths, Qt::CopyAction | Qt::MoveAction, &entered));
        EXPECT_TRUE(entered);
        ASSERT_EQ(rec.finished.size(), 1u);
        EXPECT_EQ(rec.finished[0], c.expected) << c.paths.join(',').toStdString();
    }
    EXPECT_EQ(rec.entered, 5);
    // A source that only moves is refused and the delegate hears nothing.
    rec.finished.clear();
    // Refused at the enter step already, so the drop event is never sent and the count of entries
    // stays at 5.
    EXPECT_FALSE(drop(view, {png}, Qt::MoveAction, &entered));
    EXPECT_FALSE(entered);
    EXPECT_TRUE(rec.finished.empty());
    EXPECT_EQ(rec.entered, 5);
}

namespace {
// The flags decide which of the two report forms the delegate claims to answer, so one recorder
// can play several kinds of delegate within a test.
struct SwipeRecorder : TLScrollViewSwipeDelegate {
    bool respond = true, two = true, three = false;
    std::vector<qint64> twoArg, threeArg;
    bool scrollViewShouldRespondToSwipeGestures(TLScrollView*) override { return respond; }
    bool answersDetectedSwipe() const override { return two; }
    bool answersDetectedSwipeWithEvent() const override { return three; }
    void scrollViewDetectedSwipeInDirection(TLScrollView*, qint64 d) override { twoArg.push_back(d); }
    void scrollViewDetectedSwipeInDirection(TLScrollView*, qint64 d, QWheelEvent*) override { threeArg.push_back(d); }
};

// Sends one wheel event with the given pixel deltas, cut to whole numbers, and returns what the
// view says about having scrolled.
bool wheel(TLScrollView& sv, double dx, double dy, Qt::ScrollPhase phase)
{
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(int(dx), int(dy)), QPoint(int(dx * 8), int(dy * 8)), Qt::NoButton,
                  Qt::NoModifier, phase, false);
    return sv.scrollWheel(&e);
}
} // namespace

TEST(SwipeScrollView, ThresholdsDirectionsAndScrolling)
{
    TLScrollView sv(Rect(0, 0, 400, 300));
    sv.setDocumentView(new View(Rect(0, 0, 400, 2000)));
    // The factor is a float widened to double, which makes it slightly more than 0.05. The
    // threshold for 400 points is therefore just above 20, and computing it with a double constant
    // would shift the limit.
    EXPECT_DOUBLE_EQ(sv.horizontalThreshold(), 400 * double(0.05f));
    EXPECT_NEAR(sv.horizontalThreshold(), 20.0000003, 1e-7);
    EXPECT_NEAR(sv.verticalThreshold(), 15.0000002, 1e-7);
    EXPECT_EQ(sv.directionFor(25, 0), 8);
    // The result combines one value per axis: 4 for leftward deltas plus 2 for y below -15 gives
    // 6, and 8 plus 1 for the opposite signs gives 9. The vertical part is added only when the
    // horizontal threshold is passed as well.
    EXPECT_EQ(sv.directionFor(-25, -16), 6);
    EXPECT_EQ(sv.directionFor(25, 16), 9);
    EXPECT_EQ(sv.directionFor(20, 0), TLSwipeDirectionNone) << "exactly the threshold is no swipe";
    EXPECT_EQ(sv.directionFor(0, 40), TLSwipeDirectionNone) << "vertical alone is never reported";

    EXPECT_FALSE(wheel(sv, 0, -30, Qt::ScrollUpdate)) << "without a delegate nothing scrolls";
    SwipeRecorder rec;
    sv.setSwipeDelegate(&rec);
    // Reporting does not depend on default scrolling: the swipe is recorded here while that is
    // still off.
    EXPECT_FALSE(wheel(sv, 25, 0, Qt::ScrollUpdate));
    EXPECT_FALSE(wheel(sv, 0, -30, Qt::ScrollUpdate)) << "default scrolling is off";
    EXPECT_EQ(rec.twoArg, (std::vector<qint64>{8}));
    EXPECT_FALSE(wheel(sv, 25, 0, Qt::ScrollBegin)) << "only the changed phase reports";
    EXPECT_EQ(rec.twoArg.size(), 1u);

    sv.setDefaultScrollBehaviour(true);
    EXPECT_TRUE(wheel(sv, 0, -30, Qt::ScrollUpdate)) << "vertical scrolling as usual";
    // Even with default scrolling on, an event reported as a swipe is used up by the report,
    // whereas the vertical one above scrolls.
    EXPECT_FALSE(wheel(sv, -25, 0, Qt::ScrollUpdate)) << "a reported 4 does not scroll";
    EXPECT_EQ(rec.twoArg, (std::vector<qint64>{8, 4}));

    rec.three = true;
    // When the delegate answers both forms, only the one with the event is called, so twoArg stays
    // at two entries.
    wheel(sv, 25, 0, Qt::ScrollUpdate);
    EXPECT_EQ(rec.threeArg, (std::vector<qint64>{8}));
    EXPECT_EQ(rec.twoArg.size(), 2u);
    rec.two = false;
    // The form without the event is the condition for reporting at all; the other form merely
    // takes its place when both are answered.
    wheel(sv, 25, 0, Qt::ScrollUpdate);
    EXPECT_EQ(rec.threeArg.size(), 1u) << "only the three-argument form: no reports";
    rec.respond = false;
    // Default scrolling is still on, so it is the delegate's refusal alone that stops the vertical
    // scroll.
    EXPECT_FALSE(wheel(sv, 0, -30, Qt::ScrollUpdate));
}

// The angle follows the elapsed time at one turn a second, so 0.05 s adds 2 * pi * 0.05 = 0.314.
// What is shown moves only in steps of pi / 6, a twelfth of a turn.
TEST(ProgressViews, SpinnerStepsAndSpokes)
{
    ManualUiClock clock;
    const auto spoke = TLProgressIndicator::spokeFor(20);
    EXPECT_DOUBLE_EQ(spoke.inner, 4.6875);
    EXPECT_DOUBLE_EQ(spoke.outer, 8.4375);
    EXPECT_DOUBLE_EQ(spoke.width, 1.71875);
    EXPECT_DOUBLE_EQ(TLProgressIndicator::spokeAlpha(0), 1.0);
    EXPECT_DOUBLE_EQ(TLProgressIndicator::spokeAlpha(11), 0.175);
    TLProgressIndicator spinner(Rect(0, 0, 40, 20));
    EXPECT_EQ(spinner.color(), QColor(Qt::white));
    spinner.startAnimation();
    clock.advance(0.05);
    spinner.advanceAngle();
    EXPECT_NEAR(spinner.currentRotateAngle(), 0.314, 1e-3);
    // 0.314 is still below the first step of 0.524, so the drawn angle has not moved; at 0.628 it
    // has taken exactly one step.
    EXPECT_DOUBLE_EQ(spinner.shownAngle(), 0);
    clock.advance(0.05);
    spinner.advanceAngle();
    EXPECT_NEAR(spinner.currentRotateAngle(), 0.628, 1e-3);
    EXPECT_NEAR(spinner.shownAngle(), std::numbers::pi / 6, 1e-12);
    clock.advance(1.0);
    spinner.advanceAngle();
    // One call after a full second adds a whole turn and wraps back, so the angle depends on the
    // clock and not on how often advanceAngle is called.
    EXPECT_NEAR(spinner.currentRotateAngle(), 0.628, 1e-3) << "a whole turn later";
    spinner.stopAnimation();
    EXPECT_FALSE(spinner.isAnimating());
}

TEST(ProgressViews, BarClampsAndInsets)
{
    ColoredProgressView bar(Rect(0, 0, 100, 10));
    bar.setProgress(-0.5);
    EXPECT_DOUBLE_EQ(bar.progress(), 0);
    bar.setProgress(1.7);
    EXPECT_DOUBLE_EQ(bar.progress(), 1);
    // The value before was 1, so a result of 0 shows that NaN is turned into 0 and not simply
    // ignored.
    bar.setProgress(std::nan(""));
    EXPECT_DOUBLE_EQ(bar.progress(), 0);
    bar.setBorderColor(QColor(Qt::gray));
    bar.setProgress(0.5);
    // The border takes 1 point on each side, which leaves 98 of the 100; half progress fills 49 of
    // those.
    EXPECT_EQ(bar.cell().barRect(bar.bounds()), Rect(1, 1, 49, 8));
    EXPECT_EQ(bar.cell().baseRect(bar.bounds()), Rect(1, 1, 98, 8));
    // Without a bar colour: the gradient, green at the left end, yellow at the right of a half bar.
    ColoredProgressView gradient(Rect(0, 0, 100, 10));
    gradient.setProgress(0.5);
    const QImage img = gradient.renderToImage();
    // The half bar ends at x = 50, so 6 and 47 lie near its two ends and 80 lies in the part that
    // must stay transparent.
    const QColor left = img.pixelColor(6, 5), right = img.pixelColor(47, 5), empty = img.pixelColor(80, 5);
    EXPECT_GT(left.green(), left.red());
    EXPECT_GT(right.red(), 200);
    EXPECT_GT(right.green(), 200);
    EXPECT_EQ(empty.alpha(), 0);
}

// Clicks count as one series while the pauses between them are short: 0.2 s continues a series and
// 0.5 s ends it. The action fires on each click whose count has reached the required number, not
// only on the one that reaches it.
TEST(TextClasses, ClickSeriesOnTheClock)
{
    ManualUiClock clock;
    View root(Rect(0, 0, 200, 50));
    auto* label = new ClickableTextField(Rect(0, 0, 100, 20));
    root.addSubview(label);
    View target;
    int fired = 0;
    target.registerAction(QStringLiteral("tapLabel:"), [&](Responder*) { ++fired; });
    auto click = [&] { QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5)); };
    click();
    EXPECT_EQ(fired, 0) << "switched off with 0 required clicks";
    EXPECT_EQ(label->detectedClicksCount(), 0);
    label->setRequiredClicksNumber(3);
    click();  // no target yet: counts, fires nothing
    EXPECT_EQ(label->detectedClicksCount(), 1);
    label->setTarget(&target);
    label->setAction(QStringLiteral("tapLabel:"));
    // Ends the series begun by the click without a target, so the three clicks below count 1, 2, 3
    // and fire once.
    clock.advance(0.5);
    for (int i = 0; i < 3; ++i) {
        click();
        clock.advance(0.2);
    }
    EXPECT_EQ(fired, 1);
    click();
    EXPECT_EQ(fired, 2) << "further quick clicks fire again";
    clock.advance(0.5);
    click();
    EXPECT_EQ(label->detectedClicksCount(), 1);
    EXPECT_EQ(fired, 2);
    // Applies to the series already running: no time has passed, so the next click is the second
    // one, and 2 reaches the required 1.
    label->setRequiredClicksNumber(1);
    click();
    EXPECT_EQ(fired, 3);
}

TEST(TextClasses, CentringAndShadow)
{
    // The text height of 15 gives a field 16 high, centred in 22: 3 above, 16, 3 below.
    EXPECT_EQ(TLTextFieldExView::adjustedFrame(Rect(0, 0, 100, 22), 15), Rect(0, 3, 100, 16));
    CustomCenteredTextFieldCell cell;
    cell.stringValue = QStringLiteral("Groceries");
    const Rect r = cell.titleRectForBounds(Rect(0, 0, 120, 40));
    EXPECT_GT(r.origin.y, 0);
    // Twice the top gap plus the text height equals the full height only if the gaps above and
    // below are the same.
    EXPECT_NEAR(r.origin.y * 2 + r.size.height, 40, 1e-9);
    // At a height of 6 centring would push the text above the top edge.
    const Rect tight = cell.titleRectForBounds(Rect(0, 0, 120, 6));
    EXPECT_EQ(tight, cell.platformTitleRect(Rect(0, 0, 120, 6))) << "taller text keeps the platform's rectangle";

    TLTextField shadowed(Rect(0, 0, 120, 24));
    shadowed.setShadowOffset({1, -1}, Qt::black);
    shadowed.setStringValue(QStringLiteral("Net worth"));
    // Asserted because the next line dereferences the optional value.
    ASSERT_TRUE(shadowed.shadow().has_value());
    EXPECT_EQ(shadowed.shadow()->offset, (Size{1, -1}));
    TLTextField plain(Rect(0, 0, 120, 24));
    EXPECT_FALSE(plain.shadow().has_value());
}
