#pragma once
// The currency picker: the user's displayed currencies (the default one
// first), each row its code and name, optionally followed by an entry for the
// local currency; a click, Space or Return on a row hands the code (none for
// the local entry) to the delegate. It follows the display list while open.
// The amount, account and budget forms open it.
#include "app/transactions/fields/FieldChoiceList.h"

class CurrencyTableViewControllerDelegate {
public:
    virtual ~CurrencyTableViewControllerDelegate() = default;
    virtual void currencyDidSelected(const QString& code) = 0;
};

class CurrencyTableViewController : public FieldChoiceList {
    Q_OBJECT
public:
    CurrencyTableViewController();
    ~CurrencyTableViewController() override;
    // A popover with the current user's displayed currencies.
    static std::shared_ptr<CustomPopoverController> createPopoverWithCurrencyDelegate(CurrencyTableViewControllerDelegate* delegate);

    CurrencyTableViewControllerDelegate* delegate() const;
    void setDelegate(CurrencyTableViewControllerDelegate* d);
    // Lists these codes (the user's displayed currencies by default).
    void setCurrencies(const QStringList& codes);
    QStringList currencies() const { return codes_; }
    // Ticks the code (when listed) and puts the keyboard row on it.
    void setCurrentCurrency(const QString& code);
    void setSelectedCurrency(const QString& code) { setCurrentCurrency(code); }
    // Ticks the code, listing it first when the list lacks it (a record kept
    // in a currency the user no longer displays); an empty code ticks none.
    void showCurrentCurrency(const QString& code);

    // Whether the list ends with the local-currency entry ("LBL_CURRENCIES_LOCAL").
    bool needsLocalCurrency() const { return needsLocalCurrency_; }
    void setNeedsLocalCurrency(bool on);
    // Lists the user's displayed currencies again (and the codes a caller added).
    void onCurrencyDisplayListChanged();

    // The displayed currencies of the current user, the default one first.
    static QStringList displayedCurrencies();

protected:
    void choiceDidPick(long index) override;

private:
    void showCodes(const QStringList& codes);

    QStringList codes_;
    // Codes a caller listed beyond the display list; kept across its changes.
    QStringList extraCodes_;
    bool needsLocalCurrency_ = false;
    CurrencyTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
};
