// The accounts and holdings of an item, and a content service as a bank of
// the provider's list.
#include "core/online/yodlee/YICodes.h"
#include "core/online/yodlee/YodleeBankService.h"

#include "core/foundation/StringsLocalizer.h"

#include <QHash>
#include <cmath>

using namespace yi_json;

namespace {

// Holding type names in the spelling that callers get back. The lookup that reads this list
// removes spaces and ignores case, so two entries that differ in nothing else would leave the
// second one unreachable.
const QStringList& holdingTypes()
{
    static const QStringList types = {QStringLiteral("Stock"), QStringLiteral("Mutual Fund"), QStringLiteral("Bond"), QStringLiteral("CD"),
                                      QStringLiteral("Option"), QStringLiteral("Money Market Fund"), QStringLiteral("Other"), QStringLiteral("Remic"),
                                      QStringLiteral("Future"), QStringLiteral("Commodity"), QStringLiteral("Currency"),
                                      QStringLiteral("Unit Investment Trust"), QStringLiteral("Employee Stock Option"),
                                      QStringLiteral("Insurance Annuity"), QStringLiteral("Preferred Stock"), QStringLiteral("ETF"),
                                      QStringLiteral("Warrants")};
    return types;
}

// Reads the "amount" nested under the key. An empty result means the field is absent, which
// callers keep apart from a real 0: an absent price is derived from the total value, while a price
// of 0 stands as given.
std::optional<double> amountAt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = at(o, {key, "amount"});
    if (!has(v))
        return std::nullopt;
    return number(v);
}

// Reads the code that sits beside the amount under the same key. Callers test the result with
// isEmpty() to move on to the next field that may name a currency.
QString currencyAt(const QJsonObject& o, const char* key)
{
    return text(at(o, {key, "currencyCode"}));
}

// Turns the provider's "unknown", in upper or lower case, into an empty string, so that later
// isEmpty() tests treat it like a missing field and a merge can still fill it in.
QString knownOrNone(const QString& s)
{
    return s.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0 ? QString() : s;
}

} // namespace

// The name is looked up exactly as written, case included: "RealEstate" is found, "realestate" is
// not. "loans" shares the value of "bank" here, but the account conversion compares the raw name,
// so a loans account does not enter its "bank" branch.
qint32 YodleeBankService::YIContainerTypeToOnlineContainerType(const QString& name)
{
    using C = YIContainerType;
    static const QHash<QString, C> table = {
        {QStringLiteral("bank"), C::Bank},
        {QStringLiteral("stocks"), C::Stocks},
        {QStringLiteral("loans"), C::Bank},
        {QStringLiteral("credits"), C::Credits},
        {QStringLiteral("mortgage"), C::Mortgage},
        {QStringLiteral("bill_payment"), C::BillPayment},
        {QStringLiteral("utilities"), C::Utilities},
        {QStringLiteral("miles"), C::Miles},
        {QStringLiteral("insurance"), C::Insurance},
        {QStringLiteral("telephone"), C::Telephone},
        {QStringLiteral("bills"), C::Bills},
        {QStringLiteral("news"), C::News},
        {QStringLiteral("orders"), C::Orders},
        {QStringLiteral("mail"), C::Mail},
        {QStringLiteral("isp"), C::Isp},
        {QStringLiteral("cable_satellite"), C::CableSatellite},
        {QStringLiteral("prepay"), C::Prepay},
        {QStringLiteral("minutes"), C::Minutes},
        {QStringLiteral("charities"), C::Charities},
        {QStringLiteral("RealEstate"), C::RealEstate},
        {QStringLiteral("other_liabilities"), C::OtherLiabilities},
        {QStringLiteral("other_assets"), C::OtherAssets},
    };
    // A name outside the table, an empty one included, gives Unknown instead of failing.
    return storedValue(table.value(name, C::Unknown));
}

// Matches the provider's unspaced spelling against the spaced names. For example "mutualFund"
// becomes "mutualfund", the entry "Mutual Fund" is squeezed to the same text, and "Mutual Fund" is
// returned. No match gives an empty string, as "unknown" does.
QString YodleeBankService::YIInvestmentHoldingTypeToFDIInvestmentHoldingType(const QString& type)
{
    const QString lower = type.toLower();
    if (lower.isEmpty() || lower == QLatin1String("unknown"))
        return {};
    for (const QString& name : holdingTypes()) {
        // Work on a copy, because the entry itself, with its spaces, is the result.
        QString squeezed = name;
        squeezed.remove(QLatin1Char(' '));
        if (squeezed.toLower() == lower)
            return name;
    }
    return {};
}

// Converts one holding without merging; the account conversion joins holdings of the same symbol
// afterwards and relies on the symbol and the empty-for-unknown fields set here.
OnlineBankInvestmentHoldingInfoPtr YodleeBankService::YIHoldingToOnlineBankInvestmentHolding(const QJsonObject& h)
{
    auto out = std::make_shared<OnlineBankInvestmentHoldingInfo>();
    out->desc = text(h.value(QStringLiteral("description")));
    out->symbol = text(h.value(QStringLiteral("symbol")));
    // The symbol is the merge key later on, so a holding without one borrows its description. If
    // both are empty, the account conversion drops the holding.
    if (out->symbol.isEmpty())
        out->symbol = out->desc;
    out->holdingType = YIInvestmentHoldingTypeToFDIInvestmentHoldingType(text(h.value(QStringLiteral("holdingType"))));
    out->assetClass = knownOrNone(text(h.value(QStringLiteral("assetClass"))));
    out->cusip = knownOrNone(text(h.value(QStringLiteral("cusipNumber"))));
    out->numberOfShares = number(h.value(QStringLiteral("quantity")));
    // The price is kept optional so that a missing one can be told from 0. Its currency is read
    // either way and may be empty.
    const auto price = amountAt(h, "price");
    out->pricePerShareCurrency = currencyAt(h, "price");
    if (price) {
        out->pricePerShare = *price;
    } else if (const auto value = amountAt(h, "value")) {
        // Without a price, it is derived from the total value: 250 for 10 shares gives 25. Zero
        // shares give 0, which avoids the division by zero.
        out->pricePerShare = out->numberOfShares == 0 ? 0 : *value / out->numberOfShares;
    }
    // The currency of the value stands in whenever the price names none, even if the price itself
    // was given.
    if (out->pricePerShareCurrency.isEmpty())
        out->pricePerShareCurrency = currencyAt(h, "value");
    out->costBasis = amountAt(h, "costBasis").value_or(0);
    return out;
}

// Builds the account in stages whose order matters: common fields first, then the type, then the
// balances that depend on the type, then the stocks part that replaces some of them, and last the
// defaults for whatever is still empty. The container name is passed in because the account's own
// type words are ambiguous without it.
OnlineBankAccountInfoPtr YodleeBankService::YIAccountToOnlineBankAccount(const QJsonObject& a, const QString& container)
{
    static const QStringList cheque = {QStringLiteral("checking"), QStringLiteral("cash")};
    // "unknown", "other" and "charge" appear in this list and in the credit list too, so the
    // container has to be tested before the account type. The comparison is case-sensitive: "CD"
    // matches, "cd" does not.
    static const QStringList saving = {QStringLiteral("unknown"), QStringLiteral("other"), QStringLiteral("savings"), QStringLiteral("moneyMarket"),
                                       QStringLiteral("ira"), QStringLiteral("401k"), QStringLiteral("charge"), QStringLiteral("CD"),
                                       QStringLiteral("ppf"), QStringLiteral("CMA"), QStringLiteral("accountsPayable"),
                                       QStringLiteral("accountsReceivable"), QStringLiteral("association"), QStringLiteral("costOfGoodsSold")};
    static const QStringList credit = {QStringLiteral("unknown"), QStringLiteral("other"), QStringLiteral("charge"), QStringLiteral("credit"),
                                       QStringLiteral("card"), QStringLiteral("prepaid"), QStringLiteral("storeCard")};
    auto info = std::make_shared<OnlineBankAccountInfo>();
    info->id = text(a.value(QStringLiteral("itemAccountId")));
    info->name = text(a.value(QStringLiteral("accountName")));
    // The account's own name comes first, then the display name. If both are empty, a localized
    // text is filled in near the end.
    if (info->name.isEmpty())
        info->name = text(at(a, {"accountDisplayName", "defaultNormalAccountName"}));
    info->currencyName = currencyAt(a, "currentBalance");
    // Kept optional until the end, so that a missing current balance can still be replaced from
    // other fields while a reported 0 is left alone.
    std::optional<double> balance = amountAt(a, "currentBalance");
    info->openingBalance = 0;

    const QString acctType = text(a.value(QStringLiteral("acctType")));
    if (container == QLatin1String("bank")) {
        if (cheque.contains(acctType)) {
            info->type = QStringLiteral("Bank cheque");
            info->className = QStringLiteral("BankChequeAccount");
        } else if (saving.contains(acctType)) {
            info->type = QStringLiteral("Bank saving");
            info->className = QStringLiteral("BankSavingAccount");
        }
    } else if (container == QLatin1String("credits")) {
        if (credit.contains(acctType)) {
            info->type = QStringLiteral("Credit");
            info->className = QStringLiteral("CreditCardAccount");
        }
    } else if (container == QLatin1String("stocks")) {
        info->type = QStringLiteral("Investment");
        info->className = QStringLiteral("InvestmentAccount");
    }
    // Containers without a branch above, and account types in no list, end as a saving account, so
    // the type and class name are set together for every account. A "mortgage" account, for
    // instance, takes this path.
    if (info->type.isEmpty() || info->className.isEmpty()) {
        info->type = QStringLiteral("Bank saving");
        info->className = QStringLiteral("BankSavingAccount");
    }
    std::optional<double> available = amountAt(a, "availableBalance");
    info->clientName = text(a.value(QStringLiteral("accountHolder")));
    std::optional<double> creditLimit;
    // A card reports its money in other fields, so the available amount, the currency and the
    // balance read so far are replaced as a group. The test uses the class name chosen above and
    // must therefore follow the fallback.
    if (info->className == QLatin1String("CreditCardAccount")) {
        available = amountAt(a, "availableCredit");
        info->currencyName = currencyAt(a, "availableCredit");
        // The currency found under the current balance was dropped above; the first of these three
        // card fields that names one decides.
        if (info->currencyName.isEmpty())
            info->currencyName = currencyAt(a, "totalCreditLine");
        if (info->currencyName.isEmpty())
            info->currencyName = currencyAt(a, "runningBalance");
        creditLimit = amountAt(a, "totalCreditLine").value_or(0);
        // The running balance is what is owed, so its sign is turned: 120 owed becomes a balance
        // of -120. This also means that a card has a balance from here on, 0 if none was reported.
        balance = -amountAt(a, "runningBalance").value_or(0);
        info->cardExpireDate = text(a.value(QStringLiteral("expiry_date")));
        if (has(a.value(QStringLiteral("accountNumber"))))
            info->cardsNumbersArray = QStringList{text(a.value(QStringLiteral("accountNumber")))};
    } else if (!balance) {
        // Runs for accounts other than cards that report no current balance. The total is tested
        // second and so wins over the available amount: with 80 available and a total of 100 the
        // balance is 100. The currency is replaced along with the amount to keep the two together.
        if (const auto av = amountAt(a, "availableBalance")) {
            balance = av;
            info->currencyName = currencyAt(a, "availableBalance");
        }
        if (const auto total = amountAt(a, "totalBalance")) {
            balance = total;
            info->currencyName = currencyAt(a, "totalBalance");
        }
    }
    // Written before the stocks part changes the balance. If no field gave a balance, no total is
    // recorded here.
    if (balance)
        info->extra = {{QStringLiteral("totalBalance"), *balance}};

    // For investments the balance stands for the cash part alone, since the securities are listed
    // as holdings; the overall worth goes to the extra total instead.
    if (YIContainerTypeToOnlineContainerType(container) == YIContainerType::Stocks) {
        const auto cash = amountAt(a, "cash");
        const auto margin = amountAt(a, "marginBalance");
        const auto mvLong = amountAt(a, "totalMvLong");
        const auto total = amountAt(a, "totalBalance");
        // Replaces whatever balance was found above. Cash of 500 and a margin balance of -200 give
        // 300; a missing part counts as 0.
        balance = cash.value_or(0) + margin.value_or(0);
        info->investmentCashAsOfDate = yi_dates::yiDate(text(at(a, {"asofDate", "date"})));
        // The cash needs a date to go with it, so a missing or unreadable one becomes the current
        // time.
        if (!info->investmentCashAsOfDate)
            info->investmentCashAsOfDate = now();
        // Holdings merged by symbol, the first of a symbol keeping its price.
        QHash<QString, OnlineBankInvestmentHoldingInfoPtr> bySymbol;
        // The hash finds a symbol quickly but has no stable order, so this vector keeps the order
        // of first appearance. Both hold the same shared objects, so a change made through the
        // hash shows up here.
        std::vector<OnlineBankInvestmentHoldingInfoPtr> ordered;
        for (const QJsonValue& v : a.value(QStringLiteral("holdings")).toArray()) {
            auto h = YIHoldingToOnlineBankInvestmentHolding(v.toObject());
            if (h->symbol.isEmpty())
                continue;
            // Upper case makes "abc" and "ABC" one holding; the stored symbol keeps the spelling
            // of the first.
            const QString key = h->symbol.toUpper();
            auto it = bySymbol.find(key);
            if (it == bySymbol.end()) {
                bySymbol.insert(key, h);
                ordered.push_back(h);
                continue;
            }
            auto& k = *it;
            // A repeated symbol adds its shares to the first one: 10 and then 5 give 15. The
            // descriptive fields below are taken from the later entry just where the first had
            // none.
            k->numberOfShares += h->numberOfShares;
            if (k->holdingType.isEmpty() && h->holdingType.toLower() != QLatin1String("unknown"))
                k->holdingType = h->holdingType;
            if (k->cusip.isEmpty() && h->cusip.toLower() != QLatin1String("unknown"))
                k->cusip = h->cusip;
            if (k->assetClass.isEmpty() && h->assetClass.toLower() != QLatin1String("unknown"))
                k->assetClass = h->assetClass;
            if (k->desc.isEmpty())
                k->desc = h->desc;
        }
        info->investmentHoldingsArray = ordered;
        // The total is the reported one if present. Otherwise the long market value is added to
        // the margin balance, or to the cash if there is no margin balance: a margin of -200 and a
        // long value of 5000 give 4800. With too few fields it stays 0.
        double x = 0;
        if (total)
            x = *total;
        else if (margin && mvLong)
            x = *margin + *mvLong;
        else if (cash && mvLong)
            x = *cash + *mvLong;
        // Replaces the whole extra map, so the total written before the stocks part does not
        // survive for these accounts.
        info->extra = {{QStringLiteral("totalBalance"), x}};
    }
    if (info->name.isEmpty())
        info->name = LSTR(QStringLiteral("BTN_NONE"));
    // The optionals end here: from now on a missing amount and a reported 0 look the same, so a
    // test for absence belongs above this point.
    info->balance = balance.value_or(0);
    info->availableBalance = available.value_or(0);
    info->creditLimit = creditLimit.value_or(0);
    // Last resort after all currency fields were tried, so that the amounts do not go out without
    // a currency.
    if (info->currencyName.isEmpty())
        info->currencyName = QStringLiteral("USD");
    return info;
}

// The content service id becomes the bank's code. The directory merges and searches by that code,
// and linking sends it back to the provider, so it must stay the id as received.
OnlineBankInfoPtr YodleeBankService::YIContentServiceToOnlineBankInfo(const QJsonObject& c)
{
    auto info = std::make_shared<OnlineBankInfo>();
    info->serviceId = classServiceId();
    info->name = text(c.value(QStringLiteral("contentServiceDisplayName")));
    info->code = text(c.value(QStringLiteral("contentServiceId")));
    for (const QJsonValue& region : c.value(QStringLiteral("geographicRegionsServed")).toArray())
        info->countriesCodes << text(at(region, {"country"}));
    info->homeUrl = text(c.value(QStringLiteral("homeUrl")));
    info->isBeta = flag(c.value(QStringLiteral("isBetaSite")));
    info->containerType = YIContainerTypeToOnlineContainerType(text(at(c, {"containerInfo", "containerName"})));
    // These ids are copied only when present, so a key found in the extra data means that the
    // provider sent a value.
    for (const char* key : {"siteId", "organizationId"}) {
        if (has(c.value(QLatin1String(key))))
            info->extraData.insert(QLatin1String(key), c.value(QLatin1String(key)).toVariant());
    }
    return info;
}

// Needs two requests in a row, because the second depends on the container name found in the
// first. A failure of either goes to the same handler, and the list is delivered once, after the
// second answer.
void YodleeBankService::fetchBankAccountsComplete(std::function<void(const std::vector<OnlineBankAccountInfoPtr>&)> complete,
                                                  OnlineBankErrorBlock error)
{
    withConsumerSession(error, [complete](const std::shared_ptr<YodleeBankService>& self, const QString& itemId, const YIFailure& failed) {
        // The first call passes 0 for all four numbers, as just the container name is read from
        // its answer.
        self->m_manager->getItemSummary(
            itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), 0, 0, 0, 0,
            [self, itemId, complete, failed](const QJsonObject& first) {
                const QString container = text(at(first, {"contentServiceInfo", "containerInfo", "containerName"}));
                // The last two arguments of the second request depend on the container: 2 for
                // stocks and 4 for the others.
                const int extent = container == QLatin1String("stocks") ? 2 : 4;
                self->m_manager->getItemSummary(
                    itemId, self->m_session->cobTokenText(), self->m_session->consTokenText(), 0, 0, extent, extent,
                    [container, complete](const QJsonObject& summary) {
                        // The container comes from the first answer and applies to all accounts of
                        // the item. An item without accounts gives an empty list, not an error.
                        std::vector<OnlineBankAccountInfoPtr> list;
                        for (const QJsonValue& v : at(summary, {"itemData", "accounts"}).toArray())
                            list.push_back(YIAccountToOnlineBankAccount(v.toObject(), container));
                        if (complete)
                            complete(list);
                    },
                    failed);
            },
            failed);
    });
}
