/*
 * Takes a row dragged from a transaction list and hands it to the scheduled section. Entering
 * resolves the payload into dragging_, which the move, check and drop steps then read. The drop
 * only queues its work: prepareForDragOperation accepts or shows the refusal, and
 * performDragOperation then empties the list and calls scheduleTransaction.
 */
#include "app/shell/sidebar/TLScheduledBudgeButton.h"

#include "app/shell/MainContentViewController.h"
#include "app/shell/macTalloraViewController.h"
#include "app/shell/sidebar/SideBarAlerts.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TransactionDragPayload.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/TransactionKinds.h"

#include <QDragEnterEvent>
#include <QMimeData>

TLScheduledBudgeButton::TLScheduledBudgeButton(const Rect& frame) : SidebarButton(frame)
{
    setAcceptDrops(true);
}

bool TLScheduledBudgeButton::canBeScheduled(const Transaction& t)
{
    // Tests the dynamic type, so classes derived from these two are refused as well.
    return !dynamic_cast<const ReconcileTransaction*>(&t) && !dynamic_cast<const RefundTransaction*>(&t);
}

bool TLScheduledBudgeButton::draggingEnteredWithData(const QByteArray& payload)
{
    dragging_ = TransactionDragPayload::resolve(payload);
    if (dragging_.empty())
        return false;
    // A drag that cannot be scheduled is still accepted, only without the highlight, so that
    // dropping it can show the reason.
    setHighlighted(dragging_.size() == 1 && canBeScheduled(*dragging_.front()));
    return true;
}

void TLScheduledBudgeButton::draggingExitedButton()
{
    // dragging_ stays filled: dropEvent calls this before its queued steps read the list.
    setHighlighted(false);
}

bool TLScheduledBudgeButton::prepareForDragOperation()
{
    if (dragging_.empty())
        return false;
    QString refusal;
    // The count goes first, so the type tests below see the only transaction there is.
    if (dragging_.size() > 1)
        refusal = QStringLiteral("LBL_MAKE_MANY_TRANSACTIONS_SHEDULED_ALERT");
    else if (dynamic_cast<const RefundTransaction*>(dragging_.front().get()))
        refusal = QStringLiteral("LBL_MAKE_REFUND_TRANSACTION_SHEDULED_ALERT");
    else if (dynamic_cast<const ReconcileTransaction*>(dragging_.front().get()))
        refusal = QStringLiteral("LBL_MAKE_ADJUST_BALANCE_TRANSACTION_SHEDULED_ALERT");
    if (refusal.isEmpty())
        return true;
    SideBarAlert a;
    a.message = LSTR(refusal);
    a.otherButton = LSTR(QStringLiteral("BTN_OK"));
    a.window = window();
    SideBarAlerts::show(a);
    return false;
}

bool TLScheduledBudgeButton::performDragOperation()
{
    if (dragging_.empty())
        return false;
    // This copy keeps the transaction alive once the list is cleared.
    const auto first = dragging_.front();
    dragging_.clear();
    // Deleted while the drag ran: nothing to schedule.
    if (!first->isDeleted())
        scheduleTransaction(first);
    return false;
}

void TLScheduledBudgeButton::scheduleTransaction(const std::shared_ptr<Transaction>& t)
{
    auto* main = macTalloraViewController::sharedMacTalloraViewController();
    MainContentViewController* content = main ? main->mainContentViewController() : nullptr;
    if (!t || !content)
        return;
    // The section is opened before its screen is fetched; if there is no screen, the section stays
    // open and nothing is prefilled.
    main->setAppMode(AppModeScheduled, true);
    if (TLContentBaseViewController* screen = content->scheduledController())
        screen->convertTransactionToScheduled(t);
}

void TLScheduledBudgeButton::dragEnterEvent(QDragEnterEvent* e)
{
    // Only drags started in this process, in the lists' private format.
    if (e->source() && e->mimeData()->hasFormat(kTransactionDragPasteBoardType) &&
        draggingEnteredWithData(e->mimeData()->data(kTransactionDragPasteBoardType)))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TLScheduledBudgeButton::dragMoveEvent(QDragMoveEvent* e)
{
    if (!dragging_.empty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void TLScheduledBudgeButton::dragLeaveEvent(QDragLeaveEvent*)
{
    draggingExitedButton();
}

void TLScheduledBudgeButton::dropEvent(QDropEvent* e)
{
    // Ignoring the event reports no completed move to the source of the drag.
    e->ignore();
    draggingExitedButton();
    if (!e->source())
        return;
    // The notice or the form opens after the drag has ended, outside its loop.
    QPointer<TLScheduledBudgeButton> self(this);
    // performDragOperation tests neither count nor kind, so it may run only after
    // prepareForDragOperation has accepted.
    QMetaObject::invokeMethod(this, [self] {
        if (self && self->prepareForDragOperation())
            self->performDragOperation();
    }, Qt::QueuedConnection);
}
