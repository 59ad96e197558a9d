/*
 * Gathers the arguments of a transaction create or edit in one struct and hands them to the facade
 * in the order each operation takes. The setters store a value and return the same object, so they
 * chain in any order. The four closing calls are const and leave the struct as it was, so one
 * entry can serve several operations in turn. A field that no setter touched goes out with the
 * default TransactionFields gives it.
 */
#pragma once
// Named-field builders for the facade's long create and edit operations, so
// that a test says what it passes: TransactionEntry().account(a).amount(20)
// .originalAmount(25).rate(1.25).createWithdraw(*facade). Each call site
// below writes the operation's positional order once.
#include "core/manager/OperationFields.h"
#include "core/manager/TalloraManager.h"
#include "core/model/TransactionKinds.h"

namespace testsupport {

// Values go on as given, with no checks here; setting a field twice keeps the later value.
class TransactionEntry {
public:
    TransactionEntry& account(std::shared_ptr<TLAccount> v) { f.account = std::move(v); return *this; }
    TransactionEntry& gid(const QString& v) { f.GID = v; return *this; }
    TransactionEntry& description(const QString& v) { f.description = v; return *this; }
    TransactionEntry& payee(const QString& v) { f.payeeName = v; return *this; }
    TransactionEntry& originalCurrency(const QString& v) { f.originalCurrency = v; return *this; }
    // Takes an optional so that a test can pass nullopt for "no rate"; a plain number such as
    // rate(1.25) converts by itself.
    TransactionEntry& rate(std::optional<double> v) { f.originalExchangeRate = v; return *this; }
    TransactionEntry& originalAmount(double v) { f.originalAmount = v; return *this; }
    TransactionEntry& amount(double v) { f.amount = v; return *this; }
    TransactionEntry& amountCurrency(const QString& v) { f.amountCurrency = v; return *this; }
    TransactionEntry& fee(double v) { f.fee = v; return *this; }
    TransactionEntry& date(const Date& v) { f.date = v; return *this; }
    // Replaces both lists in one call, so a second split() leaves nothing of the first. Their
    // lengths are not compared here.
    TransactionEntry& split(std::vector<std::shared_ptr<TLCategory>> categories, std::vector<double> money)
    {
        f.categories = std::move(categories);
        f.categoriesMoney = std::move(money);
        return *this;
    }
    TransactionEntry& checkNumber(const QString& v) { f.checkbookNumber = v; return *this; }
    TransactionEntry& images(std::vector<TransactionImageSource> v) { f.images = std::move(v); return *this; }
    TransactionEntry& notes(const QString& v) { f.notes = v; return *this; }
    TransactionEntry& tags(const QStringList& v) { f.tagsNames = v; return *this; }
    TransactionEntry& symbol(const QString& v) { f.investmentSymbol = v; return *this; }

    // The reference points into this builder, so keep the builder in a named variable: after a
    // chain on a temporary, the reference dangles once the full expression ends.
    const TransactionFields& fields() const { return f; }

    std::shared_ptr<WithdrawTransaction> createWithdraw(TalloraManager& facade) const
    {
        // This operation takes originalAmount before originalExchangeRate, the reverse of the
        // other three calls below: for originalAmount(25).rate(1.25) it gets 25, then 1.25, where
        // createDeposit passes 1.25, then 25.
        return facade.createWithdrawTransactionForAccount(f.account, f.GID, f.description, f.payeeName, f.originalCurrency,
                                                          f.originalAmount, f.originalExchangeRate, f.amount, f.fee, f.date,
                                                          f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes,
                                                          f.tagsNames, f.investmentSymbol);
    }
    // As in createWithdraw, amountCurrency is not among the arguments, so setting it has no effect
    // on a create.
    std::shared_ptr<DepositTransaction> createDeposit(TalloraManager& facade) const
    {
        return facade.createDepositTransactionForAccount(f.account, f.GID, f.description, f.payeeName, f.originalCurrency,
                                                         f.originalExchangeRate, f.originalAmount, f.amount, f.fee, f.date,
                                                         f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes,
                                                         f.tagsNames, f.investmentSymbol);
    }
    // The transaction to edit is given by pointer, so the entry's GID is not passed. Unset fields
    // go out at their defaults and are not filled in from the transaction. This is the one call
    // that passes amountCurrency, between amount and fee.
    std::shared_ptr<Transaction> editWithdraw(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction) const
    {
        return facade.editWithdrawTransaction(transaction, f.account, f.description, f.payeeName, f.originalCurrency,
                                              f.originalExchangeRate, f.originalAmount, f.amount, f.amountCurrency, f.fee, f.date,
                                              f.categories, f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
                                              f.investmentSymbol);
    }
    // Differs from editWithdraw in its arguments only by leaving out amountCurrency: fee follows
    // amount directly.
    std::shared_ptr<Transaction> editDeposit(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction) const
    {
        return facade.editDepositTransaction(transaction, f.account, f.description, f.payeeName, f.originalCurrency,
                                             f.originalExchangeRate, f.originalAmount, f.amount, f.fee, f.date, f.categories,
                                             f.categoriesMoney, f.checkbookNumber, f.images, f.notes, f.tagsNames,
                                             f.investmentSymbol);
    }

private:
    TransactionFields f;
};

} // namespace testsupport
