/*
 * Implements the share trade form on top of the step-based transaction form. The constructor
 * builds the fields, so the account, a holding or a trade can be filled in before the view loads;
 * viewDidLoad then wires the buttons and does the first layout. User edits enter through
 * fieldDidChanged, which recalculates amounts or starts a quote request that ends in quoteArrived.
 * Those paths write amounts through setAmount and share the internalAmountsUpdate_ guard, while
 * priceFromQuote_ records who supplied the price. tapDone validates, builds one request and calls
 * the facade's buy, sell or edit function.
 */
#include "app/transactions/forms/InvestmentTransactionVC.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/StocksHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

// Share counts must be strictly above this. The shares box takes eight decimals, so 0.00000005 can
// be typed, but it counts as no shares in validateFields, offerHeldSymbols and fillFromHolding.
constexpr double kMinimumShares = 0.0000001;
// Just below zero, so that a price or total of 0 passes the strict comparison in validateFields,
// while -0.01 does not.
constexpr double kMinimumPrice = -0.0000001;

// Case is ignored because the quote service is asked in upper case while the typed spelling is
// kept: "abc" and "ABC" are the same symbol.
bool sameSymbol(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void InvestmentTransactionVC::registerForms()
{
    // The factories ignore their bool argument; the side is fixed by the class that each one
    // creates.
    TransactionsVC::registerFormFactory(TransactionsVC::InvestmentBuy,
                                        [](bool) { return std::unique_ptr<TransactionBaseVC>(InvestmentBuyTransactionVC::create()); });
    TransactionsVC::registerFormFactory(TransactionsVC::InvestmentSell,
                                        [](bool) { return std::unique_ptr<TransactionBaseVC>(InvestmentSellTransactionVC::create()); });
}

InvestmentTransactionVC::InvestmentTransactionVC(Side side) : side_(side)
{
    // The trade forms have their own symbol field: the base's stays out of sight.
    symbolBox_->setHidden(true);
    // The height goes to 0 as well, so the hidden box has no extent of its own.
    symbolBox_->setFrameSize({symbolBox_->width(), 0});

    symbolField_ = TransactionDataSelectorField::createWithViewController<TransactionDescriptionField>(this, this);
    symbolField_->setTitle(LSTR(QStringLiteral("LBL_SYMBOL")));
    symbolField_->setPlaceholder(LSTR(QStringLiteral("LBL_SYMBOL")));
    symbolField_->setAllowItemsListAppearing(false);
    symbolField_->setAutoCapitalizeText(true);

    holdingTypeField_ = TransactionDataSelectorField::createWithViewController<MultiValueButtonField>(this, this);
    // The qualified call sets the field's own caption; the two-argument setTitle, used in
    // selectHoldingType, adds a choice with its value instead.
    holdingTypeField_->TransactionDataSelectorField::setTitle(LSTR(QStringLiteral("LBL_HOLDING_TYPE")));
    holdingTypeField_->setAllowEmptySelection(true);
    // The same list serves as titles and values, so the selected value is the holding type text
    // that goes into the request.
    holdingTypeField_->setTitles(InvestmentHolding::investmentHoldingTypes(), InvestmentHolding::investmentHoldingTypes());

    // Shared setup of the four number boxes. Conversion and the currency button are off because a
    // trade is entered in its account's currency; setTransactionAccount gives the money boxes the
    // same currency on both sides.
    auto amount = [this](const QString& key) {
        auto f = TransactionDataSelectorField::createWithViewController<TransactionAmountField>(this, this);
        f->setTitle(LSTR(key));
        f->setPlaceholder(LSTR(key));
        f->setIsConversionAllowed(false);
        f->setIsCurrencyEnabled(false);
        f->setIsCurrencyBtnActive(false);
        return f;
    };
    // A share count is a quantity, not money, so it is typed in the classic style with eight
    // decimals. A negative number can be typed here, but validateFields does not let it through.
    sharesField_ = amount(QStringLiteral("LBL_NUMBER_OF_SHARES"));
    sharesField_->disablePOSStyle();
    sharesField_->setAllowsNegative(true);
    sharesField_->setAllowDecimals(true);
    sharesField_->setTrimZeros(true);
    sharesField_->setFractionDigitsCount(8);
    sharesField_->makeEmpty();
    // A price is money: typed as the amount boxes are typed (point of sale
    // per the user's setting), to eight places in the classic style.
    priceField_ = amount(QStringLiteral("LBL_PRICE_PER_SHARE"));
    priceField_->setTrimZeros(true);
    priceField_->setClassicFractionDigitsCount(8);
    priceField_->makeEmpty();
    totalField_ = amount(QStringLiteral("LBL_TOTAL_PRICE"));
    commissionField_ = amount(QStringLiteral("LBL_COMMISSION"));

    dateField_ = TransactionDataSelectorField::createWithViewController<TransactionDateField>(this, this);
    dateField_->setTitle(LSTR(QStringLiteral("BTN_DATE")));
    dateField_->setShowReceiveSection(false);
    // Without a user or settings the date is shown and the time is not.
    bool showDate = true, showTime = false;
    if (auto* facade = TalloraManager::sharedManager())
        if (auto user = facade->getUser(); user && user->appSettings()) {
            // The date option may be unset: an invalid QVariant counts as on, so only a stored
            // false value hides the date.
            const QVariant d = user->appSettings()->useDateInForm();
            showDate = !d.isValid() || d.toBool();
            showTime = user->appSettings()->useTimeInForm();
        }
    dateField_->setShowDate(showDate);
    dateField_->setShowTime(showTime);
    // Set even when the date row is hidden, because tapDone reads this field in either case; such
    // a trade is dated to when the form was built.
    dateField_->setDate(Date::now());

    descField_ = TransactionDataSelectorField::createWithViewController<TransactionDescriptionField>(this, this);
    descField_->setTitle(LSTR(QStringLiteral("BTN_DESCRIPTION")));
    descField_->setPlaceholder(LSTR(QStringLiteral("BTN_DESCRIPTION")));
    // Not among the rows of fieldsForCustomFormSectionType. The field carries the asset class from
    // a holding, a trade or a quote lookup to the request.
    assetClassField_ = TransactionDataSelectorField::createWithViewController<TransactionDescriptionField>(this, this);
    assetClassField_->setTitle(LSTR(QStringLiteral("LBL_ASSET_CLASS")));
    assetClassField_->setAllowItemsListAppearing(false);

    setIgnoreTimeSettings(true);
    setIgnoreCheckDuplication(true);
}

InvestmentTransactionVC::~InvestmentTransactionVC()
{
    // The address of side_ is the observer key used in viewDidLoad. The handlers capture a bare
    // this, so they must be gone before the form is.
    TalloraManager::removeObserver(static_cast<const void*>(&side_));
    // Fields leave their superview while they still exist: C++ destroys these members before the
    // base class part of the form.
    for (TransactionDataSelectorField* f :
         {static_cast<TransactionDataSelectorField*>(symbolField_.get()), static_cast<TransactionDataSelectorField*>(holdingTypeField_.get()),
          static_cast<TransactionDataSelectorField*>(sharesField_.get()), static_cast<TransactionDataSelectorField*>(priceField_.get()),
          static_cast<TransactionDataSelectorField*>(totalField_.get()), static_cast<TransactionDataSelectorField*>(commissionField_.get()),
          static_cast<TransactionDataSelectorField*>(dateField_.get()), static_cast<TransactionDataSelectorField*>(descField_.get()),
          static_cast<TransactionDataSelectorField*>(assetClassField_.get())})
        if (f && f->superview())
            f->removeFromSuperview();
}

void InvestmentTransactionVC::viewDidLoad()
{
    TransactionStepsVC::viewDidLoad();
    setTranslatedText();
    // The first step saves: there is no split step.
    doneButton_->setHandler([this](platform::ui::Control*) { tapDone(0); });
    // Return belongs to the first step's button. The second step's button gives up its key and is
    // disabled, since that step is not used.
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton2_->setKeyEquivalent(QString());
    doneButton2_->setEnabled(false);
    secondAmountField_->setHidden(true);
    TalloraManager::addObserver(static_cast<const void*>(&side_), tallora_events::CustomSettingsOptionChanged,
                                [this](const Notification&) { relayout(); });
    TalloraManager::addObserver(static_cast<const void*>(&side_), tallora_events::UserSettingsChanged,
                                [this](const Notification&) { relayout(); });
    relayout();
    // Must follow setTranslatedText, which gives the buttons of both sides the save text.
    if (side_ == Side::Sell)
        doneButton_->setTitle(LSTR(QStringLiteral("BTN_DONE")));
}

void InvestmentTransactionVC::viewWillAppear(bool animated)
{
    TransactionStepsVC::viewWillAppear(animated);
    relayout();
}

void InvestmentTransactionVC::setTranslatedText()
{
    const QString title = side_ == Side::Buy ? QStringLiteral("BTN_BUY") : QStringLiteral("BTN_SELL");
    setLabel(headerLabel_, title);
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    backButton2_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    doneButton2_->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    titleLabel_->setStringValue(LSTR(title));
}

void InvestmentTransactionVC::relayout()
{
    // The setters call this before the view exists. Nothing is lost by returning, as viewDidLoad
    // runs relayout once more.
    if (!isViewLoaded())
        return;
    // Frames take their expected heights before updateForms runs and the scroll view height is
    // updated.
    for (TransactionAmountField* f : {sharesField_.get(), priceField_.get(), totalField_.get(), commissionField_.get()})
        f->setFrameSize({f->width(), f->expectedHeight()});
    dateField_->setFrameSize({dateField_->width(), dateField_->expectedHeight()});
    updateForms();
    // Custom-form options add nothing to a trade: no layout buttons.
    showHideExtendedFieldsButton()->setHidden(true);
    configureExtendedFieldsButton()->setHidden(true);
    updateInputFieldsScrollViewHeight(false);
}

// The rows of the form in display order, all in section 0; other sections are empty.
std::vector<TransactionDataSelectorField*> InvestmentTransactionVC::fieldsForCustomFormSectionType(int section)
{
    if (section != 0)
        return {};
    std::vector<TransactionDataSelectorField*> out{symbolField_.get(), holdingTypeField_.get(), sharesField_.get(),
                                                   priceField_.get(),  totalField_.get(),       commissionField_.get()};
    // The date row stays if either part is shown, so a user who hides the date but shows the time
    // still gets it.
    if (dateField_->showDate() || dateField_->showTime())
        out.push_back(dateField_.get());
    out.push_back(descField_.get());
    return out;
}

bool InvestmentTransactionVC::isSupportedTransaction(const std::shared_ptr<Transaction>& t) const
{
    // A null transaction fails the cast and is reported as unsupported.
    return side_ == Side::Buy ? bool(std::dynamic_pointer_cast<InvestmentBuyTransaction>(t))
                              : bool(std::dynamic_pointer_cast<InvestmentSellTransaction>(t));
}

std::shared_ptr<TLAccount> InvestmentTransactionVC::transactionAccount() const
{
    return account_;
}

// An account of another kind, or null, leaves account_ null although the base class was given it;
// the currency is then empty and no holdings are offered.
void InvestmentTransactionVC::setTransactionAccount(const std::shared_ptr<TLAccount>& account)
{
    TransactionStepsVC::setTransactionAccount(account);
    account_ = std::dynamic_pointer_cast<InvestmentAccount>(account);
    const QString currency = account_ ? account_->currencyName() : QString();
    int digits = CurrenciesHelper::numberOfDigitsForCurrencyCode(currency);
    // A currency reported with no decimals gets two, so totals and commissions in it can still
    // carry fractions.
    if (digits < 1)
        digits = 2;
    for (TransactionAmountField* f : {priceField_.get(), totalField_.get(), commissionField_.get()}) {
        f->setFromCurrency(currency);
        f->setToCurrency(currency);
        f->setAllowDecimals(true);
        f->setFractionDigitsCount(digits);
    }
    // Runs after account_ is set, because the list is built from it.
    offerHeldSymbols();
    relayout();
}

void InvestmentTransactionVC::offerHeldSymbols()
{
    // A sale sells what the account holds: its holdings are a pick list of
    // the symbol field, by symbol as the holdings list shows them.
    std::vector<TransactionDescriptionField::Choice> choices;
    // For a purchase, or without an account, the list stays empty, and setting it below also
    // removes the choices of an earlier account.
    if (side_ == Side::Sell && account_) {
        auto held = account_->notEmptyInvestmentHoldings();
        std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a->symbol().compare(b->symbol(), Qt::CaseInsensitive) < 0; });
        // Leaves out deleted and unnamed holdings and those with only a rounding remainder, such
        // as 0.00000005 shares. Each choice carries its holding, the object that
        // transactionDataSelectorField looks for after a pick.
        for (const auto& h : held)
            if (!h->isDeleted() && h->numberOfShares() > kMinimumShares && !h->symbol().isEmpty())
                choices.push_back({h->symbol(), h});
    }
    symbolField_->setChoices(std::move(choices));
}

bool InvestmentTransactionVC::closePopovers()
{
    // True means the action was used up here: tapDone then returns, so a Done pressed while the
    // symbol field has focus ends its editing first and saves on the next press.
    if (symbolField_->isFirstResponder()) {
        symbolField_->resignFirstResponder();
        return true;
    }
    return TransactionStepsVC::closePopovers();
}

void InvestmentTransactionVC::transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object)
{
    // Anything but a holding from the symbol field goes to the base class, including picks in
    // other fields.
    auto holding = std::dynamic_pointer_cast<InvestmentHolding>(object);
    if (field != symbolField_.get() || !holding) {
        TransactionStepsVC::transactionDataSelectorField(field, object);
        return;
    }
    // A picked holding fills the form as a sale of that holding does.
    fillFromHolding(*holding);
}

// Writes a box without starting a recalculation; no value empties it. The earlier guard state is
// restored rather than cleared: inside fieldDidChanged the guard is already up and must stay up
// for the writes that follow.
void InvestmentTransactionVC::setAmount(TransactionAmountField* field, std::optional<double> v)
{
    const bool was = internalAmountsUpdate_;
    internalAmountsUpdate_ = true;
    if (v)
        field->setFromAmount(v);
    else
        field->makeEmpty();
    internalAmountsUpdate_ = was;
}

// A text snapshot of what the form holds, added to that of the base class. Two snapshots are equal
// when their values are, so a new field the user can change belongs here too.
QStringList InvestmentTransactionVC::formState() const
{
    auto number = [this](TransactionAmountField* field) {
        const auto v = value(field);
        // Seventeen significant digits are enough to tell any two doubles apart, so even a tiny
        // change of an amount shows in the snapshot.
        return v ? QString::number(*v, 'g', 17) : QString();
    };
    QStringList state = TransactionStepsVC::formState();
    state << symbolField_->text() << holdingTypeField_->selectedValue().value_or(QString()) << number(sharesField_.get())
          << number(commissionField_.get()) << QString::number(dateField_->date().timeIntervalSince1970(), 'f', 0)
          << descField_->text() << assetClassField_->text();
    // A quoted price is the quote's, not the user's.
    if (!priceFromQuote_)
        state << number(priceField_.get()) << number(totalField_.get());
    return state;
}

std::optional<double> InvestmentTransactionVC::value(TransactionAmountField* field) const
{
    return field->fromAmount();
}

// A type outside the standard list is added as a choice first, so that editing a trade with such a
// type shows and keeps it. An empty type clears the selection.
void InvestmentTransactionVC::selectHoldingType(const QString& type)
{
    if (type.isEmpty()) {
        holdingTypeField_->setSelectedValue(std::nullopt);
        return;
    }
    if (!holdingTypeField_->availableValues().contains(type))
        holdingTypeField_->setTitle(type, type);
    holdingTypeField_->setSelectedValue(type);
}

// Null only forgets the holding; the fields keep their contents. The symbol is written here
// because fillFromHolding leaves it alone.
void InvestmentTransactionVC::setInvestmentHoldingToBuyOrSell(const std::shared_ptr<InvestmentHolding>& holding)
{
    holding_ = holding;
    if (!holding)
        return;
    symbolField_->setText(holding->symbol());
    fillFromHolding(*holding);
    relayout();
}

void InvestmentTransactionVC::fillFromHolding(const InvestmentHolding& holding)
{
    // A holding without shares leaves the count as it is. The total below therefore reads the box
    // again: 10 shares at 12.5 give 125, whether the 10 came from the holding or was typed.
    if (holding.numberOfShares() > kMinimumShares)
        setAmount(sharesField_.get(), holding.numberOfShares());
    setAmount(priceField_.get(), holding.pricePerShare());
    // The price now counts as entered, so a later symbol without a quote does not clear it.
    priceFromQuote_ = false;
    if (auto shares = value(sharesField_.get()))
        setAmount(totalField_.get(), *shares * holding.pricePerShare());
    descField_->setText(holding.desc());
    assetClassField_->setText(holding.assetClass());
    selectHoldingType(holding.holdingType());
}

// Fills the form for an edit or a duplicate; null changes nothing. The total leaves the fee out:
// 10 shares at 12.5 with a fee of 5 show a total of 125 and a commission of 5.
void InvestmentTransactionVC::fillTransactionFieldsFromTransaction(const std::shared_ptr<InvestmentTransaction>& trade)
{
    if (!trade)
        return;
    symbolField_->setText(trade->symbol());
    setAmount(sharesField_.get(), trade->numberOfShares());
    setAmount(priceField_.get(), trade->pricePerShare());
    setAmount(totalField_.get(), trade->numberOfShares() * trade->pricePerShare());
    setAmount(commissionField_.get(), trade->fee());
    // A trade without a date leaves the field at its present date.
    if (trade->date())
        dateField_->setDate(*trade->date());
    descField_->setText(trade->desc());
    auto holding = trade->investmentHolding();
    assetClassField_->setText(holding ? holding->assetClass() : QString());
    selectHoldingType(holding ? holding->holdingType() : QString());
    relayout();
}

void InvestmentTransactionVC::setTransactionToEdit(const std::shared_ptr<Transaction>& t)
{
    auto trade = std::dynamic_pointer_cast<InvestmentTransaction>(t);
    transactionToEdit_ = t;
    // The account comes first, so that currency and decimals are in place when the amounts are
    // written. An account already set on the form is not replaced.
    if (trade && !account_)
        setTransactionAccount(trade->account());
    fillTransactionFieldsFromTransaction(trade);
}

void InvestmentTransactionVC::setTransactionToDuplicate(const std::shared_ptr<Transaction>& t)
{
    auto trade = std::dynamic_pointer_cast<InvestmentTransaction>(t);
    // transactionToEdit_ is not touched, and that is what makes tapDone create a new trade instead
    // of changing this one.
    transactionToDuplicate_ = t;
    if (trade && !account_)
        setTransactionAccount(trade->account());
    fillTransactionFieldsFromTransaction(trade);
}

// ---------------------------------------------------------------------------
// Keeping shares, price and total consistent

void InvestmentTransactionVC::fieldDidChanged(TransactionDataSelectorField* field)
{
    // Notifications caused by the form's own writes end here; otherwise a new total would
    // recalculate the price, which would recalculate the total.
    if (internalAmountsUpdate_)
        return;
    internalAmountsUpdate_ = true;
    if (field == symbolField_.get()) {
        const QString symbol = symbolField_->text().trimmed();
        // Forgets the request for the previous text, so its answer is dropped even when the field
        // is now empty.
        pendingSymbol_.clear();
        if (!symbol.isEmpty())
            askQuoteForSymbol(symbol);
    } else if (field == sharesField_.get() || field == priceField_.get()) {
        // Shares and price give the total: 10 at 12.5 make 125. While either box is empty the
        // total is left alone.
        const auto shares = value(sharesField_.get());
        const auto price = value(priceField_.get());
        if (shares && price)
            setAmount(totalField_.get(), *shares * *price);
        // A new share count keeps the price marked as quoted; typing a price makes it the user's.
        if (field == priceField_.get())
            priceFromQuote_ = false;
    } else if (field == totalField_.get()) {
        // The reverse direction: a total of 130 for 10 shares sets the price to 13. With no shares
        // there is nothing to divide by, so the price stays.
        const auto shares = value(sharesField_.get());
        const auto total = value(totalField_.get());
        if (shares && *shares > 0 && total)
            setAmount(priceField_.get(), *total / *shares);
        priceFromQuote_ = false;
    }
    // Can be cleared outright, because the check at the top let only calls with the guard down get
    // this far.
    internalAmountsUpdate_ = false;
    updateDoneButtonTitle();
    relayout();
}

void InvestmentTransactionVC::askQuoteForSymbol(const QString& symbol)
{
    // Must be set before the request: a cached answer arrives inside the call, and quoteArrived
    // drops answers while no symbol is pending.
    pendingSymbol_ = symbol;
    const QString currency = account_ ? account_->currencyName() : QString();
    QPointer<InvestmentTransactionVC> self(this);
    // A cached quote answers at once, inside this call; a fetched one later.
    StocksHelper::defaultHelper()->getStockInfoWithSymbol(symbol.toUpper(), currency, [self, symbol](const StockInfoPtr& quote) {
        // QPointer becomes null when the form is destroyed, so a late answer finds no form to
        // write to.
        if (self)
            self->quoteArrived(symbol, quote);
    });
}

void InvestmentTransactionVC::quoteArrived(const QString& symbol, const std::shared_ptr<StockInfo>& quote)
{
    // An answer for a symbol no longer typed (or one already answered) is dropped.
    if (pendingSymbol_.isEmpty() || !sameSymbol(pendingSymbol_, symbol) || !sameSymbol(symbolField_->text().trimmed(), symbol))
        return;
    pendingSymbol_.clear();
    // A cached quote arrives within fieldDidChanged with the guard up, a fetched one with it down;
    // restoring the old value suits both.
    const bool was = internalAmountsUpdate_;
    internalAmountsUpdate_ = true;
    // A quote replaces the price whatever it was and recalculates the total: with 10 shares, a
    // quote of 12.5 shows 125. Without shares the total waits until a count is typed.
    if (quote) {
        const double price = quote->pricePerShare();
        setAmount(priceField_.get(), price);
        if (auto shares = value(sharesField_.get()))
            setAmount(totalField_.get(), *shares * price);
        priceFromQuote_ = true;
        // For a symbol the account already holds, its own description, type and asset class win
        // over the quote's company name.
        if (auto held = account_ ? account_->investmentHoldingForSymbol(symbol) : nullptr) {
            descField_->setText(held->desc());
            selectHoldingType(held->holdingType());
            assetClassField_->setText(held->assetClass());
        } else {
            descField_->setText(quote->company());
        }
    } else if (priceFromQuote_) {
        // Only what an earlier quote filled in goes; a price the user typed stays.
        setAmount(priceField_.get(), 0.0);
        // Zero rather than empty: validateFields accepts 0, so the trade can still be saved
        // without a known price.
        setAmount(totalField_.get(), 0.0);
        assetClassField_->setText(QString());
        descField_->setText(QString());
        priceFromQuote_ = false;
    }
    internalAmountsUpdate_ = was;
    relayout();
}

// ---------------------------------------------------------------------------
// Validation and saving

std::vector<TransactionDataSelectorField*> InvestmentTransactionVC::validateFields()
{
    // Gathers the failing fields instead of stopping at the first, so that tapDone can highlight
    // them together.
    std::vector<TransactionDataSelectorField*> invalid;
    if (symbolField_->text().trimmed().isEmpty())
        invalid.push_back(symbolField_.get());
    const auto shares = value(sharesField_.get());
    // Written as a negated comparison so that NaN, for which every ordering test is false, is
    // refused as well. Price and total are tested the same way.
    if (!shares || !(*shares > kMinimumShares))
        invalid.push_back(sharesField_.get());
    const auto price = value(priceField_.get());
    if (!price || !(*price > kMinimumPrice))
        invalid.push_back(priceField_.get());
    const auto total = value(totalField_.get());
    if (!total || !(*total > kMinimumPrice))
        invalid.push_back(totalField_.get());
    if (!dateField_->isValid())
        invalid.push_back(dateField_.get());
    return invalid;
}

void InvestmentTransactionVC::tapDone(int)
{
    // tradeSaved_ stops a second press during the short wait before the form closes, which would
    // otherwise book the trade twice.
    if (tradeSaved_ || closePopovers())
        return;
    // Recorded before validation, so attempts stopped by an invalid field count too.
    recordCreateTransactionEvent(side_ == Side::Buy ? QStringLiteral("Create Transaction / Investment Buy")
                                                    : QStringLiteral("Create Transaction / Investment Sell"));
    const auto invalid = validateFields();
    if (!invalid.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray(invalid);
        return;
    }
    auto* facade = TalloraManager::sharedManager();
    if (!facade)
        return;
    InvestmentTradeRequest r;
    r.tradeToEdit = std::dynamic_pointer_cast<InvestmentTransaction>(transactionToEdit_);
    r.desc = descField_->text();
    r.assetClass = assetClassField_->text();
    r.holdingType = holdingTypeField_->selectedValue().value_or(QString());
    r.date = dateField_->date();
    r.symbol = symbolField_->text().trimmed();
    r.numberOfShares = value(sharesField_.get()).value_or(0.0);
    const double total = value(totalField_.get()).value_or(0.0);
    // Dividing keeps the amount shown: a total of 100 for 3 shares gives 33.333..., whereas a
    // price rounded to 33.33 would make 99.99. The zero test guards the division.
    r.pricePerShare = r.numberOfShares != 0 ? total / r.numberOfShares : 0.0;
    // An empty commission means none.
    r.commission = value(commissionField_.get()).value_or(0.0);
    ObjectPtr made;
    if (r.tradeToEdit) {
        // An edit keeps the trade in its own account.
        auto holding = r.tradeToEdit->investmentHolding();
        // The form has no box for the cusip, so an edit passes on the one of the trade's holding.
        r.cusip = holding ? holding->cusip() : QString();
        r.account = r.tradeToEdit->account<InvestmentAccount>();
        made = side_ == Side::Buy ? facade->editInvestmentsBuyTransaction(r.tradeToEdit, r)
                                  : facade->editInvestmentsSellTransaction(r.tradeToEdit, r);
    } else {
        // Duplicates come this way too and are booked in the account of the form.
        r.account = account_;
        made = side_ == Side::Buy ? facade->buyInvestmentsShares(r) : facade->sellInvestmentsShares(r);
    }
    // Kept before the result is checked, so that a refused trade can be read as well.
    lastTradeRequest_ = r;
    // A null result means the trade was not booked. tradeSaved_ is still false here, so the user
    // can correct the fields and save again.
    if (!made) {
        logMessage("General", LogLevel::Warning, "Investment trade of %@ not saved", r.symbol);
        showNotSavedAlert(QStringLiteral("ALERT_TRADE_NOT_SAVED"));
        return;
    }
    tradeSaved_ = true;
    setSaveControlsEnabled(false);
    totalField_->setEnabled(false);
    // New trades only. The delay puts the reminder after the form's closing at 0.1 seconds, and
    // the callback captures nothing, so it does not depend on the form.
    if (!r.tradeToEdit)
        TLDelayedPerform::perform(1.0, [] { TransactionFormHooks::showOtherPlatformsReminder(); });
    // The form may be destroyed before the delay ends; the pointer is then null and nothing is
    // dismissed.
    QPointer<InvestmentTransactionVC> self(this);
    TLDelayedPerform::perform(0.1, [self] {
        if (self)
            self->dismiss();
    });
}
