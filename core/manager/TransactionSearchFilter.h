#pragma once
// Whether one transaction belongs in a list: the list's type mask, status
// mask and reconcile filter, then the user's search text, which is either a
// free-text query over several fields or an amount expression (>100, <5,
// =12.50, ~40). TransactionSearchByRangeHelper answers "~" with a band of
// plus or minus five per cent. Filters read; they never change data.
//
// Type bits: deposit 1, withdraw 2, transfer 4, refund 8, budget transfer 16,
// investment buy 32, investment sell 64 (127 any). Status bits: 1 uncleared,
// 2 cleared. Reconcile filter: 1 all, 2 reconciled only, 3 not reconciled only.
#include "core/model/TransactionCodes.h"
#include "platform/foundation/Object.h"
#include "platform/store/FetchRequest.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class AppSettings;
class CategoryAssigment;
class ManagedObjectContext;
class Payee;
class ScheduledTransactionHandler;
class Tag;
class Transaction;

class TransactionSearchHelper : public Object {
public:
    // The defaults; the settings and the five field switches of the current user.
    TransactionSearchHelper();
    ~TransactionSearchHelper() override;

    const QString& searchString() const { return m_searchString; }
    void setSearchString(const QString& text);
    qint32 transactionStatusMask() const { return m_transactionStatusMask; }
    void setTransactionStatusMask(qint32 mask) { m_transactionStatusMask = mask; }
    qint32 typeMask() const { return m_typeMask; }
    void setTypeMask(qint32 mask) { m_typeMask = mask; }
    qint32 transReconcile() const { return m_transReconcile; }
    void setTransReconcile(qint32 filter) { m_transReconcile = filter; }
    qint32 expressionOperation() const { return m_expressionOperation; }
    double expressionAmount() const { return m_expressionAmount; }

    // 0 free text, 1 ">", 2 "<", 3 "=", 4 "~"; writes the amount when the
    // rest of the text is a number.
    static qint32 expressionOperation(const QString& text, double* amount);

    bool isTransactionAccepted(const Transaction& t, const QString& currency);
    bool isTransactionAccepted(const Transaction& t);
    virtual std::vector<std::shared_ptr<Transaction>> searchTransactions(const std::vector<std::shared_ptr<Transaction>>& list);
    virtual std::vector<std::shared_ptr<Transaction>> searchTransactions(const std::vector<std::shared_ptr<Transaction>>& list,
                                                                        const QString& currency);

    // Scheduled transactions: the type mask and the text (no status or
    // reconcile filter), and besides the fields, an account name (or a
    // scheduled transfer's recipient name) that begins with the text.
    virtual std::vector<std::shared_ptr<ScheduledTransactionHandler>> searchScheduledTransactions(
        const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& list);
    bool isScheduledTransactionAccepted(const ScheduledTransactionHandler& s);
    bool isTransactionAccepted(const ScheduledTransactionHandler& s);
    bool isTransactionAcceptedByAccount(const ScheduledTransactionHandler& s) const;

    // The acceptors.
    bool isTransactionAcceptedByPayee(const Transaction& t);
    bool isTransactionAcceptedByDesc(const Transaction& t) const;
    bool isTransactionAcceptedByNotes(const Transaction& t) const;
    bool isTransactionAcceptedByChecknumber(const Transaction& t) const;
    bool isTransactionAcceptedByCategory(const Transaction& t);
    bool isTransactionAcceptedByAmountAsString(const Transaction& t) const;
    bool isTransactionAcceptedByAmountAsString(const Transaction& t, const QString& currency) const;
    bool isTransactionAcceptedByTags(const Transaction& t);
    bool isTransactionAcceptedBySymbol(const Transaction& t) const;
    bool isTransactionAcceptedByAmount(const Transaction& t) const;
    bool isTransactionAcceptedByAmount(const Transaction& t, const QString& currency) const;
    // The loose match: text contains the search text ignoring case and accents.
    static bool isStringContainString(const QString& text, const QString& search);

    // The store's condition for the rows that can pass searchTransactions(list)
    // (each transaction in its own account's currency), so that a search
    // reads only those: every accepted row meets it, and the filter still
    // tests each one. None when the text cannot narrow the rows.
    virtual std::optional<Predicate> storeCandidatesPredicate(ManagedObjectContext& context);

    // Cancels a running search loop after its current object (a worker's stop).
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

    QString description() const override { return QStringLiteral("<TransactionSearchHelper>"); }

protected:
    void readFieldSwitches();
    // The first N characters of the field equal the decomposed search text
    // ignoring case and accents, N being its length.
    bool prefixMatches(const QString& decomposedField) const;
    // The loose match of a field against the search text, remembered per
    // distinct field text for the duration of one search text.
    bool looseMatches(const QString& field);
    // The field, with no-break spaces read as spaces and decomposed,
    // contains the decomposed search text ignoring case (accents count).
    bool plainMatches(const QString& field) const;

    // The acceptors on field values, shared by transactions and scheduled
    // transactions.
    bool acceptPayee(const Payee* payee);
    bool acceptPayeeName(const Payee* payee);
    bool acceptDescText(const QString& desc) const;
    bool acceptNotesText(const QString& notes) const;
    bool acceptCategoryLines(const std::vector<std::shared_ptr<CategoryAssigment>>& lines);
    bool acceptAmountText(double amount, const QString& currency) const;
    bool acceptConvertedAmountText(double amount, const QString& own, const QString& originalCurrency, double originalAmount,
                                   const QString& currency) const;
    bool acceptTagList(const std::vector<std::shared_ptr<Tag>>& tags);
    bool acceptAmountExpression(double amount, const QString& own, const QString& currency) const;
    bool acceptAmountExpression(double amount, const QString& own, const QString& currency, int digits) const;

    QString m_searchString;
    QString m_searchStringDecomposed;
    std::optional<double> m_searchStringNumber;
    bool m_searchStringIsNone = false;
    qint32 m_transactionStatusMask = storedValue(TransactionStatus::Any);
    qint32 m_typeMask = storedValue(TransactionKind::Any);
    qint32 m_expressionOperation = 0;
    double m_expressionAmount = 0;
    qint32 m_transReconcile = 1;
    std::shared_ptr<AppSettings> m_appSettings;
    bool m_searchPayees = false;
    bool m_searchDescriptions = false;
    bool m_searchMemo = false;
    bool m_searchCategories = false;
    bool m_searchTags = false;

private:
    // Within one search loop the answers for a payee, tag or category and the
    // facts of an account are read once: nothing changes while a loop runs.
    struct AccountFacts {
        QString currency;
        int digits = 2;
        bool checkbookRegister = false;
    };
    class LoopMemo {
    public:
        explicit LoopMemo(TransactionSearchHelper& filter);
        ~LoopMemo();
        LoopMemo(const LoopMemo&) = delete;
        LoopMemo& operator=(const LoopMemo&) = delete;

    private:
        TransactionSearchHelper& m_filter;
    };
    friend class LoopMemo;
    bool accepted(const Transaction& t, const QString* currency);
    // Before a loop: whether any category, or any payee, at all matches the text.
    void screenCategories(const std::vector<std::shared_ptr<Transaction>>& list);
    bool acceptedChecknumber(const Transaction& t);
    bool memoized(const Object* object, bool& result) const;
    bool remember(const Object* object, bool result);
    const AccountFacts& accountFacts(const Transaction& t);

    bool m_loopMemoActive = false;
    bool m_noCategoryMatches = false;
    bool m_noPayeeMatches = false;
    std::unordered_map<const Object*, bool> m_objectMatches;
    std::unordered_map<const Object*, AccountFacts> m_accountFacts;
    AccountFacts m_singleFacts;
    QHash<QString, bool> m_looseMemo;
    std::atomic<bool> m_cancelled{false};
};

class TransactionSearchByRangeHelper : public TransactionSearchHelper {
public:
    std::optional<Predicate> storeCandidatesPredicate(ManagedObjectContext&) override { return std::nullopt; }
    std::vector<std::shared_ptr<Transaction>> searchTransactions(const std::vector<std::shared_ptr<Transaction>>& list) override;
    std::vector<std::shared_ptr<Transaction>> searchTransactions(const std::vector<std::shared_ptr<Transaction>>& list,
                                                                const QString& currency) override;
    // The band over the scheduled transactions' amounts.
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> searchScheduledTransactions(
        const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& list) override;
    QString description() const override { return QStringLiteral("<TransactionSearchByRangeHelper>"); }

private:
    bool inBand(double hundredths) const;
};
