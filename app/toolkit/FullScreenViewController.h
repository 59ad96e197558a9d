#pragma once
// Blows any view up to fill its window's content area and shrinks it back:
// the view leaves a placeholder of its frame in its parent, sits on a black
// backdrop over the content, and grows from its old rectangle in seven
// stepped frames (0.2 s / 6 apart) after a 0.15 s fade; dismissal plays the
// same in reverse and puts the view back in the placeholder's place. One
// shared presenter, one view at a time. The steps run on the shared UI clock.
#include "app/toolkit/TLViewController.h"

#include <QPointer>

class FullScreenViewController;

class FullScreenViewControllerDelegate {
public:
    virtual ~FullScreenViewControllerDelegate() = default;
    virtual void fullScreenViewControllerWillEnterFullScreen(FullScreenViewController*) {}
    virtual void fullScreenViewControllerDidEnterFullScreen(FullScreenViewController*) {}
    virtual void fullScreenViewControllerWillDismissFullScreen(FullScreenViewController*) {}
    virtual void fullScreenViewControllerDidDismissFullScreen(FullScreenViewController*) {}
};

// What a presented view may answer (charts do).
class FullScreenPresentable {
public:
    virtual ~FullScreenPresentable() = default;
    virtual void setIsFullScreenAnimationInProgress(bool) {}
    // A view that answers gets a redraw after arriving and after leaving.
    virtual bool cachesGraphDotsImage() const { return false; }
};

class FullScreenViewController : public TLViewController {
    Q_OBJECT
public:
    static constexpr int kStepsCount = 6;

    FullScreenViewController();
    ~FullScreenViewController() override;
    static FullScreenViewController* sharedController();

    void presentFullScreenView(View* view, bool animated);
    void dismissFullScreen(bool animated);
    void tapDismissButton() { dismissFullScreen(true); }
    virtual void changeWebViewSize() {}

    View* presentedView() const { return presentedView_; }
    View* presentedParentView() const { return presentedParentView_; }
    View* placeHolderView() const { return placeHolderView_; }
    FullScreenViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(FullScreenViewControllerDelegate* d) { delegate_ = d; }
    bool isFullScreenAnim() const { return isFullScreenAnim_; }
    int presentedViewAnimStepNum() const { return stepNum_; }
    Rect presentedViewAnimStartFrame() const { return startFrame_; }
    Rect presentedViewAnimEndFrame() const { return endFrame_; }
    // The frame of the step n between the start and the end frame.
    static Rect stepFrame(const Rect& start, const Rect& end, int n);

protected:
    View* buildView() override;

private:
    void startScaleAnimation(bool growing);
    void onAnimTimer();
    void enterFullScreenAnimationDidStop();
    void finalizeDismissAnimation();
    void tellView(bool inProgress);
    void redrawIfCaching();

    QPointer<View> presentedView_;
    QPointer<View> presentedParentView_;
    QPointer<View> placeHolderView_;
    bool isFullScreenAnim_ = false;
    int stepNum_ = 0;
    Rect startFrame_, endFrame_;
    FullScreenViewControllerDelegate* delegate_ = nullptr;
    int timer_ = 0;
};
