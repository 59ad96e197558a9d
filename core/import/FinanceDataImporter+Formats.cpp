// Finding out a file's date and amount conventions and re-reading every
// date and amount of the records in them.
#include "core/import/FinanceDataImporterBase.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/import/ImportAmounts.h"
#include "core/import/ImportDates.h"
#include "platform/foundation/Locale.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QSet>

namespace {

// Dates written with an apostrophe before the year (03/15'21).
const QStringList& apostropheYearPatterns()
{
    static const QStringList patterns{
        QStringLiteral("MM/dd''yy"),   QStringLiteral("dd/MM''yy"),   QStringLiteral("dd.MM''yyyy"),
        QStringLiteral("dd/MM''yyyy"), QStringLiteral("dd.MM''yy"),   QStringLiteral("MM.dd''yyyy"),
        QStringLiteral("MM/dd''yyyy"), QStringLiteral("MM.dd''yy"),   QStringLiteral("MM-dd''yyyy"),
    };
    return patterns;
}

// A separator of an amount text: anything but a digit, a sign or the en dash.
bool isAmountSeparator(QChar c)
{
    return !isDecimalDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('-') && c != QChar(0x2013);
}

} // namespace

QStringList FinanceDataImporterBase::dateFormatsWithSeparator(const QString& separator)
{
    const QString s = separator;
    QStringList out;
    for (const char* p : {"MM%1dd%1yyyy", "dd%1MM%1yyyy", "yyyy%1dd%1MM", "yyyy%1MM%1dd", "dd%1MM%1yy", "MM%1dd%1yy",
                          "yy%1dd%1MM", "yy%1MM%1dd"})
        out.append(QString::fromLatin1(p).arg(s));
    for (const char* p : {"yyMMdd", "yyddMM", "MMddyyyy", "ddMMyyyy", "yyyyMMdd", "yyyyddMM", "MM/dd'yy", "dd/MM'yy",
                          "dd.MM'yyyy", "dd/MM'yyyy", "dd.MM'yy", "MM.dd'yyyy", "MM/dd'yyyy", "MM.dd'yy", "MMM dd, yyyy"})
        out.append(QString::fromLatin1(p));
    return out;
}

void FinanceDataImporterBase::findoutDateFormatAndRecalculateTransactionsDates()
{
    // 1. The separator: the first character that is not a letter or a digit.
    bool apostropheDateSeen = false;
    if (m_transactionsDatesSeparator.isEmpty()) {
        for (const auto& account : m_accountsArray) {
            for (const auto& t : account->transactionsArray) {
                const QString text = t->dateStr();
                if (text.contains(QLatin1Char('\'')) &&
                    (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('.')) || text.contains(QLatin1Char('-')))) {
                    QString test = text;
                    test.replace(QLatin1Char(' '), QLatin1Char('0'));
                    for (const auto& pattern : apostropheYearPatterns()) {
                        if (DateHelper::dateFromString(test, pattern)) {
                            apostropheDateSeen = true;
                            break;
                        }
                    }
                    if (apostropheDateSeen)
                        break;
                }
                for (QChar c : text) {
                    if (!c.isLetterOrNumber()) {
                        m_transactionsDatesSeparator = QString(c);
                        break;
                    }
                }
                if (!m_transactionsDatesSeparator.isEmpty())
                    break;
            }
            if (apostropheDateSeen || !m_transactionsDatesSeparator.isEmpty())
                break;
        }
    }

    // 2. Apostrophe years: every date text becomes slash-separated.
    if (apostropheDateSeen) {
        forEachTransaction([](const FDIAccountPtr&, const FDITransactionPtr& t) {
            QString text = t->dateStr();
            text.replace(QLatin1Char(' '), QLatin1Char('0'));
            text.replace(QLatin1Char('\''), QLatin1Char('/'));
            text.replace(QLatin1Char('.'), QLatin1Char('/'));
            text.replace(QLatin1Char('-'), QLatin1Char('/'));
            t->setDateStr(text, t->dateStrFormats());
        });
        m_transactionsDatesFormat.clear();
        m_transactionsDatesSeparator = QStringLiteral("/");
    }

    // 3. The year and day positions, carried over from one date to the next.
    int year = -1;
    int day = -1;
    bool done = false;
    for (const auto& account : m_accountsArray) {
        for (const auto& t : account->transactionsArray) {
            const QString text = t->dateStr();
            if (text.isEmpty())
                continue;
            if (m_transactionsDatesSeparator.isEmpty()) {
                logMessage("Importer", LogLevel::Error, "error parsing the date format or the date separator");
                continue;
            }
            const QStringList parts = text.split(m_transactionsDatesSeparator);
            for (int k = 0; k < parts.size(); ++k) {
                if (year >= 0 && k == year)
                    continue;
                const QString& part = parts.at(k);
                const long long value = import_amounts::leadingInteger(part);
                if (year < 0 && (part.size() > 2 || value > 31))
                    year = int(parts.indexOf(part));
                else if (day < 0 && value >= 13)
                    day = int(parts.indexOf(part));
            }
            if (year >= 0 && day >= 0) {
                done = true;
                break;
            }
        }
        if (done)
            break;
    }

    // 4. The pattern of the three slots.
    const int month = 3 - year - day;
    const bool slotsFit = done && year <= 2 && day <= 2 && year != day && month >= 0 && month <= 2 && month != year && month != day;
    if (!slotsFit) {
        // Positions beyond three slots (dates of four or more parts) give no pattern.
        m_transactionsDatesFormat.clear();
        return;
    }
    QString parts3[3];
    parts3[year] = QStringLiteral("yyyy");
    parts3[month] = QStringLiteral("MM");
    parts3[day] = QStringLiteral("dd");
    const QString& sep = m_transactionsDatesSeparator;
    const QString pattern = parts3[0] + sep + parts3[1] + sep + parts3[2];
    m_transactionsDatesFormat = QStringList{pattern};
    logMessage("General", LogLevel::Info, "Date format detected:'%@', separator:'%@'", m_transactionsDatesFormat.join(QLatin1Char(',')), sep);
    if (!recalculateDatesUsingFormat(pattern)) {
        logMessage("General", LogLevel::Info, "Calculated date format is wrong: not all transactions dates were converted.");
        m_transactionsDatesFormat.clear();
    }
}

bool FinanceDataImporterBase::recalculateDatesUsingFormat(const QString& pattern)
{
    const QString pm = DateHelper::getPMFormatForLocale(Locale::currentLocaleIdentifier(), nullptr);
    const QString full = pattern + QStringLiteral(" HH:mm a");
    const QString noonSuffix = QStringLiteral(" 12:00 ") + pm;
    // A statement has many records of a day: each text (with the record's own
    // pattern, which a failed reading falls back on) is read once.
    QHash<QString, Date> read;
    // A plain text is read without the pattern reader once a first one was
    // read the same both ways (the locale's noon marker and zone are the
    // reader's own).
    const PlainDateReader plain(pattern);
    bool plainAgrees = false, plainChecked = false;
    auto readAtNoon = [&](const QString& text) -> OptionalDate {
        const OptionalDate quick = plainChecked && !plainAgrees ? OptionalDate() : plain.read(text, true);
        if (quick && plainAgrees)
            return quick;
        const OptionalDate date = DateHelper::dateFromString(text + noonSuffix, full);
        if (quick) {
            plainChecked = true;
            plainAgrees = date && *date == *quick;
        }
        return date;
    };
    for (const auto& account : m_accountsArray) {
        for (const auto& t : account->transactionsArray) {
            const QString text = t->dateStr();
            t->hasImpossibleDate = false;
            // A trusted plain reading is what every other way would answer.
            if (plainAgrees) {
                if (const OptionalDate quick = plain.read(text, true)) {
                    t->setDate(quick);
                    continue;
                }
            }
            const QString key = t->dateStrFormats().isEmpty() ? text : text + QChar(0x1f) + t->dateStrFormats().last();
            if (const auto known = read.constFind(key); known != read.constEnd()) {
                t->setDate(*known);
                continue;
            }
            t->setDate(readAtNoon(text));
            if (!t->date())
                t->setDate(DateHelper::dateFromString(text + QStringLiteral(" 12:00"), full));
            if (const OptionalDate date = t->date()) {
                read.insert(key, *date);
                continue;
            }
            // A day the calendar lacks is the record's error, not the format's.
            if (isImpossibleDate(text, pattern)) {
                t->hasImpossibleDate = true;
                logMessage("Import", LogLevel::Warning, "The date '%@' of line %d does not exist in the format '%@'", text, t->sourceLine,
                           pattern);
                continue;
            }
            // Put the pattern's own separators in place of the text's.
            QList<int> textSeparators;
            for (int i = 0; i < text.size() && textSeparators.size() < 2; ++i)
                if (!isDecimalDigit(text.at(i)))
                    textSeparators.append(i);
            QList<QChar> patternSeparators;
            for (QChar c : full) {
                if (patternSeparators.size() == 2)
                    break;
                const QChar lower = c.toLower();
                if (lower != QLatin1Char('d') && lower != QLatin1Char('m') && lower != QLatin1Char('y'))
                    patternSeparators.append(c);
            }
            if (textSeparators.size() < 2 || patternSeparators.size() < 2)
                return false;
            QString repaired = text;
            repaired[textSeparators[0]] = patternSeparators[0];
            repaired[textSeparators[1]] = patternSeparators[1];
            repaired += noonSuffix;
            t->setDate(DateHelper::dateFromString(repaired, full));
            if (!t->date())
                return false;
            t->setDateStr(repaired, t->dateStrFormats());
        }
    }
    return true;
}

bool FinanceDataImporterBase::isImpossibleDate(const QString& text, const QString& pattern)
{
    // The pattern's fields in order, and the text's digit groups in order.
    QStringList fields;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        qsizetype j = i;
        while (j < pattern.size() && pattern.at(j) == c)
            ++j;
        if (c == QLatin1Char('y') || c == QLatin1Char('M') || c == QLatin1Char('d'))
            fields.append(pattern.mid(i, j - i));
        i = j;
    }
    QStringList groups;
    QString digits;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && isDecimalDigit(text.at(i))) {
            digits.append(text.at(i));
        } else if (!digits.isEmpty()) {
            groups.append(digits);
            digits.clear();
        }
    }
    if (fields.size() != 3 || groups.size() != 3)
        return false;
    int year = -1, month = -1, day = -1;
    for (int k = 0; k < 3; ++k) {
        const int value = groups.at(k).toInt();
        const QString& field = fields.at(k);
        if (field.startsWith(QLatin1Char('y')))
            year = field.size() <= 2 && value < 100 ? 2000 + value : value;
        else if (field == QLatin1String("MM") || field == QLatin1String("M"))
            month = value;
        else if (field == QLatin1String("dd") || field == QLatin1String("d"))
            day = value;
    }
    // A zero names no year, month or day in any order of the fields
    // (0000-00-00); a month or day beyond its range may be the pattern's
    // fault (15/03 read as MM/dd) and is left to the pattern's check.
    if (year == 0 || month == 0 || day == 0)
        return true;
    if (year < 1 || month > 12 || day > 31)
        return false;
    return !QDate(year, month, day).isValid();
}

bool FinanceDataImporterBase::isDateFormatAcceptable(const QString& pattern)
{
    if (pattern.isEmpty())
        return false;
    const QString& sep = m_transactionsDatesSeparator;
    if (!sep.isEmpty() && !pattern.contains(sep))
        return false;
    const bool fourDigitYear = pattern.toLower().contains(QLatin1String("yyyy"));
    QSet<QString> accepted;  // each text is tried once
    // As in recalculateDatesUsingFormat: a plain text is read without the
    // pattern reader once a first one read the same both ways.
    const PlainDateReader plain(pattern);
    bool plainAgrees = false, plainChecked = false;
    auto reads = [&](const QString& text) {
        const OptionalDate quick = plainChecked && !plainAgrees ? OptionalDate() : plain.read(text, false);
        if (quick && plainAgrees)
            return true;
        const OptionalDate date = DateHelper::dateFromString(text, pattern);
        if (quick) {
            plainChecked = true;
            plainAgrees = date && *date == *quick;
        }
        // A text of the pattern's shape that names no day is its record's
        // error, not a sign of another pattern.
        return date || isImpossibleDate(text, pattern);
    };
    for (const auto& account : m_accountsArray) {
        for (const auto& t : account->transactionsArray) {
            if (t->hasImpossibleDate)
                continue;  // refused at the commit whatever the format
            const QString& text = t->dateStr();
            if (!sep.isEmpty()) {
                qsizetype longest = 0;
                for (qsizetype from = 0;;) {
                    const qsizetype at = text.indexOf(sep, from);
                    longest = std::max(longest, (at < 0 ? text.size() : at) - from);
                    if (at < 0)
                        break;
                    from = at + sep.size();
                }
                if (fourDigitYear ? longest < 4 : longest >= 4)
                    return false;
            }
            // A trusted plain reading needs no note of the text.
            if (plainAgrees && plain.read(text, false))
                continue;
            if (accepted.contains(text))
                continue;
            if (!reads(text))
                return false;
            accepted.insert(text);
        }
    }
    return true;
}

void FinanceDataImporterBase::findoutAcceptableDateFormats()
{
    QStringList candidates = dateFormatsWithSeparator(m_transactionsDatesSeparator);
    candidates += m_transactionsDatesFormat;
    QStringList kept;
    for (const auto& pattern : candidates)
        if (!kept.contains(pattern) && isDateFormatAcceptable(pattern))
            kept.append(pattern);
    m_transactionsAcceptableDatesFormats = kept;
}

void FinanceDataImporterBase::findOutAmountFormatAndRecalculateTransactionsAmount()
{
    QChar first, second, repeated;
    qsizetype firstDistance = 0, secondDistance = 0;
    QChar chosen;
    bool decided = false;
    for (const auto& account : m_accountsArray) {
        for (const auto& t : account->transactionsArray) {
            const QString text = getAmountFromString(t->amountStr());
            if (text.isEmpty())
                continue;
            // The separators of the text, a run of one counted once: how
            // many, the first with its distance from the end, and the last.
            qsizetype noted = 0;
            QChar firstNoted, lastNoted, repeatedNoted;
            qsizetype firstNotedDistance = 0;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (!isAmountSeparator(c))
                    continue;
                if (noted > 0 && lastNoted == c) {
                    repeatedNoted = c;
                    continue;
                }
                if (noted++ == 0) {
                    firstNoted = c;
                    firstNotedDistance = text.size() - i - 1;
                }
                lastNoted = c;
            }
            // A text that does not read in the format it would vote for
            // ("1,2,3.45") is its record's error, not the file's format.
            if (noted >= 1 && !import_amounts::readAmount(text, import_amounts::AmountFormat::withDecimalSeparator(lastNoted)) &&
                !import_amounts::readAmount(text, import_amounts::AmountFormat::withDecimalSeparator(QChar())))
                continue;
            if (!repeatedNoted.isNull())
                repeated = repeatedNoted;
            if (noted == 1) {
                if (first.isNull()) {
                    first = firstNoted;
                    firstDistance = firstNotedDistance;
                } else if (second.isNull() && firstNoted != first) {
                    second = firstNoted;
                    secondDistance = firstNotedDistance;
                }
            } else if (noted >= 2) {
                chosen = lastNoted;
                decided = true;
                break;
            }
        }
        if (decided)
            break;
    }
    if (!decided) {
        if (!first.isNull() && second.isNull() && first != repeated)
            chosen = first;
        else if (!first.isNull() && !second.isNull())
            chosen = firstDistance < secondDistance ? first : second;
    }
    // One odd record cannot decide for the file: when the other decimal mark
    // reads more of its amounts, the file writes them that way.
    if (chosen == QLatin1Char('.') || chosen == QLatin1Char(',')) {
        const QChar other = chosen == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
        const auto chosenFormat = import_amounts::AmountFormat::withDecimalSeparator(chosen);
        const auto otherFormat = import_amounts::AmountFormat::withDecimalSeparator(other);
        // The texts as the amount step reads them; a file whose amounts all
        // read in the chosen format is asked nothing more.
        qsizetype stated = 0;
        auto readIn = [&](const import_amounts::AmountFormat& format) {
            qsizetype read = 0;
            stated = 0;
            forEachTransaction([&](const FDIAccountPtr&, const FDITransactionPtr& t) {
                const QString text = t->amountStr();
                if (text.trimmed().isEmpty())
                    return;
                ++stated;
                read += import_amounts::readAmount(text, format) ? 1 : 0;
            });
            return read;
        };
        const qsizetype readChosen = readIn(chosenFormat);
        if (readChosen < stated && readIn(otherFormat) > readChosen)
            chosen = other;
    }
    m_transactionsAmountDecimalSeparator = chosen.isNull() ? QString() : QString(chosen);
    recalculateAmountUsingDecimalSeparator(m_transactionsAmountDecimalSeparator);
}

bool FinanceDataImporterBase::recalculateAmountUsingDecimalSeparator(const QString& separator)
{
    // One format for the whole file: an amount that does not read in it is
    // its record's error, whatever the other records hold.
    const auto format = import_amounts::AmountFormat::withDecimalSeparator(separator.isEmpty() ? QChar() : separator.at(0));
    bool allRead = true;
    for (const auto& account : m_accountsArray) {
        for (const auto& t : account->transactionsArray) {
            const QString text = t->amountStr();
            // No amount stated reads as none: the commit's rules for a zero amount apply.
            const auto value = text.trimmed().isEmpty() ? std::optional<double>(0.0) : import_amounts::readAmount(text, format);
            t->amount = value.value_or(0.0);
            t->hasUnreadableAmount = t->hasUnreadableAmount || !value;
            if (!value)
                t->unreadableAmountText = text;
            QVariantList money;
            money.reserve(t->categoriesMoney.size());
            for (const auto& entry : t->categoriesMoney) {
                const auto split = import_amounts::readAmount(entry.toString(), format);
                if (!split) {
                    // Its record is refused, and logged, at the commit.
                    t->hasUnreadableAmount = true;
                    t->unreadableAmountText = entry.toString();
                    allRead = false;
                    money.clear();
                    break;
                }
                money.append(*split);
            }
            if (!money.isEmpty())
                t->categoriesMoney = money;
            allRead = allRead && value.has_value();
        }
    }
    return allRead;
}

QString FinanceDataImporterBase::checkLanguage(const QVariant& value) const
{
    QString text = value.toString();
    if (text.isEmpty())
        return QString(QLatin1String(""));
    if (text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    else if (text.endsWith(QLatin1Char('-')))
        text.chop(1);
    // The language of a bare amount text cannot be told apart: the locale's own.
    return Locale::currentLocaleIdentifier().section(QLatin1Char('_'), 0, 0);
}

QString FinanceDataImporterBase::convertAmountTextToCurrentLocal(const QString& text) const
{
    QString s = text;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    const double value = import_amounts::plainDecimalValue(s);
    return QLocale(Locale::currentLocaleIdentifier()).toString(value, 'f', 2);
}
