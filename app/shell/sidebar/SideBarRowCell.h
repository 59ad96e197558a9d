#pragma once
// A row of the side-bar lists: a name on the left and an amount on the
// right, light on the side bar's dark ground, with a context menu.
#include "app/toolkit/TLTableViewCell.h"

// Tab and Shift-Tab in a side-bar list move the focus on to the next (or
// previous) key view of the window, as on a desktop.
void tabLeavesList(View* table);

class SideBarRowCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit SideBarRowCell(const Rect& frame = {0, 0, 220, 34});
    void setTexts(const QString& name, const QString& amount);
    TextField* amountLabel() const { return amountLabel_; }
    void setSelected(bool selected, bool animated) override;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    TextField* amountLabel_ = nullptr;
};
