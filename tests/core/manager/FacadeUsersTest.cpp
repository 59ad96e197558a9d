/*
 * Checks the life of users in the facade: creating, switching, deleting and making local, along
 * with their settings, PIN, language and link to the sync client. Each test runs on a fresh shared
 * facade, with one observer that collects the names of posted events in the order they arrive. A
 * test usually clears that list after its preparation, acts, and compares what was announced. Fake
 * subsystems are plugged in through FacadeSubsystems to count calls or to post events of their
 * own, which makes the order between facade and sync visible.
 */
#include "core/foundation/AES.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/PinVerifier.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/SyncCommand.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include "support/FacadeFixture.h"
#include "support/QuietSubsystems.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Counts how often a new user is given its first categories; the other calls do nothing, and the
// deletions report success.
struct CategoryMaker : ReferenceDataSubsystem {
    int created = 0;
    bool deleteAccount(const ObjectPtr&) override { return true; }
    bool deleteAccountGroup(const ObjectPtr&) override { return true; }
    void createInitialCategoriesForUser(const std::shared_ptr<User>&) override { ++created; }
    void renameInitialCategoriesNames() override {}
};

class FacadeUsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        categories = std::make_shared<CategoryMaker>();
        // Plugged in before the facade starts, so that categories made for a user during start-up
        // are counted too.
        FacadeSubsystems::setReferenceData(categories);
        facade = testsupport::startSharedFacade("users");
        // No event name is given, so this observer hears every event, whatever its name.
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) { events.push_back(n.name); });
    }
    void TearDown() override
    {
        // The observer's callback writes into this fixture, so it goes before the facade is taken
        // down and can't be called by anything posted meanwhile.
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    // Asks the store for the count instead of using getUser(), which can create a user and so
    // change what is being measured.
    qint64 usersInStore()
    {
        return facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest("User"));
    }
    std::shared_ptr<CategoryMaker> categories;
    TalloraManager* facade = nullptr;
    // Only its address is used, as the identity under which observers are added and removed; the
    // value means nothing.
    int screen = 0;
    std::vector<QString> events;
};

} // namespace

TEST_F(FacadeUsersTest, FirstStartCreatesOneLocalUserRecordsItAndGivesItCategories)
{
    auto user = facade->getUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(usersInStore(), 1);
    EXPECT_EQ(facade->getCommonSettings()->currentUser(), user);
    EXPECT_EQ(categories->created, 1);
    // A second request must find the recorded user: the same object comes back and the store still
    // holds one.
    EXPECT_EQ(facade->getUser(), user);
    EXPECT_EQ(usersInStore(), 1);
    EXPECT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges());  // saved by start-up
    EXPECT_EQ(facade->getLocalUser(), user);
}

TEST_F(FacadeUsersTest, WithoutACurrentUserTheLocalUserActsAsCurrentWithoutBeingRecorded)
{
    auto user = facade->getUser();
    // Clears the recorded user but leaves the user in the store, so getUser() can still find the
    // local one.
    facade->switchToUser(nullptr);
    EXPECT_EQ(facade->getCommonSettings()->currentUser(), nullptr);
    EXPECT_EQ(facade->getUser(), user);
    // Checked again after getUser(), because the request itself must not write the local user back
    // as current.
    EXPECT_EQ(facade->getCommonSettings()->currentUser(), nullptr);
    EXPECT_EQ(usersInStore(), 1);
}

TEST_F(FacadeUsersTest, SwitchingAnnouncesUserSwitchedAndRecordsTheLastActiveUser)
{
    auto user = facade->getUser();
    auto other = facade->createUser();
    // Start-up or the calls above may already have stored an id; removing it proves that the
    // switch writes it.
    UserDefaults::standardUserDefaults()->removeObjectForKey("LAST_ACTIVE_USER_ID_KEY");
    events.clear();
    facade->switchToUser(other);
    EXPECT_EQ(events, (std::vector<QString>{"User switched"}));
    EXPECT_EQ(facade->getUser(), other);
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->hasKey("LAST_ACTIVE_USER_ID_KEY"));
    // An event without a user removes the value.
    facade->switchToUser(nullptr);
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->hasKey("LAST_ACTIVE_USER_ID_KEY"));
    // switchToUser() saves by itself: the test never calls saveData().
    EXPECT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges());
}

TEST_F(FacadeUsersTest, DeletingTheCurrentUserLeavesNoneAndTheNextRequestCreatesANewOne)
{
    auto user = facade->getUser();
    events.clear();
    EXPECT_TRUE(facade->deleteUser(user));
    // Deleting the current user first switches away from it, so listeners hear of the switch
    // before the deletion.
    EXPECT_EQ(events, (std::vector<QString>{"User switched", "User deleted"}));
    EXPECT_EQ(usersInStore(), 0);
    auto fresh = facade->getUser();
    ASSERT_NE(fresh, nullptr);
    // Compares objects: the old user is still held by this test, so a new one can't share its
    // address.
    EXPECT_NE(fresh, user);
    // One set of categories for the first user and one for its replacement.
    EXPECT_EQ(categories->created, 2);
}

TEST_F(FacadeUsersTest, MakeUserLocalDropsQueuedCommandsAndAnsweresTheOldLogin)
{
    auto user = facade->getUser();
    // Stands for a change still waiting to be sent; makeUserLocal() has to drop it.
    auto command = facade->dataAccessor()->createManagedObject<SyncCommand>();
    ASSERT_NE(command, nullptr);
    command->setUser(user);
    // Saved first, so the command is a stored row and not just a pending insert when the user is
    // made local.
    ASSERT_TRUE(facade->saveData());
    facade->makeUserLocal(user);
    EXPECT_TRUE(facade->saveData());
    // The queue goes in later turns of the main loop, the copy on a worker.
    auto* context = facade->dataAccessor()->managedObjectContext();
    // Both results arrive later, so the loop is turned until the command count is 0 and the backup
    // file lies next to the store.
    EXPECT_TRUE(testsupport::spinUntil(
        [&] {
            return context->countForFetchRequest(FetchRequest("SyncCommand")) == 0 &&
                   QFileInfo::exists(DataAccessor::persistentStoreURL() + ".unsync_backup");
        },
        std::chrono::seconds(10)));
    // The later turns must also save what they delete, or the context would still have changes
    // here.
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(FacadeUsersTest, DeleteLocalUserDataPostsNothing)
{
    facade->getUser();
    events.clear();
    facade->deleteLocalUserData();
    EXPECT_TRUE(events.empty());
    // Posting is held back by a counter during the deletion; it has to be back at 0, or later
    // events would stay silent.
    EXPECT_EQ(facade->eventBus().notificationsEnablesCount(), 0);
}

TEST_F(FacadeUsersTest, SortFieldIsKeptOnTheDeviceAndAnnouncedWithItsDictionary)
{
    QVariantMap info;
    // A second observer for this one event, which keeps the dictionary that the general observer
    // ignores.
    TalloraManager::addObserver(&screen, "Transaction sorting changed", [&](const Notification& n) { info = n.userInfo; });
    facade->setTransactionSortField("amount", false);
    EXPECT_EQ(info.value("fieldName").toString(), "amount");
    EXPECT_EQ(info.value("isAsc").toBool(), false);
    EXPECT_EQ(UserDefaults::standardUserDefaults()->stringForKey("tr_tbl_sort_field"), "amount");
}

TEST_F(FacadeUsersTest, PasswordOperationsResetTheAttemptCountAndSave)
{
    // Any value other than 10 will do; it shows that the next call really resets the count.
    facade->setWrongPasswordAttemptCountLeft(4);
    EXPECT_TRUE(facade->setUserProtectionPassword(""));
    EXPECT_EQ(facade->wrongPasswordAttemptCountLeft(), 10);
    facade->setWrongPasswordAttemptCountLeft(4);
    EXPECT_TRUE(facade->disableUserProtectionPassword());
    EXPECT_EQ(facade->wrongPasswordAttemptCountLeft(), 10);
    // Neither call changes a stored PIN here, so the attempt count is reset without an event about
    // the password.
    EXPECT_TRUE(std::find(events.begin(), events.end(), "User protection password changed") == events.end());
}

namespace {
// Counts the sign-outs asked of the sync client and doesn't carry them out.
struct SignOutRecorder : testsupport::QuietSync {
    int signOuts = 0;
    void logOutFromSyncAccount() override { ++signOuts; }
};
} // namespace

TEST_F(FacadeUsersTest, OnlyAnExplicitWrongCredentialsAnswerSignsTheUserOut)
{
    auto sync = std::make_shared<SignOutRecorder>();
    FacadeSubsystems::setSync(sync);
    auto user = facade->getUser();
    // signOuts serves twice: it is the expected number of calls to the sync client and of logout
    // events.
    struct Case { SyncCredentialCheck answer; int signOuts; };
    const Case cases[] = {
        {SyncCredentialCheck::Accepted, 0},
        {SyncCredentialCheck::Unavailable, 0},  // a server error or no answer: try later
        {SyncCredentialCheck::WrongCredentials, 1},
    };
    for (const auto& c : cases) {
        // The recorder is shared by all cases, so it starts from 0 in each; the result must not
        // depend on their order.
        sync->signOuts = 0;
        events.clear();
        facade->onSyncCredentialCheck(c.answer, user);
        EXPECT_EQ(sync->signOuts, c.signOuts);
        EXPECT_EQ(std::count(events.begin(), events.end(), QString("Logout sync password changed")), c.signOuts);
    }
}

#include "core/model/AppSettings.h"

TEST_F(FacadeUsersTest, NewUserHasConfiguredSettingsWithTheLocalesCurrency)
{
    auto user = facade->getUser();
    auto settings = user->appSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->defaultCurrency(), facade->localizedDefaultCurrency());
    EXPECT_TRUE(settings->isCurrencyInDisplayList(settings->defaultCurrency()));
    // The default currency comes first in the list, not just somewhere in it.
    EXPECT_EQ(facade->currenciesToDisplayArray().value(0), settings->defaultCurrency());
    EXPECT_FALSE(settings->customFormOptions().empty());
    // The settings are made and saved together with the user; nothing is left for the caller to
    // save.
    EXPECT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges());
}

TEST_F(FacadeUsersTest, SwitchesAnnounceOnlyRealChangesWithTheirExtraEvent)
{
    facade->getUser();
    events.clear();
    // Turns the current value round instead of naming one, so the test holds whatever the default
    // is.
    facade->enableShowCurrencySymbol(!facade->getAppSettings()->valueForKey("showCurrencySymbol").toBool());
    EXPECT_EQ(events, (std::vector<QString>{"User settings changed", "Currency show symbol changed state"}));
    events.clear();
    // Writes back the value just read. No change means no event, neither the general one nor the
    // extra one.
    facade->enableShowCurrencySymbol(facade->getAppSettings()->valueForKey("showCurrencySymbol").toBool());
    facade->setProtectionTimeout(facade->protectionTimeout());
    EXPECT_TRUE(events.empty());
    facade->setProtectionTimeout(300);
    EXPECT_EQ(facade->protectionTimeout(), 300);
    // The timeout has no extra event, so only the general one arrives.
    EXPECT_EQ(events, (std::vector<QString>{"User settings changed"}));
}

TEST_F(FacadeUsersTest, MoneyTextsFollowTheUsersSignAndSymbolSwitches)
{
    facade->getUser();
    facade->enableShowMinusSignForNegative(true);
    EXPECT_EQ(NumberFormatHelper::formatTransactionCellAmount(-40.0, "USD"), "-40.00");
    EXPECT_EQ(NumberFormatHelper::formatTransactionRuningBalance(-40.0, "USD"), "-40.00");
    // With the switch off, the amount of -40 is shown without its sign, as 40.00.
    facade->enableShowMinusSignForNegative(false);
    EXPECT_EQ(NumberFormatHelper::formatTransactionCellAmount(-40.0, "USD"), "40.00");

    facade->enableShowCurrencySymbol(true);
    EXPECT_EQ(facade->getSignFromCurrencyCode("USD"), "$");
    facade->enableShowCurrencySymbol(false);
    // With the symbol switched off, the currency's code stands in for it.
    EXPECT_EQ(facade->getSignFromCurrencyCode("USD"), "USD");
}

TEST_F(FacadeUsersTest, PinIsKeptAsAVerifierOfItsFirstFourCharacters)
{
    auto user = facade->getUser();
    events.clear();
    EXPECT_TRUE(facade->setUserProtectionPassword("123456"));
    const QString verifier = user->storedProtectionPassword();
    // Only 1234 of the six characters given counts, so the shorter PIN matches the stored
    // verifier.
    EXPECT_TRUE(pin_verifier::matches("1234", verifier));
    EXPECT_EQ(events, (std::vector<QString>{"User protection password changed"}));
    // The same PIN again (as a resend brings it) changes nothing.
    EXPECT_TRUE(facade->setUserProtectionPassword("1234"));
    EXPECT_EQ(user->storedProtectionPassword(), verifier);
    // A verifier made elsewhere is kept as it comes.
    const QString other = pin_verifier::derive("9876");
    EXPECT_TRUE(facade->setUserProtectionPassword(other));
    EXPECT_EQ(user->storedProtectionPassword(), other);
    // Three PINs were set but two events were posted, as the repeated one changed nothing.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_TRUE(facade->disableUserProtectionPassword());
    EXPECT_FALSE(user->hasProtectionPassword());
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(FacadeUsersTest, APinAnOlderVersionEncipheredBecomesItsVerifierAtTheNextStart)
{
    auto user = facade->getUser();
    // Writes the field directly, enciphered and in Base64, because setUserProtectionPassword()
    // would store a verifier at once.
    facade_model::setField(user, "protectionPassword", QString::fromLatin1(AES::encryptString(QStringLiteral("4826"), *User::encryptKey())->toBase64()));
    // The old form doesn't count as a password until the repair has turned it into a verifier.
    EXPECT_FALSE(user->hasProtectionPassword());
    // Called by hand in place of a restart; it deciphers 4826, stores its verifier and saves.
    facade->runStartupRepairs();
    EXPECT_TRUE(pin_verifier::matches("4826", user->storedProtectionPassword()));
    EXPECT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges());
    // A text that never deciphered was no PIN before and is none now.
    facade_model::setField(user, "protectionPassword", QStringLiteral("not a cipher text"));
    facade->runStartupRepairs();
    EXPECT_TRUE(user->storedProtectionPassword().isEmpty());
}

TEST_F(FacadeUsersTest, LanguageChangeCarriesThePreviousLanguageOnlyWhenThereWasOne)
{
    facade->getUser();
    // Takes away any language set at start-up, so that the first change has no previous one to
    // report.
    facade->getAppSettings()->setValueForKey("currentSelectedLanguage", QVariant());
    std::vector<QVariantMap> infos;
    TalloraManager::addObserver(&screen, "Current language changed", [&](const Notification& n) { infos.push_back(n.userInfo); });
    facade->changeLanguageTo("de");
    facade->changeLanguageTo("de");
    facade->changeLanguageTo("fr");
    // Three calls give two events: none to de, the repeated de silent, then de to fr, which names
    // de as the previous language.
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_FALSE(infos[0].contains("Previous language"));
    EXPECT_EQ(infos[1].value("Previous language").toString(), "de");
    EXPECT_EQ(facade->syncLanguage(), "fr");
}

TEST_F(FacadeUsersTest, LocalCurrencyIgnoresLetterCase)
{
    facade->getUser();
    auto settings = std::dynamic_pointer_cast<AppSettings>(facade->getAppSettings());
    const QString current = settings->defaultCurrency();
    events.clear();
    // Differs from the stored code in case only, so it counts as no change and posts nothing.
    facade->setLocalCurrency(current.toLower());
    EXPECT_TRUE(events.empty());
    facade->setLocalCurrency("chf");
    // The new code is stored as it was given, in lower case; letter case is ignored only when
    // comparing.
    EXPECT_EQ(settings->defaultCurrency(), "chf");
    EXPECT_EQ(events, (std::vector<QString>{"Local currency changed"}));
}

namespace {
// Posts an event when sync is switched on or off, so those calls show up in the fixture's list
// between the facade's own events.
struct PostingSync : SignOutRecorder {
    void enableSync() override { TalloraManager::sharedManager()->postNotificationName("Sync enabled", nullptr); }
    void disableSync() override { TalloraManager::sharedManager()->postNotificationName("Sync disabled", nullptr); }
};
} // namespace

TEST_F(FacadeUsersTest, SwitchingBetweenLocalAndSyncingUsersOrdersTheSyncEvents)
{
    FacadeSubsystems::setSync(std::make_shared<PostingSync>());
    auto local = facade->getUser();
    auto syncing = facade->dataAccessor()->createUserWithSyncLogin("me@example.com", "secret");
    ASSERT_NE(syncing, nullptr);
    events.clear();
    facade->switchToUser(syncing);
    // Sync starts only after the switch, when the syncing user is already the current one.
    EXPECT_EQ(events, (std::vector<QString>{"User switched", "Sync enabled"}));
    events.clear();
    facade->switchToUser(local);
    // The other way round, sync stops before the switch, while the syncing user is still current.
    EXPECT_EQ(events, (std::vector<QString>{"Sync disabled", "User switched"}));
    // The login is compared without regard to case; where a password is given too, a wrong one
    // finds nobody.
    EXPECT_EQ(facade->getUserWithSyncLogin("ME@example.com"), syncing);
    EXPECT_EQ(facade->getUserWithSyncLogin("me@example.com", "secret"), syncing);
    EXPECT_EQ(facade->getUserWithSyncLogin("me@example.com", "wrong"), nullptr);
}

namespace {
struct LocaleRecorder : testsupport::QuietSync {
    int versionsSet = 0;
    QStringList locales;
    // Counts only calls that set version 1, so any other version would show as a missing call.
    void setSyncServiceVersion(int version) override { versionsSet += version == 1 ? 1 : 0; }
    void setUserLocale(const QString& code) override { locales << code; }
};
} // namespace

// getUser sets the sync client up on every call; the locale is worked out
// again only when the user, the user's language or the stored choice changed.
TEST_F(FacadeUsersTest, SyncClientFollowsTheUsersLanguageWithoutRedoingItOnEveryRequest)
{
    auto sync = std::make_shared<LocaleRecorder>();
    FacadeSubsystems::setSync(sync);
    auto local = facade->getUser();
    auto settings = std::dynamic_pointer_cast<AppSettings>(facade->getAppSettings());
    ASSERT_NE(settings, nullptr);
    auto switcher = LanguageSwitcherManager::sharedManager();
    settings->setCurrentSelectedLanguage("de");
    // Drops what the earlier requests recorded, so that the lists and counts below come from the
    // five calls alone.
    sync->locales.clear();
    sync->versionsSet = 0;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(facade->getUser(), local);
    // Five requests set the version five times, but work out and pass on the language just once.
    EXPECT_EQ(sync->locales, QStringList{"de"});
    EXPECT_EQ(sync->versionsSet, 5);

    settings->setCurrentSelectedLanguage("fr");
    facade->getUser();
    facade->getUser();
    // The second request after the change adds nothing: fr appears once.
    EXPECT_EQ(sync->locales, (QStringList{"de", "fr"}));

    // Without a language of its own the user follows the stored choice.
    settings->setCurrentSelectedLanguage(QString());
    switcher->setLanguageInPreferencesByCode("it");
    facade->getUser();
    switcher->setLanguageInPreferencesByCode("nl");
    facade->getUser();
    facade->getUser();
    // A new stored choice is noticed as well, though the user and the user's own language stayed
    // the same; the repeated request again adds nothing.
    EXPECT_EQ(sync->locales, (QStringList{"de", "fr", "it", "nl"}));
    // Takes the stored choice away, so that on coming back the local user is left with the
    // detected language.
    switcher->setLanguageInPreferencesByCode(QString());
    facade->getUser();

    // Another user (and coming back) sets the client up again.
    auto other = facade->dataAccessor()->createUserWithSyncLogin("you@example.com", "secret");
    ASSERT_NE(other, nullptr);
    other->appSettings()->setCurrentSelectedLanguage("pt");
    // Cleared after the new user is prepared, so only the two switches are recorded.
    sync->locales.clear();
    facade->switchToUser(other);
    EXPECT_EQ(facade->getUser(), other);
    facade->switchToUser(local);
    facade->getUser();
    // One locale for each switch. The getUser() call after each one finds the client already set
    // up and adds no other.
    EXPECT_EQ(sync->locales.size(), 2);
    EXPECT_EQ(sync->locales.value(0), "pt");
    EXPECT_EQ(sync->locales.value(1), switcher->autoDetectedLanguageCode());

    // A new sync client is set up at once.
    auto fresh = std::make_shared<LocaleRecorder>();
    FacadeSubsystems::setSync(fresh);
    facade->getUser();
    // The user and language haven't changed, so this one call is due to the new client alone.
    EXPECT_EQ(fresh->locales.size(), 1);
}
