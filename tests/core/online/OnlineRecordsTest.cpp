// The online-banking records, the provider-neutral values and the registry.
#include "OnlineFixture.h"
#include "core/model/OnlineBankSecrets.h"
#include "core/foundation/XMLReader.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/KeyedArchive.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// xmllint must accept the record as well-formed XML.
bool xmllintAccepts(const QString& xml)
{
    // The text goes in through standard input ("-"), and --noout suppresses the printed tree, so
    // the exit code carries the verdict.
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")});
    // Where xmllint is not installed this gives false, and the record test fails rather than being
    // skipped.
    if (!p.waitForStarted())
        return false;
    p.write(xml.toUtf8());
    // Signals the end of the input. Without it xmllint would keep waiting for more text and not
    // finish.
    p.closeWriteChannel();
    p.waitForFinished();
    // Qt reports a crash separately from the exit code, so both are checked.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class OnlineRecordsTest : public OnlineFixture {};

// Compares whole record texts, so the names, spelling, order and quoting of the attributes are all
// part of what is fixed. A change to any of them alters what is exchanged and shows up here.
TEST_F(OnlineRecordsTest, RecordsAreTheGoldenTextsAndReadBack)
{
    auto bank = facade->createOnlineBankForUser(user, QStringLiteral("svc"), QStringLiteral("b<1>"), QStringLiteral("A & B"));
    // Fixed GIDs make the texts predictable. Each is set before the child record is made, and the
    // child's text then names BANK-1 or USER-1 as its owner.
    bank->setGID(QStringLiteral("BANK-1"));
    auto bankUser = facade->createOnlineBankUserForBank(bank, QStringLiteral("u1"), QString());
    bankUser->setGID(QStringLiteral("USER-1"));
    auto online = facade->createOnlineBankAccountForBankUser(bankUser);
    online->setGID(QStringLiteral("OBA-1"));
    online->setAccountId(QStringLiteral("1001"));
    online->setFlags(1);
    online->setLastFetchDate(Date(0));

    // The bank's id and name contain <, > and &, which must appear escaped in attribute values.
    const QString bankXML = QStringLiteral("<objectData objectGID='BANK-1' serviceId='svc' bankId='b&lt;1&gt;' bankName='A &amp; B'></objectData>");
    const QString userXML = QStringLiteral("<objectData objectGID='USER-1' userId='u1' status='0' onlineBankGID='BANK-1' onlineDataFetchInfo='' "
                                           "loginHash='' fetchRequareUserInteraction='0'></objectData>");
    // Unset dates are written as empty attributes, and an empty list still writes its element. The
    // fetch date goes through syncDateString, so this test fixes its place in the record and not
    // its format.
    const QString emptyList = QStringLiteral(
        "<objectData objectGID='OBA-1' accountId='1001' onlineUserGID='USER-1' lastFetchDate='%1' lastSuccessFetchDate='' "
        "onlineDataFetchInfo='' openingBalanceValid='0' lastFetchBalanceCheckFailed='0' flags='1'>"
        "<deletedOBTransactionsIDs></deletedOBTransactionsIDs></objectData>")
                                  .arg(SyncObject::syncDateString(Date(0)));
    EXPECT_EQ(bank->objectDataXML(), bankXML);
    EXPECT_EQ(bankUser->objectDataXML(), userXML);
    EXPECT_EQ(online->objectDataXML(), emptyList);

    // Attribute values stand in single quotes, so an unescaped apostrophe in an identifier would
    // end the value early. It must be written as &apos;.
    online->setDeletedOBTransactionsIDsArray({QStringLiteral("77"), QStringLiteral("a'b")});
    const QString withList = online->objectDataXML();
    EXPECT_TRUE(withList.endsWith(QStringLiteral("<deletedOBTransactionsIDs><deletedOBTransaction ID='77'></deletedOBTransaction>"
                                                 "<deletedOBTransaction ID='a&apos;b'></deletedOBTransaction></deletedOBTransactionsIDs>"
                                                 "</objectData>")))
        << withList.toStdString();

    // Every text goes through an independent parser and through the program's own reader, so an
    // error shared by the writer and the reader would still be noticed.
    for (const QString& xml : {bankXML, userXML, emptyList, withList}) {
        EXPECT_TRUE(xmllintAccepts(xml)) << xml.toStdString();
        QVariantMap record;
        ASSERT_TRUE(XMLReader::recordDictionaryForXMLString(xml, record)) << xml.toStdString();
        EXPECT_FALSE(record.value(QStringLiteral("objectGID")).toString().isEmpty());
    }
    QVariantMap record;
    XMLReader::recordDictionaryForXMLString(bankXML, record);
    EXPECT_EQ(record.value(QStringLiteral("bankName")).toString(), QStringLiteral("A & B"));
    XMLReader::recordDictionaryForXMLString(withList, record);
    // The repeated child elements arrive as a list of maps under their element name, with the
    // attributes as keys. The apostrophe must come back unescaped.
    const QVariant ids = record.value(QStringLiteral("deletedOBTransactionsIDs")).toMap().value(QStringLiteral("deletedOBTransaction"));
    ASSERT_EQ(ids.toList().size(), 2);
    EXPECT_EQ(ids.toList().at(1).toMap().value(QStringLiteral("ID")).toString(), QStringLiteral("a'b"));
}

TEST_F(OnlineRecordsTest, NewStoresAndOlderOnesCarryTheAttributes)
{
    auto bank = facade->createOnlineBankForUser(user, scripted::kServiceId, QStringLiteral("b1"), QStringLiteral("Bank"));
    auto bankUser = facade->createOnlineBankUserForBank(bank, QStringLiteral("u1"), scripted::kLoginSecret);
    // A new login may be refreshed 600 s and one more second after it was made.
    ASSERT_TRUE(bankUser->lastRefreshDate() && bankUser->nextPossibleRefreshDate());
    // The manual clock has not moved since SetUp, so the time can be compared exactly.
    EXPECT_EQ(bankUser->lastRefreshDate()->timeIntervalSince1970(), kStart);
    EXPECT_EQ(bankUser->nextPossibleRefreshDate()->timeIntervalSinceDate(*bankUser->lastRefreshDate()), 601.0);
    EXPECT_EQ(bankUser->status(), 0);
    // The login key is stored and sent sealed, and opens to the clear key.
    EXPECT_TRUE(online_secrets::isSealed(bankUser->loginHash()));
    // Covers the text that leaves the program: the clear key must not occur anywhere in it.
    EXPECT_FALSE(bankUser->objectDataXML().contains(scripted::kLoginSecret));
    EXPECT_EQ(bankUser->providerLoginHash(), scripted::kLoginSecret);
    // The search is given the clear key although the stored one is sealed. Sealing the same text
    // twice gives different results, so the match cannot be made by comparing sealed texts.
    EXPECT_EQ(facade->onlineBankUserForOnlineBankingServiceId(scripted::kServiceId, QStringLiteral("b1"), scripted::kLoginSecret), bankUser);
    EXPECT_EQ(facade->onlineBankUserWithId(QStringLiteral("u1")), bankUser);
    // A missing identifier finds nobody, rather than whichever user comes first.
    EXPECT_EQ(facade->onlineBankUserWithId(std::nullopt), nullptr);
    // Ties the test to the store's version: raising the version means revisiting this line.
    EXPECT_EQ(TalloraDataModel::kCurrentVersion, 13);
    // The records have so far been checked in memory; this makes sure the store also accepts them.
    EXPECT_TRUE(facade->saveData());
}

TEST_F(OnlineRecordsTest, SealedSecretsNeedTheConfiguredKey)
{
    const QString sealed = online_secrets::seal(scripted::kFetchSecret);
    ASSERT_TRUE(online_secrets::isSealed(sealed));
    EXPECT_NE(online_secrets::seal(scripted::kFetchSecret), sealed);  // a fresh nonce each time
    EXPECT_EQ(online_secrets::open(sealed), scripted::kFetchSecret);
    // An installation with another key cannot read it; an altered text neither.
    QString altered = sealed;
    // Swaps one character for another that is certain to differ: A becomes B, and anything else
    // becomes A. Writing a fixed letter would sometimes leave the text unchanged.
    altered[altered.size() - 3] = altered[altered.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // An altered text gives no value at all, not a partly readable one.
    EXPECT_EQ(online_secrets::open(altered), std::nullopt);
    platform::setConfigurationValue(QStringLiteral("OnlineBankingSecretsKey"), QString(64, QLatin1Char('0')));
    // The sealed text is intact here; only the key differs from the one that sealed it. The result
    // is the same as for an altered text.
    EXPECT_EQ(online_secrets::open(sealed), std::nullopt);
    // Without a key nothing is stored rather than the clear value.
    platform::setConfigurationValue(QStringLiteral("OnlineBankingSecretsKey"), QStringLiteral("short"));
    // The caller gets an empty text when the key is unusable, so a failed seal cannot be mistaken
    // for a sealed value.
    EXPECT_EQ(online_secrets::seal(scripted::kFetchSecret), QString());
    // Removes the override, which brings back the key used at the start, as the next line shows.
    // Left in place, it could reach tests that run later in the same process.
    platform::setConfigurationValue(QStringLiteral("OnlineBankingSecretsKey"), std::nullopt);
    EXPECT_EQ(online_secrets::open(sealed), scripted::kFetchSecret);
    // Records of older versions carried the clear text: it reads as written.
    EXPECT_EQ(online_secrets::open(QStringLiteral("{\"a\":1}")), QStringLiteral("{\"a\":1}"));
}

TEST_F(OnlineRecordsTest, DeletedDownloadsAndTheLastFetchedIdentifier)
{
    auto bank = facade->createOnlineBankForUser(user, scripted::kServiceId, QStringLiteral("b1"), QStringLiteral("Bank"));
    auto online = facade->createOnlineBankAccountForBankUser(facade->createOnlineBankUserForBank(bank, QStringLiteral("u1"), QString()));
    auto t = facade->dataAccessor()->createManagedObject<WithdrawTransaction>();
    // The account part "ACC-1" has a hyphen of its own. The identifier to be recorded is just the
    // "55" at the end.
    t->setGID(QStringLiteral("scripted-ACC-1-55"));
    // Flag 4 marks a download and 2 a pending one, so 4 | 2 is a download not yet booked. The
    // cases share one online account and depend on their order: the last is refused only because
    // the one before it recorded "55".
    struct Case {
        const char* what;
        qint64 flags;
        bool recorded;
    } cases[] = {
        {"not downloaded", 0, false},
        {"pending download", 4 | 2, false},
        {"booked download", 4, true},
        {"the same again", 4, false},
    };
    for (const auto& c : cases) {
        t->setFlags(c.flags);
        EXPECT_EQ(online->addDeletedOBTransactionID(t), c.recorded) << c.what;
    }
    EXPECT_EQ(online->deletedOBTransactionsIDsArray(), QStringList{QStringLiteral("55")});
    EXPECT_FALSE(online->removeDeletedOBTransactionID(QStringLiteral("56")));
    EXPECT_TRUE(online->removeDeletedOBTransactionID(QStringLiteral("55")));
    // The first removal took the identifier out, so the second finds nothing and says so.
    EXPECT_FALSE(online->removeDeletedOBTransactionID(QStringLiteral("55")));

    // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would become 9007199254740992.
    // The identifier must therefore be read as an integer, whether it is given as text or as a
    // number. Missing, unreadable and non-numeric values all give 0.
    struct Info {
        QString text;
        qint64 id;
    } infos[] = {
        {QString(), 0},
        {QStringLiteral("not json"), 0},
        {QStringLiteral("{}"), 0},
        {QStringLiteral("{\"lastest_tr_id\":\"9007199254740993\"}"), Q_INT64_C(9007199254740993)},
        {QStringLiteral("{\"lastest_tr_id\":9007199254740993}"), Q_INT64_C(9007199254740993)},
        {QStringLiteral("{\"lastest_tr_id\":\"x\"}"), 0},
    };
    for (const auto& i : infos) {
        online->setProviderFetchInfo(i.text);
        EXPECT_EQ(online->lastFetchedTransactionID(), i.id) << i.text.toStdString();
    }
}

TEST(OnlineBankInfoTest, ArchivesKeepTheFieldsAndReadTheOlderCountryKey)
{
    OnlineBankInfo bank;
    bank.serviceId = QStringLiteral("svc");
    bank.name = QStringLiteral("Bank");
    bank.code = QStringLiteral("42");
    bank.countriesCodes = {QStringLiteral("FR"), QStringLiteral("BE")};
    bank.containerType = 4;
    bank.homeUrl = QStringLiteral("https://bank.example");
    bank.isBeta = true;
    bank.extraData = {{QStringLiteral("siteId"), 1234}};
    const auto back = OnlineBankInfo::unarchiveBankList(OnlineBankInfo::archiveBankList({std::make_shared<OnlineBankInfo>(bank)}));
    ASSERT_EQ(back.size(), 1u);
    // Comparing the encoded dictionaries covers every field the archive carries, without listing
    // them here.
    EXPECT_EQ(back[0]->encodeWithCoder(), bank.encodeWithCoder());
    // The value was stored as a number and is handed out as text; a bank without the entry gives
    // an empty text.
    EXPECT_EQ(back[0]->siteId(), QStringLiteral("1234"));
    EXPECT_EQ(OnlineBankInfo().siteId(), QString());

    // The newer list wins when it has entries. An empty one counts as absent and falls back to the
    // single older code, so "both keys" gives AT and "empty list" gives DE.
    struct Case {
        const char* what;
        QVariantMap coder;
        QStringList countries;
    } cases[] = {
        {"older archive", {{QStringLiteral("countryCode"), QStringLiteral("DE")}}, {QStringLiteral("DE")}},
        {"both keys",
         {{QStringLiteral("countryCode"), QStringLiteral("DE")}, {QStringLiteral("countriesCodes"), QStringList{QStringLiteral("AT")}}},
         {QStringLiteral("AT")}},
        {"empty list", {{QStringLiteral("countryCode"), QStringLiteral("DE")}, {QStringLiteral("countriesCodes"), QStringList{}}}, {QStringLiteral("DE")}},
        {"neither", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnlineBankInfo::decodeWithCoder(c.coder)->countriesCodes, c.countries) << c.what;

    // A damaged cache reads as an empty list.
    for (const QByteArray& bytes : {QByteArray("garbage"), KeyedArchive::archivedDataWithRootObject(QStringLiteral("text")),
                                    KeyedArchive::archivedDataWithRootObject(QVariantList{1, 2})})
        EXPECT_TRUE(OnlineBankInfo::unarchiveBankList(bytes).empty());
}

namespace {

// A bank list read the general way: the whole archive as a tree of values,
// then each dictionary decoded.
std::vector<OnlineBankInfoPtr> readAsTree(const QByteArray& bytes)
{
    // Serves as the yardstick for the entry-by-entry reader. A damaged archive or a root of
    // another type gives an empty list.
    const auto root = KeyedArchive::unarchiveObjectWithData(bytes);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return {};
    std::vector<OnlineBankInfoPtr> out;
    for (const QVariant& entry : root->toList()) {
        // One entry of the wrong type discards the whole list, including the banks already
        // decoded.
        if (entry.typeId() != QMetaType::QVariantMap)
            return {};
        out.push_back(OnlineBankInfo::decodeWithCoder(entry.toMap()));
    }
    return out;
}

// Every field, with null texts told apart from empty ones.
QString describe(const std::vector<OnlineBankInfoPtr>& banks)
{
    QStringList out;
    // QString compares a null text equal to an empty one, so plain equality would hide a reader
    // that confuses them. Here one becomes <null> and the other a pair of quotes.
    auto text = [](const QString& t) { return t.isNull() ? QStringLiteral("<null>") : QLatin1Char('"') + t + QLatin1Char('"'); };
    // The extra data may be nested to any depth, so it is archived again and shown as hex, which
    // compares its values and their types at once.
    for (const auto& b : banks)
        out << QStringList{text(b->serviceId), text(b->name), text(b->code), b->countriesCodes.join(QLatin1Char('|')),
                           QString::number(b->containerType), text(b->homeUrl), b->isBeta ? QStringLiteral("beta") : QStringLiteral("-"),
                           QString::fromUtf8(KeyedArchive::archivedDataWithRootObject(b->extraData).toHex())}
                   .join(QLatin1Char(','));
    return out.join(QLatin1Char('\n'));
}

// An archive written field by field, for what the dictionary writer cannot
// make: a key given twice.
QByteArray archiveWithRepeatedKey()
{
    // The stream version is fixed because it decides how Qt writes its types. Each value is
    // preceded by a type byte (7 list, 8 dictionary, 4 text, 2 integer); lists and dictionaries
    // add a count, and keys are written without a type byte.
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_4);
    // writeRawData puts down just the four characters; the stream's ordinary way of writing a byte
    // array would add a length in front.
    s.writeRawData("TLKA", 4);
    s << quint8(1) << quint8(7) << quint32(1);                                    // a list of one
    s << quint8(8) << quint32(3);                                                 // a dictionary of three
    s << QStringLiteral("name") << quint8(4) << QStringLiteral("First");
    s << QStringLiteral("code") << quint8(2) << qint64(7);                        // not a text: read as none
    s << QStringLiteral("name") << quint8(4) << QStringLiteral("Second");
    return bytes;
}

} // namespace

TEST(OnlineBankInfoTest, AListReadEntryByEntryEqualsTheListReadAsATree)
{
    std::vector<OnlineBankInfoPtr> banks;
    // The three banks cover a non-ASCII name, both beta values, and nested extra data with a date,
    // a list and an empty value.
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_shared<OnlineBankInfo>();
        b->serviceId = QStringLiteral("svc");
        b->name = QStringLiteral("Bänk %1").arg(i);
        b->code = QString::number(1000 + i);
        b->countriesCodes = {QStringLiteral("FR"), QStringLiteral("BE")};
        b->containerType = i;
        b->isBeta = i % 2;
        b->extraData = {{QStringLiteral("siteId"), 40 + i},
                        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("when"), KeyedArchive::dateValue(Date(1.5e9))},
                                                                {QStringLiteral("list"), QVariantList{1, QStringLiteral("x"), QVariant()}}}}};
        banks.push_back(b);
    }
    banks.push_back(std::make_shared<OnlineBankInfo>());  // every text null
    auto empty = std::make_shared<OnlineBankInfo>();
    // An empty text that is not null, unlike the names in the default bank just before it.
    // describe() keeps the two apart.
    empty->name = QStringLiteral("");
    banks.push_back(empty);

    // Wrong types under known keys, plus an unknown key with nested content that the reader must
    // step over to reach what follows. The expected values are not spelled out: the reading as a
    // tree supplies them.
    const QVariantMap odd = {
        {QStringLiteral("name"), 12},                                         // not a text
        {QStringLiteral("countriesCodes"), QStringLiteral("DE")},             // a text, not a list
        {QStringLiteral("countryCode"), QStringLiteral("AT")},                // the older key
        {QStringLiteral("containerType"), QStringLiteral("4")},               // text that reads as a number
        {QStringLiteral("isBeta"), QStringLiteral("true")},
        {QStringLiteral("extraData"), QVariantList{1}},                      // not a dictionary
        {QStringLiteral("unknown"), QVariantMap{{QStringLiteral("deep"), QVariantList{QVariantList{}}}}},
    };
    // A number stands between two texts, so the readers must agree on what to do with a single
    // unsuitable element.
    const QVariantMap mixedCodes = {{QStringLiteral("countriesCodes"), QVariantList{QStringLiteral("PL"), 3, QStringLiteral("CZ")}}};

    // The count is written by hand because agreement between the two readers is not enough: both
    // could wrongly return nothing. An empty dictionary still counts as a bank, so the second case
    // has 3, while a single extra byte after a good list refuses all of it.
    const struct {
        const char* what;
        QByteArray bytes;
        size_t banks;
    } cases[] = {
        {"written by the cache", OnlineBankInfo::archiveBankList(banks), banks.size()},
        {"odd values and the older key", KeyedArchive::archivedDataWithRootObject(QVariantList{odd, mixedCodes, QVariantMap()}), 3},
        {"a key given twice", archiveWithRepeatedKey(), 1},
        {"an empty list", OnlineBankInfo::archiveBankList({}), 0},
        {"an entry that is not a dictionary", KeyedArchive::archivedDataWithRootObject(QVariantList{QVariantMap(), 5}), 0},
        {"a root that is not a list", KeyedArchive::archivedDataWithRootObject(odd), 0},
        {"trailing bytes", OnlineBankInfo::archiveBankList(banks) + "x", 0},
        {"another format", QByteArray("bplist00"), 0},
    };
    for (const auto& c : cases) {
        const auto streamed = OnlineBankInfo::unarchiveBankList(c.bytes);
        EXPECT_EQ(streamed.size(), c.banks) << c.what;
        EXPECT_EQ(describe(streamed), describe(readAsTree(c.bytes))) << c.what;
    }
    // When a key is repeated, the later value replaces the earlier one.
    EXPECT_EQ(OnlineBankInfo::unarchiveBankList(archiveWithRepeatedKey()).at(0)->name, QStringLiteral("Second"));

    // Every cut of a good file is refused as a whole, never half-read.
    const QByteArray good = OnlineBankInfo::archiveBankList({banks[0]});
    // Tries each shorter length from 0 to one byte less than the full size, so the cut falls
    // inside every kind of element in the file.
    for (qsizetype cut = 0; cut < good.size(); ++cut)
        EXPECT_TRUE(OnlineBankInfo::unarchiveBankList(good.left(cut)).empty()) << cut;
}

TEST_F(OnlineRecordsTest, TheRegistryMakesFreshInstancesAndReadsMappingsOnce)
{
    auto a = OnlineBankServicesFactory::serviceById(scripted::kServiceId);
    auto b = OnlineBankServicesFactory::serviceById(scripted::kServiceId);
    ASSERT_TRUE(a && b);
    // Two requests give two objects, so what one holder sets on its provider does not show up in
    // another's.
    EXPECT_NE(a, b);
    EXPECT_EQ(OnlineBankServicesFactory::serviceById(QStringLiteral("unknown")), nullptr);
    EXPECT_EQ(OnlineBankServicesFactory::serviceByBankUser(nullptr), nullptr);
    EXPECT_TRUE(OnlineBankServicesFactory::availableServicesIds().contains(scripted::kServiceId));
    // The provider's prefix must also be known to Transaction, whose identifiers begin with it, as
    // in "scripted-ACC-1-55".
    EXPECT_TRUE(Transaction::onlineServicePrefixes().contains(scripted::kGIDPrefix));
    // Asks the base class directly, so this is the hour that applies to a provider without a
    // timeout of its own.
    EXPECT_DOUBLE_EQ(OnlineBankService().bankUserDataRefreshTimeout(), 3600.0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Mappings.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first entry gives its id as a string and has no parent; the second gives an integer and
    // has no icon. Both ids must come out as text, and the missing parent as an empty one.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
               "<dict><key>categoryId</key><string>1</string><key>categoryCode</key><string>food</string>"
               "<key>categoryString</key><string>CAT_FOOD</string><key>categoryIcon</key><string>icon_1</string></dict>"
               "<dict><key>categoryId</key><integer>2</integer><key>categoryCode</key><string>rent</string>"
               "<key>categoryString</key><string>CAT_RENT</string><key>categoryParent</key><string>CAT_HOME</string></dict>"
               "</array></plist>");
    // Closing writes out what is still buffered; the list is read from the same path further down.
    file.close();
    // A provider of its own, so that no other test has read its list yet.
    struct OnceService : scripted::ScriptedBankService {
        // The path belongs to the instance, which lets the check after the file's removal use a
        // second instance that has none.
        QString path;
        QString serviceId() const override { return QStringLiteral("once.scripted.example"); }
        QString serviceTransactionsCategoriesMappingsFilename() const override { return path; }
    };
    auto once = std::make_shared<OnceService>();
    once->path = path;
    const auto first = once->serviceTransactionsCategoriesMappings();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->serviceCategoryCode, QStringLiteral("food"));
    EXPECT_EQ(first[0]->tlCategoryParentNameStringId, QString());
    EXPECT_EQ(first[1]->serviceCategoryId, QStringLiteral("2"));
    EXPECT_EQ(first[1]->tlCategoryParentNameStringId, QStringLiteral("CAT_HOME"));
    // Read once per process: the file is gone, the list stays.
    QFile::remove(path);
    // This new instance has an empty path and the file no longer exists, so the answer can only
    // come from the list kept earlier. The entries are compared as pointers, which means they are
    // the same objects and not equal copies.
    EXPECT_EQ(std::make_shared<OnceService>()->serviceTransactionsCategoriesMappings(), first);
    // Broken and missing lists read as empty.
    const QString broken = dir.filePath(QStringLiteral("Broken.plist"));
    QFile bf(broken);
    ASSERT_TRUE(bf.open(QIODevice::WriteOnly));
    // The file breaks off inside an open dictionary, so the reader meets the end before the first
    // entry is complete.
    bf.write("<plist><array><dict>");
    bf.close();
    EXPECT_TRUE(readCategoryMappingsFile(broken).empty());
    EXPECT_TRUE(readCategoryMappingsFile(dir.filePath(QStringLiteral("none.plist"))).empty());
}
