/*
 * Builds a throwaway setting for investment benchmarks by pointing process-wide hooks (folders,
 * quote helper, reference data, investments service, clock) at fresh objects, then asking for the
 * shared manager. One USD account with a zero opening balance is added to the user, for derived
 * books to fill through the service. The destructor clears the hooks, so two of these books must
 * not be alive at once.
 */
#pragma once
// An investment account on the shared facade over a real store in a
// temporary folder, with the investments service and a quote helper of its
// own; everything is put back when it goes.
#include "core/foundation/FSHelper.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentsService.h"
#include "core/investments/StocksHelper.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace bench_book {

struct InvestmentBook {
    // Declared first and so destroyed last: the folder is removed after the quote helper and the
    // service have been released.
    QTemporaryDir dir;
    TalloraManager* facade = nullptr;
    std::shared_ptr<StocksHelper> quotes;
    std::shared_ptr<InvestmentsService> service;
    std::shared_ptr<InvestmentAccount> account;

    explicit InvestmentBook(const QString& tag) : dir(QDir::tempPath() + QStringLiteral("/tallora-%1-XXXXXX").arg(tag))
    {
        FSHelper::setApplicationDataDirectory(dir.filePath(QStringLiteral("data")));
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        quotes = StocksHelper::create(dir.filePath(QStringLiteral("data")));
        StocksHelper::setDefaultHelper(quotes);
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        service = std::make_shared<InvestmentsService>(quotes);
        FacadeSubsystems::setInvestments(service);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        account = facade->dataAccessor()->createManagedObject<InvestmentAccount>();
        account->setName(QStringLiteral("Brokerage"));
        account->setCurrencyName(QStringLiteral("USD"));
        account->setOpeningBalance(0.0);
        facade->getUser()->addAccountsObject(account);
    }
    ~InvestmentBook()
    {
        // The account is let go before the manager it was created through is destroyed.
        account.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        StocksHelper::setDefaultHelper(nullptr);
        InvestmentAccount::setHoldingsValuation(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    // A copy's destructor would tear down the process-wide state a second time, under the book
    // still in use.
    InvestmentBook(const InvestmentBook&) = delete;
    InvestmentBook& operator=(const InvestmentBook&) = delete;
};

} // namespace bench_book
