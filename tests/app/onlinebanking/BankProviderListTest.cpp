// The bank list: merging, filtering, sorting and searching the providers'
// lists, the keys of the page, and where Next goes.
#include "ConnectScreenTestSupport.h"

#include "app/accounts/wizard/CreateAccountWizardPageViewController.h"
#include "app/onlinebanking/OnlineBankProviderList.h"
#include "app/onlinebanking/SelectOnlineAccountToCreateVC.h"
#include "app/onlinebanking/SelectOnlineBankDataProviderVC.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "platform/foundation/Configuration.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/SearchField.h"
#include "support/AlertAnswerer.h"
#include "support/FacadeFixture.h"
#include "support/NavigationWait.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Builds one entry as a provider's list would hold it. The defaults give a non-beta entry without
// countries or web address, so a test names only what it checks. Other fields, such as extraData,
// are left for the caller to fill in.
OnlineBankInfoPtr bank(const QString& service, const QString& name, const QString& code, const QStringList& countries = {},
                       qint32 container = 0, bool beta = false, const QString& url = {})
{
    auto b = std::make_shared<OnlineBankInfo>();
    b->serviceId = service;
    b->name = name;
    b->code = code;
    b->countriesCodes = countries;
    b->containerType = container;
    b->isBeta = beta;
    b->homeUrl = url;
    return b;
}

// Turns row numbers, such as those search returns, into names in the same order, so a comparison
// checks both which banks were found and how they are ordered.
QStringList namesOf(const OnlineBankProviderList& list, const std::vector<long>& rows)
{
    QStringList out;
    for (long r : rows)
        out << list.bankAt(r)->name;
    return out;
}

// Reads the list from its first row to its last, so the result shows the order that build settled
// on.
QStringList allNames(const OnlineBankProviderList& list)
{
    QStringList out;
    for (long i = 0; i < list.count(); ++i)
        out << list.bankAt(i)->name;
    return out;
}

// Ids whose text order is the reverse of the providers' order.
const QString kYodlee = QStringLiteral("test.yodlee.proxy");
const QString kOther = QStringLiteral("com.tallora.bank.saltedge");
// Yodlee goes first here, although "com." sorts before "test.". A sort that compared the ids as
// text and ignored serviceOrder would therefore fail the ordering test.
const QStringList kOrder = {kYodlee, kOther};

// The Yodlee service's identifier is a setting.
class OnlineBankProviderListTest : public ::testing::Test {
protected:
    // The setting belongs to the whole process, not to a list. It has to be in place before a test
    // compares service ids, and TearDown takes it back so that later tests do not run with this
    // id.
    void SetUp() override { platform::setConfigurationValue(QStringLiteral("YodleeServiceId"), kYodlee); }
    void TearDown() override { platform::setConfigurationValue(QStringLiteral("YodleeServiceId"), std::nullopt); }
};

} // namespace

TEST_F(OnlineBankProviderListTest, FiltersThenSortsByServiceNameAndCode)
{
    // The input is out of order in each sort key: the later service comes first, Zeta stands
    // before Alpha, and code b2 before b1. Of the seven entries, the null one and the beta one are
    // dropped, which leaves five.
    std::vector<OnlineBankInfoPtr> merged = {
        bank(kOther, QStringLiteral("Zeta"), QStringLiteral("z1")),
        bank(kYodlee, QStringLiteral("Beta Bank"), QStringLiteral("b2")),
        bank(kYodlee, QStringLiteral("Beta Bank"), QStringLiteral("b1")),
        bank(kYodlee, QStringLiteral("Trial"), QStringLiteral("t1"), {}, 0, true),
        bank(kYodlee, QStringLiteral("Broker"), QStringLiteral("br"), {}, 4),
        bank(kOther, QStringLiteral("Alpha"), QStringLiteral("a1")),
        nullptr,
    };
    OnlineBankProviderList::Options ordered;
    ordered.serviceOrder = kOrder;
    auto all = OnlineBankProviderList::build(merged, ordered);
    // Beta providers go; Yodlee's come first; equal names by code.
    EXPECT_EQ(allNames(*all), (QStringList{"Beta Bank", "Beta Bank", "Broker", "Alpha", "Zeta"}));
    // The names cannot tell the two Beta Bank entries apart, so the code shows which came first.
    // b2 was given before b1, so merely keeping the input order would fail here.
    EXPECT_EQ(all->bankAt(0)->code, QStringLiteral("b1"));

    // Copied from the ordered options, so only the filter differs. Broker, with container type 4,
    // goes; the entries with container type 0 stay in their order.
    OnlineBankProviderList::Options noInvestments = ordered;
    noInvestments.hideInvestmentsBanks = true;
    EXPECT_EQ(allNames(*OnlineBankProviderList::build(merged, noInvestments)), (QStringList{"Beta Bank", "Beta Bank", "Alpha", "Zeta"}));
    // The opposite filter on the same input: only the entry with container type 4 is left.
    OnlineBankProviderList::Options onlyInvestments = ordered;
    onlyInvestments.hideNoneInvestmentsBanks = true;
    EXPECT_EQ(allNames(*OnlineBankProviderList::build(merged, onlyInvestments)), QStringList{"Broker"});
}

TEST_F(OnlineBankProviderListTest, NameFilterIgnoresCaseAndAccents)
{
    // The first three names match once case and accents are set aside. "Pay Pal" does not, because
    // the space inside it still counts, and "Bank" has nothing in common with the filter.
    std::vector<OnlineBankInfoPtr> merged = {
        bank(kOther, QStringLiteral("PayPal Europe"), QStringLiteral("p1")),
        bank(kOther, QStringLiteral("paypal"), QStringLiteral("p2")),
        bank(kOther, QStringLiteral("PáyPàl Français"), QStringLiteral("p3")),
        bank(kOther, QStringLiteral("Pay Pal"), QStringLiteral("p4")),
        bank(kOther, QStringLiteral("Bank"), QStringLiteral("b")),
    };
    OnlineBankProviderList::Options o;
    o.filter = QStringLiteral("PayPal");
    // Only the filter ignores case and accents; the order follows the characters as written. "Pa"
    // comes before "Pá", and a capital P before a small one, so "paypal" is last.
    EXPECT_EQ(allNames(*OnlineBankProviderList::build(merged, o)), (QStringList{"PayPal Europe", "PáyPàl Français", "paypal"}));
}

TEST_F(OnlineBankProviderListTest, SearchByCountryOrByTextFields)
{
    auto withSite = bank(kOther, QStringLiteral("Crédit Mutuel"), QStringLiteral("cm_fr"), {QStringLiteral("FR")});
    // The site id is kept only in extraData. No other field of the four banks contains "881", so
    // the search for it succeeds only if this value is looked at.
    withSite->extraData[QStringLiteral("siteId")] = QStringLiteral("88123");
    std::vector<OnlineBankInfoPtr> merged = {
        withSite,
        bank(kOther, QStringLiteral("Frankfurter Sparkasse"), QStringLiteral("fs_de"), {QStringLiteral("DE")}, 0, false,
             QStringLiteral("https://www.frankfurter-sparkasse.de")),
        bank(kOther, QStringLiteral("Banque Populaire"), QStringLiteral("bp"), {QStringLiteral("FR"), QStringLiteral("MC")}),
        bank(kOther, QStringLiteral("Ulster"), QStringLiteral("ub_gb"), {QStringLiteral("GB")}, 0, false, QStringLiteral("https://ulster.example")),
    };
    // No options are needed: the banks share one service, so their names alone decide the order.
    // Search results are expected in this same order.
    auto list = OnlineBankProviderList::build(merged, {});
    struct Case {
        const char* text;
        QStringList expected;
    };
    // Each text is chosen to hit one field. "fr" must leave out Frankfurter Sparkasse, whose name
    // starts with it but whose country is DE, and "Mc" finds Banque Populaire through the second
    // of its two countries. "sparkasse.de" occurs only in a web address and "_gb" only in a code.
    const Case cases[] = {
        {"", {"Banque Populaire", "Crédit Mutuel", "Frankfurter Sparkasse", "Ulster"}},
        // One or two characters: country codes only, not names that contain them.
        {"fr", {"Banque Populaire", "Crédit Mutuel"}},
        {"Mc", {"Banque Populaire"}},
        {"u", {}},
        // Three or more: name, web address, code or site id, accents and case ignored.
        {"CREDIT", {"Crédit Mutuel"}},
        {"sparkasse.de", {"Frankfurter Sparkasse"}},
        {"_gb", {"Ulster"}},
        {"881", {"Crédit Mutuel"}},
        {"ban", {"Banque Populaire"}},
        {"nowhere", {}},
    };
    // One list serves all the cases, so a search must not change what the next one sees. The text
    // is decoded as UTF-8 and printed on failure to tell which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(namesOf(*list, list->search(QString::fromUtf8(c.text))), c.expected) << c.text;
    // The label depends on the service id. The id that SetUp stored in the configuration gives
    // "Yodlee", so this line needs that setting.
    EXPECT_EQ(OnlineBankProviderList::bankInfoDetailsTextRepresentation(*bank(kYodlee, "", "")), QStringLiteral("Yodlee"));
    EXPECT_EQ(OnlineBankProviderList::bankInfoDetailsTextRepresentation(*bank(kOther, "", "")), QStringLiteral("SaltEdge"));
}

namespace {


// Drives the real page against the fake provider. The fixture object, and with it the provider
// member, exists before SetUp runs, so the service is registered and its lists are empty by the
// time SetUp fills them.
class BankListPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade(QStringLiteral("bank-list"));
        user = facade->getUser();
        // Without a sync login, Next asks the user to sign up or log in instead of going on. Most
        // tests here need to get past that, and the one about the question clears the login again.
        user->setSyncLogin(QStringLiteral("someone@example.test"));
        root = std::make_unique<TLViewController>();
        nav = std::make_unique<TLNavigationController>(root.get());
        nav->view()->setFrame(Rect(0, 0, 760, 560));
        // Two banks share the country XF and one has XG, so a country search has something to find
        // and something to leave out. The names are already in order, so row 0 is Alpha, row 1
        // Beta and row 2 Gamma.
        FakeBankService::banks() = {
            bank(kFakeServiceId, QStringLiteral("Alpha Bank"), QStringLiteral("alpha"), {QStringLiteral("XF")}),
            bank(kFakeServiceId, QStringLiteral("Beta Savings"), QStringLiteral("beta"), {QStringLiteral("XG")}),
            bank(kFakeServiceId, QStringLiteral("Gamma Trust"), QStringLiteral("gamma"), {QStringLiteral("XF")}),
        };
    }
    void TearDown() override
    {
        // The page was given a plain pointer to the navigation controller, and that one a plain
        // pointer to the root, so they go in the reverse order of their making. The short spin
        // lets work still queued on the main thread run before the facade stops.
        page.reset();
        nav.reset();
        root.reset();
        testsupport::spinFor(10ms);
        testsupport::stopSharedFacade();
    }

    SelectOnlineBankDataProviderVC* open(const QString& filter = {})
    {
        // The fixture keeps ownership, and the returned pointer is valid only until page is reset
        // or open is called again. The provider's answers must be set before this call, because
        // loading begins with the page.
        page = SelectOnlineBankDataProviderVC::createWithNavController(nav.get(), filter);
        page->setDelegate(&wizard);
        page->view()->setFrame(nav->view()->bounds());
        nav->pushViewController(page.get(), false);
        // The banks arrive through the main thread's queue, so events must run until the page
        // reports that it is loaded. EXPECT is used because the ASSERT macros return without a
        // value, which a function returning a pointer does not allow.
        EXPECT_TRUE(testsupport::spinUntil([&] { return page->isLoaded(); }, 5s));
        return page.get();
    }
    static void key(SelectOnlineBankDataProviderVC* p, int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        // The event goes straight to the page's handler, so neither keyboard focus nor an active
        // window is needed.
        QKeyEvent e(QEvent::KeyPress, k, m);
        p->processKeyPressing(&e);
    }
    QStringList shownNames() const
    {
        // Reads the rows left by the current search, not the whole loaded list, which
        // onlineDataProviders holds.
        QStringList out;
        for (long r = 0; r < page->shownCount(); ++r)
            out << page->shownBankAt(r)->name;
        return out;
    }

    // Declared first and so destroyed last: the service and its screen stay registered until the
    // other members are gone.
    FakeProvider provider;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::unique_ptr<TLViewController> root;
    std::unique_ptr<TLNavigationController> nav;
    std::unique_ptr<SelectOnlineBankDataProviderVC> page;
    // The page holds a plain pointer to this object. TearDown resets the page before the members
    // are destroyed, so the pointer does not outlive the wizard.
    RecordingWizard wizard;
};

} // namespace

TEST_F(BankListPageTest, LoadsWithASpinnerAndSearchesAtEachKey)
{
    // Made directly rather than with open, which would wait for the load and miss the state before
    // it. The page loads without being pushed.
    page = SelectOnlineBankDataProviderVC::createWithNavController(nav.get());
    // The lists come later: meanwhile the spinner turns and Next is off.
    EXPECT_TRUE(page->progressIndicator()->isAnimating());
    EXPECT_FALSE(page->doneButton()->isEnabled());
    ASSERT_TRUE(testsupport::spinUntil([&] { return page->isLoaded(); }, 5s));
    EXPECT_FALSE(page->progressIndicator()->isAnimating());
    EXPECT_EQ(shownNames(), (QStringList{"Alpha Bank", "Beta Savings", "Gamma Trust"}));
    EXPECT_TRUE(page->doneButton()->isEnabled());

    // Setting the field from code is followed by an explicit call of the handler that reacts to
    // typing. The later steps call the handler alone, as the text it receives is what decides the
    // rows.
    page->searchField()->setStringValue(QStringLiteral("xf"));
    page->searchTextChanged(QStringLiteral("xf"));
    EXPECT_EQ(shownNames(), (QStringList{"Alpha Bank", "Gamma Trust"}));
    // Three characters switch from country codes to the text fields, so "SAV" finds Beta Savings
    // by its name.
    page->searchTextChanged(QStringLiteral("SAV"));
    EXPECT_EQ(shownNames(), QStringList{"Beta Savings"});
    page->searchTextChanged(QStringLiteral("zzz"));
    EXPECT_TRUE(shownNames().isEmpty());
    // With no row left there is no bank to go on with, so Next is off just as it was during
    // loading.
    EXPECT_FALSE(page->doneButton()->isEnabled());
    // Clearing shows the whole list again.
    page->searchTextChanged(QString());
    EXPECT_EQ(page->shownCount(), 3);
    // The loaded list still has its three banks, so the searches narrowed only the rows on view
    // and nothing had to be fetched again.
    EXPECT_EQ(page->onlineDataProviders()->count(), 3);
}

TEST_F(BankListPageTest, AFailingProviderLeavesTheOthersBanks)
{
    // Set before open, because the page asks for the lists while it is being opened. A failed
    // answer still counts as loaded; otherwise the wait in open would run out.
    FakeBankService::banksFail() = true;
    auto* p = open();
    // The other registered providers are not configured in tests: the list is empty.
    EXPECT_EQ(p->shownCount(), 0);
    EXPECT_FALSE(p->progressIndicator()->isAnimating());
    EXPECT_FALSE(p->doneButton()->isEnabled());
    // Return must be as powerless as the disabled button: the page stays on top.
    key(p, Qt::Key_Return);
    EXPECT_EQ(nav->topViewController(), p);
}

TEST_F(BankListPageTest, AnEmptyListSaysWhyNoBankShows)
{
    // Only a provider that could not be reached is the connection's fault.
    const struct Case {
        const char* name;
        bool withBanks;
        bool fails;
        const char* search;
        const char* key;
    } cases[] = {
        // The cases clear the banks in turn: the one that needs them first.
        {"no bank matches the search", true, false, "zzz", "LBL_NO_BANKS_FOUND"},
        {"the provider offers no bank", false, false, "", "LBL_NO_BANKS_OFFERED"},
        {"the provider cannot be reached", false, true, "", "LBL_NO_BANKS_AVAILABLE"},
    };
    for (const Case& c : cases) {
        // The list is shared and is not filled again within this test, so once cleared it stays
        // empty for the rounds that follow.
        if (!c.withBanks)
            FakeBankService::banks().clear();
        FakeBankService::banksFail() = c.fails;
        auto* p = open();
        // The last two cases pass no search text, so their empty list comes from the provider's
        // answer and not from a search.
        p->searchTextChanged(QString::fromUtf8(c.search));
        EXPECT_EQ(p->shownCount(), 0) << c.name;
        EXPECT_EQ(p->emptyListTextKey(), QLatin1String(c.key)) << c.name;
        EXPECT_TRUE(p->isEmptyListTextShown()) << c.name;
        p->searchTextChanged(QString());
        // Without a search, the text goes away only in the first case, where three banks come
        // back. In the other two there is still nothing to list, so it stays.
        EXPECT_EQ(p->isEmptyListTextShown(), !c.withBanks) << c.name;
        // The next case changes what the provider answers, and a page that has already loaded
        // would not show that, so each round starts with a new one.
        page.reset();
    }
}

TEST_F(BankListPageTest, KeysMoveCopyAndGoOn)
{
    auto* p = open();
    // Loading selects the first row, so Next and the arrow keys have a bank to start from without
    // a click.
    EXPECT_EQ(p->tableView()->selectedRow(), 0);
    // Three presses on three rows: the selection goes from 0 to 1, then to 2, and the third press
    // leaves it on the last row instead of wrapping round.
    key(p, Qt::Key_Down);
    key(p, Qt::Key_Down);
    key(p, Qt::Key_Down);
    EXPECT_EQ(p->tableView()->selectedRow(), 2);
    key(p, Qt::Key_Up);
    EXPECT_EQ(p->tableView()->selectedRow(), 1);
    // Emptied first, so text left over from earlier cannot make the check pass.
    platform::ui::Pasteboard::setString(QString());
    key(p, Qt::Key_C, Qt::ControlModifier);
    // A copied bank is its name, a comma and the provider's label. The fake service's id is not
    // the Yodlee one, and its banks get the label "SaltEdge".
    EXPECT_EQ(platform::ui::Pasteboard::string(), QStringLiteral("Beta Savings, SaltEdge"));
    // Replaces the selection of row 1 with rows 0 and 2. The same selection is still there for
    // Return below, which takes the first of the two, Alpha.
    p->tableView()->selectRowIndexes({0, 2}, false);
    p->copy();
    EXPECT_EQ(platform::ui::Pasteboard::string(), QStringLiteral("Alpha Bank, SaltEdgeGamma Trust, SaltEdge"));

    // Return goes to the provider's connect screen for the first chosen bank.
    key(p, Qt::Key_Return);
    // The cast succeeds only if the screen came from the class registered under the fake service
    // id.
    auto* screen = dynamic_cast<FakeConnectVC*>(p->nextPage());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(nav->topViewController(), screen);
    EXPECT_EQ(screen->onlineBankInfo()->code, QStringLiteral("alpha"));
    // The page hands its own wizard delegate on, so the connect screen can report the created
    // accounts directly.
    EXPECT_EQ(screen->delegate(), &wizard);
    ASSERT_NE(screen->onlineBankService(), nullptr);
    EXPECT_EQ(screen->onlineBankService()->serviceId(), kFakeServiceId);
    // This delegate is set when a manager presents a screen. The list pushes the screen itself, so
    // it stays null.
    EXPECT_EQ(screen->onlineBankConnectDelegate(), nullptr);

    // Escape goes back.
    nav->popViewControllerAnimated(false);
    key(p, Qt::Key_Escape);
    EXPECT_TRUE(testsupport::settlesOn(*nav, root.get()));
}

TEST_F(BankListPageTest, NextWithoutASyncLoginAsksToSignUpOrLogIn)
{
    // Takes back the login SetUp gave, before the page opens.
    user->setSyncLogin(QString());
    AlertAnswerer answerer;
    // The answer is the localized title of the button to press, so it has to go through the same
    // lookup as the alert. It is set before tapDone, which raises the alert and has it answered
    // before returning.
    answerer.answers = {LSTR(QStringLiteral("BTN_CANCEL"))};
    auto* p = open();
    p->tapDone();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].message, LSTR(QStringLiteral("LBL_OB_REQUIRES_ZL")));
    EXPECT_EQ(answerer.seen[0].buttons.size(), 3);
    // Cancel only closes the question: no page follows and the wizard hears nothing, so the user
    // can press Next again.
    EXPECT_EQ(p->nextPage(), nullptr);
    EXPECT_TRUE(wizard.calls.isEmpty());
    answerer.answers = {LSTR(QStringLiteral("BTN_LOGIN"))};
    p->tapDone();
    // Choosing to log in ends the account creation: the wizard is told that it was cancelled, and
    // still no connect screen is made.
    EXPECT_EQ(wizard.calls, QStringList{QStringLiteral("cancelled")});
    EXPECT_EQ(p->nextPage(), nullptr);
}

TEST_F(BankListPageTest, ABankWithFetchedAccountsOffersThemInsteadOfANewLogin)
{
    // Alpha has a login with an online account; Beta a login without one.
    auto alpha = facade->createOnlineBankForUser(user, kFakeServiceId, QStringLiteral("alpha"), QStringLiteral("Alpha Bank"));
    // The stored bank matches the listed one by service id and code, so both must equal those of
    // the fixture's Alpha entry. All this is stored before the page opens.
    auto alphaUser = facade->createOnlineBankUserForBank(alpha, QStringLiteral("login-a"), QStringLiteral("hash-a"));
    facade->createOnlineBankAccountForBankUser(alphaUser);
    auto beta = facade->createOnlineBankForUser(user, kFakeServiceId, QStringLiteral("beta"), QStringLiteral("Beta Savings"));
    facade->createOnlineBankUserForBank(beta, QStringLiteral("login-b"), QStringLiteral("hash-b"));

    auto* p = open();
    // Row 0, Alpha, is selected after loading, so Next acts on it without a selection step.
    p->tapDone();
    auto* choice = dynamic_cast<SelectOnlineAccountToCreateVC*>(p->nextPage());
    ASSERT_NE(choice, nullptr);
    // Tells the accounts page that it was reached for logins that already exist, not after a new
    // connection.
    EXPECT_TRUE(choice->checkAlreadyConnectedBankUsers());
    EXPECT_EQ(choice->onlineBankConnectionInfo()->bankInfo->code, QStringLiteral("alpha"));
    EXPECT_EQ(choice->delegate(), &wizard);

    nav->popViewControllerAnimated(false);
    // Beta has a stored login too, but no account was fetched for it. A login alone is not enough
    // to offer accounts, so Next goes to the connect screen.
    p->tableView()->selectRowIndexes({1}, false);
    p->tapDone();
    EXPECT_NE(dynamic_cast<FakeConnectVC*>(p->nextPage()), nullptr);
}
