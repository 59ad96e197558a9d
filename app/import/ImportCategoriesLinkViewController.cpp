/*
 * Lets the user decide, for each category of an import file, whether it joins an existing
 * category, is created or stays out. The page passes the importer to the table, which keeps one
 * entry per file category, in the file's order: a category object for a link, or a number, 1 for
 * create and 0 for don't link. A tap on a row opens the shared picker, whose answer goes through
 * the row to the table and replaces that entry. Choices stay in the table until Next hands the
 * whole array to the importer, so entries and file categories must keep the same order and length.
 */
#include "app/import/ImportCategoriesLinkViewController.h"

#include "app/toolkit/PopoversManager.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/User.h"

namespace {

// Without a manager or a signed-in user the result is empty, so callers simply loop zero times and
// no link is found.
std::vector<std::shared_ptr<TLCategory>> userCategories()
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user ? user->categoriesFlatArray() : std::vector<std::shared_ptr<TLCategory>>{};
}

// The kinds must be equal, not merely overlap as on the payee page. A null existing category gives
// false, but the file category is dereferenced and must not be null.
bool sameKindAndLinked(const std::shared_ptr<TLCategory>& existing, const FDICategoryPtr& category)
{
    return existing && existing->type() == category->kindBit() && existing->isLinkedWithImportCategory(category->fullName);
}

} // namespace

// ---------------------------------------------------------------------------
// Picker

double ImportCategoryPicker::popoverHeight(double wanted)
{
    // Heights are cut to whole units first: 397.8 becomes 397 and is kept, while 398 gives 375.
    const double h = std::floor(wanted);
    return h > 397 ? 375 : h;
}

// Null while no popover is held, or when its content is of another class; toggle() relies on this
// check before it configures the list.
CategoriesFlatCheckTableViewController* ImportCategoryPicker::list() const
{
    auto* content = popover_ ? qobject_cast<CategoriesFlatCheckViewControllerViewController*>(popover_->contentViewController()) : nullptr;
    return content ? content->getCurrenTableViewController() : nullptr;
}

void ImportCategoryPicker::toggle(View* anchor, const Setup& setup)
{
    if (popover_) {
        close();
        return;
    }
    // The kind mask is read when the list is made; the other pickers keep theirs.
    const int previousMask = CategoriesFlatCheckTableViewController::classCategoryTypeMask();
    // The mask is shared by the whole class, so it is changed only around the creation and then
    // put back. Otherwise the next picker made elsewhere would list only this row's kind.
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(setup.typeMask);
    popover_ = CategoriesFlatCheckViewControllerViewController::createPopoverWithDelegate(this);
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(previousMask);
    anchor_ = anchor;
    popover_->setDelegate(this);
    popover_->setWindowCanBecomeKey(true);
    if (CategoriesFlatCheckTableViewController* l = list()) {
        l->setMultiselect(false);
        l->setIsParentCategoriesSelectable(setup.parentsSelectable);
        l->setOptionalValues(setup.optionValues, setup.optionLabels);
        l->checkCategories(setup.checked ? std::vector<ObjectPtr>{setup.checked} : std::vector<ObjectPtr>{});
        // Measured after the options and the check are set. For example, a list height of 300 with
        // 72 extra gives 372, and 340 with 72 gives 412, which is cut to 375.
        popover_->popoverWindow()->setContentSize({300, popoverHeight(double(l->currentPopOverHeightSelected()) + setup.extraHeight)});
    }
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, anchor, anchor, TLPopoverArrowDirectionLeft);
}

void ImportCategoryPicker::categoryDidSelected(const ObjectPtr& category)
{
    // The category and the handler are held in locals, so both outlast close(). An object that is
    // not a TLCategory still closes the picker but reports nothing.
    auto chosen = std::dynamic_pointer_cast<TLCategory>(category);
    auto handler = categoryChosen;
    close();
    if (chosen && handler)
        handler(chosen);
}

void ImportCategoryPicker::optionalValueDidSelected(const QVariant& value)
{
    auto handler = optionChosen;
    close();
    // toInt() yields 0 for a value that is not a number, which the rows treat as not linked.
    if (handler)
        handler(value.toInt());
}

// ---------------------------------------------------------------------------
// Row

ImportCategoriesLinkTableViewCell::ImportCategoriesLinkTableViewCell()
{
    setChoiceHandler([this] { tapLinkedCategoryButton(); });
    // The delegate is looked up when a choice is made, so it can be set after construction. The
    // table only stores the choice and does not reload, which is why the row changes its own title
    // here.
    picker_.categoryChosen = [this](const std::shared_ptr<TLCategory>& c) {
        if (delegate_)
            delegate_->importCategoriesLinkTableViewCell(this, c, importCategory_);
        linkedAccountButton()->setTitle(c->name());
    };
    picker_.optionChosen = [this](qint32 option) {
        if (delegate_)
            delegate_->importCategoriesLinkTableViewCell(this, option, importCategory_);
        linkedAccountButton()->setTitle(LSTR(option == 1 ? QStringLiteral("LBL_IMPORT_CREATE_CATEGORY") : QStringLiteral("BTN_DONT_LINK")));
    };
}

void ImportCategoriesLinkTableViewCell::show(const FDICategoryPtr& category, const IndexPath& path)
{
    indexPath_ = path;
    importCategory_ = category;
    importAccountLabel()->setStringValue(category ? category->name : QString());
    // The indent shows the depth in the tree: a parentsCount() of 0 gives 10, of 2 gives 40. A
    // null category gets an empty name and 10.
    setLabelIndent(15.0 * (category ? category->parentsCount() : 0) + 10);
}

void ImportCategoriesLinkTableViewCell::setImportCategory(const FDICategoryPtr& category, const std::shared_ptr<TLCategory>& linkedCategory,
                                                          const IndexPath& forIndex)
{
    show(category, forIndex);
    linkedAccountButton()->setTitle(linkedCategory ? linkedCategory->name() : LSTR(QStringLiteral("BTN_DONT_LINK")));
}

void ImportCategoriesLinkTableViewCell::setImportCategory(const FDICategoryPtr& category, qint32 linkOption, const IndexPath& forIndex)
{
    show(category, forIndex);
    linkedAccountButton()->setTitle(LSTR(linkOption == 1 ? QStringLiteral("LBL_IMPORT_CREATE_CATEGORY") : QStringLiteral("BTN_DONT_LINK")));
}

bool ImportCategoriesLinkTableViewCell::hasLinkedCategory(const FDICategoryPtr& category)
{
    if (!category)
        return false;
    // Applies the same test as the table's default links, so the picker's options agree with what
    // was linked automatically. It looks at the user's categories, not at the row's current
    // choice.
    for (const auto& c : userCategories())
        if (sameKindAndLinked(c, category))
            return true;
    return false;
}

void ImportCategoriesLinkTableViewCell::tapLinkedCategoryButton()
{
    if (!importCategory_)
        return;
    ImportCategoryPicker::Setup setup;
    setup.typeMask = importCategory_->kindBit();
    // A parent can be picked only for a file category that has children itself.
    setup.parentsSelectable = !importCategory_->childCategories.empty();
    // Create is offered only while no existing category matches. Values and labels are parallel
    // lists, so {1, 0} needs the create label first.
    if (hasLinkedCategory(importCategory_)) {
        setup.optionValues = {0};
        setup.optionLabels = {LSTR(QStringLiteral("BTN_DONT_LINK"))};
    } else {
        setup.optionValues = {1, 0};
        setup.optionLabels = {LSTR(QStringLiteral("LBL_IMPORT_CREATE_CATEGORY")), LSTR(QStringLiteral("BTN_DONT_LINK"))};
    }
    setup.extraHeight = 50 + 22;
    picker_.toggle(linkedAccountButton(), setup);
}

// ---------------------------------------------------------------------------
// Table

ImportCategoriesLinkTableView::ImportCategoriesLinkTableView() : ImportFixedRowsTableView(QStringLiteral("ImportCategoriesLinkTableView"), 36) {}

const std::vector<FDICategoryPtr>& ImportCategoriesLinkTableView::importCategoriesArray() const
{
    // The function returns a reference, so the empty case needs an object that outlives the call.
    static const std::vector<FDICategoryPtr> none;
    return importer_ ? importer_->categoriesArray() : none;
}

void ImportCategoriesLinkTableView::setImporter(const FinanceDataImporterBasePtr& importer)
{
    importer_ = importer;
    // The entries must exist before the default links are set, because those are written by index.
    // A second importer starts from fresh entries, dropping earlier choices.
    linkedCategoriesArray_.clear();
    for (const auto& c : importCategoriesArray())
        linkedCategoriesArray_.emplace_back(qint64(ImportWizardPageViewController::isEqualToNone(c->name) ? 0 : 1));
    setupCategoriesLinks();
    reloadTable();
}

// Each user category claims at most the first file category that matches it. If two user
// categories match the same entry, the later one in the user's list stays. Entries without a match
// keep their 0 or 1.
void ImportCategoriesLinkTableView::setupCategoriesLinks()
{
    const auto& file = importCategoriesArray();
    for (const auto& existing : userCategories()) {
        for (size_t i = 0; i < file.size(); ++i) {
            if (sameKindAndLinked(existing, file[i])) {
                linkedCategoriesArray_[i] = ImportLinkValue(std::static_pointer_cast<Object>(existing));
                break;
            }
        }
    }
}

// Compares the pointers, not the names, so two file categories with equal names keep separate
// entries. Gives -1 when the category is not in the current file.
long ImportCategoriesLinkTableView::indexOf(const FDICategoryPtr& category) const
{
    const auto& all = importCategoriesArray();
    const auto it = std::find(all.begin(), all.end(), category);
    return it == all.end() ? -1 : long(it - all.begin());
}

long ImportCategoriesLinkTableView::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(importCategoriesArray().size());
}

View* ImportCategoriesLinkTableView::createTableCellViewForRow(long, const QString&)
{
    auto* cell = new ImportCategoriesLinkTableViewCell();
    cell->setDelegate(this);
    return cell;
}

void ImportCategoriesLinkTableView::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<ImportCategoriesLinkTableViewCell*>(cell);
    const auto& all = importCategoriesArray();
    // Both arrays are checked because the row indexes both. A row in range also implies that
    // importer_ is set, since without it the list is empty; the tooltip call below depends on
    // that.
    if (!c || path.row < 0 || size_t(path.row) >= all.size() || size_t(path.row) >= linkedCategoriesArray_.size())
        return;
    const auto& category = all[size_t(path.row)];
    const auto& entry = linkedCategoriesArray_[size_t(path.row)];
    if (auto linked = import_links::objectOf<TLCategory>(entry))
        c->setImportCategory(category, linked, path);
    else
        c->setImportCategory(category, qint32(import_links::isNumber(entry) ? std::get<qint64>(entry) : 0), path);
    c->setToolTip(importer_->getTooltipInfoForCategory(category));
}

void ImportCategoriesLinkTableView::importCategoriesLinkTableViewCell(ImportCategoriesLinkTableViewCell*, const std::shared_ptr<TLCategory>& category,
                                                                      const FDICategoryPtr& importCategory)
{
    const long i = indexOf(importCategory);
    // The assertion vanishes in builds with Qt's debug checks off, so the test after it still has
    // to stop a negative index.
    Q_ASSERT_X(i >= 0, "ImportCategoriesLinkTableView", "idx!=NSNotFound");
    if (i < 0 || !category)
        return;
    if (import_links::objectOf<TLCategory>(linkedCategoriesArray_[size_t(i)]) == category)
        return;
    linkedCategoriesArray_[size_t(i)] = ImportLinkValue(std::static_pointer_cast<Object>(category));
}

void ImportCategoriesLinkTableView::importCategoriesLinkTableViewCell(ImportCategoriesLinkTableViewCell*, qint32 option,
                                                                      const FDICategoryPtr& importCategory)
{
    const long i = indexOf(importCategory);
    Q_ASSERT_X(i >= 0, "ImportCategoriesLinkTableView", "idx!=NSNotFound");
    // Stored as qint64 because the display code reads the number back as that type.
    if (i >= 0)
        linkedCategoriesArray_[size_t(i)] = ImportLinkValue(qint64(option));
}

// ---------------------------------------------------------------------------
// Page

ImportCategoriesLinkViewController::ImportCategoriesLinkViewController()
    : ImportTablePageViewController(QStringLiteral("ImportCategoriesLinkViewController"))
{
}

ImportCategoriesLinkViewController::~ImportCategoriesLinkViewController() = default;

void ImportCategoriesLinkViewController::setUpPage()
{
    lblTitle()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_STEP2_TITLE")));
}

void ImportCategoriesLinkViewController::setImporter(const FinanceDataImporterBasePtr& importer)
{
    // Loads the view first, so that the label exists before its text is set.
    view();
    if (importer)
        lblHelpMessage()->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_IMPORT_STEP2_HELP")), {extensionText(*importer)}));
    ImportWizardPageViewController::setImporter(importer);
}

void ImportCategoriesLinkViewController::tapNext()
{
    if (!importer() || table_->linkedCategoriesArray().empty())
        return;
    // The links are handed over before the delegate is told, so the next step finds them in the
    // importer. With no importer or no entries the tap does nothing.
    importer()->setLinkedCategoriesArray(table_->linkedCategoriesArray());
    if (delegate())
        delegate()->importWizardPageViewControllerWantNextStep(this);
}
