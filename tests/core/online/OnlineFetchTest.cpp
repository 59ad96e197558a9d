// Linking accounts and fetching them: the events, the stored downloads, the
// opening balance, pairing with hand-entered transactions, the repair and
// every way a pass can end early.
#include "OnlineFixture.h"
#include "core/model/TransactionCodes.h"

using namespace tallora_events;

// Each test queues the bank's answers, starts a pass through the facade and calls run() to let it
// play out. scriptPass takes the balance the bank reports, then the pending transactions, then the
// booked ones. The fixture's SetUp must come first; closing the gate afterwards keeps passes that
// a test did not start from using up the queued answers.
class OnlineFetchTest : public OnlineFixture {
protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        // The periodic passes stay out of the way; these tests start fetches themselves.
        closeSyncGate();
    }
    // Gives a test an account that has already been through one good pass. It holds P1 (pending,
    // -10), B1 (100) and B2 (-20), and its balance is the bank's 70. The tests using it work out
    // their figures from that 70.
    std::shared_ptr<TLAccount> linkedAfterFirstPass()
    {
        scriptPass(70, {scripted::fetched(QStringLiteral("P1"), -10, at(-3600), true)},
                   {scripted::fetched(QStringLiteral("B1"), 100, at(-86400)), scripted::fetched(QStringLiteral("B2"), -20, at(-7200))});
        auto account = facade->createOnlineBankAccountForUser(user, scripted::connection(), scripted::accountInfo(QStringLiteral("1001"), 70), 0);
        run();
        return account;
    }
};

TEST_F(OnlineFetchTest, ANewLoginIsLinkedInOrderAndItsFirstPassMatchesTheBank)
{
    scriptPass(70, {scripted::fetched(QStringLiteral("P1"), -10, at(-3600), true)},
               {scripted::fetched(QStringLiteral("B1"), 100, at(-86400)), scripted::fetched(QStringLiteral("B2"), -20, at(-7200))});
    auto account = facade->createOnlineBankAccountForUser(user, scripted::connection(), scripted::accountInfo(QStringLiteral("1001"), 70), 0);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name(), QStringLiteral("Checking (1)"));
    const QStringList watched = {OnlineBankCreated, OnlineBankUserCreated, OnlineBankUserChanged, OnlineBankAccountCreated,
                                 OnlineBankAccountChanged, OnlineAccountSyncStarted, NewAccountCreated, OnlineAccountSyncEnded};
    // OnlineAccountSyncEnded is watched but absent from the expected list, which shows that
    // linking returns while the first pass is still running.
    EXPECT_EQ(namesAmong(watched), (std::vector<QString>{OnlineBankCreated, OnlineBankUserCreated, OnlineBankUserChanged, OnlineBankAccountCreated,
                                                        OnlineBankAccountChanged, OnlineAccountSyncStarted, NewAccountCreated}));
    EXPECT_TRUE(account->isSyncing());
    run();
    // The order of the requests is fixed: the login first, then its accounts, then pending and
    // booked transactions.
    EXPECT_EQ(s().calls, (QStringList{QStringLiteral("user"), QStringLiteral("accounts"), QStringLiteral("pending"), QStringLiteral("new")}));

    auto online = account->onlineBankAccount();
    ASSERT_TRUE(online);
    EXPECT_EQ(online->accountId(), QStringLiteral("1001"));
    EXPECT_FALSE(online->onlineUser()->fetchRequareUserInteraction());
    ASSERT_EQ(downloaded(account).size(), 3u);
    // Pending transactions come in uncleared and booked ones cleared. The sign decides the kind:
    // -10 and -20 become expenses, 100 an income.
    struct Expect {
        const char* id;
        qint64 flags;
        TransactionStatus status;
        bool expense;
    } expected[] = {
        {"P1", 6, TransactionStatus::Uncleared, true},
        {"B1", 4, TransactionStatus::Cleared, false},
        {"B2", 4, TransactionStatus::Cleared, true},
    };
    for (const auto& e : expected) {
        auto t = byBankId(account, QString::fromLatin1(e.id));
        ASSERT_TRUE(t) << e.id;
        // The GID is built from the account's GID and the bank's id, so the same bank id in two
        // accounts gives two different GIDs.
        EXPECT_EQ(t->GID(), QStringLiteral("scripted-%1-%2").arg(account->GID(), QString::fromLatin1(e.id))) << e.id;
        EXPECT_EQ(t->flags(), e.flags) << e.id;
        EXPECT_TRUE(t->status() == e.status) << e.id;
        EXPECT_EQ(std::dynamic_pointer_cast<WithdrawTransaction>(t) != nullptr, e.expense) << e.id;
        EXPECT_EQ(t->markedAsNewSinceDate(), at(0)) << e.id;
    }
    // The first complete pass makes the cleared balance the bank's.
    EXPECT_TRUE(online->openingBalanceValid());
    // The booked 100 - 20 makes 80 while the bank says 70, so the opening balance has to become
    // -10. The pending -10 is uncleared and does not count.
    EXPECT_DOUBLE_EQ(account->ballance(), 70.0);
    EXPECT_FALSE(online->lastFetchBalanceCheckFailed());
    EXPECT_EQ(online->lastSuccessFetchDate(), at(0));
    EXPECT_FALSE(account->isSyncing());
    EXPECT_EQ(count(OnlineAccountSyncEnded), 1);
    // A pass that ended well carries no message for the user.
    EXPECT_TRUE(lastInfoOf(OnlineAccountSyncEnded).isEmpty());
    // The online account is announced by the link, after the data was
    // processed, at the end of processing and once more 0.1 s later.
    EXPECT_EQ(count(OnlineBankAccountChanged), 4);
}

TEST_F(OnlineFetchTest, LaterPassesDropStalePendingAndPairHandEnteredOnes)
{
    auto account = linkedAfterFirstPass();
    // The user enters the rent before the bank books it two days later.
    auto rent = facade->createWithdrawTransactionForAccount(account, QString(), QString(), QStringLiteral("Landlord"), QStringLiteral("EUR"), 5,
                                                            std::nullopt, 5, 0, at(-2 * 86400 + 60), {}, {}, QString(), {}, QString(), {}, QString());
    ASSERT_TRUE(rent);
    // A hand-entered one four days off stays alone.
    auto early = facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("Early"), QString(), QStringLiteral("EUR"), 7,
                                                             std::nullopt, 7, 0, at(-4 * 86400), {}, {}, QString(), {}, QString(), {}, QString());
    // Both are cleared so that they count toward the balance checked at the end of the pass.
    facade->clearTransaction(rent);
    // This one has the same amount as B4 below, so an equal amount alone is not enough to pair
    // them.
    facade->clearTransaction(early);
    clearEvents();
    s().calls.clear();
    // The bank's figure must cover rent, early and B4: 70 - 5 - 7 - 7 = 51. B3 is the rent itself
    // and is not subtracted again. The empty pending list is what makes P1 stale.
    scriptPass(70 - 5 - 7 - 7, {},
               {scripted::fetched(QStringLiteral("B1"), 100, at(-86400)), scripted::fetched(QStringLiteral("B3"), -5, at(60), false, QStringLiteral("RENT JUNE")),
                scripted::fetched(QStringLiteral("B4"), -7, at(60), false, QStringLiteral("Shop"))});
    // The request marks the account as wanting a manual sync, and the mark has to be gone once the
    // pass is over.
    facade->syncOnlineBankAccount(account);
    EXPECT_TRUE(account->onlineBankAccount()->wantManualSync());
    run();
    EXPECT_FALSE(account->onlineBankAccount()->wantManualSync());
    EXPECT_EQ(byBankId(account, QStringLiteral("P1")), nullptr);
    EXPECT_EQ(count(TransactionBulkDelete), 1);
    // B3 was used up by the pairing. Stored as well, it would count the rent twice and bring the
    // balance to 46.
    EXPECT_EQ(byBankId(account, QStringLiteral("B3")), nullptr);
    ASSERT_TRUE(byBankId(account, QStringLiteral("B4")));
    EXPECT_EQ(downloaded(account).size(), 3u);  // B1 once, B2, B4
    // The hand-entered one keeps its amount, date and payee, takes the bank's text, ends cleared and reconciled.
    EXPECT_EQ(rent->desc(), QStringLiteral("RENT JUNE"));
    EXPECT_DOUBLE_EQ(rent->amount(), -5.0);
    EXPECT_EQ(rent->payeeNameValue(), QStringLiteral("Landlord"));
    EXPECT_TRUE(rent->reconciled());
    EXPECT_TRUE(rent->status() == TransactionStatus::Cleared);
    // Pairing does not turn the entry into a downloaded one, so it stays out of the three counted
    // above.
    EXPECT_FALSE(rent->isOnlineTransaction());
    EXPECT_FALSE(early->reconciled());
    EXPECT_DOUBLE_EQ(account->ballance(), 51.0);
    EXPECT_FALSE(account->onlineBankAccount()->lastFetchBalanceCheckFailed());
    EXPECT_EQ(count(OBAccountBallanceMissmatchAfterFetch), 0);
}

TEST_F(OnlineFetchTest, AHandEnteredRefundPairsWithTheBanksDepositAndKeepsItsExpense)
{
    auto account = linkedAfterFirstPass();
    auto shopping = facade->createCategoryForUser(user, QStringLiteral("Shopping"), QStringLiteral("icon"), nullptr, 1);
    ASSERT_TRUE(shopping);
    // The last argument gives this expense the symbol SHOE; the refund below is created with that
    // argument empty.
    auto shoes = facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("Shoes"), QStringLiteral("Shoe shop"),
                                                             QStringLiteral("EUR"), 12, std::nullopt, 12, 0, at(-3 * 86400), {shopping}, {12},
                                                             QString(), {}, QString(), {}, QStringLiteral("SHOE"));
    ASSERT_TRUE(shoes);
    facade->clearTransaction(shoes);
    // The user enters the money back for one pair before the bank books it.
    auto refund = facade->createRefundTransactionForAccount(account, shoes, QString(), QStringLiteral("Shoe shop"), QStringLiteral("EUR"),
                                                            std::nullopt, 4, 4, 0, at(-2 * 86400 + 60), {shopping}, {4}, QString(), {},
                                                            QString(), {QStringLiteral("returns")}, QString());
    ASSERT_TRUE(refund);
    // Uncleared on purpose, so the cleared status checked at the end has to come from the pairing.
    facade->unclearTransaction(refund);
    const QString gid = refund->GID();
    clearEvents();
    // The bank reports 62, which is 70 - 12 + 4. B5 falls exactly two days after the hand-entered
    // refund, the same gap as between the rent and B3 in the test above.
    scriptPass(70 - 12 + 4, {}, {scripted::fetched(QStringLiteral("B5"), 4, at(60), false, QStringLiteral("SHOE SHOP RETURN"))});
    facade->syncOnlineBankAccount(account);
    run();

    EXPECT_EQ(byBankId(account, QStringLiteral("B5")), nullptr);
    EXPECT_EQ(refund->desc(), QStringLiteral("SHOE SHOP RETURN"));
    EXPECT_DOUBLE_EQ(refund->amount(), 4.0);
    EXPECT_EQ(refund->payeeNameValue(), QStringLiteral("Shoe shop"));
    EXPECT_EQ(refund->categoriesArray(), (std::vector<std::shared_ptr<TLCategory>>{shopping}));
    EXPECT_EQ(refund->categoriesMoneyArray(), (std::vector<double>{4}));
    EXPECT_EQ(refund->tagsNames(), QStringList{QStringLiteral("returns")});
    // The refund itself was given no symbol, so this value comes from the expense it is linked to.
    EXPECT_EQ(refund->investmentSymbol(), QStringLiteral("SHOE"));
    const auto links = refund->withdrawTransactionsLinks();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front()->withdrawTransaction(), shoes);
    // An unchanged GID shows that the entry was edited in place. Replacing it with the bank's
    // deposit would lose the link, the category and the tag.
    EXPECT_EQ(refund->GID(), gid);
    EXPECT_FALSE(refund->isOnlineTransaction());
    EXPECT_TRUE(refund->status() == TransactionStatus::Cleared);
    EXPECT_TRUE(refund->reconciled());
    // At least one change event is required; the exact number is left open.
    EXPECT_GE(count(TransactionChanged), 1);
    EXPECT_DOUBLE_EQ(account->ballance(), 62.0);
    EXPECT_FALSE(account->onlineBankAccount()->lastFetchBalanceCheckFailed());
    // The expense it refunds is left as it was.
    EXPECT_DOUBLE_EQ(shoes->amount(), -12.0);
    EXPECT_EQ(shoes->desc(), QStringLiteral("Shoes"));
}

TEST_F(OnlineFetchTest, AMismatchIsRepairedOnceFromTheWholeHistory)
{
    auto account = linkedAfterFirstPass();
    auto online = account->onlineBankAccount();
    // The bank has dropped B2 and books B4: its balance is 60, ours would be 40.
    const auto b1 = scripted::fetched(QStringLiteral("B1"), 100, at(-86400));
    const auto b4 = scripted::fetched(QStringLiteral("B4"), -30, at(30));
    scriptPass(60, {}, {b4});
    // The whole history is queued separately from the new transactions, because it is requested
    // only when a repair starts.
    s().all.push_back(FetchedTransactions{b1, b4});
    // Emptied so that the counts of "all" below start from zero.
    s().calls.clear();
    facade->syncOnlineBankAccount(account);
    run();
    EXPECT_EQ(s().calls.count(QStringLiteral("all")), 1);
    EXPECT_EQ(byBankId(account, QStringLiteral("B2")), nullptr);
    // Dropping B2 gives its 20 back, 40 + 20 = 60, which is what the bank reports.
    EXPECT_DOUBLE_EQ(account->ballance(), 60.0);
    // The flag stays set even though the repair made the balances agree. It records that this pass
    // needed a repair, and it keeps the next mismatch from starting another.
    EXPECT_TRUE(online->lastFetchBalanceCheckFailed());

    // A second failed check in a row asks for nothing more.
    scriptPass(10, {}, {scripted::fetched(QStringLiteral("B5"), -1, at(40))});
    // This answer stays in the queue: the count of "all" is still 1 after the pass.
    s().all.push_back(FetchedTransactions{b1, b4});
    facade->syncOnlineBankAccount(account);
    run();
    EXPECT_EQ(s().calls.count(QStringLiteral("all")), 1);
    EXPECT_TRUE(online->lastFetchBalanceCheckFailed());

    // After a passing check the next mismatch may be repaired again; one
    // that does not add up is reported with its reason and changes nothing.
    scriptPass(59, {}, {});
    // The failed pass still stored B5, so ours is 60 - 1 = 59 and the check passes, which clears
    // the flag.
    facade->syncOnlineBankAccount(account);
    run();
    ASSERT_FALSE(online->lastFetchBalanceCheckFailed());
    // Ours would be 59 - 2 = 57 against a reported 500. The whole history brings it only to 60, so
    // a repair cannot close the gap.
    scriptPass(500, {}, {scripted::fetched(QStringLiteral("B6"), -2, at(50))});
    s().all.push_back(FetchedTransactions{b1, b4});
    facade->syncOnlineBankAccount(account);
    run();
    EXPECT_EQ(s().calls.count(QStringLiteral("all")), 2);
    EXPECT_EQ(lastInfoOf(OBAccountBallanceMissmatchAfterFetch).value(OBAccountBallanceMissmatchReasonKey).toString(),
              QStringLiteral("refresh / wrong balance / duplicate transactions"));
    // The history does not contain B5, yet it is still here. Missing transactions are dropped only
    // when the repair adds up, as it did for B2.
    EXPECT_TRUE(byBankId(account, QStringLiteral("B5")));
}

TEST_F(OnlineFetchTest, EveryEarlyEndClearsTheFlagsAndTouchesNoTransaction)
{
    auto account = linkedAfterFirstPass();
    auto online = account->onlineBankAccount();
    // Every case has to leave this count unchanged.
    const size_t stored = account->transactionsHistoryCount();
    // One way for a pass to end early: script queues the provider's answers, wait is how long
    // run() is given, and errorCode is the stored error, or nothing when the pass ends without
    // one.
    struct Case {
        const char* what;
        std::function<void()> script;
        double wait;
        std::optional<int> errorCode;
    } cases[] = {
        {"incomplete bank data",
         [&] { s().users.push_back(scripted::userInfo(false)); }, 1, std::nullopt},
        {"the account list fails",
         [&] {
             s().users.push_back(scripted::userInfo());
             s().accounts.push_back(Error(QStringLiteral("SEErrorDomain"), 500, QStringLiteral("down")));
         },
         1, 500},
        {"the bank lists another account",
         [&] {
             // The login answers properly, but its list holds 2002 and not the linked 1001. X1 is
             // queued to show that nothing is stored when the account is not in the list.
             s().users.push_back(scripted::userInfo());
             s().accounts.push_back(std::vector<OnlineBankAccountInfoPtr>{scripted::accountInfo(QStringLiteral("2002"), 1)});
             s().pending.push_back(FetchedTransactions{});
             s().booked.push_back(FetchedTransactions{scripted::fetched(QStringLiteral("X1"), -3, at(10))});
         },
         1, int(OnlineBankErrorCode::NoSyncOrNoUserInfo)},
        {"the provider falls silent",
         [&] {
             s().users.push_back(scripted::userInfo());
             s().accounts.push_back(std::vector<OnlineBankAccountInfoPtr>{scripted::accountInfo(QStringLiteral("1001"), 70)});
             // Silence never answers by itself, so only the request's deadline can end this pass.
             // That is why the wait is one second longer than the deadline.
             s().pending.push_back(scripted::Silence{});
         },
         OnlineBankRequest::deadlineSeconds() + 1, int(OnlineBankErrorCode::ProviderTimedOut)},
    };
    for (const auto& c : cases) {
        c.script();
        // Reset so that a case expecting no error cannot be judged by one left from an earlier
        // case.
        online->setLastFetchError(std::nullopt);
        // Taken for each case because the clock moves on between them. The fetch date has to be
        // set by this very pass, even though it fails.
        const Date started = clock->currentDate();
        clearEvents();
        facade->syncOnlineBankAccount(account);
        // A second start while the pass runs changes nothing and posts nothing.
        const size_t heard = events.size();
        facade->fetchOnlineBankAccountTransactions(account, false);
        EXPECT_EQ(events.size(), heard) << c.what;
        run(c.wait);
        EXPECT_FALSE(online->isSyncing()) << c.what;
        EXPECT_FALSE(online->wantManualSync()) << c.what;
        EXPECT_TRUE(online->lastFetchDate() && *online->lastFetchDate() >= started) << c.what;
        EXPECT_EQ(online->lastFetchError() ? std::optional<int>(online->lastFetchError()->code) : std::nullopt, c.errorCode) << c.what;
        EXPECT_EQ(account->transactionsHistoryCount(), stored) << c.what;
        // Exactly one end event, so whatever the start event switched on is switched off once.
        EXPECT_EQ(count(OnlineAccountSyncEnded), 1) << c.what;
    }
    // The late answer of the silent step is dropped.
    ASSERT_EQ(s().heldBack.size(), 1u);
    // Plays the answer that Silence held back, after the deadline has already closed the pass. It
    // may neither store anything nor end the pass a second time.
    s().heldBack.front()();
    run();
    EXPECT_EQ(account->transactionsHistoryCount(), stored);
    EXPECT_EQ(count(OnlineAccountSyncEnded), 1);
}

TEST_F(OnlineFetchTest, AnExistingAccountKeepsItsOpeningBalanceAndToldOfAMismatch)
{
    // Dated one day back, this becomes the latest transaction of the account. B0 is two days old
    // and stays out, while B1 is a minute old and comes in.
    auto own = facade->createWithdrawTransactionForAccount(checking, QString(), QStringLiteral("Old"), QString(), QStringLiteral("EUR"), 12,
                                                           std::nullopt, 12, 0, at(-86400), {}, {}, QString(), {}, QString(), {}, QString());
    facade->clearTransaction(own);
    checking->setOpeningBalance(50);
    // Switched on first, so that finding it off afterwards proves that linking changed it.
    checking->setAutoCreateNewOBCategories(true);
    // With 50 - 12 - 3 = 35 on our side, the reported 99 is a clear mismatch.
    scriptPass(99, {}, {scripted::fetched(QStringLiteral("B0"), -40, at(-2 * 86400)), scripted::fetched(QStringLiteral("B1"), -3, at(-60))});
    link(checking, true);
    run();
    auto online = checking->onlineBankAccount();
    ASSERT_TRUE(online);
    EXPECT_EQ(online->flags(), 1);
    EXPECT_FALSE(checking->autoCreateNewOBCategories());
    // Only what is newer than the latest transaction comes in.
    EXPECT_EQ(byBankId(checking, QStringLiteral("B0")), nullptr);
    EXPECT_TRUE(byBankId(checking, QStringLiteral("B1")));
    // The user's own opening balance is not adjusted to fit the bank, unlike that of an account
    // created by linking.
    EXPECT_EQ(checking->openingBalance(), 50.0);
    EXPECT_TRUE(online->openingBalanceValid());
    // The mismatch is only reported here; no repair from the whole history is requested.
    EXPECT_EQ(s().calls.count(QStringLiteral("all")), 0);
    const QString message = lastInfoOf(OnlineAccountSyncEnded).value(OnlineAccountSyncMessageKey).toString();
    EXPECT_FALSE(message.isEmpty());
    // The message must arrive with its %@ placeholders already filled in.
    EXPECT_FALSE(message.contains(QStringLiteral("%@")));
}

// A pass still waiting on its provider when its facade closes ends with it:
// neither the answer nor the deadline reaches the next facade, even when the
// provider outlives the first one and both share a clock.
TEST_F(OnlineFetchTest, APassOfAClosedFacadeNeverAnswersIntoTheNextOne)
{
    struct Case {
        const char* what;
        bool silent;  // the provider never answers: only the deadline could end the pass
    } cases[] = {{"answered late", false}, {"unanswered", true}};
    for (const auto& c : cases) {
        // Each round starts from an empty script, then gets the shared clock again, since the
        // reset drops it too.
        s() = scripted::Script();
        s().clock = clock;
        // Answers take five seconds, which leaves time to close the facade while the first request
        // is still open.
        s().delay = 5;
        if (c.silent)
            s().users.push_back(scripted::Silence{});
        else
            scriptPass(70, {}, {scripted::fetched(QStringLiteral("B1"), 100, at(-86400))});
        auto account = facade->createOnlineBankAccountForUser(user, scripted::connection(), scripted::accountInfo(QStringLiteral("1001"), 70), 0);
        // The pass has to be running at this point, or closing the facade would interrupt nothing.
        ASSERT_TRUE(account && account->isSyncing()) << c.what;
        const QString gid = account->GID();

        // Closes the first facade in the middle of the pass and starts the next on the same clock.
        // The store name contains c.silent, so the two rounds use different names.
        TalloraManager::destroySharedManagerForTesting();
        facade = testsupport::startSharedFacade(QStringLiteral("refdata-next-%1").arg(c.silent), clock);
        // The old user belongs to the closed facade, so it has to be fetched again.
        user = facade->getUser();
        clearEvents();
        // Long enough for both the five-second answer and the deadline to fall due.
        run(OnlineBankRequest::deadlineSeconds() + 10);

        // Only the first request was ever made. A pass that survived would have gone on to ask for
        // the accounts once its answer came.
        EXPECT_EQ(s().calls, QStringList{QStringLiteral("user")}) << c.what;
        EXPECT_TRUE(events.empty()) << c.what << ": " << (events.empty() ? QString() : events.front().first).toStdString();
        EXPECT_EQ(facade->getAccountWithGID(gid), nullptr) << c.what;
        // The test's own hold on the old account and the answers held back are released before the
        // next round closes another facade.
        account.reset();
        s().heldBack.clear();
    }
}
