#pragma once
// A popover list of short choices: each row shows a title, and picking a row
// (a click, or Space on the keyboard cursor row) hands the matching value
// back to the delegate.
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"

#include <QVariant>

class CustomPopoverCustomValues;

class CustomPopoverCustomValuesDelegate {
public:
    virtual ~CustomPopoverCustomValuesDelegate() = default;
    virtual void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) = 0;
};

class CustomPopoverCustomValuesCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit CustomPopoverCustomValuesCell(const Rect& frame = {0, 0, 300, 25});
    static QFont textFont();
    void setValueCell(const QString& title, const IndexPath& path);
    IndexPath indexPath() const { return indexPath_; }
    ImageView* checkmarkImageView() const { return checkmark_; }
    void showCheckmark(bool) {}

private:
    IndexPath indexPath_;
    ImageView* checkmark_ = nullptr;
};

class CustomPopoverCustomValues : public TLTableViewController {
    Q_OBJECT
public:
    CustomPopoverCustomValues();
    static std::unique_ptr<CustomPopoverCustomValues> create();
    // A value-list popover; the delegate becomes the list's delegate. The
    // list is the popover's controller().
    static std::shared_ptr<CustomPopoverController> createPopoverWithDelegate(CustomPopoverCustomValuesDelegate* delegate);

    CustomPopoverCustomValuesDelegate* delegate() const { return delegate_; }
    void setDelegate(CustomPopoverCustomValuesDelegate* d);
    QStringList titleItemsArray() const { return titles_; }
    QVariantList valueItemsArray() const { return values_; }
    float currentPopOverHeightSelected() const { return popOverHeight_; }
    void setCurrentPopOverHeightSelected(float h) { popOverHeight_ = h; }
    QVariant object() const { return object_; }
    void setObject(const QVariant& o) { object_ = o; }

    // Appends the titles and their values (parallel lists) and reloads.
    void loadCustomItems(const QStringList& titles, const QVariantList& values);
    void reloadData();

    void viewDidLoad() override;
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    // Return picks the cursor row, as Space and a click do.
    void processRowSelection(long row) override;

private:
    CustomPopoverCustomValuesDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
    QStringList titles_;
    QVariantList values_;
    float popOverHeight_ = 0;
    QVariant object_;
};
