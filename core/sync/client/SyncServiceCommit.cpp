// Upload of commit commands: one batch of up to 100, or open, chunks of 100
// numbered from 0, close.
#include "core/sync/client/SyncService.h"

#include "core/foundation/Logging.h"
#include "core/foundation/URLHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/foundation/XMLReader.h"

#include <algorithm>

namespace {

// Sends a device's queued commands to the service and reports the revision the account has
// afterwards. commitDataLogin sorts them and picks the way: a small list becomes one request
// through commitDataLoginSyncoAuth, a larger one goes through open, a run of chunks and close,
// tied together by the revision that open returned. Records are encrypted with the account's
// record key, the other encrypted fields with the access token. The caller's revision changes only
// after the whole commit has succeeded, so after an error the queue can be kept and sent again.
const QString kWrongVersion = QStringLiteral("ZEPHlink received wrong version call.");
const QString kUploadFailed = QStringLiteral("Failed to upload XML data.");

// The revision a commit reply names. Without one the device could not know
// where it stands, so the reply counts as wrong.
std::optional<Error> readRevision(const QVariant& text, int& revision)
{
    // The flag is needed because toInt gives 0 for bad text, which would pass as a revision. " 57
    // " gives 57; an empty or missing element is an error and leaves the output alone.
    bool ok = false;
    const int value = text.toString().trimmed().toInt(&ok);
    if (!ok)
        return syncError(QStringLiteral("Wrong server response"), kSyncErrorContent);
    revision = value;
    return std::nullopt;
}

// A commit the service took moves the account past the revision it was
// based on; an answer naming that revision or an earlier one did not store
// it, whatever its status says, and the queue must stay.
std::optional<Error> checkRevisionAbove(int revision, int base, const char* step)
{
    // The comparison is strict: with a base of 41 an answer of 42 passes, while 41 and 40 are
    // refused.
    if (revision > base)
        return std::nullopt;
    logMessage("Sync", LogLevel::Warning, "The %@ answer names revision %@, not above the revision %@ the commit is based on: nothing counts as sent",
               QString::fromLatin1(step), QString::number(revision), QString::number(base));
    return syncError(QStringLiteral("Wrong server response"), kSyncErrorContent);
}

} // namespace

// The fields shared by each kind of commit request. The revision differs by step: for "batch" and
// "open" it is the one the device stands at, for "commit" and "close" the one open returned.
QVariantMap SyncService::commitParameters(const SyncCallActionToken& token, const QString& login, const QString& commandType,
                                          int revision) const
{
    const QString& key = token.token;
    return QVariantMap{
        {QStringLiteral("Token"), accountSignature(token)},
        {QStringLiteral("CommandType"), encryptString(commandType, key)},
        {QStringLiteral("DeviceId"), encryptString(validatedDeviceId(login), key)},
        {QStringLiteral("DeviceType"), encryptString(m_deviceType, key)},
        {QStringLiteral("AppVersion"), encryptString(QString::number(m_appVersion), key)},
        {QStringLiteral("RevisionId"), encryptString(QString::number(revision), key)},
    };
}

// Like accessToken, but also insists on a record key. Steps that carry records use it, so nothing
// is encrypted with an empty key.
std::optional<Error> SyncService::uploadToken(const QString& login, const QString& password, SyncCallActionToken& token)
{
    if (auto e = accessToken(login, password, token))
        return e;
    if (token.encryptionKey.isEmpty())
        return syncError(QStringLiteral("ZEPHlink couldn't verify security data."), kSyncErrorConnection);
    return std::nullopt;
}

// Writes commands[from] up to commands[from + count - 1] into the arguments; the caller must keep
// that range inside the list. The index in the names starts at 0 in each request: the first
// command of any chunk is Data[0], whatever its place in the whole list.
bool SyncService::appendCommandParameters(QVariantMap& args, const std::vector<SyncCommandDTO>& commands, size_t from, size_t count,
                                          const QString& recordKey, bool postPrepareProgress) const
{
    for (size_t k = 0; k < count; ++k) {
        // Checked before each record, as encrypting a long list takes time. False leaves the
        // arguments half filled, so the caller must drop them.
        if (SyncCancellation::isCurrentThreadCancelled())
            return false;
        const SyncCommandDTO& c = commands[from + k];
        const QString prefix = QStringLiteral("Data[%1]").arg(k);
        args.insert(prefix + QStringLiteral("[OrderId]"), QString::number(c.order));
        args.insert(prefix + QStringLiteral("[CommandType]"), QString::number(c.commandId));
        args.insert(prefix + QStringLiteral("[GID]"), c.objectGID);
        args.insert(prefix + QStringLiteral("[DataType]"), QString::number(c.objectType));
        // A command without record text sends no Data field at all, instead of an encrypted empty
        // one.
        if (!c.objectDataXML.isEmpty())
            args.insert(prefix + QStringLiteral("[Data]"), encryptString(c.objectDataXML, recordKey));
        // The share counts records already done: with four records it posts 0, 0.25, 0.5 and 0.75,
        // and the caller posts the final 1.0.
        if (postPrepareProgress)
            postNotificationName(tallora_events::SyncNotificationCommitPrepearProgress, double(k) / double(count));
    }
    return true;
}

// Takes the list by value because it sorts it. An upload that fails or is cancelled returns before
// newRevision is written.
std::optional<Error> SyncService::commitDataLogin(const QString& login, const QString& password,
                                                  std::vector<SyncCommandDTO> commands, int localRevision, int& newRevision)
{
    // Nothing to send is a success without a network call, and the revision stays where it was.
    if (commands.empty()) {
        newRevision = localRevision;
        return std::nullopt;
    }
    postNotificationName(tallora_events::SyncNotificationCommitPrepearProgress, 0.0);
    // A stable sort keeps commands of equal order in the sequence they came in; the chunks below
    // are cut from this sorted list.
    std::stable_sort(commands.begin(), commands.end(), [](const SyncCommandDTO& a, const SyncCommandDTO& b) { return a.order < b.order; });

    // The limit itself still fits one batch: 100 commands go as one request, 101 take the split
    // way.
    if (commands.size() > size_t(kChunkSize)) {
        int open = -1;
        if (auto e = openSplittedCommit(login, password, localRevision, open))
            return e;
        // Checked before any chunk is sent, so an answer that did not move the account on costs no
        // upload.
        if (auto e = checkRevisionAbove(open, localRevision, "open commit"))
            return e;
        for (size_t start = 0; start < commands.size(); start += kChunkSize) {
            // The last chunk takes what is left: 250 commands are cut at 0, 100 and 200 and give
            // chunks of 100, 100 and 50.
            const size_t count = std::min(commands.size() - start, size_t(kChunkSize));
            const std::vector<SyncCommandDTO> chunk(commands.begin() + qsizetype(start), commands.begin() + qsizetype(start + count));
            if (auto e = commitSplittedCommit(login, password, int(start), int(commands.size()), chunk, open))
                return e;  // no close: the service drops the pending commit
        }
        // The new revision is handed out only after close succeeds; until then the chunks count as
        // pending.
        if (auto e = closeSplittedCommit(login, password, open))
            return e;
        newRevision = open;
        return std::nullopt;
    }

    SyncCallActionToken token;
    if (auto e = uploadToken(login, password, token))
        return e;
    QVariantMap args = commitParameters(token, login, QStringLiteral("batch"), localRevision);
    if (!appendCommandParameters(args, commands, 0, commands.size(), token.encryptionKey, true))
        return SyncCallActionResult::cancelled().connectionError;
    postNotificationName(tallora_events::SyncNotificationCommitPrepearProgress, 1.0);
    // The answer goes into a local first, so the caller's revision stays untouched if the check
    // below refuses it.
    int answered = -1;
    if (auto e = commitDataLoginSyncoAuth(login, password, args, answered))
        return e;
    if (auto e = checkRevisionAbove(answered, localRevision, "commit"))
        return e;
    newRevision = answered;
    return std::nullopt;
}

// Posts the finished arguments and reads the reply. Login and password are unnamed because the
// signature and the encrypted fields are already in postData.
std::optional<Error> SyncService::commitDataLoginSyncoAuth(const QString&, const QString&, const QVariantMap& postData, int& newRevision)
{
    postNotificationName(tallora_events::SyncNotificationCommitProgress, 0.0);
    std::optional<Error> error;
    auto request = multipartRequest(QStringLiteral("Commit"), postData, error);
    if (!request)
        return syncError(kUploadFailed, kSyncErrorTransfer);
    SyncCallOptions options;
    options.isCommitConnection = true;
    QByteArray data;
    if (auto e = postRequest(*request, data, options, true))
        return e;  // the cancellation error or "Failed to upload XML data."
    auto dict = XMLReader::dictionaryForXMLString(QString::fromUtf8(data).trimmed(), nullptr);
    if (!dict) {
        logMessage("Sync", LogLevel::Warning, "The commit reply does not read as XML (%i bytes)", int(data.size()));
        return syncError(QStringLiteral("ZEPHlink couldn't parse the data."), kSyncErrorContent);
    }
    // A reply without a status gives an empty text here and falls under the refusal below, with
    // the general upload message in place of a code.
    const QString status = objectForPath(*dict, QStringLiteral("xml.Status.text")).toString().trimmed();
    if (status != QLatin1String("0")) {
        logMessage("Sync", LogLevel::Warning, "The commit was refused with status %@", status);
        return syncError(status.isEmpty() ? kUploadFailed : status, kSyncErrorTransfer);
    }
    if (auto e = readRevision(objectForPath(*dict, QStringLiteral("xml.RevisionId.text")), newRevision))
        return e;
    postNotificationName(tallora_events::SyncNotificationCommitProgress, 1.0);
    return std::nullopt;
}

// Sends a step that carries no records, which is why accessToken is enough and no record key is
// asked for. Failures before the call are put into connectionError, so callers handle them and
// service errors alike through error().
SyncCallActionResult SyncService::quietCommitStep(const QString& login, const QString& password, const QString& step, int revision)
{
    SyncCallActionResult failed;
    SyncCallActionToken token;
    if (m_version != 1)
        failed.connectionError = syncError(kWrongVersion, kSyncErrorContent);
    else
        failed.connectionError = accessToken(login, password, token);
    if (failed.connectionError)
        return failed;
    SyncCallOptions options;
    options.denyProgressNotification = true;
    return execActionPost(QStringLiteral("Commit"), commitParameters(token, login, step, revision), options);
}

// A reply with a good status but no readable revision is an error, as the chunks and the close
// must name that revision.
std::optional<Error> SyncService::openSplittedCommit(const QString& login, const QString& password, int localDataRevision, int& newRevision)
{
    const SyncCallActionResult r = quietCommitStep(login, password, QStringLiteral("open"), localDataRevision);
    if (auto e = r.error())
        return e;
    return readRevision(r.valueForElement(QStringLiteral("RevisionId")), newRevision);
}

// syncCommandsStartOrder is the chunk's position in the whole sorted list, not the order field of
// a command; it serves the progress range alone.
std::optional<Error> SyncService::commitSplittedCommit(const QString& login, const QString& password, int syncCommandsStartOrder,
                                                       int syncCommandsToatalCount, const std::vector<SyncCommandDTO>& chunk, int openRevision)
{
    if (m_version != 1)
        return syncError(kWrongVersion, kSyncErrorContent);
    SyncCallActionToken token;
    if (auto e = uploadToken(login, password, token))
        return e;
    QVariantMap args = commitParameters(token, login, QStringLiteral("commit"), openRevision);
    // No prepare progress here: each chunk would start it again from 0.
    if (!appendCommandParameters(args, chunk, 0, chunk.size(), token.encryptionKey, false))
        return SyncCallActionResult::cancelled().connectionError;
    SyncCallOptions options;
    options.isCommitConnection = true;
    // Gives this chunk its own slice of the total progress. For 250 commands the second chunk runs
    // from 0.4 to 0.8 and the last from 0.8 to 1.0. The total must not be 0, which holds as the
    // split way starts above one full chunk.
    options.notificationMinValue = double(syncCommandsStartOrder) / double(syncCommandsToatalCount);
    options.notificationMaxValue = double(syncCommandsStartOrder + int(chunk.size())) / double(syncCommandsToatalCount);
    return execActionPost(QStringLiteral("Commit"), args, options).error();
}

std::optional<Error> SyncService::closeSplittedCommit(const QString& login, const QString& password, int openRevision)
{
    return quietCommitStep(login, password, QStringLiteral("close"), openRevision).error();
}
