#pragma once
// The calendar area of the bills screen, riding at the top of the cards'
// scroll area: the section the screen's custom panel goes into. It places the
// panel's view in the cards' document, scrolls the cards, and when the area's
// height changes lays the cards out again and redraws them 0.7, 1.1 and 2.5 s
// later, as the calendars settle. A height change dragged on the panel moves
// the cards only while the panel is pinned above them.
#include "app/toolkit/TLSectionView.h"
#include "core/manager/FacadeClock.h"

#include <QPointer>
#include <array>
#include <functional>
#include <vector>

class TLContentBaseViewController;
class TLTransactionTileViewController;

class TLBillCalendarView : public TLSectionView {
    Q_OBJECT
public:
    static constexpr std::array<double, 3> kRedrawDelays{0.7, 1.1, 2.5};

    explicit TLBillCalendarView(const Rect& frame = {});
    ~TLBillCalendarView() override;

    TLTransactionTileViewController* controller() const { return controller_; }
    void setController(TLTransactionTileViewController* c) { controller_ = c; }
    // The screen whose custom panel this area holds.
    void setScreen(TLContentBaseViewController* screen) { screen_ = screen; }
    View* detail() const { return detail_; }

    void setCustomView(View* view) override;
    void scrollPoint(Point p) override;
    void updateHeight(const Rect&) override {}
    void updateHeight() override { reloadView(); }
    void reloadView() override;
    double convertDiff(double diff) override;

    // Told when the area takes a new width (the window was resized).
    void setWidthChanged(std::function<void()> fn) { widthChanged_ = std::move(fn); }
    void setFrame(const Rect& frame) override;

    // The cards' view redrawn so far after a reload.
    int redrawCount() const { return redraws_; }

private:
    QPointer<TLTransactionTileViewController> controller_;
    QPointer<TLContentBaseViewController> screen_;
    QPointer<View> detail_;
    std::vector<FacadeTimerPtr> pending_;
    int redraws_ = 0;
    std::function<void()> widthChanged_;
};
