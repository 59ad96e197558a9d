// Scroll views, menus and the menu bar, pop-up buttons, the pasteboard,
// drops and keys through views and their controllers.
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {
class Doc : public View {
public:
    Doc(const Rect& f, bool flipped) : View(f), flipped_(flipped) {}
    bool isFlipped() const override { return flipped_; }
    bool flipped_;
};
} // namespace

TEST(ScrollView, ContentOffsetCountsInTheDocumentsOwnCoordinates)
{
    for (bool flipped : {false, true}) {
        ScrollView sv(Rect(0, 0, 200, 300));
        sv.setHasHorizontalScroller(false);
        sv.setHasVerticalScroller(false);
        auto* doc = new Doc(Rect(0, 0, 200, 1000), flipped);
        sv.setDocumentView(doc);
        QCoreApplication::processEvents();
        // A fresh scroll view shows the top of the document.
        EXPECT_EQ(sv.documentVisibleRect(), Rect(0, flipped ? 0 : 700, 200, 300)) << flipped;
        sv.setContentOffset({0, flipped ? 100.0 : 0.0});
        EXPECT_EQ(sv.scrollArea()->verticalScrollBar()->value(), flipped ? 100 : 700) << flipped;
        EXPECT_EQ(sv.contentOffset(), (Point{0, flipped ? 100.0 : 0.0})) << flipped;
        // The document keeps the place the scroll area gives it when it grows.
        sv.setDocumentContentSize({200, 1200});
        EXPECT_EQ(doc->geometry().height(), 1200);
    }
}

TEST(ScrollView, AnimatedOffsetArrivesAfterAFifthOfASecond)
{
    using namespace std::chrono_literals;
    ScrollView sv(Rect(0, 0, 200, 300));
    sv.setHasHorizontalScroller(false);
    sv.setHasVerticalScroller(false);
    sv.setDocumentView(new Doc(Rect(0, 0, 200, 1000), true));
    sv.setContentOffset({0, 500}, true);
    EXPECT_LT(sv.contentOffset().y, 500);
    ASSERT_TRUE(testsupport::spinUntil([&] { return sv.contentOffset().y == 500; }, 2s));
}

namespace {
class Target : public Responder {
public:
    QStringList done;
    bool allowSave = true;
    Target()
    {
        registerAction(QStringLiteral("newAccount:"), [this](Responder*) { done << QStringLiteral("new"); });
        registerAction(QStringLiteral("save:"), [this](Responder*) { done << QStringLiteral("save"); });
    }
    bool validateAction(const QString& a) const override { return a != QLatin1String("save:") || allowSave; }
};

void press(QWidget* w, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

TEST(Menus, KeyEquivalentsOfTheMenuBarFollowValidation)
{
    Window w(Rect(0, 0, 500, 300));
    Target target;
    auto bar = Menu::create();
    auto file = Menu::create(QStringLiteral("File"));
    auto newItem = file->addItem(QStringLiteral("New Account"), QStringLiteral("newAccount:"), QStringLiteral("n"));
    newItem->target = &target;
    auto saveItem = file->addItem(QStringLiteral("Save"), QStringLiteral("save:"), QStringLiteral("S"));  // Ctrl+Shift+S
    saveItem->target = &target;
    file->addItem(MenuItem::separatorItem());
    auto orphan = file->addItem(QStringLiteral("Nobody"), QStringLiteral("nobodyHasThis:"), QStringLiteral("k"));
    auto top = bar->addItem(QStringLiteral("File"));
    top->submenu = file;
    w.setMainMenu(bar);
    // The content sits under the menu bar and keeps its size.
    w.setContentSize({500, 300});
    EXPECT_EQ(w.contentView()->frame().size, (Size{500, 300}));
    EXPECT_GT(w.contentView()->geometry().top(), 0);

    press(w.widget(), Qt::Key_N, Qt::ControlModifier);
    press(w.widget(), Qt::Key_S, Qt::ControlModifier);  // not Ctrl+Shift: nothing
    press(w.widget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    target.allowSave = false;
    press(w.widget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(target.done, (QStringList{QStringLiteral("new"), QStringLiteral("save")}));
    EXPECT_FALSE(file->isItemEnabled(*orphan));
    EXPECT_FALSE(file->isItemEnabled(*saveItem));
    EXPECT_TRUE(file->isItemEnabled(*newItem));
    EXPECT_EQ(file->itemForKey(Qt::Key_K, Qt::ControlModifier), orphan);
    EXPECT_EQ(file->indexOfItem(orphan.get()), 3);
}

TEST(Menus, APopUpButtonReportsThePickedItem)
{
    PopUpButton b(Rect(0, 0, 160, 26));
    auto menu = Menu::create();
    auto a = menu->addItem(QStringLiteral("Cash"));
    a->tag = 10;
    menu->addItem(MenuItem::separatorItem());
    auto c = menu->addItem(QStringLiteral("Card"));
    c->tag = 20;
    QStringList picked;
    c->handler = [&](MenuItem& i) { picked << i.title; };
    b.setMenu(menu);
    EXPECT_EQ(b.titleOfSelectedItem(), QStringLiteral("Cash"));
    int actions = 0;
    b.setHandler([&](Control*) { ++actions; });
    // The user picks the third row (after the separator row).
    emit b.qtCombo()->activated(2);
    EXPECT_EQ(b.indexOfSelectedItem(), 2);
    EXPECT_EQ(b.stringValue(), QStringLiteral("Card"));
    EXPECT_EQ(picked, QStringList{QStringLiteral("Card")});
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(b.selectItemWithTag(10));
    EXPECT_EQ(b.qtCombo()->currentText(), QStringLiteral("Cash"));
    EXPECT_FALSE(b.selectItemWithTag(99));
}

TEST(Pasteboard, TextAndFiles)
{
    Pasteboard::setString(QStringLiteral("12.50"));
    EXPECT_EQ(Pasteboard::string(), QStringLiteral("12.50"));
    Pasteboard::setFileNames({QStringLiteral("/tmp/a.ofx"), QStringLiteral("/tmp/b.csv")});
    EXPECT_EQ(Pasteboard::fileNames(), (QStringList{QStringLiteral("/tmp/a.ofx"), QStringLiteral("/tmp/b.csv")}));
}

namespace {
class DropTarget : public View {
public:
    using View::View;
    QStringList dropped;
    bool entered = false;
    bool draggingEntered(const DraggingInfo& i) override
    {
        entered = true;
        return !i.fileNames.isEmpty();
    }
    bool performDragOperation(const DraggingInfo& i) override
    {
        dropped = i.fileNames;
        return true;
    }
};
} // namespace

TEST(Drops, OnlyARegisteredViewTakesDroppedFiles)
{
    DropTarget v(Rect(0, 0, 100, 100));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.qif")), QUrl(QStringLiteral("https://example.invalid/y"))});
    auto dragTo = [&](View& target) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        return drop.isAccepted();
    };
    EXPECT_FALSE(v.acceptDrops());
    v.registerForDraggedTypes(true, false);
    EXPECT_TRUE(dragTo(v));
    EXPECT_EQ(v.dropped, QStringList{QStringLiteral("/tmp/x.qif")});
}

namespace {
class KeyView : public View {
public:
    using View::View;
    bool keyDown(QKeyEvent* e) override { return e->key() == Qt::Key_Space; }
    bool acceptsFirstResponder() const override { return true; }
};
class KeyController : public ViewController {
public:
    int downs = 0;
    bool keyDown(QKeyEvent* e) override
    {
        if (e->key() != Qt::Key_Down)
            return false;
        ++downs;
        return true;
    }
};
class KeyWindowController : public WindowController {
public:
    int tabs = 0;
    bool keyDown(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Tab)
            ++tabs;
        return e->key() == Qt::Key_Tab;
    }
};
} // namespace

TEST(Keys, AKeyGoesFromTheViewToItsControllerAndOnToTheWindow)
{
    KeyWindowController wc;
    Window* w = wc.window();
    KeyController vc;
    auto* kv = new KeyView(Rect(0, 0, 50, 50));
    vc.setView(kv);
    w->contentView()->addSubview(kv);
    press(kv, Qt::Key_Space, Qt::NoModifier);  // the view's own
    press(kv, Qt::Key_Down, Qt::NoModifier);   // its controller's
    press(kv, Qt::Key_Tab, Qt::NoModifier);    // the window controller's
    EXPECT_EQ(vc.downs, 1);
    EXPECT_EQ(wc.tabs, 1);
}
