#pragma once
// What the program entry sets up for the sync client before anything else
// runs: the device's identity, the client version the server compares with
// the one it expects, and the user agent of every sync request. The sync
// client reads these values when it starts.
#include <QString>

struct SyncClientConfig {
    QString deviceIdentifier;
    QString deviceType;
    int clientVersion = 0;
    QString userAgent;

    static constexpr int kClientVersion = 265;
    static QString userAgentForVersion(const QString& version) { return QStringLiteral("iTallora/") + version; }
};

// The process-wide values (empty until the program entry fills them).
SyncClientConfig syncClientConfig();
void setSyncClientConfig(const SyncClientConfig& config);
