// The search loops (which read each payee, tag, category and account once
// and screen the categories before they start) accept exactly what the
// one-object test accepts, for texts that match through every field.
#include "LedgerFixture.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TransactionSearchFilter.h"

namespace {

class SearchLoopAgreementTest : public LedgerFixture {};

TEST_F(SearchLoopAgreementTest, LoopsAgreeWithSingleTests)
{
    enableAllSearchFields();
    auto cash = account(QStringLiteral("Cash"));
    auto cheques = account(QStringLiteral("Cheques"), QStringLiteral("EUR"));
    cheques->setEnableCheckbookRegister(true);
    auto parent = category(QStringLiteral("Home"));
    // The child's own name lacks "home", so that text can only reach its transactions through the
    // parent.
    auto child = category(QStringLiteral("R\u00e9pairs"), parent);
    auto food = category(QStringLiteral("Food"));
    auto shop = payee(QStringLiteral("Corner Shop"));
    auto trip = tag(QStringLiteral("Trip 2024"));
    std::vector<std::shared_ptr<Transaction>> list;
    // Each field is filled at its own interval, so the rows mix them in many combinations,
    // including rows where a field is missing. Every third row goes to the EUR account.
    for (int i = 0; i < 60; ++i) {
        auto a = i % 3 == 0 ? cheques : cash;
        auto t = add(a, -(i % 13) - 0.25 * (i % 4), 1000 + i, i % 7 ? QStringLiteral("note %1").arg(i) : QString());
        if (i % 2)
            t->setPayee(shop);
        if (i % 5 == 0)
            assign(t, child);
        else if (i % 5 == 1)
            assign(t, food);
        if (i % 6 == 0)
            t->addTagsObject(trip);
        if (i % 4 == 0)
            t->setCheckbookNumber(QString::number(100 + i));
        if (i % 9 == 0)
            t->setNotes(QStringLiteral("memo r\u00e9pair"));
        list.push_back(t);
    }
    // Amounts are matched as well as words. Only row 39 fits =0.75: 39 % 13 is 0 and 39 % 4 is 3,
    // which gives -0.75.
    const QStringList texts{QStringLiteral("home"), QStringLiteral("REPAIR"), QStringLiteral("food"), QStringLiteral("corner"),
                            QStringLiteral("trip"), QStringLiteral("10"), QStringLiteral("note 1"), QStringLiteral("r\u00e9pair"),
                            QStringLiteral("zzz"), LSTR(QStringLiteral("BTN_NONE")), QStringLiteral(">5"), QStringLiteral("=0.75"),
                            QStringLiteral("3")};
    for (const QString& text : texts)
        for (const QString& currency : {QString(), QStringLiteral("USD")}) {
            // Two separate helpers, made anew for each text and currency, keep anything the loop
            // has already read from reaching the single tests.
            TransactionSearchHelper loop;
            TransactionSearchHelper single;
            loop.setSearchString(text);
            single.setSearchString(text);
            const auto found = currency.isNull() ? loop.searchTransactions(list) : loop.searchTransactions(list, currency);
            std::vector<std::shared_ptr<Transaction>> expected;
            for (const auto& t : list)
                if (currency.isNull() ? single.isTransactionAccepted(*t) : single.isTransactionAccepted(*t, currency))
                    expected.push_back(t);
            // The vectors compare pointers in sequence, so the loop must return the same objects
            // and also keep the order of the list.
            EXPECT_EQ(found, expected) << text.toStdString() << " " << currency.toStdString();
            if (text == QLatin1String("zzz")) {
                // Guards against an agreement in which both sides simply accept everything.
                EXPECT_TRUE(found.empty());
            }
            if (text == QLatin1String("home")) {
                // Rows 0, 5 and so on up to 55 carry the child category, which makes 12. The count
                // holds with USD too, although four of them (0, 15, 30, 45) are in the EUR
                // account.
                EXPECT_EQ(found.size(), 12u);  // the child's full name begins with its parent's
            }
        }
}

} // namespace
