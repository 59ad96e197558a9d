/*
 * Converts the plain texts of a QIFFile into import accounts, transactions, categories and payees.
 * loadFromSourceData drives it: each account goes through convertAccount, or mergeFDIAccount when
 * its name has been met before, and both reach convertTransaction by way of convertRecords. Record
 * dates pass through recordDate, which remembers texts already read and falls back on
 * readRecordDate. That one works with a formatter kept per thread and a process-wide flag that
 * picks the short or the medium style. Categories become two sets of trees, expense and income,
 * flattened so that a parent stands before its children.
 */
#include "core/import/QIFImporter.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/ImportDates.h"
#include "core/import/QIFFile.h"
#include "platform/foundation/Locale.h"

#include <QHash>
#include <atomic>

namespace {

// Once the short date style failed to read a file's date, every later
// conversion of the process starts with the medium style.
std::atomic<bool> gUseMediumDateStyle{false};

// The short style's pattern read as plain numbers (ImportDates.h) for the
// formatter as it stands; trusted once a first text read the same both ways.
struct ShortStyleReading {
    // Pattern, locale, calendar and zone joined with U+001F; a different key means the reader no
    // longer fits and the whole struct is reset.
    QString key;
    QString locale;  // the formatter's locale when the key was last made
    std::unique_ptr<PlainDateReader> reader;
    // Until checked is set, the plain reading is compared with the formatter's; after that it
    // either answers alone (agrees) or is left out for this key.
    bool checked = false;
    bool agrees = false;
};

struct RecordDateReading {
    DateFormatter formatter;
    ShortStyleReading quick;
};

// The thread's formatter in the short style for the current locale, its
// plain reader made for what the formatter reads. The formatter keeps the
// calendar and zone it was made with, so its pattern only changes with the
// locale: the key is looked at again when the locale changes.
RecordDateReading& recordDateReading()
{
    // The formatter's style and locale are set anew before use, so a copy per thread lets
    // conversions run side by side without a lock.
    thread_local RecordDateReading reading;
    return reading;
}

RecordDateReading& shortStyleReading()
{
    RecordDateReading& reading = recordDateReading();
    DateFormatter& formatter = reading.formatter;
    ShortStyleReading& quick = reading.quick;
    // Set on each call, because readRecordDate leaves this same formatter in the medium style once
    // the short one was given up.
    formatter.setLocale(Locale::currentLocaleIdentifier());
    formatter.setTimeStyle(DateFormatter::NoStyle);
    formatter.setDateStyle(DateFormatter::ShortStyle);
    if (!quick.reader || formatter.localeIdentifier() != quick.locale) {
        const QString key = formatter.dateFormat() + QChar(0x1f) + formatter.localeIdentifier() + QChar(0x1f)
                            + formatter.calendarIdentifier() + QChar(0x1f) + formatter.timeZone().name();
        if (key != quick.key) {
            // Clearing checked and agrees along with the key makes a new pattern prove itself
            // against the formatter again.
            quick = ShortStyleReading();
            quick.key = key;
            quick.reader = std::make_unique<PlainDateReader>(formatter.dateFormat(), formatter.calendarIdentifier(),
                                                             formatter.localeIdentifier(), formatter.timeZone());
        }
        quick.locale = formatter.localeIdentifier();
    }
    return reading;
}

// The date of a plain text once the short style's plain reader is trusted:
// what readRecordDate answers for it, without the formatter.
OptionalDate trustedPlainRecordDate(const QString& text)
{
    if (gUseMediumDateStyle.load())
        return std::nullopt;
    const ShortStyleReading& quick = shortStyleReading().quick;
    return quick.agrees ? quick.reader->read(text, false) : OptionalDate();
}

OptionalDate readRecordDate(const QString& text)
{
    if (!gUseMediumDateStyle.load()) {
        RecordDateReading& reading = shortStyleReading();
        DateFormatter& formatter = reading.formatter;
        ShortStyleReading& quick = reading.quick;
        // A reader known to disagree is not asked again, so a plain value below means either a
        // trusted reading or the first one to be compared.
        const OptionalDate plain = quick.checked && !quick.agrees ? OptionalDate() : quick.reader->read(text, false);
        if (plain && quick.agrees)
            return plain;
        if (auto d = formatter.dateFromString(text)) {
            if (plain) {
                quick.checked = true;
                quick.agrees = *d == *plain;
            }
            return d;
        }
        if (plain)
            quick.checked = true;  // and disagrees
        // From here on this text and later ones go by the medium style; recordDate looks at the
        // flag again after the call for that reason.
        gUseMediumDateStyle.store(true);
    }
    DateFormatter& formatter = recordDateReading().formatter;
    formatter.setLocale(Locale::currentLocaleIdentifier());
    formatter.setTimeStyle(DateFormatter::NoStyle);
    formatter.setDateStyle(DateFormatter::MediumStyle);
    if (auto d = formatter.dateFromString(text))
        return d;
    // Last resort with a fixed day-first pattern: 03/04/2021 reaching this line means 3 April.
    return DateHelper::dateFromString(text, QStringLiteral("dd/MM/yyyy"));
}

QString withoutLeadingPlus(const QString& s)
{
    return s.startsWith(QLatin1Char('+')) ? s.mid(1) : s;
}

} // namespace

bool QIFImporter::doesAllowExtension(const QString& extension)
{
    for (const auto& e : allowedExtensions())
        if (e.compare(extension, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool QIFImporter::loadFromSourceData()
{
    // Cleared first and set again as the last step, so a file that was not read leaves the load
    // marked as failed.
    setIsThreadDataLoadSuccessfull(false);
    const QUrl url = importSourceFileURL();
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    auto file = QIFFile::read(path);
    if (!file) {
        logMessage("Importer", LogLevel::Error, "The QIF file %@ was not read", path);
        return false;
    }
    m_dropped = 0;
    for (const auto& [line, undated] : file->rejectedLines)
        addRefusedWhileLoading(line, fillPlaceholders(LSTR(undated ? QStringLiteral("TEXT_IMPORT_NO_DATE_ON_LINE")
                                                                   : QStringLiteral("TEXT_IMPORT_NOTHING_TO_KEEP_ON_LINE")),
                                                      {QString::number(line)}));
    // Reading the file is most of the work; the accounts' conversion the rest.
    setLoadingFraction(0.6);
    std::vector<FDIAccountPtr> accounts;
    // Reading counts as 0.6 and the accounts share the other 0.4: with four of them each step adds
    // 0.1, taken before the account is converted.
    const double perAccount = file->accounts.empty() ? 0.0 : 0.4 / double(file->accounts.size());
    for (const auto& qifAccount : file->accounts) {
        setLoadingFraction(loadingFraction() + perAccount);
        // Names must match exactly, case included. A merged account moves to the end, so blocks A,
        // B, A come out as B, A.
        auto it = std::find_if(accounts.begin(), accounts.end(), [&](const FDIAccountPtr& a) { return a->name == qifAccount.acctName; });
        FDIAccountPtr account;
        if (it != accounts.end()) {
            account = mergeFDIAccount(*it, qifAccount);
            accounts.erase(it);
        } else {
            account = convertAccount(qifAccount);
        }
        accounts.push_back(account);
    }
    m_recordDates[0].clear();
    m_recordDates[1].clear();
    setAccountsArray(accounts);
    if (file->transactionsCategories && file->transactionsCategoriesTypes)
        setCategoriesArray(convertCategoriesNamesToCategories(*file->transactionsCategories, *file->transactionsCategoriesTypes));
    setPayeesArray(file->transactionsPayees.value_or(QStringList()));
    addDroppedWhileLoading(m_dropped);
    setIsThreadDataLoadSuccessfull(true);
    return true;
}

std::vector<FDITransactionPtr> QIFImporter::convertRecords(const QIFAccount& account)
{
    std::vector<FDITransactionPtr> out;
    if (!account.transactions)
        return out;
    out.reserve(account.transactions->size());
    for (const auto& record : *account.transactions) {
        // Asked before each record, so a cancelled load keeps what was converted so far and stops
        // within one record.
        if (isLoadingCancelled())
            break;
        if (auto t = convertTransaction(record)) {
            out.push_back(t);
        } else {
            logMessage("Importer", LogLevel::Error, "tr ignnored because it's not good: %@", record.memo);
            addRefusedWhileLoading(record.line, fillPlaceholders(LSTR(QStringLiteral("TEXT_IMPORT_SPLIT_WITHOUT_AMOUNT_ON_LINE")),
                                                                 {QString::number(record.line)}));
        }
    }
    return out;
}

OptionalDate QIFImporter::recordDate(const QString& text)
{
    // A reading depends on the text, the locale and whether the short style
    // was given up (for good, once a text did not read in it).
    const QString locale = Locale::currentLocaleIdentifier();
    // The tables are keyed by the text alone, so readings made under another locale have to go.
    if (locale != m_recordDatesLocale) {
        m_recordDates[0].clear();
        m_recordDates[1].clear();
        m_recordDatesLocale = locale;
    }
    // A trusted plain reading is the answer the texts read before gave.
    if (const OptionalDate plain = trustedPlainRecordDate(text))
        return plain;
    auto& before = m_recordDates[gUseMediumDateStyle.load() ? 1 : 0];
    // A text that could not be read is stored too, as an empty date, and is not tried again.
    if (const auto known = before.constFind(text); known != before.constEnd())
        return *known;
    const OptionalDate date = readRecordDate(text);
    // The flag is read a second time because readRecordDate may have switched it: a text looked up
    // in slot 0 that the short style cannot read is stored in slot 1.
    m_recordDates[gUseMediumDateStyle.load() ? 1 : 0].insert(text, date);
    return date;
}

FDIAccountPtr QIFImporter::convertAccount(const QIFAccount& account)
{
    auto out = std::make_shared<FDIAccount>();
    out->name = account.acctName;
    out->balance = account.acctBalance.isNull() ? 0.0 : amountValue(account.acctBalance);
    out->type = account.acctType;
    out->transactionsArray = convertRecords(account);
    return out;
}

FDIAccountPtr QIFImporter::mergeFDIAccount(const FDIAccountPtr& account, const QIFAccount& withQIFAccount)
{
    auto records = convertRecords(withQIFAccount);
    // The later block's records go in front: [c, d] merged into [a, b] gives c, d, a, b. Type and
    // balance stay those of the block met first.
    records.insert(records.end(), account->transactionsArray.begin(), account->transactionsArray.end());
    account->transactionsArray = std::move(records);
    return account;
}

FDITransactionPtr QIFImporter::convertTransaction(const QIFTransaction& record)
{
    auto t = FDITransaction::transaction();
    // The description is the first usable of memo, category and payee. A memo of several lines is
    // passed over here, so with category "Food" the description is "Food", yet the memo itself is
    // kept below.
    if (!record.memo.isEmpty() && !record.memo.contains(QLatin1Char('\n')))
        t->desc = record.memo;
    else if (!record.category.isEmpty())
        t->desc = record.category;
    else if (!record.payee.isEmpty())
        t->desc = record.payee;
    else
        t->desc = StringsLocalizer::sharedStringsLocalizer()->localizedString(QStringLiteral("UNNAMED_TRANSACTION"));
    if (!record.memo.isEmpty())
        t->memo = record.memo;
    t->payeeName = record.payee;
    t->tagNames = record.tagNames;
    t->setAmountStr(withoutLeadingPlus(record.total));
    t->amount = amountValue(record.total);
    if (record.splits && !record.splits->empty()) {
        for (const auto& split : *record.splits) {
            // One split with a null category or a blank amount refuses the whole record, and
            // convertRecords reports it. An empty but non-null category passes.
            if (split.category.isNull() || split.amount.isNull() || split.amount.trimmed().isEmpty())
                return nullptr;
            t->categoriesNames.append(split.category);
            t->categoriesMoney.append(withoutLeadingPlus(split.amount));
            // A missing memo is still appended, which keeps the three lists in step: entry i of
            // each describes split i.
            t->categoriesMemo.append(split.memo.isEmpty() ? QString() : split.memo);
        }
        if (!record.category.isEmpty())
            logMessage("General", LogLevel::Info, "Import: Transaction have splits and category at the same time. Category will be ommited.");
    } else if (!record.category.isEmpty()) {
        t->categoriesNames = QStringList{record.category};
        t->categoriesMoney = QVariantList{t->amountStr()};
    }
    t->setDateStr(record.date);
    // The locale's reading is asked for when setting the date text left no stored date.
    if (!t->storedDate())
        t->setDate(recordDate(record.date));
    t->transferAccountName = record.transferAccountName;
    t->sourceLine = record.line;
    if (!record.checkbookNumber.isEmpty())
        t->checkbookNumber = record.checkbookNumber;
    return t;
}

std::vector<FDICategoryPtr> QIFImporter::convertCategoriesNamesToCategories(const QStringList& names, const std::vector<int>& categoriesTypes)
{
    // Kept apart so that an expense and an income category of the same name get separate entries;
    // both kinds share tops.
    QHash<QString, FDICategoryPtr> expense, income;
    std::vector<FDICategoryPtr> tops;
    for (qsizetype i = 0; i < names.size() && size_t(i) < categoriesTypes.size(); ++i) {
        const bool isExpense = categoriesTypes[size_t(i)] == 1;
        auto& table = isExpense ? expense : income;
        FDICategoryPtr parent;
        QString path;
        // For "Food:Dining" the path is "Food", then "Food:Dining", and the parent moves down with
        // it; a later "Food:Pets" of the same kind finds "Food" in the table and adds one child.
        for (const auto& level : names.at(i).split(QLatin1Char(':'))) {
            path = path.isNull() ? level : QStringLiteral("%1:%2").arg(path, level);
            parent = findOrMakeCategory(table, tops, parent, level, path, isExpense);
        }
    }
    auto byName = [](const FDICategoryPtr& a, const FDICategoryPtr& b) { return a->name.compare(b->name, Qt::CaseInsensitive) < 0; };
    std::stable_sort(tops.begin(), tops.end(), byName);
    std::vector<FDICategoryPtr> out;
    for (const auto& top : tops)
        expandCategory(top, out);
    return out;
}

FDICategoryPtr QIFImporter::findOrMakeCategory(QHash<QString, FDICategoryPtr>& table, std::vector<FDICategoryPtr>& tops,
                                               const FDICategoryPtr& parent, const QString& name, const QString& fullName, bool isExpense)
{
    // The full path identifies a category: "Car:Tax" and "Home:Tax" are two entries, though both
    // are named "Tax".
    if (auto found = table.value(fullName))
        return found;
    auto made = std::make_shared<FDICategory>();
    made->name = name;
    made->fullName = fullName;
    made->parent = parent;
    made->isExpense = isExpense;
    if (parent)
        parent->childCategories.push_back(made);
    else
        tops.push_back(made);
    table.insert(fullName, made);
    return made;
}

void QIFImporter::expandCategory(const FDICategoryPtr& category, std::vector<FDICategoryPtr>& toArray)
{
    toArray.push_back(category);
    // Sorting a copy leaves the category's own child list in the order found.
    auto children = category->childCategories;
    std::stable_sort(children.begin(), children.end(),
                     [](const FDICategoryPtr& a, const FDICategoryPtr& b) { return a->name.compare(b->name, Qt::CaseInsensitive) < 0; });
    for (const auto& child : children)
        expandCategory(child, toArray);
}
