#pragma once
// The base of the two small sheets on one holding (a manual price, the cost
// basis): a title, form fields stacked from the top of a 425-point form area,
// Cancel and Save. Save validates, highlights what is not acceptable and
// stays open, or hands the values to the facade and closes; Cancel changes
// nothing. Return saves, Escape cancels. Main thread only.
#include "app/toolkit/TLViewController.h"
#include "app/transactions/forms/FormFields.h"

#include <memory>
#include <vector>

class InvestmentHolding;

class InvestmentHoldingSheetVC : public TLViewController, public TransactionDataSelectorFieldDelegate {
    Q_OBJECT
public:
    static constexpr double kFormAreaHeight = 425;

    const std::shared_ptr<InvestmentHolding>& investmentHolding() const { return holding_; }
    TextField* titleLabel() { view(); return title_; }
    platform::ui::Button* cancelButton() { view(); return cancel_; }
    platform::ui::Button* doneButton() { view(); return done_; }
    // Whether the sheet has closed (saved or cancelled).
    bool isClosed() const { return closed_; }

    virtual std::vector<TransactionDataSelectorField*> validateFields() = 0;
    void tapDone();
    void tapCancel();
    void updateFieldsLayout();
    bool processKeyPressing(QKeyEvent* event) override;

protected:
    InvestmentHoldingSheetVC(const QString& nibName, std::shared_ptr<InvestmentHolding> holding);
    View* buildView() override;
    void viewDidLoad() override;
    // The fields in their order, the title key, the save and the delegate calls.
    virtual std::vector<TransactionDataSelectorField*> fields() const = 0;
    virtual QString titleKey() const = 0;
    virtual void save() = 0;
    virtual void tellSucceeded() {}
    virtual void tellCanceled() {}
    // An amount field in the holding's account currency, without its currency button.
    std::unique_ptr<TransactionAmountField> makeAmountField(const QString& titleKey);

private:
    void close();

    std::shared_ptr<InvestmentHolding> holding_;
    TextField* title_ = nullptr;
    platform::ui::Button* cancel_ = nullptr;
    platform::ui::Button* done_ = nullptr;
    View* formArea_ = nullptr;
    bool closed_ = false;
};
