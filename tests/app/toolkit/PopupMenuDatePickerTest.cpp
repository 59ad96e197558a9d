// Popup menus built from entries, button-group choices, the date popovers
// and the plain help popover.
#include "app/toolkit/PopoverHelpTextController.h"
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "app/toolkit/TLPopupMenuController.h"
#include "support/TestSupport.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QFontMetrics>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Drives menu, date picker and help popover controllers through their public calls and checks what
// they report back. A recorder subclass or a small delegate struct appends each callback to a
// list, and the test then reads that list. Showing a menu does not return until the menu closes,
// so a timer set beforehand makes the choice from inside the menu's own event loop. The other
// controllers are driven directly, by performing an item's action, clicking a button or emitting a
// calendar signal. Delegates live on the test's stack next to the controllers that report to them.
struct DatePickerRecorder : TLPopupMenuController {
    QList<QVariantMap> chosen;
    void menuItemDidSelectWithDictionary(const QVariantMap& e) override { chosen.push_back(e); }
};

// Chooses the menu entry at the index once the real menu shows.
void chooseWhenShown(Menu* menu, int index, QStringList* shownTitles = nullptr)
{
    // The timer has to be armed before showInView, because the caller gets no control back while
    // the menu is up. The lambda keeps raw pointers, so the menu and the title list must still
    // exist when it fires 30 ms later.
    QTimer::singleShot(30, [menu, index, shownTitles] {
        QMenu* q = menu->trackingMenu();
        // With no menu on screen the helper gives up: no title is recorded and no entry is
        // triggered.
        if (!q)
            return;
        if (shownTitles) {
            for (QAction* a : q->actions())
                shownTitles->push_back(a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        // The index counts separators too, since actions() contains them, and it must be smaller
        // than the number of actions. A negative index triggers nothing, so the menu just closes.
        if (index >= 0)
            q->actions()[index]->trigger();
        // Triggering an action from code does not close a QMenu, so this call is what lets
        // showInView return.
        q->close();
    });
}

} // namespace

TEST(PopupMenus, ChoicesPastSeparatorsMapToTheirEntries)
{
    Window w({0, 0, 300, 200});
    w.makeKeyAndOrderFront();
    auto* anchor = new View({50, 50, 100, 30});
    w.contentView()->addSubview(anchor);

    DatePickerRecorder menu;
    // An entry without a value becomes a disabled heading, and the separator label becomes a
    // separator that takes an index of its own. The items are therefore Sort by 0, Date 1,
    // separator 2, Amount 3 and Payee 4, while the values are 1, 2 and 3.
    menu.setMenuArray({TLPopupMenuController::dictionaryWithLabel("Sort by", {}),
                       TLPopupMenuController::dictionaryWithLabel("Date", 1),
                       TLPopupMenuController::dictionaryWithLabel(kMenuSeperatorLabelString),
                       TLPopupMenuController::dictionaryWithLabel("Amount", 2),
                       TLPopupMenuController::dictionaryWithLabel("Payee", 3)});
    Menu* m = menu.popupMenu();
    ASSERT_EQ(m->numberOfItems(), 5);
    EXPECT_FALSE(m->itemAtIndex(0)->isEnabled());  // no value: a heading
    EXPECT_TRUE(m->itemAtIndex(2)->isSeparatorItem());

    QStringList shown;
    // Item 4 is Payee, whose value is 3, so mixing up item index and value would show in the check
    // below.
    chooseWhenShown(m, 4, &shown);
    menu.showInView(anchor);
    EXPECT_EQ(shown, (QStringList{"Sort by", "Date", "-", "Amount", "Payee"}));
    ASSERT_EQ(menu.chosen.size(), 1);
    EXPECT_EQ(menu.chosen[0].value(kTLPopupMenuValueKey), 3);

    // The second argument tells whether earlier marks stay. Value 2 marks item 3, value 1 with
    // true adds item 1, and value 3 with false clears both before it marks item 4.
    menu.selectValue(2, false);
    menu.selectValue(1, true);
    EXPECT_EQ(m->itemAtIndex(1)->state(), MenuItem::OnState);
    EXPECT_EQ(m->itemAtIndex(3)->state(), MenuItem::OnState);
    menu.selectValue(3, false);
    EXPECT_EQ(m->itemAtIndex(1)->state(), MenuItem::OffState);
    EXPECT_EQ(menu.selectedMenuItem(), m->itemAtIndex(4));
    menu.selectValue(99, false);  // no match: only cleared
    EXPECT_EQ(menu.selectedMenuItem(), nullptr);
    // Enabling also looks the entry up by value: 2 is Amount, which sits at index 3 behind the
    // separator.
    menu.enableValue(2, false);
    EXPECT_FALSE(m->itemAtIndex(3)->isEnabled());
    EXPECT_EQ(menu.menuById(1), m->itemAtIndex(1));
    EXPECT_EQ(menu.menuById(42), nullptr);

    // Escape-like close: nothing chosen.
    chooseWhenShown(m, -1);
    menu.showInView(anchor);
    // The one entry is still the Payee choice from the first showing.
    EXPECT_EQ(menu.chosen.size(), 1);
}

TEST(PopupMenus, ButtonGroupsReportValueAndPosition)
{
    // One recorder serves both delegate interfaces, so got holds the value and position pairs of
    // the menu, the popover buttons and the popup button in the order they arrive.
    struct D : ButtonsGroupPopupMenuControllerDelegate, ButtonsGroupPopupButtonControllerDelegate {
        std::vector<std::pair<QVariant, int>> got;
        void buttonsGroupControllerDidPressButton(ButtonsGroupPopupMenuController*, const QVariant& v, int i) override { got.emplace_back(v, i); }
        void buttonsGroupPopupButtonDidPressButton(ButtonsGroupPopupButton*, const QVariant& v, int i) override { got.emplace_back(v, i); }
    } d;
    auto group = ButtonsGroupPopupMenuController::createPopoverControllerWithDelegate(&d, {"A", "B", "C"}, {10, 20});
    EXPECT_FALSE(group->popupMenu()->itemAtIndex(2)->isEnabled());  // more titles than values
    // Selecting by value moves the mark to B. Performing item 0 then reports value 10 at position
    // 0 and moves the selection to 10.
    group->setSelectedValue(20);
    EXPECT_EQ(group->selectedMenuItem(), group->popupMenu()->itemAtIndex(1));
    group->popupMenu()->itemAtIndex(0)->performAction();
    EXPECT_EQ(d.got.back(), std::make_pair(QVariant(10), 0));
    EXPECT_EQ(group->selectedValue(), 10);

    auto pop = ButtonsGroupPopupMenuController::createTLPopoverControllerWithDelegate(&d, {120, 30}, {"X", "Y", "Z"}, {1, 2, 3});
    // Three buttons of height 30 are stacked without gaps, which gives 90.
    EXPECT_EQ(pop->popover()->contentViewController()->view()->height(), 90);
    ASSERT_EQ(pop->popoverButtons().size(), 3u);
    EXPECT_EQ(pop->popoverButtons()[0]->y(), 0);
    pop->popoverButtons()[2]->performClick();
    EXPECT_EQ(d.got.back(), std::make_pair(QVariant(3), 2));
    // In the popover form a click is reported to the delegate but leaves no selected value behind.
    EXPECT_FALSE(pop->selectedValue().isValid());

    ButtonsGroupPopupButton button({0, 0, 120, 24});
    button.setDelegate(&d);
    QStringList titles;
    QVariantList values;
    // Seven titles give eight items, because a separator is put before the last one. T5 is item 5,
    // the separator is item 6 and T6 is item 7.
    for (int i = 0; i < 7; ++i) {
        titles << QString("T%1").arg(i);
        values << i * 100;
    }
    button.setTitlesForecast(titles, values);
    EXPECT_EQ(button.numberOfItems(), 8);
    EXPECT_TRUE(button.itemAtIndex(6)->isSeparatorItem());
    // The reported position leaves the separator out: item 7 arrives as position 6 with value 6 *
    // 100 = 600.
    button.chooseItemAtIndex(7);
    EXPECT_EQ(d.got.back(), std::make_pair(QVariant(600), 6));
    // The way back from value to item has to count the separator again, so 600 selects item 7.
    button.setSelectedValue(600);
    EXPECT_EQ(button.indexOfSelectedItem(), 7);
    EXPECT_EQ(button.selectedValue(), 600);
}

TEST(DatePopovers, TheCalendarReportsItsPick)
{
    // Both delegates write into the same vector, so it must be cleared before the second
    // controller is tested.
    struct D : SelectDateCalendarViewControllerDelegate, DatePickerExControllerDelegate {
        std::vector<Date> dates;
        void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& d) override { dates.push_back(d); }
        void datePickerExControllerDidSelectDate(DatePickerExController*, const Date& d) override { dates.push_back(d); }
    } d;
    // Noon local time gives the date a time of day that can be recognised: the click below must
    // change the day and keep 12:00.
    const Date start = Date::dateWithTimeIntervalSince1970(QDateTime(QDate(2026, 3, 10), QTime(12, 0)).toSecsSinceEpoch());
    auto popover = SelectDateCalendarViewController::createPopoverWithDelegate(&d, start, false);
    auto* cal = qobject_cast<SelectDateCalendarViewController*>(popover->contentViewController());
    ASSERT_NE(cal, nullptr);
    // The month grid fits whole: the weekday headers are not clipped.
    const QSize grid = cal->pickerDate()->calendarWidget()->minimumSizeHint();
    const Size shown = cal->contentSizeForViewInPopover();
    EXPECT_GE(shown.width, std::max(152, grid.width()));
    EXPECT_GE(shown.height, std::max(140, grid.height()));
    EXPECT_EQ(cal->pickerDate()->datePickerElements(), 224u);
    EXPECT_EQ(cal->pickerDate()->dateValue(), start);

    // A click on the 14th: the delegate hears it through the validation and the action.
    emit cal->pickerDate()->calendarWidget()->clicked(QDate(2026, 3, 14));
    ASSERT_EQ(d.dates.size(), 2u);
    const QDateTime picked = QDateTime::fromSecsSinceEpoch(qint64(d.dates[0].timeIntervalSince1970()));
    EXPECT_EQ(picked.date(), QDate(2026, 3, 14));
    EXPECT_EQ(picked.time(), QTime(12, 0));
    // One click reports the same date twice, so a delegate of this controller has to cope with the
    // repeat.
    EXPECT_EQ(d.dates[1], d.dates[0]);

    auto clock = SelectDateCalendarViewController::createAndShowClock(true, false);
    EXPECT_EQ(clock->pickerDate()->datePickerElements(), 14u);
    EXPECT_EQ(clock->contentSizeForViewInPopover(), (Size{300, 140}));

    d.dates.clear();
    auto ex = DatePickerExController::createWithDelegate(&d);
    // Each picker's weekday headers fit their columns whole, in the longest form that does.
    for (QCalendarWidget* month : {cal->pickerDate()->calendarWidget(), ex->datePickerView()->calendarWidget()}) {
        // The names are measured in the form the header uses, with the picker's own font and
        // locale, so the check holds for other languages as well.
        const bool shortNames = month->horizontalHeaderFormat() == QCalendarWidget::ShortDayNames;
        const QFontMetrics metrics(month->font());
        int widest = 0;
        for (int day = 1; day <= 7; ++day)
            widest = std::max(widest, metrics.horizontalAdvance(month->locale().dayName(day, shortNames ? QLocale::ShortFormat : QLocale::NarrowFormat)));
        // Seven weekday columns share the width, and the integer division rounds the limit down.
        EXPECT_LE(widest, month->width() / 7) << (shortNames ? "short names" : "single letters");
    }
    EXPECT_EQ(ex->btnToday()->title(), "Today");
    EXPECT_EQ(ex->btnGo()->title(), "Go");
    // Setting a date reports nothing by itself. Go reports the start date and Today reports the
    // current time, which makes two entries. A missing date falls back to now, and the five
    // seconds allow for the time the test takes.
    ex->setDate(start);
    ex->btnGo()->performClick();
    ex->setDate(std::nullopt);
    EXPECT_LT(std::abs(ex->date().timeIntervalSinceDate(Date::now())), 5);
    ex->tapToday(nullptr);
    ASSERT_EQ(d.dates.size(), 2u);
    EXPECT_EQ(d.dates[0], start);
    EXPECT_LT(std::abs(d.dates[1].timeIntervalSinceDate(Date::now())), 5);
}

TEST(HelpPopovers, PlainTextIsLaidOutAroundTheMeasuredText)
{
    auto popover = PopoverHelpTextController::createPopoverWithText("Short help.");
    auto* c = qobject_cast<PopoverHelpTextController*>(popover->contentViewController());
    ASSERT_NE(c, nullptr);
    const Size text = sizeWithFont("Short help.", c->textLabel()->font(), {280, 2000}, c->textLabel()->lineBreakMode());
    // The view adds 30 to the measured width and 40 to the measured height, and the label starts
    // 10 in from both edges.
    EXPECT_EQ(c->view()->frame().size, (Size{text.width + 30, text.height + 40}));
    EXPECT_EQ(c->textLabel()->frame().origin, (Point{10, 10}));
    EXPECT_EQ(c->textLabel()->stringValue(), "Short help.");
    // A thousand characters must wrap at the 280 limit, so the view gets no wider than 310.
    auto wide = PopoverHelpTextController::createPopoverWithText(QString("word ").repeated(200));
    EXPECT_LE(wide->contentViewController()->view()->width(), 280 + 30);
}

#include "app/toolkit/PopoverHelpDynamicTextController.h"

TEST(HelpPopovers, AccordionOpensOneSubParagraphAndPushesLaterTitlesDown)
{
    // Blank lines separate the paragraphs and the first one is the main text. A later paragraph is
    // split at its first colon, so "one: with colon" keeps its own colon, and a paragraph without
    // a colon gets no title.
    auto popover = PopoverHelpDynamicTextController::createPopoverWithText(
        "Main text.\n\nFirst: one: with colon\n\nno title here\n\nSecond: two");
    auto* c = qobject_cast<PopoverHelpDynamicTextController*>(popover->contentViewController());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->subParagraphTitlesArray(), (QStringList{"First", "Second"}));
    EXPECT_EQ(c->subParagraphTextArray(), (QStringList{"one: with colon", "two"}));
    const auto ys = c->subParagraphButtonsYPosArray();
    ASSERT_EQ(ys.size(), 2u);
    EXPECT_EQ(ys[1] - ys[0], 34);
    // The collapsed height is the last title's position plus its 34 step and 20 more.
    EXPECT_EQ(c->collapsedContentSize().height, ys[1] + 34 + 20);

    auto buttons = c->subParagraphButtonsArray();
    c->tapParagraphButton(buttons[0]);
    EXPECT_EQ(c->expandedParagraph(), 0);
    EXPECT_FALSE(c->subParagraphExpandedTextLabel()->hidden());
    ASSERT_TRUE(testsupport::spinUntil([&] { return buttons[1]->y() > ys[1]; }, std::chrono::seconds(2)));
    // The first wait ends as soon as the second title starts to move. This one lets the slide
    // finish, so that the collapse starts from a settled layout.
    testsupport::spinFor(std::chrono::milliseconds(400));
    EXPECT_GT(buttons[1]->y(), ys[1]);
    EXPECT_EQ(buttons[0]->y(), ys[0]);
    // Tapping the open title again closes it. The later title must return to exactly its old
    // position, and the text label is checked after that wait.
    c->tapParagraphButton(buttons[0]);
    EXPECT_EQ(c->expandedParagraph(), -1);
    EXPECT_TRUE(testsupport::spinUntil([&] { return buttons[1]->y() == ys[1]; }));
    EXPECT_TRUE(c->subParagraphExpandedTextLabel()->hidden());

    auto plain = PopoverHelpDynamicTextController::createPopoverWithText("Only a main paragraph.");
    EXPECT_TRUE(qobject_cast<PopoverHelpDynamicTextController*>(plain->contentViewController())->subParagraphButtonsArray().empty());
}
