#pragma once
// The payees pane and the tags pane of the preferences window, one
// implementation set up from the twin's table: the list of every entry of the
// current user (payees under letter rows, tags flat), kept current from the
// facade's events, and New, Edit and Delete. New and Edit open a small sheet
// where the name is typed; Done validates it (empty, taken ignoring case
// unless only the letter case of the same entry changes, and for tags the
// user's tag separator) and creates or renames through the facade. Delete,
// in the pane and in the sheet alike, asks first: the entry is removed from
// every transaction that uses it.
#include "app/categories/ReferenceKind.h"
#include "app/settings/BaseSettingsViewController.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <vector>

class TLImageButton;
namespace pickers {
class ReferenceDataWatch;
}
namespace platform::ui {
class Menu;
class ScrollView;
}

// What the two panes differ in besides their entries (ReferenceKind).
struct ReferencePaneKind {
    const ReferenceKind& entries;
    int paneNumber;
    QString paneTitleKey, autosaveName, selectToEditKey;
    QString editTitleKey, addTitleKey, placeholderKey, emptyNameKey, takenNameKey;
    QString deleteOneKey, deleteManyKey;
    // The user's entry of the name ignoring case, and exactly.
    std::function<ObjectPtr(const QString&)> findIgnoringCase, findExactly;
    std::function<ObjectPtr(const QString&)> create;
    std::function<ObjectPtr(const ObjectPtr&, const QString&)> rename;
    std::function<void(const ObjectPtr&)> deleteOne;
    std::function<void(const std::vector<ObjectPtr>&)> deleteMany;
    // A text a name may not contain (the tag separator), empty for none.
    std::function<QString()> forbiddenText;

    static const ReferencePaneKind& payees();
    static const ReferencePaneKind& tags();
};

class ReferenceRearrangeSettingsViewController;

// The create and edit sheet of a payee or tag.
class ReferenceCreateSettingsViewController : public BaseSettingsViewController {
    Q_OBJECT
public:
    ReferenceCreateSettingsViewController(const ReferencePaneKind& kind, ReferenceRearrangeSettingsViewController* pane);
    QString titleString() const override;
    void setEditMode(const ObjectPtr& entry);
    bool isEditMode() const { return bool(entry_); }
    void tapDone();
    void tapDelete();
    void tapCancel();
    TextField* nameTextField() { view(); return nameField_; }
    TLImageButton* deleteButton() { view(); return deleteButton_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void close();
    const ReferencePaneKind& kind_;
    ReferenceRearrangeSettingsViewController* pane_;
    ObjectPtr entry_;
    TextField* titleText_ = nullptr;
    TextField* nameField_ = nullptr;
    TLImageButton* doneButton_ = nullptr;
    TLImageButton* deleteButton_ = nullptr;
    TLImageButton* cancelButton_ = nullptr;
};

class ReferenceRearrangeSettingsViewController : public BaseSettingsViewController,
                                                 public platform::ui::TableViewDataSource,
                                                 public platform::ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit ReferenceRearrangeSettingsViewController(const ReferencePaneKind& kind);
    ~ReferenceRearrangeSettingsViewController() override;
    static std::unique_ptr<ReferenceRearrangeSettingsViewController> create(const ReferencePaneKind& kind);
    QString titleString() const override;
    Size defaultSize() const override { return {420, 360}; }
    const ReferencePaneKind& kind() const { return kind_; }

    // The rows from the store: letters (payees only), each with its entries.
    void reloadData();
    const std::vector<ReferenceEntry>& rows() const { return rows_; }
    // The entry of the first selected row; none for a letter row or nothing selected.
    ObjectPtr selectedEntry() const;
    std::vector<ObjectPtr> selectedEntries() const;
    void scrollToEntry(const ObjectPtr& entry);

    void tapCreate();
    void tapEdit();
    // Asks first, then deletes the selected entries (letter rows skipped).
    void tapDelete();
    void accessoryButtonTapped(const ObjectPtr& entry);
    void closeCreateSettingsView();
    ReferenceCreateSettingsViewController* openSheetPage() const { return sheetPage_.get(); }
    bool confirmAndDelete(const std::vector<ObjectPtr>& entries);

    platform::ui::TableView* tableView() { view(); return table_; }
    TLImageButton* createButton() { view(); return createButton_; }
    TLImageButton* editButton() { view(); return editButton_; }
    TLImageButton* deleteButton() { view(); return deleteButton_; }

    long numberOfRowsInTableView(platform::ui::TableView*) override { return long(rows_.size()); }
    QVariant objectValueForTableColumn(platform::ui::TableView*, platform::ui::TableColumn*, long row) override;
    double tableViewHeightOfRow(platform::ui::TableView*, long) override { return 28; }
    bool tableViewShouldSelectRow(platform::ui::TableView*, long row) override;
    void tableViewSelectionDidChange(platform::ui::TableView*) override;
    void tableViewDoubleClickRow(platform::ui::TableView*, long) override { tapEdit(); }
    void willDisplayCell(platform::ui::TableView*, platform::ui::TableCell* cell, platform::ui::TableColumn*, long row) override;

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void openSheet(const ObjectPtr& entry);
    const ReferencePaneKind& kind_;
    std::vector<ReferenceEntry> rows_;
    platform::ui::TableView* table_ = nullptr;
    TLImageButton* createButton_ = nullptr;
    TLImageButton* editButton_ = nullptr;
    TLImageButton* deleteButton_ = nullptr;
    std::unique_ptr<pickers::ReferenceDataWatch> watch_;
    std::unique_ptr<ReferenceCreateSettingsViewController> sheetPage_;
    std::unique_ptr<AppSettingsModalWindowController> sheet_;
    ObjectPtr createdToScroll_;
    bool selfDelete_ = false;
};
