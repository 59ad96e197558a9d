// The key-once list sorts give exactly the order of the comparison
// functions, also for texts that differ only in case, accents or
// supplementary-plane letters, for GIDs with long common beginnings and for
// scheduled transactions.
#include "LedgerFixture.h"
#include "core/model/TransactionSortAddition.h"
#include "core/manager/TransactionSort.h"
#include "core/reports/ReportRecords.h"

#include <algorithm>

namespace {

using Field = TransactionSort::Field;

// One list is built with many ties and gaps, then sorted twice from the same starting order: by
// the sort under test and by sortedWith, which calls the comparison function on each pair. The
// results must hold the same pointers at the same positions, so a tie resolved differently fails
// too. Stored transactions, report rows mixed with transactions, and scheduled transactions go
// through this in turn.
class SortAgreementTest : public LedgerFixture {
protected:
    // Takes the list by value, so the caller's order stays as the input of the next run. The
    // direction goes into the context given to fn instead of reversing the result, and the stable
    // sort leaves rows that compare equal in input order.
    template <typename T>
    static std::vector<std::shared_ptr<T>> sortedWith(std::vector<std::shared_ptr<T>> list, TransactionCompareFunction fn, bool asc)
    {
        std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return fn(a.get(), b.get(), sortContext(asc)) < 0; });
        return list;
    }
};

TEST_F(SortAgreementTest, EveryFieldBothDirections)
{
    // Ten texts, because the loops below index them modulo 10. U+10428 and U+10400 are the small
    // and capital form of one letter, each a surrogate pair in a QString.
    const QStringList texts{QStringLiteral("Caf\u00e9"), QStringLiteral("cafe"), QStringLiteral("CAFE"), QStringLiteral("\U00010428x"),
                            QStringLiteral("\U00010400x"), QStringLiteral("stra\u00dfe"), QStringLiteral("STRASSE"), QString(),
                            QStringLiteral("b"), QStringLiteral("B\u00a0c")};
    auto cash = account(QStringLiteral("Cash"));
    auto euro = account(QStringLiteral("Euro"), QStringLiteral("EUR"));
    std::vector<std::shared_ptr<TLCategory>> categories;
    // Categories get "x" in place of the empty text, while the payees below keep an empty name.
    for (const QString& t : texts)
        categories.push_back(category(t.isEmpty() ? QStringLiteral("x") : t));
    std::vector<std::shared_ptr<Payee>> payees;
    for (const QString& t : texts)
        payees.push_back(payee(t));
    std::vector<std::shared_ptr<Transaction>> list;
    // The different moduli mix the cases: i = 0 is a euro refund without payee, number or date,
    // whereas i = 1 is a cash row with all three.
    for (int i = 0; i < 120; ++i) {
        auto a = i % 4 == 0 ? euro : cash;
        auto t = i % 9 == 0 ? std::static_pointer_cast<Transaction>(add<RefundTransaction>(a, i % 7, 100 * (i % 5), texts[i % 10]))
                            : std::static_pointer_cast<Transaction>(add(a, -double(i % 6), 100 * (i % 5), texts[(i * 3) % 10]));
        // Eight rows, 0, 17, 34 and so on to 119, share the GID ending in 0.
        t->setGID(QStringLiteral("ABCD-EF-%1").arg(i % 17 == 0 ? 0 : i));  // common beginnings, a few equal GIDs
        if (i % 3)
            t->setPayee(payees[(i * 7) % 10]);
        // Gives "1a" for both 1 and 13, "2" for 2 and "10" for 10, so numbers repeat and mix
        // digits with letters.
        if (i % 4)
            t->setCheckbookNumber(QStringLiteral("%1%2").arg(i % 12).arg(i % 2 ? "a" : ""));
        if (i % 2)
            assign(t, categories[(i * 5) % 10]);
        if (i % 5 == 0)
            assign(t, categories[(i + 1) % 10], 1);
        if (i % 8 == 0)
            t->setObjectCreationDate(Date(1));
        if (i % 11 == 0)
            t->setDate(std::nullopt);
        list.push_back(t);
    }
    for (Field f : {Field::CategoryName, Field::PayeeName, Field::Description, Field::Date, Field::AbsAmount, Field::CheckbookNumber})
        for (bool asc : {true, false}) {
            // The sort works in place, so each run needs its own copy of the unsorted list.
            auto keyed = list;
            TransactionSort::sortTransactions(keyed, f, asc);
            EXPECT_EQ(keyed, sortedWith(list, TransactionSort::function(f), asc)) << int(f) << asc;
        }

    // A report's rows (report rows, then stored transactions: the date order
    // is the transactions' one when a transaction comes last) sort by date,
    // amount and category as the comparison functions order them.
    std::vector<ObjectPtr> rows;
    for (const auto& t : list)
        rows.push_back(TransactionDTO::transactionDTOFromTransaction(t));
    // With the transactions appended, the last of the 240 rows is a transaction, and both kinds
    // are compared with each other.
    rows.insert(rows.end(), list.begin(), list.end());
    const std::pair<const char*, Field> reportKeys[] = {{"date", Field::Date}, {"amount", Field::AbsAmount}, {"mainCategory.displayOrder", Field::CategoryName}};
    for (const auto& [key, field] : reportKeys)
        for (bool asc : {true, false})
            EXPECT_EQ(TransactionSortAddition::sortReportTransactions(rows, QString::fromLatin1(key), asc), sortedWith(rows, TransactionSort::function(field), asc))
                << key << asc;

    // No amount is set on these, so the AbsAmount run is about rows that tie.
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduled;
    for (int i = 0; i < 30; ++i) {
        auto s = context().insertNewObject<ScheduledTransactionHandler>();
        s->setAccount(cash);
        s->setDesc(texts[i % 10]);
        if (i % 3)
            s->setPayee(payees[(i * 7) % 10]);
        scheduled.push_back(s);
    }
    for (Field f : {Field::PayeeName, Field::Description, Field::AbsAmount})
        for (bool asc : {true, false}) {
            auto keyed = scheduled;
            TransactionSort::sortTransactions(keyed, f, asc);
            EXPECT_EQ(keyed, sortedWith(scheduled, TransactionSort::function(f), asc)) << int(f) << asc;
        }
}

} // namespace
