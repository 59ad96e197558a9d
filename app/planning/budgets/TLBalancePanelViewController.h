#pragma once
// One figure of the shown budget in an indicator of the budgets screen's
// bottom bar: money used, money remaining, days left or remaining per day.
// Each of the two panels keeps its mode in the user's settings; the two
// never show the same figure (the mode menu disables the other panel's).
// It follows the facade's events and writes its indicator again on each.
#include "app/toolkit/TLPopupMenuController.h"

#include <QObject>
#include <QPointer>
#include <memory>

class Budget;
class TLIndicatorView;
struct Notification;

class TLBalancePanelViewController : public QObject, public ButtonsGroupPopupMenuControllerDelegate {
    Q_OBJECT
public:
    enum Mode { None = 0, Used = 1, Remaining = 2, DaysLeft = 3, RemainingPerDay = 4 };

    TLBalancePanelViewController();
    ~TLBalancePanelViewController() override;

    TLIndicatorView* panel() const { return panel_; }
    void setPanel(TLIndicatorView* panel);
    // 0 the first panel, 1 the second; loads the slot's stored mode (the
    // first panel shows "used" until the user picks).
    void setViewTag(int tag);
    int tag() const { return tag_; }
    const std::shared_ptr<Budget>& budgetToDisplay() const { return budget_; }
    void setBudgetToDisplay(const std::shared_ptr<Budget>& budget);
    int mode() const { return mode_; }
    // Stores the mode in the slot's setting and shows it.
    void setMode(int mode);
    // The mode menu over the view; the other panel's figure is disabled there.
    void selectMode(View* anchor);
    ButtonsGroupPopupMenuController* modeMenu() const { return menu_.get(); }
    void buttonsGroupControllerDidPressButton(ButtonsGroupPopupMenuController*, const QVariant& value, int buttonIndex) override;

    void updateBalanceLabel();
    // The title key and value text of a mode for a budget (value empty for mode 0).
    static std::pair<QString, QString> figure(int mode, const Budget& budget);
    int updateCount() const { return updates_; }

private:
    int storedModeOfSlot(int tag) const;
    void takeStoredMode();

    QPointer<TLIndicatorView> panel_;
    std::shared_ptr<Budget> budget_;
    int mode_ = None;
    int tag_ = 0;
    int updates_ = 0;
    std::unique_ptr<ButtonsGroupPopupMenuController> menu_;
};
