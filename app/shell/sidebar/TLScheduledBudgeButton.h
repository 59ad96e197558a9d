#pragma once
// The side bar's scheduled-transactions button, with its badge of waiting
// executions, and a drop target for rows dragged out of the transaction
// lists: one ordinary transaction dropped on it opens the scheduled section
// with the scheduled form prefilled from it. Several transactions, a refund
// or a balance adjustment are refused with a notice. Only drags that started
// in this process count; their payload is read by TransactionDragPayload.
#include "app/shell/sidebar/SidebarButton.h"

#include <QByteArray>
#include <memory>
#include <vector>

class Transaction;

class TLScheduledBudgeButton : public SidebarButton {
    Q_OBJECT
public:
    explicit TLScheduledBudgeButton(const Rect& frame = {});

    // The drag's steps, as the widget's drag events run them (and tests).
    // Entering: resolves the payload; answers whether the drag holds a
    // transaction at all. The button lights up only for one that can be scheduled.
    bool draggingEnteredWithData(const QByteArray& payload);
    void draggingExitedButton();
    // Whether the drop is taken; a refused one shows why.
    bool prepareForDragOperation();
    // The drop: the scheduled section, its form prefilled from the first
    // dragged transaction. Answers false, as the drop itself moves nothing.
    bool performDragOperation();
    const std::vector<std::shared_ptr<Transaction>>& draggingTransactions() const { return dragging_; }

    // Switches the main window to the scheduled section and hands the
    // transaction to its screen (also what a list's "Make scheduled" does).
    static void scheduleTransaction(const std::shared_ptr<Transaction>& t);

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    static bool canBeScheduled(const Transaction& t);
    std::vector<std::shared_ptr<Transaction>> dragging_;
};
