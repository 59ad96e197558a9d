// The budget form over a real store: what it hands over is what the library
// stores and what it shows again when editing; bad input flashes and writes
// nothing; the confirmations before a deletion.
#include "BudgetsFixture.h"

#include "app/shell/ShellFacade.h"
#include "app/toolkit/FieldRefusal.h"
#include "app/transactions/fields/FieldControls.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "app/toolkit/fields/TLNumberField.h"
#include "app/transactions/fields/TransactionTagsField.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/StringsHelper.h"
#include "core/model/TransactionKinds.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <map>

using namespace std::chrono_literals;

namespace {

Date day(int y, int m, int d) { return DateHelper::dateWithYear(y, m, d); }

// Compares pointers, so the form has to report the very control the test names, not one that
// merely contains it or looks like it.
bool holds(const std::vector<View*>& views, View* v) { return std::find(views.begin(), views.end(), v) != views.end(); }

// What the budget's current period spent, from the account histories alone:
// every expense of a watched account, dated in the period, on a watched category.
double recomputedSpent(const std::shared_ptr<Budget>& b)
{
    // Adds the full amount of each matching expense, so it agrees with the budget only when no
    // expense is split between watched and other categories. The expenses of its caller have one
    // category each.
    double sum = 0;
    for (const auto& a : b->accountsToMonitor())
        for (const auto& t : a->transactionsHistory<WithdrawTransaction>()) {
            const Date d = t->date().value_or(Date());
            // The period is half open: an expense at the start instant counts, one at the end
            // instant belongs to the next period.
            if (d < b->activeStartDate() || !(d < b->activeEndDate()))
                continue;
            for (const auto& c : t->categoriesArray())
                if (b->monitorsCategory(c)) {
                    sum += std::abs(t->amount());
                    // One matching category is enough. Without the break, an expense on two
                    // watched categories would be added twice.
                    break;
                }
        }
    return sum;
}

} // namespace

// Each unit and both kinds: form -> dictionary -> stored budget -> form again.
TEST_F(BudgetsFixture, FormRoundTripsEveryPeriodAndTheOneOffEnd)
{
    // Stored and shown values are listed apart because weeks are not stored as weeks: 2 weeks
    // (8192) become 14 days (16), and the edit form has to turn them back into 2 weeks. The 10
    // days do not divide by 7 and stay days. The zeros of the one-off case are never read.
    struct Case {
        const char* name;
        bool repeat;
        int duration;
        unsigned unit;
        qint64 storedDuration;
        unsigned storedUnit;
        int shownDuration;
        unsigned shownUnit;
    };
    const Case cases[] = {
        {"Days", true, 10, 16, 10, 16, 10, 16},
        {"Weeks", true, 2, 8192, 14, 16, 2, 8192},
        {"Months", true, 1, 8, 1, 8, 1, 8},
        {"Years", true, 3, 4, 3, 4, 3, 4},
        {"Trip", false, 0, 0, 0, 0, 0, 0},
    };
    // The budgets of earlier rounds stay in the store, so each case needs a name of its own, or
    // the form would refuse it as a duplicate.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CreateBudgetController* f = filledForm(QString::fromLatin1(c.name));
        f->setBudgetStartDate(day(2031, 3, 5));
        f->tagsField()->setTagsNames({QStringLiteral("home"), QStringLiteral("kids")});
        f->setBudgetIsRepeat(c.repeat);
        if (c.repeat) {
            setText(f->durationField(), QString::number(c.duration));
            f->setRepeatPeriod(c.unit);
        } else {
            f->setBudgetEndDate(day(2031, 3, 20));
        }
        auto b = createFromForm(f);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->name(), QString::fromLatin1(c.name));
        EXPECT_DOUBLE_EQ(b->openingBalance(), 300);
        EXPECT_EQ(b->startDate(), day(2031, 3, 5));
        EXPECT_EQ(b->accountsToMonitor(), std::vector<std::shared_ptr<TLAccount>>{checking});
        EXPECT_EQ(b->categoriesToMonitor(), std::vector<std::shared_ptr<TLCategory>>{food});
        EXPECT_EQ(b->isRepeatable(), c.repeat);
        if (c.repeat) {
            EXPECT_EQ(b->duration(), c.storedDuration);
            EXPECT_EQ(b->durationUnits(), c.storedUnit);
        } else {
            // The last day is the 20th: the stored end is the first instant after it.
            EXPECT_EQ(b->endDate(), day(2031, 3, 21));
            EXPECT_TRUE(b->isDateInBudgetRange(DateHelper::dateWithYear(2031, 3, 20, 23, 59, 59)));
            EXPECT_FALSE(b->isDateInBudgetRange(day(2031, 3, 21)));
        }

        // From here on the form is filled from the stored budget alone, which shows whether each
        // conversion made on saving can be undone for display.
        CreateBudgetController* edit = openForm(b);
        EXPECT_EQ(text(edit->nameField()), b->name());
        EXPECT_EQ(edit->budgetIsRepeat(), c.repeat);
        EXPECT_EQ(edit->accountsToMonitor(), b->accountsToMonitor());
        EXPECT_EQ(edit->categoriesArray(), b->categoriesToMonitor());
        EXPECT_EQ(edit->tagsField()->tagsNames(), (QStringList{QStringLiteral("home"), QStringLiteral("kids")}));
        EXPECT_EQ(edit->budgetStartDate(), day(2031, 3, 5));
        if (c.repeat) {
            EXPECT_EQ(text(edit->durationField()), QString::number(c.shownDuration));
            EXPECT_EQ(edit->repeatPeriod(), c.shownUnit);
        } else {
            // The stored end is the 21st, the first instant outside. The form must step back to
            // the 20th, the last day the user chose.
            EXPECT_EQ(edit->endDatePicker()->date(), day(2031, 3, 20));
        }
        // Saved unchanged, the budget stays as it was.
        edit->tapDone();
        ASSERT_FALSE(host.updated.empty());
        // The host only records what the form hands over, so the test performs the update itself
        // before looking at the budget again.
        ASSERT_TRUE(budget_params::update(*budgets, host.updated.back()));
        EXPECT_EQ(b->name(), QString::fromLatin1(c.name));
        EXPECT_EQ(b->startDate(), day(2031, 3, 5));
        if (c.repeat) {
            EXPECT_EQ(b->duration(), c.storedDuration);
            EXPECT_EQ(b->durationUnits(), c.storedUnit);
        } else {
            // The end must not creep: a form that showed the stored 21st as the last day would
            // save the 22nd here, and one day more on each later save.
            EXPECT_EQ(b->endDate(), day(2031, 3, 21));
        }
    }
}

TEST_F(BudgetsFixture, CreatedBudgetCountsTheExpensesAlreadyThere)
{
    const Date today = DateHelper::timelessDateFromDate(Date::now());
    // Only this expense meets both conditions. The next one is on the watched account but on fuel,
    // the third on a watched category but paid from savings.
    testsupport::TransactionEntry().account(checking).amount(40).date(today).split({groceries}, {40}).createWithdraw(*facade);
    testsupport::TransactionEntry().account(checking).amount(25).date(today).split({fuel}, {25}).createWithdraw(*facade);
    testsupport::TransactionEntry().account(savings).amount(70).date(today).split({food}, {70}).createWithdraw(*facade);
    CreateBudgetController* f = filledForm();
    f->setCategoriesArray({food, groceries});
    // Starting three days back puts today's expenses inside the period although they were stored
    // before the budget existed.
    f->setBudgetStartDate(today.dateByAddingTimeInterval(-86400 * 3));
    auto b = createFromForm(f);
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->activePeriodExpenses(), 40, 1e-9);
    // The budget's own figure is held against a sum taken from the account histories, so a wrong
    // running total cannot confirm itself.
    EXPECT_NEAR(b->activePeriodExpenses(), recomputedSpent(b), 1e-9);
    EXPECT_NEAR(b->remainingAmount(), 260, 1e-9);
    expectBalancesRecomputed();
}

// Bad input: the offending control is listed (and flashed), nothing reaches the host or the store.
TEST_F(BudgetsFixture, BadInputFlashesAndWritesNothing)
{
    // Stored before the loop so that the duplicate case has a name to collide with. The other
    // cases use Weekend, which is never stored because every attempt is refused.
    CreateBudgetController* existing = filledForm(QStringLiteral("Food"));
    ASSERT_TRUE(createFromForm(existing));
    // Each case spoils one thing in an otherwise valid form. The control is given as a function
    // because every round builds a new form, and an empty alert means that none may appear.
    struct Case {
        const char* what;
        std::function<void(CreateBudgetController*)> spoil;
        std::function<View*(CreateBudgetController*)> invalid;
        QString alert;
        const char* reason;  // the note under the field; nullptr: none
    };
    // Names are judged without the blanks around them: three spaces count as empty, and Food
    // between blanks collides with the stored Food.
    const Case cases[] = {
        {"empty name", [](CreateBudgetController* f) { setText(f->nameField(), QStringLiteral("   ")); },
         [](CreateBudgetController* f) -> View* { return f->nameField(); }, QString(), "LBL_REFUSED_BUDGET_NAME"},
        {"duplicate name", [](CreateBudgetController* f) { setText(f->nameField(), QStringLiteral(" Food ")); },
         [](CreateBudgetController* f) -> View* { return f->nameField(); }, QStringLiteral("WRN_BUDGET_WITH_SAME_NAME_EXIST"), nullptr},
        {"no amount", [](CreateBudgetController* f) { setText(f->amountField(), QString()); },
         [](CreateBudgetController* f) -> View* { return f->amountField(); }, QString(), "LBL_REFUSED_BUDGET_AMOUNT"},
        {"no category", [](CreateBudgetController* f) { f->setCategoriesArray({}); },
         [](CreateBudgetController* f) -> View* { return f->categoriesToMonitorButton(); }, QString(), "LBL_REFUSED_BUDGET_CATEGORIES"},
        {"no account", [](CreateBudgetController* f) { f->setAccountToMonitore({}); },
         [](CreateBudgetController* f) -> View* { return f->accountsButton(); }, QString(), "LBL_REFUSED_BUDGET_ACCOUNTS"},
        {"duration 0", [](CreateBudgetController* f) { setText(f->durationField(), QStringLiteral("0")); },
         [](CreateBudgetController* f) -> View* { return f->durationField(); }, QString(), "LBL_REFUSED_BUDGET_DURATION"},
        {"no duration", [](CreateBudgetController* f) { setText(f->durationField(), QString()); },
         [](CreateBudgetController* f) -> View* { return f->durationField(); }, QString(), "LBL_REFUSED_BUDGET_DURATION"},
        // Pasted or set without the typing check that cuts it to three digits.
        {"duration over 999", [](CreateBudgetController* f) { setText(f->durationField(), QStringLiteral("1000")); },
         [](CreateBudgetController* f) -> View* { return f->durationField(); }, QString(), "LBL_REFUSED_BUDGET_DURATION"},
        {"carry-over without a carried balance",
         [](CreateBudgetController* f) {
             // The carried balance is left empty with the carry-over switched on, since that is
             // when the form requires it.
             f->setTransferMoneyEnabled(true);
             setText(f->carriedBalanceField(), QString());
         },
         [](CreateBudgetController* f) -> View* { return f->carriedBalanceField(); }, QString(), "LBL_REFUSED_BUDGET_CARRIED_BALANCE"},
        {"end before start",
         [](CreateBudgetController* f) {
             // An end date belongs to the one-off kind, so repeating is switched off first. The
             // end is set one day before the start.
             f->setBudgetIsRepeat(false);
             f->setBudgetStartDate(day(2031, 5, 10));
             f->setBudgetEndDate(day(2031, 5, 9));
         },
         [](CreateBudgetController* f) -> View* { return f->endDatePicker(); }, QStringLiteral("WRN_BUDGET_END_DATE_IS_BEFORE_START_DATE"), "LBL_REFUSED_BUDGET_END"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        host.created.clear();
        CreateBudgetController* f = filledForm(QStringLiteral("Weekend"));
        c.spoil(f);
        const std::vector<View*> invalid = f->validateBudgetInfo();
        // Asks only that the spoiled control is among those listed; the list may hold others.
        EXPECT_TRUE(holds(invalid, c.invalid(f)));
        // Validation was called directly above and may have raised the alert already. Clearing
        // here leaves only what tapDone raises, so exactly one alert can be expected.
        alerts.clear();
        const size_t budgetsBefore = user->budgets().size();
        // Counts the store's commits while Done is tapped. Together with the unchanged number of
        // budgets this shows that the refusal comes before any write.
        EXPECT_EQ(commitsDuring([&] { f->tapDone(); }), 0);
        EXPECT_TRUE(host.created.empty());
        EXPECT_EQ(user->budgets().size(), budgetsBefore);
        EXPECT_TRUE(f->doneButton()->isEnabled()) << "the form stays open for a correction";
        // Alert and note do not exclude each other: the duplicate name has the alert alone, while
        // an end before the start expects both.
        if (c.alert.isEmpty())
            EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char(',')).toStdString();
        else
            EXPECT_EQ(alerts, QStringList{c.alert});
        // The refusal says why under the field, unless an alert already does.
        EXPECT_EQ(FieldRefusal::shownReason(c.invalid(f)), c.reason ? LSTR(QString::fromLatin1(c.reason)) : QString());
    }
}

TEST_F(BudgetsFixture, NameRulesTrimCaseAndTheEditedBudgetsOwnName)
{
    CreateBudgetController* first = filledForm(QStringLiteral("  Food  "));
    auto food1 = createFromForm(first);
    ASSERT_TRUE(food1);
    EXPECT_EQ(food1->name(), QStringLiteral("Food")) << "blanks around the name go";
    // The trimmed name is also put back into the field, so the user sees what was stored.
    EXPECT_EQ(text(first->nameField()), QStringLiteral("Food"));

    auto other = createFromForm(filledForm(QStringLiteral("food")));
    EXPECT_TRUE(other) << "another letter case is another name";

    // The budget being edited is itself in the store under this name, so the duplicate check has
    // to leave it out, or no budget could be saved unchanged.
    CreateBudgetController* edit = openForm(food1);
    EXPECT_TRUE(edit->validateBudgetInfo().empty()) << "the budget's own name passes";
    // This is exactly the name of the second budget. Against Food alone it would pass, because
    // letter case counts.
    setText(edit->nameField(), QStringLiteral("food"));
    EXPECT_TRUE(holds(edit->validateBudgetInfo(), edit->nameField())) << "renaming onto another budget fails";
    EXPECT_TRUE(alerts.isEmpty()) << "editing flashes without the alert";
}

TEST_F(BudgetsFixture, DurationKeepsThreeDigitsAndTitlesThePeriod)
{
    CreateBudgetController* f = filledForm();
    setText(f->durationField(), QStringLiteral("1000"));
    // Setting the text from code does not run the typing check, so it is called by hand. It keeps
    // the first three digits, giving 100 and not the limit 999.
    f->durationTextDidChange();
    EXPECT_EQ(text(f->durationField()), QStringLiteral("100"));
    f->setRepeatPeriod(8192);
    // The title is built from unit and count together, so it has to use the shortened 100.
    EXPECT_EQ(f->periodButton()->title(), StringsHelper::labelRepeat(8192, 100));
    setText(f->durationField(), QStringLiteral("999"));
    // 999 is the highest duration accepted; 1000 is among the refused inputs above.
    EXPECT_TRUE(f->validateBudgetInfo().empty());
}

// The carry-over switch shows its whole title in a language whose title is
// longer than the control column, and stays inside the form.
TEST_F(BudgetsFixture, TheCarryOverSwitchHoldsItsTitleInGerman)
{
    // The language has to be set before the form is built, because the titles are taken over at
    // that moment.
    ASSERT_TRUE(StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("de")));
    CreateBudgetController* f = openForm();
    platform::ui::Button* carry = f->carryOverSwitch();
    // The localizer is shared by all tests, so English returns before the first check. The button
    // keeps the German title it was built with.
    StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("en"));
    EXPECT_TRUE(carry->title().startsWith(QStringLiteral("Nicht verbraucht"))) << carry->title().toStdString();
    // The text is measured in the button's own font, with 22 added for the room the control needs
    // besides its title.
    EXPECT_GE(carry->width(), QFontMetricsF(carry->font()).horizontalAdvance(carry->title()) + 22);
    EXPECT_GE(carry->x(), 0.0);
    EXPECT_LE(carry->x() + carry->width(), carry->superview()->width());
}

// The Tags row lines up with the other rows in English and German: its title
// with their captions, its box and list button with their controls. A refusal
// says why where it covers no row.
TEST_F(BudgetsFixture, TheTagsRowLinesUpAndTheRefusalCoversNoRow)
{
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QString::fromLatin1(language)));
        CreateBudgetController* f = filledForm();
        // Looked up while the form's language is still active, because the caption is found by its
        // text below. After the switch back it would be the English word.
        const QString categoriesCaption = LSTR(QStringLiteral("SETTINGS_TITLE_CATEGORIES"));
        // Switched back before anything can fail, so a failed assertion does not leave German
        // behind. The refusal text is therefore English in both rounds.
        StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("en"));
        QWidget* window = static_cast<QWidget*>(f->view())->window();
        // Maps each widget into window coordinates, since controls with different parents cannot
        // be compared by their own positions.
        const auto inWindow = [window](const QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
        const QWidget* caption = nullptr;
        // The caption has no accessor, so it is searched by text; leaving out editable fields
        // keeps user input with the same words from matching.
        for (const TextField* t : window->findChildren<TextField*>())
            if (t->stringValue() == categoriesCaption && !t->isEditable())
                caption = t;
        ASSERT_TRUE(caption);
        const QRect control = inWindow(f->categoriesToMonitorButton());
        TransactionTagsField* tags = f->tagsField();
        ASSERT_TRUE(tags && tags->titleLabel() && tags->tagsTokenField() && tags->addTagsBtn());
        EXPECT_EQ(inWindow(tags->titleLabel()).left(), inWindow(caption).left()) << "the title starts with the captions";
        EXPECT_EQ(inWindow(tags->tagsTokenField()).left(), control.left()) << "the box starts with the controls";
        EXPECT_EQ(inWindow(tags->addTagsBtn()).right(), control.right()) << "the list button ends with the controls";
        EXPECT_LT(inWindow(tags->tagsTokenField()).right(), inWindow(tags->addTagsBtn()).left());

        // Provokes a refusal on a row with others around it, where a badly placed note would cover
        // a neighbour.
        f->setCategoriesArray({});
        f->tapDone();
        ASSERT_EQ(FieldRefusal::shownReason(f->categoriesToMonitorButton()), LSTR(QStringLiteral("LBL_REFUSED_BUDGET_CATEGORIES")));
        const QWidget* note = window->findChild<QWidget*>(QStringLiteral("FieldRefusalNote"));
        ASSERT_TRUE(note);
        const QRect noteRect = inWindow(note);
        EXPECT_TRUE(window->rect().contains(noteRect));
        for (const platform::ui::Control* c : window->findChildren<platform::ui::Control*>()) {
            // isVisibleTo asks whether the control would show if the window did, so hidden rows
            // are skipped even when the window itself is not on screen. Controls without width
            // take no space and cannot be covered.
            if (c->isVisibleTo(window) && c->width() > 0) {
                EXPECT_FALSE(noteRect.intersects(inWindow(c))) << "the note covers " << c->metaObject()->className() << " "
                                                               << c->stringValue().toStdString();
            }
        }
    }
}

TEST_F(BudgetsFixture, AccountsOfOneCurrencyGiveTheBudgetTheirs)
{
    CreateBudgetController* f = filledForm();
    EXPECT_EQ(f->budgetCurrencyName(), QStringLiteral("USD"));
    f->setAccountToMonitore({euros});
    EXPECT_EQ(f->budgetCurrencyName(), QStringLiteral("EUR"));
    // Checking comes first and is in USD, so a form that simply took the first account's currency
    // would switch back here.
    f->setAccountToMonitore({checking, euros});
    EXPECT_EQ(f->budgetCurrencyName(), QStringLiteral("EUR")) << "a mix leaves the currency as it was";
    EXPECT_EQ(f->budgetParams().value(budget_params::kCurrency).toString(), QStringLiteral("EUR"));
}

// Done with the category list open takes the ticks first and checks 0.55 s later.
TEST_F(BudgetsFixture, DoneWhileTheCategoryListIsOpenTakesItsChoiceFirst)
{
    CreateBudgetController* f = filledForm();
    // Emptied so that Done can succeed only if the ticks are taken over before the check; checked
    // at once, the form would be refused for having no category.
    f->setCategoriesArray({});
    f->tapCategories();
    ASSERT_TRUE(f->isCategoriesPopoverOpen());
    ASSERT_TRUE(f->categoriesSelectController());
    f->categoriesSelectController()->checkCategories({fuel});
    f->tapDone();
    EXPECT_FALSE(f->isCategoriesPopoverOpen());
    EXPECT_EQ(f->categoriesArray(), std::vector<std::shared_ptr<TLCategory>>{fuel});
    EXPECT_TRUE(host.created.empty());
    // The button stays off until the delayed check has run, so a second tap in between cannot hand
    // the budget over twice.
    EXPECT_FALSE(f->doneButton()->isEnabled());
    // Moves the manual clock just past the 0.55 s, which runs the deferred step without any real
    // waiting.
    clock->advance(0.6);
    ASSERT_EQ(host.created.size(), 1u);
    // createFromForm cannot be used here: it expects the parameters right after tapDone, and this
    // time they come later.
    auto b = budget_params::create(*budgets, user, host.created.back());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->categoriesToMonitor(), std::vector<std::shared_ptr<TLCategory>>{fuel});
}

TEST_F(BudgetsFixture, DeleteAsksFirstAndDeletesOnlyWhenConfirmed)
{
    auto b = createFromForm(filledForm());
    ASSERT_TRUE(b);
    CreateBudgetController* edit = openForm(b);
    EXPECT_FALSE(edit->deleteButton()->hidden());
    EXPECT_TRUE(openForm()->deleteButton()->hidden()) << "a new budget has nothing to delete";
    // Decides how the recorded alert is answered: false cancels, true confirms. The same form is
    // used for both, so cancelling must leave it usable.
    answerWithAction = false;
    edit->tapDelete();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_DELETE_BUDGET")});
    EXPECT_FALSE(b->isDeleted());
    EXPECT_EQ(host.finished, 0);
    answerWithAction = true;
    edit->tapDelete();
    // A deleted budget may be marked or may be gone from the user's list; either counts.
    EXPECT_TRUE(b->isDeleted() || user->budgets().empty());
    EXPECT_EQ(host.finished, 1);
}

// A later start would drop the budget transfers dated before it: the user is asked first.
TEST_F(BudgetsFixture, LaterStartAsksBeforeTransfersGo)
{
    const Date today = DateHelper::timelessDateFromDate(Date::now());
    CreateBudgetController* a = filledForm(QStringLiteral("Home"));
    // Both budgets start two days ago and the transfer is dated yesterday. Moving the start of
    // Home to today therefore leaves the transfer before it, which is what triggers the question.
    a->setBudgetStartDate(today.dateByAddingTimeInterval(-86400 * 2));
    auto home = createFromForm(a);
    CreateBudgetController* c = filledForm(QStringLiteral("Fun"));
    c->setBudgetStartDate(today.dateByAddingTimeInterval(-86400 * 2));
    auto fun = createFromForm(c);
    ASSERT_TRUE(home && fun);
    ASSERT_TRUE(facade->createTransferTransactionFromBudget(home, fun, QStringLiteral("move"), QString(), 20, std::nullopt, 0,
                                                            today.dateByAddingTimeInterval(-86400), {}, {}));
    CreateBudgetController* edit = openForm(home);
    edit->setBudgetStartDate(today);
    answerWithAction = false;
    edit->tapDone();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_BUDGET_START_DELETES_TRANSFERS")});
    EXPECT_TRUE(host.updated.empty()) << "cancelled: nothing handed over";
    answerWithAction = true;
    edit->tapDone();
    // One update after two taps: the cancelled one handed over nothing.
    EXPECT_EQ(host.updated.size(), 1u);
    alerts.clear();
    // An earlier start drops nothing and asks nothing.
    edit->setBudgetStartDate(today.dateByAddingTimeInterval(-86400 * 5));
    // The host recorded the last update without performing it, so Home still starts two days ago
    // in the store. Five days back is earlier than that, and the transfer stays inside.
    edit->tapDone();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(host.updated.size(), 2u);
}

// A create the library refuses says why instead of closing silently.
TEST_F(BudgetsFixture, RefusedCreateReportsTheReason)
{
    LibraryShellFacade shell;
    // Takes the form's dictionary without tapping Done, so it can be altered and passed on without
    // the form's own checks.
    QVariantMap p = filledForm()->budgetParams();
    // The result is an optional error, so empty means success.
    EXPECT_FALSE(shell.createBudgetWithParams(p)) << "a valid dictionary is stored";
    // Renamed because the first call has just stored a budget under the old name. The zero
    // duration is then the one thing left to refuse.
    p.insert(budget_params::kName, QStringLiteral("Zero"));
    p.insert(budget_params::kDuration, 0);
    const std::optional<Error> refused = shell.createBudgetWithParams(p);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, LSTR(QStringLiteral("ALERT_BUDGET_NOT_SAVED")));
}

// Every choice of the form is reached by Tab in the order shown, top to
// bottom, and opens from the keyboard; hidden rows are skipped.
TEST_F(BudgetsFixture, TabWalksEveryChoiceInOrderAndSpaceOpensIt)
{
    CreateBudgetController* f = filledForm();
    platform::ui::Window window(platform::ui::Rect{0, 0, 520, 600});
    // Keyboard focus needs an active window, so the form's view is placed in a real one for this
    // test.
    window.contentView()->addSubview(f->view());
    window.makeKeyAndOrderFront();
    QWidget* top = window.widget();
    top->activateWindow();
    // Activation is up to the window system and arrives later. Keys sent before it would find no
    // focused widget.
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == top; }, 10s));
    QWidget* first = fields::focusWidgetOf(f->nameField());
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::focusWidget() == first; }, 10s));

    // The expected order from top to bottom. The last two are listed to prove that they are
    // skipped: this budget repeats, so its end date is hidden, and so is the button that deletes
    // an icon.
    const std::pair<const char*, View*> order[] = {
        {"name", f->nameField()},          {"amount", f->amountField()},         {"currency", f->currencyButton()},
        {"accounts", f->accountsButton()}, {"categories", f->categoriesToMonitorButton()}, {"icon", f->iconButton()},
        {"start date", f->startDatePicker()}, {"duration", f->durationField()}, {"period", f->periodButton()},
        {"end date", f->endDatePicker()},  {"delete icon", f->deleteIconButton()},
    };
    // The first step at which each control held the focus (a shared field
    // editor moves between fields, so the owner is taken at each step).
    std::map<View*, int> reached{{f->nameField(), 0}};
    // A full round ends on reaching the first field again. The limit of 40 stops the loop if the
    // focus gets caught and never returns there.
    for (int step = 1; step < 40; ++step) {
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr) << "step " << step;
        EXPECT_TRUE(now->isVisible() && now->isEnabled()) << "step " << step << ": " << now->metaObject()->className();
        if (now == first)
            break;
        // Focus may sit on a widget inside a control, so an ancestor counts as reached too. Only
        // the first step is kept, because a control can hold the focus for several.
        for (const auto& [what, v] : order)
            if ((now == v || v->isAncestorOf(now)) && !reached.count(v))
                reached[v] = step;
    }
    // Starts below 0 because the name field is entered as reached at step 0 and has to pass the
    // same comparison.
    int before = -1;
    for (const auto& [what, v] : order) {
        if (v == f->endDatePicker() || v == f->deleteIconButton()) {
            EXPECT_FALSE(reached.count(v)) << what << ": hidden, so no Tab stop";
            continue;
        }
        ASSERT_TRUE(reached.count(v)) << what << " is no Tab stop";
        EXPECT_GT(reached[v], before) << what << " out of order";
        before = reached[v];
    }

    // Space on the focused period button opens its list.
    f->periodButton()->setFocus(Qt::TabFocusReason);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(f->periodButton(), &space);
    EXPECT_TRUE(f->periodList()) << "the period list is open";
    // Picks an entry the way the list reports it to the form, by unit and list.
    f->optionalCustomValueDidSelected(int(BudgetPeriodUnit::Week), f->periodList());
    EXPECT_EQ(f->repeatPeriod(), unsigned(BudgetPeriodUnit::Week));

    // Return on a focused picker button is the form's Create, not the picker.
    f->categoriesToMonitorButton()->setFocus(Qt::TabFocusReason);
    // The focus has to have arrived first, or Return would be tried on a button that is not the
    // focused one.
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::focusWidget() == f->categoriesToMonitorButton(); }, 10s));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(f->categoriesToMonitorButton(), &enter);
    EXPECT_FALSE(f->isCategoriesPopoverOpen());
    ASSERT_EQ(host.created.size(), 1u) << "Return created the budget";
    // The window is a local, while the form belongs to the fixture and lives longer. Taking the
    // view out keeps the window from destroying it as its child.
    f->view()->removeFromSuperview();
}

// The dictionary's start is the picker's day at its time of day; the budget
// keeps the day alone.
TEST_F(BudgetsFixture, TheStartIsHandedOverWithItsTimeOfDayAndStoredAsADay)
{
    auto* manual = dynamic_cast<ManualClock*>(&facade->clock());
    ASSERT_TRUE(manual);
    const Date opened = DateHelper::dateWithYear(2031, 3, 5, 14, 30, 15);
    // The clock's date is its start plus the time already run, so that time is subtracted. If 15 s
    // had run, the start would be 14:30:00 and the clock would read 14:30:15.
    manual->setStartDate(opened.dateByAddingTimeInterval(-manual->now()));
    // Reads the most recent dictionary on every call, so one lambda serves all three forms.
    auto handedStart = [&] { return host.created.back().value(budget_params::kStartDate).value<Date>(); };

    CreateBudgetController* fresh = filledForm(QStringLiteral("Fresh"));
    auto b = createFromForm(fresh);
    ASSERT_TRUE(b);
    EXPECT_EQ(handedStart(), opened) << "a new form starts now, time of day included";
    EXPECT_EQ(b->startDate(), day(2031, 3, 5));

    // Another day typed into the picker keeps the time of day.
    CreateBudgetController* typed = filledForm(QStringLiteral("Typed"));
    // Changes only the day in the picker: the 5th at 14:30:15 has to become the 9th at 14:30:15,
    // not midnight of the 9th.
    typed->startDatePicker()->setDay(9);
    b = createFromForm(typed);
    ASSERT_TRUE(b);
    EXPECT_EQ(handedStart(), DateHelper::dateWithYear(2031, 3, 9, 14, 30, 15));
    EXPECT_EQ(b->startDate(), day(2031, 3, 9));

    // A date given whole (as the calendar pop-over gives it) goes in unchanged.
    CreateBudgetController* picked = filledForm(QStringLiteral("Picked"));
    const Date given = DateHelper::dateWithYear(2031, 4, 1, 8, 5, 0);
    // Here the time of day differs from the clock's, which shows that 8:05 is passed on and not
    // replaced by the time the form was opened.
    picked->setBudgetStartDate(given);
    EXPECT_EQ(picked->budgetStartDate(), given);
    b = createFromForm(picked);
    ASSERT_TRUE(b);
    EXPECT_EQ(handedStart(), given);
    EXPECT_EQ(b->startDate(), day(2031, 4, 1));
}
