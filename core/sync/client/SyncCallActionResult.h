#pragma once
// The result of one call of the sync service and the tokens it hands out.
// Online banking reads its own replies into the same records.
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// Errors of the sync client carry their message as the domain text too.
Error syncError(const QString& message, int code, const QVariantMap& userInfo = {});

// Codes of sync client errors that are not the service's own statuses.
enum SyncErrorCode : int {
    kSyncErrorTransfer = -1,
    kSyncErrorConnection = -2,
    kSyncErrorContent = -3,
    // A call that did not end within its time-out (counted for the whole call).
    kSyncErrorTimedOut = -4,
    // The TLS connection to the service failed (its certificate, above all).
    kSyncErrorSecureConnection = -5,
    // The service's answer was larger than the call takes.
    kSyncErrorAnswerTooLarge = -6,
    // A downloaded record did not decipher or read: the update is not applied.
    kSyncErrorUnreadableRecords = -7,
    kSyncErrorLookup = 1,
    kSyncErrorMissingObjects = 37,
    kSyncErrorAuthorisation = 26,
    // The calling thread was cancelled: never a success, never a revision.
    kSyncErrorCancelled = -999,
};

struct SyncCallActionResult {
    std::optional<Error> connectionError;
    bool status = false;
    int statusCode = 0;
    QString statusReason;
    QString statusReasonStringId;
    std::optional<Error> statusError;
    QString responseXml;
    QVariantMap responseXmlDict;

    static SyncCallActionResult syncCallActionWithStatus(bool status, const QString& reason, std::optional<Error> connectionError);
    static SyncCallActionResult syncCallActionWithStatus(bool status, const QString& reason);
    static SyncCallActionResult syncCallActionResultBadConnection();
    static SyncCallActionResult syncCallActionResultOk();
    static SyncCallActionResult cancelled();

    // The error a caller returns: the connection error, else the status error.
    std::optional<Error> error() const { return connectionError ? connectionError : statusError; }
    // The text of "xml.<name>.text" of the reply.
    QString valueForElement(const QString& name) const;
};

struct SyncCallActionToken {
    QString token;
    std::optional<Date> expireDate;
    QString encryptionKey;  // the account's record key, in plain: never logged
    qint64 accountId = -1;

    // No expiry date, or now later than it; no margin.
    bool isExpired() const { return !expireDate || Date::now() > *expireDate; }
};
