#pragma once
// What the application shell needs of the library: the store's migration
// check, the facade's start, the current user's PIN, accounts, budgets and
// stored selection, saving and the event bus. The library-backed form goes
// through TalloraManager; tests register a stand-in of their own.
#include "platform/foundation/Error.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ShellFacade {
public:
    using Handler = std::function<void(const Notification&)>;
    virtual ~ShellFacade() = default;

    // The registered facade; the library-backed one unless a test set another.
    static ShellFacade* shared();
    static void setShared(ShellFacade* facade);

    // Program entry: the sync client's device identity, version 265 and user agent.
    virtual void initSyncServiceConfig();
    // Start-up
    virtual bool isNeedMigration() = 0;
    // Migrates on a worker; the completion runs on the main thread with the outcome.
    virtual void migrateWithCompletion(std::function<void(bool ok)> done) = 0;
    virtual void startFacade() = 0;
    // After startFacade: why the store could not be opened, or none when it is open.
    virtual std::optional<Error> storeOpenError() { return std::nullopt; }
    virtual void saveBoolValueForHttpOrHttps() {}
    virtual void startBackupManager() {}
    virtual void beginAnalytics(const QString& /*name*/, const QString& /*version*/) {}

    // The current user
    virtual bool userHasPin() = 0;
    virtual bool userTouchIDEnabled() { return false; }
    // Compares the entered PIN with the user's; the PIN never leaves the facade.
    virtual bool isProtectionPasswordCorrect(const QString& pin) = 0;
    virtual std::vector<ObjectPtr> userAccounts() = 0;
    virtual std::vector<ObjectPtr> userBudgets() = 0;
    // Whether there is any; cheaper than the lists for a large book.
    virtual bool userHasAccounts() { return !userAccounts().empty(); }
    virtual bool userHasBudgets() { return !userBudgets().empty(); }
    virtual ObjectPtr selectedAccount() = 0;
    virtual void setSelectedAccount(const ObjectPtr& account) = 0;
    virtual ObjectPtr selectedBudget() = 0;
    virtual void setSelectedBudget(const ObjectPtr& budget) = 0;
    virtual bool saveData() = 0;
    virtual bool isSyncEnabled() { return false; }

    // Entities as the shell reads them
    virtual QString gidOf(const ObjectPtr& object) = 0;
    virtual bool isInvestmentAccount(const ObjectPtr& account) = 0;
    // Not a fault and not deleted.
    virtual bool isLive(const ObjectPtr& object) = 0;

    // The event bus
    virtual void addObserver(const void* observer, const QString& event, Handler handler) = 0;
    virtual void removeObserver(const void* observer) = 0;
};

// The library-backed facade for the program.
class LibraryShellFacade : public ShellFacade {
public:
    bool isNeedMigration() override;
    void migrateWithCompletion(std::function<void(bool ok)> done) override;
    void startFacade() override;
    std::optional<Error> storeOpenError() override;
    void saveBoolValueForHttpOrHttps() override;
    bool userHasPin() override;
    bool userTouchIDEnabled() override;
    bool isProtectionPasswordCorrect(const QString& pin) override;
    std::vector<ObjectPtr> userAccounts() override;
    std::vector<ObjectPtr> userBudgets() override;
    ObjectPtr selectedAccount() override;
    void setSelectedAccount(const ObjectPtr& account) override;
    ObjectPtr selectedBudget() override;
    void setSelectedBudget(const ObjectPtr& budget) override;
    bool saveData() override;
    QString gidOf(const ObjectPtr& object) override;
    bool isInvestmentAccount(const ObjectPtr& account) override;
    bool isLive(const ObjectPtr& object) override;
    void addObserver(const void* observer, const QString& event, Handler handler) override;
    void removeObserver(const void* observer) override;
};
