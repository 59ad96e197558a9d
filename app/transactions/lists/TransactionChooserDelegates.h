#pragma once
// What the transaction lists' choosers (the sort menu and the register's
// column headers, the search-scope menu, the filters popover) ask of their
// host screen; the host applies each choice to its list. Codes: kind mask 1
// incomes, 2 expenses, 4 transfers, 8 refunds, 127 all; status 1 pending,
// 2 cleared, 3 all; period 0, 1, 2 the last 7, 30, 90 days, 3 all dates.
#include <QString>
#include <QtGlobal>

class TransactionsSortSelectorViewControllerDelegate {
public:
    virtual ~TransactionsSortSelectorViewControllerDelegate() = default;
    virtual void sortOrderDidSelected(bool ascending) = 0;
    virtual void sortFieldNameDidSelected(const QString& field) = 0;
};

class TransactionSearchOptionMenuControllerDelegate {
public:
    virtual ~TransactionSearchOptionMenuControllerDelegate() = default;
    virtual void setAllAccountsSearchOption(bool allAccounts) = 0;
};

// Every answer is optional: a host hears only what its screen offers.
class TransactionFiltersViewControllerDelegate {
public:
    virtual ~TransactionFiltersViewControllerDelegate() = default;
    virtual void transactionTypeDidSelected(qint32 mask) { (void)mask; }
    virtual void transactionStatusDidSelected(qint32 mask) { (void)mask; }
    virtual void transactionPeriodDidSelected(qint32 period) { (void)period; }
    virtual void tapCloseFiltersWindow() {}
};
