// The optimiser of the commit queue and the conflict rules, without network.
#include "core/foundation/XMLReader.h"
#include "core/sync/client/SyncCommitConflictsSolver.h"
#include "core/sync/client/SyncService.h"

#include <gtest/gtest.h>

namespace exchange_rules_test {
namespace {

// Two code sets share this line: the first three go into commandId, the last two into
// objectDataType. So 0 means create in one position and full record in the other. The expected
// strings below print the digits as they are: "2:A:0" is a delete of A with the full data type.
constexpr int kCreate = 0, kUpdate = 1, kDelete = 2, kFull = 0, kDiff = 1;

// Reorders arguments for the constructor, which takes the object type before the GID. commandId
// and dataType are both int, so swapping them in a call still compiles and quietly tests another
// case.
SyncCommandDTO cmd(int order, int commandId, const QString& gid, int dataType, const QString& xml, int objectType = 1)
{
    return SyncCommandDTO(0, order, commandId, objectType, gid, dataType, xml);
}

// Text that yields no dictionary becomes an empty map, so a later field check fails on an empty
// string instead of reading a missing optional.
QVariantMap root(const QString& xml)
{
    return XMLReader::dictionaryForXMLString(xml).value_or(QVariantMap()).value("objectData").toMap();
}

// Prepares the solver on both lists and settles them; what stays of each.
template <typename Solver = TalloraSyncConflictsSolver>
std::pair<std::vector<SyncCommandDTO>, std::vector<SyncCommandDTO>> settle(std::vector<SyncCommandDTO>& commits,
                                                                          std::vector<SyncCommandDTO>& updates)
{
    Solver solver;
    // The solver keeps pointers to the caller's vectors, so both lists must outlive it.
    solver.commitCommands = &commits;
    solver.updateCommands = &updates;
    // Must run before the merge, and can already rewrite records inside the two lists, as the
    // payee test at the end shows. The caller's vectors may therefore differ after settle returns.
    solver.prepearToSolveConflicts();
    std::vector<SyncCommandDTO> mc, mu;
    SyncService::mergeCommitSyncCommands(commits, updates, solver, mc, mu);
    return {mc, mu};
}

QString describe(const std::vector<SyncCommandDTO>& list)
{
    QStringList out;
    for (const auto& c : list)
        out << QStringLiteral("%1:%2:%3").arg(c.commandId).arg(c.objectGID).arg(c.objectDataType);
    // An empty list joins to an empty string, which is how the revision 0 case states that nothing
    // remains.
    return out.join(' ');
}

} // namespace

TEST(CommitOptimiser, CompactsTheQueue)
{
    struct Case {
        const char* name;
        std::vector<SyncCommandDTO> queue;
        int revision;
        const char* expected;  // commandId:GID:dataType of what stays, in order
    };
    const QString full = "<objectData objectGID='A' name='a' amount='1'/>";
    // The first two rows hold the same queue and differ only in revision: at 0 create and delete
    // cancel out, at 5 the delete stays. A diff folds into the command before it and keeps that
    // command's kind, while a full update after a create leaves the update. The last row shows
    // that folding goes by GID: B's diff joins B's create and A is untouched.
    const Case cases[] = {
        {"create, diff, delete at revision 0", {cmd(1, kCreate, "A", kFull, full), cmd(2, kUpdate, "A", kDiff, "<objectData name='b'/>"), cmd(3, kDelete, "A", kFull, "")}, 0, ""},
        {"create, diff, delete at revision 5", {cmd(1, kCreate, "A", kFull, full), cmd(2, kUpdate, "A", kDiff, "<objectData name='b'/>"), cmd(3, kDelete, "A", kFull, "")}, 5, "2:A:0"},
        {"create then diff", {cmd(1, kCreate, "A", kFull, full), cmd(2, kUpdate, "A", kDiff, "<objectData name='b'/>")}, 5, "0:A:0"},
        {"two diffs", {cmd(1, kUpdate, "A", kDiff, "<objectData a='1'/>"), cmd(2, kUpdate, "A", kDiff, "<objectData b='2'/>")}, 5, "1:A:1"},
        {"create then full update", {cmd(1, kCreate, "A", kFull, full), cmd(2, kUpdate, "A", kFull, full)}, 5, "1:A:0"},
        {"other objects untouched", {cmd(1, kCreate, "A", kFull, full), cmd(2, kCreate, "B", kFull, full), cmd(3, kUpdate, "B", kDiff, "<objectData x='1'/>")}, 5, "0:A:0 0:B:0"},
    };
    for (const Case& c : cases) {
        const auto out = SyncService::optimizeCommitSyncCommandsArray(c.queue, c.revision);
        EXPECT_EQ(describe(out), c.expected) << c.name;
    }

    // Rows are picked by position, 2 being "create then diff" and 3 "two diffs", so a row inserted
    // above them would silently change what is checked here.
    const auto created = SyncService::optimizeCommitSyncCommandsArray(cases[2].queue, 5);
    // The diff overrides name, 'a' becoming 'b', while amount, which only the create carries,
    // survives.
    EXPECT_EQ(root(created[0].objectDataXML).value("name").toString(), "b");
    EXPECT_EQ(root(created[0].objectDataXML).value("amount").toString(), "1");
    const auto diffs = SyncService::optimizeCommitSyncCommandsArray(cases[3].queue, 5);
    EXPECT_EQ(root(diffs[0].objectDataXML).value("a").toString(), "1");
    EXPECT_EQ(root(diffs[0].objectDataXML).value("b").toString(), "2");
}

// The create is cut off inside its opening tag, so the diff has nothing to be folded into. With a
// readable create this pair would shrink to one command; here both must remain, the diff with its
// own text.
TEST(CommitOptimiser, AnUnreadableRecordLeavesTheQueueAsItWas)
{
    const std::vector<SyncCommandDTO> queue{cmd(1, kCreate, "A", kFull, "<objectData"), cmd(2, kUpdate, "A", kDiff, "<objectData a='1'/>")};
    const auto out = SyncService::optimizeCommitSyncCommandsArray(queue, 5);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].objectDataXML, "<objectData a='1'/>");
}

TEST(ConflictRules, DecideWhichSideSurvives)
{
    struct Case {
        const char* name;
        int commitKind, commitType, updateKind, objectType;
        bool commitStays, updateStays;
    };
    const QString rec = "<objectData objectGID='X' name='n'/>";
    // Object type can reverse the outcome: a local create against a server update loses for type 0
    // but wins for type 6. Two deletes leave nothing to send or apply. A local diff keeps both
    // sides, since it is combined with the server's record, whereas a full local update replaces
    // the server's when no deletion touches it.
    const Case cases[] = {
        {"local create, server create (account)", kCreate, kFull, kCreate, 0, false, true},
        {"local create, server update (account)", kCreate, kFull, kUpdate, 0, false, true},
        {"local create, server delete", kCreate, kFull, kDelete, 0, false, true},
        {"local settings create, server update", kCreate, kFull, kUpdate, 6, true, false},
        {"local settings create, server create", kCreate, kFull, kCreate, 6, true, false},
        {"local full update, server create", kUpdate, kFull, kCreate, 6, true, false},
        {"local update, server delete", kUpdate, kDiff, kDelete, 0, false, true},
        {"local delete, server update", kDelete, kFull, kUpdate, 0, true, false},
        {"local delete, server create", kDelete, kFull, kCreate, 0, true, false},
        {"both delete", kDelete, kFull, kDelete, 0, false, false},
        {"local diff, server update", kUpdate, kDiff, kUpdate, 1, true, true},
        {"local full, server update, nothing deleted", kUpdate, kFull, kUpdate, 5, true, false},
    };
    for (const Case& c : cases) {
        // Both commands use GID X, which is what makes them collide. Each list holds one command,
        // so a size of 1 after settling means that side survived.
        std::vector<SyncCommandDTO> commits{cmd(1, c.commitKind, "X", c.commitType, c.commitKind == kDelete ? QString() : rec, c.objectType)};
        std::vector<SyncCommandDTO> updates{cmd(1, c.updateKind, "X", kFull, c.updateKind == kDelete ? QString() : rec, c.objectType)};
        const auto [mc, mu] = settle(commits, updates);
        EXPECT_EQ(mc.size() == 1, c.commitStays) << c.name;
        EXPECT_EQ(mu.size() == 1, c.updateStays) << c.name;
    }
}

// Expected merge: amount 9 comes from the server alone, note is 'local' because the local diff
// wins, and the local category list replaces the server's, so C0 goes. C2 is then dropped because
// the server deleted it, leaving C1. The commit turns from diff to full, and both sides carry
// identical text.
TEST(ConflictRules, ChangesOnBothSidesMeetInOneFullRecord)
{
    // The transaction's category list changed locally; the server changed its
    // amount and deleted category C2 and account A9.
    std::vector<SyncCommandDTO> commits{
        cmd(1, kUpdate, "T", kDiff, "<objectData note='local'><categories><category objectGID='C1'/><category objectGID='C2'/></categories></objectData>")};
    std::vector<SyncCommandDTO> updates{
        cmd(1, kUpdate, "T", kFull, "<objectData objectGID='T' amount='9' note='server'><categories><category objectGID='C0'/></categories></objectData>"),
        cmd(2, kDelete, "C2", kFull, "", 2)};
    const auto [mc, mu] = settle(commits, updates);
    ASSERT_EQ(mc.size(), 1u);
    // The updated T and the delete of C2 both stay; the deletion still has to be applied locally.
    ASSERT_EQ(mu.size(), 2u);
    EXPECT_EQ(mc[0].objectDataType, kFull);
    EXPECT_EQ(mc[0].objectDataXML, mu[0].objectDataXML);
    const QVariantMap merged = root(mc[0].objectDataXML);
    EXPECT_EQ(merged.value("amount").toString(), "9");
    EXPECT_EQ(merged.value("note").toString(), "local");
    const QVariantList cats = SyncCommandDTO::propertiesDictsArrayForPath("categories.category", merged);
    ASSERT_EQ(cats.size(), 1) << mc[0].objectDataXML.toStdString();
    EXPECT_EQ(cats[0].toMap().value("objectGID").toString(), "C1");
}

TEST(ConflictRules, AFullLocalRecordIsPrunedOfObjectsDeletedOnTheServer)
{
    const QString budget = "<objectData objectGID='B'><accounts><account objectGID='A1'/><account objectGID='A2'/></accounts></objectData>";
    std::vector<SyncCommandDTO> commits{cmd(1, kUpdate, "B", kFull, budget, 5)};
    // Both sides hold the same budget text, so only the delete of A1 can account for a change.
    // Unlike the table row with nothing deleted, the server's update survives here and carries the
    // pruned record too.
    std::vector<SyncCommandDTO> updates{cmd(1, kUpdate, "B", kFull, budget, 5), cmd(2, kDelete, "A1", kFull, "", 0)};
    const auto [mc, mu] = settle(commits, updates);
    ASSERT_EQ(mc.size(), 1u);
    ASSERT_EQ(mu.size(), 2u);
    EXPECT_FALSE(mc[0].objectDataXML.contains("A1"));
    EXPECT_TRUE(mc[0].objectDataXML.contains("A2"));
    EXPECT_EQ(mu[0].objectDataXML, mc[0].objectDataXML);
}

TEST(ConflictRules, AMergeThatCannotBeMadeKeepsBothCommandsUnchanged)
{
    const QString diff = "<objectData note='x'/>";
    std::vector<SyncCommandDTO> commits{cmd(1, kUpdate, "T", kDiff, diff)};
    std::vector<SyncCommandDTO> updates{cmd(1, kUpdate, "T", kFull, "<objectData objectGID='T' broken")};
    // Names the solver explicitly instead of taking the template's default. The server record is
    // malformed, so the diff has no base to be merged with.
    const auto [mc, mu] = settle<SyncCommitConflictsSolver>(commits, updates);
    ASSERT_EQ(mc.size(), 1u);
    ASSERT_EQ(mu.size(), 1u);
    EXPECT_EQ(mc[0].objectDataXML, diff);
    EXPECT_EQ(mc[0].objectDataType, kDiff);  // made full later from the server's record
    EXPECT_EQ(mu[0].objectDataXML, "<objectData objectGID='T' broken");
}

// Transactions refer to the payee by name, not by GID, so the match relies on the name inside the
// deleted payee's own record.
TEST(ConflictRules, ADeletedPayeeLeavesTransactionsOfBothSides)
{
    std::vector<SyncCommandDTO> updates{cmd(1, kDelete, "P", kFull, "<objectData objectGID='P' name='Coffee &amp; Co'/>", 8),
                                        cmd(2, kCreate, "T2", kFull, "<objectData objectGID='T2' payeeName='Coffee &amp; Co'/>", 1)};
    std::vector<SyncCommandDTO> commits{cmd(1, kUpdate, "T1", kFull, "<objectData objectGID='T1' payeeName='Coffee &amp; Co' amount='2'/>", 1),
                                        cmd(2, kCreate, "S1", kFull, "<objectData objectGID='S1' payeeName='Coffee &amp; Co'/>", 3),
                                        cmd(3, kCreate, "O", kFull, "<objectData objectGID='O' payeeName='Coffee &amp; Co'/>", 5)};
    TalloraSyncConflictsSolver solver;
    solver.commitCommands = &commits;
    solver.updateCommands = &updates;
    // Preparation alone does this work, so no merge follows and the lists are inspected in place.
    solver.prepearToSolveConflicts();
    // Whole strings are compared: the attribute is emptied, not removed, and the rest of the text
    // keeps its order and spelling. Types 1 and 3 are cleared, type 5 is not.
    EXPECT_EQ(commits[0].objectDataXML, "<objectData objectGID='T1' payeeName='' amount='2'/>");
    EXPECT_EQ(commits[1].objectDataXML, "<objectData objectGID='S1' payeeName=''/>");
    EXPECT_TRUE(commits[2].objectDataXML.contains("Coffee"));  // not a transaction
    EXPECT_EQ(updates[1].objectDataXML, "<objectData objectGID='T2' payeeName=''/>");
    EXPECT_TRUE(solver.deletedGIDs().contains("P"));
}

} // namespace exchange_rules_test
