#pragma once
// The facade over a fresh store (ReferenceDataFixture) with a euro and a
// dollar account, three categories, known exchange rates, a stand-in for the
// scheduled-transactions part, and the checks every create test makes: what
// each event saw of the store (to tell when the one save happened) and every
// account's cached balance against a full recompute from its transactions.
#include "core/manager/ReferenceDataFixture.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/QuietSubsystems.h"
#include "support/StoreChecks.h"

#include <QDir>
#include <cmath>

// Records the bookkeeping calls and announces them, like the real part does.
class ScheduledPartStandIn : public testsupport::QuietScheduledTransactions {
public:
    void decreaseScheduledTransactionAfterExecuting(const ObjectPtr& scheduled, const ObjectPtr& produced) override
    {
        produced_.push_back(produced);
        TalloraManager::sharedManager()->postNotificationName(QStringLiteral("Scheduled transaction waiting executes count changed"), scheduled);
    }
    std::vector<ObjectPtr> produced_;
};

class TransfersFixture : public ReferenceDataFixture {
protected:
    struct Seen {
        Notification notification;
        bool storeHadUnsavedChanges = false;
    };

    void SetUp() override
    {
        ReferenceDataFixture::SetUp();
        installRates({{"USD", 1.0}, {"EUR", 0.9}, {"JPY", 150.0}});
        scheduledPart = std::make_shared<ScheduledPartStandIn>();
        FacadeSubsystems::setScheduledTransactions(scheduledPart);
        eur = account("Euro", "EUR");
        usd = account("Dollar", "USD");
        for (const char* name : {"Food", "Fun", "Other"}) {
            auto c = facade->dataAccessor()->createManagedObject<TLCategory>();
            c->setName(name);
            cats.push_back(c);
        }
        facade->saveData();
        TalloraManager::addObserver(&recorder, QString(), [this](const Notification& n) {
            seen.push_back({n, context().hasChanges()});
        });
        events.clear();
    }
    void TearDown() override
    {
        TalloraManager::removeObserver(&recorder);
        ReferenceDataFixture::TearDown();
    }

    // The shared exchange-rate store with exactly these rates (units per US dollar).
    static void installRates(const std::vector<std::pair<QString, double>>& rates)
    {
        CurrencyConverter* converter = CurrencyConverter::sharedCurrencyConverter();
        QVariantMap dict;
        for (const auto& [code, rate] : rates)
            dict.insert(code, rate);
        QDir().mkpath(QFileInfo(converter->filePath()).absolutePath());
        ASSERT_TRUE(KeyedArchive::archiveRootObject({{QStringLiteral("currencyDict"), dict}}, converter->filePath()));
        ASSERT_TRUE(converter->loadData());
    }

    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency, double opening = 0)
    {
        auto a = facade->dataAccessor()->createManagedObject<TLAccount>();
        a->setName(name);
        a->setCurrencyName(currency);
        a->setOpeningBalance(opening);
        user->addAccountsObject(a);
        return a;
    }

    std::vector<QString> seenNames() const
    {
        std::vector<QString> out;
        for (const auto& s : seen)
            out.push_back(s.notification.name);
        return out;
    }
    std::vector<QString> seenNamesWithout(const QString& name) const
    {
        std::vector<QString> out;
        for (const auto& s : seen)
            if (s.notification.name != name)
                out.push_back(s.notification.name);
        return out;
    }
    long countSeen(const QString& name) const
    {
        return std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.notification.name == name; });
    }

    // One save, at the end: every event saw the work still unsaved, and
    // nothing is left unsaved afterwards.
    void expectSavedOnceAtTheEnd() const
    {
        for (const auto& s : seen)
            EXPECT_TRUE(s.storeHadUnsavedChanges) << "saved before " << s.notification.name.toStdString();
        EXPECT_FALSE(const_cast<TransfersFixture*>(this)->context().hasChanges());
        EXPECT_TRUE(facade->isDataSavingEnabled());
    }

    // The event counter is back at rest: a post after the operation is delivered.
    void expectEventsFlowAgain()
    {
        const size_t before = seen.size();
        facade->postNotificationName(QStringLiteral("Probe"));
        EXPECT_EQ(seen.size(), before + 1);
        seen.resize(before);
    }

    // Every account's cached balance against the opening balance plus its
    // cleared transactions, counted again from the store's rows.
    void expectBalancesMatchRecompute() { testsupport::expectBalancesMatchRecompute(user->accounts()); }

    // A split over two accounts with a new tag and a new payee: the tag, the
    // payee and both transactions announced first, each balance change once,
    // one save at the end, events flowing again and every balance right.
    void expectSplitOverTwoAccountsAnnounced()
    {
        const auto names = seenNames();
        ASSERT_GE(names.size(), 4u);
        EXPECT_EQ(std::vector<QString>(names.begin(), names.begin() + 4),
                  (std::vector<QString>{"Tag created", "Payee created", "Transaction created", "Transaction created"}));
        EXPECT_EQ(countSeen("Account ballance changed"), 2);
        expectSavedOnceAtTheEnd();
        expectEventsFlowAgain();
        expectBalancesMatchRecompute();
    }

    qint64 stored(const QString& entity) { return context().countForFetchRequest(FetchRequest(entity)); }

    static double lineSum(const std::shared_ptr<Transaction>& t)
    {
        double sum = 0;
        for (const auto& l : t->categoriesAssigments())
            sum += l->storedAmount();
        return sum;
    }
    static std::vector<double> lines(const std::shared_ptr<Transaction>& t)
    {
        std::vector<std::pair<qint64, double>> numbered;
        for (const auto& l : t->categoriesAssigments())
            numbered.emplace_back(l->assigmentNumber(), l->storedAmount());
        std::sort(numbered.begin(), numbered.end());
        std::vector<double> out;
        for (const auto& n : numbered)
            out.push_back(n.second);
        return out;
    }

    Date tomorrow() const { return Date::now().dateByAddingTimeInterval(86400); }

    std::shared_ptr<TLAccount> eur, usd;
    std::vector<std::shared_ptr<TLCategory>> cats;
    std::shared_ptr<ScheduledPartStandIn> scheduledPart;
    int recorder = 0;
    std::vector<Seen> seen;
};
