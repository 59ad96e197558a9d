// The pickers on a real X display (run under Xvfb), opened over the main
// window on a real store: the category popover with a search typed, the
// payee picker, the tag check list and both pop-up buttons. Each is painted
// and compared with what it should show; with TALLORA_SCREENSHOT_DIR set, a
// picture of the screen is written for each.
#include "../categories/PickerFixture.h"

#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"
#include "app/categories/CategoriesFlatTableViewController.h"
#include "app/categories/CategoriesPopUpButton.h"
#include "app/categories/PayeesSelectViewController.h"
#include "app/categories/TagsCheckViewController.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/SearchField.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

// Does nothing unless the variable is set, so the tests run the same without it. The folder must
// exist already; the result of the save is not looked at, so a picture that can't be written fails
// no test.
void saveShot(const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    QScreen* s = QGuiApplication::primaryScreen();
    if (!dir.isEmpty() && s)
        s->grabWindow(0).toImage().save(dir + QLatin1Char('/') + name);
}

// Stands in as delegate for all the pickers here and drops every choice, since these tests look at
// state and pictures only. The two categoryDidSelected overloads differ in their argument type,
// and both are needed.
struct Host : CategoriesFlatCheckTableViewControllerDelegate, PayeesSelectViewControllerDelegate, CategoriesPopUpButtonDelegate {
    void categoryDidSelected(const ObjectPtr&) override {}
    void payeesSelectViewController(QObject*, const std::shared_ptr<Payee>&) override {}
    void categoryDidSelected(const std::shared_ptr<TLCategory>&) override {}
};

class PickersOnScreen : public PickerFixture {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before the store and the app delegate are made, but GoogleTest
        // still calls TearDown, which therefore tests delegate_ first.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        PickerFixture::SetUp();
        // Cleared before the app delegate starts, so that settings saved earlier cannot change how
        // the main window comes up.
        UserDefaults::standardUserDefaults()->removeAllObjects();
        // A parent has to be made before its children, since it is passed to them. Everything is
        // type 1 except Salary, which is type 2 and so shows whether a type mask of 1 is
        // respected.
        auto food = category(QStringLiteral("Food & Dining"));
        category(QStringLiteral("Caf\u00e9s"), food);
        auto groceries = category(QStringLiteral("Groceries"), food);
        category(QStringLiteral("Fruit & Vegetables"), groceries);
        category(QStringLiteral("Restaurants"), food);
        auto car = category(QStringLiteral("Car"));
        category(QStringLiteral("Fuel"), car);
        category(QStringLiteral("Parking"), car);
        category(QStringLiteral("Coffee Beans"));
        category(QStringLiteral("Holidays"));
        category(QStringLiteral("Salary"), nullptr, 2);
        for (const char* n : {"Aldi", "Amazon", "Bakery Hansen", "Caf\u00e9 Central", "Cinema City", "Dentist", "Electric Co."})
            payee(QString::fromUtf8(n));
        for (const char* n : {"business", "holiday", "kids", "tax"})
            tag(QString::fromUtf8(n));
        // Launched only after the store is filled, so that the main window opens on the finished
        // data.
        delegate_ = std::make_unique<macTalloraAppDelegate>();
        delegate_->applicationDidFinishLaunching();
        window_ = delegate_->mainWindowController()->window();
        QWidget* w = window_->widget();
        // The popovers are placed against this window and the pictures are taken from the screen,
        // so the window has to be really shown before a test begins.
        ASSERT_TRUE(testsupport::spinUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5s));
        anchor_ = new Button({360, 420, 140, 26});
        anchor_->setTitle(QStringLiteral("Category"));
        window_->contentView()->addSubview(anchor_);
        testsupport::spinFor(200ms);
    }
    void TearDown() override
    {
        // Empty after a skip, when there is no store to stop either.
        if (!delegate_)
            return;
        // Popovers hang on a button inside the main window, so they go first, then the delegate
        // with its window, and the store last. The wait is bounded at two seconds and its result
        // is not checked, so teardown always goes on.
        PopoversManager::sharedPopoverManager()->dismissAllPopovers();
        testsupport::spinUntil([] { return PopoversManager::sharedPopoverManager()->numberOfPopovers() == 0; }, 2s);
        testsupport::spinFor(50ms);
        delegate_.reset();
        PickerFixture::TearDown();
    }
    void show(const std::shared_ptr<TLPopoverController>& popover, Size size)
    {
        // Key status and size are settled before the popover is presented; the wait afterwards
        // lets it appear and paint before anything is measured or typed.
        popover->setWindowCanBecomeKey(true);
        popover->popoverWindow()->setContentSize(size);
        PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor_, anchor_, TLPopoverArrowDirectionUp);
        testsupport::spinFor(300ms);
    }
    // The popover as painted on screen.
    static QImage painted(const std::shared_ptr<TLPopoverController>& popover)
    {
        // grab() renders the widget itself and does not copy the screen, so windows lying over the
        // popover don't affect it. saveShot, by contrast, takes the whole screen.
        return popover->popoverWindow()->widget()->grab().toImage();
    }

    std::unique_ptr<macTalloraAppDelegate> delegate_;
    platform::ui::Window* window_ = nullptr;
    Button* anchor_ = nullptr;
    Host host_;
};

} // namespace

TEST_F(PickersOnScreen, CategoryPopoverWithASearchTyped)
{
    // The mask belongs to the class and not to one list, so it is set before the popover builds
    // its list.
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(1);
    auto popover = CategoriesFlatCheckViewControllerViewController::createPopoverWithDelegate(&host_);
    auto* content = static_cast<CategoriesFlatCheckViewControllerViewController*>(popover->contentViewController());
    CategoriesFlatCheckTableViewController* list = content->getCurrenTableViewController();
    list->setMultiselect(true);
    list->checkCategories({facade->getCategoryWithType(1, QStringLiteral("Car"))->childCategoryWithName(QStringLiteral("Fuel"), false)});
    show(popover, {300, list->currentPopOverHeightSelected()});
    saveShot(QStringLiteral("category-popover.png"));
    QLineEdit* edit = content->txtSearch()->lineEdit();
    edit->setFocus();
    // One key event for each character, as in typing. The line edit inserts the event's text, so
    // the key code need not match.
    for (const QChar ch : QStringLiteral("cafe"))
        key(edit, Qt::Key_unknown, QString(ch));
    key(edit, Qt::Key_Down);
    // The result is dropped on purpose: after a timeout the two checks below say which of the
    // conditions was not met.
    testsupport::spinUntil([&] { return list->currentSearchString() == QStringLiteral("cafe") && list->selectedKeyboardRow() == 2; });
    EXPECT_EQ(list->currentSearchString(), QStringLiteral("cafe"));
    EXPECT_EQ(list->selectedKeyboardRow(), 2);
    const QImage shot = painted(popover);
    EXPECT_GT(shot.height(), 150);
    saveShot(QStringLiteral("category-popover-search.png"));
}

TEST_F(PickersOnScreen, PayeePicker)
{
    auto popover = PayeesSelectViewController::createPopoverWithDelegate(&host_, user->payeesSortedArray(), {QStringLiteral("Fitness First")});
    auto* content = static_cast<PayeesSelectViewController*>(popover->contentViewController());
    content->setOptionalValues({QStringLiteral("new")}, {QStringLiteral("Add a new payee…")});
    show(popover, content->contentSizeForViewInPopover());
    content->payeesTableViewController()->keyPressed_ArrowDown();
    content->payeesTableViewController()->keyPressed_ArrowDown();
    testsupport::spinFor(200ms);
    saveShot(QStringLiteral("payee-picker.png"));
    // Keeps Café Central, Cinema City and Electric Co., the names with a c anywhere in them, along
    // with the option row.
    content->setFilterString(QStringLiteral("c"));
    testsupport::spinFor(200ms);
    saveShot(QStringLiteral("payee-picker-filtered.png"));
    // Only a rough check that the popover has not collapsed; the details are left to the saved
    // pictures.
    EXPECT_GT(painted(popover).height(), 100);
}

TEST_F(PickersOnScreen, TagCheckList)
{
    auto popover = TagsCheckViewController::createPopover();
    auto* content = static_cast<TagsCheckViewController*>(popover->contentViewController());
    TagsCheckTableViewController* list = content->tagsCheckTableViewController();
    // One tag from the store and one name that is not in it. They are checked before the size is
    // asked for, so that the popover is measured with the added name.
    list->checkTags({ReferenceEntry::storedEntry(facade->tagWithName(QStringLiteral("holiday"))), ReferenceEntry::name(QStringLiteral("garden"))});
    show(popover, content->contentSizeForViewInPopover());
    saveShot(QStringLiteral("tag-check-list.png"));
    // Four stored tags plus "garden", which joins the list by being checked; "holiday" is already
    // there and adds nothing.
    EXPECT_EQ(list->tagsArray().size(), 5u);
}

TEST_F(PickersOnScreen, PopUpButtonsAndTheSinglePickList)
{
    auto* categories = new CategoriesPopUpButton({360, 380, 200, 26});
    categories->setDelegate(&host_);
    categories->setCategoryTypeMask(1);
    window_->contentView()->addSubview(categories);
    auto* payees = new PayeesSelectPopUpButton({360, 340, 200, 26});
    payees->setDelegate(&host_);
    payees->setPayeesArray(user->payeesSortedArray());
    payees->setOptionalValues({QStringLiteral("none")}, {QStringLiteral("No payee")});
    window_->contentView()->addSubview(payees);
    // The index counts payees from zero: Aldi 0, Amazon 1, Bakery Hansen 2, Café Central 3. The
    // "No payee" option does not shift it.
    payees->selectItemAtIndex(3);
    testsupport::spinFor(200ms);
    saveShot(QStringLiteral("popup-buttons.png"));
    // Six top-level and nested entries come from Food & Dining, its children and Coffee Beans,
    // three from Car and its children, and one is Holidays; Salary is left out by the mask.
    EXPECT_EQ(categories->numberOfItems(), 10);
    EXPECT_EQ(payees->titleOfSelectedItem(), QStringLiteral("Caf\u00e9 Central"));
    // The menus as they pop up, closed again after the picture.
    for (auto [button, name] : {std::pair<platform::ui::PopUpButton*, const char*>{categories, "category-popup-menu.png"},
                                std::pair<platform::ui::PopUpButton*, const char*>{payees, "payee-popup-menu.png"}}) {
        bool seen = false;
        // Armed before the click because performClick has to stay in the menu until this closes
        // it. The flag is captured by reference and is read right after the click, so the timer
        // must fire while the menu is open.
        QTimer::singleShot(400, qApp, [&seen, name] {
            saveShot(QString::fromLatin1(name));
            seen = QApplication::activePopupWidget() != nullptr;
            if (QWidget* menu = QApplication::activePopupWidget())
                menu->close();
        });
        button->performClick();
        EXPECT_TRUE(seen) << name;
    }

    // Without a delegate, as nothing is picked here; the list is only opened for its picture.
    auto popover = CategoriesFlatTableViewController::createPopoverWithDelegate(
        static_cast<CategoriesFlatTableViewControllerDelegate*>(nullptr), 1);
    show(popover, popover->contentViewController()->contentSizeForViewInPopover());
    saveShot(QStringLiteral("single-pick-list.png"));
}
