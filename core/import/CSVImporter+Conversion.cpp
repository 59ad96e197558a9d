// Turning the rows of a CSV file into import records once the column
// mapping is confirmed.
#include "core/import/CSVImporter.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/ImportAmounts.h"
#include "core/import/QIFImporter.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool nameIsOneOf(const QString& name, const QStringList& excluded)
{
    return excluded.contains(name);
}

// Stable, so names that differ only in letter case keep the order in which they were found.
void sortByNameIgnoringCase(std::vector<FDIAccountPtr>& accounts)
{
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const FDIAccountPtr& a, const FDIAccountPtr& b) { return a->name.compare(b->name, Qt::CaseInsensitive) < 0; });
}

FDIAccountPtr newCashAccount(const QString& name)
{
    auto account = std::make_shared<FDIAccount>();
    account->name = name;
    account->balance = 0;
    account->type = QStringLiteral("CASH");
    return account;
}

// Compares exactly, letter case included, so "Cash" and "cash" are two accounts; null when there
// is no match.
FDIAccountPtr accountNamed(const std::vector<FDIAccountPtr>& accounts, const QString& name)
{
    for (const auto& a : accounts)
        if (a->name == name)
            return a;
    return nullptr;
}

// The pieces of a category text: at ":" or, when that gives one piece, at ">".
QStringList categoryPieces(const QString& text)
{
    // split gives at least one piece even for an empty text, which the callers rely on when they
    // take the first or last. "Food > Fruit" gives "Food " and " Fruit"; in "A:B>C" the ":" wins
    // and "B>C" stays whole.
    QStringList pieces = text.split(QLatin1Char(':'));
    if (pieces.size() == 1)
        pieces = text.split(QLatin1Char('>'));
    return pieces;
}

// The full name down to each piece: its trimmed pieces so far joined by ":".
QStringList fullNamesOfPieces(const QStringList& pieces)
{
    // Holds one name per piece at the same index, so both lists can be walked together: "Food "
    // and " Fruit" give "Food" and "Food:Fruit".
    QStringList out;
    out.reserve(pieces.size());
    for (const QString& piece : pieces) {
        if (out.isEmpty()) {
            out.append(trimWhitespace(piece));
            continue;
        }
        const QStringView trimmed = trimWhitespace(QStringView(piece));
        QString name;
        name.reserve(out.last().size() + 1 + trimmed.size());
        name.append(out.last()).append(QLatin1Char(':')).append(trimmed);
        out.append(std::move(name));
    }
    return out;
}

bool isZeroText(const QString& s)
{
    return s.isEmpty() || s == QLatin1String("0.0") || s == QLatin1String("0") || s == QLatin1String("0.00");
}

// Keeps the sign and the digits but not the value: "-1,234.56" gives "-123456". That is enough to
// tell negative from positive and zero from non-zero before the number format is known.
QString withoutSeparators(QString s)
{
    s.remove(QLatin1Char(','));
    s.remove(QLatin1Char('.'));
    return s;
}

// Every kind of dash a spreadsheet writes for a minus.
const QString& dashes()
{
    static const QString all = QString::fromUtf16(u"\u2014\u05BE\u058A\u002D\u2043\u2212\u207B\u208B\uFF0D\uFE63\u2015\u2013\u2012\u2011\u2010");
    return all;
}

// Whether an amount cell reads as an amount in some number format (the
// file's own is decided once all rows are read): "(12.50)", "-$5.00",
// "1.234,56", "12,50 EUR" do; "1e400", "NaN", "--5", "1,2,3.45" do not.
bool cellReadsAsAmount(const QString& cell)
{
    QString text = cell;
    // Writing through text gives it a copy of its own, so this is done only for cells with a
    // character outside ASCII.
    if (std::any_of(cell.begin(), cell.end(), [](QChar c) { return c.unicode() >= 0x80; }))
        for (QChar& c : text)
            if (c.unicode() >= 0x80 && dashes().contains(c))
                c = QLatin1Char('-');
    using import_amounts::AmountFormat;
    // Tries a decimal point, a decimal comma and no decimal separator; one success is enough, and
    // which one it was is not passed on.
    for (const QChar decimal : {QChar(u'.'), QChar(u','), QChar()})
        if (import_amounts::readAmount(text, AmountFormat::withDecimalSeparator(decimal)))
            return true;
    return false;
}

} // namespace

QString CSVImporter::getAmountFromString(const QString& text) const
{
    if (text.isEmpty())
        return text;
    // Every kind of dash reads as a minus; ASCII digits, "," and "." stay;
    // everything else (brackets, currency signs, spaces) goes.
    QString out;
    out.reserve(text.size());
    // "$1,234.50" gives "1,234.50". Brackets go as well: "(12.50)" gives "12.50", so a caller that
    // reads brackets as a minus has to put the sign back.
    for (const QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(',') || c == QLatin1Char('.'))
            out.append(c);
        else if (c.unicode() >= 0x80 ? dashes().contains(c) : c == QLatin1Char('-'))
            out.append(QLatin1Char('-'));
    }
    return out;
}

// Amount texts keep their own separators: the amount-format vote that runs
// after the conversion reads them, so "1,234.56" and "1.234,56" both keep
// their value instead of being rewritten through a guessed language.
QString CSVImporter::convertAmountTextToCurrentLocal(const QString& text) const
{
    return text;
}

QString CSVImporter::amountFromCell(const QString& text) const
{
    return convertAmountTextToCurrentLocal(getAmountFromString(text));
}

bool CSVImporter::hasExpenseOrIncomeAmountColumns() const
{
    return isLinked(CSVFieldKind::ExpenseAmount) || isLinked(CSVFieldKind::IncomeAmount);
}

QString CSVImporter::cell(const QStringList& row, CSVFieldKind kind) const
{
    // A field that is not linked, or a row too short for it, gives an empty text, so callers need
    // no range check.
    const qint32 index = indexOfField(kind);
    return index >= 0 && index < row.size() ? row.at(index) : QStringLiteral("");
}

// Works in three steps: collect the accounts, turn each usable row into a record of its account,
// then hand over the results and settle the date and amount formats. Amounts are provisional until
// that last part, because the format can be judged only over all rows. The answer is
// m_somethingWasGoodInsideTheFile, which one stored record is enough to set.
bool CSVImporter::convertFieldsIntoImportClasses()
{
    const QString noneLabel = LSTR(QStringLiteral("BTN_NONE"));

    // Step 1: the accounts.
    std::vector<FDIAccountPtr> accounts;
    // Adds an account for each new name in the column of kind, which must be linked. The excluded
    // names are the usual column titles and the label for "none", which would otherwise become
    // accounts.
    auto gather = [&](CSVFieldKind kind, const QStringList& excluded) {
        const qint32 column = indexOfField(kind);
        for (qsizetype r = m_firstLineContainsNames ? 1 : 0; r < m_rows.size(); ++r) {
            const QStringList& row = m_rows.at(r);
            if (row.size() < 3 || column >= row.size())
                continue;
            const QString name = trimWhitespace(row.at(column));
            if (name.isEmpty() || nameIsOneOf(name, excluded) || accountNamed(accounts, name))
                continue;
            accounts.push_back(newCashAccount(name));
        }
        // Sorts the whole list, so accounts from an earlier call are mixed in by name.
        sortByNameIgnoringCase(accounts);
    };
    const bool byAccountColumn = isLinked(CSVFieldKind::Account);
    FDIAccountPtr fileAccount;
    if (byAccountColumn) {
        gather(CSVFieldKind::Account, {QStringLiteral("Account"), QStringLiteral("Accounts"), LSTR(QStringLiteral("LBL_RECONCILE_LBL1")), noneLabel});
    } else {
        // Without an account column every record goes to one account named after the file:
        // "my.bank.csv" gives "my.bank".
        fileAccount = newCashAccount(QFileInfo(importSourceFileURL().toLocalFile()).completeBaseName());
        accounts.push_back(fileAccount);
    }
    if (isLinked(CSVFieldKind::TransferAccount))
        gather(CSVFieldKind::TransferAccount,
               {QStringLiteral("Transfer"), QStringLiteral("Transfers"), LSTR(QStringLiteral("LBL_FILTER_TYPE3")), noneLabel});
    for (const auto& a : accounts)
        a->transactionsArray.clear();

    // Step 2: the rows.
    static const QRegularExpression wordDate(QStringLiteral("^[a-zA-Z]+[0-9]*$"));
    const bool hasPayee = isLinked(CSVFieldKind::Payee);
    const bool hasCategory = isLinked(CSVFieldKind::Category);
    const bool hasTransfer = isLinked(CSVFieldKind::TransferAccount);
    const bool hasExpense = isLinked(CSVFieldKind::ExpenseAmount);
    const bool hasIncome = isLinked(CSVFieldKind::IncomeAmount);
    // Expense and income categories have separate tables, so one name can exist in both; tops is
    // shared and is what step 3 expands into the final list.
    QHash<QString, FDICategoryPtr> expenseCategories, incomeCategories;
    std::vector<FDICategoryPtr> tops;
    const QString unnamed = LSTR(QStringLiteral("UNNAMED_TRANSACTION"));

    int line = 0;
    int skippedRows = 0;
    std::vector<ImportRecordError> undated;
    for (QStringList row : m_rows) {
        // Counted before any row is skipped, so the number matches the row's place in the file's
        // rows, starting at 1 and including the header.
        ++line;
        if (row.size() < 3)
            continue;
        // Compared before the padding below, which could make a short row look like the header or
        // differ from it.
        const bool headerRow = !m_csvLineArray.isEmpty() && row == m_csvLineArray;
        // Pads a short row to the width of the header row; row is a copy, so m_rows keeps its own
        // lengths.
        while (row.size() < m_csvLineArray.size())
            row.append(QStringLiteral(""));
        // A row of blank cells is passed over without being counted in skippedRows.
        if (std::all_of(row.begin(), row.end(), [](const QString& f) { return trimWhitespace(f).isEmpty(); }))
            continue;
        // An empty or excluded account name was not gathered in step 1, so its row usually finds
        // no account and is left out.
        FDIAccountPtr account = byAccountColumn ? accountNamed(accounts, trimWhitespace(cell(row, CSVFieldKind::Account))) : fileAccount;
        if (!account)
            continue;

        auto t = FDITransaction::transaction();
        const QString desc = trimWhitespace(cell(row, CSVFieldKind::Description));
        const QString memo = trimWhitespace(cell(row, CSVFieldKind::Memo));
        t->tagNames = trimWhitespace(cell(row, CSVFieldKind::Tags));

        QString transfer;
        if (hasTransfer) {
            // A linked transfer column decides alone. Without one, a payee in angle brackets names
            // the other account; the minimum size of 3 keeps an empty pair of brackets from
            // counting as a transfer.
            transfer = trimWhitespace(cell(row, CSVFieldKind::TransferAccount));
        } else if (hasPayee) {
            const QString p = trimWhitespace(cell(row, CSVFieldKind::Payee));
            if (p.size() >= 3 && p.startsWith(QLatin1Char('<')) && p.endsWith(QLatin1Char('>')))
                transfer = p.mid(1, p.size() - 2);
        }
        const QString cheque = trimWhitespace(cell(row, CSVFieldKind::CheckNumber));
        if (isLinked(CSVFieldKind::CheckNumber) && !cheque.isEmpty())
            t->checkbookNumber = cheque;
        const QStringList pieces = hasCategory ? categoryPieces(trimWhitespace(cell(row, CSVFieldKind::Category))) : QStringList();
        const QStringList fullNames = fullNamesOfPieces(pieces);
        QString category;
        // fullNames has at least one entry whenever hasCategory is set, so last is valid. A
        // transfer gets no category of its own, though its pieces still reach the category list
        // below.
        if (hasCategory && transfer.isEmpty())
            category = fullNames.last();
        QString payee;
        if (hasPayee && transfer.isEmpty())
            payee = trimWhitespace(cell(row, CSVFieldKind::Payee));
        const QString dateText = isLinked(CSVFieldKind::Date) ? trimWhitespace(cell(row, CSVFieldKind::Date)) : QString();

        QString amountText;
        // A cell that does not read as an amount: the record is an error with
        // the text of the cell, never the digits picked out of it.
        QString unreadable;
        // Keeps the first cell that fails; a null unreadable means none has failed yet. An empty
        // cell is no error, as it may simply mean no amount.
        auto checkCell = [&](const QString& text) {
            const QString trimmed = trimWhitespace(text);
            if (unreadable.isNull() && !trimmed.isEmpty() && !cellReadsAsAmount(trimmed))
                unreadable = trimmed;
        };
        if (isLinked(CSVFieldKind::Amount)) {
            const QString raw = trimWhitespace(cell(row, CSVFieldKind::Amount));
            checkCell(raw);
            amountText = amountFromCell(raw);
            // amountFromCell has removed the brackets, so the minus they stand for is added here:
            // "(12.50)" becomes "12.50" and then "-12.50".
            if (raw.startsWith(QLatin1Char('(')) && raw.endsWith(QLatin1Char(')')))
                amountText = QStringLiteral("-") + amountText;
        } else if (hasExpense || hasIncome) {
            // Both cells are checked before one is chosen, so an unreadable income cell marks the
            // record even when the expense would be used.
            if (hasExpense)
                checkCell(cell(row, CSVFieldKind::ExpenseAmount));
            if (hasIncome)
                checkCell(cell(row, CSVFieldKind::IncomeAmount));
            QString expense = hasExpense ? amountFromCell(cell(row, CSVFieldKind::ExpenseAmount)) : QString();
            // Files often list expenses as positive numbers: "12.50" becomes "-12.50", while
            // "-12.50" stays. Empty and zero texts get no sign, so the rejection test further down
            // still recognises them.
            if (!isZeroText(expense) && !expense.startsWith(QLatin1Char('-')) && !expense.startsWith(QChar(0x2013)))
                expense = QStringLiteral("-") + expense;
            QString income = cell(row, CSVFieldKind::IncomeAmount);
            // An income counts as positive even when the file writes it with a hyphen: "-200"
            // becomes "200".
            income.remove(QLatin1Char('-'));
            income = amountFromCell(income);
            // A non-zero expense wins over an income. When neither has a value, the expense text
            // is kept, and its zero or emptiness leads to the rejection below.
            if (std::abs(amountValue(expense)) >= 0.0001)
                amountText = expense;
            else if (hasIncome && std::abs(amountValue(income)) >= 0.0001)
                amountText = income;
            else
                amountText = expense;
            amountText = trimWhitespace(amountText);
        }

        // Falls back from the description to the full category name, then the payee, then a fixed
        // label, so a record has something to show.
        t->desc = !desc.isEmpty() ? desc : !category.isEmpty() ? category : !payee.isEmpty() ? payee : unnamed;
        if (!memo.isEmpty())
            t->memo = memo;
        if (!payee.isEmpty())
            t->payeeName = payee;
        t->sourceLine = line;
        if (!unreadable.isNull()) {
            // The text of the cell replaces whatever was picked out of it, so the record carries
            // what the file really said.
            amountText = unreadable;
            t->hasUnreadableAmount = true;
            t->unreadableAmountText = unreadable;
        }
        t->setAmountStr(amountText);
        const QString digits = withoutSeparators(amountText);
        // A provisional amount, good for its sign and the zero test; "-12.50" is taken as "-1250"
        // here. The true value needs the format found after the loop.
        t->amount = amountValue(digits);

        // A row without an amount, or of a zero amount, is left out on purpose.
        const bool rejected = unreadable.isNull() && (amountText.isEmpty() || amountText == QLatin1String("0") || t->amount == 0 || digits.isEmpty());
        // The header row is no record.
        if (headerRow && (rejected || !unreadable.isNull()))
            continue;
        // Only rows without an amount are counted here. Unreadable amounts go on as records, and
        // rows without a date are listed in undated.
        if (rejected) {
            ++skippedRows;
            continue;
        }
        // A transfer naming the row's own account is not treated as one; the record then stays an
        // ordinary entry of that account.
        if (!transfer.isEmpty() && transfer != account->name) {
            t->transferAccountName = transfer;
            t->payeeName = QString();
            // Names from bracketed payees were not gathered in step 1 and are added now, at the
            // end and unsorted. account is a shared pointer of its own, so growing the list does
            // not disturb it.
            if (!accountNamed(accounts, transfer))
                accounts.push_back(newCashAccount(transfer));
        }
        if (!category.isEmpty()) {
            // The two lists go together by index: one category that carries the whole amount.
            t->categoriesNames = QStringList{category};
            t->categoriesMoney = QVariantList{amountText};
        }
        // The header row again is no record.
        if (!dateText.isEmpty() && m_csvLineArray.contains(dateText) && wordDate.match(dateText).hasMatch())
            continue;
        if (dateText.isEmpty()) {
            // A record needs its day: none is taken from another row.
            logMessage("Import", LogLevel::Warning, "The CSV row of line %d has no date; it is not imported", line);
            undated.push_back({line, fillPlaceholders(LSTR(QStringLiteral("TEXT_IMPORT_NO_DATE_ON_LINE")), {QString::number(line)})});
            continue;
        }
        t->setDateStr(dateText);
        // Reached only when every test above has passed, so a file whose rows are all left out
        // does not set the flag here.
        m_somethingWasGoodInsideTheFile = true;
        account->transactionsArray.push_back(t);

        if (hasCategory) {
            // Relies on the sign alone, which the provisional amount already has right; anything
            // not below zero counts as income.
            const bool isExpense = t->amount < 0;
            // An empty category cell still gives one piece, an empty one; without this test it
            // would create a category with no name.
            if (!trimWhitespace(pieces.first()).isEmpty()) {
                auto& table = isExpense ? expenseCategories : incomeCategories;
                FDICategoryPtr parent;
                for (qsizetype i = 0; i < pieces.size(); ++i) {
                    // Each answer is the parent for the next piece. "Food:Fruit" first asks for
                    // "Food" without a parent, then for "Fruit" with the full name "Food:Fruit"
                    // under it.
                    parent = QIFImporter::findOrMakeCategory(table, tops, parent, pieces.at(i), fullNames.at(i), isExpense);
                }
            }
        }
    }

    // Step 3: the results.
    setLeftOutWhileLoading(skippedRows, std::move(undated));
    // The results are stored before the format calls below, which take no arguments and so depend
    // on what the importer already holds.
    setAccountsArray(accounts);
    setPayeesArray(hasPayee ? payeeNamesFoldingLetterCase(accounts) : QStringList());
    std::vector<FDICategoryPtr> categories;
    if (hasCategory) {
        // Only the top categories are sorted here, letter case ignored; expandCategory then
        // appends to the flat list for one top after the other.
        std::stable_sort(tops.begin(), tops.end(),
                         [](const FDICategoryPtr& a, const FDICategoryPtr& b) { return a->name.compare(b->name, Qt::CaseInsensitive) < 0; });
        for (const auto& top : tops)
            QIFImporter::expandCategory(top, categories);
    }
    setCategoriesArray(categories);
    removeIgnoredPayeesNames();
    findoutDateFormatAndRecalculateTransactionsDates();
    findoutAcceptableDateFormats();
    // Replaces the provisional amounts, so code that needs true values must run after this call.
    findOutAmountFormatAndRecalculateTransactionsAmount();
    return m_somethingWasGoodInsideTheFile;
}
