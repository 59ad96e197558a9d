/*
 * Follows analytics hits from recording to delivery. Events and screen names are first cached in
 * memory, then saved to a stored list, and a report sends that list through a network handler,
 * screens before events. The tests watch the hits either at a local HTTP server or in a scripted
 * handler that can hold a report open. Because the helper is one shared instance, the fixture
 * empties its caches, stored lists and error count before each test and waits for a running report
 * before it resets the handler and endpoint.
 */
#include "HitTestServer.h"
#include "support/TestSupport.h"
#include "core/foundation/AnalyticsHelper.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"

#include <QUrlQuery>
#include <QUuid>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace {

// Splits the body at its separators while the values are still encoded, so an encoded & inside a
// value does not start a new field.
QUrlQuery fields(const QByteArray& body)
{
    return QUrlQuery(QString::fromUtf8(body));
}

// FullyDecoded is needed to compare with plain text; the default form may leave some characters
// percent-encoded.
QString fieldValue(const QByteArray& body, const QString& name)
{
    return fields(body).queryItemValue(name, QUrl::FullyDecoded);
}

// A handler that records hits and answers from a script, optionally holding
// every hit until released.
class ScriptedHandler : public ProductionNetworkHandler {
public:
    bool sendPayload(const QByteArray& payload) override
    {
        // Waits before taking the lock. Waiting with the lock held would block hits() until
        // release.
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(mutex);
        sent << payload;
        const int i = static_cast<int>(sent.size()) - 1;
        // The answer is picked by the hit's position; hits beyond the script are accepted. With
        // answers {false}, the first hit is refused and the second goes through.
        return i < answers.size() ? answers.at(i) : true;
    }
    // Lets the helper record and report without a configured collection address.
    bool isConfigured() const override { return true; }
    // Returns a copy made under the lock, since a report may add a hit while the test reads.
    QList<QByteArray> hits()
    {
        std::lock_guard lock(mutex);
        return sent;
    }
    std::mutex mutex;
    QList<QByteArray> sent;
    QList<bool> answers;
    // Atomic because the test clears it while sendPayload may be polling it from another thread.
    std::atomic<bool> hold{false};
};

// Gives each test the shared helper in a known state. Nothing here creates a new one, so whatever
// a test leaves behind has to be cleared explicitly.
class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        helper().stopReporting();
        // Saving moves the in-memory entries to the stored lists, where the clear calls below
        // remove them. In the opposite order, leftovers from an earlier test would end up stored.
        helper().saveCachedEventsToDisk();
        helper().saveCachedScreensToDisk();
        helper().clearRecordedEvents();
        helper().clearRecordedScreens();
        helper().clearErrors();
        helper().setSendInterval(300);
    }
    void TearDown() override
    {
        // A report still running could use the handler or the address, so both are replaced only
        // after it ends.
        ASSERT_TRUE(testsupport::spinUntil([] { return !helper().reportInProgress(); }));
        helper().stopReporting();
        helper().setNetworkHandler(std::make_shared<ProductionNetworkHandler>());
        platform::setConfigurationValue(QStringLiteral("AnalyticsCollectionURL"), std::nullopt);
    }
    static AnalyticsHelper& helper() { return AnalyticsHelper::sharedInstance(); }
};

} // namespace

TEST_F(AnalyticsTest, EventHitEncodesEveryValueOnItsOwn)
{
    ProductionNetworkHandler h;
    // The label imitates extra fields. Were it not encoded, the hit would gain a second t and a
    // second cid.
    const AnalyticsEvent e(QStringLiteral("Bank & Co"), QStringLiteral("connect"), QStringLiteral("a=b&t=pageview&cid=evil"), 2.5);
    const QByteArray body = h.createEventPayload(e, QStringLiteral("CID-1"), QStringLiteral("UA-1"), QStringLiteral("Tallora for Mac"),
                                                 QStringLiteral("9.9"));
    const QUrlQuery q = fields(body);
    // The nine are v, tid, cid, an, t, ec, ea, el and ev.
    EXPECT_EQ(q.queryItems().size(), 9);
    EXPECT_EQ(q.queryItemValue("t"), QStringLiteral("event"));
    EXPECT_EQ(q.queryItemValue("cid"), QStringLiteral("CID-1"));
    EXPECT_EQ(q.allQueryItemValues("cid").size(), 1);
    EXPECT_EQ(fieldValue(body, "ec"), QStringLiteral("Bank & Co"));
    EXPECT_EQ(fieldValue(body, "el"), QStringLiteral("a=b&t=pageview&cid=evil"));
    EXPECT_EQ(fieldValue(body, "ev"), QStringLiteral("2.5"));
    // The version passed in is left out of event hits; only the screen view below carries av.
    EXPECT_FALSE(q.hasQueryItem("av"));
    // Pins the field order as well as the encoding of a space as %20, not as a plus sign.
    EXPECT_TRUE(body.startsWith("v=1&tid=UA-1&cid=CID-1&an=Tallora%20for%20Mac&t=event&ec="));

    const AnalyticsEvent bare(QStringLiteral("c"), QStringLiteral("a"), QString(), std::nullopt);
    const QByteArray b2 = h.createEventPayload(bare, "x", "y", "z", "1");
    // An empty label is treated like a missing one: the field is left out, not sent without a
    // value.
    EXPECT_FALSE(fields(b2).hasQueryItem("el"));
    EXPECT_FALSE(fields(b2).hasQueryItem("ev"));
    // A whole number is written without decimals, 3.0 as "3", whereas 2.5 keeps its fraction.
    EXPECT_EQ(fieldValue(h.createEventPayload(AnalyticsEvent("c", "a", std::nullopt, 3.0), "x", "y", "z", "1"), "ev"), QStringLiteral("3"));

    const QByteArray sv = h.createScreenViewPayload(QStringLiteral("Reports/Ünïcode & more"), "CID", "UA", "App", "1.2");
    EXPECT_TRUE(sv.startsWith("v=1&tid=UA&cid=CID&t=appview&an=App&av=1.2&cd="));
    EXPECT_EQ(fieldValue(sv, "cd"), QStringLiteral("Reports/Ünïcode & more"));
}

TEST_F(AnalyticsTest, StoredEventFormRoundTrips)
{
    const AnalyticsEvent e(QStringLiteral("c"), QStringLiteral("a"), std::nullopt, 4.0);
    const QVariantMap d = e.dictionaryRepresenation();
    // A missing label leaves no key in the map, which is how reading it back yields no label
    // instead of an empty one.
    EXPECT_FALSE(d.contains(QStringLiteral("eventLabel")));
    EXPECT_EQ(d.value(QStringLiteral("eventValue")).toDouble(), 4.0);
    const auto back = AnalyticsEvent::analyticsEventWithDictionary(d);
    EXPECT_EQ(back->category, QStringLiteral("c"));
    EXPECT_FALSE(back->label.has_value());
    EXPECT_EQ(back->value, 4.0);
}

TEST_F(AnalyticsTest, BatchSendsScreenViewsThenEventsToTheCollectionEndpoint)
{
    HitTestServer server;
    // The setting holds the base address; the requests are expected at /collect below it.
    platform::setConfigurationValue(QStringLiteral("AnalyticsCollectionURL"), server.baseUrl().toString());
    // Recorded before reporting starts: kept in memory, then sent in the first report.
    helper().recordCachedEventWithCategory(QStringLiteral("Transaction"), QStringLiteral("saved"));
    helper().recordCachedEventWithCategory(QStringLiteral("Widget"), QStringLiteral("added"), QStringLiteral("Balance"), 1.0);
    helper().recordScreenWithName(QStringLiteral("Accounts"));
    helper().createAndSendReport();  // not allowed yet: nothing happens
    // The refused report must not even move the events to the stored list; both are still in
    // memory.
    EXPECT_TRUE(helper().recordedEventDictionaries().isEmpty());
    EXPECT_EQ(helper().cachedEvents().size(), 2u);

    // Starts the timer and also sends a first report at once, without waiting for the first tick.
    helper().beginPeriodicReportingWithAccount(QStringLiteral("UA-TEST-1"), QStringLiteral("Tallora for Mac"), QStringLiteral("1.0"));
    EXPECT_TRUE(helper().isTimerActive());
    // The report continues after the call returns, so the server's requests are complete only when
    // it has ended.
    ASSERT_TRUE(testsupport::spinUntil([] { return !helper().reportInProgress(); }));
    const QList<RecordedRequest> reqs = server.requests();
    // One screen view and two events. The screen comes first although it was recorded last.
    ASSERT_EQ(reqs.size(), 3);
    EXPECT_EQ(fieldValue(reqs[0].body, "t"), QStringLiteral("appview"));
    EXPECT_EQ(fieldValue(reqs[0].body, "cd"), QStringLiteral("Accounts"));
    EXPECT_EQ(fieldValue(reqs[1].body, "ec"), QStringLiteral("Transaction"));
    EXPECT_EQ(fieldValue(reqs[2].body, "el"), QStringLiteral("Balance"));
    for (const auto& r : reqs) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, QStringLiteral("/collect"));
        EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
        EXPECT_TRUE(r.header("user-agent").startsWith("GoogleAnalytics/2.0 ("));
        EXPECT_EQ(fieldValue(r.body, "tid"), QStringLiteral("UA-TEST-1"));
        // The client identifier must be the helper's persistent one, the same in all hits.
        EXPECT_EQ(fieldValue(r.body, "cid"), helper().getUniqueMachineIdentifier());
    }
    EXPECT_EQ(helper().getErrorCount(), 0u);
    EXPECT_TRUE(helper().recordedScreens().isEmpty());

    // Nothing stored and no error count: a report sends nothing.
    helper().createAndSendReport();
    EXPECT_FALSE(helper().reportInProgress());
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(AnalyticsTest, RefusedHitsAreCountedAndReportedByTheNextReport)
{
    // Five hits go out: positions 0 and 1 are screens, 2 to 4 are events. Refusing 1, 2 and 4
    // fails one screen and two events, so the expected error count is 3.
    HitTestServer server([](int index, const RecordedRequest&) { return (index == 1 || index == 2 || index == 4) ? 500 : 200; });
    platform::setConfigurationValue(QStringLiteral("AnalyticsCollectionURL"), server.baseUrl().toString());
    for (int i = 0; i < 2; ++i)
        helper().recordScreenWithName(QStringLiteral("Screen %1").arg(i));
    for (int i = 0; i < 3; ++i)
        helper().recordCachedEventWithCategory(QStringLiteral("Cat"), QStringLiteral("act %1").arg(i));
    helper().beginPeriodicReportingWithAccount(QStringLiteral("UA-1"), QStringLiteral("App"), QStringLiteral("1"));
    ASSERT_TRUE(testsupport::spinUntil([] { return !helper().reportInProgress(); }));
    // A refusal does not end the batch; the hits after it are still sent.
    EXPECT_EQ(server.requestCount(), 5);
    EXPECT_EQ(helper().getErrorCount(), 3u);
    // Failed hits are not kept for sending again.
    EXPECT_TRUE(helper().recordedEventDictionaries().isEmpty());

    // Without the script the server accepts what follows, so the error report itself can get
    // through.
    server.setStatus({});
    helper().recordCachedEventWithCategory(QStringLiteral("Cat"), QStringLiteral("later"));
    helper().createAndSendReport();
    ASSERT_TRUE(testsupport::spinUntil([] { return !helper().reportInProgress(); }));
    const QList<RecordedRequest> reqs = server.requests();
    // Five earlier hits, then the new event, then one event that carries the error count as its
    // value. Once that one is accepted the count returns to 0.
    ASSERT_EQ(reqs.size(), 7);
    EXPECT_EQ(fieldValue(reqs[5].body, "ea"), QStringLiteral("later"));
    EXPECT_EQ(fieldValue(reqs[6].body, "ec"), QStringLiteral("Error"));
    EXPECT_EQ(fieldValue(reqs[6].body, "ea"), QStringLiteral("Analytics Send Failure"));
    EXPECT_EQ(fieldValue(reqs[6].body, "ev"), QStringLiteral("3"));
    EXPECT_FALSE(fields(reqs[6].body).hasQueryItem("el"));
    EXPECT_EQ(helper().getErrorCount(), 0u);
}

TEST_F(AnalyticsTest, UnreachableEndpointCountsEveryHit)
{
    // A port nothing listens on.
    quint16 port = 0;
    {
        // The server exists only to obtain a free port; leaving the block closes it, and
        // connections to that port are then refused.
        HitTestServer probe;
        port = static_cast<quint16>(probe.baseUrl().port());
    }
    platform::setConfigurationValue(QStringLiteral("AnalyticsCollectionURL"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    helper().recordScreenWithName(QStringLiteral("A"));
    helper().recordScreenWithName(QStringLiteral("B"));
    helper().beginPeriodicReportingWithAccount(QStringLiteral("UA-1"), QStringLiteral("App"), QStringLiteral("1"));
    ASSERT_TRUE(testsupport::spinUntil([] { return !helper().reportInProgress(); }));
    // A failed connection counts like a refusing answer, once per hit and not once per report.
    EXPECT_EQ(helper().getErrorCount(), 2u);
}

TEST_F(AnalyticsTest, TickDuringAReportSavesButDoesNotSend)
{
    auto handler = std::make_shared<ScriptedHandler>();
    // Set before reporting starts, so the first hit cannot finish and the report stays in
    // progress.
    handler->hold = true;
    helper().setNetworkHandler(handler);
    helper().recordScreenWithName(QStringLiteral("First"));
    helper().beginPeriodicReportingWithAccount(QStringLiteral("UA-1"), QStringLiteral("App"), QStringLiteral("1"));
    EXPECT_TRUE(helper().reportInProgress());
    helper().recordScreenWithName(QStringLiteral("Second"));
    helper().recordCachedEventWithCategory(QStringLiteral("c"), QStringLiteral("a"));
    // With a report under way this call only saves the caches. "First" is missing from the stored
    // list because the running report has already taken it.
    helper().createAndSendReport();
    EXPECT_EQ(helper().recordedScreens(), QStringList{QStringLiteral("Second")});
    EXPECT_EQ(helper().recordedEventDictionaries().size(), 1);
    handler->hold = false;
    ASSERT_TRUE(testsupport::spinUntil([] { return !helper().reportInProgress(); }));
    // The release finishes the old batch only; entries saved meanwhile do not join it.
    EXPECT_EQ(handler->hits().size(), 1);

    helper().createAndSendReport();
    ASSERT_TRUE(testsupport::spinUntil([] { return !helper().reportInProgress(); }));
    // One hit from the first report plus the saved screen and event.
    EXPECT_EQ(handler->hits().size(), 3);
}

TEST_F(AnalyticsTest, SavingTwiceKeepsBothBatchesInOrder)
{
    helper().recordScreenWithName(QStringLiteral("A"));
    helper().recordCachedEventWithCategory(QStringLiteral("c"), QStringLiteral("1"));
    helper().saveCachedScreensToDisk();
    helper().saveCachedEventsToDisk();
    helper().recordScreenWithName(QStringLiteral("B"));
    helper().recordCachedEventWithCategory(QStringLiteral("c"), QStringLiteral("2"), QStringLiteral("l"), 7.0);
    helper().saveCachedScreensToDisk();
    helper().saveCachedEventsToDisk();
    // The second save must append to the stored list; overwriting would lose "A".
    EXPECT_EQ(helper().recordedScreens(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    const auto events = helper().recordedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->action, QStringLiteral("1"));
    EXPECT_EQ(events[1]->label, QStringLiteral("l"));
    EXPECT_EQ(events[1]->value, 7.0);
    // Saving empties the cache, otherwise the next save would store the same screens again.
    EXPECT_TRUE(helper().cachedScreens().isEmpty());
}

TEST_F(AnalyticsTest, ClientIdentifierIsCreatedOnceAndKept)
{
    const QString id = helper().getUniqueMachineIdentifier();
    // fromString gives a null UUID for text it cannot parse, so this checks the form too.
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(helper().getUniqueMachineIdentifier(), id);
    // Writes pending defaults out before the identifier is looked up under its key.
    UserDefaults::standardUserDefaults()->synchronize();
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey(AnalyticsHelper::kMachineIdentifierKey), id);
}

TEST_F(AnalyticsTest, WithoutAnEndpointNothingIsStoredOrSent)
{
    platform::setConfigurationValue(QStringLiteral("AnalyticsCollectionURL"), QString());
    EXPECT_FALSE(ProductionNetworkHandler().isConfigured());
    helper().recordScreenWithName(QStringLiteral("A"));
    helper().beginPeriodicReportingWithAccount(QStringLiteral("UA-1"), QStringLiteral("App"), QStringLiteral("1"));
    // Starting must not launch a report here, and the screen is dropped from memory and storage
    // alike, so no backlog grows while there is nowhere to send it. Nothing counts as an error
    // either.
    EXPECT_FALSE(helper().reportInProgress());
    EXPECT_TRUE(helper().recordedScreens().isEmpty());
    EXPECT_TRUE(helper().cachedScreens().isEmpty());
    EXPECT_EQ(helper().getErrorCount(), 0u);
}
