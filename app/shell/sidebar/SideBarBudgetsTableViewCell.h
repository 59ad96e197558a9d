#pragma once
// A budget row of the side bar, 70 points high: the budget's icon and name,
// the money of its current period on the right, what is used below, and a
// bar filled by the used share with a marker at today's place in the period.
#include "app/shell/ShellFacade.h"
#include "app/shell/sidebar/SideBarRowCell.h"

class ColoredProgressView;

class SideBarBudgetsTableViewCell : public SideBarRowCell {
    Q_OBJECT
public:
    static constexpr double kHeight = 70;
    explicit SideBarBudgetsTableViewCell(const Rect& frame = {0, 0, 220, kHeight});

    void setFacts(const ShellFacade::BudgetRowFacts& facts);
    ImageView* budgetIconView() const { return icon_; }
    TextField* budgetUsedLabel() const { return used_; }
    ColoredProgressView* budgetProgressView() const { return bar_; }
    View* daysLeftMarker() const { return marker_; }
    void setSelected(bool selected, bool animated) override;

private:
    ImageView* icon_ = nullptr;
    TextField* used_ = nullptr;
    ColoredProgressView* bar_ = nullptr;
    View* marker_ = nullptr;
    double markerAt_ = 1;
};
