/*
 * Declares a set of managed object classes, describes them to the store as versions 1 and 2 of one
 * model, and opens a store file on either version. The entity names in the classes and in
 * declareTestModel are matching strings, and relationships are declared from both ends, each
 * naming the other. TestStore ties this together: it picks a fresh path, opens a PersistentStore
 * there with the chosen model and puts a context over it. execPlain reaches the same file through
 * SQLite alone.
 */
#pragma once
// A small model of the store's own tests: an abstract root over two tables,
// kinds below a kind, every attribute type, one-to-many, one-to-one and
// many-to-many relationships, and each delete rule.
#include "platform/store/ManagedObjectContext.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

// The relationship accessors below name classes before they are defined: Animal refers to Person,
// whose own accessors refer back to Animal.
class Person;
class Toy;
class Vet;
class Passport;

class Base : public ManagedObject {
public:
    TL_ENTITY(Base, "Base")
    TL_STRING(code, setCode)
};

class Animal : public Base {
public:
    TL_ENTITY(Animal, "Animal")
    TL_STRING(name, setName)
    TL_INTEGER(legs, setLegs)
    TL_DOUBLE(weight, setWeight)
    TL_DATE(born, setBorn)
    TL_BOOL(vaccinated, setVaccinated)
    TL_STRINGLIST(nicknames, setNicknames)
    TL_BINARY(photo, setPhoto)
    TL_TO_ONE(Person, owner, setOwner)
    TL_TO_ONE(Vet, vet, setVet)
    TL_TO_MANY(Toy, toys, Toys)
    int fetchedCount = 0;
    // Counts how often this object is told it was fetched, so a test can tell a fetch from an
    // object already in memory.
    void awakeFromFetch() override { ++fetchedCount; }
};

class Dog : public Animal {
public:
    TL_ENTITY(Dog, "Dog")
    TL_STRING(breed, setBreed)
};

class Cat : public Animal {
public:
    TL_ENTITY(Cat, "Cat")
    TL_BOOL(indoor, setIndoor)
};

class Person : public Base {
public:
    TL_ENTITY(Person, "Person")
    TL_STRING(name, setName)
    TL_TO_MANY(Animal, pets, Pets)
    TL_TO_ONE(Passport, passport, setPassport)
};

class Passport : public ManagedObject {
public:
    TL_ENTITY(Passport, "Passport")
    TL_STRING(number, setNumber)
    TL_TO_ONE(Person, holder, setHolder)
};

class Toy : public ManagedObject {
public:
    TL_ENTITY(Toy, "Toy")
    TL_STRING(name, setName)
    TL_TO_MANY(Animal, animals, Animals)
};

class Vet : public ManagedObject {
public:
    TL_ENTITY(Vet, "Vet")
    TL_STRING(name, setName)
    TL_TO_MANY(Animal, patients, Patients)
};

// Version 2 adds Animal.chip and the entity Shelter.
inline void declareTestModel(ManagedObjectModel& m)
{
    m.addEntity("Base", {}, makeObject<Base>()).abstract().attribute("code", AttributeType::String, FoldedIndex);
    // The attribute chip has no accessor in the Animal class. The covering index starts with
    // owner, so one person's animals can be found, and their legs and weight read, from the index
    // alone.
    m.addEntity("Animal", "Base", makeObject<Animal>())
        .attribute("name", AttributeType::String)
        .attribute("legs", AttributeType::Integer)
        .attribute("weight", AttributeType::Double)
        .attribute("born", AttributeType::Date)
        .attribute("vaccinated", AttributeType::Boolean)
        .attribute("nicknames", AttributeType::StringList)
        .attribute("photo", AttributeType::Binary)
        .attribute("chip", AttributeType::String).since(2)
        .toOne("owner", "Person", "pets")
        .toOne("vet", "Vet", "patients")
        .toMany("toys", "Toy", "animals")
        .coveringIndex({"owner", "legs", "weight"});
    m.addEntity("Dog", "Animal", makeObject<Dog>()).attribute("breed", AttributeType::String);
    m.addEntity("Cat", "Animal", makeObject<Cat>()).attribute("indoor", AttributeType::Boolean);
    m.addEntity("Person", "Base", makeObject<Person>())
        .attribute("name", AttributeType::String)
        .toMany("pets", "Animal", "owner", DeleteRule::Cascade)
        .toOne("passport", "Passport", "holder", DeleteRule::Cascade);
    m.addEntity("Passport", {}, makeObject<Passport>()).attribute("number", AttributeType::String).toOne("holder", "Person", "passport");
    m.addEntity("Toy", {}, makeObject<Toy>()).attribute("name", AttributeType::String).toMany("animals", "Animal", "toys");
    m.addEntity("Vet", {}, makeObject<Vet>()).attribute("name", AttributeType::String).toMany("patients", "Animal", "vet", DeleteRule::Deny);
    // Shelter has no class of its own; its objects are plain ManagedObject instances.
    m.addEntity("Shelter", {}, makeObject<ManagedObject>()).since(2).attribute("city", AttributeType::String);
}

inline std::shared_ptr<const ManagedObjectModel> testModel(int version = 2)
{
    // Both versions are built on the first call, whichever is asked for, and every later caller
    // shares them.
    static auto v1 = ManagedObjectModel::build("TestModel", 1, declareTestModel);
    static auto v2 = ManagedObjectModel::build("TestModel", 2, declareTestModel);
    // Any number but 1 gives version 2.
    return version == 1 ? v1 : v2;
}

struct TestStore {
    QString path;
    std::unique_ptr<ManagedObjectContext> context;
    int version;

    explicit TestStore(const QString& name, int v = 2) : version(v)
    {
        path = QDir(testsupport::freshFolder(name)).filePath(QStringLiteral("test.sqlite"));
        reopen();
    }
    // Zero keeps the current version: after TestStore s(name, 1), reopen() stays at 1, while
    // reopen(2) opens the same file with the newer model.
    void reopen(int v = 0)
    {
        if (v)
            version = v;
        // The old context goes first, so that it no longer holds its store when the path is opened
        // again.
        context.reset();
        Error e;
        auto store = PersistentStore::open(path, testModel(version), PersistentStore::Mode::ReadWrite, &e);
        context = std::make_unique<ManagedObjectContext>(store, testModel(version));
    }
    // Must not be called between a reset of context and the next reopen().
    ManagedObjectContext& ctx() { return *context; }
    template <typename T>
    std::shared_ptr<T> add() { return ctx().insertNewObject<T>(); }
};

// Runs SQL on the store's file through a connection of its own, behind any
// context's back.
inline bool execPlain(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // Several statements may be given; SQLite stops at the first that fails, and those already
    // committed stay.
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}
