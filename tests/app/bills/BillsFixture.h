/*
 * Lets a test make schedules straight through the shared schedule manager, or by opening a
 * schedule window and driving the form inside it. SetUp has to finish first, because it registers
 * the forms and fetches the manager that the helpers use. Windows opened here report to one
 * recorder, whose lists and dismissal count grow until the test ends, so a test can compare a
 * reported handler with the one it holds.
 */
#pragma once
// The scheduled forms and the bills screen over a real store: the transaction
// window's fixture (three accounts, categories, recorded alerts, deferred
// steps on a manual clock), the scheduled forms registered, and a screen
// stand-in that records what a form tells it.
#include "app/forms/FormFixture.h"

#include "app/planning/scheduled/ScheduledDepositTransactionVC.h"
#include "app/planning/scheduled/ScheduledForms.h"
#include "app/planning/scheduled/ScheduledTransferTransactionVC.h"
#include "app/planning/scheduled/ScheduledWithdrawTransactionVC.h"
#include "core/foundation/DateHelper.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"

struct ScheduledScreenRecorder : TransactionViewControllerDelegate, CreateScheduledTransactionControllerDelegate {
    // Each list keeps the order of the calls and shares ownership of the handlers, so a deleted
    // schedule can still be examined here.
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> created, updated, deleted;
    int dismissed = 0;
    void transactionContollerNeedDismiss(TransactionBaseVC*) override { ++dismissed; }
    void transactionContollerNeedNewOne(TransactionBaseVC*) override {}
    void createScheduledTransactionControllerDidCreate(ScheduledTransactionVC*, const std::shared_ptr<ScheduledTransactionHandler>& h) override
    {
        created.push_back(h);
    }
    void createScheduledTransactionControllerDidUpdate(ScheduledTransactionVC*, const std::shared_ptr<ScheduledTransactionHandler>& h) override
    {
        updated.push_back(h);
    }
    void createScheduledTransactionControllerDidDelete(ScheduledTransactionVC*, const std::shared_ptr<ScheduledTransactionHandler>& h) override
    {
        deleted.push_back(h);
    }
};

class BillsFixture : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        ScheduledForms::registerWithTransactionWindow();
        part = TalloraManagerST::shared();
        ASSERT_TRUE(part);
    }
    // A window for schedules of the kind, its forms answering to the recorder.
    TransactionsVC* openScheduled(int kind, const std::shared_ptr<TLAccount>& account = nullptr)
    {
        // The list owns the window; the returned pointer is borrowed and stays good while its
        // entry remains in the list.
        windows.push_back(TransactionsVC::createWithAccount(account, true, kind));
        windows.back()->setDelegate(&screen);
        return windows.back().get();
    }
    template <typename Form>
    Form* formOf(TransactionsVC* window, int kind)
    {
        // A form of another type makes the cast null, and null is returned. A matching form is
        // reparented, so the fixture's parent object then owns it.
        auto* f = qobject_cast<Form*>(window->formForKind(kind));
        if (f)
            f->setParent(&parent);
        return f;
    }
    // Duration 1 with units 8 repeats monthly. The single category carries the whole amount, so
    // the split and the total agree.
    std::shared_ptr<ScheduledTransactionHandler> schedule(TalloraManagerST::Kind kind, double amount, qint64 duration = 1,
                                                          unsigned units = 8, const std::shared_ptr<TLAccount>& to = nullptr)
    {
        ScheduledTransactionFields f;
        f.account = checking;
        f.recipientAccount = to;
        f.isRepeatable = true;
        f.executeDate = DateHelper::dateWithYear(2031, 3, 10, 9, 0, 0);
        f.duration = duration;
        f.durationUnits = units;
        f.desc = QStringLiteral("Rent");
        f.categories = {rent};
        f.categoriesMoney = {amount};
        f.amount = amount;
        f.currencyName = QStringLiteral("USD");
        return part->createScheduledTransaction(kind, f);
    }

    std::shared_ptr<TalloraManagerST> part;
    ScheduledScreenRecorder screen;
};
