// Statements we did not write ourselves, through loading and the import
// frame into a store: the sample statements libofx ships (its own SGML and
// XML examples, generated statements, the reproducers of parser faults),
// each checked against what libofx's own dump tool prints for the same
// file; and a small suite of MT940 statements in the layouts banks send,
// with the values a reader of the statement would write down.
#include "core/foundation/DateHelper.h"
#include "core/import/MTImporter.h"
#include "core/import/OFXImporter.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "ImportTestSupport.h"

#include <QDir>
#include <QProcess>
#include <cmath>

namespace {

using importtest::RecordingDelegate;

// Installed by the setup script (Debian's libofx-doc and ofx packages).
const QString kSampleFolder = QStringLiteral("/usr/share/doc/libofx-dev/ofx_sample_files");
const QString kDumpTool = QStringLiteral("/usr/bin/ofxdump");

QString day(const OptionalDate& d)
{
    return d ? DateHelper::dateToString(*d, QStringLiteral("yyyy-MM-dd")) : QStringLiteral("-");
}

// One transaction as both sides describe it: account, FITID, amount in
// hundredths, the day it happened.
struct Line {
    QString account;
    QString fitid;
    qint64 cents = 0;
    QString date;
    bool operator==(const Line&) const = default;
    bool operator<(const Line& o) const
    {
        return std::tie(account, fitid, cents, date) < std::tie(o.account, o.fitid, o.cents, o.date);
    }
};

void PrintTo(const Line& l, std::ostream* os)
{
    *os << l.account.toStdString() << " | " << l.fitid.toStdString() << " | " << l.cents << " | " << l.date.toStdString();
}

struct Dump {
    QStringList accounts;
    std::vector<Line> lines;
};

// "Sun Oct 20 10:59:00 1996 UTC" → "1996-10-20".
QString dumpDay(const QString& text)
{
    const QString simple = text.simplified().remove(QStringLiteral(" UTC"));
    const QDateTime when = QLocale::c().toDateTime(simple, QStringLiteral("ddd MMM d hh:mm:ss yyyy"));
    return when.isValid() ? when.date().toString(Qt::ISODate) : QStringLiteral("?") + simple;
}

// What the dump tool prints for a file: its accounts and its transactions,
// each dated by the day it was made (initiated), else the day it was posted.
Dump dumpOf(const QString& path)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    tool.setProcessEnvironment(env);
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(kDumpTool, {path});
    tool.waitForFinished(60000);
    Dump dump;
    enum { None, Account, Transaction } block = None;
    Line line;
    QString initiated, posted;
    auto close = [&] {
        if (block == Transaction) {
            line.date = !initiated.isEmpty() ? initiated : !posted.isEmpty() ? posted : QStringLiteral("-");
            dump.lines.push_back(line);
        }
        block = None;
        line = Line{};
        initiated.clear();
        posted.clear();
    };
    for (const QString& raw : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (raw.startsWith(QLatin1String("ofx_proc_"))) {
            close();
            block = raw.startsWith(QLatin1String("ofx_proc_account(")) ? Account
                    : raw.startsWith(QLatin1String("ofx_proc_transaction(")) ? Transaction
                                                                              : None;
            continue;
        }
        const qsizetype colon = raw.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = raw.left(colon).trimmed();
        // An account identifier is printed as libofx hands it over (a card's ends in a blank).
        QString value = raw.mid(colon + 1);
        if (value.startsWith(QLatin1Char(' ')))
            value.remove(0, 1);
        if (key != QLatin1String("Account ID"))
            value = value.trimmed();
        if (block == Account && key == QLatin1String("Account ID"))
            dump.accounts << value;
        if (block != Transaction)
            continue;
        if (key == QLatin1String("Account ID"))
            line.account = value;
        else if (key == QLatin1String("Financial institution's ID for this transaction"))
            line.fitid = value;
        else if (key == QLatin1String("Total money amount"))
            line.cents = std::llround(value.toDouble() * 100);
        else if (key == QLatin1String("Date initiated"))
            initiated = dumpDay(value);
        else if (key == QLatin1String("Date posted"))
            posted = dumpDay(value);
    }
    close();
    return dump;
}

// The sample files, unpacked into a folder of the test (some ship gzipped).
QString unpackedSample(const QString& name)
{
    static const QString folder = testsupport::freshFolder(QStringLiteral("libofx-samples"));
    const QString source = kSampleFolder + QLatin1Char('/') + name;
    if (!name.endsWith(QLatin1String(".gz")))
        return source;
    const QString target = folder + QLatin1Char('/') + name.chopped(3);
    if (!QFile::exists(target)) {
        QProcess gzip;
        gzip.setStandardOutputFile(target);
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), source});
        gzip.waitForFinished(30000);
    }
    return target;
}

class PublicStatementsTest : public importtest::FacadeFixture {
protected:
    FinanceDataImporterBasePtr loadPath(const QString& path)
    {
        m_delegates.push_back(std::make_shared<RecordingDelegate>());
        return load(path, m_delegates.back());
    }
    std::vector<std::shared_ptr<RecordingDelegate>> m_delegates;
};

// ---------------------------------------------------------------------------
// libofx's sample statements

TEST_F(PublicStatementsTest, LibofxSamplesMatchItsDumpToolAndCommit)
{
    ASSERT_TRUE(QFile::exists(kDumpTool)) << "the dump tool is missing: run scripts/setup.sh";
    const char* samples[] = {
        "ofx_spec160_stmtrs_example.sgml",  // 1.6 SGML bank statement
        "ofx_spec201_stmtrs_example.xml.gz",  // 2.x XML bank statement
        "another-example.xml",
        "example-listing1.xml",
        "example-listing2.xml",
        "ofx-2.1.1-sect-13.12.ofx.gz",  // investment statement
        "ofx-2.1.1-sect-16.5.3.2.ofx",  // bank and credit card statements in one file
        "ofx-2.1.1-sect-16.5.4.2.ofx",
        "ofx-2.1.1-sect-16.5.6.2.ofx",
        "ofx-2.1.1-sect-16.5.6.5.ofx",
        "ofx-2.1.1-sect-8.5.5.ofx",  // accounts, no transactions
        "fake1.ofx.gz",              // generated statements of a hundred records and more
        "fake2.ofx.gz",
        "fake3.ofx.gz",
    };
    for (const char* name : samples) {
        SCOPED_TRACE(name);
        const QString path = unpackedSample(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::exists(path)) << "the sample is missing: run scripts/setup.sh";
        const Dump expected = dumpOf(path);
        ASSERT_FALSE(expected.accounts.isEmpty());

        auto importer = loadPath(path);
        ASSERT_TRUE(importer);
        ASSERT_TRUE(m_delegates.back()->loadResult);
        QStringList accounts;
        std::vector<Line> lines;
        for (const auto& account : importer->accountsArray()) {
            if (account->ID.isEmpty())
                continue;  // an account only named by a transfer or ATM record
            accounts << account->ID;
            for (const auto& t : account->transactionsArray)
                lines.push_back({account->ID, t->ID, std::llround(t->amount * 100), day(t->storedDate())});
        }
        QStringList expectedAccounts = expected.accounts;
        expectedAccounts.sort();
        accounts.sort();
        EXPECT_EQ(accounts, expectedAccounts);
        std::vector<Line> want = expected.lines;
        std::sort(want.begin(), want.end());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, want);

        // Into a store: every record of the file becomes one transaction of its account.
        const auto stored = commitAll(importer);
        EXPECT_EQ(importer->importCounts().failed, 0);
        size_t storedCount = 0, fileCount = 0;
        for (size_t i = 0; i < stored.size(); ++i) {
            if (importer->accountsArray()[i]->ID.isEmpty())
                continue;  // the cash side of ATM records
            storedCount += stored[i]->transactionsHistory<Transaction>().size();
            fileCount += importer->accountsArray()[i]->transactionsArray.size();
        }
        EXPECT_EQ(storedCount, fileCount);
    }
}

// The reproducers of parser faults and the files libofx itself fails: the
// load answers false, keeps nothing, the process lives on and stderr stays quiet.
TEST_F(PublicStatementsTest, LibofxFaultReproducersAndFailingSamplesFailCleanly)
{
    const char* samples[] = {
        "heap-buffer-overflow-1.ofx", "heap-buffer-overflow-2.ofx", "null-ptr-deref-1.ofx", "null-ptr-deref-2.ofx",
        "use-after-free.ofx",         "downcast.ofx",               "failing-ofx-file1.xml", "failing-ofx-file2.xml",
    };
    importtest::StderrCapture err;
    for (const char* name : samples) {
        SCOPED_TRACE(name);
        const QString path = unpackedSample(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::exists(path)) << "the sample is missing: run scripts/setup.sh";
        auto importer = loadPath(path);
        ASSERT_TRUE(importer);
        EXPECT_EQ(m_delegates.back()->finishedLoading, 1);
        EXPECT_FALSE(m_delegates.back()->loadResult);
        EXPECT_TRUE(importer->accountsArray().empty());
        EXPECT_TRUE(importer->payeesArray().isEmpty());
    }
    const QByteArray printed = err.text();
    EXPECT_LT(printed.size(), 400) << printed.left(600).constData();
}

// ---------------------------------------------------------------------------
// MT940 statements in the layouts banks send

TEST_F(PublicStatementsTest, Mt940SuiteLoadsTheStatementsValuesAndCommits)
{
    struct Entry {
        const char* date;
        double amount;
        const char* payee;
        const char* desc;  // null: none
        const char* cheque;
    };
    struct Account {
        const char* name;
        const char* id;
        double balance;
        std::vector<Entry> entries;
    };
    struct File {
        const char* name;
        std::vector<Account> accounts;
    } files[] = {
        // SWIFT blocks, CRLF, a statement over two pages (":60M:"/":62M:"), structured
        // ":86:" texts over two lines, a SWIFT type code ("S103"), the closing balances.
        {"savings_two_pages.mt940",
         {{"10020030/0004711 0104SAV0001",
           "0104SAV0001",
           2500.0,
           {{"2010-01-04", 1500.0, "166?00GUTSCHRIFT?20Gehalt Januar?21ACME GMBH?3010020030 ?310000123456?32ACME GMBH", nullptr, ""},
            {"2010-01-05", -35.2, "STADTWERKE", "105?00LASTSCHRIFT?20Strom Januar", ""},
            {"2010-01-06", -120.0, "MEYER TRADING", "Invoice 4471", ""},
            {"2010-01-07", 0.99, "Zinsen", nullptr, ""}}}}},
        // No SWIFT blocks, Latin 1, ":28:", a debit opening balance, a cheque, a funds code.
        {"giro_latin1.txt",
         {{"37040044/0532013000 STARTUMS",
           "STARTUMS",
           -310.5,
           {{"2010-02-01", -45.0, "B\xC3\x84" "CKEREI KR\xC3\x9CGER", "Scheck 4711", "004711"},
            {"2010-02-02", 1250.0, "\xC3\x9C" "berweisung M\xC3\xBCller Miete Februar", nullptr, ""},
            {"2010-02-03", -19.99, "", nullptr, ""}}}}},
        // Three accounts, listed by identification; one statement has balances only
        // and adds no account; reversals; a bank reference right after the type code.
        {"two_accounts.swi",
         {{"FR1420041010050500013M02606 FR-STMT-5",
           "FR-STMT-5",
           0.0,
           {{"2010-03-04", 300.0, "VIR SEPA EMPLOYEUR", nullptr, ""}, {"2010-03-04", -12.0, "FRAIS", "", ""}}},
          {"GB29NWBK60161331926819 GB-STMT-88",
           "GB-STMT-88",
           1000.0,
           {{"2010-03-01", 20.0, "REVERSAL GROCER", "Reversed card payment", ""},
            {"2010-03-02", -15.0, "Cheque returned", nullptr, ""}}}}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        auto importer = loadPath(QStringLiteral(TALLORA_SOURCE_DIR "/tests/fixtures/import/mt940/") + QString::fromLatin1(file.name));
        ASSERT_TRUE(importer);
        ASSERT_TRUE(m_delegates.back()->loadResult);
        const auto& accounts = importer->accountsArray();
        ASSERT_EQ(accounts.size(), file.accounts.size());
        for (size_t a = 0; a < accounts.size(); ++a) {
            const auto& want = file.accounts[a];
            EXPECT_EQ(accounts[a]->name, QString::fromUtf8(want.name));
            EXPECT_EQ(accounts[a]->ID, QString::fromUtf8(want.id));
            EXPECT_DOUBLE_EQ(accounts[a]->balance, want.balance);
            ASSERT_EQ(accounts[a]->transactionsArray.size(), want.entries.size()) << want.name;
            for (size_t i = 0; i < want.entries.size(); ++i) {
                const auto& t = accounts[a]->transactionsArray[i];
                const auto& e = want.entries[i];
                SCOPED_TRACE(i);
                EXPECT_EQ(day(t->storedDate()), QString::fromLatin1(e.date));
                EXPECT_DOUBLE_EQ(t->amount, e.amount);
                EXPECT_EQ(t->payeeName, QString::fromUtf8(e.payee));
                EXPECT_EQ(t->desc.isNull(), e.desc == nullptr);
                if (e.desc) {
                    EXPECT_EQ(t->desc, QString::fromUtf8(e.desc));
                }
                EXPECT_EQ(t->checkbookNumber, QString::fromLatin1(e.cheque));
            }
        }

        const auto stored = commitAll(importer);
        EXPECT_EQ(importer->importCounts().failed, 0);
        for (size_t a = 0; a < stored.size(); ++a) {
            auto list = stored[a]->transactionsHistory<Transaction>();
            ASSERT_EQ(list.size(), file.accounts[a].entries.size());
            double sum = 0, want = 0;
            for (const auto& t : list)
                sum += t->amount();
            for (const auto& e : file.accounts[a].entries)
                want += e.amount;
            EXPECT_NEAR(sum, want, 1e-9);
        }
    }
}

} // namespace
