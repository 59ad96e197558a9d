// Program entry of macTallora.
#include "app/accounts/AccountForms.h"
#include "app/accounts/TLAccountsViewController.h"
#include "app/accounts/investments/TLInvestmentAccountsViewController.h"
#include "app/accounts/wizard/CreateAccountWizardViewController.h"
#include "app/dashboard/TLDashboardViewController.h"
#include "app/import/ImportWizardSheetController.h"
#include "app/onlinebanking/OnlineBankConnectVCManager.h"
#include "app/onlinebanking/SaltEdgeConnectWebVC.h"
#include "app/onlinebanking/YodleeConnectVC.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "app/settings/TLBackupManager.h"
#include "app/settings/TLPreferencePanelController.h"
#include "app/settings/sync/SyncBackupSettingsViewController.h"
#include "app/shell/FirstPaint.h"
#include "app/shell/QuenvaleMainWindow.h"
#include "app/shell/RootStartNotice.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/MainContentViewController.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/macTalloraViewController.h"
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraManager.h"
#include "app/transactions/forms/InvestmentTransactionVC.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "app/reports/forms/ReportsForms.h"
#include "app/planning/bills/TLBillsViewController.h"
#include "app/planning/budgets/BudgetForms.h"
#include "app/planning/budgets/TLBudgetsViewController.h"
#include "app/reports/TLReportsViewController.h"
#include "app/transactions/forms/TransactionWindows.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/StoreClosing.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PersistentStore.h"
#include "platform/system/SingleInstance.h"
#include "platform/system/TerminationSignals.h"
#include "platform/ui/Application.h"
#include "platform/ui/FontWarmUp.h"
#include "platform/web/WebEngineSetup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QBasicTimer>
#include <algorithm>
#include <ctime>
#include <unistd.h>
#include <exception>

namespace {

// The files and URLs the program was started with; files as absolute paths,
// since a running program that takes them over has another working folder.
QStringList startArguments()
{
    QStringList out;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QString& a = all[i];
        if (a.isEmpty() || a.startsWith(QLatin1Char('-')))
            continue;
        out << (a.contains(QLatin1String("://")) ? a : QFileInfo(a).absoluteFilePath());
    }
    return out;
}

// With TALLORA_STARTUP_PROBE naming a file, the program writes there how
// long after TALLORA_STARTUP_PROBE_T0 (the starter's CLOCK_MONOTONIC, in
// nanoseconds; else this main's start) its first window was painted
// ("window_ms") and then the first screen's rows with no search left
// ("rows_ms"), and ends at once: what the start-up benchmark of the whole
// process reads. Without the variable nothing of it runs.
class StartupProbe : public QObject {
public:
    StartupProbe(QString path, macTalloraAppDelegate** delegate) : m_path(std::move(path)), m_delegate(delegate)
    {
        bool ok = false;
        m_t0 = qEnvironmentVariable("TALLORA_STARTUP_PROBE_T0").toLongLong(&ok);
        if (!ok)
            m_t0 = now();
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (m_windowMs < 0 && e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) {
            m_windowMs = sinceStart();
            write(QStringLiteral("window_ms=%1\n").arg(m_windowMs));
            m_poll.start(2, this);
        }
        return false;
    }

    void timerEvent(QTimerEvent*) override
    {
        macTalloraAppDelegate* delegate = *m_delegate;
        macTalloraViewController* main = delegate ? delegate->mainWindowController() : nullptr;
        auto* screen = main ? dynamic_cast<TLAccountsViewController*>(main->mainContentViewController()->accountsScreen()) : nullptr;
        TLBaseTransactionTableViewController* list = screen ? screen->transactionsTableViewController() : nullptr;
        TalloraManager* facade = TalloraManager::existingSharedManager();
        if (!list || !facade || facade->searchThreadsManager()->runningSearchCount() != 0
            || std::none_of(list->rows().begin(), list->rows().end(), [](const TransactionListRow& r) { return isTransactionRow(r); }))
            return;
        list->tableView()->displayIfNeeded();
        main->window()->widget()->repaint();
        write(QStringLiteral("rows_ms=%1\n").arg(sinceStart()));
        ::_exit(0);
    }

private:
    static qint64 now()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    double sinceStart() const { return double(now() - m_t0) / 1e6; }
    void write(const QString& line) const
    {
        QFile out(m_path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Append))
            out.write(line.toUtf8());
    }

    QString m_path;
    macTalloraAppDelegate** m_delegate;
    qint64 m_t0 = 0;
    double m_windowMs = -1;
    QBasicTimer m_poll;
};

} // namespace

int main(int argc, char** argv)
{
    // Before the application object: the web engine shares one OpenGL
    // context with the widgets. Its sandbox stays on.
    platform::web::prepareWebEngine();
    // Whether the book must be migrated decides the first window: the book's
    // model is built beside the application object, and the store's version
    // read (once the folder is this program's) beside the registrations.
    MigrationQuestion migrationQuestion;
    platform::ui::GuiApplication app(argc, argv);
    // The fonts are read beside the rest of the start: the main window's
    // text needs them. A start that hands over waits for them to end.
    platform::ui::FontWarmUp fonts;
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLORA_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tallora"));

    // Logging starts first, so that a user who switched it on also sees why
    // a start ended at once (the hand-over below).
    initLogs();
    // A request to end may come as soon as later starts can find this one
    // (right after the folder is taken, while the book still opens): it waits
    // in the signal pipe until the loop runs, and is then handled as a quit.
    platform::TerminationSignals::install([](int) { QCoreApplication::exit(0); });

    // One program per data folder: a second one would keep its own copy of
    // the book in memory and overwrite what the first one saved.
    // A restore that a crash cut short is finished or undone before the
    // folder is used: one whole book either way.
    BackupWork::finishOrUndoInterruptedRestore(FSHelper::applicationDataDirectory());
    platform::SingleInstance instance(FSHelper::applicationDataDirectory());
    macTalloraAppDelegate* running = nullptr;
    const QStringList arguments = startArguments();
    switch (instance.acquire(arguments, [&running](const QStringList& handed) {
        if (running)
            running->applicationDidReceiveHandOver(handed);
    })) {
    case platform::SingleInstance::Outcome::HandedOver:
        return 0;
    case platform::SingleInstance::Outcome::Failed:
        return 1;
    case platform::SingleInstance::Outcome::Primary:
        // A store that an old version kept in the documents folder moves in first.
        TalloraManager::moveAppFilesToHiddenPlace();
        migrationQuestion.ask(DataAccessor::persistentStoreURL());
        break;
    case platform::SingleInstance::Outcome::Unguarded:
        break;
    }

    shell::WritesHeldUntilFirstPaint heldWrites;
    ShellFacade::shared()->initSyncServiceConfig();
    TLAccountsViewController::registerInAccountsSection();
    TLInvestmentAccountsViewController::registerInAccountsSection();
    InvestmentTransactionVC::registerForms();
    AccountForms::registerForms();
    TransactionWindows::registerWithSideBar();
    TLBillsViewController::registerInScheduledSection();
    BudgetForms::registerWithSideBar();
    TLBudgetsViewController::registerInBudgetsSection();
    reports::TLReportsViewController::registerInReportsSection();
    TLDashboardViewController::registerInDashboardSection();
    CreateAccountWizardViewController::registerSideBarForm();
    reports::ReportsForms::registerForms();
    ImportWizardSheetWindowController::registerWithShell();
    TLPreferencePanelController::registerWithShell();
    SyncBackupSettingsViewController::registerWithShell();
    // Each provider's connect screen, and the refresh entry's reconnect and refresh screens.
    SaltEdgeConnectWebVC::registerPage();
    OnlineBankConnectVCManager::setSharedManager(std::make_shared<OnlineBankConnectVCManager>());
    OnlineBankConnectVC::registerPage<YodleeConnectVC>(YodleeBankService::classServiceId());
    // A list's receipt request shows the images in the main window's preview.
    TransactionFormHooks::setReceiptPreviewToggle([](platform::ui::Window*, const std::shared_ptr<Transaction>& t, int imageNum) {
        if (auto* app = macTalloraAppDelegate::sharedDelegate())
            app->togglePreviewPanel(std::static_pointer_cast<Object>(t), imageNum);
    });
    StringsLocalizer::sharedStringsLocalizer()->setupCurrentLanguage();
    platform::ui::useInterfaceFont(StringsLocalizer::sharedStringsLocalizer()->locale());
    // Before the first web view: as root the user chooses how (or whether) to go on.
    if (!RootStartNotice::confirmStart())
        return 0;
    int status = 0;
    try {
        macTalloraAppDelegate delegate;
        std::unique_ptr<StartupProbe> probe;
        if (const QString path = qEnvironmentVariable("TALLORA_STARTUP_PROBE"); !path.isEmpty())
            probe = std::make_unique<StartupProbe>(path, &running);
        // Ctrl-W closes the key window, or quits from the main window.
        QuenvaleApplication closeKeys;
        running = &delegate;
        platform::ui::Application::shared()->setDelegate(&delegate);
        // The main window shows before the book opens, and the book opens into it.
        delegate.showMainWindowFrame(&migrationQuestion);
        platform::ui::Window* frame = delegate.mainWindowFrame();
        shell::launchAfterFirstPaint(frame ? frame->widget() : nullptr, [&delegate, &heldWrites, arguments] {
            heldWrites.launchStarts();
            delegate.applicationDidFinishLaunching();
            if (!arguments.isEmpty())
                delegate.applicationDidReceiveHandOver(arguments);
        });
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, [&delegate](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                delegate.applicationDidBecomeActive();
            else if (s == Qt::ApplicationInactive)
                delegate.applicationWillResignActive();
        });
        // The system asks the program to end (logout, shutdown, kill): no
        // question to the user, the same last work as a quit.
        platform::TerminationSignals::install([&delegate](int) {
            delegate.applicationWillTerminate();
            QCoreApplication::exit(0);
        });
        status = app.exec();
        // An exception that ended the loop is a failure, whatever exec answered.
        if (status == 0 && !platform::ui::GuiApplication::lastFailure().isEmpty())
            status = 1;
        // Closing the last window ends the loop without a quit request.
        if (status == 0)
            delegate.applicationWillTerminate();
        // Windows go while the application object still stands.
        TLPreferencePanelController::resetShared();
        SyncBackupSettingsViewController::resetShared();
        OnlineBankConnectVCManager::setSharedManager(nullptr);
        TLBackupManager::resetSharedInstance();
        running = nullptr;
        platform::TerminationSignals::install({});
        platform::ui::Application::shared()->setDelegate(nullptr);
    } catch (const std::exception& e) {
        logMessage("NSLog", LogLevel::Error, "Exception: %@", QString::fromUtf8(e.what()));
        status = 1;
    } catch (...) {
        logMessage("NSLog", LogLevel::Error, "Exception: %@", QStringLiteral("unknown exception"));
        status = 1;
    }
    // Whatever ended the run, the main file alone holds every saved change.
    closeSharedStore();
    return status;
}
