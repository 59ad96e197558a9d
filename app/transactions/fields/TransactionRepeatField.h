#pragma once
// The recurrence block of the scheduled forms: auto-pay (or auto-skip) and
// repeat switches, and while repeating the period (every N), the unit (day,
// week, month, year: the calendar-unit values 16, 8192, 8, 4) and the end
// (never, or after N repeats, picked from 2 to 480). Did-change only when the
// repeat switch changes.
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include "app/toolkit/fields/TLNumberField.h"
#include "app/transactions/fields/FieldControls.h"

class TransactionRepeatField : public TransactionDataSelectorField, public CustomPopoverCustomValuesDelegate {
    Q_OBJECT
public:
    enum Unit : int { Day = 16, Week = 8192, Month = 8, Year = 4 };

    TransactionRepeatField();
    ~TransactionRepeatField() override;

    bool isRepeat() const;
    void setIsRepeat(bool on);
    bool isAutopay() const;
    void setIsAutopay(bool on);
    std::optional<long> repeatPeriod() const;
    void setRepeatPeriod(std::optional<long> period);
    int repeatUnit() const { return unit_; }
    void setRepeatUnit(int unit);
    long installments() const { return installments_; }
    void setInstallments(long count);
    bool showAutoSkipLabel() const { return autoSkip_; }
    void setShowAutoSkipLabel(bool on);
    bool isValid() const;

    Button* autopayBtn() const { return autopayBtn_; }
    Button* repeatBtn() const { return repeatBtn_; }
    TLNumberField* periodBtn() const { return periodBox_; }
    FieldPopUpButton* repeatUnitBtn() const { return unitBtn_; }
    FieldPopUpButton* installmentsBtn() const { return endBtn_; }
    View* repeatSection() const { return repeatSection_; }
    TextField* autopayLbl() const { return autopayLbl_; }
    const std::shared_ptr<CustomPopoverController>& periodSelectPopover() const { return unitPopover_; }
    const std::shared_ptr<CustomPopoverController>& installmentsSelectPopover() const { return endPopover_; }

    void localize() override;
    float expectedHeight() override;
    std::vector<View*> firstResponderCapableFields() override;

    void repeatChanged(QObject* sender);
    void repeatUnitTouched(QObject* sender);
    void installmentsTouched(QObject* sender);
    void helpTouched(QObject* sender);
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;

    // The unit's label for the count, every word capitalised.
    static QString unitTitle(int unit, long count);
    static QString installmentsTitle(long count);

protected:
    void buildLayout() override;

private:
    long periodForTitles() const;

    int unit_ = Month;
    long installments_ = 0;
    bool autoSkip_ = false;
    QPointer<Button> autopayBtn_;
    QPointer<Button> repeatBtn_;
    QPointer<Button> helpBtn_;
    QPointer<TLNumberField> periodBox_;
    QPointer<FieldPopUpButton> unitBtn_;
    QPointer<FieldPopUpButton> endBtn_;
    QPointer<View> repeatSection_;
    QPointer<TextField> autopayLbl_;
    QPointer<TextField> repeatLbl_;
    QPointer<TextField> frequencyLbl_;
    QPointer<TextField> endLbl_;
    std::shared_ptr<CustomPopoverController> unitPopover_;
    std::shared_ptr<CustomPopoverController> endPopover_;
};

// A value list that also picks on Return (the keyboard row).
class FieldValuesList : public CustomPopoverCustomValues {
    Q_OBJECT
public:
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(CustomPopoverCustomValuesDelegate* delegate);
    void processRowSelection(long row) override;
};
