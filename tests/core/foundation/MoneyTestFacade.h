/*
 * Takes the place of the shared facade for as long as the object lives, answers the settings
 * queries from public fields a test can change at any moment, and records posted events under a
 * mutex.
 */
#pragma once
// A stand-in facade for the money tests: settings switches, displayed
// currencies, accounts and a record of the events posted.
#include "core/foundation/FacadeServices.h"

#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

class MoneyTestFacade : public FacadeServices {
public:
    struct Posted {
        QString name;
        ObjectPtr object;
    };

    // The destructor puts the previous facade back, so overlapping objects must end in reverse
    // order of their creation.
    MoneyTestFacade() { previous = FacadeServices::shared(); FacadeServices::setShared(this); }
    ~MoneyTestFacade() override { FacadeServices::setShared(previous); }

    std::shared_ptr<User> getUser() override { return nullptr; }
    DataAccessor* dataAccessor() override { return nullptr; }
    FetchHelper* fetchHelper() override { return nullptr; }
    bool saveData() override { return true; }
    void postNotificationName(const QString& name, const ObjectPtr& object, const QVariantMap&) override
    {
        std::lock_guard lock(mutex);
        posted.push_back({name, object});
    }
    QStringList currenciesToDisplayArray() override { return displayed; }
    bool showMinusSignForNegative() override { return minusSign; }
    bool showCurrencySymbol() override { return symbols; }
    QString defaultCurrency() override { return defaultCode; }
    std::vector<ObjectPtr> accountsOfCurrentUser() override { return accounts; }

    std::vector<Posted> postedEvents()
    {
        // Hands out a copy made under the lock, so a caller can go through it while other threads
        // still post.
        std::lock_guard lock(mutex);
        return posted;
    }

    bool minusSign = false;
    bool symbols = false;
    QString defaultCode = QStringLiteral("USD");
    QStringList displayed;
    std::vector<ObjectPtr> accounts;

private:
    FacadeServices* previous = nullptr;
    std::mutex mutex;
    std::vector<Posted> posted;
};
