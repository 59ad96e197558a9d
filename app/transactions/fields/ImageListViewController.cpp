/*
 * Keeps a row of picture thumbnails and lets the user add to it from a file or remove from it by a
 * click. Three arrays run in parallel: the attachment, its image view and its button share one
 * index, and the button's tag repeats that index. Adding appends to the three, while deleting
 * erases from them and then closes the gap and renumbers the tags. A click goes through
 * tapDeleteImageButton(), which either deletes or, in read-only mode, passes the index to the
 * delegate.
 */
#include "app/transactions/fields/ImageListViewController.h"

#include "app/toolkit/FileDialogFolders.h"
#include "app/toolkit/TLImageButton.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/fields/StoredImageData.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/ReferencedEntities.h"

#include <QImageReader>
#include <QPainterPath>
#include <cmath>

using namespace platform::ui;

namespace {

// One chooser serves all controllers. While it is empty, the real file dialog runs.
ImageListViewController::FileChooser& fileChooser()
{
    static ImageListViewController::FileChooser chooser;
    return chooser;
}

// The round delete mark of a thumbnail (an invisible target in read-only mode).
class ThumbnailButton : public TLImageButton {
public:
    using TLImageButton::TLImageButton;

protected:
    void drawCell(const Rect& f, DrawContext& ctx) override
    {
        // Alpha 0 marks the read-only state, where the button covers the thumbnail and must take
        // clicks without painting over it.
        if (alpha() == 0)
            return;
        QPainter& p = ctx.painter();
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF r = ctx.toQt(f).adjusted(2, 2, -2, -2);
        p.setBrush(QColor(60, 60, 60, 210));
        p.setPen(QPen(Qt::white, 1.2));
        p.drawEllipse(r);
        const QPointF c = r.center();
        // Half the span of the cross, in proportion to the circle: a circle 16 wide gives 3.52 to
        // each side of the centre.
        const double d = r.width() * 0.22;
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        p.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
    }
};

// The picked picture wins over the stored one. An object with neither gives a null image.
QImage shownImageOf(const ImageListObject& o)
{
    if (o.picture)
        return *o.picture;
    if (o.stored)
        return imageDataOfImage(*o.stored);
    return {};
}

QStringList imageNameFilters()
{
    QStringList patterns;
    for (const QByteArray& f : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(f);
    // A PDF is attached as its first page.
    patterns << QStringLiteral("*.pdf");
    return patterns;
}

} // namespace

ImageListViewController::ImageListViewController() : TLViewController(QStringLiteral("ImageListViewController")) {}

ImageListViewController::~ImageListViewController()
{
    // A dialog that is still open is rejected before the controller goes.
    stopModalOpenPanel();
}

void ImageListViewController::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

View* ImageListViewController::buildView()
{
    auto* scroll = new ScrollView({0, 0, 300, 60});
    scroll->setHasHorizontalScroller(true);
    scroll->setHasVerticalScroller(false);
    scroll->setAutohidesScrollers(true);
    scroll->setDrawsBackground(false);
    auto* doc = new TLView({0, 0, 0, thumbnailSize_.height});
    doc->setFlipped(true);
    scroll->setDocumentView(doc);
    scroll_ = scroll;
    document_ = doc;
    return scroll;
}

View* ImageListViewController::documentView() const
{
    // document_ is null until buildView() has run, so the view is asked for first. The const_cast
    // is needed because that may build it.
    const_cast<ImageListViewController*>(this)->view();
    return document_;
}

// Appends without looking at imagesLimit_, which is checked in addImageButtonPressed() alone.
// Invalid objects are ignored.
void ImageListViewController::addImage(const ImageListObject& object, bool)
{
    if (!object.isValid())
        return;
    View* doc = documentView();
    const long n = long(imageViews_.size());
    // Each thumbnail takes a slot of its width plus the spacing on both sides. With the defaults
    // of 40 and 10 a slot is 60 wide, so the first three stand at x = 10, 70 and 130.
    const double x = std::floor(thumbnailSpacing_.width + (2 * thumbnailSpacing_.width + thumbnailSize_.width) * double(n));
    const double y = std::floor(thumbnailSpacing_.height - 10);
    auto* thumb = new ImageView({x, y, thumbnailSize_.width, thumbnailSize_.height});
    thumb->setImageScaling(ImageView::ProportionallyUpOrDown);
    thumb->setImage(shownImageOf(object));
    thumb->unregisterDraggedTypes();
    doc->addSubview(thumb);
    imageViews_.emplace_back(thumb);
    objects_.push_back(object);

    auto* button = new ThumbnailButton({0, 0, 20, 20});
    button->setBordered(false);
    if (readOnly_) {
        button->setFrame(thumb->frame());
        button->setAlpha(0);
    } else {
        button->setBackgroundImage(imageNamed(QStringLiteral("btn_delete")));
        button->setCenter(thumb->center());
    }
    // The tag is the index into the three arrays. tapDeleteImageButton() relies on it, so whatever
    // changes the order has to renumber the tags.
    button->setTag(n);
    // The handler holds a guarded pointer, so a click that comes after the controller has gone
    // does nothing.
    QPointer<ImageListViewController> self(this);
    button->setHandler([self](Control* c) {
        if (self)
            self->tapDeleteImageButton(static_cast<Button*>(c));
    });
    doc->addSubview(button);
    buttons_.emplace_back(button);
    doc->setFrameSize({(2 * thumbnailSpacing_.width + thumbnailSize_.width) * double(imageViews_.size()), thumbnailSize_.height});
}

void ImageListViewController::addImagesFromArray(const std::vector<ImageListObject>& objects, bool animated)
{
    for (const auto& o : objects)
        addImage(o, animated);
}

void ImageListViewController::deleteImage(const ImageListObject& object, bool)
{
    long index = -1;
    // Matches by shared pointer, not by pixels: a second object made with fromPicture() from the
    // same image is not found. An object that carries a picture is searched by that alone, and the
    // first match is taken.
    if (object.picture) {
        for (size_t i = 0; i < objects_.size(); ++i)
            if (objects_[i].picture == object.picture) {
                index = long(i);
                break;
            }
    } else if (object.stored) {
        for (size_t i = 0; i < objects_.size(); ++i)
            if (objects_[i].stored == object.stored) {
                index = long(i);
                break;
            }
    }
    if (index < 0)
        return;
    const size_t i = size_t(index);
    if (TLImageButton* b = buttons_[i])
        b->deleteLater(), b->removeFromSuperview();
    if (ImageView* v = imageViews_[i])
        v->deleteLater(), v->removeFromSuperview();
    buttons_.erase(buttons_.begin() + index);
    imageViews_.erase(imageViews_.begin() + index);
    // Copied before the erase, since the argument may refer to this very element of objects_, as
    // it does when the call comes from tapDeleteImageButton().
    const ImageListObject removed = objects_[i];
    objects_.erase(objects_.begin() + index);
    const double step = thumbnailSize_.width + 2 * thumbnailSpacing_.width;
    // Thumbnails after the gap move left by one slot and take their new index as tag. When index 1
    // of four goes, the old 2 and 3 become 1 and 2, and each moves 60 to the left with the default
    // sizes.
    for (size_t k = i; k < buttons_.size(); ++k) {
        if (TLImageButton* b = buttons_[k]) {
            b->setTag(long(k));
            b->setX(b->x() - step);
        }
        if (ImageView* v = imageViews_[k])
            v->setX(v->x() - step);
    }
    // Called once the three arrays agree again, so a delegate that reads the list back no longer
    // finds the removed object.
    if (delegate_)
        delegate_->imageDidRemoved(removed);
    if (View* doc = documentView())
        doc->setFrameSize({step * double(imageViews_.size()), 2 * thumbnailSpacing_.height + thumbnailSize_.height});
}

// Empties the three arrays together. Unlike deleteImage(), it does not tell the delegate.
void ImageListViewController::removeAllImages()
{
    for (auto& b : buttons_)
        if (b) {
            b->removeFromSuperview();
            b->deleteLater();
        }
    for (auto& v : imageViews_)
        if (v) {
            v->removeFromSuperview();
            v->deleteLater();
        }
    buttons_.clear();
    imageViews_.clear();
    objects_.clear();
}

void ImageListViewController::tapDeleteImageButton(Button* button)
{
    if (!button)
        return;
    const long i = button->tag();
    // Rejects a tag that no longer matches an attachment.
    if (i < 0 || i >= long(objects_.size()))
        return;
    if (readOnly_) {
        if (delegate_)
            delegate_->imageListViewController(this, i);
        return;
    }
    deleteImage(objects_[size_t(i)], true);
}

void ImageListViewController::setReadOnlyMode(bool on)
{
    // Nothing is done when the mode stays the same. addImage() places new buttons by the mode of
    // the moment, so only existing ones are converted here.
    if (on == readOnly_)
        return;
    readOnly_ = on;
    for (size_t i = 0; i < buttons_.size() && i < imageViews_.size(); ++i) {
        TLImageButton* b = buttons_[i];
        ImageView* v = imageViews_[i];
        if (!b || !v)
            continue;
        if (on) {
            // The button takes the whole thumbnail as its target, so a click anywhere on the
            // picture counts.
            b->setFrame(v->frame());
            b->setAlpha(0);
        } else {
            b->setFrame({v->x() - 10, v->y() - 10, 20, 20});
            b->setAlpha(1);
        }
    }
}

QString ImageListViewController::addImageFromFile(const QString& path)
{
    storedimages::LoadResult r = storedimages::loadImageFile(path);
    if (!r.ok())
        return r.errorKey;
    // The loaded picture gets a shared pointer of its own, so the same file added twice makes two
    // separate entries.
    addImage(ImageListObject::fromPicture(r.image), true);
    return {};
}

void ImageListViewController::addImageButtonPressed(QObject*)
{
    // A limit of 0 means no limit. With a limit of 3, the third picture can still be added and the
    // fourth attempt returns here.
    if (imagesLimit_ != 0 && imageViews_.size() >= imagesLimit_)
        return;
    // exec() runs a nested event loop, so the add action can be triggered again while the dialog
    // is open. This flag stops a second dialog.
    if (picking_)
        return;
    picking_ = true;
    QStringList chosen;
    if (fileChooser()) {
        chosen = fileChooser()(this);
    } else {
        QWidget* parent = isViewLoaded() ? view()->window() ? view()->window()->widget() : nullptr : nullptr;
        QFileDialog dialog(parent, LSTR(QStringLiteral("LBL_CHOOSE_IMAGE")), FileDialogFolders::startFolder(QStringLiteral("Pictures")));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter(LSTR(QStringLiteral("LBL_CHOOSE_IMAGE")) + QStringLiteral(" (") + imageNameFilters().join(QLatin1Char(' ')) +
                             QStringLiteral(")"));
        // Published while exec() runs so that stopModalOpenPanel() can reach the dialog, which
        // lives on this stack frame and must not be deleted through the pointer.
        panel_ = &dialog;
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles();
        // The folder is remembered even if the file is then refused, since that is decided further
        // down.
        if (!chosen.isEmpty())
            FileDialogFolders::remember(QStringLiteral("Pictures"), chosen.front());
        panel_ = nullptr;
    }
    if (!chosen.isEmpty()) {
        const QString refusal = addImageFromFile(chosen.front());
        if (!refusal.isEmpty()) {
            TransactionAlert alert;
            alert.messageKey = refusal;
            alert.cancelKey = QStringLiteral("BTN_DISMISS");
            alert.window = isViewLoaded() ? view()->window() : nullptr;
            TransactionAlerts::show(alert);
        }
    }
    panel_ = nullptr;
    picking_ = false;
}

void ImageListViewController::stopModalOpenPanel()
{
    if (!panel_)
        return;
    QPointer<QFileDialog> p = panel_;
    panel_ = nullptr;
    // Rejecting makes exec() return without acceptance, so the list of chosen files stays empty
    // and nothing is added.
    p->reject();
}
