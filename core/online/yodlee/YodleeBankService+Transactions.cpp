// Posted and pending transactions of an online account, their conversion
// into import records (on a worker), the remembered newest post date, and
// teaching Yodlee the category the user gave a downloaded transaction.
#include "core/model/OnlineBankCodes.h"
#include "core/online/yodlee/YICodes.h"
#include "core/online/yodlee/YodleeBankService.h"

#include "core/foundation/CrossPlatformHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/URLHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Transaction.h"
#include "platform/foundation/DateExtensions.h"
#include "platform/foundation/MainThread.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>
#include <cmath>

using namespace yi_json;

namespace {

// The key is part of the JSON stored with each account, so its spelling must stay as it is. With
// another spelling the remembered dates would no longer be found.
const QString kLatestPostDateKey = QStringLiteral("lastest_tr_post_date1970");
constexpr double kNewFetchOverlap = 432000;  // 5 days

// The entries are in lower case without spaces, and the lookup lowers the provider's type first. A
// new entry with a capital letter would never match.
const QSet<QString>& buyActions()
{
    static const QSet<QString> s = {"buy", "dividendreinvestment", "interestreinvestment", "reinvestlongtermcapitalgains",
                                    "reinvestshorttermcapitalgains", "sharesin", "transfersharesin", "buytocover", "capitalgainsreinvested",
                                    "buytoclose", "buytoopen", "mmfrein", "buyoption", "dvp"};
    return s;
}

// Follows the same lower-case rule as buyActions, which is asked first. A type listed in both sets
// would count as a buy.
const QSet<QString>& sellActions()
{
    static const QSet<QString> s = {"fractionalshareliquidation", "selltoclose", "selltoopen", "rvp", "shortsell", "bondcall", "bondmatures",
                                    "mmfliq", "sell", "sharesout", "stockoptionexercise", "exerciseoption", "selloption", "expireoption",
                                    "optionexpiration", "transfersharesout"};
    return s;
}

// A missing account, an empty text and unreadable JSON all give an empty object, so callers can
// look up keys without further checks.
QJsonObject fetchStateOf(const std::shared_ptr<OnlineBankAccount>& online)
{
    return online ? QJsonDocument::fromJson(online->providerFetchInfo().toUtf8()).object() : QJsonObject();
}

} // namespace

// An empty result means that the record is not a trade. The conversion below then skips the share,
// price and commission fields.
QString YodleeBankService::YITransactionToFDITransactionType(const QJsonObject& x)
{
    const QString type = text(x.value(QStringLiteral("transactionType"))).toLower();
    if (buyActions().contains(type))
        return QStringLiteral("buy");
    if (sellActions().contains(type))
        return QStringLiteral("sell");
    return {};
}

// Builds the import record from one transaction of the provider. The result is null for a trade
// without a symbol, a positive number of shares or a positive price, so callers must check it.
FDITransactionPtr YodleeBankService::YITransactionToFDITransaction(const QJsonObject& x)
{
    auto t = FDITransaction::transaction();
    t->ID = text(at(x, {"viewKey", "transactionId"}));
    t->desc = URLHelper::replaceXMLSpecialChars(text(at(x, {"description", "description"})));

    const OptionalDate posted = yi_dates::yiDate(text(x.value(QStringLiteral("postDate"))));
    if (posted) {
        // The bank's day in UTC, at noon of the user's calendar.
        const QDate day = QDateTime::fromSecsSinceEpoch(qint64(std::floor(posted->timeIntervalSince1970())), QTimeZone::utc()).date();
        t->setDate(dateWithYear(day.year(), day.month(), day.day(), 12, 0, 0));
        if (!t->storedDate())
            t->setDate(timelessDate(*posted));
    } else if (x.contains(QStringLiteral("transactionDate"))) {
        t->setDate(yi_dates::yiDate(text(x.value(QStringLiteral("transactionDate")))));
    }

    double amount = number(at(x, {"amount", "amount"}));
    const QJsonValue baseTypeId = x.value(QStringLiteral("transactionBaseTypeId"));
    // The provider can mark a debit in three fields, and any one of them is enough.
    const bool debit = (has(baseTypeId) && integer(baseTypeId) == YITransactionBaseType::Debit) || text(x.value(QStringLiteral("transactionBaseType"))) == QLatin1String("debit") ||
                       text(x.value(QStringLiteral("transactionType"))) == QLatin1String("debit");
    // Dropping the sign first makes the result the same whether the provider sends 25 or -25: both
    // become -25. Without a debit mark the amount keeps the sign it came with.
    if (debit)
        amount = -std::fabs(amount);
    t->amount = amount;
    t->originalAmount = amount;
    t->originalCurrency = text(at(x, {"amount", "currencyCode"}));
    t->payeeName = text(at(x, {"description", "merchantName"}));
    t->checkbookNumber = text(at(x, {"checkNumber", "checkNumber"}));
    t->memo = URLHelper::replaceXMLSpecialChars(text(at(x, {"memo", "memo"})));
    if (integer(at(x, {"status", "statusId"})) == YITransactionStatus::Pending)
        t->flags |= storedValue(OnlineTransactionFlag::Pending);
    t->categoriesNamesMeaning = 1;
    const QJsonValue category = at(x, {"category", "categoryName"});
    // The names and the amounts are parallel lists, so one category takes the whole signed amount.
    if (has(category)) {
        t->categoriesNames = QStringList{text(category)};
        t->categoriesMoney = QVariantList{amount};
    }
    // Reached when neither date could be read. The record then gets the present moment, so it
    // never leaves here without a date.
    if (!t->storedDate())
        t->setDate(now());
    if (t->desc.isEmpty() && t->payeeName.isEmpty() && t->categoriesNames.isEmpty())
        t->desc = LSTR(QStringLiteral("BTN_NONE"));
    if (t->originalCurrency.isEmpty())
        t->originalCurrency = QStringLiteral("USD");

    const QString trade = YITransactionToFDITransactionType(x);
    if (trade == QLatin1String("buy") || trade == QLatin1String("sell")) {
        const bool sell = trade == QLatin1String("sell");
        t->investmentTransactionType = trade;
        // A sale is expected with a negative quantity, so -10 becomes 10 shares. The checks
        // further down drop a trade whose number is not positive after this step.
        t->investmentNumberOfShares = number(x.value(QStringLiteral("quantity"))) * (sell ? -1 : 1);
        t->investmentPricePerShare = number(at(x, {"price", "amount"}));
        const QJsonValue commission = x.value(QStringLiteral("commission"));
        bool readable = false;
        double c = 0;
        if (commission.isDouble()) {
            c = commission.toDouble();
            readable = true;
        } else if (commission.isString()) {
            c = commission.toString().toDouble(&readable);
        }
        // A commission of zero is treated like a missing one and worked out from the amounts.
        if (readable && std::fabs(c) > 0.00001) {
            t->investmentCommission = c;
        } else {
            // The commission is the gap between the money moved and the value of the shares.
            // Buying 10 shares at 20 for 205 gives 205 - 200 = 5. Selling them for 195 gives 195 -
            // 200 = -5, which is turned into 5. A gap in the other direction becomes 0.
            double rest = std::fabs(amount) - std::fabs(t->investmentPricePerShare * t->investmentNumberOfShares);
            if (sell)
                rest = -rest;
            t->investmentCommission = rest < 0 ? 0 : rest;
        }
    }
    const QJsonValue symbol = at(x, {"investmentTransactionView", "symbol"});
    if (has(symbol))
        t->investmentTransactionSymbol = text(symbol);
    if (!t->investmentTransactionType.isEmpty()) {
        // Log lines name the record by its id only.
        if (t->investmentTransactionSymbol.isEmpty()) {
            logMessage("General", LogLevel::Info, "YI: ignore investment transaction - symbol is missing: %@", t->ID);
            return nullptr;
        }
        // Written as a negated comparison so that NaN is dropped too, as it is in the price check
        // below.
        if (!(t->investmentNumberOfShares > 0)) {
            logMessage("General", LogLevel::Info, "YI: investment transaction have negative number of shares: %@", t->ID);
            return nullptr;
        }
        if (!(t->investmentPricePerShare > 0)) {
            logMessage("General", LogLevel::Info, "YI: investment transaction have negative price per share: %@", t->ID);
            return nullptr;
        }
    }
    return t;
}

// Needs no service object, since fetchTransactions runs it on a pool thread. The order is kept,
// but dropped trades are left out, so the result can be shorter than the input.
FetchedTransactions YodleeBankService::convertTransactions(const QJsonArray& transactions, bool pending)
{
    FetchedTransactions out;
    out.reserve(size_t(transactions.size()));
    for (const QJsonValue& v : transactions) {
        if (auto t = YITransactionToFDITransaction(v.toObject())) {
            if (pending)
                t->flags |= 2;
            out.push_back(std::move(t));
        }
    }
    return out;
}

void YodleeBankService::fetchAllTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                                       OnlineBankErrorBlock error)
{
    fetchTransactions(Fetch::All, account, std::move(complete), std::move(error));
}

void YodleeBankService::fetchNewTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                                       OnlineBankErrorBlock error)
{
    fetchTransactions(Fetch::New, account, std::move(complete), std::move(error));
}

void YodleeBankService::fetchAllPendingTransactionsForAccount(const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                                              OnlineBankErrorBlock error)
{
    fetchTransactions(Fetch::Pending, account, std::move(complete), std::move(error));
}

// The shared path of the three fetches above: session, search, conversion on a worker, then
// delivery on the main thread. The kind decides the status filter, the date range, the sleep guard
// and whether the newest post date is remembered.
void YodleeBankService::fetchTransactions(Fetch kind, const std::shared_ptr<TLAccount>& account, FetchedTransactionsBlock complete,
                                          OnlineBankErrorBlock error)
{
    if (failedForUnreadableSecrets(error))
        return;
    takeConnectionCredentials();
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    auto online = account ? account->onlineBankAccount() : nullptr;
    YIAPIRequestManager::SearchFilter filter;
    filter.itemAccountId = online ? online->accountId().toLongLong() : 0;
    filter.transactionStatusId = qint32(storedValue(kind == Fetch::Pending ? YITransactionStatus::Pending : YITransactionStatus::Posted));
    if (kind == Fetch::New) {
        const QJsonValue stored = fetchStateOf(online).value(kLatestPostDateKey);
        // The stored date minus five days is the start: 1700000000 gives 1699568000. Transactions
        // of those days are fetched again, so the receiver must expect some it already has. With
        // no stored date the start is -432000, as if 0 had been stored.
        const double from = has(stored) ? std::trunc(number(stored)) - kNewFetchOverlap : -kNewFetchOverlap;
        filter.postFromDate = Date(from);
        filter.postToDate = Date::distantFuture();
    }
    const bool guardsSleep = kind != Fetch::Pending;
    if (guardsSleep)
        CrossPlatformHelper::disableDeviceSleep();
    // Shared by the success and the failure path, so that one disable of the sleep is matched by
    // one enable, whichever path comes first.
    auto searched = std::make_shared<bool>(false);
    auto releaseSleep = [guardsSleep, searched] {
        if (guardsSleep && !std::exchange(*searched, true))
            CrossPlatformHelper::enableDeviceSleep();
    };
    auto failed = [error, releaseSleep](const YIError& e) {
        releaseSleep();
        if (error)
            error(YIErrorToNSError(e));
    };
    refreshSessionIfNeeded(
        true,
        [self, kind, account, filter, complete, failed, releaseSleep] {
            self->m_manager->executeUserSearchRequest(
                self->m_session->cobTokenText(), self->m_session->consTokenText(), filter,
                [self, kind, account, complete, releaseSleep](const YITransactionSearchExecInfoPtr& info) {
                    // The network part is over, so the device may sleep again before the
                    // conversion starts.
                    releaseSleep();
                    // The closure owns its list, because the search info may be gone by the time
                    // the worker runs. The result then goes back to the main thread, where
                    // complete is called and the account is changed.
                    QThreadPool::globalInstance()->start([self, kind, account, complete, list = info->transactionsDictsArray] {
                        auto converted = std::make_shared<FetchedTransactions>(convertTransactions(list, kind == Fetch::Pending));
                        platform::performOnMainThread([self, kind, account, complete, converted] {
                            // The receiver's answer decides whether the newest date moves on. If
                            // it refuses the list, or there is no receiver, the old date stays and
                            // the next fetch of new transactions covers the same range again.
                            // Pending transactions leave the date alone.
                            const bool taken = complete ? complete(*converted) : false;
                            if (taken && kind != Fetch::Pending)
                                self->acceptTransactionsListFetchForAccount(account, *converted);
                        });
                    });
                },
                failed);
        },
        failed);
}

// Remembers the newest date of an accepted list as the starting point for the next fetch of new
// transactions. A list without dates or an account without online data changes nothing.
void YodleeBankService::acceptTransactionsListFetchForAccount(const std::shared_ptr<TLAccount>& account, const FetchedTransactions& transactions)
{
    OptionalDate latest;
    for (const auto& t : transactions) {
        const auto d = t ? t->storedDate() : std::nullopt;
        if (d && (!latest || *d > *latest))
            latest = d;
    }
    auto online = account ? account->onlineBankAccount() : nullptr;
    if (!latest || !online)
        return;
    const Date moment = now();
    // A date in the future would move the start of the next fetch past transactions that are still
    // to come, so it is cut to the present moment.
    if (*latest > moment)
        latest = moment;
    // The state is read again and only this key is replaced, so other entries in the stored JSON
    // survive.
    QJsonObject state = fetchStateOf(online);
    state.insert(kLatestPostDateKey, latest->timeIntervalSince1970());
    online->setProviderFetchInfo(QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact)));
}

// Sends the user's categories for downloaded transactions to the provider, one request each.
// Nothing is reported back: failures of the session and of the requests are dropped.
void YodleeBankService::learnTransactionsCategories(const std::vector<std::shared_ptr<Transaction>>& transactions)
{
    std::vector<std::shared_ptr<Transaction>> online;
    QSet<const Transaction*> seen;
    for (const auto& t : transactions) {
        // The same object may be in the list twice and is sent once. Two different objects are not
        // compared by content.
        if (!t || seen.contains(t.get()))
            continue;
        auto account = t->account();
        if (account && account->isOnlineAccount()) {
            seen.insert(t.get());
            online.push_back(t);
        }
    }
    // Without a transaction of an online account no session is asked for.
    if (online.empty())
        return;
    auto self = std::static_pointer_cast<YodleeBankService>(shared_from_this());
    refreshSessionIfNeeded(
        true,
        [self, online] {
            // Looked up only after the session is ready, since the manager may be gone by then. In
            // that case nothing is sent.
            auto* facade = TalloraManager::existingSharedManager();
            if (!facade)
                return;
            for (const auto& t : online) {
                const QString gid = t->GID();
                QString containerId;
                // The id is the part after the last hyphen, so a GID made of the prefix and
                // -12-345 gives 345. For any other GID it stays empty, and the request is still
                // sent.
                if (gid.startsWith(classServiceGIDPrefix()) && gid.contains(QLatin1Char('-')))
                    containerId = gid.section(QLatin1Char('-'), -1);
                const auto categories = t->categoriesArray();
                // Only the first category of a transaction is used. A transaction with none, or
                // with one that has no counterpart at the provider, is skipped and the loop goes
                // on.
                auto mapping = categories.empty() ? nullptr : facade->findLinkedSECategoryFromPlist(categories.front(), self);
                if (!mapping || mapping->serviceCategoryId.isEmpty())
                    continue;
                auto account = t->account();
                const bool card = std::dynamic_pointer_cast<CreditCardAccount>(account) != nullptr;
                const double amount = t->amount();
                // A negative amount is money going out: a debit.
                const QString type = std::isnan(amount) ? QStringLiteral("OTHER") : amount < 0 ? QStringLiteral("DEBIT") : QStringLiteral("CREDIT");
                self->m_manager->categorizeTransactions(self->m_session->cobTokenText(), self->m_session->consTokenText(),
                                                        card ? QStringLiteral("credit") : QStringLiteral("bank"), containerId,
                                                        mapping->serviceCategoryId, 3, type, nullptr, nullptr);
            }
        },
        nullptr);
}
