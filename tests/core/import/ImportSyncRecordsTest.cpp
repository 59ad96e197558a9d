// The sync records an import queues for a syncing user, compared line by
// line with the records kept beside the fixtures: what another device
// receives after an import must not change when the commit's steps do.
// Identifiers and the creation stamps of the run are replaced by stable
// names before the comparison.
#include "ImportTestSupport.h"

#include "core/model/DataAccessor.h"
#include "core/model/SyncCommand.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

struct Case {
    const char* name;
    const char* fixture;
    const char* records;  // beside the fixtures
    // A stored uncleared expense the file holds again (the wizard's default
    // answer clears and reconciles it), in the account of the file's record
    // of that amount: its day and amount.
    const char* twinDay;
    // Signed as the file's record holds it, so an expense is negative; the test takes the first
    // record within 0.001 of it.
    double twinAmount;
};

// The first text of a row also names the generated test, so it has to be unique and keep to
// letters, digits and underscores.
const Case kCases[] = {
    {"qif_two_accounts", "two_accounts.qif", "sync_records_two_accounts_qif.txt", "2024-01-15", -1250.0},
    {"ofx_checking", "checking_16.ofx", "sync_records_checking_ofx.txt", "2024-03-04", -42.5},
};

// The queued commands as text, one a line, with every generated identifier
// named after its first appearance and the stamps of this run made "<now>".
QStringList normalisedQueue(const std::shared_ptr<User>& user, const Date& started)
{
    // Matches capital hex digits only: an identifier in small letters would stay in the line and
    // differ from run to run.
    static const QRegularExpression uuid(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    // Sync date texts, and seconds since 1970 with their fraction.
    static const QRegularExpression stamp(
        QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}|\\b\\d{9,10}\\.\\d+\\b"));
    // Kept across all commands, so an identifier that recurs in a later record gets the same name
    // and the links between records are compared too.
    QHash<QString, QString> names;
    QStringList lines;
    for (const auto& command : SyncCommitQueue::orderedQueue(user)) {
        QString text = QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(command->commandId())
                           .arg(command->objectType())
                           .arg(command->objectXMLDataType())
                           .arg(command->objectGID(), command->objectXMLData());
        // A kept record is one line of its file, so a line end inside the XML is written as a
        // backslash and an n.
        text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        QString out;
        qsizetype at = 0;
        for (auto it = uuid.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            // Looking up an unseen identifier inserts it with an empty name, so the size already
            // counts it: the first becomes gid1, the second gid2.
            QString& name = names[m.captured()];
            if (name.isEmpty())
                name = QStringLiteral("<gid%1>").arg(names.size());
            out += text.mid(at, m.capturedStart() - at) + name;
            at = m.capturedEnd();
        }
        out += text.mid(at);
        QString line;
        at = 0;
        for (auto it = stamp.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            // Only the date text has a blank in it; a match without one is read as seconds since
            // 1970.
            const OptionalDate date = m.captured().contains(QLatin1Char(' ')) ? SyncObject::dateFromSyncString(m.captured())
                                                                               : OptionalDate(Date(m.captured().toDouble()));
            // Only stamps within an hour of the start, before or after, are masked. An older date,
            // such as 2024-01-15, or a text that does not parse stays as it is, so a change in it
            // shows.
            const bool ofThisRun = date && std::abs(date->timeIntervalSince1970() - started.timeIntervalSince1970()) < 3600;
            line += out.mid(at, m.capturedStart() - at) + (ofThisRun ? QStringLiteral("<now>") : m.captured());
            at = m.capturedEnd();
        }
        line += out.mid(at);
        lines << line;
    }
    return lines;
}

class ImportSyncRecordsTest : public importtest::FacadeFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(ImportSyncRecordsTest, AnImportQueuesTheRecordsItAlwaysHas)
{
    const Case& c = GetParam();
    // Read before anything is created: the stamps of this run are measured from here.
    const Date started = Date::now();
    auto user = facade->getUser();
    user->setSyncEnabled(true);
    user->setSyncLogin(QStringLiteral("dev@example.com"));
    facade->saveData();
    auto engine = SyncEngine::shared();
    ASSERT_TRUE(engine);
    // Switched on before the model accounts, the twin and the import, so that all of them happen
    // while commands are tracked.
    engine->queue().enableSyncCommandsTracking();

    const QString path = importtest::writeFile(QStringLiteral("sync-records-") + c.name, QString::fromLatin1(c.fixture),
                                               importtest::fixture(QString::fromLatin1(c.fixture)));
    auto importer = load(path, std::make_shared<importtest::RecordingDelegate>());
    ASSERT_TRUE(importer);
    std::vector<ObjectPtr> linked;
    std::shared_ptr<TLAccount> twinAccount;
    // The links follow the order of the importer's accounts, one each, and the first record of the
    // twin's amount decides which model account gets the twin.
    for (const auto& a : importer->accountsArray()) {
        auto model = account(QStringLiteral("Model ") + a->name);
        linked.push_back(model);
        for (const auto& t : a->transactionsArray)
            if (!twinAccount && std::abs(t->amount - c.twinAmount) < 0.001)
                twinAccount = model;
    }
    // Stops here when the fixture has no record of the table's amount, as the twin would have no
    // account to go into.
    ASSERT_TRUE(twinAccount);
    const auto day = QDate::fromString(QString::fromLatin1(c.twinDay), Qt::ISODate);
    // Noon UTC on the given day: 2024-03-04 becomes 1709553600.
    const Date twinDate(double(QDateTime(day, QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch()));
    auto twin = facade->dataAccessor()->createWithdrawTransactionForAccount(twinAccount, QStringLiteral("Stored twin"),
                                                                             QString(), QStringLiteral("USD"), c.twinAmount, 1.0,
                                                                             c.twinAmount, 0.0, twinDate);
    ASSERT_TRUE(twin);
    facade->saveData();
    importer->setLinkedAccountsArray(linked);
    importer->setLinkedCategoriesArray(std::vector<ImportLinkValue>(importer->categoriesArray().size(), qint64(1)));
    importer->setLinkedPayeesArray(std::vector<ImportLinkValue>(size_t(importer->payeesArray().size()), qint64(1)));
    importer->setPauseBetweenBatches(0);
    // Comes after the twin is saved and the accounts are linked. With no duplicate found, the
    // import would not go through the clearing of a stored transaction.
    importer->findTransactionsDuplicates();
    ASSERT_FALSE(importer->duplicateTransactionsArray().empty()) << "the stored twin was not found";
    ASSERT_TRUE(facade->importDataFromImporter(importer));
    // The pointer was taken before the import, so this shows the change on the stored transaction
    // itself.
    EXPECT_EQ(twin->status(), TransactionStatus::Cleared);

    const QStringList got = normalisedQueue(user, started);
    const QString kept = QString::fromUtf8(importtest::fixture(QString::fromLatin1(c.records)));
    // With this variable set the run rewrites the kept file with its own result and returns before
    // comparing; only a run without it checks the records.
    if (qEnvironmentVariableIsSet("TALLORA_WRITE_SYNC_RECORDS")) {
        QFile out(QStringLiteral(TALLORA_TEST_DATA_DIR "/fixtures/") + QString::fromLatin1(c.records));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write((got.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        return;
    }
    // fixture() gives empty bytes for a file it cannot open, so a missing file ends here too.
    ASSERT_FALSE(kept.isEmpty()) << "no records kept for " << c.name;
    // The written file ends in a line end; skipping empty parts keeps that from counting as one
    // more record.
    const QStringList want = kept.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Has to stop on a difference, since the loop indexes both lists by the same number.
    ASSERT_EQ(got.size(), want.size()) << c.name;
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_EQ(got.at(i).toStdString(), want.at(i).toStdString()) << c.name << " record " << i;
}

INSTANTIATE_TEST_SUITE_P(Files, ImportSyncRecordsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
