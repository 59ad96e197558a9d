/*
 * Shows a split as table rows, each with a slider, an amount box and a lock switch, and carries
 * the user's changes to the rules in SplitPaymentRows. A cell reports to its owner table; the
 * table changes the rules, writes the stored amounts back into the cells and then tells its
 * delegate. The rules may cap or refuse an amount, so what a cell shows after a change comes from
 * them and not from the input. Because those writes touch the controls being used, the cell guards
 * against slider echoes and restores the text and caret of the box being typed in. The account and
 * category tables at the end supply rows, names and starting amounts.
 */
#include "app/transactions/forms/SplitPaymentTables.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSlider>
#include <algorithm>
#include <cmath>

// ---- slider ------------------------------------------------------------------------------------

PaymentSlider::PaymentSlider(const Rect& frame) : Control(frame)
{
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, kMaximum);
    slider_->setGeometry(0, 0, int(frame.size.width), int(frame.size.height));
    // The callbacks are looked up when the signal arrives, so they can be assigned after
    // construction or left empty.
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        if (onPress)
            onPress();
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        if (onRelease)
            onRelease();
    });
    connect(slider_, &QSlider::valueChanged, this, [this] {
        // Values set by code also emit valueChanged. Without this flag, writing an amount into the
        // slider would come back as a drag and change the split again.
        if (!settingInCode_ && onDrag)
            onDrag();
    });
}

double PaymentSlider::doubleValue() const
{
    return slider_->value();
}

void PaymentSlider::setDoubleValue(double v)
{
    settingInCode_ = true;
    // Clamping comes before rounding to a step, so a share below zero shows as the left end and
    // one above the total as the right end.
    slider_->setValue(int(std::lround(std::clamp(v, 0.0, double(kMaximum)))));
    settingInCode_ = false;
}

void PaymentSlider::resizeEvent(QResizeEvent* e)
{
    Control::resizeEvent(e);
    slider_->setGeometry(0, 0, QWidget::width(), QWidget::height());
}

// ---- amount box --------------------------------------------------------------------------------

PaymentAmountTextField::PaymentAmountTextField(const Rect& frame) : TLNumberField(frame)
{
    if (lineEdit())
        lineEdit()->installEventFilter(this);
}

bool PaymentAmountTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit()) {
        // The filter only watches: both events still go on to the base class, so editing and focus
        // work as in any other number box.
        if (event->type() == QEvent::FocusIn && onBecomeFirstResponder)
            onBecomeFirstResponder();
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab && onTabReleased)
            onTabReleased();
    }
    return TLNumberField::eventFilter(watched, event);
}

// ---- row ---------------------------------------------------------------------------------------

SplitPaymentTableViewCell::SplitPaymentTableViewCell() : TLTableViewCell({0, 0, 520, 38})
{
    icon_ = new TLImageView({8, 11, 16, 16});
    addSubview(icon_);
    nameLabel_ = TextField::label(QString(), {28, 9, 170, 20});
    nameLabel_->setTextColor(QColor(110, 114, 120));
    addSubview(nameLabel_);
    slider_ = new PaymentSlider({204, 8, 150, 22});
    addSubview(slider_);
    amountField_ = new PaymentAmountTextField({362, 7, 100, 24});
    addSubview(amountField_);
    lockButton_ = new platform::ui::Button({468, 7, 48, 24}, platform::ui::Button::Type::Switch);
    lockButton_->setTitle(LSTR(QStringLiteral("LBL_LOCK")));
    addSubview(lockButton_);
    // The switch is as wide as its title needs in the user's language; the
    // slider gives up what it takes beyond the English layout.
    const platform::ui::Rect lockFrame = lockButton_->frame();
    lockButton_->sizeToFit();
    // The gain is capped at 90, which leaves the slider at least 60 wide. A switch needing 70
    // takes 22 more: the slider shrinks to 128, the amount box moves to 340 and the switch to 446,
    // and the right edge stays at 516.
    const double giveUp = std::min(90.0, std::max(0.0, std::ceil(lockButton_->width()) - lockFrame.width()));
    // sizeToFit has changed the frame, so the standard one is put back for titles that fit into
    // it.
    lockButton_->setFrame(lockFrame);
    if (giveUp > 0) {
        slider_->setFrame({204, 8, 150 - giveUp, 22});
        amountField_->setFrame({362 - giveUp, 7, 100, 24});
        lockButton_->setFrame({468 - giveUp, 7, 48 + giveUp, 24});
    }

    amountField_->onBecomeFirstResponder = [this] { openSession(); };
    amountField_->onTabReleased = [this] {
        if (owner)
            owner->cellWantFocusNextAmountCell(this);
    };
    amountField_->setTextDidChangeObserver([this](TLNumberField*) { textChanged(); });
    amountField_->setTextDidEndEditingObserver([this](TLNumberField*) { textEnded(); });
    slider_->onPress = [this] { openSession(); };
    // Letting go ends the drag, but the session in the rules stays open until another row is
    // edited or the total is about to change.
    slider_->onRelease = [this] { reallyEditing_ = false; };
    slider_->onDrag = [this] { sliderDragged(); };
    // The button already has its new state here. If the table refuses it, or there is no owner,
    // setIsLock puts the switch back to the last accepted state.
    lockButton_->setHandler([this](platform::ui::Control*) {
        const bool wanted = lockButton_->state() == platform::ui::Button::On;
        const bool allowed = owner && owner->cellDidChangeLockOption(this, wanted);
        setIsLock(allowed ? wanted : isLock_);
    });
}

// Currency and total must be stored before setAmount, which needs them for the text and the slider
// position. Passing the cell itself as the source matches neither control, so both are written.
// The remembered typed text is dropped, and textChanged sets it again afterwards.
void SplitPaymentTableViewCell::show(const QString& name, double amount, double total, const QString& currency, long row)
{
    currency_ = currency;
    typedText_.clear();
    amountField_->setCurrency(currency);
    row_ = row;
    nameLabel_->setStringValue(name);
    total_ = total;
    setAmount(amount, this);
}

void SplitPaymentTableViewCell::setIsLock(bool locked)
{
    isLock_ = locked;
    lockButton_->setState(locked ? platform::ui::Button::On : platform::ui::Button::Off);
}

QString SplitPaymentTableViewCell::formatedAmountStr(double amount) const
{
    return NumberFormatHelper::stringFromCurrencyNumber(amount, currency_, changeFromField_);
}

void SplitPaymentTableViewCell::setAmount(double amount, QObject* source)
{
    // The control the change came from is left alone, so typing is not overwritten by formatted
    // text and a drag is not moved by its own value.
    if (source != amountField_)
        amountField_->setStringValue(formatedAmountStr(amount));
    // The slider shows the row's share of the total: 25 of 100 stands at a quarter, and so does
    // -25 of -100. A total of zero would divide by zero, so the slider goes to its left end.
    if (source != slider_)
        slider_->setDoubleValue(total_ != 0 ? slider_->maxValue() * amount / total_ : 0);
}

void SplitPaymentTableViewCell::resetEditingProperties()
{
    reallyEditing_ = false;
}

// The table's answer is not used here: when the rules refuse the session they raise the alert
// themselves, and a later amount is checked again by changeAmount.
void SplitPaymentTableViewCell::openSession()
{
    reallyEditing_ = true;
    if (owner)
        owner->cellWantChangeSplitedPayment(this);
}

double SplitPaymentTableViewCell::sliderAmount() const
{
    // The slider has a step per thousandth of the total: what it gives is
    // rounded to the currency, a typed amount never goes through it.
    return NumberFormatHelper::roundDouble(total_ * slider_->doubleValue() / slider_->maxValue(), currency_);
}

double SplitPaymentTableViewCell::storedAmount() const
{
    // The cell may still have a row number beyond the current rows, so the range is tested before
    // reading; the fallback is 0.
    return owner && row_ >= 0 && row_ < owner->rows().count() ? owner->rows().amountAt(row_) : 0.0;
}

void SplitPaymentTableViewCell::refuseTyped()
{
    changeFromField_ = false;
    // The text the user typed last for the amount the row keeps, else that amount.
    const auto typed = NumberFormatHelper::currencyNumberFromString(typedText_);
    // With a total of 100, typing 10 and then another 0 asks for 100 and is refused. The stored
    // amount is still 10, so the box gets back the typed "10" and not a formatted version. If the
    // rules had changed the amount, the stored one is shown.
    const bool typedHolds = !typedText_.isEmpty() && typed
        && NumberFormatHelper::roundDouble(*typed, currency_) == NumberFormatHelper::roundDouble(storedAmount(), currency_);
    amountField_->refuse(typedHolds ? typedText_ : formatedAmountStr(storedAmount()));
}

void SplitPaymentTableViewCell::textChanged()
{
    if (!owner)
        return;
    // Typing can arrive while another row holds the session. Opening it here closes that one
    // first, so the right row is locked.
    if (owner->rows().currEditingRow() != row_)
        openSession();
    const QString text = amountField_->stringValue();
    const QString sep = NumberFormatHelper::currencyNumberFormatter().decimalSeparator();
    QLineEdit* edit = amountField_->lineEdit();
    const bool caretAtEnd = !edit || edit->cursorPosition() >= text.size();
    bool apply = true;
    // "12." and "12.0" are steps on the way to a longer number, and typed key by key their value
    // was already applied at "12". Writing the amount back now could disturb the unfinished text.
    // In POS style a trailing zero is applied at once; with the caret inside the text nothing is
    // held back.
    if (caretAtEnd && !text.isEmpty()) {
        if (text.endsWith(sep))
            apply = false;
        else if (text.endsWith(QLatin1Char('0')) && text.contains(sep))
            apply = amountField_->usesPOSStyle();
    }
    if (!apply)
        return;
    const double v = text.isEmpty() ? 0.0 : amountField_->numberValue().value_or(0.0);
    // Absolute values make the limit work for negative totals too. Reaching the total is already
    // too much, since the other rows need a share; with a total of zero, every amount that gets
    // here is refused.
    if (std::fabs(total_) <= std::fabs(v)) {
        // The row alone would reach the total: the keystroke is refused and
        // the row keeps the amount it had.
        refuseTyped();
        return;
    }
    changeFromField_ = !amountField_->usesPOSStyle();
    setAmount(v, amountField_);
    // The caret is noted before the table is told, because the call below shows this cell again
    // and replaces the text.
    const int caret = edit ? edit->cursorPosition() : 0;
    owner->cellDidChangeSplitedPayment(this, v, true);
    changeFromField_ = false;
    // The rows were shown again from the stored amounts; the row typed in
    // keeps the user's text while it holds what was typed (a 0 is stored as
    // one unit, the box still shows the 0).
    const double stored = storedAmount();
    const double unit = std::pow(0.1, CurrenciesHelper::numberOfDigitsForCurrencyCode(currency_));
    // The small factor on the unit absorbs floating-point noise when an entered 0 has been stored
    // as one unit.
    const bool keptTyped = NumberFormatHelper::roundDouble(stored, currency_) == NumberFormatHelper::roundDouble(v, currency_)
        || (v == 0 && std::fabs(stored) <= unit * 1.000001);
    if (keptTyped && amountField_->stringValue() != text) {
        amountField_->setStringValue(text);
        if (edit)
            edit->setCursorPosition(std::min<int>(caret, int(text.size())));
    }
    // Set last, because showing the cell again has cleared it. It stays empty when the rules
    // stored something else, so refuseTyped then falls back to the stored amount.
    typedText_ = keptTyped ? text : QString();
}

void SplitPaymentTableViewCell::textEnded()
{
    reallyEditing_ = false;
    const QString text = amountField_->stringValue();
    // Text that doesn't read as a number is cut down to its decimal characters, and the rules are
    // not told about it.
    if (!text.isEmpty() && !amountField_->numberValue()) {
        amountField_->setStringValue(MacStringsHelper::decimalNumberCharsOnlyFromString(text));
        return;
    }
    // Account rows send their final amount once more, which also covers a text such as "12.50"
    // that textChanged held back. The warning is off, so leaving a box raises no alert; an empty
    // box or a zero changes nothing.
    if (owner && owner->kind() == SplitPaymentRows::Kind::Accounts) {
        const double v = amountField_->numberValue().value_or(0.0);
        if (v != 0 && std::fabs(total_) > std::fabs(v))
            owner->cellDidChangeSplitedPayment(this, v, false);
        else if (v != 0)
            refuseTyped();
    }
}

void SplitPaymentTableViewCell::sliderDragged()
{
    if (!owner)
        return;
    // The slider can also move without being pressed, for instance by the keyboard. With no
    // editing under way, it is put back to the amount in the box.
    if (!reallyEditing_) {
        setAmount(amountField_->numberValue().value_or(0.0), amountField_);
        return;
    }
    const double v = sliderAmount();
    // The box follows the drag at once, then the rules may correct it. Dragged to the end in a
    // free two-row split of 100, the row is stored as 99.99 and the cell is shown again with that.
    setAmount(v, slider_);
    owner->cellDidChangeSplitedPayment(this, v, true);
}

// ---- table -------------------------------------------------------------------------------------

SplitPaymentTableViewController::SplitPaymentTableViewController(SplitPaymentRows::Kind kind) : rows_(kind), kind_(kind)
{
    // The rules know nothing of windows; they call this handler, and the table decides when and
    // where the alert appears.
    rows_.setAlertHandler([this] { scheduleUnlockAlert(); });
}

void SplitPaymentTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    if (tableView()) {
        tableView()->setDrawsBackground(false);
        if (auto* scroll = tableView()->enclosingScrollView())
            scroll->setDrawsBackground(false);
        tableView()->reloadData();
    }
}

QString SplitPaymentTableViewController::alertKey() const
{
    return kind_ == SplitPaymentRows::Kind::Accounts ? QStringLiteral("ALERT_SPLIT_UNLOCK_ONE_MORE_ACCOUNT")
                                                     : QStringLiteral("ALERT_SPLIT_UNLOCK_ONE_MORE_CATEGORY");
}

void SplitPaymentTableViewController::scheduleUnlockAlert()
{
    // The table may be gone before the delay ends, so it is held weakly and the key is copied now.
    // In that case the alert appears without a window.
    QPointer<SplitPaymentTableViewController> self(this);
    const QString key = alertKey();
    TLDelayedPerform::perform(0.2, [self, key] {
        TransactionAlert alert;
        alert.messageKey = key;
        alert.cancelKey = QStringLiteral("BTN_DISMISS");
        alert.dismissed = [self] {
            // Until this runs, beginSession and changeAmount raise no further alert.
            if (self)
                self->rows_.alertDismissed();
        };
        alert.window = self && self->isViewLoaded() ? self->view()->window() : nullptr;
        TransactionAlerts::show(alert);
    });
}

long SplitPaymentTableViewController::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return rows_.count();
}

View* SplitPaymentTableViewController::createTableCellViewForRow(long, const QString&)
{
    auto* cell = new SplitPaymentTableViewCell();
    cell->owner = this;
    return cell;
}

void SplitPaymentTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = qobject_cast<SplitPaymentTableViewCell*>(view);
    // A row past the end of the rules has no amount to read, and amountAt does no range check of
    // its own.
    if (!cell || path.row >= rows_.count())
        return;
    cell->owner = this;
    cell->show(rowName(path.row), rows_.amountAt(path.row), rows_.total(), rows_.currencyName(), path.row);
    cell->iconImageView()->setWithImageName(rowIcon(path.row));
    cell->setIsLock(rows_.isShownLocked(path.row));
    cell->resetEditingProperties();
}

SplitPaymentTableViewCell* SplitPaymentTableViewController::cellForRow(long row) const
{
    // Gives null without a table or when the row has no cell at the moment, so callers test the
    // result.
    return tableView() ? qobject_cast<SplitPaymentTableViewCell*>(tableView()->cellForRowAtIndex(row)) : nullptr;
}

void SplitPaymentTableViewController::reshowRows(bool skipLocked)
{
    for (long r = 0; r < rows_.count(); ++r) {
        auto* cell = cellForRow(r);
        // With skipLocked, touched rows keep what they show, except the row being edited, whose
        // amount may just have changed.
        if (!cell || (skipLocked && rows_.isTouched(r) && r != rows_.currEditingRow()))
            continue;
        cell->show(rowName(r), rows_.amountAt(r), rows_.total(), rows_.currencyName(), r);
        cell->setIsLock(rows_.isShownLocked(r));
    }
}

void SplitPaymentTableViewController::tellDelegate()
{
    if (delegate_)
        delegate_->splitPaymentDidChange(this);
}

bool SplitPaymentTableViewController::cellWantChangeSplitedPayment(SplitPaymentTableViewCell* cell)
{
    // Read before beginSession, which replaces the current row. The row left behind may have been
    // locked or freed by that call, so its switch is updated from the rules.
    const long before = rows_.currEditingRow();
    const bool ok = rows_.beginSession(cell->row());
    if (before >= 0 && before != cell->row())
        if (auto* prev = cellForRow(before))
            prev->setIsLock(rows_.isShownLocked(before));
    cell->setIsLock(false);
    return ok;
}

void SplitPaymentTableViewController::cellDidChangeSplitedPayment(SplitPaymentTableViewCell* cell, double amount, bool warning)
{
    // The answer is not needed: after a refusal, showing the rows again brings back the stored
    // amount, and the delegate is told either way.
    rows_.changeAmount(cell->row(), amount, warning);
    reshowRows();
    tellDelegate();
}

bool SplitPaymentTableViewController::cellDidChangeLockOption(SplitPaymentTableViewCell* cell, bool locked)
{
    // Locking moves no amounts, so no other row is shown again; the cell sets its own switch from
    // the answer.
    return rows_.changeLock(cell->row(), locked);
}

void SplitPaymentTableViewController::focusRow(long row)
{
    if (!tableView() || row < 0 || row >= rows_.count())
        return;
    // Scrolling comes first, because a row out of view may have no cell to focus.
    tableView()->scrollRowToVisible(row);
    if (auto* cell = cellForRow(row)) {
        if (auto* w = cell->window())
            w->makeFirstResponder(cell->paymentAmountField());
        if (auto* edit = cell->paymentAmountField()->lineEdit()) {
            edit->setFocus(Qt::TabFocusReason);
            edit->selectAll();
        }
    }
}

void SplitPaymentTableViewController::cellWantFocusNextAmountCell(SplitPaymentTableViewCell* cell)
{
    const long r = cell->row();
    // In a table of three rows, Tab goes from 0 to 1 to 2 and then to the first row of the other
    // split table, if the delegate names one, else back to row 0.
    if (r == rows_.count() - 1) {
        if (auto* other = delegate_ ? delegate_->otherSplitTable(this) : nullptr) {
            other->focusRow(0);
            return;
        }
        focusRow(0);
        return;
    }
    focusRow(r + 1);
}

bool SplitPaymentTableViewController::refreshTotalAmount(double total)
{
    // Compared before the rules take the new total. A smaller total frees every row and replaces
    // all amounts, so the table is reloaded.
    const bool wasLess = total < rows_.total();
    const bool ok = rows_.refreshTotalAmount(total);
    if (wasLess && tableView())
        tableView()->reloadData();
    reshowRows(kind_ == SplitPaymentRows::Kind::Categories);
    if (ok)
        tellDelegate();
    return ok;
}

bool SplitPaymentTableViewController::refreshAmount(double total)
{
    // Noted before the call, which may itself free rows. With no free row the change is refused,
    // and every row is then shown again from the kept amounts.
    const bool anyFree = rows_.unTouchedCount() > 0;
    const bool ok = rows_.refreshAmount(total);
    reshowRows(kind_ == SplitPaymentRows::Kind::Categories && anyFree);
    if (ok)
        tellDelegate();
    return ok;
}

void SplitPaymentTableViewController::wantRefreshAmount()
{
    // The row must be read first, because ending the session clears it; its switch then shows
    // whether the edit locked it.
    const long r = rows_.currEditingRow();
    rows_.wantRefreshAmount();
    if (auto* cell = cellForRow(r))
        cell->setIsLock(rows_.isShownLocked(r));
}

// ---- accounts and categories -------------------------------------------------------------------

void AccountsSplitPaymentTableViewController::setAccounts(const std::vector<std::shared_ptr<TLAccount>>& accounts, double total,
                                                        const QString& currencyName)
{
    accounts_ = accounts;
    // No amounts are passed, so accounts start from equal shares. The rules are filled before the
    // view is loaded, since loading it already reads the rows.
    rows_.setUp(long(accounts.size()), total, currencyName);
    view();
    if (tableView())
        tableView()->reloadData();
    tellDelegate();
}

QString AccountsSplitPaymentTableViewController::rowName(long row) const
{
    return row < long(accounts_.size()) ? accounts_[size_t(row)]->name() : QString();
}

std::vector<std::shared_ptr<TLCategory>> CategoriesFlatSplitPaymentTableViewController::treeOrdered(
    const std::vector<std::shared_ptr<TLCategory>>& given)
{
    if (given.empty())
        return {};
    // The last category decides the type for the whole list, so a mixed list would lose the
    // categories of the other type. The list must hold no null at its end.
    const int type = given.back()->type() == CategoryType::Expense ? 1 : 2;
    std::vector<std::shared_ptr<TLCategory>> out;
    auto* facade = TalloraManager::sharedManager();
    if (!facade)
        return given;
    // The result follows the manager's order, not the given one, and leaves out categories the
    // manager doesn't return. Without a manager the given order is kept.
    for (const auto& o : facade->getAllCategoriesWithType(type))
        if (auto c = std::dynamic_pointer_cast<TLCategory>(o); c && std::find(given.begin(), given.end(), c) != given.end())
            out.push_back(c);
    return out;
}

void CategoriesFlatSplitPaymentTableViewController::setCategories(const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                                 const std::vector<double>& money, double total,
                                                                 const QString& currencyName)
{
    if (categories.empty()) {
        categories_.clear();
        view();
        if (tableView())
            tableView()->reloadData();
        tellDelegate();
        return;
    }
    categories_ = treeOrdered(categories);
    std::vector<double> amounts;
    // The money is parallel to the categories as given, so each amount is looked up by its
    // category's old position. Given B, A with 30, 70 and the tree order A, B, the rows get 70,
    // 30. If the sizes differ, the amounts stay empty and the split starts with equal shares.
    if (money.size() == categories.size()) {
        for (const auto& c : categories_) {
            const auto at = std::find(categories.begin(), categories.end(), c) - categories.begin();
            amounts.push_back(money[size_t(at)]);
        }
    }
    // The rules scale the amounts to the total: 70 and 30 with a total of 200 become 140 and 60.
    rows_.setUp(long(categories_.size()), total, currencyName, amounts);
    view();
    if (tableView())
        tableView()->reloadData();
    tellDelegate();
}

QString CategoriesFlatSplitPaymentTableViewController::rowName(long row) const
{
    return row < long(categories_.size()) ? categories_[size_t(row)]->name() : QString();
}

QString CategoriesFlatSplitPaymentTableViewController::rowIcon(long row) const
{
    return row < long(categories_.size()) ? categories_[size_t(row)]->imageFileName() : QString();
}
