/*
 * Stands in for a bank provider inside the test process. Test and service meet in the one Script
 * that script() returns: the test fills its queues and sets the clock, and each fetch or refresh
 * request logs its name and hands its queue and callbacks to play(), which takes the front step
 * and puts the answer on that clock. The script must hold a clock before a data or error step is
 * played. The builders at the end make the payloads for the queues.
 */
#pragma once
// An in-process bank-data provider answering from a script on the facade's
// manual clock: each request takes the next step of its queue — data, an
// error, or silence (no answer at all) — after the step's delay. Every call
// is logged by name, and the answers it held back can be given late.
#include "core/manager/FacadeClock.h"
#include "core/model/LinkedEntities.h"
#include "core/online/OnlineBankService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <deque>
#include <functional>
#include <variant>

namespace scripted {

inline const QString kServiceId = QStringLiteral("bank.scripted.example");
inline const QString kGIDPrefix = QStringLiteral("scripted");
// The fake's secrets: none of them may reach a log.
inline const QString kLoginSecret = QStringLiteral("LOGIN-SECRET-7f3a9c");
// Enters through onlineDataFetchInfoForConnection(), while the login secret enters through
// connection(), so a leak shows which path it came by.
inline const QString kFetchSecret = QStringLiteral("FETCH-SECRET-42be11");

struct Silence {};
// One step of a queue; the converting constructor lets a test push data, an Error or a Silence
// directly.
template <typename T>
using Answer = std::variant<T, Error, Silence>;

struct Script {
    std::deque<Answer<OnlineBankUserInfoPtr>> users;
    std::deque<Answer<OnlineBankUserInfoPtr>> refreshes;
    std::deque<Answer<std::vector<OnlineBankAccountInfoPtr>>> accounts;
    std::deque<Answer<FetchedTransactions>> pending;
    // Answers the request logged as "new".
    std::deque<Answer<FetchedTransactions>> booked;
    std::deque<Answer<FetchedTransactions>> all;
    // Seconds, shared by all queues and read when a step is played, not when it is queued.
    double delay = 0;
    QStringList calls;
    int deletedBankUsers = 0;
    // The callbacks of silent steps, to answer late.
    std::vector<std::function<void()>> heldBack;
    std::shared_ptr<ManualClock> clock;
    QString mappingsFile;
};

// Being static in an inline function, the script is one object for the whole test program, so
// queues, call log and delay carry over to the next test unless cleared.
inline Script& script()
{
    static Script s;
    return s;
}

class ScriptedBankService : public OnlineBankService {
public:
    QString serviceId() const override { return kServiceId; }
    QString serviceGIDPrefix() const override { return kGIDPrefix; }
    QString serviceTransactionsCategoriesMappingsFilename() const override { return script().mappingsFile; }
    double bankUserDataRefreshTimeout() const override { return 68400; }

    QString onlineDataFetchInfoForConnection(const OnlineBankConnectionInfoPtr&) override
    {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("login_secret"), kFetchSecret}}).toJson(QJsonDocument::Compact));
    }
    // Works without a login too: the hash is then empty. Bank and user info are not filled in,
    // unlike in connection().
    OnlineBankConnectionInfoPtr connectionInfoFromBankUser(const std::shared_ptr<OnlineBankUser>& bankUser) override
    {
        auto c = std::make_shared<OnlineBankConnectionInfo>();
        c->loginHash = bankUser ? bankUser->providerLoginHash() : QString();
        return c;
    }
    void fetchBankUserComplete(std::function<void(const OnlineBankUserInfoPtr&)> complete, OnlineBankErrorBlock error) override
    {
        script().calls << QStringLiteral("user");
        play(script().users, std::move(complete), std::move(error));
    }
    void refreshBankUserData(const std::shared_ptr<OnlineBankUser>&, std::function<void(const OnlineBankUserInfoPtr&)> complete,
                             OnlineBankErrorBlock error) override
    {
        script().calls << QStringLiteral("refresh");
        play(script().refreshes, std::move(complete), std::move(error));
    }
    void fetchBankAccountsComplete(std::function<void(const std::vector<OnlineBankAccountInfoPtr>&)> complete, OnlineBankErrorBlock error) override
    {
        script().calls << QStringLiteral("accounts");
        play(script().accounts, std::move(complete), std::move(error));
    }
    void fetchAllPendingTransactionsForAccount(const std::shared_ptr<TLAccount>&, FetchedTransactionsBlock complete, OnlineBankErrorBlock error) override
    {
        script().calls << QStringLiteral("pending");
        play(script().pending, [complete](const FetchedTransactions& t) { complete(t); }, std::move(error));
    }
    void fetchNewTransactionsForAccount(const std::shared_ptr<TLAccount>&, FetchedTransactionsBlock complete, OnlineBankErrorBlock error) override
    {
        script().calls << QStringLiteral("new");
        play(script().booked, [complete](const FetchedTransactions& t) { complete(t); }, std::move(error));
    }
    void fetchAllTransactionsForAccount(const std::shared_ptr<TLAccount>&, FetchedTransactionsBlock complete, OnlineBankErrorBlock error) override
    {
        script().calls << QStringLiteral("all");
        play(script().all, [complete](const FetchedTransactions& t) { complete(t); }, std::move(error));
    }
    void deleteBankUser(const std::shared_ptr<OnlineBankUser>&) override { ++script().deletedBankUsers; }

private:
    // Even at delay 0 the answer goes through the clock, so a test can see the caller in its
    // refreshing state first. An empty queue leaves nothing behind, whereas a Silence step also
    // stores an answer in heldBack.
    template <typename T, typename F>
    void play(std::deque<Answer<T>>& queue, F complete, OnlineBankErrorBlock error)
    {
        if (queue.empty())
            return;  // an unscripted request stays unanswered
        // Copied, since pop_front() destroys the element.
        Answer<T> step = queue.front();
        queue.pop_front();
        // Keeps the service alive until the answer is given; it needs the service to be owned by a
        // shared_ptr.
        auto self = shared_from_this();
        std::function<void()> run;
        if (auto* data = std::get_if<T>(&step))
            run = [self, complete, value = *data] { complete(value); };
        else if (auto* e = std::get_if<Error>(&step))
            run = [self, error, value = *e] { error(value); };
        else {
            // Silent: the answer is kept for a test that gives it late.
            T empty{};
            script().heldBack.push_back([self, complete, empty] { complete(empty); });
            return;
        }
        script().clock->singleShot(script().delay, run);
    }
};

inline OnlineBankUserInfoPtr userInfo(bool allData = true, int status = 0)
{
    auto u = std::make_shared<OnlineBankUserInfo>();
    u->userId = QStringLiteral("user-1");
    u->status = status;
    u->automaticFetching = true;
    u->allDataFetched = allData;
    return u;
}

inline OnlineBankAccountInfoPtr accountInfo(const QString& id, double balance, const QString& currency = QStringLiteral("EUR"))
{
    auto a = std::make_shared<OnlineBankAccountInfo>();
    a->id = id;
    a->name = QStringLiteral("Checking");
    a->className = QStringLiteral("BankChequeAccount");
    a->balance = balance;
    a->currencyName = currency;
    return a;
}

// Original and booked amount are the same. Flags 2 marks a pending row, 0 a booked one:
// fetched("B1", 70, at(-60)) is booked.
inline std::shared_ptr<FDITransaction> fetched(const QString& id, double amount, const Date& date, bool pending = false,
                                               const QString& desc = QStringLiteral("Card payment"))
{
    auto t = FDITransaction::transaction();
    t->ID = id;
    t->amount = amount;
    t->originalAmount = amount;
    t->originalCurrency = QStringLiteral("EUR");
    t->desc = desc;
    t->setDate(date);
    t->flags = pending ? 2 : 0;
    return t;
}

// Carries the login secret as its hash, which is how the log test gets the secret into the code
// under test.
inline OnlineBankConnectionInfoPtr connection(const QString& bankCode = QStringLiteral("bank-7"))
{
    auto c = std::make_shared<OnlineBankConnectionInfo>();
    c->loginHash = kLoginSecret;
    c->bankInfo = std::make_shared<OnlineBankInfo>();
    c->bankInfo->serviceId = kServiceId;
    c->bankInfo->code = bankCode;
    c->bankInfo->name = QStringLiteral("Scripted Bank");
    c->bankUserInfo = userInfo();
    return c;
}

} // namespace scripted
