/*
 * Turns key presses on a painted table into delegate calls or selection changes, and draws small
 * icons for header, rows and drags. keyPressEvent tries its cases in order and passes what is left
 * to the base table. Whether a row may be selected is asked of the table's delegate, and without
 * one any row may be. The menu and key delegates are plain pointers, so their setter has to clear
 * them before it goes away.
 */
#include "app/transactions/lists/TLTransactionTableView.h"

#include "app/toolkit/DrawnImages.h"

#include <QKeyEvent>
#include <cmath>

using namespace platform::ui;

TLTransactionTableView::TLTransactionTableView(const Rect& frame) : TLDynamicTableView(frame)
{
    setSelectionHighlightStyle(TableViewSelectionHighlightStyle::Regular);
    setSelectionColor(QColor(56, 117, 215));
    setAllowsMultipleSelection(true);
    setViewBased(false);
    setRowHeight(20);
}

Menu* TLTransactionTableView::menuForEvent(const MouseEvent& e)
{
    return m_menuDelegate ? m_menuDelegate->menuForEvent(e) : nullptr;
}

QImage TLTransactionTableView::dragImageForRows(const IndexSet&)
{
    // The same receipt, whatever and however many rows go.
    return barImageNamed(QStringLiteral("icn_receipt@2x")).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void TLTransactionTableView::reloadData()
{
    ++m_fullReloads;
    TLDynamicTableView::reloadData();
}

void TLTransactionTableView::keyPressEvent(QKeyEvent* e)
{
    // The keypad flag is dropped first, so Enter on the number pad matches like the main keys.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    if (m_keyDelegate && mods == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        m_keyDelegate->tableViewWantsEdit();
        return;
    }
    if (m_keyDelegate && mods == Qt::NoModifier && (key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
        m_keyDelegate->tableViewWantsDelete();
        return;
    }
    if (m_keyDelegate && ((mods == Qt::ShiftModifier && key == Qt::Key_F10) || key == Qt::Key_Menu)) {
        m_keyDelegate->tableViewWantsMenu();
        return;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_A) {
        // Rows the delegate refuses stay out, and the set replaces the old selection.
        IndexSet all;
        for (long r = 0; r < numberOfRows(); ++r)
            if (!delegate() || delegate()->tableViewShouldSelectRow(this, r))
                all.insert(r);
        selectRowIndexes(all, false);
        return;
    }
    if (mods == Qt::ShiftModifier && (key == Qt::Key_Up || key == Qt::Key_Down) && numberOfRows() > 0) {
        // Widens the selection from its lowest or highest row.
        const IndexSet sel = selectedRowIndexes();
        // With rows 3 to 5 selected, Down tries row 6 and Up tries row 2; with nothing selected
        // both start at row 0. Refused rows are stepped over. Past either end the selection stays
        // as it is, but the key still counts as handled.
        long next = sel.empty() ? 0 : (key == Qt::Key_Down ? *sel.rbegin() + 1 : *sel.begin() - 1);
        while (next >= 0 && next < numberOfRows() && delegate() && !delegate()->tableViewShouldSelectRow(this, next))
            next += key == Qt::Key_Down ? 1 : -1;
        if (next >= 0 && next < numberOfRows()) {
            selectRowIndexes({next}, true);
            scrollRowToVisible(next);
        }
        return;
    }
    TLDynamicTableView::keyPressEvent(e);
}

Rect TLTransactionTableHeaderView::attachmentIconRect() const
{
    TableView* table = tableView();
    if (!table)
        return {};
    const long column = table->columnWithIdentifier(QStringLiteral("attachment"));
    if (column < 0 || table->tableColumns()[size_t(column)]->isHidden())
        return {};
    const Rect H = headerRectOfColumn(column);
    // A column 26 wide leaves 11 points over; half of that is 5.5, rounded to 6. The row cell
    // rounds the same way, which keeps both icons in line.
    return {H.x() + std::round(float(H.width() - 15) * 0.5f), H.y() + 2, 15, H.height() - 4};
}

void TLTransactionTableHeaderView::drawRect(const Rect& dirty, DrawContext& ctx)
{
    TableHeaderView::drawRect(dirty, ctx);
    const Rect icon = attachmentIconRect();
    if (icon.isEmpty())
        return;
    const QImage image = barImageNamed(QStringLiteral("category_icon_120"));
    const double side = std::min(icon.width(), icon.height());
    ctx.drawImage(image, {icon.x(), icon.y() + (icon.height() - side) / 2, side, side});
}

QColor TLExpertTableCell::textColor() const
{
    return isHighlighted() ? QColor(Qt::white) : TableCell::textColor();
}

Rect ExpertTableViewAttachmentButtonCell::imageRectInFrame(const Rect& frame)
{
    return {frame.x() + std::round(float(frame.width() - 15) * 0.5f), frame.y() + 2, 15, 15};
}

void ExpertTableViewAttachmentButtonCell::drawImage(const QImage& image, const Rect& frame, DrawContext& ctx)
{
    if (!image.isNull())
        ctx.drawImage(image, imageRectInFrame(frame));
}
