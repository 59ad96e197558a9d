#pragma once
// The import wizard's driver: it gets the importer for the file, shows the
// loading panel (a progress bar fed from the loader's published fraction
// every 0.3 s) while the importer reads the file on its own thread, decides
// which page follows which, runs the final import through the facade with
// its progress bar and reports the outcome with the import's counts.
//
// Cancel while loading closes at once: the loader is told to stop and is
// kept alive elsewhere until its thread has ended, so the main thread never
// waits for it. Cancel while the final import runs asks the commit to stop
// before its next batch; the sheet shows the cancelling state until the
// facade has taken back what the import stored, then closes.
//
// Main thread only; the importer's callbacks from the commit's worker are
// handed to the main thread.
#include "app/import/ImportWizardPageViewController.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLNavigationController.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Controls.h"

#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class TLModalWindowController;

class ImportWizardViewController : public TLViewController, public ImportWizardPageViewControllerDelegate {
    Q_OBJECT
public:
    enum class State { Loading, Pages, Importing, Cancelling, Closed };

    static std::unique_ptr<ImportWizardViewController> createToImportFileAtURL(const QUrl& url);
    explicit ImportWizardViewController(const QUrl& url);
    ~ImportWizardViewController() override;

    const QUrl& importFileUrl() const { return url_; }
    // The importer; made for the file when the view loads unless one was set before.
    const FinanceDataImporterBasePtr& importer() const { return importer_; }
    void setImporter(const FinanceDataImporterBasePtr& importer) { importer_ = importer; }
    TLNavigationController* pageStack() const { return nav_.get(); }
    // The page on top of the stack, or null.
    ImportWizardPageViewController* topPage() const;
    State state() const { return state_; }

    // The loading panel.
    View* myView() { view(); return myView_; }
    TextField* titleLabel() { view(); return titleLabel_; }
    TextField* waitingProgressLabel() { view(); return waitingProgressLabel_; }
    platform::ui::ProgressIndicator* progressView() { view(); return progressView_; }
    TLImageButton* cancelButton() { view(); return cancelButton_; }

    // The page after this one, or none: the final import comes next.
    std::optional<ImportWizardPage> controllerClassNextTo(ImportWizardPageViewController* page);
    // Whether the file's dates need no date-format page. After the column
    // matching a single acceptable format is applied first.
    bool datesAreSettled(bool afterColumnMatching);

    void tapCancel();
    void closeMeAnimated(bool animated);
    // The sheet that shows the driver; closing ends it.
    void setSheetController(TLModalWindowController* sheet);

    // The importer's callbacks, on the main thread.
    void financeDataImporterProgress(quint64 done, quint64 total);
    void financeDataImporterDidFinishDataLoading(bool result);

    void importWizardPageViewControllerWantNextStep(ImportWizardPageViewController* page) override;
    void importWizardPageViewControllerWantPrevStep(ImportWizardPageViewController* page) override;
    void importWizardPageViewControllerWantCancel(ImportWizardPageViewController* page) override;

    bool processKeyPressing(QKeyEvent* event) override;
    bool handleSpecilaKeyStroke(QKeyEvent* event) override;

    static Size wizardSize() { return {ImportWizardPageViewController::kWidth, ImportWizardPageViewController::kHeight}; }
    // Importers whose loading was cancelled and whose thread still runs.
    static int cancelledLoadersStillRunning();
    // The counts line of the outcome alerts.
    static QString countsText(const ImportCounts& counts);

signals:
    void closed();

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    class Listener;
    std::optional<ImportWizardPage> nextAfter(ImportWizardPage kind);
    std::unique_ptr<ImportWizardPageViewController> makePage(ImportWizardPage kind);
    void pushNextPageAfter(ImportWizardPageViewController* page);
    void showFirstPage(ImportWizardPage kind);
    void showLoadFailure();
    void runFinalImport();
    void finishFinalImport(bool success);
    void showPanel(bool panel);
    void pollLoadingProgress();
    void releaseImporter();

    QUrl url_;
    FinanceDataImporterBasePtr importer_;
    std::shared_ptr<Listener> listener_;
    std::unique_ptr<TLNavigationController> nav_;
    // Every page made lives as long as the driver (the stack points at them).
    std::vector<std::unique_ptr<ImportWizardPageViewController>> pages_;
    QTimer loadingPoll_;
    State state_ = State::Loading;
    QPointer<TLModalWindowController> sheet_;
    QPointer<View> myView_;
    QPointer<TextField> titleLabel_, waitingProgressLabel_;
    QPointer<platform::ui::ProgressIndicator> progressView_;
    QPointer<TLImageButton> cancelButton_;
};
