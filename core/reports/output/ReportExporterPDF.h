#pragma once
// The PDF exporter: the report's title, the chart as last shown, then the
// report table as rows 42 points high, 22 to a page, or for a statistics
// report one fixed statistics page; optionally the receipt images of the
// exported transactions after the table.
//
// Pages are 736 x 1040 points with y growing downwards from the top edge;
// content spans x 40 to 696. Text is drawn in DejaVu Sans (Liberation Sans
// where it is missing), embedded in the file. Receipts are read only from
// the application's Images folder, their size checked before decoding.
#include "core/reports/output/ReportExporter.h"

#include <QColor>
#include <QRectF>

class QPainter;
class QPdfWriter;

class ReportExporterPDF : public ReportExporter {
public:
    static constexpr double kPageWidth = 736;
    static constexpr double kPageHeight = 1040;
    static constexpr double kRowHeight = 42;
    static constexpr int kRowsPerPage = 22;
    // Receipts larger than this are not decoded.
    static constexpr qint64 kMaxReceiptPixels = 40'000'000;

    explicit ReportExporterPDF(qint64 quality, bool withImages = false);

    QString exportMimeType() const override { return QStringLiteral("application/pdf"); }
    QString exportFileExt() const override { return QStringLiteral("pdf"); }
    QByteArray exportCustomReport(const CustomReportPtr& report, const ReportChartSnapshot* chartView,
                                  const std::vector<TLModelItem>& tableViewObjects) override;

    qint64 quality() const { return m_quality; }
    bool generateWithImages() const { return m_withImages; }
    // Where the chart went, and the top of the last row drawn.
    QRectF chartViewRect() const { return m_chartRect; }
    qint64 lastYPosition() const { return m_lastY; }
    // The page count of the last export.
    int pageCount() const { return m_pages; }

    // The receipt's pixel size without decoding it; empty when the address is
    // not a file of the Images folder or the file is not an image.
    static QSize findTheSizeOfTheImage(const QUrl& url);
    // The text of a transaction row, by the user's description options.
    QString reportDTOTransactionDescString(const TransactionDTO& row) const;

private:
    enum class Align { Left, Right, Center };
    enum class Elide { Clip, Head, Tail };

    void beginPage();
    void renderChartView(const ReportChartSnapshot* chartView);
    void renderTableView(const CustomReport& report, const std::vector<TLModelItem>& objects);
    void renderStatistics(const StatisticsReportDTO& dto);
    void renderTransactionsImages(const std::vector<TLModelItem>& objects);

    void drawText(const QString& text, const QRectF& rect, Align align, const QColor& color, double size, Elide elide, bool shrink = false);
    void fillRect(const QRectF& rect, const QColor& color);
    void separator(double y);
    double rowY(qint64 n) const { return 40 + kRowHeight * double(n % kRowsPerPage); }

    void rowTransaction(qint64 n, const QString& icon, const QString& text, const QString& subText, double amount, const QString& currency,
                        const std::optional<QString>& runningBalance);
    // A group row: its swatch or icon, its name and its amount texts; one
    // text ends at the right margin, two stand in the two amount columns.
    void rowGroup(qint64 n, const std::optional<QColor>& swatch, const QImage& icon, const QString& text, const QStringList& amountTexts);
    void rowBlock(const QString& title, const QStringList& texts, const QStringList& values, double posY);
    void rowValue(const QString& title, const QString& value, const QString& subValue, double posY);
    void rowTwoAmounts(qint64 n, const QString& text, const QString& left, const QColor& leftColor, const QString& right, const QColor& rightColor);
    void rowThreeAmounts(qint64 n, const QString& text, const QString& left, const QColor& leftColor, const QString& right,
                         const QColor& rightColor, const QString& farRight, const QColor& farRightColor);

    qint64 m_quality;
    bool m_withImages;
    QString m_fontFamily;
    QPdfWriter* m_writer = nullptr;  // during an export only
    QPainter* m_painter = nullptr;   // during an export only
    QRectF m_chartRect;
    qint64 m_lastY = 0;
    int m_pages = 0;
    bool m_showMinus = true;
    bool m_showRunningBalance = false;
};
