/*
 * Builds the tag flavour of the check list and its popovers; the ticking itself lives in the base
 * classes. The create functions call view() on the new object, so callers get it with its view
 * already requested, and the popover functions take ownership of what create returns.
 */
#include "app/categories/TagsCheckViewController.h"

#include "app/toolkit/CustomPopoverController.h"

TagsCheckTableViewController::TagsCheckTableViewController()
    : ReferenceCheckTableViewController(ReferenceKind::tags(), QStringLiteral("TagsCheckTableViewController"))
{
}

std::unique_ptr<TagsCheckTableViewController> TagsCheckTableViewController::create()
{
    auto list = std::make_unique<TagsCheckTableViewController>();
    list->view();
    return list;
}

std::shared_ptr<CustomPopoverController> TagsCheckTableViewController::createPopoverWithDelegate(QObject* delegate)
{
    // The list itself is the popover's content here, while createPopover below wraps the
    // surrounding view controller.
    return CustomPopoverController::createPopoverFor(create(), delegate);
}

TagsCheckViewController::TagsCheckViewController() : ReferenceCheckViewController(QStringLiteral("TagsCheckViewController")) {}

std::unique_ptr<TagsCheckViewController> TagsCheckViewController::create()
{
    auto c = std::make_unique<TagsCheckViewController>();
    c->view();
    return c;
}

std::shared_ptr<TLPopoverController> TagsCheckViewController::createPopover()
{
    return std::make_shared<TLPopoverController>(create());
}

TagsCheckTableViewController* TagsCheckViewController::tagsCheckTableViewController() const
{
    // The cast is unchecked; it holds because createList makes the list as this type.
    return static_cast<TagsCheckTableViewController*>(list());
}

std::unique_ptr<ReferenceCheckTableViewController> TagsCheckViewController::createList()
{
    return TagsCheckTableViewController::create();
}
