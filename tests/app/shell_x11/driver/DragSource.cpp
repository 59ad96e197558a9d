// A drag source for scripts on a virtual display: a small window that, when
// a mouse button goes down on it, starts a drag of the files named on its
// command line (as a file manager would). xdotool presses on it, moves the
// pointer over the program's window and lets go.
//
//   tallora_drag_source FILE...
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {
class Source : public QLabel {
public:
    explicit Source(QList<QUrl> urls) : urls_(std::move(urls))
    {
        setText(QStringLiteral("Drag %1 file(s) from here").arg(urls_.size()));
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("tallora-drag-source"));
        resize(220, 120);
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    }

private:
    QList<QUrl> urls_;
};
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls << QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    Source s(urls);
    s.move(0, 0);
    s.show();
    return app.exec();
}
