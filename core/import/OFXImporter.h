#pragma once
// The importer of OFX and QFX statements (".sgml", ".xml", ".ofx", ".qfx").
// libofx parses the file and hands over its accounts, transactions and
// statuses through three callbacks; every statement account becomes an
// import account and every statement transaction an import transaction of
// the account it names. Transfers come from the transaction type; the
// accounts they name are added, and the second side of a transfer between
// two accounts of the same file is dropped. No categories.
//
// libofx keeps process-wide state (its message switches, OpenSP's catalog),
// so every call into it runs under one process-wide lock and its console
// output is switched off. The parts of a long statement parse at once in
// helper processes (see OFXHelperProcesses.h), their records taken in the
// file's order; a part whose helper failed parses in this process.
//
// The dates come from the DTUSER, DTPOSTED and DTAVAIL texts as the file
// writes them (DTTRADE and DTSETTLE for the investment records), read by our
// own scan of the STMTTRN and INVTRAN records (paired with libofx's records
// by FITID, then by order), never from libofx's own time values.
//
// A file libofx cannot read, or one that reports a status of severity
// ERROR, fails the load and leaves no account, payee or category behind.
#include "core/import/FinanceDataImporterBase.h"

#include <optional>

struct OfxAccountData;
struct OfxTransactionData;
struct OfxStatusData;
struct OfxAccountFields;
struct OfxTransactionFields;
struct OfxStatusFields;
struct OfxHelperPart;
class OFXHelperProcesses;
struct OfxStatementParts;

class OFXImporter : public FinanceDataImporterBase {
public:
    explicit OFXImporter(const QUrl& url) : FinanceDataImporterBase(url) {}
    ~OFXImporter() override { stopLoadingThread(); }

    static QStringList allowedExtensions()
    {
        return {QStringLiteral("sgml"), QStringLiteral("xml"), QStringLiteral("ofx"), QStringLiteral("qfx")};
    }

    // The three date texts of one STMTTRN record as the file writes them (at
    // most 33 characters each), its amount text (TRNAMT, bank records only)
    // and the line its opening tag is on, from 1.
    struct DateTexts {
        QString fitid;
        QString dtUser;
        QString dtPosted;
        QString dtAvail;
        QString trnAmt;
        int line = 0;
    };
    // Every STMTTRN and INVTRAN record of the file's bytes, in file order.
    static std::vector<DateTexts> scanTransactionDates(const QByteArray& bytes);

    bool loadFromSourceData() override;
    // How many records of a long statement libofx parses at a time (0: the
    // whole file at once). The library's work per record grows with the
    // records it already holds, so a long statement goes to it in parts;
    // each part parses the document type again, so parts are not small.
    // With helpers, a statement is cut into a part a helper, down to a
    // quarter of this size. A statement of no more records parses whole in
    // this process, without helpers.
    static constexpr size_t kRecordsPerParse = 2000;
    static void setRecordsPerParse(size_t records);
    // How many helper processes parse the parts of a long statement at once:
    // 0 (the default) the machine's thread count, 1 none (the parts parse
    // here one after another); never more than the parts. A statement that
    // is not cut into parts parses whole in one helper (unless 1).
    static void setHelperProcesses(size_t processes);
    static size_t helperProcessesFor(size_t parts);
    // The wall-clock limit on parsing a file in helpers: kParseSeconds and
    // kParseSecondsPerMegabyte of the file (a long statement takes a few
    // seconds; some broken files would keep libofx busy for minutes). A file
    // whose parse passes it is not read. seconds <= 0: the default.
    static constexpr double kParseSeconds = 60;
    static constexpr double kParseSecondsPerMegabyte = 2;
    static void setParseTimeLimit(double seconds);
    static double parseTimeLimitFor(qsizetype bytes);
    // A file parsed in this process goes to libofx through the parser
    // module, libTalloraOfx.so beside the library, loaded on the first such
    // parse; without it the file is not read (one log line says why). Tests
    // name another module; empty: the one beside the library.
    static QString parserModulePath();
    static void setParserModulePathForTesting(const QString& path);
    // Where the records of a single bank or card statement whose
    // transaction list holds only whole records begin (each at its
    // "<STMTTRN>"), with the end of the last one after them; empty for any
    // other file.
    static std::vector<qsizetype> statementRecordBounds(const QByteArray& bytes);

    bool badOfxFile() const { return m_badOfxFile; }
    const std::vector<FDIAccountPtr>& parsedAccountsArray() const { return m_parsedAccountsArray; }

    // The libofx callbacks (data: the importer).
    static int ofx_proc_account_cb(const OfxAccountData data, void* importer);
    static int ofx_proc_transaction_cb(const OfxTransactionData data, void* importer);
    static int ofx_proc_status_cb(const OfxStatusData data, void* importer);

    FDIAccountPtr convertAccount(const OfxAccountFields& data) const;
    FDITransactionPtr convertTransaction(const OfxTransactionFields& data, const DateTexts* dates) const;
    FDIAccountPtr findAccountWithId(const QString& identifier) const;
    static OptionalDate dateFromOfxString(const QString& text);

    QStringList extractPayees();
    void fixTransferTransactionAccountNames();
    void extractTransferAccounts();

private:
    // The date texts of the transaction libofx delivers now (FITID first, then order).
    const DateTexts* datesForTransaction(const QString& fitid);
    // The loading fraction after reading the file, after our own scan and
    // after libofx's parse (the rest is the conversion of what it gave).
    static constexpr double kReadShare = 0.05;
    static constexpr double kScannedShare = 0.1;
    static constexpr double kParsedShare = 0.9;
    void publishParseProgress();

    // Runs libofx over the file at path with our callbacks; its answer.
    int parseWithLibofx(const QString& path);
    // The whole file parsed in a helper, in this process when no helper
    // could parse it; -1 when the limit passed or loading was cancelled.
    int parseWhole(const QByteArray& bytes, const QString& path);
    // The helpers' limits for this file.
    void limit(OFXHelperProcesses& helpers, qsizetype bytes) const;
    // Parses the part files in order (at once in helpers where there are
    // several); libofx's answer for the last part parsed.
    int parseParts(const OfxStatementParts& parts, const QByteArray& bytes, const QString& folder, const QString& path);
    // Our own scan of the file's date texts, before its records are taken.
    void scanDates(const QByteArray& bytes);
    // What libofx's callbacks, or a helper's answer, hand over; each answers
    // as a callback answers libofx.
    int takeAccount(const OfxAccountFields& data);
    int takeTransaction(const OfxTransactionFields& data);
    int takeStatus(const OfxStatusFields& data);
    // A helper's events for one part, as the callbacks take them; its result.
    int takeHelperPart(const OfxHelperPart& part);
    // A transaction taken from a helper's answer, converted later on a
    // worker thread (its fields stay in the answer until then).
    struct DeferredConversion {
        FDIAccount* account;
        const OfxTransactionFields* fields;
        const DateTexts* dates;
    };
    class ConversionLine;
    // At most this many threads convert, fewer on a machine of fewer threads.
    static constexpr size_t kConversionThreads = 4;

    bool m_badOfxFile = false;
    // Off while the later parts of a statement parse: their account is the first part's.
    bool m_takesAccounts = true;
    // Where takeTransaction leaves its conversion (null: it converts at once).
    std::vector<DeferredConversion>* m_deferred = nullptr;
    std::vector<FDIAccountPtr> m_parsedAccountsArray;
    std::vector<DateTexts> m_scannedDates;
    std::vector<bool> m_scannedUsed;
    QHash<QString, std::vector<size_t>> m_scannedByFitid;
    size_t m_transactionOrdinal = 0;
};
