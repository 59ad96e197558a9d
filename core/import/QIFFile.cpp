/*
 * Turns the bytes of a QIF file into accounts with their records. The text is decoded and cut into
 * lines, the lines into a block for each account, and the blocks into records at their "^" lines.
 * Later passes run over the finished accounts: they gather the category and payee lists, then pair
 * up transfers. The passes share the accounts member and depend on their order, since the transfer
 * pass removes records and puts new accounts in front. Dates stay text here; they are checked for
 * being readable, and two caches keep the answers by date text.
 */
#include "core/import/QIFFile.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/import/ImportAmounts.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Locale.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

const QString kMarkerNone;

// ---------------------------------------------------------------------------
// Decoding: strict converters only, so a byte that does not belong to an
// encoding fails that encoding instead of turning into a substitute.

std::optional<QString> decodeStrict(const QByteArray& bytes, const char* encoding, qsizetype* reEncodedLength)
{
    // Decodes the bytes, then encodes the result back just to count its bytes. The caller compares
    // that count with the input's length to tell whether the encoding fits.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(encoding, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // In the encodings tried here a byte gives at most one UTF-16 unit, so the input's length is
    // room enough, with two more for the terminator.
    std::vector<UChar> text(size_t(bytes.size()) + 2);
    // ICU functions do nothing when they are handed a failed status, so it is reset before each
    // conversion.
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv, text.data(), int32_t(text.size()), bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
        ucnv_close(conv);
        return std::nullopt;
    }
    status = U_ZERO_ERROR;
    // With no buffer and a capacity of 0, ICU only counts the bytes it would write. The overflow
    // error is therefore the normal outcome for a text that is not empty, and it does not count as
    // a failure below.
    const int32_t back = ucnv_fromUChars(conv, nullptr, 0, text.data(), n, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        ucnv_close(conv);
        return std::nullopt;
    }
    ucnv_close(conv);
    // This constructor copies the units, so the buffer may go when the function returns.
    QString decoded(reinterpret_cast<const QChar*>(text.data()), n);
    if (std::strcmp(encoding, "windows-1252") == 0) {
        // The converter's table passes the five bytes Windows-1252 leaves
        // undefined through as control characters; they are no text.
        for (QChar c : decoded)
            if (c == QChar(0x81) || c == QChar(0x8D) || c == QChar(0x8F) || c == QChar(0x90) || c == QChar(0x9D))
                return std::nullopt;
    }
    if (reEncodedLength)
        *reEncodedLength = back;
    return decoded;
}

// Tries the encodings twice. The first round takes the first one whose text encodes back to as
// many bytes as came in; the second, for files none fits that way, takes the first whose text
// holds a known QIF word. Nothing is returned when both rounds fail.
std::optional<QString> decodeQIF(const QByteArray& bytes)
{
    // A 7-bit file reads the same in UTF-8, the first candidate, and
    // encodes back to the very same bytes: no converter is needed.
    if (!bytes.isEmpty() && QtPrivate::isAscii(QLatin1StringView(bytes)))
        return QString::fromLatin1(bytes);
    // The order matters. A Windows-1252 file of 100 bytes may well decode as UTF-16, but it
    // encodes back to 102, because ICU's UTF-16 encoder adds a byte order mark. The length test
    // refuses it there, and windows-1252, which maps byte to character, gets its turn.
    static const char* const encodings[] = {"UTF-8", "US-ASCII", "UTF-16", "windows-1252"};
    for (const char* e : encodings) {
        qsizetype length = -1;
        auto text = decodeStrict(bytes, e, &length);
        if (text && length == bytes.size())
            return text;
    }
    static const QStringList words{QStringLiteral("Account"), QStringLiteral("Type"), QStringLiteral("Bank"), QStringLiteral("Cash"),
                                   QStringLiteral("Invoice"), QStringLiteral("Tipo"), QStringLiteral("Banco")};
    // The lengths are not compared in this round, so the words are the sole evidence that the
    // bytes were decoded into sensible text.
    for (const char* e : encodings) {
        auto text = decodeStrict(bytes, e, nullptr);
        if (!text)
            continue;
        for (const auto& w : words)
            if (text->contains(w, Qt::CaseInsensitive))
                return text;
    }
    return std::nullopt;
}

QString trimmedOf(const QString& s, const QString& characters)
{
    qsizetype b = 0, e = s.size();
    while (b < e && characters.contains(s.at(b)))
        ++b;
    while (e > b && characters.contains(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// The brackets are trimmed together with the white space, so "[Savings]" gives the bare account
// name "Savings".
const QString kPayeeTrim = QStringLiteral(" \n\t[]");

bool reads(const QString& text, const QString& pattern)
{
    // One formatter is kept for each thread. Locale and pattern are set again on each call, so
    // nothing carries over from the call before.
    thread_local DateFormatter formatter;
    formatter.setLocale(Locale::currentLocaleIdentifier());
    formatter.setDateFormat(pattern);
    return bool(formatter.dateFromString(text));
}

// Puts the separator in place of each "%@": "MM%@dd%@yyyy" with "/" gives "MM/dd/yyyy".
QStringList withSeparator(std::initializer_list<const char*> patterns, const QString& sep)
{
    QStringList out;
    for (const char* p : patterns)
        out.append(QString::fromLatin1(p).replace(QLatin1String("%@"), sep));
    return out;
}

bool anyReads(const QString& text, const QStringList& patterns)
{
    for (const auto& p : patterns)
        if (reads(text, p))
            return true;
    return false;
}

// The patterns isDateStringValid falls back on. With an empty separator the first eight shrink to
// bare digit patterns such as "MMddyyyy".
QStringList readerDateFormats(const QString& s)
{
    QStringList out = withSeparator({"MM%@dd%@yyyy", "dd%@MM%@yyyy", "yyyy%@dd%@MM", "yyyy%@MM%@dd", "dd%@MM%@yy", "MM%@dd%@yy",
                                     "yy%@dd%@MM", "yy%@MM%@dd"},
                                    s);
    for (const char* p : {"yyMMdd", "yyddMM", "MMddyyyy", "ddMMyyyy", "yyyyMMdd", "yyyyddMM", "MM/dd'yy", "dd/MM'yy", "dd.MM'yyyy",
                          "dd/MM'yyyy", "dd.MM'yy", "dd/MM'yy", "MM.dd'yyyy", "MM/dd'yyyy", "MM.dd'yy", "MM/dd'yy", "MMM dd, yyyy"})
        out.append(QString::fromLatin1(p));
    return out;
}

// Tells whether the text reads by the pattern, after two cheap tests that apply when there is a
// separator: the pattern must contain it, and the pattern's year must be as long as the text's
// pieces suggest.
bool isDateFormatAcceptableForText(const QString& pattern, const QString& text, const QString& sep)
{
    if (!sep.isEmpty()) {
        if (!pattern.contains(sep))
            return false;
        // The longest piece decides between the year forms. "01/02/2015" has a piece of 4
        // characters, so just the "yyyy" patterns stay in; "01/02/15" has none longer than 2, so
        // those patterns are out.
        qsizetype longest = 0;
        for (const auto& part : text.split(sep))
            longest = std::max(longest, part.size());
        if (pattern.toLower().contains(QLatin1String("yyyy")) != (longest >= 4))
            return false;
    }
    return bool(DateHelper::dateFromString(text, pattern));
}

// Changes nothing for the caller: it only answers whether the text reads as a date by the pattern,
// if need be with its separators exchanged for the pattern's own.
bool recalculateDateUsingFormat(const QString& pattern, const QString& text)
{
    // The date is read together with a noon time, so the afternoon marker has to be the one the
    // current locale uses.
    const QString pm = DateHelper::getPMFormatForLocale(Locale::currentLocaleIdentifier(), nullptr);
    const QString full = pattern + QStringLiteral(" HH:mm a");
    const QString suffix = QStringLiteral(" 12:00 ") + pm;
    if (DateHelper::dateFromString(text + suffix, full))
        return true;
    // Second try: the first two characters of the text that are not digits give way to the first
    // two separators of the pattern. With "MM/dd/yyyy" the text "12.31.2015" becomes "12/31/2015".
    QList<int> positions;
    for (int i = 0; i < text.size() && positions.size() < 2; ++i)
        if (!(text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')))
            positions.append(i);
    QList<QChar> separators;
    for (QChar c : pattern) {
        const QChar l = c.toLower();
        if (l != QLatin1Char('d') && l != QLatin1Char('m') && l != QLatin1Char('y'))
            separators.append(c);
        if (separators.size() == 2)
            break;
    }
    // Without two places to change and two separators to put there, the indexing below would run
    // past the lists.
    if (positions.size() < 2 || separators.size() < 2)
        return false;
    QString changed = text;
    changed[positions[0]] = separators[0];
    changed[positions[1]] = separators[1];
    return bool(DateHelper::dateFromString(changed + suffix, full));
}

// Needs at least one character between the brackets, so "[]" names no account.
bool isBracketed(const QString& s)
{
    return s.size() >= 3 && s.startsWith(QLatin1Char('[')) && s.endsWith(QLatin1Char(']'));
}

// A split's category without its tag part.
QString splitCategoryName(QString name)
{
    // The tag may stand on either side of the bar, and a slash before the bar marks that side as
    // the tag. "Food|Trip" gives "Food", and so does "Trip/|Food".
    const qsizetype bar = name.indexOf(QLatin1Char('|'));
    if (bar >= 0) {
        const QString before = name.left(bar);
        name = before.contains(QLatin1Char('/')) ? name.mid(bar + 1) : before;
    }
    // What is left may still carry a tag after a slash: "Food/Trip" gives "Food".
    const qsizetype slash = name.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        name = name.left(slash);
    return name;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

std::unique_ptr<QIFFile> QIFFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage("QIF", LogLevel::Error, "The file %@ cannot be read: %@", path, file.errorString());
        return nullptr;
    }
    const QByteArray data = file.readAll();
    // Another suffix is no error: the caller gets an object without accounts, whereas a file that
    // cannot be opened gives null.
    if (QFileInfo(path).suffix().compare(QLatin1String("qif"), Qt::CaseInsensitive) != 0) {
        std::unique_ptr<QIFFile> empty(new QIFFile);
        return empty;
    }
    // The file's name without its last suffix ("bank.2015" for "bank.2015.qif") names the account
    // when the file itself gives no account header.
    return fromData(data, QFileInfo(path).completeBaseName());
}

std::unique_ptr<QIFFile> QIFFile::fromData(const QByteArray& data, const QString& fileName)
{
    std::unique_ptr<QIFFile> file(new QIFFile);
    const auto text = decodeQIF(data);
    // Bytes that no encoding fits also give an object without accounts. Null is kept for a text
    // that prepare refuses.
    if (!text) {
        logMessage("General", LogLevel::Info, "Fail:Importing qfx:AutoSwitch1");
        logMessage("General", LogLevel::Info, "Fail:Importing qfx:AutoSwitch2:Skip");
        return file;
    }
    QStringList lines;
    std::vector<int> lineNumbers;
    if (!file->prepare(*text, lines, lineNumbers))
        return nullptr;
    file->extractAccounts(lines, lineNumbers, fileName);
    file->extractCategoryList(lines);
    // This fails when a record has a category but no amount. The three lists are then left unset,
    // while the accounts and the category list stay usable.
    if (!file->extractTransactionsCategoriesAndPayees()) {
        logMessage("QIF", LogLevel::Error, "an error occured while trying to extract the categories and payees");
        file->transactionsCategories.reset();
        file->transactionsCategoriesTypes.reset();
        file->transactionsPayees.reset();
    }
    // Has to run last. It takes out the second side of paired transfers and adds accounts, so an
    // earlier run would hide those records from the passes above and add the new accounts to the
    // category list.
    file->extractTransferAccounts();
    return file;
}

// Fills two lists that run in step: lineNumbers holds, for each entry of lines, its line in the
// file, counted from 1. Whatever removes or inserts a line must do the same to its number. False
// means a malformed record end, and the whole file is refused.
bool QIFFile::prepare(const QString& text, QStringList& lines, std::vector<int>& lineNumbers)
{
    // CR LF, CR and LF all end a line; a record-end line becomes "^".
    // The lines are not copied: each one stands on its part of the text,
    // which outlives them (fromData), and whatever the reader keeps of a
    // line is a piece cut from it (mid from 1, a replace that changes it),
    // which is a copy of its own.
    lines.reserve(int(text.size() / 16));
    qsizetype start = 0;
    const qsizetype n = text.size();
    const QChar* const characters = text.constData();
    // Runs one step past the last character, so a last line without a line end is taken too.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && characters[i] != QLatin1Char('\r') && characters[i] != QLatin1Char('\n'))
            continue;
        QString line = QString::fromRawData(characters + start, i - start);
        // Steps over the LF of a CR LF pair, which would otherwise count as an empty line of its
        // own and shift the line numbers.
        if (i + 1 < n && characters[i] == QLatin1Char('\r') && characters[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
        const QStringView trimmed = trimWhitespace(QStringView(line));
        if (trimmed.startsWith(QLatin1Char('^'))) {
            // After trimming, a record end is "^" alone, "^!" or "^" with three more characters.
            // "^abc" therefore passes, while "^ab" stops the import.
            const bool recordEnd = trimmed.size() == 1 || trimmed.size() == 4 ||
                                   (trimmed.size() == 2 && trimmed.at(1) == QLatin1Char('!'));
            if (!recordEnd) {
                logMessage("QIF", LogLevel::Error, "Malformed record end '%@' on line %d: the file is not read", trimmed.toString(),
                           int(lines.size() + 1));
                return false;
            }
            line = QStringLiteral("^");
        }
        lines.append(line);
        lineNumbers.push_back(int(lines.size()));
    }
    // The text ends with a line end: the last, empty piece is no line.
    if (!lines.isEmpty() && lines.last().isEmpty() && (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))) {
        lines.removeLast();
        lineNumbers.pop_back();
    }

    // The AutoSwitch account list names accounts without records.
    qsizetype option = -1, clear = -1;
    // Only the first line of each kind counts; later ones stay among the lines.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (option < 0 && lines.at(i).contains(QLatin1String("!Option:AutoSwitch")))
            option = i;
        if (clear < 0 && lines.at(i).contains(QLatin1String("!Clear:AutoSwitch")))
            clear = i;
    }
    if (option >= 0 && clear >= 0) {
        // The lines from the option to the clear line give way to a single one. With the option at
        // index 2 and the clear at 9, eight lines go and one comes in, under the option line's
        // number.
        if (option < clear) {
            const QString& from = lines.at(option);
            // Head and tail are cut before the removal, because from and to refer to entries of
            // the list that is about to change.
            const QString head = from.left(from.indexOf(QLatin1String("!Option:AutoSwitch")));
            const QString& to = lines.at(clear);
            const QString tail = to.mid(to.indexOf(QLatin1String("!Clear:AutoSwitch")) + 1);
            lines.remove(option, clear - option + 1);
            lines.insert(option, head + tail);
            // Read before the erase, which takes this entry away.
            const int optionLine = lineNumbers[size_t(option)];
            lineNumbers.erase(lineNumbers.begin() + option, lineNumbers.begin() + clear + 1);
            lineNumbers.insert(lineNumbers.begin() + option, optionLine);
        } else {
            logMessage("General", LogLevel::Info, "Err:Importing qfx:AutoSwitch: %@", QStringLiteral("!Clear:AutoSwitch before !Option:AutoSwitch"));
        }
    }
    return true;
}

// Builds one account from each block. The part before the block's first "!Type" line is the header
// and gives name, type and balance; the rest is the body, which is cut into records at its "^"
// lines.
void QIFFile::extractAccounts(const QStringList& lines, const std::vector<int>& lineNumbers, const QString& fileBaseName)
{
    // Blocks: each "!Account" line starts one; its first piece is the rest of that line.
    std::vector<QStringList> blocks;
    std::vector<std::vector<int>> blocksLines;
    QStringList current;
    std::vector<int> currentLines;
    bool anyAccount = false;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines.at(n);
        const int fileLine = size_t(n) < lineNumbers.size() ? lineNumbers[size_t(n)] : 0;
        const qsizetype at = line.indexOf(QLatin1String("!Account"));
        if (at >= 0) {
            current.append(line.left(at));
            currentLines.push_back(fileLine);
            blocks.push_back(std::move(current));
            blocksLines.push_back(std::move(currentLines));
            // The marker "!Account" is 8 characters long; what follows it on the line becomes the
            // block's first piece.
            current = QStringList{line.mid(at + 8)};
            currentLines = {fileLine};
            anyAccount = true;
            continue;
        }
        current.append(line);
        currentLines.push_back(fileLine);
    }
    // No further "!Account" line closes the last block, so it is added here. In a file without
    // such a line it is the sole block.
    blocks.push_back(std::move(current));
    blocksLines.push_back(std::move(currentLines));
    // Where there are account lines, the first block is what stood before the first of them. It
    // belongs to no account and is dropped, along with its line numbers.
    if (anyAccount) {
        blocks.erase(blocks.begin());
        blocksLines.erase(blocksLines.begin());
    }

    // Declared outside the loop on purpose of the format's headers: a header that lacks its N, T
    // or B line keeps the value of the block before.
    QString name = QString(QLatin1String("")), type = QString(QLatin1String("")), balance = QString(QLatin1String(""));
    const QStringList defaultHeader{QString(), QStringLiteral("N") + fileBaseName, QStringLiteral("D"), QStringLiteral("X"),
                                    QStringLiteral("TCCard"), QStringLiteral("^")};
    for (size_t b = 0; b < blocks.size(); ++b) {
        QStringList block = std::move(blocks[b]);
        std::vector<int> blockLines = std::move(blocksLines[b]);
        // The first "!Type" line parts header from body. Later ones stay in the body, where
        // readRecord passes over them, as "!" is none of its codes.
        qsizetype typeAt = -1;
        for (qsizetype i = 0; i < block.size(); ++i)
            if (block.at(i).contains(QLatin1String("!Type"))) {
                typeAt = i;
                break;
            }
        QStringList header;
        qsizetype bodyFrom;
        // Without a type line the whole block is read as the body, under an account named after
        // the file and of type CCard.
        if (typeAt < 0) {
            header = defaultHeader;
            header.append(QString());
            block.prepend(QStringLiteral("!Type:CCard"));
            // The added line is not in the file, so it gets the number 0. Leaving it out would
            // shift the numbers of the lines that follow.
            blockLines.insert(blockLines.begin(), 0);
            bodyFrom = 0;
        } else if (block.first().startsWith(QLatin1String("!Type"))) {
            header = defaultHeader;
            header.append(QString());
            bodyFrom = 0;
        } else {
            // Text in front of "!Type" on the same line still belongs to the header; the body
            // begins at the marker itself.
            const QString& typeLine = block.at(typeAt);
            header = block.mid(0, typeAt);
            header.append(typeLine.left(typeLine.indexOf(QLatin1String("!Type"))));
            block[typeAt] = typeLine.mid(typeLine.indexOf(QLatin1String("!Type")));
            bodyFrom = typeAt;
        }
        // Starts at 1 because piece 0 is the rest of the "!Account" line, or the empty filler of
        // the default header.
        for (qsizetype i = 1; i < header.size(); ++i) {
            const QString& piece = header.at(i);
            if (piece.isEmpty())
                continue;
            // The first character is the line's code. A B line is read by the type known at that
            // point, so it matters that the T line comes first: for CCard "B250.00" gives
            // "-250.00", for other types "250.00".
            const QChar code = piece.at(0);
            if (code == QLatin1Char('N'))
                name = piece.mid(1);
            else if (code == QLatin1Char('T'))
                type = piece.mid(1);
            else if (code == QLatin1Char('B'))
                balance = type == QLatin1String("CCard") ? QString(piece).replace(QLatin1Char('B'), QLatin1Char('-')) : piece.mid(1);
        }
        QIFAccount account(name, type, balance);
        std::vector<QIFTransaction> records;
        // The number of "^" lines is the most records the body can give, so the list does not grow
        // while they are read.
        records.reserve(size_t(std::count(block.cbegin() + bodyFrom, block.cend(), QLatin1String("^"))));
        qsizetype recordStart = bodyFrom;
        for (qsizetype i = bodyFrom; i < block.size(); ++i) {
            // A record is read when its "^" is met, so lines after the last "^" of a block make no
            // record.
            if (block.at(i) == QLatin1String("^")) {
                readRecord(block, blockLines, size_t(recordStart), size_t(i), type, name, records);
                recordStart = i + 1;
            }
        }
        account.transactions = std::move(records);
        accounts.push_back(std::move(account));
    }
}

// Reads the pieces from "from" up to, but not including, "to" (the "^" line) as one record. The
// first character of a piece is its code, the rest its value. A record that is turned down is
// taken out of the list again, counted, and noted with its line where it held something.
void QIFFile::readRecord(const QStringList& pieces, const std::vector<int>& pieceLines, size_t from, size_t to,
                         const QString& accountType, const QString& accountName, std::vector<QIFTransaction>& out)
{
    // Made in its place in the list, taken out again when the record goes.
    QIFTransaction& t = out.emplace_back();
    auto lineOf = [&](size_t i) { return i < pieceLines.size() ? pieceLines[i] : 0; };
    // The search goes on while the number is 0, so the type line that extractAccounts adds is not
    // taken for the record's start.
    for (size_t i = from; i < to && t.line == 0; ++i)
        if (!pieces.at(qsizetype(i)).isEmpty())
            t.line = lineOf(i);
    // Accounts of type "Port" hold investment records: they read some codes differently and have
    // no splits, so the split cases below must leave before they touch t.splits.
    const bool investment = accountType == QLatin1String("Port");
    if (!investment)
        t.splits.emplace();
    QChar splitOpener;
    // Dashes and minus signs of Unicode that may stand in a total where a plain "-" is meant.
    static const QString dashes = QString::fromUtf16(u"\u2043\u2212\u207B\u208B\u058A\u05BE\u2010\u2011\u2012\u2013\u2014\u2015\uFE63\uFF0D");
    for (size_t i = from; i < to; ++i) {
        const QString& piece = pieces.at(qsizetype(i));
        if (piece.isEmpty())
            continue;
        const QChar code = piece.at(0);
        const QString value = piece.mid(1);
        switch (code.unicode()) {
        case 'D': {
            const QString v = value.contains(QLatin1Char('\'')) ? correctDateString(value) : value;
            // The first valid date stays. A later D line replaces it only while the date so far is
            // empty or unreadable, and the record's line then moves to that D line.
            if (t.date.isEmpty() || !isDateStringValid(t.date)) {
                t.date = v;
                t.line = lineOf(i);
            }
            if (investment)
                logMessage("NSLog", LogLevel::Error, "%@", t.date);
            break;
        }
        case 'T': {
            QString total = trimWhitespace(value);
            // Looked for before the text is changed: most totals have no dash to map.
            if (!investment && std::any_of(total.cbegin(), total.cend(), [](QChar c) { return dashes.contains(c); }))
                for (QChar& c : total)
                    if (dashes.contains(c))
                        c = QLatin1Char('-');
            // Dollar and pound signs go, while the grouping commas stay: "$1,200.00" is kept as
            // "1,200.00".
            total.remove(QLatin1Char('$'));
            total.remove(QChar(0x00A3));
            t.total = total;
            break;
        }
        case 'N':
            t.number = value;
            if (investment) {
                static const std::map<QString, QString> actions{
                    {QStringLiteral("Sell"), QString::fromUtf8("\u2022Realized Gain")}, {QStringLiteral("Div"), QString::fromUtf8("\u2022Div Income")},
                    {QStringLiteral("RD"), QString::fromUtf8("\u2022Div Income")},      {QStringLiteral("II"), QString::fromUtf8("\u2022Int Income")},
                    {QStringLiteral("RI"), QString::fromUtf8("\u2022Int Income")},      {QStringLiteral("CGL"), QString::fromUtf8("\u2022Long CapGnDst")},
                    {QStringLiteral("RL"), QString::fromUtf8("\u2022Long CapGnDst")},   {QStringLiteral("CGS"), QString::fromUtf8("\u2022Short CapGnDst")},
                    {QStringLiteral("RS"), QString::fromUtf8("\u2022Short CapGnDst")}};
                const auto action = actions.find(value);
                // A known action becomes the record's category, and the break skips the cheque
                // number: "NDiv" gives "•Div Income". A later L line still overrides it. Other N
                // values go on as possible cheque numbers.
                if (action != actions.end()) {
                    t.category = action->second;
                    break;
                }
            }
            t.checkbookNumber = parseCheckBookNumber(value).value_or(QString());
            break;
        case 'P':
            if (!investment)
                t.payee = value;
            break;
        // Investment records take their payee from the Y line and ignore P; for the other records
        // it is the other way round.
        case 'Y':
            if (investment)
                t.payee = value;
            break;
        case 'M':
            t.memo = value;
            break;
        case 'L':
            t.category = value;
            break;
        case 'S':
        case 'E':
        case '$':
        case '%': {
            if (investment)
                break;
            // The first split code met in a record is the one that opens each of its splits,
            // whichever order the file writes them in. "SFood", "$-10", "SRent", "$-90" make two
            // splits, because each S starts a new one and each "$" fills the latest.
            if (splitOpener.isNull())
                splitOpener = code;
            if (code == splitOpener || t.splits->empty())
                t.splits->push_back({});
            auto& split = t.splits->back();
            if (code == QLatin1Char('S'))
                split.category = value;
            else if (code == QLatin1Char('E'))
                split.memo = value;
            else if (code == QLatin1Char('$'))
                split.amount = value;
            else
                split.percent = value;
            break;
        }
        case 'I':
            if (investment)
                t.price = value;
            break;
        case 'Q':
            if (investment)
                t.share = value;
            break;
        case 'O':
            if (investment)
                t.commission = value;
            break;
        default:
            break;
        }
    }

    // Without memo, category and payee a record needs an amount other than zero to stay: "T25.00"
    // with a date is kept, "T0.00" with a date is not.
    if (t.memo.isEmpty() && t.category.isEmpty() && t.payee.isEmpty()) {
        const double amount = t.total.isEmpty() ? 0.0 : amountValue(t.total);
        if (t.total.isEmpty() || amount == 0) {
            // A record of nothing but a date and no money: nothing to keep.
            if (!t.date.isEmpty() || !t.total.isEmpty())
                logMessage("QIF", LogLevel::Warning, "Record of %@ without amount, memo, category or payee left out", t.date);
            ++rejectedRecords;
            // The flag tells the reasons apart: false for a record without content, true for one
            // without a date.
            rejectedLines.emplace_back(t.line, false);
            // Destroys the record that t refers to, so nothing may read t after this.
            out.pop_back();
            return;
        }
    }
    if (t.date.isEmpty()) {
        // The "!Type" line and header-only blocks come here too; only real records count.
        if (!t.total.isEmpty() || !t.payee.isEmpty() || !t.memo.isEmpty()) {
            ++rejectedRecords;
            rejectedLines.emplace_back(t.line, true);
            logMessage("QIF", LogLevel::Warning, "Record of line %d has no date; it is left out", t.line);
        }
        out.pop_back();
        return;
    }
    t.payee = trimmedOf(t.payee, kPayeeTrim);
    QString category = trimWhitespace(t.category);
    // The side of the bar that holds a slash is the tag. "/Trip|Food" and "Food|/Trip" both give
    // the tag "Trip" and the category "Food"; a second bar and what follows it are ignored.
    if (category.contains(QLatin1Char('|'))) {
        const qsizetype bar = category.indexOf(QLatin1Char('|'));
        const QString first = category.left(bar);
        const QString second = category.mid(bar + 1).section(QLatin1Char('|'), 0, 0);
        if (first.contains(QLatin1Char('/'))) {
            t.tagNames = QString(first).remove(QLatin1Char('/'));
            category = second;
        } else {
            t.tagNames = QString(second).remove(QLatin1Char('/'));
            category = first;
        }
    }
    // A slash still left in the category sets the tag anew: "Food/Trip/More" gives the category
    // "Food" and the tag "Trip".
    if (category.contains(QLatin1Char('/'))) {
        const qsizetype slash = category.indexOf(QLatin1Char('/'));
        t.tagNames = category.mid(slash + 1).section(QLatin1Char('/'), 0, 0);
        category = category.left(slash);
    }
    t.category = category;
    // A category in brackets names the other account of a transfer, so the record keeps the
    // account name and no category.
    if (!category.isEmpty() && category.startsWith(QLatin1Char('[')) && category.endsWith(QLatin1Char(']'))) {
        t.transferAccountName = trimmedOf(category, kPayeeTrim);
        t.category = QString();
        // An account cannot transfer to itself, so a record that names its own account is kept as
        // an ordinary one.
        if (t.transferAccountName == accountName)
            t.transferAccountName = QString();
    }
    t.memo = trimmedOf(t.memo, kPayeeTrim);
}

// ---------------------------------------------------------------------------
// Dates and cheque numbers

QString QIFFile::firstSeparatorInDateString(const QString& text)
{
    // Letters, digits and combining marks belong to the date; the first other character is the
    // separator, "/" in "12/31'15". A text such as "20151231" has none and gives an empty string.
    for (QChar c : text)
        if (!c.isLetterOrNumber() && !c.isMark())
            return QString(c);
    return QString();
}

// Rewrites a date whose year follows an apostrophe. The text must read with the apostrophe, and
// again once the separator has taken its place; "1/5'15" then becomes "1/5/15" and, padded,
// "01/05/15". Otherwise nothing is returned and the caller keeps the text as written.
std::optional<QString> QIFFile::tryCorrectDateString(const QString& text)
{
    const QString s = firstSeparatorInDateString(text);
    if (s.isEmpty())
        return std::nullopt;
    const QStringList listA = withSeparator({"MM%@dd''yy", "MM%@dd''yyyy", "dd%@MM''yyyy", "dd%@MM''yy", "M%@d''yy", "M%@d''yyyy",
                                             "d%@M''yyyy", "d%@M''yy", "d%@M'y", "d%@M'yy", "d%@M'yyy", "M%@dd''yy", "M%@dd''yyyy",
                                             "d%@MM''yyyy", "d%@MM''yy", "MM%@d''yy", "MM%@d''yyyy", "dd%@M''yyyy", "dd%@M''yy"},
                                            s);
    const QStringList listB = withSeparator({"MM%@dd%@yy", "MM%@dd%@yyyy", "dd%@MM%@yyyy", "dd%@MM%@yy", "M%@d%@yy", "M%@d%@yyyy",
                                             "d%@M%@yyyy", "d%@M%@yy", "M%@dd%@yy", "M%@dd%@yyyy", "d%@MM%@yyyy", "d%@MM%@yy",
                                             "MM%@d%@yy", "MM%@d%@yyyy", "dd%@M%@yyyy", "dd%@M%@yy"},
                                            s);
    if (!anyReads(text, listA))
        return std::nullopt;
    QString replaced = text;
    replaced.replace(QLatin1Char('\''), s);
    if (!anyReads(replaced, listB))
        return std::nullopt;
    QStringList parts = replaced.split(s);
    for (auto& part : parts) {
        // Each piece gets at least two digits, and an empty one becomes "00".
        if (part.isEmpty())
            part = QStringLiteral("00");
        else if (part.size() == 1)
            part.prepend(QLatin1Char('0'));
    }
    return parts.join(s);
}

// The answer is kept for each text, since statements repeat their dates and each attempt tries
// many patterns. This const method writes to the object, so threads sharing one would need a lock.
QString QIFFile::correctDateString(const QString& text) const
{
    const auto cached = m_correctedDates.constFind(text);
    if (cached != m_correctedDates.constEnd())
        return cached.value();
    const QString result = tryCorrectDateString(text).value_or(text);
    m_correctedDates.insert(text, result);
    return result;
}

// Answers whether the date can be read, not which pattern reads it. It first works out the places
// of year, month and day from the size of the numbers, and when that settles nothing it tries the
// list of readerDateFormats.
bool QIFFile::isDateStringValid(const QString& original) const
{
    const auto cached = m_validDates.constFind(original);
    if (cached != m_validDates.constEnd())
        return cached.value();
    QString text = original;
    QString sep;
    // Apostrophe dates are tested with their blanks turned into zeros, so "1/ 5'15" is tried as
    // "1/05'15". If that reads, apostrophes and dots become "/" and the rest of the method sees a
    // single separator.
    if (text.contains(QLatin1Char('\'')) && (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('.')))) {
        QString test = text;
        test.replace(QLatin1Char(' '), QLatin1Char('0'));
        static const QStringList apostrophe{QStringLiteral("MM/dd''yy"),   QStringLiteral("dd/MM''yy"),   QStringLiteral("dd.MM''yyyy"),
                                            QStringLiteral("dd/MM''yyyy"), QStringLiteral("dd.MM''yy"),   QStringLiteral("MM.dd''yyyy"),
                                            QStringLiteral("MM/dd''yyyy"), QStringLiteral("MM.dd''yy")};
        if (anyReads(test, apostrophe)) {
            text = test;
            text.replace(QLatin1Char('\''), QLatin1Char('/'));
            text.replace(QLatin1Char('.'), QLatin1Char('/'));
            sep = QStringLiteral("/");
        }
    }
    if (sep.isEmpty())
        sep = firstSeparatorInDateString(text);
    bool valid = false;
    bool decided = false;
    if (!text.isEmpty() && !sep.isEmpty()) {
        const QStringList parts = text.split(sep);
        int year = -1, day = -1;
        // The year is the first piece longer than two characters or above 31. In "31/12/2015" that
        // is piece 2; "12/31/15" has none, so such a date is left to the pattern list.
        for (int k = 0; k < parts.size() && year < 0; ++k)
            if (parts.at(k).size() > 2 || import_amounts::leadingInteger(parts.at(k)) > 31)
                year = int(parts.indexOf(parts.at(k)));
        // The day is the first other piece of 13 or more, which can be no month. "05/06/2015" has
        // none and goes to the pattern list as well.
        for (int k = 0; k < parts.size() && day < 0; ++k)
            if (k != year && import_amounts::leadingInteger(parts.at(k)) >= 13)
                day = int(parts.indexOf(parts.at(k)));
        // The places 0, 1 and 2 add up to 3, so the month has the one left over. For "31/12/2015"
        // it is 3 - 2 - 0 = 1, which gives "dd/MM/yyyy". The test below refuses places that were
        // not found or lie beyond the third piece.
        const int month = 3 - year - day;
        if (year >= 0 && day >= 0 && year <= 2 && day <= 2 && year != day && month >= 0 && month <= 2 && month != year && month != day) {
            QString parts3[3];
            parts3[year] = QStringLiteral("yyyy");
            parts3[month] = QStringLiteral("MM");
            parts3[day] = QStringLiteral("dd");
            const QString pattern = parts3[0] + sep + parts3[1] + sep + parts3[2];
            logMessage("General", LogLevel::Info, "Date format detected:'%@', separator:'%@'", pattern, sep);
            if (recalculateDateUsingFormat(pattern, text)) {
                valid = true;
                decided = true;
            } else {
                logMessage("General", LogLevel::Info, "Calculated date format is wrong: not all transactions dates were converted.");
            }
        }
    } else if (!text.isEmpty()) {
        logMessage("Importer", LogLevel::Error, "error parsing the date format or the date separator");
    }
    // Reached as well when the pattern worked out above did not read the text, or when the text
    // has no separator.
    if (!decided) {
        for (const auto& pattern : readerDateFormats(sep)) {
            if (isDateFormatAcceptableForText(pattern, text, sep) && (sep.isEmpty() || pattern.contains(sep) || true)) {
                valid = true;
                break;
            }
        }
    }
    // Stored under the text as it came in, not the rewritten one, because that is what the look-up
    // at the top uses.
    m_validDates.insert(original, valid);
    return valid;
}

// A value that is a number is taken whole. One of fewer than 4 characters that is not gives its
// digits, so "#12" yields "12", while "ATM" has none and yields nothing. Longer texts that are no
// number yield nothing either.
std::optional<QString> QIFFile::parseCheckBookNumber(const QString& value)
{
    QString candidate;
    if (numberValue(value)) {
        candidate = value;
    } else if (value.size() < 4) {
        for (QChar c : value)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                candidate.append(c);
        if (candidate.isEmpty())
            candidate = value;
    }
    if (!candidate.isEmpty() && numberValue(candidate))
        return candidate;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The passes over the records

void QIFFile::extractCategoryList(const QStringList& lines)
{
    // The category section runs from the first "!Type:Cat" line to the next "!Account" line or the
    // end of the file.
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(QLatin1String("!Type:Cat"))) {
            start = i;
            break;
        }
    if (start < 0) {
        logMessage("QIF", LogLevel::Error, "qif_test: No categories!");
    } else {
        // Kept across entries: one without an N line repeats the name before it, or the single
        // blank if it is the first.
        QString currentName = QStringLiteral(" ");
        QStringList entry;
        for (qsizetype i = start; i < lines.size(); ++i) {
            if (i > start && lines.at(i).contains(QLatin1String("!Account")))
                break;
            if (lines.at(i) != QLatin1String("^")) {
                entry.append(lines.at(i));
                continue;
            }
            for (const auto& piece : entry)
                if (piece.startsWith(QLatin1Char('N')))
                    currentName = piece.mid(1);
            categories.append(currentName);
            entry.clear();
        }
    }
    // Accounts join the list in brackets, the notation a transfer uses for its category, so
    // extractAccounts must have run before.
    for (const auto& account : accounts)
        categories.append(QStringLiteral("[%1]").arg(account.acctName));
}

// Gathers the categories and payees in use and tidies the records on the way: splits lose their
// tags, and payees take one spelling. The lists are stored at the very end, so a return of false
// stores none of them.
bool QIFFile::extractTransactionsCategoriesAndPayees()
{
    // A name to the kinds it is used with (bit 1 expense, bit 2 income): a
    // name booked on expenses and on incomes gets a category of each kind.
    QHash<QString, int> kinds;
    QHash<QString, QString> payeesByFold;
    QStringList payees;
    for (auto& account : accounts) {
        if (!account.transactions)
            continue;
        for (auto& t : *account.transactions) {
            // The record's kind, which the commit files its category under.
            int kind;
            // The sign is looked for in the text first. Totals of investment records keep their
            // dashes as written, hence the test for the en dash. A total of zero counts as income.
            if (t.total.startsWith(QLatin1Char('-')) || t.total.startsWith(QChar(0x2013)))
                kind = 1;
            else
                kind = import_amounts::plainDecimalValue(t.total) >= 0 ? 2 : 1;
            if (!trimWhitespace(t.category).isEmpty()) {
                if (t.total.isEmpty())
                    return false;
                kinds[t.category] |= kind;
            }
            if (t.splits) {
                for (auto& split : *t.splits) {
                    split.category = splitCategoryName(split.category);
                    const QString trimmed = trimWhitespace(split.category);
                    // A split in brackets is a transfer to an account, not a category.
                    if (trimmed.isEmpty() || isBracketed(trimmed))
                        continue;
                    // A split line is stored by its own sign: the lines of
                    // the other sign become a record of their own.
                    kinds[split.category] |= amountValue(split.amount) < 0 ? 1 : 2;
                }
            }
            const QString payee = trimWhitespace(t.payee);
            if (!payee.isEmpty()) {
                // Payees that differ in case alone are one payee, spelled as first met: after
                // "Bakery", a record of "BAKERY" is changed to "Bakery".
                const QString fold = payee.toCaseFolded();
                const auto known = payeesByFold.constFind(fold);
                if (known != payeesByFold.constEnd()) {
                    if (known.value() != payee)
                        logMessage("Import", LogLevel::Info, "Skip duplicated payee with different letters case: '%@'", known.value());
                    t.payee = known.value();
                } else {
                    payeesByFold.insert(fold, payee);
                    payees.append(payee);
                }
            }
        }
    }
    QStringList names;
    names.reserve(kinds.size());
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        names.append(it.key());
    // In code-unit order first, as the stable sort below expects its ties.
    std::sort(names.begin(), names.end());
    // By the case-folded name, then by the name; each name is folded once.
    auto sortIgnoringCase = [](QStringList& list) {
        std::vector<std::pair<QString, QString>> keyed;  // folded, name
        keyed.reserve(size_t(list.size()));
        for (const QString& name : list)
            keyed.emplace_back(name.toCaseFolded(), name);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            const int c = a.first.localeAwareCompare(b.first);
            return c != 0 ? c < 0 : a.second.localeAwareCompare(b.second) < 0;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            list[qsizetype(i)] = std::move(keyed[i].second);
    };
    sortIgnoringCase(names);
    sortIgnoringCase(payees);
    QStringList listed;
    std::vector<int> types;
    for (const auto& name : names) {
        // Expense comes before income, and a name used for both is listed twice in a row. "Food"
        // with kinds 3 gives "Food", "Food" with the types 1 and 2, so the two lists must be read
        // by the same index.
        for (const int kind : {1, 2}) {
            if (kinds.value(name) & kind) {
                listed.append(name);
                types.push_back(kind);
            }
        }
    }
    transactionsCategories = listed;
    transactionsCategoriesTypes = types;
    transactionsPayees = payees;
    return true;
}

// Works in three steps whose order matters. It collects the account names that transfers mention,
// then drops the later side of transfers written in both accounts, and adds the missing accounts
// at the end, as the pairing holds positions in the account list.
void QIFFile::extractTransferAccounts()
{
    QStringList names;
    QSet<QString> known;
    for (const auto& account : accounts)
        known.insert(account.acctName);
    // Takes each name once, in the order met, and passes over the accounts the file already has.
    auto note = [&](const QString& name) {
        if (name.isEmpty() || known.contains(name))
            return;
        known.insert(name);
        names.append(name);
    };
    for (const auto& account : accounts) {
        if (!account.transactions)
            continue;
        for (const auto& t : *account.transactions) {
            if (!t.transferAccountName.isNull())
                note(t.transferAccountName);
            if (!t.splits)
                continue;
            for (const auto& split : *t.splits) {
                // The tag is cut off here again, because the category pass may have stopped early
                // and left later splits as they were.
                const QString name = trimWhitespace(splitCategoryName(split.category));
                if (name.size() > 2 && isBracketed(name))
                    note(name.mid(1, name.size() - 2));
            }
        }
    }

    // The two sides of one transfer written in both accounts: the side read
    // later goes. Each record is keyed by who sent to whom, when and how much,
    // so the pairing is one look-up per record.
    struct Listed {
        // Positions in accounts and in that account's records. They hold only while neither list
        // changes.
        size_t account;
        size_t record;
    };
    std::vector<Listed> listed;
    for (size_t a = 0; a < accounts.size(); ++a) {
        if (!accounts[a].transactions)
            continue;
        for (size_t r = 0; r < accounts[a].transactions->size(); ++r)
            if (!(*accounts[a].transactions)[r].transferAccountName.isEmpty())
                listed.push_back({a, r});
    }
    // The character 0x1f keeps the parts apart, so the names "A" and "BC" do not give the same key
    // as "AB" and "C". Both callers pass the amount in millionths, and the dates must match as
    // text.
    auto keyOf = [&](const QString& from, const QString& to, const QString& date, long long cents) {
        return from + QChar(0x1f) + to + QChar(0x1f) + date + QChar(0x1f) + QString::number(cents);
    };
    // The amount in millionths; none beyond what the key holds (such an
    // amount is no money the store keeps: the record is refused later, and
    // pairs with nothing here).
    auto micro = [](double v) -> std::optional<long long> {
        const double scaled = std::round(v * 1e6);
        // Written as a negated comparison so that a NaN is refused too. The limit stays well below
        // what a long long holds, so adding or taking 1 in the search below cannot overflow.
        if (!(std::abs(scaled) < 4e18))
            return std::nullopt;
        return (long long)scaled;
    };
    QHash<QString, std::vector<size_t>> byKey;  // listed positions, ascending
    for (size_t p = 0; p < listed.size(); ++p) {
        const auto& t = (*accounts[listed[p].account].transactions)[listed[p].record];
        // Positions are added in rising order, which the binary search below relies on.
        if (const auto millionths = micro(import_amounts::plainDecimalValue(t.total)))
            byKey[keyOf(accounts[listed[p].account].acctName, t.transferAccountName, t.date, *millionths)].push_back(p);
    }
    std::vector<bool> removed(listed.size(), false);
    for (size_t p = 0; p < listed.size(); ++p) {
        const auto& t = (*accounts[listed[p].account].transactions)[listed[p].record];
        const double amount = import_amounts::plainDecimalValue(t.total);
        const auto opposite = micro(-amount);
        if (!opposite)
            continue;
        size_t match = listed.size();
        // The other side has the accounts exchanged and the opposite amount: -100 from Checking to
        // Savings looks for Savings to Checking with 100000000 millionths. The neighbouring values
        // are tried as well, since rounding can move an amount by one.
        for (long long delta : {-1LL, 0LL, 1LL}) {
            const auto it = byKey.constFind(keyOf(t.transferAccountName, accounts[listed[p].account].acctName, t.date, *opposite + delta));
            if (it == byKey.constEnd())
                continue;
            const auto& positions = it.value();
            // Only records listed after this one are considered, so it is the side read later that
            // goes and a record never pairs with itself.
            const auto later = std::upper_bound(positions.begin(), positions.end(), p);
            for (auto q = later; q != positions.end(); ++q) {
                const auto& other = (*accounts[listed[*q].account].transactions)[listed[*q].record];
                // The neighbouring keys let in amounts up to about two millionths off, so the
                // amounts themselves are compared once more.
                if (std::abs(amount + import_amounts::plainDecimalValue(other.total)) < 0.000001) {
                    match = std::min(match, *q);
                    break;
                }
            }
        }
        if (match < listed.size())
            removed[match] = true;
    }
    // Marks by account and record, so that the loop below can test each record by its own index.
    std::vector<std::vector<bool>> drop(accounts.size());
    for (size_t a = 0; a < accounts.size(); ++a)
        if (accounts[a].transactions)
            drop[a].assign(accounts[a].transactions->size(), false);
    for (size_t p = 0; p < listed.size(); ++p)
        if (removed[p])
            drop[listed[p].account][listed[p].record] = true;
    // The kept records close up in place, in their order.
    for (size_t a = 0; a < accounts.size(); ++a) {
        if (!accounts[a].transactions)
            continue;
        auto& list = *accounts[a].transactions;
        size_t kept = 0;
        for (size_t r = 0; r < list.size(); ++r) {
            if (drop[a][r])
                continue;
            // Until the first dropped record both indexes are equal, and moving a record onto
            // itself is avoided.
            if (kept != r)
                list[kept] = std::move(list[r]);
            ++kept;
        }
        list.erase(list.begin() + qsizetype(kept), list.end());
    }

    std::vector<QIFAccount> placeholders;
    for (const auto& name : names)
        placeholders.emplace_back(name, QString(), QString());
    // The new accounts go in front, in the order their names were met. This shifts the position of
    // each account read from the file, so nothing after it may use the positions gathered above.
    accounts.insert(accounts.begin(), std::make_move_iterator(placeholders.begin()), std::make_move_iterator(placeholders.end()));
}
