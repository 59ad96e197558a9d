#pragma once
// What the reports screen asks of the report forms: the type picker in the
// main page's middle block, the create and edit forms and the export options.
// The forms fill these in when the program starts; while one is empty the
// screen leaves its control disabled with a tooltip.
#include <functional>
#include <memory>

#include <QVariantMap>

class QWidget;
class CustomReport;

namespace reports {

struct ReportsFormsHooks {
    // The type picker for the main page's middle block, parented to `parent`.
    std::function<QWidget*(QWidget* parent)> makeTypePicker;
    // Opens the form for a new report of the predefined type.
    std::function<void(long reportType, QWidget* anchor)> createReport;
    // Opens the form that edits the report.
    std::function<void(const std::shared_ptr<CustomReport>& report, QWidget* anchor)> editReport;
    // Opens the export options for the shown report (CSV only for a spreadsheet).
    std::function<void(const std::shared_ptr<CustomReport>& report, bool csvOnly, QWidget* anchor)>
        exportReport;

    // Filled by the reports screen. A form made (or remade, `edited` being the
    // report it was opened for) a report: the screen computes and shows it.
    // While empty the forms have it computed and stored.
    std::function<void(const std::shared_ptr<CustomReport>& report, const std::shared_ptr<CustomReport>& edited)> reportCreated;
    // The export options chosen for a shown report: the screen exports it.
    // While empty the main window exports it.
    std::function<void(const std::shared_ptr<CustomReport>& report, const QVariantMap& options)> exportWithOptions;
};

// The program's one set of hooks.
ReportsFormsHooks& reportsFormsHooks();

} // namespace reports
