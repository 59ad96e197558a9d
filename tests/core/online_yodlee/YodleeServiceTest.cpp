// The Yodlee provider against the proxy stand-in: shared sessions, the
// refresh with its MFA check and waits, the bank login's state, accounts,
// holdings, transactions, category learning, the consumer, the SOAP item
// calls, the logs, the facade's consumer operations and the whole refresh
// of a linked account.
#include "YodleeFixture.h"

#include "core/foundation/TalloraEvents.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/online/OnlineBankRequests.h"
#include "core/foundation/FSHelper.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>

#include <QJsonDocument>

namespace {

// Tests the Yodlee provider from the service object up to the facade, with the test server playing
// the proxy. A test describes an item on the server, runs an operation of the service or the
// facade, and waits until a callback or the server's log shows the end. It then checks the result,
// the item's state and the requests sent. Sessions and the bank list are shared by services, so
// some tests reset them or move the fixture's clock to make them expire. Result holds what one
// refresh reported: user info or an error, with a count that shows a second outcome.
struct Result {
    bool done = false;
    int calls = 0;
    std::optional<Error> error;
    OnlineBankUserInfoPtr info;
};

// Text that is not valid JSON gives an empty object and no error, so a slip in one of the literals
// below shows up as missing fields.
QJsonObject serviceJson(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

// Adds a refresh that is watched past its end, for the tests that need exactly one outcome.
class YodleeServiceTest : public YodleeFixture {
protected:
    Result refresh(const QString& itemId, const QString& bankId = QStringLiteral("101"))
    {
        auto bu = bankUser(itemId, bankId);
        // The factory hands out the general service type. The cast gives access to the calls of
        // this provider and is valid because the bank user belongs to it.
        auto s = std::static_pointer_cast<YodleeBankService>(OnlineBankServicesFactory::serviceByBankUser(bu));
        // Shared with the callbacks, so that one coming after this function has returned does not
        // write to a dead local.
        auto r = std::make_shared<Result>();
        s->refreshBankUserData(
            bu,
            [r](const OnlineBankUserInfoPtr& info) {
                ++r->calls;
                r->done = true;
                r->info = info;
            },
            [r](const Error& e) {
                ++r->calls;
                r->done = true;
                r->error = e;
            });
        pump([r] { return r->done; }, 3.0);
        settle(200);
        clock->advance(10);  // nothing more may come
        // Time is given twice: once for callbacks already on their way, and again after the clock
        // has moved, for timers that this made due. The 10 seconds stay on the clock, so a test
        // that measures the refresh has to take them off.
        settle(200);
        return *r;
    }
};

TEST_F(YodleeServiceTest, ConcurrentCallersShareOneLogin)
{
    auto a = service();
    auto b = service();
    int ok = 0;
    // Both calls are made before the loop runs, so the second finds the first login still under
    // way and has to join it. Both success callbacks must come, but the server may see just one
    // login of each kind.
    a->refreshSessionIfNeeded(true, [&] { ++ok; }, nullptr);
    b->refreshSessionIfNeeded(true, [&] { ++ok; }, nullptr);
    pump([&] { return ok == 2; }, 0);
    EXPECT_EQ(count(QStringLiteral("authenticate/coblogin")), 1);
    EXPECT_EQ(count(QStringLiteral("authenticate/login")), 1);
    // The two services hold the same consumer token, so the session belongs to the process and not
    // to one service.
    EXPECT_EQ(a->yiSession()->consTokenText(), b->yiSession()->consTokenText());

    // Valid tokens: no request at all.
    auto c = service();
    c->refreshSessionIfNeeded(true, [&] { ++ok; }, nullptr);
    // Checked without pump in between: with valid tokens the callback runs before the call
    // returns.
    EXPECT_EQ(ok, 3);

    // The consumer token lasts 1740 s, the cobrand token 5940 s.
    struct Step {
        // The steps add up. At 1740 s both tokens still hold, and at 1741 s the consumer logs in
        // again. At 5940 s the consumer token is 4199 s old and is renewed a third time, while the
        // cobrand token just holds. At 5941 s only the cobrand login is repeated. Each limit is
        // thus tested on its last valid second and on the one after.
        double advance;
        int cobLogins;
        int consLogins;
    } steps[] = {{1740, 1, 1}, {1, 1, 2}, {5940 - 1741, 1, 3}, {1, 2, 3}};
    for (const auto& st : steps) {
        clock->advance(st.advance);
        bool done = false;
        // A new service is used in every step, so the reuse seen here comes from the shared
        // tokens.
        service()->refreshSessionIfNeeded(true, [&] { done = true; }, nullptr);
        pump([&] { return done; }, 0);
        EXPECT_EQ(count(QStringLiteral("authenticate/coblogin")), st.cobLogins) << clock->now();
        EXPECT_EQ(count(QStringLiteral("authenticate/login")), st.consLogins) << clock->now();
    }
}

TEST_F(YodleeServiceTest, ARefusedConsumerIsCode2001)
{
    auto s = service();
    // Only the password is wrong. The cobrand login succeeds, so the refusal comes from the
    // consumer step.
    s->setServiceUserLogin(YodleeTestServer::kConsumerLogin, QStringLiteral("wrong"));
    YIError got;
    bool done = false;
    s->refreshSessionIfNeeded(true, nullptr, [&](const YIError& e) {
        got = e;
        done = true;
    });
    pump([&] { return done; }, 0);
    EXPECT_EQ(got.domain, YIServerErrorDomain);
    // The proxy answers with a text, which is kept as the detail. The fixed code is what lets
    // callers recognise a refused consumer without comparing texts.
    EXPECT_EQ(got.code, kYodleeConsumerInvalidCode);
    EXPECT_EQ(got.errorDetail, QStringLiteral("Invalid User Credentials"));
}

TEST_F(YodleeServiceTest, RefreshEndsInExactlyOneBlockForEachStartStatus)
{
    const QString consumer = YodleeTestServer::kConsumerLogin;
    // Each row pairs an item's behaviour on the server with the single outcome it must give. Rows
    // with an mfa list use bank 202 and play the listed answers in order. An item that is already
    // refreshing counts one stop and one start, and still succeeds. Wrong credentials known
    // beforehand end with code 5 and no start at all.
    struct Case {
        const char* name;
        QJsonObject item;
        QString bank;
        bool ok;
        QString domain;
        int code;
        int starts;
        // How often the item was told to stop. A refresh that fails or runs out of time is
        // stopped, but one that waits for the user's answer is left running, so the MFA question
        // row has 0.
        int stops;
        int originalCode;  // under the wrapped-error key, when any
    } cases[] = {
        {"status 2 after two polls", {{"startStatus", 2}, {"refreshPolls", 2}}, "101", true, {}, 0, 1, 0, 0},
        {"status 4 without MFA", {{"startStatus", 4}}, "101", true, {}, 0, 1, 0, 0},
        {"status 6", {{"startStatus", 6}}, "101", false, YILocalErrorDomain, 2, 1, 0, 0},
        {"status 8", {{"startStatus", 8}}, "101", false, YILocalErrorDomain, 0, 1, 1, 0},
        {"status 5", {{"startStatus", 5}}, "101", false, YIServerErrorDomain, 1000, 1, 1, 1000},
        {"credentials wrong before start", {{"statusCode", 402}}, "101", false, YILocalErrorDomain, 5, 0, 0, 0},
        {"already refreshing", {{"startStatus", 2}, {"inProgress", true}}, "101", true, {}, 0, 1, 1, 0},
        {"MFA question", {{"startStatus", 4}, {"mfa", QJsonArray{QJsonObject{{"isMessageAvailable", true}}}}}, "202", false, YILocalErrorDomain, 0, 1, 0, 0},
        {"MFA passes after two asks",
         {{"startStatus", 4}, {"mfa", QJsonArray{QJsonObject{{"isMessageAvailable", false}}, QJsonObject{{"isMessageAvailable", false}}, QJsonObject{{"errorCode", 0}}}}},
         "202", true, {}, 0, 1, 0, 0},
        {"MFA never asks", {{"startStatus", 4}, {"mfa", QJsonArray{QJsonObject{{"isMessageAvailable", false}, {"timeOutTime", 9000}}}}}, "202", false,
         YILocalErrorDomain, 1000, 1, 1, -1001},
        {"MFA refused", {{"startStatus", 4}, {"mfa", QJsonArray{QJsonObject{{"errorCode", 507}}}}}, "202", false, YIServerErrorDomain, 1000, 1, 1, 507},
        {"MFA needs credentials", {{"startStatus", 4}, {"mfa", QJsonArray{QJsonObject{{"errorCode", 402}}}}}, "202", false, YILocalErrorDomain, 5, 1, 0, 0},
        {"refresh never ends", {{"startStatus", 2}, {"refreshPolls", 100000000}}, "101", false, YILocalErrorDomain, 1000, 1, 1, -1001},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Every row gets an item of its own, from 700 up, so the start and stop counters begin at
        // zero.
        const QString id = QString::number(700 + n++);
        QJsonObject state = c.item;
        state.insert("consumer", consumer);
        server->item(id, state);
        const double start = clock->now();
        const Result r = refresh(id, c.bank);
        EXPECT_EQ(r.calls, 1) << c.name;
        // An empty error means success, hence the negation.
        EXPECT_EQ(!r.error, c.ok) << c.name;
        if (r.error) {
            EXPECT_EQ(r.error->domain, c.domain) << c.name;
            EXPECT_EQ(r.error->code, c.code) << c.name;
            // Zero marks rows without a wrapped error, and the check is skipped for them. In the
            // others the outer code is 1000, and the cause, such as 507 from the proxy or -1001
            // for a wait that ran out, sits in the map under the key.
            if (c.originalCode) {
                EXPECT_EQ(r.error->userInfo.value(kOnlineBankOriginalErrorKey).toMap().value("code").toInt(), c.originalCode) << c.name;
            }
        } else {
            EXPECT_EQ(r.info->userId, id) << c.name;
        }
        // Read after refresh has settled, so that a stop sent along with the outcome has had time
        // to reach the server.
        const QJsonObject after = server->itemState(id);
        EXPECT_EQ(after.value("started").toInt(), c.starts) << c.name;
        EXPECT_EQ(after.value("stopped").toInt(), c.stops) << c.name;
        // Every wait ends inside the core's deadline.
        EXPECT_LT(clock->now() - start - 10, OnlineBankRequest::deadlineSeconds()) << c.name;
    }
}

TEST_F(YodleeServiceTest, StatusSixGivesTheNextRefreshDate)
{
    server->item(QStringLiteral("760"), {{"consumer", YodleeTestServer::kConsumerLogin}, {"startStatus", 6}});
    const Result r = refresh(QStringLiteral("760"));
    ASSERT_TRUE(r.error);
    // The date travels inside the error's userInfo, so a caller can say when to try again without
    // parsing a message.
    const Date next = r.error->userInfo.value(kOnlineBankNextRefreshDateKey).value<Date>();
    // 34200 s are 9.5 hours after the start. The clock has moved on since then, by 10 s in refresh
    // alone, and the tolerance of 30 s covers that.
    EXPECT_NEAR(next.timeIntervalSince1970() - clock->currentDate().timeIntervalSince1970(), 34200, 30);
}

TEST_F(YodleeServiceTest, RefreshStartWithMFACheckTellsTheScreenWhatHappens)
{
    // The same start seen through the call that serves a screen. Status 6 is a success here,
    // although refreshBankUserData reports it as an error with a date. Status 8 is a success too
    // once the MFA has passed, while without MFA the refresh fails on it.
    struct Case {
        const char* name;
        QJsonObject item;
        QString bank;
        QString itemId;
        const char* outcome;  // "success", "mfa", "error"
        // Whether the separate callback for a passed check must have run. It is false for status
        // 6, which is a success without any check having passed.
        bool passed;
        int code;
        int stops;
    } cases[] = {
        {"status 6 at once", {{"startStatus", 6}}, "101", "780", "success", false, 0, 0},
        {"status 4 without MFA", {{"startStatus", 4}}, "101", "781", "success", true, 0, 0},
        {"status 3", {{"startStatus", 3}}, "101", "782", "error", false, -1, 1},
        {"question", {{"startStatus", 4}, {"mfa", QJsonArray{QJsonObject{{"isMessageAvailable", false}}, QJsonObject{{"isMessageAvailable", true}}}}}, "202",
         "783", "mfa", false, 0, 0},
        {"MFA passed", {{"startStatus", 8}, {"mfa", QJsonArray{QJsonObject{{"errorCode", 0}}}}}, "202", "784", "success", true, 0, 0},
        {"507", {{"startStatus", 4}, {"mfa", QJsonArray{QJsonObject{{"errorCode", 507}}}}}, "202", "785", "error", false, 507, 1},
        {"no item", {}, "101", "", "error", false, 0, 0},
    };
    for (const auto& c : cases) {
        QJsonObject state = c.item;
        state.insert("consumer", YodleeTestServer::kConsumerLogin);
        // The last row has no item id. Nothing is created for it, and the call has to report an
        // error by itself.
        if (!c.itemId.isEmpty())
            server->item(c.itemId, state);
        auto s = service(c.itemId);
        // The connection info is shared with the service, so the bank set on it below is the one
        // the service sees. Its code decides whether the MFA path is taken.
        auto connection = std::static_pointer_cast<YIBankConnectionInfo>(s->connectionInfo());
        connection->bankInfo = std::make_shared<OnlineBankInfo>();
        connection->bankInfo->code = c.bank;
        QString outcome;
        int ends = 0;
        bool passed = false;
        YIError error;
        s->startRefreshWithMFACheck(
            connection, [&](const QString&) { outcome = "success", ++ends; },
            [&](const QString&, const YIMFAResponsePtr& r) {
                // In the question row the server first answers that no message is there and then
                // that one is. Reporting the first answer would hand the screen an empty question,
                // which the check on the response catches.
                outcome = "mfa";
                ++ends;
                EXPECT_TRUE(r->isMessageAvailable);
            },
            [&](const QString&) { passed = true; },
            [&](const YIError& e) {
                outcome = "error";
                ++ends;
                error = e;
            });
        pump([&] { return ends > 0; }, 3.0);
        settle(200);
        EXPECT_EQ(ends, 1) << c.name;
        EXPECT_EQ(outcome, QString::fromLatin1(c.outcome)) << c.name;
        EXPECT_EQ(passed, c.passed) << c.name;
        // The row without an item has no state on the server to read, so for it only the kind of
        // outcome is checked.
        if (outcome == QLatin1String("error") && !c.itemId.isEmpty()) {
            EXPECT_EQ(error.code, c.code) << c.name;
            EXPECT_EQ(server->itemState(c.itemId).value("stopped").toInt(), c.stops) << c.name;
        }
    }
}

TEST_F(YodleeServiceTest, TheBankLoginStateComesFromItsSummary)
{
    // A disabled item wins over a needed user action: with both set the status is 2, with the
    // action alone it is 1, and with action code 0 it is 0. Fetching is interactive in the first
    // two cases.
    struct Case {
        QJsonObject item;
        int status;
        bool interactive;
    } cases[] = {{{{"disabled", true}, {"userActionRequiredCode", 402}}, 2, true},
                 {{{"userActionRequiredCode", 402}}, 1, true},
                 {{{"userActionRequiredCode", 0}}, 0, false}};
    int n = 0;
    for (const auto& c : cases) {
        const QString id = QString::number(790 + n++);
        QJsonObject state = c.item;
        state.insert("consumer", YodleeTestServer::kConsumerLogin);
        server->item(id, state);
        OnlineBankUserInfoPtr info;
        // No failure callback is given. If the call failed, info would stay null and the assertion
        // after the wait would stop the test.
        service(id)->fetchBankUserComplete([&](const OnlineBankUserInfoPtr& i) { info = i; }, nullptr);
        pump([&] { return info != nullptr; }, 0);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->status, c.status);
        EXPECT_EQ(info->interactiveFetching, c.interactive);
        EXPECT_TRUE(info->allDataFetched);
        EXPECT_EQ(info->userId, id);
    }
    // An item the proxy no longer knows is a login gone.
    std::optional<Error> gone;
    // The loop used the ids 790 to 792, so the server has no item 799. Its summary is missing and
    // the service reports the login as gone, with the code the core understands.
    service(QStringLiteral("799"))->fetchBankUserComplete(nullptr, [&](const Error& e) { gone = e; });
    pump([&] { return gone.has_value(); }, 0);
    EXPECT_EQ(gone->domain, OnlineBankErrorDomain);
    EXPECT_EQ(gone->code, int(OnlineBankErrorCode::LoginGone));
}

TEST_F(YodleeServiceTest, AccountsAndHoldingsAreConvertedByContainer)
{
    // The container and the account type together choose the class. A loan in the bank container
    // takes its total 12 CHF before the available 10 GBP. A credit card's 250 becomes -250, since
    // it is owed. The first stocks row has a balance of 100 - 20 = 80 from cash and margin, but a
    // total of 500 - 20 = 480, in which the cash is left out.
    struct Case {
        QString container;
        const char* account;
        QString className;
        QString type;
        double balance;
        double available;
        double creditLimit;
        QString currency;
        // The total expected in the extra data. The value -1 marks the row in which the key has to
        // be absent, which is not the same as a total of 0: the empty stocks row does carry a 0.
        double extraTotal;
    } cases[] = {
        {"bank", R"({"itemAccountId":1,"acctType":"cash","currentBalance":{"amount":5,"currencyCode":"EUR"},"availableBalance":{"amount":4}})", "BankChequeAccount",
         "Bank cheque", 5, 4, 0, "EUR", 5},
        {"bank", R"({"itemAccountId":2,"acctType":"401k","currentBalance":{"amount":5}})", "BankSavingAccount", "Bank saving", 5, 0, 0, "USD", 5},
        {"bank", R"({"itemAccountId":3,"acctType":"loan","availableBalance":{"amount":10,"currencyCode":"GBP"},"totalBalance":{"amount":12,"currencyCode":"CHF"}})",
         "BankSavingAccount", "Bank saving", 12, 10, 0, "CHF", 12},
        {"loans", R"({"itemAccountId":4,"acctType":"loan"})", "BankSavingAccount", "Bank saving", 0, 0, 0, "USD", -1},
        {"credits", R"({"itemAccountId":5,"acctType":"credit","runningBalance":{"amount":250.0},"availableCredit":{"amount":750}})", "CreditCardAccount",
         "Credit", -250, 750, 0, "USD", -250},
        {"credits", R"({"itemAccountId":6,"acctType":"mystery","currentBalance":{"amount":3}})", "BankSavingAccount", "Bank saving", 3, 0, 0, "USD", 3},
        {"stocks", R"({"itemAccountId":7,"cash":{"amount":100},"marginBalance":{"amount":-20},"totalMvLong":{"amount":500}})", "InvestmentAccount",
         "Investment", 80, 0, 0, "USD", 480},
        {"stocks", R"({"itemAccountId":8})", "InvestmentAccount", "Investment", 0, 0, 0, "USD", 0},
    };
    for (const auto& c : cases) {
        // The conversion is a plain function of its two arguments, so no server and no waiting are
        // needed.
        const auto a = YodleeBankService::YIAccountToOnlineBankAccount(serviceJson(c.account), c.container);
        EXPECT_EQ(a->className, c.className) << c.account;
        EXPECT_EQ(a->type, c.type) << c.account;
        EXPECT_DOUBLE_EQ(a->balance, c.balance) << c.account;
        EXPECT_DOUBLE_EQ(a->availableBalance, c.available) << c.account;
        EXPECT_DOUBLE_EQ(a->creditLimit, c.creditLimit) << c.account;
        EXPECT_EQ(a->currencyName, c.currency) << c.account;
        if (c.extraTotal == -1) {
            EXPECT_FALSE(a->extra.contains("totalBalance")) << c.account;
        }
        else {
            EXPECT_DOUBLE_EQ(a->extra.value("totalBalance").toDouble(), c.extraTotal) << c.account;
        }
        // None of the accounts has a name, so the localized placeholder text is used and the name
        // is not left empty.
        EXPECT_EQ(a->name, LSTR(QStringLiteral("BTN_NONE"))) << c.account;
    }
    EXPECT_EQ(YodleeBankService::YIContainerTypeToOnlineContainerType(QStringLiteral("loans")), 1);
    EXPECT_EQ(YodleeBankService::YIContainerTypeToOnlineContainerType(QStringLiteral("Bank")), 0);
    EXPECT_EQ(YodleeBankService::YIInvestmentHoldingTypeToFDIInvestmentHoldingType(QStringLiteral("moneymarketfund")), QStringLiteral("Money Market Fund"));
    // The table is looked up by the proxy's key and not by the display text, so a name that is
    // already readable finds nothing and gives an empty text.
    EXPECT_EQ(YodleeBankService::YIInvestmentHoldingTypeToFDIInvestmentHoldingType(QStringLiteral("Mutual Fund")), QString());
    EXPECT_EQ(YodleeBankService::YIInvestmentHoldingTypeToFDIInvestmentHoldingType(QStringLiteral("unknown")), QString());

    // Holdings of one symbol merge; a price comes from the value when missing.
    const auto inv = YodleeBankService::YIAccountToOnlineBankAccount(serviceJson(R"({"itemAccountId":9,"holdings":[
        {"symbol":"abc","quantity":3,"price":{"amount":10,"currencyCode":"USD"},"holdingType":"stock"},
        {"symbol":"ABC","quantity":2,"price":{"amount":99},"cusipNumber":"C1","assetClass":"unknown"},
        {"symbol":"XYZ","quantity":4,"value":{"amount":300,"currencyCode":"EUR"}},
        {"symbol":"NOQ","quantity":0,"value":{"amount":300}},
        {"quantity":1}]})"), QStringLiteral("stocks"));
    // Five rows become three holdings: abc and ABC are one symbol, and the row without a symbol is
    // dropped.
    ASSERT_EQ(inv->investmentHoldingsArray.size(), 3u);
    // Keyed by the upper-case symbol, because neither the order of the holdings nor the spelling
    // kept after the merge is part of what is checked.
    std::map<QString, OnlineBankInvestmentHoldingInfoPtr> bySymbol;
    for (const auto& h : inv->investmentHoldingsArray)
        bySymbol[h->symbol.toUpper()] = h;
    // The shares add up, 3 + 2 = 5, while the price stays the 10 of the first row and is not
    // replaced by 99.
    EXPECT_DOUBLE_EQ(bySymbol["ABC"]->numberOfShares, 5);
    EXPECT_DOUBLE_EQ(bySymbol["ABC"]->pricePerShare, 10);
    // The first row had no CUSIP, so the merge takes it from the second. The asset class given as
    // unknown there counts as not given.
    EXPECT_EQ(bySymbol["ABC"]->cusip, QStringLiteral("C1"));
    EXPECT_EQ(bySymbol["ABC"]->holdingType, QStringLiteral("Stock"));
    EXPECT_TRUE(bySymbol["ABC"]->assetClass.isEmpty());
    // No price was sent, so it is the value divided by the quantity, 300 / 4 = 75, and the
    // currency comes from the value too.
    EXPECT_DOUBLE_EQ(bySymbol["XYZ"]->pricePerShare, 75);
    EXPECT_EQ(bySymbol["XYZ"]->pricePerShareCurrency, QStringLiteral("EUR"));
    // With a quantity of 0 there is nothing to divide by, so the price stays 0 and does not become
    // infinite.
    EXPECT_DOUBLE_EQ(bySymbol["NOQ"]->pricePerShare, 0);

    // Through the proxy: the container decides the extent levels and the kinds.
    server->item(QStringLiteral("800"), {{"consumer", YodleeTestServer::kConsumerLogin}, {"container", "stocks"},
                                         {"accounts", QJsonArray{serviceJson(R"({"itemAccountId":71,"accountName":"Broker","cash":{"amount":5}})")}}});
    std::vector<OnlineBankAccountInfoPtr> list;
    bool done = false;
    service(QStringLiteral("800"))->fetchBankAccountsComplete([&](const std::vector<OnlineBankAccountInfoPtr>& l) {
        list = l;
        done = true;
    }, nullptr);
    pump([&] { return done; }, 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->id, QStringLiteral("71"));
    EXPECT_EQ(list[0]->className, QStringLiteral("InvestmentAccount"));
    const auto summaries = server->requests(QStringLiteral("jsonsdk/DataService/getItemSummaryForItem1"));
    // The accounts take two summary requests. The container has to be known before the levels can
    // be chosen, so the second request is the one that carries them.
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries.at(1).toObject().value("params").toObject().value("dex.extentLevels[0]").toString(), QStringLiteral("2"));
}

TEST_F(YodleeServiceTest, TransactionsAreConvertedWithTheirSignsDatesAndTrades)
{
    // A credit of -5 stays -5, and a debit is -5 whether the proxy sends 5 or -5. For a sale the
    // gap between shares times price and the amount is the commission: 10 * 5 - 48 = 2, unless the
    // row names one, as with 1.5. The purchase for 49 gets none. Share counts lose their sign, so
    // -10 becomes 10.
    struct Case {
        const char* text;
        // False for trades that cannot be used, for which the conversion returns null: here one
        // without a symbol, one with a price of 0 and one whose type is written Sell.
        bool kept;
        double amount;
        double shares;
        double commission;
    } cases[] = {
        {R"({"transactionBaseType":"credit","amount":{"amount":-5}})", true, -5, 0, 0},
        {R"({"transactionBaseTypeId":2,"amount":{"amount":5}})", true, -5, 0, 0},
        {R"({"transactionType":"debit","amount":{"amount":-5}})", true, -5, 0, 0},
        {R"({"transactionType":"sell","quantity":-10,"price":{"amount":5},"amount":{"amount":48},"investmentTransactionView":{"symbol":"S"}})", true, 48, 10, 2},
        {R"({"transactionType":"sell","quantity":-10,"price":{"amount":5},"amount":{"amount":48},"commission":1.5,"investmentTransactionView":{"symbol":"S"}})", true,
         48, 10, 1.5},
        {R"({"transactionType":"buy","quantity":10,"price":{"amount":5},"amount":{"amount":49},"investmentTransactionView":{"symbol":"S"}})", true, 49, 10, 0},
        {R"({"transactionType":"Sell","quantity":10,"price":{"amount":5},"amount":{"amount":48},"investmentTransactionView":{"symbol":"S"}})", false, 0, 0, 0},
        {R"({"transactionType":"buy","quantity":10,"price":{"amount":5},"amount":{"amount":48}})", false, 0, 0, 0},
        {R"({"transactionType":"buy","quantity":10,"price":{"amount":0},"amount":{"amount":48},"investmentTransactionView":{"symbol":"S"}})", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto t = YodleeBankService::YITransactionToFDITransaction(serviceJson(c.text));
        // Stops the test on a mismatch. The check after it then skips the rows that were rightly
        // dropped, so a null result is not read.
        ASSERT_EQ(t != nullptr, c.kept) << c.text;
        if (!t)
            continue;
        EXPECT_DOUBLE_EQ(t->amount, c.amount) << c.text;
        EXPECT_DOUBLE_EQ(t->investmentNumberOfShares, c.shares) << c.text;
        EXPECT_DOUBLE_EQ(t->investmentCommission, c.commission) << c.text;
        // No row names a currency, so USD is filled in, and the missing description becomes the
        // placeholder text.
        EXPECT_EQ(t->originalCurrency, QStringLiteral("USD")) << c.text;
        EXPECT_EQ(t->desc, LSTR(QStringLiteral("BTN_NONE"))) << c.text;
    }
    // Late on 1 March west of UTC is 2 March at the bank: noon of 2 March.
    const auto t = YodleeBankService::YITransactionToFDITransaction(
        serviceJson(R"({"viewKey":{"transactionId":42},"postDate":"2016-03-01T20:00:00-0800","description":{"description":"Caf\u00e9 &amp; co","merchantName":"Cafe"},"category":{"categoryName":"Dining"},"amount":{"amount":3,"currencyCode":"EUR"},"status":{"statusId":2}})"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ID, QStringLiteral("42"));
    // Two layers are undone: the JSON parser turns the escape into é, and the conversion turns the
    // HTML entity into a plain &.
    EXPECT_EQ(t->desc, QStringLiteral("Café & co"));
    EXPECT_EQ(t->payeeName, QStringLiteral("Cafe"));
    // Status 2 in the answer sets this bit, which marks a pending row.
    EXPECT_EQ(t->flags & 2, 2u);
    EXPECT_EQ(t->categoriesNames, QStringList{QStringLiteral("Dining")});
    EXPECT_EQ(t->categoriesNamesMeaning, 1);
    // 20:00 at -0800 is 04:00 UTC on the next day. The stored moment is read back in the local
    // zone, where it must be noon, far enough from midnight that a shift of a few hours does not
    // change the day.
    const auto day = QDateTime::fromSecsSinceEpoch(qint64(t->storedDate()->timeIntervalSince1970()));
    EXPECT_EQ(day.date(), QDate(2016, 3, 2));
    EXPECT_EQ(day.time(), QTime(12, 0));
}

// Starts from an account that is already linked to item 900, for the tests that fetch rows, learn
// categories or refresh through the facade.
class YodleeAccountTest : public YodleeServiceTest {
protected:
    void SetUp() override
    {
        // The base has to go first, because facade and user, used right below, are set up there.
        YodleeServiceTest::SetUp();
        account = facade->createAccountOfClass(QStringLiteral("BankChequeAccount"), user, QStringLiteral("Checking"), QString(), 0, QStringLiteral("USD"), 1,
                                               0, true, false, {}, true, QString(), {}, std::nullopt, true);
        auto c = std::make_shared<YIBankConnectionInfo>();
        c->consLogin = YodleeTestServer::kConsumerLogin;
        c->consPassword = YodleeTestServer::kConsumerPassword;
        // The same id is used for the connection, the bank user and the server's item. If one
        // differed, the service would ask for an item the server does not have.
        c->itemId = QStringLiteral("900");
        c->bankInfo = YodleeBankService::YIContentServiceToOnlineBankInfo(serviceJson(R"({"contentServiceId":101,"contentServiceDisplayName":"First Test Bank"})"));
        c->bankUserInfo = std::make_shared<OnlineBankUserInfo>();
        c->bankUserInfo->userId = QStringLiteral("900");
        c->bankUserInfo->automaticFetching = true;
        auto info = std::make_shared<OnlineBankAccountInfo>();
        // Rows in the tests name itemAccountId 31 to belong to this account. Searches are narrowed
        // to it, so rows with another number would be dropped.
        info->id = QStringLiteral("31");
        facade->connectAccount(account, info, c);
        ASSERT_TRUE(account->onlineBankAccount());
        server->item(QStringLiteral("900"), {{"consumer", YodleeTestServer::kConsumerLogin}});
    }
    FetchedTransactions fetch(const char* kind, bool take = true)
    {
        auto s = OnlineBankServicesFactory::serviceByBankUser(account->onlineBankAccount()->onlineUser());
        FetchedTransactions got;
        bool done = false;
        // The return value tells the service whether the rows were taken. It moves its stored date
        // only for rows that were, so passing take as false plays a caller that refuses them.
        auto complete = [&](const FetchedTransactions& l) {
            got = l;
            done = true;
            return take;
        };
        auto error = [&](const Error&) { done = true; };
        // Wrapped in a QByteArray so that the texts are compared and not the pointers. Any other
        // word than new or all fetches the pending rows.
        if (QByteArray(kind) == "new")
            s->fetchNewTransactionsForAccount(account, complete, error);
        else if (QByteArray(kind) == "all")
            s->fetchAllTransactionsForAccount(account, complete, error);
        else
            s->fetchAllPendingTransactionsForAccount(account, complete, error);
        pump([&] { return done; }, 0);
        return got;
    }
    // The service keeps its memory between fetches as JSON text on the online account, and the
    // tests read it from there.
    QJsonObject fetchState() { return QJsonDocument::fromJson(account->onlineBankAccount()->providerFetchInfo().toUtf8()).object(); }
    // The from date of the last new fetch (the only searches up to the far future).
    QString lastFromDate()
    {
        QString from;
        for (const QJsonValue& v : server->requests(QStringLiteral("jsonsdk/TransactionSearchService/executeUserSearchRequest"))) {
            const QJsonObject p = v.toObject().value("params").toObject();
            // Searches that end on 01-01-9999 are skipped. Of the others the last one wins, since
            // the loop runs through the log in order and overwrites the value.
            if (p.value("transactionSearchRequest.searchFilter.postDateRange.toDate").toString() != QLatin1String("01-01-9999"))
                from = p.value("transactionSearchRequest.searchFilter.postDateRange.fromDate").toString();
        }
        return from;
    }
    std::shared_ptr<TLAccount> account;
};

TEST_F(YodleeAccountTest, NewFetchesOverlapByFiveDaysFromTheNewestTaken)
{
    server->item(QStringLiteral("900"),
                 {{"transactions", QJsonArray{serviceJson(R"({"viewKey":{"transactionId":1},"postDate":"2026-05-20T10:00:00-0000","amount":{"amount":3},"account":{"itemAccountId":31}})"),
                                              serviceJson(R"({"viewKey":{"transactionId":2},"postDate":"2026-05-25T10:00:00-0000","amount":{"amount":4},"account":{"itemAccountId":31}})"),
                                              serviceJson(R"({"viewKey":{"transactionId":3},"postDate":"2026-05-26T10:00:00-0000","amount":{"amount":9},"status":{"statusId":2},"account":{"itemAccountId":31}})")}}});
    // The first new fetch starts five days before 1970.
    EXPECT_EQ(fetch("new").size(), 2u);
    // Nothing was stored yet, so the start counts from 1 January 1970, and five days earlier is 27
    // December 1969.
    EXPECT_EQ(lastFromDate(), QStringLiteral("12-27-1969"));
    const double stored = fetchState().value("lastest_tr_post_date1970").toDouble();
    // The newest booked row is from 25 May. The pending one from 26 May must not move the date, or
    // its booked form could later be missed.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(stored)).date(), QDate(2026, 5, 25));
    fetch("new");
    // 25 May less five days. The overlap fetches some rows again, so that one booked late with an
    // earlier date is still found.
    EXPECT_EQ(lastFromDate(), QStringLiteral("05-20-2026"));
    // Pending rows carry the pending bit and never move the date.
    const auto pending = fetch("pending");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->flags & 2, 2u);
    EXPECT_DOUBLE_EQ(fetchState().value("lastest_tr_post_date1970").toDouble(), stored);
    // Not taken: nothing moves.
    server->item(QStringLiteral("900"),
                 {{"transactions", QJsonArray{serviceJson(R"({"viewKey":{"transactionId":4},"postDate":"2027-01-01T10:00:00-0000","amount":{"amount":3}})")}}});
    // The row from 2027 is offered but refused. If the date moved anyway, the rows in between
    // would not be asked for again.
    fetch("all", false);
    EXPECT_DOUBLE_EQ(fetchState().value("lastest_tr_post_date1970").toDouble(), stored);
    // A date in the future is stored as the moment of taking.
    fetch("all");
    // Storing 2027 would make later fetches start in the future and skip what happens until then,
    // so the date is held at the present.
    EXPECT_NEAR(fetchState().value("lastest_tr_post_date1970").toDouble(), clock->currentDate().timeIntervalSince1970(), 1);
}

TEST_F(YodleeAccountTest, LearningSendsTheCategoryWithTheDirectionOfTheMoney)
{
    auto s = OnlineBankServicesFactory::serviceByBankUser(account->onlineBankAccount()->onlineUser());
    const auto mappings = s->serviceTransactionsCategoriesMappings();
    ASSERT_FALSE(mappings.empty());
    auto care = facade->createCategoryForUser(user, QStringLiteral("Personal Care"), QString(), nullptr, 1);
    // The mapping is found through the category's name, here Personal Care, and gives the
    // service's own code and id for it.
    auto mapping = facade->findLinkedSECategoryFromPlist(care, s);
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->serviceCategoryCode, QStringLiteral("personal_care"));
    // Only a negative amount is a DEBIT, so 0 goes out as CREDIT. The container id is the part
    // after the last hyphen of a yodlee id: yodlee-77-123456 gives 123456 and yodlee-9 gives 9. An
    // id with another prefix, such as abc-5, gives an empty text.
    struct Case {
        double amount;
        const char* gid;
        QString type;
        QString container;
    } cases[] = {{-12.5, "yodlee-77-123456", "DEBIT", "123456"}, {12.5, "yodlee-9", "CREDIT", "9"}, {0, "abc-5", "CREDIT", ""}};
    for (const auto& c : cases) {
        server->clearLog();
        auto t = facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("Soap"), QString(), QString(), 1, std::nullopt, 1, 0,
                                                             clock->currentDate(), {care}, {1}, QString(), {}, QString(), {}, QString());
        ASSERT_TRUE(t);
        // The row is created with the amount 1 and then set to the amount of the case, so one way
        // of creating it serves negative, positive and zero amounts.
        t->setAmount(c.amount);
        t->setGID(QString::fromLatin1(c.gid));
        s->learnTransactionCategory(t);
        // Learning takes no callback, so the server's log is the only sign that the request was
        // sent. This is why the log is cleared at the top of each round.
        pump([&] { return count(QStringLiteral("jsonsdk/TransactionCategorizationService/categorizeTransactions")) == 1; }, 0);
        const QJsonObject p = server->requests(QStringLiteral("jsonsdk/TransactionCategorizationService/categorizeTransactions")).at(0).toObject().value("params").toObject();
        EXPECT_EQ(p.value("userCategorizationObjects[0].transactionType").toString(), c.type) << c.amount;
        EXPECT_EQ(p.value("userCategorizationObjects[0].containerTransactionId").toString(), c.container) << c.gid;
        EXPECT_EQ(p.value("userCategorizationObjects[0].container").toString(), QStringLiteral("bank"));
        EXPECT_EQ(p.value("userCategorizationObjects[0].categoryLevelId").toString(), QStringLiteral("3"));
        // The id comes from the mapping that was found and not from a literal, so the test holds
        // when the table changes its ids.
        EXPECT_EQ(p.value("userCategorizationObjects[0].targetTransactionCategoryId").toString(), mapping->serviceCategoryId);
    }
}

TEST_F(YodleeServiceTest, ANewConsumerCarriesMarksTheProxyAccepts)
{
    bool ok = false;
    QString login, password, email;
    bool done = false;
    YodleeBankService::generateCredentials([&](bool good, const QString& l, const QString& p, const QString& e) {
        ok = good;
        login = l;
        password = p;
        email = e;
        done = true;
    });
    pump([&] { return done; }, 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(login.size(), 32);
    EXPECT_EQ(email, login + QStringLiteral("@example.test"));
    EXPECT_EQ(password.size(), 32);
    // Checks the rules character by character: no 9, no z, no character twice in a row and no step
    // up by one. So aa and ab would fail, while ba is allowed. The pair checks need a neighbour
    // and start at the second character.
    for (int i = 0; i < password.size(); ++i) {
        EXPECT_NE(password.at(i), QLatin1Char('9'));
        EXPECT_NE(password.at(i), QLatin1Char('z'));
        if (i > 0) {
            EXPECT_NE(password.at(i), password.at(i - 1));
            EXPECT_NE(password.at(i).unicode(), password.at(i - 1).unicode() + 1);
        }
    }
    QString userId;
    std::optional<Error> failed;
    // A service without a bank user or a login of its own, as it is when the consumer does not
    // exist yet.
    auto s = std::make_shared<YodleeBankService>();
    s->createServiceUserWithLogin(login, password, email, [&](const QString& id, const QVariantMap&) { userId = id; },
                                  [&](const Error& e) { failed = e; });
    pump([&] { return !userId.isEmpty() || failed; }, 0);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(userId.isEmpty());
    // The new consumer's session is ready without another login.
    EXPECT_FALSE(s->yiSession()->consTokenText().isEmpty());
    // The server's list pairs the login with its password, so this shows that both arrived
    // unchanged.
    EXPECT_EQ(server->call({{"cmd", "consumers"}}).value("consumers").toObject().value(login).toString(), password);

    // A login without the marks is refused by the proxy.
    failed.reset();
    // The wait below ends when either value is set, so both have to be emptied first, or it would
    // end at once on the results of the first registration.
    userId.clear();
    // The length of 32 is right, so the refusal is due to the missing marks.
    s->createServiceUserWithLogin(QString(32, QLatin1Char('a')), password, email, [&](const QString& id, const QVariantMap&) { userId = id; },
                                  [&](const Error& e) { failed = e; });
    pump([&] { return !userId.isEmpty() || failed; }, 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, YIServerErrorDomain);
}

TEST_F(YodleeServiceTest, SoapItemCallsEscapeWhatTheyInsert)
{
    auto s = service();
    bool ready = false;
    s->refreshSessionIfNeeded(true, [&] { ready = true; }, nullptr);
    // The SOAP calls take the tokens as arguments and do not log in by themselves, so the session
    // has to be ready first.
    pump([&] { return ready; }, 0);
    auto m = s->yiManager();
    const QString appId = platform::configurationValue(QStringLiteral("YodleeApplicationId")).value_or(QString());
    // The fields are finished XML, and their values were escaped when they were built. The ids and
    // tokens passed beside them are plain text that the call itself has to escape.
    const QStringList fields = {QStringLiteral("<field><name>LOGIN</name><value>me &amp; you</value></field>"),
                                QStringLiteral("<field><name>PASSWORD</name><value>p&lt;w</value></field>")};
    QString itemId;
    std::optional<YIError> failed;
    m->addItemForContentService(QStringLiteral("101 & <x>"), QStringLiteral("10001"), appId, s->yiSession()->cobTokenText(), s->yiSession()->consTokenText(),
                                fields, false, true, [&](const QString& id) { itemId = id; }, [&](const YIError& e) { failed = e; });
    pump([&] { return !itemId.isEmpty() || failed; }, 0);
    ASSERT_FALSE(failed);
    // An id of 0 would mean that nothing was added, so a text that is merely not empty is not
    // enough.
    EXPECT_GT(itemId.toLongLong(), 0);
    const QJsonObject add = server->requests(QString()).last().toObject();
    EXPECT_EQ(add.value("soap").toString(), QStringLiteral("addItemForContentService1"));
    EXPECT_EQ(add.value("applicationId").toString(), appId);  // "&" and "<" arrive as text
    // The server parsed the envelope and got the original text back. Unescaped, the & or the <x>
    // would have broken the XML or become an element of its own.
    EXPECT_EQ(add.value("contentServiceId").toString(), QStringLiteral("101 & <x>"));
    EXPECT_EQ(add.value("fields").toInt(), 2);
    EXPECT_EQ(add.value("ctype").toString(), QStringLiteral("text/xml"));

    bool updated = false;
    m->updateCredentialsForItem(itemId, QStringLiteral("10001"), appId, s->yiSession()->cobTokenText(), s->yiSession()->consTokenText(), fields, true,
                                [&] { updated = true; }, [&](const YIError& e) { failed = e; });
    pump([&] { return updated || failed; }, 0);
    EXPECT_TRUE(updated);
    // A token the proxy does not know: item 0 when adding, a fault when updating.
    itemId.clear();
    // The quotation mark checks that the token, too, is escaped when it is inserted. The token is
    // unknown to the proxy, so the answer carries item 0 and the call has to turn that into a
    // failure.
    m->addItemForContentService(QStringLiteral("101"), QStringLiteral("10001"), appId, QStringLiteral("bad\"token"), s->yiSession()->consTokenText(), fields,
                                false, true, [&](const QString& id) { itemId = id; }, [&](const YIError& e) { failed = e; });
    pump([&] { return !itemId.isEmpty() || failed; }, 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, YIServerErrorDomain);
    // The error of the call before is still set and would end the next wait before its answer
    // came.
    failed.reset();
    m->updateCredentialsForItem(QStringLiteral("1"), QStringLiteral("10001"), appId, QStringLiteral("bad"), QStringLiteral("bad"), {}, true, [&] { updated = true; },
                                [&](const YIError& e) { failed = e; });
    pump([&] { return failed.has_value(); }, 0);
    EXPECT_EQ(failed->domain, YIServerErrorDomain);
}

TEST_F(YodleeServiceTest, LogsHoldNoSecret)
{
    // The last entry is the escaped form, because that is how the value stands in the SOAP body
    // and how it would appear in a log. The session tokens are added further down, as they are not
    // known before the run.
    QStringList secrets = {YodleeTestServer::kCobrandPassword, YodleeTestServer::kConsumerPassword, QStringLiteral("first answer"),
                           QStringLiteral("me &amp; you")};
    // Declared outside the block, so that the text is still there for the checks after the capture
    // has ended.
    QByteArray text;
    {
        testsupport::StderrCapture capture(true);
        server->item(QStringLiteral("950"), {{"consumer", YodleeTestServer::kConsumerLogin}, {"startStatus", 2}});
        refresh(QStringLiteral("950"));
        auto s = service(QStringLiteral("950"));
        bool done = false;
        s->refreshSessionIfNeeded(true, [&] { done = true; }, nullptr);
        pump([&] { return done; }, 0);
        done = false;
        // The user's answer to a bank's question is as secret as a password, and it travels in a
        // field whose name is built with an index.
        s->yiManager()->putMFARequest(QStringLiteral("950"), s->yiSession()->cobTokenText(), s->yiSession()->consTokenText(),
                                      {{QStringLiteral("userResponse.quesAnsDetailArray[0].answer"), QStringLiteral("first answer")}}, [&] { done = true; },
                                      [&](const YIError&) { done = true; });
        pump([&] { return done; }, 0);
        done = false;
        s->yiManager()->addItemForContentService(QStringLiteral("101"), QStringLiteral("1"), QStringLiteral("2"), s->yiSession()->cobTokenText(),
                                                 s->yiSession()->consTokenText(), {QStringLiteral("<v>me &amp; you</v>")}, false, false,
                                                 [&](const QString&) { done = true; }, [&](const YIError&) { done = true; });
        pump([&] { return done; }, 0);
        // Failures are logged too.
        server->force(QStringLiteral("authenticate/login"), {{"http", 500}, {"raw", "secret body " + YodleeTestServer::kConsumerPassword}}, 3);
        // Drops the shared session. With valid tokens no login would be sent and the forced
        // failure would not be met.
        YodleeBankService::resetProcessStateForTesting();
        done = false;
        service()->refreshSessionIfNeeded(true, [&] { done = true; }, [&](const YIError&) { done = true; });
        pump([&] { return done; }, 3.0);
        text = capture.text();
    }
    ASSERT_FALSE(text.isEmpty());
    // Makes sure that requests were logged at all. With logging switched off the search for
    // secrets would pass without proving anything.
    EXPECT_TRUE(text.contains("Yodlee - Send request"));
    for (const QJsonValue& v : server->log()) {
        const QJsonObject params = v.toObject().value("params").toObject();
        // Session tokens are made by the server during the run, so they are read from the requests
        // it received. Empty values are left out, because every text contains the empty one and
        // the check below would then always fail.
        for (const char* key : {"cobSessionToken", "userSessionToken", "cobrandPassword"})
            if (!params.value(key).toString().isEmpty())
                secrets << params.value(key).toString();
    }
    for (const QString& secret : secrets)
        EXPECT_FALSE(text.contains(secret.toUtf8())) << secret.toStdString();
}

TEST_F(YodleeServiceTest, TheFacadeReadsTheConsumerBackAndDisconnectsKeepingAccounts)
{
    const QString yodlee = YodleeBankService::classServiceId();
    QString login, password;
    facade->_getYodleeServiceConsumerCredentials(user, &login, &password);
    // With neither a bank login nor a placeholder, both values are empty and the consumer id is
    // empty too. Asking for an unknown provider gives the same and no error.
    EXPECT_TRUE(login.isEmpty());
    EXPECT_TRUE(password.isEmpty());
    EXPECT_EQ(facade->getOBServiceConsumerId(user, yodlee), QString());
    EXPECT_EQ(facade->getOBServiceConsumerId(user, QStringLiteral("other.provider")), QString());

    // From real banks: the first login found, as a pair.
    bankUser(QStringLiteral("61"));
    facade->_getYodleeServiceConsumerCredentials(user, &login, &password);
    // Login and password have to come from the same bank user, since a mix of two logins would not
    // open a session.
    EXPECT_EQ(login, YodleeTestServer::kConsumerLogin);
    EXPECT_EQ(password, YodleeTestServer::kConsumerPassword);

    // The placeholder bank wins.
    auto placeholder = facade->createOnlineBankForUser(user, yodlee, kOnlineBankDummyId, QStringLiteral("Dummy bank"));
    auto consumer = facade->createOnlineBankUserForBank(placeholder, QStringLiteral("1"), QString());
    // The placeholder stores its consumer under other keys than a real bank login does, so the
    // facade has to read both forms.
    consumer->setProviderFetchInfo(QStringLiteral(R"({"loginName":"placeholder-login","passwordHash":"pw"})"));
    facade->_getYodleeServiceConsumerCredentials(user, &login, &password);
    EXPECT_EQ(login, QStringLiteral("placeholder-login"));
    EXPECT_EQ(password, QStringLiteral("pw"));
    // The consumer's id is its login name, taken from the same place as the credentials.
    EXPECT_EQ(facade->getOBServiceConsumerId(user, yodlee), QStringLiteral("placeholder-login"));

    // The disconnect: a linked account stays with its transactions, a
    // never-linked online account goes, and so do banks and logins.
    auto account = facade->createAccountOfClass(QStringLiteral("BankChequeAccount"), user, QStringLiteral("Kept"), QString(), 0, QStringLiteral("USD"), 1, 0,
                                                true, false, {}, true, QString(), {}, std::nullopt, true);
    auto bu = bankUser(QStringLiteral("62"));
    auto linked = facade->createOnlineBankAccountForBankUser(bu);
    // The link is made by hand on both sides, because the facade reads it from the account as well
    // as from the online account.
    linked->setAccount(account);
    account->setOnlineBankAccount(linked);
    // A second online account that no account is linked to. The disconnect has to delete it, as
    // nothing of the user's hangs on it.
    facade->createOnlineBankAccountForBankUser(bu);
    facade->createWithdrawTransactionForAccount(account, QString(), QStringLiteral("Kept row"), QString(), QString(), 3, std::nullopt, 3, 0,
                                                clock->currentDate(), {}, {}, QString(), {}, QString(), {}, QString());
    // The items exist on the server under this consumer, so that the removal requests sent below
    // have something to remove.
    server->item(QStringLiteral("61"), {{"consumer", YodleeTestServer::kConsumerLogin}});
    server->item(QStringLiteral("62"), {{"consumer", YodleeTestServer::kConsumerLogin}});
    int posted = 0;
    // Only its address is used, as the key under which the observer is added and removed.
    int observer = 0;
    TalloraManager::addObserver(&observer, tallora_events::YIOBAccountsDisconnected, [&](const Notification&) { ++posted; });
    facade->deleteYIConsumerAndDisconnectOBAccounts(user, false);
    // The callback captures a local by reference, so it has to be taken off before the test ends.
    TalloraManager::removeObserver(&observer);
    // The second argument of the disconnect was false, and in that form no notification is sent.
    EXPECT_EQ(posted, 0);
    EXPECT_FALSE(facade->onlineBankForOnlineBankingServiceId(yodlee, QStringLiteral("101")));
    EXPECT_FALSE(facade->onlineBankForOnlineBankingServiceId(yodlee, kOnlineBankDummyId));
    // The account outlives the disconnect and keeps its one transaction. Only the link to the
    // online account is gone.
    EXPECT_FALSE(account->isDeleted());
    EXPECT_FALSE(account->onlineBankAccount());
    EXPECT_EQ(account->transactionsHistoryCount(), 1u);
    // The logins are removed at the proxy too, each once; the placeholder
    // consumer has no item, so nothing is sent for it.
    pump([&] { return count(QStringLiteral("jsonsdk/ItemManagement/removeItem")) >= 2; }, 0);
    // The wait ends at the second removal. The extra time lets a third one arrive, which would be
    // a duplicate or one for the placeholder.
    settle(500);
    QStringList removed;
    for (const QJsonValue& v : server->requests(QStringLiteral("jsonsdk/ItemManagement/removeItem")))
        removed << v.toObject().value("params").toObject().value("itemId").toString();
    // The order in which the logins are removed is not fixed, so the ids are sorted before they
    // are compared.
    removed.sort();
    // Comparing the whole list also shows that no id came twice.
    EXPECT_EQ(removed, (QStringList{"61", "62"}));
}

TEST_F(YodleeAccountTest, TheRefreshButtonBringsInBookedAndPendingRows)
{
    user->setIsDataSyncedAfterStartup(true);  // the core's gate opens
    server->item(QStringLiteral("900"),
                 {{"startStatus", 2},
                  {"refreshPolls", 1},
                  {"accounts", QJsonArray{serviceJson(R"({"itemAccountId":31,"accountName":"Checking","acctType":"checking","currentBalance":{"amount":-13,"currencyCode":"USD"}})")}},
                  {"transactions",
                   QJsonArray{serviceJson(R"({"viewKey":{"transactionId":11},"postDate":"2026-12-01T10:00:00-0000","description":{"description":"Groceries"},"amount":{"amount":10},"transactionBaseType":"debit","account":{"itemAccountId":31}})"),
                              serviceJson(R"({"viewKey":{"transactionId":12},"postDate":"2026-12-02T10:00:00-0000","description":{"description":"Coffee"},"amount":{"amount":3},"transactionBaseType":"debit","status":{"statusId":2},"account":{"itemAccountId":31}})")}}});
    bool refreshed = false;
    std::optional<Error> failed;
    facade->refreshOnlineBankAccount(account, [&] { refreshed = true; }, [&](const Error& e) { failed = e; });
    // pump tells whether its condition was met, so a refresh that does not end stops the test here
    // and is not mistaken for one that went well.
    ASSERT_TRUE(pump([&] { return refreshed || failed; }, 3.0));
    ASSERT_FALSE(failed) << failed->message.toStdString();
    // The rows may come in after the success callback, so they are waited for separately.
    ASSERT_TRUE(pump([&] { return account->transactionsHistoryCount() >= 2; }, 1.0));
    // Gives further rows time to arrive, so that the exact count of 2 also rules out one that was
    // stored twice.
    settle(300);
    int pending = 0;
    // Of the two rows, Coffee has status 2 and must carry the flag, while Groceries is booked.
    // Both go into the same history.
    for (const auto& t : account->transactionsHistory())
        pending += hasFlag(t->flags(), OnlineTransactionFlag::Pending) ? 1 : 0;
    EXPECT_EQ(account->transactionsHistoryCount(), 2u);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(server->itemState(QStringLiteral("900")).value("started").toInt(), 1);
}

TEST_F(YodleeAccountTest, ALoginWhoseSecretsDoNotOpenMustBeConnectedAgain)
{
    // What the fixture's connect (which starts a refresh) or the test before
    // still has on its way lands first, however long its chain of requests
    // takes on a loaded machine: only this login's own requests are counted
    // below.
    for (int seen = -1, i = 0; i < 20 && count(QString()) != seen; ++i) {
        // The loop ends when a pause has passed without a new request, as the count then equals
        // the one remembered. It starts from -1 so that at least one pause is made, and gives up
        // after 20.
        seen = count(QString());
        settle(300);
    }
    server->clearLog();
    auto bu = account->onlineBankAccount()->onlineUser();
    // Sealed under another computer's key.
    platform::setConfigurationValue(QStringLiteral("OnlineBankingSecretsKey"), QString(64, QLatin1Char('1')));
    // The text is sealed with the key that is set at this moment. Once the setting is taken away
    // again another key applies, and the stored login cannot be opened.
    bu->setProviderFetchInfo(QStringLiteral(R"({"cons_login":"x","cons_pass":"y","mem_item_id":"900"})"));
    platform::setConfigurationValue(QStringLiteral("OnlineBankingSecretsKey"), std::nullopt);
    // The service is made after the key has changed back, so it meets the unreadable login when it
    // reads the stored text.
    auto s = OnlineBankServicesFactory::serviceByBankUser(bu);
    std::optional<Error> failed;
    s->fetchBankUserComplete(nullptr, [&](const Error& e) { failed = e; });
    pump([&] { return failed.has_value(); }, 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, YILocalErrorDomain);
    // The same code as for wrong credentials in the refresh test, so the user is led to connect
    // again. The message is what tells the two apart.
    EXPECT_EQ(failed->code, 5);
    EXPECT_EQ(failed->message, LSTR(QStringLiteral("YI_LOGIN_SECRETS_UNREADABLE")));
    settle(200);  // a request it had sent would have reached the server by now
    EXPECT_EQ(count(QString()), 0) << QJsonDocument(server->log()).toJson().toStdString();
}

TEST_F(YodleeServiceTest, TheBankListIsAnsweredFromItsCacheAndRenewedDaily)
{
    YodleeBankService::resetBankListForTesting();
    // Without a stored date the list counts as out of date, so the first call has to ask the
    // server. The list in memory is dropped for the same reason.
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("YI_BANKS_LAST_UPDATE_DATE"));
    const QString listRequests = QStringLiteral("jsonsdk/ContentServiceTraversal/getContentServicesByContainerType2");
    auto s = std::make_shared<YodleeBankService>();
    std::vector<OnlineBankInfoPtr> first;
    std::optional<Error> busy;
    s->fetchBanksDataProviders([&](const std::vector<OnlineBankInfoPtr>& l) { first = l; }, nullptr);
    // Unlike the login, an update under way is not shared: a second caller gets an error at once.
    // The service made here is gone at the end of the statement, and the callback still has to
    // come.
    std::make_shared<YodleeBankService>()->fetchBanksDataProviders(nullptr, [&](const Error& e) { busy = e; });
    pump([&] { return !first.empty() && busy; }, 0);
    // Three container lists are fetched, but the result has two banks.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(busy->message, QStringLiteral("Banks list update in progress."));
    EXPECT_EQ(count(listRequests), 3);  // bank, credits, stocks
    EXPECT_EQ(first[0]->serviceId, YodleeTestServer::kServiceId);
    EXPECT_EQ(first[0]->name, QStringLiteral("First Test Bank"));
    EXPECT_EQ(first[0]->containerType, 1);
    EXPECT_EQ(first[0]->extraData.value("siteId").toInt(), 11);
    EXPECT_EQ(s->getFetchedBankDataProviderWithId(QStringLiteral("202"))->name, QStringLiteral("Question Bank"));
    // The file is what a later run starts from, as the last part of the test shows.
    EXPECT_TRUE(QFile::exists(FSHelper::applicationDataDirectory() + QStringLiteral("/yiBanks.dat")));

    // After exactly 86400 s the list still counts as fresh and the total stays at 3. One second
    // later it is renewed, and three more requests make 6.
    struct Step {
        double advance;
        int requests;
    } steps[] = {{86400, 3}, {1, 6}};
    for (const auto& st : steps) {
        clock->advance(st.advance);
        int answers = 0;
        s->fetchBanksDataProviders([&](const std::vector<OnlineBankInfoPtr>& l) {
            ++answers;
            EXPECT_EQ(l.size(), 2u);
        }, nullptr);
        EXPECT_EQ(answers, 1);  // at once, from memory
        // The renewal runs behind the answer that was already given. The extra time after it shows
        // whether more requests follow than expected.
        pump([&] { return count(listRequests) == st.requests; }, 0);
        settle(200);
        EXPECT_EQ(count(listRequests), st.requests) << st.advance;
        // The renewed list does not call the callback a second time. The caller gets it with its
        // next request.
        EXPECT_EQ(answers, 1);
    }
    // A new run reads the file.
    YodleeBankService::resetBankListForTesting();
    // The reset emptied the memory, and looking up a single bank does not load the file by itself.
    EXPECT_FALSE(s->getFetchedBankDataProviderWithId(QStringLiteral("101")));
    int answers = 0;
    s->fetchBanksDataProviders([&](const std::vector<OnlineBankInfoPtr>& l) { answers += int(l.size()); }, nullptr);
    // Two banks, and again before the call has returned, so the list came from the file without
    // waiting for the server.
    EXPECT_EQ(answers, 2);
}
