#pragma once
// The import wizard's sheet: it asks for the file in an open dialog
// filtered by the importers' extensions (or takes a file handed to it),
// makes the driver for it and runs the driver window-modal as a sheet on
// the main window. The shell keeps one at a time through the interface of
// app/shell/ShellPeers.h; registerWithShell() plugs it in.
#include "app/import/ImportWizardViewController.h"
#include "app/shell/ShellPeers.h"
#include "app/toolkit/TLModalWindowController.h"

#include <functional>
#include <memory>

class ImportWizardSheetWindowController : public TLModalWindowController, public ImportWizardSheetController {
    Q_OBJECT
public:
    // The open dialog: the chosen file, or an empty URL when it was cancelled.
    using OpenPanel = std::function<QUrl(platform::ui::Window* parent, const QStringList& allowedExtensions)>;

    ImportWizardSheetWindowController();
    ~ImportWizardSheetWindowController() override;
    static std::unique_ptr<ImportWizardSheetWindowController> create();
    // Makes the shell open this sheet for its import paths.
    static void registerWithShell();
    // Null puts the desktop's file dialog back.
    static void setOpenPanel(OpenPanel panel);

    void beginImportWithWindow(platform::ui::Window* window) override;
    void beginImportWithWindowFileURL(platform::ui::Window* window, const QUrl& fileURL) override;
    void openWindowWithURL(const QUrl& url, platform::ui::Window* window);

    ImportWizardViewController* importWizardViewController() const { return importWizardViewController_.get(); }
    bool runAsSheet() const override { return true; }

private:
    std::unique_ptr<ImportWizardViewController> importWizardViewController_;
};
