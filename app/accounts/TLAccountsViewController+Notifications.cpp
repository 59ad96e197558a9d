// How the accounts screen follows changes made elsewhere: the events of the
// facade's bus, and the shared choice of list type on the default centre.
#include "app/accounts/TLAccountsViewController.h"

#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "platform/foundation/NotificationCenter.h"

#include <QTimer>

namespace ev = tallora_events;

namespace {
// May be null. addNotifications() then skips the facade's events, and a delayed user switch does
// nothing.
TalloraManager* facade()
{
    return TalloraManager::existingSharedManager();
}
} // namespace

// Can be called again at any time: the old registrations are dropped first, so no handler runs
// twice for one event. The two list style notifications are registered even without a facade,
// since they come from the default centre.
void TLAccountsViewController::addNotifications()
{
    removeNotifications();
    TalloraManager* f = facade();
    if (f) {
        using Self = TLAccountsViewController;
        // Binds a member function to an event with this as the observer. The closures hold a bare
        // this, so removeNotifications() has to run before the controller goes away.
        auto on = [this, f](const QString& event, void (Self::*handler)(const Notification&)) {
            f->addObserverForEventSelector(this, event, [this, handler](const Notification& n) { (this->*handler)(n); });
        };
        on(ev::UserSwitched, &Self::onUserSwitched);
        on(ev::AllDataDeleted, &Self::onAllDataDeleted);
        on(ev::TransactionCreated, &Self::onTransactionCreated);
        on(ev::TransactionChanged, &Self::onTransactionChanged);
        on(ev::TransactionDeleted, &Self::onTransactionDeleted);
        on(ev::TransactionBulkDelete, &Self::onTransactionBulkDeleted);
        on(ev::AccountInfoChanged, &Self::onAccountInfoChanged);
        on(ev::AccountBallanceChanged, &Self::onAccountInfoChanged);
        on(ev::TransactionSortingChanged, &Self::notifyChangeSort);
        // A second handler for the balance event: onAccountInfoChanged() refreshes the bottom bar
        // and this one the balance label. The loop below adds a third, for the net worth.
        on(ev::AccountBallanceChanged, &Self::noAccountBallanceChange);
        for (const QString& event : {ev::NewAccountCreated, ev::AccountInfoChanged, ev::AccountBallanceChanged, ev::AccountDeleted,
                                     ev::LocalCurrencyChanged, ev::ImportEnded, ev::SyncUpdateEnded, ev::UserSwitched, ev::TransactionCreated,
                                     ev::TransactionChanged, ev::TransactionDeleted, ev::CurrencyShowSymbolChangedState})
            on(event, &Self::updateNetWorthForAllTransactionsView);
        on(ev::OnlineAccountSyncStarted, &Self::onOnlineAccountSyncStarted);
        on(ev::OnlineAccountSyncEnded, &Self::onOnlineAccountSyncEnded);
        on(ev::OnlineBankUserChanged, &Self::onOnlineBankUserChanged);
        on(ev::OnlineBankAccountDeleted, &Self::onOnlineBankAccountDelete);
    }
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kFancyTableSelectNotification, [this](const Notification& n) { notifyChangeStyle(n); });
    center.addObserver(this, kExpertTableSelectNotification, [this](const Notification& n) { notifyChangeStyle(n); });
}

// Removes everything registered for this controller on both the facade's bus and the default
// centre; taking only one away would leave handlers with a stale pointer.
void TLAccountsViewController::removeNotifications()
{
    TalloraManager::removeObserver(this);
    NotificationCenter::defaultCenter().removeObserver(this);
}

void TLAccountsViewController::onUserSwitched(const Notification&)
{
    // After every other observer of the switch has run.
    QPointer<TLAccountsViewController> self(this);
    // A zero delay runs the callback from the event loop, once the current delivery has returned.
    // The facade and the user are read inside it, so they are those in force at that later moment.
    QTimer::singleShot(0, this, [self] {
        TalloraManager* f = facade();
        if (!self || !f)
            return;
        // The account saved in the user's settings wins, then the first of the user's accounts.
        // With no user or no accounts the selection becomes null.
        auto user = f->getUser();
        std::shared_ptr<TLAccount> account;
        if (user && user->appSettings())
            account = user->appSettings()->selectedAccount();
        if (!account && user) {
            const auto accounts = user->accountsArray();
            if (!accounts.empty())
                account = accounts.front();
        }
        self->setSelectedAccount(account);
    });
}

// Clears the selection at once, without the delay used for a user switch.
void TLAccountsViewController::onAllDataDeleted(const Notification&)
{
    setSelectedAccount(nullptr);
    showHelp();
    if (TextField* search = searchField())
        search->setEnabled(false);
}

// An event whose object is not a transaction is ignored. The help gives way only for a transaction
// of the selected account, but the list is asked to scroll to the new one whatever its account.
void TLAccountsViewController::onTransactionCreated(const Notification& n)
{
    auto t = std::dynamic_pointer_cast<Transaction>(n.object);
    if (!t)
        return;
    if (m_selectedAccount && t->account() == m_selectedAccount) {
        hideHelp();
        if (TextField* search = searchField())
            search->setEnabled(true);
    }
    if (m_list)
        m_list->scrollTransactionToVisible(t);
}

// A change can also take the last transaction out of the selected account, for example by moving
// it to another one, so the help is checked here and not only on deletion. In the all-transactions
// mode the help is left alone.
void TLAccountsViewController::onTransactionChanged(const Notification&)
{
    if (!showAllTransactions() && m_selectedAccount && !TLBaseTransactionTableViewController::accountHasTransactions(m_selectedAccount))
        showHelp();
}

// Does three separate things in order: closes a delete question that has lost its subject, shows
// the help if the account is now empty, and rereads the balances of the selected account.
void TLAccountsViewController::onTransactionDeleted(const Notification& n)
{
    // A question about a transaction that is gone now ends without deleting.
    if (m_deleteConfirmation && m_deleteConfirmation->isOpen() &&
        (!m_selectedTransactionToDelete || n.object == std::static_pointer_cast<Object>(m_selectedTransactionToDelete)))
        m_deleteConfirmation->close();
    if (!showAllTransactions() && m_selectedAccount && !TLBaseTransactionTableViewController::accountHasTransactions(m_selectedAccount)) {
        showHelp();
        if (TextField* search = searchField())
            search->setEnabled(false);
    }
    // Done for a deletion in whichever account, since the event's own account is not examined.
    if (m_selectedAccount) {
        const QVariantMap balance = m_selectedAccount->balanceDictionary();
        infoView1()->setValue(balance.value(QStringLiteral("Balance")).toString());
        infoView1Used()->setValue(balance.value(QStringLiteral("AvailableBalance")).toString());
    }
}

// The handler takes no transaction from the event, so the one in question is asked itself whether
// it is deleted; a question about a surviving transaction stays open.
void TLAccountsViewController::onTransactionBulkDeleted(const Notification&)
{
    if (m_deleteConfirmation && m_deleteConfirmation->isOpen() && m_selectedTransactionToDelete && m_selectedTransactionToDelete->isDeleted())
        m_deleteConfirmation->close();
    if (!showAllTransactions() && m_selectedAccount && !TLBaseTransactionTableViewController::accountHasTransactions(m_selectedAccount)) {
        showHelp();
        if (TextField* search = searchField())
            search->setEnabled(false);
    }
}

// Accounts are matched by identity, as the same object, after the cast to Object that the event
// carries. Events about other accounts are ignored.
void TLAccountsViewController::onAccountInfoChanged(const Notification& n)
{
    if (!m_selectedAccount || n.object != std::static_pointer_cast<Object>(m_selectedAccount))
        return;
    // The list hears the same event: its rows and balances follow it there.
    updateBottomBarInfoViews(m_selectedAccount);
}

void TLAccountsViewController::noAccountBallanceChange(const Notification& n)
{
    if (m_selectedAccount && n.object == std::static_pointer_cast<Object>(m_selectedAccount))
        updateBalanceLabel(m_selectedAccount);
}

// Each key is optional and applied only when present: an event with just isAsc turns the direction
// and keeps the sort field.
void TLAccountsViewController::notifyChangeSort(const Notification& n)
{
    if (!m_list)
        return;
    if (n.userInfo.contains(QStringLiteral("isAsc")))
        m_list->setIsAscending(n.userInfo.value(QStringLiteral("isAsc")).toBool());
    if (n.userInfo.contains(QStringLiteral("fieldName")))
        m_list->setSortByFieldName(n.userInfo.value(QStringLiteral("fieldName")).toString());
}

// Runs for all twelve events of the loop in addNotifications(), whichever account they concern. On
// a user switch it runs during the event, ahead of the delayed change of selection.
void TLAccountsViewController::updateNetWorthForAllTransactionsView(const Notification&)
{
    updateNetWorth();
}

void TLAccountsViewController::onOnlineAccountSyncStarted(const Notification& n)
{
    if (!m_selectedAccount || n.object != std::static_pointer_cast<Object>(m_selectedAccount))
        return;
    startOnlineSyncButtonAnimation();
}

// Only the end of the selected account's own sync counts. The list is reloaded because the sync
// may have brought transactions, and the date label is updated last.
void TLAccountsViewController::onOnlineAccountSyncEnded(const Notification& n)
{
    if (!m_selectedAccount || n.object != std::static_pointer_cast<Object>(m_selectedAccount))
        return;
    stopOnlineSyncButtonAnimation(true);
    if (m_list)
        m_list->updateTransactionsArray();
    updateOnlineBankAccountSyncDateLabel();
}

// The event carries the bank user, not an account, so it is compared with the user behind the
// selected account's bank link. Accounts without such a link are skipped.
void TLAccountsViewController::onOnlineBankUserChanged(const Notification& n)
{
    if (!m_selectedAccount || !m_selectedAccount->onlineBankAccount())
        return;
    if (n.object == std::static_pointer_cast<Object>(m_selectedAccount->onlineBankAccount()->onlineUser()))
        updateOnlineBankAccountSyncDateLabel();
}

// Not limited to the selected account. The short delay puts the refresh after the current event
// delivery, so the label and the button are updated from the state left by it.
void TLAccountsViewController::onOnlineBankAccountDelete(const Notification&)
{
    QPointer<TLAccountsViewController> self(this);
    QTimer::singleShot(10, this, [self] {
        if (!self)
            return;
        self->updateOnlineBankAccountSyncDateLabel();
        self->updateAddEntityButton();
    });
}

// Serves both style notifications: the fancy one gives type 0, the expert one type 1. An open
// reconcile panel is closed without animation, so that it is not still moving when the table is
// set up.
void TLAccountsViewController::notifyChangeStyle(const Notification& n)
{
    const int type = n.name == kFancyTableSelectNotification ? 0 : 1;
    if (m_reconcilePanel)
        hideAdvancedReconcileViewAnimated(false);
    setUpTable(type);
}
