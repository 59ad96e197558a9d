// The sync client on a queue of 5,000 commands (1,000 of them diffs of
// created objects) and on an update list of the same size: the codec beside
// libxml2's own SAX parse of the same text, the optimiser, and the whole
// upload against the sync test service on 127.0.0.1 (counters: requests and
// bytes sent).
#include "SyncTestServer.h"
#include "core/foundation/XMLReader.h"
#include "core/sync/client/SyncParser.h"
#include "core/sync/client/SyncService.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

namespace {

constexpr int kCommands = 5000;
// Counted within kCommands, so the queue holds 4,000 creations and 1,000 diffs. queue() gives diff
// i the GID of creation i * 4, so the last one names G3996; more than a fifth of kCommands would
// run past the created objects.
constexpr int kDiffs = 1000;

// The moduli make payees, categories and tags repeat across records while the GID stays unique: i
// = 1000 gives amount 23.50, Payee 0, categories C0 and C12, tag T0. The &amp; gives a reader an
// entity to decode in each record.
QString recordText(int i)
{
    return QStringLiteral("<objectData objectGID='G%1' type='Expense transaction' amount='%2.50' payeeName='Payee %3' "
                          "note='Line &amp; note %1' date='2026-12-15 10:00:00 +0000'><categories><category objectGID='C%3' amount='%2'/>"
                          "<category objectGID='C%4' amount='1'/></categories><tags><tag objectGID='T%3'/></tags></objectData>")
        .arg(i).arg(i % 977).arg(i % 50).arg(i % 13);
}

std::vector<SyncCommandDTO> queue()
{
    std::vector<SyncCommandDTO> out;
    for (int i = 0; i < kCommands - kDiffs; ++i)
        out.emplace_back(0, i, 0, 1, QStringLiteral("G%1").arg(i), 0, recordText(i));
    // The diffs follow all the creations and continue their numbering (4000 to 4999), so each
    // changes an object created earlier in the queue.
    for (int i = 0; i < kDiffs; ++i)
        out.emplace_back(0, kCommands - kDiffs + i, 1, 1, QStringLiteral("G%1").arg(i * 4), 1,
                         QStringLiteral("<objectData note='changed %1'/>").arg(i));
    return out;
}

// The records go in as plain nested markup, so a parse walks their elements too. BM_CodecRead and
// BM_Libxml2SaxBaseline share this text, which makes their rates comparable.
QByteArray documentText()
{
    QString s = QStringLiteral("<xml><Data>");
    for (int i = 0; i < kCommands; ++i)
        s += QStringLiteral("<item><RevisionId>%1</RevisionId>").arg(i) + recordText(i) + QStringLiteral("</item>");
    s += QStringLiteral("</Data></xml>");
    return s.toUtf8();
}

void BM_CodecRead(benchmark::State& state)
{
    const QByteArray doc = documentText();
    for (auto _ : state)
        benchmark::DoNotOptimize(XMLReader::dictionaryForXMLData(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}
BENCHMARK(BM_CodecRead)->Unit(benchmark::kMillisecond);

void BM_Libxml2SaxBaseline(benchmark::State& state)
{
    const QByteArray doc = documentText();
    for (auto _ : state) {
        xmlSAXHandler h{};
        // Without this mark libxml2 takes the handler for a SAX1 one and does not call
        // startElementNs.
        h.initialized = XML_SAX2_MAGIC;
        // ctx is the &elements given to the push parser. The other callbacks stay null, so no tree
        // is built and the loop costs little beyond the parse. The count is 40,002: two outer
        // elements and eight for each item.
        h.startElementNs = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int, const xmlChar**) {
            ++*static_cast<int*>(ctx);
        };
        int elements = 0;
        xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&h, &elements, nullptr, 0, nullptr);
        // The whole document goes in as one chunk, and the final 1 ends the input.
        xmlParseChunk(ctxt, doc.constData(), int(doc.size()), 1);
        xmlFreeParserCtxt(ctxt);
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}
BENCHMARK(BM_Libxml2SaxBaseline)->Unit(benchmark::kMillisecond);

void BM_CodecWrite(benchmark::State& state)
{
    // Read once, outside the timing. A failed read would leave an empty map, and the loop would
    // then write that.
    const auto dict = XMLReader::dictionaryForXMLData(documentText()).value_or(QVariantMap());
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString s = XMLReader::stringForXMLDictionary(dict);
        bytes += s.size();
        benchmark::DoNotOptimize(s);
    }
    // Already summed over the iterations, hence no multiplication here. It counts QString
    // characters, which equal UTF-8 bytes for this ASCII text.
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CodecWrite)->Unit(benchmark::kMillisecond);

void BM_UpdateListParse(benchmark::State& state)
{
    QString s = QStringLiteral("<xml><Status>0</Status><Data>");
    for (int i = 0; i < kCommands; ++i)
        s += QStringLiteral("<item><RevisionId>%1</RevisionId><SyncCommand>0</SyncCommand><OrderId>%1</OrderId><DataType>1</DataType>"
                            "<GID>G%1</GID><Data>%2</Data></item>")
                 .arg(i)
                 .arg(SyncService::encryptString(recordText(i), QStringLiteral("record-key")));
    // The records were encrypted while the text was built, so the loop below times the parse
    // without that cost.
    s += QStringLiteral("</Data></xml>");
    const QByteArray doc = s.toUtf8();
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncParser::parseSyncUpdateDataXMLoAuth(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}
BENCHMARK(BM_UpdateListParse)->Unit(benchmark::kMillisecond);

void BM_OptimiseQueue(benchmark::State& state)
{
    const auto q = queue();
    // The second argument is the revision, which BM_OptimiseAndUpload asks the service for; a
    // fixed one does here, with no server.
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncService::optimizeCommitSyncCommandsArray(q, 5));
    state.counters["commands"] = kCommands;
}
BENCHMARK(BM_OptimiseQueue)->Unit(benchmark::kMillisecond);

// Optimise and upload the queue as one split commit; every iteration uses a
// fresh account so that the service's revision check passes.
void BM_OptimiseAndUpload(benchmark::State& state)
{
    SyncTestServer server;
    if (!server.isRunning()) {
        state.SkipWithError("sync test server did not start");
        return;
    }
    const auto q = queue();
    // Numbers the logins: the one server serves every iteration, so each needs a name not used
    // before.
    int n = 0;
    double requests = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString login = QStringLiteral("bench%1@example.com").arg(++n);
        server.addAccount(login, "bench-pass");
        auto service = SyncService::syncServiceWithVersion(1, "en");
        int revision = -1;
        (void)service->getAccountRevisionLogin(login, "bench-pass", revision);
        // Empties the log so that the count below takes in this iteration's requests alone;
        // otherwise earlier commits would be added again.
        server.clearLog();
        state.ResumeTiming();
        const auto optimised = SyncService::optimizeCommitSyncCommandsArray(q, revision);
        int newRevision = -1;
        if (auto e = service->commitDataLogin(login, "bench-pass", optimised, revision, newRevision)) {
            state.SkipWithError(e->domain.toUtf8().constData());
            return;
        }
        state.PauseTiming();
        const QJsonArray log = server.requests("Commit");
        requests += log.size();
        for (const QJsonValue& v : log) {
            const QJsonObject params = v.toObject().value("params").toObject();
            // Counts the characters of names and string values, before any transfer encoding and
            // without headers. A value that is not a string adds only its name.
            for (auto it = params.begin(); it != params.end(); ++it)
                bytes += it.key().size() + it.value().toString().size();
        }
        state.ResumeTiming();
    }
    // kAvgIterations divides the totals by the iterations, so both counters read per upload.
    state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
    state.counters["paramBytes"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OptimiseAndUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
