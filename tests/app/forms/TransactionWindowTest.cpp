// The transaction window: forms by kind code through the registry, tabs of
// kinds without a form disabled, values carried from one tab to the next
// (with a test form standing for the income form), and the Tab loop rules.
#include "FormFixture.h"

#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/transactions/forms/RefundTransactionVC.h"
#include "app/transactions/forms/TransferTransactionVC.h"

#include "app/accounts/AccountForms.h"
#include "app/settings/CustomFormsSettingsViewController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/model/AppSettings.h"
#include "app/accounts/AccountsHooks.h"
#include "app/accounts/TLAccountsViewController.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

// Stands for a form another area builds; records what it was handed.
class RecordingForm : public TransactionBaseVC {
public:
    // Holds the cheque argument exactly as it came in, before the base class puts it into a field,
    // so a check can tell the text that was passed from what a field made of it.
    QString carriedCheque;
    // Counts the handovers. One tab switch is expected to make exactly one, so a second call or a
    // missing one shows up here even when the field values look right.
    int updates = 0;
    // Notes the call and then lets the base class do the real work, so the form behaves like an
    // ordinary one with two extra records on the side.
    void updateWithAccounts(const AccountList& accounts, const QString& description, const QString& payee, double amount,
                            const QString& currency, const CategoryList& categories, const Date& date,
                            const std::vector<ImageListObject>& images, const QString& cheque, const QString& memo,
                            const QStringList& tagsNames, const QString& investmentSymbol) override
    {
        ++updates;
        carriedCheque = cheque;
        // The arguments must go on unchanged: the checks after a tab switch read description,
        // payee, amount, date and images back through the form's own getters, which would find
        // nothing if the call stopped here.
        TransactionBaseVC::updateWithAccounts(accounts, description, payee, amount, currency, categories, date, images, cheque, memo,
                                              tagsNames, investmentSymbol);
    }
};

} // namespace

// The form factories sit in a static registry that outlives a single test. Tests here replace or
// remove entries freely and rely on this class to put them back.
class TransactionWindowTest : public FormFixture {
protected:
    // Runs even when a test body stops early at an ASSERT, so a null or RecordingForm factory does
    // not leak into the next test. Expense is not registered again because no test in this class
    // replaces it. The base teardown comes last.
    void TearDown() override
    {
        // The program's own forms back for the tests that follow.
        TransactionsVC::registerFormFactory(TransactionsVC::Income,
                                            [](bool) { return std::unique_ptr<TransactionBaseVC>(DepositTransactionVC::create()); });
        TransactionsVC::registerFormFactory(TransactionsVC::Transfer,
                                            [](bool) { return std::unique_ptr<TransactionBaseVC>(TransferTransactionVC::create()); });
        TransactionsVC::registerFormFactory(TransactionsVC::Refund,
                                            [](bool) { return std::unique_ptr<TransactionBaseVC>(RefundTransactionVC::create()); });
        FormFixture::TearDown();
    }
};

TEST_F(TransactionWindowTest, KindsWithoutAFormHaveTheirTabDisabled)
{
    // Registering a null factory is how a kind is taken out of the registry. It has to happen
    // before the window is created, because the tabs are checked right after creation.
    for (int kind : {int(TransactionsVC::Income), int(TransactionsVC::Transfer), int(TransactionsVC::Refund)})
        TransactionsVC::registerFormFactory(kind, nullptr);
    // The window below is opened on Expense, so without this factory the later checks would fail
    // for an unrelated reason.
    ASSERT_TRUE(TransactionsVC::hasFormFactory(TransactionsVC::Expense));
    auto window = TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense);
    // Segment numbers are positions in the tab control: 0 is expense, 1 is income, 2 is transfer.
    // They are separate from the kind codes that formForKind takes.
    EXPECT_TRUE(window->tabSegment(0)->isEnabled());
    EXPECT_FALSE(window->tabSegment(1)->isEnabled()) << "no income form registered";
    EXPECT_FALSE(window->tabSegment(2)->isEnabled()) << "no transfer form registered";
    // A disabled tab says what it will do.
    EXPECT_EQ(window->tabSegment(1)->toolTip(), LSTR(QStringLiteral("TOOLTIP_LATER_INCOME_FORM")));
    EXPECT_EQ(window->tabSegment(2)->toolTip(), LSTR(QStringLiteral("TOOLTIP_LATER_TRANSFER_FORM")));
    EXPECT_TRUE(window->tabSegment(0)->toolTip().isEmpty());
    // genericController is the form now on display, and it must be the very object that
    // formForKind returns, not a second form of the same kind.
    EXPECT_EQ(window->genericController(), window->formForKind(TransactionsVC::Expense));
    EXPECT_EQ(window->tabSegment(0)->state(), platform::ui::Button::On);

    // A single-form kind with no form builds a window without one.
    auto refund = TransactionsVC::createWithAccount(checking, false, TransactionsVC::Refund);
    // With the Refund factory gone there is no form object at all, so code that uses
    // genericController has to allow for null. The title and the hidden tab control still follow
    // from the kind.
    EXPECT_EQ(refund->genericController(), nullptr);
    EXPECT_TRUE(refund->isTabControlHidden());
    EXPECT_EQ(refund->titleLabel()->stringValue(), LSTR(QStringLiteral("LBL_REFUND")));
}

TEST_F(TransactionWindowTest, SwitchingTabsCarriesTheValues)
{
    // The replacement is registered before the window exists, so the income tab gets a
    // RecordingForm. The static_cast below has no runtime check and is valid only because of this
    // order.
    TransactionsVC::registerFormFactory(TransactionsVC::Income, [](bool) { return std::make_unique<RecordingForm>(); });
    auto window = TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense);
    ASSERT_TRUE(window->tabSegment(1)->isEnabled());
    auto* expense = window->formForKind(TransactionsVC::Expense);
    auto* income = static_cast<RecordingForm*>(window->formForKind(TransactionsVC::Income));
    expense->descriptionBox()->setText(QStringLiteral("Refund of deposit"));
    expense->payeeBox()->setPayee(QStringLiteral("Landlord"));
    expense->amountBox()->setFromAmount(75.25);
    // Rent is picked so that the checks after the switch mean something: income must come out with
    // no categories, and expense must still have rent when the user returns to it.
    expense->categoryBox()->setSelectedCategories({rent});
    expense->notesBox()->setText(QStringLiteral("May"));
    expense->tagsBox()->setTagsNames({QStringLiteral("home")});
    expense->checkBox()->setText(QStringLiteral("12A"));
    // Three days back, 259200 seconds. A date that was lost on the way and fell back to the
    // present would miss the one minute tolerance used below by a wide margin.
    const Date when = Date::now().dateByAddingTimeInterval(-86400 * 3);
    expense->dateBox()->setDate(when);
    // Only the number of images is compared later, so the picture's pixels are left unset on
    // purpose; nothing may depend on what they look like.
    expense->attachImageBox()->setImagesArray({ImageListObject::fromPicture(QImage(4, 4, QImage::Format_RGB32))});
    // Opens the extended section on the expense form before the switch, which is the state the
    // income form is then expected to take over.
    expense->showExtendedFields(false);

    window->tabChangedAction(1);
    EXPECT_EQ(window->genericController(), income);
    // Both views are checked because a switch has two halves: the old form must go out of sight as
    // well as the new one come in.
    EXPECT_TRUE(expense->view()->hidden());
    EXPECT_FALSE(income->view()->hidden());
    EXPECT_EQ(income->updates, 1);
    EXPECT_EQ(income->transactionAccounts(), std::vector<std::shared_ptr<TLAccount>>{checking});
    EXPECT_EQ(income->transactionDescription(), QStringLiteral("Refund of deposit"));
    EXPECT_EQ(income->payee(), QStringLiteral("Landlord"));
    EXPECT_DOUBLE_EQ(income->amount(), 75.25);
    EXPECT_EQ(income->transactionCurrency(), QStringLiteral("USD"));
    EXPECT_EQ(income->memo(), QStringLiteral("May"));
    EXPECT_EQ(income->tagsNames(), QStringList{QStringLiteral("home")});
    // Compared within a minute instead of exactly, which is still tiny next to the three days
    // between this date and now.
    EXPECT_NEAR(income->transactionDate().timeIntervalSince1970(), when.timeIntervalSince1970(), 60.0);
    EXPECT_EQ(income->images().size(), 1u);
    // The cheque travels as its text, not as the integer it starts with.
    EXPECT_EQ(income->carriedCheque, QStringLiteral("12A"));
    EXPECT_TRUE(income->categories().empty()) << "categories are not carried";
    EXPECT_TRUE(income->isExtendedFieldsVisible()) << "the extended section keeps its state";

    // The way back uses the same handover: the new description replaces the one typed earlier in
    // the expense form, while its categories stay, since they are not part of what a switch
    // carries.
    income->descriptionBox()->setText(QStringLiteral("Changed"));
    window->tabChangedAction(0);
    EXPECT_EQ(window->genericController(), expense);
    EXPECT_EQ(expense->transactionDescription(), QStringLiteral("Changed"));
    EXPECT_EQ(expense->categories(), std::vector<std::shared_ptr<TLCategory>>{rent}) << "the expense keeps its own categories";
}

TEST_F(TransactionWindowTest, EditAndDuplicateRequestsOfTheListOpenTheWindow)
{
    // The original amount and the single split both equal the amount of 30, so the stored expense
    // is consistent in itself before it is opened for editing.
    auto t = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Books")).amount(30).originalAmount(30).split({fuel}, {30})
                 .createWithdraw(*facade);
    ASSERT_TRUE(t);
    AccountForms::registerForms();
    TLAccountsViewController screen;
    screen.view();
    // The window runs its modal session on the next turn; take it down before that.
    screen.transactionsTableViewControllerWantEditTransaction(nullptr, t);
    // The request returns no window, so the new one is looked up in the static list of open
    // windows. Exactly one is expected, which also shows that no earlier test left one behind.
    auto open = TransactionsVC::openWindows();
    ASSERT_EQ(open.size(), 1u);
    auto* form = open.back()->genericController();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isEditMode());
    EXPECT_EQ(form->transactionToEdit(), t);
    EXPECT_DOUBLE_EQ(form->amount(), 30.0);
    open.back()->transactionContollerNeedDismiss(form);

    screen.transactionsTableViewControllerWantDuplicateTransaction(nullptr, t);
    open = TransactionsVC::openWindows();
    // The count is left open here, and the last entry is taken as the duplicate's window; the
    // transactionToDuplicate check below confirms that it is the right one.
    ASSERT_FALSE(open.empty());
    form = open.back()->genericController();
    // A duplicate is a new transaction: the source is kept in transactionToDuplicate and edit mode
    // stays off, although the fields are filled from the source.
    EXPECT_FALSE(form->isEditMode());
    EXPECT_EQ(form->transactionToDuplicate(), t);
    EXPECT_EQ(form->transactionDescription(), QStringLiteral("Books"));
    open.back()->transactionContollerNeedDismiss(form);
    // Closes whatever is still open and then turns the event loop, so the windows can go while the
    // local screen that asked for them still exists.
    for (auto* w : TransactionsVC::openWindows())
        w->dismissAnimated(false);
    testsupport::spinUntil([] { return TransactionsVC::openWindows().empty(); }, 5s);
}

TEST_F(TransactionWindowTest, TabLoopSkipsHiddenAndTaggedControls)
{
    // The four controls differ from one another in one respect: hidden, tagged, a label, or a
    // plain field. The plain one must be accepted, or the three refusals would prove nothing.
    auto* hidden = new TextField({0, 0, 50, 20});
    hidden->setHidden(true);
    auto* tagged = new TextField({0, 0, 50, 20});
    tagged->setTag(kNoTabOrderTag);
    auto* label = TextField::label(QStringLiteral("x"));
    auto* box = new TextField({0, 0, 50, 20});
    EXPECT_FALSE(TransactionBaseVC::canControlReceiveTabOrder(hidden));
    EXPECT_FALSE(TransactionBaseVC::canControlReceiveTabOrder(tagged));
    EXPECT_FALSE(TransactionBaseVC::canControlReceiveTabOrder(label));
    EXPECT_TRUE(TransactionBaseVC::canControlReceiveTabOrder(box));
    // These controls were created without a parent, so nothing else deletes them.
    for (auto* v : {hidden, tagged, label, box})
        delete v;

    auto window = TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense);
    auto* form = window->formForKind(TransactionsVC::Expense);
    ASSERT_FALSE(form->allVisualControls().empty());
    EXPECT_EQ(form->allVisualControls().front(), form->accountBox()) << "the user's layout starts with the account";
    // The first stop is not the account box itself but the first field inside it that can take the
    // keyboard; the box is a container around such fields.
    EXPECT_EQ(form->firstFocusableControl(), form->accountBox()->firstResponderCapableFields().front());
}

// The list's request to view receipts reaches the preview window's toggle;
// a transaction without receipts asks nothing.
TEST_F(TransactionWindowTest, ReceiptRequestTogglesThePreview)
{
    QByteArray png;
    {
        // The buffer writes straight into png. The inner block ends its life, and so closes it,
        // before the bytes are handed to the transaction below.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    auto with = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Receipt")).amount(5).images({png})
                    .createWithdraw(*facade);
    auto without = testsupport::TransactionEntry().account(checking).description(QStringLiteral("None")).amount(5).createWithdraw(*facade);
    ASSERT_TRUE(with && without);
    // One entry per call of the hook, in order, with the transaction and the image number it was
    // given.
    std::vector<std::pair<std::shared_ptr<Transaction>, int>> asked;
    TransactionFormHooks::setReceiptPreviewToggle(
        [&](platform::ui::Window*, const std::shared_ptr<Transaction>& t, int imageNum) { asked.emplace_back(t, imageNum); });
    AccountForms::registerForms();
    TLAccountsViewController screen;
    screen.view();
    // The transaction without receipts is asked for first. If it did reach the hook, it would be
    // the front entry and the count would be two.
    screen.transactionsTableViewControllerWantViewImages(nullptr, without, 0);
    screen.transactionsTableViewControllerWantViewImages(nullptr, with, 0);
    // Removed before the assertions: a failing ASSERT_EQ leaves the function at once, and the hook
    // holds a reference to the local list asked, which would then be gone.
    TransactionFormHooks::setReceiptPreviewToggle(nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().first, std::static_pointer_cast<Transaction>(with));
    EXPECT_EQ(asked.front().second, 0);
}

// A window opened from a budget: income and transfer tabs off; one monitored
// account is preselected, several make the account field show whatever the
// user's layout says; a single-tag expression prefills the tags, a compound
// one does not; one monitored category is chosen.
TEST_F(TransactionWindowTest, BudgetWindowPreselectsWhatTheBudgetMonitors)
{
    auto budgets = FacadeBudgets::shared();
    ASSERT_TRUE(budgets);
    struct Case {
        // Serves twice: as the name of the budget that is created and as the label on failed
        // checks.
        const char* name;
        std::vector<std::shared_ptr<TLAccount>> accounts;
        std::vector<std::shared_ptr<TLCategory>> categories;
        // The tag expression as the budget stores it. A lone "home" gives one tag to prefill;
        // "home AND car" names no single choice, so the tags stay empty.
        QString tags;
        // With one monitored account the choice is clear and is made for the user. With two it is
        // left open, and then ignoresAccountSetting must be true so that the user has a field to
        // choose in.
        bool accountPreselected;
        bool ignoresAccountSetting;
        QStringList prefilledTags;
    } cases[] = {
        {"one account, one category, one tag", {checking}, {fuel}, QStringLiteral("home"), true, false, {QStringLiteral("home")}},
        {"two accounts, two tags joined", {checking, savings}, {fuel, rent}, QStringLiteral("home AND car"), false, true, {}},
    };
    for (const auto& c : cases) {
        BudgetFields f;
        f.name = QString::fromLatin1(c.name);
        f.balance = 100;
        f.currencyName = QStringLiteral("USD");
        f.accountsToMonitor = c.accounts;
        f.categoriesToMonitor = c.categories;
        f.tagsNamesBasedPredicate = c.tags;
        // The period runs from yesterday to thirty days ahead, so the present falls inside the
        // budget.
        f.startDate = Date::now().dateByAddingTimeInterval(-86400);
        f.endDate = Date::now().dateByAddingTimeInterval(86400 * 30);
        auto budget = budgets->createBudgetForUser(user, f);
        ASSERT_TRUE(budget) << c.name;
        auto window = TransactionsVC::createWithBudget(budget, TransactionsVC::Expense);
        EXPECT_FALSE(window->tabSegment(1)->isEnabled()) << c.name;
        EXPECT_FALSE(window->tabSegment(2)->isEnabled()) << c.name;
        auto* form = window->formForKind(TransactionsVC::Expense);
        EXPECT_EQ(form->transactionBudget(), budget) << c.name;
        EXPECT_EQ(!form->transactionAccounts().empty(), c.accountPreselected) << c.name;
        EXPECT_EQ(form->ignoreAccountSetting(), c.ignoresAccountSetting) << c.name;
        EXPECT_EQ(form->tagsNames(), c.prefilledTags) << c.name;
        // Only the first case has a single category to preselect; for the case with two, the
        // form's categories are not compared.
        if (c.categories.size() == 1) {
            EXPECT_EQ(form->categories(), c.categories) << c.name;
        }
    }
}

TEST_F(TransactionWindowTest, TheLayoutButtonOpensTheFormsPaneInAPopoverWhoseChangesReachTheForm)
{
    // This setting decides between the configure button and the show-all one. It is stored outside
    // the test, so it is cleared here to make the configure button appear whatever ran before.
    UserDefaults::standardUserDefaults()->removeObjectForKey(kHasShownTransactionLayoutHelpAlertKey);
    WithdrawTransactionVC* form = openExpense(checking);
    form->view();
    form->updateForms();
    ASSERT_TRUE(form->isConfigureFieldsButtonVisible());
    ASSERT_FALSE(form->configureExtendedFieldsButton()->hidden());
    // The starting point for the last part: the memo is off and the notes box has no superview, so
    // its later presence on the form can only come from the switch in the popover.
    ASSERT_FALSE(user->appSettings()->memoOption()->value().toBool());
    ASSERT_EQ(form->notesBox()->superview(), nullptr);
    // The manager is shared, so the final check compares with this count instead of expecting
    // zero.
    const long popoversBefore = PopoversManager::sharedPopoverManager()->numberOfPopovers();

    form->configureExtendedFieldsButton()->performClick();
    TLPopoverController* popover = form->layoutPopover();
    ASSERT_NE(popover, nullptr);
    auto* pane = qobject_cast<CustomFormsSettingsViewController*>(popover->contentViewController());
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(popover->popoverWindow()->isVisible());
    EXPECT_EQ(popover->popoverContentSize().width, 400);
    PopoverInfo* info = PopoversManager::sharedPopoverManager()->popoverInfoForPopoverController(popover);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->popoverRectViewLandscape.data(), form->configureExtendedFieldsButton());
    EXPECT_EQ(info->popoverArrowsDirection, TLPopoverArrowDirectionRight);
    // The description wraps to the popover's narrower width: all its lines
    // fit in its frame, and the table starts below it.
    platform::ui::TextField* description = pane->settingsDescription();
    EXPECT_LE(description->x() + description->width(), 400);
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
    // Guards the check before it: had the text fitted in as few lines as at a width of 520, a
    // frame of sufficient height would say nothing about wrapping.
    EXPECT_GT(description->heightForWidth(description->width()), description->heightForWidth(520)) << "the text takes more lines than in the window";
    EXPECT_LE(description->y() + description->height(), pane->contentDataSource()->view()->superview()->y());
    // Each row's title fits on its one line before the row's control.
    CustomFormsDataSource* rows = pane->contentDataSource();
    rows->tableView()->displayIfNeeded();
    // Counts the titles that were really checked; otherwise a table without rows would pass the
    // loop below unnoticed.
    int titles = 0;
    // A std::function because the lambda calls itself for nested rows, which a lambda held in an
    // auto variable could not do by name.
    std::function<void(CustomFormSettingsView*)> titleFits = [&](CustomFormSettingsView* row) {
        platform::ui::TextField* title = row->label();
        if (!title->stringValue().isEmpty()) {
            ++titles;
            // The height needed at the title's own width must not exceed its frame, which rules
            // out a second line; the next check rules out a shortened text.
            EXPECT_LE(title->heightForWidth(title->width()), title->height()) << title->stringValue().toStdString();
            EXPECT_EQ(title->displayedText(), title->stringValue());
        }
        for (CustomFormSettingsView* sub : row->subcells())
            titleFits(sub);
    };
    for (long row = 0; row < rows->rowCount(); ++row)
        if (auto* view = rows->optionViewForRow(row))
            titleFits(view);
    EXPECT_GT(titles, 5);
    // The pane recorded the help as seen: the form trades the configure
    // button for the show-all one, with the extended fields shown.
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(kHasShownTransactionLayoutHelpAlertKey));
    EXPECT_FALSE(form->isConfigureFieldsButtonVisible());
    EXPECT_TRUE(form->isExtendedFieldsVisible());

    // Switching the memo on in the popover puts the memo field on the form at once.
    CustomFormsDataSource* source = pane->contentDataSource();
    source->tableView()->displayIfNeeded();
    // Row 0 is a valid answer, so -1 marks an option that was not found.
    long memoRow = -1;
    for (long row = 0; row < source->rowCount(); ++row) {
        const auto value = source->valueForRow(row);
        // A row's value is a variant, and get_if gives null for rows that hold something other
        // than an option; those are passed over.
        if (const auto* option = std::get_if<std::shared_ptr<CustomFormsOption>>(&value))
            if ((*option)->optionName() == QLatin1String("useMemo"))
                memoRow = row;
    }
    ASSERT_GE(memoRow, 0);
    // Scrolled to and displayed first, since optionViewForRow can return null for a row, as the
    // loop over the titles allows for.
    source->tableView()->scrollRowToVisible(memoRow);
    source->tableView()->displayIfNeeded();
    auto* memo = dynamic_cast<CustomFormSettingsViewCheck*>(source->optionViewForRow(memoRow));
    ASSERT_NE(memo, nullptr);
    // Setting the state comes before sending the action, so whatever handles the action finds the
    // box already on.
    memo->checkView()->setState(platform::ui::Button::On);
    memo->checkView()->sendAction();
    EXPECT_TRUE(user->appSettings()->memoOption()->value().toBool());
    EXPECT_NE(form->notesBox()->superview(), nullptr);
    EXPECT_FALSE(form->notesBox()->hidden());

    // The popover goes with its form.
    windows.clear();
    testsupport::spinFor(20ms);
    EXPECT_EQ(PopoversManager::sharedPopoverManager()->numberOfPopovers(), popoversBefore);
}

// Escape in a transaction window with no picker open is the Cancel button:
// the window closes and nothing is saved.
TEST_F(TransactionWindowTest, EscapeWithNoPickerOpenCancelsTheWindow)
{
    for (int kind : {int(TransactionsVC::Expense), int(TransactionsVC::Income), int(TransactionsVC::Transfer)}) {
        SCOPED_TRACE(kind);
        const size_t stored = checking->transactionsHistory<Transaction>().size();
        TransactionsVC* w = TransactionsVC::present(TransactionsVC::createWithAccount(checking, false, kind), nullptr);
        ASSERT_NE(w, nullptr);
        // Turns null by itself when the window is destroyed, which the timer steps check on each
        // tick; the raw pointer w could not tell them.
        QPointer<TransactionsVC> window(w);
        bool pressed = false;
        bool openWhenPressed = false;
        // Steps inside the window's modal session: Escape once it shows, the
        // Cancel button's short delay, and a way out should the window stay.
        QTimer steps;
        int ticks = 0;
        QObject::connect(&steps, &QTimer::timeout, [&] {
            ++ticks;
            if (!window)
                return;
            auto* wc = window->windowController();
            QWidget* shown = wc && wc->window() ? wc->window()->widget() : nullptr;
            // Waits for a visible window and more than five ticks, about 120 ms at 20 ms a tick,
            // before the key is sent, and sends it only once.
            if (!pressed && shown && shown->isVisible() && ticks > 5) {
                // The key goes to the focused widget if that lies in this window, as a real key
                // press would, and otherwise to the window itself.
                QWidget* target = QApplication::focusWidget() && QApplication::focusWidget()->window() == shown ? QApplication::focusWidget() : shown;
                openWhenPressed = true;
                QTest::keyClick(target, Qt::Key_Escape);
                pressed = true;
            } else if (pressed) {
                // The fixture's clock moves only when told to, so each tick after the key press
                // advances it by 0.1 to let the button's delay run out.
                clock->advance(0.1);
            }
            // The way out comes after 250 ticks, about 5 seconds and so inside the 8 second wait
            // below. The later check on ticks tells a window closed by Escape from one closed
            // here.
            if (ticks > 250 && window)
                window->dismissAnimated(false);
        });
        steps.start(20);
        testsupport::spinUntil([&] { return pressed && TransactionsVC::openWindows().empty(); }, 8s);
        // Stopped before the iteration ends, because the step refers to local variables of this
        // iteration.
        steps.stop();
        EXPECT_TRUE(openWhenPressed);
        EXPECT_LT(ticks, 250) << "the window did not close on Escape";
        EXPECT_TRUE(TransactionsVC::openWindows().empty());
        EXPECT_EQ(checking->transactionsHistory<Transaction>().size(), stored);
        for (auto* left : TransactionsVC::openWindows())
            left->dismissAnimated(false);
        testsupport::spinUntil([] { return TransactionsVC::openWindows().empty(); }, 5s);
    }
}

// Cancel and Escape close an untouched form at once; a form whose values the
// user changed asks first, and stays open unless the answer is Close.
TEST_F(TransactionWindowTest, ClosingAChangedFormAsksFirst)
{
    auto edited = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Books")).amount(30).originalAmount(30)
                      .split({fuel}, {30}).createWithdraw(*facade);
    ASSERT_TRUE(edited);
    struct Case {
        const char* name;
        int kind;
        // When true, the stored expense is loaded into the window first. Its filled fields alone
        // must not count as a change by the user.
        bool editsStored;
        std::function<void(TransactionBaseVC*)> change;  // null: left as it appeared
    };
    const std::vector<Case> cases = {
        {"new expense, untouched", TransactionsVC::Expense, false, nullptr},
        {"stored expense, untouched", TransactionsVC::Expense, true, nullptr},
        {"new income, untouched", TransactionsVC::Income, false, nullptr},
        {"new transfer, untouched", TransactionsVC::Transfer, false, nullptr},
        {"description typed", TransactionsVC::Expense, false, [](TransactionBaseVC* f) { f->descriptionBox()->setText(QStringLiteral("Bus")); }},
        {"amount typed", TransactionsVC::Income, false, [](TransactionBaseVC* f) { f->amountBox()->setFromAmount(12.5); }},
        {"category picked", TransactionsVC::Expense, false, [this](TransactionBaseVC* f) { f->categoryBox()->setSelectedCategories({rent}); }},
        {"stored amount changed", TransactionsVC::Expense, true, [](TransactionBaseVC* f) { f->amountBox()->setFromAmount(31); }},
        {"note typed", TransactionsVC::Transfer, false, [](TransactionBaseVC* f) { f->notesBox()->setText(QStringLiteral("rent")); }},
        {"receiving account picked", TransactionsVC::Transfer, false,
         [this](TransactionBaseVC* f) { static_cast<TransferTransactionVC*>(f)->setTransactionToAccount(savings); }},
    };
    for (const Case& c : cases) {
        // Untouched forms run with both answers too, and the result must be the same, since no
        // question is asked for the answer to matter.
        for (bool closeAnyway : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (closeAnyway ? ", answered Close" : ", answered Cancel"));
            // The fixture's state is shared by the cases, so the old window goes first and the
            // records are then reset, leaving each run to start from zero.
            windows.clear();
            alerts.clear();
            parent.dismissed = 0;
            answerWithAction = closeAnyway;
            windows.push_back(TransactionsVC::createWithAccount(checking, false, c.kind));
            if (c.editsStored)
                windows.back()->setTransactionToEdit(edited);
            TransactionBaseVC* form = windows.back()->formForKind(c.kind);
            ASSERT_NE(form, nullptr);
            // The fixture's parent takes the window's place as receiver of the dismissal, so
            // closing shows up as a count and the window object stays usable.
            form->setParent(&parent);
            form->viewDidAppear(false);  // as the window does when it shows the form
            if (c.change)
                c.change(form);
            // Handed directly to the form, so no shown window or keyboard focus is needed; the
            // result true means the form took the key as its own.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            EXPECT_TRUE(form->processKeyPressing(&escape));
            clock->advance(0.1);
            if (!c.change) {
                EXPECT_TRUE(alerts.isEmpty()) << "an untouched form closes without a question";
                EXPECT_EQ(parent.dismissed, 1);
                continue;
            }
            EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_CLOSE_UNSAVED_TRANSACTION")});
            EXPECT_EQ(parent.dismissed, closeAnyway ? 1 : 0);
            if (!closeAnyway) {
                // The Cancel button asks the same while the change is there.
                form->cancelButton()->performClick();
                clock->advance(0.1);
                // The list is not cleared in between: one entry comes from Escape and one from the
                // button.
                EXPECT_EQ(alerts.size(), 2);
                EXPECT_EQ(parent.dismissed, 0);
            }
        }
    }
    windows.clear();
    answerWithAction = false;
}

// Values carried over from another tab are the user's: the tab they land in
// asks before it closes.
TEST_F(TransactionWindowTest, ValuesCarriedToAnotherTabAskBeforeClosing)
{
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense));
    auto* window = windows.back().get();
    auto* expense = window->formForKind(TransactionsVC::Expense);
    expense->viewDidAppear(false);
    expense->descriptionBox()->setText(QStringLiteral("Refund of deposit"));
    expense->amountBox()->setFromAmount(75.25);
    window->tabChangedAction(1);
    auto* income = window->formForKind(TransactionsVC::Income);
    ASSERT_EQ(window->genericController(), income);
    income->setParent(&parent);
    // The form appears after the carried values have arrived, and appearing must not turn them
    // into its untouched starting state; holdsUnsavedInput has to stay true.
    income->viewDidAppear(false);
    EXPECT_TRUE(income->holdsUnsavedInput());
    income->tapCancel();
    clock->advance(0.1);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_CLOSE_UNSAVED_TRANSACTION")});
    // The question is not answered with Close here, so the form stays open and the carried values
    // are kept.
    EXPECT_EQ(parent.dismissed, 0);
}
