#pragma once
// What the entity appliers share beyond the common frame: the record reader
// of a command, the re-upload list, the duplicate-name text, and change
// tracking switched on for a moment (a local repair that must reach the
// server as a change of its own).
#include "core/sync/apply/SyncApplierTable.h"
#include "core/sync/apply/SyncRecordReader.h"

#include <QString>
#include <memory>
#include <vector>

class TLCategory;

namespace sync_records {

inline SyncRecordReader readerOf(SyncApplyContext& context, const SyncCommandDTO& command)
{
    return SyncRecordReader(command.objectDataDict(), context.facade, context.user);
}

// Puts a GID on the list of objects sent again in full once the update ends (each once).
void addToForceResync(SyncApplyContext& context, const QString& gid);

// The local name of an incoming object whose name another one already has.
QString duplicateEntryName(const QString& name);
// Names compared as the user sees them: surrounding blanks and line ends trimmed.
bool sameTrimmedName(const QString& a, const QString& b);

template <typename T>
std::vector<std::shared_ptr<T>> castAll(const std::vector<std::shared_ptr<SyncObject>>& objects)
{
    std::vector<std::shared_ptr<T>> out;
    for (const auto& o : objects)
        if (auto t = std::dynamic_pointer_cast<T>(o))
            out.push_back(std::move(t));
    return out;
}

// Money is never booked on a parent that has children: it goes to the
// parent's "Other" child (made when missing and then sent to the server),
// and the referring object is sent again in its corrected form.
std::shared_ptr<TLCategory> bookableCategory(SyncApplyContext& context, const std::shared_ptr<TLCategory>& category, const QString& referringGID);

// The parent's "Other" child, made when missing. One made here takes a GID
// derived from the parent's, so two devices that each make it for the same
// parent make one category and their records meet instead of piling up
// renamed copies.
std::shared_ptr<TLCategory> parentsOtherCategory(SyncApplyContext& context, const std::shared_ptr<TLCategory>& parent);

// The category a record's line or list names: by GID within the user; an
// "Other" merged into its parent's own one gives that one; then the older
// GID forms. One found other than by its GID has the referring object sent
// again in its corrected form.
std::shared_ptr<TLCategory> categoryOfRecord(SyncApplyContext& context, const QString& gid, const QString& referringGID);
// The GID that took the place of a merged "Other" category; empty when the
// GID was never merged on this device.
QString mergedCategorySurvivor(const QString& gid);

// Tracking on for its lifetime, then back as it was.
class TrackingOnScope {
public:
    explicit TrackingOnScope(SyncApplyContext& context);
    ~TrackingOnScope();
    TrackingOnScope(const TrackingOnScope&) = delete;
    TrackingOnScope& operator=(const TrackingOnScope&) = delete;

private:
    SyncApplyContext& m_context;
    bool m_was;
};

// The frame of the plain kinds: parse, skip an unreadable record, create or
// edit by whether the object exists, delete, keep the queue in step.
using CreateFn = bool (*)(SyncApplyContext&, SyncCommandDTO&);
using EditFn = bool (*)(SyncApplyContext&, SyncCommandDTO&, const std::shared_ptr<SyncObject>&);
using DeleteFn = bool (*)(SyncApplyContext&, const std::shared_ptr<SyncObject>&);
bool processWithFrame(SyncApplyContext& context, SyncCommandDTO& command, bool budgetWarningsOff, CreateFn create, EditFn edit,
                      DeleteFn remove);

} // namespace sync_records
