// Shared main of every test executable: an isolated home folder, the Qt
// application object on the offscreen platform, then GoogleTest. Tests of the
// library run under a QGuiApplication; tests of widgets (built with
// TALLORA_TEST_WIDGETS) under a QApplication.
#include "TestSupport.h"

#include "core/manager/StoreClosing.h"
#include "platform/crypto/SecretStore.h"

#ifdef TALLORA_TEST_WIDGETS
#include "platform/web/WebEngineSetup.h"

#include "platform/ui/Application.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Nothing a test does may touch the real home folder: every location the
    // library asks for resolves inside a temporary folder of this run.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tallora-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    // Whatever the caller's shell exported: no folder of the desktop session
    // (every XDG_ variable goes; the home folder sets its own) and none the
    // program would take over its usual ones. Programs the tests start
    // inherit this environment.
    testsupport::clearCallersFolders();
    testsupport::useHomeFolder(home.path());
    // Nor the desktop's secret service: secrets live for the run only, but
    // on the private keyring of tests/support/with-keyring.sh.
    if (qEnvironmentVariableIsEmpty("TALLORA_TEST_KEYRING"))
        platform::crypto::SecretStore::useRunOnlyStore();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", qgetenv("TZ").isEmpty() ? QByteArray("UTC") : qgetenv("TZ"));

#ifdef TALLORA_TEST_WIDGETS
    // The web engine needs its shared OpenGL context before the application
    // object. CI runs the tests as root in a container, where the engine's
    // sandbox cannot start: the test runner alone switches it off, as root only.
    platform::web::prepareWebEngine({.allowUnsandboxedAsRoot = true});
#endif
    // The programs the tests start agree in advance to the same, so that a
    // run as root asks no question at start.
    qputenv("TALLORA_ALLOW_ROOT_WITHOUT_SANDBOX", "1");
    TestApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    QStandardPaths::setTestModeEnabled(false);
    testsupport::pinServiceHostsToLoopback();
#ifdef TALLORA_TEST_WIDGETS
    // Widgets are measured in the program's own interface font.
    platform::ui::useInterfaceFont(QStringLiteral("en"));
#endif

    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The end of a run is an ordinary exit too: the shared store is closed.
    closeSharedStore();
    return status;
}
