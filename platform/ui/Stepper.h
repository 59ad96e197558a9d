#pragma once
// A stepper: two small arrow buttons that raise or lower a value between a
// minimum and a maximum by an increment, optionally wrapping around, and send
// the control's action after each step.
#include "platform/ui/Controls.h"

namespace platform::ui {

class Stepper : public Control {
    Q_OBJECT
public:
    explicit Stepper(const Rect& frame = {0, 0, 15, 22});

    double minValue() const { return min_; }
    void setMinValue(double v) { min_ = v; }
    double maxValue() const { return max_; }
    void setMaxValue(double v) { max_ = v; }
    double increment() const { return increment_; }
    void setIncrement(double v) { increment_ = v; }
    bool valueWraps() const { return wraps_; }
    void setValueWraps(bool w) { wraps_ = w; }
    double value() const { return value_; }
    // Kept within the limits.
    void setValue(double v);
    int intValue() const { return static_cast<int>(value_); }
    QString stringValue() const override;

    // One step up (+1) or down (-1), then the action.
    void step(int direction);

protected:
    void drawRect(const Rect& dirty, DrawContext& ctx) override;
    bool mouseDown(const MouseEvent& e) override;

private:
    double min_ = 0, max_ = 59, increment_ = 1, value_ = 0;
    bool wraps_ = false;
};

} // namespace platform::ui
