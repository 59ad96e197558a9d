// The layout every transaction form shares: each field takes the room of
// what it shows, so the rows a field hides (a transfer's rate and received
// amount between accounts of one currency, its receive date) leave no gap
// and the next field follows right below; the memo box shows whole inside
// the form's visible area. One table over the forms that hide rows.
#include "FormFixture.h"

#include "app/planning/budgets/BudgetTransferTransactionVC.h"
#include "app/planning/scheduled/ScheduledForms.h"
#include "app/planning/scheduled/ScheduledTransferTransactionVC.h"
#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/transactions/forms/TransferTransactionVC.h"
#include "core/model/AppSettings.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "support/PlanEntries.h"

namespace {

class FormLayoutTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        ScheduledForms::registerWithTransactionWindow();
        BudgetTransferTransactionVC::registerWithTransactionWindow();
        // The memo among the basic fields, so every form below shows it.
        auto memo = user->appSettings()->memoOption();
        ASSERT_TRUE(memo);
        memo->setValue(true);
        memo->setPage(0);
    }
    std::shared_ptr<Budget> budget(const QString& name)
    {
        return FacadeBudgets::shared()->createBudgetForUser(
            user, testsupport::monthlyBudget(name, checking, food, Date::now().dateByAddingTimeInterval(-86400)));
    }
    TransactionBaseVC* track(std::unique_ptr<TransactionsVC> window, int kind)
    {
        windows.push_back(std::move(window));
        TransactionBaseVC* form = windows.back()->formForKind(kind);
        if (form) {
            form->setParent(&parent);
            form->view();
        }
        return form;
    }
};

// The fields as the form laid them out, top to bottom, and the room each
// had to take for what it shows.
void expectFieldsStackedAsTheyShow(TransactionBaseVC* form, const std::string& name)
{
    const auto& fields = form->allVisualControls();
    ASSERT_FALSE(fields.empty()) << name;
    // Between the basic and the extended fields, the show-all button with
    // its margins.
    const double button = form->showHideExtendedFieldsButton()->y();
    for (size_t i = 0; i < fields.size(); ++i) {
        TransactionDataSelectorField* f = fields[i];
        const std::string which = name + ": " + f->metaObject()->className();
        if (const float shown = f->expectedHeight(); shown > 0) {
            EXPECT_DOUBLE_EQ(f->height(), shown) << which;
        }
        if (i + 1 == fields.size())
            continue;
        const double bottom = f->y() + f->height();
        const double next = button == bottom + 10 ? bottom + 10 + 24 + 10 : bottom;
        EXPECT_DOUBLE_EQ(fields[i + 1]->y(), next) << which << " is followed by a gap or an overlap";
    }
}

TEST_F(FormLayoutTest, HiddenRowsTakeNoRoomAndTheMemoShowsWhole)
{
    auto holiday = budget(QStringLiteral("Holiday"));
    auto rainyDay = budget(QStringLiteral("Rainy day"));
    ASSERT_TRUE(holiday && rainyDay);
    // A new transfer from Checking, its receiver picked in turn from the list.
    auto transferTo = [&](std::initializer_list<std::shared_ptr<TLAccount>> receivers) -> TransactionBaseVC* {
        auto* f = track(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Transfer), TransactionsVC::Transfer);
        for (const auto& to : receivers)
            qobject_cast<TransferTransactionVC*>(f)->setTransactionToAccount(to);
        return f;
    };
    struct Case {
        const char* name;
        std::function<TransactionBaseVC*()> open;
        // The amount field's rate and received rows show.
        bool conversionRows;
    };
    const Case cases[] = {
        {"transfer, one currency", [&] { return transferTo({savings}); }, false},
        {"transfer, two currencies", [&] { return transferTo({euros}); }, true},
        {"transfer, back to one currency", [&] { return transferTo({euros, savings}); }, false},
        {"income", [&] { return track(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Income), TransactionsVC::Income); },
         false},
        {"budget transfer",
         [&] { return track(TransactionsVC::createWithBudget(holiday, TransactionsVC::BudgetTransfer), TransactionsVC::BudgetTransfer); },
         false},
        {"scheduled transfer",
         [&] {
             auto* f = track(TransactionsVC::createWithAccount(checking, true, TransactionsVC::Transfer), TransactionsVC::Transfer);
             auto* scheduled = qobject_cast<ScheduledTransferTransactionVC*>(f);
             if (scheduled) {
                 scheduled->accountBox()->setSelectedToAccounts({savings});
                 scheduled->fieldDidChanged(scheduled->accountBox());
             }
             return f;
         },
         false},
    };
    for (const Case& c : cases) {
        TransactionBaseVC* form = c.open();
        ASSERT_NE(form, nullptr) << c.name;
        // Every field shown, as after Show All.
        form->showExtendedFields(false);
        expectFieldsStackedAsTheyShow(form, c.name);

        TransactionAmountField* amount = form->amountBox();
        const auto& fields = form->allVisualControls();
        const auto at = std::find(fields.begin(), fields.end(), amount);
        ASSERT_NE(at, fields.end()) << c.name;
        EXPECT_EQ(amount->exchangeField()->isHiddenOrHasHiddenAncestor(), !c.conversionRows) << c.name;
        EXPECT_EQ(amount->toAmountFiled()->isHiddenOrHasHiddenAncestor(), !c.conversionRows) << c.name;
        // One row of 35 for the amount alone; three with the rate and the received amount.
        EXPECT_DOUBLE_EQ(amount->height(), c.conversionRows ? 105 : 35) << c.name;
        if (at + 1 != fields.end()) {
            EXPECT_DOUBLE_EQ((*(at + 1))->y(), amount->y() + amount->height()) << c.name;
        }
        if (auto* transfer = qobject_cast<TransferTransactionVC*>(form)) {
            EXPECT_EQ(transfer->dateBox()->showReceiveSection(), c.conversionRows) << c.name;
            EXPECT_DOUBLE_EQ(transfer->dateBox()->height(), c.conversionRows ? 70 : 35) << c.name;
        }

        // The memo box lies whole inside its field, and its field inside
        // what the form shows.
        TransactionNoteField* memo = form->notesBox();
        ASSERT_NE(std::find(fields.begin(), fields.end(), memo), fields.end()) << c.name;
        ASSERT_FALSE(memo->isHiddenOrHasHiddenAncestor()) << c.name;
        const auto box = memo->notesTextView()->frame();
        EXPECT_LE(box.origin.y + box.size.height, memo->height()) << c.name << ": the memo box is cut off";
        form->inputFieldsScrollView()->scrollToTop();
        const auto visible = form->inputFieldsScrollView()->documentVisibleRect();
        EXPECT_GE(memo->y(), visible.origin.y) << c.name;
        EXPECT_LE(memo->y() + memo->height(), visible.origin.y + visible.size.height) << c.name << ": the memo lies below the form";
    }
}

} // namespace
