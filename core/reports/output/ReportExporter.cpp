/*
 * Settles which texts and headings a report's group rows carry, and creates the exporter for a
 * chosen format. Row texts follow the group's cell style, while column headings follow the
 * report's main data type and, for some reports, the style of the first group. Table and export
 * code that use these functions get the same columns in the same order, so a new column needs a
 * change in both the texts and the headings.
 */
#include "core/reports/output/ReportExporter.h"

#include "core/reports/output/ReportExporterCVS.h"
#include "core/reports/output/ReportExporterPDF.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/ReportCodes.h"
#include "core/reports/CustomReport.h"
#include "core/reports/TransactionsGroup.h"

QStringList reportGroupRowTexts(const TransactionsGroup& g, bool showSigns)
{
    switch (g.groupTableViewCellStyle) {
    case 1:
    case 4:
        // What remains of a period's amounts; a total of one amount shows that amount.
        if (g.groupValuesArray.size() < 3)
            return {g.groupName, g.stringFromParamNum(0, showSigns)};
        return {g.groupName, g.remainingStringFromGroupValuesArray(showSigns)};
    case 3:
        return {g.groupName, g.expensesStringFromGroupValuesArray(showSigns), g.incomesStringFromGroupValuesArray(showSigns),
                g.remainingStringFromGroupValuesArray(showSigns)};
    default: {
        // The amount and, where the group has one, its share: each its own column.
        QStringList texts{g.groupName, g.stringFromParamNum(0, showSigns)};
        // Without a share the row has two texts, with one it has three.
        const QString share = QStringLiteral("AMOUNT_PERCENTS");
        if (g.groupValuesNamesArray.contains(share))
            texts << g.stringFromParamNamed(share, showSigns);
        return texts;
    }
    }
}

QStringList reportGroupRowAmountTitles(const TransactionsGroup& g)
{
    // Tests the same style 3 that gives four texts in reportGroupRowTexts, so these three titles
    // match the amounts after the name. Callers also take an empty result to mean any other kind
    // of group.
    if (g.groupTableViewCellStyle != 3)
        return {};
    return {LSTR(QStringLiteral("BTN_EXPENSES")), LSTR(QStringLiteral("BTN_INCOMES")), LSTR(QStringLiteral("LBL_BALANCE"))};
}

QStringList reportGroupColumnTitles(const CustomReport& report)
{
    const auto L = [](const char* key) { return LSTR(QString::fromLatin1(key)); };
    const auto root = report.transactionsRootGroup();
    const bool hasGroups = root && !root->subGroupesArray().empty();
    // Only the first group is asked, so the groups of one report are expected to share a style.
    const QStringList periods = hasGroups ? reportGroupRowAmountTitles(*root->subGroupesArray().front()) : QStringList();
    const bool bar = report.chartType() == ReportChartType::Bar;
    // Cases that break go on to the period check below the switch. A budget report drawn as bars,
    // for example, gets four headings if its first group has style 3, otherwise two.
    switch (report.mainDataType()) {
    case storedValue(ReportMainData::Accounts):
        if (hasGroups && !bar)
            return {L("LBL_CASH_ACCOUNT_TEXT1"), L("LBL_CASH_ACCOUNT_TEXT4")};
        break;
    case storedValue(ReportMainData::Budgets):
        if (!bar)
            return {L("LBL_CASH_ACCOUNT_TEXT1"), L("LBL_USED"), QStringLiteral("%")};
        break;
    case storedValue(ReportMainData::ExpenseCategories):
    case storedValue(ReportMainData::IncomeCategories):
        return {L("LBL_CATEGORY_NAME"), L("LBL_TOTAL"), QStringLiteral("%")};
    case storedValue(ReportMainData::ExpensePayees):
    case storedValue(ReportMainData::IncomePayees):
        return {L("LBL_PAYEE_NAME"), L("LBL_TOTAL"), QStringLiteral("%")};
    case storedValue(ReportMainData::ExpenseTags):
    case storedValue(ReportMainData::IncomeTags):
        return {L("LBL_TAG_NAME"), L("LBL_TOTAL"), QStringLiteral("%")};
    default:
        break;
    }
    // Periods of incomes and expenses: their three amounts; else one.
    if (!periods.isEmpty())
        return QStringList{L("LBL_CASH_ACCOUNT_TEXT1")} + periods;
    return {L("LBL_CASH_ACCOUNT_TEXT1"), L("LBL_SORT_TYPE4")};
}

std::unique_ptr<ReportExporter> ReportExporterFactory::reportExporterForFormat(const QVariantMap& options)
{
    // A missing key reads as 0, so options without a format end in the default case.
    const auto number = [&](const QString& key) { return options.value(key).toLongLong(); };
    switch (number(kReportExporterFormatKey)) {
    case 1:
        return std::make_unique<ReportExporterPDF>(number(kReportExporterPDFQualityKey),
                                                   options.contains(kReportExporterPDFExportImagesKey) && options.value(kReportExporterPDFExportImagesKey).toBool());
    case 2:
        return std::make_unique<ReportExporterCVS>(number(kReportExporterCSVEncodingKey), number(kReportExporterCSVSeparatorKey),
                                                   number(kReportExporterCSVDateFormatterKey));
    default:
        // The caller has to check for null before using the exporter.
        return nullptr;
    }
}
