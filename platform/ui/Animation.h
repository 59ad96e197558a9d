#pragma once
// Animations of view and window frames and of their alpha, driven by the
// main loop. A ViewAnimation moves any number of targets together from 0 to
// 1 progress; fade effects show or hide the target at the ends.
#include "platform/ui/Geometry.h"

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>
#include <optional>
#include <vector>

namespace platform::ui {

class View;
class Window;

class ViewAnimation : public QObject {
    Q_OBJECT
public:
    enum class Effect { None, FadeIn, FadeOut };
    enum class Curve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
    struct Target {
        QPointer<View> view;
        Window* window = nullptr;
        std::optional<Rect> startFrame, endFrame;
        Effect effect = Effect::None;
        double startAlpha = -1;  // negative: from the current value (or the effect's start)
    };

    explicit ViewAnimation(QObject* parent = nullptr);
    ~ViewAnimation() override;

    void setTargets(std::vector<Target> targets) { targets_ = std::move(targets); }
    void setDuration(double seconds) { duration_ = seconds; }
    double duration() const { return duration_; }
    void setCurve(Curve c) { curve_ = c; }
    // Starts from the current progress (0 unless set).
    void startAnimation();
    // Stops where it is; the end handler does not run.
    void stopAnimation();
    bool isAnimating() const;
    double currentProgress() const { return progress_; }
    void setCurrentProgress(double p);
    // Runs after the animation reached its end.
    void setDidEnd(std::function<void(ViewAnimation*)> fn) { didEnd_ = std::move(fn); }

    // Targets a window only: the window is forgotten when it goes.
    void forgetWindow(Window* w);

private:
    void apply(double p);
    std::vector<Target> targets_;
    double duration_ = 0.5;
    Curve curve_ = Curve::EaseInOut;
    double progress_ = 0;
    QVariantAnimation anim_;
    std::function<void(ViewAnimation*)> didEnd_;
};

// One-shot helpers: change a view's alpha or frame over the duration, then run done.
void animateAlpha(View* view, double to, double seconds, std::function<void()> done = {});
void animateFrame(View* view, const Rect& to, double seconds, std::function<void()> done = {});

} // namespace platform::ui
