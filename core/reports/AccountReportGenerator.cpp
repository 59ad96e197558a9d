// The reports whose subject is a set of accounts: balance lines (account
// balance, forecast, net worth, custom line charts), the trends bar chart
// with the transfers between the report's accounts taken out, and the
// combined net-worth run the statistics report uses.
#include "core/reports/CustomReport.h"
#include "core/reports/ReportGeneratorSupport.h"
#include "core/reports/ReportGenerators.h"
#include "core/reports/ReportRows.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/model/TransactionSortAddition.h"
#include "core/model/InvestmentEntities.h"
#include "core/model/LoanAccount.h"
#include "core/manager/TransactionSort.h"
#include "core/model/Account.h"
#include "core/model/AccountCodes.h"
#include "core/model/AppSettings.h"
#include "core/model/FetchHelper.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateExtensions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

using report_support::convertOrZero;

namespace {

// A row's type() is compared as a plain stored code, so the two trade kinds are kept in that form
// as well.
constexpr int kBuy = storedValue(TransactionKind::InvestmentBuy);
constexpr int kSell = storedValue(TransactionKind::InvestmentSell);

// Where a transaction of a kind counts in a cash-flow period: withdrawals
// and refunds as expenses, deposits as incomes, a transfer by its sign;
// trades and budget transfers nowhere.
enum class CashFlowSide { None, Expenses, Incomes, BySign };
// The trends chart asks this twice, first to choose the rows a period keeps and then to sum them,
// so list and totals follow the same rule. A stored kind that matches no case falls to None, which
// drops its row from the period.
CashFlowSide cashFlowSide(int kind)
{
    switch (TransactionKind(kind)) {
    case TransactionKind::Withdraw:
    case TransactionKind::Refund: return CashFlowSide::Expenses;
    case TransactionKind::Deposit: return CashFlowSide::Incomes;
    case TransactionKind::Transfer: return CashFlowSide::BySign;
    default: return CashFlowSide::None;
    }
}
// As a mask this stands for no status test at all. Other masks are compared for equality with a
// row's status on the value road, so a mask must be either this or one single status.
constexpr int kAllStatuses = 3;
constexpr int kCleared = storedValue(TransactionStatus::Cleared);
constexpr int kUncleared = storedValue(TransactionStatus::Uncleared);
constexpr qint64 kClearedOnly = storedValue(BalanceDisplayMode::ClearedOnly);
constexpr qint64 kWithUncleared = storedValue(BalanceDisplayMode::WithUncleared);

// The report's accounts: the user's accounts in order, kept when the
// accounts filter names them.
std::vector<std::shared_ptr<TLAccount>> reportAccounts(const CustomReport& report, const std::shared_ptr<TransactionsFilterByAccounts>& filter)
{
    std::vector<std::shared_ptr<TLAccount>> out;
    auto user = report.user();
    if (!user || !filter)
        return out;
    // The filter only says which accounts take part; their order comes from the user's array. A
    // GID the user no longer has is passed over, and a GID named twice counts once.
    const QStringList gids = filter->filterObjectsTexts();
    const std::set<QString> wanted(gids.begin(), gids.end());
    for (const auto& a : user->accountsArray())
        if (wanted.count(a->GID()))
            out.push_back(a);
    return out;
}

// The value of a holding after one trade, from its shares S0 and value W0.
double valueAfterTrade(bool buy, double n, double p, double s0, double w0, double s1)
{
    // Shares that reduce a position leave at its average value, shares that enlarge it come in at
    // the trade price. With 10 shares worth 100, buying 5 at 12 gives 100 + 60 = 160, while
    // selling 4 at 12 gives 100 - 4 × 10 = 60. A short position mirrors this with negative
    // figures: -10 shares worth -100 become -60 after buying 4 back.
    const double avg = s0 == 0 ? 0 : w0 / s0;
    if (s1 == 0)
        return 0;
    // Opening a position or crossing zero leaves nothing of the old average, so what is now held
    // is valued at the trade price alone. Selling 15 at 12 out of 10 shares leaves -5 × 12 = -60;
    // a first purchase of 10 at 10 also comes through here and gives 100.
    if ((s0 >= 0 && s1 <= 0) || (s0 <= 0 && s1 >= 0))
        return p * s1;
    if (buy) {
        if (s0 > 0)
            return s1 <= s0 ? w0 - avg * n : w0 + n * p;
        return s1 >= s0 ? w0 + avg * n : w0 - n * p;
    }
    if (s0 > 0)
        return s1 < s0 ? w0 - avg * n : w0 + n * p;
    return s1 >= s0 ? w0 + avg * n : w0 - n * p;
}

QString periodName(qint64 breakdown, const Date& start)
{
    auto calendar = Calendar::currentCalendar();
    switch (breakdown) {
    case 4:
        return QString::number(calendar->component(CalendarUnitYear, start));
    case 2048: {
        const int month = calendar->component(CalendarUnitMonth, start);
        // Integer division turns the month into its quarter: May gives (5 - 1) / 3 + 1 = 2,
        // December gives 11 / 3 + 1 = 4.
        return QStringLiteral("%1, %2").arg((month - 1) / 3 + 1).arg(calendar->component(CalendarUnitYear, start));
    }
    case 8:
        return QStringLiteral("%1, %2").arg(DateHelper::shortMonthName(calendar->component(CalendarUnitMonth, start)))
            .arg(calendar->component(CalendarUnitYear, start));
    case 8192:
        // A week number belongs with the year of its week, which can differ from the calendar year
        // around New Year. By ISO weeks, 30 December 2024 lies in week 1 of 2025; the plain year
        // would name it week 1 of 2024.
        return QStringLiteral("%1, %2").arg(calendar->component(CalendarUnitWeekOfYear, start))
            .arg(calendar->component(CalendarUnitYearForWeekOfYear, start));
    case 16:
        return stringDateValue(DateHelper::timelessDateFromDate(start));
    default:
        return DateHelper::dateToString(start);
    }
}

} // namespace

// Sets the root group for the table and the series for the chart. A line chart takes both from the
// running balances of calculateForecastTransactions; a bar chart groups the transactions by period
// and sums expenses and incomes. Any other chart type returns without setting either. An empty
// account list throws before anything is set.
void CustomReport::generateReportForMainDataTypeAccounts()
{
    auto filter = getTransactionFilterOfClass<TransactionsFilterByAccounts>();
    const auto accounts = reportAccounts(*this, filter);
    if (accounts.empty())
        throw ReportGenerationFailure(QStringLiteral("Account array is empty."));
    filter->setUser(user());
    // A missing end of the range becomes the most distant date. That also decides how the rows are
    // read later, since such a date is not what the report itself holds.
    const Date from = fromDate().value_or(Date::distantPast());
    const Date to = toDate().value_or(Date::distantFuture());
    const QString currency = currencyName();

    if (chartType() == storedValue(ReportChartType::Line)) {
        // There is one record for each account, in the same order. The code below relies on it by
        // using accounts[i] and records[i] together.
        const auto records = calculateForecastTransactions(accounts, from, to);
        auto root = TransactionsGroup::groupWithName(QString(), {});
        // Net worth lists the rows of all accounts in one flat root, sorted by the user's saved
        // sort settings. The other line reports get one group for each account with rows by date.
        if (predefinedReportType() == storedValue(PredefinedReportType::Networth)) {
            std::vector<ObjectPtr> all;
            for (const auto& r : records)
                all.insert(all.end(), r->transactionsDTOArray.begin(), r->transactionsDTOArray.end());
            root->transactionsArray = TransactionSortAddition::sortReportTransactions(all, TLDefaultsStorage::loadTransactionSortField(),
                                                                                      TLDefaultsStorage::loadTransactionSortIsAscending());
            // The link from row to group is set from a bare pointer and hands over no ownership,
            // so it holds only while the group lives.
            for (const auto& o : root->transactionsArray)
                if (auto row = std::dynamic_pointer_cast<TransactionDTO>(o))
                    row->group = root.get();
            root->groupColor = predefinedColor(0);
        } else {
            std::vector<TransactionsGroupPtr> groups;
            for (size_t i = 0; i < records.size(); ++i) {
                auto rows = records[i]->transactionsDTOArray;
                report_support::sortRowsByDate(rows);
                auto g = TransactionsGroup::groupWithName(records[i]->name, {rows.begin(), rows.end()});
                for (const auto& row : rows)
                    row->group = g.get();
                // The display sort below casts this object back to an account and uses it without
                // a null test, so it has to be set before sorting.
                g->setGroupObject(accounts[i]);
                // The colour goes by the account's index and is given before the groups are sorted
                // for display. The chart line built from the same record uses the same index, so
                // the group and its line keep one colour whatever the display order.
                g->groupColor = predefinedColor(int(i));
                g->groupValuesNamesArray = {QStringLiteral("ACCOUNT_BALANCE"), QStringLiteral("CURRENCY_NAME")};
                // This balance is in the account's own currency, unlike the converted figures of
                // the chart, so the currency name beside it has to be the account's and not the
                // report's.
                g->groupValuesArray = {records[i]->balance.value_or(0), accounts[i]->currencyName()};
                groups.push_back(g);
            }
            // Display order; the GID settles equal orders.
            std::stable_sort(groups.begin(), groups.end(), [](const TransactionsGroupPtr& a, const TransactionsGroupPtr& b) {
                auto x = std::dynamic_pointer_cast<TLAccount>(a->groupObject());
                auto y = std::dynamic_pointer_cast<TLAccount>(b->groupObject());
                const qint64 ox = x->displayOrderConsideringGroup(), oy = y->displayOrderConsideringGroup();
                return ox != oy ? ox < oy : x->GID() < y->GID();
            });
            root->setSubGroupesArray(std::move(groups));
        }
        std::vector<ChartViewDataSeriesPtr> series;
        // Each account gets a line of its own, also for net worth, where the table is a single
        // list. The start balance is what the line shows when the account has no rows in the
        // range.
        for (size_t i = 0; i < records.size(); ++i) {
            auto s = buildChartViewDataSerieWithName(records[i]->name, records[i]->transactionsDTOArray, records[i]->reportStartBalance.value_or(0));
            s->seriesColor = predefinedColor(int(i));
            s->currencyName = currency;
            series.push_back(s);
        }
        setTransactionsRootGroup(root);
        setChartViewData(ChartViewData::chartViewDataWithSeries(std::move(series)));
        return;
    }
    if (chartType() != storedValue(ReportChartType::Bar))
        return;

    // ---- trends
    TransactionsFilterPtr source = filter;
    if (!includeSheduledTransactions())
        source = TransactionsFilter::transactionFilterForUser<TransactionsFilterByAccountBalanceDisplayMode>(user(), filter->filterObjectsArray());
    auto range = TransactionsFilter::transactionFilterForUser<TransactionsFilterByDatesRange>(user());
    range->setFromDate(from);
    range->setToDate(to);
    // Either filter step may answer without a list; that counts as an empty one and leads to
    // periods without rows rather than to a failure.
    const TransactionsList candidates = range->filterTransactionsFromArray(source->filterTransactions().value_or(TransactionsList{}));
    const std::vector<Date> dates = DateHelper::calculateApropriateDatesFromDate(from, to, unsigned(breakdownPeriod()));
    TransactionsGrouperByDatesRanges grouper;
    grouper.groupByDates = dates;
    auto root = TransactionsGroup::groupWithName(QString(), {});
    root->setSubGroupesArray(grouper.groupTransactions(candidates).value_or(std::vector<TransactionsGroupPtr>{}));

    // Bare pointers serve as identity here because candidates keeps the objects alive until the
    // method ends. The set answers whether the other leg of a transfer is in the report too.
    std::set<const Transaction*> inReport;
    for (const auto& t : candidates)
        inReport.insert(t.get());
    std::set<QString> accountGIDs;
    for (const auto& a : accounts)
        accountGIDs.insert(a->GID());
    std::set<const Transaction*> excluded;
    // Looks at each transfer from its outgoing leg. When the recipient is one of the report's
    // accounts and the incoming leg is among the candidates, both legs are taken out, since the
    // money stayed inside. If the incoming leg falls outside the range, the outgoing one stays and
    // counts as an ordinary movement.
    for (const auto& g : root->subGroupesArray()) {
        double transferResult = 0;
        for (const auto& o : g->transactionsArray) {
            auto t = std::dynamic_pointer_cast<Transaction>(o);
            if (!t || t->isVoidCheque() || excluded.count(t.get()))
                continue;
            auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t);
            if (!out)
                continue;
            auto recipient = out->recipientAccount();
            auto in = out->recipientTransaction();
            if (!recipient || !in || !accountGIDs.count(recipient->GID()) || !inReport.count(in.get()))
                continue;
            excluded.insert(t.get());
            excluded.insert(in.get());
            auto sender = out->account();
            const QString senderCurrency = sender ? sender->currencyName() : currency;
            // Between two currencies an inner transfer still has a result: what the received money
            // is worth today against what it was worth at the transfer's rate. Receiving 110 at a
            // rate of 1.1 stood for 100 in the sender's currency; if today's rate makes it 88, the
            // result is -(100 - 88) = -12, a loss, which is then converted to the report's
            // currency.
            if (senderCurrency != recipient->currencyName()) {
                const double rate = out->currencyExchangeRate();
                const double atTransferRate = rate == 0 ? 0 : in->realAmount() * (1.0 / rate);
                const double atTodaysRate = convertOrZero(senderCurrency, recipient->currencyName(), in->realAmount());
                transferResult -= convertOrZero(currency, senderCurrency, atTransferRate - atTodaysRate);
            }
        }
        // The group amount carries the exchange result to the summing loop further down, where it
        // joins the expenses when negative and the incomes otherwise.
        g->groupAmount = transferResult;
    }
    // A period lists only what it counts (investment trades and budget
    // transfers count nowhere), so its rows add up to its totals.
    for (const auto& g : root->subGroupesArray()) {
        // This has to be a second loop over the periods: an incoming leg can lie in another period
        // than its outgoing one, so the excluded set is complete only after the first loop has
        // seen them all.
        std::vector<ObjectPtr> kept;
        for (const auto& o : g->transactionsArray) {
            const auto* t = dynamic_cast<const Transaction*>(o.get());
            if (t && !excluded.count(t) && cashFlowSide(t->type()) != CashFlowSide::None)
                kept.push_back(o);
        }
        g->transactionsArray = std::move(kept);
    }
    // After this call the groups hold rows and not Transaction objects, so everything that needs
    // the legs of a transfer must come before it. The sums below work on the report-currency
    // amount filled in here.
    root->convertTransactionsToDTOUsingBlock([&](TransactionsGroup&, const std::shared_ptr<Transaction>& t, TransactionDTO& row) {
        auto a = t->account();
        row.reportCurrencyAmount = convertOrZero(currency, a ? a->currencyName() : currency, t->realAmount());
    });
    for (const auto& g : root->subGroupesArray()) {
        // Both sums keep the sign of the amounts, and expenses are negated only when written to
        // the group. Withdrawals of -80 and an exchange loss of -12 add up to -92 and are shown as
        // 92; a positive amount on the expense side lowers the figure.
        double expenses = 0, incomes = 0;
        for (const auto& o : g->transactionsArray) {
            auto row = std::dynamic_pointer_cast<TransactionDTO>(o);
            if (!row)
                continue;
            const double v = row->reportCurrencyAmount.value_or(0);
            switch (cashFlowSide(row->type())) {
            case CashFlowSide::Expenses: expenses += v; break;
            case CashFlowSide::Incomes: incomes += v; break;
            case CashFlowSide::BySign: (row->amount.value_or(0) < 0 ? expenses : incomes) += v; break;
            case CashFlowSide::None: break;
            }
        }
        (g->groupAmount < 0 ? expenses : incomes) += g->groupAmount;
        const auto start = g->groupObjectDate();
        g->groupName = start ? periodName(breakdownPeriod(), *start) : QString();
        g->groupTableViewCellStyle = 3;
        g->groupValuesNamesArray = {QStringLiteral("EXPENSES"),         QStringLiteral("CURRENCY_NAME"), QStringLiteral("INCOMES"),
                                    QStringLiteral("CURRENCY_NAME"),    QStringLiteral("TRANSFERS_LOOSES"), QStringLiteral("CURRENCY_NAME")};
        // Values and names pair up by position, and the chart finds its figures by looking up the
        // name, so a change in one list needs the same change in the other.
        g->groupValuesArray = {-expenses, currency, incomes, currency, g->groupAmount, currency};
    }
    std::vector<ChartViewDataSeriesPtr> series;
    int colour = 0;
    for (const QString& name : {QStringLiteral("EXPENSES"), QStringLiteral("INCOMES")}) {
        auto s = ChartViewDataSeries::dataSeriesWithName(name, currency);
        // The X values come from the dates and the Y values from the groups. They meet by position
        // alone, so the chart depends on one group for each date, in the same order.
        for (const Date& d : dates)
            s->seriesXValue << QVariant::fromValue(d);
        for (const auto& g : root->subGroupesArray()) {
            const qsizetype at = g->groupValuesNamesArray.indexOf(name);
            s->seriesYValue << (at >= 0 ? g->groupValuesArray.value(at) : QVariant(0.0));
        }
        s->seriesColor = predefinedColor(colour++);
        series.push_back(s);
    }
    // Cuts off the transfer result and its currency and keeps expenses and incomes with theirs.
    // The result is already part of one of the two sums. This comes after the series are built,
    // since they read the same arrays.
    for (const auto& g : root->subGroupesArray())
        g->groupValuesArray = g->groupValuesArray.mid(0, 4);
    setTransactionsRootGroup(root);
    setChartViewData(ChartViewData::chartViewDataWithSeries(std::move(series)));
}

// Works in two loops. The first gathers each account's rows with amounts in the report's currency
// and the balance they start from, either from saved values or from objects. The second walks the
// rows by date, writes the balance before and after each one, and drops those earlier than
// fromDate.
std::vector<std::shared_ptr<ReportAccountDTO>> CustomReport::calculateForecastTransactions(const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                                           const Date& fromDate, const Date& toDate)
{
    const QString currency = currencyName();
    std::vector<std::shared_ptr<ReportAccountDTO>> records;
    std::vector<double> rates;
    // The saved rows of the report's range as values, with the amounts
    // before it, when they stand for the objects; an investment account
    // runs from its first trade and takes the object road.
    std::shared_ptr<ReportRows> values;
    std::optional<std::vector<ReportRows::Earlier>> earlier;
    // The value rows cover the report's own range only, so another range has to go through the
    // objects. A report open at one end goes there too, because its missing date does not equal
    // the distant one passed in.
    if (this->fromDate() == fromDate && this->toDate() == toDate)
        values = ReportRows::readForReport(*this);
    if (values)
        earlier = values->earlierThan(*this, fromDate);
    const bool networth = predefinedReportType() == storedValue(PredefinedReportType::Networth);
    for (const auto& a : accounts) {
        const bool investment = std::dynamic_pointer_cast<InvestmentAccount>(a) != nullptr;
        // What an investment account holds on fromDate results from all its earlier trades, so its
        // rows are read from the beginning. The second loop lets the early ones move the balance
        // and then leaves them out.
        const Date start = investment ? Date::distantPast() : fromDate;
        // Converting one unit gives a factor that serves for every amount of the account, so all
        // its figures, whatever their date, use one rate.
        const double r = convertOrZero(currency, a->currencyName(), 1.0);
        rates.push_back(r);
        auto record = ReportAccountDTO::initWithAccount(a);
        // The net worth report ends where every other net-worth figure is.
        record->balance = networth ? a->netWorthAmount() : a->balanceDisplayNumber();
        // An account without a display mode counts as cleared only. Including scheduled
        // transactions overrides the account's mode.
        const int mask = includeSheduledTransactions() || a->balanceDisplayMode().value_or(kClearedOnly) == kWithUncleared ? kAllStatuses : kCleared;
        if (earlier && !investment) {
            double before = 0;
            for (const auto& e : *earlier)
                if (e.account == a.get())
                    before += e.amount * r;
            record->reportStartBalance = a->openingBalance().value_or(0) * r + before;
            for (const ReportRows::Row* row : values->ofAccount(a.get())) {
                if (mask != kAllStatuses && row->status != mask)
                    continue;
                auto dto = values->makeDTO(*row);
                // The amount in the account's currency waits in userData while amount holds the
                // converted one for the walk. The second loop puts the original back, so both
                // assignments are needed.
                dto->userData = row->amount;
                dto->amount = row->amount * r;
                record->transactionsDTOArray.push_back(std::move(dto));
            }
            records.push_back(record);
            continue;
        }
        const auto fetched = FetchHelper::fetchTransactionsFromAccount(a, start, toDate, mask);
        TransactionsFilter::loadRelatedRows(fetched);
        double before = 0;
        // For an investment account start is the distant past, so there is nothing earlier to add
        // and the record begins with the opening balance. Transactions without a date are not part
        // of the sum.
        for (const auto& t : a->transactionsHistory<Transaction>())
            if (!t->isVoidCheque() && t->date() && *t->date() < start)
                before += t->amount() * r;
        record->reportStartBalance = a->openingBalance().value_or(0) * r + before;
        for (const auto& t : fetched) {
            if (t->isVoidCheque())
                continue;
            auto row = std::make_shared<TransactionDTO>();
            row->copyDataFromTransaction(t);
            // The same preparation as on the value road, so the second loop need not know where a
            // row came from.
            row->userData = t->amount();
            row->amount = t->amount() * r;
            record->transactionsDTOArray.push_back(row);
        }
        records.push_back(record);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        auto& record = *records[i];
        const auto& account = accounts[i];
        const double r = rates[i];
        auto rows = record.transactionsDTOArray;
        report_support::sortRowsByDate(rows);
        double balance = record.reportStartBalance.value_or(0);
        // Cash runs beside the balance and leaves the holdings out. A trade rebuilds the balance
        // as cash plus holdings, so every other row must move both figures. Opening with 1000 and
        // buying 10 at 50 gives cash 500 and holdings 500, still 1000; selling 4 at 60 then gives
        // 740 + 300 = 1040.
        double cash = balance;
        // Shares and value for each symbol, in the account's currency; the rate comes in only when
        // the balance is rebuilt. Inside this loop the name values hides the pointer to the saved
        // rows declared above.
        std::map<QString, double> shares, values;
        auto investment = std::dynamic_pointer_cast<InvestmentAccount>(account);
        std::map<QString, const TransactionDTO*> lastTrade;
        // The rows are in date order, so later trades overwrite earlier ones and the map ends with
        // the last trade of each symbol. It has to be filled before the walk, which must recognise
        // that trade when it reaches it.
        if (investment)
            for (const auto& row : rows)
                if (row->type() == kBuy || row->type() == kSell)
                    lastTrade[row->symbol] = row.get();
        std::vector<TransactionDTOPtr> kept;
        for (size_t k = 0; k < rows.size(); ++k) {
            auto& row = *rows[k];
            row.accountBalanceBefore = balance;
            const double amount = row.amount.value_or(0);
            if (row.type() == kBuy || row.type() == kSell) {
                const double n = row.numberOfShares.value_or(0);
                const double p = row.pricePerShare.value_or(0);
                const double s0 = shares[row.symbol];
                const double s1 = row.type() == kBuy ? s0 + n : s0 - n;
                values[row.symbol] = valueAfterTrade(row.type() == kBuy, n, p, s0, values[row.symbol], s1);
                shares[row.symbol] = s1;
                // From its last trade on, a symbol is valued at the price its holding has now and
                // no longer by averages. Six shares left at a price of 60 count as 360, whatever
                // they cost. Without a holding the value becomes 0.
                if (lastTrade[row.symbol] == &row) {
                    auto holding = investment ? investment->investmentHoldingForSymbol(row.symbol) : nullptr;
                    values[row.symbol] = s1 * (holding ? holding->pricePerShare() : 0.0);
                }
                cash += amount;
                double held = 0;
                for (const auto& [symbol, value] : values)
                    held += value;
                // All symbols are summed again at each trade, because one trade changes the value
                // of its own symbol only while the balance needs the whole portfolio.
                balance = cash + r * held;
            } else {
                balance += amount;
                cash += amount;
            }
            row.accountBalanceAfter = balance;
            row.reportCurrencyAmount = amount;
            row.amount = row.userData.isValid() ? std::optional<double>(row.userData.toDouble()) : row.amount;
            // A row before the range passes its closing balance on as the new start balance and is
            // not listed. A row without a date is kept.
            if (row.date && *row.date < fromDate) {
                // When even the last row lies before the range, the computed balance gives way to
                // the account's current one. If the walk ended at 1040 and the account stands at
                // 1100, the start balance becomes 1100 and the chart draws a flat line there.
                if (k + 1 == rows.size()) {
                    const double d = row.accountBalanceAfter.value_or(0) - row.accountBalanceBefore.value_or(0);
                    row.accountBalanceAfter = convertOrZero(currency, account->currencyName(), record.balance.value_or(0));
                    row.accountBalanceBefore = *row.accountBalanceAfter - d;
                }
                record.reportStartBalance = row.accountBalanceAfter;
                continue;
            }
            kept.push_back(rows[k]);
        }
        record.transactionsDTOArray = std::move(kept);
    }
    return records;
}

// Takes the rows by value, so sorting them leaves the caller's list as it was. The rows must
// already carry their balances, as calculateForecastTransactions leaves them.
ChartViewDataSeriesPtr CustomReport::buildChartViewDataSerieWithName(const QString& name, std::vector<TransactionDTOPtr> rows, double startBalance) const
{
    report_support::sortRowsByDate(rows);
    std::vector<std::pair<Date, double>> points;
    // The line begins at the start of the range with the balance before the first row;
    // startBalance is used only when there are no rows.
    points.emplace_back(fromDate().value_or(Date::distantPast()), rows.empty() ? startBalance : rows.front()->accountBalanceBefore.value_or(0));
    for (const auto& row : rows) {
        if (!row->date)
            continue;
        const double after = row->accountBalanceAfter.value_or(0);
        // Rows of the same moment make one point with the last balance: closings of 80 and then
        // 130 leave 130. Comparing with the latest point is enough because the rows are sorted. A
        // row exactly at the start of the range replaces the opening point.
        if (*row->date == points.back().first)
            points.back().second = after;
        else
            points.emplace_back(*row->date, after);
    }
    // Repeats the last balance at the end of the range, so the line reaches it even when the final
    // row is much earlier.
    points.emplace_back(toDate().value_or(Date::distantFuture()), points.back().second);
    auto series = ChartViewDataSeries::dataSeriesWithName(name);
    for (const auto& [when, value] : points) {
        series->seriesXValue << QVariant::fromValue(when);
        series->seriesYValue << value;
    }
    return series;
}

namespace {

// One merged run over several accounts. Only one of the two pools is filled, and valuePool holds
// bare pointers into the saved rows, so those rows must outlive the run. The start balance is in
// the run currency.
struct PooledRun {
    std::vector<std::shared_ptr<TLAccount>> accounts;
    QString runCurrency;
    bool converting = false;
    // The period's transactions, as objects or, when read so, as values.
    TransactionsList pool;
    ReportRows::List valuePool;
    double start = 0;
};

// The saved rows of the report's period as values, with what came before
// it, when they stand for the objects of every account of the run (a loan
// counts only the principal of a payment, which its object knows).
struct RunValues {
    std::shared_ptr<ReportRows> rows;
    std::vector<ReportRows::Earlier> earlier;
};

// Answers nothing as soon as one condition fails: another range than the report's, a loan account,
// no readable rows or no earlier amounts. The caller then reads the objects for the whole run; the
// two sources are not mixed between accounts.
std::optional<RunValues> runValues(CustomReport& report, const Date& from, const Date& to, const std::vector<std::shared_ptr<TLAccount>>& accounts)
{
    if (report.fromDate() != from || report.toDate() != to)
        return std::nullopt;
    for (const auto& a : accounts)
        if (std::dynamic_pointer_cast<LoanAccount>(a))
            return std::nullopt;
    RunValues v;
    v.rows = ReportRows::readForReport(report);
    if (!v.rows)
        return std::nullopt;
    auto earlier = v.rows->earlierThan(report, from);
    if (!earlier)
        return std::nullopt;
    v.earlier = std::move(*earlier);
    return v;
}

// The sum of an account's amounts of that status before the period, in
// the order of its stored set.
double earlierSum(const std::vector<ReportRows::Earlier>& earlier, const TLAccount* account, int status)
{
    double total = 0;
    for (const auto& e : earlier)
        if (e.account == account && e.status == status)
            total += e.amount;
    return total;
}

// The accounts by name, the run currency, every account's transactions of
// the period and the combined start balance.
PooledRun poolAccounts(const CustomReport& report, const Date& from, const Date& to, std::vector<std::shared_ptr<TLAccount>> accounts,
                       const std::function<int(const TLAccount&)>& maskOf, bool logStart, const RunValues* values)
{
    PooledRun run;
    std::stable_sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    run.accounts = accounts;
    if (accounts.empty())
        return run;
    // When all accounts share a currency the run stays in it and nothing is converted. One
    // differing account is enough to switch the whole run to the user's default currency: accounts
    // in EUR, EUR and USD with GBP as default run in GBP. Without settings the first account's
    // currency stays, and conversion is still switched on.
    run.runCurrency = accounts.front()->currencyName();
    for (const auto& a : accounts)
        if (a->currencyName() != run.runCurrency) {
            auto user = report.user();
            auto settings = user ? user->appSettings() : nullptr;
            run.runCurrency = settings ? settings->defaultCurrency() : run.runCurrency;
            run.converting = true;
            break;
        }
    FetchHelper helper(report.managedObjectContext());
    for (const auto& a : accounts) {
        const int mask = maskOf(*a);
        double before = 0;
        if (values) {
            for (const ReportRows::Row* r : values->rows->ofAccount(a.get()))
                if (mask == kAllStatuses || r->status == mask)
                    run.valuePool.push_back(r);
            before = earlierSum(values->earlier, a.get(), kCleared);
            // With all statuses the start balance also takes in the uncleared amounts dated after
            // the period, not just those before it. The object road below does the same, so both
            // give the same start. The saved values reach no further than the period, so this part
            // is fetched here too.
            if (mask == kAllStatuses)
                before += earlierSum(values->earlier, a.get(), kUncleared) + helper.fetchTransactionsAmountAfterDate(to, a, kUncleared);
        } else {
            const auto fetched = FetchHelper::fetchTransactionsFromAccount(a, from, to, mask);
            run.pool.insert(run.pool.end(), fetched.begin(), fetched.end());
            before = FetchHelper::fetchTransactionsAmountBeforeDate(from, a, kCleared);
            if (mask == kAllStatuses)
                before += FetchHelper::fetchTransactionsAmountBeforeDate(from, a, kUncleared) + helper.fetchTransactionsAmountAfterDate(to, a, kUncleared);
        }
        double opening = a->openingBalance().value_or(0);
        if (run.converting) {
            opening = convertOrZero(run.runCurrency, a->currencyName(), opening);
            before = convertOrZero(run.runCurrency, a->currencyName(), before);
        }
        run.start += opening + before;
        // The figure logged is the total over the accounts handled so far, not the share of the
        // account named.
        if (logStart)
            logMessage("General", LogLevel::Info, "Networth report: account '%@(%@)' balance before %6.2f", a->name(), a->currencyName(), run.start);
    }
    // Sorting waits until every account has added its rows, because the balances run over one
    // common sequence by date.
    if (values)
        values->rows->sortByDate(run.valuePool);
    else
        TransactionSort::sortTransactions(run.pool, TransactionSort::Field::Date, true);
    return run;
}

// What the run asks of one transaction, from its object or its values.
struct RunStep {
    double amount = 0;
    QString ownCurrency;
    bool isOut = false, isIn = false;
    const TLAccount* other = nullptr;  // the recipient of a transfer out, the sender of one in
    // The sending leg of a transfer in, asked for only when its rate counts.
    std::function<std::shared_ptr<TransferWithdrawTransaction>()> senderLeg;
};

// Transactions that are no transfer leave both flags false, and RunBalances then counts them in
// full. One without an account is taken to be in the run currency.
RunStep stepOf(const std::shared_ptr<Transaction>& t, const QString& runCurrency)
{
    RunStep s;
    s.amount = t->amount();
    auto own = t->account();
    s.ownCurrency = own ? own->currencyName() : runCurrency;
    if (auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t)) {
        s.isOut = true;
        s.other = out->recipientAccount().get();
    } else if (auto in = std::dynamic_pointer_cast<TransferDepositTransaction>(t)) {
        s.isIn = true;
        s.other = in->senderAccount().get();
        s.senderLeg = [in] { return in->senderTransaction(); };
    }
    return s;
}

// The balances before and after each transaction of the run, in turn.
class RunBalances {
public:
    explicit RunBalances(const PooledRun& run) : m_run(run), m_running(run.start)
    {
        for (const auto& a : run.accounts)
            m_gids.insert(a->GID());
    }
    // A transfer out to another account of the run changes nothing, nor does one coming in from an
    // account of the same currency. Between different currencies the outgoing leg is still neutral
    // and the incoming one brings in the exchange difference.
    std::pair<double, double> next(const RunStep& s)
    {
        bool inside = false;
        if (s.isOut)
            inside = s.other && m_gids.count(s.other->GID());
        else if (s.isIn)
            inside = s.other && m_gids.count(s.other->GID()) && s.other->currencyName() == s.ownCurrency;
        if (inside)
            return {m_running, m_running};
        double change = s.amount;
        if (m_run.converting) {
            // The exchange difference alone stands for a move between two
            // accounts of the run; money from outside counts in full.
            std::shared_ptr<TransferWithdrawTransaction> senderLeg;
            if (s.isIn && s.other && s.other->currencyName() != s.ownCurrency && m_gids.count(s.other->GID()))
                senderLeg = s.senderLeg();
            if (senderLeg) {
                // With a rate of 1.1, a sending leg of -100 and 110 received, the first part is
                // 110 in the receiving currency and the second 110 / 1.1 = 100 in the sending one.
                // If the run is in the sender's currency and the 110 are worth 88 there today, the
                // balance changes by -12. A rate of 0 skips the division.
                const double rate = senderLeg->currencyExchangeRate();
                change = convertOrZero(m_run.runCurrency, s.ownCurrency, -(senderLeg->amount() * rate)) -
                         convertOrZero(m_run.runCurrency, s.other->currencyName(), rate == 0 ? 0 : s.amount / rate);
            } else {
                // Also the road for a transfer between currencies whose sending leg cannot be
                // found; its incoming amount then counts in full.
                change = convertOrZero(m_run.runCurrency, s.ownCurrency, s.amount);
            }
        }
        const double before = m_running;
        m_running += change;
        return {before, m_running};
    }

private:
    // Held by reference, so the run must outlive this object.
    const PooledRun& m_run;
    double m_running = 0;
    std::set<QString> m_gids;
};

} // namespace

// Merges the accounts into one run by date and calls each once per step with the balance before
// and after it. The answer is the balance before the first step. Values and objects are two
// sources for the same walk, and both go through RunBalances.
double report_support::walkNetworthRun(CustomReport& report, const Date& from, const Date& to, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                       const NetworthStep& each)
{
    const bool include = report.includeSheduledTransactions();
    // Must stay alive until the walk is done, since the run keeps pointers to these rows.
    const auto values = runValues(report, from, to, accounts);
    const auto run = poolAccounts(report, from, to, accounts, [include](const TLAccount& a) {
        return include || a.balanceDisplayMode().value_or(kClearedOnly) != kClearedOnly ? kAllStatuses : kCleared;
    }, true, values ? &*values : nullptr);
    RunBalances balances(run);
    if (values) {
        const ReportRows& v = *values->rows;
        for (const ReportRows::Row* r : run.valuePool) {
            RunStep s;
            // A row that has an object is measured through it, like those of the object road. The
            // others are described by their saved values, without loading the transaction.
            if (r->object()) {
                s = stepOf(v.objectOf(*r), run.runCurrency);
            } else {
                s.amount = r->amount;
                s.ownCurrency = r->account ? v.currencyOf(*r) : run.runCurrency;
                s.isOut = r->kind == ReportRows::Kind::TransferWithdraw;
                s.isIn = r->kind == ReportRows::Kind::TransferDeposit;
                s.other = r->otherAccount();
                // The object is fetched only if the balances ask for the sending leg, that is for
                // a transfer between two of the run's accounts with different currencies.
                s.senderLeg = [&v, r]() -> std::shared_ptr<TransferWithdrawTransaction> {
                    auto in = std::dynamic_pointer_cast<TransferDepositTransaction>(v.objectOf(*r));
                    return in ? in->senderTransaction() : nullptr;
                };
            }
            const auto [before, after] = balances.next(s);
            each([&v, r] { return v.makeDTO(*r); }, r->date, before, after);
        }
        return run.start;
    }
    for (const auto& t : run.pool) {
        if (t->isVoidCheque())
            continue;
        const auto [before, after] = balances.next(stepOf(t, run.runCurrency));
        // The function that makes the row refers to the loop variable, so the receiver may call it
        // during this step but must not keep it. A step whose row is not wanted costs no row.
        each([&t] { return TransactionDTO::transactionDTOFromTransaction(t); }, t->date(), before, after);
    }
    return run.start;
}

std::vector<TransactionDTOPtr> CustomReport::calculateNetworthTransactionsFromDate(const Date& from, const Date& to,
                                                                                   const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                                   double* balanceBefore)
{
    std::vector<TransactionDTOPtr> rows;
    const double start = report_support::walkNetworthRun(*this, from, to, accounts,
                                                         [&rows](const std::function<TransactionDTOPtr()>& makeRow, const OptionalDate&, double before, double after) {
                                                             // The row is made at once and gets its balances
                                                             // here; makeRow leaves them to the caller.
                                                             auto row = makeRow();
                                                             row->accountBalanceBefore = before;
                                                             row->accountBalanceAfter = after;
                                                             rows.push_back(std::move(row));
                                                         });
    if (balanceBefore)
        *balanceBefore = start;
    return rows;
}

std::vector<TransactionDTOPtr> CustomReport::calculateAccountTransactionsFromDate(const Date& from, const Date& to,
                                                                                  const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                                                  double* balanceBefore)
{
    // Reads the objects in every case and looks only at each account's display mode, not at the
    // report's setting for scheduled transactions. The rows come back by date without running
    // balances; only the start balance is reported, when the caller asks for it.
    auto run = poolAccounts(*this, from, to, accounts, [](const TLAccount& a) {
        return a.balanceDisplayMode().value_or(kClearedOnly) != kClearedOnly ? kAllStatuses : kCleared;
    }, false, nullptr);
    if (balanceBefore)
        *balanceBefore = run.start;
    std::vector<TransactionDTOPtr> rows;
    for (const auto& t : run.pool) {
        if (t->isVoidCheque())
            continue;
        auto row = std::make_shared<TransactionDTO>();
        row->copyDataFromTransaction(t);
        rows.push_back(row);
    }
    return rows;
}
