/*
 * Runs the entry form for a transaction: creates the input fields, stacks them as the user's form
 * settings ask, fills them from a source, checks them and closes the form. The fields exist from
 * construction on, so a form can be filled before its view is loaded; layout waits for
 * viewDidLoad. Prefills from a transaction, schedule, budget or account and every field change end
 * in updateForms, which rebuilds the list of shown fields that scroll height and Tab order are
 * computed from. On first appearance the field values are recorded, and Cancel compares against
 * that record to decide whether to ask before closing.
 */
#include "app/transactions/forms/TransactionBaseVC.h"

#include "core/foundation/AnalyticsHelper.h"

#include "app/settings/CustomFormsSettingsViewController.h"
#include "app/toolkit/FieldRefusal.h"
#include "app/toolkit/PopoverHelpTextController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/fields/FieldControls.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TagsPredicate.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QFile>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTimeZone>
#include <array>
#include <algorithm>
#include <cmath>

namespace {

const QString kArrowDown = QStringLiteral("\u2193");
const QString kArrowUp = QStringLiteral("\u2191");
// The custom-forms pane is laid narrower in the layout popover than in the preferences.
constexpr double kLayoutPopoverWidth = 400;

// Null when there is no manager, no user, or a user without settings, so callers need a fallback:
// the layout falls back to six fixed fields, and setTransactionAccount leaves the currency empty.
AppSettingsPtr currentSettings()
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user ? user->appSettings() : nullptr;
}

// Zero counts as positive, so the result is 1 or -1 and never 0. amountsForSource multiplies by it
// and would lose the original amount's magnitude if a zero amount gave a zero sign.
double signOf(double v)
{
    return v >= 0 ? 1.0 : -1.0;
}

// 12:00:00 of the date's calendar day in the user's time zone.
Date noonOf(const Date& d)
{
    // Date counts seconds and Qt counts milliseconds, hence the factor of 1000 both ways.
    // fromMSecsSinceEpoch yields local time, which is what makes the setTime below mean noon for
    // the user and keeps the calendar day as the user sees it.
    QDateTime dt = QDateTime::fromMSecsSinceEpoch(qint64(d.timeIntervalSince1970() * 1000.0));
    dt.setTime(QTime(12, 0, 0));
    return Date(double(dt.toMSecsSinceEpoch()) / 1000.0);
}

// Null when the registered budget subsystem is not a FacadeBudgets or there is none;
// setTransactionToEdit then leaves out its low-budget check.
std::shared_ptr<FacadeBudgets> budgetEngine()
{
    return std::dynamic_pointer_cast<FacadeBudgets>(FacadeSubsystems::budgets());
}

} // namespace

// The fields are built here and not with the view, because the prefill methods write straight into
// them and may run before the view is loaded.
TransactionBaseVC::TransactionBaseVC() : TLViewController(QStringLiteral("TransactionBaseVC"))
{
    initFields();
}

TransactionBaseVC::~TransactionBaseVC()
{
    // The observers added in viewDidLoad capture a bare this, so they have to go before anything
    // is torn down; a settings event arriving later would run updateForms on a dead form.
    TalloraManager::removeObserver(this);
    // The popover is held weakly, so lock() gives null when it is already gone. An open one is
    // closed first because it is anchored to configureButton_, which goes away with this form.
    if (auto open = layoutPopover_.lock())
        PopoversManager::sharedPopoverManager()->dismissPopover(open.get(), false);
    // Field views that a layout took off the form have no parent: the
    // unique pointers own them. Those still shown are owned by the view tree;
    // release those so they are deleted once.
    auto release = [](auto& field) {
        if (field && field->parentWidget())
            field.release();
    };
    release(accountBox_);
    release(amountBox_);
    release(payeeBox_);
    release(categoryBox_);
    release(descriptionBox_);
    release(notesBox_);
    release(tagsBox_);
    release(dateBox_);
    release(attachImageBox_);
    release(checkBox_);
    release(symbolBox_);
    // The two layout buttons are plain pointers. Without a parent, as before the first layout,
    // nothing else would delete them; with a parent the view tree does, and a delete here would be
    // a second one.
    if (showHideButton_ && !showHideButton_->parentWidget())
        delete showHideButton_;
    if (configureButton_ && !configureButton_->parentWidget())
        delete configureButton_;
    if (step1View_ && !step1View_->parentWidget())
        delete step1View_.data();
}

// ---- the one-time pending help ----------------------------------------------------------------

void TransactionBaseVC::showPendingTransactionHelpOnceInWindow(platform::ui::Window* window)
{
    auto defaults = UserDefaults::standardUserDefaults();
    // The flag lives in the user defaults, so the help appears once across all forms and launches,
    // not once per form.
    if (defaults->boolForKey(kShowPendingTransactionHelpOnceKey))
        return;
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("LBL_AUTOCLEAR_CASH");
    alert.cancelKey = QStringLiteral("BTN_DISMISS");
    alert.window = window;
    TransactionAlerts::show(alert);
    defaults->setBool(true, kShowPendingTransactionHelpOnceKey);
    defaults->synchronize();
}

void TransactionBaseVC::showPendingTransactionHelpOnceInWindowDelayed()
{
    // The form may close during the 0.2 seconds. The guarded pointer then reads null, the help is
    // not shown and its flag stays unset, so a later call still gets its chance.
    QPointer<TransactionBaseVC> self(this);
    TLDelayedPerform::perform(0.2, [self] {
        if (self)
            showPendingTransactionHelpOnceInWindow(self->isViewLoaded() ? self->view()->window() : nullptr);
    });
}

// ---- sign rule ---------------------------------------------------------------------------------

SignedAmounts TransactionBaseVC::amountsForSource(SourceKind kind, double originalAmount, double amount)
{
    // Turns stored, signed amounts into what the amount box shows. An expense stored as -50 with
    // an original amount of 20 gives -(20 * -1) = 20 and 50, so ordinary expenses read as
    // positive; an expense stored as +50, such as a refund, gives -20 and -50. Income keeps its
    // sign: 20 and 50 stay 20 and 50. The sign of the original amount is dropped, and the account
    // amount decides for both. Other kinds show two absolute values.
    switch (kind) {
    case SourceKind::Expense:
        return {-(std::fabs(originalAmount) * signOf(amount)), -amount};
    case SourceKind::Income:
        return {std::fabs(originalAmount) * signOf(amount), amount};
    case SourceKind::Other:
        break;
    }
    return {std::fabs(originalAmount), std::fabs(amount)};
}

TransactionBaseVC::SourceKind TransactionBaseVC::sourceKindOf(const std::shared_ptr<Transaction>& t)
{
    // The run-time type decides, not the sign of the amount. A null pointer fails both casts and
    // ends up as Other.
    if (std::dynamic_pointer_cast<WithdrawTransaction>(t))
        return SourceKind::Expense;
    if (std::dynamic_pointer_cast<DepositTransaction>(t))
        return SourceKind::Income;
    return SourceKind::Other;
}

std::vector<ImageListObject> TransactionBaseVC::storedImagesOf(const std::shared_ptr<Transaction>& t)
{
    // Used when editing: the list refers to the stored image objects themselves, so imageSources
    // can hand them back without encoding them again. Duplicating uses copiedImagesOf instead.
    std::vector<ImageListObject> stored;
    for (const auto& image : t->sortedImagesArray())
        stored.push_back(ImageListObject::fromStored(image));
    return stored;
}

std::vector<ImageListObject> TransactionBaseVC::copiedImagesOf(const std::shared_ptr<Transaction>& t)
{
    // Used when duplicating: each image is decoded into a fresh picture, so the copy does not
    // refer to the source transaction's image objects. Data that does not decode is left out, and
    // the copy may then hold fewer images than its source.
    std::vector<ImageListObject> copies;
    for (const QByteArray& data : t->imagesDataArray()) {
        const QImage picture = QImage::fromData(data);
        if (!picture.isNull())
            copies.push_back(ImageListObject::fromPicture(picture));
    }
    return copies;
}

std::optional<Date> TransactionBaseVC::latestTransactionDate(const std::shared_ptr<TLAccount>& account)
{
    // Scans the whole history without relying on its order and passes over undated transactions.
    // The result is empty for a null account and for a history without a single date;
    // setTransactionToDuplicate reads that as no sign of long disuse.
    std::optional<Date> latest;
    if (!account)
        return latest;
    for (const auto& other : account->transactionsHistory())
        if (other->date() && (!latest || other->date()->timeIntervalSince1970() > latest->timeIntervalSince1970()))
            latest = other->date();
    return latest;
}

// ---- fields ------------------------------------------------------------------------------------

void TransactionBaseVC::initFields()
{
    allVisualControls_.clear();
    accountBox_ = TransactionDataSelectorField::createWithViewController<TransactionAccountField>(this, this);
    accountBox_->setIsToSectionVisible(false);
    accountBox_->setIsMultipleSelection(true);
    amountBox_ = TransactionDataSelectorField::createWithViewController<TransactionAmountField>(this, this);
    amountBox_->setIsConversionAllowed(true);
    amountBox_->setAllowsNegative(allowNegativeTransactionAmount());
    payeeBox_ = TransactionDataSelectorField::createWithViewController<TransactionPayeeField>(this, this);
    categoryBox_ = TransactionDataSelectorField::createWithViewController<TransactionCategoryField>(this, this);
    categoryBox_->setAllowCreationOfCategoryOnTheGo(true);
    descriptionBox_ = TransactionDataSelectorField::createWithViewController<TransactionDescriptionField>(this, this);
    notesBox_ = TransactionDataSelectorField::createWithViewController<TransactionNoteField>(this, this);
    notesBox_->setTitle(LSTR(QStringLiteral("LBL_MEMO")));
    tagsBox_ = TransactionDataSelectorField::createWithViewController<TransactionTagsField>(this, this);
    tagsBox_->setTitle(LSTR(QStringLiteral("LBL_TAGS")));
    dateBox_ = TransactionDataSelectorField::createWithViewController<TransactionDateField>(this, this);
    attachImageBox_ = TransactionDataSelectorField::createWithViewController<AttachImagesField>(this, this);
    checkBox_ = TransactionDataSelectorField::createWithViewController<TransactionCheckField>(this, this);
    symbolBox_ = TransactionDataSelectorField::createWithViewController<MultiValueButtonField>(this, this);
    // The qualified call runs the base field's setTitle and not any version MultiValueButtonField
    // has of its own, so the text becomes the title of the row.
    symbolBox_->TransactionDataSelectorField::setTitle(LSTR(QStringLiteral("LBL_SYMBOL")));

    // These buttons are created without a parent. updateForms puts them into the document view,
    // and until then the form has to delete them itself, as the destructor does.
    auto makeLayoutButton = [this](const QString& title) {
        auto* b = new TLImageButton({0, 0, kFormWidth, 24});
        b->setTitleColor(QColor(80, 80, 80), 0);
        b->setTitle(title);
        b->setAutoresizingMask(View::WidthSizable);
        b->setBordered(false);
        b->setAlignment(Qt::AlignCenter);
        b->setTarget(this);
        return b;
    };
    showHideButton_ = makeLayoutButton(QStringLiteral("%1 %2").arg(LSTR(QStringLiteral("MENU_TITLE_SHOW_ALL")), kArrowDown));
    showHideButton_->setHandler([this](platform::ui::Control*) { tapShowHideAdvancedFields(); });
    configureButton_ = makeLayoutButton(LSTR(QStringLiteral("LBL_CONFIGURE_TRANSACTION_LAYOUT_MAC")));
    configureButton_->setHandler([this](platform::ui::Control*) { tapConfigureTransactionFieldsLayout(); });
    // With no view yet this sets just the flag and the button title and then returns. It has to
    // follow the creation of showHideButton_, which it writes to.
    hideExtendedFields(false);
}

TLImageButton* TransactionBaseVC::makeButton(const QString& titleKey, const Rect& frame)
{
    auto* b = new TLImageButton(frame);
    b->setTitle(LSTR(titleKey));
    b->setBordered(true);
    return b;
}

View* TransactionBaseVC::buildView()
{
    auto* root = new TLView({0, 0, kFormWidth, kFormHeight});
    auto* step1 = new DragAndDropView({0, 0, kFormWidth, kFormHeight});
    step1->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    step1->setDelegateDragDrop(this);
    step1->registerForDraggedTypes(true, false);
    step1View_ = step1;
    root->addSubview(step1);

    titleLabel_ = TextField::label(QString(), {20, kFormHeight - 34, kFormWidth - 40, 22});
    titleLabel_->setFont(platform::ui::systemFont(13, true));
    titleLabel_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    step1->addSubview(titleLabel_);

    // The scroll view runs from 52 up to kFormHeight - 40. That keeps the strip below for Cancel
    // and Save, which end at 12 + 30 = 42, and the strip above for the title, which starts at
    // kFormHeight - 34.
    scrollView_ = new platform::ui::ScrollView({0, 52, kFormWidth, kFormHeight - 40 - 52});
    scrollView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    scrollView_->setDrawsBackground(false);
    documentView_ = new TLView({0, 0, kFormWidth, 10});
    // Flipped so that y grows downward. updateForms stacks the fields from y = 10 with rising y,
    // and in an unflipped view the first field would end up at the bottom.
    documentView_->setFlipped(true);
    scrollView_->setDocumentView(documentView_);
    step1->addSubview(scrollView_);

    cancelButton_ = makeButton(QStringLiteral("BTN_CANCEL"), {kFormWidth - 220, 12, 96, 30});
    cancelButton_->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    cancelButton_->setHandler([this](platform::ui::Control*) { tapCancel(); });
    step1->addSubview(cancelButton_);
    doneButton_ = makeButton(QStringLiteral("BTN_SAVE"), {kFormWidth - 116, 12, 96, 30});
    doneButton_->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    // Return triggers this button, so the user can confirm the form from the keyboard.
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    step1->addSubview(doneButton_);
    return root;
}

void TransactionBaseVC::setLabel(TextField* label, const QString& key)
{
    if (!label)
        return;
    label->setStringValue(LSTR(key));
    label->setTextColor(QColor(110, 114, 120));
}

void TransactionBaseVC::viewDidLoad()
{
    TLViewController::viewDidLoad();
    // Both events may change which fields are shown or in which order, so each one lays the form
    // out again. The registrations are keyed by this pointer, and the destructor removes them by
    // the same key.
    TalloraManager::addObserver(static_cast<const void*>(this), tallora_events::CustomSettingsOptionChanged,
                                [this](const Notification&) { updateForms(); });
    TalloraManager::addObserver(static_cast<const void*>(this), tallora_events::UserSettingsChanged,
                                [this](const Notification&) { updateForms(); });
    // The first real layout: calls made by prefill methods before this point returned at once
    // because there was no view.
    updateForms();
}

void TransactionBaseVC::viewDidAppear(bool animated)
{
    TLViewController::viewDidAppear(animated);
    // The title is set again here because categories or accounts may have been filled in before
    // the button existed. The record taken afterwards makes prefilled values the starting point,
    // so closing an untouched prefilled form asks nothing.
    updateDoneButtonTitle();
    rememberShownState();
}

// ---- layout ------------------------------------------------------------------------------------

bool TransactionBaseVC::optionIsOn(const std::shared_ptr<CustomFormsOption>& option) const
{
    // A missing option is off, but an option that exists without a value is on.
    // viewForCustomOption treats a missing suboption differently: its sub helper counts that as
    // on.
    if (!option)
        return false;
    const QVariant v = option->value();
    return !v.isValid() || v.toBool();
}

std::vector<TransactionDataSelectorField*> TransactionBaseVC::fieldsForCustomFormSectionType(int section)
{
    // The order of the options is the order of the fields on the form. Section 0 gives the basic
    // fields and section 1 the extended ones. Options that yield no field are skipped, so the
    // result can be shorter than the option list. Without settings section 0 gives a fixed set and
    // any other section nothing.
    std::vector<TransactionDataSelectorField*> out;
    auto settings = currentSettings();
    std::vector<std::shared_ptr<CustomFormsOption>> options;
    if (settings)
        options = section == 0 ? settings->basicFieldsOptionsArray() : section == 1 ? settings->extendedFieldsOptionsArray()
                                                                                    : std::vector<std::shared_ptr<CustomFormsOption>>{};
    else if (section == 0)
        // No settings (a bare test book): the fields of the main road.
        return {accountBox_.get(), amountBox_.get(), payeeBox_.get(), categoryBox_.get(), descriptionBox_.get(), dateBox_.get()};
    for (const auto& option : options)
        if (auto* f = viewForCustomOption(option))
            out.push_back(f);
    return out;
}

TransactionDataSelectorField* TransactionBaseVC::viewForCustomOption(const std::shared_ptr<CustomFormsOption>& option)
{
    // More than a lookup: on the way it sets up the field it returns, such as the date and time
    // rows or the currency switch, and marks it with its page. Null means that the option shows
    // nothing now. An unknown option name also ends as null.
    const QString name = option->optionName();
    const bool on = optionIsOn(option);
    TransactionDataSelectorField* field = nullptr;
    auto sub = [&](const QString& n) {
        auto s = option->suboptionWithNameIfExist(n);
        return !s || optionIsOn(s);
    };
    // The cheque number depends on the account and not on the option's own switch: it shows when
    // exactly one account is chosen and that account keeps a checkbook register. Otherwise the
    // field is taken off the form right here.
    if (name == QStringLiteral("useCheckNumber")) {
        if (showCheckbook()) {
            field = checkBox_.get();
            if (transactionToEdit_ && !transactionToEdit_->checkbookNumber().isEmpty())
                checkBox_->setText(transactionToEdit_->checkbookNumber());
        } else {
            removeFieldView(checkBox_.get());
        }
    } else if (on) {
        if (name == QStringLiteral("useAccountInForm")) {
            field = accountBox_.get();
        } else if (name == QStringLiteral("dateAndTime")) {
            dateBox_->setShowDate(sub(QStringLiteral("useDate")));
            dateBox_->setShowTime(sub(QStringLiteral("useTime")));
            // With the time row hidden the user cannot see or correct a time, so it is fixed at
            // noon: 08:30 on 3 March becomes 12:00 on 3 March. Repeating this on later layouts
            // changes nothing more. ignoreTimeSettings_ keeps the original time.
            if (!dateBox_->showTime() && !ignoreTimeSettings_)
                dateBox_->setDate(noonOf(dateBox_->date()));
            // With both suboptions off there is nothing to show, so the whole field stays away
            // although its option is on.
            if (dateBox_->showDate() || dateBox_->showTime())
                field = dateBox_.get();
        } else if (name == QStringLiteral("useDescriptionInForm")) {
            field = descriptionBox_.get();
        } else if (name == QStringLiteral("amount")) {
            amountBox_->setIsCurrencyEnabled(sub(QStringLiteral("useCurrency")));
            field = amountBox_.get();
        } else if (name == QStringLiteral("useAttachInForm")) {
            field = attachImageBox_.get();
        } else if (name == QStringLiteral("useMemo")) {
            field = notesBox_.get();
        } else if (name == QStringLiteral("tags")) {
            field = tagsBox_.get();
        } else if (name == QStringLiteral("useCategoryInForm")) {
            field = categoryBox_.get();
        } else if (name == QStringLiteral("usePayeeInForm")) {
            field = payeeBox_.get();
        }
    } else if (name == QStringLiteral("useAccountInForm") && ignoreAccountSetting_) {
        // The account field is switched off in the settings, but setTransactionBudget found two or
        // more monitored accounts. The user has to choose between them, so the field is shown
        // anyway.
        field = accountBox_.get();
    } else if (name == QStringLiteral("useCategoryInForm")) {
        // The same exception for a switched-off category field: a budget with two or more
        // categories needs a choice, while one with a single category can do without the field.
        auto budget = transactionBudget();
        if (budget && budget->categoriesToMonitor().size() >= 2)
            field = categoryBox_.get();
    }
    // The object name carries the option's page. showExtendedFields and hideExtendedFields find
    // the fields they toggle by the name "1", so renaming a field elsewhere would take it out of
    // the toggle.
    if (field)
        field->setObjectName(QString::number(option->page()));
    return field;
}

void TransactionBaseVC::removeFieldView(TransactionDataSelectorField* field)
{
    if (field && field->superview())
        field->removeFromSuperview();
}

void TransactionBaseVC::updateForms()
{
    // Safe to call at any time in the form's life: before the view exists it does nothing, and
    // viewDidLoad makes up for it. A full run collects the wanted fields, places them from top to
    // bottom, removes those no longer wanted, and then restores scroll height, Tab order and the
    // state of the extended fields.
    if (!isViewLoaded())
        return;
    configureVisible_ = !UserDefaults::standardUserDefaults()->objectForKey(kHasShownTransactionLayoutHelpAlertKey).isValid();
    // The previous list is kept for two uses at the end: fields missing from the new list are
    // removed, and the form scrolls to the top only when the list has changed. Fields in both
    // lists stay in the view tree throughout.
    const auto old = allVisualControls_;
    showHideButton_->removeFromSuperview();
    configureButton_->removeFromSuperview();
    allVisualControls_.clear();
    basicFields_.clear();

    const double w = scrollView_->contentSize().width;
    double y = 10;
    std::vector<TransactionDataSelectorField*> extended;
    for (int section = 0; section < 2; ++section) {
        auto fields = fieldsForCustomFormSectionType(section);
        for (auto* f : fields) {
            // Each field takes the room of what it shows now (rows it hides
            // take none), so the next one follows right below it.
            if (const float shown = f->expectedHeight(); shown > 0)
                f->setHeight(shown);
            f->setFrame({0, y, w, f->height()});
            if (f->superview() != documentView_)
                documentView_->addSubview(f);
            allVisualControls_.push_back(f);
            y += f->height();
        }
        if (section == 0) {
            // Taken before the symbol field is added, so basicFields_ holds just the fields of
            // section 0. Its size is the index at which setTabOrderForAllControls puts in the
            // show-all button.
            basicFields_ = allVisualControls_;
            auto account = transactionAccount();
            // The symbol field has no option of its own: it appears whenever the first chosen
            // account is an investment account. It gets no page name here, so the show-all toggle
            // leaves it alone.
            if (account && std::dynamic_pointer_cast<InvestmentAccount>(account)) {
                symbolBox_->setFrame({0, y, w, symbolBox_->height()});
                documentView_->addSubview(symbolBox_.get());
                allVisualControls_.push_back(symbolBox_.get());
                y += symbolBox_->height();
            }
            y += 10;
            // Both buttons get the same frame, and the two lines below let one of them show at a
            // time. With w = 400 the frame starts at 50 and is 300 wide, which centres it.
            for (auto* b : {showHideButton_, configureButton_}) {
                b->setFrame({w / 8, y, w * 0.75, 24});
                documentView_->addSubview(b);
            }
            configureButton_->setHidden(!configureVisible_);
            showHideButton_->setHidden(configureVisible_);
            y += showHideButton_->height() + 10;
        } else {
            extended = fields;
        }
    }
    // Without extended fields there is nothing to unfold, so the toggle goes too, and then neither
    // button is visible.
    if (!configureVisible_ && extended.empty())
        showHideButton_->setHidden(true);
    for (auto* f : old)
        if (std::find(allVisualControls_.begin(), allVisualControls_.end(), f) == allVisualControls_.end())
            removeFieldView(f);
    // This first pass still measures with whatever visibility the fields had. The show or hide
    // call that follows sets the visibility for the current state and measures again.
    updateInputFieldsScrollViewHeight(old != allVisualControls_);
    setTabOrderForAllControls();
    // While the configure button is offered there is no toggle to open the extended fields, so
    // they are hidden and extendedVisible_ is reset as well. Otherwise the state the user last
    // chose is applied again, since this layout may have brought in fields with a different
    // visibility.
    if (configureVisible_)
        hideExtendedFields(false);
    else if (extendedVisible_)
        showExtendedFields(false);
    else
        hideExtendedFields(false);
}

void TransactionBaseVC::updateInputFieldsScrollViewHeight(bool listChanged)
{
    if (!isViewLoaded())
        return;
    // The content ends at the lowest edge of a visible field, so hidden extended fields leave no
    // empty space to scroll through. If the last visible field sits at y = 200 with height 40, its
    // edge is at 240; a button at 250 with height 24 raises the result to 250 + 24 + 10 = 284.
    double contentHeight = 10;
    for (View* v : documentView_->subviews()) {
        auto* f = qobject_cast<TransactionDataSelectorField*>(v);
        if (!f || f->hidden())
            continue;
        contentHeight = std::max(contentHeight, f->y() + f->height());
    }
    // Measuring showHideButton_ is enough for both buttons, because updateForms gives them the
    // same frame.
    if (!showHideButton_->hidden() || !configureButton_->hidden())
        contentHeight = std::max(contentHeight, showHideButton_->y() + showHideButton_->height() + 10);
    scrollView_->setHasVerticalScroller(true);
    documentView_->setFrameSize({scrollView_->contentSize().width, contentHeight});
    if (listChanged)
        scrollView_->scrollToTop();
}

void TransactionBaseVC::showExtendedFields(bool)
{
    // The wish is stored before the early return, so a call made before the view is loaded takes
    // effect at the first layout, unless the configure button is showing then, which resets it.
    extendedVisible_ = true;
    if (configureVisible_ || !isViewLoaded())
        return;
    showHideButton_->setTitle(QStringLiteral("%1 %2").arg(LSTR(QStringLiteral("LBL_HIDE")), kArrowUp));
    for (View* v : documentView_->subviews())
        if (auto* f = qobject_cast<TransactionDataSelectorField*>(v); f && f->objectName() == QStringLiteral("1"))
            f->setHidden(false);
    updateInputFieldsScrollViewHeight(false);
    setTabOrderForAllControls();
}

void TransactionBaseVC::hideExtendedFields(bool)
{
    extendedVisible_ = false;
    // The title is set before the view check, in contrast to showExtendedFields, because
    // initFields relies on this call to give the button its first state.
    showHideButton_->setTitle(QStringLiteral("%1 %2").arg(LSTR(QStringLiteral("MENU_TITLE_SHOW_ALL")), kArrowDown));
    if (!isViewLoaded())
        return;
    for (View* v : documentView_->subviews())
        if (auto* f = qobject_cast<TransactionDataSelectorField*>(v); f && f->objectName() == QStringLiteral("1"))
            f->setHidden(true);
    updateInputFieldsScrollViewHeight(false);
    setTabOrderForAllControls();
}

void TransactionBaseVC::tapShowHideAdvancedFields()
{
    if (extendedVisible_) {
        hideExtendedFields(true);
        return;
    }
    showExtendedFields(true);
    scrollView_->scrollToTop();
}

void TransactionBaseVC::tapConfigureTransactionFieldsLayout()
{
    // The button works as a switch: a second tap closes the open popover and does not open
    // another.
    if (auto open = layoutPopover_.lock()) {
        PopoversManager::sharedPopoverManager()->dismissPopover(open.get());
        return;
    }
    // Loading the pane records that the layout help was seen, so the layout
    // below trades the configure button for the show-all one. Its changes
    // reach this form through the settings events.
    std::unique_ptr<CustomFormsSettingsViewController> pane = CustomFormsSettingsViewController::create();
    // The view pointer is taken and its size read while pane still owns the controller. After the
    // move below pane is null, but the view lives on with the controller inside the popover.
    View* v = pane->view();
    v->setFrameSize({kLayoutPopoverWidth, v->height()});
    const Size size = v->frame().size;
    auto popover = std::make_shared<TLPopoverController>(std::move(pane));
    popover->setPopoverContentSize(size);
    if (FloePopoverWindow* w = popover->popoverWindow())
        w->setContentSize(size);
    // Kept without owning it, so lock() comes back empty once the popover is gone and the next tap
    // opens a new one.
    layoutPopover_ = popover;
    PopoversManager::sharedPopoverManager()->presentPopover(popover, configureButton_, configureButton_, TLPopoverArrowDirectionRight);
    // The order matters: updateForms reads the stored flag again and clears configureVisible_.
    // While that is set, showExtendedFields returns before it shows anything. Opening the extended
    // fields lets the user watch all fields change while arranging them.
    updateForms();
    showExtendedFields(true);
}

bool TransactionBaseVC::canControlReceiveTabOrder(View* control)
{
    // Refuses controls that are hidden themselves or through a parent, those opted out by tag, and
    // text fields used as labels. The final test promises a focus widget, and
    // setTabOrderForAllControls relies on that when it collects widgets without checking for null.
    if (!control || control->isHiddenOrHasHiddenAncestor())
        return false;
    if (control->tag() == kNoTabOrderTag)
        return false;
    if (auto* tf = qobject_cast<TextField*>(control); tf && !tf->isEditable())
        return false;
    // A control takes focus through its Qt widget (a line edit, a push button, a date editor).
    return fields::focusWidgetOf(control) != nullptr;
}


void TransactionBaseVC::setTabOrderForAllControls()
{
    // Builds the order basic fields, show-all button, remaining fields, Save, Cancel, then filters
    // out what cannot take focus now. It has to run again whenever fields are shown, hidden or
    // replaced, because the result is a fixed list of widgets.
    std::vector<View*> chain;
    std::vector<View*> controls;
    for (size_t i = 0; i < allVisualControls_.size(); ++i) {
        if (i == basicFields_.size())
            controls.push_back(showHideButton_);
        for (View* c : allVisualControls_[i]->firstResponderCapableFields())
            controls.push_back(c);
    }
    // The loop adds the button when it reaches index basicFields_.size(). With 6 basic fields out
    // of 9 that happens at i = 6; with 6 out of 6 the loop ends at 5, so the button is added here.
    // Either way it enters the list once.
    if (basicFields_.size() == allVisualControls_.size())
        controls.push_back(showHideButton_);
    for (View* c : controls)
        if (canControlReceiveTabOrder(c))
            chain.push_back(c);
    // The form's own buttons close the loop so that Save is reachable by Tab.
    if (doneButton_ && canControlReceiveTabOrder(doneButton_))
        chain.push_back(doneButton_);
    if (cancelButton_ && canControlReceiveTabOrder(cancelButton_))
        chain.push_back(cancelButton_);
    std::vector<QWidget*> widgets;
    for (View* c : chain)
        widgets.push_back(fields::focusWidgetOf(c));
    // Qt links widgets in pairs, each call placing the second after the first, so the pairs must
    // run in chain order. Writing i + 1 < size and not i < size - 1 keeps an empty list from
    // wrapping the unsigned size around.
    for (size_t i = 0; i + 1 < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i], widgets[i + 1]);
    // Qt's window-wide focus chain also holds the rows a field shows and
    // hides (a transfer's rate and received amount) in their creation order,
    // so Tab could skip into them; the explicit loop follows the form's order.
    delete tabLoop_.data();
    tabLoop_ = widgets.size() > 1 ? fields::KeyViewLoop::chain(widgets, this) : nullptr;
}

View* TransactionBaseVC::firstFocusableControl()
{
    // Goes through the fields in form order and applies the same test as the Tab order, so hidden
    // fields and labels are passed over. Null when no field can take focus.
    for (auto* f : allVisualControls_)
        for (View* c : f->firstResponderCapableFields())
            if (canControlReceiveTabOrder(c))
                return c;
    return nullptr;
}

void TransactionBaseVC::updateInvestmentSymbolField()
{
    auto account = transactionAccount();
    if (!account || !std::dynamic_pointer_cast<InvestmentAccount>(account))
        return;
    // Offers the symbols already used in this account, each once and sorted, as both the titles
    // and the values of the picker. Without an investment account the method has returned above
    // and the old list stays.
    QStringList symbols;
    for (const auto& t : account->transactionsHistory())
        if (!t->investmentSymbol().isEmpty() && !symbols.contains(t->investmentSymbol()))
            symbols << t->investmentSymbol();
    symbols.sort();
    symbolBox_->setTitles(symbols, symbols);
}

// ---- prefill -----------------------------------------------------------------------------------

void TransactionBaseVC::setTransactionAccount(const std::shared_ptr<TLAccount>& account)
{
    if (account)
        accountBox_->setSelectedAccounts({account});
    // The currency comes from the first source that applies: the original currency of the
    // transaction being edited, then the account, then the user's default. With none of them it
    // stays empty. Both sides of the amount box get the same one, so the form starts without a
    // conversion.
    QString currency;
    if (editMode_ && transactionToEdit_)
        currency = transactionToEdit_->originalCurrency();
    else if (account)
        currency = account->currencyName();
    else if (auto settings = currentSettings())
        currency = settings->defaultCurrency();
    amountBox_->setFromCurrency(currency);
    amountBox_->setToCurrency(currency);
    updateInvestmentSymbolField();
    updateForms();
}

void TransactionBaseVC::setTransactionDate(const Date& date)
{
    dateBox_->setDate(date);
}

void TransactionBaseVC::applyCategoriesOf(const std::shared_ptr<Transaction>& t)
{
    // Cleared first so that the split amounts of a transaction loaded earlier cannot stay behind
    // when this one is not supported. In that case the category selection is left as it was.
    categoriesMoney_.clear();
    if (isSupportedTransaction(t)) {
        categoryBox_->setSelectedCategories(t->categoriesArray());
        categoriesMoney_ = t->categoriesMoneyArray();
    }
}

void TransactionBaseVC::setTransactionToEdit(const std::shared_ptr<Transaction>& t)
{
    if (!t)
        return;
    // Set before the layout at the end, because viewForCustomOption reads the cheque number from
    // it.
    transactionToEdit_ = t;
    checkBox_->setText(t->checkbookNumber());
    auto account = t->account();
    accountBox_->setSelectedAccounts(account ? AccountList{account} : AccountList{});
    descriptionBox_->setText(t->desc());
    payeeBox_->setPayee(t->payee() ? t->payee()->name() : QString());
    tagsBox_->setTagsNames(t->tagsNames());
    symbolBox_->setTitles({t->investmentSymbol()}, {t->investmentSymbol()});
    symbolBox_->setSelectedValue(t->investmentSymbol());
    if (account)
        amountBox_->setToCurrency(account->currencyName());
    // The condition groups as (original currency empty and account present): then the account's
    // currency is used, otherwise the original one, even if it is empty.
    amountBox_->setFromCurrency(t->originalCurrency().isEmpty() && account ? account->currencyName() : t->originalCurrency());
    const SignedAmounts shown = amountsForSource(sourceKindOf(t), t->originalAmount(), t->amount());
    amountBox_->setFromAmount(shown.fromAmount);
    amountBox_->setToAmount(shown.toAmount);
    // A rate of 0 means that none was stored, so the box keeps its own.
    if (t->originalExchangeRate() != 0)
        amountBox_->setExchangeRate(t->originalExchangeRate());
    dateBox_->setDate(t->date().value_or(Date::now()));
    notesBox_->setText(t->notes());
    attachImageBox_->setImagesArray(storedImagesOf(t));
    applyCategoriesOf(t);
    // Names and amounts stay out of the log.
    logMessage("General", LogLevel::Info, "Transaction to edit categories: %d", int(t->categoriesArray().size()));
    if (auto* facade = TalloraManager::sharedManager()) {
        // The low-budget notice starts out enabled and is switched off when one of this
        // transaction's budgets is already low before the edit. Without a budget engine it stays
        // enabled. One match is enough, hence the break.
        facade->setNeedToShowLowBudget(true);
        if (auto engine = budgetEngine()) {
            const auto low = engine->lowBudgets();
            for (const auto& b : engine->budgetsForTransaction(t))
                if (std::find(low.begin(), low.end(), b) != low.end()) {
                    facade->setNeedToShowLowBudget(false);
                    break;
                }
        }
    }
    updateForms();
}

void TransactionBaseVC::setTransactionToDuplicate(const std::shared_ptr<Transaction>& t)
{
    if (!t)
        return;
    transactionToDuplicate_ = t;
    auto account = t->account();
    accountBox_->setSelectedAccounts(account ? AccountList{account} : AccountList{});
    // Unlike an edit, a copy takes the cheque number only if the account still keeps a checkbook
    // register.
    if (account && account->enableCheckbookRegister() && !t->checkbookNumber().isEmpty())
        checkBox_->setText(t->checkbookNumber());
    descriptionBox_->setText(t->desc());
    payeeBox_->setPayee(t->payee() ? t->payee()->name() : QString());
    tagsBox_->setTagsNames(t->tagsNames());
    notesBox_->setText(t->notes());
    symbolBox_->setTitles({t->investmentSymbol()}, {t->investmentSymbol()});
    symbolBox_->setSelectedValue(t->investmentSymbol());
    amountBox_->setFromCurrency(t->originalCurrency().isEmpty() && account ? account->currencyName() : t->originalCurrency());
    if (account)
        amountBox_->setToCurrency(account->currencyName());
    if (t->originalExchangeRate() != 0)
        amountBox_->setExchangeRate(std::fabs(t->originalExchangeRate()));
    const SignedAmounts shown = amountsForSource(sourceKindOf(t), t->originalAmount(), t->amount());
    amountBox_->setFromAmount(shown.fromAmount);
    amountBox_->setToAmount(shown.toAmount);
    // A copy in an account used lately is dated today; in one left alone for
    // two weeks or more it keeps the source's date.
    Date date = Date::now();
    // If the account's latest transaction is 13 days old the copy gets today's date; at 14 days it
    // gets the source's date, or today's if the source has none. An account without dated
    // transactions, or no account at all, gives no latest date and so today.
    if (const auto latest = latestTransactionDate(account); latest && TLDateUtils::daysBetweenDate(*latest, Date::now()) >= 14)
        date = t->date().value_or(date);
    dateBox_->setDate(date);
    attachImageBox_->setImagesArray(copiedImagesOf(t));
    applyCategoriesOf(t);
    updateForms();
}

void TransactionBaseVC::setScheduledTransactionToExecute(const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    if (!handler)
        return;
    takeScheduledToExecute(handler);
    auto account = handler->account();
    payeeBox_->setPayee(handler->payee() ? handler->payee()->name() : QString());
    tagsBox_->setTagsNames(handler->tagsNames());
    if (account)
        amountBox_->setToCurrency(account->currencyName());
    amountBox_->setToAmount(handler->amount());
    amountBox_->setFromCurrency(handler->currencyName());
    const double a = handler->amount();
    // An amount this close to zero leaves the box's entered amount untouched. Otherwise a
    // scheduled withdrawal of -30 is shown as 30, a deposit of 30 stays 30, and other kinds show
    // the absolute value.
    if (std::fabs(a) > 0.00001) {
        if (std::dynamic_pointer_cast<ScheduledWithdrawTransactionHandler>(handler))
            amountBox_->setFromAmount(-a);
        else if (std::dynamic_pointer_cast<ScheduledDepositTransactionHandler>(handler))
            amountBox_->setFromAmount(a);
        else
            amountBox_->setFromAmount(std::fabs(a));
    }
    notesBox_->setText(handler->notes());
    attachImageBox_->setImagesArray({});
    categoryBox_->setSelectedCategories(handler->categoriesArray());
    categoriesMoney_ = handler->categoriesMoneyArray();
    // A repeating schedule is dated at its first waiting occurrence; a single one takes its
    // execute date, or now if it has none.
    dateBox_->setDate(handler->isRepeatable() ? handler->firstWaitingExecuteDate() : handler->executeDate().value_or(Date::now()));
    updateForms();
}

void TransactionBaseVC::setTransactionBudget(const std::shared_ptr<Budget>& budget)
{
    budget_ = budget;
    // Null clears the stored budget and stops here, with the fields left as they are.
    if (!budget)
        return;
    categoryBox_->setAvailableCategories(budget->categoriesToMonitor());
    categoryBox_->setAllowCreationOfCategoryOnTheGo(false);
    // A new transaction gets the category preselected when the budget has exactly one line and
    // that line has a category. When editing, the transaction's own categories are kept.
    if (!editMode_) {
        const auto lines = budget->categoriesAssigmentsToMonitor();
        if (lines.size() == 1 && lines.front()->category())
            categoryBox_->setSelectedCategories({lines.front()->category()});
    }
    const auto monitored = budget->accountsToMonitor();
    accountBox_->setAvailableAccounts(monitored);
    // A single monitored account is selected outright, so the account field may follow the
    // settings. With two or more the user has to choose, and the flag makes viewForCustomOption
    // show the field even when it is switched off.
    if (monitored.size() < 2) {
        ignoreAccountSetting_ = false;
        if (!monitored.empty())
            accountBox_->setSelectedAccounts({monitored.front()});
    } else {
        ignoreAccountSetting_ = true;
    }
    // Called directly so that currency, conversion and symbol list follow the account chosen just
    // above, as they do after a choice by the user.
    fieldDidChanged(accountBox_.get());
    const auto tokens = TagsPredicate::parseNamesBasedTagsPredicateString(budget->tagsPredicateToMonitor());
    // A tag is filled in only when the budget's tag condition is one plain tag name. A condition
    // of several tokens does not say which tags a new transaction should get, so the field is left
    // alone.
    if (tokens.size() == 1 && tokens.front()->tokenType() == TagsPredicateTokenTagName) {
        const auto v = tokens.front()->tokenValue();
        tagsBox_->setTagsNames(v ? QStringList{*v} : QStringList{});
    }
    updateForms();
}

void TransactionBaseVC::updateWithAccounts(const AccountList& accounts, const QString& description, const QString& payee,
                                           double amount, const QString& currency, const CategoryList&, const Date& date,
                                           const std::vector<ImageListObject>& images, const QString& cheque,
                                           const QString& memo, const QStringList& tagsNames, const QString& investmentSymbol)
{
    // The values another tab hands over are the user's: measured against the form as it was.
    rememberShownState();
    accountBox_->setSelectedAccounts(accounts);
    if (!accounts.empty())
        amountBox_->setToCurrency(accounts.back()->currencyName());
    // With two or more accounts there is no single target currency to convert to, so the field's
    // own conversion is switched off.
    amountBox_->setIsConversionAllowed(accounts.size() < 2);
    descriptionBox_->setText(description);
    payeeBox_->setPayee(payee);
    tagsBox_->setTagsNames(tagsNames);
    amountBox_->setFromCurrency(currency);
    amountBox_->setFromAmount(amount);
    dateBox_->setDate(date);
    attachImageBox_->setImagesArray(images);
    checkBox_->setText(cheque);
    notesBox_->setText(memo);
    updateInvestmentSymbolField();
    symbolBox_->setTitles({investmentSymbol}, {investmentSymbol});
    symbolBox_->setSelectedValue(investmentSymbol);
    updateForms();
}

// ---- current values ----------------------------------------------------------------------------

TransactionBaseVC::AccountList TransactionBaseVC::transactionAccounts() const
{
    return accountBox_->selectedAccounts();
}

std::shared_ptr<TLAccount> TransactionBaseVC::transactionAccount() const
{
    // The first chosen account, or null with none chosen. The currency follows the last one
    // instead, see fieldDidChanged, so with several accounts the two may come from different
    // accounts.
    const auto accounts = transactionAccounts();
    return accounts.empty() ? nullptr : accounts.front();
}

QString TransactionBaseVC::transactionDescription() const { return descriptionBox_->text(); }
QString TransactionBaseVC::payee() const { return payeeBox_->payee(); }
QStringList TransactionBaseVC::tagsNames() const { return tagsBox_->tagsNames(); }
// A box without a number reads as 0 here, so this value cannot tell an empty box from an entered
// zero.
double TransactionBaseVC::amount() const { return amountBox_->fromAmount().value_or(0.0); }
QString TransactionBaseVC::transactionCurrency() const { return amountBox_->fromCurrency(); }
TransactionBaseVC::CategoryList TransactionBaseVC::categories() const { return categoryBox_->selectedCategories(); }
Date TransactionBaseVC::transactionDate() const { return dateBox_->date(); }
std::vector<ImageListObject> TransactionBaseVC::images() const { return attachImageBox_->imagesArray(); }
QString TransactionBaseVC::cheque() const { return checkBox_->text().value_or(QString()); }

std::vector<TransactionImageSource> TransactionBaseVC::imageSources() const
{
    // Keeps the order shown in the field. Images already stored are passed on as they are, while
    // newly added pictures are encoded as JPG at quality 90. Entries with neither a stored image
    // nor a usable picture are dropped.
    std::vector<TransactionImageSource> out;
    for (const ImageListObject& o : attachImageBox_->imagesArray()) {
        if (o.stored) {
            out.emplace_back(o.stored);
        } else if (o.picture && !o.picture->isNull()) {
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            o.picture->save(&buffer, "JPG", 90);
            out.emplace_back(data);
        }
    }
    return out;
}
QString TransactionBaseVC::memo() const { return notesBox_->text(); }
QString TransactionBaseVC::investmentSymbol() const { return symbolBox_->selectedValue().value_or(QString()); }

// ---- validation, cheques, closing --------------------------------------------------------------

std::vector<TransactionDataSelectorField*> TransactionBaseVC::validateFields()
{
    std::vector<TransactionDataSelectorField*> invalid;
    auto add = [&](TransactionDataSelectorField* f) {
        if (std::find(invalid.begin(), invalid.end(), f) == invalid.end())
            invalid.push_back(f);
    };
    if (transactionAccounts().empty())
        add(accountBox_.get());
    const auto chosen = categories();
    // A category that has children cannot be used for a transaction. One such choice marks the
    // category field, and there is no need to look further.
    for (const auto& c : chosen)
        if (!c->childCategories().empty()) {
            add(categoryBox_.get());
            break;
        }
    // At least one of description, payee and category must be given. If all are missing, all three
    // fields are marked together, and refuseFields recognises this case by finding both
    // description and payee in the list.
    if (!descriptionBox_->isValid() && !payeeBox_->isValid() && chosen.empty()) {
        add(descriptionBox_.get());
        add(payeeBox_.get());
        add(categoryBox_.get());
    }
    const bool zero = NumberFormatHelper::isCurrencyNumberZero(amountBox_->fromAmount(), amountBox_->fromCurrency());
    // Zero is refused as well unless the form allows it, so a box can be valid in itself and still
    // be marked.
    if (!amountBox_->isValid() || (zero && !allowsZeroAmount()))
        add(amountBox_.get());
    if (checksChequeNumbers() && showCheckbook() && !checkBox_->isValid())
        add(checkBox_.get());
    return invalid;
}

void TransactionBaseVC::refuseFields(const std::vector<TransactionDataSelectorField*>& invalid)
{
    DataValidatorHelper::highlightInvalidDataViewArray(invalid);
    // Description and payee appear together only when the rule about the three fields failed, so
    // only that case gets the explaining note. Other refusals end with the highlight.
    auto listed = [&](TransactionDataSelectorField* f) { return std::find(invalid.begin(), invalid.end(), f) != invalid.end(); };
    if (!listed(descriptionBox_.get()) || !listed(payeeBox_.get()))
        return;
    // Under the last of the three shown, so the note covers none of them.
    TransactionDataSelectorField* under = descriptionBox_.get();
    const std::array<TransactionDataSelectorField*, 3> trio{descriptionBox_.get(), payeeBox_.get(), categoryBox_.get()};
    // The last visible one wins: with the category field switched off the note goes under the
    // payee. If none is visible it stays with the description.
    for (TransactionDataSelectorField* f : trio)
        if (f->isVisible())
            under = f;
    FieldRefusal::show(under, LSTR(QStringLiteral("LBL_REFUSED_DESC_PAYEE_CATEGORY")));
}

bool TransactionBaseVC::showCheckbook() const
{
    // Needs exactly one account: with several there would be no single register for the number to
    // belong to.
    const auto accounts = transactionAccounts();
    return accounts.size() == 1 && accounts.front()->enableCheckbookRegister();
}

bool TransactionBaseVC::validateCheckbookNumberForAccount(std::shared_ptr<TLAccount> account)
{
    // True lets the save go on; false means that an alert about a duplicate number has been shown.
    // Without a register or a number there is nothing to check.
    if (!showCheckbook())
        return true;
    const QString text = checkBox_->text().value_or(QString());
    if (text.isEmpty())
        return true;
    // The account selected on the form takes the place of the one passed in.
    const auto accounts = transactionAccounts();
    if (accounts.size() == 1)
        account = accounts.front();
    bool ok = false;
    text.toDouble(&ok);
    // Only numeric entries are compared with the register: "101" is checked, while a text such as
    // "A-12" passes unchecked.
    if (!ok)
        return true;
    auto* facade = TalloraManager::sharedManager();
    if (!facade || !facade->checkCheckbookNumberFromAccount(account, text))
        return true;
    if (ignoreCheckDuplication_)
        return true;
    // When editing, the transaction itself already holds this number in this account. Unchanged
    // number and account are therefore no duplicate; changing either brings the check back.
    if (editMode_ && transactionToEdit_ && transactionToEdit_->checkbookNumber() == text && transactionToEdit_->account() == account)
        return true;
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_DUPLICATE_CHECKBOOK_NUMBER");
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.actionKey = QStringLiteral("BTN_CONTINUE");
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    TransactionAlerts::show(alert);
    return false;
}

std::optional<QString> TransactionBaseVC::checkFieldNeedsNextCheck()
{
    // The same condition as showCheckbook: one account, with a register. Otherwise there is no
    // next number to suggest, and the result is empty, as it is without a manager.
    const auto accounts = transactionAccounts();
    if (accounts.size() != 1 || !accounts.front()->enableCheckbookRegister())
        return std::nullopt;
    auto* facade = TalloraManager::sharedManager();
    if (!facade)
        return std::nullopt;
    return facade->getNextCheckbookNumberFromAccount(accounts.front(), 2);
}

bool TransactionBaseVC::isCurrencySameOnSelectedAccounts() const
{
    // Compares each account with the currency in the amount box, not the accounts with each other:
    // two EUR accounts with USD in the box give false. With no accounts the answer is true.
    const QString from = amountBox_->fromCurrency();
    for (const auto& a : transactionAccounts())
        if (a->currencyName() != from)
            return false;
    return true;
}

bool TransactionBaseVC::checkOnlineAccs() const
{
    for (const auto& a : transactionAccounts())
        if (a->isOnlineAccount())
            return true;
    return false;
}

void TransactionBaseVC::updateDoneButtonTitle()
{
    // The button does not exist before buildView, but a budget set earlier already gets here
    // through fieldDidChanged. More than one category or account means that a split step follows,
    // hence Next in place of Save.
    if (!doneButton_)
        return;
    const bool split = categories().size() > 1 || transactionAccounts().size() > 1;
    doneButton_->setTitle(LSTR(split ? QStringLiteral("BTN_NEXT") : QStringLiteral("BTN_SAVE")));
}

bool TransactionBaseVC::closePopovers()
{
    // Takes the focus from the first of these fields that has it, and returns true to tell the
    // caller that this key press or tap has been used up, so the form itself must stay open.
    for (TransactionDataSelectorField* f : std::initializer_list<TransactionDataSelectorField*>{
             accountBox_.get(), categoryBox_.get(), payeeBox_.get(), descriptionBox_.get()})
        if (f->isFirstResponder()) {
            f->resignFirstResponder();
            return true;
        }
    return false;
}

bool TransactionBaseVC::processKeyPressing(QKeyEvent* event)
{
    if (!event || event->key() != Qt::Key_Escape)
        return false;
    // Escape closes an open picker first; with none open it is the Cancel button.
    if (!closePopovers())
        tapCancel();
    return true;
}

void TransactionBaseVC::tapCancel()
{
    // A first tap with a picker open only closes the picker. After that a form without changes
    // closes straight away, and one with changes asks first.
    if (closePopovers())
        return;
    if (!holdsUnsavedInput()) {
        closeAfterCancel();
        return;
    }
    // The answer to the alert may come after the form is gone, so the action goes through a
    // guarded pointer and does nothing in that case.
    QPointer<TransactionBaseVC> self(this);
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_CLOSE_UNSAVED_TRANSACTION");
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.actionKey = QStringLiteral("BTN_CLOSE");
    alert.window = view()->window();
    alert.action = [self] {
        if (self)
            self->closeAfterCancel();
    };
    TransactionAlerts::show(alert);
}

bool TransactionBaseVC::holdsUnsavedInput() const
{
    // False until a state has been recorded, so a form that never appeared closes without asking.
    return shownState_ && *shownState_ != formState();
}

void TransactionBaseVC::rememberShownState()
{
    // Only the first call counts. updateWithAccounts records the state before writing its values,
    // and the later call from viewDidAppear must not replace it, or the values handed over would
    // no longer count as unsaved.
    if (!shownState_)
        shownState_ = formState();
}

QStringList TransactionBaseVC::formState() const
{
    // Accounts and categories are compared by object identity, which holds while the form is open
    // but means nothing across runs. The "|" entry keeps the two lists apart, so an account alone
    // and a category alone cannot give the same state.
    auto identity = [](const auto& object) { return QString::number(quintptr(object.get()), 16); };
    QStringList state;
    for (const auto& a : transactionAccounts())
        state << identity(a);
    state << QStringLiteral("|");
    for (const auto& c : categories())
        state << identity(c);
    // Tags are joined with a control character that is unlikely in a name, and 17 digits tell any
    // two different amounts apart. The date counts in whole seconds and images by their number.
    state << transactionDescription() << payee() << tagsNames().join(QChar(0x1f)) << QString::number(amount(), 'g', 17)
          << transactionCurrency() << QString::number(transactionDate().timeIntervalSince1970(), 'f', 0)
          << QString::number(images().size()) << cheque() << memo() << investmentSymbol();
    return state;
}

void TransactionBaseVC::closeAfterCancel()
{
    QPointer<TransactionBaseVC> self(this);
    TLDelayedPerform::perform(0.1, [self] {
        if (self)
            self->dismiss();
    });
}

void TransactionBaseVC::dismiss()
{
    if (parent_) {
        // Parent and wish are copied before the parent is told to dismiss, so no member is read
        // after the parent has let go of the form. The old form is dismissed before a new one is
        // asked for.
        auto* p = parent_;
        const bool again = wishCreateNewOnDone_;
        p->transactionContollerNeedDismiss(this);
        if (again)
            p->transactionContollerNeedNewOne(this);
        return;
    }
    TLViewController::dismiss();
}

void TransactionBaseVC::tapAccountHelpButton(View* anchor)
{
    PopoversManager::sharedPopoverManager()->presentPopover(
        PopoverHelpTextController::createPopoverWithText(LSTR(QStringLiteral("ALERT_ACCOUNT_DEPOSIT_HELP"))), anchor, anchor, 4);
}

void TransactionBaseVC::tapTitleHelpButton(View* anchor)
{
    PopoversManager::sharedPopoverManager()->presentPopover(PopoverHelpTextController::createPopoverWithText(QString()), anchor, anchor, 4);
}

void TransactionBaseVC::deleteAndSaveItem(const ObjectPtr& object)
{
    auto* facade = TalloraManager::sharedManager();
    if (!facade || !object)
        return;
    // An object that is not a managed one is not deleted, but the save below still runs and writes
    // whatever else is pending.
    if (auto managed = std::dynamic_pointer_cast<ManagedObject>(object))
        facade->dataAccessor()->deleteManagedObject(managed);
    facade->saveData();
}

bool TransactionBaseVC::stopsForTransactionsGoneElsewhere(const std::vector<std::shared_ptr<Transaction>>& involved)
{
    // Meant to run before a save writes anything: true means that one of the transactions was
    // deleted while the form was open, the user has been told, and the caller has to stop. Null
    // entries are ignored.
    const bool gone = std::any_of(involved.begin(), involved.end(), [](const auto& t) { return t && t->isDeleted(); });
    if (!gone)
        return false;
    logMessage("General", LogLevel::Warning, "Transaction form: a transaction of the save was deleted meanwhile; nothing written");
    showNotSavedAlert(QStringLiteral("ALERT_TRANSACTION_DELETED_ELSEWHERE"));
    return true;
}

void TransactionBaseVC::takeScheduledToExecute(const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    // Expects a handler, since it is used without a check; setScheduledTransactionToExecute tests
    // for null first. A handler without an account empties the account selection.
    scheduled_ = handler;
    auto account = handler->account();
    accountBox_->setSelectedAccounts(account ? AccountList{account} : AccountList{});
    descriptionBox_->setText(handler->desc());
}

void TransactionBaseVC::showNotSavedAlert(const QString& messageKey)
{
    TransactionAlert alert;
    alert.messageKey = messageKey;
    alert.cancelKey = QStringLiteral("BTN_OK");
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    TransactionAlerts::show(alert);
}

TalloraManager* TransactionBaseVC::facadeForValidSave(const QString& analyticsAction)
{
    // Recorded before the check, so refused attempts are counted too. Null tells the caller to
    // stop: either fields were refused, which the user has already been shown, or there is no
    // manager.
    recordCreateTransactionEvent(analyticsAction);
    const auto invalid = validateFields();
    if (!invalid.empty()) {
        refuseFields(invalid);
        return nullptr;
    }
    return TalloraManager::sharedManager();
}

void TransactionBaseVC::afterNewTransactionSaved(const std::shared_ptr<Transaction>& made)
{
    // The pending help waits 0.2 seconds and is dropped if the form goes first. The reminder comes
    // at one second, after the help, and captures nothing from the form, so it runs even when the
    // form has closed.
    if (made && made->status() == TransactionStatus::Uncleared)
        showPendingTransactionHelpOnceInWindowDelayed();
    TLDelayedPerform::perform(1.0, [] { TransactionFormHooks::showOtherPlatformsReminder(); });
}

// ---- multi-edit comparisons --------------------------------------------------------------------

namespace {

// A comparable text of one value of a transaction (the empty text for none).
QString listValue(const std::shared_ptr<Transaction>& t, const QString& key)
{
    // The account's address serves as its text: equal texts mean the same account object, not just
    // the same name.
    if (key == QLatin1String("account")) {
        auto a = t->account();
        return a ? QString::number(quintptr(a.get())) : QString();
    }
    if (key == QLatin1String("desc"))
        return t->desc();
    if (key == QLatin1String("notes"))
        return t->notes();
    if (key == QLatin1String("investmentSymbol"))
        return t->investmentSymbol();
    if (key == QLatin1String("payee"))
        return t->payee() ? t->payee()->name() : QString();
    if (key == QLatin1String("checkbookNumber"))
        return t->checkbookNumber();
    // Fixed to 8 decimals, so amounts that differ only by rounding noise far behind the decimal
    // point compare as equal.
    if (key == QLatin1String("amount"))
        return QString::number(t->amount(), 'f', 8);
    if (key == QLatin1String("tags")) {
        // Sorted and without repeats, so the order in which tags were added does not matter: b, a,
        // a and a, b both become a, b.
        QStringList names = t->tagsNames();
        names.sort();
        names.removeDuplicates();
        return names.join(QChar(0x1f));
    }
    return {};
}

} // namespace

bool TransactionBaseVC::sameValueInListForField(const QString& key) const
{
    if (transactionListToEdit_.empty())
        return true;
    // Comparing each transaction with the first is enough, since equality carries over. A key that
    // listValue does not know gives an empty text for every transaction and so counts as the same
    // value.
    const QString first = listValue(transactionListToEdit_.front(), key);
    return std::all_of(transactionListToEdit_.begin(), transactionListToEdit_.end(),
                       [&](const auto& t) { return listValue(t, key) == first; });
}

bool TransactionBaseVC::sameCurrency() const
{
    if (transactionListToEdit_.empty())
        return true;
    // A transaction without an account counts as having an empty currency: two such transactions
    // match each other, but not one whose account has a currency.
    auto currencyOf = [](const std::shared_ptr<Transaction>& t) { return t->account() ? t->account()->currencyName() : QString(); };
    const QString first = currencyOf(transactionListToEdit_.front());
    return std::all_of(transactionListToEdit_.begin(), transactionListToEdit_.end(), [&](const auto& t) { return currencyOf(t) == first; });
}

bool TransactionBaseVC::sameCategories() const
{
    if (transactionListToEdit_.empty())
        return true;
    const auto first = transactionListToEdit_.front()->categoriesArray();
    for (const auto& t : transactionListToEdit_) {
        const auto cats = t->categoriesArray();
        // Equal size plus membership makes the order irrelevant: food, rent matches rent, food.
        // This relies on a transaction not listing the same category twice.
        if (cats.size() != first.size())
            return false;
        for (const auto& c : cats)
            if (std::find(first.begin(), first.end(), c) == first.end())
                return false;
    }
    return true;
}

// ---- field delegate ----------------------------------------------------------------------------

void TransactionBaseVC::fieldDidChanged(TransactionDataSelectorField* field)
{
    if (field == accountBox_.get()) {
        const auto accounts = transactionAccounts();
        if (!accounts.empty()) {
            // The last chosen account sets the currency. The target is the last receiving account
            // when that section is shown, otherwise the same currency: EUR with a receiving USD
            // account gives EUR to USD, and without one EUR to EUR.
            const QString from = accounts.back()->currencyName();
            amountBox_->setFromCurrency(from);
            const auto to = accountBox_->isToSectionVisible() ? accountBox_->selectedToAccounts() : AccountList{};
            amountBox_->setToCurrency(!to.empty() ? to.back()->currencyName() : from);
        }
        // Conversion is off when several accounts are chosen and one differs from the currency
        // just set: EUR and USD chosen sets USD, the EUR account differs, so it is off. Two EUR
        // accounts leave it on.
        amountBox_->setIsConversionAllowed(!(accounts.size() >= 2 && !isCurrencySameOnSelectedAccounts()));
        updateInvestmentSymbolField();
    } else if (field == amountBox_.get()) {
        // A currency picked for several accounts: each share is converted by
        // the library, the field itself converts nothing.
        const auto accounts = transactionAccounts();
        amountBox_->setIsConversionAllowed(!(accounts.size() >= 2 && !isCurrencySameOnSelectedAccounts()));
    }
    // A full layout is needed because the account decides whether the cheque number and symbol
    // fields are shown.
    updateForms();
    updateDoneButtonTitle();
}

void TransactionBaseVC::transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object)
{
    // A description picked from the history brings its payee and categories along, but only into
    // fields that are still empty, so nothing the user has chosen is overwritten.
    auto item = std::dynamic_pointer_cast<StringHistoryItem>(object);
    if (field != descriptionBox_.get() || !item)
        return;
    if (payeeBox_->payee().isEmpty() && item->payee())
        payeeBox_->setPayee(item->payee()->name());
    if (categoryBox_->selectedCategories().empty()) {
        auto picked = item->categoriesArray();
        // Under a budget only the categories it monitors may be chosen, so the others are filtered
        // out. The result may be empty.
        if (auto budget = transactionBudget())
            picked = budget->monitoredCategoriesFromArray(picked);
        categoryBox_->setSelectedCategories(picked);
    }
}

std::vector<std::shared_ptr<StringHistoryItem>> TransactionBaseVC::transactionDescriptionFieldNeedItems(TransactionDescriptionField* field)
{
    auto account = transactionAccount();
    if (!account || !field)
        return {};
    // The text typed so far narrows the list. The descriptions come from all accounts, though it
    // takes a chosen account to ask for them.
    return TLAccount::filteredHistoryStringsArray(field->text(), account->lastUsedWithdrawDescsArrayFromAllAccounts());
}

// ---- drop target -------------------------------------------------------------------------------

void TransactionBaseVC::dragFileEntered()
{
    if (!attachImageBox_->superview() || attachImageBox_->hidden())
        return;
    // The highlight set here is undone by dragFileExited, which dragFileFinished also calls, so it
    // does not outlast the drag.
    dropHighlighted_ = true;
    attachImageBox_->setAlpha(0.6);
    showExtendedFields(false);
}

void TransactionBaseVC::dragFileExited()
{
    dropHighlighted_ = false;
    attachImageBox_->setAlpha(1.0);
}

void TransactionBaseVC::dragFileFinished(const QString& path)
{
    // Done before any check, so the highlight is cleared even when the file turns out to be
    // unusable.
    dragFileExited();
    // Only a field taken off the form refuses the file. One merely folded away with the extended
    // fields accepts it, and showExtendedFields at the end opens it so the user sees the new
    // picture.
    if (path.isEmpty() || !attachImageBox_->superview())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    // Whether the content decodes decides, not the file name's ending. Anything else is dropped
    // with a log entry that leaves out the path.
    if (QImage::fromData(data).isNull()) {
        logMessage("General", LogLevel::Info, "Dropped file is no image");
        return;
    }
    // The list is fetched, extended and set again as a whole, so the images already attached stay
    // in front of the new one.
    auto images = attachImageBox_->imagesArray();
    images.push_back(ImageListObject::fromPicture(QImage::fromData(data)));
    attachImageBox_->setImagesArray(images);
    showExtendedFields(false);
}

void TransactionBaseVC::recordCreateTransactionEvent(const QString& action, const QString& label)
{
    AnalyticsHelper::sharedInstance().recordCachedEventWithCategory(QStringLiteral("Create Transaction"), action, label);
}
