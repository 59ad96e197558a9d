/*
 * Drives creating, finding, renaming and deleting payees and tags through the shared facade, and
 * checks both the stored objects and the events that screens receive. The fixture records those
 * events in one shared list, so a test clears it right before the calls it wants to judge;
 * otherwise the events of its own preparations would be counted too. Transactions appear here in
 * two roles: as users of a payee or tag that has to be detached, and as unrelated objects whose
 * GIDs are already taken.
 */
#include "ReferenceDataFixture.h"

#include "core/foundation/MD5Addition.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"

namespace {

class PayeeTagTest : public ReferenceDataFixture {
protected:
    // Saves at once, so the new withdrawal is no longer a pending change when a test later checks
    // that an operation left nothing unsaved.
    std::shared_ptr<WithdrawTransaction> spend()
    {
        auto t = context().insertNewObject<WithdrawTransaction>();
        facade->saveData();
        return t;
    }
};

} // namespace

TEST_F(PayeeTagTest, PayeesGetNameDerivedGIDsWithSuffixesAndDuplicatesAreFoundAgain)
{
    // The GID comes from the trimmed, lower-cased name, so the name "  Acme  " used below is
    // hashed as "acme".
    const QString digest = stringFromMD5(QStringLiteral("acme"));
    // Other objects already hold the digest and the digest with "-1".
    context().insertNewObject<WithdrawTransaction>()->setGID(digest.toUpper());
    context().insertNewObject<WithdrawTransaction>()->setGID(digest + QStringLiteral("-1"));
    events.clear();
    auto acme = facade->createPayeeForUser(user, QStringLiteral("  Acme  "));
    ASSERT_NE(acme, nullptr);
    // The plain digest is taken, although it was stored in upper case, and so is the one ending in
    // "-1". The next free suffix is therefore 2. The objects in the way are withdrawals, which
    // shows that GIDs have to be unique across kinds of objects and not just among payees.
    EXPECT_EQ(acme->GID(), digest + QStringLiteral("-2"));
    EXPECT_EQ(acme->name(), QStringLiteral("Acme"));
    EXPECT_EQ(eventNames(), std::vector<QString>{QStringLiteral("Payee created")});
    // Creating a payee saves by itself; the caller needs no saveData of its own.
    EXPECT_FALSE(context().hasChanges());

    events.clear();
    // The existing payee is found by its name without regard to case or outer spaces. The digest
    // of the name could not identify it, because that GID belongs to a withdrawal and the payee
    // carries the suffixed one.
    EXPECT_EQ(facade->createPayeeForUser(user, QStringLiteral(" ACME ")), acme);
    // Both kinds of quotes and a letter outside ASCII are in the name, so it must reach the hash
    // and the lookup unaltered except for its case.
    const QString spaced = QStringLiteral("Zoë \"the\" O'Brien");
    auto zoe = facade->createPayeeForUser(user, spaced);
    EXPECT_EQ(zoe->GID(), stringFromMD5(spaced.toLower()));
    QString noBreak = spaced;
    // U+00A0 looks like a space but is another character. A name that differs just in this way
    // must lead to the same payee and not to a second one.
    noBreak.replace(QLatin1Char(' '), QChar(0x00A0));
    EXPECT_EQ(facade->createPayeeForUser(user, noBreak), zoe);
    // Nothing is left of a blank name after trimming, so no payee is made and the result is null.
    EXPECT_EQ(facade->createPayeeForUser(user, QStringLiteral("   ")), nullptr);
    // Of the four calls since the list was cleared, just the one that made the new payee announces
    // anything; finding an existing one and refusing a blank name are silent.
    EXPECT_EQ(eventNames(), std::vector<QString>{QStringLiteral("Payee created")});
}

TEST_F(PayeeTagTest, RenamingAndDeletingAPayeeAnnounceAsTheProtocolVersionSays)
{
    auto payee = facade->createPayeeForUser(user, QStringLiteral("Shop"));
    auto t = spend();
    t->setPayee(payee);
    // The link between payee and transaction is saved before the loop, so the rename has a
    // transaction to report.
    facade->saveData();

    // With version 1 a rename also reports the transaction that uses the payee; with version 2 it
    // reports the payee alone. The number is added to the name so that both rounds are real
    // changes.
    for (int version : {1, 2}) {
        facade->setSyncServiceVersion(version);
        events.clear();
        facade->updatePayee(payee, QStringLiteral("  Shop ") + QString::number(version));
        std::vector<QString> expected{QStringLiteral("Payee changed")};
        if (version == 1)
            expected.push_back(QStringLiteral("Transaction changed"));
        EXPECT_EQ(eventNames(), expected) << version;
    }
    // The second round passed "  Shop 2", and the stored name has lost its leading spaces.
    EXPECT_EQ(payee->name(), QStringLiteral("Shop 2"));

    facade->setSyncServiceVersion(1);
    events.clear();
    facade->deletePayee(payee);
    // Deleting under version 1 gives three events in a fixed order: the payee itself, the
    // transaction that lost it, and a closing "Payee deleted" without an object. Observers must
    // therefore cope with a null object.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], std::make_pair(QStringLiteral("Payee deleted"), ObjectPtr(payee)));
    EXPECT_EQ(events[1], std::make_pair(QStringLiteral("Transaction changed"), ObjectPtr(t)));
    EXPECT_EQ(events[2], std::make_pair(QStringLiteral("Payee deleted"), ObjectPtr()));
    // The transaction outlives its payee and is left with none.
    EXPECT_EQ(t->payee(), nullptr);
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(PayeeTagTest, BulkDeletionKeepsScreensQuietAndEndsWithUserSwitched)
{
    auto a = facade->createPayeeForUser(user, QStringLiteral("A"));
    auto b = facade->createPayeeForUser(user, QStringLiteral("B"));
    events.clear();
    facade->deletePayees({a, b});
    // The events of the single deletions are held back, and one "User switched" stands for the
    // whole batch.
    EXPECT_EQ(eventNames(), std::vector<QString>{QStringLiteral("User switched")});
    // The switch that held the events back must be off again afterwards, or later changes would go
    // unannounced.
    EXPECT_FALSE(facade->isExternalNotificationsDisabled());
    EXPECT_TRUE(user->payees().empty());
}

TEST_F(PayeeTagTest, IgnoreListMatchesBankPhrasesAnywhereIgnoringCase)
{
    EXPECT_TRUE(TalloraManager::isPayeeNameInIgnoreList(QStringLiteral("VISA debit card 1234")));
    EXPECT_TRUE(TalloraManager::isPayeeNameInIgnoreList(QStringLiteral("PAYPAL *SHOP")));
    EXPECT_FALSE(TalloraManager::isPayeeNameInIgnoreList(QStringLiteral("Corner Bakery")));
    // A null name contains no phrase, so it is not ignored.
    EXPECT_FALSE(TalloraManager::isPayeeNameInIgnoreList(QString()));
}

TEST_F(PayeeTagTest, TagsGetTagGIDsRefuseEmptyNamesAndFindDuplicates)
{
    // The result is dereferenced without a check, which needs a name that yields a GID. The name
    // here is in lower case while the tag below is "Travel", so the GID must not depend on case.
    const auto base = *Tag::generateGIDForTagName(QStringLiteral("travel"));
    context().insertNewObject<WithdrawTransaction>()->setGID(base);
    events.clear();
    auto travel = facade->createTagForUser(user, QStringLiteral("Travel"));
    ASSERT_NE(travel, nullptr);
    // The base GID is held by a withdrawal, so the tag gets the first suffix, "-1".
    EXPECT_EQ(travel->GID(), base + QStringLiteral("-1"));
    EXPECT_TRUE(travel->GID().startsWith(QStringLiteral("tag-")));
    EXPECT_EQ(facade->createTagForUser(user, QStringLiteral("  travel ")), travel);
    EXPECT_EQ(facade->createTagForUser(user, QStringLiteral("    ")), nullptr);
    // Finding the duplicate and refusing the blank name add no events to the one for the new tag.
    EXPECT_EQ(eventNames(), std::vector<QString>{QStringLiteral("Tag created")});

    EXPECT_EQ(facade->tagWithName(QStringLiteral("TRAVEL")), travel);
    // The two lookups differ just in case: "TRAVEL" finds the tag through tagWithName, while the
    // case-sensitive one wants the spelling as stored.
    EXPECT_EQ(facade->tagWithNameCaseSensitive(QStringLiteral("TRAVEL")), nullptr);
    EXPECT_EQ(facade->tagWithNameCaseSensitive(QStringLiteral("Travel")), travel);

    const QString odd = QStringLiteral("\"Ölkeller\" & 'Bär'");
    auto oddTag = facade->createTagForUser(user, odd);
    // Ignoring case has to work beyond ASCII: "Ölkeller" and "Bär" are looked up as "ÖLKELLER" and
    // "BÄR", with the quotes and the ampersand in place.
    EXPECT_EQ(facade->tagWithName(odd.toUpper()), oddTag);
}

TEST_F(PayeeTagTest, DeletingATagDetachesItFromEveryTransactionAndAnnouncesOnce)
{
    auto tag = facade->createTagForUser(user, QStringLiteral("Trip"));
    std::vector<std::shared_ptr<WithdrawTransaction>> spent{spend(), spend(), spend()};
    for (const auto& t : spent)
        t->addTagsObject(tag);
    facade->saveData();
    events.clear();
    facade->updateTag(tag, QStringLiteral(" Journey "));
    EXPECT_EQ(tag->name(), QStringLiteral("Journey"));
    // Three transactions carry the tag, yet renaming it gives one event and no "Transaction
    // changed".
    EXPECT_EQ(eventNames(), std::vector<QString>{QStringLiteral("Tag changed")});

    events.clear();
    facade->deleteTag(tag);
    // One event for the tag, which comes first, and one for each of the three transactions. The
    // order among the transactions is left open, as the loop below compares names alone.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].first, QStringLiteral("Tag deleted"));
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(events[i].first, QStringLiteral("Transaction changed"));
    for (const auto& t : spent)
        EXPECT_TRUE(t->tags().empty());
    EXPECT_FALSE(context().hasChanges());
}
