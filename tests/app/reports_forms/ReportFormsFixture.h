/*
 * Gives tests of the report forms a populated user and short helpers to open a form, generate from
 * it and read the result. A test takes a form from openBuilder or openEditor, changes it and calls
 * generate, which taps Done, moves the manual clock and looks for a new report in the host. The
 * forms are created with a pointer to that host and belong to the fixture, so the raw pointers
 * handed out stay valid until TearDown. The base fixture must be set up first, since the user and
 * the facade come from it.
 */
#pragma once
// The report forms over a real store: the transaction forms' fixture (three
// accounts, a category tree, alerts answered by a recorder, deferred steps
// on a manual clock) plus income categories, payees, tags and a host that
// records what the forms hand over.
#include "app/forms/FormFixture.h"

#include "app/reports/forms/CreateCustomReportController.h"
#include "app/reports/forms/CreateReportController.h"
#include "core/model/Budget.h"
#include "core/planning/BudgetFormParams.h"
#include "core/planning/FacadeBudgets.h"
#include "core/reports/CustomReport.h"

struct BuilderHost : reports::CreateCustomReportControllerDelegate {
    std::vector<CustomReportPtr> created;
    int cancelled = 0;
    void createReportControllerDidCreateReport(reports::CreateCustomReportController*, const CustomReportPtr& r) override { created.push_back(r); }
    void createReportControllerDidCanceled(reports::CreateCustomReportController*) override { ++cancelled; }
};

class ReportFormsFixture : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        // The final argument 2 makes an income category.
        salary = facade->createCategoryForUser(user, QStringLiteral("Salary"), QString(), nullptr, 2);
        bonus = facade->createCategoryForUser(user, QStringLiteral("Bonus"), QString(), nullptr, 2);
        shop = facade->createPayeeForUser(user, QStringLiteral("Shop"));
        landlord = facade->createPayeeForUser(user, QStringLiteral("Landlord"));
        holiday = facade->createTagForUser(user, QStringLiteral("holiday"));
        work = facade->createTagForUser(user, QStringLiteral("work"));
        // A failure here is fatal, so the test body doesn't run with missing objects.
        ASSERT_TRUE(salary && bonus && shop && landlord && holiday && work);
    }
    void TearDown() override
    {
        // The forms go before the base fixture is torn down.
        builders.clear();
        FormFixture::TearDown();
    }
    reports::CreateCustomReportController* openBuilder(int type, qint64 options)
    {
        builders.push_back(reports::CreateCustomReportController::createWithDelegate(&host, type, options));
        return builders.back().get();
    }
    reports::CreateCustomReportController* openEditor(const CustomReportPtr& report)
    {
        builders.push_back(reports::CreateCustomReportController::createWithDelegate(&host, int(report->predefinedReportType()),
                                                                                    report->reportTypeOptions()));
        builders.back()->setReportToEdit(report);
        // Lets the step deferred by setReportToEdit run, so the editor is filled in when the
        // caller gets it.
        clock->advance(0.02);
        return builders.back().get();
    }
    // Generate and let its 0.1 s delay pass; the report made, or none.
    CustomReportPtr generate(reports::CreateCustomReportController* form)
    {
        const size_t before = host.created.size();
        form->tapDone();
        clock->advance(0.15);
        // Only growth of the list counts, so a refused form gives null, not the report of an
        // earlier call.
        return host.created.size() > before ? host.created.back() : nullptr;
    }
    std::shared_ptr<Budget> makeBudget(const QString& name, const Date& start, unsigned unit)
    {
        auto budgets = FacadeBudgets::shared();
        QVariantMap p;
        p.insert(budget_params::kName, name);
        p.insert(budget_params::kIsRepeatable, 1);
        p.insert(budget_params::kDescription, QStringLiteral("Desc"));
        p.insert(budget_params::kBalance, 300.0);
        p.insert(budget_params::kCurrency, QStringLiteral("USD"));
        // Cast to Object first, because a QVariant remembers the exact type it was given and is
        // read back by that type.
        p.insert(budget_params::kAccounts, QVariantList{QVariant::fromValue(std::static_pointer_cast<Object>(checking))});
        p.insert(budget_params::kCategories, QVariantList{QVariant::fromValue(std::static_pointer_cast<Object>(food))});
        p.insert(budget_params::kStartDate, QVariant::fromValue(start));
        p.insert(budget_params::kDuration, 1);
        p.insert(budget_params::kDurationUnit, int(unit));
        p.insert(budget_params::kTransferMoney, false);
        p.insert(budget_params::kTransferPrevPeriods, true);
        return budget_params::create(*budgets, user, p);
    }
    // A missing filter gives an empty list, so callers need no check of their own.
    static QStringList gidsOf(const TransactionsFilterPtr& f) { return f ? f->filterObjectsTexts() : QStringList{}; }

    BuilderHost host;
    std::shared_ptr<TLCategory> salary, bonus;
    std::shared_ptr<Payee> shop, landlord;
    std::shared_ptr<Tag> holiday, work;
    // Declared after the host, so the forms are destroyed before the host they point to.
    std::vector<std::unique_ptr<reports::CreateCustomReportController>> builders;
};
