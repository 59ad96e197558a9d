// The account wizard on a real X display (run under Xvfb), driven from the
// keyboard only, in real modal windows: one account of each kind kept by
// hand (a loan with its schedule, an investment account with two starting
// trades, a credit card with a payment card), an edit, and a cancel that
// leaves nothing behind. Alerts go to a recorder that answers them, so the
// road never waits on a modal nobody answers; a stuck step fails the test
// and ends every modal session. With TALLORA_SCREENSHOT_DIR set, pictures of
// the form and the schedule are written there.
#include "app/accounts/wizard/AccountWizardAlerts.h"
#include "app/accounts/wizard/CreateAccountWizardPage1ViewController.h"
#include "app/accounts/wizard/CreateAccountWizardViewController.h"
#include "app/toolkit/FloePopoverWindowController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/CreditCard.h"
#include "core/model/LoanAccount.h"
#include "core/model/User.h"
#include "core/model/InvestmentEntities.h"
#include "core/model/DataAccessor.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopoverPanel.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <deque>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Application;

namespace {

// Does nothing when TALLORA_SCREENSHOT_DIR is unset or there is no widget. The null check matters
// because the steps pass modalWidget(), which is null while no modal window is up. The result of
// save() is ignored, so a picture that can't be written doesn't fail the test.
void saveShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty() && w)
        w->grab().toImage().save(dir + QLatin1Char('/') + name);
}

// One step of the road: it acts once `ready` holds; `ready` is asked again
// on every tick, so a step may also act a little at a time (one key per tick).
struct Step {
    // Printed in the trace and in the failure text, so a stuck road says where it stopped.
    QString name;
    // An empty function counts as ready. It may press keys itself and return false, which is how
    // the cursor and Tab steps move on.
    std::function<bool()> ready;
    // Runs once, in the same tick in which `ready` held. Empty for a step that only waits.
    std::function<void()> act;
};

// Plays the queued steps from a timer, at most one per tick, so they advance from whichever event
// loop is running. It ends when the queue is empty or when one step has waited too long; in both
// cases `done` is set, and `failed` tells the two apart.
class Road : public QObject {
public:
    std::deque<Step> steps;
    // Stays empty when the queue ran out normally; otherwise it holds the text of the failed
    // assertion.
    QString failed;
    bool done = false;
    QTimer timer;
    // Time since the last step was taken, not since the road began.
    QElapsedTimer onStep;
    // Asked only when a step is stuck, to add the state of the screen to the failure text. May be
    // empty.
    std::function<QString()> describe;
    // Whether the window the next key is meant for holds the keyboard; no
    // step is asked or acted on before it does.
    std::function<bool()> keysReady;

    // The clock is started here as well, so the first step gets its full minute.
    void start()
    {
        timer.setInterval(40);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { tick(); });
        onStep.start();
        timer.start();
    }
    void tick()
    {
        if (done)
            return;
        // The empty queue is noticed on the tick after the last step, so that step's action has
        // returned by then.
        if (steps.empty()) {
            finish();
            return;
        }
        Step& s = steps.front();
        // Without a keysReady function the keyboard is taken as being in the right place.
        const bool keys = !keysReady || keysReady();
        // The order of the test matters: when the keys are elsewhere, `ready` isn't called at all,
        // because many of the `ready` functions send a key.
        if (!keys || (s.ready && !s.ready())) {
            // A minute on one step is a hang, however loaded the machine.
            if (onStep.elapsed() > 60000) {
                // A list row that is never reached gives "stuck at: row 8", followed by the
                // description in brackets. The remark about the keys is added only when this last
                // tick found the window without them.
                failed = QStringLiteral("stuck at: ") + s.name + (keys ? QString() : QStringLiteral(", its window never had the keys"))
                         + (describe ? QStringLiteral(" (") + describe() + QLatin1Char(')') : QString());
                finish();
            }
            return;
        }
        // Restarted before the action runs, so time spent inside a slow action counts towards the
        // step after it.
        onStep.start();
        // A copy, because pop_front() below destroys the element that `s` refers to while its
        // action is still to be called.
        Step now = s;
        if (qEnvironmentVariableIsSet("TALLORA_ROAD_TRACE"))
            fprintf(stderr, "road: %s\n", qPrintable(now.name));
        // Removed before it acts: should the action run events that lead back here, the same step
        // can't be taken twice.
        steps.pop_front();
        if (now.act)
            now.act();
    }
    void finish()
    {
        // Set before anything is dismissed, so a tick that comes in during the clean-up returns at
        // once.
        done = true;
        timer.stop();
        // Nothing may be left waiting.
        PopoversManager::sharedPopoverManager()->dismissAllPopovers();
        // Runs after a good road too; there the modal depth is already 0 and it returns straight
        // away.
        abortAll();
    }
    // Ends the innermost session; once its loop has returned, the next one.
    static void abortAll()
    {
        // Ends the chain of timers: with two sessions open it aborts one, looks again 50 ms later,
        // aborts the other, and finds depth 0 the third time.
        if (Application::shared()->modalDepth() == 0)
            return;
        Application::shared()->abortModal();
        // The pause goes through the event loop so the aborted session can unwind before the depth
        // is read again. The context is qApp and the function is static, so the chain doesn't
        // depend on the Road, which is a local of the test.
        QTimer::singleShot(50, qApp, [] { abortAll(); });
    }
};

QWidget* focused() { return QApplication::focusWidget(); }

// Sends the key to the focused widget, or to the modal window when nothing has the focus. With
// neither, the key is dropped without a word, and the step that waits for its effect is the one
// that gets stuck. QTest delivers the event inside the process, not through the X server.
void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QWidget* target = focused();
    if (!target && Application::shared()->modalWindow())
        target = Application::shared()->modalWindow()->widget();
    if (target)
        QTest::keyClick(target, k, m);
}

// Unlike key() this has no fallback to the modal window: text without a focused widget is lost, so
// a focus step has to come first.
void text(const QString& t)
{
    if (QWidget* target = focused())
        QTest::keyClicks(target, t);
}

} // namespace

// Sets up the shared facade, a main window and the alert recorder, and offers small builders that
// append steps to a Road. The builders run long before the steps do. Their lambdas therefore look
// up the current page on each call instead of keeping a pointer to a page that doesn't exist yet
// or has been replaced.
class WizardRoadX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp here with `facade` still null. TearDown runs all the same and
        // relies on that null.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        FloePopoverWindowController::setFadeDuration(0.01);
        facade = testsupport::startSharedFacade(QStringLiteral("wizard-road"));
        user = facade->getUser();
        facade->enableUsePOSInputStyle(false);
        // Records the alert's key and answers with the next queued index, or 0 when none is
        // queued. The answer goes out from a zero timer with a copy of the alert, so the code that
        // raised it has returned from the presenter before its callback runs.
        AccountWizardAlerts::setPresenter([this](const AccountWizardAlert& a) {
            alerts << a.messageKey;
            const long index = answers.empty() ? 0 : answers.front();
            if (!answers.empty())
                answers.pop_front();
            if (a.answered)
                QTimer::singleShot(0, qApp, [a, index] { a.answered(index); });
        });
        // The wizards are opened over this window, so it has to outlive them.
        main = std::make_unique<platform::ui::Window>(platform::ui::Rect(0, 0, 1200, 800));
        main->makeKeyAndOrderFront();
    }
    void TearDown() override
    {
        // Null when SetUp skipped: nothing was started, so there is nothing to stop.
        if (!facade)
            return;
        // The window goes while the facade still runs. The presenter is cleared because its lambda
        // holds `this`, and the short spin lets queued events run out before the facade is
        // stopped.
        main.reset();
        AccountWizardAlerts::setPresenter(nullptr);
        testsupport::spinFor(20ms);
        testsupport::stopSharedFacade();
    }

    CreateAccountWizardViewController* wizard() const { return wizard_; }
    // Null before the first wizard and after each one has gone, which is why the lookups below all
    // allow for null.
    TLViewController* top() const { return wizard_ ? wizard_->topPage() : nullptr; }
    // Null whenever another kind of page is on top, so a non-null result also tells that the form
    // is the current page.
    CreateAccountWizardPage1ViewController* form() const { return dynamic_cast<CreateAccountWizardPage1ViewController*>(top()); }
    QWidget* modalWidget() const
    {
        platform::ui::Window* w = Application::shared()->modalWindow();
        return w ? w->widget() : nullptr;
    }
    // True once both the modal window and its top page are visible. A page can already be on top
    // of the wizard before it is shown, and keys sent then would come too early.
    bool settled() const { return modalWidget() && modalWidget()->isVisible() && top() && top()->view()->isVisible(); }
    // The window keys are meant for (an open popover's panel, else the
    // wizard's window) is the one the window system
    // has activated. Until then a key may go elsewhere, and an activation
    // still on its way may take the keyboard from a popover just opened,
    // which then closes.
    bool keysHaveTheirWindow() const
    {
        QWidget* meant = nullptr;
        if (PopoversManager::sharedPopoverManager()->numberOfPopovers() > 0) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* panel = dynamic_cast<platform::ui::PopoverPanel*>(platform::ui::Window::windowForWidget(w));
                // A panel that can't become the key window doesn't count: the keys still belong to
                // the wizard below it, and `meant` stays null for the fallback.
                if (w->isVisible() && panel && panel->canBecomeKeyWindow())
                    meant = w;
            }
        }
        if (!meant)
            meant = modalWidget();
        if (!meant)
            return true;  // no key goes anywhere while no wizard is up
        // Both parts are needed: the application has to be active, and its active window has to be
        // exactly the one the next key is for.
        return QGuiApplication::applicationState() == Qt::ApplicationActive && QApplication::activeWindow() == meant;
    }

    // Steps that open a new wizard and wait for its type page.
    void openNew(Road& r)
    {
        // Depth 0 means the wizard before this one has ended its modal session, so two wizards are
        // never open at once.
        r.steps.push_back({QStringLiteral("open"), [this] { return Application::shared()->modalDepth() == 0; }, [this] {
                               // Opened from a zero timer, so tick() has returned before the
                               // wizard comes up. `wizard_` is set only when the open call
                               // returns; until then top() gives null or the old state and the
                               // next step keeps waiting.
                               QTimer::singleShot(0, qApp, [this] {
                                   wizard_ = CreateAccountWizardViewController::openForNewAccount(main.get());
                                   QObject::connect(wizard_, &QObject::destroyed, qApp, [this] { wizard_ = nullptr; });
                               });
                           }});
        // Waits only. The cast gives null for every other page, so this holds just for the type
        // list.
        r.steps.push_back({QStringLiteral("type page"), [this] {
                               return settled() && dynamic_cast<SelectAccountTypeWizardPageViewController*>(top());
                           }, {}});
    }
    // Arrow keys until the type list's cursor is on the row, then Return.
    void chooseRow(Road& r, long row)
    {
        // One key per tick, with the cursor read afresh each time: from row 5 to row 8 it sends
        // Down on three ticks, and the fourth finds the row and sends Return. The row is a
        // position in the type list, so the numbers in the test must follow that list's order.
        r.steps.push_back({QStringLiteral("row %1").arg(row), [this, row] {
                               auto* page = dynamic_cast<SelectAccountTypeWizardPageViewController*>(top());
                               if (!page)
                                   return false;
                               const long at = page->tableView()->selectedKeyboardRow();
                               if (at == row)
                                   return true;
                               key(at < row ? Qt::Key_Down : Qt::Key_Up);
                               return false;
                           }, [] { key(Qt::Key_Return); }});
        // Holds once the form has replaced the type list and its window is shown; the typing steps
        // after it depend on that.
        r.steps.push_back({QStringLiteral("form"), [this] { return form() && settled() && !form()->view()->window()->widget()->isHidden(); },
                           {}});
    }
    // Tab until the widget has the keyboard.
    void focus(Road& r, const QString& name, std::function<QWidget*()> target)
    {
        // Tabs once per tick until the target itself has the focus. A target that isn't there yet
        // counts as not reached. One that Tab never reaches uses up the minute and fails the road,
        // so these steps also check that the control can be reached by keyboard.
        r.steps.push_back({QStringLiteral("focus ") + name, [target] {
                               QWidget* t = target();
                               if (t && focused() == t)
                                   return true;
                               key(Qt::Key_Tab);
                               return false;
                           }, {}});
    }
    void typeInto(Road& r, const QString& name, std::function<QWidget*()> target, const QString& t)
    {
        focus(r, name, target);
        // Needs no condition of its own, since the focus step queued just before it has already
        // succeeded.
        r.steps.push_back({QStringLiteral("type ") + name, {}, [t] {
                               // Selecting everything makes the typing replace what was there.
                               // Without it the rename would give "Wallet" and "Pocket money" run
                               // together.
                               if (auto* e = qobject_cast<QLineEdit*>(focused()))
                                   e->selectAll();
                               text(t);
                           }});
    }
    // The key goes to whatever has the focus when the step runs, so it normally follows a focus
    // step. Without a condition it is sent on the first tick on which the window has the keys.
    void press(Road& r, const QString& name, Qt::Key k, std::function<bool()> ready = {})
    {
        r.steps.push_back({QStringLiteral("press ") + name, ready, [k] { key(k); }});
    }
    // Arrow keys in the open value list until its cursor shows the title, then Space.
    void pickInList(Road& r, const QString& name, std::function<CustomPopoverCustomValues*()> list, const QString& title)
    {
        // Keys go straight to the list's table, whatever has the focus. Only Down is sent, so the
        // wanted row must lie at or below the starting cursor unless the list wraps round.
        r.steps.push_back({QStringLiteral("pick ") + name, [list, title] {
                               CustomPopoverCustomValues* l = list();
                               if (!l)
                                   return false;
                               const long at = l->selectedKeyboardRow();
                               const QStringList titles = l->titleItemsArray();
                               // The range check covers a list without a cursor (-1). Comparing
                               // the end of the trimmed title lets a row match even if something
                               // stands before the wanted text.
                               if (at >= 0 && at < titles.size() && titles.at(at).trimmed().endsWith(title))
                                   return true;
                               QTest::keyClick(l->tableView(), Qt::Key_Down);
                               return false;
                           }, [list] {
                               if (CustomPopoverCustomValues* l = list())
                                   QTest::keyClick(l->tableView(), Qt::Key_Space);
                           }});
    }
    // Turns a finder for a field into a finder for its inner Qt line edit, the widget that takes
    // the focus. The lookup happens on each call, because the form doesn't exist yet when the step
    // is queued; null is passed on.
    static std::function<QWidget*()> lineEdit(std::function<TextField*()> f)
    {
        return [f]() -> QWidget* { TextField* t = f(); return t ? static_cast<QWidget*>(t->lineEdit()) : nullptr; };
    }
    // The same for buttons: focus() compares with the inner Qt button, not with the wrapper.
    static std::function<QWidget*()> button(std::function<platform::ui::Button*()> f)
    {
        return [f]() -> QWidget* { platform::ui::Button* b = f(); return b ? static_cast<QWidget*>(b->qtButton()) : nullptr; };
    }
    void waitClosed(Road& r, const QString& name)
    {
        // The depth counts nested sessions, so this also waits for any session opened on top of
        // the wizard.
        r.steps.push_back({name + QStringLiteral(" closed"), [this] { return Application::shared()->modalDepth() == 0; }, {}});
    }

    // Returns the first account of that name, so the names used in the test have to differ. Null
    // means there is none, which the check on the cancelled account relies on.
    std::shared_ptr<TLAccount> account(const QString& name) const
    {
        for (const auto& a : user->accountsArray())
            if (a->name() == name)
                return a;
        return nullptr;
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::unique_ptr<platform::ui::Window> main;
    // A guarded pointer: the wizard isn't owned here, and it reads as null once the wizard is
    // deleted.
    QPointer<CreateAccountWizardViewController> wizard_;
    // The message keys in the order the alerts came up; also part of the failure text.
    QStringList alerts;
    // Taken from the front, one per alert. An answer must be queued just before the action that
    // raises its alert, or an earlier alert would use it up.
    std::deque<long> answers;
};

// Queues the whole road first, then runs it, then checks the model; no key is sent while the steps
// are being queued. The parts build on each other: the loan is paid from the cheque account, and
// the account edited near the end is the cash account made first.
TEST_F(WizardRoadX11, KeyboardOnlyCreatesEveryKindEditsOneAndCancelsAnother)
{
    // Both categories must exist before the loan's plan is set up, since its steps look for them
    // by these names.
    facade->createCategoryForUser(user, QStringLiteral("Loan principal"), QStringLiteral("tl2_category_icon_010"), nullptr, 1);
    facade->createCategoryForUser(user, QStringLiteral("Loan interest"), QStringLiteral("tl2_category_icon_011"), nullptr, 1);
    Road road;

    // A cash account.
    openNew(road);
    road.steps.push_back({QStringLiteral("shot type page"), {}, [this] { saveShot(modalWidget(), QStringLiteral("wizard-type-page.png")); }});
    // Position 8 in the type list is the cash account; the other chooseRow() calls below use
    // positions in the same list.
    chooseRow(road, 8);
    typeInto(road, QStringLiteral("cash name"), lineEdit([this] { return form() ? form()->nameField() : nullptr; }), QStringLiteral("Wallet"));
    typeInto(road, QStringLiteral("cash opening"), lineEdit([this] { return form() ? form()->openingBalanceField() : nullptr; }),
             QStringLiteral("50"));
    road.steps.push_back({QStringLiteral("shot cash form"), {}, [this] { saveShot(modalWidget(), QStringLiteral("wizard-cash-form.png")); }});
    press(road, QStringLiteral("create cash"), Qt::Key_Return);
    waitClosed(road, QStringLiteral("cash"));

    // A cheque account to pay the loan from.
    openNew(road);
    chooseRow(road, 4);
    // The step "pick Checking" in the loan part looks for this name.
    typeInto(road, QStringLiteral("cheque name"), lineEdit([this] { return form() ? form()->nameField() : nullptr; }), QStringLiteral("Checking"));
    typeInto(road, QStringLiteral("cheque opening"), lineEdit([this] { return form() ? form()->openingBalanceField() : nullptr; }),
             QStringLiteral("2500"));
    press(road, QStringLiteral("create cheque"), Qt::Key_Return);
    waitClosed(road, QStringLiteral("cheque"));

    // A credit card with a payment card.
    openNew(road);
    chooseRow(road, 5);
    typeInto(road, QStringLiteral("card name"), lineEdit([this] { return form() ? form()->nameField() : nullptr; }), QStringLiteral("Visa"));
    typeInto(road, QStringLiteral("limit"), lineEdit([this] { return form() ? form()->creditLimitField() : nullptr; }), QStringLiteral("3000"));
    // Segments count from 0, so segment 1 is the form's second page, where the card button is.
    focus(road, QStringLiteral("extended page"), button([this] { return form() ? form()->segmentButton(1) : nullptr; }));
    press(road, QStringLiteral("to page 2"), Qt::Key_Space);
    focus(road, QStringLiteral("add card"), button([this] { return form() ? form()->addCardButton() : nullptr; }));
    press(road, QStringLiteral("add card"), Qt::Key_Space);
    // The card's fields can be found only once its controller exists. Waiting here keeps the next
    // focus step from tabbing around the form behind it.
    road.steps.push_back({QStringLiteral("card form"), [this] { return form() && form()->createCreditCardController(); }, {}});
    typeInto(road, QStringLiteral("card number"),
             lineEdit([this] { return form() && form()->createCreditCardController() ? form()->createCreditCardController()->numberTextField() : nullptr; }),
             QStringLiteral("4000123456789010"));
    typeInto(road, QStringLiteral("card holder"),
             lineEdit([this] { return form() && form()->createCreditCardController() ? form()->createCreditCardController()->cardHolderTextField() : nullptr; }),
             QStringLiteral("A Holder"));
    road.steps.push_back({QStringLiteral("shot card form"), {}, [this] { saveShot(modalWidget(), QStringLiteral("wizard-card-form.png")); }});
    // This Return is meant for the card form. The step after next sends another one, which creates
    // the account.
    press(road, QStringLiteral("save card"), Qt::Key_Return);
    // The card form has to be gone and its card listed before Return is pressed again; otherwise
    // that key could still land in the card form.
    road.steps.push_back({QStringLiteral("card listed"), [this] {
                              return form() && !form()->createCreditCardController() && form()->creditCardsList()->creditCardsArray().size() == 1;
                          }, {}});
    road.steps.push_back({QStringLiteral("shot card list"), {}, [this] { saveShot(modalWidget(), QStringLiteral("wizard-cards.png")); }});
    press(road, QStringLiteral("create credit card"), Qt::Key_Return);
    waitClosed(road, QStringLiteral("credit card"));

    // A loan with its schedule.
    openNew(road);
    chooseRow(road, 7);
    typeInto(road, QStringLiteral("loan name"), lineEdit([this] { return form() ? form()->nameField() : nullptr; }), QStringLiteral("Car loan"));
    // The loan's principal goes into the same field that took the credit card's limit.
    typeInto(road, QStringLiteral("principal"), lineEdit([this] { return form() ? form()->creditLimitField() : nullptr; }), QStringLiteral("12000"));
    typeInto(road, QStringLiteral("APR"), lineEdit([this] { return form() ? form()->aprField() : nullptr; }), QStringLiteral("6"));
    focus(road, QStringLiteral("duration"), button([this] { return form() ? form()->durationButton() : nullptr; }));
    press(road, QStringLiteral("open durations"), Qt::Key_Space);
    // The plan checked at the end has 12 items because of this choice.
    pickInList(road, QStringLiteral("12 months"), [this] { return form() ? form()->openValueList() : nullptr; }, QStringLiteral("12 months"));
    road.steps.push_back({QStringLiteral("shot loan form"), [this] { return form() && !form()->openPopover(); },
                          [this] { saveShot(modalWidget(), QStringLiteral("wizard-loan-form.png")); }});
    // The loan's second page is reached by shortcut, where the credit card used the segment
    // button, so both ways are covered.
    road.steps.push_back({QStringLiteral("Ctrl+2"), {}, [] { key(Qt::Key_2, Qt::ControlModifier); }});
    road.steps.push_back({QStringLiteral("shot loan page 2"), [this] { return form() && form()->currentPage() == 1; }, [this] {
                              // The page number has already changed here; the spin gives the new
                              // page time to be drawn before the picture is taken.
                              testsupport::spinFor(300ms);
                              saveShot(modalWidget(), QStringLiteral("wizard-loan-page2.png"));
                          }});
    focus(road, QStringLiteral("plan button"), button([this] { return form() ? form()->paymentPlanButton() : nullptr; }));
    press(road, QStringLiteral("open plan"), Qt::Key_Space);
    // Null unless the plan's settings page is on top, so it also tells when the road has come back
    // from the schedule.
    auto fields = [this]() -> PaymentPlanFieldsViewController* { return dynamic_cast<PaymentPlanFieldsViewController*>(top()); };
    road.steps.push_back({QStringLiteral("plan settings"), [this, fields] { return fields() && settled(); }, {}});
    focus(road, QStringLiteral("paying account"), button([fields] { return fields() ? fields()->accountButton() : nullptr; }));
    press(road, QStringLiteral("open accounts"), Qt::Key_Space);
    // The paying account, from the list of accounts by keyboard.
    road.steps.push_back({QStringLiteral("shot paying accounts"), [fields] { return fields() && fields()->openAccountList(); }, [fields] {
                              testsupport::spinFor(150ms);
                              // Looked up again after the spin, because events have run and the
                              // list may have closed in the meantime.
                              if (TLAccountsTableViewController* l = fields()->openAccountList())
                                  saveShot(l->view()->window() ? l->view()->window()->widget() : nullptr, QStringLiteral("wizard-paying-accounts.png"));
                          }});
    // Walks down the account list one row per tick. A row that yields no account is passed over,
    // and the name decides, so the order of the accounts doesn't matter as long as the cursor
    // starts above or on the wanted one.
    road.steps.push_back({QStringLiteral("pick Checking"), [fields] {
                              TLAccountsTableViewController* l = fields() ? fields()->openAccountList() : nullptr;
                              if (!l)
                                  return false;
                              auto a = l->accountAtRow(l->selectedKeyboardRow());
                              if (a && a->name() == QStringLiteral("Checking"))
                                  return true;
                              QTest::keyClick(l->tableView(), Qt::Key_Down);
                              return false;
                          }, [fields] {
                              if (TLAccountsTableViewController* l = fields()->openAccountList())
                                  QTest::keyClick(l->tableView(), Qt::Key_Space);
                          }});
    // The list must be closed before Tab is used again, since an open popover would be the window
    // the keys are meant for.
    road.steps.push_back({QStringLiteral("accounts closed"), [fields] { return fields() && !fields()->openAccountList(); }, {}});
    // The two categories, each from the category check list by keyboard.
    for (const bool principal : {true, false}) {
        const QString wanted = principal ? QStringLiteral("Loan principal") : QStringLiteral("Loan interest");
        focus(road, wanted, button([fields, principal] {
                  return fields() ? (principal ? fields()->principalCategoryButton() : fields()->interestCategoryButton()) : nullptr;
              }));
        // No value list may be open when Space is sent, or the key could go there instead of to
        // the button.
        press(road, QStringLiteral("open categories"), Qt::Key_Space, [fields] { return fields() && !fields()->openValueList(); });
        road.steps.push_back({QStringLiteral("pick ") + wanted, [fields, wanted] {
                                  CategoriesFlatCheckTableViewController* l = fields() ? fields()->openCategoryList() : nullptr;
                                  if (!l)
                                      return false;
                                  // The table has rows before its first category, so the cursor is
                                  // shifted into the array: with firstCategoryRow() at 2, row 3 is
                                  // entry 1. Rows above the categories give a negative index and
                                  // are passed over.
                                  const long at = l->selectedKeyboardRow() - l->firstCategoryRow();
                                  const auto& rows = l->expandedCategoriesArray();
                                  if (at >= 0 && at < long(rows.size())) {
                                      // The entry holds its category weakly, so the lock may give
                                      // null; so does the cast for anything that isn't a
                                      // TLCategory. Both count as no match.
                                      auto c = std::dynamic_pointer_cast<TLCategory>(rows[size_t(at)]->category.lock());
                                      if (c && c->name() == wanted)
                                          return true;
                                  }
                                  QTest::keyClick(l->tableView(), Qt::Key_Down);
                                  return false;
                              }, [fields] {
                                  if (CategoriesFlatCheckTableViewController* l = fields()->openCategoryList())
                                      QTest::keyClick(l->tableView(), Qt::Key_Return);
                              }});
        // Checks that the choice reached the plan's options and not merely that the list closed. A
        // wrong category stops the road here, near its cause.
        road.steps.push_back({QStringLiteral("chosen ") + wanted, [fields, principal, wanted] {
                                  if (!fields() || fields()->openCategoryList())
                                      return false;
                                  const auto& o = *fields()->paymentPlanOptions();
                                  const auto& c = principal ? o.categoryForPrincipal : o.categoryForInterest;
                                  return c && c->name() == wanted;
                              }, {}});
    }
    focus(road, QStringLiteral("schedule button"), button([fields] { return fields() ? fields()->scheduleButton() : nullptr; }));
    press(road, QStringLiteral("open schedule"), Qt::Key_Space);
    road.steps.push_back({QStringLiteral("schedule"), [this] { return dynamic_cast<PaymentPlanViewController*>(top()) && settled(); }, [this] {
                              testsupport::spinFor(100ms);
                              saveShot(modalWidget(), QStringLiteral("wizard-loan-schedule.png"));
                          }});
    // The schedule is confirmed with Ctrl+Return; the settings page and then the form each take a
    // plain Return.
    road.steps.push_back({QStringLiteral("schedule confirmed"), [this] { return dynamic_cast<PaymentPlanViewController*>(top()) != nullptr; },
                          [] { key(Qt::Key_Return, Qt::ControlModifier); }});
    road.steps.push_back({QStringLiteral("back on settings"), [this, fields] { return fields() && settled(); }, [] { key(Qt::Key_Return); }});
    road.steps.push_back({QStringLiteral("back on the form"), [this] { return form() && settled(); }, [this] {
                              // Queued only now, so no alert raised earlier in the road can use it
                              // up.
                              answers.push_back(0);  // don't register past payments
                              key(Qt::Key_Return);
                          }});
    waitClosed(road, QStringLiteral("loan"));

    // An investment account with two starting trades.
    openNew(road);
    chooseRow(road, 9);
    typeInto(road, QStringLiteral("investment name"), lineEdit([this] { return form() ? form()->nameField() : nullptr; }), QStringLiteral("Broker"));
    typeInto(road, QStringLiteral("cash"), lineEdit([this] { return form() ? form()->openingBalanceField() : nullptr; }), QStringLiteral("1000"));
    // For this kind of account Return on the form leads on to the trades page and doesn't create
    // the account yet.
    press(road, QStringLiteral("to trades"), Qt::Key_Return);
    auto trades = [this]() -> InitialInvestmentTradesListVC* { return dynamic_cast<InitialInvestmentTradesListVC*>(top()); };
    for (const char* symbol : {"abc", "xyz"}) {
        // In the second round this waits until the first trade's sheet has closed, so the button
        // can take the focus again.
        road.steps.push_back({QStringLiteral("trades page"), [this, trades] { return trades() && settled() && !trades()->sheet(); }, {}});
        focus(road, QStringLiteral("add trade"), button([trades] { return trades() ? trades()->addTradeButton() : nullptr; }));
        press(road, QStringLiteral("add trade"), Qt::Key_Space);
        road.steps.push_back({QStringLiteral("trade sheet"), [trades] { return trades() && trades()->sheet(); }, {}});
        auto sheet = [trades]() { return trades() ? trades()->sheet() : nullptr; };
        typeInto(road, QStringLiteral("symbol"), lineEdit([sheet] { return sheet() ? sheet()->symbolTextField() : nullptr; }),
                 QString::fromLatin1(symbol));
        typeInto(road, QStringLiteral("shares"), lineEdit([sheet] { return sheet() ? sheet()->numberOfSharesTextField() : nullptr; }),
                 QStringLiteral("4"));
        typeInto(road, QStringLiteral("price"), lineEdit([sheet] { return sheet() ? sheet()->pricePerShareTextField() : nullptr; }),
                 QStringLiteral("25"));
        press(road, QStringLiteral("trade done"), Qt::Key_Return);
    }
    // Both trades must be in the list before the account is created, because closing the second
    // sheet is no proof that its trade was taken over.
    road.steps.push_back({QStringLiteral("two trades"), [trades] { return trades() && !trades()->sheet() && trades()->initialTradesTransactions().size() == 2; },
                          [this] { saveShot(modalWidget(), QStringLiteral("wizard-trades.png")); key(Qt::Key_Return, Qt::ControlModifier); }});
    waitClosed(road, QStringLiteral("investment"));

    // Edit the cash account: rename it.
    road.steps.push_back({QStringLiteral("open edit"), [] { return Application::shared()->modalDepth() == 0; }, [this] {
                              // The account is looked up when the step runs; while the road is
                              // being queued there is no "Wallet" yet. Editing opens on the form
                              // directly, without the type page.
                              QTimer::singleShot(0, qApp, [this] { wizard_ = CreateAccountWizardViewController::openForEditingAccount(account(QStringLiteral("Wallet")), main.get()); });
                          }});
    road.steps.push_back({QStringLiteral("edit form"), [this] { return form() && settled(); }, {}});
    typeInto(road, QStringLiteral("rename"), lineEdit([this] { return form() ? form()->nameField() : nullptr; }), QStringLiteral("Pocket money"));
    press(road, QStringLiteral("save edit"), Qt::Key_Return);
    waitClosed(road, QStringLiteral("edit"));

    // A savings account typed and then cancelled with Escape twice (form, type page).
    openNew(road);
    chooseRow(road, 6);
    typeInto(road, QStringLiteral("savings name"), lineEdit([this] { return form() ? form()->nameField() : nullptr; }), QStringLiteral("Rainy day"));
    // The first Escape only goes back one page. The second, sent once the type list is on top
    // again, closes the wizard.
    press(road, QStringLiteral("back to types"), Qt::Key_Escape);
    road.steps.push_back({QStringLiteral("types again"), [this] { return dynamic_cast<SelectAccountTypeWizardPageViewController*>(top()) && settled(); },
                          [] { key(Qt::Key_Escape); }});
    waitClosed(road, QStringLiteral("cancelled"));

    const qint64 cardsBefore = facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("CreditCard")));
    (void)cardsBefore;
    // Names the top page, the focus, the modal depth and the active window, which is usually
    // enough to see where the keys went instead.
    road.describe = [this] {
        TLViewController* t = top();
        QWidget* f = focused();
        QWidget* active = QApplication::activeWindow();
        return QStringLiteral("top %1, visible %2, focus %3, modal depth %4, active window %5")
            .arg(t ? QString::fromLatin1(t->metaObject()->className()) : QStringLiteral("none"))
            .arg(t && t->view()->isVisible())
            .arg(f ? QString::fromLatin1(f->metaObject()->className()) + QLatin1Char('/') + f->objectName() : QStringLiteral("none"))
            .arg(Application::shared()->modalDepth())
            .arg(active ? QString::fromLatin1(active->metaObject()->className()) + QLatin1Char('/') + active->windowTitle() : QStringLiteral("none"));
    };
    road.keysReady = [this] { return keysHaveTheirWindow(); };
    road.start();
    // An upper limit for the whole road. A single stuck step ends it after a minute with its own
    // message, well before this one runs out.
    ASSERT_TRUE(testsupport::spinUntil([&] { return road.done; }, 500s)) << "the road did not finish";
    ASSERT_TRUE(road.failed.isEmpty()) << road.failed.toStdString() << " alerts: " << alerts.join(QStringLiteral(", ")).toStdString();

    auto wallet = account(QStringLiteral("Pocket money"));
    ASSERT_NE(wallet, nullptr);
    // The edit changed only the name, so the opening balance of 50 must still be there.
    EXPECT_DOUBLE_EQ(wallet->balanceDisplayNumber(), 50);
    auto visa = std::dynamic_pointer_cast<CreditCardAccount>(account(QStringLiteral("Visa")));
    ASSERT_NE(visa, nullptr);
    // The card was added before the account existed, so this shows that it was saved along with
    // it.
    EXPECT_EQ(visa->creditCardsArray().size(), 1u);
    EXPECT_EQ(visa->creditLimit().value_or(0), 3000.0);
    auto loan = std::dynamic_pointer_cast<LoanAccount>(account(QStringLiteral("Car loan")));
    ASSERT_NE(loan, nullptr);
    ASSERT_NE(loan->paymentPlan(), nullptr);
    EXPECT_EQ(loan->paymentPlan()->paymentPlanItemsCount(), 12u);
    // The principal was typed as 12000, but a loan is a debt and shows as a negative balance.
    EXPECT_DOUBLE_EQ(loan->balanceDisplayNumber(), -12000);
    auto broker = std::dynamic_pointer_cast<InvestmentAccount>(account(QStringLiteral("Broker")));
    ASSERT_NE(broker, nullptr);
    EXPECT_EQ(account(QStringLiteral("Rainy day")), nullptr);
    // Pocket money, Checking, Visa, Car loan and Broker: the edit must not add a sixth account,
    // and neither must the cancelled one.
    EXPECT_EQ(user->accountsArray().size(), 5u);
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_AUTOCREATE_PAST_TRANSACTIONS")));
}
