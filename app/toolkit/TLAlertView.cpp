/*
 * Builds and runs a small modal alert and turns the button that ended it into an index for a
 * delegate or a stored block. The constructor loads the window and fills it; show() then lays it
 * out, blocks in a modal loop, maps the response code and informs the delegate. The order of
 * buttons_ ties these steps together, since a button's position there is both its response code
 * and its place in the row. A variant adds details that unfold, and the helpers show an alert a
 * moment later.
 */
#include "app/toolkit/TLAlertView.h"

#include "app/toolkit/KeyViewLoop.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/Application.h"

#include <QApplication>

using platform::ui::Application;
using platform::ui::Window;

namespace {

const double kContentWidth = 440;
const double kContentHeight = 150;

// The delegate of the block variants.
class BlockAlertDelegate : public TLAlertViewDelegate {
public:
    void alertViewClickedButtonAtIndex(TLAlertView* alert, long index) override
    {
        // Without a cancel button the indexes start at 0, so adding 1 keeps 0 reserved for cancel:
        // index 0 becomes 1 and runs actionButtonBlock. Escape ends up as 12326 in both cases,
        // which matches no block.
        const long i = alert->hasCancelButton() ? index : index + 1;
        std::function<void()> fn;
        if (i == 0)
            fn = alert->cancelButtonBlock;
        else if (i == 1)
            fn = alert->actionButtonBlock;
        else if (i == 2)
            fn = alert->actionButtonBlock2;
        // No further delegate messages for this alert.
        alert->setDelegate(nullptr);
        if (fn)
            fn();
    }
};

// One shared delegate is enough because it keeps no state: the blocks sit in the alert it is
// handed.
BlockAlertDelegate& blockDelegate()
{
    static BlockAlertDelegate d;
    return d;
}

} // namespace

TLAlertView::TLAlertView(const QString& title, const QString& message, TLAlertViewDelegate* delegate, const QString& cancelButtonTitle,
                         const QStringList& otherButtonTitles)
    : TLAlertView(QStringLiteral("TLAlertWindow"), title, message, delegate, cancelButtonTitle, otherButtonTitles)
{
}

// loadWindow has to run before setUp, which writes into the labels made there. A subclass's
// overrides are not active yet during this constructor, so the window is the one
// TLAlertView::loadWindow builds.
TLAlertView::TLAlertView(const QString& nibName, const QString& title, const QString& message, TLAlertViewDelegate* delegate,
                         const QString& cancelButtonTitle, const QStringList& otherButtonTitles)
    : WindowController(nibName), delegate_(delegate)
{
    window();  // the window loads at once
    setUp(title, message, cancelButtonTitle, otherButtonTitles);
}

TLAlertView::~TLAlertView() = default;

// Here y counts from the bottom edge: the icon starts at 150 - 20 - 56 = 74 and so ends 20 points
// below the top.
std::unique_ptr<Window> TLAlertView::loadWindow()
{
    auto w = std::make_unique<TLModalWindow>(Rect(0, 0, kContentWidth, kContentHeight));
    View* c = w->contentView();
    imageView_ = new ImageView(Rect(20, kContentHeight - 20 - 56, 56, 56));
    imageView_->setAutoresizingMask(View::MinYMargin);
    imageView_->setImageScaling(ImageView::ProportionallyUpOrDown);
    c->addSubview(imageView_);
    messageLabel_ = TextField::label(QString(), Rect(92, kContentHeight - 20 - 20, kContentWidth - 112, 20));
    messageLabel_->setFont(platform::ui::systemFont(11, true));
    messageLabel_->setAutoresizingMask(View::MinYMargin);
    c->addSubview(messageLabel_);
    informativeLabel_ = TextField::label(QString(), Rect(92, kContentHeight - 46 - 20, kContentWidth - 112, 20));
    informativeLabel_->setFont(platform::ui::systemFont(10));
    informativeLabel_->setAutoresizingMask(View::MinYMargin);
    c->addSubview(informativeLabel_);
    // Escape closes the alert without choosing a button.
    hiddenClose_ = new Button(Rect(0, 0, 0, 0), Button::Type::MomentaryPushIn, false);
    hiddenClose_->setKeyEquivalent(QStringLiteral("\x1b"));
    hiddenClose_->setHandler([this](Control*) { tapHiddenCloseButton(); });
    c->addSubview(hiddenClose_);
    return w;
}

// Null and empty differ for the cancel title: null means no cancel button, while an empty title
// still makes one. Cancel is added last, so with one other title that button takes code 0 and the
// Return key, and cancel takes code 1.
void TLAlertView::setUp(const QString& title, const QString& message, const QString& cancel, const QStringList& others)
{
    setMessageText(title.isNull() ? QStringLiteral("") : title);
    setInformativeText(message.isNull() ? QStringLiteral("") : message);
    for (const QString& t : others)
        addButtonWithTitle(t);
    if (!cancel.isNull()) {
        // Nothing to cancel when the alert offers nothing else.
        addButtonWithTitle(others.isEmpty() && cancel == LSTR(QStringLiteral("BTN_CANCEL")) ? LSTR(QStringLiteral("BTN_OK")) : cancel);
        hasCancel_ = true;
        setProperty("cancelIndex", int(buttons_.size()) - 1);
    }
}

// The position in buttons_ becomes the response code, so the list must not be reordered
// afterwards. The button joins the window only when fixButtonsPositionWithFrameRect places it.
Button* TLAlertView::addButtonWithTitle(const QString& title)
{
    auto* b = new Button(Rect(0, 0, 80, 26));
    b->setTitle(title);
    b->setTarget(this);
    b->setHandler([this](Control* c) { buttonPressed(static_cast<Button*>(c)); });
    if (buttons_.empty())
        b->setKeyEquivalent(QStringLiteral("\r"));
    buttons_.push_back(b);
    return b;
}

void TLAlertView::setMessageText(const QString& t)
{
    setText(messageLabel_, t);
}

void TLAlertView::setInformativeText(const QString& t)
{
    setText(informativeLabel_, t);
}

float TLAlertView::informativeLabelPositionY() const
{
    return float(informativeLabel_->y());
}

void TLAlertView::buttonPressed(Button* b)
{
    const auto it = std::find(buttons_.begin(), buttons_.end(), b);
    if (it == buttons_.end())
        return;
    Application::shared()->stopModalForWindow(window(), int(it - buttons_.begin()));
}

void TLAlertView::tapHiddenCloseButton()
{
    Application::shared()->stopModalWithCode(kHiddenCloseCode);
}

Window* TLAlertView::parentWindow() const
{
    auto* w = qobject_cast<TLModalWindow*>(const_cast<TLAlertView*>(this)->window());
    return w ? w->tlParentWindow() : nullptr;
}

void TLAlertView::setParentWindow(Window* p)
{
    if (auto* w = qobject_cast<TLModalWindow*>(window()))
        w->setTlParentWindow(p);
}

// Cancel is stored last but answers 0, so the other buttons move up by one. With two others
// cancelIndex is 2: code 2 gives 0, code 0 gives 1 and code 1 gives 2. Without a cancel button the
// code already is the index.
long TLAlertView::indexForCode(int code) const
{
    if (!hasCancel_)
        return code;
    const int cancelIndex = property("cancelIndex").toInt();
    if (code == cancelIndex)
        return 0;
    if (code >= 0 && code < cancelIndex)
        return code + 1;
    // Codes past the cancel button shift as well, so the hidden close button's 12325 becomes
    // 12326.
    return long(code) + 1;
}

// Blocks until the alert is over, then calls the delegate in a fixed order: clicked, will dismiss,
// did dismiss, did present. The last one thus arrives after the window has closed. A delegate that
// detaches itself in the first call, as the block delegate does, gets none of the others.
long TLAlertView::show()
{
    QPointer<TLAlertView> self(this);
    imageView_->setImage(platform::ui::imageNamed(QStringLiteral("icon_plain.png")));
    if (auto* d = delegate())
        d->willPresentAlertView(this);
    const int code = runModal();
    if (!self)
        return code;
    const long index = indexForCode(code);
    // Each answer may free the alert or the delegate: both are looked up again.
    if (auto* d = delegate())
        d->alertViewClickedButtonAtIndex(this, index);
    if (!self)
        return index;
    if (auto* d = delegate())
        d->alertViewWillDismissWithButtonIndex(this, index);
    if (!self)
        return index;
    if (auto* d = delegate())
        d->alertViewDidDismissWithButtonIndex(this, index);
    if (!self)
        return index;
    if (auto* d = delegate())
        d->didPresentAlertView(this);
    return index;
}

int TLAlertView::runModal()
{
    auto* w = qobject_cast<TLModalWindow*>(window());
    if (w && !w->tlParentWindow())
        w->setTlParentWindow(Application::shared()->mainWindow());
    if (w)
        w->showAlertTitleBar();
    layoutWindow();
    // The window that had the keys has them back where they were, not on
    // the first control the window system picks when it is active again.
    QWidget* before = QApplication::activeWindow();
    const key_view_loop::KeptFocus kept(before);
    QPointer<TLAlertView> self(this);
    const int code = Application::shared()->runModalForWindow(window());
    // The alert can be destroyed while the loop runs, and its window must not be touched then.
    if (self)
        window()->close();
    if (before && before->isVisible() && !before->isActiveWindow())
        before->activateWindow();
    kept.restore();
    return code;
}

// Both labels must be sized first, because the window's height follows from where the message
// ends. An OK button added here leaves hasCancel_ false, so pressing it answers 0.
void TLAlertView::layoutWindow()
{
    Window* w = window();
    View* content = w->contentView();
    sizeToFitWithCurrentWidth(messageLabel_);
    sizeToFitWithCurrentWidth(informativeLabel_);
    // The message follows the title however many lines the title takes.
    const double top = messageLabel_->y() - 4;
    informativeLabel_->setY(top - informativeLabel_->height());
    // A lone button only closes the alert: it reads OK, never Cancel.
    if (buttons_.empty())
        addButtonWithTitle(LSTR(QStringLiteral("BTN_OK")));
    Rect c = content->frame();
    // Counts 10 points before, between and after the buttons. Five buttons of 80 need 10 + 5 * 90
    // = 460, which widens a window of 440; a smaller need leaves the width alone.
    double needed = 10;
    for (Button* b : buttons_) {
        b->sizeToFit();
        if (b->width() < 80)
            b->setWidth(80);
        b->setHeight(26);
        needed += b->width() + 10;
    }
    if (needed > c.width())
        c.size.width = needed;
    // The first two terms give the distance from the top to the end of the message; the other 66
    // points make room for the buttons. A message ending at y 86 in a height of 150 gives 64 + 66
    // = 130.
    c.size.height = c.height() - informativeLabel_->y() + 26 + 40;
    const Rect old = w->frame();
    // Keep the top edge where it was; the modal loop centres the window anyway.
    w->setFrame(Rect(old.x(), old.maxY() - c.height(), c.width(), c.height()), false);
    fixButtonsPositionWithFrameRect(w->frame(), content);
}

// Fills the row from right to left: at width 440, two buttons of 80 land at x 350 and 260. Buttons
// already in the content view are only moved, so this can run again when a width changes.
void TLAlertView::fixButtonsPositionWithFrameRect(const Rect& f, View* content)
{
    double x = f.width() - 10;
    for (Button* b : buttons_) {
        b->setFrameOrigin({x - b->width(), 5});
        if (b->superview() != content)
            content->addSubview(b);
        x -= b->width() + 10;
    }
}

// The alert can live on the stack because show() returns only after the modal loop has ended. The
// blocks must be set before that, since the delegate reads them from the alert during show().
long TLAlertView::showWithTitle(const QString& title, const QString& message, const QString& cancelTitle, std::function<void()> cancelBlock,
                                const QString& actionTitle, std::function<void()> actionBlock)
{
    TLAlertView a(title, message, &blockDelegate(), cancelTitle, actionTitle.isNull() ? QStringList() : QStringList{actionTitle});
    a.cancelButtonBlock = std::move(cancelBlock);
    a.actionButtonBlock = std::move(actionBlock);
    return a.show();
}

long TLAlertView::showWithTitle(const QString& title, const QString& message, const QString& cancelTitle, const QString& actionTitle,
                                std::function<void()> actionBlock)
{
    return showWithTitle(title, message, cancelTitle, {}, actionTitle, std::move(actionBlock));
}

long TLAlertView::showWithTitle(const QString& title, const QString& message, const QString& cancelTitle, const QString& action1Title,
                                std::function<void()> action1Block, const QString& action2Title, std::function<void()> action2Block)
{
    QStringList others;
    if (!action1Title.isNull())
        others << action1Title;
    if (!action2Title.isNull())
        others << action2Title;
    TLAlertView a(title, message, &blockDelegate(), cancelTitle, others);
    a.actionButtonBlock = std::move(action1Block);
    a.actionButtonBlock2 = std::move(action2Block);
    return a.show();
}

// ---------------------------------------------------------------------------

TLAlertWithDetailsView::TLAlertWithDetailsView(const QString& title, const QString& message, const QString& details, TLAlertViewDelegate* delegate,
                                               const QString& cancelButtonTitle, const QStringList& otherButtonTitles)
    : TLAlertView(QStringLiteral("TLAlertWithDetailsWindow"), title, message, delegate, cancelButtonTitle, otherButtonTitles)
{
    // The base constructor has already added the answer buttons. The details button comes after
    // them, which leaves their codes and cancelIndex unchanged.
    details_ = new TLBgColorView(Rect(20, 40, kContentWidth - 40, 60));
    static_cast<TLBgColorView*>(details_)->setColor(QColor(255, 255, 255));
    detailsText_ = TextField::label(QString(), details_->bounds().insetBy(6, 4));
    detailsText_->setFont(platform::ui::systemFont(9));
    detailsText_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    details_->addSubview(detailsText_);
    details_->setHidden(true);
    window()->contentView()->addSubview(details_);
    setDetailsText(details);
    addDetailsButton();
}

void TLAlertWithDetailsView::setDetailsText(const QString& t)
{
    setText(detailsText_, t);
}

// The button is in buttons_ so that it is sized and placed with the row. Its handler toggles the
// details and does not call buttonPressed, so pressing it keeps the modal loop running.
void TLAlertWithDetailsView::addDetailsButton()
{
    detailsButton_ = new Button(Rect(0, 0, 80, 26));
    detailsButton_->setTitle(LSTR(QStringLiteral("LBL_SHOW_DETAILS")));
    detailsButton_->setHandler([this](Control*) { detailsButtonPressed(); });
    if (buttons_.empty())
        detailsButton_->setKeyEquivalent(QStringLiteral("\r"));
    buttons_.push_back(detailsButton_);
}

void TLAlertWithDetailsView::layoutWindow()
{
    TLAlertView::layoutWindow();
    details_->setY(informativeLabelPositionY());
    imageView()->setImage(platform::ui::imageNamed(QStringLiteral("icon_plain.png")));
}

// The top edge stays put while the window unfolds: the origin drops by d as the height grows by d.
// A text 60 high gives a textHeight of 68, with 4 points above and below it, and d = 88.
void TLAlertWithDetailsView::detailsButtonPressed()
{
    const bool show = !detailsShown_;
    detailsButton_->setTitle(LSTR(show ? QStringLiteral("LBL_HIDE_DETAILS") : QStringLiteral("LBL_SHOW_DETAILS")));
    detailsButton_->sizeToFit();
    if (detailsButton_->width() < 80)
        detailsButton_->setWidth(80);
    fixButtonsPositionWithFrameRect(window()->frame(), window()->contentView());
    detailsShown_ = show;
    const double textHeight = detailsText_->heightForWidth(detailsText_->width()) + 8;
    const float d = float(textHeight + 20);
    Window* w = window();
    Rect f = w->frame();
    if (show) {
        f.origin.y -= d;
        f.size.height += d;
        w->setFrame(f, true);
        // Set after the window has grown, as the width comes from its new content size. Starting
        // at 38 clears the buttons, which reach from 5 to 31.
        details_->setFrame(Rect(20, 38, w->contentSize().width - 40, textHeight));
        details_->setHidden(false);
    } else {
        details_->setHidden(true);
        f.origin.y += d;
        f.size.height -= d;
        w->setFrame(f, true);
    }
}

// ---------------------------------------------------------------------------

std::shared_ptr<TLAlertView> AlertViewHelper::showAlertViewWithTitle(const QString& title, Window* window, const QString& message,
                                                                     TLAlertViewDelegate* delegate, const QString& cancel, const QString& other)
{
    auto alert = std::make_shared<TLAlertView>(title, message, delegate, cancel, other.isNull() ? QStringList() : QStringList{other});
    // The scheduled call keeps the alert alive until it has been shown.
    platform::performAfterDelay(0.1, [alert] { alert->show(); });
    // This is still in time, because the scheduled call runs only after the delay. runModal then
    // finds a parent and does not fall back to the main window.
    if (window)
        alert->setParentWindow(window);
    return alert;
}

std::shared_ptr<TLAlertView> AlertViewHelper::showAlertViewWithTitle(const QString& title, const QString& message, TLAlertViewDelegate* delegate,
                                                                     const QString& cancel, const QString& other)
{
    return showAlertViewWithTitle(title, nullptr, message, delegate, cancel, other);
}

std::shared_ptr<TLAlertView> AlertViewHelper::showAlertViewWithMessage(const QString& message, const QString& cancel)
{
    return showAlertViewWithTitle(QString(), nullptr, message, nullptr, cancel, QString());
}

std::shared_ptr<TLAlertView> AlertViewHelper::showAlertViewWithMessage(const QString& message, TLAlertViewDelegate* delegate, const QString& cancel)
{
    return showAlertViewWithTitle(QString(), nullptr, message, delegate, cancel, QString());
}

std::shared_ptr<TLAlertView> AlertViewHelper::showAlertViewWithMessage(const QString& message, Window* window, TLAlertViewDelegate* delegate,
                                                                       const QString& cancel)
{
    return showAlertViewWithTitle(QString(), window, message, delegate, cancel, QString());
}

std::shared_ptr<TLAlertView> AlertViewHelper::showAlertViewWithMessageDetails(const QString& message, const QString& details, const QString& cancel)
{
    std::shared_ptr<TLAlertView> alert =
        std::make_shared<TLAlertWithDetailsView>(QString(), message, details, nullptr, cancel, QStringList());
    platform::performAfterDelay(0.1, [alert] { alert->show(); });
    return alert;
}
