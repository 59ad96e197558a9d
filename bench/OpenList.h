#pragma once
// A transaction list of one account in a shown window, as the benchmarks
// open it: the list placed in the window and given the account, its first
// search answered from the worker and its rows painted.
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraManager.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace bench_book {

// The transaction rows a list shows now (month and warning rows left out).
inline long transactionRowsOf(const TLBaseTransactionTableViewController& list)
{
    long n = 0;
    for (const auto& r : list.rows())
        if (isTransactionRow(r))
            ++n;
    return n;
}

// Watches a widget's paints as the event loop delivers them: how many were
// of rows (rowsNow() > 0 when the paint began), when the first of them had
// ended on the given clock and how many rows it drew.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, std::function<long()> rowsNow, const QElapsedTimer& clock)
        : widget_(widget), rowsNow_(std::move(rowsNow)), clock_(clock)
    {
        widget_->installEventFilter(this);
    }
    // The widget may go first (its filters go with it).
    ~PaintWatch() override
    {
        if (widget_)
            widget_->removeEventFilter(this);
    }
    int paintsWithRows() const { return paints_; }
    double firstPaintedMs() const { return firstMs_; }
    long rowsAtFirstPaint() const { return firstRows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != widget_ || e->type() != QEvent::Paint)
            return false;
        const long rows = rowsNow_();
        // The paint itself, so that its end is known.
        static_cast<QObject*>(widget_)->event(e);
        if (rows > 0) {
            if (paints_++ == 0) {
                firstMs_ = double(clock_.nsecsElapsed()) / 1e6;
                firstRows_ = rows;
            }
        }
        return true;
    }

private:
    QPointer<QWidget> widget_;
    std::function<long()> rowsNow_;
    const QElapsedTimer& clock_;
    int paints_ = 0;
    double firstMs_ = 0;
    long firstRows_ = 0;
};

// A shown window of the given width holding the list's view.
inline std::unique_ptr<platform::ui::Window> windowShowing(TLBaseTransactionTableViewController& list, double width)
{
    auto window = std::make_unique<platform::ui::Window>(platform::ui::Rect{0, 0, width, 720});
    View* v = list.view();
    v->setFrame(window->contentView()->bounds());
    window->contentView()->addSubview(v);
    window->makeKeyAndOrderFront();
    return window;
}

struct OpenList {
    std::unique_ptr<platform::ui::Window> window;
    std::unique_ptr<TLBaseTransactionTableViewController> list;

    OpenList(TalloraManager* facade, std::unique_ptr<TLBaseTransactionTableViewController> made, const std::shared_ptr<TLAccount>& account,
             double width)
        : list(std::move(made))
    {
        window = windowShowing(*list, width);
        list->setAccount(account);
        // The first search answers from its worker: wait for the full list.
        facade->searchThreadsManager()->waitUntilIdle(60000);
        for (int k = 0; k < 5; ++k)
            QCoreApplication::processEvents();
        // The first rows paint a couple of turns after they came.
        for (int k = 0; k < 1000 && list->isFirstPaintHeld(); ++k)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        paint();
    }
    ~OpenList()
    {
        list.reset();
        window.reset();
    }
    OpenList(const OpenList&) = delete;
    OpenList& operator=(const OpenList&) = delete;
    void paint()
    {
        list->tableView()->displayIfNeeded();
        list->view()->repaint();
    }
};

} // namespace bench_book
