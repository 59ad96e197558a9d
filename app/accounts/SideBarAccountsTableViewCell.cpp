/*
 * Lays out and runs the side-bar account rows, and paints the group rows in a darker tone.
 * setSideBarAccount() fills a row and then shows either the spinner of a running sync or, after
 * checking the last successful fetch, the stale-link warning. For drops, entering resolves the
 * payload into dragging_, and the move, exit, drop and end steps all work from that list. The drop
 * itself is queued until the drag event has returned, and the list is emptied when the drop's
 * callback runs or when the drag ends on the transactions' own account.
 */
#include "app/accounts/SideBarAccountsTableViewCell.h"

#include "app/accounts/AccountsAlerts.h"
#include "app/accounts/AccountsHooks.h"
#include "app/accounts/TransactionDropOnAccount.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TransactionDragPayload.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "platform/foundation/Date.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <cmath>

namespace {
const QColor kSideBarGround(45, 50, 60);
const QColor kSelectedGround(64, 72, 86);
const QColor kNameColour(225, 229, 236);
const QColor kAmountColour(160, 168, 182);
} // namespace

SideBarAccountsTableViewCell::SideBarAccountsTableViewCell(const Rect& frame) : TLAccountsTableViewCell(frame)
{
    const double w = frame.width(), h = frame.height();
    checkmarkImageView()->setHidden(true);
    topImage()->setHidden(true);
    bottomImage()->setHidden(true);
    horizontalLineTopView()->setHidden(true);
    horizontalLineBottom()->setHidden(true);
    // Centred vertically: in the default row, 55 high, y is (55 - 20) / 2 = 17.5.
    image()->setFrame({14, (h - 20) / 2, 20, 20});
    statusImage()->setFrame({30, (h - 20) / 2 + 14, 7, 7});
    textLabel()->setFrame({44, h / 2, w - 52, 20});
    textLabel()->setTextColor(kNameColour);
    // In a row 220 wide this spans x 44 to 192, which stops 2 short of the warning button and
    // spinner at 194.
    amountLabel_ = TextField::label(QString(), {44, h / 2 - 20, w - 72, 18});
    amountLabel_->setTextColor(kAmountColour);
    amountLabel_->setFont(platform::ui::systemFont(10));
    // The label stretches with the row, while the warning and spinner keep their distance from the
    // right edge.
    amountLabel_->setAutoresizingMask(View::WidthSizable);
    amountLabel_->setLineBreakMode(4);
    amountLabel_->setMinimumScaleFactor(0.6);
    textLabel()->setLineBreakMode(4);
    addSubview(amountLabel_);
    warning_ = new Button({w - 26, (h - 18) / 2, 18, 18}, Button::Type::MomentaryPushIn, false);
    warning_->setTitle(QStringLiteral("!"));
    warning_->setTitleColor(QColor(243, 175, 60));
    warning_->setAutoresizingMask(View::MinXMargin);
    warning_->setHidden(true);
    warning_->setHandler([this](Control*) { tapOBRefreshErrorButton(); });
    addSubview(warning_);
    // Takes the same place as the warning button, so startAccountUpdateAnimation() and
    // stopAccountUpdateAnimation() must never leave both visible.
    spinner_ = new ProgressIndicator({w - 26, (h - 16) / 2, 16, 16});
    spinner_->setAutoresizingMask(View::MinXMargin);
    spinner_->setColor(kNameColour);
    spinner_->setHidden(true);
    addSubview(spinner_);
    // Without this Qt delivers no drag or drop events to the row.
    setAcceptDrops(true);
}

void SideBarAccountsTableViewCell::setSideBarAccount(const std::shared_ptr<TLAccount>& account)
{
    // Comes first because the balance and warning updates below read account_.
    setAccount(account);
    setText(textLabel(), account ? account->name() : QString());
    updateBalanceLabel();
    // The stop branch is also needed for a row that never span: it decides whether the stale
    // warning shows, and hides it when there is no account.
    if (account && account->isSyncing())
        startAccountUpdateAnimation();
    else
        stopAccountUpdateAnimation();
}

void SideBarAccountsTableViewCell::updateBalanceLabel()
{
    if (!account_ || account_->isDeleted()) {
        amountLabel_->setStringValue(QString());
        return;
    }
    const double b = account_->balanceDisplayNumber();
    const QString c = account_->currencyName();
    amountLabel_->setStringValue(NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatBottomPanelBalance(b, c), c));
    // The sign test uses the unformatted balance together with the currency, not the text of the
    // label.
    setAccountIconStatus(NumberFormatHelper::isCurrencyNumberNegative(b, c));
}

// The limit itself counts as stale: a gap of 86400 seconds gives true and 86399 gives false. The
// gap is absolute, so a fetch date a full day ahead of the clock is stale as well, while a missing
// date gives a gap of 0 and is not.
bool SideBarAccountsTableViewCell::isStale(std::optional<double> lastFetch, double now)
{
    // No date counts as no time.
    const double since = lastFetch ? std::fabs(now - *lastFetch) : 0;
    return since >= kStaleLinkSeconds;
}

void SideBarAccountsTableViewCell::startAccountUpdateAnimation()
{
    warning_->setHidden(true);
    spinner_->setHidden(false);
    spinner_->startAnimation();
}

void SideBarAccountsTableViewCell::stopAccountUpdateAnimation()
{
    spinner_->stopAnimation();
    spinner_->setHidden(true);
    bool stale = false;
    // Only an account with an online link can be stale; any other row ends with the warning
    // hidden.
    if (account_ && account_->onlineBankAccount()) {
        const OptionalDate last = account_->onlineBankAccount()->lastSuccessFetchDate();
        stale = isStale(last ? std::optional<double>(last->timeIntervalSince1970()) : std::nullopt, Date::now().timeIntervalSince1970());
    }
    warning_->setHidden(!stale);
}

void SideBarAccountsTableViewCell::tapOBRefreshErrorButton()
{
    // The callback holds its own copy, so the answer acts on the account shown at the tap even if
    // the row has since been given another account or destroyed.
    auto account = account_;
    AccountsAlert a;
    a.messageKey = QStringLiteral("ALERT_OB_ACCOUNT_NOT_REFRESHED_FOR_MORE_THAN_24HRS");
    a.cancelKey = QStringLiteral("BTN_CANCEL");
    a.otherKeys = {QStringLiteral("BTN_REFRESH")};
    a.deferred = true;
    AccountsAlerts::show(a, [account](long index) {
        // Index 1 is BTN_REFRESH, the first of the other keys. Cancel (0) and kClosedAnswer do
        // nothing.
        if (index == 1 && account)
            AccountsHooks::shared().refreshOnlineBankAccount(account);
    });
}

void SideBarAccountsTableViewCell::setSelected(bool selected, bool)
{
    // drawRect() reads this flag when the repaint requested below happens; the animated argument
    // is ignored.
    selected_ = selected;
    update();
}

void SideBarAccountsTableViewCell::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    ctx.fillRect(bounds(), selected_ ? kSelectedGround : kSideBarGround);
    if (selected_)
        ctx.fillRect(Rect(0, 0, 3, height()), QColor(88, 166, 255));
}

// ---------------------------------------------------------------------------
// Dropped transactions

bool SideBarAccountsTableViewCell::draggingEnteredWithData(const QByteArray& payload)
{
    // Replaces whatever an earlier drag left behind. An empty result means nothing usable was
    // dragged, and the drag is refused.
    dragging_ = TransactionDragPayload::resolve(payload);
    if (dragging_.empty())
        return false;
    // The transactions' own account refuses them and loses its mark while the drag is over it.
    // dragging_ stays filled so that draggingExitedRow() and draggingEndedRow() can recognise this
    // case and set the mark again.
    if (TransactionDropOnAccount::comesFromAccount(dragging_, account_)) {
        setSelected(false, true);
        return false;
    }
    setSelected(true, true);
    return true;
}

void SideBarAccountsTableViewCell::draggingExitedRow()
{
    if (dragging_.empty())
        return;
    // Marks the row again if the transactions come from its account; any other row loses the mark
    // it got on entering.
    setSelected(TransactionDropOnAccount::comesFromAccount(dragging_, account_), true);
}

void SideBarAccountsTableViewCell::draggingEndedRow()
{
    // Only the own-account case empties the list here. For another account that is left to the
    // callback passed to drop().
    if (!dragging_.empty() && TransactionDropOnAccount::comesFromAccount(dragging_, account_)) {
        dragging_.clear();
        setSelected(true, false);
        return;
    }
    setSelected(false, true);
}

bool SideBarAccountsTableViewCell::performDropOfDraggedTransactions()
{
    if (dragging_.empty())
        return false;
    // The callback may run after the row is gone; the QPointer is null by then.
    QPointer<SideBarAccountsTableViewCell> self(this);
    TransactionDropOnAccount::drop(dragging_, account_, window(), [self] {
        if (self)
            self->dragging_.clear();
    });
    // The drop itself is never reported as done: the move is the question's answer.
    return false;
}

void SideBarAccountsTableViewCell::dragEnterEvent(QDragEnterEvent* e)
{
    // Only drags started in this process, in the private format.
    if (e->source() && e->mimeData()->hasFormat(kTransactionDragPasteBoardType) &&
        draggingEnteredWithData(e->mimeData()->data(kTransactionDragPasteBoardType)))
        e->acceptProposedAction();
    else
        e->ignore();
}

void SideBarAccountsTableViewCell::dragMoveEvent(QDragMoveEvent* e)
{
    // Checked again on each move from the stored list, without decoding the payload a second time.
    if (!dragging_.empty() && !TransactionDropOnAccount::comesFromAccount(dragging_, account_))
        e->acceptProposedAction();
    else
        e->ignore();
}

void SideBarAccountsTableViewCell::dragLeaveEvent(QDragLeaveEvent*)
{
    draggingExitedRow();
}

void SideBarAccountsTableViewCell::dropEvent(QDropEvent* e)
{
    // source() is null when the drag began in another application.
    if (!e->source()) {
        e->ignore();
        return;
    }
    e->ignore();
    // The question runs after the drag has ended, outside the drag's own loop.
    QPointer<SideBarAccountsTableViewCell> self(this);
    // The drop must run before draggingEndedRow(), which can empty the list that the drop reads.
    QMetaObject::invokeMethod(this, [self] {
        if (self) {
            self->performDropOfDraggedTransactions();
            self->draggingEndedRow();
        }
    }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------

SideBarAccountGroupView::SideBarAccountGroupView(const Rect& frame) : TLGroupTableViewCell(frame)
{
    // The label and the balance split the row at 42% of its width. At 220 wide the label ends at
    // 92.4, where the balance starts, and the balance ends at 212, which leaves 8 free on the
    // right.
    const double w = frame.width(), h = frame.height();
    textLabel()->setFrame({14, (h - 20) / 2, w * 0.42 - 14, 20});
    textLabel()->setTextColor(Qt::white);
    balance()->setFrame({w * 0.42, (h - 20) / 2, w * 0.58 - 8, 20});
    balance()->setFont(platform::ui::systemFont(10));
    balance()->setTextColor(QColor(170, 176, 188));
    bottomImage()->setHidden(true);
    horizontalLineBottom()->setHidden(true);
}

void SideBarAccountGroupView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    ctx.fillRect(bounds(), QColor(36, 40, 48));
}
