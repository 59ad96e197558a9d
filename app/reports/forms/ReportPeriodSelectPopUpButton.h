#pragma once
// A pop-up button of the report periods: this month to all time, a
// separator, then the custom period. It tells its delegate the chosen code.
#include "platform/foundation/Date.h"
#include "platform/ui/PopUpButton.h"

#include <vector>

namespace reports {

class ReportPeriodSelectViewControllerDelegate {
public:
    virtual ~ReportPeriodSelectViewControllerDelegate() = default;
    virtual void reportTimePeriodDidSelected(int period) = 0;
};

class ReportPeriodSelectPopUpButton : public platform::ui::PopUpButton {
    Q_OBJECT
public:
    explicit ReportPeriodSelectPopUpButton(const platform::ui::Rect& frame = {});

    ReportPeriodSelectViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ReportPeriodSelectViewControllerDelegate* d) { delegate_ = d; }
    // Selects the item of the code; an unknown code leaves the selection.
    void setReportTimePeriod(int period);
    // The code of the item at a menu index (the separator maps to custom too).
    int periodForItemIndex(long index) const;
    const std::vector<int>& periodCodes() const { return codes_; }

    static OptionalDate startDateForPeriod(int period);
    static OptionalDate endDateForPeriod(int period);

private:
    void accountsMenuItemSelected(long index);
    ReportPeriodSelectViewControllerDelegate* delegate_ = nullptr;
    std::vector<int> codes_;
};

} // namespace reports
