#pragma once
// What the tables tell a row view: that it shows a selected row or not.
class TLTableCell {
public:
    virtual ~TLTableCell() = default;
    virtual void setSelected(bool selected, bool animated) = 0;
};
