// The receipts road of two computers of one sync user on a real X display,
// by mouse and keyboard through the Sync menu's receipts sheet, against the
// cloud drive's test service (the test plays the browser):
// - computer A connects (Escape first ends a sign-in waiting for the
//   browser), and its first scan sends A's receipt pictures;
// - computer B, whose book names those pictures (as its sync brought them),
//   connects on its own sign-in and fetches them;
// - B disconnects keeping its pictures, connects again, and disconnects
//   deleting them; the drive keeps A's pictures throughout.
// With TALLORA_SCREENSHOT_DIR set, pictures of the screen are written there.
#include "support/AlertAnswerer.h"
#include "support/DropboxTestServer.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "app/settings/sync/SyncBackupSettingsViewController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/sync/receipts/DropboxCloudService.h"
#include "core/sync/receipts/SyncReceiptsQueue.h"
#include "platform/crypto/SecretStore.h"
#include "platform/system/WiFiSecurity.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

void screenShot(const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    testsupport::spinFor(300ms);  // the last change painted
    QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void click(Button* button)
{
    ASSERT_TRUE(button && button->qtButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return button->qtButton()->isVisible(); }));
    QTest::mouseClick(button->qtButton(), Qt::LeftButton);
}

class ReceiptsRoadX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning());
        platform::setWiFiLinkProbeForTesting([] { return std::optional<platform::WiFiLinkState>(platform::WiFiLinkState{true, false}); });
        DropboxSignIn::setBrowserOpener([this](const QUrl& url) {
            page = url;
            return true;
        });
    }
    void TearDown() override
    {
        stopComputer();
        DropboxSignIn::setBrowserOpener(nullptr);
        platform::setWiFiLinkProbeForTesting(nullptr);
    }

    // A computer: its own book, pictures folder and keyring, with the Sync
    // menu's controller on its main window.
    void startComputer(const QString& name)
    {
        platform::crypto::SecretStore::shared().remove(DropboxCloudService::kTokensSecretKey);
        facade = testsupport::startSharedFacade(QStringLiteral("receipts-road-") + name);
        SyncReceiptsServicesFactory::resetForTesting();
        user = facade->getUser();
        user->setSyncLogin(QStringLiteral("road@example.com"));
        facade->saveData();
        images = testsupport::freshFolder(QStringLiteral("receipts-road-images-") + name);
        Image::setImagesDirectory(images);
        mainWindow = std::make_unique<platform::ui::Window>(Rect{40, 40, 900, 600});
        mainWindow->setTitle(QStringLiteral("Tallora ") + name);
        mainWindow->makeKeyAndOrderFront();
        screens = SyncBackupSettingsViewController::createWithWindow(mainWindow.get());
    }
    void stopComputer()
    {
        screens.reset();
        mainWindow.reset();
        testsupport::spinUntil([] { return !SyncReceiptsQueue::isRunInProgress(); }, 10s);
        testsupport::spinFor(50ms);
        if (facade)
            testsupport::stopSharedFacade();
        facade = nullptr;
        SyncReceiptsServicesFactory::resetForTesting();
        Image::setImagesDirectory(QString());
    }
    // A transaction naming the pictures; with bytes, the files are here too.
    void receipts(const QStringList& names, bool withFiles)
    {
        auto account = facade->createCashAccountForUser(user, "Wallet", QString(), 10.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                        std::nullopt, false);
        auto t = facade->dataAccessor()->createWithdrawTransactionForAccount(account, "Lunch", QString(), "USD", -5, 1, -5, 0, Date::now());
        for (const QString& n : names) {
            if (withFiles) {
                QFile f(images + QLatin1Char('/') + n);
                f.open(QIODevice::WriteOnly);
                f.write("picture " + n.toUtf8());
            }
            auto i = facade->dataAccessor()->createImage(QByteArray(), 0);
            i->setImageUrlStr(QStringLiteral("/Images/") + n);
            t->addImagesObject(i);
        }
        facade->saveData();
    }
    ReceiptsSyncSettingsViewController* openSheet()
    {
        screens->performSyncMenuAction(QStringLiteral("tapAdvanced:"));
        auto* sheet = screens->receiptsSheet();
        if (sheet)
            testsupport::spinUntil([&] { return sheet->view()->isVisible(); });
        return sheet;
    }
    // Connect by mouse, the test playing the browser; the first scan's end
    // is answered in its alert.
    void connectAndScan(ReceiptsSyncSettingsViewController* sheet, AlertAnswerer& answers, const QString& shot)
    {
        page = QUrl();
        const size_t before = answers.seen.size();
        click(sheet->connectButton());
        ASSERT_TRUE(testsupport::spinUntil([&] { return page.isValid(); }));
        ASSERT_TRUE(sheet->isWaitingForBrowser());
        if (!shot.isEmpty())
            screenShot(shot);
        server.playBrowser(page);
        ASSERT_TRUE(testsupport::spinUntil([&] { return answers.seen.size() > before; }, 30s));
        EXPECT_EQ(answers.seen.back().message, LSTR(QStringLiteral("LBL_SYNC_RECEIPTS_SYNC_FINISHED")));
    }
    QStringList localFiles() const { return QDir(images).entryList(QDir::Files, QDir::Name); }

    DropboxTestServer server{2};
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    QString images;
    QUrl page;
    std::unique_ptr<platform::ui::Window> mainWindow;
    std::unique_ptr<SyncBackupSettingsViewController> screens;
};

TEST_F(ReceiptsRoadX11Test, AsPicturesReachBWhichDisconnectsKeepingThenDeleting)
{
    const QStringList pictures{QStringLiteral("road-1.jpg"), QStringLiteral("road-2.jpg"), QStringLiteral("road-3.jpg")};
    AlertAnswerer answers;

    // Computer A.
    startComputer(QStringLiteral("A"));
    receipts(pictures, true);
    auto* sheet = openSheet();
    ASSERT_TRUE(sheet);
    screenShot(QStringLiteral("road-a-unconnected"));
    // A sign-in the user leaves with Escape asks nothing and changes nothing.
    click(sheet->connectButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return page.isValid() && sheet->isWaitingForBrowser(); }));
    QTest::keyClick(sheet->view()->window()->widget(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !sheet->isWaitingForBrowser(); }));
    EXPECT_FALSE(sheet->serviceSelectViewFrame()->isHidden());
    EXPECT_TRUE(answers.seen.empty());

    connectAndScan(sheet, answers, QStringLiteral("road-a-browser"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(testsupport::spinUntil([&] { return screens->receiptsSheet() == nullptr; }));
    QStringList remote = server.files().keys();
    EXPECT_EQ(remote, (QStringList{"/Tallora/road-1.jpg", "/Tallora/road-2.jpg", "/Tallora/road-3.jpg"}));
    ASSERT_TRUE(openSheet());
    screenShot(QStringLiteral("road-a-connected"));
    stopComputer();

    // Computer B: its book names A's pictures; its folder has none of them.
    startComputer(QStringLiteral("B"));
    receipts(pictures, false);
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->serviceSelectViewFrame()->isHidden()) << "B signs in on its own";
    connectAndScan(sheet, answers, QString());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(localFiles(), pictures);
    QFile one(images + QStringLiteral("/road-2.jpg"));
    ASSERT_TRUE(one.open(QIODevice::ReadOnly));
    EXPECT_EQ(one.readAll(), QByteArray("picture road-2.jpg"));

    // Disconnect, keeping the pictures.
    sheet = openSheet();
    ASSERT_TRUE(sheet && !sheet->serviceInfoViewFrame()->isHidden());
    answers.answers = {LSTR(QStringLiteral("LBL_KEEP_RECEIPTS"))};
    const size_t asked = answers.seen.size();
    click(sheet->serviceInfoDisconnectButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return answers.seen.size() == asked + 1; }));
    EXPECT_EQ(answers.seen.back().message, LSTR(QStringLiteral("QUESTION_KEEP_LOCAL_COPY_OF_RECEIPTS")));
    EXPECT_EQ(localFiles(), pictures);
    EXPECT_FALSE(sheet->serviceSelectViewFrame()->isHidden());
    screenShot(QStringLiteral("road-b-kept"));

    // Connect again, then disconnect deleting them: the drive keeps A's.
    connectAndScan(sheet, answers, QString());
    ASSERT_FALSE(HasFatalFailure());
    sheet = openSheet();
    ASSERT_TRUE(sheet && !sheet->serviceInfoViewFrame()->isHidden());
    answers.answers = {LSTR(QStringLiteral("LBL_DELETE_RECEIPTS"))};
    const size_t asked2 = answers.seen.size();
    click(sheet->serviceInfoDisconnectButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return answers.seen.size() == asked2 + 1; }));
    EXPECT_TRUE(localFiles().isEmpty());
    EXPECT_EQ(server.files().size(), 3);
    EXPECT_FALSE(SyncReceiptsServicesFactory::getLoggedInService());
}

} // namespace
