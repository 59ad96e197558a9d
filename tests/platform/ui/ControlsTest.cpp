// Menus and the menu bar, pop-up buttons, the pasteboard, the style's icons,
// drops and keys through views and their controllers.
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FocusRingStyle.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <cmath>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {
// Keeps the actions it performed in order, so that one list comparison shows what ran, in which
// sequence and how often.
class Target : public Responder {
public:
    QStringList done;
    bool allowSave = true;
    Target()
    {
        registerAction(QStringLiteral("newAccount:"), [this](Responder*) { done << QStringLiteral("new"); });
        registerAction(QStringLiteral("save:"), [this](Responder*) { done << QStringLiteral("save"); });
    }
    // allowSave is read on each call, so a test can flip it midway and the next validation of
    // "save:" already sees the new answer. Other actions validate unconditionally.
    bool validateAction(const QString& a) const override { return a != QLatin1String("save:") || allowSave; }
};

// sendEvent delivers before it returns, so callers can check results on the next line and the
// event can live on the stack. The event carries no text, only the key code and modifiers, so
// whatever matches it must work from those two.
void press(QWidget* w, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

TEST(Menus, KeyEquivalentsOfTheMenuBarFollowValidation)
{
    Window w(Rect(0, 0, 500, 300));
    // Declared before the bar, so it is destroyed after the menu items that point to it.
    Target target;
    Menu bar;
    auto file = std::make_unique<Menu>(QStringLiteral("File"));
    MenuItem* newItem = file->addItemWithTitle(QStringLiteral("New Account"), QStringLiteral("newAccount:"), QStringLiteral("n"));
    newItem->setTarget(&target);
    MenuItem* saveItem = file->addItemWithTitle(QStringLiteral("Save"), QStringLiteral("save:"), QStringLiteral("S"));  // Ctrl+Shift+S
    saveItem->setTarget(&target);
    file->addItem(MenuItem::separatorItem());
    // It gets no target, and the one responder made here registers no such action, so validation
    // finds nobody to perform it.
    MenuItem* orphan = file->addItemWithTitle(QStringLiteral("Nobody"), QStringLiteral("nobodyHasThis:"), QStringLiteral("k"));
    // Moving the unique_ptr hands over ownership but leaves the Menu where it is, so this pointer
    // stays good for the update() call below.
    Menu* fileMenu = file.get();
    bar.addItemWithTitle(QStringLiteral("File"), QString())->setSubmenu(std::move(file));
    // Sized before the bar goes in, so the next check shows that the bar adds to the window and
    // takes nothing from the content's 500 by 300.
    w.setContentSize({500, 300});
    w.setMainMenu(&bar);
    // The content sits under the menu bar and keeps its size.
    EXPECT_EQ(w.contentView()->frame().size, (Size{500, 300}));
    EXPECT_GT(w.contentView()->geometry().top(), 0);

    press(w.widget(), Qt::Key_N, Qt::ControlModifier);
    press(w.widget(), Qt::Key_S, Qt::ControlModifier);  // not Ctrl+Shift: nothing
    press(w.widget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // The same key that worked one line earlier must now do nothing: validation is asked again at
    // the key press, without an update() in between.
    target.allowSave = false;
    press(w.widget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    press(w.widget(), Qt::Key_K, Qt::ControlModifier);  // nobody performs it
    // Of the five presses two get through: Ctrl+N gives "new" and the first Ctrl+Shift+S gives
    // "save". Plain Ctrl+S, the refused save and Ctrl+K leave no entry.
    EXPECT_EQ(target.done, (QStringList{QStringLiteral("new"), QStringLiteral("save")}));
    // Revalidates the items: the orphan has no performer, and allowSave is still false at this
    // point, so both end up disabled while New Account stays enabled.
    fileMenu->update();
    EXPECT_FALSE(orphan->isEnabled());
    EXPECT_FALSE(saveItem->isEnabled());
    EXPECT_TRUE(newItem->isEnabled());
    // Looking up a key finds the item even though it was just seen disabled, so a caller must
    // check separately whether the item may act.
    EXPECT_EQ(Window::itemForKey(&bar, Qt::Key_K, Qt::ControlModifier), orphan);
    // The bar is declared after the window and so is destroyed first; the window lets go of it
    // here while it still exists. The content then moves back to the top.
    w.setMainMenu(nullptr);
    EXPECT_EQ(w.contentView()->geometry().top(), 0);
}

TEST(Menus, APopUpButtonReportsThePickedItem)
{
    PopUpButton b(Rect(0, 0, 160, 26));
    auto menu = std::make_unique<Menu>();
    menu->setAutoenablesItems(false);
    // Tags are independent of positions: Cash is row 0 with tag 10, the separator takes row 1, and
    // Card is row 2 with tag 20.
    menu->addItemWithTitle(QStringLiteral("Cash"), QString())->setTag(10);
    menu->addItem(MenuItem::separatorItem());
    MenuItem* card = menu->addItemWithTitle(QStringLiteral("Card"), QString());
    card->setTag(20);
    QStringList picked;
    card->setHandler([&](MenuItem* i) { picked << i->title(); });
    b.setMenu(std::move(menu));
    // Installing a menu already selects its first item, before anyone has picked one.
    EXPECT_EQ(b.titleOfSelectedItem(), QStringLiteral("Cash"));
    int actions = 0;
    b.setHandler([&](Control*) { ++actions; });
    // The user picks the third row (after the separator row).
    b.chooseItemAtIndex(2);
    EXPECT_EQ(b.indexOfSelectedItem(), 2);
    EXPECT_EQ(b.stringValue(), QStringLiteral("Card"));
    // One pick runs both handlers, the item's own and then the button's count below, once each.
    EXPECT_EQ(picked, QStringList{QStringLiteral("Card")});
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(b.selectItemWithTag(10));
    EXPECT_EQ(b.titleOfSelectedItem(), QStringLiteral("Cash"));
    // An unknown tag is reported by the return value.
    EXPECT_FALSE(b.selectItemWithTag(99));
}

TEST(Pasteboard, TextAndFiles)
{
    Pasteboard::setString(QStringLiteral("12.50"));
    EXPECT_EQ(Pasteboard::string(), QStringLiteral("12.50"));
    // The test creates neither file: the names are expected back as given and in the same order,
    // whether or not they exist.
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
        // The answer decides whether the drag is taken, so one without local files is turned down
        // before any drop.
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
    // One local file and one web address: only the first may show up in fileNames, which is why a
    // single path is expected at the end.
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.qif")), QUrl(QStringLiteral("https://example.invalid/y"))});
    // Follows the order of a real drag: the enter event comes first, and the drop is sent only if
    // the view accepted it. A refusal at either step gives false.
    auto dragTo = [&](View& target) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &drop);
        return drop.isAccepted();
    };
    // Qt offers drags only to widgets with acceptDrops set, so a view is left out until it
    // registers.
    EXPECT_FALSE(v.acceptDrops());
    v.registerForDraggedTypes(true, false);
    EXPECT_TRUE(dragTo(v));
    EXPECT_EQ(v.dropped, QStringList{QStringLiteral("/tmp/x.qif")});
}

namespace {
// Consumes Space alone. Returning false for other keys is what lets them travel on to the
// controller.
class KeyView : public View {
public:
    using View::View;
    bool keyDown(QKeyEvent* e) override { return e->key() == Qt::Key_Space; }
    bool acceptsFirstResponder() const override { return true; }
};
// Second stop for a key: takes Down and passes the rest on, so its count shows what got past the
// view.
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
// Last stop in the test's chain, counting the Tab presses that both the view and its controller
// declined.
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
    // Exactly one each: Space ended at the view, Down ended at the controller, and Tab passed
    // through both without being counted here.
    EXPECT_EQ(vc.downs, 1);
    EXPECT_EQ(wc.tabs, 1);
}

TEST(Labels, OneLineLabelsShrinkThenElideAndNeverWrap)
{
    using platform::ui::TextField;
    const QString amount = QStringLiteral("$1,234,567,890,123.45");
    struct Case {
        const char* name;
        // As the cases use it, 2 clips, 3 elides at the head and 4 at the tail.
        int mode;
        // Smallest fraction of the font size the label may shrink to: 1.0 rules shrinking out,
        // while 0.6 lets 12 points go down to 7.2.
        double minimumScale;
        bool shrunk;
        bool elided;
    };
    const Case cases[] = {
        {"tail elided at full size", 4, 1.0, false, true},
        {"shrinks first, then elides", 4, 0.6, true, true},
        {"head elided", 3, 1.0, false, true},
        {"clipped as written", 2, 1.0, false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TextField> label(TextField::label(amount, platform::ui::Rect(0, 0, 80, 18)));
        label->setFont(platform::ui::systemFont(12));
        label->setLineBreakMode(c.mode);
        label->setMinimumScaleFactor(c.minimumScale);
        QFont drawn;
        // Returns the text as it would be drawn and fills in the font used, so shrinking and
        // eliding can be checked apart without painting.
        const QString shown = label->displayedText(&drawn);
        EXPECT_FALSE(shown.contains(QLatin1Char('\n'))) << c.name;
        // The amount holds no ellipsis of its own, so finding U+2026 means the label cut it.
        EXPECT_EQ(shown.contains(QChar(0x2026)), c.elided) << c.name;
        EXPECT_EQ(drawn.pointSizeF() < label->font().pointSizeF(), c.shrunk) << c.name;
        if (c.elided) {
            // 76 is the frame's 80 less 4 for the margins. The clipped case is left out because
            // its full text runs past that width.
            EXPECT_LE(QFontMetricsF(drawn).horizontalAdvance(shown), 76.0) << c.name;
        }
    }
    // What fits is drawn whole at its own size.
    std::unique_ptr<TextField> small(TextField::label(QStringLiteral("$5.00"), platform::ui::Rect(0, 0, 80, 18)));
    small->setLineBreakMode(4);
    // Shrinking is allowed here, yet the size must stay as set, because the text already fits.
    small->setMinimumScaleFactor(0.6);
    QFont drawn;
    EXPECT_EQ(small->displayedText(&drawn), QStringLiteral("$5.00"));
    EXPECT_EQ(drawn.pointSizeF(), small->font().pointSizeF());
}

// A figure a little wider than its label shrinks until it fits whole: the
// glyphs of a smaller font need not shrink by as much as the font did.
TEST(Labels, AFigureJustTooWideShrinksWholeInsteadOfEliding)
{
    using platform::ui::TextField;
    const QString amount = QStringLiteral("+3,200.00");
    QFont font = platform::ui::systemFont(18);
    const double natural = QFontMetricsF(font).horizontalAdvance(amount);
    // Tries widths from 70 to 99 percent of the natural one. The bound of 0.995 lies between two
    // steps, so accumulated rounding in part can neither drop 0.99 nor add 1.00. All of them stay
    // well above the 0.6 minimum, leaving room for glyphs that shrink less than the font.
    for (double part = 0.70; part < 0.995; part += 0.01) {
        const double inner = std::floor(natural * part);
        // The 4 makes up for the label's margins, so that inner is the width left for the text: a
        // natural width of 90 at 0.70 gives 63 inside a frame of 67.
        std::unique_ptr<TextField> label(TextField::label(amount, platform::ui::Rect(0, 0, inner + 4, 26)));
        label->setFont(font);
        label->setLineBreakMode(4);
        label->setMinimumScaleFactor(0.6);
        QFont drawn;
        const QString shown = label->displayedText(&drawn);
        EXPECT_EQ(shown, amount) << "inner width " << inner << " of " << natural;
        EXPECT_LE(QFontMetricsF(drawn).horizontalAdvance(shown), inner) << "inner width " << inner;
    }
}

// A label asked again, after its width, text, mode or smallest scale moved
// and back, shows what a new label with those settings shows.
TEST(Labels, ShownTextFollowsEverySettingWhenAskedAgain)
{
    using platform::ui::TextField;
    struct Setting {
        QString text;
        double width;
        int mode;
        double minimumScale;
    };
    const QString amount = QStringLiteral("$1,234,567,890,123.45");
    // Several neighbouring rows differ in a single setting, so an answer kept from the row before
    // would show. The last row equals the first: it checks the way back, and makes the second pass
    // begin by asking again with nothing changed.
    const Setting settings[] = {
        {amount, 80, 4, 1.0},  {amount, 80, 4, 0.6},  {amount, 200, 4, 0.6}, {amount, 80, 3, 1.0},
        {amount, 80, 5, 1.0},  {amount, 60, 5, 1.0},  {amount, 80, 2, 1.0},  {QStringLiteral("Rent\nMarch and April rent"), 70, 4, 1.0},
        {QStringLiteral("$5.00"), 80, 4, 0.6}, {amount, 80, 4, 1.0},
    };
    auto shownBy = [](TextField& label, QFont* drawn) { return label.displayedText(drawn); };
    std::unique_ptr<TextField> reused(TextField::label(QString(), platform::ui::Rect(0, 0, 80, 18)));
    reused->setFont(platform::ui::systemFont(12));
    for (int pass = 0; pass < 2; ++pass)
        for (const Setting& s : settings) {
            reused->setStringValue(s.text);
            reused->setFrameSize({s.width, 18});
            reused->setLineBreakMode(s.mode);
            reused->setMinimumScaleFactor(s.minimumScale);
            // A label without any history serves as the reference for the reused one.
            std::unique_ptr<TextField> fresh(TextField::label(s.text, platform::ui::Rect(0, 0, s.width, 18)));
            fresh->setFont(platform::ui::systemFont(12));
            fresh->setLineBreakMode(s.mode);
            fresh->setMinimumScaleFactor(s.minimumScale);
            QFont a, b;
            EXPECT_EQ(shownBy(*reused, &a), shownBy(*fresh, &b)) << s.text.toStdString() << " " << s.width << " " << s.mode;
            // Compared as well as the text, since the same string may be shown at different sizes.
            EXPECT_EQ(a.pointSizeF(), b.pointSizeF()) << s.text.toStdString() << " " << s.width << " " << s.mode;
        }
    // The elided line is Qt's own elision of the text at that width.
    std::unique_ptr<TextField> label(TextField::label(amount, platform::ui::Rect(0, 0, 80, 18)));
    label->setFont(platform::ui::systemFont(12));
    label->setLineBreakMode(5);
    QFont drawn;
    // No minimum scale is set on this label, and the expected text is measured in its full-size
    // font: 80 less the 4 of margins leaves 76, with the cut in the middle for mode 5.
    EXPECT_EQ(label->displayedText(&drawn), QFontMetricsF(label->font()).elidedText(amount, Qt::ElideMiddle, 76));
}

// The program's style keeps the standard icons it made: each one, asked
// again and in either direction, is still what the base style draws.
TEST(FocusRingStyleIcons, EachStandardIconIsTheBaseStylesInEitherDirection)
{
    struct Case {
        const char* name;
        QStyle::StandardPixmap icon;
    };
    const Case cases[] = {
        {"clear button", QStyle::SP_LineEditClearButton},
        {"back arrow (follows the direction)", QStyle::SP_ArrowBack},
        {"forward arrow (follows the direction)", QStyle::SP_ArrowForward},
        {"dialog ok", QStyle::SP_DialogOkButton},
    };
    FocusRingStyle style;
    std::unique_ptr<QStyle> base(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(base);
    for (const Case& c : cases) {
        // Left to right comes up a second time after right to left, so an icon kept for one
        // direction and handed out for the other would differ from the base style's.
        for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft, Qt::LeftToRight}) {
            QStyleOption option;
            option.direction = direction;
            // Compared as images because QPixmap has no equality operator.
            const QImage mine = style.standardIcon(c.icon, &option).pixmap(16, 16).toImage();
            const QImage theirs = base->standardIcon(c.icon, &option).pixmap(16, 16).toImage();
            // Two null images compare equal, so without this check the next one could pass with
            // nothing drawn.
            EXPECT_FALSE(mine.isNull()) << c.name;
            EXPECT_EQ(mine, theirs) << c.name << " direction " << int(direction);
        }
    }
    // Right to left, the back arrow points the other way.
    QStyleOption ltr, rtl;
    ltr.direction = Qt::LeftToRight;
    rtl.direction = Qt::RightToLeft;
    // Shows that direction really matters for this icon; otherwise the comparisons above would
    // hold even if both styles ignored it.
    EXPECT_NE(style.standardIcon(QStyle::SP_ArrowBack, &ltr).pixmap(16, 16).toImage(),
              style.standardIcon(QStyle::SP_ArrowBack, &rtl).pixmap(16, 16).toImage());
}
