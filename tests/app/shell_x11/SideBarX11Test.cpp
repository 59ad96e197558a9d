// The main window over a seeded book on a real X display, at scale 1 and 2:
// the side bar shows the accounts with balances, the badges and the summary,
// every text fits its place, and Tab moves the focus between the side-bar
// list and the content. With TALLORA_SCREENSHOT_DIR set, pictures are saved.
#include "app/shell/MainContentViewController.h"
#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraViewController.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QWindow>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Drives the real shell window over a book seeded through the shared facade. The data is made and
// saved first, then the window opens, and the event loop is spun until the side bar has caught up,
// since the views fill in after showWindow returns. Checks on texts, pixel ratio and keyboard
// focus follow on the same window, with pictures taken between them. The second test runs this
// same program again as a child process with a doubled scale factor, so one set of checks covers
// both scales.
void saveSideBarShot(const QImage& img, const QString& name)
{
    // An unset variable reads as an empty string, so an ordinary run writes nothing. QImage::save
    // does not create folders, so the named one must exist.
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        img.save(dir + QLatin1Char('/') + name);
}

// Every label below the view whose text is wider than its frame. A row name
// that is cut with an ellipsis on purpose carries its full text as tool tip.
void collectClipped(View* v, QStringList& out)
{
    // Returning here drops the whole subtree, because everything below a hidden view is hidden
    // too.
    if (v->isHiddenOrHasHiddenAncestor())
        return;
    if (auto* t = dynamic_cast<TextField*>(v)) {
        const QString s = t->stringValue();
        // Half a unit of slack absorbs rounding: in a field 100 wide, a text of 100.4 passes and
        // one of 100.6 is reported. Fields at least two text lines high are left out, since a text
        // wider than the frame can wrap there. With a line height of 16, a field 31 high is
        // checked and one 32 high is not.
        if (!s.isEmpty() && !t->isEditable() && t->toolTip() != s && QFontMetricsF(t->font()).horizontalAdvance(s) > t->width() + 0.5
            && t->height() < 2 * QFontMetricsF(t->font()).height())
            out << s;
    }
    for (View* sub : v->subviews())
        collectClipped(sub, out);
}

// Creates five accounts, the number the test waits for, and two budgets watching the checking
// account. Spending 123.40 of 400 leaves Groceries within its budget, while 85 against 60 puts
// Going out 25 over.
void seedBook(TalloraManager* f, const std::shared_ptr<User>& user, const std::shared_ptr<ManualClock>& clock)
{
    auto make = [&](const char* name, double opening) {
        return f->createCashAccountForUser(user, QString::fromUtf8(name), QString(), opening, QStringLiteral("USD"), 0, -1, true, false, {}, true,
                                           QString(), {}, std::nullopt, false);
    };
    auto checking = make("Everyday Checking", 2450.75);
    make("Savings", 12800);
    make("Credit Card", -640.20);
    make("Holiday fund", 980);
    make("Cash wallet", 84.5);
    auto food = f->createCategoryForUser(user, QStringLiteral("Groceries"), QString(), nullptr, 1);
    auto fun = f->createCategoryForUser(user, QStringLiteral("Going out"), QString(), nullptr, 1);
    BudgetFields b;
    b.currencyName = QStringLiteral("USD");
    b.accountsToMonitor = {checking};
    // Five days back, 432000 seconds, so the spending dated at the clock's current date falls
    // after the start of the budgets.
    b.startDate = clock->currentDate().dateByAddingTimeInterval(-86400 * 5);
    b.duration = 1;
    b.durationUnits = 8;
    b.name = QStringLiteral("Groceries");
    b.balance = 400;
    b.categoriesToMonitor = {food};
    FacadeBudgets::shared()->createRepeatableBudgetForUser(user, b);
    // The same fields object is used again: currency, account, start date and period carry over,
    // and just the name, the balance and the category are replaced.
    b.name = QStringLiteral("Going out");
    b.balance = 60;
    b.categoriesToMonitor = {fun};
    FacadeBudgets::shared()->createRepeatableBudgetForUser(user, b);
    // The one category takes the whole amount, so the list of categories and the list of amounts
    // have one entry each and must stay the same length.
    auto spend = [&](double amount, const std::shared_ptr<TLCategory>& c) {
        f->createWithdrawTransactionForAccount(checking, QString(), QStringLiteral("Shop"), QString(), QString(), amount, std::nullopt, amount, 0,
                                               clock->currentDate(), {c}, {amount}, QString(), {}, QString(), {}, QString());
    };
    spend(123.4, food);
    spend(85, fun);
}

} // namespace

TEST(SideBarOnX, TheMainWindowOverASeededBook)
{
    // Exposure and focus are to be tested against a real window system, so on another Qt platform
    // the test is skipped, not failed.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    auto clock = std::make_shared<ManualClock>();
    TalloraManager* f = testsupport::startSharedFacade(QStringLiteral("sidebar-x11"), clock);
    UserDefaults::standardUserDefaults()->removeAllObjects();
    // Must come after removeAllObjects, which would wipe it again. The check on the mini view
    // below relies on it.
    UserDefaults::standardUserDefaults()->setBool(true, QStringLiteral("kPreferenceKeySideBarMiniViewVisible"));
    auto user = f->getUser();
    if (auto s = user->appSettings())
        s->setDefaultCurrency(QStringLiteral("USD"));
    seedBook(f, user, clock);
    f->saveData();
    ShellFacade::setShared(nullptr);
    {
        // The inner scope destroys the controller and its window before stopSharedFacade takes the
        // facade away.
        auto c = std::make_unique<macTalloraViewController>();
        c->showWindow();
        QWidget* w = c->window()->widget();
        // windowHandle is null until the native window exists, and it counts as exposed once it is
        // showing on the display. Focus and pictures depend on that, so a timeout ends the test.
        ASSERT_TRUE(testsupport::spinUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 5s));
        MainSideBarViewController* s = c->mainSideBarController();
        // The result is not used on purpose: the expectations below repeat both conditions and
        // tell which one was not met.
        testsupport::spinUntil([&] { return s->sideBarAccountsController()->accounts().size() == 5u && s->budgetsButton()->isBudgeShown(); });
        testsupport::spinFor(300ms);  // the last change painted, for the picture
        EXPECT_EQ(s->sideBarAccountsController()->accounts().size(), 5u);
        EXPECT_TRUE(s->budgetsButton()->isBudgeShown());
        EXPECT_TRUE(s->isSideBarMiniViewShown());
        QStringList clipped;
        collectClipped(s->view(), clipped);
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QStringLiteral(" | ")).toStdString();
        const QString suffix = scale > 1 ? QStringLiteral("@2x") : QString();
        const QImage shot = w->grab().toImage();
        EXPECT_NEAR(shot.devicePixelRatio(), scale, 0.01);
        saveSideBarShot(shot, QStringLiteral("sidebar-accounts%1.png").arg(suffix));

        // Tab goes from the side-bar list into the content, as on a desktop.
        platform::ui::Window* win = c->window();
        View* list = s->sideBarAccountsController()->tableView();
        win->makeFirstResponder(list);
        // Both are needed: the list must be first responder in its window, and Qt must have a
        // focus widget to receive the key.
        EXPECT_TRUE(testsupport::spinUntil([&] { return list->isFirstResponder() && QApplication::focusWidget(); }));
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // Sent straight to the focused widget, so the key does not pass through the X server.
        QApplication::sendEvent(focused, &tab);
        testsupport::spinUntil([&] { return QApplication::focusWidget() != focused; });
        QWidget* after = QApplication::focusWidget();
        EXPECT_NE(after, focused);
        // isAncestorOf is false for the widget itself, so the focus has to land on something
        // inside the content frame.
        EXPECT_TRUE(after && c->contentFrameView()->isAncestorOf(after)) << (after ? after->metaObject()->className() : "none");

        s->tapSideBarExpandBudgets();
        // The picture waits for the list to stop moving, then a little longer for the last paint.
        testsupport::spinUntil([&] { return !s->isListAnimationRunning(); }, 3s);
        testsupport::spinFor(200ms);
        saveSideBarShot(w->grab().toImage(), QStringLiteral("sidebar-budgets%1.png").arg(suffix));
        c->window()->close();
    }
    testsupport::stopSharedFacade();
}

// Qt reads the scale factor when the application object is created, so it cannot be changed in
// this process and a fresh one is started.
TEST(SideBarOnX, TheSameAtScaleTwo)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "this run is the scaled one";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    p.setProcessEnvironment(env);
    // The child's output appears in this run's output, so its failed expectations can be read
    // there.
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SideBarOnX.TheMainWindowOverASeededBook")});
    // Also fails if the child could not be started. The 90 seconds cover its start and the whole
    // window test.
    ASSERT_TRUE(p.waitForFinished(90000));
    // Checked apart from the exit code, which means nothing after a crash.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}
