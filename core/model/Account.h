#pragma once
// The account entity "Account" (TLAccount) as far as transactions, payees
// and remembered descriptions need it. (The account kinds, balances and the
// account record are added with the accounts' part.)
#include "core/model/SyncObject.h"

class User;
class Transaction;
class TransferDepositTransaction;
class TransferWithdrawTransaction;
class StringHistoryItem;

class TLAccount : public SyncObject {
public:
    TL_ENTITY(TLAccount, "Account")
    TL_STRING(name, setName)
    TL_STRING(currencyName, setCurrencyName)
    TL_TO_ONE(User, user, setUser)
    TL_TO_MANY(Transaction, transactionsHistory, TransactionsHistory)
    TL_TO_MANY(TransferDepositTransaction, reverseTransferDepositTransactionSenderAccount, ReverseTransferDepositTransactionSenderAccount)
    TL_TO_MANY(TransferWithdrawTransaction, reverseTransferWithdrawTransactionrecipientAccount, ReverseTransferWithdrawTransactionrecipientAccount)
    TL_TO_MANY(StringHistoryItem, lastUsedWithdrawDescsHistory, LastUsedWithdrawDescsHistory)
    TL_TO_MANY(StringHistoryItem, lastUsedDepositDescsHistory, LastUsedDepositDescsHistory)
    TL_TO_MANY(StringHistoryItem, lastUsedTransferDescsHistory, LastUsedTransferDescsHistory)
    TL_TO_MANY(StringHistoryItem, lastUsedReconcileDescsHistory, LastUsedReconcileDescsHistory)

    int syncObjectType() const override { return 0; }
};

using TLAccountPtr = std::shared_ptr<TLAccount>;
