// The main window's services: support and problem-report mails (byte for
// byte), the export through the save dialog, import by menu, clipboard and
// drop, the drop overlay, the preview window's private files, the badge.
#include "app/accounts/AccountsHooks.h"
#include "support/AlertAnswerer.h"
#include "FakeShellFacade.h"
#include "app/shell/DragOverlayWindow.h"
#include "app/shell/PreviewWindowController.h"
#include "app/shell/ShellServices.h"
#include "core/online/saltedge/SaltEdgeBankService.h"
#include "app/shell/macTalloraViewController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/FinanceDataImporterFactory.h"
#include "core/reports/output/ReportExporter.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Pins the system information and lets a test choose how a refresh ends. The base fake supplies
// the rest, including the account list that oneAccount() fills.
class ServicesFacade : public FakeShellFacade {
public:
    // Both expected problem-report bodies end with this text, including its leading line break, so
    // a change here must be repeated in them.
    QString systemInformationString() override { return QStringLiteral("\n---\nOS: test"); }
    // The refresh answers with this error on the main thread.
    Error refreshError;
    // Goes up when the call arrives, before the answer is posted, so a new count does not yet mean
    // that the callback has run.
    int refreshes = 0;
    void refreshOnlineBankAccount(const ObjectPtr&, std::function<void(const Error&)> error) override
    {
        ++refreshes;
        // Copied before posting, so the queued answer keeps the error of this call even if the
        // test has already set refreshError for its next case.
        Error e = refreshError;
        platform::performOnMainThread([error, e] { error(e); });
    }
};

// The connection screens as the refresh asks for them.
class RecordingConnect : public OnlineBankConnectScreens {
public:
    QStringList asked;
    // Handing back null means that no screen is built; the test learns only which of the two was
    // asked for.
    TLViewController* getOrCreateOnlineBankConnectVCForBankUserReconnect(const ObjectPtr&) override
    {
        asked << QStringLiteral("reconnect");
        return nullptr;
    }
    TLViewController* getOrCreateOnlineBankConnectVCForAccountRefresh(const ObjectPtr&) override
    {
        asked << QStringLiteral("refresh");
        return nullptr;
    }
};

// The import wizard as the shell drives it: it only records the requests.
struct WizardLog {
    QStringList requests;
};
// Global because the factory makes the wizards and the shell owns them, so a test has no wizard
// object to ask. It outlives each test, which is why SetUp clears it.
WizardLog gWizard;

// Notes "ask" for an import without a file and the bare file name for an import of a given file,
// so expectations need no temporary folder path.
class RecordingWizard : public ImportWizardSheetController {
public:
    void beginImportWithWindow(platform::ui::Window*) override { gWizard.requests << QStringLiteral("ask"); }
    void beginImportWithWindowFileURL(platform::ui::Window*, const QUrl& url) override { gWizard.requests << url.fileName(); }
};

class ServicesTest : public ::testing::Test {
protected:
    // The stored defaults, the wizard factory, the URL opener and the support address are in place
    // before the controller is built and shown. No save panel runner is set here: each test that
    // exports brings its own.
    void SetUp() override
    {
        UserDefaults::standardUserDefaults()->removeAllObjects();
        gWizard.requests.clear();
        ImportWizardSheetController::setFactory([] { return std::make_unique<RecordingWizard>(); });
        // Collects the URLs in the fixture instead of starting a mail program. The lambda holds
        // this, so TearDown has to take it out again.
        shell::setUrlOpener([this](const QUrl& u) { opened << u; });
        platform::setConfigurationValue(kSupportEmailAddressKey, QStringLiteral("help@tallora.test"));
        controller = std::make_unique<macTalloraViewController>();
        controller->showWindow();
        folder = testsupport::freshFolder(QStringLiteral("shell-services"));
    }
    void TearDown() override
    {
        // Lets work that is already queued for the main thread run while the controller still
        // exists; resetting it first would leave that work to run after its target is gone.
        testsupport::spinFor(150ms);
        controller.reset();
        // The opener captures the fixture and the save panel runners capture locals of a test
        // body. Left installed, they would refer to dead objects in the next test.
        shell::setUrlOpener(nullptr);
        shell::setSavePanelRunner(nullptr);
        ImportWizardSheetController::setFactory(nullptr);
        platform::setConfigurationValue(kSupportEmailAddressKey, std::nullopt);
    }
    // Writes a file into the test's fresh folder and returns its full path. The default content is
    // a small QIF statement with one entry. The QFile closes when the function returns, so the
    // bytes are on disk before a caller uses the path.
    QString file(const QString& name, const QByteArray& data = "!Type:Bank\nD01/02/2024\nT-5.00\n^\n")
    {
        const QString p = QDir(folder).filePath(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return p;
    }
    // The facade starts without accounts, and imports are refused in that state. A test that
    // expects the wizard has to call this first.
    void oneAccount() { facade.accounts.push_back(std::make_shared<FakeEntity>(QStringLiteral("a"))); }

    // Declared ahead of the controller, as is the facade, so both exist before it is built in
    // SetUp and are destroyed after it.
    AlertAnswerer answerer;
    ServicesFacade facade;
    std::unique_ptr<macTalloraViewController> controller;
    // What the shell wanted to open, in order of the calls.
    QList<QUrl> opened;
    QString folder;
};

// Encodes a tiny one-coloured picture in memory. The buffer writes straight into the byte array,
// so no file is involved.
QByteArray pngBytes(QColor c)
{
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

} // namespace

TEST(SupportMail, EachValueIsEncodedOnItsOwn)
{
    // The body holds the characters that have a meaning in a URL: a raw & would begin another
    // field and a raw # would turn the rest into a fragment.
    const QUrl url = shell::mailtoURL(QStringLiteral("help@tallora.test"), QStringLiteral("Yodlee Error"),
                                      QStringLiteral("a&b=c#d?e\nf ü"));
    // Compared in encoded form, as a mail program receives it. The line break becomes %0A, a space
    // %20 rather than a plus sign, and ü its two UTF-8 bytes, %C3%BC.
    EXPECT_EQ(url.toEncoded(), QByteArray("mailto:help@tallora.test?subject=Yodlee%20Error&body=a%26b%3Dc%23d%3Fe%0Af%20%C3%BC"));
    // The body cannot add fields of its own.
    EXPECT_EQ(QUrlQuery(url).queryItems().size(), 2);
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), QStringLiteral("a&b=c#d?e\nf ü"));
}

TEST_F(ServicesTest, ProblemReportsNameTheProviderAndItsIdentifiers)
{
    controller->reportOBErrorWithCode(410, QStringLiteral("yodlee"), QStringLiteral("C1"), QStringLiteral("M2"), QStringLiteral("A3"),
                                      QStringLiteral("B4"), QStringLiteral("refresh"));
    // The second report covers two edge cases: a customer ID with an & in it, which must come back
    // whole, and a null login ID, which must leave its label in the body with nothing after it.
    controller->reportOBErrorWithCode(7, SaltEdgeBankService::serviceIdentifier(), QStringLiteral("C&1"), QString(), QStringLiteral("A3"),
                                      QStringLiteral("B4"), QStringLiteral("accounts"));
    // Fatal, because the next lines index both entries. There is no wait before it: the reports
    // must reach the opener within the calls themselves.
    ASSERT_EQ(opened.size(), 2);
    const QUrlQuery yodlee(opened[0]), salt(opened[1]);
    // In a mailto URL the path is the recipient, here the address that SetUp put into the
    // configuration.
    EXPECT_EQ(opened[0].path(), QStringLiteral("help@tallora.test"));
    EXPECT_EQ(yodlee.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Yodlee Error"));
    EXPECT_EQ(yodlee.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("Yodlee customer ID: C1\nYodlee memItemID: M2\nYodlee accountItemID: A3\nContent Service ID: B4\n"
                             "Error code: 410\nError on: refresh\n\n---\nOS: test"));
    EXPECT_EQ(salt.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("SaltEdge Error"));
    EXPECT_EQ(salt.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              QStringLiteral("SaltEdge customer ID: C&1\nSaltEdge loginID: \nSaltEdge accountID: A3\nContent Service ID: B4\n"
                             "Error code: 7\nError on: accounts\n\n---\nOS: test"));
}

TEST_F(ServicesTest, AnExportIsWrittenUnderTheChosenNameAndChangesNoTitle)
{
    struct Case {
        const char* name;
        QString chosen;     // empty: cancelled
        QString written;    // the file expected
    };
    const std::vector<Case> cases = {
        {"no extension", QStringLiteral("march"), QStringLiteral("march.csv")},
        {"own extension kept", QStringLiteral("march.txt"), QStringLiteral("march.txt")},
        {"cancelled", QString(), QString()},
    };
    for (const Case& c : cases) {
        // Without this the alert of the previous case would end the wait below at once.
        answerer.seen.clear();
        // Stands in for the save dialog and answers before it returns. It captures the current
        // case by reference, so it is installed anew on each round.
        shell::setSavePanelRunner([&](const shell::SavePanelRequest& r, std::function<void(bool, const QString&)> done) {
            EXPECT_EQ(r.title, LSTR(QStringLiteral("REPORT_FILE_SAVE_PROMPT")));
            EXPECT_EQ(r.extension, QStringLiteral("csv"));
            // The panel passes on the bare choice: for "march" it reports the path without an
            // extension, and the export has to add ".csv". "march.txt" already has an extension
            // and stays as it is.
            done(!c.chosen.isEmpty(), c.chosen.isEmpty() ? QString() : QDir(folder).filePath(c.chosen));
        });
        // Set before each export, so that the later check of the header would notice if the export
        // put a title of its own there.
        controller->mainContentViewController()->setTitle(QStringLiteral("Reports"));
        // Counts the calls that produce the data. They may come only after a file was chosen, so
        // it stays 0 for the cancelled case.
        int made = 0;
        shell::exportToChosenFile({LSTR(QStringLiteral("REPORT_FILE_SAVE_PROMPT")), QStringLiteral("csv"), QString()},
                                  [&made] {
                                      ++made;
                                      return QByteArray("Date,Amount\n");
                                  },
                                  [] { return true; });
        if (c.written.isEmpty()) {
            // There is no event to wait for after a cancel, so the loop runs for a moment to give
            // an unwanted alert the chance to show up.
            testsupport::spinFor(100ms);
            EXPECT_TRUE(answerer.seen.empty()) << c.name;
            EXPECT_EQ(made, 0) << "a cancelled export makes nothing";
            continue;
        }
        // The success alert is the sign that the file is finished, so the file is read only after
        // it.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s)) << c.name;
        QFile f(QDir(folder).filePath(c.written));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(f.readAll(), QByteArray("Date,Amount\n")) << c.name;
        EXPECT_EQ(controller->mainContentViewController()->reportsController()->titleHeader()->stringValue(), QStringLiteral("Reports")) << c.name;
        // The message names the file as written, extension included and without its folder:
        // "march.csv" for the choice "march".
        EXPECT_EQ(answerer.messages(), QStringList{fillPlaceholders(LSTR(QStringLiteral("LBL_REPORT_EXPORTED")), {c.written})}) << c.name;
    }
}

TEST_F(ServicesTest, AnExportThatCannotBeWrittenSaysWhyAndLeavesNothing)
{
    // The parent folder is never created, so opening the target must fail although the dialog
    // itself succeeded.
    const QString target = QDir(folder).filePath(QStringLiteral("no-such-folder/report.csv"));
    shell::setSavePanelRunner([&](const shell::SavePanelRequest&, std::function<void(bool, const QString&)> done) { done(true, target); });
    shell::exportToChosenFile({QString(), QStringLiteral("csv"), QString()}, [] { return QByteArray("x"); }, [] { return true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    // The alert has to give the full path, so the user can see which place was refused.
    EXPECT_TRUE(answerer.seen[0].message.contains(target)) << answerer.seen[0].message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(ServicesTest, TheExportFormDrivesTheReportIntoAFile)
{
    // A form without a window that only logs being shown and dismissed. The controller owns the
    // form, so the log lives in the test and is reached by pointer.
    struct Form : ExportAccountsViewController {
        QStringList* log;
        explicit Form(QStringList* l) : log(l) {}
        void showAboveWindow(platform::ui::Window*) override { *log << QStringLiteral("shown"); }
        void dismiss() override { *log << QStringLiteral("dismissed"); }
    };
    QStringList log;
    ExportAccountsViewController::setFactory([&](CreateReportControllerDelegate*) { return std::make_unique<Form>(&log); });
    shell::setSavePanelRunner([&](const shell::SavePanelRequest&, std::function<void(bool, const QString&)> done) {
        done(true, QDir(folder).filePath(QStringLiteral("all")));
    });
    controller->tapExport();
    ASSERT_NE(controller->exportForm(), nullptr);
    // The format is set before the export starts. With format 2 the chosen name "all" must end up
    // as "all.csv".
    controller->setExportInfo({{kReportExporterFormatKey, 2}});
    controller->createReportControllerDidCreateReport(controller->exportForm(), nullptr);
    ASSERT_NE(controller->reportViewController(), nullptr);
    // The new report view starts with its left edge at the content's full width, which is just
    // outside the visible area on the right.
    EXPECT_DOUBLE_EQ(controller->reportViewController()->frame().origin.x, controller->contentFrameView()->frame().size.width);
    controller->exportReportBackground(nullptr, controller->exportForm());
    // The dismissal is the last step the test waits for. The file is looked up right after it, so
    // it must be written before the form goes away.
    EXPECT_TRUE(testsupport::spinUntil([&] { return log.size() >= 2; }));
    EXPECT_EQ(log, (QStringList{QStringLiteral("shown"), QStringLiteral("dismissed")}));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("all.csv"))));
    // Cancelling the form only closes it.
    controller->createReportControllerDidCanceled(controller->exportForm());
    EXPECT_EQ(log.last(), QStringLiteral("dismissed"));
    // The factory captures this test's log by reference and must not stay behind for a later test.
    ExportAccountsViewController::setFactory(nullptr);
}

TEST_F(ServicesTest, WithoutAccountsNoImportStartsFromAnyDoor)
{
    // Both the file and the clipboard text are valid statements, so the missing account is the
    // only reason left for a refusal.
    const QString qif = file(QStringLiteral("bank.qif"));
    controller->import();
    controller->importFileURL(QUrl::fromLocalFile(qif));
    platform::ui::Pasteboard::setString(QStringLiteral("!Type:Bank\nD01/02/2024\nT-5.00\n^\n"));
    controller->importClipboard();
    // One alert for each of the three attempts: the menu, the file URL and the clipboard.
    ASSERT_TRUE(testsupport::spinUntil([&] { return answerer.seen.size() == 3; }, 5s));
    for (const SeenAlert& s : answerer.seen)
        EXPECT_EQ(s.message, LSTR(QStringLiteral("ALERT_NEED_ACCOUNTS_FOR_IMPORT")));
    EXPECT_TRUE(gWizard.requests.isEmpty());
}

TEST_F(ServicesTest, TheClipboardImportsAKnownStatementAndRefusesOtherText)
{
    oneAccount();
    // Clipboard text has no file name, so its kind must be recognised from the content; the name
    // handed to the wizard then ends in ".qif".
    platform::ui::Pasteboard::setString(QStringLiteral("!Type:Bank\nD01/02/2024\nT-5.00\nPShop\n^\n"));
    controller->importClipboard();
    ASSERT_EQ(gWizard.requests.size(), 1);
    EXPECT_TRUE(gWizard.requests[0].endsWith(QStringLiteral(".qif"))) << gWizard.requests[0].toStdString();
    platform::ui::Pasteboard::setString(QStringLiteral("just some words"));
    controller->importClipboard();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    EXPECT_EQ(answerer.messages(), QStringList{LSTR(QStringLiteral("MSG_ERROR_IMPORT_FROM_CLIPBOARD"))});
    // Still the one request from the first import: the refused text never got as far as the
    // wizard.
    EXPECT_EQ(gWizard.requests.size(), 1);
    // The factory's cache is static and would otherwise carry over into later tests.
    FinanceDataImporterFactory::clearCache();
}

TEST_F(ServicesTest, ADropImportsOnlyTheLastImportableFile)
{
    oneAccount();
    const QString first = file(QStringLiteral("first.qif"));
    const QString picture = file(QStringLiteral("photo.jpg"), "\xff\xd8\xff");
    const QString third = file(QStringLiteral("THIRD.OFX"), "OFXHEADER:100\n");
    platform::ui::DraggingInfo info;
    // Walks through the choice: the last name, gone.qif, has no file on disk and is passed over;
    // THIRD.OFX exists and wins, which also shows that the extension's case does not matter.
    // first.qif is importable too but comes earlier, and the picture is not importable.
    info.fileNames = {first, picture, third, QDir(folder).filePath(QStringLiteral("gone.qif"))};
    ASSERT_TRUE(controller->draggingEntered(info));
    ASSERT_NE(controller->dragOverlayWindow(), nullptr);
    EXPECT_EQ(controller->dragOverlayWindow()->file(), third);
    EXPECT_TRUE(controller->performDragOperation(info));
    // Exactly one request, so the earlier importable file is dropped silently rather than imported
    // as well.
    EXPECT_EQ(gWizard.requests, QStringList{QStringLiteral("THIRD.OFX")});

    // Nothing importable, or behind the PIN screen: refused, no overlay.
    controller->draggingExited();
    info.fileNames = {picture};
    EXPECT_FALSE(controller->draggingEntered(info));
    info.fileNames = {first};
    controller->hideAll();
    EXPECT_FALSE(controller->draggingEntered(info));
    // Undoes hideAll(), so the same drag that was just refused is accepted next.
    controller->showAll();
    // A file that became unreadable between drag and drop is not imported.
    ASSERT_TRUE(controller->draggingEntered(info));
    // The overlay was already shown for this file, so the drop must look at the disk again and not
    // rely on what the drag found.
    QFile::remove(first);
    EXPECT_FALSE(controller->performDragOperation(info));
    EXPECT_EQ(gWizard.requests.size(), 1);
}

TEST_F(ServicesTest, TheOverlayFadesBothWaysAndGoesOnlyAfterAFullFadeOut)
{
    // Long enough that the overlay has to shorten it; the ellipsis checked below is the proof.
    const QString qif = file(QStringLiteral("statement-with-a-really-long-name-that-will-not-fit-into-the-badge-at-all.qif"));
    // Built directly on the controller's window, without a drag, so the test can call each fade
    // itself. It begins attached but fully transparent.
    DragOverlayWindow overlay(controller->window());
    EXPECT_TRUE(overlay.isAttached());
    EXPECT_DOUBLE_EQ(overlay.window()->alphaValue(), 0.0);
    // Fading out while still transparent does nothing.
    overlay.fadeOut();
    EXPECT_FALSE(overlay.isFadingOut());
    EXPECT_TRUE(overlay.isAttached());
    overlay.setFile(qif);
    EXPECT_TRUE(overlay.viewDragOverlay()->drawnSubLine().contains(QStringLiteral("…")));
    EXPECT_FALSE(overlay.viewDragOverlay()->badge().isNull());
    // Once the fade-in has shown something, fading out reverses it mid-way.
    // A loaded machine can hold the animation's frames back for seconds, so
    // the waits allow for that; the first frame normally comes in ~30 ms.
    ASSERT_TRUE(testsupport::spinUntil([&] { return overlay.window()->alphaValue() > 0; }, 10s));
    // The same call was ignored at the start. It takes effect now because the alpha value has
    // risen above 0.
    overlay.fadeOut();
    EXPECT_TRUE(overlay.isFadingOut());
    overlay.fadeIn();  // and back: the overlay stays
    // Waits for the fade-in to end, not just for a visible alpha, since the next check expects
    // full opacity.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !overlay.isFadingIn(); }, 10s));
    EXPECT_TRUE(overlay.isAttached());
    EXPECT_NEAR(overlay.window()->alphaValue(), 1.0, 0.01);
    // This time nothing reverses the fade, so it runs to its end and the overlay detaches itself
    // from the parent window.
    overlay.fadeOut();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !overlay.isAttached(); }, 10s));
    EXPECT_TRUE(controller->window()->childWindows().empty());
}

TEST_F(ServicesTest, PreviewImagesLiveInPrivateFilesUntilTheWindowCloses)
{
    // The middle entry cannot be decoded, so create() returns null for it. Two items remain, and
    // they keep the titles of their source positions, "Image 1" and "Image 3".
    const std::vector<QByteArray> images = {pngBytes(Qt::red), QByteArray("not an image"), pngBytes(Qt::blue)};
    std::vector<std::shared_ptr<PreviewImageItem>> items;
    for (size_t i = 0; i < images.size(); ++i)
        if (auto item = PreviewImageItem::create(images[i], QStringLiteral("Image %1").arg(i + 1)))
            items.push_back(item);
    ASSERT_EQ(items.size(), 2u);
    QStringList paths;
    for (const auto& item : items) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(item->path).constData(), &st), 0);
        // The mask drops the file type bits. The file must be open to its owner only, and the
        // folder around it likewise, so other users cannot even list it.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(item->path).absolutePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        paths << item->path;
    }
    PreviewWindowController preview;
    bool closed = false;
    // The deletion happens in this callback, so the test also proves that closing runs it. It uses
    // the items by reference; they are declared before the window and outlive it.
    preview.setOnClose([&] {
        closed = true;
        for (const auto& item : items)
            item->manuallyDeleteFile();
    });
    // The index counts the surviving items, not the source images: 1 is the second item, titled
    // "Image 3".
    preview.showItems(items, 1);
    EXPECT_TRUE(preview.isShowing());
    EXPECT_EQ(preview.shownTitle(), QStringLiteral("Image 3"));
    // Moving on from the last item wraps round to the first.
    preview.showNext();
    EXPECT_EQ(preview.shownTitle(), QStringLiteral("Image 1"));
    preview.closePreview();
    EXPECT_TRUE(closed);
    for (const QString& p : paths)
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
}

TEST_F(ServicesTest, EachRefreshOutcomeGetsItsScreenOrAlert)
{
    RecordingConnect connect;
    OnlineBankConnectScreens::setShared(&connect);
    // The alert normally carries a time the test cannot know. It is filled in as empty here, and
    // only the first 20 characters are compared, which must lie before the time.
    const QString next = fillPlaceholders(LSTR(QStringLiteral("ALERT_NEXT_ONLINE_ACCOUNT_REFRESH_POSSIBLE_AT")), {QString()});
    struct Case {
        const char* name;
        int code;
        QString alertStart;  // empty: no alert
        QString screen;      // empty: no connection screen
    };
    // Each error code leads to a connection screen, to an alert or to nothing visible; no case
    // expects both a screen and an alert.
    const std::vector<Case> cases = {
        {"needs the user", 0, QString(), QStringLiteral("refresh")},
        {"too early", 2, next.left(20), QString()},
        {"already refreshing", 3, QString(), QString()},
        {"code 4", 4, QString(), QString()},
        {"reconnect", 5, QString(), QStringLiteral("reconnect")},
        {"provider failed", 77, LSTR(QStringLiteral("ALERT_ONLINE_ACCOUNT_REFRESH_ERROR")), QString()},
    };
    auto account = std::make_shared<FakeEntity>(QStringLiteral("online"));
    for (const Case& c : cases) {
        answerer.seen.clear();
        connect.asked.clear();
        facade.refreshError = Error(QStringLiteral("OnlineBankErrorDomain"), c.code);
        controller->refreshOnlineBankAccount(account);
        // An empty expectation counts as met, so a case waits only for the screen or the alert it
        // names.
        testsupport::spinUntil([&] { return (c.screen.isEmpty() || !connect.asked.isEmpty()) && (c.alertStart.isEmpty() || !answerer.seen.empty()); });
        EXPECT_EQ(connect.asked, c.screen.isEmpty() ? QStringList() : QStringList{c.screen}) << c.name;
        // Fatal, because the text of the first alert is read next.
        ASSERT_EQ(answerer.seen.size(), c.alertStart.isEmpty() ? 0u : 1u) << c.name;
        if (!c.alertStart.isEmpty()) {
            EXPECT_TRUE(answerer.seen[0].message.startsWith(c.alertStart)) << c.name;
        }
    }
    // One refresh for each case, so no outcome makes the controller try again by itself.
    EXPECT_EQ(facade.refreshes, int(cases.size()));
    // The accounts screen's refresh button goes the same way.
    facade.refreshError = Error(QStringLiteral("OnlineBankErrorDomain"), 5);
    connect.asked.clear();
    AccountsHooks::shared().refreshOnlineBankAccount(nullptr);
    // Waits for the screen as well as the count, because the count rises before the posted answer
    // is delivered.
    testsupport::spinUntil([&] { return facade.refreshes == int(cases.size()) + 1 && !connect.asked.isEmpty(); });
    EXPECT_EQ(facade.refreshes, int(cases.size()) + 1);
    EXPECT_EQ(connect.asked, QStringList{QStringLiteral("reconnect")});
    // The recorder is a local of this test, so the shared pointer must be cleared before it goes
    // out of scope.
    OnlineBankConnectScreens::setShared(nullptr);
}
