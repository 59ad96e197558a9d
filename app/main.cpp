// Program entry of macTallora.
#include <QApplication>
#include <QMainWindow>

#include "core/foundation/Logging.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tallora"));
    QCoreApplication::setApplicationName(QStringLiteral("macTallora"));
    initLogs();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tallora"));
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
