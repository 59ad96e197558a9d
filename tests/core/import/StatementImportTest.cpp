// OFX/QFX, MT940 and CSV files through loading (and for CSV the column
// mapping and conversion) into import records, and through the facade's
// import frame into the store.
#include "core/foundation/DateHelper.h"
#include "core/import/CSVImporter.h"
#include "core/import/MTImporter.h"
#include "core/import/OFXImporter.h"
#include "core/import/TextEncodingDetector.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "platform/foundation/UserDefaults.h"
#include "ImportTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <random>
#include <mutex>


namespace {

using importtest::RecordingDelegate;

// Each load goes through loadBytes, which files the delegate it used at the end of m_delegates. A
// test therefore reads the result of its latest load from m_delegates.back(), and must do so
// before loading another file. The conversion of CSV rows and the commit into the store are
// separate steps that the tests take themselves.
class StatementImportTest : public importtest::FacadeFixture {
protected:
    // Writes the bytes to a file of the given name and loads that file. The name has to survive
    // because it can show in the result: a CSV file "us_bank.csv" gives an account "us_bank". A
    // failed load can still return an importer, so a non-null result says nothing about success;
    // the delegate's loadResult does.
    FinanceDataImporterBasePtr loadBytes(const QString& name, const QByteArray& bytes, std::shared_ptr<RecordingDelegate> delegate = nullptr)
    {
        if (!delegate)
            delegate = std::make_shared<RecordingDelegate>();
        // The delegate is stored before the path is built, so the count gives each load a
        // directory of its own: "statements-1" for the first, "statements-2" for the next. Two
        // loads in one test can then use the same file name without the second overwriting the
        // first.
        m_delegates.push_back(delegate);
        const QString path = importtest::writeFile(QStringLiteral("statements-") + QString::number(m_delegates.size()), name, bytes);
        return load(path, delegate);
    }
    FinanceDataImporterBasePtr loadFixture(const QString& name) { return loadBytes(name, importtest::fixture(name)); }
    // Gives tests a fixed order to index into. The sort is stable, so transactions of equal date
    // stay in the order in which the account's history lists them.
    static std::vector<std::shared_ptr<Transaction>> byDate(const std::shared_ptr<TLAccount>& a)
    {
        auto list = a->transactionsHistory<Transaction>();
        std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x->date() < y->date(); });
        return list;
    }
    // A missing date becomes "-", so a comparison with an expected day fails with readable text
    // instead of reading an empty optional.
    static QString day(const OptionalDate& d) { return d ? DateHelper::dateToString(*d, QStringLiteral("yyyy-MM-dd")) : QStringLiteral("-"); }
    // One entry for each loadBytes call of the running test, in call order; its size also numbers
    // the directories.
    std::vector<std::shared_ptr<RecordingDelegate>> m_delegates;
};

// ---------------------------------------------------------------------------
// OFX

TEST_F(StatementImportTest, OfxStatementLoadsWithDatesFromItsOwnTextsAndCommits)
{
    auto importer = loadFixture(QStringLiteral("checking_16.ofx"));
    ASSERT_TRUE(importer);
    ASSERT_TRUE(m_delegates.back()->loadResult);
    // The ATM withdrawal adds the cash account, listed first.
    ASSERT_EQ(importer->accountsArray().size(), 2u);
    EXPECT_EQ(importer->accountsArray()[0]->name, QStringLiteral("ATM/Cash"));
    const auto& checking = importer->accountsArray()[1];
    EXPECT_EQ(checking->type, QStringLiteral("CHECKING"));
    EXPECT_EQ(checking->ID, QStringLiteral("021000021  1234567"));
    ASSERT_EQ(checking->transactionsArray.size(), 4u);
    const auto& shop = checking->transactionsArray[0];
    EXPECT_EQ(shop->ID, QStringLiteral("T-1001"));
    // The text form of an OFX amount carries six decimals, whereas MT940 records keep the text as
    // written, with its comma.
    EXPECT_EQ(shop->amountStr(), QStringLiteral("-42.500000"));
    EXPECT_EQ(day(shop->storedDate()), QStringLiteral("2024-03-04"));  // DTUSER before DTPOSTED
    EXPECT_EQ(shop->desc, QStringLiteral("Weekly shop"));               // brackets and the blank trimmed
    EXPECT_EQ(shop->payeeName, QStringLiteral("CORNER GROCERY"));
    const auto& pay = checking->transactionsArray[1];
    EXPECT_EQ(pay->payeeName, QStringLiteral("ACME PAYROLL")) << pay->desc.toStdString();
    EXPECT_EQ(pay->desc, QStringLiteral("ACME PAYROLL"));  // only a NAME: payee and description
    EXPECT_EQ(day(pay->storedDate()), QStringLiteral("2024-03-07"));
    const auto& atm = checking->transactionsArray[2];
    EXPECT_EQ(atm->transferAccountName, QStringLiteral("ATM/Cash"));
    EXPECT_TRUE(atm->payeeName.isEmpty());
    EXPECT_EQ(checking->transactionsArray[3]->checkbookNumber, QStringLiteral("301"));
    // Payees differing only in case end as the spelling met first.
    EXPECT_EQ(importer->payeesArray(), (QStringList{QStringLiteral("CORNER GROCERY"), QStringLiteral("ACME PAYROLL")}));
    EXPECT_EQ(checking->transactionsArray[3]->payeeName, QStringLiteral("ACME PAYROLL"));

    // The stored accounts come back in the importer's order, so index 1 is still the checking
    // account and index 0 the cash account that the ATM record added.
    const auto accounts = commitAll(importer);
    EXPECT_EQ(importer->importCounts().failed, 0);
    const auto stored = byDate(accounts[1]);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_DOUBLE_EQ(stored[0]->amount(), -42.5);
    EXPECT_DOUBLE_EQ(stored[1]->amount(), 1500.0);
    EXPECT_TRUE(stored[2]->isTransfer());
}

// A long statement goes to libofx in parts, each a whole statement: what it
// loads is what the whole file at once loads, record for record.
TEST_F(StatementImportTest, OfxStatementsParsedInPartsLoadAsTheWholeFile)
{
    using importtest::ofxStatement;
    using importtest::unevenOfx;
    auto dumpOf = [](const FinanceDataImporterBasePtr& importer) { return importtest::ofxDump(*importer); };
    // inParts tells whether statementRecordBounds should find places to cut. Where it should not,
    // the file is still loaded under each setting below and must give the same dump, which shows
    // that the setting does no harm to files that go whole.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool inParts;
    } cases[] = {
        {"bank statement (SGML)", ofxStatement(false, false, 160), true},
        {"bank statement written unevenly", unevenOfx(ofxStatement(false, false, 160)), true},
        {"bank statement (XML)", ofxStatement(true, false, 120), true},
        {"card statement", ofxStatement(false, true, 90), true},
        {"fixture with an ATM record", importtest::fixture(QStringLiteral("checking_16.ofx")), true},
        {"two statements: parsed whole", importtest::fixture(QStringLiteral("transfers_2x.ofx")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty answer means that the file cannot be cut, hence the negation.
        EXPECT_EQ(OFXImporter::statementRecordBounds(c.bytes).empty(), !c.inParts);
        // Zero turns the cutting off, which gives the reference dump that the loads in parts are
        // held against.
        OFXImporter::setRecordsPerParse(0);
        auto whole = loadBytes(QStringLiteral("whole.ofx"), c.bytes);
        ASSERT_TRUE(whole && m_delegates.back()->loadResult);
        const QStringList expected = dumpOf(whole);
        // The sizes reach different ends of a list. Of 160 records, parts of 2 come out even,
        // parts of 7 leave 6 over (22 times 7 is 154) and parts of 97 leave 63. For the card
        // statement of 90 records, 97 is more than the whole list.
        for (size_t per : {size_t(2), size_t(7), size_t(97)}) {
            OFXImporter::setRecordsPerParse(per);
            auto parts = loadBytes(QStringLiteral("parts.ofx"), c.bytes);
            ASSERT_TRUE(parts && m_delegates.back()->loadResult) << per;
            EXPECT_EQ(dumpOf(parts), expected) << per;
        }
    }
    // The setting is static, so it outlasts the importers and this test; the default goes back for
    // the tests that follow.
    OFXImporter::setRecordsPerParse(OFXImporter::kRecordsPerParse);

    // A list holding more than whole records, or a record left open, goes whole.
    const QByteArray good = ofxStatement(false, false, 3);
    QByteArray unclosed = good;
    // Ten is the length of "</STMTTRN>". With the first closing tag gone, the second record opens
    // while the first is still open.
    unclosed.replace(unclosed.indexOf("</STMTTRN>"), 10, "");
    QByteArray between = good;
    // Adding 10 steps past the first closing tag, so the extra element lands between two records,
    // where nothing but blanks may stand.
    between.insert(between.indexOf("</STMTTRN>") + 10, "<X>1\n");
    // The last two break the rule of one plain statement per file: the doubled file has two
    // transaction lists, and the other has its "<STMTRS>" turned into an investment statement.
    const QByteArray bounded[] = {unclosed, between, good + good, QByteArray(good).replace("<STMTRS>", "<INVSTMTRS>")};
    for (const QByteArray& b : bounded)
        EXPECT_TRUE(OFXImporter::statementRecordBounds(b).empty());
    const auto bounds = OFXImporter::statementRecordBounds(ofxStatement(false, false, 3));
    // Three records give four bounds: the start of each and the end of the last. Two neighbouring
    // bounds thus enclose one record together with the blanks that follow it.
    ASSERT_EQ(bounds.size(), 4u);
}

// The dates of each record as a search of the record for each of its tags
// finds them: what OFXImporter::scanTransactionDates must answer.
std::vector<OFXImporter::DateTexts> datesBySearchPerTag(const QByteArray& bytes)
{
    // A value runs from behind its tag to the next '<', CR or LF, or to the end of the record, so
    // "<FITID> a b " before a line end gives "a b". The blanks go before the cut to 33 characters,
    // so leading ones do not use up the length. A tag that is absent and a tag without a value
    // compare equal, since QString treats null and empty as the same in ==.
    auto text = [](QByteArrayView record, QByteArrayView tag) {
        const qsizetype at = record.indexOf(tag);
        if (at < 0)
            return QString();
        const qsizetype start = at + tag.size();
        qsizetype end = start;
        while (end < record.size() && record[end] != '<' && record[end] != '\r' && record[end] != '\n')
            ++end;
        return QString::fromLatin1(record.sliced(start, end - start)).trimmed().left(33);
    };
    // The two record kinds name their dates differently but fill the same fields: "<DTTRADE>"
    // lands in dtUser and "<DTSETTLE>" in dtPosted. An empty view marks a field that the kind does
    // not have.
    struct Kind {
        QByteArrayView open, close, made, posted, available, amount;
    };
    const Kind kinds[] = {{"<STMTTRN>", "</STMTTRN>", "<DTUSER>", "<DTPOSTED>", "<DTAVAIL>", "<TRNAMT>"},
                          {"<INVTRAN>", "</INVTRAN>", "<DTTRADE>", "<DTSETTLE>", {}, {}}};
    std::vector<std::pair<qsizetype, OFXImporter::DateTexts>> found;
    const QByteArrayView all(bytes);
    for (const Kind& kind : kinds) {
        // Each kind is searched through the whole file by itself, so records of different kinds
        // may overlap and a tag inside both counts for both. The walk goes from one opening tag to
        // the next, whether or not the record between them was closed.
        for (qsizetype at = all.indexOf(kind.open); at >= 0;) {
            const qsizetype start = at + kind.open.size();
            const qsizetype next = all.indexOf(kind.open, start);
            qsizetype end = all.indexOf(kind.close, start);
            // A record ends at its closing tag, unless another record of the same kind opens first
            // or no closing tag follows. Then it ends at that next opening tag, or at the end of
            // the file when there is none.
            if (end < 0 || (next >= 0 && next < end))
                end = next >= 0 ? next : all.size();
            const QByteArrayView record = all.sliced(start, end - start);
            // The empty views need the check, because a search for an empty tag succeeds at
            // position 0 and would return whatever text the record begins with. The line number
            // counts from 1 and is that of the opening tag: with two line feeds before the tag, it
            // is 3.
            found.push_back({at, {text(record, "<FITID>"), text(record, kind.made), text(record, kind.posted),
                                  kind.available.isEmpty() ? QString() : text(record, kind.available),
                                  kind.amount.isEmpty() ? QString() : text(record, kind.amount), int(all.first(at).count('\n')) + 1}});
            at = next;
        }
    }
    // The list holds the bank records first and the investment records after them. Sorting by the
    // offset of the opening tag restores the file's order, in which the scan must answer.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<OFXImporter::DateTexts> out;
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

// The records of a single statement's list as searches for each tag find
// them: what OFXImporter::statementRecordBounds must answer.
std::vector<qsizetype> recordBoundsBySearch(const QByteArray& bytes)
{
    const QByteArrayView all(bytes);
    constexpr QByteArrayView open("<STMTTRN>"), close("</STMTTRN>"), listOpen("<BANKTRANLIST>"), listClose("</BANKTRANLIST>");
    // Cutting is allowed for a file with exactly one transaction list in exactly one bank or card
    // statement. Adding the two counts is sound because "<STMTRS>", with its opening bracket, does
    // not occur inside "<CCSTMTRS>".
    if (all.count(listOpen) != 1 || all.count(listClose) != 1 || all.count("<STMTRS>") + all.count("<CCSTMTRS>") != 1 || all.contains("<INVSTMTRS>"))
        return {};
    const qsizetype listStart = all.indexOf(listOpen), listEnd = all.indexOf(listClose);
    qsizetype at = all.indexOf(open, listStart);
    // The patched inputs can put the closing list tag ahead of the opening one. A list without
    // records also has no bounds, not even an end.
    if (listEnd < listStart || at < 0 || at > listEnd)
        return {};
    std::vector<qsizetype> bounds;
    while (true) {
        const qsizetype closing = all.indexOf(close, at + open.size());
        const qsizetype next = all.indexOf(open, at + open.size());
        // One faulty record voids the whole answer: its closing tag is missing or lies behind the
        // list's end, or another record opens before it. Bounds found so far are thrown away, so a
        // caller never gets a partly cut list.
        if (closing < 0 || closing > listEnd || (next >= 0 && next < closing))
            return {};
        bounds.push_back(at);
        const qsizetype end = closing + close.size();
        qsizetype k = end;
        // Blanks between records are skipped. After them must come either the end of the list or
        // the next opening tag; anything else makes the list unfit for cutting.
        while (k < listEnd && QByteArrayView(" \t\r\n").contains(all[k]))
            ++k;
        if (k == listEnd) {
            // The last bound is the end of the last closing tag, not the end of the list, so
            // trailing blanks stay outside. N records thus give N + 1 bounds.
            bounds.push_back(end);
            return bounds;
        }
        if (!all.sliced(k).startsWith(open))
            return {};
        at = k;
    }
}

// The scans of a file's records walk its tags; they find what searches for
// each tag find, on whole statements, on broken ones and on statements cut
// and patched at random.
TEST(OfxScanTest, FindsWhatASearchForEachTagFinds)
{
    // Holds both scans against their slow counterparts on the same bytes. The bounds are compared
    // as whole vectors, the dates field by field so that a failure names the record and the field.
    auto expectSame = [](const QByteArray& bytes) {
        EXPECT_EQ(OFXImporter::statementRecordBounds(bytes), recordBoundsBySearch(bytes));
        const auto expected = datesBySearchPerTag(bytes);
        const auto scanned = OFXImporter::scanTransactionDates(bytes);
        // A failed ASSERT returns from this lambda alone. That keeps the loop from indexing past
        // the shorter list, while the remaining inputs are still tried.
        ASSERT_EQ(scanned.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(scanned[i].fitid, expected[i].fitid);
            EXPECT_EQ(scanned[i].dtUser, expected[i].dtUser);
            EXPECT_EQ(scanned[i].dtPosted, expected[i].dtPosted);
            EXPECT_EQ(scanned[i].dtAvail, expected[i].dtAvail);
            EXPECT_EQ(scanned[i].trnAmt, expected[i].trnAmt);
            EXPECT_EQ(scanned[i].line, expected[i].line);
        }
    };
    // Holds one record of each kind, so the merged order is tested too. The bank record has
    // DTPOSTED ahead of DTUSER, which must not matter, and the bounds must be empty because there
    // is no "<BANKTRANLIST>".
    const QByteArray investments =
        "<OFX><INVSTMTRS><INVTRANLIST><INVBANKTRAN><STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20240302<DTUSER>20240301<FITID>C1</STMTTRN>"
        "<SUBACCTFUND>CASH</INVBANKTRAN><BUYSTOCK><INVBUY><INVTRAN><FITID>B1<DTTRADE>20240304<DTSETTLE>20240306</INVTRAN>"
        "<UNITS>3</INVBUY></BUYSTOCK></INVTRANLIST></INVSTMTRS></OFX>";
    const QByteArray whole[] = {
        importtest::ofxStatement(false, false, 40), importtest::ofxStatement(true, false, 30), importtest::ofxStatement(false, true, 20),
        importtest::unevenOfx(importtest::ofxStatement(false, false, 20)), importtest::fixture(QStringLiteral("checking_16.ofx")),
        importtest::fixture(QStringLiteral("transfers_2x.ofx")), investments,
    };
    // Small inputs aimed at the edges of the rules. In the last one the closing tags and the FITID
    // come before any record, and the final tag lacks its bracket, so the answer is one record
    // with no fields that runs to the end of the file.
    const QByteArray broken[] = {
        "",
        "<",
        "<STMTTRN><FITID> a b \r\n<DTUSER>2024<STMTTRN><DTPOSTED>x",           // closed by the next one, texts up to CR and '<'
        "<STMTTRN><FITID>",                                                       // open at the end
        "<STMTTRN><INVTRAN><FITID>7</STMTTRN><DTTRADE>1</INVTRAN><DTSETTLE>2",   // the kinds overlap
        "<STMTTRN><FITID>1<FITID>2<DTUSER>3</STMTTRN><DTUSER>4",                  // the first of a field counts
        "<STMTTRN><FITID>  a very long identifier with inner spaces that goes on\n</STMTTRN>",
        "<STMTTRN><DTPOSTED>\xA0\t 20240301 \xA0\v</STMTTRN>",                // Latin-1 blanks
        "<STMTTRNX><FITID>1</STMTTRN><INVTRANLIST><DTUSERX>2<DTAVAIL",          // near misses
        "</STMTTRN></INVTRAN><FITID>0<STMTTRN></STMTTRN",
    };
    for (const QByteArray& b : whole)
        expectSame(b);
    for (const QByteArray& b : broken) {
        SCOPED_TRACE(b.toStdString());
        expectSame(b);
    }
    // Cut and patched: ranges removed, tags and line ends put anywhere.
    const char* const pieces[] = {"<STMTTRN>", "</STMTTRN>", "<INVTRAN>", "</INVTRAN>", "<FITID>", "<DTUSER>", "<DTPOSTED>",
                                  "<DTAVAIL>", "<DTTRADE>",  "<DTSETTLE>", "<",         "\r\n",    " ",          "</",
                                  "<BANKTRANLIST>", "</BANKTRANLIST>", "<STMTRS>", "<CCSTMTRS>", "<INVSTMTRS>"};
    // The fixed seed makes each run produce the same inputs, so the round number in a failure's
    // trace is enough to find it again. One generator serves all rounds in sequence, so a later
    // round depends on the draws of those before it.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // The seven whole files take turns as the starting point; round 6, for instance, edits the
        // investment statement and round 7 the first bank statement again.
        QByteArray b = whole[size_t(round) % std::size(whole)];
        // Removals can use up the short input entirely. The check for emptiness stops the edits
        // then, as the position below is a remainder by the size and would divide by zero.
        for (int edit = 0; edit < 4 && !b.isEmpty(); ++edit) {
            const qsizetype at = qsizetype(random() % size_t(b.size()));
            if (random() % 2)
                b.remove(at, qsizetype(random() % 40));
            else
                b.insert(at, pieces[random() % std::size(pieces)]);
        }
        SCOPED_TRACE(round);
        expectSame(b);
    }
}

// libofx leaves the descriptor of its working copy of each file open; a
// statement parsed in many parts must not leave one per part.
TEST_F(StatementImportTest, OfxParsesLeaveNoDescriptorOfLibofxOpen)
{
    // Entries of /proc/self/fd are symbolic links to the open files. QDir::System is needed to
    // list links whose target no longer exists, as with a temporary file that was deleted while
    // open. Linux appends " (deleted)" to such a target, so the start of the file name is
    // compared, not the whole name.
    auto libofxDescriptors = [] {
        int count = 0;
        for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
            if (QFileInfo(entry.symLinkTarget()).fileName().startsWith(QLatin1String("libofxtmp")))
                ++count;
        return count;
    };
    if (!QDir(QStringLiteral("/proc/self/fd")).exists())
        GTEST_SKIP() << "no /proc/self/fd";
    // Zero parses the file in one go; 2 sends its four records to libofx in more than one parse.
    for (size_t per : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(per);
        OFXImporter::setRecordsPerParse(per);
        auto importer = loadFixture(QStringLiteral("checking_16.ofx"));
        ASSERT_TRUE(importer && m_delegates.back()->loadResult);
        // Shows that a statement was really parsed; a count of zero descriptors would otherwise
        // prove nothing.
        EXPECT_FALSE(importer->accountsArray().empty());
        EXPECT_EQ(libofxDescriptors(), 0);
    }
    OFXImporter::setRecordsPerParse(OFXImporter::kRecordsPerParse);
}

// The loading panel shows the loader's fraction: OFX (libofx says nothing of
// its progress) and CSV publish stages and their records read, rising.
TEST_F(StatementImportTest, LoadingFractionRisesWhileOfxAndCsvLoad)
{
    QByteArray ofx = "OFXHEADER:100\nDATA:OFXSGML\nVERSION:160\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\nCOMPRESSION:NONE\n"
                     "OLDFILEUID:NONE\nNEWFILEUID:NONE\n\n<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n"
                     "<DTSERVER>20240310\n<LANGUAGE>ENG\n</SONRS>\n</SIGNONMSGSRSV1>\n<BANKMSGSRSV1>\n<STMTTRNRS>\n<TRNUID>1\n<STATUS>\n"
                     "<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<STMTRS>\n<CURDEF>USD\n<BANKACCTFROM>\n<BANKID>1\n<ACCTID>42\n"
                     "<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n<DTSTART>20000101\n<DTEND>20240101\n";
    // Days stop at 28, so the date is valid in whichever month it falls. Record 13 reads 20230214,
    // -14.25, F13 and Payee 13. Each FITID is different, so no two records share an identifier.
    for (int i = 0; i < 8000; ++i)
        ofx += QStringLiteral("<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>2023%1%2\n<TRNAMT>-%3.25\n<FITID>F%4\n<NAME>Payee %5\n</STMTTRN>\n")
                   .arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i % 90).arg(i).arg(i % 50)
                   .toLatin1();
    ofx += "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>0\n<DTASOF>20240101\n</LEDGERBAL>\n</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";
    QByteArray csv = "Date,Description,Amount\n";
    // Month and day are written without padding, so the first row is "1/1/2023,Row 0,-1.25". The
    // rows are many because the load must publish several steps on its way.
    for (int i = 0; i < 60000; ++i)
        csv += QStringLiteral("%1/%2/2023,Row %3,-%4.25\n").arg(1 + i % 12).arg(1 + i % 28).arg(i).arg(1 + i % 90).toLatin1();

    // These loads are put together by hand instead of through loadBytes, because the observer has
    // to be in place before loading starts.
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("progress.ofx"), ofx}, std::pair{QStringLiteral("progress.csv"), csv}}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = importtest::writeFile(QStringLiteral("statements-progress"), name, bytes);
        auto importer = FinanceDataImporterFactory::importerForURL(QUrl::fromLocalFile(path));
        ASSERT_TRUE(importer);
        auto delegate = std::make_shared<RecordingDelegate>();
        importer->setDelegate(delegate);
        // Every value the bar is given, however busy the machine: a reader
        // that samples it could miss the steps between two of its looks.
        std::mutex seenLock;
        // Starting with 0.0 lets the observer compare with back() on its first call. Only changes
        // are stored, so a value repeated does not count as a step, while a step backwards is kept
        // and breaks the order checked below.
        std::vector<double> seen{0.0};
        importer->setLoadingFractionObserver([&](double f) {
            const std::lock_guard<std::mutex> hold(seenLock);
            if (f != seen.back())
                seen.push_back(f);
        });
        importer->loadFromSourceDataInBackgroundThread();
        // Two waits are needed. The first is for the background thread to finish; the second moves
        // the fixture's clock on by one poll interval at a time until the delegate has been told.
        ASSERT_TRUE(testsupport::spinUntil([&] { return importer->isLoadingFromSourceIsFinished(); }));
        ASSERT_TRUE(testsupport::spinUntil([&] {
            clock->advance(FinanceDataImporterBase::kLoadingPollInterval);
            return delegate->finishedLoading > 0;
        }));
        EXPECT_TRUE(delegate->loadResult);
        const std::lock_guard<std::mutex> hold(seenLock);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "the bar never goes back";
        // Both ends are left out, since a bar that jumped from 0 straight to 1 would show them as
        // well.
        const auto between = std::count_if(seen.begin(), seen.end(), [](double f) { return f > 0 && f < 1; });
        EXPECT_GE(between, 4) << "stages and records read, not one jump";
        EXPECT_EQ(importer->loadingFraction(), 1.0);
    }
}

// When both statements of a file record the same move of money, it appears as two records. Loading
// keeps the one on the first account, names the second as its counterpart and drops the other, as
// keeping both would book the move twice.
TEST_F(StatementImportTest, OfxTransferBetweenTwoAccountsOfTheFileKeepsOneSide)
{
    auto importer = loadFixture(QStringLiteral("transfers_2x.ofx"));
    ASSERT_TRUE(importer);
    ASSERT_TRUE(m_delegates.back()->loadResult);
    const auto& accounts = importer->accountsArray();
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(accounts[0]->name, QStringLiteral("Brokerage"));  // named by an XFER, not in the file
    ASSERT_EQ(accounts[1]->transactionsArray.size(), 2u);
    EXPECT_EQ(accounts[1]->transactionsArray[0]->transferAccountName, accounts[2]->name);
    EXPECT_TRUE(accounts[2]->transactionsArray.empty());  // its side of the pair was dropped
    EXPECT_EQ(day(accounts[1]->transactionsArray[0]->storedDate()), QStringLiteral("2024-03-02"));
}

TEST_F(StatementImportTest, BrokenOfxFilesFailCleanly)
{
    const QByteArray good = importtest::fixture(QStringLiteral("checking_16.ofx"));
    QByteArray errorStatus = good;
    // The pattern reaches as far as "<STMTRS>", so the status changed is the one directly before
    // the statement and not that of the sign-on. The records themselves stay intact, so an empty
    // result can come only from the reported error.
    errorStatus.replace("<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<STMTRS>", "<CODE>2000\n<SEVERITY>ERROR\n</STATUS>\n<STMTRS>");
    // The first case ends 40 bytes after the start of the first record, that is, inside the
    // transaction list with its enclosing elements still open.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut short", good.left(good.indexOf("<STMTTRN>") + 40)},
        {"not OFX at all", QByteArray("hello, world\n\x01\x02\x03")},
        {"empty", QByteArray()},
        {"header without body", QByteArray("OFXHEADER:100\nDATA:OFXSGML\nVERSION:160\n\n")},
        {"status of severity ERROR", errorStatus},
    };
    importtest::StderrCapture err;
    for (const auto& c : cases) {
        auto importer = loadBytes(QStringLiteral("bad.ofx"), c.bytes);
        ASSERT_TRUE(importer) << c.name;
        // A failure is announced just like a success, and exactly once.
        EXPECT_EQ(m_delegates.back()->finishedLoading, 1) << c.name;
        EXPECT_FALSE(m_delegates.back()->loadResult) << c.name;
        EXPECT_TRUE(importer->accountsArray().empty()) << c.name;
        EXPECT_TRUE(importer->payeesArray().isEmpty()) << c.name;
    }
    const QByteArray printed = err.text();
    // The limit covers the output of all five loads together, since the capture starts before the
    // loop.
    EXPECT_LT(printed.size(), 200) << printed.left(400).constData();
}

// ---------------------------------------------------------------------------
// MT940

TEST_F(StatementImportTest, Mt940StatementLinesCutIntoTheirFields)
{
    // The first line splits into the date 091231, the entry date 0912, the mark C, a further
    // letter, 1234,56, the type NTRF and a reference whose text after the blank is the payee. RC
    // takes a credit back and is negative; RD takes a debit back and is positive. The ":86:" text
    // becomes the description if the reference gave a payee, and otherwise the payee, as with
    // "Back". A payee without ":86:" leaves a description that is empty but not null.
    struct Case {
        const char* line;
        const char* information;  // null: no ":86:"
        double amount;
        const char* amountText;
        const char* payee;
        const char* desc;    // null: none
        const char* cheque;  // null: none
    } cases[] = {
        {"0912310912CR1234,56NTRFNONREF CORNER SHOP//B12", "Groceries", 1234.56, "1234,56", "CORNER SHOP", "Groceries", nullptr},
        {"091231D12,50NMSCNONREF", nullptr, -12.5, "-12,50", "", nullptr, nullptr},
        {"091231D100,00NCHK000123 PAYROLL//X", nullptr, -100.0, "-100,00", "PAYROLL", "", "000123"},
        {"091231RC5,00NTRFNONREF", "Back", -5.0, "-5,00", "Back", nullptr, nullptr},
        {"091231RD5,00NTRFNONREF", "Back", 5.0, "5,00", "Back", nullptr, nullptr},
        {"091231CN7,00NTRFNONREF", nullptr, 7.0, "7,00", "", nullptr, nullptr},   // funds code N
        {"091231DF8,00NTRFNONREF", nullptr, -8.0, "-8,00", "", nullptr, nullptr},  // funds code F
    };
    // convertTransaction works on the text it is handed, so the importer needs no file and is
    // never loaded here.
    MTImporter importer(QUrl::fromLocalFile(QStringLiteral("/nonexistent.mt940")));
    for (const auto& c : cases) {
        QString error;
        MTImporter::StatementLine record{QString::fromUtf8(c.line), std::nullopt};
        if (c.information)
            record.information = QString::fromUtf8(c.information);
        auto t = importer.convertTransaction(record, &error);
        ASSERT_TRUE(t) << c.line << " " << error.toStdString();
        EXPECT_DOUBLE_EQ(t->amount, c.amount) << c.line;
        EXPECT_EQ(t->amountStr(), QString::fromUtf8(c.amountText)) << c.line;
        EXPECT_EQ(t->payeeName, QString::fromUtf8(c.payee)) << c.line;
        // Null and empty are told apart with isNull, because comparing the strings would treat
        // them as equal.
        EXPECT_EQ(t->desc.isNull(), c.desc == nullptr) << c.line;
        if (c.desc) {
            EXPECT_EQ(t->desc, QString::fromUtf8(c.desc)) << c.line;
        }
        EXPECT_EQ(t->checkbookNumber, c.cheque ? QString::fromUtf8(c.cheque) : QString()) << c.line;
        // The record keeps the first six characters as its date text, while storedDate holds the
        // date read from them.
        EXPECT_EQ(t->dateStr(), QString::fromUtf8(c.line).left(6)) << c.line;
        EXPECT_EQ(day(t->storedDate()), QStringLiteral("2009-12-31")) << c.line;
    }
    // The first ends within the date, the second has no amount after its mark, and the third has
    // an X where the type should begin. Each must yield no record and an error text.
    for (const char* bad : {"0912", "091231DNTRF", "091231D12,50XMSC"}) {
        QString error;
        EXPECT_FALSE(importer.convertTransaction({QString::fromUtf8(bad), std::nullopt}, &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    // The mark in front decides the sign, D for negative and C for positive. Behind it come six
    // digits of date and three letters of currency, and the comma separates the decimals.
    EXPECT_DOUBLE_EQ(MTImporter::balanceFromField(QStringLiteral("D091230EUR100,00")), -100.0);
    EXPECT_DOUBLE_EQ(MTImporter::balanceFromField(QStringLiteral("C091230EUR1022,06")), 1022.06);
}

TEST_F(StatementImportTest, Mt940FileLoadsEveryAccountInOrderAndCommits)
{
    // A Latin 1 statement: the "Ü" is one byte.
    QByteArray bytes = importtest::fixture(QStringLiteral("statement.mt940"));
    // The single byte 0xDC is not valid UTF-8 where it stands, so the file can be read only by
    // turning to another encoding. The payee checked below shows whether the letter came through.
    bytes.replace("\xC3\x9C", "\xDC");
    auto importer = loadBytes(QStringLiteral("statement.mt940"), bytes);
    ASSERT_TRUE(importer);
    ASSERT_TRUE(m_delegates.back()->loadResult);
    const auto& accounts = importer->accountsArray();
    ASSERT_EQ(accounts.size(), 2u);
    // The name is the account number and the ID with a blank between them.
    EXPECT_EQ(accounts[0]->name, QStringLiteral("AT611904300234573201 STMT-0002"));
    EXPECT_EQ(accounts[0]->ID, QStringLiteral("STMT-0002"));
    EXPECT_DOUBLE_EQ(accounts[0]->balance, 50.0);
    EXPECT_EQ(accounts[0]->transactionsArray[0]->payeeName, QString::fromUtf8("M\xC3\x9CLLER GMBH"));
    // Both statements of one account, in file order; the header before ":20:" dropped.
    const auto& de = accounts[1];
    EXPECT_EQ(de->name, QStringLiteral("DE44500105175407324931 STMT-0001"));
    EXPECT_DOUBLE_EQ(de->balance, -100.0);
    ASSERT_EQ(de->transactionsArray.size(), 5u);
    EXPECT_EQ(de->transactionsArray[2]->payeeName, QStringLiteral("PAYROLL"));  // from the customer reference
    EXPECT_EQ(de->transactionsArray[2]->desc, QStringLiteral("Salary advance repaid"));  // continuation joined
    EXPECT_EQ(de->transactionsArray[3]->payeeName, QStringLiteral("CORNER SHOP"));
    EXPECT_DOUBLE_EQ(de->transactionsArray[3]->amount, -5.0);
    EXPECT_DOUBLE_EQ(de->transactionsArray[4]->amount, 7.0);
    // The same payee is listed once; no empty payee name is offered.
    EXPECT_EQ(importer->payeesArray().count(QStringLiteral("CORNER SHOP")), 1);
    EXPECT_FALSE(importer->payeesArray().contains(QString()));
    EXPECT_EQ(importer->transactionsAmountDecimalSeparator(), QStringLiteral(","));

    const auto stored = commitAll(importer);
    EXPECT_EQ(importer->importCounts().failed, 0);
    const auto list = byDate(stored[1]);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_DOUBLE_EQ(list[0]->amount(), 1234.56);

    // One statement line that cannot be cut fails the whole file.
    QByteArray broken = bytes;
    // Everything from the amount on is removed, leaving a date and a mark. Accounts must be empty
    // afterwards, so statements that could be read do not survive the one that could not.
    broken.replace(":61:091231D12,50NMSCNONREF", ":61:091231D");
    auto bad = loadBytes(QStringLiteral("broken.mt940"), broken);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(m_delegates.back()->loadResult);
    EXPECT_TRUE(bad->accountsArray().empty());
}

// ---------------------------------------------------------------------------
// CSV

TEST_F(StatementImportTest, CsvFilesFindDelimiterTitleRowAndMapping)
{
    const QByteArray de = importtest::fixture(QStringLiteral("de_amount.csv"));
    const QString deText = QString::fromUtf8(de);
    // mapping has one number for each cell of the title row, in column order, and 0 stands for a
    // column linked to nothing. The German text comes back in several encodings and must give the
    // same delimiter and mapping each time, with just the reported encoding changing.
    struct Case {
        const char* name;
        QString file;
        QByteArray bytes;
        QString delimiter;
        qsizetype titleCells;
        std::vector<qint32> mapping;
        TextEncoding encoding;
    } cases[] = {
        {"US bank, parentheses and account payees", "us_bank.csv", importtest::fixture(QStringLiteral("us_bank.csv")), ",", 5,
         {1, 5, 2, 7, 6}, TextEncoding::ASCII},
        // Its "Tag" column is the tags column: the word is the tags' title in
        // one of the offered languages (Indonesian).
        {"report with its header and footer", "report.csv", importtest::fixture(QStringLiteral("report.csv")), ",", 8,
         {1, 8, 0, 5, 11, 7, 12, 2}, TextEncoding::ASCII},
        {"German labels and amounts", "de_amount.csv", de, ";", 4, {1, 5, 2, 6}, TextEncoding::UTF8},
        {"French labels", "fr_amount.csv", importtest::fixture(QStringLiteral("fr_amount.csv")), ";", 4, {1, 5, 2, 6}, TextEncoding::UTF8},
        {"UTF-8 with mark", "mark.csv", QByteArray("\xEF\xBB\xBF") + de, ";", 4, {1, 5, 2, 6}, TextEncoding::UTF8},
        {"Windows-1252", "cp1252.csv", *TextEncodingDetector::encode(deText, TextEncoding::WindowsCP1252), ";", 4, {1, 5, 2, 6},
         TextEncoding::WindowsCP1252},
        {"UTF-16 with mark", "utf16.csv", *TextEncodingDetector::encode(deText, TextEncoding::UTF16), ";", 4, {1, 5, 2, 6},
         TextEncoding::UTF16},
    };
    for (const auto& c : cases) {
        // Loading returns the base type; the cast gives access to the CSV methods and yields null,
        // caught by the next line, if a different importer was chosen for the file.
        auto importer = std::dynamic_pointer_cast<CSVImporter>(loadBytes(c.file, c.bytes));
        ASSERT_TRUE(importer) << c.name;
        ASSERT_TRUE(m_delegates.back()->loadResult) << c.name;
        EXPECT_EQ(importer->delimiterCharacter(), c.delimiter) << c.name;
        EXPECT_EQ(importer->csvLineArray().size(), c.titleCells) << c.name;
        EXPECT_EQ(importer->linkedCSVArray(), c.mapping) << c.name;
        EXPECT_EQ(importer->fileEncoding(), c.encoding) << c.name;
        EXPECT_NE(importer->allLinedStrings().last().size(), 0) << c.name;  // no empty row from the last line break
    }
    // Two columns; never three fields: not a CSV file this importer can read.
    auto two = loadBytes(QStringLiteral("two.csv"), "Date,Amount\n01/02/2024,5\n");
    ASSERT_TRUE(two);
    EXPECT_FALSE(m_delegates.back()->loadResult);
}

TEST_F(StatementImportTest, CsvRowsBecomeRecordsAndCommit)
{
    auto importer = std::dynamic_pointer_cast<CSVImporter>(loadFixture(QStringLiteral("us_bank.csv")));
    ASSERT_TRUE(importer);
    // Loading a CSV file stops at the proposed mapping. The records come from this separate call,
    // which lets a caller change the mapping in between.
    ASSERT_TRUE(importer->convertFieldsIntoImportClasses());
    const auto& accounts = importer->accountsArray();
    ASSERT_EQ(accounts.size(), 2u);  // the file's own and the "<Savings>" transfer account
    EXPECT_EQ(accounts[0]->name, QStringLiteral("us_bank"));
    EXPECT_EQ(accounts[1]->name, QStringLiteral("Savings"));
    const auto& rows = accounts[0]->transactionsArray;
    ASSERT_EQ(rows.size(), 5u);  // the title row turned away by its date
    EXPECT_DOUBLE_EQ(rows[0]->amount, -12.5);       // parentheses
    EXPECT_DOUBLE_EQ(rows[1]->amount, 1234.56);     // grouping kept, not 123456
    EXPECT_EQ(rows[0]->categoriesNames, QStringList{QStringLiteral("Food:Coffee")});  // ">" reads as ":"
    EXPECT_EQ(rows[2]->payeeName, QStringLiteral("ACME Ltd"));                         // spelling met first
    EXPECT_EQ(rows[2]->desc, QStringLiteral("acme ltd"));
    EXPECT_EQ(rows[3]->transferAccountName, QStringLiteral("Savings"));
    EXPECT_TRUE(rows[3]->payeeName.isNull());
    EXPECT_EQ(rows[4]->payeeName, QStringLiteral("<>"));  // just the brackets: a plain payee
    EXPECT_EQ(importer->transactionsDatesFormat().value(0), QStringLiteral("MM/dd/yyyy"));
    QStringList categories;
    for (const auto& c : importer->categoriesArray())
        categories << c->fullName;
    // A category path is listed with its parent ahead of it, so "Food" precedes "Food:Coffee".
    EXPECT_EQ(categories, (QStringList{"Food", "Food:Coffee", "Income", "Income:Salary"}));

    const auto stored = commitAll(importer);
    EXPECT_EQ(importer->importCounts().failed, 0);
    const auto list = byDate(stored[0]);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_DOUBLE_EQ(list[1]->amount(), 1234.56);
    EXPECT_TRUE(list[3]->isTransfer());
    EXPECT_EQ(day(list[0]->date()), QStringLiteral("2024-01-15"));
}

TEST_F(StatementImportTest, CsvExpenseAndIncomeColumnsAndTheSavedMappingUpdatedInPlace)
{
    auto first = std::dynamic_pointer_cast<CSVImporter>(loadFixture(QStringLiteral("de_expense_income.csv")));
    ASSERT_TRUE(first);
    // "Buchungstag", "Ausgaben" and "Einnahmen" are no labels: the user links them.
    EXPECT_EQ(first->linkedCSVArray(), (std::vector<qint32>{0, 5, 0, 0, 6}));
    // Fills the three places left at 0 and repeats the two that were found. The numbers go by
    // column, so their order must follow the title row.
    first->setLinkedCSVArray({1, 5, 3, 4, 6});
    ASSERT_TRUE(first->convertFieldsIntoImportClasses());
    // The mapping goes to the user defaults under kMatchupFieldsKey, one entry per linked title,
    // and so outlives this importer.
    first->saveCurrentMatchupFields();
    const auto& rows = first->accountsArray()[0]->transactionsArray;
    ASSERT_EQ(rows.size(), 3u);
    // The two columns end in one signed amount: a value from the expenses is negative, one from
    // the income positive.
    EXPECT_DOUBLE_EQ(rows[0]->amount, -1250.0);
    EXPECT_DOUBLE_EQ(rows[1]->amount, 2345.67);
    EXPECT_DOUBLE_EQ(rows[2]->amount, -3.2);
    EXPECT_EQ(first->transactionsAmountDecimalSeparator(), QStringLiteral(","));
    EXPECT_EQ(CSVImporter::savedMatchupFields().size(), 5u);

    // The next file with those titles takes the remembered kinds; a changed
    // choice updates the entry instead of adding one.
    auto second = std::dynamic_pointer_cast<CSVImporter>(loadFixture(QStringLiteral("de_expense_income.csv")));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->linkedCSVArray(), (std::vector<qint32>{1, 5, 3, 4, 6}));
    second->setLinkedCSVArray({1, 11, 3, 4, 6});
    ASSERT_TRUE(second->convertFieldsIntoImportClasses());
    second->saveCurrentMatchupFields();
    const auto saved = CSVImporter::savedMatchupFields();
    ASSERT_EQ(saved.size(), 5u);
    // The changed column is the second in the file, yet its entry is the fourth saved: entries do
    // not follow the column order. Still having five of them shows that the title was matched and
    // its number replaced.
    EXPECT_EQ(saved[3].matchTitle, QStringLiteral("Beschreibung"));
    EXPECT_EQ(saved[3].optionIndex, 11);

    // A mapping that cannot be read back is replaced at the next save.
    UserDefaults::standardUserDefaults()->setData(QByteArray("garbage"), CSVImporter::kMatchupFieldsKey);
    EXPECT_TRUE(CSVImporter::savedMatchupFields().empty());
    second->saveCurrentMatchupFields();
    EXPECT_EQ(CSVImporter::savedMatchupFields().size(), 5u);

    // Without a date column nothing is accepted.
    second->setLinkedCSVArray({0, 5, 3, 4, 6});
    auto fresh = std::dynamic_pointer_cast<CSVImporter>(loadFixture(QStringLiteral("de_expense_income.csv")));
    // The importer has just taken over the saved mapping, so the date column has to be unlinked by
    // hand, with 0 in the first place.
    fresh->setLinkedCSVArray({0, 5, 3, 4, 6});
    EXPECT_FALSE(fresh->convertFieldsIntoImportClasses());
}

TEST_F(StatementImportTest, CsvReportTakesItsSampleRowsFromTheSeventhOn)
{
    auto importer = std::dynamic_pointer_cast<CSVImporter>(loadFixture(QStringLiteral("report.csv")));
    ASSERT_TRUE(importer);
    // The report's layout is recognised while loading, and the title row is found behind its
    // header lines, which is why the first cell is "Date".
    EXPECT_TRUE(importer->quickenEssentialsFileType());
    EXPECT_EQ(importer->csvLineArray().value(0), QStringLiteral("Date"));
    ASSERT_TRUE(importer->convertFieldsIntoImportClasses());
    QStringList names;
    for (const auto& a : importer->accountsArray())
        names << a->name;
    // The accounts bear the names given in the report, not that of the file as with a plain bank
    // export.
    EXPECT_EQ(names, (QStringList{"Checking", "Savings"}));  // "Accounts" is passed over
    EXPECT_DOUBLE_EQ(importer->accountsArray()[0]->transactionsArray[0]->amount, -1250.0);
}

} // namespace
