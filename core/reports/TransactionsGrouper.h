#pragma once
// Groupers turn a flat list of transactions into report groups by one key:
// account, budget, payee, tag, category, date range or the category tree.
// Each keeps the order of the transactions it is given inside every group.
// `groupByObjects` holds the chosen objects (budgets, tags, categories) or the
// ascending boundary dates of the date ranges.
#include "core/reports/TransactionsGroup.h"

#include <QString>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class Budget;
class Transaction;
class TLCategory;
class CategoryInterface;

using TransactionsList = std::vector<std::shared_ptr<Transaction>>;

class TransactionsGrouper : public Object {
public:
    virtual QString className() const { return QStringLiteral("TransactionsGrouper"); }
    // Groups of the transactions; none from the base.
    virtual std::optional<std::vector<TransactionsGroupPtr>> groupTransactions(const TransactionsList& transactions);

    // Dates for the date-range grouper, objects for the others.
    std::vector<ObjectPtr> groupByObjects;
    std::vector<Date> groupByDates;

    // One group per key in first-seen order: name from the key's object
    // (`name`, else GID), transactions the key's list, the key's object as
    // group object.
    struct KeyedTransactions {
        ObjectPtr object;
        TransactionsList transactions;
    };
    using KeyedGroups = std::vector<std::pair<QString, KeyedTransactions>>;
    static void addValueToDictionary(KeyedGroups& dictionary, std::map<QString, size_t>& index, const QString& key, const ObjectPtr& object,
                                     const std::shared_ptr<Transaction>& value);
    static std::vector<TransactionsGroupPtr> transactionsGroupsFromDictionary(const KeyedGroups& dictionary);
    static QString keyName(const ObjectPtr& object);
};
using TransactionsGrouperPtr = std::shared_ptr<TransactionsGrouper>;

class TransactionsGrouperByAccounts : public TransactionsGrouper {
public:
    QString className() const override { return QStringLiteral("TransactionsGrouperByAccounts"); }
    std::optional<std::vector<TransactionsGroupPtr>> groupTransactions(const TransactionsList& transactions) override;
};

class TransactionsGrouperByBudgets : public TransactionsGrouper {
public:
    QString className() const override { return QStringLiteral("TransactionsGrouperByBudgets"); }
    std::optional<std::vector<TransactionsGroupPtr>> groupTransactions(const TransactionsList& transactions) override;
};

class TransactionsGrouperByPayee : public TransactionsGrouper {
public:
    QString className() const override { return QStringLiteral("TransactionsGrouperByPayee"); }
    std::optional<std::vector<TransactionsGroupPtr>> groupTransactions(const TransactionsList& transactions) override;
};

class TransactionsGrouperByTags : public TransactionsGrouper {
public:
    QString className() const override { return QStringLiteral("TransactionsGrouperByTags"); }
    std::optional<std::vector<TransactionsGroupPtr>> groupTransactions(const TransactionsList& transactions) override;
};

class TransactionsGrouperByCategories : public TransactionsGrouper {
public:
    QString className() const override { return QStringLiteral("TransactionsGrouperByCategories"); }
    std::optional<std::vector<TransactionsGroupPtr>> groupTransactions(const TransactionsList& transactions) override;
};

class TransactionsGrouperByDatesRanges : public TransactionsGrouper {
public:
    QString className() const override { return QStringLiteral("TransactionsGrouperByDatesRanges"); }
    std::optional<std::vector<TransactionsGroupPtr>> groupTransactions(const TransactionsList& transactions) override;
    // One empty group per period between the boundaries (ascending), named
    // after its start date as DateHelper::dateToString names a date; without
    // named, unnamed (for a caller that names them itself).
    static std::vector<TransactionsGroupPtr> periodGroups(const std::vector<Date>& bounds, bool named = true);
};

// Adds no grouping of its own.
class TransactionsGrouperByBudgetPeriods : public TransactionsGrouper {
public:
    QString className() const override { return QStringLiteral("TransactionsGrouperByBudgetPeriods"); }
    std::shared_ptr<Budget> budget;
};

class TransactionsGrouperByCategoriesRecursive : public TransactionsGrouper {
public:
    QString className() const override { return QStringLiteral("TransactionsGrouperByCategoriesRecursive"); }
    std::optional<std::vector<TransactionsGroupPtr>> groupTransactions(const TransactionsList& transactions) override;
    // The group of the category with the subgroups of its children in the set.
    TransactionsGroupPtr groupTransactionsForCategory(const TransactionsList& transactions, const std::shared_ptr<TLCategory>& category,
                                                      const std::vector<std::shared_ptr<TLCategory>>& categoriesWithParents);

    bool withoutCategoryPresent = true;
    int categoriesType = 0;  // 1 expense categories, 2 income categories

private:
    // The transactions of each category, in the list's order, each once per
    // category, and those with no category: read once for the whole tree.
    struct Index {
        std::unordered_map<const TLCategory*, std::vector<ObjectPtr>> byCategory;
        TransactionsList uncategorised;
    };
    static Index indexTransactions(const TransactionsList& transactions);
    TransactionsGroupPtr groupForCategory(const Index& index, const std::shared_ptr<TLCategory>& category,
                                          const std::vector<std::shared_ptr<TLCategory>>& categoriesWithParents);
};
