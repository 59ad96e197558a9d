#pragma once
// The records a computed report hands to the main thread: rows
// (TransactionDTO), their categories (CategoryDTO), the accounts of the
// forecast (ReportAccountDTO), the statistics record (ReportDTO and
// StatisticsReportDTO) and the chart series (ChartViewDataSeries,
// ChartViewData).
//
// A record copies values and store identifiers out of the entities of the
// computation's own context, so nothing that reads a result touches that
// context after it is reset. The one entity a row may carry, `budget`, is
// replaced by the main context's object at hand-over. Amounts are optional:
// an absent amount is not zero. Records carry no locks: they are built on the
// computation's thread and only read (collapsed flags apart) afterwards.
#include "core/foundation/TLCollapseObject.h"
#include "platform/foundation/Date.h"
#include "platform/store/ManagedObject.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Budget;
class TLAccount;
class TLCategory;
class Transaction;
class TransactionsGroup;
class CategoryAssigment;

using OptionalAmount = std::optional<double>;

class CategoryDTO : public Object {
public:
    static std::vector<std::shared_ptr<CategoryDTO>> categoriesDTOFromCategories(const std::vector<std::shared_ptr<TLCategory>>& categories);
    static std::vector<std::shared_ptr<CategoryDTO>> categoriesDTOFromCategoriesAssignments(
        const std::vector<std::shared_ptr<CategoryAssigment>>& assignments);
    static std::shared_ptr<CategoryDTO> initWithCategory(const std::shared_ptr<TLCategory>& category);
    static std::shared_ptr<CategoryDTO> initWithCategoryAssignment(const std::shared_ptr<CategoryAssigment>& assignment);

    QString description() const override { return QStringLiteral("<CategoryDTO %1 %2>").arg(fullName).arg(amount ? *amount : 0.0); }

    std::optional<ObjectID> categoryManagedObjectID;  // never filled
    QString name;
    QString fullName;
    OptionalAmount amount;
    std::optional<ObjectID> managedObjectID;
};
using CategoryDTOPtr = std::shared_ptr<CategoryDTO>;

// Which kind of transaction a row was made from.
enum class TransactionClass {
    None,
    Withdraw,
    Deposit,
    Refund,
    Reconcile,
    TransferWithdraw,
    TransferDeposit,
    TransferBudget,
    Investment,
    Other,
};

class TransactionDTO : public TLCollapseObject {
public:
    static std::shared_ptr<TransactionDTO> transactionDTOFromTransaction(const std::shared_ptr<Transaction>& transaction);
    // The kind a stored transaction is, as a row remembers it.
    static TransactionClass transactionClassOf(const Transaction& transaction);
    void copyDataFromTransaction(const std::shared_ptr<Transaction>& transaction);
    void copyDataForOpeningBalanceTransaction(const std::shared_ptr<TLAccount>& account, double balance);

    int type() const { return m_type; }
    void setType(int t) { m_type = t; }
    bool isCanVoidTransaction() const { return m_type == 2 || m_type == 4; }
    // Report data never hold voided cheques.
    bool isVoidCheque() const { return false; }
    // Rows are equal when they stand for the same stored transaction; a row
    // without GID equals nothing, itself included.
    bool isEqual(const Object* other) const;
    // The current user's account with accountGID, through the shared facade.
    std::shared_ptr<TLAccount> account() const;
    // True when the row shows part of a split transaction; full gets the
    // stored transaction's amount then.
    bool isSplitTransactionReturnFullAmount(OptionalAmount* full) const;
    // One image per receipt URL (an empty image when the file cannot be read).
    // Only files inside the receipts folder are read, by their base name.
    std::vector<QImage> imagesArray() const;

    QString description() const override;
    // The account fields from any record with GID, name, currency and checkbook.
    template <typename AccountFields>
    void setAccountFields(const AccountFields& a)
    {
        accountGID = a.GID;
        accountName = a.name;
        accountCurrencyName = a.currency;
        accountCheckbookRegisterEnabled = a.checkbook;
    }

    QString GID;
    OptionalDate objectCreationDate;
    OptionalAmount accountBalanceBefore;
    OptionalAmount accountBalanceAfter;
    QString accountGID;
    QString accountName;
    std::optional<bool> accountCheckbookRegisterEnabled;
    QString accountCurrencyName;
    OptionalAmount amount;
    OptionalAmount reportCurrencyAmount;
    OptionalAmount budgetCurrencyAmount;  // reserved
    QString desc;
    QString notes;
    QString payeeName;
    OptionalAmount fee;
    OptionalDate date;
    std::optional<qint64> status;
    std::optional<qint64> flags;
    QString checkbookNumber;
    std::vector<CategoryDTOPtr> categoriesArray;
    QString mainCategoryImageFileName;
    QStringList tagsNames;
    std::vector<QUrl> imagesURLsArray;
    QVariant userData;
    QString transferAccountName;
    QString originalCurrency;
    OptionalAmount originalAmount;
    OptionalAmount originalExchangeRate;
    TransactionClass originalTransactionClass = TransactionClass::None;
    QStringList categoriesImageNames;
    QString investmentSymbol;
    QString symbol;
    OptionalAmount pricePerShare;
    OptionalAmount numberOfShares;
    OptionalDate markedAsNewSinceDate;
    std::shared_ptr<Budget> budget;
    // Identity of `budget` in the store, so the hand-over can map it.
    std::optional<ObjectID> budgetObjectID;
    TransactionsGroup* group = nullptr;  // non-owning

private:
    int m_type = 0;
};
using TransactionDTOPtr = std::shared_ptr<TransactionDTO>;

class ReportAccountDTO : public Object {
public:
    static std::shared_ptr<ReportAccountDTO> initWithAccount(const std::shared_ptr<TLAccount>& account);
    QString name;
    QString GID;
    QString currencyName;
    OptionalAmount balance;
    OptionalAmount reportStartBalance;
    std::vector<TransactionDTOPtr> transactionsDTOArray;
};

class ReportDTO : public Object {
public:
    int state = 0;  // reserved
    QString reportCurrency;  // reserved
    int period = 0;
    OptionalDate fromDate;
    OptionalDate toDate;
    bool dataArrayPopulated = false;
    std::optional<QVariantList> dataArray = QVariantList();
    QVariant livingReport, livingReportPeriod, hasAllItemsSelected;  // reserved
    std::optional<bool> includeScheduledTransactions;
};

// The statistics record; its figures are filled by the statistics report.
class StatisticsReportDTO : public ReportDTO {
public:
    OptionalDate millionaireDate;
    int millionaireFlags = 1;
    double expensesDailyAvarage = 0, expensesMonthlyAvarage = 0, expensesYearlyAvarage = 0, expensesAllTimeTotal = 0;
    QString expensesCurrencyName;
    double incomesDailyAvarage = 0, incomesMonthlyAvarage = 0, incomesYearlyAvarage = 0, incomesAllTimeTotal = 0;
    QString incomesCurrencyName;
    QStringList topExpenseCategoriesNamesArray;
    std::vector<double> topExpenseCategoriesAmountsArray, topExpenseCategoriesPercentsArray;
    QString topExpenseCategoriesCurrencyName;
    QStringList topExpensePayeesNamesArray;
    std::vector<double> topExpensePayeesAmountsArray, topExpensePayeesPercentsArray;
    QString topExpensePayeesCurrencyName;
    QStringList topIncomeCategoriesNamesArray;
    std::vector<double> topIncomeCategoriesAmountsArray, topIncomeCategoriesPercentsArray;
    QString topIncomeCategoriesCurrencyName;
    QStringList topIncomePayeeNamesArray;
    std::vector<double> topIncomePayeeAmountsArray, topIncomePayeePercentsArray;
    QString topIncomePayeeCurrencyName;
    QString netWorthCurrencyName;
    double currentNetWorthAmount = 0;
    OptionalDate currentNetWorthDate;
    double higestNetWorthAmount = 0;
    OptionalDate higestNetWorthDate;
    double lowestNetWorthAmount = 0;
    OptionalDate lowestNetWorthDate;
    qint64 totalExpenseTransactionsCount = 0, totalIncomeTransactionsCount = 0, totalTransferTransactionsCount = 0,
           totalReconcileTransactionsCount = 0, totalRefundTransactionsCount = 0;
};

class ChartViewDataSeries : public Object {
public:
    static std::shared_ptr<ChartViewDataSeries> dataSeriesWithName(const QString& name, const QString& currencyName = QString());
    // This series, then each child series by the same rule.
    void enumerateSeriesRecursiveUsingBlock(const std::function<void(ChartViewDataSeries&)>& block);
    QString description() const override { return QStringLiteral("<ChartViewDataSeries %1>").arg(seriesName); }

    QString seriesSortName;
    QString seriesName;
    QColor seriesColor;
    QString currencyName;
    QVariantList seriesXValue;
    QVariantList seriesYValue;
    std::vector<std::shared_ptr<ChartViewDataSeries>> subSeries;
};
using ChartViewDataSeriesPtr = std::shared_ptr<ChartViewDataSeries>;

class ChartViewData : public Object {
public:
    static std::shared_ptr<ChartViewData> chartViewDataWithSeries(std::vector<ChartViewDataSeriesPtr> series);
    void enumerateSeriesRecursiveUsingBlock(const std::function<void(ChartViewDataSeries&)>& block);

    std::vector<ChartViewDataSeriesPtr> seriesArray;
    QStringList stackNamesArray;
};
using ChartViewDataPtr = std::shared_ptr<ChartViewData>;
