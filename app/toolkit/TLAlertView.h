#pragma once
// Confirmations, warnings and error messages: a small application-modal
// window with a bold title, a message, an icon and a row of buttons. The
// caller learns the pressed button as an index: the cancel button is 0, the
// others 1, 2, ... in the order given (0-based without a cancel button).
// Return presses the first button added; Escape the hidden close button,
// which answers 12326 with a cancel button and 12325 without.
#include "app/toolkit/GuardedDelegate.h"
#include "app/toolkit/IOSCompatibility.h"
#include "app/toolkit/TLModalWindowController.h"
#include "platform/ui/Window.h"

#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TLAlertView;

// A delegate may be freed while its alert still runs (one that deletes
// itself on dismissal, a screen closed meanwhile): the alert then calls it no
// more.
class TLAlertViewDelegate : public GuardedDelegate {
public:
    virtual ~TLAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(TLAlertView*, long) {}
    virtual void willPresentAlertView(TLAlertView*) {}
    virtual void didPresentAlertView(TLAlertView*) {}
    virtual void alertViewWillDismissWithButtonIndex(TLAlertView*, long) {}
    virtual void alertViewDidDismissWithButtonIndex(TLAlertView*, long) {}
};

class TLAlertView : public platform::ui::WindowController {
    Q_OBJECT
public:
    static constexpr int kHiddenCloseCode = 12325;

    TLAlertView(const QString& title, const QString& message, TLAlertViewDelegate* delegate, const QString& cancelButtonTitle,
                const QStringList& otherButtonTitles);
    TLAlertView(const QString& nibName, const QString& title, const QString& message, TLAlertViewDelegate* delegate,
                const QString& cancelButtonTitle, const QStringList& otherButtonTitles);
    ~TLAlertView() override;

    // Runs the alert in a nested modal loop and answers the pressed button's index.
    long show();

    Button* addButtonWithTitle(const QString& title);
    const std::vector<Button*>& buttons() const { return buttons_; }
    bool hasCancelButton() const { return hasCancel_; }
    void setMessageText(const QString& t);
    void setInformativeText(const QString& t);
    float informativeLabelPositionY() const;
    TextField* messageLabel() const { return messageLabel_; }
    TextField* informativeLabel() const { return informativeLabel_; }
    ImageView* imageView() const { return imageView_; }
    Button* hiddenCloseButton() const { return hiddenClose_; }

    void buttonPressed(Button* b);
    void tapHiddenCloseButton();

    // Null once the delegate has been destroyed.
    TLAlertViewDelegate* delegate() const { return delegate_.get(); }
    void setDelegate(TLAlertViewDelegate* d) { delegate_ = d; }
    unsigned long tag() const { return tag_; }
    void setTag(unsigned long t) { tag_ = t; }
    QVariant object() const { return object_; }
    void setObject(const QVariant& o) { object_ = o; }
    platform::ui::Window* parentWindow() const;
    void setParentWindow(platform::ui::Window* w);

    std::function<void()> cancelButtonBlock, actionButtonBlock, actionButtonBlock2;

    // Block variants: shown at once; each answers the index.
    static long showWithTitle(const QString& title, const QString& message, const QString& cancelTitle, std::function<void()> cancelBlock,
                              const QString& actionTitle, std::function<void()> actionBlock);
    static long showWithTitle(const QString& title, const QString& message, const QString& cancelTitle, const QString& actionTitle,
                              std::function<void()> actionBlock);
    static long showWithTitle(const QString& title, const QString& message, const QString& cancelTitle, const QString& action1Title,
                              std::function<void()> action1Block, const QString& action2Title, std::function<void()> action2Block);

    // The index a modal response code stands for.
    long indexForCode(int code) const;
    // Steps of show, open for subclasses.
    virtual void layoutWindow();
    void fixButtonsPositionWithFrameRect(const Rect& windowFrame, View* contentView);
    int runModal();

protected:
    std::unique_ptr<platform::ui::Window> loadWindow() override;
    std::vector<Button*> buttons_;

private:
    void setUp(const QString& title, const QString& message, const QString& cancel, const QStringList& others);
    WeakDelegate<TLAlertViewDelegate> delegate_;
    bool hasCancel_ = false;
    unsigned long tag_ = 0;
    QVariant object_;
    TextField* messageLabel_ = nullptr;
    TextField* informativeLabel_ = nullptr;
    ImageView* imageView_ = nullptr;
    Button* hiddenClose_ = nullptr;
};

// An alert with a button that unfolds a scrolling details text.
class TLAlertWithDetailsView : public TLAlertView {
    Q_OBJECT
public:
    TLAlertWithDetailsView(const QString& title, const QString& message, const QString& details, TLAlertViewDelegate* delegate,
                           const QString& cancelButtonTitle, const QStringList& otherButtonTitles);
    void setDetailsText(const QString& t);
    bool detailsShown() const { return detailsShown_; }
    void detailsButtonPressed();
    void layoutWindow() override;
    View* detailsView() const { return details_; }

private:
    void addDetailsButton();
    Button* detailsButton_ = nullptr;
    View* details_ = nullptr;
    TextField* detailsText_ = nullptr;
    bool detailsShown_ = false;
};

// The short way: an alert built now and shown 0.1 s later, also while another
// modal window runs. The index reaches only the delegate.
struct AlertViewHelper {
    static std::shared_ptr<TLAlertView> showAlertViewWithTitle(const QString& title, platform::ui::Window* window, const QString& message,
                                                               TLAlertViewDelegate* delegate, const QString& cancel, const QString& other);
    static std::shared_ptr<TLAlertView> showAlertViewWithTitle(const QString& title, const QString& message, TLAlertViewDelegate* delegate,
                                                               const QString& cancel, const QString& other);
    static std::shared_ptr<TLAlertView> showAlertViewWithMessage(const QString& message, const QString& cancel);
    static std::shared_ptr<TLAlertView> showAlertViewWithMessage(const QString& message, TLAlertViewDelegate* delegate, const QString& cancel);
    static std::shared_ptr<TLAlertView> showAlertViewWithMessage(const QString& message, platform::ui::Window* window,
                                                                 TLAlertViewDelegate* delegate, const QString& cancel);
    static std::shared_ptr<TLAlertView> showAlertViewWithMessageDetails(const QString& message, const QString& details, const QString& cancel);
};
