#pragma once
// One item of the receipt preview: a JPEG copy of an attachment picture in a
// private folder of this process (mode 0700; the file 0600, created
// exclusively), its title, and a small icon made on a shared pool of two
// threads. The file goes when the item is told to delete it or is released.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class PreviewImageQuickLookObject : public QObject {
    Q_OBJECT
public:
    // Null when the copy could not be written.
    static std::unique_ptr<PreviewImageQuickLookObject> initWithOriginalImageObject(const QImage& image, const QString& title);
    ~PreviewImageQuickLookObject() override;

    void manuallyDeleteFile();
    QUrl previewItemURL() const;
    QString previewItemTitle() const { return title_; }
    QString imageTitle() const { return title_; }
    QString resolvedFileURL() const { return path_; }
    // The icon held now: the generic picture icon at first, the thumbnail
    // once it has been made (the first call starts it).
    QImage iconImage();
    void setIconImage(const QImage& icon);
    QString description() const;

    // The private folder of the previews (made on first use).
    static QString previewFolder();
    // Waits until every queued icon is made (tests and shutdown).
    static void waitForIcons(int msecs);

signals:
    void iconImageChanged();

private:
    PreviewImageQuickLookObject() = default;
    QString title_;
    QString path_;
    QImage icon_;
    bool iconRequested_ = false;
};
