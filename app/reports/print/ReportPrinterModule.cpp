// libTalloraPrint.so: the print dialog and the printer it sets up, for a
// report's pages (see ReportPrinter.h).
#include "app/reports/print/QtReportPrinter.h"

#include <QPrintDialog>
#include <memory>

extern "C" __attribute__((visibility("default"))) ReportPrinter* tallora_ask_report_printer(QWidget* parent)
{
    auto printer = std::make_unique<QtReportPrinter>();
    QPrintDialog dialog(&printer->printer(), parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return printer.release();
}
