// The budget's sync record.
#include "BudgetsFixture.h"

#include <QProcess>
#include <QTemporaryFile>

namespace {

// Compares the whole XML text that a budget writes about itself with golden strings, one for a
// repeating and one for a one-time budget, so attribute order, escaping, empty values and date
// format are all pinned. The budgets come from the budgets service, and a few fields are then
// overwritten to make the text predictable. The same text also goes through xmllint, which must be
// installed where the tests run.
class BudgetRecordTest : public BudgetsFixture {
protected:
    static bool wellFormed(const QString& xml)
    {
        QTemporaryFile file;
        if (!file.open())
            return false;
        file.write(xml.toUtf8());
        // xmllint is another process and opens the file by name, so buffered text must reach the
        // file first. If the program cannot be started, execute() returns a negative code and the
        // text counts as malformed.
        file.flush();
        return QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file.fileName()}) == 0;
    }
};

TEST_F(BudgetRecordTest, RecordsEqualTheirGoldenTexts)
{
    eur->setGID("ACC-EUR");
    food->setGID("CAT-FOOD");
    fun->setGID("CAT-FUN");
    struct Case {
        const char* name;
        bool repeating;
        const char* golden;
    };
    const Case cases[] = {
        {"repeating", true,
         "<objectData objectGID='B-1' name='Food &amp; &apos;fun&apos; %2' balance='100' carriedBalance='25.5' openingBalance='100' "
         "currencyName='EUR' isRepeatable='1' balanceDisplayMode='0' duration='1' durationUnits='8' "
         "lastPeriodCheckDate='2026-03-03 12:00:00 +0000' startDate='2026-01-01 00:00:00 +0000' endDate='' transferUnusedMoney='1' "
         "iconFileName='tl2_category_icon_012.png' tagsPredicateToMonitor='Trip OR Work'>"
         "<categories><category objectGID='CAT-FOOD'></category><category objectGID='CAT-FUN'></category></categories>"
         "<accounts><account objectGID='ACC-EUR'></account></accounts></objectData>"},
        {"one-time", false,
         "<objectData objectGID='B-1' name='Food &amp; &apos;fun&apos; %2' balance='100' carriedBalance='0' openingBalance='100' "
         "currencyName='EUR' isRepeatable='0' balanceDisplayMode='0' duration='' durationUnits='' "
         "lastPeriodCheckDate='2026-03-03 12:00:00 +0000' startDate='2026-01-01 00:00:00 +0000' endDate='2026-04-01 00:00:00 +0000' "
         "transferUnusedMoney='0' iconFileName='tl2_category_icon_012.png' tagsPredicateToMonitor='Trip OR Work'>"
         "<categories><category objectGID='CAT-FOOD'></category><category objectGID='CAT-FUN'></category></categories>"
         "<accounts><account objectGID='ACC-EUR'></account></accounts></objectData>"},
    };
    for (const Case& c : cases) {
        // The name carries characters that XML must escape, and a %2 that would be replaced if the
        // text went through a later QString::arg() call.
        auto f = fields("Food & 'fun' %2", 100, day(2026, 1, 1), {eur}, {food, fun});
        f.iconFileName = "tl2_category_icon_012@2x.png";
        f.tagsNamesBasedPredicate = "Trip OR Work";
        // Set for both rows, yet the repeating record has an empty endDate: only the one-time
        // budget keeps it.
        f.endDate = day(2026, 4, 1);
        std::shared_ptr<Budget> b;
        if (c.repeating) {
            f.carriedBalance = 25.5;
            f.transferUnusedMoney = true;
            b = budgets->createRepeatableBudgetForUser(user, f);
        } else {
            b = budgets->createBudgetForUser(user, f);
        }
        ASSERT_TRUE(b) << c.name;
        b->setGID("B-1");
        // Creation fills in a balance of its own, which for the carry-over row also takes in the
        // carried 25.5, so it is fixed at 100 to match both golden texts.
        b->setBalance(100);
        b->setBalanceDisplayMode(0);
        const QString xml = b->objectDataXML();
        EXPECT_EQ(xml, QString::fromUtf8(c.golden)) << c.name;
        EXPECT_TRUE(wellFormed(xml)) << c.name;
        // The next row gives its budget the same GID, so this one has to go first.
        budgets->deleteBudget(b);
    }
}

} // namespace
