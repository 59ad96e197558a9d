/*
 * Tests creating withdrawals and deposits through the manager, singly and split over several
 * accounts, and editing them. Each create call takes positive amounts and has to store the right
 * signs, round per account, make missing payees and tags, save, and post its events in a fixed
 * order. The fixture supplies a euro and a dollar account with opening balance 0 and three
 * categories. It saves them and empties the recorded events, so what a test sees afterwards comes
 * from its own calls.
 */
#include "ReferenceDataFixture.h"

#include "core/model/Account.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "support/OperationFieldsBuilder.h"

#include <cmath>

namespace {

class TransactionCreateTest : public ReferenceDataFixture {
protected:
    void SetUp() override
    {
        ReferenceDataFixture::SetUp();
        eur = account("Euro", "EUR");
        usd = account("Dollar", "USD");
        for (const char* name : {"Food", "Fun", "Other"}) {
            auto c = facade->dataAccessor()->createManagedObject<TLCategory>();
            c->setName(name);
            cats.push_back(c);
        }
        // Saving first matters for the later checks that nothing is left unsaved: a pending
        // account or category would otherwise count as a change.
        facade->saveData();
        events.clear();
    }
    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency)
    {
        auto a = facade->dataAccessor()->createManagedObject<TLAccount>();
        a->setName(name);
        a->setCurrencyName(currency);
        a->setOpeningBalance(0.0);
        user->addAccountsObject(a);
        return a;
    }
    // Adds up the stored split lines, sign included, so the result can be held against the
    // transaction's amount.
    static double lineSum(const std::shared_ptr<Transaction>& t)
    {
        double sum = 0;
        for (const auto& l : t->categoriesAssigments())
            sum += l->storedAmount();
        return sum;
    }
    std::shared_ptr<TLAccount> eur, usd;
    std::vector<std::shared_ptr<TLCategory>> cats;
};

TEST_F(TransactionCreateTest, SingleWithdrawalNegatesAmountsAndLinesButNotTheFee)
{
    auto t = facade->createWithdrawTransactionForAccount(eur, {}, "Lunch", "  cafe  ", "EUR", 25.0, std::nullopt, 25.0, 1.5, Date::now(),
                                                         {cats[0], cats[1]}, {10, 15}, {}, {}, {}, {"Treat"}, {});
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->amount(), -25.0);
    EXPECT_DOUBLE_EQ(t->fee(), 1.5);
    EXPECT_DOUBLE_EQ(lineSum(t), -25.0);
    EXPECT_EQ(t->checkbookNumber(), QStringLiteral(""));
    ASSERT_TRUE(t->payee());
    // The payee did not exist before. It is created under the trimmed name, so the blanks around
    // "cafe" do not become part of it.
    EXPECT_EQ(t->payee()->name(), QStringLiteral("cafe"));
    EXPECT_EQ(t->tags().size(), 1u);
    // The account does not clear on creation, so the status stays 1. Cleared transactions have
    // status 2.
    EXPECT_EQ(t->status(), 1);
    // The create call saves its own work; the caller has nothing left to save.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(eur->lastUsedWithdrawDescsHistory().size(), 1u);
}

TEST_F(TransactionCreateTest, SplitOverTwoCurrenciesPostsInOrderAndRoundsPerAccount)
{
    // With this flag new transactions are cleared at once, and that is what moves the balances
    // checked below.
    eur->setClearTransactionOnCreation(true);
    usd->setClearTransactionOnCreation(true);
    // 100.00 EUR: 60 to the dollar account at 1.1, 40 to the euro account.
    // Lines of 1/3 each: rounded one by one they would lose a cent.
    auto made = facade->createSplitedWithdrawTransactionForAccounts(
        {usd, eur}, {60, 40}, " Dinner ", "Bistro", "EUR", 1.1, 100.0, "EUR", 0, Date::now(), cats, {100.0 / 3, 100.0 / 3, 100.0 / 3},
        {}, {}, {}, {"Trip"}, {});
    ASSERT_EQ(made.size(), 2u);
    // The one rate passed in applies to both shares: 60 * 1.1 = 66 and 40 * 1.1 = 44. The results
    // come in the order of the accounts given.
    EXPECT_DOUBLE_EQ(made[0]->amount(), -66.0);
    EXPECT_DOUBLE_EQ(made[1]->amount(), -44.0);
    EXPECT_NEAR(lineSum(made[0]), -66.0, 1e-9);
    // A third of 44 is 14.666..., and three lines of 14.67 would add up to 44.01. The lines must
    // still meet the account's amount.
    EXPECT_NEAR(lineSum(made[1]), -44.0, 1e-9);
    EXPECT_EQ(made[0]->desc(), QStringLiteral("Dinner"));
    // Both parts share one payee object; a second one must not be made for the second account.
    EXPECT_EQ(made[0]->payee(), made[1]->payee());
    EXPECT_EQ(made[0]->status(), 2);
    EXPECT_DOUBLE_EQ(usd->ballance(), -66.0);
    EXPECT_DOUBLE_EQ(eur->ballance(), -44.0);

    const auto names = eventNames();
    // The bound of 4 is cut to the number of events, so a short list fails the comparison instead
    // of reading past its end. Only these first events have a fixed order here; the balance events
    // are just counted.
    const std::vector<QString> head(names.begin(), names.begin() + std::min<size_t>(4, names.size()));
    EXPECT_EQ(head, (std::vector<QString>{"Tag created", "Payee created", "Transaction created", "Transaction created"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), QStringLiteral("Account ballance changed")), 2);
    // Both accounts start at 0 and fall below it, so each crosses into the negative once.
    EXPECT_EQ(std::count(names.begin(), names.end(), QStringLiteral("Account ballance become negative")), 2);
    EXPECT_FALSE(context().hasChanges());
    // Saving has to be enabled again once the whole split is done.
    EXPECT_TRUE(facade->isDataSavingEnabled());
}

TEST_F(TransactionCreateTest, ClearedDepositPostsBalanceEventsAndAFutureOneStaysUncleared)
{
    eur->setClearTransactionOnCreation(true);
    // The payee is blanks only, which trims to nothing, so no payee is made and no payee event
    // appears in the list below.
    auto cleared = facade->createDepositTransactionForAccount(eur, {}, "Salary", "   ", "EUR", std::nullopt, 500, 500, 0, Date::now(),
                                                              {cats[0]}, {500}, {}, {}, {}, {}, {});
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->status(), 2);
    EXPECT_FALSE(cleared->payee());
    EXPECT_DOUBLE_EQ(eur->ballance(), 500.0);
    // The whole list is compared: a deposit leaves the balance above 0, so no event about a
    // negative balance may follow.
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Transaction created", "Account ballance changed"}));
    events.clear();
    // The date lies three days ahead, 3 * 86400 seconds. Although the account still clears on
    // creation, the status stays 1 and the balance keeps its 500.
    auto future = facade->createDepositTransactionForAccount(eur, {}, "Bonus", {}, "EUR", std::nullopt, 50, 50, 0,
                                                             Date::now().dateByAddingTimeInterval(3 * 86400), {}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(future->status(), 1);
    EXPECT_DOUBLE_EQ(eur->ballance(), 500.0);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(TransactionCreateTest, MissingExchangeRateFailsBeforeAnythingIsCreated)
{
    Error error;
    // No rate is passed and none is to be found for this currency code, so the amounts cannot be
    // converted.
    auto made = facade->createSplitedWithdrawTransactionForAccounts({eur, usd}, {10, 10}, "Taxi", {}, "XQZ", std::nullopt, 20, "XQZ", 0,
                                                                    Date::now(), {}, {}, {}, {}, {}, {}, {}, &error);
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(error.code, 2);
    EXPECT_FALSE(error.message.isEmpty());
    // The failure must come before the first insert: no transaction, no event, and saving still
    // enabled, just as after a success.
    EXPECT_EQ(context().countForFetchRequest(FetchRequest("WithdrawTransaction")), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(facade->isDataSavingEnabled());
}

// The positional creates and edits hand every value on by name: each field
// lands in its own place, however the operation orders its parameters.
TEST_F(TransactionCreateTest, EveryFieldReachesItsPlaceInCreatesAndEdits)
{
    using testsupport::TransactionEntry;
    // Amount, original amount, rate and fee are kept different within one call, so two swapped
    // parameters cannot cancel out unnoticed.
    const auto entry = [&](double amount, double original, double rate, double fee, const QString& text) {
        return TransactionEntry()
            .account(eur)
            .description(text)
            .payee("Grocer")
            .originalCurrency("USD")
            .originalAmount(original)
            .rate(rate)
            .amount(amount)
            .amountCurrency("EUR")
            .fee(fee)
            .date(Date::now())
            .checkNumber("17")
            .notes(text + " notes")
            .symbol("SYM");
    };
    // Pairs a create with the matching edit. The creates return pointers to their own kind, so
    // they are cast to the common base to let one check serve both.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Transaction>(const TransactionEntry&)> create;
        std::function<std::shared_ptr<Transaction>(const TransactionEntry&, const std::shared_ptr<Transaction>&)> edit;
    };
    const Case cases[] = {
        {"expense", [&](const TransactionEntry& e) { return std::static_pointer_cast<Transaction>(e.createWithdraw(*facade)); },
         [&](const TransactionEntry& e, const std::shared_ptr<Transaction>& t) { return e.editWithdraw(*facade, t); }},
        {"income", [&](const TransactionEntry& e) { return std::static_pointer_cast<Transaction>(e.createDeposit(*facade)); },
         [&](const TransactionEntry& e, const std::shared_ptr<Transaction>& t) { return e.editDeposit(*facade, t); }},
    };
    for (const Case& c : cases) {
        // The expense stores its amounts as negatives and the income does not, so the check
        // compares sizes only. A failed ASSERT here leaves the lambda, not the test.
        const auto check = [&](const std::shared_ptr<Transaction>& t, double amount, double original, double rate, double fee,
                               const QString& text) {
            ASSERT_TRUE(t) << c.name;
            EXPECT_DOUBLE_EQ(std::fabs(t->amount()), amount) << c.name;
            EXPECT_DOUBLE_EQ(std::fabs(t->originalAmount()), original) << c.name;
            EXPECT_DOUBLE_EQ(t->originalExchangeRate(), rate) << c.name;
            EXPECT_DOUBLE_EQ(t->fee(), fee) << c.name;
            EXPECT_EQ(t->desc(), text) << c.name;
            EXPECT_EQ(t->notes(), text + " notes") << c.name;
            EXPECT_EQ(t->originalCurrency(), "USD") << c.name;
            EXPECT_EQ(t->checkbookNumber(), "17") << c.name;
            EXPECT_EQ(t->investmentSymbol(), "SYM") << c.name;
            ASSERT_TRUE(t->payee()) << c.name;
            EXPECT_EQ(t->payee()->name(), "Grocer") << c.name;
        };
        // Only the create sets a GID. It carries the case name, so the two transactions get
        // different ones.
        auto made = c.create(entry(20, 25, 1.25, 0.5, "Made").gid(QStringLiteral("GID-%1").arg(c.name)));
        check(made, 20, 25, 1.25, 0.5, "Made");
        EXPECT_EQ(made->GID(), QStringLiteral("GID-%1").arg(c.name));
        // The edit changes all four numbers and the text, so a value left over from the create
        // would show.
        check(c.edit(entry(30, 40, 0.75, 1.5, "Edited"), made), 30, 40, 0.75, 1.5, "Edited");
    }
}

} // namespace
