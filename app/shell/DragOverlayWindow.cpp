/*
 * Covers the main window with a dimmed picture of itself and a badge naming the dragged file, and
 * fades that cover in and out. setFile takes the snapshot, has the view render the badge and
 * starts the fade-in; the end of a fade-out runs clearThings, which detaches and hides the window.
 * Both animations act on the same window's opacity, so each fade first stops the opposite one and
 * takes over at its level. Only the constructor attaches the overlay to the parent, so one that
 * has been cleared is not brought to the front by a later setFile.
 */
#include "app/shell/DragOverlayWindow.h"

#include "core/foundation/StringsLocalizer.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

using platform::ui::Rect;
using platform::ui::ViewAnimation;
using platform::ui::Window;

DragOverlayView::DragOverlayView(const Rect& frame) : View(frame)
{
    // Mouse events pass through the view to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

// Renders the whole badge into an image once, so that drawRect merely copies it on each repaint.
void DragOverlayView::setOverlay(const QImage& icon, const QString& mainLine, const QString& subLine)
{
    // The image is sized in device pixels and then told its ratio, so the painting below can go on
    // in points. At a ratio of 2 both sides have twice the pixels and the text stays sharp.
    const qreal dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    QImage img(int(kBadgeWidth * dpr), int(kBadgeHeight * dpr), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, kBadgeWidth, kBadgeHeight), 15, 15);
    p.fillPath(rounded, QColor(0, 0, 0, 191));
    // Without an icon its place stays empty; the text still starts at 79, five points right of the
    // icon's edge at 10 + 64.
    if (!icon.isNull())
        p.drawImage(QRectF(10, 10, 64, 64), icon);
    QFont mainFont = font();
    mainFont.setPixelSize(18);
    mainFont.setBold(true);
    QFont subFont = font();
    subFont.setPixelSize(14);
    const QFontMetricsF mm(mainFont), sm(subFont);
    // Eliding in the middle keeps both the start of a long file name and its extension readable.
    const QString m = mm.elidedText(mainLine, Qt::ElideMiddle, kTextWidth);
    drawnSub_ = sm.elidedText(subLine, Qt::ElideMiddle, kTextWidth);
    const qreal hM = mm.height(), hS = sm.height();
    // The two lines with a 2-point gap, centred as a block (top-down here).
    const qreal top = (kBadgeHeight - (hM + 2 + hS)) / 2;
    // The dark copy, shifted by 2 points, must be drawn first so that the white text lies on top
    // of it.
    auto shadowed = [&p](const QRectF& r, const QString& text) {
        p.setPen(QColor(0, 0, 0, 160));
        p.drawText(r.translated(2, 2), Qt::AlignLeft | Qt::AlignVCenter, text);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    p.setFont(mainFont);
    shadowed(QRectF(79, top, kTextWidth, hM), m);
    p.setFont(subFont);
    shadowed(QRectF(79, top + hM + 2, kTextWidth, hS), drawnSub_);
    // The painter is closed before the image is handed on to badge_.
    p.end();
    badge_ = img;
    update();
}

void DragOverlayView::setBackdrop(const QImage& picture)
{
    backdrop_ = picture;
    update();
}

void DragOverlayView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    // The snapshot is stretched over the view and darkened by about half (128 of 255). With no
    // snapshot this step is skipped and the window's own half-transparent background does the
    // dimming.
    if (!backdrop_.isNull()) {
        ctx.painter().drawImage(QRectF(0, 0, width(), height()), backdrop_);
        ctx.painter().fillRect(QRectF(0, 0, width(), height()), QColor(0, 0, 0, 128));
    }
    if (badge_.isNull())
        return;
    // In a view smaller than the badge these turn negative, so the badge stays centred and is cut
    // evenly at opposite edges.
    const double x = (width() - kBadgeWidth) / 2, y = (height() - kBadgeHeight) / 2;
    ctx.painter().drawImage(QRectF(x, y, kBadgeWidth, kBadgeHeight), badge_);
}

DragOverlayWindow::DragOverlayWindow(Window* parent) : parentWindow_(parent)
{
    const Rect frame = parent ? parent->frame() : Rect(0, 0, 400, 300);
    window_ = std::make_unique<Window>(Rect(0, 0, frame.size.width, frame.size.height), Window::Borderless, Window::Kind::Panel);
    window_->setFrame(frame, false);
    window_->setBackgroundColor(QColor(0, 0, 0, 128));
    window_->setOpaque(false);
    // The overlay lies over the main window, so it lets the mouse through to keep from catching
    // the drag itself.
    window_->setIgnoresMouseEvents(true);
    window_->setAlphaValue(0);
    view_ = new DragOverlayView(Rect(0, 0, frame.size.width, frame.size.height));
    view_->setAutoresizingMask(platform::ui::View::WidthSizable | platform::ui::View::HeightSizable);
    window_->setContentView(view_);

    ViewAnimation::Target in;
    in.window = window_.get();
    in.effect = ViewAnimation::Effect::FadeIn;
    fadeInAnimation_ = std::make_unique<ViewAnimation>();
    fadeInAnimation_->setTargets({in});
    fadeInAnimation_->setDuration(0.15);
    ViewAnimation::Target out;
    out.window = window_.get();
    out.effect = ViewAnimation::Effect::FadeOut;
    fadeOutAnimation_ = std::make_unique<ViewAnimation>();
    fadeOutAnimation_->setTargets({out});
    fadeOutAnimation_->setDuration(0.5);
    // The end of the fade-out is what takes the overlay off the parent; the fade-in has no such
    // step.
    fadeOutAnimation_->setDidEnd([this](ViewAnimation*) { clearThings(); });

    // Without a parent the overlay keeps the 400 by 300 default frame and stays unattached, so
    // setFile does not order it to the front.
    if (parent) {
        parent->addChildWindow(window_.get());
        attached_ = true;
        // Keeps covering the main window as it is resized or moved.
        connect(parent->widget(), &QObject::destroyed, this, [this] { parentWindow_ = nullptr; });
        parent->widget()->installEventFilter(this);
    }
}

DragOverlayWindow::~DragOverlayWindow()
{
    // Stopped first, because the fade-out's end handler calls back into this object and both
    // animations hold a bare pointer to window_.
    if (fadeInAnimation_)
        fadeInAnimation_->stopAnimation();
    if (fadeOutAnimation_)
        fadeOutAnimation_->stopAnimation();
    // parentWindow_ is null here if the parent's widget was destroyed first; the connection made
    // in the constructor sees to that.
    if (parentWindow_ && parentWindow_->widget())
        parentWindow_->widget()->removeEventFilter(this);
    clearThings();
}

// May be called again while the overlay is showing: picture and badge are replaced, and fadeIn
// carries on from the present opacity.
void DragOverlayWindow::setFile(const QString& path)
{
    file_ = path;
    if (parentWindow_)
        view_->setBackdrop(parentWindow_->snapshot());
    const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
    // The second line shows the bare file name, so "/data/books/ledger.txt" reads "ledger.txt";
    // file_ keeps the full path.
    view_->setOverlay(icon.pixmap(64, 64).toImage(), LSTR(QStringLiteral("LBL_IMPORT_DRAG_DROP")), QFileInfo(path).fileName());
    if (window_ && attached_)
        window_->orderFront();
    fadeIn();
}

bool DragOverlayWindow::isFadingIn() const
{
    return fadeInAnimation_ && fadeInAnimation_->isAnimating();
}

bool DragOverlayWindow::isFadingOut() const
{
    return fadeOutAnimation_ && fadeOutAnimation_->isAnimating();
}

void DragOverlayWindow::fadeIn()
{
    if (!fadeInAnimation_)
        return;
    if (isFadingOut()) {
        fadeOutAnimation_->stopAnimation();
        // Takes over where the fade-out stopped: 0.3 of the way out means 0.7 visible, so the
        // fade-in starts at 0.7 and nothing jumps. This relies on a stopped animation keeping its
        // progress.
        fadeInAnimation_->setCurrentProgress(1.0 - fadeOutAnimation_->currentProgress());
    } else {
        // Progress and opacity run alike for a fade-in: a fresh window starts at 0, a fully
        // visible one at 1.
        fadeInAnimation_->setCurrentProgress(window_ ? window_->alphaValue() : 0);
    }
    fadeInAnimation_->startAnimation();
}

void DragOverlayWindow::fadeOut()
{
    if (!fadeOutAnimation_)
        return;
    if (isFadingIn()) {
        fadeInAnimation_->stopAnimation();
        fadeOutAnimation_->setCurrentProgress(1.0 - fadeInAnimation_->currentProgress());
    } else {
        // Progress runs against opacity here: at an opacity of 0.25 the fade-out starts at 0.75.
        fadeOutAnimation_->setCurrentProgress(window_ ? 1.0 - window_->alphaValue() : 1);
    }
    // A window still fully transparent stays as it is.
    if (window_ && window_->alphaValue() > 0)
        fadeOutAnimation_->startAnimation();
}

void DragOverlayWindow::clearThings()
{
    if (!window_)
        return;
    if (fadeInAnimation_)
        fadeInAnimation_->stopAnimation();
    if (fadeOutAnimation_)
        fadeOutAnimation_->stopAnimation();
    // attached_ keeps a second call, such as the destructor's after a finished fade-out, from
    // removing the child window twice.
    if (parentWindow_ && attached_)
        parentWindow_->removeChildWindow(window_.get());
    attached_ = false;
    window_->orderOut();
}

void DragOverlayWindow::resizeWindow()
{
    // The view grows with the window, and its backdrop is stretched to the new size until the next
    // setFile takes a new snapshot.
    if (parentWindow_ && window_)
        window_->setFrame(parentWindow_->frame(), false);
}

bool DragOverlayWindow::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        resizeWindow();
    // The event is only observed; returning true would keep the parent from handling its own
    // resize or move.
    return false;
}
