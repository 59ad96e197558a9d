#pragma once
// Report exporters: a computed report turned into file contents (CSV text or
// a PDF document). The caller fills an options dictionary, asks the factory
// for an exporter, hands it the report, the chart shown with it and the
// report table's rows (groups, transactions and, last, the total row's
// text), and writes the returned bytes where the user chose. Exporters do no
// file input or output and change nothing in the store; one exporter serves
// one export, on the main thread.
//
// An export never fails: text that the chosen encoding cannot hold is
// replaced, and warnings() then holds a text for the caller to show.
#include "core/manager/TLListenerRegistry.h"
#include "core/reports/CustomReport.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <vector>

// Keys of the export options dictionary; every value is a number (0 or
// missing: not chosen).
inline const QString kReportExporterFormatKey = QStringLiteral("reportExporterFormatKey");
inline const QString kReportExporterCSVEncodingKey = QStringLiteral("reportExporterCSVEncodingKey");
inline const QString kReportExporterCSVSeparatorKey = QStringLiteral("reportExporterCSVSeparatorKey");
inline const QString kReportExporterCSVDateFormatterKey = QStringLiteral("reportExporterCSVDateFormatterKey");
inline const QString kReportExporterPDFQualityKey = QStringLiteral("reportExporterPDFQualityKey");
inline const QString kReportExporterPDFExportImagesKey = QStringLiteral("reportExporterPDFExportImagesKey");

// What an exporter reads of the chart view shown with a report: its last
// rendered image and its bounds. Web chart views keep one once their page
// has rendered, so the export itself stays synchronous.
class ReportChartSnapshot {
public:
    virtual ~ReportChartSnapshot() = default;
    virtual QImage lastSnapshotImage() const = 0;
    virtual QSizeF bounds() const = 0;
};

// A fixed image standing for a chart view.
class FixedChartSnapshot : public ReportChartSnapshot {
public:
    FixedChartSnapshot(QImage image, QSizeF bounds) : m_image(std::move(image)), m_bounds(bounds) {}
    QImage lastSnapshotImage() const override { return m_image; }
    QSizeF bounds() const override { return m_bounds; }

private:
    QImage m_image;
    QSizeF m_bounds;
};

class ReportExporter {
public:
    virtual ~ReportExporter() = default;

    virtual QString exportMimeType() const { return {}; }
    virtual QString exportFileExt() const { return {}; }
    // The whole file; empty from the base.
    virtual QByteArray exportCustomReport(const CustomReportPtr& /*report*/, const ReportChartSnapshot* /*chartView*/,
                                          const std::vector<TLModelItem>& /*tableViewObjects*/)
    {
        return {};
    }

    // The caller keeps the exported bytes here.
    QByteArray data() const
    {
        std::lock_guard lock(m_mutex);
        return m_data;
    }
    void setData(const QByteArray& data)
    {
        std::lock_guard lock(m_mutex);
        m_data = data;
    }
    // The report table's sort, set by the callers; rows are exported in the order given.
    QString sortAttr;
    bool sortIsAsc = true;

    // Texts for the caller to show after the export (for instance that some
    // characters were replaced).
    const QStringList& warnings() const { return m_warnings; }

protected:
    void addWarning(const QString& text)
    {
        if (!m_warnings.contains(text))
            m_warnings << text;
    }

private:
    mutable std::mutex m_mutex;
    QByteArray m_data;
    QStringList m_warnings;
};

// A group row as the report table shows it, left to right: the group's name,
// then its amounts (the amount and its share where it has one; for a period
// of incomes and expenses the expenses, the incomes and what remains). The screen, the CSV and the PDF all write
// these, in this order.
QStringList reportGroupRowTexts(const TransactionsGroup& group, bool showSigns);
// The headings of those amounts for a period of incomes and expenses
// (expenses, incomes, balance); none for another group.
QStringList reportGroupRowAmountTitles(const TransactionsGroup& group);
// The headings of a report's group columns, left to right: the name's,
// then one per amount text of its rows. The screen's table, the CSV and
// the PDF head their group rows with these.
QStringList reportGroupColumnTitles(const CustomReport& report);

class ReportExporterFactory {
public:
    // A new exporter for format 1 (PDF) or 2 (CSV); none for another format.
    static std::unique_ptr<ReportExporter> reportExporterForFormat(const QVariantMap& options);
};
