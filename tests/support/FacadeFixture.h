#pragma once
// The shared facade of a test: started on fresh data and settings folders
// with a manual clock (no facade timer fires unless the test advances it),
// and taken down again with every subsystem unplugged.
#include <QString>

#include <memory>

class TalloraManager;
class ManualClock;

namespace testsupport {

// Fresh "<name>-data" and "<name>-defaults" folders, then the shared facade.
TalloraManager* startSharedFacade(const QString& name, std::shared_ptr<ManualClock> clock = nullptr);
// Destroys the shared facade, unplugs every subsystem and points the data and
// settings folders back at their defaults.
void stopSharedFacade();

} // namespace testsupport
