#pragma once
// The importer of delimited text files (".csv").
//
// Loading (on the loading thread): the file is read once; its encoding is
// the first candidate of the re-encoding test under which a delimiter is
// found and the reader delivers rows (a later candidate is tried otherwise);
// then the title row is found and each title cell is proposed a field kind
// by its label in every supported language, or by the mapping remembered
// from an earlier import of a file with the same titles.
//
// Conversion (main thread, after the wizard has confirmed linkedCSVArray):
// the rows become import accounts, transactions, a category tree and the
// payee names, and the date and amount formats are detected. A successful
// import remembers the mapping under "IMPORT_CSV_MATCHUP_FIELDS_TITLES" in
// the standard user defaults, a keyed archive of CSVImporterMatchupObject
// entries updated in place.
#include "core/import/FinanceDataImporterBase.h"
#include "core/foundation/StringExtensions.h"
#include "core/model/ImportCodes.h"
#include "platform/foundation/CSVReader.h"

#include <QHash>
#include <utility>

// One remembered column: a title text and the field kind it was linked to.
class CSVImporterMatchupObject {
public:
    QString matchTitle;
    qint32 optionIndex = 0;

    QVariant archived() const;
    static std::optional<CSVImporterMatchupObject> fromArchived(const QVariant& value);
    static inline const QString kClassName = QStringLiteral("CSVImporterMatchupObject");
};

class CSVImporter : public FinanceDataImporterBase, private CSVReaderDelegate {
public:
    explicit CSVImporter(const QUrl& url);
    ~CSVImporter() override { stopLoadingThread(); }

    static QStringList allowedExtensions() { return {QStringLiteral("csv")}; }
    static inline const QString kMatchupFieldsKey = QStringLiteral("IMPORT_CSV_MATCHUP_FIELDS_TITLES");

    // ---- Reading and column matching ------------------------------------------
    bool loadFromSourceData() override;
    static bool isQuickenFileFormat(const QString& text);
    // The delimiter of the text's lines, or an empty text.
    static QString detectDelimiter(const QString& text);
    // A sample row by rule 1-5; -1 without rows.
    qint32 getValidLine(qint32 rule) const;
    qint32 findHeaderLineNum() const;
    void autoLinkFields();
    // Title cells still unlinked take the kind remembered for their title.
    void linkFieldsFromSavedMatchup();
    // Index of the first title cell linked to the kind, or -1.
    qint32 indexOfField(CSVFieldKind kind) const;
    static bool isValueFoundOk(qint32 index) { return index >= 0; }
    void saveCurrentMatchupFields();
    static std::vector<CSVImporterMatchupObject> savedMatchupFields();

    const QList<QStringList>& allLinedStrings() const { return m_rows; }
    const QStringList& csvLineArray() const { return m_csvLineArray; }
    const QString& delimiterCharacter() const { return m_delimiterCharacter; }
    TextEncoding fileEncoding() const { return m_encoding; }
    bool firstLineContainsNames() const { return m_firstLineContainsNames; }
    bool quickenEssentialsFileType() const { return m_quickenEssentialsFileType; }
    const std::vector<qint32>& linkedCSVArray() const { return m_linkedCSVArray; }
    void setLinkedCSVArray(const std::vector<qint32>& v) { m_linkedCSVArray = v; }
    // The label keys of the kinds that can be proposed, in proposal order.
    static const std::vector<std::pair<QString, CSVFieldKind>>& optionLstrMap();
    const QStringList& supportedLanguages() const { return m_supportedLanguages; }

    // ---- Conversion into import records --------------------------------------
    bool convertFieldsIntoImportClasses();
    bool hasExpenseOrIncomeAmountColumns() const override;
    QString getAmountFromString(const QString& text) const override;
    QString convertAmountTextToCurrentLocal(const QString& text) const override;
    bool somethingWasGoodInsideTheFile() const { return m_somethingWasGoodInsideTheFile; }

private:
    // CSVReaderDelegate, on the loading thread.
    void parserDidBeginDocument() override;
    void parserDidBeginLine(qint64 lineNumber) override;
    void parserDidReadField(const QString& field, qint64 index) override;
    void parserDidEndDocument() override;
    void parserDidFailWithError(const Error& error) override;

    QString cell(const QStringList& row, CSVFieldKind kind) const;
    bool isLinked(CSVFieldKind kind) const { return indexOfField(kind) >= 0; }
    QString amountFromCell(const QString& text) const;

    QList<QStringList> m_rows;
    bool m_readerFinished = false;
    // The loading fraction after reading the file, after decoding its text
    // and after reading its lines (by the line count of the text); the
    // rest is finding the header and linking the columns.
    static constexpr double kReadShare = 0.05;
    static constexpr double kDecodedShare = 0.3;
    static constexpr double kParsedShare = 0.9;
    qsizetype m_expectedLines = 0;
    bool m_firstLineContainsNames = false;
    bool m_quickenEssentialsFileType = false;
    QString m_delimiterCharacter;
    TextEncoding m_encoding = TextEncoding::None;
    QStringList m_csvLineArray;
    std::vector<qint32> m_linkedCSVArray;
    qint32 m_currentDateFormatPattern = 0;
    bool m_somethingWasGoodInsideTheFile = false;
    QStringList m_supportedLanguages;
};
