/*
 * Decides whether dragged transactions may move to an account, asks the user, and moves them. drop
 * runs the sequence: refusalKey first, where a key ends it with an alert, then a question whose
 * number comes from movedCount when there are several transactions. The move is made in the
 * question's answer callback, so drop's true means asked and not moved. comesFromAccount stands
 * apart: drop doesn't call it, so a caller has to check it beforehand.
 */
#include "app/accounts/TransactionDropOnAccount.h"

#include "app/accounts/AccountsAlerts.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"

#include <set>

bool TransactionDropOnAccount::comesFromAccount(const std::vector<TransactionPtr>& transactions, const std::shared_ptr<TLAccount>& account)
{
    // Guards front() below, which is undefined on an empty vector.
    if (transactions.empty() || !account)
        return false;
    auto from = transactions.front()->account();
    // Only the first transaction decides. Accounts are compared by GID, so two objects for one
    // account still match; a transaction without an account gives false.
    return from && from->GID() == account->GID();
}

QString TransactionDropOnAccount::refusalKey(const std::vector<TransactionPtr>& transactions, const std::shared_ptr<TLAccount>& account)
{
    // This scan finishes before transfers are looked at, so an adjustment anywhere in the drag
    // decides the message. A transfer followed by an adjustment gives the adjustment's key.
    for (const auto& t : transactions)
        if (std::dynamic_pointer_cast<ReconcileTransaction>(t))
            return QStringLiteral("LBL_MOVE_ADJUST_BALANCE_TRANSACTION_ALERT");
    const QString gid = account ? account->GID() : QString();
    for (const auto& t : transactions) {
        // The account at the far end of the transfer. For a transfer from A to B, the withdrawal
        // dropped on B finds recipient B and is refused, since both sides would then be B; dropped
        // on C it passes.
        std::shared_ptr<TLAccount> other;
        if (auto d = std::dynamic_pointer_cast<TransferDepositTransaction>(t))
            other = d->senderAccount();
        else if (auto w = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t))
            other = w->recipientAccount();
        if (other && other->GID() == gid)
            return QStringLiteral("LBL_MOVE_TRANSFER_TRANSACTION_ALERT");
    }
    // Applies to a lone trade only. In a larger drag trades pass this check, and movedCount leaves
    // them out of the number when the target is no investment account.
    if (transactions.size() == 1 && std::dynamic_pointer_cast<InvestmentTransaction>(transactions.front()) &&
        !std::dynamic_pointer_cast<InvestmentAccount>(account))
        return QStringLiteral("ALERT_MOVE_INVESTMENT_TR_TO_NON_INV_ACCOUNT");
    return {};
}

long TransactionDropOnAccount::movedCount(const std::vector<TransactionPtr>& transactions, const std::shared_ptr<TLAccount>& account)
{
    if (std::dynamic_pointer_cast<InvestmentAccount>(account))
        return long(transactions.size());
    // Distinct by object address. Dropping two trades and the payments p1, p2, p1 on an ordinary
    // account gives 2; an investment account gives the full 5.
    std::set<const Transaction*> distinct;
    for (const auto& t : transactions)
        if (!std::dynamic_pointer_cast<InvestmentTransaction>(t))
            distinct.insert(t.get());
    return long(distinct.size());
}

bool TransactionDropOnAccount::drop(const std::vector<TransactionPtr>& transactions, const std::shared_ptr<TLAccount>& account,
                                    platform::ui::Window* window, std::function<void()> moved)
{
    if (transactions.empty() || !account)
        return false;
    if (const QString refusal = refusalKey(transactions, account); !refusal.isEmpty()) {
        AccountsAlert a;
        a.messageKey = refusal;
        a.cancelKey = QStringLiteral("BTN_OK");
        a.window = window;
        AccountsAlerts::show(a);
        return false;
    }
    AccountsAlert question;
    if (transactions.size() == 1) {
        question.messageKey = QStringLiteral("ALERT_MOVE_SINGLE_TRANSACTION");
        question.message = fillPlaceholders(LSTR(question.messageKey), {transactions.front()->desc(), account->name()});
    } else {
        question.messageKey = QStringLiteral("ALERT_MOVE_MANY_TRANSACTIONS");
        question.message = fillPlaceholders(LSTR(question.messageKey), {QString::number(movedCount(transactions, account)), account->name()});
    }
    question.cancelKey = QStringLiteral("BTN_CANCEL");
    question.otherKeys = {QStringLiteral("BTN_MOVE")};
    question.window = window;
    // The captures are copies, so the transactions and the account stay alive until the user
    // answers. Index 1 is the first of otherKeys, the move button; every other index leaves
    // without calling moved.
    AccountsAlerts::show(question, [transactions, account, moved](long index) {
        if (index != 1)
            return;
        // Transactions deleted while the question was open stay out of the move.
        std::vector<TransactionPtr> live;
        for (const auto& t : transactions)
            if (!t->isDeleted())
                live.push_back(t);
        // The account may have been deleted in the meantime too, so it is checked again here.
        // Without a manager nothing is moved.
        if (auto* f = TalloraManager::existingSharedManager(); f && !live.empty() && !account->isDeleted())
            f->moveTransactions(live, account);
        if (moved)
            moved();
    });
    return true;
}
