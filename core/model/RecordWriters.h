#pragma once
// Records of entities whose classes leave objectDataXML to the root class:
// each family registers a writer here (where the family is defined), and the
// root's objectDataXML asks them before it falls back to the bare record.
// A writer answers none for objects that are not of its family.
#include <QString>
#include <functional>
#include <optional>

class SyncObject;

namespace record_writers {

using Writer = std::function<std::optional<QString>(const SyncObject&)>;

// Called once per family, at start-up (static registration in its file).
bool registerWriter(Writer writer);
// The record of the first writer that takes the object.
std::optional<QString> write(const SyncObject& object);

} // namespace record_writers
