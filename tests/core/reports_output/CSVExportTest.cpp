// The CSV exporter over report results built by hand: the byte-exact dialect
// over the option grid, the table, statistics and spreadsheet exports, and
// the files read back by Python's csv module.
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"
#include "core/foundation/DateHelper.h"
#include "core/reports/output/ReportExporterCVS.h"

#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks the CSV exporter on reports built by hand, byte for byte where the whole text is known
// and by lines or fields elsewhere. The fixture starts a shared facade, fixes the settings that
// choose columns and signs, and builds a report with one category. The report decides the kind of
// table, the row list passed beside it gives the lines, and three option numbers choose encoding,
// separator and date form. Settings a test changes must be in place before it calls the export.
Date noon(int y, int m, int d)
{
    return DateHelper::dateWithYear(y, m, d, 12, 0, 0);
}

// The amount is written twice, as the group's total and as the shown value, because nothing here
// computes totals. The names and values are matched by index, so their order must stay the same.
TransactionsGroupPtr group(const QString& name, double amount, double percent)
{
    auto g = TransactionsGroup::groupWithName(name, {});
    g->groupAmount = amount;
    g->groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME"), QStringLiteral("AMOUNT_PERCENTS")};
    g->groupValuesArray = {amount, QStringLiteral("USD"), percent};
    return g;
}

// The payee holds double quotes on purpose, so a row that keeps it also tests how quotes inside a
// field are written.
TransactionDTOPtr row(const QString& desc, double amount, const Date& date, int type = 2)
{
    auto t = std::make_shared<TransactionDTO>();
    t->setType(type);
    t->desc = desc;
    t->amount = amount;
    t->date = date;
    t->accountName = QStringLiteral("Cash");
    t->accountCurrencyName = QStringLiteral("USD");
    t->payeeName = QStringLiteral("Shop \"Best\"");
    return t;
}

// Takes the exporter's own option number, and expects the byte order mark to have been cut off
// already.
QString decode(const QByteArray& bytes, qint64 encoding)
{
    // Without a mark the bytes are read in the machine's own order, which fits the FF FE files on
    // a little-endian machine. The size is halved because QString counts 16-bit units.
    if (encoding == 2)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    if (encoding == 1)
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);  // the test texts are ASCII apart from the cases that say otherwise
}

class CSVExportTest : public ::testing::Test {
protected:
    // These settings decide which columns exist and how amounts are signed, and the expected texts
    // depend on them. They are set one by one so that no default can shift a column; a test that
    // needs another column switches it on afterwards.
    void SetUp() override
    {
        facade = testsupport::startSharedFacade(QStringLiteral("csv-export"));
        user = facade->getUser();
        settings = user->appSettings();
        settings->setDefaultCurrency(QStringLiteral("USD"));
        settings->setShowMinusSignForNegative(true);
        settings->setShowRunningBalance(false);
        settings->setShouldShowSeparateDepositWithdrawals(false);
        setSwitch(QStringLiteral("useDescriptionInForm"), true);
        setSwitch(QStringLiteral("usePayeeInForm"), true);
        setSwitch(QStringLiteral("useCategoryInForm"), true);
        setSwitch(QStringLiteral("useTime"), false);
        setSwitch(QStringLiteral("memo"), false);
        setSwitch(QStringLiteral("useCurrency"), false);
        setSwitch(QStringLiteral("tags"), false);
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // A form switch by its option name (time and currency are sub-options).
    void setSwitch(const QString& name, bool on)
    {
        // The basic options are copied and the extended ones added, so one search covers both
        // lists. The memo has its own accessor and does not go through the search.
        auto all = settings->basicFieldsOptions();
        for (const auto& o : settings->extendedFieldsOptions())
            all.push_back(o);
        auto option = name == QLatin1String("memo") ? settings->memoOption() : AppSettings::customFormOptionWithName(name, all, true);
        // Keeps a misspelt name from being followed through a null option. The assert leaves only
        // this helper, and the failure names the switch.
        ASSERT_TRUE(option) << name.toStdString();
        option->setValue(on);
    }

    // Returns the report and replaces the content of rows, which must not be null, with a group,
    // its transaction and a plain text. The exporter takes its lines from that list, so a test can
    // insert a row without touching the group tree.
    CustomReportPtr categoryReport(std::vector<TLModelItem>* rows)
    {
        auto r = facade->dataAccessor()->createCustomReport();
        r->setUser(user);
        r->setMainDataType(4);
        r->setPredefinedReportType(7);
        r->setChartType(4);
        r->setCurrencyName(QStringLiteral("USD"));
        auto food = group(QStringLiteral("Food"), -40, 25);
        auto root = TransactionsGroup::groupWithName(QStringLiteral("root"), {});
        root->setSubGroupesArray({food});
        r->setTransactionsRootGroup(root);
        auto t = row(QStringLiteral("Lunch"), -40, noon(2025, 3, 7));
        // The transaction's Category column is filled from this list, apart from the group's name
        // in the first column.
        auto c = std::make_shared<CategoryDTO>();
        c->fullName = QStringLiteral("Food");
        t->categoriesArray = {c};
        *rows = {ObjectPtr(food), ObjectPtr(t), QStringLiteral("total row")};
        return r;
    }

    // The fixture does not own the facade: testsupport starts it in SetUp and stops it in
    // TearDown, so the pointer is of use only between the two.
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<AppSettings> settings;
};

TEST_F(CSVExportTest, TheTableExportIsByteExact)
{
    std::vector<TLModelItem> rows;
    auto report = categoryReport(&rows);
    // Format 2 picks the CSV exporter, encoding 1 is UTF-8 with a mark, separator 1 a comma, and
    // date form 1 day, month, year.
    auto exporter = ReportExporterFactory::reportExporterForFormat({{kReportExporterFormatKey, 2}, {kReportExporterCSVEncodingKey, 1},
                                                                    {kReportExporterCSVSeparatorKey, 1}, {kReportExporterCSVDateFormatterKey, 1}});
    ASSERT_TRUE(exporter);
    EXPECT_EQ(exporter->exportMimeType(), QStringLiteral("text/csv"));
    EXPECT_EQ(exporter->exportFileExt(), QStringLiteral("csv"));
    const QByteArray bytes = exporter->exportCustomReport(report, nullptr, rows);
    // Groups and transactions share one header: the first three columns belong to the group, the
    // other eight to the transaction. Each row fills the other's columns with empty quoted fields,
    // so both have 11. Quotes in the payee are doubled, and the text at the end of the list gives
    // no line.
    const QByteArray golden =
        "\xEF\xBB\xBF"
        "sep=,\n"
        "\"Category\",\"Total\",\"%\",\"Account\",\"Transfer\",\"Description\",\"Payee\",\"Category\",\"Date\",\"Amount\",\"Check number\"\n"
        "\"Food\",\"-40.00\",\"25.00\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\n"
        "\"\",\"\",\"\",\"Cash\",\"\",\"Lunch\",\"Shop \"\"Best\"\"\",\"Food\",\"07/03/2025\",\"-40.00\",\"\"\n";
    EXPECT_EQ(bytes, golden) << bytes.toStdString();
    EXPECT_TRUE(exporter->warnings().isEmpty());
}

TEST_F(CSVExportTest, EveryOptionGivesItsMarkSeparatorAndDates)
{
    std::vector<TLModelItem> rows;
    auto report = categoryReport(&rows);
    struct Encoding {
        qint64 option;
        QByteArray bom;
    };
    // Only options 1 and 2 write a byte order mark. For the others an empty array is expected, and
    // startsWith accepts that for any text.
    const Encoding encodings[] = {{1, "\xEF\xBB\xBF"}, {2, "\xFF\xFE"}, {3, ""}, {0, ""}, {4, ""}};
    // Option 0 gives a separator of two characters, so no code may take the separator for a single
    // one.
    const std::pair<qint64, QString> separators[] = {{1, ","}, {2, ";"}, {3, "|"}, {0, "--"}};
    const std::pair<qint64, QString> dates[] = {{1, "07/03/2025"}, {2, "03/07/2025"}, {3, "2025/03/07"}, {4, "2025/07/03"}, {0, "07-03-2025"}};
    // Runs 5 * 4 * 5 = 100 combinations, to show that the three options do not affect each other.
    // The text in where names the failing one.
    for (const auto& e : encodings)
        for (const auto& [sepOption, sep] : separators)
            for (const auto& [dateOption, date] : dates) {
                ReportExporterCVS exporter(e.option, sepOption, dateOption);
                const QByteArray bytes = exporter.exportCustomReport(report, nullptr, rows);
                const std::string where = QStringLiteral("encoding %1 separator %2 date %3").arg(e.option).arg(sepOption).arg(dateOption).toStdString();
                ASSERT_TRUE(bytes.startsWith(e.bom)) << where;
                // The mark has to go before decoding, or the first line would not begin with
                // "sep=".
                const QString text = decode(bytes.mid(e.bom.size()), e.option);
                const QStringList lines = text.split(QLatin1Char('\n'));
                ASSERT_EQ(lines.size(), 5) << where;  // four lines, each ended by a line feed
                EXPECT_EQ(lines[0], QStringLiteral("sep=") + sep) << where;
                EXPECT_TRUE(lines[3].contains(QLatin1Char('"') + date + QLatin1Char('"'))) << where;
                // Eleven fields need ten separators. Plain counting works because no field of this
                // row contains one: even with "--", the date 07-03-2025 has only single dashes.
                EXPECT_EQ(lines[3].count(sep), 10) << where;
                EXPECT_TRUE(lines[4].isEmpty()) << where;
            }
}

TEST_F(CSVExportTest, PythonReadsBackTheSameFields)
{
    std::vector<TLModelItem> rows;
    auto report = categoryReport(&rows);
    QTemporaryDir dir;
    // Each entry gives the encoding, the separator and Python's name for the encoding. The codecs
    // utf-8-sig and utf-16 remove the mark themselves. Separator 0 is left out, as Python's csv
    // module accepts only a delimiter of one character.
    const std::tuple<qint64, qint64, const char*> cases[] = {{1, 2, "utf-8-sig"}, {2, 3, "utf-16"}, {3, 1, "ascii"}, {0, 2, "cp1251"}};
    for (const auto& [encoding, separator, pythonName] : cases) {
        ReportExporterCVS exporter(encoding, separator, 1);
        const QString path = dir.filePath(QStringLiteral("e%1.csv").arg(encoding));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(exporter.exportCustomReport(report, nullptr, rows));
        // Closing writes out what is still buffered; Python could otherwise read a file that is
        // cut short.
        f.close();
        // The script reads the first line by itself and takes the delimiter from it: strip() drops
        // the line feed and [4:] drops "sep=". The csv reader then starts at the header. The empty
        // newline argument leaves line ends to the csv module, as it requires.
        const QString script = QStringLiteral(
            "import csv, json, sys\n"
            "with open(sys.argv[1], newline='', encoding=sys.argv[2]) as f:\n"
            "    first = f.readline()\n"
            "    print(json.dumps([first] + list(csv.reader(f, delimiter=first.strip()[4:]))))\n");
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path, QString::fromLatin1(pythonName)});
        // A machine without Python skips the test instead of failing it.
        if (!python.waitForStarted())
            GTEST_SKIP() << "python3 is not installed";
        python.waitForFinished();
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const QJsonArray read = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        // The four entries are the "sep=" line, the header, the group and the transaction, so the
        // transaction is at index 3.
        ASSERT_EQ(read.size(), 4) << pythonName;
        const QJsonArray transaction = read[3].toArray();
        ASSERT_EQ(transaction.size(), 11) << pythonName;
        // The group's three columns come first, which puts the account at 3, the payee at 6 and
        // the date at 8.
        EXPECT_EQ(transaction[3].toString(), QStringLiteral("Cash"));
        EXPECT_EQ(transaction[6].toString(), QStringLiteral("Shop \"Best\""));
        EXPECT_EQ(transaction[8].toString(), QStringLiteral("07/03/2025"));
        EXPECT_EQ(read[2].toArray().size(), 11) << "a group row is as wide as the header";
    }
}

TEST_F(CSVExportTest, TextTheEncodingCannotHoldIsReplacedWithAWarning)
{
    std::vector<TLModelItem> rows;
    auto report = categoryReport(&rows);
    // Three characters that the encodings treat differently: an accented Latin letter, a no-break
    // space and a Cyrillic letter.
    auto cafe = row(QStringLiteral("Caf\u00e9\u00a0\u0416"), -3, noon(2025, 3, 8));
    // Goes in after the first transaction and before the closing text row.
    rows.insert(rows.begin() + 2, ObjectPtr(cafe));

    ReportExporterCVS ascii(3, 1, 1);
    const QByteArray a = ascii.exportCustomReport(report, nullptr, rows);
    // In ASCII both letters turn into question marks, while the no-break space becomes an ordinary
    // space.
    EXPECT_TRUE(a.contains("\"Caf? ?\"")) << a.toStdString();
    // Two letters were lost in this one field, yet there is a single warning.
    EXPECT_EQ(ascii.warnings().size(), 1);

    ReportExporterCVS cyrillic(0, 1, 1);
    const QByteArray c = cyrillic.exportCustomReport(report, nullptr, rows);
    // Windows-1251 has the no-break space as A0 and the Cyrillic letter as C6, so only the
    // accented letter is replaced. The raw bytes are compared, since they are not valid UTF-8.
    EXPECT_TRUE(c.contains(QByteArray("\"Caf?\xA0\xC6\""))) << c.toStdString();
    EXPECT_EQ(cyrillic.warnings().size(), 1);

    ReportExporterCVS utf16(2, 1, 1);
    const QByteArray u = utf16.exportCustomReport(report, nullptr, rows);
    // UTF-16 holds all three characters, so the text comes back whole and without a warning. The
    // two bytes cut off are the mark.
    EXPECT_TRUE(decode(u.mid(2), 2).contains(QStringLiteral("Caf\u00e9\u00a0\u0416")));
    EXPECT_TRUE(utf16.warnings().isEmpty());
}

TEST_F(CSVExportTest, DialectPieces)
{
    // These signs look like a minus but are other characters, which a spreadsheet may not read as
    // part of a number. Each becomes the ASCII hyphen, and the currency sign after it stays.
    const std::pair<char16_t, const char*> minuses[] = {{0x2212, "minus"}, {0x2013, "en dash"}, {0xFE63, "small hyphen-minus"}, {0xFF0D, "full-width"}};
    for (const auto& [c, name] : minuses)
        EXPECT_EQ(ReportExporterCVS::replaceNoneStandartMinus(QString(QChar(c)) + QStringLiteral("$5.00")), QStringLiteral("-$5.00")) << name;
    // Even a null string is written as a pair of quotes, so an empty field still takes its place
    // in the row.
    EXPECT_EQ(ReportExporterCVS::csvEntryEncode(QString()), QStringLiteral("\"\""));
    // Only the quote is doubled. The line feed stays as it is, which the quotes around the field
    // allow.
    EXPECT_EQ(ReportExporterCVS::csvEntryEncode(QStringLiteral("a\"b\nc")), QStringLiteral("\"a\"\"b\nc\""));
    ReportExporterCVS exporter(1, 0, 0);
    EXPECT_EQ(exporter.csvSeparatedStringWithFields({}), QStringLiteral("\n"));
    // Numbers are quoted just like texts, and 2.5 gets no padding to two decimals here.
    EXPECT_EQ(exporter.csvSeparatedStringWithFields({QStringLiteral("x"), 2.5}), QStringLiteral("\"x\"--\"2.5\"\n"));
    // An unknown format, or none at all, gives null instead of a default exporter, so a caller has
    // to check the result.
    EXPECT_EQ(ReportExporterFactory::reportExporterForFormat({{kReportExporterFormatKey, 3}}), nullptr);
    EXPECT_EQ(ReportExporterFactory::reportExporterForFormat({}), nullptr);
}

// A text beginning with =, +, - or @ gets an apostrophe inside the quotes, which keeps a
// spreadsheet from taking it as a formula. After a sign, what reads as a number stays: -$5.00 and
// -12.50 USD are unchanged, while -A1 and a lone hyphen get the apostrophe. Only the beginning
// counts, so "Shop = best" is left alone.
TEST_F(CSVExportTest, TextsThatASpreadsheetWouldRunAreWrittenAsText)
{
    // What a bank's file may name a payee or a description, and the numbers
    // the exporter itself writes, which stay as they are.
    const std::pair<const char*, const char*> fields[] = {
        {"=HYPERLINK(\"http://127.0.0.1/x\",\"Click\")", "\"'=HYPERLINK(\"\"http://127.0.0.1/x\"\",\"\"Click\"\")\""},
        {"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\""},
        {"-2+3+cmd|' /C calc'!A0", "\"'-2+3+cmd|' /C calc'!A0\""},
        {"@SUM(1+1)*cmd|' /C calc'!A0", "\"'@SUM(1+1)*cmd|' /C calc'!A0\""},
        {"-A1", "\"'-A1\""},
        {"-", "\"'-\""},
        {"-40.00", "\"-40.00\""},
        {"-1,234.56", "\"-1,234.56\""},
        {"-$5.00", "\"-$5.00\""},
        {"-12.50 USD", "\"-12.50 USD\""},
        {"-3.5%", "\"-3.5%\""},
        {"+7", "\"+7\""},
        {"40.00", "\"40.00\""},
        {"Shop = best", "\"Shop = best\""},
    };
    // The expected texts include the outer quotes. In the first entry both rules meet: the
    // apostrophe in front and the doubled quotes inside.
    for (const auto& [field, written] : fields)
        EXPECT_EQ(ReportExporterCVS::csvEntryEncode(QString::fromUtf8(field)), QString::fromUtf8(written)) << field;

    // Through a whole export: the payee is text, the amounts are numbers.
    std::vector<TLModelItem> rows;
    auto report = categoryReport(&rows);
    auto clicked = row(QStringLiteral("Bank fee"), -40, noon(2025, 3, 7));
    clicked->payeeName = QStringLiteral("=HYPERLINK(\"http://127.0.0.1/x\",\"Click\")");
    rows.insert(rows.begin() + 2, ObjectPtr(clicked));
    ReportExporterCVS exporter(1, 1, 1);
    const QByteArray bytes = exporter.exportCustomReport(report, nullptr, rows);
    EXPECT_TRUE(bytes.contains("\"'=HYPERLINK(\"\"http://127.0.0.1/x\"\",\"\"Click\"\")\"")) << bytes.toStdString();
    // The group's total and the transaction's amount are both -40.00. The field before each, the
    // name here and the date below, tells them apart.
    EXPECT_TRUE(bytes.contains("\"Food\",\"-40.00\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"07/03/2025\",\"-40.00\"")) << bytes.toStdString();
}

TEST_F(CSVExportTest, RowsFollowTheUsersColumnsAndTheRowKinds)
{
    // Amounts now take two columns, deposits first and withdrawals second.
    settings->setShouldShowSeparateDepositWithdrawals(true);
    setSwitch(QStringLiteral("tags"), true);
    auto r = facade->dataAccessor()->createCustomReport();
    r->setUser(user);
    r->setMainDataType(1);
    r->setChartType(2);  // accounts as a bar chart: a name and an amount
    r->setCurrencyName(QStringLiteral("USD"));
    auto cash = group(QStringLiteral("Cash"), 10, 100);
    auto budget = row(QStringLiteral("To budget"), -5, noon(2025, 1, 2), 16);
    auto zero = row(QStringLiteral("Zero"), 0, noon(2025, 1, 3), 1);
    zero->tagsNames = {QStringLiteral("a"), QStringLiteral("b")};
    std::vector<TLModelItem> rows{ObjectPtr(cash), ObjectPtr(budget), ObjectPtr(zero)};
    ReportExporterCVS exporter(1, 1, 3);
    // Three bytes are the length of the UTF-8 mark.
    const QStringList lines = QString::fromUtf8(exporter.exportCustomReport(r, nullptr, rows).mid(3)).split(QLatin1Char('\n'));
    // The lines up to index 4 are used below, so a shorter result has to stop the test here.
    ASSERT_GE(lines.size(), 5);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\"Name\",\"Amount\",\"Account\""))) << lines[1].toStdString();
    // The three characters between two fields occur once less often than there are fields, hence
    // the + 1. The width is taken from the header, so another column does not break the check.
    const int width = int(lines[1].count(QStringLiteral("\",\""))) + 1;
    EXPECT_EQ(lines[2].count(QStringLiteral("\",\"")) + 1, width) << "the group row is padded to the header";
    // Two empty group columns come first, then account and transfer. The account stays empty for a
    // row of type 16, although row() gave it the name Cash.
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("\"\",\"\",\"\",\"\",\"To budget\""))) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("\"\",\"-5.00\""))) << "a withdrawal goes to the second amount column";
    // A zero still counts as an amount: for type 1 it stands in the first amount column as 0.00,
    // and the second stays empty.
    EXPECT_TRUE(lines[4].contains(QStringLiteral("\"0.00\",\"\""))) << lines[4].toStdString();
    const QString sep = settings->tagsSeparator();
    // The separator follows each tag, the last one too, and then a space. With a comma the field
    // would be "a, b, " including the space at its end. Both %1 marks are filled by the one arg
    // call.
    EXPECT_TRUE(lines[4].contains(QStringLiteral("\"a%1 b%1 \"").arg(sep))) << lines[4].toStdString();
}

TEST_F(CSVExportTest, TransfersThatRaiseTheBalanceShowAPositiveAmount)
{
    std::vector<TLModelItem> rows;
    auto report = categoryReport(&rows);
    // The stored amount is -20, but the balance goes from 0 up to 20, so this account received the
    // money and 20.00 is shown. The direction comes from the balances, not from the sign.
    auto transfer = row(QStringLiteral("Move"), -20, noon(2025, 3, 9), 4);
    transfer->accountBalanceBefore = 0;
    transfer->accountBalanceAfter = 20;
    transfer->transferAccountName = QStringLiteral("Bank");
    ReportExporterCVS exporter(1, 1, 1);
    const QString text = QString::fromUtf8(exporter.exportCustomReport(report, nullptr, {ObjectPtr(transfer)}));
    EXPECT_TRUE(text.contains(QStringLiteral("\"Cash\",\"Bank\",\"Move\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"20.00\""))) << text.toStdString();
    // An empty table: the mark, the "sep=" line and the header.
    const QString empty = QString::fromUtf8(exporter.exportCustomReport(report, nullptr, {}).mid(3));
    // The "sep=" line and the header each end in one line feed, so two of them mean that no row
    // was written.
    EXPECT_EQ(empty.count(QLatin1Char('\n')), 2);
}

TEST_F(CSVExportTest, StatisticsAndSpreadsheetExports)
{
    auto stats = std::make_shared<StatisticsReportDTO>();
    stats->expensesCurrencyName = QStringLiteral("USD");
    // The three arrays belong together by index: Rent has 700 and 70 percent, Food 300 and 30.
    stats->topExpenseCategoriesNamesArray = {QStringLiteral("Rent"), QStringLiteral("Food")};
    stats->topExpenseCategoriesAmountsArray = {700, 300};
    stats->topExpenseCategoriesPercentsArray = {70, 30};
    stats->topExpenseCategoriesCurrencyName = QStringLiteral("USD");
    stats->netWorthCurrencyName = QStringLiteral("USD");
    stats->totalRefundTransactionsCount = 4;
    auto root = TransactionsGroup::groupWithName(QStringLiteral("root"), {});
    // The statistics travel as the root's group object, so this report needs no subgroups and no
    // rows.
    root->setGroupObject(stats);
    auto r = facade->dataAccessor()->createCustomReport();
    r->setUser(user);
    r->setPredefinedReportType(9);
    r->setTransactionsRootGroup(root);
    ReportExporterCVS exporter(1, 2, 1);
    const QStringList lines = QString::fromUtf8(exporter.exportCustomReport(r, nullptr, {}).mid(3)).split(QLatin1Char('\n'));
    // Finds the line whose first field is exactly this text, or gives -1. QStringList matches an
    // expression against the whole entry, which is why it ends in ".*". The escaping keeps special
    // characters in the text literal.
    const auto at = [&](const QString& start) { return lines.indexOf(QRegularExpression(QStringLiteral("^\"") + QRegularExpression::escape(start) + QStringLiteral("\".*"))); };
    // This is the line above the first category, so Rent is at top + 1 and Food at top + 2. If
    // Rent is missing, top is -2 and the assert stops the test before it indexes the list.
    const qsizetype top = at(QStringLiteral("Rent")) - 1;
    ASSERT_GT(top, 0);
    EXPECT_TRUE(lines[top + 2].startsWith(QStringLiteral("\"Food\";\""))) << lines[top + 2].toStdString();
    // The user's minus-sign setting (on) signs the figures both ways.
    EXPECT_TRUE(lines[top + 2].endsWith(QStringLiteral(" USD\";\"+30.00%\""))) << lines[top + 2].toStdString();
    // The list has five places. Two are filled, so the lines from top + 3 to top + 5 hold N/A in
    // all three columns.
    for (int i = 3; i <= 5; ++i)
        EXPECT_EQ(lines[top + i], QStringLiteral("\"N/A\";\"N/A\";\"N/A\"")) << i;
    // A line with a single space in one field closes the block.
    EXPECT_EQ(lines[top + 6], QStringLiteral("\" \""));
    const qsizetype current = at(QStringLiteral("Current net worth"));
    ASSERT_GT(current, 0);
    EXPECT_TRUE(lines[current + 1].startsWith(QStringLiteral("\"Highest net worth\"")));
    EXPECT_TRUE(lines[current + 2].startsWith(QStringLiteral("\"Lowest net worth\"")));
    // The text ends in a line feed, so splitting leaves an empty last entry and the last real line
    // is the one before it.
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("\"Refund\";\"4\""));

    // A spreadsheet without row groups: the "sep=" line and one header line.
    auto sheet = facade->dataAccessor()->createCustomReport();
    sheet->setUser(user);
    sheet->setMainDataType(256);
    sheet->setTransactionsRootGroup(TransactionsGroup::groupWithName(QStringLiteral("root"), {}));
    // Encoding 3 writes no mark, so the bytes start directly with "sep=". The header shrinks to
    // one empty quoted field.
    EXPECT_EQ(ReportExporterCVS(3, 1, 1).exportCustomReport(sheet, nullptr, {}), QByteArray("sep=,\n\"\"\n"));
}

} // namespace
