// One device of the process tests: the library with its sync engine in a
// process of its own, with its own home (data folder, settings, XDG
// folders) and device id, signed in to an account of the test service on
// 127.0.0.1. The test drives it line by line on standard input; each
// command gets one JSON line on standard output.
//
//   {"cmd":"login","email":…,"password":…}   sign the book's user in
//   {"cmd":"payee","name":…} / {"cmd":"tag","name":…}
//   {"cmd":"rename_payee","from":…,"to":…} / {"cmd":"delete_payee","name":…}
//   {"cmd":"rename_tag","from":…,"to":…}   / {"cmd":"delete_tag","name":…}
//   {"cmd":"category","name":…,"parent":GID}   a category made as an older
//                       writer made it: a GID of its own, nothing moved
//   {"cmd":"account","name":…}                 a cash account in USD
//   {"cmd":"expense","account":…,"category":GID,"desc":…,"amount":…}
//   {"cmd":"children","parent":GID}            "GID=name" of each child, sorted
//   {"cmd":"lines","desc":…}                   the category GIDs of that expense
//   {"cmd":"cycle"}     one sync cycle now; its outcome
//   {"cmd":"dump"}      the canonical dump (below), the queue and the revision
//   {"cmd":"events"}    the events screens heard since the last "events"
//   {"cmd":"quit"}      closes the book and ends
//
// The canonical dump maps each GID of the user's synchronised objects (of
// the kinds this build applies) to its parsed record, without values that
// belong to one device only, so two devices in step give equal dumps.
//
// --kill-at-apply N ends the process with SIGKILL in the pause after the
// Nth applied command of an update (N = the update's size: every change
// applied, nothing saved yet).
#include "core/foundation/FSHelper.h"
#include "core/foundation/SyncClientConfig.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/StoreClosing.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/SyncObject.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "core/sync/apply/SyncApplierTable.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/client/SyncCommandDTO.h"
#include "core/sync/client/SyncService.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/net/URLConnection.h"
#include "support/OperationFieldsBuilder.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>

namespace {

// Values of a record that describe one device's state, not the object.
const QStringList kDeviceLocalKeys = {QStringLiteral("balance")};

// The sync thread's clock: no real pauses.
class DriverClock : public SyncThreadClock {
public:
    double secondsSince1970() override { return m_now.load(); }
    void sleep(double seconds) override { m_now = m_now.load() + seconds; }

private:
    std::atomic<double> m_now{1.0e9};
};

QString outcomeName(SyncCycleOutcome o)
{
    switch (o) {
    case SyncCycleOutcome::Cancelled: return QStringLiteral("cancelled");
    case SyncCycleOutcome::SkippedOpenWiFi: return QStringLiteral("skipped-open-wifi");
    case SyncCycleOutcome::AuthRefused: return QStringLiteral("auth-refused");
    case SyncCycleOutcome::LoggedOut: return QStringLiteral("logged-out");
    case SyncCycleOutcome::BadVersion: return QStringLiteral("bad-version");
    case SyncCycleOutcome::ExchangeFailed: return QStringLiteral("exchange-failed");
    case SyncCycleOutcome::MissingObjects: return QStringLiteral("missing-objects");
    case SyncCycleOutcome::NothingMissing: return QStringLiteral("nothing-missing");
    case SyncCycleOutcome::Updated: return QStringLiteral("updated");
    case SyncCycleOutcome::UpdateFailed: return QStringLiteral("update-failed");
    case SyncCycleOutcome::TimedOut: return QStringLiteral("timed-out");
    case SyncCycleOutcome::SecureConnectionFailed: return QStringLiteral("tls-failed");
    case SyncCycleOutcome::UnreadableRecords: return QStringLiteral("unreadable-records");
    }
    return QStringLiteral("?");
}

std::shared_ptr<TLCategory> categoryWithGID(const std::shared_ptr<User>& user, const QString& gid)
{
    for (const auto& c : user->categoriesFlatArray())
        if (c->GID() == gid)
            return c;
    return nullptr;
}

QJsonObject canonicalDump(TalloraManager& facade, const std::shared_ptr<User>& user)
{
    QJsonObject objects;
    for (const QString& gid : facade.allGIDsForUser(user)) {
        auto object = facade.fetchSyncObjectWithGID(gid);
        if (!object || !SyncApplierTable::applierFor(object->syncObjectType()))
            continue;
        SyncCommandDTO record(0, 0, 0, object->syncObjectType(), gid, 0, object->objectDataXML());
        QJsonObject parsed;
        if (record.parseObjectDataXML())
            parsed = QJsonObject::fromVariantMap(record.objectDataDict());
        else
            parsed.insert(QStringLiteral("unreadable"), object->objectDataXML());
        for (const QString& key : kDeviceLocalKeys)
            parsed.remove(key);
        parsed.insert(QStringLiteral("_type"), object->syncObjectType());
        // Each device keeps one settings object of its own under its own GID;
        // a settings record updates it in place, so compare it by kind.
        const int type = object->syncObjectType();
        if (type == syncTypeCode(SyncObjectType::AppSettings)
            || type == syncTypeCode(SyncObjectType::ProtectionSettings)) {
            parsed.remove(QStringLiteral("objectGID"));
            objects.insert(QStringLiteral("settings:%1").arg(type), parsed);
            continue;
        }
        objects.insert(gid, parsed);
    }
    return {{"objects", objects}, {"queue", qint64(user->syncCommandsCount())}, {"revision", qint64(user->syncRevision())}};
}

void reply(const QJsonObject& o)
{
    std::cout << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QString home, device, baseUrl, ca, appId, appKey, appSecret;
    int killAtApply = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (flag == "--home")
            home = value;
        else if (flag == "--device")
            device = value;
        else if (flag == "--base-url")
            baseUrl = value;
        else if (flag == "--ca")
            ca = value;
        else if (flag == "--app") {  // "id,key,secret"
            appId = value.section(QLatin1Char(','), 0, 0);
            appKey = value.section(QLatin1Char(','), 1, 1);
            appSecret = value.section(QLatin1Char(','), 2, 2);
        }
        else if (flag == "--kill-at-apply")
            killAtApply = value.toInt();
        else if (flag == "--request-deadline")  // seconds: every request's deadline at most this
            URLConnection::setDeadlineLimit(value.toDouble());
    }
    if (home.isEmpty() || device.isEmpty() || baseUrl.isEmpty())
        return 2;

    // Everything this device keeps lives in its home.
    testsupport::useHomeFolder(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    testsupport::pinServiceHostsToLoopback();

    SyncClientConfig config;
    config.deviceIdentifier = device;
    setSyncClientConfig(config);
    platform::setConfigurationValue(sync_config::BaseURL, baseUrl);
    platform::setConfigurationValue(sync_config::CACertificatesPath, ca);
    platform::setConfigurationValue(sync_config::ApplicationId, appId);
    platform::setConfigurationValue(sync_config::ApplicationKey, appKey);
    platform::setConfigurationValue(sync_config::ApplicationSecret, appSecret);

    FSHelper::setApplicationDataDirectory(home + QStringLiteral("/data"));
    UserDefaults::setStorageDirectory(home + QStringLiteral("/defaults"));
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    auto syncEngine = std::make_shared<SyncEngine>(std::make_shared<DriverClock>());
    // Optionally the end of the process right after the Nth applied command.
    if (killAtApply > 0)
        syncEngine->setCommandAppliedObserver([killAtApply, applied = 0](qint64) mutable {
            if (++applied == killAtApply)
                std::raise(SIGKILL);
        });
    FacadeSubsystems::setSync(syncEngine);
    TalloraManager* facade = TalloraManager::sharedManager();
    auto engine = SyncEngine::shared();
    if (!facade || !engine)
        return 3;
    engine->queue().enableSyncCommandsTracking();

    // What screens hear: the external centre, every event.
    QJsonArray events;
    facade->getExternalNotificationCenter().addObserver(&events, QString(), [&events](const Notification& n) {
        QJsonObject e{{"name", n.name}};
        if (auto value = std::dynamic_pointer_cast<ValueObject>(n.object))
            e.insert(QStringLiteral("value"), QJsonValue::fromVariant(value->value()));
        events.append(e);
    });

    // The password lives in the secret store, which lasts only the run in
    // tests: a restarted device gets it back as a keyring would give it.
    // (Every account of the process tests has the password "secret1".)
    if (auto user = facade->getUser(); user && user->syncEnabled() && !user->syncPassword())
        user->setSyncPassword(QStringLiteral("secret1"));
    std::string line;
    while (std::getline(std::cin, line)) {
        const QJsonObject c = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString cmd = c.value("cmd").toString();
        const auto user = facade->getUser();
        const QString name = c.value("name").toString();
        QJsonObject out{{"ok", true}};
        if (cmd == QLatin1String("login")) {
            user->setSyncEnabled(true);
            user->setSyncLogin(c.value("email").toString());
            user->setSyncPassword(c.value("password").toString());
            user->setSyncOperationsEnabled(true);
            facade->saveData();
        } else if (cmd == QLatin1String("payee")) {
            out["ok"] = facade->createPayeeForUser(user, name) != nullptr;
        } else if (cmd == QLatin1String("tag")) {
            out["ok"] = facade->createTagForUser(user, name) != nullptr;
        } else if (cmd == QLatin1String("rename_payee")) {
            auto p = facade->fetchPayeeWithName(c.value("from").toString(), user);
            out["ok"] = p && facade->updatePayee(p, c.value("to").toString());
        } else if (cmd == QLatin1String("rename_tag")) {
            auto t = facade->fetchTagWithName(c.value("from").toString(), user);
            out["ok"] = t && facade->updateTag(t, c.value("to").toString());
        } else if (cmd == QLatin1String("delete_payee")) {
            auto p = facade->fetchPayeeWithName(name, user);
            if (p)
                facade->deletePayee(p);
            out["ok"] = p != nullptr;
        } else if (cmd == QLatin1String("delete_tag")) {
            auto t = facade->fetchTagWithName(name, user);
            if (t)
                facade->deleteTag(t);
            out["ok"] = t != nullptr;
        } else if (cmd == QLatin1String("category")) {
            auto parent = categoryWithGID(user, c.value("parent").toString());
            auto made = facade->createCategoryForUser(user, name, QStringLiteral("tl2_category_icon_12"), parent, 1, QString(), true);
            out["ok"] = made != nullptr;
            out.insert(QStringLiteral("gid"), made ? made->GID() : QString());
        } else if (cmd == QLatin1String("account")) {
            out["ok"] = testsupport::AccountEntry().name(name).currency("USD").openingBalance(100).createCash(*facade, user) != nullptr;
        } else if (cmd == QLatin1String("expense")) {
            std::shared_ptr<TLAccount> account;
            for (const auto& a : user->accounts())
                if (a->name() == c.value("account").toString())
                    account = a;
            auto category = categoryWithGID(user, c.value("category").toString());
            const double amount = c.value("amount").toDouble();
            out["ok"] = account && category
                        && testsupport::TransactionEntry().account(account).description(c.value("desc").toString()).amount(amount)
                               .originalAmount(amount).originalCurrency(QStringLiteral("USD")).rate(1.0)
                               .date(Date(1.74e9)).split({category}, {amount}).createWithdraw(*facade);
        } else if (cmd == QLatin1String("children")) {
            QStringList children;
            if (auto parent = categoryWithGID(user, c.value("parent").toString()))
                for (const auto& child : parent->childCategories())
                    children << child->GID() + QLatin1Char('=') + child->name();
            children.sort();
            out.insert(QStringLiteral("children"), QJsonArray::fromStringList(children));
        } else if (cmd == QLatin1String("lines")) {
            QStringList gids;
            for (const auto& a : user->accounts())
                for (const auto& t : a->transactionsHistory())
                    if (t->desc() == c.value("desc").toString())
                        for (const auto& category : t->categoriesArray())
                            gids << category->GID();
            out.insert(QStringLiteral("lines"), QJsonArray::fromStringList(gids));
        } else if (cmd == QLatin1String("cycle")) {
            const SyncCycleResult r = engine->cycleNow(user);
            out.insert(QStringLiteral("outcome"), outcomeName(r.outcome));
            out.insert(QStringLiteral("error"), r.errorCode);
            const bool free = facade->syncProcessLock().try_lock();
            if (free)
                facade->syncProcessLock().unlock();
            out.insert(QStringLiteral("locksFree"), free);
        } else if (cmd == QLatin1String("dump")) {
            out = canonicalDump(*facade, user);
        } else if (cmd == QLatin1String("events")) {
            QCoreApplication::processEvents();
            out.insert(QStringLiteral("events"), events);
            events = QJsonArray();
        } else if (cmd == QLatin1String("quit")) {
            reply(out);
            break;
        } else {
            out = {{"ok", false}, {"error", "unknown command"}};
        }
        if (cmd != QLatin1String("dump") && cmd != QLatin1String("events") && cmd != QLatin1String("cycle") && cmd != QLatin1String("children")
            && cmd != QLatin1String("lines"))
            facade->saveData();
        reply(out);
    }
    facade->getExternalNotificationCenter().removeObserver(&events);
    engine->stopAllSyncThreadsAndWait();
    TalloraManager::destroySharedManagerForTesting();
    closeSharedStore();
    return 0;
}
