#pragma once
// Whether the synced user of a login holds a book this computer moved into
// the account by a log-in whose first sync has not ended: cancelling that
// sync must give the book back to this computer rather than delete it. Set by
// the join (core/sync/engine/SyncAccountJoin.cpp), read by the cancel.
#include "platform/foundation/UserDefaults.h"

#include <QString>

namespace sync_join {

inline QString joinedBookKey(const QString& login)
{
    return QStringLiteral("JOINED_LOCAL_BOOK_") + login;
}

inline bool holdsJoinedBook(const QString& login)
{
    return !login.isEmpty() && UserDefaults::standardUserDefaults()->boolForKey(joinedBookKey(login));
}

inline void setHoldsJoinedBook(const QString& login)
{
    if (!login.isEmpty())
        UserDefaults::standardUserDefaults()->setBool(true, joinedBookKey(login));
}

inline void forgetJoinedBook(const QString& login)
{
    if (!login.isEmpty())
        UserDefaults::standardUserDefaults()->removeObjectForKey(joinedBookKey(login));
}

} // namespace sync_join
