// Accounts: the common factory and editor, the per-kind create and edit
// operations, account order (within and between groups), lookups, the icon
// and the displayed balance.
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/AccountGroup.h"
#include "core/model/CreditCard.h"
#include "core/model/LinkedEntities.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/User.h"

#include <algorithm>
#include <limits>

namespace {

// QString::compare promises only the sign of its result, while the account comparators return
// exactly -1, 0 or 1.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Guard shared by the edit operations: a null or deleted account is not touched, announced or
// saved.
bool isLive(const std::shared_ptr<TLAccount>& account) { return account && !account->isDeleted(); }

// Adds the missing links and removes none, which is enough for a new account. editAccount deletes
// the unwanted links itself before calling this.
void linkBudgets(DataAccessor* accessor, const std::shared_ptr<TLAccount>& account, const std::vector<std::shared_ptr<Budget>>& budgets)
{
    for (const auto& b : budgets) {
        if (!b)
            continue;
        bool linked = false;
        // The link is an object of its own between account and budget, so without this check a
        // second call with the same budget would create a second link.
        for (const auto& l : account->budgetsLinksMonitorydBy())
            linked = linked || l->budget() == b;
        if (linked)
            continue;
        if (auto link = accessor->createManagedObject<AccountBudgetLink>()) {
            link->setAccount(account);
            link->setBudget(b);
        }
    }
}

// Makes the account's cards match the given list by difference: cards in both lists are neither
// removed nor added again. An empty list removes them all. With cards 1 and 2 attached and 2 and 3
// given, 1 is removed, 2 stays and 3 is added.
void setCreditCards(const std::shared_ptr<TLAccount>& account, const std::vector<std::shared_ptr<CreditCard>>& cards)
{
    for (const auto& c : account->creditCards())
        if (std::find(cards.begin(), cards.end(), c) == cards.end())
            account->removeCreditCardsObject(c);
    // Read after the removals, so the additions are compared with what is still attached.
    const auto now = account->creditCards();
    for (const auto& c : cards)
        if (c && std::find(now.begin(), now.end(), c) == now.end())
            account->addCreditCardsObject(c);
}

// An absent threshold is stored as absent: no alert.
void setFallUnderAlert(const std::shared_ptr<TLAccount>& account, std::optional<double> amount)
{
    // Zero is a real threshold and is stored as 0.0; only an empty optional becomes the invalid
    // QVariant that stands for none.
    account->setValueForKey(QStringLiteral("alertBalanceFallUnderAmount"), amount ? QVariant(*amount) : QVariant());
}

} // namespace

// ---- Comparators ----------------------------------------------------------------

TalloraManager::AccountComparator TalloraManager::accountsComparator()
{
    // Three-way result, -1, 0 or 1, unlike groupsComparator, which returns a bool. std::sort needs
    // a bool, so a caller has to test for a result below 0. Neither account may be null.
    return [](const std::shared_ptr<TLAccount>& a, const std::shared_ptr<TLAccount>& b) {
        const bool ha = a->hasDisplayOrder();
        const bool hb = b->hasDisplayOrder();
        // Accounts with a display order come before those without one. Two accounts that both lack
        // it, or that share the same number, are decided by name.
        if (ha != hb)
            return ha ? -1 : 1;
        if (ha && a->displayOrder() != b->displayOrder())
            return a->displayOrder() < b->displayOrder() ? -1 : 1;
        return sign(a->name().compare(b->name(), Qt::CaseInsensitive));
    };
}

TalloraManager::AccountComparator TalloraManager::accountsComparatorByName()
{
    return [](const std::shared_ptr<TLAccount>& a, const std::shared_ptr<TLAccount>& b) {
        return sign(a->name().compare(b->name(), Qt::CaseInsensitive));
    };
}

TalloraManager::AccountComparator TalloraManager::accountsComparatorIncludingsGroupsOrders()
{
    // Pure: the groups are only looked up. A caller that may meet hidden
    // accounts makes the hidden group (createHiddenGroupForUser) before
    // sorting; a comparison never creates, saves or announces anything.
    return [](const std::shared_ptr<TLAccount>& a, const std::shared_ptr<TLAccount>& b) {
        FacadeServices* facade = FacadeServices::shared();
        auto user = facade ? facade->getUser() : nullptr;
        auto groupOf = [&](const std::shared_ptr<TLAccount>& acc) -> std::shared_ptr<TLAccountGroup> {
            if (!user)
                return nullptr;
            for (const auto& g : user->groups())
                if (g && g->groupId() == acc->groupID())
                    return g;
            return nullptr;
        };
        const auto ga = groupOf(a);
        const auto gb = groupOf(b);
        // True for two accounts in the same group and also for two ungrouped ones, since both
        // lookups then give null.
        if (ga == gb)
            return accountsComparator()(a, b);
        if (ga && gb) {
            const auto less = groupsComparator();
            // groupsComparator answers only "less", so it is asked both ways to get a three-way
            // result. Two different groups with equal order and name give 0.
            return less(ga, gb) ? -1 : (less(gb, ga) ? 1 : 0);
        }
        // Exactly one account has a group here, and the ungrouped one goes first. An account whose
        // groupID matches none of the user's groups counts as ungrouped, so hidden accounts would
        // sort to the front if the hidden group had not been made.
        return ga ? 1 : -1;
    };
}

// ---- Factory and editor -------------------------------------------------------

std::shared_ptr<TLAccount>
TalloraManager::createAccountOfClass(const QString& entityName, const std::shared_ptr<User>& user, const QString& name, const QString& desc,
                                     std::optional<double> openingBalance, const QString& currencyName, quint64 balanceDisplayMode,
                                     qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister,
                                     const std::vector<std::shared_ptr<Budget>>& budgets, bool includeInNetworth,
                                     const QString& iconFileName, const std::vector<std::shared_ptr<CreditCard>>& creditCards,
                                     std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire)
{
    // Fields not named here keep the defaults of AccountFields. C++20 requires designated
    // initializers in declaration order, so a field added to the struct must be added to these
    // lists at the matching place.
    return createAccountOfClass(entityName, user,
                                {.name = name, .desc = desc, .openingBalance = openingBalance, .currencyName = currencyName,
                                 .balanceDisplayMode = balanceDisplayMode, .groupID = groupID,
                                 .autoclearTransactions = autoclearTransactions, .enableCheckbookRegister = enableCheckbookRegister,
                                 .budgets = budgets, .includeInNetworth = includeInNetworth, .iconFileName = iconFileName,
                                 .creditCards = creditCards, .alertBalanceFallUnder = alertBalanceFallUnder,
                                 .alertCreditCardsExpire = alertCreditCardsExpire});
}

// Common factory of the create operations. It fills in the new account but neither saves nor
// announces it; the callers do both once the account is complete. Null comes back without a data
// accessor or if the accessor cannot create the entity, and then nothing has been set.
std::shared_ptr<TLAccount> TalloraManager::createAccountOfClass(const QString& entityName, const std::shared_ptr<User>& user,
                                                                const AccountFields& f)
{
    if (!m_dataAccessor)
        return nullptr;
    // Counted before the new account joins the group: it goes last.
    const qint64 displayOrder = qint64(accountsFromGroupById(f.groupID).size());
    auto account = m_dataAccessor->createAccountOfClass(entityName);
    if (!account)
        return nullptr;
    account->setUser(user);
    account->setName(trimWhitespace(f.name));
    account->setInfo(f.desc);
    account->setOpeningBalance(f.openingBalance);
    // Follows the change of the opening balance, so that no balance computed from the earlier
    // value is kept.
    account->invalidateBalanceCache();
    account->setCurrencyName(f.currencyName);
    account->setBalanceDisplayMode(qint64(f.balanceDisplayMode));
    // Together with the attribute on the next line, a new account's history starts out sorted by
    // date, latest first.
    account->setTransactionsHistorySortAsc(false);
    account->setTransactionsHistorySortAttr(QStringLiteral("date"));
    account->setEnableCheckbookRegister(f.enableCheckbookRegister);
    account->setIncludeInNetworth(f.includeInNetworth);
    account->setIconFileName(f.iconFileName);
    account->setClearTransactionOnCreation(f.autoclearTransactions);
    account->setDisplayOrder(displayOrder);
    account->setGroupID(f.groupID);
    setFallUnderAlert(account, f.alertBalanceFallUnder);
    account->setAlertCreditCardsExpire(f.alertCreditCardsExpire);
    setCreditCards(account, f.creditCards);
    // Needs the account to exist already, since each link points to both the account and the
    // budget.
    linkBudgets(m_dataAccessor.get(), account, f.budgets);
    return account;
}

std::shared_ptr<TLAccount> TalloraManager::editAccount(
    const std::shared_ptr<TLAccount>& account, const QString& name, const QString& desc, std::optional<double> openingBalance,
    const QString& currencyName, quint64 /*balanceDisplayMode: switched by setBalanceDisplayMode only*/, qint64 groupID,
    bool autoclearTransactions, bool enableCheckbookRegister, const std::vector<std::shared_ptr<Budget>>& budgets, bool includeInNetworth,
    const QString& iconFileName, const std::vector<std::shared_ptr<CreditCard>>& creditCards, std::optional<double> alertBalanceFallUnder,
    bool alertCreditCardsExpire, bool autoCategorizeOBTransactions, bool autoCreateNewOBCategories)
{
    // balanceDisplayMode is left out on purpose: editAccount does not apply it, so a value passed
    // by the caller has no effect.
    return editAccount(account,
                       {.name = name,
                        .desc = desc,
                        .openingBalance = openingBalance,
                        .currencyName = currencyName,
                        .groupID = groupID,
                        .autoclearTransactions = autoclearTransactions,
                        .enableCheckbookRegister = enableCheckbookRegister,
                        .budgets = budgets,
                        .includeInNetworth = includeInNetworth,
                        .iconFileName = iconFileName,
                        .creditCards = creditCards,
                        .alertBalanceFallUnder = alertBalanceFallUnder,
                        .alertCreditCardsExpire = alertCreditCardsExpire,
                        .autoCategorizeOBTransactions = autoCategorizeOBTransactions,
                        .autoCreateNewOBCategories = autoCreateNewOBCategories});
}

// Common editor of the edit operations. Like the factory it neither saves nor announces; the
// callers do that and also call saveObjectDataXML beforehand. The account is returned in every
// case, so the result does not tell whether anything was changed. Display mode, display order and
// history sorting are left as they are.
std::shared_ptr<TLAccount> TalloraManager::editAccount(const std::shared_ptr<TLAccount>& account, const AccountFields& f)
{
    if (!isLive(account) || !m_dataAccessor)
        return account;
    // An empty optional is passed on as such: leaving out the opening balance clears it and does
    // not mean "keep the current one". The same holds for the other fields, so callers must fill
    // in every value they want to keep.
    account->setOpeningBalance(f.openingBalance);
    account->invalidateBalanceCache();
    account->setName(trimWhitespace(f.name));
    account->setInfo(f.desc);
    account->setCurrencyName(f.currencyName);
    account->setEnableCheckbookRegister(f.enableCheckbookRegister);
    account->setIncludeInNetworth(f.includeInNetworth);
    account->setIconFileName(f.iconFileName);
    account->setClearTransactionOnCreation(f.autoclearTransactions);
    // Only the group id changes. The display orders in the old and new group are not renumbered
    // here; updateAccount does that for a move.
    account->setGroupID(f.groupID);
    setFallUnderAlert(account, f.alertBalanceFallUnder);
    account->setAlertCreditCardsExpire(f.alertCreditCardsExpire);
    account->setAutoCategorizeOBTransactions(f.autoCategorizeOBTransactions);
    account->setAutoCreateNewOBCategories(f.autoCreateNewOBCategories);
    setCreditCards(account, f.creditCards);
    // The monitoring f.budgets become exactly the given ones.
    auto budgetsPart = FacadeSubsystems::budgets();
    // The budgets subsystem does the work if it is present and reports success. Otherwise the
    // links are adjusted directly: with A and B linked and B and C given, A's link is deleted, B's
    // is kept and C gets a new one.
    if (!budgetsPart || !budgetsPart->setBudgetsToAccount(std::vector<ObjectPtr>(f.budgets.begin(), f.budgets.end()), account)) {
        for (const auto& link : account->budgetsLinksMonitorydBy())
            if (std::find(f.budgets.begin(), f.budgets.end(), link->budget()) == f.budgets.end())
                m_dataAccessor->deleteManagedObject(link);
        linkBudgets(m_dataAccessor.get(), account, f.budgets);
    }
    return account;
}

// ---- Per-kind operations ---------------------------------------------------------

#define TL_CREATE_KIND(Operation, Kind)                                                                                                    \
    std::shared_ptr<TLAccount> TalloraManager::Operation(                                                                                  \
        const std::shared_ptr<User>& user, const QString& name, const QString& desc, std::optional<double> openingBalance,                 \
        const QString& currencyName, quint64 balanceDisplayMode, qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister, \
        const std::vector<std::shared_ptr<Budget>>& budgets, bool includeInNetworth, const QString& iconFileName,                          \
        const std::vector<std::shared_ptr<CreditCard>>& creditCards, std::optional<double> alertBalanceFallUnder,                          \
        bool alertCreditCardsExpire)                                                                                                       \
    {                                                                                                                                      \
        return Operation(user, {.name = name, .desc = desc, .openingBalance = openingBalance, .currencyName = currencyName,                \
                                .balanceDisplayMode = balanceDisplayMode, .groupID = groupID,                                              \
                                .autoclearTransactions = autoclearTransactions, .enableCheckbookRegister = enableCheckbookRegister,        \
                                .budgets = budgets, .includeInNetworth = includeInNetworth, .iconFileName = iconFileName,                  \
                                .creditCards = creditCards, .alertBalanceFallUnder = alertBalanceFallUnder,                                \
                                .alertCreditCardsExpire = alertCreditCardsExpire});                                                        \
    }                                                                                                                                      \
    std::shared_ptr<TLAccount> TalloraManager::Operation(const std::shared_ptr<User>& user, const AccountFields& fields)                   \
    {                                                                                                                                      \
        auto account = createAccountOfClass(Kind::entityName(), user, fields);                                                             \
        if (!account)                                                                                                                      \
            return nullptr;                                                                                                                \
        saveData();                                                                                                                        \
        postNotificationName(tallora_events::NewAccountCreated, account);                                                                  \
        return account;                                                                                                                    \
    }

// Each use defines two overloads: one with separate parameters that packs them into AccountFields,
// and one that does the work. That one creates the account through createAccountOfClass with the
// entity name of its kind, saves, and then posts NewAccountCreated, so listeners run after the
// save. If the factory returns null, nothing is saved or posted.
TL_CREATE_KIND(createCashAccountForUser, CashAccount)
TL_CREATE_KIND(createBankSavingsAccountForUser, BankSavingAccount)
TL_CREATE_KIND(createBankChequeAccountForUser, BankChequeAccount)
#undef TL_CREATE_KIND

std::shared_ptr<TLAccount> TalloraManager::createCreditCardAccountForUser(
    const std::shared_ptr<User>& user, const QString& name, const QString& desc, std::optional<double> creditLimit,
    std::optional<double> openingBalance, const QString& currencyName, quint64 balanceDisplayMode, quint64 balanceCreditDisplayMode,
    qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister, const std::vector<std::shared_ptr<Budget>>& budgets,
    bool includeInNetworth, const QString& iconFileName, const std::vector<std::shared_ptr<CreditCard>>& creditCards,
    std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire)
{
    // Besides the common fields, this passes the credit limit and the credit display mode, which
    // the other kinds leave at their defaults.
    return createCreditCardAccountForUser(
        user, {.name = name, .desc = desc, .openingBalance = openingBalance, .currencyName = currencyName,
               .balanceDisplayMode = balanceDisplayMode, .groupID = groupID, .autoclearTransactions = autoclearTransactions,
               .enableCheckbookRegister = enableCheckbookRegister, .budgets = budgets, .includeInNetworth = includeInNetworth,
               .iconFileName = iconFileName, .creditCards = creditCards, .alertBalanceFallUnder = alertBalanceFallUnder,
               .alertCreditCardsExpire = alertCreditCardsExpire, .creditLimit = creditLimit,
               .balanceCreditDisplayMode = balanceCreditDisplayMode});
}

// Written out instead of using the macro because the opening balance may need converting and the
// card has fields of its own. Like the other kinds it saves first and then posts
// NewAccountCreated.
std::shared_ptr<TLAccount> TalloraManager::createCreditCardAccountForUser(const std::shared_ptr<User>& user, const AccountFields& f)
{
    // Saving stays off until the credit limit and display mode are set, so that a half-filled card
    // account is not stored. Each disable needs its enable, so no return may be placed between the
    // two.
    disableDataSaving();
    AccountFields fields = f;
    // In this mode the user enters the credit still available, while the account stores a balance.
    // 300 available with a limit of 1000 gives 300 - 1000 = -700, that is, 700 owed. Absent values
    // count as 0, so with the limit alone the opening balance becomes -1000. The change is made on
    // a copy, leaving the caller's fields as they were.
    if (f.balanceCreditDisplayMode == CreditInfoDisplayMode::AvailableCredit)
        fields.openingBalance = f.openingBalance.value_or(0.0) - f.creditLimit.value_or(0.0);
    auto account = createAccountOfClass(CreditCardAccount::entityName(), user, fields);
    // The factory returns the base type; the cast also gives null if the factory did, so the block
    // is skipped in that case.
    if (auto card = std::dynamic_pointer_cast<CreditCardAccount>(account)) {
        card->setCreditLimit(f.creditLimit);
        card->setInfoDisplayMode(qint64(f.balanceCreditDisplayMode));
        card->setIncludeInNetworth(f.includeInNetworth);
    }
    enableDataSaving();
    // Checked only after saving is enabled again, so a failed creation does not leave it switched
    // off.
    if (!account)
        return nullptr;
    saveData();
    postNotificationName(tallora_events::NewAccountCreated, account);
    return account;
}

// Defines the two overloads of an edit operation. The working one calls saveObjectDataXML while
// the account still has its old values, applies the fields through editAccount, posts
// AccountInfoChanged and then saves, so changes that listeners make to the account in response are
// covered by the same save. A null or deleted account is returned as it came, without event or
// save.
#define TL_EDIT_KIND(Operation)                                                                                                            \
    std::shared_ptr<TLAccount> TalloraManager::Operation(                                                                                  \
        const std::shared_ptr<TLAccount>& account, const QString& name, const QString& desc, std::optional<double> openingBalance,         \
        const QString& currencyName, quint64 /*balanceDisplayMode: switched by setBalanceDisplayMode only*/, qint64 groupID,              \
        bool autoclearTransactions, bool enableCheckbookRegister, const std::vector<std::shared_ptr<Budget>>& budgets,                     \
        bool includeInNetworth, const QString& iconFileName, const std::vector<std::shared_ptr<CreditCard>>& creditCards,                  \
        std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire, bool autoCategorizeOBTransactions,                       \
        bool autoCreateNewOBCategories)                                                                                                    \
    {                                                                                                                                      \
        return Operation(account, {.name = name, .desc = desc, .openingBalance = openingBalance, .currencyName = currencyName,             \
                                   .groupID = groupID, .autoclearTransactions = autoclearTransactions,                                     \
                                   .enableCheckbookRegister = enableCheckbookRegister, .budgets = budgets,                                 \
                                   .includeInNetworth = includeInNetworth, .iconFileName = iconFileName, .creditCards = creditCards,       \
                                   .alertBalanceFallUnder = alertBalanceFallUnder, .alertCreditCardsExpire = alertCreditCardsExpire,       \
                                   .autoCategorizeOBTransactions = autoCategorizeOBTransactions,                                           \
                                   .autoCreateNewOBCategories = autoCreateNewOBCategories});                                               \
    }                                                                                                                                      \
    std::shared_ptr<TLAccount> TalloraManager::Operation(const std::shared_ptr<TLAccount>& account, const AccountFields& fields)           \
    {                                                                                                                                      \
        if (!isLive(account))                                                                                                              \
            return account;                                                                                                                \
        account->saveObjectDataXML();                                                                                                      \
        editAccount(account, fields);                                                                                                      \
        postNotificationName(tallora_events::AccountInfoChanged, account);                                                                 \
        saveData();                                                                                                                        \
        return account;                                                                                                                    \
    }

// These kinds differ only in name: the edit does not depend on the account's class, so an account
// of another kind would be edited in the same way.
TL_EDIT_KIND(editCashAccount)
TL_EDIT_KIND(editBankSavingAccount)
TL_EDIT_KIND(editBankChequeAccount)
#undef TL_EDIT_KIND

std::shared_ptr<TLAccount> TalloraManager::editCreditCardAccount(
    const std::shared_ptr<TLAccount>& account, const QString& name, const QString& desc, std::optional<double> creditLimit,
    std::optional<double> openingBalance, const QString& currencyName, quint64 balanceDisplayMode, quint64 balanceCreditDisplayMode,
    qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister, const std::vector<std::shared_ptr<Budget>>& budgets,
    bool includeInNetworth, const QString& iconFileName, const std::vector<std::shared_ptr<CreditCard>>& creditCards,
    std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire, bool autoCategorizeOBTransactions,
    bool autoCreateNewOBCategories)
{
    // balanceDisplayMode is carried along here, but editAccount does not read it; only
    // balanceCreditDisplayMode takes effect.
    return editCreditCardAccount(
        account, {.name = name, .desc = desc, .openingBalance = openingBalance, .currencyName = currencyName,
                  .balanceDisplayMode = balanceDisplayMode, .groupID = groupID, .autoclearTransactions = autoclearTransactions,
                  .enableCheckbookRegister = enableCheckbookRegister, .budgets = budgets, .includeInNetworth = includeInNetworth,
                  .iconFileName = iconFileName, .creditCards = creditCards, .alertBalanceFallUnder = alertBalanceFallUnder,
                  .alertCreditCardsExpire = alertCreditCardsExpire, .autoCategorizeOBTransactions = autoCategorizeOBTransactions,
                  .autoCreateNewOBCategories = autoCreateNewOBCategories, .creditLimit = creditLimit,
                  .balanceCreditDisplayMode = balanceCreditDisplayMode});
}

// Edits the common fields through editAccount, then the card's own, and posts the balance event
// ahead of the info event. The parameter has the base type, so an account that is not a card is
// also accepted and gets just the common fields.
std::shared_ptr<TLAccount> TalloraManager::editCreditCardAccount(const std::shared_ptr<TLAccount>& account, const AccountFields& f)
{
    if (!isLive(account))
        return account;
    account->saveObjectDataXML();
    // Read before editAccount overwrites it; it is compared with the new value further down to
    // decide on the balance event.
    const double before = account->openingBalance().value_or(0.0);
    AccountFields fields = f;
    // Same conversion as on creation, so f.openingBalance must hold the available credit and not
    // the stored balance. 250 available with a limit of 2000 is stored as -1750; handing that
    // -1750 back in this mode would subtract the limit again and store -3750.
    if (f.balanceCreditDisplayMode == CreditInfoDisplayMode::AvailableCredit)
        fields.openingBalance = f.openingBalance.value_or(0.0) - f.creditLimit.value_or(0.0);
    editAccount(account, fields);
    auto card = std::dynamic_pointer_cast<CreditCardAccount>(account);
    if (card) {
        card->setCreditLimit(f.creditLimit);
        card->setInfoDisplayMode(qint64(f.balanceCreditDisplayMode));
    }
    const double after = account->openingBalance().value_or(0.0);
    // For a card the event is always posted, since its limit or display mode may have changed
    // while the opening balance stayed the same. For other accounts it is posted only if the
    // opening balances differ by an amount that is not zero in the account's currency, so a
    // rounding remainder raises no event. The currency is the one set by the edit.
    if (card || !NumberFormatHelper::isCurrencyNumberZero(before - after, account->currencyName()))
        postNotificationName(tallora_events::AccountBallanceChanged, account);
    postNotificationName(tallora_events::AccountInfoChanged, account);
    saveData();
    return account;
}

// ---- Order ----------------------------------------------------------------------

std::shared_ptr<TLAccount> TalloraManager::updateAccount(const std::shared_ptr<TLAccount>& account, qint64 displayOrder,
                                                         const std::shared_ptr<TLAccountGroup>& group)
{
    // Moves an account to a position, within its group or into another one, and renumbers the
    // groups concerned. A null group means the account becomes ungrouped.
    if (!account)
        return nullptr;
    const qint64 newGroupId = group ? group->groupId() : -1;
    // Nothing to move: this returns before any write, event or save. Both values must match,
    // because the same position in another group is still a move.
    if (account->groupID() == newGroupId && account->displayOrder() == displayOrder)
        return account;
    account->saveObjectDataXML();
    // The renumbering below calls saveObjectDataXML on this account again, by then with its new
    // group id. The lock spans that stretch so that the call above, made with the old group and
    // order, is the one that counts. It has to be released before returning.
    account->lockSaveObjectDataXML();
    // Read before the next line overwrites it; the group the account leaves is renumbered from
    // this value.
    const qint64 oldGroupId = account->groupID();
    // Set before the siblings are collected. The account then appears in the new group's list,
    // where updateObjectWithDisplayOrderIndex takes it out and inserts it again, and no longer in
    // the old group's list.
    account->setGroupID(newGroupId);
    std::vector<std::shared_ptr<SyncObject>> siblings;
    for (const auto& a : accountsFromGroupById(newGroupId))
        siblings.push_back(a);
    // Moving an account to position 1 among X and Y at 0 and 1 gives X, account, Y; Y moves to 2,
    // and the account and Y are announced.
    updateObjectWithDisplayOrderIndex(account, displayOrder, siblings, tallora_events::AccountDisplayOrderChanged);
    // Only a change of group leaves a gap behind. If B leaves A, B, C at 0, 1, 2, then C moves to
    // 1. Within one group the call above has already renumbered everything.
    if (oldGroupId != newGroupId) {
        std::vector<std::shared_ptr<SyncObject>> old;
        for (const auto& a : accountsFromGroupById(oldGroupId))
            old.push_back(a);
        updateObjectWithDisplayOrderIndex(nullptr, std::numeric_limits<qint64>::max(), old, tallora_events::AccountDisplayOrderChanged);
    }
    account->unlockSaveObjectDataXML();
    // Posted once the account is unlocked and both groups have their final order, so a listener
    // that re-reads the accounts sees the finished move.
    postNotificationName(tallora_events::AccountInfoChanged, account);
    saveData();
    return account;
}

// ---- Lookups, icon, balance ---------------------------------------------------------

std::shared_ptr<TLAccount> TalloraManager::getAccountWithGID(const QString& gid)
{
    return getAccountWithGID(gid, getUser());
}

// Searches the user's accounts one by one and returns the first match. Deleted accounts are not
// filtered out here, so a caller that needs a live one has to check isDeleted itself.
std::shared_ptr<TLAccount> TalloraManager::getAccountWithGID(const QString& gid, const std::shared_ptr<User>& user)
{
    if (!user)
        return nullptr;
    for (const auto& a : user->accounts())
        if (a && a->GID() == gid)
            return a;
    return nullptr;
}

void TalloraManager::setIconFileName(const QString& iconFileName, const std::shared_ptr<TLAccount>& account)
{
    // A null or deleted account is ignored without event or save.
    if (!isLive(account))
        return;
    account->saveObjectDataXML();
    account->setIconFileName(iconFileName);
    postNotificationName(tallora_events::AccountInfoChanged, account);
    saveData();
}

// Computed on each call and not stored. Without an account the result is 0.0, which a caller
// cannot tell from a real zero balance.
double TalloraManager::displayBalanceForAccount(const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return 0.0;
    double balance = account->ballance();
    // Unless the mode is ClearedOnly, the uncleared amounts are added on top: a ballance() of 500
    // with uncleared amounts of -40 and 15 shows 475, and 500 in ClearedOnly mode. ballance() must
    // therefore not include uncleared transactions itself, or they would count twice. An unset
    // mode is treated as 0.
    if (account->balanceDisplayMode().value_or(0) != BalanceDisplayMode::ClearedOnly)
        for (const auto& t : account->transactionsHistory())
            if (t->status() == TransactionStatus::Uncleared)
                balance += t->amount();
    return balance;
}
