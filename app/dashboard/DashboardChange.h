#pragma once
// How a widget setting is stored: the record's snapshot for the sync change
// recorder, the change, "Dashboard changed" with the record on the facade's
// bus while delivery outside the facade is suspended (resumed only when this
// call suspended it), then a save. Main thread only.
#include <QString>
#include <functional>
#include <memory>

class TLDashboard;

namespace dashboard_change {

// change runs between the snapshot and the announcement; save: whether the
// store is saved afterwards.
void apply(const std::shared_ptr<TLDashboard>& record, const std::function<void()>& change, bool save = true);

// "Dashboard changed" with the record on the application's default centre.
void postLocally(const std::shared_ptr<TLDashboard>& record);

// One usage event of the dashboard ("Dashboard Actions"); a failure of the
// recorder is ignored.
void recordAction(const QString& action, const QString& label);

} // namespace dashboard_change
