// The cloud drive receipts provider and its client against the drive's test
// service: every page of a listing, the receipts folder found without regard
// to case or made once, uploads and downloads (through a temporary file),
// the answers that are no failure (a missing file), one renewal of an
// expired token, Retry-After, the sign-in with PKCE and its state check,
// the tokens kept only in the secret store, and nothing secret in the log.
#include "support/DropboxTestServer.h"
#include "support/TestSupport.h"
#include "core/sync/receipts/DropboxClient.h"
#include "core/sync/receipts/DropboxCloudService.h"
#include "core/sync/receipts/DropboxSignIn.h"
#include "platform/crypto/SecretStore.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrlQuery>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace dropbox_provider_test {
namespace {

using platform::crypto::SecretStore;

// The end of one asynchronous call as the callbacks leave it. done is set on success and on
// failure alike, so a wait can end either way; value is filled on success and error on failure.
struct Outcome {
    bool done = false;
    bool ok = false;
    QVariant value;
    Error error;
};

class DropboxProviderTest : public ::testing::Test {
protected:
    // The secret store and the user defaults outlive a single test. Tokens left there by an
    // earlier test would sign a new service in by themselves, so both places are emptied before
    // any service is made.
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its server.
        ASSERT_TRUE(server.isRunning());
        SecretStore::shared().remove(DropboxCloudService::kTokensSecretKey);
        UserDefaults::standardUserDefaults()->removeObjectForKey(DropboxCloudService::kOldTokenDefaultsKey);
        local = testsupport::freshFolder(QStringLiteral("dropbox-local"));
    }
    void TearDown() override
    {
        // The openers that tests install capture local variables of the test body by reference.
        // One left in place would be called in a later test, after those variables are gone.
        DropboxSignIn::setBrowserOpener(nullptr);
        // One test shortens the sign-in timeout to 1. It is a static setting, so it is put back
        // here even when that test ends early on an ASSERT.
        DropboxSignIn::setTimeoutForTesting(0);
        SecretStore::shared().remove(DropboxCloudService::kTokensSecretKey);
    }

    // A provider signed in with tokens the service granted.
    std::shared_ptr<DropboxCloudService> signedInService()
    {
        auto s = std::make_shared<DropboxCloudService>();
        // The service learns its stored tokens some time after it is constructed. Waiting for that
        // first puts setTokens after the read from the store, so the order of the two is fixed.
        EXPECT_TRUE(testsupport::spinUntil([&] { return s->areTokensKnown(); }));
        const QJsonObject t = server.grant();
        s->setTokens({t.value("access_token").toString(), t.value("refresh_token").toString()});
        return s;
    }
    // Writes the bytes into the test's own folder and returns the full path. The QFile closes as
    // the function returns, so the bytes are on disk before a caller hands the path to an upload.
    // The last part of the path becomes the file's name in the drive.
    QString localFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(local + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }

    using Start = std::function<void(SyncReceiptsService::Result, SyncReceiptsService::Failed)>;
    // Turns a call with two callbacks into a plain return value. It starts the call, runs the
    // event loop until either callback has come, and returns what that callback left. After 30
    // seconds it records a failure and returns an Outcome with ok false, so a caller's check of ok
    // fails as well.
    static Outcome wait(const Start& start)
    {
        // The callbacks share ownership of the outcome. One that comes after the wait has given up
        // then writes to memory that is still alive, not to a stack frame that has ended.
        auto out = std::make_shared<Outcome>();
        start([out](const SyncReceiptsService::Ptr&, const QVariant& v) { *out = {true, true, v, {}}; },
              [out](const SyncReceiptsService::Ptr&, const Error& e) { *out = {true, false, {}, e}; });
        EXPECT_TRUE(testsupport::spinUntil([&] { return out->done; }, std::chrono::seconds(30)));
        return *out;
    }
    static Outcome upload(const std::shared_ptr<DropboxCloudService>& s, const QString& path)
    {
        return wait([&](auto ok, auto fail) { s->uploadFile(path, ok, nullptr, fail); });
    }
    // Returns the names sorted, so a test does not depend on the order in which the service lists
    // them. A failure ends the wait too: the list is then empty, and the reason goes to error when
    // the caller passed one.
    static QStringList list(const std::shared_ptr<DropboxCloudService>& s, Error* error = nullptr)
    {
        bool done = false;
        QStringList names;
        s->downloadFilesList([&](const QStringList& n) { names = n, done = true; },
                             [&](const SyncReceiptsService::Ptr&, const Error& e) {
                                 if (error)
                                     *error = e;
                                 done = true;
                             });
        EXPECT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(30)));
        names.sort();
        return names;
    }
    // Counts the calls to this path in the server's log since the last clearLog. Calls that were
    // answered with an error are counted too, which is what the tests of repeated calls depend on.
    int count(const QString& path) { return server.requests(path).size(); }

    // A listing page holds two entries, so a handful of files is enough to need several pages.
    DropboxTestServer server{2};
    QString local;
};

TEST_F(DropboxProviderTest, ListingFollowsEveryPageAndTheFolderIsFoundOnce)
{
    // A second folder beside the receipts folder, so the provider has to pick the right one out of
    // the root listing.
    server.mkdir(QStringLiteral("/Other"));
    for (int i = 0; i < 5; ++i)
        server.seed(QStringLiteral("/Tallora/r%1.jpg").arg(i), "x");
    auto s = signedInService();
    EXPECT_EQ(list(s), (QStringList{"r0.jpg", "r1.jpg", "r2.jpg", "r3.jpg", "r4.jpg"}));
    // Root: one page (2 folders); the folder's 5 files: three pages.
    EXPECT_EQ(count("/2/files/list_folder"), 2);
    // The five files come as 2, 2 and 1: the first page with list_folder itself and the other two
    // with continue. The root's two folders fit one page and add no continue call.
    EXPECT_EQ(count("/2/files/list_folder/continue"), 2);
    // Seeding the files already made the receipts folder, so a create call here would mean that
    // the provider had failed to find it.
    EXPECT_EQ(count("/2/files/create_folder_v2"), 0);
    server.clearLog();
    EXPECT_EQ(list(s).size(), 5);
    // The first listing took two list_folder calls, one for the root and one for the folder. The
    // second takes one, because the folder found before is remembered by the service.
    EXPECT_EQ(count("/2/files/list_folder"), 1) << "the root is listed once per run";
}

TEST_F(DropboxProviderTest, TheReceiptsFolderIsFoundWhateverItsLettersOrMadeOnce)
{
    // creates is the number of create calls the service should receive, not the number of folders
    // made: the conflict case sends one call and makes none. An empty folderAfter leaves the
    // file's path unchecked.
    struct Case {
        const char* name;
        std::function<void(DropboxTestServer&)> prepare;
        int creates;
        QString folderAfter;
    };
    const Case cases[] = {
        {"none yet: made", [](DropboxTestServer&) {}, 1, QStringLiteral("/Tallora")},
        {"other letters: the same folder", [](DropboxTestServer& s) { s.mkdir(QStringLiteral("/tallora")); }, 0, QStringLiteral("/tallora")},
        {"made meanwhile elsewhere: conflict counts as found",
         [](DropboxTestServer& s) {
             // The first create call is answered with a conflict. The provider has to read this as
             // a folder that is there already and go on to the upload, not report a failure.
             s.force(QStringLiteral("/2/files/create_folder_v2"), 409, 1, -1,
                     {{"error_summary", "path/conflict/folder/.."}, {"error", QJsonObject{{".tag", "path"}}}});
         },
         1, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A drive of its own per case (its configuration replaces the fixture's).
        DropboxTestServer fresh{2};
        c.prepare(fresh);
        // The service is made after the fresh server, so it works with that server's addresses
        // from its first call.
        auto service = std::make_shared<DropboxCloudService>();
        ASSERT_TRUE(testsupport::spinUntil([&] { return service->areTokensKnown(); }));
        const QJsonObject t = fresh.grant();
        service->setTokens({t.value("access_token").toString(), t.value("refresh_token").toString()});
        // Finding or making the folder happens on the way to the first upload, so the create calls
        // are counted after it.
        const Outcome sent = upload(service, localFile(QStringLiteral("a.jpg"), "receipt"));
        ASSERT_TRUE(sent.ok) << sent.error.message.toStdString();
        EXPECT_EQ(fresh.requests("/2/files/create_folder_v2").size(), c.creates);
        if (!c.folderAfter.isEmpty()) {
            // The file has to land under the spelling the drive already has: /tallora/a.jpg in the
            // second case, not a second folder called /Tallora.
            EXPECT_EQ(fresh.files().keys(), QStringList{c.folderAfter + "/a.jpg"});
        }
        EXPECT_EQ(fresh.files().size(), 1);
    }
}

TEST_F(DropboxProviderTest, FilesTravelBothWaysAndMissingOnesAreNoFailure)
{
    auto s = signedInService();
    // A name outside ASCII travels in the escaped argument header.
    const QString name = QStringLiteral("Kvitto_\u00e5\u00e4\u00f6.jpg");
    ASSERT_TRUE(upload(s, localFile(name, "picture bytes")).ok);
    EXPECT_EQ(server.files().value("/Tallora/" + name), QByteArray("picture bytes"));

    // The question is asked with a local path, but the answer depends on the file of that name in
    // the drive. It comes through the success callback as 1 for present and 0 for absent.
    const Outcome there = wait([&](auto ok, auto fail) { s->isFileUploaded(local + "/" + name, ok, fail); });
    const Outcome absent = wait([&](auto ok, auto fail) { s->isFileUploaded(local + "/nothing.jpg", ok, fail); });
    EXPECT_TRUE(there.ok && there.value.toInt() == 1);
    EXPECT_TRUE(absent.ok) << "a missing file is an answer, not an error";
    EXPECT_EQ(absent.value.toInt(), 0);

    const QString target = testsupport::freshFolder(QStringLiteral("dropbox-down")) + "/" + name;
    // The target path has two uses: its last part names the file in the drive, and the whole path
    // says where the bytes go. On success the callback hands back that same path.
    const Outcome got = wait([&](auto ok, auto fail) { s->downloadFile(target, ok, nullptr, fail); });
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.value.toString(), target);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("picture bytes"));

    // A failed download leaves nothing behind, not even a temporary file.
    const QString folder = QFileInfo(target).absolutePath();
    const Outcome missing = wait([&](auto ok, auto fail) { s->downloadFile(folder + "/nothing.jpg", ok, nullptr, fail); });
    EXPECT_FALSE(missing.ok);
    // Hidden files are listed as well, so a leftover temporary file would show even under a dotted
    // name. What remains is the file from the download that succeeded.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{name});

    // Deleting: once for real, then again for a file already gone, which
    // counts as done so that the queue stops retrying it.
    EXPECT_TRUE(wait([&](auto ok, auto fail) { s->deleteFile(name, ok, fail); }).ok);
    EXPECT_TRUE(server.files().isEmpty());
    EXPECT_TRUE(wait([&](auto ok, auto fail) { s->deleteFile(name, ok, fail); }).ok);
    // The second delete did reach the service and was answered with 409. The success seen by the
    // caller is therefore the provider's reading of that answer, not a call it left out.
    EXPECT_EQ(server.requests("/2/files/delete_v2").last().toObject().value("status").toInt(), 409);
}

TEST_F(DropboxProviderTest, AnExpiredTokenIsRenewedOnceAndKeptInTheSecretStore)
{
    auto s = signedInService();
    const QString oldAccess = s->accessToken();
    // From here the service refuses the access token the provider holds, while the refresh token
    // still works. The next call meets a 401 and has to renew before it can succeed.
    server.expireTokens();
    // Empties the log so that the token requests counted below belong to this one renewal.
    server.clearLog();
    ASSERT_TRUE(upload(s, localFile("b.jpg", "b")).ok);
    EXPECT_NE(s->accessToken(), oldAccess);
    const QJsonArray tokens = server.requests("/oauth2/token");
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens.at(0).toObject().value("grant_type").toString(), "refresh_token");
    // The new tokens are written to the store in the background, so the test polls for them. A
    // single read straight after the upload could come before the write.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const auto kept = SecretStore::shared().read(DropboxCloudService::kTokensSecretKey);
        return kept && kept->contains(s->accessToken().toUtf8());
    }));

    // A refresh token the service no longer takes: one renewal, then the failure.
    s->setTokens({oldAccess, QStringLiteral("rt-revoked")});
    server.clearLog();
    const Outcome refused = upload(s, localFile("c.jpg", "c"));
    EXPECT_FALSE(refused.ok);
    // The caller gets the 401 of the upload as its error after the renewal has been refused.
    EXPECT_EQ(refused.error.code, 401);
    // The old access token has expired and the refresh token is unknown to the service. One
    // renewal is tried; trying again with the same token could not end differently and would loop.
    EXPECT_EQ(server.requests("/oauth2/token").size(), 1);
    const QJsonArray uploads = server.requests("/2/files/upload");
    ASSERT_EQ(uploads.size(), 1) << "sent once, not again after the failed renewal";
    EXPECT_EQ(uploads.at(0).toObject().value("status").toInt(), 401);
}

TEST_F(DropboxProviderTest, BusyAnswersAreSentAgainAfterRetryAfterAtMostThreeTimes)
{
    auto s = signedInService();
    // The first upload settles the receipts folder, so the calls below have no folder work mixed
    // into them.
    ASSERT_TRUE(upload(s, localFile("first.jpg", "1")).ok);
    server.clearLog();
    // The next two uploads get a 429 with a Retry-After of 1. The third is let through, which
    // makes three requests for one upload that succeeds.
    server.force("/2/files/upload", 429, 2, 1);
    ASSERT_TRUE(upload(s, localFile("d.jpg", "d")).ok);
    EXPECT_EQ(count("/2/files/upload"), 3);

    server.clearLog();
    // Four busy answers use up the first call and its three repeats. A fifth request would have
    // been accepted, so the failure shows that the client really stops there. The Retry-After of 0
    // keeps the test quick.
    server.force("/2/files/upload", 503, 4, 0);
    const Outcome busy = upload(s, localFile("e.jpg", "e"));
    EXPECT_FALSE(busy.ok);
    EXPECT_EQ(busy.error.code, 503);
    EXPECT_EQ(count("/2/files/upload"), 4) << "the call and three more tries";
}

TEST_F(DropboxProviderTest, SignInTakesOneAnswerWithItsStateAndChecksPKCE)
{
    auto s = std::make_shared<DropboxCloudService>();
    QUrl page;
    // Stands in for the browser: it keeps the address of the sign-in page so the test can play the
    // user's part, and returns true to say that the page was opened.
    DropboxSignIn::setBrowserOpener([&](const QUrl& url) {
        page = url;
        return true;
    });
    // The capture starts before the sign-in does, so that everything logged on the way is searched
    // for secrets at the end.
    testsupport::StderrCapture logs(true);
    // Counters rather than flags, so that a callback called twice would show.
    int completed = 0, cancelled = 0, failed = 0;
    s->loginService({}, [&](auto) { ++completed; }, [&](auto) { ++cancelled; }, [&](auto, auto) { ++failed; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return page.isValid(); }));
    const QUrlQuery q(page);
    EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
    EXPECT_EQ(q.queryItemValue("token_access_type"), "offline");
    // The address to which the service would send the browser back after consent, carrying the
    // code and the state. It has to point at the listener on this computer, under the path set in
    // the configuration.
    const QUrl answer = server.browserAnswer(page);
    ASSERT_TRUE(answer.isValid());
    EXPECT_EQ(answer.host(), "127.0.0.1");
    EXPECT_EQ(answer.path(), "/signin");

    // A forged answer with another state is refused and the sign-in waits on.
    QUrl forged = answer;
    QUrlQuery fq(answer);
    fq.removeAllQueryItems("state");
    fq.addQueryItem("state", "forged");
    forged.setQuery(fq);
    server.fetch(forged);
    // A status of 0 means that no answer has come yet, so each fetch is followed by a wait for
    // something else.
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.lastBrowserStatus() != 0; }));
    EXPECT_EQ(server.lastBrowserStatus(), 400);
    // A refused answer must not end the sign-in. Otherwise any local program could break it off by
    // sending a wrong state.
    EXPECT_TRUE(s->isSigningIn());

    server.fetch(answer);
    ASSERT_TRUE(testsupport::spinUntil([&] { return completed == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(server.lastBrowserStatus(), 200);
    EXPECT_TRUE(s->isAuthenticated());
    EXPECT_EQ(cancelled + failed, 0);
    // The service's refresh tokens begin with rt-, so the two checks together find the refresh
    // token and the access token in the stored value.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const auto kept = SecretStore::shared().read(DropboxCloudService::kTokensSecretKey);
        return kept && kept->contains("rt-") && kept->contains(s->accessToken().toUtf8());
    })) << "both tokens are kept";

    // The listener took its one answer and is gone.
    server.fetch(answer);
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.lastBrowserStatus() != 0; }));
    // A status of -1 means that the request got no answer: nothing listens at that address any
    // more.
    EXPECT_EQ(server.lastBrowserStatus(), -1);

    const QByteArray logged = logs.text();
    // Checked before the searches for secrets, which would all pass on an empty log.
    EXPECT_TRUE(logged.contains("Dropbox")) << "the sign-in was not logged at all";
    EXPECT_FALSE(logged.contains(QUrlQuery(answer).queryItemValue("code").toUtf8()));
    EXPECT_FALSE(logged.contains(s->accessToken().toUtf8()));
    EXPECT_FALSE(logged.contains("rt-"));
    EXPECT_EQ(completed, 1);
}

TEST_F(DropboxProviderTest, SignInEndsOnceWhenRefusedCancelledOrTimedOut)
{
    // act is what the user does once the page is open. The two numbers are the calls expected for
    // each way of ending, and they add up to one in each case.
    struct Case {
        const char* name;
        std::function<void(DropboxCloudService&, const QUrl& page)> act;
        int cancelled, failed;
    };
    const Case cases[] = {
        {"refused in the browser", [this](DropboxCloudService&, const QUrl& page) { server.playBrowser(page, false); }, 1, 0},
        {"cancelled in the panel", [](DropboxCloudService& s, const QUrl&) { s.cancelLogin(); }, 1, 0},
        {"no answer in time", [](DropboxCloudService&, const QUrl&) {}, 0, 1},
    };
    // The short timeout holds for all three cases. It is what ends the last one, and in the first
    // two it is the timer that must stay silent after the sign-in has ended.
    DropboxSignIn::setTimeoutForTesting(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = std::make_shared<DropboxCloudService>();
        QUrl page;
        DropboxSignIn::setBrowserOpener([&](const QUrl& url) {
            page = url;
            return true;
        });
        int completed = 0, cancelled = 0, failed = 0;
        s->loginService({}, [&](auto) { ++completed; }, [&](auto) { ++cancelled; }, [&](auto, auto) { ++failed; });
        // The page address has to be known before act runs, because the refusal is played on that
        // very page.
        ASSERT_TRUE(testsupport::spinUntil([&] { return page.isValid(); }));
        c.act(*s, page);
        ASSERT_TRUE(testsupport::spinUntil([&] { return cancelled + failed > 0; }));
        // Runs on past the shortened timeout. A timer still alive after a refusal or a cancel
        // would fire in this time and add a second ending to the counts.
        testsupport::spinFor(std::chrono::milliseconds(1200));
        EXPECT_EQ(completed, 0);
        EXPECT_EQ(cancelled, c.cancelled);
        EXPECT_EQ(failed, c.failed);
        EXPECT_FALSE(s->isAuthenticated());
        EXPECT_FALSE(s->isSigningIn());
    }
}

TEST_F(DropboxProviderTest, AnOldPlainTokenMovesToTheSecretStoreOnce)
{
    const QString token = server.grant().value("access_token").toString();
    // The old token is put in place before the service exists, because the move happens while a
    // new service finds out its tokens.
    UserDefaults::standardUserDefaults()->setObject(token, DropboxCloudService::kOldTokenDefaultsKey);
    auto s = std::make_shared<DropboxCloudService>();
    ASSERT_TRUE(testsupport::spinUntil([&] { return s->areTokensKnown(); }));
    EXPECT_TRUE(s->isAuthenticated());
    // The plain copy has to be gone from the defaults, or the token would go on lying outside the
    // secret store.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->objectForKey(DropboxCloudService::kOldTokenDefaultsKey).isValid());
    ASSERT_TRUE(testsupport::spinUntil([&] {
        const auto kept = SecretStore::shared().read(DropboxCloudService::kTokensSecretKey);
        return kept && kept->contains(token.toUtf8());
    }));
    // Signing in again asks for no browser; the next run reads the store.
    bool completed = false;
    DropboxSignIn::setBrowserOpener([](const QUrl&) {
        ADD_FAILURE() << "no sign-in page should open";
        return true;
    });
    s->loginService({}, [&](auto) { completed = true; }, nullptr, nullptr);
    // With tokens at hand the completion comes before loginService returns, so there is nothing to
    // wait for.
    EXPECT_TRUE(completed);
    auto next = std::make_shared<DropboxCloudService>();
    ASSERT_TRUE(testsupport::spinUntil([&] { return next->areTokensKnown(); }));
    EXPECT_EQ(next->accessToken(), token);
    EXPECT_TRUE(list(next).isEmpty());

    // Signing out forgets the tokens here and in the store.
    bool out = false;
    // Signing out takes effect in memory before the call returns, while the removal from the store
    // is queued. That is why the store is polled below and the service is not.
    next->logoutServiceComplete([&](auto) { out = true; }, nullptr, nullptr);
    EXPECT_TRUE(out);
    EXPECT_FALSE(next->isAuthenticated());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !SecretStore::shared().read(DropboxCloudService::kTokensSecretKey); }));
}

TEST_F(DropboxProviderTest, ADisconnectLeavesNoTokenHoweverSlowTheSecretStoreWrites)
{
    auto s = std::make_shared<DropboxCloudService>();
    ASSERT_TRUE(testsupport::spinUntil([&] { return s->areTokensKnown(); }));
    // Every write waits until the test lets it go, as a busy secret service would.
    auto letGo = std::make_shared<std::atomic<bool>>(false);
    auto writesHeld = std::make_shared<std::atomic<int>>(0);
    // The hook runs ahead of each queued call of the store, away from the test's own thread, which
    // has to go on while a write is held. It shares ownership of both flags, so they outlive the
    // test body.
    SecretStore::setBeforeQueuedCallForTesting([letGo, writesHeld](SecretStore::Call call, const QString&) {
        if (call != SecretStore::Call::Write)
            return;
        ++*writesHeld;
        // The deadline lets the held thread go on by itself if the flag is never set, so a broken
        // test cannot hang the whole run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!*letGo && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    });
    // Lets the writer go and removes the hook on every way out of the test, including the early
    // return of a failed ASSERT.
    struct LetGo {
        std::shared_ptr<std::atomic<bool>> flag;
        ~LetGo()
        {
            *flag = true;
            SecretStore::setBeforeQueuedCallForTesting(nullptr);
        }
    } atTheEnd{letGo};
    const QJsonObject t = server.grant();
    s->setTokens({t.value("access_token").toString(), t.value("refresh_token").toString()});
    // Makes sure the write has begun and is being held before the sign-out. Otherwise the sign-out
    // could come first, and the order under test would not arise.
    ASSERT_TRUE(testsupport::spinUntil([&] { return *writesHeld == 1; }));
    bool out = false;
    s->logoutServiceComplete([&](auto) { out = true; }, nullptr, nullptr);
    EXPECT_TRUE(out);
    // The token's write is still held here, and yet a direct read must already find nothing.
    EXPECT_FALSE(SecretStore::shared().read(DropboxCloudService::kTokensSecretKey)) << "forgotten at once";
    *letGo = true;
    // A read asked after the disconnect answers after every call before it.
    std::optional<std::optional<QByteArray>> answered;
    // The outer optional tells whether the callback has come, the inner one whether the store had
    // a value. Two levels are needed because finding nothing is the expected answer.
    SecretStore::shared().readAsync(DropboxCloudService::kTokensSecretKey, [&](std::optional<QByteArray> v) { answered = v; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return answered.has_value(); }));
    EXPECT_FALSE(*answered);
    EXPECT_FALSE(SecretStore::shared().read(DropboxCloudService::kTokensSecretKey));
    // A new service stands for the next run of the program. It must not be signed in by a write
    // that finished late.
    auto next = std::make_shared<DropboxCloudService>();
    ASSERT_TRUE(testsupport::spinUntil([&] { return next->areTokensKnown(); }));
    EXPECT_FALSE(next->isAuthenticated());
}

TEST_F(DropboxProviderTest, WithoutTheAppKeyOrAddressesTheProviderIsUnavailable)
{
    auto s = signedInService();
    EXPECT_TRUE(s->isAvailable());
    // One value at a time is emptied and then put back, so each failure belongs to the key named
    // in the trace.
    for (const char* key : {"DropboxAppKey", "DropboxAPIURL", "DropboxRedirectURL"}) {
        SCOPED_TRACE(key);
        const auto kept = platform::configurationValue(QString::fromLatin1(key));
        platform::setConfigurationValue(QString::fromLatin1(key), QString());
        EXPECT_FALSE(s->isAvailable());
        // The service still holds its tokens, but without a full configuration it must not count
        // as signed in.
        EXPECT_FALSE(s->isAuthenticated());
        platform::setConfigurationValue(QString::fromLatin1(key), kept);
    }
    // A redirect address elsewhere than this computer's loopback is refused.
    platform::setConfigurationValue("DropboxRedirectURL", QStringLiteral("http://example.com/signin"));
    EXPECT_FALSE(s->isAvailable());
    // Back to a loopback address, which shows that the refusal hung on the host and that the
    // service recovers without being made again.
    platform::setConfigurationValue("DropboxRedirectURL", QStringLiteral("http://127.0.0.1:0/signin"));
    EXPECT_TRUE(s->isAvailable());
}

TEST(DropboxClientTest, TheArgumentHeaderIsAsciiJson)
{
    // One letter lies inside the basic plane and the other character outside it, so both a single
    // escape and a surrogate pair are needed.
    const QByteArray header = DropboxClient::apiArgHeader({{"path", QStringLiteral("/Tallora/\u00e5 \U0001F600.jpg")}});
    // The cast matters where char is signed: a byte such as 0xE5 would otherwise be negative
    // instead of 229. The range also rules out control characters, which would break an HTTP
    // header.
    for (char c : header)
        EXPECT_TRUE(uchar(c) >= 0x20 && uchar(c) < 0x7f);
    EXPECT_EQ(QJsonDocument::fromJson(header).object().value("path").toString(), QStringLiteral("/Tallora/\u00e5 \U0001F600.jpg"));
    // An S256 challenge is the SHA-256 of the verifier in base64url without padding, so the
    // expected text has no equals sign at its end.
    EXPECT_EQ(DropboxSignIn::codeChallengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // 43 characters is the shortest verifier that PKCE allows.
    EXPECT_EQ(DropboxSignIn::makeCodeVerifier().size(), 43);
}

} // namespace

} // namespace dropbox_provider_test
