// The facade's searches of every subject: account, all accounts, budget and
// scheduled transactions, each answering its delegate with the filtered,
// sorted array before the start operation returns.
#include "LedgerFixture.h"
#include "core/manager/TransactionSearchFilter.h"

namespace {

class LedgerSearchTest : public LedgerFixture {};

// One recorder serves the whole test. Its rows hold only the latest answer, while calls keeps
// counting across searches until the test resets it.
TEST_F(LedgerSearchTest, AccountAndAllAccountsSearchesThroughTheFacade)
{
    enableAllSearchFields();
    auto cash = account(QStringLiteral("Cash"));
    auto bank = account(QStringLiteral("Bank"));
    auto empty = account(QStringLiteral("Empty"));
    // The unaccented payee lets a match the later café searches. Transaction b gets no payee,
    // category or tag, so it should stay out of them.
    add(cash, -10, 100, QStringLiteral("a"))->setPayee(payee(QStringLiteral("Cafe Central")));
    add(cash, -20, 200, QStringLiteral("b"));
    auto food = category(QStringLiteral("Caf\u00e9s"));
    auto c = add(bank, -30, 150, QStringLiteral("c"));
    assign(c, food);
    auto d = add(bank, -40, 150, QStringLiteral("d"));
    // The accented tag makes d a match, as the accented category does for c. So a, c and d each
    // match through a different field.
    d->addTagsObject(tag(QStringLiteral("CAF\u00c9")));

    auto r = std::make_shared<SearchRecorder>();
    facade->startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QString(), false, r);
    EXPECT_EQ(r->calls, 1);
    // With ascending false, b at date 200 comes before a at 100.
    EXPECT_EQ(r->descs(), (QStringList{"b", "a"}));
    // Accents and case are ignored in payees, categories and tags, both ways.
    facade->startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("desc"), QStringLiteral("caf\u00e9"), true, r);
    EXPECT_EQ(r->descs(), (QStringList{"a", "c", "d"}));
    facade->startSearchThreadForAllAccountsTransactions({cash, bank}, 127, 3, QStringLiteral("desc"), QStringLiteral("CAFE"), true, r);
    EXPECT_EQ(r->descs(), (QStringList{"a", "c", "d"}));
    // All accounts sorted by date: the same date is ordered by GID.
    c->setGID(QStringLiteral("z"));
    // c and d share date 150, so only the GIDs can separate them. Giving y to d and z to c
    // reverses the order in which they were added, and the result must be d, then c.
    d->setGID(QStringLiteral("y"));
    facade->startSearchThreadForAllAccountsTransactionsV2({cash, bank}, 127, 3, QStringLiteral("date"), QString(), true, r, 1);
    EXPECT_EQ(r->descs(), (QStringList{"a", "d", "c", "b"}));

    // Missing subjects: no call at all. An empty account: isEmptySource.
    r->calls = 0;
    facade->startSearchThreadForAccountTransactions(nullptr, 127, 3, QStringLiteral("date"), QString(), true, r);
    facade->startSearchThreadForAllAccountsTransactions({}, 127, 3, QStringLiteral("date"), QString(), true, r);
    facade->startSearchThreadForBudgetTransactions(nullptr, 127, 3, QStringLiteral("date"), QString(), true, r);
    EXPECT_EQ(r->calls, 0);
    facade->startSearchThreadForAccountTransactionsV2(empty, 127, 3, QStringLiteral("date"), QString(), true, r, 1);
    // Unlike a null account, an existing account without transactions does answer, exactly once. A
    // caller waiting for the delegate can therefore count on a reply here, but not for a null
    // subject.
    EXPECT_EQ(r->calls, 1);
    EXPECT_TRUE(r->emptySource);
    facade->startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QStringLiteral("nothing"), true, r);
    EXPECT_TRUE(r->rows.empty());
    // Cash holds transactions and none match, so the rows are empty while emptySource stays false.
    // The flag separates "nothing to search" from "nothing found".
    EXPECT_FALSE(r->emptySource);

    // A secondary facade (report work) has no search manager.
    auto secondary = TalloraManager::initWithManagedObjectContext(&context());
    EXPECT_EQ(secondary->searchThreadsManager(), nullptr);
    r->calls = 0;
    // Without a search manager the start operation returns quietly, and the delegate never hears
    // from it.
    secondary->startSearchThreadForAccountTransactions(cash, 127, 3, QStringLiteral("date"), QString(), true, r);
    EXPECT_EQ(r->calls, 0);
    EXPECT_NE(facade->searchThreadsManager(), nullptr);
}

// The rows differ in kind, amount and date, so that sorting by amount, filtering by amount and
// masking by type each give a different list.
TEST_F(LedgerSearchTest, BudgetSearchOrdersByWhatCountsAgainstTheBudget)
{
    user->appSettings()->setDefaultCurrency(QStringLiteral("USD"));
    auto cash = account(QStringLiteral("Cash"));
    auto budget = context().insertNewObject<Budget>();
    budget->setUser(user);
    // Ties a transaction to the budget through a link object. When expenses is given, the link
    // stores the part that falls on the budget's categories; otherwise that value stays unset.
    auto link = [&](const std::shared_ptr<Transaction>& t, std::optional<double> expenses = std::nullopt) {
        auto l = context().insertNewObject<TransactionBudgetLink>();
        l->setTransaction(t);
        l->setBudget(budget);
        if (expenses)
            l->setCategoriesExpenses(*expenses);
    };
    link(add(cash, -10, 100, QStringLiteral("ten")));
    link(add(cash, -75, 300, QStringLiteral("seventy-five")));
    link(add<RefundTransaction>(cash, 5, 200, QStringLiteral("refund")));
    // 30 was spent, but the link records only 12 of it for this budget.
    link(add(cash, -30, 250, QStringLiteral("thirty, split")), 12.0);
    link(add<DepositTransaction>(cash, 500, 50, QStringLiteral("income")));

    auto r = std::make_shared<SearchRecorder>();
    facade->startSearchThreadForBudgetTransactions(budget, 127, 3, QStringLiteral("amount"), QString(), false, r);
    // Largest spending comes first. Income stands below every withdrawal in spite of its 500, so
    // the plain amount is not the sort key, and the refund comes last, even below the income.
    EXPECT_EQ(r->descs(), (QStringList{"seventy-five", "thirty, split", "ten", "income", "refund"}));
    facade->startSearchThreadForBudgetTransactions(budget, 127, 3, QStringLiteral("amount"), QString(), true, r);
    EXPECT_EQ(r->descs(), (QStringList{"refund", "income", "ten", "thirty, split", "seventy-five"}));
    facade->startSearchThreadForBudgetTransactions(budget, 2, 3, QStringLiteral("date"), QStringLiteral(">20"), true, r);
    // The text >20 is tested against the transaction's own amount: the split passes with 30,
    // though its link says 12. Ten and the refund are too small, and the income's 500 is kept out
    // by type mask 2. Dates 250 and 300 give the order.
    EXPECT_EQ(r->descs(), (QStringList{"thirty, split", "seventy-five"}));
    EXPECT_FALSE(r->emptySource);

    auto none = context().insertNewObject<Budget>();
    facade->startSearchThreadForBudgetTransactions(none, 127, 3, QStringLiteral("date"), QString(), true, r);
    EXPECT_TRUE(r->rows.empty());
    // A budget with no links is answered with an empty source, whereas the null budget in the
    // facade test gets no call.
    EXPECT_TRUE(r->emptySource);
}

TEST_F(LedgerSearchTest, ScheduledSearchByTypeTextAndAccountName)
{
    enableAllSearchFields();
    auto rent = account(QStringLiteral("Rent account"));
    auto savings = account(QStringLiteral("Savings"));
    // The entity name chooses the concrete class, and the result is held as the common handler
    // type. The name must belong to a ScheduledTransactionHandler, because the cast gives null for
    // anything else and the next line uses it.
    auto scheduled = [&](const QString& entity, const std::shared_ptr<TLAccount>& a, const QString& desc) {
        auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(context().insertNewObject(entity));
        s->setAccount(a);
        s->setDesc(desc);
        return s;
    };
    auto bill = scheduled(QStringLiteral("ScheduledWithdrawTransactionHandler"), rent, QStringLiteral("bill"));
    bill->setPayee(payee(QStringLiteral("Landlord")));
    auto salary = scheduled(QStringLiteral("ScheduledDepositTransactionHandler"), savings, QStringLiteral("salary"));
    salary->setPayee(payee(QStringLiteral("Employer")));
    auto move = scheduled(QStringLiteral("ScheduledTransferTransactionHandler"), savings, QStringLiteral("to rent"));
    // The recipient is set by key, with the account wrapped as an ObjectPtr. This makes the
    // transfer reachable through the name of either account.
    move->setValueForKey(QStringLiteral("recipientAccount"), QVariant::fromValue(ObjectPtr(rent)));

    auto r = std::make_shared<SearchRecorder>();
    facade->startSearchThreadForScheduledTransactionsType(127, QStringLiteral("payee.name"), QString(), true, r);
    EXPECT_EQ(r->calls, 1);
    // The transfer has no payee and sorts ahead of Employer and Landlord.
    EXPECT_EQ(r->descs(), (QStringList{"to rent", "salary", "bill"}));
    // Type bits: withdrawal 2, deposit 1, transfer 4. The account-name test
    // does not look at the type mask, and every name begins with the empty
    // text, so without a text every scheduled transaction is listed.
    facade->startSearchThreadForScheduledTransactionsType(1, QStringLiteral("desc"), QStringLiteral("sal"), true, r);
    EXPECT_EQ(r->descs(), QStringList{"salary"});
    facade->startSearchThreadForScheduledTransactionsType(2, QStringLiteral("desc"), QStringLiteral("sal"), true, r);
    // Salary still contains the text, but it is a deposit and mask 2 leaves it out. Neither
    // account name begins with "sal", so the name test adds nothing.
    EXPECT_TRUE(r->descs().isEmpty());
    facade->startSearchThreadForScheduledTransactionsType(1, QStringLiteral("desc"), QString(), true, r);
    EXPECT_EQ(r->descs().size(), 3);
    // A text the account's (or the recipient's) name begins with is accepted
    // whatever the type mask.
    facade->startSearchThreadForScheduledTransactionsType(1, QStringLiteral("desc"), QStringLiteral("RENT"), true, r);
    // Neither row is a deposit, yet both pass mask 1: bill through its own account, the transfer
    // through its recipient. Salary belongs to Savings and is left out.
    EXPECT_EQ(r->descs(), (QStringList{"bill", "to rent"}));
    facade->startSearchThreadForScheduledTransactionsType(127, QStringLiteral("desc"), QStringLiteral("employ"), true, r);
    // Only the payee, Employer, matches here, so the search reads more than descriptions and
    // account names.
    EXPECT_EQ(r->descs(), QStringList{"salary"});
    // A null date marker searches everything.
    facade->startSearchThreadForScheduledTransactionsType(127, std::nullopt, QStringLiteral("desc"), QString(), false, r);
    EXPECT_EQ(r->descs(), (QStringList{"to rent", "salary", "bill"}));
    EXPECT_FALSE(r->emptySource);
}

} // namespace
