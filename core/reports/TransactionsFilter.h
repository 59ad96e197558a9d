#pragma once
// The filters a report keeps in its `filtersArray`: each says which
// transactions the report covers, either by fetching them from its user's
// data (`filterTransactions`) or by narrowing a list it is given
// (`filterTransactionsFromArray`). A filter is a small value: its class, the
// user it reads (set by the report before every use, never stored) and its
// list of objects, mostly GID texts. Results never hold voided cheques.
//
// The class names are stored (in the report's archive and in the sync XML)
// and only the eleven names of this family are ever made from them.
//
// A filter reads the model through its user, so it is used on the thread
// that owns that user's context. `user` and `filterObjectsArray` are read and
// written under a lock, so a reader never sees a half-set value.
#include "core/reports/TransactionsGrouper.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <mutex>
#include <optional>
#include <functional>
#include <set>
#include <vector>

class User;
class Transaction;

class TransactionsFilter : public Object {
public:
    TransactionsFilter() = default;
    ~TransactionsFilter() override = default;

    virtual QString className() const { return QStringLiteral("TransactionsFilter"); }
    // A new, empty filter of one of the eleven classes; none for any other name.
    static std::shared_ptr<TransactionsFilter> filterOfClassNamed(const QString& className);
    static const QStringList& filterClassNames();

    template <typename T = TransactionsFilter>
    static std::shared_ptr<T> transactionFilterForUser(const std::shared_ptr<User>& user, const QVariantList& objects = {})
    {
        auto f = std::make_shared<T>();
        f->setUser(user);
        f->setFilterObjectsArray(objects);
        return f;
    }
    template <typename T = TransactionsFilter>
    static std::shared_ptr<T> transactionFilter()
    {
        return std::make_shared<T>();
    }

    std::shared_ptr<User> user() const;
    void setUser(const std::shared_ptr<User>& user);
    QVariantList filterObjectsArray() const;
    void setFilterObjectsArray(const QVariantList& objects);
    // The object list as texts (GIDs and markers).
    QStringList filterObjectsTexts() const;

    // ---- selection
    virtual std::optional<TransactionsList> filterTransactions();
    virtual TransactionsList filterTransactionsFromArray(const TransactionsList& transactions);
    virtual TransactionsList filterTransactionsRemoveTransfers(const TransactionsList& transactions);
    virtual TransactionsGrouperPtr convertToTransactionsGrouper();
    virtual bool isValid();
    // The user's objects the filter selects, in the user's order; none from the base.
    virtual std::optional<std::vector<ObjectPtr>> userFilterObjectsArray();

    // The expense or income side of the tag, tag-expression and payee filters.
    virtual bool hasExpenseSide() const { return false; }
    virtual bool isExpense() const { return false; }
    virtual void setIsExpense(bool) {}

    // ---- forms
    QString xmlString() const;
    static std::shared_ptr<TransactionsFilter> filterFromXmlString(const QString& text);
    // An independent filter of the same class: same user and side, a copy of
    // the object list, the same dates.
    std::shared_ptr<TransactionsFilter> copy() const;

    QString description() const override;

    // Reads what a report reads of each transaction (category lines and
    // their categories, tags, images, budget links, payee) for the whole list
    // at once, a few hundred rows per query, instead of one query per
    // transaction and relationship on first use. Nothing changes but when
    // the rows are read.
    static void loadRelatedRows(const TransactionsList& transactions);

protected:
    static TransactionsList withoutVoidCheques(const TransactionsList& transactions);
    // The transactions of the list that name one of the filter's objects
    // (names answers, given the GIDs of the filter's texts), without void
    // cheques; none without a user.
    TransactionsList namingFilterObjects(const TransactionsList& transactions,
                                         const std::function<bool(const Transaction&, const std::set<QString>& gids)>& names) const;
    virtual void copyExtraFieldsTo(TransactionsFilter&) const {}

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<User> m_user;
    QVariantList m_objects;
};
using TransactionsFilterPtr = std::shared_ptr<TransactionsFilter>;
using FiltersList = std::vector<TransactionsFilterPtr>;

// Filters whose objects are GIDs of the user's objects of one kind.
class TransactionsFilterByAccounts : public TransactionsFilter {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterByAccounts"); }
    std::optional<TransactionsList> filterTransactions() override;
    TransactionsList filterTransactionsFromArray(const TransactionsList& transactions) override;
    TransactionsGrouperPtr convertToTransactionsGrouper() override;
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override;
};

class TransactionsFilterByAccountBalanceDisplayMode : public TransactionsFilter {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterByAccountBalanceDisplayMode"); }
    std::optional<TransactionsList> filterTransactions() override;
    TransactionsList filterTransactionsFromArray(const TransactionsList& transactions) override;
    TransactionsGrouperPtr convertToTransactionsGrouper() override;
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override;
};

class TransactionsFilterByBudgets : public TransactionsFilter {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterByBudgets"); }
    std::optional<TransactionsList> filterTransactions() override;
    TransactionsList filterTransactionsFromArray(const TransactionsList& transactions) override;
    TransactionsList filterTransactionsRemoveTransfers(const TransactionsList& transactions) override;
    TransactionsGrouperPtr convertToTransactionsGrouper() override;
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override;
};

class TransactionsFilterByBudgetBalanceDisplayMode : public TransactionsFilter {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterByBudgetBalanceDisplayMode"); }
    std::optional<TransactionsList> filterTransactions() override;
    TransactionsList filterTransactionsFromArray(const TransactionsList& transactions) override;
    TransactionsGrouperPtr convertToTransactionsGrouper() override;
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override;
};

class TransactionsFilterByDatesRange : public TransactionsFilter {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterByDatesRange"); }
    std::optional<TransactionsList> filterTransactions() override;
    TransactionsList filterTransactionsFromArray(const TransactionsList& transactions) override;
    TransactionsGrouperPtr convertToTransactionsGrouper() override;
    bool isValid() override { return fromDate().has_value() && toDate().has_value(); }
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override { return std::nullopt; }
    OptionalDate fromDate() const { return m_from; }
    void setFromDate(const OptionalDate& d) { m_from = d; }
    OptionalDate toDate() const { return m_to; }
    void setToDate(const OptionalDate& d) { m_to = d; }
    // The start is inside, the end outside.
    bool acceptTransaction(const Transaction& transaction) const;

protected:
    void copyExtraFieldsTo(TransactionsFilter& other) const override;

private:
    OptionalDate m_from, m_to;
};

class TransactionsFilterWithSide : public TransactionsFilter {
public:
    bool hasExpenseSide() const override { return true; }
    bool isExpense() const override { return m_isExpense; }
    void setIsExpense(bool v) override { m_isExpense = v; }
    // Expense side: expenses, refunds and both transfer legs; income side: deposits.
    static bool passesKindTest(const Transaction& transaction, bool isExpense);

protected:
    void copyExtraFieldsTo(TransactionsFilter& other) const override { other.setIsExpense(m_isExpense); }

private:
    bool m_isExpense = false;
};

class TransactionsFilterByTags : public TransactionsFilterWithSide {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterByTags"); }
    std::optional<TransactionsList> filterTransactions() override;
    TransactionsList filterTransactionsFromArray(const TransactionsList& transactions) override;
    TransactionsGrouperPtr convertToTransactionsGrouper() override;
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override;
};

class TransactionsFilterByTagsPredicate : public TransactionsFilterWithSide {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterByTagsPredicate"); }
    std::optional<TransactionsList> filterTransactions() override;
    TransactionsList filterTransactionsFromArray(const TransactionsList& transactions) override;
    TransactionsGrouperPtr convertToTransactionsGrouper() override { return nullptr; }
    bool isValid() override;
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override;
    QString tagsPredicateString() const;
    void setTagsPredicateString(const QString& text);
};

class TransactionsFilterByCategories : public TransactionsFilter {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterByCategories"); }
    static QString noneMarker() { return QStringLiteral("none"); }
    std::optional<TransactionsList> filterTransactions() override;
    TransactionsList filterTransactionsFromArray(const TransactionsList& transactions) override;
    TransactionsGrouperPtr convertToTransactionsGrouper() override;
    bool isValid() override;
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override;
    bool containsNone() const { return filterObjectsTexts().contains(noneMarker()); }
};

class TransactionsFilterByPayees : public TransactionsFilterWithSide {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterByPayees"); }
    std::optional<TransactionsList> filterTransactions() override;
    TransactionsList filterTransactionsFromArray(const TransactionsList& transactions) override;
    TransactionsGrouperPtr convertToTransactionsGrouper() override;
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override;
};

class TransactionsFilterBySpreadSheetPeriod : public TransactionsFilter {
public:
    QString className() const override { return QStringLiteral("TransactionsFilterBySpreadSheetPeriod"); }
    TransactionsGrouperPtr convertToTransactionsGrouper() override;
    bool isValid() override { return period() != 0; }
    std::optional<std::vector<ObjectPtr>> userFilterObjectsArray() override { return std::nullopt; }
    // The older week code 256 is kept as 8192.
    unsigned period() const;
    void setPeriod(unsigned period);
};
