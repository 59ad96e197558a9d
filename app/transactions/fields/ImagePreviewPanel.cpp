/*
 * Shows a set of pictures one at a time in a window that is built on first use and then reused.
 * showImages() turns the pictures into file-backed items, and showItem() loads the current item's
 * file and refreshes the title and buttons. The buttons and the arrow keys both end in showItem(),
 * whose range check makes a step past either end do nothing. Closing drops the items but keeps the
 * window for the next call.
 */
#include "app/transactions/fields/ImagePreviewPanel.h"

#include "app/toolkit/BaseViews.h"
#include "app/transactions/fields/StoredImageData.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <QKeyEvent>
#include <QWidget>

using namespace platform::ui;

namespace {
constexpr double kWidth = 720;
constexpr double kHeight = 560;
} // namespace

ImagePreviewPanel::ImagePreviewPanel() = default;

ImagePreviewPanel::~ImagePreviewPanel()
{
    close();
}

void ImagePreviewPanel::build()
{
    // Later calls return here, so the controls, handlers and filters are set up once.
    if (window_)
        return;
    window_ = std::make_unique<Window>(Rect{160, 80, kWidth, kHeight}, Window::Titled | Window::Closable | Window::Resizable);
    auto* content = new TLView({0, 0, kWidth, kHeight});
    content->setBackgroundColor(QColor(36, 38, 42));
    content->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    window_->setContentView(content);
    auto* picture = new ImageView({16, 56, kWidth - 32, kHeight - 72});
    picture->setImageScaling(ImageView::ProportionallyUpOrDown);
    picture->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    picture->unregisterDraggedTypes();
    content->addSubview(picture);
    picture_ = picture;
    auto* title = TextField::label(QString(), {120, 12, kWidth - 240, 30});
    title->setTextColor(QColor(235, 235, 235));
    title->setAlignment(Qt::AlignCenter);
    title->setAutoresizingMask(View::WidthSizable);
    content->addSubview(title);
    title_ = title;
    auto* prev = new Button({16, 12, 90, 30});
    prev->setTitle(QStringLiteral("\u2039"));
    content->addSubview(prev);
    previous_ = prev;
    auto* nxt = new Button({kWidth - 106, 12, 90, 30});
    nxt->setTitle(QStringLiteral("\u203a"));
    nxt->setAutoresizingMask(View::MinXMargin);
    content->addSubview(nxt);
    next_ = nxt;
    QPointer<ImagePreviewPanel> self(this);
    prev->setHandler([self](Control*) {
        if (self)
            self->previous();
    });
    nxt->setHandler([self](Control*) {
        if (self)
            self->next();
    });
    // A key press goes to the focused widget first, so the filter sits on the window's widget and
    // on its descendants. The loop must follow the creation of the controls, because it reaches
    // only widgets that exist by then.
    window_->widget()->installEventFilter(this);
    for (QWidget* w : window_->widget()->findChildren<QWidget*>())
        w->installEventFilter(this);
    // Closing the window by its own button takes the same path as Escape, so the items are
    // released there too.
    connect(window_.get(), &Window::didClose, this, [self] {
        if (self)
            self->close();
    });
}

void ImagePreviewPanel::showImages(const std::vector<QImage>& images, long index, Window* parent)
{
    // The files of an earlier preview go first.
    items_.clear();
    for (size_t i = 0; i < images.size(); ++i) {
        // The number comes from the place in the input, so a skipped picture leaves a gap: if the
        // second of three fails, the titles are "Image 1" and "Image 3".
        auto item = PreviewImageQuickLookObject::initWithOriginalImageObject(images[i], QStringLiteral("Image %1").arg(i + 1));
        if (item)
            items_.push_back(std::move(item));
    }
    if (items_.empty())
        return;
    build();
    if (parent)
        window_->setFrameOrigin({parent->frame().x() + 40, parent->frame().y() + 40});
    // An index out of range is pulled to the nearest item: with three items, 9 becomes 2 and -1
    // becomes 0. The list is known not to be empty here, so the upper bound is at least 0.
    showItem(std::clamp<long>(index, 0, long(items_.size()) - 1));
    window_->makeKeyAndOrderFront();
}

void ImagePreviewPanel::showItem(long index)
{
    if (index < 0 || index >= long(items_.size()) || !window_)
        return;
    current_ = index;
    PreviewImageQuickLookObject* item = items_[size_t(index)].get();
    // Read from the item's file each time it is shown. If that fails, a substitute image replaces
    // the previous picture and the title still moves on.
    storedimages::LoadResult r = storedimages::loadImageFile(item->resolvedFileURL());
    picture_->setImage(r.ok() ? r.image : storedimages::emptyImage());
    title_->setStringValue(QStringLiteral("%1  (%2 / %3)").arg(item->previewItemTitle()).arg(index + 1).arg(items_.size()));
    window_->setTitle(item->previewItemTitle());
    // Each button is enabled only if there is an item on its side. At index 0 of 3 the title ends
    // in (1 / 3), with previous off and next on.
    previous_->setEnabled(index > 0);
    next_->setEnabled(index + 1 < long(items_.size()));
}

void ImagePreviewPanel::next() { showItem(current_ + 1); }
void ImagePreviewPanel::previous() { showItem(current_ - 1); }

void ImagePreviewPanel::close()
{
    items_.clear();
    // After this, next() asks for index 0 of an empty list and showItem() returns at once.
    current_ = -1;
    // The visibility test lets close() be called again, as from didClose or the destructor,
    // without hiding the window twice.
    if (window_ && window_->isVisible())
        window_->orderOut();
}

bool ImagePreviewPanel::isVisible() const
{
    return window_ && window_->isVisible();
}

bool ImagePreviewPanel::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    // Returning true keeps these keys from the focused control, even when a step at either end
    // changes nothing.
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_Right: next(); return true;
    case Qt::Key_Left: previous(); return true;
    default: return false;
    }
}
