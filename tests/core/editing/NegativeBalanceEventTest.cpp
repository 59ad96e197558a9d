// "Account ballance become negative" follows the balance the account shows:
// an expense made or edited (or money moved out) through the facade posts it
// once when that balance goes from zero or above to below zero, whatever the
// account's display mode and whether or not it clears new transactions at
// once.
#include "EditingFixture.h"

#include "core/model/AccountCodes.h"

namespace {

enum class Op { Create, SplitCreate, Edit, Transfer };

const char* opName(Op op)
{
    switch (op) {
    case Op::Create: return "create";
    case Op::SplitCreate: return "split create";
    case Op::Edit: return "edit";
    case Op::Transfer: return "transfer out";
    }
    return "?";
}

class NegativeBalanceEventTest : public EditingFixture {
protected:
    // Runs one expense of `amount` against `a` the way `op` says; an edit
    // raises an expense of 0 made beforehand with the account's own status
    // rule (its events are cleared before the edit).
    void spend(Op op, const std::shared_ptr<TLAccount>& a, double amount)
    {
        const std::vector<std::shared_ptr<TLCategory>> food{cats[0]};
        switch (op) {
        case Op::Create:
            facade->createWithdrawTransactionForAccount(a, QString(), "Groceries", "Shop", a->currencyName(), amount, 1.0, amount, 0,
                                                        Date::now(), food, {amount}, QString(), {}, QString(), {}, QString());
            break;
        case Op::SplitCreate: {
            Error error;
            facade->createSplitedWithdrawTransactionForAccounts({a}, {amount}, "Groceries", "Shop", a->currencyName(), 1.0, amount,
                                                                a->currencyName(), 0, Date::now(), food, {amount}, QString(), {},
                                                                QString(), {}, QString(), &error);
            break;
        }
        case Op::Edit: {
            auto t = facade->createWithdrawTransactionForAccount(a, QString(), "Groceries", "Shop", a->currencyName(), 0.0, 1.0, 0.0, 0,
                                                                 Date::now(), food, {0.0}, QString(), {}, QString(), {}, QString());
            ASSERT_TRUE(t);
            clearEvents();
            facade->editWithdrawTransaction(t, a, "Groceries", "Shop", a->currencyName(), 1.0, amount, amount, QString(), 0, Date::now(),
                                            food, {amount}, QString(), {}, QString(), {}, {});
            break;
        }
        case Op::Transfer: {
            auto sink = account("Savings", a->currencyName(), 0);
            Error error;
            facade->createTransferTransactionFromAccount(a, sink, "Move", QString(), amount, 1.0, 0, Date::now(), Date::now(), {}, {},
                                                         QString(), {}, QString(), {}, &error);
            break;
        }
        }
    }
    int becameNegative(const std::shared_ptr<TLAccount>& a) const
    {
        int n = 0;
        for (const auto& [name, object] : events)
            if (name == tallora_events::AccountBallanceBecomeNegative && object == a)
                ++n;
        return n;
    }
};

TEST_F(NegativeBalanceEventTest, PostedOnceWhenTheShownBalanceCrossesBelowZero)
{
    struct Case {
        BalanceDisplayMode mode;
        bool clears;
        double opening, expense;
        bool posts;
    };
    using M = BalanceDisplayMode;
    const std::vector<Case> cases{
        // Crossing: the shown balance goes from 50 to -30, unless it counts
        // cleared transactions only and the expense stays uncleared.
        {M::ClearedOnly, true, 50, 80, true},
        {M::ClearedOnly, false, 50, 80, false},
        {M::WithUncleared, true, 50, 80, true},
        {M::WithUncleared, false, 50, 80, true},
        // From exactly zero.
        {M::WithUncleared, false, 0, 0.01, true},
        {M::ClearedOnly, true, 0, 0.01, true},
        // Not crossing: the balance stays at zero or above.
        {M::ClearedOnly, true, 50, 50, false},
        {M::WithUncleared, false, 50, 20, false},
        {M::WithUncleared, true, 50, 20, false},
        // Less than a cent below zero is not negative in a two-digit currency.
        {M::WithUncleared, false, 0, 0.004, false},
        // Already negative: a further expense posts nothing.
        {M::ClearedOnly, true, -10, 5, false},
        {M::WithUncleared, false, -10, 5, false},
        {M::WithUncleared, true, -10, 5, false},
    };
    for (Op op : {Op::Create, Op::SplitCreate, Op::Edit, Op::Transfer}) {
        for (const Case& c : cases) {
            auto a = account("Wallet", "USD", c.opening);
            a->setBalanceDisplayMode(qint64(c.mode));
            a->setClearTransactionOnCreation(c.clears);
            facade->saveData();
            clearEvents();
            spend(op, a, c.expense);
            const double shown = a->balanceDisplayNumber();
            EXPECT_EQ(becameNegative(a), c.posts ? 1 : 0)
                << opName(op) << ": mode " << int(c.mode) << (c.clears ? ", clears" : ", uncleared") << ", " << c.opening << " - "
                << c.expense << " shows " << shown;
            // The event always agrees with the balance shown afterwards.
            if (c.posts) {
                EXPECT_LT(shown, 0.0);
            }
            EXPECT_TRUE(saved());
        }
    }
}

TEST_F(NegativeBalanceEventTest, EveryBalanceEventFollowsTheExpenseItAnnounces)
{
    // An uncleared expense under a display that counts it: the shown balance
    // moves, so both balance events come after "Transaction created".
    auto a = account("Wallet", "USD", 10);
    a->setBalanceDisplayMode(qint64(BalanceDisplayMode::WithUncleared));
    a->setClearTransactionOnCreation(false);
    facade->saveData();
    clearEvents();
    spend(Op::Create, a, 25);
    EXPECT_EQ(eventNamesFor(a), (std::vector<QString>{"Account ballance become negative", "Account ballance changed"}));
    const auto names = eventNames();
    const auto created = std::find(names.begin(), names.end(), QStringLiteral("Transaction created"));
    const auto negative = std::find(names.begin(), names.end(), QStringLiteral("Account ballance become negative"));
    ASSERT_NE(created, names.end());
    EXPECT_LT(created, negative);
    EXPECT_DOUBLE_EQ(a->ballance(), 10.0);
    EXPECT_DOUBLE_EQ(a->balanceDisplayNumber(), -15.0);

    // The same uncleared expense under a display of cleared transactions
    // moves nothing the user sees: no balance event.
    auto b = account("Drawer", "USD", 10);
    b->setClearTransactionOnCreation(false);
    facade->saveData();
    clearEvents();
    spend(Op::Create, b, 25);
    EXPECT_EQ(eventNamesFor(b), std::vector<QString>{});
}

TEST_F(NegativeBalanceEventTest, TheSwitchOffDropsTheEventAndKeepsTheOthers)
{
    auto a = account("Wallet", "USD", 10);
    a->setBalanceDisplayMode(qint64(BalanceDisplayMode::WithUncleared));
    a->setClearTransactionOnCreation(false);
    facade->saveData();
    facade->disableSyncAccountNegativeBalanceNotification();
    clearEvents();
    spend(Op::Create, a, 25);
    facade->enableSyncAccountNegativeBalanceNotification();
    EXPECT_EQ(eventNamesFor(a), std::vector<QString>{"Account ballance changed"});
}

} // namespace
