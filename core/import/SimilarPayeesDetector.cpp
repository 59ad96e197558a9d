/*
 * Shortens a payee name to a part it shares with payee names from the database or from the file.
 * nilOrCommonPartOfPayeeName first looks for a database name inside the payee name, then has
 * commonPartAmong compare it pair by pair with the other names, and last discards a part that more
 * than half of the file's other names begin with. The pairwise rules work on words split at spaces
 * and on whether a word is made of digits. Lists are put longest first there, so the more specific
 * name is met first. The shared instance guards the pairwise comparison with its lock.
 */
#include "core/import/SimilarPayeesDetector.h"

#include <algorithm>
#include <memory>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

namespace {

QStringList wordsOf(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool isDigitWordChar(QChar c)
{
    // Marks such as "#1204" or "12.50" count as digit words, and so does a lone "," or "#".
    return c.isDigit() || c == QLatin1Char('#') || c == QLatin1Char('.') || c == QLatin1Char(',');
}

bool isDigitWord(const QString& word)
{
    return std::all_of(word.begin(), word.end(), isDigitWordChar);
}

// The words of a text as the ICU word boundaries find them: punctuation and
// spaces are not part of a word.
QStringList linguisticWordsOf(const QString& text)
{
    // One iterator per thread, since setText changes it. If ICU cannot make one, the null is kept
    // for that thread and words are split at spaces instead.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    QStringList out;
    if (!iterator)
        return wordsOf(text);
    // The iterator refers to this string while it walks, so it has to outlive the loop. ICU's
    // offsets count UTF-16 units, as QString's do, and fit mid directly.
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    iterator->setText(u);
    int32_t start = iterator->first();
    // The rule status belongs to the piece that ends at end, so it is asked for before the next
    // step. "ATM, Main St" gives "ATM", "Main" and "St".
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        if (iterator->getRuleStatus() != UBRK_WORD_NONE)
            out.append(text.mid(start, end - start));
    return out;
}

QStringList sortedLongestFirst(const QStringList& names)
{
    const auto longer = [](const QString& a, const QString& b) { return a.size() > b.size(); };
    // Callers that ask many times over the same lists keep them in this
    // order; such a list is shared, not copied (the check reads it through
    // const iterators, which leave it shared).
    if (std::is_sorted(names.cbegin(), names.cend(), longer))
        return names;
    QStringList sorted = names;
    std::stable_sort(sorted.begin(), sorted.end(), longer);
    return sorted;
}

// The names with no-break spaces read as spaces; a list without any is
// shared, not copied.
QStringList withPlainSpaces(const QStringList& names)
{
    const auto hasNoBreakSpace = [](const QString& n) { return n.contains(QChar(0x00A0)); };
    if (std::none_of(names.cbegin(), names.cend(), hasNoBreakSpace))
        return names;
    QStringList folded = names;
    for (auto& name : folded)
        name.replace(QChar(0x00A0), QLatin1Char(' '));
    return folded;
}

} // namespace

SimilarPayeesDetector& SimilarPayeesDetector::sharedInstance()
{
    // A function-local static is made once even when two threads ask at once.
    static SimilarPayeesDetector* instance = new SimilarPayeesDetector();
    return *instance;
}

std::optional<QString> SimilarPayeesDetector::nilOrCommonPartOfPayeeName(const QString& payeeName, const QStringList& fileNames,
                                                                         const QStringList& dbNames)
{
    const QStringList sortedFile = sortedLongestFirst(fileNames);
    // Database names are folded to plain spaces before matching, so a name returned from this list
    // has plain spaces even where the stored one has no-break spaces.
    const QStringList sortedDB = sortedLongestFirst(withPlainSpaces(dbNames));

    std::optional<QStringList> rawWords;
    for (const auto& existing : sortedDB) {
        // A database name longer than three characters may sit anywhere in the payee name and is
        // returned in its own spelling; a shorter one must equal a whole word, so "BP" matches "BP
        // 123" but not "BPX 123".
        if (existing.size() > 3) {
            if (payeeName.contains(existing, Qt::CaseInsensitive))
                return existing;
            continue;
        }
        if (!rawWords)
            rawWords = linguisticWordsOf(payeeName);
        for (const auto& word : *rawWords)
            if (word.compare(existing, Qt::CaseInsensitive) == 0)
                return existing;
    }

    // The other names are the lists without the name itself; they are read
    // in place (an import asks once per row over lists of the whole batch).
    const std::optional<QString> common = commonPartAmong(sortedFile, sortedDB, payeeName, &payeeName);
    if (!common || common->isEmpty())
        return std::nullopt;
    // With 4 or 5 other names, others / 2 is 2, so a part that 3 of them begin with is dropped.
    // With no other names 0 > 0 fails and the part is kept.
    qsizetype others = 0;
    qsizetype beginning = 0;
    for (const QString& n : sortedFile) {
        if (n == payeeName)
            continue;
        ++others;
        beginning += n.startsWith(*common) ? 1 : 0;
    }
    // A part that most of the file's names begin with says nothing about this one.
    if (beginning > others / 2)
        return std::nullopt;
    return common;
}

QString SimilarPayeesDetector::theSamePayeeNameOrCommonPartOfPayeeName(const QString& payeeName, const QStringList& fileNames,
                                                                       const QStringList& dbNames)
{
    return nilOrCommonPartOfPayeeName(payeeName, fileNames, dbNames).value_or(payeeName);
}

std::optional<QString> SimilarPayeesDetector::commonPartAmongPayeeNamesFromFile(const QStringList& fileNames, const QStringList& dbNames,
                                                                                const QString& name)
{
    return commonPartAmong(fileNames, dbNames, name);
}

std::optional<QString> SimilarPayeesDetector::commonPartAmong(const QStringList& fileNames, const QStringList& dbNames, const QString& name,
                                                              const QString* passedOver)
{
    // Held for the whole comparison; std::mutex is not recursive, so nothing called below may come
    // back to this method.
    std::lock_guard<std::mutex> guard(m_lock);
    const auto counted = [passedOver](const QString& n) { return !passedOver || n != *passedOver; };
    if (name.isNull() || (std::none_of(fileNames.cbegin(), fileNames.cend(), counted) && std::none_of(dbNames.cbegin(), dbNames.cend(), counted)))
        return std::nullopt;
    QString result = QStringLiteral("");
    // Database names go first, and here the part grows: "Shell" followed by "Shell Oil" ends as
    // "Shell Oil".
    for (const auto& other : dbNames) {
        if (!counted(other))
            continue;
        const auto c = commonPartOfPayeeNameAmongFirstPayeeName(name, other);
        // A later, longer part that includes the earlier one replaces it.
        if (c && (result.isEmpty() || c->contains(result)))
            result = *c;
    }
    // File names count when the database gave no part, and here it shrinks: "Shop Main St"
    // followed by "Shop Main" ends as "Shop Main".
    if (result.isEmpty()) {
        for (const auto& other : fileNames) {
            if (!counted(other))
                continue;
            const auto c = commonPartOfPayeeNameAmongFirstPayeeName(name, other);
            // A later part that lies inside the earlier one replaces it.
            if (c && (result.isEmpty() || result.contains(*c)))
                result = *c;
        }
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QString> SimilarPayeesDetector::commonPartOfPayeeNameAmongFirstPayeeName(const QString& name, const QString& other) const
{
    // Three rules in order. The first takes a name of at least four characters found inside this
    // one, in the other name's spelling.
    if (other.size() >= 4 && name.contains(other, Qt::CaseInsensitive))
        return other;
    if (name.size() >= 20 && other.size() >= 20) {
        // Second rule: an opening of 20 or more characters equal but for case, in the first name's
        // spelling; it may end in the middle of a word.
        qsizetype n = 0;
        const qsizetype limit = std::min(name.size(), other.size());
        while (n < limit && QStringView(name).mid(n, 1).compare(QStringView(other).mid(n, 1), Qt::CaseInsensitive) == 0)
            ++n;
        if (n > 19)
            return name.left(n);
    }
    if (!thereIsDigitSubstringAfterNonDigitSubstringInFirstPayeeName(name, other))
        return std::nullopt;
    // Third rule: the shared words must be followed by digits in both names. "Store 12 A" and
    // "Store 45 B" give "Store"; "Big Shop 12" and "Big Mart 45" share "Big", but "Shop" and
    // "Mart" come next, so they give nothing.
    std::optional<QString> common = commonPartOfPayeeNameInFirstPayeeName(name, other, true);
    bool digitsFollow = thereIsDigitSubstringAfterLastNondigitSubstringInCommonPartOfPayeeName(*common, name, other);
    if (!digitsFollow) {
        const qint64 index = indexOfFirstDigitSubstringAfterLastNonDigitSubstringInString(*common);
        common = stringFormedFromFirstSeparatedBySpaceSubstringsCount(index, *common);
        digitsFollow = common && thereIsDigitSubstringAfterLastNondigitSubstringInCommonPartOfPayeeName(*common, name, other);
    }
    if (digitsFollow && common && !common->isEmpty())
        return common;
    return std::nullopt;
}

bool SimilarPayeesDetector::thereIsDigitSubstringAfterNonDigitSubstringInFirstPayeeName(const QString& first, const QString& second) const
{
    const QStringList a = wordsOf(first), b = wordsOf(second);
    // Words are compared by position. Digits at the start of both names are stepped over; a digit
    // word opposite an ordinary one ends the search with false.
    bool afterWords = false;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        const bool da = isDigitWord(a.at(i)), db = isDigitWord(b.at(i));
        if (!da && !db)
            afterWords = true;
        else if (da != db)
            return false;
        else if (afterWords)
            return true;
    }
    return false;
}

QString SimilarPayeesDetector::commonPartOfPayeeNameInFirstPayeeName(const QString& first, const QString& second, bool withoutDigits) const
{
    const QStringList a = wordsOf(first), b = wordsOf(second);
    QString result = QStringLiteral("");
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        // The first name's word must contain the second's, case included, and the first shared
        // word is taken from the second name: "Stores North 12" with "Store North 15" gives "Store
        // North".
        if (!a.at(i).contains(b.at(i)))
            break;
        if (result.isEmpty()) {
            result = b.at(i);
        } else {
            if (withoutDigits && isDigitWord(a.at(i)))
                break;
            result += QLatin1Char(' ') + a.at(i);
        }
    }
    return result;
}

bool SimilarPayeesDetector::thereIsDigitSubstringAfterLastNondigitSubstringInCommonPartOfPayeeName(const QString& commonPart,
                                                                                                 const QString& first,
                                                                                                 const QString& second) const
{
    const qsizetype k = wordsOf(commonPart).size();
    const QStringList a = wordsOf(first), b = wordsOf(second);
    if (k < 1 || k >= a.size() || k >= b.size())
        return false;
    return isDigitWord(a.at(k)) && isDigitWord(b.at(k));
}

qint64 SimilarPayeesDetector::indexOfFirstDigitSubstringAfterLastNonDigitSubstringInString(const QString& text) const
{
    const QStringList w = wordsOf(text);
    // Searched from the end: "Shop 12 Main 7 8" gives 3, the place of "7", the last digit word
    // that follows an ordinary one.
    if (w.size() >= 2)
        for (qsizetype i = w.size() - 1; i >= 1; --i)
            if (isDigitWord(w.at(i)) && !isDigitWord(w.at(i - 1)))
                return i;
    return NSNotFound;
}

std::optional<QString> SimilarPayeesDetector::stringFormedFromFirstSeparatedBySpaceSubstringsCount(qint64 count, const QString& text) const
{
    const QStringList w = wordsOf(text);
    // NSNotFound falls outside the word count and comes back as nothing; a count of 0 gives an
    // empty string instead.
    if (count < 0 || count > w.size())
        return std::nullopt;
    return count == 0 ? QStringLiteral("") : QStringList(w.mid(0, count)).join(QLatin1Char(' '));
}

QString SimilarPayeesDetector::commonPartOfPayeeNameWithoutAllDigitSubstringsFromLastNonDigitSubstring(const QString& text) const
{
    // Trailing digit words go, inner ones stay: "Shop 12 Main 7 8" becomes "Shop 12 Main".
    QStringList w = wordsOf(text);
    while (!w.isEmpty() && isDigitWord(w.last()))
        w.removeLast();
    return w.isEmpty() ? QStringLiteral("") : w.join(QLatin1Char(' '));
}

QStringList SimilarPayeesDetector::arrayOfPayeeNamesAmongArray(const QStringList& names, const QString& without)
{
    QStringList out;
    out.reserve(names.size());
    for (const auto& n : names)
        if (n != without)
            out.append(n);
    return out;
}

std::optional<QStringList> SimilarPayeesDetector::componentsOfString(const QString& text, const QString& separator)
{
    if (text.isNull() || separator.isNull())
        return std::nullopt;
    // Repeated spaces leave no empty parts, while other separators keep them: "a,,b" split at ","
    // has three parts, the middle one empty.
    if (separator == QLatin1String(" "))
        return stringsExcludingSpaces(text.split(QLatin1Char(' ')));
    return text.split(separator);
}

QStringList SimilarPayeesDetector::stringsExcludingSpaces(const QStringList& texts)
{
    QStringList out;
    for (const auto& t : texts)
        if (!t.isEmpty())
            out.append(t);
    return out;
}

bool SimilarPayeesDetector::isDigitString(const QString& text) const
{
    // An empty text counts as digits, because no character in it fails the test.
    return isDigitWord(text);
}
