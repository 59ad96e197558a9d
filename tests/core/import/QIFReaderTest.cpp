// The QIF reader over small hand-written files.
#include "core/import/QIFFile.h"
#include "core/import/QIFImporter.h"
#include "ImportTestSupport.h"

namespace {

using importtest::fixture;

// Feeds small QIF texts to QIFFile::fromData and checks the result: whether there is a file at
// all, then its accounts, their transactions and the payee and category lists built beside them.
// One test goes a step further and hands single records to QIFImporter::convertTransaction to
// compare the dates it stores. Locale and time zone are pinned before each test and released after
// it. Results and optional members are asserted before they are dereferenced in places where a
// wrong reading would otherwise crash the run.
class QIFReaderTest : public ::testing::Test {
protected:
    void SetUp() override { importtest::pinLocaleAndZone(); }
    void TearDown() override { importtest::unpinLocaleAndZone(); }
};

// The first account whose name matches exactly, case included. The pointer goes into
// file.accounts, so it is good only while the file lives and that list is unchanged; null means no
// match, and callers assert on it first.
const QIFAccount* accountNamed(const QIFFile& file, const QString& name)
{
    for (const auto& a : file.accounts)
        if (a.acctName == name)
            return &a;
    return nullptr;
}

TEST_F(QIFReaderTest, LineEndsAndRecordEndsReadTheSame)
{
    // The last record ends in "^EUR", so letters after the caret are covered in each line-end
    // variant; the fourth case swaps them for "^!".
    const QByteArray lf = "!Type:Bank\nD01/02/2024\nT-10.00\nPShop\n^\nD01/03/2024\nT5.00\nPShop\n^EUR\n";
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"LF", lf},
        {"CR LF", QByteArray(lf).replace("\n", "\r\n")},
        {"CR", QByteArray(lf).replace("\n", "\r")},
        {"^! record end", QByteArray(lf).replace("^EUR", "^!")},
    };
    for (const auto& c : cases) {
        auto file = QIFFile::fromData(c.bytes, QStringLiteral("statement"));
        ASSERT_TRUE(file) << c.name;
        ASSERT_EQ(file->accounts.size(), 1u) << c.name;
        const auto& account = file->accounts[0];
        // The text has no !Account block, so the account takes the name passed to fromData.
        EXPECT_EQ(account.acctName, QStringLiteral("statement")) << c.name;
        // Without an !Account block the expected type is CCard, even though the text says
        // !Type:Bank.
        EXPECT_EQ(account.acctType, QStringLiteral("CCard")) << c.name;
        // A null and an empty QString compare equal, so this accepts either.
        EXPECT_EQ(account.acctBalance, QString()) << c.name;
        ASSERT_EQ(account.transactions->size(), 2u) << c.name;
        EXPECT_EQ((*account.transactions)[0].total, QStringLiteral("-10.00")) << c.name;
        EXPECT_EQ((*account.transactions)[1].date, QStringLiteral("01/03/2024")) << c.name;
        ASSERT_TRUE(file->transactionsPayees) << c.name;
        // Both records name Shop, yet the list holds it once.
        EXPECT_EQ(*file->transactionsPayees, QStringList{QStringLiteral("Shop")}) << c.name;
    }
}

TEST_F(QIFReaderTest, MalformedRecordEndRejectsTheWholeFile)
{
    // One stray letter after the caret is enough to lose the file, although its date and amount
    // lines are good; "^EUR" and "^!" pass in the test above.
    EXPECT_FALSE(QIFFile::fromData("!Type:Bank\nD01/02/2024\nT-10.00\n^x\n", QStringLiteral("bad")));
    EXPECT_FALSE(QIFFile::fromData("!Type:Bank\nD01/02/2024\nT-10.00\n^ end\n", QStringLiteral("bad")));
    // A caret inside a memo is text, not a record end.
    auto file = QIFFile::fromData("!Type:Bank\nD01/02/2024\nT-10.00\nMPrice ^ up\n^\n", QStringLiteral("ok"));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->accounts[0].transactions->size(), 1u);
    EXPECT_EQ((*file->accounts[0].transactions)[0].memo, QStringLiteral("Price ^ up"));
}

// Unlike a malformed record end, this still yields a file, only an empty one. In the literal the
// colon also ends the hex escape: a B directly after \x81 would be taken as another hex digit.
TEST_F(QIFReaderTest, UndecodableBytesGiveNoAccounts)
{
    // 0x81 belongs to none of the encodings tried; nothing is substituted.
    auto file = QIFFile::fromData(QByteArray("!Typ\x81:Bnk\nD1\n^\n", 15), QStringLiteral("x"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->accounts.empty());
}

TEST_F(QIFReaderTest, HeadersBalancesAndInheritance)
{
    const QByteArray text = "!Account\nNVisa\nTCCard\nB500.00\n^\n!Type:CCard\nD01/02/2024\nT-1.00\nPA\n^\n"
                            "!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/02/2024\nT-2.00\nPB\n^\n"
                            "!Account\nNSavings\nTBank\nB120.50\n^\n!Type:Bank\nD01/02/2024\nT3.00\nPC\n^\n";
    auto file = QIFFile::fromData(text, QStringLiteral("f"));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->accounts.size(), 3u);
    // The card block writes B500.00 and its sign is turned; the Bank block's B120.50 below keeps
    // its own.
    EXPECT_EQ(file->accounts[0].acctBalance, QStringLiteral("-500.00"));
    // No "B" line: the balance of the block before stays.
    EXPECT_EQ(file->accounts[1].acctBalance, QStringLiteral("-500.00"));
    EXPECT_EQ(file->accounts[2].acctBalance, QStringLiteral("120.50"));
}

TEST_F(QIFReaderTest, AutoSwitchListIsDroppedAndTheFileReads)
{
    auto file = QIFFile::fromData(fixture(QStringLiteral("two_accounts.qif")), QStringLiteral("two_accounts"));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->accounts.size(), 2u);
    const auto* checking = accountNamed(*file, QStringLiteral("Checking"));
    const auto* savings = accountNamed(*file, QStringLiteral("Savings"));
    ASSERT_TRUE(checking && savings);
    ASSERT_EQ(checking->transactions->size(), 4u);
    // The mirrored side of the transfer, read later, is gone.
    ASSERT_EQ(savings->transactions->size(), 1u);
    const auto& rent = (*checking->transactions)[0];
    EXPECT_EQ(rent.date, QStringLiteral("15/01/2024"));
    EXPECT_EQ(rent.category, QStringLiteral("Housing:Rent"));
    EXPECT_EQ(rent.tagNames, QStringLiteral("Home"));
    const auto& split = (*checking->transactions)[1];
    ASSERT_EQ(split.splits->size(), 2u);
    EXPECT_EQ((*split.splits)[0].memo, QStringLiteral("Weekly shop"));
    // The side of the transfer that was read first stays, and it names the other account.
    EXPECT_EQ((*checking->transactions)[2].transferAccountName, QStringLiteral("Savings"));
    // Payees that differ in letter case only are one payee, in the first form.
    EXPECT_EQ(*file->transactionsPayees, (QStringList{QStringLiteral("ACME Ltd"), QStringLiteral("Landlord"), QStringLiteral("Supermarket")}));
    EXPECT_EQ((*savings->transactions)[0].payee, QStringLiteral("ACME Ltd"));
    EXPECT_EQ(*file->transactionsCategories,
              (QStringList{QStringLiteral("Food:Groceries"), QStringLiteral("Household"), QStringLiteral("Housing:Rent"),
                           QStringLiteral("Interest Income"), QStringLiteral("Salary")}));
    // Runs parallel to the category list, index by index: Food:Groceries has 1, Salary has 2.
    EXPECT_EQ(*file->transactionsCategoriesTypes, (std::vector<int>{1, 1, 1, 2, 2}));
}

TEST_F(QIFReaderTest, ANameOfBothKindsIsListedOnceForEachAndRecordsKnowTheirLine)
{
    const QByteArray bytes = "!Type:Bank\n"
                             "D15/02/2020\nT-10.00\nLMisc\n^\n"
                             "D16/02/2020\nT25.00\nLMisc\n^\n"
                             "D17/02/2020\nT-4.50\nSGifts\n$-0.50\nSGifts\n$1.00\nSFood\n$-5.00\n^\n";
    auto file = QIFFile::fromData(bytes, QStringLiteral("kinds"));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file->transactionsCategories,
              (QStringList{QStringLiteral("Food"), QStringLiteral("Gifts"), QStringLiteral("Gifts"), QStringLiteral("Misc"), QStringLiteral("Misc")}));
    // The kind follows the sign of the amount: Misc is used with -10.00 (1) and 25.00 (2), Gifts
    // by splits of -0.50 and 1.00, Food only with -5.00. For a name of both kinds, 1 comes first.
    EXPECT_EQ(*file->transactionsCategoriesTypes, (std::vector<int>{1, 1, 2, 1, 2}));
    ASSERT_EQ(file->accounts.size(), 1u);
    std::vector<int> lines;
    for (const auto& t : *file->accounts[0].transactions)
        lines.push_back(t.line);
    EXPECT_EQ(lines, (std::vector<int>{2, 6, 10}));
}

// The loader reads each date text once: a text read again, by the same
// importer or by a new one, gives the same date, also after a text the
// short style refused made the reading give that style up.
TEST_F(QIFReaderTest, ARecordDateTextReadAgainReadsTheSame)
{
    const QStringList texts{QStringLiteral("3/4/21"),     QStringLiteral("03/04/2021"), QStringLiteral("3/4/21"),
                            QStringLiteral("25/12/2021"), QStringLiteral("3/4/21"),     QStringLiteral("Mar 4, 2021"),
                            QStringLiteral("03/04/2021"), QStringLiteral("25/12/2021"), QStringLiteral("Mar 4, 2021")};
    // Only the date text varies; amount and payee are fixed, so they cannot cause a difference.
    auto recordOf = [](const QString& text) {
        QIFTransaction r;
        r.date = text;
        r.total = QStringLiteral("-1.00");
        r.payee = QStringLiteral("Shop");
        return r;
    };
    // Kept across both passes, so in the second pass each text is read after all the others have
    // been seen.
    QIFImporter shared(QUrl::fromLocalFile(QStringLiteral("/tmp/dates.qif")));
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString& text : texts) {
            const auto again = shared.convertTransaction(recordOf(text));
            // Made anew for each text, so it carries nothing over from earlier ones within an
            // importer.
            QIFImporter fresh(QUrl::fromLocalFile(QStringLiteral("/tmp/dates.qif")));
            const auto alone = fresh.convertTransaction(recordOf(text));
            ASSERT_TRUE(again && alone);
            // The two readings are compared with each other only; no particular day is required of
            // an ambiguous text such as 3/4/21.
            EXPECT_EQ(again->storedDate(), alone->storedDate()) << "pass " << pass << " " << text.toStdString();
        }
    }
}

TEST_F(QIFReaderTest, RecordFieldRules)
{
    struct Case {
        const char* name;
        const char* record;
        const char* type;
        // False means the record must be missing from the account while the file itself still
        // reads.
        bool kept;
        // Runs on the kept record; a case without a check passes nullptr, which leaves the
        // function empty and is tested before the call.
        std::function<void(const QIFTransaction&)> check;
    } cases[] = {
        {"half a unit without memo, category or payee stays", "D01/02/2024\nT0.50\n", "Bank", true,
         [](const QIFTransaction& t) { EXPECT_EQ(t.total, QStringLiteral("0.50")); }},
        {"zero amount alone is left out", "D01/02/2024\nT0.00\n", "Bank", false, nullptr},
        {"no date is left out", "T-5.00\nPShop\n", "Bank", false, nullptr},
        {"dollar and minus sign", "D01/02/2024\nT\u2212$1,234.56\nPShop\n", "Bank", true,
         [](const QIFTransaction& t) { EXPECT_EQ(t.total, QStringLiteral("-1,234.56")); }},
        {"minus sign stays in investments", "D01/02/2024\nT\u22125.00\nYShop\n", "Port", true,
         [](const QIFTransaction& t) { EXPECT_EQ(t.total, QString::fromUtf8("\u22125.00")); }},
        {"investment action", "D01/02/2024\nT5.00\nNDiv\nYFund\n", "Port", true,
         [](const QIFTransaction& t) {
             // The action Div from the N line becomes a category with a bullet in front, not a
             // cheque number as 1024 does in the next case.
             EXPECT_EQ(t.category, QString::fromUtf8("\u2022Div Income"));
             EXPECT_FALSE(t.splits.has_value());
         }},
        {"investment cheque", "D01/02/2024\nT5.00\nN1024\nYFund\n", "Port", true,
         [](const QIFTransaction& t) { EXPECT_EQ(t.checkbookNumber, QStringLiteral("1024")); }},
        {"transfer to itself is neither", "D01/02/2024\nT5.00\nL[Own]\n", "Bank", true,
         [](const QIFTransaction& t) {
             // The loop below names the account Own, so L[Own] points back at the record's own
             // account. isNull is stricter than a comparison with an empty string: the fields must
             // never have been set.
             EXPECT_TRUE(t.transferAccountName.isNull());
             EXPECT_TRUE(t.category.isNull());
         }},
        {"apostrophe date", "D1/5'04\nT5.00\nPShop\n", "Bank", true,
         [](const QIFTransaction& t) { EXPECT_EQ(t.date, QStringLiteral("01/05/04")); }},
        {"splits grouped at the dollar line", "D01/02/2024\nT-3.00\nPShop\n$-1.00\nSA\n$-2.00\nSB\n", "Bank", true,
         [](const QIFTransaction& t) {
             // Here each $ line comes before an S line, the reverse of the split record in the
             // test of both kinds. A failed assertion leaves only this lambda, so the remaining
             // cases still run.
             ASSERT_EQ(t.splits->size(), 2u);
             EXPECT_EQ((*t.splits)[1].category, QStringLiteral("B"));
         }},
    };
    for (const auto& c : cases) {
        // The type goes into both the account block and the !Type line, so the two agree. The
        // closing caret is added here, which is why each record text must end in a line break.
        const QByteArray text = QByteArray("!Account\nNOwn\nT") + c.type + "\n^\n!Type:" + c.type + "\n" + QByteArray(c.record) + "^\n";
        auto file = QIFFile::fromData(text, QStringLiteral("f"));
        ASSERT_TRUE(file) << c.name;
        const auto* own = accountNamed(*file, QStringLiteral("Own"));
        ASSERT_TRUE(own) << c.name;
        // The !Account block creates the account even when its only record is left out, so the
        // list is present and has size 0.
        ASSERT_EQ(own->transactions->size(), c.kept ? 1u : 0u) << c.name;
        if (c.kept && c.check) {
            // The checks do not know their case, so the trace adds its name to their failures.
            SCOPED_TRACE(c.name);
            c.check((*own->transactions)[0]);
        }
    }
}

TEST_F(QIFReaderTest, TransferToAnAccountNotInTheFileAddsAPlaceholder)
{
    auto file = QIFFile::fromData("!Account\nNChecking\nTBank\n^\n!Type:Bank\nD01/02/2024\nT-5.00\nL[Brokerage]\n^\n", QStringLiteral("f"));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->accounts.size(), 2u);
    // The placeholder is expected ahead of Checking, though Checking is read first.
    EXPECT_EQ(file->accounts[0].acctName, QStringLiteral("Brokerage"));
    // No list at all, as opposed to the empty list of an account whose records were left out.
    EXPECT_FALSE(file->accounts[0].transactions.has_value());
}

} // namespace
