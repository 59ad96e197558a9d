/*
 * Writes a picture as a JPEG into a per-process temporary folder and hands out its path, title and
 * a small icon. The factory encodes in memory, writes the file, and only then creates the item, so
 * an item starts with a complete file that it owns and removes. The first icon request returns a
 * generic file icon and queues a thumbnail job; the result is posted back to the application's
 * thread, where it replaces the icon and emits the change signal.
 */
#include "app/transactions/fields/PreviewImageQuickLookObject.h"

#include "core/foundation/Logging.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QThreadPool* iconPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(2);
        return p;
    }();
    return pool;
}

QTemporaryDir* folder()
{
    // QTemporaryDir makes its folder 0700; it goes when the process ends.
    static QTemporaryDir* dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tallora-previews-XXXXXX"));
    return dir;
}

bool writeExclusively(const QString& path, const QByteArray& data)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the call fail if the name already exists, so an existing file is never
    // overwritten.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    qint64 done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from the count already done. An
    // interrupted call is retried; another error removes the partial file.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            ::unlink(native.constData());
            return false;
        }
        done += n;
    }
    // Closing can report a write error that came late, so a failure here also discards the file.
    if (::close(fd) != 0) {
        ::unlink(native.constData());
        return false;
    }
    return true;
}

} // namespace

QString PreviewImageQuickLookObject::previewFolder()
{
    QTemporaryDir* d = folder();
    return d->isValid() ? d->path() : QString();
}

void PreviewImageQuickLookObject::waitForIcons(int msecs)
{
    iconPool()->waitForDone(msecs);
}

std::unique_ptr<PreviewImageQuickLookObject> PreviewImageQuickLookObject::initWithOriginalImageObject(const QImage& image, const QString& title)
{
    const QString dir = previewFolder();
    if (dir.isEmpty() || image.isNull())
        return nullptr;
    // The name is a random UUID, so the title never becomes part of a path and equal titles do not
    // collide.
    const QString path = dir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, hence the conversion to RGB32. Encoding into memory first means a
    // failed encode leaves no file behind.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90))
        return nullptr;
    if (!writeExclusively(path, data)) {
        logMessage("General", LogLevel::Info, "Preview copy not written");
        return nullptr;
    }
    std::unique_ptr<PreviewImageQuickLookObject> item(new PreviewImageQuickLookObject());
    item->title_ = title;
    item->path_ = path;
    return item;
}

PreviewImageQuickLookObject::~PreviewImageQuickLookObject()
{
    manuallyDeleteFile();
}

void PreviewImageQuickLookObject::manuallyDeleteFile()
{
    if (path_.isEmpty())
        return;
    QFile::remove(path_);
    // Clearing the path makes a second call, including the one from the destructor, do nothing,
    // and previewItemURL returns an empty URL from then on.
    path_.clear();
}

QUrl PreviewImageQuickLookObject::previewItemURL() const
{
    return path_.isEmpty() ? QUrl() : QUrl::fromLocalFile(path_);
}

QImage PreviewImageQuickLookObject::iconImage()
{
    if (!iconRequested_ && !path_.isEmpty()) {
        // Set before the job starts, so later calls return the held icon without queueing another
        // decode, even if the first one failed.
        iconRequested_ = true;
        icon_ = QFileIconProvider().icon(QFileInfo(path_)).pixmap(48, 48).toImage();
        QPointer<PreviewImageQuickLookObject> self(this);
        // The worker gets its own copy of the path and does not read the item's members, since the
        // item may be destroyed meanwhile.
        const QString path = path_;
        iconPool()->start([self, path] {
            QImageReader reader(path);
            reader.setAllocationLimit(64);
            const QSize size = reader.size();
            // Decoding straight to the target size keeps memory low: a 4000 by 3000 picture is
            // read as 48 by 36.
            if (size.isValid())
                reader.setScaledSize(size.scaled(48, 48, Qt::KeepAspectRatio));
            const QImage thumb = reader.read();
            // An unreadable file, or one deleted before the job ran, keeps the generic icon.
            if (thumb.isNull())
                return;
            // The weak pointer is tested inside the queued call, on the application object's
            // thread, and not on the pool thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, thumb] {
                    if (self)
                        self->setIconImage(thumb);
                },
                Qt::QueuedConnection);
        });
    }
    return icon_;
}

void PreviewImageQuickLookObject::setIconImage(const QImage& icon)
{
    icon_ = icon;
    emit iconImageChanged();
}

QString PreviewImageQuickLookObject::description() const
{
    return QStringLiteral("<PreviewImageQuickLookObject %1 (file path: %2)>").arg(title_, path_);
}
