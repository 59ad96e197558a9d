// The real program on a real data folder: after every ordinary ending the
// store's main file alone holds every saved change, also when it ran in the
// scheduled or the budgets section, and one data folder has one running
// program (a second start hands over and exits; the lock of a killed program
// is taken over).
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/SingleInstance.h"
#include "support/PlanEntries.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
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

// A home folder whose programs have logging switched on, as a user does in
// the preferences; their log files go to its Documents folder.
QString homeWithLogsOn()
{
    const QString home = testsupport::freshFolder(QStringLiteral("home-logs-on"));
    const QString settings = home + QStringLiteral("/.config/Tallora/macTallora.json");
    QDir().mkpath(QFileInfo(settings).absolutePath());
    QFile f(settings);
    if (f.open(QIODevice::WriteOnly))
        f.write(R"({"YI_REQUESTS_LOGS_ENABLED": true})");
    return home;
}

// Everything the programs of that home have logged so far.
QString logsOf(const QString& home)
{
    QString all;
    const QDir docs(home + QStringLiteral("/Documents"));
    for (const QString& name : docs.entryList({QStringLiteral("Logs-*.txt")}, QDir::Files, QDir::Name)) {
        QFile f(docs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}

class Program {
public:
    // home: another home folder for the program (empty: the test run's own).
    explicit Program(const QString& folder, const QStringList& arguments = {}, const QString& home = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALLORA_DATA_DIR"), folder);
        if (!home.isEmpty()) {
            env.insert(QStringLiteral("HOME"), home);
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        }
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

namespace {

struct PlanOnDisk {
    int schedules = -1;
    int budgets = -1;
    QString selectedBudget;
};

// The schedules and budgets of the main file alone, and the budget the user
// has selected.
PlanOnDisk readPlanFromMainFile(const QString& folder)
{
    const QString copyFolder = testsupport::freshFolder(QStringLiteral("plan-alone"));
    QFile::copy(storePath(folder), storePath(copyFolder));
    PlanOnDisk plan;
    Error e;
    auto store = PersistentStore::open(storePath(copyFolder), TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e);
    if (!store)
        return plan;
    ManagedObjectContext ctx(store);
    plan.schedules = int(ctx.executeFetchRequest(FetchRequest(QStringLiteral("ScheduledTransactionHandler"))).size());
    plan.budgets = int(ctx.executeFetchRequest(FetchRequest(QStringLiteral("Budget"))).size());
    for (const auto& o : ctx.executeFetchRequest(FetchRequest(QStringLiteral("AppSettings"))))
        if (auto settings = std::dynamic_pointer_cast<AppSettings>(o); settings && settings->selectedBudget())
            plan.selectedBudget = settings->selectedBudget()->name();
    return plan;
}

// The seeded book with three monthly bills and two budgets; no budget was
// ever selected.
void seedPlan(const QString& folder)
{
    seedBook(folder);
    FSHelper::setApplicationDataDirectory(folder);
    TalloraManager* m = TalloraManager::sharedManager();
    auto user = m->getUser();
    auto account = user->accounts().front();
    auto rent = m->createCategoryForUser(user, QStringLiteral("Rent"), QString(), nullptr, 1);
    auto part = TalloraManagerST::shared();
    ASSERT_TRUE(part);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw,
                                                     testsupport::monthlyBill(account, rent, QStringLiteral("Bill %1").arg(i), -30.0 - i,
                                                                              Date::now().dateByAddingTimeInterval(86400.0 * (3 + i)))));
    auto budgets = FacadeBudgets::shared();
    ASSERT_TRUE(budgets);
    for (const char* name : {"Household", "Holidays"})
        ASSERT_TRUE(budgets->createBudgetForUser(
            user, testsupport::monthlyBudget(QString::fromLatin1(name), account, rent, Date::now().dateByAddingTimeInterval(-86400.0 * 10))));
    ASSERT_TRUE(m->saveData());
    TalloraManager::destroySharedManagerForTesting();
    FSHelper::setApplicationDataDirectory(QString());
}

// A home whose settings open the program in that section.
QString homeOpeningIn(int appMode)
{
    const QString home = testsupport::freshFolder(QStringLiteral("home-section"));
    const QString settings = home + QStringLiteral("/.config/Tallora/macTallora.json");
    QDir().mkpath(QFileInfo(settings).absolutePath());
    QFile f(settings);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(QJsonObject{{"AppModeSettingsKey", appMode}}).toJson());
    return home;
}

int storedAppMode(const QString& home)
{
    QFile f(home + QStringLiteral("/.config/Tallora/macTallora.json"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("AppModeSettingsKey")).toInt(-1);
}

} // namespace

// Started in the scheduled or the budgets section (the screens whose lists
// search on the worker at once), quit with Ctrl+Q: the plan is whole in the
// main file, the section is kept, and the first budget of the side bar is
// kept as the selection of a book that never had one.
TEST(Program, QuitFromTheScheduledAndTheBudgetsSectionKeepsThePlanAndTheSection)
{
    struct Case {
        const char* name;
        int appMode;
        QString selectedBudget;
    } cases[] = {
        {"scheduled", 2, QStringLiteral("Household")},
        {"budgets", 1, QStringLiteral("Household")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = testsupport::freshFolder(QStringLiteral("plan-book"));
        seedPlan(folder);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const PlanOnDisk before = readPlanFromMainFile(folder);
        ASSERT_EQ(before.schedules, 3);
        ASSERT_EQ(before.budgets, 2);
        const QString home = homeOpeningIn(c.appMode);
        Program program(folder, {}, home);
        ASSERT_TRUE(program.started());
        EXPECT_TRUE(testsupport::spinUntil([&] { return markedNewInStore(folder) == 0; }, std::chrono::seconds(30))) << program.log().toStdString();
        testsupport::spinFor(std::chrono::milliseconds(800));
        ASSERT_TRUE(pressKeysInWindow(program, "ctrl+q"));
        EXPECT_EQ(program.finish(), 0) << program.log().toStdString();
        const PlanOnDisk after = readPlanFromMainFile(folder);
        EXPECT_EQ(after.schedules, 3);
        EXPECT_EQ(after.budgets, 2);
        EXPECT_EQ(after.selectedBudget, c.selectedBudget);
        EXPECT_EQ(storedAppMode(home), c.appMode);
        EXPECT_LE(QFileInfo(storePath(folder) + QStringLiteral("-wal")).size(), 0);
    }
}

TEST(Program, ASecondStartHandsOverAndTheFirstStaysTheOnlyWriter)
{
    const QString folder = testsupport::freshFolder(QStringLiteral("shared-folder"));
    const QString home = homeWithLogsOn();
    seedBook(folder);
    Program first(folder, {}, home);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(testsupport::spinUntil([&] { return markedNewInStore(folder) == 0; }, std::chrono::seconds(30))) << logsOf(home).toStdString();
    const qint64 savedBefore = QFileInfo(storePath(folder)).lastModified().toMSecsSinceEpoch();

    Program second(folder, {QStringLiteral("tallora://expense")}, home);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.finish(), 0) << second.log().toStdString();
    EXPECT_TRUE(logsOf(home).contains(QStringLiteral("handed over"))) << logsOf(home).toStdString();
    EXPECT_TRUE(first.running());
    // The first one got the URL the second was started with.
    EXPECT_TRUE(testsupport::spinUntil([&] { return logsOf(home).contains(QStringLiteral("URL: tallora://expense")); }, std::chrono::seconds(10)))
        << logsOf(home).toStdString();
    // The second never opened the store: the file is as the first one left it.
    EXPECT_EQ(QFileInfo(storePath(folder)).lastModified().toMSecsSinceEpoch(), savedBefore);

    first.signal(SIGTERM);
    EXPECT_EQ(first.finish(), 0) << logsOf(home).toStdString();
    EXPECT_EQ(readMainFileAlone(folder).transactions, kTransactions);
}

TEST(Program, TheLockOfAKilledProgramIsTakenOver)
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
        std::chrono::seconds(30)))
        << next.log().toStdString();
    EXPECT_TRUE(next.running()) << next.log().toStdString();
    next.signal(SIGTERM);
    EXPECT_EQ(next.finish(), 0) << next.log().toStdString();
    EXPECT_EQ(readMainFileAlone(folder).transactions, kTransactions);
}
