#pragma once
// What the report forms share: the report period codes with their titles and
// dates, the titles of the export option lists, the default CSV date format
// for the locale, and the exporters' options dictionary.
#include "platform/foundation/Date.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace reports {

// Report period codes.
enum ReportPeriod : int {
    PeriodThisMonth = 0,
    PeriodLastMonth = 1,
    PeriodLast3Months = 2,
    PeriodLast6Months = 3,
    PeriodLast12Months = 4,
    PeriodThisYear = 5,
    PeriodCustom = 6,
    PeriodAllTime = 7,
    PeriodNextMonth = 8,
    PeriodNext3Months = 9,
    PeriodNext6Months = 10,
    PeriodNext12Months = 11,
    PeriodLastYear = 12,
};

// The localised title of a period code; empty for an unknown code.
QString periodTitle(int period);
// The periods every form offers, in the order they are listed.
const std::vector<int>& allPeriods();

// Option list titles; code n is element n-1.
QStringList encodingTitles();
QStringList separatorTitles();
QStringList dateFormatTitles();
QStringList qualityTitles();
// The title of code n of a list, or empty outside 1..size.
QString titleOfCode(const QStringList& titles, qint64 code);

// The CSV date format code for a short-date order (core/foundation/TLDateUtils.h):
// day-month-year 1, month-day-year 2, year-month-day 3, year-day-month 4, else 1.
qint64 dateFormatCodeForShortDateOrder(int order);

// The six-key dictionary the exporters read.
struct ExportOptions {
    qint64 format = 2;
    qint64 encoding = 1;
    qint64 separator = 1;
    qint64 dateFormat = 1;
    qint64 quality = 1;
    bool exportImages = false;
};
QVariantMap exportOptionsDictionary(const ExportOptions& options);

} // namespace reports

namespace platform::ui {
class PopUpButton;
}

namespace reports {
// Refills a pop-up with (title, tag) items, selects the item of `selected`
// and calls `chosen` with the tag of an item the user picks.
struct PopUpItem {
    QString title;
    long tag = 0;
};
void fillPopUp(platform::ui::PopUpButton* button, const std::vector<PopUpItem>& items, long selected, std::function<void(long)> chosen);
} // namespace reports

class TLImageButton;
namespace reports {
// Gives a picker button of the forms its look: a framed field with a
// left-aligned title, so that it reads as a control.
void styleChoiceButton(TLImageButton* button);
} // namespace reports
