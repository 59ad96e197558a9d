// The usage counts of a category tree, currency signs by the user's setting,
// the GIDs a user owns, and the merge of duplicate categories.
#include "LifecycleFixture.h"

#include "core/model/CreditCard.h"
#include "core/model/LinkedEntities.h"
#include "core/model/LoanAccount.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "platform/store/FetchRequest.h"

#include <QSet>

using namespace lifecycle_test;

namespace {

// Each test builds a small book through the facade or directly in the context, calls one group of
// facade methods and reads the result back from the objects. The helpers make categories and the
// lines that tie an owner to them, and those lines are what the usage counts and the merge work
// on. Some tests save first, so that hasChanges or the recorded events afterwards tell only of the
// call being tested.
class FacadeRemaindersTest : public LifecycleFixture {
protected:
    std::shared_ptr<TLCategory> category(const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr)
    {
        return facade->createCategoryForUser(user, name, QString(), parent, 1);
    }
    // A transaction (or a scheduled one) split over the categories, one line each.
    void assign(const std::shared_ptr<ManagedObject>& owner, const std::vector<std::shared_ptr<TLCategory>>& categories)
    {
        // A category listed twice would get two lines. Each line points to exactly one kind of
        // owner, chosen by the cast; an owner of neither kind would leave it with a null scheduled
        // transaction.
        for (const auto& c : categories) {
            auto line = context().insertNewObject<CategoryAssigment>();
            line->setCategory(c);
            if (auto t = std::dynamic_pointer_cast<Transaction>(owner))
                line->setTransaction(t);
            else
                line->setScheduledTransacition(std::dynamic_pointer_cast<ScheduledTransactionHandler>(owner));
        }
    }
};

} // namespace

TEST_F(FacadeRemaindersTest, CategoryTreeCountsIncludeEveryDescendantAndEverySplitLine)
{
    auto car = category(QStringLiteral("Car"));
    auto fuel = category(QStringLiteral("Fuel"), car);
    auto diesel = category(QStringLiteral("Diesel"), fuel);
    auto food = category(QStringLiteral("Food"));
    auto account = cash(QStringLiteral("Wallet"));

    auto split = context().insertNewObject<WithdrawTransaction>();
    account->addTransactionsHistoryObject(split);
    assign(split, {fuel, diesel}); // split twice into the tree: counts twice
    auto plain = context().insertNewObject<WithdrawTransaction>();
    account->addTransactionsHistoryObject(plain);
    assign(plain, {car});
    auto elsewhere = context().insertNewObject<WithdrawTransaction>();
    account->addTransactionsHistoryObject(elsewhere);
    assign(elsewhere, {food});
    // Created by entity name, which gives a general object pointer, so it is cast before use.
    auto scheduledOne = std::dynamic_pointer_cast<ScheduledTransactionHandler>(
        facade->dataAccessor()->createManagedObject(QStringLiteral("ScheduledWithdrawTransactionHandler")));
    assign(scheduledOne, {diesel});

    // The car tree has four lines: fuel and diesel from the split, car from the plain transaction
    // and diesel from the scheduled one. The fuel tree lacks only the line on car itself, which
    // makes three. A null category counts as 0.
    EXPECT_EQ(facade->numberOfTransactionsUsedInCategoryTree(car), 4);
    EXPECT_EQ(facade->numberOfTransactionsUsedInCategoryTree(fuel), 3);
    EXPECT_EQ(facade->numberOfTransactionsUsedInCategoryTree(food), 1);
    EXPECT_EQ(facade->numberOfTransactionsUsedInCategoryTree(nullptr), 0);

    // The principal and the interest category count separately, so this plan adds two to the car
    // tree and the second plan one, giving three. Diesel is used once, as the interest category of
    // the first plan.
    auto plan = facade->dataAccessor()->createManagedObject<PaymentPlan>();
    plan->setCategoryPrincipal(fuel);
    plan->setCategoryInterest(diesel);
    auto second = facade->dataAccessor()->createManagedObject<PaymentPlan>();
    second->setCategoryInterest(car);
    EXPECT_EQ(facade->numberOfPlansUsedInCategoryTree(car), 3);
    EXPECT_EQ(facade->numberOfPlansUsedInCategoryTree(diesel), 1);
    EXPECT_EQ(facade->numberOfPlansUsedInCategoryTree(food), 0);
}

TEST_F(FacadeRemaindersTest, CurrencySignsFollowTheUsersSetting)
{
    facade->enableShowCurrencySymbol(true);
    const QString euro = facade->getSignFromCurrencyCodeIgnoreSettings(QStringLiteral("EUR"));
    // Makes sure that the sign differs from the code; otherwise the comparisons below could not
    // tell the two settings apart.
    EXPECT_NE(euro, QStringLiteral("EUR"));
    EXPECT_EQ(facade->getSignFromCurrencyCode(QStringLiteral("EUR")), euro);
    // A code without a known sign comes back unchanged even with signs switched on, and an empty
    // code stays empty.
    EXPECT_EQ(facade->getSignFromCurrencyCode(QStringLiteral("XQZ")), QStringLiteral("XQZ"));
    EXPECT_EQ(facade->getSignFromCurrencyCode(QString()), QString());
    facade->enableShowCurrencySymbol(false);
    EXPECT_EQ(facade->getSignFromCurrencyCode(QStringLiteral("EUR")), QStringLiteral("EUR"));
    // This variant must still give the sign after the setting has been switched off.
    EXPECT_EQ(facade->getSignFromCurrencyCodeIgnoreSettings(QStringLiteral("EUR")), euro);
}

TEST_F(FacadeRemaindersTest, AUsersGIDsCoverItsReportsSchedulesCardsAndPlansButNoPlanItems)
{
    auto other = facade->createUser();
    auto mine = cash(QStringLiteral("Mine"));
    // The second user gets an account and a schedule too, so that a list which ignored the owner
    // would be noticed.
    auto theirs = facade->createCashAccountForUser(other, QStringLiteral("Theirs"), QString(), 0.0, QStringLiteral("USD"), 0, -1, false,
                                                   false, {}, true, QString(), {}, std::nullopt, false);
    auto saved = facade->dataAccessor()->createManagedObject<CustomReport>();
    saved->setUser(user);
    saved->setIsReportSaved(true);
    auto draft = facade->dataAccessor()->createManagedObject<CustomReport>();
    draft->setUser(user);
    // Belongs to the same user as the saved report and differs only in this flag, which alone must
    // keep it out of the list.
    draft->setIsReportSaved(false);
    auto schedule = std::dynamic_pointer_cast<ScheduledTransactionHandler>(
        facade->dataAccessor()->createManagedObject(QStringLiteral("ScheduledTransferTransactionHandler")));
    // Neither the schedule nor the card below is given a user here; both lead to one only through
    // the account.
    schedule->setAccount(mine);
    auto theirSchedule = std::dynamic_pointer_cast<ScheduledTransactionHandler>(
        facade->dataAccessor()->createManagedObject(QStringLiteral("ScheduledWithdrawTransactionHandler")));
    theirSchedule->setAccount(theirs);
    auto card = facade->dataAccessor()->createManagedObject<CreditCard>();
    mine->addCreditCardsObject(card);
    auto loan = facade->createLoanAccountForUser(user, QStringLiteral("Loan"), QString(), 100, QStringLiteral("USD"), 0, -1, false, false,
                                                 {}, true, QString(), {}, std::nullopt, false, 5, 2, Date(1700000000), Date(1702600000),
                                                 nullptr, nullptr, nullptr, QString(), 0, QString(),
                                                 LoanAccount::generatePaymentPlan(100, 5, 2, Date(1700000000), Date(1702600000),
                                                                                  QStringLiteral("USD"), &context()),
                                                 nullptr, true);
    // Stops the test here if there is no loan or plan, as both are dereferenced below.
    ASSERT_TRUE(loan && loan->paymentPlan());
    facade->saveData();

    const QStringList gids = facade->allGIDsForUser(user);
    for (const auto& o : std::vector<std::shared_ptr<SyncObject>>{mine, saved, schedule, card, loan, loan->paymentPlan()})
        EXPECT_TRUE(gids.contains(o->GID())) << o->GID().toStdString();
    for (const auto& o : std::vector<std::shared_ptr<SyncObject>>{theirs, draft, theirSchedule})
        EXPECT_FALSE(gids.contains(o->GID())) << o->GID().toStdString();
    for (const auto& item : loan->paymentPlan()->paymentPlanItems())
        EXPECT_FALSE(gids.contains(item->GID()));
    // A set drops repeated values, so equal sizes mean that no GID is listed twice, even for
    // objects that can be reached in more than one way.
    EXPECT_EQ(gids.size(), QSet<QString>(gids.begin(), gids.end()).size());
    // Shows that the schedule was missing above because of its owner and not because such
    // schedules are left out in general.
    EXPECT_TRUE(facade->allGIDsForUser(other).contains(theirSchedule->GID()));
}

TEST_F(FacadeRemaindersTest, MergingDuplicateCategoriesKeepsTheOneInUse)
{
    // Never assigned to a transaction, so it must not be kept although it comes first in the merge
    // list.
    auto a = category(QStringLiteral("Groceries"));
    auto b = category(QStringLiteral("Groceries 2"));
    auto c = category(QStringLiteral("Groceries 3"));
    // Sits below a category that is merged away, to check that subcategories move to the kept one
    // and are not deleted with their parent.
    auto child = category(QStringLiteral("Fruit"), c);
    auto account = cash(QStringLiteral("Wallet"));
    auto t1 = context().insertNewObject<WithdrawTransaction>();
    account->addTransactionsHistoryObject(t1);
    assign(t1, {b});
    auto t2 = context().insertNewObject<WithdrawTransaction>();
    account->addTransactionsHistoryObject(t2);
    assign(t2, {c});
    // Leaves no pending changes, so the hasChanges check after the merge speaks for the merge
    // alone.
    facade->saveData();

    // A single category without a target leaves nothing to merge, which the call reports with
    // false.
    EXPECT_FALSE(facade->mergeCategories({a}, nullptr));
    EXPECT_TRUE(facade->mergeCategories({a, b, c}, nullptr));
    // b is the first in use: it keeps everything.
    EXPECT_TRUE(a->isDeleted());
    EXPECT_TRUE(c->isDeleted());
    EXPECT_FALSE(b->isDeleted());
    EXPECT_EQ(t1->categoriesAssigments().front()->category(), b);
    EXPECT_EQ(t2->categoriesAssigments().front()->category(), b);
    EXPECT_FALSE(child->isDeleted());
    EXPECT_EQ(child->parentCategory(), b);
    // The merge has saved its own changes, so the caller has nothing left to save.
    EXPECT_FALSE(context().hasChanges());

    // A target inside a merged category's subtree survives the merge.
    auto parent = category(QStringLiteral("Home"));
    auto inner = category(QStringLiteral("Rent"), parent);
    // Here the target is given and is itself a child of the other category. Deleting the parent
    // must not take it along, and it ends up without a parent.
    EXPECT_TRUE(facade->mergeCategories({parent, inner}, inner));
    EXPECT_TRUE(parent->isDeleted());
    EXPECT_FALSE(inner->isDeleted());
    EXPECT_FALSE(inner->parentCategory());
}

TEST_F(FacadeRemaindersTest, RefundLinksThatLostTheirExpenseAreFoundAndMendedForSyncingUsers)
{
    // Having a sync login is what sets this user apart from the local one, whose broken link must
    // not be reported.
    user->setSyncLogin(QStringLiteral("me@example.org"));
    auto local = facade->createUser();
    auto mine = cash(QStringLiteral("Mine"));
    auto theirs = facade->createCashAccountForUser(local, QStringLiteral("Theirs"), QString(), 0.0, QStringLiteral("USD"), 0, -1, false,
                                                   false, {}, true, QString(), {}, std::nullopt, false);
    // Builds a refund and its link but sets no withdraw transaction, which is exactly the state
    // that the search for empty links looks for.
    auto link = [&](const std::shared_ptr<TLAccount>& account) {
        auto refund = context().insertNewObject<RefundTransaction>();
        account->addTransactionsHistoryObject(refund);
        auto l = context().insertNewObject<WithdrawRefundTransactionLink>();
        l->setRefundTransaction(refund);
        return l;
    };
    auto lost = link(mine);
    auto other = link(mine);
    auto localLost = link(theirs);
    auto expense = context().insertNewObject<WithdrawTransaction>();
    mine->addTransactionsHistoryObject(expense);
    facade->saveData();

    auto empty = facade->emptyRefundWithdrawLinks();
    // Two of the three links are expected, lost and other; the count below shows that the third,
    // of the user without a login, is not among them.
    EXPECT_EQ(empty.size(), 2u);
    EXPECT_EQ(std::count(empty.begin(), empty.end(), localLost), 0);

    // Each pair names a refund and the expense to link it to, by GID. The pair with an unknown
    // refund must be passed over without disturbing the valid one.
    facade->fixRefundWthdrawLinks({{lost->refundTransaction()->GID(), expense->GID()}, {QStringLiteral("unknown"), expense->GID()}});
    EXPECT_EQ(lost->withdrawTransaction(), expense);
    EXPECT_FALSE(other->withdrawTransaction());
    // Only the link called other is still empty, as no pair named its refund.
    EXPECT_EQ(facade->emptyRefundWithdrawLinks().size(), 1u);
    EXPECT_TRUE(context().hasChanges()); // the caller saves
}

TEST_F(FacadeRemaindersTest, ReloadingBudgetsAnnouncesEachBudgetOfTheUser)
{
    auto first = facade->dataAccessor()->createManagedObject<Budget>();
    first->setUser(user);
    auto second = facade->dataAccessor()->createManagedObject<Budget>();
    second->setUser(user);
    auto foreign = facade->dataAccessor()->createManagedObject<Budget>();
    // Belongs to a newly created user, so reloading must not announce it.
    foreign->setUser(facade->createUser());
    facade->saveData();
    // Forgets whatever was recorded while the budgets were created and saved, so that the exact
    // lists below hold only what the reload announces: one event for each budget of this user.
    events.clear();
    facade->reloadBudgets();
    EXPECT_EQ(eventNamesFor(first), (std::vector<QString>{"Budget changed"}));
    EXPECT_EQ(eventNamesFor(second), (std::vector<QString>{"Budget changed"}));
    EXPECT_TRUE(eventNamesFor(foreign).empty());
}
