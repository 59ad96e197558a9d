// The main window's listener for the library's events that concern the
// whole window: badges, help views, the first-sync progress and the alerts
// that belong to no screen (budget warnings, negative balances, transfers
// between accounts not on screen, finished scheduled transactions, a sync
// password changed elsewhere, an outdated client, a changed language, an
// online-account message, the sync promotion). It answers all of them.
//
// Alerts are never opened inside the library's own call: each one is shown
// on a later turn of the main loop, and the two that must not cover a form
// (budget warning, negative balance) wait until the last modal window closed.
#include "app/shell/ShellFacade.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/BalanceSnapshot.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"

#include <QTimer>
#include <algorithm>
#include <typeinfo>

namespace ev = tallora_events;

namespace {

// An object that is no ManagedObject becomes null in the cast, and that null is what field()
// receives. Callers treat an empty result as "no name" and choose their message by it.
QString nameOf(const std::shared_ptr<Object>& o)
{
    return facade_model::field(std::dynamic_pointer_cast<ManagedObject>(o), "name").toString();
}

// Flushes the defaults right after the write. The budget warning and the negative-balance alert
// use two such flags to take turns: one says a warning is showing, the other that a balance alert
// is waiting for it.
void writeFlag(const QString& key, bool on)
{
    auto d = UserDefaults::standardUserDefaults();
    d->setBool(on, key);
    d->synchronize();
}

// A key that was never written counts as off.
bool flagIsOn(const QString& key)
{
    auto d = UserDefaults::standardUserDefaults();
    return d->objectForKey(key).isValid() && d->boolForKey(key);
}

// The names of a list of budgets, separated by commas without spaces.
QString joinedNames(const std::vector<ObjectPtr>& list)
{
    // Each pass puts a comma before the next name: "Food" and "Rent" give ",Food", then
    // ",Food,Rent", and the first loop below cuts that to "Food,Rent". The two-argument arg()
    // fills both places in one pass, so a "%2" inside a budget name stays plain text.
    QString names;
    for (const ObjectPtr& b : list)
        names = QStringLiteral("%1,%2").arg(names, nameOf(b));
    while (names.startsWith(QLatin1Char(',')))
        names.remove(0, 1);
    // Trailing commas come from budgets with an empty name at the end of the list. If no budget
    // has a name the result is empty, and onBudgetsWarning then leaves that group out of its
    // message.
    while (names.endsWith(QLatin1Char(',')))
        names.chop(1);
    return names;
}

int intOf(const ObjectPtr& v)
{
    return objectValue(v).toInt();
}

} // namespace

// Gives callers a usable object in every case, which is why they call through it without a null
// check. A side bar that implements SideBarHooks is used itself; otherwise a plain SideBarHooks
// stands in.
SideBarHooks* macTalloraViewController::sideBarHooks() const
{
    if (auto* h = dynamic_cast<SideBarHooks*>(sideBar_.get()))
        return h;
    auto* self = const_cast<macTalloraViewController*>(this);
    if (!self->defaultSideBarHooks_)
        self->defaultSideBarHooks_ = std::make_unique<SideBarHooks>();
    return defaultSideBarHooks_.get();
}

void macTalloraViewController::registerLibraryEvents()
{
    // The order is the delivery order among this controller's handlers.
    ShellFacade* f = ShellFacade::shared();
    // Turns a member function into the callback the facade expects, with this controller as the
    // observer. The raw this is captured, so these registrations must not outlast the controller.
    auto on = [this, f](const QString& event, void (macTalloraViewController::*handler)(const Notification&)) {
        f->addObserver(this, event, [this, handler](const Notification& n) { (this->*handler)(n); });
    };
    on(ev::LogoutSyncPasswordChanged, &macTalloraViewController::onSyncLogoutPasswordChanged);
    on(ev::ScheduledTransactionWaitingExecutesCountChanged, &macTalloraViewController::onScheduledWaitToExecuteCountChanged);
    // This event is registered twice. This handler refreshes the application icon; the one added
    // further down refreshes it again and also sets the side bar's scheduled badge.
    on(ev::ScheduledTransactionWaitingExecutesTotalCountChanged, &macTalloraViewController::onScheduledTotalChanged);
    on(ev::ScheduledTransactionChanged, &macTalloraViewController::onScheduledTransactionChanged);
    // Registered by hand because the handler takes a pointer: it is also called with null, from
    // the answer to the budget warning, to resume an alert that had to wait.
    f->addObserver(this, ev::AccountBallanceBecomeNegative, [this](const Notification& n) { onAccountBalanceBecomeNegative(&n); });
    on(ev::BudgetCreated, &macTalloraViewController::onBudgetCreated);
    on(ev::BudgetDeleted, &macTalloraViewController::onBudgetDeleted);
    on(ev::BudgetsWarning, &macTalloraViewController::onBudgetsWarning);
    on(ev::BudgetsExceededCountChanged, &macTalloraViewController::onBudgetsExceededCountChanged);
    on(ev::NewAccountCreated, &macTalloraViewController::onAccountCreated);
    on(ev::AccountDeleted, &macTalloraViewController::onAccountDeleted);
    on(ev::TransactionCreated, &macTalloraViewController::onTransactionCreated);
    on(ev::ScheduledTransactionWaitingExecutesTotalCountChanged, &macTalloraViewController::onScheduledTransactionWaitingExecTotalChanged);
    on(ev::AllDataDeleted, &macTalloraViewController::onAllDataDeleted);
    on(ev::UserSwitched, &macTalloraViewController::onUserSwitched);
    on(ev::SyncUpdateStarted, &macTalloraViewController::onSyncUpdateStarted);
    on(ev::SyncUpdateProgress, &macTalloraViewController::onSyncUpdateProgress);
    on(ev::SyncUpdateProgressMessage, &macTalloraViewController::onSyncUpdateProgressMessage);
    on(ev::SyncUpdateEnded, &macTalloraViewController::onSyncUpdateEnded);
    on(ev::SyncLowClientAppVersion, &macTalloraViewController::onBadAppVersion);
    on(ev::CurrentLanguageChanged, &macTalloraViewController::languageChanged);
    observeWrongBalance();
    on(ev::OnlineAccountSyncEnded, &macTalloraViewController::onOnlineAccountSyncEnded);
}

void macTalloraViewController::observeWrongBalance()
{
    ShellFacade::shared()->addObserver(this, ev::OBAccountBallanceMissmatchAfterFetch,
                                       [this](const Notification& n) { onWrongObAccountBalanceAfterFetch(n); });
}

void macTalloraViewController::showKeptAlert(std::shared_ptr<TLAlertView> alert)
{
    // Shown on the next turn, outside the library's call that announced it.
    std::weak_ptr<bool> alive = alive_;
    // The callback holds its own reference, so the alert survives until its turn even if the
    // member that kept it is replaced meanwhile. The controller is the alert's delegate, so
    // nothing is shown once alive_ has gone with it.
    platform::performOnMainThread([alert, alive] {
        if (!alive.expired())
            alert->show();
    });
}

// ---- Sync ---------------------------------------------------------------------

void macTalloraViewController::onSyncLogoutPasswordChanged(const Notification& n)
{
    // The login is read before the account is left further down, and then kept in a member because
    // the login form opened from the alert's answer is filled with it.
    const QString login = facade_model::syncLogin(std::dynamic_pointer_cast<ManagedObject>(n.object));
    const QString message = fillPlaceholders(LSTR(QStringLiteral("ALERT_PASSWORD_FOR_SYNC_ACCOUNT_A_CHANGED")), {login});
    onSyncPasswordChangedLogoutEmail_ = login;
    ShellFacade* f = ShellFacade::shared();
    // Cleared for each event, so that permission to unlock left from an earlier alert cannot carry
    // over to this one.
    unlockAfterPasswordAlert_ = false;
    if (isPasswordScreenVisible()) {
        // Locked: the sync account is left at once, but the lock stays until
        // the user acts on this computer: the local user's PIN, or, for a
        // local user without one, the answer to the alert below.
        f->logOutFromSyncAccount();
        // Asked only after the log-out, because the answer has to be about the local user who
        // remains, not about the sync account just left.
        unlockAfterPasswordAlert_ = !f->userHasPin();
    }
    // Cancel answers with index 0 and Login with index 1. alertViewClickedButtonAtIndex recognises
    // the alert by comparing its address with this member, so the member must be set before the
    // alert shows.
    onSyncPasswordChangedLogoutAlertView_ = std::make_shared<TLAlertView>(LSTR(QStringLiteral("LBL_PASSWORD_CHANGED")), message, this,
                                                                           LSTR(QStringLiteral("BTN_CANCEL")),
                                                                           QStringList{LSTR(QStringLiteral("BTN_LOGIN"))});
    showKeptAlert(onSyncPasswordChangedLogoutAlertView_);
}

void macTalloraViewController::onSyncUpdateStarted(const Notification& n)
{
    const bool firstSync = objectValue(n.object).toBool();
    // The sync entry is found by its position, the fourth item of the main menu, so a menu item
    // inserted before it would receive this title instead. The count is tested first because index
    // 3 exists only from four items on.
    if (mainMenu_ && mainMenu_->numberOfItems() > 3)
        if (platform::ui::MenuItem* sync = mainMenu_->itemAtIndex(3))
            sync->setTitle(LSTR(QStringLiteral("LBL_SETTINGS_TITLE_SYNC")));
    setSyncInProgress(true);
    sideBarHooks()->animateSyncProgress();
    // Only a first sync gets the progress display, and the login sheet is closed before it opens
    // on the same screens object. The flag set here lets the two progress handlers pass on their
    // values and tells onSyncUpdateEnded that there is something to dismiss.
    if (firstSync) {
        SyncAccountScreens* s = SyncAccountScreens::shared();
        s->closeLoginSheet();
        s->showInitialSyncProgress(window());
        initialSyncProgressShown_ = true;
    }
}

void macTalloraViewController::onSyncUpdateProgress(const Notification& n)
{
    if (initialSyncProgressShown_)
        SyncAccountScreens::shared()->setInitialSyncProgressValue(objectValue(n.object).toDouble());
}

void macTalloraViewController::onSyncUpdateProgressMessage(const Notification& n)
{
    if (initialSyncProgressShown_)
        SyncAccountScreens::shared()->setInitialSyncProgressMessage(objectValue(n.object).toString());
}

void macTalloraViewController::onSyncUpdateEnded(const Notification& n)
{
    const bool firstSync = objectValue(n.object).toBool();
    // The animation runs on for 1.3 seconds after the end event, while the rest of this method
    // takes effect at once.
    std::weak_ptr<bool> alive = alive_;
    // Also while a modal window runs: timers fire in nested loops here.
    QTimer::singleShot(1300, this, [this, alive] {
        if (!alive.expired())
            sideBarHooks()->stopSyncProgressAnimation();
    });
    // The flag is cleared together with the display, so progress events that arrive later are
    // ignored. The success alert checks for itself whether a sign-up was under way.
    if (firstSync && initialSyncProgressShown_) {
        SyncAccountScreens::shared()->dismissInitialSyncProgress();
        initialSyncProgressShown_ = false;
        showSignUpSuccessAlert();
    }
    setSyncInProgress(false);
    auto d = UserDefaults::standardUserDefaults();
    d->setObject(QVariant::fromValue(Date::now()), kLastUpdateDateKey);
    d->synchronize();
    sideBarHooks()->updateZEPHlinkSection();
}

void macTalloraViewController::askForSyncPasswordIfNotKept()
{
    TalloraManager* f = TalloraManager::existingSharedManager();
    auto user = f ? f->getUser() : nullptr;
    // Asks only a user who has sync switched on and a login but no stored password; with no
    // manager or no user yet, nothing happens.
    if (!user || !user->syncEnabled() || user->syncLogin().isEmpty() || user->syncPassword())
        return;
    const QString login = user->syncLogin();
    // A zero delay opens the question on a later turn of the event loop. The login is captured by
    // value because the user object is not held until then.
    QTimer::singleShot(0, this, [login] { SyncAccountScreens::shared()->askForPasswordNotKept(login); });
}

void macTalloraViewController::showSignUpSuccessAlert()
{
    // A first sync also happens without a sign-up, and then there is nothing to announce. The flag
    // is cleared below, so one sign-up gives one alert.
    if (!signUpProcess_)
        return;
    auto alert = std::make_shared<TLAlertView>(QString(), LSTR(QStringLiteral("ALERT_SYNC_ACCOUNT_CREATED")), this, QString(),
                                               QStringList{LSTR(QStringLiteral("BTN_CONTINUE"))});
    showKeptAlert(alert);
    signUpProcess_ = false;
}

void macTalloraViewController::onBadAppVersion(const Notification&)
{
    // The callbacks capture nothing of the controller, so unlike showKeptAlert this needs no
    // alive_ check.
    platform::performOnMainThread([] {
        TLAlertView::showWithTitle(QString(), LSTR(QStringLiteral("ALERT_NEED_APP_UPDATE_FOR_SYNC")), LSTR(QStringLiteral("BTN_DISMISS")),
                                   LSTR(QStringLiteral("LBL_LEARN_MORE")),
                                   [] { shell::openURL(QUrl(shell::configured(kSyncVersionArticleURLKey))); });
    });
}

// ---- Scheduled transactions ---------------------------------------------------------

void macTalloraViewController::onScheduledWaitToExecuteCountChanged(const Notification& n)
{
    // Counts that change while a sync runs do not lead to the question whether to delete the
    // transaction.
    if (isSyncInProgress())
        return;
    auto h = std::dynamic_pointer_cast<ScheduledTransactionHandler>(n.object);
    if (!h)
        return;
    const qint64 waiting = h->waitingExecutesCount();
    // A transaction that does not repeat is finished once nothing waits: with a count of 0 it is
    // due here, with 1 it is not. Otherwise both dates must be set, the date comparison must hold
    // and the count must be exactly 0, so a repeating one with 2 waiting is left alone.
    bool due = !h->isRepeatable() && waiting <= 0;
    if (!due && h->lastExecuteDate() && h->executeDate())
        due = DateHelper::isDateLaterThanDate(*h->executeDate(), *h->lastExecuteDate()) && waiting == 0;
    if (!due)
        return;
    // The callback holds a shared reference, which keeps the handler object alive over the 10
    // milliseconds until the question is built.
    ObjectPtr scheduled = h;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(10, this, [this, alive, scheduled] {
        if (!alive.expired())
            showScheduledTransactionDeleteAllertDelayed(scheduled);
    });
}

void macTalloraViewController::showScheduledTransactionDeleteAllertDelayed(const ObjectPtr& scheduled)
{
    auto h = std::dynamic_pointer_cast<ScheduledTransactionHandler>(scheduled);
    if (!h)
        return;
    // The alert names the transaction by the first text that is not empty: its description, then
    // its payee, then the category of its first assignment. With no description and the payee
    // "Landlord" it says "Landlord"; if all are empty the name stays empty.
    QStringList candidates;
    candidates << h->desc();
    candidates << nameOf(facade_model::toOne<ManagedObject>(h, "payee"));
    const auto assignments = facade_model::toMany<ManagedObject>(h, "categoriesAssigments");
    if (!assignments.empty())
        candidates << nameOf(facade_model::toOne<ManagedObject>(assignments.front(), "category"));
    QString name;
    for (const QString& c : candidates) {
        if (!c.isEmpty()) {
            name = c;
            break;
        }
    }
    const qint64 count = h->isRepeatable() ? h->installments() : 1;
    const QString message = fillPlaceholders(LSTR(QStringLiteral("ALERT_DELETE_ST_OR_KEEP")), {name, QString::number(count)});
    // Held until the answer: button 1 deletes this object, and either button releases it.
    scheduledTransactionToDelete_ = scheduled;
    deleteNoneRepeatableScheduledAlertView_ = std::make_shared<TLAlertView>(QString(), message, this, LSTR(QStringLiteral("BTN_KEEP")),
                                                                             QStringList{LSTR(QStringLiteral("BTN_DELETE"))});
    // Shown directly, without showKeptAlert, because the timer that leads here has already left
    // the library's call.
    deleteNoneRepeatableScheduledAlertView_->show();
}

void macTalloraViewController::onScheduledTotalChanged(const Notification& n)
{
    updateApplicationIconImage(n.object);
}

void macTalloraViewController::onScheduledTransactionChanged(const Notification&)
{
    // This event does not supply the number, so the total is asked from the facade and wrapped in
    // the object form the icon update takes.
    updateApplicationIconImage(ValueObject::make(ShellFacade::shared()->scheduledTransactionsWaitingToExecuteTotalCount()));
}

void macTalloraViewController::onScheduledTransactionWaitingExecTotalChanged(const Notification& n)
{
    sideBarHooks()->setScheduledBadgeNumber(intOf(n.object));
    updateApplicationIconImage(n.object);
}

// ---- Balances, budgets, accounts -----------------------------------------------------

void macTalloraViewController::onAccountBalanceBecomeNegative(const Notification* n)
{
    // Two callers arrive here. The library's event passes a notification, whose account replaces
    // one still waiting. The answer to the budget warning passes null, and the waiting account is
    // taken up again.
    ObjectPtr account;
    if (n) {
        account = n->object;
        negativeAccount_.reset();
    } else {
        account = negativeAccount_;
    }
    // Raised before the test, because if the method returns early this flag is what makes the
    // answer to the budget warning call back. In that case it stays on and the account is kept;
    // otherwise it is lowered straight away.
    writeFlag(kIsAccountBalanceNegativeKey, true);
    if (flagIsOn(kIsShowingBudgetWarningKey)) {
        // Waits until the budget warning is closed; a newer one replaces it.
        if (n)
            negativeAccount_ = n->object;
        return;
    }
    writeFlag(kIsAccountBalanceNegativeKey, false);
    const QString name = nameOf(account);
    // Credit card accounts are left out, as are accounts without a name and events during a sync.
    // The account kept for later is released below in these cases too.
    if (!isSyncInProgress() && !name.isEmpty() && !std::dynamic_pointer_cast<CreditCardAccount>(account))
        showOnAccountBalanceBecomeNegativeSelector(fillPlaceholders(LSTR(QStringLiteral("ALERT_ACCOUNT_A_BECOME_NEGATIVE")), {name}));
    negativeAccount_.reset();
}

void macTalloraViewController::showOnAccountBalanceBecomeNegativeSelector(const QString& message)
{
    // Never over a modal window: right after the last one closed.
    TLModalWindowController::performWhenLastModalWindowClosed(
        [message] { AlertViewHelper::showAlertViewWithMessage(message, LSTR(QStringLiteral("BTN_OK"))); });
}

void macTalloraViewController::onBudgetsWarning(const Notification& n)
{
    // Raised before the warning is on screen, since it may have to wait for a modal window. A
    // negative balance reported in that time already queues behind it. The flag is lowered when
    // the warning is answered.
    writeFlag(kIsShowingBudgetWarningKey, true);
    ShellFacade::shared()->setNeedToShowLowBudget(true);
    auto warning = std::dynamic_pointer_cast<BudgetsWarningObject>(n.object);
    const QString low = warning ? joinedNames(warning->lowBudgets) : QString();
    const QString exceeded = warning ? joinedNames(warning->exceededBudgets) : QString();
    const QString lowText = fillPlaceholders(LSTR(QStringLiteral("ALERT_FOLLOWING_BUDGETS_LOW_A")), {low});
    const QString exceededText = fillPlaceholders(LSTR(QStringLiteral("ALERT_FOLLOWING_BUDGETS_EXCIDED_A")), {exceeded});
    // With "Food" low and "Rent,Fuel" exceeded, the message has two lines, the low one first. If
    // only one group has names, its line stands alone.
    QString message;
    if (!low.isEmpty() && !exceeded.isEmpty())
        message = lowText + QLatin1Char('\n') + exceededText;
    else if (!low.isEmpty())
        message = lowText;
    else if (!exceeded.isEmpty())
        message = exceededText;
    runOnBudgetsWarningSelector(message);
}

void macTalloraViewController::runOnBudgetsWarningSelector(const QString& message)
{
    // The wait for the last modal window can be long, so the controller's life is checked when the
    // callback finally runs. The alert is kept in a member so that its answer can be recognised.
    std::weak_ptr<bool> alive = alive_;
    TLModalWindowController::performWhenLastModalWindowClosed([this, alive, message] {
        if (alive.expired())
            return;
        budgetAlertView_ = AlertViewHelper::showAlertViewWithMessage(message, this, LSTR(QStringLiteral("BTN_OK")));
    });
}

void macTalloraViewController::onBudgetCreated(const Notification&)
{
    showBudgetsHelpImage(false);
}

void macTalloraViewController::onBudgetDeleted(const Notification&)
{
    ShellFacade* f = ShellFacade::shared();
    // The accounts help takes precedence: the budgets help appears only if the user has accounts
    // but no budget left.
    if (!f->userHasAccounts())
        showAccountsHelpImage(true);
    else if (!f->userHasBudgets())
        showBudgetsHelpImage(true);
}

void macTalloraViewController::onBudgetsExceededCountChanged(const Notification& n)
{
    sideBarHooks()->setBudgetsBadgeNumber(intOf(n.object));
}

void macTalloraViewController::onAccountCountChanged(int count)
{
    showAccountsHelpImage(count <= 0);
}

void macTalloraViewController::onAccountCreated(const Notification& n)
{
    ShellFacade* f = ShellFacade::shared();
    const auto accounts = f->userAccounts();
    onAccountCountChanged(int(accounts.size()));
    // The side bar selects a new account as it lists it; one it does not
    // list (in a closed group) still replaces an empty screen.
    const ObjectPtr shown = accountShownOnScreen();
    // An account still on screen keeps its place; the new one is selected only if the screen is
    // empty or shows an account that no longer lives.
    if (shown && f->isLive(shown))
        return;
    // The new account is looked up by its gid and the list's own object is selected, not the one
    // from the notification. An empty gid matches nothing, so two objects without one are not
    // taken for the same account.
    const QString gid = f->gidOf(n.object);
    const auto created = std::find_if(accounts.begin(), accounts.end(), [&](const ObjectPtr& a) { return !gid.isEmpty() && f->gidOf(a) == gid; });
    if (created == accounts.end())
        return;
    selectAccount(*created);
    sideBar_->selectAccount(*created);
}

void macTalloraViewController::onAccountDeleted(const Notification& n)
{
    ShellFacade* f = ShellFacade::shared();
    const auto accounts = f->userAccounts();
    const int count = int(accounts.size());
    onAccountCountChanged(count);
    // The side bar hands its selection on; a screen still on the deleted
    // account moves to the first one left, or to none.
    const ObjectPtr shown = accountShownOnScreen();
    // The liveness test also catches a deleted account that the screen holds through a different
    // object than the notification's. With no account left, next is null and both views are told
    // to select nothing.
    if (shown && (shown == n.object || !f->isLive(shown))) {
        const ObjectPtr next = accounts.empty() ? nullptr : accounts.front();
        content_->selectAccount(next);
        sideBar_->selectAccount(next);
    }
    if (count == 0) {
        showBudgetsHelpImage(false);
        showContentFrameView(false);
        showAccountsHelpImage(true);
    }
}

void macTalloraViewController::onTransactionCreated(const Notification& n)
{
    // Transactions made by a scheduled one carry this key and are not announced.
    if (n.userInfo.value(ev::ScheduledTransactionUserInfoKey).isValid())
        return;
    ObjectPtr object = n.object;
    // The outgoing half of a transfer itself; kinds derived from it do not count.
    if (!object || typeid(*object) != typeid(TransferWithdrawTransaction) || isSyncInProgress())
        return;
    auto tx = std::static_pointer_cast<TransferWithdrawTransaction>(object);
    ObjectPtr from = tx->account();
    ObjectPtr to = tx->recipientAccount();
    ShellFacade* f = ShellFacade::shared();
    // If the screen shows either side of the transfer, the user can see it there and no alert is
    // needed. With no account selected the gid is empty and the alert is shown.
    const QString shown = f->gidOf(content_->selectedAccount());
    if (!shown.isEmpty() && (shown == f->gidOf(from) || shown == f->gidOf(to)))
        return;
    transferFromAccount_ = from;
    transferToAccount_ = to;
    const QString message = fillPlaceholders(LSTR(QStringLiteral("ALERT_SUCCESSFUL_TRANSFER_A_B")), {nameOf(from), nameOf(to)});
    // The button order matters to the answer handler: OK is 0, the source account 1 and the
    // recipient 2. The two accounts are kept in members until then.
    const QString open = LSTR(QStringLiteral("BTN_OPEN")) + QStringLiteral(" %1");
    transferInvisibleAccountAlertView_ = std::make_shared<TLAlertView>(QString(), message, this, LSTR(QStringLiteral("BTN_OK")),
                                                                        QStringList{open.arg(nameOf(from)), open.arg(nameOf(to))});
    showKeptAlert(transferInvisibleAccountAlertView_);
}

void macTalloraViewController::onAllDataDeleted(const Notification&)
{
    content_->selectAccount(nullptr);
    content_->selectBudget(nullptr);
    // The counts are set to zero directly instead of being asked from the facade.
    sideBarHooks()->setBudgetsBadgeNumber(0);
    sideBarHooks()->setScheduledBadgeNumber(0);
    updateApplicationIconImage(ValueObject::make(0));
    setAppMode(AppModeAccounts);
    showAccountsHelpImage(true);
    showBudgetsHelpImage(false);
    showContentFrameView(false);
}

void macTalloraViewController::onUserSwitched(const Notification&)
{
    // The state is restored first; the counts are then read anew from the facade, and one reading
    // of the waiting total serves both the icon and the side bar badge.
    restoreAppState();
    ShellFacade* f = ShellFacade::shared();
    sideBarHooks()->setBudgetsBadgeNumber(f->exceededBudgetsCount());
    const int waiting = f->scheduledTransactionsWaitingToExecuteTotalCount();
    updateApplicationIconImage(ValueObject::make(waiting));
    sideBarHooks()->setScheduledBadgeNumber(waiting);
    sideBarHooks()->updateZEPHlinkSection();
}

// ---- Language, online accounts --------------------------------------------------------

void macTalloraViewController::languageChanged(const Notification& n)
{
    LanguageSwitcherManager* m = LanguageSwitcherManager::sharedManager();
    const QString object = objectValue(n.object).toString();
    // The code is stored as it came, so an empty one, meaning automatic choice, stays empty in the
    // preferences. Only the text below needs a concrete language, and it then uses the detected
    // one.
    m->setLanguageInPreferencesByCode(object);
    const QString code = object.isEmpty() ? m->autoDetectedLanguageDialectedCode() : object;
    const QString key = QStringLiteral("LBL_USE_PROGRAM_IN_LANGUAGE_ALERT");
    const QString a = fillPlaceholders(LSTRLANGSHOWN(key, code), {m->getCurrentLanguage()});
    const QString b = fillPlaceholders(LSTR(key), {m->getCurrentLanguage()});
    // One text is in the chosen language, the other in the language the program is running in. If
    // they are equal there is nothing to tell; otherwise both are shown with a blank line between
    // them, so the user can read at least one.
    if (a == b)
        return;
    AlertViewHelper::showAlertViewWithMessage(QStringLiteral("%1\n\n%2").arg(a, b), LSTR(QStringLiteral("BTN_DISMISS")));
}

void macTalloraViewController::onOnlineAccountSyncEnded(const Notification& n)
{
    const QString message = n.userInfo.value(ev::OnlineAccountSyncMessageKey).toString();
    if (!message.isEmpty())
        AlertViewHelper::showAlertViewWithMessage(message, LSTR(QStringLiteral("BTN_DISMISS")));
}

// ---- Sync promotion ----------------------------------------------------------------

bool macTalloraViewController::showTalloraIsAvailableOnManyPlatformsAlertIfNeeded()
{
    ShellFacade* f = ShellFacade::shared();
    if (f->currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount() &&
        !f->isDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert()) {
        // The answer is true as soon as the alert is scheduled, half a second before it appears.
        showTalloraIsAvailableOnManyPlatformsAlert();
        return true;
    }
    return false;
}

void macTalloraViewController::showTalloraIsAvailableOnManyPlatformsAlert()
{
    // Works on the shared controller, not on this, so the timer's context, the alive_ token and
    // the alert's delegate all belong to that object.
    macTalloraViewController* c = sharedMacTalloraViewController();
    if (!c)
        return;
    std::weak_ptr<bool> alive = c->alive_;
    QTimer::singleShot(500, c, [c, alive] {
        if (alive.expired())
            return;
        c->talloraIsAvailableOnManyPlatformsAlertView_ = std::make_shared<TLAlertView>(
            QString(), LSTR(QStringLiteral("ALERT_TL_WITH_SYNC")), c, LSTR(QStringLiteral("BTN_DISMISS")),
            QStringList{LSTR(QStringLiteral("BTN_REMIND_ME_LATER")), LSTR(QStringLiteral("BTN_OPEN_WEBSITE"))});
        // The local reference keeps the alert alive through show(), even if an answer given
        // meanwhile empties the member.
        auto keep = c->talloraIsAvailableOnManyPlatformsAlertView_;
        keep->show();
    });
}

// ---- Answers of the alerts ---------------------------------------------------------

void macTalloraViewController::alertViewClickedButtonAtIndex(TLAlertView* alert, long index)
{
    // Each branch ends by moving its alert into an empty callback. The member is null at once, but
    // the alert is destroyed on a later turn, not while its own call to this method is still
    // running.
    if (alert == transferInvisibleAccountAlertView_.get()) {
        ObjectPtr chosen = index == 1 ? transferFromAccount_ : index == 2 ? transferToAccount_ : nullptr;
        if (chosen) {
            content_->selectAccount(chosen);
            sideBarHooks()->selectAccountInSideBar(chosen);
            selectAccount(chosen);
        }
        transferFromAccount_.reset();
        transferToAccount_.reset();
        platform::performOnMainThread([keep = std::move(transferInvisibleAccountAlertView_)] {});
    } else if (alert == deleteNoneRepeatableScheduledAlertView_.get()) {
        if (index == 1 && scheduledTransactionToDelete_)
            ShellFacade::shared()->deleteScheduledTransactionHandler(scheduledTransactionToDelete_);
        scheduledTransactionToDelete_.reset();
        platform::performOnMainThread([keep = std::move(deleteNoneRepeatableScheduledAlertView_)] {});
    } else if (alert == onSyncPasswordChangedLogoutAlertView_.get()) {
        // Either button lifts the lock, since the user has now acted on this computer. The state
        // and the PIN are tested again because both may have changed while the alert was open.
        // This comes before the login form opens.
        if (unlockAfterPasswordAlert_) {
            unlockAfterPasswordAlert_ = false;
            macTalloraAppDelegate* d = macTalloraAppDelegate::sharedDelegate();
            if (d && d->appState() == AppStatePinScreen && !ShellFacade::shared()->userHasPin())
                d->setAppState(AppStateMainInterface);
        }
        if (index == 1)
            SyncAccountScreens::shared()->toggleLoginWithFilled(onSyncPasswordChangedLogoutEmail_);
        platform::performOnMainThread([keep = std::move(onSyncPasswordChangedLogoutAlertView_)] {});
    } else if (alert == budgetAlertView_.get()) {
        // Must be lowered before the waiting balance alert is resumed below; with the flag still
        // on, that call would only go back to waiting.
        writeFlag(kIsShowingBudgetWarningKey, false);
        platform::performOnMainThread([keep = std::move(budgetAlertView_)] {});
        if (flagIsOn(kIsAccountBalanceNegativeKey))
            onAccountBalanceBecomeNegative(nullptr);
    }
}

void macTalloraViewController::alertViewDidDismissWithButtonIndex(TLAlertView* alert, long index)
{
    // Only the sync promotion is answered here. The null test matters because the member is itself
    // null when no promotion shows, and a null alert would then match it.
    if (!alert || alert != talloraIsAvailableOnManyPlatformsAlertView_.get())
        return;
    ShellFacade* f = ShellFacade::shared();
    // Opening the website (2) and dismissing (0) both end the promotion for good. "Remind me
    // later" (1) leaves it on and raises the required number of transactions by 10.
    if (index == 2) {
        f->setDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert(true);
        shell::openURL(QUrl(shell::configured(kWebsiteURLKey)));
    } else if (index == 1) {
        f->increaseTransactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlertByNextCountOfTransactions(10);
    } else if (index == 0) {
        f->setDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert(true);
    }
    platform::performOnMainThread([keep = std::move(talloraIsAvailableOnManyPlatformsAlertView_)] {});
}
