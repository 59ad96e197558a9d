// What a holding and an investment account are worth: market value, average
// cost basis (short positions included), gain and change.
#include "core/model/InvestmentEntities.h"
#include "core/model/TransactionCodes.h"

#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this many shares a position is empty.
constexpr double kEmptyPosition = 1e-9;
// Trades that explain the held shares to within this need no scaling.
constexpr double kExplainedShares = 1e-7;

// Trade order: date, then creation date, then GID.
bool tradeBefore(const std::shared_ptr<InvestmentTransaction>& a, const std::shared_ptr<InvestmentTransaction>& b)
{
    // A missing date counts as a default Date, so two undated trades tie here and the creation
    // date decides.
    const Date da = a->date().value_or(Date()), db = b->date().value_or(Date());
    if (da != db)
        return da < db;
    const Date ca = a->objectCreationDate().value_or(Date()), cb = b->objectCreationDate().value_or(Date());
    if (ca != cb)
        return ca < cb;
    // The GID settles full ties, so the running cost in costBasis does not depend on the order the
    // trades were handed over.
    return a->GID() < b->GID();
}

} // namespace

double InvestmentHolding::totalPrice() const
{
    return numberOfShares() * pricePerShare();
}

// Replays the trades in date order, keeping the signed share count S and its cost C; a short
// position has both negative. An empty position answers 0 and is not cached.
double InvestmentHolding::costBasis()
{
    if (m_costBasisCachedValue)
        return *m_costBasisCachedValue;
    const double n = numberOfShares();
    if (std::fabs(n) < kEmptyPosition)
        return 0.0;

    auto trades = investmentTransactions();
    std::sort(trades.begin(), trades.end(), tradeBefore);
    double S = 0.0, C = 0.0;
    for (const auto& t : trades) {
        const bool buy = t->type() == TransactionKind::InvestmentBuy;
        if (!buy && t->type() != TransactionKind::InvestmentSell)
            continue;
        const double q = t->numberOfShares(), p = t->pricePerShare();
        // Shares leaving a position go at its average cost, not at the trade's price. Buy 10 at 20
        // and 10 at 30: C is 500, avg 25. Sell 5 at 40: C falls by 125 to 375 for 15 shares.
        const double avg = S != 0.0 ? C / S : 0.0;
        const double N = buy ? S + q : S - q;
        if (N == 0.0) {
            C = 0.0;
        } else if ((S >= 0 && N <= 0) || (S <= 0 && N >= 0)) {
            // The trade opens a position or turns it to the other side.
            C = p * N;
        } else if (buy) {
            if (S > 0)
                C = N > S ? C + q * p : C - avg * q;
            else
                C = S > N ? C - q * p : C + avg * q;
        } else {
            if (S > 0)
                C = S > N ? C - avg * q : C + q * p;
            else
                C = S > N ? C - q * p : C + avg * q;
        }
        S = N;
    }

    // If the trades give S = 15 and C = 375 but 30 shares are held, the 25 average is applied to
    // all 30, giving 750 plus the missing part.
    const double missing = costBasisOfMissingOBShares();
    double result;
    if (std::fabs(S - n) < kExplainedShares)
        result = missing + C;
    else if (S != 0.0)
        result = missing + n * C / S;  // the trades' average cost on the shares really held
    else
        result = missing;
    // Stored before the notification, so an observer that reads the cost basis gets this value
    // instead of starting another replay.
    m_costBasisCachedValue = result;
    notifyWithDependents(QStringLiteral("costBasis"));
    return result;
}

double InvestmentHolding::nonInvestmentTransactionsGain()
{
    if (m_nonInvestmentGainCachedValue)
        return *m_nonInvestmentGainCachedValue;
    double sum = 0.0;
    if (auto account = investmentAccount<TLAccount>()) {
        const QString mine = symbol();
        for (const auto& t : account->transactionsHistory()) {
            const int type = t->type();
            // Expenses, incomes and refunds only; balance adjustments answer 1 or 2 as well.
            if ((type != 1 && type != 2 && type != 8) || std::dynamic_pointer_cast<ReconcileTransaction>(t))
                continue;
            if (t->investmentSymbol() == mine)
                sum += t->amount();
        }
    }
    m_nonInvestmentGainCachedValue = sum;
    notifyWithDependents(QStringLiteral("nonInvestmentTransactionsGain"));
    return sum;
}

// 10 shares at 30 that cost 200, with 15 of income, gain 115. A short of 10 sold at 40 and now at
// 30 gains -300 + 400 = 100.
double InvestmentHolding::gain()
{
    return totalPrice() - costBasis() + nonInvestmentTransactionsGain();
}

// Answers a fraction: a gain of 115 on a cost of 200 is 0.575. The absolute cost keeps a winning
// short position positive.
double InvestmentHolding::changePercents()
{
    const double cost = costBasis();
    const double g = gain();
    return cost == 0.0 ? 0.0 : g / std::fabs(cost);
}

std::shared_ptr<InvestmentHolding> InvestmentAccount::investmentHoldingForSymbol(const QString& symbol) const
{
    const QString wanted = symbol.toUpper();
    for (const auto& h : investmentHoldings())
        if (h->symbol() == wanted)
            return h;
    return nullptr;
}

// Adds market values, not cost bases; short positions lower the sum.
double InvestmentAccount::investmentHoldingsTotalCost() const
{
    double sum = 0.0;
    for (const auto& h : investmentHoldings())
        sum += h->totalPrice();
    return sum;
}

std::vector<std::shared_ptr<InvestmentHolding>> InvestmentAccount::notEmptyInvestmentHoldings() const
{
    auto all = investmentHoldings();
    std::erase_if(all, [](const auto& h) { return std::fabs(h->numberOfShares()) <= kEmptyPosition; });
    return all;
}

// Weighs the holdings by cost: gains of 100 on 400 and -50 on 600 give 5, on a scale where 100 is
// the whole cost.
double InvestmentAccount::totalChangeTodayPercents() const
{
    double gains = 0.0, costs = 0.0;
    const auto holdings = investmentHoldings();
    for (const auto& h : holdings) {
        gains += h->gain();
        costs += h->costBasis();
    }
    if (holdings.empty() || costs == 0.0)
        return 0.0;
    return 100.0 * gains / std::fabs(costs);
}
