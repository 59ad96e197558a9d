/*
 * Builds the two-page account form, fills it for a new or existing account, checks the entries and
 * hands them to TalloraManager. The kind given at construction decides which rows show: buildView
 * makes the controls, loadForm sets the defaults, and setAccountToEdit then lays an account's
 * values over them. The pickers share one popover slot, and a purpose string routes the answer.
 * Done validates, runs the kind's extra step, such as a loan's plan check or an investment's
 * trades, then creates or edits and tells the delegate. Loan choices live in planOptions_, shared
 * with the payment-plan page.
 */
#include "app/accounts/wizard/CreateAccountWizardPage1ViewController.h"
#include "app/onlinebanking/SelectOnlineBankDataProviderVC.h"

#include "app/accounts/wizard/AccountWizardAlerts.h"
#include "app/accounts/wizard/AccountWizardPickers.h"
#include "app/accounts/wizard/CreateAccountWizardViewController.h"
#include "app/toolkit/FieldRefusal.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/CreditCard.h"
#include "core/model/DataAccessor.h"
#include "core/model/LinkedEntities.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "platform/ui/TextView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <algorithm>
#include <cmath>

using platform::ui::Button;

namespace {

TalloraManager* facade() { return TalloraManager::sharedManager(); }

std::shared_ptr<User> currentUser()
{
    TalloraManager* m = facade();
    return m ? m->getUser() : nullptr;
}

// Falls back to USD when there is no user, no settings or an empty code, so a new form starts with
// a currency in any case.
QString defaultCurrency()
{
    auto user = currentUser();
    auto settings = user ? user->appSettings() : nullptr;
    const QString code = settings ? settings->defaultCurrency() : QString();
    return code.isEmpty() ? QStringLiteral("USD") : code;
}

bool usesPOSStyle()
{
    auto user = currentUser();
    auto settings = user ? user->appSettings() : nullptr;
    return settings && settings->usePOSInputStyle().toBool();
}

QString choiceTitle(const QString& text) { return QStringLiteral("   %1").arg(text); }

// The shown balance of an account: the number under "BalanceNumber".
double displayBalanceOf(const std::shared_ptr<TLAccount>& account)
{
    // No account counts as a balance of 0, and so does a dictionary without the number.
    if (!account)
        return 0;
    return account->balanceDictionary().value(QStringLiteral("BalanceNumber")).toDouble();
}

// The number followed by the lowercased unit: 1 takes the singular key, 12 the plural one.
QString monthsText(qint64 n)
{
    return QStringLiteral("%1 %2").arg(n).arg(LSTR(n == 1 ? QStringLiteral("LBL_REPEAT_MONTH") : QStringLiteral("LBL_MONTHS")).toLower());
}

constexpr double kRowHeight = 34;
// Three columns with gaps of 10: captions from 40 to 240, controls from 250 to 510, currency
// buttons from 520 to 600.
constexpr double kCaptionX = 40, kCaptionW = 200, kControlX = 250, kControlW = 260, kCurrencyX = 520, kCurrencyW = 80;

} // namespace

// ---------------------------------------------------------------------------
// The field set and titles per kind

AccountFormRowStates formRowStatesFor(AccountKind kind)
{
    // Starts from the struct's defaults; a case below sets just what differs for its kind.
    // Captions are localization keys and pass through LSTR in loadForm.
    AccountFormRowStates s;
    s.openingCaption = QStringLiteral("LBL_OPENING_BALANCE");
    switch (kind) {
    case AccountKind::CreditCard:
        s.creditLimit = true;
        s.creditMode = true;
        s.creditLimitCaption = QStringLiteral("LBL_CREDIT_ACCOUNT_TEXT4");
        break;
    case AccountKind::Loan:
        // A loan reuses the credit-limit row for its principal and has no opening balance of its
        // own, so that row goes away and validateAccountInfo skips it.
        s.creditLimit = s.apr = s.duration = s.startDate = s.firstDueDate = true;
        s.autoClear = false;
        s.openingBalance = false;
        s.paymentPlan = true;
        s.creditLimitCaption = QStringLiteral("LBL_PRINCIPAL_AMOUNT");
        s.startDateCaption = QStringLiteral("LBL_BUDGETS_LBL6");
        break;
    case AccountKind::Investment:
        s.autoClear = false;
        s.startDate = true;
        s.budgets = false;
        s.startDateCaption = QStringLiteral("LBL_CASH_BALANCE_AS_OF_DATE");
        s.openingCaption = QStringLiteral("LBL_CASH_BALANCE");
        break;
    case AccountKind::Cash:
        // A cash account has no payment cards, so neither the expiry switch nor the add button
        // applies. applyClassRules puts this into effect on the controls.
        s.cardExpirySwitch = false;
        s.addCardEnabled = false;
        break;
    default:
        break;
    }
    return s;
}

// Gives the localization key of the form's title, in its create or edit wording. A kind that
// matches no entry gives an empty key, on which updateTitle leaves the title as it is.
QString titleKeyFor(AccountKind kind, bool edit)
{
    // The first class the kind is (or descends from) decides.
    struct Entry {
        AccountKind kind;
        const char* create;
        const char* edit;
    };
    static const Entry table[] = {
        {AccountKind::Cash, "CREATE_CASH_ACCOUT_TITLE", "EDIT_CASH_ACCOUT_TITLE"},
        {AccountKind::Cheque, "CREATE_CHECKING_ACCOUNT_TITLE", "EDIT_CHECKING_ACCOUNT_TITLE"},
        {AccountKind::Loan, "CREATE_LOANS_ACCOUNT_TITLE", "EDIT_LOANS_ACCOUNT_TITLE"},
        {AccountKind::CreditCard, "CREATE_CREDIT_ACCOUT_TITLE", "EDIT_CREDIT_ACCOUT_TITLE"},
        {AccountKind::Savings, "CREATE_SAVING_ACCOUNT_TITLE", "EDIT_SAVING_ACCOUNT_TITLE"},
        {AccountKind::Investment, "CREATE_INVESTMENT_ACCOUNT_TITLE", "EDIT_INVESTMENT_ACCOUNT_TITLE"},
    };
    // The order of the table matters: a kind that descends from two listed ones takes the title of
    // the earlier entry.
    for (const auto& e : table)
        if (accountKindIsA(kind, e.kind))
            return QString::fromLatin1(edit ? e.edit : e.create);
    return QString();
}

// ---------------------------------------------------------------------------
// Making the form

CreateAccountWizardPage1ViewController::CreateAccountWizardPage1ViewController(AccountKind kind)
    : CreateAccountWizardPageViewController(QStringLiteral("CreateAccountWizardPage1ViewController")), kind_(kind)
{
}

// The popover and the scroll view both hold this form as their delegate. Both ties are cut first,
// so that neither calls into a form that is being destroyed.
CreateAccountWizardPage1ViewController::~CreateAccountWizardPage1ViewController()
{
    closePopover();
    if (scroll_)
        scroll_->setSwipeDelegate(nullptr);
}

std::unique_ptr<CreateAccountWizardPage1ViewController> CreateAccountWizardPage1ViewController::createWithAccountClass(AccountKind kind)
{
    auto form = std::make_unique<CreateAccountWizardPage1ViewController>(kind);
    // -1 stands for no mode chosen yet. It has to be set before view() loads the form, because the
    // setter skips a mode that is already current and loadForm's first call with 0 would then do
    // nothing.
    form->creditMode_ = -1;
    form->view();
    return form;
}

// Indexing inserts an empty Row for an id that was not made, with null view and caption. Use it
// for rows that buildView has made, and rowView or rowCaption where the row may be missing.
CreateAccountWizardPage1ViewController::Row& CreateAccountWizardPage1ViewController::row(AccountFormRow r)
{
    return rows_[r];
}

// Builds the form if need be, then looks the row up without inserting it. A row that this form
// does not have gives null.
View* CreateAccountWizardPage1ViewController::rowView(AccountFormRow r)
{
    view();
    auto it = rows_.find(r);
    return it == rows_.end() ? nullptr : it->second.view.data();
}

bool CreateAccountWizardPage1ViewController::isRowShown(AccountFormRow r)
{
    // The card-expiry switch is a plain control on page 2 and not a row of rows_, so its own
    // hidden flag is read.
    if (r == AccountFormRow::CardExpirySwitch)
        return cardExpireSwitch() && !cardExpireSwitch_->hidden();
    View* v = rowView(r);
    return v && !v->hidden();
}

QString CreateAccountWizardPage1ViewController::rowCaption(AccountFormRow r)
{
    view();
    auto it = rows_.find(r);
    return it == rows_.end() || !it->second.caption ? QString() : it->second.caption->stringValue();
}

// Makes a row at the bottom left of the page with an empty caption and registers it under its id.
// loadForm writes the caption and layoutGeneralSectionViews sets the position. The caption is
// centred in the height: for 34 it sits at (34 - 20) / 2 = 7.
View* CreateAccountWizardPage1ViewController::makeRow(View* page, AccountFormRow r, double height)
{
    auto* v = new TLView(Rect(0, 0, page->width(), height));
    v->setAutoresizingMask(View::WidthSizable);
    page->addSubview(v);
    auto* caption = TextField::label(QString(), Rect(kCaptionX, (height - 20) / 2, kCaptionW, 20));
    caption->setTextColor(QColor(60, 60, 60));
    v->addSubview(caption);
    rows_[r] = Row{v, caption};
    return v;
}

Button* CreateAccountWizardPage1ViewController::makeChoiceButton(View* parent, const Rect& frame, std::function<void()> action)
{
    auto* b = new Button(frame);
    b->setAlignment(Qt::AlignLeft);
    b->setHandler([action](platform::ui::Control*) { action(); });
    parent->addSubview(b);
    return b;
}

Button* CreateAccountWizardPage1ViewController::makeSwitch(View* parent, const Rect& frame, std::function<void()> action)
{
    // An empty action leaves the switch without a handler, since calling an empty std::function
    // would throw. Such a switch is read when the account is saved.
    auto* b = new Button(frame, Button::Type::Switch, false);
    if (action)
        b->setHandler([action](platform::ui::Control*) { action(); });
    parent->addSubview(b);
    return b;
}

// Makes and places the controls without any account data; texts, defaults and hidden rows follow
// in loadForm. The y axis points up, so positions near the top are written as H minus something.
View* CreateAccountWizardPage1ViewController::buildView()
{
    const double W = 760, H = 560;
    auto* root = new TLView(Rect(0, 0, W, H));
    root->setBackgroundColor(QColor(236, 238, 241));
    mainView_ = new TLView(root->bounds());
    mainView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    root->addSubview(mainView_);

    title_ = TextField::label(QString(), Rect(20, H - 38, W - 40, 26));
    title_->setFont(platform::ui::systemFont(15, true));
    title_->setAlignment(Qt::AlignHCenter);
    mainView_->addSubview(title_);
    setTitleLabel(nullptr);
    // Two buttons of 150 side by side, at x 230 and 380, centred on the 760 wide form.
    for (int i = 0; i < 2; ++i) {
        segment_[i] = new Button(Rect(W / 2 - 150 + i * 150, H - 72, 150, 26), Button::Type::Toggle);
        // A copy per round for the handler to capture: the loop variable is gone by the time the
        // button is pressed.
        const long page = i;
        segment_[i]->setHandler([this, page](platform::ui::Control*) { changePageTo(page); });
        // Ctrl+1 and Ctrl+2 turn to the pages.
        segment_[i]->setKeyEquivalent(QString::number(i + 1));
        segment_[i]->setKeyEquivalentModifierMask(Qt::ControlModifier);
        mainView_->addSubview(segment_[i]);
    }

    // 560 - 80 - 56 = 424: the title and page buttons take 80 at the top, the dots and the button
    // bar 56 at the bottom.
    const double scrollH = H - 80 - 56;
    scroll_ = new TLScrollView(Rect(0, 56, W, scrollH));
    scroll_->setHasVerticalScroller(false);
    scroll_->setDrawsBackground(false);
    mainView_->addSubview(scroll_);
    // Both pages lie side by side in a document twice as wide as the scroll view. Page 2 begins at
    // x = 760, and changePageTo turns the page by scrolling one width.
    document_ = new View(Rect(0, 0, 2 * W, scrollH));
    page1_ = new TLView(Rect(0, 0, W, scrollH));
    page2_ = new TLView(Rect(W, 0, W, scrollH));
    document_->addSubview(page1_);
    document_->addSubview(page2_);
    scroll_->setDocumentView(document_);

    // Page 1: the rows, placed by layoutGeneralSectionViews.
    View* r = makeRow(page1_, AccountFormRow::Name, kRowHeight);
    // 260 + 80 + 10 = 350 wide, so that the name reaches to 600, the right edge of the currency
    // buttons in the rows below.
    nameField_ = new TextField(Rect(kControlX, 5, kControlW + kCurrencyW + 10, 24));
    r->addSubview(nameField_);
    r = makeRow(page1_, AccountFormRow::CreditLimit, kRowHeight);
    limitField_ = new TLNumberField(Rect(kControlX, 5, kControlW, 24));
    limitField_->setTextDidChangeObserver([this](TLNumberField* f) { controlTextDidChange(f); });
    r->addSubview(limitField_);
    principalCurrencyButton_ = makeChoiceButton(r, Rect(kCurrencyX, 4, kCurrencyW, 26), [this] { tapCurrency(principalCurrencyButton_); });
    r = makeRow(page1_, AccountFormRow::APR, kRowHeight);
    aprField_ = new TLNumberField(Rect(kControlX, 5, kControlW, 24));
    aprField_->setTextDidChangeObserver([this](TLNumberField* f) { controlTextDidChange(f); });
    r->addSubview(aprField_);
    r = makeRow(page1_, AccountFormRow::Duration, kRowHeight);
    durationButton_ = makeChoiceButton(r, Rect(kControlX, 4, kControlW, 26), [this] { tapDurationButton(); });
    // Tab goes through the controls in the order they are made: the date row
    // is made where it shows, below the balances for an investment account.
    auto makeStartDateRow = [&] {
        View* row = makeRow(page1_, AccountFormRow::StartDate, kRowHeight);
        startPicker_ = new CustomDateControl(Rect(kControlX, 5, 140, 24));
        row->addSubview(startPicker_);
        makeChoiceButton(row, Rect(kControlX + 150, 4, 40, 26), [this] { tapStartDate(); })->setTitle(QStringLiteral("…"));
    };
    // layoutGeneralSectionViews moves the date row for the same kinds. The two must agree, or Tab
    // would visit the row out of its visible order.
    const bool dateBelowBalances = accountKindIsA(kind_, AccountKind::Investment);
    if (!dateBelowBalances)
        makeStartDateRow();
    r = makeRow(page1_, AccountFormRow::FirstDueDate, kRowHeight);
    firstDuePicker_ = new CustomDateControl(Rect(kControlX, 5, 140, 24));
    r->addSubview(firstDuePicker_);
    makeChoiceButton(r, Rect(kControlX + 150, 4, 40, 26), [this] { tapFirstDueDate(); })->setTitle(QStringLiteral("…"));
    r = makeRow(page1_, AccountFormRow::OpeningBalance, kRowHeight);
    openingField_ = new TLNumberField(Rect(kControlX, 5, kControlW, 24));
    openingField_->setTextDidChangeObserver([this](TLNumberField* f) { controlTextDidChange(f); });
    // The minus of an amount owed is written when editing ends, not while typing, so that the text
    // does not change under the cursor.
    openingField_->setTextDidEndEditingObserver([this](TLNumberField*) { showOpeningAsOwed(); });
    r->addSubview(openingField_);
    currencyButton_ = makeChoiceButton(r, Rect(kCurrencyX, 4, kCurrencyW, 26), [this] { tapCurrency(currencyButton_); });
    r = makeRow(page1_, AccountFormRow::CurrentBalance, kRowHeight);
    currentField_ = new TLNumberField(Rect(kControlX, 5, kControlW, 24));
    // Display only: the current balance is worked out from the opening balance and is not read
    // back when the account is saved.
    currentField_->setEditable(false);
    r->addSubview(currentField_);
    if (dateBelowBalances)
        makeStartDateRow();
    r = makeRow(page1_, AccountFormRow::AutoClear, kRowHeight);
    autoClearSwitch_ = makeSwitch(r, Rect(kControlX, 5, kControlW + kCurrencyW, 24));
    makeChoiceButton(r, Rect(kCurrencyX + kCurrencyW + 10, 4, 30, 26), [this] { tapAutoclearHelpButton(); })->setTitle(QStringLiteral("?"));
    r = makeRow(page1_, AccountFormRow::CreditMode, kRowHeight);
    creditModeButton_ = makeChoiceButton(r, Rect(kControlX, 4, kControlW, 26), [this] { tapCreditMode(); });
    // Whether to connect or disconnect is decided at the press, from the account then being
    // edited. The button and the label below it are no rows; the layout puts them under the last
    // shown row.
    onlineButton_ = makeChoiceButton(page1_, Rect(kControlX, 40, kControlW, 26), [this] {
        if (accountToEdit() && accountToEdit()->isOnlineAccount())
            tapDisconnectOnlineAccount();
        else
            tapConnectOnlineAccount();
    });
    onlineUserIdLabel_ = TextField::label(QString(), Rect(kControlX, 10, 460, 20));
    page1_->addSubview(onlineUserIdLabel_);

    // Page 2, left column: blocks stacked from the top by layoutGeneralSectionViews.
    const double x2 = 20;
    // Blocks are stacked in the order they enter page2Left_, so the order of the calls below is
    // the order on screen.
    auto block = [&](double height) {
        auto* v = new TLView(Rect(0, 0, 380, height));
        page2_->addSubview(v);
        page2Left_.push_back(v);
        return v;
    };
    // A row from makeRow spans the page, so it is cut to the left column's 380 and its caption
    // moves to that column's margin. It joins page2Left_ and is not in the order list that places
    // the rows of page 1.
    auto leftRow = [&](AccountFormRow id) {
        View* v = makeRow(page2_, id, kRowHeight);
        v->setFrame(Rect(0, 0, 380, kRowHeight));
        row(id).caption->setFrame(Rect(x2, 7, 150, 20));
        page2Left_.push_back(v);
        return v;
    };
    r = leftRow(AccountFormRow::Budgets);
    budgetsButton_ = makeChoiceButton(r, Rect(180, 4, 190, 26), [this] { tapBudgets(); });
    View* iconRow = block(kRowHeight);
    iconRow->addSubview(TextField::label(LSTR(QStringLiteral("LBL_ACCOUNT_ICON")), Rect(x2, 7, 150, 20)));
    iconButton_ = makeChoiceButton(iconRow, Rect(180, 2, 140, 30), [this] { tapIconButton(); });
    removeIconButton_ = makeChoiceButton(iconRow, Rect(326, 4, 44, 26), [this] { tapDeleteIconButton(); });
    removeIconButton_->setTitle(QStringLiteral("×"));
    r = leftRow(AccountFormRow::PaymentPlan);
    planLabel_ = row(AccountFormRow::PaymentPlan).caption;
    planButton_ = makeChoiceButton(r, Rect(180, 4, 190, 26), [this] { tapPaymentPlan(); });
    autoCatBlock_ = block(56);
    autoCatMaster_ = makeSwitch(autoCatBlock_, Rect(x2, 30, 350, 22));
    autoCatSlave_ = makeSwitch(autoCatBlock_, Rect(x2 + 20, 4, 330, 22));
    View* groupRow = block(kRowHeight);
    groupRow->addSubview(TextField::label(LSTR(QStringLiteral("LBL_PUT_IN_GROUP")), Rect(x2, 7, 150, 20)));
    groupButton_ = makeChoiceButton(groupRow, Rect(180, 4, 190, 26), [this] { tapAccountGroupButton(); });
    View* fallRow = block(kRowHeight + 14);
    auto* fallCaption = TextField::label(LSTR(QStringLiteral("LBL_ACCOUNT_BALANCE_FALL_ALERT")), Rect(x2, 4, 155, 40));
    fallCaption->setLineBreakMode(1);
    fallRow->addSubview(fallCaption);
    fallField_ = new TLNumberField(Rect(180, 12, 110, 24));
    fallRow->addSubview(fallField_);
    fallCurrencyButton_ = makeChoiceButton(fallRow, Rect(296, 11, 74, 26), [this] { tapCurrency(currencyButton_); });
    View* descBlock = block(92);
    descBlock->addSubview(TextField::label(LSTR(QStringLiteral("BTN_DESCRIPTION")), Rect(x2, 68, 150, 20)));
    descriptionView_ = new platform::ui::TextView(Rect(x2, 2, 350, 62));
    // Tab moves on to the next field, as in every other field of the form.
    descriptionView_->qtEditor()->setTabChangesFocus(true);
    descBlock->addSubview(descriptionView_);

    // Page 2, right column.
    const double x3 = 400;
    // The right column has fixed places and no stacking: a control hidden here leaves its gap. It
    // begins at 400, clear of the left column, which ends at 380.
    checkbookSwitch_ = makeSwitch(page2_, Rect(x3, scrollH - 40, 340, 22));
    includeInNetworthSwitch_ = makeSwitch(page2_, Rect(x3, scrollH - 66, 340, 22));
    cardExpireSwitch_ = makeSwitch(page2_, Rect(x3, scrollH - 92, 340, 22), [this] { tapExpireCreditCardAlert(); });
    addCardButton_ = makeChoiceButton(page2_, Rect(x3, scrollH - 126, 160, 26), [this] { tapAddCreditCardButton(); });
    cardsWarning_ = TextField::label(QString(), Rect(x3, 8, 340, 18));
    cardsWarning_->setFont(platform::ui::systemFont(10));
    cardsWarning_->setTextColor(QColor(110, 110, 110));
    page2_->addSubview(cardsWarning_);
    cards_ = std::make_unique<CreditCardsTableViewController>();
    cards_->setDelegate(this);
    View* cardsView = cards_->view();
    // 424 - 162 = 262 high from y = 30, so the table ends at 292, just under the add button at
    // 298.
    cardsView->setFrame(Rect(x3, 30, 340, scrollH - 162));
    page2_->addSubview(cardsView);

    errorView_ = TextField::label(QString(), Rect(20, 46, W - 40, 18));
    errorView_->setTextColor(QColor(200, 40, 40));
    mainView_->addSubview(errorView_);
    for (int i = 0; i < 2; ++i) {
        dots_[i] = new Button(Rect(W / 2 - 14 + i * 18, 22, 12, 12), Button::Type::MomentaryPushIn, false);
        dots_[i]->setTag(i);
        const long page = i;
        dots_[i]->setHandler([this, page](platform::ui::Control*) { changePageTo(page); });
        mainView_->addSubview(dots_[i]);
    }
    buildButtonBar(mainView_);
    return root;
}

void CreateAccountWizardPage1ViewController::viewDidLoad()
{
    CreateAccountWizardPageViewController::viewDidLoad();
    loadForm();
}

// Sets the texts and the defaults of a new account; an edited account is laid over them
// afterwards. The order counts: general captions come before those of the kind, and rows are shown
// or hidden before the layout at the end.
void CreateAccountWizardPage1ViewController::loadForm()
{
    const AccountFormRowStates states = formRowStatesFor(kind_);
    // 1.
    scroll_->setSwipeDelegate(this);
    // Made before the currency is set, because setAccountCurrencyName passes the code on to these
    // options. The payment-plan page later gets the same object, so both work on one set of
    // choices.
    planOptions_ = std::make_shared<PaymentPlanOptions>();
    segment_[0]->setTitle(LSTR(QStringLiteral("SETTINGS_BASIC_FORMS_TITLE")));
    segment_[1]->setTitle(LSTR(QStringLiteral("SETTINGS_EXTENDED_FORMS_TITLE")));
    // 2.
    setAccountCurrencyName(defaultCurrency());
    errorView_->setHidden(true);
    // 3.
    title_->setStringValue(LSTR(QStringLiteral("CREATE_CREDIT_ACCOUT_TITLE")));
    setAccountCreditInfoDisplayMode(0);
    setAccountCurrencyName(defaultCurrency());
    // 4.
    limitField_->setHasDot(true);
    limitField_->setHasMinus(false);
    // Has to follow the display-mode call above, which writes the general opening caption for any
    // kind.
    row(AccountFormRow::OpeningBalance).caption->setStringValue(LSTR(states.openingCaption));
    openingField_->setPlaceholder(LSTR(QStringLiteral("LBL_OPENING_BALANCE")));
    openingField_->setHasMinus(true);
    openingField_->setHasDot(true);
    openingField_->setStringValue(QString());
    openingField_->setCurrency(currency_);
    openingField_->makeFieldZero();
    row(AccountFormRow::CurrentBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT4")));
    currentField_->setPlaceholder(LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT4")));
    currentField_->setHasMinus(true);
    currentField_->setCurrency(currency_);
    // A new account has no current balance to show; setAccountToEdit brings the row back, except
    // for an investment account.
    rowView(AccountFormRow::CurrentBalance)->setHidden(true);
    // 5.
    budgetsButton_->setTitle(choiceTitle(LSTR(QStringLiteral("BTN_NONE"))));
    auto user = currentUser();
    allBudgets_ = user ? user->budgetsArray() : std::vector<std::shared_ptr<Budget>>{};
    userHasBudgets_ = !allBudgets_.empty();
    rowView(AccountFormRow::Budgets)->setHidden(!userHasBudgets_ || !states.budgets);
    if (userHasBudgets_) {
        // A new account starts out monitored by all of the user's budgets; the picker can untick
        // them. For an edited account setAccountToEdit replaces the list with the account's own.
        budgets_ = allBudgets_;
        updateBudgetsButtonTitle();
    }
    // 6.
    row(AccountFormRow::Name).caption->setStringValue(LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT2")));
    nameField_->setPlaceholder(LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT2")));
    // 7.
    for (AccountFormRow r : {AccountFormRow::APR, AccountFormRow::Duration, AccountFormRow::StartDate, AccountFormRow::FirstDueDate,
                             AccountFormRow::PaymentPlan})
        rowView(r)->setHidden(true);
    // The loan rows were hidden just above for any kind; the loan branch below shows them again.
    rowView(AccountFormRow::CreditLimit)->setHidden(!states.creditLimit);
    rowView(AccountFormRow::CreditMode)->setHidden(!states.creditMode);
    if (kind_ == AccountKind::CreditCard) {
        row(AccountFormRow::CreditLimit).caption->setStringValue(LSTR(states.creditLimitCaption));
        limitField_->setPlaceholder(LSTR(states.creditLimitCaption));
        // The opening balance of a card is an amount owed, so the field starts with the minus
        // already in place. openingNumber applies the sign even if the user removes it.
        openingField_->setHasMinus(true);
        openingField_->setStringValue(usesPOSStyle() ? QStringLiteral("-") + NumberFormatHelper::formatTextFieldNumber(0.0, currency_)
                                                     : QStringLiteral("-0"));
    } else if (kind_ == AccountKind::Loan) {
        for (AccountFormRow r : {AccountFormRow::APR, AccountFormRow::Duration, AccountFormRow::StartDate, AccountFormRow::FirstDueDate,
                                 AccountFormRow::PaymentPlan})
            rowView(r)->setHidden(false);
        rowView(AccountFormRow::AutoClear)->setHidden(true);
        rowView(AccountFormRow::OpeningBalance)->setHidden(true);
        row(AccountFormRow::CreditLimit).caption->setStringValue(LSTR(states.creditLimitCaption));
        limitField_->setPlaceholder(LSTR(states.creditLimitCaption));
        // The rate is not an amount of money: it leaves the POS input style, takes up to six
        // decimals and drops trailing zeros.
        aprField_->setDoNotUsePOSStyle(true);
        aprField_->setHasMinus(false);
        aprField_->setFractionDigitsCount(6);
        aprField_->setTrimZeros(true);
        openingField_->setEnabled(false);
        startPicker_->setDate(Date::now());
        firstDuePicker_->setDate(Date::now());
        // The options get dates along with the pickers. infoIsValidForLoanAccount asks for both
        // dates, and a user who accepts today may not open a calendar at all.
        planOptions_->firstDueDate = Date::now();
        planOptions_->startDate = Date::now();
    } else if (kind_ == AccountKind::Investment) {
        rowView(AccountFormRow::AutoClear)->setHidden(true);
        rowView(AccountFormRow::OpeningBalance)->setHidden(false);
        row(AccountFormRow::OpeningBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_CASH_BALANCE")));
        openingField_->setPlaceholder(LSTR(QStringLiteral("LBL_CASH_BALANCE")));
        rowView(AccountFormRow::StartDate)->setHidden(false);
        startPicker_->setDate(Date::now());
    }
    // 8.
    onlineButton_->setTitle(LSTR(QStringLiteral("LBL_CONNECT_TO_ONLINE_BANKING")));
    // Connecting needs an existing account, so the button stays hidden until setAccountToEdit
    // shows it.
    onlineButton_->setHidden(true);
    onlineUserIdLabel_->setStringValue(QString());
    // 9.
    autoCatMaster_->setTitle(LSTR(QStringLiteral("LBL_AUTO_CATEGORIZE_TRANSACTIONS")));
    autoCatSlave_->setTitle(LSTR(QStringLiteral("LBL_AUTO_CREATE_NEW_CATEGORIES")));
    autoCatMaster_->setState(Button::On);
    autoCatSlave_->setState(Button::On);
    // Both switches start as On but stay out of sight; the block shows for an account that is
    // connected to a bank.
    autoCatBlock_->setHidden(true);
    // 10.
    for (View* v : page2_->subviews())
        if (auto* t = dynamic_cast<TextField*>(v); t && t->objectName().startsWith(QLatin1String("LBL_")))
            t->setStringValue(LSTR(t->objectName()));
    row(AccountFormRow::Budgets).caption->setStringValue(LSTR(QStringLiteral("LBL_MONITORED_BY_BUDGETS")));
    planLabel_->setStringValue(LSTR(QStringLiteral("LBL_PAYMENT_PLAN")));
    planButton_->setTitle(choiceTitle(LSTR(QStringLiteral("LBL_PAYMENT_PLAN"))));
    addCardButton_->setTitle(LSTR(QStringLiteral("BTN_ADD_PAYMENT_CARD")));
    cardsWarning_->setStringValue(LSTR(QStringLiteral("LBL_PAYMENT_CARDS_WARNING")));
    cardExpireSwitch_->setTitle(LSTR(QStringLiteral("LBL_ACCOUNT_CREDIT_CARD_EXPIRE_ALERT")));
    checkbookSwitch_->setTitle(LSTR(QStringLiteral("BTN_CHECKBOOK_REGISTER_SWITCH")));
    autoClearSwitch_->setTitle(LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT5")));
    includeInNetworthSwitch_->setState(Button::On);
    cancelEditButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_CREATE")));
    backButton_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    groupButton_->setTitle(choiceTitle(LSTR(QStringLiteral("BTN_NONE"))));
    iconButton_->setTitle(choiceTitle(LSTR(QStringLiteral("BTN_NONE"))));
    removeIconButton_->setHidden(true);
    row(AccountFormRow::APR).caption->setStringValue(LSTR(QStringLiteral("LBL_APR_PERCENTAGE")));
    aprField_->setPlaceholder(LSTR(QStringLiteral("LBL_APR_PERCENTAGE")));
    row(AccountFormRow::Duration).caption->setStringValue(LSTR(QStringLiteral("LBL_DURATION")));
    durationButton_->setTitle(choiceTitle(LSTR(QStringLiteral("BTN_NONE"))));
    row(AccountFormRow::StartDate).caption->setStringValue(LSTR(QStringLiteral("LBL_BUDGETS_LBL6")));
    row(AccountFormRow::FirstDueDate).caption->setStringValue(LSTR(QStringLiteral("LBL_FIRST_DUE_DATE")));
    row(AccountFormRow::CreditMode).caption->setStringValue(LSTR(QStringLiteral("LBL_CREDIT_MODE")));
    // 11.
    applyClassRules();
    // 12.
    cardExpireSwitch_->setState(isCreditCardsExpireDateAvailible() ? Button::On : Button::Off);
    fallField_->setHasDot(true);
    fallField_->setHasMinus(true);
    fallField_->setStringValue(QString());
    updateTitle();
    updateSectionsScrollViewAccessories();
    // Comes after the rows have been shown or hidden, because the layout gives no room to hidden
    // ones. Code that changes a hidden flag later has to lay out again, as setAccountToEdit does.
    layoutGeneralSectionViews();
    setInitialFirstResponder(nameField_);
}

// Applies the exceptions of a kind. It runs after loadForm has written the general texts, since it
// replaces the caption of the start date for an investment account.
void CreateAccountWizardPage1ViewController::applyClassRules()
{
    if (accountKindIsA(kind_, AccountKind::Cash)) {
        cardExpireSwitch_->setHidden(true);
        addCardButton_->setEnabled(false);
    }
    // Judged by the user's default currency while the form loads. Picking another currency
    // afterwards does not run this rule again.
    if (accountKindIsA(kind_, AccountKind::Cheque) && currency_ == QLatin1String("USD"))
        checkbookSwitch_->setState(Button::On);
    if (accountKindIsA(kind_, AccountKind::Investment))
        row(AccountFormRow::StartDate).caption->setStringValue(LSTR(QStringLiteral("LBL_CASH_BALANCE_AS_OF_DATE")));
}

void CreateAccountWizardPage1ViewController::setIsEditMode(bool edit)
{
    CreateAccountWizardPageViewController::setIsEditMode(edit);
    // The mode may be set before the form is built. The title does not exist then, and loadForm
    // writes it for the mode in force.
    if (title_)
        updateTitle();
}

// ---------------------------------------------------------------------------
// State setters

void CreateAccountWizardPage1ViewController::setAccountCurrencyName(const QString& code)
{
    // One currency serves the whole form: the opening balance, the credit limit, the alert and the
    // loan principal. Amounts already entered are not converted here. The checks below allow for
    // controls that are not made yet.
    currency_ = code;
    if (openingField_)
        openingField_->setCurrency(code);
    if (limitField_)
        limitField_->setCurrency(code);
    for (Button* b : {currencyButton_, principalCurrencyButton_, fallCurrencyButton_})
        if (b)
            b->setTitle(code);
    if (planOptions_)
        planOptions_->principalCurrency = code;
}

// Mode 0 shows the opening amount as a balance, mode 1 as available credit, which is the balance
// plus the limit. With -200 and a limit of 1000, switching to 1 shows 800, and switching back
// gives 800 - 1000 = -200. The captions of both balance rows change along with it.
void CreateAccountWizardPage1ViewController::setAccountCreditInfoDisplayMode(int m)
{
    // The conversion must not run twice for one mode: a second pass in mode 1 would add the limit
    // again and turn 800 into 1800.
    if ((m == 0 || m == 1) && m == creditMode_)
        return;
    // Read as the mode it was typed in.
    const std::optional<double> typed = openingNumber();
    creditMode_ = m;
    if (creditModeButton_)
        creditModeButton_->setTitle(m == 0 ? choiceTitle(LSTR(QStringLiteral("LBL_BALANCE")))
                                    : m == 1 ? choiceTitle(LSTR(QStringLiteral("LBL_AVAILABLE_CREDIT")))
                                             : QString());
    if (!openingField_)
        return;
    // An empty or unreadable opening amount or limit counts as 0 here; validateAccountInfo is the
    // place where it gets refused.
    const double o = typed.value_or(0.0);
    const double c = finiteNumber(limitField_).value_or(0.0);
    auto card = std::dynamic_pointer_cast<CreditCardAccount>(accountToEdit());
    const QString editCurrency = accountToEdit() ? accountToEdit()->currencyName() : QString();
    auto fmt = [&](double v) { return NumberFormatHelper::formatTextFieldNumber(v, editCurrency); };
    if (m == 1) {
        row(AccountFormRow::OpeningBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_OPENING_AVAILABLE_BALANCE")));
        openingField_->setStringValue(fmt(o + c));
        row(AccountFormRow::CurrentBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_CURRENT_AVAILABLE_BALANCE")));
        currentField_->setStringValue(card ? fmt(card->availableBalance()) : QString());
    } else {
        row(AccountFormRow::OpeningBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_OPENING_BALANCE")));
        openingField_->setStringValue(fmt(o - c));
        row(AccountFormRow::CurrentBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT4")));
        currentField_->setStringValue(accountToEdit() ? fmt(accountToEdit()->ballance()) : QString());
    }
    // Replaces the current balance just written, using the new mode's opening amount. For an
    // edited loan the call returns without a change.
    recalculateCurrentBalanceTextField();
}

void CreateAccountWizardPage1ViewController::setAccountBudgetsArray(const std::vector<std::shared_ptr<Budget>>& b)
{
    budgets_ = b;
    updateBudgetsButtonTitle();
}

void CreateAccountWizardPage1ViewController::setAccountGroupID(std::optional<qint64> id)
{
    groupId_ = id;
    updateGroupButtonTitle();
}

// The button shows either a picture or a text. When no picture comes back, the name stands in for
// it; the name is kept in iconName_ for saving either way.
void CreateAccountWizardPage1ViewController::categoryIconDidSelected(const QString& name)
{
    closePopover();
    iconName_ = name;
    iconButton_->setTitle(QString());
    QImage image = accountIconImage(name);
    iconButton_->setImage(image);
    if (image.isNull())
        iconButton_->setTitle(choiceTitle(name));
    removeIconButton_->setHidden(false);
}

// An empty iconName_ is what gets saved as no icon, so clearing it matters as much as resetting
// the button.
void CreateAccountWizardPage1ViewController::tapDeleteIconButton()
{
    iconName_.clear();
    iconButton_->setImage(QImage());
    iconButton_->setTitle(choiceTitle(LSTR(QStringLiteral("BTN_NONE"))));
    removeIconButton_->setHidden(true);
}

void CreateAccountWizardPage1ViewController::updateTitle()
{
    const QString key = titleKeyFor(kind_, isEditMode());
    if (!key.isEmpty() && title_)
        title_->setStringValue(LSTR(key));
}

void CreateAccountWizardPage1ViewController::updateBudgetsButtonTitle()
{
    if (budgetsButton_)
        budgetsButton_->setTitle(choiceTitle(budgets_.empty() ? LSTR(QStringLiteral("BTN_NONE"))
                                                              : StringsHelper::buttonExTitleFromBudgetsArray(budgets_)));
}

void CreateAccountWizardPage1ViewController::updateGroupButtonTitle()
{
    QString title = LSTR(QStringLiteral("BTN_NONE"));
    // No id and -1 both mean no group. An id that matches no group also shows as none, but
    // groupId_ keeps it and it is saved again unless the user picks another.
    if (groupId_ && *groupId_ != -1)
        if (TalloraManager* m = facade())
            for (const auto& g : m->getAccountGroups())
                if (g && g->groupId() == *groupId_) {
                    title = g->name();
                    break;
                }
    if (groupButton_)
        groupButton_->setTitle(choiceTitle(title));
}

// ---------------------------------------------------------------------------
// Layout and pages

void CreateAccountWizardPage1ViewController::layoutGeneralSectionViews()
{
    // Places the shown rows of page 1 from the top down, then the shown blocks of page 2. It reads
    // nothing but hidden flags and heights, so it can be run again after any change to them.
    std::vector<AccountFormRow> order = {AccountFormRow::Name,           AccountFormRow::CreditLimit,    AccountFormRow::APR,
                                         AccountFormRow::Duration,       AccountFormRow::StartDate,      AccountFormRow::FirstDueDate,
                                         AccountFormRow::OpeningBalance, AccountFormRow::CurrentBalance, AccountFormRow::AutoClear,
                                         AccountFormRow::CreditMode};
    if (accountKindIsA(kind_, AccountKind::Investment)) {
        // The cash balance of an investment account holds as of a date, so the date row moves to
        // just behind the balance rows.
        order.erase(std::find(order.begin(), order.end(), AccountFormRow::StartDate));
        order.insert(std::find(order.begin(), order.end(), AccountFormRow::CurrentBalance) + 1, AccountFormRow::StartDate);
    }
    // With a page 424 high the first row starts from 414 and lands at 414 - 34 = 380, the next
    // shown row at 346. A hidden row is passed over and leaves no gap.
    double y = page1_->height() - 10;
    for (AccountFormRow r : order) {
        View* v = rowView(r);
        if (!v || v->hidden())
            continue;
        y -= v->height();
        v->setFrame(Rect(0, y, page1_->width(), v->height()));
    }
    onlineButton_->setY(y - 5 - onlineButton_->height());
    onlineUserIdLabel_->setY(onlineButton_->y() - 5 - onlineUserIdLabel_->height());
    // Page 2: the left column's shown blocks from the top, without gaps.
    double y2 = page2_->height() - 10;
    // 4 is added between blocks: with 414 as the start, a first block of 34 lands at 376. If the
    // budgets row is hidden, the icon row takes that place.
    for (View* v : page2Left_) {
        if (v->hidden())
            continue;
        y2 -= v->height() + 4;
        v->setFrame(Rect(0, y2, v->width(), v->height()));
    }
}

void CreateAccountWizardPage1ViewController::changePageTo(long page)
{
    // Clamped to the two pages, so a swipe past either end stays on the page it is on.
    page_ = std::clamp<long>(page, 0, 1);
    scroll_->scrollToOffset({double(page_) * scroll_->width(), 0});
    updateSectionsScrollViewAccessories();
}

void CreateAccountWizardPage1ViewController::updateSectionsScrollViewAccessories()
{
    const double w = scroll_->width();
    const double x = scroll_->scrollOffset().x;
    // The page that fills more than half of the width counts as current. At a width of 760 an
    // offset of 379 gives 759 / 760 = 0 and an offset of 380 gives page 1. Without a width the
    // page is left as it was.
    if (w > 0)
        page_ = long((w / 2 + x) / w);
    for (int i = 0; i < 2; ++i) {
        segment_[i]->setState(i == page_ ? Button::On : Button::Off);
        const QImage dot = platform::ui::imageNamed(i == page_ ? QStringLiteral("pagedot_selected") : QStringLiteral("pagedot_unselected"));
        dots_[i]->setImage(dot);
        dots_[i]->setAlternateImage(dot);
        dots_[i]->setTitle(i == page_ ? QStringLiteral("●") : QStringLiteral("○"));
    }
}

void CreateAccountWizardPage1ViewController::scrollViewDetectedSwipeInDirection(TLScrollView*, qint64 direction)
{
    // Swiping left brings the next page, swiping right the one before; changePageTo takes care of
    // the ends.
    if (direction == TLSwipeDirectionLeft)
        changePageTo(page_ + 1);
    else if (direction == TLSwipeDirectionRight)
        changePageTo(page_ - 1);
}

void CreateAccountWizardPage1ViewController::tapBack()
{
    // From page 2, Back first returns to page 1. It leaves the form for the choice of account type
    // when the scroll offset is 0.
    if (scroll_->width() > 0 && scroll_->scrollOffset().x / scroll_->width() > 0) {
        changePageTo(0);
        return;
    }
    if (delegate())
        delegate()->backToAccountTypeSelectionDidPressed();
}

// ---------------------------------------------------------------------------
// Derived amounts

std::optional<double> CreateAccountWizardPage1ViewController::finiteNumber(const TLNumberField* field) const
{
    // No field, no number, an infinity and a NaN all come back as no value. Callers can then fall
    // back with value_or, and no such number gets into a sum.
    if (!field)
        return std::nullopt;
    std::optional<double> v = field->numberValue();
    if (v && !std::isfinite(*v))
        return std::nullopt;
    return v;
}

// Parses the text of the field itself, where finiteNumber asks the number field for its value. The
// loan's principal and rate are read this way both in validation and in saving, so the two see the
// same number.
std::optional<double> CreateAccountWizardPage1ViewController::parsedCurrencyNumber(const TextField* field) const
{
    if (!field)
        return std::nullopt;
    std::optional<double> v = NumberFormatHelper::currencyNumberFromString(field->stringValue());
    if (v && !std::isfinite(*v))
        return std::nullopt;
    return v;
}

bool CreateAccountWizardPage1ViewController::openingIsAmountOwed() const
{
    // -1, no mode chosen yet, counts as the balance mode. In the available-credit mode the amount
    // is credit left and keeps its sign.
    return kind_ == AccountKind::CreditCard && creditMode_ <= 0;
}

// The opening amount as it is saved and calculated with. For a card in balance mode 250 and -250
// both give -250; for other kinds, and for available credit, the sign stays as typed.
std::optional<double> CreateAccountWizardPage1ViewController::openingNumber() const
{
    std::optional<double> v = finiteNumber(openingField_);
    if (v && openingIsAmountOwed())
        v = -std::fabs(*v);
    return v;
}

// Brings the field in line with openingNumber once typing ends: 250 becomes -250. Zero, negative
// amounts and unreadable text are left alone.
void CreateAccountWizardPage1ViewController::showOpeningAsOwed()
{
    const std::optional<double> v = finiteNumber(openingField_);
    if (v && *v > 0 && openingIsAmountOwed())
        openingField_->setStringValue(NumberFormatHelper::formatTextFieldNumber(-*v, currency_));
}

// Moves the current balance by as much as the opening amount was changed. With a stored opening of
// 100 and a shown balance of 340, typing 150 gives 150 - 100 + 340 = 390. For a new account the
// result is the opening amount itself.
void CreateAccountWizardPage1ViewController::recalculateCurrentBalanceTextField()
{
    if (!openingField_ || !currentField_)
        return;
    auto edited = accountToEdit();
    // An edited loan hides its opening field; its remaining amount comes from
    // recalculateRemainingAmountLoanAccount.
    if (edited && std::dynamic_pointer_cast<LoanAccount>(edited))
        return;
    const double o = openingNumber().value_or(0.0);
    double stored = 0, shown = 0;
    if (edited) {
        shown = displayBalanceOf(edited);
        auto card = std::dynamic_pointer_cast<CreditCardAccount>(edited);
        // The stored side must be in the same terms as the field: in the available-credit mode the
        // field includes the limit, so the opening available balance is subtracted.
        stored = card && creditMode_ != 0 ? card->availableOpeningBalance() : edited->openingBalance().value_or(0.0);
    }
    currentField_->setStringValue(NumberFormatHelper::formatTextFieldNumber(o - stored + shown, currency_));
}

// Shows what is left to pay after a change of principal: with 10000 stored, a displayed balance of
// 7000 and 12000 typed, 12000 - 10000 + 7000 = 9000. An unreadable principal counts as 0, and any
// other account than a loan is ignored.
void CreateAccountWizardPage1ViewController::recalculateRemainingAmountLoanAccount()
{
    auto loan = std::dynamic_pointer_cast<LoanAccount>(accountToEdit());
    if (!loan)
        return;
    const double p = parsedCurrencyNumber(limitField_).value_or(0.0);
    const double remaining = p - loan->creditLimit().value_or(0.0) + loan->balanceDisplayNumber();
    currentField_->setStringValue(NumberFormatHelper::formatTextFieldNumber(remaining, QString()));
}

void CreateAccountWizardPage1ViewController::controlTextDidChange(TLNumberField* field)
{
    // A plan is worked out from the principal, the rate and the months, so a change to one of them
    // makes it out of date. Once the plan page exists it is told to work the plan out again;
    // before that, a held plan is dropped.
    auto markPlanStale = [this] {
        if (planFields_)
            planFields_->setShouldUpdatePaymentPlan(true);
        else if (planOptions_ && planOptions_->paymentPlan)
            // The plan held from the edited loan no longer matches its figures.
            planOptions_->paymentPlan.reset();
    };
    if (field == limitField_) {
        auto edited = accountToEdit();
        // In the available-credit mode the opening amount contains the limit and has to follow it:
        // a stored opening of -200 and a new limit of 1500 show 1300. A new account counts from 0.
        if (creditMode_ == 1 && finiteNumber(openingField_) && finiteNumber(limitField_)) {
            const double stored = edited ? edited->openingBalance().value_or(0.0) : 0.0;
            openingField_->setStringValue(
                NumberFormatHelper::formatTextFieldNumber(stored + *finiteNumber(limitField_), edited ? edited->currencyName() : QString()));
        }
        if (accountKindIsA(kind_, AccountKind::Loan) || std::dynamic_pointer_cast<LoanAccount>(edited)) {
            markPlanStale();
            auto card = std::dynamic_pointer_cast<CreditCardAccount>(edited);
            const double available = card ? card->availableBalance() : 0.0;
            currentField_->setStringValue(NumberFormatHelper::formatTextFieldNumber(available - finiteNumber(limitField_).value_or(0.0), currency_));
            return;
        }
        recalculateCurrentBalanceTextField();
    } else if (field == aprField_) {
        markPlanStale();
    } else if (field == openingField_) {
        recalculateCurrentBalanceTextField();
    }
}

// ---------------------------------------------------------------------------
// Pickers

void CreateAccountWizardPage1ViewController::closePopover()
{
    if (popover_) {
        // A local reference keeps the popover alive while the members are cleared. The dismissal
        // comes last: should it call popoverControllerDidDismissPopover, popover_ is already empty
        // and the ticks are not taken twice.
        auto p = popover_;
        // The ticks are read while the list still exists, as it goes away with its popover.
        // Closing is what accepts them; there is no separate confirmation.
        if (popoverPurpose_ == QLatin1String("budgets") && budgetsList_)
            setAccountBudgetsArray(budgetsList_->checkedBudgetsArray());
        budgetsList_ = nullptr;
        popover_.reset();
        valueList_ = nullptr;
        PopoversManager::sharedPopoverManager()->dismissPopover(p.get(), false);
    }
    popoverPurpose_.clear();
}

// Opens the list used for the group, the credit mode and the duration. Titles and values run in
// parallel, and the value of the chosen title comes back to optionalCustomValueDidSelected, where
// the purpose tells which picker it was.
void CreateAccountWizardPage1ViewController::openValueList(Button* anchor, const QString& purpose, const QStringList& titles,
                                                         const QVariantList& values, int visibleRows)
{
    closePopover();
    auto popover = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    popover->setDelegate(this);
    popover_ = popover;
    popoverPurpose_ = purpose;
    popoverAnchor_ = anchor;
    valueList_ = qobject_cast<CustomPopoverCustomValues*>(popover->controller());
    // 25 per row, less 3, plus 10: two titles give 57. A longer list is capped at visibleRows, so
    // the months picker with 15 gives 382.
    popover->popoverWindow()->setContentSize({300, 25.0 * double(std::min<int>(visibleRows, int(titles.size()))) - 3 + 10});
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionLeft);
    if (valueList_) {
        valueList_->loadCustomItems(titles, values);
        valueList_->processAllEvents();
    }
}

void CreateAccountWizardPage1ViewController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // Covers a popover that was not closed through closePopover. One that is no longer current is
    // ignored, so a late message cannot clear the picker opened after it.
    if (popover && popover == popover_.get()) {
        // The ticks of the budget list count once it closes, however it closes.
        if (popoverPurpose_ == QLatin1String("budgets") && budgetsList_)
            setAccountBudgetsArray(budgetsList_->checkedBudgetsArray());
        budgetsList_ = nullptr;
        popover_.reset();
        valueList_ = nullptr;
        popoverPurpose_.clear();
    }
}

// A second press while the currency list is open closes it. The sender merely decides where the
// list is attached; the choice changes the currency of the whole form.
void CreateAccountWizardPage1ViewController::tapCurrency(Button* sender)
{
    if (popover_ && popoverPurpose_ == QLatin1String("currency")) {
        closePopover();
        return;
    }
    closePopover();
    auto popover = CurrencyTableViewController::createPopoverWithCurrencyDelegate(this);
    popover->setDelegate(this);
    popover_ = popover;
    popoverPurpose_ = QStringLiteral("currency");
    popoverAnchor_ = sender;
    // The user's displayed currencies; an account kept in another one still finds its own.
    if (auto* list = qobject_cast<CurrencyTableViewController*>(popover->controller()))
        list->showCurrentCurrency(currency_);
    PopoversManager::sharedPopoverManager()->presentPopover(popover, sender, sender, TLPopoverArrowDirectionLeft);
}

// Null unless the open popover is the currency list.
CurrencyTableViewController* CreateAccountWizardPage1ViewController::openCurrencyList() const
{
    auto* custom = popoverPurpose_ == QLatin1String("currency") ? dynamic_cast<CustomPopoverController*>(popover_.get()) : nullptr;
    return custom ? qobject_cast<CurrencyTableViewController*>(custom->controller()) : nullptr;
}

void CreateAccountWizardPage1ViewController::currencyDidSelected(const QString& code)
{
    closePopover();
    // An empty code closes the list and leaves the currency as it was.
    if (!code.isEmpty())
        setAccountCurrencyName(QString(code));
}

void CreateAccountWizardPage1ViewController::tapIconButton()
{
    if (popover_ && popoverPurpose_ == QLatin1String("icon")) {
        closePopover();
        return;
    }
    closePopover();
    auto grid = std::make_unique<CategoriesIconsController>();
    // The plain pointer is taken before ownership of the grid moves into the popover; it serves
    // for the size below.
    iconGrid_ = grid.get();
    auto popover = CustomPopoverController::createPopoverFor(std::move(grid), static_cast<CategoriesIconsControllerDelegate*>(this));
    popover->setDelegate(this);
    popover_ = popover;
    popoverPurpose_ = QStringLiteral("icon");
    popover->popoverWindow()->setContentSize(iconGrid_->view()->frame().size);
    PopoversManager::sharedPopoverManager()->presentPopover(popover, iconButton_, iconButton_, TLPopoverArrowDirectionLeft);
}

void CreateAccountWizardPage1ViewController::tapBudgets()
{
    // A second press closes the list, and closePopover takes over the ticks.
    if (popover_ && popoverPurpose_ == QLatin1String("budgets")) {
        closePopover();
        return;
    }
    closePopover();
    auto popover = BudgetsCheckTableViewController::createPopoverWithDelegate(this);
    popover_ = popover;
    popoverPurpose_ = QStringLiteral("budgets");
    popoverAnchor_ = budgetsButton_;
    budgetsList_ = qobject_cast<BudgetsCheckTableViewController*>(popover->controller());
    // Starts from the budgets currently chosen. Closing reads the whole list back, so without this
    // step opening and closing it would drop the earlier choice.
    if (budgetsList_)
        budgetsList_->checkBudgets(budgets_);
    PopoversManager::sharedPopoverManager()->presentPopover(popover, budgetsButton_, budgetsButton_, TLPopoverArrowDirectionLeft);
    if (budgetsList_)
        budgetsList_->processAllEvents();
}

void CreateAccountWizardPage1ViewController::tapAccountGroupButton()
{
    if (popover_ && popoverPurpose_ == QLatin1String("group")) {
        closePopover();
        return;
    }
    // None comes first with -1, the value that stands for no group in updateGroupButtonTitle and
    // in enteredFields.
    QStringList titles{LSTR(QStringLiteral("BTN_NONE"))};
    QVariantList values{qlonglong(-1)};
    if (TalloraManager* m = facade())
        for (const auto& g : m->getAccountGroups()) {
            // The hidden group is not offered. Title and value are skipped together, which keeps
            // the two lists in step.
            if (!g || g == m->hiddenGroup())
                continue;
            titles << g->name();
            values << qlonglong(g->groupId());
        }
    openValueList(groupButton_, QStringLiteral("group"), titles, values, 15);
}

void CreateAccountWizardPage1ViewController::tapCreditMode()
{
    if (popover_ && popoverPurpose_ == QLatin1String("creditMode")) {
        closePopover();
        return;
    }
    // The values {1, 0} pair with the titles: available credit is mode 1, balance is mode 0.
    openValueList(creditModeButton_, QStringLiteral("creditMode"),
                  {LSTR(QStringLiteral("LBL_AVAILABLE_CREDIT")), LSTR(QStringLiteral("LBL_BALANCE"))}, {1, 0}, 2);
}

void CreateAccountWizardPage1ViewController::tapDurationButton()
{
    if (popover_ && popoverPurpose_ == QLatin1String("duration")) {
        closePopover();
        return;
    }
    QStringList titles;
    QVariantList values;
    const QString months = LSTR(QStringLiteral("LBL_MONTHS")).toLower();
    // Offers 2 to 480 months, 479 entries, of which 15 show at a time.
    for (int n = 2; n <= 480; ++n) {
        titles << QStringLiteral("%1 %2").arg(n).arg(months);
        values << n;
    }
    openValueList(durationButton_, QStringLiteral("duration"), titles, values, 15);
}

void CreateAccountWizardPage1ViewController::chooseDuration(int n)
{
    closePopover();
    durationButton_->setTitle(choiceTitle(monthsText(n)));
    // Picking the same number again keeps the plan. A different one, or the first one picked, puts
    // it out of date in the same way as a change of the rate.
    if (planOptions_->numberOfMonths != qint64(n)) {
        if (planFields_)
            planFields_->setShouldUpdatePaymentPlan(true);
        else
            planOptions_->paymentPlan.reset();
    }
    planOptions_->numberOfMonths = n;
}

void CreateAccountWizardPage1ViewController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list)
{
    // An answer from a list that is no longer the open one is dropped.
    if (!list || list != valueList_)
        return;
    // Copied first, because closePopover clears popoverPurpose_ before the choice is applied.
    const QString purpose = popoverPurpose_;
    if (purpose == QLatin1String("group")) {
        closePopover();
        setAccountGroupID(value.toLongLong());
    } else if (purpose == QLatin1String("creditMode")) {
        closePopover();
        setAccountCreditInfoDisplayMode(value.toInt());
    } else if (purpose == QLatin1String("duration")) {
        chooseDuration(value.toInt());
    }
}

void CreateAccountWizardPage1ViewController::tapAutoclearHelpButton()
{
    AccountWizardAlert alert;
    alert.messageKey = QStringLiteral("LBL_AUTOCLEAR_CASH");
    alert.cancelKey = QStringLiteral("BTN_DISMISS");
    alert.window = view()->window();
    AccountWizardAlerts::show(alert);
}

void CreateAccountWizardPage1ViewController::tapStartDate()
{
    closePopover();
    // Opens on the date in the picker, or on today if there is none. The answer arrives in
    // selectDateCalendarViewControllerDidSelectDate, which tells the two calendars apart by the
    // purpose set below.
    popover_ = SelectDateCalendarViewController::createPopoverWithDelegate(this, startPicker_->date().value_or(Date::now()), false);
    popover_->setDelegate(this);
    popover_->setWindowCanBecomeKey(true);
    popoverPurpose_ = QStringLiteral("startDate");
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, startPicker_, startPicker_, TLPopoverArrowDirectionLeft);
}

void CreateAccountWizardPage1ViewController::tapFirstDueDate()
{
    closePopover();
    popover_ = SelectDateCalendarViewController::createPopoverWithDelegate(this, firstDuePicker_->date().value_or(Date::now()), false);
    popover_->setDelegate(this);
    popover_->setWindowCanBecomeKey(true);
    popoverPurpose_ = QStringLiteral("firstDueDate");
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, firstDuePicker_, firstDuePicker_, TLPopoverArrowDirectionLeft);
}

void CreateAccountWizardPage1ViewController::selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date)
{
    // The date goes to the picker and to the plan options, so that both agree. A new first due
    // date puts the plan out of date; a new start date does not.
    if (popoverPurpose_ == QLatin1String("firstDueDate")) {
        firstDuePicker_->setDate(date);
        planOptions_->firstDueDate = date;
        if (planFields_)
            planFields_->setShouldUpdatePaymentPlan(true);
        else
            planOptions_->paymentPlan.reset();
    } else if (popoverPurpose_ == QLatin1String("startDate")) {
        startPicker_->setDate(date);
        planOptions_->startDate = date;
    }
}

// ---------------------------------------------------------------------------
// Edit: filling the form

void CreateAccountWizardPage1ViewController::setAccountToEdit(const std::shared_ptr<TLAccount>& account)
{
    // The form has to be built and loaded before the account is laid over it. Loaded later, its
    // defaults would overwrite the account's values.
    view();
    if (!account)
        return;
    // 1.
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    // Set before the fields are filled: the display-mode setter and the balance calculations below
    // read accountToEdit().
    setAccountToEditField(account);
    updateTitle();
    // 2.
    nameField_->setStringValue(account->name());
    descriptionView_->setStringValue(account->info());
    const bool currencyChange = isCurrencyChangeAllowedForAccount(account);
    // The three buttons show one shared currency, so they are locked or open together.
    currencyButton_->setEnabled(currencyChange);
    principalCurrencyButton_->setEnabled(currencyChange);
    fallCurrencyButton_->setEnabled(currencyChange);
    setAccountCurrencyName(account->currencyName());
    // 3.
    autoClearSwitch_->setState(account->clearTransactionOnCreation() ? Button::On : Button::Off);
    checkbookSwitch_->setState(account->enableCheckbookRegister() ? Button::On : Button::Off);
    // Open for editing in general; the loan branch below locks it again.
    openingField_->setEnabled(true);
    onlineButton_->setHidden(false);
    if (account->isOnlineAccount()) {
        onlineButton_->setTitle(LSTR(QStringLiteral("LBL_DISCONNECT_ONLINE_BANKING")));
        if (TalloraManager* m = facade())
            onlineUserIdLabel_->setStringValue(m->reportInfoForOnlinBankAccount(account->onlineBankAccount()));
    }
    autoCatBlock_->setHidden(!account->isOnlineAccount());
    autoCatMaster_->setState(account->autoCategorizeOBTransactions() ? Button::On : Button::Off);
    autoCatSlave_->setState(account->autoCreateNewOBCategories() ? Button::On : Button::Off);
    // 4.
    const QString cur = account->currencyName();
    auto fmt = [&](double v) { return NumberFormatHelper::formatTextFieldNumber(v, cur); };
    const double b = displayBalanceOf(account);
    auto loan = std::dynamic_pointer_cast<LoanAccount>(account);
    if (kind_ == AccountKind::CreditCard) {
        auto card = std::dynamic_pointer_cast<CreditCardAccount>(account);
        rowView(AccountFormRow::CreditLimit)->setHidden(false);
        rowView(AccountFormRow::CreditMode)->setHidden(false);
        limitField_->setStringValue(fmt(card ? card->creditLimit().value_or(0.0) : 0.0));
        const int mode = card ? int(card->infoDisplayMode().value_or(0)) : 0;
        setAccountCreditInfoDisplayMode(mode);
        // The account's own figures are written after the mode is set, as the setter converts
        // whatever the fields held before. In mode 1 an opening of -200 with a limit of 1000 shows
        // as 800. The captions are written here too, because the setter returns early when the
        // mode does not change.
        const double opening = account->openingBalance().value_or(0.0);
        if (mode == 1) {
            row(AccountFormRow::OpeningBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_OPENING_AVAILABLE_BALANCE")));
            openingField_->setStringValue(fmt(opening + (card ? card->creditLimit().value_or(0.0) : 0.0)));
            row(AccountFormRow::CurrentBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_CURRENT_AVAILABLE_BALANCE")));
        } else {
            row(AccountFormRow::OpeningBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_OPENING_BALANCE")));
            openingField_->setStringValue(fmt(opening));
            row(AccountFormRow::CurrentBalance).caption->setStringValue(LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT4")));
        }
        currentField_->setStringValue(fmt(b));
    } else if (loan) {
        auto plan = loan->paymentPlan();
        // A reference into the shared options, so what is filled in here is also what the plan
        // page will show. Without a stored plan the defaults from loadForm stay for whatever is
        // not set below.
        PaymentPlanOptions& o = *planOptions_;
        if (plan) {
            if (auto payee = plan->payee())
                o.payeeName = payee->name();
            o.categoryForInterest = plan->categoryInterest();
            o.categoryForPrincipal = plan->categoryPrincipal();
            o.apr = plan->apr();
            o.firstDueDate = plan->firstDueDate();
            o.startDate = plan->startDate();
            o.planType = plan->planType();
            o.numberOfMonths = plan->durationMonths();
            o.accountForPayment = plan->accountPayments();
            auto items = plan->paymentPlanItems();
            // Puts the payments in order of date; one without a date counts as Date(0).
            std::sort(items.begin(), items.end(), [](const auto& a, const auto& c) {
                return a->date().value_or(Date(0)) < c->date().value_or(Date(0));
            });
            // The form holds the payments as separate records. They go back through writeItems
            // when the account is saved.
            std::vector<PaymentPlanItemDTO> copies;
            copies.reserve(items.size());
            for (const auto& i : items)
                copies.emplace_back(i);
            o.paymentPlan = std::move(copies);
        }
        o.accountName = account->name();
        // A loan keeps its principal in the credit limit, which is also why the limit row carries
        // it on the form.
        o.principalAmount = loan->creditLimit().value_or(0.0);
        o.principalCurrency = cur;
        aprField_->setDoNotUsePOSStyle(true);
        aprField_->setStringValue(NumberFormatHelper::formatNumber(plan ? plan->apr() : 0.0, 6, true));
        limitField_->setStringValue(fmt(loan->creditLimit().value_or(0.0)));
        if (plan) {
            startPicker_->setDate(plan->startDate().value_or(Date::now()));
            firstDuePicker_->setDate(plan->firstDueDate().value_or(Date::now()));
            durationButton_->setTitle(choiceTitle(monthsText(plan->durationMonths())));
        }
        openingField_->setEnabled(false);
        rowView(AccountFormRow::CurrentBalance)->setHidden(false);
        // Comes after limitField_ is filled, since it reads the principal back from there. Typed
        // and stored principal are then equal, and the loan's displayed balance is what remains.
        recalculateRemainingAmountLoanAccount();
    } else if (kind_ == AccountKind::Investment) {
        auto inv = std::dynamic_pointer_cast<InvestmentAccount>(account);
        rowView(AccountFormRow::CreditLimit)->setHidden(true);
        rowView(AccountFormRow::CreditMode)->setHidden(true);
        rowView(AccountFormRow::AutoClear)->setHidden(true);
        rowView(AccountFormRow::OpeningBalance)->setHidden(false);
        openingField_->setStringValue(fmt(account->openingBalance().value_or(0.0)));
        rowView(AccountFormRow::StartDate)->setHidden(false);
        // Without a stored date the picker keeps today, which loadForm put there.
        if (inv && inv->cashAsOfDate())
            startPicker_->setDate(*inv->cashAsOfDate());
    } else {
        rowView(AccountFormRow::CreditMode)->setHidden(true);
        openingField_->setStringValue(fmt(account->openingBalance().value_or(0.0)));
        currentField_->setStringValue(fmt(b));
    }
    // 5.
    currentField_->setEditable(false);
    rowView(AccountFormRow::CurrentBalance)->setHidden(accountKindIsA(kind_, AccountKind::Investment));
    // Replaces the default of all budgets by those that monitor this account.
    budgets_ = budgetsForAccount(account);
    rowView(AccountFormRow::Budgets)->setHidden(!userHasBudgets_ || accountKindIsA(kind_, AccountKind::Investment));
    updateBudgetsButtonTitle();
    groupId_ = account->groupID();
    updateGroupButtonTitle();
    includeInNetworthSwitch_->setState(account->includeInNetworth() ? Button::On : Button::Off);
    iconName_ = account->iconFileName();
    if (!iconName_.isEmpty()) {
        const QImage image = accountIconImage(iconName_);
        iconButton_->setImage(image);
        if (!image.isNull()) {
            iconButton_->setTitle(QString());
            removeIconButton_->setHidden(false);
        }
    }
    cards_->setCreditCards(account->creditCardsArray());
    fallField_->setStringValue(NumberFormatHelper::stringFromCurrencyNumber(account->alertBalanceFallUnderAmount(), cur));
    cardExpireSwitch_->setState(account->alertCreditCardsExpire() ? Button::On : Button::Off);
    // Rows have been shown and hidden above, so the places are worked out again at the very end.
    layoutGeneralSectionViews();
}

// ---------------------------------------------------------------------------
// Validation

void CreateAccountWizardPage1ViewController::highlight(const std::vector<View*>& views)
{
    highlighted_ = views;
    DataValidatorHelper::highlightInvalidDataViewArray(views);
    // Each field with the name the log gives it and why it is refused.
    const bool loan = accountKindIsA(kind_, AccountKind::Loan) || std::dynamic_pointer_cast<LoanAccount>(accountToEdit());
    // Ties a view to its name in the log and to its reason. A name that is refused though it is
    // not empty can only be a duplicate, which decides between the first two reasons.
    const struct {
        View* view;
        const char* logName;
        QString reasonKey;
    } fields[] = {
        {nameField_, "name",
         DataValidatorHelper::isNotEmpty(nameField_->stringValue()) ? QStringLiteral("ALERT_ACCOUNT_WITH_SAME_NAME_EXIST")
                                                                    : QStringLiteral("LBL_REFUSED_ACCOUNT_NAME")},
        {openingField_, "opening", QStringLiteral("LBL_REFUSED_OPENING_BALANCE")},
        {limitField_, "limit", loan ? QStringLiteral("LBL_REFUSED_LOAN_PRINCIPAL") : QStringLiteral("LBL_REFUSED_CREDIT_LIMIT")},
        {aprField_, "APR", QStringLiteral("LBL_REFUSED_INTEREST_RATE")},
        {durationButton_, "duration", QStringLiteral("LBL_REFUSED_LOAN_DURATION")},
        {planButton_, "plan", QStringLiteral("LBL_REFUSED_PAYMENT_PLAN")},
        {fallField_, "balance alert", QStringLiteral("LBL_REFUSED_BALANCE_ALERT")},
    };
    QStringList names;
    QString reason;
    // The log gets all the names, the user one reason, shown at the first view. The order of the
    // list therefore matters: with an empty name and no rate the message is about the name, while
    // the log says name, APR. A view outside the table is logged as field.
    for (View* v : views) {
        const auto* f = std::find_if(std::begin(fields), std::end(fields), [v](const auto& x) { return x.view == v; });
        names << (f != std::end(fields) ? QString::fromLatin1(f->logName) : QStringLiteral("field"));
        if (reason.isEmpty() && f != std::end(fields))
            reason = LSTR(f->reasonKey);
    }
    if (!views.empty())
        FieldRefusal::show(views.front(), reason);
    // Logs the names of the fields and none of the values typed into them.
    logMessage("General", LogLevel::Info, "Account form: invalid %@", names.join(QStringLiteral(", ")));
}

// Shows an alert and holds the form's buttons until it is answered, so that Done cannot be pressed
// a second time underneath. The answer is dropped if the form is gone by then; otherwise the
// callback gets the live form as its argument.
void CreateAccountWizardPage1ViewController::showHeldAlert(
    AccountWizardAlert alert, std::function<void(CreateAccountWizardPage1ViewController&, long)> answered)
{
    disableAllButonsWhileInMessage();
    alert.window = view()->window();
    QPointer<CreateAccountWizardPage1ViewController> self(this);
    alert.answered = [self, answered = std::move(answered)](long index) {
        if (!self)
            return;
        // Released before the callback runs, because the callback may open another held alert.
        // Released afterwards, the buttons would come back to life under that second alert.
        self->enableAllButtons();
        if (answered)
            answered(*self, index);
    };
    AccountWizardAlerts::show(alert);
}

void CreateAccountWizardPage1ViewController::showSameNameAlert()
{
    AccountWizardAlert alert;
    alert.messageKey = QStringLiteral("ALERT_ACCOUNT_WITH_SAME_NAME_EXIST");
    alert.cancelKey = QStringLiteral("BTN_OK");
    showHeldAlert(alert, {});
}

// Returns the views with bad entries in the order they are checked; an empty list means the form
// can go on. It does more than look: it may rewrite the name, show the alert for a name already in
// use, and turn to page 1. tapDone and tapPaymentPlan both start with it.
std::vector<View*> CreateAccountWizardPage1ViewController::validateAccountInfo()
{
    std::vector<View*> invalid;
    auto edited = accountToEdit();
    const bool isLoan = accountKindIsA(kind_, AccountKind::Loan) || std::dynamic_pointer_cast<LoanAccount>(edited);
    // 1.
    QString name = nameField_->stringValue();
    // A pasted name may bring line breaks along. They become spaces and go back into the field, so
    // that the name checked here is the one enteredFields saves.
    if (name.contains(QLatin1Char('\n'))) {
        name.replace(QLatin1Char('\n'), QLatin1Char(' '));
        nameField_->setStringValue(name);
    }
    // 2.
    if (!DataValidatorHelper::isNotEmpty(name)) {
        invalid.push_back(nameField_);
    } else {
        // An existing account is passed along with its name, a new one is judged by the name
        // alone. A refused name both marks the field and shows an alert.
        const bool free = edited ? DataValidatorHelper::validateAccountEditName(name, edited) : DataValidatorHelper::validateAccountName(name);
        if (!free) {
            invalid.push_back(nameField_);
            showSameNameAlert();
        }
    }
    // 3. The opening field of a loan is hidden and never read: it is not judged.
    if (!isLoan) {
        const QString text = openingField_->stringValue().trimmed();
        if (text.isEmpty()) {
            invalid.push_back(openingField_);
        } else {
            const std::optional<double> v = NumberFormatHelper::currencyNumberFromString(text);
            // Refuses text that is no number, an infinite value, and a negative amount where the
            // field takes no minus.
            if (!v || !std::isfinite(*v) || (*v < 0 && !openingField_->hasMinus()))
                invalid.push_back(openingField_);
        }
    }
    // 4.
    if (accountKindIsA(kind_, AccountKind::CreditCard) || std::dynamic_pointer_cast<CreditCardAccount>(edited)) {
        const std::optional<double> v = parsedCurrencyNumber(limitField_);
        // A limit of 0 is accepted, but it has to be typed: an empty field is refused, and so is a
        // negative limit.
        if (limitField_->stringValue().trimmed().isEmpty() || !v || *v < 0)
            invalid.push_back(limitField_);
    }
    // 5.
    if (isLoan) {
        const std::optional<double> p = parsedCurrencyNumber(limitField_);
        // The principal must be at least 0.0001. The search keeps the field from being listed
        // twice when the card check above has already refused it.
        if ((!p || *p < 0.0001) && std::find(invalid.begin(), invalid.end(), limitField_) == invalid.end())
            invalid.push_back(limitField_);
        const std::optional<double> apr = parsedCurrencyNumber(aprField_);
        // A rate of 0 is refused. The smallest rate that six decimals can hold, 0.000001, passes.
        if (!apr || *apr < 0.00000001)
            invalid.push_back(aprField_);
        if (!planOptions_->numberOfMonths)
            invalid.push_back(durationButton_);
    }
    // Non-numbers in the balance-fall alert are bad input too.
    if (!fallField_->stringValue().trimmed().isEmpty()) {
        // The alert is optional, so an empty field is skipped. Negative limits are allowed, as the
        // field takes a minus.
        const std::optional<double> v = NumberFormatHelper::currencyNumberFromString(fallField_->stringValue());
        if (!v || !std::isfinite(*v))
            invalid.push_back(fallField_);
    }
    // 6.
    if (!invalid.empty())
        changePageTo(0);
    return invalid;
}

// Checks the choices made on the plan page: a plan, two different categories and an account to pay
// from. The categories are compared by GID, so two objects for one category count as the same. Any
// gap marks the plan button, the one way to fill it.
std::vector<View*> CreateAccountWizardPage1ViewController::validateLoanAccountInfo()
{
    const PaymentPlanOptions& o = *planOptions_;
    const bool valid = o.paymentPlan && o.categoryForPrincipal && o.categoryForInterest &&
                       o.categoryForPrincipal->GID() != o.categoryForInterest->GID() && o.accountForPayment;
    if (valid)
        return {};
    return {planButton_};
}

// Checks the figures behind the plan, where validateLoanAccountInfo checks the choices: a month or
// more, both dates and at least one payment. createAccount asks this last, right before the loan
// is made.
bool CreateAccountWizardPage1ViewController::infoIsValidForLoanAccount() const
{
    const PaymentPlanOptions& o = *planOptions_;
    return o.numberOfMonths.value_or(0) >= 1 && o.firstDueDate && o.startDate && o.paymentPlan && !o.paymentPlan->empty();
}

// Turns to page 2, where the plan button is, and marks it a moment later, once the page has been
// turned. The form may be closed in that time, hence the guarded pointer.
void CreateAccountWizardPage1ViewController::highlightPlanButtonLater()
{
    changePageTo(1);
    QPointer<CreateAccountWizardPage1ViewController> self(this);
    TLDelayedPerform::perform(0.35, [self] {
        if (self)
            self->highlight({self->planButton_});
    });
    // Recorded right away, so that the state is correct before the delayed marking runs.
    highlighted_ = {planButton_};
}

// ---------------------------------------------------------------------------
// Done

void CreateAccountWizardPage1ViewController::tapDone()
{
    if (cardForm_)
        return;  // the card form is up: Return belongs to it
    const std::vector<View*> invalid = validateAccountInfo();
    if (!invalid.empty()) {
        changePageTo(0);
        highlight(invalid);
        return;
    }
    highlighted_.clear();
    // From here an edit goes its own way through doneEdit; the switch below is for new accounts.
    if (isEditMode()) {
        doneEdit();
        return;
    }
    switch (kind_) {
    case AccountKind::Investment: {
        // The trades page is made once and kept, so going back to the form and pressing Done again
        // returns to the trades already entered. No account exists yet: it is created in
        // initialInvestmentTradesListVCDonePressed.
        if (!tradesList_) {
            auto* nav = qobject_cast<TLNavigationController*>(navigationController());
            tradesList_ = InitialInvestmentTradesListVC::createWithNavController(nav, currency_);
            tradesList_->setDelegate(this);
        }
        if (auto* nav = qobject_cast<TLNavigationController*>(navigationController())) {
            tradesList_->view()->setFrame(nav->view()->bounds());
            nav->pushViewController(tradesList_.get(), true);
        }
        return;
    }
    case AccountKind::Loan:
        if (!validateLoanAccountInfo().empty()) {
            highlightPlanButtonLater();
            return;
        }
        // The loan is created from the answer to this question, not here.
        askRegisterPastPayments();
        return;
    default:
        finishCreate(false);
        return;
    }
}

void CreateAccountWizardPage1ViewController::askRegisterPastPayments()
{
    AccountWizardAlert alert;
    alert.messageKey = QStringLiteral("ALERT_AUTOCREATE_PAST_TRANSACTIONS");
    alert.cancelKey = QStringLiteral("BTN_DONT_REGISTER");
    alert.otherKeys = {QStringLiteral("BTN_REGISTER")};
    // Either answer creates the loan: 1 registers the past payments too, and the cancel button
    // leaves just those out.
    showHeldAlert(alert, [](CreateAccountWizardPage1ViewController& page, long index) { page.finishCreate(index == 1); });
}

// Creates the account and reports it. A loan that came to nothing sends the user to the plan
// button and the delegate hears nothing; for the other kinds the delegate is called with whatever
// createAccount returned, null included.
void CreateAccountWizardPage1ViewController::finishCreate(bool registerPastTransactions)
{
    std::shared_ptr<TLAccount> account = createAccount(registerPastTransactions);
    if (!account && kind_ == AccountKind::Loan) {
        // Nothing was created: the plan is what is missing.
        highlightPlanButtonLater();
        return;
    }
    CreateAccountWizardPageViewControllerDelegate* d = delegate();
    if (d)
        d->accountDidCreated(account);
    // Sent for loans, after the delegate has been told.
    if (account && kind_ == AccountKind::Loan)
        if (TalloraManager* m = facade())
            m->postNotificationName(tallora_events::NewAccountCreated, account);
}

void CreateAccountWizardPage1ViewController::doneEdit()
{
    auto edited = accountToEdit();
    if (edited) {
        // Budgets that were unticked and monitor no other account would be left with nothing to
        // watch. The user has to agree to losing them before the edit goes on.
        const auto lost = removedBudgetsMonitoredOnlyAccountToEdit(budgets_);
        if (!lost.empty() && !deleteBudgetsConfirmed_) {
            AccountWizardAlert alert;
            alert.messageKey = lost.size() == 1 ? QStringLiteral("WRN_DELETE_ACCOUNT_WITH_ONLY_BUDGET")
                                                : QStringLiteral("WRN_DELETE_ACCOUNT_WITH_ONLY_BUDGETS");
            alert.cancelKey = QStringLiteral("BTN_CANCEL");
            alert.otherKeys = {QStringLiteral("BTN_DELETE_BUDGETS")};
            showHeldAlert(alert, [](CreateAccountWizardPage1ViewController& page, long index) {
                if (index == 1) {
                    // The agreement is noted before Done runs again from the top. The second pass
                    // repeats the whole validation, finds the flag set and gets past this
                    // question.
                    page.deleteBudgetsConfirmed_ = true;
                    page.tapDone();
                }
            });
            return;
        }
        // An edited loan needs a complete plan just as a new one does.
        if (std::dynamic_pointer_cast<LoanAccount>(edited) && !validateLoanAccountInfo().empty()) {
            highlightPlanButtonLater();
            return;
        }
    }
    std::shared_ptr<TLAccount> result = editAccount(edited);
    if (CreateAccountWizardPageViewControllerDelegate* d = delegate())
        d->accountDidEdited(result);
}

void CreateAccountWizardPage1ViewController::initialInvestmentTradesListVCDonePressed(InitialInvestmentTradesListVC*)
{
    // The trades are not passed along: createAccount fetches them from tradesList_ itself.
    std::shared_ptr<TLAccount> account = createAccount(false);
    if (CreateAccountWizardPageViewControllerDelegate* d = delegate())
        d->accountDidCreated(account);
}

// ---------------------------------------------------------------------------
// The facade calls

std::vector<std::shared_ptr<CreditCard>> CreateAccountWizardPage1ViewController::listedCards() const
{
    return cards_ ? cards_->creditCardsArray() : std::vector<std::shared_ptr<CreditCard>>{};
}

// Collects what all kinds share from the controls, without checking it, so validation has to come
// first. The opening amount goes through openingNumber and carries the sign of an amount owed. The
// alert amount is a parameter because loans read it in another way.
AccountFields CreateAccountWizardPage1ViewController::enteredFields(std::optional<double> fallUnder, quint64 displayMode) const
{
    return {.name = nameField_->stringValue(),
            .desc = descriptionView_->stringValue(),
            .openingBalance = openingNumber(),
            .currencyName = currency_,
            .balanceDisplayMode = displayMode,
            .groupID = groupId_.value_or(-1),
            .autoclearTransactions = autoClearSwitch_->state() == Button::On,
            .enableCheckbookRegister = checkbookSwitch_->state() == Button::On,
            .budgets = budgets_,
            .includeInNetworth = includeInNetworthSwitch_->state() == Button::On,
            .iconFileName = iconName_,
            .creditCards = listedCards(),
            .alertBalanceFallUnder = fallUnder,
            .alertCreditCardsExpire = cardExpireSwitch_->state() == Button::On};
}

LoanAccountFields CreateAccountWizardPage1ViewController::loanFields(const AccountFields& entered,
                                                                    std::optional<std::vector<std::shared_ptr<PaymentPlanItem>>> items) const
{
    LoanAccountFields f;
    // Copies the shared part of the record through its base class; the lines below add or replace
    // what belongs to a loan. The display mode is replaced by 1 whatever the caller passed.
    static_cast<AccountFields&>(f) = entered;
    f.balanceDisplayMode = 1;
    const PaymentPlanOptions& o = *planOptions_;
    // The fallbacks to 0 keep the record filled; tapDone has already refused a principal or a rate
    // that cannot be read.
    f.principalAmount = parsedCurrencyNumber(limitField_).value_or(0.0);
    f.APR = parsedCurrencyNumber(aprField_).value_or(0.0);
    f.duration = o.numberOfMonths.value_or(0);
    // The dates come from the pickers, so a date typed there counts even if no calendar was
    // opened.
    f.startDate = startPicker_->date();
    f.firstDueDate = firstDuePicker_->date();
    f.accountForPayments = o.accountForPayment;
    f.categoryForPrincipal = o.categoryForPrincipal;
    f.categoryForInterest = o.categoryForInterest;
    f.payeeName = o.payeeName.value_or(QString());
    f.planType = quint64(o.planType.value_or(0));
    f.paymentPlanItems = std::move(items);
    return f;
}

InvestmentAccountFields CreateAccountWizardPage1ViewController::investmentFields(const AccountFields& entered) const
{
    InvestmentAccountFields f;
    static_cast<AccountFields&>(f) = entered;
    f.cashDate = startPicker_->date();
    return f;
}

// Returns null without a manager or a user, for a kind it does not know, for a loan without a
// complete plan, and when the manager gives back nothing. The question of past transactions
// concerns loans alone.
std::shared_ptr<TLAccount> CreateAccountWizardPage1ViewController::createAccount(bool registerPastTransactions)
{
    TalloraManager* m = facade();
    auto user = currentUser();
    if (!m || !user)
        return nullptr;
    const std::optional<double> fall = accountKindIsA(kind_, AccountKind::Loan) ? parsedCurrencyNumber(fallField_) : finiteNumber(fallField_);
    const AccountFields fields = enteredFields(fall, 1);
    std::shared_ptr<TLAccount> result;
    switch (kind_) {
    case AccountKind::Cash:
        result = m->createCashAccountForUser(user, fields);
        break;
    case AccountKind::Savings:
        result = m->createBankSavingsAccountForUser(user, fields);
        break;
    case AccountKind::Cheque:
        result = m->createBankChequeAccountForUser(user, fields);
        break;
    case AccountKind::Loan: {
        // A loan whose plan is not complete is never created, least of all as a credit card.
        if (!infoIsValidForLoanAccount())
            return nullptr;
        const PaymentPlanOptions& o = *planOptions_;
        std::vector<std::shared_ptr<PaymentPlanItem>> created;
        // writeItems lists the payments it makes in created, so that they can be taken back if the
        // loan is not made.
        const auto items = o.writeItems(&created);
        LoanAccountFields loanRecord = loanFields(fields, items);
        loanRecord.registerPastTransactions = registerPastTransactions;
        auto loan = m->createLoanAccountForUser(user, loanRecord);
        // Without a loan the payments just written would belong to nothing, so they are deleted
        // again.
        if (!loan)
            for (const auto& item : created)
                if (DataAccessor* a = m->dataAccessor())
                    a->deleteManagedObject(item);
        result = loan;
        break;
    }
    case AccountKind::CreditCard: {
        AccountFields card = fields;
        card.creditLimit = finiteNumber(limitField_);
        // -1, no mode chosen, is saved as 0. Cast straight to an unsigned number it would become a
        // huge mode value.
        card.balanceCreditDisplayMode = quint64(std::max(0, creditMode_));
        result = m->createCreditCardAccountForUser(user, card);
        break;
    }
    case AccountKind::Investment:
        result = m->createInvestmentAccountForUser(user, investmentFields(fields),
                                                   tradesList_ ? tradesList_->initialTradesTransactions() : std::vector<InvestmentTransactionDTO>{});
        break;
    default:
        return nullptr;
    }
    // The cards now belong to the account, so discardPendingWork must not delete them. After a
    // failure the list stays, and cards without an account are still cleaned up.
    if (result)
        sessionCards_.clear();
    return result;
}

// Mirrors createAccount for an existing account. Without a manager, or for a kind it does not
// know, the account comes back as it was.
std::shared_ptr<TLAccount> CreateAccountWizardPage1ViewController::editAccount(const std::shared_ptr<TLAccount>& account)
{
    TalloraManager* m = facade();
    if (!m || !account)
        return account;
    const bool autoCat = autoCatMaster_->state() == Button::On;
    const bool autoCreate = autoCatSlave_->state() == Button::On;
    const bool isLoan = bool(std::dynamic_pointer_cast<LoanAccount>(account));
    const std::optional<double> fall = isLoan ? parsedCurrencyNumber(fallField_) : finiteNumber(fallField_);
    // Keeps the display mode the account already has, or 1 if it has none; loanFields still sets 1
    // for a loan.
    const quint64 displayMode = quint64(account->balanceDisplayMode().value_or(1));
    AccountFields fields = enteredFields(fall, displayMode);
    fields.autoCategorizeOBTransactions = autoCat;
    fields.autoCreateNewOBCategories = autoCreate;
    std::shared_ptr<TLAccount> result = account;
    switch (kind_) {
    case AccountKind::Cash:
        result = m->editCashAccount(account, fields);
        break;
    case AccountKind::Savings:
        result = m->editBankSavingAccount(account, fields);
        break;
    case AccountKind::Cheque:
        result = m->editBankChequeAccount(account, fields);
        break;
    case AccountKind::Loan: {
        const PaymentPlanOptions& o = *planOptions_;
        // Stays unset when no plan is held, which differs from an empty list of payments.
        std::optional<std::vector<std::shared_ptr<PaymentPlanItem>>> items;
        if (o.paymentPlan)
            items = o.writeItems();
        result = m->editLoanAccount(account, loanFields(fields, items));
        break;
    }
    case AccountKind::CreditCard: {
        AccountFields card = fields;
        card.creditLimit = finiteNumber(limitField_);
        card.balanceCreditDisplayMode = quint64(std::max(0, creditMode_));
        result = m->editCreditCardAccount(account, card);
        break;
    }
    case AccountKind::Investment:
        result = m->editInvestmentAccount(account, investmentFields(fields));
        break;
    default:
        break;
    }
    sessionCards_.clear();
    return result;
}

// ---------------------------------------------------------------------------
// The payment-plan button

void CreateAccountWizardPage1ViewController::tapPaymentPlan()
{
    // The plan is worked out from the principal, the rate and the months, so they have to be valid
    // before its page opens.
    const std::vector<View*> invalid = validateAccountInfo();
    if (!invalid.empty()) {
        changePageTo(0);
        highlight(invalid);
        return;
    }
    // The plan page is made at the first press and kept. From then on changes on the form are
    // reported to it, and the held plan is no longer dropped.
    if (!planFields_) {
        planFields_ = std::make_unique<PaymentPlanFieldsViewController>();
        planFields_->setDelegate(this);
        planFields_->setEditingAccount(accountToEdit());
    }
    PaymentPlanOptions& o = *planOptions_;
    // The options take the form's current entries before the page is shown. They were last filled
    // at loading or at an earlier press, and typing in the name or the rate does not update them.
    o.accountName = nameField_->stringValue();
    o.principalAmount = parsedCurrencyNumber(limitField_).value_or(0.0);
    o.principalCurrency = currency_;
    o.apr = parsedCurrencyNumber(aprField_).value_or(0.0);
    o.startDate = startPicker_->date();
    const OptionalDate due = firstDuePicker_->date();
    // Catches a first due date that was typed into the picker, which does not pass through the
    // calendar's answer. A missing date on either side counts as a change too.
    if (!o.firstDueDate || !due || o.firstDueDate->timeIntervalSince1970() != due->timeIntervalSince1970())
        planFields_->setShouldUpdatePaymentPlan(true);
    o.firstDueDate = due;
    planFields_->setPaymentPlanOptions(planOptions_);
    if (auto* nav = qobject_cast<TLNavigationController*>(navigationController())) {
        planFields_->view()->setFrame(nav->view()->bounds());
        nav->pushViewController(planFields_.get(), true);
    }
}

// ---------------------------------------------------------------------------
// Keys

bool CreateAccountWizardPage1ViewController::processKeyPressing(QKeyEvent* event)
{
    // Keys go to whatever lies on top: the card form, then a PIN sheet, then this form. A key the
    // form has no use for ends up with the base class.
    if (!event)
        return false;
    if (cardForm_)
        return cardForm_->processKeyPressing(event);
    // The slots keep their sheets after an answer, so it is the hidden flag that tells whether a
    // sheet is up.
    if (viewPin_ && !viewPin_->view()->hidden())
        return viewPin_->processKeyPressing(event);
    if (editPin_ && !editPin_->view()->hidden())
        return editPin_->processKeyPressing(event);
    // Return is Done, except inside the description, whose lines it breaks.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & Qt::ControlModifier)) {
        if (qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) || popover_)
            return false;
        // Return counts as Done while the button is enabled and owns the key, so a button that was
        // switched off or has lost its key equivalent does not react.
        if (doneButton_ && doneButton_->isEnabled() && doneButton_->keyEquivalent() == QLatin1String("\r")) {
            tapDone();
            return true;
        }
        return false;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_2) {
            changePageTo(1);
            return true;
        }
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_1) {
            changePageTo(0);
            return true;
        }
        // Ctrl+P opens the payment plan, for a loan only; with other kinds it goes on to the base
        // class.
        if (event->key() == Qt::Key_P && accountKindIsA(kind_, AccountKind::Loan)) {
            tapPaymentPlan();
            return true;
        }
    }
    return CreateAccountWizardPageViewController::processKeyPressing(event);
}
