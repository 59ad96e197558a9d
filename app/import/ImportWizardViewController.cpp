/*
 * Drives an import from loading the file to storing its records. viewDidLoad() starts a background
 * load, whose result either raises a failure alert or opens the first page. Pages then call back
 * for next, previous or cancel, and nextAfter() picks the route from what the importer holds. When
 * no page is left, runFinalImport() hands the importer to the manager, and finishFinalImport()
 * reports the outcome and closes. The state runs Loading, Pages, Importing, perhaps Cancelling,
 * then Closed, and the callbacks check it so that late or repeated events do nothing. All pages
 * work on the same importer.
 */
#include "app/import/ImportWizardViewController.h"

#include "app/import/ImportAccountsLinkViewController.h"
#include "app/import/ImportCategoriesLinkViewController.h"
#include "app/import/ImportCategoriesPayeeLinkViewController.h"
#include "app/import/ImportDateFormatSelectViewController.h"
#include "app/import/ImportPayeesLinkViewController.h"
#include "app/import/ImportTransactionsDuplicatesViewController.h"
#include "app/import/MatchCSVViewController.h"
#include "app/import/ImportWizardAlerts.h"
#include "app/toolkit/TLModalWindowController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/import/CSVImporter.h"
#include "core/import/FinanceDataImporterFactory.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Controls.h"

#include <QFileInfo>
#include <QKeyEvent>

namespace {

// Used both for polling the load progress and for sweeping cancelled loaders.
constexpr int kPollMilliseconds = 300;

// Importers whose loading was cancelled: each is kept until its thread has
// ended, so that dropping the last reference never joins a running thread
// on the main thread.
class CancelledLoaders {
public:
    static CancelledLoaders& shared()
    {
        static CancelledLoaders keeper;
        return keeper;
    }
    // Cancelling only asks the thread to end, so the finished check comes after it, and a loader
    // that has already ended needs no keeping. The timer is started only when idle, since a
    // restart would push back the sweep already due. A QTimer must be started from its own thread,
    // so call this on the main thread.
    void keep(const FinanceDataImporterBasePtr& importer)
    {
        importer->cancelLoading();
        if (importer->isLoadingFromSourceIsFinished())
            return;
        loaders_.push_back(importer);
        if (!timer_.isActive())
            timer_.start();
    }
    int count() const { return int(loaders_.size()); }

private:
    CancelledLoaders()
    {
        timer_.setInterval(kPollMilliseconds);
        QObject::connect(&timer_, &QTimer::timeout, [this] { sweep(); });
    }
    // Erasing drops the keeper's reference, which may be the last one; the thread has ended by
    // then. The timer stops with the last loader and keep() starts it again.
    void sweep()
    {
        std::erase_if(loaders_, [](const FinanceDataImporterBasePtr& i) { return i->isLoadingFromSourceIsFinished(); });
        if (loaders_.empty())
            timer_.stop();
    }
    std::vector<FinanceDataImporterBasePtr> loaders_;
    QTimer timer_;
};

// Gives only the last path part, so "/data/in/bank.csv" shows as "bank.csv". A URL that is not a
// local file falls back to its path.
QString fileNameOf(const QUrl& url)
{
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.path()).fileName();
}

} // namespace

// The importer's callbacks reach the driver on the main thread while it lives.
class ImportWizardViewController::Listener : public FinanceDataImporterDelegate {
public:
    explicit Listener(ImportWizardViewController* driver) : driver_(driver) {}
    void financeDataImporterProgress(quint64 current, quint64 total) override
    {
        // The queued call captures this copy and not the listener, which may be gone when the call
        // runs. A destroyed driver makes the copy null and the progress is dropped.
        QPointer<ImportWizardViewController> driver = driver_;
        if (platform::isMainThread()) {
            if (driver)
                driver->financeDataImporterProgress(current, total);
            return;
        }
        platform::performOnMainThread([driver, current, total] {
            if (driver)
                driver->financeDataImporterProgress(current, total);
        });
    }
    void financeDataImporter(FinanceDataImporterBase&, bool result) override
    {
        if (driver_)
            driver_->financeDataImporterDidFinishDataLoading(result);
    }

private:
    QPointer<ImportWizardViewController> driver_;
};

std::unique_ptr<ImportWizardViewController> ImportWizardViewController::createToImportFileAtURL(const QUrl& url)
{
    auto driver = std::make_unique<ImportWizardViewController>(url);
    driver->setModalPresentationStyle(0);
    return driver;
}

ImportWizardViewController::ImportWizardViewController(const QUrl& url) : TLViewController(QStringLiteral("ImportWizardViewController")), url_(url)
{
    // Only prepared here; viewDidLoad() starts it once a background load is really running.
    loadingPoll_.setInterval(kPollMilliseconds);
    connect(&loadingPoll_, &QTimer::timeout, this, [this] { pollLoadingProgress(); });
}

// The importer is detached first so that it no longer reports to a driver being torn down. The
// navigation controller goes before pages_, because it was given plain pointers to pages that
// pages_ owns.
ImportWizardViewController::~ImportWizardViewController()
{
    releaseImporter();
    nav_.reset();
    pages_.clear();
}

// Cuts the driver off from the importer without waiting for its thread. A loader still running
// goes to CancelledLoaders, whose reference outlives the driver's; a finished one needs nothing
// more. importer_ itself stays set.
void ImportWizardViewController::releaseImporter()
{
    loadingPoll_.stop();
    if (!importer_)
        return;
    importer_->setDelegate(nullptr);
    if (!importer_->isLoadingFromSourceIsFinished())
        CancelledLoaders::shared().keep(importer_);
}

// A borrowed pointer: the sheet owns the driver, not the other way round.
void ImportWizardViewController::setSheetController(TLModalWindowController* sheet)
{
    sheet_ = sheet;
}

int ImportWizardViewController::cancelledLoadersStillRunning()
{
    return CancelledLoaders::shared().count();
}

// The placeholders are filled in the order created, skipped, dropped, failed. With 8 record errors
// the text goes on with a line giving 8, the first 5 messages, and a last line giving the
// remaining 3. Without record errors it is the counts alone.
QString ImportWizardViewController::countsText(const ImportCounts& counts)
{
    QString text = fillPlaceholders(LSTR(QStringLiteral("LBL_IMPORT_COUNTS")),
                                    {QString::number(counts.created), QString::number(counts.skipped), QString::number(counts.dropped),
                                     QString::number(counts.failed)});
    if (counts.recordErrors.empty())
        return text;
    // How many records of the file were refused, and the first few by line.
    constexpr size_t kNamed = 5;
    text += QLatin1Char('\n') + fillPlaceholders(LSTR(QStringLiteral("LBL_IMPORT_RECORDS_NOT_IMPORTED")), {QString::number(counts.recordErrors.size())});
    for (size_t i = 0; i < counts.recordErrors.size() && i < kNamed; ++i)
        text += QLatin1Char('\n') + counts.recordErrors[i].message;
    // This test also protects the subtraction below: the sizes are unsigned, so 3 - 5 would wrap
    // to a huge number.
    if (counts.recordErrors.size() > kNamed)
        text += QLatin1Char('\n') +
                fillPlaceholders(LSTR(QStringLiteral("LBL_IMPORT_RECORDS_NOT_IMPORTED_MORE")), {QString::number(counts.recordErrors.size() - kNamed)});
    return text;
}

// Builds two layers: the root, which stays visible and later also holds the pages' view, and a
// panel with title, progress bar and Cancel button. The panel serves both the loading and the
// final import. Widths follow the wizard size: at 800 wide the bar starts at 80 and is 640 wide,
// and the 120 wide button starts at 340.
View* ImportWizardViewController::buildView()
{
    const Size s = wizardSize();
    auto* root = new TLView(Rect(0, 0, s.width, s.height));
    root->setBackgroundColor(QColor(236, 238, 241));
    auto* panel = new TLView(root->bounds());
    panel->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    titleLabel_ = TextField::label(QString(), Rect(40, s.height / 2 + 40, s.width - 80, 26));
    titleLabel_->setFont(platform::ui::systemFont(16, true));
    titleLabel_->setAlignment(Qt::AlignHCenter);
    panel->addSubview(titleLabel_);
    waitingProgressLabel_ = TextField::label(QString(), Rect(40, s.height / 2 + 10, s.width - 80, 22));
    waitingProgressLabel_->setAlignment(Qt::AlignHCenter);
    waitingProgressLabel_->setTextColor(QColor(90, 90, 90));
    panel->addSubview(waitingProgressLabel_);
    progressView_ = new platform::ui::ProgressIndicator(Rect(80, s.height / 2 - 20, s.width - 160, 18),
                                                        platform::ui::ProgressIndicator::Style::Bar);
    progressView_->setMinMax(0, 1);
    progressView_->setDisplayedWhenStopped(true);
    panel->addSubview(progressView_);
    cancelButton_ = new TLImageButton(Rect((s.width - 120) / 2, s.height / 2 - 80, 120, 32));
    cancelButton_->setToGenericImages();
    cancelButton_->setBordered(true);
    cancelButton_->setHandler([this](platform::ui::Control*) { tapCancel(); });
    panel->addSubview(cancelButton_);
    root->addSubview(panel);
    // showPanel() hides myView_, so it has to be the panel; hiding the root would take the pages
    // away too.
    myView_ = panel;
    return root;
}

// Finds the importer and gets it loading. There are three ways out: no importer, which leads to
// the failure alert; an importer that has already finished, whose result is delivered by hand; and
// a background load that reports through the listener.
void ImportWizardViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    titleLabel_->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_LOADING_DATA")));
    waitingProgressLabel_->setStringValue(fileNameOf(url_));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    progressView_->setIndeterminate(false);
    progressView_->setDoubleValue(0);
    if (!importer_)
        importer_ = FinanceDataImporterFactory::importerForURL(url_);
    if (!importer_) {
        // No importer reads the file: say so instead of loading forever.
        logMessage("Import", LogLevel::Warning, "No importer reads %@", fileNameOf(url_));
        // Queued so that loading the view completes before the alert asks for that view and its
        // window. The QPointer covers a driver destroyed in between.
        QPointer<ImportWizardViewController> self(this);
        platform::performOnMainThread([self] {
            if (self)
                self->showLoadFailure();
        });
        return;
    }
    // The delegate is in place before the load starts, so that even an early callback finds it.
    listener_ = std::make_shared<Listener>(this);
    importer_->setDelegate(listener_);
    // No load is started here, so the stored result is passed on in its place. It goes through the
    // main loop, so the first page is not built while this view is still loading.
    if (importer_->isLoadingFromSourceIsFinished()) {
        QPointer<ImportWizardViewController> self(this);
        const bool result = importer_->isLoadingFromSourceIsSuccessfull();
        platform::performOnMainThread([self, result] {
            if (self)
                self->financeDataImporterDidFinishDataLoading(result);
        });
        return;
    }
    importer_->loadFromSourceDataInBackgroundThread();
    progressView_->startAnimation();
    loadingPoll_.start();
}

// Moves the bar from the importer's own fraction, next to the progress callbacks. It also stops
// its timer if it ever fires outside the Loading state.
void ImportWizardViewController::pollLoadingProgress()
{
    if (!importer_ || state_ != State::Loading) {
        loadingPoll_.stop();
        return;
    }
    progressView_->setDoubleValue(importer_->loadingFraction());
}

// Null before the first page exists, and also when the top controller is not a wizard page, so
// callers must check.
ImportWizardPageViewController* ImportWizardViewController::topPage() const
{
    if (!nav_)
        return nullptr;
    return qobject_cast<ImportWizardPageViewController*>(nav_->topViewController());
}

// Panel and pages trade places: showing one hides the other. Before the first page there is no
// navigation controller and only the panel is touched.
void ImportWizardViewController::showPanel(bool panel)
{
    myView()->setHidden(!panel);
    if (nav_)
        nav_->view()->setHidden(panel);
}

// Serves the load and the final import alike, since both use the same listener. The bar runs from
// 0 to 1: 30 of 120 gives 0.25, 150 of 100 is held at 1, and an unknown total of 0 gives 0 instead
// of dividing by zero.
void ImportWizardViewController::financeDataImporterProgress(quint64 done, quint64 total)
{
    if (state_ == State::Closed || !progressView_)
        return;
    progressView_->setDoubleValue(total == 0 ? 0.0 : std::clamp(double(done) / double(total), 0.0, 1.0));
    progressView_->repaint();
}

// Accepts a result only in the Loading state, so one that arrives after a cancel or a second time
// changes nothing.
void ImportWizardViewController::financeDataImporterDidFinishDataLoading(bool result)
{
    loadingPoll_.stop();
    if (state_ != State::Loading)
        return;
    progressView()->stopAnimation();
    // A file that reads but holds nothing to import fails like an unreadable one.
    auto* csv = dynamic_cast<CSVImporter*>(importer_.get());
    // A CSV file is judged by its lines, as its columns have not been matched to anything yet.
    // Other formats need at least one account with a transaction: two accounts without any count
    // as empty.
    const bool empty = csv ? csv->csvLineArray().isEmpty()
                           : std::none_of(importer_->accountsArray().begin(), importer_->accountsArray().end(),
                                          [](const FDIAccountPtr& a) { return !a->transactionsArray.empty(); });
    if (!result || empty) {
        showLoadFailure();
        return;
    }
    progressView_->setDoubleValue(1);
    // CSV always starts with column matching, and its dates are looked at after that page. For the
    // other formats datesAreSettled() decides here whether the date page is needed, and may
    // recalculate the dates while doing so.
    if (csv)
        showFirstPage(ImportWizardPage::MatchCSV);
    else
        showFirstPage(datesAreSettled(false) ? ImportWizardPage::AccountsLink : ImportWizardPage::DateFormat);
}

// The wizard stays open behind the alert until it is answered: index 0 closes it with animation,
// index 1 without, and other values leave it as it is. The state is not changed here, so
// closeMeAnimated() still sees Loading and releases the importer.
void ImportWizardViewController::showLoadFailure()
{
    if (state_ == State::Closed)
        return;
    ImportWizardAlert alert;
    alert.titleKey = QStringLiteral("ALERT_TITLE_IMPORT_FAILED");
    alert.messageText = fillPlaceholders(LSTR(QStringLiteral("ALERT_MSG_IMPORT_FAILED_A")), {fileNameOf(url_)});
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    QPointer<ImportWizardViewController> self(this);
    alert.answered = [self](long index) {
        if (!self)
            return;
        if (index == 0)
            self->closeMeAnimated(true);
        else if (index == 1)
            self->closeMeAnimated(false);
    };
    ImportWizardAlerts::show(alert);
}

// True means the user need not be asked for a date format. This is more than a query, as it may
// recalculate the importer's dates. Two or more acceptable formats always give false: if every
// date looks like 03/04/2024, day first and month first both fit and only the user can tell.
bool ImportWizardViewController::datesAreSettled(bool afterColumnMatching)
{
    if (!importer_)
        return false;
    const QStringList acceptable = importer_->transactionsAcceptableDatesFormats();
    if (acceptable.size() == 1) {
        // One format is left, and it is tried on the last transaction of the last account. With no
        // account, or none in the last one, last stays null and the check below decides.
        FDITransactionPtr last;
        const auto& accounts = importer_->accountsArray();
        if (!accounts.empty() && !accounts.back()->transactionsArray.empty())
            last = accounts.back()->transactionsArray.back();
        if (last && TLDateUtils::isDateFormatAcceptable(acceptable.first(), importer_->transactionsDatesSeparator(), last->dateStr())) {
            importer_->recalculateDatesUsingFormat(acceptable.first());
            return true;
        }
    }
    // The importer already has a format and at most one is acceptable. After column matching the
    // dates are recalculated with that single one; with none acceptable they stay as they are.
    if (!importer_->transactionsDatesFormat().isEmpty() && acceptable.size() < 2) {
        if (afterColumnMatching && acceptable.size() == 1)
            importer_->recalculateDatesUsingFormat(acceptable.first());
        return true;
    }
    return false;
}

std::optional<ImportWizardPage> ImportWizardViewController::controllerClassNextTo(ImportWizardPageViewController* page)
{
    if (!page)
        return std::nullopt;
    return nextAfter(page->pageKind());
}

// The route through the pages; no value means that nothing is left to ask and the import can run.
// With categories and payees it goes accounts, categories, payees. With payees only it goes
// accounts, payees, payee categories. Duplicates come last, if there are any. Each step leads to a
// later kind, so the loop in pushNextPageAfter() always ends.
std::optional<ImportWizardPage> ImportWizardViewController::nextAfter(ImportWizardPage kind)
{
    if (!importer_)
        return std::nullopt;
    const bool hasCategories = !importer_->categoriesArray().empty();
    const bool hasPayees = !importer_->payeesArray().isEmpty();
    // Called only when the link pages are done, so duplicates are looked for after the user's
    // choices there and not before.
    auto duplicatesOrEnd = [this]() -> std::optional<ImportWizardPage> {
        if (importer_->findTransactionsDuplicates())
            return ImportWizardPage::Duplicates;
        return std::nullopt;
    };
    switch (kind) {
    case ImportWizardPage::MatchCSV:
        return datesAreSettled(true) ? ImportWizardPage::AccountsLink : ImportWizardPage::DateFormat;
    case ImportWizardPage::DateFormat:
        return ImportWizardPage::AccountsLink;
    case ImportWizardPage::AccountsLink:
        if (hasCategories)
            return ImportWizardPage::CategoriesLink;
        if (hasPayees)
            return ImportWizardPage::PayeesLink;
        return duplicatesOrEnd();
    case ImportWizardPage::CategoriesLink:
        if (hasPayees)
            return ImportWizardPage::PayeesLink;
        return duplicatesOrEnd();
    case ImportWizardPage::PayeesLink:
        // Only a file that brings no categories of its own gets the page that links payees to
        // categories.
        if (!hasCategories)
            return ImportWizardPage::PayeeCategoryLink;
        return duplicatesOrEnd();
    case ImportWizardPage::PayeeCategoryLink:
        return duplicatesOrEnd();
    case ImportWizardPage::Duplicates:
        return std::nullopt;
    }
    return std::nullopt;
}

std::unique_ptr<ImportWizardPageViewController> ImportWizardViewController::makePage(ImportWizardPage kind)
{
    std::unique_ptr<ImportWizardPageViewController> page;
    switch (kind) {
    case ImportWizardPage::MatchCSV: page = std::make_unique<MatchCSVViewController>(); break;
    case ImportWizardPage::DateFormat: page = std::make_unique<ImportDateFormatSelectViewController>(); break;
    case ImportWizardPage::AccountsLink: page = std::make_unique<ImportAccountsLinkViewController>(); break;
    case ImportWizardPage::CategoriesLink: page = std::make_unique<ImportCategoriesLinkViewController>(); break;
    case ImportWizardPage::PayeesLink: page = std::make_unique<ImportPayeesLinkViewController>(); break;
    case ImportWizardPage::PayeeCategoryLink: page = std::make_unique<ImportCategoriesPayeeLinkViewController>(); break;
    case ImportWizardPage::Duplicates: page = std::make_unique<ImportTransactionsDuplicatesViewController>(); break;
    }
    if (page) {
        // Asking for the view first makes it exist before the page is handed its delegate and
        // importer.
        page->view();
        page->setDelegate(this);
        page->setImporter(importer_);
    }
    return page;
}

// Makes the page the root of a new navigation stack and swaps the panel for it. pages_ takes
// ownership and must do so before the stack gets the plain pointer. The state becomes Pages first,
// because skipping on from here can reach the final import, which sets the state itself.
void ImportWizardViewController::showFirstPage(ImportWizardPage kind)
{
    auto page = makePage(kind);
    if (!page)
        return;
    ImportWizardPageViewController* p = page.get();
    pages_.push_back(std::move(page));
    state_ = State::Pages;
    nav_ = std::make_unique<TLNavigationController>(p);
    View* nv = nav_->view();
    nv->setFrame(view()->bounds());
    nv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    view()->addSubview(nv);
    p->view()->setFrame(nv->bounds());
    p->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    showPanel(false);
    p->viewWillAppear(true);
    // A skipped first page still serves as the root of the stack; the next wanted page is pushed
    // on top of it.
    if (p->needsToBeSkipped())
        pushNextPageAfter(p);
}

// Walks the route until a page wants to be shown, or starts the import when the route ends. If the
// payees page after accounts asks to be skipped, the search goes on from payees, not from
// accounts, so it cannot pick the same page again.
void ImportWizardViewController::pushNextPageAfter(ImportWizardPageViewController* page)
{
    ImportWizardPage from = page->pageKind();
    while (true) {
        const auto next = nextAfter(from);
        if (!next) {
            runFinalImport();
            return;
        }
        from = *next;
        auto created = makePage(*next);
        if (!created)
            continue;
        ImportWizardPageViewController* p = created.get();
        pages_.push_back(std::move(created));
        // A skipped page is never pushed, so going back passes over it. It stays in pages_, which
        // is cleared only when the driver is destroyed.
        if (p->needsToBeSkipped())
            continue;
        p->view()->setFrame(nav_->view()->bounds());
        p->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        nav_->pushViewController(p, true);
        p->viewWillAppear(true);
        return;
    }
}

// The state check stops a repeated Next from starting a second import once the first is running.
void ImportWizardViewController::importWizardPageViewControllerWantNextStep(ImportWizardPageViewController* page)
{
    if (state_ != State::Pages)
        return;
    pushNextPageAfter(page);
}

void ImportWizardViewController::importWizardPageViewControllerWantPrevStep(ImportWizardPageViewController*)
{
    if (state_ != State::Pages || !nav_)
        return;
    nav_->popViewControllerAnimated(true);
    // The navigation controller names itself as top when no page is left, so going back from the
    // first page closes the wizard. Otherwise the uncovered page is told that it appears again and
    // can refresh itself.
    if (nav_->topViewController() == nav_.get())
        closeMeAnimated(true);
    else if (auto* top = topPage())
        top->viewWillAppear(true);
}

void ImportWizardViewController::importWizardPageViewControllerWantCancel(ImportWizardPageViewController*)
{
    closeMeAnimated(true);
}

// What Cancel does depends on the state. While loading or on a page the wizard closes at once.
// During the import it only asks for a stop and stays open until finishFinalImport() gets the
// answer. Further cancels are ignored.
void ImportWizardViewController::tapCancel()
{
    switch (state_) {
    case State::Loading:
        releaseImporter();
        closeMeAnimated(true);
        break;
    case State::Importing:
        // The commit stops before its next batch; the facade then takes back what it stored.
        state_ = State::Cancelling;
        importer_->requestStopImport();
        titleLabel()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_CANCELLING")));
        cancelButton()->setEnabled(false);
        break;
    case State::Pages:
        closeMeAnimated(true);
        break;
    case State::Cancelling:
    case State::Closed:
        break;
    }
}

// Brings the loading panel back with new texts and a bar set to 0, then starts the asynchronous
// import. The state changes before the call, so Cancel already means "stop the import" when the
// first progress arrives.
void ImportWizardViewController::runFinalImport()
{
    auto* facade = TalloraManager::sharedManager();
    if (!facade || !importer_)
        return;
    state_ = State::Importing;
    showPanel(true);
    titleLabel()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_PLEASE_WAIT")));
    waitingProgressLabel()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_PLEASE_WAIT")));
    cancelButton()->setEnabled(true);
    progressView()->setDoubleValue(0);
    progressView()->setHidden(false);
    progressView()->startAnimation();
    if (!listener_)
        listener_ = std::make_shared<Listener>(this);
    importer_->setDelegate(listener_);
    // The answer may come after the wizard is gone; it is then dropped.
    QPointer<ImportWizardViewController> self(this);
    facade->importDataFromImporterAsync(importer_, [self](const OptionalError& error) {
        if (self)
            self->finishFinalImport(!error.has_value());
    });
}

// A cancelled import that failed closes without an alert, as that is what the user asked for. If
// the cancel came too late and the import succeeded, the normal success text with its counts is
// shown. A failure without a cancel gives the reason, with an extra sentence if records were
// refused, and the counts.
void ImportWizardViewController::finishFinalImport(bool success)
{
    if (state_ == State::Closed)
        return;
    progressView()->stopAnimation();
    const bool cancelled = state_ == State::Cancelling;
    const ImportCounts counts = importer_->importCounts();
    if (cancelled && !success) {
        logMessage("Import", LogLevel::Info, "Import of %@ cancelled; nothing was kept", fileNameOf(url_));
        closeMeAnimated(true);
        return;
    }
    ImportWizardAlert alert;
    alert.cancelKey = QStringLiteral("BTN_DISMISS");
    if (success) {
        alert.messageText = LSTR(QStringLiteral("ALERT_IMPORT_SUCCESSFULL")) + QLatin1Char('\n') + countsText(counts);
    } else {
        alert.titleKey = QStringLiteral("ALERT_TITLE_IMPORT_FAILED");
        QString reason = LSTR(QStringLiteral("ALERT_MSG_IMPORT_NOT_STORED"));
        if (counts.failed > 0)
            reason += QLatin1Char(' ') + LSTR(QStringLiteral("ALERT_MSG_IMPORT_RECORDS_REFUSED"));
        alert.messageText = reason + QLatin1Char('\n') + countsText(counts);
    }
    ImportWizardAlerts::show(alert);
    closeMeAnimated(true);
}

// The one way out of the wizard. The loading check must come before the state is overwritten, or a
// running loader would not be released. Closed is set before the sheet is stopped and the signal
// sent, so a call coming back from either returns at the top and closed() is sent once.
void ImportWizardViewController::closeMeAnimated(bool animated)
{
    if (state_ == State::Closed)
        return;
    if (state_ == State::Loading)
        releaseImporter();
    state_ = State::Closed;
    loadingPoll_.stop();
    // Without a sheet set, closing only sends the signal.
    if (sheet_) {
        sheet_->setAnimateClose(animated);
        sheet_->stopModal();
    }
    emit closed();
}

// Returns true when the key was used. On the pages every key, Escape included, is left to the top
// page. While loading or importing, Escape acts like the Cancel button; once a cancel is under way
// it is no longer taken.
bool ImportWizardViewController::processKeyPressing(QKeyEvent* event)
{
    if (!event)
        return false;
    if (state_ == State::Pages) {
        if (auto* top = topPage())
            return top->processKeyPressing(event);
        return false;
    }
    if (event->key() == Qt::Key_Escape && (state_ == State::Loading || state_ == State::Importing)) {
        tapCancel();
        return true;
    }
    return false;
}

bool ImportWizardViewController::handleSpecilaKeyStroke(QKeyEvent* event)
{
    return processKeyPressing(event);
}
