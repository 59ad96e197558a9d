#pragma once
// The forecast of a day to come: for every account (in the accounts list's
// order, groups left out) and for all accounts together, the balance, the
// income and the expense expected by the end of that day from pending and
// scheduled transactions. Each account shows its own currency, the total the
// default currency. When an exchange rate is missing the total cannot be
// given: the popover says so instead of showing a figure that leaves
// something out.
#include "app/toolkit/TLPopoverController.h"
#include "app/toolkit/TLViewController.h"
#include "platform/foundation/Date.h"

#include <vector>

namespace platform::ui {
class ScrollView;
}

class TLForeCastPopoverController;

class UIForecastViewController : public TLViewController {
    Q_OBJECT
public:
    static constexpr double kWidth = 320;
    static constexpr double kBlockTop = 180;
    static constexpr double kBlockHeight = 130;

    UIForecastViewController();
    static std::unique_ptr<UIForecastViewController> create();
    static std::shared_ptr<TLForeCastPopoverController> createPopover();

    const OptionalDate& date() const { return date_; }
    void setDate(const Date& date);
    View* scrollDocumentView() { view(); return document_; }
    TextField* titleLabel() { view(); return title_; }
    TextField* allAccountsBalanceLabel() { view(); return allBalance_; }
    TextField* allAccountsIncomesLabel() { view(); return allIncomes_; }
    TextField* allAccountsExpensesLabel() { view(); return allExpenses_; }
    TextField* explanationTextView() { view(); return explanation_; }
    // Shown under the all-accounts figures when a rate is missing.
    TextField* rateMissingLabel() { view(); return rateMissing_; }
    // The account name labels of the blocks, in order.
    const std::vector<TextField*>& accountNameLabels() const { return names_; }
    bool isComplete() const { return complete_; }
    TextField* labelWithFrame(const Rect& frame);

protected:
    View* buildView() override;

private:
    OptionalDate date_;
    platform::ui::ScrollView* scroll_ = nullptr;
    TLView* document_ = nullptr;
    TextField* title_ = nullptr;
    TextField* allBalance_ = nullptr;
    TextField* allIncomes_ = nullptr;
    TextField* allExpenses_ = nullptr;
    TextField* explanation_ = nullptr;
    TextField* rateMissing_ = nullptr;
    std::vector<TextField*> names_;
    bool complete_ = true;
};

class TLForeCastPopoverController : public TLPopoverController {
    Q_OBJECT
public:
    explicit TLForeCastPopoverController(std::unique_ptr<UIForecastViewController> content);
    // 1 minimum y, 2 minimum x, 3 maximum y, 4 maximum x; any other: maximum y.
    static int preferredEdgeForPosition(int position);
    // Where the popover goes for a day whose centre is at p (window content
    // coordinates, y up) in an area of that size: 1 below, 2 left, 3 above,
    // 4 right. Above when it fits, else below; beside the day when neither
    // side holds it, and away from an edge it would cross.
    static int positionForPoint(Point p, Size area, Size popover);
    UIForecastViewController* forecast() const;
};
