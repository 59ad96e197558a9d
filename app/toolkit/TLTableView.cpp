/*
 * Translates index-path calls into row operations on the base table and provides a second mode for
 * when animated row changes are off. One flag, shared by all tables and the outline view, picks
 * the mode. With it on, batches and changes go to the base class; with it off, the table only
 * counts open batches and reloads in full when the outermost one ends. The outline view keeps no
 * such count and reloads at once.
 */
#include "app/toolkit/TLTableView.h"

#include "core/foundation/Logging.h"

#include <exception>

using namespace platform::ui;

namespace {
bool gAnimatedRowChanges = true;

IndexSet rowsOf(const std::vector<IndexPath>& paths)
{
    IndexSet rows;
    for (const IndexPath& p : paths)
        rows.insert(p.row);
    return rows;
}
} // namespace

TLTableView::TLTableView(const Rect& frame) : TableView(frame) {}

bool TLTableView::animatedRowChangesAvailable()
{
    return gAnimatedRowChanges;
}

// Switch this only while no batch is open: begin and end each read the flag afresh, so a batch
// begun in one mode would be ended in the other.
void TLTableView::setAnimatedRowChangesAvailable(bool available)
{
    gAnimatedRowChanges = available;
}

void TLTableView::beginUpdates()
{
    if (gAnimatedRowChanges)
        TableView::beginUpdates();
    else
        ++beginUpdatesCount_;
}

void TLTableView::endUpdates()
{
    if (gAnimatedRowChanges) {
        TableView::endUpdates();
        return;
    }
    // Nested batches give one reload: two begins count to 2, the first end leaves 1 and the second
    // reaches 0 and reloads. An end without a begin does not push the count below 0, but it still
    // reloads.
    if (beginUpdatesCount_ > 0)
        --beginUpdatesCount_;
    if (beginUpdatesCount_ == 0)
        reloadData();
}

void TLTableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, unsigned animation)
{
    if (gAnimatedRowChanges) {
        const IndexSet rows = rowsOf(paths);
        beginUpdates();
        insertRowsAtIndexes(rows, animation);
        endUpdates();
    } else if (beginUpdatesCount_ == 0) {
        // Inside an open batch nothing happens here, because the outermost endUpdates reloads
        // anyway.
        reloadData();
    }
}

void TLTableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, unsigned animation)
{
    if (gAnimatedRowChanges) {
        const IndexSet rows = rowsOf(paths);
        beginUpdates();
        // A failed removal is logged and goes no further, so endUpdates below still closes the
        // batch.
        try {
            removeRowsAtIndexes(rows, animation);
        } catch (const std::exception& e) {
            logMessage("NSLog", LogLevel::Error, "Exception in %@", QString::fromUtf8(e.what()));
        } catch (...) {
            logMessage("NSLog", LogLevel::Error, "Exception in %@", QStringLiteral("unknown exception"));
        }
        endUpdates();
    } else if (beginUpdatesCount_ == 0) {
        reloadData();
    }
}

// Reloads the rows across all columns at once, even inside a batch, and ignores the animation
// option.
void TLTableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, unsigned)
{
    IndexSet columns;
    for (long c = 0; c < numberOfColumns(); ++c)
        columns.insert(c);
    reloadDataForRowIndexes(rowsOf(paths), columns);
}

void TLTableView::selectRowAtIndexPath(const IndexPath& path, bool, int)
{
    selectRowIndexes({path.row}, false);
    // Has the row's height worked out again, as it may depend on whether the row is selected.
    noteHeightOfRowsWithIndexesChanged({path.row});
}

void TLTableView::deselectRowAtIndexPath(const IndexPath& path, bool)
{
    deselectRow(path.row);
    noteHeightOfRowsWithIndexesChanged({path.row});
}

void TLTableView::scrollToRowAtIndexPath(const IndexPath& path, int, bool)
{
    scrollRowToVisible(path.row);
}

void TLTableView::scrollToNearestSelectedRowAtScrollPosition(int, bool)
{
    const long r = selectedRow();
    if (r != -1)
        scrollRowToVisible(r);
}

// Turns the table's negative "no selection" row into an empty result, so callers need not test for
// -1.
std::optional<IndexPath> TLTableView::indexPathForSelectedRow() const
{
    const long r = selectedRow();
    if (r < 0)
        return std::nullopt;
    return IndexPath{r};
}

void TLOutlineView::beginUpdates()
{
    if (TLTableView::animatedRowChangesAvailable())
        OutlineView::beginUpdates();
}

void TLOutlineView::endUpdates()
{
    if (TLTableView::animatedRowChangesAvailable())
        OutlineView::endUpdates();
}

// Without animated changes each call reloads the whole tree immediately, even between beginUpdates
// and endUpdates, which do nothing in that mode.
void TLOutlineView::removeItemsAtIndexes(const IndexSet& indexes, const void* parent, unsigned animation)
{
    if (TLTableView::animatedRowChangesAvailable())
        OutlineView::removeItemsAtIndexes(indexes, parent, animation);
    else
        reloadData();
}
