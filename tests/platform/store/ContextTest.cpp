// The context: identity, kinds in fetches, relationships with their inverses,
// faulting, delete rules, saving all or nothing, read-only contexts.
#include "TestModel.h"
#include "platform/store/ObjectTable.h"
#include "platform/store/StoreRows.h"

#include <QtConcurrent/QtConcurrent>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>
#include <set>

namespace {

qint64 rawCount(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    qint64 n = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

} // namespace

TEST(StoreContext, ValuesOfEveryTypeSurviveReopen)
{
    TestStore s(QStringLiteral("ctx-values"));
    auto d = s.add<Dog>();
    d->setName(QStringLiteral("Rex ünïcode ✓"));
    d->setLegs(4);
    d->setWeight(12.75);
    d->setBorn(Date(1700000000.5));
    d->setVaccinated(true);
    d->setNicknames({QStringLiteral("R"), QStringLiteral("a\"b,c")});
    d->setPhoto(QByteArray("\x00\x01\xff", 3));
    d->setBreed(QStringLiteral("Collie"));
    auto c = s.add<Cat>();  // everything left empty
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    auto dogs = s.ctx().fetch<Dog>(FetchRequest("Dog"));
    ASSERT_EQ(dogs.size(), 1u);
    EXPECT_EQ(dogs[0]->name(), QStringLiteral("Rex ünïcode ✓"));
    EXPECT_EQ(dogs[0]->legs(), 4);
    EXPECT_DOUBLE_EQ(dogs[0]->weight(), 12.75);
    EXPECT_EQ(dogs[0]->born(), OptionalDate(Date(1700000000.5)));
    EXPECT_TRUE(dogs[0]->vaccinated());
    EXPECT_EQ(dogs[0]->nicknames(), QStringList({QStringLiteral("R"), QStringLiteral("a\"b,c")}));
    EXPECT_EQ(dogs[0]->photo(), QByteArray("\x00\x01\xff", 3));
    EXPECT_EQ(dogs[0]->breed(), QStringLiteral("Collie"));
    EXPECT_EQ(dogs[0]->fetchedCount, 1);
    auto cats = s.ctx().fetch<Cat>(FetchRequest("Cat"));
    ASSERT_EQ(cats.size(), 1u);
    EXPECT_FALSE(cats[0]->born().has_value());
    EXPECT_FALSE(cats[0]->valueForKey("name").isValid());
    EXPECT_EQ(cats[0]->legs(), 0);
}

TEST(StoreContext, FetchesReturnKindsAndTheSameObjects)
{
    TestStore s(QStringLiteral("ctx-kinds"));
    s.add<Dog>()->setName("d");
    s.add<Cat>()->setName("c");
    s.add<Person>()->setName("p");
    s.add<Toy>()->setName("t");
    auto count = [&](const char* entity, bool subs = true) {
        FetchRequest r(entity);
        r.includesSubentities = subs;
        return s.ctx().executeFetchRequest(r).size();
    };
    for (int round = 0; round < 2; ++round) {  // unsaved, then saved and reopened
        EXPECT_EQ(count("Base"), 3u);  // two tables
        EXPECT_EQ(count("Animal"), 2u);
        EXPECT_EQ(count("Animal", false), 0u);
        EXPECT_EQ(count("Dog"), 1u);
        EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Base")), 3);
        ASSERT_TRUE(s.ctx().save());
        s.reopen();
    }
    auto a = s.ctx().executeFetchRequest(FetchRequest("Animal", {}, {SortDescriptor("name")}));
    auto b = s.ctx().executeFetchRequest(FetchRequest("Base", Predicate::entityIs("Animal"), {SortDescriptor("code")}));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<Cat>(a[0]) && std::dynamic_pointer_cast<Dog>(a[1]));
    EXPECT_EQ(s.ctx().existingObjectWithID(a[0]->objectID()), a[0]);
    EXPECT_TRUE(std::find(b.begin(), b.end(), a[0]) != b.end());
    // A kind's fetch with a predicate keeps to that kind in the shared table.
    EXPECT_EQ(s.ctx().executeFetchRequest(FetchRequest("Dog", Predicate::notNull("name"))).size(), 1u);
    EXPECT_EQ(s.ctx().executeFetchRequest(FetchRequest("Cat", Predicate::compare("name", Predicate::Eq, "c"))).size(), 1u);
    EXPECT_EQ(s.ctx().executeFetchRequest(FetchRequest("Cat", Predicate::compare("name", Predicate::Eq, "d"))).size(), 0u);
    // Forgetting unchanged objects keeps identity for what is still held by changes.
    a[1]->setValueForKey("name", QStringLiteral("d2"));
    s.ctx().refreshAllObjects();
    EXPECT_EQ(s.ctx().registeredObjectCount(), 1u);
    EXPECT_EQ(s.ctx().executeFetchRequest(FetchRequest("Dog"))[0], a[1]);
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(s.ctx().insertNewObject("Base"), nullptr);  // abstract
    EXPECT_EQ(s.ctx().insertNewObject("NoSuchEntity"), nullptr);
}

TEST(StoreContext, RelationshipsKeepTheirInversesAndFaultAfterReopen)
{
    TestStore s(QStringLiteral("ctx-rels"));
    auto ann = s.add<Person>();
    ann->setName("Ann");
    auto bob = s.add<Person>();
    bob->setName("Bob");
    auto rex = s.add<Dog>();
    auto tom = s.add<Cat>();
    rex->setOwner(ann);
    ann->addPetsObject(tom);
    EXPECT_EQ(ann->pets().size(), 2u);
    EXPECT_EQ(tom->owner(), ann);
    // Moving a pet takes it out of the old owner's set.
    tom->setOwner(bob);
    EXPECT_EQ(ann->pets().size(), 1u);
    EXPECT_EQ(bob->pets().size(), 1u);
    // One-to-one: taking a passport away from its holder clears the old side.
    auto pass = s.add<Passport>();
    pass->setHolder(ann);
    EXPECT_EQ(ann->passport(), pass);
    bob->setPassport(pass);
    EXPECT_EQ(ann->passport(), nullptr);
    EXPECT_EQ(pass->holder(), bob);
    // Many-to-many from either side.
    auto ball = s.add<Toy>();
    auto rope = s.add<Toy>();
    rex->addToysObject(ball);
    rope->addAnimalsObject(rex);
    rope->addAnimalsObject(tom);
    EXPECT_EQ(rex->toys().size(), 2u);
    EXPECT_EQ(tom->toys().size(), 1u);
    ASSERT_TRUE(s.ctx().save());
    s.reopen();

    auto people = s.ctx().fetch<Person>(FetchRequest("Person", {}, {SortDescriptor("name")}));
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(s.ctx().registeredObjectCount(), 2u);  // nothing else loaded yet
    auto annPets = people[0]->pets();
    ASSERT_EQ(annPets.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<Dog>(annPets[0]));
    EXPECT_EQ(annPets[0]->owner(), people[0]);
    EXPECT_EQ(annPets[0]->toys().size(), 2u);
    EXPECT_EQ(people[1]->passport() ? people[1]->passport()->holder() : nullptr, people[1]);
    EXPECT_EQ(people[0]->passport(), nullptr);
    // A change made before the other side is loaded is seen when it loads.
    auto rexAgain = annPets[0];
    rexAgain->setOwner(people[1]);
    EXPECT_EQ(people[1]->pets().size(), 2u);
    EXPECT_EQ(people[0]->pets().size(), 0u);
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    auto bobs = s.ctx().fetch<Person>(FetchRequest("Person", Predicate::compare("name", Predicate::Eq, "Bob")));
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0]->pets().size(), 2u);
    // Removing from a many-to-many on one side shows on the other after a save.
    auto toys = s.ctx().fetch<Toy>(FetchRequest("Toy"));
    for (auto& t : toys)
        for (auto& a : t->animals())
            t->removeAnimalsObject(a);
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Animal_toys"), 0);
}

TEST(StoreContext, DeleteRules)
{
    TestStore s(QStringLiteral("ctx-delete"));
    auto ann = s.add<Person>();
    auto rex = s.add<Dog>();
    auto tom = s.add<Cat>();
    auto vet = s.add<Vet>();
    auto pass = s.add<Passport>();
    auto ball = s.add<Toy>();
    rex->setOwner(ann);
    tom->setOwner(ann);
    ann->setPassport(pass);
    rex->addToysObject(ball);
    tom->setVet(vet);
    ASSERT_TRUE(s.ctx().save());

    EXPECT_FALSE(s.ctx().deleteObject(vet));  // Deny while it has patients
    EXPECT_FALSE(vet->isDeleted());
    // Cascade: the person takes its pets and passport along; nullify keeps the toy.
    ASSERT_TRUE(s.ctx().deleteObject(ann));
    EXPECT_TRUE(rex->isDeleted() && tom->isDeleted() && pass->isDeleted());
    EXPECT_FALSE(ball->isDeleted());
    EXPECT_TRUE(ball->animals().empty());
    EXPECT_TRUE(vet->patients().empty());
    EXPECT_TRUE(s.ctx().executeFetchRequest(FetchRequest("Animal")).empty());
    ASSERT_TRUE(s.ctx().save());
    EXPECT_TRUE(s.ctx().deleteObject(vet));
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Base")), 0);
    EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Toy")), 1);
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Animal_toys"), 0);
    // An object inserted and deleted before a save never reaches the file.
    auto ghost = s.add<Toy>();
    EXPECT_TRUE(s.ctx().deleteObject(ghost));
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Toy"), 1);
}

// A deletion larger than one statement's share of keys, of changed and
// unchanged objects of several kinds in one table, with their join rows.
TEST(StoreContext, ALargeDeletionRemovesExactlyItsRowsAndTheirJoinRows)
{
    TestStore s(QStringLiteral("ctx-large-delete"));
    auto ball = s.add<Toy>();
    auto rope = s.add<Toy>();
    std::vector<std::shared_ptr<Animal>> animals;
    for (int i = 0; i < 1001; ++i) {
        std::shared_ptr<Animal> a = i % 3 == 0 ? std::shared_ptr<Animal>(s.add<Cat>()) : std::shared_ptr<Animal>(s.add<Dog>());
        a->setName(QStringLiteral("a%1").arg(i));
        a->addToysObject(i % 2 ? ball : rope);
        animals.push_back(a);
    }
    ASSERT_TRUE(s.ctx().save());
    // Every even animal is changed first and then deleted with every fifth one.
    for (size_t i = 0; i < animals.size(); i += 2)
        animals[i]->setLegs(3);
    int deleted = 0;
    for (size_t i = 0; i < animals.size(); ++i)
        if (i % 2 == 0 || i % 5 == 0) {
            ASSERT_TRUE(s.ctx().deleteObject(animals[i]));
            ++deleted;
        }
    for (const auto& o : s.ctx().updatedObjects())
        EXPECT_FALSE(o->isDeleted());
    EXPECT_EQ(s.ctx().deletedObjects().size(), size_t(deleted));
    ASSERT_TRUE(s.ctx().save());
    EXPECT_FALSE(s.ctx().hasChanges());

    s.reopen();
    const qint64 kept = qint64(animals.size()) - deleted;
    EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Animal")), kept);
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Animal_toys"), kept);
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Animal WHERE legs = 3"), 0);
    std::set<QString> names;
    for (const auto& o : s.ctx().executeFetchRequest(FetchRequest("Animal")))
        names.insert(std::static_pointer_cast<Animal>(o)->name());
    for (size_t i = 0; i < animals.size(); ++i)
        EXPECT_EQ(names.count(QStringLiteral("a%1").arg(i)), (i % 2 == 0 || i % 5 == 0) ? 0u : 1u) << i;

    // Changed, deleted and undone in one go: nothing is left to save.
    auto cat = s.ctx().executeFetchRequest(FetchRequest("Cat")).front();
    std::static_pointer_cast<Animal>(cat)->setLegs(5);
    ASSERT_TRUE(s.ctx().deleteObject(cat));
    EXPECT_TRUE(s.ctx().updatedObjects().empty() || s.ctx().updatedObjects().front() != cat);
    s.ctx().rollback();
    EXPECT_FALSE(s.ctx().hasChanges());
    EXPECT_FALSE(cat->isDeleted());
}

// The context's table of objects: near keys in vectors, far keys in a map;
// both answer alike.
TEST(StoreContext, ObjectTableAnswersNearAndFarKeysAlike)
{
    ObjectTable table;
    std::map<std::pair<int, qint64>, ManagedObjectPtr> reference;
    std::mt19937_64 random(7);
    const qint64 keys[] = {1, 2, 3, 70000, 1000000000000LL, 65535, 65536, 500000};
    for (int round = 0; round < 2000; ++round) {
        const int t = int(random() % 3);
        const qint64 pk = round % 5 == 0 ? keys[random() % 8] : qint64(random() % 200000) + 1;
        const ObjectID id{t, pk};
        if (random() % 4 == 0) {
            table.erase(id);
            reference.erase({t, pk});
        } else {
            auto o = std::make_shared<ManagedObject>();
            table.insert(id, o);
            reference.emplace(std::make_pair(t, pk), o);  // the first object of an identity stays
        }
    }
    EXPECT_EQ(table.size(), reference.size());
    for (const auto& [key, o] : reference) {
        const ManagedObjectPtr* found = table.find(ObjectID{key.first, key.second});
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, o);
    }
    EXPECT_EQ(table.find(ObjectID{0, 0}), nullptr);
    EXPECT_EQ(table.find(ObjectID{9, 1}), nullptr);
    size_t walked = 0;
    table.forEach([&](const ManagedObjectPtr&) { ++walked; });
    EXPECT_EQ(walked, reference.size());
    std::set<const ManagedObject*> dropped;
    bool drop = false;
    for (const auto& [key, o] : reference)
        if ((drop = !drop))
            dropped.insert(o.get());
    table.eraseIf([&](const ManagedObjectPtr& o) { return dropped.count(o.get()) > 0; });
    EXPECT_EQ(table.size(), reference.size() - dropped.size());
    for (const auto& [key, o] : reference) {
        const ManagedObjectPtr* found = table.find(ObjectID{key.first, key.second});
        EXPECT_EQ(found == nullptr, dropped.count(o.get()) > 0);
    }
}

// A saved set loaded past its first few members (so it keeps an index of
// them): adding a member again and taking out one that is not there change
// nothing, and the members keep their order.
TEST(StoreContext, ALargeSetAnswersAsASetThroughChurn)
{
    TestStore s(QStringLiteral("ctx-large-set"));
    auto ann = s.add<Person>();
    for (int i = 0; i < 200; ++i)
        s.add<Dog>()->setOwner(ann);
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    auto person = s.ctx().fetch<Person>(FetchRequest("Person")).front();
    const auto pets = person->pets();
    ASSERT_EQ(pets.size(), 200u);
    for (const auto& p : pets)
        person->addPetsObject(p);
    EXPECT_EQ(person->petsCount(), 200u);
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < pets.size(); i += 2)
            person->removePetsObject(pets[i]);
    const auto left = person->pets();
    ASSERT_EQ(left.size(), 100u);
    for (size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ(left[i], pets[2 * i + 1]) << i;
}

TEST(StoreContext, AFailedSaveWritesNothingAndKeepsTheChanges)
{
    TestStore s(QStringLiteral("ctx-atomic"));
    auto keep = s.add<Toy>();
    keep->setName("kept");
    ASSERT_TRUE(s.ctx().save());
    ASSERT_TRUE(s.ctx().persistentStore()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON Z_Toy WHEN NEW.name = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    keep->setName("changed");
    for (int i = 0; i < 50; ++i)
        s.add<Toy>()->setName(QStringLiteral("t%1").arg(i));
    auto boom = s.add<Toy>();
    boom->setName("boom");
    Error e;
    EXPECT_FALSE(s.ctx().save(&e));
    EXPECT_EQ(e.domain, StoreErrorDomain);
    EXPECT_EQ(e.code, StoreErrorSave);
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Toy"), 1);
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Toy WHERE name = 'kept'"), 1);
    EXPECT_TRUE(s.ctx().hasChanges());
    EXPECT_TRUE(boom->objectID().isTemporary());
    boom->setName("fine");
    ASSERT_TRUE(s.ctx().save(&e)) << e.message.toStdString();
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Toy"), 52);
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Toy WHERE name = 'changed'"), 1);
}

TEST(StoreContext, ReadOnlyContextOnAWorkerThread)
{
    TestStore s(QStringLiteral("ctx-readonly"));
    for (int i = 0; i < 10; ++i)
        s.add<Dog>()->setLegs(i);
    ASSERT_TRUE(s.ctx().save());
    auto future = QtConcurrent::run([path = s.path] {
        Error e;
        auto ro = ManagedObjectContext::openReadOnly(path, testModel(), &e);
        if (!ro)
            return QStringLiteral("open failed: ") + e.message;
        const double legs = ro->sumForFetchRequest(FetchRequest("Animal"), "legs");
        auto dogs = ro->fetch<Dog>(FetchRequest("Dog"));
        dogs[0]->setLegs(99);
        Error se;
        const bool saved = ro->save(&se);
        return QStringLiteral("%1 %2 %3 %4").arg(legs).arg(dogs.size()).arg(saved).arg(se.code);
    });
    future.waitForFinished();
    EXPECT_EQ(future.result(), QStringLiteral("45 10 0 %1").arg(StoreErrorReadOnly));
    // A context without a store never pretends to save.
    ManagedObjectContext none(nullptr, testModel());
    none.insertNewObject("Toy");
    Error e;
    EXPECT_FALSE(none.save(&e));
    EXPECT_EQ(e.code, StoreErrorNoStore);
}

TEST(StoreContext, ForgettingUnchangedObjectsKeepsPendingLinks)
{
    TestStore s(QStringLiteral("ctx-refresh"));
    auto rex = s.add<Dog>();
    auto ball = s.add<Toy>();
    auto ann = s.add<Person>();
    ASSERT_TRUE(s.ctx().save());
    rex->addToysObject(ball);
    rex->setOwner(ann);
    s.ctx().refreshAllObjects();
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    auto dogs = s.ctx().fetch<Dog>(FetchRequest("Dog"));
    ASSERT_EQ(dogs.size(), 1u);
    EXPECT_EQ(dogs[0]->toys().size(), 1u);
    EXPECT_NE(dogs[0]->owner(), nullptr);
    // Loaded objects that nothing changed are let go and fault in again.
    for (int i = 0; i < 100; ++i)
        s.add<Toy>();
    ASSERT_TRUE(s.ctx().save());
    s.ctx().fetch<Toy>(FetchRequest("Toy"));
    s.ctx().refreshAllObjects();
    EXPECT_EQ(s.ctx().registeredObjectCount(), 0u);
    EXPECT_EQ(dogs[0]->managedObjectContext(), nullptr);
    EXPECT_EQ(s.ctx().fetch<Dog>(FetchRequest("Dog"))[0]->toys().size(), 1u);
}

TEST(StoreContext, ForgetsOnlyTheObjectsNoOneElseHolds)
{
    TestStore s(QStringLiteral("ctx-forget-unheld"));
    for (const char* name : {"Ann", "Bob", "Carol", "Dan"}) {
        auto p = s.add<Person>();
        p->setName(name);
        auto dog = s.add<Dog>();
        dog->setName(QStringLiteral("dog of %1").arg(name));
        dog->setOwner(p);
        dog->addToysObject(s.add<Toy>());
    }
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    auto people = s.ctx().fetch<Person>(FetchRequest("Person", {}, {SortDescriptor("name")}));
    ASSERT_EQ(people.size(), 4u);
    // Each owner with its dog and the dog's toy, linked both ways.
    for (const auto& p : people)
        for (const auto& pet : p->pets())
            ASSERT_EQ(pet->toys().size(), 1u);
    const ObjectID annID = people[0]->objectID();
    const std::shared_ptr<Animal> bobsDog = people[1]->pets().front();
    const std::weak_ptr<Person> carol = people[2];
    people[3]->setName("Daniel");
    std::shared_ptr<Person> ann = people[0];
    const std::weak_ptr<Person> annWeak = ann;
    people.clear();
    ann.reset();
    EXPECT_EQ(s.ctx().registeredObjectCount(), 12u);

    // Ann and Carol, their dogs and toys: nobody else holds them. Bob's dog
    // is held, and so its toy; Bob, whom the dog names by his row only (its
    // link is not read yet), is not. Dan has a change.
    const auto kept = [](const ManagedObject& o) { return dynamic_cast<const Person*>(&o) && static_cast<const Person&>(o).name() == "Carol"; };
    EXPECT_EQ(s.ctx().forgetUnheldObjects(kept), 4u) << "Ann's three and Bob";
    EXPECT_TRUE(annWeak.expired()) << "let go, with the links between them";
    EXPECT_FALSE(carol.expired()) << "kept by the caller's mark";
    EXPECT_EQ(s.ctx().registeredObjectCount(), 8u);
    EXPECT_EQ(s.ctx().forgetUnheldObjects(), 3u) << "Carol's three once unmarked";
    EXPECT_TRUE(carol.expired());

    // A forgotten row reads again as a new object, with its links.
    auto again = std::dynamic_pointer_cast<Person>(s.ctx().existingObjectWithID(annID));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->name(), "Ann");
    ASSERT_EQ(again->pets().size(), 1u);
    EXPECT_EQ(again->pets().front()->toys().size(), 1u);
    // What is held or changed stays the context's object for its row.
    EXPECT_EQ(bobsDog->owner()->name(), "Bob");
    EXPECT_EQ(s.ctx().existingObjectWithID(bobsDog->objectID()), bobsDog);
    auto dans = s.ctx().fetch<Person>(FetchRequest("Person", Predicate::compare("name", Predicate::Eq, "Daniel")));
    ASSERT_EQ(dans.size(), 1u);
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    EXPECT_EQ(s.ctx().fetch<Person>(FetchRequest("Person", Predicate::compare("name", Predicate::Eq, "Daniel"))).size(), 1u);
}

TEST(StoreContext, UnsavedMembersShowInASetLoadedLater)
{
    TestStore s(QStringLiteral("ctx-late-sets"));
    for (const char* name : {"Ann", "Bob", "Carol", "Dan"})
        s.add<Person>()->setName(name);
    s.add<Dog>()->setName("Rex");
    ASSERT_TRUE(s.ctx().save());
    s.reopen();
    auto people = s.ctx().fetch<Person>(FetchRequest("Person", {}, {SortDescriptor("name")}));
    ASSERT_EQ(people.size(), 4u);
    auto rex = s.ctx().fetch<Dog>(FetchRequest("Dog"))[0];

    // Only objects of other kinds pending: the set is what the file holds.
    s.add<Toy>();
    EXPECT_TRUE(people[1]->pets().empty());
    // A changed animal and a new one point at owners whose sets are not loaded yet.
    rex->setOwner(people[0]);
    auto tom = s.add<Cat>();
    tom->setOwner(people[2]);
    auto gone = s.add<Dog>();
    ASSERT_TRUE(s.ctx().deleteObject(gone));
    EXPECT_EQ(people[0]->pets(), (std::vector<std::shared_ptr<Animal>>{rex}));
    EXPECT_EQ(people[2]->pets(), (std::vector<std::shared_ptr<Animal>>{tom}));

    // After a save, and after taking changes back, new members are still found.
    ASSERT_TRUE(s.ctx().save());
    auto kit = s.add<Cat>();
    kit->setOwner(people[3]);
    EXPECT_EQ(people[3]->pets(), (std::vector<std::shared_ptr<Animal>>{kit}));
    s.ctx().rollback();
    auto ann = s.ctx().fetch<Person>(FetchRequest("Person", {}, {SortDescriptor("name")}))[0];
    auto pup = s.add<Dog>();
    pup->setOwner(ann);
    EXPECT_EQ(ann->pets().size(), 2u);  // Rex from the file, the new pup in memory
}

// Attribute values set and emptied in any order, and sets growing past the
// size where they are indexed and shrinking again, read back the same in
// memory, after a rollback and after reopening.
TEST(StoreContext, SparseValuesAndLargeSetsReadBackAsWritten)
{
    TestStore s(QStringLiteral("ctx-sparse"));
    auto d = s.add<Dog>();
    auto owner = s.add<Person>();
    std::vector<std::shared_ptr<Toy>> toys;
    for (int i = 0; i < 40; ++i) {
        toys.push_back(s.add<Toy>());
        toys.back()->setName(QStringLiteral("toy %1").arg(i));
    }
    ASSERT_TRUE(s.ctx().save());

    // The expected value of each attribute by name; empty means none.
    std::map<std::string, QVariant> want;
    std::set<int> wantToys;
    std::mt19937 random(7);
    auto step = [&](int i) {
        switch (random() % 6) {
        case 0: {
            const QString v = random() % 3 ? QStringLiteral("n%1").arg(i) : QString();
            d->setName(v);
            want["name"] = v.isNull() ? QVariant() : QVariant(v);
            break;
        }
        case 1: {
            const QString v = random() % 3 ? QStringLiteral("c%1").arg(i) : QString();
            d->setCode(v);
            want["code"] = v.isNull() ? QVariant() : QVariant(v);
            break;
        }
        case 2:
            d->setLegs(i % 5);
            want["legs"] = qlonglong(i % 5);
            break;
        case 3: {
            const QString v = random() % 2 ? QStringLiteral("b%1").arg(i) : QString();
            d->setBreed(v);
            want["breed"] = v.isNull() ? QVariant() : QVariant(v);
            break;
        }
        case 4: {
            const OptionalDate v = random() % 2 ? OptionalDate(Date(1000.0 + i)) : std::nullopt;
            d->setBorn(v);
            want["born"] = v ? QVariant(v->timeIntervalSince1970()) : QVariant();
            break;
        }
        default: {
            const int t = int(random() % toys.size());
            if (wantToys.count(t)) {
                d->removeToysObject(toys[size_t(t)]);
                wantToys.erase(t);
            } else {
                d->addToysObject(toys[size_t(t)]);
                wantToys.insert(t);
            }
        }
        }
    };
    auto check = [&](const std::shared_ptr<Dog>& dog, const std::vector<std::shared_ptr<Toy>>& theToys, const std::string& when) {
        for (const auto& [key, value] : want) {
            const QVariant got = dog->valueForKey(QString::fromStdString(key));
            EXPECT_EQ(got.isValid(), value.isValid()) << when << " " << key;
            if (value.isValid()) {
                EXPECT_EQ(got.toString(), value.toString()) << when << " " << key;
            }
        }
        std::set<int> got;
        for (const auto& toy : dog->toys())
            for (size_t t = 0; t < theToys.size(); ++t)
                if (toy == theToys[t])
                    got.insert(int(t));
        EXPECT_EQ(got, wantToys) << when;
        for (size_t t = 0; t < theToys.size(); ++t)
            EXPECT_EQ(theToys[t]->animalsCount(), wantToys.count(int(t))) << when << " toy " << t;
    };

    for (int i = 0; i < 400; ++i)
        step(i);
    check(d, toys, "in memory");
    ASSERT_TRUE(s.ctx().save());

    // Changes taken back by a rollback leave the saved values.
    const auto saved = want;
    const auto savedToys = wantToys;
    for (int i = 400; i < 460; ++i)
        step(i);
    s.ctx().rollback();
    want = saved;
    wantToys = savedToys;
    check(d, toys, "after rollback");

    const qint64 pk = d->objectID().pk;
    s.reopen();
    auto dogs = s.ctx().fetch<Dog>(FetchRequest("Dog"));
    ASSERT_EQ(dogs.size(), 1u);
    ASSERT_EQ(dogs[0]->objectID().pk, pk);
    std::vector<std::shared_ptr<Toy>> reopened(toys.size());
    for (auto& toy : s.ctx().fetch<Toy>(FetchRequest("Toy")))
        reopened[size_t(toy->name().mid(4).toInt())] = toy;
    check(dogs[0], reopened, "after reopening");
}

// Numbers of their attribute's own type are kept in less room than other
// values: whatever a slot is given (its own type, another number type, a
// text, a typed null) it answers the same value of the same type, through
// every change from one kind of value to another and a journal's undo.
TEST(StoreContext, ValuesKeepTheirTypeWhateverRoomTheyTake)
{
    TestStore s(QStringLiteral("ctx-value-kinds"));
    auto d = s.add<Dog>();
    struct Case {
        const char* key;
        QVariant value;
    };
    const std::vector<Case> cases = {
        {"legs", QVariant(qlonglong(4))},
        {"legs", QVariant(int(3))},
        {"legs", QVariant(2.5)},
        {"legs", QVariant(QMetaType::fromType<qlonglong>())},
        {"weight", QVariant(30.25)},
        {"weight", QVariant(QStringLiteral("12.5"))},
        {"weight", QVariant(qlonglong(7))},
        {"born", QVariant(1.7e9)},
        {"born", QVariant(QMetaType::fromType<double>())},
        {"vaccinated", QVariant(true)},
        {"vaccinated", QVariant(false)},
        {"vaccinated", QVariant(qlonglong(1))},
        {"name", QVariant(QStringLiteral("Rex"))},
        {"name", QVariant(5.0)},
        {"nicknames", QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")})},
        {"photo", QVariant(QByteArray("\x01\x02", 2))},
        {"code", QVariant()},
    };
    std::map<std::string, QVariant> want;
    auto check = [&](const std::string& when) {
        for (const auto& [key, value] : want) {
            const QVariant got = d->valueForKey(QString::fromStdString(key));
            EXPECT_EQ(got.isValid(), value.isValid()) << when << " " << key;
            EXPECT_EQ(got.isNull(), value.isNull()) << when << " " << key;
            EXPECT_EQ(got.typeId(), value.typeId()) << when << " " << key;
            EXPECT_EQ(got, value) << when << " " << key;
        }
    };
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        const Case& c = cases[random() % cases.size()];
        // The value stamp moves with every value that changes, and only then:
        // lists take an unmoved stamp for values unchanged.
        const QVariant was = d->valueForKey(QString::fromLatin1(c.key));
        const uint32_t stamp = d->valueStamp();
        d->setValueForKey(QString::fromLatin1(c.key), c.value);
        const bool same = was.isValid() == c.value.isValid() && was == c.value && was.typeId() == c.value.typeId();
        EXPECT_EQ(d->valueStamp() == stamp, same) << "step " << i << " " << c.key;
        want[c.key] = c.value;
        check("step " + std::to_string(i) + " " + c.key);
    }
    // What a journal recorded is taken back value by value.
    const auto before = want;
    ASSERT_TRUE(s.ctx().beginChangeJournal());
    s.ctx().resumeChangeJournal();
    for (int i = 0; i < 40; ++i) {
        const Case& c = cases[random() % cases.size()];
        d->setValueForKey(QString::fromLatin1(c.key), c.value);
    }
    s.ctx().pauseChangeJournal();
    const uint32_t beforeUndo = d->valueStamp();
    s.ctx().undoChangeJournal();
    EXPECT_NE(d->valueStamp(), beforeUndo) << "an undo writes values back";
    want = before;
    check("after the undo");
}

// Sets loaded for many owners at once hold what loading each owner's set on
// its own gives: one-to-many across kinds and tables, many-to-many, owners
// without members, and, while unsaved members exist, the sets load as before.
TEST(StoreContext, SetsLoadedForManyOwnersEqualSetsLoadedOneByOne)
{
    TestStore s(QStringLiteral("ctx-prefetch"));
    std::vector<std::shared_ptr<Person>> people;
    std::vector<std::shared_ptr<Toy>> toys;
    for (int i = 0; i < 30; ++i) {
        people.push_back(s.add<Person>());
        people.back()->setName(QStringLiteral("p%1").arg(i));
        toys.push_back(s.add<Toy>());
        toys.back()->setName(QStringLiteral("t%1").arg(i));
    }
    for (int i = 0; i < 120; ++i) {
        std::shared_ptr<Animal> a;
        if (i % 2)
            a = s.add<Dog>();
        else
            a = s.add<Cat>();
        a->setName(QStringLiteral("a%1").arg(i));
        if (i % 7 != 0)  // some animals have no owner; person 29 has none
            a->setOwner(people[size_t(i % 29)]);
        for (int t = 0; t < i % 4; ++t)
            a->addToysObject(toys[size_t((i + t * 5) % toys.size())]);
    }
    ASSERT_TRUE(s.ctx().save());

    auto namesOf = [](const auto& list) {
        QStringList out;
        for (const auto& o : list)
            out << o->name();
        return out;
    };
    auto snapshot = [&](ManagedObjectContext& ctx, bool together, bool unsavedMember) {
        auto persons = ctx.fetch<Person>(FetchRequest("Person", Predicate::truePredicate(), {SortDescriptor(QStringLiteral("name"))}));
        auto animals = ctx.fetch<Animal>(FetchRequest("Animal", Predicate::truePredicate(), {SortDescriptor(QStringLiteral("name"))}));
        if (unsavedMember) {
            auto stray = ctx.insertNewObject<Dog>();
            stray->setName(QStringLiteral("unsaved"));
            stray->setOwner(persons[3]);
        }
        if (together) {
            StoreRows::prefetchToMany(ctx, std::vector<ManagedObjectPtr>(persons.begin(), persons.end()), QStringLiteral("pets"));
            StoreRows::prefetchToMany(ctx, std::vector<ManagedObjectPtr>(animals.begin(), animals.end()), QStringLiteral("toys"));
        }
        QStringList out;
        for (const auto& p : persons)
            out << p->name() + QStringLiteral(": ") + namesOf(p->pets()).join(QLatin1Char(','));
        for (const auto& a : animals)
            out << a->name() + QStringLiteral(": ") + namesOf(a->toys()).join(QLatin1Char(','));
        return out;
    };
    for (bool unsaved : {false, true}) {
        Error e;
        ManagedObjectContext oneByOne(PersistentStore::open(s.path, testModel(2), PersistentStore::Mode::ReadWrite, &e), testModel(2));
        ManagedObjectContext together(PersistentStore::open(s.path, testModel(2), PersistentStore::Mode::ReadWrite, &e), testModel(2));
        const QStringList want = snapshot(oneByOne, false, unsaved);
        EXPECT_EQ(snapshot(together, true, unsaved), want) << (unsaved ? "with an unsaved member" : "all saved");
        EXPECT_TRUE(want.contains(QStringLiteral("p29: ")));
    }
}

// Members taken out of a large set together leave the others in their
// order, wherever the leaving ones stood; the links set anew afterwards find
// nothing left to take out, and the book saved reads back the same sets.
TEST(StoreContext, MembersLeavingALargeSetTogetherLeaveTheRestInOrder)
{
    struct Case {
        const char* what;
        std::function<bool(int)> leaves;
    };
    const std::vector<Case> cases = {
        {"the first ones", [](int i) { return i < 10; }},
        {"scattered ones", [](int i) { return i % 7 == 3; }},
        {"the last one", [](int i) { return i == 39; }},
        {"every one", [](int) { return true; }},
        {"none of them", [](int) { return false; }},
    };
    for (const Case& c : cases) {
        TestStore s(QStringLiteral("ctx-leave-sets"));
        auto owner = s.add<Person>();
        owner->setName(QStringLiteral("owner"));
        auto other = s.add<Person>();
        other->setName(QStringLiteral("other"));
        for (int i = 0; i < 40; ++i) {
            auto a = s.add<Dog>();
            a->setName(QStringLiteral("a%1").arg(i));
            a->setOwner(owner);
        }
        auto elsewhere = s.add<Dog>();
        elsewhere->setOwner(other);
        auto nobodys = s.add<Cat>();
        const auto before = owner->pets();
        ASSERT_EQ(before.size(), 40u) << c.what;
        // Leaving ones of another set, and of none, come along.
        std::vector<ManagedObjectPtr> leaving{elsewhere, nobodys};
        std::vector<std::shared_ptr<Animal>> staying;
        for (const auto& a : before)
            if (c.leaves(a->name().mid(1).toInt()))
                leaving.push_back(a);
            else
                staying.push_back(a);
        StoreRows::leaveInverseSets(leaving, QStringLiteral("owner"));
        EXPECT_EQ(owner->pets(), staying) << c.what;
        for (size_t i = 2; i < leaving.size(); ++i)
            std::static_pointer_cast<Animal>(leaving[i])->setOwner(other);
        EXPECT_EQ(owner->pets(), staying) << c.what;
        EXPECT_EQ(other->pets().size(), leaving.size() - 1) << c.what;
        ASSERT_TRUE(s.ctx().save()) << c.what;
        s.reopen();
        auto namesOfPets = [&](const char* person) {
            auto found = s.ctx().fetch<Person>(FetchRequest("Person", Predicate::compare(QStringLiteral("name"), Predicate::Eq, QString::fromLatin1(person))));
            QStringList names;
            for (const auto& p : found)
                for (const auto& a : p->pets())
                    names << a->name();
            names.sort();
            return names;
        };
        QStringList stayingNames;
        for (const auto& a : staying)
            stayingNames << a->name();
        stayingNames.sort();
        EXPECT_EQ(namesOfPets("owner"), stayingNames) << c.what;
        EXPECT_EQ(namesOfPets("other").size(), qsizetype(leaving.size() - 1)) << c.what;
    }
}

TEST(StoreContext, MembersReadInRangesAreTheStoredMembersInKeyOrder)
{
    TestStore s(QStringLiteral("ctx-member-ranges"));
    auto owner = s.add<Person>();
    owner->setName(QStringLiteral("owner"));
    auto other = s.add<Person>();
    other->setName(QStringLiteral("other"));
    // Dogs and cats of both owners, interleaved, and some with none.
    for (int i = 0; i < 40; ++i) {
        std::shared_ptr<Animal> a;
        if (i % 3)
            a = s.add<Dog>();
        else
            a = s.add<Cat>();
        a->setName(QStringLiteral("a%1").arg(i));
        if (i % 5 != 4)
            a->setOwner(i % 2 ? owner : other);
    }
    ASSERT_TRUE(s.ctx().save());

    for (size_t limit : {size_t(1), size_t(7), size_t(16), size_t(100)}) {
        Error e;
        ManagedObjectContext ctx(PersistentStore::open(s.path, testModel(2), PersistentStore::Mode::ReadWrite, &e), testModel(2));
        auto persons = ctx.fetch<Person>(FetchRequest("Person", Predicate::compare(QStringLiteral("name"), Predicate::Eq, QStringLiteral("owner"))));
        ASSERT_EQ(persons.size(), 1u);
        const std::vector<ObjectID> want = StoreRows::storedMemberIDs(ctx, *persons.front(), QStringLiteral("pets"));
        ASSERT_EQ(want.size(), 16u);
        const size_t before = ctx.registeredObjectCount();
        std::vector<ObjectID> stops;
        ObjectID after;
        size_t total = 0, steps = 0;
        for (;;) {
            const size_t n = StoreRows::readStoredMembersAfter(ctx, *persons.front(), QStringLiteral("pets"), after, limit);
            total += n;
            ++steps;
            if (n < limit)
                break;
            stops.push_back(after);
            ASSERT_LT(steps, 100u);
        }
        EXPECT_EQ(total, want.size()) << limit;
        // Exactly the members were read, each once, and the set itself is not loaded.
        EXPECT_EQ(ctx.registeredObjectCount(), before + want.size()) << limit;
        static std::atomic<uint64_t> slotCache{0};
        EXPECT_FALSE(StoreRows::isToManyInMemory(*persons.front(), persons.front()->toManySlot(slotCache, "pets"))) << limit;
        // Each full step stops on the member that many places on.
        for (size_t i = 0; i < stops.size(); ++i)
            EXPECT_EQ(stops[i], want[(i + 1) * limit - 1]) << limit;
        const auto members = StoreRows::objectsWithIDs(ctx, want);
        EXPECT_EQ(ctx.registeredObjectCount(), before + want.size()) << limit;
        for (const auto& o : members)
            EXPECT_TRUE(o) << limit;
    }
}

namespace {

// The book as a reopened context reads it: every animal with its owner and
// toys, every person and toy, in name order.
QStringList bookOf(const QString& path)
{
    auto ctx = ManagedObjectContext::openReadOnly(path, testModel());
    QStringList out;
    if (!ctx)
        return {QStringLiteral("unreadable")};
    for (const auto& a : ctx->fetch<Animal>(FetchRequest("Animal"))) {
        QStringList toys;
        for (const auto& t : a->toys())
            toys << t->name();
        toys.sort();
        out << QStringLiteral("%1 legs %2 of %3 with %4").arg(a->name()).arg(a->legs()).arg(a->owner() ? a->owner()->name() : "-", toys.join(','));
    }
    for (const auto& p : ctx->fetch<Person>(FetchRequest("Person")))
        out << QStringLiteral("person %1").arg(p->name());
    for (const auto& t : ctx->fetch<Toy>(FetchRequest("Toy")))
        out << QStringLiteral("toy %1").arg(t->name());
    out.sort();
    return out;
}

} // namespace

// An update writes the columns its object's setters changed: a column no
// setter touched keeps what the file holds. A change the store cannot name a
// column of (a set's, one taken back) writes the whole row, and a link to an
// object gone from the store is written empty however it went.
TEST(StoreContext, AnUpdateWritesTheColumnsItsChangesNamed)
{
    TestStore s(QStringLiteral("ctx-columns"));
    auto ann = s.add<Person>();
    ann->setName("Ann");
    auto bob = s.add<Person>();
    bob->setName("Bob");
    auto passport = s.add<Passport>();
    passport->setNumber("P1");
    passport->setHolder(bob);
    auto rex = s.add<Dog>();
    rex->setName("Rex");
    rex->setLegs(4);
    rex->setWeight(10);
    rex->setOwner(ann);
    auto ball = s.add<Toy>();
    ball->setName("ball");
    ASSERT_TRUE(s.ctx().save());
    ASSERT_TRUE(execPlain(s.path, "UPDATE Z_Animal SET weight = 99"));

    // An attribute and a link: the weight written behind stays.
    rex->setLegs(3);
    rex->setOwner(bob);
    rex->setLegs(2);
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Animal WHERE legs = 2 AND weight = 99"), 1);
    EXPECT_EQ(bookOf(s.path), QStringList({"Rex legs 2 of Bob with ", "person Ann", "person Bob", "toy ball"}));

    // The holder's link goes with the deleted passport, beside a rename.
    bob->setName("Bobby");
    ASSERT_TRUE(s.ctx().deleteObject(passport));
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Person WHERE name = 'Bobby' AND passport IS NULL"), 1);
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Passport"), 0);

    // A change taken back, then another: the row is written whole, as the
    // object holds it.
    ASSERT_TRUE(s.ctx().beginChangeJournal());
    s.ctx().resumeChangeJournal();
    rex->setName("Max");
    s.ctx().pauseChangeJournal();
    s.ctx().undoChangeJournal();
    rex->setLegs(5);
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Animal WHERE name = 'Rex' AND legs = 5"), 1);

    // A set's change beside a column's writes the whole row too.
    ASSERT_TRUE(execPlain(s.path, "UPDATE Z_Animal SET weight = 99"));
    rex->addToysObject(ball);
    rex->setLegs(6);
    ASSERT_TRUE(s.ctx().save());
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Animal WHERE legs = 6 AND weight = 10"), 1);
    s.reopen();
    EXPECT_EQ(bookOf(s.path), QStringList({"Rex legs 6 of Bobby with ball", "person Ann", "person Bobby", "toy ball"}));
}

// A held save: the steps written into it stay out of the file for every other
// reader until its commit; a rollback makes them unsaved changes again, so
// that saving then, committing, or saving each step on its own all give the
// same book, and a context closed before the commit leaves the book as it was.
TEST(StoreContext, HeldSaveReachesTheFileWholeOrNotAtAll)
{
    enum class End { Commit, RollbackThenSave, PlainSaves, Closed };
    for (End end : {End::Commit, End::RollbackThenSave, End::PlainSaves, End::Closed}) {
        SCOPED_TRACE(int(end));
        TestStore s(QStringLiteral("ctx-held-%1").arg(int(end)));
        auto ann = s.add<Person>();
        ann->setName("Ann");
        auto rex = s.add<Dog>();
        rex->setName("Rex");
        rex->setOwner(ann);
        auto tom = s.add<Cat>();
        tom->setName("Tom");
        auto ball = s.add<Toy>();
        ball->setName("ball");
        auto rope = s.add<Toy>();
        rope->setName("rope");
        rex->addToysObject(ball);
        ASSERT_TRUE(s.ctx().save());
        const QStringList before = bookOf(s.path);

        const bool held = end != End::PlainSaves;
        if (held) {
            ASSERT_TRUE(s.ctx().beginHeldSave());
        }
        // Step 1: a new pet with a toy, a rename and a new toy for an old pet.
        auto max = s.add<Dog>();
        max->setName("Max");
        max->setOwner(ann);
        max->addToysObject(rope);
        rex->setLegs(3);
        rex->addToysObject(rope);
        ASSERT_TRUE(s.ctx().save());
        EXPECT_FALSE(s.ctx().hasChanges());
        EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Animal")), 3);
        if (held) {
            EXPECT_EQ(bookOf(s.path), before);
        }
        // Step 2: a pet that comes and goes, an old pet deleted, the new one
        // changed again.
        auto gus = s.add<Cat>();
        gus->setName("Gus");
        ASSERT_TRUE(s.ctx().save());
        ASSERT_TRUE(s.ctx().deleteObject(gus));
        ASSERT_TRUE(s.ctx().deleteObject(tom));
        max->setLegs(5);
        ASSERT_TRUE(s.ctx().save());
        // Step 3, left unsaved: a new person.
        auto bob = s.add<Person>();
        bob->setName("Bob");
        EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Animal")), 2);
        if (held) {
            EXPECT_EQ(bookOf(s.path), before);
        }

        switch (end) {
        case End::Commit:
            ASSERT_TRUE(s.ctx().commitHeldSave());
            break;
        case End::RollbackThenSave:
            s.ctx().rollbackHeldSave();
            EXPECT_FALSE(s.ctx().isHoldingSave());
            EXPECT_EQ(bookOf(s.path), before);
            // Everything the steps wrote is unsaved again, in memory as it was.
            EXPECT_EQ(s.ctx().insertedObjects().size(), 2u);  // Max and Bob
            EXPECT_TRUE(max->isInserted());
            EXPECT_TRUE(rex->isUpdated());
            EXPECT_TRUE(tom->isDeleted());
            EXPECT_TRUE(gus->isDeleted());
            EXPECT_EQ(s.ctx().deletedObjects().size(), 1u);
            EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Animal")), 2);
            EXPECT_EQ(rex->toys().size(), 2u);
            ASSERT_TRUE(s.ctx().save());
            break;
        case End::PlainSaves:
            ASSERT_TRUE(s.ctx().save());
            break;
        case End::Closed:
            s.context.reset();
            EXPECT_EQ(bookOf(s.path), before);
            continue;
        }
        EXPECT_FALSE(s.ctx().hasChanges());
        EXPECT_EQ(bookOf(s.path), QStringList({"Max legs 5 of Ann with rope", "Rex legs 3 of Ann with ball,rope", "person Ann", "person Bob",
                                               "toy ball", "toy rope"}));
        // The context goes on as usual.
        tom = nullptr;
        max->setName("Maxi");
        ASSERT_TRUE(s.ctx().save());
        EXPECT_EQ(bookOf(s.path).first(), QStringLiteral("Maxi legs 5 of Ann with rope"));
    }
}

// A step that fails inside a held save takes back only its own writes: its
// changes stay unsaved, the earlier steps stay written, and the commit
// brings the rest.
TEST(StoreContext, FailedStepOfAHeldSaveKeepsTheEarlierSteps)
{
    TestStore s(QStringLiteral("ctx-held-step"));
    ASSERT_TRUE(s.ctx().persistentStore()->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON Z_Toy WHEN NEW.name = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_TRUE(s.ctx().beginHeldSave());
    EXPECT_FALSE(s.ctx().beginHeldSave());
    s.add<Toy>()->setName("ball");
    ASSERT_TRUE(s.ctx().save());
    auto bad = s.add<Toy>();
    bad->setName("bad");
    Error error;
    EXPECT_FALSE(s.ctx().save(&error));
    EXPECT_TRUE(error.message.contains("refused"));
    EXPECT_TRUE(s.ctx().isHoldingSave());
    EXPECT_TRUE(bad->isInserted());
    bad->setName("rope");
    ASSERT_TRUE(s.ctx().commitHeldSave());
    EXPECT_FALSE(s.ctx().isHoldingSave());
    EXPECT_EQ(bookOf(s.path), QStringList({"toy ball", "toy rope"}));
}

// A step that touches many pages (its savepoint's journal far past what
// SQLite keeps in memory by default) and then fails takes back its own
// writes, and the step before it stays.
TEST(StoreContext, AFailedLargeStepOfAHeldSaveTakesBackOnlyItsOwnWrites)
{
    TestStore s(QStringLiteral("ctx-held-large-step"));
    PersistentStore& store = *s.ctx().persistentStore();
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE DELETE ON Z_Toy WHEN OLD.name = 'doomed' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_TRUE(s.ctx().beginHeldSave());
    std::vector<std::shared_ptr<Toy>> toys;
    for (int i = 0; i < 3000; ++i) {
        toys.push_back(s.add<Toy>());
        toys.back()->setName(QStringLiteral("toy %1 ").arg(i) + QString(100, QLatin1Char('x')));
    }
    auto doomed = s.add<Toy>();
    doomed->setName(QStringLiteral("doomed"));
    ASSERT_TRUE(s.ctx().save());
    for (const auto& t : toys)
        t->setName(t->name() + QStringLiteral(" renamed"));
    s.ctx().deleteObject(doomed);
    EXPECT_FALSE(s.ctx().save());
    auto count = [&](const QString& sql) {
        sqlite3_stmt* st = store.statement(sql);
        const qint64 n = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        if (st)
            sqlite3_reset(st);
        return n;
    };
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Z_Toy")), 3001);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Z_Toy WHERE name LIKE '% renamed'")), 0);
    s.ctx().rollbackHeldSave();
}

// A step the store's worker cannot write loses the whole held save: its own
// first rows and the earlier steps go, nothing queued after it is written,
// the commit answers the failure and the book stays as it was before the
// held save.
TEST(StoreContext, AFailedStepOnTheWorkerLosesTheWholeHeldSave)
{
    TestStore s(QStringLiteral("ctx-held-worker-step"));
    PersistentStore& store = *s.ctx().persistentStore();
    ASSERT_TRUE(store.exec("CREATE TRIGGER refuse BEFORE INSERT ON Z_Toy WHEN NEW.name = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    s.add<Toy>()->setName("kept");
    ASSERT_TRUE(s.ctx().save());
    const QStringList before = bookOf(s.path);
    ASSERT_TRUE(s.ctx().beginHeldSave(nullptr, ManagedObjectContext::HeldSteps::OnWorker));
    s.add<Toy>()->setName("ball");
    ASSERT_TRUE(s.ctx().save());
    // One step: "rope" is written before "bad" is refused.
    s.add<Toy>()->setName("rope");
    s.add<Toy>()->setName("bad");
    s.ctx().save();
    s.add<Toy>()->setName("kite");
    s.ctx().save();
    Error error;
    EXPECT_FALSE(s.ctx().commitHeldSave(&error));
    EXPECT_TRUE(error.message.contains("refused")) << error.message.toStdString();
    EXPECT_FALSE(s.ctx().isHoldingSave());
    EXPECT_TRUE(sqlite3_get_autocommit(store.db()));
    EXPECT_EQ(bookOf(s.path), before);
}

// A step that changes more pages than a statement journal could ever spill
// in one piece (SQLite's file layer writes at most 128 KiB at a time, and a
// spilled journal went out in pieces of its whole memory allowance, so the
// spill failed as "database or disk is full") is written like any other.
TEST(StoreContext, AHeldStepChangingTensOfMegabytesOfPagesIsWritten)
{
    TestStore s(QStringLiteral("ctx-held-huge-step"));
    PersistentStore& store = *s.ctx().persistentStore();
    ASSERT_TRUE(s.ctx().beginHeldSave());
    // A page a row: the second step changes some 24 MiB of pages the step
    // before it wrote.
    const QString filler(3000, QLatin1Char('x'));
    std::vector<std::shared_ptr<Toy>> toys;
    for (int i = 0; i < 6000; ++i) {
        toys.push_back(s.add<Toy>());
        toys.back()->setName(QString::number(i) + filler);
    }
    ASSERT_TRUE(s.ctx().save());
    for (const auto& t : toys)
        t->setName(QString(t->name()).replace(QLatin1Char('x'), QLatin1Char('y')));
    Error error;
    ASSERT_TRUE(s.ctx().save(&error)) << error.message.toStdString();
    ASSERT_TRUE(s.ctx().commitHeldSave(&error)) << error.message.toStdString();
    sqlite3_stmt* st = store.statement(QStringLiteral("SELECT count(*) FROM Z_Toy WHERE name LIKE '%y'"));
    ASSERT_TRUE(st && sqlite3_step(st) == SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(st, 0), 6000);
    sqlite3_reset(st);
}

// The end of a held save leaves the slow parts to others: the log is copied
// into the main file by a worker (so the main file alone holds the commit
// once it is done), the objects the save no longer needs are let go over
// later turns, and either end puts the connection back to syncing every
// commit and copying its own log.
TEST(StoreContext, TheEndOfAHeldSaveLeavesTheLogCopyAndTheReleaseToLaterWork)
{
    auto pragma = [](TestStore& s, const char* sql) {
        sqlite3_stmt* st = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(s.ctx().persistentStore()->db(), sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return value;
    };
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        TestStore s(QStringLiteral("ctx-held-end-%1").arg(commit));
        const qint64 synchronousBefore = pragma(s, "PRAGMA synchronous");
        const qint64 autoCopyBefore = pragma(s, "PRAGMA wal_autocheckpoint");
        ASSERT_TRUE(s.ctx().beginHeldSave());
        std::vector<std::weak_ptr<Toy>> gone;
        std::vector<std::shared_ptr<Toy>> made;
        for (int step = 0; step < 5; ++step) {
            // Every tenth toy of the step before goes again.
            for (size_t i = 0; i < made.size(); i += 10) {
                gone.push_back(made[i]);
                ASSERT_TRUE(s.ctx().deleteObject(made[i]));
            }
            made.clear();
            for (int i = 0; i < 2000; ++i) {
                made.push_back(s.add<Toy>());
                made.back()->setName(QStringLiteral("toy %1 of step %2 with a longer name").arg(i).arg(step));
            }
            ASSERT_TRUE(s.ctx().save());
        }
        made.clear();
        ASSERT_FALSE(gone.empty());
        if (commit) {
            ASSERT_TRUE(s.ctx().commitHeldSave());
        } else {
            s.ctx().rollbackHeldSave();
        }
        EXPECT_EQ(pragma(s, "PRAGMA synchronous"), synchronousBefore);
        EXPECT_EQ(pragma(s, "PRAGMA wal_autocheckpoint"), autoCopyBefore);
        if (!commit) {
            EXPECT_FALSE(s.ctx().persistentStore()->isCopyingLogInBackground());
            continue;
        }
        const qint64 kept = 10000 - qint64(gone.size());
        s.ctx().persistentStore()->waitForBackgroundLogCopy();
        const QString mainFileOnly = s.path + QStringLiteral(".alone");
        ASSERT_TRUE(QFile::copy(s.path, mainFileOnly));
        EXPECT_EQ(rawCount(mainFileOnly, "SELECT count(*) FROM Z_Toy"), kept);

        EXPECT_GT(s.ctx().objectsWaitingForRelease(), 0u);
        ASSERT_TRUE(testsupport::spinUntil([&] { return s.ctx().objectsWaitingForRelease() == 0; }));
        EXPECT_TRUE(std::all_of(gone.begin(), gone.end(), [](const std::weak_ptr<Toy>& t) { return t.expired(); }));
        EXPECT_EQ(s.ctx().countForFetchRequest(FetchRequest("Toy")), kept);
        // The next plain save works as before.
        s.add<Toy>()->setName("after");
        ASSERT_TRUE(s.ctx().save());
        EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Toy"), kept + 1);
    }
}

// A context closed while objects still wait to be let go ends cleanly.
TEST(StoreContext, AContextClosedWithObjectsWaitingForReleaseEndsCleanly)
{
    TestStore s(QStringLiteral("ctx-held-close"));
    ASSERT_TRUE(s.ctx().beginHeldSave());
    std::weak_ptr<Toy> first;
    for (int i = 0; i < 5000; ++i) {
        auto toy = s.add<Toy>();
        toy->setName(QStringLiteral("toy %1").arg(i));
        if (i == 0)
            first = toy;
    }
    ASSERT_TRUE(s.ctx().save());
    ASSERT_TRUE(s.ctx().commitHeldSave());
    ASSERT_GT(s.ctx().objectsWaitingForRelease(), 0u);
    s.context.reset();
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(rawCount(s.path, "SELECT count(*) FROM Z_Toy"), 5000);
}
