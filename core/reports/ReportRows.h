#pragma once
// The saved transactions a report covers, read as plain values in a few bulk
// statements on the computation's own connection: the transactions of the
// user's accounts in the report's date range (row-key order, voided cheques
// left out), their category lines and their tags. No transaction becomes a
// managed object. The accounts, payees, categories and tags the rows name are
// the context's own objects (a book has few of them), held by the rows' owner.
// A row of a kind the values do not describe (reconciliation, budget move,
// investment) or with receipt images also carries its object, which answers
// for it where the values cannot.
//
// The values stand for what the context's objects show only while the
// context holds no unsaved transaction, split line, tag, image or budget
// link (forecast transactions are such changes): `read` answers none then,
// and the report takes the object road. The filters and the steps of the
// generators below give, row for row and in the same order, what their
// object forms give (TransactionsFilter, TransactionSort, TransactionDTO).
#include "core/reports/ByObject.h"
#include "core/reports/ReportArena.h"
#include "core/reports/ReportRecords.h"
#include "core/reports/ReportRowTable.h"
#include "core/reports/TransactionsFilter.h"
#include "platform/foundation/Date.h"

#include <QSet>
#include <QString>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CustomReport;
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStore;

// An optional date in the 8 bytes of its seconds, read as an OptionalDate:
// a NaN stands for none (SQLite keeps no NaN, so no date read is one).
class ReportRowDate {
public:
    ReportRowDate() = default;
    ReportRowDate(const OptionalDate& d) : m_date(d ? *d : none()) {}
    ReportRowDate& operator=(const OptionalDate& d)
    {
        m_date = d ? *d : none();
        return *this;
    }
    bool has_value() const { return !std::isnan(m_date.timeIntervalSince1970()); }
    explicit operator bool() const { return has_value(); }
    const Date& operator*() const { return m_date; }
    const Date* operator->() const { return &m_date; }
    Date value_or(const Date& other) const { return has_value() ? m_date : other; }
    operator OptionalDate() const { return has_value() ? OptionalDate(m_date) : std::nullopt; }
    friend bool operator==(const ReportRowDate& a, const ReportRowDate& b) { return OptionalDate(a) == OptionalDate(b); }
    friend bool operator==(const ReportRowDate& a, const OptionalDate& b) { return OptionalDate(a) == b; }

private:
    static constexpr Date none() { return Date(std::numeric_limits<double>::quiet_NaN()); }
    Date m_date = none();
};

class Payee;
class Tag;
class TLAccount;
class TLCategory;
class Transaction;
class User;

class ReportRows {
public:
    using Kind = ReportRowKind;

    // A read keeps one or more per row: 20 bytes. Its stored number is
    // narrow; a read meeting one that does not fit answers no rows.
    struct __attribute__((packed, aligned(4))) Line {
        TLCategory* category = nullptr;
        double amount = 0;
        int32_t number = 0;
    };

    // A row's part of one of the owner's lists, in 10 bytes (a row keeps
    // two: a million rows keep 12 MB less than with a padded count). A read
    // meeting a row of more lines or tags than the count holds answers no
    // rows.
    template <typename T>
    struct __attribute__((packed, aligned(2))) Span {
        static constexpr size_t kMax = UINT16_MAX;
        const T* first = nullptr;
        uint16_t count = 0;
        const T* begin() const { return first; }
        const T* end() const { return first + count; }
        size_t size() const { return count; }
        bool empty() const { return count == 0; }
        const T& front() const { return *first; }
    };

    // A million of them are read for a wide range: the members are laid
    // out so that the row takes 80 bytes. The row key is kept as its
    // distance from the first row's (see keyOf); it, the stored kind number
    // and the status are narrow, and a read meeting one that does not fit
    // answers no rows (the report takes the object road).
    struct Row {
        uint32_t keyOffset = 0;
        Span<Line> lines;  // in the order of the stored set
        Span<Tag*> tags;   // in the order of the stored set
        int16_t ent = 0;   // the stored kind number
        Kind kind = Kind::Other;

    private:
        // Whether the room shared below holds the object (in the byte
        // before status, which would be padding).
        bool m_hasObject = false;

    public:
        int32_t status = 0;
        ReportRowDate date, created;
        double amount = 0;
        TLAccount* account = nullptr;
        Payee* payee = nullptr;

        // Rows of another kind, or with images: the stored transaction
        // itself (held by the owner, see objectOf).
        Transaction* object() const { return m_hasObject ? m_object : nullptr; }
        // The recipient of a transfer out, the sender of a transfer in;
        // none for a row with its object (which answers for it).
        TLAccount* otherAccount() const { return m_hasObject ? nullptr : m_otherAccount; }
        void setObject(Transaction* object)
        {
            if (!object)
                return;
            m_hasObject = true;
            m_object = object;
        }
        void setOtherAccount(TLAccount* account)
        {
            if (!m_hasObject)
                m_otherAccount = account;
        }

    private:
        // A row needs its other account only while it has no object: the
        // two share their room.
        union {
            TLAccount* m_otherAccount = nullptr;
            Transaction* m_object;
        };
    };
    using List = std::vector<const Row*, ReportListAllocator<const Row*>>;
    // What only a report row shows of a row (none for rows read for sums).
    using Details = ReportRowDetails;

    // Whether reports read values (on by default); tests turn it off to
    // compute the same report on the object road.
    static void setEnabled(bool enabled);
    static bool isEnabled();
    // How many reads have answered rows since the library started.
    static unsigned readsAnswered();

    // The rows of the report's date range over its user's accounts; none
    // when the values cannot stand for the objects (see above), when the
    // report projects scheduled transactions or when reading fails.
    // What the rows are read for. Sums: the reports computed from them need
    // only their groups' sums (a report made of sub-reports' totals); the
    // rows are read without their texts, tags and images, and the generators
    // keep each row's amount beside its group instead of making report rows.
    // SumsAndTags: the same with each row's tags. Listed: rows that the
    // result lists through its row table (rowTable) and that no generator
    // makes a record of: their GIDs, texts and other shown-only values are
    // read by row key when first asked for (see ReportRowTexts), not with
    // the rows. Rows: read with the rows.
    enum class Use { Rows, Listed, Sums, SumsAndTags };
    // Whether rows read for sums know their split lines: Skip when no
    // filter, row or column of the report is by category (rows read for
    // report rows always know them). Late: rows listed (Use::Listed) by a
    // report that sums, filters and groups by no category read their lines
    // with their details, when first asked for; the rows know none.
    enum class Lines { Read, Skip, Late };
    // Whether the rows are only those of the kinds a side's kind test
    // passes (passesKindTest): for a report one of whose filters applies
    // that test to every row it keeps, the other rows could never show.
    enum class Side { Both, Expense, Income };
    // Whether every row the report keeps passes its accounts' own display
    // modes (withAccountsDisplayModes): then the uncleared rows of an
    // account that hides them could never show, and are not read.
    enum class DisplayModes { Any, Followed };
    static std::shared_ptr<ReportRows> readForReport(CustomReport& report, Use use = Use::Rows, Lines lines = Lines::Read, Side side = Side::Both,
                                                     DisplayModes modes = DisplayModes::Any);

    // While one lives on a thread, the reads of reports over the same
    // context, user and dates answer its rows: a report made of sub-reports
    // reads the book once.
    class SharedRead {
    public:
        SharedRead(CustomReport& report, std::shared_ptr<ReportRows> rows);
        ~SharedRead();
        SharedRead(const SharedRead&) = delete;
        SharedRead& operator=(const SharedRead&) = delete;

    private:
        const SharedRead* m_outer = nullptr;
        friend class ReportRows;
        const ManagedObjectContext* m_context = nullptr;
        const User* m_user = nullptr;
        OptionalDate m_from, m_to;
        std::shared_ptr<ReportRows> m_rows;
    };

    // Read for sums (see readForReport): a report row made of such a row
    // comes from its stored object.
    bool forSumsOnly() const { return m_sumsOnly; }
    // Whether the rows know their tags (all but those read for Use::Sums).
    bool hasTags() const { return m_hasTags; }
    // Whether the rows know their split lines (see Lines).
    bool hasLines() const { return m_hasLines; }

    const std::vector<Row, ReportArenaAllocator<Row>>& rows() const { return m_rows; }
    List all() const;
    // The rows of one account, in row-key order.
    List ofAccount(const TLAccount* account) const;

    // What an account's balance before a date is summed from: each saved
    // transaction of the user's accounts dated before it, voided cheques
    // left out, in row-key order (the order of an account's stored set).
    struct Earlier {
        const TLAccount* account = nullptr;
        double amount = 0;
        qint64 status = 0;
    };
    // None when reading fails.
    std::optional<std::vector<Earlier>> earlierThan(CustomReport& report, const Date& date) const;

    // The saved transactions of the report's dates over the user's
    // accounts, voided cheques included, counted and summed (in SQL) by
    // stored kind, account, status and the amount's sign (-1 below zero, 1
    // zero or above, 0 no amount). None when reading fails.
    struct Totals {
        int ent = 0;
        const TLAccount* account = nullptr;
        qint64 status = 0;
        int sign = 0;
        qint64 count = 0;
        double sum = 0;
    };
    std::optional<std::vector<Totals>> totalsOfRange(CustomReport& report) const;
    // Whether a stored kind number is of the entity or one of its descendants.
    bool isKindOf(int ent, const QString& entityName) const;

    // ---- the filters (TransactionsFilter::filterTransactionsFromArray)
    // The report's filters applied in turn as filteredTransactionsForUser
    // applies them; none when a filter has no value form (budgets, tag
    // expressions), so that the caller takes the object road.
    std::optional<List> filtered(CustomReport& report, const std::shared_ptr<User>& filtersUser, const FiltersList& filters,
                                 bool isExpense) const;
    // The display-mode filter over the named accounts (all when none).
    static List withAccountsDisplayModes(const std::shared_ptr<User>& user, const QStringList& accountGIDs, List rows);

    // ---- what the generators ask of a row
    static bool passesKindTest(const Row& row, bool isExpense);
    static bool isTransfer(const Row& row);
    static int type(const Row& row);
    // Lines by their number, without those naming no category.
    static std::vector<TLCategory*> categoriesSorted(const Row& row);
    // The same into out, whose room is kept from row to row.
    static void categoriesSorted(const Row& row, std::vector<TLCategory*>& out);
    // The amount of the first line of the category (by GID), 0 without one.
    static double amountOnCategory(const Row& row, const TLCategory* category);
    // Rows by date, creation date, refunds last, GID (TransactionSort's date order).
    void sortByDate(List& rows) const;

    // A report row as TransactionDTO::copyDataFromTransaction makes it;
    // with onlyCategory, its categories are those of that full name alone;
    // without withCategories, none (the caller gives it its own).
    TransactionDTOPtr makeDTO(const Row& row, const QString* onlyCategory = nullptr, bool withCategories = true) const;
    // Whether a report row of the row can be made from its values alone
    // (rowTable), with no object.
    bool describes(const Row& row) const { return !row.object() && !m_sumsOnly; }
    // Every row's values and the names they show, captured once for the
    // results (see ReportRowTable); a row's index there is its place among
    // rows(). Made on the first call; none for rows read for sums.
    ReportRowTablePtr rowTable() const;
    size_t indexOf(const Row& row) const { return size_t(&row - m_rows.data()); }
    // The row's key in the store.
    qint64 keyOf(const Row& row) const { return m_firstKey + qint64(row.keyOffset); }
    // The index in rowTable() of a category the rows name, or kNone.
    uint32_t tableIndexOf(const TLCategory* category) const;
    // The stored transaction of a row (its own object when it carries one).
    std::shared_ptr<Transaction> objectOf(const Row& row) const;
    // The context's object a row names, as the shared object it is.
    ObjectPtr shared(const Object* object) const;
    // The sum of the row's lines of those categories (by GID).
    static double amountOnCategories(const Row& row, const QSet<QString>& categoryGIDs);
    // A category as CategoryDTO::initWithCategory makes it.
    CategoryDTOPtr makeCategoryDTO(const TLCategory* category) const;
    const QString& currencyOf(const Row& row) const;
    // A row's amount in a report's currency (as convertOrZero gives it from
    // the row's account's currency), each account's currency compared once.
    class InCurrency {
    public:
        InCurrency(const ReportRows& rows, const QString& currency) : m_rows(rows), m_currency(currency) {}
        double of(const Row& row, double amount)
        {
            // Called for every row: an account already found in the
            // report's currency answers here.
            if (!row.account)
                return amount;
            if (const bool* same = m_same.find(row.account); same && *same)
                return amount;
            return converted(row, amount);
        }

    private:
        double converted(const Row& row, double amount);
        const ReportRows& m_rows;
        const QString& m_currency;
        report_support::ByObject<TLAccount, bool> m_same;
    };
    // The category's full name, read once.
    const QString& fullNameOf(const TLCategory* category) const;

private:
    struct AccountValues {
        QString GID, name, currency;
        bool checkbook = false;
    };
    struct CategoryValues {
        std::optional<ObjectID> id;
        QString name, fullName, image;
        QStringList images;  // {image}, the icons of a row of this one line
    };
    const AccountValues& accountValues(const TLAccount* account) const;
    // inRowOrder: each row at most once.
    void stableSortByDate(List& rows, bool inRowOrder = false) const;
    // Finds m_dateOrder (see sortByDate); false when the
    // GIDs it needed could not be read.
    bool findDateOrder() const;
    // Reads the GIDs of rows read for sums without them (see m_gidsRead).
    bool readGIDs() const;
    // The bytes of the row's GID as read, for the date order (made in
    // buffer when kept as a UUID's).
    std::string_view gidBytesOf(const Row& row, ReportRowDetailsList::GIDText& buffer) const;
    bool sameDateOrder(const Row& x, const Row& y) const;
    const CategoryValues& categoryValues(const TLCategory* category) const;

    // accounts: the stored kind and row key of each account whose rows count.
    bool readRows(ManagedObjectContext& context, const QString& condition, const std::vector<QVariant>& binds,
                  const std::set<std::pair<int, qint64>>& accounts);
    // Puts rows read out of key order, each key kept as its distance below
    // the table's last key, in row-key order with their keys kept from the
    // lowest (the span of the keys fits, being below the distances'), and
    // the GIDs read with them in the same order.
    void placeInKeyOrder(qint64 lastKey);
    // Gives the late read of the details the rows' lines (Lines::Late):
    // false when the model keeps them where it cannot read them.
    bool lateLines(ReportRowTexts::Late& late, PersistentStore& store, const ManagedObjectModel& model,
                   const std::function<TLCategory*(int, qint64)>& categoryOf);

    // The rows live in an arena of their own, gone with them; the report
    // rows made from them in one that lives as long as any of those.
    ManagedObjectContext* m_context = nullptr;
    int m_table = -1;
    // The key of the first row read (the lowest), that the rows' are kept from.
    qint64 m_firstKey = 0;
    bool m_sumsOnly = false;
    bool m_hasTags = true;
    bool m_hasLines = true;
    // Whether the lines are read with the details (Lines::Late), and the
    // categories they may name, in the order of the late read's keys.
    bool m_linesLate = false;
    std::vector<const TLCategory*> m_lateCategories;
    Side m_side = Side::Both;
    // Whether rows the display modes hide were left unread (DisplayModes),
    // and the row read's test that leaves them (empty: none to leave).
    bool m_followsModes = false;
    QString m_shownOnly;
    // Whether only rows whose status reads as cleared are read (no account
    // of the user's shows uncleared rows).
    bool m_clearedOnly = false;
    // Whether the range held much of the table (read in one pass).
    bool m_wide = false;
    // The first and last dates of the table, when the read found them.
    std::optional<std::pair<double, double>> m_tableDates;
    std::shared_ptr<ReportArena> m_rowArena = std::make_shared<ReportArena>();
    std::shared_ptr<ReportArena> m_arena = std::make_shared<ReportArena>();
    std::vector<Row, ReportArenaAllocator<Row>> m_rows{ReportArenaAllocator<Row>(m_rowArena)};
    // Whether the rows' details are read when asked for (Use::Listed).
    bool m_textsLate = false;
    // The details read with the rows, until the read is done.
    std::shared_ptr<ReportRowDetailsList> m_kept = std::make_shared<ReportRowDetailsList>();
    // Beside m_rows, index for index; none when read for sums.
    ReportRowTextsPtr m_texts = ReportRowTexts::kept(nullptr);
    mutable ReportRowTablePtr m_rowTable;
    // The tables of the results the report shows while it is computed
    // again: a new table whose rows are the same takes theirs over.
    mutable std::vector<std::weak_ptr<const ReportRowTable>> m_shownTables;
    mutable std::unordered_map<const TLCategory*, uint32_t> m_tableCategories;
    std::vector<Line> m_lines;
    // The GIDs of rows read for sums, one after another, and where each
    // starts (one more for the end), until the date order of all rows is
    // known.
    mutable std::string m_gidBytes;
    // Rows read for sums over much of the table leave their GIDs unread:
    // they only settle rows that tie on every other key of the date order,
    // and are read when the order finds such a tie.
    mutable bool m_gidsRead = true;
    mutable std::vector<size_t> m_gidStarts;
    // The date order of all rows (by their index) and each row's place in
    // it, once asked for; an empty order when two rows tie in it.
    mutable std::optional<std::vector<unsigned>> m_dateOrder;
    // The places are made from the order when a short list asks for them.
    mutable std::vector<unsigned> m_datePlace;
    // The range's totals (see totalsOfRange), gathered while reading the
    // whole table for sums; with the dates they are of.
    std::optional<std::vector<Totals>> m_rangeTotals;
    OptionalDate m_from, m_to;
    std::vector<Tag*> m_tags;
    // The objects the rows name, kept alive while the rows are.
    std::unordered_map<const Object*, std::shared_ptr<Object>> m_held;
    mutable report_support::ByObject<TLAccount, AccountValues> m_accounts;
    mutable report_support::ByObject<TLCategory, CategoryValues> m_categories;
};
