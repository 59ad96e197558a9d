// The account group sheet: names checked against the user's other groups
// (letter case ignored), blank names refused, and the currency it stores.
#include "AccountsFixture.h"

#include "app/accounts/TLAccountGroupEditViewController.h"
#include "core/model/AppSettings.h"

namespace {
// Fills in the account group sheet, runs its create action directly and checks what was stored,
// marked and alerted. The sheet helper prepares a sheet for a new group, or for editing the group
// it is given, and CloseRecorder counts how often the sheet asks to be closed. Stored groups stay
// for the rest of a test, so later cases meet the results of earlier ones.
struct CloseRecorder : TLWindowCloseControllerDelegate {
    int closed = 0;
    void closeAlert(TLModalWindowController*) override { ++closed; }
};
} // namespace

class GroupSheet : public AccountsFixture {
protected:
    std::unique_ptr<TLAccountGroupEditViewController> sheet(const std::shared_ptr<TLAccountGroup>& editing = nullptr)
    {
        auto s = std::make_unique<TLAccountGroupEditViewController>();
        s->setDelegate(&closer);
        s->setIsEdit(editing != nullptr);
        s->setGroup(editing);
        // Called only to have the view built. The edit flag and the group are set before it, so
        // that the fields start from them.
        s->view();
        return s;
    }
    // A member of the fixture, so it outlives the sheets made in a test body, which are given its
    // address.
    CloseRecorder closer;
};

TEST_F(GroupSheet, NamesAreCheckedAgainstOtherGroupsIgnoringCase)
{
    auto savings = group(QStringLiteral("savings"));
    auto bank = group(QStringLiteral("bank"));
    struct Case {
        const char* name;
        std::shared_ptr<TLAccountGroup> editing;
        const char* typed;
        bool stored;
        bool duplicateAlert;
    };
    // A group under edit is left out of the comparison, or "Bank" would collide with its own old
    // name "bank". A blank name is refused and marked like a duplicate, but raises no duplicate
    // alert.
    const Case cases[] = {
        {"new name", nullptr, "Travel", true, false},
        {"another group's name in other case", nullptr, "Savings", false, true},
        {"blank", nullptr, "   ", false, false},
        {"rename only by case", bank, "Bank", true, false},
        {"rename onto another group", bank, "SAVINGS", false, true},
    };
    for (const Case& c : cases) {
        // Alerts and the close count are shared by all cases and must start empty in each one. The
        // marks need no reset, because each case has its own sheet.
        alerts.clear();
        closer.closed = 0;
        auto s = sheet(c.editing);
        setText(s->nameAlert(), QString::fromLatin1(c.typed));
        EXPECT_EQ(s->doActionCreate(), c.stored) << c.name;
        EXPECT_EQ(closer.closed, c.stored ? 1 : 0) << c.name << ": the sheet closes only after storing";
        EXPECT_EQ(alertKeys().contains(QStringLiteral("LBL_GROUP_DUPLICATION")), c.duplicateAlert) << c.name;
        EXPECT_EQ(s->invalidMarks(), c.stored ? 0 : 1) << c.name << ": the name field is marked";
    }
    EXPECT_EQ(bank->name(), QStringLiteral("Bank"));
    EXPECT_NE(facade->getAccountGroupWithName(QStringLiteral("Travel"), user), nullptr);
    // The three are savings, Bank and Travel: renaming adds no group and neither does a refused
    // name.
    EXPECT_EQ(facade->getAccountGroups().size(), 3u);
    (void)savings;
}

TEST_F(GroupSheet, TitlesAndTheCurrencyTheSheetStartsFrom)
{
    ASSERT_TRUE(user->appSettings());
    // Plain has no currency of its own, so this default is the effective one that its sheet opens
    // with.
    user->appSettings()->setDefaultCurrency(QStringLiteral("EUR"));
    auto plain = group(QStringLiteral("Plain"));
    auto create = sheet();
    EXPECT_EQ(create->titleAlert()->stringValue(), LSTR(QStringLiteral("BTN_ACCOUNT_GROUP_NAME_NEW")));
    EXPECT_EQ(create->createAlert()->title(), LSTR(QStringLiteral("BTN_CREATE")));
    EXPECT_EQ(create->currencyBtn()->title(), LSTR(QStringLiteral("LBL_CURRENCIES_LOCAL")));

    // A group without currency opens with (and keeps) its effective one.
    auto edit = sheet(plain);
    EXPECT_EQ(edit->titleAlert()->stringValue(), LSTR(QStringLiteral("BTN_ACCOUNT_GROUP_NAME_EDIT")));
    EXPECT_EQ(edit->createAlert()->title(), LSTR(QStringLiteral("BTN_SAVE")));
    EXPECT_EQ(edit->currency(), QStringLiteral("EUR"));
    EXPECT_TRUE(edit->doActionCreate());
    EXPECT_EQ(plain->storedGroupCurrency(), QStringLiteral("EUR"));

    // The local-currency row stores none: the group follows the default from then on.
    auto again = sheet(plain);
    again->currencyDidSelected(QString());
    EXPECT_EQ(again->currencyBtn()->title(), LSTR(QStringLiteral("LBL_CURRENCIES_LOCAL")));
    EXPECT_TRUE(again->doActionCreate());
    // The previous save stored EUR in this group, so saving without a currency has to overwrite it
    // and not merely skip the field.
    EXPECT_TRUE(plain->storedGroupCurrency().isEmpty());
}
