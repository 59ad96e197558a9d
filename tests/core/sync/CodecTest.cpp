// The XML dictionary codec, the command record and the update-list parser.
#include "core/foundation/XMLReader.h"
#include "core/sync/client/SyncCommandDTO.h"
#include "core/sync/client/SyncParser.h"
#include "core/sync/client/SyncService.h"
#include "platform/foundation/KeyedArchive.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace codec_test {
namespace {

// Checks the path a sync record takes from XML text to parsed dictionary and back, mostly through
// tables of small cases. The first tests cover the dictionary reader and writer, with pruning and
// diff merging on top of them. The next ones cover the command record, whose parsed dictionary is
// derived from its XML text and must follow that text when it changes. The last ones feed whole
// update lists to the parser, then to the download step that also deciphers and reads the records.
// The two helpers below turn XML into a map and step into one of its nodes.
QVariantMap read(const QString& xml)
{
    auto d = XMLReader::dictionaryForXMLString(xml);
    // A failed read is recorded without stopping the test. The caller then gets an empty map, so
    // its own checks fail on missing values instead of dereferencing an empty optional.
    EXPECT_TRUE(d.has_value()) << xml.toStdString();
    return d.value_or(QVariantMap());
}

// Gives an empty map both for an absent entry and for one that is not a map, such as a list or a
// string. Tests that must tell these apart check contains or the type as well.
QVariantMap node(const QVariantMap& d, const QString& name)
{
    return d.value(name).toMap();
}

} // namespace

TEST(XMLCodec, ReadsTheDictionaryForm)
{
    // The check receives the whole dictionary, whose single key is the root element's name, so
    // each lambda first steps into that root.
    struct Case {
        const char* name;
        const char* xml;
        std::function<void(const QVariantMap&)> check;
    };
    const Case cases[] = {
        {"empty element", "<a/>", [](const QVariantMap& d) {
             ASSERT_TRUE(d.contains("a"));
             EXPECT_TRUE(node(d, "a").isEmpty());
             // The writer puts a blank after the element name even without attributes and writes a
             // separate closing tag, so the short input form does not come back as it was.
             EXPECT_EQ(XMLReader::stringForXMLDictionary(d), "<a ></a>");
         }},
        {"two children make a list", "<categories><category id='1'/><category id='2'/></categories>", [](const QVariantMap& d) {
             const QVariantList l = node(d, "categories").value("category").toList();
             ASSERT_EQ(l.size(), 2);
             EXPECT_EQ(l[1].toMap().value("id").toString(), "2");
         }},
        {"one child is a node", "<categories><category id='1'/></categories>", [](const QVariantMap& d) {
             // The shape depends on the count: one child gives a map, two give a list. Code that
             // reads a collection has to accept both, as propertiesDictsArrayForPath does.
             EXPECT_EQ(node(d, "categories").value("category").typeId(), QMetaType::QVariantMap);
         }},
        {"text after the last child only", "<a>x<b/>y</a>", [](const QVariantMap& d) {
             EXPECT_EQ(node(d, "a").value("text").toString(), "y");
         }},
        {"no text entry without text", "<a><b/></a>", [](const QVariantMap& d) {
             EXPECT_FALSE(node(d, "a").contains("text"));
         }},
        {"child named like an attribute", "<a b='1'><b c='2'/></a>", [](const QVariantMap& d) {
             // Attributes and children share one key space. The attribute b is met first and the
             // child b joins it, so the list mixes a string at index 0 with a node at index 1.
             const QVariantList l = node(d, "a").value("b").toList();
             ASSERT_EQ(l.size(), 2);
             EXPECT_EQ(l[0].toString(), "1");
         }},
        {"CDATA is not collected", "<a><![CDATA[hidden]]></a>", [](const QVariantMap& d) {
             EXPECT_FALSE(node(d, "a").contains("text"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT inside a check leaves that lambda alone, so the remaining cases still run and
        // the trace names the one that failed.
        c.check(read(QString::fromUtf8(c.xml)));
    }
}

TEST(XMLCodec, RejectsWhatIsNotWellFormed)
{
    // In order: no document at all, an unclosed element, a mismatched end tag, text without a
    // root, a repeated attribute and an undeclared entity. The reader and the validator must agree
    // on each.
    for (const char* bad : {"", "<a>", "<a></b>", "text", "<a x='1' x='2'/>", "<a>&undefined;</a>"}) {
        QString error;
        EXPECT_FALSE(XMLReader::dictionaryForXMLString(QString::fromUtf8(bad), &error).has_value()) << bad;
        EXPECT_FALSE(XMLReader::validateXMLString(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_TRUE(XMLReader::validateXMLString("<a b='1'/>"));
    // External entities are never loaded.
    const auto external = XMLReader::dictionaryForXMLString("<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>");
    // Refusing the document and reading it without the entity's content both pass. What matters is
    // that no file content shows up in the text.
    if (external) {
        EXPECT_FALSE(external->value("a").toMap().value("text").toString().contains("root:"));
    }
}

TEST(XMLCodec, SpecialCharactersSurviveARoundTrip)
{
    // Each value breaks a different naive writer. A raw line feed in an attribute is normalized to
    // a blank by XML readers, so it must be written as a character reference. An entity typed by
    // the user needs its own ampersand escaped, or it would come back as a bare ampersand.
    const QString values[] = {"line\nfeed", "quote\"", "apos'", "amp&", "a <tag>", "typed &amp; entity", "ünï"};
    for (const QString& v : values) {
        // The same value goes out once as an attribute and once as element text, because the two
        // places have different escaping needs.
        const QVariantMap d{{"objectData", QVariantMap{{"name", v}, {"text", v}}}};
        const QString xml = XMLReader::stringForXMLDictionary(d);
        const QVariantMap back = node(read(xml), "objectData");
        EXPECT_EQ(back.value("name").toString(), v) << xml.toStdString();
        EXPECT_EQ(back.value("text").toString(), v) << xml.toStdString();
    }
}

TEST(XMLCodec, WritesElementsWithAttributesAndText)
{
    const QVariantMap d{{"a", QVariantMap{{"k", "v"}, {"b", QVariantMap{{"text", "t"}}}, {"c", QVariantList{QVariantMap{{"n", "1"}}, QVariantMap{{"n", "2"}}}}}}};
    // The map iterates as b, c, k, yet k lands in the opening tag ahead of both children. Each
    // attribute brings its own leading blank, hence two blanks before k and one in the tag of b,
    // which has no attributes. A list repeats its element once per member.
    EXPECT_EQ(XMLReader::stringForXMLDictionary(d), "<a  k='v'><b >t</b><c  n='1'></c><c  n='2'></c></a>");
}

TEST(XMLCodec, PruningRemovesNodesOfDeletedObjectsAndEmptiedLists)
{
    const QString xml = "<objectData objectGID='root' name='B'>"
                        "<accounts><account objectGID='A1'/><account objectGID='A2'/></accounts>"
                        "<payees><payee objectGID='P1'/></payees>"
                        "<tags><tag objectGID='T1'/><tag objectGID='T2'/></tags>"
                        "</objectData>";
    const QVariantMap root = node(read(xml), "objectData");
    // The GIDs to remove include the root's own. With the last argument true the root is kept and
    // only nodes below it go; with false, as in the final check, a matching root empties the whole
    // result.
    const QVariantMap pruned = XMLReader::removeNodesFromDict(root, "objectGID", {"A1", "P1", "T1", "T2", "root"}, true);
    EXPECT_EQ(pruned.value("objectGID").toString(), "root");  // the root stays
    const QVariantList accounts = pruned.value("accounts").toMap().value("account").toList();
    ASSERT_EQ(accounts.size(), 1);  // one member left stays a list
    EXPECT_EQ(accounts[0].toMap().value("objectGID").toString(), "A2");
    // Removal works upwards: once P1 is gone, payees holds nothing and is dropped too. The tags
    // node goes the same way after losing both of its members.
    EXPECT_FALSE(pruned.contains("payees"));  // a node left empty goes
    EXPECT_FALSE(pruned.contains("tags"));
    EXPECT_TRUE(XMLReader::removeNodesFromDict(root, "objectGID", {"root"}, false).isEmpty());
}

TEST(XMLCodec, DiffMergeReplacesAttributesAndWholeLists)
{
    const QString base = "<objectData objectGID='T' name='old' amount='5'><categories><category objectGID='C1'/><category objectGID='C2'/></categories></objectData>";
    const QString diff = "<objectData name='new'><categories><category objectGID='C3'/></categories></objectData>";
    // The diff comes first and the base second. An attribute named in the diff wins, one missing
    // from it keeps the base value, and a collection is replaced as a whole: C1 and C2 give way to
    // C3 and are not joined by it.
    const auto merged = XMLReader::applyDiffXML(diff, base);
    ASSERT_TRUE(merged);
    const QVariantMap m = node(read(*merged), "objectData");
    EXPECT_EQ(m.value("name").toString(), "new");
    EXPECT_EQ(m.value("amount").toString(), "5");
    EXPECT_EQ(m.value("categories").toMap().value("category").toMap().value("objectGID").toString(), "C3");

    // This diff has no categories, so the base list survives the merge and is then pruned. C1 goes
    // and C2 stays, leaving one. T is the root's GID, and here the root is kept although it is
    // listed.
    const auto pruned = XMLReader::applyDiffXML("<objectData name='n'/>", base, "objectGID", {"C1", "T"});
    ASSERT_TRUE(pruned);
    const QVariantMap p = node(read(*pruned), "objectData");
    EXPECT_EQ(p.value("objectGID").toString(), "T");
    EXPECT_EQ(SyncCommandDTO::propertiesDictsArrayForPath("categories.category", p).size(), 1);

    // Malformed text on either side gives no result, so a caller can't mistake a half merge for a
    // record.
    EXPECT_FALSE(XMLReader::applyDiffXML("<objectData", base));
    EXPECT_FALSE(XMLReader::applyDiffXML(diff, "broken"));
}

TEST(SyncCommandRecord, ParsesTheRecordForm)
{
    // The command is built with an empty GID. Parsing fills it from the record's objectGID
    // attribute.
    SyncCommandDTO c(0, 0, 1, 1, "", 0, "<objectData objectGID='G1' name='Tea &amp;amp; Co' amount='3'>"
                                          "<categories><category objectGID='C1' amount='1'/></categories></objectData>");
    ASSERT_TRUE(c.parseObjectDataXML());
    EXPECT_EQ(c.objectGID, "G1");
    const QVariantMap& d = c.objectDataDict();
    EXPECT_EQ(QStringList(d.keys()), (QStringList{"amount", "categories", "name", "objectGID"}));
    // Decoded once: what the user typed ("&amp;") comes back as typed.
    EXPECT_EQ(d.value("name").toString(), "Tea &amp; Co");
    // The single category was read as a node, and the path lookup wraps it, so callers can loop
    // over the result whatever the count. A missing step, or a step through a plain string such as
    // name, gives an empty list.
    EXPECT_EQ(c.propertiesDictsArrayForPath("categories.category").size(), 1);
    EXPECT_TRUE(c.propertiesDictsArrayForPath("categories.none").isEmpty());
    EXPECT_TRUE(c.propertiesDictsArrayForPath("name.x").isEmpty());

    SyncCommandDTO two(0, 0, 1, 1, "", 0, "<objectData objectGID='G2'><categories><category objectGID='C1'/><category objectGID='C2'/></categories></objectData>");
    two.parseObjectDataXML();
    EXPECT_EQ(two.propertiesDictsArrayForPath("categories.category").size(), 2);

    SyncCommandDTO broken(0, 0, 1, 1, "G3", 0, "<objectData objectGID='G3'><a/>");
    // The opening tag with its GID is intact here, but the root is not closed. A partly read
    // record counts as unread and leaves no valid dictionary.
    EXPECT_FALSE(broken.parseObjectDataXML());
    EXPECT_FALSE(broken.objectDataDictValid());
    SyncCommandDTO empty;
    EXPECT_FALSE(empty.parseObjectDataXML());

    // A record whose text changed after it was parsed (a merge with a local
    // change) is parsed again, never applied as the empty record left behind.
    c.objectDataXML = "<objectData objectGID='G1' name='Merged'/>";
    // Drops the dictionary parsed from the earlier text. Validity turns false at once, and the
    // next parse works from the current objectDataXML.
    c.releaseParsedObjectDataXML();
    EXPECT_FALSE(c.objectDataDictValid());
    ASSERT_TRUE(c.parseObjectDataXML());
    EXPECT_EQ(c.objectDataDict().value("name").toString(), "Merged");
}

// One reader for a batch gives every record exactly what a reader of its
// own gives, also after a record that does not read.
TEST(SyncCommandRecord, OneReaderForManyRecordsReadsEachAsAlone)
{
    struct Case {
        const char* name;
        const char* xml;
        bool reads;
    };
    const Case cases[] = {
        {"plain", "<objectData objectGID='A' name='One' amount='2'/>", true},
        {"lists and references", "<objectData objectGID='B'><categories><category objectGID='C1' amount='1'/>"
                                 "<category objectGID='C2' amount='2'/></categories><tags_list><tag objectGID='T'/></tags_list></objectData>", true},
        {"entities decoded once", "<objectData objectGID='C' desc='Tea &amp;amp; &lt;Co&gt;'/>", true},
        {"cut off", "<objectData objectGID='D'><categories>", false},
        {"after the broken one", "<objectData objectGID='E' name='Two'/>", true},
        {"not XML", "objectGID=F", false},
        {"no GID of its own", "<objectData name='Three'/>", true},
        {"non-ASCII text", "<objectData objectGID='G' name='Caf\u00e9 \u2013 \u00fc'/>", true},
    };
    // Shared by all cases on purpose: the cut off record leaves elements open, and the case after
    // it shows that nothing of that state carries over.
    XMLRecordReader reader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table holds plain char literals, one with non-ASCII characters, so they are decoded
        // explicitly as UTF-8.
        const QString xml = QString::fromUtf8(c.xml);
        QVariantMap alone, batched;
        const bool aloneReads = XMLReader::recordDictionaryForXMLString(xml, alone);
        EXPECT_EQ(reader.read(xml, batched), c.reads);
        EXPECT_EQ(aloneReads, c.reads);
        // Compared for unreadable records too, so both routes must leave the same map behind on
        // failure.
        EXPECT_EQ(batched, alone);

        SyncCommandDTO own(0, 0, 1, 1, "cmd", 0, xml), shared(0, 0, 1, 1, "cmd", 0, xml);
        // Parses own as well as shared. The checks on the read-ahead command below rely on own
        // being parsed by then.
        EXPECT_EQ(shared.parseObjectDataXML(reader), own.parseObjectDataXML());
        EXPECT_EQ(shared.objectDataDict(), own.objectDataDict());
        EXPECT_EQ(shared.objectGID, own.objectGID);

        // Read ahead (as the download does), the command stays as it was
        // until it is parsed, and the parse then gives the same.
        SyncCommandDTO ahead(0, 0, 1, 1, "cmd", 0, xml);
        EXPECT_EQ(ahead.readObjectDataXMLAhead(reader), c.reads);
        // The record's own GID, A in the first case, must not replace the command's GID until the
        // real parse.
        EXPECT_EQ(ahead.objectGID, "cmd");
        EXPECT_FALSE(ahead.objectDataDictValid());
        // Commands are copied by value, and a copy made between reading ahead and parsing must
        // still parse to the same result.
        SyncCommandDTO copied = ahead;
        EXPECT_EQ(copied.parseObjectDataXML(reader), own.objectDataDictValid());
        EXPECT_EQ(copied.objectDataDict(), own.objectDataDict());
        EXPECT_EQ(copied.objectGID, own.objectGID);
    }
}

// A record read ahead whose text changes before its parse (a merge with a
// local change, a repaired reference) is parsed from the new text.
TEST(SyncCommandRecord, ReadingAheadIsPassedOverOnceTheTextChanges)
{
    XMLRecordReader reader;
    SyncCommandDTO replaced(0, 0, 1, 1, "G1", 0, "<objectData objectGID='G1' name='Old'/>");
    ASSERT_TRUE(replaced.readObjectDataXMLAhead(reader));
    // The whole text is assigned anew here; the next block changes it in place. Both write
    // straight to the public field, with no call that announces the change, so the parse itself
    // has to notice that its read-ahead result no longer fits.
    replaced.objectDataXML = "<objectData objectGID='G1' name='New'/>";
    ASSERT_TRUE(replaced.parseObjectDataXML(reader));
    EXPECT_EQ(replaced.objectDataDict().value("name").toString(), "New");

    SyncCommandDTO edited(0, 0, 1, 1, "G2", 0, "<objectData objectGID='G2' name='Old'/>");
    ASSERT_TRUE(edited.readObjectDataXMLAhead(reader));
    edited.objectDataXML.replace("Old", "Edited");
    ASSERT_TRUE(edited.parseObjectDataXML());
    EXPECT_EQ(edited.objectDataDict().value("name").toString(), "Edited");

    SyncCommandDTO released(0, 0, 1, 1, "G3", 0, "<objectData objectGID='G3' name='Kept'/>");
    ASSERT_TRUE(released.readObjectDataXMLAhead(reader));
    // Releasing with the text unchanged must lose nothing for good: a later parse still yields the
    // record.
    released.releaseParsedObjectDataXML();
    ASSERT_TRUE(released.parseObjectDataXML(reader));
    EXPECT_EQ(released.objectDataDict().value("name").toString(), "Kept");
}

TEST(SyncCommandRecord, ArchiveKeepsTheSevenFields)
{
    // The arguments are revision, order, commandId, objectType, GID, objectDataType, text and user
    // data. The numbers are all different except in meaning-free places, so swapped fields would
    // show after the round trip.
    SyncCommandDTO c(7, 3, 2, 8, "GID-1", 1, "<objectData objectGID='GID-1' name='x'/>", std::make_shared<int>(5));
    // Parsed before archiving so that a dictionary exists which could leak into the archive. The
    // checks below show that neither it nor userData comes back.
    c.parseObjectDataXML();
    const QByteArray bytes = KeyedArchive::archivedDataWithRootObject(c.encodeWithCoder());
    const auto back = SyncCommandDTO::initWithCoder(KeyedArchive::unarchiveObjectWithData(bytes).value_or(QVariant()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->revision, 7);
    EXPECT_EQ(back->order, 3);
    EXPECT_EQ(back->commandId, 2);
    EXPECT_EQ(back->objectType, 8);
    EXPECT_EQ(back->objectGID, "GID-1");
    EXPECT_EQ(back->objectDataType, 1);
    EXPECT_EQ(back->objectDataXML, c.objectDataXML);
    EXPECT_FALSE(back->userData);
    EXPECT_FALSE(back->objectDataDictValid());
    EXPECT_TRUE(back->objectDataDict().isEmpty());
    // Parsing changes the command, and the restored one is const, so a copy is parsed. The
    // archived text alone is enough to rebuild the dictionary.
    SyncCommandDTO again = *back;
    EXPECT_TRUE(again.parseObjectDataXML());
    EXPECT_FALSE(SyncCommandDTO::initWithCoder(QVariant(5)));
}

TEST(SyncUpdateListParser, ReadsItemsAndTheLargestRevision)
{
    const QByteArray list = "<?xml version='1.0'?><xml version='1'><Status>0</Status><Data>"
                            "<item><RevisionId>7</RevisionId><SyncCommand>0</SyncCommand><OrderId>1</OrderId><CommandType>x</CommandType>"
                            "<DataType>1</DataType><GID>A</GID><Data>QUJD\nREVG</Data></item>"
                            "<item><RevisionId>9</RevisionId><SyncCommand>2</SyncCommand><OrderId>2</OrderId><DataType>8</DataType><GID>B</GID></item>"
                            "<item><RevisionId>8</RevisionId><SyncCommand>1</SyncCommand><OrderId>3</OrderId><CommandType>current</CommandType>"
                            "<DataType>1</DataType><GID>A</GID><Data>Zm9v</Data></item>"
                            "</Data></xml>";
    const auto r = SyncParser::parseSyncUpdateDataXMLoAuth(list);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->attributes.value("version").toString(), "1");
    // The largest revision counts, not the last: the items carry 7, 9 and 8 in that order.
    EXPECT_EQ(r->dataRevision, 9);
    EXPECT_EQ(r->status, 0);
    // Items 1 and 3 share the GID A and both are kept. The parser does not merge commands for the
    // same object.
    ASSERT_EQ(r->commandsArray.size(), 3u);
    const SyncCommandDTO& a = r->commandsArray[0];
    EXPECT_EQ(a.revision, 7);
    EXPECT_EQ(a.commandId, 0);
    EXPECT_EQ(a.order, 1);
    EXPECT_EQ(a.objectType, 1);
    EXPECT_EQ(a.objectGID, "A");
    // Data is passed on as sent, line break included. Deciphering belongs to parseDownloadedData,
    // not to this parser.
    EXPECT_EQ(a.objectDataXML, "QUJD\nREVG");
    // The item's DataType fills objectType, not objectDataType, which stays 0.
    EXPECT_EQ(a.objectDataType, 0);
    EXPECT_TRUE(r->commandsArray[1].objectDataXML.isEmpty());
    EXPECT_EQ(r->commandsArray[2].commandId, 1);  // CommandType has no effect
}

// A long list is read in stretches: the reader is asked every few hundred
// items how far it got, and stops when told to.
TEST(SyncUpdateListParser, ALongListReportsItsProgressAndStopsWhenAsked)
{
    QByteArray list = "<?xml version='1.0'?><xml version='1'><Status>0</Status><Data>";
    for (int i = 0; i < 1000; ++i)
        list += "<item><RevisionId>1</RevisionId><SyncCommand>0</SyncCommand><OrderId>" + QByteArray::number(i) +
                "</OrderId><DataType>1</DataType><GID>G" + QByteArray::number(i) + "</GID><Data>Zm9v</Data></item>";
    list += "</Data></xml>";
    std::vector<double> shares;
    const auto whole = SyncParser::parseSyncUpdateDataXMLoAuth(list, [&](double share) {
        shares.push_back(share);
        return true;
    });
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->commandsArray.size(), 1000u);
    // A thousand items must give exactly five reports, so changing how often the parser reports
    // means changing this number.
    ASSERT_EQ(shares.size(), 5u);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GT(shares.front(), 0.0);
    EXPECT_LE(shares.back(), 1.0);
    int asked = 0;
    // The callback agrees the first time and refuses the second. Stopping yields no result at all
    // rather than the items read so far, and there is no third call after the refusal.
    EXPECT_FALSE(SyncParser::parseSyncUpdateDataXMLoAuth(list, [&](double) { return ++asked < 2; }));
    EXPECT_EQ(asked, 2);
}

// The records of a downloaded list are deciphered and read while the list
// is read, block by block: they come back in the list's order, each read as
// its own parse reads it, those that do not decipher or read marked; a list
// that starts again (a second "xml") keeps only what follows.
TEST(SyncDownloadedList, RecordsComeBackInOrderDecipheredAndRead)
{
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Builds one item whose number is also its order and GID, so position and content can be
    // checked against each other. Among the first 150, items 5 and 102 do not decipher, while 7
    // and 96 decipher to text that is not XML.
    auto item = [&](int i) {
        QString record = SyncService::encryptString(QStringLiteral("<objectData objectGID='G%1' n='%1'/>").arg(i), key);
        if (i % 97 == 5)
            record = QStringLiteral("bm90IGEgY2lwaGVy");  // does not decipher
        else if (i % 89 == 7)
            record = SyncService::encryptString(QStringLiteral("<objectData n='%1'").arg(i), key);  // not XML
        // The first arg fills both places marked 1. The record goes in last, so its text is not
        // searched for place markers.
        return QStringLiteral("<item><RevisionId>1</RevisionId><SyncCommand>0</SyncCommand><OrderId>%1</OrderId><DataType>6</DataType>"
                              "<GID>G%1</GID><Data>%2</Data></item>")
            .arg(i)
            .arg(record)
            .toUtf8();
    };
    struct Case {
        const char* name;
        int before;  // items before the list starts again (none: it does not)
        int items;
    };
    // The counts put unreadable records at many positions, and the last case has more items before
    // the restart than after it, so leftovers from the first part would show in the size.
    const Case cases[] = {{"one block", 0, 150}, {"many blocks", 0, 1234}, {"started again", 700, 450}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray list = "<?xml version='1.0'?><xml version='1'><Status>0</Status><Data>";
        // Numbered from 100000 so that a leftover item could not pass for one of the expected
        // GIDs, which start at G0.
        for (int i = 0; i < c.before; ++i)
            list += item(100000 + i);
        if (c.before > 0)
            list += "<xml version='1'>";
        for (int i = 0; i < c.items; ++i)
            list += item(i);
        // The second xml element was opened inside the first one's Data, so it has to be closed
        // first to keep the document well formed.
        if (c.before > 0)
            list += "</xml>";
        list += "</Data></xml>";
        int revision = -1;
        const auto commands = SyncService::sharedSyncService().parseDownloadedData(list, key, revision);
        // Single unreadable records must not fail the list. They are marked one by one and keep
        // their place.
        ASSERT_TRUE(commands);
        ASSERT_EQ(int(commands->size()), c.items);
        for (int i = 0; i < c.items; ++i) {
            SyncCommandDTO command = (*commands)[size_t(i)];
            ASSERT_EQ(command.objectGID, QStringLiteral("G%1").arg(i));
            const bool readable = i % 97 != 5 && i % 89 != 7;
            EXPECT_EQ(command.isObjectDataInvalid(), !readable) << i;
            if (!readable) {
                // Holds for both kinds of failure: a record that deciphered but is not XML loses
                // its text as well.
                EXPECT_TRUE(command.objectDataXML.isEmpty()) << i;
                continue;
            }
            EXPECT_EQ(command.objectDataXML, QStringLiteral("<objectData objectGID='G%1' n='%1'/>").arg(i));
            ASSERT_TRUE(command.parseObjectDataXML());
            EXPECT_EQ(command.objectDataDict().value("n").toString(), QString::number(i));
        }
    }
}

// A GID or record is taken as the inner XML of its element: plain text as
// it stands, anything else in the form the XML writer gives it (markup
// characters and carriage returns escaped, child elements and sections
// kept as markup).
TEST(SyncUpdateListParser, ItemTextsAreTheirElementsInnerXML)
{
    struct Case {
        const char* name;
        QByteArray inner;
        QString read;
    };
    // Entities are decoded on reading and escaped again on writing, so an ampersand looks
    // untouched while quotes come out bare, as they need no escaping in text. A carriage return
    // stays a character reference because a raw one would turn into a line feed when read again.
    const Case cases[] = {
        {"plain", "Zm9v+/=", "Zm9v+/="},
        {"tabs, line feeds, blanks", "a b\tc\nd", "a b\tc\nd"},
        {"empty", "", ""},
        {"escaped markup", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        {"a quote stays", "it&apos;s &quot;q&quot;", "it's \"q\""},
        {"a carriage return", "a&#13;b", "a&#13;b"},
        {"non-ASCII", "caf\xc3\xa9", QString::fromUtf8("caf\xc3\xa9")},
        {"a child element", "x<b>y</b>z", "x<b>y</b>z"},
        {"a section", "<![CDATA[<a>]]>", "<![CDATA[<a>]]>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same inner text is used for the GID and for the data, since both follow the same
        // rule.
        const QByteArray list = "<?xml version='1.0'?><xml version='1'><Status>0</Status><Data><item><RevisionId>1</RevisionId>"
                                "<SyncCommand>0</SyncCommand><OrderId>1</OrderId><DataType>1</DataType><GID>" + c.inner +
                                "</GID><Data>" + c.inner + "</Data></item></Data></xml>";
        const auto r = SyncParser::parseSyncUpdateDataXMLoAuth(list);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->commandsArray.size(), 1u);
        EXPECT_EQ(r->commandsArray[0].objectGID, c.read);
        EXPECT_EQ(r->commandsArray[0].objectDataXML, c.read);
    }
}

TEST(SyncUpdateListParser, EdgeCases)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool readable;
        int revision;
        size_t items;
    };
    // A readable list without collected items reports revision -1, which tells it apart from one
    // at revision 0. The item outside xml adds neither itself nor its revision 4. For unreadable
    // input there is no result, so the last two columns are not compared.
    const Case cases[] = {
        {"no items", "<xml><Data></Data></xml>", true, -1, 0},
        {"item before xml is not collected", "<root><item><RevisionId>4</RevisionId></item><xml><Data></Data></xml></root>", true, -1, 0},
        {"not XML", "Error. Something", false, 0, 0},
        {"cut off", "<xml><Data><item><RevisionId>4</Revisi", false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto r = SyncParser::parseSyncUpdateDataXMLoAuth(c.bytes);
        EXPECT_EQ(r.has_value(), c.readable) << c.name;
        if (r) {
            EXPECT_EQ(r->dataRevision, c.revision) << c.name;
            EXPECT_EQ(r->commandsArray.size(), c.items) << c.name;
        }
    }
}

} // namespace codec_test
