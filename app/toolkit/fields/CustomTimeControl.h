#pragma once
// The time-of-day twin of the date control: hour and minute segments and, when
// the user's locale writes times with a 12-hour clock, an AM/PM segment. The
// owning form tells it the transaction's date and the marker to show, reads
// the segment texts back, and may bind hour, minute, second, date and the
// enabled state to values under key paths. `showSeconds` is kept, bound,
// carried into `date` and archived; the control shows no seconds segment.
#include "app/toolkit/fields/SegmentedFieldControl.h"
#include "platform/foundation/Date.h"
#include "platform/ui/Bindings.h"

#include <QByteArray>
#include <QVariantMap>
#include <array>

class CustomTimeControl : public SegmentedFieldControl {
    Q_OBJECT
public:
    enum Position { HourPosition = 0, MinutePosition = 1, PeriodPosition = 2 };
    enum Slot { HourSlot = 0, MinuteSlot = 1, SecondSlot = 2, DateSlot = 3, EnabledSlot = 4 };

    explicit CustomTimeControl(const platform::ui::Rect& frame = {});
    ~CustomTimeControl() override;

    int hour() const { return hour_; }
    int minute() const { return minute_; }
    int second() const { return second_; }
    void setHour(int h) { hour_ = h; }
    void setMinute(int m) { minute_ = m; }
    void setSecond(int s) { second_ = s; }
    // Today at hour:minute:second in the current calendar's time zone.
    OptionalDate date() const;
    void setDate(const Date& date);

    const OptionalDate& transactionDate() const { return transactionDate_; }
    void setTransactionDate(const OptionalDate& d) { transactionDate_ = d; }
    void setTransactionDateForTimePeriod(const OptionalDate& d);
    const QString& timePeriod() const { return timePeriod_; }
    void setTimePeriod(const QString& p) { timePeriod_ = p; }
    void setTransactionsTimePeriod(const QString& p);
    // "hour", "minute" and "period" texts of the cells; "period" is a null
    // value when the transaction's time text shows no AM/PM marker.
    QVariantMap getDateAsStringObjects() const;

    bool showSeconds() const { return showSeconds_; }
    void setShowSeconds(bool s);
    bool is24Hour() const { return is24Hour_; }
    int hourType() const { return hourType_; }
    QString amSymbol() const { return amStr_; }
    QString pmSymbol() const { return pmStr_; }

    int hourToLocalizedHour(int h) const;
    int localizedHourToHour(int l, bool pm) const;
    QString hourString(int h) const;

    // Bindings by name: "hour", "minute", "second", "date", "enabled" (any
    // other name takes the hour's slot).
    void bind(const QString& binding, platform::ui::BindableValues* object, const QString& keyPath);
    void unbind(const QString& binding);
    static int slotForBinding(const QString& binding);
    // Redraws asked for by the bindings (the "date" binding only redraws).
    int bindingRedrawCount() const { return bindingRedraws_; }

    // Archives of the three stored settings: keyed ("showSeconds",
    // "alignStepper", "appearance") or in that fixed order.
    QByteArray encodeWithCoder(bool keyed) const;
    // Reads an archive made by encodeWithCoder and starts afresh with its
    // settings; a broken or foreign archive changes nothing and answers NO.
    bool initWithCoder(const QByteArray& data);

    void determineTimeFormatInfo();
    void updateCells() override;
    void updateStepperValue() override;
    void handleKeyUpDown(int step) override;
    void handleStepperValue(int value) override;

protected:
    bool shouldChangeSegment(int position, int start, int length, const QString& replacement) override;
    bool acceptNewValueInSelectedCell(const QString& editorText) override;
    bool postsEndNoticeFor(bool accepted) const override { return accepted; }
    void interiorDesign() override;

private:
    void finishInit();
    void refreshSymbols();
    bool timeTextShowsPeriod() const;
    void observed(int slot, const QVariant& value);
    bool isBound(int slot) const { return bound_[static_cast<size_t>(slot)].object != nullptr; }
    void writeBound(int slot, const QVariant& value);
    std::pair<int, int> typedLimits(int position) const;

    int hour_ = 0, minute_ = 0, second_ = 0;
    QString amStr_, pmStr_;
    int hourType_ = 1;
    bool is24Hour_ = true;
    bool showSeconds_ = false;
    QString timePeriod_;
    OptionalDate transactionDate_;
    struct Binding {
        QPointer<platform::ui::BindableValues> object;
        QString keyPath;
        int observer = 0;
    };
    std::array<Binding, 5> bound_;
    int bindingRedraws_ = 0;
};
