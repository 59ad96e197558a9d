// Program entry of macTallora.
#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Application.h"

#include <QTimer>
#include <exception>

int main(int argc, char** argv)
{
    platform::ui::GuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALLORA_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tallora"));

    ShellFacade::shared()->initSyncServiceConfig();
    StringsLocalizer::sharedStringsLocalizer()->setupCurrentLanguage();
    int status = 0;
    try {
        initLogs();
        macTalloraAppDelegate delegate;
        platform::ui::Application::shared()->setDelegate(&delegate);
        QTimer::singleShot(0, [&delegate] { delegate.applicationDidFinishLaunching(); });
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, [&delegate](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                delegate.applicationDidBecomeActive();
            else if (s == Qt::ApplicationInactive)
                delegate.applicationWillResignActive();
        });
        status = app.exec();
        // An exception that ended the loop is a failure, whatever exec answered.
        if (status == 0 && !platform::ui::GuiApplication::lastFailure().isEmpty())
            status = 1;
        platform::ui::Application::shared()->setDelegate(nullptr);
    } catch (const std::exception& e) {
        logMessage("NSLog", LogLevel::Error, "Exception: %@", QString::fromUtf8(e.what()));
        status = 1;
    } catch (...) {
        logMessage("NSLog", LogLevel::Error, "Exception: %@", QStringLiteral("unknown exception"));
        status = 1;
    }
    return status;
}
