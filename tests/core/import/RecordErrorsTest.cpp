// Records a statement file cannot mean as stored: each format's odd amounts
// and dates through the whole road (the factory's importer, the loading
// thread, the formats' detection, the commit) are stored as the file means
// them or refused as an error of their record, with its line, while the
// file's good records are stored exactly; and an OFX file libofx would chew
// on for minutes is refused within the parse's limit.
#include "core/import/CSVImporter.h"
#include "core/import/OFXImporter.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "ImportTestSupport.h"

#include <chrono>
#include <optional>

namespace {

using importtest::RecordingDelegate;

// One odd record of a file: its date and amount texts, and the amount it is
// stored with (none: refused as its record's error).
struct OddRecord {
    const char* date;
    const char* amount;
    std::optional<double> stored;
};

class RecordErrorsTest : public importtest::FacadeFixture {
protected:
    void TearDown() override
    {
        OFXImporter::setParseTimeLimit(0);
        importtest::FacadeFixture::TearDown();
    }

    FinanceDataImporterBasePtr loadBytes(const QString& name, const QByteArray& bytes)
    {
        m_delegate = std::make_shared<RecordingDelegate>();
        const QString path = importtest::writeFile(QStringLiteral("record-errors-") + QString::number(++m_files), name, bytes);
        auto importer = load(path, m_delegate);
        EXPECT_TRUE(importer && m_delegate->loadResult) << name.toStdString();
        return importer && m_delegate->loadResult ? importer : nullptr;
    }

    // The file loaded and committed with every account linked: what the commit counted.
    ImportCounts committed(const QString& name, const QByteArray& bytes)
    {
        auto importer = loadBytes(name, bytes);
        if (!importer)
            return {};
        commitAll(importer);
        return importer->importCounts();
    }

    // The file's records committed: the good ones (amount by day) stored
    // exactly; the odd one stored as meant or refused with its line; every
    // record of the file counted once.
    void expectOutcome(const FinanceDataImporterBasePtr& importer, const std::vector<std::pair<QString, double>>& good, const OddRecord& odd,
                       int oddLine)
    {
        ASSERT_TRUE(importer);
        const auto accounts = commitAll(importer);
        const ImportCounts& counts = importer->importCounts();
        EXPECT_EQ(counts.created + counts.skipped + counts.dropped + counts.failed, int(good.size()) + 1);
        EXPECT_EQ(counts.failed, 0);
        std::vector<std::pair<QString, double>> stored;
        for (const auto& a : accounts)
            for (const auto& t : a->transactionsHistory<Transaction>())
                if (!t->isTransfer() || t->amount() < 0)
                    stored.emplace_back(t->date() ? DateHelper::dateToString(*t->date(), QStringLiteral("yyyy-MM-dd")) : QStringLiteral("-"), t->amount());
        std::sort(stored.begin(), stored.end());
        auto expected = good;
        if (odd.stored) {
            EXPECT_TRUE(counts.recordErrors.empty()) << counts.recordErrors[0].message.toStdString();
            const auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& s) { return s.second == *odd.stored; });
            ASSERT_NE(it, stored.end()) << "the odd record is stored as " << *odd.stored;
            expected.push_back(*it);
        } else {
            EXPECT_EQ(counts.created, int(good.size()));
            ASSERT_EQ(counts.recordErrors.size(), 1u);
            EXPECT_EQ(counts.dropped, 1);
            EXPECT_EQ(counts.recordErrors[0].line, oddLine);
            const QString& message = counts.recordErrors[0].message;
            EXPECT_TRUE(message.contains(QString::number(oddLine))) << message.toStdString();
            const bool namesText = message.contains(QString::fromUtf8(odd.amount)) || message.contains(QString::fromUtf8(odd.date));
            EXPECT_TRUE(namesText) << message.toStdString();
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored, expected);
    }

    std::shared_ptr<RecordingDelegate> m_delegate;
    int m_files = 0;
};

const OddRecord kOddAmounts[] = {
    {nullptr, "1e400", std::nullopt},
    {nullptr, "1e-400", std::nullopt},
    {nullptr, "--5", std::nullopt},
    {nullptr, "1,2,3.45", std::nullopt},
    {nullptr, "NaN", std::nullopt},
    {nullptr, "inf", std::nullopt},
    {nullptr, "99999999999999999999", std::nullopt},
    {nullptr, "12.5.0", std::nullopt},
    // The file writes "-1.00": a comma decimal mark does not fit it.
    {nullptr, "1.234.567,89", std::nullopt},
    {nullptr, "1,234.56", 1234.56},
    {nullptr, "(45.00)", -45},
    {nullptr, "-0.25", -0.25},
};

TEST_F(RecordErrorsTest, QifAmountsAndDates)
{
    const std::vector<std::pair<QString, double>> good{{QStringLiteral("2021-02-15"), -1.0}, {QStringLiteral("2021-02-16"), 20.0}};
    auto file = [](const char* oddDate, const char* oddAmount, const char* format) {
        const QString day15 = QString::fromLatin1(format).arg(15), day16 = QString::fromLatin1(format).arg(16);
        return QStringLiteral("!Type:Bank\nD%1\nT-1.00\nPGood\n^\nD%2\nT20.00\nPSecond\n^\nD%3\nT%4\nPOdd\n^\n")
            .arg(day15, day16, QString::fromLatin1(oddDate), QString::fromLatin1(oddAmount))
            .toUtf8();
    };
    for (const OddRecord& odd : kOddAmounts) {
        SCOPED_TRACE(odd.amount);
        expectOutcome(loadBytes(QStringLiteral("odd.qif"), file("02/17/2021", odd.amount, "02/%1/2021")), good, odd, 10);
    }
    const OddRecord dates[] = {
        {"0000-00-00", "-3.00", std::nullopt},
        {"2021-02-31", "-3.00", std::nullopt},
        {"2021-02-17", "-3.00", -3},
    };
    for (const OddRecord& odd : dates) {
        SCOPED_TRACE(odd.date);
        auto importer = loadBytes(QStringLiteral("dates.qif"), file(odd.date, odd.amount, "2021-02-%1"));
        ASSERT_TRUE(importer);
        // The odd record does not cost the file its date format.
        EXPECT_EQ(m_delegate->formatWhenFinished, QStringList{QStringLiteral("yyyy-MM-dd")});
        expectOutcome(importer, good, odd, 10);
    }
}

TEST_F(RecordErrorsTest, QifRecordsLeftOutWhileReadingAreNamed)
{
    const QByteArray bytes = "!Type:Bank\n"
                             "D02/15/2021\nT-1.00\nPGood\n^\n"
                             "T-5.00\nPNo date\n^\n"
                             "D02/16/2021\nT0\n^\n"
                             "D02/17/2021\nT20.00\nPSecond\n^\n";
    const ImportCounts counts = committed(QStringLiteral("left-out.qif"), bytes);
    EXPECT_EQ(counts.created, 2);
    EXPECT_EQ(counts.created + counts.skipped + counts.dropped, 4);
    ASSERT_EQ(counts.recordErrors.size(), 2u);
    EXPECT_EQ(counts.recordErrors[0].line, 6);
    EXPECT_EQ(counts.recordErrors[1].line, 9);
    for (const auto& error : counts.recordErrors)
        EXPECT_TRUE(error.message.contains(QString::number(error.line))) << error.message.toStdString();
}

// Transfers are paired by their amounts in millionths: an amount beyond
// what that key holds pairs with nothing (under the sanitizers, no
// overflow) and is refused like any other.
TEST_F(RecordErrorsTest, QifTransfersOfAbsurdAmountsPairWithNothingAndAreRefused)
{
    const QByteArray bytes = "!Type:Bank\n"
                             "D02/15/2021\nT-1.00\nPGood\n^\n"
                             "D02/16/2021\nT-1e400\nL[Savings]\n^\n"
                             "D02/16/2021\nT1e400\nL[Savings]\n^\n"
                             "D02/17/2021\nT-9300000000000000000\nL[Savings]\n^\n"
                             "D02/17/2021\nTnan\nL[Savings]\n^\n";
    const ImportCounts counts = committed(QStringLiteral("transfers.qif"), bytes);
    EXPECT_EQ(counts.created, 1);
    ASSERT_EQ(counts.recordErrors.size(), 4u);
    EXPECT_EQ(counts.dropped, 4);
}

TEST_F(RecordErrorsTest, CsvAmountsDatesAndRowsLeftOut)
{
    const std::vector<std::pair<QString, double>> good{{QStringLiteral("2021-02-15"), -1.0}, {QStringLiteral("2021-02-16"), 20.0}};
    auto load = [&](const QString& day15, const QString& day16, const char* oddDate, const char* oddAmount) {
        const QByteArray bytes = QStringLiteral("Date;Description;Amount\n%1;Good;-1.00\n%2;Second;20.00\n%3;Odd;%4\n")
                                     .arg(day15, day16, QString::fromUtf8(oddDate), QString::fromUtf8(oddAmount))
                                     .toUtf8();
        auto importer = std::dynamic_pointer_cast<CSVImporter>(loadBytes(QStringLiteral("odd.csv"), bytes));
        if (!importer)
            return FinanceDataImporterBasePtr();
        EXPECT_TRUE(importer->convertFieldsIntoImportClasses());
        // The date page's first offer, as the wizard takes it when the file did not tell.
        if (importer->transactionsDatesFormat().isEmpty() && !importer->transactionsAcceptableDatesFormats().isEmpty())
            importer->recalculateDatesUsingFormat(importer->transactionsAcceptableDatesFormats().first());
        return FinanceDataImporterBasePtr(importer);
    };
    for (const OddRecord& odd : kOddAmounts) {
        SCOPED_TRACE(odd.amount);
        expectOutcome(load(QStringLiteral("02/15/2021"), QStringLiteral("02/16/2021"), "02/17/2021", odd.amount), good, odd, 4);
    }
    const OddRecord cells[] = {
        {"02/17/2021", "-$5.00", -5},
        {"02/17/2021", "12.50 USD", 12.5},
        {"02/17/2021", "\u22127.25", -7.25},
        {"02/17/2021", "5.00-", std::nullopt},
        {"02/17/2021", "1e5", std::nullopt},
    };
    for (const OddRecord& odd : cells) {
        SCOPED_TRACE(odd.amount);
        expectOutcome(load(QStringLiteral("02/15/2021"), QStringLiteral("02/16/2021"), odd.date, odd.amount), good, odd, 4);
    }
    // A day the month lacks, in a file of days first.
    for (const char* date : {"31/02/2021", "00/02/2021"}) {
        SCOPED_TRACE(date);
        expectOutcome(load(QStringLiteral("15/02/2021"), QStringLiteral("16/02/2021"), date, "-3.00"), good, {date, "-3.00", std::nullopt}, 4);
    }
    // A row without a date is refused by its line; a zero amount is left out on purpose.
    {
        auto importer = load(QStringLiteral("02/15/2021"), QStringLiteral("02/16/2021"), "", "-3.00");
        ASSERT_TRUE(importer);
        const auto accounts = commitAll(importer);
        EXPECT_EQ(importer->importCounts().created, 2);
        ASSERT_EQ(importer->importCounts().recordErrors.size(), 1u);
        EXPECT_EQ(importer->importCounts().recordErrors[0].line, 4);
        EXPECT_EQ(importer->importCounts().dropped, 1);
    }
    {
        auto importer = load(QStringLiteral("02/15/2021"), QStringLiteral("02/16/2021"), "02/17/2021", "0.00");
        ASSERT_TRUE(importer);
        commitAll(importer);
        EXPECT_EQ(importer->importCounts().created, 2);
        EXPECT_EQ(importer->importCounts().skipped, 1);
        EXPECT_EQ(importer->importCounts().dropped, 0);
    }
}

TEST_F(RecordErrorsTest, AFileOfMixedNumberFormatsKeepsTheFormatMostOfItWrites)
{
    // Decimal commas but for one record: that one is refused, none rescaled.
    const QByteArray bytes = "!Type:Bank\n"
                             "D02/15/2021\nT-1,00\nPOne\n^\n"
                             "D02/16/2021\nT1.234,56\nPTwo\n^\n"
                             "D02/17/2021\nT-12,50\nPThree\n^\n"
                             "D02/18/2021\nT1,234.56\nPOdd\n^\n";
    auto importer = loadBytes(QStringLiteral("mixed.qif"), bytes);
    ASSERT_TRUE(importer);
    EXPECT_EQ(importer->transactionsAmountDecimalSeparator(), QStringLiteral(","));
    expectOutcome(importer, {{QStringLiteral("2021-02-15"), -1.0}, {QStringLiteral("2021-02-16"), 1234.56}, {QStringLiteral("2021-02-17"), -12.5}},
                  {"02/18/2021", "1,234.56", std::nullopt}, 14);
}

TEST_F(RecordErrorsTest, Mt940AmountsAndValueDates)
{
    const std::vector<std::pair<QString, double>> good{{QStringLiteral("2021-02-15"), -1.0}, {QStringLiteral("2021-02-16"), 20.0}};
    const OddRecord odds[] = {
        {"210231", "12,50", std::nullopt},
        {"000000", "12,50", std::nullopt},
        {"210217", ",", std::nullopt},
        {"210217", "12,50", -12.5},
    };
    for (const OddRecord& odd : odds) {
        SCOPED_TRACE(std::string(odd.date) + " " + odd.amount);
        const QByteArray bytes = QStringLiteral("{1:F01TESTDEFFAXXX0000000000}{2:I940TESTDEFFXXXXN}{4:\n"
                                                ":20:STMT-0001\n:25:DE44500105175407324931\n:28C:00001/001\n:60F:C210201EUR100,00\n"
                                                ":61:210215D1,00NMSCNONREF\n:86:Good\n"
                                                ":61:210216C20,00NMSCNONREF\n:86:Second\n"
                                                ":61:%1D%2NMSCNONREF\n:86:Odd\n"
                                                ":62F:C210228EUR119,00\n-}\n")
                                     .arg(QString::fromLatin1(odd.date), QString::fromLatin1(odd.amount))
                                     .toLatin1();
        expectOutcome(loadBytes(QStringLiteral("odd.mt940"), bytes), good, odd, 10);
    }
}

// A record of the new account's own balance (0) is taken for the opening
// balance it already holds only while the account holds no transactions:
// as the commit's first record, or the first of a later slice when every
// record before it was refused; after a stored record it is stored.
TEST_F(RecordErrorsTest, Mt940RecordOfTheNewAccountsBalanceIsLeftOutUntilTheAccountHoldsAny)
{
    constexpr int kSlice = int(FinanceDataImporterBase::kMainThreadSliceSize);
    struct Case {
        int balanceRecord;  // the record of amount 0,00
        int refusedBefore;  // records before it with a date that names no day
        int created, skipped, dropped;
    };
    const int records = 3 * kSlice;
    const Case cases[] = {
        {0, 0, records - 1, 1, 0},
        {kSlice, kSlice, records - kSlice - 1, 1, kSlice},
        {kSlice, 0, records, 0, 0},
        {2 * kSlice, 0, records, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record " << c.balanceRecord << ", " << c.refusedBefore << " refused before it");
        QByteArray bytes = "{1:F01TESTDEFFAXXX0000000000}{2:I940TESTDEFFXXXXN}{4:\n:20:STMT-0001\n:25:DE44500105175407324931\n"
                           ":28C:00001/001\n:60F:C210201EUR0,00\n";
        for (int i = 0; i < records; ++i) {
            const char* date = i < c.refusedBefore ? "210231" : "210215";
            const QString amount = i == c.balanceRecord ? QStringLiteral("0,00") : QStringLiteral("%1,00").arg(1 + i);
            bytes += QStringLiteral(":61:%1D%2NMSCNONREF\n:86:Record %3\n").arg(QString::fromLatin1(date), amount).arg(i).toLatin1();
        }
        bytes += ":62F:C210228EUR0,00\n-}\n";
        const ImportCounts counts = committed(QStringLiteral("balance.mt940"), bytes);
        EXPECT_EQ(counts.created, c.created);
        EXPECT_EQ(counts.skipped, c.skipped);
        EXPECT_EQ(counts.dropped, c.dropped);
        EXPECT_EQ(counts.failed, 0);
    }
}

QByteArray ofxWith(const QByteArray& records)
{
    return "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\nCOMPRESSION:NONE\nOLDFILEUID:NONE\n"
           "NEWFILEUID:NONE\n\n<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<DTSERVER>20210228\n"
           "<LANGUAGE>ENG\n</SONRS>\n</SIGNONMSGSRSV1>\n<BANKMSGSRSV1>\n<STMTTRNRS>\n<TRNUID>1\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n"
           "</STATUS>\n<STMTRS>\n<CURDEF>USD\n<BANKACCTFROM>\n<BANKID>1\n<ACCTID>42\n<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n"
           "<BANKTRANLIST>\n<DTSTART>20210201\n<DTEND>20210228\n" +
           records +
           "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>10.00\n<DTASOF>20210228\n</LEDGERBAL>\n</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";
}

QByteArray ofxRecord(const char* id, const char* posted, const char* amount)
{
    return QStringLiteral("<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>%1\n<TRNAMT>%2\n<FITID>%3\n<NAME>Payee %3\n</STMTTRN>\n")
        .arg(QString::fromLatin1(posted), QString::fromLatin1(amount), QString::fromLatin1(id))
        .toLatin1();
}

TEST_F(RecordErrorsTest, OfxAmountsAndDatesAsTheFileWritesThem)
{
    const std::vector<std::pair<QString, double>> good{{QStringLiteral("2021-02-15"), -1.0}, {QStringLiteral("2021-02-16"), 20.0}};
    const OddRecord odds[] = {
        {"20210217", "1e400", std::nullopt},
        {"20210217", "NaN", std::nullopt},
        {"20210217", "99999999999999999999", std::nullopt},
        {"20210217", "1,2,3.45", std::nullopt},
        {"99999999999999", "-3.00", std::nullopt},
        {"00000000", "-3.00", std::nullopt},
        {"20210231", "-3.00", std::nullopt},
        {"20210217", "-12.50", -12.5},
        {"20210217", "12,50", 12.5},
    };
    for (const OddRecord& odd : odds) {
        SCOPED_TRACE(std::string(odd.date) + " " + odd.amount);
        const QByteArray bytes =
            ofxWith(ofxRecord("G1", "20210215", "-1.00") + ofxRecord("G2", "20210216", "20.00") + ofxRecord("ODD", odd.date, odd.amount));
        // The odd record's line is the line of its <STMTTRN>.
        const int line = int(bytes.first(bytes.lastIndexOf("<STMTTRN>")).count('\n')) + 1;
        expectOutcome(loadBytes(QStringLiteral("odd.ofx"), bytes), good, odd, line);
    }
}

// libofx's parser takes quadratic time over aggregates left open: such a
// file is refused once the parse's limit passes, and an importer destroyed
// while it loads one returns at once.
TEST_F(RecordErrorsTest, AnOfxThatKeepsTheParserBusyIsRefusedAndLetGo)
{
    QByteArray records;
    for (int i = 0; i < 10000; ++i)
        records += "<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>20210215\n<TRNAMT>-1.00\n<FITID>" + QByteArray::number(i) + "\n";
    const QByteArray bytes = ofxWith(records);
    const QString path = importtest::writeFile(QStringLiteral("record-errors-open"), QStringLiteral("open.ofx"), bytes);

    OFXImporter::setParseTimeLimit(1);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto importer = load(path, delegate);
    ASSERT_TRUE(importer);
    EXPECT_FALSE(delegate->loadResult);
    EXPECT_TRUE(importer->accountsArray().empty());

    // With no limit to speak of, only the importer's end stops the parse.
    OFXImporter::setParseTimeLimit(3600);
    auto loading = FinanceDataImporterFactory::importerForURL(QUrl::fromLocalFile(path));
    ASSERT_TRUE(loading);
    loading->loadFromSourceDataInBackgroundThread();
    const auto before = std::chrono::steady_clock::now();
    loading.reset();
    // A second is what it takes; only a parse left running takes minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

} // namespace
