#pragma once
// Whether a host can be reached, answered without sending anything to it:
// its name is resolved and the system is asked for a route to its address.
#include <QString>

class Reachability {
public:
    enum class Status { NotReachable, Reachable };

    // Blocks for the time name resolution takes.
    static Status statusForHost(const QString& host);

    // True when the well-known web host of the configuration setting
    // "ReachabilityHost" can be reached; otherwise whether the sync service's
    // host ("SyncServiceAPIHost") can be.
    static bool isInternetAvailable();
};
