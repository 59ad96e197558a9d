/*
 * Builds a scrolling grid of toggle buttons, one per icon, and keeps one of them as the current
 * choice. buildView makes the scroll view and its document, viewDidLoad fills the document with
 * buttons, and layoutIcons places them, again after each change of the scroll view's size. A
 * button's tag is its icon index plus one, which ties layout, lookup and taps together. The choice
 * is held both as an index and as a guarded button pointer; the index outlives a rebuild, the
 * button does not. Taps and pick() report to the delegate, while setSelectedIconFileName changes
 * the choice silently.
 */
#include "app/categories/CategoriesIconsController.h"

#include "app/toolkit/CustomPopoverController.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <functional>

using platform::ui::Button;
using platform::ui::ScrollView;

namespace {

// The grid's scroll view re-lays the icons out whenever its frame changes.
class CategoriesIconsScrollView : public ScrollView {
public:
    using ScrollView::ScrollView;
    std::function<void()> onFrameChanged;
    void setFrame(const Rect& frame) override
    {
        // The old size must be read before the base class stores the new frame. A move without a
        // resize then causes no layout, which would also reset the scroll position.
        const Size old = this->frame().size;
        ScrollView::setFrame(frame);
        if (onFrameChanged && (old.width != frame.size.width || old.height != frame.size.height))
            onFrameChanged();
    }
};

constexpr double kScale = 2;  // pictures drawn at twice their point size

QImage blankIcon()
{
    // A 26-point icon gets 52 x 52 pixels. With the device pixel ratio set to 2, painters on this
    // image work in points, so callers draw into a 26 x 26 rectangle.
    QImage img(int(CategoriesIconsController::kIconSize * kScale), int(CategoriesIconsController::kIconSize * kScale),
               QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before anything is drawn over it.
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(kScale);
    return img;
}

void drawWhole(QPainter& p, const QImage& source, const QRectF& into)
{
    // A missing picture leaves the target as it is, so an icon that cannot be loaded becomes a
    // transparent one.
    if (!source.isNull())
        p.drawImage(into, source, QRectF(0, 0, source.width(), source.height()));
}

} // namespace

CategoriesIconsController::CategoriesIconsController() : TLViewController(QStringLiteral("CategoriesIconsController")) {}

CategoriesIconsController::~CategoriesIconsController() = default;

std::unique_ptr<CategoriesIconsController> CategoriesIconsController::create()
{
    auto c = std::make_unique<CategoriesIconsController>();
    c->view();
    return c;
}

std::shared_ptr<CustomPopoverController> CategoriesIconsController::createPopoverWithDelegate(CategoriesIconsControllerDelegate* delegate)
{
    auto grid = create();
    grid->setContentSizeForViewInPopover({320, 400});
    return CustomPopoverController::createPopoverFor(std::move(grid), delegate);
}

QString CategoriesIconsController::iconName(int index)
{
    // Padded to three digits: index 7 gives "tl2_category_icon_007".
    return QStringLiteral("tl2_category_icon_%1").arg(index, 3, 10, QLatin1Char('0'));
}

int CategoriesIconsController::iconIndex(const QString& name)
{
    static const QString prefix = QStringLiteral("tl2_category_icon_");
    if (!name.startsWith(prefix) || name.size() != prefix.size() + 3)
        return -1;
    bool ok = false;
    const int i = name.mid(prefix.size()).toInt(&ok);
    // Building the name again from the number rejects spellings that toInt accepts but iconName
    // never produces: "+12" parses as 12, yet its name ends in "012", so the result is -1. A
    // suffix of "283" fails the range check.
    return ok && i >= 0 && i < kIconCount && iconName(i) == name ? i : -1;
}

QColor CategoriesIconsController::incomeColour()
{
    return QColor::fromRgbF(106 / 255.0, 196 / 255.0, 101 / 255.0, 1.0);
}

QImage CategoriesIconsController::resizeMainImage(int index, const QColor& fill)
{
    QImage icon = imageNamed(iconName(index));
    // An invalid colour, the default, means that the icon keeps its own colours.
    if (fill.isValid())
        icon = ImageManipulationHelper::filledImageFrom(icon, fill);
    QImage out = blankIcon();
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    drawWhole(p, icon, QRectF(0, 0, kIconSize, kIconSize));
    return out;
}

QImage CategoriesIconsController::compose2Images(int index, const QColor& fill)
{
    QImage out = resizeMainImage(index, fill);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The ring is drawn after the icon so that it lies on top, inset by one point on each side: 24
    // x 24 points at (1, 1).
    drawWhole(p, imageNamed(QStringLiteral("calendar_selected_day_1")), QRectF(1, 1, kIconSize - 2, kIconSize - 2));
    return out;
}

View* CategoriesIconsController::buildView()
{
    auto* scroll = new CategoriesIconsScrollView(Rect(0, 0, 368, 296));
    scroll->setHasVerticalScroller(true);
    scroll->setHasHorizontalScroller(false);
    scroll->setAutohidesScrollers(true);
    scroll->setDrawsBackground(false);
    auto* document = new TLView(Rect(0, 0, 348, 1886));
    document->setFlipped(true);
    scroll->setDocumentView(document);
    scroll->onFrameChanged = [this] { layoutIcons(); };
    scroll_ = scroll;
    document_ = document;
    return scroll;
}

void CategoriesIconsController::viewDidLoad()
{
    // This method is also called directly to rebuild the grid, so the view must exist before
    // document_ is used.
    view();
    const QColor fill = income_ ? incomeColour() : QColor();
    for (View* v : document_->subviews()) {
        // Taking the button out at once keeps it from being counted or found by its tag; its
        // deletion waits for the event loop.
        v->removeFromSuperview();
        v->deleteLater();
    }
    selectedIconButton_ = nullptr;
    for (int i = 0; i < kIconCount; ++i) {
        auto* b = new Button(Rect(0, 0, kIconSize, kIconSize), Button::Type::Toggle, false);
        // Tags start at 1, so a view with tag 0 is not mistaken for the first icon.
        b->setTag(i + 1);
        b->setImage(resizeMainImage(i, fill));
        b->setAlternateImage(compose2Images(i, fill));
        b->setImageScaling(1);
        b->setToolTip(iconName(i));
        b->setHandler([this](platform::ui::Control* c) { tapIconButton(static_cast<Button*>(c)); });
        document_->addSubview(b);
        // selectedIndex_ survived the rebuild, so the new button for the same icon takes over the
        // selection.
        if (i == selectedIndex_) {
            selectedIconButton_ = b;
            b->setState(Button::On);
        }
    }
    layoutIcons();
}

void CategoriesIconsController::layoutIcons()
{
    if (!scroll_ || !document_)
        return;
    // A visible width of 348 gives int(348 / 46) = 7 columns. Icon 9 then falls in column 2 of row
    // 1, at x = 20 + 92 = 112 and y = 10 + 46 = 56.
    const double visible = scroll_->contentSize().width;
    // A grid narrower than one cell still shows one column.
    columns_ = std::max(1, int(visible / kCell));
    for (View* v : document_->subviews()) {
        const long i = v->tag() - 1;
        if (i < 0 || i >= kIconCount)
            continue;
        v->setFrameOrigin({kLeftMargin + kCell * double(i % columns_), kTopMargin + kCell * double(i / columns_)});
    }
    // A part-filled last row counts as a whole one: 283 icons in 7 columns need 41 rows, so the
    // document is 41 * 46 = 1886 points high.
    const double rows = std::ceil(double(kIconCount) / columns_);
    document_->setFrameSize({std::max(kLeftMargin + kCell * columns_, scroll_->width() - 20), rows * kCell});
    scroll_->scrollToTop();
}

long CategoriesIconsController::iconCount() const
{
    long n = 0;
    if (document_)
        for (View* v : document_->subviews())
            if (v->tag() >= 1 && v->tag() <= kIconCount)
                ++n;
    return n;
}

Button* CategoriesIconsController::iconButton(int index) const
{
    if (!document_ || index < 0 || index >= kIconCount)
        return nullptr;
    return dynamic_cast<Button*>(document_->viewWithTag(index + 1));
}

void CategoriesIconsController::tapIconButton(Button* button)
{
    if (!button)
        return;
    // One ring at a time: the icon chosen before is let go.
    if (selectedIconButton_ && selectedIconButton_ != button) {
        selectedIconButton_->setHighlighted(false);
        selectedIconButton_->setState(Button::Off);
    }
    selectedIconButton_ = button;
    selectedIndex_ = int(button->tag() - 1);
    // pick() arrives here without a click having switched the button. The check also turns the
    // chosen icon back on if a second click toggled it off, so tapping cannot clear the choice.
    if (button->state() != Button::On)
        button->setState(Button::On);
    if (delegate_)
        delegate_->categoryIconDidSelected(iconName(selectedIndex_));
}

void CategoriesIconsController::pick(const QString& name)
{
    view();
    const int i = iconIndex(name);
    // A name outside the grid gives index -1 and so no button. It still goes to the delegate, but
    // the ring and the stored index stay as they were; an empty name is ignored.
    if (Button* b = iconButton(i))
        tapIconButton(b);
    else if (delegate_ && !name.isEmpty())
        delegate_->categoryIconDidSelected(name);
}

void CategoriesIconsController::setSelectedIconFileName(const QString& name)
{
    const int i = iconIndex(name);
    // An unknown name leaves the present choice alone instead of clearing it.
    if (i < 0)
        return;
    view();
    // The old button is switched off before the new one is switched on, so choosing the same icon
    // again still ends with it on.
    if (selectedIconButton_)
        selectedIconButton_->setState(Button::Off);
    selectedIndex_ = i;
    selectedIconButton_ = iconButton(i);
    if (selectedIconButton_) {
        selectedIconButton_->setState(Button::On);
        scroll_->scrollRectToVisible(selectedIconButton_->frame());
    }
}

QString CategoriesIconsController::selectedIconFileName() const
{
    return selectedIndex_ >= 0 ? iconName(selectedIndex_) : QString();
}
