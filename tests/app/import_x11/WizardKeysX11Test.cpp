// The import wizard's keys on a real X display (run under xvfb-run), pressed
// on the X server as a keyboard does, into the wizard's real sheet over a
// main window: on every page Tab walks the page's own controls from the top,
// then Cancel, Previous and Next, and comes round; Shift+Tab walks back;
// Return is Next wherever the focus is, Escape goes back. After a page's own alert the focus is
// where it was before, and on the CSV column page a choice leaves it on its
// row. With TALLORA_SCREENSHOT_DIR set, a picture of every
// page is written there.
#include "app/import/ImportAccountsLinkViewController.h"
#include "app/import/ImportWizardSheetController.h"
#include "app/import/ImportWizardViewController.h"
#include "app/import/MatchCSVViewController.h"
#include "app/toolkit/TLAlertView.h"
#include "core/import/CSVImporter.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/AlertAnswerer.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "support/X11Keys.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Application;
using State = ImportWizardViewController::State;
using testsupport::pressX11Key;

class WizardKeysX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = testsupport::whyNoX11Keys(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
        TimeZone::setSystemTimeZoneOverride(QStringLiteral("UTC"));
        // The facade's clock follows the wall clock: the importer's poll comes round.
        clock = std::make_shared<ManualClock>();
        facade = testsupport::startSharedFacade(QStringLiteral("import-keys-x11"), clock);
        ticks.setInterval(100);
        QObject::connect(&ticks, &QTimer::timeout, [c = clock] { c->advance(0.1); });
        ticks.start();
        user = facade->getUser();
        mainWindow = std::make_unique<platform::ui::Window>(Rect{40, 40, 1000, 700});
        mainWindow->setTitle(QStringLiteral("Tallora"));
        mainWindow->makeKeyAndOrderFront();
        ASSERT_TRUE(testsupport::spinUntil([&] {
            QWindow* h = mainWindow->widget()->windowHandle();
            return h && h->isExposed();
        }));
    }
    void TearDown() override
    {
        ticks.stop();
        sheet.reset();
        {
            // An alert the last keys asked for comes up a moment later; answer
            // it here so that it cannot hold the next case's start.
            AlertAnswerer late;
            testsupport::spinFor(std::chrono::milliseconds(300));
        }
        mainWindow.reset();
        testsupport::spinUntil([] { return ImportWizardViewController::cancelledLoadersStillRunning() == 0; });
        if (facade)
            testsupport::stopSharedFacade();
        Locale::setCurrentLocaleOverride(QString());
        TimeZone::resetSystemTimeZone();
    }

    void account(const QString& name)
    {
        facade->createCashAccountForUser(user, name, QString(), 0.0, QStringLiteral("USD"), 0, -1, false, false, {}, true, QString(), {},
                                         std::nullopt, false);
    }
    static QString fixture(const QString& name) { return QStringLiteral(TALLORA_SOURCE_DIR "/tests/app/import/fixtures/") + name; }

    // The wizard's sheet on the file, once its first page holds the keys.
    ImportWizardViewController* open(const QString& path)
    {
        sheet = ImportWizardSheetWindowController::create();
        sheet->beginImportWithWindowFileURL(mainWindow.get(), QUrl::fromLocalFile(path));
        ImportWizardViewController* w = nullptr;
        const bool shown = testsupport::spinUntil([&] {
            w = sheet->importWizardViewController();
            return w && w->state() == State::Pages && settled(w);
        });
        EXPECT_TRUE(shown) << "no page for " << path.toStdString() << ": state " << (w ? int(w->state()) : -1) << ", page shown "
                           << (w && w->topPage() ? w->topPage()->view()->isVisible() : false) << ", active window "
                           << testsupport::describeWidget(QApplication::activeWindow()).toStdString();
        return shown ? w : nullptr;
    }
    // The top page is on screen, its slide has ended and the sheet is the active window.
    bool settled(ImportWizardViewController* w) const
    {
        ImportWizardPageViewController* p = w->topPage();
        return p && p->view()->isVisible() && !w->pageStack()->transitionView() &&
               QApplication::activeWindow() == sheet->window()->widget();
    }
    static QWidget* focus() { return QApplication::focusWidget(); }

    static void shot(const QString& name) { testsupport::saveScreenShot(name); }

    // Tab from the page as it appeared: every stop of the page in turn, then
    // round to the first; Shift+Tab back to the last.
    void walkTabs(ImportWizardPageViewController* p, const std::string& name)
    {
        ASSERT_TRUE(testsupport::waitForX11Focus(sheet->window()->widget())) << name << ": the sheet never had the keys";
        const QList<QWidget*> loop = p->keyViewLoop();
        ASSERT_GE(loop.size(), 3) << name;
        // As the page appeared, the keys are on none of its stops.
        EXPECT_TRUE(testsupport::spinUntil([&] { return focus() && !loop.contains(focus()); }, 10s))
            << name << ": the page started on " << testsupport::describeWidget(focus()).toStdString();
        // The bar ends the walk: its last stop is Next.
        EXPECT_EQ(loop.back(), static_cast<QWidget*>(p->nextStepButton()->qtButton())) << name;
        for (qsizetype i = 0; i <= loop.size(); ++i) {
            ASSERT_TRUE(pressX11Key(QStringLiteral("Tab"))) << name;
            QWidget* want = loop[i % loop.size()];
            EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == want; }, 10s))
                << name << ", Tab " << i + 1 << ": focus on " << testsupport::describeWidget(focus()).toStdString() << ", wanted " << testsupport::describeWidget(want).toStdString();
        }
        ASSERT_TRUE(pressX11Key(QStringLiteral("shift+Tab"))) << name;
        EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == loop.back(); }, 10s))
            << name << ", Shift+Tab: focus on " << testsupport::describeWidget(focus()).toStdString();
        ASSERT_TRUE(pressX11Key(QStringLiteral("shift+Tab"))) << name;
        EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == loop[loop.size() - 2]; }, 10s))
            << name << ", Shift+Tab again: focus on " << testsupport::describeWidget(focus()).toStdString();
        // A focus that can be seen: the window shows keyboard focus changes.
        EXPECT_TRUE(sheet->window()->widget()->testAttribute(Qt::WA_KeyboardFocusChange)) << name;
    }

    // Walks every page of the file by keyboard: the Tab road on each, then
    // Return on Next.
    // With pages > 0, only that many pages are walked; Escape then leaves the wizard.
    // beforeNext makes a page's choices after its Tab walk, before Return.
    using PageStep = std::function<void(ImportWizardPageViewController*, const std::string&)>;
    void walkFile(const QString& path, const std::string& name, int pages = 10, const PageStep& beforeNext = {})
    {
        ImportWizardViewController* w = open(path);
        ASSERT_NE(w, nullptr) << name;
        testsupport::X11AlertCloser closer;  // a page that asks before it goes on
        for (int page = 0; page < 10 && w->state() == State::Pages; ++page) {
            if (page == pages) {
                for (int i = 0; i < 10 && w->state() == State::Pages; ++i)
                    ASSERT_TRUE(pressX11Key(QStringLiteral("Escape"))) << name;
                break;
            }
            ImportWizardPageViewController* p = w->topPage();
            ASSERT_NE(p, nullptr);
            const std::string here = name + ", page " + std::to_string(page + 1) + " (kind " + std::to_string(int(p->pageKind())) + ")";
            shot(QString::fromStdString(name) + QStringLiteral("-page-") + QString::number(page + 1));
            walkTabs(p, here);
            if (::testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(pressX11Key(QStringLiteral("Tab"))) << here;  // onto Next: the walk ended one stop before it
            if (beforeNext) {
                beforeNext(p, here);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            if (page + 1 == pages)
                continue;
            ASSERT_TRUE(pressX11Key(QStringLiteral("Return"))) << here;
            ASSERT_TRUE(testsupport::spinUntil([&] { return w->state() != State::Pages || (w->topPage() != p && settled(w)); }, 5s))
                << here << ": Return did not go on";
        }
        EXPECT_TRUE(testsupport::spinUntil([&] { return !sheet->importWizardViewController() || w->state() == State::Closed; }, 10s))
            << name;
    }

    std::shared_ptr<ManualClock> clock;
    QTimer ticks;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::unique_ptr<platform::ui::Window> mainWindow;
    std::unique_ptr<ImportWizardSheetWindowController> sheet;
};

TEST_F(WizardKeysX11Test, TabWalksEveryPageOfTheRealSheetInOrder)
{
    account(QStringLiteral("Checking"));
    // The QIF whose days and months could be either starts on its date
    // format, then the accounts, categories, payees and the payees'
    // categories. Escape then goes back page by page and leaves.
    walkFile(fixture(QStringLiteral("ambiguous_dates.qif")), "QIF", 5);
}

// The CSV file starts on its column page, whose rows are rebuilt when the
// importer arrives and again on every choice: the focus stays on the row
// that had it, and Tab goes on from there. Opened several times (the page's
// first keys came while its rows were being placed); the last time every
// page after the columns is walked too, up to the import.
TEST_F(WizardKeysX11Test, TabWalksTheCsvPagesFromTheirFirstRow)
{
    account(QStringLiteral("Checking"));
    const PageStep chooseColumns = [&](ImportWizardPageViewController* p, const std::string& here) {
        auto* csv = qobject_cast<MatchCSVViewController*>(p);
        if (!csv)
            return;
        const QList<QWidget*> loop = p->keyViewLoop();
        for (qsizetype i = 0; i < loop.size() && focus() != loop.front(); ++i)
            ASSERT_TRUE(pressX11Key(QStringLiteral("Tab"))) << here;
        ASSERT_EQ(focus(), loop.front()) << here;
        // A choice rebuilds the rows under the focus: it stays on the chosen
        // row's button, and Tab goes on to the next row's.
        MatchCSVTableView* table = csv->matchCSVTableView();
        auto buttonOfRow = [&](long row) -> QWidget* {
            auto* cell = table->cellAtRow<MatchCSVTableViewCell>(row);
            return cell ? cell->linkedOptionButton()->qtButton() : nullptr;
        };
        table->selectOption(0, qint32(CSVFieldKind::Date));
        EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == buttonOfRow(0); }, 10s))
            << here << ", after the choice: focus on " << testsupport::describeWidget(focus()).toStdString();
        ASSERT_TRUE(pressX11Key(QStringLiteral("Tab"))) << here;
        EXPECT_TRUE(testsupport::spinUntil([&] { return focus() == buttonOfRow(1); }, 10s))
            << here << ", Tab after the choice: focus on " << testsupport::describeWidget(focus()).toStdString();
        // Date, payee, expense and income.
        const qint32 options[] = {qint32(CSVFieldKind::Date), qint32(CSVFieldKind::Payee), qint32(CSVFieldKind::ExpenseAmount),
                                  qint32(CSVFieldKind::IncomeAmount)};
        for (long row = 0; row < long(std::size(options)); ++row)
            table->selectOption(row, options[row]);
        EXPECT_EQ(focus(), buttonOfRow(1)) << here << ": focus on " << testsupport::describeWidget(focus()).toStdString();
    };
    for (int round = 1; round <= 4; ++round) {
        const std::string name = "CSV, round " + std::to_string(round);
        walkFile(fixture(QStringLiteral("statement.csv")), name, round == 4 ? 10 : 1, chooseColumns);
        if (::testing::Test::HasFatalFailure())
            return;
        sheet.reset();
    }
}

TEST_F(WizardKeysX11Test, AfterThePagesOwnAlertTheFocusIsWhereItWas)
{
    account(QStringLiteral("Checking"));
    ImportWizardViewController* w = open(fixture(QStringLiteral("bank.qif")));
    ASSERT_NE(w, nullptr);
    auto* accounts = qobject_cast<ImportAccountsLinkViewController*>(w->topPage());
    ASSERT_NE(accounts, nullptr);
    // Nothing linked: Next answers with the page's own alert.
    for (const auto& a : accounts->importAccountsArray())
        accounts->importAccountsLinkTableView()->importAccountsLinkTableViewCell(nullptr, qint32(0), a);
    ASSERT_TRUE(testsupport::waitForX11Focus(sheet->window()->widget()));
    const QList<QWidget*> loop = accounts->keyViewLoop();
    ASSERT_GE(loop.size(), 3);
    testsupport::X11AlertCloser closer;
    struct Case {
        const char* name;
        qsizetype stop;  // where the focus is when Return asks for Next
    };
    // On the wizard's first page the bar is Previous (reading Cancel) and Next.
    const Case cases[] = {
        {"a row's choice", 0},
        {"the bar's Cancel", loop.size() - 2},
        {"Next", loop.size() - 1},
    };
    for (const Case& c : cases) {
        // From the page's last stop, Tab comes round to the wanted one.
        for (int i = 0; i < 100 && focus() != loop.back(); ++i)
            ASSERT_TRUE(pressX11Key(QStringLiteral("Tab"))) << c.name;
        for (qsizetype i = 0; i <= c.stop; ++i)
            ASSERT_TRUE(pressX11Key(QStringLiteral("Tab"))) << c.name;
        QWidget* before = focus();
        ASSERT_EQ(before, loop[c.stop]) << c.name << ": " << testsupport::describeWidget(before).toStdString();
        const qsizetype closedBefore = closer.messages.size();
        ASSERT_TRUE(pressX11Key(QStringLiteral("Return"))) << c.name;
        ASSERT_TRUE(testsupport::spinUntil([&] { return closer.messages.size() > closedBefore && !Application::shared()->modalWindow(); }, 5s))
            << c.name << ": no alert came and went";
        EXPECT_EQ(w->topPage(), accounts) << c.name;
        EXPECT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == sheet->window()->widget() && focus() == before; }, 10s))
            << c.name << ": focus on " << testsupport::describeWidget(focus()).toStdString() << ", wanted " << testsupport::describeWidget(before).toStdString();
        // And Tab goes on from there.
        ASSERT_TRUE(pressX11Key(QStringLiteral("Tab"))) << c.name;
        EXPECT_EQ(focus(), loop[(c.stop + 1) % loop.size()]) << c.name << ": " << testsupport::describeWidget(focus()).toStdString();
    }
}
