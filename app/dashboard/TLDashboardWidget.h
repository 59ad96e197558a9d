#pragma once
// The view side of one dashboard widget: the base controller every widget
// kind derives from (it is the model's TLDashboardWidget), and the frame
// around it, whose title bar is the drag handle and whose settings button
// turns into the widget actions of the dashboards model.
//
// The frame owns its controller (main); the controller knows its frame
// weakly. The screen breaks the pair when it discards a widget. Main thread
// only.
#include "app/toolkit/TLViewController.h"
#include "core/dashboards/TLDashboardModel.h"

#include <QPointer>
#include <memory>

class TLDashboard;
class TLDashboardWidgetContent;
namespace platform::ui {
class TLDraggedView;
}
class TLNotifications;

// What a widget controller needs of its frame.
class TLDashboardWidgetContentDelegate {
public:
    virtual ~TLDashboardWidgetContentDelegate() = default;
    virtual void setIsEdit(bool on) = 0;
    virtual void setDelegate(TLDashboardWidgetDelegate* delegate) = 0;
};

class TLDashboardWidgetController : public TLViewController, public TLDashboardWidget {
    Q_OBJECT
public:
    explicit TLDashboardWidgetController(const QString& nibName = {});
    ~TLDashboardWidgetController() override;

    std::shared_ptr<TLDashboard> dashboard() const override { return dashboard_; }
    // Stores the widget record, then refreshes (onChanged with none).
    virtual void setDashboard(const std::shared_ptr<TLDashboard>& dashboard);
    TLDashboardWidgetDelegate* delegate() const { return delegate_; }
    // Stores the delegate (not owned), hands it to the frame, then refreshes.
    void setDelegate(TLDashboardWidgetDelegate* delegate);
    bool isEdit() const { return isEdit_; }
    void setIsEdit(bool on);
    TLDashboardWidgetContent* content() const { return content_; }
    void setContent(TLDashboardWidgetContent* content);
    TLViewController* navController() const { return navController_; }
    void setNavController(TLViewController* c) { navController_ = c; }

    // The refresh hook: re-read the record and recompute what is shown.
    // sender: the dashboards model when the data may have changed, else none.
    virtual void onChanged(TLNotifications* sender) { (void)sender; }
    virtual void update() {}
    // The widget's own options (the settings popover's first entry);
    // answersOptions says whether the kind has any.
    virtual bool answersOptions() const { return false; }
    virtual void onDashboardWidgetOptions(View* anchor) { (void)anchor; }
    // The title the analytics and the frame use.
    QString widgetTitle() const;

protected:
    virtual void commonInit() {}

private:
    std::shared_ptr<TLDashboard> dashboard_;
    TLDashboardWidgetDelegate* delegate_ = nullptr;
    bool isEdit_ = false;
    QPointer<TLViewController> navController_;
    QPointer<TLDashboardWidgetContent> content_;
};

// The frame of one widget: a 28-point title bar (drag handle, title, the
// settings button) above the content holder that takes the controller's view.
class TLDashboardWidgetContent : public View, public TLDashboardWidgetContentDelegate {
    Q_OBJECT
public:
    static constexpr double kTitleHeight = 28;

    explicit TLDashboardWidgetContent(const Rect& frame = {});
    ~TLDashboardWidgetContent() override;

    TLDashboardWidgetDelegate* delegate() const { return delegate_; }
    void setDelegate(TLDashboardWidgetDelegate* d) override { delegate_ = d; }
    TLDashboardWidgetController* main() const { return main_.get(); }
    // Takes the controller; none releases (and destroys) the one held.
    void setMain(std::unique_ptr<TLDashboardWidgetController> controller);
    bool isEdit() const { return isEdit_; }
    void setIsEdit(bool on) override;

    View* widget() const { return widget_; }
    platform::ui::TLDraggedView* titleView() const { return titleView_; }
    TextField* titleName() const { return titleName_; }
    View* contentFrameView() const { return contentFrameView_; }
    Button* settingsButton() const { return settingsButton_; }
    long order() const { return order_; }
    void setOrder(long o) { order_ = o; }
    Point point() const { return point_; }
    void setPoint(Point p) { point_ = p; }

    // The actions: each asks the delegate for the matching widget action.
    void doSettings(QObject* sender);
    void doOptions(QObject* sender);
    void doRemove(QObject* sender);
    void doReorder(QObject* sender);
    void doDuplicate(QObject* sender);
    void doIncreaseSize(QObject* sender);
    void doDecreaseSize(QObject* sender);

    // Redraws the frame and what it holds.
    void update();

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    void ask(void (TLDashboardWidgetDelegate::*action)(TLDashboardWidget&, QObject*), QObject* sender);
    void placeParts();

    TLDashboardWidgetDelegate* delegate_ = nullptr;
    std::unique_ptr<TLDashboardWidgetController> main_;
    bool isEdit_ = false;
    View* widget_ = nullptr;
    platform::ui::TLDraggedView* titleView_ = nullptr;
    TextField* titleName_ = nullptr;
    View* contentFrameView_ = nullptr;
    Button* settingsButton_ = nullptr;
    long order_ = 0;
    Point point_;
};
