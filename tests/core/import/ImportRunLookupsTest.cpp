// What an import looks up for every record it stores: payees by name through
// the index its run keeps (it must answer what a walk of the payees
// answers) and the identifiers they are made with, whether a record's
// category has children, and the remembered descriptions it updates (a
// repeated one keeps one item with its last use); and the categories and
// payees it makes a few at a time.
#include "ImportTestSupport.h"

#include "core/foundation/MD5Addition.h"
#include "core/manager/PayeeNameIndex.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"

#include <cmath>
#include <QTimeZone>
#include <map>
#include <set>
#include <utility>

namespace {

class ImportRunLookupsTest : public importtest::FacadeFixture {
protected:
    // Loads the QIF text as a file of its own and commits every account in it.
    std::vector<std::shared_ptr<TLAccount>> importQif(const QString& folder, const QByteArray& qif)
    {
        auto importer = load(importtest::writeFile(folder, folder + QStringLiteral(".qif"), qif), std::make_shared<importtest::RecordingDelegate>());
        EXPECT_TRUE(importer);
        return importer ? commitAll(importer) : std::vector<std::shared_ptr<TLAccount>>{};
    }
};

TEST_F(ImportRunLookupsTest, PayeesFoundInARunAreThoseAWalkFinds)
{
    auto user = facade->getUser();
    auto grocer = facade->createPayeeForUser(user, QStringLiteral("Grocer"));
    auto cafe = facade->createPayeeForUser(user, QStringLiteral("CAFÉ Central"));
    ASSERT_TRUE(grocer && cafe);
    const QStringList asked = {QStringLiteral("grocer"),  QStringLiteral("GROCER"),      QStringLiteral("café central"),
                               QStringLiteral("Baker"),   QStringLiteral("greengrocer"), QStringLiteral("nobody")};
    auto expectSameAsWalk = [&](const char* step) {
        for (const QString& name : asked)
            EXPECT_EQ(facade->fetchPayeeWithName(name, user), FetchHelper::fetchPayeeWithName(name, user))
                << step << ": " << name.toStdString();
    };

    PayeeNameIndex::beginRun(facade);
    expectSameAsWalk("indexed");
    EXPECT_EQ(facade->fetchPayeeWithName(QStringLiteral("GROCER"), user), grocer);
    // A payee made during the run, one refused as a second spelling, a
    // rename and a deletion: each is seen at once.
    auto baker = facade->createPayeeForUser(user, QStringLiteral("Baker"));
    EXPECT_EQ(facade->createPayeeForUser(user, QStringLiteral("baker")), baker);
    expectSameAsWalk("created");
    facade->updatePayee(grocer, QStringLiteral("Greengrocer"));
    expectSameAsWalk("renamed");
    EXPECT_EQ(facade->fetchPayeeWithName(QStringLiteral("greengrocer"), user), grocer);
    EXPECT_FALSE(facade->fetchPayeeWithName(QStringLiteral("grocer"), user));
    facade->deletePayee(cafe);
    expectSameAsWalk("deleted");
    PayeeNameIndex::endRun(facade);
    expectSameAsWalk("after the run");
}

// The identifiers of an import's payees are looked up together before they
// are made; each payee still takes the one it would take alone: its name's
// digest, or the first free one after it when the store holds the digest
// already (a renamed payee, another kind of object, in any letter case).
TEST_F(ImportRunLookupsTest, PayeesTakeTheIdentifiersTheyWouldTakeAlone)
{
    auto user = facade->getUser();
    auto renamed = facade->createPayeeForUser(user, QStringLiteral("Shop"));
    ASSERT_TRUE(renamed);
    facade->updatePayee(renamed, QStringLiteral("Corner Store"));
    auto category = facade->createCategoryForUser(user, QStringLiteral("Bakery"), QString(), nullptr, 1);
    ASSERT_TRUE(category);
    category->setGID(stringFromMD5(QStringLiteral("baker")).toUpper());
    auto taken = facade->createPayeeForUser(user, QStringLiteral("Cafe"));
    taken->setGID(stringFromMD5(QStringLiteral("cafe")));
    auto second = facade->createPayeeForUser(user, QStringLiteral("Cafe two"));
    second->setGID(stringFromMD5(QStringLiteral("cafe")) + QStringLiteral("-1"));
    taken->setName(QStringLiteral("Cafe one"));
    second->setName(QStringLiteral("Cafe three"));
    ASSERT_TRUE(facade->saveData());

    const QByteArray qif = "!Type:Bank\n"
                           "D01/05/2024\nT-10.00\nPShop\n^\n"
                           "D01/06/2024\nT-11.00\nPBaker\n^\n"
                           "D01/07/2024\nT-12.00\nPCafe\n^\n"
                           "D01/08/2024\nT-13.00\nP  Grocer \n^\n";
    ASSERT_FALSE(importQif(QStringLiteral("qif-payee-ids"), qif).empty());
    const std::map<QString, QString> expected{
        {QStringLiteral("Shop"), stringFromMD5(QStringLiteral("shop")) + QStringLiteral("-1")},
        {QStringLiteral("Baker"), stringFromMD5(QStringLiteral("baker")) + QStringLiteral("-1")},
        {QStringLiteral("Cafe"), stringFromMD5(QStringLiteral("cafe")) + QStringLiteral("-2")},
        {QStringLiteral("Grocer"), stringFromMD5(QStringLiteral("grocer"))},
    };
    for (const auto& [name, gid] : expected) {
        auto payee = facade->fetchPayeeWithName(name, user);
        ASSERT_TRUE(payee) << name.toStdString();
        EXPECT_EQ(payee->GID(), gid) << name.toStdString();
    }
    EXPECT_EQ(renamed->GID(), stringFromMD5(QStringLiteral("shop")));
}

// A record of a category that has children in the file goes to that
// category's "Other" child; a record of a leaf stays in its category.
TEST_F(ImportRunLookupsTest, ARecordOfAParentGoesToItsOtherChild)
{
    const QByteArray qif = "!Type:Bank\n"
                           "D01/05/2024\nT-10.00\nPShop\nLFood\n^\n"
                           "D01/06/2024\nT-5.00\nPShop\nLFood:Groceries\n^\n"
                           "D01/07/2024\nT-7.00\nPShop\nLTravel\n^\n";
    const auto accounts = importQif(QStringLiteral("qif-parents"), qif);
    ASSERT_EQ(accounts.size(), 1u);
    std::map<int, std::shared_ptr<TLCategory>> byAmount;
    for (const auto& t : accounts[0]->transactionsHistory<Transaction>()) {
        const auto categories = t->categoriesArray();
        ASSERT_EQ(categories.size(), 1u);
        byAmount[int(std::lround(-t->amount()))] = categories.front();
    }
    ASSERT_EQ(byAmount.size(), 3u);
    const auto food = byAmount[5] ? byAmount[5]->parentCategory() : nullptr;
    ASSERT_TRUE(food);
    EXPECT_EQ(food->name(), QStringLiteral("Food"));
    EXPECT_EQ(byAmount[5]->name(), QStringLiteral("Groceries"));
    EXPECT_EQ(byAmount[10], facade->getOthersCategoryInCategory(food));
    EXPECT_NE(byAmount[10], food);
    EXPECT_EQ(byAmount[7]->name(), QStringLiteral("Travel"));
    EXPECT_FALSE(byAmount[7]->parentCategory());
}

// The categories and payees of a file go to the store a few at a time: a
// child made in a later piece than its parent still goes under that one
// parent, and every name is made once, whatever piece it falls in.
TEST_F(ImportRunLookupsTest, CategoriesAndPayeesMadeInPiecesKeepTheirParentsAndAreMadeOnce)
{
    constexpr int kGroups = 5;
    const int records = int(FinanceDataImporterBase::kNamesPerStep) * 2 + 10;
    QByteArray qif = "!Type:Bank\n";
    for (int i = 0; i < records; ++i)
        qif += QStringLiteral("D01/%1/2024\nT-%2.00\nPPayee %3\nLGroup %4:Item %3\n^\n")
                   .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                   .arg(i + 1)
                   .arg(i)
                   .arg(i % kGroups)
                   .toLatin1();
    const auto accounts = importQif(QStringLiteral("qif-pieces"), qif);
    ASSERT_EQ(accounts.size(), 1u);

    auto* context = facade->dataAccessor()->managedObjectContext();
    std::map<QString, int> made;
    for (const auto& c : context->fetch<TLCategory>(FetchRequest(TLCategory::entityName())))
        ++made[c->name()];
    for (int g = 0; g < kGroups; ++g)
        EXPECT_EQ(made[QStringLiteral("Group %1").arg(g)], 1) << g;
    int stored = 0;
    for (const auto& t : accounts[0]->transactionsHistory<Transaction>()) {
        ++stored;
        const int i = int(std::lround(-t->amount())) - 1;
        const auto categories = t->categoriesArray();
        ASSERT_EQ(categories.size(), 1u) << i;
        EXPECT_EQ(categories.front()->name(), QStringLiteral("Item %1").arg(i));
        EXPECT_EQ(made[QStringLiteral("Item %1").arg(i)], 1) << i;
        const auto parent = categories.front()->parentCategory();
        ASSERT_TRUE(parent) << i;
        EXPECT_EQ(parent->name(), QStringLiteral("Group %1").arg(i % kGroups));
        ASSERT_TRUE(t->payee()) << i;
        EXPECT_EQ(t->payee()->name(), QStringLiteral("Payee %1").arg(i));
    }
    EXPECT_EQ(stored, records);
    auto user = facade->getUser();
    int payees = 0;
    for (const auto& p : user->payees())
        payees += p->name().startsWith(QStringLiteral("Payee ")) ? 1 : 0;
    EXPECT_EQ(payees, records);
}

// A payee takes the import links of the file's payees that reach it, in the
// file's order, whether they are given as it is made or after all payees:
// one name, several file payees linked to one new name, spellings of one
// name in letter case interleaved with one another, stored payees reached
// by a made one's name or by a file payee left unmade; enough payees before
// them that they are made in a later piece.
TEST_F(ImportRunLookupsTest, APayeeTakesTheImportLinksOfTheFilePayeesReachingItInFileOrder)
{
    auto user = facade->getUser();
    ASSERT_TRUE(facade->createPayeeForUser(user, QStringLiteral("Baker")));
    ASSERT_TRUE(facade->createPayeeForUser(user, QStringLiteral("Dan")));
    const int plain = int(FinanceDataImporterBase::kNamesPerStep) + 8;
    // File payee, its link (a name, or made under its own name: 1, left unmade: 0).
    const std::vector<std::pair<QString, ImportLinkValue>> special = {
        {QStringLiteral("ACME"), qint64(1)},
        {QStringLiteral("Bob"), QStringLiteral("acme")},
        {QStringLiteral("Carl"), QStringLiteral("ACME")},
        {QStringLiteral("Shop A"), QStringLiteral("Market")},
        {QStringLiteral("Shop B"), QStringLiteral("Market")},
        {QStringLiteral("baker"), qint64(1)},
        {QStringLiteral("Dan"), qint64(0)},
        {QStringLiteral("Eve"), qint64(0)},
    };
    QByteArray qif = "!Type:Bank\n";
    QStringList names;
    for (int i = 0; i < plain; ++i)
        names << QStringLiteral("Payee %1").arg(i, 2, 10, QLatin1Char('0'));
    for (const auto& s : special)
        names << s.first;
    for (int i = 0; i < names.size(); ++i)
        qif += QStringLiteral("D01/%1/2024\nT-%2.00\nP%3\nLFood\n^\n").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(i + 1).arg(names[i]).toLatin1();
    auto importer = load(importtest::writeFile(QStringLiteral("payee-links"), QStringLiteral("payee-links.qif"), qif),
                         std::make_shared<importtest::RecordingDelegate>());
    ASSERT_TRUE(importer);
    std::vector<ImportLinkValue> links;
    for (const QString& name : importer->payeesArray()) {
        ImportLinkValue link = qint64(1);
        for (const auto& s : special)
            if (s.first == name)
                link = s.second;
        links.push_back(link);
    }
    auto model = account(QStringLiteral("Model"));
    importer->setLinkedAccountsArray(std::vector<ObjectPtr>(importer->accountsArray().size(), model));
    importer->setLinkedCategoriesArray(std::vector<ImportLinkValue>(importer->categoriesArray().size(), qint64(1)));
    importer->setLinkedPayeesArray(links);
    importer->setPauseBetweenBatches(0);
    ASSERT_TRUE(facade->importDataFromImporter(importer));

    const std::vector<std::pair<QString, QStringList>> expected = {
        {QStringLiteral("Payee 00"), {QStringLiteral("Payee 00")}},
        {QStringLiteral("Payee 39"), {QStringLiteral("Payee 39")}},
        {QStringLiteral("ACME"), {QStringLiteral("ACME"), QStringLiteral("Bob"), QStringLiteral("Carl")}},
        {QStringLiteral("Market"), {QStringLiteral("Shop A"), QStringLiteral("Shop B")}},
        {QStringLiteral("Baker"), {QStringLiteral("baker")}},
        {QStringLiteral("Dan"), {QStringLiteral("Dan")}},
    };
    for (const auto& [name, ids] : expected) {
        auto payee = facade->fetchPayeeWithName(name, user);
        ASSERT_TRUE(payee) << name.toStdString();
        EXPECT_EQ(payee->importLinkIDArray(), ids) << name.toStdString();
    }
    EXPECT_FALSE(facade->fetchPayeeWithName(QStringLiteral("Eve"), user));
    EXPECT_FALSE(facade->fetchPayeeWithName(QStringLiteral("Bob"), user));

    // Stored so.
    auto ctx = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), TalloraDataModel::current());
    ASSERT_TRUE(ctx);
    bool stored = false;
    for (const auto& payee : ctx->fetch<Payee>(FetchRequest(Payee::entityName()))) {
        if (payee->name() != QLatin1String("ACME"))
            continue;
        stored = true;
        EXPECT_EQ(payee->importLinkIDArray(), (QStringList{QStringLiteral("ACME"), QStringLiteral("Bob"), QStringLiteral("Carl")}));
    }
    EXPECT_TRUE(stored);
}

TEST_F(ImportRunLookupsTest, ARepeatedDescriptionKeepsOneItemWithItsLastUse)
{
    // Three uses of one payee and memo, the last with another category, and
    // one use of another memo in between.
    const QByteArray qif = "!Type:Bank\n"
                           "D01/05/2024\nT-10.00\nPShop\nMWeekly\nLGroceries\n^\n"
                           "D01/10/2024\nT-11.00\nPShop\nMWeekly\nLGroceries\n^\n"
                           "D01/12/2024\nT-12.00\nPShop\nMMonthly\nLGroceries\n^\n"
                           "D01/20/2024\nT-13.00\nPShop\nMWeekly\nLHousehold\n^\n";
    const auto accounts = importQif(QStringLiteral("qif-history"), qif);
    ASSERT_EQ(accounts.size(), 1u);

    std::map<QString, std::shared_ptr<StringHistoryItem>> byText;
    for (const auto& item : accounts[0]->lastUsedWithdrawDescsHistory()) {
        EXPECT_FALSE(byText.count(item->string())) << "two items for " << item->string().toStdString();
        byText[item->string()] = item;
    }
    ASSERT_EQ(byText.size(), 2u);
    const auto weekly = byText[QStringLiteral("Weekly")];
    ASSERT_TRUE(weekly);
    OptionalDate lastUse;
    for (const auto& t : accounts[0]->transactionsHistory<Transaction>())
        if (std::abs(t->amount() + 13.0) < 0.001)
            lastUse = t->date();
    ASSERT_TRUE(weekly->date() && lastUse);
    EXPECT_EQ(*weekly->date(), *lastUse);
    std::vector<QString> weeklyCategories;
    for (const auto& c : weekly->categoriesArray())
        weeklyCategories.push_back(c->name());
    EXPECT_EQ(weeklyCategories, std::vector<QString>{QStringLiteral("Household")});
    EXPECT_EQ(weekly->categoriesAssigments().size(), 1u);
    EXPECT_EQ(weekly->payee(), facade->fetchPayeeWithName(QStringLiteral("Shop"), facade->getUser()));
    const auto monthly = byText[QStringLiteral("Monthly")];
    ASSERT_TRUE(monthly && monthly->date() && weekly->date());
    EXPECT_LT(*monthly->date(), *weekly->date());

    // Stored so, and read back so.
    facade->saveData();
    auto ctx = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), TalloraDataModel::current());
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->countForFetchRequest(FetchRequest(StringHistoryItem::entityName())), 2);
}

// The duplicate search reads a saved account's rows as values when its set
// of transactions is not in memory, with the unsaved changes put in over
// them. It must take the stored transactions the search over the set's
// objects takes: records of equal amounts competing for the earliest rows,
// amounts a tenth of a cent apart, dates 3 and 5 days apart, rows just
// within and past that gap beyond the file's first and last days, rows of
// one date that their GIDs order, and a stored row made, changed, moved
// away or deleted since the last save.
TEST_F(ImportRunLookupsTest, DuplicatesFoundFromStoredRowsAreThoseTheObjectsGive)
{
    const Date noon(1709294400.0);  // 2024-03-01 12:00 UTC
    constexpr double day = 86400;
    auto checking = account(QStringLiteral("Checking"));
    auto savings = account(QStringLiteral("Savings"));
    auto* accessor = facade->dataAccessor();
    auto stored = [&](const std::shared_ptr<TLAccount>& into, double amount, double days) {
        return accessor->createWithdrawTransactionForAccount(into, QStringLiteral("Stored"), QString(), QStringLiteral("USD"), amount, 1.0,
                                                             amount, 0.0, noon.dateByAddingTimeInterval(days * day));
    };
    for (int i = 0; i < 40; ++i)
        stored(checking, -(10.0 + i % 8) - (i % 5 == 0 ? 0.0004 : 0.0), i * 1.7 + (i % 3) * 0.15);
    auto changedAmount = stored(checking, -77.0, 20);
    auto changedDate = stored(checking, -44.0, 2);
    auto movedAway = stored(checking, -55.0, 30);
    auto deleted = stored(checking, -66.0, 40);
    // Beyond the file's first and last days, within the gap that can agree and past it.
    auto before = stored(checking, -33.0, -3.5);
    stored(checking, -32.0, -4.3);
    auto after = stored(checking, -31.0, 76.5);
    // One date for four of one amount (one unsaved): the GIDs' order decides.
    std::vector<std::shared_ptr<Transaction>> sameDay;
    for (int i = 0; i < 3; ++i)
        sameDay.push_back(stored(checking, -21.0, 5));
    facade->saveData();
    ASSERT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges());

    // Unsaved since: two made, two changed, one moved, one deleted.
    sameDay.push_back(stored(checking, -21.0, 5));
    auto made = stored(checking, -99.5, 10);
    changedAmount->setAmount(-88.25);
    changedDate->setDate(noon.dateByAddingTimeInterval(50 * day));
    movedAway->setAccount(savings);
    accessor->managedObjectContext()->deleteObject(deleted);

    QByteArray qif = "!Type:Bank\r\n";
    auto record = [&](double amount, double days) {
        const QDate date = QDateTime::fromSecsSinceEpoch(qint64(noon.timeIntervalSince1970() + days * day), QTimeZone::utc()).date();
        qif += "D" + date.toString(QStringLiteral("MM/dd/yyyy")).toLatin1() + "\r\nT" + QByteArray::number(amount, 'f', 4) + "\r\n^\r\n";
    };
    for (int j = 0; j < 36; ++j)
        record(-(10.0 + j % 8) - (j % 4 == 0 ? 0.0009 : 0.0), j * 2.0 + (j % 2 ? 3.0 : 0.0));
    record(-99.5, 11);
    record(-88.25, 21);
    record(-77.0, 20);
    record(-44.0, 52);
    record(-55.0, 30);
    record(-66.0, 40);
    record(-33.0, 0);
    record(-32.0, 0);
    record(-31.0, 73);  // the file's last day
    record(-21.0, 5);
    record(-21.0, 5);
    auto importer = load(importtest::writeFile(QStringLiteral("duplicates"), QStringLiteral("duplicates.qif"), qif),
                         std::make_shared<importtest::RecordingDelegate>());
    ASSERT_TRUE(importer);
    ASSERT_EQ(importer->accountsArray().size(), 1u);
    importer->setLinkedAccountsArray({checking});

    using Pairs = std::vector<std::pair<const FDITransaction*, const Transaction*>>;
    auto pairs = [&] {
        importer->findTransactionsDuplicates();
        Pairs out;
        const auto& records = importer->duplicateImportTransactionsArray();
        const auto& twins = importer->duplicateTransactionsArray();
        EXPECT_EQ(records.size(), twins.size());
        for (size_t k = 0; k < std::min(records.size(), twins.size()); ++k)
            out.emplace_back(records[k].get(), twins[k].get());
        return out;
    };
    const Pairs fromRows = pairs();
    ASSERT_FALSE(checking->isTransactionsHistoryInMemory()) << "the search read the account's objects";
    auto twinOf = [&](double amount) -> const Transaction* {
        for (const auto& [r, t] : fromRows)
            if (std::abs(r->amount - amount) < 0.0001)
                return t;
        return nullptr;
    };
    EXPECT_EQ(twinOf(-99.5), made.get());
    EXPECT_EQ(twinOf(-88.25), changedAmount.get());
    EXPECT_EQ(twinOf(-44.0), changedDate.get());
    EXPECT_EQ(twinOf(-77.0), nullptr);
    EXPECT_EQ(twinOf(-55.0), nullptr);
    EXPECT_EQ(twinOf(-66.0), nullptr);
    EXPECT_EQ(twinOf(-33.0), before.get());
    EXPECT_EQ(twinOf(-32.0), nullptr);
    EXPECT_EQ(twinOf(-31.0), after.get());
    std::sort(sameDay.begin(), sameDay.end(), [](const auto& a, const auto& b) { return a->GID() < b->GID(); });
    std::set<const Transaction*> sameDayTwins;
    for (const auto& [r, t] : fromRows)
        if (std::abs(r->amount + 21.0) < 0.0001)
            sameDayTwins.insert(t);
    EXPECT_EQ(sameDayTwins, (std::set<const Transaction*>{sameDay[0].get(), sameDay[1].get()}));
    EXPECT_GT(fromRows.size(), 12u);

    ASSERT_EQ(checking->transactionsHistory().size(), 50u);  // the set in memory: the objects answer
    EXPECT_EQ(pairs(), fromRows);
}

} // namespace
