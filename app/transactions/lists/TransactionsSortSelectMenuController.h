#pragma once
// The small choosers of the transaction lists: the sort menu (direction and
// field) and the search-scope menu (all accounts or the current one). They
// keep no filter state: the host tells them the current values, shows them
// and hears the user's choice through the delegate.
#include "app/toolkit/TLPopupMenuController.h"
#include "app/transactions/lists/TransactionChooserDelegates.h"

#include <QPointer>
#include <memory>

class TransactionsSortSelectMenuController : public TLPopupMenuController {
    Q_OBJECT
public:
    static std::unique_ptr<TransactionsSortSelectMenuController> createPopupMenuWithDelegate(TransactionsSortSelectorViewControllerDelegate* d);
    // Ticks the field's entry and, besides it, the direction's.
    void setSortAscending(bool ascending, const QString& field);
    void menuItemDidSelectWithDictionary(const QVariantMap& entry) override;
    TransactionsSortSelectorViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TransactionsSortSelectorViewControllerDelegate* d) { m_delegate = d; }

private:
    TransactionsSortSelectorViewControllerDelegate* m_delegate = nullptr;
};

class TransactionSearchOptionMenuController : public TLPopupMenuController {
    Q_OBJECT
public:
    static std::unique_ptr<TransactionSearchOptionMenuController> createPopupMenuWithDelegate(TransactionSearchOptionMenuControllerDelegate* d);
    void setAllAccountsSearchOption(bool allAccounts);
    void menuItemDidSelectWithDictionary(const QVariantMap& entry) override;

private:
    TransactionSearchOptionMenuControllerDelegate* m_delegate = nullptr;
};
