/*
 * Turns a chosen or given file into a running wizard sheet. Both begin calls end in
 * openWindowWithURL(), which makes the driver, links it with the sheet in both directions and
 * leaves the modal run to a later turn of the main loop. The controller owns the driver; the
 * driver only gets a pointer back, through which it ends the sheet. The replaceable open dialog is
 * one process-wide setting shared by every sheet.
 */
#include "app/import/ImportWizardSheetController.h"

#include "app/toolkit/FileDialogFolders.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/FinanceDataImporterFactory.h"

#include "platform/foundation/MainThread.h"

#include <QFileDialog>
#include <QPointer>

namespace {

// Built on first use and empty until setOpenPanel() fills it; beginImportWithWindow() reads an
// empty function as "use the desktop dialog".
ImportWizardSheetWindowController::OpenPanel& openPanel()
{
    static ImportWizardSheetWindowController::OpenPanel panel;
    return panel;
}

QUrl runDesktopOpenPanel(platform::ui::Window* parent, const QStringList& extensions)
{
    // Extensions come without a dot or star: "csv" and "qif" become "*.csv *.qif", and the filter
    // reads as the label followed by " (*.csv *.qif)".
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e;
    const QString filter = LSTR(QStringLiteral("LBL_IMPORT_FILE_TYPES")) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                           QLatin1Char(')');
    QWidget* parentWidget = parent ? parent->widget() : nullptr;
    const QString path = QFileDialog::getOpenFileName(parentWidget, LSTR(QStringLiteral("LBL_IMPORT_CHOOSE_FILE")),
                                                      FileDialogFolders::startFolder(QStringLiteral("Import")), filter);
    FileDialogFolders::remember(QStringLiteral("Import"), path);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

} // namespace

ImportWizardSheetWindowController::ImportWizardSheetWindowController() : TLModalWindowController(QStringLiteral("ImportWizardSheetController")) {}

ImportWizardSheetWindowController::~ImportWizardSheetWindowController()
{
    // The modal run ends while the driver still exists, because the sheet's content view belongs
    // to it; only then is the driver dropped.
    if (modalMode() == ModeSheet)
        stopModal();
    importWizardViewController_.reset();
}

std::unique_ptr<ImportWizardSheetWindowController> ImportWizardSheetWindowController::create()
{
    return std::make_unique<ImportWizardSheetWindowController>();
}

void ImportWizardSheetWindowController::registerWithShell()
{
    ImportWizardSheetController::setFactory([]() -> std::unique_ptr<ImportWizardSheetController> { return create(); });
}

void ImportWizardSheetWindowController::setOpenPanel(OpenPanel panel)
{
    openPanel() = std::move(panel);
}

void ImportWizardSheetWindowController::beginImportWithWindow(platform::ui::Window* window)
{
    const QStringList extensions = FinanceDataImporterFactory::allowedExtensionFromAllImporters();
    const QUrl url = openPanel() ? openPanel()(window, extensions) : runDesktopOpenPanel(window, extensions);
    if (url.isEmpty())
        return;
    openWindowWithURL(url, window);
}

void ImportWizardSheetWindowController::beginImportWithWindowFileURL(platform::ui::Window* window, const QUrl& fileURL)
{
    openWindowWithURL(fileURL, window);
}

void ImportWizardSheetWindowController::openWindowWithURL(const QUrl& url, platform::ui::Window* window)
{
    importWizardViewController_ = ImportWizardViewController::createToImportFileAtURL(url);
    ImportWizardViewController* driver = importWizardViewController_.get();
    setParentWindow(window);
    setChildController(driver);
    // Set before view() is asked for, so the driver can already reach its sheet by the time its
    // view exists.
    driver->setSheetController(this);
    setContentView(driver->view());
    // The sheet never grows beyond the main window.
    if (window && this->window()->widget()) {
        const Size limit = window->frame().size;
        this->window()->widget()->setMaximumSize(int(limit.width), int(limit.height));
    }
    // The sheet comes down on the next turn of the main loop: the caller may
    // still bring the main window to the front, which would cover it.
    QPointer<ImportWizardSheetWindowController> self(this);
    QPointer<platform::ui::Window> parent(window);
    // Sheet or window may be destroyed before this runs. The QPointers then read null and no sheet
    // is started.
    platform::performOnMainThread([self, parent] {
        if (self && parent)
            self->runModalOverWindow(parent);
    });
    logMessage("Import", LogLevel::Info, "Import wizard opened for %@", url.fileName());
}
