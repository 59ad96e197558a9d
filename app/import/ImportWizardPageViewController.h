#pragma once
// The frame of every page of the import wizard: the shared importer, the
// driver as delegate, the title and help texts over two column headings,
// the page's table below them and the bottom bar (Cancel on the left,
// Previous and Next on the right).
//
// Keys: Return is Next, Escape is Back (on the wizard's first page that is
// Cancel), Tab walks the page's controls before the bar's (the walk of
// app/toolkit/KeyViewLoop.h). Pages read the importer when they get it
// (setImporter, which reloads) and write their choices back into it on Next.
//
// Also here: the row view the link pages share (a name on the left, the
// button that shows and opens the choice on the right) and the texts the
// pages derive from the importer.
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "core/import/FinanceDataImporterBase.h"

#include <QPointer>
#include <memory>

class ImportWizardPageViewController;

// The pages of the wizard, in the order the driver may show them.
enum class ImportWizardPage { MatchCSV, DateFormat, AccountsLink, CategoriesLink, PayeesLink, PayeeCategoryLink, Duplicates };

class ImportWizardPageViewControllerDelegate {
public:
    virtual ~ImportWizardPageViewControllerDelegate() = default;
    virtual void importWizardPageViewControllerWantNextStep(ImportWizardPageViewController* page) = 0;
    virtual void importWizardPageViewControllerWantPrevStep(ImportWizardPageViewController* page) = 0;
    virtual void importWizardPageViewControllerWantCancel(ImportWizardPageViewController* page) = 0;
};

class ImportWizardPageViewController : public TLViewController {
    Q_OBJECT
public:
    static constexpr double kWidth = 720;
    static constexpr double kHeight = 500;

    explicit ImportWizardPageViewController(const QString& nibName = {});
    ~ImportWizardPageViewController() override;

    virtual ImportWizardPage pageKind() const = 0;

    ImportWizardPageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImportWizardPageViewControllerDelegate* d) { delegate_ = d; }
    const FinanceDataImporterBasePtr& importer() const { return importer_; }
    // Stores the importer, then reloadData.
    virtual void setImporter(const FinanceDataImporterBasePtr& importer);
    // Shows the importer's data.
    virtual void reloadData() = 0;
    // Checks the page's input, writes its choices into the importer and asks for the next step.
    virtual void tapNext() = 0;
    virtual void tapPrev();
    // Back; on the wizard's first page it cancels.
    virtual void tapBack();
    virtual void tapCancel();
    // A page that has nothing to ask is passed over.
    virtual bool needsToBeSkipped() const { return false; }

    TLImageButton* nextStepButton() { view(); return nextStepButton_; }
    TLImageButton* prevStepButton() { view(); return prevStepButton_; }
    TLImageButton* backButton() { view(); return backButton_; }
    TLImageButton* cancelButton() { view(); return cancelButton_; }
    TextField* lblTitle() { view(); return lblTitle_; }
    TextField* lblHelpMessage() { view(); return lblHelpMessage_; }
    TextField* leftTableLabel() { view(); return leftTableLabel_; }
    TextField* rightTableLabel() { view(); return rightTableLabel_; }

    // Whether the page is the only one on the wizard's stack (its first page).
    bool isOnlyPageOnStack() const;
    // The previous-step button reads Cancel on the first page, else Previous.
    void viewWillAppear(bool animated) override;
    // Once the page is on screen (after its slide), the keys start off the bar.
    void viewDidAppear(bool animated) override;
    bool processKeyPressing(QKeyEvent* event) override;
    // The stops of Tab on this page: its own controls top to bottom, then the
    // bar (Cancel, Previous, Next). Tab walks them and comes round, Shift+Tab
    // walks back; from outside them (just after the page appeared) Tab goes
    // to the first and Shift+Tab to the last.
    QList<QWidget*> keyViewLoop();

    // The file's extension in upper case ("QIF").
    static QString extensionText(const FinanceDataImporterBase& importer);
    // Whether a name means none in one of the program's interface languages
    // (the texts of "BTN_NONE" and "LBL_N/A", ignoring case).
    static bool isEqualToNone(const QString& name);

protected:
    View* buildView() override;
    void viewDidLoad() override;
    // Where the page's table goes.
    View* contentArea() { view(); return contentArea_; }
    // Puts a table controller's view into the content area, filling it.
    void embedTable(TLTableViewController* table);

private:
    bool moveKeyFocus(bool forward);
    void takeKeysOffTheBar();
    bool barHolds(QWidget* w) const;
    ImportWizardPageViewControllerDelegate* delegate_ = nullptr;
    FinanceDataImporterBasePtr importer_;
    QPointer<TLImageButton> nextStepButton_, prevStepButton_, backButton_, cancelButton_;
    QPointer<TextField> lblTitle_, lblHelpMessage_, leftTableLabel_, rightTableLabel_;
    QPointer<View> contentArea_;
};

// A page that shows one table of its own, made with the page: the page puts
// it in when its view loads (after the page's own texts) and hands it the
// importer on each reload.
template <typename Table>
class ImportTablePageViewController : public ImportWizardPageViewController {
public:
    explicit ImportTablePageViewController(const QString& nibName)
        : ImportWizardPageViewController(nibName), table_(std::make_unique<Table>())
    {
    }
    void reloadData() override { table_->setImporter(importer()); }

protected:
    void viewDidLoad() override
    {
        ImportWizardPageViewController::viewDidLoad();
        setUpPage();
        embedTable(table_.get());
    }
    // The page's own texts and headings.
    virtual void setUpPage() {}

    std::unique_ptr<Table> table_;
};

// After a picker closes, the keys go back to the wizard's window (Return is
// Next there), not to the window under it.
void returnKeyFocusToWindowOf(View* view);

// A popover of a page, opened beside an anchor: closing it, or its owner
// going, dismisses it and hands the keys back to the wizard's window.
template <typename Popover>
class ImportAnchoredPopover : public TLPopoverControllerDelegate {
public:
    ~ImportAnchoredPopover() override { close(); }
    bool isOpen() const { return popover_ != nullptr; }
    void close()
    {
        if (!popover_)
            return;
        auto popover = std::move(popover_);
        popover_.reset();
        PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
        returnKeyFocusToWindowOf(anchor_);
    }
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override
    {
        if (popover_ && popover == popover_.get())
            popover_.reset();
    }

protected:
    std::shared_ptr<Popover> popover_;
    QPointer<View> anchor_;
};

// The base of the pages' tables: reloading keeps the table's layout, and a
// row's view can be had for a row that is not on screen (made and filled as
// the table would).
class ImportWizardTableView : public TLTableViewController {
    Q_OBJECT
public:
    using TLTableViewController::TLTableViewController;
    void reloadTable();
    View* cellViewAtRow(long row);
    template <typename Cell>
    Cell* cellAtRow(long row)
    {
        return dynamic_cast<Cell*>(cellViewAtRow(row));
    }
};

// A page's table whose rows are all of one height and whose clicks go to the
// rows' own controls (selecting a row does nothing).
class ImportFixedRowsTableView : public ImportWizardTableView {
public:
    ImportFixedRowsTableView(const QString& nibName, double rowHeight) : ImportWizardTableView(nibName), rowHeight_(rowHeight) {}
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override { return rowHeight_; }
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView*, const IndexPath&) override {}

private:
    double rowHeight_;
};

// One row of a link page: the file's name on the left and, on the right,
// the button that shows the choice and opens its picker.
class ImportLinkRowCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit ImportLinkRowCell(const Rect& frame = {0, 0, 680, 44});
    TextField* nameLabel() const { return nameLabel_; }
    TLImageButton* choiceButton() const { return choiceButton_; }
    ImageView* bottomDivider() const { return divider_; }
    // The label's left edge, for nesting (categories).
    void setLabelIndent(double x);
    // What a click on the button does.
    void setChoiceHandler(std::function<void()> fn);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layOut();
    TextField* nameLabel_ = nullptr;
    TLImageButton* choiceButton_ = nullptr;
    ImageView* divider_ = nullptr;
    double indent_ = 10;
};

// A list of short choices opened from a button (the CSV options, the date
// formats, the duplicate actions): a second tap on the button closes it, a
// choice hands its value on and closes it.
class ImportChoicePopover : public CustomPopoverCustomValuesDelegate, public ImportAnchoredPopover<CustomPopoverController> {
public:
    using Chosen = std::function<void(const QVariant& value)>;
    // Opens the list beside the anchor; when it is open already, closes it instead.
    void toggle(View* anchor, const QStringList& titles, const QVariantList& values, Size size, Chosen chosen);
    CustomPopoverCustomValues* list() const;
    const std::shared_ptr<CustomPopoverController>& popover() const { return popover_; }

    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;

private:
    Chosen chosen_;
};
