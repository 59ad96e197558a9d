/*
 * Turns dragged GIDs into transactions through the shared manager, and gives an empty list when
 * there is no manager or no user.
 */
#include "app/transactions/lists/TransactionDragPayload.h"

#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"

std::vector<TransactionDragPayload::TransactionPtr> TransactionDragPayload::resolve(const QByteArray& payload)
{
    std::vector<TransactionPtr> out;
    TalloraManager* f = TalloraManager::existingSharedManager();
    const auto user = f ? f->getUser() : nullptr;
    if (!user)
        return out;
    const QStringList gids = transactionGIDsFromDragData(payload);
    // The limit counts GIDs looked up, so skipped ones use it up too.
    for (int i = 0; i < gids.size() && i < kMaxTransactions; ++i) {
        auto t = std::dynamic_pointer_cast<Transaction>(f->getObjectWithGID(gids[i]));
        if (!t || t->isDeleted())
            continue;
        auto account = t->account();
        // A transaction without an account is dropped, since nothing ties it to the user.
        if (!account || account->user() != user)
            continue;
        out.push_back(std::move(t));
    }
    return out;
}
