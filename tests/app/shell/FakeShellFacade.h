/*
 * Keeps the shell's whole data side in public fields, so a test sets state directly, drives the
 * shell and then reads the counters. Constructing the object installs it as the shared facade, so
 * it has to exist before the code under test asks for one. Observers register on the same bus that
 * tests post to, which lets a test raise a library event by hand. PIN answers come through the Qt
 * event loop, so a test must let the loop run before it sees them.
 */
#pragma once
// A stand-in for the library as the shell sees it: accounts and budgets as
// plain objects, a PIN, a migration outcome and an event bus of its own.
#include "app/shell/ShellFacade.h"
#include "core/foundation/TalloraEvents.h"
#include "platform/foundation/NotificationCenter.h"

#include <QString>
#include <QTimer>

struct FakeEntity : Object {
    FakeEntity(QString g, bool inv = false) : gid(std::move(g)), investment(inv) {}
    QString gid;
    bool investment = false;
    bool deleted = false;
};

// Gives null for a null pointer or an object of another type; the queries below rely on that to
// answer empty or false.
inline std::shared_ptr<FakeEntity> fakeEntity(const ObjectPtr& o) { return std::dynamic_pointer_cast<FakeEntity>(o); }

class FakeShellFacade : public ShellFacade {
public:
    bool needsMigration = false;
    bool migrationSucceeds = true;
    int migrations = 0;
    int saves = 0;
    bool started = false;
    QString pin;
    int pinChecks = 0;
    std::vector<ObjectPtr> accounts, budgets;
    ObjectPtr storedAccount, storedBudget;
    NotificationCenter bus;

    FakeShellFacade() { ShellFacade::setShared(this); }
    // Leaves no shared facade at all instead of restoring an earlier one, so two of these should
    // not overlap.
    ~FakeShellFacade() override { ShellFacade::setShared(nullptr); }

    bool isNeedMigration() override { return needsMigration; }
    void migrateWithCompletion(std::function<void(bool)> done) override
    {
        ++migrations;
        // Set before the callback, which runs inside this call: a failed migration is still
        // needed, a successful one is not.
        needsMigration = !migrationSucceeds;
        done(migrationSucceeds);
    }
    void startFacade() override { started = true; }
    bool userHasPin() override { return !pin.isEmpty(); }
    // Answers on a later turn of the loop, as the worker check does.
    void checkProtectionPassword(const QString& p, QObject* context, std::function<void(bool)> done) override
    {
        ++pinChecks;
        // Compared at the time of the call, so changing the PIN before the answer arrives does not
        // alter it; with no PIN set, even an empty entry fails.
        const bool same = !pin.isEmpty() && p == pin;
        // Destroying the context first drops the answer.
        QTimer::singleShot(0, context, [done, same] { done(same); });
    }
    void setProtectionPassword(const QString& p, QObject* context, std::function<void(bool)> done) override
    {
        // Takes effect at once, before done is called; an empty string leaves the user without a
        // PIN.
        pin = p;
        QTimer::singleShot(0, context, [done] { done(true); });
    }
    bool removeProtectionPassword() override
    {
        pin.clear();
        return true;
    }
    std::vector<ObjectPtr> userAccounts() override { return accounts; }
    std::vector<ObjectPtr> userBudgets() override { return budgets; }
    ObjectPtr selectedAccount() override { return storedAccount; }
    void setSelectedAccount(const ObjectPtr& a) override { storedAccount = a; }
    ObjectPtr selectedBudget() override { return storedBudget; }
    void setSelectedBudget(const ObjectPtr& b) override { storedBudget = b; }
    // Set: every save fails with this reason and says so, as the library's does.
    QString saveFailure;
    bool saveData() override
    {
        // Counts attempts, failed ones included.
        ++saves;
        if (saveFailure.isEmpty())
            return true;
        bus.postNotificationName(tallora_events::DataSaveFailed, nullptr, {{tallora_events::DataSaveFailedReasonKey, saveFailure}});
        return false;
    }
    QString gidOf(const ObjectPtr& o) override
    {
        auto e = fakeEntity(o);
        return e ? e->gid : QString();
    }
    bool isInvestmentAccount(const ObjectPtr& o) override
    {
        auto e = fakeEntity(o);
        return e && e->investment;
    }
    bool isLive(const ObjectPtr& o) override
    {
        auto e = fakeEntity(o);
        return e && !e->deleted;
    }
    void addObserver(const void* observer, const QString& event, Handler handler) override { bus.addObserver(observer, event, std::move(handler)); }
    void removeObserver(const void* observer) override { bus.removeObserver(observer); }
};
