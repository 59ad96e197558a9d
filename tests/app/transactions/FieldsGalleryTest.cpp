// Every field of the transaction forms created by class in a real window over
// a real store: creation and its failure, notices, heights and Tab chains,
// and each field's own rules (pairing of the account rows, conversion and
// floors of the amount, dates, repeat limits, switches, check numbers, memo).
#include "FieldsFixture.h"
#include "app/accounts/AccountForms.h"
#include "app/accounts/TLAccountsChooser.h"
#include "core/model/AccountGroup.h"

#include "app/toolkit/FieldRefusal.h"
#include "app/transactions/fields/AttachImagesField.h"
#include "app/transactions/fields/DateEntryControl.h"
#include "app/transactions/fields/CurrencyTableViewController.h"
#include "app/transactions/fields/FieldControls.h"
#include "app/transactions/fields/MasterSlaveSwitchField.h"
#include "app/transactions/fields/MultiValueButtonField.h"
#include "app/transactions/fields/SwitchField.h"
#include "app/transactions/fields/TransactionAccountField.h"
#include "app/transactions/fields/TransactionAmountField.h"
#include "app/transactions/fields/TransactionCategoryField.h"
#include "app/transactions/fields/TransactionDateField.h"
#include "app/transactions/fields/TransactionNoteField.h"
#include "app/transactions/fields/TransactionPayeeField.h"
#include "app/transactions/fields/TransactionRepeatField.h"
#include "app/transactions/fields/TransactionTagsField.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/AppSettings.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/ui/LayoutRegistry.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>

using platform::ui::LayoutRegistry;

namespace {

// Each field by class: its title, its height as created, and how many
// controls it puts in the Tab chain.
struct CreationCase {
    const char* name;
    // Takes the fixture because place() is a template: the class has to be named where the code is
    // written, so each row carries its own small function. place() is public for this use.
    std::function<TransactionDataSelectorField*(FieldsFixture&)> make;
    // An empty key skips the title check for that row.
    QString titleKey;
    float height;  // negative: at least 35
    size_t focusable;
};

} // namespace

// One table drives creation for each class, so a new field class needs just a row. The fields of
// earlier rows stay in the window while the later ones are made.
TEST_F(FieldsFixture, EachFieldIsCreatedByClassLocalisedWithItsHeightAndTabChain)
{
    const std::vector<CreationCase> cases = {
        {"account", [](FieldsFixture& f) { return f.place<TransactionAccountField>(); }, "LBL_RECONCILE_LBL1", 70, 2},
        {"date", [](FieldsFixture& f) { return f.place<TransactionDateField>(); }, "LBL_SCHD_INCOME_LBL6", 35, 1},
        {"amount", [](FieldsFixture& f) { return f.place<TransactionAmountField>(); }, "LBL_SORT_TYPE4", 35, 2},
        {"category", [](FieldsFixture& f) { return f.place<TransactionCategoryField>(); }, "LBL_INCOME_LBL5", 0, 1},
        {"payee", [](FieldsFixture& f) { return f.place<TransactionPayeeField>(); }, "BTN_PAYEE", 0, 1},
        {"description", [](FieldsFixture& f) { return f.place<TransactionDescriptionField>(); }, "BTN_DESCRIPTION", 0, 1},
        {"tags", [](FieldsFixture& f) { return f.place<TransactionTagsField>(); }, "LBL_TAGS", 0, 2},
        {"attachments", [](FieldsFixture& f) { return f.place<AttachImagesField>(); }, "LBL_INCOME_LBL7", 0, 1},
        {"check", [](FieldsFixture& f) { return f.place<TransactionCheckField>(); }, "LBL_CHECKBOOK_NUMBER", 0, 1},
        {"memo", [](FieldsFixture& f) { return f.place<TransactionNoteField>(); }, "", -1, 1},
        {"repeat", [](FieldsFixture& f) { return f.place<TransactionRepeatField>(); }, "", 52, 2},
        {"multi-value", [](FieldsFixture& f) { return f.place<MultiValueButtonField>(); }, "BTN_NONE", 0, 1},
        {"master/slave", [](FieldsFixture& f) { return f.place<MasterSlaveSwitchField>(); }, "", 35, 1},
        {"switch", [](FieldsFixture& f) { return f.place<SwitchField>(); }, "", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionDataSelectorField* field = c.make(*this);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->delegate(), &notices);
        if (!c.titleKey.isEmpty()) {
            EXPECT_EQ(field->title(), LSTR(c.titleKey));
        }
        if (c.height < 0) {
            EXPECT_GE(field->expectedHeight(), 35);  // as its one line needs
        } else {
            // An expected height of 0 means that the field asks for no height; place() then keeps
            // the height its layout gave it.
            EXPECT_EQ(field->expectedHeight(), c.height);
        }
        std::vector<View*> chain;
        // The field's list may hold views that Tab can't reach, so it is filtered as a Tab chain
        // would be before counting.
        for (View* v : field->firstResponderCapableFields())
            if (fields::canReceiveTabOrder(v))
                chain.push_back(v);
        EXPECT_EQ(chain.size(), c.focusable);
        // No picker is open yet, so giving up the first responder has to succeed and leave the
        // field out of that state.
        EXPECT_TRUE(field->resignFirstResponder());
        EXPECT_FALSE(field->isFirstResponder());
    }
    EXPECT_EQ(notices.didChange, 0) << "creating fields notifies nobody";
}

TEST_F(FieldsFixture, ALayoutOfAnotherClassIsAnErrorNotAnException)
{
    // Registers a plain View under the field's layout name. The creation looks the layout up by
    // class name, finds a view of another class, and has to answer null with an error and not
    // crash on the cast.
    LayoutRegistry::shared().registerViewLayout(QStringLiteral("TransactionPayeeField"), [](QObject*) { return new View({0, 0, 10, 10}); });
    std::optional<Error> error;
    auto payee = TransactionDataSelectorField::create<TransactionPayeeField>(&error);
    EXPECT_EQ(payee, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kTransactionFieldWrongViewClass);
    EXPECT_EQ(error->message, QStringLiteral("Wrong view class."));

    // A layout that builds nothing fails the same way; one of the class is taken.
    LayoutRegistry::shared().registerViewLayout(QStringLiteral("TransactionPayeeField"), [](QObject*) -> View* { return nullptr; });
    // Clears the first error, so that the check below can be met only by a new one.
    error.reset();
    EXPECT_EQ(TransactionDataSelectorField::create<TransactionPayeeField>(&error), nullptr);
    EXPECT_TRUE(error);
    LayoutRegistry::shared().registerViewLayout(QStringLiteral("SwitchField"), [](QObject*) { return new SwitchField(); });
    // The error argument can be left out. The registered layout builds a real SwitchField this
    // time, so the view is accepted.
    auto sw = TransactionDataSelectorField::create<SwitchField>();
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(sw->title(), QString());
    // The registry is shared by the whole process. Without these two calls, later tests would get
    // the null layout for the payee field and fail to create it.
    LayoutRegistry::shared().unregisterLayout(QStringLiteral("TransactionPayeeField"));
    LayoutRegistry::shared().unregisterLayout(QStringLiteral("SwitchField"));
}

TEST_F(FieldsFixture, ADelegateWithOnlyDidChangeAnswersYesAndGoneDelegatesFallSilent)
{
    // Overrides the did-change callback alone, so the will-change question falls to the
    // interface's default answer, which has to be yes.
    struct OnlyDid : TransactionDataSelectorFieldDelegate {
        int n = 0;
        void fieldDidChanged(TransactionDataSelectorField*) override { ++n; }
    } only;
    auto field = TransactionDataSelectorField::createWithViewController<SwitchField>(nullptr, &only);
    EXPECT_TRUE(field->delegateNotifyWillChange());
    field->delegateNotifyDidChanged();
    EXPECT_EQ(only.n, 1);
    // A null delegate stands for one that has gone: the change is still allowed, and the count
    // stays at 1 because nobody is told.
    field->setDelegate(nullptr);
    EXPECT_TRUE(field->delegateNotifyWillChange());
    field->delegateNotifyDidChanged();
    EXPECT_EQ(only.n, 1);
    // The base class works without a layout or a delegate: it asks for no height and gives up the
    // first responder at once.
    TransactionDataSelectorField plain;
    EXPECT_EQ(plain.expectedHeight(), 0);
    EXPECT_TRUE(plain.resignFirstResponder());
}

// Checks the order with real Tab keys, forward through three fields and back over the join from
// first to last.
TEST_F(FieldsFixture, TabWalksFromTheAccountButtonToTheDateControlAndLoops)
{
    auto* account = place<TransactionAccountField>(20);
    // Hides the to row, so that the account field brings a single button into the chain. The
    // height is set again because place() used that of both rows.
    account->setIsToSectionVisible(false);
    account->setHeight(account->expectedHeight());
    auto* date = place<TransactionDateField>(70);
    auto* amount = place<TransactionAmountField>(120);
    // Links the controls of the fields in the order given and returns the first of them, where a
    // form would put the focus.
    View* first = TransactionDataSelectorField::chainTabOrder({account, date, amount});
    EXPECT_EQ(first, account->fromBtn());
    // The focus sits on the Qt editors inside the controls, so these inner widgets are what
    // focused() is compared with.
    QWidget* dateEditor = date->transactionDateButton()->qtEditor();
    QWidget* amountBox = amount->fromAmountField()->lineEdit();
    account->fromBtn()->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(focused(), account->fromBtn());
    key(account->fromBtn(), Qt::Key_Tab);
    EXPECT_EQ(focused(), dateEditor) << "the first Tab lands on the date control";
    key(dateEditor, Qt::Key_Tab);
    EXPECT_EQ(focused(), amountBox);
    key(amountBox, Qt::Key_Tab);
    EXPECT_EQ(focused(), amount->currencyBtn());
    key(amount->currencyBtn(), Qt::Key_Tab);
    EXPECT_EQ(focused(), account->fromBtn()) << "the chain loops";
    // Going backwards from the first control must reach the last one, which shows that the loop is
    // closed in both directions.
    QTest::keyClick(account->fromBtn(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), amount->currencyBtn());
}

// --- account and budget fields ------------------------------------------------------

TEST_F(FieldsFixture, AccountRowsPairInSingleSelectionAndNotifyOnceWhenThePickerCloses)
{
    auto a = cash(QStringLiteral("Checking"));
    auto b = cash(QStringLiteral("Savings"));
    auto c = cash(QStringLiteral("Wallet"));
    auto* field = place<TransactionAccountField>();
    EXPECT_EQ(field->fromBtn()->title(), LSTR(QStringLiteral("BTN_NONE")));
    EXPECT_TRUE(field->isMultipleSelection());
    EXPECT_EQ(field->expectedHeight(), 70);
    field->setIsToSectionVisible(false);
    EXPECT_EQ(field->expectedHeight(), 35);
    EXPECT_EQ(field->firstResponderCapableFields().size(), 1u);
    field->setIsToSectionVisible(true);

    // Single selection: the from row takes the to row's account, which empties the to row.
    field->setIsMultipleSelection(false);
    // Savings starts in the to row, so that picking it in the from row creates the clash the rule
    // is about.
    field->setSelectedToAccounts({b});
    field->fromBtnTapped(field->fromBtn());
    // The host is asked for leave when the picker opens, before anything is chosen.
    EXPECT_EQ(notices.willChange, 1);
    // The plain chooser is what opens while no chooser factory is set. Tests that install one take
    // it away at their end, and this cast depends on that.
    auto* picker = dynamic_cast<PlainAccountChooser*>(field->accountsSelectController());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(field->isFirstResponder());
    picker->clickRow(picker->rowOfAccount(b));
    EXPECT_EQ(field->selectedAccounts(), (TransactionAccountField::AccountList{b}));
    EXPECT_TRUE(field->selectedToAccounts().empty());
    EXPECT_EQ(field->toBtn()->title(), LSTR(QStringLiteral("BTN_NONE")));
    EXPECT_EQ(field->fromBtn()->title(), QStringLiteral("Savings"));
    EXPECT_EQ(notices.didChange, 1);
    EXPECT_FALSE(field->isFirstResponder());

    // Multiple selection: three clicks update the row; one notice at the close.
    field->setIsMultipleSelection(true);
    field->setSelectedAccounts({a, b});
    field->fromBtnTapped(field->fromBtn());
    picker = dynamic_cast<PlainAccountChooser*>(field->accountsSelectController());
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->accountsMultiselectAllowed()) << "two accounts open the picker in multiple selection";
    picker->clickRow(picker->rowOfAccount(c));
    picker->clickRow(picker->rowOfAccount(a));
    picker->clickRow(picker->rowOfAccount(a));
    // Starting from Checking and Savings, the click on Wallet makes three; the first click on
    // Checking leaves two and the second makes three again. The row follows each click, while the
    // notice count stays at 1 until the close.
    EXPECT_EQ(field->selectedAccounts().size(), 3u);
    EXPECT_EQ(notices.didChange, 1);
    field->fromBtnTapped(field->fromBtn());  // a second click closes it
    EXPECT_EQ(notices.didChange, 2);
    // The three selected accounts are all there are in the store, so the button shows the word for
    // all and not a list of names.
    EXPECT_EQ(field->fromBtn()->title(), LSTR(QStringLiteral("LBL_ALL")));

    // The to row's picker decides multiple selection from the from row.
    field->toBtnTapped(field->toBtn());
    picker = dynamic_cast<PlainAccountChooser*>(field->accountsSelectController());
    ASSERT_NE(picker, nullptr);
    // The to row was emptied earlier and can't ask for multiple selection itself; the three
    // accounts of the from row decide it.
    EXPECT_TRUE(picker->accountsMultiselectAllowed());
    // A second tap on the button closes its picker, so none is left open when the test ends.
    field->toBtnTapped(field->toBtn());
}

TEST_F(FieldsFixture, AccountPickerOffersOnlyTheAvailableAccounts)
{
    auto a = cash(QStringLiteral("Checking"));
    auto b = cash(QStringLiteral("Savings"));
    // Exists in the store but isn't among the available accounts, so the count of 2 below would
    // become 3 if the limit were ignored.
    cash(QStringLiteral("Wallet"));
    auto* field = place<TransactionAccountField>();
    field->setAvailableAccounts({a, b});
    field->fromBtnTapped(field->fromBtn());
    auto* picker = dynamic_cast<PlainAccountChooser*>(field->accountsSelectController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->listedAccounts().size(), 2u);
    EXPECT_EQ(field->accountsSelectPopover()->popoverWindow()->contentSize().width, 300);
    field->fromBtnTapped(field->fromBtn());
}

// A transfer's receiving side never offers the sending account; the sending
// side offers every account.
TEST_F(FieldsFixture, TheToPickerLeavesOutTheSendingAccount)
{
    auto a = cash(QStringLiteral("Checking"));
    auto b = cash(QStringLiteral("Savings"));
    auto c = cash(QStringLiteral("Wallet"));
    // Runs once with the full store and once with a given list, because leaving out the sending
    // account has to work on top of either source.
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "available accounts given" : "all accounts");
        auto* field = place<TransactionAccountField>();
        if (limited)
            field->setAvailableAccounts({a, b});
        field->setIsToSectionVisible(true);
        field->setIsMultipleSelection(false);
        field->setSelectedAccounts({a});
        field->toBtnTapped(field->toBtn());
        auto* picker = dynamic_cast<PlainAccountChooser*>(field->accountsSelectController());
        ASSERT_NE(picker, nullptr);
        const auto listed = picker->listedAccounts();
        EXPECT_EQ(std::count(listed.begin(), listed.end(), a), 0);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), b), 1);
        // Wallet is missing in the limited round because it isn't available, not because it is
        // sending. Savings must be listed once in both rounds.
        EXPECT_EQ(std::count(listed.begin(), listed.end(), c), limited ? 0 : 1);
        // Closes the to picker before the from picker is opened, so that the controller fetched
        // next belongs to the from row.
        field->toBtnTapped(field->toBtn());
        field->fromBtnTapped(field->fromBtn());
        picker = dynamic_cast<PlainAccountChooser*>(field->accountsSelectController());
        ASSERT_NE(picker, nullptr);
        // The sending side still lists Checking, its own current choice: 2 accounts when limited
        // to two, otherwise 3.
        EXPECT_EQ(picker->listedAccounts().size(), limited ? 2u : 3u);
        field->fromBtnTapped(field->fromBtn());
    }
}

TEST_F(FieldsFixture, AllSelectedAccountsOnlineNeedsEveryRowFilledAndLinked)
{
    auto a = cash(QStringLiteral("Checking"));
    auto* field = place<TransactionAccountField>();
    struct Case {
        const char* name;
        TransactionAccountField::AccountList from, to;
        bool toVisible;
    };
    // Each case has to answer false: nothing selected, a visible to row left empty, and an account
    // without a link, with and without a to row.
    for (const Case& c : {Case{"empty", {}, {}, false}, Case{"empty to row", {a}, {}, true}, Case{"not linked", {a}, {a}, true},
                          Case{"not linked, no to row", {a}, {}, false}}) {
        SCOPED_TRACE(c.name);
        // Visibility is set before the accounts, because an empty to row counts against the answer
        // when it is shown.
        field->setIsToSectionVisible(c.toVisible);
        field->setSelectedAccounts(c.from);
        field->setSelectedToAccounts(c.to);
        EXPECT_FALSE(field->isAllSelectedAccountsOB());
    }
}

// Shows that the field works against the AccountChooser interface alone: a chooser made by a
// factory is created, given the current selection, asked for its height and closed again.
TEST_F(FieldsFixture, AnAccountChooserFromElsewherePlugsIn)
{
    // The class is both the controller to be shown and the chooser, so it can return itself as its
    // view controller. It keeps the accounts it is told to tick and ignores the other settings.
    struct Chooser : TLTableViewController, AccountChooser {
        TLViewController* chooserViewController() override { return this; }
        void setAccounts(const AccountList&) override {}
        void checkAccounts(const AccountList& l) override { ticked = l; }
        void setAccountsMultiselectAllowed(bool) override {}
        bool accountsMultiselectAllowed() const override { return false; }
        void setShowMultiSelectSwitchView(bool) override {}
        AccountList selectedAccounts() const override { return ticked; }
        float currentPopOverHeightSelected() const override { return 100; }
        AccountList ticked;
    };
    int made = 0;
    // The factory gets the delegate to report picks to; this chooser never reports any and drops
    // it. Counting the calls shows that one opening makes one chooser.
    AccountChooser::setFactory([&made](AccountChooserDelegate*) {
        ++made;
        return std::make_unique<Chooser>();
    });
    auto a = cash(QStringLiteral("Checking"));
    auto* field = place<TransactionAccountField>();
    field->setSelectedAccounts({a});
    field->fromBtnTapped(field->fromBtn());
    EXPECT_EQ(made, 1);
    ASSERT_NE(dynamic_cast<Chooser*>(field->accountsSelectController()), nullptr);
    // The one account comes from checkAccounts(), so the field has passed its selection to a
    // chooser it knows nothing about.
    EXPECT_EQ(field->accountsSelectController()->selectedAccounts().size(), 1u);
    field->fromBtnTapped(field->fromBtn());
    // The factory is static and its function refers to a local counter. Left installed, it would
    // be called by the next test after that counter is gone.
    AccountChooser::setFactory(nullptr);
}

// Uses the chooser that the application registers, from its layout by group to picking with the
// keyboard, ticking several accounts and limiting the list.
TEST_F(FieldsFixture, AtStartTheAccountFieldOpensTheGroupedListOfAccounts)
{
    // Alpha and Beta go into this group while Wallet stays outside it, so the list holds a group
    // row as well as accounts with and without a group.
    auto bank = facade->createAccountGroupWithName(QStringLiteral("Bank"), user, QString(), false);
    auto wallet = cash(QStringLiteral("Wallet"));
    auto alpha = testsupport::AccountEntry().name(QStringLiteral("Alpha")).currency(QStringLiteral("USD")).group(bank->groupId()).createCash(*facade, user);
    auto beta = testsupport::AccountEntry().name(QStringLiteral("Beta")).currency(QStringLiteral("USD")).group(bank->groupId()).createCash(*facade, user);
    // Plugs the grouped list in as the chooser. This outlasts the test unless it is undone, which
    // the last line does by clearing the factory.
    AccountForms::registerForms();
    auto* field = place<TransactionAccountField>();

    // Single selection, keyboard only: Down to the account, Return picks it and closes the list.
    field->setIsMultipleSelection(false);
    field->setSelectedToAccounts({beta});
    field->fromBtnTapped(field->fromBtn());
    auto* list = dynamic_cast<TLAccountsChooser*>(field->accountsSelectController());
    ASSERT_NE(list, nullptr) << "the grouped list, not the plain one";
    EXPECT_FALSE(list->accountsMultiselectAllowed());
    EXPECT_EQ(list->specialRowsCount(), 0);
    EXPECT_EQ(list->rowKind(list->rowForObject(bank)), AccountsRowKind::Group);
    EXPECT_GT(list->currentPopOverHeightSelected(), 3 * TLAccountsTableViewController::kRowHeight) << "the list's height rule sizes the popover";
    EXPECT_GE(field->accountsSelectPopover()->popoverWindow()->contentSize().height, double(list->currentPopOverHeightSelected()));
    // Holds the popover for the time of the key presses. Return makes the field let go of it, and
    // the raw pointer handed to the key helper must stay valid until then.
    std::shared_ptr<TLPopoverController> popover = field->accountsSelectPopover();
    const long betaRow = list->rowForObject(beta);
    // Steps from the current keyboard row to Beta, one Down for each row between. The ASSERT after
    // the loop catches a list that moves by more or less than one row per key.
    for (long r = list->selectedKeyboardRow(); r < betaRow; ++r)
        keyToPopover(popover.get(), Qt::Key_Down);
    ASSERT_EQ(list->selectedKeyboardRow(), betaRow);
    keyToPopover(popover.get(), Qt::Key_Return);
    // Lets the closing that Return started finish, before the field is asked for its popover.
    settle();
    EXPECT_EQ(field->accountsSelectPopover(), nullptr) << "a pick in single selection closes the list";
    EXPECT_EQ(field->selectedAccounts(), (TransactionAccountField::AccountList{beta}));
    EXPECT_TRUE(field->selectedToAccounts().empty()) << "the to row gives up the account the from row took";
    EXPECT_EQ(notices.didChange, 1);
    // Released so that the test doesn't keep the first popover alive while the next one opens.
    popover.reset();

    // Multiple selection: ticks come back in the list's order of accounts, each click updates the row, one notice at the close.
    field->setIsMultipleSelection(true);
    field->setSelectedAccounts({beta, alpha});
    field->fromBtnTapped(field->fromBtn());
    list = dynamic_cast<TLAccountsChooser*>(field->accountsSelectController());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->accountsMultiselectAllowed());
    EXPECT_EQ(list->rowKind(0), AccountsRowKind::MultiSelectSwitch);
    // The field was given Beta before Alpha, and the list answers Alpha before Beta.
    EXPECT_EQ(list->selectedAccounts(), (TransactionAccountField::AccountList{alpha, beta}));
    list->tableViewDidSelectRowAtIndexPath(list->tableView(), IndexPath::indexPathForRow(list->rowForObject(wallet)));
    // The click reaches the field at once, and Wallet is added behind the grouped accounts, but
    // the notice still waits for the close.
    EXPECT_EQ(field->selectedAccounts(), (TransactionAccountField::AccountList{alpha, beta, wallet}));
    EXPECT_NE(field->accountsSelectPopover(), nullptr);
    EXPECT_EQ(notices.didChange, 1);
    field->fromBtnTapped(field->fromBtn());
    EXPECT_EQ(notices.didChange, 2);

    // Only the available accounts are listed.
    field->setAvailableAccounts({alpha});
    field->fromBtnTapped(field->fromBtn());
    list = dynamic_cast<TLAccountsChooser*>(field->accountsSelectController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model().realObjects(), (TransactionAccountField::AccountList{alpha}));
    field->fromBtnTapped(field->fromBtn());
    AccountChooser::setFactory(nullptr);
}

// --- date field ------------------------------------------------------------------------

TEST_F(FieldsFixture, DateFieldRowsTitlesAndValidity)
{
    auto* field = place<TransactionDateField>();
    // A new field starts at the present moment; the two minutes leave room for a slow run.
    EXPECT_LT(std::abs(field->date().timeIntervalSinceNow()), 120);
    // Sets the hidden receive control five days back. While its row is hidden that value must
    // count neither in receiveDate() nor in the validity.
    field->receiveDateButton()->setDateValue(Date::now().dateByAddingTimeInterval(-86400 * 5));
    EXPECT_EQ(field->receiveDate(), field->date()) << "the hidden row answers the date";
    EXPECT_TRUE(field->isValid());

    field->setShowTime(true);
    EXPECT_EQ(field->transactionDateButton()->datePickerElements(), 12u);
    EXPECT_EQ(field->title(), LSTR(QStringLiteral("BTN_TIME")));
    field->setShowDate(true);
    // The time setting is kept when the date is added: 236 is 224 + 12. The title changes with
    // what is shown, with one text for time alone, one for both and one for date alone.
    EXPECT_EQ(field->transactionDateButton()->datePickerElements(), 236u);
    EXPECT_EQ(field->title(), LSTR(QStringLiteral("LBL_SCHD_INCOME_LBL6")));
    field->setShowTime(false);
    EXPECT_EQ(field->title(), LSTR(QStringLiteral("BTN_DATE")));

    field->setShowReceiveSection(true);
    EXPECT_EQ(field->expectedHeight(), 70);
    EXPECT_EQ(field->title(), LSTR(QStringLiteral("LBL_TRANSFER_LBL8")));
    EXPECT_EQ(field->firstResponderCapableFields().size(), 2u);
    // Showing the row brings the value set five days back into play, so the same dates that were
    // valid before are refused now.
    EXPECT_FALSE(field->isValid()) << "received before it was sent";
    // After the swap the earlier date is the sending one, so the order is right again.
    field->swapDates();
    EXPECT_TRUE(field->isValid());
    field->setReceiveDate(field->date());
    EXPECT_TRUE(field->isValid()) << "the same moment is valid";
    // Switching rows and setting or swapping dates in code leaves the host alone.
    EXPECT_EQ(notices.didChange, 0);
}

// Each day passed in the calendar counts as a change, and so does a step with the arrow key in the
// date control itself.
TEST_F(FieldsFixture, MovingThroughTheCalendarNotifiesEachDay)
{
    auto* field = place<TransactionDateField>();
    field->setShowDate(true);
    field->tapMiniCalendar(field->calendarButton());
    ASSERT_NE(field->miniCalendarPopover(), nullptr);
    auto* calendar = qobject_cast<SelectDateCalendarViewController*>(field->miniCalendarPopover()->contentViewController());
    ASSERT_NE(calendar, nullptr);
    // Read once before the loop. Each pick is counted from this date and not from the previous
    // pick, so the last one lies exactly three days back.
    const Date start = field->date();
    for (int d = 1; d <= 3; ++d)
        calendar->pickerDate()->userPickedDate(start.dateByAddingTimeInterval(-86400.0 * d));
    EXPECT_EQ(notices.didChange, 3);
    // The difference of at most a minute also shows that the time of day came through the picks,
    // not just the day.
    EXPECT_LT(std::abs(field->date().timeIntervalSinceDate(start.dateByAddingTimeInterval(-86400.0 * 3))), 60);
    // Stepping the date control with the keyboard notifies too.
    QDateTimeEdit* edit = field->transactionDateButton()->qtEditor();
    edit->setFocus();
    edit->setSelectedSection(QDateTimeEdit::DaySection);
    key(edit, Qt::Key_Up);
    EXPECT_EQ(notices.didChange, 4);
}

// A year typed into the date field is taken when it is a whole year from
// 1000 to 9999, wherever the caret stood in the year; any other is not: the
// field shows the kept year again, blinks and says why under it, and the
// Return that ended it saves nothing.
TEST_F(FieldsFixture, AYearNotTakenIsRefusedWithTheReason)
{
    struct Case {
        const char* name;
        bool selectYear;  // else the caret stands at the end of the year
        const char* typed;
        Qt::Key end;  // Tab: the keyboard moves on to the next field; Space: a click in it
        int year;
        bool refused;
    };
    const Case cases[] = {
        {"1800 over the selected year", true, "1800", Qt::Key_Tab, 1800, false},
        {"1800 with the caret after the year", false, "1800", Qt::Key_Tab, 1800, false},
        {"a part of a year", true, "18", Qt::Key_Tab, 2026, true},
        {"a year before 1000", true, "0999", Qt::Key_Tab, 2026, true},
        {"a part of a year ended with Return", true, "18", Qt::Key_Return, 2026, true},
        {"a part of a year left with a click", true, "18", Qt::Key_Space, 2026, true},
    };
    // A neighbour below the date field, there to take the focus when a case ends with Tab or with
    // a click.
    auto* next = place<TransactionDescriptionField>(80);
    for (const Case& c : cases) {
        auto* field = place<TransactionDateField>();
        field->setShowDate(true);
        // Fixes the kept date, so that a refusal has a known year, 2026, to return to. It is built
        // and read back in local time, and noon on 28 December is far enough from a change of
        // year.
        field->setDate(Date(double(QDateTime(QDate(2026, 12, 28), QTime(12, 0)).toSecsSinceEpoch())));
        QDateTimeEdit* edit = field->transactionDateButton()->qtEditor();
        edit->setFocus(Qt::OtherFocusReason);
        // The date control holds its own line edit. It is needed to place the caret behind the
        // year without selecting anything, which the date control's section call can't do.
        auto* line = edit->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        if (c.selectYear) {
            edit->setSelectedSection(QDateTimeEdit::YearSection);
        } else {
            line->deselect();
            // With nothing selected, the four digits typed after 2026 must replace it; they must
            // not be dropped because the year is already full.
            line->setCursorPosition(int(line->text().size()));
        }
        type(edit, QString::fromLatin1(c.typed));
        bool returnPassed = false;
        if (c.end == Qt::Key_Return) {
            // The event is built and sent by hand because its accepted flag has to be read
            // afterwards. An event left unaccepted would travel on to the form, where Return
            // saves.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(edit, &press);
            returnPassed = !press.isAccepted();
        } else if (c.end == Qt::Key_Space) {
            QTest::mouseClick(next->descriptionField()->lineEdit(), Qt::LeftButton);
        } else {
            // Stands for the Tab key: the focus moves with the reason Tab gives, which ends the
            // editing of the year.
            next->descriptionField()->lineEdit()->setFocus(Qt::TabFocusReason);
        }
        const int year = QDateTime::fromSecsSinceEpoch(qint64(field->date().timeIntervalSince1970())).date().year();
        EXPECT_EQ(year, c.year) << c.name;
        // Checks the text control as well as the field's value, since a refusal has to put 2026
        // back on the screen too and not just keep it inside.
        EXPECT_EQ(edit->date().year(), c.year) << c.name << ": the field shows the year it holds";
        const QString reason = c.refused ? LSTR(QStringLiteral("LBL_REFUSED_YEAR")) : QString();
        // The note may appear a little after the editing ends, so it is waited for. When the year
        // is taken, the awaited text is the empty one.
        testsupport::spinUntil([&] { return FieldRefusal::shownReason(field) == reason; }, 5s);
        EXPECT_EQ(FieldRefusal::shownReason(field), reason) << c.name;
        if (c.end == Qt::Key_Return) {
            EXPECT_FALSE(returnPassed) << c.name << ": the refusing Return goes no further";
        }
        // The note goes at the next click in the window.
        QTest::mouseClick(window->contentView(), Qt::LeftButton);
        // Each case starts with a new field, so no half-typed year or note is carried over. The
        // neighbour stays for the whole table.
        field->removeFromSuperview();
        field->deleteLater();
    }
}

// --- amount field ------------------------------------------------------------------------

class AmountFixture : public FieldsFixture {
protected:
    void SetUp() override
    {
        FieldsFixture::SetUp();
        // Units of each currency for one dollar. A rate is the to entry divided by the from entry,
        // so EUR to USD gives 1 / (1 / 1.1) = 1.1.
        rates = {{QStringLiteral("USD"), 1.0}, {QStringLiteral("EUR"), 1 / 1.1}, {QStringLiteral("JPY"), 150.0}, {QStringLiteral("GBP"), 0.8}};
        TransactionAmountField::setRateSource([this](const QString& to, const QString& from) -> std::optional<double> {
            // An unknown currency on either side gives no rate at all, which the field must treat
            // differently from a rate of 0 or 1.
            if (!rates.contains(to) || !rates.contains(from))
                return std::nullopt;
            return rates.value(to) / rates.value(from);
        });
    }
    void TearDown() override
    {
        // The rate source is static and its function holds this fixture, so it has to go before
        // the fixture does.
        TransactionAmountField::setRateSource(nullptr);
        FieldsFixture::TearDown();
    }
    // Gives a field ready to convert: conversion on, both currencies set, and the height enlarged
    // for the added rows. The notice count is cleared last, so tests count their own changes
    // alone.
    TransactionAmountField* converting(const QString& from, const QString& to)
    {
        auto* f = place<TransactionAmountField>();
        f->setIsConversionAllowed(true);
        f->setFromCurrency(from);
        f->setToCurrency(to);
        f->setHeight(f->expectedHeight());
        notices.didChange = 0;
        return f;
    }
    // Selects the old content first, so the typed text replaces it and each letter runs the
    // field's own change handling.
    void typeIn(TLNumberField* box, const QString& text)
    {
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        type(box->lineEdit(), text);
    }
    // Looked up at each request, so a test can replace or remove entries and the field sees the
    // new table the next time it asks.
    QHash<QString, double> rates;
};

TEST_F(AmountFixture, AFreshFieldShowsTheDefaultCurrencyAndNoConversion)
{
    auto* f = place<TransactionAmountField>();
    const QString def = user->appSettings()->defaultCurrency();
    EXPECT_EQ(f->currencyBtn()->title(), def);
    EXPECT_EQ(f->toCurrency(), def);
    EXPECT_TRUE(f->isCurrencySame());
    EXPECT_EQ(f->expectedHeight(), 35);
    EXPECT_TRUE(f->exchangeField()->isHiddenOrHasHiddenAncestor());
    f->setIsConversionAllowed(true);
    // Picks a currency that surely differs from the default, whatever the default is; with the
    // same one on both sides no conversion rows would appear.
    f->setFromCurrency(def == QLatin1String("EUR") ? QStringLiteral("USD") : QStringLiteral("EUR"));
    // Three rows of 35 each: the single row from before, joined by the rate and the to amount.
    EXPECT_EQ(f->expectedHeight(), 105);
    const std::vector<View*> chain = f->firstResponderCapableFields();
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0], f->fromAmountField());
    EXPECT_EQ(chain[1], f->currencyBtn());
    EXPECT_EQ(chain[2], f->exchangeField());
    EXPECT_EQ(chain[3], f->toAmountFiled());
    f->setIsCurrencyEnabled(false);
    // A disabled currency button leaves the chain, which takes it from 4 controls to 3.
    EXPECT_EQ(f->firstResponderCapableFields().size(), 3u);
}

// Three values hang together here, and the box typed into decides which one is computed. Typing
// the from amount gives the to amount, typing the to amount gives the rate, and typing the rate
// gives the to amount again.
TEST_F(AmountFixture, WhichAmountWins)
{
    auto* f = converting(QStringLiteral("EUR"), QStringLiteral("USD"));
    EXPECT_NEAR(*f->exchangeRate(), 1.1, 1e-9);
    typeIn(f->fromAmountField(), QStringLiteral("10"));
    EXPECT_NEAR(*f->toAmount(), 11, 1e-9);
    // Each key may notify, so for two typed digits the test asks for at least one notice.
    EXPECT_GE(notices.didChange, 1);

    // The to amount typed with a from amount there: the rate follows.
    notices.didChange = 0;
    typeIn(f->toAmountFiled(), QStringLiteral("12"));
    // The from amount of 10 is kept and the rate becomes 12 / 10 = 1.2.
    EXPECT_NEAR(*f->exchangeRate(), 1.2, 1e-9);
    EXPECT_NEAR(*f->fromAmount(), 10, 1e-9);
    EXPECT_GE(notices.didChange, 1);

    // The rate typed: the from amount stays, the to amount follows; no notice.
    notices.didChange = 0;
    typeIn(f->exchangeField(), QStringLiteral("1.5"));
    // 10 x 1.5 = 15. The from amount has to survive this, since it is the one the user gave.
    EXPECT_NEAR(*f->toAmount(), 15, 1e-9);
    EXPECT_NEAR(*f->fromAmount(), 10, 1e-9);
    EXPECT_EQ(notices.didChange, 0);
}

TEST_F(AmountFixture, ToAmountTypedIntoAnEmptyFromBoxDerivesTheFromAmount)
{
    auto* f = converting(QStringLiteral("EUR"), QStringLiteral("USD"));
    f->setFromAmount(5.0);  // stored, then the box emptied by the user
    // Empties the box without running the change handler, so the stored 5 and the empty box
    // disagree. The box has to win: 22 / 1.1 = 20, whereas the stored 5 would turn the rate into
    // 4.4.
    f->fromAmountField()->setStringValue(QString());
    typeIn(f->toAmountFiled(), QStringLiteral("22"));
    EXPECT_NEAR(*f->exchangeRate(), 1.1, 1e-9);
    EXPECT_NEAR(*f->fromAmount(), 20, 1e-9);
}

TEST_F(AmountFixture, SmallProductsRiseToTheToCurrencysSmallestUnitOnBothPaths)
{
    struct Case {
        const char* to;
        double expected;
    };
    for (const Case& c : {Case{"USD", 0.01}, Case{"JPY", 1.0}}) {
        SCOPED_TRACE(c.to);
        // Both currencies stand at 1, so the product is the from amount itself: 0.001, below the
        // smallest unit of either target. It rises to 0.01 for USD and to 1 for JPY.
        rates = {{QStringLiteral("AAA"), 1.0}, {QString::fromLatin1(c.to), 1.0}};
        auto* f = converting(QStringLiteral("AAA"), QString::fromLatin1(c.to));
        // Three decimals are needed for the from amount to hold 0.001 without being rounded first.
        f->setFractionDigitsCount(3);
        f->setFromAmount(0.001);
        EXPECT_NEAR(*f->toAmount(), c.expected, 1e-12) << "from path";
        // Typing the rate it already has runs the other computation, which has to apply the same
        // floor.
        typeIn(f->exchangeField(), QStringLiteral("1"));
        EXPECT_NEAR(*f->toAmount(), c.expected, 1e-12) << "rate path";
        f->removeFromSuperview();
        f->deleteLater();
    }
}

TEST_F(AmountFixture, ACurrencyWithoutARateClearsTheToAmountUntilTheUserGivesOne)
{
    auto* f = converting(QStringLiteral("EUR"), QStringLiteral("USD"));
    f->setFromAmount(10.0);
    EXPECT_TRUE(f->isValid());
    f->setFromCurrency(QStringLiteral("XTS"));  // no rate known
    // The missing rate must not leave the old 1.1 in place, or the to amount would be worked out
    // with the rate of another currency.
    EXPECT_FALSE(f->exchangeRate());
    EXPECT_FALSE(f->toAmount());
    EXPECT_TRUE(f->toAmountFiled()->stringValue().isEmpty());
    EXPECT_FALSE(f->isValid());
    typeIn(f->toAmountFiled(), QStringLiteral("7"));
    EXPECT_TRUE(f->isValid());
    // The from amount of 10 was kept all along, so the 7 typed by the user gives the rate 7 / 10 =
    // 0.7.
    EXPECT_NEAR(*f->exchangeRate(), 0.7, 1e-9);
}

// Compares two rules on the same input. An empty box is refused by the form but passes in a
// multi-edit; a zero is refused by both unless negative amounts are allowed.
TEST_F(AmountFixture, ValidityForFormsAndForMultiEdit)
{
    struct Case {
        const char* name;
        bool negatives;
        bool convert;
        QString from, to;
        bool valid, multi;
    };
    const std::vector<Case> cases = {
        {"zero", false, false, QStringLiteral("0"), {}, false, false},
        {"positive", false, false, QStringLiteral("5"), {}, true, true},
        {"to box empty", false, true, QStringLiteral("5"), QString(), false, true},
        {"to box given", false, true, QStringLiteral("5"), QStringLiteral("6"), true, true},
        {"negative allowed", true, false, QStringLiteral("-5"), {}, true, true},
        {"zero allowed", true, false, QStringLiteral("0"), {}, true, true},
        {"empty", false, false, QString(), {}, false, true},
        {"empty, negatives", true, false, QString(), {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a rate known, the to box would be filled from the from amount and the case with an
        // empty to box could not be built.
        rates.remove(QStringLiteral("GBP"));  // the pair has no rate: the to box stays as typed
        auto* f = c.convert ? converting(QStringLiteral("EUR"), QStringLiteral("GBP")) : place<TransactionAmountField>();
        f->setAllowsNegative(c.negatives);
        // Setting the text in code doesn't run the change handling, so the handler follows by
        // hand, here and for the to box.
        f->fromAmountField()->setStringValue(c.from);
        f->fromAmountTextFieldChange(f->fromAmountField());
        if (c.convert)
            f->toAmountFiled()->setStringValue(c.to);
        // The handler is skipped for an empty to box, which leaves the box as if nobody had
        // touched it.
        if (c.convert && !c.to.isEmpty())
            f->toAmountTextFieldChange(f->toAmountFiled());
        EXPECT_EQ(f->isValid(), c.valid);
        EXPECT_EQ(f->isValidForMultiEdit(), c.multi);
        f->removeFromSuperview();
        f->deleteLater();
    }
}

TEST_F(AmountFixture, OnlyTheFromAmountSetInCodeNotifies)
{
    auto* f = converting(QStringLiteral("EUR"), QStringLiteral("USD"));
    // Neither the to amount nor the rate notifies when set in code; the count has to be 0 after
    // both.
    f->setToAmount(3.0);
    f->setExchangeRate(2.0);
    EXPECT_EQ(notices.didChange, 0);
    f->setFromAmount(-0.0);
    EXPECT_EQ(notices.didChange, 1);
    ASSERT_TRUE(f->fromAmount());
    // Minus zero is stored as plain zero. The sign bit has to be looked at, because the two
    // compare as equal.
    EXPECT_FALSE(std::signbit(*f->fromAmount()));
}

TEST_F(AmountFixture, HidingTheCurrencyButtonWidensTheBoxAndTransferTitlesDropTheSuffix)
{
    auto* f = converting(QStringLiteral("EUR"), QStringLiteral("USD"));
    // Remembers the right edge of the button, which the amount box has to reach once the button is
    // hidden.
    const double right = f->currencyBtn()->x() + f->currencyBtn()->width();
    f->setIsCurrencyEnabled(false);
    EXPECT_TRUE(f->currencyBtn()->hidden());
    EXPECT_DOUBLE_EQ(f->fromAmountField()->x() + f->fromAmountField()->width(), right);
    EXPECT_TRUE(f->toTitleLbl()->stringValue().contains(QStringLiteral("(USD)")));
    f->updateTransferTitles();
    // Changing the currency after the switch to transfer titles must not bring the currency suffix
    // back into the title.
    f->setToCurrency(QStringLiteral("GBP"));
    EXPECT_EQ(f->toTitleLbl()->stringValue(), LSTR(QStringLiteral("LBL_TRANSFER_LBL7")));
    EXPECT_EQ(f->title(), LSTR(QStringLiteral("LBL_TRANSFER_LBL5")));
}

TEST_F(AmountFixture, TheCurrencyListIsSteppedAndPickedWithTheKeyboard)
{
    // Fixes which currencies the list offers and their order, so the number of Down keys below has
    // a known target.
    user->appSettings()->setCurrenciesToDisplay(QStringLiteral("USD,EUR,GBP"));
    user->appSettings()->setDefaultCurrency(QStringLiteral("USD"));
    auto* f = converting(QStringLiteral("USD"), QStringLiteral("USD"));
    f->tapCurrencyBtn(f->currencyBtn());
    ASSERT_TRUE(f->isFirstResponder());
    auto* list = qobject_cast<CurrencyTableViewController*>(f->transactionCurrencyPopoverController()->controller());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currencies(), (QStringList{QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP")}));
    keyToPopover(f->transactionCurrencyPopoverController().get(), Qt::Key_Down);
    keyToPopover(f->transactionCurrencyPopoverController().get(), Qt::Key_Down);
    // The list starts on USD, the current currency; two steps down lead past EUR to GBP.
    keyToPopover(f->transactionCurrencyPopoverController().get(), Qt::Key_Return);
    EXPECT_EQ(f->fromCurrency(), QStringLiteral("GBP"));
    EXPECT_EQ(f->currencyBtn()->title(), QStringLiteral("GBP"));
    EXPECT_FALSE(f->isFirstResponder());
    EXPECT_EQ(notices.didChange, 1);
    // Escape closes it without a pick.
    testsupport::spinFor(20ms);
    f->tapCurrencyBtn(f->currencyBtn());
    keyToPopover(f->transactionCurrencyPopoverController().get(), Qt::Key_Escape);
    testsupport::spinFor(5ms);
    EXPECT_FALSE(f->isFirstResponder());
    // The second opening ended with Escape, so the currency from the first pick stays.
    EXPECT_EQ(f->fromCurrency(), QStringLiteral("GBP"));
}

// --- repeat field -------------------------------------------------------------------------

TEST_F(FieldsFixture, RepeatSwitchGrowsTheFieldAndPeriodsHaveLimits)
{
    auto* f = place<TransactionRepeatField>();
    EXPECT_EQ(f->repeatUnit(), TransactionRepeatField::Month);
    EXPECT_EQ(f->installmentsBtn()->title(), LSTR(QStringLiteral("LBL_NEVER")));
    EXPECT_EQ(f->expectedHeight(), 52);
    EXPECT_EQ(f->firstResponderCapableFields().size(), 2u);
    // Setting the state in code only changes the button; the handler called next does what a click
    // would set off.
    f->repeatBtn()->setState(platform::ui::Button::On);
    f->repeatChanged(f->repeatBtn());
    // Switching the repetition on adds 70 points and three more controls to the chain, from 2 to
    // 5.
    EXPECT_EQ(f->expectedHeight(), 122);
    EXPECT_EQ(f->firstResponderCapableFields().size(), 5u);
    EXPECT_EQ(notices.didChange, 1);
    struct Case {
        QString period;
        bool valid;
    };
    // Tries both edges of the range: 0 and 1000 are refused, 1 and 999 are taken. An empty box is
    // refused like 0.
    for (const Case& c : {Case{QStringLiteral("0"), false}, Case{QString(), false}, Case{QStringLiteral("1000"), false},
                          Case{QStringLiteral("1"), true}, Case{QStringLiteral("999"), true}}) {
        SCOPED_TRACE(c.period.toStdString());
        f->periodBtn()->setStringValue(c.period);
        EXPECT_EQ(f->isValid(), c.valid);
    }
}

TEST_F(FieldsFixture, RepeatListsOfUnitsAndEnds)
{
    auto* f = place<TransactionRepeatField>();
    f->setIsRepeat(true);
    f->setInstallments(1);
    // One repeat can be set in code and has its title, although the list checked below goes from 0
    // straight to 2.
    EXPECT_EQ(f->installmentsBtn()->title(), fillPlaceholders(LSTR(QStringLiteral("END_AFTER_X_REPEATS")), {QStringLiteral("1")}));

    f->installmentsTouched(f->installmentsBtn());
    auto* ends = qobject_cast<CustomPopoverCustomValues*>(f->installmentsSelectPopover()->controller());
    ASSERT_NE(ends, nullptr);
    // The values are 0 and then 2 to 480, which makes 1 + 479 = 480 entries. From index 1 on, an
    // entry holds its index plus one.
    ASSERT_EQ(ends->valueItemsArray().size(), 480);
    EXPECT_EQ(ends->valueItemsArray().at(0).toInt(), 0);
    EXPECT_EQ(ends->valueItemsArray().at(1).toInt(), 2);
    EXPECT_EQ(ends->valueItemsArray().at(479).toInt(), 480);

    // Opening the unit list closes the end list first.
    f->periodBtn()->setStringValue(QStringLiteral("1"));
    std::weak_ptr<CustomPopoverController> endList = f->installmentsSelectPopover();
    f->repeatUnitTouched(f->repeatUnitBtn());
    // Both lists open together would give 2.
    EXPECT_EQ(PopoversManager::sharedPopoverManager()->numberOfPopovers(), 1);
    auto* units = qobject_cast<CustomPopoverCustomValues*>(f->periodSelectPopover()->controller());
    ASSERT_NE(units, nullptr);
    // The unit names follow the number in the period box, so the list opened with 1 shows the
    // singular forms.
    EXPECT_EQ(units->titleItemsArray().at(0), TransactionRepeatField::unitTitle(TransactionRepeatField::Day, 1));
    EXPECT_EQ(units->titleItemsArray().at(1), TransactionRepeatField::unitTitle(TransactionRepeatField::Week, 1));
    // The keyboard steps to the year and Return picks it, without a notice.
    keyToPopover(f->periodSelectPopover().get(), Qt::Key_Down);
    // The list starts on the month, the field's unit at this point, so a single Down reaches the
    // year.
    keyToPopover(f->periodSelectPopover().get(), Qt::Key_Return);
    EXPECT_EQ(f->repeatUnit(), TransactionRepeatField::Year);
    EXPECT_EQ(notices.didChange, 0);

    f->periodBtn()->setStringValue(QStringLiteral("3"));
    f->repeatUnitTouched(f->repeatUnitBtn());
    units = qobject_cast<CustomPopoverCustomValues*>(f->periodSelectPopover()->controller());
    EXPECT_EQ(units->titleItemsArray().at(2), TransactionRepeatField::unitTitle(TransactionRepeatField::Month, 3));
    // Makes sure that the forms for 3 and 1 really differ; if they were the same text, the check
    // above would prove nothing.
    EXPECT_NE(TransactionRepeatField::unitTitle(TransactionRepeatField::Month, 3), TransactionRepeatField::unitTitle(TransactionRepeatField::Month, 1));
    units->tableViewDidSelectRowAtIndexPath(units->tableView(), IndexPath::indexPathForRow(0));
    EXPECT_EQ(f->repeatUnit(), TransactionRepeatField::Day);
    EXPECT_EQ(notices.didChange, 0);
}

// --- switch fields --------------------------------------------------------------------------

TEST_F(FieldsFixture, MultiValueButtonPicksAndClears)
{
    auto* f = place<MultiValueButtonField>();
    f->valuesButtonTapped(f->valuesButton());
    // Without values there is nothing to show, so the tap makes no list controller at all.
    EXPECT_EQ(f->valuesSelectController(), nullptr) << "no values: clicks are ignored";
    f->setTitle(QStringLiteral("Apple"), QStringLiteral("AAPL"));
    f->setTitle(QStringLiteral("Microsoft"), QStringLiteral("MSFT"));
    // The value is already there, so this renames its entry in place and doesn't add a third one.
    // The two arrays keep matching index by index.
    f->setTitle(QStringLiteral("Apple Inc."), QStringLiteral("AAPL"));
    EXPECT_EQ(f->availableTitles(), (QStringList{QStringLiteral("Apple Inc."), QStringLiteral("Microsoft")}));
    EXPECT_EQ(f->availableValues(), (QStringList{QStringLiteral("AAPL"), QStringLiteral("MSFT")}));
    for (bool allowEmpty : {false, true}) {
        SCOPED_TRACE(allowEmpty);
        f->setAllowEmptySelection(allowEmpty);
        f->setSelectedValue(QStringLiteral("AAPL"));
        notices.willChange = notices.didChange = 0;
        // Presses the value that is already selected. With empty selection allowed this clears it,
        // otherwise it stays; the host is asked and told in both cases.
        f->buttonsGroupControllerDidPressButton(nullptr, QStringLiteral("AAPL"), 0);
        EXPECT_EQ(notices.willChange, 1);
        EXPECT_EQ(notices.didChange, 1);
        EXPECT_EQ(f->selectedValue().has_value(), !allowEmpty);
        // The button shows the value itself, not the title that goes with it.
        EXPECT_EQ(f->valuesButton()->title(), allowEmpty ? LSTR(QStringLiteral("BTN_NONE")) : QStringLiteral("AAPL"));
    }
}

TEST_F(FieldsFixture, MasterSwitchResizesKeepingTheTopEdge)
{
    auto* f = place<MasterSlaveSwitchField>();
    f->setIsMasterOn(true);
    EXPECT_EQ(f->height(), 70);
    EXPECT_EQ(notices.didChange, 0) << "set in code";
    // The y axis runs upwards in this window, so the top edge is y plus height. When the height
    // drops from 70 to 35, y has to rise by 35 or the field would move down.
    const double top = f->y() + f->height();
    f->masterSwitchView()->setState(platform::ui::Button::Off);
    f->switchViewValueChanged(f->masterSwitchView());
    EXPECT_EQ(f->height(), 35);
    EXPECT_DOUBLE_EQ(f->y() + f->height(), top);
    EXPECT_EQ(f->firstResponderCapableFields().size(), 1u);
    EXPECT_EQ(notices.didChange, 1);
    f->setIsMasterOn(true);
    // The second switch notifies through the same handler, which brings the count from 1 to 2;
    // turning the master on in code just before added nothing.
    f->switchViewValueChanged(f->slaveSwitchView());
    EXPECT_EQ(f->height(), 70);
    EXPECT_EQ(notices.didChange, 2);
}

TEST_F(FieldsFixture, SwitchFieldWithTheBoxOnTheLeft)
{
    auto* f = place<SwitchField>();
    f->setIsCheckboxOnLeftSide(true);
    EXPECT_EQ(f->checkButton()->x(), 10);
    EXPECT_EQ(f->checkButton()->autoresizingMask(), 4u);
    EXPECT_EQ(f->titleLabel()->x(), 30);
    f->setIsOn(true);
    EXPECT_EQ(notices.didChange, 0);
    f->tapCheckButton(f->checkButton());
    EXPECT_EQ(notices.didChange, 1);
    // The handler reports the change but doesn't flip the box itself. Called directly, it leaves
    // the state as it was set.
    EXPECT_TRUE(f->isOn());
}

// --- check number, memo, attachments ---------------------------------------------------------------

TEST_F(FieldsFixture, CheckNumbersReadBlankAndValidate)
{
    auto* f = place<TransactionCheckField>();
    struct Case {
        QString text;
        // Whether the button for the next number is on. With it the text has to be a number;
        // without it a text such as "A-17" is fine.
        bool next;
        bool valid;
        // Whether text() answers with no value. "0", "-1" and the empty text are read as no check
        // number, yet they count as valid input.
        bool blank;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("0"), true, true, true},       {QStringLiteral("-1"), true, true, true},   {QString(), true, true, true},
        {QStringLiteral("123"), true, true, false},    {QStringLiteral("0012"), true, true, false}, {QStringLiteral("00"), true, false, false},
        {QStringLiteral("12a"), true, false, false},   {QStringLiteral(" 12"), true, false, false}, {QStringLiteral("A-17"), false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Set before the text, since the rule that the text is judged by depends on it.
        f->setIsNextEnabled(c.next);
        f->setText(c.text);
        EXPECT_EQ(f->isValid(), c.valid);
        EXPECT_EQ(!f->text().has_value(), c.blank);
    }
}

TEST_F(FieldsFixture, NextCheckNumberComesFromTheHostAsTheLargestNumberPlusOne)
{
    auto* f = place<TransactionCheckField>();
    f->setIsNextEnabled(true);
    f->setText(QStringLiteral("5"));
    notices.nextCheck.reset();
    // The host has no next number to offer here. The field must then keep the 5 and not clear it.
    f->tapNextCheckbook(f->btnNext());
    EXPECT_EQ(f->text(), QStringLiteral("5")) << "no register: the text stays";
    auto account = cash(QStringLiteral("Checking"));
    // Sorted as text, "9" would be the last of these and the next number would be 10. Compared as
    // numbers the largest is 10, so 11 is expected.
    for (const char* n : {"9", "10", "8"})
        testsupport::TransactionEntry().account(account).amount(5).date(Date::now()).checkNumber(QString::fromLatin1(n)).createWithdraw(*facade);
    notices.nextCheck = facade->getNextCheckbookNumberFromAccount(account, 2);
    f->tapNextCheckbook(f->btnNext());
    EXPECT_EQ(f->text(), QStringLiteral("11"));
}

TEST_F(FieldsFixture, MemoPlaceholderFollowsTheText)
{
    auto* f = place<TransactionNoteField>();
    f->setPlaceholder(LSTR(QStringLiteral("LBL_MEMO")));
    f->setText(QString());
    EXPECT_FALSE(f->placeholderBtn()->hidden());
    // Starting to edit hides the placeholder while the text is still empty; ending the edit has to
    // show it again.
    f->startNotesEditing(f->placeholderBtn());
    EXPECT_TRUE(f->placeholderBtn()->hidden());
    f->endEditing();
    EXPECT_FALSE(f->placeholderBtn()->hidden()) << "still empty";
    f->setText(QStringLiteral("   "));
    // Blanks alone are refused as a memo, but they do count as text when it comes to hiding the
    // placeholder.
    EXPECT_FALSE(f->isValid());
    EXPECT_TRUE(f->placeholderBtn()->hidden());
    f->setText(QStringLiteral("Receipt in the glove box"));
    EXPECT_TRUE(f->isValid());
    f->setLinesCount(4);
    EXPECT_GT(f->expectedHeight(), 35);
    EXPECT_EQ(notices.didChange, 0);
}

TEST_F(FieldsFixture, AttachButtonFollowsItsHighlightAndImagesAreReplaced)
{
    auto* f = place<AttachImagesField>();
    f->setHighlighted(true);
    EXPECT_TRUE(f->highlighted());
    f->setHighlighted(false);
    EXPECT_FALSE(f->highlighted());
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    f->setImagesArray({ImageListObject::fromPicture(red), ImageListObject::fromPicture(red)});
    EXPECT_EQ(f->imagesArray().size(), 2u);
    // The new list takes the place of the old one: one image is left, not three.
    f->setImagesArray({ImageListObject::fromPicture(red)});
    EXPECT_EQ(f->imagesArray().size(), 1u);
}

TEST_F(FieldsFixture, BudgetRowsPairAndAListClosedWithoutAPickChangesNothing)
{
    auto budgets = FacadeBudgets::shared();
    ASSERT_TRUE(budgets);
    // Makes a budget that runs from yesterday for about a month, so that it is current while the
    // test runs.
    auto make = [&](const QString& name) {
        BudgetFields f;
        f.name = name;
        f.balance = 100;
        f.currencyName = QStringLiteral("USD");
        f.startDate = Date::now().dateByAddingTimeInterval(-86400);
        f.endDate = Date::now().dateByAddingTimeInterval(86400 * 30);
        return budgets->createBudgetForUser(user, f);
    };
    auto food = make(QStringLiteral("Food"));
    auto fun = make(QStringLiteral("Fun"));
    auto* f = place<TransactionBudgetField>();
    EXPECT_EQ(f->title(), LSTR(QStringLiteral("LBL_BUDGET")));
    f->setSelectedBudgets({food});
    f->setSelectedToBudgets({fun});

    // Picking in the to row the from row's budget empties the from row.
    f->toBtnTapped(f->toBtn());
    ASSERT_NE(f->budgetSelectPopover(), nullptr);
    auto* list = qobject_cast<BudgetsTableViewController*>(f->budgetSelectPopover()->controller());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->budgetsArray(), (std::vector<std::shared_ptr<Budget>>{food, fun}));
    // The handler gets no table view, so the pick rests on the row alone. Row 0 is Food, the
    // budget held by the from row.
    list->tableViewDidSelectRowAtIndexPath(nullptr, IndexPath::indexPathForRow(0));
    EXPECT_EQ(f->selectedToBudgets(), (TransactionBudgetField::BudgetList{food}));
    EXPECT_TRUE(f->selectedBudgets().empty());
    EXPECT_EQ(f->fromBtn()->title(), LSTR(QStringLiteral("BTN_NONE")));
    EXPECT_EQ(notices.didChange, 1);

    // Closing the list without a pick changes nothing and tells nobody.
    f->fromBtnTapped(f->fromBtn());
    // Closed from outside, with no row tapped. The from row stays empty and the to row keeps Food.
    PopoversManager::sharedPopoverManager()->dismissPopover(f->budgetSelectPopover().get(), true);
    EXPECT_EQ(f->selectedToBudgets(), (TransactionBudgetField::BudgetList{food}));
    EXPECT_EQ(notices.didChange, 1);
    // This field never asked for leave in the course of the test, unlike the account field, which
    // asks when its picker opens.
    EXPECT_EQ(notices.willChange, 0);
}

TEST_F(FieldsFixture, AFieldThatGoesWithItsPickerOpenClosesItQuietly)
{
    cash(QStringLiteral("Checking"));
    category(QStringLiteral("Car"));
    settle();
    auto* account = place<TransactionAccountField>();
    account->fromBtnTapped(account->fromBtn());
    auto* categoryField = place<TransactionCategoryField>(120);
    categoryField->selectCategoriesTapped(categoryField->categoryBtn());
    // Lists of two different fields may be open at once, so both have to be there before the
    // fields go.
    ASSERT_EQ(PopoversManager::sharedPopoverManager()->numberOfPopovers(), 2);
    const int before = notices.didChange;
    // A plain delete runs the destructors right here, with the pickers still open. The normal
    // close of a picker would notify the host, which must not hear from a field that is being
    // destroyed.
    delete account;
    delete categoryField;
    // Lets the closing of the two popovers finish before they are counted, and gives a late notice
    // the chance to show up.
    settle();
    EXPECT_EQ(notices.didChange, before);
    EXPECT_EQ(PopoversManager::sharedPopoverManager()->numberOfPopovers(), 0);
}
