/*
 * Offers eight periods in a menu and translates between menu positions and period codes. The two
 * counts differ after the seventh item because a separator takes a position of its own, so both
 * directions correct for it. This works only while the custom period stays last in codes_.
 */
#include "app/reports/forms/ReportPeriodSelectPopUpButton.h"

#include "app/reports/forms/ReportFormOptions.h"
#include "core/foundation/DateHelper.h"

#include <algorithm>

namespace reports {

ReportPeriodSelectPopUpButton::ReportPeriodSelectPopUpButton(const platform::ui::Rect& frame) : PopUpButton(frame)
{
    codes_ = {PeriodThisMonth, PeriodLastMonth, PeriodLast3Months, PeriodLast6Months, PeriodLast12Months, PeriodThisYear, PeriodAllTime, PeriodCustom};
    auto menu = std::make_unique<platform::ui::Menu>();
    menu->setAutoenablesItems(false);
    long index = 0;
    for (size_t i = 0; i < codes_.size(); ++i) {
        if (codes_[i] == PeriodCustom) {
            menu->addItem(platform::ui::MenuItem::separatorItem());
            ++index;
        }
        auto item = std::make_unique<platform::ui::MenuItem>(periodTitle(codes_[i]));
        // Positions count the separator: all time is 6, the separator 7 and custom 8, although
        // custom is element 7 of codes_.
        const long at = index++;
        item->setHandler([this, at](platform::ui::MenuItem*) { accountsMenuItemSelected(at); });
        menu->addItem(std::move(item));
    }
    setMenu(std::move(menu));
}

int ReportPeriodSelectPopUpButton::periodForItemIndex(long index) const
{
    // Clamping to the last code maps both 7 and 8 to custom. A negative index gives the first
    // code, this month.
    if (index < 0)
        return codes_.front();
    return codes_[size_t(std::min<long>(index, long(codes_.size()) - 1))];
}

void ReportPeriodSelectPopUpButton::accountsMenuItemSelected(long index)
{
    if (delegate_)
        delegate_->reportTimePeriodDidSelected(periodForItemIndex(index));
}

void ReportPeriodSelectPopUpButton::setReportTimePeriod(int period)
{
    auto it = std::find(codes_.begin(), codes_.end(), period);
    if (it == codes_.end())
        return;
    long index = long(it - codes_.begin());
    // The custom item sits past the separator.
    if (index == long(codes_.size()) - 1)
        ++index;
    selectItemAtIndex(index);
}

OptionalDate ReportPeriodSelectPopUpButton::startDateForPeriod(int period) { return DateHelper::startDateForPeriod(period); }

OptionalDate ReportPeriodSelectPopUpButton::endDateForPeriod(int period) { return DateHelper::endDateForPeriod(period); }

} // namespace reports
