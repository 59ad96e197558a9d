// The entity records and their appliers, one update at a time on one
// device: the record forms, the rules each kind applies (old formats,
// duplicate names, signs, "Other" moves, refused names) and the updates a
// missing subsystem must not half-apply.
#include "BookDump.h"
#include "SyncTestDevices.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "core/foundation/PinVerifier.h"
#include "support/TestSupport.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/ReferencedEntities.h"
#include "core/reports/CustomReport.h"
#include "core/reports/TransactionsFilter.h"
#include "core/model/SyncCommand.h"
#include "core/planning/FacadeBudgets.h"
#include "core/planning/TalloraManagerST.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "core/sync/receipts/SyncReceiptsQueue.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace entity_records_test {
namespace {

using bookdump::day;

using testsupport::AccountEntry;
using testsupport::TransactionEntry;

// Builds one update command. As used here, kind 0 creates, 1 changes and 2 deletes. The types used
// are 0 account, 1 transaction, 2 budget, 3 scheduled transaction, 6 settings, 7 category, 8
// payee, 9 PIN, 10 saved report, 11 account group and 12 card.
SyncCommandDTO command(int kind, int type, const QString& gid, const QString& xml, int revision = 1)
{
    return SyncCommandDTO(revision, 0, kind, type, gid, 0, xml);
}

// Dates go through the same formatter the records use, so the tests do not fix its text form a
// second time.
QString dateText(const Date& d)
{
    return SyncObject::syncDateString(d);
}

// What xmllint says of a record ("" when it is well formed).
QString xmllintComplaints(const QString& xml)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("record.xml")));
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write");
    file.write(xml.toUtf8());
    // Closing writes the buffered text out before the other process opens the file. The folder
    // with the record goes away when the function returns.
    file.close();
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file.fileName()});
    lint.waitForFinished();
    // The verdict rests on the exit code. The text from standard error is passed on so that a
    // failing test shows what was wrong with the record.
    return lint.exitCode() == 0 ? QString() : QString::fromUtf8(lint.readAllStandardError());
}

// One device without a server. Each test hands commands straight to the applier and then looks at
// the book, at the queue of changes waiting to go up, and at the list of GIDs marked to be sent
// again.
class EntityRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        synctest::startOfflineDevice(QStringLiteral("entity-records"), facade, engine, user);
        // The list belongs to the shared facade. It is emptied so that a GID found there later was
        // put there by the test's own update.
        facade->objectsGIDsToForceResyncArray().clear();
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // Applies the commands as the update from revision 1 to newRevision. The result is known when
    // the call returns, so tests can check the book at once; false means that the update as a
    // whole was not taken.
    bool apply(std::vector<SyncCommandDTO> commands, int newRevision = 2)
    {
        const SyncUpdateEnvironment env = synctest::inlineEnvironment();
        return engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), user, 1, newRevision, false, env);
    }
    // The GIDs waiting to go up, in queue order. Most tests use this to show that what came from
    // the server is not sent back to it.
    QStringList queuedGIDs()
    {
        QStringList out;
        for (const auto& c : SyncCommitQueue::orderedQueue(user))
            out << c->objectGID();
        return out;
    }
    std::shared_ptr<TLCategory> category(const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr, int type = 1)
    {
        return facade->createCategoryForUser(user, name, QStringLiteral("tl2_category_icon_12"), parent, type);
    }
    std::shared_ptr<TLAccount> cheque(const QString& name = QStringLiteral("Cheque"))
    {
        return facade->createBankChequeAccountForUser(user, name, QString(), 100.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                      std::nullopt, false);
    }
    // The smallest account record, to which a test adds the attributes it is about. The name is
    // built from the GID, so records from one update do not meet the rule for duplicate names
    // unless a test changes the name. Both values are filled in one pass, so a percent sign in the
    // attributes is left alone.
    static QString accountRecord(const QString& gid, const QString& attributes)
    {
        return QStringLiteral("<objectData objectGID='%1' name='Acc %1' currency='USD' %2><budgets></budgets><creditCards></creditCards></objectData>")
            .arg(gid, attributes);
    }

    // Not owned here: SetUp gets the shared facade and TearDown stops it.
    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;
};

// ---------------------------------------------------------------------------
// Record forms

TEST_F(EntityRecordsTest, AccountAndGroupRecordsAreWrittenInTheWireForm)
{
    // The name holds the characters that XML must escape. Written raw, the ampersand or the angle
    // bracket would make the record unreadable.
    auto group = facade->createAccountGroupWithName(QStringLiteral("Home & <away>"), user, QStringLiteral("EUR"));
    ASSERT_TRUE(group);
    // GID, group number and order are set by hand, so that the whole record can be compared as one
    // exact text, including the order of its attributes.
    group->setGID(QStringLiteral("grp-1"));
    group->setGroupId(7);
    group->setDisplayOrder(2);
    EXPECT_EQ(group->objectDataXML(), QStringLiteral("<objectData objectGID='grp-1' name='Home &amp; &lt;away&gt;' groupId='7' displayOrder='2' "
                                                     "isCollapsed='0' groupCurrency='EUR'></objectData>"));

    // Attribute values stand between single quotes, so an apostrophe in a name has to be escaped
    // or it would end the value early.
    auto cash = AccountEntry().name("Wallet 'A'").currency("USD").openingBalance(40.5).group(7).createCash(*facade, user);
    ASSERT_TRUE(cash);
    cash->setGID(QStringLiteral("acc-1"));
    cash->setDisplayOrder(3);
    cash->setIconFileName(QStringLiteral("tl2_account_icon_5@2x.png"));
    // Values that are not set are written as empty attributes and not left out. The two switches
    // are taken from the account itself, so the test does not depend on what a new account starts
    // with.
    EXPECT_EQ(cash->objectDataXML(),
              QStringLiteral("<objectData objectGID='acc-1' name='Wallet &apos;A&apos;' info='' opening_balance='40.5' balance='40.5' "
                             "currency='USD' balanceDisplayMode='0' clearTransactionOnCreation='0' display_order='3' "
                             "enableCheckbookRegister='0' includeInNetworth='1' groupID='7' iconFileName='tl2_account_icon_5.png' "
                             "alertBalanceFallUnderAmount='' alertCreditCardsExpire='0' autoCategorizeOBTransactions='%1' "
                             "autoCreateNewOBCategories='%2' lastViewedByUserDate='' type='Cash' onlineBankAccountGID=''>"
                             "<budgets></budgets></objectData>")
                  .arg(cash->autoCategorizeOBTransactions() ? "1" : "0", cash->autoCreateNewOBCategories() ? "1" : "0"));

    // A credit account writes more than a cash one: its limit and panel mode, and a list of its
    // cards after the budgets.
    auto card = AccountEntry().name("Visa").currency("USD").openingBalance(-10).creditLimit(500).createCreditCard(*facade, user);
    ASSERT_TRUE(card);
    auto plastic = facade->createCreditCard(1, card, "4111111111111111", "A. Holder", day(2027, 5, 1), "123", std::nullopt);
    ASSERT_TRUE(plastic);
    const QString visa = card->objectDataXML();
    // Just the part that is special to credit accounts is compared here; the attributes common to
    // all accounts are covered by the cash account above.
    EXPECT_TRUE(visa.contains(QStringLiteral(" type='Credit' credit_limit='500' info_panel_mode='0' onlineBankAccountGID=''>"))) << visa.toStdString();
    // The card appears by its GID alone. Its number, holder and code must not be part of the
    // account's record.
    EXPECT_TRUE(visa.endsWith(QStringLiteral("<budgets></budgets><creditCards><creditCard GID='%1'></creditCard></creditCards></objectData>")
                                  .arg(plastic->GID())))
        << visa.toStdString();
}

TEST_F(EntityRecordsTest, EveryRecordOfABookIsWellFormedAndReadsBackTheSame)
{
    auto food = category(QStringLiteral("Food & drink"));
    auto account = cheque();
    // The description has a line break and markup characters and the payee an apostrophe, the
    // texts most likely to be damaged on the way out and back.
    auto expense = TransactionEntry().account(account).description("Line\nbreak <&>").payee("O'Brien").amount(25).date(day(2025, 2, 1)).split({food}, {25}).createWithdraw(*facade);
    ASSERT_TRUE(expense);
    auto group = facade->createAccountGroupWithName(QStringLiteral("G"), user, QString());
    // One object of each of four kinds: account, transaction, category and group.
    std::vector<std::shared_ptr<SyncObject>> objects = {account, expense, food, group};
    for (const auto& object : objects) {
        const QString xml = object->objectDataXML();
        // An outside tool judges the form first, so that a mistake shared by the program's own
        // writer and reader cannot hide.
        EXPECT_EQ(xmllintComplaints(xml), QString()) << xml.toStdString();
        SyncCommandDTO parsed = command(1, object->syncObjectType(), object->GID(), xml);
        // Parsing is a step of its own on the command, and the attributes are looked up in the
        // dictionary after it.
        parsed.parseObjectDataXML();
        EXPECT_EQ(parsed.objectDataDict().value(QStringLiteral("objectGID")).toString(), object->GID());
    }
    SyncCommandDTO parsed = command(1, 1, expense->GID(), expense->objectDataXML());
    parsed.parseObjectDataXML();
    // A standard XML parser turns a raw line break inside an attribute into a space. The break
    // comes back only if the writer has escaped it.
    EXPECT_EQ(parsed.objectDataDict().value(QStringLiteral("desc")).toString(), QStringLiteral("Line\nbreak <&>"));
    EXPECT_EQ(parsed.objectDataDict().value(QStringLiteral("payeeName")).toString(), QStringLiteral("O'Brien"));
}

// ---------------------------------------------------------------------------
// Accounts and groups

TEST_F(EntityRecordsTest, AccountRecordsOfEveryFormLandAsWritten)
{
    // storedOpening is the balance expected in the book, which can differ from the one in the
    // record. resent tells whether the GID should be marked for sending again because the record
    // came in the old format.
    struct Case {
        const char* what;
        QString gid;
        QString attributes;
        const char* entity;
        double storedOpening;
        qint64 group;
        bool resent;
    };
    // The old format shows by its missing groupID. Cases a2, a3 and a5 lack it, and they are the
    // ones expected to be resent. For a5 the limit comes off the balance once, 100 - 500 = -400,
    // while a4 has a groupID and keeps its 100.
    const Case cases[] = {
        {"switches missing: all on", "a1", "type='Cash' groupID='-1' opening_balance='10'", "CashAccount", 10, -1, false},
        {"old format, hidden", "a2", "type='Bank saving' hidden='1' opening_balance='5'", "BankSavingAccount", 5, TLAccountGroup::kHiddenGroupId, true},
        {"old format, no group", "a3", "type='Bank cheque' opening_balance='5'", "BankChequeAccount", 5, -1, true},
        {"credit shown as available credit", "a4", "type='Credit' groupID='-1' opening_balance='100' credit_limit='500' info_panel_mode='1'",
         "CreditCardAccount", 100, -1, false},
        // Older clients wrote the owed amount; the facade then takes the limit off once.
        {"credit, old format", "a5", "type='Credit' opening_balance='100' credit_limit='500' info_panel_mode='1'", "CreditCardAccount", -400, -1, true},
        {"investment", "a6", "type='Investment' groupID='-1' opening_balance='70' invType='IRA'", "InvestmentAccount", 70, -1, false},
    };
    std::vector<SyncCommandDTO> update;
    // Each record also carries the text (null) as its alert amount, which has to be read as no
    // amount at all.
    for (const Case& c : cases)
        update.push_back(command(0, 0, c.gid, accountRecord(c.gid, c.attributes + " alertBalanceFallUnderAmount='(null)'")));
    // No kind of account has this type name. The record is passed over, and the rest of the update
    // must still go through.
    update.push_back(command(0, 0, "a7", accountRecord("a7", "type='Savings account' groupID='-1'")));
    ASSERT_TRUE(apply(update));
    for (const Case& c : cases) {
        auto account = facade->getAccountWithGID(c.gid, user);
        ASSERT_TRUE(account) << c.what;
        EXPECT_EQ(account->entity()->name(), QString::fromLatin1(c.entity)) << c.what;
        // A missing balance becomes -1, which none of the cases expects, so it shows as a
        // mismatch.
        EXPECT_DOUBLE_EQ(account->openingBalance().value_or(-1), c.storedOpening) << c.what;
        EXPECT_EQ(account->groupID(), c.group) << c.what;
        // None of the records mentions these four switches, and an absent switch has to count as
        // on.
        EXPECT_TRUE(account->clearTransactionOnCreation() && account->includeInNetworth() && account->autoCategorizeOBTransactions() &&
                    account->autoCreateNewOBCategories())
            << c.what;
        // Either no value or a null one is accepted; what must not be there is a number made out
        // of the text.
        EXPECT_FALSE(account->valueForKey(QStringLiteral("alertBalanceFallUnderAmount")).isValid() &&
                     !account->valueForKey(QStringLiteral("alertBalanceFallUnderAmount")).isNull())
            << c.what;
        EXPECT_EQ(facade->objectsGIDsToForceResyncArray().contains(c.gid), c.resent) << c.what;
    }
    // Case a2 is hidden in the old way, by a flag of its own. Its place is now the hidden group,
    // so that group has to exist once the update is in.
    EXPECT_TRUE(facade->hiddenGroup());
    EXPECT_FALSE(facade->getAccountWithGID(QStringLiteral("a7"), user));
    EXPECT_EQ(std::dynamic_pointer_cast<InvestmentAccount>(facade->getAccountWithGID("a6", user))->type(), QStringLiteral("IRA"));
    // Nothing applied from the server is queued to go back.
    EXPECT_TRUE(queuedGIDs().isEmpty()) << queuedGIDs().join(',').toStdString();
}

TEST_F(EntityRecordsTest, AnIncomingAccountNamedLikeALocalOneRenamesTheGreaterGIDAndSendsTheRename)
{
    // The trailing space is deliberate: names are compared without it, so this account and the
    // incoming one called Cash count as duplicates.
    auto local = cheque(QStringLiteral("Cash "));
    // Fixed GIDs decide who keeps the name. m-local sorts before z-remote, so the incoming account
    // is the one to be renamed.
    local->setGID(QStringLiteral("m-local"));
    // Saved first, so that the local account's own entry in the queue is already part of the count
    // taken next.
    facade->saveData();
    const int before = int(SyncCommitQueue::orderedQueue(user).size());
    ASSERT_TRUE(apply({command(0, 0, "z-remote", accountRecord("z-remote", "type='Cash' groupID='-1'").replace("name='Acc z-remote'", "name='Cash'"))}));
    auto remote = facade->getAccountWithGID(QStringLiteral("z-remote"), user);
    ASSERT_TRUE(remote);
    EXPECT_EQ(local->name(), QStringLiteral("Cash"));
    // The expected name is built from the program's own localized format, so the test holds in
    // whatever language it runs.
    EXPECT_EQ(remote->name(), fillPlaceholders(LSTR(QStringLiteral("TEXT_FORMAT_DUPLICATE_ENTRY")), {QStringLiteral("Cash")}));
    const QStringList queued = queuedGIDs();
    // Exactly one entry more: the rename was made on this device, so the server has to hear of it,
    // while the rest of the record came from there.
    EXPECT_EQ(int(queued.size()), before + 1);
    EXPECT_TRUE(queued.contains(QStringLiteral("z-remote")));
}

TEST_F(EntityRecordsTest, AGroupTakesTheRecordsIdAndAccountsFollowIt)
{
    // The account names its group by the number 7 and not by the group's GID. The group must
    // therefore take over the number from its record and not receive a new one here.
    ASSERT_TRUE(apply({command(0, 11, "g-1", "<objectData objectGID='g-1' name='Trips' groupId='7' displayOrder='1' isCollapsed='1' groupCurrency='EUR'></objectData>"),
                       command(0, 0, "a-1", accountRecord("a-1", "type='Cash' groupID='7'"))}));
    auto group = facade->getAccountGroupWithGID(QStringLiteral("g-1"), user);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->groupId(), 7);
    EXPECT_TRUE(group->isCollapsed());
    EXPECT_EQ(group->accounts().size(), 1u);
    ASSERT_TRUE(apply({command(1, 11, "g-1", "<objectData objectGID='g-1' name='Travel' groupId='7' displayOrder='1' isCollapsed='0' groupCurrency='EUR'></objectData>")}, 3));
    // The pointer fetched before the second update shows the new name, so the change went to the
    // existing group and did not replace it.
    EXPECT_EQ(group->name(), QStringLiteral("Travel"));
    // A deletion carries no record; the GID alone has to be enough to find the group.
    ASSERT_TRUE(apply({command(2, 11, "g-1", QString())}, 4));
    EXPECT_FALSE(facade->getAccountGroupWithGID(QStringLiteral("g-1"), user));
}

// ---------------------------------------------------------------------------
// Categories

TEST_F(EntityRecordsTest, AFirstChildTakesItsParentsBookingsToOtherAndDuplicateNamesAreMadeDistinct)
{
    auto food = category(QStringLiteral("Food"));
    auto account = cheque();
    std::vector<std::shared_ptr<Transaction>> booked;
    // Three expenses booked directly on Food, which is allowed as long as it has no children.
    for (int i = 0; i < 3; ++i)
        booked.push_back(TransactionEntry().account(account).description(QString::number(i)).amount(10).date(day(2025, 1, 2)).split({food}, {10}).createWithdraw(*facade));
    facade->saveData();
    // Taken after the save, so that the growth checked below comes from the update alone.
    const size_t queuedBefore = SyncCommitQueue::orderedQueue(user).size();
    auto record = [&](const QString& gid, const QString& name) {
        return QStringLiteral("<objectData objectGID='%1' name='%2' imageFilename='x.png' displayOrder='0' parentCategoryGID='%3' type='1'></objectData>")
            .arg(gid, name, food->GID());
    };
    // Both children arrive in one update. Their names differ only in the spaces around them, so
    // the second has to count as a duplicate of the first.
    ASSERT_TRUE(apply({command(0, 7, "c-1", record("c-1", "Bakery")), command(0, 7, "c-2", record("c-2", " Bakery "))}));
    // With its first child Food no longer keeps bookings of its own. They move to a category
    // called Other under it, which is made when needed.
    auto other = facade->getOthersCategoryInCategory(food);
    ASSERT_TRUE(other);
    for (const auto& t : booked)
        EXPECT_EQ(t->mainCategory(), other);
    // The moves are this device's doing, so the three changed transactions have to go up. More
    // entries may come with them, hence at least three and not exactly.
    EXPECT_GE(SyncCommitQueue::orderedQueue(user).size(), queuedBefore + 3);
    auto second = std::dynamic_pointer_cast<TLCategory>(facade->getObjectWithGID(QStringLiteral("c-2")));
    ASSERT_TRUE(second);
    // The spaces are ignored in the comparison but kept in the new name, which is built from the
    // name as it arrived.
    EXPECT_EQ(second->name(), fillPlaceholders(LSTR(QStringLiteral("TEXT_FORMAT_DUPLICATE_ENTRY")), {QStringLiteral(" Bakery ")}));
}

// ---------------------------------------------------------------------------
// Transactions

TEST_F(EntityRecordsTest, TransactionRecordsCreateEveryKindWithTheirSignsAndLinks)
{
    auto account = cheque();
    auto savings = cheque(QStringLiteral("Savings"));
    auto food = category(QStringLiteral("Food"));
    // Gives Food a child, so that a record booking directly on Food meets the rule about Other.
    auto bread = category(QStringLiteral("Bread"), food);
    auto misc = category(QStringLiteral("Misc"));
    const QString a = account->GID();
    const QString when = dateText(day(2025, 5, 1));
    // Builds a transaction record on the first account. All six places are filled in one call, so
    // text inside the attributes or the children is not searched for placeholders again.
    auto tx = [&](const QString& gid, const QString& type, const QString& attributes, const QString& children = QString()) {
        return command(0, 1, gid,
                       QStringLiteral("<objectData objectGID='%1' type='%2' account_gid='%3' date='%4' status='1' %5>%6</objectData>")
                           .arg(gid, type, a, when, attributes, children));
    };
    // Order matters for the refund: the expenses it points to stand before it in the same update.
    ASSERT_TRUE(apply({
        tx("e-1", "Expense transaction", "amount='-40'",
           QStringLiteral("<categories><category objectGID='%1' name='Misc' amount='0'></category></categories>").arg(misc->GID())),
        tx("e-2", "Expense transaction", "amount='-12'",
           QStringLiteral("<categories><category objectGID='%1' name='Food' amount='-12'></category></categories>").arg(food->GID())),
        tx("e-3", "Expense transaction", "amount='-30'",
           QStringLiteral("<categories><category objectGID='nowhere' amount='-5'></category><category objectGID='%1' amount='0'></category></categories>")
               .arg(misc->GID())),
        tx("r-1", "Refund transaction", "amount='10'",
           "<withdrawTransactionsLinks><withdrawTransaction objectGID='e-1'></withdrawTransaction><withdrawTransaction objectGID='e-3'></withdrawTransaction></withdrawTransactionsLinks>"),
        tx("t-1", "Transfer withdaw transaction",
           QStringLiteral("amount='100' currencyExchangeRate='1' to_account_gid='%1' to_transaction_gid='t-1-in' default_desc='1'").arg(savings->GID())),
        // No readable date: not applied.
        command(0, 1, "n-1", QStringLiteral("<objectData objectGID='n-1' type='Expense transaction' account_gid='%1' date='soon' amount='-1'></objectData>").arg(a)),
        tx("i-1", "Transfer deposit transaction", "amount='5'"),
    }));
    auto e1 = facade->getTransactionWithGID(QStringLiteral("e-1"));
    ASSERT_TRUE(e1);
    EXPECT_DOUBLE_EQ(e1->amount(), -40);
    // The record gives its only category an amount of 0. The category then takes the whole -40, so
    // the split adds up to the transaction.
    EXPECT_EQ(e1->categoriesMoneyArray(), std::vector<double>{-40});
    auto e2 = facade->getTransactionWithGID(QStringLiteral("e-2"));
    ASSERT_TRUE(e2);
    // Food has a child, so the booking lands in the Other category under Food and not on Food
    // itself or on Bread.
    EXPECT_EQ(e2->mainCategory()->parentCategory(), food);
    EXPECT_NE(e2->mainCategory(), bread);
    // The book now differs from what the server sent for e-2, so the record is marked to be sent
    // again.
    EXPECT_TRUE(facade->objectsGIDsToForceResyncArray().contains(QStringLiteral("e-2")));
    auto e3 = facade->getTransactionWithGID(QStringLiteral("e-3"));
    ASSERT_TRUE(e3);
    // The category called nowhere is not in the book and its -5 is dropped. The one that remains
    // takes the full -30, not 0 or -25.
    EXPECT_EQ(e3->categoriesMoneyArray(), std::vector<double>{-30});
    auto refund = std::dynamic_pointer_cast<RefundTransaction>(facade->getTransactionWithGID(QStringLiteral("r-1")));
    ASSERT_TRUE(refund);
    // The record lists two expenses but one link is kept, the one to e-3, which is listed last.
    ASSERT_EQ(refund->withdrawTransactionsLinks().size(), 1u);
    EXPECT_EQ(refund->withdrawTransactionsLinks().front()->withdrawTransaction()->GID(), QStringLiteral("e-3"));
    auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(facade->getTransactionWithGID(QStringLiteral("t-1")));
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->recipientTransaction());
    // The receiving half is made from the same record, under the GID that the record gives for it,
    // so that both devices know it by the same one.
    EXPECT_EQ(out->recipientTransaction()->GID(), QStringLiteral("t-1-in"));
    // The record says 100 without a sign. On the paying side the amount is stored as -100, since
    // money leaves the account.
    EXPECT_DOUBLE_EQ(out->amount(), -100);
    EXPECT_EQ(out->recipientTransaction()->account<TLAccount>(), savings);
    // A date that cannot be read leaves out this record alone; the update around it has still
    // succeeded.
    EXPECT_FALSE(facade->getTransactionWithGID(QStringLiteral("n-1")));
    // A deposit half arriving by itself makes nothing. It comes into the book through the record
    // of its withdrawal, as t-1-in did.
    EXPECT_FALSE(facade->getTransactionWithGID(QStringLiteral("i-1")));
    // None of the applied records may stand in the queue, not even e-2: being marked for sending
    // again is kept apart from the queue.
    EXPECT_TRUE(queuedGIDs().filter(QRegularExpression("^(e|r|t)-")).isEmpty());
}

// A download of many records, read by several threads and applied one
// command a slice (each slice written before the next, the GIDs looked up
// against what the store held when it began): every record lands with its
// own values, one written in an earlier slice is found by a later one (a
// refund's expense), the reconciled mark as the record has it, and
// the user's first edit of a downloaded transaction goes up as a change of
// what was edited only.
TEST_F(EntityRecordsTest, ManyRecordsLandWithTheirValuesAndALaterEditSendsOnlyItsChange)
{
    auto account = cheque();
    auto misc = category(QStringLiteral("Misc"));
    const QString when = dateText(day(2025, 5, 1));
    constexpr int kExpenses = 300;
    std::vector<SyncCommandDTO> commands;
    // The values follow from the index, so each record can be checked by itself: x-0 has -1.25 and
    // is reconciled, x-1 has -2.25 and is not, and x-299 has -300.25. Chained arg calls fill the
    // lowest numbers first, so their order has to match the placeholders.
    for (int i = 0; i < kExpenses; ++i)
        commands.push_back(command(0, 1, QStringLiteral("x-%1").arg(i),
                                   QStringLiteral("<objectData objectGID='x-%1' type='Expense transaction' account_gid='%2' date='%3' status='1' "
                                                  "amount='-%4.25' desc='Item %1' reconciled='%5'><categories><category objectGID='%6' "
                                                  "amount='0'></category></categories></objectData>")
                                       .arg(i)
                                       .arg(account->GID(), when)
                                       .arg(i + 1)
                                       .arg(i % 3 == 0 ? 1 : 0)
                                       .arg(misc->GID())));
    // The refund comes last and points to x-4, which by then was written many slices earlier. It
    // has to be found although it was not in the store when the update began.
    commands.push_back(command(0, 1, QStringLiteral("x-back"),
                               QStringLiteral("<objectData objectGID='x-back' type='Refund transaction' account_gid='%1' date='%2' status='1' "
                                              "amount='2'><withdrawTransactionsLinks><withdrawTransaction objectGID='x-4'></withdrawTransaction>"
                                              "</withdrawTransactionsLinks></objectData>")
                                   .arg(account->GID(), when)));
    SyncUpdateEnvironment env = synctest::inlineEnvironment();
    // With no time allowed for it, a slice ends after a single command, the hardest case for links
    // between records.
    env.sliceMilliseconds = 0;
    ASSERT_TRUE(engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), user, 1, 2, false, env));

    for (int i = 0; i < kExpenses; ++i) {
        SCOPED_TRACE(i);
        auto t = facade->getTransactionWithGID(QStringLiteral("x-%1").arg(i));
        ASSERT_TRUE(t);
        // Quarters are exact in binary, so the amounts suffer no rounding on the way.
        EXPECT_DOUBLE_EQ(t->amount(), -(i + 1.25));
        EXPECT_EQ(t->desc(), QStringLiteral("Item %1").arg(i));
        EXPECT_EQ(t->reconciled(), i % 3 == 0);
        EXPECT_EQ(t->mainCategory(), misc);
    }
    auto refund = std::dynamic_pointer_cast<RefundTransaction>(facade->getTransactionWithGID(QStringLiteral("x-back")));
    ASSERT_TRUE(refund);
    ASSERT_EQ(refund->withdrawTransactionsLinks().size(), 1u);
    EXPECT_EQ(refund->withdrawTransactionsLinks().front()->withdrawTransaction()->GID(), QStringLiteral("x-4"));
    EXPECT_TRUE(queuedGIDs().filter(QRegularExpression("^x-")).isEmpty());

    // x-0 arrived as reconciled, since 0 divides by 3, so taking the mark off is a real change and
    // has to be queued.
    auto first = facade->getTransactionWithGID(QStringLiteral("x-0"));
    const size_t before = SyncCommitQueue::orderedQueue(user).size();
    facade->setTransactionReconciled(first, false);
    const auto queued = SyncCommitQueue::orderedQueue(user);
    ASSERT_EQ(queued.size(), before + 1);
    // A new change goes to the end of the ordered queue, so the last entry is this edit.
    const auto& edit = queued.back();
    EXPECT_EQ(edit->objectGID(), QStringLiteral("x-0"));
    // The edit goes up as a difference. A full record would overwrite what another device changed
    // in the meantime in fields the user did not touch.
    EXPECT_EQ(edit->objectXMLDataType(), int(SyncDataType::Diff));
    EXPECT_TRUE(edit->objectXMLData().contains(QStringLiteral("reconciled='0'"))) << edit->objectXMLData().toStdString();
    // The description was not edited, so its text must not travel with the change.
    EXPECT_FALSE(edit->objectXMLData().contains(QStringLiteral("Item 0"))) << edit->objectXMLData().toStdString();
}

TEST_F(EntityRecordsTest, ImagesFollowTheRecordByNameAndForeignPathsAreRefused)
{
    const QString images = testsupport::freshFolder(QStringLiteral("record-images"));
    // The pictures folder is a setting for the whole process, so it points to a fresh folder here
    // and is put back at the end of the test.
    Image::setImagesDirectory(images);
    auto account = cheque();
    // Two values are filled now and the third placeholder stays open, so each update below can put
    // in its own list of pictures.
    const QString base = QStringLiteral("<objectData objectGID='x-1' type='Expense transaction' account_gid='%1' date='%2' amount='-5' status='1'>"
                                        "<images>%3</images></objectData>")
                             .arg(account->GID(), dateText(day(2025, 6, 1)));
    auto img = [](const QString& name) { return QStringLiteral("<image url='%1'></image>").arg(name); };
    // Two plain names and three that are not: one climbing out of the folder, one in a subfolder
    // and the bare parent folder. A record comes from outside, so its names must not be able to
    // lead to files elsewhere on the disk.
    ASSERT_TRUE(apply({command(0, 1, "x-1", base.arg(img("a.jpg") + img("b.jpg") + img("../../evil.jpg") + img("sub/c.jpg") + img("..")))}));
    auto t = facade->getTransactionWithGID(QStringLiteral("x-1"));
    ASSERT_TRUE(t);
    auto names = [&] {
        QStringList out;
        for (const auto& i : t->images())
            out << i->imageUrlStr();
        out.sort();
        return out;
    };
    // The refused names are dropped one by one; the transaction and its two good pictures stay.
    EXPECT_EQ(names(), (QStringList{"/Images/a.jpg", "/Images/b.jpg"}));
    // Pictures not here yet are queued for fetching from the receipts storage.
    const auto queued = engine->receipts().loadReceiptsSyncQueue().value_or(ReceiptsQueue());
    // The queue is keyed by the full local path where each picture is to be put. The refused names
    // must not appear here either, or they would be fetched later.
    EXPECT_EQ(queued.keys(), (QStringList{images + "/a.jpg", images + "/b.jpg"}));
    EXPECT_EQ(queued.value(images + "/a.jpg"), quint32(ReceiptSyncOperation::Download));
    // Puts the two files in place as if they had been fetched, so that the next update has
    // something to keep and something to delete.
    for (const char* name : {"a.jpg", "b.jpg"}) {
        QFile f(images + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
    // The list in a record is the whole truth: b.jpg stays, c.jpg is new, and a.jpg is no longer
    // named, so it goes together with its file.
    ASSERT_TRUE(apply({command(1, 1, "x-1", base.arg(img("b.jpg") + img("c.jpg")))}, 3));
    EXPECT_EQ(names(), (QStringList{"/Images/b.jpg", "/Images/c.jpg"}));
    EXPECT_FALSE(QFile::exists(images + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(QFile::exists(images + QStringLiteral("/b.jpg")));
    ASSERT_TRUE(apply({command(1, 1, "x-1", base.arg(QString()))}, 4));
    // An empty list takes all pictures away; it does not mean that nothing was said about them.
    EXPECT_TRUE(names().isEmpty());
    Image::setImagesDirectory(QString());
}

// ---------------------------------------------------------------------------
// Budgets, cards, scheduled transactions

TEST_F(EntityRecordsTest, PlanningRecordsApplyTheirRules)
{
    auto account = cheque();
    auto rent = category(QStringLiteral("Rent"));
    // A local budget called Food, there so that the incoming one called Food with a space after it
    // meets the rule for duplicate names.
    BudgetFields local;
    local.name = QStringLiteral("Food");
    local.currencyName = QStringLiteral("USD");
    local.accountsToMonitor = {account};
    local.startDate = day(2025, 1, 1);
    local.endDate = day(2025, 2, 1);
    ASSERT_TRUE(FacadeBudgets::shared()->createBudgetForUser(user, local));
    // The template has the word null as its tags and a second account that does not exist here.
    // Neither may stop the budget from being made.
    const QString budget = QStringLiteral("<objectData objectGID='%1' name='%2' openingBalance='300' currencyName='USD' isRepeatable='0' "
                                          "startDate='%3' endDate='%4' tagsPredicateToMonitor='null'><categories></categories>"
                                          "<accounts><account objectGID='%5'></account><account objectGID='gone'></account></accounts></objectData>");
    // Its split says 50 while the transaction says -50, and one of its two executed dates is
    // empty, so each rule checked below has something to work on.
    const QString scheduled = QStringLiteral("<objectData objectGID='%1' type='%2' desc='Rent' amount='-50' currencyName='USD' isRepeatable='1' "
                                             "duration='1' durationUnits='8' accountGID='%3' firstExecuteDate='%4' lastExecuteDate='%5' "
                                             "executesCount='2'><categories><category objectGID='%6' amount='50'></category></categories>"
                                             "<executedDates><executedDate date='%4'></executedDate><executedDate date=''></executedDate>"
                                             "</executedDates></objectData>");
    const QString first = dateText(day(2025, 1, 5));
    // All four records go in as one update. That it succeeds although s-2 cannot be made shows
    // that an unknown type is passed over and does not fail the rest.
    ASSERT_TRUE(apply({
        command(0, 2, "b-1", budget.arg("b-1", "Food ", dateText(day(2025, 1, 1)), dateText(day(2025, 3, 1)), account->GID())),
        command(0, 3, "s-1", scheduled.arg("s-1", "Scheduled Expense transaction", account->GID(), first, "1970-01-01 00:00:00 +0000", rent->GID())),
        command(0, 3, "s-2", scheduled.arg("s-2", "Scheduled Credit transaction", account->GID(), first, "(null)", rent->GID())),
        command(0, 12, "k-1", QStringLiteral("<objectData objectGID='k-1' type='1' number='4000123412341234' holder_name='B' ccv_code='999' "
                                             "image_url='../../etc/card.jpg' account_gid='%1' display_order='2'></objectData>").arg(account->GID())),
    }));
    auto b = std::dynamic_pointer_cast<Budget>(facade->getObjectWithGID(QStringLiteral("b-1")));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->name(), fillPlaceholders(LSTR(QStringLiteral("TEXT_FORMAT_DUPLICATE_ENTRY")), {QStringLiteral("Food ")}));
    // The record names no icon, so the budget gets the standard one.
    EXPECT_EQ(b->storedIconFileName(), QStringLiteral("tl2_category_icon_260"));
    EXPECT_TRUE(b->tagsPredicateToMonitor().isEmpty());
    // The account called gone is left out and the known one is kept.
    EXPECT_EQ(b->accountsToMonitor().size(), 1u);
    auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(facade->getObjectWithGID(QStringLiteral("s-1")));
    ASSERT_TRUE(s);
    // The start of 1970 stands for never run. Taken as a real date, it would make the schedule
    // look decades behind.
    EXPECT_FALSE(s->lastExecuteDate());
    EXPECT_EQ(s->executesCount(), 2);
    // The empty date is skipped, so one of the two entries is left.
    EXPECT_EQ(s->executedTransactionsDatesArray().size(), 1u);
    ASSERT_EQ(s->categoriesMoneyArray().size(), 1u);
    // The split takes the sign of the transaction: 50 in the record becomes -50 beside an amount
    // of -50.
    EXPECT_DOUBLE_EQ(s->categoriesMoneyArray().front(), -50);
    // No scheduled transaction has this type, so nothing is made for the record.
    EXPECT_FALSE(facade->getObjectWithGID(QStringLiteral("s-2")));
    auto card = std::dynamic_pointer_cast<CreditCard>(facade->getObjectWithGID(QStringLiteral("k-1")));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->account(), account);
    EXPECT_EQ(card->number(), QStringLiteral("4000123412341234"));
    // What is stored must differ from the number itself, which is given in the clear only through
    // number().
    EXPECT_NE(card->storedNumber(), card->number());
    // Only the last part of the path is kept, so a record cannot point a card's picture at a file
    // outside the program's own folder.
    EXPECT_EQ(card->imageURL(), QStringLiteral("card.jpg"));
}

TEST_F(EntityRecordsTest, ARecordWhoseSubsystemIsAbsentFailsTheWholeUpdate)
{
    auto account = cheque();
    // Another scheduled-transactions part stands in: the facade's own is gone.
    class StandIn : public ScheduledTransactionsSubsystem {
    public:
        void updateDueCounts() override {}
        void onScheduledTransactionsHandlerTimer() override {}
        QStringList repairLastExecuteDates() override { return {}; }
        void clearLastExecuteDates() override {}
    };
    FacadeSubsystems::setScheduledTransactions(std::make_shared<StandIn>());
    // Kept to show below that the failed update did not move the user on to revision 9.
    const qint64 revision = user->syncRevision();
    // The payee's record is good and stands first, so it is the one that would remain if the
    // update were applied by halves.
    EXPECT_FALSE(apply({command(0, 8, "p-1", "<objectData objectGID='p-1' name='Kept back'></objectData>"),
                        command(0, 3, "s-9", QStringLiteral("<objectData objectGID='s-9' type='Scheduled Expense transaction' amount='-5' "
                                                            "accountGID='%1' firstExecuteDate='%2'></objectData>")
                                                 .arg(account->GID(), dateText(day(2025, 1, 1))))},
                       9));
    // With the revision left where it was, the same update can be fetched and applied again later.
    // Had it moved, the scheduled transaction would be lost to this device.
    EXPECT_EQ(user->syncRevision(), revision);
    // The payee is taken back as well, although nothing was wrong with its own record.
    EXPECT_FALSE(facade->fetchPayeeWithName(QStringLiteral("Kept back"), user));
}

// ---------------------------------------------------------------------------
// Settings and saved reports

TEST_F(EntityRecordsTest, SettingsRecordsOverwriteTheUsersSettingsAndThePin)
{
    auto settings = std::dynamic_pointer_cast<AppSettings>(user->appSettings());
    ASSERT_TRUE(settings);
    // Fills in the settings first, so that the record written from them is complete and can serve
    // as the pattern for the incoming one.
    settings->configure();
    const QString written = settings->objectDataXML();
    EXPECT_EQ(xmllintComplaints(written), QString()) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("<customFormOptions><option optionName="))) << written.toStdString();
    QString incoming = written;
    // The incoming record is this device's own with a few attributes changed, so any difference
    // found later comes from those. The patterns reach to the closing quote and replace the value
    // whatever it was.
    incoming.replace(QRegularExpression(QStringLiteral("objectGID='[^']*'")), QStringLiteral("objectGID='set-remote'"));
    incoming.replace(QRegularExpression(QStringLiteral("budgetTransactionsPanel1Mode='[^']*'")), QStringLiteral("budgetTransactionsPanel1Mode='3'"));
    incoming.replace(QRegularExpression(QStringLiteral("budgetTransactionsPanel2Mode='[^']*'")), QStringLiteral("budgetTransactionsPanel2Mode='3'"));
    // The pattern takes the space in front too, so the attribute vanishes altogether and is not
    // merely empty.
    incoming.replace(QRegularExpression(QStringLiteral(" showRunningBalance='[^']*'")), QString());
    incoming.replace(QRegularExpression(QStringLiteral("defaultCurrency='[^']*'")), QStringLiteral("defaultCurrency='CHF'"));
    // Switched on here, so that the test can tell an absent attribute read as off from one that
    // was simply ignored.
    settings->setShowRunningBalance(true);
    ASSERT_TRUE(apply({command(1, 6, "set-remote", incoming),
                       command(1, 9, "pin", "<objectData objectGID='x_protection_password' key='protectionPassword' value='4321' enabled='1'></objectData>")}));
    // A user has one settings object. The record finds it although the GIDs differ, and the object
    // then takes over the GID from the record.
    EXPECT_EQ(settings->GID(), QStringLiteral("set-remote"));
    EXPECT_EQ(settings->defaultCurrency(), QStringLiteral("CHF"));
    EXPECT_EQ(settings->budgetTransactionsPanel1Mode(), 3);
    // Both panels arrived as 3. The first keeps that mode, while the second does not take it and
    // ends up as 0.
    EXPECT_EQ(settings->budgetTransactionsPanel2Mode(), 0);
    EXPECT_FALSE(settings->showRunningBalance());
    // A plain PIN from an older writer is kept only as its verifier.
    EXPECT_TRUE(pin_verifier::matches(QStringLiteral("4321"), user->storedProtectionPassword()));
    EXPECT_TRUE(user->touchIDEnabled());
}

// A record's change of the user defaults (a PIN resets the attempts left)
// is seen in this process at once, but reaches the defaults file only as
// the update ends: the turns that apply the records never wait for the disk.
TEST_F(EntityRecordsTest, ARecordsChangeOfTheDefaultsReachesTheirFileAsTheUpdateEnds)
{
    // Starts from 2, which differs from the 10 that a new PIN sets, so the old and the new value
    // can be told apart in both places.
    facade->setWrongPasswordAttemptCountLeft(2);
    const QString path = UserDefaults::standardUserDefaults()->filePath();
    // Reads the file anew each time and goes past the values held in memory. It gives -1 when the
    // file cannot be opened or has no such entry, so neither can pass for a real count.
    auto attemptsInFile = [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return qint64(-1);
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("PASSWORD_PROTECTION_ATTEMPTS_COUNT")).toInteger(-1);
    };
    // Outside an update the change is in the file at once. This is the state from which the delay
    // is measured.
    ASSERT_EQ(attemptsInFile(), 2);
    SyncUpdateEnvironment env = synctest::inlineEnvironment();
    std::vector<std::pair<int, qint64>> whileApplying;  // in this process, in the file
    // Called after a command has been applied while the update is still open, the moment at which
    // memory and file should differ.
    env.commandApplied = [&](qint64) { whileApplying.emplace_back(facade->wrongPasswordAttemptCountLeft(), attemptsInFile()); };
    std::vector<SyncCommandDTO> update{
        command(1, 9, "pin", "<objectData objectGID='x_protection_password' key='protectionPassword' value='4321' enabled='1'></objectData>")};
    ASSERT_TRUE(engine->applier().syncUpdateDataWithSyncCommands(std::move(update), user, 1, 2, false, env));
    // One command gives one pair: 10 in this process and still 2 in the file.
    EXPECT_EQ(whileApplying, (std::vector<std::pair<int, qint64>>{{10, 2}}));
    EXPECT_EQ(attemptsInFile(), 10);
    EXPECT_EQ(facade->wrongPasswordAttemptCountLeft(), 10);
}

TEST_F(EntityRecordsTest, ASavedReportArrivesWithKnownFiltersOnlyAndLaterEditsReachIt)
{
    auto food = category(QStringLiteral("Food"));
    // Builds a report record with two filters: one of a known kind, and one whose class names
    // something that is no filter at all and whose tag is in capitals. The second stands for a
    // record that tries to have an arbitrary class made from its name.
    auto record = [&](const QString& name, const QString& type) {
        return QStringLiteral("<objectData objectGID='rep-1' name='%1' predefinedReportType='%2' creationDate='' currencyName='USD' "
                              "mainDataType='1' chartType='1' chartOptions='0' predefinedDatesPeriod='3' fromDate='' toDate='' "
                              "breakdownPeriod='8' includeSheduledTransactions='1' reportSortingType='default'>\n<filters>\n"
                              "<filter class='TransactionsFilterByCategories'>\n<filterObjects>\n"
                              "<filterObject class='string' value='%3'></filterObject>\n</filterObjects>\n</filter>\n"
                              "<FILTER class='QProcess'>\n<filterObjects>\n<filterObject class='string' value='/bin/sh'></filterObject>\n"
                              "</filterObjects>\n</FILTER>\n</filters>\n</objectData>\n")
            .arg(name, type, food->GID());
    };
    ASSERT_TRUE(apply({command(0, 10, "rep-1", record("Spending", "10"))}));
    auto report = std::dynamic_pointer_cast<CustomReport>(facade->getObjectWithGID(QStringLiteral("rep-1")));
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->isReportSaved());
    // The report type 10 of the record is kept here as 7, and the chart type 1 as 2. The report
    // then differs from what was sent, which is why its GID is marked to be sent again.
    EXPECT_EQ(report->predefinedReportType(), 7);
    EXPECT_EQ(report->chartType(), 2);
    EXPECT_TRUE(facade->objectsGIDsToForceResyncArray().contains(QStringLiteral("rep-1")));
    // One filter is left. The unknown class is passed over, and the report still arrives with the
    // rest.
    ASSERT_EQ(report->filtersArray().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<TransactionsFilterByCategories>(report->filtersArray().front()));
    // A change on the other device reaches the existing report.
    ASSERT_TRUE(apply({command(1, 10, "rep-1", record("Food spending", "3"))}, 3));
    // The pointer from before the update shows the new name, so the report was changed in place
    // and whoever holds it sees the edit.
    EXPECT_EQ(report->name(), QStringLiteral("Food spending"));
    // Type 3 needs no conversion and is kept as it came.
    EXPECT_EQ(report->predefinedReportType(), 3);
    ASSERT_TRUE(apply({command(2, 10, "rep-1", QString())}, 4));
    EXPECT_FALSE(facade->getObjectWithGID(QStringLiteral("rep-1")));
}

} // namespace

} // namespace entity_records_test
