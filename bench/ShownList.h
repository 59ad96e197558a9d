#pragma once
// A list of a stored book's transactions in a window, on its "Account 1":
// the facade on the book with its clock held still, all dates shown. The
// register's and the grouped list's benchmarks share it.
#include "StoredBook.h"

#include "app/transactions/lists/TransactionsTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <functional>
#include <memory>

namespace bench_book {

template <typename List>
struct ShownList {
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account;
    std::unique_ptr<platform::ui::Window> window;
    std::unique_ptr<List> list;

    // beforeShown sets the list up once it is in the window, before the
    // window is shown.
    ShownList(const StoredBook& book, double width, const std::function<void(List&)>& beforeShown = {})
    {
        FSHelper::setApplicationDataDirectory(book.folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        ManagedObjectContext* ctx = facade->dataAccessor()->managedObjectContext();
        account = storedNamed<TLAccount>(ctx, QStringLiteral("Account 1"));
        UserDefaults::standardUserDefaults()->setInteger(3, kTransactionFilterPeriodKey);
        window = std::make_unique<platform::ui::Window>(platform::ui::Rect{0, 0, width, 720});
        list = std::make_unique<List>();
        platform::ui::View* v = list->view();
        v->setFrame(window->contentView()->bounds());
        window->contentView()->addSubview(v);
        if (beforeShown)
            beforeShown(*list);
        window->makeKeyAndOrderFront();
        QCoreApplication::processEvents();
    }
    ~ShownList()
    {
        list.reset();
        window.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    ShownList(const ShownList&) = delete;
    ShownList& operator=(const ShownList&) = delete;

    void paint()
    {
        list->tableView()->displayIfNeeded();
        list->view()->repaint();
    }
    // Searches answer from their worker; the rows reach the list on the
    // main loop after that.
    void awaitRows()
    {
        facade->searchThreadsManager()->waitUntilIdle(60000);
        for (int k = 0; k < 3; ++k)
            QCoreApplication::processEvents();
    }
    // The list on no account and without rows: where a reopen starts.
    void closeAccount()
    {
        list->setAccount(nullptr);
        list->searchFinished({}, true);
        awaitRows();
    }
    // The account opened and its rows painted.
    void open()
    {
        list->setAccount(account);
        awaitRows();
        paint();
    }
};

} // namespace bench_book
