// What records from the service may not do: reach another user's objects,
// break out of their values, or leave a card's number and code readable in
// the log or in the store file; and the user's own list of objects that the
// service's list is checked against.
#include "BookDump.h"
#include "SyncTestDevices.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "core/reports/CustomReport.h"
#include "core/reports/TransactionsFilter.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace record_safety_test {
namespace {

using bookdump::day;

// Builds one service command with the sequence fields fixed, so a test states only what varies.
// The kind is 0 for a create; the type has to match the XML, and the tests here use 1 for a
// transaction, 2 for a budget and 12 for a card.
SyncCommandDTO command(int kind, int type, const QString& gid, const QString& xml)
{
    return SyncCommandDTO(1, 0, kind, type, gid, 0, xml);
}

// Each test gets a fresh offline device and feeds records straight into the engine's applier, so
// no service has to run.
class RecordSafetyTest : public ::testing::Test {
protected:
    // Fills facade, engine and user; the helpers below use them without a null check, so nothing
    // may touch them earlier.
    void SetUp() override
    {
        synctest::startOfflineDevice(QStringLiteral("record-safety"), facade, engine, user);
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // Hands the commands to the applier as one batch that moves the book one revision on: the
    // first call goes from 1 to 2, the next from 2 to 3. Each test user thus sees an unbroken run
    // of revisions. The result tells whether the batch as a whole was applied, not whether each
    // record made an object.
    bool apply(std::vector<SyncCommandDTO> commands)
    {
        const SyncUpdateEnvironment env = synctest::inlineEnvironment();
        ++revision;
        return engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), user, revision - 1, revision, false, env);
    }
    // The opening balance of 100 USD is what the balance check on the other user's account counts
    // on.
    std::shared_ptr<TLAccount> cheque(const std::shared_ptr<User>& owner, const QString& name)
    {
        return facade->createBankChequeAccountForUser(owner, name, QString(), 100.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                      std::nullopt, false);
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;
    // Last revision handed to the applier; apply() raises it before use.
    int revision = 1;
};

// Two users of one store: a record applied for the first never books on,
// monitors or moves the second one's objects, whatever GIDs it names.
TEST_F(RecordSafetyTest, LookupsStayWithinTheCommandsUser)
{
    auto own = cheque(user, QStringLiteral("Mine"));
    auto ownFood = facade->createCategoryForUser(user, QStringLiteral("My food"), QStringLiteral("tl2_category_icon_12"), nullptr, 1);
    auto other = facade->createUser();
    ASSERT_TRUE(own && ownFood && other);
    auto theirs = cheque(other, QStringLiteral("Theirs"));
    auto theirFood = facade->createCategoryForUser(other, QStringLiteral("Their food"), QStringLiteral("tl2_category_icon_12"), nullptr, 1);
    ASSERT_TRUE(theirs && theirFood);
    facade->saveData();

    const QString when = SyncObject::syncDateString(day(2025, 5, 1));
    // The amount stands both on the record and on its one category, and the two must agree.
    // Passing the four values to a single arg() call fills the places in one pass, so a GID
    // holding a percent sign and a digit would not be filled again.
    auto expense = [&](const QString& gid, const QString& account, const QString& category) {
        return command(0, 1, gid,
                       QStringLiteral("<objectData objectGID='%1' type='Expense transaction' account_gid='%2' date='%3' amount='-8' status='2'>"
                                      "<categories><category objectGID='%4' amount='-8'></category></categories></objectData>")
                           .arg(gid, account, when, category));
    };
    // Names one category and one account of each user, so the same record shows that the user's
    // own objects are kept while the foreign ones are dropped.
    const QString budget = QStringLiteral("<objectData objectGID='b-1' name='Watch' openingBalance='50' currencyName='USD' isRepeatable='0' "
                                          "startDate='%1' endDate='%2'><categories><category objectGID='%3'></category>"
                                          "<category objectGID='%4'></category></categories><accounts><account objectGID='%5'></account>"
                                          "<account objectGID='%6'></account></accounts></objectData>")
                               .arg(when, SyncObject::syncDateString(day(2025, 6, 1)), ownFood->GID(), theirFood->GID(), own->GID(), theirs->GID());
    // Each expense crosses the users in one direction: t-own has the right account and a foreign
    // category, t-theirs a foreign account and the right category. The batch must still succeed,
    // since a reference that cannot be resolved may not stop the records after it.
    ASSERT_TRUE(apply({expense("t-own", own->GID(), theirFood->GID()), expense("t-theirs", theirs->GID(), ownFood->GID()),
                       command(0, 2, "b-1", budget)}));

    // Their category is not booked on; their account gets nothing.
    auto mine = facade->getTransactionWithGID(QStringLiteral("t-own"));
    ASSERT_TRUE(mine);
    // What stands in for the foreign category is left open; the test asks just that it is not
    // theirs.
    for (const auto& c : mine->categoriesArray())
        EXPECT_NE(c, theirFood);
    // Without an account of this user the record makes no transaction at all. Had it been booked,
    // the other balance would be 100 - 8 = 92.
    EXPECT_FALSE(facade->getTransactionWithGID(QStringLiteral("t-theirs")));
    EXPECT_TRUE(theirs->transactionsHistory().empty());
    EXPECT_DOUBLE_EQ(theirs->ballance(), 100);
    auto watched = std::dynamic_pointer_cast<Budget>(facade->getObjectWithGID(QStringLiteral("b-1")));
    ASSERT_TRUE(watched);
    // Comparing whole lists also rules out a null entry or a duplicate left where the foreign
    // object was named.
    EXPECT_EQ(watched->accountsToMonitor(), std::vector<std::shared_ptr<TLAccount>>{own});
    EXPECT_EQ(watched->categoriesToMonitor(), std::vector<std::shared_ptr<TLCategory>>{ownFood});
    EXPECT_TRUE(other->budgets().empty());
}

// The user's GID list, which the service's list is checked against, holds
// the user's budget transfers (they belong to no account) and no other
// user's.
TEST_F(RecordSafetyTest, TheUsersGIDListHoldsItsBudgetTransfersAndNoOneElses)
{
    auto budgets = FacadeBudgets::shared();
    ASSERT_TRUE(budgets);
    // Makes a budget for the given owner over the whole of 2025, so the transfers dated 1 March
    // fall inside it.
    auto make = [&](const std::shared_ptr<User>& owner, const QString& name) {
        BudgetFields f;
        f.name = name;
        f.balance = 100;
        f.currencyName = QStringLiteral("USD");
        f.startDate = day(2025, 1, 1);
        f.endDate = day(2025, 12, 31);
        return budgets->createBudgetForUser(owner, f);
    };
    auto from = make(user, QStringLiteral("From"));
    auto to = make(user, QStringLiteral("To"));
    ASSERT_TRUE(from && to);
    auto mine = facade->createTransferTransactionFromBudget(from, to, "Move", QString(), 20, 1, 0, day(2025, 3, 1), {}, {});
    ASSERT_TRUE(mine);
    auto other = facade->createUser();
    ASSERT_TRUE(other);
    auto theirFrom = make(other, QStringLiteral("Their from"));
    auto theirTo = make(other, QStringLiteral("Their to"));
    ASSERT_TRUE(theirFrom && theirTo);
    auto theirs = facade->createTransferTransactionFromBudget(theirFrom, theirTo, "Theirs", QString(), 5, 1, 0, day(2025, 3, 1), {}, {});
    ASSERT_TRUE(theirs);
    facade->saveData();
    const QStringList gids = facade->allGIDsForUser(user);
    EXPECT_TRUE(gids.contains(mine->GID()));
    EXPECT_FALSE(gids.contains(theirs->GID()));
    // Shows that the other transfer is listed for its owner, so its absence above comes from the
    // user check and not from a transfer that was never listed.
    EXPECT_TRUE(facade->allGIDsForUser(other).contains(theirs->GID()));
}

// A filter's text value full of markup travels escaped: the record stays
// well formed and gives back the same text.
TEST_F(RecordSafetyTest, FilterValuesAreEscapedAndReadBackUnchanged)
{
    // Holds both kinds of quote, angle brackets and an ampersand, so it would end an attribute or
    // open an element if written raw.
    const QString predicate = QStringLiteral("trip' or name='x' <filter class=\"QProcess\"/> & \"work\"");
    auto filter = std::make_shared<TransactionsFilterByTagsPredicate>();
    filter->setTagsPredicateString(predicate);
    auto report = facade->dataAccessor()->createCustomReport();
    ASSERT_TRUE(report);
    report->setUser(user);
    report->setFiltersArray({filter});
    // The name carries markup too, so the record is tested in a second value besides the filter.
    ASSERT_TRUE(facade->saveCustomReport(report, QStringLiteral("Trips <&> 'quoted'")));
    const QString record = report->objectDataXML();

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("report.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(record.toUtf8());
    // Closing writes out the buffered text before another process reads the file.
    file.close();
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file.fileName()});
    // The xmllint program must be installed: if it cannot start, the wait returns false and the
    // test fails here.
    ASSERT_TRUE(lint.waitForFinished(20000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString() << record.toStdString();

    // Parses the record text itself, not the report in memory, so the comparison below covers both
    // writing and reading.
    const auto filters = CustomReport::parseFiltersFromReportXML(record);
    ASSERT_EQ(filters.size(), 1u);
    auto back = std::dynamic_pointer_cast<TransactionsFilterByTagsPredicate>(filters.front());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tagsPredicateString(), predicate);
}

// A card arriving from the service: its number and security code appear
// neither in the log (logging on, every detail) nor in the store's files.
TEST_F(RecordSafetyTest, ACardsNumberAndCodeStayOutOfTheLogAndTheStoreFile)
{
    auto account = cheque(user, QStringLiteral("Cheque"));
    ASSERT_TRUE(account);
    facade->saveData();
    const QString number = QStringLiteral("4000123412349876");
    const QString code = QStringLiteral("7351");
    const QString card = QStringLiteral("<objectData objectGID='k-1' type='1' number='%1' holder_name='B' ccv_code='%2' image_url='' "
                                        "account_gid='%3' display_order='0'></objectData>")
                             .arg(number, code, account->GID());

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("log.txt"));
    // Text still buffered must reach the real stderr before the descriptor is switched, or it
    // would land in the captured log.
    std::fflush(stderr);
    // Keeps a second descriptor for the real stderr, the one way back after dup2 replaces it.
    const int saved = ::dup(STDERR_FILENO);
    const int log = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Both descriptors are checked before the switch, so a failure here leaves the test's output
    // where it was.
    ASSERT_GE(saved, 0);
    ASSERT_GE(log, 0);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    const bool wasOn = tallora_log::sIsLogsEnabled;
    tallora_log::sIsLogsEnabled = true;
    // The result is kept and asserted later: a fatal assertion at this point would return with
    // stderr still redirected and logging still on. The save runs inside the same stretch, so what
    // it logs is searched as well.
    const bool applied = apply({command(0, 12, "k-1", card)});
    facade->saveData();
    tallora_log::sIsLogsEnabled = wasOn;
    // Pushes the last logged text into the file before stderr is put back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ASSERT_TRUE(applied);
    // Without a card on the account, the searches below would pass while proving nothing.
    ASSERT_EQ(account->creditCardsArray().size(), 1u);

    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QByteArray logged = logFile.readAll();
    EXPECT_TRUE(logged.contains("k-1")) << "the apply was not logged at all";
    EXPECT_FALSE(logged.contains(number.toUtf8()));
    // Searches for the attribute's name, since four digits alone could turn up in a time or a
    // count. A log line quoting the raw record would contain it.
    EXPECT_FALSE(logged.contains("ccv_code"));

    // SQLite in write-ahead mode keeps recent pages in the -wal file until a checkpoint, so the
    // main file alone might not show what was just saved.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        QFile store(FSHelper::applicationDataDirectory() + QStringLiteral("/ipadTallora.sqlite") + suffix);
        // A file that is not there is passed over; -wal need not exist.
        if (!store.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = store.readAll();
        EXPECT_FALSE(bytes.contains(number.toUtf8())) << suffix.toStdString();
        // The code is sought together with its attribute, because its four digits could occur by
        // chance in binary pages.
        EXPECT_FALSE(bytes.contains(QStringLiteral("ccv_code='%1'").arg(code).toUtf8())) << suffix.toStdString();
    }
    // The device still reads them.
    EXPECT_EQ(account->creditCardsArray().front()->number(), number);
    // Keeping the values out of the files must not lose them: the card object still gives back the
    // plain text that arrived.
    EXPECT_EQ(account->creditCardsArray().front()->ccvCode(), code);
}

} // namespace

} // namespace record_safety_test
