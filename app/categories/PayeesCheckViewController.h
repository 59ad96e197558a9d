#pragma once
// The payee check list: the custom report form opens it to choose the
// payees a report covers and reads the ticked payees when it closes. The
// behaviour is ReferenceCheckViewController's; these classes give it the
// payee names.
#include "app/categories/ReferenceCheckViewController.h"

class Payee;
class TLPopoverController;
class CustomPopoverController;

class PayeesCheckTableViewCell : public ReferenceCheckTableViewCell {
    Q_OBJECT
public:
    using ReferenceCheckTableViewCell::ReferenceCheckTableViewCell;
    void setPayee(const ReferenceEntry& entry, const IndexPath& path) { setEntry(entry, ReferenceKind::payees(), path); }
};

class PayeesCheckTableViewController : public ReferenceCheckTableViewController {
    Q_OBJECT
public:
    PayeesCheckTableViewController();
    static std::unique_ptr<PayeesCheckTableViewController> create();
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(QObject* delegate);

    std::vector<std::shared_ptr<Payee>> checkedPayeesArray() const;
    void checkPayees(const std::vector<std::shared_ptr<Payee>>& payees);
    void selectAllPayees() { selectAllEntries(); }
    void deselectAllPayees() { deselectAllEntries(); }
    bool isAllPayeesSelected() const { return isAllEntriesSelected(); }
    const std::vector<ReferenceEntry>& payeesArray() const { return entries(); }

protected:
    ReferenceCheckTableViewCell* createEntryCell() override { return TLTableViewCell::create<PayeesCheckTableViewCell>(); }
};

class PayeesCheckViewController : public ReferenceCheckViewController {
    Q_OBJECT
public:
    PayeesCheckViewController();
    static std::unique_ptr<PayeesCheckViewController> create();
    static std::shared_ptr<TLPopoverController> createPopover();
    PayeesCheckTableViewController* payeesCheckTableViewController() const;

protected:
    std::unique_ptr<ReferenceCheckTableViewController> createList() override;
};
