/*
 * Shows a few transactions of the import and settles the one date format used to read them all.
 * setImporter proposes a format, the popover may replace it, and both go through
 * dateFormatDidSelected, which keeps the stored format and the button in step. tapNext has the
 * importer recalculate the dates and asks the delegate for the next step only if that succeeds.
 * The localized bad-format text doubles as the value for "no usable format".
 */
#include "app/import/ImportDateFormatSelectViewController.h"

#include "app/import/ImportWizardAlerts.h"
#include "core/foundation/StringsLocalizer.h"

#include <QLocale>

namespace {

// Used as a marker as well as a message: it is stored in dateFormat_ and later compared with a
// fresh lookup, so the lookup must give the same text each time.
QString badFormatText()
{
    return LSTR(QStringLiteral("ALERT_BAD_DATE_FORMAT"));
}

} // namespace

// ---------------------------------------------------------------------------
// Sample row

ImportTransactionDateFormatSampleTableViewCell::ImportTransactionDateFormatSampleTableViewCell() : TLTableViewCell(Rect(0, 0, 680, 30))
{
    descLabel_ = TextField::label(QString(), Rect(10, 5, 360, 20));
    dateLabel_ = TextField::label(QString(), Rect(380, 5, 140, 20));
    amountLabel_ = TextField::label(QString(), Rect(530, 5, 140, 20));
    amountLabel_->setAlignment(Qt::AlignRight);
    addSubview(descLabel_);
    addSubview(dateLabel_);
    addSubview(amountLabel_);
    setTextLabel(descLabel_);
}

// Uses the default locale with two decimals: 1234.5 reads 1,234.50 in US English.
QString ImportTransactionDateFormatSampleTableViewCell::amountText(double amount)
{
    return QLocale().toString(amount, 'f', 2);
}

// A null transaction is stored, but the labels keep the text they had.
void ImportTransactionDateFormatSampleTableViewCell::setImportTransaction(const FDITransactionPtr& transaction, const IndexPath& forIndex)
{
    indexPath_ = forIndex;
    transaction_ = transaction;
    if (!transaction)
        return;
    descLabel_->setStringValue(transaction->desc);
    dateLabel_->setStringValue(transaction->dateStr());
    amountLabel_->setStringValue(amountText(transaction->amount));
}

void ImportTransactionDateFormatSampleTableViewCell::resizeEvent(QResizeEvent* e)
{
    TLTableViewCell::resizeEvent(e);
    layOut();
}

// The date and amount keep fixed widths at the right edge and the description takes the rest. At
// width 680 the description spans 10 to 360, the date 370 to 510 and the amount 520 to 670. Below
// 330 the description width stops at zero instead of going negative.
void ImportTransactionDateFormatSampleTableViewCell::layOut()
{
    const double w = width();
    descLabel_->setFrame(Rect(10, 5, std::max(0.0, w - 330), 20));
    dateLabel_->setFrame(Rect(w - 310, 5, 140, 20));
    amountLabel_->setFrame(Rect(w - 160, 5, 150, 20));
}

// ---------------------------------------------------------------------------
// Samples

ImportTransactionDateFormatSampleTableViewController::ImportTransactionDateFormatSampleTableViewController()
    : ImportWizardTableView(QStringLiteral("ImportTransactionDateFormatSampleTableViewController"))
{
}

// Joins the transactions of all accounts in account order, then takes every step-th one. With 25
// transactions n is 10 and step is 2, giving indexes 0, 2 and so on to 18; with 7, step is 1 and
// all are shown. A null importer leaves the table empty.
void ImportTransactionDateFormatSampleTableViewController::setImporter(const FinanceDataImporterBasePtr& importer)
{
    importer_ = importer;
    transactionsArray_.clear();
    std::vector<FDITransactionPtr> all;
    if (importer_)
        for (const auto& a : importer_->accountsArray())
            all.insert(all.end(), a->transactionsArray.begin(), a->transactionsArray.end());
    const size_t n = std::min<size_t>(all.size(), 10);
    // The test for zero avoids a division by zero when there are no transactions.
    const size_t step = n == 0 ? 1 : std::max<size_t>(all.size() / n, 1);
    for (size_t k = 0; k < n; ++k)
        transactionsArray_.push_back(all[k * step]);
    reloadData();
}

long ImportTransactionDateFormatSampleTableViewController::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(transactionsArray_.size());
}

View* ImportTransactionDateFormatSampleTableViewController::createTableCellViewForRow(long, const QString&)
{
    return new ImportTransactionDateFormatSampleTableViewCell();
}

void ImportTransactionDateFormatSampleTableViewController::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<ImportTransactionDateFormatSampleTableViewCell*>(cell);
    // The sign is checked before the cast, since a negative row would turn into a huge unsigned
    // index.
    if (c && path.row >= 0 && size_t(path.row) < transactionsArray_.size())
        c->setImportTransaction(transactionsArray_[size_t(path.row)], path);
}

// ---------------------------------------------------------------------------
// Page

ImportDateFormatSelectViewController::ImportDateFormatSelectViewController()
    : ImportWizardPageViewController(QStringLiteral("ImportDateFormatSelectViewController")),
      samples_(std::make_unique<ImportTransactionDateFormatSampleTableViewController>())
{
}

ImportDateFormatSelectViewController::~ImportDateFormatSelectViewController() = default;

void ImportDateFormatSelectViewController::viewDidLoad()
{
    ImportWizardPageViewController::viewDidLoad();
    lblTitle()->setStringValue(LSTR(QStringLiteral("LBL_DATE_FORMAT_TITLE")));
    lblHelpMessage()->setStringValue(LSTR(QStringLiteral("LBL_DATE_FORMAT_SELECT_MSG1")));
    // The column headings give way to the second message and the format button.
    const Rect left = leftTableLabel()->frame();
    leftTableLabel()->setHidden(true);
    rightTableLabel()->setHidden(true);
    auto* msg2 = TextField::label(LSTR(QStringLiteral("LBL_DATE_FORMAT_SELECT_MSG2")), Rect(left.x(), left.y() - 4, 380, 22));
    view()->addSubview(msg2);
    msg2Label_ = msg2;
    auto* button = new TLImageButton(Rect(left.x() + 400, left.y() - 6, 240, 28));
    button->setToGenericImages();
    button->setBordered(true);
    button->setTitleColor(QColor(64, 64, 64), 0);
    button->setShadowOffset({0, -1}, QColor(255, 255, 255));
    button->setHandler([this](platform::ui::Control*) { tapDateFormat(); });
    view()->addSubview(button);
    dateFormatButton_ = button;
    embedTable(samples_.get());
}

// A single format in transactionsDatesFormat counts as settled and wins. With none or several
// there, the first acceptable format is proposed, and failing that the bad-format marker.
void ImportDateFormatSelectViewController::setImporter(const FinanceDataImporterBasePtr& importer)
{
    ImportWizardPageViewController::setImporter(importer);
    if (!importer)
        return;
    QString initial;
    if (importer->transactionsDatesFormat().size() == 1)
        initial = importer->transactionsDatesFormat().first();
    else if (!importer->transactionsAcceptableDatesFormats().isEmpty())
        initial = importer->transactionsAcceptableDatesFormats().first();
    else
        initial = badFormatText();
    dateFormatDidSelected(initial);
}

void ImportDateFormatSelectViewController::reloadData()
{
    samples_->setImporter(importer());
}

// The format is stored in its own case because tapNext passes it to the importer; upper case is
// for display. The marker disables the button.
void ImportDateFormatSelectViewController::dateFormatDidSelected(const QString& format)
{
    dateFormat_ = format;
    dateFormatButton()->setTitle(format.toUpper());
    dateFormatButton()->setEnabled(format.toUpper() != badFormatText().toUpper());
}

void ImportDateFormatSelectViewController::tapDateFormat()
{
    if (popover_.isOpen()) {
        popover_.close();
        return;
    }
    if (!importer())
        return;
    // The acceptable formats are worked out again before the list is built, so the popover does
    // not rely on an earlier result.
    importer()->findoutAcceptableDateFormats();
    QStringList titles;
    QVariantList values;
    for (const QString& f : importer()->transactionsAcceptableDatesFormats()) {
        titles << f.toUpper();
        values << f;
    }
    if (titles.isEmpty()) {
        titles << badFormatText();
        values << badFormatText();
    }
    // The callback may run after the page is gone; the QPointer is then null and the pick is
    // dropped.
    QPointer<ImportDateFormatSelectViewController> self(this);
    // The height is 25 per row plus 7, so three formats give 82.
    popover_.toggle(dateFormatButton(), titles, values, {215, double(titles.size()) * 25 + 7}, [self](const QVariant& v) {
        if (self)
            self->dateFormatDidSelected(v.toString());
    });
}

void ImportDateFormatSelectViewController::showBadFormat()
{
    ImportWizardAlert alert;
    alert.messageKey = QStringLiteral("ALERT_BAD_DATE_FORMAT");
    alert.cancelKey = QStringLiteral("BTN_DISMISS");
    alert.window = view()->window();
    ImportWizardAlerts::show(alert);
}

void ImportDateFormatSelectViewController::tapNext()
{
    if (!importer())
        return;
    // The marker is tested first, so it is never handed to the importer as a format.
    if (dateFormat_ == badFormatText() || !importer()->recalculateDatesUsingFormat(dateFormat_)) {
        showBadFormat();
        return;
    }
    if (delegate())
        delegate()->importWizardPageViewControllerWantNextStep(this);
}
