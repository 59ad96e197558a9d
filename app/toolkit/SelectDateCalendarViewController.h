/*
 * Declares two calendar controllers, each with its own delegate interface, for use inside
 * popovers. One reports dates while the user moves through the calendar, the other waits for a
 * button. The factories return either a bare controller owned by the caller or a popover that owns
 * it. Delegates are not owned, and both classes track them in the same way, so a change to one set
 * of delegate fields normally belongs in the other too.
 */
#pragma once
// The mini calendar that date fields open beside a button: a calendar,
// optionally with a clock, that tells its delegate of every date the user
// moves to.
#include "app/toolkit/TLPopoverController.h"
#include "platform/ui/DatePicker.h"

#include <QPointer>

class SelectDateCalendarViewController;

class SelectDateCalendarViewControllerDelegate {
public:
    virtual ~SelectDateCalendarViewControllerDelegate() = default;
    // The date is passed by reference; copy it if it is needed after the call. This can run while
    // the picker is still validating a proposed value.
    virtual void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date) = 0;
};

class SelectDateCalendarViewController : public TLViewController,
                                         public platform::ui::DatePickerCellDelegate,
                                         public TLPopoverKeyRouting {
    Q_OBJECT
public:
    SelectDateCalendarViewController();

    static std::unique_ptr<SelectDateCalendarViewController> createAndShowClock(bool showClock, bool showDate = true);
    static std::shared_ptr<TLPopoverController> createPopoverWithDelegate(SelectDateCalendarViewControllerDelegate* delegate,
                                                                          const Date& currentDate, bool showClock, bool showDate = true);

    // Null until the view has been built, and again after the picker is destroyed.
    platform::ui::DatePicker* pickerDate() const { return picker_; }
    SelectDateCalendarViewControllerDelegate* delegate() const;
    void setDelegate(SelectDateCalendarViewControllerDelegate* d);
    bool showClock() const { return showClock_; }
    bool showDate() const { return showDate_; }

    void viewDidLoad() override;
    // The picker's action.
    void dateSelected(QObject* sender);
    void datePickerCellValidateProposedDateValue(platform::ui::DatePicker* picker, Date& proposed, double& interval) override;

    // There is no table to receive the popover's keys, so the list is null and the date picker
    // mode below is reported instead.
    TLTableViewController* popoverRoutingList() override { return nullptr; }
    bool popoverRoutingDatePickerMode() const override { return true; }

protected:
    View* buildView() override;

private:
    void tell(const Date& d);
    QPointer<platform::ui::DatePicker> picker_;
    // Read it through delegate(), not directly: this pointer keeps its old value after the object
    // behind it is destroyed.
    SelectDateCalendarViewControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    // Tells a destroyed QObject delegate from one that never was a QObject; delegateObject_ is
    // null in both cases.
    bool delegateIsObject_ = false;
    bool showClock_ = false;
    bool showDate_ = true;
};

class DatePickerExController;

class DatePickerExControllerDelegate {
public:
    virtual ~DatePickerExControllerDelegate() = default;
    // Called for the today button as well as the go button, with no sign of which was pressed.
    virtual void datePickerExControllerDidSelectDate(DatePickerExController*, const Date& date) = 0;
};

// The calendar of the go-to-date command, with a today button and a go button.
class DatePickerExController : public TLViewController {
    Q_OBJECT
public:
    DatePickerExController();
    static std::unique_ptr<DatePickerExController> createWithDelegate(DatePickerExControllerDelegate* delegate);
    static std::shared_ptr<TLPopoverController> createPopoverWithDelegate(DatePickerExControllerDelegate* delegate);

    platform::ui::DatePicker* datePickerView() const { return picker_; }
    Button* btnToday() const { return today_; }
    Button* btnGo() const { return go_; }
    DatePickerExControllerDelegate* delegate() const;
    void setDelegate(DatePickerExControllerDelegate* d);
    // The picker's current value, which may not have been reported to the delegate yet.
    Date date() const;
    // An empty date shows today.
    void setDate(const std::optional<Date>& d);

    void viewDidLoad() override;
    void tapToday(QObject* sender);
    void tapDone(QObject* sender);

protected:
    View* buildView() override;

private:
    QPointer<platform::ui::DatePicker> picker_;
    QPointer<Button> today_;
    QPointer<Button> go_;
    // Not owned, and set together with the two fields below by setDelegate; the three must stay in
    // step for delegate() to be right.
    DatePickerExControllerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
};
