/*
 * Shows the user's dashboard records as a grid of widget frames and keeps the grid in step with
 * the model. setUp makes the model and its listener, fills the model from the current user and
 * builds the frames through onChanged; later additions, removals and edits come in through the
 * listener. Widget actions reach the screen the same way, by way of the model. The layout and
 * dashboards_ hold the same frames, so a frame leaves both before detach lets it go. Widths are
 * shares of the scroll view's clip and are worked out again when the clip changes.
 */
#include "app/dashboard/TLDashboardViewController.h"

#include "app/dashboard/DashboardChange.h"
#include "app/dashboard/DashboardWidgets.h"
#include "app/dashboard/TLDashboardLayout.h"
#include "app/dashboard/TLDashboardWidget.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLImageButton.h"
#include "core/model/DashboardCodes.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::ScrollView;
namespace ev = tallora_events;

namespace {

// Can be null, so each caller tests the result before using it.
TalloraManager* facade() { return TalloraManager::existingSharedManager(); }

// The content area: a scroll view that tells the screen when its size changes.
class DashboardScrollView : public ScrollView {
public:
    using ScrollView::ScrollView;
    // Empty until setUp fills it, so frame changes made while the view is being built stay silent.
    std::function<void()> sizeChanged;
    // The clip width the widgets were last sized for: the scroller showing
    // or hiding changes the clip's width without changing the frame.
    double laidOutWidth = -1;
    void setFrame(const Rect& frame) override
    {
        // Read before the base call, which overwrites it. A frame that moves but keeps its size
        // causes no relayout.
        const Size old = this->frame().size;
        ScrollView::setFrame(frame);
        if (old != frame.size && sizeChanged)
            sizeChanged();
    }
};

// The grid's document: flipped, in the control colour.
class DashboardDocumentView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override { ctx.fillRect(bounds(), QColor(236, 236, 236)); }
};

// The help view shown while the user has no widgets.
class DashboardHelpView : public View {
public:
    using View::View;

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override
    {
        ctx.fillRoundedRect(bounds(), 8, QColor(250, 250, 250));
        ctx.strokeRect(bounds().insetBy(0.5, 0.5), QColor(220, 220, 220));
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The factory

std::unique_ptr<TLDashboardWidgetController> TLDashboardControllerFactory::widget(int type)
{
    // The codes are the ones createOfType passes on. An unknown code gives null, and onAdded then
    // shows no frame for that record.
    switch (type) {
    case 1: return std::make_unique<TLStatisticDashboardViewController>();
    case 2: return std::make_unique<TLBalancesDashboardViewController>();
    case 3: return std::make_unique<TLPendingDashboardViewController>();
    case 4: return std::make_unique<TLScheduledDashboardViewController>();
    default: return nullptr;
    }
}

Size TLDashboardControllerFactory::widgetSize(const TLDashboard*) { return {0, kContentHeight}; }

// Here n is the number of widgets that share a row, not an index.
float TLDashboardControllerFactory::widthOfWidgetType(qint64 n, double parentWidth, const TLLayout& layout)
{
    // A row of n widgets has n + 1 gaps, counting both edges. With a parent 860 wide, a gap of 10
    // and n = 2, this leaves 860 - 30 = 830, so each widget gets 415.
    const qint64 free = qint64(std::trunc(parentWidth - double(n + 1) * layout.offsets().x));
    if (n == DashboardWidth::Unset) {
        logMessage("General", LogLevel::Error, "error, wrong TLDashboard_Width_Type %i", 0);
        n = storedValue(DashboardWidth::WholeRow);
    }
    // A parent narrower than its gaps would give a negative width, hence the floor of 0. The
    // division drops the remainder, so the result is a whole number and ordinary widths survive
    // the float exactly; the != tests on frame widths rely on that.
    return float(std::max<qint64>(0, free / n));
}

// ---------------------------------------------------------------------------
// The model's listener: held by the screen, weakly by the model.

class TLDashboardViewController::Listener : public TLListener, public TLDashboardWidgetDelegate {
public:
    explicit Listener(TLDashboardViewController* screen) : screen_(screen) {}
    // The handlers make, move and delete views, and the layout is bound to the main thread.
    bool isMainThreadNotify() const override { return true; }
    void onChanged(TLNotifications& sender) override
    {
        if (screen_)
            screen_->onChanged(&sender);
    }
    void onSoftChanged(TLNotifications&) override
    {
        if (screen_)
            screen_->onSoftChanged();
    }
    bool onAdded(TLNotifications&, const TLModelItem& item) override
    {
        // An item that is not a dashboard record, or one that arrives after the screen has gone,
        // is passed over but still answered with true.
        if (auto d = std::dynamic_pointer_cast<TLDashboard>(itemObject(item)); d && screen_)
            screen_->onAdded(d);
        return true;
    }
    bool onRemoved(TLNotifications&, const TLModelItem& item) override
    {
        if (auto d = std::dynamic_pointer_cast<TLDashboard>(itemObject(item)); d && screen_)
            screen_->onRemoved(d);
        return true;
    }
    bool onChangedItem(TLNotifications&, const TLModelItem& item) override
    {
        if (auto d = std::dynamic_pointer_cast<TLDashboard>(itemObject(item)); d && screen_)
            screen_->onChangedItem(d);
        return true;
    }
    // The widget actions the model hands on.
    void onDashboardWidgetSettings(TLDashboardWidget& w, QObject* s) override { if (screen_) screen_->onDashboardWidgetSettings(w, s); }
    void onDashboardWidgetOptions(TLDashboardWidget& w, QObject* s) override { if (screen_) screen_->onDashboardWidgetOptions(w, s); }
    void onDashboardWidgetReorder(TLDashboardWidget& w, QObject* s) override { if (screen_) screen_->onDashboardWidgetReorder(w, s); }
    void onDashboardWidgetIncreaseSize(TLDashboardWidget& w, QObject* s) override { if (screen_) screen_->onDashboardWidgetIncreaseSize(w, s); }
    void onDashboardWidgetDecreaseSize(TLDashboardWidget& w, QObject* s) override { if (screen_) screen_->onDashboardWidgetDecreaseSize(w, s); }
    void onDashboardWidgetDragFromTo(TLDashboardWidget& w, qint64 from, qint64 to) override
    {
        if (screen_)
            screen_->onDashboardWidgetDragFromTo(w, from, to);
    }

private:
    // Turns null when the screen is destroyed, so a late call from the model finds nothing to do.
    // The screen holds the listener, and a strong pointer back would make a cycle.
    QPointer<TLDashboardViewController> screen_;
};

// ---------------------------------------------------------------------------
// Creation

TLDashboardViewController::TLDashboardViewController()
    : TLContentBaseViewController(QStringLiteral("TLDashboardViewController"), QStringLiteral("SECTION_DASHBOARD"))
{
}

TLDashboardViewController::~TLDashboardViewController()
{
    if (auto* f = facade())
        f->removeObserverFromBus(this);
    if (widgetPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(widgetPopover_.get(), false);
    if (model_ && listener_)
        model_->removeListener(listener_);
    // Has to come before the layout is reset: it empties the layout's list and clears the title
    // bars' delegate, which points at the layout.
    removeAllDashboards();
    layout_.reset();
}

void TLDashboardViewController::registerInDashboardSection()
{
    // Registers a maker, not a screen, so each call of it builds a fresh screen.
    SectionScreens::registerScreen(QStringLiteral("TLDashboardViewController"), [] { return std::make_unique<TLDashboardViewController>(); });
}

View* TLDashboardViewController::buildView()
{
    View* root = TLContentBaseViewController::buildView();
    View* frame = mainFrame();
    // The fixed size stands in when the base gives no main frame; the resizing mask lets the
    // scroll view follow its parent later.
    const Rect area = frame ? frame->bounds() : Rect(0, 0, 860, 552);
    auto* scroll = new DashboardScrollView(area);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    scroll->setHasVerticalScroller(true);
    // The scroller shows only while the widgets are taller than the area.
    scroll->setAutohidesScrollers(true);
    scroll->setHasHorizontalScroller(false);
    scroll->setDrawsBackground(true);
    scroll->setBackgroundColor(QColor(236, 236, 236));
    auto* document = new DashboardDocumentView(Rect(0, 0, area.size.width, area.size.height));
    // The layout and onFrameChanged size the widgets themselves. Automatic resizing would change
    // their widths a second time.
    document->setAutoresizesSubviews(false);
    document->setAutoresizingMask(View::WidthSizable | View::HeightSizable | View::MaxXMargin | View::MaxYMargin);
    scroll->setDocumentView(document);
    scroll_ = scroll;
    document_ = document;
    // The base made a plain content view that nothing holds yet.
    if (View* plain = mainContentView(); plain && !plain->parentWidget())
        delete plain;
    setMainContentView(scroll);

    auto* help = new DashboardHelpView(Rect(0, 0, 420, 150));
    auto* text = TextField::label(LSTR(QStringLiteral("LBL_DASHBOARD_HELP")), Rect(20, 64, 380, 74));
    text->setAlignment(Qt::AlignCenter);
    text->setLineBreakMode(0);
    text->setFont(platform::ui::systemFont(13));
    text->setTextColor(QColor(90, 90, 90));
    auto* button = new Button(Rect(110, 22, 200, 32));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setHandler([this](platform::ui::Control* c) { newWidget(c); });
    help->addSubview(text);
    help->addSubview(button);
    // Stays hidden until toggleHelpView finds that there are no widgets. That method also gives
    // the button its title and centres the panel.
    help->setHidden(true);
    root->addSubview(help);
    helpView_ = help;
    btnHelpAction_ = button;
    return root;
}

void TLDashboardViewController::loadView()
{
    TLContentBaseViewController::loadView();
    setUp();
}

void TLDashboardViewController::setUp()
{
    if (isLoaded_)
        return;
    // A second pass would replace the model and register the listener and the observers again, so
    // the flag is set before any of that work starts.
    isLoaded_ = true;
    // The cast holds because buildView stores a DashboardScrollView in scroll_.
    if (auto* scroll = static_cast<DashboardScrollView*>(scroll_.data())) {
        scroll->sizeChanged = [this] { onFrameChanged(); };
        // The scroller came or went: the widgets follow the clip's new width.
        connect(scroll, &ScrollView::boundsDidChange, this, [this, scroll] {
            // Bounds changes that leave the clip's width alone are ignored. onFrameChanged stores
            // the width it works with, which keeps its own relayout from starting another round.
            if (layout_ && scroll->contentSize().width != scroll->laidOutWidth)
                onFrameChanged();
        });
    }
    if (TLTopBarViewController* top = topBar()) {
        top->setSortButtonShow(false);
        top->setFilterButtonShow(false);
        top->setAdvancedReconcileButtonShow(false);
        top->setListViewButtonShow(false);
        top->setTableViewButtonShow(false);
        top->setSearchFieldShow(false);
        top->setBackButtonButtonShow(false);
        top->setDatePickerViewShow(false);
        top->setTileViewButtonShow(false);
        top->setEditButtonShow(true);
        top->setTitleShow(true);
        TLImageButton* edit = top->editButton();
        edit->setTitle(LSTR(QStringLiteral("LBL_DASHBOARD_NEW_WIDGET")));
        // Wide enough for its title, keeping its right edge.
        const double wanted = QFontMetricsF(edit->font()).horizontalAdvance(edit->title()) + 24;
        // The button only grows. If it ends at x = 800, is 100 wide and needs 144, it moves to x =
        // 656 and still ends at 800.
        if (wanted > edit->width())
            edit->setFrame(Rect(edit->frame().maxX() - wanted, edit->y(), wanted, edit->height()));
        top->editButton()->setToolTip(LSTR(QStringLiteral("LBL_DASHBOARD_NEW_WIDGET")));
        top->editButton()->setFocusPolicy(Qt::StrongFocus);
        top->setTitleName(LSTR(QStringLiteral("LBL_DASHBOARD")));
    }
    setIsBottomBarShow(false);
    hideHelp();
    for (View* v : {static_cast<View*>(noEntityHelpView()), static_cast<View*>(noEntityMessageLabel()),
                    static_cast<View*>(emptySearchMessageLabel()), static_cast<View*>(emptyFilterMessageLabel())})
        if (v)
            v->setHidden(true);
    setDelegate(this, this);
    updateMainFrame();

    // The model must exist and be filled before onChanged reads it. fillModel works with
    // notifications off, so the frames are built by the direct onChanged call rather than record
    // by record.
    model_ = std::make_shared<TLDashboardModel>();
    listener_ = std::make_shared<Listener>(this);
    model_->addListener(listener_);
    fillModel();
    onChanged(model_.get());

    // Both events lead to the same full reload, since a different user or a wiped store can leave
    // none of the present records valid.
    TalloraManager::addObserver(this, ev::UserSwitched, &TLDashboardViewController::onReload);
    TalloraManager::addObserver(this, ev::AllDataDeleted, &TLDashboardViewController::onReload);
    toggleHelpView();
}

void TLDashboardViewController::fillModel()
{
    // Clearing and refilling would otherwise be reported step by step, with the grid following
    // each step.
    model_->disableNotifications();
    model_->clear();
    TalloraManager* f = facade();
    // Without a manager or a user the model stays empty, which gives an empty grid.
    if (auto user = f ? f->getUser() : nullptr)
        model_->addObjectsFromArray(user->dashboardsSortedArray());
    model_->enableNotifications();
}

// Makes the layout on first use. Code that must not create one, such as the teardown, tests
// layout_ directly instead of calling this.
TLDashboardLayout* TLDashboardViewController::layout()
{
    if (!layout_) {
        layout_ = std::make_unique<TLDashboardLayout>();
        // The setters below relayout when a value changes. Suspended, the whole set-up needs just
        // the one layout at the end.
        layout_->disableLayout();
        layout_->setContent(scroll_);
        layout_->setContentSize(scroll_ ? scroll_->frame().size : Size());
        layout_->setOffsets({TLDashboardControllerFactory::kGap, TLDashboardControllerFactory::kGap});
        layout_->setDragFinished([](View*) {
            // The new order is kept at once, so it survives a restart.
            if (auto* f = facade())
                f->saveData();
        });
        layout_->enableLayout();
        layout_->layout();
    }
    return layout_.get();
}

double TLDashboardViewController::parentWidth() const
{
    // This is the clip's width, without the room a visible scroller takes, so it can be smaller
    // than the width of the scroll view's frame.
    if (scroll_)
        return scroll_->contentSize().width;
    // Before the view is loaded the answer is 0, which widthOfWidgetType turns into a widget width
    // of 0.
    return isViewLoaded() ? const_cast<TLDashboardViewController*>(this)->view()->width() : 0;
}

// ---------------------------------------------------------------------------
// The listener calls

void TLDashboardViewController::onChanged(TLNotifications*)
{
    if (!model_)
        return;
    // Rebuilds the grid from nothing: old frames are dropped and new ones made, even for records
    // that were already shown.
    TLDashboardLayout* grid = layout();
    // Held across the rebuild so that inserting many frames does not place the grid once per
    // frame.
    grid->disableLayout();
    grid->setContentSize(scroll_ ? scroll_->frame().size : Size());
    removeAllDashboards();
    // onAdded appends to the layout, so the model's order becomes the order on screen.
    for (const auto& d : model_->dashboards())
        onAdded(d);
    grid->enableLayout();
    grid->layout();
    toggleHelpView();
}

void TLDashboardViewController::onAdded(const std::shared_ptr<TLDashboard>& d)
{
    // A record that already has a frame is skipped, so being told twice of the same addition does
    // not show the widget twice.
    if (!d || frameFor(d))
        return;
    auto controller = TLDashboardControllerFactory::widget(int(d->type()));
    if (!controller)
        return;
    View* content = controller->view();
    TLDashboardLayout* grid = layout();
    const double width = TLDashboardControllerFactory::widthOfWidgetType(d->typeOfWidth(), parentWidth(), *grid);
    const double height = TLDashboardControllerFactory::kContentHeight;
    // The kContentHeight is for the widget's own view alone; the frame is taller by its title bar.
    auto* frame = new TLDashboardWidgetContent(Rect(0, 0, width, height + TLDashboardWidgetContent::kTitleHeight));
    View* holder = frame->contentFrameView();
    // The content fills the holder now, and its resizing mask keeps it filling the holder when the
    // frame's width is set later.
    content->setFrame(holder->bounds());
    content->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    holder->addSubview(content);
    // The frame takes over the controller on the next line, which leaves the unique_ptr empty.
    // This plain pointer is for the remaining set-up.
    TLDashboardWidgetController* c = controller.get();
    frame->setMain(std::move(controller));
    c->setContent(frame);
    grid->insertSubView(frame);
    // Sends drags of the title bar to the layout, which moves the frame among the others.
    frame->titleView()->setDelegate(grid);
    frame->titleName()->setStringValue(d->title());
    c->setDashboard(d);
    // The widget reports its actions to the model, not to the screen. The model hands them on to
    // the listener, which calls the methods further down.
    c->setDelegate(model_.get());
    dashboards_.push_back(frame);
    // Placing the frame may have shown or hidden the scroller while the
    // frame was not listed yet: it takes the width of the clip it ends in.
    if (frame->width() != double(TLDashboardControllerFactory::widthOfWidgetType(d->typeOfWidth(), parentWidth(), *grid)))
        onFrameChanged();
    frame->setHidden(false);
    frame->update();
    toggleHelpView();
}

// Cuts a frame's ties before it goes. The caller must already have taken it out of the layout and
// dashboards_; a null frame, which a QPointer in the list can yield, is ignored.
void TLDashboardViewController::detach(TLDashboardWidgetContent* frame)
{
    if (!frame)
        return;
    if (TLDashboardWidgetController* c = frame->main()) {
        if (c->isViewLoaded())
            c->view()->setHidden(true);
        // The controller loses its record and its delegate while it is still there, so that from
        // here on it has no model to report to.
        c->setDashboard(nullptr);
        c->setDelegate(nullptr);
    }
    frame->setDelegate(nullptr);
    frame->titleView()->setDelegate(nullptr);
    frame->setMain(nullptr);
    frame->removeFromSuperview();
    // Deletion waits for the event loop, because the removal may have been started by an event
    // handler of this very frame that has yet to return.
    frame->deleteLater();
}

void TLDashboardViewController::onRemoved(const std::shared_ptr<TLDashboard>& d)
{
    TLDashboardWidgetContent* frame = frameFor(d);
    if (!frame)
        return;
    // Done while the controller still exists, because the end of the popover switches off its edit
    // state. A popover that belongs to another widget stays open.
    if (popoverWidget_ && popoverWidget_ == frame->main() && widgetPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(widgetPopover_.get(), false);
    layout()->removeSubView(frame);
    dashboards_.erase(std::remove(dashboards_.begin(), dashboards_.end(), frame), dashboards_.end());
    detach(frame);
    toggleHelpView();
}

void TLDashboardViewController::onChangedItem(const std::shared_ptr<TLDashboard>& d)
{
    if (!d)
        return;
    // Records are matched by GID here, because the changed record may be a different object from
    // the one the frame holds. The frame then takes over the new object, so that frameFor, which
    // compares pointers, finds it again.
    const QString gid = d->GID();
    bool moved = false;
    for (const QPointer<TLDashboardWidgetContent>& frame : dashboards_) {
        TLDashboardWidgetController* c = frame ? frame->main() : nullptr;
        if (!c || !c->dashboard() || c->dashboard()->GID() != gid)
            continue;
        c->setDashboard(d);
        frame->titleName()->setStringValue(d->title());
        const float width = TLDashboardControllerFactory::widthOfWidgetType(d->typeOfWidth(), parentWidth(), *layout());
        if (frame->width() != double(width))
            frame->setWidth(width);
        // Means that a frame shows this record, whether or not its place or width changed. Without
        // such a frame there is nothing to lay out.
        moved = true;
    }
    if (!moved)
        return;
    // A change from another device may move the widget or change its width.
    std::vector<View*> wanted;
    // Builds the order the model asks for. Records without a frame, such as those of an unknown
    // type, are left out so that the list can be compared with the layout's.
    for (const auto& e : model_->dashboards())
        if (TLDashboardWidgetContent* f = frameFor(e))
            wanted.push_back(f);
    if (wanted != layout()->subviews()) {
        layout()->disableLayout();
        // Inserting a listed view moves it, so going from front to back sorts the list. With A, B,
        // C shown and C, A, B wanted, placing C at 0 already gives C, A, B, and the other two
        // steps keep it.
        for (size_t i = 0; i < wanted.size(); ++i)
            layout()->insertSubView(wanted[i], long(i));
        layout()->enableLayout();
    }
    // Needed even when the order is unchanged, because a new width can push the widgets after it
    // to other rows.
    layout()->layout();
}

void TLDashboardViewController::onSoftChanged()
{
    // Kept in scope over the whole loop, so that the refreshes of the widgets fall within one
    // pass.
    const DashboardRefreshPass pass;
    for (const QPointer<TLDashboardWidgetContent>& frame : dashboards_)
        if (frame && frame->main())
            frame->main()->onChanged(model_.get());
}

TLDashboardWidgetContent* TLDashboardViewController::frameFor(const std::shared_ptr<TLDashboard>& d) const
{
    if (!d)
        return nullptr;
    // Compares the record objects themselves: another object with the same GID is not found. A
    // record without a frame gives null.
    for (const QPointer<TLDashboardWidgetContent>& frame : dashboards_)
        if (frame && frame->main() && frame->main()->dashboard() == d)
            return frame;
    return nullptr;
}

void TLDashboardViewController::removeAllDashboards()
{
    // Tests layout_ instead of calling layout(), which would create a layout just to empty it,
    // even during destruction.
    if (layout_)
        layout_->removeAllSubviews();
    // The list is moved aside first, so dashboards_ is already empty while the frames are taken
    // apart, and a lookup made meanwhile cannot find a frame that is half undone.
    const auto frames = std::move(dashboards_);
    dashboards_.clear();
    for (const QPointer<TLDashboardWidgetContent>& frame : frames)
        detach(frame);
}

TLDashboardWidgetController* TLDashboardViewController::controllerOf(TLDashboardWidget& widget) const
{
    // Gives null for a widget that is not a controller of this kind; the action methods or
    // setWidth check for that.
    return dynamic_cast<TLDashboardWidgetController*>(&widget);
}

// ---------------------------------------------------------------------------
// Widget actions

void TLDashboardViewController::onDashboardWidgetSettings(TLDashboardWidget& widget, QObject* sender)
{
    TLDashboardWidgetController* w = controllerOf(widget);
    if (!w || !w->dashboard())
        return;
    w->setIsEdit(!w->isEdit());
    if (widgetPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(widgetPopover_.get(), false);
    widgetPopover_ = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    widgetPopover_->setDelegate(this);
    widgetPopoverList_ = qobject_cast<CustomPopoverCustomValues*>(static_cast<CustomPopoverController*>(widgetPopover_.get())->controller());
    // The popover later reports just the chosen value, so the widget it was opened for is
    // remembered here.
    popoverWidget_ = w;
    QStringList titles = {LSTR(QStringLiteral("BTN_OPTIONS")), LSTR(QStringLiteral("BTN_DELETE")), LSTR(QStringLiteral("BTN_DUPLICATE")),
                          LSTR(w->dashboard()->typeOfWidth() == DashboardWidth::WholeRow ? QStringLiteral("LBL_MAKE_SMALLER") : QStringLiteral("LBL_MAKE_BIGGER"))};
    // These are the codes optionalCustomValueDidSelected switches on, and they run parallel to the
    // titles. Without options the first entry of both lists goes, so Delete keeps its 1 and
    // Duplicate its 2.
    QVariantList values = {0, 1, 2, 3};
    if (!w->answersOptions()) {
        // A kind without options of its own offers none.
        titles.removeFirst();
        values.removeFirst();
    }
    if (widgetPopoverList_)
        widgetPopoverList_->setObject(w->dashboard()->GID());
    // Each row counts 25, less 3 for the whole list: four entries make a height of 97, three make
    // 72.
    widgetPopover_->popoverWindow()->setContentSize({300, 25.0 * double(titles.size()) - 3});
    // A sender that is not a view cannot anchor the popover, so the settings button of the
    // widget's frame is used instead.
    auto* anchor = qobject_cast<View*>(sender);
    if (!anchor && w->content())
        anchor = w->content()->settingsButton();
    PopoversManager::sharedPopoverManager()->presentPopover(widgetPopover_, anchor, anchor, TLPopoverArrowDirectionRight);
    if (widgetPopoverList_)
        widgetPopoverList_->loadCustomItems(titles, values);
}

void TLDashboardViewController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues*)
{
    // Copied before the dismissal, because popoverControllerDidDismissPopover clears
    // popoverWidget_. The copy still turns null if the controller is destroyed in the meantime.
    QPointer<TLDashboardWidgetController> w = popoverWidget_;
    if (widgetPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(widgetPopover_.get(), true);
    if (!w || !w->dashboard())
        return;
    switch (value.toInt()) {
    case 0: onDashboardWidgetOptions(*w, w->view()); break;
    case 1: onDashboardWidgetRemove(*w, nullptr); break;
    case 2: onDashboardWidgetDuplicate(*w, nullptr); break;
    case 3:
        // The entry switches between the two widths; the test is the same one that chose its
        // title, so the action fits what the user read.
        if (w->dashboard()->typeOfWidth() == DashboardWidth::WholeRow)
            onDashboardWidgetDecreaseSize(*w, nullptr);
        else
            onDashboardWidgetIncreaseSize(*w, nullptr);
        break;
    default: break;
    }
}

void TLDashboardViewController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // News of a popover that has since been replaced must not clear the state of the one now open.
    if (popover != widgetPopover_.get())
        return;
    if (popoverWidget_)
        popoverWidget_->setIsEdit(false);
    widgetPopover_.reset();
    widgetPopoverList_ = nullptr;
    popoverWidget_ = nullptr;
}

void TLDashboardViewController::onDashboardWidgetOptions(TLDashboardWidget& widget, QObject*)
{
    TLDashboardWidgetController* w = controllerOf(widget);
    // Repeats the test made when the menu was built, since this method can also be reached through
    // the listener without the menu.
    if (!w || !w->answersOptions())
        return;
    dashboard_change::recordAction(QStringLiteral("Configure Widget"), w->widgetTitle());
    // A controller that has no frame falls back on its own view as the anchor.
    View* anchor = w->content() ? static_cast<View*>(w->content()->settingsButton()) : w->view();
    w->onDashboardWidgetOptions(anchor);
}

void TLDashboardViewController::onDashboardWidgetRemove(TLDashboardWidget& widget, QObject* sender)
{
    TLDashboardWidgetController* w = controllerOf(widget);
    if (!w || !model_)
        return;
    // The title is read before the removal, which can come back through onRemoved and take the
    // controller away from its frame. Nothing below uses w again.
    dashboard_change::recordAction(QStringLiteral("Remove Widget"), w->widgetTitle());
    model_->onDashboardWidgetRemove(widget, sender);
    toggleHelpView();
}

void TLDashboardViewController::onDashboardWidgetReorder(TLDashboardWidget&, QObject*) {}

void TLDashboardViewController::onDashboardWidgetDuplicate(TLDashboardWidget& widget, QObject* sender)
{
    TLDashboardWidgetController* w = controllerOf(widget);
    if (!w || !model_)
        return;
    dashboard_change::recordAction(QStringLiteral("Duplicate Widget"), w->widgetTitle());
    model_->onDashboardWidgetDuplicate(widget, sender);
}

// Both positions go unused: the grid is simply placed again in the order the layout holds.
void TLDashboardViewController::onDashboardWidgetDragFromTo(TLDashboardWidget&, qint64, qint64) { layout()->layout(); }

void TLDashboardViewController::onDashboardWidgetIncreaseSize(TLDashboardWidget& widget, QObject*)
{
    dashboard_change::recordAction(QStringLiteral("Change Size"), QStringLiteral("Increase"));
    // No check is needed here, as setWidth returns at once for a null controller. The relayout
    // below runs either way.
    setWidth(DashboardWidth::WholeRow, controllerOf(widget));
    layout()->layout();
}

void TLDashboardViewController::onDashboardWidgetDecreaseSize(TLDashboardWidget& widget, QObject*)
{
    dashboard_change::recordAction(QStringLiteral("Change Size"), QStringLiteral("Decrease"));
    setWidth(DashboardWidth::HalfRow, controllerOf(widget));
    layout()->layout();
}

// Resizes the frame and stores the new width type, but does not place the grid again; both callers
// do that afterwards.
void TLDashboardViewController::setWidth(DashboardWidth widthType, TLDashboardWidgetController* widget)
{
    if (widthType == DashboardWidth::Unset || !widget || !widget->dashboard() || !widget->content())
        return;
    TLDashboardWidgetContent* frame = widget->content();
    const float width = TLDashboardControllerFactory::widthOfWidgetType(storedValue(widthType), parentWidth(), *layout());
    // The frame gets its new width before the record changes. If the change comes back through
    // onChangedItem, that method finds the width already right. The origin stays until the next
    // layout.
    frame->setFrame(Rect(frame->frame().origin, Size(width, TLDashboardControllerFactory::kContentHeight + TLDashboardWidgetContent::kTitleHeight)));
    if (widget->isViewLoaded())
        widget->view()->setFrame(frame->contentFrameView()->bounds());
    // The shared pointer keeps the record alive during the change, even if the controller is given
    // another one or loses its own meanwhile.
    const auto record = widget->dashboard();
    // setTypeOfWidth saves the store itself.
    dashboard_change::apply(record, [&] { record->setTypeOfWidth(storedValue(widthType)); }, false);
}

// ---------------------------------------------------------------------------
// Adding widgets

void TLDashboardViewController::onEditView(TLTopBarViewController* bar)
{
    // Without a bar the menu opens at the screen's own view.
    newWidget(bar ? static_cast<View*>(bar->editButton()) : nullptr);
}

std::unique_ptr<Menu> TLDashboardViewController::newWidgetMenu()
{
    auto menu = std::make_unique<Menu>(LSTR(QStringLiteral("LBL_DASHBOARD_NEW_WIDGET")));
    menu->setAutoenablesItems(false);
    const struct {
        const char* title;
        const char* key;
        void (TLDashboardViewController::*create)();
    } entries[] = {
        {"LBL_REPORT_STATISTICS", "s", &TLDashboardViewController::doCreateStatistics},
        {"LBL_ACCOUNTS", "b", &TLDashboardViewController::doCreateBalances},
        {"LBL_DASHBOARD_PENDING_TRANSACTION_TITLE", "p", &TLDashboardViewController::doCreatePending},
        // "s" is the statistics entry's: the scheduled one answers to "c".
        {"LBL_DASHBOARD_SCHEDULED_TITLE", "c", &TLDashboardViewController::doCreateScheduled},
    };
    // The caller owns the menu and may keep it longer than the screen lives, so the handlers hold
    // a weak pointer.
    QPointer<TLDashboardViewController> self(this);
    for (const auto& e : entries) {
        MenuItem* item = menu->addItemWithTitle(LSTR(QString::fromLatin1(e.title)), QString(), QString::fromLatin1(e.key));
        item->setEnabled(true);
        // The method pointer is copied into the handler because the table is local and gone by the
        // time an item is chosen.
        item->setHandler([self, create = e.create](MenuItem*) {
            if (self)
                (self.data()->*create)();
        });
    }
    return menu;
}

void TLDashboardViewController::newWidget(View* sender)
{
    // Owned by this call, so the menu is destroyed as soon as the pop-up call returns.
    auto menu = newWidgetMenu();
    View* at = sender ? sender : view();
    // The point is the lower left corner of the view. For a button 32 high that is y = 32 if the
    // view is flipped and y = 0 if it is not.
    menu->popUpMenuPositioningItem(nullptr, Point(0, at->isFlipped() ? at->height() : 0), at);
}

// Creates just the record. Its frame appears once onAdded hears of it or a reload rebuilds the
// grid.
void TLDashboardViewController::createOfType(int type, const QString& label)
{
    dashboard_change::recordAction(QStringLiteral("Add Widget"), label);
    if (auto* f = facade())
        f->createDashboard(type);
}

void TLDashboardViewController::doCreateStatistics() { createOfType(1, QStringLiteral("Statistics")); }
void TLDashboardViewController::doCreateBalances() { createOfType(2, QStringLiteral("Balances")); }
void TLDashboardViewController::doCreatePending() { createOfType(3, QStringLiteral("Pending Transactions")); }
void TLDashboardViewController::doCreateScheduled() { createOfType(4, QStringLiteral("Scheduled")); }

// ---------------------------------------------------------------------------
// Help, reload, resize

void TLDashboardViewController::toggleHelpView()
{
    if (!helpView_)
        return;
    TalloraManager* f = facade();
    auto user = f ? f->getUser() : nullptr;
    // Asks for the user's records, not for the frames on screen: a record whose type has no
    // controller shows no widget, yet it keeps the help away.
    if (user && !user->dashboards().empty()) {
        helpView_->setHidden(true);
        return;
    }
    if (btnHelpAction_) {
        btnHelpAction_->setTitle(LSTR(QStringLiteral("LBL_DASHBOARD_NEW_WIDGET")));
        btnHelpAction_->setTitleColor(Qt::darkGray);
    }
    View* root = view();
    // Centres the panel on whole coordinates. In a view of 860 by 552 the panel of 420 by 150
    // lands at 220, 201.
    helpView_->setFrameOrigin({std::floor((root->width() - helpView_->width()) / 2), std::floor((root->height() - helpView_->height()) / 2)});
    helpView_->setHidden(false);
    helpView_->raise();
}

void TLDashboardViewController::onReload(const Notification&)
{
    // There is no model until setUp has run, and setUp fills it anyway.
    if (!model_)
        return;
    fillModel();
    onChanged(model_.get());
}

void TLDashboardViewController::onFrameChanged()
{
    // Without a layout nothing has been placed yet, and layout() reads the current size when it
    // makes one.
    if (!layout_ || !scroll_)
        return;
    // Stored before the widgets are resized, so a bounds change caused by the work below does not
    // count as a new width and call this again.
    static_cast<DashboardScrollView*>(scroll_.data())->laidOutWidth = parentWidth();
    // Setting the size would otherwise place the grid at once, with the widgets still at their old
    // widths.
    layout_->disableLayout();
    layout_->setContentSize(scroll_->frame().size);
    layout_->enableLayout();
    for (const QPointer<TLDashboardWidgetContent>& frame : dashboards_) {
        TLDashboardWidgetController* c = frame ? frame->main() : nullptr;
        if (!c || !c->dashboard())
            continue;
        frame->setWidth(TLDashboardControllerFactory::widthOfWidgetType(c->dashboard()->typeOfWidth(), parentWidth(), *layout_));
    }
    // Not animated: a resize can call this many times in a row, and the widgets should follow it
    // directly.
    layout_->layout(false);
    // A visible help panel has to be centred again for the new size; a hidden one is placed when
    // it is next shown.
    if (helpView_ && !helpView_->hidden())
        toggleHelpView();
}
