// The Forms pane on the real settings record: its two sections, switching an
// option (sub-rows come and go, refusals put the control back), the help row,
// and moving rows within and between the pages, refused moves included.
#include "SettingsFixture.h"
#include "support/AlertAnswerer.h"

#include "app/settings/CustomFormsSettingsViewController.h"
#include "core/model/CustomFormCodes.h"
#include "app/settings/TLPreferencePanelController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "platform/ui/Controls.h"
#include "platform/ui/PopUpButton.h"

#include <QApplication>

namespace {

// Keeps the stored order, so positions in the result can be compared before and after a move.
QStringList namesOf(const std::vector<std::shared_ptr<CustomFormsOption>>& options)
{
    QStringList out;
    for (const auto& o : options)
        out << o->optionName();
    return out;
}

} // namespace

// The tests drive the pane through its data source, without a mouse. With b basic options, row 0
// is the first title, rows 1 to b the basic options, row b + 1 the second title, and the extended
// options start at row b + 2. Switches and moves are then checked against the settings record.
class CustomFormsPaneTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // Cleared before the pane is made, so that finding it set later shows that this pane did
        // it.
        UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("HAS_SHOWN_TRANSACTION_LAYOUT_HELP_ALERT"));
        pane = CustomFormsSettingsViewController::create();
        pane->prepareDisplay();
        source = pane->contentDataSource();
        // The pane is in no window here, so the view gets a size by hand; the table then has room
        // to lay out rows.
        source->view()->setFrame({0, 0, 520, 600});
        source->tableView()->displayIfNeeded();
    }
    void TearDown() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->hide();
        pane.reset();
        SettingsFixture::TearDown();
    }
    // Turns an option's place on its page into a table row, counting the titles. With 10 basic
    // options, the first basic one is row 1 and the first extended one is 10 + 2 + 0 = row 12. The
    // answer is out of date after a move, and a name on neither page gives -1.
    long rowOf(const QString& name) const
    {
        const long b = long(source->basicOptions().size());
        if (const long i = namesOf(source->basicOptions()).indexOf(name); i >= 0)
            return i + 1;
        if (const long i = namesOf(source->extendedOptions()).indexOf(name); i >= 0)
            return b + 2 + i;
        return -1;
    }
    // Brings the row into sight and lays the table out before asking for its view, so that the
    // view has been built. Callers cast the result to the kind of row they expect and assert on
    // it.
    CustomFormSettingsView* rowView(const QString& name)
    {
        source->tableView()->scrollRowToVisible(rowOf(name));
        source->tableView()->displayIfNeeded();
        return source->optionViewForRow(rowOf(name));
    }
    // Lets work put off to the event loop run, then lays the table out. Row views may be replaced
    // by this, so tests fetch them again afterwards instead of keeping the old pointer.
    void settle() { testsupport::spinFor(10ms); source->tableView()->displayIfNeeded(); }
    // Does a drag and a drop in one step. The row to drop above is counted before the move, and
    // rowCount() stands for the place below the last row. False means either that the row gave no
    // drag data or that the drop was refused.
    bool moveAbove(const QString& name, long above)
    {
        const QByteArray data = source->dragDataForRow(rowOf(name));
        return !data.isEmpty() && source->acceptDrop(data, above);
    }

    std::unique_ptr<CustomFormsSettingsViewController> pane;
    // A plain pointer taken from the pane, to be used only while the pane lives.
    CustomFormsDataSource* source = nullptr;
};

TEST_F(CustomFormsPaneTest, ShowsBothPagesUnderTheirTitlesAndMarksTheLayoutHelpSeen)
{
    const long b = long(settings()->basicFieldsOptionsArray().size());
    const long e = long(settings()->extendedFieldsOptionsArray().size());
    ASSERT_GT(b, 2);
    ASSERT_GT(e, 1);
    // The two extra rows are the section titles.
    EXPECT_EQ(source->tableView()->numberOfRows(), b + e + 2);
    EXPECT_EQ(std::get<QString>(source->valueForRow(0)), LSTR(QStringLiteral("SETTINGS_BASIC_FORMS_TITLE")));
    EXPECT_EQ(std::get<QString>(source->valueForRow(b + 1)), LSTR(QStringLiteral("LBL_SYNC_ADVANCED")));
    // The second title still counts as part of the basic page, which fits a drop directly above it
    // landing at the end of that page.
    EXPECT_EQ(source->sourceTypeForRow(b + 1), CustomFormPage::Basic);
    EXPECT_EQ(source->sourceTypeForRow(b + 2), CustomFormPage::Extended);
    // Titles are not dragged.
    EXPECT_TRUE(source->dragDataForRow(0).isEmpty());
    EXPECT_TRUE(source->dragDataForRow(b + 1).isEmpty());
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("HAS_SHOWN_TRANSACTION_LAYOUT_HELP_ALERT")));
}

TEST_F(CustomFormsPaneTest, SwitchingAnOptionStoresItAndShowsOrHidesItsSubRows)
{
    auto* memo = dynamic_cast<CustomFormSettingsViewCheck*>(rowView("useMemo"));
    ASSERT_NE(memo, nullptr);
    ASSERT_FALSE(settings()->memoOption()->value().toBool());
    EXPECT_TRUE(memo->subcells().empty());
    // One line is 28 high. With the sub-row showing, the same row must be 28 + 28 = 56.
    EXPECT_DOUBLE_EQ(source->tableViewHeightOfRow(source->tableView(), rowOf("useMemo")), 28);

    memo->checkView()->setState(platform::ui::Button::On);
    // Changing the state alone does not run the action; this does what a click would.
    memo->checkView()->sendAction();
    settle();
    EXPECT_TRUE(settings()->memoOption()->value().toBool());
    // Fetched again because switching the option changes what the row contains.
    memo = dynamic_cast<CustomFormSettingsViewCheck*>(rowView("useMemo"));
    ASSERT_NE(memo, nullptr);
    ASSERT_EQ(memo->subcells().size(), 1u);
    auto* size = dynamic_cast<CustomFormSettingsViewPicker*>(memo->subcells().front());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->popupBtn()->titleOfSelectedItem(), settings()->memoOption()->orderedSuboptions().front()->value().toString());
    EXPECT_DOUBLE_EQ(source->tableViewHeightOfRow(source->tableView(), rowOf("useMemo")), 56);

    // A value picked in the sub-row is stored.
    size->popupBtn()->chooseItemAtIndex(2);
    settle();
    EXPECT_EQ(settings()->memoOption()->orderedSuboptions().front()->value().toString(), QStringLiteral("8"));

    memo = dynamic_cast<CustomFormSettingsViewCheck*>(rowView("useMemo"));
    memo->checkView()->setState(platform::ui::Button::Off);
    memo->checkView()->sendAction();
    settle();
    EXPECT_FALSE(settings()->memoOption()->value().toBool());
    EXPECT_DOUBLE_EQ(source->tableViewHeightOfRow(source->tableView(), rowOf("useMemo")), 28);
}

TEST_F(CustomFormsPaneTest, ARefusedSwitchAlertsAndPutsTheControlBack)
{
    AlertAnswerer answerer;
    // Description, payee and category form a group of which one must stay on the form. These two
    // can go while category is still there.
    for (const char* name : {"useDescriptionInForm", "usePayeeInForm"}) {
        auto* row = dynamic_cast<CustomFormSettingsViewCheck*>(rowView(QString::fromLatin1(name)));
        ASSERT_NE(row, nullptr) << name;
        row->checkView()->setState(platform::ui::Button::Off);
        row->checkView()->sendAction();
        settle();
    }
    // No alert so far, so the single one counted below must come from the category switch.
    EXPECT_TRUE(answerer.seen.empty());
    // The last of the three may not go off the form.
    auto* category = dynamic_cast<CustomFormSettingsViewCheck*>(rowView("useCategoryInForm"));
    ASSERT_NE(category, nullptr);
    category->checkView()->setState(platform::ui::Button::Off);
    category->checkView()->sendAction();
    // The alert comes up a moment later and is answered.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 10s));
    settle();
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen.front().message, LSTR(QStringLiteral("CUSTOM_FORMS_SETTINGS_ERROR_SETTINGS")));
    // The refusal has to show in both places: the record keeps its value, and the check box, set
    // to off above, is on again.
    EXPECT_TRUE(settings()->useCategoryInForm().toBool());
    category = dynamic_cast<CustomFormSettingsViewCheck*>(rowView("useCategoryInForm"));
    EXPECT_EQ(category->checkView()->state(), platform::ui::Button::On);
}

TEST_F(CustomFormsPaneTest, RowsMoveWithinAndBetweenPagesAndRefusedMovesLeaveTheOrder)
{
    AlertAnswerer answerer;
    const QStringList basic = namesOf(settings()->basicFieldsOptionsArray());
    // The first move uses the options at positions 2 and 5, so there must be at least six.
    ASSERT_GE(basic.size(), 6);
    const long b = long(basic.size());

    // Moving down within a page ends directly above the row dropped on.
    const QString moved = basic.at(2), target = basic.at(5);
    // Taking position 2 out shifts the target from 5 to 4, and putting the row in above it shifts
    // it back to 5. The moved option ends at 4, directly before it.
    ASSERT_TRUE(moveAbove(moved, rowOf(target)));
    QStringList now = namesOf(settings()->basicFieldsOptionsArray());
    EXPECT_EQ(now.indexOf(moved), now.indexOf(target) - 1);
    EXPECT_EQ(now.size(), b);

    // Above the second title: the end of the basic page.
    ASSERT_TRUE(moveAbove(basic.at(0), b + 1));
    EXPECT_EQ(namesOf(settings()->basicFieldsOptionsArray()).last(), basic.at(0));

    // Below the last row: the end of the advanced page, stored with its page.
    const QString toAdvanced = QStringLiteral("dateAndTime");
    ASSERT_TRUE(moveAbove(toAdvanced, source->rowCount()));
    EXPECT_EQ(namesOf(settings()->extendedFieldsOptionsArray()).last(), toAdvanced);
    // The option must leave the basic page as well as join the other one; a copy would leave the
    // count at b.
    EXPECT_EQ(long(settings()->basicFieldsOptionsArray().size()), b - 1);
    EXPECT_TRUE(answerer.seen.empty());

    // The amount stays on the basic page.
    const QStringList before = namesOf(settings()->basicFieldsOptionsArray());
    // False alone could also mean that the row cannot be dragged. The alert awaited below shows
    // that the drop was tried and refused.
    EXPECT_FALSE(moveAbove(QStringLiteral("amount"), source->rowCount()));
    EXPECT_EQ(namesOf(settings()->basicFieldsOptionsArray()), before);
    // The moves before this one raised no alert, so the first to be counted belongs to the refused
    // move.
    EXPECT_TRUE(testsupport::spinUntil([&] { return answerer.seen.size() == 1; }, 10s));
}

TEST_F(CustomFormsPaneTest, HelpRowOpensItsTextAndThePaneOpensInTheWindow)
{
    // The cast also checks that this option is shown as a help row, since another kind would give
    // null.
    auto* help = dynamic_cast<CustomFormSettingsViewHelp*>(rowView("useCheckNumber"));
    ASSERT_NE(help, nullptr);
    help->helpBtn()->sendAction();
    EXPECT_NE(help->helpPopover(), nullptr);

    TLPreferencePanelController::registerWithShell();
    TLPreferencePanelController::shared()->openPreferencePanel(int(PreferencePane::CustomForms));
    testsupport::spinFor(50ms);
    // The window makes its own pane, separate from the one in SetUp, so it is taken from the
    // controller.
    auto* shown = qobject_cast<CustomFormsSettingsViewController*>(TLPreferencePanelController::shared()->currentPane());
    ASSERT_NE(shown, nullptr);
    if (!qEnvironmentVariableIsEmpty("TALLORA_SCREENSHOT_DIR"))
        TLPreferencePanelController::shared()->window()->widget()->grab().save(qEnvironmentVariable("TALLORA_SCREENSHOT_DIR") +
                                                                                "/custom-forms.png");
    // Lets go of the shared window and its pane before the fixture is taken down.
    TLPreferencePanelController::resetShared();
}
