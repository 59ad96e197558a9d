// Every transaction field in a gallery window of the real program, on a real
// X display (run under Xvfb) over a real store, driven from the keyboard
// only: Tab walks the chain from the account button to the date control and
// on around the loop; each picker opens, is stepped and chosen with keys, and
// Escape closes it. With TALLORA_SCREENSHOT_DIR set, pictures of the screen
// are written.
#include "../transactions/FieldsFixture.h"

#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/transactions/fields/AttachImagesField.h"
#include "app/transactions/fields/CurrencyTableViewController.h"
#include "app/transactions/fields/FieldControls.h"
#include "app/transactions/fields/MasterSlaveSwitchField.h"
#include "app/transactions/fields/MultiValueButtonField.h"
#include "app/transactions/fields/SwitchField.h"
#include "app/transactions/fields/TransactionAccountField.h"
#include "app/transactions/fields/TransactionAmountField.h"
#include "app/transactions/fields/TransactionCategoryField.h"
#include "app/transactions/fields/TransactionDateField.h"
#include "app/transactions/fields/TransactionFieldsGallery.h"
#include "app/transactions/fields/TransactionNoteField.h"
#include "app/transactions/fields/TransactionPayeeField.h"
#include "app/transactions/fields/TransactionRepeatField.h"
#include "app/transactions/fields/TransactionTagsField.h"

#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// Grabs window id 0, the whole primary screen, so that popovers and menus, which are windows of
// their own, are in the picture as well. Without the directory variable, or without a screen,
// nothing is written. The result of the save is not looked at, so a picture that cannot be written
// does not fail a test.
void saveShot(const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    QScreen* s = QGuiApplication::primaryScreen();
    if (!dir.isEmpty() && s)
        s->grabWindow(0).toImage().save(dir + QLatin1Char('/') + name);
}

} // namespace

// Starts the program's delegate over the store that FieldsFixture sets up, and opens the gallery
// on top of its main window. The tests then act through press() and typeText(), which send to the
// focused widget, and poll with waitFor(), because focus and window activation arrive from the X
// server some time after they are asked for.
class FieldsGalleryOnScreen : public FieldsFixture {
protected:
    void SetUp() override
    {
        // A skip returns from SetUp at once, before the base set-up has run. GoogleTest still
        // calls TearDown after it, which finds delegate_ null.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        FieldsFixture::SetUp();
        // A short fade lets popovers come and go well inside the 3 s that waitFor() allows.
        FloePopoverWindowController::setFadeDuration(0.05);
        // The currency test reaches GBP with two presses of Down, so a change to these codes can
        // move the row it lands on.
        user->appSettings()->setCurrenciesToDisplay(QStringLiteral("USD,EUR,GBP,JPY"));
        user->appSettings()->setDefaultCurrency(QStringLiteral("USD"));
        // The accounts differ in currency on purpose: picking Savings turns the amount's target to
        // EUR, and choosing GBP after that calls for the conversion rows.
        checking = cash(QStringLiteral("Checking"), QStringLiteral("USD"));
        savings = cash(QStringLiteral("Savings"), QStringLiteral("EUR"));
        auto food = category(QStringLiteral("Food & Dining"));
        category(QStringLiteral("Groceries"), food);
        category(QStringLiteral("Restaurants"), food);
        auto car = category(QStringLiteral("Car"));
        category(QStringLiteral("Fuel"), car);
        // "Cinema City" is the one payee that contains "ci", so a single Down after typing that
        // must reach it.
        for (const char* n : {"Bakery Hansen", "Caf\u00e9 Central", "Cinema City", "Dentist"})
            facade->createPayeeForUser(user, QString::fromUtf8(n));
        for (const char* n : {"business", "holiday", "kids"})
            facade->createTagForUser(user, QString::fromUtf8(n));
        // The description list needs past transactions to draw on, so each text is stored as a
        // withdrawal from Checking. Of the three, just "Coffee beans" contains "co", which the
        // type-ahead test relies on.
        for (const char* d : {"Coffee beans", "Cinema tickets", "Groceries for the week"})
            testsupport::TransactionEntry().account(checking).description(QString::fromUtf8(d)).amount(4).date(Date::now()).createWithdraw(*facade);
        window.reset();  // the program's own windows from here on
        delegate_ = std::make_unique<macTalloraAppDelegate>();
        delegate_->applicationDidFinishLaunching();
        platform::ui::Window* main = delegate_->mainWindowController()->window();
        // windowHandle() is null until the native window exists, so it is tested before
        // isExposed().
        ASSERT_TRUE(testsupport::spinUntil([&] { return main->widget()->windowHandle() && main->widget()->windowHandle()->isExposed(); }, 5s));
        gallery = std::make_unique<TransactionFieldsGallery>();
        gallery->show(main);
        QWidget* w = gallery->window()->widget();
        // Being exposed is not enough here: until the gallery is also the active window,
        // focusWidget() may be null or lie in the main window, and the first keys would go astray.
        ASSERT_TRUE(testsupport::spinUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed() && QApplication::activeWindow() == w; }, 5s));
        testsupport::spinFor(200ms);
    }
    void TearDown() override
    {
        // After a skip the base SetUp never ran, so the base TearDown must not run either.
        if (!delegate_)
            return;
        // Popovers go first and are waited for while the gallery they belong to is still alive.
        // Then the gallery goes, before the delegate whose main window it was shown on, and the
        // base fixture with the store comes last. The short spin in between lets deletions that
        // were queued take place.
        PopoversManager::sharedPopoverManager()->dismissAllPopovers();
        testsupport::spinUntil([] { return PopoversManager::sharedPopoverManager()->numberOfPopovers() == 0; }, 2s);
        gallery.reset();
        testsupport::spinFor(50ms);
        delegate_.reset();
        FieldsFixture::TearDown();
    }
    // A key typed on the keyboard: it goes to whatever has the focus.
    static void press(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A key press can close a popover and delete the very widget it was sent to. The QPointer
        // turns null in that case, and the release below is left out instead of reaching a dead
        // object.
        QPointer<QWidget> target = QApplication::focusWidget();
        if (!target)
            target = QApplication::activeWindow();
        // A failed ASSERT returns from this helper but not from the test that called it, which
        // carries on with the failure recorded.
        ASSERT_NE(target, nullptr);
        QTest::keyPress(target, k, mods);
        if (target)
            QTest::keyRelease(target, k, mods);
        // Runs the event loop briefly, so that focus changes and queued work caused by the key are
        // done before the caller looks.
        testsupport::spinFor(30ms);
    }
    static void typeText(const QString& text)
    {
        // The focus is looked up again for each character, since the first one may open a list and
        // so change which widget has the keyboard.
        for (QChar c : text) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QTest::keyClicks(target, QString(c));
            testsupport::spinFor(10ms);
        }
    }
    // Polls for up to 3 s and returns whether the condition came true, so callers can wrap it in
    // ASSERT_TRUE or EXPECT_TRUE.
    static bool waitFor(const std::function<bool()>& cond) { return testsupport::spinUntil(cond, 3s); }

    // Members are destroyed in reverse order, so the gallery goes before the delegate here too,
    // should TearDown not have reset them.
    std::unique_ptr<macTalloraAppDelegate> delegate_;
    std::unique_ptr<TransactionFieldsGallery> gallery;
    std::shared_ptr<TLAccount> checking, savings;
};

// Checks that the fields can be seen and painted, then follows the focus chain forwards once
// around and one step backwards.
TEST_F(FieldsGalleryOnScreen, EveryFieldIsShownAndTabWalksTheLoop)
{
    saveShot(QStringLiteral("fields-gallery.png"));
    TransactionAccountField* account = gallery->accountField();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == account->fromBtn(); }));
    for (const auto& f : gallery->fields()) {
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->isVisible()) << f->metaObject()->className();
        EXPECT_GT(f->height(), 0);
        const QImage painted = f->grab().toImage();
        EXPECT_FALSE(painted.isNull());
    }

    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), gallery->dateField()->transactionDateButton()->qtEditor()) << "the first Tab lands on the date control";
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), gallery->amountField()->fromAmountField()->lineEdit());
    // Around the loop and back to the account button.
    int steps = 2;
    // The limit of 40 ends the walk if the chain never returns to the account button. The count
    // starts at 2 for the two Tabs pressed above, so with 15 stops in the loop it would end at 15.
    while (QApplication::focusWidget() != account->fromBtn() && steps < 40) {
        press(Qt::Key_Tab);
        ++steps;
    }
    EXPECT_EQ(QApplication::focusWidget(), account->fromBtn());
    EXPECT_GE(steps, 15) << "every field takes part";
    // One step back from the start must land on the last stop. The check button is a wrapper, and
    // findChild() gives the first widget inside it, which is the one that takes the focus.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), gallery->switchField()->checkButton()->findChild<QWidget*>()) << "Shift+Tab goes back around";
}

// Follows one choice through two fields: the account sets the target currency, and a different
// source currency then makes the amount field taller. For both fields isFirstResponder() serves as
// the sign that the picker is open.
TEST_F(FieldsGalleryOnScreen, TheAccountAndCurrencyPickersWorkFromTheKeyboard)
{
    TransactionAccountField* account = gallery->accountField();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == account->fromBtn(); }));
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return account->isFirstResponder(); })) << "Space opens the account picker";
    testsupport::spinFor(150ms);
    saveShot(QStringLiteral("fields-account-picker.png"));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !account->isFirstResponder(); }));
    EXPECT_EQ(account->fromBtn()->title(), QStringLiteral("Savings"));
    EXPECT_EQ(gallery->amountField()->toCurrency(), QStringLiteral("EUR")) << "the amount follows the account";

    TransactionAmountField* amount = gallery->amountField();
    // The focus comes back some time after the picker closes. Moving on before that would let the
    // late return take the focus off the currency button.
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == account->fromBtn(); })) << "the keyboard is back on the button";
    amount->currencyBtn()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return amount->isFirstResponder(); })) << "Space opens the currency list";
    testsupport::spinFor(150ms);
    saveShot(QStringLiteral("fields-currency-list.png"));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !amount->isFirstResponder(); })) << "Return picks";
    EXPECT_EQ(amount->fromCurrency(), QStringLiteral("GBP"));
    // The result is dropped on purpose: if the wait runs out, the EXPECT below fails and prints
    // the height that was found.
    testsupport::spinUntil([&] { return amount->expectedHeight() == 105; });
    EXPECT_EQ(amount->expectedHeight(), 105) << "GBP into a EUR account shows the conversion rows";
    saveShot(QStringLiteral("fields-gallery-conversion.png"));

    // Opens the list a second time to show that Escape leaves the earlier choice of GBP as it was.
    amount->currencyBtn()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return amount->isFirstResponder(); }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !amount->isFirstResponder(); })) << "Escape closes";
    EXPECT_EQ(amount->fromCurrency(), QStringLiteral("GBP"));
}

// Both boxes filter as text is typed while the caret stays in them, so Down and Return are sent to
// the line edit and must still act on the list.
TEST_F(FieldsGalleryOnScreen, TypeAheadListsKeepTheCaretAndPickWithReturn)
{
    TransactionPayeeField* payee = gallery->payeeField();
    payee->payeeTextField()->lineEdit()->setFocus(Qt::TabFocusReason);
    typeText(QStringLiteral("ci"));
    ASSERT_TRUE(waitFor([&] { return payee->isFirstResponder(); })) << "typing opens the payee list";
    EXPECT_EQ(QApplication::focusWidget(), payee->payeeTextField()->lineEdit()) << "the box keeps the caret";
    testsupport::spinFor(150ms);
    saveShot(QStringLiteral("fields-payee-typeahead.png"));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !payee->isFirstResponder(); }));
    EXPECT_EQ(payee->payee(), QStringLiteral("Cinema City"));

    TransactionDescriptionField* description = gallery->descriptionField();
    description->descriptionField()->lineEdit()->setFocus(Qt::TabFocusReason);
    typeText(QStringLiteral("co"));
    ASSERT_TRUE(waitFor([&] { return description->isFirstResponder(); }));
    EXPECT_EQ(QApplication::focusWidget(), description->descriptionField()->lineEdit());
    saveShot(QStringLiteral("fields-description-history.png"));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !description->isFirstResponder(); }));
    EXPECT_EQ(description->text(), QStringLiteral("Coffee beans"));
    // Escape closes a list opened with Down.
    description->descriptionField()->lineEdit()->clear();
    // The box is empty by now, so it is the key and not a match for typed text that has to open
    // the list.
    press(Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return description->isFirstResponder(); }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !description->isFirstResponder(); }));
}

// Goes through four pickers in one run. Each must give the keyboard back to the gallery before the
// next is used.
TEST_F(FieldsGalleryOnScreen, CategoryTagsRepeatAndSymbolPickersFromTheKeyboard)
{
    TransactionCategoryField* category = gallery->categoryField();
    category->categoryBtn()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return category->isFirstResponder(); }));
    // typeText() sends to the focused widget, so the popover has to be the active window first, or
    // the search letters would go to the gallery.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == category->categoriesPopover()->popoverWindow()->widget(); }))
        << "the list takes the keyboard";
    typeText(QStringLiteral("fuel"));
    testsupport::spinFor(100ms);
    CategoriesFlatCheckTableViewController* table = category->categoriesTable();
    ASSERT_NE(table, nullptr);
    long fuelRow = -1;
    // Turns the place of "Fuel" in the array into a table row by adding firstCategoryRow(): index
    // 3 with a first row of 1 would be row 4. Entries whose category is gone or is not a
    // TLCategory are passed over, and fuelRow stays -1 if there is no match.
    for (size_t i = 0; i < table->expandedCategoriesArray().size(); ++i) {
        auto c = std::dynamic_pointer_cast<TLCategory>(table->expandedCategoriesArray()[i]->category.lock());
        if (c && c->name() == QLatin1String("Fuel"))
            fuelRow = table->firstCategoryRow() + long(i);
    }
    ASSERT_GE(fuelRow, 0);
    // Reads the selected row afresh before each press and steps towards the target, so it works
    // from above or below: from row 1 to row 3 takes two Downs. Eight presses are the limit, and
    // the check below reports a miss.
    for (int i = 0; i < 8 && table->selectedKeyboardRow() != fuelRow; ++i)
        press(table->selectedKeyboardRow() < fuelRow ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(table->selectedKeyboardRow(), fuelRow) << "the arrows step the list while typing stays in the search box";
    saveShot(QStringLiteral("fields-category-list.png"));
    press(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !category->isFirstResponder(); }));
    EXPECT_EQ(category->categoryBtn()->title(), QStringLiteral("Fuel"));

    TransactionTagsField* tags = gallery->tagsField();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == gallery->window()->widget(); })) << "the keyboard is back";
    tags->tagsTokenField()->lineEdit()->setFocus(Qt::TabFocusReason);
    // Each semicolon ends a token. "Trip" differs from "trip" in case alone and counts as a
    // repeat, so one tag is left.
    typeText(QStringLiteral("trip;Trip;"));
    // The repeated tag goes a moment after it became a token.
    testsupport::spinUntil([&] { return tags->tagsNames() == QStringList{QStringLiteral("trip")}; });
    EXPECT_EQ(tags->tagsNames(), QStringList{QStringLiteral("trip")});
    tags->addTagsBtn()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return tags->isFirstResponder(); }));
    saveShot(QStringLiteral("fields-tags-list.png"));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !tags->isFirstResponder(); }));

    TransactionRepeatField* repeat = gallery->repeatField();
    QWidget* repeatBox = repeat->repeatBtn()->findChild<QWidget*>();
    ASSERT_NE(repeatBox, nullptr);
    repeatBox->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_TRUE(repeat->isRepeat());
    EXPECT_TRUE(waitFor([&] { return repeat->height() == 122; })) << "the gallery re-stacks for the new height";
    repeat->repeatUnitBtn()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return repeat->periodSelectPopover() != nullptr; }));
    saveShot(QStringLiteral("fields-repeat-units.png"));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return repeat->repeatUnit() == TransactionRepeatField::Year; }));

    // The symbol menu is a real menu: stepped and chosen with keys too.
    MultiValueButtonField* symbol = gallery->symbolField();
    symbol->valuesButton()->setFocus(Qt::TabFocusReason);
    // The timer is set before the key is pressed, because a menu that runs its own event loop
    // keeps press() from returning until it closes. If no popup is open after 300 ms nothing is
    // sent, and the check for a selected value fails.
    QTimer::singleShot(300, [] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    press(Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return symbol->selectedValue().has_value(); }));
    testsupport::spinFor(100ms);
    saveShot(QStringLiteral("fields-gallery-filled.png"));
}

// Changes one date from two places, the edit control and the calendar, and measures both steps
// from the same starting value.
TEST_F(FieldsGalleryOnScreen, TheDateIsSteppedInItsControlAndInTheCalendar)
{
    TransactionDateField* date = gallery->dateField();
    QDateTimeEdit* editor = date->transactionDateButton()->qtEditor();
    editor->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == editor; }));
    // Down acts on the current section, so the day has to be chosen for the step to be one day.
    editor->setCurrentSection(QDateTimeEdit::DaySection);
    const Date before = date->date();
    const int changes = gallery->changes();
    press(Qt::Key_Down);
    // A day is 86400 s, but one on which the clocks change lasts 82800 or 90000 s. The tolerance
    // of 3700 s takes in that hour and still tells one day from two.
    EXPECT_NEAR(date->date().timeIntervalSinceDate(before), -86400, 3700) << "Down steps the day back";
    EXPECT_EQ(gallery->changes(), changes + 1);

    date->calendarButton()->performClick();
    // The popover and its window may not exist yet while this polls, hence the null checks before
    // the window is compared.
    ASSERT_TRUE(waitFor([&] { return date->miniCalendarPopover() && date->miniCalendarPopover()->popoverWindow() &&
                                     QApplication::activeWindow() == date->miniCalendarPopover()->popoverWindow()->widget(); }));
    saveShot(QStringLiteral("fields-calendar.png"));
    press(Qt::Key_Left);
    // Left moves one more day back from the date already stepped, so the distance from the start
    // is now 172800 s.
    EXPECT_NEAR(date->date().timeIntervalSinceDate(before), -2 * 86400, 3700) << "the field follows the calendar";
    press(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == editor; })) << "Return closes the calendar";
}
