/*
 * Hosts the transaction list inside the accounts section and answers its requests. Selection,
 * search text and the all-accounts switch go from the screen down to the list, which keeps that
 * state; the title is then worked out from the list again. Requests come back through the delegate
 * methods: new, edit and duplicate open transaction windows, receipts open a preview, and delete
 * and clear go to the shared manager. The view must be built before the list is given an account
 * or a search mode, so those setters build it first.
 */
#include "app/transactions/AccountTransactionsScreen.h"

#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "app/transactions/forms/TransactionWindows.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"

AccountTransactionsScreen::AccountTransactionsScreen()
    : TLContentBaseViewController(QStringLiteral("TLAccountsViewController"), QStringLiteral("SECTION_ACCOUNTS")),
      m_list(std::make_unique<TLAccountsListTableViewController>())
{
    // The list gets a plain pointer to this screen, which the destructor takes back before the
    // list goes.
    m_list->setDelegate(this);
    // The commands of the accounts section (menus, toolbar and quick actions send them).
    registerAction(QStringLiteral("tapCreateWithdrawTransactionButton:"), [this](platform::ui::Responder*) { createTransactionOfKind(0); });
    registerAction(QStringLiteral("tapCreateDepositTransactionButton:"), [this](platform::ui::Responder*) { createTransactionOfKind(1); });
    registerAction(QStringLiteral("tapCreateTransferTransactionButton:"), [this](platform::ui::Responder*) { createTransactionOfKind(2); });
}

void AccountTransactionsScreen::createTransactionOfKind(int kind)
{
    // With all accounts shown, the list may still hold an account chosen earlier; null is passed
    // so that the new transaction is not tied to it.
    auto account = m_list->transactionSearchInAllAccounts() ? nullptr : m_list->account();
    // Before the view is loaded there is no window to give, and asking for the view here would
    // build it only for that.
    TransactionWindows::openNew(isViewLoaded() ? view()->window() : nullptr, account, kind);
}

void AccountTransactionsScreen::transactionsTableViewControllerWantEditTransaction(TLBaseTransactionTableViewController*,
                                                                                   const std::shared_ptr<Transaction>& t)
{
    // List rows can be something other than transactions; every request about a row passes this
    // test before acting on it.
    if (TransactionRowReader(t).isTransaction())
        TransactionWindows::openEdit(isViewLoaded() ? view()->window() : nullptr, t);
}

void AccountTransactionsScreen::transactionsTableViewControllerWantViewImages(TLBaseTransactionTableViewController*,
                                                                               const std::shared_ptr<Transaction>& t, int imageNum)
{
    // The row test comes first because the next condition dereferences t. A transaction with no
    // images opens nothing.
    if (TransactionRowReader(t).isTransaction() && !t->sortedImagesArray().empty())
        TransactionFormHooks::toggleReceiptPreview(isViewLoaded() ? view()->window() : nullptr, t, imageNum);
}

void AccountTransactionsScreen::transactionsTableViewControllerWantDuplicateTransaction(TLBaseTransactionTableViewController*,
                                                                                        const std::shared_ptr<Transaction>& t)
{
    if (TransactionRowReader(t).isTransaction())
        TransactionWindows::openDuplicate(isViewLoaded() ? view()->window() : nullptr, t);
}

AccountTransactionsScreen::~AccountTransactionsScreen()
{
    // The delegate is cleared first, so that nothing the list does while it is being taken down
    // calls back into a half-destroyed screen. The list's view is then taken out of the content
    // area while the list still exists; asking isViewLoaded avoids building a view just to remove
    // it.
    if (m_list) {
        m_list->setDelegate(nullptr);
        m_list->prepareForRemove();
        if (m_list->isViewLoaded())
            m_list->view()->removeFromSuperview();
    }
}

void AccountTransactionsScreen::registerInAccountsSection()
{
    // The screen is handed over as a factory, so each one is made only when the section asks for
    // it.
    SectionScreens::registerScreen(QStringLiteral("TLAccountsViewController"), [] { return std::make_unique<AccountTransactionsScreen>(); });
}

View* AccountTransactionsScreen::buildView()
{
    View* root = TLContentBaseViewController::buildView();
    View* frame = mainFrame();
    View* listView = m_list->view();
    listView->setFrame(frame->bounds());
    listView->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    frame->addSubview(listView);
    // The label is 24 high and centred: in a frame 400 high it starts at 188. Its flexible top and
    // bottom margins keep it in the middle when the frame is resized, and being added after the
    // list it lies above it.
    m_emptyLabel = TextField::label(QString(), {0, frame->height() / 2 - 12, frame->width(), 24});
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setTextColor(QColor(150, 154, 162));
    m_emptyLabel->setFont(platform::ui::systemFont(13));
    m_emptyLabel->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
    // Hidden until the list reports a search result that calls for a message.
    m_emptyLabel->setHidden(true);
    frame->addSubview(m_emptyLabel);
    // The search field can be absent; when present, each change of its text goes straight to the
    // list.
    if (TextField* search = searchField())
        search->setTextDidChange([this](TextField* f) { m_list->setSearchString(f->stringValue()); });
    return root;
}

void AccountTransactionsScreen::showTitle()
{
    auto account = m_list->account();
    // The all-accounts mode is tested before the account, since the list can hold both; with
    // neither, the section's own title is shown.
    if (m_list->transactionSearchInAllAccounts())
        setTitleHeader(LSTR(QStringLiteral("LBL_ALL_TRANSACTIONS")));
    else if (account)
        setTitleHeader(account->name());
    else
        setTitleHeader(LSTR(titleKey()));
}

void AccountTransactionsScreen::setSelectedAccount(const ObjectPtr& account)
{
    TLContentBaseViewController::setSelectedAccount(account);
    view();
    // An object that is not an account leaves the list's account and mode as they were. For an
    // account the all-accounts mode is switched off first, otherwise the title would go on naming
    // all transactions.
    if (auto a = std::dynamic_pointer_cast<TLAccount>(account)) {
        m_list->setTransactionSearchInAllAccounts(false);
        m_list->setAccount(a);
    }
    showTitle();
    // Run even when the same account is chosen again, and last, so that the list appears with its
    // new account and mode in place.
    m_list->viewDidAppear(false);
}

void AccountTransactionsScreen::setShowAllTransactions(bool on)
{
    TLContentBaseViewController::setShowAllTransactions(on);
    // Only switching on reaches the list here; choosing an account is what brings it back to a
    // single one.
    if (on)
        setTransactionSearchInAllAccounts(true);
}

void AccountTransactionsScreen::setTransactionSearchInAllAccounts(bool on)
{
    TLContentBaseViewController::setTransactionSearchInAllAccounts(on);
    view();
    m_list->setTransactionSearchInAllAccounts(on);
    showTitle();
}

View* AccountTransactionsScreen::transactionsTable() const
{
    return m_list->tableView();
}

bool AccountTransactionsScreen::focusOnSearchField()
{
    return TLContentBaseViewController::focusOnSearchField();
}

void AccountTransactionsScreen::transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController*,
                                                                                   const std::vector<TransactionListRow>&, bool isNoTransactionsToSearch,
                                                                                   bool isNoTransactionsInTimePeriod)
{
    // The list's view is made before the label in buildView, so a result reported that early finds
    // no label yet.
    if (!m_emptyLabel)
        return;
    QString key;
    // Having no transactions at all takes precedence over having none in the period, so with both
    // flags set the first message shows. With neither, the key stays empty and the label is
    // hidden.
    if (isNoTransactionsToSearch)
        key = QStringLiteral("LBL_NO_TRANSACTIONS");
    else if (isNoTransactionsInTimePeriod)
        key = QStringLiteral("ALERT_SEARCH_TRANSACTIOS_FILTERED");
    m_emptyLabel->setStringValue(key.isEmpty() ? QString() : LSTR(key));
    m_emptyLabel->setHidden(key.isEmpty());
}

void AccountTransactionsScreen::transactionsTableViewControllerWantDeleteTransaction(TLBaseTransactionTableViewController*,
                                                                                     const std::shared_ptr<Transaction>& t)
{
    TransactionAlert alert;
    alert.messageKey = QStringLiteral("ALERT_DELETE_TRANSACTION");
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.actionKey = QStringLiteral("BTN_DELETE");
    // The action holds its own reference to the transaction, which thus outlives the list row
    // while the alert is open. The manager is looked up only when the user confirms, because it
    // may be gone by then.
    alert.action = [t] {
        if (auto* f = TalloraManager::existingSharedManager(); f && TransactionRowReader(t).isTransaction())
            f->deleteTransaction(t);
    };
    TransactionAlerts::show(alert);
}

void AccountTransactionsScreen::transactionsTableViewControllerWantClearTransaction(TLBaseTransactionTableViewController*,
                                                                                    const std::shared_ptr<Transaction>& t)
{
    auto* f = TalloraManager::existingSharedManager();
    if (!f || !TransactionRowReader(t).isTransaction())
        return;
    // One request serves both directions: an uncleared transaction is cleared, and one in any
    // other status becomes uncleared.
    if (t->status() == TransactionStatus::Uncleared)
        f->clearTransaction(t);
    else
        f->unclearTransaction(t);
}
