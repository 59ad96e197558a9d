#pragma once
// The QIF reader: one file in the Quicken Interchange Format turned into
// plain texts — the account blocks with their records and split lines,
// placeholder accounts for transfer targets the file does not hold, the
// category names the records use with their kind, and the payee names.
// No amount or date is converted here; the QIF importer does that.
//
// The file is read once and walked line by line: a record ends at a line
// "^" (or a four-character "^EUR"-style line, or "^!"-style two-character
// one); any other line beginning with "^" rejects the whole file. A line
// holding "^" elsewhere is ordinary text. The reader is made and used on
// one thread (the importer's loading thread) and keeps no shared state.
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

struct QIFTransactionSplit {
    QString category;
    QString memo;
    QString amount;
    QString percent;
};

class QIFTransaction {
public:
    QString date, total, payee, memo, number, price, share, commission, tagNames;
    QString category = QString(QLatin1String(""));
    // Null when the cheque-number rule gives nothing.
    QString checkbookNumber = QString(QLatin1String(""));
    QString transferAccountName;  // null until a bracketed category sets it
    // Absent for investment records.
    std::optional<std::vector<QIFTransactionSplit>> splits;
    // The file line (from 1) of the record's date, else of its first line; 0 when unknown.
    int line = 0;
};

class QIFAccount {
public:
    QIFAccount(const QString& name, const QString& type, const QString& balance) : acctName(name), acctType(type), acctBalance(balance) {}
    QString acctName, acctType, acctBalance;
    // Absent for placeholders.
    std::optional<std::vector<QIFTransaction>> transactions;
};

class QIFFile {
public:
    // Reads the file; nothing when a record-end line is malformed or the file
    // cannot be read.
    static std::unique_ptr<QIFFile> read(const QString& path);
    // The same over bytes already in memory (the file name gives the default account's name).
    static std::unique_ptr<QIFFile> fromData(const QByteArray& data, const QString& fileName);

    // Placeholder accounts first, then the file's accounts in file order.
    std::vector<QIFAccount> accounts;
    QStringList categories;
    // Absent when the category and payee pass failed.
    std::optional<QStringList> transactionsCategories;
    std::optional<std::vector<int>> transactionsCategoriesTypes;
    std::optional<QStringList> transactionsPayees;
    // Records rejected while reading, and the line each starts on with
    // whether it was for lack of a date (else for lack of anything to keep).
    int rejectedRecords = 0;
    std::vector<std::pair<int, bool>> rejectedLines;

    // Exposed for the tests of the date rules.
    static QString firstSeparatorInDateString(const QString& text);
    static std::optional<QString> tryCorrectDateString(const QString& text);
    static std::optional<QString> parseCheckBookNumber(const QString& value);
    bool isDateStringValid(const QString& text) const;

private:
    QIFFile() = default;
    // lineNumbers: the file line (from 1) of each prepared line.
    bool prepare(const QString& text, QStringList& lines, std::vector<int>& lineNumbers);
    void extractAccounts(const QStringList& lines, const std::vector<int>& lineNumbers, const QString& fileBaseName);
    // pieceLines: the file line of each piece (0 for pieces the reader made).
    void readRecord(const QStringList& pieces, const std::vector<int>& pieceLines, size_t from, size_t to, const QString& accountType,
                    const QString& accountName, std::vector<QIFTransaction>& out);
    QString correctDateString(const QString& text) const;
    void extractCategoryList(const QStringList& lines);
    bool extractTransactionsCategoriesAndPayees();
    void extractTransferAccounts();

    mutable QHash<QString, QString> m_correctedDates;
    mutable QHash<QString, bool> m_validDates;
};
