/*
 * Runs finance files through the importers and commits them to a throwaway store, with the
 * settings that could change the outcome held fixed. A test reads bytes with fixture() or builds
 * them with ofxStatement(), puts them on disk with writeFile() and gives the path to
 * FacadeFixture::load(), which drives the clock until a RecordingDelegate hears that loading has
 * ended. The importer can then be turned into comparable text by ofxDump() or committed by
 * commitAll(). Locale, zone, clock and facade are shared by the whole process, so SetUp installs
 * them and TearDown takes them away again.
 */
#pragma once
// Shared pieces of the import tests: the locale and zone pinned, a facade
// on a fresh store with a manual clock, fixtures written to files.
#include "core/foundation/DateHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/import/FinanceDataImporterBase.h"
#include "core/import/FinanceDataImporterFactory.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"

#include "support/TestSupport.h"

#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace importtest {

// The overrides outlast the test that sets them, so each call needs unpinLocaleAndZone() in the
// same fixture's TearDown.
inline void pinLocaleAndZone()
{
    Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
    TimeZone::setSystemTimeZoneOverride(QStringLiteral("UTC"));
}

// FacadeFixture calls this last, so the facade is still taken down under the locale and zone it
// ran with.
inline void unpinLocaleAndZone()
{
    Locale::setCurrentLocaleOverride(QString());
    TimeZone::resetSystemTimeZone();
}

// A file that cannot be opened gives the same empty bytes as an empty one; a caller that needs the
// content has to check for that.
inline QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(TALLORA_TEST_DATA_DIR "/fixtures/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = testsupport::freshFolder(folder) + QLatin1Char('/') + name;
    // Closed when the function returns, so the bytes have reached the file before the caller gets
    // its path.
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// What the process writes to stderr (libofx must stay quiet, its messages
// would go there).
using testsupport::StderrCapture;

// Counts what the importer tells its delegate.
class RecordingDelegate : public FinanceDataImporterDelegate {
public:
    void financeDataImporterProgress(quint64 current, quint64 total) override { progress.emplace_back(current, total); }
    void financeDataImporter(FinanceDataImporterBase& importer, bool result) override
    {
        // A count and not a flag, so that a second report of the same end would show. load() waits
        // for it to leave zero.
        ++finishedLoading;
        loadResult = result;
        // Copied during the callback, so a test sees the formats the importer held at that moment
        // even if they are changed later.
        formatWhenFinished = importer.transactionsDatesFormat();
    }
    void financeDataImporterDidFinishImportingWithResult(FinanceDataImporterBase&, bool result) override
    {
        ++finishedImporting;
        importResult = result;
    }
    std::vector<std::pair<quint64, quint64>> progress;
    // Never reset: a delegate used for a second load would end the wait at its first check, so
    // each load needs a new one.
    int finishedLoading = 0;
    int finishedImporting = 0;
    bool loadResult = false;
    bool importResult = false;
    QStringList formatWhenFinished;
};

// An OFX statement of many kinds of records, in SGML (leaf tags left open)
// or XML, for a bank account or a card.
inline QByteArray ofxStatement(bool xml, bool card, int records)
{
    // Gives one tag on its own line: NAME with Payee 3 is left open in SGML and closed after the
    // text in XML. The value goes in unescaped, so a caller must not pass markup characters for
    // XML.
    auto leaf = [xml](const char* tag, const QString& value) {
        return QStringLiteral("<%1>%2%3\n").arg(QLatin1String(tag), value, xml ? QStringLiteral("</%1>").arg(QLatin1String(tag)) : QString());
    };
    QString body;
    for (int i = 0; i < records; ++i) {
        body += QStringLiteral("<STMTTRN>\n");
        // The first test that fits wins: record 35 is a CHECK though it also divides by 5, 10 is
        // an ATM, 3 a CREDIT and 4 a DEBIT.
        body += leaf("TRNTYPE", i % 7 == 0 ? QStringLiteral("CHECK") : i % 5 == 0 ? QStringLiteral("ATM") : i % 2 ? QStringLiteral("CREDIT") : QStringLiteral("DEBIT"));
        if (i % 3 == 0)
            body += leaf("DTUSER", QStringLiteral("202403%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        // Only four days come out, 01, 08, 15 and 22 in turn, so many records share a day and the
        // file is not in order of date.
        body += leaf("DTPOSTED", QStringLiteral("202403%1120000").arg(1 + (i * 7) % 28, 2, 10, QLatin1Char('0')));
        // Odd records are income and even ones expenses: record 0 is -1.25, record 1 is 2.25, and
        // record 300 is -1.25 again.
        body += leaf("TRNAMT", QString::number((i % 2 ? 1 : -1) * (1.25 + i % 300), 'f', 2));
        // Records 0, 97 and 194 all get F0, so a statement needs at least 98 records to hold a
        // repeat.
        body += leaf("FITID", QStringLiteral("F%1").arg(i % 97 == 0 ? 0 : i));  // a few repeats
        // The same condition as for CHECK above, so each check has a number and nothing else does:
        // record 7 gets 107.
        if (i % 7 == 0)
            body += leaf("CHECKNUM", QString::number(100 + i));
        // A record has a NAME or a PAYEEID, not both: record 4 is Payee 4, record 5 has only P0.
        if (i % 4 != 1)
            body += leaf("NAME", QStringLiteral("Payee %1").arg(i % 13));
        else
            body += leaf("PAYEEID", QStringLiteral("P%1").arg(i % 5));
        // The blank after the bracket belongs to the text that unevenOfx() looks for.
        if (i % 3 != 2)
            body += leaf("MEMO", QStringLiteral("[Memo %1] ").arg(i));
        // Transfers go to two accounts in turn, record 11 to SAV1 and record 22 to SAV0. A card
        // statement has none.
        if (i % 11 == 0 && !card)
            body += QStringLiteral("<BANKACCTTO>\n") + leaf("BANKID", QStringLiteral("9")) + leaf("ACCTID", QStringLiteral("SAV%1").arg(i % 2)) +
                    leaf("ACCTTYPE", QStringLiteral("SAVINGS")) + QStringLiteral("</BANKACCTTO>\n");
        body += QStringLiteral("</STMTTRN>\n");
    }
    // The SGML header is a block of plain lines that must end in an empty one; the XML header is a
    // processing instruction.
    const QString header = xml ? QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?OFX OFXHEADER=\"200\" VERSION=\"211\" SECURITY=\"NONE\" "
                                                "OLDFILEUID=\"NONE\" NEWFILEUID=\"NONE\"?>\n")
                               : QStringLiteral("OFXHEADER:100\nDATA:OFXSGML\nVERSION:160\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\n"
                                                "COMPRESSION:NONE\nOLDFILEUID:NONE\nNEWFILEUID:NONE\n\n");
    const QString from = card ? QStringLiteral("<CCACCTFROM>\n") + leaf("ACCTID", QStringLiteral("4111")) + QStringLiteral("</CCACCTFROM>\n")
                              : QStringLiteral("<BANKACCTFROM>\n") + leaf("BANKID", QStringLiteral("1")) + leaf("ACCTID", QStringLiteral("42")) +
                                    leaf("ACCTTYPE", QStringLiteral("CHECKING")) + QStringLiteral("</BANKACCTFROM>\n");
    // These three nest, messages around wrapper around rs, and are closed below in the opposite
    // order.
    const QString messages = card ? QStringLiteral("CREDITCARDMSGSRSV1") : QStringLiteral("BANKMSGSRSV1");
    const QString wrapper = card ? QStringLiteral("CCSTMTTRNRS") : QStringLiteral("STMTTRNRS");
    const QString rs = card ? QStringLiteral("CCSTMTRS") : QStringLiteral("STMTRS");
    // Used twice, for the sign-on and for the statement, so a test that changes only one must
    // match the tag after it as well.
    const QString status = QStringLiteral("<STATUS>\n") + leaf("CODE", QStringLiteral("0")) + leaf("SEVERITY", QStringLiteral("INFO")) + QStringLiteral("</STATUS>\n");
    // Each arg() fills only the literal it is called on, so the records never pass through it. The
    // balance is a fixed 10.00 and not the sum of the records.
    return (header + QStringLiteral("<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n") + status + leaf("DTSERVER", QStringLiteral("20240331")) +
            leaf("LANGUAGE", QStringLiteral("ENG")) + QStringLiteral("</SONRS>\n</SIGNONMSGSRSV1>\n<%1>\n<%2>\n").arg(messages, wrapper) +
            leaf("TRNUID", QStringLiteral("1")) + status + QStringLiteral("<%1>\n").arg(rs) + leaf("CURDEF", QStringLiteral("USD")) + from +
            QStringLiteral("<BANKTRANLIST>\n") + leaf("DTSTART", QStringLiteral("20240301")) + leaf("DTEND", QStringLiteral("20240331")) + body +
            QStringLiteral("</BANKTRANLIST>\n<LEDGERBAL>\n") + leaf("BALAMT", QStringLiteral("10.00")) + leaf("DTASOF", QStringLiteral("20240331")) +
            QStringLiteral("</LEDGERBAL>\n</%1>\n</%2>\n</%3>\n</OFX>\n").arg(rs, wrapper, messages))
        .toLatin1();
}

// Everything a loaded file hands on, record by record.
inline QStringList ofxDump(const FinanceDataImporterBase& importer)
{
    // An absent date becomes a dash, so it cannot be taken for a day.
    auto day = [](const OptionalDate& d) { return d ? DateHelper::dateToString(*d, QStringLiteral("yyyy-MM-dd")) : QStringLiteral("-"); };
    QStringList out;
    // Keeps the importer's own order and sorts nothing, so two loads that differ only in order
    // give different dumps.
    for (const auto& a : importer.accountsArray()) {
        out << QStringLiteral("account %1|%2|%3").arg(a->ID, a->name, a->type);
        for (const auto& t : a->transactionsArray)
            out << QStringLiteral("  %1|%2|%3|%4|%5|%6|%7|%8|%9")
                       .arg(t->ID, t->desc, t->memo, t->payeeName, t->amountStr(), day(t->storedDate()), t->checkbookNumber, t->transferAccountName)
                       .arg(t->flags);
    }
    out << importer.payeesArray();
    return out;
}

// The statement of ofxStatement as banks also write it: line ends of two
// characters, indented lines with blanks after the text, a tab in a name, a
// memo over two lines, a byte of the 1252 code page and an entity, and tags
// libofx removes line by line (a dotted name, CATEGORY).
inline QByteArray unevenOfx(QByteArray bytes)
{
    // Has to come first: the NAME patterns below end in the two-character line end, which also
    // keeps Payee 1 from matching Payee 10. They fit the SGML form only, as XML has a closing tag
    // before the line end.
    bytes.replace("\n", "\r\n");
    bytes.replace("<NAME>Payee 1\r\n", "   <NAME>Payee 1  \t \r\n");
    bytes.replace("<NAME>Payee 2\r\n", "<NAME>Payee\t2\r\n");
    bytes.replace("<MEMO>[Memo 5] ", "<MEMO>[Memo 5]\r\n on two lines");
    // 0xE9 is an accented e in code page 1252 and, with a blank after it, not valid UTF-8, so
    // reading it in the wrong encoding would show.
    bytes.replace("<MEMO>[Memo 6] ", "<MEMO>Caf\xe9 &amp; [Memo 6]");
    bytes.replace("<MEMO>[Memo 9] ", "<X.BANK>note</X.BANK><MEMO>[Memo 9] ");
    bytes.replace("<MEMO>[Memo 12] ", "<CATEGORY>Food\r\n<MEMO>[Memo 12] ");
    return bytes;
}

// A facade on a fresh store whose timers move only when the test says.
class FacadeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        pinLocaleAndZone();
        // Both folders are set before the shared manager is first asked for, so that it starts on
        // the empty ones.
        FSHelper::setApplicationDataDirectory(testsupport::freshFolder("import-data"));
        UserDefaults::setStorageDirectory(testsupport::freshFolder("import-defaults"));
        clock = std::make_shared<ManualClock>();
        // Also before sharedManager(), so the facade has the manual clock from its start.
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
    }
    void TearDown() override
    {
        // The facade goes first, while its clock and the pinned settings are still in place.
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        unpinLocaleAndZone();
    }

    // Loads through the factory, moving the clock until loading has finished.
    FinanceDataImporterBasePtr load(const QString& path, const std::shared_ptr<RecordingDelegate>& delegate)
    {
        auto importer = FinanceDataImporterFactory::importerForURL(QUrl::fromLocalFile(path));
        if (!importer)
            return nullptr;
        // Set before loading starts, or the report that ends the wait below could be missed.
        importer->setDelegate(delegate);
        importer->loadFromSourceDataInBackgroundThread();
        // Each turn moves the clock by one poll interval, as a manual clock does not advance with
        // real time.
        const bool done = testsupport::spinUntil([&] {
            clock->advance(FinanceDataImporterBase::kLoadingPollInterval);
            return delegate->finishedLoading > 0;
        });
        // Null means that the wait ran out. A load that ended in failure still returns the
        // importer; the delegate's loadResult tells the two apart.
        return done ? importer : nullptr;
    }

    // A new cash account of the current user.
    std::shared_ptr<TLAccount> account(const QString& name)
    {
        return facade->createCashAccountForUser(facade->getUser(), name, QString(), 0.0, QStringLiteral("USD"), 0, -1, false, false, {},
                                                true, QString(), {}, std::nullopt, false);
    }
    // Every file account into a new model account, every category and payee created; then the commit.
    std::vector<std::shared_ptr<TLAccount>> commitAll(const FinanceDataImporterBasePtr& importer)
    {
        std::vector<ObjectPtr> linked;
        std::vector<std::shared_ptr<TLAccount>> accounts;
        // Both lists are filled in the order of the file's accounts, so the account returned at an
        // index belongs to the file's account at that index.
        for (const auto& a : importer->accountsArray()) {
            accounts.push_back(account(QStringLiteral("Model ") + a->name));
            linked.push_back(accounts.back());
        }
        importer->setLinkedAccountsArray(linked);
        importer->setLinkedCategoriesArray(std::vector<ImportLinkValue>(importer->categoriesArray().size(), qint64(1)));
        importer->setLinkedPayeesArray(std::vector<ImportLinkValue>(size_t(importer->payeesArray().size()), qint64(1)));
        importer->setPauseBetweenBatches(0);
        // Does not stop the test, so the accounts are returned even when the commit fails.
        EXPECT_TRUE(facade->importDataFromImporter(importer));
        return accounts;
    }

    std::shared_ptr<ManualClock> clock;
    // Not owned here, and valid only until TearDown destroys the shared manager.
    TalloraManager* facade = nullptr;
};

} // namespace importtest
