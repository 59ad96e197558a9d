#pragma once
// A printer a report's pages go to. Qt's print support (the printer and its
// dialog) sits in a module beside libTalloraPlatform.so, libTalloraPrint.so,
// loaded when a report is first printed: a start does not load it.
#include <QRect>
#include <QString>

class QPaintDevice;
class QWidget;

class ReportPrinter {
public:
    virtual ~ReportPrinter() = default;
    // The file a print to a PDF file writes; empty for a printer.
    virtual QString pdfFileName() const = 0;
    virtual QPaintDevice* device() = 0;
    // The printable area of a page, in the device's pixels.
    virtual QRect paintRect() const = 0;
    // Dots an inch.
    virtual int resolution() const = 0;
    virtual bool newPage() = 0;
};

// The module's entry: the printer the print dialog over parent set up (the
// caller owns it), or null when the dialog was cancelled.
using AskReportPrinter = ReportPrinter* (*)(QWidget* parent);
inline constexpr const char* kAskReportPrinterSymbol = "tallora_ask_report_printer";
