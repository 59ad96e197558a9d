#pragma once
// The date field: the transaction's date (and time, as the form asks) in a
// date control, with a button that opens a calendar beside it; a transfer
// shows a second row, the receive date. Did-change on every date the user
// picks in a control or moves to in the calendar; never will-change.
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "app/transactions/fields/DateEntryControl.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"

#include "app/transactions/fields/FieldControls.h"

class TransactionDateField : public TransactionDataSelectorField, public SelectDateCalendarViewControllerDelegate {
    Q_OBJECT
public:
    TransactionDateField();

    Date date() const;
    void setDate(const Date& d);
    // The receive date; the date itself while the receive row is hidden.
    Date receiveDate() const;
    void setReceiveDate(const Date& d);
    bool showReceiveSection() const { return showReceive_; }
    void setShowReceiveSection(bool show);
    bool showDate() const { return showDate_; }
    void setShowDate(bool show);
    bool showTime() const { return showTime_; }
    void setShowTime(bool show);
    void updateTitleLblText();
    // NO only with the receive row shown and a receive date before the date.
    bool isValid() const;
    void swapDates();

    DateEntryControl* transactionDateButton() const { return dateControl_; }
    DateEntryControl* receiveDateButton() const { return receiveControl_; }
    View* receiveSection() const { return receiveSection_; }
    TextField* recieveTitle() const { return receiveTitle_; }
    Button* calendarButton() const { return calendarBtn_; }
    Button* receiveCalendarButton() const { return receiveCalendarBtn_; }
    const std::shared_ptr<TLPopoverController>& miniCalendarPopover() const { return miniCalendarPopover_; }

    void localize() override;
    float expectedHeight() override;
    std::vector<View*> firstResponderCapableFields() override;

    void tapMiniCalendar(QObject* sender);
    void tapRecieveCalendar(QObject* sender);
    void showMiniCalendar(View* anchor, const Date& date);
    void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController* calendar, const Date& date) override;
    // The action of the two date controls.
    void dateSelected(QObject* sender);

protected:
    void buildLayout() override;
    void awakeFromCreate() override;

private:
    void applyElements();

    bool showReceive_ = false;
    bool showDate_ = false;
    bool showTime_ = false;
    bool isReceiveSelection_ = false;
    QPointer<DateEntryControl> dateControl_;
    QPointer<DateEntryControl> receiveControl_;
    QPointer<View> receiveSection_;
    QPointer<TextField> receiveTitle_;
    QPointer<Button> calendarBtn_;
    QPointer<Button> receiveCalendarBtn_;
    std::shared_ptr<TLPopoverController> miniCalendarPopover_;
};
