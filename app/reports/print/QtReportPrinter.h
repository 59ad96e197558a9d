#pragma once
// A report printer on Qt's QPrinter: built into the print module only (and
// into tests that print to a file), never into the program.
#include "app/reports/ReportPrinter.h"

#include <QPrinter>

class QtReportPrinter final : public ReportPrinter {
public:
    QtReportPrinter() : m_printer(QPrinter::HighResolution)
    {
        m_printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Point);
        m_printer.setFullPage(false);
    }
    QPrinter& printer() { return m_printer; }

    QString pdfFileName() const override
    {
        return m_printer.outputFormat() == QPrinter::PdfFormat ? m_printer.outputFileName() : QString();
    }
    QPaintDevice* device() override { return &m_printer; }
    QRect paintRect() const override { return m_printer.pageLayout().paintRectPixels(m_printer.resolution()); }
    int resolution() const override { return m_printer.resolution(); }
    bool newPage() override { return m_printer.newPage(); }

private:
    QPrinter m_printer;
};
