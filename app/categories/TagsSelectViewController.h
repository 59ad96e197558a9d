/*
 * Declares the tag picker as two layers that talk through delegate interfaces. A choice made in
 * the list goes to TagsSelectTableViewControllerDelegate, which the view controller implements,
 * and from there to the opener's TagsSelectViewControllerDelegate. Both links are plain pointers
 * that own nothing, so the receiver must outlive the link or clear it.
 */
#pragma once
// The tag picker, twin of the payee picker: one entry is taken from tags
// (and names not stored yet) handed in by the opener, narrowed by the filter,
// without letter rows. Only the list's own key handling drives it. The
// behaviour is ReferenceSelectViewController's; these classes give it the
// tag names.
#include "app/categories/ReferenceSelectViewController.h"
#include "app/toolkit/TLPopoverController.h"

class Tag;
// Declared ahead because the delegate interface names the list class before its definition.
class TagsSelectTableViewController;
class TagsSelectViewController;

class TagsSelectTableViewCell : public ReferenceSelectTableViewCell {
    Q_OBJECT
public:
    using ReferenceSelectTableViewCell::ReferenceSelectTableViewCell;
    using ReferenceSelectTableViewCell::setTag;
    // Goes through the toolkit's cell factory, as createEntryCell does for the rows of the list.
    static TagsSelectTableViewCell* create() { return TLTableViewCell::create<TagsSelectTableViewCell>(); }
    // This overload would hide the base class's setTag functions; the using line above keeps them
    // callable next to it.
    void setTag(const ReferenceEntry& entry, const IndexPath& path) { setEntry(entry, ReferenceKind::tags(), path); }
    void setTagName(const QString& name, const IndexPath& path) { setEntryName(name, path); }
};

// What the list tells its owner. The two tag messages must be implemented, while the name and
// option messages default to doing nothing, for owners that offer neither.
class TagsSelectTableViewControllerDelegate {
public:
    virtual ~TagsSelectTableViewControllerDelegate() = default;
    virtual void tagsSelectTableViewController(TagsSelectTableViewController* list, const std::shared_ptr<Tag>& tag) = 0;
    virtual void tagsSelectTableViewControllerDidDeleteTag(TagsSelectTableViewController* list, const std::shared_ptr<Tag>& tag) = 0;
    virtual void tagsSelectTableViewControllerDidSelectAdditionalTagName(TagsSelectTableViewController*, const QString&) {}
    virtual void tagsSelectTableViewControllerDidSelectOptionValue(TagsSelectTableViewController*, const QVariant&) {}
};

class TagsSelectTableViewController : public ReferenceSelectTableViewController {
    Q_OBJECT
public:
    TagsSelectTableViewController();
    static std::unique_ptr<TagsSelectTableViewController> create();

    TagsSelectTableViewControllerDelegate* delegate() const { return delegate_; }
    // Replaces the receiver of later reports; null switches them off.
    void setDelegate(TagsSelectTableViewControllerDelegate* d) { delegate_ = d; }
    // Takes the place of the current rows through setEntries, with the extra names following the
    // stored tags.
    void setTags(const std::vector<std::shared_ptr<Tag>>& tags, const QStringList& additionalTagsNames = {});
    const std::vector<ReferenceEntry>& tagsArray() const { return entries(); }
    const std::set<long>& tagsGroupsIndexes() const { return groupsIndexes(); }
    // Inherits the base rule that a negative row does nothing.
    void didSelectTagAtRow(long row) { didSelectEntryAtRow(row); }

protected:
    void reportStored(const ObjectPtr& entry) override;
    void reportName(const QString& name) override;
    void reportOption(const QVariant& value) override;
    // Makes the base list use tag cells, so its rows offer setTag and setTagName.
    ReferenceSelectTableViewCell* createEntryCell() override { return TagsSelectTableViewCell::create(); }

private:
    // Not owned. Null means that reports are dropped.
    TagsSelectTableViewControllerDelegate* delegate_ = nullptr;
};

// The opener's messages; the sender is the picker.
class TagsSelectViewControllerDelegate {
public:
    virtual ~TagsSelectViewControllerDelegate() = default;
    // The one message an opener has to handle; the other three have empty defaults. The sender
    // comes as a QObject, so an opener needs no picker type in its signature.
    virtual void tagsSelectViewController(QObject* sender, const std::shared_ptr<Tag>& tag) = 0;
    virtual void tagsSelectViewControllerDidDeleteTag(QObject*, const std::shared_ptr<Tag>&) {}
    virtual void tagsSelectViewControllerDidSelectAdditionalTagName(QObject*, const QString&) {}
    virtual void tagsSelectViewControllerDidSelectOptionValue(QObject*, const QVariant&) {}
};

// The QObject base stands first because Qt's moc requires that order under multiple inheritance.
// The second base lets the controller be its own list's delegate.
class TagsSelectViewController : public ReferenceSelectViewController,
                                   public TagsSelectTableViewControllerDelegate {
    Q_OBJECT
public:
    TagsSelectViewController();
    static std::unique_ptr<TagsSelectViewController> create();
    // Returns the popover that owns the picker; the caller has to hold it. The delegate is only
    // pointed to.
    static std::shared_ptr<TLPopoverController> createPopoverWithDelegate(TagsSelectViewControllerDelegate* delegate,
                                                                          const std::vector<std::shared_ptr<Tag>>& tags,
                                                                          const QStringList& additionaTagsNames = {});

    TagsSelectViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(TagsSelectViewControllerDelegate* d) { delegate_ = d; }
    TagsSelectTableViewController* tagsTableViewController() const;

    void tagsSelectTableViewController(TagsSelectTableViewController* list, const std::shared_ptr<Tag>& tag) override;
    void tagsSelectTableViewControllerDidDeleteTag(TagsSelectTableViewController* list, const std::shared_ptr<Tag>& tag) override;
    void tagsSelectTableViewControllerDidSelectAdditionalTagName(TagsSelectTableViewController* list, const QString& name) override;
    void tagsSelectTableViewControllerDidSelectOptionValue(TagsSelectTableViewController* list, const QVariant& value) override;

protected:
    std::unique_ptr<ReferenceSelectTableViewController> createList() override;

private:
    // The opener, not owned; null until setDelegate is called.
    TagsSelectViewControllerDelegate* delegate_ = nullptr;
};
