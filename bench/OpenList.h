#pragma once
// A transaction list of one account in a shown window, as the benchmarks
// open it: the list placed in the window and given the account, its first
// search answered from the worker and its rows painted.
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraManager.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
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

struct OpenList {
    std::unique_ptr<platform::ui::Window> window;
    std::unique_ptr<TLBaseTransactionTableViewController> list;

    OpenList(TalloraManager* facade, std::unique_ptr<TLBaseTransactionTableViewController> made, const std::shared_ptr<TLAccount>& account,
             double width)
        : list(std::move(made))
    {
        window = std::make_unique<platform::ui::Window>(platform::ui::Rect{0, 0, width, 720});
        View* v = list->view();
        v->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(v);
        window->makeKeyAndOrderFront();
        list->setAccount(account);
        // The first search answers from its worker: wait for the full list.
        facade->searchThreadsManager()->waitUntilIdle(60000);
        for (int k = 0; k < 5; ++k)
            QCoreApplication::processEvents();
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
