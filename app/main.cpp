// Program entry of macTallora.
#include <QApplication>
#include <QMainWindow>

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    StringsLocalizer::sharedStringsLocalizer()->setupCurrentLanguage();
    initLogs();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tallora"));
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
