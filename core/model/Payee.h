/*
 * Declares a synced entity whose stored properties come from the TL_ macros, with a few queries
 * computed from them on demand.
 */
#pragma once
// Whom the money went to or came from, with the names under which imported
// files know that payee.
#include "core/model/SyncObject.h"

// Forward declarations are enough for the relationships here; code that uses the related objects
// includes their headers itself.
class User;
class Transaction;
class ScheduledTransactionHandler;
class StringHistoryItem;
class TLCategory;

class Payee : public SyncObject {
public:
    TL_ENTITY(Payee, "Payee")
    TL_STRING(name, setName)
    TL_STRINGLIST(importLinkIDArray, setImportLinkIDArray)
    TL_TO_ONE(User, user, setUser)
    TL_TO_MANY(Transaction, transactions, Transactions)
    TL_TO_MANY(ScheduledTransactionHandler, scheduledTransactions, ScheduledTransactions)
    TL_TO_MANY(StringHistoryItem, stringHistoryItems, StringHistoryItems)
    TL_TO_MANY(SyncObject, connectedPaymentPlans, ConnectedPaymentPlans)

    int syncObjectType() const override { return 8; }
    QString objectDataXML() const override;

    bool isLinkedWithImportPayee(const QString& name) const;
    bool isLinkedWithCategory(const std::shared_ptr<TLCategory>& category) const;
    // Adds the text as given, without trimming or changing case.
    void addImportLinkID(const QString& linkID);
    qint64 assigmentsCount() const;
    // Nothing is cached: each call walks the transactions until the first match.
    bool isRecentTransactionActiveForTheLast10Days() const;
};

using PayeePtr = std::shared_ptr<Payee>;
