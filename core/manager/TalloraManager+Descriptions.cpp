// The descriptions last used on an account, one list per kind of entry, so
// that a form can offer a description again with its payee and categories.
#include "core/manager/TalloraManager.h"

#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "platform/store/StoreRows.h"

#include <QHash>
#include <array>
#include <unordered_map>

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

const QString& relationshipOf(DescList list)
{
    static const std::array<QString, 4> names{QStringLiteral("lastUsedWithdrawDescsHistory"), QStringLiteral("lastUsedDepositDescsHistory"),
                                              QStringLiteral("lastUsedTransferDescsHistory"), QStringLiteral("lastUsedReconcileDescsHistory")};
    return names[size_t(list)];
}

using DescriptionKey = std::pair<const Payee*, QString>;

// Whether the item's lines are those addCategoriesAssigmentsForTransactionDescHistoryItem
// makes for the categories: one per category, numbered in order, no amounts.
bool historyItemHasCategories(const std::shared_ptr<StringHistoryItem>& item, const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    const auto lines = item->categoriesAssigments();
    size_t at = 0;
    for (const auto& category : categories) {
        if (!category)
            continue;
        if (at >= lines.size() || lines[at]->category() != category || lines[at]->assigmentNumber() != qint64(at) || lines[at]->hasAmount())
            return false;
        ++at;
    }
    return at == lines.size();
}

} // namespace

// One list's items by payee and lower-cased text (two absent payees match;
// a null description matches nothing), each key's items in the list's
// order, with the change stamp of the list it was made from: a list changed
// by anything else (sync, undo, deletion) is indexed again.
struct TalloraManager::DescriptionIndex {
    struct List {
        std::weak_ptr<TLAccount> account;
        uint32_t stamp = 0;
        QHash<DescriptionKey, std::vector<std::weak_ptr<StringHistoryItem>>> byKey;
    };
    std::unordered_map<const TLAccount*, std::array<List, 4>> lists;

    List& listOf(const std::shared_ptr<TLAccount>& account, DescList kind)
    {
        if (lists.size() > 256)
            for (auto it = lists.begin(); it != lists.end();)
                it = it->second[0].account.expired() && it->second[1].account.expired() && it->second[2].account.expired()
                             && it->second[3].account.expired()
                         ? lists.erase(it)
                         : std::next(it);
        List& list = lists[account.get()][size_t(kind)];
        const uint32_t stamp = StoreRows::toManyChangeStamp(*account, relationshipOf(kind));
        if (list.account.lock() != account || list.stamp != stamp || stamp == 0) {
            const auto items = itemsOf(account, kind);
            list.account = account;
            list.byKey.clear();
            for (const auto& item : items)
                if (item)
                    list.byKey[{item->payee().get(), item->string().toLower()}].push_back(item);
            list.stamp = stamp;
        }
        return list;
    }
};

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
    // The first item of the list with the same payee and text, looked up
    // rather than searched for: a long import remembers thousands.
    if (!m_descriptionIndex)
        m_descriptionIndex = std::make_shared<DescriptionIndex>();
    DescriptionIndex::List& index = m_descriptionIndex->listOf(account, kind);
    const DescriptionKey key{payee.get(), desc.toLower()};
    // The index follows the changes made here; a change by anything else in
    // between makes it index the list again next time.
    auto follow = [&](const std::function<void()>& change, const std::function<void()>& update) {
        const bool inStep = index.stamp == StoreRows::toManyChangeStamp(*account, relationshipOf(kind));
        change();
        if (inStep) {
            update();
            index.stamp = StoreRows::toManyChangeStamp(*account, relationshipOf(kind));
        } else {
            index.stamp = 0;
        }
    };
    std::shared_ptr<StringHistoryItem> duplicate;
    if (!desc.isNull())
        if (auto it = index.byKey.constFind(key); it != index.byKey.constEnd() && !it->empty())
            duplicate = it->front().lock();
    if (duplicate) {
        // The item of the same payee and text takes the new use: it leaves its
        // place and comes back at the end of the list with the new date and
        // categories, as a new item would (a long import of repeated entries
        // would otherwise make and delete an item and its lines per entry).
        follow([&] { removeItem(account, kind, duplicate); },
               [&] {
                   auto& same = index.byKey[key];
                   same.erase(same.begin());
                   if (same.empty())
                       index.byKey.remove(key);
               });
    }
    auto item = duplicate ? duplicate : m_dataAccessor->createManagedObject<StringHistoryItem>();
    if (!item)
        return;
    item->setString(desc);
    item->setDate(date);
    item->setPayee(payee);
    follow([&] { addItem(account, kind, item); },
           [&] {
               index.byKey[{payee.get(), item->string().toLower()}].push_back(item);
           });
    if (!historyItemHasCategories(item, categories)) {
        deleteAllCategoriesAssigmentsFromTransactionDescHistoryItem(item);
        addCategoriesAssigmentsForTransactionDescHistoryItem(item, categories);
    }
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
