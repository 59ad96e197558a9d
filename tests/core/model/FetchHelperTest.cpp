/*
 * Checks the sums, counts and lookups that FetchHelper answers for an account or a user, mostly
 * against small hand-made sets of transactions. Periods take in their start and leave out their
 * end, and a status argument or the account's display mode decides which rows count. The sums are
 * also compared with a plain walk over the account's objects, before and after saving, so that
 * unsaved rows cannot be missed. The remaining tests cover cheque numbers, identifiers, folded
 * names and the limit on the newest objects.
 */
#include "AccountsTestFixture.h"

#include "core/model/AccountGroup.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"

namespace {
const Date kFetchDay(1700000000.0);
}

TEST_F(AccountsTest, AfterAndBeforeDateSumsAddUpToTheBalance)
{
    auto a = account<BankChequeAccount>();
    a->setOpeningBalance(0.0);
    expense(a, -10, kFetchDay.dateByAddingTimeInterval(-100), 2);
    // The voided rows lie on both sides of the date, so either sum would be off, by -25 or by -7,
    // if it counted them.
    auto voided = expense(a, -25, kFetchDay.dateByAddingTimeInterval(100), 2);
    voided->setIsVoidCheque(true);
    auto voidedBefore = expense(a, -7, kFetchDay.dateByAddingTimeInterval(-50), 2);
    voidedBefore->setIsVoidCheque(true);
    expense(a, -3, kFetchDay, 2);    // at the date: after, not before
    expense(a, -100, kFetchDay, 1);  // uncleared
    ASSERT_TRUE(save());
    a->invalidateBalanceCache();
    const double after = helper->fetchTransactionsAmountAfterDate(kFetchDay, a);
    const double before = FetchHelper::fetchTransactionsAmountBeforeDate(kFetchDay, a);
    EXPECT_DOUBLE_EQ(after, -3.0);
    EXPECT_DOUBLE_EQ(before, -10.0);
    // 0 - 10 - 3 = -13. The row exactly at the date must fall into one sum and not both, or the
    // parts would no longer add up to the balance.
    EXPECT_DOUBLE_EQ(a->openingBalance().value_or(0) + before + after, a->ballance());
    // Status 3 takes in both cleared and uncleared rows: -3 - 100 = -103. Status 1 takes the
    // uncleared row alone.
    EXPECT_DOUBLE_EQ(helper->fetchTransactionsAmountAfterDate(kFetchDay, a, 3), -103.0);
    EXPECT_DOUBLE_EQ(helper->fetchTransactionsAmountAfterDate(kFetchDay, a, 1), -100.0);
    // The start is included and the end is not: the -10 lies on the start and counts, the -3 lies
    // on the end and does not.
    EXPECT_DOUBLE_EQ(FetchHelper::fetchTransactionsAmountFromDate(kFetchDay.dateByAddingTimeInterval(-100), kFetchDay, a), -10.0);
    // The list, unlike the sums, includes voided rows: it holds the -10 and the voided -7.
    EXPECT_EQ(FetchHelper::fetchTransactionsFromAccount(a, kFetchDay.dateByAddingTimeInterval(-100), kFetchDay, 3).size(), 2u);
    EXPECT_DOUBLE_EQ(helper->fetchTransactionsAmountAfterDate(kFetchDay, account()), 0.0);
}

// The sums before a date and over a period, asked of the store, against a
// walk over every row of the account as an object: cleared and uncleared,
// voided, undated, at each bound, saved and not yet saved, and a loan's
// incoming payment counting its principal part alone.
TEST_F(AccountsTest, BeforeAndPeriodSumsAreTheWalksOverTheAccountsRows)
{
    // The reference result. A missing `from` means no lower bound, an undated row never counts,
    // and the bounds are inclusive below and exclusive above.
    auto walk = [](const std::shared_ptr<TLAccount>& account, const std::optional<Date>& from, const Date& to, int status) {
        double total = 0;
        for (const auto& t : account->transactionsHistory()) {
            const auto d = t->date();
            if (!d || (from && *d < *from) || !(*d < to) || (status != storedValue(TransactionStatus::Any) && t->status() != status))
                continue;
            // There is no check for voided rows here, so how they count is left to realAmount().
            total += t->realAmount();
        }
        return total;
    };
    auto a = account<BankChequeAccount>();
    expense(a, -10.25, kFetchDay.dateByAddingTimeInterval(-100), 2);
    expense(a, -7.5, kFetchDay.dateByAddingTimeInterval(-100), 1);
    expense(a, -3, kFetchDay, 2);
    expense(a, -4, kFetchDay.dateByAddingTimeInterval(100), 2);
    expense(a, -30, kFetchDay.dateByAddingTimeInterval(-50), 2)->setIsVoidCheque(true);
    // The row is made with a date and then loses it, so it must stay out of both sums, even the
    // one without a lower bound.
    expense(a, -1, kFetchDay.dateByAddingTimeInterval(-20), 2)->setDate(std::nullopt);
    const auto [loan, principal, interest] = loanWithPrincipal();
    for (double at : {-100.0, 0.0}) {
        // The leg is made without an account of its own and joins the loan at the end of the loop,
        // after its status and its categories are set. Each 100 splits into 80 principal and 20
        // interest.
        auto leg = accessor->createTransferDepositTransactionForAccount(nullptr, a, QStringLiteral("pay"), {}, 100, 0, kFetchDay.dateByAddingTimeInterval(at));
        leg->setStatus(2);
        leg->addCategoriesAssigmentsObject(accessor->createCategoryAssigmentForCategory(principal, 80.0, 0));
        leg->addCategoriesAssigmentsObject(accessor->createCategoryAssigmentForCategory(interest, 20.0, 1));
        loan->addTransactionsHistoryObject(leg);
    }
    expense(loan, -50, kFetchDay.dateByAddingTimeInterval(-100), 2);
    const int statuses[] = {2, 1, storedValue(TransactionStatus::Any)};
    // The first two bounds fall exactly on rows, and the last lies one second past the row at
    // +100, so that row is included. Pairing every `from` with every `to` also yields empty and
    // reversed periods, for which the walk gives 0.
    const Date bounds[] = {kFetchDay.dateByAddingTimeInterval(-100), kFetchDay, kFetchDay.dateByAddingTimeInterval(101)};
    auto compare = [&](const char* when) {
        for (const auto& account : {std::shared_ptr<TLAccount>(a), std::shared_ptr<TLAccount>(loan)})
            for (int status : statuses)
                for (const Date& to : bounds) {
                    // The two sides may add the same amounts in a different order, so a tiny
                    // rounding difference is allowed.
                    EXPECT_NEAR(FetchHelper::fetchTransactionsAmountBeforeDate(to, account, status), walk(account, std::nullopt, to, status), 1e-9)
                        << when << " before " << to.timeIntervalSince1970() << " status " << status;
                    for (const Date& from : bounds)
                        EXPECT_NEAR(FetchHelper::fetchTransactionsAmountFromDate(from, to, account, status), walk(account, from, to, status), 1e-9)
                            << when << " from " << from.timeIntervalSince1970() << " to " << to.timeIntervalSince1970() << " status " << status;
                }
    };
    compare("unsaved");
    // The leg at -100 gives 80 and the expense -50, which makes 30. The second leg lies on the
    // date itself and is left out. Counting whole payments would give 50.
    EXPECT_NEAR(FetchHelper::fetchTransactionsAmountBeforeDate(kFetchDay, loan, 2), 30.0, 1e-9) << "the principal part and the expense";
    ASSERT_TRUE(save());
    compare("saved");
    // Saved and unsaved rows now exist side by side, so a sum that asks only one of the two places
    // would fail.
    expense(a, -2, kFetchDay.dateByAddingTimeInterval(-10), 2);
    compare("one more unsaved");
    EXPECT_DOUBLE_EQ(FetchHelper::fetchTransactionsAmountBeforeDate(kFetchDay, nullptr), 0.0);
}

TEST_F(AccountsTest, KindSumsFollowTheDisplayMode)
{
    auto a = account();
    expense(a, -10, kFetchDay, 2);
    expense(a, -5, kFetchDay, 1);
    // An adjustment of zero still creates a transaction, which the income count below relies on.
    auto adj = accessor->createReconcileTransactionForAccount(a, {}, {}, 0, 0.0, kFetchDay);
    ASSERT_TRUE(adj);
    auto neg = accessor->createReconcileTransactionForAccount(a, {}, {}, 0, -4.0, kFetchDay);
    ASSERT_TRUE(save());
    // Starts at a value no count can have, so a call that failed to write it would show.
    int count = -1;
    // In the default display mode only the cleared -10 counts. The adjustment of -4 is not an
    // expense either; it has a sum of its own.
    EXPECT_DOUBLE_EQ(helper->fetchExpenseTransactionsAmountOnAccount(a, &count), -10.0);
    EXPECT_EQ(count, 1);
    a->setBalanceDisplayMode(1);
    // Mode 1 adds the uncleared -5, giving -15 from two rows. The rows lie on the start of this
    // period; in the next check they lie on its end and drop out.
    EXPECT_DOUBLE_EQ(helper->fetchExpenseTransactionsAmountOnAccount(a, kFetchDay, kFetchDay.dateByAddingTimeInterval(1), &count), -15.0);
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(helper->fetchExpenseTransactionsAmountOnAccount(a, kFetchDay.dateByAddingTimeInterval(-10), kFetchDay, &count), 0.0);
    EXPECT_EQ(count, 0);
    EXPECT_DOUBLE_EQ(helper->fetchIncomeReconcileTransactionsAmountOnAccount(a, &count), 0.0);
    EXPECT_EQ(count, 1);  // a zero adjustment is an income adjustment
    EXPECT_DOUBLE_EQ(helper->fetchExpenseReconcileTransactionsAmountOnAccount(a, &count), -4.0);
    EXPECT_EQ(count, 1);
    EXPECT_DOUBLE_EQ(helper->fetchIncomeTransactionsAmountOnAccount(a), 0.0);

    Date first, last;
    EXPECT_TRUE(helper->fetchMinMaxTransactionsDatesForUser(user, &first, &last));
    EXPECT_EQ(first, kFetchDay);
    auto other = accessor->createUser();
    // A user without transactions gives false, and the date that is not wanted may be passed as
    // null.
    EXPECT_FALSE(helper->fetchMinMaxTransactionsDatesForUser(other, &first, nullptr));
}

TEST_F(AccountsTest, ChequeNumbersCompareByValue)
{
    auto a = account<BankChequeAccount>();
    expense(a, -1, kFetchDay, 1)->setCheckbookNumber(QStringLiteral("9"));
    expense(a, -1, kFetchDay, 1)->setCheckbookNumber(QStringLiteral("10"));
    auto dep = accessor->createDepositTransactionForAccount(a, {}, {}, {}, 1, 0, 5, 0, kFetchDay);
    dep->setCheckbookNumber(QStringLiteral("77"));
    // As text "9" would sort after "10"; by value 10 is the larger. The call gives the highest
    // number in use, not the one after it, and the deposit's 77 does not count.
    EXPECT_EQ(helper->fetchNextCheckbookNumberFromAccount(a, 2), QStringLiteral("10"));
    EXPECT_FALSE(helper->fetchNextCheckbookNumberFromAccount(a, 4));
    EXPECT_TRUE(helper->fetchCheckbookNumberFromAccount(a, 2, QStringLiteral("9")));
    EXPECT_FALSE(helper->fetchCheckbookNumberFromAccount(a, 2, QStringLiteral("77")));
    // The deposit's number is found under neither of the two kinds asked for here.
    EXPECT_FALSE(helper->fetchCheckbookNumberFromAccount(a, 4, QStringLiteral("77")));
    EXPECT_FALSE(helper->fetchCheckbookNumberFromAccount(a, 2, QString()));
}

TEST_F(AccountsTest, LookupsByIdentifierAndName)
{
    auto a = account();
    auto t = expense(a, -1, kFetchDay, 1);
    t->setGID(QStringLiteral("abc-def"));
    ASSERT_TRUE(save());
    // The general lookup ignores the case of the identifier, while the one for transactions needs
    // an exact match.
    EXPECT_EQ(helper->fetchSyncObjectWithGID(QStringLiteral("ABC-DEF")), t);
    EXPECT_FALSE(helper->fetchSyncTransactionWithGID(QStringLiteral("ABC-DEF")));
    EXPECT_EQ(helper->fetchSyncTransactionWithGID(QStringLiteral("abc-def")), t);
    EXPECT_EQ(helper->fetchSyncAccountWithGID(a->GID()), a);

    // Folding makes a no-break space equal to a plain one and ignores case, but it does not trim:
    // "Bakery " with its trailing space is not found as "bakery".
    auto p = accessor->createPayeeWithName(QStringLiteral("Corner\u00A0Shop"));
    p->setUser(user);
    auto trailing = accessor->createPayeeWithName(QStringLiteral("Bakery "));
    trailing->setUser(user);
    EXPECT_EQ(FetchHelper::fetchPayeeWithName(QStringLiteral("corner shop"), user), p);
    EXPECT_FALSE(FetchHelper::fetchPayeeWithName(QStringLiteral("bakery"), user));
    EXPECT_FALSE(FetchHelper::fetchPayeeWithName(QString(), user));

    auto g = accessor->createAccountGroup();
    g->setUser(user);
    g->setName(QStringLiteral("Home"));
    ASSERT_TRUE(save());
    EXPECT_EQ(helper->fetchAccountGroupWithName(QStringLiteral("HOME"), user), g);
    EXPECT_EQ(helper->fetchAccountGroupById(g->groupId(), user), g);
    EXPECT_EQ(helper->fetchAccountGroupsuser(user).size(), 1u);

    auto eur = account(QStringLiteral("EUR"));
    auto leg = accessor->createTransferWithdrawTransactionForAccount(eur, a, {}, {}, -5, 1, 0, kFetchDay);
    // The leg belongs to `eur` and names `a` as the other side; the lookup takes the other side
    // first and the owning account second.
    EXPECT_EQ(helper->fetchTransferTransactionFromAccount(a, eur, kFetchDay, true), leg);
    EXPECT_FALSE(helper->fetchTransferTransactionFromAccount(a, account(), kFetchDay, true));
}

TEST_F(AccountsTest, NewestObjectsLimitOnlyTransactions)
{
    auto a = account();
    for (int i = 0; i < 15; ++i)
        expense(a, -1, kFetchDay, 1);
    for (int i = 0; i < 3; ++i)
        accessor->createPayeeWithName(QStringLiteral("p%1").arg(i))->setUser(user);
    auto saved = accessor->createManagedObject<CustomReport>();
    saved->setUser(user);
    saved->setIsReportSaved(true);
    auto unsaved = accessor->createManagedObject<CustomReport>();
    unsaved->setUser(user);
    ASSERT_TRUE(save());
    // The limit of 10 cuts the 15 transactions, yet the 3 payees and the saved report come on top
    // of them, so the list may be longer than the limit.
    auto list = helper->fetchLatestSyncObjectsForUser(user, 10);
    int transactions = 0, payees = 0, reports = 0;
    for (auto& o : list) {
        transactions += std::dynamic_pointer_cast<Transaction>(o) ? 1 : 0;
        payees += std::dynamic_pointer_cast<Payee>(o) ? 1 : 0;
        reports += std::dynamic_pointer_cast<CustomReport>(o) ? 1 : 0;
        // This report is in the store like the other one; what keeps it out is that it was never
        // marked as saved.
        EXPECT_NE(o, unsaved);
    }
    EXPECT_EQ(transactions, 10);
    EXPECT_EQ(payees, 3);
    EXPECT_EQ(reports, 1);
}

// The quick name comparison agrees with comparing the folded forms, also
// where lower-casing changes a name's length or leaves ASCII.
TEST(FetchHelperNames, QuickFoldedComparisonAgreesWithTheFoldedForms)
{
    // The last literals are split on purpose: a hex escape takes in every hex digit that follows,
    // so the `e` written directly after \x9F would become part of it.
    const char* names[] = {
        "Grocer", "grocer", "GROCER", "Grocer ", "Groce", "Green grocer", "Green\xC2\xA0grocer", "",
        "\xC3\x89mile", "\xC3\xA9mile",      // É / é
        "\xE2\x84\xAA" "iosk", "Kiosk",       // Kelvin sign: lower-cases to an ASCII k
        "\xC4\xB0stanbul", "i\xCC\x87stanbul", "Istanbul",  // İ: lower-cases to two characters
        "Stra\xC3\x9F" "e", "STRASSE",
    };
    for (const char* a : names)
        for (const char* b : names) {
            // The first name goes in as it is and the second already folded, which is the form
            // foldedNameEquals() is given. All ordered pairs are tried, so each name is tested in
            // both roles.
            const QString name = QString::fromUtf8(a);
            const QString folded = FetchHelper::foldedName(QString::fromUtf8(b));
            EXPECT_EQ(FetchHelper::foldedNameEquals(name, folded), FetchHelper::foldedName(name) == folded) << a << " / " << b;
        }
}
