/*
 * Writes a computed report as separated text in the chosen encoding. exportCustomReport picks one
 * of three layouts: statistics, spreadsheet or the general table. Each layout builds a single
 * string that opens with a "sep=" line, sends its rows through csvSeparatedStringWithFields, and
 * converts the whole with encode at the end, putting the byte order mark in front. In the table
 * layout exportTransactionsHeader has to run first, because the row writers size their rows by the
 * two title lists it fills.
 */
#include "core/reports/output/ReportExporterCVS.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/ReportCodes.h"
#include "core/model/TransactionCodes.h"
#include "core/model/User.h"

#include <unicode/ucnv.h>

#include <cmath>

namespace {

const QString kAmountPercents = QStringLiteral("AMOUNT_PERCENTS");
// Taken out of amount texts before they are read back as numbers, and turned into a plain blank
// for ASCII.
constexpr QChar kNoBreakSpace(0x00A0);

// The report's own user comes first, then the manager's current one. The result is null when
// neither is there, and callers then work with every switch off.
std::shared_ptr<AppSettings> settingsFor(const CustomReport& report)
{
    auto user = report.user();
    if (!user)
        if (auto* facade = TalloraManager::sharedManager())
            user = facade->getUser();
    return user ? user->appSettings() : nullptr;
}

QString L(const char* key)
{
    return LSTR(QString::fromLatin1(key));
}

// The leading decimal number of a text ("1234.5 $" reads 1234.5); 0 when
// the text does not start with one.
double leadingNumber(const QString& text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    return std::strtod(bytes.constData(), nullptr);
}

} // namespace

// The user's switches the table export reads, once per export.
struct ReportExporterCVS::Switches {
    // With all of these off, a transaction row still has five columns: account, transfer account,
    // date, amount and checkbook number.
    bool description = false, payee = false, category = false, time = false, memo = false, currency = false, tags = false;
    // separateDepositWithdrawals does not add to the amount column but replaces it with two,
    // incomes and then expenses.
    bool separateDepositWithdrawals = false, showMinus = false, runningBalance = false;
    QString tagsSeparator;
};

// ---- dialect --------------------------------------------------------------------------

QString ReportExporterCVS::dateFormat() const
{
    // Any choice outside 1 to 4, including 0 for not chosen, gives the form with dashes.
    switch (m_dateFormat) {
    case 1: return QStringLiteral("dd/MM/yyyy");
    case 2: return QStringLiteral("MM/dd/yyyy");
    case 3: return QStringLiteral("yyyy/MM/dd");
    case 4: return QStringLiteral("yyyy/dd/MM");
    default: return QStringLiteral("dd-MM-yyyy");
    }
}

QString ReportExporterCVS::separatorString() const
{
    // The fallback has two characters, so the separator must be handled as a string and not as a
    // single character.
    switch (m_separator) {
    case 1: return QStringLiteral(",");
    case 2: return QStringLiteral(";");
    case 3: return QStringLiteral("|");
    default: return QStringLiteral("--");
    }
}

const char* ReportExporterCVS::encodingName() const
{
    // These are converter names for ICU. The explicit LE matters: ICU's plain "UTF-16" converter
    // writes a byte order mark of its own, which would come on top of the one from byteOrderMark.
    switch (m_encoding) {
    case 1: return "UTF-8";
    case 2: return "UTF-16LE";
    case 3: return "US-ASCII";
    default: return "windows-1251";
    }
}

QByteArray ReportExporterCVS::byteOrderMark() const
{
    // Must stay in step with encodingName. The mark is made of finished bytes, so it is put before
    // the encoded text and does not go through encode; the one-byte encodings have none.
    switch (m_encoding) {
    case 1: return QByteArray("\xEF\xBB\xBF", 3);
    case 2: return QByteArray("\xFF\xFE", 2);
    default: return {};
    }
}

QString ReportExporterCVS::dateToString(const OptionalDate& date) const
{
    // No date gives an empty cell, which keeps the row's columns in place.
    return date ? DateHelper::dateToString(*date, dateFormat()) : QString();
}

QString ReportExporterCVS::replaceNoneStandartMinus(const QString& text)
{
    // Dashes, hyphens and minus signs that may stand before a number. Each fits one UTF-16 unit,
    // so comparing single QChars is enough.
    static const char16_t minuses[] = {0x2043, 0x2212, 0x207B, 0x208B, 0x058A, 0x05BE, 0x2010, 0x2011,
                                       0x2012, 0x2013, 0x2014, 0x2015, 0xFE63, 0xFF0D};
    QString out = text;
    for (QChar& c : out)
        for (char16_t m : minuses)
            if (c.unicode() == m) {
                c = QLatin1Char('-');
                break;
            }
    return out;
}

namespace {

// Whether a field that opens with "+" or "-" is a number the exporter wrote
// ("-5.00", "-$1,234.56", "-12.5 USD", "-3%"): the sign, then currency signs
// and blanks, then digits with their marks, then blanks, currency signs,
// letters or "%". A formula needs something else ("-2+3", "-A1", "-x(").
bool isSignedNumberText(const QString& field)
{
    // Starts after the sign, which the caller has already seen at position 0.
    qsizetype i = 1;
    const qsizetype n = field.size();
    auto blankOrCurrency = [](QChar c) { return c.isSpace() || c.category() == QChar::Symbol_Currency; };
    while (i < n && blankOrCurrency(field.at(i)))
        ++i;
    const qsizetype digitsFrom = i;
    while (i < n && (field.at(i).isDigit() || field.at(i) == QLatin1Char('.') || field.at(i) == QLatin1Char(',') ||
                     field.at(i) == QChar(0x00a0) || field.at(i) == QChar(0x202f) || field.at(i) == QLatin1Char('\'')))
        ++i;
    // The first test also covers a text that ends here, such as "-" alone, and so keeps at()
    // within range. A number must open with a digit: "-.5" is refused.
    if (i == digitsFrom || !field.at(digitsFrom).isDigit())
        return false;
    // For "-12.5 USD" the digits end at 5, the blank moves i to 6, and the letters, allowed
    // because a blank precedes them, take it to 9, the length. "-5USD" stops at 2 and is refused.
    const qsizetype suffixFrom = i;
    while (i < n && (blankOrCurrency(field.at(i)) || field.at(i) == QLatin1Char('%')))
        ++i;
    // Letters only after a blank: a currency code, never a cell reference.
    if (i < n && i > suffixFrom && field.at(i - 1).isSpace())
        while (i < n && field.at(i).isLetter())
            ++i;
    // Anything left over, like the "+3" of "-2+3", means that the text is not a plain number.
    return i == n;
}

} // namespace

QString ReportExporterCVS::csvEntryEncode(const QString& field)
{
    // A text a spreadsheet would run as a formula (a payee a bank file named
    // "=HYPERLINK(...)") is written as text; numbers stay numbers.
    const QChar first = field.isEmpty() ? QChar() : field.at(0);
    // A leading sign counts only when the rest is no number: "-5.00" stays as it is, "-2+3" gets
    // an apostrophe in front. An empty field has a null first character and matches nothing.
    const bool formulaLike = first == QLatin1Char('=') || first == QLatin1Char('@') ||
                             ((first == QLatin1Char('+') || first == QLatin1Char('-')) && !isSignedNumberText(field));
    QString quoted = formulaLike ? QLatin1Char('\'') + field : field;
    // Inner quotes are doubled before the outer ones go on, or the outer ones would be doubled
    // too: a "b" becomes "a ""b""". Since each field is quoted, separators and line breaks inside
    // it do not split the row.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ReportExporterCVS::csvSeparatedStringWithFields(const QVariantList& fields) const
{
    QStringList quoted;
    quoted.reserve(fields.size());
    // A null value becomes an empty quoted field, so the row keeps its column count. An empty list
    // gives a bare line end.
    for (const QVariant& f : fields)
        quoted << csvEntryEncode(f.isNull() ? QString() : f.toString());
    return quoted.join(separatorString()) + QLatin1Char('\n');
}

QByteArray ReportExporterCVS::encode(const QString& input)
{
    QString text = input;
    // ASCII has no no-break space. Swapping it first keeps blanks inside formatted amounts from
    // becoming "?" and from raising the warning about replaced characters.
    if (m_encoding == 3)
        text.replace(kNoBreakSpace, QLatin1Char(' '));
    // Qt converts to UTF-8 itself, so ICU is needed only for the other encodings.
    if (m_encoding == 1)
        return text.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(encodingName(), &status);
    if (U_FAILURE(status) || !conv) {
        logMessage("Export", LogLevel::Error, "No converter for the export encoding %@", QString::fromLatin1(encodingName()));
        return text.toUtf8();
    }
    // First without substitution, to learn whether anything is replaced.
    ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const auto* src = reinterpret_cast<const UChar*>(text.utf16());
    const int32_t srcLength = int32_t(text.size());
    // ICU's macro gives an upper bound: (length + 10) times the largest character size, so 100
    // units in a one-byte encoding reserve 110 bytes. The second pass writes into the same buffer.
    const int32_t capacity = UCNV_GET_MAX_BYTES_FOR_STRING(srcLength, ucnv_getMaxCharSize(conv));
    QByteArray out(capacity, Qt::Uninitialized);
    // ICU calls return at once when status already holds a failure, so an error from setting the
    // callback also ends up in the check after ucnv_close.
    int32_t length = ucnv_fromUChars(conv, out.data(), capacity, src, srcLength, &status);
    // Either the encoding lacks a character or the text itself is malformed, such as half of a
    // surrogate pair. Other errors are not retried.
    if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND) {
        // Must be cleared, or the calls below would do nothing. The reset drops what the stopped
        // pass left in the converter, and the text is then converted again from its start.
        status = U_ZERO_ERROR;
        ucnv_reset(conv);
        ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
        ucnv_setSubstChars(conv, "?", 1, &status);
        length = ucnv_fromUChars(conv, out.data(), capacity, src, srcLength, &status);
        addWarning(L("LBL_EXPORT_CHARACTERS_REPLACED"));
        logMessage("Export", LogLevel::Warning, "The export encoding cannot hold some characters; they were replaced");
    }
    // Closed before the status is checked, so that the failing return releases the converter as
    // well.
    ucnv_close(conv);
    if (U_FAILURE(status)) {
        logMessage("Export", LogLevel::Error, "The export text could not be converted (ICU status %@)", qint64(status));
        return {};
    }
    // The buffer was sized for the worst case; only the first length bytes were written.
    out.truncate(length);
    return out;
}

// ---- choice of export ----------------------------------------------------------------------

QByteArray ReportExporterCVS::exportCustomReport(const CustomReportPtr& report, const ReportChartSnapshot*,
                                                 const std::vector<TLModelItem>& tableViewObjects)
{
    // Without a report the output is the byte order mark, if the encoding has one, and a single
    // line end.
    if (!report)
        return byteOrderMark() + encode(csvSeparatedStringWithFields({}));
    QByteArray result;
    // Tested before the main data type, so a statistics report takes this layout whatever its type
    // is.
    if (report->predefinedReportType() == PredefinedReportType::Statistics) {
        const auto root = report->transactionsRootGroup();
        // The cast gives null when the root holds another kind of object or none; the statistics
        // layout accepts that.
        result = exportStatisticsReportDTO(root ? dynamic_cast<const StatisticsReportDTO*>(root->groupObject().get()) : nullptr);
    } else if (report->mainDataType() == ReportMainData::ExpenseSpreadsheet || report->mainDataType() == ReportMainData::IncomeSpreadsheet) {
        result = exportSpreadSheetReport(*report);
    } else {
        result = exportTable(*report, tableViewObjects);
    }
    // Logs counts only, no names or amounts from the report.
    logMessage("Export", LogLevel::Info, "CSV export of %@ table rows: %@ bytes", qint64(tableViewObjects.size()), qint64(result.size()));
    return result;
}

// ---- table export ----------------------------------------------------------------------------

void ReportExporterCVS::exportTransactionsHeader(const CustomReport& report, const Switches& on, QString& out)
{
    // The lists are members because the group and transaction writers use their sizes later; they
    // are emptied here so that titles do not pile up.
    headerGroupsTitlesArray.clear();
    headerTransactionsTitlesArray.clear();
    headerGroupsTitlesArray = reportGroupColumnTitles(report);
    QStringList& t = headerTransactionsTitlesArray;
    // The order of titles and the switches around them must match exportTransactionDTO field by
    // field. A column added in one place only shifts all cells after it under the wrong heading.
    t << L("LBL_RECONCILE_LBL1") << L("LBL_FILTER_TYPE3");
    if (on.description)
        t << L("BTN_DESCRIPTION");
    if (on.payee)
        t << L("BTN_PAYEE");
    if (on.category)
        t << L("LBL_INCOME_LBL5");
    t << L("BTN_DATE");
    if (on.time)
        t << L("BTN_TIME");
    if (on.memo)
        t << L("LBL_MEMO");
    if (on.separateDepositWithdrawals)
        t << L("BTN_INCOMES") << L("BTN_EXPENSES");
    else
        t << L("LBL_SORT_TYPE4");
    if (on.currency)
        t << L("LBL_CURRENCY");
    t << L("LBL_CHECKBOOK_NUMBER");
    if (on.tags)
        t << L("LBL_TAGS");
    if (on.runningBalance)
        t << L("LBL_BALANCE");

    // Spreadsheet programs read this line to learn the separator. It is written bare, since quotes
    // would make it an ordinary cell.
    out += QStringLiteral("sep=") + separatorString() + QLatin1Char('\n');
    QVariantList titles;
    for (const QString& s : headerGroupsTitlesArray + headerTransactionsTitlesArray)
        titles << s;
    out += csvSeparatedStringWithFields(titles);
}

void ReportExporterCVS::exportTransactionsGroup(const TransactionsGroup& group, bool showSigns, QString& out)
{
    QVariantList fields;
    // Non-empty titles mark a group with separate expenses, incomes and balance. The first text is
    // the name and keeps its dashes; only the amounts have theirs replaced.
    if (!reportGroupRowAmountTitles(group).isEmpty()) {
        // A period of incomes and expenses: its texts under its own headings.
        for (const QString& text : reportGroupRowTexts(group, showSigns))
            fields << (fields.isEmpty() ? text : replaceNoneStandartMinus(text));
        // Pads to the full width: four texts under 4 group and 5 transaction headings get five
        // empty cells.
        for (qsizetype i = fields.size(); i < headerGroupsTitlesArray.size() + headerTransactionsTitlesArray.size(); ++i)
            fields << QString();
        out += csvSeparatedStringWithFields(fields);
        return;
    }
    fields << group.groupName;
    QString first = group.stringFromParamNum(0, showSigns);
    // Dashes are replaced only in numbers, so a text value keeps its own.
    fields << (group.isNumberParam(0) ? replaceNoneStandartMinus(first) : first);
    const int percentsAt = int(group.groupValuesNamesArray.indexOf(kAmountPercents));
    if (percentsAt >= 0) {
        const QString percents = group.stringFromParamNamed(kAmountPercents, showSigns);
        fields << (group.isNumberParam(percentsAt) ? replaceNoneStandartMinus(percents) : percents);
    }
    // Fields beyond the group headings already take up transaction columns, so they come off the
    // padding. With 2 group headings, 5 transaction headings and 3 fields, the excess is 1 and the
    // padding 4, which makes 7 cells.
    const qsizetype excess = std::max<qsizetype>(0, fields.size() - headerGroupsTitlesArray.size());
    const qsizetype padding = std::max<qsizetype>(0, headerTransactionsTitlesArray.size() - excess);
    for (qsizetype i = 0; i < padding; ++i)
        fields << QString();
    out += csvSeparatedStringWithFields(fields);
}

void ReportExporterCVS::exportTransactionDTO(const TransactionDTO& row, const Switches& on, const QString& currencyName,
                                             const QString& reportCurrency, QString& out)
{
    QVariantList fields;
    // Empty cells under the group headings move the transaction's values to their own columns.
    for (qsizetype i = 0; i < headerGroupsTitlesArray.size(); ++i)
        fields << QString();
    // A budget transfer shows no accounts but still needs both cells, or the rest of the row would
    // shift left.
    if (row.type() == storedValue(TransactionKind::BudgetTransfer))
        fields << QString() << QString();
    else
        fields << row.accountName << row.transferAccountName;
    if (on.description)
        fields << row.desc;
    if (on.payee)
        fields << row.payeeName;
    if (on.category) {
        QStringList names;
        // Null entries are skipped, so the joined text has no empty parts between commas.
        for (const auto& c : row.categoriesArray)
            if (c)
                names << c->fullName;
        fields << names.join(QStringLiteral(", "));
    }
    fields << dateToString(row.date);
    if (on.time)
        fields << (row.date ? stringTimeValue(*row.date) : QString());
    if (on.memo)
        fields << row.notes;
    const auto amountText = [&](double v) { return replaceNoneStandartMinus(NumberFormatHelper::stringFromCurrencyNumber(v, currencyName)); };
    // Incomes fill the first cell and expenses the second, in the order of the header. Zero counts
    // as an income, and a missing amount leaves both cells empty.
    if (on.separateDepositWithdrawals) {
        if (!row.amount)
            fields << QString() << QString();
        else if (*row.amount >= 0)
            fields << amountText(*row.amount) << QString();
        else
            fields << QString() << amountText(*row.amount);
    } else if (!row.amount) {
        fields << QString();
    } else {
        // A transfer that raised the account's balance is written as positive: with 100 before,
        // 150 after and an amount of -50, the cell shows 50. When either balance is unknown, the
        // amount keeps its sign.
        const bool roseTransfer = row.type() == storedValue(TransactionKind::Transfer) && row.accountBalanceAfter && row.accountBalanceBefore &&
                                  *row.accountBalanceAfter > *row.accountBalanceBefore;
        fields << amountText(roseTransfer ? std::fabs(*row.amount) : *row.amount);
    }
    if (on.currency)
        fields << currencyName;
    // The number appears only if the account has its checkbook register enabled; the cell is there
    // either way.
    fields << (row.accountCheckbookRegisterEnabled.value_or(false) && !row.checkbookNumber.isEmpty() ? row.checkbookNumber : QString());
    if (on.tags) {
        QString tags;
        // Each name, the last one included, is followed by the separator and a blank.
        for (const QString& t : row.tagsNames)
            tags += t + on.tagsSeparator + QLatin1Char(' ');
        fields << tags;
    }
    if (on.runningBalance) {
        QString balance;
        if (row.accountBalanceAfter) {
            // The balance is held in the account's currency and converted to the report's. Without
            // a result the cell stays empty and a warning is added, once per export, since
            // addWarning drops repeats.
            const auto converted = CurrencyConverter::convertCurrency(row.accountCurrencyName, reportCurrency, *row.accountBalanceAfter);
            if (converted) {
                balance = NumberFormatHelper::formatTransactionCellAmount(*converted, currencyName);
                // With showMinus off the sign is put on here, judged by the balance before
                // conversion.
                if (!on.showMinus && *row.accountBalanceAfter < 0)
                    balance.prepend(QLatin1Char('-'));
                balance = replaceNoneStandartMinus(balance);
            } else {
                addWarning(L("LBL_EXPORT_RATES_MISSING"));
            }
        }
        fields << balance;
    }
    out += csvSeparatedStringWithFields(fields);
}

void ReportExporterCVS::exportBalance(double balance, const QString& accountName, const QString& currencyName, const OptionalDate& date,
                                      QString& out, qint64 reportType)
{
    // A zero balance gets no line, nor does any report type other than these two.
    if ((reportType != PredefinedReportType::AccountBalance && reportType != PredefinedReportType::Networth) || balance == 0)
        return;
    // The balance is written with up to 15 significant digits and a decimal point, whatever the
    // locale: 1234.5 becomes "1234.5".
    out += csvSeparatedStringWithFields({QString(), QString(), accountName, QString(), L("LBL_BALANCE"), QString(), QString(), dateToString(date),
                                         date ? stringTimeValue(*date) : QString(), QString::number(balance, 'g', 15), currencyName, QString()});
}

QByteArray ReportExporterCVS::exportTable(const CustomReport& report, const std::vector<TLModelItem>& objects)
{
    Switches on;
    // Without settings every switch stays off, and the table has its fixed columns only.
    if (const auto settings = settingsFor(report)) {
        on.description = settings->useDescriptionInForm().toBool();
        on.payee = settings->usePayeeInForm().toBool();
        on.category = settings->useCategoryInForm().toBool();
        on.time = settings->useTimeInForm();
        on.memo = settings->useMemoInForm().toBool();
        on.currency = settings->useCurrency();
        on.tags = settings->useTagsInForm();
        on.tagsSeparator = settings->tagsSeparator();
        on.separateDepositWithdrawals = settings->shouldShowSeparateDepositWithdrawals();
        on.showMinus = settings->showMinusSignForNegative();
        on.runningBalance = settings->showRunningBalance();
    }
    QString text;
    exportTransactionsHeader(report, on, text);

    const qint64 predefined = report.predefinedReportType();
    const qint64 mainDataType = report.mainDataType();
    // The balance before the first transaction under each group.
    std::vector<double> openings;
    if (predefined == PredefinedReportType::AccountBalance || predefined == PredefinedReportType::Forecast ||
        predefined == PredefinedReportType::Networth || mainDataType == ReportMainData::Accounts) {
        // Works back from each group's figure by taking off the amounts listed under it. Take G1 =
        // 100 with 30 and -10, then G2 = 80 with 20: running goes 100, 70, 80, and G2 stores that
        // 80 for G1; then 80, 60, and 60 is stored if the list ends there. Opening k thus belongs
        // to group k.
        std::optional<double> running;
        for (size_t i = 0; i < objects.size(); ++i) {
            const ObjectPtr o = itemObject(objects[i]);
            if (auto g = std::dynamic_pointer_cast<TransactionsGroup>(o)) {
                // Asked for with signs whatever the user's switch says, because the text is read
                // back as a number.
                QString value = g->stringFromParamNum(0, true);
                // strtod stops at a no-break space, so "1 234.50" grouped with one would read as
                // 1.
                value.remove(kNoBreakSpace);
                // Nothing is stored at the first group, as no group has been completed yet.
                if (running)
                    openings.push_back(*running);
                running = leadingNumber(value);
            } else if (auto t = std::dynamic_pointer_cast<TransactionDTO>(o)) {
                running = running.value_or(0) - t->amount.value_or(0);
                // No group follows to store the last result, so it is done here. Rounding to two
                // decimals removes what repeated subtraction leaves behind, such as
                // 0.30000000000000004.
                if (i + 1 == objects.size())
                    openings.push_back(std::round(*running * 100) / 100);
            }
        }
    }

    // Counts the groups written so far, so the current group's opening is at groupsMet - 1.
    qsizetype groupsMet = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        const ObjectPtr o = itemObject(objects[i]);
        if (auto g = std::dynamic_pointer_cast<TransactionsGroup>(o)) {
            exportTransactionsGroup(*g, on.showMinus, text);
            ++groupsMet;
        } else if (auto t = std::dynamic_pointer_cast<TransactionDTO>(o)) {
            // Amounts use the currency of the row's account, while the report's currency is the
            // target for the running balance. Items that are neither group nor transaction, such
            // as the total row's text, add no line.
            exportTransactionDTO(*t, on, t->accountCurrencyName, report.currencyName(), text);
            // True when the next item is a group or there is none. The list runs back in time, so
            // the opening balance belongs below the group's last transaction.
            const bool lastOfGroup = i + 1 == objects.size() || std::dynamic_pointer_cast<TransactionsGroup>(itemObject(objects[i + 1]));
            // Together with the type test in exportBalance this leaves the opening line to account
            // balance reports. The size check covers a group for which no opening was stored.
            if (lastOfGroup && !openings.empty() && predefined != PredefinedReportType::Networth && mainDataType != ReportMainData::Accounts && groupsMet >= 1 &&
                size_t(groupsMet - 1) < openings.size())
                exportBalance(openings[size_t(groupsMet - 1)], t->accountName, t->accountCurrencyName, report.fromDate(), text, predefined);
        }
    }
    return byteOrderMark() + encode(text);
}

// ---- statistics export --------------------------------------------------------------------------

QByteArray ReportExporterCVS::exportStatisticsReportDTO(const StatisticsReportDTO* dto)
{
    QString text = QStringLiteral("sep=") + separatorString() + QLatin1Char('\n');
    const auto line = [&](const QVariantList& fields) { text += csvSeparatedStringWithFields(fields); };
    // A spacer row is one quoted blank, not a line without any field.
    const auto empty = [&] { line({QStringLiteral(" ")}); };
    const auto amount = [](double v, const QString& currency) {
        return replaceNoneStandartMinus(NumberFormatHelper::formatTransactionCellAmount(v, currency)) + QLatin1Char(' ') + currency;
    };
    // Percentages go through the money formatter too, so they get the same number format as the
    // amounts beside them.
    const auto percent = [](double v, const QString& currency) {
        return replaceNoneStandartMinus(NumberFormatHelper::formatTransactionCellAmount(v, currency)) + QLatin1Char('%');
    };
    // Stands in for a missing object, so that all labels are still written. It has to outlive s,
    // which may refer to it.
    StatisticsReportDTO none;
    const StatisticsReportDTO& s = dto ? *dto : none;

    const auto averages = [&](const char* title, double daily, double monthly, double yearly) {
        line({L(title)});
        line({L("LBL_DAILY_AVG"), amount(daily, s.expensesCurrencyName)});
        line({L("LBL_MONTHLY_AVG"), amount(monthly, s.expensesCurrencyName)});
        line({L("LBL_YEARLY_AVG"), amount(yearly, s.expensesCurrencyName)});
        empty();
    };
    averages("BTN_EXPENSES", s.expensesDailyAvarage, s.expensesMonthlyAvarage, s.expensesYearlyAvarage);
    averages("BTN_INCOMES", s.incomesDailyAvarage, s.incomesMonthlyAvarage, s.incomesYearlyAvarage);

    const auto top = [&](const char* title, const QStringList& names, const std::vector<double>& amounts, const std::vector<double>& percents,
                         const QString& currency, qsizetype lines) {
        line({L(title)});
        // Writes the same number of lines however short the lists are. With two categories and
        // lines = 5 there are two filled rows and three of "LBL_N/A" texts. A row is filled only
        // if all three lists reach it.
        for (qsizetype i = 0; i < lines; ++i) {
            if (i < names.size() && size_t(i) < amounts.size() && size_t(i) < percents.size())
                line({names[i], amount(amounts[size_t(i)], currency), percent(percents[size_t(i)], currency)});
            else
                line({L("LBL_N/A"), L("LBL_N/A"), L("LBL_N/A")});
        }
        empty();
    };
    top("LBL_REPORT_STAT_TOP_5_EXPENSE_CATEGORIES", s.topExpenseCategoriesNamesArray, s.topExpenseCategoriesAmountsArray,
        s.topExpenseCategoriesPercentsArray, s.topExpenseCategoriesCurrencyName, 5);
    top("LBL_REPORT_STAT_TOP_5_EXPENSE_PAYEES", s.topExpensePayeesNamesArray, s.topExpensePayeesAmountsArray, s.topExpensePayeesPercentsArray,
        s.topExpensePayeesCurrencyName, 5);
    // Incomes list just the top entry, against five for expenses.
    top("LBL_REPORT_STAT_TOP_INCOME_CATEGORIES", s.topIncomeCategoriesNamesArray, s.topIncomeCategoriesAmountsArray,
        s.topIncomeCategoriesPercentsArray, s.topIncomeCategoriesCurrencyName, 1);
    top("LBL_REPORT_STAT_TOP_INCOME_PAYEE", s.topIncomePayeeNamesArray, s.topIncomePayeeAmountsArray, s.topIncomePayeePercentsArray,
        s.topIncomePayeeCurrencyName, 1);

    // The date comes from an optional value, so its cell may be empty while the amount still
    // stands in the third column.
    line({L("LBL_REPORT_STAT_NETWORTH_CURRENT"), dateToString(s.currentNetWorthDate), amount(s.currentNetWorthAmount, s.netWorthCurrencyName)});
    line({L("LBL_REPORT_STAT_NETWORTH_HIGHEST"), dateToString(s.higestNetWorthDate), amount(s.higestNetWorthAmount, s.netWorthCurrencyName)});
    line({L("LBL_REPORT_STAT_NETWORTH_LOWEST"), dateToString(s.lowestNetWorthDate), amount(s.lowestNetWorthAmount, s.netWorthCurrencyName)});
    empty();

    // The counts are written as plain digits, without the amount formatter or a currency.
    line({L("LBL_REPORT_STAT_TRANSACTIONS_COUNT")});
    line({L("BTN_EXPENSES"), QString::number(s.totalExpenseTransactionsCount)});
    line({L("BTN_INCOMES"), QString::number(s.totalIncomeTransactionsCount)});
    line({L("LBL_ACTIONSHEET_TRANS4"), QString::number(s.totalReconcileTransactionsCount)});
    line({L("LBL_FILTER_TYPE3"), QString::number(s.totalTransferTransactionsCount)});
    line({L("LBL_REFUND"), QString::number(s.totalRefundTransactionsCount)});
    return byteOrderMark() + encode(text);
}

// ---- spreadsheet export ----------------------------------------------------------------------------

QByteArray ReportExporterCVS::exportSpreadSheetReport(const CustomReport& report)
{
    const auto settings = settingsFor(report);
    // Signs are off when there are no settings.
    const bool showSigns = settings && settings->showMinusSignForNegative();
    QString text = QStringLiteral("sep=") + separatorString() + QLatin1Char('\n');
    const auto root = report.transactionsRootGroup();
    // A report without a root group gives no rows; the output is then the "sep=" line and a header
    // with one empty cell.
    const auto rows = root ? root->subGroupesArray() : std::vector<TransactionsGroupPtr>{};
    // The first cell stays empty because the row names stand below it.
    QVariantList header{QString()};
    // Column headings come from the first row alone, so every row has to hold the same columns in
    // the same order. Three columns make four cells per line, counting the name.
    if (!rows.empty())
        for (const auto& column : rows.front()->subGroupesArray())
            header << column->groupName;
    text += csvSeparatedStringWithFields(header);
    for (const auto& row : rows) {
        QVariantList fields{row->groupName};
        // Cells are filled by position and not matched by column name.
        for (const auto& column : row->subGroupesArray())
            fields << column->stringFromParamNamed(QStringLiteral("AMOUNT"), showSigns);
        text += csvSeparatedStringWithFields(fields);
    }
    return byteOrderMark() + encode(text);
}
