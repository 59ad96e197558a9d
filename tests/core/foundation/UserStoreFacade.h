/*
 * Gives tests a working data layer without the application: constructing the object opens a new
 * store, inserts a user and makes itself the shared facade, and destroying it puts the former
 * facade back. Code under test that asks for the shared facade then reaches the same context in
 * which the creator methods insert their objects. The object must therefore live as long as the
 * calls that depend on it.
 */
#pragma once
// A stand-in facade over a fresh store holding one user, for the tests of the
// validators and selection texts.
#include "core/foundation/FacadeServices.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/TestSupport.h"

#include <QDir>

class UserStoreFacade : public FacadeServices {
public:
    explicit UserStoreFacade(const QString& name)
    {
        // A separate name for each test keeps their folders, and so their stores, apart.
        const QString path = QDir(testsupport::freshFolder(name)).filePath(QStringLiteral("ipadTallora.sqlite"));
        Error e;
        auto store = PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e);
        context = std::make_unique<ManagedObjectContext>(store);
        accessor = std::make_unique<DataAccessor>(context.get());
        user = context->insertNewObject<User>();
        // The former facade has to be remembered before this one takes its place, or the
        // destructor would have nothing to restore.
        previous = FacadeServices::shared();
        FacadeServices::setShared(this);
    }
    ~UserStoreFacade() override { FacadeServices::setShared(previous); }

    std::shared_ptr<User> getUser() override { return user; }
    DataAccessor* dataAccessor() override { return accessor.get(); }
    FetchHelper* fetchHelper() override { return nullptr; }
    bool saveData() override { return context->save(nullptr); }
    // Notifications are dropped, so a test cannot wait for one through this facade.
    void postNotificationName(const QString&, const ObjectPtr&, const QVariantMap&) override {}
    QStringList currenciesToDisplayArray() override { return {}; }

    // The new object is tied to the user but not saved; it exists in the context until saveData is
    // called.
    std::shared_ptr<TLAccount> account(const QString& name)
    {
        auto a = context->insertNewObject<TLAccount>();
        a->setName(name);
        a->setUser(user);
        return a;
    }
    std::shared_ptr<Budget> budget(const QString& name)
    {
        auto b = context->insertNewObject<Budget>();
        b->setName(name);
        b->setUser(user);
        return b;
    }
    std::shared_ptr<Payee> payee(const QString& name)
    {
        auto p = context->insertNewObject<Payee>();
        p->setName(name);
        p->setUser(user);
        return p;
    }
    std::shared_ptr<TLCategory> category(const QString& name, qint64 type = 1, const std::shared_ptr<TLCategory>& parent = nullptr)
    {
        auto c = context->insertNewObject<TLCategory>();
        c->setName(name);
        c->setType(type);
        c->setUser(user);
        // Without a parent the relation stays unset, which makes the category a top-level one.
        if (parent)
            c->setParentCategory(parent);
        return c;
    }

    // The accessor holds a plain pointer to the context. Members are destroyed in reverse order,
    // so the context must stay declared before it.
    std::unique_ptr<ManagedObjectContext> context;
    std::unique_ptr<DataAccessor> accessor;
    std::shared_ptr<User> user;

private:
    FacadeServices* previous = nullptr;
};
