// The road of one request on a real X display, keyboard only: the accounts
// section asks for a new expense, the user types amount, description, payee
// and category and presses Return; the list shows the new row and the store
// holds it after a restart. The same with two categories through step 2.
// With TALLORA_SCREENSHOT_DIR set, pictures of both steps are written there.
#include "RoadScript.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/forms/WithdrawTransactionVC.h"
#include "core/foundation/FSHelper.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"

namespace {

WithdrawTransactionVC* shownExpenseForm()
{
    return qobject_cast<WithdrawTransactionVC*>(shownForm());
}

} // namespace

class ExpenseRoadX11Test : public FormRoadX11Test {
protected:
    ExpenseRoadX11Test() : FormRoadX11Test(QStringLiteral("expense-road")) {}

    void SetUp() override
    {
        FormRoadX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fuel = facade->createCategoryForUser(user, QStringLiteral("Zfuel"), QString(), nullptr, 1);
        ztravel = facade->createCategoryForUser(user, QStringLiteral("Ztravel"), QString(), nullptr, 1);
        ASSERT_TRUE(fuel && ztravel);
        ASSERT_TRUE(facade->saveData());
    }

    // The category check list: search for the name, tick the first row, close.
    void pickCategory(Script& s, const QString& name)
    {
        s.add([] { press(Qt::Key_Space); });
        s.add([name] { type(name); });
        s.add([] { press(Qt::Key_Down); });
        s.add([] { press(Qt::Key_Space); });
        s.add([] { press(Qt::Key_Escape); });
    }

    std::shared_ptr<TLCategory> fuel, ztravel;
};

TEST_F(ExpenseRoadX11Test, KeyboardOnlyExpenseReachesListAndStore)
{
    Script s;
    QString focusTrail;
    s.add([&] { saveShot(shownWindowWidget(), QStringLiteral("expense-step1-empty.png")); });
    // The account is preselected; Tab moves on to each field in turn.
    auto form = [] { return shownExpenseForm(); };
    s.add([form] { tabInto([form] { return form() ? static_cast<TransactionDataSelectorField*>(form()->amountBox()) : nullptr; }); });
    // Amounts are typed in the point-of-sale style: digits fill from the right.
    s.add([] { type(QStringLiteral("1250")); });
    s.add([form] { tabInto([form] { return form() ? static_cast<TransactionDataSelectorField*>(form()->descriptionBox()) : nullptr; }); });
    s.add([] { type(QStringLiteral("Fill up")); });
    s.add([] { closeOpenList(); });  // closes the remembered descriptions, keeps the form open
    s.add([form] { tabInto([form] { return form() ? static_cast<TransactionDataSelectorField*>(form()->payeeBox()) : nullptr; }); });
    s.add([] { type(QStringLiteral("Gas station")); });
    s.add([] { closeOpenList(); });  // closes the payee list, keeps the form open
    s.add([form] { tabInto([form] { return form() ? static_cast<TransactionDataSelectorField*>(form()->categoryBox()) : nullptr; }); });
    pickCategory(s, QStringLiteral("Zfuel"));
    s.add([] { press(Qt::Key_Tab); });  // off the category button: Return there opens its list
    s.add([&] { saveShot(shownWindowWidget(), QStringLiteral("expense-step1.png")); });
    s.add([] { press(Qt::Key_Return); });

    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateWithdrawTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory().empty(); }))
        << "alerts=" << alerts.join(',').toStdString();
    ASSERT_TRUE(testsupport::spinUntil([] { return TransactionsVC::openWindows().empty(); }, 10s)) << "the window closes";
    auto t = account->transactionsHistory<WithdrawTransaction>().front();
    EXPECT_DOUBLE_EQ(t->amount(), -12.50);
    EXPECT_EQ(t->desc(), QStringLiteral("Fill up"));
    ASSERT_TRUE(t->payee());
    EXPECT_EQ(t->payee()->name(), QStringLiteral("Gas station"));
    EXPECT_EQ(t->categoriesArray(), std::vector<std::shared_ptr<TLCategory>>{fuel});

    // The list shows the new row.
    EXPECT_TRUE(testsupport::spinUntil(
        [&] {
            for (const auto& row : screen->transactionsTableViewController()->rows())
                if (storedTransactionOf(row) == t)
                    return true;
            return false;
        },
        5s));
    saveShot(host->widget(), QStringLiteral("expense-list.png"));

    // The store holds it after a restart.
    const QString gid = t->GID();
    t.reset();
    EXPECT_TRUE(storeHoldsAfterRestart(gid));
}

TEST_F(ExpenseRoadX11Test, TwoAccountsTwoCategoriesGoThroughStepTwo)
{
    Script s;
    auto form = [] { return shownExpenseForm(); };
    s.add([form] { tabInto([form] { return form() ? static_cast<TransactionDataSelectorField*>(form()->amountBox()) : nullptr; }); });
    s.add([] { type(QStringLiteral("9000")); });
    s.add([form] { tabInto([form] { return form() ? static_cast<TransactionDataSelectorField*>(form()->descriptionBox()) : nullptr; }); });
    s.add([] { type(QStringLiteral("Trip")); });
    s.add([] { closeOpenList(); });
    // Two accounts and two categories, as the pickers would leave them.
    s.add([&] {
        if (auto* form = shownExpenseForm()) {
            form->accountBox()->setSelectedAccounts({account, savings});
            form->fieldDidChanged(form->accountBox());
            form->categoryBox()->setSelectedCategories({ztravel, fuel});
            form->fieldDidChanged(form->categoryBox());
        }
    });
    s.add([&] { saveShot(shownWindowWidget(), QStringLiteral("expense-step1-split.png")); });
    s.add([] { press(Qt::Key_Return); });  // Next: the split step
    s.waitFor([] { return step2HasTheKeys(); });
    s.add([&] { saveShot(shownWindowWidget(), QStringLiteral("expense-step2.png")); });
    // The first account row has the focus: 60 of 90 to it, typed as the
    // amount box takes it (point of sale), then Save.
    s.add([] { type(QStringLiteral("6000")); });
    s.add([] { press(Qt::Key_Tab); });
    s.add([&] { saveShot(shownWindowWidget(), QStringLiteral("expense-step2-typed.png")); });
    s.add([] { press(Qt::Key_Return); });

    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateWithdrawTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory().empty(); }))
        << "alerts=" << alerts.join(',').toStdString();
    const auto first = account->transactionsHistory<WithdrawTransaction>();
    const auto second = savings->transactionsHistory<WithdrawTransaction>();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_DOUBLE_EQ(first.front()->amount(), -60.0);
    EXPECT_DOUBLE_EQ(second.front()->amount(), -30.0);
    for (const auto& t : {first.front(), second.front()}) {
        const auto money = t->categoriesMoneyArray();
        ASSERT_EQ(money.size(), 2u);
        EXPECT_NEAR(money[0] + money[1], t->amount(), 1e-9);
    }
    testsupport::spinUntil([] { return TransactionsVC::openWindows().empty(); }, 10s);
}

// The list from the keyboard: Down selects a row, Return opens it in the
// transaction window in edit mode; Escape-free Cancel closes it again.
TEST_F(ExpenseRoadX11Test, ListKeyboardOpensTheRowForEditing)
{
    auto older = testsupport::TransactionEntry().account(account).description(QStringLiteral("Older")).amount(3).originalAmount(3)
                     .date(Date::now().dateByAddingTimeInterval(-86400)).createWithdraw(*facade);
    auto newer = testsupport::TransactionEntry().account(account).description(QStringLiteral("Newer")).amount(4).originalAmount(4)
                     .createWithdraw(*facade);
    ASSERT_TRUE(older && newer);
    facade->searchThreadsManager()->waitUntilIdle(5000);
    testsupport::spinFor(100ms);
    QWidget* table = screen->transactionsTableViewController()->tableView();
    host->makeFirstResponder(screen->transactionsTableViewController()->tableView());
    table->setFocus(Qt::OtherFocusReason);
    testsupport::spinFor(50ms);
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Return);
    ASSERT_TRUE(testsupport::spinUntil([] { return !TransactionsVC::openWindows().empty(); }, 5s));
    TransactionsVC* w = TransactionsVC::openWindows().back();
    ASSERT_TRUE(w->genericController());
    EXPECT_TRUE(w->genericController()->isEditMode());
    const auto edited = w->genericController()->transactionToEdit();
    EXPECT_TRUE(edited == std::static_pointer_cast<Transaction>(newer) || edited == std::static_pointer_cast<Transaction>(older));
    QTimer::singleShot(300, qApp, [w] {
        saveShot(shownWindowWidget(), QStringLiteral("expense-edit.png"));
        w->genericController()->cancelButton()->performClick();
    });
    EXPECT_TRUE(testsupport::spinUntil([] { return TransactionsVC::openWindows().empty(); }, 10s));
}

// Ctrl+Return saves the new expense and opens a fresh window half a second later.
TEST_F(ExpenseRoadX11Test, CtrlReturnSavesAndOpensAFreshWindow)
{
    Script s;
    s.add([&] {
        if (auto* form = shownExpenseForm()) {
            form->payeeBox()->setPayee(QStringLiteral("Kiosk"));
            form->amountBox()->setFromAmount(2.5);
            form->categoryBox()->setSelectedCategories({fuel});
        }
    });
    s.add([] { press(Qt::Key_Return, Qt::ControlModifier); });
    QTimer::singleShot(0, qApp, [&] { screen->tryToPerform(QStringLiteral("tapCreateWithdrawTransactionButton:"), nullptr); });
    s.start(300);
    // Checks run from a timer: the fresh window's modal session runs inside the main loop.
    bool sawFresh = false;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (account->transactionsHistory().empty())
            return;
        auto* form = shownExpenseForm();
        QWidget* w = shownWindowWidget();
        if (form && !form->hasSaved() && w && w->isVisible()) {
            sawFresh = true;
            EXPECT_EQ(form->transactionAccount(), account);
            EXPECT_TRUE(form->payee().isEmpty());
            poll.stop();
            form->cancelButton()->performClick();
        }
    });
    poll.start();
    EXPECT_TRUE(testsupport::spinUntil([&] { return sawFresh && TransactionsVC::openWindows().empty(); }, 20s)) << "a fresh window follows";
    poll.stop();
    for (auto* w : TransactionsVC::openWindows())
        w->dismissAnimated(false);
    EXPECT_EQ(account->transactionsHistory().size(), 1u);
}
