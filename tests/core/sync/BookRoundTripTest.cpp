// Two devices on their own data folders, one sync account on the local test
// service: the book device A makes arrives whole on device B (same GIDs, same
// fields, same balances), and edits of every kind made on B reach A.
#include "BookDump.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/SyncServerSuite.h"
#include "support/SyncTestServer.h"
#include "support/TestSupport.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/investments/InvestmentsService.h"
#include "core/manager/TalloraEvents.h"
#include "core/model/LoanAccount.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/planning/FacadeBudgets.h"
#include "core/planning/TalloraManagerST.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

using bookdump::day;

using testsupport::AccountEntry;
using testsupport::TransactionEntry;
using testsupport::TransferEntry;

class InstantClock : public SyncThreadClock {
public:
    double secondsSince1970() override { return m_now; }
    void sleep(double seconds) override { m_now += seconds; }
    double m_now = 1000;
};

QString diffText(const QStringList& a, const QStringList& b)
{
    QStringList out;
    for (const QString& l : a)
        if (!b.contains(l))
            out << QStringLiteral("only A: ") + l;
    for (const QString& l : b)
        if (!a.contains(l))
            out << QStringLiteral("only B: ") + l;
    return out.join(QLatin1Char('\n'));
}

class BookRoundTripTest : public testsupport::SyncServerSuite {
public:
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning());
        pointClientAtServer();
        s_server->call({{"cmd", "set"}, {"app_version", 265}});
        login = addFreshAccount(QStringLiteral("book"));
        folderA = testsupport::freshFolder(QStringLiteral("book-a"));
        folderB = testsupport::freshFolder(QStringLiteral("book-b"));
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    void startDevice(const QString& folder)
    {
        testsupport::stopSharedFacade();
        FacadeSubsystems::setSync(std::make_shared<SyncEngine>(std::make_shared<InstantClock>()));
        FSHelper::setApplicationDataDirectory(folder + QStringLiteral("/data"));
        UserDefaults::setStorageDirectory(folder + QStringLiteral("/defaults"));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        engine = SyncEngine::shared();
        user = facade->getUser();
        if (!user->syncEnabled()) {
            user->setSyncEnabled(true);
            user->setSyncLogin(login);
            user->setSyncPassword(QStringLiteral("secret1"));
            user->setSyncOperationsEnabled(true);
            facade->saveData();
        }
        engine->queue().enableSyncCommandsTracking();
        if (!initialCategories.contains(folder))
            initialCategories.insert(folder, bookdump::categoryGIDs(user));
        ownCategories = initialCategories.value(folder);
    }
    QStringList dump() { return bookdump::dump(user, ownCategories); }
    // Cycles until nothing is left to send (a device may queue repairs of
    // what it received, sent by the following cycle).
    void syncUntilQuiet()
    {
        // A cycle that finds objects missing on the service queues them again
        // for the next one.
        for (int i = 0; i < 6; ++i) {
            const auto outcome = engine->cycleNow(user).outcome;
            ASSERT_TRUE(outcome == SyncCycleOutcome::Updated || outcome == SyncCycleOutcome::MissingObjects ||
                        outcome == SyncCycleOutcome::NothingMissing)
                << int(outcome);
            if (outcome == SyncCycleOutcome::Updated && user->syncCommandsCount() == 0)
                return;
        }
        FAIL() << "the queue never emptied";
    }
    std::shared_ptr<TLCategory> category(const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr, int type = 1)
    {
        return facade->createCategoryForUser(user, name, QStringLiteral("tl2_category_icon_12"), parent, type);
    }
    template <typename T = TLAccount>
    std::shared_ptr<T> accountNamed(const QString& name)
    {
        for (const auto& a : user->accounts())
            if (a->name() == name)
                return std::dynamic_pointer_cast<T>(a);
        return nullptr;
    }
    template <typename T = Transaction>
    std::shared_ptr<T> transactionWithDesc(const QString& desc)
    {
        for (const auto& a : user->accounts())
            for (const auto& t : a->transactionsHistory())
                if (auto kind = std::dynamic_pointer_cast<T>(t); kind && t->desc() == desc)
                    return kind;
        return nullptr;
    }

    // Every kind the records carry, with the shapes that trip appliers up:
    // a split over a parent's child, tags, a cross-currency transfer, a
    // refund, a reconciliation, a budget transfer, a card, scheduled
    // transactions of both directions.
    void makeBook()
    {
        auto group = facade->createAccountGroupWithName(QStringLiteral("Everyday"), user, QStringLiteral("USD"));
        ASSERT_TRUE(group);
        auto cash = AccountEntry().name("Wallet").currency("USD").openingBalance(40).group(group->groupId()).createCash(*facade, user);
        auto cheque = facade->createBankChequeAccountForUser(user, "Cheque", "main", 1000.0, "USD", 0, group->groupId(), true, true, {}, true,
                                                             QString(), {}, 50.0, false);
        auto saving = facade->createBankSavingsAccountForUser(user, "Savings", QString(), 5000.0, "EUR", 0, -1, true, false, {}, true,
                                                              QString(), {}, std::nullopt, false);
        auto credit = AccountEntry().name("Visa").currency("USD").openingBalance(-100).creditLimit(500).createCreditCard(*facade, user);
        auto investment = facade->createInvestmentAccountForUser(user, "Broker", QString(), 250, day(2025, 1, 2), "USD", -1, true, false,
                                                                 true, QString(), {});
        ASSERT_TRUE(cash && cheque && saving && credit && investment);

        auto food = category(QStringLiteral("Kitchen"));
        auto groceries = category(QStringLiteral("Produce"), food);
        auto eatingOut = category(QStringLiteral("Takeaway"), food);
        auto salary = category(QStringLiteral("Wages job"), nullptr, 2);
        facade->createTagForUser(user, QStringLiteral("trip"));
        facade->createTagForUser(user, QStringLiteral("work"));

        auto expense = TransactionEntry()
                           .account(cheque)
                           .description("Market")
                           .payee("Grocer")
                           .amount(60)
                           .date(day(2025, 3, 1))
                           .split({groceries, eatingOut}, {45, 15})
                           .tags({"trip", "work"})
                           .notes("two bags")
                           .createWithdraw(*facade);
        ASSERT_TRUE(expense);
        ASSERT_TRUE(TransactionEntry().account(cheque).description("Pay").payee("Employer").amount(2500).date(day(2025, 3, 2)).split({salary}, {2500}).createDeposit(*facade));
        ASSERT_TRUE(facade->createRefundTransactionForAccount(cheque, expense, "Returned", "Grocer", QString(), std::nullopt, 0, 15, 0,
                                                              day(2025, 3, 4), {groceries}, {15}, QString(), {}, QString(), {}, QString()));
        ASSERT_TRUE(TransferEntry().from(cheque).to(saving).description("To savings").amount(200).rate(0.9).date(day(2025, 3, 5)).receiveDate(day(2025, 3, 5)).create(*facade));
        ASSERT_TRUE(TransferEntry().from(cheque).to(cash).description(fillPlaceholders(LSTR("TRANSFER_BETWEEN_A_B"), {"Cheque", "Wallet"})).amount(20).date(day(2025, 3, 6)).receiveDate(day(2025, 3, 6)).create(*facade));
        ASSERT_TRUE(facade->createReconcileTransactionForAccount(cash, "Counted", QString(), 55, -5, day(2025, 3, 7)));
        ASSERT_TRUE(TransactionEntry().account(credit).description("Hotel").payee("Inn").amount(120).date(day(2025, 3, 8)).split({eatingOut}, {120}).createWithdraw(*facade));

        auto budgets = FacadeBudgets::shared();
        BudgetFields monthly;
        monthly.name = QStringLiteral("Groceries budget");
        monthly.balance = 300;
        monthly.currencyName = QStringLiteral("USD");
        monthly.accountsToMonitor = {cheque};
        monthly.categoriesToMonitor = {groceries};
        monthly.startDate = day(2025, 1, 1);
        monthly.duration = 1;
        monthly.durationUnits = 8;
        auto b1 = budgets->createRepeatableBudgetForUser(user, monthly);
        BudgetFields once = monthly;
        once.name = QStringLiteral("Holiday");
        once.balance = 900;
        once.endDate = day(2025, 12, 31);
        once.accountsToMonitor = {credit};
        auto b2 = budgets->createBudgetForUser(user, once);
        ASSERT_TRUE(b1 && b2);
        ASSERT_TRUE(facade->createTransferTransactionFromBudget(b1, b2, "Move", QString(), 50, 1, 0, day(2025, 3, 9), {}, {}));

        ASSERT_TRUE(facade->createCreditCard(1, cheque, "4111111111111111", "A. Holder", day(2027, 5, 1), "123", std::nullopt));

        auto st = TalloraManagerST::shared();
        ScheduledTransactionFields rent;
        rent.account = cheque;
        rent.isRepeatable = true;
        rent.executeDate = day(2025, 4, 1);
        rent.duration = 1;
        rent.durationUnits = 8;
        rent.desc = QStringLiteral("Rent");
        rent.payeeName = QStringLiteral("Landlord");
        rent.categories = {groceries};
        rent.categoriesMoney = {-700};
        rent.amount = -700;
        rent.currencyName = QStringLiteral("USD");
        ASSERT_TRUE(st->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, rent));
        ScheduledTransactionFields sweep = rent;
        sweep.recipientAccount = saving;
        sweep.desc = QStringLiteral("Sweep");
        sweep.categories.clear();
        sweep.categoriesMoney.clear();
        sweep.amount = 100;
        ASSERT_TRUE(st->createScheduledTransaction(TalloraManagerST::Kind::Transfer, sweep));

        // A loan with its plan, a holding bought in the broker account, a
        // dashboard widget, and a bank login behind the cheque account.
        auto loan = facade->createLoanAccountForUser(user, "Car loan", QString(), 9000, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                     std::nullopt, false, 4.5, 12, day(2025, 1, 1), day(2025, 2, 1), cheque, groceries, eatingOut,
                                                     "Dealer", 0, QString(), {}, nullptr, false);
        ASSERT_TRUE(loan && loan->paymentPlan());
        auto investments = InvestmentsService::shared();
        ASSERT_TRUE(investments);
        ASSERT_TRUE(investments->buyInvestmentsShares(investment, QString(), "Buy ACME", "Equity", "Stock", QString(), day(2025, 3, 10), "ACME",
                                                      10, 12.5, 1));
        auto widget = facade->createDashboard(1);
        ASSERT_TRUE(widget);
        widget->addAccountsObject(cheque);
        widget->setTypeOfWidth(2);
        facade->postNotificationName(tallora_events::DashboardChanged, widget);
        auto bank = facade->createOnlineBankForUser(user, QStringLiteral("scripted.bank"), QStringLiteral("b-1"), QStringLiteral("Main bank"));
        auto login = facade->createOnlineBankUserForBank(bank, QStringLiteral("login-1"), QStringLiteral("hash-1"));
        auto online = facade->createOnlineBankAccountForBankUser(login);
        ASSERT_TRUE(bank && login && online);
        online->setAccountId(QStringLiteral("77"));
        online->setDeletedOBTransactionsIDsArray({QStringLiteral("x1"), QStringLiteral("x2")});
        facade->postNotificationName(tallora_events::OnlineBankAccountChanged, online);
        cheque->saveObjectDataXML();
        cheque->setOnlineBankAccount(online);
        facade->postNotificationName(tallora_events::AccountInfoChanged, cheque);
        facade->saveData();
    }

    QString login, folderA, folderB;
    QHash<QString, QSet<QString>> initialCategories;
    QSet<QString> ownCategories;
    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;
};

TEST_F(BookRoundTripTest, TheWholeBookArrivesAndEditsOfEveryKindFollow)
{
    startDevice(folderA);
    makeBook();
    if (HasFatalFailure())
        return;
    syncUntilQuiet();
    const QStringList onA = dump();

    startDevice(folderB);
    syncUntilQuiet();
    const QStringList onB = dump();
    EXPECT_EQ(onA, onB) << diffText(onA, onB).toStdString();

    // B edits one object of each kind.
    auto cheque = accountNamed("Cheque");
    ASSERT_TRUE(cheque);
    facade->editBankChequeAccount(cheque, "Current", "main", 1100.0, "USD", 0, cheque->groupID(), true, true, {}, true, QString(), {},
                                  50.0, false, true, true);
    auto market = transactionWithDesc("Market");
    ASSERT_TRUE(market);
    TransactionEntry()
        .account(cheque)
        .description("Market and more")
        .payee("Grocer")
        .amount(75)
        .date(day(2025, 3, 1))
        .split(market->categoriesArray(), {60, 15})
        .tags({"trip"})
        .editWithdraw(*facade, market);
    auto transfer = transactionWithDesc<TransferWithdrawTransaction>("To savings");
    ASSERT_TRUE(transfer);
    TransferEntry().from(cheque).to(accountNamed("Savings")).description("To savings").amount(250).rate(0.9).date(day(2025, 3, 5)).receiveDate(day(2025, 3, 5)).edit(*facade, transfer);
    facade->deleteTransaction(transactionWithDesc("Hotel"));
    facade->updatePayee(facade->fetchPayeeWithName("Employer", user), "Big employer");
    for (const auto& c : user->categoriesFlatArray())
        if (c->name() == QStringLiteral("Wages job"))
            facade->updateCategory(c, QStringLiteral("Pay cheque"), c->imageFileName(), nullptr);
    for (const auto& b : user->budgets())
        if (b->name() == QStringLiteral("Holiday")) {
            BudgetFields f;
            f.name = QStringLiteral("Summer holiday");
            f.balance = 1200;
            f.currencyName = QStringLiteral("USD");
            f.startDate = day(2025, 1, 1);
            f.endDate = day(2025, 12, 31);
            f.accountsToMonitor = {accountNamed("Visa")};
            FacadeBudgets::shared()->updateBudget(b, f);
        }
    syncUntilQuiet();
    const QStringList editedOnB = dump();
    EXPECT_NE(editedOnB, onB);

    startDevice(folderA);
    syncUntilQuiet();
    const QStringList backOnA = dump();
    EXPECT_EQ(backOnA, editedOnB) << diffText(backOnA, editedOnB).toStdString();
    EXPECT_EQ(user->syncCommandsCount(), 0u);
}

TEST_F(BookRoundTripTest, AFirstSyncThatFailsLeavesNothingAndTheNextOneBringsTheWholeBook)
{
    startDevice(folderA);
    makeBook();
    if (HasFatalFailure())
        return;
    syncUntilQuiet();
    const QStringList onA = dump();

    startDevice(folderB);
    const QStringList empty = dump();
    struct Case {
        const char* what;
        const char* action;
        QJsonObject hook;
    };
    const Case cases[] = {
        {"garbage reply to the download", "Checkout", {{"mode", "garbage"}}},
        {"cut-off reply to the download", "Checkout", {{"mode", "cutoff"}}},
        {"server error at the download", "Checkout", {{"status", 500}, {"reason", "Busy"}}},
    };
    for (const Case& c : cases) {
        s_server->force(QString::fromLatin1(c.action), c.hook);
        EXPECT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::ExchangeFailed) << c.what;
        // Nothing of the book, and no revision: the next cycle starts over.
        EXPECT_EQ(dump(), empty) << c.what;
        EXPECT_EQ(user->syncRevision(), 0) << c.what;
    }
    // Failing in the middle of applying (the trades and holdings cannot be
    // made without the investments part) keeps nothing either.
    FacadeSubsystems::setInvestments(nullptr);
    EXPECT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::UpdateFailed);
    EXPECT_EQ(dump(), empty);
    EXPECT_EQ(user->syncRevision(), 0);
    // A restart of the device, then the book arrives whole.
    startDevice(folderB);
    syncUntilQuiet();
    const QStringList onB = dump();
    EXPECT_EQ(onA, onB) << diffText(onA, onB).toStdString();
}

// ---------------------------------------------------------------------------
// Conflicts: both devices change the same objects before either syncs; A
// uploads first, so B's queued changes meet A's as downloaded ones.

class TwoDeviceConflictsTest;
struct ConflictCase {
    const char* name;
    std::function<void(TwoDeviceConflictsTest&)> onA;
    std::function<void(TwoDeviceConflictsTest&)> onB;
    // What both devices hold in the end (checked on each).
    std::function<void(TwoDeviceConflictsTest&)> expect;
};

class TwoDeviceConflictsTest : public BookRoundTripTest {
public:
    std::shared_ptr<TLAccount> bookCheque() { return accountNamed("Cheque"); }
    std::shared_ptr<TLCategory> categoryNamed(const QString& name)
    {
        for (const auto& c : user->categoriesFlatArray())
            if (c->name() == name)
                return c;
        return nullptr;
    }
    void editWithdraw(const QString& desc, const QString& newDesc, double amount, const QString& payee)
    {
        auto t = transactionWithDesc(desc);
        ASSERT_TRUE(t);
        TransactionEntry()
            .account(bookCheque())
            .description(newDesc)
            .payee(payee)
            .amount(amount)
            .date(*t->date())
            .split({categoryNamed("Kitchen")}, {amount})
            .editWithdraw(*facade, t);
    }
    void remove(const QString& desc)
    {
        auto t = transactionWithDesc(desc);
        ASSERT_TRUE(t);
        facade->deleteTransaction(t);
    }
    void run(const ConflictCase& c)
    {
        login = addFreshAccount(QStringLiteral("conflict"));
        folderA = testsupport::freshFolder(QStringLiteral("conflict-a-") + QLatin1String(c.name));
        folderB = testsupport::freshFolder(QStringLiteral("conflict-b-") + QLatin1String(c.name));
        initialCategories.clear();

        startDevice(folderA);
        auto cheque = facade->createBankChequeAccountForUser(user, "Cheque", QString(), 500.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                             std::nullopt, false);
        auto kitchen = category(QStringLiteral("Kitchen"));
        ASSERT_TRUE(TransactionEntry().account(cheque).description("Market").payee("Grocer").amount(60).date(day(2025, 3, 1)).split({kitchen}, {60}).createWithdraw(*facade));
        ASSERT_TRUE(TransactionEntry().account(cheque).description("Coffee").payee("Cafe").amount(4).date(day(2025, 3, 2)).split({kitchen}, {4}).createWithdraw(*facade));
        syncUntilQuiet();
        startDevice(folderB);
        syncUntilQuiet();

        c.onB(*this);  // queued on B, not sent yet
        if (HasFatalFailure())
            return;
        startDevice(folderA);
        c.onA(*this);
        if (HasFatalFailure())
            return;
        syncUntilQuiet();
        startDevice(folderB);
        syncUntilQuiet();
        const QStringList onB = dump();
        c.expect(*this);
        startDevice(folderA);
        syncUntilQuiet();
        const QStringList onA = dump();
        c.expect(*this);
        EXPECT_EQ(onA, onB) << diffText(onA, onB).toStdString();
        EXPECT_EQ(user->syncCommandsCount(), 0u);
    }
};

TEST_F(TwoDeviceConflictsTest, ChangesOfTheSameObjectsOnBothDevicesSettleByTheRules)
{
    const std::vector<ConflictCase> cases = {
        {"edit-edit",
         [](auto& t) { t.editWithdraw("Market", "Market on A", 60, "Grocer"); },
         [](auto& t) { t.editWithdraw("Market", "Market", 75, "Grocer"); },
         [](auto& t) {
             // The two diffs meet in one record: A's text and B's amount.
             auto m = t.transactionWithDesc("Market on A");
             ASSERT_TRUE(m);
             EXPECT_DOUBLE_EQ(m->amount(), -75);
         }},
        {"edit-delete",
         [](auto& t) { t.remove("Coffee"); },
         [](auto& t) { t.editWithdraw("Coffee", "Coffee on B", 5, "Cafe"); },
         [](auto& t) {
             // The delete on the service wins over the local change.
             EXPECT_FALSE(t.transactionWithDesc("Coffee"));
             EXPECT_FALSE(t.transactionWithDesc("Coffee on B"));
         }},
        {"delete-edit",
         [](auto& t) { t.editWithdraw("Coffee", "Coffee on A", 5, "Cafe"); },
         [](auto& t) { t.remove("Coffee"); },
         [](auto& t) {
             // The local delete wins over the service's change.
             EXPECT_FALSE(t.transactionWithDesc("Coffee"));
             EXPECT_FALSE(t.transactionWithDesc("Coffee on A"));
         }},
        {"delete-delete",
         [](auto& t) { t.remove("Coffee"); },
         [](auto& t) { t.remove("Coffee"); },
         [](auto& t) { EXPECT_FALSE(t.transactionWithDesc("Coffee")); }},
        {"payee-deleted",
         [](auto& t) { t.facade->deletePayee(t.facade->fetchPayeeWithName(QStringLiteral("Grocer"), t.user)); },
         [](auto& t) { t.editWithdraw("Market", "Market on B", 60, "Grocer"); },
         [](auto& t) {
             // The deleted payee is taken out of the transaction changed on B.
             auto m = t.transactionWithDesc("Market on B");
             ASSERT_TRUE(m);
             EXPECT_FALSE(m->payee());
             EXPECT_FALSE(t.facade->fetchPayeeWithName(QStringLiteral("Grocer"), t.user));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
