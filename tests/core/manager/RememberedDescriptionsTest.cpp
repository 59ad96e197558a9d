/*
 * Checks how an account remembers the descriptions of its transactions, so that they can be
 * offered again. A use goes in through the facade with a text, a date, categories and a payee, and
 * lands in one of four lists by kind: withdrawal, deposit, transfer or reconcile. When the list
 * already holds the same text with the same payee, that item is updated and moved to the end
 * instead of a new one being added. The last test holds this rule against a plain search through
 * the list over many random steps.
 */
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "platform/foundation/UserDefaults.h"

#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace {

class RememberedDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade("descs");
        account = facade->dataAccessor()->createManagedObject<TLAccount>();
        account->setName("Checking");
        p = payee("Grocer");
        q = payee("Bakery");
        food = category("Food");
        household = category("Household");
    }
    void TearDown() override
    {
        // The manager goes before the clock and the subsystems it was started with are reset.
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
    }
    std::shared_ptr<Payee> payee(const QString& name)
    {
        auto o = facade->dataAccessor()->createManagedObject<Payee>();
        o->setName(name);
        return o;
    }
    std::shared_ptr<TLCategory> category(const QString& name)
    {
        auto o = facade->dataAccessor()->createManagedObject<TLCategory>();
        o->setName(name);
        return o;
    }
    // Gives the category names of an item in the order of their assignment numbers, so that tests
    // do not depend on the order in which the lines are stored. It also checks on the way that a
    // remembered line carries no amount. That check is an EXPECT because the fatal ASSERT forms
    // can't be used in a function that returns a value.
    static std::vector<QString> namesOf(const std::shared_ptr<StringHistoryItem>& item)
    {
        std::vector<std::pair<qint64, QString>> lines;
        for (const auto& line : item->categoriesAssigments()) {
            EXPECT_FALSE(line->hasAmount());
            lines.emplace_back(line->assigmentNumber(), line->category()->name());
        }
        // Pairs compare by number first and by name just when the numbers are equal.
        std::sort(lines.begin(), lines.end());
        std::vector<QString> out;
        for (auto& l : lines)
            out.push_back(l.second);
        return out;
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account;
    std::shared_ptr<Payee> p, q;
    std::shared_ptr<TLCategory> food, household;
};

TEST_F(RememberedDescriptionsTest, SameTextAndPayeeMovesToTheNewDateWithTheNewCategoriesAndCase)
{
    facade->addWithdrawTransactionDescToHistory("Weekly shop", account, Date(1000), {food}, p);
    // The same text in another case, with the same payee, counts as the same description.
    facade->addWithdrawTransactionDescToHistory("WEEKLY Shop", account, Date(2000), {food, household}, p);
    const auto items = account->lastUsedWithdrawDescsHistory();
    ASSERT_EQ(items.size(), 1u);
    // The spelling of the latest use replaces the older one, as do its date and categories.
    EXPECT_EQ(items[0]->string(), QStringLiteral("WEEKLY Shop"));
    EXPECT_EQ(items[0]->date(), OptionalDate(Date(2000)));
    EXPECT_EQ(items[0]->payee(), p);
    EXPECT_EQ(namesOf(items[0]), (std::vector<QString>{"Food", "Household"}));
    // Saved, and the replaced item left no stray rows behind.
    EXPECT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges());
    EXPECT_EQ(facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest("StringHistoryItem")), 1);
}

TEST_F(RememberedDescriptionsTest, OtherPayeeOrNullTextIsASeparateItem)
{
    facade->addDepositeTransactionDescToHistory("Salary", account, Date(1000), {}, p);
    facade->addDepositeTransactionDescToHistory("Salary", account, Date(1100), {}, q);
    // No payee is a value of its own: this item matches neither the one with p nor the one with q.
    facade->addDepositeTransactionDescToHistory("Salary", account, Date(1200), {}, nullptr);
    facade->addDepositeTransactionDescToHistory(QString(), account, Date(1300), {}, nullptr);
    // A null text does not match an earlier null text, so both stay. That makes three items for
    // "Salary" and two without text, five in all.
    facade->addDepositeTransactionDescToHistory(QString(), account, Date(1400), {}, nullptr);
    EXPECT_EQ(account->lastUsedDepositDescsHistory().size(), 5u);
    // An empty (not null) text replaces an earlier empty one with the same payee.
    facade->addDepositeTransactionDescToHistory("", account, Date(1500), {}, nullptr);
    facade->addDepositeTransactionDescToHistory("", account, Date(1600), {}, nullptr);
    // Still five, because Qt compares a null string as equal to an empty one. The first empty text
    // finds the null item from 1300 and takes it over; the second finds the one from 1400, which
    // then stands earlier in the list than the item just moved to the end.
    EXPECT_EQ(account->lastUsedDepositDescsHistory().size(), 5u);
}

TEST_F(RememberedDescriptionsTest, EachKindHasItsOwnList)
{
    facade->addWithdrawTransactionDescToHistory("Rent", account, Date(1), {food}, nullptr);
    facade->addTransferTransactionDescToHistory("Rent", account, Date(2), {}, nullptr);
    facade->addReconcileTransactionDescToHistory("Rent", account, Date(3), {}, nullptr);
    EXPECT_EQ(account->lastUsedWithdrawDescsHistory().size(), 1u);
    // The same text was remembered for three other kinds, and none of them shows up among the
    // deposits.
    EXPECT_EQ(account->lastUsedDepositDescsHistory().size(), 0u);
    EXPECT_EQ(account->lastUsedTransferDescsHistory().size(), 1u);
    EXPECT_EQ(account->lastUsedReconcileDescsHistory().size(), 1u);
}

// Remembering finds its duplicate by lookup and moves it to the end with
// the new use; the duplicate must stay the one a search through the list in
// order gives, whatever else changed the lists
// in between (items added twice from elsewhere, items taken out).
TEST_F(RememberedDescriptionsTest, DuplicatesAreFoundAsBySearchingTheListInOrder)
{
    using List = std::vector<std::shared_ptr<StringHistoryItem>>;
    // The lambda returns by value, so a call gives a copy of the list that later changes to the
    // account do not touch.
    auto withdraws = [&] { return account->lastUsedWithdrawDescsHistory(); };
    // The rule the facade has to agree with, in its simplest form: the first item in list order
    // with the same payee and the same text ignoring case. A null text has no duplicate. The
    // return type is spelled out because the returns would otherwise deduce different types.
    auto firstLike = [](const List& items, const QString& desc, const std::shared_ptr<Payee>& payee) -> std::shared_ptr<StringHistoryItem> {
        if (desc.isNull())
            return nullptr;
        for (const auto& i : items)
            if (i->payee() == payee && i->string().toLower() == desc.toLower())
                return i;
        return nullptr;
    };
    // Chosen to collide and to nearly collide: three spellings of one word, a text that differs
    // from another by a trailing space as well as case and so counts as different, and both an
    // empty and a null text.
    const QStringList texts{"Rent", "RENT", "rent", "Coffee", "coffee ", "", QString()};
    const std::shared_ptr<Payee> payees[] = {p, q, nullptr};
    // A fixed seed makes a failure repeatable; the step number in the messages then leads to the
    // same state again.
    std::mt19937 random(18);
    for (int step = 0; step < 400; ++step) {
        const QString desc = texts[int(random() % texts.size())];
        const auto& payee = payees[random() % 3];
        const int what = int(random() % 10);
        // One draw in ten removes an item, one adds an item past the facade, and the other eight
        // remember a use. A removal drawn while the list is empty falls through to remembering.
        if (what == 0 && !withdraws().empty()) {
            // Taken out from elsewhere.
            const List items = withdraws();
            account->removeLastUsedWithdrawDescsHistoryObject(items[random() % items.size()]);
            continue;
        }
        if (what == 1) {
            // Added from elsewhere, even when the list already holds it.
            auto item = facade->dataAccessor()->createStringHistoryItem(desc, Date(step));
            item->setPayee(payee);
            // This bypasses the duplicate check, so the list can hold several matches. It is the
            // reason why "first in order" has to be tested at all.
            account->addLastUsedWithdrawDescsHistoryObject(item);
            continue;
        }
        const List before = withdraws();
        // Has to be worked out before the call, since the facade changes the text of the very item
        // that is searched for and its place in the list.
        const auto duplicate = firstLike(before, desc, payee);
        facade->addWithdrawTransactionDescToHistory(desc, account, Date(step), {food}, payee);
        const List after = withdraws();
        // Fatal, because once the list has gone astray the later steps would just repeat the
        // failure.
        ASSERT_EQ(after.size(), before.size() + (duplicate ? 0 : 1)) << step;
        if (duplicate) {
            // The duplicate takes the new use: moved to the end, held once.
            EXPECT_EQ(after.back(), duplicate) << step;
            EXPECT_EQ(std::count(after.begin(), after.end(), duplicate), 1) << step;
        }
        // Null and empty texts compare equal here, so this check does not tell them apart.
        EXPECT_EQ(after.back()->string(), desc) << step;
        EXPECT_EQ(after.back()->payee(), payee) << step;
    }
}

} // namespace
