/*
 * Declares a two-step chain of delegates around one payee list. The list reports to a list
 * delegate; the picker implements that interface, hands itself to the list it creates, and
 * forwards to a second interface that the opener implements. Both delegate pointers are unowned
 * and start as null, so whoever sets one must keep the target alive or clear the pointer first.
 */
#pragma once
// The payee picker: the payee field of the transaction form and the import's
// payee linking open it over payees (and names not stored yet) and narrow it
// while the user types. Its popover window hands the arrows, Tab, Return and
// Space to the list. The behaviour is ReferenceSelectViewController's; these
// classes give it the payee names.
#include "app/categories/ReferenceSelectViewController.h"
#include "app/toolkit/TLPopoverController.h"

// The delegate interfaces below name these classes before they are defined, which pointers and
// shared_ptr references allow.
class Payee;
class PayeesSelectTableViewController;
class PayeesSelectViewController;

// Fixes the kind to payees, so callers pass just the entry and its row.
class PayeesSelectTableViewCell : public ReferenceSelectTableViewCell {
    Q_OBJECT
public:
    using ReferenceSelectTableViewCell::ReferenceSelectTableViewCell;
    static PayeesSelectTableViewCell* create() { return TLTableViewCell::create<PayeesSelectTableViewCell>(); }
    void setPayee(const ReferenceEntry& entry, const IndexPath& path) { setEntry(entry, ReferenceKind::payees(), path); }
    // For a name with no stored payee behind it, hence no kind and no entry.
    void setPayeeName(const QString& name, const IndexPath& path) { setEntryName(name, path); }
};

// What the list tells its owner. The first two messages must be implemented; those for additional
// names and options have empty bodies, so an owner that offers neither can ignore them.
class PayeesSelectTableViewControllerDelegate {
public:
    virtual ~PayeesSelectTableViewControllerDelegate() = default;
    virtual void payeesSelectTableViewController(PayeesSelectTableViewController* list, const std::shared_ptr<Payee>& payee) = 0;
    virtual void payeesSelectTableViewControllerDidDeletePayee(PayeesSelectTableViewController* list, const std::shared_ptr<Payee>& payee) = 0;
    virtual void payeesSelectTableViewControllerDidSelectAdditionalPayeeName(PayeesSelectTableViewController*, const QString&) {}
    virtual void payeesSelectTableViewControllerDidSelectOptionValue(PayeesSelectTableViewController*, const QVariant&) {}
};

// The list over stored payees and additional names. The base decides what was chosen and calls the
// matching report override, which turns it into a delegate message.
class PayeesSelectTableViewController : public ReferenceSelectTableViewController {
    Q_OBJECT
public:
    PayeesSelectTableViewController();
    static std::unique_ptr<PayeesSelectTableViewController> create();

    PayeesSelectTableViewControllerDelegate* delegate() const { return delegate_; }
    // Replaces the earlier delegate without telling it; null silences the list.
    void setDelegate(PayeesSelectTableViewControllerDelegate* d) { delegate_ = d; }
    // Leaving the names out gives a list of stored payees alone.
    void setPayees(const std::vector<std::shared_ptr<Payee>>& payees, const QStringList& additionalPayeesNames = {});
    // Refers to the list's own entries, so copy them if they must outlast a later setPayees or the
    // list itself.
    const std::vector<ReferenceEntry>& payeesArray() const { return entries(); }
    const std::set<long>& payeesGroupsIndexes() const { return groupsIndexes(); }
    void didSelectPayeeAtRow(long row) { didSelectEntryAtRow(row); }

protected:
    void reportStored(const ObjectPtr& entry) override;
    void reportName(const QString& name) override;
    void reportOption(const QVariant& value) override;
    // Makes the base build its rows from the payee cell instead of the generic one.
    ReferenceSelectTableViewCell* createEntryCell() override { return PayeesSelectTableViewCell::create(); }

private:
    // Not owned.
    PayeesSelectTableViewControllerDelegate* delegate_ = nullptr;
};

// The opener's messages; the sender is the picker (or a payee pop-up button).
class PayeesSelectViewControllerDelegate {
public:
    virtual ~PayeesSelectViewControllerDelegate() = default;
    // The one message an opener has to implement. Unlike in the list's interface, deletion is
    // optional here.
    virtual void payeesSelectViewController(QObject* sender, const std::shared_ptr<Payee>& payee) = 0;
    virtual void payeesSelectViewControllerDidDeletePayee(QObject*, const std::shared_ptr<Payee>&) {}
    virtual void payeesSelectViewControllerDidSelectAdditionalPayeeName(QObject*, const QString&) {}
    virtual void payeesSelectViewControllerDidSelectOptionValue(QObject*, const QVariant&) {}
};

// The picker stands between list and opener: it is the list's delegate and the popover's key
// routing at once. The controller base has to stay first, because Qt's meta-object compiler
// expects the QObject branch at the head of the base list.
class PayeesSelectViewController : public ReferenceSelectViewController,
                                   public PayeesSelectTableViewControllerDelegate,
                                   public TLPopoverKeyRouting {
    Q_OBJECT
public:
    PayeesSelectViewController();
    static std::unique_ptr<PayeesSelectViewController> create();
    // The returned popover owns the picker; the delegate is merely referred to and must outlive it
    // or be reset.
    static std::shared_ptr<TLPopoverController> createPopoverWithDelegate(PayeesSelectViewControllerDelegate* delegate,
                                                                          const std::vector<std::shared_ptr<Payee>>& payees,
                                                                          const QStringList& additionaPayeesNames = {});

    PayeesSelectViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PayeesSelectViewControllerDelegate* d) { delegate_ = d; }
    PayeesSelectTableViewController* payeesTableViewController() const;

    // These four overrides receive the list's messages and are not meant for openers, who use
    // PayeesSelectViewControllerDelegate.
    void payeesSelectTableViewController(PayeesSelectTableViewController* list, const std::shared_ptr<Payee>& payee) override;
    void payeesSelectTableViewControllerDidDeletePayee(PayeesSelectTableViewController* list, const std::shared_ptr<Payee>& payee) override;
    void payeesSelectTableViewControllerDidSelectAdditionalPayeeName(PayeesSelectTableViewController* list, const QString& name) override;
    void payeesSelectTableViewControllerDidSelectOptionValue(PayeesSelectTableViewController* list, const QVariant& value) override;

    TLTableViewController* popoverRoutingList() override;

protected:
    // The list comes back with its view loaded and this picker already set as its delegate.
    std::unique_ptr<ReferenceSelectTableViewController> createList() override;

private:
    // The opener, not owned. It is separate from the list's delegate_, which points to this
    // picker.
    PayeesSelectViewControllerDelegate* delegate_ = nullptr;
};
