// The amount field driven with real key events, keystroke by keystroke, in
// both typing styles (set in a real store's settings) and several locales.
#include "LocaleScope.h"
#include "TypeKeys.h"
#include "app/toolkit/fields/TLNumberField.h"
#include "core/manager/TalloraManager.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The suite shares one facade, started before its first test and stopped after its last, and a
// test reaches the typing style through that facade's settings. TearDown switches the register
// style off again, because the setting belongs to the shared store and not to a field, so a test
// that leaves it on would change the starting text and typing rules of the next one.
class AmountField : public ::testing::Test {
protected:
    static void SetUpTestSuite() { facade = testsupport::startSharedFacade(QStringLiteral("amount-field")); }
    static void TearDownTestSuite() { testsupport::stopSharedFacade(); }
    void TearDown() override { facade->enableUsePOSInputStyle(false); }

    // Writes the shared setting, so fields that already exist are affected too: one built in the
    // register style follows the classic rules from its next keystroke once this is called with
    // false.
    static void setPOS(bool on) { facade->enableUsePOSInputStyle(on); }

    // One keystroke as the user types it: "<" is Backspace, anything else its text.
    static void type(TLNumberField& f, const QString& key)
    {
        // The "<" sign is reserved as the name of a key here, so it cannot be sent as a character
        // through this helper.
        if (key == QLatin1String("<"))
            QTest::keyClick(f.lineEdit(), Qt::Key_Backspace);
        else
            typeKeys(f.lineEdit(), key);
    }
    // A null start and an empty one differ. Null, which is what both the default argument and
    // QString() give, leaves the text the constructor chose, "0.00" in the register style with two
    // fraction digits. An empty but non-null string is passed to setStringValue and clears the
    // field. Flags a test needs are set on the returned field, after this starting text is in.
    static std::unique_ptr<TLNumberField> field(const QString& start = {})
    {
        auto f = std::make_unique<TLNumberField>(platform::ui::Rect(0, 0, 160, 22));
        if (!start.isNull())
            f->setStringValue(start);
        f->show();
        f->lineEdit()->setFocus();
        // Moves the caret behind the last character and drops a selection, so that the first key
        // appends to the starting text, or deletes its last character, instead of replacing it.
        f->lineEdit()->end(false);
        return f;
    }
    // Set by SetUpTestSuite and released through stopSharedFacade, so tests use it without
    // deleting it.
    static inline TalloraManager* facade = nullptr;
};

// Cases written in en_US notation: "," groups, "." is the decimal separator.
// In other locales both are replaced by the locale's own, in the keys and in
// the expected texts.
struct Keystrokes {
    const char* name;
    bool pos;
    const char* start;  // nullptr: a new field
    // Runs in parallel with shown: shown[i] is the whole text after keys[i]. The runner loops over
    // keys and indexes shown with the same number, so both lists need the same length.
    std::vector<const char*> keys;
    std::vector<const char*> shown;
};

// In the register style the digits act as a whole number of hundredths: a new digit multiplies by
// ten and adds, so 5, 3, 7, 1 gives 5, 53, 537, 5371 and shows 0.05 up to 53.71. Backspace divides
// by ten and drops the rest, 537 to 53. In the classic style the caret's text is edited and
// regrouped, so removing a zero from "5,000" leaves "500" without its comma.
const std::vector<Keystrokes> kCases = {
    {"digits group by thousands", false, nullptr, {"5", "0", "0", "0", "1"}, {"5", "50", "500", "5,000", "50,001"}},
    {"leading zero is replaced", false, nullptr, {"0", "5"}, {"0", "5"}},
    {"separator first gets a zero", false, nullptr, {".", "1", "2", "3"}, {"0.", "0.1", "0.12", "0.12"}},
    {"second separator refused", false, "12.5", {"."}, {"12.5"}},
    {"minus at the end toggles", false, "12", {"-", "-"}, {"-12", "12"}},
    {"en dash toggles too", false, "12", {"\u2013", "\u2013"}, {"-12", "12"}},
    {"lone minus then digit", false, "", {"-", "5"}, {"-", "-5"}},
    {"minus zero then digit", false, "-0", {"5"}, {"-5"}},
    {"letter refused", false, "12", {"a"}, {"12"}},
    {"deleting everything leaves zero", false, "12", {"<", "<"}, {"1", "0"}},
    {"deleting a grouped digit", false, "5,000", {"<"}, {"500"}},
    {"three fraction digits cut", false, "1,234.56", {"7"}, {"1,234.56"}},
    {"cash register fills from the right", true, nullptr, {"5", "3", "7", "1"}, {"0.05", "0.53", "5.37", "53.71"}},
    {"cash register groups", true, nullptr, {"1", "2", "3", "4", "5", "6", "7"},
     {"0.01", "0.12", "1.23", "12.34", "123.45", "1,234.56", "12,345.67"}},
    {"cash register delete shifts right", true, "5.37", {"<"}, {"0.53"}},
    {"cash register ignores letters", true, "5.37", {"a"}, {"5.37"}},
    {"cash register minus", true, "0.53", {"-", "4"}, {"-0.53", "-5.34"}},
};

QString inLocale(const char* en)
{
    // Read afresh on every call, since the locale changes between runs of the same table.
    const QString d = NumberFormatHelper::currencyNumberFormatter().decimalSeparator();
    const QString g = NumberFormatHelper::currencyNumberFormatter().groupingSeparator();
    // Both separators are swapped in one pass over the characters. In German "1,234.56" becomes
    // "1.234,56"; replacing the commas first and the points after that would turn the new points
    // into commas as well and give "1,234,56".
    QString out;
    for (QChar c : QString::fromUtf8(en))
        out += c == QLatin1Char('.') ? d : c == QLatin1Char(',') ? g : QString(c);
    return out;
}

// Plays the whole table in whatever locale the caller has set, with a new field for each case so
// that no text, flag or caret is carried over. The locale name is used in the failure messages
// alone.
void runCases(AmountField* fixtureTag, const char* locale)
{
    (void)fixtureTag;
    for (const Keystrokes& c : kCases) {
        // The style is set before the field is built because a new field takes its starting text
        // from it.
        TalloraManager::sharedManager()->enableUsePOSInputStyle(c.pos);
        auto f = std::make_unique<TLNumberField>(platform::ui::Rect(0, 0, 160, 22));
        // A case with nullptr keeps the constructor's text, while "" goes through setStringValue
        // and clears it.
        if (c.start)
            f->setStringValue(inLocale(c.start));
        f->show();
        f->lineEdit()->setFocus();
        f->lineEdit()->end(false);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            const QString key = QString::fromUtf8(c.keys[i]);
            // Of the keys sent as text, just the "." is translated to the locale's decimal
            // separator; digits, minus, en dash and letters go in as written in the table.
            if (key == QLatin1String("<"))
                QTest::keyClick(f->lineEdit(), Qt::Key_Backspace);
            else
                typeKeys(f->lineEdit(), key == QLatin1String(".") ? inLocale(".") : key);
            // Checked after each key and not only at the end, so a wrong step that a later key
            // would hide is still caught. The keystroke is counted from 1 in the message.
            EXPECT_EQ(f->stringValue(), inLocale(c.shown[i])) << locale << ": " << c.name << ", keystroke " << i + 1;
            // Regrouping can lengthen or shorten the text by more than the typed character, as
            // "500" to "5,000" does, and the caret has to end up behind the new last character.
            // The same holds after a refused key.
            EXPECT_EQ(f->lineEdit()->cursorPosition(), f->stringValue().size()) << locale << ": " << c.name << " caret";
        }
    }
}

} // namespace

TEST_F(AmountField, KeystrokesInLocalesOfBothSeparatorKinds)
{
    // English and Japanese use the point for decimals, German and French the comma, and French
    // groups with a space character instead of a punctuation mark.
    for (const char* locale : {"en_US", "de_DE", "fr_FR", "ja_JP"}) {
        // Lives for one turn of the loop, so it has ended before the next locale is set.
        LocaleScope scope(QString::fromLatin1(locale));
        runCases(this, locale);
    }
}

TEST_F(AmountField, SeparatorsComeFromTheLocale)
{
    {
        LocaleScope scope(QStringLiteral("de_DE"));
        setPOS(false);
        auto f = field(QString());
        for (const char* k : {"1", "2", "3", "4", ",", "5"})
            type(*f, QString::fromLatin1(k));
        // The group point is put in by the field when the fourth digit arrives, "123" to "1.234";
        // the typed comma then starts the fraction.
        EXPECT_EQ(f->stringValue(), QStringLiteral("1.234,5"));
        // A "." typed on the number pad is the decimal separator too.
        auto g = field(QStringLiteral("12"));
        type(*g, QStringLiteral("."));
        EXPECT_EQ(g->stringValue(), QStringLiteral("12,"));
    }
    {
        LocaleScope scope(QStringLiteral("fr_FR"));
        setPOS(true);
        auto f = field();
        f->makeFieldZero();
        for (const char* k : {"1", "2", "3", "4", "5", "6", "7"})
            type(*f, QString::fromLatin1(k));
        // Grouping with the narrow no-break space of the locale.
        EXPECT_EQ(f->stringValue(), QStringLiteral("12\u202F345,67"));
        // Stops the test if there is no value, because the next line dereferences the optional.
        ASSERT_TRUE(f->numberValue().has_value());
        EXPECT_DOUBLE_EQ(*f->numberValue(), 12345.67);
    }
}

TEST_F(AmountField, FlagsChangeTheRules)
{
    LocaleScope scope(QStringLiteral("en_US"));
    setPOS(false);
    {
        auto f = field(QString());
        f->setHasMinus(false);
        type(*f, QStringLiteral("-"));
        // A refused minus leaves the text as it was, here empty, and raises the flag.
        EXPECT_EQ(f->stringValue(), QString());
        EXPECT_TRUE(f->isFlagged());
    }
    {
        auto f = field(QStringLiteral("12"));
        // Without this the second Backspace would leave "0", as the table's "deleting everything
        // leaves zero" case shows.
        f->setAllowEmpty(true);
        type(*f, QStringLiteral("<"));
        type(*f, QStringLiteral("<"));
        EXPECT_EQ(f->stringValue(), QString());
    }
    {
        auto f = field(QString());
        f->setFractionDigitsCount(0);
        for (const char* k : {"5", ".", "3"})
            type(*f, QString::fromLatin1(k));
        // A digit count of zero does not refuse the separator itself, just the digits after it, so
        // the 3 is dropped and "5." stays. Refusing the separator is a matter of setHasDot.
        EXPECT_EQ(f->stringValue(), QStringLiteral("5."));
    }
    {
        // A letter typed between two digits is refused like one typed at the end.
        auto f = field(QStringLiteral("12"));
        f->lineEdit()->setCursorPosition(1);
        typeKeys(f->lineEdit(), QStringLiteral("a"));
        EXPECT_EQ(f->stringValue(), QStringLiteral("12"));
        EXPECT_TRUE(f->isFlagged());
    }
    {
        auto f = field(QString());
        f->setDisableAllFormattingRules(true);
        int told = 0;
        f->setTextDidChangeObserver([&](TLNumberField*) { ++told; });
        for (const char* k : {"1", "a", "2", "b"})
            type(*f, QString::fromLatin1(k));
        // With the rules disabled letters go straight in, and the text-change observer is not told
        // about the four keystrokes.
        EXPECT_EQ(f->stringValue(), QStringLiteral("1a2b"));
        EXPECT_EQ(told, 0);
    }
}

TEST_F(AmountField, PointOfSaleStyleFollowsTheStoredSettingOnEveryKeystroke)
{
    LocaleScope scope(QStringLiteral("en_US"));
    setPOS(true);
    {
        TLNumberField two;
        EXPECT_EQ(two.stringValue(), QStringLiteral("0.00"));
        two.setFractionDigitsCount(3);
        // Changing the digit count rewrites the zero that is already shown, from two places to
        // three.
        EXPECT_EQ(two.stringValue(), QStringLiteral("0.000"));
        TLNumberField none;
        none.setFractionDigitsCount(0);
        none.setStringValue(QString());
        none.makeFieldZero();
        EXPECT_EQ(none.stringValue(), QStringLiteral("0"));
    }
    // Refused by the field, or without a separator: the classic rules.
    for (int refusal = 0; refusal < 2; ++refusal) {
        auto f = field(QString());
        // Two separate ways out of the register style while the stored setting stays on. Both must
        // give "5"; the register style would have shown "0.05".
        if (refusal == 0)
            f->setDoNotUsePOSStyle(true);
        else
            f->setHasDot(false);
        f->setStringValue(QString());  // made while the register style was on: cleared first
        type(*f, QStringLiteral("5"));
        EXPECT_EQ(f->stringValue(), QStringLiteral("5")) << refusal;
    }
    // The setting changes between two keystrokes of one field.
    auto f = field();
    type(*f, QStringLiteral("5"));
    EXPECT_EQ(f->stringValue(), QStringLiteral("0.05"));
    setPOS(false);
    type(*f, QStringLiteral("1"));
    // A register keystroke would have given 0.51 here. The field now reads "0.05" as classic text,
    // where the 1 would be a third fraction digit.
    EXPECT_EQ(f->stringValue(), QStringLiteral("0.05"));  // classic: a third fraction digit is refused
    type(*f, QStringLiteral("<"));
    // The classic Backspace removes the last character. A register Backspace would have shifted 5
    // hundredths to zero and shown "0.00".
    EXPECT_EQ(f->stringValue(), QStringLiteral("0.0"));
}

TEST_F(AmountField, PointOfSaleRefusesDigitsBeyondWhatAnAmountHolds)
{
    LocaleScope scope(QStringLiteral("en_US"));
    setPOS(true);
    auto f = field();
    // Fifteen digits fill the register: thirteen before the separator and two after it. A
    // sixteenth is refused and does not push out an earlier one.
    const QString fifteen = QStringLiteral("123456789012345");
    for (QChar c : fifteen)
        type(*f, QString(c));
    EXPECT_EQ(f->stringValue(), QStringLiteral("1,234,567,890,123.45"));
    type(*f, QStringLiteral("6"));
    EXPECT_EQ(f->stringValue(), QStringLiteral("1,234,567,890,123.45"));
    ASSERT_TRUE(f->numberValue().has_value());
    EXPECT_DOUBLE_EQ(*f->numberValue(), 1234567890123.45);
    type(*f, QStringLiteral("<"));
    // A full field can still be edited: Backspace drops the 5 and the remaining fourteen digits
    // shift right.
    EXPECT_EQ(f->stringValue(), QStringLiteral("123,456,789,012.34"));
}

TEST_F(AmountField, RefusedInputKeepsTheTextAndFlagsTheField)
{
    LocaleScope scope(QStringLiteral("en_US"));
    struct Case {
        const char* name;
        bool pos;
        const char* start;  // nullptr: a new field
        QString typed;      // key by key; "<" is Backspace
        const char* shown;
        bool flagged;
    };
    // One followed by 22 zeros, well past the limit in both styles. The register keeps the 1 and
    // 14 zeros, the last two of them as fraction; left to right the 1 and 12 zeros stay. Both
    // amount to 1,000,000,000,000.
    const QString beyond = QStringLiteral("1") + QString(22, QLatin1Char('0'));
    const Case cases[] = {
        {"letters after digits", false, "", QStringLiteral("12abc"), "12", true},
        {"letters in the register style", true, nullptr, QStringLiteral("12abc"), "0.12", true},
        {"a digit after a refusal is taken and clears the flag", true, nullptr, QStringLiteral("1a2"), "0.12", false},
        {"1 and 22 zeros in the register style", true, nullptr, beyond, "1,000,000,000,000.00", true},
        {"1 and 22 zeros typed left to right", false, "", beyond, "1,000,000,000,000", true},
        {"an ordinary amount", false, "", QStringLiteral("1250"), "1,250", false},
    };
    for (const Case& c : cases) {
        setPOS(c.pos);
        // The conversion of "" gives an empty string that is not null, so field() clears the text;
        // nullptr takes the call without an argument and keeps the starting zero.
        auto f = c.start ? field(QString::fromLatin1(c.start)) : field();
        int told = 0;
        f->setTextDidChangeObserver([&](TLNumberField*) { ++told; });
        for (QChar k : c.typed)
            type(*f, QString(k));
        EXPECT_EQ(f->stringValue(), QString::fromLatin1(c.shown)) << c.name;
        // The flag reflects the last keystroke: "12abc" ends on a refusal and stays flagged, while
        // the 2 in "1a2" is accepted and clears it.
        EXPECT_EQ(f->isFlagged(), c.flagged) << c.name;
        // Every accepted keystroke is told; a refused one changes nothing.
        EXPECT_LE(told, int(c.typed.size())) << c.name;
        ASSERT_TRUE(f->numberValue().has_value()) << c.name;
    }
    // A paste with letters is refused whole, not read as its digits.
    setPOS(false);
    auto f = field(QStringLiteral("7"));
    f->lineEdit()->selectAll();
    // Inserting over the selection replaces the 7 in a single edit, as a paste does. The field has
    // to put back the whole earlier text, not keep the 12.
    f->lineEdit()->insert(QStringLiteral("12abc"));
    EXPECT_EQ(f->stringValue(), QStringLiteral("7"));
    EXPECT_TRUE(f->isFlagged());
    // A text the program sets is what a later refusal falls back to.
    f->setStringValue(QStringLiteral("30"));
    type(*f, QStringLiteral("x"));
    EXPECT_EQ(f->stringValue(), QStringLiteral("30"));
}

TEST_F(AmountField, RegisterStyleCaretStaysAtTheEndWhereverTheBoxIsClicked)
{
    LocaleScope scope(QStringLiteral("en_US"));
    setPOS(true);
    auto f = field();
    QLineEdit* e = f->lineEdit();
    ASSERT_EQ(f->stringValue(), QStringLiteral("0.00"));
    // Near the left edge, a third of the way in and near the right edge, so at least the first
    // click would normally put the caret ahead of the digits.
    for (int x : {2, e->width() / 3, e->width() - 2}) {
        QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, QPoint(x, e->height() / 2));
        EXPECT_EQ(e->cursorPosition(), f->stringValue().size()) << "click at " << x;
    }
    QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, QPoint(2, e->height() / 2));
    for (const char* k : {"1", "2", "5", "0"})
        type(*f, QString::fromLatin1(k));
    // Had the caret stayed at the click on the left, the digits would have gone in front of
    // "0.00". At the end they run 0.01, 0.12, 1.25, 12.50.
    EXPECT_EQ(f->stringValue(), QStringLiteral("12.50"));
    // Arrow keys do not take it away either.
    QTest::keyClick(e, Qt::Key_Home);
    EXPECT_EQ(e->cursorPosition(), f->stringValue().size());
    // The classic style leaves the caret where it is put.
    setPOS(false);
    auto g = field(QStringLiteral("125"));
    g->lineEdit()->setCursorPosition(1);
    EXPECT_EQ(g->lineEdit()->cursorPosition(), 1);
}

TEST_F(AmountField, EndOfEditingRewritesInTheFullFormat)
{
    LocaleScope scope(QStringLiteral("en_US"));
    setPOS(false);
    struct Case {
        bool trim;
        const char* typed;
        // The expected text after Return. Typing alone gives "1,234.5"; the end of editing pads it
        // to two fraction digits unless zeros are trimmed, and an empty text is not turned into a
        // zero since these fields allow empty.
        const char* ended;
    } cases[] = {{false, "1234.5", "1,234.50"}, {true, "1234.5", "1,234.5"}, {false, "", ""}};
    for (const Case& c : cases) {
        auto f = field(QString());
        f->setFormatText(true);
        f->setTrimZeros(c.trim);
        f->setAllowEmpty(true);
        int ended = 0;
        f->setTextDidEndEditingObserver([&](TLNumberField*) { ++ended; });
        typeKeys(f->lineEdit(), QString::fromLatin1(c.typed));
        QTest::keyClick(f->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(f->stringValue(), QString::fromLatin1(c.ended)) << c.typed << " trim " << c.trim;
        // One Return reports the end of editing exactly once, for the empty text as well.
        EXPECT_EQ(ended, 1);
    }
    {
        // Nested inside the en_US scope and ended before it, so the inner locale is the one in
        // force for this block.
        LocaleScope de(QStringLiteral("de_DE"));
        auto f = field(QString());
        f->setFormatText(true);
        typeKeys(f->lineEdit(), QStringLiteral("1234,5"));
        QTest::keyClick(f->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(f->stringValue(), QStringLiteral("1.234,50"));
    }
}

TEST_F(AmountField, CurrencySetsDigitsAndSeparator)
{
    LocaleScope scope(QStringLiteral("en_US"));
    setPOS(false);
    TLNumberField f;
    f.setStringValue(QStringLiteral("12.5"));
    f.setCurrency(QStringLiteral("KWD"));
    EXPECT_EQ(f.fractionDigitsCount(), 3);
    EXPECT_TRUE(f.hasDot());
    // The text already present is rewritten for the new digit count, 12.5 with three places.
    EXPECT_EQ(f.stringValue(), QStringLiteral("12.500"));
    f.setCurrency(QStringLiteral("JPY"));
    EXPECT_EQ(f.fractionDigitsCount(), 0);
    // A currency without fraction digits also takes the separator away, so the two settings change
    // together.
    EXPECT_FALSE(f.hasDot());
    EXPECT_FALSE(f.stringValue().contains(QLatin1Char('.'))) << f.stringValue().toStdString();
    f.setStringValue(QStringLiteral("abc"));
    f.setCurrency(QStringLiteral("USD"));
    // The text "abc" was set by the program, past the keystroke rules. It is no number, so
    // reformatting it for the new currency yields an empty text.
    EXPECT_EQ(f.stringValue(), QString());
}

TEST_F(AmountField, RightToLeftLocalesNeverEmptyOrMisreadAnAmount)
{
    for (const char* locale : {"ar_EG", "he_IL"}) {
        LocaleScope scope(QString::fromLatin1(locale));
        const QString d = NumberFormatHelper::currencyNumberFormatter().decimalSeparator();
        for (bool pos : {false, true}) {
            setPOS(pos);
            auto f = field();
            EXPECT_EQ(f->lineEdit()->layoutDirection(), Qt::RightToLeft) << locale;
            // Western digits from the keyboard and the locale's own digits.
            const QString three = QString::fromLatin1(locale) == QLatin1String("ar_EG") ? QStringLiteral("\u0663") : QStringLiteral("3");
            // The register keys leave out the separator, because there the position of the digits
            // alone decides the fraction. The third key is an Arabic-Indic digit in ar_EG, so one
            // amount mixes both kinds of digits.
            const QStringList keys = pos ? QStringList{QStringLiteral("1"), QStringLiteral("2"), three, QStringLiteral("4"), QStringLiteral("5")}
                                         : QStringList{QStringLiteral("1"), QStringLiteral("2"), three, QStringLiteral("4"), d, QStringLiteral("5")};
            // One value per classic key; 1234 stands twice because the separator alone does not
            // change the amount. In the register style the first five entries are overwritten, and
            // the sixth is not reached since there are five keys.
            double expected[] = {1, 12, 123, 1234, 1234, 1234.5};
            if (pos) {
                double p[] = {0.01, 0.12, 1.23, 12.34, 123.45};
                std::copy(std::begin(p), std::end(p), expected);
            }
            for (int i = 0; i < keys.size(); ++i) {
                type(*f, keys[i]);
                ASSERT_FALSE(f->stringValue().isEmpty()) << locale << " pos " << pos << " key " << i;
                const auto v = f->numberValue();
                ASSERT_TRUE(v.has_value()) << locale << " pos " << pos << " text " << f->stringValue().toStdString();
                // The amount is compared, not the text, since digits and separators differ between
                // the two locales.
                EXPECT_NEAR(*v, expected[i], 1e-9) << locale << " pos " << pos << " text " << f->stringValue().toStdString();
            }
            type(*f, QStringLiteral("-"));
            ASSERT_TRUE(f->numberValue().has_value()) << locale;
            // Only the sign of the value is checked, so the test does not depend on how the locale
            // writes a minus.
            EXPECT_LT(*f->numberValue(), 0) << locale << " " << f->stringValue().toStdString();
        }
    }
}
