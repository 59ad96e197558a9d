/*
 * Builds a budget row from the base row's name and amount labels plus an icon, a second text line,
 * a bar and a thin marker across it. The constructor sets the first places and colours; setFacts
 * then fills the row and can run again on the same cell, placing labels and marker anew from the
 * current widths.
 */
#include "app/shell/sidebar/SideBarBudgetsTableViewCell.h"

#include "app/accounts/wizard/AccountWizardPickers.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/ProgressViews.h"
#include "core/foundation/ImageManipulationHelper.h"

#include <cmath>

namespace {
const double kIconX = 10, kTextX = 42, kBarY = 50, kBarH = 7;
const QColor kUsedColor(160, 168, 182);
const QColor kBarOutlineColor(120, 128, 142);
// Budget icons are drawn in one colour that reads on the dark side bar.
const QColor kIconTint(41, 156, 173);
} // namespace

SideBarBudgetsTableViewCell::SideBarBudgetsTableViewCell(const Rect& frame) : SideBarRowCell(frame)
{
    setFlipped(true);
    const double w = frame.width();
    icon_ = new ImageView(Rect(kIconX, 10, 24, 24));
    addSubview(icon_);
    textLabel()->setFrame({kTextX, 8, w - kTextX - 96, 18});
    amountLabel()->setFrame({w - 94, 8, 88, 18});
    used_ = TextField::label(QString(), Rect(kTextX, 28, w - kTextX - 8, 16));
    used_->setFont(platform::ui::systemFont(9));
    used_->setTextColor(kUsedColor);
    used_->setAutoresizingMask(View::WidthSizable);
    addSubview(used_);
    bar_ = new ColoredProgressView(Rect(kTextX, kBarY, w - kTextX - 10, kBarH));
    // The outline shows the whole length, so an empty or short bar still reads as a bar.
    bar_->setBorderColor(kBarOutlineColor);
    bar_->setAutoresizingMask(View::WidthSizable);
    addSubview(bar_);
    auto* marker = new TLView(Rect(kTextX, kBarY - 4, 2, kBarH + 8));
    marker->setBackgroundColor(QColor(243, 135, 113));
    marker_ = marker;
    addSubview(marker_);
}

void SideBarBudgetsTableViewCell::setFacts(const ShellFacade::BudgetRowFacts& f)
{
    // Must run before the frames below, which read the amount label's width once the base has set
    // the texts. In a row 220 wide with an amount 60 wide, the amount starts at 154 and the name
    // gets 110, ending at 152.
    setTexts(f.name, f.balance);
    // The row's own places: the base lays a one-line row out.
    const double w = width();
    amountLabel()->setFrame({w - 6 - amountLabel()->width(), 8, amountLabel()->width(), 18});
    textLabel()->setFrame({kTextX, 8, std::max(0.0, w - 8 - amountLabel()->width() - kTextX), 18});
    used_->setStringValue(f.used);
    icon_->setImage(f.iconFileName.isEmpty() ? QImage() : ImageManipulationHelper::filledImageFrom(accountIconImage(f.iconFileName), kIconTint));
    // A fill above 1, say 1.3, shows a full bar.
    bar_->setProgress(std::clamp(f.fill, 0.0, 1.0));
    markerAt_ = std::clamp(f.marker, 0.0, 1.0);
    const double x = bar_->x() + std::floor(markerAt_ * bar_->width());
    // With a bar 168 wide starting at 42, a marker at 0.5 stands at 126; at 1.0 it would start at
    // 210, past the end, so it is held at 208.
    marker_->setFrameOrigin({std::min(x, bar_->x() + bar_->width() - marker_->width()), marker_->y()});
    setToolTip(f.name + QLatin1Char('\n') + f.used);
}

void SideBarBudgetsTableViewCell::setSelected(bool selected, bool animated)
{
    SideBarRowCell::setSelected(selected, animated);
    used_->setTextColor(selected ? QColor(Qt::white) : kUsedColor);
}
