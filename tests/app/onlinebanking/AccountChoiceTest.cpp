// The choice of the online accounts to make or link: which rows start
// chosen, the one-at-a-time rule when linking, the group named after the
// bank and its currency, existing logins in blocks, Back and Next.
#include "ConnectScreenTestSupport.h"

#include "app/accounts/wizard/CreateAccountWizardPageViewController.h"
#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AccountGroup.h"
#include "core/model/User.h"
#include "support/AlertAnswerer.h"
#include "support/FacadeFixture.h"
#include "support/NavigationWait.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Row = SelectOnlineAccountToCreateVC::Row;

namespace {


// The balance defaults to 10, so a row is in credit unless a test passes a negative amount. The
// result is a shared pointer to a mutable object, which lets a test change the id after its table
// of cases is built.
OnlineBankAccountInfoPtr online(const QString& id, const QString& name, const QString& currency, double balance = 10)
{
    auto a = std::make_shared<OnlineBankAccountInfo>();
    a->id = id;
    a->name = name;
    a->className = QStringLiteral("BankChequeAccount");
    a->currencyName = currency;
    a->balance = balance;
    return a;
}

// SetUp starts the shared facade and builds a navigation stack for each test. A test fills
// FakeBankService::accounts() first, then calls open(), then drives the page and reads the outcome
// from wizard or the facade.
class AccountChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade(QStringLiteral("account-choice"));
        user = facade->getUser();
        root = std::make_unique<TLViewController>();
        nav = std::make_unique<TLNavigationController>(root.get());
        nav->view()->setFrame(Rect(0, 0, 760, 560));
        bank = std::make_shared<OnlineBankInfo>();
        bank->serviceId = kFakeServiceId;
        bank->name = QStringLiteral("Fake Bank");
        bank->code = QStringLiteral("fake");
    }
    void TearDown() override
    {
        // The order matters: the page was given a raw pointer to nav, and nav a raw pointer to
        // root, so each is released before the object it points to. The facade is stopped last.
        page.reset();
        nav.reset();
        root.reset();
        testsupport::spinFor(10ms);
        testsupport::stopSharedFacade();
    }
    // The connection carries the bank but no login. Waits up to five seconds for loading to end; a
    // timeout is recorded as a failure but does not stop the test. The fixture owns the page, so
    // the returned pointer must not be used after the next open() or after TearDown.
    SelectOnlineAccountToCreateVC* open(bool existing, const std::shared_ptr<TLAccount>& toLink = nullptr)
    {
        auto connection = std::make_shared<OnlineBankConnectionInfo>();
        connection->bankInfo = bank;
        page = SelectOnlineAccountToCreateVC::createWithOnlineBankService(OnlineBankServicesFactory::serviceById(kFakeServiceId), existing,
                                                                          connection, nav.get(), toLink);
        page->setDelegate(&wizard);
        nav->pushViewController(page.get(), false);
        EXPECT_TRUE(testsupport::spinUntil([&] { return !page->isLoading(); }, 5s));
        return page.get();
    }
    std::shared_ptr<TLAccount> cash(const QString& name)
    {
        return facade->createCashAccountForUser(user, name, QString(), 0.0, QStringLiteral("EUR"), 0, -1, false, false, {}, true, QString(), {},
                                                std::nullopt, false);
    }
    // Turns rows into short strings so that a whole table can be compared at once. A bank header
    // becomes its name in brackets; an account gets "+" or "-" for chosen or not, then "~" if
    // disabled, so "-~Loan" is an unchosen row that cannot be used. accountInfo is read for
    // account rows only.
    static QStringList describe(const std::vector<Row>& rows)
    {
        QStringList out;
        for (const Row& r : rows)
            out << (r.isBankUser ? QStringLiteral("[%1]").arg(r.bankName)
                                 : QStringLiteral("%1%2%3").arg(r.selected ? "+" : "-", r.enabled ? "" : "~", r.accountInfo->name));
        return out;
    }

    FakeProvider provider;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::unique_ptr<TLViewController> root;
    std::unique_ptr<TLNavigationController> nav;
    std::shared_ptr<OnlineBankInfo> bank;
    std::shared_ptr<SelectOnlineAccountToCreateVC> page;
    // The page holds this object's address as its delegate. Being declared last, it is destroyed
    // first among the members, so TearDown must already have released the page.
    RecordingWizard wizard;
};

} // namespace

TEST_F(AccountChoiceTest, NewAccountsAreChosenExceptLinkedOnesAndGoIntoTheBanksGroup)
{
    // "Loan" is already linked to an account of the user.
    auto connection = std::make_shared<OnlineBankConnectionInfo>();
    connection->bankInfo = bank;
    connection->bankUserInfo = std::make_shared<OnlineBankUserInfo>();
    connection->bankUserInfo->userId = QStringLiteral("old-login");
    // The link is made under the login "old-login", while the page opened below has a connection
    // without a login. The row with id 103 must still come up disabled.
    facade->createOnlineBankAccountForUser(user, connection, online(QStringLiteral("103"), QStringLiteral("Loan"), QStringLiteral("EUR")), -1);
    FakeBankService::accounts() = {online("101", "Current", "EUR", -5), online("102", "Savings", "EUR"), online("103", "Loan", "EUR")};

    auto* p = open(false);
    EXPECT_EQ(describe(p->onlineAccounts()), (QStringList{"+Current", "+Savings", "-~Loan"}));
    // Current is the one account with a negative balance, -5, and gets the red status icon.
    EXPECT_EQ(p->onlineAccounts()[0].statusIcon, QStringLiteral("red_icon"));
    EXPECT_EQ(p->onlineAccounts()[0].icon, QStringLiteral("create_account_checking_icon"));
    EXPECT_TRUE(p->wantCreateAccountsGroup());
    EXPECT_FALSE(p->createAccountsGroupCheckButton()->isHiddenOrHasHiddenAncestor());
    EXPECT_TRUE(p->creareNewAccountButton()->isHiddenOrHasHiddenAncestor());
    EXPECT_TRUE(p->doneButton()->isEnabled());
    // A linked row cannot be chosen.
    p->setRowSelected(2, true);
    EXPECT_FALSE(p->onlineAccounts()[2].selected);

    // The second click must not create the accounts again: the wizard hears a single "created 2",
    // for Current and Savings.
    p->doneButton()->performClick();
    p->doneButton()->performClick();
    EXPECT_EQ(wizard.calls, QStringList{QStringLiteral("created 2")});
    auto group = facade->getAccountGroupWithName(QStringLiteral("Fake Bank"), user);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->groupCurrency(), QStringLiteral("EUR"));
    ASSERT_EQ(wizard.created.size(), 2u);
    for (const auto& a : wizard.created) {
        EXPECT_EQ(a->groupID(), group->groupId());
        ASSERT_NE(a->onlineBankAccount(), nullptr);
    }
}

TEST_F(AccountChoiceTest, TheGroupsCurrency)
{
    struct Case {
        const char* name;
        std::vector<OnlineBankAccountInfoPtr> accounts;
        // When true, a group with the bank's name and the currency GBP exists before the page
        // opens. The expected CHF for a single CHF account therefore shows that the page replaces
        // the group's currency.
        bool existingGroup;
        bool wantGroup;
        QString currency;  // "-": no group at all
    };
    const std::vector<Case> cases = {
        {"one currency", {online("201", "A", "EUR"), online("202", "B", "EUR")}, false, true, "EUR"},
        {"empty currencies ignored", {online("201", "A", "USD"), online("202", "B", "")}, false, true, "USD"},
        {"two currencies", {online("201", "A", "EUR"), online("202", "B", "USD")}, false, true, ""},
        {"existing group, two currencies", {online("201", "A", "EUR"), online("202", "B", "USD")}, true, true, ""},
        {"existing group, one currency", {online("201", "A", "CHF")}, true, true, "CHF"},
        {"no group wanted", {online("201", "A", "EUR")}, false, false, "-"},
    };
    // Counts across all cases, so the ids run on from 501 and no two accounts share one.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Online accounts of their own: those of earlier cases are linked by now.
        for (const auto& a : c.accounts)
            a->id = QString::number(500 + ++made);
        // A name for each case keeps the group lookup below from finding a group made by an
        // earlier case. open() puts this same bank object into its connection.
        bank->name = QStringLiteral("Bank %1").arg(QString::fromLatin1(c.name));
        if (c.existingGroup)
            facade->createAccountGroupWithName(bank->name, user, QStringLiteral("GBP"));
        FakeBankService::accounts() = c.accounts;
        auto* p = open(false);
        p->setWantCreateAccountsGroup(c.wantGroup);
        p->tapDone();
        auto group = facade->getAccountGroupWithName(bank->name, user);
        // With no group wanted, none may exist under the bank's name, and the created accounts
        // carry the group id -1.
        if (c.currency == QLatin1String("-")) {
            EXPECT_EQ(group, nullptr);
            for (const auto& a : wizard.created)
                EXPECT_EQ(a->groupID(), -1);
            continue;
        }
        ASSERT_NE(group, nullptr);
        // No currency of its own: the group shows the default one.
        EXPECT_EQ(group->storedGroupCurrency(), c.currency);
    }
}

TEST_F(AccountChoiceTest, LinkingChoosesOneAccountAtATime)
{
    auto wallet = cash(QStringLiteral("Wallet"));
    FakeBankService::accounts() = {online("101", "Current", "EUR"), online("102", "Savings", "EUR")};
    auto* p = open(false, wallet);
    EXPECT_EQ(describe(p->onlineAccounts()), (QStringList{"-Current", "-Savings"}));
    // Nothing starts chosen when linking, so Done stays off until a row is picked.
    EXPECT_FALSE(p->doneButton()->isEnabled());
    EXPECT_TRUE(p->createAccountsGroupCheckButton()->isHiddenOrHasHiddenAncestor());
    p->setRowSelected(0, true);
    // Choosing Savings must clear Current, since one wallet takes one online account.
    p->setRowSelected(1, true);
    EXPECT_EQ(describe(p->onlineAccounts()), (QStringList{"-Current", "+Savings"}));
    p->tapDone();
    EXPECT_EQ(wizard.calls, QStringList{QStringLiteral("edited")});
    // Compares pointers: the wizard must receive the very account passed to open(), not a new one.
    EXPECT_EQ(wizard.edited, wallet);
    ASSERT_NE(wallet->onlineBankAccount(), nullptr);
    EXPECT_EQ(wallet->onlineBankAccount()->accountId(), QStringLiteral("102"));
}

TEST_F(AccountChoiceTest, ExistingLoginsShowOneBlockEachAndBackSkipsNoPage)
{
    auto bankEntity = facade->createOnlineBankForUser(user, kFakeServiceId, QStringLiteral("fake"), QStringLiteral("Fake Bank"));
    facade->createOnlineBankUserForBank(bankEntity, QStringLiteral("login-1"), QStringLiteral("h1"));
    facade->createOnlineBankUserForBank(bankEntity, QStringLiteral("login-2"), QStringLiteral("h2"));
    // Both logins get this same list, so its accounts appear once in each block. Zulu is put first
    // to show that rows are sorted by name within a block.
    FakeBankService::accounts() = {online("301", "Zulu", "EUR"), online("201", "Alpha", "EUR")};
    TLViewController list;
    nav->pushViewController(&list, false);
    auto* p = open(true);
    EXPECT_EQ(describe(p->onlineAccounts()), (QStringList{"[Fake Bank]", "+Alpha", "+Zulu", "[Fake Bank]", "+Alpha", "+Zulu"}));
    EXPECT_FALSE(p->creareNewAccountButton()->isHiddenOrHasHiddenAncestor());
    // A header row is never chosen.
    p->setRowSelected(0, true);
    EXPECT_FALSE(p->onlineAccounts()[0].selected);
    EXPECT_FALSE(p->tableViewShouldSelectRow(p->accountsTableView(), 0));

    // Back from existing logins returns to the bank list, one page down.
    p->tapBack();
    EXPECT_TRUE(testsupport::settlesOn(*nav, &list));
    // The list controller lives on this function's stack, so nav has to go before it does.
    nav.reset();
}

TEST_F(AccountChoiceTest, BackFromANewLoginSkipsTheFinishedConnectScreen)
{
    TLViewController list, connect;
    nav->pushViewController(&list, false);
    nav->pushViewController(&connect, false);
    FakeBankService::accounts() = {online("101", "Current", "EUR")};
    auto* p = open(false);
    EXPECT_EQ(nav->topViewController(), p);
    // The stack is list, connect, page. Back from a new login goes down two pages to list, whereas
    // back from existing logins goes down one.
    p->tapBack();
    EXPECT_TRUE(testsupport::settlesOn(*nav, &list));
    nav.reset();
}

TEST_F(AccountChoiceTest, NothingChosenAsksAndAFailedFetchLeavesNoRows)
{
    AlertAnswerer answerer;
    FakeBankService::accounts() = {online("101", "Current", "EUR")};
    auto* p = open(false);
    // The only row starts chosen, so clearing it leaves nothing to create.
    p->setRowSelected(0, false);
    p->tapDone();
    // Must be an ASSERT, as the next line reads the first recorded alert.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    EXPECT_EQ(answerer.seen[0].message, LSTR(QStringLiteral("ALERT_IMPORT_NO_LINK_ACCOUNTS_SELECTED")));
    EXPECT_TRUE(wizard.calls.isEmpty());

    // From here the fetch fails. The page must still finish loading, with no rows, Done disabled
    // and the progress indicator stopped.
    FakeBankService::accountsFail() = true;
    p = open(false);
    EXPECT_TRUE(p->onlineAccounts().empty());
    EXPECT_FALSE(p->doneButton()->isEnabled());
    EXPECT_FALSE(p->progressIndicator()->isAnimating());
}
