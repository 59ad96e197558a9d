#pragma once
// The shared base of every file importer (QIF, and the OFX/QFX, CSV and MT940
// importers that plug into FinanceDataImporterFactory the same way).
//
// One importer serves one import of one file from start to end:
//   1. made for a file URL (nothing read yet);
//   2. loadFromSourceDataInBackgroundThread(), on the main thread: a thread of
//      the importer's own runs loadFromSourceData() while the main thread polls
//      every 0.3 s on the facade clock; once the thread is done the poll runs
//      the finishing steps (ignored payees, and for QIF the date, acceptable
//      date and amount formats and the split recalculation) and then tells
//      the delegate, once, that loading has finished;
//   3. the wizard fills the linking lists and the duplicate decisions (main
//      thread);
//   4. the facade runs import() (the commit) on a background queue; every
//      store step is handed synchronously to the main thread, transactions in
//      batches of 100, each batch in slices of 20 (a turn of the main loop
//      each, so nothing needs a pause between batches).
// Only the loading thread touches the lists while it runs; the hand-over is
// its finished state. The destructor asks the loader to stop and joins it.
#include "core/import/ImportRecords.h"
#include "core/manager/FinanceDataImporter.h"
#include "core/manager/FacadeClock.h"

#include <QHash>
#include <QSet>
#include <QUrl>
#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <unordered_map>
#include <variant>

class TLAccount;
class TLCategory;
class Transaction;
class TalloraManager;
class FinanceDataImporterBase;

// A wizard's choice in a linking list: nothing, a number (1: create it), a
// text (a payee name), or a model object (category, account).
using ImportLinkValue = std::variant<std::monostate, qint64, QString, ObjectPtr>;

namespace import_links {
inline bool isNumberOne(const ImportLinkValue& v) { return std::holds_alternative<qint64>(v) && std::get<qint64>(v) == 1; }
inline bool isNumber(const ImportLinkValue& v) { return std::holds_alternative<qint64>(v); }
inline bool isText(const ImportLinkValue& v) { return std::holds_alternative<QString>(v); }
inline QString textOf(const ImportLinkValue& v) { return isText(v) ? std::get<QString>(v) : QString(); }
template <typename T>
std::shared_ptr<T> objectOf(const ImportLinkValue& v)
{
    return std::holds_alternative<ObjectPtr>(v) ? std::dynamic_pointer_cast<T>(std::get<ObjectPtr>(v)) : nullptr;
}
} // namespace import_links

// The application's callbacks; every one is optional (the defaults do nothing).
class FinanceDataImporterDelegate {
public:
    virtual ~FinanceDataImporterDelegate() = default;
    // Loading or committing progress, current <= total.
    virtual void financeDataImporterProgress(quint64 /*current*/, quint64 /*total*/) {}
    // Loading has ended (main thread), with its outcome.
    virtual void financeDataImporter(FinanceDataImporterBase& /*importer*/, bool /*didFinishDataLoadingWithResult*/) {}
    // The commit has ended, on the thread that ran import().
    virtual void financeDataImporterDidFinishImportingWithResult(FinanceDataImporterBase& /*importer*/, bool /*result*/) {}
};

// What one commit did with the records, reported at its end.
// A record the commit refused, with the text that tells the user why.
struct ImportRecordError {
    int line = 0;  // of the source, from 1; 0 when unknown
    QString message;
};

struct ImportCounts {
    int created = 0;  // stored as new transactions (a transfer counts once)
    int skipped = 0;  // left out by a rule: opening balance, duplicate decision,
                      // the other side of a transfer already stored, a leg corrected
    int dropped = 0;  // not stored: an account left out, a record that cannot be stored
    int failed = 0;   // the facade refused to create it
    // The dropped records that were errors of the source (counted in
    // dropped), each with its line and why, in the order they were met.
    std::vector<ImportRecordError> recordErrors;
};

class FinanceDataImporterBase : public FinanceDataImporter {
public:
    explicit FinanceDataImporterBase(const QUrl& url);
    ~FinanceDataImporterBase() override;
    FinanceDataImporterBase(const FinanceDataImporterBase&) = delete;
    FinanceDataImporterBase& operator=(const FinanceDataImporterBase&) = delete;

    // ---- Subclass contract -------------------------------------------------
    // The loading step, on the loading thread: parses the file and fills
    // accountsArray, categoriesArray and payeesArray; false leaves them empty.
    virtual bool loadFromSourceData() { return false; }
    // Whether the QIF finishing steps (format detection, split recalculation) run after loading.
    virtual bool runsFormatDetectionAfterLoading() const { return false; }
    // Whether a column mapping fixes which amounts are expenses and incomes
    // (such an import never has its signs reversed).
    virtual bool hasExpenseOrIncomeAmountColumns() const { return false; }
    virtual bool hasTransferAccounts();
    // The amount characters of a text (the CSV importer reads its own way).
    virtual QString getAmountFromString(const QString& text) const;
    // The language of an amount text; the conversion of an amount text into the current locale.
    virtual QString checkLanguage(const QVariant& value) const;
    virtual QString convertAmountTextToCurrentLocal(const QString& text) const;

    // ---- FinanceDataImporter ------------------------------------------------
    bool import() override;
    std::vector<ObjectPtr> linkedAccountsArray() const override { return m_linkedAccountsArray; }
    QString importSourceURL() const override { return m_url.toString(); }
    QUrl importSourceFileURL() const { return m_url; }

    // ---- Loading (main thread) -----------------------------------------------
    void loadFromSourceDataInBackgroundThread();
    bool isLoadingFromSourceIsFinished() const { return m_loadingFinished.load(std::memory_order_acquire); }
    bool isLoadingFromSourceIsSuccessfull() const { return m_isThreadDataLoadSuccessfull; }
    // The loaders check it between records and stop early when it is set.
    bool isLoadingCancelled() const { return m_cancelLoading.load(std::memory_order_relaxed); }
    // The poll's interval: the single-precision 0.3 widened.
    static constexpr double kLoadingPollInterval = double(0.3f);
    // Tells the loader to stop at its next record and stops the poll; never
    // waits for the loading thread (a loader inside libofx runs on to the end
    // of the file). No delegate call follows.
    void cancelLoading();
    // How far loading has come, from 0 to 1 (records or bytes read), as the
    // loaders publish it; any thread may read it.
    double loadingFraction() const { return m_loadingFraction.load(std::memory_order_relaxed); }
    // Hears every value the fraction takes, as it is published (on the
    // loading thread); set before loading starts.
    void setLoadingFractionObserver(std::function<void(double)> observer) { m_fractionObserver = std::move(observer); }
    // Asks a running commit to stop before its next batch: it then answers
    // false and the facade takes back what it stored.
    void requestStopImport() { m_stopImport.store(true, std::memory_order_relaxed); }
    bool isImportStopRequested() const { return m_stopImport.load(std::memory_order_relaxed); }

    void setDelegate(const std::shared_ptr<FinanceDataImporterDelegate>& delegate) { m_delegate = delegate; }
    std::shared_ptr<FinanceDataImporterDelegate> delegate() const { return m_delegate.lock(); }

    // ---- State ---------------------------------------------------------------------
    const QStringList& payeesArray() const { return m_payeesArray; }
    void setPayeesArray(const QStringList& v) { m_payeesArray = v; }
    const std::vector<ImportLinkValue>& linkedPayeesArray() const { return m_linkedPayeesArray; }
    void setLinkedPayeesArray(const std::vector<ImportLinkValue>& v) { m_linkedPayeesArray = v; }
    const std::vector<ImportLinkValue>& linkedPayeesCategoriesArray() const { return m_linkedPayeesCategoriesArray; }
    void setLinkedPayeesCategoriesArray(const std::vector<ImportLinkValue>& v) { m_linkedPayeesCategoriesArray = v; }
    // The payee names the commit fetches or creates, derived on each read.
    QStringList uniquePayeesArray() const;
    const std::vector<FDICategoryPtr>& categoriesArray() const { return m_categoriesArray; }
    void setCategoriesArray(const std::vector<FDICategoryPtr>& v) { m_categoriesArray = v; }
    const std::vector<ImportLinkValue>& linkedCategoriesArray() const { return m_linkedCategoriesArray; }
    void setLinkedCategoriesArray(const std::vector<ImportLinkValue>& v) { m_linkedCategoriesArray = v; }
    const std::vector<FDIAccountPtr>& accountsArray() const { return m_accountsArray; }
    // A different list drops the cached transfer accounts and file accounts.
    void setAccountsArray(const std::vector<FDIAccountPtr>& v);
    // Per import account the model account (TLAccount) or null; runs the sign check.
    void setLinkedAccountsArray(const std::vector<ObjectPtr>& v);
    std::shared_ptr<TLAccount> linkedAccountAt(size_t index) const;

    const std::vector<qint64>& duplicateLinkedTransactionsAccountIdxArray() const { return m_duplicateAccountIdx; }
    const std::vector<FDITransactionPtr>& duplicateImportTransactionsArray() const { return m_duplicateImport; }
    const std::vector<std::shared_ptr<Transaction>>& duplicateTransactionsArray() const { return m_duplicateStored; }
    // 0 clear and reconcile the stored twin, 1 skip the record, 2 import it anyway.
    std::vector<qint64>& duplicateTransactionsOptionsArray() { return m_duplicateOptions; }

    const QStringList& transactionsDatesFormat() const { return m_transactionsDatesFormat; }
    void setTransactionsDatesFormat(const QStringList& v) { m_transactionsDatesFormat = v; }
    const QStringList& transactionsAcceptableDatesFormats() const { return m_transactionsAcceptableDatesFormats; }
    const QString& transactionsDatesSeparator() const { return m_transactionsDatesSeparator; }
    void setTransactionsDatesSeparator(const QString& v) { m_transactionsDatesSeparator = v; }
    const QString& transactionsAmountDecimalSeparator() const { return m_transactionsAmountDecimalSeparator; }
    void setTransactionsAmountDecimalSeparator(const QString& v) { m_transactionsAmountDecimalSeparator = v; }
    bool shouldReverseSignAllTransactions() const { return m_shouldReverseSignAllTransactions; }
    QSet<QString>& notATransferAccountsNames() { return m_notATransferAccountsNames; }
    const QSet<QString>& notATransferAccountsNames() const { return m_notATransferAccountsNames; }
    const QString& localeDetected() const { return m_localeDetected; }
    void setLocaleDetected(const QString& v) { m_localeDetected = v; }
    // What the last commit did.
    const ImportCounts& importCounts() const { return m_counts; }

    // ---- Date and amount formats -----------------------------------------
    void findoutDateFormatAndRecalculateTransactionsDates();
    void findoutAcceptableDateFormats();
    static QStringList dateFormatsWithSeparator(const QString& separator);
    bool isDateFormatAcceptable(const QString& pattern);
    bool recalculateDatesUsingFormat(const QString& pattern);
    // Whether text has the pattern's numeric day, month and year in range
    // yet names no day of the calendar (31/02/2020 with "dd/MM/yyyy").
    static bool isImpossibleDate(const QString& text, const QString& pattern);
    void findOutAmountFormatAndRecalculateTransactionsAmount();
    bool recalculateAmountUsingDecimalSeparator(const QString& separator);

    // ---- Linking ---------------------------------------------------------------------
    std::vector<FDIAccountPtr> transferAccounts();
    std::vector<FDIAccountPtr> accountsFromFile();
    std::shared_ptr<TLCategory> getLinkedCategoryForImportCategory(const QString& fullName, qint32 categoryTypeMask) const;
    QString getLinkedPayeeNameForImportPayee(const QString& payeeName) const;
    std::shared_ptr<TLCategory> getLinkedCategoryForImportPayee(const QString& payeeName) const;
    quint64 getOppositeOfCurrentIndexFromValidPayeesArray(quint64 index) const;
    qint32 categoriesTypeForImportPayeeName(const QString& payeeName) const;
    // The same for every payee name the records resolve to, in one pass over them.
    QHash<QString, qint32> categoriesTypesOfImportPayees() const;
    void removeIgnoredPayeesNames();
    QString getTooltipInfoForCategory(const FDICategoryPtr& category) const;
    QString getTooltipInfoForPayee(const QString& payeeName) const;
    static QString getFirstCategoryFromArray(const QStringList& names);
    // The payee names of the records, each once: a name that differs from an
    // earlier one only in letter case takes the earlier spelling (also in its record).
    static QStringList payeeNamesFoldingLetterCase(const std::vector<FDIAccountPtr>& accounts);
    static void updateTransactionDatesForStoringInRightOrder(const std::vector<FDITransactionPtr>& transactions);

    // ---- Duplicates, signs, splits ---------------------------------------------
    bool findTransactionsDuplicates();
    void checkIfReversalOfTransactionsSignIsNeeded();
    void recalAmountForThreeDigAfterDecFormat(const std::shared_ptr<TLAccount>& account, const FDITransactionPtr& transaction) const;
    void recalculateTransactionsSplitPayments();

    // ---- Commit steps (Import commit) -------------------------------------------
    bool importCategories(size_t from, size_t to, quint64 total);
    bool importPayees(const QStringList& unique, qsizetype from, qsizetype to, quint64 current, quint64 total);
    bool linkImportedPayees();
    // The name linkImportedPayees looks the file's payee i up by; null when it links none.
    QString importLinkTargetNameOfPayee(size_t i) const;
    // While a commit runs: the file's payees whose import links the payee of
    // the unique name takes as it is made (none when another spelling of the
    // name reaches the same payee, for linkImportedPayees to keep its order).
    std::vector<size_t> importLinksOfNewPayee(const QString& name) const;
    void readChildCountsOfLinkedCategories() const;
    // The categories or payees one turn of the main loop makes.
    static constexpr size_t kNamesPerStep = 32;
    bool importAccountsUsingBatchSize(qint64 batchSize, quint64 current, qint64 total);
    bool importAccounts(quint64 current, quint64 total, qint64 accountIndex, qint64 fromTransaction, quint64 transactionsCount);
    static constexpr qint64 kImportBatchSize = 100;
    // The records one turn of the main loop stores.
    static constexpr qint64 kMainThreadSliceSize = 20;
    // The records of one write into the import's transaction: every write
    // costs the store's worker a savepoint, the kept totals of what it
    // changed and each changed row once, so the turns' records are written
    // several slices at a time.
    static constexpr qint64 kRecordsPerWrite = 100;
    // A pause after each batch, in seconds; none unless asked for (a test
    // that must catch the commit half-way slows it down).
    void setPauseBetweenBatches(double seconds) { m_pauseBetweenBatches = seconds; }

protected:
    // Tells the loader to stop and waits for its thread. Each importer's
    // destructor calls it first, while the members its loader reads are
    // still there; the loaders stop within a tenth of a second or so.
    void stopLoadingThread();
    void setIsThreadDataLoadSuccessfull(bool v) { m_isThreadDataLoadSuccessfull = v; }
    void setLoadingFraction(double f)
    {
        m_loadingFraction.store(f, std::memory_order_relaxed);
        if (m_fractionObserver)
            m_fractionObserver(f);
    }
    void reportProgress(quint64 current, quint64 total);
    // Records left out while loading, counted into the commit's report.
    void addDroppedWhileLoading(int n) { m_droppedWhileLoading += n; }
    // What a loader that reads its records again (a CSV file under another
    // column mapping) left out the last time: the rows it skipped on purpose
    // and the records it refused, each named for the commit's report.
    void setLeftOutWhileLoading(int skipped, std::vector<ImportRecordError> errors)
    {
        m_skippedWhileLoading = skipped;
        m_refusedWhileLoading = std::move(errors);
    }
    // A record the loader refused, named for the commit's report (counted
    // there as dropped) and logged.
    void addRefusedWhileLoading(int line, const QString& message);

private:
    void runLoadingThread();
    void schedulePoll();
    void pollLoading();
    void finishLoading();
    template <typename Fn>
    void forEachTransaction(Fn&& fn) const
    {
        for (const auto& account : m_accountsArray)
            for (const auto& t : account->transactionsArray)
                fn(account, t);
    }

    // Records [from, from + size) of an account, stored in one main-thread step.
    struct ImportSlice {
        qint64 from = 0;
        qint64 size = 0;
        bool endsBatch = false;
        // The store writes what this slice and the unwritten ones before it
        // changed as the slice ends.
        bool writes = true;
    };
    void storeSlices(const std::vector<ImportSlice>& slices, const std::function<void(const ImportSlice&)>& store);
    static std::vector<ImportSlice> namePieces(size_t count);

    // One record of the transaction commit (main thread).
    struct CommitContext;
    void commitRecord(CommitContext& ctx, size_t index);
    bool commitTransfer(CommitContext& ctx, size_t index, const Date& date, const QStringList& tags, const QString& chequeText,
                        const QString& payeeName);
    void storeAsPlainTransaction(CommitContext& ctx, const FDITransactionPtr& record, const Date& date, const QString& payeeName,
                                 const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& money,
                                 const QStringList& tags, const QString& chequeText);
    bool isTransferRecord(const FDITransactionPtr& record) const;
    bool accountHoldsTransactions(TalloraManager& facade, const std::shared_ptr<TLAccount>& account);

    QUrl m_url;
    std::weak_ptr<FinanceDataImporterDelegate> m_delegate;
    QStringList m_payeesArray;
    std::vector<ImportLinkValue> m_linkedPayeesArray;
    std::vector<ImportLinkValue> m_linkedPayeesCategoriesArray;
    std::vector<FDICategoryPtr> m_categoriesArray;
    std::vector<ImportLinkValue> m_linkedCategoriesArray;
    std::vector<FDIAccountPtr> m_accountsArray;
    std::vector<ObjectPtr> m_linkedAccountsArray;
    std::vector<qint64> m_duplicateAccountIdx;
    std::vector<FDITransactionPtr> m_duplicateImport;
    std::vector<std::shared_ptr<Transaction>> m_duplicateStored;
    std::vector<qint64> m_duplicateOptions;
    QStringList m_transactionsDatesFormat;
    QStringList m_transactionsAcceptableDatesFormats;
    QString m_transactionsDatesSeparator;
    QString m_transactionsAmountDecimalSeparator;
    bool m_isThreadDataLoadSuccessfull = false;
    bool m_shouldReverseSignAllTransactions = false;
    std::optional<std::vector<FDIAccountPtr>> m_transferAccounts;
    std::optional<std::vector<FDIAccountPtr>> m_accountsFromFile;
    QSet<QString> m_notATransferAccountsNames;
    QString m_localeDetected;
    ImportCounts m_counts;
    int m_droppedWhileLoading = 0;
    int m_skippedWhileLoading = 0;
    std::vector<ImportRecordError> m_refusedWhileLoading;
    double m_pauseBetweenBatches = 0;

    // The transfers the running commit created, indexed by who sent to whom on which day.
    struct CreatedTransfer {
        std::shared_ptr<Transaction> transfer;
        FDITransactionPtr record;
        FDIAccountPtr account;
    };
    std::vector<CreatedTransfer> m_createdTransfers;
    std::multimap<QString, size_t> m_createdTransfersByKey;
    // Records the wizard found duplicated, by record, for the commit.
    std::unordered_map<const FDITransaction*, size_t> m_duplicateIndex;
    // The linked accounts the running commit found holding transactions: a
    // commit only adds to them, so the store is not asked again.
    QSet<const TLAccount*> m_accountsHoldingTransactions;

    std::thread m_loadingThread;
    std::atomic<bool> m_loadingStarted{false};
    std::atomic<bool> m_loadingFinished{false};
    std::atomic<bool> m_cancelLoading{false};
    std::atomic<double> m_loadingFraction{0};
    std::function<void(double)> m_fractionObserver;
    std::atomic<bool> m_stopImport{false};
    FacadeTimerPtr m_pollTimer;
    bool m_finishedLoadingReported = false;

    // The linking lists by name while a commit stores its records (they do
    // not change then): each answers what a search of its list would.
    struct LinkLookups;
    std::shared_ptr<const LinkLookups> m_linkLookups;
    void beginLinkLookups();
};

using FinanceDataImporterBasePtr = std::shared_ptr<FinanceDataImporterBase>;
