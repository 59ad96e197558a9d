// The budget operations: create, change and delete budgets, their accounts,
// categories and tag expressions, their order, and the transfer description
// history. Each takes the sync snapshot the change recorder diffs against,
// refreshes the budget's links, posts its event and saves.
#include "core/planning/FacadeBudgets.h"

#include "core/foundation/Logging.h"
#include "core/manager/TagsPredicate.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <algorithm>

using namespace tallora_events;

namespace {

const QString kDefaultBudgetIcon = QStringLiteral("tl2_category_icon_260");
const QString& kBudgetDisplayOrderChanged = tallora_events::BudgetDisplayOrderChanged;

QString iconOrDefault(const QString& icon)
{
    return icon.isEmpty() ? kDefaultBudgetIcon : icon;
}

// A week period of n weeks is stored as 7 x n days.
std::pair<qint64, unsigned> storedPeriod(qint64 duration, unsigned units)
{
    // Both week values are folded into days, so 2 weeks become 14 days. A period already in days
    // passes through unchanged, which lets a stored budget's own period be handed back to an
    // update.
    if (units == unsigned(BudgetPeriodUnit::Week) || units == unsigned(BudgetPeriodUnit::OldWeek))
        return {duration * 7, unsigned(BudgetPeriodUnit::Day)};
    return {duration, units};
}

// Saving held for the scope of a multi-step operation.
class SavingHeld {
public:
    explicit SavingHeld(TalloraManager& f) : m_f(f) { m_f.disableDataSaving(); }
    ~SavingHeld() { release(); }
    // May be called before the scope ends: m_held makes the destructor's later call do nothing, so
    // enableDataSaving runs once for the one disableDataSaving.
    void release()
    {
        if (m_held) {
            m_held = false;
            m_f.enableDataSaving();
        }
    }

private:
    TalloraManager& m_f;
    bool m_held = true;
};

} // namespace

// Nulls and investment accounts are left out without a message. The create and update operations
// pass their account lists through here, so such an account in the fields never reaches the budget
// from them.
std::vector<std::shared_ptr<TLAccount>> FacadeBudgets::budgetAccountsOnly(const std::vector<std::shared_ptr<TLAccount>>& accounts) const
{
    std::vector<std::shared_ptr<TLAccount>> out;
    for (const auto& a : accounts)
        if (a && !std::dynamic_pointer_cast<InvestmentAccount>(a))
            out.push_back(a);
    return out;
}

// Sets the budget's tag expression. An empty text clears it and counts as success; a text that
// does not parse also clears it but returns false, so a bad expression does not leave the previous
// one in force.
bool FacadeBudgets::assignTransactionsTagsNamesBasedPredicate(const QString& text, const BudgetPtr& budget)
{
    auto* f = facade();
    if (!budget || !f)
        return false;
    if (text.isEmpty()) {
        budget->setTagsPredicateToMonitor(QString());
        return true;
    }
    auto predicate = TagsPredicate::predicateWithTagNameBasedPredicateString(text);
    if (!predicate || !predicate->isValid()) {
        budget->setTagsPredicateToMonitor(QString());
        return false;
    }
    // A budget without a user falls back to the facade's user as owner of the tags created below.
    auto user = budget->user() ? budget->user() : f->getUser();
    // Tags the expression names are created where they are missing, before the text is stored.
    // Each name is looked up just before it would be created.
    for (const auto& name : predicate->predicateTagsNames())
        if (!f->tagWithName(name))
            f->createTagForUser(user, name);
    if (budget->tagsPredicateToMonitor() != text)
        budget->setTagsPredicateToMonitor(text);
    return true;
}

// ---------------------------------------------------------------------------
// Create and update

FacadeBudgets::BudgetPtr FacadeBudgets::createBudgetForUser(const std::shared_ptr<User>& user, const BudgetFields& fields)
{
    auto* f = facade();
    if (!f || !user)
        return nullptr;
    BudgetPtr budget;
    {
        // The hold covers the steps from creation to the event. The block closes before saveData,
        // so saving is enabled again when that runs; the early return inside lifts the hold too.
        SavingHeld held(*f);
        // The display order is the user's budget count from before this one joins: with budgets at
        // 0 to 3 the new one gets 4 and so goes last.
        budget = f->dataAccessor()->createBudgetForUser(user, fields.name, fields.desc, fields.balance, 0.0, fields.currencyName,
                                                        budgetAccountsOnly(fields.accountsToMonitor), fields.categoriesToMonitor,
                                                        fields.startDate, fields.endDate, qint64(user->budgetsCount()),
                                                        iconOrDefault(fields.iconFileName));
        if (!budget)
            return nullptr;
        assignTransactionsTagsNamesBasedPredicate(fields.tagsNamesBasedPredicate, budget);
        populateCreatedBudgetWithTransactions(budget);
        f->postNotificationName(BudgetCreated, budget);
    }
    // A failed save gives nullptr even though the budget was already created in memory and
    // announced.
    return f->saveData() ? budget : nullptr;
}

FacadeBudgets::BudgetPtr FacadeBudgets::createRepeatableBudgetForUser(const std::shared_ptr<User>& user, const BudgetFields& fields)
{
    auto* f = facade();
    if (!f || !user)
        return nullptr;
    const auto [duration, units] = storedPeriod(fields.duration, fields.durationUnits);
    // Tested after the conversion to days and before anything is created: 0 weeks become 0 days
    // and are refused, 1 week becomes 7 days and passes.
    if (duration < 1) {
        logMessage("General", LogLevel::Info, "Budget '%@' not created: a repeating budget needs a duration of at least 1", fields.name);
        return nullptr;
    }
    BudgetPtr budget;
    {
        SavingHeld held(*f);
        const qint64 order = qint64(user->budgetsCount());
        budget = f->dataAccessor()->createRepeatableBudgetForUser(user, fields.name, fields.desc, fields.balance, fields.carriedBalance,
                                                                  fields.currencyName, budgetAccountsOnly(fields.accountsToMonitor),
                                                                  fields.categoriesToMonitor, fields.startDate, duration, units, order,
                                                                  iconOrDefault(fields.iconFileName));
        if (!budget)
            return nullptr;
        // The accessor call above has no parameter for this flag, so it is set separately, before
        // transactions are brought in.
        budget->setIsPeriodMoneyTransferEnabled(fields.transferUnusedMoney);
        assignTransactionsTagsNamesBasedPredicate(fields.tagsNamesBasedPredicate, budget);
        populateCreatedBudgetWithTransactions(budget);
        f->postNotificationName(BudgetCreated, budget);
    }
    return f->saveData() ? budget : nullptr;
}

FacadeBudgets::BudgetPtr FacadeBudgets::updateBudget(const BudgetPtr& budget, const BudgetFields& fields)
{
    auto* f = facade();
    if (!f || !budget)
        return nullptr;
    // Must come before the first change: taken later, the snapshot would already hold the new
    // values and a comparison would not show them as changed.
    budget->saveObjectDataXML();
    f->dataAccessor()->updateBudget(budget, fields.name, fields.desc, fields.balance, fields.balanceDisplayMode, fields.currencyName,
                                    budgetAccountsOnly(fields.accountsToMonitor), fields.categoriesToMonitor, fields.startDate,
                                    fields.endDate, budget->displayOrder(), iconOrDefault(fields.iconFileName));
    assignTransactionsTagsNamesBasedPredicate(fields.tagsNamesBasedPredicate, budget);
    // Order matters from here. The links are refreshed once the new accounts, categories and tag
    // expression are in place, listeners hear of it after that, and the limits are checked last,
    // on the refreshed budget.
    updateChangedBudgetTransactions(budget);
    f->postNotificationName(BudgetChanged, budget);
    checkLowAndExceededBudget(budget);
    f->notifyExceededBudgets();
    f->saveData();
    return budget;
}

FacadeBudgets::BudgetPtr FacadeBudgets::updateRepeatableBudget(const BudgetPtr& budget, const BudgetFields& fields)
{
    auto* f = facade();
    if (!f || !budget)
        return nullptr;
    const auto [duration, units] = storedPeriod(fields.duration, fields.durationUnits);
    // Refused before the snapshot and the first setter, so the budget stays as it was.
    if (duration < 1) {
        logMessage("General", LogLevel::Info, "Budget '%@' not changed: a repeating budget needs a duration of at least 1", budget->name());
        return nullptr;
    }
    budget->saveObjectDataXML();
    const Date now = Budget::now();
    // Lets an unchanged expression skip assignment, which would parse it and look up its tags
    // again.
    const bool tagsDiffer = budget->tagsPredicateToMonitor() != fields.tagsNamesBasedPredicate;
    auto updated = f->dataAccessor()->updateRepeatableBudget(budget, fields.name, fields.desc, fields.balance, fields.carriedBalance,
                                                             fields.balanceDisplayMode, fields.currencyName,
                                                             budgetAccountsOnly(fields.accountsToMonitor), fields.categoriesToMonitor,
                                                             fields.startDate, duration, units, budget->displayOrder(),
                                                             iconOrDefault(fields.iconFileName));
    if (updated) {
        if (tagsDiffer)
            assignTransactionsTagsNamesBasedPredicate(fields.tagsNamesBasedPredicate, budget);
        // Uses the time read before the update began, so a moment that passes while it runs still
        // lies after the check date.
        budget->setLastPeriodCheckDate(now);
        budget->setIsPeriodMoneyTransferEnabled(fields.transferUnusedMoney);
        updateChangedBudgetTransactions(budget);
        f->postNotificationName(BudgetChanged, budget);
        checkLowAndExceededBudget(budget);
        f->notifyExceededBudgets();
    }
    return f->saveData() ? budget : nullptr;
}

// ---------------------------------------------------------------------------
// Monitored categories

FacadeBudgets::BudgetPtr FacadeBudgets::updateBudgetAddNewCategoriesToMonitor(const BudgetPtr& budget,
                                                                              const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    auto* f = facade();
    if (!f || !budget)
        return nullptr;
    budget->saveObjectDataXML();
    for (const auto& c : categories) {
        // Asked anew for each entry, so a category given twice gets one assignment: by the second
        // time it is already watched.
        if (!c || budget->monitorsCategory(c))
            continue;
        // The count is read again on each pass, so new assignments are numbered on: with 3
        // present, two more get 3 and 4.
        auto a = f->dataAccessor()->createCategoryAssigmentForCategory(c, qint64(budget->categoriesAssigmentsToMonitorCount()));
        budget->addCategoriesAssigmentsToMonitorObject(a);
    }
    f->postNotificationName(BudgetChanged, budget);
    return f->saveData() ? budget : nullptr;
}

FacadeBudgets::BudgetPtr FacadeBudgets::updateBudgetRemoveCategoriesToMonitor(const BudgetPtr& budget,
                                                                              const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    auto* f = facade();
    if (!f || !budget)
        return nullptr;
    budget->saveObjectDataXML();
    // Decides whether the costly rebuild is needed. One removed category with a transaction is
    // enough, and the rebuild then runs once, after the removals.
    bool hadTransactions = false;
    for (const auto& c : categories) {
        if (!c)
            continue;
        for (const auto& a : budget->categoriesAssigmentsToMonitor()) {
            if (a->category() != c)
                continue;
            hadTransactions = hadTransactions || !c->transactionsArray().empty();
            budget->removeCategoriesAssigmentsToMonitorObject(a);
            f->dataAccessor()->deleteManagedObject(a);
            // The assignment just removed belonged to the list being walked, so the walk ends
            // here. One assignment is taken out per category given.
            break;
        }
    }
    if (hadTransactions)
        clearAndRecalculateBudgetTransactionsAndPeriods(budget);
    f->postNotificationName(BudgetChanged, budget);
    return f->saveData() ? budget : nullptr;
}

// ---------------------------------------------------------------------------
// Delete

bool FacadeBudgets::deleteBudget(const BudgetPtr& budget)
{
    auto* f = facade();
    if (!f || !budget || budget->isDeleted())
        return false;
    {
        SavingHeld held(*f);
        // Transfers are gathered first and deleted afterwards, so the link lists are not walked
        // while deletions go on. The same transfer can turn up in both the current and the past
        // links, hence the search before adding it.
        std::vector<TransactionPtr> transfers;
        for (const auto& list : {budget->transactionsLinks(), budget->pastPeriodsTransactionsLinks()})
            for (const auto& link : list)
                if (auto t = link->transaction(); t && std::dynamic_pointer_cast<TransferBudgetTransaction>(t))
                    if (std::find(transfers.begin(), transfers.end(), t) == transfers.end())
                        transfers.push_back(t);
        for (const auto& t : transfers)
            if (!t->isDeleted())
                f->deleteTransaction(t);
        auto user = budget->user();
        if (user) {
            // Closes the gap in the order: with budgets at 0, 1, 2, 3, deleting the one at 1 moves
            // 2 to 1 and 3 to 2.
            for (const auto& other : user->budgets())
                if (other != budget && other->displayOrder() > budget->displayOrder())
                    other->setDisplayOrder(other->displayOrder() - 1);
            user->removeBudgetsObject(budget);
        }
    }
    // Posted before the accessor deletes the object, so listeners receive a budget that has not
    // been deleted yet, though it has already left its user's list.
    f->postNotificationName(BudgetDeleted, budget);
    const bool deleted = f->dataAccessor()->deleteBudget(budget);
    f->saveData();
    return deleted;
}

bool FacadeBudgets::deleteBudget(const ObjectPtr& budget)
{
    return deleteBudget(std::dynamic_pointer_cast<Budget>(budget));
}

// Deletes the budget transfers that belong to this user alone. A transfer between budgets of two
// users is kept, since the other user's budget still refers to it. Nothing is saved or announced
// here; that is up to the caller.
void FacadeBudgets::deleteBudgetTransfersOfUser(const std::shared_ptr<User>& user)
{
    auto* f = facade();
    if (!f || !user)
        return;
    // The first pass takes outgoing transfers whose target is missing or is the same user's. The
    // second adds incoming ones without a source, which the first cannot reach. Deletion waits
    // until both passes are done.
    std::vector<TransactionPtr> transfers;
    for (const auto& budget : user->budgets())
        for (const auto& t : budget->transferBudgetTransactionFrom())
            if (!t->budgetTo() || t->budgetTo()->user() == user)
                transfers.push_back(t);
    for (const auto& budget : user->budgets())
        for (const auto& t : budget->transferBudgetTransactionTo())
            if (!t->budgetFrom() && std::find(transfers.begin(), transfers.end(), t) == transfers.end())
                transfers.push_back(t);
    for (const auto& t : transfers) {
        // The links to budgets go before the transaction they point to.
        for (const auto& link : t->budgetsLinks())
            f->dataAccessor()->deleteTransactionBudgetLink(link);
        f->dataAccessor()->deleteManagedObject(t);
    }
}

// ---------------------------------------------------------------------------
// Accounts

FacadeBudgets::Budgets FacadeBudgets::budgetsDeletedBySetBudgets(const Budgets& budgets, const std::shared_ptr<TLAccount>& account) const
{
    // Foretells what setBudgets would delete, and changes nothing: budgets that watch the account,
    // are not in the given list and have it as their only account link. A budget with two accounts
    // would merely lose one.
    Budgets out;
    for (const auto& b : budgetsForAccount(account))
        if (std::find(budgets.begin(), budgets.end(), b) == budgets.end() && b->accountsLinksToMonitorCount() == 1)
            out.push_back(b);
    return out;
}

// Makes the given list the set of budgets watching the account: missing ones are attached, the
// others detached. An empty list detaches the account everywhere and deletes each budget that
// watched nothing else.
void FacadeBudgets::setBudgets(const Budgets& budgets, const std::shared_ptr<TLAccount>& account)
{
    if (!account)
        return;
    // The budgets watching the account, read from its own links.
    Budgets current;
    // Taken before any change, so the loops below compare with the starting state. A budget linked
    // twice is listed once.
    for (const auto& link : account->budgetsLinksMonitorydBy())
        if (auto b = link->budget(); b && std::find(current.begin(), current.end(), b) == current.end())
            current.push_back(b);
    for (const auto& b : budgets)
        if (b && std::find(current.begin(), current.end(), b) == current.end())
            addAccount(account, b);
    Budgets detached;
    for (const auto& b : current)
        if (std::find(budgets.begin(), budgets.end(), b) == budgets.end()) {
            removeAccount(account, b);
            detached.push_back(b);
        }
    // A separate pass after the detaching, which is when the link counts are final. A budget left
    // without an account is deleted, together with its transfers; one that still watches another
    // account stays.
    for (const auto& b : detached)
        if (b->accountsLinksToMonitorCount() == 0)
            deleteBudget(b);
}

// Entries that are not budgets are dropped, so a list holding nothing else acts like an empty one
// and detaches the account everywhere. False means the object was not an account.
bool FacadeBudgets::setBudgetsToAccount(const std::vector<ObjectPtr>& budgets, const ObjectPtr& account)
{
    auto a = std::dynamic_pointer_cast<TLAccount>(account);
    if (!a)
        return false;
    Budgets list;
    for (const auto& o : budgets)
        if (auto b = std::dynamic_pointer_cast<Budget>(o))
            list.push_back(b);
    setBudgets(list, a);
    return true;
}

void FacadeBudgets::addAccount(const std::shared_ptr<TLAccount>& account, const BudgetPtr& budget)
{
    auto* f = facade();
    if (!f || !account || !budget)
        return;
    // Links without asking whether a link exists; setBudgets calls this for budgets that do not
    // watch the account yet.
    f->dataAccessor()->createAccountBudgetLinkWithAccount(account, budget);
    // Of the account's transactions in the active period, those with a watched category that pass
    // the tag expression are taken in. The linkForTransaction test keeps one from getting a second
    // link.
    for (const auto& t : FetchHelper::fetchTransactionsFromAccount(account, budget->activeStartDate(), budget->activeEndDate(), 2))
        if (t && !budget->monitoredCategoriesFromArray(t->categoriesArrayUnsorted()).empty() && budget->isTransactionAcceptedByTags(t)
            && !budget->linkForTransaction(t))
            addTransaction(t, budget);
    f->saveData();
    f->postNotificationName(BudgetChanged, budget);
}

void FacadeBudgets::removeAccount(const std::shared_ptr<TLAccount>& account, const BudgetPtr& budget)
{
    auto* f = facade();
    if (!f || !account || !budget)
        return;
    std::shared_ptr<AccountBudgetLink> accountLink;
    for (const auto& l : budget->accountsLinksToMonitor())
        if (l->account() == account)
            accountLink = l;
    // The budget does not watch this account, so it leaves without snapshot or event.
    if (!accountLink)
        return;
    budget->saveObjectDataXML();
    budget->removeAccountsLinksToMonitorObject(accountLink);
    f->dataAccessor()->deleteAccountBudgetLink(accountLink);
    // Collected first and removed afterwards, because each removal changes the list being walked.
    // The links are deleted; the transactions themselves stay with the account.
    std::vector<std::shared_ptr<TransactionBudgetLink>> gone;
    for (const auto& l : budget->transactionsLinks())
        if (auto t = l->transaction(); t && t->accountObject() == account)
            gone.push_back(l);
    for (const auto& l : gone)
        budget->removeTransactionsLinksObject(l);
    f->dataAccessor()->deleteTransactionBudgetLinkInSet(gone);
    f->postNotificationName(BudgetChanged, budget);
}

void FacadeBudgets::removeAccount(const ObjectPtr& account, const ObjectPtr& budget)
{
    removeAccount(std::dynamic_pointer_cast<TLAccount>(account), std::dynamic_pointer_cast<Budget>(budget));
}

// Links the account but, unlike addAccount, does not look for its transactions and does not save,
// so the caller has to save. The given budget comes back in each case, null included, and an
// account already watched causes no event.
FacadeBudgets::BudgetPtr FacadeBudgets::addNewAccount(const std::shared_ptr<TLAccount>& account, const BudgetPtr& budget)
{
    auto* f = facade();
    if (!f || !account || !budget)
        return budget;
    if (!budget->monitorsAccount(account)) {
        f->dataAccessor()->createAccountBudgetLinkWithAccount(account, budget);
        f->postNotificationName(BudgetChanged, budget);
    }
    return budget;
}

void FacadeBudgets::addNewAccountToBudgetsInArray(const std::shared_ptr<TLAccount>& account, const Budgets& budgets)
{
    for (const auto& b : budgets)
        addNewAccount(account, b);
}

// ---------------------------------------------------------------------------
// Order, category replacement, tags, history

FacadeBudgets::BudgetPtr FacadeBudgets::updateBudgetWithDisplayOrder(const BudgetPtr& budget, qint64 displayOrder)
{
    auto* f = facade();
    if (!f || !budget)
        return nullptr;
    // The old position is needed for the shifting below, which closes the gap the budget leaves
    // and opens one at its target.
    const qint64 oldOrder = budget->displayOrder();
    budget->saveObjectDataXML();
    if (auto user = budget->user()) {
        for (const auto& other : user->budgets()) {
            if (other == budget)
                continue;
            const qint64 o = other->displayOrder();
            // Only budgets between the two positions move. Going from 1 to 3, those at 2 and 3
            // drop to 1 and 2; going from 3 to 1, those at 1 and 2 rise to 2 and 3. With equal
            // positions none move.
            if (oldOrder < displayOrder && o > oldOrder && o <= displayOrder)
                other->setDisplayOrder(o - 1);
            else if (oldOrder > displayOrder && o >= displayOrder && o < oldOrder)
                other->setDisplayOrder(o + 1);
        }
    }
    budget->setDisplayOrder(displayOrder);
    f->postNotificationName(kBudgetDisplayOrderChanged, budget);
    return f->saveData() ? budget : nullptr;
}

void FacadeBudgets::replaceBudgetsCategory(const std::shared_ptr<TLCategory>& category, const std::shared_ptr<TLCategory>& replacement)
{
    if (!category)
        return;
    for (const auto& budget : userBudgets()) {
        if (!budget->monitorsCategory(category))
            continue;
        // The watched categories without the replaced one. The replacement goes to the end unless
        // it is watched already, so it cannot appear twice; a null replacement simply drops the
        // category.
        std::vector<std::shared_ptr<TLCategory>> list;
        for (const auto& a : budget->categoriesAssigmentsToMonitor())
            if (auto c = a->category(); c && c != category)
                list.push_back(c);
        if (replacement && std::find(list.begin(), list.end(), replacement) == list.end())
            list.push_back(replacement);
        BudgetFields fields;
        fields.name = budget->name();
        fields.balance = budget->openingBalance();
        fields.carriedBalance = budget->carriedBalance();
        fields.balanceDisplayMode = budget->balanceDisplayMode();
        fields.currencyName = budget->currencyName();
        fields.accountsToMonitor = budget->accountsToMonitor();
        fields.categoriesToMonitor = list;
        fields.tagsNamesBasedPredicate = budget->tagsPredicateToMonitor();
        // The fields take plain dates, so a missing date is handed on as a default Date.
        fields.startDate = budget->startDate().value_or(Date());
        fields.endDate = budget->endDate().value_or(Date());
        fields.duration = budget->duration();
        fields.durationUnits = budget->durationUnits();
        fields.transferUnusedMoney = budget->isPeriodMoneyTransferEnabled();
        fields.iconFileName = budget->storedIconFileName();
        // Runs through the ordinary updates, which refresh the links, post the event and check the
        // limits. The repeating one also refuses a duration below 1.
        if (budget->isRepeatable())
            updateRepeatableBudget(budget, fields);
        else
            updateBudget(budget, fields);
    }
}

namespace {
// Shared loop for renamed and deleted tags. change edits one budget's expression and reports
// whether it did; only then are the transactions and periods rebuilt, the event posted and the
// budget added to the result. Budgets without an expression are passed over.
template <typename Change>
FacadeBudgets::Budgets changeTagExpressions(TalloraManager* f, FacadeBudgets& budgets, const FacadeBudgets::Budgets& all, Change change)
{
    FacadeBudgets::Budgets changed;
    if (!f)
        return changed;
    for (const auto& budget : all) {
        if (budget->tagsPredicateToMonitor().isEmpty())
            continue;
        // Taken before change runs, because change edits the expression in place.
        budget->saveObjectDataXML();
        if (!change(*budget))
            continue;
        budgets.clearAndRecalculateBudgetTransactionsAndPeriods(budget);
        f->postNotificationName(BudgetChanged, budget);
        changed.push_back(budget);
    }
    // One save after the loop covers the changed budgets together.
    f->saveData();
    return changed;
}
} // namespace

FacadeBudgets::Budgets FacadeBudgets::updateBudgetsTagsPredicatesForChangedTagName(const QString& oldName, const QString& newName)
{
    return changeTagExpressions(facade(), *this, userBudgets(),
                                [&](Budget& b) { return b.updateTransactionsTagsPredicateForChangedTagName(oldName, newName); });
}

FacadeBudgets::Budgets FacadeBudgets::updateBudgetsTagsPredicatesForDeletedTagName(const QString& name)
{
    return changeTagExpressions(facade(), *this, userBudgets(), [&](Budget& b) { return b.updateTransactionsTagsPredicateForDeletedTagName(name); });
}

void FacadeBudgets::updateBudgetsTagsPredicatesForChangedTag(const QString& oldName, const QString& newName)
{
    updateBudgetsTagsPredicatesForChangedTagName(oldName, newName);
}

void FacadeBudgets::updateBudgetsTagsPredicatesForDeletedTag(const QString& name)
{
    updateBudgetsTagsPredicatesForDeletedTagName(name);
}

// Keeps one entry per text: an earlier duplicate is removed and a new item added with the given
// date, so using a text again renews its date instead of listing it twice.
void FacadeBudgets::addTransferTransactionDescToHistory(const QString& text, const BudgetPtr& budget, const Date& date)
{
    auto* f = facade();
    if (!f || !budget)
        return;
    if (auto old = Budget::findDuplicateHistoryString(text, nullptr, budget->lastUsedTransferDescsHistory())) {
        // Detached from the budget first, so its history no longer refers to the item when that is
        // deleted.
        budget->removeLastUsedTransferDescsHistoryObject(old);
        f->dataAccessor()->deleteManagedObject(old);
    }
    if (auto item = f->dataAccessor()->createStringHistoryItem(text, date))
        budget->addLastUsedTransferDescsHistoryObject(item);
    f->saveData();
}
