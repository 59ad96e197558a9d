// View controllers shown above a window: the queued start, the dimmed
// parent, closing back, nested windows, sheets and the key hooks.
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLViewController.h"
#include "app/toolkit/WindowFade.h"
#include "platform/ui/Application.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Application;
using platform::ui::Window;

namespace {

// Shows view controllers above windows and checks what they and their window controllers report
// while the main loop runs. Form logs its appear steps and counts the calls of its two key hooks,
// and the other helpers count closes or turn the window into a sheet. A modal session starts only
// on a later turn of the loop, so those tests act from timers, store what they saw in local flags
// and spin the loop until the flags are set. Sheets start and end within the call and need no
// spinning.
class Form : public TLViewController {
public:
    QStringList events;
    int keys = 0, special = 0;
    void viewWillAppear(bool a) override { events << QStringLiteral("willAppear %1").arg(a); }
    void viewDidAppear(bool a) override
    {
        events << QStringLiteral("didAppear %1").arg(a);
        TLViewController::viewDidAppear(a);
    }
    bool processKeyPressing(QKeyEvent*) override
    {
        ++keys;
        return true;
    }
    bool handleSpecilaKeyStroke(QKeyEvent*) override
    {
        ++special;
        return true;
    }

protected:
    View* buildView() override { return new TLView(Rect(0, 0, 300, 200)); }
};

// Counts the close notices, so a test can wait for the first one and see that the fade-out is
// over.
class Listener : public TLModalWindowControllerDelegate {
public:
    int closes = 0;
    void windowWillClose(Window*, TLModalWindowController*) override { ++closes; }
};

// Asks to be run as a sheet and logs its start and end hooks in the order they come.
class SheetController : public TLModalWindowController {
public:
    QStringList hooks;
    bool runAsSheet() const override { return true; }
    void modalWillStart() override { hooks << QStringLiteral("start"); }
    void modalDidEnd() override { hooks << QStringLiteral("end"); }
};

class SheetForm : public Form {
public:
    // Supplies the controller that the form is shown with, which is what makes the casts to
    // SheetController in the sheet test valid.
    std::unique_ptr<TLModalWindowController> createModalWindowController() override { return std::make_unique<SheetController>(); }
};

} // namespace

TEST(ViewController, NamesAndPopoverSize)
{
    Form unnamed;
    unnamed.view();
    EXPECT_FALSE(unnamed.nibName().isEmpty());
    TLViewController named(QStringLiteral("SomeLayout"));
    EXPECT_EQ(named.nibName(), QStringLiteral("SomeLayout"));
    EXPECT_EQ(named.contentSizeForViewInPopover(), (Size{400, 300}));
    // The link between the sizes runs one way: resizing the view leaves the popover size at 400 by
    // 300, while setting the popover size below resizes the view.
    named.view()->setFrameSize({10, 10});
    EXPECT_EQ(named.contentSizeForViewInPopover(), (Size{400, 300}));
    named.setContentSizeForViewInPopover({120, 80});
    EXPECT_EQ(named.view()->frame().size, (Size{120, 80}));
    // Never shown modally: dismissing does nothing.
    named.dismiss();
    EXPECT_EQ(named.windowController(), nullptr);
}

TEST(ViewController, StillPictureStandsInOnceAndHandsBackItsFrame)
{
    View holder(Rect(0, 0, 500, 400));
    Form form;
    holder.addSubview(form.view());
    View* live = form.view();
    form.setToStaticImage();
    // The second call must add nothing: the holder ends up with two subviews, the hidden live view
    // and one picture.
    form.setToStaticImage();
    EXPECT_EQ(holder.subviews().size(), 2u);
    EXPECT_TRUE(live->hidden());
    // The move is made through form.view() while the picture is shown, and the live view must
    // stand at 40, 30 after the return.
    form.view()->setFrameOrigin({40, 30});
    form.returnToDynamicViewResetFrame(true);
    EXPECT_EQ(form.view(), live);
    EXPECT_FALSE(live->hidden());
    EXPECT_EQ(live->frame().origin, (Point{40, 30}));
    EXPECT_FALSE(form.isShowingStaticImage());
}

TEST(ViewController, ImageViewsStopTakingDrops)
{
    View root(Rect(0, 0, 100, 100));
    auto* iv = new ImageView(Rect(0, 0, 10, 10));
    auto* inner = new View(Rect());
    auto* deep = new ImageView(Rect());
    root.addSubview(iv);
    root.addSubview(inner);
    // One image view sits directly under the root and one inside a plain view, so the call has to
    // go down the whole tree.
    inner->addSubview(deep);
    TLViewController::unregisterAllImageViewsInView(&root);
    EXPECT_FALSE(iv->acceptsDroppedImages());
    EXPECT_FALSE(deep->acceptsDroppedImages());
}

TEST(ModalWindow, ShowAboveWindowDimsTheParentAndClosesBack)
{
    Window parent(Rect(100, 100, 800, 600));
    parent.makeKeyAndOrderFront();
    Form form;
    Listener listener;
    form.showAboveWindow(&parent);
    // The window controller exists as soon as showAboveWindow returns, so the delegate can still
    // be set before the session starts.
    form.windowController()->setDelegate(&listener);
    // The session starts on the next turn of the main loop.
    EXPECT_FALSE(TLModalWindowController::isModalStillOpened());
    // The appear step is reported within the call, ahead of the session, and no willAppear comes
    // before it.
    EXPECT_EQ(form.events, QStringList{QStringLiteral("didAppear 1")});

    bool opened = false, dimmed = false, centred = false;
    // By 400 ms the session has started and the parent's fade has had time to pass 0.25. The
    // checks are stored here and judged after the loop, since the dismissal changes them.
    QTimer::singleShot(400, qApp, [&] {
        opened = TLModalWindowController::isModalStillOpened();
        dimmed = fadeLevel(&parent) > 0.25;
        // Both frames are read at the same moment, so it doesn't matter where the parent stands by
        // then.
        const Rect p = parent.frame(), f = form.windowController()->window()->frame();
        centred = std::abs(f.midX() - p.midX()) < 1.5 && std::abs(f.midY() - p.midY()) < 1.5;
        form.dismissAnimated(false);
    });
    // The open state is also false before the session starts, so waiting for that alone would end
    // at once; opened proves that the session ran.
    ASSERT_TRUE(testsupport::spinUntil([&] { return opened && !TLModalWindowController::isModalStillOpened(); }, 5s));
    EXPECT_TRUE(dimmed);
    EXPECT_TRUE(centred);
    EXPECT_FALSE(form.windowController()->window()->isVisible());
    // The overlay fades out over half a second; the delegate hears of the close at its end.
    ASSERT_TRUE(testsupport::spinUntil([&] { return listener.closes == 1; }, 10s));
    EXPECT_DOUBLE_EQ(fadeLevel(&parent), 0.0);
    EXPECT_EQ(form.windowController()->childController(), nullptr);
    EXPECT_EQ(form.windowController()->modalMode(), TLModalWindowController::ModeNone);
}

TEST(ModalWindow, NestedWindowsKeepTheOpenStateUntilTheOuterCloses)
{
    Window parent(Rect(100, 100, 800, 600));
    parent.makeKeyAndOrderFront();
    Form outer, inner;
    bool innerOpen = false, stillOpenAfterInner = false, done = false;
    outer.showAboveWindow(&parent);
    // Each step waits 100 ms inside the timer before it, so the session just started or ended has
    // had its turn of the loop. The count goes from 1 to 2 with the inner window, back to 1 when
    // it closes and to 0 after the outer one.
    QTimer::singleShot(100, qApp, [&] {
        inner.showAboveWindow(outer.windowController()->window());
        QTimer::singleShot(100, qApp, [&] {
            innerOpen = TLModalWindowController::openModalCount() == 2;
            inner.dismissAnimated(true);
            QTimer::singleShot(100, qApp, [&] {
                stillOpenAfterInner = TLModalWindowController::isModalStillOpened();
                outer.dismiss();
                done = true;
            });
        });
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done && !TLModalWindowController::isModalStillOpened(); }, 5s));
    EXPECT_TRUE(innerOpen);
    EXPECT_TRUE(stillOpenAfterInner);
    EXPECT_EQ(TLModalWindowController::openModalCount(), 0);
    // The fade-out takes half a second, so 700 ms lets it finish while the windows and forms still
    // exist.
    testsupport::spinFor(700ms);
}

TEST(ModalWindow, KeysGoToTheShownControllerFirst)
{
    Window parent(Rect(100, 100, 800, 600));
    Form form;
    bool sent = false;
    form.showAboveWindow(&parent);
    QTimer::singleShot(100, qApp, [&] {
        QWidget* w = form.windowController()->window()->widget();
        // sendEvent delivers at once and doesn't take ownership, so the events can live on the
        // stack and the counters are up to date before the dismissal.
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &ret);
        QKeyEvent ctrlRet(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        QCoreApplication::sendEvent(w, &ctrlRet);
        QKeyEvent ctrlS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
        QCoreApplication::sendEvent(w, &ctrlS);
        form.dismiss();
        sent = true;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return sent && form.windowController()->modalMode() == 0; }, 5s));
    // Three key presses were sent, but each hook is called just once.
    EXPECT_EQ(form.keys, 1);
    EXPECT_EQ(form.special, 1);
    testsupport::spinFor(700ms);
}

TEST(ModalWindow, SheetsRunOnTheParentWithTheirHooks)
{
    Window parent(Rect(100, 100, 800, 600));
    parent.makeKeyAndOrderFront();
    SheetForm form;
    form.showAboveWindow(&parent);
    auto* wc = static_cast<SheetController*>(form.windowController());
    // No loop turn is needed here: the mode and the attached sheet are set when showAboveWindow
    // returns. A sheet doesn't count as an open modal window and doesn't dim its parent.
    EXPECT_EQ(wc->modalMode(), TLModalWindowController::ModeSheet);
    EXPECT_EQ(parent.attachedSheet(), wc->window());
    EXPECT_FALSE(TLModalWindowController::isModalStillOpened());
    EXPECT_DOUBLE_EQ(fadeLevel(&parent), 0.0);
    form.dismiss();
    // Both hooks have run by the time dismiss returns, again without spinning the loop.
    EXPECT_EQ(wc->hooks, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
    EXPECT_EQ(wc->modalMode(), TLModalWindowController::ModeNone);
    EXPECT_EQ(parent.attachedSheet(), nullptr);

    // Without any parent a sheet is not shown and no hook runs.
    SheetForm orphan;
    orphan.showAboveWindow(nullptr);
    auto* owc = static_cast<SheetController*>(orphan.windowController());
    EXPECT_TRUE(owc->hooks.isEmpty());
    EXPECT_EQ(owc->modalMode(), TLModalWindowController::ModeNone);
}

TEST(ModalWindow, PresentingSendsTheAppearStepsInOrder)
{
    Window parent(Rect(100, 100, 800, 600));
    TLViewController presenter(QStringLiteral("Presenter"));
    // The presenter's view is placed in a window, which gives the presented form a parent to
    // appear above.
    parent.contentView()->addSubview(presenter.view());
    Form form;
    presenter.presentModalViewController(&form, false);
    // The middle step is the one showAboveWindow reports by itself, with 1. Presenting adds the
    // steps around it, which carry the false passed as the animated argument.
    EXPECT_EQ(form.events, (QStringList{QStringLiteral("willAppear 0"), QStringLiteral("didAppear 1"), QStringLiteral("didAppear 0")}));
    bool dismissed = false;
    QTimer::singleShot(50, qApp, [&] {
        form.dismiss();
        dismissed = true;
    });
    // The wait also asks for the child controller to be gone, so it doesn't stop at the mere end
    // of the session.
    ASSERT_TRUE(testsupport::spinUntil([&] { return dismissed && !TLModalWindowController::isModalStillOpened() && form.windowController()->childController() == nullptr; }, 5s));
}
