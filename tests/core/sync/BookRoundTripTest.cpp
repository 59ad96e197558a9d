// Two devices on their own data folders, one sync account on the local test
// service: the book device A makes arrives whole on device B (same GIDs, same
// fields, same balances), and edits of every kind made on B reach A.
#include "RoundTripBook.h"
#include "SyncTestDevices.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/SyncServerSuite.h"
#include "support/SyncTestServer.h"
#include "support/TestSupport.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/planning/FacadeBudgets.h"
#include "core/sync/engine/SyncEngine.h"

#include <QHash>
#include <gtest/gtest.h>

namespace book_round_trip_test {
namespace {

using bookdump::day;

using testsupport::TransactionEntry;
using testsupport::TransferEntry;

using synctest::diffText;

// Adds the book's view of a device to the two-device fixture: a dump without the device's own
// categories, and lookups by description. facade, user and engine stand for whichever device was
// started last, so objects have to be looked up again after each switch.
class BookRoundTripTest : public synctest::TwoDeviceSuite {
public:
    BookRoundTripTest() : TwoDeviceSuite(QStringLiteral("book")) {}
    void startDevice(const QString& folder) override
    {
        // The base start goes first because nothing in this class fills initialCategories. A
        // folder missing from it yields an empty set, and dump() then lists the device's own
        // categories as well.
        TwoDeviceSuite::startDevice(folder);
        ownCategories = initialCategories.value(folder);
    }
    QStringList dump() { return bookdump::dump(user, ownCategories); }
    std::shared_ptr<TLCategory> category(const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr, int type = 1)
    {
        return facade->createCategoryForUser(user, name, QStringLiteral("tl2_category_icon_12"), parent, type);
    }
    template <typename T = Transaction>
    std::shared_ptr<T> transactionWithDesc(const QString& desc)
    {
        // Returns the first match in account order, or null. T narrows the search by kind, so a
        // caller can ask for the withdrawing side of a transfer rather than any transaction with
        // that text.
        for (const auto& a : user->accounts())
            for (const auto& t : a->transactionsHistory())
                if (auto kind = std::dynamic_pointer_cast<T>(t); kind && t->desc() == desc)
                    return kind;
        return nullptr;
    }

    // Belongs to the running device and is replaced at every startDevice(); each device has its
    // own set.
    QSet<QString> ownCategories;
};

// Runs one full circle: A makes and sends the book, B receives and edits it, A receives the edits.
// Dumps are kept as text because the next startDevice() moves the shared members to the other
// device.
TEST_F(BookRoundTripTest, TheWholeBookArrivesAndEditsOfEveryKindFollow)
{
    startDeviceAWithTheBook();
    // An ASSERT inside a helper leaves only that helper, so the test has to stop itself here.
    if (HasFatalFailure())
        return;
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
    // The two split amounts pair by position with the categories the transaction already has, and
    // add up to the new amount: 60 + 15 = 75.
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
            // The fields start from BudgetFields' defaults, not from the budget, so anything not
            // set here reaches updateBudget() as a default.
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
    // Without this check the comparison on A could pass even if none of the edits had taken
    // effect.
    EXPECT_NE(editedOnB, onB);

    startDevice(folderA);
    syncUntilQuiet();
    const QStringList backOnA = dump();
    EXPECT_EQ(backOnA, editedOnB) << diffText(backOnA, editedOnB).toStdString();
    // The user is A's by now, so this shows that receiving B's edits left no commands queued on A.
    EXPECT_EQ(user->syncCommandsCount(), 0u);
}

TEST_F(BookRoundTripTest, AFirstSyncThatFailsLeavesNothingAndTheNextOneBringsTheWholeBook)
{
    startDeviceAWithTheBook();
    if (HasFatalFailure())
        return;
    const QStringList onA = dump();

    startDevice(folderB);
    // The baseline is what a fresh B shows before any successful cycle, which need not be an empty
    // list.
    const QStringList empty = dump();
    // action names the request whose reply is replaced, hook says how, and what only labels a
    // failure.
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
        // A single cycle is run instead of syncUntilQuiet(), so the failed outcome itself can be
        // examined before any later cycle.
        EXPECT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::ExchangeFailed) << c.what;
        // Nothing of the book, and no revision: the next cycle starts over.
        EXPECT_EQ(dump(), empty) << c.what;
        EXPECT_EQ(user->syncRevision(), 0) << c.what;
    }
    // Failing in the middle of applying (the trades and holdings cannot be
    // made without the investments part) keeps nothing either.
    FacadeSubsystems::setInvestments(nullptr);
    // UpdateFailed instead of ExchangeFailed tells that the download got through this time and the
    // failure came while applying it.
    EXPECT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::UpdateFailed);
    EXPECT_EQ(dump(), empty);
    EXPECT_EQ(user->syncRevision(), 0);
    // A restart of the device, then the book arrives whole.
    startDevice(folderB);
    // The test does not put the investments part back itself; it relies on the restart above for
    // that, since the trades and holdings could not arrive without it.
    syncUntilQuiet();
    const QStringList onB = dump();
    EXPECT_EQ(onA, onB) << diffText(onA, onB).toStdString();
}

// ---------------------------------------------------------------------------
// Conflicts: both devices change the same objects before either syncs; A
// uploads first, so B's queued changes meet A's as downloaded ones.

class TwoDeviceConflictsTest;
// One conflict as data for run(). The fixture is only declared above because each of the two types
// mentions the other.
struct ConflictCase {
    // Also becomes part of both folder names, so it must be unique among the cases and fit for a
    // folder name.
    const char* name;
    std::function<void(TwoDeviceConflictsTest&)> onA;
    // Runs before onA, while B is offline, so it sees the book as first synced.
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
    // Rewrites the whole transaction but keeps its date and puts the full amount on Kitchen, just
    // as run() created it. Passing the old amount and payee therefore changes the description
    // alone.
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
        // A new sync account and new folders for each case keep the changes of one conflict out of
        // the next.
        login = addFreshAccount(QStringLiteral("conflict"));
        folderA = testsupport::freshFolder(QStringLiteral("conflict-a-") + QLatin1String(c.name));
        folderB = testsupport::freshFolder(QStringLiteral("conflict-b-") + QLatin1String(c.name));
        initialCategories.clear();

        startDevice(folderA);
        auto cheque = facade->createBankChequeAccountForUser(user, "Cheque", QString(), 500.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                             std::nullopt, false);
        auto kitchen = category(QStringLiteral("Kitchen"));
        // The starting point of every conflict: Market for 60 and Coffee for 4, both wholly on
        // Kitchen. The cases rely on these numbers and texts.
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
        // B's queued change has to come back from its folder here, as A ran in between. Its sync
        // then meets what A has already uploaded.
        startDevice(folderB);
        syncUntilQuiet();
        const QStringList onB = dump();
        c.expect(*this);
        // A needs a second turn to fetch what B's sync settled; before that the two dumps could
        // still differ.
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
    // Each entry lists A's action, B's action, then the check, while the paired names put B's
    // action first: in "edit-delete" B edits and A deletes, in "delete-edit" the other way round.
    const std::vector<ConflictCase> cases = {
        {"edit-edit",
         [](auto& t) { t.editWithdraw("Market", "Market on A", 60, "Grocer"); },
         [](auto& t) { t.editWithdraw("Market", "Market", 75, "Grocer"); },
         [](auto& t) {
             // The two diffs meet in one record: A's text and B's amount.
             auto m = t.transactionWithDesc("Market on A");
             ASSERT_TRUE(m);
             // A passed the original 60 and changed only the text; B kept the text and changed 60
             // to 75. A withdrawal entered as 75 is held as -75.
             EXPECT_DOUBLE_EQ(m->amount(), -75);
         }},
        {"edit-delete",
         [](auto& t) { t.remove("Coffee"); },
         [](auto& t) { t.editWithdraw("Coffee", "Coffee on B", 5, "Cafe"); },
         [](auto& t) {
             // The delete on the service wins over the local change.
             EXPECT_FALSE(t.transactionWithDesc("Coffee"));
             // Both texts are looked for, because a surviving edit would carry the new description
             // and slip past the first check.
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
             // The transaction stays with B's new text, although B's edit named Grocer again; only
             // the link to the payee is gone.
             EXPECT_FALSE(m->payee());
             EXPECT_FALSE(t.facade->fetchPayeeWithName(QStringLiteral("Grocer"), t.user));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
        // HasFatalFailure() covers the whole test, so after one failed case every later run()
        // would stop at its first check anyway.
        if (HasFatalFailure())
            return;
    }
}

} // namespace

} // namespace book_round_trip_test
