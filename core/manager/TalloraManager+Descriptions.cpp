// The descriptions last used on an account, one list per kind of entry, so
// that a form can offer a description again with its payee and categories.
#include "core/manager/TalloraManager.h"

#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"

namespace {

enum class DescList { Withdraw, Deposit, Transfer, Reconcile };

std::vector<std::shared_ptr<StringHistoryItem>> itemsOf(const std::shared_ptr<TLAccount>& account, DescList list)
{
    switch (list) {
    case DescList::Withdraw: return account->lastUsedWithdrawDescsHistory();
    case DescList::Deposit: return account->lastUsedDepositDescsHistory();
    case DescList::Transfer: return account->lastUsedTransferDescsHistory();
    case DescList::Reconcile: return account->lastUsedReconcileDescsHistory();
    }
    return {};
}

void addItem(const std::shared_ptr<TLAccount>& account, DescList list, const std::shared_ptr<StringHistoryItem>& item)
{
    switch (list) {
    case DescList::Withdraw: account->addLastUsedWithdrawDescsHistoryObject(item); break;
    case DescList::Deposit: account->addLastUsedDepositDescsHistoryObject(item); break;
    case DescList::Transfer: account->addLastUsedTransferDescsHistoryObject(item); break;
    case DescList::Reconcile: account->addLastUsedReconcileDescsHistoryObject(item); break;
    }
}

void removeItem(const std::shared_ptr<TLAccount>& account, DescList list, const std::shared_ptr<StringHistoryItem>& item)
{
    switch (list) {
    case DescList::Withdraw: account->removeLastUsedWithdrawDescsHistoryObject(item); break;
    case DescList::Deposit: account->removeLastUsedDepositDescsHistoryObject(item); break;
    case DescList::Transfer: account->removeLastUsedTransferDescsHistoryObject(item); break;
    case DescList::Reconcile: account->removeLastUsedReconcileDescsHistoryObject(item); break;
    }
}

// The first item with the same payee (two absent payees match) whose text
// equals the description case-insensitively; none for a null description.
std::shared_ptr<StringHistoryItem> findDuplicate(const QString& desc, const std::shared_ptr<Payee>& payee,
                                                 const std::vector<std::shared_ptr<StringHistoryItem>>& items)
{
    if (desc.isNull())
        return nullptr;
    const QString lowered = desc.toLower();
    for (const auto& item : items) {
        if (item->payee() == payee && item->string().toLower() == lowered)
            return item;
    }
    return nullptr;
}

} // namespace

void TalloraManager::deleteAllCategoriesAssigmentsFromTransactionDescHistoryItem(const std::shared_ptr<StringHistoryItem>& item)
{
    if (!item)
        return;
    const auto lines = item->categoriesAssigments();
    for (const auto& line : lines) {
        item->removeCategoriesAssigmentsObject(line);
        m_dataAccessor->deleteManagedObject(line);
    }
}

void TalloraManager::addCategoriesAssigmentsForTransactionDescHistoryItem(const std::shared_ptr<StringHistoryItem>& item,
                                                                           const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    if (!item)
        return;
    for (const auto& category : categories) {
        if (!category)
            continue;
        auto line = m_dataAccessor->createManagedObject<CategoryAssigment>();
        if (!line)
            continue;
        line->setCategory(category);
        line->setAssigmentNumber(static_cast<qint64>(item->categoriesAssigmentsCount()));
        item->addCategoriesAssigmentsObject(line);
    }
}

void TalloraManager::addTransactionDescToHistoryList(int list, const QString& desc, const std::shared_ptr<TLAccount>& account,
                                                     const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                     const std::shared_ptr<Payee>& payee)
{
    if (!account)
        return;
    const auto kind = static_cast<DescList>(list);
    if (auto duplicate = findDuplicate(desc, payee, itemsOf(account, kind))) {
        // A replaced item is read by nothing once it has left its list, so
        // it goes from the store rather than staying behind as a stray row.
        removeItem(account, kind, duplicate);
        deleteAllCategoriesAssigmentsFromTransactionDescHistoryItem(duplicate);
        m_dataAccessor->deleteManagedObject(duplicate);
    }
    auto item = m_dataAccessor->createManagedObject<StringHistoryItem>();
    if (!item)
        return;
    item->setString(desc);
    item->setDate(date);
    item->setPayee(payee);
    addItem(account, kind, item);
    deleteAllCategoriesAssigmentsFromTransactionDescHistoryItem(item);
    addCategoriesAssigmentsForTransactionDescHistoryItem(item, categories);
    saveData();
}

void TalloraManager::addWithdrawTransactionDescToHistory(const QString& desc, const std::shared_ptr<TLAccount>& account, const Date& date,
                                                         const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                         const std::shared_ptr<Payee>& payee)
{
    addTransactionDescToHistoryList(int(DescList::Withdraw), desc, account, date, categories, payee);
}

void TalloraManager::addDepositeTransactionDescToHistory(const QString& desc, const std::shared_ptr<TLAccount>& account, const Date& date,
                                                         const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                         const std::shared_ptr<Payee>& payee)
{
    addTransactionDescToHistoryList(int(DescList::Deposit), desc, account, date, categories, payee);
}

void TalloraManager::addTransferTransactionDescToHistory(const QString& desc, const std::shared_ptr<TLAccount>& account, const Date& date,
                                                         const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                         const std::shared_ptr<Payee>& payee)
{
    addTransactionDescToHistoryList(int(DescList::Transfer), desc, account, date, categories, payee);
}

void TalloraManager::addReconcileTransactionDescToHistory(const QString& desc, const std::shared_ptr<TLAccount>& account, const Date& date,
                                                          const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                          const std::shared_ptr<Payee>& payee)
{
    addTransactionDescToHistoryList(int(DescList::Reconcile), desc, account, date, categories, payee);
}
