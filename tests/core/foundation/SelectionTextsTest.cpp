/*
 * Tests the texts that StringsHelper builds for selections, category rows and repeat intervals.
 * Names are joined with commas up to a length, then cut or replaced by a count of the rest, and a
 * complete selection of several becomes one word for all. The title tests first fill a store
 * through UserStoreFacade, because the helper compares the selection with what exists there.
 * Labels are looked up by their localized keys rather than written out.
 */
#include "UserStoreFacade.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/Calendar.h"

#include <gtest/gtest.h>

namespace {

// A null pointer becomes a missing name, which joining skips without leaving an extra comma.
StringsHelper::Names names(std::initializer_list<const char*> list)
{
    StringsHelper::Names out;
    for (const char* n : list)
        out.push_back(n ? std::optional<QString>(QString::fromUtf8(n)) : std::nullopt);
    return out;
}

// Fills the localized template: the name goes in for %@ and the number of names left out for %li.
QString andMore(const QString& text, long long more)
{
    QString f = LSTR(QStringLiteral("LBL_A_AND_B_MORE"));
    f.replace(QLatin1String("%@"), text);
    f.replace(QLatin1String("%li"), QString::number(more));
    return f;
}

} // namespace

TEST(SelectionTextsTest, JoiningNames)
{
    EXPECT_EQ(StringsHelper::generateObjectsStringList(names({"A", nullptr, "Bc"})), QStringLiteral("A, Bc"));
    EXPECT_EQ(StringsHelper::generateObjectsStringList(names({})), QString());

    // The limit counts the separator and the dots: "Rent, Insur..." is 4 + 2 + 5 + 3 = 14
    // characters. cutFirst lets a first name that is too long be shortened, cutLast does so for
    // the final name, and shown includes a shortened name.
    struct Case {
        StringsHelper::Names in;
        int max;
        bool cutFirst, cutLast;
        const char* out;
        int shown;
    } cases[] = {
        {names({"Groceries and household", "Rent"}), 12, true, false, "Groceries...", 1},
        {names({"Groceries and household", "Rent"}), 12, false, false, "", 0},
        {names({"Rent", "Car", "Food"}), 8, true, true, "Rent", 1},           // "Car" is too short to cut
        {names({"Rent", "Insurance", "Food"}), 14, true, false, "Rent, Insur...", 2},
        {names({"Rent", "Insurance"}), 14, true, false, "Rent", 1},            // the last one may not be cut
        {names({"Rent", "Insurance"}), 14, true, true, "Rent, Insur...", 2},
        {names({"Rent", "Food"}), 40, false, false, "Rent, Food", 2},
    };
    for (const Case& c : cases) {
        // Starts at -1, which no case expects, so the case with 0 shown proves that the count was
        // written.
        int shown = -1;
        EXPECT_EQ(StringsHelper::generateObjectsStringList(c.in, c.max, c.cutFirst, c.cutLast, &shown), QString::fromUtf8(c.out)) << c.out;
        EXPECT_EQ(shown, c.shown) << c.out;
    }
}

TEST(SelectionTextsTest, SelectionTitles)
{
    // The second argument is the number that exist. One name is shown as it is even when it is the
    // only one; with two of two the word for all takes over.
    EXPECT_EQ(StringsHelper::smartFormatedObjectsList(names({"Cash"}), 1), QStringLiteral("Cash"));
    EXPECT_EQ(StringsHelper::smartFormatedObjectsList(names({}), 3), LSTR(QStringLiteral("BTN_NONE")));
    EXPECT_EQ(StringsHelper::smartFormatedObjectsList(names({"A", "B"}), 2), LSTR(QStringLiteral("LBL_ALL")));
    EXPECT_EQ(StringsHelper::smartFormatedObjectsList(names({"A", "B"}), 5), QStringLiteral("A, B"));
    EXPECT_EQ(StringsHelper::smartFormatedObjectsList(names({"Groceries and household", "Rent"}), 5), andMore(QStringLiteral("Groceries..."), 1));

    UserStoreFacade f(QStringLiteral("selection-titles"));
    auto cash = f.account(QStringLiteral("Cash"));
    auto bank = f.account(QStringLiteral("Bank"));
    // A third account keeps Cash and Bank from being a complete selection.
    f.account(QStringLiteral("Card"));
    EXPECT_EQ(StringsHelper::buttonExTitleFromAccountsArray({cash, bank}), QStringLiteral("Cash, Bank"));
    auto food = f.budget(QStringLiteral("Food"));
    EXPECT_EQ(StringsHelper::buttonExTitleFromBudgetsArray({food}), QStringLiteral("Food"));
    auto p1 = f.payee(QStringLiteral("Shop"));
    auto p2 = f.payee(QStringLiteral("Bakery"));
    EXPECT_EQ(StringsHelper::buttonExTitleFromPayeesArray({p1, p2}), LSTR(QStringLiteral("LBL_ALL")));

    auto home = f.category(QStringLiteral("Home"), 1);
    auto rent = f.category(QStringLiteral("Rent"), 1, home);
    auto power = f.category(QStringLiteral("Power"), 1, home);
    f.category(QStringLiteral("Salary"), 2);
    // Salary was made with 2 and isn't selected, yet the result is the word for all, so it doesn't
    // count towards the total.
    EXPECT_EQ(StringsHelper::buttonExTitleFromCategoriesArray({home, rent, power}), LSTR(QStringLiteral("LBL_ALL")));
    EXPECT_EQ(StringsHelper::buttonExTitleFromCategoriesArray({home, rent}), QStringLiteral("Home, Rent"));
    // Only subcategories count here: Rent and Power are complete without Home.
    EXPECT_EQ(StringsHelper::buttonExTitleFromChildCategoriesArray({rent, power}, 1), LSTR(QStringLiteral("LBL_ALL")));
    EXPECT_EQ(StringsHelper::buttonExTitleFromChildCategoriesArray({}, 1), LSTR(QStringLiteral("BTN_NONE")));

    // The number is a length limit here, and names are listed even when both children are
    // selected. A single name stays whole beyond the limit, "Rent" with 3, while "Rent, Power"
    // needs 11 characters and shrinks to "Rent..." with 8.
    EXPECT_EQ(StringsHelper::buttonAllExTitleFromChildCategoriesArray({rent}, 3), QStringLiteral("Rent"));
    EXPECT_EQ(StringsHelper::buttonAllExTitleFromChildCategoriesArray({rent, power}, 20), QStringLiteral("Rent, Power"));
    EXPECT_EQ(StringsHelper::buttonAllExTitleFromChildCategoriesArray({rent, power}, 8), QStringLiteral("Rent..."));
    EXPECT_EQ(StringsHelper::buttonAllExTitleFromChildCategoriesArray({}, 8), LSTR(QStringLiteral("BTN_NONE")));
}

TEST(SelectionTextsTest, RowCategoryTexts)
{
    UserStoreFacade f(QStringLiteral("row-categories"));
    auto food = f.category(QStringLiteral("Food"));
    auto rentCat = f.category(QStringLiteral("Rent"));
    auto transport = f.category(QStringLiteral("Transportation"));
    EXPECT_EQ(StringsHelper::transactionCellCategoriesString({food, rentCat}), QStringLiteral("Food, Rent"));
    EXPECT_EQ(StringsHelper::transactionCellCategoriesString({transport, rentCat}), andMore(QStringLiteral(" Transportation"), 1).trimmed());
    EXPECT_EQ(StringsHelper::transactionCellCategoriesString({}), LSTR(QStringLiteral("BTN_NONE")));

    auto bus = f.category(QStringLiteral("Bus"), 1, transport);
    // The expected text takes the subcategory's fullName(), so the way parent and child are joined
    // isn't fixed here.
    EXPECT_EQ(StringsHelper::transactionCellCategoriesFullString({bus, food}), bus->fullName() + QStringLiteral(", Food"));
    EXPECT_EQ(StringsHelper::transactionCellCategoriesFullString({}), LSTR(QStringLiteral("BTN_NONE")));
}

TEST(SelectionTextsTest, RepeatLabels)
{
    const auto L = [](const char* k) { return LSTR(QString::fromLatin1(k)); };
    EXPECT_EQ(StringsHelper::labelRepeat(CalendarUnitMonth, 1), StringsHelper::changeFirstLetterToUppercase(L("LBL_REPEAT_MONTH")));
    EXPECT_EQ(StringsHelper::labelRepeat(CalendarUnitMonth, 3), L("LBL_MONTHS"));
    // 64 is not a unit the labels cover, so the error text comes back.
    EXPECT_EQ(StringsHelper::labelRepeat(64, 1), StringsHelper::changeFirstLetterToUppercase(L("LBL_ERROR")));

    // Day counts divisible by 7 are worded as weeks: 14 becomes 2 weeks, 7 the singular form
    // without a number, and 0 also divides evenly and gives 0 weeks. 3 stays in days.
    EXPECT_EQ(StringsHelper::labelRepeatEvery(CalendarUnitDay, 14),
              L("STR_REPEAT_EVERY_WEEKS") + QStringLiteral(" 2 ") + L("LBL_WEEKS"));
    EXPECT_EQ(StringsHelper::labelRepeatEvery(CalendarUnitDay, 3), L("STR_REPEAT_EVERY_DAY") + QStringLiteral(" 3 ") + L("LBL_DAYS"));
    EXPECT_EQ(StringsHelper::labelRepeatEvery(CalendarUnitDay, 0), L("STR_REPEAT_EVERY_WEEKS") + QStringLiteral(" 0 ") + L("LBL_WEEKS"));
    EXPECT_EQ(StringsHelper::labelRepeatEvery(CalendarUnitYear, 1),
              L("STR_REPEAT_EVERY_YEAR") + QLatin1Char(' ') + StringsHelper::changeFirstLetterToUppercase(L("LBL_REPEAT_YEAR")));
    EXPECT_EQ(StringsHelper::labelRepeatEvery(CalendarUnitDay, 7),
              L("STR_REPEAT_EVERY_WEEK") + QLatin1Char(' ') + StringsHelper::changeFirstLetterToUppercase(L("LBL_WEEK")));
    EXPECT_EQ(StringsHelper::labelRepeatEvery(64, 2), L("LBL_ERROR"));

    EXPECT_EQ(StringsHelper::changeFirstLetterToUppercase(QString()), QString());
    EXPECT_EQ(StringsHelper::changeFirstLetterToUppercase(QStringLiteral("élan")), QStringLiteral("Élan"));
}
