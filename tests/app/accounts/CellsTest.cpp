// The account and group rows: icon pictures by account class, the status
// colour by the sign of the amount, option rows, group titles and the
// connectors and separator lines that join the accounts of a group.
#include "AccountsFixture.h"

// Rows are checked in two ways: a single cell is filled by hand when only its own content matters,
// and a whole list is laid out when the look depends on the neighbours or on the list that owns
// the row.
class Cells : public AccountsFixture {};

TEST_F(Cells, IconPictureFollowsTheExactClassUnlessTheAccountHasItsOwn)
{
    struct Case {
        const char* entity;
        const char* icon;
        const char* picture;
    };
    // An empty icon name means that the account has none of its own, and its class picks the
    // picture. The loan account appears twice to show that its own icon wins over the one of its
    // class.
    const Case cases[] = {
        {"CashAccount", "", "create_account_cash_icon"},
        {"BankChequeAccount", "", "create_account_checking_icon"},
        {"CreditCardAccount", "", "create_account_credit_icon"},
        {"BankSavingAccount", "", "create_account_savings_icon"},
        {"LoanAccount", "", "create_account_loan_icon"},
        {"InvestmentAccount", "", "create_account_investment_icon"},
        {"LoanAccount", "my_house", "my_house"},
    };
    for (const Case& c : cases) {
        auto account = ofClass(QString::fromLatin1(c.entity), QStringLiteral("Account"), QString::fromLatin1(c.icon));
        ASSERT_NE(account, nullptr) << c.entity;
        TLAccountsTableViewCell cell;
        cell.setAccountForIndexPath(account, IndexPath::indexPathForRow(0));
        EXPECT_EQ(cell.iconName(), QString::fromLatin1(c.picture)) << c.entity << " " << c.icon;
        EXPECT_EQ(cell.textLabel()->stringValue(), QStringLiteral("Account"));
        facade->deleteAccount(account);
    }
}

TEST_F(Cells, StatusColourTellsTheSignInTheAccountsCurrency)
{
    struct Case {
        double opening;
        bool negative;
    };
    // The sign is taken after rounding to two decimals: -0.004 becomes 0.00 and stays green, while
    // -0.006 becomes -0.01 and turns red. Zero counts as positive.
    const Case cases[] = {{-0.004, false}, {-0.006, true}, {0, false}, {12.5, false}, {-40, true}};
    for (const Case& c : cases) {
        auto account = cash(QStringLiteral("A"), nullptr, c.opening);
        TLAccountsTableViewController list;
        layOut(list);
        auto* cell = dynamic_cast<TLAccountsTableViewCell*>(list.tableView()->cellForRowAtIndex(0));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->statusImageName(), c.negative ? QStringLiteral("red_icon") : QStringLiteral("green_icon")) << c.opening;
        EXPECT_EQ(cell->iconTint(), c.negative ? accountNegativeTint() : accountPositiveTint()) << c.opening;
        EXPECT_TRUE(cell->menu() == nullptr) << "a chooser's rows have no context menu";
        // Each pass reads row 0, so the account must go before the next one is made.
        facade->deleteAccount(account);
    }
}

TEST_F(Cells, GroupTitlesGoThroughTheLocaliser)
{
    auto hidden = group(QStringLiteral("PREDEFINED_HIDDEN_GROUP_NAME"));
    TLGroupTableViewCell cell;
    cell.setGroupForIndexPath(hidden, IndexPath::indexPathForRow(0));
    EXPECT_EQ(cell.textLabel()->stringValue(), LSTR(QStringLiteral("PREDEFINED_HIDDEN_GROUP_NAME")));
    // If the text were missing from the language table, the localiser could hand back the key and
    // the check above would still pass. This one makes sure that a real title came out.
    EXPECT_NE(cell.textLabel()->stringValue(), QStringLiteral("PREDEFINED_HIDDEN_GROUP_NAME"));
    auto plain = group(QStringLiteral("Everyday"));
    cell.setGroupForIndexPath(plain, IndexPath::indexPathForRow(0));
    EXPECT_EQ(cell.textLabel()->stringValue(), QStringLiteral("Everyday"));
}

TEST_F(Cells, ConnectorsJoinTheAccountsOfAnExpandedGroup)
{
    auto bank = group(QStringLiteral("Bank"));
    auto empty = group(QStringLiteral("Empty"));
    cash(QStringLiteral("Alpha"), bank);
    cash(QStringLiteral("Beta"), bank);
    cash(QStringLiteral("Wallet"));
    TLAccountsTableViewController list;
    layOut(list);
    // Accounts without a group come first, although Wallet was made last. The row numbers used
    // below rest on this order.
    ASSERT_EQ(rowTexts(list), (QStringList{"A:Wallet", "G:Bank", "A:Alpha", "A:Beta", "G:Empty"}));
    // The cell is looked up anew on each call, so the same helpers also work after the list is
    // laid out again.
    auto account = [&](long r) { return dynamic_cast<TLAccountsTableViewCell*>(list.tableView()->cellForRowAtIndex(r)); };
    auto groupRow = [&](long r) { return dynamic_cast<TLGroupTableViewCell*>(list.tableView()->cellForRowAtIndex(r)); };
    ASSERT_TRUE(account(0) && groupRow(1) && account(2) && account(3) && groupRow(4));

    struct Case {
        long row;
        bool top, bottom;
        double lineX;
    };
    // Alpha in row 2 has the group above and Beta below, so it shows both connectors and its line
    // is indented to 50. Beta in row 3 ends the group, so it has only the upper connector and a
    // line from 0. Wallet belongs to no group and has neither.
    const Case accounts[] = {{0, false, false, 0}, {2, true, true, 50}, {3, true, false, 0}};
    for (const Case& c : accounts) {
        EXPECT_EQ(!account(c.row)->topImage()->hidden(), c.top) << c.row;
        EXPECT_EQ(!account(c.row)->bottomImage()->hidden(), c.bottom) << c.row;
        EXPECT_DOUBLE_EQ(account(c.row)->horizontalLineTopView()->x(), c.lineX) << c.row;
    }
    EXPECT_FALSE(groupRow(1)->bottomImage()->hidden());
    EXPECT_DOUBLE_EQ(groupRow(1)->horizontalLineBottom()->x(), 50);
    EXPECT_TRUE(groupRow(4)->bottomImage()->hidden()) << "a group without accounts has no lower connector";
    EXPECT_FALSE(groupRow(1)->balance()->stringValue().isEmpty());

    bank->setIsCollapsed(true);
    // The rows are rebuilt only by a new layout. Bank stays in row 1, because Wallet is still the
    // only row above it, and with its accounts folded away it loses the connector and the indent.
    layOut(list);
    EXPECT_TRUE(groupRow(1)->bottomImage()->hidden());
    EXPECT_DOUBLE_EQ(groupRow(1)->horizontalLineBottom()->x(), 0);
    (void)empty;
}
