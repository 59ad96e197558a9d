#pragma once
// What the tables tell a row view: that it shows a selected row or not, and
// whether it carries the keyboard cursor (the keyboard highlight).
class TLTableCell {
public:
    virtual ~TLTableCell() = default;
    virtual void setSelected(bool selected, bool animated) = 0;
    virtual void changeBackgroundColor(bool) {}
};
