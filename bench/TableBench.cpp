// Lists of 10,000 rows with 30 visible: one placement pass after a reload,
// and a full scroll from top to bottom, counting row views made and reused.
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <benchmark/benchmark.h>

using namespace platform::ui;

namespace {

// The label is both a subview and the cell's text label, so updateCellViewForDisplay can reach it
// through textLabel().
class BenchCell : public TLTableViewCell {
public:
    BenchCell() : TLTableViewCell({0, 0, 320, 20})
    {
        auto* label = TextField::label(QString(), {8, 0, 300, 20});
        addSubview(label);
        setTextLabel(label);
    }
};

class BenchList : public TLTableViewController {
public:
    // Goes up once per updateCellViewForDisplay call, for new and reused row views alike, so
    // placements minus created views gives the reuses.
    long placed = 0;
    long tableViewNumberOfRowsInSection(TableView*, long) override { return 10000; }
    View* createTableCellViewForRow(long, const QString&) override { return new BenchCell(); }
    void updateCellViewForDisplay(View* cell, const IndexPath& p) override
    {
        ++placed;
        // The unchecked cast holds because createTableCellViewForRow returns nothing but
        // BenchCell.
        static_cast<BenchCell*>(cell)->textLabel()->setStringValue(QString::number(p.row));
    }
};

struct Setup {
    Window window{{0, 0, 320, 600}};
    BenchList list;
    ScrollView* scroll;
    Setup()
    {
        scroll = list.createScrollViewAndTableView();
        scroll->setFrame({0, 0, 320, 600});  // 30 rows of 20 points
        window.contentView()->addSubview(scroll);
        list.tableView()->reloadData();
        // Places the first rows here, before a benchmark takes its counts or enters its timed
        // loop.
        list.tableView()->displayIfNeeded();
    }
};

void BM_PlacementPass(benchmark::State& state)
{
    Setup s;
    TLDynamicTableView* t = s.list.tableView();
    const long madeBefore = s.list.createdCellCount();
    long passes = 0;
    for (auto _ : state) {
        t->reloadData();
        t->displayIfNeeded();
        ++passes;
    }
    state.counters["visibleRows"] = double(t->visibleRows().length);
    state.counters["viewsCreated"] = double(s.list.createdCellCount() - madeBefore);
    // placed also holds the pass that Setup ran, hence passes + 1: with 30 rows placed each time,
    // 9 loop passes give 300 / 10 = 30.
    state.counters["viewsReusedPerPass"] = double(s.list.placed) / double(passes + 1) - 0;
    state.counters["rowViewsHeld"] = double(t->rowViewCount());
}
BENCHMARK(BM_PlacementPass)->Unit(benchmark::kMicrosecond);

void BM_FullScrollTopToBottom(benchmark::State& state)
{
    Setup s;
    TLDynamicTableView* t = s.list.tableView();
    long created = 0, placements = 0, maxHeld = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The return to the top stays untimed, and both starting counts are read after it, so they
        // cover the downward scroll alone.
        s.scroll->scrollToTop();
        t->displayIfNeeded();
        const long made0 = s.list.createdCellCount();
        const long placed0 = s.list.placed;
        state.ResumeTiming();
        // One wheel notch (40 points) at a time, as a user scrolls.
        for (double y = 0; y < t->height(); y += 40) {
            // With 20-point rows, each step of 40 uncovers two more; displaying inside the loop
            // places them step by step.
            s.scroll->scrollToOffset({0, y});
            t->displayIfNeeded();
        }
        state.PauseTiming();
        // Overwritten per iteration, so the last scroll is reported, while maxHeld keeps the
        // largest count read at the end of a scroll.
        created = s.list.createdCellCount() - made0;
        placements = s.list.placed - placed0;
        maxHeld = std::max(maxHeld, t->rowViewCount());
        state.ResumeTiming();
    }
    state.counters["viewsCreated"] = double(created);
    state.counters["viewsReused"] = double(placements - created);
    state.counters["maxRowViewsHeld"] = double(maxHeld);
}
BENCHMARK(BM_FullScrollTopToBottom)->Unit(benchmark::kMillisecond);

} // namespace
