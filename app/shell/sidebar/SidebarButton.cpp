/*
 * Sets up and paints a side-bar button with its number badge and its highlight. The badge is two
 * sibling subviews, a picture and a label above it, which are shown, hidden and centred together.
 * awakeFromNib computes the icon and title areas from the button's image and size, so both must be
 * set before it runs; drawCell then reads those areas from the cell. setHighlighted sets the flag
 * that drawCell goes by for the open section's look.
 */
#include "app/shell/sidebar/SidebarButton.h"

#include "app/toolkit/DrawnImages.h"

using platform::ui::DrawContext;

SidebarButton::SidebarButton(const Rect& frame) : TLImageButton(frame)
{
    commonInit();
}

void SidebarButton::commonInit()
{
    setBordered(false);
    budgeIconImageView_ = new ImageView({1, 1, 19, 19});
    budgeIconImageView_->setImage(barImageNamed(QStringLiteral("scheduled_badge")));
    budgeIconImageView_->setImageScaling(ImageView::AxesIndependently);
    budgeIconImageView_->unregisterDraggedTypes();
    budgeIconImageView_->setCenter({50, 12});
    addSubview(budgeIconImageView_);
    budgeIconImageView_->setHidden(true);

    budgeLabel_ = TextField::label(QStringLiteral("2"), {1, 1, 19, 19});
    budgeLabel_->setFont(platform::ui::systemFont(12, true));
    budgeLabel_->setTextColor(Qt::white);
    budgeLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    budgeLabel_->setCenter(budgeIconImageView_->center());
    addSubview(budgeLabel_);
    budgeLabel_->setHidden(true);

    setTitleColor(QColor(Qt::lightGray), 0);
    setTitleColor(QColor(Qt::white), 69);
}

void SidebarButton::awakeFromNib()
{
    const QImage icon = image();
    // Pixels become points: 40 pixels at ratio 2 are 20 wide, which puts the title at x 45.
    // Without an icon both sizes are 0 and the title starts at 25.
    const double iw = icon.isNull() ? 0 : icon.width() / std::max(1.0, icon.devicePixelRatio());
    const double ih = icon.isNull() ? 0 : icon.height() / std::max(1.0, icon.devicePixelRatio());
    setImageRect({10, (height() - ih) / 2, iw, ih});
    const double x = iw + 25;
    setTextRect({x, 0, width() - x, height()});
    setBackgroundImageNamed(QStringLiteral("sidebar_button_notopline"));
    setBackgroundInsets({-1, 0, -1, 0});
    tlImageButtonCell()->topTextMargin = 0;
}

void SidebarButton::setBackgroundImageNamed(const QString& name)
{
    backgroundName_ = name;
    setBackgroundImage(barImageNamed(name));
    update();
}

void SidebarButton::setBudgeNumber(int number)
{
    if (number == 0)
        hideBudgeIcon();
    else
        showBudgeIconWithText(QString::number(number));
}

void SidebarButton::showBudgeIconWithText(const QString& text)
{
    showBudgeIcon();
    budgeLabel_->setStringValue(text);
    // Two digits need the wide picture; a text that is no number converts to 0 and gets the small
    // one. Either branch sets a fresh frame, so setBudgeCenterPos has to come after this call for
    // its centre to hold.
    if (text.toInt() >= 10) {
        budgeIconImageView_->setImage(barImageNamed(QStringLiteral("scheduled_badge_long")));
        budgeIconImageView_->setFrame({1, 1, 33, 21});
        budgeLabel_->setFrame({1, 1, 33, 16});
    } else {
        budgeIconImageView_->setImage(barImageNamed(QStringLiteral("scheduled_badge")));
        budgeIconImageView_->setFrame({1, 4, 19, 19});
        budgeLabel_->setFrame({1, 1, 19, 19});
    }
    // The label's frame differs from the picture's, 16 high against 21 in the wide form, so it is
    // centred on it again.
    budgeLabel_->setCenter(budgeIconImageView_->center());
}

void SidebarButton::showBudgeIcon()
{
    budgeIconImageView_->setHidden(false);
    budgeLabel_->setHidden(false);
}

void SidebarButton::hideBudgeIcon()
{
    budgeIconImageView_->setHidden(true);
    budgeLabel_->setHidden(true);
}

bool SidebarButton::isBudgeShown() const { return !budgeIconImageView_->hidden(); }

void SidebarButton::setBudgeCenterPos(Point p)
{
    budgeIconImageView_->setCenter(p);
    budgeLabel_->setCenter(budgeIconImageView_->center());
}

void SidebarButton::setHighlighted(bool on)
{
    setState(on ? Button::On : Button::Off);
    cellHighlighted_ = on;
    update();
}

void SidebarButton::drawCell(const Rect& f, DrawContext& ctx)
{
    TLImageButtonCell* cell = tlImageButtonCell();
    if (!cell->backgroundImage.isNull())
        ctx.drawImage(cell->backgroundImage, cell->backgroundRect(f));
    // Both white veils are translucent, so the background picture shows through; the cell's own
    // highlight wins over the button's.
    if (cellHighlighted_) {
        ctx.fillRect(f, QColor(255, 255, 255, 34));
        ctx.fillRect(Rect(0, 0, 3, f.height()), QColor(88, 166, 255));
    } else if (isHighlighted()) {
        ctx.fillRect(f, QColor(255, 255, 255, 18));
    }
    const QImage& pic = image();
    // With no image area set, the icon fills the whole cell.
    if (!pic.isNull())
        ctx.drawImage(pic, cell->imageRect.isZero() ? f : cell->imageRect);
    if (title().isEmpty())
        return;
    // The open section's button takes no clicks but keeps its bright title.
    const QColor c = cell->currentTextColor(cellHighlighted_ || isHighlighted());
    ctx.drawText(title(), cell->titleRect(f), font(), c, alignment());
}

bool SidebarButton::rightMouseDown(const platform::ui::MouseEvent& e)
{
    // Without a menu the click is reported as not handled.
    if (!menu_)
        return false;
    menu_->popUpMenuPositioningItem(nullptr, e.locationInView, this);
    return true;
}
