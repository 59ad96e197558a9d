/*
 * Checks settings suites that are stored as JSON files, one per suite name, in a common storage
 * folder. Most tests write through one handle and read back through a second one on the same file,
 * which shows what really reached the disk rather than what the first handle remembers. Others
 * change, damage or delete the file behind the handle's back. The storage folder is a process-wide
 * setting, so tests that move it set it again before they end. Setters take the value first and
 * the key second.
 */
#include "platform/foundation/UserDefaults.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// A fresh UUID in the name gives the calling test a file of its own, so neither other tests nor
// earlier runs can leave values in it.
QString uniqueSuite()
{
    return QStringLiteral("test.suite.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A second handle on the same file, as another process would have.
std::unique_ptr<UserDefaults> otherProcessView(const UserDefaults& d)
{
    // Constructed directly, so it is certain to be a separate object and not the handle passed in.
    return std::make_unique<UserDefaults>(d.suiteName());
}

// Replaces the whole content. The file is closed when the function returns, so the bytes are in
// place before the caller's next read. A failed open ends just this helper, not the calling test,
// though the test is still marked as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(UserDefaults, SuitesLiveUnderTheXdgConfigFolder)
{
    auto standard = UserDefaults::standardUserDefaults();
    auto shared = UserDefaults::sharedUserDefaults();
    // Asking twice must give the same object, not a second handle on the same file.
    EXPECT_EQ(standard, UserDefaults::standardUserDefaults());
    EXPECT_EQ(shared->suiteName(), QStringLiteral("group.com.tallora.mac"));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Guards the real settings of whoever runs the tests: the configuration folder has to lie
    // inside the test home.
    EXPECT_TRUE(config.startsWith(testsupport::testHome()));
    EXPECT_EQ(standard->filePath(), config + QStringLiteral("/Tallora/macTallora.json"));
    EXPECT_EQ(shared->filePath(), config + QStringLiteral("/Tallora/group.com.tallora.mac.json"));
}

TEST(UserDefaults, ValuesSurviveARereadWithTheirTypes)
{
    auto d = UserDefaults::suiteNamed(uniqueSuite());
    // The length is given because the data starts with a zero byte: three raw bytes and the seven
    // characters of " binary" make 10. The 0xff byte is not valid UTF-8, so the data would not
    // survive being stored as plain text.
    const QByteArray bytes("\x00\x01\xff binary", 10);
    ASSERT_TRUE(d->setBool(true, QStringLiteral("flag")));
    // This is 2^53 - 1, the top of the range in which a double holds every integer exactly, so it
    // must come back unchanged even where JSON numbers are read as doubles.
    d->setInteger(9007199254740991LL, QStringLiteral("big"));
    d->setDouble(0.1, QStringLiteral("ratio"));
    d->setString(QStringLiteral("Käse & Brot"), QStringLiteral("text"));
    d->setData(bytes, QStringLiteral("data"));
    // A quarter of a second has an exact binary form, so a lost fraction shows up as a real
    // difference and not as rounding.
    d->setDate(Date(1700000000.25), QStringLiteral("when"));
    d->setObject(QStringList{QStringLiteral("pt-PT"), QStringLiteral("en")}, QStringLiteral("list"));
    d->setObject(QVariantMap{{QStringLiteral("n"), 3}, {QStringLiteral("inner"), QVariantMap{{QStringLiteral("b"), false}}}},
                 QStringLiteral("dict"));

    auto other = otherProcessView(*d);
    EXPECT_TRUE(other->boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(other->integerForKey(QStringLiteral("big")), 9007199254740991LL);
    EXPECT_DOUBLE_EQ(other->doubleForKey(QStringLiteral("ratio")), 0.1);
    EXPECT_EQ(other->stringForKey(QStringLiteral("text")), QStringLiteral("Käse & Brot"));
    EXPECT_EQ(other->dataForKey(QStringLiteral("data")), bytes);
    ASSERT_TRUE(other->dateForKey(QStringLiteral("when")).has_value());
    EXPECT_DOUBLE_EQ(other->dateForKey(QStringLiteral("when"))->timeIntervalSince1970(), 1700000000.25);
    EXPECT_EQ(other->stringArrayForKey(QStringLiteral("list")), (QStringList{QStringLiteral("pt-PT"), QStringLiteral("en")}));
    const QVariantMap dict = other->dictionaryForKey(QStringLiteral("dict"));
    EXPECT_EQ(dict.value(QStringLiteral("n")).toInt(), 3);
    EXPECT_EQ(dict.value(QStringLiteral("inner")).toMap().value(QStringLiteral("b")).toBool(), false);

    // Wrong-typed reads answer the zero value rather than a conversion.
    EXPECT_TRUE(other->dataForKey(QStringLiteral("text")).isEmpty());
    // An optional is returned here, so a wrong type can be told apart from a date at zero.
    EXPECT_FALSE(other->dateForKey(QStringLiteral("text")).has_value());
    EXPECT_TRUE(other->stringArrayForKey(QStringLiteral("dict")).isEmpty());
    // Missing keys.
    EXPECT_FALSE(other->hasKey(QStringLiteral("missing")));
    EXPECT_FALSE(other->boolForKey(QStringLiteral("missing")));
    EXPECT_EQ(other->integerForKey(QStringLiteral("missing")), 0);
}

TEST(UserDefaults, ChangesByAnotherProcessOrByHandAreSeenOnTheNextRead)
{
    auto d = UserDefaults::suiteNamed(uniqueSuite());
    d->setInteger(1, QStringLiteral("n"));
    auto other = otherProcessView(*d);
    // This read matters for what follows: both handles have now seen the value 1, so the later
    // checks fail if either keeps answering from memory.
    EXPECT_EQ(other->integerForKey(QStringLiteral("n")), 1);
    other->setInteger(2, QStringLiteral("n"));
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 2);

    // The new text replaces the whole suite: the known key changes its value and a key the handle
    // has never seen appears.
    writeFile(d->filePath(), R"({"n": 7, "s": "by hand"})");
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 7);
    EXPECT_EQ(d->stringForKey(QStringLiteral("s")), QStringLiteral("by hand"));

    // A deleted file reads as an empty suite, not as the last known values.
    QFile::remove(d->filePath());
    EXPECT_FALSE(d->hasKey(QStringLiteral("n")));
}

// The folder is watched rather than the file looked at on every read: a
// folder that appears late, goes away or comes back is still followed.
TEST(UserDefaults, ChangesAreSeenWhenTheFolderAppearsLateOrIsMadeAgain)
{
    // The last part of the path does not exist yet, so the handle starts out with no folder to
    // watch.
    const QString folder = testsupport::freshFolder(QStringLiteral("late-defaults")) + QStringLiteral("/not-yet");
    UserDefaults::setStorageDirectory(folder);
    auto d = std::make_unique<UserDefaults>(QStringLiteral("late"));
    EXPECT_FALSE(d->hasKey(QStringLiteral("n")));

    // The write through the second handle has to create the missing folder, and the first handle
    // must notice the file in it.
    otherProcessView(*d)->setInteger(3, QStringLiteral("n"));
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 3);
    writeFile(d->filePath(), R"({"n": 4})");
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 4);

    // After the removal the folder is made anew under the same path. It is a different directory
    // to the system, so a watch on the old one would report neither the hand-written 5 nor the 6
    // that follows.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(d->hasKey(QStringLiteral("n")));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(d->filePath(), R"({"n": 5})");
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 5);
    otherProcessView(*d)->setInteger(6, QStringLiteral("n"));
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 6);

    // Its own write is seen at once, and another folder is taken up at once.
    ASSERT_TRUE(d->setInteger(7, QStringLiteral("n")));
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 7);
    // The handle keeps its suite name but now looks in the other folder, where no file of that
    // name exists, so the 7 must not linger.
    UserDefaults::setStorageDirectory(testsupport::freshFolder(QStringLiteral("other-defaults")));
    EXPECT_FALSE(d->hasKey(QStringLiteral("n")));
    UserDefaults::setStorageDirectory(QString());
}

TEST(UserDefaults, EveryWriteLeavesOneWholeFile)
{
    auto d = UserDefaults::suiteNamed(uniqueSuite());
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(d->setInteger(i, QStringLiteral("k%1").arg(i)));
    QFile f(d->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    ASSERT_TRUE(doc.isObject());
    // Twenty separate writes, k0 to k19, must add up in one document; a write that replaced the
    // file with just its own key would leave one.
    EXPECT_EQ(doc.object().size(), 20);
    // No temporary files left beside it.
    const QStringList leftovers = QDir(UserDefaults::storageDirectory())
                                      .entryList({QFileInfo(d->filePath()).fileName() + QStringLiteral("*")}, QDir::Files);
    // The pattern is the file's name followed by anything, so a temporary file with a suffix after
    // ".json" would be listed too.
    EXPECT_EQ(leftovers, QStringList{QFileInfo(d->filePath()).fileName()});

    ASSERT_TRUE(d->removeObjectForKey(QStringLiteral("k3")));
    // Read through new handles, to show that the removal reached the file and left its neighbour
    // alone.
    EXPECT_FALSE(otherProcessView(*d)->hasKey(QStringLiteral("k3")));
    EXPECT_TRUE(otherProcessView(*d)->hasKey(QStringLiteral("k4")));
}

TEST(UserDefaults, DamagedFileIsKeptAsideAndTheSuiteStartsEmpty)
{
    auto d = UserDefaults::suiteNamed(uniqueSuite());
    d->setInteger(5, QStringLiteral("n"));
    writeFile(d->filePath(), "{ not json");
    // This read is the one that meets the damage. It has to answer as an empty suite and set the
    // bad file aside, which the next lines rely on.
    EXPECT_FALSE(d->hasKey(QStringLiteral("n")));
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 0);
    QFile broken(d->filePath() + QStringLiteral(".broken"));
    ASSERT_TRUE(broken.open(QIODevice::ReadOnly));
    // The copy holds the damaged bytes unchanged, so whatever was in the file can still be
    // recovered by hand.
    EXPECT_EQ(broken.readAll(), QByteArray("{ not json"));
    // Writing works again afterwards.
    ASSERT_TRUE(d->setInteger(6, QStringLiteral("n")));
    EXPECT_EQ(otherProcessView(*d)->integerForKey(QStringLiteral("n")), 6);
}

TEST(UserDefaults, RegisteredDefaultsAnswerOnlyForMissingKeys)
{
    auto d = UserDefaults::suiteNamed(uniqueSuite());
    d->registerDefaults({{QStringLiteral("n"), 300}});
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 300);
    // A registered default answers reads but does not count as a stored key.
    EXPECT_FALSE(d->hasKey(QStringLiteral("n")));
    d->setInteger(10, QStringLiteral("n"));
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 10);
    // Taking the stored 10 away uncovers the registered 300 again, where an unregistered key would
    // read 0.
    d->removeObjectForKey(QStringLiteral("n"));
    EXPECT_EQ(d->integerForKey(QStringLiteral("n")), 300);
    EXPECT_TRUE(d->removeAllObjects());
    // Clearing the suite deletes its file instead of leaving an empty document behind.
    EXPECT_FALSE(QFile::exists(d->filePath()));
}

TEST(UserDefaults, AWriteThatCannotBeDoneIsReportedAndChangesNoFile)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("ro-defaults"));
    UserDefaults::setStorageDirectory(folder);
    auto d = std::make_unique<UserDefaults>(QStringLiteral("readonly"));
    ASSERT_TRUE(d->setInteger(1, QStringLiteral("n")));
    // Without write permission on the folder no file can be created or renamed in it, although the
    // settings file keeps its own permissions.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Some users, root above all, can write in spite of the permissions. The probe finds that out
    // by really trying, and the checks are then left out because the write would succeed.
    const bool writable = QFileInfo(folder).isWritable() && QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly);
    if (!writable) {
        EXPECT_FALSE(d->setInteger(2, QStringLiteral("n")));
        // A new handle reads the file afresh: it must still hold 1 after the refused write of 2.
        EXPECT_EQ(UserDefaults(QStringLiteral("readonly")).integerForKey(QStringLiteral("n")), 1);
    }
    // The folder needs its write permission back before anything in it can be replaced or deleted.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    UserDefaults::setStorageDirectory(QString());
}

TEST(UserDefaults, ThreadsWritingTheirOwnKeysLoseNothing)
{
    auto d = UserDefaults::suiteNamed(uniqueSuite());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop counter is captured by value, since it moves on while the threads run.
        threads.emplace_back([d, t] {
            for (int i = 0; i < 25; ++i) {
                d->setInteger(i, QStringLiteral("t%1-%2").arg(t).arg(i));
                // Reads the next thread's key, with thread 3 going round to thread 0, so reads and
                // writes overlap. The result is ignored because that key may not have been written
                // yet.
                d->integerForKey(QStringLiteral("t%1-%2").arg((t + 1) % 4).arg(i));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Four threads with 25 keys each make 100. Fewer would mean that one thread's write had
    // overwritten another's.
    EXPECT_EQ(otherProcessView(*d)->dictionaryRepresentation().size(), 100);
}

TEST(UserDefaults, HeldWritesReachTheFileWhenTheLastHoldEnds)
{
    auto d = UserDefaults::suiteNamed(uniqueSuite());
    auto other = otherProcessView(*d);
    ASSERT_TRUE(d->setString(QStringLiteral("before"), QStringLiteral("kept")));
    {
        UserDefaults::HeldWrites outer;
        {
            UserDefaults::HeldWrites inner;
            ASSERT_TRUE(d->setBool(true, QStringLiteral("flag")));
            d->setInteger(7, QStringLiteral("count"));
        }
        // The inner hold has ended but the outer one has not, so this removal and the two values
        // before it are all still waiting.
        d->removeObjectForKey(QStringLiteral("kept"));
        // This process sees every change at once, a change of the file by
        // hand does not undo them, and the file is untouched until the end.
        writeFile(d->filePath(), QByteArrayLiteral("{\"kept\": \"by hand\"}"));
        EXPECT_TRUE(d->boolForKey(QStringLiteral("flag")));
        EXPECT_EQ(d->integerForKey(QStringLiteral("count")), 7);
        EXPECT_FALSE(d->hasKey(QStringLiteral("kept")));
        // The second handle plays the other process: it reads the file as it stands, with the
        // hand-written text and none of the held changes.
        EXPECT_FALSE(other->hasKey(QStringLiteral("flag")));
        EXPECT_EQ(other->stringForKey(QStringLiteral("kept")), QStringLiteral("by hand"));
    }
    EXPECT_TRUE(other->boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(other->integerForKey(QStringLiteral("count")), 7);
    // The held removal is applied to the file as it is found at the end, so it also takes out the
    // value written by hand in the meantime.
    EXPECT_FALSE(other->hasKey(QStringLiteral("kept")));

    // A program ending at once writes what is held first.
    UserDefaults::HeldWrites hold;
    d->setString(QStringLiteral("late"), QStringLiteral("last"));
    // The hold above is still open here, so this call alone must bring the value to the file. The
    // key is "last" and its value "late".
    UserDefaults::writeHeldChanges();
    EXPECT_EQ(other->stringForKey(QStringLiteral("last")), QStringLiteral("late"));
}
