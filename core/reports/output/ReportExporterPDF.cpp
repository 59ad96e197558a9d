/*
 * Turns a custom report into the bytes of a PDF by painting it by hand on a QPdfWriter. One export
 * call sets up the writer and painter, then draws the title, the chart, the table or the
 * statistics page, and last the receipt pictures. The order matters because the stages pass
 * positions on through members: the chart's rectangle decides where the table starts, and the last
 * drawn position decides where the receipts start. Row methods know only their own geometry and go
 * through one text primitive, while the table and receipt stages decide when a new page begins.
 * The painter and writer are reachable only while an export runs, so no drawing method may be
 * called outside it.
 */
#include "core/reports/output/ReportExporterPDF.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/ReportCodes.h"
#include "core/model/User.h"
#include "platform/foundation/Resources.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>

#include <cmath>

namespace {

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kDarkGrey(85, 85, 85);
const QColor kLightGrey(170, 170, 170);
const QColor kSeparatorGrey = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
const QColor kPositiveGreen(0, 128, 0);
// The last argument is the opacity, so these two colours are 60 percent strong and look paler over
// the white row background.
const QColor kIncomeGreen = QColor::fromRgbF(67 / 255.0f, 143 / 255.0f, 0, 0.6f);
const QColor kExpenseRed = QColor::fromRgbF(148 / 255.0f, 21 / 255.0f, 0, 0.6f);

QString L(const char* key)
{
    return LSTR(QString::fromLatin1(key));
}

// Takes the first of the two preferred families that is installed, else the system's general font.
// The export asks once and keeps the answer, so all text is measured and drawn in the same family.
QString pdfFontFamily()
{
    const QStringList families = QFontDatabase::families();
    for (const char* wanted : {"DejaVu Sans", "Liberation Sans"})
        if (families.contains(QString::fromLatin1(wanted)))
            return QString::fromLatin1(wanted);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// A named image of the application (category icons), or a null image.
QImage namedImage(const QString& name)
{
    // The name becomes part of a file path, so one that holds a slash or ".." is refused and gives
    // a null image, as an empty name does.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return {};
    for (const char* ext : {"", ".png", "@2x.png"}) {
        const QString path = platform::resourcePath(QStringLiteral("images/") + name + QString::fromLatin1(ext));
        if (QFileInfo(path).isFile()) {
            QImage image(path);
            if (!image.isNull())
                return image;
        }
    }
    return {};
}

// Recolours an icon and keeps its shape: SourceIn replaces the colour of each pixel but scales it
// by the alpha already there. This needs an alpha channel, hence the conversion, which also leaves
// the source image untouched. An image without transparency becomes a solid rectangle.
QImage tinted(const QImage& source, const QColor& color)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

} // namespace

ReportExporterPDF::ReportExporterPDF(qint64 quality, bool withImages) : m_quality(quality), m_withImages(withImages) {}

// ---- drawing primitives ----------------------------------------------------------------

void ReportExporterPDF::beginPage()
{
    // The same painter goes on drawing on the new page. Only the page count changes here; callers
    // must reset their own vertical position, as the receipts do with Y = 0.
    m_writer->newPage();
    ++m_pages;
}

void ReportExporterPDF::fillRect(const QRectF& rect, const QColor& color)
{
    m_painter->fillRect(rect, color);
}

// The line fills y + 41 to y + 42, the last point of the 42-point white band a row paints first.
// It has to be drawn after that band or it would be covered.
void ReportExporterPDF::separator(double y)
{
    fillRect(QRectF(40, y + 41, 656, 1), kSeparatorGrey);
}

// Draws one line of text at the top of the rectangle and clips whatever runs outside. Tail keeps
// the start of a long text, Head keeps its end, and Clip cuts it without an ellipsis. With shrink,
// a smaller font is tried before any eliding.
void ReportExporterPDF::drawText(const QString& text, const QRectF& input, Align align, const QColor& color, double size, Elide elide, bool shrink)
{
    QRectF rect = input;
    QFont font(m_fontFamily);
    font.setPointSizeF(size);
    if (shrink) {
        double s = size;
        QFontMetricsF metrics(font);
        // The size drops a point at a time until the whole text fits or the size reaches 4; a text
        // still too wide at that point is left to the eliding below.
        while (s > 4 && metrics.horizontalAdvance(text) > rect.width()) {
            s -= 1;
            font.setPointSizeF(s);
            metrics = QFontMetricsF(font);
        }
        if (s != size) {
            // The shrunk text sits on the rectangle's bottom.
            const double h = metrics.height();
            // Text is aligned to the top, so lowering it means moving the rectangle. With a top of
            // 10, a height of 22 and a font height of 12, the new top is 10 + 22 - 12 + 1 = 21.
            rect = QRectF(rect.x(), rect.y() + rect.height() - h + 1, rect.width(), h);
        }
    }
    const QFontMetricsF metrics(font);
    QString shown = text;
    if (elide == Elide::Tail)
        shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    else if (elide == Elide::Head)
        shown = metrics.elidedText(text, Qt::ElideLeft, rect.width());
    const Qt::Alignment h = align == Align::Left ? Qt::AlignLeft : align == Align::Right ? Qt::AlignRight : Qt::AlignHCenter;
    // Save and restore keep the clip, font and pen local to this text. Without them the clip would
    // also cut the fills and images drawn afterwards.
    m_painter->save();
    m_painter->setClipRect(rect);
    m_painter->setFont(font);
    m_painter->setPen(color);
    m_painter->drawText(rect, int(h | Qt::AlignTop | Qt::TextSingleLine), shown);
    m_painter->restore();
}

// ---- row kinds ----------------------------------------------------------------------------

void ReportExporterPDF::rowTransaction(qint64 n, const QString& icon, const QString& text, const QString& subText, double amount,
                                       const QString& currency, const std::optional<QString>& runningBalance)
{
    // Columns depend on the balance. Without one, the name ends at 538 and the amount at 691. With
    // one, the name ends at 428, the amount moves left to end at 541, and the balance takes the
    // right edge at 691.
    const double y = rowY(n);
    QImage image = namedImage(icon.isEmpty() ? QStringLiteral("tl2_category_icon_179") : icon);
    if (!image.isNull())
        m_painter->drawImage(QRectF(50, y + 10, 22, 22), image);
    const bool withBalance = runningBalance.has_value();
    drawText(text, QRectF(82, y + 1, withBalance ? 346 : 456, 22), Align::Left, kDarkGrey, 18, Elide::Tail);
    drawText(subText, QRectF(82, y + 22, 456, 28), Align::Left, kLightGrey, 13, Elide::Tail);
    const QString amountText = NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatTransactionCellAmount(amount, currency), currency);
    // An amount of exactly zero counts as positive and is drawn green. The 142-point height has no
    // effect on placement, because the text is one line aligned to the top.
    drawText(amountText, QRectF(240, y + 10, withBalance ? 301 : 451, 142), Align::Right, amount < 0 ? kRed : kPositiveGreen, 20, Elide::Tail);
    if (withBalance)
        drawText(*runningBalance, QRectF(240, y + 10, 451, 142), Align::Right, kDarkGrey, 20, Elide::Tail);
    separator(y);
    // Keeps the top of the row, not its bottom; the export adds a gap to it before the receipts
    // start.
    m_lastY = qint64(y);
}

void ReportExporterPDF::rowGroup(qint64 n, const std::optional<QColor>& swatch, const QImage& icon, const QString& text,
                                 const QStringList& amountTexts)
{
    const double y = rowY(n);
    fillRect(QRectF(0, y, 656, 42), kWhite);
    // The icon wins over the colour swatch. With neither, the square stays empty and the name
    // still starts at 82, so names line up from row to row.
    if (!icon.isNull())
        m_painter->drawImage(QRectF(50, y + 10, 22, 22), icon);
    else if (swatch && swatch->isValid())
        fillRect(QRectF(50, y + 10, 22, 22), *swatch);
    // Zero or one text uses the single wide column; value(0) gives an empty string for an empty
    // list, so no amount is needed.
    if (amountTexts.size() < 2) {
        drawText(text, QRectF(82, y + 9, 456, 30), Align::Left, kDarkGrey, 18, Elide::Tail);
        drawText(amountTexts.value(0), QRectF(240, y + 10, 451, 142), Align::Right, kDarkGrey, 20, Elide::Tail);
    } else {
        // The amount and the share each end at their column's right edge,
        // as the two-amount rows place theirs; the name keeps clear of them.
        drawText(text, QRectF(82, y + 9, 258, 30), Align::Left, kDarkGrey, 18, Elide::Tail);
        // The right edges are 340 + 151 = 491 and 491 + 200 = 691, the same as 240 + 251 and 240 +
        // 451 in rowTwoAmounts. Change both methods together or headings and rows drift apart.
        drawText(amountTexts.value(0), QRectF(340, y + 10, 151, 142), Align::Right, kDarkGrey, 20, Elide::Tail);
        drawText(amountTexts.value(1), QRectF(491, y + 10, 200, 142), Align::Right, kDarkGrey, 20, Elide::Tail);
    }
    separator(y);
    m_lastY = qint64(y);
}

// Draws a title with label and value lines at a fixed page position instead of a row number. Lines
// start 39 below posY and are 20 apart: a block at 65 with four lines puts them at 104, 124, 144
// and 164.
void ReportExporterPDF::rowBlock(const QString& title, const QStringList& texts, const QStringList& values, double posY)
{
    fillRect(QRectF(0, posY, 656, 42), kWhite);
    drawText(title, QRectF(50, posY + 9, 656, 36), Align::Left, kDarkGrey, 21, Elide::Tail);
    // The shorter list decides, so a label without a value, or a value without a label, is dropped
    // rather than read out of range.
    const qsizetype n = std::min(texts.size(), values.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QRectF r(50, posY + 39 + 20 * double(i), 636, 26);
        drawText(texts[i], r, Align::Left, kDarkGrey, 16, Elide::Tail);
        // Values lose their start when too long, which keeps the end visible, such as the
        // percentage after the slash in the top lists.
        drawText(values[i], r, Align::Right, kDarkGrey, 16, Elide::Head);
    }
    fillRect(QRectF(40, posY + 46 + 20 * double(n), 656, 1), kSeparatorGrey);
    // Unlike in the other row methods, this is a point near the block's end: a block at 894 with
    // five lines gives 894 + 30 + 100 = 1024.
    m_lastY = qint64(posY + 30 + 20 * double(n));
}

void ReportExporterPDF::rowValue(const QString& title, const QString& value, const QString& subValue, double posY)
{
    fillRect(QRectF(0, posY, 656, 42), kWhite);
    drawText(title, QRectF(50, posY + 11, 636, 36), Align::Left, kDarkGrey, 21, Elide::Tail);
    drawText(value, QRectF(50, posY + 9, 636, 26), Align::Right, kDarkGrey, 18, Elide::Tail);
    drawText(subValue, QRectF(50, posY + 29, 636, 24), Align::Right, kDarkGrey, 14, Elide::Head);
    fillRect(QRectF(40, posY + 52, 656, 1), kSeparatorGrey);
    m_lastY = qint64(posY);
}

void ReportExporterPDF::rowTwoAmounts(qint64 n, const QString& text, const QString& left, const QColor& leftColor, const QString& right,
                                      const QColor& rightColor)
{
    const double y = rowY(n);
    fillRect(QRectF(0, y, 656, 42), kWhite);
    drawText(text, QRectF(40, y + 9, 456, 30), Align::Left, kDarkGrey, 18, Elide::Tail);
    drawText(left, QRectF(240, y + 10, 251, 142), Align::Right, leftColor, 20, Elide::Tail);
    drawText(right, QRectF(240, y + 10, 451, 142), Align::Right, rightColor, 20, Elide::Tail);
    separator(y);
    m_lastY = qint64(y);
}

void ReportExporterPDF::rowThreeAmounts(qint64 n, const QString& text, const QString& left, const QColor& leftColor, const QString& right,
                                        const QColor& rightColor, const QString& farRight, const QColor& farRightColor)
{
    const double y = rowY(n);
    fillRect(QRectF(0, y, 656, 42), kWhite);
    drawText(text, QRectF(40, y + 9, 456, 30), Align::Left, kDarkGrey, 18, Elide::Tail);
    // These rectangles are 22 high, not 142 as elsewhere, because shrunk text is placed on the
    // rectangle's bottom; a taller one would push it far below the row. The columns end at 390,
    // 540 and 690.
    drawText(left, QRectF(240, y + 10, 150, 22), Align::Right, leftColor, 20, Elide::Tail, true);
    drawText(right, QRectF(390, y + 10, 150, 22), Align::Right, rightColor, 20, Elide::Tail, true);
    drawText(farRight, QRectF(540, y + 10, 150, 22), Align::Right, farRightColor, 20, Elide::Tail, true);
    separator(y);
    m_lastY = qint64(y);
}

// ---- document -------------------------------------------------------------------------------

QByteArray ReportExporterPDF::exportCustomReport(const CustomReportPtr& report, const ReportChartSnapshot* chartView,
                                                 const std::vector<TLModelItem>& tableViewObjects)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // The page size is in points and the resolution is 72 per inch, so one painter unit is one
    // point. With zero margins, the origin is the corner of the sheet, and all coordinates in the
    // row methods rely on both.
    writer.setPageSize(QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Tallora"));
    m_fontFamily = pdfFontFamily();
    // These members outlive a call, so they are reset for each export. The count starts at 1
    // because the painter opens the first page itself, without beginPage.
    m_pages = 1;
    m_lastY = 0;
    m_chartRect = QRectF(40, 80, 656, 0);
    if (report)
        if (auto user = report->user())
            if (auto settings = user->appSettings()) {
                // If the report, its user or the settings are missing, both flags keep the values
                // they had before.
                m_showMinus = settings->showMinusSignForNegative();
                m_showRunningBalance = settings->showRunningBalance();
            }

    QPainter painter(&writer);
    // Both members point at locals of this call and are cleared again before it returns. They must
    // be set before the first drawing method runs.
    m_writer = &writer;
    m_painter = &painter;
    if (report) {
        writer.setTitle(report->titleName());
        drawText(report->titleName(), QRectF(40, 40, 656, 40), Align::Center, kDarkGrey, 26, Elide::Clip);
        renderChartView(chartView);
        renderTableView(*report, tableViewObjects);
        if (m_withImages) {
            // m_lastY is the top of the last table row, so the 50 points carry the receipts past
            // that row's 42-point band.
            if (m_lastY > 0)
                m_lastY += 50;
            renderTransactionsImages(tableViewObjects);
        }
    }
    // Ending the painter makes the writer finish the document into the buffer, so it has to happen
    // before the buffer is closed and the bytes are returned.
    painter.end();
    m_painter = nullptr;
    m_writer = nullptr;
    buffer.close();
    logMessage("Export", LogLevel::Info, "PDF export of %@ table rows on %@ pages", qint64(tableViewObjects.size()), qint64(m_pages));
    return bytes;
}

// Fits the chart to a width of 656 in its own proportions and leaves the rectangle in m_chartRect
// for the table. Missing bounds fall back to the image's size, then to the page's.
void ReportExporterPDF::renderChartView(const ReportChartSnapshot* chartView)
{
    m_chartRect = QRectF(40, 80, 656, 0);
    if (!chartView)
        return;
    const QImage image = chartView->lastSnapshotImage();
    QSizeF bounds = chartView->bounds();
    if (bounds.width() <= 0)
        bounds.setWidth(image.isNull() ? kPageWidth : image.width());
    if (bounds.height() <= 0)
        bounds.setHeight(image.isNull() ? kPageHeight : image.height());
    // Bounds of 800 by 400 give a height of 656 * 400 / 800 = 328, so the chart spans 80 to 408.
    // The height is set even when there is no image, and the table then still leaves that space.
    m_chartRect.setHeight(656 * bounds.height() / bounds.width());
    if (image.isNull())
        return;
    // Drawn on white, as the chart is shown.
    fillRect(m_chartRect, kWhite);
    m_painter->drawImage(m_chartRect, image);
}

// Returns the first description option, in order of preference, that has something to show for
// this transaction. The preferences come from the manager's current user, not from the report's
// user as the sign and balance flags do.
QString ReportExporterPDF::reportDTOTransactionDescString(const TransactionDTO& row) const
{
    QStringList order{QStringLiteral("useDescriptionInForm"), QStringLiteral("usePayeeInForm"), QStringLiteral("useCategoryInForm"),
                      QStringLiteral("useMemo"), QStringLiteral("useCheckNumber")};
    if (auto* facade = TalloraManager::sharedManager())
        if (auto user = facade->getUser())
            if (auto settings = user->appSettings()) {
                QStringList fromSettings;
                for (const auto& o : settings->optionsForTransactionDescription())
                    if (o)
                        fromSettings << o->optionName();
                // A list from the settings replaces the default order as a whole, so an option
                // absent from it is not tried in the loop. An empty list leaves the defaults.
                if (!fromSettings.isEmpty())
                    order = fromSettings;
            }
    for (const QString& option : order) {
        if (option == QLatin1String("useDescriptionInForm") && !row.desc.isEmpty())
            return row.desc;
        // The payee name can hold the localized "not entered" text, which counts as no payee, so
        // the search goes on.
        if (option == QLatin1String("usePayeeInForm") && !row.payeeName.isEmpty() && row.payeeName != L("LBL_NOTES_NOT_ENTERED"))
            return row.payeeName;
        if (option == QLatin1String("useCategoryInForm") && !row.categoriesArray.empty()) {
            QStringList names;
            for (const auto& c : row.categoriesArray)
                if (c)
                    names << c->fullName;
            return names.join(QStringLiteral(", "));
        }
        if (option == QLatin1String("useMemo") && !row.notes.isEmpty())
            return row.notes;
        // A check number counts only if the account has its check register switched on; "-1" is
        // treated as no number.
        if (option == QLatin1String("useCheckNumber") && row.accountCheckbookRegisterEnabled.value_or(false) && !row.checkbookNumber.isEmpty() &&
            row.checkbookNumber != QLatin1String("-1"))
            return fillPlaceholders(QStringLiteral("%@: %@"), {L("LBL_CHECKBOOK_NUMBER"), row.checkbookNumber});
    }
    // The description is tried once more because the settings may have left it out of the order.
    if (!row.desc.isEmpty())
        return row.desc;
    return L("BTN_DESCRIPTION") + QStringLiteral(": ") + L("BTN_NONE");
}

void ReportExporterPDF::renderTableView(const CustomReport& report, const std::vector<TLModelItem>& objects)
{
    const auto root = report.transactionsRootGroup();
    // A statistics report has a fixed page of its own, so the table objects are not drawn, even
    // when the root group holds no statistics.
    if (report.predefinedReportType() == PredefinedReportType::Statistics) {
        if (auto dto = std::dynamic_pointer_cast<StatisticsReportDTO>(root ? root->groupObject() : nullptr))
            renderStatistics(*dto);
        return;
    }
    const bool S = m_showMinus;
    // Rows are numbered, and the first number is the chart's bottom less 40, counted in rows and
    // rounded up so that no row starts inside the chart. A chart ending at 408 gives 368 /
    // kRowHeight, rounded up; without a chart the table starts at 1.
    qint64 n = m_chartRect.height() > 0 ? qint64(std::ceil((m_chartRect.y() + m_chartRect.height() - 40) / kRowHeight)) : 1;
    qint64 brokenAt = -1;
    // A page begins only before a row that is drawn, so texts that draw
    // nothing never leave an empty page behind.
    auto nextRow = [&] {
        // Must be called right before a row is drawn and before n is raised. n runs on across
        // pages, and brokenAt keeps a second call for the same row from opening another page.
        if (n != 0 && n % kRowsPerPage == 0 && brokenAt != n) {
            beginPage();
            brokenAt = n;
        }
    };
    const QString currency = report.currencyName();
    // The table's headings, once, above its first group row.
    const qsizetype headingAmountColumns = reportGroupColumnTitles(report).size() - 1;
    bool headed = false;
    auto headings = [&](const TransactionsGroup& g) {
        if (headed)
            return;
        headed = true;
        const QStringList t = reportGroupColumnTitles(report);
        nextRow();
        // These tests must match the ones that choose the row kind for groups below, or the
        // headings would stand over the wrong columns.
        if (g.groupTableViewCellStyle == 3 && (g.isBudgetGroup || report.predefinedReportType() == PredefinedReportType::Trends))
            rowThreeAmounts(n, t.value(0), t.value(1), kLightGrey, t.value(2), kLightGrey, t.value(3), kLightGrey);
        else if (g.groupTableViewCellStyle == 3)
            rowTwoAmounts(n, t.value(0), t.value(1), kLightGrey, t.value(2), kLightGrey);
        else
            rowGroup(n, std::nullopt, QImage(), t.value(0), t.mid(1));
        ++n;
    };
    for (size_t i = 0; i < objects.size(); ++i) {
        const TLModelItem& item = objects[i];
        if (isTextItem(item)) {
            // Only a text item at the very end of the list is drawn, as the total row. Earlier
            // ones are passed over without using up a row number.
            if (i + 1 != objects.size())
                continue;
            double v = root ? root->groupAmount : 0;
            QString amount;
            const qint64 type = report.predefinedReportType();
            const bool profitAndLoss = type == PredefinedReportType::ProfitAndLoss;
            // Profit and loss and pie reports pass on the signed total; the others pass its
            // magnitude, so -120.5 goes in as 120.5. A missing root group gives a total of 0.
            if (profitAndLoss || report.chartType() == ReportChartType::Pie)
                amount = NumberFormatHelper::stringFromCurrencyNumber(v, currency, S, profitAndLoss ? true : S);
            else
                amount = NumberFormatHelper::stringFromCurrencyNumber(std::fabs(v), currency, false, false);
            nextRow();
            rowGroup(n, std::nullopt, QImage(), L("LBL_TOTAL"), {NumberFormatHelper::formatAmountWithCurrency(amount, currency)});
            ++n;
            continue;
        }
        const ObjectPtr o = itemObject(item);
        if (auto g = std::dynamic_pointer_cast<TransactionsGroup>(o)) {
            headings(*g);
            nextRow();
            if (g->groupTableViewCellStyle == 3) {
                // The screen's texts in the screen's order: expenses, incomes, what remains.
                const QStringList texts = reportGroupRowTexts(*g, S);
                if (g->isBudgetGroup || report.predefinedReportType() == PredefinedReportType::Trends)
                    rowThreeAmounts(n, texts.value(0), texts.value(1), kExpenseRed, texts.value(2), kIncomeGreen, texts.value(3), kBlack);
                else
                    rowTwoAmounts(n, texts.value(0), texts.value(1), kExpenseRed, texts.value(2), kIncomeGreen);
            } else {
                QImage icon;
                if (!g->groupIconFilename.isEmpty()) {
                    icon = namedImage(g->groupIconFilename);
                    if (!icon.isNull())
                        icon = tinted(icon, g->groupAmount < 0 ? kRed : kPositiveGreen);
                }
                // Under two amount headings (a total and a share), the row's
                // amount and share stand in their columns, an amount without a
                // share under the total; else one text.
                QStringList amounts{g->stringFromGroupValuesArray(S).value_or(QString())};
                // The first text is the group's name, so mid(1, 2) takes the amount and the share.
                // A lone amount gets an empty second text, because rowGroup picks its two-column
                // layout by count; otherwise the amount would end at 691 instead of 491.
                if (headingAmountColumns == 2) {
                    amounts = reportGroupRowTexts(*g, S).mid(1, 2);
                    if (amounts.size() < 2)
                        amounts << QString();
                }
                // The swatch is passed only for a group that names no icon, so an icon that cannot
                // be loaded is not replaced by a colour.
                rowGroup(n, g->groupIconFilename.isEmpty() ? std::optional<QColor>(g->groupColor) : std::nullopt, icon, g->groupName, amounts);
            }
            ++n;
        } else if (auto t = std::dynamic_pointer_cast<TransactionDTO>(o)) {
            nextRow();
            std::optional<QString> balance;
            // A running balance is shown only in line reports on accounts, and only if the user's
            // setting asks for it.
            if (m_showRunningBalance && report.mainDataType() == ReportMainData::Accounts && report.chartType() == ReportChartType::Line && report.chartOptions() != 1) {
                const double after = t->accountBalanceAfter.value_or(0);
                QString text = NumberFormatHelper::formatTransactionCellAmount(after, t->accountCurrencyName, false);
                // The balance is drawn in dark grey whatever its sign, so colour cannot mark a
                // debt. With minus signs switched off, the hyphen is added here by hand.
                if (!S && after < 0)
                    text.prepend(QLatin1Char('-'));
                balance = text;
            }
            rowTransaction(n, t->mainCategoryImageFileName, reportDTOTransactionDescString(*t), t->date ? stringValue(*t->date) : QString(),
                           t->amount.value_or(0), t->accountCurrencyName, balance);
            ++n;
        }
    }
}

// ---- statistics page ---------------------------------------------------------------------------

void ReportExporterPDF::renderStatistics(const StatisticsReportDTO& s)
{
    // Amounts on this page are shown without a sign, except for net worth, which goes through the
    // signed formatter below.
    const auto amount = [](double v, const QString& currency) {
        return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::stringFromCurrencyNumberAbs(v, currency), currency);
    };
    const auto averages = [&](const char* title, double d, double m, double y, double all, double posY) {
        rowBlock(L(title), {L("LBL_DAILY_AVG"), L("LBL_MONTHLY_AVG"), L("LBL_YEARLY_AVG"), L("LBL_ALL_TIMES")},
                 {amount(d, s.expensesCurrencyName), amount(m, s.expensesCurrencyName), amount(y, s.expensesCurrencyName),
                  amount(all, s.expensesCurrencyName)},
                 posY);
    };
    averages("BTN_EXPENSES", s.expensesDailyAvarage, s.expensesMonthlyAvarage, s.expensesYearlyAvarage, s.expensesAllTimeTotal, 65);
    averages("BTN_INCOMES", s.incomesDailyAvarage, s.incomesMonthlyAvarage, s.incomesYearlyAvarage, s.incomesAllTimeTotal, 187);

    // Always produces the asked number of lines: three categories with five lines give three
    // entries and two "N/A" pairs. The blocks sit at fixed positions, so a shorter list must not
    // change their height.
    const auto top = [&](const char* title, const QStringList& names, const std::vector<double>& amounts, const std::vector<double>& percents,
                         const QString& currency, qsizetype lines, double posY) {
        QStringList texts, values;
        for (qsizetype i = 0; i < lines; ++i) {
            // The three lists run in parallel but may differ in length; a line is filled only if
            // all of them reach it.
            if (i < names.size() && size_t(i) < amounts.size() && size_t(i) < percents.size()) {
                texts << names[i];
                values << amount(amounts[size_t(i)], currency) + QLatin1Char('/') +
                              NumberFormatHelper::stringFromCurrencyNumberAbs(percents[size_t(i)], currency) + QLatin1Char('%');
            } else {
                texts << L("LBL_N/A");
                values << L("LBL_N/A");
            }
        }
        rowBlock(L(title), texts, values, posY);
    };
    top("LBL_REPORT_STAT_TOP_5_EXPENSE_CATEGORIES", s.topExpenseCategoriesNamesArray, s.topExpenseCategoriesAmountsArray,
        s.topExpenseCategoriesPercentsArray, s.topExpenseCategoriesCurrencyName, 5, 309);
    top("LBL_REPORT_STAT_TOP_5_EXPENSE_PAYEES", s.topExpensePayeesNamesArray, s.topExpensePayeesAmountsArray, s.topExpensePayeesPercentsArray,
        s.topExpensePayeesCurrencyName, 5, 451);
    top("LBL_REPORT_STAT_TOP_INCOME_CATEGORIES", s.topIncomeCategoriesNamesArray, s.topIncomeCategoriesAmountsArray,
        s.topIncomeCategoriesPercentsArray, s.topIncomeCategoriesCurrencyName, 1, 603);
    top("LBL_REPORT_STAT_TOP_INCOME_PAYEE", s.topIncomePayeeNamesArray, s.topIncomePayeeAmountsArray, s.topIncomePayeePercentsArray,
        s.topIncomePayeeCurrencyName, 1, 670);

    const auto netWorth = [&](const char* title, double v, const OptionalDate& date, double posY) {
        rowValue(L(title), NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::stringFromCurrencyNumber(v, s.netWorthCurrencyName),
                                                                        s.netWorthCurrencyName),
                 date ? stringDateValue(*date) : QString(), posY);
    };
    netWorth("LBL_REPORT_STAT_NETWORTH_CURRENT", s.currentNetWorthAmount, s.currentNetWorthDate, 737);
    netWorth("LBL_REPORT_STAT_NETWORTH_HIGHEST", s.higestNetWorthAmount, s.higestNetWorthDate, 789);
    netWorth("LBL_REPORT_STAT_NETWORTH_LOWEST", s.lowestNetWorthAmount, s.lowestNetWorthDate, 841);

    // This block comes last on purpose: it leaves m_lastY at 1024, the point from which the
    // receipts continue.
    rowBlock(L("LBL_REPORT_STAT_TRANSACTIONS_COUNT"),
             {L("BTN_EXPENSES"), L("BTN_INCOMES"), L("LBL_ACTIONSHEET_TRANS4"), L("LBL_FILTER_TYPE3"), L("LBL_REFUND")},
             {QString::number(s.totalExpenseTransactionsCount), QString::number(s.totalIncomeTransactionsCount),
              QString::number(s.totalReconcileTransactionsCount), QString::number(s.totalTransferTransactionsCount),
              QString::number(s.totalRefundTransactionsCount)},
             894);
    // The page carries the report's own title already (drawn first); a
    // second title in the same place would print over it.
}

// ---- receipts -------------------------------------------------------------------------------------

QSize ReportExporterPDF::findTheSizeOfTheImage(const QUrl& url)
{
    // Gives the pixel size of a receipt, or an invalid size if it must not be drawn. Only a local
    // file lying directly in the application's images folder is accepted; one in a subfolder has
    // another parent and is refused.
    if (!url.isLocalFile())
        return {};
    const QFileInfo file(url.toLocalFile());
    // Both sides are compared as canonical paths, so links and ".." are resolved first. A folder
    // that does not exist resolves to an empty string, which must not count as a match.
    const QString folder = QFileInfo(FSHelper::applicationImagesDirectory()).canonicalFilePath();
    if (folder.isEmpty() || !file.exists() || QFileInfo(file.canonicalPath()).canonicalFilePath() != folder)
        return {};
    QImageReader reader(file.canonicalFilePath());
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return {};
    return size;
}

void ReportExporterPDF::renderTransactionsImages(const std::vector<TLModelItem>& objects)
{
    double Y = double(m_lastY);
    qint64 drawn = 0, skipped = 0;
    for (const TLModelItem& item : objects) {
        auto t = std::dynamic_pointer_cast<TransactionDTO>(itemObject(item));
        if (!t || t->imagesURLsArray.empty())
            continue;
        const QSize first = findTheSizeOfTheImage(t->imagesURLsArray.front());
        // Begins a new page before the caption, so that the caption is less likely to be parted
        // from its first picture. The 28 is the space the caption takes.
        if (Y + 28 + first.height() + 5 > kPageHeight) {
            beginPage();
            Y = 0;
        }
        const QString caption = fillPlaceholders(QStringLiteral("%@ - %@"), {t->date ? stringValue(*t->date) : QString(), t->desc});
        drawText(caption, QRectF(10, Y, 656, 24), Align::Left, kSeparatorGrey, 14, Elide::Tail);
        Y += 28;
        for (const QUrl& url : t->imagesURLsArray) {
            const QSize size = findTheSizeOfTheImage(url);
            // The product is taken in 64 bits because 50000 by 50000 already exceeds a 32-bit int.
            // The check uses the reported size, so an oversized picture is left out before it is
            // decoded.
            if (size.isEmpty() || qint64(size.width()) * size.height() > kMaxReceiptPixels) {
                ++skipped;
                continue;
            }
            // Pictures are fitted to a width of 716: 1432 by 2000 pixels become 716 by 1000. One
            // too tall for a page is fitted to a height of 1030 instead: 1000 by 4000 would be
            // 2864 high, so it becomes 257.5 by 1030.
            double w = 716, h = 716.0 * size.height() / size.width();
            if (h + 10 > kPageHeight) {
                h = 1030;
                w = 1030.0 * size.width() / size.height();
            }
            if (Y + h + 5 > kPageHeight) {
                beginPage();
                Y = 0;
            }
            // Decoded at no more than twice the drawn size: enough for print.
            QImageReader reader(QFileInfo(url.toLocalFile()).canonicalFilePath());
            // boundedTo keeps small pictures from being enlarged while decoding. 4000 by 3000
            // pixels are drawn at 716 by 537 and decoded at 1432 by 1074, while 1000 by 750 stays
            // as it is.
            const QSize target = QSizeF(w * 2, h * 2).toSize().boundedTo(size);
            reader.setScaledSize(target);
            const QImage image = reader.read();
            if (image.isNull()) {
                ++skipped;
                continue;
            }
            m_painter->drawImage(QRectF(10, Y, w, h), image);
            ++drawn;
            // The next picture starts 5 points lower, rounded down to a whole point: from Y = 28,
            // a height of 537 gives 570. Whole values also pass into the integer m_lastY
            // unchanged.
            Y = std::floor(Y + h + 5);
            m_lastY = qint64(Y);
        }
        // Needed when all of a transaction's pictures were left out: the caption has still been
        // drawn, and m_lastY must move past it.
        m_lastY = qint64(Y);
    }
    if (drawn || skipped)
        logMessage("Export", LogLevel::Info, "PDF receipts: %@ drawn, %@ left out", drawn, skipped);
}
