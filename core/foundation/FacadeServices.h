#pragma once
// What the foundation helpers and the model need of the facade: the narrow
// interface through which they reach the current user, the data accessor,
// the displayed currencies, saving and the event bus. TalloraManager
// implements it and registers itself when it is created; tests may register a
// stand-in of their own.
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <vector>

class User;
class DataAccessor;
class FetchHelper;

class FacadeServices {
public:
    virtual ~FacadeServices() = default;

    // The registered facade, or null when none exists yet.
    static FacadeServices* shared();
    static void setShared(FacadeServices* facade);

    virtual std::shared_ptr<User> getUser() = 0;
    virtual DataAccessor* dataAccessor() = 0;
    virtual FetchHelper* fetchHelper() = 0;
    virtual bool saveData() = 0;
    virtual void postNotificationName(const QString& name, const ObjectPtr& object, const QVariantMap& userInfo = {}) = 0;
    // Codes of the current user's displayed currencies, in their stored order.
    virtual QStringList currenciesToDisplayArray() = 0;

    // The current user's settings that money formatting and the exchange-rate
    // store read anew on every use. The defaults are those of absent settings.
    virtual bool showMinusSignForNegative() { return false; }
    virtual bool showCurrencySymbol() { return false; }
    virtual QString defaultCurrency() { return {}; }
    // The current user's accounts (announced after every exchange-rate pass).
    virtual std::vector<ObjectPtr> accountsOfCurrentUser() { return {}; }
    // The sign shown beside amounts of a currency: "" for no code; the listed
    // sign when showCurrencySymbol() is on and the currency lists hold one;
    // the code itself otherwise.
    virtual QString getSignFromCurrencyCode(const QString& code);
};
