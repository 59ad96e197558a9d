#pragma once
// A table addressed by index paths (the row only): rows are inserted,
// deleted and reloaded with an animation option (0 none, 1 fade, 16 slide
// up), selected through index paths, and grouped between beginUpdates and
// endUpdates. Without animated row changes every row change becomes one full
// reload at the end of the enclosing batch.
#include "app/toolkit/IOSCompatibility.h"
#include "platform/ui/TableView.h"

#include <optional>
#include <vector>


class TLTableView : public platform::ui::TableView {
    Q_OBJECT
public:
    explicit TLTableView(const platform::ui::Rect& frame = {});

    // Whether the platform changes rows in place (animated); on by default.
    // Turning it off gives the full-reload behaviour of older platforms.
    static bool animatedRowChangesAvailable();
    static void setAnimatedRowChangesAvailable(bool available);

    int beginUpdatesCount() const { return beginUpdatesCount_; }

    void beginUpdates() override;
    void endUpdates() override;
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, unsigned animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, unsigned animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, unsigned animation);
    void selectRowAtIndexPath(const IndexPath& path, bool animated, int scrollPosition);
    void deselectRowAtIndexPath(const IndexPath& path, bool animated);
    void scrollToRowAtIndexPath(const IndexPath& path, int scrollPosition, bool animated);
    void scrollToNearestSelectedRowAtScrollPosition(int scrollPosition, bool animated);
    // The lowest selected row, or none.
    std::optional<IndexPath> indexPathForSelectedRow() const;
    int separatorStyle() const { return int(gridStyleMask()); }
    void setSeparatorStyle(int style) { setGridStyleMask(unsigned(style)); }

private:
    int beginUpdatesCount_ = 0;
};

// The one tree view: the category tree.
class TLOutlineView : public platform::ui::OutlineView {
    Q_OBJECT
public:
    explicit TLOutlineView(const platform::ui::Rect& frame = {}) : platform::ui::OutlineView(frame) {}
    void beginUpdates() override;
    void endUpdates() override;
    void removeItemsAtIndexes(const platform::ui::IndexSet& indexes, const void* parent, unsigned animation);
};
