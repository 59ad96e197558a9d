/*
 * Builds the frame around a dashboard widget and the base controller shown inside it. A press of
 * the settings button runs doSettings, which, like the frame's other actions, goes through ask to
 * reach the delegate with the held controller as the subject. The delegate and the edit flag are
 * set on the controller and copied to its frame if one is attached at that moment; setContent
 * copies neither, so attach the frame before setting them.
 */
#include "app/dashboard/TLDashboardWidget.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/LinkedEntities.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ViewExtensions.h"

#include <QKeyEvent>

using platform::ui::DrawContext;

namespace {

// The settings button: reachable with Tab, pressed with Return or Space.
class WidgetSettingsButton : public Button {
public:
    explicit WidgetSettingsButton(const Rect& frame) : Button(frame, Type::MomentaryPushIn, false)
    {
        setFocusPolicy(Qt::StrongFocus);
        setTitle(QString(QChar(0x2699)));
        setFont(platform::ui::systemFont(15));
        setAlignment(Qt::AlignCenter);
        setTitleColor(QColor(90, 90, 90));
        setToolTip(LSTR(QStringLiteral("LBL_DASHBOARD_WIDGET_SETTINGS")));
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Key_Return is the main key and Key_Enter the keypad's. Returning here keeps the base
        // class from handling the same press a second time.
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            performClick();
            return;
        }
        Button::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override
    {
        Button::focusInEvent(e);
        // drawCell's highlight depends on hasFocus, so a focus change needs a repaint; the same
        // holds when focus leaves.
        update();
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        Button::focusOutEvent(e);
        update();
    }
    void drawCell(const Rect& frame, DrawContext& ctx) override
    {
        // Painted before the base class draws, so the gear stays on top of the highlight.
        if (hasFocus())
            ctx.fillRoundedRect(frame.insetBy(1, 1), 4, QColor(120, 160, 220, 90));
        Button::drawCell(frame, ctx);
    }
};

// The title strip; edit mode tints it.
class TitleStrip : public platform::ui::TLDraggedView {
public:
    using platform::ui::TLDraggedView::TLDraggedView;
    bool edit = false;

protected:
    void drawRect(const Rect&, DrawContext& ctx) override
    {
        ctx.fillRect(bounds(), edit ? QColor(222, 232, 245) : QColor(242, 242, 242));
        ctx.fillRect(Rect(0, 0, width(), 1), QColor(220, 220, 220));
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The controller

TLDashboardWidgetController::TLDashboardWidgetController(const QString& nibName) : TLViewController(nibName)
{
    // During base construction a virtual call resolves to the base version, so a derived kind's
    // commonInit is not run from here.
    commonInit();
}

TLDashboardWidgetController::~TLDashboardWidgetController() = default;

void TLDashboardWidgetController::setDashboard(const std::shared_ptr<TLDashboard>& dashboard)
{
    dashboard_ = dashboard;
    onChanged(nullptr);
}

void TLDashboardWidgetController::setDelegate(TLDashboardWidgetDelegate* delegate)
{
    delegate_ = delegate;
    if (content_)
        content_->setDelegate(delegate);
    // The null sender tells the refresh hook that the dashboards model did not report a data
    // change.
    onChanged(nullptr);
}

void TLDashboardWidgetController::setIsEdit(bool on)
{
    isEdit_ = on;
    if (content_)
        content_->setIsEdit(on);
}

void TLDashboardWidgetController::setContent(TLDashboardWidgetContent* content) { content_ = content; }

QString TLDashboardWidgetController::widgetTitle() const { return dashboard_ ? dashboard_->title() : QString(); }

// ---------------------------------------------------------------------------
// The frame

TLDashboardWidgetContent::TLDashboardWidgetContent(const Rect& frame) : View(frame)
{
    setAutoresizesSubviews(true);
    setAutoresizingMask(WidthSizable | HeightSizable | MinXMargin | MaxXMargin | MinYMargin | MaxYMargin);
    const double w = frame.size.width, h = frame.size.height;
    widget_ = new View({0, 0, w, h});
    widget_->setAutoresizingMask(WidthSizable | HeightSizable);
    // y grows upwards here: the content holder starts at 0 and the title strip sits above it. For
    // a 200 x 223 frame the holder is 195 high and the strip starts at y = 195. The max calls keep
    // sizes from going negative for the default empty frame.
    contentFrameView_ = new View({0, 0, w, std::max(0.0, h - kTitleHeight)});
    contentFrameView_->setAutoresizingMask(WidthSizable | HeightSizable);
    auto* strip = new TitleStrip({0, std::max(0.0, h - kTitleHeight), w, kTitleHeight});
    // With just the lower margin flexible, the strip keeps its 28 points and stays at the top when
    // the frame grows.
    strip->setAutoresizingMask(WidthSizable | MinYMargin);
    titleView_ = strip;
    // At width 200 the title spans 10 to 162 and the settings button 170 to 196, so they do not
    // overlap.
    titleName_ = TextField::label(QString(), {10, 5, std::max(0.0, w - 48), 18});
    titleName_->setFont(platform::ui::systemFont(13, true));
    titleName_->setTextColor(QColor(70, 70, 70));
    titleName_->setAutoresizingMask(WidthSizable);
    settingsButton_ = new WidgetSettingsButton({std::max(0.0, w - 30), 2, 26, 24});
    settingsButton_->setAutoresizingMask(MinXMargin);
    settingsButton_->setHandler([this](platform::ui::Control* c) { doSettings(c); });
    titleView_->addSubview(titleName_);
    titleView_->addSubview(settingsButton_);
    widget_->addSubview(contentFrameView_);
    widget_->addSubview(titleView_);
    addSubview(widget_);
}

// Clears the controller's link while the frame is still whole. main_ is destroyed after this body
// but before the View base, so the controller cannot reach a half-destroyed frame through
// content().
TLDashboardWidgetContent::~TLDashboardWidgetContent()
{
    // The controller's view is a child of this frame and goes with it.
    if (main_)
        main_->setContent(nullptr);
}

// The old controller forgets this frame before the assignment destroys it. The new one is not told
// about the frame here; that takes a separate setContent call.
void TLDashboardWidgetContent::setMain(std::unique_ptr<TLDashboardWidgetController> controller)
{
    if (main_ && main_.get() != controller.get())
        main_->setContent(nullptr);
    main_ = std::move(controller);
}

void TLDashboardWidgetContent::setIsEdit(bool on)
{
    isEdit_ = on;
    // The cast holds because the constructor puts a TitleStrip, and nothing else, into titleView_.
    static_cast<TitleStrip*>(titleView_)->edit = on;
    titleView_->setNeedsDisplay(true);
}

// Calls the given delegate method through a member pointer, which still dispatches to the
// delegate's override. Without a delegate or a controller the action is dropped silently.
void TLDashboardWidgetContent::ask(void (TLDashboardWidgetDelegate::*action)(TLDashboardWidget&, QObject*), QObject* sender)
{
    if (delegate_ && main_)
        (delegate_->*action)(*main_, sender);
}

void TLDashboardWidgetContent::doSettings(QObject* s) { ask(&TLDashboardWidgetDelegate::onDashboardWidgetSettings, s); }
void TLDashboardWidgetContent::doOptions(QObject* s) { ask(&TLDashboardWidgetDelegate::onDashboardWidgetOptions, s); }
void TLDashboardWidgetContent::doRemove(QObject* s) { ask(&TLDashboardWidgetDelegate::onDashboardWidgetRemove, s); }
void TLDashboardWidgetContent::doReorder(QObject* s) { ask(&TLDashboardWidgetDelegate::onDashboardWidgetReorder, s); }
void TLDashboardWidgetContent::doDuplicate(QObject* s) { ask(&TLDashboardWidgetDelegate::onDashboardWidgetDuplicate, s); }
void TLDashboardWidgetContent::doIncreaseSize(QObject* s) { ask(&TLDashboardWidgetDelegate::onDashboardWidgetIncreaseSize, s); }
void TLDashboardWidgetContent::doDecreaseSize(QObject* s) { ask(&TLDashboardWidgetDelegate::onDashboardWidgetDecreaseSize, s); }

void TLDashboardWidgetContent::update()
{
    setNeedsDisplay(true);
    for (View* v : subviews())
        v->setNeedsDisplay(true);
}

void TLDashboardWidgetContent::drawRect(const Rect&, DrawContext& ctx)
{
    ctx.fillRect(bounds(), Qt::white);
    ctx.strokeRect(bounds(), QColor(214, 214, 214));
}
