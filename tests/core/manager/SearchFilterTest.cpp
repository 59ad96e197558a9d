// The search filter and the account searches: masks, the reconcile filter,
// accent- and case-blind text, amounts typed as text, expressions, the "~"
// band, and the delegate hearing the sorted result synchronously.
#include "LedgerTestSupport.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TransactionSearchFilter.h"
#include "core/model/Tag.h"

#include <gtest/gtest.h>

namespace {

// Every text field switched on, as a user with the full forms has it.
struct AllFieldsFilter : TransactionSearchHelper {
    AllFieldsFilter() { m_searchPayees = m_searchDescriptions = m_searchMemo = m_searchCategories = m_searchTags = true; }
};

class SearchFilterTest : public ::testing::Test {
protected:
    LedgerBook book{QStringLiteral("search")};
    // Uses book in its initialiser, so it has to stay declared after it.
    std::shared_ptr<TLAccount> cash = book.account(QStringLiteral("Cash"));

    // Returns the descriptions of the hits in the order the filter gives them, so tests use the
    // description as the label of a row. Other settings of the filter stay as the test left them
    // from one call to the next.
    QStringList found(TransactionSearchHelper& filter, const QString& text, const std::vector<std::shared_ptr<Transaction>>& list)
    {
        filter.setSearchString(text);
        QStringList out;
        for (const auto& t : filter.searchTransactions(list))
            out << t->desc();
        return out;
    }
};

TEST_F(SearchFilterTest, TextIgnoresCaseAndAccents)
{
    // Each of the four entries holds the word in another place: payee, tag, description and notes.
    // The spellings differ in case and accent.
    auto t1 = book.add(cash, -3, 1, QStringLiteral("one"));
    t1->setPayee(book.payee(QStringLiteral("Cafe Central")));
    auto t2 = book.add(cash, -3, 1, QStringLiteral("two"));
    auto tag = book.context->insertNewObject<Tag>();
    tag->setName(QStringLiteral("CAF\u00c9"));
    t2->addTagsObject(tag);
    auto t3 = book.add(cash, -3, 1, QStringLiteral("lunch at the caf\u00e9"));
    auto t4 = book.add(cash, -3, 1, QStringLiteral("other"));
    t4->setNotes(QStringLiteral("Caf\u00e9 notes"));
    AllFieldsFilter filter;
    const std::vector<std::shared_ptr<Transaction>> list{t1, t2, t3, t4};
    EXPECT_EQ(found(filter, QStringLiteral("caf\u00e9"), list), (QStringList{"one", "two", "lunch at the caf\u00e9", "other"}));
    // Typed without the accent the word finds the accented description too: in decomposed form the
    // last letter is an "e" followed by a combining mark, so "cafe" is contained in it.
    EXPECT_EQ(found(filter, QStringLiteral("CAFE"), list).size(), 4);
    // Descriptions are matched on their decomposed form ignoring case only:
    // an accent typed must be there.
    auto plain = book.add(cash, -3, 1, QStringLiteral("Cafe"));
    EXPECT_EQ(found(filter, QStringLiteral("caf\u00e9"), {plain, t3}), QStringList{"lunch at the caf\u00e9"});
    // Without a search text the list is returned whole.
    EXPECT_EQ(found(filter, QString(), list).size(), 4);
}

TEST_F(SearchFilterTest, MasksReconcileFilterAndTheNoneWord)
{
    auto cleared = book.add(cash, -1, 1, QStringLiteral("cleared"));
    auto open = book.add(cash, -1, 1, QStringLiteral("open"));
    open->setStatus(1);
    auto income = book.add<DepositTransaction>(cash, 1, 1, QStringLiteral("income"));
    income->setReconciled(true);
    auto blank = book.add(cash, -1, 1, QString());
    const std::vector<std::shared_ptr<Transaction>> list{cleared, open, income, blank};
    AllFieldsFilter filter;
    // Mask 2 leaves out the entry with status 1 and keeps the rest, whose status was not set here.
    filter.setTransactionStatusMask(2);
    EXPECT_EQ(found(filter, {}, list), (QStringList{"cleared", "income", ""}));
    filter.setTransactionStatusMask(3);
    // Mask 3 above lets both statuses in again, so what remains is the work of the type mask: 1
    // lets deposits through and not withdrawals.
    filter.setTypeMask(1);
    EXPECT_EQ(found(filter, {}, list), QStringList{"income"});
    // All four types of restriction act on one filter object, so this one is lifted before the
    // next is tried.
    filter.setTypeMask(127);
    // Value 3 keeps entries that are not reconciled and so drops the income; value 1 below lifts
    // that again.
    filter.setTransReconcile(3);
    EXPECT_EQ(found(filter, {}, list), (QStringList{"cleared", "open", ""}));
    filter.setTransReconcile(1);
    // The word the lists show for an empty field finds the empty fields.
    const QString none = LSTR(QStringLiteral("BTN_NONE")).toUpper();
    EXPECT_EQ(found(filter, none, list).size(), 4);  // none has a payee, a category or tags
}

TEST_F(SearchFilterTest, AmountsTypedAsTextAndExpressions)
{
    std::vector<std::shared_ptr<Transaction>> list;
    // Descriptions without digits, so that only the amounts can match.
    auto label = [](double a) { return QString::number(a).replace(QLatin1Char('-'), QLatin1Char('m')).replace(QLatin1Char('.'), QLatin1Char('p'))
                                    .replace(QLatin1Char('0'), QLatin1Char('o')).replace(QLatin1Char('1'), QLatin1Char('i'))
                                    .replace(QLatin1Char('2'), QLatin1Char('z')).replace(QLatin1Char('3'), QLatin1Char('e'))
                                    .replace(QLatin1Char('4'), QLatin1Char('a')).replace(QLatin1Char('5'), QLatin1Char('s'))
                                    .replace(QLatin1Char('9'), QLatin1Char('g')); };
    // The label turns digits and signs into letters: -12.4 becomes "mizpa". It has no replacement
    // for 6, 7 and 8, so an amount with one of these would need the label extended first.
    for (double a : {12.0, 12.99, -12.40, 112.0, 120.0, -1234.5, 0.0, 100.0, -95.0, 105.01})
        list.push_back(book.add(cash, a, 1, label(a)));
    AllFieldsFilter filter;
    // A plain number finds amounts by their whole part, without regard to sign or cents. 112 and
    // 120 contain the same digits but are not found.
    EXPECT_EQ(found(filter, QStringLiteral("12"), list), (QStringList{label(12), label(12.99), label(-12.4)}));
    EXPECT_EQ(found(filter, QStringLiteral("1234"), list), QStringList{});
    // The amount is compared as it is written with grouping, so 1234.5 is found with the comma
    // typed and, as the line above shows, not without it.
    EXPECT_EQ(found(filter, QStringLiteral("1,234"), list), QStringList{label(-1234.5)});
    // Compares the size of the amount without its sign, so -1234.5 is in. The comparison is
    // strict, so 100 itself is out.
    EXPECT_EQ(found(filter, QStringLiteral(">100"), list), (QStringList{label(112), label(120), label(-1234.5), label(105.01)}));
    // A space in front of the sign does not keep it from being read as an expression.
    EXPECT_EQ(found(filter, QStringLiteral(" <1"), list), QStringList{label(0)});
    EXPECT_EQ(found(filter, QStringLiteral("=12.4"), list), QStringList{label(-12.4)});
    EXPECT_EQ(found(filter, QStringLiteral(">abc"), list), QStringList{});  // free text
    EXPECT_EQ(found(filter, QStringLiteral("~100"), list), QStringList{});  // a plain filter has no band

    TransactionSearchByRangeHelper band;
    band.setTypeMask(1);  // the band ignores the masks
    // Though the type mask admits just deposits, the withdrawal of -95 is found. The band goes by
    // size: 95 lies within it and 105.01 does not.
    EXPECT_EQ(found(band, QStringLiteral("~100"), list), (QStringList{label(100), label(-95)}));
    // Text that is no number counts as 0 here, so the band lies around zero, unlike ">abc" in the
    // plain filter.
    EXPECT_EQ(found(band, QStringLiteral("~abc"), list), QStringList{label(0)});

    double amount = 0;
    // The grouping comma is dropped when the number is read. The operation is the result and the
    // number comes back through the pointer.
    EXPECT_EQ(TransactionSearchHelper::expressionOperation(QStringLiteral(">1,234.50"), &amount), 1);
    EXPECT_DOUBLE_EQ(amount, 1234.5);
    // Without a sign at the start the text is no expression, which is reported as 0.
    EXPECT_EQ(TransactionSearchHelper::expressionOperation(QStringLiteral("a12"), &amount), 0);
}

// Keeps the rows of the latest answer alone, while the calls add up over the whole test.
struct Collect : SearchThreadDelegate {
    int calls = 0;
    QStringList rows;
    bool empty = false;
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>& result, bool isEmptySource) override
    {
        ++calls;
        rows.clear();
        for (const auto& t : result)
            rows << t->desc();
        empty = isEmptySource;
    }
};

TEST_F(SearchFilterTest, AccountSearchesAnswerTheDelegateBeforeReturning)
{
    SearchThreadsManager manager;
    auto delegate = std::make_shared<Collect>();
    manager.startSearchThreadForAccountTransactions(nullptr, 127, 3, QStringLiteral("date"), {}, true, delegate);
    manager.startSearchThreadForAllAccountsTransactions({}, 127, 3, QStringLiteral("date"), {}, true, delegate);
    // Without an account, or with an empty list of accounts, the delegate is not called at all, so
    // a caller must not wait for an answer.
    EXPECT_EQ(delegate->calls, 0);

    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), {}, true, delegate);
    // An account without transactions does answer, with no rows and the empty-source flag set. The
    // count is read right after the call, so the answer must arrive before it returns.
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_TRUE(delegate->empty);

    auto bank = book.account(QStringLiteral("Bank"));
    // Entered out of date order, so that the order of the rows below can come from sorting alone.
    book.add(cash, -50, 300, QStringLiteral("c"));
    book.add(cash, -49, 100, QStringLiteral("a"));
    book.add(bank, -10, 200, QStringLiteral("b"));
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), {}, false, delegate);
    // With false as the sort direction the later date comes first; true gives the earlier one
    // first.
    EXPECT_EQ(delegate->rows, (QStringList{"c", "a"}));
    EXPECT_FALSE(delegate->empty);
    manager.startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("date"), {}, true, delegate);
    // The rows of both accounts are merged into one order by date, with the bank's entry between
    // the two of the cash account.
    EXPECT_EQ(delegate->rows, (QStringList{"a", "b", "c"}));
    manager.startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("amount"), QStringLiteral("~50"), true, delegate);
    // Sorting by amount goes by size without the sign: 49 comes before 50, whereas -50 would come
    // first if the sign counted.
    EXPECT_EQ(delegate->rows, (QStringList{"a", "c"}));
    manager.startSearchThreadForAccountTransactions(cash, 1, 3, QStringLiteral("date"), {}, true, delegate);
    EXPECT_TRUE(delegate->rows.isEmpty());
    // The type mask lets nothing through, but the account does have transactions. The flag
    // therefore tells "no match" from "nothing there".
    EXPECT_FALSE(delegate->empty);
}

} // namespace
