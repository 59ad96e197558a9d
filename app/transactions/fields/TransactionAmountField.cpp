/*
 * Edits an amount in one currency and, when a second currency is involved, the exchange rate and
 * the converted amount too. The three values are tied by to = from * rate. A new from amount, rate
 * or currency moves the to amount, while a typed to amount moves either the from amount or the
 * rate. The text-change methods for from and rate take the box that was typed in, or null when the
 * stored value is already right and the box must not be read. awaitingRate_ marks a currency pair
 * without a known rate, which isValid refuses.
 */
#include "app/transactions/fields/TransactionAmountField.h"

#include "app/toolkit/PopoversManager.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"

#include <QEvent>
#include <QLineEdit>
#include <cmath>

using namespace platform::ui;

namespace {

constexpr double kRow = 35;

// One source serves all amount fields in the process. While it is empty, tapRefreshRate asks
// CurrencyConverter instead.
TransactionAmountField::RateSource& rateSource()
{
    static TransactionAmountField::RateSource source;
    return source;
}

std::shared_ptr<AppSettings> userSettings()
{
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    return user ? user->appSettings() : nullptr;
}

// Hears the start of editing in a box (it takes the keyboard).
class BeginEditingFilter : public QObject {
public:
    BeginEditingFilter(QObject* parent, std::function<void()> begin) : QObject(parent), begin_(std::move(begin)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The event is merely observed; returning false lets the line edit take the focus as
        // usual.
        if (e->type() == QEvent::FocusIn && begin_)
            begin_();
        return false;
    }

private:
    std::function<void()> begin_;
};

} // namespace

void TransactionAmountField::setRateSource(RateSource source)
{
    rateSource() = std::move(source);
}

double TransactionAmountField::smallestUnitOfCurrency(const QString& code)
{
    // Two digits give 0.01, no digits give 1.
    return 1.0 / std::pow(10.0, CurrenciesHelper::numberOfDigitsForCurrencyCode(code));
}

TransactionAmountField::TransactionAmountField() : TransactionDataSelectorField({0, 0, 400, 105}) {}

TransactionAmountField::~TransactionAmountField()
{
    closePickerAsFieldGoes(currencyPopover_.get());
}

void TransactionAmountField::buildLayout()
{
    const double w = width();
    addTitleLabel();
    QPointer<TransactionAmountField> self(this);
    // All three boxes get the same handlers, and controlTextDidChange tells them apart by pointer.
    // The focus filter is a child of the line edit, so it is deleted together with it.
    auto makeBox = [&](View* parent, const Rect& r) {
        auto* box = new TLNumberField(r);
        box->setAutoresizingMask(WidthSizable);
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        parent->addSubview(box);
        box->setTextDidChangeObserver([self](TLNumberField* b) {
            if (self)
                self->controlTextDidChange(b);
        });
        box->setTextDidEndEditingObserver([self](TLNumberField* b) {
            if (self)
                self->controlTextDidEndEditing(b);
        });
        if (QLineEdit* edit = box->lineEdit()) {
            QPointer<TLNumberField> boxPtr(box);
            edit->installEventFilter(new BeginEditingFilter(edit, [self, boxPtr] {
                if (self && boxPtr)
                    self->controlTextDidBeginEditing(boxPtr);
            }));
        }
        return box;
    };
    // At width 400 the boxes are 172 wide, from 130 to 302, and the 80 points for the button or
    // code start at 308.
    const double boxWidth = w - 130 - 12 - 86;
    fromBox_ = makeBox(this, {130, 4, boxWidth, kRow - 8});
    auto* currency = new FieldPopUpButton({w - 12 - 80, 0, 80, kRow});
    currency->setAutoresizingMask(MinXMargin);
    addSubview(currency);
    currencyBtn_ = currency;
    currency->setHandler([self](Control* c) {
        if (self)
            self->tapCurrencyBtn(c);
    });

    auto* rateRow = new TLView({0, kRow, w, kRow});
    rateRow->setFlipped(true);
    rateRow->setAutoresizingMask(WidthSizable);
    addSubview(rateRow);
    rateRow_ = rateRow;
    auto* rateTitle = TextField::label(QString(), {12, 0, 110, kRow});
    rateTitle->setTextColor(QColor(90, 90, 90));
    rateTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rateRow->addSubview(rateTitle);
    exchangeTitle_ = rateTitle;
    rateBox_ = makeBox(rateRow, {130, 4, boxWidth, kRow - 8});
    auto* refresh = new Button({w - 12 - 80, 4, 80, kRow - 8});
    refresh->setAutoresizingMask(MinXMargin);
    rateRow->addSubview(refresh);
    refreshBtn_ = refresh;
    refresh->setHandler([self](Control* c) {
        if (self)
            self->tapRefreshRate(c);
    });

    auto* toRow = new TLView({0, 2 * kRow, w, kRow});
    toRow->setFlipped(true);
    toRow->setAutoresizingMask(WidthSizable);
    addSubview(toRow);
    toRow_ = toRow;
    auto* toTitle = TextField::label(QString(), {12, 0, 118, kRow});
    toTitle->setTextColor(QColor(90, 90, 90));
    toTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    toRow->addSubview(toTitle);
    toTitleLbl_ = toTitle;
    toBox_ = makeBox(toRow, {130, 4, boxWidth, kRow - 8});
    auto* toCurrency = TextField::label(QString(), {w - 12 - 80, 0, 80, kRow});
    toCurrency->setAutoresizingMask(MinXMargin);
    toCurrency->setAlignment(Qt::AlignCenter);
    toRow->addSubview(toCurrency);
    toCurrencyLbl_ = toCurrency;
}

void TransactionAmountField::localize()
{
    std::shared_ptr<AppSettings> settings = userSettings();
    setFromCurrency(settings ? settings->defaultCurrency() : QString());
    setToCurrency(fromCurrency_);
    const QString amount = LSTR(QStringLiteral("LBL_SORT_TYPE4"));
    setTitle(amount);
    toAmountPartText_ = amount;
    if (toTitleLbl_)
        toTitleLbl_->setStringValue(amount);
    if (fromBox_)
        fromBox_->setPlaceholder(amount);
    if (exchangeTitle_)
        exchangeTitle_->setStringValue(LSTR(QStringLiteral("LBL_TRANSFER_LBL6")));
    if (refreshBtn_)
        refreshBtn_->setTitle(LSTR(QStringLiteral("BTN_REFRESH_RATE")));
    const QVariant pos = settings ? settings->usePOSInputStyle() : QVariant();
    const bool posOn = pos.isValid() && pos.toBool();
    for (TLNumberField* b : {fromBox_.data(), toBox_.data(), rateBox_.data()})
        if (b)
            b->setDoNotUsePOSStyle(!posOn);
    // setFromAmount sends did-change, so in POS style the delegate hears from the field while it
    // is still being localized.
    if (posOn) {
        setFromAmount(0.0);
        setToAmount(0.0);
    }
    // This has to follow the loop above, which may just have turned POS style on for the rate box.
    if (rateBox_) {
        rateBox_->setFractionDigitsCount(6);
        rateBox_->setDoNotUsePOSStyle(true);
    }
    // A later setAllowsNegative gives the minus back to the two amount boxes and leaves the rate
    // box without one, so it has to be called after localize.
    for (TLNumberField* b : {fromBox_.data(), toBox_.data(), rateBox_.data()})
        if (b)
            b->setHasMinus(false);
    setIsCurrencyBtnActive(true);
    layOutRows(isCurrencySame());
}

// --- values ----------------------------------------------------------------

void TransactionAmountField::showFromAmount()
{
    if (!fromBox_)
        return;
    if (!fromAmount_) {
        fromBox_->setStringValue(QString());
        return;
    }
    fromBox_->setStringValue(fromBox_->textForNumber(*fromAmount_));
}

void TransactionAmountField::setFromAmount(Number amount)
{
    if (amount && *amount == 0)
        amount = 0.0;  // -0 is stored as 0
    fromAmount_ = amount;
    showFromAmount();
    // Null makes it use the amount just stored instead of reading it back from the box. The call
    // then updates the to amount and sends did-change, so setting the amount in code notifies as
    // well.
    fromAmountTextFieldChange(nullptr);
}

void TransactionAmountField::setToAmount(Number amount)
{
    toAmount_ = amount;
    // While the user types in the to box its text is left alone, since reformatting would change
    // it under the cursor; toAmount_ still takes the new value.
    if (toBox_ && !typingToAmount_)
        toBox_->setStringValue(amount ? NumberFormatHelper::formatTextFieldNumber(*amount, toCurrency_) : QString());
    if (amount)
        awaitingRate_ = false;
}

void TransactionAmountField::setExchangeRate(Number rate)
{
    // The box shows six digits but the stored rate keeps its full precision: 2/3 appears as
    // 0.666667 and is not rounded in calculations. The amounts are not recalculated here.
    exchangeRate_ = rate;
    if (rateBox_)
        rateBox_->setStringValue(rate ? NumberFormatHelper::formatNumber(*rate, 6) : QString());
}

void TransactionAmountField::setFromCurrency(const QString& code)
{
    fromCurrency_ = code;
    if (currencyBtn_)
        currencyBtn_->setTitle(code);
    if (fromBox_ && !code.isEmpty())
        fromBox_->setCurrency(code);
    // The rate of the old pair, even a typed one, no longer applies, so it is replaced and the to
    // amount recalculated.
    tapRefreshRate(nullptr);
}

void TransactionAmountField::setToCurrency(const QString& code)
{
    toCurrency_ = code;
    if (toTitleLbl_)
        toTitleLbl_->setStringValue(notAddCurrency_ ? toAmountPartText_ : toAmountPartText_ + QStringLiteral(" (%1)").arg(code));
    if (toBox_ && !code.isEmpty())
        toBox_->setCurrency(code);
    if (toCurrencyLbl_)
        toCurrencyLbl_->setStringValue(code);
    tapRefreshRate(nullptr);
}

QString TransactionAmountField::placeholder() const { return fromBox_ ? fromBox_->placeholder() : QString(); }
void TransactionAmountField::setPlaceholder(const QString& p)
{
    if (fromBox_)
        fromBox_->setPlaceholder(p);
}

void TransactionAmountField::setIsCurrencyEnabled(bool enabled)
{
    currencyEnabled_ = enabled;
    if (!currencyBtn_ || !fromBox_)
        return;
    currencyBtn_->setHidden(!enabled);
    // The box takes over the room of the hidden button: at width 400 that is 308 - 130 + 80 = 258,
    // so it ends at 388.
    if (!enabled)
        fromBox_->setWidth(currencyBtn_->x() - fromBox_->x() + currencyBtn_->width());
}

void TransactionAmountField::setIsCurrencyBtnActive(bool active)
{
    currencyBtnActive_ = active;
    if (currencyBtn_)
        currencyBtn_->setEnabled(active);
}

void TransactionAmountField::setAllowsNegative(bool allows)
{
    allowsNegative_ = allows;
    for (TLNumberField* b : {fromBox_.data(), toBox_.data()})
        if (b)
            b->setHasMinus(allows);
}

bool TransactionAmountField::allowDecimals() const { return fromBox_ && fromBox_->hasDot(); }

void TransactionAmountField::setAllowDecimals(bool allow)
{
    for (TLNumberField* b : {fromBox_.data(), toBox_.data()}) {
        if (!b)
            continue;
        b->setHasDot(allow);
        if (!allow)
            b->setFractionDigitsCount(0);
    }
}

bool TransactionAmountField::trimZeros() const
{
    return (fromBox_ && fromBox_->trimZeros()) || (toBox_ && toBox_->trimZeros());
}

void TransactionAmountField::setTrimZeros(bool trim)
{
    for (TLNumberField* b : {fromBox_.data(), toBox_.data()})
        if (b)
            b->setTrimZeros(trim);
}

void TransactionAmountField::setFractionDigitsCount(int count)
{
    for (TLNumberField* b : {fromBox_.data(), toBox_.data()})
        if (b)
            b->setFractionDigitsCount(count);
}

void TransactionAmountField::setClassicFractionDigitsCount(int count)
{
    for (TLNumberField* b : {fromBox_.data(), toBox_.data()})
        if (b)
            b->setClassicFractionDigitsCount(count);
}

// --- state -------------------------------------------------------------------

void TransactionAmountField::layOutRows(bool same)
{
    for (View* v : {rateRow_.data(), toRow_.data()})
        if (v)
            v->setHidden(same);
}

bool TransactionAmountField::isCurrencySame()
{
    // Also true when conversion is not allowed or a code is missing, as there is nothing to
    // convert then. This is more than a query: it shows or hides the rate and to rows, so the
    // validity checks and the height calculation that call it also bring the layout up to date.
    const bool same = !conversionAllowed_ || fromCurrency_.isEmpty() || toCurrency_.isEmpty() || fromCurrency_ == toCurrency_;
    layOutRows(same);
    return same;
}

float TransactionAmountField::expectedHeight()
{
    return isCurrencySame() ? 35 : 105;
}

std::vector<View*> TransactionAmountField::firstResponderCapableFields()
{
    // The currency button follows the from box so that the keyboard reaches
    // the currency list; hidden or disabled, the chain skips it.
    std::vector<View*> out{fromBox_.data()};
    if (currencyBtn_ && currencyEnabled_ && currencyBtnActive_)
        out.push_back(currencyBtn_.data());
    if (!isCurrencySame()) {
        out.push_back(rateBox_.data());
        out.push_back(toBox_.data());
    }
    return out;
}

bool TransactionAmountField::isFirstResponder() const
{
    return currencyPopover_ != nullptr;
}

bool TransactionAmountField::becomeFirstResponder()
{
    if (!fromBox_ || !fromBox_->window())
        return false;
    return fromBox_->window()->makeFirstResponder(fromBox_);
}

bool TransactionAmountField::isValid()
{
    const QString fromText = fromBox_ ? fromBox_->stringValue() : QString();
    // With negative amounts allowed, the sign and size are not checked, just that the text is a
    // number and that no rate is awaited. Otherwise the stored amount has to be above zero.
    if (allowsNegative_)
        return DataValidatorHelper::isNumber(fromText) && (isCurrencySame() || !awaitingRate_);
    if (!fromAmount_ || *fromAmount_ <= 0)
        return false;
    if (isCurrencySame())
        return true;
    // A currency change without a known rate leaves the to amount to the user.
    return !awaitingRate_ && toBox_ && DataValidatorHelper::isNumber(toBox_->stringValue());
}

bool TransactionAmountField::isValidForMultiEdit()
{
    const QString fromText = fromBox_ ? fromBox_->stringValue() : QString();
    // An empty from box passes here, and the rate and the to amount are not looked at.
    if (fromText.isEmpty())
        return true;
    if (allowsNegative_)
        return DataValidatorHelper::isNumber(fromText);
    return fromAmount_ && *fromAmount_ > 0;
}

void TransactionAmountField::makeEmpty()
{
    // The amounts become zero, not unset, so isValid fails afterwards where negatives are not
    // allowed. The rate is kept and no notice is sent.
    fromAmount_ = 0.0;
    toAmount_ = 0.0;
    for (TLNumberField* b : {fromBox_.data(), toBox_.data()})
        if (b && !b->usesPOSStyle())
            b->setStringValue(QString());
}

void TransactionAmountField::updateTransferTitles()
{
    // localize writes its own titles, so this belongs after it. notAddCurrency_ keeps a later
    // setToCurrency from appending the code to the new title.
    toAmountPartText_ = LSTR(QStringLiteral("LBL_TRANSFER_LBL7"));
    setTitle(LSTR(QStringLiteral("LBL_TRANSFER_LBL5")));
    notAddCurrency_ = true;
    if (toTitleLbl_)
        toTitleLbl_->setStringValue(toAmountPartText_);
}

void TransactionAmountField::updateAmountByTotalSplitted(double total)
{
    // The total is in the to currency: 90 at a rate of 0.9 gives a from amount of 100.
    // setFromAmount then works out the to amount again and notifies.
    toAmount_ = total;
    if (isCurrencySame() || !exchangeRate_ || *exchangeRate_ == 0)
        setFromAmount(total);
    else
        setFromAmount(total / *exchangeRate_);
}

void TransactionAmountField::calculateFromAmount()
{
    // Without a to amount or a rate other than zero, the from amount stays as it is and nobody is
    // notified.
    if (toAmount_ && exchangeRate_ && *exchangeRate_ != 0)
        setFromAmount(*toAmount_ / *exchangeRate_);
}

void TransactionAmountField::disablePOSStyle()
{
    for (TLNumberField* b : {fromBox_.data(), toBox_.data(), rateBox_.data()})
        if (b)
            b->setDoNotUsePOSStyle(true);
}

void TransactionAmountField::enablePOSStyle()
{
    for (TLNumberField* b : {fromBox_.data(), toBox_.data(), rateBox_.data()})
        if (b)
            b->setDoNotUsePOSStyle(false);
}

// --- currency picker -----------------------------------------------------------

void TransactionAmountField::tapCurrencyBtn(QObject* sender)
{
    if (currencyPopover_) {
        PopoversManager::sharedPopoverManager()->dismissPopover(currencyPopover_.get(), true);
        currencyPopover_.reset();
        return;
    }
    currencyPopover_ = CurrencyTableViewController::createPopoverWithCurrencyDelegate(this);
    currencyPopover_->setDelegate(this);
    if (auto* list = qobject_cast<CurrencyTableViewController*>(currencyPopover_->controller()))
        list->setCurrentCurrency(fromCurrency_);
    View* anchor = qobject_cast<View*>(sender);
    if (!anchor)
        anchor = currencyBtn_;
    PopoversManager::sharedPopoverManager()->presentPopover(currencyPopover_, anchor, anchor, TLPopoverArrowDirectionLeft);
}

void TransactionAmountField::currencyDidSelected(const QString& code)
{
    if (fieldGoing_)
        return;
    setFromCurrency(QString(code));
    // The local copy keeps the popover alive during the dismissal, in which
    // popoverControllerDidDismissPopover may reset the member.
    std::shared_ptr<CustomPopoverController> popover = currencyPopover_;
    PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
    currencyPopover_.reset();
    fields::returnKeyboardTo(currencyBtn_);
    // Sent last, so that the delegate finds the new currency, its rate and the recalculated to
    // amount in place.
    delegateNotifyDidChanged();
}

void TransactionAmountField::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (fieldGoing_)
        return;
    if (currencyPopover_.get() == popover)
        currencyPopover_.reset();
    // Closing the list without a pick changes no value, so the keyboard goes back to the button
    // without a did-change.
    fields::returnKeyboardTo(currencyBtn_);
}

void TransactionAmountField::tapRefreshRate(QObject*)
{
    std::optional<double> rate;
    if (!fromCurrency_.isEmpty() && !toCurrency_.isEmpty()) {
        if (fromCurrency_ == toCurrency_)
            rate = 1.0;
        else if (rateSource())
            rate = rateSource()(toCurrency_, fromCurrency_);
        else
            rate = CurrencyConverter::convertCurrency(toCurrency_, fromCurrency_, 1.0);
    }
    // NaN, infinity, zero and negative results count as no rate, so a looked-up rate can later be
    // divided by.
    if (rate && (!std::isfinite(*rate) || *rate <= 0))
        rate.reset();
    setExchangeRate(rate);
    if (!rate && !isCurrencySame()) {
        // No rate for the new pair: the old to amount no longer means
        // anything; the user gives a rate or a to amount.
        toAmount_.reset();
        if (toBox_)
            toBox_->setStringValue(QString());
        awaitingRate_ = true;
    } else {
        awaitingRate_ = false;
    }
    // Null keeps the rate just stored. With a from amount of 100 and a new rate of 0.9 the to
    // amount becomes 90; without a rate this call changes nothing.
    exchangeRateTextFieldChange(nullptr);
}

// --- typing ------------------------------------------------------------------------

void TransactionAmountField::controlTextDidBeginEditing(TLNumberField*)
{
    // Decided once, when editing starts, and kept for the whole session. Say the from box is empty
    // and the rate is 0.9: typing 9 in the to box makes the from amount 10, and going on to 90
    // makes it 100. If the choice were made again at each key, the 10 would count as given after
    // the first digit, and 90 would change the rate to 9 instead.
    shouldUpdateFromAmount_ = !(fromBox_ && DataValidatorHelper::isNumber(fromBox_->stringValue()));
}

void TransactionAmountField::controlTextDidChange(TLNumberField* box)
{
    if (box == fromBox_)
        fromAmountTextFieldChange(box);
    else if (box == rateBox_)
        exchangeRateTextFieldChange(box);
    else
        toAmountTextFieldChange(box);
}

void TransactionAmountField::controlTextDidEndEditing(TLNumberField*)
{
    shouldUpdateFromAmount_ = false;
}

TransactionAmountField::Number TransactionAmountField::floorToSmallestUnit(double x) const
{
    // Nothing is rounded here: the unit is a lower limit for small positive amounts. With two
    // digits 0.002 becomes 0.01, while 0.014, zero and negative amounts come back unchanged.
    const double unit = smallestUnitOfCurrency(toCurrency_);
    if (x > 0 && x < unit)
        return unit;
    return x;
}

void TransactionAmountField::fromAmountTextFieldChange(TLNumberField* sender)
{
    if (sender)
        fromAmount_ = fromBox_ ? fromBox_->numberValue() : std::nullopt;
    if (fromAmount_ && exchangeRate_) {
        // With one currency the amount is copied directly and the hidden to box is not rewritten.
        // With two currencies and no rate neither branch applies, and the to amount stays as it
        // was.
        if (isCurrencySame())
            toAmount_ = fromAmount_;
        else
            setToAmount(floorToSmallestUnit(*fromAmount_ * *exchangeRate_));
    } else if (fromAmount_ && isCurrencySame()) {
        toAmount_ = fromAmount_;
    }
    delegateNotifyDidChanged();
}

void TransactionAmountField::toAmountTextFieldChange(TLNumberField*)
{
    toAmount_ = toBox_ ? toBox_->numberValue() : std::nullopt;
    if (toAmount_)
        awaitingRate_ = false;
    // A from amount that was there first is kept and the rate gives way: with 100 in the from box,
    // typing 80 sets the rate to 0.8. A from amount of zero is left out because it cannot be
    // divided by.
    if (!shouldUpdateFromAmount_) {
        if (fromAmount_ && *fromAmount_ != 0 && toAmount_)
            setExchangeRate(*toAmount_ / *fromAmount_);
    } else if (fromAmount_ && exchangeRate_ && *exchangeRate_ != 0 && toAmount_) {
        // setFromAmount leads back through fromAmountTextFieldChange to setToAmount, and the flag
        // stops that from rewriting the box the user is typing in.
        typingToAmount_ = true;
        setFromAmount(*toAmount_ / *exchangeRate_);
        typingToAmount_ = false;
        return;  // setFromAmount notified
    }
    delegateNotifyDidChanged();
}

void TransactionAmountField::exchangeRateTextFieldChange(TLNumberField* sender)
{
    if (sender)
        exchangeRate_ = rateBox_ ? rateBox_->numberValue() : std::nullopt;
    // A typed rate settles the open pair. For a null sender the flag is left as tapRefreshRate has
    // just set it.
    if (exchangeRate_ && *exchangeRate_ > 0 && sender)
        awaitingRate_ = false;
    // If the rate box is emptied, the last to amount remains.
    if (fromAmount_ && exchangeRate_) {
        // The same floor as the from path: the to currency's smallest unit.
        setToAmount(floorToSmallestUnit(*fromAmount_ * *exchangeRate_));
    }
}
