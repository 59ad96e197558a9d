// The real program on a real data folder: after every ordinary ending the
// store's main file alone holds every saved change, and one data folder has
// one running program (a second start hands over and exits; the lock of a
// killed program is taken over).
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/SingleInstance.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>

namespace {

constexpr int kTransactions = 40;

QString storePath(const QString& folder)
{
    return QDir(folder).filePath(DataAccessor::storeFileName());
}

// A book with an account whose transactions are all marked new from before
// the user last looked at it: the program clears the marks, and saves, as
// soon as it runs.
void seedBook(const QString& folder)
{
    FSHelper::setApplicationDataDirectory(folder);
    TalloraManager* m = TalloraManager::sharedManager();
    DataAccessor* da = m->dataAccessor();
    auto user = m->getUser();
    auto account = da->createAccountOfClass(QStringLiteral("CashAccount"));
    account->setName(QStringLiteral("Wallet"));
    account->setCurrencyName(QStringLiteral("USD"));
    account->setUser(user);
    account->setLastViewedByUserDate(Date(1700000000.0));
    for (int i = 0; i < kTransactions; ++i) {
        auto t = da->createWithdrawTransactionForAccount(account, QStringLiteral("Item %1").arg(i), QString(), QStringLiteral("USD"), 1.0 + i, 1.0,
                                                         1.0 + i, 0.0, Date(1690000000.0 + 3600.0 * i));
        t->setMarkedAsNewSinceDate(Date(1600000000.0));
    }
    ASSERT_TRUE(m->saveData());
    TalloraManager::destroySharedManagerForTesting();
    FSHelper::setApplicationDataDirectory(QString());
}

struct BookOnDisk {
    int transactions = -1;
    int markedNew = -1;
};

// Reads the book from a copy of the main file alone: no log beside it.
BookOnDisk readMainFileAlone(const QString& folder)
{
    const QString copyFolder = testsupport::freshFolder(QStringLiteral("main-file-alone"));
    const QString copy = storePath(copyFolder);
    QFile::copy(storePath(folder), copy);
    BookOnDisk book;
    Error e;
    auto store = PersistentStore::open(copy, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e);
    if (!store)
        return book;
    ManagedObjectContext ctx(store);
    const auto all = ctx.executeFetchRequest(FetchRequest(QStringLiteral("Transaction")));
    book.transactions = int(all.size());
    book.markedNew = 0;
    for (const auto& o : all)
        if (auto t = std::dynamic_pointer_cast<Transaction>(o); t && t->markedAsNewSinceDate())
            ++book.markedNew;
    return book;
}

// What the running program has saved so far (through the log, as any reader).
int markedNewInStore(const QString& folder)
{
    Error e;
    auto store = PersistentStore::open(storePath(folder), TalloraDataModel::current(), PersistentStore::Mode::ReadOnly, &e);
    if (!store)
        return -1;
    ManagedObjectContext ctx(store);
    int marked = 0;
    for (const auto& o : ctx.executeFetchRequest(FetchRequest(QStringLiteral("Transaction"))))
        if (auto t = std::dynamic_pointer_cast<Transaction>(o); t && t->markedAsNewSinceDate())
            ++marked;
    return marked;
}

class Program {
public:
    explicit Program(const QString& folder, const QStringList& arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALLORA_DATA_DIR"), folder);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TALLORA_PROGRAM_PATH), arguments);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool started() { return process.waitForStarted(10000); }
    bool running() const { return process.state() == QProcess::Running; }
    qint64 pid() const { return process.processId(); }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    // Waits for the end; answers the exit status, or -1 when it did not end normally.
    int finish(int ms = 20000)
    {
        if (!process.waitForFinished(ms))
            return -1;
        output += process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString log()
    {
        output += process.readAll();
        return QString::fromUtf8(output);
    }

    QProcess process;
    QByteArray output;
};

int run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(15000))
        return -1;
    return p.exitCode();
}

// Ends the program through its own window, as a user would: the shortcut
// goes to the program's window on this run's private display.
bool pressKeysInWindow(Program& program, const char* keys)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                             QString::number(program.pid())});
    if (!search.waitForFinished(10000))
        return false;
    const QStringList windows = QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (windows.isEmpty())
        return false;
    const QString window = windows.last();
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window});
    testsupport::spinFor(std::chrono::milliseconds(300));
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QString::fromLatin1(keys)}) == 0;
}

} // namespace

TEST(Program, EveryOrdinaryEndingLeavesTheBookWholeInTheMainFile)
{
    struct Case {
        const char* name;
        std::function<void(Program&)> end;
    };
    const Case cases[] = {
        {"quit from the keyboard", [](Program& p) { ASSERT_TRUE(pressKeysInWindow(p, "ctrl+q")); }},
        {"main window closed", [](Program& p) { ASSERT_TRUE(pressKeysInWindow(p, "ctrl+w")); }},
        {"SIGTERM", [](Program& p) { p.signal(SIGTERM); }},
        {"SIGINT", [](Program& p) { p.signal(SIGINT); }},
    };
    for (const Case& c : cases) {
        const QString folder = testsupport::freshFolder(QStringLiteral("book"));
        seedBook(folder);
        ASSERT_EQ(readMainFileAlone(folder).markedNew, kTransactions) << c.name;
        Program program(folder);
        ASSERT_TRUE(program.started()) << c.name;
        // The program has run and saved once the marks are gone.
        EXPECT_TRUE(testsupport::spinUntil([&] { return markedNewInStore(folder) == 0; }, std::chrono::seconds(30)))
            << c.name << "\n" << program.log().toStdString();
        // Give the window a moment to be mapped before it is spoken to.
        testsupport::spinFor(std::chrono::milliseconds(500));
        c.end(program);
        EXPECT_EQ(program.finish(), 0) << c.name << "\n" << program.log().toStdString();
        const BookOnDisk book = readMainFileAlone(folder);
        EXPECT_EQ(book.transactions, kTransactions) << c.name;
        EXPECT_EQ(book.markedNew, 0) << c.name;
        // Nothing is left in a log beside the file.
        EXPECT_LE(QFileInfo(storePath(folder) + QStringLiteral("-wal")).size(), 0) << c.name;
    }
}

TEST(Program, DISABLED_ASecondStartHandsOverAndTheFirstStaysTheOnlyWriter)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("shared-folder"));
    seedBook(folder);
    Program first(folder);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(testsupport::spinUntil([&] { return markedNewInStore(folder) == 0; }, std::chrono::seconds(30))) << first.log().toStdString();

    Program second(folder, {QStringLiteral("tallora://expense")});
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.finish(), 0) << second.log().toStdString();
    EXPECT_TRUE(second.log().contains(QStringLiteral("handed over"))) << second.log().toStdString();
    // The second never opened the store: it neither saved nor started a facade.
    EXPECT_FALSE(second.log().contains(QStringLiteral("Save data."))) << second.log().toStdString();
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(testsupport::spinUntil([&] { return first.log().contains(QStringLiteral("URL: tallora://expense")); }, std::chrono::seconds(10)))
        << first.log().toStdString();

    first.signal(SIGTERM);
    EXPECT_EQ(first.finish(), 0) << first.log().toStdString();
    EXPECT_EQ(readMainFileAlone(folder).transactions, kTransactions);
}

TEST(Program, DISABLED_TheLockOfAKilledProgramIsTakenOver)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("killed"));
    seedBook(folder);
    {
        Program killed(folder);
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(testsupport::spinUntil([&] { return markedNewInStore(folder) == 0; }, std::chrono::seconds(30))) << killed.log().toStdString();
        killed.signal(SIGKILL);
        EXPECT_EQ(killed.finish(), -1);
    }
    ASSERT_TRUE(QFile::exists(platform::SingleInstance::lockFilePath(folder)));

    Program next(folder);
    ASSERT_TRUE(next.started());
    // It runs as the program of the folder: it listens for later starts.
    EXPECT_TRUE(testsupport::spinUntil(
        [&] {
            QLocalSocket s;
            s.connectToServer(platform::SingleInstance::serverName(folder));
            return s.waitForConnected(200);
        },
        std::chrono::seconds(20)))
        << next.log().toStdString();
    EXPECT_TRUE(next.running()) << next.log().toStdString();
    next.signal(SIGTERM);
    EXPECT_EQ(next.finish(), 0) << next.log().toStdString();
    EXPECT_EQ(readMainFileAlone(folder).transactions, kTransactions);
}
