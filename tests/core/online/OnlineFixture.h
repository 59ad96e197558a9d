/*
 * Sets up a world in which tests can play a bank's answers and control time. SetUp empties the
 * shared script, ties it to the manual clock and registers the provider; tests then queue answers
 * with scriptPass, attach the account with link and move the clock with run. What happened is read
 * back from the account's history or from the recorded events. The script is reached through a
 * free function and outlives each test, so SetUp and TearDown both clean it.
 */
#pragma once
// A shared facade on a manual clock with the scripted provider registered,
// an account of the user, and every event the screens hear (with userInfo).
#include "ScriptedBankService.h"
#include "core/manager/ReferenceDataFixture.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Payee.h"
#include "core/online/OnlineBankRequests.h"
#include "core/foundation/Logging.h"

class OnlineFixture : public ReferenceDataFixture {
protected:
    // 2026-06-01 12:00:00 UTC.
    static constexpr double kStart = 1780315200.0;

    void SetUp() override
    {
        // The base comes first, because the clock, facade and user used below are inherited from
        // it.
        ReferenceDataFixture::SetUp();
        clock->setStartDate(Date(kStart));
        // Replacing the script drops answers left by an earlier test. It has to precede the next
        // two assignments, which it would otherwise wipe.
        scripted::script() = scripted::Script();
        scripted::script().clock = clock;
        scripted::script().mappingsFile = QStringLiteral(TALLORA_TEST_DATA_DIR "/ScriptedCategories.plist");
        OnlineBankServicesFactory::registerServiceClassForTesting(QStringLiteral("ScriptedBankService"),
                                                                  [] { return std::make_shared<scripted::ScriptedBankService>(); });
        TalloraManager::addObserver(&infoScreen, QString(), [this](const Notification& n) { infos.emplace_back(n.name, n.userInfo); });
        checking = newAccount(QStringLiteral("Checking"), 0);
    }
    void TearDown() override
    {
        // The observer's lambda captures this fixture, so it must be gone before the fixture is
        // destroyed.
        TalloraManager::removeObserver(&infoScreen);
        OnlineBankServicesFactory::unregisterServiceClassForTesting(QStringLiteral("ScriptedBankService"));
        scripted::script().heldBack.clear();
        scripted::script().clock.reset();
        ReferenceDataFixture::TearDown();
    }

    Date at(double seconds) const { return Date(kStart + seconds); }
    scripted::Script& s() { return scripted::script(); }

    std::shared_ptr<TLAccount> newAccount(const QString& name, double opening)
    {
        auto a = facade->createAccountOfClass(QStringLiteral("BankChequeAccount"), user, name, QString(), opening, QStringLiteral("EUR"), 1, 0, true,
                                              false, {}, true, QString(), {}, std::nullopt, true);
        a->setAutoCategorizeOBTransactions(true);
        return a;
    }
    // Passes and refreshes wait: the user syncs and has not synced since start-up.
    void closeSyncGate()
    {
        // Both halves matter: the login makes this a syncing user, and the flag says the first
        // sync is still outstanding. Opening the gate flips the flag alone and leaves the login
        // set.
        user->setSyncLogin(QStringLiteral("someone@example.com"));
        user->setIsDataSyncedAfterStartup(false);
    }
    void openSyncGate() { user->setIsDataSyncedAfterStartup(true); }

    // Links the account to online account "1001" (the first fetch starts at once).
    void link(const std::shared_ptr<TLAccount>& account, bool existing = false)
    {
        auto info = scripted::accountInfo(QStringLiteral("1001"), 0);
        if (existing)
            facade->connectAccount(account, info, scripted::connection());
        else
            facade->connectAccount(account, info, scripted::connection(), true);
    }
    // One scripted fetch: the bank user, the account list, pending and booked.
    void scriptPass(double balance, const FetchedTransactions& pending, const FetchedTransactions& booked, bool allData = true)
    {
        // Each call adds one entry to all four queues, so entries at the same position belong to
        // one pass. Queue the pass before link(), which starts fetching at once.
        s().users.push_back(scripted::userInfo(allData));
        s().accounts.push_back(std::vector<OnlineBankAccountInfoPtr>{scripted::accountInfo(QStringLiteral("1001"), balance)});
        s().pending.push_back(pending);
        s().booked.push_back(booked);
    }
    void run(double seconds = 1.0) { clock->advance(seconds); }
    void clearEvents()
    {
        // Both records are emptied together, so that count() and lastInfoOf() speak of the same
        // stretch of time.
        events.clear();
        infos.clear();
    }

    std::vector<std::shared_ptr<Transaction>> downloaded(const std::shared_ptr<TLAccount>& account) const
    {
        // Keeps the history's order and leaves out transactions entered by hand.
        std::vector<std::shared_ptr<Transaction>> out;
        for (const auto& t : account->transactionsHistory())
            if (t->isOnlineTransaction())
                out.push_back(t);
        return out;
    }
    std::shared_ptr<Transaction> byBankId(const std::shared_ptr<TLAccount>& account, const QString& id) const
    {
        for (const auto& t : account->transactionsHistory())
            if (t->onlineTransactionID() == id)
                return t;
        // Null means no such download, so tests assert the result before using it when the
        // transaction might be missing.
        return nullptr;
    }
    long count(const QString& name) const { return testsupport::countEvents(events, name); }
    std::vector<QString> namesAmong(const QStringList& wanted) const
    {
        // Order and repeats are kept, so a test can compare the exact sequence of the events it
        // cares about.
        std::vector<QString> out;
        for (const auto& e : events)
            if (wanted.contains(e.first))
                out.push_back(e.first);
        return out;
    }
    QVariantMap lastInfoOf(const QString& name) const
    {
        // Searches from the newest event backwards. An event without userInfo and an event that
        // was not heard both give an empty map; use count() to tell them apart.
        for (auto it = infos.rbegin(); it != infos.rend(); ++it)
            if (it->first == name)
                return it->second;
        return {};
    }

    std::shared_ptr<TLAccount> checking;
    // Only the address is used, as the observer's identity when adding and removing it; the value
    // has no meaning.
    int infoScreen = 0;
    std::vector<std::pair<QString, QVariantMap>> infos;
};
