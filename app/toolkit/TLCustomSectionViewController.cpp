/*
 * Moves one panel between a table section, a pinned place in the main content's container and the
 * full-screen presenter, and resizes it when its strip is dragged. The panel is built on first
 * use; its two buttons and its drag reports come back here as doPin, doFullView and
 * customViewResized. Pinning takes the panel's height from the main content, and unpinning gives
 * back the height the panel has by then.
 */
#include "app/toolkit/TLCustomSectionViewController.h"

#include "app/toolkit/IOSCompatibility.h"
#include "app/toolkit/DrawnImages.h"

#include <QPainter>

namespace {
// The pin picture in one colour.
QImage filledImage(const QImage& source, const QColor& color)
{
    // Works on a copy with an alpha channel: SourceIn keeps the picture's alpha and replaces its
    // colours, so the fill takes the shape of the pin.
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(img.rect(), color);
    return img;
}
} // namespace

TLCustomSectionViewController::TLCustomSectionViewController(const QString& nibName) : resizable_(nibName.isEmpty()) {}

TLCustomSectionViewController::~TLCustomSectionViewController()
{
    if (FullScreenViewController::sharedController()->delegate() == this)
        FullScreenViewController::sharedController()->setDelegate(nullptr);
    if (view_ && !view_->superview())
        delete view_.data();
}

TLCustomView* TLCustomSectionViewController::view()
{
    // view_ becomes null by itself if a superview deletes the panel, and the next call then builds
    // a new one.
    if (!view_) {
        view_ = new TLCustomView({0, 0, 400, 200});
        view_->setDelegate(this);
        view_->pinButton()->setHandler([this](Control*) { doPin(); });
        view_->fullButton()->setHandler([this](Control*) { doFullView(); });
        pinColor_ = QColor(Qt::darkGray);
        view_->pinButton()->setImage(filledImage(barImageNamed(QStringLiteral("button_pin")), pinColor_));
    }
    view_->setResizable(resizable_);
    return view_;
}

void TLCustomSectionViewController::setResizable(bool r)
{
    resizable_ = r;
    if (view_)
        view_->setResizable(r);
}

void TLCustomSectionViewController::setAlwaysHidePinButton(bool on)
{
    alwaysHidePinButton_ = on;
    view()->pinButton()->setHidden(on);
}

TLSectionView* TLCustomSectionViewController::sectionView() const
{
    return dataSource_ ? dataSource_->sectionView(const_cast<TLCustomSectionViewController*>(this)) : nullptr;
}

void TLCustomSectionViewController::doPin()
{
    isPinned_ = !isPinned_;
    pinColor_ = isPinned_ ? QColor::fromRgbF(41.f / 255.f, 156.f / 255.f, 173.f / 255.f, 1.f) : QColor(Qt::darkGray);
    view()->pinButton()->setImage(filledImage(barImageNamed(QStringLiteral("button_pin")), pinColor_));
    if (isPinned_)
        pin();
    else
        unPin();
}

void TLCustomSectionViewController::doFullView()
{
    FullScreenViewController* presenter = FullScreenViewController::sharedController();
    presenter->setDelegate(this);
    // The presenter is shared, so any view it is showing makes this call a dismissal. The pin
    // button stays hidden in full screen, as pinning would move the panel to another superview.
    if (presenter->presentedView()) {
        presenter->dismissFullScreen(true);
        if (!alwaysHidePinButton_)
            view()->pinButton()->setHidden(false);
    } else {
        presenter->presentFullScreenView(view(), true);
        view()->pinButton()->setHidden(true);
    }
}

// A positive delta shrinks the panel and a negative one enlarges it. The proposed frame is
// ignored, because the height limit has to apply to the delta that the main content receives too:
// while pinned, with d = 30, a panel of 200 becomes 170 and a main view of 400 becomes 430.
void TLCustomSectionViewController::customViewResized(TLCustomView*, const Rect&, double delta)
{
    if (!resizable_ || !dataSource_)
        return;
    TLSectionView* section = sectionView();
    View* main = dataSource_->mainContentView(this);
    Rect vf = view()->frame();
    // The panel keeps its strip: it never gets shorter than 22 points.
    const double d = std::min(delta, vf.height() - TLCustomView::kStripHeight);
    const double c = section ? section->convertDiff(d) : d;
    vf.size.height -= d;
    vf.origin.y += c;
    if (!isPinned_) {
        if (section)
            section->updateHeight(vf);
        view()->setFrame(vf);
    } else if (main) {
        Rect mf = main->frame();
        mf.size.height += d;
        view()->setFrame(vf);
        main->setFrame(mf);
    }
    if (section)
        section->updateHeight();
}

void TLCustomSectionViewController::pin()
{
    TLCustomView* panel = view();
    TLSectionView* section = sectionView();
    View* main = dataSource_ ? dataSource_->mainContentView(this) : nullptr;
    panel->removeFromSuperviewAndTracking();
    if (section)
        section->setCustomView(nullptr);
    if (!main || !main->superview())
        return;
    const double w = dataSource_->workaroundYPosition(this);
    View* container = main->superview();
    Rect f = panel->frame();
    f.origin.y = w + container->height() - f.height();
    panel->setAutoresizingMask(15);
    if (container->isFlipped()) {
        f.origin.y = 20;
        panel->setAutoresizingMask(39);
    }
    panel->setFrame(f);
    container->addSubview(panel);
    // Now that the panel is in the container, setting the frame again registers its tracking strip
    // for this position.
    panel->setFrame(f);
    Rect mf = main->frame();
    mf.size.height -= f.height();
    main->setFrame(mf);
    if (section) {
        section->reloadView();
        section->updateHeight();
    }
}

// Returns the panel's current height, not the one it was pinned with. A main view of 600 drops to
// 400 for a panel of 200, grows to 430 when the panel shrinks to 170, and is back at 600 here.
void TLCustomSectionViewController::unPin()
{
    TLCustomView* panel = view();
    TLSectionView* section = sectionView();
    View* main = dataSource_ ? dataSource_->mainContentView(this) : nullptr;
    const Rect b = panel->bounds();
    panel->removeFromSuperviewAndTracking();
    if (section)
        section->scrollPoint({0, 0});
    if (main) {
        Rect mf = main->frame();
        mf.size.height += b.height();
        main->setFrame(mf);
    }
    if (section) {
        section->setCustomView(panel);
        panel->setFrameSize(b.size);
        section->reloadView();
        section->updateHeight();
    }
}
