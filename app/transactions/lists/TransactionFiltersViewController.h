#pragma once
// The filters popover of the transaction lists: kind buttons (expenses,
// incomes, transfers, refunds, all), status buttons (pending, cleared, all)
// and a period slider with four stops (last 7, 30, 90 days, all dates). It
// keeps no filter of its own: the host shows its current values with
// setCurrentButtonsStateType, and each choice goes to the delegate. The
// bills screen shows the kind buttons alone (showOnlyTypeFilter), without
// refunds (toggleRefundsButtonVisibility).
//
// Keyboard: Tab moves between the buttons and the slider, Space presses a
// button, Left and Right move the slider one stop, Home and End to its ends.
#include "app/toolkit/TLViewController.h"
#include "app/transactions/lists/TransactionChooserDelegates.h"
#include "platform/ui/Controls.h"

#include <QPointer>
#include <memory>

class CustomPopoverController;
class TLPopoverControllerDelegate;

// A slider that stops only at its tick marks.
class TLStopSlider : public platform::ui::Control {
    Q_OBJECT
public:
    explicit TLStopSlider(const platform::ui::Rect& frame = {});
    double value() const { return m_value; }
    void setValue(double v);
    int numberOfTickMarks() const { return m_ticks; }
    void setNumberOfTickMarks(int n) { m_ticks = std::max(2, n); update(); }
    double minValue() const { return 0; }
    double maxValue() const { return m_ticks - 1; }
    bool acceptsFirstResponder() const override { return true; }

protected:
    void drawRect(const platform::ui::Rect& dirty, platform::ui::DrawContext& ctx) override;
    bool mouseDown(const platform::ui::MouseEvent& e) override;
    bool mouseDragged(const platform::ui::MouseEvent& e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void moveTo(double x);
    double m_value = 0;
    int m_ticks = 4;
};

class TransactionFiltersViewController : public TLViewController {
    Q_OBJECT
public:
    TransactionFiltersViewController();
    static std::unique_ptr<TransactionFiltersViewController> create();
    // A popover holding a new controller; the host sets the controller's delegate.
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(TLPopoverControllerDelegate* delegate);

    TransactionFiltersViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TransactionFiltersViewControllerDelegate* d) { m_delegate = d; }

    void viewDidLoad() override;
    void setCurrentButtonsStateType(qint32 type, qint32 period, qint32 status, bool transactionUnclearingFlag);
    void toggleRefundsButtonVisibility();
    // Gives the keyboard to the highlighted kind button (the popover has just opened).
    void focusChosenKind();
    void showOnlyTypeFilter(bool only);
    platform::ui::Size contentSize() const { return m_contentSize; }
    // The chosen period: the slider rounded to a stop, 3 past the last.
    qint32 transactionPeriod() const;

    void tapType(platform::ui::Control* sender);
    void tapStatus(platform::ui::Control* sender);
    void sliderValueChanged();
    static void highlightButton(platform::ui::Button* button, bool on);

    platform::ui::Button* btnExpenses = nullptr;
    platform::ui::Button* btnIncomes = nullptr;
    platform::ui::Button* btnTransfers = nullptr;
    platform::ui::Button* btnRefunds = nullptr;
    platform::ui::Button* btnTypeAll = nullptr;
    platform::ui::Button* btnPending = nullptr;
    platform::ui::Button* btnCleared = nullptr;
    platform::ui::Button* btnStatusAll = nullptr;
    TLStopSlider* sliderPeriod = nullptr;
    platform::ui::View* viewType = nullptr;
    platform::ui::View* viewStatus = nullptr;
    platform::ui::View* viewPeriod = nullptr;
    platform::ui::TextField* lblType = nullptr;
    platform::ui::TextField* lblStatus = nullptr;
    platform::ui::TextField* lblPeriod = nullptr;
    platform::ui::TextField* lblPeriodStops[4] = {};

protected:
    platform::ui::View* buildView() override;

private:
    std::vector<platform::ui::Button*> kindButtons() const;
    std::vector<platform::ui::Button*> statusButtons() const;
    TransactionFiltersViewControllerDelegate* m_delegate = nullptr;
    platform::ui::Size m_contentSize{600, 140};
};
