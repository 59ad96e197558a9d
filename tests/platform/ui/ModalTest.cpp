// The application's modal loop, sheets, the responder chain, key
// equivalents and animations.
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/LayoutRegistry.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

// Drives windows, buttons and animations through a running event loop and checks what they report
// back. runModalForWindow blocks its caller, so a test first queues the stop or key press with
// later; the modal loop delivers that timer, and the stop's code comes back as the call's result.
// The queued lambdas may hold the test's locals by reference because they fire during that
// blocking call. The shared application and layout registry outlast a test, so what is registered
// there has to be taken out again.
void later(int ms, std::function<void()> fn)
{
    QTimer::singleShot(ms, qApp, std::move(fn));
}

// sendEvent delivers before it returns and does not take the event over, so the event can live on
// the stack. It carries no text, which leaves only the key and modifiers to match.
void pressKey(Window* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(w->widget(), &press);
}

} // namespace

TEST(ModalLoop, RunsUntilStoppedAndAnswersTheCode)
{
    Window w(Rect(0, 0, 200, 100), Window::Titled, Window::Kind::Panel);
    bool sawModal = false;
    later(20, [&] {
        // The test never shows w itself, so this also proves that running the loop puts the window
        // on screen.
        sawModal = Application::shared()->modalWindow() == &w && w.isVisible();
        Application::shared()->stopModalWithCode(42);
    });
    EXPECT_EQ(Application::shared()->runModalForWindow(&w), 42);
    EXPECT_TRUE(sawModal);
    EXPECT_EQ(Application::shared()->modalDepth(), 0);

    // The same window can be run again after each end. These two stops take no code and each
    // answers with its own constant.
    later(10, [] { Application::shared()->abortModal(); });
    EXPECT_EQ(Application::shared()->runModalForWindow(&w), ModalResponseAbort);
    later(10, [] { Application::shared()->stopModal(); });
    EXPECT_EQ(Application::shared()->runModalForWindow(&w), ModalResponseStop);
}

// About 10 ms in, the outer loop starts the inner one. The inner loop then delivers both later
// timers: the outer's stop with 7 at about 20 ms and its own with 3 at about 30 ms. The inner call
// returns first; only then can the outer call, beneath it on the stack, return 7.
TEST(ModalLoop, NestedSessionsEndInnermostFirstAndByWindow)
{
    Window outer(Rect(0, 0, 200, 100), Window::Titled, Window::Kind::Panel);
    Window inner(Rect(0, 0, 100, 50), Window::Titled, Window::Kind::Panel);
    int innerCode = 0, depthInside = 0;
    bool outerStillRunningAfterInner = false;
    later(10, [&] {
        later(10, [&] {
            depthInside = Application::shared()->modalDepth();
            // Asking the outer session to end while the inner runs ends the outer
            // only; the inner keeps running until it is stopped itself.
            Application::shared()->stopModalForWindow(&outer, 7);
            later(10, [&] { Application::shared()->stopModalWithCode(3); });
        });
        innerCode = Application::shared()->runModalForWindow(&inner);
        // The outer session still counts although its end was already asked for, because its run
        // call has not returned yet.
        outerStillRunningAfterInner = Application::shared()->modalDepth() == 1;
    });
    const int outerCode = Application::shared()->runModalForWindow(&outer);
    EXPECT_EQ(depthInside, 2);
    EXPECT_EQ(innerCode, 3);
    EXPECT_TRUE(outerStillRunningAfterInner);
    EXPECT_EQ(outerCode, 7);
}

TEST(ModalLoop, ReturnPressesTheButtonWithThatKeyEquivalent)
{
    Window w(Rect(0, 0, 200, 100), Window::Titled, Window::Kind::Panel);
    auto* ok = new Button(Rect(100, 10, 80, 26));
    ok->setKeyEquivalent(QStringLiteral("\r"));
    // Each button stops with a code of its own, so the loop's answer tells which one was pressed.
    ok->setHandler([](Control*) { Application::shared()->stopModalWithCode(1); });
    auto* cancel = new Button(Rect(10, 10, 80, 26));
    cancel->setKeyEquivalent(QStringLiteral("\x1b"));
    cancel->setHandler([](Control*) { Application::shared()->stopModalWithCode(0); });
    w.contentView()->addSubview(ok);
    w.contentView()->addSubview(cancel);

    later(20, [&] { pressKey(&w, Qt::Key_Return); });
    EXPECT_EQ(Application::shared()->runModalForWindow(&w), 1);
    later(20, [&] { pressKey(&w, Qt::Key_Escape); });
    EXPECT_EQ(Application::shared()->runModalForWindow(&w), 0);
    // A disabled or hidden button does not answer its key.
    ok->setEnabled(false);
    later(20, [&] { pressKey(&w, Qt::Key_Enter); });
    // Ends the loop when the key does nothing; without it the run would not return. An answer of 1
    // instead of 5 would mean the disabled button had acted.
    later(60, [] { Application::shared()->stopModalWithCode(5); });
    EXPECT_EQ(Application::shared()->runModalForWindow(&w), 5);
}

// Unlike the modal loop, beginSheet returns at once; the code arrives through the handler when
// endSheet is called.
TEST(Sheets, TheEndHandlerHearsTheCodeOnce)
{
    Window parent(Rect(0, 0, 400, 300));
    parent.makeKeyAndOrderFront();
    Window sheet(Rect(0, 0, 200, 100), Window::Borderless, Window::Kind::Panel);
    std::vector<int> codes;
    parent.beginSheet(&sheet, [&](int code) { codes.push_back(code); });
    EXPECT_EQ(parent.attachedSheet(), &sheet);
    EXPECT_EQ(sheet.sheetParent(), &parent);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.widget()->windowModality(), Qt::WindowModal);
    // A second sheet on the same parent is refused while one is attached.
    Window other(Rect(0, 0, 50, 50));
    // This handler would add -1, so a final list of just 12 also shows that it was not called.
    parent.beginSheet(&other, [&](int) { codes.push_back(-1); });
    EXPECT_EQ(parent.attachedSheet(), &sheet);

    parent.endSheet(&sheet, 12);
    // The sheet is already detached, so this second end must not reach the handler.
    parent.endSheet(&sheet, 13);
    EXPECT_EQ(codes, std::vector<int>{12});
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(parent.attachedSheet(), nullptr);
}

namespace {
// Refuses to close until allow is set and counts the closes carried out, so a refusal can be told
// from a real close.
class ClosingDelegate : public WindowDelegate {
public:
    bool allow = false;
    int willClose = 0;
    bool windowShouldClose(Window*) override { return allow; }
    void windowWillClose(Window*) override { ++willClose; }
};
} // namespace

TEST(Windows, TheDelegateMayRefuseToCloseAndHearsTheClose)
{
    Window w(Rect(0, 0, 200, 100));
    ClosingDelegate d;
    w.setDelegate(&d);
    w.makeKeyAndOrderFront();
    w.performClose();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(d.willClose, 0);
    d.allow = true;
    w.performClose();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(d.willClose, 1);
}

TEST(Windows, ChildWindowsMoveWithTheirParent)
{
    Window parent(Rect(100, 100, 400, 300));
    Window child(Rect(150, 150, 100, 50), Window::Borderless, Window::Kind::Panel);
    parent.makeKeyAndOrderFront();
    parent.addChildWindow(&child);
    child.orderFront();
    EXPECT_EQ(child.parentWindow(), &parent);
    ASSERT_EQ(parent.childWindows().size(), 1u);
    // Read back instead of assuming the constructor's values, so only the shift counts: 130 - 100
    // = 30 across, 90 - 100 = -10 up.
    const Rect before = child.frame();
    parent.setFrameOrigin({130, 90});
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(child.frame().x(), before.x() + 30);
    EXPECT_DOUBLE_EQ(child.frame().y(), before.y() - 10);
    parent.removeChildWindow(&child);
    EXPECT_EQ(child.parentWindow(), nullptr);
}

namespace {
class Owner : public WindowController {
public:
    using WindowController::WindowController;
};
} // namespace

// The button sits in vc's view, so the climb from it meets the view controller before the window
// controller. The field sits directly in the content view, so from there vc is not on the way. The
// application answers for a name neither of them has.
TEST(ResponderChain, ActionsWithoutTargetFindTheFirstResponderThatHasThem)
{
    Owner controller;
    Window* w = controller.window();
    w->makeKeyAndOrderFront();
    auto* field = new TextField(Rect(10, 10, 100, 24));
    w->contentView()->addSubview(field);
    ViewController vc;
    vc.view()->setFrame(Rect(0, 50, 200, 40));
    w->contentView()->addSubview(vc.view());
    auto* button = new Button(Rect(0, 0, 80, 26));
    vc.view()->addSubview(button);

    QStringList log;
    controller.registerAction(QStringLiteral("save:"), [&](Responder*) { log << QStringLiteral("window controller"); });
    vc.registerAction(QStringLiteral("save:"), [&](Responder*) { log << QStringLiteral("view controller"); });
    Application::shared()->registerAction(QStringLiteral("about:"), [&](Responder*) { log << QStringLiteral("application"); });

    // With nothing focused the chain starts at the button: its view's controller
    // comes before the window's.
    button->setAction(QStringLiteral("save:"));
    EXPECT_TRUE(button->sendAction());
    // With the field focused (outside the controller's view) the chain starts there.
    w->makeFirstResponder(field);
    EXPECT_TRUE(button->sendAction());
    EXPECT_EQ(log, (QStringList{QStringLiteral("view controller"), QStringLiteral("window controller")}));
    EXPECT_TRUE(Application::shared()->sendAction(QStringLiteral("about:"), nullptr, nullptr));
    EXPECT_FALSE(Application::shared()->sendAction(QStringLiteral("nobody:"), nullptr, nullptr));
    // With a target, only the target is asked.
    EXPECT_FALSE(Application::shared()->sendAction(QStringLiteral("about:"), &vc, nullptr));
    EXPECT_EQ(log.back(), QStringLiteral("application"));
    // The handler refers to the local log, and the application outlives this test, so a handler
    // left behind would refer to a dead list.
    Application::shared()->unregisterAction(QStringLiteral("about:"));
}

// The target dies at the end of the inner block while the button's action still names it. The
// button has to notice that; a bare pointer would dangle at the second click.
TEST(ResponderChain, AGoneTargetIsNotCalled)
{
    auto* b = new Button(Rect(0, 0, 10, 10));
    View root(Rect(0, 0, 100, 100));
    root.addSubview(b);
    int calls = 0;
    {
        Responder target;
        target.registerAction(QStringLiteral("go:"), [&](Responder*) { ++calls; });
        b->setTarget(&target);
        b->setAction(QStringLiteral("go:"));
        b->performClick();
    }
    b->performClick();
    EXPECT_EQ(calls, 1);
}

// The builder receives an owner and returns a new view; tag 5 shows that the owner was not null.
TEST(Layouts, ARegisteredLayoutStandsForTheControllersOwnView)
{
    LayoutRegistry::shared().registerViewLayout(QStringLiteral("TestPanel"), [](QObject* owner) -> View* {
        auto* v = new View(Rect(0, 0, 321, 123));
        v->setTag(owner ? 5 : 0);
        return v;
    });
    ViewController named(QStringLiteral("TestPanel"));
    EXPECT_EQ(named.view()->frame(), Rect(0, 0, 321, 123));
    EXPECT_EQ(named.view()->tag(), 5);
    ViewController unnamed(QStringLiteral("NoSuchLayout"));
    // A name without a registered layout still gives the controller a view.
    EXPECT_NE(unnamed.view(), nullptr);
    LayoutRegistry::shared().unregisterLayout(QStringLiteral("TestPanel"));
}

TEST(Animation, AlphaAndFrameReachTheirEndsAndStoppingKeepsTheProgress)
{
    View root(Rect(0, 0, 200, 200));
    auto* v = new View(Rect(0, 0, 10, 10));
    root.addSubview(v);
    v->setAlpha(0.2);
    bool alphaDone = false, frameDone = false;
    animateAlpha(v, 1.0, 0.05, [&] { alphaDone = true; });
    animateFrame(v, Rect(50, 60, 20, 30), 0.05, [&] { frameDone = true; });
    // Both animations run side by side on one view, so the wait is for both callbacks; ten seconds
    // is only the upper limit for a nominal 0.05.
    ASSERT_TRUE(testsupport::spinUntil([&] { return alphaDone && frameDone; }, 10s));
    EXPECT_DOUBLE_EQ(v->alpha(), 1.0);
    EXPECT_EQ(v->frame(), Rect(50, 60, 20, 30));

    ViewAnimation fade;
    ViewAnimation::Target t;
    t.view = v;
    t.effect = ViewAnimation::Effect::FadeOut;
    fade.setTargets({t});
    fade.setDuration(0.4);
    bool ended = false;
    fade.setDidEnd([&](ViewAnimation*) { ended = true; });
    fade.startAnimation();
    // 100 ms of 400 stops the fade near a quarter, with room on both sides for the strict checks
    // against 0 and 1.
    testsupport::spinFor(100ms);
    fade.stopAnimation();
    const double p = fade.currentProgress();
    EXPECT_GT(p, 0.0);
    EXPECT_LT(p, 1.0);
    // Longer than the roughly 300 ms that were left, so a fade that had not really stopped would
    // have ended by now and hidden the view.
    testsupport::spinFor(400ms);
    EXPECT_FALSE(ended);
    EXPECT_DOUBLE_EQ(fade.currentProgress(), p);
    EXPECT_FALSE(v->hidden());
    // Run to the end: a fade-out hides the view.
    fade.startAnimation();
    // The end callback belongs to a run that reaches its end: silent after stopAnimation, it is
    // heard only now.
    ASSERT_TRUE(testsupport::spinUntil([&] { return ended; }, 10s));
    EXPECT_TRUE(v->hidden());
}
