// The detail lines and the date text of transaction rows and scheduled tiles.
#include "LedgerFixture.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TransactionListTVCellArranger.h"

namespace {

class CellArrangerTest : public LedgerFixture {
protected:
    // ASSERT_TRUE works only in a function returning void. On a missing option it leaves this
    // helper, and the calling test goes on with the failure recorded.
    void setOption(const char* name, const QVariant& value)
    {
        auto option = user->appSettings()->customFormOptionWithName(QString::fromLatin1(name));
        ASSERT_TRUE(option) << name;
        option->setValue(value);
    }
    void switchOffAll()
    {
        for (const char* name : {"useDescriptionInForm", "usePayeeInForm", "useCategoryInForm", "useMemo", "tags", "useCheckNumber"})
            setOption(name, 0);
    }
    // A new arranger for each call keeps anything from an earlier row out of the result. Labels
    // and images are parallel lists, so their sizes must agree.
    QStringList lines(const ObjectPtr& row)
    {
        TransactionListTVCellArranger arranger;
        arranger.setTransaction(row);
        const auto both = arranger.getLabelsAndImagesForAllOptions();
        EXPECT_EQ(both.labels.size(), qsizetype(both.images.size()));
        return both.labels;
    }
};

TEST_F(CellArrangerTest, SwitchedOffOptionsAndTheRowsThatShowEverything)
{
    auto cheques = account(QStringLiteral("Cheques"));
    cheques->setEnableCheckbookRegister(true);
    auto food = category(QStringLiteral("Food"));
    // Both rows get the same details, so any difference in their lines comes from the kind of
    // transaction and not from its data.
    auto fill = [&](const std::shared_ptr<Transaction>& t) {
        t->setPayee(payee(QStringLiteral("Shop")));
        t->setNotes(QStringLiteral("memo"));
        t->setCheckbookNumber(QStringLiteral("101"));
        t->addTagsObject(tag(QStringLiteral("A")));
        t->addTagsObject(tag(QStringLiteral("B")));
        assign(t, food);
    };
    auto expense = add(cheques, -5, 1.7e9, QStringLiteral("lunch"));
    fill(expense);
    auto transfer = add<TransferWithdrawTransaction>(cheques, -5, 1.7e9, QStringLiteral("to savings"));
    fill(transfer);

    // Built from the localized label, so the expected text follows the language the test runs in.
    const QString cheque = LSTR(QStringLiteral("LBL_CHECKBOOK_NUMBER")) + QStringLiteral(": 101");
    switchOffAll();
    // The cheque line stays although "useCheckNumber" is 0. Here it depends on the account's
    // register and on the number itself.
    EXPECT_EQ(lines(expense), QStringList{cheque});
    // The tag separator is followed by a blank; ";" unless the user chose another.
    EXPECT_EQ(lines(transfer), (QStringList{"to savings", "Shop", "Food", cheque, "memo", "A; B"}));
    setOption("tagSeparator", QStringLiteral(","));
    // With only this option switched back on, the tags line joins the cheque line for the expense,
    // using the separator chosen above.
    setOption("tags", 1);
    EXPECT_EQ(lines(expense), (QStringList{cheque, "A, B"}));

    // No description, no cheque register, a "-1" number: no such lines.
    setOption("useDescriptionInForm", 1);
    // The option is on now, so it's the null description that keeps the line away.
    expense->setDesc(QString());
    expense->setCheckbookNumber(QStringLiteral("-1"));
    EXPECT_EQ(lines(expense), QStringList{"A, B"});
    expense->setCheckbookNumber(QStringLiteral("7"));
    // The number "7" would be shown, but the account no longer keeps a register. The line needs
    // both a register and a number other than "-1".
    cheques->setEnableCheckbookRegister(false);
    EXPECT_EQ(lines(expense), QStringList{"A, B"});

    // This arranger was never given a transaction. The attachment option then yields no text and a
    // null image.
    TransactionListTVCellArranger arranger;
    EXPECT_FALSE(arranger.getTextForOption(QStringLiteral("useAttachInForm")));
    EXPECT_TRUE(arranger.getImageForOption(QStringLiteral("useAttachInForm")).isNull());
    EXPECT_EQ(TransactionListTVCellArranger::imageNameForOption(QStringLiteral("useMemo")), QStringLiteral("tl2_category_icon_261"));
}

TEST_F(CellArrangerTest, DateTextWithAndWithoutTime)
{
    auto cash = account(QStringLiteral("Cash"));
    auto t = add(cash, -5, 1.7e9);
    const Date date(1.7e9);
    // The first half relies on time being switched on by default. Stopping here shows a changed
    // default as such, not as a wrong text.
    ASSERT_TRUE(user->appSettings()->useTimeInForm());
    {
        TransactionListTVCellArranger arranger;
        arranger.setTransaction(t);
        // The localized pattern holds two "%@" marks. Replacing the first occurrence twice puts
        // the date in the first and the time in the second.
        QString expected = LSTR(QStringLiteral("LBL_A_AT_B"));
        expected.replace(expected.indexOf(QLatin1String("%@")), 2, stringDateValue(date));
        expected.replace(expected.indexOf(QLatin1String("%@")), 2, stringTimeValue(date));
        EXPECT_EQ(arranger.getDateField(), expected);
        // Makes sure the time really adds something; otherwise the check above would also pass for
        // a date alone.
        EXPECT_NE(expected, stringDateValue(date));
    }
    auto dateOption = user->appSettings()->useDateOption();
    ASSERT_TRUE(dateOption);
    // Switching off the suboption leaves the date option itself in place, so the date is still
    // shown without its time.
    dateOption->suboptionWithNameIfExist(QStringLiteral("useTime"))->setValue(0);
    TransactionListTVCellArranger arranger;
    arranger.setTransaction(t);
    EXPECT_EQ(arranger.getDateField(), stringDateValue(date));

    // A tile without a next due date has no date text.
    auto s = context().insertNewObject<ScheduledTransactionHandler>();
    TransactionsTilesViewCellArranger tile;
    // The tile receives the same handler through both setters before its date is asked for.
    tile.setScheduledTransaction(s);
    tile.setTransaction(s);
    EXPECT_EQ(tile.getDateField(), QString());
}

} // namespace
