/*
 * Draws a small panel of four label and amount pairs, net worth above three budget totals, and
 * keeps the amounts current. Store events are sorted by what they can change: account events
 * refresh the net worth at once, budget events refresh the totals on the next turn of the event
 * loop, and transaction, currency, import, sync and user events refresh both. The amounts come
 * from the facade as finished texts, and nothing is refreshed while an import runs.
 */
#include "app/shell/sidebar/SideBarMiniView.h"

#include "app/shell/ShellFacade.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"

#include <QPointer>
#include <QTimer>

namespace {
TextField* summaryLabel(View* parent, const Rect& f, bool amount)
{
    auto* l = TextField::label(QString(), f);
    l->setFont(platform::ui::systemFont(amount ? 10 : 9.5, amount));
    l->setTextColor(amount ? QColor(232, 236, 242) : QColor(150, 158, 172));
    l->setAlignment((amount ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    l->setAutoresizingMask(amount ? View::MinXMargin : View::WidthSizable);
    l->setLineBreakMode(4);
    if (amount)
        l->setMinimumScaleFactor(0.6);
    parent->addSubview(l);
    return l;
}
} // namespace

SideBarMiniView::SideBarMiniView(const Rect& frame) : TLView(frame)
{
    setFlipped(true);  // rows from the top down
    const double w = frame.width();
    const double col = 96;
    // Addresses of the member pointers, so that one loop can create all eight labels and store
    // each in its member.
    TextField** pairs[4][2] = {{&networthLabel_, &networthAmountLabel_},
                               {&budgetedLabel_, &budgetedAmountLabel_},
                               {&spentLabel_, &spentAmountLabel_},
                               {&remainingLabel_, &remainingAmountLabel_}};
    for (int i = 0; i < 4; ++i) {
        // The rows start at 8, 30, 52 and 74; with labels 20 high, 2 points stay between them.
        const double y = 8 + i * 22;
        *pairs[i][0] = summaryLabel(this, {14, y, col - 14, 20}, false);
        *pairs[i][1] = summaryLabel(this, {col, y, w - col - 10, 20}, true);
    }
    commonInit();
}

SideBarMiniView::~SideBarMiniView()
{
    ShellFacade::shared()->removeObserver(this);
}

void SideBarMiniView::commonInit()
{
    setText(networthLabel_, LSTR(QStringLiteral("LBL_NETWORTH_REPORT_TITLE")));
    setText(budgetedLabel_, LSTR(QStringLiteral("LBL_BUDGETS_BUDGETED")));
    setText(spentLabel_, LSTR(QStringLiteral("LBL_USED")));
    setText(remainingLabel_, LSTR(QStringLiteral("LBL_BUDGETS_REMAINING")));
    ShellFacade* f = ShellFacade::shared();
    QPointer<SideBarMiniView> self(this);
    for (const QString& e : {tallora_events::NewAccountCreated, tallora_events::AccountInfoChanged, tallora_events::AccountBallanceChanged,
                             tallora_events::AccountDeleted})
        f->addObserver(this, e, [self](const Notification&) {
            if (self)
                self->updateNetworthLabels();
        });
    for (const QString& e : {tallora_events::BudgetCreated, tallora_events::BudgetChanged, tallora_events::BudgetDeleted,
                             tallora_events::BudgetsExceededCountChanged})
        f->addObserver(this, e, [self](const Notification&) {
            if (self)
                self->updateBudgetsLabelsSoon();
        });
    for (const QString& e : {tallora_events::LocalCurrencyChanged, tallora_events::ImportEnded, tallora_events::SyncUpdateEnded,
                             tallora_events::UserSwitched, tallora_events::TransactionCreated, tallora_events::TransactionChanged,
                             tallora_events::TransactionDeleted, tallora_events::CurrencyShowSymbolChangedState})
        f->addObserver(this, e, [self](const Notification&) {
            if (self)
                self->updateBothFields();
        });
    // First fill, made directly so that the amounts are there as soon as the view is built; during
    // an import they stay empty until its end is reported.
    updateNetworthLabels();
    updateBudgetsLabels();
}

void SideBarMiniView::updateNetworthLabels()
{
    ShellFacade* f = ShellFacade::shared();
    if (f->isImportingData())
        return;
    ++networthUpdates_;
    setText(networthAmountLabel_, f->netWorthText());
}

void SideBarMiniView::updateBudgetsLabels()
{
    ShellFacade* f = ShellFacade::shared();
    if (f->isImportingData())
        return;
    ++budgetsUpdates_;
    const ShellFacade::SideBarTotals t = f->budgetTotalsTexts();
    setText(budgetedAmountLabel_, t.budgeted);
    setText(spentAmountLabel_, t.spent);
    setText(remainingAmountLabel_, t.remaining);
}

// Many budget events in a row cost one update: the first queues it and sets the flag, the others
// return early, and the queued call fetches the totals once for all of them.
void SideBarMiniView::updateBudgetsLabelsSoon()
{
    if (budgetsUpdateQueued_)
        return;
    budgetsUpdateQueued_ = true;
    QPointer<SideBarMiniView> self(this);
    // With this as the context, Qt also drops the call when the view is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the update, so an event raised during it can queue another one.
        self->budgetsUpdateQueued_ = false;
        self->updateBudgetsLabels();
    });
}

void SideBarMiniView::updateBothFields()
{
    updateNetworthLabels();
    updateBudgetsLabelsSoon();
}

void SideBarMiniView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    ctx.fillRect(bounds(), QColor(38, 42, 51));
    ctx.fillRect(Rect(0, 0, width(), 1), QColor(30, 34, 41));
}
