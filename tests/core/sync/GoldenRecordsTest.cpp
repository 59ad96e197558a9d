// The record of every kind against a golden text (golden/, one file per
// record: "<type code>-<what>.xml"): the whole-book test book writes the
// golden texts, a fresh device takes them as one update, and every object
// they made writes its record back byte for byte. Each golden text passes
// xmllint --noout.
//
// TALLORA_WRITE_GOLDEN=1 writes the golden texts anew from the book (random
// GIDs, the group id and the times of the run replaced by fixed ones); read
// what changed before committing them.
#include "RoundTripBook.h"
#include "SyncTestDevices.h"
#include "support/FacadeFixture.h"
#include "support/StoreChecks.h"
#include "support/StoredRows.h"
#include "support/TestSupport.h"
#include "core/foundation/PinVerifier.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/AppSettings.h"
#include "core/sync/apply/SyncApplierTable.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/ValueObject.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace golden_records_test {
namespace {

const QString kGoldenDir = QStringLiteral(TALLORA_TEST_DATA_DIR "/golden");

struct Golden {
    QString file;
    int type = -1;
    QString gid;
    QString text;
};

std::vector<Golden> loadGoldens()
{
    std::vector<Golden> out;
    static const QRegularExpression gid(QStringLiteral("objectGID='([^']*)'"));
    for (const QString& name : QDir(kGoldenDir).entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        QFile f(kGoldenDir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        Golden g;
        g.file = name;
        g.type = name.section(QLatin1Char('-'), 0, 0).toInt();
        g.text = QString::fromUtf8(f.readAll());
        g.gid = gid.match(g.text).captured(1);
        out.push_back(g);
    }
    return out;
}

// What xmllint says of a file ("" when it is well formed).
QString xmllintComplaints(const QString& path)
{
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    if (!lint.waitForFinished(20000))
        return QStringLiteral("xmllint did not run");
    return lint.exitCode() == 0 ? QString() : QString::fromUtf8(lint.readAllStandardError()) + QStringLiteral(" (exit %1)").arg(lint.exitCode());
}

class GoldenRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        synctest::startOfflineDevice(QStringLiteral("golden-records"), facade, engine, user);
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // The record the device holds for a golden text's object.
    QString recordOf(const Golden& g)
    {
        if (g.type == syncTypeCode(SyncObjectType::ProtectionSettings))
            return user->protectinoPasswordSettingsDataXML();
        if (g.type == syncTypeCode(SyncObjectType::AppSettings))
            return user->appSettings() ? user->appSettings()->objectDataXML() : QString();
        auto object = facade->fetchSyncObjectWithGID(g.gid);
        return object ? object->objectDataXML() : QStringLiteral("(no object %1)").arg(g.gid);
    }

    QMap<QString, QString> bookRecords();

    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;
};

// The records of the book this device makes, by golden file name, with
// readable GIDs, a fixed group id and fixed times.
QMap<QString, QString> GoldenRecordsTest::bookRecords()
{
    const QSet<QString> own = bookdump::categoryGIDs(user);
    roundtrip::makeBook(facade, user);
    if (HasFatalFailure() || user->groups().empty())
        return {};
    const QString groupId = QString::number(user->groups().front()->groupId());
    struct Record {
        int type;
        QString what;
        QString text;
    };
    std::vector<Record> records;
    static const QRegularExpression typeText(QStringLiteral(" type='([^']*)'"));
    for (const QString& gid : facade->allGIDsForUser(user)) {
        auto object = facade->fetchSyncObjectWithGID(gid);
        if (!object || own.contains(gid) || !SyncApplierTable::applierFor(object->syncObjectType()))
            continue;
        const int type = object->syncObjectType();
        QString what = object->entity()->name();
        if (type == syncTypeCode(SyncObjectType::Account) || type == syncTypeCode(SyncObjectType::Transaction) ||
            type == syncTypeCode(SyncObjectType::ScheduledTransaction))
            what = typeText.match(object->objectDataXML()).captured(1);
        records.push_back({type, what, object->objectDataXML()});
    }
    records.push_back({syncTypeCode(SyncObjectType::ProtectionSettings), QStringLiteral("pin"), user->protectinoPasswordSettingsDataXML()});

    // Fixed times and readable GIDs, numbered in the order of the records
    // without them.
    static const QRegularExpression uuid(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    // A sealed secret is sealed anew each time (it travels as it is).
    static const QRegularExpression sealed(QStringLiteral("tlsec1:[^']*"));
    static const QRegularExpression created(QStringLiteral("objectCreationDate1970='[^']*'"));
    static const QRegularExpression now(QStringLiteral("(creationDate|lastPeriodCheckDate)='[^']+'"));
    // The forms a record takes once a device applied it: an empty balance
    // display mode reads as 0; a transaction without an original currency
    // gets the account's, at rate 1, with its own amount.
    static const QRegularExpression original(
        QStringLiteral(" amount='([^']*)'(.*) original_amount='0' original_currency='' original_exchange_rate='0'"));
    static const QRegularExpression account(QStringLiteral("account_gid='([^']*)'"));
    for (Record& r : records) {
        r.text.replace(QStringLiteral("'%1'").arg(groupId), QStringLiteral("'7001'"));
        r.text.replace(sealed, QStringLiteral("tlsec1:SEALED"));
        r.text.replace(created, QStringLiteral("objectCreationDate1970='1735732800'"));
        r.text.replace(now, QStringLiteral("\\1='2025-01-01 12:00:00 +0000'"));
        r.text.replace(QStringLiteral(" balanceDisplayMode=''"), QStringLiteral(" balanceDisplayMode='0'"));
        const QRegularExpressionMatch m = original.match(r.text);
        auto holder = facade->getAccountWithGID(account.match(r.text).captured(1), user);
        if (m.hasMatch() && holder)
            r.text.replace(m.capturedStart(0), m.capturedLength(0),
                           QStringLiteral(" amount='%1'%2 original_amount='%1' original_currency='%3' original_exchange_rate='1'")
                               .arg(m.captured(1), m.captured(2), holder->currencyName()));
    }
    std::sort(records.begin(), records.end(), [](const Record& l, const Record& r) {
        return std::tuple(l.type, l.what, QString(l.text).remove(uuid)) < std::tuple(r.type, r.what, QString(r.text).remove(uuid));
    });
    QMap<QString, QString> names;
    for (const Record& r : records) {
        const QString gid = QRegularExpression(QStringLiteral("objectGID='([^']*)'")).match(r.text).captured(1);
        if (uuid.match(gid).hasMatch() && !names.contains(gid))
            names.insert(gid, QStringLiteral("%1-%2").arg(r.what.toLower().remove(QLatin1Char(' '))).arg(names.size() + 1));
    }
    QMap<QString, QString> out;
    QMap<QString, int> seen;
    for (Record r : records) {
        for (auto it = names.begin(); it != names.end(); ++it)
            r.text.replace(it.key(), it.value());
        const QString what = r.what.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        const int n = ++seen[QStringLiteral("%1-%2").arg(r.type).arg(what)];
        const QString file = QStringLiteral("%1-%2%3.xml").arg(r.type, 2, 10, QLatin1Char('0')).arg(what, n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        // A GID the book does not hold would make the records depend on the device.
        for (auto m = uuid.globalMatch(r.text); m.hasNext();)
            ADD_FAILURE() << file.toStdString() << " names " << m.next().captured(0).toStdString();
        out.insert(file, r.text);
    }
    return out;
}

// The records this device writes for the book it makes are the golden texts
// (in the forms an applying device gives them, see bookRecords).
TEST_F(GoldenRecordsTest, TheRecordsOfALocallyMadeBookAreTheGoldenTexts)
{
    const QMap<QString, QString> records = bookRecords();
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(records.isEmpty());
    if (qEnvironmentVariableIntValue("TALLORA_WRITE_GOLDEN") == 1) {
        QDir().mkpath(kGoldenDir);
        for (const QString& old : QDir(kGoldenDir).entryList({QStringLiteral("*.xml")}, QDir::Files))
            QFile::remove(kGoldenDir + QLatin1Char('/') + old);
        for (auto it = records.begin(); it != records.end(); ++it) {
            QFile f(kGoldenDir + QLatin1Char('/') + it.key());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(it.value().toUtf8());
        }
        return;
    }
    // A PIN's verifier has a fresh salt each time: the record must hold one
    // that checks the book's PIN, and is compared without it.
    static const QRegularExpression verifier(QStringLiteral("value='(pbkdf2-sha256[^']*)'"));
    auto unsalted = [](QString text) { return text.replace(verifier, QStringLiteral("value='verifier'")); };
    QStringList files;
    for (const Golden& g : loadGoldens()) {
        files << g.file;
        const QString made = records.value(g.file);
        if (const auto m = verifier.match(made); m.hasMatch()) {
            EXPECT_TRUE(pin_verifier::matches(QStringLiteral("2468"), m.captured(1))) << g.file.toStdString();
        }
        EXPECT_EQ(unsalted(made).toStdString(), unsalted(g.text).toStdString()) << g.file.toStdString();
    }
    EXPECT_EQ(files, records.keys());
}

TEST_F(GoldenRecordsTest, EveryRecordKindReadsAndWritesBackItsGoldenText)
{
    const std::vector<Golden> goldens = loadGoldens();
    // Every kind of record there is, each transaction kind among them.
    QSet<int> types;
    QSet<QString> transactionKinds;
    for (const Golden& g : goldens) {
        types.insert(g.type);
        if (g.type == syncTypeCode(SyncObjectType::Transaction))
            transactionKinds.insert(QRegularExpression(QStringLiteral(" type='([^']*)'")).match(g.text).captured(1));
    }
    for (int type : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19})
        EXPECT_TRUE(types.contains(type)) << "no golden record of type " << type;
    EXPECT_EQ(transactionKinds.size(), 9) << QStringList(transactionKinds.begin(), transactionKinds.end()).join(' ').toStdString();

    std::vector<SyncCommandDTO> commands;
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.file.toStdString());
        EXPECT_EQ(xmllintComplaints(kGoldenDir + QLatin1Char('/') + g.file), QString());
        ASSERT_FALSE(g.gid.isEmpty());
        commands.emplace_back(1, int(commands.size()), 0, g.type, g.gid, 0, g.text);
    }
    const SyncUpdateEnvironment env = synctest::inlineEnvironment();
    ASSERT_TRUE(engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), user, 0, 1, false, env));
    // The end of the update, as a sync cycle announces it: the balances of
    // the applied accounts are counted again.
    facade->postNotificationName(tallora_events::SyncUpdateEnded, ValueObject::make(true));
    testsupport::spinFor(std::chrono::milliseconds(50));
    // The time a device last looked at a budget's period is its own.
    static const QRegularExpression checked(QStringLiteral(" lastPeriodCheckDate='[^']*'"));
    for (const Golden& g : goldens)
        EXPECT_EQ(recordOf(g).remove(checked).toStdString(), QString(g.text).remove(checked).toStdString()) << g.file.toStdString();
}

// Every row of the device's store file, each GID replaced by the order in
// which the rows first name it, each moment of this run and each sealed
// secret (sealed afresh each time) by a mark: two devices make identifiers,
// moments and seals of their own.
QStringList maskedRows(double startedAt)
{
    const QStringList rows = testsupport::storedRowsOf(DataAccessor::persistentStoreURL(), {}, [startedAt](sqlite3_stmt* st, int i) -> std::optional<QString> {
        if (sqlite3_column_type(st, i) == SQLITE_FLOAT && std::abs(sqlite3_column_double(st, i) - startedAt) < 3600)
            return QStringLiteral("<now>");
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        if (text && std::strncmp(text, "tlseal", 6) == 0)
            return QStringLiteral("<sealed>");
        return std::nullopt;
    });
    return testsupport::withNumberedIdentifiers(rows);
}

// Every kind of record in an update of one command a slice, its slices
// written on the store's worker and on the main thread, each onto a fresh
// device: the same rows, values and row keys.
TEST_F(GoldenRecordsTest, SlicesWrittenOnTheWorkerStoreWhatSlicesWrittenHereStore)
{
    const std::vector<Golden> goldens = loadGoldens();
    ASSERT_FALSE(goldens.empty());
    const double startedAt = double(QDateTime::currentSecsSinceEpoch());
    auto run = [&](bool onWorker) {
        std::vector<SyncCommandDTO> commands;
        for (const Golden& g : goldens)
            commands.emplace_back(1, int(commands.size()), 0, g.type, g.gid, 0, g.text);
        int slices = 0;
        SyncUpdateEnvironment env = synctest::inlineEnvironment();
        env.sliceMilliseconds = 0;
        env.sleep = [&](double) { ++slices; };
        engine->applier().setSlicesWrittenOnWorker(onWorker);
        EXPECT_TRUE(engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), user, 0, 1, false, env));
        engine->applier().setSlicesWrittenOnWorker(true);
        EXPECT_GT(slices, 10);
        facade->postNotificationName(tallora_events::SyncUpdateEnded, ValueObject::make(true));
        testsupport::spinFor(std::chrono::milliseconds(50));
        facade->saveData();
        TalloraManager::destroySharedManagerForTesting();
        const QStringList rows = maskedRows(startedAt);
        TearDown();
        SetUp();
        return rows;
    };
    const QStringList onWorker = run(true);
    const QStringList here = run(false);
    ASSERT_GT(onWorker.size(), qsizetype(goldens.size()));
    EXPECT_EQ(onWorker.size(), here.size());
    for (qsizetype i = 0; i < std::min(onWorker.size(), here.size()); ++i)
        ASSERT_EQ(onWorker[i].toStdString(), here[i].toStdString()) << "row " << i;
}

} // namespace

} // namespace golden_records_test
