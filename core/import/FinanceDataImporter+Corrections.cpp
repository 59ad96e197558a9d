// Corrections of the records before and during the commit: duplicates of
// stored transactions, reversed signs of credit-card files, three-digit
// fractions and the QIF split lines.
#include "core/import/FinanceDataImporterBase.h"

#include "core/foundation/DateHelper.h"
#include "core/import/ImportAmounts.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "core/manager/TransactionRowTable.h"
#include "platform/store/ManagedObjectContext.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>
#include "core/foundation/StringExtensions.h"

namespace {

constexpr double kAmountTolerance = 0.001;
constexpr double kIgnoredSplitAmount = 0.0001;

constexpr double kHour = 3600;
// Dates this far apart or more never agree.
constexpr double kDisagreeingGap = 4 * 25 * kHour;

// The same calendar day, or fewer than four whole days apart. A calendar
// day lasts 23 to 25 hours, so only a gap between 92 and 100 hours needs
// the calendar; every other gap decides by itself.
bool datesAgree(const Date& a, const Date& b)
{
    const double gap = std::abs(a.timeIntervalSinceDate(b));
    if (gap < 4 * 23 * kHour)
        return true;
    if (gap >= kDisagreeingGap)
        return false;
    if (DateHelper::isDate(OptionalDate(a), OptionalDate(b), true))
        return true;
    return std::abs(DateHelper::daysBetweenFromDate(a, b, true)) < 4;
}

long long amountBucket(double amount)
{
    return (long long)std::floor(amount / kAmountTolerance);
}

bool isThreeDecimalCurrency(const QString& code)
{
    static const QStringList codes{QStringLiteral("BHD"), QStringLiteral("IQD"), QStringLiteral("JOD"), QStringLiteral("KWD"),
                                   QStringLiteral("LYD"), QStringLiteral("OMR"), QStringLiteral("TND")};
    return codes.contains(code);
}

// A stored transaction the duplicate search may take for a record: its
// object, or for a saved row read as values its identity (the object is
// made only for the rows a record matches). Each value is read once: the
// comparisons run many times.
struct Candidate {
    std::shared_ptr<Transaction> transaction;
    ObjectID id;
    OptionalDate date;
    Date sortDate;
    QString gid;
    double amount = 0;

    std::shared_ptr<Transaction> object(const TLAccount& account) const
    {
        if (transaction)
            return transaction;
        ManagedObjectContext* context = account.managedObjectContext();
        return context ? std::dynamic_pointer_cast<Transaction>(context->existingObjectWithID(id)) : nullptr;
    }
};

Candidate candidateOf(std::shared_ptr<Transaction> t)
{
    Candidate c;
    c.date = t->date();
    c.sortDate = c.date.value_or(Date());
    c.gid = t->GID();
    c.amount = t->amount();
    c.transaction = std::move(t);
    return c;
}

// Candidates in the search's order: by date, then GID.
void sortCandidates(std::vector<Candidate>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.sortDate != b.sortDate ? a.sortDate < b.sortDate : a.gid < b.gid;
    });
}

struct DateSpan {
    double from = 0;
    double to = 0;
};

// The saved transactions of the account within a gap that can agree of the
// span, read as values with no object per row, and the context's unsaved
// transactions of the account put in over their saved rows; in the
// search's order. None when the store cannot say them.
std::optional<std::vector<Candidate>> savedCandidates(ManagedObjectContext& context, const std::shared_ptr<TLAccount>& account, DateSpan span)
{
    const auto saved = TransactionRowTable::readDatedAmounts(context, account, span.from - kDisagreeingGap, span.to + kDisagreeingGap);
    if (!saved)
        return std::nullopt;
    std::unordered_set<qint64> changed;
    std::vector<std::shared_ptr<Transaction>> unsaved;
    auto takeChanged = [&](const std::vector<ManagedObjectPtr>& objects, bool deleted) {
        for (const auto& o : objects) {
            auto t = std::dynamic_pointer_cast<Transaction>(o);
            if (!t)
                continue;
            if (!t->objectID().isTemporary())
                changed.insert(t->objectID().pk);
            if (!deleted && t->accountObject() == account)
                unsaved.push_back(std::move(t));
        }
    };
    takeChanged(context.insertedObjects(), false);
    takeChanged(context.updatedObjects(), false);
    takeChanged(context.deletedObjects(), true);
    std::vector<Candidate> out;
    out.reserve(saved->keys.size() + unsaved.size());
    for (size_t i = 0; i < saved->keys.size(); ++i) {
        if (changed.count(saved->keys[i]))
            continue;
        Candidate c;
        c.id = ObjectID{saved->table, saved->keys[i]};
        c.date = Date(saved->dates[i]);
        c.sortDate = *c.date;
        c.amount = saved->amounts[i];
        out.push_back(std::move(c));
    }
    for (auto& t : unsaved)
        out.push_back(candidateOf(std::move(t)));
    // By date; the GIDs order only candidates of one date, so only theirs
    // are read.
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.sortDate < b.sortDate; });
    std::vector<size_t> sharing;
    for (size_t i = 0; i < out.size(); ++i) {
        const bool shared = (i > 0 && out[i - 1].sortDate == out[i].sortDate) || (i + 1 < out.size() && out[i + 1].sortDate == out[i].sortDate);
        if (shared && !out[i].transaction)
            sharing.push_back(i);
    }
    if (sharing.empty())
        return out;
    std::vector<qint64> keys;
    keys.reserve(sharing.size());
    for (const size_t i : sharing)
        keys.push_back(out[i].id.pk);
    const auto gids = TransactionRowTable::readGIDs(context, keys);
    if (!gids)
        return std::nullopt;
    for (size_t k = 0; k < sharing.size(); ++k)
        out[sharing[k]].gid = (*gids)[k];
    sortCandidates(out);
    return out;
}

// The account's transactions as its set holds them, unsaved changes
// included, that may be taken for a record dated within the span, in the
// search's order. An account whose set is not in memory has its saved rows
// read as values (savedCandidates): the search then takes what it takes
// among the set's objects.
std::vector<Candidate> storedCandidates(const std::shared_ptr<TLAccount>& account, DateSpan span)
{
    ManagedObjectContext* context = account->managedObjectContext();
    if (context && !context->isHoldingSave() && !context->isCommitting() && !account->isTransactionsHistoryInMemory())
        if (auto saved = savedCandidates(*context, account, span))
            return std::move(*saved);
    std::vector<Candidate> out;
    for (auto& t : account->transactionsHistory<Transaction>())
        out.push_back(candidateOf(std::move(t)));
    sortCandidates(out);
    return out;
}

} // namespace

bool FinanceDataImporterBase::findTransactionsDuplicates()
{
    m_duplicateAccountIdx.clear();
    m_duplicateImport.clear();
    m_duplicateStored.clear();
    m_duplicateOptions.clear();
    bool found = false;
    for (size_t i = 0; i < m_accountsArray.size(); ++i) {
        const auto& account = m_accountsArray[i];
        const auto linked = linkedAccountAt(i);
        if (!linked || account->transactionsArray.empty())
            continue;
        // A record without a date is never taken for a stored one.
        std::optional<DateSpan> dated;
        for (const auto& record : account->transactionsArray)
            if (const auto date = record->date()) {
                const double at = date->timeIntervalSince1970();
                dated = dated ? DateSpan{std::min(dated->from, at), std::max(dated->to, at)} : DateSpan{at, at};
            }
        if (!dated)
            continue;
        // Candidates in a fixed order (date, then identifier), indexed by
        // amount in buckets of the tolerance: a record looks at its own
        // bucket and both neighbours only.
        const std::vector<Candidate> candidates = storedCandidates(linked, *dated);
        QHash<long long, std::vector<size_t>> byAmount;
        for (size_t k = 0; k < candidates.size(); ++k)
            byAmount[amountBucket(candidates[k].amount)].push_back(k);
        std::vector<bool> used(candidates.size(), false);

        for (const auto& record : account->transactionsArray) {
            const auto recordDate = record->date();
            if (!recordDate)
                continue;
            const long long bucket = amountBucket(record->amount);
            size_t best = candidates.size();
            for (long long b = bucket - 1; b <= bucket + 1; ++b) {
                const auto it = byAmount.constFind(b);
                if (it == byAmount.constEnd())
                    continue;
                for (size_t k : it.value()) {
                    if (k >= best)
                        break;
                    if (used[k])
                        continue;
                    const Candidate& stored = candidates[k];
                    if (std::abs(stored.amount - record->amount) >= kAmountTolerance)
                        continue;
                    if (!stored.date || !datesAgree(*recordDate, *stored.date))
                        continue;
                    best = k;
                    break;
                }
            }
            if (best == candidates.size())
                continue;
            used[best] = true;
            auto stored = candidates[best].object(*linked);
            if (!stored)
                continue;  // its row went since it was read
            m_duplicateImport.push_back(record);
            m_duplicateStored.push_back(std::move(stored));
            m_duplicateOptions.push_back(0);
            m_duplicateAccountIdx.push_back(qint64(i));
            found = true;
        }
    }
    return found;
}

void FinanceDataImporterBase::checkIfReversalOfTransactionsSignIsNeeded()
{
    if (m_shouldReverseSignAllTransactions || hasExpenseOrIncomeAmountColumns() || m_linkedAccountsArray.empty())
        return;
    for (size_t i = 0; i < m_linkedAccountsArray.size() && i < m_accountsArray.size(); ++i) {
        if (!std::dynamic_pointer_cast<CreditCardAccount>(m_linkedAccountsArray[i]))
            continue;
        std::vector<FDITransactionPtr> plain;
        int positive = 0;
        for (const auto& t : m_accountsArray[i]->transactionsArray) {
            if (!t->transferAccountName.isNull())
                continue;
            plain.push_back(t);
            if (t->amount > 0)
                ++positive;
        }
        const int others = int(plain.size()) - positive;
        if (!(others < positive))
            continue;
        m_shouldReverseSignAllTransactions = true;
        for (const auto& t : plain) {
            t->amount = -t->amount;
            if (t->amount > 0)
                t->setAmountStr(t->amountStr().remove(QLatin1Char('-')));
            else
                t->setAmountStr(QStringLiteral("-") + t->amountStr());
        }
    }
}

void FinanceDataImporterBase::recalAmountForThreeDigAfterDecFormat(const std::shared_ptr<TLAccount>& account,
                                                                  const FDITransactionPtr& transaction) const
{
    if (!account || !transaction)
        return;
    const QString text = getAmountFromString(transaction->amountStr());
    const QStringList parts = m_transactionsAmountDecimalSeparator.isEmpty()
                                  ? QStringList{text}
                                  : text.split(m_transactionsAmountDecimalSeparator);
    if (parts.isEmpty() || parts.last().size() != 3 || isThreeDecimalCurrency(account->currencyName()))
        return;
    // Read again as a whole number: the separator was a thousands mark.
    transaction->amount = import_amounts::filteredNumber(transaction->amountStr(), QChar()).value_or(0.0);
    QVariantList money;
    for (const auto& entry : transaction->categoriesMoney) {
        const QString entryText = entry.typeId() == QMetaType::Double ? QString::number(entry.toDouble(), 'g', 15) : entry.toString();
        // An entry that does not read keeps its value.
        const auto value = import_amounts::filteredNumber(entryText, QChar());
        money.append(value ? QVariant(*value) : entry);
    }
    if (!money.isEmpty())
        transaction->categoriesMoney = money;
}

void FinanceDataImporterBase::recalculateTransactionsSplitPayments()
{
    const QString& sep = m_transactionsAmountDecimalSeparator;
    for (const auto& account : m_accountsArray) {
        std::vector<FDITransactionPtr> added;
        std::set<const FDITransaction*> removed;
        for (const auto& record : account->transactionsArray) {
            if (record->categoriesNames.isEmpty())
                continue;
            // Name to amount, in the order names first appear (a record has
            // few lines: a list searched from the start serves).
            using Sums = std::vector<std::pair<QString, double>>;
            Sums expense, income;
            double expenseSum = 0, incomeSum = 0;
            for (qsizetype j = 0; j < record->categoriesNames.size(); ++j) {
                const QString& name = record->categoriesNames.at(j);
                const QString memo = j < record->categoriesMemo.size() ? record->categoriesMemo.at(j) : QString();
                const double value = j < record->categoriesMoney.size() ? amountValue(record->categoriesMoney.at(j)) : 0.0;
                if (std::abs(value) < kIgnoredSplitAmount)
                    continue;
                const QString trimmed = name.trimmed();
                if (trimmed.size() >= 3 && trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
                    auto transfer = FDITransaction::transaction();
                    transfer->transferAccountName = trimmed.mid(1, trimmed.size() - 2);
                    transfer->desc = !memo.isNull() ? memo : record->desc;
                    transfer->setDate(record->storedDate());
                    transfer->setDateStr(record->dateStr(), record->dateStrFormats());
                    transfer->sourceLine = record->sourceLine;
                    transfer->hasImpossibleDate = record->hasImpossibleDate;
                    transfer->amount = value;
                    transfer->setAmountStr(QString::asprintf("%f", value));
                    added.push_back(transfer);
                    continue;
                }
                auto& sums = value < 0 ? expense : income;
                const auto known = std::find_if(sums.begin(), sums.end(), [&](const auto& entry) { return entry.first == name; });
                if (known == sums.end())
                    sums.emplace_back(name, value);
                else
                    known->second += value;
                (value < 0 ? expenseSum : incomeSum) += value;
            }
            auto fill = [](const FDITransactionPtr& t, const Sums& sums) {
                QStringList names;
                QVariantList money;
                names.reserve(qsizetype(sums.size()));
                money.reserve(qsizetype(sums.size()));
                for (const auto& [name, sum] : sums) {
                    names.append(name);
                    money.append(sum);
                }
                t->categoriesNames = names;
                t->categoriesMoney = money;
            };
            const QString lastMemo = record->categoriesMemo.isEmpty() ? QString() : record->categoriesMemo.last();
            if (!expense.empty()) {
                if (!income.empty()) {
                    auto incomeRecord = FDITransaction::transaction();
                    incomeRecord->desc = !lastMemo.isNull() ? lastMemo : record->desc;
                    incomeRecord->payeeName = record->payeeName;
                    incomeRecord->setDate(record->storedDate());
                    incomeRecord->setDateStr(record->dateStr(), record->dateStrFormats());
                    incomeRecord->sourceLine = record->sourceLine;
                    incomeRecord->hasImpossibleDate = record->hasImpossibleDate;
                    incomeRecord->amount = incomeSum;
                    incomeRecord->setAmountStr(QString::asprintf("%f", incomeSum));
                    fill(incomeRecord, income);
                    added.push_back(incomeRecord);
                }
                record->amount = expenseSum;
                record->setAmountStr(import_amounts::printAmount(expenseSum, sep));
                fill(record, expense);
                record->categoriesMemo.clear();
            } else if (!income.empty()) {
                record->amount = incomeSum;
                record->setAmountStr(import_amounts::printAmount(incomeSum, sep));
                fill(record, income);
                record->categoriesMemo.clear();
            } else {
                removed.insert(record.get());
            }
            record->transferAccountName = QString();
        }
        if (added.empty() && removed.empty())
            continue;
        std::vector<FDITransactionPtr> list;
        list.reserve(account->transactionsArray.size() + added.size());
        for (const auto& t : account->transactionsArray)
            if (!removed.count(t.get()))
                list.push_back(t);
        for (const auto& t : added)
            list.push_back(t);
        account->transactionsArray = std::move(list);
    }
}
