/*
 * Checks the rules that decide whether a typed name or card number is accepted, and the blinking
 * that points the user to a bad field. The name tests each create a UserStoreFacade first, because
 * the validators take no store and find the existing names through the shared facade. The card
 * tests are plain text conversions and need no store. The blinking test runs on timers, so it has
 * to spin the event loop and wait for results.
 */
#include "UserStoreFacade.h"
#include "core/foundation/CreditCardFromatter.h"
#include "core/model/DataValidatorHelper.h"

#include <QObject>
#include <gtest/gtest.h>

TEST(ValidationTest, AccountNames)
{
    UserStoreFacade f(QStringLiteral("validate-accounts"));
    auto cash = f.account(QStringLiteral("cash"));
    auto bank = f.account(QStringLiteral("Bank"));
    // Surrounding spaces and letter case are ignored, so this collides with the stored cash.
    EXPECT_FALSE(DataValidatorHelper::validateAccountName(QStringLiteral("  Cash ")));
    EXPECT_FALSE(DataValidatorHelper::validateAccountName(QString()));
    EXPECT_TRUE(DataValidatorHelper::validateAccountName(QStringLiteral("   ")));
    EXPECT_TRUE(DataValidatorHelper::validateAccountName(QStringLiteral("Savings")));

    cash->setName(QStringLiteral("Cash"));
    // When editing, the account's own name is left out of the comparison, so a change of case
    // alone is allowed. The name of another account is still refused, again regardless of case.
    EXPECT_TRUE(DataValidatorHelper::validateAccountEditName(QStringLiteral("CASH"), cash));
    EXPECT_FALSE(DataValidatorHelper::validateAccountEditName(QStringLiteral("bANK"), cash));
    EXPECT_FALSE(DataValidatorHelper::validateAccountEditName(QString(), cash));
    EXPECT_TRUE(DataValidatorHelper::validateAccountEditName(QStringLiteral("Wallet"), cash));
}

TEST(ValidationTest, BudgetNamesCompareExactly)
{
    UserStoreFacade f(QStringLiteral("validate-budgets"));
    f.budget(QStringLiteral("food"));
    // Unlike accounts, budgets may differ by case alone: food is stored and Food is still free.
    // Once Food exists too, the entry with a trailing space is refused, so spaces are trimmed
    // before the exact comparison.
    EXPECT_TRUE(DataValidatorHelper::validateBudgetName(QStringLiteral("Food")));
    f.budget(QStringLiteral("Food"));
    EXPECT_FALSE(DataValidatorHelper::validateBudgetName(QStringLiteral("Food ")));
    EXPECT_FALSE(DataValidatorHelper::validateBudgetName(QString()));
}

TEST(ValidationTest, CategoryNamesAmongSiblingsOfTheSameType)
{
    UserStoreFacade f(QStringLiteral("validate-categories"));
    auto food = f.category(QStringLiteral("Food"), 1);
    f.category(QStringLiteral("Salary"), 2);
    f.category(QStringLiteral("Café"), 1);
    f.category(QStringLiteral("Lunch"), 1, food);

    // Both validators must give the same answers here. Despite its name, the case-sensitive one
    // also refuses food next to Food and LUNCH next to Lunch.
    for (auto validate : {&DataValidatorHelper::validateCategoryName, &DataValidatorHelper::validateCategoryNameCaseSensitive}) {
        EXPECT_TRUE(validate(QStringLiteral("Salary"), nullptr, 1));   // a sibling of another type
        EXPECT_FALSE(validate(QStringLiteral(" SALARY "), nullptr, 2));
        EXPECT_FALSE(validate(QStringLiteral("food"), nullptr, 1));
        EXPECT_TRUE(validate(QStringLiteral("Lunch"), nullptr, 1));    // a child, not a sibling
        EXPECT_FALSE(validate(QStringLiteral("LUNCH"), food, 1));
        // The parent is not among its own children, so a child may carry its name.
        EXPECT_TRUE(validate(QStringLiteral("Food"), food, 1));
        EXPECT_FALSE(validate(QString(), nullptr, 1));
    }
    // Canonically equivalent spellings count as the same name for the
    // case-insensitive check only.
    const QString decomposed = QStringLiteral("CAFE\u0301");
    // The text ends in E followed by a combining acute accent, while the stored name has é as one
    // character. Case folding alone does not make them equal; composing the accent does.
    EXPECT_FALSE(DataValidatorHelper::validateCategoryName(decomposed, nullptr, 1));
    EXPECT_TRUE(DataValidatorHelper::validateCategoryNameCaseSensitive(decomposed, nullptr, 1));
}

TEST(ValidationTest, FieldChecks)
{
    // Whitespace of any of these kinds counts as no content, while one letter among spaces is
    // enough.
    EXPECT_FALSE(DataValidatorHelper::isNotEmpty(QStringLiteral(" \n\t")));
    EXPECT_TRUE(DataValidatorHelper::isNotEmpty(QStringLiteral(" a ")));
}

TEST(ValidationTest, CardNumbers)
{
    // Formatting keeps the digits, stops after sixteen and puts a dash between groups of four. The
    // first row has 18 digits and loses the last two; a full group gets no dash until another
    // digit follows, so 1234 stays as it is.
    struct Case {
        const char* in;
        const char* formatted;
    } cases[] = {
        {"1234 5678 9012 3456 78", "1234-5678-9012-3456"},
        {"12345", "1234-5"},
        {"12a34b5", "1234-5"},
        {"1234", "1234"},
        {"123456789", "1234-5678-9"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formattedCreditCardNumber(QString::fromUtf8(c.in)), QString::fromUtf8(c.formatted)) << c.in;

    EXPECT_TRUE(isValidFormattedCreditCardNumber(QStringLiteral("1234-5678-9012-3456")));
    EXPECT_FALSE(isValidFormattedCreditCardNumber(QStringLiteral("1234-5678-9012-345")));
    // Having sixteen digits and three dashes is not enough; the dashes must stand after every
    // fourth digit.
    EXPECT_FALSE(isValidFormattedCreditCardNumber(QStringLiteral("12345-678-9012-3456")));
    EXPECT_FALSE(isValidFormattedCreditCardNumber(QStringLiteral("1234-5678-9012-3456-")));
    // Only the form is checked: the Luhn sum of this number is 64, not a multiple of 10, and it is
    // accepted all the same.
    EXPECT_TRUE(isValidUnformattedCreditCardNumber(QStringLiteral("1234567890123456")));
    EXPECT_FALSE(isValidUnformattedCreditCardNumber(QStringLiteral("123456789012345a")));
    EXPECT_EQ(unformattedCreditCardNumber(QStringLiteral("1234-5678")), QStringLiteral("12345678"));

    // The first twelve digits are masked and what follows is shown, so a number of exactly twelve
    // digits shows none.
    EXPECT_EQ(secureFormattedCreditCardNumber(QStringLiteral("1234567890123456")), QStringLiteral("XXXX-XXXX-XXXX-3456"));
    EXPECT_EQ(secureFormattedCreditCardNumber(QStringLiteral("123456789012")), QStringLiteral("XXXX-XXXX-XXXX"));
    EXPECT_EQ(secureFormattedCreditCardNumber(QStringLiteral("123")), QStringLiteral("123"));

    // An empty code counts as valid; otherwise it must be exactly three digits.
    for (const auto& [text, valid] : {std::pair{"", true}, {"12", false}, {"1a3", false}, {"123", true}, {"1234", false}})
        EXPECT_EQ(isValidCCV(QString::fromUtf8(text)), valid) << text;
    // Other characters are skipped and the digits after the third are cut off.
    EXPECT_EQ(formattedCCV(QStringLiteral("1a2b34")), QStringLiteral("123"));
    EXPECT_EQ(formattedCCV(QStringLiteral("x7")), QStringLiteral("7"));
    EXPECT_EQ(secureFormattedCCV(QStringLiteral("123")), QStringLiteral("XXX"));
}

namespace {

// Stands for a view and records each opacity it is given, so the order of the steps can be
// compared afterwards. It derives from QObject because the blinking has to notice when its view is
// destroyed.
class FadingThing : public QObject {
public:
    void setAlpha(double a) { alphas.push_back(a); }
    std::vector<double> alphas;
};

} // namespace

TEST(ValidationTest, BlinkSequenceEndsFullyVisible)
{
    FadingThing a, b;
    DataValidatorHelper::highlightInvalidDataView(&a);
    // The wait lets the first sequence get partly through, so that the second one starts in the
    // middle of it.
    testsupport::spinFor(std::chrono::milliseconds(250));
    DataValidatorHelper::highlightInvalidDataView(&a);  // a second sequence interleaves
    std::vector<FadingThing*> views{&b};
    FadingThing* focused = nullptr;
    DataValidatorHelper::highlightInvalidDataViewArray<FadingThing>(views, true, [&](FadingThing* v) { focused = v; return true; });
    // One full sequence sets eight values; the last one repeats 1.0, so the view ends fully
    // visible.
    const std::vector<double> one{0.1, 0.1, 1.0, 0.1, 1.0, 0.1, 1.0, 1.0};
    ASSERT_TRUE(testsupport::spinUntil([&] { return a.alphas.size() == 2 * one.size() && b.alphas.size() >= one.size() && focused; }));
    // The extra time would let a surplus step arrive and break the counts checked below.
    testsupport::spinFor(std::chrono::milliseconds(150));
    EXPECT_EQ(b.alphas, one);
    // With two sequences interleaved the order of the steps is not fixed, so the test checks their
    // number, 2 × 8 = 16, and the final value.
    EXPECT_EQ(a.alphas.size(), 2 * one.size());
    EXPECT_EQ(a.alphas.back(), 1.0);
    EXPECT_EQ(focused, &b);

    // A view that goes away ends its blinking.
    auto gone = std::make_unique<FadingThing>();
    DataValidatorHelper::highlightInvalidDataView(gone.get());
    gone.reset();
    // Steps that were still due come up during this wait. Nothing is compared; the test passes if
    // none of them touches the destroyed object.
    testsupport::spinFor(std::chrono::milliseconds(300));
}
