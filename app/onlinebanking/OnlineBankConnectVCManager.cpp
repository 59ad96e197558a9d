/*
 * Owns connect screens from their making to a moment after their outcome, and decides where each
 * is shown. A screen made for the shell waits in the single unpresented_ slot; presenting it moves
 * it into a record and makes the manager its delegate, which is how its outcome comes back here.
 * Success, cancel or a failure that closed the screen drops the record, while going on in the
 * background keeps it and only marks it as not presented. Searches by bank user look through the
 * records, not the slot. The shell's overloads take general types, cast them and forward to the
 * typed ones.
 */
#include "app/onlinebanking/OnlineBankConnectVCManager.h"

#include "app/onlinebanking/SaltEdgeConnectWebVC.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"

#include <QTimer>

namespace {

std::shared_ptr<OnlineBankConnectVCManager>& sharedSlot()
{
    static std::shared_ptr<OnlineBankConnectVCManager> manager;
    return manager;
}

// A null user and a user without a bank both give an empty id.
QString serviceIdOfBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    auto bank = bankUser ? bankUser->onlineBank() : nullptr;
    return bank ? bank->serviceId() : QString();
}

} // namespace

OnlineBankConnectVCManager::OnlineBankConnectVCManager() = default;

OnlineBankConnectVCManager::~OnlineBankConnectVCManager()
{
    // Withdraws from the shell only if the shell still points here, so that a manager set in the
    // meantime stays in place.
    if (OnlineBankConnectScreens::shared() == this)
        OnlineBankConnectScreens::setShared(nullptr);
    // A screen can outlive the manager through other owners, and its delegate is a bare pointer.
    // It is cleared only where it still names this manager, leaving a delegate set by someone else
    // alone.
    for (const auto& r : records_)
        if (r->onlineBankConnectVC && r->onlineBankConnectVC->onlineBankConnectDelegate() == this)
            r->onlineBankConnectVC->setOnlineBankConnectDelegate(nullptr);
}

OnlineBankConnectVCManager* OnlineBankConnectVCManager::sharedManager()
{
    // Creation is tried once, and not at all if a manager was set before. After that,
    // setSharedManager(nullptr) makes this answer null; no new manager is built.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!sharedSlot())
            setSharedManager(std::make_shared<OnlineBankConnectVCManager>());
    });
    return sharedSlot().get();
}

void OnlineBankConnectVCManager::setSharedManager(std::shared_ptr<OnlineBankConnectVCManager> manager)
{
    // Replacing the slot may destroy the old manager, whose destructor clears the shell's pointer.
    // The shell must therefore be given the new one after this line, not before it.
    sharedSlot() = std::move(manager);
    OnlineBankConnectScreens::setShared(sharedSlot().get());
}

// ---- Records

OnlineBankConnectedVCInfoPtr OnlineBankConnectVCManager::getOnlineBankConnectVCInfoForConnectVC(const OnlineBankConnectVC* screen) const
{
    for (const auto& r : records_)
        if (screen && r->onlineBankConnectVC.get() == screen)
            return r;
    return nullptr;
}

// Gives a screen at most one record: presenting it again reuses the one it has and changes only
// where it is shown.
OnlineBankConnectedVCInfoPtr OnlineBankConnectVCManager::recordFor(const std::shared_ptr<OnlineBankConnectVC>& screen)
{
    if (auto r = getOnlineBankConnectVCInfoForConnectVC(screen.get()))
        return r;
    auto r = std::make_shared<OnlineBankConnectedVCInfo>();
    r->onlineBankConnectVC = screen;
    records_.push_back(r);
    // The record owns the screen by now, so emptying the slot does not destroy it. A caller must
    // not pass unpresented_ itself, because the reference would become null here.
    if (unpresented_ == screen)
        unpresented_.reset();
    return r;
}

void OnlineBankConnectVCManager::removeRecord(const OnlineBankConnectedVCInfoPtr& record)
{
    // A record that has already left the list is ignored, so removing it twice starts one timer.
    auto it = std::find(records_.begin(), records_.end(), record);
    if (it == records_.end())
        return;
    // From here on searches miss the screen, although it lives a little longer: a refresh of the
    // same login within that second makes a new one. The timer holds the record itself and not the
    // manager, so it works even if the manager goes first.
    records_.erase(it);
    // The screen may be inside its own callback: it goes a second later.
    QTimer::singleShot(kReleaseDelayMs, [record] { record->onlineBankConnectVC.reset(); });
}

std::shared_ptr<OnlineBankConnectVC> OnlineBankConnectVCManager::keepUnpresented(std::shared_ptr<OnlineBankConnectVC> screen)
{
    // A screen with a record already has its owner and must not take the slot from one that is
    // waiting.
    if (screen && !getOnlineBankConnectVCInfoForConnectVC(screen.get())) {
        // The one replaced may still be inside a callback of its own.
        if (auto old = std::move(unpresented_))
            QTimer::singleShot(kReleaseDelayMs, [old] {});
        // The shell gets a bare pointer, so this slot is what keeps the screen alive until it is
        // presented. With one slot, making screen B before A is presented lets go of A.
        unpresented_ = screen;
    }
    return screen;
}

// ---- Presenting

void OnlineBankConnectVCManager::presentOnlineBankConnectVC(const std::shared_ptr<OnlineBankConnectVC>& screen,
                                                            TLNavigationController* navigationController)
{
    if (!screen || !navigationController)
        return;
    auto r = recordFor(screen);
    r->isPresented = true;
    r->presentedInNavigationViewController = navigationController;
    // Setting one place clears the other. showAgain() and the background callback test the
    // navigation first, so a stale one would send the screen to the wrong place.
    r->presentedInViewController = nullptr;
    // Set before the screen is shown, so that an outcome it reports at once is not missed.
    screen->setOnlineBankConnectDelegate(this);
    screen->view()->setFrame(navigationController->view()->bounds());
    navigationController->pushViewController(screen.get(), true);
}

void OnlineBankConnectVCManager::presentOnlineBankConnectVC(const std::shared_ptr<OnlineBankConnectVC>& screen,
                                                            TLViewController* rootViewController)
{
    if (!screen || !rootViewController)
        return;
    auto r = recordFor(screen);
    r->isPresented = true;
    r->presentedInViewController = rootViewController;
    r->presentedInNavigationViewController = nullptr;
    screen->setOnlineBankConnectDelegate(this);
    rootViewController->presentModalViewController(screen.get(), true);
}

void OnlineBankConnectVCManager::showAgain(const OnlineBankConnectedVCInfoPtr& record)
{
    // A copy, so that the screen stays alive through the presentation whatever happens to the
    // record.
    const auto screen = record->onlineBankConnectVC;
    if (!screen)
        return;
    // Both places are QPointers: if the controller that showed the screen has been destroyed,
    // nothing is presented. The record is found again by recordFor(), so no second one appears.
    if (record->presentedInNavigationViewController)
        presentOnlineBankConnectVC(screen, record->presentedInNavigationViewController.data());
    else if (record->presentedInViewController)
        presentOnlineBankConnectVC(screen, record->presentedInViewController.data());
}

// ---- Finding screens

std::shared_ptr<OnlineBankConnectVC> OnlineBankConnectVCManager::getOnlineBankConnectVCForBankUser(const std::shared_ptr<OnlineBankUser>& bankUser)
{
    // Without this test a null user would equal the unset reconnect user of a refresh screen and
    // return that unrelated screen.
    if (!bankUser)
        return nullptr;
    for (const auto& r : records_) {
        const auto& screen = r->onlineBankConnectVC;
        if (!screen)
            continue;
        if (screen->onlineBankUserToReconnect() == bankUser)
            return screen;
        // A refresh screen is matched by the login behind its account, not by the account. With
        // accounts A and B under one bank user, a refresh of B finds the screen already running
        // for A.
        if (const auto& account = screen->accountToRefresh())
            if (auto online = account->onlineBankAccount(); online && online->onlineUser() == bankUser)
                return screen;
    }
    return nullptr;
}

std::shared_ptr<OnlineBankConnectVC> OnlineBankConnectVCManager::getOrCreateOnlineBankConnectVCForBankUserReconnect(
    const std::shared_ptr<OnlineBankUser>& bankUser)
{
    // The running screen may be a refresh and not a reconnect; either one serves the same login,
    // so it is returned as it is.
    if (auto running = getOnlineBankConnectVCForBankUser(bankUser))
        return running;
    return keepUnpresented(OnlineBankConnectVC::createForOnlineService(serviceIdOfBankUser(bankUser), bankUser));
}

std::shared_ptr<OnlineBankConnectVC> OnlineBankConnectVCManager::getOrCreateOnlineBankConnectVCForAccountRefresh(const std::shared_ptr<TLAccount>& account)
{
    auto online = account ? account->onlineBankAccount() : nullptr;
    auto bankUser = online ? online->onlineUser() : nullptr;
    // With no bank user this search finds nothing, and the test below then ends the call before a
    // screen is made.
    if (auto running = getOnlineBankConnectVCForBankUser(bankUser))
        return running;
    if (!bankUser)
        return nullptr;
    return keepUnpresented(OnlineBankConnectVC::createForOnlineService(serviceIdOfBankUser(bankUser), account));
}

// ---- The shell's refresh entry

TLViewController* OnlineBankConnectVCManager::getOnlineBankConnectVCForBankUser(const ObjectPtr& bankUser)
{
    // The cast selects the typed overload; passing the general pointer on would call this method
    // again. An object of another type becomes null and gives no screen.
    return getOnlineBankConnectVCForBankUser(std::dynamic_pointer_cast<OnlineBankUser>(bankUser)).get();
}

TLViewController* OnlineBankConnectVCManager::getOrCreateOnlineBankConnectVCForBankUserReconnect(const ObjectPtr& bankUser)
{
    // The bare pointer is kept alive by a record or by the unpresented slot, so the shell should
    // present it before asking for another screen.
    return getOrCreateOnlineBankConnectVCForBankUserReconnect(std::dynamic_pointer_cast<OnlineBankUser>(bankUser)).get();
}

TLViewController* OnlineBankConnectVCManager::getOrCreateOnlineBankConnectVCForAccountRefresh(const ObjectPtr& account)
{
    return getOrCreateOnlineBankConnectVCForAccountRefresh(std::dynamic_pointer_cast<TLAccount>(account)).get();
}

void OnlineBankConnectVCManager::presentOnlineBankConnectVC(TLViewController* screen, TLViewController* root)
{
    if (!screen)
        return;
    // Turns the shell's bare pointer back into an owning one, from the slot or from the records; a
    // screen that the manager does not hold is ignored. It has to be a copy, because recordFor()
    // empties the slot during the presentation.
    std::shared_ptr<OnlineBankConnectVC> held;
    if (unpresented_.get() == screen)
        held = unpresented_;
    else if (auto r = getOnlineBankConnectVCInfoForConnectVC(qobject_cast<OnlineBankConnectVC*>(screen)))
        held = r->onlineBankConnectVC;
    if (!held)
        return;
    // Already on view (a second refresh of the same login): nothing more.
    if (auto r = getOnlineBankConnectVCInfoForConnectVC(held.get()); r && r->isPresented && held->isShownModally())
        return;
    presentOnlineBankConnectVC(held, root);
}

// ---- Callbacks of the screens

void OnlineBankConnectVCManager::onlineBankConnectVCWantContinueInGB(OnlineBankConnectVC* screen)
{
    auto r = getOnlineBankConnectVCInfoForConnectVC(screen);
    // A new connection is not sent to the background. Testing the record first also covers a null
    // screen, which has none.
    if (!r || screen->use() == OnlineBankConnectVC::Use::NewConnection)
        return;
    if (r->presentedInNavigationViewController)
        r->presentedInNavigationViewController->popViewControllerAnimated(true);
    else if (r->presentedInViewController)
        screen->dismissAnimated(false);
    // The record stays, so a later refresh finds the running screen. The cleared flag lets it be
    // presented again and makes a failure from now on raise the alert.
    r->isPresented = false;
}

void OnlineBankConnectVCManager::onlineBankConnectVCDidFinishedWithSuccess(OnlineBankConnectVC* screen)
{
    // Needs no closing here, since the screen closes or moves on by itself. An untracked screen is
    // ignored.
    if (auto r = getOnlineBankConnectVCInfoForConnectVC(screen))
        removeRecord(r);
}

void OnlineBankConnectVCManager::onlineBankConnectVCCalnceled(OnlineBankConnectVC* screen)
{
    if (auto r = getOnlineBankConnectVCInfoForConnectVC(screen))
        removeRecord(r);
}

void OnlineBankConnectVCManager::onlineBankConnectVC(OnlineBankConnectVC* screen, const Error&, bool, bool isDismissed)
{
    auto r = getOnlineBankConnectVCInfoForConnectVC(screen);
    if (!r)
        return;
    // The screen is gone from view and there is nothing to return to, so it ends as it does after
    // a cancel.
    if (isDismissed) {
        removeRecord(r);
        return;
    }
    // While the screen is on view the user sees the error there; its record stays for another try.
    if (r->isPresented)
        return;
    // Failed while in the background: the user decides.
    std::weak_ptr<bool> alive = alive_;
    // The alert may be answered after the record or the manager is gone. Both are held weakly, and
    // alive_ expires with the manager, so the handlers touch this only while it exists.
    std::weak_ptr<OnlineBankConnectedVCInfo> weakRecord = r;
    TLAlertView::showWithTitle(
        QString(), LSTR(QStringLiteral("LBL_LOGIN_ERROR_UNEXPECTED")), QString(), LSTR(QStringLiteral("BTN_CANCEL")),
        [this, alive, weakRecord] {
            if (auto record = weakRecord.lock(); record && !alive.expired())
                removeRecord(record);
        },
        LSTR(QStringLiteral("BTN_DETAILS")),
        [this, alive, weakRecord] {
            if (auto record = weakRecord.lock(); record && !alive.expired())
                showAgain(record);
        });
}

bool OnlineBankConnectVCManager::handleOpenURL(const QUrl& url)
{
    // Passed to the web screen's class as a whole, without a search through the records, and its
    // answer is returned unchanged.
    return SaltEdgeConnectWebVC::handleOpenedURL(url);
}
