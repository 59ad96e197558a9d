// The parts of a long OFX statement parsed at once in helper processes:
// what they load is what parsing the parts here loads, record for record; a
// helper that fails leaves its parts to this process; and a helper's answer
// is taken only when whole and well formed.
#include "core/import/OFXHelperProcesses.h"
#include "core/foundation/LibraryFolder.h"
#include "core/import/OFXImporter.h"
#include "ImportTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// An investment statement: a bank record among the trades, which libofx
// hands over as transactions of the account too.
QByteArray investmentStatement(int trades)
{
    QByteArray body;
    for (int i = 0; i < trades; ++i) {
        // The settlement day is two after the trade and wraps within the month: record 0 trades on
        // 01 and settles on 03, record 27 trades on 28 and settles on 02. The total follows the
        // units, so record 1 buys 2 at 10.5 for 21.00.
        body += QStringLiteral("<BUYSTOCK>\n<INVBUY>\n<INVTRAN>\n<FITID>B%1\n<DTTRADE>202403%2\n<DTSETTLE>202403%3\n<MEMO>Buy %1\n</INVTRAN>\n"
                               "<SECID>\n<UNIQUEID>12345678%4\n<UNIQUEIDTYPE>CUSIP\n</SECID>\n<UNITS>%5\n<UNITPRICE>10.5\n<TOTAL>-%6\n"
                               "<SUBACCTSEC>CASH\n<SUBACCTFUND>CASH\n</INVBUY>\n<BUYTYPE>BUY\n</BUYSTOCK>\n")
                    .arg(i)
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                    .arg(1 + (i + 2) % 28, 2, 10, QLatin1Char('0'))
                    .arg(i % 10)
                    .arg(1 + i % 9)
                    .arg(10.5 * (1 + i % 9), 0, 'f', 2)
                    .toLatin1();
        // Every third trade is followed by a bank record, which makes 10 for 30 trades. Its FITID
        // starts with C and the trade's with B, so the two never share one.
        if (i % 3 == 0)
            body += QStringLiteral("<INVBANKTRAN>\n<STMTTRN>\n<TRNTYPE>CREDIT\n<DTPOSTED>202403%1\n<TRNAMT>%2.00\n<FITID>C%3\n<NAME>Dividend %3\n"
                                   "</STMTTRN>\n<SUBACCTFUND>CASH\n</INVBANKTRAN>\n")
                        .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                        .arg(1 + i % 40)
                        .arg(i)
                        .toLatin1();
    }
    return "OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\nCOMPRESSION:NONE\nOLDFILEUID:NONE\n"
           "NEWFILEUID:NONE\n\n<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<DTSERVER>20240331\n"
           "<LANGUAGE>ENG\n</SONRS>\n</SIGNONMSGSRSV1>\n<INVSTMTMSGSRSV1>\n<INVSTMTTRNRS>\n<TRNUID>1\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n"
           "</STATUS>\n<INVSTMTRS>\n<DTASOF>20240331\n<CURDEF>USD\n<INVACCTFROM>\n<BROKERID>broker.example\n<ACCTID>777\n</INVACCTFROM>\n"
           "<INVTRANLIST>\n<DTSTART>20240301\n<DTEND>20240331\n" +
           body + "</INVTRANLIST>\n</INVSTMTRS>\n</INVSTMTTRNRS>\n</INVSTMTMSGSRSV1>\n</OFX>\n";
}

class OfxHelperProcessesTest : public ::testing::Test {
protected:
    void SetUp() override { importtest::pinLocaleAndZone(); }
    void TearDown() override
    {
        OFXImporter::setRecordsPerParse(OFXImporter::kRecordsPerParse);
        OFXImporter::setHelperProcesses(0);
        OFXHelperProcesses::setFaultForTesting(OFXHelperProcesses::Fault::None);
        OFXImporter::setParserModulePathForTesting(QString());
        importtest::unpinLocaleAndZone();
    }
    // The file loaded with the parts (of `per` records) parsed by that many
    // helpers (1: here); what it loaded, or "not loaded".
    QStringList loaded(const QByteArray& bytes, size_t per, size_t helpers)
    {
        const QString path = importtest::writeFile(QStringLiteral("ofx-helpers"), QStringLiteral("statement.ofx"), bytes);
        OFXImporter::setRecordsPerParse(per);
        OFXImporter::setHelperProcesses(helpers);
        OFXImporter importer(QUrl::fromLocalFile(path));
        if (!importer.loadFromSourceData())
            return {QStringLiteral("not loaded")};
        return importtest::ofxDump(importer);
    }
};

TEST_F(OfxHelperProcessesTest, PartsParsedInHelpersLoadAsPartsParsedHere)
{
    using importtest::ofxStatement;
    // 60 records at 7 a part make nine parts, the last with 4 records.
    const QByteArray bank = ofxStatement(false, false, 60);
    QByteArray errorStatus = bank;
    // The pattern runs on to the statement's opening tag, so the same status in the sign-on stays
    // at 0 and only the statement reports an error.
    errorStatus.replace("<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<STMTRS>", "<CODE>2000\n<SEVERITY>ERROR\n</STATUS>\n<STMTRS>");
    // The sizes of the parts are chosen for their remainders: 25 records by 3 leave a last part of
    // one, 40 by 6 a last part of 4, and 2500 by 2000 just two parts. The cases that must not load
    // check that helpers do not turn a failed load into a partial one.
    struct Case {
        const char* name;
        QByteArray bytes;
        size_t per;
        bool loads;
    } cases[] = {
        {"bank statement", bank, 7, true},
        {"bank statement written unevenly", importtest::unevenOfx(bank), 7, true},
        {"bank statement (XML)", ofxStatement(true, false, 45), 4, true},
        {"card statement", ofxStatement(false, true, 40), 6, true},
        {"last part of one record", ofxStatement(false, false, 25), 3, true},
        {"long statement, its records converted on threads", importtest::unevenOfx(ofxStatement(false, false, 2500)), 2000, true},
        {"investment records (parsed whole)", investmentStatement(30), 4, true},
        {"cut short after its records", bank.left(bank.indexOf("</STMTRS>")), 7, false},
        {"status of severity ERROR", errorStatus, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One helper means parsing in this process, so this is the result the runs with helpers
        // are held against.
        const QStringList here = loaded(c.bytes, c.per, 1);
        // Checks the reference itself, as two loads that both failed would also be equal. An
        // account line and one more line make a size above 1; a failed load has just one.
        EXPECT_EQ(here.size() > 1, c.loads) << here.join(QLatin1Char('\n')).toStdString();
        // 0 is the setting that TearDown puts back, tried here beside two fixed counts.
        for (size_t helpers : {size_t(2), size_t(3), size_t(0)}) {
            // Made anew for each count, so a message is charged to the run that printed it.
            testsupport::StderrCapture capture(true);
            EXPECT_EQ(loaded(c.bytes, c.per, helpers), here) << helpers << " helpers";
            // The helpers parsed the parts: none fell back to this process.
            const QByteArray printed = capture.text();
            // The comparison above cannot show a fallback, since parts parsed here give the same
            // records; only the message tells.
            EXPECT_FALSE(printed.contains("parses in this process")) << helpers << " helpers: " << printed.left(600).constData();
        }
    }
}

// The parts as the helper program reads them back: whole, or refused when
// cut short, when a bound leaves the file or goes back, or when the parts
// named and the paths given disagree.
TEST_F(OfxHelperProcessesTest, APartsDescriptionReadsBackOrIsRefused)
{
    // The bounds below are offsets into this text: 4 for the head, then 22 bytes a record, which
    // gives 26 and 48. There is one bound more than there are records, the last being the end of
    // the last record.
    const std::string file = "head<STMTTRN>one</STMTTRN><STMTTRN>two</STMTTRN>tail";
    OfxStatementParts parts;
    parts.file = file;
    parts.bounds = {4, 26, 48};
    // Two records at one a part make two parts, so there have to be two paths.
    parts.recordsPerPart = 1;
    parts.paths = {"/tmp/part-0.ofx", "/tmp/part-1.ofx"};
    auto described = [](const OfxStatementParts& p) {
        // A file in memory only, so the description goes through a real descriptor without leaving
        // anything on disk.
        const int fd = ::memfd_create("parts-test", MFD_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(writeOfxPartsDescription(fd, p));
        std::string bytes(size_t(::lseek(fd, 0, SEEK_END)), '\0');
        // Reads from offset 0 whatever the file position is, which the lseek() above has left at
        // the end.
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        ::close(fd);
        return bytes;
    };
    const std::string whole = described(parts);
    OfxStatementParts back;
    ASSERT_TRUE(readOfxPartsDescription(whole, back));
    EXPECT_EQ(back.file, parts.file);
    EXPECT_EQ(back.bounds, parts.bounds);
    EXPECT_EQ(back.recordsPerPart, parts.recordsPerPart);
    EXPECT_EQ(back.paths, parts.paths);

    // Changes a copy, so each case departs from the valid parts only in what its change does. The
    // writer has to accept the result, since described() expects success: refusing is left to the
    // reader.
    auto changed = [&](auto change) {
        OfxStatementParts p = parts;
        change(p);
        return described(p);
    };
    // Where it can, a case breaks one rule and keeps the others. The bounds 4, 30, 26 all lie
    // inside the 52 bytes and only their order is wrong. With 5 records a part, two records need
    // one part, so one path is dropped to make the count agree and the part size alone is at
    // fault. Without records there are no paths either, and that is still refused.
    const struct {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"cut short", whole.substr(0, whole.size() - 1)},
        {"one byte more", whole + "x"},
        {"only its sizes", whole.substr(0, 40)},
        {"a bound past the file", changed([](OfxStatementParts& p) { p.bounds.back() = 4096; })},
        {"bounds going back", changed([](OfxStatementParts& p) { p.bounds = {4, 30, 26}; })},
        {"a path too few", changed([](OfxStatementParts& p) { p.paths.pop_back(); })},
        {"an empty path", changed([](OfxStatementParts& p) { p.paths.back().clear(); })},
        {"no records", changed([](OfxStatementParts& p) { p.bounds = {4}; p.paths.clear(); })},
        {"parts longer than the records", changed([](OfxStatementParts& p) { p.recordsPerPart = 5; p.paths.pop_back(); })},
    };
    // Each case reads into new parts, so nothing of an earlier one can influence it.
    for (const auto& c : refused) {
        OfxStatementParts out;
        EXPECT_FALSE(readOfxPartsDescription(c.bytes, out)) << c.name;
    }
}

TEST_F(OfxHelperProcessesTest, PartsOfAFailedHelperParseHere)
{
    // 40 records at 5 a part make eight parts, shared below among three helpers.
    const QByteArray bytes = importtest::unevenOfx(importtest::ofxStatement(false, false, 40));
    const QStringList expected = loaded(bytes, 5, 1);
    // More than 40 lines means an account line and all the records were loaded. Without this, a
    // reference that failed to load could match runs that failed as well.
    ASSERT_GT(expected.size(), 40);
    const std::pair<const char*, OFXHelperProcesses::Fault> faults[] = {
        {"killed in its answer", OFXHelperProcesses::Fault::Crash},
        {"noise for an answer", OFXHelperProcesses::Fault::Garbage},
        {"answer cut short", OFXHelperProcesses::Fault::CutShort},
    };
    // The parts' folders and libofx's working copies go under a folder of this test's own.
    const QByteArray temporary = qgetenv("TMPDIR");
    const QString folder = testsupport::freshFolder(QStringLiteral("ofx-helpers-tmp"));
    qputenv("TMPDIR", QFile::encodeName(folder));
    // The pipes this process holds open. Other descriptors may come and go
    // meanwhile (the runtime's own, under a sanitizer), so only pipes count.
    auto pipes = [] {
        QSet<QString> open;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        // The entries of this folder that lead to pipes count as FIFOs, which QDir lists only when
        // asked for System. Each pipe is kept with its descriptor number, so a number taken over
        // by another pipe counts as new.
        for (const QString& fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
            if (const QString target = QFile::symLinkTarget(fds.filePath(fd)); target.contains(QLatin1String("pipe:")))
                open.insert(fd + QLatin1Char('=') + target);
        return open;
    };
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        // Stays in force until the next turn or TearDown. The reference was loaded before any
        // fault was set.
        OFXHelperProcesses::setFaultForTesting(fault);
        // Taken again for each fault, so pipes that were open before this load are not charged to
        // it.
        const QSet<QString> open = pipes();
        testsupport::StderrCapture capture(true);
        EXPECT_EQ(loaded(bytes, 5, 3), expected);
        const QByteArray printed = capture.text();
        // The counterpart of the check in the first test: equal records alone would not show that
        // the fault took effect, only the message that a part fell back does.
        EXPECT_TRUE(printed.contains("parses in this process: its helper")) << printed.left(600).constData();
        // Nothing of the parts is left behind, no pipe left open.
        const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        // Only pipes that are new since the load began remain after the subtraction.
        const QStringList leftOpen = QStringList((pipes() - open).values());
        EXPECT_TRUE(leftOpen.isEmpty()) << leftOpen.join(QLatin1Char(' ')).toStdString();
    }
    // Null means the variable was not set before, so it is removed again and not left behind as an
    // empty one.
    if (temporary.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", temporary);
}

TEST_F(OfxHelperProcessesTest, AnAnswerIsTakenOnlyWhenWholeAndWellFormed)
{
    // Texts that point nowhere near the answer: reading must copy nothing but their bytes.
    const std::string memo(4096, 'm');
    OfxParseEvent account;
    account.kind = OfxParseEvent::Kind::Account;
    account.account = {{true, "1 42"}, "Checking", true, 2};
    OfxParseEvent bare;
    bare.kind = OfxParseEvent::Kind::Transaction;
    bare.transaction.fitid = {true, ""};  // valid and empty: not the same as absent
    bare.transaction.accountId = {true, "1 42"};
    OfxParseEvent full = bare;
    // One accented letter in two bytes of UTF-8, so the text is 3 bytes long; the offsets below
    // count bytes, not letters.
    full.transaction.fitid = {true, "F\xc3\xa9"};
    full.transaction.checkNumber = {true, "301"};
    full.transaction.memo = {true, memo};
    full.transaction.name = {true, "Payee"};
    full.transaction.payeeId = {true, "P1"};
    full.transaction.amountValid = true;
    // Has no exact binary form, so the plain equality below holds only if the number comes back
    // without going through rounded text.
    full.transaction.amount = -0.1;
    full.transaction.typeValid = true;
    full.transaction.type = 7;
    OfxParseEvent status;
    status.kind = OfxParseEvent::Kind::Status;
    status.status = {true, 2};
    // The second part has no events and a result of -1: a parse that failed is a whole answer too,
    // and must not look like missing bytes.
    std::vector<OfxHelperPart> parts(2);
    parts[0].result = 0;
    parts[0].events = {status, account, full, bare};
    parts[1].result = -1;
    const QByteArray answer = OFXHelperProcesses::answerOf(parts);

    // Read back field for field, each part with the bytes it used.
    qsizetype used = 0;
    OfxHelperPart first;
    ASSERT_EQ(OFXHelperProcesses::readPart(answer, used, first), OFXHelperProcesses::Reading::Whole);
    // Has to stop on a difference, as the checks below index the four events.
    ASSERT_EQ(first.events.size(), 4u);
    EXPECT_EQ(first.result, 0);
    EXPECT_EQ(first.events[0].status.severity, 2);
    EXPECT_EQ(first.events[1].account.id.bytes, "1 42");
    EXPECT_EQ(first.events[1].account.name, "Checking");
    EXPECT_EQ(first.events[1].account.type, 2);
    const OfxTransactionFields& t = first.events[2].transaction;
    EXPECT_EQ(t.fitid.bytes, "F\xc3\xa9");
    EXPECT_EQ(t.memo.bytes, memo);
    EXPECT_EQ(t.checkNumber.bytes, "301");
    EXPECT_EQ(t.amount, -0.1);
    EXPECT_EQ(t.type, 7);
    const OfxTransactionFields& b = first.events[3].transaction;
    // A field that is present but empty must point somewhere, so that it stays distinct from an
    // absent one.
    EXPECT_TRUE(b.fitid.valid && b.fitid.bytes.data() != nullptr && b.fitid.bytes.empty());
    EXPECT_FALSE(b.memo.valid || b.name.valid || b.amountValid || b.typeValid);
    OfxHelperPart second;
    qsizetype rest = 0;
    // Reads from the end of the first part; the count that comes back starts from there and not
    // from the start of the answer.
    ASSERT_EQ(OFXHelperProcesses::readPart(QByteArrayView(answer).sliced(used), rest, second), OFXHelperProcesses::Reading::Whole);
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(second.result, -1);
    // The two lengths add up to the whole answer, so no byte is left unread between the parts or
    // after them.
    EXPECT_EQ(used + rest, answer.size());

    // Every answer that stops short of a part's end waits for more.
    for (qsizetype size = 0; size < used; ++size) {
        OfxHelperPart part;
        qsizetype u = 0;
        ASSERT_EQ(OFXHelperProcesses::readPart(answer.first(size), u, part), OFXHelperProcesses::Reading::Short) << size;
        EXPECT_FALSE(part.parsed);
    }

    // Bytes no helper writes are refused, wherever they stand.
    const qsizetype accountAt = OFXHelperProcesses::answerOf({{true, 0, {status}, {}}}).size() - 5;
    const qsizetype transactionAt = accountAt + OFXHelperProcesses::answerOf({{true, 0, {account}, {}}}).size() - 5;
    // Overwrites as many bytes as it is given, so the answer keeps its length and the offsets stay
    // right.
    auto with = [&](qsizetype at, QByteArrayView bytes) { return QByteArray(answer).replace(at, bytes.size(), bytes.toByteArray()); };
    // The two bytes of a text's length, in this machine's own byte order.
    auto textLength = [](quint16 n) { return QByteArray(reinterpret_cast<const char*>(&n), sizeof n); };
    // Steps over what stands before the memo: 1 byte of kind, 1 of flags, 8 of amount, 4 of type,
    // then three texts with 2 bytes of length each, the FITID of 3 bytes, the account of 4 and the
    // check number of 3. That makes 30 bytes.
    const qsizetype memoLengthAt = transactionAt + 1 + 1 + 8 + 4 + (2 + 3) + (2 + 4) + (2 + 3);
    // Each case spoils one place in an otherwise valid answer. The account has two flags, so 7
    // sets a third bit that means nothing. The full transaction has all eight of its fields, one
    // bit each; 0xf7 clears only the memo's, while the memo's 4096 bytes still follow.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"unknown kind", with(0, "\x09")},
        {"account flags beyond their two", with(accountAt + 1, "\x07")},
        {"status valid flag of 2", with(1, "\x02")},
        {"text longer than a field holds", with(memoLengthAt, textLength(4097))},
        {"text of an absent field", with(transactionAt + 1, "\xf7")},  // the memo absent, its text there
    };
    for (const Case& c : cases) {
        OfxHelperPart part;
        qsizetype u = 0;
        // Malformed and not Short: no further bytes could make these valid, so waiting for more
        // would be of no use.
        EXPECT_EQ(OFXHelperProcesses::readPart(c.bytes, u, part), OFXHelperProcesses::Reading::Malformed) << c.name;
        EXPECT_FALSE(part.parsed) << c.name;
    }
}

} // namespace

// A file parsed in this process reaches libofx through the parser module:
// without a module that loads and has the parser's entry, the file is not
// read (the wizard then says it could not be read) and the log says which
// module and why; the module beside the library reads it.
TEST_F(OfxHelperProcessesTest, AFileParsedHereNeedsTheParserModule)
{
    const QByteArray bank = importtest::ofxStatement(false, false, 20);
    const QString notALibrary = importtest::writeFile(QStringLiteral("ofx-module"), QStringLiteral("notes.so"), "not a library\n");
    const struct Case {
        const char* name;
        QString module;
        const char* logged;
    } cases[] = {
        {"absent", QDir(QFileInfo(notALibrary).absolutePath()).filePath(QStringLiteral("absent.so")), "did not load"},
        {"not a library", notALibrary, "did not load"},
        {"without the entry", QString::fromStdString(tallora::libraryFolder()) + QStringLiteral("/libTalloraMac.so"), "has no entry point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OFXImporter::setParserModulePathForTesting(c.module);
        testsupport::StderrCapture capture(true);
        EXPECT_EQ(loaded(bank, 7, 1), QStringList{QStringLiteral("not loaded")});
        const QByteArray printed = capture.text();
        EXPECT_TRUE(printed.contains(c.logged)) << printed.constData();
        EXPECT_TRUE(printed.contains(QFile::encodeName(c.module))) << printed.constData();
        EXPECT_TRUE(printed.contains("the parser module is missing")) << printed.constData();
    }
    OFXImporter::setParserModulePathForTesting(QString());
    EXPECT_TRUE(QFileInfo::exists(OFXImporter::parserModulePath()));
    EXPECT_GT(loaded(bank, 7, 1).size(), 1);
}
