#pragma once
// The persistent base of every money movement. The concrete kinds are in
// TransactionKinds.h; a plain Transaction is never created on its own.
#include "core/model/SyncObject.h"
#include "core/model/TransactionCodes.h"

#include <QUrl>
#include <atomic>
#include <mutex>

class TLAccount;
class Payee;
class Tag;
class CategoryAssigment;
class Image;
class TransactionBudgetLink;
class TLCategory;
class Budget;

class Transaction : public SyncObject {
public:
    TL_ENTITY(Transaction, "Transaction")
    TL_DOUBLE(amount, setAmount)
    TL_DOUBLE(currencyExchangeRate, setCurrencyExchangeRate)
    TL_STRING(desc, setDesc)
    TL_STRING(notes, setNotes)
    TL_DOUBLE(fee, setFee)
    TL_DATE(date, setDate)
    TL_INTEGER(status, setStatus)
    void setStatus(TransactionStatus v) { setStatus(storedValue(v)); }
    TL_INTEGER(flags, setFlags)
    TL_BOOL(reconciled, setReconciled)
    TL_BOOL(voidCheque, setVoidCheque)
    TL_STRING(checkbookNumber, setCheckbookNumber)
    TL_STRING(investmentSymbol, setInvestmentSymbol)
    TL_STRING(originalCurrency, setOriginalCurrency)
    TL_STRING(autoSkipLinkedScheduledTransactionGID, setAutoSkipLinkedScheduledTransactionGID)
    TL_DATE(markedAsNewSinceDate, setMarkedAsNewSinceDate)
    TL_DOUBLE(originalExchangeRate, setOriginalExchangeRate)
    // Overridden by the expense, whose getter follows the amount's sign.
    virtual double originalAmount() const { return storedOriginalAmount(); }
    void setOriginalAmount(double v);
    double storedOriginalAmount() const;

    TL_TO_ONE(Payee, payee, setPayee)
    TL_TO_MANY(Tag, tags, Tags)
    TL_TO_MANY(CategoryAssigment, categoriesAssigments, CategoriesAssigments)
    TL_TO_MANY(Image, images, Images)
    TL_TO_MANY(TransactionBudgetLink, budgetsLinks, BudgetsLinks)

    template <typename T = TLAccount>
    std::shared_ptr<T> account() const { return std::dynamic_pointer_cast<T>(accountObject()); }
    std::shared_ptr<ManagedObject> accountObject() const;
    // Sets the account (looked up in this object's context by its identity)
    // and remembers its GID; with none the remembered GID stays.
    void setAccount(const std::shared_ptr<ManagedObject>& account);

    // The GID of the account, kept after the link is cut.
    QString accountGID() const;
    void setAccountGID(const QString& gid);
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool v)
    {
        if (v != m_isSelected)
            s_selectedCount.fetch_add(v ? 1 : -1, std::memory_order_relaxed);
        m_isSelected = v;
    }
    // Whether any transaction anywhere is marked selected: a list that puts
    // its marks back after an answer looks through its rows only then.
    static bool anySelected() { return s_selectedCount.load(std::memory_order_relaxed) > 0; }
    ~Transaction() override
    {
        if (m_isSelected)
            s_selectedCount.fetch_sub(1, std::memory_order_relaxed);
    }

    void awakeFromInsert() override;
    void awakeFromFetch() override;

    int syncObjectType() const override { return 1; }
    // Kind code (TransactionKind): a single bit per kind, Any for the base.
    virtual int type() const { return storedValue(TransactionKind::Any); }
    virtual double realAmount() const;
    bool isVoidCheque() const { return voidCheque(); }
    void setIsVoidCheque(bool v);
    bool isCanVoidTransaction() const;
    bool isDeposit() const;
    bool isWithdraw() const;
    bool isTransfer() const;

    std::shared_ptr<TLCategory> mainCategory() const;
    std::vector<std::shared_ptr<TLCategory>> categoriesArray() const;
    std::vector<std::shared_ptr<TLCategory>> categoriesArrayUnsorted() const;
    std::vector<double> categoriesMoneyArray() const;
    std::vector<double> negativeCategoriesMoneyArray() const;
    QStringList categoriesImageNames() const;
    double amountOnCategories(const std::vector<std::shared_ptr<TLCategory>>& categories) const;
    double amountOnCategory(const std::shared_ptr<TLCategory>& category) const;
    std::vector<std::shared_ptr<Image>> sortedImagesArray() const;
    virtual std::vector<QByteArray> imagesDataArray() const;
    std::vector<QUrl> imagesURLsArray() const;
    std::vector<std::shared_ptr<Budget>> budgets() const;
    std::shared_ptr<TransactionBudgetLink> budgetLinkForBudget(const std::shared_ptr<Budget>& budget) const;
    QString descriptionOnPayeeCategory() const;
    bool isOnlineTransaction() const;
    std::optional<QString> onlineTransactionID() const;
    virtual void log() const;
    QStringList tagsNames() const;

    // Record parts shared by the kinds, as texts or appended to out.
    QString categoriesXmlString() const;
    QString imagesXmlString() const;
    QString tagsXmlString() const;
    void appendCategoriesXml(QString& out) const;
    void appendImagesXml(QString& out) const;
    void appendTagsXml(QString& out) const;
    // The trimmed payee name.
    QString payeeNameValue() const;
    // "account_gid": the account's GID, else the remembered one.
    QString accountGIDValue() const;

    // The online-banking providers' GID prefixes; set once by online banking
    // (defaults: "yodlee", "saltedge").
    static QStringList onlineServicePrefixes();
    static void setOnlineServicePrefixes(const QStringList& prefixes);

    static Date fromDateForPeriod(int period);
    static QString tableViewCellDescriptionString(const QString& desc);
    static QString tableViewCellNotesString(const QString& payeeName);
    // The same for a transaction or a scheduled transaction (its desc, its payee's name).
    static QString tableViewCellDescriptionString(const ObjectPtr& object);
    static QString tableViewCellNotesString(const ObjectPtr& object);

protected:
    // The default-kind icon when the split is empty.
    virtual QString emptySplitIconName() const { return QStringLiteral("tl2_category_icon_179"); }
    // Writes "<objectData" + attributes + ">" + children + "</objectData>".
    static QString recordWith(const XMLAttributes& attributes, QStringView children);
    // The children most kinds end with: the category lines (unless the kind
    // has none), then the images and the tags.
    enum class Children { LinesImagesTags, ImagesTags };
    QString recordChildren(Children kind) const;
    // The identifier and the given child lists: the kinds' record of a
    // change of their child lists alone.
    QString childListsRecordWith(QStringView children) const;
    // The attributes every kind writes.
    XMLAttributes commonRecordAttributes(const QString& typeText) const;
    // The whole record of an expense or an income: both kinds write the same fields.
    QString withdrawOrDepositRecord(const QString& typeText) const;

private:
    void fillMissingSplitAmounts() const;
    // Guarded by one lock for all transactions (accountGIDMutex in the
    // source): a loaded book holds a great many of them.
    mutable QString m_accountGID;
    bool m_isSelected = false;
    static inline std::atomic<int> s_selectedCount{0};
};

using TransactionPtr = std::shared_ptr<Transaction>;
