// The entity root's record machinery and the XML reader it parses with.
#include "ModelTestSupport.h"
#include "core/model/Payee.h"
#include "core/model/TransactionKinds.h"
#include "core/model/Category.h"
#include "core/foundation/XMLReader.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <cmath>
#include <thread>
#include <gtest/gtest.h>

#include <limits>

// The reader turns a document into nested maps. The outer map holds the root element under its
// name, an element's attributes are string entries of its own map, and a child element is an entry
// under the child's name.
TEST(XMLReaderTest, DictionaryForm)
{
    struct Case { const char* xml; const char* check; };
    auto doc = XMLReader::dictionaryForXMLString(QStringLiteral("<a/>"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("a").toMap(), QVariantMap());

    doc = XMLReader::dictionaryForXMLString(QStringLiteral("<r><categories><category n='1'/><category n='2'/></categories><one x='y'/></r>"));
    ASSERT_TRUE(doc);
    const QVariantMap r = doc->value("r").toMap();
    // Siblings of one name share one entry, which becomes a list in document order; here both
    // category elements sit under "category". The element named one occurs a single time and stays
    // a plain map, so callers have to expect either shape.
    const QVariantList cats = r.value("categories").toMap().value("category").toList();
    ASSERT_EQ(cats.size(), 2);
    EXPECT_EQ(cats[1].toMap().value("n").toString(), QStringLiteral("2"));
    EXPECT_EQ(r.value("one").toMap().value("x").toString(), QStringLiteral("y"));

    // Text is kept under "text" in the element's map. The child splits the text in two runs, x and
    // y, and the later run is the one that stays. An element without character data has no such
    // entry, and a CDATA section does not create one.
    doc = XMLReader::dictionaryForXMLString(QStringLiteral("<a>x<b/>y</a>"));
    EXPECT_EQ(doc->value("a").toMap().value("text").toString(), QStringLiteral("y"));
    doc = XMLReader::dictionaryForXMLString(QStringLiteral("<a><b/></a>"));
    EXPECT_FALSE(doc->value("a").toMap().contains("text"));
    doc = XMLReader::dictionaryForXMLString(QStringLiteral("<a><![CDATA[hidden]]></a>"));
    EXPECT_FALSE(doc->value("a").toMap().contains("text"));

    // Entities in attribute values are decoded once.
    doc = XMLReader::dictionaryForXMLString(QStringLiteral("<a v='&amp;lt; &quot;&apos;&#10;&lt;&gt;'/>"));
    ASSERT_TRUE(doc);
    // A second decoding pass would turn &amp;lt; into a bare < instead of the four characters
    // &lt;. The numeric reference &#10; must arrive as a real newline, because xmlValue writes
    // newlines in that form.
    EXPECT_EQ(doc->value("a").toMap().value("v").toString(), QStringLiteral("&lt; \"'\n<>"));

    // Broken input: none, with the parser's message.
    for (const char* bad : {"<a>", "<a></b>", "", "<a x='1' x='2'/>", "not xml"}) {
        // Declared inside the loop so that a message left by one input cannot satisfy the check
        // for the next.
        QString err;
        EXPECT_FALSE(XMLReader::dictionaryForXMLString(QString::fromLatin1(bad), &err)) << bad;
        EXPECT_FALSE(err.isEmpty()) << bad;
        EXPECT_FALSE(XMLReader::validateXMLString(QString::fromLatin1(bad))) << bad;
    }
    // No external entity is ever fetched or expanded.
    doc = XMLReader::dictionaryForXMLString(
        QStringLiteral("<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a v='1'>&x;</a>"));
    // Refusing the document is as acceptable as reading it with the entity left out. Only the
    // content of the referenced file showing up counts as a failure, and "root" is the account
    // name a Unix password file carries.
    if (doc) {
        EXPECT_FALSE(doc->value("a").toMap().value("text").toString().contains("root"));
    }
}

TEST(SyncObjectRecords, ValueTexts)
{
    EXPECT_EQ(SyncObject::xmlValue(QString()), QString());
    EXPECT_EQ(SyncObject::xmlValue(QStringLiteral("")), QString());
    EXPECT_EQ(SyncObject::xmlValue(OptionalDate()), QString());
    EXPECT_EQ(SyncObject::xmlValue(QStringLiteral("&<>\"'\n\t\r\x01z")), QStringLiteral("&amp;&lt;&gt;&quot;&apos;&#10;\tz"));
    EXPECT_EQ(SyncObject::xmlValue(true), QStringLiteral("1"));
    EXPECT_EQ(SyncObject::xmlValue(qint64(-42)), QStringLiteral("-42"));
    EXPECT_EQ(SyncObject::xmlValue(0.5), QStringLiteral("0.5"));
    EXPECT_EQ(SyncObject::xmlValue(1234567.25), QStringLiteral("1234567.25"));
    // A number's text, as a peer reads it, for the values at the edges.
    const std::vector<std::pair<double, const char*>> numbers = {
        {-123456789012.34, "-123456789012.34"}, {1e15, "1e+15"}, {1e-7, "1e-07"}, {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "0"}, {std::numeric_limits<double>::max(), "1.7976931348623157e+308"}, {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"}, {100000, "1e+05"}, {1500, "1500"}, {0.0001, "1e-04"}, {0.001, "0.001"}};
    for (const auto& [number, text] : numbers)
        EXPECT_EQ(SyncObject::xmlValue(number), QString::fromLatin1(text)) << text;
    EXPECT_EQ(SyncObject::xmlImageFileNameValue(QStringLiteral("icon_12@2x.jpg")), QStringLiteral("icon_12.png"));
    EXPECT_EQ(SyncObject::xmlImageFileNameValue(QString()), QString());
    EXPECT_EQ(SyncObject::xmlStringWithAttributesDict({{"a", "1"}, {"b", "x"}}), QStringLiteral(" a='1' b='x'"));
    const Date d(1700000000);
    EXPECT_EQ(SyncObject::dateFromSyncString(SyncObject::xmlValue(d)), OptionalDate(d));
}

TEST(SyncObjectRecords, GIDsCreationDatesAndTheRootRecord)
{
    ModelStore s(QStringLiteral("syncobject-gid"));
    auto a = s.ctx().insertNewObject<Payee>();
    auto b = s.ctx().insertNewObject<Payee>();
    EXPECT_NE(a->GID(), b->GID());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9-]+$")).match(a->GID()).hasMatch());
    // The creation date is set by the insertion itself. The five seconds leave room for a slow
    // machine, and fabs covers a difference of either sign.
    EXPECT_LE(std::fabs(a->objectCreationDate()->timeIntervalSinceNow()), 5.0);
    // The qualified call bypasses the override in Payee and runs the root's own writer, which puts
    // out nothing but the GID. A plain call would give the payee's full record.
    EXPECT_EQ(a->SyncObject::objectDataXML(), QStringLiteral("<objectData objectGID='%1'></objectData>").arg(a->GID()));
    EXPECT_EQ(a->syncObjectType(), 8);
    // GIDs of any letter case are found through the folded index.
    a->setGID(QStringLiteral("Mixed-Case-Gid"));
    ASSERT_TRUE(s.ctx().save());
    // Reopening makes the fetch work on what was saved, not on the objects still in memory. The
    // request names the root entity and still has to find the payee, and the second payee must not
    // match.
    s.reopen();
    auto found = s.ctx().executeFetchRequest(
        FetchRequest("SyncObject", Predicate::compare("GID", Predicate::Eq, "mIXED-case-GID", Predicate::CaseInsensitive)));
    ASSERT_EQ(found.size(), 1u);
}

// New identifiers are random UUIDs in the written form sync peers expect:
// capitals, no braces, version 4, the RFC 4122 variant; none repeats, also
// between threads (each draws its random bytes through a buffer of its own).
TEST(SyncObjectRecords, GeneratedGIDsAreDistinctRandomUUIDs)
{
    // The third group starts with the version digit 4. The variant is the two top bits 10 of the
    // fourth group, which leaves 1000 to 1011 for its first digit, that is 8, 9, A or B.
    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    // Sized once before the thread starts. Each thread then assigns only to its own 10000 slots
    // and the vector never grows, so the two loops need no lock between them.
    std::vector<QString> made(20000);
    std::thread other([&] {
        for (size_t i = made.size() / 2; i < made.size(); ++i)
            made[i] = GIDGenerator::generateGID();
    });
    for (size_t i = 0; i < made.size() / 2; ++i)
        made[i] = GIDGenerator::generateGID();
    // The join must come before the results are read. It also has to precede the ASSERT lines: a
    // failed one returns from the test, and destroying a thread that is still joinable ends the
    // process.
    other.join();
    QSet<QString> seen;
    for (const QString& gid : made) {
        ASSERT_TRUE(form.match(gid).hasMatch()) << gid.toStdString();
        const QUuid read(gid);
        EXPECT_EQ(read.version(), QUuid::Random) << gid.toStdString();
        EXPECT_EQ(read.variant(), QUuid::DCE) << gid.toStdString();
        // The round trip shows that the text loses nothing when parsed. QUuid writes lower case,
        // hence the toUpper.
        EXPECT_EQ(read.toString(QUuid::WithoutBraces).toUpper(), gid);
        seen.insert(gid);
    }
    // A set keeps one copy of equal texts, so a single repeated GID would leave it smaller than
    // 20000.
    EXPECT_EQ(size_t(seen.size()), made.size());
}

// A snapshot is the record text kept by saveObjectDataXML, and the diff compares the present
// record with it. Locks are counted, and the snapshot can be replaced only while the count is
// zero.
TEST(SyncObjectRecords, SnapshotLocksAndDiffs)
{
    ModelStore s(QStringLiteral("syncobject-diff"));
    auto p = s.ctx().insertNewObject<Payee>();
    p->setName("Old");
    // Without a snapshot the diff is the full record.
    EXPECT_EQ(p->diffSavedObjectDataXML(), p->objectDataXML());
    p->saveObjectDataXML();
    p->setName("New");
    // Only the changed name and the GID appear. The diff has a layout of its own, unlike the
    // record's: attributes in alphabetical order, a line break after the opening tag and a blank
    // line after the closing one.
    EXPECT_EQ(p->diffSavedObjectDataXML(), QStringLiteral("<objectData name='New' objectGID='%1'>\n</objectData>\n\n").arg(p->GID()));
    // Locked twice, unlocked once: the snapshot stays frozen.
    p->lockSaveObjectDataXML();
    p->lockSaveObjectDataXML();
    p->unlockSaveObjectDataXML();
    // One lock is still held here, so the save that follows must leave the snapshot taken while
    // the name was Old.
    p->setName("Newer");
    p->saveObjectDataXML();
    EXPECT_TRUE(p->savedObjectDataXML().contains("name='Old'"));
    p->unlockSaveObjectDataXML();
    // This is the third unlock for two locks. The counter has to stop at zero; at -1 a later lock
    // would only bring it back to zero and freeze nothing.
    p->unlockSaveObjectDataXML();
    EXPECT_EQ(p->saveLockCounter(), 0);
    p->saveObjectDataXML();
    EXPECT_TRUE(p->savedObjectDataXML().contains("name='Newer'"));
    // An unchanged edit still carries the GID; a record that no longer parses gives none.
    EXPECT_EQ(p->diffSavedObjectDataXML(), QStringLiteral("<objectData objectGID='%1'>\n</objectData>\n\n").arg(p->GID()));
    p->setSavedObjectDataXML(QStringLiteral("<objectData"));
    EXPECT_FALSE(p->diffSavedObjectDataXML().has_value());

    // Child lists are always taken, attributes only when their text changed.
    auto t = s.ctx().insertNewObject<WithdrawTransaction>();
    auto c = s.ctx().insertNewObject<TLCategory>();
    c->setName("Food");
    auto line = s.ctx().insertNewObject<CategoryAssigment>();
    line->setCategory(c);
    line->setAmount(5);
    line->setTransaction(t);
    t->setAmount(-5);
    t->saveObjectDataXML();
    // Doubles near 5 lie about 9e-16 apart, so this literal is the same number as -5 and amount
    // must stay out of the diff.
    t->setAmount(-5.0000000000000001);  // the same text
    t->setDesc("lunch");
    const QString diff = *t->diffSavedObjectDataXML();
    const QStringList lines = diff.split('\n');
    // Every closing tag is followed by two line breaks, which gives the blank entries, and the
    // pair after </objectData> leaves the last two. The assertion stops the test before the
    // indexing below could run past the end.
    ASSERT_EQ(lines.size(), 16) << diff.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("<objectData desc='lunch' objectGID='%1'>").arg(t->GID()));
    EXPECT_EQ(lines[1], QStringLiteral("<categories>"));
    // The line was given 5 but reads -5, because the lines of an expense are written negative. It
    // is listed although nothing about it changed since the snapshot.
    EXPECT_EQ(lines[2], QStringLiteral("<category amount='-5' name='Food' objectGID='%1'>").arg(c->GID()));
    EXPECT_EQ(lines[3], QStringLiteral("</category>"));
    EXPECT_EQ(lines[4], QString());
    EXPECT_EQ(lines[5], QStringLiteral("</categories>"));
    EXPECT_EQ(lines[6], QString());
    EXPECT_EQ(lines[7], QStringLiteral("<images>"));
    EXPECT_EQ(lines[8], QStringLiteral("</images>"));
    EXPECT_EQ(lines[10], QStringLiteral("<tags_list>"));
    EXPECT_EQ(lines[13], QStringLiteral("</objectData>"));
    EXPECT_EQ(lines[14], QString());
    EXPECT_EQ(lines[15], QString());
    // An attribute only the snapshot has is not mentioned.
    auto older = XMLReader::dictionaryForXMLString(QStringLiteral("<objectData objectGID='g' gone='1' same='x'/>"));
    auto now = XMLReader::dictionaryForXMLString(QStringLiteral("<objectData objectGID='g' same='x'/>"));
    // The present record is the first argument and the older one the second. The attribute same is
    // equal in both and drops out, while objectGID is equal too and is kept so that the receiver
    // knows which object is meant.
    EXPECT_EQ(SyncObject::diffBetweenDict(*now, *older), QVariantMap({{"objectData", QVariantMap({{"objectGID", "g"}})}}));
}

// The snapshot taken after a change of the lines alone gives the diff the
// one before gives, and keeps nothing once read: the next change without a
// snapshot is recorded whole. Once the values change first the record is
// written whole; a lock keeps the older snapshot, or the present one as a
// snapshot of no attribute.
TEST(SyncObjectRecords, ThePresentRecordsSnapshot)
{
    ModelStore s(QStringLiteral("syncobject-present"));
    auto t = s.ctx().insertNewObject<WithdrawTransaction>();
    t->setAmount(-7);
    t->setDesc("lunch");
    auto food = s.ctx().insertNewObject<TLCategory>();
    food->setName("Food");
    auto fun = s.ctx().insertNewObject<TLCategory>();
    fun->setName("Fun");
    auto line = s.ctx().insertNewObject<CategoryAssigment>();
    line->setCategory(food);
    line->setAmount(7);
    line->setTransaction(t);

    t->saveObjectDataXML();
    line->setCategory(fun);
    const auto before = t->diffSavedObjectDataXML();
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->contains("name='Fun'"));
    line->setCategory(food);
    t->saveObjectDataXML();
    line->setCategory(fun);
    t->savePresentObjectDataXML();
    EXPECT_FALSE(t->savedObjectDataXML().contains("desc=")) << "the snapshot holds no attribute but the identifier";
    EXPECT_EQ(t->diffSavedObjectDataXML(), before);

    // Read once: nothing is kept, and the next change is the whole record.
    EXPECT_TRUE(t->savedObjectDataXML().isEmpty());
    line->setCategory(food);
    EXPECT_EQ(t->diffSavedObjectDataXML(), t->objectDataXML());

    // A value changed since: the whole record, with that change.
    t->savePresentObjectDataXML();
    t->setDesc("dinner");
    EXPECT_EQ(t->diffSavedObjectDataXML(), t->objectDataXML());
    EXPECT_TRUE(t->savedObjectDataXML().isEmpty());

    // A lock keeps the older snapshot, and the diff is made against it.
    t->setDesc("lunch");
    t->saveObjectDataXML();
    t->lockSaveObjectDataXML();
    t->setDesc("breakfast");
    t->savePresentObjectDataXML();
    EXPECT_TRUE(t->savedObjectDataXML().contains("desc='lunch'"));
    const auto locked = t->diffSavedObjectDataXML();
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->contains("desc='breakfast'"));
    EXPECT_FALSE(locked->contains("notes=")) << "an attribute that did not change";
    t->unlockSaveObjectDataXML();
    // Locked after the present snapshot: every attribute is new to it.
    t->savePresentObjectDataXML();
    t->lockSaveObjectDataXML();
    t->setAmount(-8);
    const auto lockedPresent = t->diffSavedObjectDataXML();
    ASSERT_TRUE(lockedPresent);
    EXPECT_TRUE(lockedPresent->contains("amount='-8'"));
    EXPECT_TRUE(lockedPresent->contains("desc='breakfast'"));
    EXPECT_TRUE(lockedPresent->contains("notes=''"));
    EXPECT_TRUE(lockedPresent->contains("name='Food'"));
}

// The diff read as text gives what the parser's gives, for records of the
// writer's form and for every other text (which it leaves to the parser).
TEST(SyncObjectRecords, TheDiffReadAsTextIsTheParsersDiff)
{
    const QString line = QStringLiteral("<category objectGID='c%1' name='%2' amount='%3'></category>");
    // Builds a record in the writer's layout, including the two spaces before objectGID. The
    // parameter more goes ahead of the categories, where a refund puts its links. Only the first
    // literal is filled by arg; the lines are joined on afterwards, so a percent sign in them
    // would not be taken for a marker.
    auto record = [&](const QString& attributes, const QStringList& lines, const QString& more = QString()) {
        return QStringLiteral("<objectData  objectGID='g1'%1>").arg(attributes) + more + QStringLiteral("<categories>") + lines.join(QString()) +
               QStringLiteral("</categories><images></images><tags_list><tag objectGID='t1'></tag></tags_list></objectData>");
    };
    // Each arg call fills the lowest marker left and returns a new string, so the template itself
    // stays usable for the next line.
    const QString food = line.arg(1).arg(QStringLiteral("Food")).arg(-5);
    const QString fun = line.arg(2).arg(QStringLiteral("Fun")).arg(-2.5);
    const QString car = line.arg(3).arg(QStringLiteral("Car")).arg(-1);
    const QString plain = QStringLiteral(" type='Expense' amount='-8.5' desc='lunch' flags='0' notes=''");
    struct Case {
        const char* what;
        QString current, saved;
    };
    // Each entry gives the present record first and the snapshot second. The earlier entries keep
    // to the writer's form; the later ones leave it through broken markup, self-closed elements,
    // stray text, other quotes, doubled attributes or an attribute that shares its name with a
    // child list.
    const std::vector<Case> cases = {
        {"only a line's category changed", record(plain, {fun}), record(plain, {food})},
        {"lines added and reordered", record(plain, {car, food, fun}), record(plain, {food})},
        {"every line gone", record(plain, {}), record(plain, {food, fun})},
        {"attributes changed, added and gone", record(QStringLiteral(" type='Expense' amount='-9' desc='dinner' extra='1'"), {food}),
         record(plain, {food})},
        {"an empty value becomes one", record(QStringLiteral(" notes='x'"), {food}), record(QStringLiteral(" notes=''"), {food})},
        {"a refund's links before its lines", record(plain, {food}, QStringLiteral("<withdrawTransactionsLinks><withdrawTransaction objectGID='w1'></withdrawTransaction><withdrawTransaction objectGID='w2'></withdrawTransaction></withdrawTransactionsLinks>")),
         record(plain, {fun})},
        {"names in other scripts", record(QStringLiteral(" desc='Caf\u00e9 \u65e5\u672c'"), {line.arg(4).arg(QStringLiteral("\u00dcbung")).arg(1)}),
         record(plain, {food})},
        {"escaped texts", record(QStringLiteral(" desc='A&amp;B &lt;&gt; &quot;x&quot; &apos;y&apos;'"), {line.arg(5).arg(QStringLiteral("R&amp;D")).arg(2)}),
         record(plain, {food})},
        {"a line break and a tab", record(QStringLiteral(" notes='a&#10;b\tc'"), {food}), record(QStringLiteral(" notes='a'"), {food})},
        {"the same record", record(plain, {food, fun}), record(plain, {food, fun})},
        {"a snapshot that does not read", record(plain, {food}), QStringLiteral("<objectData")},
        {"a record that does not read", QStringLiteral("<objectData objectGID='g1'><categories></objectData>"), record(plain, {food})},
        {"a self-closed element", QStringLiteral("<objectData objectGID='g1'><categories/><images></images></objectData>"), record(plain, {food})},
        {"text in an element", QStringLiteral("<objectData objectGID='g1'><categories>x</categories></objectData>"), record(plain, {food})},
        {"another root", QStringLiteral("<other objectGID='g1'><categories></categories></other>"), record(plain, {food})},
        {"double quotes and spacing", QStringLiteral("<objectData objectGID=\"g1\" a = 'b'><categories></categories></objectData>"), record(plain, {food})},
        {"an attribute twice", QStringLiteral("<objectData objectGID='g1' a='1' a='2'></objectData>"), record(plain, {food})},
        {"a child named as an attribute", QStringLiteral("<objectData objectGID='g1' images='1'><images></images></objectData>"), record(plain, {food})},
        {"an attribute named as the snapshot's child", QStringLiteral("<objectData objectGID='g1' images=''></objectData>"), record(plain, {food})},
        {"no identifier", QStringLiteral("<objectData a='1'><categories></categories></objectData>"), QStringLiteral("<objectData a='2'></objectData>")},
    };
    for (const Case& c : cases) {
        // The parser's diff is the reference. Both results are optional, so for records that do
        // not read the comparison also demands that the two agree on giving none.
        const auto parsed = SyncObject::diffOfRecordsParsed(c.current, c.saved);
        EXPECT_EQ(SyncObject::diffOfRecords(c.current, c.saved), parsed) << c.what;
    }
    // A parsed diff to compare against, lest both go wrong the same way.
    EXPECT_EQ(*SyncObject::diffOfRecords(record(plain, {fun}), record(plain, {food})),
              QStringLiteral("<objectData objectGID='g1'>\n<categories>\n<category amount='-2.5' name='Fun' objectGID='c2'>\n</category>\n\n</categories>\n\n"
                             "<images>\n</images>\n\n<tags_list>\n<tag objectGID='t1'>\n</tag>\n\n</tags_list>\n\n</objectData>\n\n"));
}

// Every character, alone in a value the diff carries, gives the parser's
// diff: the text reader takes only those the parser gives back as written.
TEST(SyncObjectRecords, EveryCharacterInAValueGivesTheParsersDiff)
{
    std::vector<std::pair<char16_t, char16_t>> ranges = {{0x0000, 0x2FFF}, {0xD700, 0xE0FF}, {0xFF00, 0xFFFF}};
    int checked = 0;
    for (const auto& [from, to] : ranges) {
        for (char32_t u = from; u <= to; ++u) {
            const QString c{QChar(char16_t(u))};
            const QString record = QStringLiteral("<objectData objectGID='g") + c + QStringLiteral("'><categories><category name='a") + c +
                                   QStringLiteral("b'></category></categories></objectData>");
            const auto parsed = SyncObject::diffOfRecordsParsed(record, record);
            ASSERT_EQ(SyncObject::diffOfRecordWithItself(record), parsed) << "U+" << std::hex << unsigned(u);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 0x3000 + 0xA00 + 0x100);
}
