#pragma once
// The tag check list: the tags field of the transaction form opens it with
// the transaction's tags ticked, stored tags and names not stored yet alike,
// and reads the ticked entries back when it closes. The behaviour is
// ReferenceCheckViewController's; these classes give it the tag names.
#include "app/categories/ReferenceCheckViewController.h"

class Tag;
class TLPopoverController;
class CustomPopoverController;

class TagsCheckTableViewCell : public ReferenceCheckTableViewCell {
    Q_OBJECT
public:
    using ReferenceCheckTableViewCell::ReferenceCheckTableViewCell;
    using ReferenceCheckTableViewCell::setTag;
    void setTag(const ReferenceEntry& entry, const IndexPath& path) { setEntry(entry, ReferenceKind::tags(), path); }
    void setTagName(const QString& name, const IndexPath& path) { setEntryName(name, path); }
};

class TagsCheckTableViewController : public ReferenceCheckTableViewController {
    Q_OBJECT
public:
    TagsCheckTableViewController();
    static std::unique_ptr<TagsCheckTableViewController> create();
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(QObject* delegate);

    // Stored tags and names not stored, oldest first.
    const std::vector<ReferenceEntry>& checkedTagsArray() const { return checkedEntries(); }
    void checkTags(const std::vector<ReferenceEntry>& tags) { checkEntries(tags); }
    void selectAllTags() { selectAllEntries(); }
    void deselectAllTags() { deselectAllEntries(); }
    bool isAllTagsSelected() const { return isAllEntriesSelected(); }
    const std::vector<ReferenceEntry>& tagsArray() const { return entries(); }

protected:
    ReferenceCheckTableViewCell* createEntryCell() override { return TLTableViewCell::create<TagsCheckTableViewCell>(); }
};

class TagsCheckViewController : public ReferenceCheckViewController {
    Q_OBJECT
public:
    TagsCheckViewController();
    static std::unique_ptr<TagsCheckViewController> create();
    static std::shared_ptr<TLPopoverController> createPopover();
    TagsCheckTableViewController* tagsCheckTableViewController() const;

protected:
    std::unique_ptr<ReferenceCheckTableViewController> createList() override;
};
