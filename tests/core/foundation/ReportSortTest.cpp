/*
 * Tests how TransactionSortAddition orders the rows of a report for a column key and a direction.
 * Text columns are compared by the strings the rows show, amounts and dates by comparison
 * functions when these are registered, else by the property's value. The registered functions
 * outlive a single sort call, so the fixture clears them after each test. Many results are checked
 * as lists of descriptions, which descs() reads from the sorted rows.
 */
#include "UserStoreFacade.h"
#include "core/model/TransactionSortAddition.h"
#include "core/model/TransactionKinds.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

class Record : public Object, public ReportTransactionRecord {
public:
    Record(QString d, QString p, double amount, double date) : desc(std::move(d)), payee(std::move(p)), amount(amount), date(date) {}
    QString tableViewCellDescriptionString() const override { return desc; }
    QString tableViewCellNotesString() const override { return payee; }
    // Only the two numeric keys have a value. "desc" and the payee keys give an invalid QVariant,
    // so the text sorts pass only if they use the table text methods above.
    QVariant valueForKeyPath(const QString& key) const override
    {
        if (key == QLatin1String("amount"))
            return amount;
        if (key == QLatin1String("date"))
            return date;
        return {};
    }
    QString desc, payee;
    double amount, date;
};

std::shared_ptr<Record> rec(const char* d, const char* p = "", double amount = 0, double date = 0)
{
    return std::make_shared<Record>(QString::fromUtf8(d), QString::fromUtf8(p), amount, date);
}

// Expects a list of Record rows only, since the result of the cast is used without a null check.
QStringList descs(const std::vector<ObjectPtr>& list)
{
    QStringList out;
    for (const auto& o : list)
        out << std::dynamic_pointer_cast<Record>(o)->desc;
    return out;
}

class ReportSortTest : public ::testing::Test {
protected:
    // Tests register lambdas that capture their locals by reference; clearing them here keeps a
    // later sort from calling one after those locals are gone.
    void TearDown() override { TransactionSortAddition::setTransactionComparisons({}); }
};

} // namespace

TEST_F(ReportSortTest, TextColumnsCompareWithoutCase)
{
    const std::vector<ObjectPtr> list{rec("beta", "Zed"), rec("Alpha", "anna"), rec("gamma", "Bob")};
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(list, "desc", false)), (QStringList{"gamma", "beta", "Alpha"}));
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(list, "desc", true)), (QStringList{"Alpha", "beta", "gamma"}));
    // Payees Zed, anna and Bob tell the two kinds of comparison apart: without case anna comes
    // first, while by character code it would come last.
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(list, "payee.name", true)), (QStringList{"Alpha", "gamma", "beta"}));
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(list, "payeeName", false)), (QStringList{"beta", "gamma", "Alpha"}));
    // Equal texts keep their order either way.
    const std::vector<ObjectPtr> same{rec("x", "A"), rec("y", "a")};
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(same, "payeeName", false)), (QStringList{"x", "y"}));
}

TEST_F(ReportSortTest, StoredTransactionsUseTheirTableTexts)
{
    UserStoreFacade f(QStringLiteral("report-sort"));
    auto a = f.context->insertNewObject<WithdrawTransaction>();
    auto b = f.context->insertNewObject<WithdrawTransaction>();
    a->setDesc(QStringLiteral("zoo"));
    b->setDesc(QString());  // shown with the placeholder text
    auto p = f.payee(QStringLiteral("Acme"));
    a->setPayee(p);
    const std::vector<ObjectPtr> list{a, b};
    const auto byDesc = TransactionSortAddition::sortReportTransactions(list, "desc", true);
    // The placeholder's text is asked for rather than fixed, so the expected order holds whatever
    // it says.
    const bool placeholderFirst = Transaction::tableViewCellDescriptionString(QString()).compare(QStringLiteral("zoo"), Qt::CaseInsensitive) < 0;
    EXPECT_EQ(byDesc.front(), placeholderFirst ? ObjectPtr(b) : ObjectPtr(a));
    const auto byPayee = TransactionSortAddition::sortReportTransactions(list, "payee.name", true);
    const bool acmeFirst = QStringLiteral("Acme").compare(Transaction::tableViewCellNotesString(QString()), Qt::CaseInsensitive) < 0;
    EXPECT_EQ(byPayee.front(), acmeFirst ? ObjectPtr(a) : ObjectPtr(b));
}

TEST_F(ReportSortTest, ComparisonFunctionsAndTheKeyPathFallback)
{
    const std::vector<ObjectPtr> list{rec("a", "", -30, 3), rec("b", "", 10, 1), rec("c", "", 20, 2)};
    // Without registered comparison functions: the plain property sort.
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(list, "amount", true)), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(list, "date", false)), (QStringList{"a", "c", "b"}));

    int dateCalls = 0;
    // Orders by size without sign and applies the direction itself, so the sorter must not reverse
    // the result again. Sizes 30, 10 and 20 give b, c, a ascending, where the signed sort gave a,
    // b, c.
    const auto absAmount = [](const ObjectPtr& x, const ObjectPtr& y, bool asc) {
        const double ax = std::abs(std::dynamic_pointer_cast<Record>(x)->amount), ay = std::abs(std::dynamic_pointer_cast<Record>(y)->amount);
        const int c = ax < ay ? -1 : (ax > ay ? 1 : 0);
        return asc ? c : -c;
    };
    // Comparisons alone, without whole-list sorts: each pair is compared.
    TransactionComparisons comparisons;
    comparisons.sortTransactionsByAbsAmount = absAmount;
    // Treats the rows as equal, since only the fact of being called matters here.
    comparisons.sortTransactionsByDate = [&](const ObjectPtr&, const ObjectPtr&, bool) { ++dateCalls; return 0; };
    TransactionSortAddition::setTransactionComparisons(comparisons);
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(list, "amount", true)), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(list, "amount", false)), (QStringList{"a", "c", "b"}));
    TransactionSortAddition::sortReportTransactions(list, "date", true);
    EXPECT_GT(dateCalls, 0);

    // The last element is neither a transaction nor a record: the property sort on "date".
    dateCalls = 0;
    std::vector<ObjectPtr> mixed = list;
    mixed.push_back(std::make_shared<Object>());
    const auto sorted = TransactionSortAddition::sortReportTransactions(mixed, "date", true);
    // One row of another kind moves the entire list to the property sort, so the registered date
    // function isn't called. Record a has the latest date, 3, and still ends last.
    EXPECT_EQ(dateCalls, 0);
    EXPECT_EQ(sorted.size(), 4u);
    EXPECT_EQ(std::dynamic_pointer_cast<Record>(sorted.back())->desc, QStringLiteral("a"));

    // A whole-list sort, when given, is used instead of comparing pairs.
    dateCalls = 0;
    int wholeSorts = 0;
    // Reversing gives c, b, a, which isn't the descending date order a, c, b, so the expected
    // result can come only from this function.
    comparisons.sortListByDate = [&](std::vector<ObjectPtr>& rows, bool asc) {
        ++wholeSorts;
        EXPECT_FALSE(asc);
        std::reverse(rows.begin(), rows.end());
    };
    TransactionSortAddition::setTransactionComparisons(comparisons);
    EXPECT_EQ(descs(TransactionSortAddition::sortReportTransactions(list, "date", false)), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(wholeSorts, 1);
    EXPECT_EQ(dateCalls, 0);
}
