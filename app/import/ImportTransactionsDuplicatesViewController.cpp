/*
 * Shows the importer's suspected duplicates one pair per row and writes each choice back at once.
 * The importer holds parallel arrays in which one index stands for one pair, and the row number is
 * that index. The page hands the importer to the table, which fills its cells from those arrays. A
 * choice travels the other way: from the cell's popover to the cell, then through the delegate
 * call to the table, which stores it in the options array and redraws the row.
 */
#include "app/import/ImportTransactionsDuplicatesViewController.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"

// ---------------------------------------------------------------------------
// Row

ImportTransactionsDuplicatesTableViewCell::ImportTransactionsDuplicatesTableViewCell() : TLTableViewCell(Rect(0, 0, 680, 60))
{
    auto label = [this](bool bold) {
        auto* l = TextField::label(QString(), Rect(0, 0, 100, 18));
        l->setFont(platform::ui::systemFont(bold ? 12 : 11, bold));
        addSubview(l);
        return l;
    };
    // The file's side and the stored side get the same look: bold 12 for the description, plain 11
    // for date and amount. The frames given here last only until layOut.
    importDesc_ = label(true);
    importDate_ = label(false);
    importAmount_ = label(false);
    storedDesc_ = label(true);
    storedDate_ = label(false);
    storedAmount_ = label(false);
    button_ = new TLImageButton(Rect(0, 0, 150, 28));
    button_->setToGenericImages();
    button_->setBordered(true);
    TLImageButton::setTextMargin(12, -1, button_);
    button_->setHandler([this](platform::ui::Control*) { tapImportOptionButton(); });
    addSubview(button_);
    setTextLabel(importDesc_);
    // Comes last because layOut sets the frame of all six labels and the button without checking
    // them for null.
    layOut();
}

// Value 1 has no case of its own: it reads as skip through the default, as does any value other
// than 0 and 2.
QString ImportTransactionsDuplicatesTableViewCell::optionLabel(qint32 option)
{
    switch (option) {
    case 0: return LSTR(QStringLiteral("BTN_CLEAR_AND_RECONCILE"));
    case 2: return LSTR(QStringLiteral("BTN_IMPORT"));
    default: return LSTR(QStringLiteral("BTN_SKIP_SCHEDULED_TRANSACTION"));
    }
}

void ImportTransactionsDuplicatesTableViewCell::setImportTransaction(const FDITransactionPtr& importTransaction,
                                                                     const std::shared_ptr<Transaction>& tlTransaction, qint32 importOption,
                                                                     const QString& importCurrency, const IndexPath& forIndex)
{
    indexPath_ = forIndex;
    importOption_ = importOption;
    importTransaction_ = importTransaction;
    duplicateTransaction_ = tlTransaction;
    if (importTransaction) {
        importDesc_->setStringValue(importTransaction->desc);
        const auto d = importTransaction->date();
        // A date that could not be read is shown as the file wrote it, so the row still says which
        // payment is meant.
        importDate_->setStringValue(d ? stringDateValue(*d) : importTransaction->dateStr());
        importAmount_->setStringValue(NumberFormatHelper::formatTransactionCellAmount(importTransaction->amount, importCurrency));
    }
    if (tlTransaction) {
        storedDesc_->setStringValue(tlTransaction->desc());
        const auto d = tlTransaction->date();
        storedDate_->setStringValue(d ? stringDateValue(*d) : QString());
        const auto account = tlTransaction->account<TLAccount>();
        // The stored amount is in its own account's currency; the import currency stands in only
        // when the transaction has no account.
        storedAmount_->setStringValue(NumberFormatHelper::formatTransactionCellAmount(tlTransaction->amount(),
                                                                                      account ? account->currencyName() : importCurrency));
    }
    button_->setTitle(optionLabel(importOption));
}

void ImportTransactionsDuplicatesTableViewCell::tapImportOptionButton()
{
    QStringList titles;
    QVariantList values;
    // The position in the list equals the option value here, but the value itself is what comes
    // back in the callback.
    for (qint32 v : {0, 1, 2}) {
        titles << optionLabel(v);
        values << v;
    }
    // The callback is kept by the popover and runs after the list has closed, so it checks that
    // the cell still exists.
    QPointer<ImportTransactionsDuplicatesTableViewCell> self(this);
    popover_.toggle(button_, titles, values, {200, 75}, [self](const QVariant& v) {
        if (self)
            self->importOptionDidSelected(v.toInt());
    });
}

void ImportTransactionsDuplicatesTableViewCell::importOptionDidSelected(qint32 option)
{
    // The cell changes itself before it tells the delegate, because the table answers by reloading
    // this row and may fill this very cell again.
    importOption_ = option;
    button_->setTitle(optionLabel(option));
    if (delegate_)
        delegate_->importTransactionsDuplicaesTableViewCell(this, option, importTransaction_, duplicateTransaction_);
}

void ImportTransactionsDuplicatesTableViewCell::resizeEvent(QResizeEvent* e)
{
    TLTableViewCell::resizeEvent(e);
    layOut();
}

void ImportTransactionsDuplicatesTableViewCell::layOut()
{
    const double w = width();
    // The 190 is kept free for the button and the rest is halved. At the usual width of 680, col
    // is 245: the file's side starts at 10, the stored side at 255 and the button at 505, ending
    // 10 short of the edge.
    const double col = std::max(0.0, (w - 190) / 2);
    // The y axis counts up from the bottom, so the description at 32 stands above the date and
    // amount at 10.
    importDesc_->setFrame(Rect(10, 32, col - 10, 18));
    importDate_->setFrame(Rect(10, 10, col / 2, 18));
    importAmount_->setFrame(Rect(10 + col / 2, 10, col / 2 - 10, 18));
    storedDesc_->setFrame(Rect(col + 10, 32, col - 10, 18));
    storedDate_->setFrame(Rect(col + 10, 10, col / 2, 18));
    storedAmount_->setFrame(Rect(col + 10 + col / 2, 10, col / 2 - 10, 18));
    button_->setFrame(Rect(w - 175, 16, 165, 28));
}

// ---------------------------------------------------------------------------
// Table

ImportTransactionsDuplicatesTableView::ImportTransactionsDuplicatesTableView()
    : ImportFixedRowsTableView(QStringLiteral("ImportTransactionsDuplicatesTableView"), 60)
{
}

void ImportTransactionsDuplicatesTableView::setImporter(const FinanceDataImporterBasePtr& importer)
{
    importer_ = importer;
    reloadTable();
}

long ImportTransactionsDuplicatesTableView::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    // This array sets the number of rows; without an importer the table is empty.
    return importer_ ? long(importer_->duplicateImportTransactionsArray().size()) : 0;
}

View* ImportTransactionsDuplicatesTableView::createTableCellViewForRow(long, const QString&)
{
    // The cell is made blank; updateCellViewForDisplay gives it its pair.
    auto* cell = new ImportTransactionsDuplicatesTableViewCell();
    cell->setDelegate(this);
    return cell;
}

void ImportTransactionsDuplicatesTableView::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<ImportTransactionsDuplicatesTableViewCell*>(cell);
    // The sign is tested before the cast, since a negative row would turn into a huge unsigned
    // number.
    if (!c || !importer_ || path.row < 0 || size_t(path.row) >= importer_->duplicateImportTransactionsArray().size())
        return;
    const size_t i = size_t(path.row);
    const auto& accountIdx = importer_->duplicateLinkedTransactionsAccountIdxArray();
    const auto linked = i < accountIdx.size() ? importer_->linkedAccountAt(size_t(accountIdx[i])) : nullptr;
    const auto& options = importer_->duplicateTransactionsOptionsArray();
    // A pair without an entry in the options array shows option 0, clear and reconcile, and one
    // without a linked account gets an empty currency name.
    c->setImportTransaction(importer_->duplicateImportTransactionsArray()[i], importer_->duplicateTransactionsArray()[i],
                            i < options.size() ? qint32(options[i]) : 0, linked ? linked->currencyName() : QString(), path);
}

void ImportTransactionsDuplicatesTableView::importTransactionsDuplicaesTableViewCell(ImportTransactionsDuplicatesTableViewCell*, qint32 option,
                                                                                     const FDITransactionPtr& importTransaction,
                                                                                     const std::shared_ptr<Transaction>&)
{
    if (!importer_)
        return;
    const auto& pairs = importer_->duplicateImportTransactionsArray();
    // The row is looked up by its file transaction, as the cell reports no index. The search must
    // stay ahead of the reload below, which may replace the cell's transaction that this parameter
    // refers to.
    const auto it = std::find(pairs.begin(), pairs.end(), importTransaction);
    // Stops a debug build; where asserts are compiled out, the check after it drops the choice
    // instead.
    Q_ASSERT_X(it != pairs.end(), "ImportTransactionsDuplicatesTableView", "idx!=NSNotFound");
    if (it == pairs.end())
        return;
    const size_t i = size_t(it - pairs.begin());
    // Taken by reference, so the assignment below changes the importer's own list.
    auto& options = importer_->duplicateTransactionsOptionsArray();
    if (i < options.size())
        options[i] = option;
    // Only the changed row is redrawn; the other choices are untouched.
    if (TLDynamicTableView* t = tableView())
        t->reloadDataForRowIndexes({long(i)}, {});
}

// ---------------------------------------------------------------------------
// Page

ImportTransactionsDuplicatesViewController::ImportTransactionsDuplicatesViewController()
    : ImportTablePageViewController(QStringLiteral("ImportTransactionsDuplicatesViewController"))
{
}

ImportTransactionsDuplicatesViewController::~ImportTransactionsDuplicatesViewController() = default;

void ImportTransactionsDuplicatesViewController::setUpPage()
{
    // Runs after the base class has set its standard texts, so Done replaces Next and the right
    // heading set there is replaced below.
    lblTitle()->setStringValue(LSTR(QStringLiteral("LBL_IMPORT_STEP4_TITLE")));
    nextStepButton()->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    // Three headings: the file's side, the existing side, the actions.
    const double w = kWidth;
    const Rect left = leftTableLabel()->frame();
    // The same sum as in the cell's layOut, for the 680 wide content area that starts at x 20.
    // With kWidth 720, col is 245, so the headings at 30, 275 and 525 stand over the cell's 10,
    // 255 and 505.
    const double col = (w - 40 - 190) / 2;
    leftTableLabel()->setFrame(Rect(30, left.y(), col - 10, left.height()));
    rightTableLabel()->setFrame(Rect(w - 40 - 175 + 20, left.y(), 160, left.height()));
    rightTableLabel()->setStringValue(LSTR(QStringLiteral("LBL_WHAT_TO_DO?")));
    // The shared page has only two headings, so the third is made here, with the y and height of
    // the left one to keep them in line.
    auto* middle = TextField::label(LSTR(QStringLiteral("LBL_TALLORA")), Rect(30 + col, left.y(), col - 10, left.height()));
    middle->setFont(platform::ui::systemFont(12, true));
    view()->addSubview(middle);
    middleHeading_ = middle;
}

void ImportTransactionsDuplicatesViewController::setImporter(const FinanceDataImporterBasePtr& importer)
{
    view();
    // The placeholder takes the file's extension in upper case, such as QIF. Without an importer
    // the help text stays as it was.
    if (importer)
        lblHelpMessage()->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_IMPORT_STEP4_HELP")), {extensionText(*importer)}));
    // The base stores the importer and calls reloadData, which passes it on to the table.
    ImportWizardPageViewController::setImporter(importer);
}

void ImportTransactionsDuplicatesViewController::tapNext()
{
    // Nothing is written here, as the options array already holds each choice made in the rows.
    if (delegate())
        delegate()->importWizardPageViewControllerWantNextStep(this);
}
