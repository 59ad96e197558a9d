#pragma once
// Puts the report forms in the program: the hooks the reports screen calls
// (the type picker, the create, edit and export forms)
// and the File menu's account export.
class QWidget;
class TLViewController;
namespace platform::ui {
class Window;
}

namespace reports {

struct ReportsForms {
    static void registerForms();
    // The window a form opens over for an anchor (the main window when the anchor has none).
    static platform::ui::Window* windowForAnchor(QWidget* anchor);
    // Forms open now (for tests: every form the hooks opened and not yet closed).
    static int openFormsCount();
    static QWidget* lastOpenedFormView();
    static TLViewController* lastOpenedForm();
    // Closes every form the hooks opened.
    static void closeOpenForms();
};

} // namespace reports
