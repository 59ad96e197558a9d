// The budget transfer form in the transaction window over a real store: the
// target chosen with two budgets, the automatic description, checks on both
// parts and on the budgets' starts as the field holds them, saving once,
// editing and duplicating, and two currencies.
#include "BudgetsFixture.h"

#include "app/planning/budgets/BudgetTransferTransactionVC.h"
#include "app/transactions/fields/TransactionAccountField.h"
#include "app/transactions/fields/TransactionAmountField.h"
#include "app/transactions/fields/TransactionDateField.h"
#include "app/transactions/fields/TransactionDescriptionField.h"
#include "app/transactions/fields/TransactionNoteField.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "core/model/TransactionKinds.h"
#include "platform/ui/Controls.h"

namespace {

class BudgetTransferFormTest : public BudgetsFixture {
protected:
    // The base fixture is set up first, then the transfer form is registered, so that the
    // transaction window can supply it when a test asks for this kind.
    void SetUp() override
    {
        BudgetsFixture::SetUp();
        BudgetTransferTransactionVC::registerWithTransactionWindow();
    }
    // The start date is what the tests vary, and the end follows sixty days after it. The category
    // food used here is the fixture's member. Some tests name a local budget food, which hides
    // that member inside their own bodies.
    std::shared_ptr<Budget> budget(const QString& name, const Date& start, const QString& currency = QStringLiteral("USD"))
    {
        BudgetFields f;
        f.name = name;
        f.balance = 100;
        f.currencyName = currency;
        f.accountsToMonitor = {checking};
        f.categoriesToMonitor = {food};
        f.startDate = start;
        f.endDate = start.dateByAddingTimeInterval(86400 * 60);
        return budgets->createBudgetForUser(user, f);
    }
    // The window is kept in the fixture's windows, and the returned form is a plain pointer
    // obtained from it, so callers must not delete it. The parent is set before the view is
    // loaded, which lets a test count dismissals. If the window gives no form of this type, the
    // result is null.
    BudgetTransferTransactionVC* open(const std::shared_ptr<Budget>& from)
    {
        windows.push_back(TransactionsVC::createWithBudget(from, TransactionsVC::BudgetTransfer));
        auto* form = qobject_cast<BudgetTransferTransactionVC*>(windows.back()->formForKind(TransactionsVC::BudgetTransfer));
        if (form) {
            form->setParent(&parent);
            form->view();
        }
        return form;
    }
    // Sets the amount and then tells the form that the field changed, so the form handles it as an
    // edit. Tests that change the budget field pair the setter with the same notification.
    static void typeAmount(BudgetTransferTransactionVC* f, double amount)
    {
        f->amountBox()->setFromAmount(amount);
        f->fieldDidChanged(f->amountBox());
    }
    // A transfer counts for its source budget, so a transfer into b does not raise this number.
    size_t transfersFrom(const std::shared_ptr<Budget>& b) const { return b->transferBudgetTransactionFrom().size(); }
    // Expected texts are built from the same string keys the form uses, so the tests do not depend
    // on the wording.
    QString filled(const char* key, const QStringList& values) const { return fillPlaceholders(LSTR(QString::fromLatin1(key)), values); }

    // A budget starting yesterday has already begun, so a transfer dated today passes the form's
    // start check and tests about other things need not set a date.
    Date yesterday = Date::now().dateByAddingTimeInterval(-86400);
};

} // namespace

TEST_F(BudgetTransferFormTest, WithTwoBudgetsTheOtherIsTheTargetAndOneSaveMovesTheMoney)
{
    auto food = budget(QStringLiteral("Food"), yesterday);
    auto fun = budget(QStringLiteral("Fun"), yesterday);
    // Only the source is handed over. With exactly two budgets in the store the other one is the
    // only possible target, so the form fills it in and can write the description at once.
    auto* f = open(food);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isSupportedTransaction(std::make_shared<TransferBudgetTransaction>()));
    EXPECT_FALSE(f->isSupportedTransaction(std::make_shared<TransferDepositTransaction>()));
    EXPECT_EQ(f->budgetBox()->selectedBudgets(), (std::vector<std::shared_ptr<Budget>>{food}));
    EXPECT_EQ(f->budgetBox()->selectedToBudgets(), (std::vector<std::shared_ptr<Budget>>{fun}));
    EXPECT_EQ(f->descriptionBox()->text(), filled("TRANSFER_BETWEEN_A_B", {QStringLiteral("Food"), QStringLiteral("Fun")}));
    EXPECT_EQ(f->budgetBox()->title(), LSTR(QStringLiteral("LBL_TRANSFER_BUDGET_LBL1")));
    EXPECT_EQ(f->budgetBox()->toTitle()->stringValue(), LSTR(QStringLiteral("LBL_TRANSFER_BUDGET_LBL2")));

    typeAmount(f, 25);
    f->tapDoneStep1();
    ASSERT_NE(f->savedTransfer(), nullptr);
    EXPECT_EQ(f->savedTransfer()->budgetFrom(), food);
    EXPECT_EQ(f->savedTransfer()->budgetTo(), fun);
    // The absolute value is compared, so the sign under which the amount is stored is left open
    // here.
    EXPECT_DOUBLE_EQ(std::fabs(f->savedTransfer()->amount()), 25);
    // The button goes off after the save, but the press below calls the handler directly, so the
    // form itself has to refuse the second save.
    EXPECT_FALSE(f->doneButton()->isEnabled());
    // A second press saves nothing more.
    f->tapDone(0);
    EXPECT_EQ(transfersFrom(food), 1u);
    // The dismissal is checked after the fixture's clock has moved on by 0.2 seconds. The count of
    // one also shows that the second press did not close the window again.
    clock->advance(0.2);
    EXPECT_EQ(parent.dismissed, 1);
}

TEST_F(BudgetTransferFormTest, AMissingPartFlagsTheBudgetFieldAndWritesNothing)
{
    auto a = budget(QStringLiteral("A"), yesterday);
    auto b = budget(QStringLiteral("B"), yesterday);
    // The third budget keeps the form from choosing a target by itself, as it does with two.
    auto c = budget(QStringLiteral("C"), yesterday);
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Budget>> from, to;
    };
    // Every case opens its own form and then overwrites both sides of the budget field, including
    // the source that the window had set.
    for (const Case& k : {Case{"no target", {a}, {}}, Case{"no source", {}, {b}}, Case{"neither", {}, {}}}) {
        auto* f = open(a);
        ASSERT_NE(f, nullptr);
        typeAmount(f, 10);
        f->budgetBox()->setSelectedBudgets(k.from);
        f->budgetBox()->setSelectedToBudgets(k.to);
        const auto invalid = f->validateFields();
        // The budget field is looked up among the invalid fields, so others may be flagged too
        // without failing the case.
        EXPECT_NE(std::find(invalid.begin(), invalid.end(), f->budgetBox()), invalid.end()) << k.name;
        f->tapDoneStep1();
        EXPECT_EQ(f->savedTransfer(), nullptr) << k.name;
        // After a refused save the button must stay usable, so the user can fill the missing part
        // and try again.
        EXPECT_TRUE(f->doneButton()->isEnabled()) << k.name;
    }
    EXPECT_EQ(transfersFrom(a) + transfersFrom(b) + transfersFrom(c), 0u);
    // With three budgets nothing is chosen for the user.
    auto* f = open(a);
    EXPECT_TRUE(f->budgetBox()->selectedToBudgets().empty());
}

TEST_F(BudgetTransferFormTest, TheDateIsCheckedAgainstTheBudgetsTheFieldHoldsNow)
{
    // Two start dates, ten and two days ago, leave a span in which a date is valid for a and b but
    // too early for c.
    const Date early = Date::now().dateByAddingTimeInterval(-86400 * 10);
    const Date late = Date::now().dateByAddingTimeInterval(-86400 * 2);
    auto a = budget(QStringLiteral("A"), early);
    auto b = budget(QStringLiteral("B"), early);
    auto c = budget(QStringLiteral("C"), late);
    auto* f = open(a);
    typeAmount(f, 10);
    f->budgetBox()->setSelectedToBudgets({b});
    f->fieldDidChanged(f->budgetBox());
    // Validates afresh on each call and looks for the date field alone, so it reflects whatever
    // the budgets and date are at that moment.
    auto dateFlagged = [&] {
        const auto invalid = f->validateFields();
        return std::find(invalid.begin(), invalid.end(), f->dateBox()) != invalid.end();
    };
    // The start itself is allowed, and one second before it is not.
    f->dateBox()->setDate(early);
    EXPECT_FALSE(dateFlagged());
    f->dateBox()->setDate(early.dateByAddingTimeInterval(-1));
    EXPECT_TRUE(dateFlagged());
    // The source changed in the field to a later budget: its start counts, not the host's budget.
    f->dateBox()->setDate(late.dateByAddingTimeInterval(-3600));
    EXPECT_FALSE(dateFlagged());
    f->budgetBox()->setSelectedBudgets({c});
    f->fieldDidChanged(f->budgetBox());
    EXPECT_TRUE(dateFlagged());
    f->tapDoneStep1();
    // The refused date must also stop the save, not just mark the field.
    EXPECT_EQ(transfersFrom(c), 0u);
    // Exactly the later start is accepted, in line with the boundary checked above for the earlier
    // one.
    f->dateBox()->setDate(late);
    f->tapDoneStep1();
    EXPECT_EQ(transfersFrom(c), 1u);
    // The automatic description has followed the change of source from A to C.
    EXPECT_EQ(f->descriptionBox()->text(), filled("TRANSFER_BETWEEN_A_B", {QStringLiteral("C"), QStringLiteral("B")}));
}

TEST_F(BudgetTransferFormTest, EditKeepsTheUsersDescriptionAndDuplicateIsDatedToday)
{
    auto food = budget(QStringLiteral("Food"), yesterday);
    auto fun = budget(QStringLiteral("Fun"), yesterday);
    // This description is the user's own, so the form has to keep it whatever happens to the
    // budgets.
    auto mine = facade->createTransferTransactionFromBudget(food, fun, QStringLiteral("Birthday money"), QStringLiteral("n"), 30, 1.0, 0,
                                                             Date::now(), {}, {});
    // This description equals an automatic text, the pattern that names just the source, so the
    // form should treat it as its own and not as the user's.
    auto old = facade->createTransferTransactionFromBudget(food, fun, filled("TRANSFER_FROM_A", {QStringLiteral("Food")}), QString(), 5,
                                                            1.0, 0, Date::now(), {}, {});
    ASSERT_TRUE(mine && old);

    windows.push_back(TransactionsVC::createWithBudget(food, TransactionsVC::BudgetTransfer));
    // The transaction must be set on the window before the form is fetched and its view loaded,
    // because the fields are checked right after loading. The open helper leaves no room for this
    // step, so the edit and duplicate parts build their windows by hand.
    windows.back()->setTransactionToEdit(std::static_pointer_cast<Transaction>(mine));
    auto* edit = qobject_cast<BudgetTransferTransactionVC*>(windows.back()->formForKind(TransactionsVC::BudgetTransfer));
    ASSERT_NE(edit, nullptr);
    edit->setParent(&parent);
    edit->view();
    EXPECT_TRUE(edit->isDescriptionChangedByUser());
    EXPECT_EQ(edit->descriptionBox()->text(), QStringLiteral("Birthday money"));
    EXPECT_DOUBLE_EQ(edit->amountBox()->fromAmount().value_or(0), 30);
    // The two sides are swapped, which would rewrite an automatic description.
    edit->budgetBox()->setSelectedBudgets({fun});
    edit->budgetBox()->setSelectedToBudgets({food});
    edit->fieldDidChanged(edit->budgetBox());
    EXPECT_EQ(edit->descriptionBox()->text(), QStringLiteral("Birthday money"));
    edit->tapDoneStep1();
    ASSERT_NE(edit->savedTransfer(), nullptr);
    EXPECT_EQ(edit->savedTransfer()->budgetFrom(), fun);
    // The edited transfer is now listed under its new source.
    EXPECT_EQ(transfersFrom(fun), 1u);

    windows.push_back(TransactionsVC::createWithBudget(food, TransactionsVC::BudgetTransfer));
    windows.back()->setTransactionToEdit(std::static_pointer_cast<Transaction>(old));
    auto* again = qobject_cast<BudgetTransferTransactionVC*>(windows.back()->formForKind(TransactionsVC::BudgetTransfer));
    again->view();
    EXPECT_FALSE(again->isDescriptionChangedByUser());
    // Since the stored text was automatic, it is replaced by the pattern that names both budgets.
    EXPECT_EQ(again->descriptionBox()->text(), filled("TRANSFER_BETWEEN_A_B", {QStringLiteral("Food"), QStringLiteral("Fun")}));

    // The date is six days and 23 hours ago, before either budget started. A copy that kept it
    // would fail the start check, so the save below also relies on the new date.
    auto lastWeek = facade->createTransferTransactionFromBudget(food, fun, QStringLiteral("Copy me"), QStringLiteral("memo"), 12, 1.0, 0,
                                                                 Date::now().dateByAddingTimeInterval(-86400 * 7 + 3600), {}, {});
    windows.push_back(TransactionsVC::createWithBudget(food, TransactionsVC::BudgetTransfer));
    windows.back()->setTransactionToDuplicate(std::static_pointer_cast<Transaction>(lastWeek));
    auto* copy = qobject_cast<BudgetTransferTransactionVC*>(windows.back()->formForKind(TransactionsVC::BudgetTransfer));
    copy->setParent(&parent);
    copy->view();
    // The two minutes of slack cover the time between filling the form and reading the clock here.
    EXPECT_LT(std::fabs(copy->dateBox()->date().timeIntervalSince1970() - Date::now().timeIntervalSince1970()), 120);
    EXPECT_EQ(copy->notesBox()->text(), QStringLiteral("memo"));
    // The source already has transfers from the earlier parts of this test, so the check is on the
    // increase rather than on a fixed count.
    const size_t before = transfersFrom(food);
    copy->tapDoneStep1();
    ASSERT_NE(copy->savedTransfer(), nullptr);
    // Duplicating must create a new transaction and leave the one it was copied from as a separate
    // object.
    EXPECT_NE(copy->savedTransfer(), lastWeek);
    EXPECT_EQ(transfersFrom(food), before + 1);
}

TEST_F(BudgetTransferFormTest, TwoCurrenciesSaveTheSourceAmountAndTheRate)
{
    auto usd = budget(QStringLiteral("Home"), yesterday);
    auto eur = budget(QStringLiteral("Trip"), yesterday, QStringLiteral("EUR"));
    auto* f = open(usd);
    // The first currency comes from the source budget and the second from the target, which was
    // again filled in because there are just two budgets.
    EXPECT_EQ(f->amountBox()->fromCurrency(), QStringLiteral("USD"));
    EXPECT_EQ(f->amountBox()->toCurrency(), QStringLiteral("EUR"));
    EXPECT_FALSE(f->amountBox()->isCurrencySame());
    f->amountBox()->setExchangeRate(0.9);
    typeAmount(f, 100);
    f->tapDoneStep1();
    ASSERT_NE(f->savedTransfer(), nullptr);
    // The stored amount is the 100 in the source currency, not the converted 100 * 0.9 = 90. The
    // rate is kept beside it.
    EXPECT_DOUBLE_EQ(std::fabs(f->savedTransfer()->amount()), 100);
    EXPECT_NEAR(f->savedTransfer()->currencyExchangeRate(), 0.9, 1e-9);
}
