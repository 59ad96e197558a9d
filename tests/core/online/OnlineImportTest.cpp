// The user's categories for a provider's categories, and the rules by which
// fetched transactions become the user's transactions.
#include "OnlineFixture.h"
#include "core/model/Category.h"
#include "core/model/CategoryCodes.h"

#include <random>

namespace {
// Category types as the facade takes them. A lookup for one type does not return a category of the
// other, even when its link matches.
constexpr int kExpense = 1;
constexpr int kIncome = 2;
} // namespace

class OnlineImportTest : public OnlineFixture {
protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        // With the gate closed, passes wait, and the tests drive the import by calling the facade
        // themselves.
        closeSyncGate();
        service = OnlineBankServicesFactory::serviceById(scripted::kServiceId);
    }
    std::shared_ptr<TLCategory> category(const QString& name, int type, const std::shared_ptr<TLCategory>& parent = nullptr)
    {
        return facade->createCategoryForUser(user, name, QStringLiteral("icon"), parent, type);
    }
    std::shared_ptr<TLAccount> linkedEmpty()
    {
        // The empty pass is queued before linking so that the first fetch has an answer and brings
        // no transactions. The account comes back with its online account attached, which the
        // import and the list of deleted identifiers need.
        scriptPass(0, {}, {});
        link(checking);
        run();
        return checking;
    }
    OnlineBankServicePtr service;
};

// Follows a provider code through its possible answers: a link, the mapping list, then a new
// category. The steps build on each other: Misc keeps its link to "cat01" to the end, and later
// checks depend on that.
TEST_F(OnlineImportTest, ProviderCodesFindLinkedMappedOrNewCategories)
{
    auto tuckshop = category(QStringLiteral("Tuckshop"), kExpense);
    auto misc = category(QStringLiteral("Misc"), kExpense);
    auto incomeLinked = category(QStringLiteral("Wages"), kIncome);
    // A link is made of the provider's code and its prefix. This one sits on an income category,
    // so the expense lookup for "salary" below must come back empty.
    incomeLinked->addOnlineLinkID(QStringLiteral("salary"), scripted::kGIDPrefix);

    // The mapping list names Tuckshop for "food".
    EXPECT_EQ(facade->findCategoryToBeUsedForOnlineCategory(QStringLiteral("cat01"), kExpense, false, service), tuckshop);
    // A link wins over the list; a category of the other type is not looked at.
    misc->addOnlineLinkID(QStringLiteral("cat01"), scripted::kGIDPrefix);
    EXPECT_EQ(facade->findCategoryToBeUsedForOnlineCategory(QStringLiteral("cat01"), kExpense, false, service), misc);
    EXPECT_EQ(facade->findCategoryToBeUsedForOnlineCategory(QStringLiteral("salary"), kExpense, false, service), nullptr);

    // A mapped child category comes with its parent; the next lookup finds it by its link.
    const auto made = facade->createCategoriesWithNames({QStringLiteral("cat02"), QStringLiteral("xyz"), QStringLiteral("Tuckshop")}, 1, kExpense,
                                                        true, service);
    // There is one result per requested name, in the order asked, which is why the checks can go
    // by index. "cat02" is in the mapping list, while "xyz" is not and becomes a top-level
    // category named after the code itself.
    ASSERT_EQ(made.size(), 3u);
    ASSERT_TRUE(made[0] && made[0]->parentCategory());
    EXPECT_EQ(made[0]->name(), QStringLiteral("Lodging"));
    EXPECT_EQ(made[0]->imageFileName(), QStringLiteral("icon_rent"));
    EXPECT_EQ(made[0]->parentCategory()->name(), QStringLiteral("Dwelling"));
    EXPECT_EQ(made[0]->parentCategory()->imageFileName(), QStringLiteral("tl2_category_icon_179"));
    ASSERT_TRUE(made[1]);
    EXPECT_EQ(made[1]->name(), QStringLiteral("xyz"));
    EXPECT_EQ(made[1]->parentCategory(), nullptr);
    // The list still says Lodging, so after the rename a search by name would miss this category.
    // Finding it shows that creating it also stored the link.
    made[0]->setName(QStringLiteral("Flat"));
    EXPECT_EQ(facade->findCategoryToBeUsedForOnlineCategory(QStringLiteral("cat02"), kExpense, false, service), made[0]);

    // A category with children resolves to its "Other" child, which may not be made without permission.
    auto parent = category(QStringLiteral("Outings"), kExpense);
    category(QStringLiteral("Cinema"), kExpense, parent);
    parent->addOnlineLinkID(QStringLiteral("fun"), scripted::kGIDPrefix);
    // The false forbids making categories. "fun" leads to Outings, which has a child but no
    // "Other" yet, so its slot is null; "cat01" is still answered through its link, so one refusal
    // does not spoil the rest of the batch.
    const auto refused = facade->createCategoriesWithNames({QStringLiteral("fun"), QStringLiteral("cat01")}, 1, kExpense, false, service);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], nullptr);
    EXPECT_EQ(refused[1], misc);
    // The same code with permission: the "Other" child is now made under Outings and returned.
    auto other = facade->findCategoryToBeUsedForOnlineCategory(QStringLiteral("fun"), kExpense, true, service);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->parentCategory(), parent);

    // Names of the system (meaning 0) are looked up ignoring case.
    auto lowerFood = category(QStringLiteral("snacks"), kExpense);
    // Creation is forbidden here too, so the answer can only be the existing category or null, not
    // a second one spelled differently.
    EXPECT_EQ(facade->createCategoriesWithNames({QStringLiteral("Snacks")}, 0, kExpense, false, service).front(), lowerFood);

    // The way back: a category (or the "Other" child of one) to its list entry.
    auto lodgingEntry = facade->findLinkedSECategoryFromPlist(facade->createCategoryForUser(user, QStringLiteral("Lodging"), QString(),
                                                                                            made[0]->parentCategory(), kExpense),
                                                              service);
    // The original child was renamed to Flat, so a new Lodging was made under the same parent. It
    // was given no link, so its entry is found through its name.
    ASSERT_TRUE(lodgingEntry);
    EXPECT_EQ(lodgingEntry->serviceCategoryCode, QStringLiteral("cat02"));
    auto tuckOther = facade->createOthersCategoryInCategory(tuckshop);
    ASSERT_TRUE(tuckOther);
    auto foodEntry = facade->findLinkedSECategoryFromPlist(tuckOther, service);
    ASSERT_TRUE(foodEntry);
    EXPECT_EQ(foodEntry->serviceCategoryCode, QStringLiteral("cat01"));
    // Misc is linked to "cat01", yet no list entry names it. The way back therefore does not
    // follow links.
    EXPECT_EQ(facade->findLinkedSECategoryFromPlist(misc, service), nullptr);
}

// Six fetched records, each but the repeated one showing a different rule, become five
// transactions. The batch is handed to the facade directly, without a pass.
TEST_F(OnlineImportTest, FetchedTransactionsFollowTheCreationRules)
{
    auto account = linkedEmpty();
    // Tuckshop does not exist in this test. With this setting the import may create it from the
    // mapping entry for "cat01".
    account->setAutoCreateNewOBCategories(true);
    // A transaction elsewhere already holds the plain GID of 501, and of its first suffix.
    auto other = newAccount(QStringLiteral("Other"), 0);
    // Occupies the identifiers ending in "-501" and "-501_1". They contain the linked account's
    // GID although they belong to another account, so a free identifier has to be sought beyond
    // the account itself; the import then takes "-501_2".
    for (const QString& suffix : {QString(), QStringLiteral("_1")}) {
        auto t = facade->createDepositTransactionForAccount(other, QStringLiteral("scripted-%1-501%2").arg(account->GID(), suffix), QString(),
                                                            QString(), QStringLiteral("EUR"), 1, 1, 1, 0, at(0), {}, {}, QString(), {}, QString(), {},
                                                            QString());
        ASSERT_TRUE(t);
    }
    auto withCategory = scripted::fetched(QStringLiteral("502"), -8, at(10), false, QStringLiteral("Kiosk"));
    withCategory->payeeName = QStringLiteral("Kiosk Ltd");
    // Names and amounts are parallel lists: the whole -8 goes to "cat01". Meaning 1 marks the
    // names as provider codes, where 0 would mean names of the system.
    withCategory->categoriesNames = {QStringLiteral("cat01")};
    withCategory->categoriesMoney = {-8.0};
    withCategory->categoriesNamesMeaning = 1;
    auto ignored = scripted::fetched(QStringLiteral("503"), -2, at(11));
    // A payee text that the import does not turn into a payee: the transaction is stored but its
    // payee is null, whereas "Kiosk Ltd" above is kept.
    ignored->payeeName = QStringLiteral("Card purchase 7781");
    // Zero is neither money in nor money out; the check below settles that it becomes a deposit.
    auto zero = scripted::fetched(QStringLiteral("504"), 0, at(12));
    auto noOriginal = scripted::fetched(QStringLiteral("505"), -6, at(13));
    // No exchange rate can be worked out from an original amount of 0, so the stored rate is
    // expected to be 1.
    noOriginal->originalAmount = 0;
    // 501 stands at both ends of the batch. The repeat must be recognised within the same call,
    // not only against what was stored before.
    const FetchedTransactions batch = {scripted::fetched(QStringLiteral("501"), -3, at(9)), withCategory, ignored, zero, noOriginal,
                                       scripted::fetched(QStringLiteral("501"), -3, at(9))};
    // Linking has already caused events; without this the balance count below would include them.
    clearEvents();
    EXPECT_TRUE(facade->createOnlineBankFetchedTransactions(batch, nullptr, account, false, nullptr, service));

    EXPECT_EQ(downloaded(account).size(), 5u);  // 501 once
    auto first = byBankId(account, QStringLiteral("501"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GID(), QStringLiteral("scripted-%1-501_2").arg(account->GID()));
    auto categorised = byBankId(account, QStringLiteral("502"));
    ASSERT_TRUE(categorised);
    ASSERT_EQ(categorised->categoriesArray().size(), 1u);
    EXPECT_EQ(categorised->categoriesArray().front()->name(), QStringLiteral("Tuckshop"));
    EXPECT_EQ(categorised->payeeNameValue(), QStringLiteral("Kiosk Ltd"));
    EXPECT_EQ(byBankId(account, QStringLiteral("503"))->payee(), nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<DepositTransaction>(byBankId(account, QStringLiteral("504"))));
    EXPECT_DOUBLE_EQ(byBankId(account, QStringLiteral("505"))->originalExchangeRate(), 1.0);
    // Five new transactions cause a single balance event. The three checks after it make sure that
    // notifications, saving and balance recalculation are switched on again when the import ends;
    // left off, later changes would go unseen or unsaved.
    EXPECT_EQ(count(tallora_events::AccountBallanceChanged), 1);
    EXPECT_FALSE(facade->isExternalNotificationsDisabled());
    EXPECT_TRUE(facade->isDataSavingEnabled());
    EXPECT_FALSE(account->isBalanceRecalculationDisabled());

    // Without auto-categorisation the bank's names are not used at all.
    account->setAutoCategorizeOBTransactions(false);
    // Built like 502 apart from the payee name, so the missing category can only come from the
    // changed setting.
    auto plain = scripted::fetched(QStringLiteral("506"), -8, at(20), false, QStringLiteral("Kiosk"));
    plain->categoriesNames = {QStringLiteral("cat01")};
    plain->categoriesMoney = {-8.0};
    plain->categoriesNamesMeaning = 1;
    facade->createOnlineBankFetchedTransactions({plain}, nullptr, account, false, nullptr, service);
    ASSERT_TRUE(byBankId(account, QStringLiteral("506")));
    EXPECT_TRUE(byBankId(account, QStringLiteral("506"))->categoriesArray().empty());
}

TEST_F(OnlineImportTest, PairingAndDuplicatesCompareAmountsAndDates)
{
    // The withdrawal is created with a positive 12.34, but amount() gives it with its sign. A
    // download of -12.34 therefore matches, and one of +12.34 does not.
    auto account = linkedEmpty();
    auto stored = facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("Shop"), QString(), QStringLiteral("EUR"), 12.34,
                                                              std::nullopt, 12.34, 0, at(0), {}, {}, QString(), {}, QString(), {}, QString());
    // The offset moves the download, not the stored row: "two days before" means the stored row is
    // two days older. Pairing allows up to three days (259200 s) and a difference under 0.0001, so
    // 4 * 86400 = 345600 s and 0.0002 fail while 0.00005 passes.
    struct Case {
        const char* what;
        double amount;
        double offset;
        bool paired;
    } cases[] = {
        {"two days before", -12.34, 2 * 86400, true},
        {"four days before", -12.34, 4 * 86400, false},
        {"0.0002 off", -12.3402, 0, false},
        {"0.00005 off", -12.34005, 0, true},
        {"money in", 12.34, 0, false},
    };
    for (const auto& c : cases) {
        TalloraManager::TransactionList pairedStored;
        TalloraManager::FDITransactionList pairedFetched;
        facade->findTransactionsToUpdateTLTransactions({stored}, {scripted::fetched(QStringLiteral("9"), c.amount, at(c.offset))}, pairedStored,
                                                       pairedFetched);
        EXPECT_EQ(pairedStored.size(), c.paired ? 1u : 0u) << c.what;
    }
    // Of two passing candidates the lower identifier in text order pairs.
    TalloraManager::TransactionList pairedStored;
    TalloraManager::FDITransactionList pairedFetched;
    // "9" is listed first and is the smaller number, yet "10" sorts first as text because '1'
    // comes before '9'. Neither list order nor numeric order decides.
    facade->findTransactionsToUpdateTLTransactions({stored},
                                                   {scripted::fetched(QStringLiteral("9"), -12.34, at(60)),
                                                    scripted::fetched(QStringLiteral("10"), -12.34, at(60))},
                                                   pairedStored, pairedFetched);
    ASSERT_EQ(pairedFetched.size(), 1u);
    EXPECT_EQ(pairedFetched.front()->ID, QStringLiteral("10"));
    // A deleted download is dropped and leaves the stored one unpaired.
    account->onlineBankAccount()->setDeletedOBTransactionsIDsArray({QStringLiteral("10")});
    // The two result lists still hold the pair from the call above. Finding them empty afterwards
    // shows that the call also clears its outputs.
    facade->findTransactionsToUpdateTLTransactions({stored}, {scripted::fetched(QStringLiteral("10"), -12.34, at(60))}, pairedStored, pairedFetched);
    EXPECT_TRUE(pairedStored.empty());

    // Duplicates: the same text at the same time; a case difference is another transaction.
    auto same = scripted::fetched(QStringLiteral("20"), -12.34, at(0), false, QStringLiteral("Shop"));
    auto otherCase = scripted::fetched(QStringLiteral("21"), -12.34, at(0), false, QStringLiteral("shop"));
    auto providerMarked = scripted::fetched(QStringLiteral("22"), -12.34, at(0), false, QStringLiteral("Else"));
    // The text differs from the stored one, so the mark alone could make this a duplicate.
    providerMarked->markedAsDuplicateByOBService = true;
    const auto dups = facade->findTransactionsDuplicatesInTransactions({stored}, {same, otherCase, providerMarked}, false, service);
    // The provider's mark counts only against a download, and the stored one was entered by hand.
    EXPECT_EQ(dups, (TalloraManager::FDITransactionList{same}));
}

TEST_F(OnlineImportTest, PairingOfManyRowsPicksWhatAScanOfEveryPairPicks)
{
    // Rows an hour apart at the finest over 20 days, four amounts: many
    // candidates per row, pairs exactly three days apart among them.
    auto account = linkedEmpty();
    // The engine's sequence for a given seed is fixed by the standard, so a failing run can be
    // repeated.
    std::mt19937 random(11);
    // Whole hours from 0 to 479. The coarse steps make gaps of exactly 72 hours likely, which
    // tests that the limit itself is included.
    const auto hour = [&] { return double(random() % (20 * 24)) * 3600.0; };
    TalloraManager::TransactionList stored;
    for (int i = 0; i < 60; ++i) {
        const double amount = 5.0 + double(random() % 4);
        stored.push_back(facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("Shop"), QString(), QStringLiteral("EUR"), amount,
                                                                     std::nullopt, amount, 0, at(hour()), {}, {}, QString(), {}, QString(), {},
                                                                     QString()));
    }
    TalloraManager::FDITransactionList fetched;
    // Identifiers run from 100 to 189, all three digits long, so text order and numeric order
    // agree here.
    for (int i = 0; i < 90; ++i)
        fetched.push_back(scripted::fetched(QString::number(100 + i), -(5.0 + double(random() % 4)), at(hour())));

    // Every stored row in its order takes the first free download, in
    // identifier order, within three days and of the same amount.
    TalloraManager::FDITransactionList byId = fetched;
    std::stable_sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a->ID < b->ID; });
    // A download can be used once. An earlier stored row may take one that lies closer to a later
    // row, and the expected result keeps that choice.
    std::vector<bool> taken(byId.size(), false);
    QStringList wanted;
    for (const auto& m : stored)
        for (size_t i = 0; i < byId.size(); ++i) {
            // A gap of exactly three days still pairs, because only a larger one is skipped; an
            // amount difference of 0.0001 or more does not.
            if (taken[i] || std::fabs(byId[i]->date()->timeIntervalSinceDate(*m->date())) > 3 * 86400.0 ||
                std::fabs(byId[i]->amount - m->amount()) >= 0.0001)
                continue;
            taken[i] = true;
            // Written as stored GID and download identifier, so the final comparison covers both
            // the pairs and their order.
            wanted << m->GID() + QLatin1Char('=') + byId[i]->ID;
            break;
        }
    TalloraManager::TransactionList pairedStored;
    TalloraManager::FDITransactionList pairedFetched;
    facade->findTransactionsToUpdateTLTransactions(stored, fetched, pairedStored, pairedFetched);
    QStringList found;
    // The two result lists are parallel: entry i of one belongs to entry i of the other.
    for (size_t i = 0; i < pairedStored.size(); ++i)
        found << pairedStored[i]->GID() + QLatin1Char('=') + pairedFetched[i]->ID;
    // Guards the test itself: with few or no pairs the two lists could agree without proving much.
    EXPECT_GT(wanted.size(), 30);
    EXPECT_EQ(found, wanted);
}
