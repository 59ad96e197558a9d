// The details a report row keeps of a saved transaction: every value read
// comes back as it was (the GID's text byte for byte, a missing text apart
// from an empty one, each number to the bit), whichever compact form keeps
// it; and GIDs keep the order of their texts. A row's one line kept in the
// row makes the record its listed line makes, and a group's rows give back
// the report amounts they were added with. Details read when first asked
// for come from the store by row key, block by block, and a row gone from
// the store (or a store that cannot be read) shows none. The values rows
// keep by the objects they name come back for their own object, and stay
// where they are as more objects come.
#include "core/reports/ByObject.h"
#include "core/reports/ReportRowTable.h"
#include "core/reports/TransactionsGroup.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace report_row_details_test {

std::string_view none()
{
    return std::string_view();
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QString stringOf(std::string_view bytes)
{
    return bytes.data() ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size())) : QString();
}

TEST(ReportRowDetails, GIDsComeBackAsTheirText)
{
    struct Case {
        const char* name;
        std::string_view gid;
    };
    const std::string nonAscii = "91A51E8C-721E-4260-865B-98781DA6E2\xC3\xA9";
    const Case cases[] = {
        {"upper case UUID", "91A51E8C-721E-4260-865B-98781DA6E226"},
        {"lower case UUID", "91a51e8c-721e-4260-865b-98781da6e226"},
        {"digits only", "01234567-8901-2345-6789-012345678901"},
        {"mixed case", "91A51E8C-721e-4260-865B-98781DA6E226"},
        {"no dashes", "91A51E8C721E4260865B98781DA6E226"},
        {"dash moved", "91A51E8-C721E-4260-865B-98781DA6E226"},
        {"not hex", "91A51E8G-721E-4260-865B-98781DA6E226"},
        {"one longer", "91A51E8C-721E-4260-865B-98781DA6E2260"},
        {"braced", "{1A51E8C-721E-4260-865B-98781DA6E22}"},
        {"non-ASCII", nonAscii},
        {"short", "A-1"},
        {"empty", ""},
        {"missing", none()},
    };
    ReportRowDetailsList list;
    for (const Case& c : cases) {
        ReportRowRead read;
        read.GID = c.gid;
        ASSERT_TRUE(list.add(read)) << c.name;
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QString gid = list.gid(i);
        EXPECT_EQ(gid, stringOf(c.gid)) << c.name;
        EXPECT_EQ(gid.isNull(), c.gid.data() == nullptr) << c.name;
        ReportRowDetailsList::GIDText buffer;
        const std::string_view bytes = list.gidBytes(list[i], buffer);
        EXPECT_EQ(std::string(bytes), std::string(c.gid.data() ? c.gid : std::string_view(""))) << c.name;
        EXPECT_EQ(bytes.data() == nullptr, c.gid.data() == nullptr) << c.name;
    }
    EXPECT_EQ(list[0].gidForm, ReportRowDetails::GIDForm::Upper);
    EXPECT_EQ(list[1].gidForm, ReportRowDetails::GIDForm::Lower);
    EXPECT_EQ(list[3].gidForm, ReportRowDetails::GIDForm::Text);

    // Compared through their bytes, GIDs of every form sort as their strings.
    for (size_t a = 0; a < std::size(cases); ++a)
        for (size_t b = 0; b < std::size(cases); ++b) {
            ReportRowDetailsList::GIDText x, y;
            const int bytesOrder = ReportRowDetailsList::compareTexts(list.gidBytes(list[a], x), list.gidBytes(list[b], y));
            const int stringOrder = list.gid(a).compare(list.gid(b), Qt::CaseSensitive);
            EXPECT_EQ(bytesOrder < 0, stringOrder < 0) << cases[a].name << " / " << cases[b].name;
            EXPECT_EQ(bytesOrder == 0, stringOrder == 0) << cases[a].name << " / " << cases[b].name;
        }
}

TEST(ReportRowDetails, ValuesComeBackToTheBit)
{
    struct Case {
        const char* name;
        ReportRowRead read;
        bool keptApart;  // whether the row needs a record of its rarer values
    };
    auto read = [](double amount, double original, double rate) {
        ReportRowRead r;
        r.amount = amount;
        r.storedOriginalAmount = original;
        r.originalExchangeRate = rate;
        return r;
    };
    auto with = [](ReportRowRead r, auto change) {
        change(r);
        return r;
    };
    const Case cases[] = {
        {"nothing set", read(0, 0, 0), false},
        {"original is the amount, rate one", read(-12.5, -12.5, 1), false},
        {"original zero, rate zero", read(-12.5, 0, 0), false},
        {"original the amount's opposite", read(-12.5, 12.5, 1), true},
        {"original negative zero", read(0, -0.0, 1), true},
        {"amount negative zero, original zero", read(-0.0, 0, 1), false},
        {"rate not one", read(3, 3, 1.25), true},
        {"rate negative zero", read(3, 3, -0.0), true},
        {"fee", with(read(-4, -4, 1), [](ReportRowRead& r) { r.fee = 0.3; }), true},
        {"fee negative zero", with(read(-4, -4, 1), [](ReportRowRead& r) { r.fee = -0.0; }), true},
        {"flags", with(read(-4, -4, 1), [](ReportRowRead& r) { r.flags = qint64(1) << 40; }), true},
        {"marked as new", with(read(-4, -4, 1), [](ReportRowRead& r) { r.markedAsNewSince = Date(1.7e9 + 0.25); }), true},
        {"marked at zero", with(read(-4, -4, 1), [](ReportRowRead& r) { r.markedAsNewSince = Date(0); }), true},
        {"cheque number", with(read(-4, -4, 1), [](ReportRowRead& r) { r.checkbookNumber = "1017"; }), true},
        {"empty cheque number", with(read(-4, -4, 1), [](ReportRowRead& r) { r.checkbookNumber = ""; }), true},
        {"currencies", with(read(-4, -4, 1), [](ReportRowRead& r) { r.originalCurrency = "EUR"; }), false},
        {"another currency", with(read(-4, -4, 1), [](ReportRowRead& r) { r.originalCurrency = "USD"; }), false},
        {"the first currency again", with(read(-4, -4, 1), [](ReportRowRead& r) { r.originalCurrency = "EUR"; }), false},
        {"empty currency", with(read(-4, -4, 1), [](ReportRowRead& r) { r.originalCurrency = ""; }), false},
        {"texts", with(read(1, 1, 1), [](ReportRowRead& r) {
             r.desc = "Caf\xC3\xA9";
             r.notes = "";
         }), false},
    };
    ReportRowDetailsList list;
    for (const Case& c : cases)
        ASSERT_TRUE(list.add(c.read)) << c.name;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const ReportRowDetails& d = list[i];
        EXPECT_EQ(d.rare != ReportRowDetails::kNoRare, c.keptApart) << c.name;
        EXPECT_TRUE(sameBits(list.storedOriginalAmount(d, c.read.amount), c.read.storedOriginalAmount)) << c.name;
        EXPECT_TRUE(sameBits(list.originalExchangeRate(d), c.read.originalExchangeRate)) << c.name;
        EXPECT_TRUE(sameBits(list.fee(d), c.read.fee)) << c.name;
        EXPECT_EQ(list.flags(d), c.read.flags) << c.name;
        EXPECT_EQ(list.markedAsNewSince(d), c.read.markedAsNewSince) << c.name;
        const QString cheque = list.checkbookNumber(d);
        EXPECT_EQ(cheque, stringOf(c.read.checkbookNumber)) << c.name;
        EXPECT_EQ(cheque.isNull(), c.read.checkbookNumber.data() == nullptr) << c.name;
        EXPECT_EQ(list.currency(d), stringOf(c.read.originalCurrency)) << c.name;
        EXPECT_EQ(list.currency(d).isNull(), c.read.originalCurrency.data() == nullptr) << c.name;
        for (auto [text, bytes] : {std::pair{d.desc, c.read.desc}, std::pair{d.notes, c.read.notes}}) {
            EXPECT_EQ(list.text(text), stringOf(bytes)) << c.name;
            EXPECT_EQ(list.text(text).isNull(), bytes.data() == nullptr) << c.name;
        }
    }
}

TEST(ReportRowDetails, TextsAcrossBlocksComeBackWhole)
{
    // Texts that fill a block to its last byte, one that does not fit the
    // rest of one, one longer than a block, and small ones after it.
    const size_t block = size_t(1) << 20;
    std::vector<std::string> texts;
    texts.push_back(std::string(block - 10, 'a'));
    texts.push_back(std::string(10, 'b'));
    texts.push_back(std::string(block - 3, 'c'));
    texts.push_back(std::string(7, 'd'));
    texts.push_back(std::string(3 * block + 5, 'e'));
    texts.push_back("after");
    texts.push_back("");
    for (int i = 0; i < 1000; ++i)
        texts.push_back(std::string(size_t(i % 97), char('A' + i % 26)) + std::to_string(i));
    ReportRowDetailsList list;
    for (const std::string& t : texts) {
        ReportRowRead read;
        read.desc = t;
        read.notes = t.size() < 64 ? std::string_view(t) : none();
        ASSERT_TRUE(list.add(read));
    }
    ASSERT_EQ(list.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(std::string(list.bytesOf(list[i].desc)), texts[i]) << i;
        EXPECT_EQ(list.bytesOf(list[i].notes).data() == nullptr, texts[i].size() >= 64) << i;
        if (texts[i].size() < 64) {
            EXPECT_EQ(list.text(list[i].notes), QString::fromStdString(texts[i])) << i;
        }
    }
}

// Two tables of the same rows: one keeps each row's one line in the row,
// the other lists it; every way of choosing lines makes the same records.
TEST(ReportRowTable, ALineInTheRowMakesTheRecordOfItsListedLine)
{
    auto build = [](bool inLine) {
        auto table = std::make_shared<ReportRowTable>();
        auto details = std::make_shared<ReportRowDetailsList>();
        table->categories.push_back({std::nullopt, QStringLiteral("Food"), QStringLiteral("Food"), QStringLiteral("i1"), {QStringLiteral("i1")}});
        table->categories.push_back({std::nullopt, QStringLiteral("Rent"), QStringLiteral("Home:Rent"), QStringLiteral("i2"), {QStringLiteral("i2")}});
        for (double amount : {-12.5, 40.0, -0.0}) {
            for (uint32_t category : {0u, 1u, ReportRowTable::kNone}) {
                ReportRowTable::Row& r = table->rows.emplace_back();
                r.amount = amount;
                r.kind = amount < 0 ? ReportRowKind::Withdraw : ReportRowKind::Deposit;
                r.lineCount = 1;
                r.lineInline = inLine;
                if (inLine) {
                    r.firstLine = category;
                } else {
                    r.firstLine = uint32_t(table->lines.size());
                    table->lines.push_back({category, amount, 7});
                }
                ReportRowRead read;
                read.amount = amount;
                details->add(read);
            }
        }
        table->details = ReportRowTexts::kept(details);
        return table;
    };
    const auto inLine = build(true), listed = build(false);
    auto chosen = std::make_shared<std::vector<bool>>(std::vector<bool>{false, true});
    const ReportRowTable::Lines choices[] = {{ReportRowTable::Lines::Mode::All, QString(), nullptr},
                                             {ReportRowTable::Lines::Mode::Named, QStringLiteral("Home:Rent"), nullptr},
                                             {ReportRowTable::Lines::Mode::Chosen, QString(), chosen}};
    for (uint32_t i = 0; i < inLine->size(); ++i)
        for (const auto& choice : choices) {
            const auto a = inLine->makeDTO(i, choice), b = listed->makeDTO(i, choice);
            EXPECT_EQ(a->categoriesImageNames, b->categoriesImageNames) << i;
            ASSERT_EQ(a->categoriesArray.size(), b->categoriesArray.size()) << i << " mode " << int(choice.mode);
            for (size_t c = 0; c < a->categoriesArray.size(); ++c) {
                EXPECT_EQ(a->categoriesArray[c]->fullName, b->categoriesArray[c]->fullName) << i;
                EXPECT_EQ(a->categoriesArray[c]->amount.has_value(), b->categoriesArray[c]->amount.has_value()) << i;
                if (a->categoriesArray[c]->amount && b->categoriesArray[c]->amount) {
                    EXPECT_TRUE(sameBits(*a->categoriesArray[c]->amount, *b->categoriesArray[c]->amount)) << i;
                }
            }
        }
}

// Statuses and types of a byte and wider, rows with tags among rows
// without: each record shows its row's own.
TEST(ReportRowTable, RecordsShowTheirStatusTypeAndTags)
{
    struct Case {
        qint64 status;
        int type;
        QStringList tags;
    };
    const Case cases[] = {
        {0, 0, {}},
        {3, 2, {QStringLiteral("trip"), QStringLiteral("home")}},
        {qint64(1) << 40, 1, {}},
        {-128, 127, {QStringLiteral("work")}},
        {128, -129, {}},
        {2, 3, {}},
        {INT64_MIN, INT32_MAX, {QStringLiteral("home")}},
    };
    auto table = std::make_shared<ReportRowTable>();
    auto details = std::make_shared<ReportRowDetailsList>();
    table->tagNames = {QStringLiteral("home"), QStringLiteral("trip"), QStringLiteral("work")};
    for (const Case& c : cases) {
        table->rows.emplace_back();
        table->setStatusAndType(c.status, c.type);
        const uint32_t first = uint32_t(table->tags.size());
        for (const QString& tag : c.tags)
            table->tags.push_back(uint32_t(std::find(table->tagNames.begin(), table->tagNames.end(), tag) - table->tagNames.begin()));
        table->setTags(first, uint32_t(c.tags.size()));
        details->add(ReportRowRead());
    }
    table->details = ReportRowTexts::kept(details);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const auto dto = table->makeDTO(i, {});
        EXPECT_EQ(dto->status, cases[i].status) << i;
        EXPECT_EQ(dto->type(), cases[i].type) << i;
        QStringList sorted = cases[i].tags;
        sorted.sort();
        EXPECT_EQ(dto->tagsNames, sorted) << i;
    }
}

// Report amounts equal to the row's amount, none, and others, in every
// order: each row gives back the one it was added with.
TEST(ReportRowTable, GroupRowsGiveBackTheirReportAmounts)
{
    auto table = std::make_shared<ReportRowTable>();
    auto details = std::make_shared<ReportRowDetailsList>();
    for (int i = 0; i < 6; ++i) {
        table->rows.emplace_back().amount = -double(i);
        details->add(ReportRowRead());
    }
    table->details = ReportRowTexts::kept(details);
    struct Added {
        double amount;
        OptionalAmount report;
    };
    const std::vector<Added> added{{-1, -1.0}, {-2, std::nullopt}, {0, -0.0}, {-3, -2.7}, {-4, -4.0}, {-5, std::nullopt}, {0, 0.0}, {-0.0, 0.0}};
    for (size_t start = 0; start < added.size(); ++start) {
        auto group = TransactionsGroup::groupWithName(QStringLiteral("g"), {});
        group->setRowTable(table, {});
        for (size_t k = 0; k < added.size(); ++k) {
            const Added& a = added[(start + k) % added.size()];
            group->addTableRow(uint32_t(k % 6), a.amount, a.report);
        }
        for (size_t k = 0; k < added.size(); ++k) {
            const Added& a = added[(start + k) % added.size()];
            const OptionalAmount got = group->rowReportAmount(k);
            ASSERT_EQ(got.has_value(), a.report.has_value()) << start << "/" << k;
            if (got) {
                EXPECT_TRUE(sameBits(*got, *a.report)) << start << "/" << k;
            }
            const auto row = group->rowAt(k);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->reportCurrencyAmount.has_value(), a.report.has_value()) << start << "/" << k;
            if (row->reportCurrencyAmount) {
                EXPECT_TRUE(sameBits(*row->reportCurrencyAmount, *a.report)) << start << "/" << k;
            }
            EXPECT_TRUE(sameBits(*row->amount, a.amount)) << start << "/" << k;
        }
    }
}

// A store file of n transactions: row k (key 2k + 1, kind 7) is described
// "d<k>" with notes "n<k>" and GID "G<k>"; every fifth has a cheque number
// and an original amount of its own.
class LateTextsStore {
public:
    explicit LateTextsStore(int n)
    {
        path = dir.filePath(QStringLiteral("store.sqlite"));
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        exec("CREATE TABLE Z_Transaction (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, GID TEXT, desc TEXT, notes TEXT, fee REAL, flags INTEGER, "
             "checkbookNumber TEXT, originalCurrency TEXT, originalAmount REAL, originalExchangeRate REAL, markedAsNewSinceDate REAL, amount REAL)");
        exec("BEGIN");
        for (int k = 0; k < n; ++k) {
            const std::string i = std::to_string(k), amount = std::to_string(-1.5 - k);
            const bool rare = k % 5 == 0;
            exec("INSERT INTO Z_Transaction VALUES (" + std::to_string(2 * k + 1) + ", 7, 'G" + i + "', 'd" + i + "', 'n" + i + "', 0, 0, " +
                 (rare ? "'#" + i + "'" : std::string("NULL")) + ", 'EUR', " + (rare ? std::string("2.25") : amount) + ", 1, NULL, " + amount + ")");
        }
        exec("COMMIT");
    }
    ~LateTextsStore() { sqlite3_close(db); }
    void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    ReportRowTextsPtr texts(int n) const
    {
        ReportRowTexts::Late late;
        late.storePath = path;
        late.table = QStringLiteral("\"Z_Transaction\"");
        for (int k = 0; k < n; ++k)
            late.add(2 * k + 1, 7);
        return ReportRowTexts::late(std::move(late));
    }

    QTemporaryDir dir;
    QString path;
    sqlite3* db = nullptr;
};

struct LateRow {
    QString gid, desc, notes, cheque, currency;
    double original = 0;
};

LateRow lateRow(const ReportRowTexts& texts, size_t row, double amount)
{
    return texts.with(row, [amount](const ReportRowDetailsList& list, const ReportRowDetails& d) {
        return LateRow{list.gidOf(d), list.text(d.desc), list.text(d.notes), list.checkbookNumber(d), list.currency(d), list.storedOriginalAmount(d, amount)};
    });
}

TEST(ReportRowTexts, LateDetailsAreReadByKeyWhenFirstAsked)
{
    // More rows than the blocks read one by one before the rest come at once.
    const int n = 64 * 70 + 5;
    LateTextsStore store(n);
    const auto texts = store.texts(n);
    ASSERT_EQ(texts->size(), size_t(n));
    const unsigned before = ReportRowTexts::passesRun();
    EXPECT_FALSE(texts->isRead(3));
    // One row asked: its block alone is read.
    EXPECT_EQ(lateRow(*texts, 3, -4.5).desc, QStringLiteral("d3"));
    EXPECT_EQ(ReportRowTexts::passesRun() - before, 1u);
    EXPECT_TRUE(texts->isRead(63));
    EXPECT_FALSE(texts->isRead(64));
    // Rows asked all over (a sort by text): all come back right, and the
    // rest of the rows were read in one pass, not block by block.
    for (int k = n - 1; k >= 0; k -= 61) {
        const LateRow r = lateRow(*texts, size_t(k), -1.5 - k);
        const QString i = QString::number(k);
        SCOPED_TRACE(k);
        EXPECT_EQ(r.gid, QStringLiteral("G") + i);
        EXPECT_EQ(r.desc, QStringLiteral("d") + i);
        EXPECT_EQ(r.notes, QStringLiteral("n") + i);
        EXPECT_EQ(r.cheque, k % 5 == 0 ? QStringLiteral("#") + i : QString());
        EXPECT_EQ(r.currency, QStringLiteral("EUR"));
        EXPECT_EQ(r.original, k % 5 == 0 ? 2.25 : -1.5 - k);
    }
    for (int k = 0; k < n; ++k)
        EXPECT_TRUE(texts->isRead(size_t(k))) << k;
    // 64 blocks one by one (the first of them above), then one pass for
    // all the rest.
    EXPECT_EQ(ReportRowTexts::passesRun() - before, 65u);
}

TEST(ReportRowTexts, RowsChangedOrGoneBeforeTheirDetailsAreAskedFor)
{
    const int n = 200;
    LateTextsStore store(n);
    const auto texts = store.texts(n);
    // Asked before the store changes: kept as read.
    EXPECT_EQ(lateRow(*texts, 10, -11.5).desc, QStringLiteral("d10"));
    store.exec("UPDATE Z_Transaction SET desc = 'changed' WHERE Z_PK IN (23, 141)");
    store.exec("DELETE FROM Z_Transaction WHERE Z_PK = 143");
    store.exec("UPDATE Z_Transaction SET Z_ENT = 8 WHERE Z_PK = 145");
    struct Case {
        const char* name;
        size_t row;
        const char* gid;
        const char* desc;
    };
    const Case cases[] = {
        {"read before the change", 10, "G10", "d10"},
        {"changed, block read before", 11, "G11", "d11"},
        {"changed, read after", 70, "G70", "changed"},
        {"gone", 71, nullptr, nullptr},
        {"its key holding another kind", 72, nullptr, nullptr},
        {"unchanged beside them", 73, "G73", "d73"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LateRow r = lateRow(*texts, c.row, -1.5 - double(c.row));
        EXPECT_EQ(r.gid, c.gid ? QString::fromLatin1(c.gid) : QString());
        EXPECT_EQ(r.desc, c.desc ? QString::fromLatin1(c.desc) : QString());
        if (!c.gid) {
            // None of its values: no garbage, no other row's.
            EXPECT_TRUE(r.gid.isNull() && r.notes.isNull() && r.cheque.isNull() && r.currency.isNull());
            EXPECT_EQ(r.original, 0.0);
        }
    }
}

// Lines read with late details: row k has k % 4 lines (row 3's entered in
// reverse), each of category 100 + j, amount -(k + j) and number
// 10 - j; row 7's second line names a category the read does not know, and
// lines of a row not listed and of another kind of row under a listed key
// are left out. They come back in stored order from a block read alone and
// from the pass over all the rest, and a row gone shows none.
TEST(ReportRowTexts, LateLinesComeWithTheirRowsDetails)
{
    const int n = 64 * 70 + 5;
    LateTextsStore store(n);
    store.exec("CREATE TABLE Z_CategoryAssigment (Z_PK INTEGER PRIMARY KEY, \"transaction\" INTEGER, transaction_ent INTEGER, category INTEGER, "
               "category_ent INTEGER, amount REAL, assigmentNumber INTEGER)");
    store.exec("CREATE INDEX Z_CategoryAssigment_transaction ON Z_CategoryAssigment (\"transaction\")");
    store.exec("BEGIN");
    auto line = [&](qint64 key, int ent, int category, int j) {
        store.exec("INSERT INTO Z_CategoryAssigment (\"transaction\", transaction_ent, category, category_ent, amount, assigmentNumber) VALUES (" +
                   std::to_string(key) + ", " + std::to_string(ent) + ", " + std::to_string(category) + ", 30, " + std::to_string(-(key / 2) - j) + ", " +
                   std::to_string(10 - j) + ")");
    };
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < k % 4; ++j)
            if (k != 3)
                line(2 * k + 1, 7, k == 7 && j == 1 ? 999 : 100 + j, j);
    for (int j = 2; j >= 0; --j)
        line(7, 7, 100 + j, j);
    line(2, 7, 100, 0);     // a key no listed row has
    line(2 * 6 + 1, 8, 100, 0);  // another kind of row than the one listed
    store.exec("COMMIT");
    store.exec("DELETE FROM Z_Transaction WHERE Z_PK = " + std::to_string(2 * 4001 + 1));

    ReportRowTexts::Late late;
    late.storePath = store.path;
    late.table = QStringLiteral("\"Z_Transaction\"");
    for (int k = 0; k < n; ++k)
        late.add(2 * k + 1, 7);
    late.lineSql = "SELECT l.\"transaction\", l.transaction_ent, l.category, l.amount, l.assigmentNumber FROM Z_CategoryAssigment l "
                   "WHERE l.\"transaction\" BETWEEN ?1 AND ?2 ORDER BY l.\"transaction\", l.Z_PK";
    for (int c = 100; c < 103; ++c)
        late.categories.push_back(c);
    const auto texts = ReportRowTexts::late(std::move(late));
    ASSERT_TRUE(texts->hasLines());
    auto linesOf = [&](size_t row) {
        return texts->with(row, [](const ReportRowDetailsList& list, const ReportRowDetails& d) {
            const auto [first, last] = list.linesOf(d);
            return std::vector<ReportRowLine>(first, last);
        });
    };
    auto expectLines = [&](size_t k) {
        SCOPED_TRACE(k);
        const std::vector<ReportRowLine> got = linesOf(k);
        ASSERT_EQ(got.size(), k % 4);
        for (size_t j = 0; j < got.size(); ++j) {
            // Row 3's lines were entered last one first: stored order.
            const size_t line = k == 3 ? got.size() - 1 - j : j;
            EXPECT_EQ(got[j].category, k == 7 && line == 1 ? ReportRowTable::kNone : uint32_t(line)) << j;
            EXPECT_EQ(got[j].amount, -double(k) - double(line)) << j;
            EXPECT_EQ(got[j].number, qint64(10 - line)) << j;
        }
    };
    // A block read alone: its rows' lines, none of another kind's.
    for (size_t k = 0; k < 8; ++k)
        expectLines(k);
    // Blocks all over, then the pass over all the rest.
    for (size_t k = size_t(n) - 1; k > 8; k -= 37)
        if (k != 4001)
            expectLines(k);
    EXPECT_TRUE(linesOf(4001).empty()) << "a row gone has no lines";
    expectLines(4000);
    expectLines(4002);
}

TEST(ReportRowTexts, LateKeysComeBackWhateverTheirSpan)
{
    struct Case {
        const char* name;
        std::vector<qint64> keys;
    };
    const qint64 far = qint64(1) << 40;
    const Case cases[] = {
        {"dense", {5, 6, 7, 9}},
        {"within four bytes", {1, qint64(UINT32_MAX), qint64(UINT32_MAX) + 1}},
        {"farther apart", {3, 4, far, far + 1}},
        {"far from the first key", {far, far + 2, 2 * far}},
    };
    for (const Case& c : cases) {
        ReportRowTexts::Late late;
        for (size_t i = 0; i < c.keys.size(); ++i)
            late.add(c.keys[i], int16_t(i));
        ASSERT_EQ(late.size(), c.keys.size()) << c.name;
        for (size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(late.key(i), c.keys[i]) << c.name << " " << i;
            EXPECT_EQ(late.kind(i), int16_t(i)) << c.name << " " << i;
        }
    }
}

TEST(ReportRowTexts, AStoreThatCannotBeReadShowsNoDetails)
{
    LateTextsStore store(10);
    const auto texts = store.texts(10);
    ASSERT_TRUE(QFile::remove(store.path));
    ASSERT_TRUE(QFile(store.path).open(QIODevice::WriteOnly));
    for (size_t row : {size_t(0), size_t(9)}) {
        const LateRow r = lateRow(*texts, row, -1.5);
        EXPECT_TRUE(r.gid.isNull() && r.desc.isNull() && r.notes.isNull()) << row;
    }
    EXPECT_EQ(texts->gid(5), QString());
}

// Far more objects than the table first holds, met in turns and again:
// each value is made once, when its object is first met, every later lookup
// gives back that object's own, and a value taken before the table grew is
// still where it was.
TEST(ReportByObject, EachObjectKeepsTheValueMadeWhenFirstMet)
{
    std::vector<int> objects(1000);
    report_support::ByObject<int, size_t> values;
    size_t made = 0;
    const size_t& first = values.get(&objects[0], [&] {
        ++made;
        return size_t(0);
    });
    for (int round = 0; round < 3; ++round)
        for (size_t k = 0; k < objects.size(); ++k) {
            // Every object once a round, in strides (7 and 1000 share no factor).
            const size_t i = k * 7 % objects.size();
            const size_t& v = values.get(&objects[i], [&] {
                ++made;
                return i;
            });
            ASSERT_EQ(v, i) << "round " << round;
            ASSERT_NE(values.find(&objects[i]), nullptr);
            EXPECT_EQ(*values.find(&objects[i]), i);
        }
    EXPECT_EQ(made, objects.size()) << "a value is made only for an object met first";
    EXPECT_EQ(&first, values.find(&objects[0]));
    const int stranger = 0;
    EXPECT_EQ(values.find(&stranger), nullptr);
}

// Rows built while following another table's: kept once when every row is
// the same and they are as many, else the table's own, equal to the rows
// made (those before the first difference copied from the other's).
TEST(ReportRowTable, RowsFollowingAnotherTableKeepOneCopyOnlyWhenAllAreTheSame)
{
    auto fill = [](ReportRowTable::Rows& rows, const std::vector<double>& amounts, size_t wideAt) {
        for (size_t i = 0; i < amounts.size(); ++i) {
            ReportRowTable::Row& r = rows.emplace_back();
            r.setDates(Date(1.0e9 + double(i)), std::nullopt);
            r.amount = amounts[i];
            r.account = 0;
            // A flag set on the last row made, as the table's setters do.
            rows.back().wide = i == wideAt;
        }
    };
    const std::vector<double> shown{-1, -2, -3, -4};
    ReportRowTable before;
    fill(before.rows, shown, 2);
    struct Case {
        const char* name;
        std::vector<double> amounts;
        size_t wideAt;
        bool shared;
    };
    const Case cases[] = {
        {"the same", shown, 2, true},
        {"first differs", {-9, -2, -3, -4}, 2, false},
        {"middle differs", {-1, -2, -9, -4}, 2, false},
        {"last differs", {-1, -2, -3, -9}, 2, false},
        {"a flag differs", shown, 3, false},
        {"one more", {-1, -2, -3, -4, -5}, 2, false},
        {"one fewer", {-1, -2, -3}, 2, false},
        {"none", {}, 2, false},
    };
    for (const Case& c : cases) {
        ReportRowTable after;
        after.rows.follow(before.rows);
        after.rows.reserve(c.amounts.size());
        fill(after.rows, c.amounts, c.wideAt);
        after.rows.finish();
        EXPECT_EQ(after.rows.sharesWith(before.rows), c.shared) << c.name;
        ASSERT_EQ(after.rows.size(), c.amounts.size()) << c.name;
        for (size_t i = 0; i < c.amounts.size(); ++i) {
            EXPECT_TRUE(sameBits(after.rows[i].amount, c.amounts[i])) << c.name << " row " << i;
            EXPECT_EQ(after.rows[i].wide, i == c.wideAt) << c.name << " row " << i;
            EXPECT_EQ(after.rows[i].date(), OptionalDate(Date(1.0e9 + double(i)))) << c.name << " row " << i;
        }
    }
    // A zero of the other sign is another row.
    ReportRowTable zero, negativeZero;
    fill(zero.rows, {0.0}, 5);
    negativeZero.rows.follow(zero.rows);
    fill(negativeZero.rows, {-0.0}, 5);
    negativeZero.rows.finish();
    EXPECT_FALSE(negativeZero.rows.sharesWith(zero.rows));
    EXPECT_TRUE(std::signbit(negativeZero.rows[0].amount));
}

} // namespace report_row_details_test
