/*
 * Builds the results that a sync call hands to its caller. The fixed outcomes (success, bad
 * connection, cancelled) all go through the three-argument syncCallActionWithStatus, so a failed
 * result has a status error even when nobody gave a reason.
 */
#include "core/sync/client/SyncCallActionResult.h"

#include "core/foundation/URLHelper.h"

Error syncError(const QString& message, int code, const QVariantMap& userInfo)
{
    return Error(message, code, message, userInfo);
}

SyncCallActionResult SyncCallActionResult::syncCallActionWithStatus(bool status, const QString& reason,
                                                                    std::optional<Error> connectionError)
{
    SyncCallActionResult r;
    r.status = status;
    r.statusReason = reason;
    r.connectionError = std::move(connectionError);
    // A failure with an empty reason gets the stock text, with code 0 either way. For a bad
    // connection or a cancel this error stands beside connectionError, and error() prefers the
    // latter, so callers see code -2 or -999 and not 0.
    if (!status)
        r.statusError = syncError(reason.isEmpty() ? QStringLiteral("Sync2: unknow sync call error.") : reason, 0);
    return r;
}

SyncCallActionResult SyncCallActionResult::syncCallActionWithStatus(bool status, const QString& reason)
{
    return syncCallActionWithStatus(status, reason, std::nullopt);
}

SyncCallActionResult SyncCallActionResult::syncCallActionResultBadConnection()
{
    return syncCallActionWithStatus(false, {}, syncError(QStringLiteral("ZEPHlink connection error."), kSyncErrorConnection));
}

SyncCallActionResult SyncCallActionResult::syncCallActionResultOk()
{
    return syncCallActionWithStatus(true, {});
}

SyncCallActionResult SyncCallActionResult::cancelled()
{
    return syncCallActionWithStatus(false, {}, syncError(QStringLiteral("ZEPHlink call cancelled."), kSyncErrorCancelled));
}

QString SyncCallActionResult::valueForElement(const QString& name) const
{
    return objectForPath(responseXmlDict, QStringLiteral("xml.") + name + QStringLiteral(".text")).toString();
}
