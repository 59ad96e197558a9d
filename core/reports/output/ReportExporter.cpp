#include "core/reports/output/ReportExporter.h"

#include "core/reports/output/ReportExporterCVS.h"
#include "core/reports/output/ReportExporterPDF.h"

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
