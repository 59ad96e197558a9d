#pragma once
// The kinds of account the wizard offers, as the pages pass them around, and
// the class tests of the form: a kind "is" another when its entity class is
// that class or a subclass of it. A loan is a credit card; PayPal is an
// online-bank kind. Every rule of the form that says "or a subclass" asks
// accountKindIsA; a rule for the exact class compares kinds with ==.
#include <QString>
#include <memory>
#include <optional>

class TLAccount;

enum class AccountKind {
    Cash,
    Cheque,
    Savings,
    CreditCard,
    Loan,
    Investment,
    OnlineBank,  // any bank reached through a bank connection
    PayPal,      // the PayPal provider only
};

// Whether kind's class is base's class or a subclass of it.
bool accountKindIsA(AccountKind kind, AccountKind base);
// The kinds of the two bank-connected markers.
inline bool isOnlineBankKind(AccountKind kind) { return accountKindIsA(kind, AccountKind::OnlineBank); }
// The entity name of a kind kept by hand (empty for the online markers).
QString entityNameOfAccountKind(AccountKind kind);
// The kind of a stored account (its most derived class); none for an unknown class.
std::optional<AccountKind> accountKindOfAccount(const std::shared_ptr<TLAccount>& account);
