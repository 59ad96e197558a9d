/*
 * Passes the user's choice in the tag list on to whoever opened the picker. The list turns the
 * base class's three reports into calls on its delegate, which is the surrounding view controller,
 * and that one repeats them to the opener with itself as sender. At either stage a null delegate
 * ends the report silently.
 */
#include "app/categories/TagsSelectViewController.h"

#include "core/model/Tag.h"

TagsSelectTableViewController::TagsSelectTableViewController()
    : ReferenceSelectTableViewController(ReferenceKind::tags(), QStringLiteral("TagsSelectTableViewController"))
{
}

std::unique_ptr<TagsSelectTableViewController> TagsSelectTableViewController::create()
{
    auto list = std::make_unique<TagsSelectTableViewController>();
    // Requested here so that the caller gets a list whose view has already been asked for.
    list->view();
    return list;
}

void TagsSelectTableViewController::setTags(const std::vector<std::shared_ptr<Tag>>& tags, const QStringList& additionalTagsNames)
{
    // The tags are copied as base pointers into a new vector, because a vector of Tag pointers
    // does not convert to a vector of ObjectPtr.
    setEntries(std::vector<ObjectPtr>(tags.begin(), tags.end()), additionalTagsNames);
}

void TagsSelectTableViewController::reportStored(const ObjectPtr& entry)
{
    // The base class deals in ObjectPtr; an entry that is not a Tag would reach the delegate as a
    // null pointer.
    if (delegate_)
        delegate_->tagsSelectTableViewController(this, std::dynamic_pointer_cast<Tag>(entry));
}

void TagsSelectTableViewController::reportName(const QString& name)
{
    if (delegate_)
        delegate_->tagsSelectTableViewControllerDidSelectAdditionalTagName(this, name);
}

void TagsSelectTableViewController::reportOption(const QVariant& value)
{
    if (delegate_)
        delegate_->tagsSelectTableViewControllerDidSelectOptionValue(this, value);
}

TagsSelectViewController::TagsSelectViewController()
    : ReferenceSelectViewController(ReferenceKind::tags(), QStringLiteral("TagsSelectViewController"))
{
}

std::unique_ptr<TagsSelectViewController> TagsSelectViewController::create()
{
    auto c = std::make_unique<TagsSelectViewController>();
    c->view();
    return c;
}

std::shared_ptr<TLPopoverController> TagsSelectViewController::createPopoverWithDelegate(TagsSelectViewControllerDelegate* delegate,
                                                                                         const std::vector<std::shared_ptr<Tag>>& tags,
                                                                                         const QStringList& additionaTagsNames)
{
    auto content = create();
    // Kept because content is empty after the move below, while the delegate still has to be set.
    // The popover owns the object from then on, so this pointer is good only as long as the
    // popover is.
    TagsSelectViewController* c = content.get();
    c->setCreationEntries(std::vector<ObjectPtr>(tags.begin(), tags.end()), additionaTagsNames);
    auto popover = std::make_shared<TLPopoverController>(std::move(content));
    c->setDelegate(delegate);
    return popover;
}

std::unique_ptr<ReferenceSelectTableViewController> TagsSelectViewController::createList()
{
    auto list = TagsSelectTableViewController::create();
    // The controller stands between list and opener: with this link the list's reports arrive in
    // the four overrides below.
    list->setDelegate(this);
    return list;
}

TagsSelectTableViewController* TagsSelectViewController::tagsTableViewController() const
{
    // Unchecked cast, valid because createList supplies the list as this type.
    return static_cast<TagsSelectTableViewController*>(list());
}

void TagsSelectViewController::tagsSelectTableViewController(TagsSelectTableViewController*, const std::shared_ptr<Tag>& tag)
{
    if (delegate_)
        delegate_->tagsSelectViewController(this, tag);
}

void TagsSelectViewController::tagsSelectTableViewControllerDidDeleteTag(TagsSelectTableViewController*, const std::shared_ptr<Tag>& tag)
{
    if (delegate_)
        delegate_->tagsSelectViewControllerDidDeleteTag(this, tag);
}

void TagsSelectViewController::tagsSelectTableViewControllerDidSelectAdditionalTagName(TagsSelectTableViewController*, const QString& name)
{
    if (delegate_)
        delegate_->tagsSelectViewControllerDidSelectAdditionalTagName(this, name);
}

void TagsSelectViewController::tagsSelectTableViewControllerDidSelectOptionValue(TagsSelectTableViewController*, const QVariant& value)
{
    if (delegate_)
        delegate_->tagsSelectViewControllerDidSelectOptionValue(this, value);
}
