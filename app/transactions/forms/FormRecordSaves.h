#pragma once
// The facade's create and edit operations as the transaction forms call
// them: each takes one fields record (the record the form keeps as its save
// request, so that a test reads what was sent) and hands it on to the
// facade. One place, so that every form saves by the same rules.
#include "core/manager/OperationFields.h"

#include <memory>
#include <vector>

struct Error;
class TalloraManager;
class Transaction;
class TransferWithdrawTransaction;

namespace FormRecordSaves {

// Expenses, incomes and refunds over fields.accounts by fields.accountsMoney;
// an edit when `edited` is given. Empty when nothing was kept.
std::vector<std::shared_ptr<Transaction>> saveSplitExpense(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                           const TransactionFields& fields, Error* error);
std::vector<std::shared_ptr<Transaction>> saveSplitIncome(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                          const TransactionFields& fields, Error* error);
std::vector<std::shared_ptr<Transaction>> saveSplitRefund(TalloraManager& facade, const std::shared_ptr<Transaction>& edited,
                                                          const TransactionFields& fields, Error* error);
// One expense or income edited in place in fields.account (multi-edit).
std::shared_ptr<Transaction> editExpense(TalloraManager& facade, const std::shared_ptr<Transaction>& edited, const TransactionFields& fields);
std::shared_ptr<Transaction> editIncome(TalloraManager& facade, const std::shared_ptr<Transaction>& edited, const TransactionFields& fields);
// A new transfer (from a scheduled one when the record names it), or an
// edit through its sending leg.
std::shared_ptr<TransferWithdrawTransaction> createTransfer(TalloraManager& facade, const TransferFields& fields, Error* error);
std::shared_ptr<TransferWithdrawTransaction> editTransfer(TalloraManager& facade, const std::shared_ptr<TransferWithdrawTransaction>& sendingLeg,
                                                          const TransferFields& fields);

} // namespace FormRecordSaves
