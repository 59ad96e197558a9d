// The records of the kinds that hang off accounts and users: online banks,
// their logins and online accounts, loan payment plans, dashboard widgets
// and investment holdings. Each is applied from a record one update at a
// time on one device, and read back through its own writer.
#include "BookDump.h"
#include "SyncTestDevices.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/investments/InvestmentsService.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/LinkedEntities.h"
#include "core/model/LoanAccount.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace linked_records_test {
namespace {

using bookdump::day;

// The first argument is the command's own revision, fixed at 1 here; the revisions an update moves
// between come from apply(). In these tests kind 0 creates, 1 changes and 2 deletes, and a
// deletion carries no record text.
SyncCommandDTO command(int kind, int type, const QString& gid, const QString& xml)
{
    return SyncCommandDTO(1, 0, kind, type, gid, 0, xml);
}

// Goes through the sync code's own date formatter, so a record built here can be compared
// character for character with what objectDataXML() writes.
QString dateText(const Date& d)
{
    return SyncObject::syncDateString(d);
}

// Has the external xmllint program parse the text and returns what it wrote to its error output.
// On exit code 0 the result is an empty string, which is what the tests compare with.
QString xmllintComplaints(const QString& xml)
{
    // The folder and the file in it are removed when this goes out of scope, after the program has
    // finished with them.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("record.xml")));
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write");
    file.write(xml.toUtf8());
    // Closing flushes the buffered bytes; the other process must find the whole record on disk
    // when it starts.
    file.close();
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file.fileName()});
    lint.waitForFinished();
    return lint.exitCode() == 0 ? QString() : QString::fromUtf8(lint.readAllStandardError());
}

// Each test gets a device of its own, feeds it commands through apply() and then looks at the
// model objects, the store and the recorded events.
class LinkedRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        synctest::startOfflineDevice(QStringLiteral("linked-records"), facade, engine, user);
        // Added once the device is up, so nothing announced during start-up is in the list. The
        // names pile up in events for count() to read.
        TalloraManager::addObserver(this, QString(), [this](const Notification& n) { events << n.name; });
    }
    void TearDown() override
    {
        // The observer's lambda holds this fixture, so it has to go before the facade stops and
        // the fixture is destroyed.
        TalloraManager::removeObserver(this);
        testsupport::stopSharedFacade();
    }

    // Applies one update that moves the user on by a single revision: the first call goes from 1
    // to 2, the next from 2 to 3. The result is the applier's own, false when the update was not
    // taken. The counter moves on either way, so a test that continues after a refused update
    // would have to allow for that.
    bool apply(std::vector<SyncCommandDTO> commands)
    {
        const SyncUpdateEnvironment env = synctest::inlineEnvironment();
        ++revision;
        return engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), user, revision - 1, revision, false, env);
    }
    template <typename T>
    std::shared_ptr<T> object(const QString& gid)
    {
        // Null means either that no object has this GID or that it is of another type. Where a
        // test must show that nothing at all was made, it asks the facade directly instead.
        return std::dynamic_pointer_cast<T>(facade->getObjectWithGID(gid));
    }
    template <typename T>
    size_t storedCount()
    {
        // Asks the store rather than following links from a parent, so plans or lines that nothing
        // refers to any more are counted too.
        return facade->dataAccessor()->managedObjectContext()->fetch<T>(FetchRequest(T::entityName())).size();
    }
    int count(const QString& name) const { return int(events.count(name)); }

    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;
    // Never cleared within a test, so an expected count covers all updates applied up to that
    // point.
    QStringList events;
    // The revision the last apply() moved to; the next one starts from it.
    int revision = 1;
};

// ---------------------------------------------------------------------------
// Online banking

TEST_F(LinkedRecordsTest, OnlineBankingRecordsLandAndReadBackAsWritten)
{
    // The order of the attributes and the escaped ampersand matter, because the writer's output is
    // compared with this very text further down.
    const QString bank = QStringLiteral("<objectData objectGID='ob-1' serviceId='saltedge' bankId='b-77' bankName='First &amp; Co'></objectData>");
    const QString login = QStringLiteral("<objectData objectGID='ou-1' userId='u-5' status='3' onlineBankGID='ob-1' onlineDataFetchInfo='SEALED-INFO' "
                                         "loginHash='SEALED-HASH' fetchRequareUserInteraction='1'></objectData>");
    // The two dates differ, so a reader or writer that mixed up the last fetch with the last
    // successful one would fail the comparison.
    const QString online = QStringLiteral("<objectData objectGID='oa-1' accountId='4411' onlineUserGID='ou-1' lastFetchDate='%1' "
                                          "lastSuccessFetchDate='%2' onlineDataFetchInfo='SEALED-FETCH' openingBalanceValid='1' "
                                          "lastFetchBalanceCheckFailed='1' flags='2'><deletedOBTransactionsIDs><deletedOBTransaction ID='1'></deletedOBTransaction>"
                                          "<deletedOBTransaction ID='2'></deletedOBTransaction></deletedOBTransactionsIDs></objectData>")
                               .arg(dateText(day(2025, 5, 2)), dateText(day(2025, 5, 1)));
    // Children first: a login without its bank and an online account
    // without its login are made all the same.
    ASSERT_TRUE(apply({command(0, 16, "oa-1", online), command(0, 15, "ou-1", login), command(0, 14, "ob-1", bank)}));
    // These pointers are kept for the rest of the test. The later checks read the same objects,
    // which shows that a change updates them in place.
    auto b = object<OnlineBank>("ob-1");
    auto u = object<OnlineBankUser>("ou-1");
    auto a = object<OnlineBankAccount>("oa-1");
    ASSERT_TRUE(b && u && a);
    // Both links were named by records that came before the objects they point to, so they must
    // have been joined up by the end of the update.
    EXPECT_EQ(u->onlineBank(), b);
    EXPECT_EQ(a->onlineUser(), u);
    EXPECT_EQ(b->user(), user);
    // The provider's secrets travel sealed and are kept as they came.
    EXPECT_EQ(u->loginHash(), QStringLiteral("SEALED-HASH"));
    // Compared as standard strings so that a failure prints readable text. An exact match shows
    // that no attribute was lost, added or reordered between reading and writing.
    EXPECT_EQ(b->objectDataXML().toStdString(), bank.toStdString());
    EXPECT_EQ(u->objectDataXML().toStdString(), login.toStdString());
    EXPECT_EQ(a->objectDataXML().toStdString(), online.toStdString());
    for (const auto& o : std::vector<std::shared_ptr<SyncObject>>{b, u, a})
        EXPECT_EQ(xmllintComplaints(o->objectDataXML()), QString());
    EXPECT_EQ(count(tallora_events::OnlineBankCreated), 1);

    // A change: the deleted downloads are never forgotten, a provider id of
    // 0 leaves the stored one, and the login's link follows the record.
    QString changed = online;
    // The new list leaves out 1, repeats 2, adds 3 and has one entry without an ID. Merged with
    // the stored 1 and 2 this must give 1, 2, 3: nothing dropped, nothing doubled, and no blank
    // entry.
    changed.replace("accountId='4411'", "accountId='0'")
        .replace("<deletedOBTransaction ID='1'></deletedOBTransaction><deletedOBTransaction ID='2'></deletedOBTransaction>",
                 "<deletedOBTransaction ID='2'></deletedOBTransaction><deletedOBTransaction ID='3'></deletedOBTransaction>"
                 "<deletedOBTransaction></deletedOBTransaction>");
    // The bank's text is copied first because replace() alters the string it is called on. The
    // login gets no command in this update.
    ASSERT_TRUE(apply({command(1, 16, "oa-1", changed),
                       command(1, 14, "ob-1", QString(bank).replace("First &amp; Co", "Second bank"))}));
    EXPECT_EQ(a->deletedOBTransactionsIDsArray(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(a->accountId(), QStringLiteral("4411"));
    EXPECT_EQ(b->bankName(), QStringLiteral("Second bank"));
    EXPECT_EQ(count(tallora_events::OnlineBankChanged), 1);
    // Applied changes are never sent back.
    EXPECT_EQ(user->syncCommandsCount(), 0u);

    // Deletions need only the type and the GID. They run from the online account up to the bank,
    // children before parents.
    ASSERT_TRUE(apply({command(2, 16, "oa-1", QString()), command(2, 15, "ou-1", QString()), command(2, 14, "ob-1", QString())}));
    EXPECT_FALSE(object<OnlineBankAccount>("oa-1"));
    EXPECT_FALSE(object<OnlineBankUser>("ou-1"));
    EXPECT_FALSE(object<OnlineBank>("ob-1"));
}

// ---------------------------------------------------------------------------
// Payment plans

TEST_F(LinkedRecordsTest, APlanArrivingTwiceKeepsOneSetOfLinesAndTheLoansFreshPlanGoes)
{
    auto paying = facade->createBankChequeAccountForUser(user, "Cheque", QString(), 100.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                         std::nullopt, false);
    // A loan is created with a payment plan already attached, which the assertion below relies on;
    // the plan from the record has to take its place.
    auto loan = facade->createLoanAccountForUser(user, "Car", QString(), 12000, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                 std::nullopt, false, 5.0, 24, day(2025, 1, 1), day(2025, 2, 1), paying, nullptr, nullptr,
                                                 QString(), 0, QString(), {}, nullptr, false);
    ASSERT_TRUE(paying && loan && loan->paymentPlan());
    // Kept as text, because the plan object itself is expected to be gone when this is looked up
    // again.
    const QString freshPlan = loan->paymentPlan()->GID();

    // Builds a plan record with one line per month, the first two marked as paid. The dates start
    // a month after the loan: i = 0 gives February 2025, i = 10 gives December 2025, and i = 11
    // rolls over to January 2026 because 12 / 12 adds a year and 12 % 12 + 1 is 1. With a
    // principal of 12000, lastP falls from 11500 to 0 over 24 lines.
    auto plan = [&](double principal, int lines) {
        QString items;
        for (int i = 0; i < lines; ++i)
            items += QStringLiteral("<paymentPlanItem date='%1' lastP='%2' principalAmount='500' paid='%3' paymentAmount='526.4' "
                                    "interestAmount='26.4'></paymentPlanItem>")
                         .arg(dateText(day(2025 + (i + 1) / 12, (i + 1) % 12 + 1, 1)))
                         .arg(principal - 500 * (i + 1))
                         .arg(i < 2 ? 1 : 0);
        // The links are mixed on purpose: a payee given as the text (null), an empty category, a
        // category that names no object, and two accounts that exist. Only the accounts resolve,
        // and the others read back as empty.
        return QStringLiteral("<objectData objectGID='pp-1' apr='5' durationMonths='%1' firstDueDate='%2' planType='0' principalAmount='%3' "
                              "startDate='%4' payeeGID='(null)' categoryPrincipalGID='' categoryInterestGID='gone' accountPaymentsGID='%5' "
                              "loanAccountGID='%6'><paymentPlanItems>%7</paymentPlanItems></objectData>")
            .arg(lines)
            .arg(dateText(day(2025, 2, 1)))
            .arg(principal)
            .arg(dateText(day(2025, 1, 1)), paying->GID(), loan->GID(), items);
    };
    // Both counts must be taken before the first update, since that update removes the fresh plan
    // together with its lines.
    const size_t freshLines = loan->paymentPlan()->paymentPlanItems().size();
    const size_t linesBefore = storedCount<PaymentPlanItem>();
    ASSERT_TRUE(apply({command(0, 17, "pp-1", plan(12000, 24))}));
    // Same GID and the same number of lines, but another principal, so the final values tell which
    // of the two records won.
    ASSERT_TRUE(apply({command(1, 17, "pp-1", plan(11000, 24))}));
    auto p = object<PaymentPlan>("pp-1");
    ASSERT_TRUE(p);
    // The link is checked from both ends; a plan that knew its loan while the loan still held its
    // old plan would pass only one of these.
    EXPECT_EQ(loan->paymentPlan(), p);
    EXPECT_EQ(p->loanAccount(), loan);
    EXPECT_EQ(p->accountPayments(), paying);
    EXPECT_FALSE(p->categoryInterest());
    EXPECT_DOUBLE_EQ(p->principalAmount(), 11000);
    EXPECT_EQ(p->paymentPlanItems().size(), 24u);
    // The lines taken off and the loan's own unused plan left the store.
    EXPECT_FALSE(object<PaymentPlan>(freshPlan));
    EXPECT_EQ(storedCount<PaymentPlan>(), 1u);
    // The fresh plan's lines are out and one set of 24 is in. Had the second record added its
    // lines to those of the first, the count would be 24 higher.
    EXPECT_EQ(storedCount<PaymentPlanItem>(), linesBefore - freshLines + 24);
    EXPECT_EQ(xmllintComplaints(p->objectDataXML()), QString());
    // The record reads back as it came.
    EXPECT_EQ(p->objectDataXML().toStdString(),
              QString(plan(11000, 24)).replace("payeeGID='(null)'", "payeeGID=''").replace("categoryInterestGID='gone'", "categoryInterestGID=''").toStdString());

    // Deleting the plan must take its 24 lines along, which the store count shows even though the
    // plan can no longer be asked for them.
    ASSERT_TRUE(apply({command(2, 17, "pp-1", QString())}));
    EXPECT_FALSE(object<PaymentPlan>("pp-1"));
    EXPECT_EQ(storedCount<PaymentPlanItem>(), linesBefore - freshLines);
}

// ---------------------------------------------------------------------------
// Dashboards

TEST_F(LinkedRecordsTest, DashboardRecordsKeepWhatResolvesAndSkipUnknownKinds)
{
    auto cheque = facade->createBankChequeAccountForUser(user, "Cheque", QString(), 100.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                         std::nullopt, false);
    // The first account exists and the second names nothing, so only one of the two can be kept.
    // The flags mix 0 and 1 to catch values that land in the wrong field.
    const QString widget = QStringLiteral("<objectData objectGID='d-1' type='1' order='74' widthType='2' showNetworth='1' showLiabilities='0' "
                                          "expensesToday='1' expensesWeek='0' expensesMonth='1' incomesMonth='1'><accounts><account id='%1'/>"
                                          "<account id='gone'/></accounts><cards/></objectData>")
                               .arg(cheque->GID());
    // The second record has a type that is not known here. It is passed over without failing the
    // update, so the widget beside it still lands.
    ASSERT_TRUE(apply({command(0, 13, "d-1", widget), command(0, 13, "d-9", "<objectData objectGID='d-9' type='7' order='1' widthType='1'/>")}));
    auto d = object<TLStatisticDashboard>("d-1");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->order(), 74);
    EXPECT_EQ(d->widthType(), 2);
    EXPECT_EQ(d->accounts().size(), 1u);
    EXPECT_EQ(d->showLiabilities(), 0);
    // Asked without a cast, so an object of any type under this GID would be noticed.
    EXPECT_FALSE(facade->getObjectWithGID("d-9"));
    // One announcement of the new widget, none of its steps.
    EXPECT_EQ(count(tallora_events::DashboardCreated), 1);

    // The record is sent whole with two values altered; the changes are read from the object
    // fetched earlier, not from a new one.
    ASSERT_TRUE(apply({command(1, 13, "d-1", QString(widget).replace("order='74'", "order='3'").replace("showLiabilities='0'", "showLiabilities='1'"))}));
    EXPECT_EQ(d->order(), 3);
    EXPECT_EQ(d->showLiabilities(), 1);
    EXPECT_EQ(count(tallora_events::DashboardChanged), 1);
    ASSERT_TRUE(apply({command(2, 13, "d-1", QString())}));
    EXPECT_FALSE(facade->getObjectWithGID("d-1"));
}

// ---------------------------------------------------------------------------
// Investment holdings

TEST_F(LinkedRecordsTest, HoldingRecordsKeepTheQuoteFlagReplaceManualPricesAndLeaveTradesOnDelete)
{
    auto broker = facade->createInvestmentAccountForUser(user, "Broker", QString(), 250, day(2025, 1, 2), "USD", -1, true, false, true,
                                                         QString(), {});
    ASSERT_TRUE(broker);
    // The placeholders are the account, the online price flag and the manual prices, so one
    // template serves for creating, changing and misdirecting a holding.
    const QString holding = QStringLiteral("<objectData accountGID='%1' assetClass='Equity' costBasisOfMissingOBShares='12.5' cusip='C1' "
                                           "desc='Acme' holdingType='Stock' isFromOnlineBanking='1' isPricePerShareAvailableOnline='%2' "
                                           "numberOfShares='10' objectGID='h-1' pricePerShare='4.25' symbol='ACME'>%3</objectData>");
    // The middle price has no date and cannot be filed under a day, so two of the three entries
    // are expected to remain.
    const QString prices = QStringLiteral("<manualHistoricalPricesPerShare><pricePerShare date='%1' price='4'/><pricePerShare date='' price='9'/>"
                                          "<pricePerShare date='%2' price='4.5'/></manualHistoricalPricesPerShare>")
                               .arg(dateText(day(2025, 3, 1)), dateText(day(2025, 3, 2)));
    // The second holding points to an account that does not exist. It is left out while the update
    // as a whole still succeeds. Its GID is swapped after the placeholders are filled.
    ASSERT_TRUE(apply({command(0, 19, "h-1", holding.arg(broker->GID(), "1", prices)),
                       command(0, 19, "h-2", holding.arg("nowhere", "0", QString()).replace("h-1", "h-2"))}));
    auto h = object<InvestmentHolding>("h-1");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->investmentAccount(), broker);
    EXPECT_EQ(h->symbol(), QStringLiteral("ACME"));
    EXPECT_DOUBLE_EQ(h->numberOfShares(), 10);
    EXPECT_DOUBLE_EQ(h->costBasisOfMissingOBShares(), 12.5);
    EXPECT_TRUE(h->isFromOnlineBanking());
    EXPECT_EQ(h->manualHistoricalPricesPerShare().size(), 2u);
    // Without its investment account a holding is not made.
    EXPECT_FALSE(facade->getObjectWithGID("h-2"));
    EXPECT_EQ(count(tallora_events::InvestmentHoldingCreated), 1);

    // A record that says the price is not online does not take the flag
    // back, and one without manual prices clears them.
    ASSERT_TRUE(apply({command(1, 19, "h-1", holding.arg(broker->GID(), "0", QString()).replace("numberOfShares='10'", "numberOfShares='12'"))}));
    EXPECT_TRUE(h->isPricePerShareAvailableOnline());
    EXPECT_TRUE(h->manualHistoricalPricesPerShare().empty());
    // Shows that the rest of the record was taken, so the flag that stayed set is an exception for
    // that one field and not a record ignored.
    EXPECT_DOUBLE_EQ(h->numberOfShares(), 12);
    EXPECT_EQ(xmllintComplaints(h->objectDataXML()), QString());

    auto investments = InvestmentsService::shared();
    ASSERT_TRUE(investments);
    // The trade is booked by account and symbol, with no reference to the holding object. That is
    // why it can outlive the holding, as the last check expects.
    auto trade = investments->buyInvestmentsShares(broker, QStringLiteral("t-1"), "Buy", QString(), QString(), QString(), day(2025, 3, 3),
                                                   "ACME", 1, 4, 0);
    ASSERT_TRUE(trade);
    ASSERT_TRUE(apply({command(2, 19, "h-1", QString())}));
    EXPECT_FALSE(facade->getObjectWithGID("h-1"));
    EXPECT_TRUE(facade->getObjectWithGID("t-1"));
}

TEST_F(LinkedRecordsTest, HoldingRecordsFailTheUpdateWhileInvestmentsAreAbsent)
{
    auto broker = facade->createInvestmentAccountForUser(user, "Broker", QString(), 250, day(2025, 1, 2), "USD", -1, true, false, true,
                                                         QString(), {});
    // Taken away only after the account has been made, so the holding's account link would resolve
    // and the absent service is what is left to stop the record.
    FacadeSubsystems::setInvestments(nullptr);
    const qint64 before = user->syncRevision();
    // The payee record comes first and could be applied on its own. Its absence afterwards shows
    // that the update is taken whole or not at all, whatever the order of its commands.
    EXPECT_FALSE(apply({command(0, 8, "p-1", "<objectData objectGID='p-1' name='Held back'></objectData>"),
                        command(0, 19, "h-1", QStringLiteral("<objectData accountGID='%1' objectGID='h-1' symbol='ACME' numberOfShares='1' "
                                                             "pricePerShare='1'></objectData>").arg(broker->GID()))}));
    // An unchanged revision means the user still counts as being before this update, in step with
    // the payee and the holding not being there.
    EXPECT_EQ(user->syncRevision(), before);
    EXPECT_FALSE(facade->fetchPayeeWithName(QStringLiteral("Held back"), user));
    EXPECT_FALSE(facade->getObjectWithGID("h-1"));
}

} // namespace

} // namespace linked_records_test
