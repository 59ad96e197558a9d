// Predicates, sort orders, counts and sums: the SQL form and the in-memory
// form (used for unsaved changes) must agree, and no value ever becomes SQL.
#include "TestModel.h"

#include <gtest/gtest.h>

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
