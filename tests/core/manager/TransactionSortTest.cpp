// The orders of the transaction lists: each comparison's keys, absent keys,
// directions and GID tie-breaks, and the key-once sort agreeing with them.
#include "LedgerTestSupport.h"
#include "core/model/TransactionSortAddition.h"
#include "core/manager/TransactionSort.h"

#include <gtest/gtest.h>

namespace {

using Field = TransactionSort::Field;

// The reference order for these tests: a stable sort that asks the comparison function for every
// pair. The direction goes in through the context and the result is not simply reversed, because
// some ties keep the same order both ways. The list is taken by value, so the caller's stays as it
// was.
std::vector<ObjectPtr> sortedWith(std::vector<ObjectPtr> list, TransactionCompareFunction fn, bool asc)
{
    std::stable_sort(list.begin(), list.end(), [&](const ObjectPtr& a, const ObjectPtr& b) { return fn(a.get(), b.get(), sortContext(asc)) < 0; });
    return list;
}

// Turns a sorted list into readable text. Each object must be a Transaction, since the cast result
// is used unchecked.
QStringList descs(const std::vector<ObjectPtr>& list)
{
    QStringList out;
    for (const auto& o : list)
        out << std::dynamic_pointer_cast<Transaction>(o)->desc();
    return out;
}

class TransactionSortTest : public ::testing::Test {
protected:
    // The book must be declared before the account, because members are initialised in this order
    // and the account is made by the book.
    LedgerBook book{QStringLiteral("sort")};
    std::shared_ptr<TLAccount> cash = book.account(QStringLiteral("Cash"));
};

TEST_F(TransactionSortTest, RefundAtTheSameMomentFollowsItsExpense)
{
    // The refund is entered first and then given the same date and creation date as the expense.
    // Only its kind is left to decide, and neither insertion order nor list order can produce the
    // expected result.
    auto refund = book.add<RefundTransaction>(cash, 5, 100, QStringLiteral("refund"));
    auto expense = book.add(cash, -5, 100, QStringLiteral("expense"));
    expense->setObjectCreationDate(refund->objectCreationDate());
    const std::vector<ObjectPtr> list{refund, expense};
    EXPECT_EQ(descs(sortedWith(list, &sortTransactionsByDate, true)), (QStringList{"expense", "refund"}));
    EXPECT_EQ(descs(sortedWith(list, &sortTransactionsByDate, false)), (QStringList{"refund", "expense"}));
    // Entry order decides between equal dates.
    auto later = book.add(cash, -1, 100, QStringLiteral("later"));
    EXPECT_EQ(sortTransactionsByDate(expense.get(), later.get(), sortContext(true)), -1);
    auto undated = book.add(cash, -1, 0, QStringLiteral("undated"));
    // A transaction without a date comes before every dated one in ascending order.
    undated->setDate(std::nullopt);
    EXPECT_EQ(sortTransactionsByDate(undated.get(), later.get(), sortContext(true)), -1);
}

TEST_F(TransactionSortTest, AbsentAndEmptyPayees)
{
    auto none = book.add(cash, -1, 1, QStringLiteral("none"));
    auto empty = book.add(cash, -1, 2, QStringLiteral("empty"));
    empty->setPayee(book.payee(QStringLiteral("")));
    auto apple = book.add(cash, -1, 3, QStringLiteral("apple"));
    apple->setPayee(book.payee(QStringLiteral("apple")));
    auto bank = book.add(cash, -1, 4, QStringLiteral("Bank"));
    bank->setPayee(book.payee(QStringLiteral("Bank")));
    const std::vector<ObjectPtr> list{bank, apple, none, empty};
    // No payee sorts before a payee with an empty name, and both before real names. "apple"
    // precedes "Bank" because case is ignored; by character codes the capital B would come first.
    EXPECT_EQ(descs(sortedWith(list, &sortTransactionsByPayeeName, true)), (QStringList{"none", "empty", "apple", "Bank"}));
    EXPECT_EQ(descs(sortedWith(list, &sortTransactionsByPayeeName, false)), (QStringList{"Bank", "apple", "empty", "none"}));
}

TEST_F(TransactionSortTest, CheckNumbersCompareByTheirDigits)
{
    std::vector<ObjectPtr> list;
    for (const char* n : {"2", "10", "1a"}) {
        auto t = book.add(cash, -1, 1, QString::fromLatin1(n));
        t->setCheckbookNumber(QString::fromLatin1(n));
        list.push_back(t);
    }
    // As plain text the order would be "10", "1a", "2". By digits "1a" counts as 1, which gives 1,
    // 2, 10.
    EXPECT_EQ(descs(sortedWith(list, &sortTransactionsByCheckbookNumber, true)), (QStringList{"1a", "2", "10"}));
}

TEST_F(TransactionSortTest, DescriptionsIgnoreCaseButNotAccents)
{
    auto a = book.add(cash, -1, 1, QStringLiteral("Rent"));
    auto b = book.add(cash, -1, 1, QStringLiteral("rent"));
    // The two texts are equal without case, so the GID decides. Which one is smaller is not known
    // beforehand and is worked out here.
    const long byGID = a->GID() < b->GID() ? -1 : 1;
    EXPECT_EQ(sortTransactionsByDescription(a.get(), b.get(), sortContext(true)), byGID);
    // For descriptions the tie-break turns round with the direction.
    EXPECT_EQ(sortTransactionsByDescription(a.get(), b.get(), sortContext(false)), -byGID);
    auto cafe = book.add(cash, -1, 1, QStringLiteral("Cafe"));
    auto accented = book.add(cash, -1, 1, QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(sortTransactionsByDescription(cafe.get(), accented.get(), sortContext(true)), -1);
    // A no-break space reads as a plain one.
    auto nbsp = book.add(cash, -1, 1, QStringLiteral("a\u00a0b"));
    auto space = book.add(cash, -1, 1, QStringLiteral("a b"));
    // If the two blanks counted as different, the texts would decide, and the result would not
    // have to follow the GIDs.
    EXPECT_EQ(sortTransactionsByDescription(nbsp.get(), space.get(), sortContext(true)), nbsp->GID() < space->GID() ? -1 : 1);
}

TEST_F(TransactionSortTest, TiesFollowTheGIDInTheDirectionEachFunctionGives)
{
    // The pair ties on every key used below: same description, no payee, and amounts of -100 and
    // 100 that are equal in size.
    auto a = book.add(cash, -100, 1, QStringLiteral("same"));
    auto b = book.add<DepositTransaction>(cash, 100, 1, QStringLiteral("same"));
    const long ab = a->GID() < b->GID() ? -1 : 1;
    // Category texts are equal ("None"): ascending GID in both directions.
    EXPECT_EQ(sortTransactionsByCategoryName(a.get(), b.get(), sortContext(true)), ab);
    EXPECT_EQ(sortTransactionsByCategoryName(a.get(), b.get(), sortContext(false)), ab);
    for (TransactionCompareFunction fn : {&sortTransactionsByDescription, &sortTransactionsByAbsAmount, &sortTransactionsByPayeeName}) {
        EXPECT_EQ(fn(a.get(), b.get(), sortContext(true)), ab);
        EXPECT_EQ(fn(a.get(), b.get(), sortContext(false)), -ab);
    }
    // Only an object compared with itself gives 0, since different GIDs break any other tie in
    // this function.
    EXPECT_EQ(sortTransactionsByAbsAmount(a.get(), a.get(), sortContext(true)), 0);
}

TEST_F(TransactionSortTest, ConversionsWithoutARateGiveZero)
{
    // Within one currency the first function returns the value as it is, sign included, while the
    // second gives its size. Neither rounds -0.001 away to zero.
    EXPECT_DOUBLE_EQ(convertFromCurrencyReal(QStringLiteral("USD"), QStringLiteral("USD"), -0.001), -0.001);
    EXPECT_DOUBLE_EQ(convertFromCurrency(QStringLiteral("USD"), QStringLiteral("USD"), -0.001), 0.001);
    // No rate exists for these codes, so the result is 0 and not the unconverted 12.
    EXPECT_DOUBLE_EQ(convertFromCurrency(QStringLiteral("QQQ"), QStringLiteral("ZZZ"), 12.0), 0.0);
}

// The key-once sort gives exactly the order of the comparison function, in
// both directions, for every field, on a list with ties and absent keys.
TEST_F(TransactionSortTest, KeyOnceSortAgreesWithTheFunctions)
{
    std::vector<ObjectPtr> list;
    const QStringList names{"b", "A", "", "a", "c"};
    auto cat = book.context->insertNewObject<TLCategory>();
    cat->setName(QStringLiteral("Food"));
    // The small remainders make the keys repeat: four dates, five descriptions, amounts from 0 to
    // 5. Every third transaction has no payee and every fourth no check number, so absent keys
    // meet each other as well as present ones.
    for (int i = 0; i < 40; ++i) {
        std::shared_ptr<Transaction> t;
        if (i % 7 == 0)
            t = book.add<RefundTransaction>(cash, i % 5, 10 * (i % 4), names[i % 5]);
        else
            t = book.add(cash, -(i % 6), 10 * (i % 4), names[i % 5]);
        if (i % 3)
            t->setPayee(book.payee(names[(i + 1) % 5]));
        if (i % 4)
            t->setCheckbookNumber(QString::number(i % 11));
        // Only odd entries get a category line, so the category sort sees both "Food" and
        // transactions without any line.
        if (i % 2) {
            auto line = book.context->insertNewObject<CategoryAssigment>();
            line->setCategory(cat);
            line->setTransaction(t);
        }
        // Gives some entries the same creation date. Entries 0 and 36 also share date 0, and only
        // entry 0 is a refund, so the pair gets as far as the rule that puts an expense before its
        // refund.
        if (i % 9 == 0)
            t->setObjectCreationDate(Date(5));
        list.push_back(t);
    }
    for (Field f : {Field::CategoryName, Field::PayeeName, Field::Description, Field::Date, Field::AbsAmount, Field::CheckbookNumber})
        for (bool asc : {true, false}) {
            // Each run sorts a fresh copy, so one field's result cannot prepare the order for the
            // next.
            auto keyed = list;
            TransactionSort::sortTransactions(keyed, f, asc);
            // The lists hold pointers, so two transactions that look alike but stand in exchanged
            // places still make this fail.
            EXPECT_EQ(keyed, sortedWith(list, TransactionSort::function(f), asc)) << int(f) << asc;
        }
}

TEST_F(TransactionSortTest, ReportSortUsesTheDateComparison)
{
    auto late = book.add(cash, -1, 200, QStringLiteral("late"));
    auto early = book.add(cash, -1, 100, QStringLiteral("early"));
    auto refund = book.add<RefundTransaction>(cash, 1, 100, QStringLiteral("refund"));
    refund->setObjectCreationDate(early->objectCreationDate());
    // The refund shares date and creation date with the early expense and is handed in before it.
    // Its place after that expense can therefore only come from the comparison.
    const auto out = TransactionSortAddition::sortReportTransactions({late, refund, early}, QStringLiteral("date"), true);
    EXPECT_EQ(descs(out), (QStringList{"early", "refund", "late"}));
}

} // namespace
