// Corrections of the records before and during the commit: duplicates of
// stored transactions, reversed signs of credit-card files, three-digit
// fractions and the QIF split lines.
#include "core/import/FinanceDataImporterBase.h"

#include "core/foundation/DateHelper.h"
#include "core/import/ImportAmounts.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <set>
#include "core/foundation/StringExtensions.h"

namespace {

constexpr double kAmountTolerance = 0.001;
constexpr double kIgnoredSplitAmount = 0.0001;

// The same calendar day, or fewer than four whole days apart. A calendar
// day lasts 23 to 25 hours, so only a gap between 92 and 100 hours needs
// the calendar; every other gap decides by itself.
bool datesAgree(const Date& a, const Date& b)
{
    constexpr double hour = 3600;
    const double gap = std::abs(a.timeIntervalSinceDate(b));
    if (gap < 4 * 23 * hour)
        return true;
    if (gap >= 4 * 25 * hour)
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
        // Candidates in a fixed order (date, then identifier), indexed by
        // amount in buckets of the tolerance: a record looks at its own
        // bucket and both neighbours only.
        // Each stored value is read once: the comparisons below run many times.
        struct Candidate {
            std::shared_ptr<Transaction> transaction;
            OptionalDate date;
            Date sortDate;
            QString gid;
            double amount = 0;
        };
        std::vector<Candidate> candidates;
        for (auto& t : linked->transactionsHistory<Transaction>()) {
            Candidate c;
            c.date = t->date();
            c.sortDate = c.date.value_or(Date());
            c.gid = t->GID();
            c.amount = t->amount();
            c.transaction = std::move(t);
            candidates.push_back(std::move(c));
        }
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.sortDate != b.sortDate ? a.sortDate < b.sortDate : a.gid < b.gid;
        });
        QHash<long long, std::vector<size_t>> byAmount;
        for (size_t k = 0; k < candidates.size(); ++k)
            byAmount[amountBucket(candidates[k].amount)].push_back(k);
        std::vector<bool> used(candidates.size(), false);

        for (const auto& record : account->transactionsArray) {
            const auto recordDate = record->date();
            if (!recordDate)
                continue;  // a record without a date is never taken for a stored one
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
            m_duplicateImport.push_back(record);
            m_duplicateStored.push_back(candidates[best].transaction);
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
