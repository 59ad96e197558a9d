/*
 * Carries a choice made in the payee list up to the opener of the picker. The base list calls a
 * report method, the list passes the message to its delegate, which is the picker, and the picker
 * repeats it to its own delegate with itself as the sender. A hop whose delegate is null drops the
 * message silently.
 */
#include "app/categories/PayeesSelectViewController.h"

#include "core/model/Payee.h"

PayeesSelectTableViewController::PayeesSelectTableViewController()
    : ReferenceSelectTableViewController(ReferenceKind::payees(), QStringLiteral("PayeesSelectTableViewController"))
{
}

std::unique_ptr<PayeesSelectTableViewController> PayeesSelectTableViewController::create()
{
    auto list = std::make_unique<PayeesSelectTableViewController>();
    list->view();
    return list;
}

void PayeesSelectTableViewController::setPayees(const std::vector<std::shared_ptr<Payee>>& payees, const QStringList& additionalPayeesNames)
{
    // A vector of Payee pointers does not convert to a vector of ObjectPtr, so the pointers are
    // copied one by one; the payees themselves stay shared.
    setEntries(std::vector<ObjectPtr>(payees.begin(), payees.end()), additionalPayeesNames);
}

void PayeesSelectTableViewController::reportStored(const ObjectPtr& entry)
{
    // An entry that is not a Payee casts to null and is still reported, so a delegate has to
    // expect a null payee.
    if (delegate_)
        delegate_->payeesSelectTableViewController(this, std::dynamic_pointer_cast<Payee>(entry));
}

void PayeesSelectTableViewController::reportName(const QString& name)
{
    if (delegate_)
        delegate_->payeesSelectTableViewControllerDidSelectAdditionalPayeeName(this, name);
}

void PayeesSelectTableViewController::reportOption(const QVariant& value)
{
    if (delegate_)
        delegate_->payeesSelectTableViewControllerDidSelectOptionValue(this, value);
}

PayeesSelectViewController::PayeesSelectViewController()
    : ReferenceSelectViewController(ReferenceKind::payees(), QStringLiteral("PayeesSelectViewController"))
{
}

std::unique_ptr<PayeesSelectViewController> PayeesSelectViewController::create()
{
    auto c = std::make_unique<PayeesSelectViewController>();
    c->view();
    return c;
}

std::shared_ptr<TLPopoverController> PayeesSelectViewController::createPopoverWithDelegate(PayeesSelectViewControllerDelegate* delegate,
                                                                                         const std::vector<std::shared_ptr<Payee>>& payees,
                                                                                         const QStringList& additionaPayeesNames)
{
    auto content = create();
    // Taken before the move below empties content. Moving the unique_ptr leaves the picker at the
    // same address, so c stays usable while the popover owns it.
    PayeesSelectViewController* c = content.get();
    c->setCreationEntries(std::vector<ObjectPtr>(payees.begin(), payees.end()), additionaPayeesNames);
    auto popover = std::make_shared<TLPopoverController>(std::move(content));
    // Set after the popover is built, so a report raised during its construction finds no delegate
    // and goes nowhere.
    c->setDelegate(delegate);
    return popover;
}

std::unique_ptr<ReferenceSelectTableViewController> PayeesSelectViewController::createList()
{
    auto list = PayeesSelectTableViewController::create();
    // The list keeps a plain pointer to the picker, so it must not report after the picker is
    // gone.
    list->setDelegate(this);
    return list;
}

PayeesSelectTableViewController* PayeesSelectViewController::payeesTableViewController() const
{
    // Relies on createList making a PayeesSelectTableViewController; the cast itself checks
    // nothing.
    return static_cast<PayeesSelectTableViewController*>(list());
}

TLTableViewController* PayeesSelectViewController::popoverRoutingList()
{
    // The list itself is the target of the keys that the popover window passes on.
    return list();
}

// This and the three methods after it drop the list argument and put the picker in its place, so
// the opener deals with one sender and does not see the list.
void PayeesSelectViewController::payeesSelectTableViewController(PayeesSelectTableViewController*, const std::shared_ptr<Payee>& payee)
{
    if (delegate_)
        delegate_->payeesSelectViewController(this, payee);
}

void PayeesSelectViewController::payeesSelectTableViewControllerDidDeletePayee(PayeesSelectTableViewController*, const std::shared_ptr<Payee>& payee)
{
    if (delegate_)
        delegate_->payeesSelectViewControllerDidDeletePayee(this, payee);
}

void PayeesSelectViewController::payeesSelectTableViewControllerDidSelectAdditionalPayeeName(PayeesSelectTableViewController*, const QString& name)
{
    if (delegate_)
        delegate_->payeesSelectViewControllerDidSelectAdditionalPayeeName(this, name);
}

void PayeesSelectViewController::payeesSelectTableViewControllerDidSelectOptionValue(PayeesSelectTableViewController*, const QVariant& value)
{
    if (delegate_)
        delegate_->payeesSelectViewControllerDidSelectOptionValue(this, value);
}
