/*
 * SetUp prepares a store, an account and a clock, and makeList then builds lists that all report
 * to the one HostRecorder and live until TearDown. Tests drive a list by sending mouse and key
 * events straight to its widgets, and read the outcome from host, alerts and the row texts.
 * Searches answer from a worker, so helpers such as settle, rowTexts and rowOf spin the event loop
 * and wait for it before looking at rows. The alert presenter and the delay clock are static
 * settings, which TearDown sets back to null once the lists are gone.
 */
#pragma once
// The transaction lists over a real store: a shared facade on fresh folders,
// one account with transactions made through the facade, a host that records
// what the list asks, alerts answered by a recorder instead of a modal loop,
// and the lists' deferred steps on a manual clock.
#include "app/toolkit/FloePopoverWindowController.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScrollView.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// One recorder serves every list of a test, and the sending controller is ignored, so calls shows
// the order of requests but not which list made them.
struct HostRecorder : TLBaseTransactionTableViewControllerDelegate {
    QStringList calls;
    std::shared_ptr<Transaction> last;
    // Counts every search report, while the two flags below keep only the values of the latest
    // one.
    int reports = 0;
    bool noTransactionsToSearch = false;
    bool noTransactionsInPeriod = false;
    void transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController*, const std::vector<TransactionListRow>&,
                                                            bool noSearch, bool noPeriod) override
    {
        ++reports;
        noTransactionsToSearch = noSearch;
        noTransactionsInPeriod = noPeriod;
    }
// Each use defines one override that appends its name and keeps the transaction. The override
// keyword makes the build fail if a delegate method is renamed.
#define TL_RECORD(op, name)                                                                                      \
    void op(TLBaseTransactionTableViewController*, const std::shared_ptr<Transaction>& t) override                 \
    {                                                                                                             \
        calls << QStringLiteral(name);                                                                            \
        last = t;                                                                                                 \
    }
    TL_RECORD(transactionsTableViewControllerWantEditTransaction, "edit")
    TL_RECORD(transactionsTableViewControllerWantDuplicateTransaction, "duplicate")
    TL_RECORD(transactionsTableViewControllerWantDeleteTransaction, "delete")
    TL_RECORD(transactionsTableViewControllerWantClearTransaction, "clear")
    TL_RECORD(transactionsTableViewControllerWantMakeScheduledTransaction, "scheduled")
    TL_RECORD(transactionsTableViewControllerWantMakeRefundTransaction, "refund")
    TL_RECORD(transactionsTableViewControllerWantMakeRefundFromIncome, "refundFromIncome")
#undef TL_RECORD
};

class ListFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FloePopoverWindowController::setFadeDuration(0.01);
        clock = std::make_shared<ManualClock>();
        // Installed before the facade starts and before any list exists, so that steps they defer
        // go to this clock and not to real time.
        TLDelayedPerform::setClock(clock);
        // The lambda captures this fixture, so it must not stay installed after the fixture is
        // destroyed.
        TransactionAlerts::setPresenter([this](const TransactionAlert& a) {
            alerts << a.messageKey;
            // The action runs before the dismissal, and both run inside the presenting call, so
            // code after that call already sees their effects.
            if (answerWithAction && a.action)
                a.action();
            // With holdAlertsOpen set, the dismissal is stored for the test to call later. If
            // answerWithAction is also set, the action still runs at once and only the dismissal
            // waits.
            if (!holdAlertsOpen && a.dismissed)
                a.dismissed();
            else if (a.dismissed)
                openAlerts.push_back(a.dismissed);
        });
        facade = testsupport::startSharedFacade(QStringLiteral("txlist"));
        user = facade->getUser();
        ASSERT_NE(user, nullptr);
        account = testsupport::AccountEntry().name(QStringLiteral("Checking")).currency(QStringLiteral("USD")).balanceDisplayMode(1)
                      .openingBalance(100).autoclear(true).createCash(*facade, user);
        ASSERT_NE(account, nullptr);
    }
    void TearDown() override
    {
        // Lists go first, while the facade they work with is still running. The short spin then
        // lets events they left queued run before the store stops.
        lists.clear();
        testsupport::spinFor(5ms);
        testsupport::stopSharedFacade();
        TransactionAlerts::setPresenter(nullptr);
        TLDelayedPerform::setClock(nullptr);
    }

    // Counts days of exactly 86400 seconds: 1.5 gives a moment 129600 seconds ago, and a negative
    // number gives a future date.
    static Date daysAgo(double days) { return Date::now().dateByAddingTimeInterval(-days * 86400.0); }

    std::shared_ptr<WithdrawTransaction> expense(double amount, const Date& date, const QString& desc = QStringLiteral("Groceries"),
                                                 const std::shared_ptr<TLAccount>& in = nullptr, const QString& cheque = QString())
    {
        // A null account means the fixture's own account.
        return testsupport::TransactionEntry().account(in ? in : account).description(desc).amount(amount).date(date).checkNumber(cheque)
            .createWithdraw(*facade);
    }
    std::shared_ptr<DepositTransaction> income(double amount, const Date& date, const QString& desc = QStringLiteral("Salary"))
    {
        return testsupport::TransactionEntry().account(account).description(desc).amount(amount).date(date).createDeposit(*facade);
    }

    // A grouped accounts list laid out 600 x height, showing the account.
    TLAccountsListTableViewController* makeList(double height = 2000, bool show = true)
    {
        auto list = std::make_unique<TLAccountsListTableViewController>();
        list->setDelegate(&host);
        // Sized before the account is set, so the first rows are laid out at the final width and
        // height.
        layOut(list.get(), height);
        if (show)
            list->setAccount(account);
        settle(list.get());
        lists.push_back(std::move(list));
        // The fixture keeps ownership. The pointer stays valid as more lists are added, since only
        // the unique_ptrs move when the vector grows.
        return lists.back().get();
    }
    static void layOut(TLTransactionListTableViewController* list, double height)
    {
        View* v = list->view();
        v->setFrameSize({600, height});
        if (auto* scroll = list->tableView()->enclosingScrollView())
            scroll->setFrameSize({600, height});
        list->tableView()->setFrameSize({600, list->tableView()->height()});
        list->tableView()->reloadData();
        list->tableView()->displayIfNeeded();
    }
    // Lets queued reports reach the host and the table place its views.
    static void settle(TLTransactionListTableViewController* list)
    {
        // A change of a long list of light rows is made on a worker first.
        QElapsedTimer t;
        t.start();
        // Waits at least once, then repeats while a change is pending. After 5 seconds it stops
        // without failing, so a stuck change shows up in the test's own checks.
        do
            awaitSearches();
        while (list->isTakingChange() && t.elapsed() < 5000);
        list->tableView()->tile();
        list->tableView()->displayIfNeeded();
    }

    // The rows as short texts: "M:<month>", "T:<desc>", "W".
    // Searches answer from the search worker; rows are read once it is idle.
    static void awaitSearches()
    {
        // The first spin lets queued work start its searches, and the one after the wait delivers
        // the answers they posted back. Without the second, rows could still be the old ones.
        testsupport::spinFor(1ms);
        TalloraManager::sharedManager()->searchThreadsManager()->waitUntilIdle(5000);
        testsupport::spinFor(1ms);
    }

    static QStringList rowTexts(const TransactionsTableViewController& list)
    {
        awaitSearches();
        return rowTextsNow(list);
    }
    // The rows as they stand, without waiting for the searches.
    static QStringList rowTextsNow(const TransactionsTableViewController& list)
    {
        QStringList out;
        // An expense made with the default description reads "T:Groceries", and a row of no known
        // kind reads "?" so that it still counts in comparisons.
        for (const auto& r : list.rows()) {
            if (const auto* m = std::get_if<TransactionListMonthRow>(&r))
                out << QStringLiteral("M:") + m->name;
            else if (auto t = storedTransactionOf(r))
                out << QStringLiteral("T:") + t->desc();
            else if (isWarningRow(r))
                out << QStringLiteral("W");
            else
                out << QStringLiteral("?");
        }
        return out;
    }
    static long rowOf(const TransactionsTableViewController& list, const std::shared_ptr<Transaction>& t)
    {
        awaitSearches();
        const auto& rows = list.rows();
        // Matches the same object, not equal contents. The index in rows is converted because the
        // table may number its rows differently, and -1 means not found.
        for (size_t i = 0; i < rows.size(); ++i)
            if (storedTransactionOf(rows[i]) == t)
                return list.tableRowForRowIndex(long(i));
        return -1;
    }
    static void clickRow(TLTransactionListTableViewController* list, long row, bool twice = false)
    {
        TLDynamicTableView* t = list->tableView();
        // The centre is worked out once, so the second click of a pair lands on the same point
        // even if the first one moved the rows.
        const platform::ui::Rect r = t->rectOfRow(row);
        const QPointF at(r.midX(), r.midY());
        QMouseEvent down(QEvent::MouseButtonPress, at, t->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, t->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(t, &up);
        // Follows Qt's order for a double click: press, release, double click, release.
        if (twice) {
            QMouseEvent dbl(QEvent::MouseButtonDblClick, at, t->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(t, &dbl);
            QApplication::sendEvent(t, &up);
        }
    }
    static void key(QWidget* w, Qt::Key k, const QString& text = {})
    {
        // Text is empty unless given, so typing a character needs both key and text. The widget
        // must survive the press, as the release goes to it too.
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    }

    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<TLAccount> account;
    HostRecorder host;
    QStringList alerts;
    bool answerWithAction = false;
    bool holdAlertsOpen = false;
    std::vector<std::function<void()>> openAlerts;
    // Declared after host, so any lists still here are destroyed before the delegate they point
    // to.
    std::vector<std::unique_ptr<TLAccountsListTableViewController>> lists;
};
