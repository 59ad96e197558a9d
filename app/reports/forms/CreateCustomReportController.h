/*
 * Declares a modal form that gathers report choices from pop-ups, popovers, tag fields and
 * calendars and hands the finished report to a delegate. User input enters through the tap methods
 * and the delegate callbacks, programmatic input through the setters, and both act on one set of
 * choice members. Option bits tie the parts together: a single bit names a row, its section and
 * its button, while combined bits form the visibility masks. The control pointers start out null
 * and are filled when the view is built, so most control getters call view() before returning one.
 */
#pragma once
// The report builder: a column of option rows for a user-defined report, a
// user-defined spreadsheet or one of the predefined kinds. Which rows show,
// their defaults and what is invalid come from the report engine's option
// matrix (CustomReport, core/reports/ReportOptions.h); the form keeps the
// choices in one ReportSelectedOptions keyed by option bit, shows one row per
// visible bit (lowest first, the forecast bit excepted) and re-lays the rows
// after every change. Generate checks the choices with the engine, builds the
// filters and creates the report through the facade without computing it;
// editing prefills the form from a report and Generate makes a new one.
#include "app/categories/CategoriesFlatCheckTableViewController.h"
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLPopoverController.h"
#include "app/transactions/fields/AccountChooser.h"
#include "app/transactions/fields/BudgetsCheckTableViewController.h"
#include "app/transactions/fields/BudgetsTableViewController.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"
#include "core/manager/FacadeClock.h"
#include "core/reports/CustomReport.h"

#include <QPointer>
#include <map>
#include <memory>
#include <vector>

class Budget;
class CustomDateControl;
class Payee;
class Tag;
class TLAccount;
class TransactionTagsField;
namespace platform::ui {
class PopUpButton;
class ProgressIndicator;
}

namespace reports {

// Declared ahead because the delegate's methods take a pointer to the form before the form's class
// is defined.
class CreateCustomReportController;

// Both outcomes are pure virtual, so an implementer has to handle cancelling as well as success.
// The form passes itself along, which lets one delegate tell several forms apart.
class CreateCustomReportControllerDelegate {
public:
    virtual ~CreateCustomReportControllerDelegate() = default;
    // The report arrives uncomputed, so the receiver must not expect results in it yet.
    virtual void createReportControllerDidCreateReport(CreateCustomReportController* form, const CustomReportPtr& report) = 0;
    virtual void createReportControllerDidCanceled(CreateCustomReportController* form) = 0;
};

// One row of the builder: it holds the section view of one option.
class CreateCustomReportTableViewCell : public View {
    Q_OBJECT
public:
    explicit CreateCustomReportTableViewCell(const Rect& frame = {});
    View* optionView() const { return optionView_; }
    // Takes the option's section view into the row (none only lets the old one go).
    void setOptionView(View* view);
    // Static, so a height can be found before any cell exists. It takes the selected options too,
    // because the height may depend on the current choices and not just on the option; a height
    // kept from before a change can be stale.
    static double cellHeightForVisibleOption(quint64 option, const ReportSelectedOptions& selected);

private:
    // Becomes null when the section view is destroyed, but not when that view is merely moved to
    // another parent.
    QPointer<View> optionView_;
};

// The view controller base has to stay first in the list: Qt's meta-object compiler requires the
// QObject base to come before the plain delegate interfaces.
class CreateCustomReportController : public ModalScrollViewController,
                                     public TLPopoverControllerDelegate,
                                     public AccountChooserDelegate,
                                     public CustomPopoverCustomValuesDelegate,
                                     public SelectDateCalendarViewControllerDelegate,
                                     public TransactionDataSelectorFieldDelegate,
                                     public CategoriesFlatCheckTableViewControllerDelegate {
    Q_OBJECT
public:
    using ObjectList = std::vector<ObjectPtr>;

    CreateCustomReportController(int predefinedReportType, qint64 predefinedReportTypeOptions);
    // Has to be defined in the source file: the tag fields are held by unique_ptr to a type that
    // is only forward declared here, and deleting them needs the complete type. An inline or
    // defaulted destructor in this header would not compile for users lacking that type.
    ~CreateCustomReportController() override;
    // The caller owns the returned form. The form keeps only a plain pointer to the delegate,
    // which does not turn null by itself, so the delegate must outlive the form or be replaced
    // through setDelegate first.
    static std::unique_ptr<CreateCustomReportController> createWithDelegate(CreateCustomReportControllerDelegate* delegate, int predefinedReportType,
                                                                           qint64 predefinedReportTypeOptions);
    std::unique_ptr<TLModalWindowController> createModalWindowController() override;

    CreateCustomReportControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CreateCustomReportControllerDelegate* d) { delegate_ = d; }
    int predefinedReportType() const { return predefinedReportType_; }
    qint64 predefinedReportTypeOptions() const { return predefinedReportTypeOptions_; }
    const ReportSelectedOptions& currentlySelectedOptions() const { return selected_; }
    quint64 currentVisibleOptions() const { return visible_; }
    quint64 additionalFiltersVisibleOptions() const { return additionalVisible_; }

    // ---- rows
    long numberOfRows() const;
    // Rows are positions among the visible bits, not bit numbers. With bits 1, 4 and 128 visible
    // (mask 133) and none of them the forecast bit, rows 0, 1 and 2 stand for options 1, 4 and
    // 128. A row index is therefore outdated once the visible set changes.
    quint64 optionForRow(long row) const;
    double heightOfRow(long row) const;
    CreateCustomReportTableViewCell* cellForRow(long row) const;
    View* optionViewForVisibleOption(quint64 option);
    View* optionViewForOption(quint64 option);
    void customizeOptionView(View* view, quint64 option);
    // Reloading and tab order belong together: a row that appears or disappears changes which
    // controls can take focus and in what sequence.
    void reloadDataAndSetTabOrder();
    // The controls in Tab order, as chained at the last reload.
    const std::vector<QPointer<QWidget>>& tabOrder() const { return tabChain_; }

    // ---- titles
    static QString buttonNameForMainDataType(int type);
    static QString buttonNameForChartType(int type);
    // Unlike the other title helpers this is not static, so it can take the form's current choices
    // into account and needs an instance.
    QString buttonNameForBreakDownPeriod(int period) const;
    static QString buttonNameForRowsDataTypePeriod(quint64 option);
    static QString buttonNameForAdditionalFilter(quint64 option);

    // ---- values
    void setMainDataType(int type);
    // The list getters below return references into the form, so their contents change with the
    // next setter; copy a list before changing the form if the old one is still needed.
    int mainDataType() const { return mainDataType_; }
    void setIsExpense(bool expense);
    bool isExpense() const { return isExpense_; }
    void setChartType(int type);
    int chartType() const { return chartType_; }
    void setBreakDownPeriod(int period);
    int breakDownPeriod() const { return breakDownPeriod_; }
    void setGroupGraphChartLines(bool on);
    bool groupGraphChartLines() const { return groupLines_; }
    void setIncludeBills(bool on);
    bool includeBills() const { return includeBills_; }
    void setPeriod(int period);
    int period() const { return period_; }
    void setAccountsArray(const ObjectList& accounts);
    const ObjectList& accountsArray() const { return accounts_; }
    void setBudgetsArray(const ObjectList& budgets);
    const ObjectList& budgetsArray() const { return budgets_; }
    void setCategoriesArray(const ObjectList& categories);
    const ObjectList& categoriesArray() const { return categories_; }
    void setCategoriesAdditionalArray(const ObjectList& categories);
    const ObjectList& categoriesAdditionalArray() const { return categoriesAdditional_; }
    void setPayeesArray(const ObjectList& payees);
    const ObjectList& payeesArray() const { return payees_; }
    void setTagsArray(const ObjectList& tags);
    // Returned by value, unlike the other lists, so the caller's copy stays as it was when the
    // form changes later.
    ObjectList tagsArray() const;
    void setTagsPredicateString(const QString& text);
    QString tagsPredicateString() const;
    void setRowsDataTypeOptions(quint64 option);
    quint64 rowsDataTypeOption() const { return rowsOption_; }
    void setColsDataTypeOptions(quint64 option);
    quint64 colsDataTypeOption() const { return colsOption_; }
    // Takes single option bits, not a combined mask: filters 16 and 4 are passed as two entries,
    // not as one entry of 20. The vector also keeps their order, which a mask could not.
    void setAdditionalFiltersArray(const std::vector<quint64>& options);
    const std::vector<quint64>& additionalFiltersArray() const { return additional_; }
    void setReportFromDate(const Date& date);
    void setReportToDate(const Date& date);
    // Either end of the range may be absent, so test the result before use. The setters take a
    // plain Date and so cannot express an absent end.
    OptionalDate reportFromDate() const;
    OptionalDate reportToDate() const;
    bool noCategorySelected() const { return noCategory_; }
    bool noCategoryAdditionalSelected() const { return noCategoryAdditional_; }

    // ---- actions
    void mainDataTypeSelected(long tag);
    void chartTypeSelected(long tag);
    void tapBreakdownPeriod(long tag);
    void tapRowsDataType(long tag);
    void tapColsDataType(long tag);
    void tapGorouping();
    void tapIncludeBills(int segment);
    void tapAccounts();
    void tapBudgets();
    void tapCategories();
    void tapCategoriesAdditional();
    void tapPayees();
    void tapPayeesType();
    void tapPeriod();
    void tapAddFilter();
    void tapMiniCalendar1();
    void tapMiniCalendar2();
    void tapRemoveFilterButton(quint64 option);
    void tapDone();
    void tapCancel();
    // Takes no arguments, so it works with the form's state at the moment it runs, not with a
    // snapshot from the click on Generate.
    void doneAfterDelay();
    // Translates a mask of invalid option bits into views that can be highlighted, so the engine's
    // check needs no knowledge of the controls.
    std::vector<View*> invalidFieldArrayForVisibleOptions(quint64 invalid);
    void setReportToEdit(const CustomReportPtr& report);
    const CustomReportPtr& reportToEdit() const { return reportToEdit_; }
    // The controls highlighted by the last Generate.
    const std::vector<View*>& lastInvalidViews() const { return lastInvalid_; }

    // ---- callbacks
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    // The date comes without saying whether it is the start or the end of the range, so the form
    // has to remember which calendar button was used.
    void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date) override;
    void fieldDidChanged(TransactionDataSelectorField* field) override;
    // Deliberately does nothing: the interface requires the method, but this notification changes
    // no choice in the form.
    void accountsTableViewController(AccountChooser*, const std::shared_ptr<TLAccount>&) override {}

    // ---- controls
    platform::ui::PopUpButton* mainDataTypePopupButton() { view(); return mainTypePopup_; }
    platform::ui::PopUpButton* chartTypePopupButton() { view(); return chartPopup_; }
    platform::ui::PopUpButton* breakPeriodButton() { view(); return breakdownPopup_; }
    platform::ui::PopUpButton* rowsDataTypeButton() { view(); return rowsPopup_; }
    platform::ui::PopUpButton* colsDataTypeButton() { view(); return colsPopup_; }
    TLImageButton* buttonForOption(quint64 option) const;
    // 128 is a single option bit (1 shifted left by 7), used here as the key of the section whose
    // button is wanted.
    TLImageButton* reportByButton() { view(); return buttonForOption(128); }
    TLImageButton* periodButton() { view(); return periodButton_; }
    TLImageButton* addFilterButton() { view(); return addFilterButton_; }
    Button* groupingButton() { view(); return groupingButton_; }
    Button* historicalButton() { view(); return historical_; }
    Button* forecastButton() { view(); return forecast_; }
    TLImageButton* cancelButton() { view(); return cancel_; }
    TLImageButton* generateButton() { return doneButton(); }
    View* customPeriodFrameView() { view(); return customFrame_; }
    CustomDateControl* fromDateButton() { view(); return fromPicker_; }
    CustomDateControl* toDateButton() { view(); return toPicker_; }
    // Does not build the view, so it returns null as long as the field has not been created. The
    // same holds for the predicate field.
    TransactionTagsField* tagsField() const { return tagsField_.get(); }
    TransactionTagsField* tagsPredicateField() const { return tagsPredicateField_.get(); }
    // Const and without a view() call: before the sections are made there is nothing to find, so
    // build the view first.
    View* sectionView(quint64 option) const;
    TextField* sectionTitle(quint64 option) const;
    platform::ui::ProgressIndicator* activityIndicator() { view(); return activity_; }
    TLPopoverController* openPopover() const { return popover_.get(); }
    QString openPopoverPurpose() const { return purpose_; }
    CustomPopoverCustomValues* openValueList() const { return valueList_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    // Groups the parts of one option's section without owning them. A part that was not set stays
    // null, so check it before use.
    struct Section {
        View* view = nullptr;
        TextField* title = nullptr;
        TLImageButton* button = nullptr;
    };
    // The returned reference stays valid while further sections are added, because inserting into
    // a std::map does not move existing entries. A container that relocates its elements would
    // break callers that hold on to it.
    Section& makeSection(quint64 option, const QString& titleKey);
    void openCategoriesPicker(bool additional);
    // One routine for both axes; the flag picks columns when true and rows when false.
    void setSpreadsheetAxis(bool columns, quint64 option);
    void rebuildChartTypePopup();
    void rebuildBreakdownPopup();
    void rebuildRowsColsPopups();
    void layoutRows();
    void layoutAddFilterSection();
    void setTabOrderForAllControls();
    void closePopover();
    void presentPopover(const std::shared_ptr<TLPopoverController>& popover, const QString& purpose, View* anchor);
    // Titles and values are parallel lists: the title at index i is shown for the value at index
    // i, so they must match in length and order. This overload shares its name with the public
    // getter that takes no arguments.
    void openValueList(const QString& purpose, View* anchor, const QStringList& titles, const QVariantList& values, double width,
                       double maxHeight = 0);
    // Has no parameters, so it depends on the stored popover state; that state must still describe
    // the popover whose choice is being taken.
    void takePopoverChoice();
    void setButtonsEnabled(bool on);
    void addCloseButtonToViewForOption(View* view, quint64 option);
    void removeCloseButtonFromViewForOption(quint64 option);
    // The categories of a side plus the uncategorised entry, and whether a list holds all of them.
    ObjectList allCategoriesOfSide(int side) const;
    // The uncategorised entry counts too: if a side has 10 categories, the full set has 11
    // entries, and a list of just the 10 is not complete.
    bool isAllCategories(const ObjectList& list, int side) const;
    // The flag selects between the main category list and the additional one, which can belong to
    // different sides; a list must be compared with the full set of its own side.
    int categorySide(bool additional) const;
    void applyCategories(const ObjectList& categories, bool additional);
    // Reports through the out parameter whether the list covers the whole side, so the caller need
    // not compare again.
    QString categoriesTitle(const ObjectList& list, int side, bool* all) const;
    ObjectPtr uncategorisedEntry() const;
    bool budgetsCheckFails() const;
    void refreshTagsField();

    CreateCustomReportControllerDelegate* delegate_ = nullptr;
    int predefinedReportType_ = 0;
    qint64 predefinedReportTypeOptions_ = 0;
    ReportSelectedOptions selected_;
    quint64 visible_ = 0;
    quint64 additionalVisible_ = 0;
    int mainDataType_ = 0;
    int chartType_ = 0;
    int breakDownPeriod_ = 0;
    // Starts at -1, unlike the other choices, so period 0 can be told from the initial state.
    int period_ = -1;
    quint64 rowsOption_ = 0, colsOption_ = 0;
    bool isExpense_ = false;
    bool groupLines_ = false;
    bool includeBills_ = false;
    ObjectList accounts_, budgets_, categories_, categoriesAdditional_, payees_, tags_;
    QString tagsPredicate_;
    std::vector<quint64> additional_;
    CustomReportPtr reportToEdit_;
    bool noCategory_ = true, noCategoryAdditional_ = true;
    bool allCategories_ = false;
    bool editMode_ = false;
    bool reloading_ = false;
    int openCalendar_ = 0;
    double toTimeOfDay_ = 0;
    // Mutable so that the const lookup can store the entry and hand out the same object again.
    mutable ObjectPtr uncategorised_;

    std::vector<QPointer<CreateCustomReportTableViewCell>> cells_;
    std::vector<quint64> rowOptions_;
    std::vector<QPointer<QWidget>> tabChain_;
    std::vector<View*> lastInvalid_;
    // Keyed by single option bit. A lookup with a combined mask finds no section, and operator[]
    // would silently add an empty one.
    std::map<quint64, Section> sections_;
    View* rowsView_ = nullptr;
    View* stash_ = nullptr;
    platform::ui::PopUpButton* mainTypePopup_ = nullptr;
    platform::ui::PopUpButton* chartPopup_ = nullptr;
    platform::ui::PopUpButton* breakdownPopup_ = nullptr;
    platform::ui::PopUpButton* rowsPopup_ = nullptr;
    platform::ui::PopUpButton* colsPopup_ = nullptr;
    Button* groupingButton_ = nullptr;
    TLImageButton* periodButton_ = nullptr;
    Button* historical_ = nullptr;
    Button* forecast_ = nullptr;
    View* customFrame_ = nullptr;
    CustomDateControl* fromPicker_ = nullptr;
    CustomDateControl* toPicker_ = nullptr;
    TLImageButton* addFilterButton_ = nullptr;
    std::unique_ptr<TransactionTagsField> tagsField_;
    std::unique_ptr<TransactionTagsField> tagsPredicateField_;
    TLImageButton* cancel_ = nullptr;
    platform::ui::ProgressIndicator* activity_ = nullptr;

    // Shared ownership keeps the popover alive while the form refers to it; the purpose string
    // beside it records what it was opened for.
    std::shared_ptr<TLPopoverController> popover_;
    QString purpose_;
    // Guarded pointers, as these lists can be destroyed before the form; test for null before each
    // use.
    QPointer<CustomPopoverCustomValues> valueList_;
    QPointer<CategoriesFlatCheckTableViewController> categoriesList_;
    FacadeTimerPtr retry_, generate_, editReload_;
};

} // namespace reports
