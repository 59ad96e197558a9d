#include "app/transactions/lists/TransactionListsWarmUp.h"

#include "core/foundation/DateExt.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/AfterTimers.h"
#include "core/manager/TransactionListTVCellArranger.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Resources.h"
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <atomic>

namespace transaction_lists {

namespace {

bool g_queued = false;
bool g_done = false;
std::atomic<bool> g_imagesRead = false;

// The texts a row draws most: digits, signs and separators of amounts and
// dates, and the letters of names.
const QString kCommonText = QStringLiteral("0123456789 .,-+/:$%() ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz \u00b7");

// Draws the common text in one font of the rows.
void warmFont(const QFont& font)
{
    QImage canvas(8, 8, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setFont(font);
    p.drawText(QPointF(0, 6), kCommonText);
}

} // namespace

void warmUpFirstRowsOnIdleTurns()
{
    if (g_queued)
        return;
    g_queued = true;
    // The font database is filled on a worker (the desktop's font
    // configuration read, the fallbacks of the rows' families looked up):
    // the first text a list shapes on the main thread waited for all of it.
    // It is shared by every thread; the font engines the main thread draws
    // with are its own and are made below.
    QThreadPool::globalInstance()->start([fonts = QList<QFont>{platform::ui::systemFont(12.0, false), platform::ui::systemFont(12.0, true)}] {
        (void)QFontDatabase::families();
        for (const QFont& font : fonts)
            (void)QFontMetricsF(font).height();
    });
    // The first date and amount texts first: they also set up the date
    // formatters and the currency table every row reads.
    loop_turns::whenIdle([] {
        (void)stringDateValue(Date::now());
        (void)NumberFormatHelper::formatTransactionCellAmount(-1234.5, QStringLiteral("USD"));
    });
    // The row pictures are read on a worker too (the named-image store is
    // shared and locked): the first read had Qt load its image reader
    // plugins, a few milliseconds of the main thread. One picture is read
    // outside the store first, so that the loading never holds its lock.
    QThreadPool::globalInstance()->start([names = TransactionListTVCellArranger::optionImageNames()] {
        if (!names.isEmpty())
            (void)QImage(platform::resourcePath(QStringLiteral("images/") + names.first() + QStringLiteral(".png")));
        for (const QString& name : names)
            (void)imageNamed(name);
        g_imagesRead = true;
    });
    // A font a turn (the first one also has the font files looked up): the
    // table cells' own, then the sizes the row views set.
    loop_turns::whenIdle([] { warmFont(QApplication::font()); });
    for (const bool bold : {false, true})
        for (const double size : {10.0, 11.0, 12.0, 13.0})
            loop_turns::whenIdle([size, bold] { warmFont(platform::ui::systemFont(size, bold)); });
    loop_turns::whenIdle([] { g_done = true; });
}

bool firstRowsWarmedUp()
{
    return g_done && g_imagesRead;
}

} // namespace transaction_lists
