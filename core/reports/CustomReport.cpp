/*
 * Keeps a report's settings in the object store and its results in memory. Settings are read and
 * written through slots looked up by the attribute names declared for the entity. The filters are
 * stored as one block of bytes, with a decoded copy beside it that is rebuilt when the bytes
 * change. The results of a run (currency, groupers, root group and chart) sit behind a mutex of
 * their own and are not declared as attributes. Titles, sides and sorting kinds are worked out
 * from the settings on each call, and settings and filters can be written out as an XML record.
 */
#include "core/reports/CustomReport.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/User.h"
#include "core/reports/LegacyFiltersArchive.h"
#include "core/foundation/XMLReader.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/MainThread.h"

namespace {

// The accessors below look attributes up by these names as text, so a renamed attribute has to
// change in both places.
void declareCustomReport(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("CustomReport"), QStringLiteral("SyncObject"), makeObject<CustomReport>())
        .attribute(QStringLiteral("creationDate"), AttributeType::Date)
        .attribute(QStringLiteral("chartType"), AttributeType::Integer)
        .attribute(QStringLiteral("isReportSaved"), AttributeType::Boolean)
        .attribute(QStringLiteral("mainDataType"), AttributeType::Integer)
        .attribute(QStringLiteral("predefinedDatesPeriod"), AttributeType::Integer)
        .attribute(QStringLiteral("predefinedReportType"), AttributeType::Integer)
        .attribute(QStringLiteral("name"), AttributeType::String).since(12)
        .attribute(QStringLiteral("chartOptions"), AttributeType::Integer).since(12)
        .attribute(QStringLiteral("filtersArray"), AttributeType::Binary).since(12)
        .attribute(QStringLiteral("fromDate"), AttributeType::Date).since(12)
        .attribute(QStringLiteral("toDate"), AttributeType::Date).since(12)
        .attribute(QStringLiteral("breakdownPeriod"), AttributeType::Integer).since(12)
        .attribute(QStringLiteral("includeSheduledTransactions"), AttributeType::Boolean).since(12)
        .attribute(QStringLiteral("reportSortingType"), AttributeType::String).since(12)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("customReports"));
}

// Both keys are written by archivedFilters() and read by unarchiveFilters(); with other texts,
// filters already stored could not be read.
const QString kFilterClassKey = QStringLiteral("class");
const QString kFilterObjectsKey = QStringLiteral("filterObjectsArray");

bool isExpenseCode(qint64 mainData, ReportMainData expense)
{
    return mainData == storedValue(expense);
}

} // namespace

TL_REGISTER_ENTITY(declareCustomReport)

CustomReport::~CustomReport()
{
    m_delegate.reset();
}

// ---------------------------------------------------------------------------
// Options with rules of their own

qint64 CustomReport::breakdownPeriod() const
{
    // Each accessor has a static of its own for its one attribute name. It is shared by all
    // reports, hence atomic.
    static std::atomic<uint64_t> cache{0};
    const qint64 p = integerAt(attributeSlot(cache, "breakdownPeriod"));
    // A stored OldWeek reads as Week, so callers meet a single weekly value; the setter stores
    // Week for it as well.
    return p == storedValue(ReportBreakdown::OldWeek) ? storedValue(ReportBreakdown::Week) : p;
}

void CustomReport::setBreakdownPeriod(qint64 period)
{
    static std::atomic<uint64_t> cache{0};
    if (period == storedValue(ReportBreakdown::OldWeek))
        period = storedValue(ReportBreakdown::Week);
    setPrimitiveValue(attributeSlot(cache, "breakdownPeriod"), QVariant(qlonglong(period)));
}

// Tells an unset kind, nullopt, from one set to an empty string.
std::optional<QString> CustomReport::reportSortingType() const
{
    static std::atomic<uint64_t> cache{0};
    const QVariant v = primitiveValue(attributeSlot(cache, "reportSortingType"));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

// Stores the kind and sorts the present results by it at once, an unset kind as an empty string.
// setReportSortingTypeOnly() stores it and leaves the results in their order.
void CustomReport::setReportSortingType(const std::optional<QString>& kind)
{
    setReportSortingTypeOnly(kind);
    sortReportData(kind.value_or(QString()));
}

void CustomReport::setReportSortingTypeOnly(const std::optional<QString>& kind)
{
    static std::atomic<uint64_t> cache{0};
    // A null string is stored as an empty one that is not null, so it stays apart from nullopt,
    // which clears the attribute.
    setPrimitiveValue(attributeSlot(cache, "reportSortingType"), kind ? QVariant(kind->isNull() ? QString(QLatin1String("")) : *kind) : QVariant());
}

// ---------------------------------------------------------------------------
// Filters in the store

QByteArray CustomReport::archivedFilters(const FiltersList& filters)
{
    QVariantList list;
    for (const auto& f : filters) {
        // A null entry is left out, so the list read back can be shorter than the one given.
        if (!f)
            continue;
        QVariantMap entry;
        entry.insert(kFilterClassKey, f->className());
        entry.insert(kFilterObjectsKey, f->filterObjectsArray());
        list << entry;
    }
    return KeyedArchive::archivedDataWithRootObject(list);
}

// Gives nullopt for bytes it cannot read and an empty list for no bytes, so a caller can tell a
// damaged archive from a report without filters. One entry of an unknown class fails the whole
// list; no partial list comes back.
std::optional<FiltersList> CustomReport::unarchiveFilters(const QByteArray& data)
{
    if (data.isEmpty())
        return FiltersList{};
    std::optional<QVariant> root = KeyedArchive::unarchiveObjectWithData(data);
    std::optional<QVariantList> entries;
    // Bytes that KeyedArchive cannot read, or whose root is no list, are tried in the legacy form
    // before giving up.
    if (root && root->typeId() == QMetaType::QVariantList)
        entries = root->toList();
    else
        entries = LegacyFiltersArchive::filterEntries(data);
    if (!entries)
        return std::nullopt;
    FiltersList out;
    for (const QVariant& e : *entries) {
        const QVariantMap m = e.toMap();
        auto f = TransactionsFilter::filterOfClassNamed(m.value(kFilterClassKey).toString());
        if (!f)
            return std::nullopt;
        f->setFilterObjectsArray(m.value(kFilterObjectsKey).toList());
        out.push_back(f);
    }
    return out;
}

// Brings m_filters in line with the stored bytes. The caller has to hold m_filtersMutex, as this
// changes the cached members although it is const.
void CustomReport::loadFiltersCache() const
{
    static std::atomic<uint64_t> cache{0};
    const QByteArray bytes = binaryAt(attributeSlot(cache, "filtersArray"));
    // Comparing the bytes catches a change of the attribute that did not go through
    // setFiltersArray(). While they are equal the same filter objects are handed out each time,
    // which getTransactionsSubFilters() needs, as it compares them by pointer.
    if (m_filtersLoaded && bytes == m_filtersBytes)
        return;
    // Noted before decoding, so unreadable bytes are tried and logged once, not on each call,
    // until they change.
    m_filtersLoaded = true;
    m_filtersBytes = bytes;
    auto filters = unarchiveFilters(bytes);
    if (!filters) {
        logMessage("General", LogLevel::Warning, "Report %@: the stored filters cannot be read (%@ bytes); the report has no filters",
                   GID(), qint64(bytes.size()));
        // Filters decoded from the former bytes must not live on beside bytes they did not come
        // from.
        m_filters.clear();
        return;
    }
    m_filters = std::move(*filters);
}

// The list is a copy, but the filters in it are the report's own objects: a user or side set on
// one is seen by everyone who holds it.
FiltersList CustomReport::filtersArray() const
{
    std::lock_guard<std::mutex> lock(m_filtersMutex);
    loadFiltersCache();
    return m_filters;
}

// Takes the given objects as the cache and notes their bytes, so the next read that finds the same
// bytes does not decode them. The mutex is not recursive and is held while the attribute is
// written, so nothing that setPrimitiveValue() sets off may call filtersArray() on this thread.
void CustomReport::setFiltersArray(const FiltersList& filters)
{
    static std::atomic<uint64_t> cache{0};
    std::lock_guard<std::mutex> lock(m_filtersMutex);
    m_filters = filters;
    m_filtersBytes = archivedFilters(filters);
    m_filtersLoaded = true;
    setPrimitiveValue(attributeSlot(cache, "filtersArray"), QVariant(m_filtersBytes));
}

// ---------------------------------------------------------------------------
// State

QString CustomReport::reportStateToString(int state)
{
    switch (state) {
    case 0: return QStringLiteral("ReportStatePopulateUnpopulated");
    case 1: return QStringLiteral("ReportStatePopulating");
    case 2: return QStringLiteral("ReportStatePopulatingAsync");
    case 3: return QStringLiteral("ReportStatePopulateDone");
    case 4: return QStringLiteral("ReportStatePopulatingAsyncFailed");
    default: return QStringLiteral("Unknown report state");
    }
}

void CustomReport::setState(int state)
{
    const int old = m_state.load();
    logMessage("Report", LogLevel::Info, "report.state = %@ (%@) GID:%@ %@", reportStateToString(state), reportStateToString(old), GID(),
               platform::isMainThread() ? QStringLiteral("Main thread") : QStringLiteral("Bg thread"));
    // Stored before the delegate is told, so that the delegate already finds the new state.
    // Setting the same state again is logged but not passed on.
    m_state.store(state);
    if (state == old)
        return;
    if (auto d = m_delegate.lock())
        d->onReportStateChanged(sharedAs<CustomReport>());
}

// ---------------------------------------------------------------------------
// Titles, sides, sorting kinds

int CustomReport::reportTypeOptions() const
{
    const qint64 main = mainDataType();
    // The codes come in pairs, one side's being twice the other's: 4 gives 1 and 8 gives 2, and so
    // on up to 256 and 512.
    if (main == 4 || main == 16 || main == 64 || main == 256)
        return 1;
    // A report on accounts has a side only as profit and loss; its other types fall through to 0.
    if (main == storedValue(ReportMainData::Accounts) && predefinedReportType() == storedValue(PredefinedReportType::ProfitAndLoss))
        return 1;
    if (main == 8 || main == 32 || main == 128 || main == 512)
        return 2;
    return 0;
}

QString CustomReport::titleName() const
{
    // Both values go in with one arg() call, so a name that itself contains %2 is kept as typed.
    if (isReportSaved())
        return QStringLiteral("%1 (%2)").arg(name(), LSTR(QStringLiteral("LBL_REPORT_SAVED2")));
    const qint64 main = mainDataType();
    // These three test for the expense code alone, so main data of another kind gets the income
    // title: type 7 reads as income categories unless the main data is ExpenseCategories.
    const bool expenseCategories = isExpenseCode(main, ReportMainData::ExpenseCategories);
    const bool expensePayees = isExpenseCode(main, ReportMainData::ExpensePayees);
    const bool expenseTags = isExpenseCode(main, ReportMainData::ExpenseTags);
    const bool expenseSheet = reportTypeOptions() == ReportSide::Expense;
    const char* key = "LBL_REPORT_CUSTOM";
    switch (predefinedReportType()) {
    case 1: key = "LBL_BALANCE_OVER_TIME"; break;
    case 2: key = "LBL_REPORT_FORECAST"; break;
    case 3: key = "LBL_NETWORTH_REPORT_TITLE"; break;
    case 4: key = "LBL_CASHFLOW"; break;
    case 5: key = "LBL_BALANCE_OVER_TIME"; break;
    case 6: key = "LBL_REPORT_COMPARE_BUDGETS"; break;
    case 7: key = expenseCategories ? "LBL_COMPARE_EXPENSE_CATEGORIES" : "LBL_COMPARE_INCOME_CATEGORIES"; break;
    case 8: key = expensePayees ? "LBL_COMPARE_EXPENSE_PAYEES" : "LBL_COMPARE_INCOME_PAYEES"; break;
    case 9: key = "LBL_REPORT_STATISTICS"; break;
    case 10: key = "LBL_REPORT_CATEGORIES_DRILLDOWN"; break;
    case 11: key = expenseCategories ? "LBL_EXPENSE_CATEGORY_OVER_TIME" : "LBL_INCOME_CATEGORY_OVER_TIME"; break;
    case 12: key = expensePayees ? "LBL_EXPENSE_PAYEE_OVER_TIME" : "LBL_INCOME_PAYEE_OVER_TIME"; break;
    case 13: key = "LBL_PROFIT_AND_LOSS"; break;
    case 14: key = expenseTags ? "LBL_COMPARE_EXPENSE_TAGS" : "LBL_COMPARE_INCOME_TAGS"; break;
    case 15: key = expenseTags ? "LBL_EXPENSE_TAG_OVER_TIME" : "LBL_INCOME_TAG_OVER_TIME"; break;
    case 16:
    case 17:
    case 18: key = expenseSheet ? "LBL_BREAKDOWN_EXPENSES_OVER_TIME" : "LBL_BREAKDOWN_INCOMES_OVER_TIME"; break;
    case 19: key = "LBL_BREAKDOWN_PAYEES_OVER_CATEGORIES"; break;
    case 20: key = "LBL_BREAKDOWN_CATEGORIES_OVER_TAGS"; break;
    case 21: key = "LBL_BREAKDOWN_PAYEES_OVER_TAGS"; break;
    default: break;
    }
    return LSTR(QString::fromLatin1(key));
}

QStringList CustomReport::supportedGroupSortingAttributes() const
{
    const qint64 main = mainDataType();
    const bool categories = main == 4 || main == 8;
    const bool named = main == 16 || main == 32 || main == 64 || main == 128;
    // Over time the groups are periods, for which no other order is offered. For categories this
    // is the same test by which their generator chooses periods, so the two have to change
    // together.
    if ((categories || named) && chartType() == storedValue(ReportChartType::Bar) && breakdownPeriod() != ReportBreakdown::None)
        return {};
    if (categories)
        return {QStringLiteral("default"), QStringLiteral("groupName"), QStringLiteral("groupAmount")};
    if (named || main == 256 || main == 512)
        return {QStringLiteral("groupName"), QStringLiteral("groupAmount")};
    return {};
}

// Runs parallel to supportedGroupSortingAttributes(): an unknown kind still adds an empty title,
// or the titles after it would stand at the wrong index.
QStringList CustomReport::supportedGroupSortingTitles() const
{
    QStringList out;
    for (const QString& kind : supportedGroupSortingAttributes()) {
        if (kind == QLatin1String("default"))
            out << LSTR(QStringLiteral("SORT_DEFAULT"));
        else if (kind == QLatin1String("groupName"))
            out << LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT1"));
        else if (kind == QLatin1String("groupAmount"))
            out << LSTR(QStringLiteral("LBL_SORT_TYPE4"));
        else
            out << QString();
    }
    return out;
}

std::optional<QString> CustomReport::reportFileName(const CustomReport& report)
{
    static const char* const names[] = {"Custom_Report",         "Account_Balance_Report", "Forecast_Report",        "Networth_Report",
                                        "Trends_Report",         "Budget_Balance_Report",  "Compare_Budgets_Report", "Categories_Report",
                                        "Payees_Report",         "Statistics_Report"};
    const qint64 type = report.predefinedReportType();
    // The table has ten names, for types 0 to 9, and this bound guards the index, so a new name
    // needs a new bound. Types 10 to 21 have a title in titleName() but no file name here.
    if (type < 0 || type > 9)
        return std::nullopt;
    return QString::fromLatin1(names[type]);
}

// ---------------------------------------------------------------------------
// Filter lookups

bool CustomReport::isMainDataFilter(const TransactionsFilter& f, qint64 main)
{
    // For codes 4 and 8, the category reports, the main filter is the one by accounts, so their
    // filter by categories counts as a sub filter. Codes without a case, such as 256 and 512, have
    // no main filter.
    switch (main) {
    case 1:
    case 4:
    case 8: return dynamic_cast<const TransactionsFilterByAccounts*>(&f) != nullptr;
    case 2: return dynamic_cast<const TransactionsFilterByBudgets*>(&f) != nullptr;
    case 16:
    case 32: return dynamic_cast<const TransactionsFilterByPayees*>(&f) != nullptr;
    case 64:
    case 128: return dynamic_cast<const TransactionsFilterByTags*>(&f) != nullptr;
    default: return false;
    }
}

TransactionsFilterPtr CustomReport::getTransactionsMainDataFilter() const
{
    const qint64 main = mainDataType();
    for (const auto& f : filtersArray())
        if (isMainDataFilter(*f, main)) {
            // Set on the shared filter object, so the user is also there for others who hold this
            // filter.
            f->setUser(user());
            return f;
        }
    return nullptr;
}

// Leaves out the main filter by pointer, so a second filter of the same class stays in the list.
// Without a main filter the others all come back.
FiltersList CustomReport::getTransactionsSubFilters() const
{
    auto mainFilter = getTransactionsMainDataFilter();
    FiltersList out;
    for (const auto& f : filtersArray())
        if (f != mainFilter)
            out.push_back(f);
    return out;
}

// ---------------------------------------------------------------------------
// The sync record

QString CustomReport::objectDataXML() const
{
    // Built piece by piece: a value is never scanned for placeholders.
    const std::pair<const char*, QString> attributes[] = {
        {"objectGID", xmlValue(GID())},
        {"name", xmlValue(name())},
        {"predefinedReportType", xmlValue(predefinedReportType())},
        {"creationDate", xmlValue(creationDate())},
        {"currencyName", xmlValue(currencyName())},
        {"mainDataType", xmlValue(mainDataType())},
        {"chartType", xmlValue(chartType())},
        {"chartOptions", xmlValue(chartOptions())},
        {"predefinedDatesPeriod", xmlValue(predefinedDatesPeriod())},
        {"fromDate", xmlValue(fromDate())},
        {"toDate", xmlValue(toDate())},
        {"breakdownPeriod", xmlValue(breakdownPeriod())},
        {"includeSheduledTransactions", xmlValue(includeSheduledTransactions())},
        {"reportSortingType", xmlValue(reportSortingType().value_or(QString()))},
    };
    // An unset sorting kind was turned into an empty string above, so the record does not tell the
    // two apart.
    QString out = QStringLiteral("<objectData");
    for (const auto& [key, value] : attributes)
        out += QLatin1Char(' ') + QLatin1String(key) + QStringLiteral("='") + value + QLatin1Char('\'');
    // Written even for a report without filters. parseFiltersFromReportXML() looks for these same
    // element names.
    out += QStringLiteral(">\n<filters>\n");
    for (const auto& f : filtersArray())
        out += f->xmlString() + QLatin1Char('\n');
    out += QStringLiteral("</filters>\n</objectData>\n");
    return out;
}

// Gives an empty list both for a record it cannot read and for one without filters; only the log
// tells them apart.
FiltersList CustomReport::parseFiltersFromReportXML(const QString& xml)
{
    // The record is read with the XML reader; each filter element is handed
    // on in its own text, so one broken element leaves the others.
    FiltersList out;
    QString error;
    auto dict = XMLReader::dictionaryForXMLString(xml, &error);
    if (!dict) {
        logMessage("General", LogLevel::Error, "Error: cant parse report xml: %@", error);
        return out;
    }
    // A record without an objectData element gives an empty map here, which the check on filters
    // below then catches.
    const QVariantMap root = dict->value(QStringLiteral("objectData")).toMap();
    const QVariant filtersNode = root.value(QStringLiteral("filters"));
    if (!filtersNode.isValid())
        return out;
    const QVariant filterNode = filtersNode.toMap().value(QStringLiteral("filter"));
    if (!filterNode.isValid())
        return out;
    // A lone filter element may arrive as a single value and not as a list; it is wrapped so that
    // the loop takes both.
    const QVariantList elements = filterNode.typeId() == QMetaType::QVariantList ? filterNode.toList() : QVariantList{filterNode};
    for (const QVariant& e : elements) {
        QVariantMap wrapped;
        // The value comes without its element name, which has to go back around it before it is
        // written out as text.
        wrapped.insert(QStringLiteral("filter"), e);
        const QString text = XMLReader::stringForXMLDictionary(wrapped);
        // A filter that cannot be read is skipped and the rest are kept, whereas
        // unarchiveFilters() gives up the whole list.
        if (auto f = TransactionsFilter::filterFromXmlString(text))
            out.push_back(f);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Results

QString CustomReport::currencyName() const
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    return m_currencyName;
}

void CustomReport::setCurrencyName(const QString& name)
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    m_currencyName = name;
}

// Copies the vector under the lock, while the groupers in it stay shared with the report.
std::vector<TransactionsGrouperPtr> CustomReport::groupersArray() const
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    return m_groupers;
}

void CustomReport::setGroupersArray(std::vector<TransactionsGrouperPtr> groupers)
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    m_groupers = std::move(groupers);
}

// The lock covers the pointer, not the tree behind it: the caller gets the report's own group, and
// the category generator goes on filling that after setting it.
TransactionsGroupPtr CustomReport::transactionsRootGroup() const
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    return m_root;
}

void CustomReport::setTransactionsRootGroup(const TransactionsGroupPtr& root)
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    m_root = root;
}

ChartViewDataPtr CustomReport::chartViewData() const
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    return m_chart;
}

// The category generator calls this as its last step, so its new root group is in place before the
// chart that belongs to it.
void CustomReport::setChartViewData(const ChartViewDataPtr& data)
{
    std::lock_guard<std::mutex> lock(m_resultsMutex);
    m_chart = data;
}
