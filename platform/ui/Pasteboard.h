#pragma once
// The general pasteboard (the system clipboard): text, file names and URLs.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform::ui {

struct Pasteboard {
    static QString string();
    static void setString(const QString& s);
    // Local files on the pasteboard (copied in a file manager), in order.
    static QStringList fileNames();
    static QList<QUrl> urls();
    static void setFileNames(const QStringList& paths);
    static void clearContents();
};

} // namespace platform::ui
