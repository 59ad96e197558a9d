// The accounts screen over a real store and the real grouped list: the list
// type and its shared switch, search, help and messages, titles, the balance
// indicator, the commands with their alerts, and the event reactions.
#include "AccountsFixture.h"

#include "app/accounts/TLAccountsViewController.h"
#include "app/shell/ShellFeatures.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/model/AppSettings.h"
#include "core/foundation/NumberFormatHelper.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

// The register stands in as a grouped list that records how it was made.
class RegisterDouble : public TLAccountsListTableViewController {
public:
    // Null means the screen asked for a list whose column header clicks are not reported. The
    // pointer is only kept for checking and is not owned here.
    TransactionsSortDelegate* sortDelegate = nullptr;
    int menus = 0;
    // Counts the calls instead of building a menu, so a check can tell that the screen asked for
    // one and asked only once.
    void buildMenu() override { ++menus; }
};

// The search runs on a worker, so a result can't be checked right after the call that starts it.
// The loop is turned once first so that work queued on it can reach the search thread, then the
// worker is waited for, then the loop is turned again so that results posted back can reach the
// screen. Dropping either turn could leave a check looking at the state before the search.
void awaitSearches()
{
    testsupport::spinFor(1ms);
    TalloraManager::sharedManager()->searchThreadsManager()->waitUntilIdle(5000);
    testsupport::spinFor(2ms);
}

} // namespace

// Adds to the accounts fixture the hooks that the screen calls for its lists, help and multi-edit
// form, and records each call in a member. The hooks sit in a shared object and capture this
// fixture, so a screen has to be made after SetUp and used only while the fixture lives.
class AccountsScreen : public AccountsFixture {
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        // The list type lives in the shared user defaults and outlasts a screen. The list type
        // test, for example, ends with 2 stored, and a later test that expects the grouped list
        // must start without a value.
        UserDefaults::standardUserDefaults()->removeObjectForKey(kTransactionsTableTypeKey);
        // Stands in for the factory of lists. The type is noted before the choice, so madeTypes
        // shows each request in order. Type 0 gives the real grouped list and any other number
        // gives the double, which is still a grouped list underneath and so keeps search text,
        // filter mask and account like the real one.
        AccountsHooks::shared().makeTransactionList = [this](int type, TransactionsSortDelegate* d) -> std::unique_ptr<TLBaseTransactionTableViewController> {
            madeTypes.push_back(type);
            if (type == 0)
                return std::make_unique<TLAccountsListTableViewController>();
            auto r = std::make_unique<RegisterDouble>();
            r->sortDelegate = d;
            return r;
        };
        // Only counts the request, so that no help window opens.
        AccountsHooks::shared().showPendingTransactionHelpOnce = [this](platform::ui::Window*) { ++pendingHelps; };
        // Keeps just the form type that the screen worked out from the selection; the transactions
        // themselves are not recorded.
        AccountsHooks::shared().openMultiEdit = [this](const std::vector<std::shared_ptr<Transaction>>&, TransactionFormType t, platform::ui::Window*) {
            multiEdits.push_back(t);
            return true;
        };
    }
    // The screen asks for its list while it is being set up here, so the stored list type and the
    // hooks must be in place before this call.
    std::unique_ptr<TLAccountsViewController> makeScreen()
    {
        auto s = std::make_unique<TLAccountsViewController>();
        s->view()->setFrameSize({900, 600});
        return s;
    }
    // Gives null when the screen shows the plain grouped list, so the pointer doubles as the
    // answer to which kind of list was made.
    RegisterDouble* registerOf(TLAccountsViewController& s) { return dynamic_cast<RegisterDouble*>(s.transactionsTableViewController()); }

    // Types asked for by all screens of one test together, in the order of the requests.
    std::vector<int> madeTypes;
    int pendingHelps = 0;
    std::vector<TransactionFormType> multiEdits;
};

TEST_F(AccountsScreen, ListTypeComesFromTheStoredChoice)
{
    // An empty stored value means that the key is absent, which is a different case from a stored
    // 0 even though both lead to the grouped list.
    struct Case {
        const char* name;
        std::optional<int> stored;
        bool isRegister, reportsHeaderClicks, listButtonOn, tableButtonOn;
    };
    // The value 2 shows that the choice is not a plain yes or no: it counts as the expert table
    // and gets the non-zero list, but no sort delegate and no menu, and neither view button is
    // lit. Only 1 is the register with its button on.
    const Case cases[] = {
        {"absent", std::nullopt, false, false, true, false},
        {"grouped list", 0, false, false, true, false},
        {"register", 1, true, true, false, true},
        {"another value", 2, true, false, false, false},
    };
    for (const Case& c : cases) {
        // The value of the case before is still in the defaults, so the absent case has to remove
        // the key and can't just skip the write.
        if (c.stored)
            UserDefaults::standardUserDefaults()->setInteger(*c.stored, kTransactionsTableTypeKey);
        else
            UserDefaults::standardUserDefaults()->removeObjectForKey(kTransactionsTableTypeKey);
        auto screen = makeScreen();
        RegisterDouble* reg = registerOf(*screen);
        EXPECT_EQ(reg != nullptr, c.isRegister) << c.name;
        EXPECT_EQ(screen->expertTableIsActive(), c.isRegister) << c.name;
        // The delegate and the menu go together: a register that reports header clicks has its
        // menu built exactly once, and one that doesn't never gets a menu.
        if (reg) {
            EXPECT_EQ(reg->sortDelegate != nullptr, c.reportsHeaderClicks) << c.name;
            EXPECT_EQ(reg->menus, c.reportsHeaderClicks ? 1 : 0) << c.name;
        }
        EXPECT_EQ(screen->listViewButton()->state() == Button::On, c.listButtonOn) << c.name;
        EXPECT_EQ(screen->tableViewButton()->state() == Button::On, c.tableButtonOn) << c.name;
    }
}

TEST_F(AccountsScreen, TheViewButtonsSwitchEveryScreenAndKeepSearchAndFilters)
{
    auto a = cash(QStringLiteral("Checking"));
    expense(a, 4, QStringLiteral("Lunch"));
    auto screen = makeScreen();
    // A second screen that is never touched directly. It shows that a switch made on the first one
    // reaches the others.
    auto other = makeScreen();
    screen->setSelectedAccount(a);
    // Both the field's text and the search callback are set by hand, to leave the screen as typing
    // would.
    screen->searchField()->setStringValue(QStringLiteral("Lun"));
    screen->onSearchTextChanged(QStringLiteral("Lun"));
    screen->transactionTypeDidSelected(2);

    screen->onTableView();
    EXPECT_TRUE(screen->expertTableIsActive());
    EXPECT_TRUE(other->expertTableIsActive()) << "the choice is shared through the default centre";
    EXPECT_EQ(UserDefaults::standardUserDefaults()->integerForKey(kTransactionsTableTypeKey), 1);
    // The list has to be fetched after the switch, because the factory has made a new one and a
    // pointer taken earlier would belong to the replaced list. The search text, mask and account
    // checked below were therefore carried over to a fresh object.
    auto* list = screen->transactionsTableViewController();
    EXPECT_EQ(list->searchString(), QStringLiteral("Lun"));
    EXPECT_EQ(list->transactionFilterTypeMask(), 2) << "the filters come from the saved masks once the popover was used";
    EXPECT_FALSE(list->transactionSearchInAllAccounts());
    EXPECT_EQ(list->account(), a);

    screen->onListView();
    EXPECT_FALSE(screen->expertTableIsActive());
    // Two screens start with type 0, the switch to the table makes one register for each, and the
    // switch back makes two grouped lists: 0, 0, then 1, 1, then 0, 0.
    EXPECT_EQ(madeTypes, (std::vector<int>{0, 0, 1, 1, 0, 0}));
}

TEST_F(AccountsScreen, HelpAndSearchFieldFollowTheShownAccount)
{
    auto empty = cash(QStringLiteral("Empty"));
    auto used = cash(QStringLiteral("Used"));
    expense(used, 3);
    auto screen = makeScreen();
    screen->setSelectedAccount(used);
    // Some text must be in the field first, or the check for a cleared field further down would
    // pass without anything having been cleared.
    screen->searchField()->setStringValue(QStringLiteral("abc"));
    EXPECT_FALSE(screen->isHelpShown());
    EXPECT_TRUE(screen->searchField()->isEnabled());

    screen->setSelectedAccount(empty);
    EXPECT_TRUE(screen->isHelpShown());
    EXPECT_FALSE(screen->searchField()->isEnabled());
    EXPECT_TRUE(screen->searchField()->stringValue().isEmpty()) << "a disabled search field is cleared";
    EXPECT_TRUE(screen->transactionsTableViewController()->searchString().isEmpty());

    // The first transaction of the shown account takes the help away.
    expense(empty, 2);
    // There is no turn of the loop between the new expense and this check, so the screen must
    // react within the event itself.
    EXPECT_FALSE(screen->isHelpShown());
    EXPECT_TRUE(screen->searchField()->isEnabled());
    // Deleting the last one brings it back and disables the search.
    facade->deleteTransaction(empty->transactionsHistory().front());
    EXPECT_TRUE(screen->isHelpShown());
    EXPECT_FALSE(screen->searchField()->isEnabled());
}

TEST_F(AccountsScreen, AllTransactionsModeShowsHelpOnlyForAnEmptyBookWithoutSearch)
{
    auto a = cash(QStringLiteral("Checking"));
    auto screen = makeScreen();
    // The mode and the empty selection are set together, since selecting an account would end the
    // mode again.
    screen->setShowAllTransactions(true);
    screen->setSelectedAccount(nullptr);
    awaitSearches();
    EXPECT_TRUE(screen->isHelpShown());
    // The book is still empty and nothing can match, so it is the text alone that removes the
    // help.
    screen->onSearchTextChanged(QStringLiteral("x"));
    awaitSearches();
    EXPECT_FALSE(screen->isHelpShown()) << "a search text keeps the help away";
    // Takes the text away again, so that the last check rests on the new expense and not on the
    // search.
    screen->onSearchTextChanged(QString());
    expense(a, 1);
    awaitSearches();
    EXPECT_FALSE(screen->isHelpShown());
}

TEST_F(AccountsScreen, PastedSearchTextLosesItsNewlines)
{
    auto a = cash(QStringLiteral("Checking"));
    expense(a, 1);
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    // Newlines are put both before and after the word. The field and the list must end up with the
    // same stripped text, or the user would see one search and get the result of another.
    screen->onSearchTextChanged(QStringLiteral("\n\nLunch\n"));
    EXPECT_EQ(screen->searchField()->stringValue(), QStringLiteral("Lunch"));
    EXPECT_EQ(screen->transactionsTableViewController()->searchString(), QStringLiteral("Lunch"));
}

// The program's own filter popover and reconcile panel are the hooks'
// defaults: their buttons are live; without a hook they are not.
TEST_F(AccountsScreen, FiltersAndReconcileButtonsAreLiveWithTheDefaultHooks)
{
    // Installs the program's own hooks. It has to run before the first screen is made, for the
    // buttons are live only when their hooks are set.
    TLAccountsViewController::registerInAccountsSection();
    auto a = cash(QStringLiteral("Checking"));
    {
        // The inner block ends this screen before the hooks are emptied, so no screen built with
        // them is alive when they go.
        auto screen = makeScreen();
        screen->setSelectedAccount(a);
        EXPECT_TRUE(screen->filtersButton()->isEnabled());
        EXPECT_TRUE(screen->advancedReconcileButton()->isEnabled());
    }
    AccountsHooks::shared().openTransactionFilters = nullptr;
    AccountsHooks::shared().makeReconcilePanel = nullptr;
    // A new screen, selected on the same account, so that the missing hooks are the only
    // difference from the block above.
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    EXPECT_FALSE(screen->filtersButton()->isEnabled());
    EXPECT_FALSE(screen->advancedReconcileButton()->isEnabled());
    // The probes are set through static functions and would outlast this test, so they are emptied
    // by hand.
    ShellFeatures::setProbe(ShellFeature::TransactionFilters, nullptr);
    ShellFeatures::setProbe(ShellFeature::ReconcilePanel, nullptr);
}

TEST_F(AccountsScreen, TitlePlaceholderAndReconcileFollowTheMode)
{
    auto a = cash(QStringLiteral("Checking"));
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    const QString in = LSTR(QStringLiteral("LBL_SEARCH_IN"));
    EXPECT_EQ(screen->titleHeader()->stringValue(), QStringLiteral("Checking"));
    EXPECT_EQ(screen->searchField()->placeholder(), in + QLatin1Char(' ') + LSTR(QStringLiteral("LBL_SELECTED_ACCOUNT")));
    EXPECT_FALSE(screen->advancedReconcileButton()->hidden());
    EXPECT_FALSE(screen->transactionsTableViewController()->ignoreRunningBalance());

    screen->setShowAllTransactions(true);
    screen->setSelectedAccount(nullptr);
    // Sets the mode a second time while it is already on; the title, the placeholder and the
    // hidden reconcile button must still be those of the all-transactions mode.
    screen->setShowAllTransactions(true);
    EXPECT_EQ(screen->titleHeader()->stringValue(), LSTR(QStringLiteral("LBL_ALL_TRANSACTIONS")));
    EXPECT_EQ(screen->searchField()->placeholder(), in + QLatin1Char(' ') + LSTR(QStringLiteral("MENU_SEARCH_ALL_ACCOUNTS")));
    EXPECT_TRUE(screen->advancedReconcileButton()->hidden());
    EXPECT_TRUE(screen->transactionsTableViewController()->transactionSearchInAllAccounts());
    // A running balance adds up the rows of one account, so it has no meaning once rows of several
    // accounts are mixed in one list.
    EXPECT_TRUE(screen->transactionsTableViewController()->ignoreRunningBalance());

    // Selecting an account leaves the all-transactions mode.
    screen->setSelectedAccount(a);
    EXPECT_FALSE(screen->showAllTransactions());
    EXPECT_NE(screen->searchMenu(), nullptr);
    // An account is selected at this point, and choosing this search range alone is enough to go
    // back to the all-transactions mode.
    screen->searchInCategory(1);
    EXPECT_TRUE(screen->showAllTransactions());
}

TEST_F(AccountsScreen, BalanceIndicatorByAccountKindAndMode)
{
    auto plain = cash(QStringLiteral("Checking"));
    auto card = testsupport::AccountEntry().name(QStringLiteral("Visa")).currency(QStringLiteral("USD")).creditLimit(500.0).openingBalance(0)
                    .createCreditCard(*facade, user);
    ASSERT_TRUE(std::dynamic_pointer_cast<CreditCardAccount>(card));
    // Picks the display of the available amount for the card, and it is set before the card is
    // selected so that the first drawing already uses it.
    std::static_pointer_cast<CreditCardAccount>(card)->setInfoDisplayMode(1);
    auto screen = makeScreen();

    screen->setSelectedAccount(plain);
    EXPECT_EQ(screen->infoView1()->title(), LSTR(QStringLiteral("LBL_BALANCE")));
    EXPECT_FALSE(screen->infoView1()->hidden());
    // The two indicators share one place, and exactly one of them is visible for an account: the
    // plain one here, the one for used credit for the card below.
    EXPECT_TRUE(screen->infoView1Used()->hidden());
    EXPECT_EQ(screen->infoView1()->value(), plain->balanceDictionary().value(QStringLiteral("Balance")).toString());
    EXPECT_FALSE(screen->infoView1()->isShowRed());

    screen->setSelectedAccount(card);
    EXPECT_TRUE(screen->infoView1()->hidden());
    EXPECT_FALSE(screen->infoView1Used()->hidden());
    EXPECT_EQ(screen->infoView1Used()->title(), LSTR(QStringLiteral("LBL_AVAILABLE")));
    EXPECT_EQ(screen->infoView1Used()->value(), card->balanceDictionary().value(QStringLiteral("AvailableBalance")).toString());

    screen->setShowAllTransactions(true);
    screen->setSelectedAccount(nullptr);
    EXPECT_EQ(screen->infoView1()->title(), LSTR(QStringLiteral("LBL_NETWORTH_REPORT_TITLE")));
    const QString currency = user->appSettings()->defaultCurrency();
    // The expected text is built the same way from the store: the total net worth formatted as a
    // balance in the user's default currency, then given its currency sign. Comparing with a fixed
    // text would tie the check to the locale.
    EXPECT_EQ(screen->infoView1()->value(),
              NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatForecastBalance(facade->calculateTotalNetwoth(), currency), currency));
    EXPECT_TRUE(screen->infoView1()->isShowRed());
}

TEST_F(AccountsScreen, IndicatorClickTogglesPendingInTheShownBalance)
{
    // Without autoclear a new expense stays pending, and display mode 0 leaves pending amounts
    // out, so the indicator starts from the cleared balance.
    auto a = testsupport::AccountEntry().name(QStringLiteral("Checking")).currency(QStringLiteral("USD")).openingBalance(100).autoclear(false)
                 .balanceDisplayMode(0).createCash(*facade, user);
    expense(a, 30);  // pending: the cleared balance stays 100
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    const QString cleared = screen->infoView1()->value();
    screen->onIndicatorViewClick(0);
    // A mode that was never set counts as 0. In mode 1 the shown balance is 100 - 30 = 70 instead
    // of 100.
    EXPECT_EQ(a->balanceDisplayMode().value_or(0), 1);
    EXPECT_TRUE(screen->infoView1()->isShowRed());
    EXPECT_NE(screen->infoView1()->value(), cleared) << "the shown balance takes in the pending expense";
    screen->onIndicatorViewClick(1);
    EXPECT_EQ(a->balanceDisplayMode().value_or(0), 0);
    EXPECT_EQ(screen->infoView1()->value(), cleared);

    screen->setShowAllTransactions(true);
    screen->setSelectedAccount(nullptr);
    // The account's mode is 0 before this click, so a toggle that went through by mistake would
    // show up as 1.
    screen->onIndicatorViewClick(0);
    EXPECT_EQ(a->balanceDisplayMode().value_or(0), 0) << "in the all-transactions mode a click does nothing";
}

TEST_F(AccountsScreen, EmptyResultTellsPeriodFilterApartFromSearch)
{
    auto a = cash(QStringLiteral("Checking"));
    expense(a, 1);
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    auto* list = screen->transactionsTableViewController();
    struct Case {
        const char* name;
        bool noSource, noInPeriod;
        bool searchShown, filterShown;
    };
    // Both flags are false when there was something to search but no match, and only then does the
    // search message appear. An empty source shows neither message, and results removed by the
    // period show the filter message instead.
    const Case cases[] = {{"nothing found", false, false, true, false},
                          {"nothing to search", true, false, false, false},
                          {"cut by the period", false, true, false, true}};
    for (const Case& c : cases) {
        // The list's callback is called directly with an empty result, so the flags alone decide
        // which label is visible and no real search or period has to be set up.
        screen->transactionsTableViewControllerSearchResultChanged(list, {}, c.noSource, c.noInPeriod);
        EXPECT_EQ(!screen->emptySearchMessageLabel()->hidden(), c.searchShown) << c.name;
        EXPECT_EQ(!screen->emptyFilterMessageLabel()->hidden(), c.filterShown) << c.name;
    }
}

TEST_F(AccountsScreen, CreateCommandsOpenTheirFormsForTheMode)
{
    auto a = cash(QStringLiteral("Checking"));
    auto screen = makeScreen();
    using Command = void (TLAccountsViewController::*)();
    struct Case {
        const char* name;
        Command command;
        TransactionFormType type;
        bool modal;
    };
    // The commands are kept as member pointers so that the same table can run twice, once for a
    // selected account and once for all transactions. The adjustment is the only form opened as
    // modal.
    const Case cases[] = {
        {"expense", &TLAccountsViewController::tapCreateWithdrawTransactionButton, TransactionFormType::Expense, false},
        {"income", &TLAccountsViewController::tapCreateDepositTransactionButton, TransactionFormType::Income, false},
        {"adjustment", &TLAccountsViewController::tapCreateReconcileTransactionButton, TransactionFormType::BalanceAdjustment, true},
        {"buy", &TLAccountsViewController::tapCreateInvestmentBuyTransactionButton, TransactionFormType::InvestmentBuy, false},
        {"sell", &TLAccountsViewController::tapCreateInvestmentSellTransactionButton, TransactionFormType::InvestmentSell, false},
    };
    // One account: a transfer is refused; the other forms take its defaults.
    screen->setSelectedAccount(a);
    // There is only one account in the book so far, so a transfer has no second side; the screen
    // raises an alert and opens no form.
    screen->tapCreateTransferTransactionButton();
    EXPECT_TRUE(forms.empty());
    EXPECT_EQ(alertKeys(), QStringList{QStringLiteral("ALERT_NEED_TWO_ACCONTS_FOR_TRANSFER")});
    for (const Case& c : cases) {
        // The forms of the command before must be dropped, because the checks look at entry 0 and
        // expect exactly one.
        forms.clear();
        (screen.get()->*c.command)();
        ASSERT_EQ(forms.size(), 1u) << c.name;
        EXPECT_EQ(forms[0].type, c.type) << c.name;
        EXPECT_EQ(forms[0].account, a) << c.name;
        EXPECT_EQ(forms[0].modal, c.modal) << c.name;
        EXPECT_FALSE(forms[0].ignoreAccountSettings) << c.name;
    }
    // The shell's menu-bar commands reach the screen by name.
    forms.clear();
    // The name carries a trailing colon, as action selectors do, and the sender may be null.
    EXPECT_TRUE(screen->tryToPerform(QStringLiteral("tapCreateDepositTransactionButton:"), nullptr));
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].type, TransactionFormType::Income);
    // All transactions with two accounts: no preselected account's defaults.
    cash(QStringLiteral("Savings"));
    screen->setShowAllTransactions(true);
    screen->setSelectedAccount(nullptr);
    forms.clear();
    screen->tapCreateTransferTransactionButton();
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].type, TransactionFormType::Transfer);
    EXPECT_EQ(forms[0].account, nullptr);
    EXPECT_TRUE(forms[0].ignoreAccountSettings);
    for (const Case& c : cases) {
        forms.clear();
        (screen.get()->*c.command)();
        ASSERT_EQ(forms.size(), 1u) << c.name;
        // An adjustment sets the balance of one account, so it keeps the account settings even in
        // this mode, while the other four forms ignore them.
        EXPECT_EQ(forms[0].ignoreAccountSettings, c.type != TransactionFormType::BalanceAdjustment) << c.name;
    }
}

TEST_F(AccountsScreen, NewTransactionMenuOffersTradesOnlyForInvestmentAccounts)
{
    auto a = cash(QStringLiteral("Checking"));
    auto inv = ofClass(QStringLiteral("InvestmentAccount"), QStringLiteral("Brokerage"));
    auto screen = makeScreen();
    const QStringList everyday{LSTR(QStringLiteral("LBL_EXPENSE_TITLE2")), LSTR(QStringLiteral("LBL_ACTIONSHEET_TRANS2")),
                               LSTR(QStringLiteral("LBL_ACTIONSHEET_TRANS3")), LSTR(QStringLiteral("LBL_ACTIONSHEET_TRANS4"))};
    screen->setSelectedAccount(a);
    // The index counts from 0, so 1 picks the second entry of the four everyday ones, which opens
    // the income form.
    chooseMenuItem = 1;
    screen->onBottomViewClick(3);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], everyday);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].type, TransactionFormType::Income) << "the chosen item runs its command";
    screen->setSelectedAccount(inv);
    // With -1 nothing is picked, so the menu is only recorded and no command runs.
    chooseMenuItem = -1;
    screen->createTransaction(screen->addNewEntity());
    ASSERT_EQ(menus.size(), 2u);
    // The two trades come first and the everyday entries follow unchanged, so for an investment
    // account the income entry moves from index 1 to index 3.
    EXPECT_EQ(menus[1], QStringList({LSTR(QStringLiteral("BTN_BUY")), LSTR(QStringLiteral("BTN_SELL"))}) + everyday);
}

TEST_F(AccountsScreen, EditAndDuplicatePickTheFormFromTheTransactionsClass)
{
    auto a = cash(QStringLiteral("Checking"));
    auto b = cash(QStringLiteral("Savings"));
    // A transfer is stored as two linked transactions: the withdrawal in the first account and its
    // recipient, the deposit, in the second. The checks below depend on which of the two is handed
    // over.
    auto withdrawal = testsupport::TransferEntry().from(a).to(b).amount(10).date(Date::now()).create(*facade);
    ASSERT_NE(withdrawal, nullptr);
    auto deposit = withdrawal->recipientTransaction();
    ASSERT_NE(deposit, nullptr);
    auto adjustment = facade->createReconcileTransactionForAccount(b, QStringLiteral("Fix"), QString(), 500.0, Date::now());
    ASSERT_NE(adjustment, nullptr);
    auto screen = makeScreen();
    screen->setSelectedAccount(b);
    auto* list = screen->transactionsTableViewController();

    // Editing keeps the side that was clicked, so the form gets the deposit and the shown account.
    // Duplicating, further down, swaps both for the withdrawal side.
    screen->transactionsTableViewControllerWantEditTransaction(list, deposit);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].purpose, TransactionFormRequest::Purpose::Edit);
    EXPECT_EQ(forms[0].type, TransactionFormType::Transfer);
    EXPECT_EQ(forms[0].account, b);
    EXPECT_EQ(forms[0].transaction, std::static_pointer_cast<Transaction>(deposit));

    forms.clear();
    screen->transactionsTableViewControllerWantDuplicateTransaction(list, deposit);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].type, TransactionFormType::Transfer);
    EXPECT_EQ(forms[0].transaction, std::static_pointer_cast<Transaction>(withdrawal)) << "the copy is made from the withdrawal side";
    EXPECT_EQ(forms[0].account, a) << "for the withdrawal side's own account";

    forms.clear();
    screen->transactionsTableViewControllerWantEditTransaction(list, adjustment);
    EXPECT_TRUE(forms.empty());
    EXPECT_EQ(alertKeys().back(), QStringLiteral("ALERT_CANT_EDIT_RECONCILE_TRANSACTION"));

    // The first transaction decides for the whole selection. A transfer in front stops the
    // command, while the same transfer behind an expense is let through with the expense form.
    screen->wantMultiEditTransactions({withdrawal});
    EXPECT_TRUE(multiEdits.empty()) << "a selection led by a transfer is not multi-edited";
    screen->wantMultiEditTransactions({expense(a, 1), withdrawal});
    EXPECT_EQ(multiEdits, std::vector<TransactionFormType>{TransactionFormType::Expense});
}

TEST_F(AccountsScreen, DeleteAsksAndTakesClearedAmountsOutOfTheBalance)
{
    // With autoclear the expense is cleared as soon as it is made, so the balance is 100 - 30 = 70
    // before the question is asked.
    auto a = testsupport::AccountEntry().name(QStringLiteral("Checking")).currency(QStringLiteral("USD")).openingBalance(100).autoclear(true)
                 .createCash(*facade, user);
    auto cleared = expense(a, 30);
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    auto* list = screen->transactionsTableViewController();
    ASSERT_DOUBLE_EQ(a->ballance(), 70);

    // Answer 0 is the cancel button and 1 is the first of the other buttons, here Delete.
    answerWith = 0;
    screen->transactionsTableViewControllerWantDeleteTransaction(list, cleared);
    ASSERT_EQ(alerts.size(), 1u);
    // The second sentence, about the change of the balance, is added to the question because this
    // transaction is already cleared.
    EXPECT_EQ(alerts[0]->alert().message, LSTR(QStringLiteral("ALERT_DELETE_TRANSACTION")) + LSTR(QStringLiteral("ALERT_ADD_CHANGE_BALANCE")));
    EXPECT_EQ(alerts[0]->alert().cancelKey, QStringLiteral("BTN_CANCEL"));
    EXPECT_EQ(alerts[0]->alert().otherKeys, QStringList{QStringLiteral("BTN_DELETE")});
    EXPECT_FALSE(cleared->isDeleted()) << "cancel deletes nothing";
    // The pending choice must be forgotten on cancel as well, or a later answer could act on an
    // old transaction.
    EXPECT_EQ(screen->selectedTransactionToDelete(), nullptr);

    answerWith = 1;
    screen->transactionsTableViewControllerWantDeleteTransaction(list, cleared);
    EXPECT_TRUE(cleared->isDeleted());
    EXPECT_DOUBLE_EQ(a->ballance(), 100);
    EXPECT_EQ(screen->deleteConfirmation(), nullptr);
}

TEST_F(AccountsScreen, ATransactionDeletedElsewhereWhileAskedIsNotDeletedTwice)
{
    auto a = cash(QStringLiteral("Checking"));
    auto asked = expense(a, 5, QStringLiteral("Asked"));
    auto other = expense(a, 6, QStringLiteral("Other"));
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    // Keeps the question open instead of answering it at once, which leaves room for deletions to
    // happen while the user is still being asked.
    holdAlertsOpen = true;
    screen->transactionsTableViewControllerWantDeleteTransaction(screen->transactionsTableViewController(), asked);
    ASSERT_NE(screen->deleteConfirmation(), nullptr);

    facade->deleteTransaction(other);
    EXPECT_TRUE(alerts.back()->isOpen()) << "another transaction's deletion leaves the question open";

    int deletions = 0;
    // The observer is added only after the other transaction is gone, so the count covers just the
    // one that was asked about.
    TalloraManager::addObserver(this, tallora_events::TransactionDeleted, [&deletions](const Notification&) { ++deletions; });
    facade->deleteTransaction(asked);  // as a sync update would
    EXPECT_FALSE(alerts.back()->isOpen()) << "the question closes by itself";
    EXPECT_EQ(screen->deleteConfirmation(), nullptr);
    alerts.back()->answer(1);  // a late press of Delete changes nothing now
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(a->transactionsHistoryCount(), 0u);
    // The observer holds a reference to a local counter, so it must be removed before the test
    // returns.
    TalloraManager::removeObserver(this);
}

TEST_F(AccountsScreen, ClearTogglesAndShowsThePendingHelp)
{
    auto a = cash(QStringLiteral("Checking"));
    auto t = expense(a, 5);
    // The rest relies on the expense starting out as cleared; otherwise the first toggle would go
    // the other way.
    ASSERT_TRUE(t->status() == TransactionStatus::Cleared);
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    auto* list = screen->transactionsTableViewController();
    screen->transactionsTableViewControllerWantClearTransaction(list, t);
    EXPECT_TRUE(t->status() == TransactionStatus::Uncleared);
    EXPECT_EQ(pendingHelps, 1);
    screen->transactionsTableViewControllerWantClearTransaction(list, t);
    EXPECT_TRUE(t->status() == TransactionStatus::Cleared);
    // The count stays at 1 because only the step from cleared to pending asks for the help, not
    // the step back.
    EXPECT_EQ(pendingHelps, 1);
}

TEST_F(AccountsScreen, UnreconcilingAsksOnceForTheWholeSelection)
{
    auto a = cash(QStringLiteral("Checking"));
    auto t1 = expense(a, 5);
    auto t2 = expense(a, 6);
    auto screen = makeScreen();
    EXPECT_TRUE(screen->shouldReconcileTransactions({t1, t2}));
    EXPECT_TRUE(alerts.empty()) << "marking as reconciled needs no question";
    // One reconciled transaction among the two is enough to make the screen ask before it goes on.
    facade->setTransactionReconciled(t1, true);
    answerWith = 0;
    EXPECT_FALSE(screen->shouldReconcileTransactions({t1, t2}));
    answerWith = 1;
    EXPECT_TRUE(screen->shouldReconcileTransactions({t1, t2}));
    // Two calls, each with a pair of transactions, give two alerts in all: one for the refused
    // call and one for the accepted call.
    EXPECT_EQ(alertKeys(), (QStringList{QStringLiteral("ALERT_UNRECONCILE_RECONCILED_TRANSACTION"),
                                        QStringLiteral("ALERT_UNRECONCILE_RECONCILED_TRANSACTION")}));
}

TEST_F(AccountsScreen, ASortChosenAnywhereReSortsTheList)
{
    auto a = cash(QStringLiteral("Checking"));
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    // The sort is set on the store and not through the screen, so the list can only learn of it
    // from the event.
    facade->setTransactionSortField(QStringLiteral("amount"), true);
    EXPECT_EQ(screen->transactionsTableViewController()->sortByFieldName(), QStringLiteral("amount"));
    EXPECT_TRUE(screen->transactionsTableViewController()->isAscending());
    screen->sortOrderDidSelected(false);
    EXPECT_FALSE(screen->transactionsTableViewController()->isAscending());
    screen->sortFieldNameDidSelected(QStringLiteral("date"));
    EXPECT_EQ(screen->transactionsTableViewController()->sortByFieldName(), QStringLiteral("date"));
    // The sort button's menu: the two directions, then the fields.
    chooseMenuItem = 6;
    // The separator counts as an entry: 0 and 1 are the directions, 2 is the line, and 3 to 6 are
    // description, the type 4 label, date and payee. Index 6 therefore sorts by payee name.
    screen->onSortView();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (QStringList{LSTR(QStringLiteral("BTN_ACC_TRANSACT_SORT_ASCENDING")), LSTR(QStringLiteral("BTN_ACC_TRANSACT_SORT_DESCENDING")),
                                     QStringLiteral("-"), LSTR(QStringLiteral("BTN_DESCRIPTION")), LSTR(QStringLiteral("LBL_SORT_TYPE4")),
                                     LSTR(QStringLiteral("BTN_DATE")), LSTR(QStringLiteral("BTN_PAYEE"))}));
    EXPECT_EQ(screen->transactionsTableViewController()->sortByFieldName(), QStringLiteral("payee.name"));
}

TEST_F(AccountsScreen, ANonOnlineAccountShowsThePlusButtonAndNoSubtitle)
{
    auto a = cash(QStringLiteral("Checking"));
    auto screen = makeScreen();
    screen->setSelectedAccount(a);
    // The plus sign on the add button, the hidden subtitle and the idle refresh and loading signs
    // all belong to the same state, that of an account kept by hand.
    EXPECT_EQ(screen->addNewEntity()->title(), QStringLiteral("+"));
    EXPECT_TRUE(screen->subTitleHeader()->hidden());
    EXPECT_FALSE(screen->isRefreshSpinning());
    EXPECT_FALSE(screen->isLoadingNoticeShown());
}

TEST_F(AccountsScreen, SwitchingUserShowsTheNewUsersAccount)
{
    auto mine = cash(QStringLiteral("Mine"));
    auto screen = makeScreen();
    screen->setSelectedAccount(mine);
    auto other = facade->createUser();
    ASSERT_NE(other, nullptr);
    auto first = facade->createCashAccountForUser(other, QStringLiteral("Theirs"), QString(), 10.0, QStringLiteral("USD"), 0, -1, true, false, {},
                                                  true, QString(), {}, std::nullopt, false);
    ASSERT_NE(first, nullptr);
    facade->switchToUser(other);
    // Right after the switch the screen still holds the old user's account. Code that runs in the
    // same turn must not expect the new one yet.
    EXPECT_EQ(screen->selectedTLAccount(), mine) << "the choice waits for the next turn of the loop";
    ASSERT_TRUE(testsupport::spinUntil([&] { return screen->selectedTLAccount() == first; }, 10s)) << "a user without a stored choice shows its first account";

    auto empty = facade->createUser();
    facade->switchToUser(empty);
    // With no account to choose from, the selection becomes null rather than staying on the
    // account of the user before.
    ASSERT_TRUE(testsupport::spinUntil([&] { return screen->selectedTLAccount() == nullptr; }, 10s));
    EXPECT_TRUE(screen->isHelpShown()) << "a user without accounts gets the help";
    // Goes back to the user that the fixture started with, so that its clean-up meets the state it
    // set up.
    facade->switchToUser(user);
}
