/*
 * Lets the user link each column of a CSV file to one kind of field and hands the result to the
 * importer. The table keeps the matching as one option number per column, in title order, with 0
 * for no link. The page's reloadData fills it from remembered records and then from the importer's
 * guess. A choice in a row's popover travels through the cell's delegate call to selectOption,
 * which clears conflicting columns and redraws the table. tapNext passes the matching to the
 * importer, converts, remembers it, and asks the delegate for the next page, in that order.
 */
#include "app/import/MatchCSVViewController.h"

#include "app/import/ImportWizardAlerts.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/CSVImporter.h"

namespace {

qint32 optionValue(CSVFieldKind k)
{
    return qint32(k);
}

} // namespace

// ---------------------------------------------------------------------------
// Row

MatchCSVTableViewCell::MatchCSVTableViewCell()
{
    setChoiceHandler([this] { tapLinkedOptionButton(); });
}

// Also supplies the popover's entries, so every number from 0 to kOptionsCount - 1 needs a case
// here. A number without one gives an empty title.
QString MatchCSVTableViewCell::translateOptionInString(qint32 option)
{
    const QString amount = LSTR(QStringLiteral("LBL_SORT_TYPE4"));
    switch (CSVFieldKind(option)) {
    case CSVFieldKind::NotLinked: return LSTR(QStringLiteral("BTN_DONT_LINK"));
    case CSVFieldKind::Date: return LSTR(QStringLiteral("BTN_DATE"));
    case CSVFieldKind::Amount: return amount;
    case CSVFieldKind::ExpenseAmount: return fillPlaceholders(QStringLiteral("%@ (%@)"), {amount, LSTR(QStringLiteral("BTN_EXPENSES"))});
    case CSVFieldKind::IncomeAmount: return fillPlaceholders(QStringLiteral("%@ (%@)"), {amount, LSTR(QStringLiteral("BTN_INCOMES"))});
    case CSVFieldKind::Description: return LSTR(QStringLiteral("BTN_DESCRIPTION"));
    case CSVFieldKind::Payee: return LSTR(QStringLiteral("BTN_PAYEE"));
    case CSVFieldKind::Category: return LSTR(QStringLiteral("LBL_INCOME_LBL5"));
    case CSVFieldKind::Account: return LSTR(QStringLiteral("LBL_RECONCILE_LBL1"));
    case CSVFieldKind::TransferAccount: return LSTR(QStringLiteral("LBL_FILTER_TYPE3"));
    case CSVFieldKind::CheckNumber: return LSTR(QStringLiteral("LBL_CHECKBOOK_NUMBER"));
    case CSVFieldKind::Memo: return LSTR(QStringLiteral("LBL_MEMO"));
    case CSVFieldKind::Tags: return LSTR(QStringLiteral("LBL_TAGS"));
    }
    return QString();
}

// The path is stored because the popover's callback sends it back to say which row was changed; a
// cell shown for another row must pass through here again.
void MatchCSVTableViewCell::setImportCSVLine(const QString& title, qint32 linkedOption, const IndexPath& forIndex)
{
    indexPath_ = forIndex;
    importOptionLabel()->setStringValue(title);
    linkedOptionButton()->setTitle(translateOptionInString(linkedOption));
}

void MatchCSVTableViewCell::tapLinkedOptionButton()
{
    QStringList titles;
    QVariantList values;
    // The loop counter serves as the option number itself, so the field kinds have to be numbered
    // from 0 without gaps. A new kind needs a higher kOptionsCount as well as a title.
    for (qint32 k = 0; k < kOptionsCount; ++k) {
        titles << translateOptionInString(k);
        values << k;
    }
    QPointer<MatchCSVTableViewCell> self(this);
    // The height follows the option count: 13 * 25 - 3 = 322.
    popover_.toggle(linkedOptionButton(), titles, values, {300, double(kOptionsCount * 25 - 3)}, [self](const QVariant& v) {
        if (!self)
            return;
        const qint32 option = v.toInt();
        if (self->delegate_)
            self->delegate_->matchCSVTableViewCell(self, option, self->indexPath_);
        // Checked a second time because the delegate call reloads the table, which can destroy
        // this cell before the call returns.
        if (self)
            self->linkedOptionButton()->setTitle(translateOptionInString(option));
    });
}

// ---------------------------------------------------------------------------
// Table

MatchCSVTableView::MatchCSVTableView() : ImportWizardTableView(QStringLiteral("MatchCSVTableView")) {}

QStringList MatchCSVTableView::importCSVArray() const
{
    return importer_ ? importer_->csvLineArray() : QStringList();
}

// Discards the current matching and builds a new one. A null importer gives no titles, hence an
// empty matching and a table without rows.
void MatchCSVTableView::setImporter(const std::shared_ptr<CSVImporter>& importer)
{
    importer_ = importer;
    const QStringList titles = importCSVArray();
    linkedCSVArray_.assign(size_t(titles.size()), 0);
    // Searches the matching as it stands at that moment, so options placed earlier in either pass
    // below count as taken.
    auto taken = [this](qint32 option) { return std::find(linkedCSVArray_.begin(), linkedCSVArray_.end(), option) != linkedCSVArray_.end(); };
    // The remembered matching, newest record first.
    const auto saved = CSVImporter::savedMatchupFields();
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        // Records without a real link are skipped; 0 already is the starting value of every
        // column.
        if (it->optionIndex <= 0)
            continue;
        for (qsizetype c = 0; c < titles.size(); ++c) {
            if (titles.at(c) != it->matchTitle)
                continue;
            if (!taken(it->optionIndex)) {
                linkedCSVArray_[size_t(c)] = it->optionIndex;
                // One record fills one column. With two columns of the same title the first gets
                // the option, and the second is left to the importer's guess.
                break;
            }
            logMessage("General", LogLevel::Warning, "found a repetition for: %@", titles.at(c));
        }
    }
    // Then the importer's guess for the columns still open.
    if (importer_) {
        const auto& guess = importer_->linkedCSVArray();
        // The guess may be shorter or longer than the title row, so both sizes bound the loop. If
        // the records gave {0, 0, 5} and the guess is {1, 5, 6}, the result is {1, 0, 5}: column 1
        // stays open because 5 is taken, and column 2 keeps its remembered option.
        for (size_t c = 0; c < linkedCSVArray_.size() && c < guess.size(); ++c)
            if (linkedCSVArray_[c] == 0 && guess[c] != 0 && !taken(guess[c]))
                linkedCSVArray_[c] = guess[c];
    }
    reloadData();
}

// Keeps the matching free of conflicts by unlinking other columns rather than refusing the choice.
// A row outside the matching is ignored.
void MatchCSVTableView::selectOption(long row, qint32 k)
{
    if (row < 0 || size_t(row) >= linkedCSVArray_.size())
        return;
    const auto first = std::find(linkedCSVArray_.begin(), linkedCSVArray_.end(), k);
    // The row already holds this option, so there is nothing to clear or redraw.
    if (first != linkedCSVArray_.end() && first - linkedCSVArray_.begin() == row)
        return;
    for (qint32& option : linkedCSVArray_) {
        // 0 is exempt because many columns may be unlinked at once.
        if (k != 0 && option == k)
            option = 0;
        // Choosing Amount for row 0 of {Date, ExpenseAmount, IncomeAmount} unlinks rows 1 and 2
        // and leaves {Amount, NotLinked, NotLinked}.
        if (k == optionValue(CSVFieldKind::Amount) &&
            (option == optionValue(CSVFieldKind::ExpenseAmount) || option == optionValue(CSVFieldKind::IncomeAmount)))
            option = 0;
        if ((k == optionValue(CSVFieldKind::ExpenseAmount) || k == optionValue(CSVFieldKind::IncomeAmount)) &&
            option == optionValue(CSVFieldKind::Amount))
            option = 0;
    }
    // Written after the loop, which would otherwise clear the new choice along with the old holder
    // of the option.
    linkedCSVArray_[size_t(row)] = k;
    // The whole table is redrawn, since the loop may have changed rows other than the chosen one.
    reloadData();
}

void MatchCSVTableView::matchCSVTableViewCell(MatchCSVTableViewCell*, qint32 option, const IndexPath& path)
{
    selectOption(path.row, option);
}

long MatchCSVTableView::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(linkedCSVArray_.size());
}

View* MatchCSVTableView::createTableCellViewForRow(long, const QString&)
{
    // The cell holds a plain pointer to this table as its delegate, so the table has to outlive
    // its cells' callbacks.
    auto* cell = new MatchCSVTableViewCell();
    cell->setDelegate(this);
    return cell;
}

void MatchCSVTableView::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<MatchCSVTableViewCell*>(cell);
    const QStringList titles = importCSVArray();
    // The row count comes from the matching while the titles are read afresh from the importer, so
    // the row is checked against both.
    if (!c || path.row < 0 || path.row >= titles.size() || size_t(path.row) >= linkedCSVArray_.size())
        return;
    // Trimmed for display only; setImporter compares the untrimmed titles with the remembered
    // ones.
    c->setImportCSVLine(titles.at(path.row).trimmed(), linkedCSVArray_[size_t(path.row)], path);
}

// ---------------------------------------------------------------------------
// Page

MatchCSVViewController::MatchCSVViewController()
    : ImportWizardPageViewController(QStringLiteral("MatchCSVViewController")), table_(std::make_unique<MatchCSVTableView>())
{
}

MatchCSVViewController::~MatchCSVViewController() = default;

void MatchCSVViewController::viewDidLoad()
{
    ImportWizardPageViewController::viewDidLoad();
    lblTitle()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_CSV_TITLE")));
    lblHelpMessage()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_CSV_SUBTITLE")));
    prevStepButton()->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    // The table is lent as a plain pointer; the page's unique_ptr remains its owner.
    embedTable(table_.get());
}

void MatchCSVViewController::reloadData()
{
    // An importer of another kind becomes null in the cast and empties the table. Each call starts
    // the matching over, so choices not yet handed over by tapNext are lost.
    table_->setImporter(std::dynamic_pointer_cast<CSVImporter>(importer()));
}

void MatchCSVViewController::tapNext()
{
    auto csv = std::dynamic_pointer_cast<CSVImporter>(importer());
    if (!csv)
        return;
    csv->setLinkedCSVArray(table_->linkedCSVArray());
    // Conversion reads the matching set just above. On failure the page stays with its choices
    // intact, so the user can change them and press Next again.
    if (!csv->convertFieldsIntoImportClasses()) {
        ImportWizardAlert alert;
        alert.messageKey = QStringLiteral("LBL_IMPORT_CSV_ERROR_PARSING");
        alert.cancelKey = QStringLiteral("BTN_DISMISS");
        alert.window = view()->window();
        ImportWizardAlerts::show(alert);
        return;
    }
    // Comes after the conversion so that a matching that failed to convert is not offered for
    // later files.
    csv->saveCurrentMatchupFields();
    if (delegate())
        delegate()->importWizardPageViewControllerWantNextStep(this);
}
