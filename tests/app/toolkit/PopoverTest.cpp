// Popovers: the frame geometry, showing beside an anchor, the registry's
// dismissal order, key routing into a value list, and the value list.
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/PopoversManager.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <cmath>
#include <gtest/gtest.h>

using namespace platform::ui;
using namespace std::chrono_literals;

namespace {

void sendKey(QWidget* w, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent e(type, key, mods);
    QApplication::sendEvent(w, &e);
}
void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    sendKey(w, QEvent::KeyPress, key, mods);
    sendKey(w, QEvent::KeyRelease, key, mods);
}

struct Owner : QObject, TLPopoverControllerDelegate, CustomPopoverCustomValuesDelegate {
    int dismissals = 0;
    QVariantList picked;
    std::shared_ptr<CustomPopoverController> popover;
    void popoverControllerDidDismissPopover(TLPopoverController*) override { ++dismissals; }
    void optionalCustomValueDidSelected(const QVariant& v, CustomPopoverCustomValues*) override
    {
        picked.push_back(v);
        if (popover)
            popover->closePopover(nullptr);
    }
};

struct PopoverFixture : ::testing::Test {
    Window window{{200, 200, 500, 400}};
    Button* button = nullptr;
    void SetUp() override
    {
        FloePopoverWindowController::setFadeDuration(0.01);
        button = new Button({100, 150, 80, 24});
        window.contentView()->addSubview(button);
        window.makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        PopoversManager::sharedPopoverManager()->dismissAllPopovers();
        testsupport::spinUntil([] { return PopoversManager::sharedPopoverManager()->numberOfPopovers() == 0; }, 2s);
        testsupport::spinFor(30ms);
    }
    // The anchor point on the screen for a point of the button.
    Point onScreen(Point inButton)
    {
        const Point w = button->convertPointToView(inButton, nullptr);
        return {window.frame().x() + w.x, window.frame().y() + w.y};
    }
};

} // namespace

TEST(PopoverFrame, ArrowRoomAttachmentAndCorners)
{
    FloePopoverWindowFrame f(Rect(0, 0, 200, 116));
    // Below (1): 16 taller than the content, the tip in the top middle.
    EXPECT_EQ(f.frameRectForContentRect({0, 0, 200, 100}), Rect(0, 0, 200, 116));
    EXPECT_EQ(f.contentRectForFrameRect({0, 0, 200, 116}), Rect(0, 0, 200, 100));
    EXPECT_EQ(f.attachmentPoint(), (Point{100, 116}));
    QPainterPath path = f.popoverFramePathForContentRect({0, 0, 200, 100});
    EXPECT_TRUE(path.contains(QPointF(100, 115)));   // inside the arrow
    EXPECT_FALSE(path.contains(QPointF(85, 110)));   // beside it
    EXPECT_FALSE(path.contains(QPointF(0.5, 99.5))); // rounded top-left corner

    // Position 10: square top-right corner, the tip 10 from the right edge.
    f.setPopoverPosition(FloePopoverPositionBelowLeftward);
    EXPECT_EQ(f.attachmentPoint(), (Point{190, 116}));
    path = f.popoverFramePathForContentRect({0, 0, 200, 100});
    EXPECT_TRUE(path.contains(QPointF(199.5, 99.5)));
    EXPECT_TRUE(path.contains(QPointF(190, 115)));

    // Every side keeps content and frame exact inverses.
    f.setBorderWidth(2);
    f.setViewMargin(3);
    f.setDistance(4);
    for (int p = 0; p < 12; ++p) {
        f.setPopoverPosition(p);
        const Rect c{10, 20, 150, 90};
        EXPECT_EQ(f.contentRectForFrameRect(f.frameRectForContentRect(c)), c) << p;
    }
    f.setPopoverPosition(99);
    EXPECT_EQ(f.attachmentPoint(), (Point{0, 0}));
}

TEST_F(PopoverFixture, ValueListOpensBesideTheButtonAndIsDrivenFromTheKeyboard)
{
    Owner owner;
    owner.popover = CustomPopoverCustomValues::createPopoverWithDelegate(&owner);
    owner.popover->setDelegate(&owner);
    auto* list = qobject_cast<CustomPopoverCustomValues*>(owner.popover->controller());
    ASSERT_NE(list, nullptr);
    FloePopoverWindow* panel = owner.popover->popoverWindow();
    panel->setContentSize({300, 25 * 3 - 3});

    PopoversManager::sharedPopoverManager()->presentPopover(owner.popover, button, nullptr, TLPopoverArrowDirectionLeft);
    list->loadCustomItems({"Weekly", "Monthly"}, {7, 30});
    list->loadCustomItems({"Yearly"}, {365});
    EXPECT_EQ(list->tableView()->numberOfRows(), 3);
    EXPECT_EQ(owner.popover->delegate(), PopoversManager::sharedPopoverManager());
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWindow(), &window);
    // To the button's right, the arrow on the panel's left edge, its tip on
    // the middle of the button's right edge.
    EXPECT_EQ(panel->popoverPosition(), FloePopoverPositionRight);
    const Rect f = panel->frame();
    const Point tip{f.x() + panel->popoverWindowFrame()->attachmentPoint().x, f.y() + panel->popoverWindowFrame()->attachmentPoint().y};
    const Point anchor = onScreen({button->width(), button->height() / 2});
    EXPECT_NEAR(tip.x, anchor.x, 1);
    EXPECT_NEAR(tip.y, anchor.y, 1);
    EXPECT_NEAR(owner.popover->contentViewController()->view()->width(), 300 - 16, 0.5);

    // Keys: arrows move the cursor (the key-up is swallowed), Shift+Escape stays.
    QWidget* w = panel->widget();
    press(w, Qt::Key_Down);
    press(w, Qt::Key_Down);
    press(w, Qt::Key_Up);
    press(w, Qt::Key_Down);
    EXPECT_EQ(list->selectedKeyboardRow(), 1);
    list->tableView()->displayIfNeeded();
    auto* cell = dynamic_cast<CustomPopoverCustomValuesCell*>(list->tableView()->cellForRowAtIndex(1));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->showsKeyboardHighlight());
    EXPECT_EQ(cell->textLabel()->stringValue(), "Monthly");
    EXPECT_FALSE(dynamic_cast<CustomPopoverCustomValuesCell*>(list->tableView()->cellForRowAtIndex(0))->showsKeyboardHighlight());
    press(w, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(owner.dismissals, 0);

    // Space picks the cursor row; the owner closes the popover and hears of it once.
    press(w, Qt::Key_Space);
    EXPECT_EQ(owner.picked, QVariantList{30});
    EXPECT_EQ(owner.dismissals, 1);
    owner.popover->closePopover(nullptr);
    PopoversManager::sharedPopoverManager()->dismissPopover(owner.popover.get());
    EXPECT_TRUE(testsupport::spinUntil([&] { return owner.popover->popoverWindow() == nullptr; }, 10s));
    EXPECT_EQ(owner.dismissals, 1);
    EXPECT_EQ(PopoversManager::sharedPopoverManager()->popoverInfoForPopoverController(owner.popover.get()), nullptr);
    EXPECT_FALSE(list->isListeningForKeyboardEvents());
}

TEST_F(PopoverFixture, ReturnPicksTheCursorRowOfAValueList)
{
    Owner owner;
    owner.popover = CustomPopoverCustomValues::createPopoverWithDelegate(&owner);
    owner.popover->setDelegate(&owner);
    auto* list = qobject_cast<CustomPopoverCustomValues*>(owner.popover->controller());
    ASSERT_NE(list, nullptr);
    owner.popover->popoverWindow()->setContentSize({300, 72});
    PopoversManager::sharedPopoverManager()->presentPopover(owner.popover, button, nullptr, TLPopoverArrowDirectionLeft);
    list->loadCustomItems({"Checking", "Savings", "Card"}, {1, 2, 3});
    QWidget* w = owner.popover->popoverWindow()->widget();
    // No cursor yet: Return picks nothing and the list stays open.
    press(w, Qt::Key_Return);
    EXPECT_TRUE(owner.picked.isEmpty());
    press(w, Qt::Key_Down);
    press(w, Qt::Key_Down);
    press(w, Qt::Key_Return);
    EXPECT_EQ(owner.picked, QVariantList{2});
    EXPECT_EQ(owner.dismissals, 1);
}

TEST_F(PopoverFixture, EscapeClosesAndTheRegistryDismissesNewestFirst)
{
    struct Order : TLPopoverControllerDelegate {
        std::vector<int>* log;
        int id;
        void popoverControllerDidDismissPopover(TLPopoverController*) override { log->push_back(id); }
    };
    std::vector<int> log;
    std::vector<std::unique_ptr<Order>> owners;
    std::vector<std::shared_ptr<TLPopoverController>> popovers;
    for (int i = 0; i < 3; ++i) {
        auto content = std::make_unique<TLViewController>(QStringLiteral("PlainContent"));
        auto p = std::make_shared<TLPopoverController>(std::move(content));
        p->setWindowCanBecomeKey(false);  // they stay open side by side
        owners.push_back(std::make_unique<Order>());
        owners.back()->log = &log;
        owners.back()->id = i;
        p->setDelegate(owners.back().get());
        PopoversManager::sharedPopoverManager()->presentPopover(p, button, nullptr, 7);
        popovers.push_back(p);
    }
    // A direction that is none of the four shows above the anchor's centre.
    EXPECT_EQ(popovers[0]->popoverWindow()->popoverPosition(), FloePopoverPositionAbove);
    EXPECT_EQ(PopoversManager::sharedPopoverManager()->numberOfPopovers(), 3);
    PopoversManager::sharedPopoverManager()->dismissAllPopovers();
    EXPECT_EQ(log, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(PopoversManager::sharedPopoverManager()->numberOfPopovers(), 0);
    // Each panel is still fading; it closes for good when the fade ends.
    EXPECT_TRUE(testsupport::spinUntil([&] { return popovers[2]->popoverWindow() == nullptr; }, 10s));
    PopoversManager::sharedPopoverManager()->presentPopover(popovers[2], button, nullptr, 1);  // shown once only
    EXPECT_EQ(popovers[2]->popoverWindow(), nullptr);

    // Escape on a popover that routes no list closes it through the panel's own rule.
    auto p = std::make_shared<TLPopoverController>(std::make_unique<TLViewController>(QStringLiteral("PlainContent")));
    Order o;
    o.log = &log;
    o.id = 9;
    p->setDelegate(&o);
    p->setAnimates(false);
    PopoversManager::sharedPopoverManager()->presentPopover(p, button, nullptr, TLPopoverArrowDirectionUp);
    ASSERT_TRUE(p->popoverWindow()->isVisible());
    EXPECT_EQ(p->popoverWindow()->popoverPosition(), FloePopoverPositionBelow);
    press(p->popoverWindow()->widget(), Qt::Key_Tab);
    EXPECT_TRUE(p->popoverWindow()->isVisible());
    press(p->popoverWindow()->widget(), Qt::Key_Escape);
    EXPECT_EQ(log.back(), 9);
    EXPECT_EQ(p->popoverWindow(), nullptr);
}

TEST_F(PopoverFixture, ArrowStaysPutWhenGeometryChangesAndBestSideIsChosen)
{
    auto p = std::make_shared<TLPopoverController>(std::make_unique<TLViewController>(QStringLiteral("PlainContent")));
    FloePopoverWindow* panel = p->popoverWindow();
    panel->setContentSize({120, 80});
    p->setAnimates(false);
    p->displayPopoverInWindow(&window, {250, 200});
    auto tip = [&] {
        const Rect f = panel->frame();
        const Point a = panel->popoverWindowFrame()->attachmentPoint();
        return Point{f.x() + a.x, f.y() + a.y};
    };
    const Point start = tip();
    EXPECT_EQ(start, (Point{window.frame().x() + 250, window.frame().y() + 200}));
    panel->setArrowHeight(24);
    EXPECT_EQ(tip(), start);
    panel->setBorderWidth(3);
    EXPECT_EQ(tip(), start);
    panel->setViewMargin(5);
    EXPECT_EQ(tip(), start);
    panel->setDistance(2);
    EXPECT_EQ(tip(), start);
    const Size before = panel->frame().size;
    panel->setPopoverPosition(FloePopoverPositionRight);
    EXPECT_EQ(panel->frame().size, before);
    EXPECT_EQ(tip(), start);
    panel->setContentSize({200, 100}, true);
    EXPECT_EQ(tip(), start);

    EXPECT_EQ(TLPopoverController::upDownDirection({10, 390}, window.contentView()), 1);
    EXPECT_EQ(TLPopoverController::upDownDirection({10, 10}, window.contentView()), 3);
    p->closePopover(nullptr);
}

// A popover asked for above a point near the window's top edge opens below
// it, its arrow still on the point; one that sticks out at a side moves in.
// Either way it stays inside the window (the forecast of a day in the top
// row of the bills calendars reached above the window before).
TEST_F(PopoverFixture, APopoverStaysInsideItsWindow)
{
    struct Case {
        const char* name;
        Point at;
        int asked;
        int shown;
        bool arrowOnThePoint;
    };
    const Case cases[] = {
        {"room above", {250, 200}, FloePopoverPositionAbove, FloePopoverPositionAbove, true},
        {"no room above: below", {250, 385}, FloePopoverPositionAbove, FloePopoverPositionBelow, true},
        {"no room below: above", {250, 15}, FloePopoverPositionBelow, FloePopoverPositionAbove, true},
        {"near the right edge: moved in", {495, 200}, FloePopoverPositionAbove, FloePopoverPositionAbove, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = std::make_shared<TLPopoverController>(std::make_unique<TLViewController>(QStringLiteral("PlainContent")));
        FloePopoverWindow* panel = p->popoverWindow();
        panel->setContentSize({120, 80});
        p->setAnimates(false);
        panel->setPopoverPosition(c.asked);
        p->displayPopoverInWindow(&window, c.at);
        const Rect f = panel->frame(), w = window.frame();
        EXPECT_EQ(panel->popoverPosition(), c.shown);
        EXPECT_GE(f.minY(), w.minY());
        EXPECT_LE(f.maxY(), w.maxY());
        EXPECT_GE(f.minX(), w.minX());
        EXPECT_LE(f.maxX(), w.maxX());
        const Point a = panel->popoverWindowFrame()->attachmentPoint();
        const bool onThePoint = Point{f.x() + a.x, f.y() + a.y} == Point{w.x() + c.at.x, w.y() + c.at.y};
        EXPECT_EQ(onThePoint, c.arrowOnThePoint);
        p->closePopover(nullptr);
    }
}

// A popover that must turn to the other side of its control points at the
// control's far edge, so that it never covers the control it came from (a
// picker opened to the right of a button near the window's right edge lay
// over the button before).
TEST_F(PopoverFixture, ATurnedPopoverPointsAtTheFarEdgeOfItsControl)
{
    struct Case {
        const char* name;
        Rect button;
        int direction;
        int shown;
        Point tipInButton;  // as a share of the button's width and height
    };
    const Case cases[] = {
        {"room on the right", {100, 150, 80, 24}, TLPopoverArrowDirectionLeft, FloePopoverPositionRight, {1, 0.5}},
        {"no room on the right: left", {330, 150, 160, 24}, TLPopoverArrowDirectionLeft, FloePopoverPositionLeft, {0, 0.5}},
        {"no room on the left: right", {10, 150, 160, 24}, TLPopoverArrowDirectionRight, FloePopoverPositionRight, {1, 0.5}},
        // Below hangs from the bottom edge, above stands on the top edge (y runs up in the button).
        {"room below", {100, 150, 80, 24}, TLPopoverArrowDirectionUp, FloePopoverPositionBelow, {0.5, 0}},
        {"room above", {100, 150, 80, 24}, TLPopoverArrowDirectionDown, FloePopoverPositionAbove, {0.5, 1}},
        {"no room below: above", {100, 20, 80, 24}, TLPopoverArrowDirectionUp, FloePopoverPositionAbove, {0.5, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button->setFrame(c.button);
        auto p = std::make_shared<TLPopoverController>(std::make_unique<TLViewController>(QStringLiteral("PlainContent")));
        FloePopoverWindow* panel = p->popoverWindow();
        panel->setContentSize({200, 80});
        p->setAnimates(false);
        PopoversManager::sharedPopoverManager()->presentPopover(p, button, nullptr, c.direction);
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->popoverPosition(), c.shown);
        const Rect f = panel->frame();
        const Point a = panel->popoverWindowFrame()->attachmentPoint();
        const Point anchor = onScreen({button->width() * c.tipInButton.x, button->height() * c.tipInButton.y});
        EXPECT_NEAR(f.x() + a.x, anchor.x, 1);
        EXPECT_NEAR(f.y() + a.y, anchor.y, 1);
        const Point lo = onScreen({0, 0}), hi = onScreen({button->width(), button->height()});
        const Rect b{std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::fabs(hi.x - lo.x), std::fabs(hi.y - lo.y)};
        EXPECT_TRUE(f.maxX() <= b.minX() + 1 || f.minX() >= b.maxX() - 1 || f.maxY() <= b.minY() + 1 || f.minY() >= b.maxY() - 1)
            << "the popover lies over its button";
        PopoversManager::sharedPopoverManager()->dismissPopover(p.get());
        EXPECT_TRUE(testsupport::spinUntil([&] { return p->popoverWindow() == nullptr; }, 10s));
    }
}
