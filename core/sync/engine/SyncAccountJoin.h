#pragma once
// Joining this computer's book to a sync account at log-in: what becomes of
// the data of the local user (moved into the account and uploaded, left with
// the local user, or deleted from this computer), and what the log-out needs
// to know of a join.
#include "core/manager/SyncJoinedBook.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <functional>

class TalloraManager;

namespace sync_join {

// The log-in, then what becomes of the local user's book: moved into the
// account and uploaded (YES, YES), left with the local user (NO, NO) or
// deleted from this computer (NO, YES); YES, NO only holds the first sync
// until done. The move runs in main-loop slices with one save; done answers
// once all of it is recorded and saved. proceed, when given, is asked once
// the service has answered: false (the user cancelled meanwhile) leaves the
// account again at once and answers no one.
void logInToSyncAccountEmail(TalloraManager& facade, const QString& email, const QString& password, bool syncLocalUserData,
                             bool deleteLocalUserData, std::function<void(OptionalError)> done, std::function<bool()> proceed = {});

// The category GID prefix of a synced user: "<id>_" with its server id, or
// the login itself without one (-1).
QString categoryPrefix(const QString& login, qint64 syncUserId);
// The settings GID of a synced user with a server id.
QString settingsGID(qint64 syncUserId);

// Objects moved per main-loop turn (tests make it small to see the slices).
void setObjectsPerSlice(int count);

} // namespace sync_join
