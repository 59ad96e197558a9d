/*
 * Sets up each accounts test by routing the static presenters, hooks and delayed-perform clock
 * into the fixture's own members, then starting the shared facade. A test makes its data with the
 * small builders, sets answerWith, holdAlertsOpen or chooseMenuItem before the action that needs
 * them, and afterwards reads what was collected. Static helpers turn accounts and list rows into
 * strings that compare in one assertion. The installed callbacks capture the fixture, so TearDown
 * has to remove them before it is destroyed.
 */
#pragma once
// The account lists and the accounts screen over a real store: a shared
// facade on fresh folders, accounts and groups made through the facade, and
// every alert, menu and form request recorded instead of shown, so that no
// test waits on a modal loop. Alerts are answered by the test (answerWith),
// or held open to be answered later.
#include "app/accounts/AccountsAlerts.h"
#include "app/accounts/AccountsHooks.h"
#include "app/accounts/TLAccountsTableViewController.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

class AccountsFixture : public ::testing::Test {
public:
    // An absent list and an empty one both give an empty result, so a test that cares about the
    // difference must check the optional itself.
    static QStringList names(const std::optional<std::vector<std::shared_ptr<TLAccount>>>& accounts)
    {
        QStringList out;
        if (accounts)
            for (const auto& a : *accounts)
                out << a->name();
        return out;
    }

protected:
    void SetUp() override
    {
        // In place before the facade starts, so that delayed calls scheduled during start-up
        // already use the manual clock.
        clock = std::make_shared<ManualClock>();
        TLDelayedPerform::setClock(clock);
        AccountsAlerts::setPresenter([this](const std::shared_ptr<AccountsAlertRequest>& r) {
            // Recorded before it is answered, so if the answer raises a further alert, the two
            // still stand in the order they appeared. When alerts are held open, the test calls
            // answer() on the stored request.
            alerts.push_back(r);
            if (!holdAlertsOpen)
                r->answer(answerWith);
        });
        AccountsAlerts::setMenuPresenter([this](platform::ui::Menu* menu, platform::ui::View*) {
            QStringList titles;
            for (auto* item : menu->itemArray())
                titles << (item->isSeparatorItem() ? QStringLiteral("-") : item->title());
            menus.push_back(titles);
            // The index counts separators too: in a menu recorded as "Edit", "-", "Delete", the
            // last is 2. The default of -1, or an index past the end, chooses nothing.
            if (chooseMenuItem >= 0 && chooseMenuItem < menu->numberOfItems())
                menu->itemAtIndex(chooseMenuItem)->performAction();
        });
        // Drops whatever hooks were set earlier, so it must come before the assignments that
        // follow.
        AccountsHooks::reset();
        AccountsHooks::shared().openTransactionForm = [this](const TransactionFormRequest& r) { forms.push_back(r); };
        AccountsHooks::shared().openAccountEditor = [this](const std::shared_ptr<TLAccount>& a, platform::ui::Window*) { edited.push_back(a); };
        AccountsHooks::shared().runSheet = [this](TLModalWindowController*, platform::ui::Window*) { ++sheetsRun; };
        facade = testsupport::startSharedFacade(QStringLiteral("accounts"));
        user = facade->getUser();
        // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_NE(user, nullptr);
    }
    void TearDown() override
    {
        // Runs the event loop briefly so that queued work finishes while the facade and the
        // presenters are still there.
        testsupport::spinFor(2ms);
        alerts.clear();
        // The user is released before the facade that supplied it is stopped.
        user.reset();
        testsupport::stopSharedFacade();
        AccountsAlerts::setPresenter(nullptr);
        AccountsAlerts::setMenuPresenter(nullptr);
        AccountsHooks::reset();
        TLDelayedPerform::setClock(nullptr);
    }

    std::shared_ptr<TLAccountGroup> group(const QString& name)
    {
        return facade->createAccountGroupWithName(name, user, QString(), false);
    }
    std::shared_ptr<TLAccount> cash(const QString& name, const std::shared_ptr<TLAccountGroup>& in = nullptr, double opening = 100)
    {
        // A group id of -1 stands for an account outside any group.
        return testsupport::AccountEntry().name(name).currency(QStringLiteral("USD")).openingBalance(opening).autoclear(true)
            .group(in ? in->groupId() : -1).createCash(*facade, user);
    }
    std::shared_ptr<TLAccount> ofClass(const QString& entity, const QString& name, const QString& icon = QString())
    {
        // The entity name selects the account class, so one helper serves tests that need
        // different kinds. The currency is always USD.
        return facade->createAccountOfClass(entity, user, name, QString(), 0.0, QStringLiteral("USD"), 0, -1, true, false, {}, true, icon, {},
                                            std::nullopt, false);
    }
    std::shared_ptr<WithdrawTransaction> expense(const std::shared_ptr<TLAccount>& in, double amount, const QString& desc = QStringLiteral("Lunch"))
    {
        return testsupport::TransactionEntry().account(in).description(desc).amount(amount).date(Date::now()).createWithdraw(*facade);
    }

    // The rows of a list as short texts: "S" switch, "SA" select-all,
    // "O:<label>", "G:<group>", "A:<account>".
    static QStringList rowTexts(const TLAccountsTableViewController& list)
    {
        QStringList out;
        for (long r = 0; r < list.rowCount(); ++r) {
            switch (list.rowKind(r)) {
            case AccountsRowKind::MultiSelectSwitch: out << QStringLiteral("S"); break;
            case AccountsRowKind::SelectAll: out << QStringLiteral("SA"); break;
            // An option row is shown by its realRow() number, for example "O:2".
            case AccountsRowKind::Option: out << QStringLiteral("O:") + QString::number(list.realRow(r)); break;
            case AccountsRowKind::Group: out << QStringLiteral("G:") + list.groupAtRow(r)->name(); break;
            case AccountsRowKind::Account: out << QStringLiteral("A:") + list.accountAtRow(r)->name(); break;
            // Still adds an entry for other kinds, so that positions in the result match row
            // numbers.
            default: out << QStringLiteral("?"); break;
            }
        }
        return out;
    }
    // Lays the list out so that its rows get views.
    static void layOut(TLAccountsTableViewController& list, double height = 600)
    {
        // The sizes are set before the reload and tiling, which work from them; displaying comes
        // last.
        list.view()->setFrameSize({300, height});
        if (auto* scroll = list.tableView()->enclosingScrollView())
            scroll->setFrameSize({300, height});
        // Only the width is changed; the table keeps the height it has.
        list.tableView()->setFrameSize({300, list.tableView()->height()});
        list.tableView()->reloadData();
        list.tableView()->tile();
        list.tableView()->displayIfNeeded();
    }
    QStringList alertKeys() const
    {
        QStringList out;
        // Compares message keys instead of the shown text, so the tests do not depend on a
        // translation.
        for (const auto& a : alerts)
            out << a->alert().messageKey;
        return out;
    }

    std::shared_ptr<ManualClock> clock;
    // Not owned here: startSharedFacade() supplies it, and it must not be used after
    // stopSharedFacade().
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::vector<std::shared_ptr<AccountsAlertRequest>> alerts;
    // Read when an alert arrives, so a test can change it between two alerts.
    long answerWith = 0;
    bool holdAlertsOpen = false;
    std::vector<QStringList> menus;
    long chooseMenuItem = -1;
    std::vector<TransactionFormRequest> forms;
    std::vector<std::shared_ptr<TLAccount>> edited;
    int sheetsRun = 0;
};
