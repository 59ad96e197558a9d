#pragma once
// A stack of view controllers shown one at a time in the navigation view:
// pushing slides the new view in from the right, popping slides the one below
// back in from the left, each for 0.25 s over pictures of the two views (on
// the shared UI clock). Every controller in the stack finds the stack through
// its parents: a pushed controller's parent is the one below it, the bottom
// one's is the navigation controller, which answers navigationController with
// itself. Popping cuts the link. Push sends only did-steps; pop sends the
// will-steps before anything moves and the did-steps when the slide has ended
// (appearing first).
#include "app/toolkit/TLViewController.h"
#include "app/toolkit/fields/TLTextFields.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

class TLNavigationController;
namespace platform::ui { class ClockAnimation; }

// Sends the did-steps of one animated push or pop when its slide ends.
class TLNavigationAnimationDelegate {
public:
    QPointer<TLViewController> appearingViewController;
    QPointer<TLViewController> disappearingViewController;
    // viewDidAppear YES to the appearing one, then viewDidDisappear YES to the
    // disappearing one, whatever the flag says.
    void animationDidStop(bool finished);
};

// The slide itself: both pictures drawn side by side, moving together.
class TLNavigationSlideView : public View {
    Q_OBJECT
public:
    TLNavigationSlideView(const Rect& frame, const QImage& outgoing, const QImage& incoming, bool fromRight);
    // 0 at the start, 1 when the incoming picture fills the view.
    void setProgress(double p);
    double progress() const { return progress_; }
    // Where each picture lies now, in the view's coordinates.
    Rect outgoingFrame() const;
    Rect incomingFrame() const;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    QImage outgoing_, incoming_;
    bool fromRight_;
    double progress_ = 0;
};

class TLNavigationController : public TLViewController {
    Q_OBJECT
public:
    static constexpr double kTransitionSeconds = 0.25;

    explicit TLNavigationController(const QString& nibName = {});
    // A plain navigation view with the root's frame; the root pushed without animation.
    explicit TLNavigationController(TLViewController* root);
    ~TLNavigationController() override;

    TLViewController* navigationController() const override;
    void pushViewController(TLViewController* controller, bool animated);
    void popViewControllerAnimated(bool animated);
    // The top of the stack; the navigation controller itself when it is empty.
    TLViewController* topViewController() const;
    std::vector<TLViewController*> viewControllers() const;
    // The stack has no back button; kept for the screens that ask.
    void disableBackButton();

    // The slide in progress, or null.
    TLNavigationSlideView* transitionView() const { return slide_; }

protected:
    void commonInit();

private:
    void runTransition(TLViewController* appearing, TLViewController* disappearing, bool fromRight);
    void finishTransition();

    std::vector<QPointer<TLViewController>> stack_;
    QPointer<TLNavigationSlideView> slide_;
    std::unique_ptr<platform::ui::ClockAnimation> animation_;
    std::unique_ptr<TLNavigationAnimationDelegate> animationDelegate_;
    QPointer<View> pendingView_;
};

// The wizards' stack: its own frame view and a root that can be set later.
class TLWizardNavigationController : public TLNavigationController {
    Q_OBJECT
public:
    explicit TLWizardNavigationController(TLViewController* root = nullptr);
    TLViewController* rootViewController() const { return root_; }
    // Empties the stack and pushes the root without animation.
    void setRootViewController(TLViewController* root);

protected:
    View* buildView() override;

private:
    QPointer<TLViewController> root_;
};

// The base of the wizards' pages: a title label above the page's content.
class WizardPageViewController : public TLViewController {
    Q_OBJECT
public:
    explicit WizardPageViewController(const QString& nibName = {}) : TLViewController(nibName) {}
    TLTextField* titleLabel() const { return titleLabel_; }
    void setTitleLabel(TLTextField* l) { titleLabel_ = l; }

protected:
    // The keys a page answers as every page does: Escape calls back, Return
    // or Enter with no modifier but the keypad's calls done; whether the key
    // was taken, or nothing for any other key.
    static std::optional<bool> answerPageKey(const QKeyEvent& event, const std::function<void()>& back, const std::function<void()>& done);

private:
    QPointer<TLTextField> titleLabel_;
};
