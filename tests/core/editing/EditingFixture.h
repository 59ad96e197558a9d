/*
 * Builds accounts, categories and transactions directly through the data accessor, so that tests
 * start from known data without running the edit code they check. The transaction builders take
 * positive amounts, apply the stored sign and a status, and save. The live context then tells
 * whether changes are pending, while a second, read-only one tells what reached the store. Setup
 * ends by emptying the event records, and a test whose own building steps announce something has
 * to empty them again before its edit.
 */
#pragma once
// A shared facade over a fresh store with a few accounts and categories,
// recording every event the screens hear (with its userInfo) and counting the
// store's writes.
#include "core/manager/ReferenceDataFixture.h"

#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/TransactionEditingSupport.h"
#include "core/model/TalloraDataModel.h"
#include "platform/store/PersistentStore.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "support/StoreChecks.h"

#include <cmath>
#include <functional>

class EditingFixture : public ReferenceDataFixture {
protected:
    void SetUp() override
    {
        ReferenceDataFixture::SetUp();
        // The callback captures this, so TearDown has to remove the observer before the fixture is
        // destroyed.
        TalloraManager::addObserver(&infoScreen, QString(), [this](const Notification& n) { infos.push_back(n.userInfo); });
        eur = account("Euro", "EUR");
        usd = account("Dollar", "USD");
        for (const char* name : {"Food", "Fun", "Other"}) {
            auto c = facade->dataAccessor()->createManagedObject<TLCategory>();
            c->setName(name);
            cats.push_back(c);
        }
        // Saving before clearing lets a test start with no pending changes and no events left from
        // this setup.
        facade->saveData();
        clearEvents();
    }
    void TearDown() override
    {
        TalloraManager::removeObserver(&infoScreen);
        ReferenceDataFixture::TearDown();
    }
    void clearEvents()
    {
        events.clear();
        infos.clear();
    }
    // Leaves the new account unsaved: a test that adds one relies on a later save, such as the one
    // in transfer().
    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency, double opening = 0.0)
    {
        auto a = facade->dataAccessor()->createManagedObject<TLAccount>();
        a->setName(name);
        a->setCurrencyName(currency);
        a->setOpeningBalance(opening);
        user->addAccountsObject(a);
        return a;
    }
    // An expense (stored negative) straight through the data accessor.
    std::shared_ptr<WithdrawTransaction> expense(const std::shared_ptr<TLAccount>& a, double amount, int status = 2)
    {
        auto t = facade->dataAccessor()->createWithdrawTransactionForAccount(a, "Expense", "", a->currencyName(), -amount, 1.0, -amount, 0,
                                                                             Date::now());
        // Status 2 counts towards the balance and 1 does not, so an expense of 20 on an opening
        // balance of 100 gives 80 only with the default.
        setStatus(t, status);
        facade->saveData();
        return t;
    }
    std::shared_ptr<DepositTransaction> income(const std::shared_ptr<TLAccount>& a, double amount, int status = 2)
    {
        auto t = facade->dataAccessor()->createDepositTransactionForAccount(a, "Income", "", a->currencyName(), 1.0, amount, amount, 0,
                                                                            Date::now());
        setStatus(t, status);
        facade->saveData();
        return t;
    }
    // The list must not be empty, as the first withdrawal supplies the account. Each withdrawal
    // gets its own link to the one refund.
    std::shared_ptr<RefundTransaction> refundOf(const std::vector<std::shared_ptr<WithdrawTransaction>>& withdrawals, double amount,
                                                int status = 2)
    {
        auto a = withdrawals.front()->account();
        auto r = facade->dataAccessor()->createRefundTransactionForAccount(a, "Refund", "", a->currencyName(), 1.0, amount, amount, 0,
                                                                           Date::now());
        for (const auto& w : withdrawals)
            facade->dataAccessor()->createWithdrawRefundTransactionLinkWithWithdrawTransaction(w, r);
        setStatus(r, status);
        facade->saveData();
        return r;
    }
    // A transfer of `amount` from `from` at `rate`, both legs linked.
    std::pair<std::shared_ptr<TransferWithdrawTransaction>, std::shared_ptr<TransferDepositTransaction>>
    transfer(const std::shared_ptr<TLAccount>& from, const std::shared_ptr<TLAccount>& to, double amount, double rate, int status = 2,
             bool withDepositLeg = true)
    {
        auto w = facade->dataAccessor()->createTransferWithdrawTransactionForAccount(from, to, "Move", "", -amount, rate, 0, Date::now());
        std::shared_ptr<TransferDepositTransaction> d;
        if (withDepositLeg) {
            // The incoming leg is booked in the receiving currency and rounded for it: 20 at 1.5
            // gives 30. Without this leg the second half of the returned pair is null.
            d = facade->dataAccessor()->createTransferDepositTransactionForAccount(to, from, "Move", "",
                                                                                 NumberFormatHelper::roundDouble(amount * rate, to->currencyName()),
                                                                                 0, Date::now());
            d->setCurrencyExchangeRate(rate);
            // The legs point at each other, so an edit given only the withdrawal can reach the
            // deposit.
            d->setSenderTransaction(w);
            w->setRecipientTransaction(d);
            setStatus(d, status);
        }
        setStatus(w, status);
        facade->saveData();
        return {w, d};
    }
    static void setStatus(const std::shared_ptr<Transaction>& t, int status)
    {
        t->setStatus(status);
        // The status decides whether the amount counts, so a cached sum may be stale after the
        // change. Saving is left to the caller.
        if (auto a = t->account())
            a->invalidateBalanceCache();
    }
    static double recomputed(const std::shared_ptr<TLAccount>& a) { return testsupport::recomputedBalance(a); }
    int countOf(const QString& name) const { return int(testsupport::countEvents(events, name)); }
    bool saved() { return !context().hasChanges(); }
    qint64 storedCount(const QString& entity)
    {
        // A separate context on the same store sees what was written, not the pending changes of
        // the live one; -1 means it could not be opened.
        auto ctx = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), TalloraDataModel::current());
        return ctx ? ctx->countForFetchRequest(FetchRequest(entity)) : -1;
    }

    // Store transactions committed while fn runs.
    int commitsDuring(const std::function<void()>& fn)
    {
        return testsupport::commitsDuring(facade->dataAccessor()->persistentStore()->db(), fn);
    }

    std::shared_ptr<TLAccount> eur, usd;
    // In creation order Food, Fun, Other; tests pick them by index.
    std::vector<std::shared_ptr<TLCategory>> cats;
    // Only its address matters, as the key under which the observer is added and removed.
    int infoScreen = 0;
    std::vector<QVariantMap> infos;
};
