#include "app/transactions/lists/TransactionListRow.h"

#include "core/model/Account.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/Transaction.h"

#include <unordered_set>

namespace {

std::shared_ptr<Transaction> liveOrNull(std::shared_ptr<Transaction> t)
{
    if (!t || t->isDeleted() || !t->managedObjectContext())
        return nullptr;
    return t;
}

} // namespace

TransactionRowReader::TransactionRowReader(const TransactionListRow& row)
{
    if (const auto* t = std::get_if<std::shared_ptr<Transaction>>(&row))
        m_stored = liveOrNull(*t);
    else if (const auto* d = std::get_if<TransactionDTOPtr>(&row))
        m_snapshot = *d;
}

TransactionRowReader::TransactionRowReader(std::shared_ptr<Transaction> transaction) : m_stored(liveOrNull(std::move(transaction))) {}

TransactionClass TransactionRowReader::kind() const
{
    if (m_stored)
        return TransactionDTO::transactionClassOf(*m_stored);
    return m_snapshot ? m_snapshot->originalTransactionClass : TransactionClass::None;
}

int TransactionRowReader::type() const
{
    if (m_stored)
        return m_stored->type();
    return m_snapshot ? m_snapshot->type() : 0;
}

double TransactionRowReader::amount() const
{
    if (m_stored)
        return m_stored->amount();
    return m_snapshot ? m_snapshot->amount.value_or(0) : 0;
}

qint64 TransactionRowReader::status() const
{
    if (m_stored)
        return m_stored->status();
    return m_snapshot ? m_snapshot->status.value_or(0) : 0;
}

qint64 TransactionRowReader::flags() const
{
    if (m_stored)
        return m_stored->flags();
    return m_snapshot ? m_snapshot->flags.value_or(0) : 0;
}

bool TransactionRowReader::reconciled() const
{
    return m_stored && m_stored->reconciled();
}

QString TransactionRowReader::GID() const
{
    if (m_stored)
        return m_stored->GID();
    return m_snapshot ? m_snapshot->GID : QString();
}

OptionalDate TransactionRowReader::date() const
{
    if (m_stored)
        return m_stored->date();
    return m_snapshot ? m_snapshot->date : std::nullopt;
}

QString TransactionRowReader::checkbookNumber() const
{
    if (m_stored)
        return m_stored->checkbookNumber();
    return m_snapshot ? m_snapshot->checkbookNumber : QString();
}

bool TransactionRowReader::isVoidCheque() const
{
    if (m_stored)
        return m_stored->isVoidCheque();
    return m_snapshot && m_snapshot->isVoidCheque();
}

bool TransactionRowReader::isCanVoidTransaction() const
{
    if (m_stored)
        return m_stored->isCanVoidTransaction();
    return m_snapshot && m_snapshot->isCanVoidTransaction();
}

std::shared_ptr<TLAccount> TransactionRowReader::account() const
{
    if (m_stored)
        return m_stored->account();
    return m_snapshot ? m_snapshot->account() : nullptr;
}

QString TransactionRowReader::currencyName() const
{
    if (auto a = account())
        return a->currencyName();
    return m_snapshot ? m_snapshot->accountCurrencyName : QString();
}

bool TransactionRowReader::hasChequeNumber() const
{
    const QString n = checkbookNumber();
    return !n.isEmpty() && n != QLatin1String("-1");
}

bool TransactionRowReader::isHeldAtBank() const
{
    auto a = account();
    return a && a->isOnlineAccount() && hasFlag(flags(), OnlineTransactionFlag::Pending);
}

bool rowsHoldSeveralCurrencies(const std::vector<TransactionListRow>& rows)
{
    CurrencyScan scan;
    scan.read(rows.data(), rows.data() + rows.size());
    return scan.several();
}

void CurrencyScan::read(const TransactionListRow* begin, const TransactionListRow* end)
{
    for (const TransactionListRow* r = begin; r != end && !m_several; ++r) {
        if (!isTransactionRow(*r))
            continue;
        const TransactionRowReader row(*r);
        auto account = row.account();
        if (!account || !m_seen.insert(account.get()).second)
            continue;
        const QString c = account->currencyName();
        if (m_first.isNull())
            m_first = c;
        else if (c != m_first)
            m_several = true;
    }
}
