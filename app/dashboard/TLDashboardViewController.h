#pragma once
// The dashboard section's screen: the current user's widgets in a scrolling
// grid, a menu on the top bar's edit button to add widgets, a settings
// popover per widget (options, delete, duplicate, smaller or bigger), drag
// to reorder, and a help view while there are no widgets. It listens to the
// dashboards model, which mirrors the widget records (and so follows other
// devices), and lays the widgets out with the dashboard layout.
//
// Main thread only.
#include "app/shell/TLContentBaseViewController.h"
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/TLPopoverController.h"
#include "core/dashboards/TLDashboardModel.h"

#include <QPointer>
#include <memory>
#include <vector>

// Kept out of this header, which the meta-object compiler reads.
enum class DashboardWidth : qint64;

class TLDashboard;
class TLDashboardLayout;
class TLDashboardWidgetContent;
class TLDashboardWidgetController;
class TLImageButton;
class TLLayout;
struct Notification;
namespace platform::ui {
class Menu;
class ScrollView;
}

// Creates the widget controllers and computes widget sizes.
struct TLDashboardControllerFactory {
    static constexpr double kContentHeight = 195;
    static constexpr double kHolderExtra = 10;
    static constexpr double kGap = 5;
    // A new controller for the widget type 1 to 4; none for another type.
    static std::unique_ptr<TLDashboardWidgetController> widget(int type);
    // Width 0, height 195.
    static Size widgetSize(const TLDashboard* dashboard);
    // (parent width - (n + 1) x gap) / n in whole numbers; type 0 is logged
    // and counts as 1.
    static float widthOfWidgetType(qint64 n, double parentWidth, const TLLayout& layout);
};

class TLDashboardViewController : public TLContentBaseViewController,
                                  public TLDashboardWidgetDelegate,
                                  public CustomPopoverCustomValuesDelegate,
                                  public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    TLDashboardViewController();
    ~TLDashboardViewController() override;
    // Makes the content area show this screen in the dashboard section.
    static void registerInDashboardSection();

    // --- the model's listener calls ------------------------------------------------
    void onChanged(TLNotifications* model);
    void onAdded(const std::shared_ptr<TLDashboard>& d);
    void onRemoved(const std::shared_ptr<TLDashboard>& d);
    void onChangedItem(const std::shared_ptr<TLDashboard>& d);
    void onSoftChanged();

    // --- widget actions ------------------------------------------------------------
    void onDashboardWidgetSettings(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetOptions(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetRemove(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetReorder(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetDuplicate(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetDragFromTo(TLDashboardWidget& widget, qint64 from, qint64 to) override;
    void onDashboardWidgetIncreaseSize(TLDashboardWidget& widget, QObject* sender) override;
    void onDashboardWidgetDecreaseSize(TLDashboardWidget& widget, QObject* sender) override;

    // --- the new-widget menu ---------------------------------------------------------
    void onEditView(TLTopBarViewController* bar) override;
    void newWidget(View* sender);
    // The menu newWidget pops up (tests choose from it without popping it up).
    std::unique_ptr<platform::ui::Menu> newWidgetMenu();
    void doCreateStatistics();
    void doCreateBalances();
    void doCreatePending();
    void doCreateScheduled();

    void setWidth(DashboardWidth widthType, TLDashboardWidgetController* widget);
    void toggleHelpView();
    void onReload(const Notification& n);
    // The content area's size changed: widths and places follow.
    void onFrameChanged();
    void removeAllDashboards();

    // --- settings popover ------------------------------------------------------------
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    TLPopoverController* widgetPopover() const { return widgetPopover_.get(); }
    CustomPopoverCustomValues* widgetPopoverList() const { return widgetPopoverList_; }

    // --- state (tests read it) ----------------------------------------------------------
    TLDashboardModel* model() const { return model_.get(); }
    TLDashboardLayout* layout();
    const std::vector<QPointer<TLDashboardWidgetContent>>& dashboards() const { return dashboards_; }
    TLDashboardWidgetContent* frameFor(const std::shared_ptr<TLDashboard>& d) const;
    View* helpView() const { return helpView_; }
    Button* btnHelpAction() const { return btnHelpAction_; }
    platform::ui::ScrollView* scrollView() const { return scroll_; }
    bool isLoaded() const { return isLoaded_; }

protected:
    View* buildView() override;
    void loadView() override;

private:
    class Listener;
    void setUp();
    void fillModel();
    void createOfType(int type, const QString& label);
    double parentWidth() const;
    void detach(TLDashboardWidgetContent* frame);
    TLDashboardWidgetController* controllerOf(TLDashboardWidget& widget) const;

    QPointer<View> helpView_;
    QPointer<Button> btnHelpAction_;
    QPointer<platform::ui::ScrollView> scroll_;
    QPointer<View> document_;
    std::shared_ptr<TLPopoverController> widgetPopover_;
    QPointer<CustomPopoverCustomValues> widgetPopoverList_;
    QPointer<TLDashboardWidgetController> popoverWidget_;
    bool isLoaded_ = false;
    std::unique_ptr<TLDashboardLayout> layout_;
    std::shared_ptr<TLDashboardModel> model_;
    std::shared_ptr<Listener> listener_;
    std::vector<QPointer<TLDashboardWidgetContent>> dashboards_;
};
