// The application's start-up road on a real store: the delegate with the
// library's facade, a store file written by an older data model, the
// migration window, the migrated book in the main window; and the launches
// that must end the program with an error instead of running on a broken store.
#include "app/shell/FirstPaint.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/AES.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/SyncCommand.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <thread>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Application;

namespace {

// Launches the application delegate on real store files in a fresh folder and checks where each
// launch ends. writeOlderBook makes the file and returns the figures that the migrated book is
// later compared with. The fixture puts the process-wide state (facade, manager, data folder,
// defaults, exit handler) into a known condition before a launch and clears it afterwards. Exit
// requests are recorded in a list instead of ending the process. Launches finish in the event
// loop, so the tests spin it until the state or that list changes, and an alert's closer must be
// queued before the step that opens the alert.
struct OlderBook {
    QString accountGID;
    int transactions = 0;
    double total = 0;
};

// A book as an older version of the program wrote it: one user with their
// settings, two accounts, expenses and income, the selected account.
OlderBook writeOlderBook(const QString& path, int version, int count, const QString& pin = QString())
{
    OlderBook book;
    Error e;
    auto store = PersistentStore::open(path, TalloraDataModel::version(version), PersistentStore::Mode::ReadWrite, &e);
    EXPECT_TRUE(store) << e.message.toStdString();
    // The EXPECT above does not stop the function, so a failed open leaves here with an empty
    // book.
    if (!store)
        return book;
    ManagedObjectContext ctx(store);
    auto user = ctx.insertNewObject<User>();
    auto settings = ctx.insertNewObject<AppSettings>();
    user->setAppSettings(settings);
    if (!pin.isEmpty())
        // As an older version kept it: enciphered under the stored-password key.
        facade_model::setField(user, "protectionPassword", QString::fromLatin1(AES::encryptString(pin, *User::encryptKey())->toBase64()));
    settings->setDefaultCurrency(QStringLiteral("EUR"));
    ctx.insertNewObject<CommonSettings>()->setCurrentUser(user);
    std::shared_ptr<TLAccount> accounts[2];
    const char* names[2] = {"Everyday", "Household"};
    for (int i = 0; i < 2; ++i) {
        accounts[i] = ctx.insertNewObject<TLAccount>();
        accounts[i]->setName(QString::fromLatin1(names[i]));
        accounts[i]->setCurrencyName(QStringLiteral("EUR"));
        accounts[i]->setUser(user);
    }
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<Transaction> t;
        // Entries 0, 4, 8 and so on are deposits and the rest are withdrawals: 40 entries give 10
        // deposits and 30 withdrawals.
        if (i % 4 == 0)
            t = ctx.insertNewObject<DepositTransaction>();
        else
            t = ctx.insertNewObject<WithdrawTransaction>();
        // Entry 0 is 250.0 and entry 1 is -13.5. For 40 entries the deposits make 2500 and the
        // withdrawals -975, so the total is 1525. The amounts are multiples of one half, which a
        // double holds exactly, so the sum does not depend on the order of adding.
        const double amount = i % 4 == 0 ? 250.0 : -(12.5 + i);
        t->setAmount(amount);
        t->setDesc(QStringLiteral("Entry %1").arg(i));
        t->setDate(Date(1.6e9 + i * 86400.0));
        t->setStatus(2);
        // Both accounts exist but the second takes all the entries and is also the selected one,
        // so falling back to the first account after a migration would show up as a wrong name and
        // an empty history.
        t->setAccount(accounts[1]);
        book.total += amount;
    }
    settings->setSelectedAccount(accounts[1]);
    book.accountGID = accounts[1]->GID();
    book.transactions = count;
    EXPECT_TRUE(ctx.save(&e)) << e.message.toStdString();
    return book;
}

class StartupRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShellFacade::setShared(nullptr);  // the library-backed facade
        folder = testsupport::freshFolder(QStringLiteral("startup-road")) + QStringLiteral("/data");
        QDir().mkpath(folder);
        FSHelper::setApplicationDataDirectory(folder);
        UserDefaults::setStorageDirectory(testsupport::freshFolder(QStringLiteral("startup-road-defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        MigrationHelper::setStartDelay(0.02);
        exits.clear();
        delegate = std::make_unique<macTalloraAppDelegate>();
        Application::shared()->setDelegate(delegate.get());
        Application::shared()->setExitHandler([this](int status) { exits.push_back(status); });
    }
    void TearDown() override
    {
        Application::shared()->setExitHandler(nullptr);
        delegate.reset();
        testsupport::spinFor(20ms);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        MigrationHelper::setStartDelay(2.0);
        DataAccessor::setErrorPresenter({});
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    QString storePath() const { return DataAccessor::persistentStoreURL(); }
    // Each case of a table after the first starts on a fresh fixture.
    void startCase()
    {
        if (casesStarted_++ == 0)
            return;
        TearDown();
        SetUp();
    }

    QString folder;
    std::unique_ptr<macTalloraAppDelegate> delegate;
    std::vector<int> exits;
    int casesStarted_ = 0;
};

} // namespace

TEST_F(StartupRoadTest, AnOlderStoreMigratesBehindTheMigrationWindowAndOpensInTheMainWindow)
{
    // The oldest version; and the last one before the current, kept where old
    // versions kept it, for a user with a PIN: then the PIN screen follows the
    // migration window.
    for (int version : {1, 10}) {
        SCOPED_TRACE(version);
        // The framework runs SetUp and TearDown around the whole test, not around a round of this
        // loop. Without this the second round would start with the first round's delegate, manager
        // and migrated store.
        if (version != 1) {
            TearDown();
            SetUp();
        }
        const QString pin = version == 10 ? QStringLiteral("4321") : QString();
        const int expected = pin.isEmpty() ? AppStateMainInterface : AppStatePinScreen;
        // Old versions kept the store in the documents folder; it moves in first.
        const QString documents = FSHelper::applicationDocumentsDirectory();
        QDir().mkpath(documents);
        // Version 1 is written straight to the current place, version 10 to the documents folder,
        // so the second round covers the move as well as the migration.
        const QString written = version == 10 ? QDir(documents).filePath(DataAccessor::storeFileName()) : storePath();
        const OlderBook book = writeOlderBook(written, version, 40, pin);
        // Returns while the migration is still waiting to start, which is what lets the checks
        // below see the migration window.
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(delegate->appState(), AppStateMigration);
        ASSERT_NE(delegate->migrationWizardViewController(), nullptr);
        EXPECT_TRUE(delegate->migrationWizardViewController()->window()->isVisible());
        EXPECT_EQ(delegate->mainWindowController(), nullptr);
        EXPECT_EQ(TalloraManager::existingSharedManager(), nullptr);  // no facade before the store is current

        // No other state in between: the main interface never shows before the PIN screen.
        std::vector<int> states;
        // The condition also records: it adds a state when it differs from the last one seen.
        // Version 1 should give migration then main interface, version 10 migration then PIN
        // screen.
        ASSERT_TRUE(testsupport::spinUntil([&] {
            if (states.empty() || states.back() != delegate->appState())
                states.push_back(delegate->appState());
            return delegate->appState() != AppStateMigration;
        }, 10s));
        EXPECT_EQ(states, (std::vector<int>{AppStateMigration, expected}));
        EXPECT_TRUE(exits.empty());
        EXPECT_EQ(delegate->mainWindowController()->isPasswordScreenVisible(), !pin.isEmpty());
        EXPECT_EQ(delegate->migrationWizardViewController(), nullptr);
        ASSERT_NE(delegate->mainWindowController(), nullptr);
        EXPECT_TRUE(delegate->mainWindowController()->window()->isVisible());
        EXPECT_FALSE(MigrationHelper::isNeedMigration());
        // The store was moved and not copied, so no second book stays behind in the old place.
        EXPECT_FALSE(QFile::exists(QDir(documents).filePath(DataAccessor::storeFileName())));
        for (const QString& p : PersistentStore::storeFilePaths(storePath()))
            EXPECT_FALSE(QFile::exists(p + QStringLiteral(".backup"))) << p.toStdString();

        // The book came through whole and the selection of the last run is back.
        auto* content = delegate->mainWindowController()->mainContentViewController();
        ASSERT_TRUE(content->selectedAccount());
        EXPECT_EQ(ShellFacade::shared()->gidOf(content->selectedAccount()), book.accountGID);
        auto user = TalloraManager::sharedManager()->getUser();
        ASSERT_TRUE(user);
        ASSERT_EQ(user->accounts().size(), 2u);
        // The window hands out its selection as a general entity; the name and the history need
        // the model's account type.
        auto account = std::dynamic_pointer_cast<TLAccount>(content->selectedAccount());
        ASSERT_TRUE(account);
        EXPECT_EQ(account->name(), QStringLiteral("Household"));
        EXPECT_EQ(int(account->transactionsHistory().size()), book.transactions);
        double total = 0;
        for (const auto& t : account->transactionsHistory())
            total += t->amount();
        EXPECT_DOUBLE_EQ(total, book.total);
    }
}

namespace {

// Closes the next modal alert with Escape and keeps its message (and the
// window it showed over).
void closeNextAlert(QString* message, platform::ui::Window** parent = nullptr)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [message, parent, weak = std::weak_ptr<std::function<void()>>(poll)] {
        platform::ui::Window* w = Application::shared()->modalWindow();
        auto* alert = w ? qobject_cast<TLAlertView*>(w->windowController()) : nullptr;
        if (!alert) {
            if (auto again = weak.lock())
                QTimer::singleShot(10, qApp, [again] { (*again)(); });
            return;
        }
        *message = alert->informativeLabel()->stringValue();
        if (parent)
            *parent = alert->parentWindow();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(w->widget(), &esc);
    };
    QTimer::singleShot(10, qApp, [poll] { (*poll)(); });
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(StartupRoadTest, ADamagedStoreEndsTheProgramWithAnErrorAndIsLeftAsItWas)
{
    enum class Damage { Truncated, PagesOverwritten, NotAStore, FolderIsAFile, FolderCannotBeMade };
    struct Case {
        const char* name;
        Damage damage;
        bool migrationWindow;  // whether the file still reads as an older version
        int status;
        const char* messageStart;
    };
    const Case cases[] = {
        {"truncated to half", Damage::Truncated, false, 1, "Tallora could not open its data file"},
        {"pages overwritten", Damage::PagesOverwritten, true, 255, "Your data could not be updated."},
        {"not a store", Damage::NotAStore, false, 1, "Tallora could not open its data file"},
        {"data folder is a file", Damage::FolderIsAFile, false, 1, "Expected a folder to store application data, found a file"},
        // A new user with no file yet is told about the folder, not about a backup.
        {"data folder cannot be made", Damage::FolderCannotBeMade, false, 1, "Tallora cannot write to its data folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startCase();
        if (c.damage != Damage::FolderCannotBeMade)
            writeOlderBook(storePath(), 10, 3000);
        if (c.damage == Damage::FolderCannotBeMade) {
            QDir(folder).removeRecursively();
            QFile f(folder);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("a file where the data folder's parent belongs\n");
            FSHelper::setApplicationDataDirectory(folder + QStringLiteral("/inner"));
        } else if (c.damage == Damage::FolderIsAFile) {
            QDir(folder).removeRecursively();
            QFile f(folder);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("a file where the data folder belongs\n");
        } else {
            QFile f(storePath());
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            switch (c.damage) {
            case Damage::Truncated:
                f.resize(size / 2);
                break;
            case Damage::PagesOverwritten:
                f.seek(size / 2);
                f.write(QByteArray(8192, 'x'));
                break;
            case Damage::NotAStore:
                f.resize(0);
                f.write("These are my notes, not a store.\n");
                break;
            case Damage::FolderIsAFile:
            case Damage::FolderCannotBeMade:
                break;
            }
        }
        const QString kept = c.damage == Damage::FolderIsAFile || c.damage == Damage::FolderCannotBeMade ? folder : storePath();
        const QByteArray before = fileBytes(kept);

        QString message;
        closeNextAlert(&message);
        testing::internal::CaptureStderr();
        delegate->applicationDidFinishLaunching();
        if (c.migrationWindow) {
            EXPECT_EQ(delegate->appState(), AppStateMigration);
            EXPECT_NE(delegate->migrationWizardViewController(), nullptr);
        }
        const bool ended = testsupport::spinUntil([&] { return !exits.empty(); }, 10s);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        EXPECT_EQ(exits, std::vector<int>{c.status});
        EXPECT_TRUE(message.startsWith(QString::fromLatin1(c.messageStart))) << "[" << message.toStdString() << "]";
        if (c.damage == Damage::FolderCannotBeMade) {
            EXPECT_TRUE(message.contains(folder + QStringLiteral("/inner"))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("backup"))) << message.toStdString();
        }
        EXPECT_NE(err.find("quitting"), std::string::npos) << err;
        // Nothing of the broken book was shown, and the file is untouched for a
        // later repair or a retry with the next version.
        EXPECT_EQ(delegate->mainWindowController(), nullptr);
        EXPECT_TRUE(fileBytes(kept) == before);
        for (const QString& p : PersistentStore::storeFilePaths(storePath()))
            EXPECT_FALSE(QFile::exists(p + QStringLiteral(".backup"))) << p.toStdString();
        if (c.migrationWindow) {
            EXPECT_TRUE(MigrationHelper::isNeedMigration());
        }
    }
}

TEST_F(StartupRoadTest, AStoreFailureLaterInTheRunReachesTheUserAsAnAlert)
{
    // No book was written, so there is nothing to migrate and the main interface is reached within
    // this call.
    delegate->applicationDidFinishLaunching();  // a new store
    ASSERT_EQ(delegate->appState(), AppStateMainInterface);
    ASSERT_TRUE(ShellFacade::shared()->storeOpenError() == std::nullopt);
    QString message;
    closeNextAlert(&message);
    // Reported from a worker, shown on the main thread.
    std::thread([] { DataAccessor::presentError(Error(StoreErrorDomain, StoreErrorOpen, QStringLiteral("The restored file could not be opened."))); }).join();
    // The worker has already ended, but the alert needs the main thread's event loop, so the
    // message stays empty until the loop runs.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !message.isEmpty(); }, 5s));
    EXPECT_EQ(message, QStringLiteral("The restored file could not be opened."));
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(delegate->appState(), AppStateMainInterface);

    // A failure after which the store ends the program: the user reads why first.
    message.clear();
    // The first closer stopped after its alert, so a second alert needs a new one.
    closeNextAlert(&message);
    DataAccessor* da = TalloraManager::sharedManager()->dataAccessor();
    // Drops the open store, so that asking for the context below has to open it again, now with a
    // file where the folder was.
    da->resetDatabase();
    QDir(folder).removeRecursively();
    QFile f(folder);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(da->managedObjectContext(), nullptr);
    EXPECT_TRUE(exits.empty());  // not inside the store's call
    // The exit comes from the event loop, after the alert has been closed, so the message is
    // already filled when the status arrives.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !exits.empty(); }, 5s));
    EXPECT_EQ(exits, std::vector<int>{1});
    EXPECT_TRUE(message.startsWith(QStringLiteral("Expected a folder"))) << message.toStdString();
}

namespace {

// Whether the widget is, or lies inside, the view.
bool inside(QObject* o, QWidget* view)
{
    for (auto* w = qobject_cast<QWidget*>(o); w && view; w = w->parentWidget())
        if (w == view)
            return true;
    return false;
}

// Records the paints of the main window's frame, and of the side bar and
// the content area with the state the delegate was in then, and whether
// the frame was ever hidden.
class ScreenWatch : public QObject {
public:
    explicit ScreenWatch(macTalloraAppDelegate* delegate) : delegate_(delegate) { qApp->installEventFilter(this); }
    ~ScreenWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (frame && o == frame && e->type() == QEvent::Hide)
            frameHidden = true;
        if (e->type() != QEvent::Paint)
            return false;
        if (frame && o == frame)
            ++framePaints;
        macTalloraViewController* main = delegate_->mainWindowController();
        if (main && main->mainContentViewController()
            && (inside(o, main->sideBarHolder()) || inside(o, main->mainContentViewController()->view())))
            bookPaintStates.push_back(delegate_->appState());
        return false;
    }

    QPointer<QWidget> frame;
    int framePaints = 0;
    bool frameHidden = false;
    std::vector<int> bookPaintStates;

private:
    macTalloraAppDelegate* delegate_;
};

} // namespace

// The main window shows before the book opens: its title and the last
// run's frame, nothing of the book, and no book opened yet; the launch then fills that
// same window, or covers it with the PIN screen before anything of the book
// is painted. A store to migrate shows the migration window alone, and a
// store that cannot open has its alert over the shown window. All of it
// alike whether the migration question is asked in the frame or ahead of it
// (as the program does); a read ahead that fails leaves it to the facade.
TEST_F(StartupRoadTest, TheMainWindowShowsBeforeTheBookAndTheBookFillsIt)
{
    enum class Book { New, Stored, StoredWithPin, Older, NotAStore };
    enum class Ask { InTheFrame, Ahead, AheadFails };
    const struct Case {
        const char* name;
        Book book;
        bool frame;
    } cases[] = {
        {"a first start", Book::New, true},
        {"a stored book in the last run's frame", Book::Stored, true},
        {"a book with a PIN", Book::StoredWithPin, true},
        {"a book to migrate", Book::Older, false},
        {"a file that is no store", Book::NotAStore, true},
    };
    // The last run's frame: on this screen, and not the first size.
    const platform::ui::Rect screen = platform::ui::Window().screenVisibleFrame();
    const platform::ui::Rect last(screen.origin.x + 10, screen.origin.y + 10, std::min(screen.size.width - 20, 1000.0),
                                  std::min(screen.size.height - 20, 640.0));
    const auto text = [](const platform::ui::Rect& r) {
        return QStringLiteral("%1 %2 %3 %4").arg(r.origin.x).arg(r.origin.y).arg(r.size.width).arg(r.size.height);
    };
    for (const Case& c : cases)
    for (Ask ask : {Ask::InTheFrame, Ask::Ahead, Ask::AheadFails}) {
        // Only where the answer is to migrate could a failed read ahead show a frame by mistake.
        if (ask == Ask::AheadFails && c.book != Book::Older)
            continue;
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(ask == Ask::InTheFrame ? "asked in the frame" : ask == Ask::Ahead ? "asked ahead" : "the read ahead failed");
        startCase();
        if (c.book == Book::Stored || c.book == Book::StoredWithPin)
            writeOlderBook(storePath(), TalloraDataModel::kCurrentVersion, 30, c.book == Book::StoredWithPin ? QStringLiteral("4321") : QString());
        else if (c.book == Book::Older)
            writeOlderBook(storePath(), 10, 30);
        if (c.book == Book::NotAStore) {
            QFile f(storePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("These are my notes, not a store.\n");
        }
        if (c.book == Book::Stored)
            UserDefaults::standardUserDefaults()->setObject(text(last), kMainWindowFrameKey);
        ScreenWatch watch(delegate.get());

        MigrationQuestion question;
        if (ask == Ask::Ahead) {
            question.ask(storePath());
        } else if (ask == Ask::AheadFails) {
            const QString notes = folder + QStringLiteral("/notes.sqlite");
            QFile f(notes);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("These are my notes, not a store.\n");
            f.close();
            question.ask(notes);
        }
        delegate->showMainWindowFrame(ask == Ask::InTheFrame ? nullptr : &question);
        platform::ui::Window* frame = delegate->mainWindowFrame();
        EXPECT_EQ(TalloraManager::existingSharedManager(), nullptr);  // the book is not opened for it
        EXPECT_EQ(delegate->mainWindowController(), nullptr);
        if (!c.frame) {
            EXPECT_EQ(frame, nullptr);
            for (QWidget* w : QApplication::topLevelWidgets())
                EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
            delegate->applicationDidFinishLaunching();
            EXPECT_EQ(delegate->appState(), AppStateMigration);
            ASSERT_NE(delegate->migrationWizardViewController(), nullptr);
            EXPECT_TRUE(delegate->migrationWizardViewController()->window()->isVisible());
            EXPECT_EQ(delegate->mainWindowController(), nullptr);
            // The run the window started ends in this case's folder, not in the next one's.
            ASSERT_TRUE(testsupport::spinUntil([&] { return delegate->appState() != AppStateMigration; }, 30s));
            continue;
        }
        ASSERT_NE(frame, nullptr);
        watch.frame = frame->widget();
        EXPECT_TRUE(frame->widget()->isVisible());
        EXPECT_EQ(frame->title(), LSTR(QStringLiteral("APP_NAME")));
        EXPECT_TRUE(frame->contentView()->subviews().empty());
        EXPECT_EQ(frame->mainMenu(), nullptr);  // it comes with the content
        if (c.book == Book::Stored) {
            // No narrower than the window's smallest width (a small test screen).
            const platform::ui::Rect f = frame->frame();
            EXPECT_EQ(text(f), text({last.origin.x, last.origin.y, std::max(last.size.width, 900.0), last.size.height}));
        }
        ASSERT_TRUE(testsupport::spinUntil([&] { return watch.framePaints > 0; }, 10s));

        if (c.book == Book::NotAStore) {
            QString message;
            platform::ui::Window* alertParent = nullptr;
            closeNextAlert(&message, &alertParent);
            delegate->applicationDidFinishLaunching();
            ASSERT_TRUE(testsupport::spinUntil([&] { return !exits.empty(); }, 10s));
            EXPECT_EQ(exits, std::vector<int>{1});
            EXPECT_TRUE(message.startsWith(QStringLiteral("Tallora could not open its data file"))) << message.toStdString();
            EXPECT_EQ(alertParent, frame);
            EXPECT_EQ(delegate->mainWindowController(), nullptr);
            EXPECT_TRUE(frame->contentView()->subviews().empty());
            continue;
        }

        delegate->applicationDidFinishLaunching();
        const bool pin = c.book == Book::StoredWithPin;
        ASSERT_EQ(delegate->appState(), pin ? AppStatePinScreen : AppStateMainInterface);
        macTalloraViewController* main = delegate->mainWindowController();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->window(), frame);  // the same window, never hidden in between
        EXPECT_EQ(delegate->mainWindowFrame(), nullptr);
        EXPECT_TRUE(frame->widget()->isVisible());
        EXPECT_EQ(main->isPasswordScreenVisible(), pin);
        ASSERT_NE(frame->mainMenu(), nullptr);
        EXPECT_FALSE(frame->mainMenu()->itemArray().empty());
        if (c.book == Book::Stored) {
            // The menu bar came in the last run's frame: the window kept it.
            EXPECT_EQ(text(frame->frame()), text({last.origin.x, last.origin.y, std::max(last.size.width, 900.0), last.size.height}));
        }
        // Laid out in the window's size, also where the last run's frame differs from the first size.
        const platform::ui::Size content = frame->contentSize();
        EXPECT_DOUBLE_EQ(main->sideBarHolder()->frame().size.height, content.height);
        EXPECT_DOUBLE_EQ(main->contentFrameView()->frame().size.width + main->sideBarHolder()->frame().size.width, content.width);
        if (c.book == Book::New) {
            EXPECT_FALSE(main->helpPortraitView()->isHidden());  // the first start's help
        }
        const int paintsBefore = watch.framePaints;
        ASSERT_TRUE(testsupport::spinUntil([&] { return watch.framePaints > paintsBefore; }, 10s));
        if (pin) {
            EXPECT_TRUE(watch.bookPaintStates.empty());
            // The book shows once the PIN was given.
            delegate->pinProtectionLoginComplete();
            ASSERT_TRUE(testsupport::spinUntil([&] { return !watch.bookPaintStates.empty(); }, 10s));
        } else {
            ASSERT_TRUE(testsupport::spinUntil([&] { return !watch.bookPaintStates.empty(); }, 10s));
        }
        for (int state : watch.bookPaintStates)
            EXPECT_EQ(state, AppStateMainInterface);
        EXPECT_FALSE(watch.frameHidden);
    }
}

// The writes a start holds end with the first window painted after the
// launch began, not with the frame painted before it: the book's first
// commits (a new book) are made while held and synced once, after them.
TEST_F(StartupRoadTest, TheStartsWritesAreHeldPastTheFrameUntilTheLaunchedWindowPaints)
{
    auto hold = std::make_unique<shell::WritesHeldUntilFirstPaint>();
    ScreenWatch watch(delegate.get());
    delegate->showMainWindowFrame();
    ASSERT_NE(delegate->mainWindowFrame(), nullptr);
    watch.frame = delegate->mainWindowFrame()->widget();
    ASSERT_TRUE(testsupport::spinUntil([&] { return watch.framePaints > 0; }, 10s));
    // Turns after the frame's paint: the hold stays.
    bool turned = false;
    QTimer::singleShot(0, qApp, [&] { QTimer::singleShot(0, qApp, [&] { turned = true; }); });
    ASSERT_TRUE(testsupport::spinUntil([&] { return turned; }, 10s));
    EXPECT_TRUE(hold->holds());

    hold->launchStarts();
    delegate->applicationDidFinishLaunching();  // a new book
    ASSERT_EQ(delegate->appState(), AppStateMainInterface);
    std::shared_ptr<PersistentStore> store = TalloraManager::sharedManager()->dataAccessor()->persistentStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(hold->holds());
    EXPECT_FALSE(store->commitsWaitForDisk());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !hold->holds(); }, 10s));
    EXPECT_TRUE(store->commitsWaitForDisk());
    hold.reset();
}
