/*
 * Wraps Qt's clipboard in static calls that all go through board(): without a GUI application the
 * getters return empty values and the setters do nothing. fileNames filters what urls returns.
 */
#include "platform/ui/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform::ui {

static QClipboard* board()
{
    return qGuiApp ? QGuiApplication::clipboard() : nullptr;
}

QString Pasteboard::string()
{
    QClipboard* b = board();
    return b ? b->text() : QString();
}

void Pasteboard::setString(const QString& s)
{
    if (QClipboard* b = board())
        b->setText(s);
}

QList<QUrl> Pasteboard::urls()
{
    QClipboard* b = board();
    const QMimeData* m = b ? b->mimeData() : nullptr;
    // The data may be null, so it is tested before its URLs are read.
    return m && m->hasUrls() ? m->urls() : QList<QUrl>();
}

QStringList Pasteboard::fileNames()
{
    QStringList out;
    for (const QUrl& u : urls()) {
        // Web links and other remote URLs are dropped, so the list can be shorter than that of
        // urls().
        if (u.isLocalFile())
            out << u.toLocalFile();
    }
    return out;
}

void Pasteboard::setFileNames(const QStringList& paths)
{
    QClipboard* b = board();
    if (!b)
        return;
    auto* m = new QMimeData();  // the clipboard takes it over
    QList<QUrl> list;
    for (const QString& p : paths)
        list << QUrl::fromLocalFile(p);
    m->setUrls(list);
    b->setMimeData(m);
}

void Pasteboard::clearContents()
{
    if (QClipboard* b = board())
        b->clear();
}

} // namespace platform::ui
