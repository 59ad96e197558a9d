// The sync exchange: download, optimisation, conflicts, diffs made full, upload.
#include "core/sync/client/SyncService.h"

#include "core/foundation/Logging.h"
#include "core/foundation/ParallelBlocks.h"
#include "core/foundation/URLHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/foundation/XMLReader.h"
#include "core/sync/client/SyncParser.h"

#include <QFuture>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <deque>

namespace {

// Runs one exchange with the service, with syncLogin leading it: updates are downloaded,
// deciphered and checked, local commits are condensed, the solver settles objects changed on both
// sides, remaining diffs are turned into full records, and the rest is uploaded. RecordBlocks lets
// pool threads decipher records while the list is still being read. An unreadable record stops the
// exchange before anything is merged or sent. The smaller calls that fetch one object or list the
// GIDs share the same parameters and parser.
const QString kNoDataToUpdate = QStringLiteral("Error. No data to update.");
// The least number of new whole items that makes a block while reading goes on; the rest handed
// over at the end may be smaller.
constexpr size_t kDecipherGroup = 200;

bool byOrder(const SyncCommandDTO& a, const SyncCommandDTO& b)
{
    return a.order < b.order;
}

// The records of a list being read, deciphered block by block on a private
// pool of a few threads while the reading goes on: the list's reader hands
// over each block of whole items as one task of the pool. Once the list is
// read the calling thread takes the blocks in the list's order, waiting for
// each (a block no thread has started yet it deciphers itself), the only one
// to tell the progress and to watch for a cancel.
class RecordBlocks {
public:
    using Work = std::function<void(std::vector<SyncCommandDTO>& records, XMLRecordReader& reader)>;

    // With no helpers nothing goes to the pool, and finish deciphers each block on the calling
    // thread.
    RecordBlocks(unsigned helpers, Work work) : m_work(std::move(work)), m_parallel(helpers > 0)
    {
        if (m_parallel)
            m_pool.setMaxThreadCount(int(helpers));
    }
    // Tasks point at this object and its blocks, so it must not go away while one runs. The flag
    // lets tasks not yet begun return at once; a block in progress is still completed. This also
    // covers the early returns of parseDownloadedData.
    ~RecordBlocks()
    {
        m_stopped.store(true, std::memory_order_relaxed);
        m_pool.waitForDone();
    }
    // Copying is ruled out because running tasks hold this object's address.
    RecordBlocks(const RecordBlocks&) = delete;
    RecordBlocks& operator=(const RecordBlocks&) = delete;

    // The reader's ItemsRead: a block handed over once enough items are whole.
    void itemsRead(std::vector<SyncCommandDTO>& items, size_t whole)
    {
        // With 200 items handed over, 399 whole ones wait and 400 send the next 200. A count below
        // what was handed over goes on at once, so that hand can start afresh.
        if (whole < m_handed || whole - m_handed >= kDecipherGroup)
            hand(items, whole);
    }

    // Once the list is read: the items not yet handed over go too, and every
    // record comes back deciphered, in the list's order. goOn(done, total)
    // is asked before each block is taken and once after the last; nothing
    // once it says no, and the blocks not started yet are left undone.
    std::optional<std::vector<SyncCommandDTO>> finish(std::vector<SyncCommandDTO>& items, const std::function<bool(size_t, size_t)>& goOn)
    {
        hand(items, items.size());
        size_t total = 0;
        // The sum starts at m_firstKept, so records of an abandoned reading count neither for the
        // total nor for the result.
        for (size_t i = m_firstKept; i < m_blocks.size(); ++i)
            total += m_blocks[i].records.size();
        size_t done = 0;
        for (size_t i = m_firstKept;; ++i) {
            // The question comes before the end test, which gives the one extra call with done
            // equal to total. An empty list is therefore still asked once, with 0 and 0.
            if (!goOn(done, total)) {
                m_stopped.store(true, std::memory_order_relaxed);
                return std::nullopt;
            }
            if (i == m_blocks.size())
                break;
            Block& b = m_blocks[i];
            // A block that was never scheduled has no task to wait for, so it is deciphered here.
            // After either branch its records belong to this thread alone.
            if (b.scheduled)
                b.deciphering.waitForFinished();
            else
                decipher(b);
            done += b.records.size();
        }
        std::vector<SyncCommandDTO> out;
        out.reserve(total);
        // Blocks are joined by position, not by when they finished, which keeps the list's order
        // whichever thread was faster.
        for (size_t i = m_firstKept; i < m_blocks.size(); ++i)
            std::move(m_blocks[i].records.begin(), m_blocks[i].records.end(), std::back_inserter(out));
        return out;
    }

private:
    struct Block {
        std::vector<SyncCommandDTO> records;
        QFuture<void> deciphering;
        // Tells whether deciphering stands for a real task or is just the empty default.
        bool scheduled = false;
    };

    // Items [m_handed, whole) as a block of their own; a count below what
    // was handed means the list started again, and the blocks so far count
    // for nothing.
    void hand(std::vector<SyncCommandDTO>& items, size_t whole)
    {
        if (whole < m_handed) {
            // Blocks of the abandoned reading are skipped but not erased, since tasks may still be
            // working on them. If 400 items were handed over and the count is now 50, items 0 to
            // 49 form the first kept block.
            m_firstKept = m_blocks.size();
            m_handed = 0;
        }
        if (whole == m_handed)
            return;
        Block& b = m_blocks.emplace_back();
        // The records are moved out, so the reader's list keeps emptied entries below m_handed;
        // from here the blocks own them.
        b.records.assign(std::make_move_iterator(items.begin() + std::ptrdiff_t(m_handed)),
                         std::make_move_iterator(items.begin() + std::ptrdiff_t(whole)));
        m_handed = whole;
        if (m_parallel) {
            // The task keeps a reference to its block. That holds because adding at the end of a
            // deque does not move the elements already there; a vector could move them.
            b.deciphering = QtConcurrent::run(&m_pool, [this, &b] { decipher(b); });
            b.scheduled = true;
        }
    }

    void decipher(Block& b) const
    {
        // Looked at once per block, so a stop takes effect between blocks and not inside one.
        if (m_stopped.load(std::memory_order_relaxed))
            return;
        // Each block has its own reader, so no parser state is shared between threads.
        XMLRecordReader reader;
        m_work(b.records, reader);
    }

    // Called from several threads at the same time, so it must change nothing but the records and
    // the reader it is given.
    const Work m_work;
    const bool m_parallel;  // blocks go to the pool; else the calling thread takes each in finish
    std::deque<Block> m_blocks;  // places stay put as blocks come
    size_t m_handed = 0;     // the list's items handed over so far
    size_t m_firstKept = 0;  // blocks before it belong to a list that started again
    // Relaxed order is enough: the flag only lets work be skipped, and the records themselves
    // become visible by waiting for the task.
    std::atomic<bool> m_stopped{false};
    QThreadPool m_pool;  // last: its threads end before the blocks go
};

} // namespace

// Fetches the update list as raw bytes and hands out the record key needed to read it. It does not
// know the list's revision: dataRevision is set to -1, and the real one comes from
// parseDownloadedData.
std::optional<Error> SyncService::updateDataLogin(const QString& login, const QString& password, int localRevision, QByteArray& data,
                                                  int& dataRevision, QString& encryptionKey)
{
    postNotificationName(tallora_events::SyncNotificationUpdateProgress, 0.0);
    SyncCallActionToken token;
    if (auto e = accessToken(login, password, token))
        return e;
    encryptionKey = token.encryptionKey;
    URLRequest request = URLHelper::postUrlRequestWithBaseAddress(serverScriptURLString(QStringLiteral("?Action=Checkout")),
                                                                  checkoutParameters(token, login, QStringLiteral("current"), localRevision),
                                                                  m_userAgent);
    if (!prepareRequest(request))
        return syncError(QStringLiteral("Failed to download new data."), kSyncErrorTransfer);
    // Caps the answer before the request is sent, so an oversized one ends in an error and does
    // not fill memory.
    request.setMaximumAnswerBytes(kUpdateDownloadMaximumBytes);
    auto error = postRequest(request, data, {}, true);
    // Posted before the error is looked at, so the progress also ends when the download fails.
    postNotificationName(tallora_events::SyncNotificationUpdateProgress, 1.0);
    dataRevision = -1;
    if (error && error->code != kSyncErrorTransfer)
        return error;  // cancelled, timed out, TLS, too large: said as such
    // An empty answer is a failure too: a service with nothing new says so in words, which
    // trimmedNoData recognises.
    if (error || data.isEmpty()) {
        data.clear();
        return syncError(QStringLiteral("Failed to download new data."), kSyncErrorTransfer);
    }
    return std::nullopt;
}

// Turns the raw list into commands with plain records. Empty optional means failure or cancel,
// with the reason in error if the caller passed one; an empty list means there is nothing new, and
// dataRevision is then left as it came in.
std::optional<std::vector<SyncCommandDTO>> SyncService::parseDownloadedData(const QByteArray& data, const QString& decryptionKey,
                                                                            int& dataRevision, std::optional<Error>* error)
{
    // The size is tested first, so a large list is not converted to text just for this comparison.
    // The message has 25 characters, which leaves ample room for white space around it.
    if (data.size() <= 99 && trimmedNoData(data))
        return std::vector<SyncCommandDTO>();
    // Reading the list is the first half of the step, deciphering the
    // records the second; both stop soon after a cancel. The records are
    // deciphered while the list is read, by a few threads each with its own
    // parser context; the reading that shows a record is XML is kept for its
    // apply.
    postNotificationName(tallora_events::SyncNotificationUpdatedDataParseProgress, 0.0);
    // This work runs on pool threads and holds the key by reference. The key outlives it, because
    // the destructor of records waits for the tasks.
    RecordBlocks records(parallel_blocks::defaultHelpers(), [&decryptionKey](std::vector<SyncCommandDTO>& block, XMLRecordReader& reader) {
        for (SyncCommandDTO& c : block) {
            if (c.objectDataXML.isEmpty())
                continue;
            auto plain = decryptString(c.objectDataXML, decryptionKey);
            if (plain)
                c.objectDataXML = std::move(*plain);
            // Moving the text out does not empty the optional, so plain still tells whether
            // deciphering worked. Reading is tried only on a deciphered record.
            if (!plain || !c.readObjectDataXMLAhead(reader)) {
                c.releaseParsedObjectDataXML();
                if (!plain)
                    logMessage("Sync", LogLevel::Warning, "The downloaded record of %@ does not decipher with the account's key", c.objectGID);
                else
                    logMessage("Sync", LogLevel::Warning, "The downloaded record of %@ deciphers but does not read as a record", c.objectGID);
                c.objectDataXML.clear();
                // The bad record stays in the list, emptied and marked, so callers can refuse it
                // by its GID; dropping it here would hide the loss.
                c.markObjectDataInvalid();
            }
        }
    });
    auto list = SyncParser::parseSyncUpdateDataXMLoAuth(
        data,
        [](double share) {
            // Returning false makes the parser stop. The share is halved because reading fills the
            // range from 0 to 0.5.
            if (SyncCancellation::isCurrentThreadCancelled())
                return false;
            postNotificationName(tallora_events::SyncNotificationUpdatedDataParseProgress, share / 2);
            return true;
        },
        [&records](std::vector<SyncCommandDTO>& items, size_t whole) { records.itemsRead(items, whole); });
    auto cancelled = [error] {
        if (!SyncCancellation::isCurrentThreadCancelled())
            return false;
        if (error)
            *error = SyncCallActionResult::cancelled().connectionError;
        return true;
    };
    // Asked before the list is judged, since a reading stopped by a cancel would otherwise be
    // reported as a list that does not parse.
    if (cancelled())
        return std::nullopt;
    if (!list || !list->hasCommandsArray) {
        dataRevision = 0;
        logMessage("Sync", LogLevel::Warning, "The downloaded update list does not read (%i bytes)", int(data.size()));
        if (error)
            *error = syncError(QStringLiteral("ZEPHlink couldn't parse the data."), kSyncErrorContent);
        return std::nullopt;
    }
    // A list without a status passes as good; only a status that is present and not 0 makes it a
    // failure reply.
    if (list->status && *list->status != 0) {
        // A failure reply is no update list: mapped as every other reply is.
        SyncCallActionResult r = callResultFromActionResponseData(data);
        // The general error with the list's own status is there for a reply whose mapping yields
        // none, so the failure never goes back without a reason.
        if (error)
            *error = r.error() ? r.error() : syncError(QStringLiteral("Undefined error"), *list->status);
        return std::nullopt;
    }
    dataRevision = list->dataRevision;
    auto deciphered = records.finish(list->commandsArray, [&](size_t done, size_t total) {
        if (cancelled())
            return false;
        // Deciphering fills the range from 0.5 to 1: 400 of 800 records give 0.75. The test also
        // keeps an empty list from dividing 0 by 0.
        if (done > 0)
            postNotificationName(tallora_events::SyncNotificationUpdatedDataParseProgress, 0.5 + 0.5 * double(done) / double(total));
        return true;
    });
    // This happens only after a cancel, and the lambda above has then already filled error.
    if (!deciphered)
        return std::nullopt;
    std::vector<SyncCommandDTO> commands = std::move(*deciphered);
    postNotificationName(tallora_events::SyncNotificationUpdatedDataParseProgress, 1.0);
    return commands;
}

bool SyncService::trimmedNoData(const QByteArray& data)
{
    return QString::fromUtf8(data).trimmed() == kNoDataToUpdate;
}

// Lays the changes over the record's top-level fields under objectData. {a:1, b:1} with the change
// {b:2} gives {a:1, b:2}; a nested map is replaced as a whole, and anything outside objectData is
// not carried over.
QVariantMap SyncService::applyDiffDict(const QVariantMap& diffDict, const QVariantMap& dict)
{
    const QString root = QStringLiteral("objectData");
    QVariantMap merged = dict.value(root).toMap();
    const QVariantMap changes = diffDict.value(root).toMap();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        merged.insert(it.key(), it.value());
    return QVariantMap{{root, merged}};
}

// Condenses the queue so that an object needs as few commands as possible. Position stands for
// time here, so the commands must already be sorted by order.
std::vector<SyncCommandDTO> SyncService::optimizeCommitSyncCommandsArray(const std::vector<SyncCommandDTO>& commands, int dataRevision)
{
    QSet<QString> deleted;
    for (const SyncCommandDTO& c : commands) {
        if (c.isDelete())
            deleted.insert(c.objectGID);
    }
    // Dropped commands leave an empty place instead of being erased, so the positions in byGID
    // stay right.
    std::vector<std::optional<SyncCommandDTO>> work;
    work.reserve(commands.size());
    QHash<QString, std::vector<size_t>> byGID;  // positions in work, ascending
    for (const SyncCommandDTO& c : commands) {
        // For a deleted object the other commands are pointless. A create, an update and a delete
        // of one object shrink to the delete alone, or to nothing when dataRevision is 0.
        if (deleted.contains(c.objectGID) && (dataRevision == 0 || !c.isDelete()))
            continue;
        byGID[c.objectGID].push_back(work.size());
        work.emplace_back(c);
    }
    // Goes from the newest to the oldest, so the latest update takes in the earlier ones, and
    // places already emptied are skipped.
    for (size_t i = work.size(); i-- > 0;) {
        if (!work[i])
            continue;
        SyncCommandDTO& c = *work[i];
        if (!c.isUpdate())
            continue;
        const std::vector<size_t>& same = byGID[c.objectGID];
        // The positions are ascending, so the search finds this command's own place; what lies
        // before it are the earlier commands of the same object.
        auto self = std::lower_bound(same.begin(), same.end(), i);
        // A full record already holds the final state, so the earlier commands of the object can
        // go.
        if (!c.isDiff()) {
            for (auto it = same.begin(); it != self; ++it)
                work[*it].reset();
            continue;
        }
        std::optional<QVariantMap> accumulated;
        // Walks back through the earlier commands with the newer values winning. A create {a:1,
        // b:1}, a diff {b:2} and a diff {a:3} become {b:2, a:3} and then one create with {a:3,
        // b:2}.
        for (auto it = self; it != same.begin();) {
            --it;
            if (!work[*it] || work[*it]->isDelete())
                continue;
            SyncCommandDTO& earlier = *work[*it];
            if (!accumulated) {
                accumulated = XMLReader::dictionaryForXMLString(c.objectDataXML);
                // Records that do not parse give back the untouched input list, not a half-merged
                // one; work is a copy, so its changes are simply lost.
                if (!accumulated)
                    return commands;
            }
            auto base = XMLReader::dictionaryForXMLString(earlier.objectDataXML);
            if (!base)
                return commands;
            *accumulated = applyDiffDict(*accumulated, *base);
            c.objectDataXML = XMLReader::stringForXMLDictionary(*accumulated);
            // Taking over the earlier command's kind turns a create followed by diffs into a
            // create, which then has to carry a full record.
            c.commandId = earlier.commandId;
            if (c.isCreate())
                c.objectDataType = int(SyncDataType::Full);
            work[*it].reset();
        }
    }
    std::vector<SyncCommandDTO> out;
    out.reserve(work.size());
    for (auto& c : work) {
        if (c)
            out.push_back(std::move(*c));
    }
    return out;
}

// Splits the two lists by object: a commit without an update for its object passes unasked, the
// others go to the solver. Of several updates for one object, the last is the one compared and
// kept.
void SyncService::mergeCommitSyncCommands(std::vector<SyncCommandDTO>& commitCommands, std::vector<SyncCommandDTO>& lastUpdateSyncCommands,
                                          SyncCommitConflictsSolver& solver, std::vector<SyncCommandDTO>& mergedCommitCommands,
                                          std::vector<SyncCommandDTO>& mergedUpdateCommands)
{
    QHash<QString, size_t> index;  // GID -> position of its last update command
    for (size_t i = 0; i < lastUpdateSyncCommands.size(); ++i)
        index.insert(lastUpdateSyncCommands[i].objectGID, i);
    mergedCommitCommands.clear();
    for (SyncCommandDTO& commit : commitCommands) {
        auto it = index.find(commit.objectGID);
        if (it == index.end()) {
            mergedCommitCommands.push_back(commit);
            continue;
        }
        // The bits are independent: the solver may drop either side, both or neither. The commit
        // is copied after this call, so a change the solver makes to it goes along.
        const unsigned decision = solver.solve(commit, lastUpdateSyncCommands[*it]);
        // Taking the object out of the index drops its update and also means that a later commit
        // of the same object meets no conflict any more.
        if (decision & kSyncDropUpdate)
            index.erase(it);
        if (!(decision & kSyncDropCommit))
            mergedCommitCommands.push_back(commit);
    }
    // A hash has no fixed order, so the surviving positions are sorted to bring the updates back
    // into download order.
    std::vector<size_t> kept(index.begin(), index.end());
    std::sort(kept.begin(), kept.end());
    mergedUpdateCommands.clear();
    for (size_t i : kept)
        mergedUpdateCommands.push_back(lastUpdateSyncCommands[i]);
}

// Arguments for the Checkout action. GID is added only when one is given and narrows the request
// to that object; the callers here send "current" for records and "list" for GIDs.
QVariantMap SyncService::checkoutParameters(const SyncCallActionToken& token, const QString& login, const QString& commandType,
                                            int revision, const QString& gid) const
{
    const QString& key = token.token;
    QVariantMap args{
        {QStringLiteral("Token"), accountSignature(token)},
        {QStringLiteral("RevisionId"), encryptString(QString::number(revision), key)},
        {QStringLiteral("CommandType"), encryptString(commandType, key)},
        {QStringLiteral("DeviceId"), encryptString(validatedDeviceId(login), key)},
        {QStringLiteral("AppVersion"), encryptString(QString::number(m_appVersion), key)},
    };
    if (!gid.isEmpty())
        args.insert(QStringLiteral("GID"), encryptString(gid, key));
    return args;
}

// Fetches one object's plain record. It asks from revision 0, so the answer does not depend on
// where this device stands, and reads it with the same parser as a full update.
std::optional<Error> SyncService::getDataLogin(const QString& login, const QString& password, const QString& GID, QByteArray& data,
                                               int& dataRevision)
{
    SyncCallActionToken token;
    if (auto e = accessToken(login, password, token))
        return e;
    SyncCallActionResult r = execAction(QStringLiteral("Checkout"), checkoutParameters(token, login, QStringLiteral("current"), 0, GID));
    if (auto e = r.error())
        return e;
    auto commands = parseDownloadedData(r.responseXml.toUtf8(), token.encryptionKey, dataRevision);
    if (!commands)
        return syncError(QStringLiteral("ZEPHlink couldn't parse the data."), kSyncErrorLookup);
    // Exactly one record has to come back. None, several or an unreadable one are separate lookup
    // errors, so no caller merges into the wrong record.
    if (commands->empty())
        return syncError(QStringLiteral("ZEPHlink couldn't find the data."), kSyncErrorLookup);
    if (commands->size() > 1)
        return syncError(QStringLiteral("ZEPHlink found duplicate data."), kSyncErrorLookup);
    if (commands->front().isObjectDataInvalid())
        return syncError(QStringLiteral("ZEPHlink couldn't parse the data."), kSyncErrorLookup);
    data = commands->front().objectDataXML.toUtf8();
    return std::nullopt;
}

std::optional<Error> SyncService::getGIDsListLogin(const QString& login, const QString& password, QStringList& outGIDsArray)
{
    if (m_version != 1)
        return syncError(QStringLiteral("ZEPHlink received wrong version call."), kSyncErrorLookup);
    SyncCallActionToken token;
    if (auto e = accessToken(login, password, token))
        return e;
    SyncCallActionResult r = execAction(QStringLiteral("Checkout"), checkoutParameters(token, login, QStringLiteral("list"), 0));
    if (r.connectionError)
        return r.connectionError;
    // The status for missing objects means an account without data here, so it becomes a
    // successful empty list; other statuses stay errors.
    if (r.statusError) {
        if (r.statusCode == kSyncErrorMissingObjects) {
            outGIDsArray.clear();
            return std::nullopt;
        }
        return r.statusError;
    }
    auto list = SyncParser::parseSyncUpdateDataXMLoAuth(r.responseXml.toUtf8());
    // A cancel can leave the list incomplete, so it is looked for before the list is judged or
    // copied.
    if (SyncCancellation::isCurrentThreadCancelled())
        return SyncCallActionResult::cancelled().connectionError;
    if (!list || !list->hasCommandsArray)
        return syncError(QStringLiteral("ZEPHlink couldn't parse the data."), kSyncErrorLookup);
    outGIDsArray.clear();
    for (const SyncCommandDTO& c : list->commandsArray)
        outGIDsArray.append(c.objectGID);
    return std::nullopt;
}

// Replaces each diff by the full record that results from laying it over the service's copy,
// fetched one object at a time. On an error some commands may already be converted, so the caller
// must not go on to upload the list.
std::optional<Error> SyncService::converDiffToFullSyncCommands(std::vector<SyncCommandDTO>& commands, const QString& login,
                                                               const QString& password)
{
    QStringList missing;
    for (SyncCommandDTO& c : commands) {
        if (!c.isDiff())
            continue;
        QByteArray record;
        int revision = -1;
        if (auto e = getDataLogin(login, password, c.objectGID, record, revision)) {
            if (e->code == kSyncErrorCancelled)
                return e;
            // Missing objects are gathered and not reported at the first one, so a single error
            // can name them together.
            if (e->code == kSyncErrorMissingObjects) {
                missing.append(c.objectGID);
                continue;
            }
            // Once an object is known to be missing, that finding outranks other failures, and the
            // loop goes on looking for more.
            if (missing.isEmpty())
                return syncError(QStringLiteral("Can't determine sync data differences. Object GID: %1").arg(c.objectGID), kSyncErrorContent);
            continue;
        }
        // The call will fail anyway, so the merge is skipped; the fetch above was still needed to
        // learn whether this object exists.
        if (!missing.isEmpty())
            continue;
        auto merged = XMLReader::applyDiffXML(c.objectDataXML, QString::fromUtf8(record));
        if (!merged)
            return syncError(QStringLiteral("Can't determine sync data differences. Object GID: %1").arg(c.objectGID), kSyncErrorContent);
        c.objectDataXML = *merged;
        c.objectDataType = int(SyncDataType::Full);
    }
    // The GIDs travel in the error's details, so the caller can act on those very objects.
    if (!missing.isEmpty())
        return syncError(QStringLiteral("Cant apply diff. Objects missing on the server."), kSyncErrorMissingObjects,
                         {{QStringLiteral("MISSING_OBJECTS"), missing}});
    return std::nullopt;
}

// The steps depend on each other: updates must be readable before merging, commits condensed
// before conflicts are solved, and diffs made full before upload. Until the upload step an error
// returns without touching the caller's updates or revision.
std::optional<Error> SyncService::syncLogin(const QString& login, const QString& password, bool isSyncMigration,
                                            std::vector<SyncCommandDTO> commitCommandsArray, int commitCommandsRevision,
                                            SyncCommitConflictsSolver& solver, std::vector<SyncCommandDTO>& updateSyncCommands,
                                            int& newRevision)
{
    // R is the revision the local commits are based on, D the one the downloaded list brings and N
    // the one the upload returns. Example: 40, 43 and 44.
    const int R = commitCommandsRevision;
    QByteArray data;
    int ignoredRevision = -1;
    QString recordKey;
    if (auto e = updateDataLogin(login, password, R, data, ignoredRevision, recordKey))
        return e;
    int D = -1;
    std::optional<Error> parseError;
    auto downloaded = parseDownloadedData(data, recordKey, D, &parseError);
    if (!downloaded)
        return parseError ? parseError : syncError(QStringLiteral("ZEPHlink couldn't parse the data."), kSyncErrorContent);
    std::vector<SyncCommandDTO> updates = std::move(*downloaded);
    // A record that cannot be read fails the whole update: applying the rest
    // and moving to the list's revision would lose that record for good. The
    // revision stays, so the next cycle fetches it again.
    QStringList unreadable;
    for (const SyncCommandDTO& c : updates)
        if (c.isObjectDataInvalid())
            unreadable << c.objectGID;
    if (!unreadable.isEmpty()) {
        logMessage("Sync", LogLevel::Warning, "The update is not applied: %@ of its records cannot be read (%@); they are fetched again next cycle",
                   QString::number(unreadable.size()), unreadable.mid(0, 10).join(QStringLiteral(", ")));
        return syncError(QStringLiteral("ZEPHlink sent records that cannot be read."), kSyncErrorUnreadableRecords,
                         {{kUnreadableObjectsKey, unreadable}});
    }
    // At revision 0, outside a migration, deletes are taken out before conflicts are solved, so
    // the solver does not see them.
    if (!isSyncMigration && R == 0)
        std::erase_if(updates, [](const SyncCommandDTO& c) { return c.isDelete(); });
    // Without updates the commits stay based on the local revision; this also replaces the -1 left
    // when the service had nothing new.
    if (updates.empty())
        D = R;

    // Needed before condensing, which reads position as age.
    std::stable_sort(commitCommandsArray.begin(), commitCommandsArray.end(), byOrder);
    std::vector<SyncCommandDTO> commits = optimizeCommitSyncCommandsArray(commitCommandsArray, R);
    // The solver borrows both local lists and can look at them whole in its preparation, before
    // the first conflict. The pointers are cleared after the merge because the lists end with this
    // function.
    solver.updateCommands = &updates;
    solver.commitCommands = &commits;
    solver.prepearToSolveConflicts();
    std::vector<SyncCommandDTO> mergedCommits;
    std::vector<SyncCommandDTO> mergedUpdates;
    mergeCommitSyncCommands(commits, updates, solver, mergedCommits, mergedUpdates);
    solver.updateCommands = nullptr;
    solver.commitCommands = nullptr;

    // Runs after the merge, so only commits that survived the conflicts cost a fetch.
    if (auto e = converDiffToFullSyncCommands(mergedCommits, login, password))
        return e;
    int N = -1;
    // The commits are uploaded on top of D, not R, as they have been merged with the updates up to
    // that revision.
    auto uploadError = commitDataLogin(login, password, mergedCommits, D, N);
    // The updates are handed over even when the upload failed, so a caller that gets an error here
    // still receives what was downloaded.
    updateSyncCommands = std::move(mergedUpdates);
    // Without commits the device moves to D. After a failed upload N is still -1, so the caller
    // must look at the error before using the revision.
    newRevision = !mergedCommits.empty() ? N : D;
    return uploadError;
}
