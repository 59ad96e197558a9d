#pragma once
// The list of accounts: the current user's accounts grouped under their
// account groups, in one table. It is the one account chooser of the
// program (forms, budgets, reports and dashboards open it in a popover or
// embed it) and the base of the side-bar account list, which turns on
// editing and reordering (canMove) and richer rows.
//
// Rows, in order: the multi-account switch (when shown), the select-all
// button (when shown), one row per option label, then the model's rows
// (ungrouped accounts first, then each group's row followed by its accounts
// unless the group is collapsed). realRow() counts after the two special
// rows, objectRow() indexes the model's rows.
//
// A group has two collapsed flags: the stored one (the side bar and every
// list outside a popover) and a temporary one kept in memory only (lists in
// a popover window).
//
// Main thread only. The list follows the group events of the facade's bus.
#include "app/accounts/TLAccountGroupEditViewController.h"
#include "app/accounts/TLAccountsTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "core/manager/TLAccountsModelController.h"

#include <QPointer>
#include <QVariant>
#include <optional>

class CustomPopoverController;
class QMimeData;
class TLAccountsTableViewController;
class TLAccountGroupEditViewController;
class TLModalWindowController;
struct Notification;

// The private drag format of rows: a list of row numbers. Only drags that
// started in this process are taken.
inline const QString kTLAccountPasteBoardType = QStringLiteral("TLAccountPasteBoardType");

class TLAccountsTableViewControllerDelegate {
public:
    virtual ~TLAccountsTableViewControllerDelegate() = default;
    // An account row was picked; its checked state is already toggled.
    virtual void accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController*, const std::shared_ptr<TLAccount>&) {}
    // An option row was picked: the option's value.
    virtual void accountsTableViewControllerDidSelectOptionValue(TLAccountsTableViewController*, const QVariant&) {}
};

enum class AccountsRowKind { None, MultiSelectSwitch, SelectAll, Option, Account, Group };

// The list's table: rows dragged out as the private row format, and drops
// between rows reported to the list.
class TLAccountsTableView : public TLDynamicTableView {
    Q_OBJECT
public:
    explicit TLAccountsTableView(TLAccountsTableViewController* list, const Rect& frame = {});
    // The drop position for a point: the row the item goes above (the row
    // count below the last row).
    long dropRowForPoint(Point p) const;

protected:
    bool mouseDown(const platform::ui::MouseEvent& e) override;
    bool mouseDragged(const platform::ui::MouseEvent& e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QPointer<TLAccountsTableViewController> m_list;
    Point m_pressAt;
    long m_pressRow = -1;
};

class TLAccountsTableViewController : public TLTableViewController, public TLAccountsGroupDelegate, public TLWindowCloseControllerDelegate {
    Q_OBJECT
public:
    using AccountPtr = std::shared_ptr<TLAccount>;
    using GroupPtr = std::shared_ptr<TLAccountGroup>;

    static constexpr double kSwitchRowHeight = 40;
    static constexpr double kSelectAllRowHeight = 30;
    static constexpr double kRowHeight = 34;
    static constexpr double kPopoverWidth = 300;
    static constexpr double kMaxPopoverHeight = 442;

    explicit TLAccountsTableViewController(const QString& nibName = QStringLiteral("TLAccountsTableViewController"));
    ~TLAccountsTableViewController() override;

    static std::unique_ptr<TLAccountsTableViewController> createWithDelegate(TLAccountsTableViewControllerDelegate* delegate);
    // The list wrapped in a popover that takes its size; the list is the popover's controller.
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(TLAccountsTableViewControllerDelegate* delegate);
    // How many option rows the next list gets, so that its first height counts them.
    static void setExtraCellsCount(long count);

    TLAccountsTableViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TLAccountsTableViewControllerDelegate* d) { m_delegate = d; }
    TLAccountsModelController& model() { return m_model; }
    const TLAccountsModelController& model() const { return m_model; }

    // Configuration; each reloads unless said otherwise.
    void setAccounts(const std::vector<AccountPtr>& accounts);
    void checkAccounts(const std::vector<AccountPtr>& accounts);
    void checkOptions(const QStringList& labels);
    // None when no selection was ever set; else the checked accounts by name.
    std::optional<std::vector<AccountPtr>> selectedAccounts() const { return m_model.selectedAccounts(); }
    QStringList checkedOptions() const { return m_checkedOptions; }
    bool accountsMultiselectAllowed() const { return m_multiselect; }
    void setAccountsMultiselectAllowed(bool allowed);
    bool showSelectAllButton() const { return m_showSelectAll; }
    void setShowSelectAllButton(bool show) { m_showSelectAll = show; }
    bool showMultiSelectSwitchView() const { return m_showSwitch; }
    void setShowMultiSelectSwitchView(bool show);
    void setOptionalValues(const QVariantList& values, const QStringList& labels);
    // Unchecks everything (no reload).
    void deselectAllAccounts();
    virtual void reloadData();
    float currentPopOverHeightSelected() const { return m_popoverHeight; }
    // The popover height for rows 0 through n.
    void updateSize(long n);
    bool canMove() const { return m_canMove; }
    void setCanMove(bool on) { m_canMove = on; }
    bool internalDisplayOrderChange() const { return m_internalDisplayOrderChange; }
    // Whether the list's window is a popover (temporary collapsed flags).
    bool isInPopoverWindow() const;

    // Row arithmetic.
    long specialRowsCount() const;
    long optionsCount() const { return long(m_optionLabels.size()); }
    long realRow(long row) const { return row - specialRowsCount(); }
    long objectRow(long row) const { return realRow(row) - optionsCount(); }
    long rowCount() const;
    AccountsRowKind rowKind(long row) const;
    AccountPtr accountAtRow(long row) const;
    GroupPtr groupAtRow(long row) const;
    // The table row of a model object, or -1.
    long rowForObject(const ObjectPtr& object) const;
    long firstKeyboardRow() const { return specialRowsCount(); }
    bool isChecked(const AccountPtr& account) const;
    QString selectAllTitleKey() const;

    // Table protocol.
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewClickedRow(platform::ui::TableView* table, long row) override;
    void tableViewDoubleClickRow(platform::ui::TableView* table, long row) override;
    bool tableViewIsGroupRow(long row) const { return rowKind(row) == AccountsRowKind::Group; }
    TLDynamicTableView* createTableView() override;

    // Clicks and keys.
    virtual void singleClick(long clickedRow);
    virtual void doubleClick(long) {}
    void processRowSelection(long row) override;
    void keyPressed_ArrowDown() override;
    void keyPressed_ArrowUp() override;
    void keyPressed_TAB() override;
    void keyPressed_Enter() override;
    bool comesFromSelectionDirectly() const { return m_comesFromSelectionDirectly; }

    // Select-all and the multi-account switch.
    void tapSelectAllButton();
    void multiSelectSwitchChanged(bool on);
    Button* selectAllButton() const { return m_selectAllButton; }
    Button* multiSelectSwitch() const { return m_switch; }

    // Collapsing and expanding a group.
    void onAccountStateChanged(const GroupPtr& group);
    void changeStateOfGroup(const GroupPtr& group, bool collapsed);

    // Editing (with canMove): the rows' menus, the group sheet, deletions.
    virtual void setupMenuForAccountCell(TLAccountsTableViewCell* cell);
    virtual void setupMenuForGroupCell(TLGroupTableViewCell* cell);
    void onEditGroup(const GroupPtr& group);
    void onDeleteGroup(const GroupPtr& group);
    virtual void onEditAccount(const AccountPtr& account);
    virtual void onDeleteAccount(const AccountPtr& account);
    void onAccountsGroupEditGroup(TLGroupTableViewCell* cell, Responder* sender) override;
    void onAccountsGroupDeleteGroup(TLGroupTableViewCell* cell, Responder* sender) override;
    void onAccountsGroupEditAccount(TLAccountsTableViewCell* cell, Responder* sender) override;
    void onAccountsGroupDeleteAccount(TLAccountsTableViewCell* cell, Responder* sender) override;
    // The group sheet opened from a menu, while it is open.
    TLAccountGroupEditViewController* groupSheet() const { return m_groupSheet.get(); }
    void closeAlert(TLModalWindowController* controller) override;
    // The informative text of the delete-account question.
    static QString deleteAccountInformativeText(const AccountPtr& account);

    // Reordering by drag (with canMove). Positions are model positions.
    QByteArray rowDragData(long row) const;
    // The dragged row of the payload, or none for a payload that is not a
    // row of this list.
    std::optional<long> draggedRowFromData(const QByteArray& data) const;
    bool validateDrop(long draggedRow, long proposedRow) const;
    bool acceptDrop(const QByteArray& data, long row);
    bool tableViewAcceptDropFromRow(TLDynamicTableView* table, long from, long to) override;
    QImage dragImageForRow(long row);

protected:
    // Hooks, called last when an account or a group row is filled.
    virtual void updateAccountCell(TLAccountsTableViewCell*) {}
    virtual void updateGroupCell(TLGroupTableViewCell*) {}
    View* buildView() override;
    void viewDidLoad() override;
    // Rebuilds the model and changes the table by the rows that differ: a
    // block inserted or removed animates, anything else reloads.
    void rebuildAndApplyRowChanges();
    void fillAccountCell(TLAccountsTableViewCell* cell, const AccountPtr& account, long row);
    void fillGroupCell(TLGroupTableViewCell* cell, const GroupPtr& group, long row);
    void toggleChecked(const AccountPtr& account);
    void updateSelectAllTitle();
    std::vector<ObjectPtr> modelObjects() const;

    TLAccountsModelController m_model;

private:
    void onGroupCreated(const Notification& n);
    void onGroupChanged(const Notification& n);
    void onGroupDeleted(const Notification& n);

    TLAccountsTableViewControllerDelegate* m_delegate = nullptr;
    QStringList m_optionLabels;
    QVariantList m_optionValues;
    QStringList m_checkedOptions;
    bool m_showSwitch = false;
    bool m_showSelectAll = false;
    bool m_multiselect = false;
    bool m_canMove = false;
    bool m_comesFromSelectionDirectly = false;
    bool m_internalDisplayOrderChange = false;
    float m_popoverHeight = 0;
    QPointer<Button> m_switch;
    QPointer<Button> m_selectAllButton;
    std::unique_ptr<TLAccountGroupEditViewController> m_groupSheet;
    std::unique_ptr<TLModalWindowController> m_groupSheetWindow;
};
