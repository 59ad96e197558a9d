#pragma once
// The amount field: the amount the user types in its currency (the from
// amount and currency) and, when conversion is allowed and that currency
// differs from the account's (the to currency), the converted amount and the
// exchange rate between the two, with a button that reads the stored rate
// again. Not a spin box: three number boxes of the toolkit.
//
// Which amount wins: typing the from amount keeps the rate and recomputes the
// to amount; typing the rate keeps the from amount and recomputes the to
// amount; typing the to amount keeps the from amount and recomputes the rate,
// unless the from box was empty when typing began (then the rate stays and
// the from amount is derived). A positive product below the to currency's
// smallest unit is raised to that unit, on both paths. When the currencies
// change and no rate is known, the to amount is cleared and the field stays
// invalid until a rate or a to amount is given.
//
// Notices: did-change on typing in the from or to box, on a picked currency
// and on the from amount set in code; never will-change.
#include "app/transactions/fields/CurrencyTableViewController.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include <functional>
#include <optional>

#include "app/toolkit/fields/TLNumberField.h"
#include "app/transactions/fields/FieldControls.h"

class TransactionAmountField : public TransactionDataSelectorField, public CurrencyTableViewControllerDelegate {
    Q_OBJECT
public:
    using Number = std::optional<double>;

    TransactionAmountField();
    ~TransactionAmountField() override;

    Number fromAmount() const { return fromAmount_; }
    // Shows the amount and runs the from-amount path (which notifies).
    void setFromAmount(Number amount);
    Number toAmount() const { return toAmount_; }
    void setToAmount(Number amount);
    Number exchangeRate() const { return exchangeRate_; }
    void setExchangeRate(Number rate);
    QString fromCurrency() const { return fromCurrency_; }
    void setFromCurrency(const QString& code);
    QString toCurrency() const { return toCurrency_; }
    void setToCurrency(const QString& code);
    QString placeholder() const;
    void setPlaceholder(const QString& p);
    bool isConversionAllowed() const { return conversionAllowed_; }
    void setIsConversionAllowed(bool allowed) { conversionAllowed_ = allowed; }
    bool isCurrencyEnabled() const { return currencyEnabled_; }
    void setIsCurrencyEnabled(bool enabled);
    bool isCurrencyBtnActive() const { return currencyBtnActive_; }
    void setIsCurrencyBtnActive(bool active);
    bool allowsNegative() const { return allowsNegative_; }
    void setAllowsNegative(bool allows);
    bool allowDecimals() const;
    void setAllowDecimals(bool allow);
    bool trimZeros() const;
    void setTrimZeros(bool trim);
    void setFractionDigitsCount(int count);
    // Finer fraction digits for the classic style only (a price per share).
    void setClassicFractionDigitsCount(int count);

    // YES (and the conversion rows hidden) unless conversion is allowed and
    // both currencies are set and differ.
    bool isCurrencySame();
    bool isValid();
    bool isValidForMultiEdit();
    void makeEmpty();
    void updateTransferTitles();
    void updateAmountByTotalSplitted(double total);
    void calculateFromAmount();
    void disablePOSStyle();
    void enablePOSStyle();

    TLNumberField* fromAmountField() const { return fromBox_; }
    TLNumberField* toAmountFiled() const { return toBox_; }
    TLNumberField* exchangeField() const { return rateBox_; }
    FieldPopUpButton* currencyBtn() const { return currencyBtn_; }
    TextField* toCurrencyBtn() const { return toCurrencyLbl_; }
    Button* exchangeRefreshBtn() const { return refreshBtn_; }
    TextField* toTitleLbl() const { return toTitleLbl_; }
    TextField* exchangeTitle() const { return exchangeTitle_; }
    const std::shared_ptr<CustomPopoverController>& transactionCurrencyPopoverController() const { return currencyPopover_; }

    void localize() override;
    float expectedHeight() override;
    std::vector<View*> firstResponderCapableFields() override;
    bool isFirstResponder() const override;
    bool acceptsFirstResponder() const override { return false; }
    // Gives the keyboard to the from box.
    bool becomeFirstResponder();

    void tapCurrencyBtn(QObject* sender);
    void currencyDidSelected(const QString& code) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    void tapRefreshRate(QObject* sender);

    // The boxes' text notices.
    void controlTextDidBeginEditing(TLNumberField* box);
    void controlTextDidChange(TLNumberField* box);
    void controlTextDidEndEditing(TLNumberField* box);
    void fromAmountTextFieldChange(TLNumberField* sender);
    void toAmountTextFieldChange(TLNumberField* sender);
    void exchangeRateTextFieldChange(TLNumberField* sender);

    // The smallest positive amount of the currency: 1 / 10^digits.
    static double smallestUnitOfCurrency(const QString& code);
    // Where the refresh reads rates: units of the first code worth one unit
    // of the second, or none (the shared converter unless replaced).
    using RateSource = std::function<std::optional<double>(const QString& toCurrency, const QString& fromCurrency)>;
    static void setRateSource(RateSource source);

protected:
    void buildLayout() override;

private:
    void showFromAmount();
    void layOutRows(bool same);
    Number floorToSmallestUnit(double x) const;

    Number fromAmount_;
    Number toAmount_;
    Number exchangeRate_;
    QString fromCurrency_;
    QString toCurrency_;
    bool conversionAllowed_ = false;
    bool currencyEnabled_ = true;
    bool currencyBtnActive_ = true;
    bool allowsNegative_ = false;
    bool shouldUpdateFromAmount_ = false;
    bool notAddCurrency_ = false;
    // A currency change found no rate: the to amount waits for the user.
    bool awaitingRate_ = false;
    // The user is typing in the to box: its text stays as typed.
    bool typingToAmount_ = false;
    QString toAmountPartText_;
    QPointer<TLNumberField> fromBox_;
    QPointer<TLNumberField> toBox_;
    QPointer<TLNumberField> rateBox_;
    QPointer<FieldPopUpButton> currencyBtn_;
    QPointer<TextField> toCurrencyLbl_;
    QPointer<Button> refreshBtn_;
    QPointer<TextField> toTitleLbl_;
    QPointer<TextField> exchangeTitle_;
    QPointer<View> toRow_;
    QPointer<View> rateRow_;
    std::shared_ptr<CustomPopoverController> currencyPopover_;
};
