// The plain Qt window the whole-process start-up benchmark compares the
// program with: an application object and one window of the program's size,
// nothing else. With TALLORA_STARTUP_PROBE it writes the time of its first
// paint as the program does and ends at once.
#include <QApplication>
#include <QFile>
#include <QWidget>
#include <ctime>
#include <unistd.h>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        const QString path = qEnvironmentVariable("TALLORA_STARTUP_PROBE");
        if (path.isEmpty())
            return;
        bool ok = false;
        const qint64 t0 = qEnvironmentVariable("TALLORA_STARTUP_PROBE_T0").toLongLong(&ok);
        const double ms = ok ? double(monotonicNs() - t0) / 1e6 : 0;
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Append))
            out.write(QStringLiteral("window_ms=%1\nrows_ms=%1\n").arg(ms).toUtf8());
        out.close();
        ::_exit(0);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window w;
    w.setWindowTitle(QStringLiteral("Plain window"));
    w.resize(1120, 739);
    w.show();
    return app.exec();
}
