#pragma once
// The importer of MT940 customer statements (".txt", ".swi", ".mt940").
// Parser reads the statement text into account records, one per account
// identification (":25:"), each with one section per statement of that
// account in file order; MTImporter turns them into import accounts and
// import transactions and collects the payee names. An MT940 import has no
// categories and no transfers; its amounts use "," as decimal separator.
//
// A statement line that cannot be cut into date, mark, amount and type code
// fails the whole file: nothing of it is imported.
#include "core/import/FinanceDataImporterBase.h"
#include "core/import/ImportDates.h"

#include <map>
#include <memory>
#include <optional>

class MTImporter : public FinanceDataImporterBase {
public:
    explicit MTImporter(const QUrl& url);
    ~MTImporter() override { stopLoadingThread(); }

    static QStringList allowedExtensions() { return {QStringLiteral("txt"), QStringLiteral("swi"), QStringLiteral("mt940")}; }

    // One ":61:" statement line with the ":86:" information that follows it
    // (its continuation lines joined by blanks).
    struct StatementLine {
        QString line;
        std::optional<QString> information;
        int sourceLine = 0;  // of the ":61:" field, from 1
    };
    // One statement of an account.
    struct Section {
        QString reference;       // ":20:"
        QString sequenceNumber;  // ":28:" / ":28C:"
        QString startBalance;    // ":60F:"
        QString endBalance;      // ":62F:"
        std::vector<StatementLine> transactions;
    };
    struct AccountRecord {
        QString additionalAccountIdentification;  // the first statement's ":20:"
        std::vector<Section> sequences;
    };

    class Parser {
    public:
        // Keyed (and so ordered) by account identification; nothing when the
        // file cannot be read or decoded, the reason in error.
        static std::optional<std::map<QString, AccountRecord>> parseTextFile(const QString& path, QString* error);
        static std::map<QString, AccountRecord> parseText(const QString& text);
        // A field's value: the line without its tag, trimmed.
        static QString removeNewlineAndMT94xKey(const QString& key, const QString& fromString);
    };

    bool loadFromSourceData() override;
    bool hasTransferAccounts() override { return false; }
    bool startImport();
    // Nothing when a statement line cannot be cut (the reason in error).
    std::optional<FDIAccountPtr> convertAccount(const AccountRecord& record, const QString& accName, QString* error);
    FDITransactionPtr convertTransaction(const StatementLine& record, QString* error);
    // The signed amount of a balance field "C091231EUR1234,56".
    static double balanceFromField(const QString& field);

private:
    QString m_rawDataFilePath;
    std::vector<FDIAccountPtr> m_parsedAccountsArray;
    QStringList m_parsedPayeeArray;
    QSet<QString> m_parsedPayeeDictionary;
    // The value dates' reader of a load, made for the locale and zone it starts in.
    std::unique_ptr<TwoDigitYearDateReader> m_valueDates;
};
