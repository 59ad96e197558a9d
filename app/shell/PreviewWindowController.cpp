/*
 * Shows a set of pictures one at a time in a window and steps through them in a circle.
 * PreviewImageItem::create stores each picture in a temporary file, which goes when the last
 * shared pointer to its item does. showItems sets the list and the position, and showCurrent reads
 * the file at that position again each time. Closing the window lets go of the list.
 */
#include "app/shell/PreviewWindowController.h"

#include "core/foundation/Logging.h"
#include "core/import/FinanceDataImporterFactory.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QUuid>
#include <QVBoxLayout>

using platform::ui::Rect;
using platform::ui::Window;

// Answers null when the bytes are no readable image, when there is no temporary folder or when the
// file cannot be written. The file gets the bytes as they came, not a re-encoded picture.
std::shared_ptr<PreviewImageItem> PreviewImageItem::create(const QByteArray& data, const QString& title)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asked before read(), because the reader can answer an empty format once the image has been
    // read, and the file would then end in "img".
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    const QString folder = FinanceDataImporterFactory::temporaryImportFolder();
    if (folder.isEmpty())
        return nullptr;
    const QString path = QDir(folder).filePath(QStringLiteral("preview-%1.%2")
                                                    .arg(QUuid::createUuid().toString(QUuid::Id128),
                                                         format.isEmpty() ? QStringLiteral("img") : QString::fromLatin1(format)));
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    // Set before the first byte is written, so other users cannot read the content meanwhile;
    // repeated on the final name after the commit.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(data);
    // The commit also fails if an earlier write did, so the result of write() needs no check of
    // its own.
    if (!f.commit()) {
        logMessage("General", LogLevel::Info, "Preview image could not be written");
        return nullptr;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto item = std::make_shared<PreviewImageItem>();
    item->title = title;
    item->path = path;
    // The ratio is kept within 128 by 128: a 1024 by 512 picture gives a 128 by 64 icon.
    item->iconImage = image.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return item;
}

PreviewImageItem::~PreviewImageItem()
{
    manuallyDeleteFile();
}

void PreviewImageItem::manuallyDeleteFile()
{
    if (!path.isEmpty())
        QFile::remove(path);
    // An empty path marks the file as gone, so the destructor does nothing after a manual
    // deletion.
    path.clear();
}

PreviewWindowController::PreviewWindowController() : WindowController(QStringLiteral("PreviewWindow")) {}

PreviewWindowController::~PreviewWindowController()
{
    // Asked first, since window() would otherwise build a window only to be torn down.
    if (isWindowLoaded())
        window()->setDelegate(nullptr);
}

std::unique_ptr<Window> PreviewWindowController::loadWindow()
{
    auto w = std::make_unique<Window>(Rect(0, 0, 720, 560));
    w->setMinSize({320, 240});
    platform::ui::View* c = w->contentView();
    auto* layout = new QVBoxLayout(c);
    title_ = new QLabel(c);
    title_->setTextFormat(Qt::PlainText);  // a file's name, shown as it is
    title_->setAlignment(Qt::AlignCenter);
    image_ = new QLabel(c);
    image_->setAlignment(Qt::AlignCenter);
    image_->setMinimumSize(200, 150);
    auto* row = new QHBoxLayout();
    auto* prev = new QPushButton(QStringLiteral("\u2190"), c);
    auto* next = new QPushButton(QStringLiteral("\u2192"), c);
    // The buttons never take the focus, so arrow keys and space stay free for keyDown.
    prev->setFocusPolicy(Qt::NoFocus);
    next->setFocusPolicy(Qt::NoFocus);
    connect(prev, &QPushButton::clicked, this, [this] { showPrevious(); });
    connect(next, &QPushButton::clicked, this, [this] { showNext(); });
    row->addStretch();
    row->addWidget(prev);
    row->addWidget(title_);
    row->addWidget(next);
    row->addStretch();
    layout->addWidget(image_, 1);
    layout->addLayout(row);
    w->setDelegate(this);
    w->setNextResponder(this);
    return w;
}

void PreviewWindowController::showItems(const std::vector<std::shared_ptr<PreviewImageItem>>& items, int index)
{
    items_ = items;
    // With three items an index of 7 becomes 2 and -1 becomes 0. An empty list is handled apart
    // because its upper bound of -1 would lie below the lower one.
    index_ = items_.empty() ? 0 : std::clamp(index, 0, int(items_.size()) - 1);
    // Called to get the window loaded: until then image_ is null and showCurrent returns at once.
    window();
    showCurrent();
    window()->center();
    window()->makeKeyAndOrderFront();
}

void PreviewWindowController::showCurrent()
{
    if (!image_)
        return;
    if (items_.empty()) {
        image_->clear();
        title_->clear();
        window()->setTitle(QString());
        return;
    }
    const auto& item = items_[size_t(index_)];
    QImage img(item->path);
    // A label not yet laid out can be tiny, so 680 by 480 stands in for a width of 50 or less.
    const QSize room = image_->size().isValid() && image_->width() > 50 ? image_->size() : QSize(680, 480);
    // Pictures are only ever shrunk: in a room of 680 by 480, one of 1360 by 480 becomes 680 by
    // 240, and one that fits keeps its size.
    image_->setPixmap(QPixmap::fromImage(img.size().boundedTo(room) == img.size() ? img : img.scaled(room, Qt::KeepAspectRatio,
                                                                                                     Qt::SmoothTransformation)));
    title_->setText(item->title);
    window()->setTitle(item->title);
}

QString PreviewWindowController::shownTitle() const
{
    return title_ ? title_->text() : QString();
}

void PreviewWindowController::showNext()
{
    if (items_.empty())
        return;
    index_ = (index_ + 1) % int(items_.size());
    showCurrent();
}

void PreviewWindowController::showPrevious()
{
    if (items_.empty())
        return;
    // The count is added first because -1 % 3 is negative in C++: with three items, index 0 goes
    // to (0 + 3 - 1) % 3 = 2.
    index_ = (index_ + int(items_.size()) - 1) % int(items_.size());
    showCurrent();
}

bool PreviewWindowController::isShowing() const
{
    return isWindowLoaded() && const_cast<PreviewWindowController*>(this)->window()->isVisible();
}

void PreviewWindowController::closePreview()
{
    if (isShowing())
        window()->close();
}

bool PreviewWindowController::keyDown(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        showNext();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
        showPrevious();
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Space:
        closePreview();
        return true;
    default:
        return WindowController::keyDown(event);
    }
}

void PreviewWindowController::windowWillClose(Window*)
{
    // Released before the callback runs, so files of items that nobody else holds are already
    // removed by then.
    items_.clear();
    if (onClose_)
        onClose_();
}
