// A device of the whole-book kill tests, as a process of its own: it opens
// the book in its home (a fresh one signs in to the given account of the
// sync test service on 127.0.0.1), tells what its store holds, syncs until
// nothing is left to send and tells what it holds then. The test may stop it
// for good at a point of its first cycle: the device announces the point
// ("held") and waits there, and the test kills it (SIGKILL).
//
//   --home H --login L --base-url U --ca C --app id,key,secret
//   --hold message:<text>   at that "Sync update progress message"
//   --hold event:<name>     at the first event of that name
//   --hold applied:<n>      after the nth applied command, before the next
//   --hold commit:<n>       inside the first store commit after the nth
//                           applied command (the update's own save)
//
// Standard output, one JSON line each:
//   {"before": {...}}   the store as opened: revision, queue, dump
//   {"event": name, "value": v}   what the screens hear
//   {"applied": k}      k commands of the update applied so far
//   {"held": point, "inCommit": b}   waiting at the hold point
//   {"after": {...}}    after the cycles: the same, the cycles' outcomes and
//                       the accounts whose stored balance is not the recompute
#include "SyncTestDevices.h"
#include "WholeBookDump.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/SyncClientConfig.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/StoreClosing.h"
#include "core/manager/TalloraManager.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/client/SyncService.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "support/StoreChecks.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <sqlite3.h>
#include <atomic>
#include <iostream>
#include <mutex>
#include <string>

namespace {

std::mutex s_out;

void say(const QJsonObject& o)
{
    std::lock_guard<std::mutex> lock(s_out);
    std::cout << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

// Announces the point and waits for a line the test never sends: it kills
// the process here. A closed input lets the device go on.
void hold(const QString& point, bool inCommit = false)
{
    say({{"held", point}, {"inCommit", inCommit}});
    std::string line;
    std::getline(std::cin, line);
}

// Armed after the nth applied command: the next commit of any store
// connection of this process waits inside SQLite, before the commit is done.
std::atomic<bool> s_holdInCommit{false};

int holdingCommitHook(void*)
{
    if (s_holdInCommit.exchange(false))
        hold(QStringLiteral("commit"), true);
    return 0;
}

void watchCommits(sqlite3* db, const char**, const sqlite3_api_routines*)
{
    sqlite3_commit_hook(db, holdingCommitHook, nullptr);
}

// The sync thread's clock: no real pauses.
class DeviceClock : public SyncThreadClock {
public:
    double secondsSince1970() override { return m_now.load(); }
    void sleep(double seconds) override { m_now = m_now.load() + seconds; }

private:
    std::atomic<double> m_now{1.0e9};
};

QJsonArray lines(const QStringList& list)
{
    QJsonArray out;
    for (const QString& l : list)
        out.append(l);
    return out;
}

QJsonObject state(TalloraManager* facade, const std::shared_ptr<User>& user, const QSet<QString>& own)
{
    QJsonArray off;
    for (const auto& a : user->accounts())
        if (std::abs(a->ballance() - testsupport::recomputedBalance(a)) > 1e-9)
            off.append(a->name());
    return {{"revision", qint64(user->syncRevision())},
            {"queue", qint64(user->syncCommandsCount())},
            {"dump", lines(bookdump::wholeDump(*facade, user, own))},
            {"balancesOff", off}};
}

// The categories a device makes for its new user are its own and never
// travel: remembered at the first start, before any sync.
QSet<QString> ownCategories(const QString& home, const std::shared_ptr<User>& user)
{
    const QString path = home + QStringLiteral("/own-categories.txt");
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        const QStringList gids = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return QSet<QString>(gids.begin(), gids.end());
    }
    const QSet<QString> own = bookdump::categoryGIDs(user);
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QStringList(own.begin(), own.end()).join(QLatin1Char('\n')).toUtf8());
        out.commit();
    }
    return own;
}

} // namespace

int main(int argc, char** argv)
{
    QString home, login, baseUrl, ca, app, holdPoint;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (flag == "--home")
            home = value;
        else if (flag == "--login")
            login = value;
        else if (flag == "--base-url")
            baseUrl = value;
        else if (flag == "--ca")
            ca = value;
        else if (flag == "--app")
            app = value;
        else if (flag == "--hold")
            holdPoint = value;
    }
    if (home.isEmpty() || login.isEmpty() || baseUrl.isEmpty())
        return 2;
    const QString holdKind = holdPoint.section(QLatin1Char(':'), 0, 0);
    const QString holdWhat = holdPoint.section(QLatin1Char(':'), 1);

    testsupport::useHomeFolder(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    testsupport::pinServiceHostsToLoopback();

    SyncClientConfig config;
    config.deviceIdentifier = QStringLiteral("BOOK-B");
    setSyncClientConfig(config);
    platform::setConfigurationValue(sync_config::BaseURL, baseUrl);
    platform::setConfigurationValue(sync_config::CACertificatesPath, ca);
    platform::setConfigurationValue(sync_config::ApplicationId, app.section(QLatin1Char(','), 0, 0));
    platform::setConfigurationValue(sync_config::ApplicationKey, app.section(QLatin1Char(','), 1, 1));
    platform::setConfigurationValue(sync_config::ApplicationSecret, app.section(QLatin1Char(','), 2, 2));

    FSHelper::setApplicationDataDirectory(home + QStringLiteral("/data"));
    UserDefaults::setStorageDirectory(home + QStringLiteral("/defaults"));
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    const int holdAfter = holdKind == QLatin1String("applied") ? holdWhat.toInt() : 0;
    const int armCommitAfter = holdKind == QLatin1String("commit") ? holdWhat.toInt() : 0;
    // Every connection opened from here on, the store's among them.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchCommits));
    FacadeSubsystems::setSync(std::make_shared<SyncEngine>(std::make_shared<DeviceClock>()));
    TalloraManager* facade = TalloraManager::sharedManager();
    auto engine = SyncEngine::shared();
    if (!facade || !engine)
        return 3;
    // Each applied command is told; the holds after one stop the main
    // thread before the next.
    engine->setCommandAppliedObserver([holdAfter, armCommitAfter](qint64 applied) {
        say({{"applied", applied}});
        if (applied == holdAfter)
            hold(QStringLiteral("applied:%1").arg(applied));
        if (applied == armCommitAfter)
            s_holdInCommit = true;
    });
    auto user = facade->getUser();
    synctest::signInToSync(facade, user, login);
    const QSet<QString> own = ownCategories(home, user);
    say({{"before", state(facade, user, own)}});

    bool held = false;
    facade->getExternalNotificationCenter().addObserver(&held, QString(), [&](const Notification& n) {
        QJsonObject e{{"event", n.name}};
        QVariant value;
        if (auto v = std::dynamic_pointer_cast<ValueObject>(n.object)) {
            value = v->value();
            e.insert(QStringLiteral("value"), QJsonValue::fromVariant(value));
        }
        say(e);
        if (held)
            return;
        if ((holdKind == QLatin1String("event") && n.name == holdWhat) ||
            (holdKind == QLatin1String("message") && n.name == tallora_events::SyncUpdateProgressMessage && value.toString() == holdWhat)) {
            held = true;
            hold(holdPoint);
        }
    });

    // Cycles until nothing is left to send: a device may queue repairs of
    // what it received, and a cycle that finds objects missing on the
    // service queues them again for the next one.
    QJsonArray outcomes;
    for (int i = 0; i < 6; ++i) {
        const SyncCycleOutcome outcome = engine->cycleNow(user).outcome;
        outcomes.append(int(outcome));
        if (outcome != SyncCycleOutcome::Updated && outcome != SyncCycleOutcome::MissingObjects && outcome != SyncCycleOutcome::NothingMissing)
            break;
        if (outcome == SyncCycleOutcome::Updated && user->syncCommandsCount() == 0)
            break;
    }
    QJsonObject after = state(facade, user, own);
    after.insert(QStringLiteral("outcomes"), outcomes);
    say({{"after", after}});

    facade->getExternalNotificationCenter().removeObserver(&held);
    engine->stopAllSyncThreadsAndWait();
    TalloraManager::destroySharedManagerForTesting();
    closeSharedStore();
    return 0;
}
