/*
 * Lets the user match the accounts of an imported file with their own accounts, or leave them
 * unlinked. The table keeps linkedAccountsArray_ parallel to the importer's accountsArray: slot i
 * holds the user account for file account i, or null. A choice in a row's popover travels from the
 * cell to the table, its delegate, which changes the slot and, where needed, the importer's set of
 * names marked as not a transfer. The page passes the array to the importer on Next, or already on
 * reload when the file has a single account and it is linked.
 */
#include "app/import/ImportAccountsLinkViewController.h"

#include "app/import/ImportWizardAlerts.h"
#include "app/toolkit/PopoversManager.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"

#include <QSet>

namespace {

const QString kGroupRowIdentifier = QStringLiteral("AccountLinkTableGroupRow");
const QString kAccountRowIdentifier = QStringLiteral("AccountLinkTableAccountRow");

// Yields an empty list when there is no manager or no user, so callers can loop without checking.
std::vector<std::shared_ptr<TLAccount>> userAccounts()
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user ? user->accountsArray() : std::vector<std::shared_ptr<TLAccount>>{};
}

} // namespace

// ---------------------------------------------------------------------------
// Row

ImportAccountsLinkTableViewCell::ImportAccountsLinkTableViewCell()
{
    setChoiceHandler([this] { tapLinkedAccountButton(); });
}

// A linked account takes precedence for the button title; the not-a-transfer flag matters just
// when there is none. A null import account gives an empty label.
void ImportAccountsLinkTableViewCell::setImportAccount(const FDIAccountPtr& account, const std::shared_ptr<TLAccount>& linkedAccount,
                                                       bool notATransfer, const IndexPath& forIndex)
{
    indexPath_ = forIndex;
    isNotATransfer_ = notATransfer;
    importAccount_ = account;
    linkedAccount_ = linkedAccount;
    importAccountLabel()->setStringValue(account ? account->name : QString());
    QString title;
    if (linkedAccount)
        title = linkedAccount->name();
    else
        title = LSTR(notATransfer ? QStringLiteral("LBL_NOT_A_TRANSFER") : QStringLiteral("BTN_DONT_LINK"));
    linkedAccountButton()->setTitle(title);
}

TLAccountsTableViewController* ImportAccountsLinkTableViewCell::accountsPicker() const
{
    return accountsPopover_ ? qobject_cast<TLAccountsTableViewController*>(accountsPopover_->controller()) : nullptr;
}

void ImportAccountsLinkTableViewCell::tapLinkedAccountButton()
{
    // A second press on the button closes the open picker instead of stacking another one.
    if (accountsPopover_) {
        closePicker();
        return;
    }
    // The count must match the options added below: "don't link", plus "not a transfer" for
    // transfer rows. It is a class-wide setting, so it is set again on each opening, before the
    // popover is created.
    TLAccountsTableViewController::setExtraCellsCount(transfersRelated_ ? 2 : 1);
    accountsPopover_ = TLAccountsTableViewController::createPopoverWithDelegate(this);
    accountsPopover_->setDelegate(this);
    TLAccountsTableViewController* list = accountsPicker();
    if (list) {
        list->view();
        list->setAccountsMultiselectAllowed(false);
        list->setShowMultiSelectSwitchView(false);
        list->setShowSelectAllButton(false);
        // These values come back in the option callback, and the table decodes them there: 0
        // removes the link, 1 also marks the name as not a transfer.
        QVariantList values{QVariant(0)};
        QStringList labels{LSTR(QStringLiteral("BTN_DONT_LINK"))};
        if (transfersRelated_) {
            values << QVariant(1);
            labels << LSTR(QStringLiteral("LBL_NOT_A_TRANSFER"));
        }
        list->setOptionalValues(values, labels);
        // Options are ticked by their label, so the button title doubles as the key. It has to
        // come from the same localized strings as the labels above.
        if (linkedAccount_)
            list->checkAccounts({linkedAccount_});
        else
            list->checkOptions({linkedAccountButton()->title()});
        // Sized last, because the height is asked of the list once its options and selection are
        // in place.
        accountsPopover_->popoverWindow()->setContentSize(
            {TLAccountsTableViewController::kPopoverWidth, double(list->currentPopOverHeightSelected())});
    }
    PopoversManager::sharedPopoverManager()->presentPopover(accountsPopover_, linkedAccountButton(), linkedAccountButton(),
                                                            TLPopoverArrowDirectionLeft);
}

void ImportAccountsLinkTableViewCell::closePicker()
{
    if (!accountsPopover_)
        return;
    // The member is emptied before the dismissal, so a dismiss callback arriving during it finds
    // nothing to reset, while the local pointer keeps the popover alive until the end of this
    // method.
    auto popover = std::move(accountsPopover_);
    accountsPopover_.reset();
    PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
    returnKeyFocusToWindowOf(linkedAccountButton());
}

void ImportAccountsLinkTableViewCell::accountsTableViewControllerAccountDidSelected(TLAccountsTableViewController*,
                                                                                    const std::shared_ptr<TLAccount>& account)
{
    // The cell does not store the choice itself. The table may refuse it, and calls
    // setImportAccount with the account that finally applies.
    if (delegate_ && account)
        delegate_->importAccountsLinkTableViewCell(this, account, importAccount_);
    closePicker();
}

void ImportAccountsLinkTableViewCell::accountsTableViewControllerDidSelectOptionValue(TLAccountsTableViewController*, const QVariant& value)
{
    const qint32 option = value.toInt();
    // Unlike an account choice, an option cannot be refused and the table does not refill the cell
    // for it, so the link and the title are updated here.
    linkedAccount_.reset();
    if (delegate_)
        delegate_->importAccountsLinkTableViewCell(this, option, importAccount_);
    linkedAccountButton()->setTitle(LSTR(option != 0 ? QStringLiteral("LBL_NOT_A_TRANSFER") : QStringLiteral("BTN_DONT_LINK")));
    closePicker();
}

void ImportAccountsLinkTableViewCell::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // Handles a popover that was dismissed by something other than closePicker; without the reset,
    // the next press would try to close it instead of opening a new one.
    if (accountsPopover_ && popover == accountsPopover_.get())
        accountsPopover_.reset();
}

// ---------------------------------------------------------------------------
// Table

ImportAccountsLinkTableView::ImportAccountsLinkTableView() : ImportWizardTableView(QStringLiteral("ImportAccountsLinkTableView")) {}

const std::vector<FDIAccountPtr>& ImportAccountsLinkTableView::importAccountsArray() const
{
    // The method returns a reference, so the empty result needs storage that outlives the call.
    static const std::vector<FDIAccountPtr> none;
    return importer_ ? importer_->accountsArray() : none;
}

void ImportAccountsLinkTableView::setImporter(const FinanceDataImporterBasePtr& importer)
{
    importer_ = importer;
    // Sized before setupAccountsLinks, which writes by index. Links from an earlier importer are
    // dropped.
    linkedAccountsArray_.assign(importAccountsArray().size(), nullptr);
    setupAccountsLinks();
    reloadData();
}

void ImportAccountsLinkTableView::setupAccountsLinks()
{
    const auto& file = importAccountsArray();
    const auto users = userAccounts();
    // With exactly one account on each side they are linked whatever their names are.
    if (users.size() == 1 && file.size() == 1) {
        linkedAccountsArray_[0] = users.front();
        return;
    }
    // Holds the indexes of file accounts still free. For file accounts Cash, Card and user
    // accounts Card, Cash, the first user account takes index 1 and leaves index 0 for the second.
    std::vector<size_t> candidates;
    for (size_t i = 0; i < file.size(); ++i)
        candidates.push_back(i);
    for (const auto& u : users) {
        for (auto it = candidates.begin(); it != candidates.end(); ++it) {
            const auto& importAccount = file[*it];
            if (u->isLinkedWithImportAccount(importAccount->importLinkID()) || u->name() == importAccount->name) {
                linkedAccountsArray_[*it] = u;
                // The erase invalidates the iterator, so the loop must end here. Stopping also
                // limits a user account to one automatic link, and the erase keeps a file account
                // from being taken twice.
                candidates.erase(it);
                break;
            }
        }
    }
}

void ImportAccountsLinkTableView::buildRows()
{
    rows_.clear();
    if (!importer_)
        return;
    // Without transfer accounts the rows form a flat list with no headers, and row numbers equal
    // indexes in accountsArray.
    if (!importer_->hasTransferAccounts()) {
        for (const auto& a : importAccountsArray())
            rows_.push_back({QString(), a, false, false});
        return;
    }
    rows_.push_back({QStringLiteral("LBL_ACCOUNTS_FROM_THE_FILE"), nullptr, false, false});
    for (const auto& a : importer_->accountsFromFile())
        rows_.push_back({QString(), a, false, false});
    // More than one row means an account follows the header, so the divider is hidden on the last
    // account of the group and not on the header itself.
    if (rows_.size() > 1)
        rows_.back().hidesDivider = true;
    rows_.push_back({QStringLiteral("LBL_ACCOUNTS_RELEVANT_TO_TRANSFERS"), nullptr, false, false});
    // The third field marks the row as transfer related. That offers the "not a transfer" option
    // and lets several such rows share one user account.
    for (const auto& a : importer_->transferAccounts())
        rows_.push_back({QString(), a, true, false});
}

void ImportAccountsLinkTableView::reloadData()
{
    buildRows();
    reloadTable();
}

long ImportAccountsLinkTableView::indexOfImportAccount(const FDIAccountPtr& account) const
{
    const auto& all = importAccountsArray();
    // Compares pointers, not names, so two file accounts with the same name stay distinct.
    const auto it = std::find(all.begin(), all.end(), account);
    return it == all.end() ? -1 : long(it - all.begin());
}

// Tells whether the file accounts linked to this user account can share it. If Cash and Bank are
// both linked to it and a transaction of Cash names Bank as its transfer account, the transfer
// would start and end in the same account, and the result is false.
bool ImportAccountsLinkTableView::checkLinkedAccountsForAccount(const std::shared_ptr<TLAccount>& account) const
{
    const auto& all = importAccountsArray();
    std::vector<FDIAccountPtr> linked;
    QSet<QString> names;
    for (size_t i = 0; i < all.size() && i < linkedAccountsArray_.size(); ++i) {
        if (account && linkedAccountsArray_[i] == std::static_pointer_cast<Object>(account)) {
            linked.push_back(all[i]);
            names.insert(all[i]->name);
        }
    }
    // A transfer between two file accounts needs two of them to be linked here.
    if (linked.size() < 2)
        return true;
    for (const auto& a : linked)
        for (const auto& t : a->transactionsArray)
            if (t->hasTransferName() && names.contains(t->transferAccountName))
                return false;
    return true;
}

long ImportAccountsLinkTableView::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(rows_.size());
}

bool ImportAccountsLinkTableView::tableViewIsGroupRow(long row) const
{
    return row >= 0 && row < long(rows_.size()) && !rows_[size_t(row)].headerKey.isEmpty();
}

QString ImportAccountsLinkTableView::identifierForRow(long row)
{
    return tableViewIsGroupRow(row) ? kGroupRowIdentifier : kAccountRowIdentifier;
}

View* ImportAccountsLinkTableView::createTableCellViewForRow(long, const QString& identifier)
{
    if (identifier == kGroupRowIdentifier) {
        auto* header = new TLTableViewCell(Rect(0, 0, 680, 20));
        auto* label = TextField::label(QString(), Rect(10, 2, 600, 16));
        label->setFont(platform::ui::systemFont(11, true));
        label->setTextColor(QColor(110, 110, 110));
        header->addSubview(label);
        header->setTextLabel(label);
        return header;
    }
    auto* cell = new ImportAccountsLinkTableViewCell();
    cell->setDelegate(this);
    return cell;
}

void ImportAccountsLinkTableView::fillCell(ImportAccountsLinkTableViewCell* cell, long row)
{
    const Row& r = rows_[size_t(row)];
    // Headers and grouping shift the rows away from the array, so the slot is found through the
    // account, not the row number.
    const long i = indexOfImportAccount(r.account);
    std::shared_ptr<TLAccount> linked;
    if (i >= 0 && size_t(i) < linkedAccountsArray_.size())
        linked = std::dynamic_pointer_cast<TLAccount>(linkedAccountsArray_[size_t(i)]);
    cell->setTransfersRelated(r.transferRelated);
    cell->bottomDivider()->setHidden(r.hidesDivider);
    cell->setImportAccount(r.account, linked, importer_ && importer_->notATransferAccountsNames().contains(r.account->name),
                           IndexPath{row});
}

void ImportAccountsLinkTableView::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    if (path.row < 0 || path.row >= long(rows_.size()))
        return;
    const Row& r = rows_[size_t(path.row)];
    if (!r.headerKey.isEmpty()) {
        if (auto* header = dynamic_cast<TLTableViewCell*>(cell); header && header->textLabel())
            header->textLabel()->setStringValue(LSTR(r.headerKey));
        return;
    }
    if (auto* c = dynamic_cast<ImportAccountsLinkTableViewCell*>(cell))
        fillCell(c, path.row);
}

double ImportAccountsLinkTableView::tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath& path)
{
    return tableViewIsGroupRow(path.row) ? 20 : 44;
}

// Links a file account to the chosen user account, or rolls back with an alert when a transfer
// would then join an account to itself. The row's cell is refilled either way, except when the
// link already exists and nothing changes.
void ImportAccountsLinkTableView::importAccountsLinkTableViewCell(ImportAccountsLinkTableViewCell* cell, const std::shared_ptr<TLAccount>& account,
                                                                  const FDIAccountPtr& importAccount)
{
    const long i = indexOfImportAccount(importAccount);
    Q_ASSERT_X(i >= 0, "ImportAccountsLinkTableView", "idx != NSNotFound");
    if (i < 0 || !account)
        return;
    const ObjectPtr u = account;
    std::vector<size_t> same;
    for (size_t k = 0; k < linkedAccountsArray_.size(); ++k)
        if (linkedAccountsArray_[k] == u)
            same.push_back(k);
    if (std::find(same.begin(), same.end(), size_t(i)) != same.end())
        return;
    const bool transferRelated = cell && cell->transfersRelated();
    bool unlinkedOthers = false;
    if (!transferRelated) {
        // A user account receives one account of the file.
        for (size_t k : same)
            linkedAccountsArray_[k] = nullptr;
        // Remembered because the rows that just lost their link still show the old name and need
        // the table reload at the end.
        unlinkedOthers = !same.empty();
    }
    // Kept for the rollback: the check below reads the array, so the new link has to be written
    // first. The check can fail just for transfer rows, since for other rows the remaining links
    // to this account were cleared above.
    const ObjectPtr previous = linkedAccountsArray_[size_t(i)];
    linkedAccountsArray_[size_t(i)] = u;
    if (!checkLinkedAccountsForAccount(account)) {
        ImportWizardAlert alert;
        alert.messageKey = QStringLiteral("WRN_CANT_LINK_TRANSFER_TO_SAME_ACCOUNT");
        alert.cancelKey = QStringLiteral("BTN_DISMISS");
        alert.window = isViewLoaded() ? view()->window() : nullptr;
        ImportWizardAlerts::show(alert);
        linkedAccountsArray_[size_t(i)] = previous;
        if (cell)
            cell->setImportAccount(importAccount, std::dynamic_pointer_cast<TLAccount>(previous), cell->isNotATransfer(), cell->indexPath());
        return;
    }
    // A linked account no longer counts as "not a transfer", so its name leaves the set; otherwise
    // both states would hold at once.
    if (importer_ && !account->name().isEmpty())
        importer_->notATransferAccountsNames().remove(importAccount->name);
    if (cell)
        cell->setImportAccount(importAccount, account, false, cell->indexPath());
    if (unlinkedOthers && tableView())
        tableView()->reloadData();
}

// Both options clear the slot and differ in whether the name is added to or removed from the
// importer's set. Another value changes nothing.
void ImportAccountsLinkTableView::importAccountsLinkTableViewCell(ImportAccountsLinkTableViewCell*, qint32 option, const FDIAccountPtr& importAccount)
{
    const long i = indexOfImportAccount(importAccount);
    Q_ASSERT_X(i >= 0, "ImportAccountsLinkTableView", "idx!=NSNotFound");
    if (i < 0 || !importer_)
        return;
    if (option == 1) {
        importer_->notATransferAccountsNames().insert(importAccount->name);
        linkedAccountsArray_[size_t(i)] = nullptr;
    } else if (option == 0) {
        importer_->notATransferAccountsNames().remove(importAccount->name);
        linkedAccountsArray_[size_t(i)] = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Page

ImportAccountsLinkViewController::ImportAccountsLinkViewController()
    : ImportTablePageViewController(QStringLiteral("ImportAccountsLinkViewController"))
{
}

ImportAccountsLinkViewController::~ImportAccountsLinkViewController() = default;

void ImportAccountsLinkViewController::setImporter(const FinanceDataImporterBasePtr& importer)
{
    // Loads the view first, as the labels filled below belong to it.
    view();
    if (importer) {
        const QString ext = extensionText(*importer);
        lblTitle()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_STEP1_TITLE")));
        lblHelpMessage()->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_IMPORT_STEP1_HELP")), {ext}));
    }
    ImportWizardPageViewController::setImporter(importer);
}

void ImportAccountsLinkViewController::reloadData()
{
    ImportTablePageViewController::reloadData();
    const auto& list = table_->linkedAccountsArray();
    // A sole account that is already linked is handed over without waiting for Next. The cast also
    // rules out a null slot.
    if (importer() && list.size() == 1 && std::dynamic_pointer_cast<TLAccount>(list.front()))
        importer()->setLinkedAccountsArray(list);
}

void ImportAccountsLinkViewController::tapNext()
{
    if (!importer())
        return;
    const auto& list = table_->linkedAccountsArray();
    const bool anyLinked = std::any_of(list.begin(), list.end(), [](const ObjectPtr& o) { return o != nullptr; });
    if (!anyLinked) {
        ImportWizardAlert alert;
        alert.messageKey = QStringLiteral("ALERT_IMPORT_NO_LINK_ACCOUNTS_SELECTED");
        alert.cancelKey = QStringLiteral("BTN_DISMISS");
        alert.window = view()->window();
        ImportWizardAlerts::show(alert);
        return;
    }
    // Stored before the question below, so the importer keeps these links even if the user cancels
    // and stays on the page.
    importer()->setLinkedAccountsArray(list);
    const auto& all = table_->importAccountsArray();
    bool someUnlinked = false;
    // An account counts as unlinked when it has no link and is not marked as not a transfer. With
    // one linked, one marked and one left alone, the last alone triggers the warning.
    for (size_t i = 0; i < list.size() && i < all.size(); ++i)
        if (!list[i] && !importer()->notATransferAccountsNames().contains(all[i]->name))
            someUnlinked = true;
    if (someUnlinked) {
        ImportWizardAlert alert;
        alert.messageKey = QStringLiteral("ALERT_SOME_TRANSACTIONS_MAY_NOT_IMPORT");
        alert.cancelKey = QStringLiteral("BTN_CANCEL");
        alert.otherKeys = {QStringLiteral("BTN_CONTINUE")};
        alert.window = view()->window();
        // The answer may arrive after the page is gone; the weak pointer then turns null and the
        // answer is ignored.
        QPointer<ImportAccountsLinkViewController> self(this);
        alert.answered = [self](long index) {
            // Index 1 is the continue button; a different answer leaves the user on this page.
            if (self && index == 1 && self->delegate())
                self->delegate()->importWizardPageViewControllerWantNextStep(self);
        };
        ImportWizardAlerts::show(alert);
        return;
    }
    if (delegate())
        delegate()->importWizardPageViewControllerWantNextStep(this);
}
