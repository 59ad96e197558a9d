/*
 * Narrows the generic reference check list to payees. The popover controller builds its list
 * through createList, and the list converts between payees and the base class's entries:
 * checkPayees wraps them going in, checkedPayeesArray casts them coming out.
 */
#include "app/categories/PayeesCheckViewController.h"

#include "app/toolkit/CustomPopoverController.h"
#include "core/model/Payee.h"

PayeesCheckTableViewController::PayeesCheckTableViewController()
    : ReferenceCheckTableViewController(ReferenceKind::payees(), QStringLiteral("PayeesCheckTableViewController"))
{
}

std::unique_ptr<PayeesCheckTableViewController> PayeesCheckTableViewController::create()
{
    auto list = std::make_unique<PayeesCheckTableViewController>();
    // The result is dropped: the call is there so that the view exists before the caller gets the
    // list.
    list->view();
    return list;
}

std::shared_ptr<CustomPopoverController> PayeesCheckTableViewController::createPopoverWithDelegate(QObject* delegate)
{
    return CustomPopoverController::createPopoverFor(create(), delegate);
}

std::vector<std::shared_ptr<Payee>> PayeesCheckTableViewController::checkedPayeesArray() const
{
    std::vector<std::shared_ptr<Payee>> out;
    for (const ReferenceEntry& e : checkedEntries()) {
        // An entry with no stored object, or one that is not a Payee, is left out, so the result
        // can be shorter than the list of checked entries.
        if (auto p = std::dynamic_pointer_cast<Payee>(e.stored))
            out.push_back(p);
    }
    return out;
}

void PayeesCheckTableViewController::checkPayees(const std::vector<std::shared_ptr<Payee>>& payees)
{
    std::vector<ReferenceEntry> entries;
    for (const auto& p : payees)
        entries.push_back(ReferenceEntry::storedEntry(p));
    checkEntries(entries);
}

PayeesCheckViewController::PayeesCheckViewController() : ReferenceCheckViewController(QStringLiteral("PayeesCheckViewController")) {}

std::unique_ptr<PayeesCheckViewController> PayeesCheckViewController::create()
{
    auto c = std::make_unique<PayeesCheckViewController>();
    c->view();
    return c;
}

std::shared_ptr<TLPopoverController> PayeesCheckViewController::createPopover()
{
    return std::make_shared<TLPopoverController>(create());
}

PayeesCheckTableViewController* PayeesCheckViewController::payeesCheckTableViewController() const
{
    // The unchecked cast holds because createList below supplies a payee list; an override
    // returning another type would break it.
    return static_cast<PayeesCheckTableViewController*>(list());
}

std::unique_ptr<ReferenceCheckTableViewController> PayeesCheckViewController::createList()
{
    return PayeesCheckTableViewController::create();
}
