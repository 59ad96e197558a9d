// Deleting an account with everything that hangs on it. The steps run in a
// fixed order: the sync change recorder, the budget upkeep and the screens
// rely on which events they hear, when, and with which listeners in place.
// Every balance of the user is frozen from the start to the end, then
// recomputed and announced once; the whole deletion is stored by one save.
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/TransactionCodes.h"

#include "core/foundation/Logging.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/CreditCard.h"
#include "core/model/FetchHelper.h"
#include "core/model/LinkedEntities.h"
#include "core/model/LoanAccount.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreRows.h"

#include <QHash>
#include <algorithm>

using namespace tallora_events;

namespace {

QString scheduledDescription(const std::shared_ptr<ManagedObject>& scheduled)
{
    if (auto handler = std::dynamic_pointer_cast<ScheduledTransactionHandler>(scheduled))
        return handler->desc();
    return QString();
}

// Whether the refund also refunds a withdrawal that is not in the account:
// such a refund stays for that withdrawal and only loses its link to the
// deleted one.
bool refundsOutsideAccount(const std::shared_ptr<RefundTransaction>& refund, const std::shared_ptr<TLAccount>& account)
{
    for (const auto& link : refund->withdrawTransactionsLinks()) {
        auto withdrawal = link ? link->withdrawTransaction() : nullptr;
        if (withdrawal && !withdrawal->isDeleted() && withdrawal->account() != account)
            return true;
    }
    return false;
}

} // namespace

std::vector<std::shared_ptr<ManagedObject>> TalloraManager::sheduledTransactionsForAccount(const std::shared_ptr<TLAccount>& account)
{
    std::vector<std::shared_ptr<ManagedObject>> out;
    if (!m_fetchHelper || !account)
        return out;
    out = m_fetchHelper->fetchScheduledTransactionsForAccount(account);
    // A scheduled transfer from the account to itself is listed once.
    for (const auto& s : m_fetchHelper->fetchScheduledTransferTransactionsWithRecipientAccount(account))
        if (std::find(out.begin(), out.end(), s) == out.end())
            out.push_back(s);
    return out;
}

bool TalloraManager::deleteAccount(const std::shared_ptr<TLAccount>& account)
{
    if (!account || !m_dataAccessor)
        return false;
    const std::shared_ptr<User> user = account->user();

    // 1-3: hold saving; the sync recorder writes the deletion while the account exists.
    disableDataSaving();
    postNotificationName(tallora_events::AccountBeforeDeleted, account);
    logMessage("General", LogLevel::Info, "Deleting account: %@", account->name());

    // 4: only the facade's own listeners hear the card deletions.
    const bool switchedOff = disableExternalNotifications();

    // 5: freeze every balance of the user. Each balance is read before its
    // account is frozen, so that an account whose cache was empty records its
    // real balance rather than the frozen placeholder.
    QHash<QString, double> balancesAtStart;
    std::vector<std::shared_ptr<TLAccount>> usersAccounts = user ? user->accounts() : std::vector<std::shared_ptr<TLAccount>>{account};
    for (const auto& a : usersAccounts) {
        if (!a)
            continue;
        const double balance = a->ballance();
        a->disableBalanceRecalculate();
        balancesAtStart.insert(a->GID(), balance);
    }

    // 6
    std::shared_ptr<AppSettings> settings = user ? user->appSettings() : nullptr;
    if (settings)
        settings->saveObjectDataXML();

    // 7
    for (const auto& card : account->creditCardsArray())
        deleteCreditCard(card);

    // 8-10: the screens hear the scheduled-transaction, plan, holding and budget events.
    logMessage("General", LogLevel::Info, "Deleting scheduled transactions linked with account....");
    if (switchedOff)
        enableExternalNotifications();
    auto scheduledSubsystem = FacadeSubsystems::scheduledTransactions();
    for (const auto& scheduled : sheduledTransactionsForAccount(account)) {
        logMessage("General", LogLevel::Info, "\tDelete scheduled transaction: %@", scheduledDescription(scheduled));
        if (scheduledSubsystem && scheduledSubsystem->deleteScheduledTransactionHandler(scheduled))
            continue;
        // Without the scheduled-transactions subsystem the object still must not
        // outlive the account it pays from or into.
        postNotificationName(tallora_events::ScheduledTransactionDeleted, scheduled);
        m_dataAccessor->deleteManagedObject(scheduled);
        saveData();
    }

    // 11
    if (auto loan = std::dynamic_pointer_cast<LoanAccount>(account))
        deletePaymentPlan(loan->paymentPlan());

    // 12: the trades go with the account's transactions.
    if (auto investment = std::dynamic_pointer_cast<InvestmentAccount>(account)) {
        if (auto investments = FacadeSubsystems::investments())
            for (const auto& holding : investment->investmentHoldings())
                investments->deleteInvestmentHolding(holding, false);
    }

    // 13
    logMessage("General", LogLevel::Info, "Removing account from linked budgets....");
    auto budgets = FacadeSubsystems::budgets();
    for (const auto& link : account->budgetsLinksMonitorydBy()) {
        auto budget = link ? link->budget() : nullptr;
        if (!budget)
            continue;
        if (budget->accountsLinksToMonitorCount() == 1) {
            logMessage("General", LogLevel::Info, "\tRemoving account from budget and deleting budget: %@", budget->name());
            if (budgets)
                budgets->deleteBudget(budget);
        } else {
            logMessage("General", LogLevel::Info, "\tRemoving account from budget: %@", budget->name());
            if (budgets)
                budgets->removeAccount(account, budget);
        }
    }

    // 14-16
    notifyExceededBudgets();
    disableExternalNotifications();
    if (auto online = account->onlineBankAccount())
        if (auto banking = FacadeSubsystems::onlineBanking())
            banking->deleteOnlineBankAccount(online);

    // 17: refunds booked elsewhere against the account's withdrawals, and the
    // partner legs of its cleared transfers, go through the deletion
    // operations; everything else leaves the store with the account and is
    // only announced, while the account still holds it.
    const auto history = account->transactionsHistory();
    if (ManagedObjectContext* context = m_dataAccessor->managedObjectContext()) {
        // Every set of every transaction is read below and by the delete
        // rules: a few queries for all of them instead of several each.
        const std::vector<ManagedObjectPtr> owners(history.begin(), history.end());
        if (const EntityDescription* e = context->model().entity(Transaction::entityName()))
            for (const RelationshipDescription* r : e->toManyRelationships())
                StoreRows::prefetchToMany(*context, owners, r->name);
        for (const QString& name : {QStringLiteral("refundTransactionsLinks"), QStringLiteral("withdrawTransactionsLinks")})
            StoreRows::prefetchToMany(*context, owners, name);
        // The other legs of the transfers and the refunds booked elsewhere
        // may leave through the deletion operations: their sets as well.
        std::vector<ManagedObjectPtr> partners;
        for (const auto& transaction : history) {
            std::shared_ptr<Transaction> partner;
            if (auto withdrawLeg = std::dynamic_pointer_cast<TransferWithdrawTransaction>(transaction))
                partner = withdrawLeg->recipientTransaction();
            else if (auto depositLeg = std::dynamic_pointer_cast<TransferDepositTransaction>(transaction))
                partner = depositLeg->senderTransaction();
            else if (auto withdrawal = std::dynamic_pointer_cast<WithdrawTransaction>(transaction))
                for (const auto& link : withdrawal->refundTransactionsLinks())
                    if (auto refund = link ? link->refundTransaction() : nullptr; refund && refund->account() != account)
                        partners.push_back(refund);
            if (partner && partner->account() != account)
                partners.push_back(partner);
        }
        if (!partners.empty()) {
            if (const EntityDescription* e = context->model().entity(Transaction::entityName()))
                for (const RelationshipDescription* r : e->toManyRelationships())
                    StoreRows::prefetchToMany(*context, partners, r->name);
            for (const QString& name : {QStringLiteral("refundTransactionsLinks"), QStringLiteral("withdrawTransactionsLinks")})
                StoreRows::prefetchToMany(*context, partners, name);
        }
    }
    for (const auto& transaction : history) {
        if (!transaction || transaction->isDeleted())
            continue;
        if (auto withdrawal = std::dynamic_pointer_cast<WithdrawTransaction>(transaction)) {
            for (const auto& link : withdrawal->refundTransactionsLinks()) {
                auto refund = link ? link->refundTransaction() : nullptr;
                if (!refund || refund->isDeleted() || refund->account() == account || refundsOutsideAccount(refund, account))
                    continue;
                if (refund->status() == TransactionStatus::Cleared)
                    deleteTransactionWithBalanceRecalculation(refund);
                else
                    deleteTransaction(refund);
            }
        }
        const bool transferLeg = std::dynamic_pointer_cast<TransferWithdrawTransaction>(transaction)
            || std::dynamic_pointer_cast<TransferDepositTransaction>(transaction);
        if (transferLeg && transaction->status() == TransactionStatus::Cleared)
            deleteTransactionWithBalanceRecalculation(transaction);
        else
            postNotificationName(TransactionDeleted, transaction);
    }

    // 18-20
    logMessage("General", LogLevel::Info, "Removing account from user");
    if (user)
        user->removeAccountsObject(account);
    if (settings)
        postNotificationName(UserSettingsChanged, settings);
    std::vector<std::shared_ptr<SyncObject>> group;
    if (user)
        for (const auto& a : user->accounts())
            if (a && a != account && a->groupID() == account->groupID())
                group.push_back(a);
    std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
        return TLAccount::accountsComparator()(std::static_pointer_cast<TLAccount>(a), std::static_pointer_cast<TLAccount>(b));
    });
    updateObjectWithDisplayOrderIndex(nullptr, 0, group, tallora_events::AccountDisplayOrderChanged);

    // 21-23
    if (switchedOff)
        enableExternalNotifications();
    postNotificationName(tallora_events::AccountDeleted, account);
    logMessage("General", LogLevel::Info, "Deleting account from CoreData managed context.");
    const bool deleted = m_dataAccessor->deleteAccount(account);

    // 24: recompute and announce each remaining balance once.
    if (user) {
        for (const auto& a : user->accounts()) {
            if (!a || a == account)
                continue;
            a->invalidateBalanceCache();
            a->enableBalanceRecalculate();
            postNotificationName(AccountBallanceChanged, a);
            const auto before = balancesAtStart.constFind(a->GID());
            notifyAccountBalanceFallIfNeeded(a, before == balancesAtStart.constEnd() ? BalanceAmount() : BalanceAmount(*before));
        }
    }
    account->enableBalanceRecalculate();

    // 25-28
    enableDataSaving();
    logMessage("General", LogLevel::Info, "Account deleted. Saving...");
    if (!deleted)
        return false;
    return saveData();
}
