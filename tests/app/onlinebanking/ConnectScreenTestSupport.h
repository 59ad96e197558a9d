/*
 * Lets the online banking pages run against canned answers, with no network and no real bank. A
 * fixture holds a FakeProvider, which registers the service and the screen and resets the answers;
 * the test then fills the lists or sets the failure flags before a page asks for them. Answers
 * come back through the main thread's queue, so a test must let events run before it sees them.
 * Outcomes travel the other way: the screen passes them to its connect delegate, and the wizard
 * notes the calls it receives. The answers are static and shared by all service objects, so they
 * last until the next FakeProvider clears them.
 */
#pragma once
// A provider of the tests: a service that answers from fixed lists and a
// connect screen that records what reaches it, both registered under the
// provider's own service id for the life of a test.
#include "app/accounts/wizard/CreateAccountWizardPageViewController.h"
#include "app/onlinebanking/OnlineBankConnectVC.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/online/OnlineBankService.h"
#include "platform/foundation/MainThread.h"

#include <QStringList>

// Both the bank entries and the screen's registration use this id, and the two must agree for Next
// to find the screen. Being inline, it is one object for all the test files that include the
// header.
inline const QString kFakeServiceId = QStringLiteral("test.tallora.fakebank");

// The factory makes these objects on demand, so a test has no handle on the one a page uses. That
// is why the answers are static.
class FakeBankService : public OnlineBankService {
public:
    QString serviceId() const override { return kFakeServiceId; }
    QString serviceGIDPrefix() const override { return QStringLiteral("fake"); }

    // What the next calls answer; failing lists answer the error instead.
    static std::vector<OnlineBankInfoPtr>& banks()
    {
        static std::vector<OnlineBankInfoPtr> b;
        return b;
    }
    // Wins over the list: while it is true the banks are not delivered, even if some are set.
    static bool& banksFail()
    {
        static bool f = false;
        return f;
    }
    static std::vector<OnlineBankAccountInfoPtr>& accounts()
    {
        static std::vector<OnlineBankAccountInfoPtr> a;
        return a;
    }
    // Covers both the login and its accounts, so a test cannot make just one of the two calls
    // fail.
    static bool& accountsFail()
    {
        static bool f = false;
        return f;
    }

    void fetchBanksDataProviders(std::function<void(const std::vector<OnlineBankInfoPtr>&)> success, OnlineBankErrorBlock error) override
    {
        // Exactly one of the two blocks is called. The list is copied when the request is made, so
        // a change the test makes afterwards does not reach an answer already on its way. The
        // three fetches use the error codes 1, 2 and 3, which tells them apart.
        if (banksFail())
            platform::performOnMainThread([error] { error(Error(QStringLiteral("test"), 1)); });
        else
            platform::performOnMainThread([success, list = banks()] { success(list); });
    }
    void fetchBankUserComplete(std::function<void(const OnlineBankUserInfoPtr&)> complete, OnlineBankErrorBlock error) override
    {
        if (accountsFail()) {
            platform::performOnMainThread([error] { error(Error(QStringLiteral("test"), 2)); });
            return;
        }
        auto info = std::make_shared<OnlineBankUserInfo>();
        info->userId = QStringLiteral("login-1");
        platform::performOnMainThread([complete, info] { complete(info); });
    }
    void fetchBankAccountsComplete(std::function<void(const std::vector<OnlineBankAccountInfoPtr>&)> complete, OnlineBankErrorBlock error) override
    {
        if (accountsFail())
            platform::performOnMainThread([error] { error(Error(QStringLiteral("test"), 3)); });
        else
            platform::performOnMainThread([complete, list = accounts()] { complete(list); });
    }
    OnlineBankConnectionInfoPtr connectionInfoFromBankUser(const std::shared_ptr<OnlineBankUser>& bankUser) override
    {
        auto c = std::make_shared<OnlineBankConnectionInfo>();
        // The bank user's id serves as the login hash, and a null bank user gives an empty one.
        // The other fields are not filled in here.
        c->loginHash = bankUser ? bankUser->userId() : QString();
        return c;
    }
};

class FakeConnectVC : public OnlineBankConnectVC {
public:
    // Back and Next are noted here in the order they arrive instead of moving anywhere, so a test
    // can check which presses the base page lets through.
    QStringList taps;

    static ScreenPtr createWithNavController(TLNavigationController* nav)
    {
        auto s = std::make_shared<FakeConnectVC>();
        s->setNavController(nav);
        // Builds the page at once, so a test can reach its buttons and spinner before the screen
        // is pushed.
        s->view();
        return s;
    }
    static ScreenPtr createToReconnectBankUser(const std::shared_ptr<OnlineBankUser>& user)
    {
        auto s = std::make_shared<FakeConnectVC>();
        s->setOnlineBankUserToReconnect(user);
        // A reconnect, like the refresh below, may go on in the background, so its button is
        // shown. The new connection above leaves it hidden.
        s->setContinueInBackgroundShown(true);
        s->view();
        return s;
    }
    static ScreenPtr createToRefreshAccount(const std::shared_ptr<TLAccount>& account)
    {
        auto s = std::make_shared<FakeConnectVC>();
        s->setAccountToRefresh(account);
        s->setContinueInBackgroundShown(true);
        s->view();
        return s;
    }

    void tapBack() override { taps << QStringLiteral("back"); }
    // Keeps a press by the user apart from a step the screen takes by itself: "next" for the
    // first, "moved on" for the second.
    void tapNext(bool fromButton) override { taps << (fromButton ? QStringLiteral("next") : QStringLiteral("moved on")); }

    // The outcomes a provider screen reports.
    void succeed()
    {
        // A screen has no connect delegate until a manager presents it or a test sets one; without
        // it the outcome is dropped.
        if (auto* d = onlineBankConnectDelegate())
            d->onlineBankConnectVCDidFinishedWithSuccess(this);
    }
    void cancel()
    {
        if (auto* d = onlineBankConnectDelegate())
            d->onlineBankConnectVCCalnceled(this);
    }
    void fail(bool shown, bool dismissed)
    {
        // Both flags reach the delegate unchanged. The tests pass true for both when the screen
        // has closed itself, and false for both when it is still there.
        if (auto* d = onlineBankConnectDelegate())
            d->onlineBankConnectVC(this, Error(OnlineBankErrorDomain, -1), shown, dismissed);
    }

protected:
    View* buildView() override { return buildConnectPage(QStringLiteral("TITLE_ONLINE_BANKING_CONNECT")); }
};

// The account wizard as the connect pages report to it.
class RecordingWizard : public CreateAccountWizardPageViewControllerDelegate {
public:
    // One entry per call, in order, so comparing the whole list also shows that nothing else was
    // reported.
    QStringList calls;
    std::vector<std::shared_ptr<TLAccount>> created;
    std::shared_ptr<TLAccount> edited;
    void accountDidCreated(const std::shared_ptr<TLAccount>&) override { calls << QStringLiteral("created one"); }
    void accountsDidCreated(const std::vector<std::shared_ptr<TLAccount>>& accounts) override
    {
        // Records the number of accounts, so two give "created 2", while the single-account call
        // above notes "created one". The accounts replace those of an earlier call.
        calls << QStringLiteral("created %1").arg(accounts.size());
        created = accounts;
    }
    void accountCreationDidCanceled() override { calls << QStringLiteral("cancelled"); }
    void backToAccountTypeSelectionDidPressed() override { calls << QStringLiteral("back"); }
    void accountDidEdited(const std::shared_ptr<TLAccount>& a) override
    {
        calls << QStringLiteral("edited");
        edited = a;
    }
    void accountDidDeleted(const std::shared_ptr<TLAccount>&) override { calls << QStringLiteral("deleted"); }
    void accountEditionDidCanceled() override { calls << QStringLiteral("edit cancelled"); }
};

// Registers the fake provider and its screen while it lives.
struct FakeProvider {
    FakeProvider()
    {
        // The service is registered by class name and the screen by service id. These are two
        // separate registries, and the destructor has to undo both.
        OnlineBankServicesFactory::registerServiceClassForTesting(QStringLiteral("FakeBankService"),
                                                                  [] { return std::make_shared<FakeBankService>(); });
        OnlineBankConnectVC::registerPage<FakeConnectVC>(kFakeServiceId);
        // Clears what an earlier test left behind. A test's own answers must therefore be set
        // after this object is made.
        FakeBankService::banks().clear();
        FakeBankService::accounts().clear();
        FakeBankService::banksFail() = false;
        FakeBankService::accountsFail() = false;
    }
    ~FakeProvider()
    {
        // Works by key, not by owner: with two of these alive, the first to go would take the
        // registration from the other.
        OnlineBankConnectVC::unregisterPageForService(kFakeServiceId);
        OnlineBankServicesFactory::unregisterServiceClassForTesting(QStringLiteral("FakeBankService"));
    }
};
