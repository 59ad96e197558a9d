/*
 * Checks a user's settings, form options, stored secrets, account groups and name lookups on the
 * fixture's book. The tests change objects through the fixture's user and accessor, then read back
 * derived values, record texts, or the saves and notices its facade has noted. The form tests call
 * configure() before they look up an option by name. Secrets take two paths: the sync password
 * goes to the secret store under the login, while card secrets stay in the book in sealed form.
 * Where the stored state matters, the test saves, reopens the store and fetches the objects again.
 */
#include "AccountsTestFixture.h"

#include "core/foundation/PinVerifier.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/AccountGroup.h"
#include "core/model/Category.h"
#include "core/model/CreditCard.h"
#include "core/model/Payee.h"
#include "core/model/StoredSecrets.h"
#include "core/model/Tag.h"
#include "core/foundation/AES.h"
#include "platform/crypto/SecretStore.h"
#include "platform/foundation/Configuration.h"

#include <QCryptographicHash>
#include <set>

TEST_F(AccountsTest, NewUserDefaultsAndTheFormTree)
{
    EXPECT_FALSE(user->syncEnabled());
    EXPECT_FALSE(user->syncPassword());
    EXPECT_FALSE(user->hasProtectionPassword());
    auto s = user->appSettings();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->currenciesToDisplay(), QStringLiteral("USD,EUR,GBP,AUD,CAD,JPY"));
    EXPECT_EQ(s->scheduledTransactionsHistorySortAttr(), QStringLiteral("firstWaitingExecuteDate"));
    s->configure();
    // The tree must have its ten options after the first call. The count is taken again after the
    // second one, because a configure() that added without looking would double them.
    EXPECT_EQ(s->customFormOptionsCount(), 10u);
    auto tags = s->topLevelOptionNamed(QStringLiteral("tags"));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->page(), 1);
    EXPECT_EQ(tags->position(), 4);
    EXPECT_EQ(s->tagsSeparator(), QStringLiteral(";"));
    EXPECT_EQ(s->memoSize().toInt(), 4);
    EXPECT_TRUE(s->useCurrency());
    s->configure();
    EXPECT_EQ(s->customFormOptionsCount(), 10u);  // a complete tree is left alone
    ASSERT_TRUE(save());

    auto check = s->topLevelOptionNamed(QStringLiteral("useCheckNumber"));
    check->setValue(0);
    // This option does not give back the 0 just set: value() returns the key of a help text, and
    // the record carries no value attribute for it.
    EXPECT_EQ(check->value().toString(), QStringLiteral("SETTINGS_CUSTOM_FORMS_CHECK_HELP"));
    EXPECT_FALSE(check->objectDataXML().contains(QStringLiteral("value=")));
    auto memoSize = s->customFormOptionWithName(QStringLiteral("memoSize"));
    // The new position is not taken over; this option stays at 0.
    memoSize->setPosition(5);
    EXPECT_EQ(memoSize->position(), 0);

    auto login = accessor->createUserWithSyncLogin(QStringLiteral("a@b.c"), QStringLiteral("secret"));
    EXPECT_EQ(accessor->getUserWithSyncLogin(QStringLiteral("a@b.c"), QStringLiteral("secret")), login);
    // The login is matched with its letter case, so a capital A finds nobody.
    EXPECT_FALSE(accessor->getUserWithSyncLogin(QStringLiteral("A@b.c")));
    // The fixture's own user has no sync login and is not counted.
    EXPECT_EQ(accessor->getSyncUsers()->size(), 1u);
}

TEST_F(AccountsTest, TagsOptionIsAddedAfterTheExtendedOptions)
{
    auto s = user->appSettings();
    s->configure();
    auto tags = s->topLevelOptionNamed(QStringLiteral("tags"));
    // The option is taken out of the settings and then deleted, so the next configure() finds a
    // tree that lacks only this one and has to fill the gap.
    s->removeCustomFormOptionsObject(tags);
    accessor->deleteManagedObject(tags);
    s->configure();
    EXPECT_EQ(s->topLevelOptionNamed(QStringLiteral("tags"))->position(), 4);
    for (auto& o : s->extendedFieldsOptions())
        o->setPage(0);
    s->removeCustomFormOptionsObject(s->topLevelOptionNamed(QStringLiteral("tags")));
    s->configure();
    // The extended options were moved to page 0 before, so none is left for the new option to
    // follow and it starts at 0 instead of 4.
    EXPECT_EQ(s->topLevelOptionNamed(QStringLiteral("tags"))->position(), 0);
}

TEST_F(AccountsTest, FormValidationCodesAndKeys)
{
    auto s = user->appSettings();
    s->configure();
    auto payee = s->usePayeeInFormOption(), desc = s->useDescriptionInFormOption(), cat = s->useCategoryInFormOption();
    std::optional<Error> error;
    // Validation only judges a proposed value and does not apply it, which is why the test sets
    // the values itself between the checks. Turning the payee off passes while description and
    // category are still on.
    EXPECT_TRUE(s->validateChangesForOption(payee, 0, &error));
    EXPECT_FALSE(error);
    payee->setValue(0);
    cat->setValue(0);
    // With payee and category off, the description is the last of the three fields that can
    // describe a transaction, so it may not be turned off.
    EXPECT_FALSE(s->validateChangesForOption(desc, 0, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 100);
    EXPECT_EQ(error->message, LSTR(QStringLiteral("CUSTOM_FORMS_SETTINGS_ERROR_SETTINGS")));
    desc->setValue(0);
    cat->setPage(1);
    EXPECT_FALSE(s->validateChangesForOption(cat, 1, &error));  // on the extended page it does not count

    auto tag = accessor->createTagWithName(QStringLiteral("a;b"));
    // The tag has to belong to this user, since the separator is checked against the user's tags.
    // A semicolon would cut "a;b" in two and is refused with code 101; a comma does not occur in
    // the name and passes.
    tag->setUser(user);
    auto sep = s->customFormOptionWithName(QStringLiteral("tagSeparator"));
    EXPECT_FALSE(s->validateChangesForOption(sep, QStringLiteral(";"), &error));
    EXPECT_EQ(error->code, 101);
    EXPECT_TRUE(error->message.contains(QLatin1Char(';')));
    EXPECT_TRUE(s->validateChangesForOption(sep, QStringLiteral(","), &error));

    std::optional<Error> move;
    // The amount has to stay on the basic page, and its refusal has a message of its own.
    // Proposing page 0, where it already is, passes further down.
    EXPECT_FALSE(s->validateOptionMoving(s->amountOption(), 1, &move));
    EXPECT_EQ(move->code, 100);
    EXPECT_EQ(move->message, LSTR(QStringLiteral("CUSTOM_FORMS_BASIC_MOVE_ALERT_AMOUNT")));
    move.reset();
    // Turned on again, the description is now the only one of the three fields in use on the basic
    // page, so moving it to the extended page is refused.
    desc->setValue(1);
    EXPECT_FALSE(s->validateOptionMoving(desc, 1, &move));  // payee off, category on page 1
    EXPECT_EQ(move->message, LSTR(QStringLiteral("CUSTOM_FORMS_BASIC_MOVE_ALERT")));
    // The error pointer may be null when the caller only wants the verdict.
    EXPECT_TRUE(s->validateOptionMoving(s->amountOption(), 0, nullptr));
    EXPECT_TRUE(s->validateOptionMoving(cat, 1, nullptr));
}

TEST_F(AccountsTest, DisplayedCurrenciesFollowTheDefault)
{
    auto s = user->appSettings();
    s->setDefaultCurrency(QStringLiteral("EUR"));
    s->setCurrenciesToDisplay(QStringLiteral("USD,EUR,GBP"));
    // The default currency comes first and the others follow in alphabetical order, whatever the
    // order of the stored text.
    EXPECT_EQ(s->currenciesToDisplayArray(), (QStringList{"EUR", "GBP", "USD"}));
    s->setDefaultCurrency(QStringLiteral("JPY"));
    // A default that is not in the stored list is still shown, ahead of the three stored ones.
    EXPECT_EQ(s->currenciesToDisplayArray(), (QStringList{"JPY", "EUR", "GBP", "USD"}));
    EXPECT_TRUE(s->isCurrencyInDisplayList(QStringLiteral("JPY")));
    s->addCurrencyToDisplayList(QStringLiteral("JPY"));
    // The default already counts as displayed, so adding it leaves the stored text unchanged.
    EXPECT_EQ(s->currenciesToDisplay(), QStringLiteral("USD,EUR,GBP"));
    s->setDefaultCurrency(QStringLiteral("EUR"));
    s->removeCurrencyFromDisplayList(QStringLiteral("GBP"));
    // Removal writes the list back in display order: EUR as the default, then USD, with the
    // earlier order of the text gone.
    EXPECT_EQ(s->currenciesToDisplay(), QStringLiteral("EUR,USD"));
    s->setCurrenciesToDisplay(QString());
    // An empty list stays empty; the default is not added to it.
    EXPECT_TRUE(s->currenciesToDisplayArray().isEmpty());
}

TEST_F(AccountsTest, SecretsAreEncipheredAndNeverPlainAtRest)
{
    // Only a verifier is kept of the PIN; a stored text that is none counts as no PIN.
    const QString verifier = pin_verifier::derive(QStringLiteral("123"));
    user->setProtectionVerifier(QStringLiteral("123"));
    EXPECT_FALSE(user->hasProtectionPassword());
    user->setProtectionVerifier(verifier);
    EXPECT_TRUE(user->hasProtectionPassword());
    EXPECT_EQ(user->storedProtectionPassword(), verifier);
    // The sync password never enters the book: it lives in the secret store under the login.
    user->setSyncLogin(QStringLiteral("ann@example.com"));
    // The login has to be set first, because the key in the secret store is built from it.
    user->setSyncPassword(QStringLiteral("pa55word"));
    EXPECT_TRUE(user->storedSyncPassword().isEmpty());
    EXPECT_EQ(user->syncPassword(), QStringLiteral("pa55word"));
    EXPECT_EQ(platform::crypto::SecretStore::shared().read(stored_secrets::syncPasswordKey(QStringLiteral("ann@example.com"))),
              QByteArray("pa55word"));
    user->setSyncPassword(std::nullopt);
    EXPECT_FALSE(user->syncPassword());

    user->setSyncUserId(42);
    user->setTouchIDEnabled(true);
    EXPECT_TRUE(facade->posted.contains(QStringLiteral("User settings changed")));
    EXPECT_EQ(user->protectinoPasswordSettingsGID(), QStringLiteral("42_protection_password"));
    // The number before the underscore is the sync user id set above, and enabled reflects the
    // touch ID switch. The value is the verifier, so the PIN itself does not travel in this
    // record.
    EXPECT_EQ(user->protectinoPasswordSettingsDataXML(),
              QStringLiteral("<objectData objectGID='42_protection_password' key='protectionPassword' value='%1' enabled='1'></objectData>").arg(verifier));
    user->setProtectionVerifier(QString());
    EXPECT_TRUE(user->protectinoPasswordSettingsDataXML().contains(QStringLiteral("value=''")));

    auto card = accessor->createCreditCard(4, account(), QStringLiteral("4111111111111111"), QStringLiteral("A B"), std::nullopt, QStringLiteral("321"), {});
    EXPECT_EQ(card->number(), QStringLiteral("4111111111111111"));
    // The getter opens the stored text, while storedNumber() shows it as kept. Comparing the two
    // shows that the sealing happens on the way in.
    EXPECT_FALSE(card->storedNumber().contains(QStringLiteral("4111")));
    EXPECT_TRUE(stored_secrets::isDeviceSealed(card->storedNumber()));
    EXPECT_NE(card->storedCcvCode(), QStringLiteral("321"));
    // The record is written from the opened values, so number and code appear in it in readable
    // form, unlike in the stored fields.
    EXPECT_TRUE(card->objectDataXML().contains(QStringLiteral("number='4111111111111111'")));
    EXPECT_TRUE(card->objectDataXML().contains(QStringLiteral("ccv_code='321'")));
    ASSERT_TRUE(save());
    store->reopen();
    auto cards = store->ctx().fetch<CreditCard>(FetchRequest(CreditCard::entityName()));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]->ccvCode(), QStringLiteral("321"));
    // A number an earlier store kept in plain reads back as stored.
    cards[0]->setValueForKey(QStringLiteral("number"), QStringLiteral("5500000000000004"));
    // Text that is not in sealed form is passed through unchanged.
    EXPECT_EQ(cards[0]->number(), QStringLiteral("5500000000000004"));
}

// A book of an earlier version: its sync password and card secrets were
// enciphered under the shipped key. They are read once, leave the book (the
// password) or are sealed again under this installation's key (the card),
// and still open after the store is reopened and the key read anew.
TEST_F(AccountsTest, SecretsOfAnEarlierVersionLeaveTheShippedKey)
{
    const QString oldKey = platform::configurationValue(QStringLiteral("StoredPasswordKey")).value_or(QString());
    // The rest of the test enciphers with this key, so it has to be configured; without it there
    // is nothing to check.
    ASSERT_FALSE(oldKey.isEmpty());
    // Makes a value in the older stored form: enciphered under the shipped key, then written as
    // base64.
    auto legacy = [&](const QString& text) { return QString::fromLatin1(AES::encryptString(text, oldKey)->toBase64()); };

    user->setSyncLogin(QStringLiteral("old@example.com"));
    // Set by key to place the old text directly in the field. The ordinary setter would send the
    // password to the secret store and leave nothing to move.
    user->setValueForKey(QStringLiteral("syncPassword"), legacy(QStringLiteral("s3cret!")));
    EXPECT_EQ(user->syncPassword(), QStringLiteral("s3cret!"));  // readable before the move
    EXPECT_TRUE(stored_secrets::moveLegacySyncPassword(*user));
    EXPECT_TRUE(user->storedSyncPassword().isEmpty());
    EXPECT_EQ(user->syncPassword(), QStringLiteral("s3cret!"));
    // The result tells whether anything was moved. The field is empty by now, so a second call has
    // nothing to do and the move can be repeated without harm.
    EXPECT_FALSE(stored_secrets::moveLegacySyncPassword(*user));

    auto card = accessor->createCreditCard(4, account(), QStringLiteral("1"), QStringLiteral("A B"), std::nullopt, QStringLiteral("1"), {});
    card->setValueForKey(QStringLiteral("number"), legacy(QStringLiteral("4000123412341234")));
    card->setValueForKey(QStringLiteral("ccvCode"), QStringLiteral("777"));  // kept in plain by an even older one
    EXPECT_EQ(card->number(), QStringLiteral("4000123412341234"));
    // One call handles both fields, though the number is in the enciphered older form and the code
    // is plain text. It returns true when it changed something, hence false the second time.
    EXPECT_TRUE(card->resealStoredSecrets());
    EXPECT_FALSE(card->resealStoredSecrets());
    EXPECT_TRUE(stored_secrets::isDeviceSealed(card->storedNumber()));
    EXPECT_TRUE(stored_secrets::isDeviceSealed(card->storedCcvCode()));
    // A value sealed for this device must not open as an old one, otherwise the two forms could be
    // mistaken for each other.
    EXPECT_FALSE(stored_secrets::openLegacy(card->storedNumber()));
    ASSERT_TRUE(save());
    store->reopen();
    // Drops the key held in memory. The reads below succeed only if the same key can be loaded
    // again from where it is kept.
    stored_secrets::forgetDeviceKey();
    auto cards = store->ctx().fetch<CreditCard>(FetchRequest(CreditCard::entityName()));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]->number(), QStringLiteral("4000123412341234"));
    EXPECT_EQ(cards[0]->ccvCode(), QStringLiteral("777"));
    // A sealed value that was altered opens to nothing rather than to garbage.
    QString altered = cards[0]->storedNumber();
    // One character near the end becomes A, or B if it was A already, so the text is certain to
    // differ from the original.
    altered[altered.size() - 3] = altered[altered.size() - 3] == QChar('A') ? QChar('B') : QChar('A');
    EXPECT_FALSE(stored_secrets::openForDevice(altered));
}

TEST_F(AccountsTest, GroupIdentifiersAndCardKinds)
{
    // The group's GID is "agr-" and the MD5 of the lower-cased name in hex, so spellings that
    // differ only in case give the same group. The older style is the bare hash, and an empty name
    // gives none.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("savings", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(TLAccountGroup::generateGIDForGroupName(QStringLiteral("Savings")), QStringLiteral("agr-") + md5);
    EXPECT_EQ(TLAccountGroup::generateGIDForGroupName(QStringLiteral("SAVINGS")), QStringLiteral("agr-") + md5);
    EXPECT_EQ(TLAccountGroup::generateOldStyleGIDForGroupName(QStringLiteral("Savings")), md5);
    EXPECT_FALSE(TLAccountGroup::generateGIDForGroupName(QString()));
    // The set drops repeats, so 200 entries at the end mean that no id was handed out twice, even
    // in a tight loop.
    std::set<qint64> ids;
    for (int i = 0; i < 200; ++i) {
        const qint64 id = TLAccountGroup::nextId();
        EXPECT_GE(id, 0);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 200u);

    EXPECT_EQ(CreditCard::creditCardsNames().size(), 16);
    EXPECT_EQ(CreditCard::creditCardsNames().front(), QStringLiteral("None...Select please"));
    // Kind 0 has a localized name of its own and does not use the first entry of the list, which
    // is a prompt.
    EXPECT_EQ(CreditCard::creditCardName(0), LSTR(QStringLiteral("BTN_NONE")));
    EXPECT_EQ(CreditCard::creditCardName(5), QStringLiteral("American Express"));
    EXPECT_EQ(CreditCard::creditCardsIconNameForType(10), QStringLiteral("cc_instapayments"));
    // Sixteen names make 0 to 15 the valid kinds, so 16 is the first one past the end. It and -1
    // both fall back to the icon for no card.
    EXPECT_EQ(CreditCard::creditCardsIconNameForType(16), QStringLiteral("cc_none"));
    EXPECT_EQ(CreditCard::creditCardsIconNameForType(-1), QStringLiteral("cc_none"));

    auto eur = account(QStringLiteral("EUR"));
    auto usd = account(QStringLiteral("USD"));
    auto g = accessor->createAccountGroup();
    g->setUser(user);
    eur->setOpeningBalance(100.0);
    usd->setOpeningBalance(50.0);
    eur->setGroupID(g->groupId());
    usd->setGroupID(g->groupId());
    // The accounts are in different currencies, and the balance here is the plain sum of 100 and
    // 50.
    EXPECT_DOUBLE_EQ(TLAccountGroup::balance(g), 150.0);
    user->appSettings()->setDefaultCurrency(QStringLiteral("GBP"));
    EXPECT_EQ(g->groupCurrency(), QStringLiteral("GBP"));
    user->appSettings()->setDefaultCurrency(QStringLiteral("CHF"));
    EXPECT_EQ(g->groupCurrency(), QStringLiteral("CHF"));
    // The fixture may have counted saves before this point, so the check is on the increase.
    // Changing the collapsed state saves once by itself and posts a notice.
    const int before = facade->saves;
    g->setIsCollapsed(false);
    EXPECT_EQ(facade->saves, before + 1);
    EXPECT_TRUE(facade->posted.contains(QStringLiteral("ACCOUNTGROUP changed")));
}

TEST_F(AccountsTest, UserListsAndPayeeLookups)
{
    auto p = accessor->createPayeeWithName(QStringLiteral("Café Rio"));
    p->setUser(user);
    // The lookup ignores the outer spaces and the letter case, accented letters included. The
    // case-sensitive one must not find the same text.
    EXPECT_EQ(user->findPayeeWithName(QStringLiteral("  CAFÉ RIO  ")), p);
    EXPECT_FALSE(user->findPayeeWithNameCaseSensitive(QStringLiteral("  CAFÉ RIO  ")));
    // The filter also ignores accents, so a plain "cafe" finds "Café Rio".
    EXPECT_EQ(User::filteredPayeesArray(QStringLiteral("cafe"), user->payees()).size(), 1u);

    // The creator returns a more general pointer, so the result is cast to reach setUser. A null
    // parent makes a top-level category.
    auto cat = [&](const char* n, int order, const std::shared_ptr<TLCategory>& parent) {
        auto c = std::dynamic_pointer_cast<TLCategory>(accessor->createCategoryWithName(QString::fromLatin1(n), {}, parent, order, 0));
        c->setUser(user);
        return c;
    };
    auto a = cat("A", 1, nullptr);
    cat("B", 0, nullptr);
    cat("A2", 1, a);
    cat("A1", 0, a);
    QStringList names;
    for (auto& c : user->categoriesFlatArray())
        names << c->name();
    // Siblings are sorted by their order number and each parent is followed at once by its
    // children: B has 0 and A has 1, then come A1 and A2 beneath A.
    EXPECT_EQ(names, (QStringList{"B", "A", "A1", "A2"}));
    auto fake = accessor->createCategoryWithName(LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS")), {}, a, 0, 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<CategoryFake>(fake));
    EXPECT_EQ(a->childCategoriesCount(), 2u);
}
