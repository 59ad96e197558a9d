// The navigation stack and the flipping view on a stepped clock: the order of
// the appear and disappear steps, the parent chain, and where the pictures
// stand at given times.
#include "ManualUiClock.h"
#include "app/toolkit/TLFlippingView.h"
#include "app/toolkit/TLNavigationController.h"
#include "platform/ui/Snapshot.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Steps navigation stacks and flipping views by hand and checks their state at exact times. Pages
// append their appear and disappear steps to this shared list, and take() returns the list and
// empties it, so a check sees just the steps since the last take(). Tests with animations hold a
// ManualUiClock, and their slides and turns move only when it is advanced. The list outlives each
// test, so steps left in it would show up in the next one that reads it.
std::vector<QString> gEvents;

class Page : public TLViewController {
public:
    explicit Page(const QString& name) : TLViewController(QStringLiteral("Page")), name_(name) {}
    void viewWillAppear(bool a) override { gEvents.push_back(name_ + ".willAppear " + (a ? "YES" : "NO")); }
    void viewDidAppear(bool a) override { gEvents.push_back(name_ + ".didAppear " + (a ? "YES" : "NO")); }
    void viewWillDisappear(bool a) override { gEvents.push_back(name_ + ".willDisappear " + (a ? "YES" : "NO")); }
    void viewDidDisappear(bool a) override { gEvents.push_back(name_ + ".didDisappear " + (a ? "YES" : "NO")); }

protected:
    // The size of 200 by 100 is what later numbers rest on: the size of the navigation view, the
    // slide offsets and the picture sizes.
    View* buildView() override
    {
        auto* v = new TLView(Rect(0, 0, 200, 100));
        v->setBackgroundColor(QColor(200, 220, 240));
        return v;
    }

private:
    QString name_;
};

std::vector<QString> take()
{
    auto out = gEvents;
    gEvents.clear();
    return out;
}

using Events = std::vector<QString>;

} // namespace

TEST(Navigation, PushAndPopSendTheirStepsInOrder)
{
    // Locals are destroyed in reverse order: the stack goes before the pages it points to, and the
    // clock stays manual until both are gone.
    ManualUiClock clock;
    Page a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C"));
    TLNavigationController nav(&a);
    nav.view()->show();
    EXPECT_EQ(take(), (Events{"A.didAppear NO"}));
    EXPECT_EQ(nav.view()->frame().size, (Size{200, 100}));

    nav.pushViewController(&b, false);
    // Without animation the old page's step comes first; the animated push below reports the new
    // page first.
    EXPECT_EQ(take(), (Events{"A.didDisappear NO", "B.didAppear NO"})) << "no will-steps on push";

    nav.pushViewController(&c, true);
    EXPECT_TRUE(take().empty()) << "an animated push reports when the slide ends";
    ASSERT_NE(nav.transitionView(), nullptr);
    clock.advance(TLNavigationController::kTransitionSeconds / 2);
    // The pages are 200 wide, so half-way the new one has come from 200 to 100 and the old one has
    // gone from 0 to -100.
    EXPECT_NEAR(nav.transitionView()->incomingFrame().origin.x, 100, 1e-6) << "half-way from the right";
    EXPECT_NEAR(nav.transitionView()->outgoingFrame().origin.x, -100, 1e-6);
    EXPECT_TRUE(take().empty());
    clock.advance(TLNavigationController::kTransitionSeconds / 2);
    EXPECT_EQ(take(), (Events{"C.didAppear YES", "B.didDisappear YES"}));
    EXPECT_FALSE(c.view()->hidden());
    EXPECT_EQ(c.view()->superview(), nav.view());

    // The chain: every controller finds the stack, three levels up too.
    EXPECT_EQ(c.navigationController(), &nav);
    // A page's parent is the one below it in the stack, and the bottom page's parent is the stack
    // itself.
    EXPECT_EQ(c.parentViewController(), &b);
    EXPECT_EQ(a.parentViewController(), &nav);
    EXPECT_EQ(nav.topViewController(), &c);

    nav.popViewControllerAnimated(true);
    EXPECT_EQ(take(), (Events{"C.willDisappear YES", "B.willAppear YES"})) << "will-steps before anything moves";
    // The slide must still be running after 0.1 seconds and be over after 0.3 in total.
    clock.advance(0.1);
    EXPECT_LT(nav.transitionView()->incomingFrame().origin.x, 0) << "the one below comes in from the left";
    clock.advance(0.2);
    EXPECT_EQ(take(), (Events{"B.didAppear YES", "C.didDisappear YES"}));
    EXPECT_EQ(c.navigationController(), nullptr);
    EXPECT_EQ(nav.viewControllers().size(), 2u);

    // These two pops remove B and then A. Their steps are thrown away, and the empty stack names
    // itself as its top controller.
    nav.popViewControllerAnimated(false);
    nav.popViewControllerAnimated(false);
    take();
    EXPECT_EQ(nav.topViewController(), &nav);
    nav.popViewControllerAnimated(true);
    EXPECT_TRUE(take().empty()) << "popping an empty stack sends nothing";
    EXPECT_EQ(nav.viewControllers().size(), 0u);
}

TEST(Navigation, SlidePicturesAreTakenAtTheDevicePixelRatio)
{
    Page a(QStringLiteral("A"));
    const QImage one = platform::ui::snapshotOfView(a.view(), 1);
    const QImage two = platform::ui::snapshotOfView(a.view(), 2);
    EXPECT_EQ(one.size(), QSize(200, 100));
    EXPECT_EQ(two.size(), QSize(400, 200));
    // The larger picture carries its ratio: 400 by 200 pixels at 2 still measure 200 by 100, so
    // it's drawn at the size of the view.
    EXPECT_EQ(two.deviceIndependentSize(), QSizeF(200, 100));
}

TEST(Navigation, WizardRootFillsTheWizardView)
{
    Page root(QStringLiteral("R"));
    TLWizardNavigationController wizard(&root);
    EXPECT_EQ(wizard.rootViewController(), &root);
    EXPECT_EQ(root.view()->frame(), wizard.view()->bounds());
    EXPECT_EQ(root.navigationController(), &wizard);
    Page other(QStringLiteral("O"));
    wizard.pushViewController(&other, false);
    // Setting the root replaces the whole stack, so the pushed page goes too: R, O becomes R.
    wizard.setRootViewController(&root);
    EXPECT_EQ(wizard.viewControllers(), (std::vector<TLViewController*>{&root}));
    take();
    wizard.disableBackButton();
    EXPECT_EQ(wizard.viewControllers().size(), 1u);
}

namespace {
// The delegate is a plain QObject and its slot is optional, so this class needs Q_OBJECT to make
// the slot known. Being declared in a .cpp file, it also needs the .moc include at the end.
class FlipListener : public QObject {
    Q_OBJECT
public:
    int stops = 0;
public slots:
    void animationDidStop() { ++stops; }
};
} // namespace

TEST(FlippingView, TurnsHalfWayAndLeavesTheSecondView)
{
    constexpr double pi = std::numbers::pi;
    for (bool forward : {true, false}) {
        ManualUiClock clock;
        View root(Rect(0, 0, 300, 200));
        auto* first = new TLView(Rect(20, 20, 200, 120));
        auto* second = new TLView(Rect(20, 20, 200, 120));
        root.addSubview(first);
        FlipListener listener;
        // The QPointer turns null if the flipping view is destroyed, so the test can check that it
        // still exists before using it after the turn.
        QPointer<TLFlippingView> flip = TLFlippingView::createWithFirstView(first, second);
        flip->setDelegate(&listener);
        EXPECT_EQ(flip->frame(), first->frame());
        flip->flip(forward);
        EXPECT_EQ(flip->superview(), &root);
        EXPECT_EQ(first->superview(), nullptr);
        clock.advance(TLFlippingView::kDuration / 2);
        EXPECT_NEAR(flip->firstFaceAngle(), forward ? pi / 2 : -pi / 2, 1e-9);
        // The second face is half a turn ahead of the first in both directions: pi/2 + pi is 3pi/2
        // forward, and -pi/2 + pi is pi/2 backward.
        EXPECT_NEAR(flip->secondFaceAngle(), forward ? 3 * pi / 2 : pi / 2, 1e-9);
        EXPECT_NEAR(flip->zoom(), 0.95, 1e-9);
        EXPECT_NEAR(flip->firstShadeOpacity(), 0.5, 1e-9);
        // Edge-on with the eye 850 away: the projective transform has its perspective term.
        const QTransform t = flip->faceTransform(pi / 4);
        // For pi/4 this is -0.7071 / 850, about -0.00083.
        EXPECT_NEAR(t.m13(), -std::sin(pi / 4) / 850, 1e-9);
        EXPECT_EQ(listener.stops, 0);
        clock.advance(TLFlippingView::kDuration / 2);
        EXPECT_EQ(listener.stops, 1);
        EXPECT_EQ(second->superview(), &root);
        EXPECT_EQ(first->superview(), nullptr);
        ASSERT_FALSE(flip.isNull());
        EXPECT_EQ(flip->superview(), nullptr) << "a flipping view serves one turn";
        // The turn took the first view out of the root and didn't put it back, so the test deletes
        // it itself.
        delete first;
    }
    // A delegate without the slot hears nothing; the swap still happens.
    ManualUiClock clock;
    View root(Rect(0, 0, 300, 200));
    auto* first = new TLView(Rect(0, 0, 100, 100));
    auto* second = new TLView(Rect(0, 0, 100, 100));
    root.addSubview(first);
    QObject plain;
    auto* flip = TLFlippingView::createWithFirstView(first, second);
    flip->setDelegate(&plain);
    flip->flip(true);
    // One step of 0.6 seconds has to carry the turn past its end, since the swap is checked right
    // after it.
    clock.advance(0.6);
    EXPECT_EQ(second->superview(), &root);
    delete first;
}

#include "NavigationFlipTest.moc"
