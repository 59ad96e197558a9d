// Creating, changing, deleting and listing scheduled transactions, the store
// factories they stand on, and their sync records.
#include "ScheduledFixture.h"

#include "core/foundation/DateHelper.h"
#include "core/model/DataAccessor.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "platform/foundation/TimeZone.h"

#include <QFile>
#include <QProcess>

using namespace planning_test;
using namespace tallora_events;

namespace {

// Drives the scheduling code from the bottom up: the data accessor's factories first, then the
// part that creates, updates, deletes and lists schedules, and last the XML text a schedule writes
// for itself. Handlers come from the factories or from the fixture's create() and monthly(), and
// outcomes are read back both from the handler and from the recorded event list. That list is
// shared state, so a test that counts events has to know what was already in it. The record tests
// build on the same class but fix the time zone first, because their expected texts contain
// offsets.
class ScheduledOperationsTest : public ScheduledFixture {
protected:
    // Months count from 1 and the result is local time: day(2025, 1, 1, 9) appears in the records
    // below as 2025-01-01 09:00:00 +0100 under Berlin time.
    static Date day(int y, int m, int d, int h = 0) { return DateHelper::dateWithYear(y, m, d, h, 0, 0); }
};

TEST_F(ScheduledOperationsTest, TheFactoriesFillExactlyTheirFields)
{
    DataAccessor& accessor = *facade->dataAccessor();
    const Date when = day(2025, 3, 1, 9);
    // The period is the pair 2 and 8, and the split is two parallel lists: category rent goes with
    // -12.5 at the same index.
    auto w = accessor.createScheduledWithdrawTransactionHandlerIsRepeatable(true, when, 2, 8, QStringLiteral("d"), QStringLiteral("n"), {rent},
                                                                            {-12.5}, -12.5, 0.5, QStringLiteral("EUR"), true);
    // The argument order differs from the withdrawal's: the recipient follows the date, and the
    // currency comes straight after the amount instead of after the fee. Copying a call from one
    // factory to the other needs care here.
    auto t = accessor.createScheduledTransferTransactionHandlerIsRepeatable(false, when, other, 0, 16, QStringLiteral("t"), QString(), {}, {},
                                                                            -7, QStringLiteral("USD"), 0, false);
    ASSERT_TRUE(w && t);
    struct Case {
        const char* name;
        bool holds;
    };
    // Every condition is evaluated while the table is built, so it describes w as the factory left
    // it; the update further down changes several of these values. Exact comparison of the amounts
    // works because -12.5 and 0.5 have exact binary forms.
    const Case cases[] = {
        {"execute and first execute dates are the given date", w->executeDate() == OptionalDate(when) && w->firstExecuteDate() == OptionalDate(when)},
        {"no waiting, executed or updates yet", w->waitingExecutesCount() == 0 && w->executesCount() == 0 && w->updatesCount() == 0},
        {"execution not disabled", !w->disableExecution()},
        {"period and flags", w->isRepeatable() && w->duration() == 2 && w->durationUnits() == 8 && w->autoPay()},
        {"texts and amounts", w->desc() == "d" && w->notes() == "n" && w->amount() == -12.5 && w->fee() == 0.5 && w->currencyName() == "EUR"},
        {"one split line numbered 0", w->categoriesArray().size() == 1 && w->categoriesMoneyArray() == std::vector<double>{-12.5}},
        {"no account, payee, tags or end", !w->account() && !w->payee() && w->tags().empty() && !w->lastExecuteDate()},
        {"a creation date", w->creationDate().has_value()},
        {"the transfer's recipient", t->recipientAccount() == other && t->type() == 4 && !t->account()},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds) << c.name;

    // The update moves it between accounts and replaces the split.
    account->addScheduledTransactionsObject(w);
    // Remembered so that the check after the update can show that a changed schedule keeps its
    // original creation date.
    const auto created = w->creationDate();
    // Next and first date are separate parameters: the next one stays at 1 March while the first
    // becomes 1 February. The empty lists clear the split rather than leave the old line in place.
    accessor.updateScheduledWithdrawTransactionHandler(w, other, true, when, day(2025, 2, 1, 9), 1, 4, QStringLiteral("d2"), QString(), {}, {},
                                                       -3, 0, QStringLiteral("USD"), false);
    EXPECT_EQ(w->account(), other);
    // The link is kept from both sides: giving w the account other also takes it out of the first
    // account's list.
    EXPECT_TRUE(account->scheduledTransactions().empty());
    EXPECT_EQ(w->firstExecuteDate(), OptionalDate(day(2025, 2, 1, 9)));
    EXPECT_TRUE(w->categoriesAssigments().empty());
    EXPECT_EQ(w->creationDate(), created);

    // An unsupported type answers null instead of a half-made dashboard, so callers have to test
    // the result.
    EXPECT_FALSE(accessor.createDashboardOfType(5));
    auto dashboard = accessor.createDashboardOfType(4);
    ASSERT_TRUE(dashboard);
    // Compared letter for letter with the model's entity name, so the two spellings must stay the
    // same.
    EXPECT_EQ(dashboard->entity()->name(), QStringLiteral("TLScheduledDahsboard"));
    auto report = accessor.createCustomReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->predefinedDatesPeriod(), 13);
    EXPECT_FALSE(report->isReportSaved());
    EXPECT_TRUE(accessor.createOnlineBank() && accessor.createOnlineBankUser() && accessor.createOnlineBankAccount());
}

TEST_F(ScheduledOperationsTest, TheStoredWeekUnitReadsAsWeeksAndACreateStoresWeeksAsDays)
{
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(day(2025, 1, 6, 8)));
    // Writes the raw stored value past the setter, which is how older data can look to the getter.
    s->setValueForKey(QStringLiteral("durationUnits"), qlonglong(256));
    EXPECT_EQ(s->durationUnits(), 8192u);
    s->setDurationUnits(s->durationUnits());
    // Read raw on purpose: the typed getter answers 8192 for a stored 256 too, so only the raw
    // value shows that the setter wrote the new number.
    EXPECT_EQ(s->valueForKey(QStringLiteral("durationUnits")).toLongLong(), 8192);

    ScheduledTransactionFields f = monthly(day(2025, 1, 6, 8));
    f.duration = 2;
    f.durationUnits = 8192;
    // Creation turns weeks into days: 2 of unit 8192 become 2 * 7 = 14 of unit 16. Code that
    // compares a schedule with the fields it was made from must allow for this.
    auto fortnightly = create(TalloraManagerST::Kind::Deposit, f);
    ASSERT_TRUE(fortnightly);
    EXPECT_EQ(fortnightly->duration(), 14);
    EXPECT_EQ(fortnightly->durationUnits(), 16u);
}

TEST_F(ScheduledOperationsTest, CreationAndUpdateFollowTheirRules)
{
    ScheduledTransactionFields once = monthly(day(2025, 5, 10, 9));
    once.isRepeatable = false;
    once.installments = 5;
    auto single = create(TalloraManagerST::Kind::Withdraw, once);
    // A schedule that does not repeat has no use for a number of instalments, so the 5 given is
    // stored as 0.
    EXPECT_EQ(single->installments(), 0);
    EXPECT_FALSE(single->payee());

    ScheduledTransactionFields t = monthly(day(2025, 5, 10, 9));
    t.recipientAccount = other;
    t.desc = QStringLiteral("  Savings  ");
    t.payeeName = QStringLiteral("Bank");
    t.tagsNames = {QStringLiteral("home")};
    // Calls the part directly because the Created event is counted below; after create(), as the
    // next block shows, the list holds no such event for the new schedule.
    auto transfer = part->createScheduledTransaction(TalloraManagerST::Kind::Transfer, t);
    ASSERT_TRUE(transfer);
    // Creation trims the description. An update does not, as the "  Rent  " below shows, which
    // keeps its spaces.
    EXPECT_EQ(transfer->desc(), QStringLiteral("Savings"));
    EXPECT_EQ(transfer->payee()->name(), QStringLiteral("Bank"));
    EXPECT_EQ(transfer->tagsNames(), QStringList{QStringLiteral("home")});
    EXPECT_EQ(testsupport::countEvents(events, ScheduledTransactionCreated, transfer), 1);
    // A transfer is listed under its recipient as well as under the account it leaves.
    EXPECT_EQ(part->sheduledTransactionsForAccount(other).back(), transfer);

    // Amount only: the series keeps its progress; one event.
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(day(2025, 1, 10, 9)));
    // Puts the series three months past its first date with two occurrences waiting, so a reset by
    // mistake would show.
    s->setExecuteDate(day(2025, 4, 10, 9));
    s->setWaitingExecutesCount(2);
    // In the fields executeDate means the first date. 10 January equals the stored first date
    // although the series now stands at 10 April, so the update sees no change of schedule.
    ScheduledTransactionFields edit = monthly(day(2025, 1, 10, 9), -60);
    edit.desc = QStringLiteral("  Rent  ");
    // With the kind unchanged the same object is returned, edited in place; another kind gives a
    // new object, as further down.
    ASSERT_EQ(part->updateScheduledTransaction(TalloraManagerST::Kind::Withdraw, s, edit), s);
    EXPECT_EQ(s->executeDate(), OptionalDate(day(2025, 4, 10, 9)));
    EXPECT_EQ(s->waitingExecutesCount(), 2);
    EXPECT_EQ(s->updatesCount(), 1);
    EXPECT_EQ(s->desc(), QStringLiteral("  Rent  "));
    EXPECT_EQ(eventNamesFor(s), std::vector<QString>{ScheduledTransactionChanged});
    EXPECT_EQ(countOf(ScheduledTransactionWaitingExecutesTotalCountChanged), 0);

    // A schedule change resets both dates and the waiting count.
    struct Case {
        const char* name;
        std::function<void(ScheduledTransactionFields&)> change;
        bool resets;
    };
    // Each case changes one field of an otherwise equal set, so a reset can be blamed on that
    // field alone. The last case is the counter-check: notes are no part of the schedule.
    const Case cases[] = {
        {"first date", [](auto& f) { f.executeDate = day(2025, 2, 1, 9); }, true},
        {"period", [](auto& f) { f.duration = 2; }, true},
        {"unit", [](auto& f) { f.durationUnits = 4; }, true},
        {"repeat flag", [](auto& f) { f.isRepeatable = false; }, true},
        {"installments", [](auto& f) { f.installments = 4; }, true},
        {"auto-pay switched on", [](auto& f) { f.autoPay = true; }, true},
        {"only the notes", [](auto& f) { f.notes = QStringLiteral("n"); }, false},
    };
    for (const Case& c : cases) {
        auto x = create(TalloraManagerST::Kind::Withdraw, monthly(day(2025, 1, 10, 9)));
        x->setExecuteDate(day(2025, 4, 10, 9));
        x->setWaitingExecutesCount(2);
        // Set so that a reset has something to undo: it must lift this flag as well as clear the
        // waiting count.
        x->setDisableExecution(true);
        ScheduledTransactionFields f = monthly(day(2025, 1, 10, 9));
        c.change(f);
        part->updateScheduledTransaction(TalloraManagerST::Kind::Withdraw, x, f);
        EXPECT_EQ(x->waitingExecutesCount() == 0 && !x->disableExecution(), c.resets) << c.name;
        // After a reset the next date equals the first date from the fields, 1 February in the
        // first case and 10 January in the other resetting ones. With only the notes changed it
        // stays at 10 April, so the comparison is false as expected.
        EXPECT_EQ(x->executeDate() == OptionalDate(f.executeDate), c.resets) << c.name;
        // The total is announced once because two waiting occurrences fall to none; where nothing
        // resets, the total has not moved and no event is sent.
        EXPECT_EQ(countOf(ScheduledTransactionWaitingExecutesTotalCountChanged), c.resets ? 1 : 0) << c.name;
        events.clear();
    }

    // Through another kind's update that cannot be made: the schedule stays.
    ScheduledTransactionFields nowhere = monthly(day(2025, 1, 10, 9), 30);
    // Without an account the deposit cannot be made. The replacement has to succeed before the old
    // schedule is touched, otherwise this call would lose s and give nothing back.
    nowhere.account = nullptr;
    const size_t before = part->scheduledTransactionsHandlersArray().size();
    events.clear();
    EXPECT_FALSE(part->updateScheduledTransaction(TalloraManagerST::Kind::Deposit, s, nowhere));
    EXPECT_EQ(countOf(ScheduledTransactionDeleted), 0);
    // An equal count rules out both a deleted original and a leftover of the failed replacement.
    ASSERT_EQ(part->scheduledTransactionsHandlersArray().size(), before);
    EXPECT_EQ(s->account(), account);

    // Through another kind's update: made of that kind, then the old one goes, in one save.
    auto replaced = part->updateScheduledTransaction(TalloraManagerST::Kind::Deposit, s, monthly(day(2025, 1, 10, 9), 30));
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, s);
    EXPECT_EQ(replaced->type(), 1);
    EXPECT_EQ(testsupport::countEvents(events, ScheduledTransactionDeleted, s), 1);
    EXPECT_EQ(testsupport::countEvents(events, ScheduledTransactionCreated, replaced), 1);
    EXPECT_EQ(eventNamesFor(replaced).front(), ScheduledTransactionCreated) << "created before the old one is deleted";
    // Nothing is left unsaved in the context, so the call has stored the new schedule and the
    // removal of the old one itself.
    EXPECT_FALSE(context().hasChanges());

    // An empty payee name removes the payee.
    ScheduledTransactionFields noPayee = t;
    noPayee.payeeName.clear();
    part->updateScheduledTransaction(TalloraManagerST::Kind::Transfer, transfer, noPayee);
    EXPECT_FALSE(transfer->payee());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ScheduledOperationsTest, ASchedulePeriodThatWouldNeverMoveIsRefused)
{
    const size_t before = account->scheduledTransactionsCount();
    // Zero length, negative length, and a unit that is not accepted: with none of these would
    // repeated steps lead forward to a later date. Refusal is a null result, without an event or a
    // new entry in the account.
    for (auto [duration, units] : {std::pair<qint64, unsigned>{0, 8}, {-1, 16}, {1, 32}}) {
        ScheduledTransactionFields f = monthly(day(2025, 1, 10, 9));
        f.duration = duration;
        f.durationUnits = units;
        EXPECT_FALSE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f)) << duration << " " << units;
    }
    EXPECT_EQ(account->scheduledTransactionsCount(), before);
    EXPECT_TRUE(events.empty());
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(day(2025, 1, 10, 9)));
    ScheduledTransactionFields bad = monthly(day(2025, 1, 10, 9));
    bad.duration = 0;
    // An update is held to the same rule and answers null, not s; the period stays at the 1 it
    // had, so a refused edit leaves the schedule usable.
    EXPECT_FALSE(part->updateScheduledTransaction(TalloraManagerST::Kind::Withdraw, s, bad));
    EXPECT_EQ(s->duration(), 1);
}

TEST_F(ScheduledOperationsTest, DeletionAnnouncesTheObjectWhileItCanStillBeRead)
{
    auto s = create(TalloraManagerST::Kind::Withdraw, monthly(day(2025, 1, 10, 9)));
    QString heardDesc;
    // Only its address matters, as the key under which the observer is added and removed.
    int probe = 0;
    // Runs inside the delete call and reads the description there. Deleting the data before
    // announcing it would leave this observer with nothing to read.
    TalloraManager::addObserver(&probe, ScheduledTransactionDeleted, [&](const Notification& n) {
        heardDesc = std::dynamic_pointer_cast<ScheduledTransactionHandler>(n.object)->desc();
    });
    EXPECT_TRUE(part->deleteScheduledTransactionHandler(s));
    // The observer captures local variables by reference, so it must be gone before this test
    // returns.
    TalloraManager::removeObserver(&probe);
    EXPECT_EQ(heardDesc, QStringLiteral("Rent"));
    EXPECT_TRUE(account->scheduledTransactions().empty());
    // The whole list is compared, which fixes the order: first the deletion, then the new total.
    EXPECT_EQ(testsupport::eventNames(events),
              (std::vector<QString>{ScheduledTransactionDeleted, ScheduledTransactionWaitingExecutesTotalCountChanged}));
}

TEST_F(ScheduledOperationsTest, RangeListsCountEveryOccurrenceStrictlyInside)
{
    const Date midnight = DateHelper::timelessDateFromDate(Date::now());
    // Starting at noon keeps every daily occurrence well away from the midnights that bound the
    // range.
    ScheduledTransactionFields f = monthly(DateHelper::dateWithDate(midnight, 12, 0));
    f.durationUnits = 16;
    create(TalloraManagerST::Kind::Withdraw, f);
    // Calendar days rather than 7 * 24 hours, so that a change to or from summer time within the
    // week does not shift the end away from midnight.
    const Date weekLater = CalendarHelper::currentCalendar().dateByAddingUnit(CalendarUnitDay, 7, midnight);
    // The list has one entry for each occurrence, not for each schedule: the noons of days 0 to 6
    // give 7, and the noon of day 7 lies past the end.
    EXPECT_EQ(part->scheduledTransactionsToExecuteFromDate(midnight, weekLater).size(), 7u);
    EXPECT_EQ(part->scheduledTransactionsFromDate(midnight, weekLater).size(), 7u);
    // An occurrence exactly at the start of the range is not counted.
    EXPECT_EQ(part->scheduledTransactionsToExecuteFromDate(DateHelper::dateWithDate(midnight, 12, 0), weekLater).size(), 6u);
    // A series with an end stops there.
    ScheduledTransactionFields three = f;
    three.installments = 3;
    three.account = other;
    create(TalloraManagerST::Kind::Withdraw, three);
    // The second series adds only its three noons, today and the next two days, so 7 + 3 = 10.
    // Being on another account does not keep it out.
    EXPECT_EQ(part->scheduledTransactionsToExecuteFromDate(midnight, weekLater).size(), 10u);
}

// ---- records -------------------------------------------------------------

class ScheduledRecordTest : public ScheduledOperationsTest {
protected:
    void SetUp() override
    {
        // Set before the fixture starts, so everything it builds already sees this zone. Without
        // it the offsets in the golden texts would depend on the computer running the test.
        TimeZone::setSystemTimeZoneOverride(QStringLiteral("Europe/Berlin"));
        ScheduledOperationsTest::SetUp();
    }
    void TearDown() override
    {
        // Reverse order of the set-up: the fixture is taken down under the zone it ran in, and
        // only then is the override changed.
        ScheduledOperationsTest::TearDown();
        TimeZone::setSystemTimeZoneOverride(QString());
    }
    // Lets an independent parser judge the text, since a golden text could itself hold broken XML.
    // A failed ASSERT leaves only this helper, so the caller goes on with its next case.
    static void expectWellFormed(const QString& xml, const char* name)
    {
        const QString path = testsupport::freshFolder(QStringLiteral("record")) + QStringLiteral("/record.xml");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        // Closed before the other process starts, so the buffered text is on disk when it is read.
        file.close();
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
        // False both when xmllint cannot be started and when it takes longer than ten seconds, so
        // the tool must be installed for this test to pass.
        ASSERT_TRUE(lint.waitForFinished(10000)) << name;
        EXPECT_EQ(lint.exitCode(), 0) << name << ": " << lint.readAllStandardError().toStdString();
    }
};

TEST_F(ScheduledRecordTest, RecordsEqualTheirGoldenTexts)
{
    DataAccessor& accessor = *facade->dataAccessor();
    // Fixed identifiers, because they are written into the records and have to match the golden
    // texts.
    account->setGID(QStringLiteral("ACC-1"));
    other->setGID(QStringLiteral("ACC-2"));
    rent->setGID(QStringLiteral("CAT-1"));

    // The description holds what attribute values cannot carry as it is. Quotes, line break, angle
    // brackets and ampersand are escaped; the control character \x01, which XML 1.0 does not allow
    // even escaped, is dropped.
    auto w = accessor.createScheduledWithdrawTransactionHandlerIsRepeatable(true, day(2025, 1, 10, 10), 1, 8, QStringLiteral("Rent 'A'\nB<&>\x01"),
                                                                            QString(), {}, {}, -50.5, 0, QStringLiteral("USD"), false);
    w->setGID(QStringLiteral("ST-1"));
    // Replaces the creation date the factory stamped, which would differ on every run.
    w->setCreationDate(day(2025, 1, 1, 9));
    w->setAccount(account);

    auto t = accessor.createScheduledTransferTransactionHandlerIsRepeatable(false, day(2025, 7, 1, 8), other, 0, 16, QStringLiteral("Move"),
                                                                            QStringLiteral("n\"q\""), {rent}, {-20}, -20, QStringLiteral("USD"),
                                                                            0, true);
    t->setGID(QStringLiteral("ST-2"));
    t->setCreationDate(day(2025, 6, 1, 9));
    t->setAccount(account);
    auto payee = facade->createPayeeForUser(user, QStringLiteral("Bank"));
    // The leading space and the ampersand test the record's payeeName: it comes out trimmed and
    // escaped, as 'Bank &amp; Co'.
    payee->setName(QStringLiteral(" Bank & Co"));
    t->setPayee(payee);
    auto tag = facade->createTagForUser(user, QStringLiteral("home"));
    tag->setGID(QStringLiteral("TAG-1"));
    t->addTagsObject(tag);
    // Only adds a date to the list; nothing is executed, which is why the golden text has an
    // executedDate but executesCount='0'.
    t->addExecutedTransactionDate(day(2025, 7, 1, 8));

    struct Case {
        const char* name;
        QString record;
        QString golden;
    };
    // Compared as plain text, so attribute order, the empty element pairs and the double space
    // before recipientAccountGID all count. January dates carry +0100 and the summer ones +0200,
    // each offset taken from its own date.
    const Case cases[] = {
        {"withdrawal without payee, split, executed dates or tags", w->objectDataXML(),
         QStringLiteral("<objectData objectGID='ST-1' type='Scheduled Expense transaction' desc='Rent &apos;A&apos;&#10;B&lt;&amp;&gt;' "
                        "notes='' payeeName='' amount='-50.5' currencyName='USD' isRepeatable='1' duration='1' durationUnits='8' "
                        "accountGID='ACC-1' creationDate='2025-01-01 09:00:00 +0100' executeDate='2025-01-10 10:00:00 +0100' "
                        "firstExecuteDate='2025-01-10 10:00:00 +0100' lastExecuteDate='' waitingExecutesCount='0' executesCount='0' "
                        "disableExecution='0' updatesCount='0' autoPay='0'><categories></categories><executedDates></executedDates>"
                        "<tags_list></tags_list></objectData>")},
        {"one-time transfer with payee, split, executed date and tag", t->objectDataXML(),
         QStringLiteral("<objectData objectGID='ST-2' type='Scheduled Transfer transaction' desc='Move' notes='n&quot;q&quot;' "
                        "payeeName='Bank &amp; Co' amount='-20' currencyName='USD' isRepeatable='0' duration='0' durationUnits='16' "
                        "accountGID='ACC-1' creationDate='2025-06-01 09:00:00 +0200' executeDate='2025-07-01 08:00:00 +0200' "
                        "firstExecuteDate='2025-07-01 08:00:00 +0200' lastExecuteDate='' waitingExecutesCount='0' executesCount='0' "
                        "disableExecution='0'  recipientAccountGID='ACC-2' updatesCount='0' autoPay='1'><categories>"
                        "<category objectGID='CAT-1' amount='-20'></category></categories><executedDates>"
                        "<executedDate date='2025-07-01 08:00:00 +0200'></executedDate></executedDates><tags_list>"
                        "<tag objectGID='TAG-1'></tag></tags_list></objectData>")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.record, c.golden) << c.name;
        expectWellFormed(c.record, c.name);
    }
    // A bare base handler that no factory has filled gives an empty text, not a record with blank
    // attributes.
    EXPECT_TRUE(ScheduledTransactionHandler().objectDataXML().isEmpty());
}

} // namespace
