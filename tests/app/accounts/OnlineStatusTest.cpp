// The online-bank status on the accounts screen: the subtitle with the last
// download and the error, the refresh button that spins while the account
// downloads, the loading notice over an empty list, the error report, and
// the refresh offer of a stale side-bar row.
#include "AccountsFixture.h"

#include "app/accounts/SideBarAccountsTableViewCell.h"
#include "app/accounts/TLAccountsViewController.h"
#include "core/model/DataAccessor.h"
#include "core/model/LinkedEntities.h"

#include <QFontMetricsF>
#include <utility>

// Gives each test one account with a complete chain behind it: the account points to its link, the
// link to its login, the login to its bank. The two hooks are replaced by recorders, so a test
// reads from refreshed and reports what the screen asked for, without any download or report being
// made.
class OnlineStatus : public AccountsFixture {
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        // Both recorders capture this, so the screen may call them only while the test object
        // lives.
        AccountsHooks::shared().refreshOnlineBankAccount = [this](const std::shared_ptr<TLAccount>& a) { refreshed.push_back(a); };
        AccountsHooks::shared().reportOnlineBankError = [this](const OnlineBankErrorReport& r) { reports.push_back(r); };
        account = cash(QStringLiteral("Bank"));
        DataAccessor* data = facade->dataAccessor();
        bank = data->createOnlineBank();
        bank->setServiceId(QStringLiteral("svc"));
        bank->setBankId(QStringLiteral("bank-7"));
        login = data->createOnlineBankUser();
        login->setUserId(QStringLiteral("login-3"));
        login->setOnlineBank(bank);
        link = data->createOnlineBankAccount();
        link->setAccountId(QStringLiteral("acc-9"));
        link->setOnlineUser(login);
        link->setOpeningBalanceValid(true);
        account->setOnlineBankAccount(link);
        // The screen is made after the chain is complete and has no account selected yet. A test
        // selects the account itself, before or after it sets errors or the syncing flag.
        screen = std::make_unique<TLAccountsViewController>();
        screen->view()->setFrameSize({900, 600});
    }
    void TearDown() override
    {
        // The screen goes before the base class tears down. Left to the member's own destruction,
        // it would outlive everything the base releases here.
        screen.reset();
        AccountsFixture::TearDown();
    }
    std::shared_ptr<TLAccount> account;
    std::shared_ptr<OnlineBank> bank;
    std::shared_ptr<OnlineBankUser> login;
    std::shared_ptr<OnlineBankAccount> link;
    std::unique_ptr<TLAccountsViewController> screen;
    std::vector<std::shared_ptr<TLAccount>> refreshed;
    std::vector<OnlineBankErrorReport> reports;
};

TEST_F(OnlineStatus, SubtitleNamesTheLastDownloadAndTheError)
{
    screen->setSelectedAccount(account);
    const QString lead = LSTR(QStringLiteral("LBL_LAST_UPDATE_A")) + QStringLiteral(": ");
    EXPECT_FALSE(screen->subTitleHeader()->hidden());
    // The title's line ends where the subtitle's begins (both centred in their
    // fields; their font boxes may share the pixel or two of their leading).
    auto textBox = [](TextField* f) {
        // The box is worked out from the font's height around the field's centre, not from the
        // field's frame: a font 16 high centred at 20 takes 12 to 28.
        const double half = QFontMetricsF(f->font()).height() / 2;
        const double centre = f->geometry().center().y();
        return std::pair{centre - half, centre + half};
    };
    // With the allowance of 2, a title ending at 28 still passes against a subtitle beginning at
    // 26, but not against one beginning at 25.
    EXPECT_LE(textBox(screen->titleHeader()).second, textBox(screen->subTitleHeader()).first + 2) << "the title clears the subtitle";
    // The lead already ends in a space and another is added, so two spaces stand between the colon
    // and the word for no download.
    EXPECT_EQ(screen->subTitleHeader()->stringValue(), lead + QLatin1Char(' ') + LSTR(QStringLiteral("BTN_NONE")))
        << "no download yet";
    login->setLastRefreshError(Error(QStringLiteral("OnlineBankErrorDomain"), 402, QStringLiteral("Login expired")));
    // The test posts no event after setting an error, so it has the label worked out again itself.
    screen->updateOnlineBankAccountSyncDateLabel();
    // Only the end is compared, which leaves the part about the last download free. The error
    // reads as its text followed by its code in parentheses.
    EXPECT_TRUE(screen->subTitleHeader()->stringValue().endsWith(
        QStringLiteral(" %1: Login expired (402)").arg(LSTR(QStringLiteral("LBL_CALC_ERROR")))));
    EXPECT_EQ(screen->subTitleHeader()->toolTip(), screen->subTitleHeader()->stringValue());
    // The link's own error wins over its login's.
    link->setLastFetchError(Error(QStringLiteral("OnlineBankErrorDomain"), 7, QStringLiteral("Timeout")));
    // The login still carries its error 402 here, so finding the text of error 7 shows which of
    // the two is preferred.
    screen->updateOnlineBankAccountSyncDateLabel();
    EXPECT_TRUE(screen->subTitleHeader()->stringValue().contains(QStringLiteral("Timeout (7)")));
    // An error too long for the bar ends in an ellipsis: the label was cut
    // after "Error:", so the bar seemed to name an error without a text.
    link->setLastFetchError(Error(QStringLiteral("OnlineBankErrorDomain"), 6, QStringLiteral("[LoginNotFound] Login with id 501 was not found at the provider")));
    screen->updateOnlineBankAccountSyncDateLabel();
    // displayedText is what fits the bar, stringValue the whole text. They must differ here, or
    // the error would not have been long enough to test the cut.
    const QString shown = screen->subTitleHeader()->displayedText();
    EXPECT_NE(shown, screen->subTitleHeader()->stringValue());
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // The ellipsis alone would also be there if the cut fell right after the label, so the
    // beginning of the error's own text is looked for too.
    EXPECT_TRUE(shown.contains(QStringLiteral("[Login"))) << shown.toStdString();

    // The same screen moves from a linked account to one without a link, so whatever the first
    // account showed has to be taken back.
    auto plain = cash(QStringLiteral("Plain"));
    screen->setSelectedAccount(plain);
    EXPECT_TRUE(screen->subTitleHeader()->hidden());
    EXPECT_EQ(screen->addNewEntity()->title(), QStringLiteral("+"));
}

TEST_F(OnlineStatus, AReportedErrorNamesTheWrappedErrorsCode)
{
    QVariantMap info;
    // The inner error travels in the outer error's info under this key. The outer code is 3 and
    // the inner one 512, so the reported code tells which of them was read.
    info.insert(QStringLiteral("OnlineBankRefreshErrorOtherOriginalErrorKey"), QVariant::fromValue(Error(QStringLiteral("YI"), 512, QStringLiteral("inner"))));
    link->setLastFetchError(Error(QStringLiteral("OnlineBankErrorDomain"), 3, QStringLiteral("Refresh failed"), info));
    screen->setSelectedAccount(account);
    answerWith = 1;
    screen->onSubTitleHeaderDoubleClick();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 512);
    // The identifiers come from the whole chain: service and bank from the bank, the refresh item
    // from the login's user id, the account id from the link.
    EXPECT_EQ(reports[0].serviceId, QStringLiteral("svc"));
    EXPECT_EQ(reports[0].bankId, QStringLiteral("bank-7"));
    EXPECT_EQ(reports[0].refreshItemId, QStringLiteral("login-3"));
    EXPECT_EQ(reports[0].accountId, QStringLiteral("acc-9"));
    EXPECT_EQ(reports[0].reportedFrom, QStringLiteral("refresh, topbar"));

    link->setLastFetchError(Error(QStringLiteral("OnlineBankErrorDomain"), 3, QStringLiteral("Refresh failed")));
    screen->onSubTitleHeaderDoubleClick();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].code, 3) << "without a wrapped error, its own code";
    // An answer of 1 sends the report and 0 cancels. The recorder is not emptied in between, so
    // the count has to stay at 2.
    answerWith = 0;
    screen->onSubTitleHeaderDoubleClick();
    EXPECT_EQ(reports.size(), 2u) << "cancel reports nothing";
    link->setLastFetchError(std::nullopt);
    // Earlier double clicks left their alerts in the list; it is emptied so that the check covers
    // the last click alone.
    alerts.clear();
    screen->onSubTitleHeaderDoubleClick();
    EXPECT_TRUE(alerts.empty()) << "no error, no alert";
}

TEST_F(OnlineStatus, ADownloadSpinsTheRefreshButtonAndShowsTheNoticeOverAnEmptyList)
{
    // The flag is set before the account is selected, so the selection alone has to bring up the
    // spinner and the notice.
    link->setIsSyncing(true);
    screen->setSelectedAccount(account);
    EXPECT_TRUE(screen->isRefreshSpinning());
    // A turning spinner in place of the arrow, not a changed colour.
    ASSERT_NE(screen->refreshSpinner(), nullptr);
    EXPECT_TRUE(screen->refreshSpinner()->isAnimating());
    EXPECT_FALSE(screen->refreshSpinner()->hidden());
    // The spinner lies inside the button, so the button's title must be empty or the two would be
    // drawn over each other.
    EXPECT_EQ(screen->refreshSpinner()->superview(), screen->addNewEntity());
    EXPECT_TRUE(screen->addNewEntity()->title().isEmpty());
    EXPECT_TRUE(screen->isLoadingNoticeShown()) << "the account has no transactions yet";
    EXPECT_FALSE(screen->isHelpShown());
    // Index 3 is the add button. The link is still syncing at this moment, and the click reaches
    // the refresh hook all the same.
    screen->onBottomViewClick(3);
    ASSERT_EQ(refreshed.size(), 1u) << "the add button refreshes an online account";
    link->setIsSyncing(false);
    // The flag is cleared before the event goes out, so a handler that reads the link finds the
    // download over.
    facade->postNotificationName(tallora_events::OnlineAccountSyncEnded, account);
    EXPECT_FALSE(screen->isRefreshSpinning());
    EXPECT_FALSE(screen->refreshSpinner()->isAnimating());
    EXPECT_TRUE(screen->refreshSpinner()->hidden());
    // The account is still linked, so the arrow comes back and not the plus sign.
    EXPECT_EQ(screen->addNewEntity()->title(), QStringLiteral("\u21bb"));
    EXPECT_FALSE(screen->isLoadingNoticeShown());

    // Losing the link turns the button back into "+" a moment later.
    account->setOnlineBankAccount(nullptr);
    facade->postNotificationName(tallora_events::OnlineBankAccountDeleted, link);
    // The change comes with a delay, so the test runs the event loop until the subtitle is hidden,
    // for ten seconds at most. The title is read only after that.
    EXPECT_TRUE(testsupport::spinUntil([&] { return screen->subTitleHeader()->hidden(); }, 10s));
    EXPECT_EQ(screen->addNewEntity()->title(), QStringLiteral("+"));
}

TEST_F(OnlineStatus, AStaleRowOffersARefresh)
{
    // Two days are 172800 seconds, well beyond the limit of one day, so the time the test itself
    // takes cannot change the outcome.
    link->setLastSuccessFetchDate(Date::now().dateByAddingTimeInterval(-2 * 86400.0));
    SideBarAccountsTableViewCell row;
    row.setSideBarAccount(account);
    EXPECT_FALSE(row.obRefreshErrorButton()->hidden());
    answerWith = 1;
    row.tapOBRefreshErrorButton();
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(alertKeys().back(), QStringLiteral("ALERT_OB_ACCOUNT_NOT_REFRESHED_FOR_MORE_THAN_24HRS"));
    // A declined question must not reach the hook: the count stays at the one refresh of the
    // accepted tap.
    answerWith = 0;
    row.tapOBRefreshErrorButton();
    EXPECT_EQ(refreshed.size(), 1u);
    link->setIsSyncing(true);
    // The row is given its account again so that it takes up the changed syncing flag. The link is
    // still stale, so only the running download can hide the button.
    row.setSideBarAccount(account);
    EXPECT_TRUE(row.obRefreshErrorButton()->hidden()) << "the spinner takes the warning's place";
    EXPECT_FALSE(row.activityIndicator()->hidden());
}
