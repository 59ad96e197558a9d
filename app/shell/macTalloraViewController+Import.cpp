// Four small services of the main window: the import wizard for a file
// chosen from the menu, dropped on the window, opened from outside or pasted;
// the preview window of a transaction's images; the launcher badge; and the
// asynchronous internet check.
#include "app/shell/DragOverlayWindow.h"
#include "app/shell/PreviewWindowController.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/FinanceDataImporterFactory.h"
#include "core/model/Transaction.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/ui/Pasteboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>

namespace {

// Document types of the program's own statements, as the desktop's type
// database names them (the desktop entry declares them).
const QStringList kImportMimeTypes = {QStringLiteral("application/x-ofx"), QStringLiteral("application/vnd.intu.qfx"),
                                      QStringLiteral("application/x-qif"), QStringLiteral("application/x-qw"),
                                      QStringLiteral("text/csv")};

// Longest path taken from a drop.
constexpr qsizetype kMaxPathLength = 4096;

// Drags and drops on the main window's content reach the controller.
class DropForwarder : public QObject {
public:
    explicit DropForwarder(macTalloraViewController* c) : c_(c) {}

protected:
    // Translates Qt's drag events into the controller's draggingEntered, draggingExited and
    // performDragOperation. Returning true ends the event here, so the content view's own handling
    // does not run for the four drag types; other events get false and pass on as usual.
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::DragEnter: {
            auto* d = static_cast<QDragEnterEvent*>(e);
            // The answer given on entry settles the drag: Qt sends moves and the drop to a widget
            // that accepted the enter event. That is why DragMove below accepts without testing
            // the files again.
            if (c_->draggingEntered(infoOf(d->mimeData())))
                d->acceptProposedAction();
            else
                d->ignore();
            return true;
        }
        case QEvent::DragMove:
            static_cast<QDragMoveEvent*>(e)->acceptProposedAction();
            return true;
        case QEvent::DragLeave:
            c_->draggingExited();
            return true;
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            if (c_->performDragOperation(infoOf(d->mimeData())))
                d->acceptProposedAction();
            else
                d->ignore();
            return true;
        }
        default:
            return false;
        }
    }

private:
    // Keeps the full URL list, but puts just local files into fileNames, as paths. Missing mime
    // data gives an empty info, which draggingEntered refuses because it holds no file names. A
    // drag of one web link and one local file yields two urls and one file name.
    static platform::ui::DraggingInfo infoOf(const QMimeData* m)
    {
        platform::ui::DraggingInfo info;
        if (!m)
            return info;
        info.urls = m->urls();
        for (const QUrl& u : info.urls)
            if (u.isLocalFile())
                info.fileNames << u.toLocalFile();
        return info;
    }
    // Not owned. The controller holds this filter in dropFilter_, so the pointer must not be used
    // beyond the controller's life.
    macTalloraViewController* c_;
};

} // namespace

// Needs the window and its content view to exist already. installEventFilter does not take
// ownership, so dropFilter_ must keep the filter alive for drops to keep working; moving the
// unique_ptr leaves the registered address unchanged.
void macTalloraViewController::installDropTarget()
{
    View* c = window()->contentView();
    auto filter = std::make_unique<DropForwarder>(this);
    c->setAcceptDrops(true);
    c->installEventFilter(filter.get());
    dropFilter_ = std::move(filter);
}

// ---- Import -------------------------------------------------------------------

bool macTalloraViewController::prepareImportWizard(const QString& asked)
{
    // The previous wizard is dropped first, even when the call then fails. After a false return
    // sheetController_ is empty, so callers may use it only when the result is true.
    sheetController_.reset();
    if (!ShellFacade::shared()->userHasAccounts()) {
        AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_NEED_ACCOUNTS_FOR_IMPORT")), LSTR(QStringLiteral("BTN_DISMISS")));
        return false;
    }
    sheetController_ = ImportWizardSheetController::create();
    if (!sheetController_) {
        logMessage("General", LogLevel::Info, "Import wizard not available: %@", asked);
        return false;
    }
    // The delegate is set before the callers start the wizard, so it is in place from the first
    // step.
    sheetController_->setDelegate(this);
    return true;
}

void macTalloraViewController::import()
{
    if (prepareImportWizard(QStringLiteral("import from a file asked")))
        sheetController_->beginImportWithWindow(window());
}

// The common way in for a known file: performDragOperation and importClipboard both end here. The
// file is not tested here; the drop path runs isImportableFile beforehand.
void macTalloraViewController::importFileURL(const QUrl& fileURL)
{
    if (prepareImportWizard(QStringLiteral("import of %1 asked").arg(fileURL.fileName())))
        sheetController_->beginImportWithWindowFileURL(window(), fileURL);
}

void macTalloraViewController::importClipboard()
{
    const QString text = platform::ui::Pasteboard::string();
    if (!text.isEmpty()) {
        // The importers work on files, so the pasted text is first turned into a URL by the
        // importer factory. An empty URL means the text was not taken as a statement, and control
        // falls through to the same message as for an empty clipboard.
        const QUrl url = FinanceDataImporterFactory::urlForText(text.toUtf8());
        if (!url.isEmpty()) {
            importFileURL(url);
            return;
        }
    }
    logMessage("General", LogLevel::Info, "Clipboard holds no statement to import");
    auto alert = std::make_shared<TLAlertView>(QString(), LSTR(QStringLiteral("MSG_ERROR_IMPORT_FROM_CLIPBOARD")), nullptr, QString(),
                                               QStringList{LSTR(QStringLiteral("BTN_DISMISS"))});
    std::weak_ptr<bool> alive = alive_;
    // The alert is shown from a main-thread task. The lambda's shared pointer keeps the alert
    // alive until then, and the weak flag drops it if the controller has gone meanwhile.
    platform::performOnMainThread([alert, alive] {
        if (!alive.expired())
            alert->show();
    });
}

// Tests run from cheap to costly: path length, then the file system, then the type. A directory or
// an unreadable file is refused whatever its name.
bool macTalloraViewController::isImportableFile(const QString& path) const
{
    if (path.isEmpty() || path.size() > kMaxPathLength)
        return false;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return false;
    // MatchExtension judges by the file name without reading the contents, which keeps the test
    // quick during a drag. If the type is not in the list, the importers' own extensions decide;
    // the suffix is lowered first, so "May.QIF" is looked up as "qif".
    const QString mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
    if (kImportMimeTypes.contains(mime))
        return true;
    return FinanceDataImporterFactory::allowedExtensionFromAllImporters().contains(info.suffix().toLower());
}

bool macTalloraViewController::draggingEntered(const platform::ui::DraggingInfo& info)
{
    if (info.fileNames.isEmpty() || isPasswordScreenVisible())
        return false;
    QString candidate;
    // One file is imported per drop. The loop does not stop at a match, so the last importable
    // file wins: a.csv, photo.png, b.csv gives b.csv.
    for (const QString& path : info.fileNames)
        if (isImportableFile(path))
            candidate = path;
    if (candidate.isEmpty()) {
        logMessage("General", LogLevel::Info, "Drop refused: no importable file among %d", int(info.fileNames.size()));
        return false;
    }
    // The overlay also carries the chosen path: performDragOperation reads it back from there.
    // Replacing the pointer discards the overlay of an earlier drag.
    dragOverlay_ = std::make_unique<DragOverlayWindow>(window());
    dragOverlay_->setFile(candidate);
    return true;
}

void macTalloraViewController::draggingExited()
{
    if (dragOverlay_ && !isPasswordScreenVisible())
        dragOverlay_->fadeOut();
}

// Ignores the drop's own data and imports the file that draggingEntered stored in the overlay, so
// a drop without an accepted entry before it does nothing. The password screen is tested again
// because it may have appeared during the drag.
bool macTalloraViewController::performDragOperation(const platform::ui::DraggingInfo&)
{
    if (!dragOverlay_ || isPasswordScreenVisible())
        return false;
    dragOverlay_->fadeOut();
    const QString file = dragOverlay_->file();
    if (file.isEmpty())
        return false;
    // The file may have gone between the drag and the drop.
    if (!isImportableFile(file)) {
        logMessage("General", LogLevel::Info, "Dropped file is no longer readable");
        return false;
    }
    importFileURL(QUrl::fromLocalFile(file));
    return true;
}

// ---- Preview of a transaction's images ------------------------------------------------

void macTalloraViewController::reloadQPImagesArray(const ObjectPtr& transaction, int imageNum)
{
    // The old items go first, together with their files, so a second call does not add to the
    // previous transaction's images. An object that is not a Transaction leaves the list empty.
    deleteTempPreviewImages();
    auto tx = std::dynamic_pointer_cast<Transaction>(transaction);
    if (tx) {
        const std::vector<QByteArray> images = tx->imagesDataArray();
        for (size_t i = 0; i < images.size(); ++i) {
            // The title takes the image's place in the transaction, not in qpItems_. If the second
            // of three images yields no item, the list holds "Image 1" and "Image 3".
            auto item = PreviewImageItem::create(images[i], QStringLiteral("Image %1").arg(i + 1));
            if (item)
                qpItems_.push_back(std::move(item));
        }
    }
    qpSelectedImageIndex_ = imageNum;
}

// Deletes the files while the items still exist, then drops the items. It runs before a reload and
// when the preview closes, and an empty list is harmless.
void macTalloraViewController::deleteTempPreviewImages()
{
    for (const auto& item : qpItems_)
        item->manuallyDeleteFile();
    qpItems_.clear();
}

int macTalloraViewController::numberOfPreviewItems() const
{
    return int(qpItems_.size());
}

void macTalloraViewController::togglePreviewWindow()
{
    // The same command opens and closes the window. Closing empties qpItems_ through the handler
    // below, so reloadQPImagesArray has to fill it again before the next showing.
    if (preview_ && preview_->isShowing()) {
        preview_->closePreview();
        return;
    }
    // The controller is created on first use and kept, so the close handler is set once.
    if (!preview_) {
        preview_ = std::make_unique<PreviewWindowController>();
        // The items' files go when the window closes.
        preview_->setOnClose([this] { deleteTempPreviewImages(); });
    }
    preview_->showItems(qpItems_, qpSelectedImageIndex_);
}

// ---- Launcher badge -----------------------------------------------------------------

void macTalloraViewController::updateApplicationIconImage(const ObjectPtr& number)
{
    const QVariant v = objectValue(number);
    bool ok = false;
    const qint64 count = v.toLongLong(&ok);
    // Leaves the badge as it was when the value is missing or not a number. A text is refused even
    // if it reads as one: the string "12" converts, but its type stops it here.
    if (!v.isValid() || !ok || v.typeId() == QMetaType::QString)
        return;
    auto d = UserDefaults::standardUserDefaults();
    d->setInteger(count, kDockTileBadgeNumberKey);
    d->synchronize();
    shell::publishDockBadge(count);
}

// ---- Internet -----------------------------------------------------------------------

void macTalloraViewController::isInternetAvailableWithMaxTimeout(std::function<void(bool)> completion)
{
    // Each check owns its answer; the main loop keeps running meanwhile.
    std::weak_ptr<bool> alive = alive_;
    // The answer can arrive after the controller is gone; the weak flag then drops it and
    // completion is not called. The lambda owns completion, so the caller need not keep it.
    ShellFacade::shared()->isInternetAvailableWithMaxTimeout([alive, completion = std::move(completion)](bool available) {
        if (!alive.expired() && completion)
            completion(available);
    });
}
