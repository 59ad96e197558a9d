// Alerts: button order, indexes for clicks, Return and Escape, the block
// variants and the deferred helper.
#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/WizardAlerts.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Application.h"
#include "support/AlertAnswerer.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QTimer>
#include <new>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Application;

namespace {

// The Click values are positions in buttons(), which follow the order of adding; they are not the
// indexes the alert reports. Click0 on an alert with a cancel button, for example, ends with 1.
enum class Act { Return, Escape, Click0, Click1, Click2, HiddenClose };

// Arms one user action for 30 ms from now. It has to be called before show(), because show()
// blocks in its own event loop and the timer fires inside that loop. The lambda keeps a reference
// to the alert, so the alert must stay alive until the action has run.
void actOn(TLAlertView& a, Act act)
{
    QTimer::singleShot(30, qApp, [&a, act] {
        QWidget* w = a.window()->widget();
        // The key event goes straight to the window's widget, so the result does not depend on
        // which window has the keyboard focus.
        auto key = [w](int k) {
            QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &e);
        };
        switch (act) {
        case Act::Return: key(Qt::Key_Return); break;
        case Act::Escape: key(Qt::Key_Escape); break;
        case Act::Click0: a.buttons().at(0)->performClick(); break;
        case Act::Click1: a.buttons().at(1)->performClick(); break;
        case Act::Click2: a.buttons().at(2)->performClick(); break;
        case Act::HiddenClose: a.tapHiddenCloseButton(); break;
        }
    });
}

// Writes each callback down as text with its index, so a test can compare the whole sequence in
// one go, order included.
class Recorder : public TLAlertViewDelegate {
public:
    QStringList calls;
    void willPresentAlertView(TLAlertView*) override { calls << QStringLiteral("willPresent"); }
    void alertViewClickedButtonAtIndex(TLAlertView*, long i) override { calls << QStringLiteral("clicked %1").arg(i); }
    void alertViewWillDismissWithButtonIndex(TLAlertView*, long i) override { calls << QStringLiteral("willDismiss %1").arg(i); }
    void alertViewDidDismissWithButtonIndex(TLAlertView*, long i) override { calls << QStringLiteral("didDismiss %1").arg(i); }
    void didPresentAlertView(TLAlertView*) override { calls << QStringLiteral("didPresent"); }
};

} // namespace

// With a cancel title the other buttons report from 1 and the cancel button reports 0; without one
// the others start at 0. Closing without a button gives 12326 or 12325, depending on whether there
// is a cancel title.
TEST(Alert, IndexesForEveryWayOfClosing)
{
    const QString C = QStringLiteral("Cancel"), D = QStringLiteral("Delete"), A = QStringLiteral("Archive");
    struct Case {
        const char* name;
        QString cancel;
        QStringList others;
        Act act;
        long expected;
    };
    // For Cancel with {Delete, Archive} the buttons are added as Delete, Archive, Cancel. Click1
    // is therefore Archive and reports 2, while Click2 is Cancel and reports 0. Without the cancel
    // title the same Click1 reports 1.
    const Case cases[] = {
        {"Return presses the first other button", C, {D, A}, Act::Return, 1},
        {"second other button", C, {D, A}, Act::Click1, 2},
        {"the cancel button is added last and reports 0", C, {D, A}, Act::Click2, 0},
        {"Escape is the hidden close: 12326 with a cancel button", C, {D, A}, Act::Escape, 12326},
        {"hidden close sent by a screen", C, {D}, Act::HiddenClose, 12326},
        {"only a cancel button: Return presses it", C, {}, Act::Return, 0},
        {"no cancel: the first other reports 0", QString(), {D, A}, Act::Return, 0},
        {"no cancel: the second reports 1", QString(), {D, A}, Act::Click1, 1},
        {"no cancel: Escape gives 12325", QString(), {D, A}, Act::Escape, 12325},
        {"no titles: a single cancel-titled button reports 0", QString(), {}, Act::Return, 0},
    };
    for (const Case& c : cases) {
        TLAlertView a(QStringLiteral("Title"), QStringLiteral("Message"), nullptr, c.cancel, c.others);
        // The action is armed first; after show() has started, nothing in this loop would get to
        // run until the alert closes.
        actOn(a, c.act);
        EXPECT_EQ(a.show(), c.expected) << c.name;
    }
}

// Positions are read after show() has returned: the layout is finished by then and the closed
// window still keeps its frames. The first button ends 10 points before the right edge of the
// content, and each later one is placed to the left of the one before it with a gap of 10.
TEST(Alert, ButtonsRunRightToLeftAtLeast80Wide)
{
    const QString longTitle = QStringLiteral("Export everything to a file on this computer and keep going");
    TLAlertView a(QString(), QStringLiteral("m"), nullptr, QStringLiteral("Cancel"), {QStringLiteral("OK"), longTitle});
    actOn(a, Act::Click0);
    a.show();
    const auto& b = a.buttons();
    // The size is asserted, not just expected, because the lines below index up to b[2].
    ASSERT_EQ(b.size(), 3u);
    EXPECT_GT(b[0]->x(), b[1]->x());  // the Return button is rightmost
    EXPECT_GT(b[1]->x(), b[2]->x());  // the cancel button leftmost
    for (Button* x : b)
        EXPECT_GE(x->width(), 80);
    EXPECT_DOUBLE_EQ(b[0]->frame().maxX(), a.window()->contentSize().width - 10);
    EXPECT_DOUBLE_EQ(b[1]->frame().maxX(), b[0]->x() - 10);
    EXPECT_GT(a.window()->contentSize().width, 440);  // widened for the long title
    EXPECT_DOUBLE_EQ(a.informativeLabel()->y(), 66);
    // The message "m" was passed but the title was empty, so this label carries the title and not
    // the message.
    EXPECT_EQ(text(a.messageLabel()), QStringLiteral(""));
}

// A lone button only closes the alert: it reads OK, whether none was given
// or the only one given was Cancel; Cancel stays beside another choice.
TEST(Alert, ALoneButtonReadsOk)
{
    // The expected titles come from the same string table the alert uses, so the test does not
    // depend on the language. The cancel text passed below is the localized one as well.
    const QString ok = LSTR(QStringLiteral("BTN_OK")), cancel = LSTR(QStringLiteral("BTN_CANCEL"));
    {
        TLAlertView a(QString(), QString(), nullptr, QString(), {});
        // Without titles there is no button until show() adds one, so code that reads buttons()
        // earlier has to expect an empty list.
        EXPECT_TRUE(a.buttons().empty());
        actOn(a, Act::Return);
        EXPECT_EQ(a.show(), 0);
        ASSERT_EQ(a.buttons().size(), 1u);
        EXPECT_EQ(a.buttons()[0]->title(), ok);
    }
    // This alert is never shown, so its cancel title must already have become OK when it was
    // constructed.
    TLAlertView alone(QString(), QStringLiteral("Nothing to import."), nullptr, cancel, {});
    ASSERT_EQ(alone.buttons().size(), 1u);
    EXPECT_EQ(alone.buttons()[0]->title(), ok);
    TLAlertView choice(QString(), QStringLiteral("Delete it?"), nullptr, cancel, {QStringLiteral("Delete")});
    ASSERT_EQ(choice.buttons().size(), 2u);
    EXPECT_EQ(choice.buttons()[1]->title(), cancel);
}

TEST(Alert, TheDelegateHearsEverythingAfterTheWindowClosed)
{
    Recorder r;
    TLAlertView a(QStringLiteral("t"), QStringLiteral("m"), &r, QStringLiteral("No"), {QStringLiteral("Yes")});
    // Starts as true, so the check below passes only if the click callback really ran and found
    // the window hidden.
    bool visibleWhileClicked = true;
    // Looks at the window's visibility at the moment of the click call, then hands on to Recorder
    // so that the call still appears in the list.
    class Probe : public Recorder {
    public:
        TLAlertView* alert = nullptr;
        bool* visible = nullptr;
        void alertViewClickedButtonAtIndex(TLAlertView* a, long i) override
        {
            *visible = a->window()->isVisible();
            Recorder::alertViewClickedButtonAtIndex(a, i);
        }
    } probe;
    probe.visible = &visibleWhileClicked;
    // Replaces the delegate given to the constructor; the calls go to whichever delegate is set
    // when the alert runs.
    a.setDelegate(&probe);
    actOn(a, Act::Return);
    EXPECT_EQ(a.show(), 1);
    EXPECT_FALSE(visibleWhileClicked);
    // didPresent comes last, after the dismissal calls, so a delegate that goes away on dismissal
    // must not be called again after that.
    EXPECT_EQ(probe.calls, (QStringList{QStringLiteral("willPresent"), QStringLiteral("clicked 1"), QStringLiteral("willDismiss 1"),
                                        QStringLiteral("didDismiss 1"), QStringLiteral("didPresent")}));
}

// Each variant blocks until the alert is closed and runs the matching block before it returns,
// which is why ran can be checked directly after the call.
TEST(Alert, BlockVariantsRunTheBlockOfThePressedButton)
{
    struct Case {
        const char* name;
        bool twoActions;
        int key;      // a key to press, or 0
        // Counted in the order of adding: One, Cancel with a single action, and One, Two, Cancel
        // with two. Position 1 is therefore the cancel button in the first form and the second
        // action in the other.
        int button;   // else the button to click (in the order added)
        QString ran;
    };
    const Case cases[] = {
        {"Return runs the action", false, Qt::Key_Return, -1, QStringLiteral("action1")},
        {"the cancel button runs the cancel block", false, 0, 1, QStringLiteral("cancel")},
        {"Escape runs nothing", false, Qt::Key_Escape, -1, QString()},
        {"second action", true, 0, 1, QStringLiteral("action2")},
        {"first action by click", true, 0, 0, QStringLiteral("action1")},
        {"cancel without a cancel block runs nothing", true, 0, 2, QString()},
    };
    for (const Case& c : cases) {
        QString ran;
        // The alert lives inside the call: act on whatever alert window comes up.
        QTimer::singleShot(30, qApp, [&c] {
            // The static call hands out no alert object, so the alert is reached through the
            // controller of the current modal window.
            platform::ui::Window* w = Application::shared()->modalWindow();
            auto* alert = w ? qobject_cast<TLAlertView*>(w->windowController()) : nullptr;
            if (!alert)
                return;
            if (c.key) {
                QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier);
                QCoreApplication::sendEvent(w->widget(), &e);
            } else if (c.button < int(alert->buttons().size())) {
                alert->buttons()[c.button]->performClick();
            }
        });
        // The two overloads order their arguments differently: the single-action form takes a
        // cancel block right after the cancel title, the two-action form has no cancel block at
        // all.
        if (c.twoActions)
            TLAlertView::showWithTitle(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("Cancel"), QStringLiteral("One"),
                                       [&] { ran = QStringLiteral("action1"); }, QStringLiteral("Two"), [&] { ran = QStringLiteral("action2"); });
        else
            TLAlertView::showWithTitle(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("Cancel"), [&] { ran = QStringLiteral("cancel"); },
                                       QStringLiteral("One"), [&] { ran = QStringLiteral("action1"); });
        EXPECT_EQ(ran, c.ran) << c.name;
    }
}

// Time runs as follows: at 10 ms the helper is called inside the loop of the modal panel, about
// 0.1 s later the alert opens its own loop on top, at 310 ms Return answers it, and 50 ms after
// that the panel's loop is stopped.
TEST(Alert, TheHelperShowsLaterAlsoOverAModalWindow)
{
    Recorder r;
    platform::ui::Window modal(Rect(0, 0, 300, 200), platform::ui::Window::Titled, platform::ui::Window::Kind::Panel);
    std::shared_ptr<TLAlertView> alert;
    bool shownOverModal = false;
    QTimer::singleShot(10, qApp, [&] {
        alert = AlertViewHelper::showAlertViewWithMessage(QStringLiteral("Saved."), &r, QStringLiteral("OK"));
        // Returns at once; the alert comes 0.1 s later inside the running modal loop.
        EXPECT_TRUE(r.calls.isEmpty());
        QTimer::singleShot(300, qApp, [&] {
            // Depth 2 means the panel's loop and the alert's loop are both running.
            shownOverModal = Application::shared()->modalDepth() == 2;
            if (!shownOverModal)
                ADD_FAILURE() << "depth " << Application::shared()->modalDepth();
            QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(alert->window()->widget(), &e);
            // The delay lets the alert's nested loop end first, so that the stop reaches the
            // panel's loop.
            QTimer::singleShot(50, qApp, [] { Application::shared()->stopModalWithCode(0); });
        });
    });
    // Blocks until the timers above have done their work, so the locals they capture by reference
    // are still there when they fire.
    Application::shared()->runModalForWindow(&modal);
    EXPECT_TRUE(shownOverModal);
    EXPECT_TRUE(r.calls.contains(QStringLiteral("clicked 0")));
}

namespace {

// Calls that reached a delegate after it was destroyed. Its storage is kept
// (never reused), so such a late call is counted instead of crashing.
// Whether it was destroyed is kept outside it: a destroyed object is not
// read, even where its storage stays.
int gLateCalls = 0;
bool gGone = false;

// Destroys itself in didDismiss, which leaves didPresent as the callback that could still come too
// late; that one is counted.
class FreesItselfOnDismiss : public TLAlertViewDelegate {
public:
    // The object is built by placement new in a static buffer, so delete must run the destructor
    // without handing the memory to the heap.
    static void operator delete(void*) {}
    ~FreesItselfOnDismiss() override { gGone = true; }
    void alertViewDidDismissWithButtonIndex(TLAlertView*, long) override { delete this; }
    void didPresentAlertView(TLAlertView*) override
    {
        if (gGone)
            ++gLateCalls;
    }
};

} // namespace

TEST(Alert, ADelegateFreedByItsOwnAnswerHearsNoMore)
{
    // As the deferred helper's callers do: the delegate goes on dismissal,
    // the scheduled call still holds the alert.
    alignas(FreesItselfOnDismiss) static unsigned char storage[sizeof(FreesItselfOnDismiss)];
    // Both globals are reset so that an earlier run of the test in the same process cannot affect
    // this one.
    gGone = false;
    auto* d = new (storage) FreesItselfOnDismiss();
    gLateCalls = 0;
    std::shared_ptr<TLAlertView> alert = AlertViewHelper::showAlertViewWithMessage(QStringLiteral("Saved."), d, QStringLiteral("Dismiss"));
    QTimer::singleShot(250, qApp, [&alert] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(alert->window()->widget(), &e);
    });
    EXPECT_TRUE(testsupport::spinUntil([] { return gGone; }, std::chrono::seconds(3)));
    // The flag is set in the middle of the dismissal; the extra 50 ms give a following didPresent
    // time to arrive before the count is checked.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(gLateCalls, 0);
    EXPECT_EQ(alert->delegate(), nullptr);

    // A delegate destroyed while its alert waits to be shown is not called at all.
    Recorder* r = new Recorder();
    // The delegate is deleted straight away, well inside the 0.1 s before the alert appears, and
    // the alert's pointer to it must already be null on the next line.
    auto later = AlertViewHelper::showAlertViewWithMessage(QStringLiteral("Later."), r, QStringLiteral("OK"));
    delete r;
    EXPECT_EQ(later->delegate(), nullptr);
    // The alert is still shown without its delegate, so something has to close it or its loop
    // would hold up the test.
    QTimer::singleShot(250, qApp, [&later] { later->tapHiddenCloseButton(); });
    testsupport::spinFor(std::chrono::milliseconds(500));
}

// All measuring happens inside the alert's loop, with the closing click last. The y axis points
// up, so an unchanged maxY with a greater height means that the top edge stays put and the window
// grows downwards.
TEST(Alert, DetailsUnfoldDownwardsAndFoldBack)
{
    TLAlertWithDetailsView a(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("line one\nline two"), nullptr, QStringLiteral("OK"), {});
    long index = -1;
    Rect before, unfolded, folded;
    bool stillOpen = false;
    QTimer::singleShot(30, qApp, [&] {
        before = a.window()->frame();
        a.detailsButtonPressed();
        unfolded = a.window()->frame();
        stillOpen = a.window()->isVisible() && a.detailsShown() && !a.detailsView()->hidden();
        a.detailsButtonPressed();
        folded = a.window()->frame();
        a.buttons().at(0)->performClick();
    });
    index = a.show();
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(stillOpen);
    EXPECT_GT(unfolded.height(), before.height());
    EXPECT_DOUBLE_EQ(unfolded.maxY(), before.maxY());
    EXPECT_EQ(folded, before);
}

// A wizard's alert comes up a moment after it is asked for; a wizard whose
// window closed in that moment leaves no alert behind (a modal alert nobody
// can answer would hold the program).
TEST(Alert, AWizardAlertComesOnlyWhileItsWindowLives)
{
    // Nothing in the loop body presses a button: the answer comes by way of the answerer, and -1
    // remains if no alert was answered.
    for (const bool windowCloses : {false, true}) {
        AlertAnswerer answerer;
        auto window = std::make_unique<platform::ui::Window>(Rect(0, 0, 300, 200));
        long answer = -1;
        WizardAlert alert;
        alert.messageText = QStringLiteral("Choose an account.");
        alert.cancelKey = QStringLiteral("BTN_OK");
        alert.window = window.get();
        alert.answered = [&answer](long index) { answer = index; };
        // Only schedules the alert, which leaves time to destroy the window before it would come
        // up.
        presentWizardAlert(alert, false);
        if (windowCloses)
            window.reset();
        // That nothing appears can only be shown by waiting a fixed time; the other case stops
        // waiting as soon as an alert has been seen.
        if (windowCloses)
            testsupport::spinFor(std::chrono::milliseconds(400));
        else
            testsupport::spinUntil([&] { return !answerer.seen.empty(); });
        EXPECT_EQ(answerer.seen.size(), windowCloses ? 0u : 1u) << "window closes: " << windowCloses;
        EXPECT_EQ(answer, windowCloses ? -1 : 0) << "window closes: " << windowCloses;
    }
}
