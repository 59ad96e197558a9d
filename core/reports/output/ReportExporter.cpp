#include "core/reports/output/ReportExporter.h"

#include "core/reports/output/ReportExporterCVS.h"
#include "core/reports/output/ReportExporterPDF.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/reports/TransactionsGroup.h"

QStringList reportGroupRowTexts(const TransactionsGroup& g, bool showSigns)
{
    switch (g.groupTableViewCellStyle) {
    case 1:
    case 4:
        return {g.groupName, g.remainingStringFromGroupValuesArray(showSigns)};
    case 3:
        return {g.groupName, g.expensesStringFromGroupValuesArray(showSigns), g.incomesStringFromGroupValuesArray(showSigns),
                g.remainingStringFromGroupValuesArray(showSigns)};
    default:
        return {g.groupName, g.stringFromGroupValuesArray(showSigns).value_or(QString())};
    }
}

QStringList reportGroupRowAmountTitles(const TransactionsGroup& g)
{
    if (g.groupTableViewCellStyle != 3)
        return {};
    return {LSTR(QStringLiteral("BTN_EXPENSES")), LSTR(QStringLiteral("BTN_INCOMES")), LSTR(QStringLiteral("LBL_BALANCE"))};
}

std::unique_ptr<ReportExporter> ReportExporterFactory::reportExporterForFormat(const QVariantMap& options)
{
    const auto number = [&](const QString& key) { return options.value(key).toLongLong(); };
    switch (number(kReportExporterFormatKey)) {
    case 1:
        return std::make_unique<ReportExporterPDF>(number(kReportExporterPDFQualityKey),
                                                   options.contains(kReportExporterPDFExportImagesKey) && options.value(kReportExporterPDFExportImagesKey).toBool());
    case 2:
        return std::make_unique<ReportExporterCVS>(number(kReportExporterCSVEncodingKey), number(kReportExporterCSVSeparatorKey),
                                                   number(kReportExporterCSVDateFormatterKey));
    default:
        return nullptr;
    }
}
