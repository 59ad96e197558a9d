// Every transaction kind: inserted with its GID and creation date, saved and
// reopened unchanged, and written as its exact record.
#include "ModelTestSupport.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "core/foundation/XMLReader.h"

#include <gtest/gtest.h>

namespace {

// Parses the object's record back into a map of its root element, so the tests can ask for
// attributes by name instead of searching text. EXPECT_TRUE does not stop the caller: a record
// that fails to parse marks the test failed, prints the text and comes back as an empty map.
QVariantMap recordOf(const std::shared_ptr<SyncObject>& o)
{
    auto d = XMLReader::dictionaryForXMLString(o->objectDataXML());
    EXPECT_TRUE(d.has_value()) << o->objectDataXML().toStdString();
    return d ? d->value(QStringLiteral("objectData")).toMap() : QVariantMap();
}

// Tells attributes from child elements by the type of the parsed value, since only attributes
// arrive as QString. An expense has 21 attributes and three child lists, and the count is 21.
int attributeCount(const QVariantMap& node)
{
    int n = 0;
    for (auto it = node.begin(); it != node.end(); ++it)
        if (it->typeId() == QMetaType::QString)
            ++n;
    return n;
}

// Child element names in the order they appear in the record.
QStringList childOrder(const QString& xml)
{
    QStringList out;
    // The order of this list does not matter, because the positions found below decide the result.
    // A child element missing here would go unnoticed by the tests that use the function.
    for (const char* name : {"withdrawTransactionsLinks", "categories", "images", "tags_list"}) {
        // Looks for the bare opening tag, so an element that gained attributes would no longer
        // match.
        const int at = xml.indexOf(QStringLiteral("<%1>").arg(QLatin1String(name)));
        // The position is padded to six digits so that sorting as text is sorting by number:
        // "000950:images" comes before "001020:tags_list", while unpadded "1020" would sort before
        // "950". This holds for records shorter than a million characters.
        if (at >= 0)
            out << QStringLiteral("%1:%2").arg(at, 6, 10, QLatin1Char('0')).arg(QLatin1String(name));
    }
    out.sort();
    // Cuts the prefix off again: six digits and the colon make seven characters. A different
    // padding width above needs a different number here.
    for (QString& s : out)
        s = s.mid(7);
    return out;
}

// A store filled with one of each object a transaction can point to, and two budgets for a
// transfer between them. The store is declared first, so it is built before the objects and
// destroyed after the pointers to them are released. Each test passes its own store name.
struct Book {
    ModelStore store;
    std::shared_ptr<TLAccount> cash, bank;
    std::shared_ptr<Payee> payee;
    std::shared_ptr<TLCategory> food;
    std::shared_ptr<Tag> tag;
    std::shared_ptr<Budget> b1, b2;

    explicit Book(const QString& name) : store(name)
    {
        auto& c = store.ctx();
        cash = c.insertNewObject<TLAccount>();
        cash->setName("Cash");
        bank = c.insertNewObject<TLAccount>();
        bank->setName("Bank");
        payee = c.insertNewObject<Payee>();
        // The spaces around the name are deliberate: the record must carry it trimmed, while
        // descriptionOnPayeeCategory must return it untouched.
        payee->setName("  Corner Shop  ");
        food = c.insertNewObject<TLCategory>();
        food->setName("Food");
        tag = c.insertNewObject<Tag>();
        tag->setName("trip");
        b1 = c.insertNewObject<Budget>();
        b2 = c.insertNewObject<Budget>();
    }
    // Inserts a transaction of kind T with an amount, the description "d" and status 1, and leaves
    // account, payee, date and notes unset. Tests rely on those gaps, for instance when they
    // expect an empty date or payeeName.
    template <typename T>
    std::shared_ptr<T> add(double amount)
    {
        auto t = store.ctx().insertNewObject<T>();
        t->setAmount(amount);
        t->setDesc(QStringLiteral("d"));
        t->setStatus(1);
        return t;
    }
    // Gives the transaction one line in the Food category, numbered 0. The amount is passed as it
    // is; an expense negates it when writing its record, so split(e, 30) reads amount='-30' there,
    // while a refund's 20 stays 20.
    void split(const std::shared_ptr<Transaction>& t, double amount)
    {
        auto line = store.ctx().insertNewObject<CategoryAssigment>();
        line->setCategory(food);
        line->setAmount(amount);
        line->setAssigmentNumber(0);
        line->setTransaction(t);
    }
};

} // namespace

// Runs one object of each kind through a table of expected type text, type code, attribute count
// and child order. The objects carry only what add sets, so the counts also show that unset values
// are still written as attributes.
TEST(TransactionRecords, EveryKindWritesItsAttributesTypeAndChildLists)
{
    Book b(QStringLiteral("records-kinds"));
    // The pointer is to the base class, so the checks in the loop go through the same calls for
    // every kind.
    struct Case {
        std::shared_ptr<Transaction> t;
        const char* type;
        int code;
        int attributes;
        QStringList children;
    };
    auto expense = b.add<WithdrawTransaction>(-250);
    auto income = b.add<DepositTransaction>(100);
    auto refund = b.add<RefundTransaction>(20);
    auto adjust = b.add<ReconcileTransaction>(-0.5);
    auto out = b.add<TransferWithdrawTransaction>(-250);
    auto in = b.add<TransferDepositTransaction>(250);
    auto budget = b.add<TransferBudgetTransaction>(75);
    // The child lists of the kinds that have categories, in the order they must be written. A
    // refund puts its links in front of them; reconciles and budget transfers have no categories
    // list.
    const QStringList full{"categories", "images", "tags_list"};
    // The type code alone does not identify a kind: 2 stands for both the expense and this
    // reconcile, and 4 for both transfer legs. The type text does, and it is compared letter for
    // letter.
    const std::vector<Case> cases = {
        {expense, "Expense transaction", 2, 21, full},
        {income, "Income transaction", 1, 21, full},
        {refund, "Refund transaction", 8, 19, QStringList{"withdrawTransactionsLinks"} + full},
        {adjust, "Reconcile transaction", 2, 14, {"images", "tags_list"}},
        {out, "Transfer withdaw transaction", 4, 19, full},
        {in, "Transfer deposit transaction", 4, 19, full},
        {budget, "Transfer budget transaction", 16, 14, {"images", "tags_list"}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.t->GID().isEmpty()) << c.type;
        EXPECT_TRUE(c.t->objectCreationDate().has_value()) << c.type;
        EXPECT_EQ(c.t->syncObjectType(), 1) << c.type;
        EXPECT_EQ(c.t->type(), c.code) << c.type;
        const QVariantMap r = recordOf(c.t);
        EXPECT_EQ(attributeCount(r), c.attributes) << c.type;
        EXPECT_EQ(r.value("type").toString(), QString::fromLatin1(c.type));
        EXPECT_EQ(r.value("objectGID").toString(), c.t->GID());
        EXPECT_EQ(childOrder(c.t->objectDataXML()), c.children) << c.type;
        // The two spaces after the element name belong to the expected text; a parser would not
        // notice them, so the raw string is checked.
        EXPECT_TRUE(c.t->objectDataXML().startsWith(QStringLiteral("<objectData  objectGID='"))) << c.type;
    }
    // A leaving transfer leg holds -250 but writes 250, while an expense of the same amount keeps
    // its sign.
    EXPECT_EQ(recordOf(out).value("amount").toString(), QStringLiteral("250"));
    EXPECT_EQ(recordOf(expense).value("amount").toString(), QStringLiteral("-250"));
    // add has set status 1 on the reconcile as well, so this shows that the kind leaves the value
    // out of its record, not that it was unset.
    EXPECT_FALSE(recordOf(adjust).contains("status"));
    EXPECT_FALSE(recordOf(adjust).contains("payeeName"));
    EXPECT_FALSE(recordOf(budget).contains("account_gid"));
    EXPECT_FALSE(recordOf(budget).contains("payeeName"));
    // Asking for the base entity must return the objects of all the kinds derived from it. save
    // has not been called here, so the fetch has to find them without it.
    EXPECT_EQ(b.store.ctx().fetch<Transaction>(FetchRequest("Transaction")).size(), cases.size());
}

// Follows single values from setter to record text, then the links between objects from both of
// their ends. The raw text is searched where escaping, spacing or order matters, and the parsed
// map is used where only the value does.
TEST(TransactionRecords, ValuesLinksAndTheirFallbacks)
{
    Book b(QStringLiteral("records-values"));
    auto e = b.add<WithdrawTransaction>(-40);
    e->setAccount(b.cash);
    e->setPayee(b.payee);
    // Holds the five characters XML escapes, plus a newline, a tab and a carriage return. The
    // newline must come out as &#10;, the tab as itself, and the carriage return must vanish, so
    // "\rI" ends as "I".
    e->setDesc(QStringLiteral("a&b<c>d\"e'f\ng\th\rI"));
    // Date counts seconds from the start of 1970, so this is 365 days later. The expected text is
    // built below with the same helper, which keeps the check independent of the time zone.
    e->setDate(Date(86400 * 365.0));
    // Set as a positive number on an expense of -40, so the record must show it as -35.
    e->setOriginalAmount(35);
    e->addTagsObject(b.tag);
    b.split(e, 30);
    auto img = b.store.ctx().insertNewObject<Image>();
    // Only the file name may reach the record: the folder part is dropped and the space in
    // "receipt 1.jpg" stays.
    img->setImageUrlStr("file:///somewhere/receipt 1.jpg");
    img->setTransaction(e);
    const QString xml = e->objectDataXML();
    // The leading and trailing spaces in the searched texts make them match a whole attribute;
    // without the first, a longer name ending the same way would match too.
    EXPECT_TRUE(xml.contains(QStringLiteral(" desc='a&amp;b&lt;c&gt;d&quot;e&apos;f&#10;g\thI' "))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral(" payeeName='Corner Shop' ")));
    EXPECT_TRUE(xml.contains(QStringLiteral(" account_gid='%1' ").arg(b.cash->GID())));
    EXPECT_TRUE(xml.contains(QStringLiteral(" original_amount='-35' ")));
    EXPECT_TRUE(xml.contains(QStringLiteral(" date='%1' ").arg(DateHelper::dateToSyncString(Date(86400 * 365.0)))));
    // The date is unset, and the attribute must still be there with an empty value.
    EXPECT_TRUE(xml.contains(QStringLiteral(" markedAsNewSinceDate='' ")));
    EXPECT_TRUE(xml.contains(QStringLiteral(" objectCreationDate1970='%1' ").arg(SyncObject::xmlValue(e->objectCreationDate()->timeIntervalSince1970())))) << xml.toStdString();
    // Matching the end of the record fixes three things at once: the order of the lists, their
    // contents, and that nothing follows them. The amount is the 30 given to split, negated.
    EXPECT_TRUE(xml.endsWith(QStringLiteral("><categories><category objectGID='%1' name='Food' amount='-30'></category></categories>"
                                            "<images><image url='receipt 1.jpg'></image></images>"
                                            "<tags_list><tag objectGID='%2'></tag></tags_list></objectData>")
                                 .arg(b.food->GID(), b.tag->GID())))
        << xml.toStdString();
    EXPECT_FALSE(xml.contains(QStringLiteral("fee=")));
    // Original amount follows the sign of the amount.
    e->setAmount(40);
    // The 35 was stored under a negative amount and was written as -35. Once the amount is 40 it
    // reads as positive, without being set again.
    EXPECT_DOUBLE_EQ(e->originalAmount(), 35);
    // The sign passed in is ignored: -35 on a transaction of 40 still reads as 35.
    e->setOriginalAmount(-35);
    EXPECT_DOUBLE_EQ(e->originalAmount(), 35);
    // The account GID outlives the link.
    const QString cashGID = b.cash->GID();
    // Clearing the account must not empty account_gid, so the record still says where the
    // transaction belonged.
    e->setAccount(nullptr);
    EXPECT_TRUE(e->objectDataXML().contains(QStringLiteral(" account_gid='%1' ").arg(cashGID)));

    // Transfer legs name each other and flag the generated description.
    auto out = b.add<TransferWithdrawTransaction>(-10);
    auto in = b.add<TransferDepositTransaction>(10);
    out->setAccount(b.cash);
    in->setAccount(b.bank);
    out->setRecipientAccount(b.bank);
    in->setSenderAccount(b.cash);
    // Only the leaving leg is given its partner; the arriving leg must learn of it through the
    // inverse link, which the next check and the record of the arriving leg both depend on.
    out->setRecipientTransaction(in);
    EXPECT_EQ(in->senderTransaction(), out);
    // Builds the text from the localized pattern, so the check holds in any language. The name
    // filled in must be that of the recipient account, Bank, for the description to count as
    // generated.
    QString generated = LSTR(QStringLiteral("TRANSFER_TO_A"));
    generated.replace(QStringLiteral("%@"), QStringLiteral("Bank"));
    out->setDesc(generated);
    auto outRec = recordOf(out);
    EXPECT_EQ(outRec.value("default_desc").toString(), QStringLiteral("1"));
    EXPECT_EQ(outRec.value("to_account_gid").toString(), b.bank->GID());
    EXPECT_EQ(outRec.value("to_transaction_gid").toString(), in->GID());
    EXPECT_EQ(recordOf(in).value("to_transaction_gid").toString(), out->GID());
    // Any other text turns the flag back to 0, since it is worked out from the description as it
    // stands.
    out->setDesc("my own text");
    EXPECT_EQ(recordOf(out).value("default_desc").toString(), QStringLiteral("0"));
    // A missing other side writes empty texts.
    auto lonely = b.add<TransferDepositTransaction>(5);
    EXPECT_EQ(recordOf(lonely).value("to_transaction_gid").toString(), QString());

    // A refund lists one element per linked expense.
    auto refund = b.add<RefundTransaction>(15);
    auto e2 = b.add<WithdrawTransaction>(-60);
    // Each pair is joined by a link object of its own, so one refund can cover several expenses.
    // The record must list them in the order they were linked.
    for (const auto& w : {e, e2}) {
        auto link = b.store.ctx().insertNewObject<WithdrawRefundTransactionLink>();
        link->setWithdrawTransaction(w);
        link->setRefundTransaction(refund);
    }
    const QString r = refund->objectDataXML();
    EXPECT_TRUE(r.contains(QStringLiteral("<withdrawTransactionsLinks><withdrawTransaction objectGID='%1'></withdrawTransaction>"
                                          "<withdrawTransaction objectGID='%2'></withdrawTransaction></withdrawTransactionsLinks>")
                               .arg(e->GID(), e2->GID())))
        << r.toStdString();
    // The same link seen from the expense: it counts one refund, although the refund has two
    // expenses.
    EXPECT_EQ(e->refundTransactionsLinksCount(), 1u);
    auto empty = b.add<RefundTransaction>(1);
    // With no links the element is still written, empty, so that a reader can tell an empty list
    // from a missing one.
    EXPECT_TRUE(empty->objectDataXML().contains(QStringLiteral("<withdrawTransactionsLinks></withdrawTransactionsLinks>")));

    // The budget transfer names its budgets.
    auto bt = b.add<TransferBudgetTransaction>(75);
    bt->setBudgetFrom(b.b1);
    bt->setBudgetTo(b.b2);
    EXPECT_EQ(recordOf(bt).value("budgetFrom_gid").toString(), b.b1->GID());
    // setBudgetTo was called on the transaction alone; the budget must list it through the inverse
    // relation, read here by its key.
    EXPECT_EQ(b.b2->valueForKey("transferBudgetTransactionTo").toList().size(), 1);
}

// Compares record texts, not fields, before and after a round trip through the store: a value lost
// or altered on the way shows up if the record of that kind writes it.
TEST(TransactionRecords, EveryKindSurvivesSaveAndReopenWithTheSameRecord)
{
    Book b(QStringLiteral("records-reopen"));
    // The small amounts are chosen for the sum at the end. The reconcile of 0 checks that zero
    // survives as a value.
    std::vector<std::shared_ptr<Transaction>> all = {
        b.add<WithdrawTransaction>(-1.25), b.add<DepositTransaction>(2), b.add<RefundTransaction>(3), b.add<ReconcileTransaction>(0),
        b.add<TransferWithdrawTransaction>(-5), b.add<TransferDepositTransaction>(5), b.add<TransferBudgetTransaction>(6),
    };
    // Keyed by GID because the fetch after reopening asks for no order.
    QMap<QString, QString> before;
    for (auto& t : all) {
        // A budget transfer gets no account. Its record has no account_gid, and its 6 must stay
        // out of the sum over the Cash account below.
        if (!std::dynamic_pointer_cast<TransferBudgetTransaction>(t))
            t->setAccount(b.cash);
        // Payee, lines and the rest are set on every kind, including those whose record leaves
        // some of them out, so extra links must not disturb the save or the record.
        t->setPayee(b.payee);
        t->setDate(Date(1.7e9));
        t->setNotes(QStringLiteral("n'1"));
        t->setFlags(4);
        t->setReconciled(true);
        t->addTagsObject(b.tag);
        b.split(t, 1.5);
        // Taken after the last setter; a change made later would make the comparison fail for no
        // fault of the store.
        before.insert(t->GID(), t->objectDataXML());
    }
    ASSERT_TRUE(b.store.ctx().save());
    // The objects in the vector above belong to the time before this call. Everything compared
    // from here on is fetched anew.
    b.store.reopen();
    // Fetches from the root entity and narrows by entity. The predicate has to match the derived
    // kinds too and leave out the accounts, payees, tags and lines in the same store.
    auto fetched = b.store.ctx().fetch<Transaction>(FetchRequest("SyncObject", Predicate::entityIs("Transaction")));
    ASSERT_EQ(fetched.size(), all.size());
    for (auto& t : fetched) {
        // An assertion, because value() on a missing key would give an empty text and a misleading
        // comparison.
        ASSERT_TRUE(before.contains(t->GID()));
        EXPECT_EQ(t->objectDataXML(), before.value(t->GID())) << t->entity()->name().toStdString();
    }
    // The sum is made over a key path through the account's name. It comes to 3.75: -1.25 + 2 + 3
    // + 0 = 3.75, and the two transfer legs cancel. The leaving leg counts as -5 here although its
    // record shows 5.
    EXPECT_DOUBLE_EQ(b.store.ctx().sumForFetchRequest(FetchRequest("Transaction", Predicate::compare("account.name", Predicate::Eq, "Cash")), "amount"),
                     -1.25 + 2 + 3 + 0 - 5 + 5);
}

// Checks values worked out from a transaction instead of stored in it: icons, money by line,
// voiding, online identifiers and the texts shown for it.
TEST(TransactionDerived, AmountsIconsAndOnlineIdentifiers)
{
    Book b(QStringLiteral("derived"));
    auto e = b.add<WithdrawTransaction>(-100);
    // Without category lines a transaction falls back to one icon that depends on its kind.
    EXPECT_EQ(e->categoriesImageNames(), QStringList({"tl2_category_icon_179"}));
    EXPECT_EQ(b.add<RefundTransaction>(1)->categoriesImageNames(), QStringList({"tl2_category_icon_183"}));
    EXPECT_EQ(b.add<ReconcileTransaction>(1)->categoriesImageNames(), QStringList({"tl2_category_icon_267"}));
    EXPECT_EQ(b.add<TransferDepositTransaction>(1)->categoriesImageNames(), QStringList({"tl2_category_icon_280"}));
    // Icons go by absolute split amount, largest first.
    const double amounts[] = {-20, 50, -35};
    const char* icons[] = {"i20", "i50", "i35"};
    for (int i = 0; i < 3; ++i) {
        auto c = b.store.ctx().insertNewObject<TLCategory>();
        c->setImageFileName(QString::fromLatin1(icons[i]) + "@2x.png");
        auto line = b.store.ctx().insertNewObject<CategoryAssigment>();
        line->setCategory(c);
        line->setAmount(amounts[i]);
        line->setAssigmentNumber(i);
        line->setTransaction(e);
    }
    // By absolute amount the lines are 50, 35 and 20, which puts the -35 ahead of the -20.
    EXPECT_EQ(e->categoriesImageNames(), QStringList({"i50", "i35", "i20"}));
    // Unlike the icons, the amounts keep the order of the lines. The 50 turns into -50 and the -20
    // is not flipped to positive.
    EXPECT_EQ(e->categoriesMoneyArray(), std::vector<double>({-20, -50, -35}));  // an expense's lines read negative
    // Void cheques and the kinds that may be voided.
    e->setIsVoidCheque(true);
    // A void cheque counts as nothing, and it remains a transaction that may be voided.
    EXPECT_EQ(e->realAmount(), 0);
    EXPECT_TRUE(e->isCanVoidTransaction());
    EXPECT_FALSE(b.add<RefundTransaction>(1)->isCanVoidTransaction());
    EXPECT_FALSE(b.add<ReconcileTransaction>(0)->isCanVoidTransaction());
    // For a reconcile the amount decides: -1 may be voided, 0 may not.
    EXPECT_TRUE(b.add<ReconcileTransaction>(-1)->isCanVoidTransaction());
    // Online identifiers need both the flag and a provider prefix.
    struct Online { const char* gid; int flags; bool online; std::optional<QString> id; };
    // From "saltedge-ACC-7731_2" the identifier is 7731, without the part after the underscore.
    // With the yodlee prefix, "X9_1" gives no identifier while "X9" gives itself. A known prefix
    // without the flag and the flag with an unknown prefix are both not online.
    const Online cases[] = {
        {"saltedge-ACC-7731_2", 4, true, QStringLiteral("7731")},
        {"yodlee-ACC-X9_1", 4, true, std::nullopt},
        {"yodlee-ACC-X9", 4, true, QStringLiteral("X9")},
        {"saltedge-ACC-1", 0, false, std::nullopt},
        {"other-ACC-1", 4, false, std::nullopt},
    };
    for (const Online& c : cases) {
        auto t = b.add<DepositTransaction>(1);
        // Replaces the GID given at insertion, since prefix and identifier are read from it.
        t->setGID(QString::fromLatin1(c.gid));
        t->setFlags(c.flags);
        EXPECT_EQ(t->isOnlineTransaction(), c.online) << c.gid;
        EXPECT_EQ(t->onlineTransactionID(), c.id) << c.gid;
    }
    // Description fallbacks.
    auto d = b.add<DepositTransaction>(1);
    // The description has to be cleared first, because add sets it to "d". Then the fallbacks are
    // added from the weakest up: nothing, the category's name, the payee's name.
    d->setDesc(QString());
    EXPECT_EQ(d->descriptionOnPayeeCategory(), QString());
    b.split(d, 1);
    EXPECT_EQ(d->descriptionOnPayeeCategory(), QStringLiteral("Food"));
    d->setPayee(b.payee);
    // The payee wins over the category that is still there, and its name keeps the spaces that the
    // record trims.
    EXPECT_EQ(d->descriptionOnPayeeCategory(), QStringLiteral("  Corner Shop  "));
    // No categories to look for, or one the transaction has no line in, gives 0 and not the full
    // amount.
    EXPECT_EQ(d->amountOnCategories({}), 0);
    EXPECT_EQ(d->amountOnCategory(b.store.ctx().insertNewObject<TLCategory>()), 0);
    EXPECT_EQ(d->amountOnCategory(b.food), 1);
    // No notes were entered, so the notes cell shows the payee instead.
    EXPECT_EQ(Transaction::tableViewCellNotesString(std::static_pointer_cast<Object>(d)), QStringLiteral("  Corner Shop  "));
    d->setDesc(QString());
    // The description cell does not borrow the payee: with no description it shows its label and
    // the text for none.
    EXPECT_EQ(Transaction::tableViewCellDescriptionString(std::static_pointer_cast<Object>(d)),
              LSTR(QStringLiteral("BTN_DESCRIPTION")) + QStringLiteral(": ") + LSTR(QStringLiteral("BTN_NONE")));
    // A null object must be accepted and gives the text for notes not entered.
    EXPECT_EQ(Transaction::tableViewCellNotesString(ObjectPtr()), LSTR(QStringLiteral("LBL_NOTES_NOT_ENTERED")));
    EXPECT_GT(Transaction::fromDateForPeriod(5), Transaction::fromDateForPeriod(0));
    EXPECT_LT(Transaction::fromDateForPeriod(3), Date(0));
}

// The records of every kind, and the queue's diff of a change of lines, as
// their exact texts: fixed identifiers, and values a record must carry
// unchanged (nothing, other scripts, texts XML escapes, big and small
// amounts, a line of no category and one of no amount). The date's text
// depends on the zone and is put in where it stands.
TEST(TransactionRecords, EveryKindsRecordIsItsExactText)
{
    Book b(QStringLiteral("records-exact"));
    // Generated GIDs differ from run to run, so every one that reaches a record is replaced by a
    // fixed one.
    b.cash->setGID(QStringLiteral("A-CASH"));
    b.bank->setGID(QStringLiteral("A-BANK"));
    b.payee->setName(QStringLiteral(" Caf\u00e9 & \u65e5\u672c <1> "));
    b.food->setGID(QStringLiteral("C-FOOD"));
    b.tag->setGID(QStringLiteral("T-TRIP"));
    b.b1->setGID(QStringLiteral("B-ONE"));
    b.b2->setGID(QStringLiteral("B-TWO"));
    auto odd = b.store.ctx().insertNewObject<TLCategory>();
    odd->setGID(QStringLiteral("C-ODD"));
    odd->setName(QStringLiteral("R&D \"\u00dcbung\" 'x'"));
    const Date day(1.7e9);
    int n = 0;
    // Gives the next transaction its fixed GID and creation date. The parameter is auto, so the
    // concrete type is returned and setters of a single kind can still be called on it. The
    // counter goes up with each call: the first is X-1, created at 1600000001.25. A call added in
    // between renumbers all that follow, and the quarter second is exact in binary.
    auto kind = [&](auto t, double amount) {
        t->setGID(QStringLiteral("X-%1").arg(++n));
        t->setObjectCreationDate(Date(1.6e9 + n + 0.25));
        t->setAmount(amount);
        return t;
    };
    // Large enough to show that amounts are written in plain digits with their cents, not rounded;
    // the income's 1e15 below is written as 1e+15.
    auto expense = kind(b.add<WithdrawTransaction>(0), -123456789012.34);
    expense->setAccount(b.cash);
    expense->setPayee(b.payee);
    expense->setDate(day);
    expense->setDesc(QStringLiteral("a&b<c>d\"e'f\ng\th"));
    // A null text must give notes='' and not drop the attribute.
    expense->setNotes(QString());
    // Written as -1e-07: exponent form for a small number, with the sign taken from the expense.
    expense->setOriginalAmount(1e-7);
    expense->setOriginalCurrency(QStringLiteral("\u20ac"));
    expense->addTagsObject(b.tag);
    b.split(expense, 100);
    auto oddLine = b.store.ctx().insertNewObject<CategoryAssigment>();
    oddLine->setCategory(odd);
    oddLine->setAmount(-0.01);
    oddLine->setAssigmentNumber(1);
    oddLine->setTransaction(expense);
    // A line with neither category nor amount still gets its element, with all three attributes
    // empty. The missing amount is not written as 0.
    auto bare = b.store.ctx().insertNewObject<CategoryAssigment>();
    bare->setAssigmentNumber(2);
    bare->setTransaction(expense);
    auto img = b.store.ctx().insertNewObject<Image>();
    img->setImageUrlStr("file:///somewhere/r&d '1'.jpg");
    img->setTransaction(expense);
    auto income = kind(b.add<DepositTransaction>(0), 1e15);
    income->setAccount(b.bank);
    income->setDesc(QString());
    auto refund = kind(b.add<RefundTransaction>(0), 20);
    refund->setAccount(b.cash);
    auto link = b.store.ctx().insertNewObject<WithdrawRefundTransactionLink>();
    link->setWithdrawTransaction(expense);
    link->setRefundTransaction(refund);
    b.split(refund, 20);
    auto adjust = kind(b.add<ReconcileTransaction>(0), -0.5);
    adjust->setAccount(b.bank);
    adjust->addTagsObject(b.tag);
    auto out = kind(b.add<TransferWithdrawTransaction>(0), -250);
    auto in = kind(b.add<TransferDepositTransaction>(0), 250);
    out->setAccount(b.cash);
    in->setAccount(b.bank);
    out->setRecipientAccount(b.bank);
    in->setSenderAccount(b.cash);
    out->setRecipientTransaction(in);
    auto budget = kind(b.add<TransferBudgetTransaction>(0), 75);
    budget->setBudgetFrom(b.b1);
    budget->setBudgetTo(b.b2);
    // Must be in the order in which kind was called, since the texts below are matched by
    // position.
    const std::vector<std::shared_ptr<Transaction>> all = {expense, income, refund, adjust, out, in, budget};
    // Only the first text has the @DATE@ mark, because only the expense was given a date; the
    // others show date=''. Both transfer legs show 250, and each names the other's account and
    // GID.
    const QString records[] = {
        QStringLiteral("<objectData  objectGID='X-1' objectCreationDate1970='1600000001.25' account_gid='A-CASH' type='Expense transaction' date='@DATE@' amount='-123456789012.34' currencyExchangeRate='0' notes=''"
                       " desc='a&amp;b&lt;c&gt;d&quot;e&apos;f&#10;g\th'"
                       " reconciled='0' flags='0' markedAsNewSinceDate=''"
                       " payeeName='Caf\u00e9 &amp; \u65e5\u672c &lt;1&gt;' status='1' checkbookNumber='' isVoidCheque='0' original_amount='-1e-07' original_currency='\u20ac' original_exchange_rate='0' investmentSymbol='' autoSkipLinkedScheduledTransactionGID=''>"
                       "<categories><category objectGID='C-FOOD' name='Food' amount='-100'></category><category objectGID='C-ODD' name='R&amp;D &quot;\u00dcbung&quot; &apos;x&apos;' amount='-0.01'></category><category objectGID='' name='' amount=''></category></categories>"
                       "<images><image url='r&amp;d &apos;1&apos;.jpg'></image></images>"
                       "<tags_list><tag objectGID='T-TRIP'></tag></tags_list></objectData>"),
        QStringLiteral("<objectData  objectGID='X-2' objectCreationDate1970='1600000002.25' account_gid='A-BANK' type='Income transaction' date='' amount='1e+15' currencyExchangeRate='0' notes=''"
                       " desc=''"
                       " reconciled='0' flags='0' markedAsNewSinceDate=''"
                       " payeeName='' status='1' checkbookNumber='' isVoidCheque='0' original_amount='0' original_currency='' original_exchange_rate='0' investmentSymbol='' autoSkipLinkedScheduledTransactionGID=''>"
                       "<categories></categories>"
                       "<images></images>"
                       "<tags_list></tags_list></objectData>"),
        QStringLiteral("<objectData  objectGID='X-3' objectCreationDate1970='1600000003.25' account_gid='A-CASH' type='Refund transaction' date='' amount='20' currencyExchangeRate='0' notes=''"
                       " desc='d'"
                       " reconciled='0' flags='0' markedAsNewSinceDate=''"
                       " payeeName='' status='1' checkbookNumber='' original_amount='0' original_currency='' original_exchange_rate='0' investmentSymbol=''>"
                       "<withdrawTransactionsLinks><withdrawTransaction objectGID='X-1'></withdrawTransaction></withdrawTransactionsLinks>"
                       "<categories><category objectGID='C-FOOD' name='Food' amount='20'></category></categories>"
                       "<images></images>"
                       "<tags_list></tags_list></objectData>"),
        QStringLiteral("<objectData  objectGID='X-4' objectCreationDate1970='1600000004.25' account_gid='A-BANK' type='Reconcile transaction' date='' amount='-0.5' currencyExchangeRate='0' notes=''"
                       " desc='d'"
                       " reconciled='0' flags='0' markedAsNewSinceDate='' reconcileAmount='0' checkbookNumber=''>"
                       "<images></images>"
                       "<tags_list><tag objectGID='T-TRIP'></tag></tags_list></objectData>"),
        QStringLiteral("<objectData  objectGID='X-5' objectCreationDate1970='1600000005.25' account_gid='A-CASH' to_account_gid='A-BANK' to_transaction_gid='X-6' type='Transfer withdaw transaction' date='' amount='250' currencyExchangeRate='0' notes=''"
                       " desc='d'"
                       " reconciled='0' flags='0' markedAsNewSinceDate=''"
                       " payeeName='' status='1' checkbookNumber='' isVoidCheque='0' default_desc='0'>"
                       "<categories></categories>"
                       "<images></images>"
                       "<tags_list></tags_list></objectData>"),
        QStringLiteral("<objectData  objectGID='X-6' objectCreationDate1970='1600000006.25' account_gid='A-BANK' to_account_gid='A-CASH' to_transaction_gid='X-5' type='Transfer deposit transaction' date='' amount='250' currencyExchangeRate='0' notes=''"
                       " desc='d'"
                       " reconciled='0' flags='0' markedAsNewSinceDate=''"
                       " payeeName='' status='1' checkbookNumber='' isVoidCheque='0' default_desc='0'>"
                       "<categories></categories>"
                       "<images></images>"
                       "<tags_list></tags_list></objectData>"),
        QStringLiteral("<objectData  objectGID='X-7' objectCreationDate1970='1600000007.25' budgetFrom_gid='B-ONE' budgetTo_gid='B-TWO' type='Transfer budget transaction' date='' amount='75' currencyExchangeRate='0' notes=''"
                       " desc='d'"
                       " reconciled='0' flags='0' markedAsNewSinceDate='' status='1'>"
                       "<images></images>"
                       "<tags_list></tags_list></objectData>"),
    };
    // Guards the loop below, which indexes both lists with one counter.
    ASSERT_EQ(std::size(records), all.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]->objectDataXML(), QString(records[i]).replace(QStringLiteral("@DATE@"), SyncObject::xmlValue(day))) << i;
    // Keeps the record as it is before the change. The category is changed after this, and
    // savePresentObjectDataXML then keeps the later state; the diff is made between the two, so
    // this order matters.
    expense->saveObjectDataXML();
    oddLine->setCategory(b.food);
    expense->savePresentObjectDataXML();
    // Escaped values: the diff the parser makes.
    EXPECT_EQ(expense->diffSavedObjectDataXML(), QStringLiteral("<objectData objectGID='X-1'>\n"
                                                               "<categories>\n<category amount='-100' name='Food' objectGID='C-FOOD'>\n</category>\n<category amount='-0.01' name='Food' objectGID='C-FOOD'>\n</category>\n<category amount='' name='' objectGID=''>\n</category>\n\n</categories>\n\n"
                                                               "<images>\n<image url='r&amp;d &apos;1&apos;.jpg'>\n</image>\n\n</images>\n\n"
                                                               "<tags_list>\n<tag objectGID='T-TRIP'>\n</tag>\n\n</tags_list>\n\n"
                                                               "</objectData>\n\n"));
    auto fun = b.store.ctx().insertNewObject<TLCategory>();
    fun->setGID(QStringLiteral("C-FUN"));
    fun->setName(QStringLiteral("Fun"));
    refund->saveObjectDataXML();
    // The refund has a single line, so the first one is the one split made.
    refund->categoriesAssigments().front()->setCategory(fun);
    refund->savePresentObjectDataXML();
    // Plain values: the diff read as text.
    EXPECT_EQ(refund->diffSavedObjectDataXML(), QStringLiteral("<objectData objectGID='X-3'>\n"
                                                              "<categories>\n<category amount='20' name='Fun' objectGID='C-FUN'>\n</category>\n\n</categories>\n\n"
                                                              "<images>\n</images>\n\n"
                                                              "<tags_list>\n</tags_list>\n\n"
                                                              "<withdrawTransactionsLinks>\n<withdrawTransaction objectGID='X-1'>\n</withdrawTransaction>\n\n</withdrawTransactionsLinks>\n\n"
                                                              "</objectData>\n\n"));
}

// A record's diff with itself (what the queue writes after a change of the
// lines alone) read once is what the parser makes of the record twice: for
// the record of every kind, with plain values the text reader takes and
// values it leaves to the parser, and for texts of other forms.
TEST(TransactionRecords, ARecordsDiffWithItselfIsTheParsersDiff)
{
    Book b(QStringLiteral("records-self-diff"));
    auto& c = b.store.ctx();
    // Letters outside ASCII but nothing that needs escaping, so the expense that uses this payee
    // stays free of escapes.
    b.payee->setName(QStringLiteral("Caf\u00e9 \u65e5\u672c"));
    auto odd = c.insertNewObject<TLCategory>();
    odd->setName(QStringLiteral("R&D \"\u00dcbung\" 'x'"));
    auto plainTag = c.insertNewObject<Tag>();
    // Adds a line whose category may be null and whose amount may be absent. The amount setter is
    // skipped when there is none, which leaves the amount empty and not 0.
    auto line = [&](const std::shared_ptr<Transaction>& t, const std::shared_ptr<TLCategory>& category, std::optional<double> amount, int number) {
        auto l = c.insertNewObject<CategoryAssigment>();
        l->setCategory(category);
        if (amount)
            l->setAmount(*amount);
        l->setAssigmentNumber(number);
        l->setTransaction(t);
    };
    auto expense = b.add<WithdrawTransaction>(-123456789012.34);
    expense->setAccount(b.cash);
    expense->setPayee(b.payee);
    expense->setDate(Date(1.7e9));
    expense->setOriginalAmount(1e-7);
    expense->setOriginalCurrency(QStringLiteral("\u20ac"));
    line(expense, b.food, -100, 0);
    line(expense, nullptr, std::nullopt, 1);
    line(expense, b.food, 1e15, 2);
    expense->addTagsObject(plainTag);
    expense->addTagsObject(b.tag);
    auto image = c.insertNewObject<Image>();
    image->setImageUrlStr(QStringLiteral("file:///receipts/r1.jpg"));
    image->setTransaction(expense);
    // Its description and category name both need escapes, unlike the expense before it.
    auto escaped = b.add<WithdrawTransaction>(-1);
    escaped->setDesc(QStringLiteral("a&b<c>d\"e'f\ng\th"));
    line(escaped, odd, -1, 0);
    auto income = b.add<DepositTransaction>(0);
    income->setAccount(b.bank);
    auto refund = b.add<RefundTransaction>(20);
    refund->setAccount(b.cash);
    line(refund, b.food, 20, 0);
    for (const auto& w : {expense, escaped}) {
        auto link = c.insertNewObject<WithdrawRefundTransactionLink>();
        link->setWithdrawTransaction(w);
        link->setRefundTransaction(refund);
    }
    auto adjust = b.add<ReconcileTransaction>(-0.5);
    adjust->setAccount(b.bank);
    adjust->addTagsObject(b.tag);
    auto out = b.add<TransferWithdrawTransaction>(-250);
    auto in = b.add<TransferDepositTransaction>(250);
    out->setAccount(b.cash);
    in->setAccount(b.bank);
    out->setRecipientAccount(b.bank);
    in->setSenderAccount(b.cash);
    out->setRecipientTransaction(in);
    line(out, b.food, -250, 0);
    auto budget = b.add<TransferBudgetTransaction>(75);
    budget->setBudgetFrom(b.b1);
    budget->setBudgetTo(b.b2);
    // Eighteen lines and eighteen tags, for lists much longer than in the other records. The lines
    // alternate between the plain and the escaped category name, and their -1 each add up to the
    // -18.
    auto many = b.add<WithdrawTransaction>(-18);
    for (int i = 0; i < 18; ++i) {
        auto t = c.insertNewObject<Tag>();
        many->addTagsObject(t);
        line(many, i % 2 ? odd : b.food, -1, i);
    }

    struct Case {
        QString what, record;
    };
    std::vector<Case> cases;
    // The words beside each transaction are only for the message of a failed check.
    const std::vector<std::pair<const char*, std::shared_ptr<Transaction>>> kinds = {
        {"an expense of three lines, tags and an image", expense}, {"an expense of escaped texts", escaped}, {"an income", income},
        {"a refund of two expenses", refund}, {"a reconcile", adjust}, {"a transfer's leaving leg", out}, {"its arriving leg", in},
        {"a budget transfer", budget}, {"an expense of eighteen lines and tags", many}};
    for (const auto& [what, t] : kinds) {
        cases.push_back({QString::fromLatin1(what), t->objectDataXML()});
        // The short record a change of the lines keeps says the same.
        const QString lists = t->childListsRecord();
        // The short record has to be shorter, or keeping it would gain nothing, and the next check
        // shows that it leads to the same diff.
        EXPECT_LT(lists.size(), cases.back().record.size()) << what;
        EXPECT_EQ(SyncObject::diffOfRecordWithItself(lists), SyncObject::diffOfRecordWithItself(cases.back().record)) << what;
    }
    // More child lists than are put in place one by one, and an element's
    // attributes out of order.
    QString mixed = QStringLiteral("<objectData objectGID='g1'>");
    // Names follow the remainder by 3, so 0, 3, 6 and so on are "a" and the rest "b". Elements of
    // one name are therefore scattered and the diff has to gather them.
    for (int i = 0; i < 18; ++i)
        mixed += QStringLiteral("<%1 n='%2'></%1>").arg(i % 3 ? QStringLiteral("b") : QStringLiteral("a")).arg(i);
    // The attributes run from z back to w, so copying them in their given order would be noticed.
    mixed += QStringLiteral("<c z='1' y='2' x='3' w='4'></c></objectData>");
    // Some of these are not well-formed XML, such as the text cut short or the repeated attribute.
    // No particular answer is expected for them here, only the same one from both functions.
    const std::vector<Case> texts = {
        {"children of many names", mixed},
        {"an empty text", QString()},
        {"a text cut short", QStringLiteral("<objectData objectGID='g1'><categories>")},
        {"an attribute twice", QStringLiteral("<objectData objectGID='g1' a='1' a='2'></objectData>")},
        {"an attribute twice in a child", QStringLiteral("<objectData objectGID='g1'><c a='1' a='1'></c></objectData>")},
        {"a child named as an attribute", QStringLiteral("<objectData objectGID='g1' images='1'><images></images></objectData>")},
        {"a self-closed element", QStringLiteral("<objectData objectGID='g1'><categories/></objectData>")},
        {"text in an element", QStringLiteral("<objectData objectGID='g1'><categories>x</categories></objectData>")},
        {"another root", QStringLiteral("<other objectGID='g1'></other>")},
        {"no identifier", QStringLiteral("<objectData a='1'><categories></categories></objectData>")},
        {"a character outside the plane", QStringLiteral("<objectData objectGID='g1' desc='\U0001F600'></objectData>")},
        {"a control character", QStringLiteral("<objectData objectGID='g1' desc='a\u0001b'></objectData>")},
        {"double quotes", QStringLiteral("<objectData objectGID=\"g1\"></objectData>")},
    };
    // Added behind the records of the kinds, so a single loop compares them all.
    cases.insert(cases.end(), texts.begin(), texts.end());
    for (const Case& k : cases)
        EXPECT_EQ(SyncObject::diffOfRecordWithItself(k.record), SyncObject::diffOfRecordsParsed(k.record, k.record)) << k.what.toStdString();
    // One answer as text, lest both go wrong the same way: each name's
    // elements in their order, a name after another, attributes by name.
    QString as, bs;
    // Builds the expected groups in the numbering of the input: n='0', '3', '6' up to '15' for
    // "a", and '1', '2', '4' up to '17' for "b".
    for (int i = 0; i < 18; ++i)
        (i % 3 ? bs : as) += QStringLiteral("<%1 n='%2'>\n</%1>\n").arg(i % 3 ? QStringLiteral("b") : QStringLiteral("a")).arg(i);
    // A blank line closes each group of equal names, and the attributes of "c" come out from w to
    // z.
    EXPECT_EQ(SyncObject::diffOfRecordWithItself(mixed),
              QStringLiteral("<objectData objectGID='g1'>\n") + as + QStringLiteral("\n") + bs +
                  QStringLiteral("\n<c w='4' x='3' y='2' z='1'>\n</c>\n\n</objectData>\n\n"));
}
