// Each top-level operation writes the store once, so that a crash or a failed
// write never leaves half an operation stored.
#include "core/editing/EditingFixture.h"

namespace {

// The single test runs a table of operations one after another on the same two accounts, counting
// the commits of each and then comparing the balances with a fresh computation.
class OneWritePerOperationTest : public EditingFixture {};

TEST_F(OneWritePerOperationTest, EditsClearingAndConversionsCommitOnce)
{
    using Operation = std::function<void()>;
    // Work is split in two: prepare makes the records an operation needs and returns the operation
    // itself, so commits made while setting up are not counted.
    struct Case {
        const char* name;
        std::function<Operation()> prepare;
    };
    const std::vector<Case> cases = {
        {"expense edit with a new payee", [&]() -> Operation {
             auto t = expense(eur, 4);
             // The returned lambda outlives this one, so t is captured by value; a reference to it
             // would dangle. The accounts, categories and facade are reached through this.
             return [=, this] {
                 // Moves the expense to another account and also needs a new payee and a new tag,
                 // all of which must fall into the same commit.
                 facade->editWithdrawTransaction(t, usd, "x", "New shop", "EUR", 1.0, 5, 5, "EUR", 0, Date::now(), {cats[0]}, {5}, {}, {}, "",
                                                 {"new tag"}, {});
             };
         }},
        {"income edit with a new payee", [&]() -> Operation {
             auto t = income(eur, 4);
             return [=, this] {
                 facade->editDepositTransaction(t, usd, "x", "New employer", "EUR", 1.0, 5, 5, 0, Date::now(), {cats[0]}, {5}, {}, {}, "",
                                                {"other tag"}, {});
             };
         }},
        {"refund edit with a new payee", [&]() -> Operation {
             auto w = expense(eur, 30);
             auto r = refundOf({w}, 5);
             return [=, this] {
                 facade->editRefundTransaction(r, nullptr, usd, "Back", "Refunding shop", "EUR", 1.0, 8, 8, 0, Date::now(), {cats[1]}, {8},
                                               QString(), {}, "", {}, {});
             };
         }},
        {"transfer edit with a new payee and tag", [&]() -> Operation {
             auto w = transfer(eur, usd, 5, 1.5).first;
             return [=, this] {
                 // The transfer is turned round, from eur to usd into usd to eur, so both legs
                 // change account in one write.
                 facade->editTransferWithdrawTransaction(w, usd, eur, "x", "", 7, 0.5, 0, Date::now(), Date::now(), {cats[0]}, {7},
                                                         "Transfer shop", {}, {}, {"transfer tag"});
             };
         }},
        {"split expense over two accounts", [&]() -> Operation {
             auto t = expense(eur, 10);
             // The expense to be split already has a refund of 2, so its link has to be dealt with
             // in the same commit as the two parts, 6 + 4 = 10.
             refundOf({t}, 2);
             return [=, this] {
                 facade->editSplitedWithdrawTransaction(t, {eur, usd}, {6, 4}, "Split", "Split shop", "EUR", 1.0, 10, 10, "EUR", 0,
                                                        Date::now(), {cats[0]}, {10}, {}, {}, "", {}, {});
             };
         }},
        {"income remade as an expense", [&]() -> Operation {
             auto t = income(eur, 10);
             return [=, this] {
                 facade->editSplitedWithdrawTransaction(t, {eur}, {10}, "Remade", "Remade shop", "EUR", 1.0, 10, 10, "EUR", 0, Date::now(),
                                                        {cats[0]}, {10}, {}, {}, "", {}, {});
             };
         }},
        {"income converted to a refund", [&]() -> Operation {
             auto w = expense(eur, 40);
             auto d = income(eur, 10);
             d->setReconciled(true);
             // The reconciled mark was set directly on the object; saving it here lets the
             // conversion start with nothing pending.
             facade->saveData();
             return [=, this] { facade->convertDepositTransactionToRefund(d, w); };
         }},
        {"clearing", [&]() -> Operation {
             auto t = expense(eur, 3, 1);
             return [=, this] { facade->clearTransaction(t); };
         }},
        {"clearing a lone outgoing leg", [&]() -> Operation {
             // The last argument leaves out the incoming leg, so clearing has to make the partner
             // as well as change the status, still in one commit.
             auto w = transfer(eur, usd, 5, 1.5, 1, false).first;
             return [=, this] { facade->clearTransaction(w); };
         }},
        {"reconciling to a balance", [&]() -> Operation {
             return [=, this] { facade->createReconcileTransactionForAccount(eur, "Statement", "", 1000.0, Date::now()); };
         }},
    };
    for (const auto& c : cases) {
        // Must stay outside commitsDuring(), as the helpers called here may save on their own.
        const Operation run = c.prepare();
        // A count of 2 or more would mean that a half-finished state was stored on the way, and 0
        // that nothing was written.
        EXPECT_EQ(commitsDuring(run), 1) << c.name;
        EXPECT_TRUE(saved()) << c.name;
        // Amounts pile up from case to case, so the balance is held against a recomputation rather
        // than a fixed number. Both accounts are checked because several operations move money
        // between them.
        EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur)) << c.name;
        EXPECT_DOUBLE_EQ(usd->ballance(), recomputed(usd)) << c.name;
    }
}

} // namespace
