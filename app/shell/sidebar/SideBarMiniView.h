#pragma once
// The summary at the bottom of the side bar: net worth and the totals of all
// budgets (budgeted, spent, remaining) in the user's default currency. It
// keeps itself current from the library's events, also while the side bar
// hides it; while an import runs it holds still until "Import ended". The
// budget totals read every budget: the events of one operation (the
// transaction, each budget it moved, the exceeded count) recount them once,
// on the next turn of the main loop.
#include "app/toolkit/BaseViews.h"

class SideBarMiniView : public TLView {
    Q_OBJECT
public:
    explicit SideBarMiniView(const Rect& frame = {0, 0, 220, 100});
    ~SideBarMiniView() override;

    TextField* networthLabel() const { return networthLabel_; }
    TextField* networthAmountLabel() const { return networthAmountLabel_; }
    TextField* budgetedLabel() const { return budgetedLabel_; }
    TextField* budgetedAmountLabel() const { return budgetedAmountLabel_; }
    TextField* spentLabel() const { return spentLabel_; }
    TextField* spentAmountLabel() const { return spentAmountLabel_; }
    TextField* remainingLabel() const { return remainingLabel_; }
    TextField* remainingAmountLabel() const { return remainingAmountLabel_; }

    void updateNetworthLabels();
    void updateBudgetsLabels();
    void updateBothFields();
    // updateBudgetsLabels on the next turn of the main loop, once however often asked.
    void updateBudgetsLabelsSoon();
    // Recomputations so far (for the tests of what moves when).
    int networthUpdates() const { return networthUpdates_; }
    int budgetsUpdates() const { return budgetsUpdates_; }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    void commonInit();
    TextField* networthLabel_ = nullptr;
    TextField* networthAmountLabel_ = nullptr;
    TextField* budgetedLabel_ = nullptr;
    TextField* budgetedAmountLabel_ = nullptr;
    TextField* spentLabel_ = nullptr;
    TextField* spentAmountLabel_ = nullptr;
    TextField* remainingLabel_ = nullptr;
    TextField* remainingAmountLabel_ = nullptr;
    int networthUpdates_ = 0;
    int budgetsUpdates_ = 0;
    bool budgetsUpdateQueued_ = false;
};
