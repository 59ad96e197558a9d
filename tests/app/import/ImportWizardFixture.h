#pragma once
// The import wizard over a real store: the shared facade on fresh folders
// with a manual clock (the importer's 0.3 s poll moves when the test says),
// the driver made the way the sheet makes it, and alerts answered by a
// recorder with a chosen button instead of a modal loop.
#include "app/import/ImportWizardAlerts.h"
#include "app/import/ImportWizardViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/FacadeFixture.h"
#include "support/StoreChecks.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

class ImportWizardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
        TimeZone::setSystemTimeZoneOverride(QStringLiteral("UTC"));
        ImportWizardAlerts::setPresenter([this](const ImportWizardAlert& a) {
            alerts << (a.messageKey.isEmpty() ? a.titleKey : a.messageKey);
            alertTexts << a.message();
            if (a.answered)
                a.answered(answer);
        });
        clock = std::make_shared<ManualClock>();
        facade = testsupport::startSharedFacade(QStringLiteral("importwiz"), clock);
        user = facade->getUser();
        ASSERT_NE(user, nullptr);
    }
    void TearDown() override
    {
        wizards.clear();
        testsupport::spinUntil([] { return ImportWizardViewController::cancelledLoadersStillRunning() == 0; });
        testsupport::stopSharedFacade();
        ImportWizardAlerts::setPresenter(nullptr);
        Locale::setCurrentLocaleOverride(QString());
        TimeZone::resetSystemTimeZone();
    }

    static QString fixture(const QString& name) { return QStringLiteral(TALLORA_TEST_DATA_DIR "/fixtures/") + name; }
    static QString coreFixture(const QString& name)
    {
        return QStringLiteral(TALLORA_SOURCE_DIR "/tests/core/import/fixtures/") + name;
    }
    static QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = testsupport::freshFolder(QStringLiteral("importwiz-files-") + name) + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency = QStringLiteral("USD"))
    {
        return facade->createCashAccountForUser(user, name, QString(), 0.0, currency, 0, -1, false, false, {}, true, QString(), {},
                                                std::nullopt, false);
    }
    qint64 storedCount(const QString& entity) const
    {
        return facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(entity));
    }

    // A wizard on the file, spun until loading has ended (or failed).
    ImportWizardViewController* open(const QString& path)
    {
        wizards.push_back(ImportWizardViewController::createToImportFileAtURL(QUrl::fromLocalFile(path)));
        ImportWizardViewController* w = wizards.back().get();
        const qsizetype alertsBefore = alerts.size();
        w->view();
        testsupport::spinUntil([&] {
            clock->advance(0.3);
            return w->state() != ImportWizardViewController::State::Loading || alerts.size() > alertsBefore;
        });
        if (w->importer())
            w->importer()->setPauseBetweenBatches(0);
        return w;
    }
    template <typename Page>
    static Page* page(ImportWizardViewController* w)
    {
        return qobject_cast<Page*>(w->topPage());
    }
    // Next on the top page; answers the page now on top.
    static ImportWizardPageViewController* next(ImportWizardViewController* w)
    {
        if (auto* p = w->topPage())
            p->tapNext();
        return w->topPage();
    }
    // Spins until the final import has ended and the wizard closed.
    static bool waitClosed(ImportWizardViewController* w)
    {
        return testsupport::spinUntil([w] { return w->state() == ImportWizardViewController::State::Closed; });
    }
    // Next on every page until the import has run.
    bool walkToEnd(ImportWizardViewController* w)
    {
        for (int i = 0; i < 10 && w->state() == ImportWizardViewController::State::Pages; ++i)
            next(w);
        return waitClosed(w);
    }

    // Every row of every table of the saved store, in a stable order.
    QString storeDump() const
    {
        facade->saveData();
        const QString path = FSHelper::applicationDataDirectory() + QLatin1Char('/') + DataAccessor::storeFileName();
        return testsupport::sqliteDump(path);
    }

    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    QStringList alerts;
    QStringList alertTexts;
    long answer = 0;
    std::vector<std::unique_ptr<ImportWizardViewController>> wizards;
};
