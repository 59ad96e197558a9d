/*
 * Lets the user tie each payee of an import file to one of their categories, or leave it untied.
 * The table takes the payee names from the importer and keeps a parallel array of entries, each a
 * category object or the number 0. Defaults come from what the user's saved payees remember; after
 * that, a choice in a row's picker is reported by payee name and overwrites the entry. Next passes
 * the array to the importer, which relies on it being in the order of the payee names.
 */
#include "app/import/ImportCategoriesPayeeLinkViewController.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/User.h"

#include <QHash>
#include <QSet>

// ---------------------------------------------------------------------------
// Row

ImportCategoriesPayeesLinkTableViewCell::ImportCategoriesPayeesLinkTableViewCell()
{
    setChoiceHandler([this] { tapLinkedCategoryButton(); });
    picker_.categoryChosen = [this](const std::shared_ptr<TLCategory>& c) {
        // Kept in the row as well as in the table, because the picker checks this category when it
        // is next opened and the table does not refill the row after a choice.
        linkedCategory_ = c;
        if (delegate_)
            delegate_->importPayeeCategoryLinkTableViewCell(this, c, importPayeeName_);
        linkedAccountButton()->setTitle(c->name());
    };
    picker_.optionChosen = [this](qint32 option) {
        linkedCategory_.reset();
        if (delegate_)
            delegate_->importPayeeCategoryLinkTableViewCell(this, option, importPayeeName_);
        // The picker offers a single option here, so the title does not depend on the value.
        linkedAccountButton()->setTitle(LSTR(QStringLiteral("BTN_NOT_LINKED_PAYEE_TO_CATEGORY")));
    };
}

// The name is the key sent back to the delegate and used to ask for the kind mask; displayName is
// only shown.
void ImportCategoriesPayeesLinkTableViewCell::setImportPayee(const QString& name, const QString& displayName,
                                                             const std::shared_ptr<TLCategory>& linkedCategory, const IndexPath& forIndex)
{
    indexPath_ = forIndex;
    importPayeeName_ = name;
    linkedCategory_ = linkedCategory;
    importAccountLabel()->setStringValue(displayName);
    linkedAccountButton()->setTitle(linkedCategory ? linkedCategory->name() : LSTR(QStringLiteral("BTN_NOT_LINKED_PAYEE_TO_CATEGORY")));
}

void ImportCategoriesPayeesLinkTableViewCell::setImportPayee(const QString& name, const QString& displayName, qint32, const IndexPath& forIndex)
{
    // nullptr cannot convert to qint32, so this picks the overload taking a category and does not
    // call itself. The option's value is not used.
    setImportPayee(name, displayName, nullptr, forIndex);
}

qint32 ImportCategoriesPayeesLinkTableViewCell::typeMask() const
{
    // Without an importer the mask has all 16 low bits set, so none of the kinds in that range is
    // left out.
    return importer_ ? importer_->categoriesTypeForImportPayeeName(importPayeeName_) : 0xFFFF;
}

void ImportCategoriesPayeesLinkTableViewCell::tapLinkedCategoryButton()
{
    ImportCategoryPicker::Setup setup;
    setup.typeMask = typeMask();
    setup.parentsSelectable = false;
    setup.optionValues = {0};
    setup.optionLabels = {LSTR(QStringLiteral("BTN_NOT_LINKED_PAYEE_TO_CATEGORY"))};
    setup.checked = linkedCategory_;
    setup.extraHeight = 25;
    picker_.toggle(linkedAccountButton(), setup);
}

// ---------------------------------------------------------------------------
// Table

ImportCategoriesPayeesLinkTableView::ImportCategoriesPayeesLinkTableView()
    : ImportFixedRowsTableView(QStringLiteral("ImportCategoriesPayeesLinkTableView"), 36)
{
}

QStringList ImportCategoriesPayeesLinkTableView::uniquePayeesArray() const
{
    return payees_;
}

void ImportCategoriesPayeesLinkTableView::setImporter(const FinanceDataImporterBasePtr& importer)
{
    importer_ = importer;
    payees_ = importer_ ? importer_->uniquePayeesArray() : QStringList();
    // One entry per payee, all starting as not linked. The size must be set before the defaults
    // are written by index; a null importer leaves both lists empty.
    linkedCategoriesArray_.assign(size_t(payees_.size()), ImportLinkValue(qint64(0)));
    setupPayeesLinks();
    reloadTable();
}

// For each payee already saved for the user, links the first category, in the user's order, that
// has a fitting kind and a remembered name. Without a user or an importer, every entry stays at 0.
void ImportCategoriesPayeesLinkTableView::setupPayeesLinks()
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    if (!user || !importer_)
        return;
    const auto categories = user->categoriesFlatArray();
    // A payee remembers a category by its full name in any case.
    QStringList foldedNames;
    // Folded once, outside the payee loop. No category is skipped, so foldedNames[k] belongs to
    // categories[k].
    for (const auto& c : categories)
        foldedNames << c->fullName().toLower();
    const QHash<QString, qint32> masks = importer_->categoriesTypesOfImportPayees();
    for (qsizetype r = 0; r < payees_.size(); ++r) {
        const auto payee = FetchHelper::fetchPayeeWithName(payees_.at(r), user);
        if (!payee)
            continue;  // made by the import: nothing remembered yet
        // A payee missing from the map is not limited by kind.
        const qint32 mask = masks.value(payees_.at(r), 0xffff);
        QSet<QString> links;
        // Lowercased like the category names, so a remembered "Food" matches a category "food".
        for (const QString& link : payee->importLinkIDArray())
            links.insert(link.toLower());
        if (links.isEmpty())
            continue;
        for (size_t k = 0; k < categories.size(); ++k) {
            const auto& c = categories[k];
            // The mask may hold several kinds and one shared bit is enough: mask 3 accepts type 2
            // (3 & 2 = 2), while mask 1 rejects it (1 & 2 = 0).
            if ((c->type() & mask) != 0 && links.contains(foldedNames[k])) {
                linkedCategoriesArray_[size_t(r)] = ImportLinkValue(std::static_pointer_cast<Object>(c));
                break;
            }
        }
    }
}

long ImportCategoriesPayeesLinkTableView::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(payees_.size());
}

View* ImportCategoriesPayeesLinkTableView::createTableCellViewForRow(long, const QString&)
{
    auto* cell = new ImportCategoriesPayeesLinkTableViewCell();
    cell->setDelegate(this);
    return cell;
}

void ImportCategoriesPayeesLinkTableView::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<ImportCategoriesPayeesLinkTableViewCell*>(cell);
    // Only the payee list is checked, since setImporter() gives the entries the same length.
    if (!c || path.row < 0 || path.row >= payees_.size())
        return;
    const QString& name = payees_.at(path.row);
    // Set on every refill, because the row asks this importer for the payee's kind mask when its
    // button is tapped.
    c->setImporter(importer_);
    const auto& entry = linkedCategoriesArray_[size_t(path.row)];
    if (auto linked = import_links::objectOf<TLCategory>(entry))
        c->setImportPayee(name, name, linked, path);
    else
        c->setImportPayee(name, name, 0, path);
    c->setToolTip(importer_->getTooltipInfoForPayee(name));
}

void ImportCategoriesPayeesLinkTableView::importPayeeCategoryLinkTableViewCell(ImportCategoriesPayeesLinkTableViewCell*,
                                                                               const std::shared_ptr<TLCategory>& category, const QString& payee)
{
    // Rows are found by exact, case-sensitive name, which works because the importer supplies each
    // payee once.
    const qsizetype i = payees_.indexOf(payee);
    Q_ASSERT_X(i >= 0, "ImportCategoriesPayeesLinkTableView", "idx != NSNotFound");
    if (i >= 0 && category)
        linkedCategoriesArray_[size_t(i)] = ImportLinkValue(std::static_pointer_cast<Object>(category));
}

void ImportCategoriesPayeesLinkTableView::importPayeeCategoryLinkTableViewCell(ImportCategoriesPayeesLinkTableViewCell*, qint32 option,
                                                                               const QString& payee)
{
    const qsizetype i = payees_.indexOf(payee);
    Q_ASSERT_X(i >= 0, "ImportCategoriesPayeesLinkTableView", "idx!=NSNotFound");
    // Replaces a linked category with the plain number, which the display code shows as not
    // linked.
    if (i >= 0)
        linkedCategoriesArray_[size_t(i)] = ImportLinkValue(qint64(option));
}

// ---------------------------------------------------------------------------
// Page

ImportCategoriesPayeeLinkViewController::ImportCategoriesPayeeLinkViewController()
    : ImportTablePageViewController(QStringLiteral("ImportCategoriesPayeeLinkViewController"))
{
}

ImportCategoriesPayeeLinkViewController::~ImportCategoriesPayeeLinkViewController() = default;

void ImportCategoriesPayeeLinkViewController::setUpPage()
{
    lblTitle()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_STEP2_TITLE")));
    lblHelpMessage()->setStringValue(LSTR(QStringLiteral("LBL_LINK_PAYEES_TO_CATEGORIES")));
}

void ImportCategoriesPayeeLinkViewController::tapNext()
{
    // Only a missing importer stops the step; a file without payees passes an empty array and
    // moves on. The array is set before the delegate is called, so the next step can already use
    // it.
    if (!importer())
        return;
    importer()->setLinkedPayeesCategoriesArray(table_->linkedCategoriesArray());
    if (delegate())
        delegate()->importWizardPageViewControllerWantNextStep(this);
}
