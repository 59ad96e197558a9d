#pragma once
// The currency picker: the user's displayed currencies (the default one
// first), each row its code and name; a click, Space or Return on a row hands
// the code to the delegate. The amount field opens it; the settings screens
// reuse it.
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
    // A popover with the current user's displayed currencies.
    static std::shared_ptr<CustomPopoverController> createPopoverWithCurrencyDelegate(CurrencyTableViewControllerDelegate* delegate);

    CurrencyTableViewControllerDelegate* delegate() const;
    void setDelegate(CurrencyTableViewControllerDelegate* d);
    // Lists these codes (the user's displayed currencies by default).
    void setCurrencies(const QStringList& codes);
    QStringList currencies() const { return codes_; }
    // Ticks the code (when listed) and puts the keyboard row on it.
    void setCurrentCurrency(const QString& code);

    // The displayed currencies of the current user, the default one first.
    static QStringList displayedCurrencies();

protected:
    void choiceDidPick(long index) override;

private:
    QStringList codes_;
    CurrencyTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
};
