// The whole book between two devices of one process, compared record by
// record: B's first cycle gives A's book with A's balances, and changes B
// makes to the kinds the first round trip does not edit (a card, a
// scheduled transaction, the saved report, the settings, the PIN, a
// dashboard) reach A whole.
#include "RoundTripBook.h"
#include "SyncTestDevices.h"
#include "WholeBookDump.h"
#include "support/FacadeFixture.h"
#include "support/StoreChecks.h"
#include "support/SyncServerSuite.h"
#include "support/SyncTestServer.h"
#include "support/TestSupport.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/PinVerifier.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/UserDefaults.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

namespace whole_book_round_trip_test {
namespace {

using synctest::diffText;

class WholeBookRoundTripTest : public synctest::TwoDeviceSuite {
public:
    WholeBookRoundTripTest() : TwoDeviceSuite(QStringLiteral("whole")) {}
    QStringList dump() { return bookdump::wholeDump(*facade, user, initialCategories.value(folder())); }
    QString folder() const { return FSHelper::applicationDataDirectory().section(QLatin1Char('/'), 0, -2); }
};

TEST_F(WholeBookRoundTripTest, BsFirstCycleGivesAsBookAndBsChangesOfEveryKindReachA)
{
    startDeviceAWithTheBook();
    if (HasFatalFailure())
        return;
    const QStringList onA = dump();

    // One cycle: the first one brings everything.
    startDevice(folderB);
    ASSERT_EQ(engine->cycleNow(user).outcome, SyncCycleOutcome::Updated);
    const QStringList onB = dump();
    EXPECT_EQ(onB, onA) << diffText(onA, onB).toStdString();
    testsupport::expectBalancesMatchRecompute(user->accounts());
    syncUntilQuiet();

    auto cheque = accountNamed(QStringLiteral("Cheque"));
    ASSERT_TRUE(cheque);
    ASSERT_EQ(cheque->creditCardsArray().size(), 1u);
    auto card = cheque->creditCardsArray().front();
    ASSERT_TRUE(facade->editCreditCard(card, 2, cheque, "5500000000000004", "B. Holder", bookdump::day(2028, 1, 1), "456", std::nullopt));
    std::shared_ptr<ScheduledTransactionHandler> rent;
    for (const auto& s : cheque->scheduledTransactions())
        if (s->desc() == QStringLiteral("Rent"))
            rent = s;
    ASSERT_TRUE(rent);
    ScheduledTransactionFields fields;
    fields.account = cheque;
    fields.isRepeatable = true;
    fields.executeDate = *rent->firstExecuteDate();
    fields.duration = 1;
    fields.durationUnits = 8;
    fields.desc = QStringLiteral("Rent and parking");
    fields.payeeName = QStringLiteral("Landlord");
    fields.categories = rent->categoriesArray();
    fields.categoriesMoney = {-760};
    fields.amount = -760;
    fields.currencyName = QStringLiteral("USD");
    ASSERT_TRUE(TalloraManagerST::shared()->updateScheduledTransaction(TalloraManagerST::Kind::Withdraw, rent, fields));
    std::shared_ptr<CustomReport> report;
    for (const auto& r : user->customReports())
        if (r->isReportSaved())
            report = r;
    ASSERT_TRUE(report);
    ASSERT_TRUE(facade->saveCustomReport(report, QStringLiteral("Kitchen spending")));
    facade->enableShowCurrencySymbol(!facade_model::field(facade->getAppSettings(), "showCurrencySymbol").toBool());
    ASSERT_TRUE(facade->setUserProtectionPassword(QStringLiteral("1357")));
    const QString verifier = user->storedProtectionPassword();
    ASSERT_TRUE(pin_verifier::matches(QStringLiteral("1357"), verifier));
    ASSERT_FALSE(user->dashboards().empty());
    auto widget = user->dashboards().front();
    widget->setTypeOfWidth(1);
    facade->postNotificationName(tallora_events::DashboardChanged, widget);
    facade->saveData();
    syncUntilQuiet();
    const QStringList editedOnB = dump();
    EXPECT_NE(editedOnB, onB);

    startDevice(folderA);
    syncUntilQuiet();
    const QStringList backOnA = dump();
    EXPECT_EQ(backOnA, editedOnB) << diffText(editedOnB, backOnA).toStdString();
    // The verifier followed the user; the PIN itself is in no file of either
    // device (store, its WAL, the queue's rows, logs and dumps).
    EXPECT_EQ(user->storedProtectionPassword(), verifier);
    for (const QString& device : {folderA, folderB}) {
        QDirIterator files(device, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QByteArray bytes = file.readAll();
            EXPECT_FALSE(bytes.contains("'1357'") || bytes.contains("\"1357\"") || bytes.contains(">1357<")) << file.fileName().toStdString();
        }
    }
    EXPECT_EQ(user->syncCommandsCount(), 0u);
}

// Deletes of every kind made on B leave A without the objects too, and the
// rest of both books equal: a saved report, a card, a scheduled
// transaction, a dashboard widget, a budget with its transfer, a tag in use,
// a bank login and a whole account with its transactions.
TEST_F(WholeBookRoundTripTest, BsDeletesOfEveryKindReachA)
{
    startDeviceAWithTheBook();
    if (HasFatalFailure())
        return;
    startDevice(folderB);
    syncUntilQuiet();

    for (const auto& r : user->customReports()) {
        if (r->isReportSaved()) {
            ASSERT_TRUE(facade->deleteCustomReport(r));
        }
    }
    auto cheque = accountNamed(QStringLiteral("Cheque"));
    ASSERT_TRUE(cheque);
    ASSERT_FALSE(cheque->creditCardsArray().empty());
    facade->deleteCreditCard(cheque->creditCardsArray().front());
    std::shared_ptr<ScheduledTransactionHandler> sweep;
    for (const auto& s : cheque->scheduledTransactions())
        if (s->desc() == QStringLiteral("Sweep"))
            sweep = s;
    ASSERT_TRUE(sweep);
    ASSERT_TRUE(TalloraManagerST::shared()->deleteScheduledTransactionHandler(sweep));
    ASSERT_FALSE(user->dashboards().empty());
    facade->deleteDashboard(user->dashboards().front());
    for (const auto& b : user->budgets()) {
        if (b->name() == QStringLiteral("Holiday")) {
            ASSERT_TRUE(FacadeBudgets::shared()->deleteBudget(b));
        }
    }
    facade->deleteTag(facade->fetchTagWithName(QStringLiteral("work"), user));
    ASSERT_FALSE(user->onlineBanks().empty());
    ASSERT_FALSE(user->onlineBanks().front()->onlineBankUsers().empty());
    facade->deleteOnlineBankUser(user->onlineBanks().front()->onlineBankUsers().front());
    auto visa = accountNamed(QStringLiteral("Visa"));
    ASSERT_TRUE(visa);
    ASSERT_TRUE(facade->deleteAccount(visa));
    facade->saveData();
    syncUntilQuiet();
    const QStringList onB = dump();
    for (const char* gone : {"Food spending", "4111111111111111", "Sweep", "Holiday", " work", "login-1", "Visa", "Hotel"})
        EXPECT_TRUE(onB.filter(QLatin1String(gone)).isEmpty()) << gone << "\n" << onB.filter(QLatin1String(gone)).join('\n').toStdString();

    startDevice(folderA);
    syncUntilQuiet();
    const QStringList onA = dump();
    EXPECT_EQ(onA, onB) << diffText(onB, onA).toStdString();
    testsupport::expectBalancesMatchRecompute(user->accounts());
    EXPECT_EQ(user->syncCommandsCount(), 0u);
}

} // namespace

} // namespace whole_book_round_trip_test
