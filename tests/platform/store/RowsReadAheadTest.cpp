// Rows read ahead on workers: a context answered from them ends up exactly as
// one that read every row itself, and nothing read before a write reaches it.
#include "TestModel.h"
#include "platform/store/RowsReadAhead.h"
#include "platform/store/StoreRows.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <set>

namespace {

constexpr size_t kAnimals = 1200;
constexpr size_t kPerStep = 300;
constexpr size_t kLate = 1192;  // in the last step, with no owner

bool onOneCore()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) != 0 || CPU_COUNT(&cores) < 2;
}

// A book of animals of two kinds with values of every type (some missing),
// most with an owner, a few owners with no animal.
std::vector<ObjectID> writeBook(TestStore& s)
{
    std::vector<std::shared_ptr<Person>> people;
    for (int i = 0; i < 40; ++i) {
        people.push_back(s.add<Person>());
        people.back()->setName(QStringLiteral("person %1").arg(i));
    }
    std::vector<std::shared_ptr<Animal>> animals;
    for (size_t i = 0; i < kAnimals; ++i) {
        std::shared_ptr<Animal> a;
        if (i % 3) {
            auto d = s.add<Dog>();
            d->setBreed(i % 5 ? QStringLiteral("breed %1").arg(i % 11) : QString());
            a = d;
        } else {
            auto c = s.add<Cat>();
            c->setIndoor(i % 2);
            a = c;
        }
        a->setName(QStringLiteral("animal %1 ä").arg(i));
        if (i % 4)
            a->setLegs(qint64(i % 5));
        a->setWeight(double(i) / 7.0);
        if (i % 6)
            a->setBorn(Date(1.6e9 + double(i) * 3600.0));
        a->setVaccinated(i % 2 == 0);
        if (i % 9 == 0)
            a->setNicknames({QStringLiteral("n%1").arg(i), QStringLiteral("m")});
        if (i % 13 == 0)
            a->setPhoto(QByteArray(int(i % 50) + 1, char(i)));
        // The owners of one step's animals own none of another step's, but
        // for one in the second step.
        if (i % 8)
            a->setOwner(i == 450 ? people[2] : people[(i / kPerStep) * 10 + (i * 7) % 9]);
        animals.push_back(a);
    }
    EXPECT_TRUE(s.ctx().save());
    std::vector<ObjectID> ids;
    for (const auto& a : animals)
        ids.push_back(a->objectID());
    return ids;
}

// One step as the code that reads in steps does it: the animals, their owners,
// and the owners' animals.
void readStep(ManagedObjectContext& ctx, const std::vector<ObjectID>& ids, size_t from, size_t perStep = kPerStep)
{
    const auto first = ids.begin() + std::ptrdiff_t(from);
    const auto animals = StoreRows::objectsWithIDs(ctx, std::vector<ObjectID>(first, first + std::ptrdiff_t(std::min(perStep, ids.size() - from))));
    StoreRows::prefetchToOne(ctx, animals, QStringLiteral("owner"));
    std::vector<ManagedObjectPtr> owners;
    std::set<const ManagedObject*> seen;
    for (const auto& o : animals)
        if (auto a = std::dynamic_pointer_cast<Animal>(o))
            if (auto p = a->owner(); p && seen.insert(p.get()).second)
                owners.push_back(p);
    StoreRows::prefetchToMany(ctx, owners, QStringLiteral("pets"));
}

// The same step's queries, asked on a reader as readStep asks them.
void readStepAhead(RowsReadAhead::Reader& reader, const std::vector<ObjectID>& ids, size_t from, size_t perStep = kPerStep)
{
    const ManagedObjectModel& model = reader.model();
    using Key = std::pair<int, qint64>;
    const size_t end = std::min(ids.size(), from + perStep);
    std::map<int, std::vector<qint64>> missing;
    std::map<Key, const StoredRow*> animals;
    for (size_t i = from; i < end; ++i) {
        if (const StoredRow* held = reader.heldRow(ids[i].table, ids[i].pk))
            animals[{ids[i].table, ids[i].pk}] = held;
        else
            missing[ids[i].table].push_back(ids[i].pk);
    }
    for (const StoreQuery& q : StoreRows::rowQueries(missing))
        for (const StoredRow& row : reader.read(q))
            animals[{q.table, row.pk}] = &row;
    auto ownerLink = [&](const StoredRow& a) -> const StoredRow::Link* {
        const int slot = model.entities()[size_t(a.entity)]->toOneSlot(QStringLiteral("owner"));
        const StoredRow::Link& link = a.toOne[size_t(slot)];
        return link.null || link.entity < 0 ? nullptr : &link;
    };
    std::map<int, std::vector<qint64>> ownerKeys;
    std::set<Key> asked;
    for (size_t i = from; i < end; ++i) {
        const auto found = animals.find({ids[i].table, ids[i].pk});
        if (found == animals.end())
            continue;
        if (const StoredRow::Link* link = ownerLink(*found->second); link && !link->resolved && link->pk != 0) {
            const int table = model.entities()[size_t(link->entity)]->tableIndex();
            if (asked.insert({table, link->pk}).second)
                ownerKeys[table].push_back(link->pk);
        }
    }
    std::set<Key> owners;
    for (const StoreQuery& q : StoreRows::rowQueries(ownerKeys))
        for (const StoredRow& row : reader.read(q))
            owners.insert({q.table, row.pk});
    std::map<int, std::vector<qint64>> byKind;
    std::set<Key> seen;
    for (size_t i = from; i < end; ++i) {
        const auto found = animals.find({ids[i].table, ids[i].pk});
        if (found == animals.end())
            continue;
        const StoredRow::Link* link = ownerLink(*found->second);
        if (!link)
            continue;
        const Key key{model.entities()[size_t(link->entity)]->tableIndex(), link->pk};
        if ((link->resolved || owners.count(key)) && key.second != 0 && seen.insert(key).second)
            byKind[link->entity].push_back(key.second);
    }
    for (const auto& [kind, pks] : byKind) {
        const EntityDescription& e = *model.entities()[size_t(kind)];
        const auto* pets = e.toManyRelationships()[size_t(e.toManySlot(QStringLiteral("pets")))];
        for (const StoreQuery& q : StoreRows::memberQueries(*pets, reader.storedEntityId(kind), pks))
            reader.read(q);
    }
}

// Every animal and owner as the context holds it after the steps.
QStringList describe(ManagedObjectContext& ctx, const std::vector<ObjectID>& ids)
{
    QStringList out;
    std::map<QString, std::shared_ptr<Person>> owners;
    for (const auto& o : StoreRows::objectsWithIDs(ctx, ids)) {
        auto a = std::dynamic_pointer_cast<Animal>(o);
        if (!a) {
            out << QStringLiteral("none");
            continue;
        }
        QString kind = QStringLiteral("animal");
        if (auto d = std::dynamic_pointer_cast<Dog>(a))
            kind = QStringLiteral("dog ") + d->breed();
        else if (auto c = std::dynamic_pointer_cast<Cat>(a))
            kind = QStringLiteral("cat %1").arg(c->indoor());
        const auto owner = a->owner();
        if (owner)
            owners[owner->name()] = owner;
        out << QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 | %9")
                   .arg(kind, a->name(), QString::number(a->legs()), QString::number(a->weight(), 'g', 17),
                        a->born() ? QString::number(a->born()->timeIntervalSince1970(), 'g', 17) : QStringLiteral("-"),
                        QString::number(a->vaccinated()), a->nicknames().join(QLatin1Char(',')), QString::fromLatin1(a->photo().toHex()),
                        owner ? owner->name() : QStringLiteral("-"));
    }
    for (const auto& [name, p] : owners) {
        QStringList pets;
        for (const auto& a : p->pets())
            pets << a->name();
        out << p->name() + QStringLiteral(": ") + pets.join(QLatin1Char(','));
    }
    return out;
}

struct Reading {
    std::unique_ptr<ManagedObjectContext> ctx;
    explicit Reading(const QString& path)
    {
        Error e;
        ctx = std::make_unique<ManagedObjectContext>(PersistentStore::open(path, testModel(2), PersistentStore::Mode::ReadWrite, &e), testModel(2));
    }
};

} // namespace

// With some animals in memory already (one of them given another owner, not
// saved), the steps answered from the workers leave the context exactly as
// the steps that read every row themselves, and every query of the steps was
// answered. In small steps, many more than the workers read ahead, the
// workers read into the rows of the steps taken before.
TEST(RowsReadAhead, AnsweredStepsLeaveTheContextAsStepsThatReadThemselves)
{
    TestStore s(QStringLiteral("readahead-same"));
    const auto ids = writeBook(s);
    struct Case {
        const char* name;
        bool someInMemory;
        size_t perStep;
    };
    for (const Case c : {Case{"nothing in memory", false, kPerStep}, Case{"some animals in memory", true, kPerStep},
                         Case{"small steps", false, 20}, Case{"small steps, some in memory", true, 20}}) {
        SCOPED_TRACE(c.name);
        const bool someInMemory = c.someInMemory;
        const size_t steps = (ids.size() + c.perStep - 1) / c.perStep;
        auto prepare = [&](ManagedObjectContext& ctx) {
            if (!someInMemory)
                return;
            const auto some = StoreRows::objectsWithIDs(ctx, {ids[5], ids[301], ids[302], ids[900]});
            auto moved = std::dynamic_pointer_cast<Animal>(some[1]);
            auto other = std::dynamic_pointer_cast<Animal>(some[3])->owner();
            moved->setOwner(other);
        };
        Reading itself(s.path);
        prepare(*itself.ctx);
        for (size_t step = 0; step < steps; ++step)
            readStep(*itself.ctx, ids, step * c.perStep, c.perStep);
        const QStringList want = describe(*itself.ctx, ids);

        Reading answered(s.path);
        prepare(*answered.ctx);
        {
            RowsReadAhead ahead(
                *answered.ctx, steps,
                [&](RowsReadAhead::Reader& reader, size_t step) { readStepAhead(reader, ids, step * c.perStep, c.perStep); }, ids);
            EXPECT_TRUE(ahead.isAnswering() || onOneCore());
            for (size_t step = 0; step < steps; ++step) {
                ahead.reach(step);
                readStep(*answered.ctx, ids, step * c.perStep, c.perStep);
                ahead.leave(step);
            }
            EXPECT_TRUE(ahead.isAnswering() || onOneCore());
            // With nothing in memory every query of each step (animals,
            // owners, owners' animals) but the second's, which leave out
            // what the first read (a reader cannot know it); with some in
            // memory, what the context asks otherwise is read by it. In
            // small steps the first step of each owners' block loads the
            // block's animals with the owners' sets, and the block's other
            // steps ask for nothing: the first step's are answered, in rows
            // the workers read into again.
            if (ahead.isAnswering()) {
                if (c.perStep == kPerStep)
                    EXPECT_GE(ahead.answersTaken(), someInMemory ? steps : 3 * (steps - 1));
                else
                    EXPECT_GE(ahead.answersTaken(), kAnimals / kPerStep);
            }
        }
        EXPECT_EQ(describe(*answered.ctx, ids), want);
        EXPECT_GT(want.size(), qsizetype(kAnimals));
    }
}

// A write after the start, by this connection or another, is seen by every
// step after it: nothing read before it is used, the context reads by itself.
TEST(RowsReadAhead, AWriteSinceTheStartIsReadByTheContextItself)
{
    TestStore s(QStringLiteral("readahead-write"));
    const auto ids = writeBook(s);
    const size_t steps = (ids.size() + kPerStep - 1) / kPerStep;
    struct Case {
        const char* name;
        bool otherConnection;
    };
    for (const Case c : {Case{"this connection", false}, Case{"another connection", true}}) {
        SCOPED_TRACE(c.name);
        Reading reading(s.path);
        Reading other(s.path);
        const QString renamed = QStringLiteral("renamed by %1").arg(QString::fromLatin1(c.name));
        RowsReadAhead ahead(
            *reading.ctx, steps, [&](RowsReadAhead::Reader& reader, size_t step) { readStepAhead(reader, ids, step * kPerStep); }, ids);
        EXPECT_TRUE(ahead.isAnswering() || onOneCore());
        readStep(*reading.ctx, ids, 0);
        // An animal of the last step with no owner (no set read before its
        // step holds it), written while the workers may have read it.
        ManagedObjectContext& writer = c.otherConnection ? *other.ctx : *reading.ctx;
        auto late = std::dynamic_pointer_cast<Animal>(StoreRows::objectsWithIDs(writer, {ids[kLate]}).front());
        ASSERT_TRUE(late);
        late->setName(renamed);
        ASSERT_TRUE(writer.save());
        if (c.otherConnection)
            late.reset();

        for (size_t step = 1; step < steps; ++step) {
            ahead.reach(step);
            readStep(*reading.ctx, ids, step * kPerStep);
            ahead.leave(step);
        }
        EXPECT_FALSE(ahead.isAnswering());
        auto read = std::dynamic_pointer_cast<Animal>(StoreRows::objectsWithIDs(*reading.ctx, {ids[kLate]}).front());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->name(), renamed);
    }
}

// A write transaction open on the connection (a held save begun, nothing
// written yet) leaves the answers in use; one begun before the start gives none.
TEST(RowsReadAhead, AnOpenWriteTransactionWithNoChangeKeepsTheAnswers)
{
    TestStore s(QStringLiteral("readahead-held"));
    const auto ids = writeBook(s);
    const size_t steps = (ids.size() + kPerStep - 1) / kPerStep;
    auto plan = [&](RowsReadAhead::Reader& reader, size_t step) { readStepAhead(reader, ids, step * kPerStep); };
    {
        Reading reading(s.path);
        RowsReadAhead ahead(*reading.ctx, steps, plan, ids);
        Error e;
        ASSERT_TRUE(reading.ctx->beginHeldSave(&e)) << e.message.toStdString();
        for (size_t step = 0; step < steps; ++step) {
            ahead.reach(step);
            readStep(*reading.ctx, ids, step * kPerStep);
            ahead.leave(step);
        }
        EXPECT_TRUE(ahead.isAnswering() || onOneCore());
        reading.ctx->rollback();
    }
    Reading reading(s.path);
    Error e;
    ASSERT_TRUE(reading.ctx->beginHeldSave(&e)) << e.message.toStdString();
    RowsReadAhead ahead(*reading.ctx, steps, plan, ids);
    EXPECT_FALSE(ahead.isAnswering());
    reading.ctx->rollback();
}
