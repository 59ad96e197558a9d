// Predicates, sort orders, counts and sums: the SQL form and the in-memory
// form (used for unsaved changes) must agree, and no value ever becomes SQL.
#include "TestModel.h"
#include "support/StoreChecks.h"
#include "platform/store/SqlTranslator.h"
#include "support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sqlite3.h>

namespace {

struct Zoo {
    std::shared_ptr<Person> ann, bob;
    std::shared_ptr<Toy> ball;
};

Zoo fill(TestStore& s)
{
    Zoo z;
    z.ann = s.add<Person>();
    z.ann->setName("Ann");
    z.bob = s.add<Person>();
    z.bob->setName("Bob");
    z.ball = s.add<Toy>();
    z.ball->setName("ball");
    struct Row { const char* name; int legs; double weight; bool dog; std::shared_ptr<Person> owner; };
    const Row rows[] = {
        {"Rex", 4, 30.5, true, z.ann},
        {"rexy", 3, 2.25, false, z.ann},
        {"Tom", 4, 4.0, false, z.bob},
        {"Émile", 4, 8.0, true, nullptr},
        {nullptr, 0, 0.0, true, nullptr},
    };
    for (const Row& r : rows) {
        std::shared_ptr<Animal> a = r.dog ? std::static_pointer_cast<Animal>(s.add<Dog>()) : std::static_pointer_cast<Animal>(s.add<Cat>());
        if (r.name)
            a->setName(QString::fromUtf8(r.name));
        a->setLegs(r.legs);
        a->setWeight(r.weight);
        a->setBorn(Date(1000.0 * r.legs));
        a->setCode(r.name ? QString::fromUtf8(r.name).toUpper() : QString());
        if (r.owner)
            a->setOwner(r.owner);
        if (r.name && QString::fromUtf8(r.name) == QLatin1String("Tom"))
            a->addToysObject(z.ball);
    }
    return z;
}

QStringList names(const std::vector<ManagedObjectPtr>& objects)
{
    QStringList out;
    for (const auto& o : objects)
        out << (o->valueForKey("name").isValid() ? o->valueForKey("name").toString() : QStringLiteral("-"));
    return out;
}

// A new object with its name and code.
template <typename Ptr>
Ptr named(Ptr object, const char* name, const char* code)
{
    object->setName(QString::fromUtf8(name));
    object->setCode(QString::fromUtf8(code));
    return object;
}

} // namespace

TEST(StoreQuery, PredicatesMeanTheSameInSqlAndInMemory)
{
    TestStore s(QStringLiteral("query-predicates"));
    Zoo z = fill(s);
    using P = Predicate;
    struct Case { const char* what; Predicate p; QStringList expected; };
    std::vector<Case> cases = {
        {"eq", P::compare("name", P::Eq, "Rex"), {"Rex"}},
        {"eq folded", P::compare("code", P::Eq, "rexy", P::CaseInsensitive), {"rexy"}},
        {"ne keeps nothing-valued", P::compare("name", P::Ne, "Rex"), {"-", "rexy", "Tom", "Émile"}},
        {"lt", P::compare("weight", P::Lt, 4.0), {"-", "rexy"}},
        {"ge int", P::compare("legs", P::Ge, 4), {"Rex", "Tom", "Émile"}},
        {"date", P::compare("born", P::Lt, Date(3500)), {"-", "rexy"}},
        {"contains ci", P::compare("name", P::Contains, "EX", P::CaseInsensitive), {"Rex", "rexy"}},
        {"contains cs", P::compare("name", P::Contains, "ex"), {"Rex", "rexy"}},
        {"begins cs", P::compare("name", P::BeginsWith, "R"), {"Rex"}},
        {"ends ci unicode", P::compare("name", P::EndsWith, "MILE", P::CaseInsensitive), {"Émile"}},
        {"in", P::in("legs", QVariantList{3, 0}), {"-", "rexy"}},
        {"null", P::isNull("name"), {"-"}},
        {"not null and", P::notNull("name") && P::compare("legs", P::Eq, 4), {"Rex", "Tom", "Émile"}},
        {"or / not", P::compare("name", P::Eq, "Tom") || !P::compare("legs", P::Gt, 0), {"-", "Tom"}},
        {"to-one object", P::compare("owner", P::Eq, z.ann), {"Rex", "rexy"}},
        {"to-one none", P::isNull("owner"), {"-", "Émile"}},
        {"to-one in", P::inObjects("owner", std::vector<ManagedObjectPtr>{z.ann, z.bob}), {"Rex", "rexy", "Tom"}},
        {"key path", P::compare("owner.name", P::Eq, "Bob"), {"Tom"}},
        {"any", P::any("toys", P::compare("name", P::Eq, "ball")), {"Tom"}},
        {"contains member", P::contains("toys", z.ball), {"Tom"}},
        {"kind", P::entityIs("Cat"), {"rexy", "Tom"}},
        {"false", P::falsePredicate(), {}},
        {"contains ignoring marks", P::compare("name", P::Contains, "emi", P::CaseInsensitive | P::DiacriticInsensitive), {"Émile"}},
        {"marks in the pattern", P::compare("name", P::Contains, "RÈX", P::CaseInsensitive | P::DiacriticInsensitive), {"Rex", "rexy"}},
        {"marks still differ in letters", P::compare("name", P::Contains, "mo", P::CaseInsensitive | P::DiacriticInsensitive), {}},
    };
    auto run = [&](const char* phase) {
        for (const Case& c : cases) {
            auto got = names(s.ctx().executeFetchRequest(FetchRequest("Animal", c.p, {SortDescriptor("legs"), SortDescriptor("name")})));
            QStringList want = c.expected;
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << phase << ": " << c.what;
            EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Animal", c.p)), want.size()) << phase << ": " << c.what;
        }
    };
    run("unsaved");
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    z.ann = s.ctx().fetch<Person>(FetchRequest("Person", P::compare("name", P::Eq, "Ann")))[0];
    z.bob = s.ctx().fetch<Person>(FetchRequest("Person", P::compare("name", P::Eq, "Bob")))[0];
    z.ball = s.ctx().fetch<Toy>(FetchRequest("Toy"))[0];
    // The cases above hold their objects; rebuild those that name objects.
    cases[14].p = P::compare("owner", P::Eq, z.ann);
    cases[16].p = P::inObjects("owner", std::vector<ManagedObjectPtr>{z.ann, z.bob});
    cases[19].p = P::contains("toys", z.ball);
    run("saved");
}

TEST(StoreQuery, SortLimitAndAggregatesFollowUnsavedChanges)
{
    TestStore s(QStringLiteral("query-aggregates"));
    fill(s);
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    auto sorted = names(s.ctx().executeFetchRequest(FetchRequest("Animal", {}, {SortDescriptor("weight", false)})));
    EXPECT_EQ(sorted, QStringList({"Rex", "Émile", "Tom", "rexy", "-"}));
    FetchRequest ci("Animal", Predicate::notNull("name"), {SortDescriptor("name", true, true)});
    EXPECT_EQ(names(s.ctx().executeFetchRequest(ci)), QStringList({"Rex", "rexy", "Tom", "Émile"}));
    FetchRequest top("Animal", {}, {SortDescriptor("weight", false)});
    top.fetchLimit = 2;
    EXPECT_EQ(names(s.ctx().executeFetchRequest(top)), QStringList({"Rex", "Émile"}));

    const FetchRequest dogs("Dog");
    EXPECT_DOUBLE_EQ(s.ctx().sumForFetchRequest(dogs, "weight"), 38.5);
    // An unsaved change, a deletion and an insertion all count at once.
    auto all = s.ctx().fetch<Animal>(FetchRequest("Animal", {}, {SortDescriptor("weight", false)}));
    all[0]->setWeight(100);              // Rex 30.5 -> 100
    s.ctx().deleteObject(all[1]);         // Émile 8 gone
    auto pup = s.add<Dog>();
    pup->setWeight(1.5);
    pup->setName("Pup");
    EXPECT_DOUBLE_EQ(s.ctx().sumForFetchRequest(dogs, "weight"), 101.5);
    EXPECT_EQ(s.ctx().countForFetchRequest(dogs), 3);
    EXPECT_EQ(names(s.ctx().executeFetchRequest(top)), QStringList({"Rex", "Tom"}));
    auto heavy = names(s.ctx().executeFetchRequest(FetchRequest("Animal", Predicate::compare("weight", Predicate::Gt, 50.0))));
    EXPECT_EQ(heavy, QStringList({"Rex"}));
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    EXPECT_DOUBLE_EQ(s.ctx().sumForFetchRequest(dogs, "weight"), 101.5);
    EXPECT_EQ(s.ctx().countForFetchRequest(dogs), 3);
}

TEST(StoreQuery, OutsideTextNeverBecomesSql)
{
    TestStore s(QStringLiteral("query-injection"));
    const QStringList nasty = {
        QStringLiteral("O'Brien"),
        QStringLiteral("Robert'); DROP TABLE Z_Toy;--"),
        QStringLiteral("100% \"sure\""),
        QStringLiteral("_%_"),
        QStringLiteral("\\' OR '1'='1"),
        QStringLiteral("x\" OR 1=1 --"),
        QStringLiteral("semi;colon/*comment*/"),
    };
    for (const QString& n : nasty) {
        auto d = s.add<Dog>();
        d->setName(n);
        d->setCode(n);
        s.add<Toy>()->setName(n);
    }
    s.add<Dog>()->setName("plain");
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Toy")), nasty.size());
    for (const QString& n : nasty) {
        auto byName = names(s.ctx().executeFetchRequest(FetchRequest("Dog", Predicate::compare("name", Predicate::Eq, n))));
        EXPECT_EQ(byName, QStringList({n})) << n.toStdString();
        auto byCode = names(s.ctx().executeFetchRequest(FetchRequest("Base", Predicate::compare("code", Predicate::Eq, n.toLower(), Predicate::CaseInsensitive))));
        EXPECT_EQ(byCode, QStringList({n})) << n.toStdString();
        auto contains = names(s.ctx().executeFetchRequest(FetchRequest("Dog", Predicate::compare("name", Predicate::Contains, n))));
        EXPECT_EQ(contains, QStringList({n})) << n.toStdString();
    }
    // Wildcards of LIKE mean nothing here.
    EXPECT_EQ(names(s.ctx().executeFetchRequest(FetchRequest("Dog", Predicate::compare("name", Predicate::Contains, "%")))),
              QStringList({"100% \"sure\"", "_%_"}));
    EXPECT_TRUE(s.ctx().executeFetchRequest(FetchRequest("Dog", Predicate::compare("name", Predicate::Eq, "' OR 1=1 --"))).empty());
}

// Sums and counts asked for again and again (as balances are) are answered
// from what the context remembers, carried across its saves; whatever
// happens to the rows, they equal a count by a context that never asked
// before (which reads the totals the file keeps, each checked against its
// query on the rows), and with unsaved changes they equal a walk over the
// objects.
TEST(StoreQuery, RememberedSumsEqualAFreshCountThroughSavesAndOtherWriters)
{
    TestStore s(QStringLiteral("query-remembered"));
    std::vector<std::shared_ptr<Person>> owners;
    for (const char* name : {"Ann", "Bob", "Cid"}) {
        owners.push_back(s.add<Person>());
        owners.back()->setName(name);
    }
    ASSERT_TRUE(s.ctx().save());
    std::mt19937 rng(1215);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    // One owner's animals of one number of legs, as a balance asks for one
    // account's rows of one status; and a condition through another table,
    // which is never remembered.
    auto requests = [&] {
        std::vector<FetchRequest> out;
        for (const auto& o : owners)
            for (int legs : {3, 4})
                out.emplace_back("Animal", Predicate::compare("owner", Predicate::Eq, o) && Predicate::compare("legs", Predicate::Eq, legs));
        out.emplace_back("Dog");
        out.emplace_back("Animal", Predicate::compare("owner.name", Predicate::Eq, QStringLiteral("Bob")));
        return out;
    };
    auto byObjects = [&](const FetchRequest& r, double* count) {
        double sum = 0;
        *count = 0;
        for (const auto& o : s.ctx().executeFetchRequest(r)) {
            sum += o->valueForKey("weight").toDouble();
            *count += 1;
        }
        return sum;
    };
    int kept = 0;
    for (int step = 0; step < 300; ++step) {
        auto animals = s.ctx().fetch<Animal>(FetchRequest("Animal"));
        const size_t what = pick(animals.empty() ? 1 : 5);
        if (what == 0 || animals.empty()) {
            std::shared_ptr<Animal> a = pick(2) ? std::static_pointer_cast<Animal>(s.add<Dog>()) : std::static_pointer_cast<Animal>(s.add<Cat>());
            a->setLegs(3 + int(pick(2)));
            a->setWeight(double(pick(100000)) / 100.0);
            a->setOwner(owners[pick(owners.size())]);
        } else if (what == 1) {
            animals[pick(animals.size())]->setWeight(double(pick(100000)) / 100.0);
        } else if (what == 2) {
            animals[pick(animals.size())]->setOwner(pick(4) ? owners[pick(owners.size())] : nullptr);
        } else if (what == 3) {
            animals[pick(animals.size())]->setLegs(3 + int(pick(2)));
        } else {
            s.ctx().deleteObject(animals[pick(animals.size())]);
        }
        if (step % 5 == 4)
            owners[pick(owners.size())]->setName(pick(2) ? QStringLiteral("Bob") : QStringLiteral("Ann"));
        // Unsaved: the sums count the changes as the objects do.
        for (const FetchRequest& r : requests()) {
            double count = 0;
            const double sum = byObjects(r, &count);
            ASSERT_NEAR(s.ctx().sumForFetchRequest(r, "weight"), sum, 1e-9) << "step " << step;
            ASSERT_EQ(double(s.ctx().countForFetchRequest(r)), count) << "step " << step;
        }
        if (pick(3) == 0)
            continue;  // the changes wait for a later save
        ASSERT_TRUE(s.ctx().save());
        if (step % 20 == 19) {
            // Another connection writes to the file; then this connection
            // writes past its context.
            sqlite3* other = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(s.path).constData(), &other), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(other, "UPDATE Z_Animal SET weight = weight + 1", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
            ASSERT_TRUE(s.ctx().persistentStore()->exec("UPDATE Z_Animal SET weight = weight * 2 WHERE legs = 3"));
            owners.clear();
            s.ctx().refreshAllObjects();
            owners = s.ctx().fetch<Person>(FetchRequest("Person"));
        }
        // What the file keeps is what its queries count now.
        kept = std::max(kept, testsupport::expectKeptTotalsMatchTheirRows(s.path));
        auto fresh = ManagedObjectContext::openReadOnly(s.path, testModel());
        ASSERT_TRUE(fresh);
        for (const FetchRequest& r : requests()) {
            ASSERT_NEAR(s.ctx().sumForFetchRequest(r, "weight"), fresh->sumForFetchRequest(r, "weight"), 1e-9) << "step " << step;
            ASSERT_EQ(s.ctx().countForFetchRequest(r), fresh->countForFetchRequest(r)) << "step " << step;
        }
    }
    EXPECT_GT(kept, 0);
}

namespace {

int keptTotalsOf(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("SELECT count(*) FROM ") + KeptTotals::kTable;
    int n = -1;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}


} // namespace

// A new process reads the totals the file keeps instead of summing the rows;
// any write to the rows, by any connection, drops them; a file without them
// (written before they were kept) gains them on its first open for writing;
// a migration forgets them.
TEST(StoreQuery, TotalsKeptInTheFileServeTheNextOpenUntilAnyWrite)
{
    TestStore s(QStringLiteral("query-kept"), 1);
    auto ann = s.add<Person>();
    ann->setName("Ann");
    for (int i = 0; i < 6; ++i) {
        auto a = s.add<Dog>();
        a->setOwner(ann);
        a->setLegs(3 + i % 2);
        a->setWeight(1.25 * i);
    }
    ASSERT_TRUE(s.ctx().save());
    const auto request = [&] { return FetchRequest("Animal", Predicate::compare("owner", Predicate::Eq, s.ctx().fetch<Person>(FetchRequest("Person"))[0])); };
    EXPECT_DOUBLE_EQ(s.ctx().sumForFetchRequest(request(), "weight"), 18.75);
    EXPECT_EQ(keptTotalsOf(s.path), 0);  // summed, not written yet
    ASSERT_TRUE(s.ctx().save());         // nothing changed: the totals are written
    EXPECT_EQ(testsupport::expectKeptTotalsMatchTheirRows(s.path), 1);

    // The next open reads the kept total: a total changed behind the store
    // shows through (nothing else would change it).
    ASSERT_TRUE(execPlain(s.path, "UPDATE Z_SAVED_TOTALS SET total = total + 1000"));
    s.reopen();
    EXPECT_DOUBLE_EQ(s.ctx().sumForFetchRequest(request(), "weight"), 1018.75);
    ASSERT_TRUE(execPlain(s.path, "UPDATE Z_SAVED_TOTALS SET total = total - 1000"));
    s.reopen();

    // A row written by plain SQL, a save that changes a row of the table,
    // and a delete: each leaves the file keeping only right totals.
    ASSERT_TRUE(execPlain(s.path, "UPDATE Z_Animal SET weight = weight + 1 WHERE legs = 3"));
    EXPECT_EQ(keptTotalsOf(s.path), 0);
    s.reopen();
    EXPECT_DOUBLE_EQ(s.ctx().sumForFetchRequest(request(), "weight"), 21.75);
    auto animals = s.ctx().fetch<Animal>(FetchRequest("Animal"));
    animals[0]->setWeight(100);
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(testsupport::expectKeptTotalsMatchTheirRows(s.path), 1);
    s.ctx().deleteObject(animals[1]);
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(testsupport::expectKeptTotalsMatchTheirRows(s.path), 1);
    // A save of another table keeps them as they are.
    s.ctx().fetch<Person>(FetchRequest("Person"))[0]->setName("Anna");
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(testsupport::expectKeptTotalsMatchTheirRows(s.path), 1);
    const double before = s.ctx().sumForFetchRequest(request(), "weight");

    // A file as an earlier program left it: no table of totals, no triggers.
    s.context.reset();
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(s.path).constData(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'", -1, &st, nullptr);
        QStringList triggers;
        while (sqlite3_step(st) == SQLITE_ROW)
            triggers << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        for (const QString& t : triggers)
            sqlite3_exec(db, ("DROP TRIGGER \"" + t + "\"").toUtf8().constData(), nullptr, nullptr, nullptr);
        ASSERT_FALSE(triggers.isEmpty());
        sqlite3_close(db);
    }
    ASSERT_TRUE(execPlain(s.path, "DROP TABLE Z_SAVED_TOTALS"));
    ASSERT_TRUE(execPlain(s.path, "UPDATE Z_Animal SET weight = weight + 2"));
    EXPECT_TRUE(ManagedObjectContext::openReadOnly(s.path, testModel(1)));  // a reader needs none
    s.reopen();
    const double after = s.ctx().sumForFetchRequest(request(), "weight");
    EXPECT_DOUBLE_EQ(after, before + 2 * double(s.ctx().countForFetchRequest(request())));
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(testsupport::expectKeptTotalsMatchTheirRows(s.path), 2);  // the sum and the count
    ASSERT_TRUE(execPlain(s.path, "UPDATE Z_Animal SET weight = weight + 5 WHERE Z_PK = (SELECT min(Z_PK) FROM Z_Animal)"));
    EXPECT_EQ(keptTotalsOf(s.path), 0);

    // A migration forgets what was kept.
    s.ctx().sumForFetchRequest(request(), "weight");
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(keptTotalsOf(s.path), 1);
    s.reopen(2);
    EXPECT_EQ(keptTotalsOf(s.path), 0);
    EXPECT_DOUBLE_EQ(s.ctx().sumForFetchRequest(request(), "weight"), after + 5);
}

// A remembered total whose request names an object that was let go and
// fetched again (a refresh of the context) still counts the changes to the
// rows it names, in memory and in the file.
TEST(StoreQuery, ARememberedTotalFollowsItsRowsAfterTheirObjectsAreFetchedAgain)
{
    TestStore s(QStringLiteral("query-refetched"));
    auto ann = s.add<Person>();
    ann->setName("Ann");
    for (int i = 0; i < 4; ++i) {
        auto a = s.add<Dog>();
        a->setOwner(ann);
        a->setWeight(1.0 + i);
    }
    ASSERT_TRUE(s.ctx().save());
    const FetchRequest request("Animal", Predicate::compare("owner", Predicate::Eq, ann));
    EXPECT_DOUBLE_EQ(s.ctx().sumForFetchRequest(request, "weight"), 10.0);
    ann.reset();
    s.ctx().refreshAllObjects();
    auto animals = s.ctx().fetch<Animal>(FetchRequest("Animal", {}, {SortDescriptor("weight", true)}));
    ASSERT_EQ(animals.size(), 4u);
    animals[0]->setWeight(100.0);
    ASSERT_TRUE(s.ctx().save());
    EXPECT_DOUBLE_EQ(s.ctx().sumForFetchRequest(request, "weight"), 109.0);
    EXPECT_EQ(testsupport::expectKeptTotalsMatchTheirRows(s.path), 1);
}

// The kept totals through the ways the program writes: plain saves, held
// saves committed or taken back, a change journal's undo, and a new open
// after each of them. After every step each total the file keeps is its
// query run on the rows, and a context opened anew sums what SQL sums.
TEST(StoreQuery, KeptTotalsEqualTheirRowsThroughHeldSavesUndoAndReopening)
{
    TestStore s(QStringLiteral("query-kept-random"));
    for (const char* name : {"Ann", "Bob"})
        s.add<Person>()->setName(name);
    ASSERT_TRUE(s.ctx().save());
    std::mt19937 rng(1217);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    auto owners = [&] { return s.ctx().fetch<Person>(FetchRequest("Person", {}, {SortDescriptor("name", true)})); };
    auto requests = [&] {
        std::vector<FetchRequest> out;
        for (const auto& o : owners())
            for (int legs : {3, 4})
                out.emplace_back("Animal", Predicate::compare("owner", Predicate::Eq, o) && Predicate::compare("legs", Predicate::Eq, legs));
        out.emplace_back("Cat");
        return out;
    };
    auto plainSum = [&](const FetchRequest& r) {
        double sum = 0;
        for (const auto& o : s.ctx().executeFetchRequest(r))
            sum += o->valueForKey("weight").toDouble();
        return sum;
    };
    auto change = [&] {
        auto animals = s.ctx().fetch<Animal>(FetchRequest("Animal"));
        const size_t what = animals.empty() ? 0 : pick(4);
        if (what == 0) {
            std::shared_ptr<Animal> a = pick(2) ? std::static_pointer_cast<Animal>(s.add<Dog>()) : std::static_pointer_cast<Animal>(s.add<Cat>());
            a->setLegs(3 + int(pick(2)));
            a->setWeight(double(pick(100000)) / 100.0);
            a->setOwner(owners()[pick(2)]);
        } else if (what == 1) {
            animals[pick(animals.size())]->setWeight(double(pick(100000)) / 100.0);
        } else if (what == 2) {
            animals[pick(animals.size())]->setLegs(3 + int(pick(2)));
        } else {
            s.ctx().deleteObject(animals[pick(animals.size())]);
        }
    };
    auto askAll = [&] {
        for (const FetchRequest& r : requests())
            s.ctx().sumForFetchRequest(r, "weight");
    };
    int kept = 0;
    for (int step = 0; step < 120; ++step) {
        askAll();
        const size_t how = pick(5);
        if (how == 0) {
            // A held save of a few steps, committed or taken back.
            ASSERT_TRUE(s.ctx().beginHeldSave());
            for (size_t i = 0, n = 1 + pick(4); i < n; ++i) {
                change();
                askAll();
                ASSERT_TRUE(s.ctx().save());
            }
            if (pick(2))
                ASSERT_TRUE(s.ctx().commitHeldSave());
            else
                s.ctx().rollbackHeldSave();
            ASSERT_TRUE(s.ctx().save());
        } else if (how == 1) {
            // A journaled stretch taken back, then saved.
            ASSERT_TRUE(s.ctx().beginChangeJournal());
            s.ctx().resumeChangeJournal();
            change();
            change();
            askAll();
            s.ctx().pauseChangeJournal();
            s.ctx().undoChangeJournal();
            ASSERT_TRUE(s.ctx().save());
        } else {
            change();
            ASSERT_TRUE(s.ctx().save());
        }
        kept = std::max(kept, testsupport::expectKeptTotalsMatchTheirRows(s.path));
        if (step % 10 == 9) {
            s.reopen();
            for (const FetchRequest& r : requests())
                ASSERT_NEAR(s.ctx().sumForFetchRequest(r, "weight"), plainSum(r), 1e-9) << "step " << step;
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(kept, 0);
}

// A covering index holds no data: it leaves the schema digest alone (no
// migration), and a file without it gains it when opened for writing.
TEST(StoreQuery, ACoveringIndexIsMadeOnOpenWithoutAMigration)
{
    auto declare = [](bool withIndex) {
        return ManagedObjectModel::build("Indexed", 1, [withIndex](ManagedObjectModel& m) {
            auto e = m.addEntity("Row", {}, makeObject<ManagedObject>());
            e.attribute("kind", AttributeType::Integer).attribute("amount", AttributeType::Double);
            if (withIndex)
                e.coveringIndex({"kind", "amount"});
        });
    };
    const auto plain = declare(false);
    const auto indexed = declare(true);
    EXPECT_EQ(plain->versionHash(), indexed->versionHash());
    auto indexNames = [](const QString& path) {
        QStringList names;
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'Z_Row_kind_amount'", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return names;
    };
    const QString path = QDir(testsupport::freshFolder(QStringLiteral("query-covering"))).filePath(QStringLiteral("rows.sqlite"));
    {
        Error e;
        ASSERT_TRUE(PersistentStore::open(path, plain, PersistentStore::Mode::ReadWrite, &e)) << e.message.toStdString();
    }
    EXPECT_TRUE(indexNames(path).isEmpty());
    {
        bool migrated = true;
        Error e;
        ASSERT_TRUE(PersistentStore::open(path, indexed, PersistentStore::Mode::ReadOnly, &e)) << e.message.toStdString();
        EXPECT_TRUE(indexNames(path).isEmpty());  // a reader leaves the file alone
        ASSERT_TRUE(PersistentStore::open(path, indexed, PersistentStore::Mode::ReadWrite, &e, &migrated)) << e.message.toStdString();
        EXPECT_FALSE(migrated);
    }
    EXPECT_EQ(indexNames(path), QStringList({"Z_Row_kind_amount"}));
}

// Equality fetches on an indexed text attribute look up the unsaved inserted
// objects by value (an update inserting thousands fetches for each): they
// must still see every insert, value change, delete and journal undo.
TEST(StoreQuery, EqualityOnAnIndexedTextFollowsUnsavedInsertsThroughEveryChange)
{
    TestStore s(QStringLiteral("query-inserted-index"));
    auto coded = [&](const QString& code, int options = Predicate::None, Predicate more = {}) {
        Predicate p = Predicate::compare("code", Predicate::Eq, code, options);
        if (!more.isEmpty())
            p = p && more;
        return names(s.ctx().executeFetchRequest(FetchRequest("Animal", p, {SortDescriptor("name")})));
    };
    auto rex = s.add<Dog>();
    rex->setName("Rex");
    rex->setCode("R1");
    EXPECT_EQ(coded("R1"), QStringList{"Rex"});
    auto tom = s.add<Cat>();  // inserted once the lookup is in use
    tom->setName("Tom");
    tom->setCode("t1");
    EXPECT_EQ(coded("T1", Predicate::CaseInsensitive), QStringList{"Tom"});
    EXPECT_TRUE(coded("T1").isEmpty());
    rex->setCode("R2");
    EXPECT_TRUE(coded("R1").isEmpty());
    EXPECT_EQ(coded("R2"), QStringList{"Rex"});
    EXPECT_EQ(coded("R2", Predicate::None, Predicate::compare("name", Predicate::Eq, QStringLiteral("Rex"))), QStringList{"Rex"});
    EXPECT_TRUE(coded("R2", Predicate::None, Predicate::compare("name", Predicate::Eq, QStringLiteral("Tom"))).isEmpty());
    s.ctx().deleteObject(tom);
    EXPECT_TRUE(coded("t1").isEmpty());

    // A journal taken back: what it inserted goes, what it changed returns.
    ASSERT_TRUE(s.ctx().beginChangeJournal());
    s.ctx().resumeChangeJournal();
    auto pup = s.add<Dog>();
    pup->setName("Pup");
    pup->setCode("P1");
    rex->setCode("R3");
    s.ctx().pauseChangeJournal();
    EXPECT_EQ(coded("P1"), QStringList{"Pup"});
    EXPECT_EQ(coded("R3"), QStringList{"Rex"});
    s.ctx().undoChangeJournal();
    EXPECT_TRUE(coded("P1").isEmpty());
    EXPECT_TRUE(coded("R3").isEmpty());
    EXPECT_EQ(coded("R2"), QStringList{"Rex"});

    // Saved rows come from SQL, new ones from memory, each once.
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(coded("R2"), QStringList{"Rex"});
    auto second = s.add<Dog>();
    second->setName("Rex II");
    second->setCode("R2");
    EXPECT_EQ(coded("r2", Predicate::CaseInsensitive), (QStringList{"Rex", "Rex II"}));
}

// Text matches in SQL read ASCII values on their bytes and others as text:
// over random texts of both kinds, every operation and option must keep the
// same rows in SQL as on the objects, with the pattern bound once for all rows.
TEST(StoreQuery, TextMatchesAgreeWithTheObjectsOnRandomTexts)
{
    TestStore s(QStringLiteral("query-text-matches"));
    // Letters of both cases, a tab, wildcards of LIKE, marks precomposed and
    // combining, a sharp s, the Kelvin sign, a ligature and a no-break space.
    const QStringList pieces = {"a", "B", "e", "E", " ", "\t", "%", "_", "x", "Z", "\u00e9", "E\u0301", "\u00df", "\u212a", "k", "\ufb01", "fi", "\u00a0"};
    std::mt19937 random(20261215);
    auto text = [&](int maxPieces) {
        QString out;
        const int n = int(random() % unsigned(maxPieces + 1));
        for (int i = 0; i < n; ++i)
            out += pieces[int(random() % unsigned(pieces.size()))];
        return out;
    };
    QStringList values;
    for (int i = 0; i < 300; ++i) {
        values << text(6);
        s.add<Dog>()->setName(values.back());
    }
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    std::vector<QString> patterns = {"", "e", "E", "ee", "%", "_", "k", "\u212a", "ss", "\u00e9", "fi", " ", "\t", "a b"};
    for (int i = 0; i < 40; ++i)
        patterns.push_back(i % 2 ? values[int(random() % unsigned(values.size()))].mid(1, 2) : text(2));
    using P = Predicate;
    const struct {
        const char* what;
        P::Op op;
        int options;
    } kinds[] = {
        {"contains", P::Contains, P::None},
        {"contains ci", P::Contains, P::CaseInsensitive},
        {"contains loose", P::Contains, P::CaseInsensitive | P::DiacriticInsensitive},
        {"begins ci", P::BeginsWith, P::CaseInsensitive},
        {"ends", P::EndsWith, P::None},
    };
    auto stored = s.ctx().fetch<Dog>(FetchRequest("Dog"));
    ASSERT_EQ(stored.size(), size_t(values.size()));
    for (const auto& kind : kinds) {
        for (const QString& pattern : patterns) {
            const P p = P::compare("name", kind.op, pattern, kind.options);
            int inMemory = 0;
            for (const auto& d : stored)
                inMemory += evaluatePredicate(p, d.get()) ? 1 : 0;
            EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Dog", p)), inMemory) << kind.what << " '" << pattern.toStdString() << "'";
            FetchRequest scan("Dog", p);
            scan.scansTable = true;
            EXPECT_EQ(int(s.ctx().executeFetchRequest(scan).size()), inMemory) << kind.what << " '" << pattern.toStdString() << "'";
        }
    }
}

// Equality fetches on a text looked up in bulk (prefetchByValue) answer the
// saved rows from memory: through every change of the unsaved objects, the
// steps of a held save and their rollback, each answer must be the one SQL
// gives (the same request as a one-value "in", which is always asked of SQL),
// rows and order alike, for the asked entity, the kinds below it and either
// letter case. The same holds with a census of the saved values taken
// before the changes (only values in it are asked of SQL).
TEST(StoreQuery, EqualityOnValuesLookedUpInBulkAnswersAsSqlThroughEveryChange)
{
    for (const bool census : {false, true}) {
        SCOPED_TRACE(census ? "with a census" : "without a census");
        TestStore s(census ? QStringLiteral("query-bulk-values-census") : QStringLiteral("query-bulk-values"));
        // The same code on rows of both tables of the abstract root.
        auto rex = named(s.add<Dog>(), "Rex", "R1");
        auto tom = named(s.add<Cat>(), "Tom", "t1");
        auto ann = named(s.add<Person>(), "Ann", "R1");
        named(s.add<Cat>(), "Kit", "K1");
        ASSERT_TRUE(s.ctx().save());
        if (census) {
            // More saved values than allowed give none.
            EXPECT_FALSE(s.ctx().beginValueCensus("Base", "code", 2));
            EXPECT_FALSE(s.ctx().hasValueCensus());
            EXPECT_FALSE(s.ctx().beginValueCensus("Animal", "name", 100));
            ASSERT_TRUE(s.ctx().beginValueCensus("Base", "code", 3));
            EXPECT_TRUE(s.ctx().hasValueCensus());
        }
        const QStringList codes{"R1", "r1", "T1", "P1", "X9", "K1", "Q1"};
        std::shared_ptr<Dog> pup;

        struct Step {
            const char* name;
            std::function<void()> change;
        };
        const Step steps[] = {
            {"saved rows only", [] {}},
            {"an unsaved insert", [&] { pup = named(s.add<Dog>(), "Pup", "P1"); }},
            {"a second object of an asked value", [&] { named(s.add<Person>(), "Pat", "p1"); }},
            {"a saved object takes another value", [&] { rex->setCode("X9"); }},
            {"a saved object deleted", [&] { s.ctx().deleteObject(tom); }},
            {"an unsaved insert deleted", [&] { s.ctx().deleteObject(pup); }},
            {"a held save and its first step", [&] {
                 ASSERT_TRUE(s.ctx().beginHeldSave());
                 ASSERT_TRUE(s.ctx().save());
             }},
            {"an insert after the step", [&] { named(s.add<Cat>(), "Tia", "T1"); }},
            {"a second step", [&] { ASSERT_TRUE(s.ctx().save()); }},
            {"a written object changed again", [&] { ann->setCode("Q1"); }},
            {"the held save taken back", [&] { s.ctx().rollbackHeldSave(); }},
            {"a journal taken back", [&] {
                 ASSERT_TRUE(s.ctx().beginChangeJournal());
                 s.ctx().resumeChangeJournal();
                 named(s.add<Dog>(), "Bo", "K1");
                 ann->setCode("R1");
                 s.ctx().pauseChangeJournal();
                 s.ctx().prefetchByValue("Base", "code", codes);
                 s.ctx().undoChangeJournal();
             }},
            {"everything saved", [&] { ASSERT_TRUE(s.ctx().save()); }},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            // Let go of by saves and rollbacks: asked again, as the sync update
            // asks for each few commands.
            ASSERT_TRUE(s.ctx().prefetchByValue("Base", "code", codes));
            EXPECT_TRUE(s.ctx().hasPrefetchedValues());
            EXPECT_EQ(s.ctx().prefetchedValueCount(), size_t(6));  // "R1" and "r1" are one value
            for (const char* entity : {"Base", "Animal", "Dog", "Person"})
                for (const QString& code : codes)
                    for (int options : {int(Predicate::None), int(Predicate::CaseInsensitive)})
                        for (int limit : {0, 1}) {
                            SCOPED_TRACE(QStringLiteral("%1 %2 options %3 limit %4").arg(entity, code).arg(options).arg(limit).toStdString());
                            FetchRequest equal(entity, Predicate::compare("code", Predicate::Eq, code, options));
                            FetchRequest asSql(entity, Predicate::in("code", {code}, options));
                            equal.fetchLimit = asSql.fetchLimit = limit;
                            EXPECT_EQ(names(s.ctx().executeFetchRequest(equal)), names(s.ctx().executeFetchRequest(asSql)));
                        }
        }
        // Whatever was asked, a save lets go of it.
        ASSERT_TRUE(s.ctx().prefetchByValue("Base", "code", codes));
        named(s.add<Cat>(), "Zed", "Z1");
        ASSERT_TRUE(s.ctx().save());
        EXPECT_FALSE(s.ctx().hasPrefetchedValues());
        // A value saved after the census was taken is asked of SQL.
        ASSERT_TRUE(s.ctx().prefetchByValue("Base", "code", {"z1"}));
        EXPECT_EQ(names(s.ctx().executeFetchRequest(FetchRequest("Base", Predicate::compare("code", Predicate::Eq, QStringLiteral("Z1"),
                                                                                            Predicate::CaseInsensitive)))),
                  QStringList({"Zed"}));
        // Values reach SQL whole, whatever characters they hold.
        const char* odd = "Q\"1\\ \u00e9,]";
        named(s.add<Cat>(), "Odd", odd);
        ASSERT_TRUE(s.ctx().save());
        ASSERT_TRUE(s.ctx().prefetchByValue("Base", "code", {QString::fromUtf8(odd), "Z1"}));
        EXPECT_EQ(names(s.ctx().executeFetchRequest(FetchRequest("Base", Predicate::compare("code", Predicate::Eq, QString::fromUtf8(odd))))),
                  QStringList({"Odd"}));
        // Only a text with a case-folded index is looked up so.
        EXPECT_FALSE(s.ctx().prefetchByValue("Animal", "name", codes));
        EXPECT_FALSE(s.ctx().hasPrefetchedValues());
        s.ctx().endValueCensus();
        EXPECT_FALSE(s.ctx().hasValueCensus());
    }
}

// The steps of a held save keep what was looked up in bulk, carried to what
// each step wrote (asked once, as a sync update asks): inserts of an asked
// value in either table, in the order SQL gives, a saved object changed onto
// an asked value and away from one, deletions; the held save's end lets go.
TEST(StoreQuery, ValuesLookedUpInBulkAreCarriedOverTheStepsOfAHeldSave)
{
    TestStore s(QStringLiteral("query-bulk-held"));
    named(s.add<Person>(), "Ann", "A1");
    auto rex = named(s.add<Dog>(), "Rex", "R1");
    auto tom = named(s.add<Cat>(), "Tom", "T1");
    ASSERT_TRUE(s.ctx().save());
    const QStringList codes{"A1", "R1", "T1", "N1"};
    ASSERT_TRUE(s.ctx().beginHeldSave());
    ASSERT_TRUE(s.ctx().prefetchByValue("Base", "code", codes));

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    std::shared_ptr<Cat> kit;
    const Step steps[] = {
        {"new rows of asked values in both tables", [&] {
             named(s.add<Person>(), "Pat", "a1");
             kit = named(s.add<Cat>(), "Kit", "A1");
             named(s.add<Dog>(), "Bo", "N1");
         }},
        {"a saved object onto an asked value and one away", [&] {
             rex->setCode("n1");
             tom->setCode("Z9");
         }},
        {"deletions of a saved and a written object", [&] {
             s.ctx().deleteObject(kit);
             s.ctx().deleteObject(rex);
         }},
        {"a step without changes", [] {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ASSERT_TRUE(s.ctx().save());
        EXPECT_EQ(s.ctx().prefetchedValueCount(), size_t(4));
        for (const char* entity : {"Base", "Animal", "Cat", "Person"})
            for (const QString& code : codes + QStringList{"Z9"}) {
                SCOPED_TRACE(QStringLiteral("%1 %2").arg(entity, code).toStdString());
                FetchRequest equal(entity, Predicate::compare("code", Predicate::Eq, code, Predicate::CaseInsensitive));
                FetchRequest asSql(entity, Predicate::in("code", {code}, Predicate::CaseInsensitive));
                EXPECT_EQ(names(s.ctx().executeFetchRequest(equal)), names(s.ctx().executeFetchRequest(asSql)));
            }
    }
    ASSERT_TRUE(s.ctx().commitHeldSave());
    EXPECT_FALSE(s.ctx().hasPrefetchedValues());

    // Many values known at the end are let go of a slice at a time, on later
    // turns of the loop; what was known answers nothing meanwhile.
    QStringList many;
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("M%1").arg(i);
    ASSERT_TRUE(s.ctx().beginHeldSave());
    ASSERT_TRUE(s.ctx().prefetchByValue("Base", "code", many));
    named(s.add<Dog>(), "Max", "M7");
    ASSERT_TRUE(s.ctx().save());
    ASSERT_TRUE(s.ctx().commitHeldSave());
    EXPECT_FALSE(s.ctx().hasPrefetchedValues());
    EXPECT_GT(s.ctx().objectsWaitingForRelease(), 0u);
    named(s.add<Cat>(), "Mia", "M7");
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(names(s.ctx().executeFetchRequest(FetchRequest("Base", Predicate::compare("code", Predicate::Eq, QStringLiteral("m7"),
                                                                                        Predicate::CaseInsensitive)))),
              QStringList({"Max", "Mia"}));
    ASSERT_TRUE(testsupport::spinUntil([&] { return s.ctx().objectsWaitingForRelease() == 0; }));
}

// The store's own folding of texts (GIDs, case-insensitive equality) gives
// what QString's does, on plain ASCII and past it.
TEST(StoreQuery, FoldedTextsAreThoseQStringFolds)
{
    const QString cases[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("already-folded-0123"),
        QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
        QStringLiteral("Mixed Case @[\\]^_`{|}~ AZaz"),
        QStringLiteral("ÄPFEL und Straße"),
        QStringLiteral("ABC\u212A"),          // a Kelvin sign after ASCII capitals
        QStringLiteral("\u0130stanbul"),      // a dotted capital I first
        QStringLiteral("ΣΊΣΥΦΟΣ"),
        QString::fromUtf16(u"A\U0001F600B"),  // past the basic plane
    };
    for (const QString& text : cases) {
        const QString folded = storesql::folded(text);
        EXPECT_EQ(folded, text.toCaseFolded()) << text.toStdString();
        EXPECT_EQ(folded.isNull(), text.toCaseFolded().isNull()) << text.toStdString();
    }
}
