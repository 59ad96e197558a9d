// Date and amount format detection, linking and the record corrections,
// over records built by the test.
#include "core/foundation/DateHelper.h"
#include "core/import/CSVImporter.h"
#include "core/import/ImportAmounts.h"
#include "core/import/MTImporter.h"
#include "core/import/QIFFile.h"
#include "core/import/QIFImporter.h"
#include "platform/foundation/DateFormatter.h"
#include "ImportTestSupport.h"

#include <QDate>
#include <thread>

namespace {

// Gives the tests an importer with nothing added to the base class. Its accounts come from
// importerWith below, as records already in memory, so a test can call one detection or correction
// step by itself.
class BareImporter : public FinanceDataImporterBase {
public:
    BareImporter() : FinanceDataImporterBase(QUrl::fromLocalFile(QStringLiteral("/tmp/none.qif"))) {}
};

// Builds one account whose records stand in the order of the pairs, so transactionsArray[i]
// belongs to row i; many checks below rely on that index. Just the two texts are set. A test has
// to call one of the detection or recalculation methods before a date or amount read from them can
// be checked.
std::shared_ptr<BareImporter> importerWith(const std::vector<std::pair<QString, QString>>& datesAndAmounts)
{
    auto importer = std::make_shared<BareImporter>();
    auto account = std::make_shared<FDIAccount>();
    account->name = QStringLiteral("A");
    for (const auto& [date, amount] : datesAndAmounts) {
        auto t = FDITransaction::transaction();
        t->setDateStr(date);
        t->setAmountStr(amount);
        account->transactionsArray.push_back(t);
    }
    importer->setAccountsArray({account});
    return importer;
}

// GoogleTest runs SetUp and TearDown around each test, so each one starts from the pinned locale
// and zone. The tests that loop over zones set their own overrides after SetUp and restore nothing
// themselves; that is left to TearDown.
class FormatsTest : public ::testing::Test {
protected:
    void SetUp() override { importtest::pinLocaleAndZone(); }
    void TearDown() override { importtest::unpinLocaleAndZone(); }
};

// Each row gives the texts of one file and what detection should conclude from all of them
// together. In the first row 15 cannot be a month, which settles dd/MM/yyyy and also shuts
// MM/dd/yyyy out of the acceptable list.
TEST_F(FormatsTest, DateFormatDetection)
{
    struct Case {
        const char* name;
        QStringList dates;
        QString separator;
        // Empty where detection is expected to settle on no pattern. 2021-03-04 and 2021-05-06 fit
        // both month-first and day-first readings, so both stay acceptable and neither is chosen.
        // The row without separators expects an empty list too, although the 17 in 20210517 cannot
        // be a month.
        QStringList format;
        QStringList acceptable;     // must be among the acceptable formats
        QStringList notAcceptable;  // must not be
    } cases[] = {
        {"day first", {"15/03/2021", "01/04/2021"}, "/", {"dd/MM/yyyy"}, {"dd/MM/yyyy"}, {"MM/dd/yyyy"}},
        {"no day above 12", {"2021-03-04", "2021-05-06"}, "-", {}, {"yyyy-MM-dd", "yyyy-dd-MM"}, {}},
        {"two-digit years", {"04.05.21"}, ".", {}, {"dd.MM.yy", "MM.dd.yy"}, {"dd.MM.yyyy"}},
        {"no separator", {"20210304", "20210517"}, "", {}, {"yyyyMMdd"}, {}},
        {"apostrophe year", {"03/15'2021"}, "/", {"MM/dd/yyyy"}, {"MM/dd/yyyy"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<QString, QString>> rows;
        for (const auto& d : c.dates)
            rows.emplace_back(d, QStringLiteral("1.00"));
        auto importer = importerWith(rows);
        importer->findoutDateFormatAndRecalculateTransactionsDates();
        importer->findoutAcceptableDateFormats();
        EXPECT_EQ(importer->transactionsDatesSeparator(), c.separator) << c.name;
        EXPECT_EQ(importer->transactionsDatesFormat(), c.format) << c.name;
        for (const auto& f : c.acceptable)
            EXPECT_TRUE(importer->transactionsAcceptableDatesFormats().contains(f)) << c.name << " " << f.toStdString();
        for (const auto& f : c.notAcceptable)
            EXPECT_FALSE(importer->transactionsAcceptableDatesFormats().contains(f)) << c.name << " " << f.toStdString();
        // A new row with a settled format must begin with a date in March 2021, since the year and
        // month are fixed here for all such rows. Rows without a settled format skip this check.
        if (!c.format.isEmpty()) {
            const auto d = importer->accountsArray()[0]->transactionsArray[0]->date();
            ASSERT_TRUE(d) << c.name;
            EXPECT_EQ(DateHelper::yearFromDate(*d), 2021) << c.name;
            EXPECT_EQ(DateHelper::monthFromDate(*d), 3) << c.name;
        }
    }
}

TEST_F(FormatsTest, DateReadAtNoonAndRepairedSeparators)
{
    // The text has dashes and the pattern has points, so this reads only if the separators in the
    // text are replaced by those of the pattern first.
    auto importer = importerWith({{QStringLiteral("15-03-2021"), QStringLiteral("1")}});
    ASSERT_TRUE(importer->recalculateDatesUsingFormat(QStringLiteral("dd.MM.yyyy")));
    const auto& t = importer->accountsArray()[0]->transactionsArray[0];
    // The record's text is rewritten, not just its date: it takes the pattern's separators and
    // gains a noon time. Code that reads dateStr after a recalculation therefore no longer sees
    // what the file held.
    EXPECT_EQ(t->dateStr(), QStringLiteral("15.03.2021 12:00 PM"));
    ASSERT_TRUE(t->storedDate());
    EXPECT_EQ(DateHelper::dayFromDate(*t->storedDate()), 15);
    // A text with fewer than two non-digits cannot be repaired.
    auto unreadable = importerWith({{QStringLiteral("15032021x"), QStringLiteral("1")}});
    EXPECT_FALSE(unreadable->recalculateDatesUsingFormat(QStringLiteral("dd.MM.yyyy")));
    // A pattern the date library refuses reads nothing and does not stop the program.
    auto refused = importerWith({{QStringLiteral("15/03/2021"), QStringLiteral("1")}});
    EXPECT_FALSE(refused->isDateFormatAcceptable(QStringLiteral("MM/dd'yy")));
    EXPECT_FALSE(refused->isDateFormatAcceptable(QStringLiteral("qqq/''/\u00e9")));
}

TEST_F(FormatsTest, AmountSeparatorDetection)
{
    struct Case {
        const char* name;
        QStringList amounts;
        // Empty when no character serves as the decimal separator. In "1.234.567" the point occurs
        // twice, so it must be grouping, and "500.000" in the same file is then taken the same
        // way.
        QString separator;
        // Expected amount of the first record alone; later texts in a row are there to influence
        // the detection. In "12.50" with "1,000" the point is the decimal separator, and the comma
        // before three digits has to pass as grouping.
        double first;
    } cases[] = {
        {"point with thousands", {"1,234.56"}, ".", 1234.56},
        {"comma with thousands", {"1.234,56"}, ",", 1234.56},
        {"comma alone", {"12,50", "3,10"}, ",", 12.5},
        {"only grouped", {"1.234.567", "500.000"}, "", 1234567},
        {"point and comma apart", {"12.50", "1,000"}, ".", 12.5},
        {"accounting negative", {"(45.00)"}, ".", -45},
        {"currency text", {"EUR -1 234,50"}, ",", -1234.5},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<QString, QString>> rows;
        for (const auto& a : c.amounts)
            rows.emplace_back(QStringLiteral("01/02/2021"), a);
        auto importer = importerWith(rows);
        importer->findOutAmountFormatAndRecalculateTransactionsAmount();
        EXPECT_EQ(importer->transactionsAmountDecimalSeparator(), c.separator) << c.name;
        // Compared with a tolerance because values such as 1234.56 have no exact binary form.
        EXPECT_NEAR(importer->accountsArray()[0]->transactionsArray[0]->amount, c.first, 1e-9) << c.name;
    }
    // Qt treats a null and an empty QString as equal, so this requires a result without
    // characters, not a null one.
    EXPECT_EQ(import_amounts::amountCharacters(QString()), QString());
}

TEST_F(FormatsTest, UnreadableSplitAmountIsItsRecordsErrorOnly)
{
    auto importer = importerWith({{QStringLiteral("01/02/2021"), QStringLiteral("-5.00")}, {QStringLiteral("02/02/2021"), QStringLiteral("7.00")}});
    // A reference to the account's own vector, so the checks after the call see the records as the
    // recalculation left them.
    auto& records = importer->accountsArray()[0]->transactionsArray;
    records[0]->categoriesNames = QStringList{QStringLiteral("Food")};
    // The record's own amount, -5.00, is readable; the text in its split part is what fails. The
    // list holds QVariants, so a part may be text, as here, or a number, as in the split test
    // below.
    records[0]->categoriesMoney = QVariantList{QStringLiteral("abc")};
    // A value that the text "7.00" cannot give. Finding 7 afterwards proves that the pass went on
    // to this record after the first one had failed.
    records[1]->amount = 99;
    // False reports that some text could not be read. It does not mean that nothing was changed:
    // the second record still gets its amount.
    EXPECT_FALSE(importer->recalculateAmountUsingDecimalSeparator(QStringLiteral(".")));
    EXPECT_TRUE(records[0]->hasUnreadableAmount);
    EXPECT_EQ(records[0]->unreadableAmountText, QStringLiteral("abc"));
    EXPECT_FALSE(records[1]->hasUnreadableAmount);
    EXPECT_EQ(records[1]->amount, 7.0);
}

TEST_F(FormatsTest, SplitRecalculation)
{
    auto importer = importerWith({{QStringLiteral("01/02/2021"), QStringLiteral("75.00")},
                                  {QStringLiteral("02/02/2021"), QStringLiteral("-60.00")},
                                  {QStringLiteral("03/02/2021"), QStringLiteral("-50.00")}});
    // Set by hand because no amount detection runs in this test.
    importer->setTransactionsAmountDecimalSeparator(QStringLiteral("."));
    auto& records = importer->accountsArray()[0]->transactionsArray;
    // Names, money and memos are parallel lists, matched by position. The parts add up to the
    // record's 75: -20 and -5 for Food, which should merge into one part, and 100 for Salary,
    // whose opposite sign should put it in a record of its own.
    records[0]->categoriesNames = {QStringLiteral("Food"), QStringLiteral("Food"), QStringLiteral("Salary")};
    records[0]->categoriesMoney = {-20.0, -5.0, 100.0};
    records[0]->categoriesMemo = {QString(), QString(), QStringLiteral("bonus")};
    // A name in square brackets is a transfer to that account. Of the -60 here, -50 goes to
    // Savings and -10 stays with the record as Food.
    records[1]->categoriesNames = {QStringLiteral("[Savings]"), QStringLiteral("Food")};
    records[1]->categoriesMoney = {-50.0, -10.0};
    records[1]->categoriesMemo = {QString(), QString()};
    // The whole amount is a transfer, so nothing is left for the record itself and it should give
    // way to a transfer record. It gets no memo list here, unlike the other two.
    records[2]->categoriesNames = {QStringLiteral("[Savings]")};
    records[2]->categoriesMoney = {-50.0};
    importer->recalculateTransactionsSplitPayments();

    // Two kept, then the income part and the two transfer parts; the pure transfer replaced.
    ASSERT_EQ(records.size(), 5u);
    // -20 and -5 merged. The split moves money between records without changing the sum: 75 - 60 -
    // 50 is -35 before, and -25 - 10 + 100 - 50 - 50 is -35 after.
    EXPECT_EQ(records[0]->amount, -25.0);
    EXPECT_EQ(records[0]->categoriesNames, QStringList{QStringLiteral("Food")});
    // The text has to follow the new amount; if it still said 75.00, a later recalculation from
    // the texts would bring the old total back.
    EXPECT_EQ(records[0]->amountStr(), QStringLiteral("-25"));
    EXPECT_EQ(records[1]->amount, -10.0);
    EXPECT_EQ(records[2]->amount, 100.0);
    // The memo of a part that is split off becomes the description of its new record.
    EXPECT_EQ(records[2]->desc, QStringLiteral("bonus"));
    // Both transfer records carry the same account and amount, so these checks do not tell which
    // of them came from the mixed record and which from the pure transfer.
    for (size_t i : {3u, 4u}) {
        EXPECT_EQ(records[i]->transferAccountName, QStringLiteral("Savings")) << i;
        EXPECT_EQ(records[i]->amount, -50.0) << i;
    }
}

TEST_F(FormatsTest, CategoryTreeAndLinks)
{
    // The child is passed before its parent on purpose: the result must still list Food ahead of
    // Food:Groceries. The numbers pair with the names by position, and Salary, given 2, must come
    // out as not an expense.
    auto tree = QIFImporter::convertCategoriesNamesToCategories(
        {QStringLiteral("Food:Groceries"), QStringLiteral("Food"), QStringLiteral("Salary")}, {1, 1, 2});
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0]->fullName, QStringLiteral("Food"));
    EXPECT_EQ(tree[1]->fullName, QStringLiteral("Food:Groceries"));
    EXPECT_EQ(tree[1]->name, QStringLiteral("Groceries"));
    EXPECT_EQ(tree[1]->parentsCount(), 1);
    EXPECT_EQ(tree[2]->fullName, QStringLiteral("Salary"));
    EXPECT_FALSE(tree[2]->isExpense);

    auto importer = importerWith({{QStringLiteral("01/02/2021"), QStringLiteral("-1")}});
    importer->setPayeesArray({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    // Entries pair with the payees by position, and their kind matters. A text links the payee to
    // that name, qint64(1) keeps the payee under its own name, and qint64(0) leaves it without a
    // link. So A and C become X, B stays B and D has none.
    importer->setLinkedPayeesArray({QStringLiteral("X"), qint64(1), QStringLiteral("X"), qint64(0)});
    // X appears once although two payees link to it, and D is missing because it has no link.
    EXPECT_EQ(importer->uniquePayeesArray(), (QStringList{QStringLiteral("X"), QStringLiteral("B")}));
    EXPECT_EQ(importer->getLinkedPayeeNameForImportPayee(QStringLiteral("B")), QStringLiteral("B"));
    // The check is for a null string, which an empty one would not pass.
    EXPECT_TRUE(importer->getLinkedPayeeNameForImportPayee(QStringLiteral("D")).isNull());
    EXPECT_EQ(importer->getLinkedPayeeNameForImportPayee(QStringLiteral("A")), QStringLiteral("X"));
}

TEST_F(FormatsTest, EqualDatesSpreadOverSeconds)
{
    struct Case {
        const char* name;
        // Whole days since 1970. The order of the list decides which way the seconds run: a file
        // that goes from older to newer counts up, one that goes from newer to older counts down.
        // Three equal days show no direction and are expected to count down, 3, 2, 1.
        std::vector<double> days;  // record dates, in file order
        // Seconds added to the day in dateOrdered. Zero stands for a record that shares its date
        // with no other and must have no dateOrdered at all, rather than one equal to its date.
        std::vector<double> expectedOffsets;
    } cases[] = {
        {"ascending", {0, 1, 1, 1, 2}, {0, 1, 2, 3, 0}},
        {"descending", {1, 1, 1}, {3, 2, 1}},
        // A moment's records take their seconds in file order wherever they stand.
        {"ascending, apart", {0, 2, 0, 3, 0, 5}, {1, 0, 2, 0, 3, 0}},
        {"descending, apart", {5, 1, 5, 0}, {2, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        std::vector<FDITransactionPtr> list;
        for (double d : c.days) {
            auto t = FDITransaction::transaction();
            t->setDate(Date(d * 86400));
            list.push_back(t);
        }
        FinanceDataImporterBase::updateTransactionDatesForStoringInRightOrder(list);
        for (size_t i = 0; i < list.size(); ++i) {
            const double expected = c.expectedOffsets[i];
            if (expected == 0)
                EXPECT_FALSE(list[i]->dateOrdered) << c.name << " " << i;
            else
                EXPECT_EQ(list[i]->dateOrdered->timeIntervalSince1970(), c.days[i] * 86400 + expected) << c.name << " " << i;
        }
    }
}

// Records that share a date text are read once; each must still come out as
// it does alone, whatever the candidate patterns it carries.
TEST_F(FormatsTest, RecordsSharingADateTextReadAsEachDoesAlone)
{
    const QStringList isoOnly{QStringLiteral("yyyy-MM-dd")};
    const QStringList dashed{QStringLiteral("dd-MM-yyyy")};
    // The second value is the list of candidate patterns the record carries. Row 4 repeats the
    // text of row 0 but carries yyyy-MM-dd, and row 10 repeats row 7 but carries dd-MM-yyyy. A
    // result shared by text alone would ignore that difference, and these rows are here to show
    // it. 31/02/2021 comes twice so that an impossible date is shared as well.
    const std::vector<std::pair<QString, QStringList>> records{
        {QStringLiteral("15/03/2021"), {}},      {QStringLiteral("2021-03-16"), isoOnly}, {QStringLiteral("15/03/2021"), {}},
        {QStringLiteral("31/02/2021"), {}},      {QStringLiteral("15/03/2021"), isoOnly}, {QStringLiteral("2021-03-16"), isoOnly},
        {QStringLiteral("31/02/2021"), {}},      {QStringLiteral("15-03-2021"), {}},      {QStringLiteral("15-03-2021"), {}},
        {QStringLiteral("16/03/2021"), {}},      {QStringLiteral("15-03-2021"), dashed}, {QStringLiteral("15-03-2021"), {}},
    };
    // importerWith sets the text without candidates, so each text is set again here together with
    // its list.
    auto withRecords = [](const std::vector<std::pair<QString, QStringList>>& list) {
        std::vector<std::pair<QString, QString>> rows;
        for (const auto& r : list)
            rows.emplace_back(r.first, QStringLiteral("1.00"));
        auto importer = importerWith(rows);
        for (size_t i = 0; i < list.size(); ++i) {
            const auto& t = importer->accountsArray()[0]->transactionsArray[i];
            t->setDateStr(list[i].first, list[i].second);
        }
        return importer;
    };
    const QString pattern = QStringLiteral("dd/MM/yyyy");
    auto all = withRecords(records);
    // Must succeed even though two of the records hold 31/02/2021: an impossible day is marked on
    // its record and does not make the whole recalculation fail.
    ASSERT_TRUE(all->recalculateDatesUsingFormat(pattern));
    for (size_t i = 0; i < records.size(); ++i) {
        // A new importer holding this one record gives the expected result, so nothing read
        // earlier can affect it.
        auto alone = withRecords({records[i]});
        ASSERT_TRUE(alone->recalculateDatesUsingFormat(pattern)) << i;
        const auto& expected = alone->accountsArray()[0]->transactionsArray[0];
        const auto& got = all->accountsArray()[0]->transactionsArray[i];
        EXPECT_EQ(got->dateStr(), expected->dateStr()) << i;
        EXPECT_EQ(got->storedDate(), expected->storedDate()) << i;
        EXPECT_EQ(got->hasImpossibleDate, expected->hasImpossibleDate) << i;
    }
    // The loop only compares the two ways of reading and would pass if both missed the mark. This
    // pins it down for 31/02/2021.
    EXPECT_TRUE(all->accountsArray()[0]->transactionsArray[3]->hasImpossibleDate);

    // A pattern is acceptable for the file when it is for every record alone.
    for (const QString& candidate : {QStringLiteral("dd/MM/yyyy"), QStringLiteral("MM/dd/yyyy"), QStringLiteral("yyyy-MM-dd")}) {
        // 03/04/2021 fits day first and month first, while 15/03/2021 rules out month first. With
        // repeats of both mixed together, an answer remembered for one text must not stand in for
        // the other.
        const std::vector<std::pair<QString, QStringList>> texts{
            {QStringLiteral("15/03/2021"), {}}, {QStringLiteral("15/03/2021"), {}}, {QStringLiteral("03/04/2021"), {}},
            {QStringLiteral("03/04/2021"), {}}, {QStringLiteral("15/03/2021"), {}}};
        bool everyAlone = true;
        for (const auto& r : texts)
            everyAlone = everyAlone && withRecords({r})->isDateFormatAcceptable(candidate);
        EXPECT_EQ(withRecords(texts)->isDateFormatAcceptable(candidate), everyAlone) << candidate.toStdString();
    }
}

// Dates in the file's own numbers are read field by field once a first one
// read so agrees with the pattern reader: over two centuries of days, in
// zones that skip midnight or a whole day, in several locales and patterns,
// every date, every refusal and the acceptable patterns stay the reader's.
TEST_F(FormatsTest, PlainDatesReadAsThePatternReaderReadsThem)
{
    struct Case {
        const char* zone;
        const char* locale;
        const char* pattern;
        // Step between tested days. The first two zones go day by day so that no skipped midnight
        // and no missing day is stepped over; the others are sampled to save time.
        int everyDays;
    } cases[] = {
        {"America/Sao_Paulo", "en_US", "MM/dd/yyyy", 1},  // summer time began at midnight
        {"Pacific/Apia", "de_DE", "dd.MM.yyyy", 1},       // 30 December 2011 never was
        {"Europe/London", "en_GB", "yyyy-MM-dd", 5},
        {"Asia/Tehran", "fa_IR", "dd/MM/yyyy", 7},
        {"UTC", "ja_JP", "yyyy/MM/dd", 7},
    };
    // Takes bare numbers instead of a QDate so that it can also write days that do not exist, such
    // as 31 February. Short fields drop the leading zero of month and day, while the year is
    // padded to four digits, so 21 becomes 0021.
    auto textOf = [](const QString& pattern, int year, int month, int day, bool shortFields) {
        QString text = pattern;
        text.replace(QStringLiteral("yyyy"), QString::number(year).rightJustified(4, QLatin1Char('0')));
        text.replace(QStringLiteral("MM"), shortFields ? QString::number(month) : QString::number(month).rightJustified(2, QLatin1Char('0')));
        text.replace(QStringLiteral("dd"), shortFields ? QString::number(day) : QString::number(day).rightJustified(2, QLatin1Char('0')));
        return text;
    };
    for (const auto& c : cases) {
        // Both overrides must be in place before the noon text and the importers are made, because
        // the afternoon marker and the moment a date stands for depend on them.
        TimeZone::setSystemTimeZoneOverride(QString::fromLatin1(c.zone));
        Locale::setCurrentLocaleOverride(QString::fromLatin1(c.locale));
        const QString pattern = QString::fromLatin1(c.pattern);
        const QString full = pattern + QStringLiteral(" HH:mm a");
        const QString noon = QStringLiteral(" 12:00 ") + DateHelper::getPMFormatForLocale(Locale::currentLocaleIdentifier(), nullptr);
        const std::string name = std::string(c.zone) + " " + c.pattern;
        // The reference result: the pattern reader is given the text with noon attached, the same
        // time of day a recalculation gives to a record.
        auto readerAtNoon = [&](const QString& text) { return DateHelper::dateFromString(text + noon, full); };

        // Every day (or every few) of 1900 to 2100, with one-digit fields now and then.
        QStringList texts;
        int n = 0;
        for (QDate d(1900, 1, 1); d <= QDate(2100, 12, 31); d = d.addDays(c.everyDays), ++n) {
            const QString text = textOf(pattern, d.year(), d.month(), d.day(), n % 11 == 0);
            // Texts the reader refuses at noon are left out, since the recalculation below must
            // succeed for the whole list. Refusals are tried one at a time among the edges.
            if (readerAtNoon(text))
                texts.append(text);
        }
        std::vector<std::pair<QString, QString>> rows;
        for (const QString& text : texts)
            rows.emplace_back(text, QStringLiteral("1.00"));
        auto importer = importerWith(rows);
        ASSERT_TRUE(importer->recalculateDatesUsingFormat(pattern)) << name;
        const auto& records = importer->accountsArray()[0]->transactionsArray;
        int differing = 0;
        // Each difference is counted, but only the first five are printed; a day-by-day case holds
        // about 73,000 texts.
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (records[size_t(i)]->storedDate() != readerAtNoon(texts.at(i)) && ++differing <= 5)
                ADD_FAILURE() << name << ": " << texts.at(i).toStdString();
        EXPECT_EQ(differing, 0) << name;
        // Acceptability is judged on the bare text, without noon. A date that reads at noon may
        // not read at a midnight its zone skips, so the expected answer is worked out here and not
        // assumed to be true.
        bool everyReads = true;
        for (const QString& text : texts)
            everyReads = everyReads && DateHelper::dateFromString(text, pattern);
        // A new importer is needed because the recalculation has rewritten the date texts of the
        // first one.
        EXPECT_EQ(importerWith(rows)->isDateFormatAcceptable(pattern), everyReads) << name;

        // Days the calendar lacks or refuses, years beyond the span, and
        // texts that are not plain: after a plain date, each is read (or
        // refused) as the reader reads it alone.
        const QString plain = textOf(pattern, 2001, 2, 3, false);
        // 2000 is a leap year, but 1900 and 2100 are not. 30 December 2011 is the day Apia
        // skipped, and 1899 and 2101 lie just outside the span tested above. 10 October 1582 falls
        // in the gap left by the change to the Gregorian calendar. The last ones break the plain
        // shape: a space after or before, an Arabic-Indic two in place of each 2, the year 0021,
        // and a month of three digits.
        QStringList edges{textOf(pattern, 2000, 2, 29, false), textOf(pattern, 1900, 2, 29, false), textOf(pattern, 2100, 2, 29, false),
                          textOf(pattern, 2021, 2, 31, false), textOf(pattern, 2021, 4, 31, false), textOf(pattern, 2011, 12, 30, false),
                          textOf(pattern, 2011, 12, 29, true), textOf(pattern, 1899, 12, 31, false), textOf(pattern, 2101, 1, 1, false),
                          textOf(pattern, 2021, 13, 1, false), textOf(pattern, 2021, 0, 10, false), textOf(pattern, 2021, 10, 0, false),
                          textOf(pattern, 1582, 10, 10, false), textOf(pattern, 2021, 3, 4, false) + QLatin1Char(' '),
                          QLatin1Char(' ') + textOf(pattern, 2021, 3, 4, false), textOf(pattern, 2021, 3, 4, false).replace(QLatin1Char('2'), QChar(0x0662)),
                          textOf(pattern, 21, 3, 4, false), textOf(pattern, 2021, 3, 4, false).replace(QStringLiteral("03"), QStringLiteral("003"))};
        for (const QString& edge : edges) {
            const std::string what = name + ": '" + edge.toStdString() + "'";
            // The plain date stands first so that it is read before the edge, which is the order
            // in which a quicker way of reading could wrongly be carried over.
            auto pair = importerWith({{plain, QStringLiteral("1")}, {edge, QStringLiteral("1")}});
            // A day the calendar lacks is its record's error, and leaves the pattern acceptable.
            const bool edgeFits = DateHelper::dateFromString(edge, pattern) || FinanceDataImporterBase::isImpossibleDate(edge, pattern);
            EXPECT_EQ(pair->isDateFormatAcceptable(pattern), DateHelper::dateFromString(plain, pattern) && edgeFits) << what;
            // The stored date is compared only for edges the reader can read. A refused edge is
            // covered by the acceptability check above.
            if (const OptionalDate expected = readerAtNoon(edge)) {
                // Built again so that the recalculation starts from untouched records, not from
                // those the acceptability check has been through.
                auto dated = importerWith({{plain, QStringLiteral("1")}, {edge, QStringLiteral("1")}});
                ASSERT_TRUE(dated->recalculateDatesUsingFormat(pattern)) << what;
                EXPECT_EQ(dated->accountsArray()[0]->transactionsArray[1]->storedDate(), expected) << what;
            }
        }
    }
}

// A QIF record's date is read in the locale's short style; a plain text of
// it ("3/14/2021") is read field by field once a first one read so agrees
// with the formatter, and every date stays the formatter's.
TEST_F(FormatsTest, QIFRecordDatesInTheShortStyleReadAsTheFormatterReadsThem)
{
    auto recordOf = [](const QString& text) {
        QIFTransaction r;
        r.date = text;
        r.total = QStringLiteral("-1.00");
        r.payee = QStringLiteral("Shop");
        return r;
    };
    struct Case {
        const char* zone;
        const char* locale;
    } cases[] = {{"America/Sao_Paulo", "en_US"}, {"Pacific/Apia", "de_DE"}, {"Europe/London", "en_GB"}, {"Asia/Tokyo", "ja_JP"}};
    for (const auto& c : cases) {
        TimeZone::setSystemTimeZoneOverride(QString::fromLatin1(c.zone));
        Locale::setCurrentLocaleOverride(QString::fromLatin1(c.locale));
        // Made after the overrides, so its pattern is the short style of this case's locale. It
        // supplies both the shape of the texts and the expected dates.
        DateFormatter shortStyle;
        shortStyle.setTimeStyle(DateFormatter::NoStyle);
        shortStyle.setDateStyle(DateFormatter::ShortStyle);
        const QString pattern = shortStyle.dateFormat();
        // Walks the pattern one run of equal letters at a time. The year is written in full
        // whatever the length of its run, and anything other than y, M or d is copied. With
        // M/d/yyyy, 14 March 2021 becomes 3/14/2021 with short fields and 03/14/2021 without.
        auto textOf = [&](const QDate& d, bool shortFields) {
            QString text;
            for (qsizetype i = 0; i < pattern.size();) {
                const QChar letter = pattern.at(i);
                qsizetype run = 1;
                while (i + run < pattern.size() && pattern.at(i + run) == letter)
                    ++run;
                // A minimum width: rightJustified does not cut by default, so 12 stays 12 with
                // short fields.
                const int width = shortFields ? 1 : 2;
                if (letter == QLatin1Char('y'))
                    text += QString::number(d.year());
                else if (letter == QLatin1Char('M'))
                    text += QString::number(d.month()).rightJustified(width, QLatin1Char('0'));
                else if (letter == QLatin1Char('d'))
                    text += QString::number(d.day()).rightJustified(width, QLatin1Char('0'));
                else
                    text += QString(run, letter);
                i += run;
            }
            return text;
        };
        const std::string name = std::string(c.zone) + " " + pattern.toStdString();
        // The records are converted on a thread of their own: its formatter
        // is made in this zone. The records of a file are read in the short
        // style until one is not (for the rest of the process): that is not
        // what this test is about.
        QString skipped;
        int differing = 0;
        // The lambda captures locals by reference. They outlive the thread because join comes
        // before the end of the loop body, and this thread does nothing but wait meanwhile.
        std::thread converting([&] {
            QIFImporter importer(QUrl::fromLocalFile(QStringLiteral("/tmp/dates.qif")));
            // Day, month and century-free year are all different numbers (2, 1 and 3), so a
            // reading that swaps fields gives another date and is noticed.
            const QString probe = textOf(QDate(2003, 1, 2), false);
            const auto first = importer.convertTransaction(recordOf(probe));
            if (!first || first->storedDate() != shortStyle.dateFromString(probe)) {
                // The reason is carried out in a variable because GTEST_SKIP returns from the
                // function it stands in; used here, it would end the lambda and not the test.
                skipped = QStringLiteral("the short style was given up earlier in this process");
                return;
            }
            int n = 0;
            for (QDate d(1900, 1, 1); d <= QDate(2100, 12, 31); d = d.addDays(3), ++n) {
                const QString text = textOf(d, n % 7 == 0);
                const OptionalDate expected = shortStyle.dateFromString(text);
                if (!expected)
                    continue;  // would make the process give up the short style
                // One importer converts all the texts of a case, so whatever it learned from the
                // first date is in use for the later ones.
                const auto t = importer.convertTransaction(recordOf(text));
                if (!t || t->storedDate() != expected) {
                    if (++differing <= 5)
                        ADD_FAILURE() << name << ": " << text.toStdString();
                }
            }
        });
        converting.join();
        // Leaves the whole test, so the remaining zones are not tried either.
        if (!skipped.isEmpty())
            GTEST_SKIP() << skipped.toStdString();
        EXPECT_EQ(differing, 0) << name;
    }
}

// A statement line's value date (six digits, two of the year) is read as
// the pattern reader reads it alone: every few days of all hundred two-digit
// years, every day of the year the reader's century starts in (whose days
// fall in two centuries), days that never were or that a zone skips, and
// texts that are not six digits.
TEST_F(FormatsTest, MT940ValueDatesReadAsThePatternReaderReadsThem)
{
    const char* zones[][2] = {{"America/Sao_Paulo", "en_US"}, {"Pacific/Apia", "de_DE"}, {"Europe/London", "en_GB"}, {"Asia/Tehran", "fa_IR"}};
    // The reader places a two-digit year in the hundred years that begin 80 years before today. In
    // 2024 that gives 44: days of year 44 up to about today's date belong to 2044, and later ones
    // to 1944. That year is therefore tested day by day, the others every fourth day.
    const int splitYear = (QDate::currentDate().year() - 80) % 100;
    QStringList texts;
    // 2001 merely supplies valid months and days; its year is not written. The first day shifts
    // with yy % 3 so that neighbouring years sample different days. As 2001 has no 29 February,
    // that day is added by hand below.
    for (int yy = 0; yy < 100; ++yy)
        for (QDate d(2001, 1, 1 + yy % 3); d.year() == 2001; d = d.addDays(yy == splitYear ? 1 : 4))
            texts.append(QString::asprintf("%02d%02d%02d", yy, d.month(), d.day()));
    // 29 February in two leap years and a common one, 31 February, months and days out of range,
    // and 30 December 2011 for Apia. Then come texts that are not six plain digits: letters, a
    // leading space, an Arabic-Indic digit and one that is too short.
    texts << QStringLiteral("000229") << QStringLiteral("040229") << QStringLiteral("010229") << QStringLiteral("210231")
          << QStringLiteral("000000") << QStringLiteral("991332") << QStringLiteral("210001") << QStringLiteral("111230")
          << QStringLiteral("091101") << QStringLiteral("0a0101") << QStringLiteral("21023") << QStringLiteral("H10101")
          << QStringLiteral(" 10101") << QStringLiteral("21") + QChar(0x0662) + QStringLiteral("101");
    for (const auto& [zone, locale] : zones) {
        TimeZone::setSystemTimeZoneOverride(QString::fromLatin1(zone));
        Locale::setCurrentLocaleOverride(QString::fromLatin1(locale));
        MTImporter importer(QUrl::fromLocalFile(QStringLiteral("/nonexistent.mt940")));
        int differing = 0;
        for (const QString& text : texts) {
            QString error;
            const QString line = text + QStringLiteral("D12,50NMSCNONREF");
            const auto t = importer.convertTransaction({line, std::nullopt}, &error);
            // A bad date must not cost the record: the conversion has to return one for each text,
            // the unreadable ones included.
            ASSERT_TRUE(t) << error.toStdString();
            // Takes the first six characters of the line, not the text itself. For the short
            // "21023" they are "21023D", with the debit mark pulled in, and that is what the
            // reader must be asked about.
            const OptionalDate expected = DateHelper::dateFromString(line.left(6), QStringLiteral("yyMMdd"));
            // The mark must be set exactly when the reader finds no date, so here it also covers
            // texts such as 0a0101 that are not dates at all.
            if ((t->storedDate() != expected || t->hasImpossibleDate != !expected) && ++differing <= 5)
                ADD_FAILURE() << zone << ": '" << text.toStdString() << "'";
        }
        EXPECT_EQ(differing, 0) << zone;
    }
}

} // namespace

// Awkward amount texts through each amount filter: what the generic filter
// keeps, what the CSV filter keeps, and the number read with ".", "," and
// no decimal separator ("none" when nothing reads).
TEST_F(FormatsTest, AwkwardAmountTextsFilterAndRead)
{
    // The two filters differ on signs. For "(45.00)" the generic one turns the brackets into a
    // minus and the CSV one drops them. For a leading en dash or minus sign (U+2212) the CSV
    // filter writes a minus and the generic one drops it. The number follows the en dash but not
    // U+2212, so 7.25 turns negative and 3 does not.
    const struct {
        const char16_t* text;
        // The five results joined by bars. For "-1,234.56" a decimal point drops the comma and
        // gives -1234.56, a decimal comma drops the point and gives -1.23456, and no separator
        // drops both and gives -123456. "1.2.3" gives none with a decimal point because it would
        // have two, and 123 otherwise.
        const char* heard;
    } cases[] = {
        {u"-1,234.56", "-1,234.56|-1,234.56|-1234.56|-1.23456|-123456"},
        {u"(45.00)", "-45.00|45.00|-45|-4500|-4500"},
        {u" ( 12.5 ) ", "-12.5|12.5|-12.5|-125|-125"},
        {u"(-5)", "-5|-5|-5|-5|-5"},
        {u"\u2013 7.25", "7.25|-7.25|-7.25|-725|-725"},
        {u"\u2212 3", "3|-3|3|3|3"},
        {u"EUR 1.234,50", "1.234,50|1.234,50|1.2345|1234.5|123450"},
        {u"+8", "+8|8|8|8|8"},
        {u"1.2.3", "1.2.3|1.2.3|none|123|123"},
        {u"abc", "||none|none|none"},
        {u"\u0663\u0664", "||none|none|none"},
        {u"--5", "--5|--5|-5|-5|-5"},
        {u"12 345,6\u00A0kr", "12345,6|12345,6|123456|12345.6|123456"},
    };
    // The braces matter: with round brackets this line would declare a function.
    CSVImporter csv{QUrl()};
    // Twelve significant digits without trailing zeros, so -45.00 is written as -45. An empty
    // result becomes "none", which keeps it apart from a real zero.
    auto number = [](const std::optional<double>& v) { return v ? QString::number(*v, 'g', 12) : QStringLiteral("none"); };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const QString heard = QStringList{import_amounts::amountCharacters(text), csv.getAmountFromString(text),
                                          number(import_amounts::filteredNumber(text, QLatin1Char('.'))),
                                          number(import_amounts::filteredNumber(text, QLatin1Char(','))),
                                          number(import_amounts::filteredNumber(text, QChar()))}
                                  .join(QLatin1Char('|'));
        EXPECT_EQ(heard, QString::fromLatin1(c.heard)) << QString::fromUtf16(c.text).toStdString();
    }
}
