// A control whose own action takes its sheet down: the sheet ended and its
// window freed inside the action (also from a dialog loop the action runs),
// for every kind of control, through Qt's real delivery of clicks and keys.
// Nothing may touch the freed control afterwards (AddressSanitizer catches
// it); the window's widgets go once the action is over.
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::ui;
using namespace std::chrono_literals;

namespace action_dispatch_test {

void clickAt(QWidget* w, QPointF at)
{
    QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
}

// Objects freed "when the loop takes over" go once the test's own turns of
// the loop have let the deferred deletions run.
bool goneOnceTheLoopTurns(const std::function<bool()>& gone)
{
    return testsupport::spinUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return gone();
        },
        10s);
}

void keyInto(QWidget* w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// A responder the controls' named actions reach after their handlers.
class Receiver : public Responder {
public:
    int performed = 0;
    Receiver()
    {
        registerAction(QStringLiteral("closeSheet:"), [this](Responder*) { ++performed; });
    }
};

// How the user acts on the control that ends the sheet.
enum class Road { BorderedClick, UnborderedClick, ReturnKeyEquivalent, SwitchClick, TextFieldReturn, PopUpChoice };

struct Case {
    const char* name;
    Road road;
    bool insideDialogLoop;  // the action runs a loop in which the window is freed
};

class SheetClosedByItsOwnControl : public ::testing::TestWithParam<Case> {};

TEST_P(SheetClosedByItsOwnControl, FreesTheWindowAfterTheActionAndNeverTouchesItBefore)
{
    const Case c = GetParam();
    Window parent(Rect(0, 0, 500, 300));
    parent.makeKeyAndOrderFront();
    auto sheet = std::make_unique<Window>(Rect(0, 0, 300, 120), Window::Titled, Window::Kind::Panel);
    Receiver receiver;
    int ended = 0;
    int handled = 0;

    // The window goes where the crash's road freed it: in the action, or
    // in a loop the action runs (a file or print dialog).
    auto takeDown = [&] {
        ++handled;
        parent.endSheet(sheet.get(), 1);
        if (!c.insideDialogLoop) {
            sheet.reset();
            return;
        }
        QEventLoop dialog;
        QTimer::singleShot(0, [&] {
            sheet.reset();
            dialog.quit();
        });
        dialog.exec();
    };

    Control* control = nullptr;
    PopUpButton* popUp = nullptr;
    switch (c.road) {
    case Road::BorderedClick:
    case Road::ReturnKeyEquivalent:
        control = new Button(Rect(200, 10, 90, 30));
        if (c.road == Road::ReturnKeyEquivalent)
            static_cast<Button*>(control)->setKeyEquivalent(QStringLiteral("\r"));
        break;
    case Road::UnborderedClick:
        control = new Button(Rect(200, 10, 90, 30), Button::Type::MomentaryPushIn, false);
        break;
    case Road::SwitchClick:
        control = new Button(Rect(10, 10, 120, 30), Button::Type::Switch);
        break;
    case Road::TextFieldReturn:
        control = new TextField(Rect(10, 60, 200, 28), true);
        break;
    case Road::PopUpChoice:
        popUp = new PopUpButton(Rect(10, 10, 150, 28));
        popUp->addItemWithTitle(QStringLiteral("Keep"));
        popUp->addItemWithTitle(QStringLiteral("Close"));
        popUp->itemAtIndex(1)->setHandler([&](MenuItem*) { takeDown(); });
        control = popUp;
        break;
    }
    if (!popUp)
        control->setHandler([&](Control*) { takeDown(); });
    control->setAction(QStringLiteral("closeSheet:"));
    control->setTarget(&receiver);
    sheet->contentView()->addSubview(control);
    parent.beginSheet(sheet.get(), [&](int code) { ended = code; });
    ASSERT_EQ(parent.attachedSheet(), sheet.get());

    const QPointer<QWidget> sheetWidget = sheet->widget();
    const QPointer<Control> alive(control);
    switch (c.road) {
    case Road::BorderedClick:
        clickAt(static_cast<Button*>(control)->qtButton(), QPointF(10, 10));
        break;
    case Road::UnborderedClick:
        clickAt(control, QPointF(control->width() / 2, control->height() / 2));
        break;
    case Road::ReturnKeyEquivalent:
        keyInto(sheetWidget, Qt::Key_Return);
        break;
    case Road::SwitchClick:
        clickAt(control->findChild<QCheckBox*>(), QPointF(6, control->height() / 2));
        break;
    case Road::TextFieldReturn:
        keyInto(static_cast<TextField*>(control)->lineEdit(), Qt::Key_Return);
        break;
    case Road::PopUpChoice:
        popUp->chooseItemAtIndex(1);
        break;
    }

    EXPECT_EQ(handled, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(sheet);
    EXPECT_EQ(parent.attachedSheet(), nullptr);
    // The named action still reaches its living target, once.
    EXPECT_EQ(receiver.performed, 1);
    // The sheet's widgets are hidden at once and freed when the loop takes over.
    if (sheetWidget) {
        EXPECT_FALSE(sheetWidget->isVisible());
    }
    EXPECT_TRUE(goneOnceTheLoopTurns([&] { return !sheetWidget && !alive; }));
}

INSTANTIATE_TEST_SUITE_P(Controls, SheetClosedByItsOwnControl,
                         ::testing::Values(Case{"BorderedClick", Road::BorderedClick, false}, Case{"BorderedClickDialog", Road::BorderedClick, true},
                                           Case{"UnborderedClick", Road::UnborderedClick, false},
                                           Case{"UnborderedClickDialog", Road::UnborderedClick, true},
                                           Case{"ReturnKey", Road::ReturnKeyEquivalent, false}, Case{"ReturnKeyDialog", Road::ReturnKeyEquivalent, true},
                                           Case{"Switch", Road::SwitchClick, false}, Case{"SwitchDialog", Road::SwitchClick, true},
                                           Case{"TextFieldReturn", Road::TextFieldReturn, false},
                                           Case{"TextFieldReturnDialog", Road::TextFieldReturn, true},
                                           Case{"PopUpChoice", Road::PopUpChoice, false}, Case{"PopUpChoiceDialog", Road::PopUpChoice, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A controller freed from its own view's button: the view it owned goes once
// the action is over, and nothing is freed twice.
TEST(ActionDispatch, AControllerFreedByItsOwnButtonLetsItsViewGoAfterTheAction)
{
    auto controller = std::make_unique<ViewController>();
    View* root = controller->view();
    auto* button = new Button(Rect(0, 0, 80, 30), Button::Type::MomentaryPushIn, false);
    root->addSubview(button);
    button->setHandler([&](Control*) { controller.reset(); });
    const QPointer<View> rootAlive(root);
    clickAt(button, QPointF(10, 10));
    EXPECT_FALSE(controller);
    EXPECT_TRUE(goneOnceTheLoopTurns([&] { return !rootAlive; }));
}

// Outside any action a window and an orphan view still go at once.
TEST(ActionDispatch, OutsideAnActionTeardownIsImmediate)
{
    EXPECT_FALSE(ActionDispatch::isRunning());
    auto window = std::make_unique<Window>(Rect(0, 0, 100, 100));
    const QPointer<QWidget> widget = window->widget();
    window.reset();
    EXPECT_FALSE(widget);

    QPointer<QObject> later = new QObject;
    {
        ActionDispatch dispatch;
        EXPECT_TRUE(ActionDispatch::isRunning());
        ActionDispatch::releaseLater(later);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(later);
    }
    EXPECT_TRUE(goneOnceTheLoopTurns([&] { return !later; }));
}

} // namespace action_dispatch_test
