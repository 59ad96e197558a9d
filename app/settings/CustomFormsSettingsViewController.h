#pragma once
// The Forms pane: the user's transaction-form layout as one table of two
// sections (the basic page, then the advanced page). Each option row shows
// its title and, by its cell type, a check box, a help button or a pop-up of
// its possible values; an option that is on shows its sub-options under it.
// Rows are dragged to a new place or page. Every change goes through the
// settings record's validation, is stored at once and announced to the forms.
#include "app/settings/BaseSettingsViewController.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLTableViewController.h"

#include <memory>
#include <variant>
#include <vector>

// Kept out of this header, which the meta-object compiler reads.
enum class CustomFormPage : qint64;

class AppSettings;
class CustomFormsOption;
class CustomFormSettingsView;
class TLPopoverController;

namespace platform::ui {
class Button;
class PopUpButton;
class TextField;
class ImageView;
} // namespace platform::ui

// The drag type of the pane's rows: the dragged option's name.
inline const QString kBasicTableViewDragAndDropDataType = QStringLiteral("BasicTableViewDragAndDropDataType");

class CustomFormSettingsViewDelegate {
public:
    virtual ~CustomFormSettingsViewDelegate() = default;
    virtual void customSettingsViewOptionChanged(CustomFormSettingsView* view, const std::shared_ptr<CustomFormsOption>& option) = 0;
    // Whether the proposed value may be taken; the default takes it.
    virtual bool customSettingsViewShouldChangeValue(CustomFormSettingsView*, const QVariant&) { return true; }
};

// One option row (or a title text); the base shows the title only.
class CustomFormSettingsView : public TLView {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 28;

    explicit CustomFormSettingsView(const Rect& frame = {0, 0, 400, kRowHeight});
    // A row of the option's cell type with its shown sub-rows.
    static CustomFormSettingsView* viewWithOption(const std::shared_ptr<CustomFormsOption>& option);
    // An empty row of the cell type's class.
    static CustomFormSettingsView* viewWithViewType(long cellType);
    // 28 points; an option that is on adds its sub-options' heights at width − 20.
    static double expectedHeightForOption(const std::shared_ptr<CustomFormsOption>& option, double width);

    void setOption(const std::shared_ptr<CustomFormsOption>& option);
    void setText(const QString& text);
    const std::shared_ptr<CustomFormsOption>& option() const { return option_; }
    virtual void setValues(const QStringList&) {}
    virtual void setValue(const QVariant&) {}
    void setTopSeparatorHidden(bool hidden);
    void setDelegate(CustomFormSettingsViewDelegate* delegate);
    void setRowBackgroundColor(const QColor& color);
    // The row's control was used: tells the delegate with the option.
    void changeValueAction();

    platform::ui::TextField* label() const { return label_; }
    const std::vector<CustomFormSettingsView*>& subcells() const { return subcells_; }
    bool isSubcell() const { return isSubcell_; }

    void setFrame(const Rect& frame) override;
    void resizeSubviewsWithOldSize(Size oldSize) override;

protected:
    // Asks the delegate about the proposed value, then stores the taken one
    // (or puts the control back) and reports the change.
    void proposeValue(const QVariant& proposed, const QVariant& taken);
    virtual void layoutControl() {}
    // Where the row's control begins: the title ends before it.
    virtual double controlMinX() const { return width(); }
    CustomFormSettingsViewDelegate* delegate() const { return delegate_; }

private:
    void layoutRow();

    platform::ui::TextField* label_ = nullptr;
    TLView* topSeparator_ = nullptr;
    TLView* bottomSeparator_ = nullptr;
    std::shared_ptr<CustomFormsOption> option_;
    CustomFormSettingsViewDelegate* delegate_ = nullptr;
    std::vector<CustomFormSettingsView*> subcells_;
    bool isSubcell_ = false;
};

class CustomFormSettingsViewCheck : public CustomFormSettingsView {
    Q_OBJECT
public:
    explicit CustomFormSettingsViewCheck(const Rect& frame = {0, 0, 400, kRowHeight});
    platform::ui::Button* checkView() const { return check_; }
    void setValue(const QVariant& value) override;

protected:
    void layoutControl() override;
    double controlMinX() const override { return width() - 20 - 22; }

private:
    platform::ui::Button* check_ = nullptr;
};

class CustomFormSettingsViewHelp : public CustomFormSettingsView {
    Q_OBJECT
public:
    explicit CustomFormSettingsViewHelp(const Rect& frame = {0, 0, 400, kRowHeight});
    platform::ui::Button* helpBtn() const { return help_; }
    void tapHelp();
    TLPopoverController* helpPopover() const { return popover_.get(); }

protected:
    void layoutControl() override;
    double controlMinX() const override { return width() - 13 - 28; }

private:
    platform::ui::Button* help_ = nullptr;
    std::shared_ptr<TLPopoverController> popover_;
};

class CustomFormSettingsViewPicker : public CustomFormSettingsView {
    Q_OBJECT
public:
    explicit CustomFormSettingsViewPicker(const Rect& frame = {0, 0, 400, kRowHeight});
    platform::ui::PopUpButton* popupBtn() const { return popup_; }
    void setValues(const QStringList& values) override;
    void setValue(const QVariant& value) override;

protected:
    void layoutControl() override;
    double controlMinX() const override { return width() - 20 - 120; }

private:
    platform::ui::PopUpButton* popup_ = nullptr;
    QStringList values_;
};

// The table's data source and delegate, and the delegate of every row.
class CustomFormsDataSource : public TLTableViewController, public CustomFormSettingsViewDelegate {
    Q_OBJECT
public:
    CustomFormsDataSource();
    ~CustomFormsDataSource() override;

    // Refills both lists from the current user's settings and reloads the table.
    void reloadData();
    // A section title or an option.
    std::variant<QString, std::shared_ptr<CustomFormsOption>> valueForRow(long row) const;
    // The page of the list the row belongs to.
    CustomFormPage sourceTypeForRow(long row) const;
    const std::vector<std::shared_ptr<CustomFormsOption>>& basicOptions() const { return valuesArray_; }
    const std::vector<std::shared_ptr<CustomFormsOption>>& extendedOptions() const { return extendedValues_; }
    long rowCount() const { return long(valuesArray_.size() + extendedValues_.size() + 2); }
    bool isTitleRow(long row) const;
    // The row view shown for the row, when it is on screen.
    CustomFormSettingsView* optionViewForRow(long row) const;

    // Dragging: the option name stored for a row (empty for a title row),
    // and the drop of that option above row `above`.
    QByteArray dragDataForRow(long row);
    bool acceptDrop(const QByteArray& data, long above);

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override {}

    bool customSettingsViewShouldChangeValue(CustomFormSettingsView* view, const QVariant& value) override;
    void customSettingsViewOptionChanged(CustomFormSettingsView* view, const std::shared_ptr<CustomFormsOption>& option) override;

protected:
    TLDynamicTableView* createTableView() override;

private:
    std::vector<std::shared_ptr<CustomFormsOption>>& sourceForRow(long row);
    long indexInSource(long row) const;

    std::shared_ptr<AppSettings> appSettings_;
    QStringList titlesArray_;
    std::vector<std::shared_ptr<CustomFormsOption>> valuesArray_;
    std::vector<std::shared_ptr<CustomFormsOption>> extendedValues_;
    long movedOption_ = -1;
};

class CustomFormsSettingsViewController : public BaseSettingsViewController {
    Q_OBJECT
public:
    CustomFormsSettingsViewController();
    ~CustomFormsSettingsViewController() override;
    static std::unique_ptr<CustomFormsSettingsViewController> create();

    QString titleString() const override;
    Size defaultSize() const override { return {560, 420}; }
    void prepareDisplay() override;

    CustomFormsDataSource* contentDataSource() const { return contentDataSource_.get(); }
    platform::ui::TextField* settingsDescription() const { return settingsDescription_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;
    void viewDidLayout();

private:
    platform::ui::TextField* settingsDescription_ = nullptr;
    View* tableEnclosingView_ = nullptr;
    std::unique_ptr<CustomFormsDataSource> contentDataSource_;
};
