#pragma once
// CustomReport: the stored definition of one report (a predefined type, or a
// custom mix of main data, filters, chart, date period, breakdown and
// sorting) and, once computed, the holder of that computation's results.
//
// A report belongs to one store context and is used on that context's
// thread: reports of the main context on the main thread, the copy a
// background computation makes on the worker that owns its read-only context.
// The results (currency, groupers, group tree, chart data) are read and
// written under a lock; the delegate is held weakly and told on the thread
// that changes the state.
#include "core/model/SyncObject.h"
#include "core/model/ReportCodes.h"
#include "core/reports/ReportOptions.h"
#include "core/reports/ReportRecords.h"
#include "core/reports/TransactionsFilter.h"
#include "core/reports/TransactionsGroup.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class User;
class CustomReport;
class Budget;
class TLAccount;

// Told when a report's computation state changes.
class TLReportStateDelegate {
public:
    virtual ~TLReportStateDelegate() = default;
    virtual void onReportStateChanged(const std::shared_ptr<CustomReport>& report) = 0;
};

class CustomReport : public SyncObject {
public:
    TL_ENTITY(CustomReport, "CustomReport")
    TL_DATE(creationDate, setCreationDate)
    TL_STRING(name, setName)
    TL_INTEGER(chartType, setChartType)
    TL_INTEGER(chartOptions, setChartOptions)
    TL_BOOL(isReportSaved, setIsReportSaved)
    TL_INTEGER(mainDataType, setMainDataType)
    TL_INTEGER(predefinedDatesPeriod, setPredefinedDatesPeriod)
    TL_INTEGER(predefinedReportType, setPredefinedReportType)
    TL_DATE(fromDate, setFromDate)
    TL_DATE(toDate, setToDate)
    TL_BOOL(includeSheduledTransactions, setIncludeSheduledTransactions)
    TL_TO_ONE(User, user, setUser)
    int syncObjectType() const override { return 10; }

    // ---- stored options with rules of their own
    // The older week code 256 is never kept: it is stored and read as 8192.
    qint64 breakdownPeriod() const;
    void setBreakdownPeriod(qint64 period);
    // "default", "groupName", "groupAmount" or empty; none when never set.
    std::optional<QString> reportSortingType() const;
    // Stores the kind and re-sorts the current results with it.
    void setReportSortingType(const std::optional<QString>& kind);
    // Stores the kind alone: for results already sorted by it, or about to
    // be replaced by such results.
    void setReportSortingTypeOnly(const std::optional<QString>& kind);

    // The filters, kept in the store as one archived value. Reading gives the
    // report's own filter objects (the same objects on every read until the
    // list is set again); a stored value that cannot be read gives no filters
    // and a log line, and the rest of the report stays as it is.
    FiltersList filtersArray() const;
    void setFiltersArray(const FiltersList& filters);
    // The archive form of a filter list, and its reading; none for bytes
    // that are neither this program's archive nor a readable older one.
    static QByteArray archivedFilters(const FiltersList& filters);
    static std::optional<FiltersList> unarchiveFilters(const QByteArray& data);

    // ---- state
    int state() const { return m_state.load(); }
    void setState(int state);
    static QString reportStateToString(int state);
    std::shared_ptr<TLReportStateDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TLReportStateDelegate>& d) { m_delegate = d; }

    // ---- titles, kinds, sorting
    QString titleName() const;
    int reportTypeOptions() const;
    QStringList supportedGroupSortingAttributes() const;
    QStringList supportedGroupSortingTitles() const;
    static std::optional<QString> reportFileName(const CustomReport& report);
    std::optional<QString> reportFileName() const { return reportFileName(*this); }
    bool isPredefinedDatesPeriod() const { return predefinedDatesPeriod() == qint64(ReportDatesPeriod::Custom); }

    // ---- filter lookups
    template <typename T>
    std::shared_ptr<T> getTransactionFilterOfClass() const
    {
        for (const auto& f : filtersArray())
            if (auto t = std::dynamic_pointer_cast<T>(f)) {
                t->setUser(user());
                return t;
            }
        return nullptr;
    }
    // The filter that selects the main data of this kind of report.
    TransactionsFilterPtr getTransactionsMainDataFilter() const;
    FiltersList getTransactionsSubFilters() const;
    // Whether a filter is of the class that selects this main data.
    static bool isMainDataFilter(const TransactionsFilter& filter, qint64 mainDataType);

    // ---- the sync record
    QString objectDataXML() const override;
    static FiltersList parseFiltersFromReportXML(const QString& xml);

    // ---- results (thread-safe)
    QString currencyName() const;
    void setCurrencyName(const QString& name);
    std::vector<TransactionsGrouperPtr> groupersArray() const;
    void setGroupersArray(std::vector<TransactionsGrouperPtr> groupers);
    TransactionsGroupPtr transactionsRootGroup() const;
    void setTransactionsRootGroup(const TransactionsGroupPtr& root);
    ChartViewDataPtr chartViewData() const;
    void setChartViewData(const ChartViewDataPtr& data);

    // A sub-report computed inside another report's computation shares its
    // context, where the scheduled transactions are projected already.
    bool scheduledTransactionsProjected() const { return m_scheduledProjected; }
    void setScheduledTransactionsProjected(bool v) { m_scheduledProjected = v; }

    std::thread::id reportThread() const { return m_reportThread; }
    void setReportThread(std::thread::id id) { m_reportThread = id; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool v) { m_isSelected = v; }

    // Each request for a background computation takes the next number; a
    // hand-over carrying an older number is dropped.
    quint64 nextRequestGeneration() { return ++m_requestGeneration; }
    quint64 requestGeneration() const { return m_requestGeneration.load(); }

    // ---- computation (ReportComputation.cpp)
    void calculateReportData();
    std::vector<Date> calculateMinMaxDatesForAllTimeAllFiltersObjects();
    void autoExecuteSTUntilDate(const Date& date);
    QString calculateReportCurrencyFromFilters(const FiltersList& filters) const;
    void sortReportData(const QString& kind);
    std::vector<TransactionsGroupPtr> buildGroupsFromGroupers(const std::vector<TransactionsGrouperPtr>& groupers, const TransactionsList& transactions);
    // The transactions of the report's date range narrowed by the filters.
    TransactionsList filteredTransactionsForUser(const std::shared_ptr<User>& user, const FiltersList& filters, bool isExpense);

    // ---- generators (one source per report family)
    void generateReportForMainDataTypeCategories();

    // Accounts (AccountReportGenerator.cpp): balance lines, net worth, trends.
    void generateReportForMainDataTypeAccounts();
    std::vector<std::shared_ptr<ReportAccountDTO>> calculateForecastTransactions(const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                                 const Date& fromDate, const Date& toDate);
    ChartViewDataSeriesPtr buildChartViewDataSerieWithName(const QString& name, std::vector<TransactionDTOPtr> rows, double startBalance) const;
    // The combined balance run of the accounts over [fromDate, toDate).
    std::vector<TransactionDTOPtr> calculateNetworthTransactionsFromDate(const Date& fromDate, const Date& toDate,
                                                                         const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                         double* balanceBefore);
    std::vector<TransactionDTOPtr> calculateAccountTransactionsFromDate(const Date& fromDate, const Date& toDate,
                                                                        const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                        double* balanceBefore);

    // Budgets (BudgetReportGenerator.cpp).
    void generateReportForMainDataTypeBudgets();
    std::vector<Date> datesArrayForBudgetPeriods(const std::shared_ptr<Budget>& budget) const;
    static double budgetBalance(const std::shared_ptr<Budget>& budget, const Date& date);

    // Payees and tags (PayeeTagReportGenerator.cpp).
    void generateReportForMainDataTypePayees();
    void generateReportForMainDataTypeTags();

    // Spreadsheets (SpreadsheetReportGenerator.cpp).
    void generatePredefinedSpreadSheetReport();
    std::vector<ChartViewDataSeriesPtr> generateSpreadSheetChartDataSeries(const std::vector<TransactionsGroupPtr>& rows) const;
    void sortSpreadSheetReportData(const QString& key);

    // Statistics and profit and loss (SummaryReportGenerators.cpp).
    void generatePredefinedStatisticsReport();
    void generatePredefinedProfitAndLossReport();

    // ---- the builder's option matrix (ReportOptions.cpp); stateless
    static quint64 visibleOptionsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected);
    static int numberOfVisibleOptionsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected);
    static int totalPossibleNumberOfVisibleOptions();
    static ReportOptionValue defaultValueForReportOption(quint64 option, qint64 type, qint64 predefinedReportOptions,
                                                         const ReportSelectedOptions& selected);
    static QString reportNameForPredefinedReportType(qint64 type, qint64 predefinedReportTypeOptions);
    static QString reportNameForPredefinedReportTypeUnlocalized(qint64 type, qint64 predefinedReportTypeOptions);
    static quint64 invalidOptionsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected, const OptionalDate& fromDate,
                                                         const OptionalDate& toDate);
    static std::optional<std::vector<qint64>> availibleChartTypeForReportMainDataType(qint64 mainDataType, const FiltersList& filters = {});
    static std::optional<std::vector<qint64>> availableBrekDownPeriodsForReportMainDataType(qint64 mainDataType, qint64 chartType = 0);
    static std::vector<qint64> availableBreakDownPeriodsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected);
    static std::vector<qint64> periodDateTypesForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected);
    static std::vector<quint64> availableRowsDataTypesOptionsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected);
    static std::vector<quint64> availableColsDataTypesOptionsForPredefinedReportType(qint64 type, const ReportSelectedOptions& selected);
    static TransactionsFilterPtr filterForReportVisibleOption(quint64 option, const ReportSelectedOptions& selected);
    static quint64 visibleOptionForFilter(const TransactionsFilterPtr& filter, const ReportSelectedOptions& selected = {});
    static QString customReportVisibleOptionsToString(quint64 option);
    static std::vector<quint64> availableAdditionalFiltersOptionsForVisibleOptions(quint64 visibleOptions, qint64 type,
                                                                                   const ReportSelectedOptions& selected);
    static std::optional<FiltersList> availibleFiltersForReportMainDataType(qint64 mainDataType);

    ~CustomReport() override;

private:
    void loadFiltersCache() const;

    std::atomic<int> m_state{int(ReportState::PopulateUnpopulated)};
    std::weak_ptr<TLReportStateDelegate> m_delegate;
    mutable std::mutex m_resultsMutex;
    QString m_currencyName;
    std::vector<TransactionsGrouperPtr> m_groupers;
    TransactionsGroupPtr m_root;
    ChartViewDataPtr m_chart;
    std::thread::id m_reportThread;
    bool m_isSelected = false;
    bool m_scheduledProjected = false;
    std::atomic<quint64> m_requestGeneration{0};
    mutable std::mutex m_filtersMutex;
    mutable bool m_filtersLoaded = false;
    mutable QByteArray m_filtersBytes;
    mutable FiltersList m_filters;
};
using CustomReportPtr = std::shared_ptr<CustomReport>;

// The options of the general create (TalloraManager::createReportForUser).
struct CustomReportFields {
    std::shared_ptr<User> user{};
    qint64 predefinedReportType = 0;
    qint64 mainDataType = 0;
    FiltersList filters{};
    qint64 chartType = 0;
    qint64 chartOptions = 0;
    qint64 chartBreakPeriod = 0;
    qint64 predefinedDatesPeriod = 0;
    OptionalDate fromDate{};
    OptionalDate toDate{};
    // Compute at once, on the calling thread (a read-only context only).
    bool calculateData = false;
    // The tree of an earlier computation, so collapsed groups stay collapsed.
    TransactionsGroupPtr oldRootGroup{};
    bool includeScheduledTransactions = false;
    std::shared_ptr<TLReportStateDelegate> delegate{};
};
