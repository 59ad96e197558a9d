/*
 * Relates the wizard's account kinds to the stored entity classes, in both directions, and answers
 * subclass questions about kinds without needing an account object. The subclass pairs are written
 * out by hand, so they have to be kept in step with the entity classes.
 */
#include "app/accounts/wizard/AccountKind.h"

#include "core/model/Account.h"
#include "core/model/LoanAccount.h"

bool accountKindIsA(AccountKind kind, AccountKind base)
{
    if (kind == base)
        return true;
    // The relation runs one way: a loan passes as a credit card, but a credit card does not pass
    // as a loan.
    if (kind == AccountKind::Loan && base == AccountKind::CreditCard)
        return true;
    if (kind == AccountKind::PayPal && base == AccountKind::OnlineBank)
        return true;
    return false;
}

QString entityNameOfAccountKind(AccountKind kind)
{
    // There is no default case, which lets a compiler warn when a new kind is not handled here.
    switch (kind) {
    case AccountKind::Cash:
        return CashAccount::entityName();
    case AccountKind::Cheque:
        return BankChequeAccount::entityName();
    case AccountKind::Savings:
        return BankSavingAccount::entityName();
    case AccountKind::CreditCard:
        return CreditCardAccount::entityName();
    case AccountKind::Loan:
        return LoanAccount::entityName();
    case AccountKind::Investment:
        return InvestmentAccount::entityName();
    case AccountKind::OnlineBank:
    case AccountKind::PayPal:
        break;
    }
    return QString();
}

std::optional<AccountKind> accountKindOfAccount(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return std::nullopt;
    // Most derived first: a loan is also a credit-card account.
    if (std::dynamic_pointer_cast<LoanAccount>(account))
        return AccountKind::Loan;
    if (std::dynamic_pointer_cast<CreditCardAccount>(account))
        return AccountKind::CreditCard;
    if (std::dynamic_pointer_cast<InvestmentAccount>(account))
        return AccountKind::Investment;
    if (std::dynamic_pointer_cast<CashAccount>(account))
        return AccountKind::Cash;
    if (std::dynamic_pointer_cast<BankChequeAccount>(account))
        return AccountKind::Cheque;
    if (std::dynamic_pointer_cast<BankSavingAccount>(account))
        return AccountKind::Savings;
    // OnlineBank and PayPal are never returned, so a caller cannot learn from this result that an
    // account is bank-connected.
    return std::nullopt;
}
