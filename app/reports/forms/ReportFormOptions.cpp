/*
 * Turns the numeric codes of the report forms into titles, menus and exporter options. The option
 * lists hold their titles in code order, counted from 1, and titleOfCode undoes that offset, so
 * the order of a list is part of its meaning. exportOptionsDictionary passes on the codes, not the
 * titles, so a change of language does not touch an export. The rest fills and draws the controls
 * that show such choices.
 */
#include "app/reports/forms/ReportFormOptions.h"

#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/reports/output/ReportExporter.h"

namespace reports {

QString periodTitle(int period)
{
    switch (period) {
    case PeriodThisMonth: return LSTR(QStringLiteral("THIS_MONTH"));
    case PeriodLastMonth: return LSTR(QStringLiteral("LAST_MONTH"));
    case PeriodLast3Months: return LSTR(QStringLiteral("LAST_3_MONTHS"));
    case PeriodLast6Months: return LSTR(QStringLiteral("LAST_6_MONTHS"));
    case PeriodLast12Months: return LSTR(QStringLiteral("LAST_12_MONTHS"));
    case PeriodThisYear: return LSTR(QStringLiteral("THIS_YEAR"));
    case PeriodLastYear: return LSTR(QStringLiteral("LAST_YEAR"));
    case PeriodAllTime: return LSTR(QStringLiteral("ALL_TIME"));
    case PeriodCustom: return LSTR(QStringLiteral("CUSTOM_PERIOD"));
    case PeriodNextMonth: return LSTR(QStringLiteral("NEXT_MONTH"));
    case PeriodNext3Months: return LSTR(QStringLiteral("NEXT_3_MONTHS"));
    case PeriodNext6Months: return LSTR(QStringLiteral("NEXT_6_MONTHS"));
    case PeriodNext12Months: return LSTR(QStringLiteral("NEXT_12_MONTHS"));
    default: return QString();
    }
}

// Listing order differs from the numeric order of the codes: all time (7) comes before custom (6),
// and last year (12) follows this year (5). Use the element as the code, not its position. The
// list is built once and lives until the program ends, so the reference may be kept.
const std::vector<int>& allPeriods()
{
    static const std::vector<int> periods{PeriodThisMonth, PeriodLastMonth,  PeriodLast3Months,  PeriodLast6Months, PeriodLast12Months,
                                          PeriodThisYear,  PeriodLastYear,   PeriodAllTime,      PeriodCustom,      PeriodNextMonth,
                                          PeriodNext3Months, PeriodNext6Months, PeriodNext12Months};
    return periods;
}

QStringList encodingTitles()
{
    return {QStringLiteral("UTF-8 (%1)").arg(LSTR(QStringLiteral("REPORTS_CSV_ENCODING_RECOMMENDED"))),
            QStringLiteral("UTF-16 (%1)").arg(LSTR(QStringLiteral("REPORTS_CSV_ENCODING_MS_EXCEL"))),
            QStringLiteral("ASCII (%1)").arg(LSTR(QStringLiteral("REPORTS_CSV_ENCODING_ASCII")))};
}

QStringList separatorTitles()
{
    return {LSTR(QStringLiteral("REPORTS_CSV_SEPARATOR_COMMA")) + QStringLiteral(" (,)"),
            LSTR(QStringLiteral("REPORTS_CSV_SEPARATOR_SEMICOLON")) + QStringLiteral(" (;)"),
            LSTR(QStringLiteral("REPORTS_CSV_SEPARATOR_PIPE")) + QStringLiteral(" (|)")};
}

QStringList dateFormatTitles()
{
    // Shown as they are: the patterns read the same in every language.
    return {QStringLiteral("DD/MM/YYYY"), QStringLiteral("MM/DD/YYYY"), QStringLiteral("YYYY/MM/DD"), QStringLiteral("YYYY/DD/MM")};
}

QStringList qualityTitles()
{
    return {LSTR(QStringLiteral("REPORTS_PDF_QUALITY_GOOD")), LSTR(QStringLiteral("REPORTS_PDF_QUALITY_BETTER")),
            LSTR(QStringLiteral("REPORTS_PDF_QUALITY_BEST"))};
}

// With the four date formats, code 2 reads element 1, MM/DD/YYYY, while 0 and 5 give an empty
// string instead of reading outside the list.
QString titleOfCode(const QStringList& titles, qint64 code)
{
    if (code < 1 || code > titles.size())
        return QString();
    return titles.at(int(code - 1));
}

// The results are positions in dateFormatTitles counted from 1, so both must change together:
// year-month-day gives 3, and element 2 there is YYYY/MM/DD.
qint64 dateFormatCodeForShortDateOrder(int order)
{
    switch (order) {
    case ShortDateOrderMonthDayYear: return 2;
    case ShortDateOrderYearMonthDay: return 3;
    case ShortDateOrderYearDayMonth: return 4;
    default: return 1;
    }
}

QVariantMap exportOptionsDictionary(const ExportOptions& o)
{
    QVariantMap d;
    d.insert(kReportExporterFormatKey, o.format);
    d.insert(kReportExporterCSVEncodingKey, o.encoding);
    d.insert(kReportExporterCSVSeparatorKey, o.separator);
    d.insert(kReportExporterCSVDateFormatterKey, o.dateFormat);
    d.insert(kReportExporterPDFQualityKey, o.quality);
    d.insert(kReportExporterPDFExportImagesKey, o.exportImages);
    return d;
}

} // namespace reports

#include "platform/ui/PopUpButton.h"

namespace reports {

void fillPopUp(platform::ui::PopUpButton* button, const std::vector<PopUpItem>& items, long selected, std::function<void(long)> chosen)
{
    if (!button)
        return;
    auto menu = std::make_unique<platform::ui::Menu>();
    menu->setAutoenablesItems(false);
    for (const PopUpItem& item : items) {
        auto mi = std::make_unique<platform::ui::MenuItem>(item.title);
        mi->setTag(item.tag);
        // The tag and the callback are captured by value because the handler runs after this
        // call's arguments are gone.
        const long tag = item.tag;
        mi->setHandler([chosen, tag](platform::ui::MenuItem*) {
            if (chosen)
                chosen(tag);
        });
        menu->addItem(std::move(mi));
    }
    button->setMenu(std::move(menu));
    // Selection goes by tag, so it has to wait until the new menu is in place.
    button->selectItemWithTag(selected);
}

} // namespace reports

#include "app/toolkit/TLImageButton.h"

#include <QPainter>

namespace reports {

void styleChoiceButton(TLImageButton* button)
{
    if (!button)
        return;
    const Size s = button->frame().size;
    // Two pixels per unit of the frame, so a 200 by 26 button gets a 400 by 52 picture. The button
    // must have its size before this call. The rectangle drawn below is inset by 2 and 3 pixels so
    // that its 2-pixel line is not cut at the edge.
    QImage img(int(s.width * 2), int(s.height * 2), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(190, 196, 204), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(2, 3, img.width() - 4, img.height() - 6), 8, 8);
    p.end();
    button->setBackgroundImage(img);
    button->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    button->setTitleColor(TLImageButtonCell::defaultTextColor(), 0);
    TLImageButton::setTextMargin(12, -1, button);
}

} // namespace reports
