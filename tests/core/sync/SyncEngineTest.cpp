// The change recorder and its queue, the apply order, the payee and tag
// records, and whole cycles against the sync test service on 127.0.0.1.
#include "SyncTestDevices.h"
#include "support/FacadeFixture.h"
#include "support/SyncServerSuite.h"
#include "support/SyncTestServer.h"
#include "support/TestSupport.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/PinVerifier.h"
#include "core/manager/FacadeClock.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/SyncCommand.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "core/sync/apply/SyncApplierTable.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/Configuration.h"
#include "platform/net/URLConnection.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace sync_engine_test {
namespace {

// Fills a minimal record with a GID and a name. The two-argument arg() replaces both places in one
// pass, so a name that itself holds "%1" stays as it is. Nothing is escaped: a quote or an
// ampersand in either value would end up raw in the XML.
QString record(const QString& gid, const QString& name)
{
    return QStringLiteral("<objectData objectGID='%1' name='%2'></objectData>").arg(gid, name);
}

// The arguments come in a different order from the constructor's: kind and type lead here, while
// revision and order trail with defaults. In these tests kind 0 creates and kind 2 deletes. The
// types used include 0 for an account, 1 a transaction, 2 a budget, 6 settings, 7 a category, 8 a
// payee, 12 a card and 18 a tag.
SyncCommandDTO command(int kind, int type, const QString& gid, const QString& xml, int revision = 1, int order = 0)
{
    return SyncCommandDTO(revision, order, kind, type, gid, 0, xml);
}

// A pause-free clock for the sync thread.
using synctest::InstantClock;

// Fixture for the tests that call the queue and the applier directly, without a cycle against the
// service. Each test gets its own started facade and stops it again, so no queued command or payee
// carries over to the next test.
class SyncEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        synctest::startOfflineDevice(QStringLiteral("sync-engine"), facade, engine, user);
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // Reads the queue from the user on each call, so an expression such as queue()[1] shows the
    // present order. A vector kept from an earlier call still points to the same command objects
    // but does not follow later additions or removals.
    std::vector<std::shared_ptr<SyncCommand>> queue() { return SyncCommitQueue::orderedQueue(user); }

    // Applies commands on the main thread as the sync thread would.
    bool apply(std::vector<SyncCommandDTO> commands, int newRevision, int localRevision = 1)
    {
        const SyncUpdateEnvironment env = synctest::inlineEnvironment();
        // localRevision is where the user is said to stand and newRevision where a successful
        // update leaves it: a call with newRevision 5 must end with syncRevision() at 5. The
        // result is false when the update was not saved.
        return engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), user, localRevision, newRevision, false, env);
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;
};

TEST_F(SyncEngineTest, RecorderQueuesChangesOnlyWhileTrackingAndDropsRepeats)
{
    auto payee = facade->createPayeeForUser(user, QStringLiteral("Grocer"));
    ASSERT_TRUE(payee);
    // An exact count of one also shows that a freshly started device has an empty queue. It is an
    // ASSERT because the next lines index element 0.
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue()[0]->commandId(), 0);
    EXPECT_EQ(queue()[0]->objectType(), 8);

    // The same change twice in a row is queued once.
    facade->postNotificationName(tallora_events::PayeeCreated, payee);
    EXPECT_EQ(queue().size(), 1u);

    // A rename after a snapshot travels as a diff.
    facade->updatePayee(payee, QStringLiteral("Green grocer"));
    ASSERT_EQ(queue().size(), 2u);
    EXPECT_EQ(queue()[1]->objectXMLDataType(), 1);
    EXPECT_TRUE(queue()[1]->objectXMLData().contains(QStringLiteral("Green grocer")));
    // Orders count from zero without gaps, so the create holds 0 and the rename 1.
    EXPECT_EQ(queue()[1]->order(), 1);

    // No object, tracking off, or a user that does not sync: nothing.
    facade->postNotificationName(tallora_events::PayeeDeleted, nullptr);
    engine->queue().disableSyncCommandsTracking();
    facade->createTagForUser(user, QStringLiteral("trip"));
    // Tracking is back on before the user's sync is turned off. The "home" tag is therefore kept
    // out of the queue by the user's flag alone, and the "trip" tag by the tracking switch alone.
    engine->queue().enableSyncCommandsTracking();
    user->setSyncEnabled(false);
    facade->createTagForUser(user, QStringLiteral("home"));
    EXPECT_EQ(queue().size(), 2u);
}

// Clearing must go by the identity of the copied commands, not by their number or position. Here
// a, b and c are copied, d and e arrive later and a is removed, which leaves b, c, d, e at orders
// 0 to 3. Removing "the first three" would take d as well; the right result is d and e, renumbered
// 0 and 1.
TEST_F(SyncEngineTest, ClearTakesExactlyTheCopiedCommandsAndNumbersTheRestFromZero)
{
    for (const char* name : {"a", "b", "c"})
        facade->createTagForUser(user, QString::fromLatin1(name));
    // Takes the copy that the later clear works from. Commands queued after this point are not in
    // it and have to survive the clear.
    engine->queue().populateSyncCommandsArray(user);
    ASSERT_EQ(engine->queue().syncCommandsArray().size(), 3u);
    facade->createTagForUser(user, QStringLiteral("d"));
    facade->createTagForUser(user, QStringLiteral("e"));
    // A server change removes the first copied command before the clear.
    auto first = queue()[0];
    // The command is detached from the user before it is deleted, so the renumbering that follows
    // runs over the four commands still queued.
    first->setUser(nullptr);
    facade->dataAccessor()->deleteManagedObject(first);
    SyncCommitQueue::renumberQueue(user);

    engine->queue().syncClearCommitCommandsArray(user);
    const auto left = queue();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->order(), 0);
    EXPECT_EQ(left[1]->order(), 1);
    EXPECT_TRUE(left[0]->objectXMLData().contains(QStringLiteral("'d'")));
    EXPECT_TRUE(left[1]->objectXMLData().contains(QStringLiteral("'e'")));
}

// The rows below run in order on one shared queue, so each starts from what the row before left: 3
// commands, then 3, 2, 1 and 1. Moving a row changes the counts expected of the later ones.
TEST_F(SyncEngineTest, ServerDeletesKeepTheQueueInStep)
{
    auto* data = facade->dataAccessor();
    // Builds a command by hand and hands it straight to the queue, without the notifications the
    // recorder works from. That allows records for objects that do not exist in the store.
    auto queueCommand = [&](int kind, int type, const QString& gid, const QString& xml) {
        auto c = data->createSyncCommand(kind, type, gid, xml);
        engine->queue().syncAddCommandToCommitCommand(c);
    };
    // The budget names two accounts so that both outcomes can be seen: deleting A1 still leaves A2
    // and the command stays, while deleting A2 leaves no account and the command goes.
    queueCommand(1, 2, QStringLiteral("b1"),
                 QStringLiteral("<objectData objectGID='b1'><accounts><account objectGID='A1'></account><account objectGID='A2'></account></accounts></objectData>"));
    queueCommand(1, 1, QStringLiteral("t1"), record(QStringLiteral("t1"), QStringLiteral("x")));
    // The timeout is there to be kept: the app-lock change below may replace the password in this
    // queued record but must leave protectionTimeout at 60.
    queueCommand(1, 6, QStringLiteral("s1"), QStringLiteral("<objectData objectGID='s1' protectionPassword='1111' protectionTimeout='60'></objectData>"));

    struct Case {
        const char* what;
        SyncCommandDTO applied;
        size_t queued;
    };
    // Derived once and reused in the sent record, as the later old value and in the final check,
    // so the test does not depend on derive() giving the same text twice.
    const QString verifier = pin_verifier::derive(QStringLiteral("2222"));
    SyncCommandDTO password =
        command(1, 6, QStringLiteral("s1"), QStringLiteral("<objectData objectGID='s1' protectionPassword='%1'></objectData>").arg(verifier));
    password.parseObjectDataXML();
    // The old password is not part of the record, so it is added to the dictionary after parsing.
    // Its value, 1111, is the one the queued settings command holds at that moment.
    password.objectDataDict().insert(QStringLiteral("_oldProtectionPassword"), QStringLiteral("1111"));
    // An older writer's plain PIN never reaches the queue.
    SyncCommandDTO plain = command(1, 6, QStringLiteral("s1"), QStringLiteral("<objectData objectGID='s1' protectionPassword='3333'></objectData>"));
    plain.parseObjectDataXML();
    // Names the verifier as the old value, which is what the queue holds once the last row below
    // has run. This command can therefore be applied only after the loop.
    plain.objectDataDict().insert(QStringLiteral("_oldProtectionPassword"), verifier);
    const Case cases[] = {
        {"first account of the budget goes", command(2, 0, QStringLiteral("A1"), {}), 3},
        {"last account goes: the budget command goes", command(2, 0, QStringLiteral("A2"), {}), 2},
        {"the transaction goes", command(2, 1, QStringLiteral("t1"), {}), 1},
        {"a new app-lock verifier reaches the queued settings", password, 1},
    };
    for (const Case& c : cases) {
        engine->queue().updateCommitCommandsQueueWithSyncCommand(c.applied);
        EXPECT_EQ(queue().size(), c.queued) << c.what;
        // After each row the orders must again equal the positions, whether the row removed a
        // command, changed one or left the count alone.
        for (size_t i = 0; i < queue().size(); ++i)
            EXPECT_EQ(queue()[i]->order(), qint64(i)) << c.what;
    }
    EXPECT_TRUE(queue()[0]->objectXMLData().contains(QStringLiteral("protectionPassword='%1'").arg(verifier)));
    EXPECT_TRUE(queue()[0]->objectXMLData().contains(QStringLiteral("protectionTimeout='60'")));
    engine->queue().updateCommitCommandsQueueWithSyncCommand(plain);
    // Neither 3333 nor the earlier verifier remains: the queued record ends with an empty password
    // attribute.
    EXPECT_TRUE(queue()[0]->objectXMLData().contains(QStringLiteral("protectionPassword=''"))) << queue()[0]->objectXMLData().toStdString();
}

// The input is deliberately out of order: the transaction that must go last stands first, and a
// child category stands before its parent, which in turn stands after its own parent. Both ways of
// sorting have to give the same list and the same repairs.
TEST_F(SyncEngineTest, ApplyOrderPutsReferencedKindsFirstAndParentsBeforeChildren)
{
    const QString tx = QStringLiteral("<objectData objectGID='%1' type='%2'></objectData>");
    const QString cat = QStringLiteral("<objectData objectGID='%1' parentCategoryGID='%2'></objectData>");
    std::vector<SyncCommandDTO> in = {
        command(0, 1, QStringLiteral("tb"), tx.arg(QStringLiteral("tb"), QStringLiteral("Transfer budget transaction"))),
        command(0, 12, QStringLiteral("card"), {}),
        command(0, 2, QStringLiteral("budget"), {}),
        command(0, 1, QStringLiteral("td"), tx.arg(QStringLiteral("td"), QStringLiteral("Transfer deposit transaction"))),
        command(0, 1, QStringLiteral("tw"), tx.arg(QStringLiteral("tw"), QStringLiteral("Expense transaction"))),
        command(0, 0, QStringLiteral("account"), {}),
        command(0, 7, QStringLiteral("child"), cat.arg(QStringLiteral("child"), QStringLiteral("parent"))),
        command(0, 7, QStringLiteral("grand"), cat.arg(QStringLiteral("grand"), QString())),
        command(0, 7, QStringLiteral("parent"), cat.arg(QStringLiteral("parent"), QStringLiteral("grand"))),
        command(0, 8, QStringLiteral("payee"), {}),
        // Two categories naming each other: the loop is broken, not endless.
        command(0, 7, QStringLiteral("loop1"), cat.arg(QStringLiteral("loop1"), QStringLiteral("loop2"))),
        command(0, 7, QStringLiteral("loop2"), cat.arg(QStringLiteral("loop2"), QStringLiteral("loop1"))),
    };
    // The two sorts one after the other, and the update's own order, which
    // reads each record once.
    QStringList repaired, repairedOnce;
    // The inner call sorts by kind and by category parent and notes the loops it had to break; the
    // outer call then places the transfer budget transactions. Its input must already be sorted,
    // so the two calls cannot be swapped.
    const auto out = SyncUpdateApplier::sortUpdateTransferBudgetTransactionSyncCommands(
        SyncUpdateApplier::sortUpdateSyncCommands(in, &repaired));
    const auto once = SyncUpdateApplier::applyOrder(in, &repairedOnce);
    auto gidsOf = [](const std::vector<SyncCommandDTO>& commands) {
        QStringList gids;
        for (const auto& c : commands)
            gids << c.objectGID;
        return gids;
    };
    const QStringList gids = gidsOf(out);
    // Payees and categories come before accounts, then transactions, the budget and the card.
    // "child" waits for "parent" and "parent" for "grand", giving grand, parent, child. "tw"
    // passes "td" although it came later in the input, and "tb" moves from first to last, behind
    // the budget.
    EXPECT_EQ(gids, (QStringList{"payee", "grand", "parent", "child", "loop1", "loop2", "account", "tw", "td", "budget", "card", "tb"}))
        << gids.join(',').toStdString();
    // One repair is enough for the pair. With loop1 freed from waiting for loop2, loop2 can follow
    // loop1 as an ordinary child, so loop2 is not reported.
    EXPECT_EQ(repaired, QStringList{QStringLiteral("loop1")});
    EXPECT_EQ(gidsOf(once), gids);
    EXPECT_EQ(repairedOnce, repaired);
}

// A server create whose name matches a local object in another letter case takes that object over
// instead of adding a second one. The local pointers made here stay valid and show the server's
// GID and spelling afterwards.
TEST_F(SyncEngineTest, PayeesAndTagsMergeByNameWithinTheUser)
{
    auto local = facade->createPayeeForUser(user, QStringLiteral("ACME"));
    auto tag = facade->createTagForUser(user, QStringLiteral("Trip"));
    ASSERT_TRUE(local && tag);
    std::vector<SyncCommandDTO> update = {
        command(0, 8, QStringLiteral("g2"), record(QStringLiteral("g2"), QStringLiteral("acme"))),
        command(0, 8, QStringLiteral("g3"), record(QStringLiteral("g3"), QStringLiteral("  Baker  "))),
        command(0, 8, QStringLiteral("g4"), record(QStringLiteral("g4"), QStringLiteral("   "))),
        command(0, 18, QStringLiteral("t2"), record(QStringLiteral("t2"), QStringLiteral("trip"))),
        command(2, 8, QStringLiteral("nowhere"), record(QStringLiteral("nowhere"), QStringLiteral("x"))),
        // A create whose record does not read is skipped.
        command(0, 8, QStringLiteral("g5"), QStringLiteral("<objectData objectGID='g5' name='broken")),
    };
    // One call covers several outcomes. "acme" merges into ACME, "  Baker  " is stored trimmed,
    // the blank name makes no payee, the delete of an unknown GID does nothing and the unreadable
    // create is passed over. None of these makes the update fail.
    ASSERT_TRUE(apply(update, 5));
    EXPECT_EQ(local->GID(), QStringLiteral("g2"));
    EXPECT_EQ(local->name(), QStringLiteral("acme"));
    EXPECT_EQ(tag->GID(), QStringLiteral("t2"));
    EXPECT_EQ(tag->name(), QStringLiteral("trip"));
    QStringList names;
    for (const auto& p : user->payees())
        names << p->name();
    names.sort();
    // The sort compares character codes, so the capital B of "Baker" comes before the small a of
    // "acme".
    EXPECT_EQ(names, (QStringList{"Baker", "acme"}));
    EXPECT_EQ(user->syncRevision(), 5);
    // Server changes are never queued again.
    EXPECT_EQ(queue().size(), 2u);
}

// An edit saved by the user must not carry a half-applied update into the store with it. The
// update is taken back, the edit is saved by itself, and the update then starts over and still
// completes.
TEST_F(SyncEngineTest, AUserSaveDuringAnUpdateIsMadeWithoutTheUpdate)
{
    std::vector<SyncCommandDTO> update = {
        command(0, 8, QStringLiteral("p1"), record(QStringLiteral("p1"), QStringLiteral("One"))),
        command(0, 8, QStringLiteral("p2"), record(QStringLiteral("p2"), QStringLiteral("Two"))),
    };
    int steps = 0;
    SyncUpdateEnvironment env = synctest::inlineEnvironment();
    // Between the two commands the user makes and saves an edit: the store
    // then holds that edit and none of the update.
    env.sleep = [&](double) {
        // The edit is made on the first call only. The restarted update calls sleep again, and an
        // edit on each call would force a restart each time.
        if (++steps != 1)
            return;
        facade->createTagForUser(user, QStringLiteral("mine"));
        // Opens the database file a second time, read-only. A separate connection sees committed
        // data only, whereas the facade's own context would also show its unsaved objects.
        auto reread = ManagedObjectContext::openReadOnly(FSHelper::applicationDataDirectory() + "/ipadTallora.sqlite",
                                                         facade->dataAccessor()->managedObjectContext()->modelPtr());
        if (!reread)
            return;
        // The first payee command has already been applied when this runs, yet the file must hold
        // no payee and exactly the one tag.
        EXPECT_EQ(reread->countForFetchRequest(FetchRequest(Payee::entityName())), 0);
        EXPECT_EQ(reread->countForFetchRequest(FetchRequest(Tag::entityName())), 1);
    };
    ASSERT_TRUE(engine->applier().syncUpdateDataWithSyncCommands(update, user, 1, 7, false, env));
    EXPECT_GE(engine->applier().restartsSoFar(), 1);
    // Two payees and not three: what was applied before the restart is not left behind as a
    // duplicate.
    EXPECT_EQ(user->payees().size(), 2u);
    EXPECT_EQ(user->syncRevision(), 7);
}

// An update goes to the main thread in slices, each written into the held
// transaction: until the closing commit another connection sees nothing of
// it, and a cancel between two slices leaves the store and the user as they
// were. Each row: the slice time, and after which slice (if any) the cancel
// comes.
TEST_F(SyncEngineTest, AnUpdateIsAppliedInSlicesAndReachesTheFileWhole)
{
    struct Case {
        const char* name;
        double sliceMs;
        int cancelAfterSlice;  // 0: never
    };
    const Case cases[] = {
        {"one command a slice", 0.0, 0},
        {"the usual slice time", 10.0, 0},
        {"cancelled after the second slice", 0.0, 2},
    };
    const QString path = FSHelper::applicationDataDirectory() + "/ipadTallora.sqlite";
    // Opens a new connection for each look, so a result cannot come from objects an earlier reader
    // still holds.
    auto reread = [&] {
        return ManagedObjectContext::openReadOnly(path, facade->dataAccessor()->managedObjectContext()->modelPtr());
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const size_t payeesBefore = user->payees().size();
        const qint64 revisionBefore = user->syncRevision();
        std::vector<SyncCommandDTO> update;
        for (int i = 0; i < 30; ++i) {
            // The round number goes into both GID and name. Payees merge by name, so repeating the
            // names of an earlier round would update its payees and the count would not grow by
            // 30.
            const QString gid = QStringLiteral("s%1-%2").arg(round).arg(i);
            update.push_back(command(0, 8, gid, record(gid, QStringLiteral("Shop %1-%2").arg(round).arg(i)), 1, i));
        }
        int slices = 0, mainCalls = 0;
        qint64 applied = 0;
        bool cancelled = false;
        SyncUpdateEnvironment env = synctest::inlineEnvironment();
        env.sliceMilliseconds = c.sliceMs;
        env.callMainThread = [&](const std::function<void()>& fn, bool ifCancelled) {
            // After a cancel, ordinary calls are dropped, while those marked ifCancelled still
            // run. Dropping these too would keep the applier from doing the work it needs after a
            // cancel, and the checks for an unchanged store rest on that.
            if (cancelled && !ifCancelled)
                return;
            ++mainCalls;
            fn();
        };
        env.isCancelled = [&] { return cancelled; };
        // The applier reports a running total, not a step, so the last value is kept and nothing
        // is added up: 30 commands end with applied at 30.
        env.commandApplied = [&](qint64 n) { applied = n; };
        // Called after each slice, the last one included, and still before the closing commit.
        // With one command a slice it therefore runs 30 times and must find the old payee count in
        // the file each time.
        env.sleep = [&](double) {
            ++slices;
            auto other = reread();
            // ASSERT_TRUE needs a function that returns void, which this lambda is. A failure here
            // leaves the lambda but not the test around it.
            ASSERT_TRUE(other);
            EXPECT_EQ(other->countForFetchRequest(FetchRequest(Payee::entityName())), qint64(payeesBefore)) << "after slice " << slices;
            // The count is at least 1 by now, so a row with cancelAfterSlice 0 never matches and
            // is never cancelled.
            if (slices == c.cancelAfterSlice)
                cancelled = true;
        };
        const bool saved = engine->applier().syncUpdateDataWithSyncCommands(update, user, int(revisionBefore), int(revisionBefore) + 1,
                                                                             false, env);
        auto other = reread();
        ASSERT_TRUE(other);
        if (c.cancelAfterSlice) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(slices, c.cancelAfterSlice);
            // With a slice time of 0 each slice holds one command, so two slices mean two applied
            // commands. The next checks then require that neither of the two is left in the user,
            // in the context or in the file.
            EXPECT_EQ(applied, c.cancelAfterSlice);
            EXPECT_EQ(user->payees().size(), payeesBefore);
            EXPECT_EQ(user->syncRevision(), revisionBefore);
            EXPECT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges());
            EXPECT_EQ(other->countForFetchRequest(FetchRequest(Payee::entityName())), qint64(payeesBefore));
            continue;
        }
        EXPECT_TRUE(saved);
        EXPECT_EQ(applied, 30);
        EXPECT_EQ(user->payees().size(), payeesBefore + 30);
        EXPECT_EQ(other->countForFetchRequest(FetchRequest(Payee::entityName())), qint64(payeesBefore + 30));
        EXPECT_EQ(user->syncRevision(), revisionBefore + 1);
        if (c.sliceMs == 0) {
            EXPECT_EQ(slices, 30);
        } else {
            // How many commands fit into 10 ms depends on the machine, so this row checks bounds
            // where the row with slice time 0 checks an exact count.
            EXPECT_GE(slices, 1);
            // Far fewer trips to the main thread than commands.
            EXPECT_LT(mainCalls, 15);
        }
    }
}

// A record finds what an earlier slice of the same update wrote: the GIDs
// looked up ahead of the commands stay known over the slices' writes, carried
// to what each wrote. Parents and children of one update, the children
// naming their parent in either letter case, in slices of one command and of
// the usual time.
TEST_F(SyncEngineTest, RecordsFindWhatEarlierSlicesOfTheirUpdateWrote)
{
    struct Case {
        const char* name;
        double sliceMs;
    };
    const Case cases[] = {{"one command a slice", 0.0}, {"the usual slice time", 10.0}};
    const QString category = QStringLiteral("<objectData objectGID='%1' name='%2' parentCategoryGID='%3' type='1'></objectData>");
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        std::vector<SyncCommandDTO> update;
        std::vector<std::pair<QString, QString>> childOf;  // child GID, parent GID
        int order = 0;
        for (int i = 0; i < 4; ++i) {
            const QString parent = QStringLiteral("p%1-%2").arg(round).arg(i);
            update.push_back(command(0, 7, parent, category.arg(parent, QStringLiteral("Group %1-%2").arg(round).arg(i), QString()), 1, order++));
            for (int j = 0; j < 3; ++j) {
                const QString child = QStringLiteral("c%1-%2-%3").arg(round).arg(i).arg(j);
                // The middle child names its parent in capitals, for example "P1-0" for the parent
                // "p1-0". It must be linked to the existing parent, not left without one.
                const QString named = j == 1 ? parent.toUpper() : parent;
                update.push_back(command(0, 7, child, category.arg(child, QStringLiteral("Item %1-%2-%3").arg(round).arg(i).arg(j), named), 1, order++));
                // Keeps the parent's GID as it was created, not the spelling the child used,
                // because the final check compares GIDs exactly.
                childOf.emplace_back(child, parent);
            }
        }
        SyncUpdateEnvironment env = synctest::inlineEnvironment();
        env.sliceMilliseconds = c.sliceMs;
        const qint64 revision = user->syncRevision();
        ASSERT_TRUE(engine->applier().syncUpdateDataWithSyncCommands(update, user, int(revision), int(revision) + 1, false, env));
        for (const auto& [child, parent] : childOf) {
            SCOPED_TRACE(child.toStdString());
            // The lookup by GID is not bound to one kind of object. The cast gives null for
            // anything that is not a category, so the assertion below covers both a missing object
            // and one of the wrong kind.
            auto made = std::dynamic_pointer_cast<TLCategory>(facade->getObjectWithGID(child));
            ASSERT_TRUE(made);
            ASSERT_TRUE(made->parentCategory());
            EXPECT_EQ(made->parentCategory()->GID(), parent);
        }
    }
}

// ---------------------------------------------------------------------------
// Cycles against the test service.

class SyncCycleTest : public testsupport::SyncServerSuite {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning());
        pointClientAtServer();
        // The test server is shared by the suite and keeps its settings between tests. The version
        // is therefore set again here; otherwise the 266 that one test sets would make the cycles
        // of later tests end as BadVersion.
        s_server->call({{"cmd", "set"}, {"app_version", 265}});
        login = addFreshAccount(QStringLiteral("cycle"));
        // Puts an engine with the instant clock in place before the facade starts.
        // useSyncingUser() then picks up the engine through SyncEngine::shared().
        FacadeSubsystems::setSync(std::make_shared<SyncEngine>(std::make_shared<InstantClock>()));
        facade = testsupport::startSharedFacade(QStringLiteral("sync-cycle"));
        useSyncingUser();
    }
    // The current user signed in to the test account, its changes tracked.
    void useSyncingUser()
    {
        // Engine and user are read again here because the test with two devices replaces the
        // facade midway. Pointers kept from the earlier device would belong to a facade that is no
        // longer in use.
        engine = SyncEngine::shared();
        user = facade->getUser();
        synctest::signInToSync(facade, user, login);
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // Tests each lock without waiting and gives it back at once if it was free. A cycle that
    // returned on some path without unlocking shows up as false. Both locks are tried even if the
    // first is taken.
    bool locksFree()
    {
        const bool a = facade->syncProcessLock().try_lock();
        if (a)
            facade->syncProcessLock().unlock();
        const bool b = facade->reportGenerateThreadLock().try_lock();
        if (b)
            facade->reportGenerateThreadLock().unlock();
        return a && b;
    }

    QString login;
    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;
};

TEST_F(SyncCycleTest, AChangeReachesTheServiceAndTheQueueEmpties)
{
    QStringList events;
    facade->addObserverForEventSelector(this, tallora_events::SyncUpdateStarted, [&](const Notification& n) { events << n.name; });
    facade->addObserverForEventSelector(this, tallora_events::SyncUpdateEnded, [&](const Notification& n) { events << n.name; });
    // The observers are registered before the change and the cycle, so the list holds the complete
    // sequence. The order matters as well as the count: started first, then ended.
    auto payee = facade->createPayeeForUser(user, QStringLiteral("Grocer"));
    ASSERT_EQ(user->syncCommandsCount(), 1u);
    const auto result = engine->cycleNow(user);
    EXPECT_EQ(result.outcome, SyncCycleOutcome::Updated);
    EXPECT_EQ(result.pause.seconds, SyncEngine::kPauseAfterCycle);
    EXPECT_EQ(user->syncCommandsCount(), 0u);
    EXPECT_GT(user->syncRevision(), 0);
    // The service must know the payee under the GID this device gave it; a GID assigned by the
    // service would break the link to the local object.
    EXPECT_TRUE(s_server->account(login).value("objects").toObject().contains(payee->GID()));
    EXPECT_EQ(events, (QStringList{tallora_events::SyncUpdateStarted, tallora_events::SyncUpdateEnded}));
    EXPECT_TRUE(locksFree());
    // The observers write to a local list held by reference, so they are removed before the test
    // returns and the list is gone.
    facade->removeObserverFromBus(this);
}

TEST_F(SyncCycleTest, AnotherDevicesPayeeArrivesWithItsGID)
{
    s_server->call({{"cmd", "seed"}, {"email", login},
                    {"commands", QJsonArray{QJsonObject{{"command", 0}, {"gid", "remote-1"}, {"type", 8},
                                                        {"plain", record("remote-1", "Baker")}}}}});
    ASSERT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
    auto payee = facade->fetchPayeeWithName(QStringLiteral("Baker"), user);
    ASSERT_TRUE(payee);
    EXPECT_EQ(payee->GID(), QStringLiteral("remote-1"));
    // An object that arrived from the service must not be recorded as a local change, or the
    // device would send it straight back.
    EXPECT_EQ(user->syncCommandsCount(), 0u);
}

// One queued payee goes through all the rows. After each failed exchange it must still be waiting,
// the revision must still be 0, the locks free and sync still on, so a row also checks that the
// rows before it left no damage.
TEST_F(SyncCycleTest, FailuresChangeNothingAndOnlyRepeatedRefusalsLogOut)
{
    facade->createPayeeForUser(user, QStringLiteral("Kept"));
    struct Case {
        const char* what;
        const char* action;
        QJsonObject hook;
        SyncCycleOutcome outcome;
        double pause;
        double deadline = 0;  // seconds every request may take; 0: their own time-outs
    };
    // The two refused log-ins must stay last and next to each other. Together with the refusal
    // after the loop they make three in a row, which is what logs the user out; an accepted log-in
    // between them would be expected to break the run.
    const Case cases[] = {
        {"garbage reply to the download", "Checkout", {{"mode", "garbage"}}, SyncCycleOutcome::ExchangeFailed, 15},
        {"cut-off reply to the download", "Checkout", {{"mode", "cutoff"}}, SyncCycleOutcome::ExchangeFailed, 15},
        {"server error at the upload", "Commit", {{"status", 500}, {"reason", "Busy"}}, SyncCycleOutcome::ExchangeFailed, 15},
        // An error page whose body reads as a success is still an error.
        {"HTTP 500 to the upload", "Commit", {{"status", 0}, {"values", QJsonObject{{"RevisionId", 999}}}, {"http", 500}},
         SyncCycleOutcome::ExchangeFailed, 15},
        {"HTTP 503 to the download", "Checkout", {{"status", 0}, {"http", 503}}, SyncCycleOutcome::ExchangeFailed, 15},
        {"version check fails", "CheckVersion", {{"status", 7}}, SyncCycleOutcome::BadVersion, 20},
        // The service stored nothing: an answer at the base revision is no success.
        {"commit answered at revision 0", "Commit", {{"status", 0}, {"values", QJsonObject{{"RevisionId", 0}}}},
         SyncCycleOutcome::ExchangeFailed, 15},
        {"commit redirected to another origin", "Commit", {{"mode", "redirect"}}, SyncCycleOutcome::ExchangeFailed, 15},
        {"download over its cap", "Checkout", {{"mode", "oversize"}, {"bytes", double(SyncService::kUpdateDownloadMaximumBytes + 1)}},
         SyncCycleOutcome::ExchangeFailed, 15},
        // Answers that trickle end at the deadline and the cycle with them.
        {"download trickles", "Checkout", {{"mode", "trickle"}, {"interval", 2}}, SyncCycleOutcome::TimedOut, 15, 4},
        {"log-in trickles", "Auth", {{"mode", "trickle"}, {"interval", 2}}, SyncCycleOutcome::TimedOut, 15, 4},
        {"version check trickles", "CheckVersion", {{"mode", "trickle"}, {"interval", 2}}, SyncCycleOutcome::TimedOut, 20, 4},
        {"login refused once", "Auth", {{"status", 26}}, SyncCycleOutcome::AuthRefused, 15},
        {"login refused twice", "Auth", {{"status", 26}}, SyncCycleOutcome::AuthRefused, 15},
    };
    for (const Case& c : cases) {
        s_server->force(QString::fromLatin1(c.action), c.hook);
        // The limit is static and applies to every request of the process, so it is set for this
        // one cycle and cleared before the results are checked.
        if (c.deadline > 0)
            URLConnection::setDeadlineLimit(c.deadline);
        const auto result = engine->cycleNow(user);
        URLConnection::setDeadlineLimit(std::nullopt);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        // The pause differs by step: a version check that fails or times out waits 20, while the
        // other failures listed here wait 15.
        EXPECT_EQ(result.pause.seconds, c.pause) << c.what;
        EXPECT_EQ(user->syncCommandsCount(), 1u) << c.what;
        EXPECT_EQ(user->syncRevision(), 0) << c.what;
        EXPECT_TRUE(locksFree()) << c.what;
        EXPECT_TRUE(user->syncEnabled()) << c.what;
    }
    // The third refusal in a row logs out to the local user.
    s_server->force(QStringLiteral("Auth"), {{"status", 26}});
    EXPECT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::LoggedOut);
    // The switch to the local user is not complete when cycleNow() returns; it needs the event
    // loop. The wait also covers the locks, which the log-out may still be using.
    testsupport::spinUntil([&] { return facade->getUser() != user && locksFree(); });
    EXPECT_NE(facade->getUser(), user);
    EXPECT_TRUE(locksFree());
    // Belongs to the redirect row above: the other origin must have received no request at all.
    EXPECT_EQ(s_server->call({{"cmd", "decoy"}}).value("log").toArray().size(), 0);
}

// An untrusted certificate ends the cycle as a TLS failure, said as such in
// the log and the outcome; nothing changes here.
TEST_F(SyncCycleTest, AnUntrustedCertificateIsATLSFailure)
{
    facade->createPayeeForUser(user, QStringLiteral("Kept"));
    // Without the configured certificate file the client has no root that vouches for the test
    // server, so the handshake fails while the server itself runs normally.
    platform::setConfigurationValue(sync_config::CACertificatesPath, std::nullopt);
    testsupport::StderrCapture capture(true);
    const auto result = engine->cycleNow(user);
    const QByteArray log = capture.text();
    // Restores the client configuration before the first check. It is shared by the whole process,
    // and the closing cycle of this test needs it too.
    pointClientAtServer();
    EXPECT_EQ(result.outcome, SyncCycleOutcome::SecureConnectionFailed);
    EXPECT_EQ(result.errorCode, kSyncErrorSecureConnection);
    EXPECT_TRUE(log.contains("TLS connection to the sync service failed")) << log.constData();
    EXPECT_EQ(user->syncCommandsCount(), 1u);
    EXPECT_EQ(user->syncRevision(), 0);
    EXPECT_TRUE(locksFree());
    // With the certificate trusted again the same queued payee goes through, which shows that the
    // failed cycle lost nothing.
    EXPECT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
}

// A downloaded record that does not decipher fails the update as a whole,
// cycle after cycle: the revision stays, the queue stays, nothing of the
// update is applied, and the log names the record. After a few cycles the
// user is told, once; when the service sends it readable it arrives and
// the report goes.
TEST_F(SyncCycleTest, AnUnreadableRecordFailsTheUpdateUntilItReads)
{
    facade->createPayeeForUser(user, QStringLiteral("Mine"));
    s_server->call({{"cmd", "seed"}, {"email", login},
                    {"commands", QJsonArray{QJsonObject{{"command", 0}, {"gid", "remote-2"}, {"type", 8}, {"plain", record("remote-2", "Baker")}},
                                            QJsonObject{{"command", 0}, {"gid", "remote-3"}, {"type", 8}, {"plain", record("remote-3", "Smith")}}}}});
    // One cycle more than the reporting threshold. If the threshold were 3, there would be 4
    // cycles: two silent ones, the third that reports, and a fourth that must not report again.
    const int bad = SyncEngine::kUnreadableCyclesToReport + 1;
    // The count makes the hook last exactly as many downloads as the loop has cycles. The cycle
    // after the loop gets a readable answer with no further change.
    s_server->force(QStringLiteral("Checkout"), {{"mode", "wrong_key"}}, bad);
    int told = 0;
    for (int cycle = 1; cycle <= bad; ++cycle) {
        SCOPED_TRACE(cycle);
        testsupport::StderrCapture capture(true);
        const auto result = engine->cycleNow(user);
        const QByteArray log = capture.text();
        told += int(log.count("the user is told"));
        EXPECT_EQ(result.outcome, SyncCycleOutcome::UnreadableRecords);
        EXPECT_TRUE(log.contains("remote-2 does not decipher")) << log.constData();
        EXPECT_EQ(user->syncRevision(), 0);
        EXPECT_EQ(user->syncCommandsCount(), 1u);
        EXPECT_FALSE(facade->fetchPayeeWithName(QStringLiteral("Baker"), user));
        // Both records are absent, not just the first: the update is taken whole or not at all.
        EXPECT_FALSE(facade->fetchPayeeWithName(QStringLiteral("Smith"), user));
        EXPECT_TRUE(locksFree());
        // Below the threshold the list is empty; from the threshold on it names both records, and
        // it stays filled in the following cycle although the user is not told again.
        const QStringList expected = cycle >= SyncEngine::kUnreadableCyclesToReport ? QStringList{"remote-2", "remote-3"} : QStringList{};
        EXPECT_EQ(engine->reportedUnreadableRecords(login), expected);
    }
    EXPECT_EQ(told, 2);  // once for each record
    // Reports are kept by account, so another log-in sees none of them.
    EXPECT_TRUE(engine->reportedUnreadableRecords(QStringLiteral("someone-else@example.com")).isEmpty());

    ASSERT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
    auto baker = facade->fetchPayeeWithName(QStringLiteral("Baker"), user);
    ASSERT_TRUE(baker);
    EXPECT_EQ(baker->GID(), QStringLiteral("remote-2"));
    EXPECT_TRUE(facade->fetchPayeeWithName(QStringLiteral("Smith"), user));
    EXPECT_EQ(user->syncCommandsCount(), 0u);
    EXPECT_GT(user->syncRevision(), 0);
    EXPECT_TRUE(engine->reportedUnreadableRecords(login).isEmpty());
}

// This device's own password change while a cycle is under way: the
// service refuses the password the cycle took before the change. However
// often that happens, it is never taken for a change made on another device.
TEST_F(SyncCycleTest, AnOwnPasswordChangeDuringACycleNeverLogsOut)
{
    int loggedOutEvents = 0;
    facade->addObserverForEventSelector(this, tallora_events::LogoutSyncPasswordChanged, [&](const Notification&) { ++loggedOutEvents; });
    ASSERT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
    // Runs as many rounds as there are refusals needed for a log-out. If these refusals were
    // counted, the last round would log the user out.
    for (int round = 2; round <= SyncEngine::kAuthFailuresToLogOut + 1; ++round) {
        const QString password = QStringLiteral("secret%1").arg(round);
        // The cycle's log-in waits at the service while the change goes
        // through, then meets the new password there.
        s_server->force(QStringLiteral("Auth"), {{"delay", 0.8}});
        const qsizetype authsBefore = s_server->requests(QStringLiteral("Auth")).size();
        bool changed = false, answered = false, asked = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Polls until this round's log-in has reached the service, which proves that the cycle
            // has already taken the old password. The flag makes sure the change is sent once
            // although the timer keeps firing.
            if (asked || s_server->requests(QStringLiteral("Auth")).size() == authsBefore)
                return;
            asked = true;
            facade->setUserSyncPassword(password, [&](OptionalError error) {
                answered = true;
                changed = !error;
            });
        });
        watch.start(10);
        const auto result = engine->cycleNow(user);
        watch.stop();
        // The answer to the change may arrive after the cycle has ended. Waiting here also keeps
        // the callback from writing to this round's local variables once they are gone.
        ASSERT_TRUE(testsupport::spinUntil([&] { return answered; }));
        ASSERT_TRUE(changed) << round;
        EXPECT_EQ(s_server->account(login).value("password").toString(), password) << round;
        EXPECT_EQ(result.outcome, SyncCycleOutcome::AuthRefused) << round;
        // The refusal is still the outcome, but the pause is shorter than the normal one, so the
        // next attempt with the new password comes sooner. The error count must stay at 0.
        EXPECT_LT(result.pause.seconds, SyncEngine::kPauseAfterCycle) << round;
        EXPECT_EQ(user->syncAuthErrorsCount(), 0) << round;
        // Gives a log-out that might have been posted to the event loop time to run, so that the
        // next two checks would notice it.
        testsupport::spinFor(std::chrono::milliseconds(30));
        EXPECT_EQ(facade->getUser(), user) << round;
        EXPECT_TRUE(user->syncEnabled()) << round;
    }
    EXPECT_EQ(loggedOutEvents, 0);
    EXPECT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
    // A refusal of the password this device still holds counts as before.
    s_server->force(QStringLiteral("Auth"), {{"status", 26}});
    EXPECT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::AuthRefused);
    // The counter was 0 through all the rounds above, so exactly 1 shows that this refusal, with
    // no password change under way, is counted.
    EXPECT_EQ(user->syncAuthErrorsCount(), 1);
    facade->removeObserverFromBus(this);
}

// Starting the sync thread again (a user switched to, sync turned on again)
// leaves no thread of before running: stopping the user's sync stops every
// one of them.
TEST_F(SyncCycleTest, StartingTheSyncThreadAgainLeavesNoOldOneRunning)
{
    // The cast to a reference throws if the facade runs on another clock, so the test stops here
    // instead of waiting for a start delay that never passes.
    auto& clock = dynamic_cast<ManualClock&>(facade->clock());
    const int cyclesBefore = int(s_server->requests(QStringLiteral("CheckVersion")).size());
    engine->startSyncThreadForUser(user);
    // The thread waits for its start delay on this clock, which moves only when told to. Without
    // the advance no cycle would begin.
    clock.advance(SyncEngine::kThreadStartDelay);
    // Waits for a version check as proof that the first thread is really cycling. Without it the
    // second start might meet a thread that had not begun, and the test would show little.
    ASSERT_TRUE(testsupport::spinUntil([&] { return s_server->requests(QStringLiteral("CheckVersion")).size() > cyclesBefore; }));
    engine->startSyncThreadForUser(user);
    clock.advance(SyncEngine::kThreadStartDelay);
    EXPECT_EQ(engine->liveCyclingThreadCount(), 1);
    engine->stopSyncThreadForUser(user);
    EXPECT_EQ(engine->liveCyclingThreadCount(), 0);
    // Stopping takes the threads out of the live count at once, but a thread may need a moment to
    // finish its work, hence the wait here and not in the check before.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !engine->hasRunningThread(); }));
    EXPECT_TRUE(locksFree());
}

TEST_F(SyncCycleTest, ATooOldClientIsAnnouncedOnce)
{
    // The announcement is remembered in static state for the whole process. An earlier test that
    // ended in BadVersion would have used it up, and this one would count 0.
    SyncEngine::resetBadVersionAnnouncementForTesting();
    int announced = 0;
    facade->addObserverForEventSelector(this, tallora_events::SyncLowClientAppVersion, [&](const Notification&) { ++announced; });
    s_server->call({{"cmd", "set"}, {"app_version", 266}});
    for (int i = 0; i < 2; ++i) {
        const auto result = engine->cycleNow(user);
        EXPECT_EQ(result.outcome, SyncCycleOutcome::BadVersion);
        EXPECT_FALSE(result.pause.wakeOnCancel);
    }
    testsupport::spinUntil([&] { return announced > 0; });
    // The first wait ends at the first announcement; this further time lets a second one, from the
    // second cycle, show up before the count is checked.
    testsupport::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(announced, 1);
    facade->removeObserverFromBus(this);
}

// Two devices, one after the other on their own data folders, through one
// account: what one makes and changes the other receives with the same GIDs.
TEST_F(SyncCycleTest, TwoDevicesStayInStep)
{
    const QString folderA = testsupport::freshFolder(QStringLiteral("device-a"));
    const QString folderB = testsupport::freshFolder(QStringLiteral("device-b"));
    // Replaces the running device: facade, engine and user all change to the one kept in this
    // folder. Objects fetched from the device before must not be used after this call.
    auto startDevice = [&](const QString& folder) {
        facade = synctest::openDevice(folder);
        useSyncingUser();
    };
    // Lists payees and tags as "GID=name" and sorts them, so two devices compare equal when their
    // contents match, whatever order their stores return. A differing GID counts as a difference
    // even if the names agree.
    auto names = [&] {
        QStringList out;
        for (const auto& p : user->payees())
            out << p->GID() + QLatin1Char('=') + p->name();
        for (const auto& t : user->tags())
            out << t->GID() + QLatin1Char('=') + t->name();
        out.sort();
        return out;
    };

    startDevice(folderA);
    facade->createPayeeForUser(user, QStringLiteral("Grocer"));
    facade->createTagForUser(user, QStringLiteral("trip"));
    ASSERT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
    const QStringList onA = names();

    startDevice(folderB);
    ASSERT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
    EXPECT_EQ(names(), onA);
    // B renames the payee (a diff, made full on the way) and deletes the tag.
    facade->updatePayee(facade->fetchPayeeWithName(QStringLiteral("Grocer"), user), QStringLiteral("Green grocer"));
    facade->deleteTag(facade->fetchTagWithName(QStringLiteral("trip"), user));
    ASSERT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
    EXPECT_EQ(user->syncCommandsCount(), 0u);
    const QStringList onB = names();
    // Of the payee and the tag only the renamed payee is left, which shows that the delete did its
    // work locally as well.
    ASSERT_EQ(onB.size(), 1);
    EXPECT_TRUE(onB[0].endsWith(QStringLiteral("=Green grocer")));

    // Opens the first folder again, so the old payee and tag are already there. The cycle has to
    // rename the one and remove the other, and comparing with onB proves that the payee kept its
    // GID.
    startDevice(folderA);
    ASSERT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
    EXPECT_EQ(names(), onB);
    EXPECT_EQ(user->syncCommandsCount(), 0u);
}

} // namespace

} // namespace sync_engine_test
