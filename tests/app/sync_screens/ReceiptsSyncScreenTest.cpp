// The receipts storage sheet on real widgets against the cloud drive's test
// service: the Sync menu item's rule, the fresh Wi-Fi-only box, the
// large-traffic question, the browser panel and its Cancel, a connect with
// the test playing the browser and the first scan sending this computer's
// receipts, and both disconnects (keeping, and deleting all but what was
// never sent).
#include "SheetPictures.h"
#include "support/AlertAnswerer.h"
#include "support/DropboxTestServer.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "app/settings/sync/SyncBackupSettingsViewController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/sync/engine/SyncEngine.h"
#include "core/sync/receipts/DropboxCloudService.h"
#include "core/sync/receipts/SyncReceiptsQueue.h"
#include "platform/crypto/SecretStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/WiFiSecurity.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <optional>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::ui::Menu;
using platform::ui::MenuItem;

namespace {

// Runs the sheet through its buttons while the test controls what surrounds it: a local drive
// server, the Wi-Fi state, the browser opener and the answers to alerts. A click leads to the
// opener, which stores the address in page; playBrowser passes it to the server, and the sign-in
// and first scan then go on in the event loop, so tests spin until a state or an alert appears.
// SetUp builds a new facade, images folder and main window for each test. TearDown must let a
// receipts run end before the facade stops.
class ReceiptsSyncScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, but TearDown still
        // runs.
        ASSERT_TRUE(server->isRunning());
        // Stored tokens and the Wi-Fi choice outlive a test, so both are removed. Otherwise one
        // test's sign-in would make the next start connected, and the check of the fresh Wi-Fi box
        // would see an old choice.
        platform::crypto::SecretStore::shared().remove(DropboxCloudService::kTokensSecretKey);
        UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("syncReceiptsAndAttachmentsOnWiFiOnly"));
        facade = testsupport::startSharedFacade(QStringLiteral("receipts-sheet-") +
                                                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        SyncReceiptsServicesFactory::resetForTesting();
        user = facade->getUser();
        user->setSyncLogin(QStringLiteral("receipts@example.com"));
        facade->saveData();
        images = testsupport::freshFolder(QStringLiteral("receipts-sheet-images"));
        Image::setImagesDirectory(images);
        // The probe reads the member at the moment it is asked, so a test changes the link just by
        // assigning to wifi, even with the sheet open. An empty value means not on Wi-Fi.
        platform::setWiFiLinkProbeForTesting([this] { return wifi; });
        // Records the address and reports success without opening anything. A valid page therefore
        // tells a test that the sign-in has got as far as the browser.
        DropboxSignIn::setBrowserOpener([this](const QUrl& url) {
            page = url;
            return true;
        });
        mainWindow = std::make_unique<platform::ui::Window>(Rect{0, 0, 1000, 700});
        mainWindow->makeKeyAndOrderFront();
        screens = SyncBackupSettingsViewController::createWithWindow(mainWindow.get());
        menu = std::make_unique<Menu>(QStringLiteral("Sync"));
        // Created without a title: validateSyncMenuItem fills it in, which the first test checks.
        auto item = std::make_unique<MenuItem>(QString(), QStringLiteral("tapAdvanced:"));
        item->setTag(690072);
        menu->addItem(std::move(item));
    }
    void TearDown() override
    {
        // The screens hold a raw pointer to the main window, so they go first.
        screens.reset();
        mainWindow.reset();
        // A run may still be working in the background with the book and the services, so it gets
        // up to 10 seconds to end before they are taken down. The short spin after it lets events
        // already queued be delivered.
        testsupport::spinUntil([] { return !SyncReceiptsQueue::isRunInProgress(); }, 10s);
        testsupport::spinFor(20ms);
        testsupport::stopSharedFacade();
        SyncReceiptsServicesFactory::resetForTesting();
        // The opener and the probe capture this fixture, so they must be removed before it is
        // destroyed.
        DropboxSignIn::setBrowserOpener(nullptr);
        platform::setWiFiLinkProbeForTesting(nullptr);
        Image::setImagesDirectory(QString());
    }

    std::shared_ptr<DropboxCloudService> dropbox()
    {
        // Gives null if the provider's service is of another type.
        return std::dynamic_pointer_cast<DropboxCloudService>(SyncReceiptsServicesFactory::getService(SyncReceiptsService::kDropboxProvider));
    }
    // A transaction with receipt files of its own in the images folder.
    void receipts(const QStringList& names)
    {
        auto account = facade->createCashAccountForUser(user, "Wallet", QString(), 10.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                        std::nullopt, false);
        auto t = facade->dataAccessor()->createWithdrawTransactionForAccount(account, "Lunch", QString(), "USD", -5, 1, -5, 0, Date::now());
        // Each name becomes a file in the images folder and an image on the one transaction. The
        // two are tied by the file name alone: r-1.jpg is written to the folder and recorded as
        // /Images/r-1.jpg.
        for (const QString& n : names) {
            QFile f(images + QLatin1Char('/') + n);
            f.open(QIODevice::WriteOnly);
            // The content follows from the name, so files differ from each other and a test can
            // put the very same bytes on the server: r-3.jpg holds "jpeg r-3.jpg".
            f.write("jpeg " + n.toUtf8());
            auto i = facade->dataAccessor()->createImage(QByteArray(), 0);
            i->setImageUrlStr(QStringLiteral("/Images/") + n);
            t->addImagesObject(i);
        }
        facade->saveData();
    }
    // Gives null when no sheet is open, so the tests check the result before using it.
    ReceiptsSyncSettingsViewController* openSheet()
    {
        screens->tapAdvanced();
        return screens->receiptsSheet();
    }
    static bool shows(View* v) { return v && !v->isHidden(); }
    // Connects through the sheet, the test playing the browser.
    void connect(ReceiptsSyncSettingsViewController* sheet)
    {
        // Cleared first, or the wait below would pass at once on the address of an earlier
        // sign-in.
        page = QUrl();
        sheet->connectButton()->performClick();
        // A failed assertion leaves just this helper, not the test that called it, so callers
        // check HasFatalFailure afterwards.
        ASSERT_TRUE(testsupport::spinUntil([&] { return page.isValid(); }));
        server->playBrowser(page);
    }

    // Declared first and so destroyed last, after the screens and the window. It is held by
    // pointer so that a test can take the server away early.
    std::unique_ptr<DropboxTestServer> server = std::make_unique<DropboxTestServer>(2);
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    QString images;
    QUrl page;
    std::optional<platform::WiFiLinkState> wifi = platform::WiFiLinkState{true, false};
    std::unique_ptr<platform::ui::Window> mainWindow;
    std::unique_ptr<SyncBackupSettingsViewController> screens;
    std::unique_ptr<Menu> menu;
};

// Breaks one condition at a time. The login is put back before the server goes, so the second
// refusal can come from the provider alone.
TEST_F(ReceiptsSyncScreenTest, TheMenuItemNeedsASyncLoginAndAConfiguredProvider)
{
    MenuItem* item = menu->itemWithTag(690072);
    EXPECT_TRUE(screens->validateSyncMenuItem(item));
    EXPECT_EQ(item->title(), LSTR(QStringLiteral("LBL_RECEIPTS_SYNC")));
    user->setSyncLogin(QString());
    EXPECT_FALSE(screens->validateSyncMenuItem(item));
    user->setSyncLogin(QStringLiteral("receipts@example.com"));
    server.reset();  // its configuration goes with it: no app key, no addresses
    EXPECT_FALSE(screens->validateSyncMenuItem(item));
}

TEST_F(ReceiptsSyncScreenTest, ConnectAsksOffWiFiShowsTheBrowserPanelAndCancelLeavesItUnconnected)
{
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    // The stored tokens become known some time after the sheet opens. updateSections then shows
    // the panel that fits the known state.
    ASSERT_TRUE(testsupport::spinUntil([&] { return dropbox()->areTokensKnown(); }));
    sheet->updateSections();
    EXPECT_EQ(sheet->syncOnWiFiOnlyCheckBox()->state(), Button::On) << "a fresh installation sends on Wi-Fi only";
    EXPECT_TRUE(shows(sheet->serviceSelectViewFrame()));
    EXPECT_FALSE(shows(sheet->serviceInfoViewFrame()));
    EXPECT_TRUE(sheet->connectButton()->isEnabled());
    keepPicture(sheet->view(), QStringLiteral("receipts-unconnected"));

    // Wired: the large-traffic question; Cancel changes nothing.
    wifi = std::nullopt;
    AlertAnswerer answers;
    answers.answers = {LSTR(QStringLiteral("BTN_CANCEL"))};
    sheet->connectButton()->performClick();
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].message, LSTR(QStringLiteral("LBL_YOU_ARE_NOT_ON_WIFI_LARGE_TRAFFIC")));
    // No address was recorded, so the sign-in did not start.
    EXPECT_FALSE(page.isValid());
    EXPECT_TRUE(shows(sheet->serviceSelectViewFrame()));

    // Going on: the browser opens and the sheet waits with Cancel.
    answers.answers = {LSTR(QStringLiteral("LBL_CONTINUIE_WITHOUT_WIFI"))};
    sheet->connectButton()->performClick();
    ASSERT_TRUE(testsupport::spinUntil([&] { return page.isValid(); }));
    EXPECT_TRUE(sheet->isWaitingForBrowser());
    EXPECT_TRUE(shows(sheet->browserWaitViewFrame()));
    EXPECT_FALSE(shows(sheet->serviceSelectViewFrame()));
    keepPicture(sheet->view(), QStringLiteral("receipts-browser"));
    sheet->cancelSignInButton()->performClick();
    EXPECT_FALSE(sheet->isWaitingForBrowser());
    EXPECT_TRUE(shows(sheet->serviceSelectViewFrame()));
    EXPECT_FALSE(dropbox()->isAuthenticated());
    // Leaves time for a late result of the cancelled sign-in to raise an alert, which the next
    // line would then count as a third.
    testsupport::spinFor(100ms);
    EXPECT_EQ(answers.seen.size(), 2u) << "a cancelled sign-in shows no alert";

    // The Wi-Fi choice is kept at once.
    sheet->syncOnWiFiOnlyCheckBox()->performClick();
    // Read straight after the click, with the sheet still open, so the choice does not wait for
    // closing.
    EXPECT_FALSE(std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(user))->syncReceiptsAndAttachmentsOnWiFiOnly());
}

TEST_F(ReceiptsSyncScreenTest, AConnectScansAndSendsTheReceiptsThenTheSheetCloses)
{
    receipts({QStringLiteral("r-1.jpg"), QStringLiteral("r-2.jpg"), QStringLiteral("r-3.jpg")});
    // One of the three receipts is on the drive beforehand with the same bytes, so the scan should
    // end with three files there after two uploads.
    server->seed(QStringLiteral("/Tallora/r-3.jpg"), "jpeg r-3.jpg");
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    AlertAnswerer answers;
    // The scan is a passing state that may be over before the test could look for it. The timer
    // checks every millisecond while spinUntil runs the event loop, and sawScan proves that the
    // panel checks ran at least once. The sheet is fetched anew on each tick because it closes
    // itself when the scan ends.
    bool sawScan = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (screens->receiptsSheet() && screens->receiptsSheet()->isInitialSyncInStep()) {
            sawScan = true;
            EXPECT_TRUE(shows(screens->receiptsSheet()->initialSyncProgressViewFrame()));
            EXPECT_FALSE(shows(screens->receiptsSheet()->serviceSelectViewFrame()));
            EXPECT_FALSE(shows(screens->receiptsSheet()->serviceInfoViewFrame()));
        }
    });
    probe.start(1);
    connect(sheet);
    ASSERT_FALSE(HasFatalFailure());
    // The finishing alert is the first one here: the link is Wi-Fi, so no traffic question comes
    // before it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answers.seen.empty(); }, 30s));
    EXPECT_EQ(answers.seen[0].message, LSTR(QStringLiteral("LBL_SYNC_RECEIPTS_SYNC_FINISHED")));
    EXPECT_TRUE(sawScan);
    EXPECT_EQ(screens->receiptsSheet(), nullptr) << "the sheet closes after the first scan";
    const auto files = server->files();
    EXPECT_EQ(files.keys(), (QStringList{"/Tallora/r-1.jpg", "/Tallora/r-2.jpg", "/Tallora/r-3.jpg"}));
    EXPECT_EQ(server->requests("/2/files/upload").size(), 2) << "the file the drive had is not sent again";

    // Opened again: the connected panel names the provider and shows its logo.
    auto* again = openSheet();
    ASSERT_TRUE(again);
    EXPECT_TRUE(shows(again->serviceInfoViewFrame()));
    EXPECT_FALSE(shows(again->serviceSelectViewFrame()));
    EXPECT_EQ(again->serviceInfoHelpLabel()->stringValue(),
              fillPlaceholders(LSTR(QStringLiteral("LBL_DEVICE_ENABLED_FOR_SYNC_RECEIPTS")), {"Dropbox", "Dropbox"}));
    EXPECT_FALSE(again->serviceInfoLogoImageView()->image().isNull());
    keepPicture(again->view(), QStringLiteral("receipts-connected"));
}

// One sheet is disconnected twice, first keeping the files and then deleting them. The tokens come
// from the server's grant directly, as the browser part is tested elsewhere.
TEST_F(ReceiptsSyncScreenTest, DisconnectKeepsOrDeletesTheLocalReceiptsButNeverUnsentOnes)
{
    receipts({QStringLiteral("k-1.jpg"), QStringLiteral("k-2.jpg"), QStringLiteral("unsent.jpg")});
    const QJsonObject t = server->grant();
    SyncReceiptsServicesFactory::getService(SyncReceiptsService::kDropboxProvider);
    // Reading the stored tokens is finished before new ones are set.
    ASSERT_TRUE(testsupport::spinUntil([&] { return dropbox()->areTokensKnown(); }));
    dropbox()->setTokens({t.value("access_token").toString(), t.value("refresh_token").toString()});
    // Queued for upload with no run started, so this file still waits to be sent. The other two
    // are not in the queue and may be deleted.
    SyncEngine::shared()->receipts().addReceiptToSyncQueue(images + "/unsent.jpg", ReceiptSyncOperation::Upload);

    AlertAnswerer answers;
    answers.answers = {LSTR(QStringLiteral("LBL_KEEP_RECEIPTS"))};
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet && shows(sheet->serviceInfoViewFrame()));
    sheet->serviceInfoDisconnectButton()->performClick();
    ASSERT_TRUE(testsupport::spinUntil([&] { return answers.seen.size() == 1; }));
    EXPECT_EQ(answers.seen[0].message, LSTR(QStringLiteral("QUESTION_KEEP_LOCAL_COPY_OF_RECEIPTS")));
    EXPECT_FALSE(dropbox()->isAuthenticated());
    EXPECT_TRUE(shows(sheet->serviceSelectViewFrame()));
    // Keeping means all three files remain, while the sign-in is gone from both the service and
    // the secret store.
    EXPECT_EQ(QDir(images).entryList(QDir::Files).size(), 3);
    EXPECT_FALSE(platform::crypto::SecretStore::shared().read(DropboxCloudService::kTokensSecretKey));

    // Connects the same sheet again, and updateSections brings it up to date with that, so its
    // disconnect button can be used a second time.
    dropbox()->setTokens({t.value("access_token").toString(), t.value("refresh_token").toString()});
    sheet->updateSections();
    // Two alerts follow this click, the question and then a notice. With the one from the first
    // disconnect that makes three, so the notice is at index 2, and its "1" is the number of files
    // kept.
    answers.answers = {LSTR(QStringLiteral("LBL_DELETE_RECEIPTS")), LSTR(QStringLiteral("BTN_OK"))};
    sheet->serviceInfoDisconnectButton()->performClick();
    ASSERT_TRUE(testsupport::spinUntil([&] { return answers.seen.size() == 3; }));
    EXPECT_EQ(QDir(images).entryList(QDir::Files), QStringList{"unsent.jpg"}) << "a picture that exists nowhere else stays";
    EXPECT_EQ(answers.seen[2].message, fillPlaceholders(LSTR(QStringLiteral("LBL_RECEIPTS_KEPT_FOR_UPLOAD")), {"1"}));
}

} // namespace

namespace {

// The link stays off Wi-Fi for the whole test and the box stays on. Agreeing to the question lets
// the first scan through, but it does not change the setting, so the run started afterwards is
// refused. The first alert is the traffic question and the second the end of the scan.
TEST_F(ReceiptsSyncScreenTest, AgreeingToGoOnWithoutWiFiLetsTheFirstScanRunLaterRunsKeepTheRule)
{
    receipts({QStringLiteral("w-1.jpg")});
    wifi = std::nullopt;
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->syncOnWiFiOnlyCheckBox()->state(), Button::On);
    AlertAnswerer answers;
    answers.answers = {LSTR(QStringLiteral("LBL_CONTINUIE_WITHOUT_WIFI"))};
    connect(sheet);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testsupport::spinUntil([&] { return answers.seen.size() == 2; }, 30s));
    EXPECT_EQ(answers.seen[1].message, LSTR(QStringLiteral("LBL_SYNC_RECEIPTS_SYNC_FINISHED")));
    EXPECT_EQ(server->files().keys(), QStringList{"/Tallora/w-1.jpg"});

    // A later run keeps the user's Wi-Fi rule, and says so in words. The first run's worker may still be
    // on its way out when its last alert is answered; a start refused as "in progress" is tried again.
    std::optional<int> code;
    ASSERT_TRUE(testsupport::spinUntil([&] {
        if (code == SyncReceiptsQueue::kErrorWiFi)
            return true;
        if (!code || *code == SyncReceiptsQueue::kErrorInProgress) {
            // Set before the call, so an error reported during the call itself is not overwritten.
            code = -1;
            SyncEngine::shared()->receipts().syncReceiptsQueue(
                false, nullptr, [&](const Error& e) { code = e.code; }, nullptr);
        }
        return false;
    }));
}

} // namespace
