/*
 * Proposes a payee for the payee names of the import and lets the user change the proposal row by
 * row. linkedPayeesArray_ runs parallel to the importer's payee list: a text entry is the name of
 * the payee to use, a number is an option, 1 to create a payee and 0 for no link. A row shows one
 * entry and opens the picker; the pick returns through the delegate to the table, which finds the
 * entry by import name. The importer receives the finished array in tapNext.
 */
#include "app/import/ImportPayeesLinkViewController.h"

#include "app/toolkit/PopoversManager.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/SimilarPayeesDetector.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Payee.h"
#include "core/model/User.h"

#include <QHash>

namespace {

// Read afresh on each call; without a manager or a user the list is empty, so callers need no
// check of their own.
std::vector<std::shared_ptr<Payee>> userPayees()
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user ? user->payeesSortedArray() : std::vector<std::shared_ptr<Payee>>{};
}

// Any value other than 1 reads as "don't link".
QString optionTitle(qint32 option)
{
    return LSTR(option == 1 ? QStringLiteral("LBL_IMPORT_CREATE_PAYEE") : QStringLiteral("BTN_DONT_LINK"));
}

} // namespace

// ---------------------------------------------------------------------------
// Row

ImportPayeesLinkTableViewCell::ImportPayeesLinkTableViewCell()
{
    setChoiceHandler([this] { tapLinkedPayeeButton(); });
}

// The popover and its picker hold this cell as their delegate, so an open picker has to be
// dismissed before the cell goes away.
ImportPayeesLinkTableViewCell::~ImportPayeesLinkTableViewCell()
{
    closePicker();
}

// A non-empty common name takes precedence over linkedPayee as the button title.
void ImportPayeesLinkTableViewCell::setImportPayee(const QString& name, const QString& linkedPayee, const QString& commonPayeeNamePartIfNeed,
                                                   const IndexPath& forIndex)
{
    indexPath_ = forIndex;
    importPayeeName_ = name;
    importAccountLabel()->setStringValue(name);
    linkedAccountButton()->setTitle(commonPayeeNamePartIfNeed.isEmpty() ? linkedPayee : commonPayeeNamePartIfNeed);
}

void ImportPayeesLinkTableViewCell::setImportPayee(const QString& name, qint32 linkOption, const IndexPath& forIndex)
{
    indexPath_ = forIndex;
    importPayeeName_ = name;
    importAccountLabel()->setStringValue(name);
    linkedAccountButton()->setTitle(optionTitle(linkOption));
}

PayeesSelectViewController* ImportPayeesLinkTableViewCell::payeesPicker() const
{
    return payeesPopover_ ? qobject_cast<PayeesSelectViewController*>(payeesPopover_->contentViewController()) : nullptr;
}

// Creating a payee is offered only if no existing payee has this name, ignoring case. With a payee
// "Cafe", the import name "CAFE" gets just option 0; otherwise the row offers 1, then 0.
QVariantList ImportPayeesLinkTableViewCell::pickerOptionValues() const
{
    const QString folded = importPayeeName_.toCaseFolded();
    for (const auto& p : userPayees())
        if (p->name().toCaseFolded() == folded)
            return {0};
    return {1, 0};
}

// A second tap closes the open picker instead of opening another. The options are set before the
// popover is presented, and the filter is cleared afterwards.
void ImportPayeesLinkTableViewCell::tapLinkedPayeeButton()
{
    if (payeesPopover_) {
        closePicker();
        return;
    }
    const auto payees = userPayees();
    payeesPopover_ = PayeesSelectViewController::createPopoverWithDelegate(this, payees, additionalPayeesNameArray_);
    payeesPopover_->setDelegate(this);
    payeesPopover_->setWindowCanBecomeKey(true);
    const QVariantList values = pickerOptionValues();
    QStringList labels;
    for (const QVariant& v : values)
        labels << optionTitle(v.toInt());
    if (PayeesSelectViewController* picker = payeesPicker())
        picker->setOptionalValues(values, labels);
    // Allows 25 per existing payee plus 50, capped at 375, then adds 7: 4 payees give 157, and 13
    // or more give 382.
    payeesPopover_->popoverWindow()->setContentSize({300, std::min(25.0 * double(payees.size()) + 50, 375.0) + 7});
    PopoversManager::sharedPopoverManager()->presentPopover(payeesPopover_, linkedAccountButton(), linkedAccountButton(),
                                                            TLPopoverArrowDirectionLeft);
    if (PayeesSelectViewController* picker = payeesPicker())
        picker->setFilterString(QString());
}

void ImportPayeesLinkTableViewCell::closePicker()
{
    if (!payeesPopover_)
        return;
    // Moving the pointer out first empties the member, so a dismissal callback arriving during the
    // call finds nothing to reset, while the local copy keeps the popover alive until the end.
    auto popover = std::move(payeesPopover_);
    payeesPopover_.reset();
    PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
    returnKeyFocusToWindowOf(linkedAccountButton());
}

// An existing payee is linked by name, just like a proposed one. A null payee changes nothing and
// leaves the picker open.
void ImportPayeesLinkTableViewCell::payeesSelectViewController(QObject* sender, const std::shared_ptr<Payee>& payee)
{
    if (payee)
        payeesSelectViewControllerDidSelectAdditionalPayeeName(sender, payee->name());
}

void ImportPayeesLinkTableViewCell::payeesSelectViewControllerDidSelectAdditionalPayeeName(QObject*, const QString& name)
{
    if (delegate_)
        delegate_->importPayeesLinkTableViewCell(this, name, importPayeeName_);
    closePicker();
    linkedAccountButton()->setTitle(name);
}

void ImportPayeesLinkTableViewCell::payeesSelectViewControllerDidSelectOptionValue(QObject*, const QVariant& value)
{
    // The number is copied out first, so the title set after closing the picker does not depend on
    // value.
    const qint32 option = value.toInt();
    if (delegate_)
        delegate_->importPayeesLinkTableViewCell(this, option, importPayeeName_);
    closePicker();
    linkedAccountButton()->setTitle(optionTitle(option));
}

// Covers a popover dismissed other than through closePicker. If the pointer stayed set, the next
// tap would count as closing and open nothing. Another popover's dismissal is ignored.
void ImportPayeesLinkTableViewCell::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (payeesPopover_ && popover == payeesPopover_.get())
        payeesPopover_.reset();
}

// ---------------------------------------------------------------------------
// Table

ImportPayeesLinkTableView::ImportPayeesLinkTableView() : ImportFixedRowsTableView(QStringLiteral("ImportPayeesLinkTableView"), 36) {}

QStringList ImportPayeesLinkTableView::importPayeesArray() const
{
    return importer_ ? importer_->payeesArray() : QStringList();
}

// Every entry gets a default first, 0 for a name that means none and 1 for the rest.
// setupPayeesLinks then overwrites entries by index, so the array must already have its full
// length.
void ImportPayeesLinkTableView::setImporter(const FinanceDataImporterBasePtr& importer)
{
    importer_ = importer;
    linkedPayeesArray_.clear();
    for (const QString& name : importPayeesArray())
        linkedPayeesArray_.emplace_back(qint64(ImportWizardPageViewController::isEqualToNone(name) ? 0 : 1));
    setupPayeesLinks();
    reloadTable();
}

// Tries three sources in order: a link remembered from an earlier import, an exact match with a
// known name, then a common name from the detector. A row that matches none keeps its default from
// setImporter.
void ImportPayeesLinkTableView::setupPayeesLinks()
{
    const QStringList file = importPayeesArray();
    const auto payees = userPayees();
    // True marks a row that no remembered link has settled; the later steps skip the others.
    std::vector<bool> open(size_t(file.size()), true);
    // Links remembered from earlier imports, matched without regard to case:
    // a name goes to the first payee that remembers it. Each payee's links
    // are read once, not once for every name of the file.
    QHash<QString, QString> payeeOfLink;
    for (const auto& p : payees)
        for (const QString& link : p->importLinkIDArray())
            if (const QString folded = link.toLower(); !payeeOfLink.contains(folded))
                payeeOfLink.insert(folded, p->name());
    for (qsizetype i = 0; i < file.size(); ++i) {
        const auto found = payeeOfLink.constFind(file.at(i).toLower());
        if (found != payeeOfLink.constEnd()) {
            linkedPayeesArray_[size_t(i)] = ImportLinkValue(*found);
            open[size_t(i)] = false;
        }
    }
    // Starts with the user's payees and grows with each common name found, so later rows can match
    // a name proposed for an earlier one.
    QStringList known;
    for (const auto& p : payees)
        known << p->name();
    QStringList proposed;
    for (qsizetype i = 0; i < file.size(); ++i) {
        if (!open[size_t(i)])
            continue;
        const QString& name = file.at(i);
        // This match is case-sensitive, unlike the remembered links: "CAFE" does not match "Cafe"
        // here and goes on to the detector.
        if (known.contains(name)) {
            linkedPayeesArray_[size_t(i)] = ImportLinkValue(name);
            continue;
        }
        const auto common = SimilarPayeesDetector::sharedInstance().nilOrCommonPartOfPayeeName(name, file, known);
        if (common && !common->isEmpty()) {
            linkedPayeesArray_[size_t(i)] = ImportLinkValue(*common);
            if (!known.contains(*common))
                known << *common;
            if (!proposed.contains(*common))
                proposed << *common;
        }
    }
    // Sorted for the picker, where these names are offered besides the existing payees.
    std::sort(proposed.begin(), proposed.end());
    additionalPayeesNameArray_ = proposed;
}

long ImportPayeesLinkTableView::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(importPayeesArray().size());
}

View* ImportPayeesLinkTableView::createTableCellViewForRow(long, const QString&)
{
    auto* cell = new ImportPayeesLinkTableViewCell();
    cell->setDelegate(this);
    cell->setAdditionalPayeesNameArray(additionalPayeesNameArray_);
    return cell;
}

void ImportPayeesLinkTableView::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<ImportPayeesLinkTableViewCell*>(cell);
    const QStringList file = importPayeesArray();
    // The row is checked against both lists, since it indexes both. Passing also means importer_
    // is set, because without it the name list is empty; the tooltip call below relies on that.
    if (!c || path.row < 0 || path.row >= file.size() || size_t(path.row) >= linkedPayeesArray_.size())
        return;
    const QString& name = file.at(path.row);
    const auto& entry = linkedPayeesArray_[size_t(path.row)];
    // Set again on each display, because a cell created earlier may still carry an older list of
    // proposed names.
    c->setAdditionalPayeesNameArray(additionalPayeesNameArray_);
    if (import_links::isText(entry))
        c->setImportPayee(name, import_links::textOf(entry), import_links::textOf(entry), path);
    else
        c->setImportPayee(name, qint32(import_links::isNumber(entry) ? std::get<qint64>(entry) : 0), path);
    c->setToolTip(importer_->getTooltipInfoForPayee(name));
}

// Finds the entry by import name, so if a name occurred twice the first entry would change. An
// unknown name asserts in debug builds and is ignored otherwise.
void ImportPayeesLinkTableView::importPayeesLinkTableViewCell(ImportPayeesLinkTableViewCell*, const QString& payee, const QString& importPayee)
{
    const qsizetype i = importPayeesArray().indexOf(importPayee);
    Q_ASSERT_X(i >= 0, "ImportPayeesLinkTableView", "idx!=NSNotFound");
    if (i < 0 || size_t(i) >= linkedPayeesArray_.size())
        return;
    // Comparing the text alone is not enough: the entry must also be text, so that a numeric
    // option is always replaced by the chosen name.
    if (import_links::textOf(linkedPayeesArray_[size_t(i)]) == payee && import_links::isText(linkedPayeesArray_[size_t(i)]))
        return;
    linkedPayeesArray_[size_t(i)] = ImportLinkValue(payee);
}

void ImportPayeesLinkTableView::importPayeesLinkTableViewCell(ImportPayeesLinkTableViewCell*, qint32 option, const QString& importPayee)
{
    const qsizetype i = importPayeesArray().indexOf(importPayee);
    Q_ASSERT_X(i >= 0, "ImportPayeesLinkTableView", "idx!=NSNotFound");
    if (i >= 0 && size_t(i) < linkedPayeesArray_.size())
        linkedPayeesArray_[size_t(i)] = ImportLinkValue(qint64(option));
}

// ---------------------------------------------------------------------------
// Page

ImportPayeesLinkViewController::ImportPayeesLinkViewController()
    : ImportTablePageViewController(QStringLiteral("ImportPayeesLinkViewController"))
{
}

ImportPayeesLinkViewController::~ImportPayeesLinkViewController() = default;

void ImportPayeesLinkViewController::setImporter(const FinanceDataImporterBasePtr& importer)
{
    // Loads the view before the title and help labels are used, as the importer may be set before
    // the page is shown.
    view();
    lblTitle()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_STEP3_TITLE")));
    if (importer)
        lblHelpMessage()->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_IMPORT_STEP3_HELP")), {extensionText(*importer)}));
    ImportWizardPageViewController::setImporter(importer);
}

void ImportPayeesLinkViewController::tapNext()
{
    if (!importer())
        return;
    // Hands over the whole array before the delegate moves on, so the next step sees the final
    // choices. Entries are matched to payees by position, in the order of the importer's payee
    // list.
    importer()->setLinkedPayeesArray(table_->linkedPayeesArray());
    if (delegate())
        delegate()->importWizardPageViewControllerWantNextStep(this);
}
