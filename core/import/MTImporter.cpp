/*
 * Turns statement texts made of tagged lines such as :61: and :86: into FDIAccount and
 * FDITransaction records. loadFromSourceData clears the previous results and calls startImport,
 * which has Parser decode the file, cut it into fields and group these into statements per
 * account; convertAccount and convertTransaction then build the records. A statement line with a
 * broken structure ends the whole import with an error text, while an unreadable date or amount
 * only marks its record. The payee lists and the value date reader are filled while lines are
 * converted and are shared by the accounts of one load.
 */
#include "core/import/MTImporter.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/import/ImportAmounts.h"
#include "core/import/TextEncodingDetector.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QString kAmountCharacters = QStringLiteral("0123456789.,");

// The point counts too, although amounts are read with a comma: "12.50" is then taken whole and
// refused by readAmount, not cut at the point.
bool isAmountCharacter(QChar c)
{
    return kAmountCharacters.contains(c);
}

// The tag of a field line (":61:", ":28C:"), or an empty text for any other line.
QString fieldTag(const QString& line)
{
    static const QRegularExpression tag(QStringLiteral("^:[0-9]{2}[A-Z]?:"));
    const auto m = tag.match(line);
    return m.hasMatch() ? m.captured(0) : QString();
}

} // namespace

MTImporter::MTImporter(const QUrl& url) : FinanceDataImporterBase(url)
{
    m_rawDataFilePath = url.isLocalFile() ? url.toLocalFile() : url.path();
}

QString MTImporter::Parser::removeNewlineAndMT94xKey(const QString& key, const QString& fromString)
{
    return trimWhitespace(fromString.startsWith(key) ? fromString.mid(key.size()) : fromString);
}

std::optional<std::map<QString, MTImporter::AccountRecord>> MTImporter::Parser::parseTextFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The file %1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // The import candidates without UTF-16 lacking its mark: almost any byte
    // string of even length reads back unchanged in it, so a Latin 1
    // statement would turn into text without a single field.
    static const std::vector<TextEncoding> candidates = [] {
        std::vector<TextEncoding> list = TextEncodingDetector::csvCandidateEncodings();
        std::erase(list, TextEncoding::UTF16LittleEndian);
        return list;
    }();
    const auto detected = TextEncodingDetector::detectText(bytes, TextEncoding::None, candidates);
    if (detected.encoding == TextEncoding::None) {
        *error = QStringLiteral("The file %1 is in no known text encoding").arg(path);
        return std::nullopt;
    }
    return parseText(detected.text);
}

std::map<QString, MTImporter::AccountRecord> MTImporter::Parser::parseText(const QString& text)
{
    // The fields of the text in order; a line without a tag continues the field before it.
    struct Field {
        QString tag;
        QString value;
        QStringList continuation;
        int line = 0;
    };
    std::vector<Field> fields;
    int lineNumber = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        ++lineNumber;
        // The file is opened without text translation, so lines ended by CR LF still carry their
        // CR here.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString tag = fieldTag(line);
        if (!tag.isEmpty()) {
            fields.push_back({tag, removeNewlineAndMT94xKey(tag, line), {}, lineNumber});
            continue;
        }
        // Block headers and the message end close the field before them.
        if (line.startsWith(QLatin1Char('{')) || line.startsWith(QLatin1Char('-')) || line.startsWith(QLatin1Char('}'))) {
            fields.push_back({QString(), QString(), {}, lineNumber});
            continue;
        }
        if (!fields.empty() && !fields.back().tag.isEmpty() && !trimWhitespace(line).isEmpty())
            fields.back().continuation.append(trimWhitespace(line));
    }

    // Keyed by account, so statements of one account spread over the file gather in one record,
    // and accounts come out ordered by identification, not by their place in the file.
    std::map<QString, AccountRecord> result;
    QString pendingReference;
    std::optional<Section> section;
    QString accountId;
    std::optional<StatementLine> open;
    auto closeLine = [&] {
        if (section && open)
            section->transactions.push_back(*open);
        open.reset();
    };
    auto closeSection = [&] {
        // The open line goes in first; otherwise a statement whose only line is still open would
        // count as empty.
        closeLine();
        // A statement without statement lines adds nothing, not even its account.
        if (section && !section->transactions.empty()) {
            auto [it, added] = result.try_emplace(accountId);
            if (added)
                it->second.additionalAccountIdentification = section->reference;
            it->second.sequences.push_back(std::move(*section));
        }
        section.reset();
    };
    for (const auto& f : fields) {
        if (f.tag == QLatin1String(":20:")) {
            closeSection();
            pendingReference = f.value;
        } else if (f.tag == QLatin1String(":25:")) {
            closeSection();
            section = Section{};
            section->reference = pendingReference;
            // Used up here, so that a following :25: without its own :20: does not take over this
            // reference.
            pendingReference.clear();
            accountId = f.value;
        } else if (!section) {
            continue;
        } else if (f.tag == QLatin1String(":28:") || f.tag == QLatin1String(":28C:")) {
            section->sequenceNumber = f.value;
        } else if (f.tag == QLatin1String(":60F:")) {
            section->startBalance = f.value;
        } else if (f.tag == QLatin1String(":62F:")) {
            // With the line closed, an :86: after the closing balance cannot become the
            // information of the last transaction.
            closeLine();
            section->endBalance = f.value;
        } else if (f.tag == QLatin1String(":61:")) {
            closeLine();
            // Held open until its :86: or another field that ends it arrives; the continuation
            // lines of the :61: itself are not used.
            open = StatementLine{f.value, std::nullopt, f.line};
        } else if (f.tag == QLatin1String(":86:")) {
            if (open) {
                QStringList parts{f.value};
                parts += f.continuation;
                open->information = parts.join(QLatin1Char(' '));
                // Closed at once, so a second :86: finds no open line and is ignored.
                closeLine();
            }
        } else {
            closeLine();
        }
    }
    // No field follows the last statement to close it.
    closeSection();
    return result;
}

bool MTImporter::loadFromSourceData()
{
    setIsThreadDataLoadSuccessfull(false);
    m_parsedAccountsArray.clear();
    m_parsedPayeeArray.clear();
    m_parsedPayeeDictionary.clear();
    // The next reader takes the calendar, locale and zone in force at this load, as they are fixed
    // when it is made.
    m_valueDates.reset();
    const bool ok = startImport();
    if (ok) {
        setTransactionsAmountDecimalSeparator(QStringLiteral(","));
        setAccountsArray(m_parsedAccountsArray);
        setCategoriesArray({});
        setPayeesArray(m_parsedPayeeArray);
    } else {
        setAccountsArray({});
        setCategoriesArray({});
        setPayeesArray({});
    }
    setIsThreadDataLoadSuccessfull(ok);
    return ok;
}

bool MTImporter::startImport()
{
    QString error;
    const auto parsed = Parser::parseTextFile(m_rawDataFilePath, &error);
    if (!parsed) {
        logMessage("NSLog", LogLevel::Error, "Exception while importing: %@", error);
        return false;
    }
    // Collected locally, so a cancelled or failed run leaves m_parsedAccountsArray empty.
    std::vector<FDIAccountPtr> accounts;
    for (const auto& [identification, record] : *parsed) {
        if (isLoadingCancelled())
            return false;
        auto account = convertAccount(record, identification, &error);
        if (!account) {
            logMessage("NSLog", LogLevel::Error, "Exception while importing: %@", error);
            return false;
        }
        accounts.push_back(*account);
    }
    m_parsedAccountsArray = std::move(accounts);
    return true;
}

double MTImporter::balanceFromField(const QString& field)
{
    // The amount starts after the mark (1 character), the date (6) and the currency (3):
    // "D210115EUR1234,56" leaves "1234,56" and gives -1234.56. A field with nothing after these,
    // or with an unreadable amount, gives 0.
    if (field.size() <= 10)
        return 0.0;
    const double value = import_amounts::filteredNumber(field.mid(10), QLatin1Char(',')).value_or(0.0);
    return field.startsWith(QLatin1Char('D')) ? -value : value;
}

std::optional<FDIAccountPtr> MTImporter::convertAccount(const AccountRecord& record, const QString& accName, QString* error)
{
    logMessage("NSLog", LogLevel::Detail, "accRawData %@: %@ statements", accName, QString::number(record.sequences.size()));
    auto account = std::make_shared<FDIAccount>();
    const QString reference = record.additionalAccountIdentification.isNull() ? QStringLiteral("") : record.additionalAccountIdentification;
    account->name = QStringLiteral("%1 %2").arg(accName, reference);
    account->ID = reference;
    // The opening balance of the first statement stands for the account; the balances of later
    // statements are not used here.
    if (!record.sequences.empty())
        account->balance = balanceFromField(record.sequences.front().startBalance);
    for (const auto& section : record.sequences) {
        for (const auto& line : section.transactions) {
            auto t = convertTransaction(line, error);
            if (!t)
                return std::nullopt;
            account->transactionsArray.push_back(t);
        }
    }
    return account;
}

FDITransactionPtr MTImporter::convertTransaction(const StatementLine& record, QString* error)
{
    const QString& L = record.line;
    const QString information = record.information.value_or(QStringLiteral(""));
    auto fail = [&](const char* why) {
        *error = QStringLiteral("statement line \"%1\": %2").arg(L, QString::fromLatin1(why));
        return nullptr;
    };
    if (L.size() < 7)
        return fail("shorter than its value date and mark");
    const QString valueDate = L.left(6);
    // A digit after the value date belongs to an entry date of four digits, which is skipped: in
    // "2101150115D12,50NTRFNONREF//B1" the mark is sought from 10 on, in "210115D12,50NTRFNONREF"
    // from 6.
    const qsizetype g = isAmountCharacter(L.at(6)) ? 10 : 6;
    const qsizetype last = L.size() - 1;
    qsizetype amountStart = -1;
    // The last character is left out because a type code must follow the amount. In the first
    // example the amount starts at 11, in the second at 7.
    for (qsizetype i = g; i < last; ++i) {
        if (isAmountCharacter(L.at(i))) {
            amountStart = i;
            break;
        }
    }
    if (amountStart < 0)
        return fail("no amount");
    qsizetype amountEnd = amountStart;
    while (amountEnd < L.size() && isAmountCharacter(L.at(amountEnd)))
        ++amountEnd;
    // The type code follows the amount; searching from the mark would meet a
    // funds code N or F. Its first letter is N, F or S (a SWIFT message type
    // such as "S103", whose reference would otherwise be searched for an N
    // or F and cut into the amount).
    qsizetype typeStart = -1;
    if (amountEnd < last && L.at(amountEnd) == QLatin1Char('S'))
        typeStart = amountEnd;
    for (qsizetype i = amountEnd; typeStart < 0 && i < last; ++i) {
        if (L.at(i) == QLatin1Char('N') || L.at(i) == QLatin1Char('F')) {
            typeStart = i;
            break;
        }
    }
    if (typeStart < 0)
        return fail("no type code after the amount");
    // Taken up to the type code, not to amountEnd: "12,50XNTRF" gives "12,50X", which readAmount
    // refuses, so stray characters become a record error instead of vanishing.
    const QString amountText = L.mid(amountStart, typeStart - amountStart);
    const QString typeCode = L.mid(typeStart, 4);

    QString mark;
    for (qsizetype i = g; i < amountStart; ++i) {
        const QChar c = L.at(i);
        if (c == QLatin1Char('C') || c == QLatin1Char('D') || c == QLatin1Char('R')) {
            // A reversal mark has two letters, RC or RD. After a plain C or D the search stops, so
            // a funds code behind it, as in "CR12,50", is not taken for a mark.
            mark = c == QLatin1Char('R') ? L.mid(i, 2) : QString(c);
            break;
        }
    }

    const qsizetype bankReference = L.indexOf(QLatin1String("//"));
    const qsizetype typeEnd = typeStart + 4;
    QString chequeNumber;
    QString payee;
    if (L.size() - typeEnd > 1) {
        // A "//" before the end of the type code is not taken as the bank reference; without one
        // the customer reference runs to the end of the line.
        const qsizetype refEnd = bankReference >= typeEnd ? bankReference : L.size();
        const QString customerReference = L.mid(typeEnd, refEnd - typeEnd);
        // The size test comes first, as begin() + 6 must stay inside the text.
        if (typeCode == QLatin1String("NCHK") && customerReference.size() > 5
            && std::all_of(customerReference.begin(), customerReference.begin() + 6, isAmountCharacter))
            chequeNumber = customerReference.left(6);
        // What follows the first blank is taken as the payee: "NONREF CORNER SHOP" gives "CORNER
        // SHOP".
        const auto space = std::find_if(customerReference.begin(), customerReference.end(), [](QChar c) { return c.isSpace(); });
        if (space != customerReference.end())
            payee = trimWhitespace(customerReference.mid(space - customerReference.begin()));
    }

    auto t = FDITransaction::transaction();
    // Without such a payee the information text becomes the payee name and desc stays null, so the
    // text is not stored twice.
    if (!payee.isEmpty()) {
        t->desc = information;
    } else {
        payee = information;
    }
    if (!chequeNumber.isEmpty())
        t->checkbookNumber = chequeNumber;
    t->payeeName = payee;
    t->sourceLine = record.sourceLine;
    // No candidate patterns are passed, so the record's date() returns what setDate stores below
    // and does not read this text itself.
    t->setDateStr(valueDate);
    // Made once per load, so the centuries it has worked out serve the later lines too.
    if (!m_valueDates)
        m_valueDates = std::make_unique<TwoDigitYearDateReader>();
    t->setDate(m_valueDates->read(valueDate));
    // A value date that names no day (210231, 000000) is the record's error.
    t->hasImpossibleDate = !t->storedDate();
    // Digits and one decimal comma, nothing else: "," alone or "1,2,3" is the record's error.
    const auto amount = import_amounts::readAmount(amountText, import_amounts::AmountFormat::ungrouped(QLatin1Char(',')));
    t->amount = amount.value_or(0.0);
    if (!amount) {
        t->hasUnreadableAmount = true;
        t->unreadableAmountText = amountText;
    }
    t->setAmountStr(amountText);
    // A record without payee keeps its empty name; the list only offers names to link.
    if (!payee.isEmpty() && !m_parsedPayeeDictionary.contains(payee)) {
        m_parsedPayeeDictionary.insert(payee);
        m_parsedPayeeArray.append(payee);
    }
    // A debit, or a credit taken back (RC), is money out; C and RD stay positive. Number and text
    // get the same sign.
    if (mark == QLatin1String("D") || mark == QLatin1String("RC")) {
        t->amount = -t->amount;
        t->setAmountStr(QStringLiteral("-") + amountText);
    }
    return t;
}
