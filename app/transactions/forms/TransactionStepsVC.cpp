/*
 * Runs the entry of a transaction in one or two steps and saves the result. Step 1's Save
 * validates the fields, then either goes straight to tapDone or, with several accounts or
 * categories, fills the split tables and flips to step 2, whose Save ends in tapDone too. While
 * step 2 shows, the total is pushed into both tables and their lines come back through
 * splitPaymentDidChange into the money arrays of the base form. runSplitSave gathers all of it
 * into one request, saves it by kind, and then either closes the form or reopens it with an alert.
 * Delayed work holds the form weakly, as it may be gone by then.
 */
#include "app/transactions/forms/TransactionStepsVC.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/toolkit/TLFlippingView.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/FormRecordSaves.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "core/foundation/AnalyticsHelper.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/Budget.h"
#include "core/model/ScheduledTransactionHandler.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace {
// The hint's margins: 14 px at the sides, 2 px above it.
constexpr double kInstructSideMargin = 14;
constexpr double kInstructTopMargin = 2;
// The least height of a hint; layOutSplitFrame gives it more when its text wraps.
constexpr double kInstructMinHeight = 20;
}

TransactionStepsVC::TransactionStepsVC()
    : accountsSplit_(std::make_unique<AccountsSplitPaymentTableViewController>()),
      categoriesSplit_(std::make_unique<CategoriesFlatSplitPaymentTableViewController>())
{
    // The form owns both controllers, so the pointer they keep back to it stays valid as long as
    // they do.
    accountsSplit_->setDelegate(this);
    categoriesSplit_->setDelegate(this);
}

TransactionStepsVC::~TransactionStepsVC()
{
    // The split views belong to their controllers; take them out of the tree first.
    for (TLTableViewController* c : {static_cast<TLTableViewController*>(accountsSplit_.get()),
                                     static_cast<TLTableViewController*>(categoriesSplit_.get())})
        if (c->isViewLoaded() && c->view()->superview())
            c->view()->removeFromSuperview();
    // A step 2 view with a parent is deleted by that parent, so only one outside the tree is
    // deleted here; without the test it would be freed twice.
    if (step2View_ && !step2View_->parentWidget())
        delete step2View_.data();
}

// Builds step 2 next to the base's view but does not add it to the root; viewDidLoad does that. Y
// grows upwards: at a height of 560 the buttons sit at 12, the split area runs from 52 to 476 and
// the total's row starts at 488.
View* TransactionStepsVC::buildView()
{
    View* root = TransactionBaseVC::buildView();
    const double w = kFormWidth, h = kFormHeight;
    auto* step2 = new TLView({0, 0, w, h});
    step2->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    step2View_ = step2;

    headerLabel_ = TextField::label(QString(), {20, h - 34, w - 40, 22});
    headerLabel_->setFont(platform::ui::systemFont(13, true));
    step2->addSubview(headerLabel_);
    totalTitleLabel_ = TextField::label(QString(), {20, h - 70, 130, 22});
    step2->addSubview(totalTitleLabel_);
    auto* total = new PaymentAmountTextField({156, h - 72, 150, 24});
    // The total drives the tables in three stages: the start of editing prepares them, each change
    // is offered to them, and the end fills in an emptied field.
    total->onBecomeFirstResponder = [this] { totalDidBeginEditing(); };
    total->setTextDidChangeObserver([this](TLNumberField*) { totalDidChange(); });
    total->setTextDidEndEditingObserver([this](TLNumberField*) { totalDidEndEditing(); });
    totalField_ = total;
    step2->addSubview(totalField_);
    secondAmountField_ = new TLNumberField({316, h - 72, 120, 24});
    secondAmountField_->setHidden(true);
    secondAmountField_->setTextDidEndEditingObserver([this](TLNumberField*) { secondTransactionAmountChange(); });
    step2->addSubview(secondAmountField_);

    holderView_ = new TLView({0, 52, w, h - 52 - 84});
    holderView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    step2->addSubview(holderView_);
    // Takes the label pointer by reference, so the call fills the member itself. Both frames start
    // at the full size of the holder; showAccountsSpliters divides the room later.
    auto makeFrame = [&](TextField*& label) {
        auto* frame = new TLView({0, 0, w, holderView_->height()});
        label = TextField::label(QString(), {kInstructSideMargin, frame->height() - kInstructTopMargin - kInstructMinHeight,
                                             w - 2 * kInstructSideMargin, kInstructMinHeight});
        // The flexible margin is the one below, so the hint stays at the top when the frame grows.
        label->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
        frame->addSubview(label);
        holderView_->addSubview(frame);
        return frame;
    };
    accountFrame_ = makeFrame(accountsInstructLabel_);
    categoryFrame_ = makeFrame(categoriesInstructLabel_);

    backButton2_ = makeButton(QStringLiteral("BTN_BACK"), {w - 220, 12, 96, 30});
    backButton2_->setHandler([this](platform::ui::Control*) { tapBackToStep1(); });
    step2->addSubview(backButton2_);
    doneButton2_ = makeButton(QStringLiteral("BTN_SAVE"), {w - 116, 12, 96, 30});
    doneButton2_->setHandler([this](platform::ui::Control*) { tapDoneStep2(); });
    step2->addSubview(doneButton2_);
    return root;
}

void TransactionStepsVC::viewDidLoad()
{
    TransactionBaseVC::viewDidLoad();
    View* root = view();
    step2View_->setFrame(root->bounds());
    step2View_->setHidden(true);
    // Step 2 waits hidden beneath step 1 at the root's full size until the first flip.
    root->addSubview(step2View_, View::Order::Below, step1View_);
    for (auto [controller, frame] : {std::pair<TLTableViewController*, View*>{accountsSplit_.get(), accountFrame_},
                                     std::pair<TLTableViewController*, View*>{categoriesSplit_.get(), categoryFrame_}}) {
        View* v = controller->view();
        // A table view that already has a place in the tree is not moved.
        if (!v->superview())
            frame->addSubview(v);
    }
    accountsInstructLabel_->setStringValue(
        QStringLiteral("%1 %2").arg(LSTR(QStringLiteral("LBL_SPLIT_INFO")), LSTR(QStringLiteral("LBL_SPLIT_BY_ACCOUNT"))));
    categoriesInstructLabel_->setStringValue(
        QStringLiteral("%1 %2").arg(LSTR(QStringLiteral("LBL_SPLIT_INFO")), LSTR(QStringLiteral("LBL_SPLIT_BY_CATEGORY"))));
    for (TextField* l : {accountsInstructLabel_, categoriesInstructLabel_})
        l->setTextColor(QColor(110, 114, 120));
    backButton2_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton2_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    totalTitleLabel_->setStringValue(LSTR(QStringLiteral("LBL_TOTAL_AMOUNT")));
    // Step 1's Save goes through tapDoneStep1, which decides whether a split step is needed.
    doneButton_->setHandler([this](platform::ui::Control*) { tapDoneStep1(); });
    // Only one Save is live at a time: saveAndStartNew tells the current step by which of the two
    // is enabled.
    doneButton2_->setEnabled(false);
}

// ---- flipping ----------------------------------------------------------------------------------

void TransactionStepsVC::showStep2ViewAnimated(bool)
{
    // tapBackToStep1 and setSaveControlsEnabled read this flag to tell which step is showing.
    step2Shown_ = true;
    for (SplitPaymentTableViewController* c : {static_cast<SplitPaymentTableViewController*>(accountsSplit_.get()),
                                               static_cast<SplitPaymentTableViewController*>(categoriesSplit_.get())}) {
        // Takes back the mark that tapBackToStep1 left on both tables, so a second visit to step 2
        // starts like the first.
        c->setIsBackBtnTapped(false);
        c->clearCurrEditingCell();
    }
    doneButton2_->setEnabled(true);
    backButton2_->setEnabled(true);
    doneButton_->setEnabled(false);
    // Return moves with the live Save: step 1 gives the key up before step 2 takes it, so the two
    // buttons do not both hold it.
    doneButton_->setKeyEquivalent(QString());
    doneButton2_->setKeyEquivalent(QStringLiteral("\r"));
    // Both sides of the flip need the same frame, so step 2 takes the one step 1 has now.
    step2View_->setFrame(step1View_->frame());
    step2View_->setHidden(false);
    if (step2View_->superview())
        step2View_->removeFromSuperview();
    auto* flip = TLFlippingView::createWithFirstView(step1View_, step2View_);
    // Only this flip names the form as delegate, because animationDidStop puts the focus into a
    // split row, which would be wrong after the flip back to step 1.
    flip->setDelegate(this);
    flip->flip(true);
}

void TransactionStepsVC::hideStep2ViewAnimated(bool)
{
    // The reverse of showStep2ViewAnimated: the flag, the enabled Save and the Return key all go
    // back to step 1 before the flip begins.
    step2Shown_ = false;
    doneButton2_->setEnabled(false);
    doneButton_->setEnabled(true);
    backButton2_->setState(platform::ui::Button::Off);
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton2_->setKeyEquivalent(QString());
    if (step1View_->superview())
        step1View_->removeFromSuperview();
    step1View_->setHidden(false);
    auto* flip = TLFlippingView::createWithFirstView(step2View_, step1View_);
    flip->flip(false);
}

// With both splits the accounts take the upper half and the categories the lower: in a holder 424
// high, the accounts frame starts at 212 and the categories frame at 0, each 212 high. A single
// split gets the whole area.
void TransactionStepsVC::showAccountsSpliters(bool accounts, bool categories)
{
    const double W = holderView_->width(), H = holderView_->height();
    accountFrame_->setHidden(!accounts);
    categoryFrame_->setHidden(!categories);
    if (accounts && categories) {
        accountFrame_->setFrame({0, H / 2, W, H / 2});
        categoryFrame_->setFrame({0, 0, W, H / 2});
    } else if (accounts) {
        accountFrame_->setFrame({0, 0, W, H});
    } else if (categories) {
        categoryFrame_->setFrame({0, 0, W, H});
    }
    // Has to follow the frame changes above, since the hint and the table are measured from the
    // frame.
    layOutSplitFrame(accountFrame_, accountsInstructLabel_, accountsSplit_->view());
    layOutSplitFrame(categoryFrame_, categoriesInstructLabel_, categoriesSplit_->view());
}

// The hint sits at the top of its frame, as tall as its lines wrapped at the
// frame's width (a longer language takes two); the table fills the rest.
void TransactionStepsVC::layOutSplitFrame(View* frame, TextField* label, View* table)
{
    const double width = frame->width() - 2 * kInstructSideMargin;
    // In a frame 212 high, a hint measured at 18 is raised to 20 and its bottom lies at 190, so
    // the table is 190 high. A hint of 36 leaves the table 174.
    const double height = std::max(kInstructMinHeight, label->heightForWidth(width));
    const double top = frame->height() - kInstructTopMargin - height;
    label->setFrame({kInstructSideMargin, top, width, height});
    // A frame lower than its hint would give a negative height; the table then gets zero.
    table->setFrame({0, 0, frame->width(), std::max(0.0, top)});
}

TLDynamicTableView* TransactionStepsVC::categoriesSplitTableView() const
{
    // Null means that the categories are not split, which otherSplitTable relies on; with one
    // category or none there is nothing to divide.
    return categoryBox_->selectedCategories().size() < 2 ? nullptr : categoriesSplit_->tableView();
}

TLDynamicTableView* TransactionStepsVC::accountSplitTableView() const
{
    return transactionAccounts().size() < 2 ? nullptr : accountsSplit_->tableView();
}

SplitPaymentTableViewController* TransactionStepsVC::otherSplitTable(SplitPaymentTableViewController* table)
{
    // A table other than the accounts one is taken to be the categories one. The answer is null
    // when the other side has fewer than two entries, so there is no second table to keep in step.
    if (table == accountsSplit_.get())
        return categoriesSplitTableView() ? categoriesSplit_.get() : nullptr;
    return accountSplitTableView() ? accountsSplit_.get() : nullptr;
}

// ---- saving ------------------------------------------------------------------------------------

void TransactionStepsVC::reopenAfterRefusedSave(const QString& messageKey)
{
    // The wish for a new form belonged to the refused save; left set, it would still hold for the
    // next ordinary one.
    setWishCreateNewOnDone(false);
    setSaveControlsEnabled(true);
    // runSplitSave locks the amount before it saves, so it is unlocked here along with the
    // buttons.
    if (auto* tf = transactionAmountTextField())
        tf->setEnabled(true);
    showNotSavedAlert(messageKey);
}

void TransactionStepsVC::dismissAfterSave()
{
    attachImageBox_->stopModalOpenPanel();
    QPointer<TransactionStepsVC> self(this);
    // The form closes after the save that called this has returned, not in the middle of it, and
    // the weak pointer covers a form destroyed within that time.
    TLDelayedPerform::perform(0.1, [self] {
        if (self)
            self->dismiss();
    });
}

void TransactionStepsVC::setSaveControlsEnabled(bool enabled)
{
    // Cancel and Back follow the argument alone; the two Save buttons are corrected below when
    // controls come back.
    for (TLImageButton* b : {cancelButton_, doneButton_, backButton2_, doneButton2_})
        if (b)
            b->setEnabled(enabled);
    if (enabled) {
        // Only the Save of the step shown is live.
        doneButton_->setEnabled(!step2Shown_);
        doneButton2_->setEnabled(step2Shown_);
    }
}

void TransactionStepsVC::tapDoneStep1()
{
    // Loads the view first, since the buttons used below do not exist before that.
    view();
    // When closePopovers answers true, the tap is used up and the user has to press Save again.
    if (closePopovers() || hasSaved())
        return;
    doneButton_->setEnabled(true);
    cancelButton_->setEnabled(doneButton_->isEnabled());
    const auto chosenCategories = categoryBox_->selectedCategories();
    // Has to come before validateFields, so that a description made from the chosen categories is
    // already there when the fields are checked.
    if (!descriptionBox_->isValid() && !chosenCategories.empty()) {
        std::vector<std::shared_ptr<TLCategory>> list(chosenCategories.begin(), chosenCategories.end());
        descriptionBox_->setText(StringsHelper::buttonAllExTitleFromChildCategoriesArray(list, 1024));
    }
    const auto invalid = validateFields();
    const auto accounts = transactionAccounts();
    // The split step opens only with valid fields; otherwise the invalid ones are refused below
    // even if several accounts are chosen.
    if (invalid.empty() && (accounts.size() > 1 || chosenCategories.size() > 1)) {
        prepareSplitStep();
        return;
    }
    if (!invalid.empty()) {
        logMessage("General", LogLevel::Info, "Transaction form: %d fields need a value", int(invalid.size()));
        refuseFields(invalid);
        return;
    }
    // From here on the fields are valid and nothing is split; what remains only decides whether to
    // ask about a cheque number already in use.
    if (!showCheckbook()) {
        tapDone(0);
        return;
    }
    const QString text = checkBox_->text().value_or(QString());
    if (text.isEmpty()) {
        tapDone(0);
        return;
    }
    auto account = accounts.size() == 1 ? accounts.front() : transactionAccount();
    bool isNumber = false;
    text.toDouble(&isNumber);
    auto* facade = TalloraManager::sharedManager();
    // Only a text that reads as a number is checked for duplicates: "105" is looked up, "A105" is
    // saved as it is. A form told to ignore duplicates saves without asking.
    if (!isNumber || !facade || !facade->checkCheckbookNumberFromAccount(account, 2, text) || ignoreCheckDuplication()) {
        tapDone(0);
        return;
    }
    // An edited transaction would find its own number in use: cheque 105 kept on the same account
    // is no duplicate, while moving it to another account still asks.
    if (isEditMode() && transactionToEdit_ && transactionToEdit_->checkbookNumber() == text && transactionToEdit_->account() == account) {
        tapDone(0);
        return;
    }
    // Neither Save nor Cancel may run behind the open alert; duplicateChequeAnswered gives the
    // buttons back.
    setSaveControlsEnabled(false);
    QPointer<TransactionStepsVC> self(this);
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_DUPLICATE_CHECKBOOK_NUMBER");
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.actionKey = QStringLiteral("BTN_CONTINUE");
    alert.window = view()->window();
    alert.action = [self] {
        if (self)
            self->duplicateChequeAnswered(true);
    };
    alert.dismissed = [self] {
        if (self)
            self->duplicateChequeAnswered(false);
    };
    TransactionAlerts::show(alert);
}

void TransactionStepsVC::duplicateChequeAnswered(bool continueSave)
{
    if (continueSave) {
        tapDone(0);
        return;
    }
    // The alert closes after a Continue too: a form that saved stays disabled.
    if (!hasSaved())
        setSaveControlsEnabled(true);
}

// The amount and currency that the split tables work in. Normally these are the typed ones. A
// single account in another currency switches to the converted amount: 100 USD typed for a EUR
// account and converted to 90 gives 90 EUR. Several accounts keep the typed currency, and a
// missing amount counts as zero.
TransactionStepsVC::SplitTotal TransactionStepsVC::splitTotal() const
{
    SplitTotal s{amountBox_->fromCurrency(), amountBox_->fromAmount().value_or(0.0)};
    const auto accounts = transactionAccounts();
    if (accounts.size() == 1 && !amountBox_->isCurrencySame())
        s = {accounts.front()->currencyName(), amountBox_->toAmount().value_or(0.0)};
    return s;
}

// Finds the stored line amounts of the transaction being edited, duplicated or executed, in the
// order of the chosen categories. They are offered only while the number of categories, the
// currency and the total still match the source; otherwise the answer is empty and the table
// starts without given amounts.
std::optional<std::vector<double>> TransactionStepsVC::categoryAmountsToTakeOver(const SplitTotal& split) const
{
    const auto chosen = categoryBox_->selectedCategories();
    // A transaction being edited goes before one being duplicated.
    std::shared_ptr<Transaction> source = transactionToEdit_ ? transactionToEdit_ : transactionToDuplicate_;
    const auto executing = scheduledTransactionToExecute();
    if (!source && !executing)
        return std::nullopt;

    double sourceAmount = 0;
    size_t lines = 0;
    QString currency;
    bool signedKind = false;
    std::vector<std::pair<std::shared_ptr<TLCategory>, double>> sourceLines;
    if (executing) {
        // Brings the scheduled amount to the sign the form shows: a withdrawal of -40 becomes 40,
        // a deposit keeps its sign, and other kinds lose theirs.
        const double a = executing->amount();
        sourceAmount = std::dynamic_pointer_cast<ScheduledWithdrawTransactionHandler>(executing)  ? -a
                       : std::dynamic_pointer_cast<ScheduledDepositTransactionHandler>(executing) ? a
                                                                                                    : std::fabs(a);
        lines = executing->categoriesArray().size();
        currency = executing->currencyName();
    } else {
        const double a = source->amount();
        const auto kind = sourceKindOf(source);
        sourceAmount = kind == SourceKind::Expense ? -a : kind == SourceKind::Income ? a : std::fabs(a);
        lines = source->categoriesAssigments().size();
        currency = source->account() ? source->account()->currencyName() : QString();
        signedKind = kind != SourceKind::Other;
    }
    // The total may differ by half a hundredth, with a tiny allowance for binary rounding: 30.004
    // against 30.00 still matches, 30.01 does not and drops the old lines.
    if (lines != chosen.size() || currency != split.currency || std::fabs(sourceAmount - split.total) > 0.005 + 1e-9)
        return std::nullopt;
    if (source) {
        const auto cats = source->categoriesArray();
        const auto money = source->categoriesMoneyArray();
        // Stops at the shorter list, so a category without an amount forms no line.
        for (size_t i = 0; i < cats.size() && i < money.size(); ++i)
            sourceLines.emplace_back(cats[i], money[i]);
    } else {
        const auto cats = executing->categoriesArray();
        const auto money = executing->categoriesMoneyArray();
        for (size_t i = 0; i < cats.size() && i < money.size(); ++i)
            sourceLines.emplace_back(cats[i], money[i]);
        signedKind = false;
    }
    std::vector<double> out;
    for (const auto& c : chosen) {
        auto it = std::find_if(sourceLines.begin(), sourceLines.end(), [&](const auto& l) { return l.first == c; });
        // One chosen category without a stored line gives up the whole takeover, because the
        // remaining lines would no longer add up to the total.
        if (it == sourceLines.end())
            return std::nullopt;
        // Expense lines are stored negative: the split works on the shown sign.
        double v = it->second;
        if (source && sourceKindOf(source) == SourceKind::Expense)
            v = -v;
        // Expenses and incomes keep opposite signs within a split: expense lines of -50 and 10
        // come out as 50 and -10, which add up to the shown 40. Other kinds and scheduled
        // transactions use absolute values.
        out.push_back(signedKind ? v : std::fabs(v));
    }
    return out;
}

void TransactionStepsVC::prepareSplitStep()
{
    const auto accounts = transactionAccounts();
    const auto chosen = categoryBox_->selectedCategories();
    // The frames are arranged even when only one side is split; the other table is hidden but
    // still gets its data below.
    showAccountsSpliters(accounts.size() > 1, chosen.size() > 1);
    const SplitTotal split = splitTotal();
    accountsSplit_->setAccounts(accounts, split.total, split.currency);
    totalField_->setCurrency(split.currency);
    totalField_->setStringValue(NumberFormatHelper::stringFromCurrencyNumber(split.total, split.currency));
    const auto takeOver = categoryAmountsToTakeOver(split);
    // An empty list tells the table that there are no earlier amounts to take over.
    categoriesSplit_->setCategories(chosen, takeOver.value_or(std::vector<double>{}), split.total, split.currency);
    // The field takes the table's list back, so both hold the same categories in the same order as
    // the amounts.
    categoryBox_->setSelectedCategories(categoriesSplit_->categoriesArray());
    if (auto* tf = transactionAmountTextField())
        secondAmountField_->setStringValue(tf->stringValue());
    descriptionBox_->resignFirstResponder();
    showStep2ViewAnimated(true);
}

void TransactionStepsVC::splitPaymentDidChange(SplitPaymentTableViewController* table)
{
    // Copies the lines into the arrays that saveRequest reads. For categories the field's list is
    // renewed together with the amounts, so the two do not drift apart.
    if (table == accountsSplit_.get()) {
        transactionAccountsMoneyArray() = accountsSplit_->splitPaymentsArray();
    } else {
        categoryBox_->setSelectedCategories(categoriesSplit_->categoriesArray());
        transactionCategoriesMoneyArray() = categoriesSplit_->splitPaymentsArray();
    }
}

bool TransactionStepsVC::transactionAmountTextFieldIsValid(TLNumberField* field) const
{
    const auto v = field ? field->numberValue() : std::nullopt;
    if (!v)
        return false;
    // Has to stand before the test for negative amounts: a form that allows those returns early
    // and would otherwise let a zero through.
    if (!allowsZeroAmount() && NumberFormatHelper::isCurrencyNumberZero(*v, amountBox_->fromCurrency()))
        return false;
    if (allowNegativeTransactionAmount())
        return true;
    return *v > 0;
}

void TransactionStepsVC::tapDoneStep2()
{
    if (hasSaved())
        return;
    // A refused total leaves step 2 open and the amount field of step 1 as it was.
    if (!transactionAmountTextFieldIsValid(totalField_)) {
        DataValidatorHelper::highlightInvalidDataView(totalField_);
        return;
    }
    const double total = totalField_->numberValue().value_or(0.0);
    // The total is in the split currency: the typed currency takes it as it
    // is; only a split in the account's currency (one account, converted)
    // goes back through the rate.
    if (splitTotal().currency == amountBox_->fromCurrency())
        amountBox_->setFromAmount(total);
    else
        amountBox_->updateAmountByTotalSplitted(total);
    tapDone(1);
}

// Both steps end here, with 0 from step 1 and 1 from step 2. It saves nothing itself; that is up
// to a form that gives it a body.
void TransactionStepsVC::tapDone(int) {}

void TransactionStepsVC::tapBackToStep1()
{
    // Both tables learn that Back was pressed before the view changes.
    accountsSplit_->setIsBackBtnTapped(true);
    categoriesSplit_->setIsBackBtnTapped(true);
    // Back while step 1 is showing means leaving the form, so it takes the path of Cancel with its
    // question about changed values.
    if (!step2Shown_) {
        tapCancel();
        return;
    }
    hideStep2ViewAnimated(true);
}

void TransactionStepsVC::totalDidBeginEditing()
{
    categoriesSplit_->wantRefreshAmount();
    accountsSplit_->wantRefreshAmount();
}

void TransactionStepsVC::totalDidChange()
{
    const QString stripped = NumberFormatHelper::stripNumberFormatFromString(totalField_->stringValue());
    // A text that holds no readable number, such as one only half typed, leaves the tables as they
    // are.
    if (stripped.isNull())
        return;
    const auto value = NumberFormatHelper::currencyNumberFromString(totalField_->stringValue());
    if (!value)
        return;
    bool ok = accountsSplit_->refreshTotalAmount(*value);
    // The categories are asked only once the accounts have accepted the total.
    if (ok)
        ok = categoriesSplit_->refreshTotalAmount(*value);
    if (!ok) {
        // A split refused the total (all its lines locked): the keystroke is taken back.
        QString back = stripped.left(stripped.size() - 1);
        const auto n = NumberFormatHelper::currencyNumberFromString(back);
        // Shows the shortened text formatted with the field's number of digits, or as it is when
        // it can no longer be read as a number.
        totalField_->setStringValue(n ? NumberFormatHelper::stringFromCurrencyNumber(*n, totalField_->fractionDigitsCount()) : back);
    }
}

void TransactionStepsVC::totalDidEndEditing()
{
    // An emptied total shows a zero rather than nothing; whether a zero may be saved is decided on
    // Save.
    if (totalField_->stringValue().isEmpty())
        totalField_->setStringValue(NumberFormatHelper::stripNumberFormatFromString(QStringLiteral("0")));
}

void TransactionStepsVC::secondTransactionAmountChange()
{
    // Any amount above zero in the currency's digits is taken over.
    const auto v = secondAmountField_->numberValue();
    if (!v || NumberFormatHelper::isCurrencyNumberZero(*v, amountBox_->fromCurrency()) || *v == 0)
        return;
    // The amount field of step 1 takes over the text, the tables below the number.
    if (auto* tf = transactionAmountTextField())
        tf->setStringValue(secondAmountField_->stringValue());
    accountsSplit_->refreshAmount(*v);
    categoriesSplit_->refreshAmount(*v);
}

bool TransactionStepsVC::handleSpecilaKeyStroke(QKeyEvent*)
{
    // The key counts as handled even in edit mode, where saveAndStartNew does nothing.
    saveAndStartNew();
    return true;
}

void TransactionStepsVC::saveAndStartNew()
{
    if (isEditMode())
        return;
    // Set before the save starts, since a successful save goes on to close the form; a refused one
    // clears it in reopenAfterRefusedSave.
    setWishCreateNewOnDone(true);
    // With both Save buttons disabled, during a save or behind the cheque alert, nothing is
    // started.
    if (doneButton_->isEnabled())
        tapDoneStep1();
    else if (doneButton2_->isEnabled())
        tapDoneStep2();
}
void TransactionStepsVC::animationDidStop()
{
    backButton2_->setNeedsDisplay(true);
    // The rows have to be in the Tab loop before the focus goes to one of them.
    setupNextKeyViews();
    setFocus();
}

void TransactionStepsVC::setFocus()
{
    // The focus goes to the first row of the accounts table when accounts are split, as it is the
    // upper one, and otherwise to the categories.
    SplitPaymentTableViewController* table = transactionAccounts().size() >= 2
                                                 ? static_cast<SplitPaymentTableViewController*>(accountsSplit_.get())
                                                 : static_cast<SplitPaymentTableViewController*>(categoriesSplit_.get());
    table->focusRow(0);
}

void TransactionStepsVC::setupNextKeyViews()
{
    // Tab runs total, each row's slider, amount and lock, then Save, Back and back to the total.
    std::vector<QWidget*> chain;
    auto add = [&](QWidget* w) {
        if (w)
            chain.push_back(w);
    };
    add(totalField_->lineEdit());
    for (SplitPaymentTableViewController* t : {static_cast<SplitPaymentTableViewController*>(accountsSplit_.get()),
                                               static_cast<SplitPaymentTableViewController*>(categoriesSplit_.get())}) {
        // A table with fewer than two rows is not split and its frame is hidden, so Tab must not
        // enter it.
        if (t->rows().count() < 2)
            continue;
        for (long r = 0; r < t->rows().count(); ++r)
            if (auto* cell = t->cellForRow(r)) {
                // Within a row the order is amount, slider, lock.
                add(cell->paymentAmountField()->lineEdit());
                add(cell->paymentSlider()->qtSlider());
                // A lock without an inner Qt button joins the loop as the widget itself.
                add(cell->lockButton()->qtButton() ? static_cast<QWidget*>(cell->lockButton()->qtButton()) : cell->lockButton());
            }
    }
    add(doneButton2_->qtButton());
    add(backButton2_->qtButton());
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        QWidget::setTabOrder(chain[i], chain[i + 1]);
    // Closes the loop from Back to the total; a single widget is left alone, as it would only
    // point to itself.
    if (chain.size() > 1)
        QWidget::setTabOrder(chain.back(), chain.front());
}

// ---- the split save of expenses, incomes and refunds ----------------------------------------------

SplitSaveRequest TransactionStepsVC::saveRequest()
{
    SplitSaveRequest r;
    r.accounts = transactionAccounts();
    const SplitTotal split = splitTotal();
    r.originalCurrency = amountBox_->fromCurrency();
    r.originalAmount = amountBox_->fromAmount().value_or(0.0);
    // The rate is sent only when the amount field allows a conversion, so a leftover rate cannot
    // reach a save without one.
    r.originalExchangeRate = amountBox_->isConversionAllowed() ? amountBox_->exchangeRate() : std::nullopt;
    // The total and its lines in the split currency: shares and lines then
    // add up whatever currency was typed.
    r.amount = split.total;
    r.amountCurrency = split.currency;
    r.categories = categoryBox_->selectedCategories();
    // One account carries the typed amount, one category the split total: for 100 USD converted to
    // 90 EUR these are 100 and 90. With more entries the lines last reported by the tables are
    // used.
    r.accountsMoney = r.accounts.size() == 1 ? std::vector<double>{r.originalAmount} : transactionAccountsMoneyArray();
    r.categoriesMoney = r.categories.size() == 1 ? std::vector<double>{split.total} : transactionCategoriesMoneyArray();
    // A cheque belongs to one account, so a save over several accounts sends no number.
    r.checkbookNumber = r.accounts.size() == 1 ? checkBox_->text().value_or(QString()) : QString();
    // A downloaded or synced fee stays with the transaction on edit.
    r.fee = isEditMode() && transactionToEdit_ ? transactionToEdit_->fee() : 0.0;
    // An edit changes a stored transaction and does not execute a scheduled one, so the handler is
    // left out.
    r.scheduledTransactionHandler = isEditMode() ? nullptr : scheduledTransactionToExecute();
    r.description = descriptionBox_->text();
    r.payeeName = payeeBox_->payee();
    r.date = dateBox_->date();
    r.images = imageSources();
    r.notes = notesBox_->text();
    r.tagsNames = tagsBox_->tagsNames();
    r.investmentSymbol = symbolBox_->selectedValue().value_or(QString());
    // Null stands for a new transaction, so a duplicated one is saved as new too.
    r.transactionToEdit = isEditMode() ? transactionToEdit_ : nullptr;
    // Runs last, so a form can add its own values or replace those set above.
    completeSaveRequest(r);
    return r;
}

void TransactionStepsVC::runSplitSave(const QString& analyticsAction)
{
    if (saved_)
        return;
    // Recorded before the save is tried, so the event counts attempts, refused ones included.
    recordCreateTransactionEvent(analyticsAction);
    auto* facade = TalloraManager::sharedManager();
    if (!facade)
        return;
    const SplitSaveRequest r = saveRequest();
    // Checked before the form is locked, so a save stopped here leaves the controls usable. Either
    // entry may be null when the request has no such transaction.
    if (stopsForTransactionsGoneElsewhere({r.transactionToEdit, r.withdrawTransaction}))
        return;
    lastRequest_ = r;
    // Writes the lines back as they were sent, so the arrays also hold the amount of a single
    // account or category.
    transactionAccountsMoneyArray() = r.accountsMoney;
    transactionCategoriesMoneyArray() = r.categoriesMoney;

    // No second save while the form closes.
    saved_ = true;
    setSaveControlsEnabled(false);
    if (auto* tf = transactionAmountTextField())
        tf->setEnabled(false);

    Error error;
    std::vector<std::shared_ptr<Transaction>> made;
    const SplitKind kind = splitKind();
    // Each kind has its own save, but all share one contract: the created or changed transactions
    // come back, and an empty list means failure with the reason in the error.
    switch (kind) {
    case SplitKind::Expense: made = FormRecordSaves::saveSplitExpense(*facade, r.transactionToEdit, r, &error); break;
    case SplitKind::Income: made = FormRecordSaves::saveSplitIncome(*facade, r.transactionToEdit, r, &error); break;
    case SplitKind::Refund: made = FormRecordSaves::saveSplitRefund(*facade, r.transactionToEdit, r, &error); break;
    }
    if (made.empty()) {
        // The library kept nothing: the form stays open with what the user typed.
        logMessage("General", LogLevel::Warning, "Transaction not saved: %@ %d", error.domain, error.code);
        // Without this reset the check at the top would turn away the user's next try.
        saved_ = false;
        reopenAfterRefusedSave(kind == SplitKind::Income   ? QStringLiteral("ALERT_INCOME_NOT_SAVED")
                               : kind == SplitKind::Refund ? QStringLiteral("ALERT_REFUND_NOT_SAVED")
                                                           : QStringLiteral("ALERT_EXPENSE_NOT_SAVED"));
        return;
    }
    if (!r.transactionToEdit) {
        for (const auto& t : made)
            if (t->status() == TransactionStatus::Uncleared) {
                showPendingTransactionHelpOnceInWindowDelayed();
                break;
            }
    }
    QPointer<TransactionStepsVC> self(this);
    // Accounts in different currencies receive converted shares, so the user is told that amounts
    // were converted.
    if (r.accounts.size() >= 2 && !isCurrencySameOnSelectedAccounts())
        TLDelayedPerform::perform(0.1, [self] {
            if (self)
                self->showAlertConvertedAmount();
        });
    // Holds no pointer to the form, because after one second the form has normally closed.
    if (r.scheduledTransactionHandler || !isEditMode())
        TLDelayedPerform::perform(1.0, [] { TransactionFormHooks::showOtherPlatformsReminder(); });
    dismissAfterSave();
}

void TransactionStepsVC::showAlertConvertedAmount()
{
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_CONVERTED_AMOUNT_WARNING");
    alert.cancelKey = QStringLiteral("BTN_OK");
    // Asking an unloaded form for its view would build it, so the alert then goes without a
    // window.
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    TransactionAlerts::show(alert);
    // The transaction is already saved and the form is closing, so its buttons stay off while the
    // alert shows.
    for (TLImageButton* b : {cancelButton_, doneButton_, backButton2_, doneButton2_})
        b->setEnabled(false);
}

// Fills empty fields from what was used before: a picked description brings its history item with
// it, while a picked payee is looked up through the chosen accounts. Fields the user has already
// filled are left alone.
void TransactionStepsVC::prefillFromRemembered(TransactionDataSelectorField* field, const ObjectPtr& object, bool incomes)
{
    std::shared_ptr<StringHistoryItem> item;
    const auto accounts = transactionAccounts();
    // The form's kind picks the history, so an income is not filled from an earlier expense.
    auto lookup = [incomes](const std::shared_ptr<TLAccount>& a, const std::shared_ptr<Payee>& p) {
        return incomes ? a->lastUsedDepositHistoryStringForPayeeFromAllAccounts(p) : a->lastUsedWithdrawHistoryStringForPayeeFromAllAccounts(p);
    };
    if (field == descriptionBox_.get()) {
        item = std::dynamic_pointer_cast<StringHistoryItem>(object);
    } else if (field == payeeBox_.get()) {
        auto payee = std::dynamic_pointer_cast<Payee>(object);
        if (payee && isEditMode() && !accounts.empty()) {
            item = lookup(accounts.back(), payee);
        } else if (payee) {
            for (const auto& a : accounts) {
                item = lookup(a, payee);
                if (!item)
                    break;
            }
        }
        if (item && descriptionBox_->text().isEmpty())
            descriptionBox_->setText(item->string());
    }
    if (!item || !item->payee())
        return;
    // Categories are offered only if the payee has at least one transaction of this form's kind;
    // one known only from expenses brings none into an income.
    bool ofKind = false;
    for (const auto& t : item->payee()->transactions())
        if (incomes ? t->isDeposit() : t->isWithdraw()) {
            ofKind = true;
            break;
        }
    if (categoryBox_->selectedCategories().empty() && ofKind) {
        auto picked = item->categoriesArray();
        // A form opened for a budget takes only the categories that budget monitors, which may
        // leave none.
        if (auto budget = transactionBudget())
            picked = budget->monitoredCategoriesFromArray(picked);
        categoryBox_->setSelectedCategories(picked);
    }
}
