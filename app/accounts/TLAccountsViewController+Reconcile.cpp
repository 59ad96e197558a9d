// The advanced reconcile panel of the accounts screen: opened above the
// register of the shown account, it shows the transactions between its
// opening and closing dates (unreconciled ones also from before) of every
// type and status; closing it brings back the list type and the filters the
// user had.
#include "app/accounts/TLAccountsViewController.h"

#include "core/foundation/Logging.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "platform/ui/Animation.h"

#include <QTimer>

namespace {
// Switches the register into reconcile mode and back. Opening saves the table type and the three
// filter masks in members, moves to table type 1, puts the statement's filters on the list and
// divides the frame between panel and list; closing restores all this and keeps the panel alive in
// m_closingPanels until it has slid away. While the panel is open, its delegate calls change the
// list's filters, and the displayed rows are handed back to it.
constexpr double kShowSeconds = 0.3;
constexpr double kHideSeconds = 0.25;
} // namespace

// Also serves as the panel's done action, where it takes the closing branch because the panel is
// open.
void TLAccountsViewController::onAdvancedReconcile()
{
    if (m_reconcilePanel)
        hideAdvancedReconcileViewAnimated(true);
    else
        showAdvancedReconcileViewAnimated(true);
}

void TLAccountsViewController::showAdvancedReconcileViewAnimated(bool animated)
{
    if (m_reconcilePanel || !m_selectedAccount || showAllTransactions())
        return;
    auto panel = AccountsHooks::shared().makeReconcilePanel();
    if (!panel)
        return;
    // The type must be read before setUpTable(1) changes it; the closing code returns to the
    // grouped list only if this is 0.
    m_typeBeforeReconcile = expertTableIsActive() ? 1 : 0;
    setUpTable(1);
    // The member is set after the table switch on purpose: installList selects the account again,
    // and setSelectedAccount would otherwise hand it to a panel that has no delegate or dates yet.
    m_reconcilePanel = std::move(panel);
    AdvancedReconcilePanel* p = m_reconcilePanel.get();
    p->setDelegate(this);
    View* frame = m_list->view()->superview();
    frame->addSubview(p->view());
    p->setDoneAction([this] { onAdvancedReconcile(); });
    // The panel works out its dates here, before openingDate and closingDate are read for the
    // custom period below.
    p->setupOpeningClosingDatesForTransactions(m_selectedAccount->transactionsHistory());

    filtersButton()->setEnabled(false);
    removeSearchMenu();
    // The masks are read after the table switch, which may have replaced m_list, and before the
    // reconcile filters overwrite them.
    m_periodMask = m_list->transactionFilterPeriodMask();
    m_statusMask = m_list->transactionFilterStatusMask();
    m_typeMask = m_list->transactionFilterTypeMask();

    // The filters are changed with array updates off, so the rows are rebuilt once, for the
    // complete set, and not for half-changed filters.
    m_list->disableTransactionArrayUpdate();
    m_list->setAllowShowIncompleteTransactionsListLabel(false);
    m_list->setTransactionSearchInAllAccounts(false);
    m_list->setTransactionFilterIgnoreFromDateForUnreconciledTransactions(true);
    m_list->setTransactionFilterPeriodMask(qint32(TransactionFilterPeriod::Custom));
    m_list->setTransactionFilterPeriodCustomFromDate(p->openingDate());
    m_list->setTransactionFilterPeriodCustomToDate(p->closingDate());
    m_list->setTransactionFilterStatusMask(3);
    m_list->setTransactionFilterTypeMask(127);
    m_list->enableTransactionArrayUpdate();
    m_list->updateTransactionsArray();
    showRegisterRowsInReconcilePanel();
    p->setAccountToReconcile(m_selectedAccount);

    // Y grows upwards here, so the panel takes the upper strip. With H 600 and h 180 the panel
    // sits at y 420 and the list is cut to a height of 420.
    const double H = frame->height(), W = frame->width(), h = p->view()->height();
    const Rect panelFrame{0, H - h, W, h};
    View* listView = m_list->view();
    const Rect listFrame{listView->x(), listView->y(), listView->width(), H - h};
    p->view()->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    if (!animated) {
        p->view()->setFrame(panelFrame);
        listView->setFrame(listFrame);
        return;
    }
    // The panel starts just beyond the upper edge and slides down while the list shrinks beneath
    // it.
    p->view()->setFrame({0, H, W, h});
    platform::ui::animateFrame(p->view(), panelFrame, kShowSeconds);
    platform::ui::animateFrame(listView, listFrame, kShowSeconds);
}

void TLAccountsViewController::hideAdvancedReconcileViewAnimated(bool animated)
{
    if (!m_reconcilePanel)
        return;
    View* frame = m_list->view()->superview();
    const Rect B = frame->bounds();
    AdvancedReconcilePanel* p = m_reconcilePanel.get();
    const Rect away{0, B.height(), B.width(), p->view()->height()};
    View* listView = m_list->view();
    // Moving the panel out clears m_reconcilePanel at once, so late delegate calls from it are
    // ignored, while p stays valid for the animation. It also keeps the panel from being destroyed
    // inside its own done action.
    m_closingPanels.push_back(std::move(m_reconcilePanel));

    filtersButton()->setEnabled(true);
    addSearchMenu();
    m_list->disableTransactionArrayUpdate();
    m_list->setTransactionFilterIgnoreFromDateForUnreconciledTransactions(false);
    m_list->setAllowShowIncompleteTransactionsListLabel(true);
    // The panel's options may have switched either flag off, so both go back on.
    m_list->setTransactionFilterShowReconciled(true);
    m_list->setTransactionFilterShowUnReconciled(true);
    m_list->setTransactionSearchInAllAccounts(m_flagSearchInAllAccounts);
    m_list->setTransactionFilterPeriodMask(m_periodMask);
    m_list->setTransactionFilterStatusMask(m_statusMask);
    m_list->setTransactionFilterTypeMask(m_typeMask);
    // A custom period is never kept: it comes back as all time.
    const bool hadCustom = m_periodMask == qint32(TransactionFilterPeriod::Custom);
    m_list->loadFilters();
    if (hadCustom)
        m_list->setTransactionFilterPeriodMask(qint32(TransactionFilterPeriod::AllTime));
    // Reads back what the list ended up with: if a custom period had been saved, the member now
    // holds all time as well.
    m_periodMask = m_list->transactionFilterPeriodMask();
    m_list->enableTransactionArrayUpdate();
    m_list->updateTransactionsArray();

    // finish may run from the timer after the controller is gone; the QPointer is then null and
    // nothing is touched.
    QPointer<TLAccountsViewController> self(this);
    auto finish = [self, p] {
        if (!self)
            return;
        // The panel is looked up by address, because a quick reopen and close can leave several of
        // them sliding out, and each finish must remove its own.
        for (auto it = self->m_closingPanels.begin(); it != self->m_closingPanels.end(); ++it) {
            if (it->get() == p) {
                if (View* v = p->view())
                    v->removeFromSuperview();
                self->m_closingPanels.erase(it);
                break;
            }
        }
        // Going back to the grouped list replaces m_list, so it waits until the old list's frame
        // animation has ended.
        if (self->m_typeBeforeReconcile == 0)
            self->setUpTable(0);
    };
    if (!animated) {
        p->view()->setFrame(away);
        listView->setFrame(B);
        finish();
        return;
    }
    platform::ui::animateFrame(p->view(), away, kHideSeconds);
    platform::ui::animateFrame(listView, B, kHideSeconds);
    // 0.25 seconds gives 250 + 20 = 270 ms, a little past the end of the animation.
    QTimer::singleShot(int(kHideSeconds * 1000) + 20, this, finish);
}

// Does nothing without an open panel, so the list's result callback can call it on every change.
// Rows that have no stored transaction are left out.
void TLAccountsViewController::showRegisterRowsInReconcilePanel()
{
    if (!m_reconcilePanel || !m_list)
        return;
    // What the register shows, not what its search read: the panel counts
    // the statement's rows, and those older reconciled ones the period cut
    // off belong to earlier statements.
    std::vector<TransactionPtr> shown;
    for (const auto& r : m_list->rows())
        if (auto t = storedTransactionOf(r))
            shown.push_back(std::move(t));
    m_reconcilePanel->setTransactionsToDisplay(shown);
}

void TLAccountsViewController::tlAdvancedReconcileVCDateRangeChanged(AdvancedReconcilePanel* panel, const OptionalDate& from, const OptionalDate& to)
{
    // A panel that is already sliding out no longer matches m_reconcilePanel, so it cannot change
    // the restored filters.
    if (!m_list || panel != m_reconcilePanel.get())
        return;
    m_list->setTransactionFilterPeriodCustomFromDate(from);
    m_list->setTransactionFilterPeriodCustomToDate(to);
    showRegisterRowsInReconcilePanel();
}

void TLAccountsViewController::tlAdvancedReconcileVCShowReconciledOptionChanged(AdvancedReconcilePanel* panel, bool showReconciled,
                                                                               bool showUnReconciled)
{
    if (!m_list || panel != m_reconcilePanel.get())
        return;
    // These two flags act on top of the status mask, which is left as it was; closing the panel
    // sets both back to true.
    m_list->setTransactionFilterShowReconciled(showReconciled);
    m_list->setTransactionFilterShowUnReconciled(showUnReconciled);
    showRegisterRowsInReconcilePanel();
}
