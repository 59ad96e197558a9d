#pragma once
// The register's table and its parts. The table paints its rows (one data
// cell per column, set up for each row it draws) and lets a cell span
// several columns through its data source; it asks a menu delegate for the
// context menu of a right click and shows a receipt icon under the pointer
// while rows are dragged. The header draws an attachment icon over the
// attachment column. TLExpertTableCell is the text cell whose text turns
// white in a selected row; ExpertTableViewAttachmentButtonCell draws the
// attachment icon in the rows. None of them knows about transactions.
//
// Keys: Return edits, Delete deletes, Ctrl+A selects every row, Shift+F10
// (or the menu key) opens the row menu of the selection; Shift with the
// arrows widens the selection.
#include "app/toolkit/TLDynamicTableView.h"

namespace platform::ui {
class Menu;
}

class TransactionsExpertTableViewMenuDelegate {
public:
    virtual ~TransactionsExpertTableViewMenuDelegate() = default;
    // The menu for a right click, or none.
    virtual platform::ui::Menu* menuForEvent(const platform::ui::MouseEvent& e) = 0;
};

// What the table's keys ask of the register.
class TLTransactionTableViewKeyDelegate {
public:
    virtual ~TLTransactionTableViewKeyDelegate() = default;
    virtual void tableViewWantsEdit() {}
    virtual void tableViewWantsDelete() {}
    virtual void tableViewWantsMenu() {}
};

class TLTransactionTableView : public TLDynamicTableView {
    Q_OBJECT
public:
    explicit TLTransactionTableView(const platform::ui::Rect& frame = {});

    TransactionsExpertTableViewMenuDelegate* menuDelegate() const { return m_menuDelegate; }
    void setMenuDelegate(TransactionsExpertTableViewMenuDelegate* d) { m_menuDelegate = d; }
    TLTransactionTableViewKeyDelegate* keyDelegate() const { return m_keyDelegate; }
    void setKeyDelegate(TLTransactionTableViewKeyDelegate* d) { m_keyDelegate = d; }

    platform::ui::Menu* menuForEvent(const platform::ui::MouseEvent& e) override;
    platform::ui::RowRange columnsInRectNew(const platform::ui::Rect& r) const { return columnsInRect(r); }
    QImage dragImageForRows(const platform::ui::IndexSet& rows) override;
    // How many times every row was reloaded (one change never counts here).
    long fullReloadCount() const { return m_fullReloads; }
    void reloadData() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    TransactionsExpertTableViewMenuDelegate* m_menuDelegate = nullptr;
    TLTransactionTableViewKeyDelegate* m_keyDelegate = nullptr;
    long m_fullReloads = 0;
};

class TLTransactionTableHeaderView : public platform::ui::TableHeaderView {
    Q_OBJECT
public:
    explicit TLTransactionTableHeaderView(const platform::ui::Rect& frame = {}) : platform::ui::TableHeaderView(frame) {}
    // The rectangle the attachment icon is drawn in (empty without a shown attachment column).
    platform::ui::Rect attachmentIconRect() const;

protected:
    void drawRect(const platform::ui::Rect& dirty, platform::ui::DrawContext& ctx) override;
};

class TLExpertTableCell : public platform::ui::TableCell {
public:
    TLExpertTableCell() : platform::ui::TableCell(Kind::Text) {}
    QColor textColor() const override;
};

class ExpertTableViewAttachmentButtonCell : public platform::ui::TableCell {
public:
    ExpertTableViewAttachmentButtonCell() : platform::ui::TableCell(Kind::Button) {}
    // The 15 x 15 square the image goes into, 2 points below the cell's top.
    static platform::ui::Rect imageRectInFrame(const platform::ui::Rect& frame);
    void drawImage(const QImage& image, const platform::ui::Rect& frame, platform::ui::DrawContext& ctx) override;
};
