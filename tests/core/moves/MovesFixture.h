#pragma once
// A shared facade over a fresh store with a few accounts, recording what the
// screens hear (external centre) and what the facade's own listeners hear
// (internal centre), with helpers that book transactions straight into the
// model the way the creation operations leave them.
#include "core/manager/ReferenceDataFixture.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/FetchHelper.h"
#include "core/model/TransactionKinds.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/StoreChecks.h"

#include <algorithm>

class MovesFixture : public ReferenceDataFixture {
protected:
    void SetUp() override
    {
        ReferenceDataFixture::SetUp();
        facade->eventBus().addObserver(&internal, QString(), [this](const Notification& n) { heard.emplace_back(n.name, n.object); }, true);
    }
    void TearDown() override
    {
        facade->eventBus().removeObserver(&internal);
        ReferenceDataFixture::TearDown();
    }

    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency = QStringLiteral("USD"), double opening = 0,
                                       qint64 groupID = -1, const QString& entity = QStringLiteral("CashAccount"))
    {
        auto a = std::dynamic_pointer_cast<TLAccount>(facade->dataAccessor()->createManagedObject(entity));
        a->setName(name);
        a->setCurrencyName(currency);
        a->setOpeningBalance(opening);
        a->setGroupID(groupID);
        a->setDisplayOrder(static_cast<qint64>(user->accountsCount()));
        user->addAccountsObject(a);
        return a;
    }

    // An expense or income as booked: amount stored with its sign, one category line.
    template <typename T>
    std::shared_ptr<T> book(const std::shared_ptr<TLAccount>& a, double storedAmount, int status, double date = 1700000000)
    {
        auto t = facade->dataAccessor()->createManagedObject<T>();
        t->setAmount(storedAmount);
        t->setOriginalAmount(storedAmount);
        t->setDate(Date(date));
        t->setStatus(status);
        t->setDesc(QStringLiteral("booked"));
        a->addTransactionsHistoryObject(t);
        return t;
    }

    // A transfer of amount (sending currency) at rate, made by the facade;
    // both legs cleared (status 2) or not (1).
    std::pair<std::shared_ptr<TransferWithdrawTransaction>, std::shared_ptr<TransferDepositTransaction>>
    transfer(const std::shared_ptr<TLAccount>& from, const std::shared_ptr<TLAccount>& to, double amount, double rate, int status,
             double date = 1700000000)
    {
        const bool autoclear = from->clearTransactionOnCreation();
        from->setClearTransactionOnCreation(status == 2);
        auto w = facade->createTransferTransactionFromAccount(from, to, QStringLiteral("Transfer"), {}, amount, rate, 0, Date(date),
                                                              Date(date), {}, {}, {}, {}, {}, {});
        from->setClearTransactionOnCreation(autoclear);
        EXPECT_TRUE(w);
        return {w, w ? w->recipientTransaction() : nullptr};
    }

    // A refund of the expense, made by the facade in the account given.
    std::shared_ptr<RefundTransaction> refund(const std::shared_ptr<WithdrawTransaction>& of, const std::shared_ptr<TLAccount>& in,
                                              double amount, int status)
    {
        const bool autoclear = in->clearTransactionOnCreation();
        in->setClearTransactionOnCreation(status == 2);
        auto r = facade->createRefundTransactionForAccount(in, of, QStringLiteral("Refund"), {}, in->currencyName(), std::nullopt, amount,
                                                           amount, 0, Date(1700000000), {}, {}, {}, {}, {}, {}, {});
        in->setClearTransactionOnCreation(autoclear);
        EXPECT_TRUE(r);
        return r;
    }

    // The balance from scratch: opening balance plus every cleared amount.
    static double recomputed(const std::shared_ptr<TLAccount>& a) { return testsupport::recomputedBalance(a); }

    void clearRecords()
    {
        events.clear();
        heard.clear();
    }
    static long count(const std::vector<std::pair<QString, ObjectPtr>>& list, const QString& name, const ObjectPtr& object = nullptr)
    {
        return testsupport::countEvents(list, name, object);
    }
    // Position of the first event of that name (and object), or -1.
    static long indexOf(const std::vector<std::pair<QString, ObjectPtr>>& list, const QString& name, const ObjectPtr& object = nullptr)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].first == name && (!object || list[i].second == object))
                return static_cast<long>(i);
        return -1;
    }

    int internal = 0;
    std::vector<std::pair<QString, ObjectPtr>> heard;
};
