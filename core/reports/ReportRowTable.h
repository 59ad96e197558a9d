#pragma once
// What the rows of a computed report show, captured as values while it was
// computed: each saved transaction's own values and texts, and the names of
// the accounts, payees, categories and tags the rows name in small tables
// the rows index (a book has few of them). A group of the result keeps, per
// row, an index into the table and the row's amount in that group
// (ReportRowRef); the row's record (TransactionDTO) is made from these
// values when someone asks for it, one at a time. Nothing here reads a store
// or an entity: an edit or a deletion after the computation leaves the
// report's rows as the computation saw them.
//
// A table is built on the computation's thread and only read afterwards.
#include "core/reports/ReportRecords.h"
#include "platform/foundation/Date.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

enum class ReportRowKind : unsigned char { Withdraw, Deposit, Refund, TransferWithdraw, TransferDeposit, Other };

// What only a report row shows of a saved transaction.
struct ReportRowDetails {
    QString GID, desc, notes, checkbookNumber, originalCurrency;
    OptionalDate markedAsNew;
    double fee = 0, storedOriginalAmount = 0, originalExchangeRate = 0;
    qint64 flags = 0;
};

class ReportRowTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Account {
        QString GID, name, currency;
        bool checkbook = false;
    };
    struct Category {
        std::optional<ObjectID> id;
        QString name, fullName, image;
        QStringList images;  // {image}, the icons of a row of this one line
    };
    struct Line {
        uint32_t category = kNone;
        double amount = 0;
        qint64 number = 0;
    };
    struct Row {
        OptionalDate date, created;
        double amount = 0;
        qint64 status = 0;
        uint32_t account = kNone, otherAccount = kNone, payee = kNone;
        uint32_t firstLine = 0, firstTag = 0;
        uint16_t lineCount = 0, tagCount = 0;
        int type = 0;
        ReportRowKind kind = ReportRowKind::Other;
    };

    // Which of a row's lines its record lists as categories. All: every
    // line in stored order, with its amount. Named: the lines of the
    // category of that full name, with their amounts. Chosen: the lines by
    // their number whose category is marked in chosen (by table index),
    // without amounts.
    struct Lines {
        enum class Mode : unsigned char { All, Named, Chosen };
        Mode mode = Mode::All;
        QString fullName;
        std::shared_ptr<const std::vector<bool>> chosen;
    };

    size_t size() const { return rows.size(); }
    // The record of a row as the computation would have made it, before
    // the group gives it its amounts.
    TransactionDTOPtr makeDTO(uint32_t row, const Lines& lines) const;
    // The kind a report row remembers of its transaction.
    static TransactionClass transactionClassOf(ReportRowKind kind);
    // A row's transfer account (none: no transfer, or the row's own account)
    // and original amount, currency and rate, as both kinds of rows show them.
    static void setTransferAndOriginal(TransactionDTO& dto, const ReportRowDetails& details, const QString* transferAccountName, bool withdraw,
                                       double amount);
    const QString& gidOf(uint32_t row) const { return (*details)[row].GID; }

    std::vector<Row> rows;
    // Beside rows, index for index (shared with the rows read).
    std::shared_ptr<const std::vector<ReportRowDetails>> details;
    std::vector<Line> lines;
    std::vector<uint32_t> tags;
    std::vector<Account> accounts;
    std::vector<QString> payees;
    std::vector<Category> categories;
    std::vector<QString> tagNames;
};
using ReportRowTablePtr = std::shared_ptr<const ReportRowTable>;

// One row of a group: a row of the table with its amounts in the group, or
// a record made while computing (index into the group's own records).
struct ReportRowRef {
    uint32_t index = 0;
    bool made = false;
    bool collapsed = true;
    bool hasReportAmount = false;
    double amount = 0;
    double reportAmount = 0;
};
