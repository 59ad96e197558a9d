/*
 * Gives each account test its own store and puts the accessor, query helper, facade and user on
 * top of it. The facade installs itself as the shared FacadeServices, so code that asks for the
 * shared instance reaches these same objects. Tests then build accounts, expenses and loans
 * through the helpers. The upper objects hold raw pointers into the lower ones, so setup runs from
 * the store upwards and teardown runs back down.
 */
#pragma once
// A real store with a data accessor, a query helper and a stand-in facade
// that records the events posted and counts saves.
#include "core/foundation/FacadeServices.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/LoanAccount.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

class AccountsFacade : public FacadeServices {
public:
    explicit AccountsFacade(DataAccessor* accessor, FetchHelper* helper) : m_accessor(accessor), m_helper(helper)
    {
        // The former instance must be read before it is replaced, or the destructor would have
        // nothing to put back.
        m_previous = FacadeServices::shared();
        FacadeServices::setShared(this);
    }
    ~AccountsFacade() override { FacadeServices::setShared(m_previous); }
    std::shared_ptr<User> getUser() override { return user; }
    DataAccessor* dataAccessor() override { return m_accessor; }
    FetchHelper* fetchHelper() override { return m_helper; }
    bool saveData() override
    {
        // Counted before the attempt, so a failing save counts too.
        ++saves;
        return m_accessor->managedObjectContext()->save();
    }
    void postNotificationName(const QString& name, const ObjectPtr&, const QVariantMap& info) override
    {
        posted << name;
        // Names pile up in posted, but just the latest info is kept.
        lastInfo = info;
    }
    QStringList currenciesToDisplayArray() override { return {}; }

    std::shared_ptr<User> user;
    QStringList posted;
    QVariantMap lastInfo;
    int saves = 0;

private:
    // Both pointers are borrowed and must outlive the facade.
    DataAccessor* m_accessor;
    FetchHelper* m_helper;
    FacadeServices* m_previous = nullptr;
};

class AccountsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The running test's name goes into the store's name, which keeps tests from sharing data.
        store = std::make_unique<ModelStore>(QStringLiteral("accounts-%1").arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        accessor = std::make_unique<DataAccessor>(&store->ctx());
        helper = std::make_unique<FetchHelper>(&store->ctx());
        facade = std::make_unique<AccountsFacade>(accessor.get(), helper.get());
        user = accessor->createUser();
        // The facade starts with no user, so getUser returns null until this assignment.
        facade->user = user;
    }
    void TearDown() override
    {
        // The facade goes first to restore the shared instance while its helpers still exist; the
        // store goes last because the others point at its context.
        facade.reset();
        helper.reset();
        accessor.reset();
        store.reset();
    }
    template <typename T = CashAccount>
    std::shared_ptr<T> account(const QString& currency = QStringLiteral("USD"))
    {
        auto a = accessor->createAccountOfClass<T>();
        a->setUser(user);
        a->setCurrencyName(currency);
        return a;
    }
    std::shared_ptr<WithdrawTransaction> expense(const std::shared_ptr<TLAccount>& a, double amount, const Date& d, int status)
    {
        auto t = accessor->createWithdrawTransactionForAccount(nullptr, QStringLiteral("e"), {}, QStringLiteral("USD"), amount, 1, amount, 0, d);
        // Status is set before the expense joins the history, so the account sees the final value.
        // Callers pass spending as a negative amount.
        t->setStatus(status);
        a->addTransactionsHistoryObject(t);
        return t;
    }
    // A loan whose payment plan names a principal category, and an
    // interest one beside it; a payment's principal line is what it repays.
    struct LoanCategories {
        std::shared_ptr<LoanAccount> loan;
        std::shared_ptr<TLCategory> principal, interest;
    };
    LoanCategories loanWithPrincipal()
    {
        LoanCategories out{account<LoanAccount>(), nullptr, nullptr};
        auto plan = accessor->createManagedObject<PaymentPlan>();
        out.principal = std::dynamic_pointer_cast<TLCategory>(accessor->createCategoryWithName(QStringLiteral("Principal"), {}, nullptr, 0, 0));
        out.interest = std::dynamic_pointer_cast<TLCategory>(accessor->createCategoryWithName(QStringLiteral("Interest"), {}, nullptr, 1, 0));
        // The plan names the principal category alone, which is what lets a balance tell the two
        // lines of a payment apart.
        plan->setCategoryPrincipal(out.principal);
        out.loan->setPaymentPlan(plan);
        return out;
    }
    // Goes straight to the context, so the facade's save counter does not move.
    bool save() { return store->ctx().save(); }

    std::unique_ptr<ModelStore> store;
    std::unique_ptr<DataAccessor> accessor;
    std::unique_ptr<FetchHelper> helper;
    std::unique_ptr<AccountsFacade> facade;
    std::shared_ptr<User> user;
};
