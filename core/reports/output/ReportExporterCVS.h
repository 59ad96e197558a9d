#pragma once
// The CSV exporter. Its dialect is fixed, byte for byte, because other
// programs read the files: a byte order mark for UTF-8 (EF BB BF) and
// UTF-16 little-endian (FF FE), none for ASCII and Windows-1251; a first line
// "sep=" and the separator, unquoted; every other field quoted with inner
// double quotes doubled; a line feed after every line. Amount texts get an
// ASCII hyphen-minus for the other minus signs a number format may use. A
// text that opens with "=", "+", "-" or "@" and is not a number gets a
// leading "'", so that a spreadsheet shows it rather than running it.
#include "core/reports/output/ReportExporter.h"

class AppSettings;

class ReportExporterCVS : public ReportExporter {
public:
    ReportExporterCVS(qint64 encoding, qint64 separator, qint64 dateFormat)
        : m_encoding(encoding), m_separator(separator), m_dateFormat(dateFormat) {}

    QString exportMimeType() const override { return QStringLiteral("text/csv"); }
    QString exportFileExt() const override { return QStringLiteral("csv"); }
    QByteArray exportCustomReport(const CustomReportPtr& report, const ReportChartSnapshot* chartView,
                                  const std::vector<TLModelItem>& tableViewObjects) override;

    qint64 encodingOption() const { return m_encoding; }
    qint64 separatorOption() const { return m_separator; }
    qint64 dateFormatOption() const { return m_dateFormat; }

    // The dialect's pieces.
    QString dateFormat() const;
    QString separatorString() const;
    // The ICU converter name of the encoding option.
    const char* encodingName() const;
    QString dateToString(const OptionalDate& date) const;
    static QString replaceNoneStandartMinus(const QString& text);
    static QString csvEntryEncode(const QString& field);
    QString csvSeparatedStringWithFields(const QVariantList& fields) const;
    QByteArray byteOrderMark() const;
    // The text in the chosen encoding; characters it cannot hold become "?"
    // and a warning is kept. ASCII gets plain spaces for no-break spaces.
    QByteArray encode(const QString& text);

    QStringList headerGroupsTitlesArray;
    QStringList headerTransactionsTitlesArray;

private:
    struct Switches;
    QByteArray exportTable(const CustomReport& report, const std::vector<TLModelItem>& objects);
    QByteArray exportStatisticsReportDTO(const StatisticsReportDTO* dto);
    QByteArray exportSpreadSheetReport(const CustomReport& report);
    void exportTransactionsHeader(const CustomReport& report, const Switches& on, QString& out);
    void exportTransactionDTO(const TransactionDTO& row, const Switches& on, const QString& currencyName, const QString& reportCurrency,
                              QString& out);
    void exportTransactionsGroup(const TransactionsGroup& group, bool showSigns, QString& out);
    void exportBalance(double balance, const QString& accountName, const QString& currencyName, const OptionalDate& date, QString& out,
                       qint64 reportType);

    qint64 m_encoding;
    qint64 m_separator;
    qint64 m_dateFormat;
};
