#pragma once
// Sections a pinnable custom view can be placed into. TLSectionView is the
// abstract section; TLBaseSectionTableView shows the custom view as a row
// of a list.
#include "app/toolkit/BaseViews.h"

#include <QPointer>

class TLTableViewCell;
class TLTableViewController;
namespace platform::ui {
class TableView;
}

class TLSectionView : public TLView {
    Q_OBJECT
public:
    explicit TLSectionView(const Rect& frame = {}) : TLView(frame) {}
    View* section() const { return section_; }
    void setSection(View* v) { section_ = v; }
    View* mainView() const { return mainView_; }
    void setMainView(View* v) { mainView_ = v; }

    virtual void setCustomView(View*) {}
    virtual void scrollPoint(Point) {}
    virtual void updateHeight(const Rect&) {}
    virtual void updateHeight() {}
    virtual void reloadView() {}
    virtual double convertDiff(double diff) { return diff; }

private:
    QPointer<View> section_;
    QPointer<View> mainView_;
};

class TLBaseSectionTableView : public TLSectionView {
    Q_OBJECT
public:
    explicit TLBaseSectionTableView(const Rect& frame = {});
    ~TLBaseSectionTableView() override;

    platform::ui::TableView* table() const { return table_; }
    void setTable(platform::ui::TableView* t) { table_ = t; }
    TLTableViewController* controller() const { return controller_; }
    void setController(TLTableViewController* c);

    // The row view that holds the custom view (shown for the identifier "CUSTOM").
    TLTableViewCell* cellForCustomView() const { return cell_; }
    void setCustomView(View* view) override;
    View* customView() const { return myview_; }
    void scrollPoint(Point p) override;
    void updateHeight(const Rect& r) override;
    void updateHeight() override;
    void reloadView() override;

private:
    void noteAllRowHeights(platform::ui::TableView* t);
    QPointer<platform::ui::TableView> table_;
    QPointer<QObject> controllerObject_;
    TLTableViewController* controller_ = nullptr;
    QPointer<TLTableViewCell> cell_;
    QPointer<View> myview_;
};
