#pragma once
// Shared pieces of the import tests: the locale and zone pinned, a facade
// on a fresh store with a manual clock, fixtures written to files.
#include "core/foundation/FSHelper.h"
#include "core/import/FinanceDataImporterBase.h"
#include "core/import/FinanceDataImporterFactory.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"

#include "support/TestSupport.h"

#include <QFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace importtest {

inline void pinLocaleAndZone()
{
    Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
    TimeZone::setSystemTimeZoneOverride(QStringLiteral("UTC"));
}

inline void unpinLocaleAndZone()
{
    Locale::setCurrentLocaleOverride(QString());
    TimeZone::resetSystemTimeZone();
}

inline QByteArray fixture(const QString& name)
{
    QFile f(QStringLiteral(TALLORA_TEST_DATA_DIR "/fixtures/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = testsupport::freshFolder(folder) + QLatin1Char('/') + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// What the process writes to stderr (libofx must stay quiet, its messages
// would go there).
using testsupport::StderrCapture;

// Counts what the importer tells its delegate.
class RecordingDelegate : public FinanceDataImporterDelegate {
public:
    void financeDataImporterProgress(quint64 current, quint64 total) override { progress.emplace_back(current, total); }
    void financeDataImporter(FinanceDataImporterBase& importer, bool result) override
    {
        ++finishedLoading;
        loadResult = result;
        formatWhenFinished = importer.transactionsDatesFormat();
    }
    void financeDataImporterDidFinishImportingWithResult(FinanceDataImporterBase&, bool result) override
    {
        ++finishedImporting;
        importResult = result;
    }
    std::vector<std::pair<quint64, quint64>> progress;
    int finishedLoading = 0;
    int finishedImporting = 0;
    bool loadResult = false;
    bool importResult = false;
    QStringList formatWhenFinished;
};

// A facade on a fresh store whose timers move only when the test says.
class FacadeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        pinLocaleAndZone();
        FSHelper::setApplicationDataDirectory(testsupport::freshFolder("import-data"));
        UserDefaults::setStorageDirectory(testsupport::freshFolder("import-defaults"));
        clock = std::make_shared<ManualClock>();
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
    }
    void TearDown() override
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        unpinLocaleAndZone();
    }

    // Loads through the factory, moving the clock until loading has finished.
    FinanceDataImporterBasePtr load(const QString& path, const std::shared_ptr<RecordingDelegate>& delegate)
    {
        auto importer = FinanceDataImporterFactory::importerForURL(QUrl::fromLocalFile(path));
        if (!importer)
            return nullptr;
        importer->setDelegate(delegate);
        importer->loadFromSourceDataInBackgroundThread();
        const bool done = testsupport::spinUntil([&] {
            clock->advance(FinanceDataImporterBase::kLoadingPollInterval);
            return delegate->finishedLoading > 0;
        });
        return done ? importer : nullptr;
    }

    // A new cash account of the current user.
    std::shared_ptr<TLAccount> account(const QString& name)
    {
        return facade->createCashAccountForUser(facade->getUser(), name, QString(), 0.0, QStringLiteral("USD"), 0, -1, false, false, {},
                                                true, QString(), {}, std::nullopt, false);
    }
    // Every file account into a new model account, every category and payee created; then the commit.
    std::vector<std::shared_ptr<TLAccount>> commitAll(const FinanceDataImporterBasePtr& importer)
    {
        std::vector<ObjectPtr> linked;
        std::vector<std::shared_ptr<TLAccount>> accounts;
        for (const auto& a : importer->accountsArray()) {
            accounts.push_back(account(QStringLiteral("Model ") + a->name));
            linked.push_back(accounts.back());
        }
        importer->setLinkedAccountsArray(linked);
        importer->setLinkedCategoriesArray(std::vector<ImportLinkValue>(importer->categoriesArray().size(), qint64(1)));
        importer->setLinkedPayeesArray(std::vector<ImportLinkValue>(size_t(importer->payeesArray().size()), qint64(1)));
        importer->setPauseBetweenBatches(0);
        EXPECT_TRUE(facade->importDataFromImporter(importer));
        return accounts;
    }

    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
};

} // namespace importtest
