// Loan accounts and their payment plans: creation and editing with the
// repeating instalment transfer, plan deletion and the re-planning of the
// unpaid instalments.
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"

#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/User.h"

#include <algorithm>
#include <cmath>

using namespace facade_model;

namespace {

// The deleted name is posted through the facade, while the created and changed names are wrapped
// in a Notification and handed straight to the sync subsystem.
const QString& kPaymentPlanDeleted = tallora_events::PaymentPlanDeleted;
const QString& kPaymentPlanCreated = tallora_events::PaymentPlanCreated;
const QString& kPaymentPlanChanged = tallora_events::PaymentPlanChanged;

// The instalments repeat every month: duration 1 of the month unit.
constexpr int kInstalmentDuration = 1;
// Both ways of making the schedule, through the subsystem or by field name, use this pair of
// constants, so they must agree on the same recurrence.
constexpr int kMonthDurationUnit = 8;
// The entity created under this name has to be a ScheduledTransactionHandler; otherwise the cast
// in makeInstalmentSchedule fails and no schedule is made.
const QString kScheduledTransferEntity = QStringLiteral("ScheduledTransferTransactionHandler");

using Items = std::vector<std::shared_ptr<PaymentPlanItem>>;

// The index of the first item (in the order given) that is not paid.
std::optional<size_t> firstUnpaid(const Items& items)
{
    // Null entries are skipped but still count towards the index. With paid, paid, unpaid the
    // result is 2, which callers subtract from the size to get the instalments left. An empty or
    // fully paid list gives nullopt.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] && !items[i]->paid())
            return i;
    return std::nullopt;
}

// The schedule and the plan point at each other.
void pointScheduleAtPlan(const std::shared_ptr<ScheduledTransactionHandler>& schedule, const std::shared_ptr<PaymentPlan>& plan)
{
    // With either side missing, neither link is touched, so callers can pass whatever they have
    // without checking first.
    if (!schedule || !plan)
        return;
    plan->setScheduledTransferTransaction(schedule);
    setToOne(schedule, "paymentPlan", plan);
}

// The plan's terms as a create or an edit sets them; the payee is the user's
// payee of that name (none for an empty name).
void setPlanTerms(TalloraManager& facade, const std::shared_ptr<PaymentPlan>& plan, double principalAmount, double APR, qint64 duration,
                  const OptionalDate& startDate, const OptionalDate& firstDueDate, const std::shared_ptr<TLAccount>& accountForPayments,
                  const std::shared_ptr<TLCategory>& categoryForPrincipal, const std::shared_ptr<TLCategory>& categoryForInterest,
                  quint64 planType, const QString& payee, const std::shared_ptr<User>& user)
{
    // Each term is overwritten, including with empty dates or null accounts and categories, so a
    // caller must pass the full set and not just what changed.
    plan->setPrincipalAmount(principalAmount);
    plan->setApr(APR);
    plan->setDurationMonths(duration);
    plan->setStartDate(startDate);
    plan->setFirstDueDate(firstDueDate);
    plan->setAccountPayments(accountForPayments);
    plan->setCategoryPrincipal(categoryForPrincipal);
    plan->setCategoryInterest(categoryForInterest);
    plan->setPlanType(qint64(planType));
    // This only looks the payee up and never creates one. Both callers therefore find or create
    // the payee before calling, and pass the name already trimmed so that the lookup uses the same
    // text.
    if (payee.isEmpty())
        plan->setPayee(nullptr);
    else
        plan->setPayee(facade.fetchPayeeWithName(payee, user));
}

// Null covers both a missing loan and a loan without a schedule, so callers need one check only.
std::shared_ptr<ScheduledTransactionHandler> scheduleOf(const std::shared_ptr<LoanAccount>& loan)
{
    return loan ? loan->scheduledTransferTransactionHandler<ScheduledTransactionHandler>() : nullptr;
}

} // namespace

// Without the scheduled-transactions subsystem the loan still gets its schedule:
// the scheduled transfer entity with its accounts, description, payee and
// split; its dates, amount and recurrence are stored by field name and take
// effect once that subsystem declares them. Nothing executes it until then.
static std::shared_ptr<ScheduledTransactionHandler> makeInstalmentSchedule(
    DataAccessor& accessor, const std::shared_ptr<TLAccount>& from, const std::shared_ptr<LoanAccount>& loan,
    const std::shared_ptr<Payee>& payee, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& money,
    const Date& firstDate, int installments, double amount)
{
    auto schedule = std::dynamic_pointer_cast<ScheduledTransactionHandler>(accessor.createManagedObject(kScheduledTransferEntity));
    // Callers treat null as no schedule and carry on with the loan itself.
    if (!schedule)
        return nullptr;
    schedule->setAccount(from);
    setToOne(schedule, "recipientAccount", loan);
    schedule->setDesc(LSTR(QStringLiteral("LBL_LOAN_PAYMENT")));
    schedule->setPayee(payee);
    // The two vectors run in parallel, so money needs at least as many entries as categories. The
    // index becomes the line's number: 0 for principal and 1 for interest, the same numbering the
    // re-planning uses. A line that cannot be created is left out.
    for (size_t i = 0; i < categories.size(); ++i)
        if (auto line = accessor.createCategoryAssigmentForCategory(categories[i], money[i], qint64(i)))
            schedule->addCategoriesAssigmentsObject(line);
    setField(schedule, "type", 4);
    setField(schedule, "isRepeatable", true);
    // Both dates start out equal, because nothing has been executed yet; they are stored as
    // seconds since 1970.
    setField(schedule, "executeDate", firstDate.timeIntervalSince1970());
    setField(schedule, "firstExecuteDate", firstDate.timeIntervalSince1970());
    setField(schedule, "duration", kInstalmentDuration);
    setField(schedule, "durationUnits", kMonthDurationUnit);
    setField(schedule, "installments", installments);
    // The amount arrives negative from createInstalmentTransfer. The original amount equals it
    // because the original currency is set to the loan's own, so no conversion is involved.
    setField(schedule, "amount", amount);
    setField(schedule, "originalAmount", amount);
    setField(schedule, "originalCurrency", loan->currencyName());
    setField(schedule, "fee", 0.0);
    setField(schedule, "autoPay", true);
    return schedule;
}

// The instalment transfer: from the paying account into the loan, monthly,
// split into the principal and interest parts of the first unpaid item.
static std::shared_ptr<ScheduledTransactionHandler> createInstalmentTransfer(TalloraManager& facade,
                                                                             const std::shared_ptr<LoanAccount>& loan,
                                                                             const std::shared_ptr<PaymentPlan>& plan,
                                                                             const std::shared_ptr<TLAccount>& from,
                                                                             const std::shared_ptr<PaymentPlanItem>& item,
                                                                             const Date& firstDate, int installments)
{
    auto payee = plan->payee();
    // The order here must match the amounts on the next line, since the split is paired by
    // position.
    const std::vector<std::shared_ptr<TLCategory>> categories{plan->categoryPrincipal(), plan->categoryInterest()};
    const std::vector<double> money{item->principalAmount(), item->interestAmount()};
    // The total is negative while the parts stay positive. An item with principal 400, interest
    // 100 and payment 500 gives parts 400 and 100 and an amount of -500.
    const double amount = -item->paymentAmount();
    auto scheduled = FacadeSubsystems::scheduledTransactions();
    // Without the subsystem the entity is built here and its creation is posted here too. Both
    // callers have notifications disabled at this point and post the event themselves once their
    // data is saved.
    if (!scheduled) {
        auto schedule = makeInstalmentSchedule(*facade.dataAccessor(), from, loan, payee, categories, money, firstDate, installments, amount);
        if (schedule)
            facade.postNotificationName(tallora_events::ScheduledTransactionCreated, schedule);
        return schedule;
    }
    // The subsystem takes the payee by name, so a plan without a payee is passed as an empty
    // string.
    return scheduled->createScheduledTransferTransaction(from, loan, true, firstDate, kInstalmentDuration, kMonthDurationUnit, installments,
                                                         LSTR(QStringLiteral("LBL_LOAN_PAYMENT")), payee ? payee->name() : QString(),
                                                         categories, money, amount, loan->currencyName(), 0.0, true, QString(),
                                                         QStringList());
}

// Builds the loan in dependent steps: account, plan, payee, terms and items, opening balance, then
// the schedule, which needs the plan's terms and the first unpaid item. Saving is held back until
// all are linked, and the events follow the save. Returns null only when there is no data accessor
// or the account cannot be created; a missing plan or schedule still yields a loan.
std::shared_ptr<LoanAccount> TalloraManager::createLoanAccountForUser(
    const std::shared_ptr<User>& user, const QString& name, const QString& desc, double principalAmount, const QString& currencyName,
    quint64 balanceDisplayMode, qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister,
    const std::vector<std::shared_ptr<Budget>>& budgets, bool includeInNetworth, const QString& iconFileName,
    const std::vector<std::shared_ptr<CreditCard>>& creditCards, std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire,
    double APR, qint64 duration, const OptionalDate& startDate, const OptionalDate& firstDueDate,
    const std::shared_ptr<TLAccount>& accountForPayments, const std::shared_ptr<TLCategory>& categoryForPrincipal,
    const std::shared_ptr<TLCategory>& categoryForInterest, const QString& payeeName, quint64 planType, const QString& paymentPlanId,
    const std::vector<std::shared_ptr<PaymentPlanItem>>& paymentPlanItems,
    const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransferTransactionHandler, bool registerPastTransactions)
{
    if (!m_dataAccessor)
        return nullptr;
    disableDataSaving();
    // The account is created with a balance of 0.0; the real opening balance is set further down,
    // once notifications are off.
    auto loan = std::dynamic_pointer_cast<LoanAccount>(
        createAccountOfClass(LoanAccount::entityName(), user, name, desc, 0.0, currencyName, balanceDisplayMode, groupID,
                             autoclearTransactions, enableCheckbookRegister, budgets, includeInNetworth, iconFileName, creditCards,
                             alertBalanceFallUnder, alertCreditCardsExpire));
    if (!loan) {
        // Saving was disabled above, so this early exit has to enable it again or the facade would
        // stay unable to save.
        enableDataSaving();
        return nullptr;
    }

    // The plan: the one named (a sync record brings it), else a new one.
    std::shared_ptr<PaymentPlan> plan;
    // A named plan that cannot be found is only logged. The plan then stays null, no substitute is
    // created, and the later steps that need one are skipped.
    if (!paymentPlanId.isEmpty()) {
        FetchHelper local(m_dataAccessor->managedObjectContext());
        // The facade's own helper is preferred; the local one on the same context stands in when
        // there is none.
        FetchHelper* helper = fetchHelper() ? fetchHelper() : &local;
        plan = std::dynamic_pointer_cast<PaymentPlan>(helper->fetchSyncObjectWithGID(paymentPlanId));
        if (!plan)
            logMessage("General", LogLevel::Warning, "Loan %@: no payment plan %@", loan->name(), paymentPlanId);
    } else {
        plan = m_dataAccessor->createManagedObject<PaymentPlan>();
    }
    loan->setPaymentPlan(plan);

    const QString payee = trimWhitespace(payeeName);
    if (plan && !payee.isEmpty()) {
        auto existing = fetchPayeeWithName(payee, user);
        // The payee must exist before setPlanTerms runs, because that function looks it up by name
        // and would otherwise set null.
        plan->setPayee(existing ? existing : createPayeeForUser(user, payee));
    }

    loan->setCreditLimit(principalAmount);
    loan->setCurrencyName(currencyName);
    if (plan) {
        setPlanTerms(*this, plan, principalAmount, APR, duration, startDate, firstDueDate, accountForPayments, categoryForPrincipal,
                     categoryForInterest, planType, payee, user);
        for (const auto& item : paymentPlanItems)
            if (item)
                plan->addPaymentPlanItemsObject(item);
    }

    // The inner events of the schedule's creation are not heard.
    disableNotifications();
    // A debt is held as a negative balance: a principal of 12000 opens at -12000. The cache is
    // dropped afterwards so that a balance computed from the earlier 0.0 is not reused.
    loan->setOpeningBalance(-principalAmount);
    loan->invalidateBalanceCache();

    // When past payments are not to be registered, items due up to and including today count as
    // paid. On 15 March, items for 1 February and 1 March are marked and 1 April stays unpaid.
    // This has to happen before firstUnpaid, or the schedule would start in the past. Items
    // without a date are left alone.
    if (!registerPastTransactions) {
        const Date now = Date::now();
        for (const auto& item : paymentPlanItems)
            if (item && item->date() && DateHelper::isDateEarlierOrSameAsDate(*item->date(), now))
                item->setPaid(true);
    }
    const std::optional<size_t> unpaid = firstUnpaid(paymentPlanItems);
    // A schedule supplied by the caller stays in place only if the block below does not create
    // one.
    if (scheduledTransferTransactionHandler)
        loan->setScheduledTransferTransactionHandler(scheduledTransferTransactionHandler);
    if (plan && accountForPayments && unpaid) {
        const auto& item = paymentPlanItems[*unpaid];
        std::shared_ptr<ScheduledTransactionHandler> created;
        // When past payments are registered, the schedule starts at the first due date and runs
        // for the whole duration, so earlier instalments are covered too. Without a first due date
        // none is created.
        if (registerPastTransactions) {
            if (firstDueDate)
                created = createInstalmentTransfer(*this, loan, plan, accountForPayments, item, *firstDueDate, int(duration));
        } else if (item->date()) {
            // Only the remaining instalments are scheduled, starting at the unpaid item's date:
            // with 24 items and the first unpaid at index 5, that is 19.
            created = createInstalmentTransfer(*this, loan, plan, accountForPayments, item, *item->date(),
                                               int(paymentPlanItems.size() - *unpaid));
        }
        if (created)
            loan->setScheduledTransferTransactionHandler(created);
    }
    // Reading the schedule back from the loan covers both the supplied and the newly created one,
    // so either gets linked to the plan.
    auto schedule = scheduleOf(loan);
    pointScheduleAtPlan(schedule, plan);
    // Notifications and saving are switched back on before the save, and the events come after it,
    // so listeners react to a loan that is complete.
    enableNotifications();
    enableDataSaving();
    saveData();

    postNotificationName(tallora_events::NewAccountCreated, loan);
    if (schedule) {
        postNotificationName(tallora_events::ScheduledTransactionCreated, schedule);
        if (auto scheduled = FacadeSubsystems::scheduledTransactions()) {
            scheduled->increaseScheduledTransactionWaitingExecuteCount(schedule);
            // The subsystem is looked up again when the timer fires rather than captured, since it
            // may no longer be there by then.
            keep(m_clock->singleShot(1.0, [] {
                if (auto s = FacadeSubsystems::scheduledTransactions())
                    s->onScheduledTransactionsHandlerTimer();
            }));
        }
    }
    postNotificationName(tallora_events::AccountInfoChanged, loan);
    if (plan) {
        if (auto sync = FacadeSubsystems::sync())
            sync->syncOnPaymentPlanCreated(Notification{kPaymentPlanCreated, plan, {}});
    }
    return loan;
}

// Applies the edit to the account first and then to its plan, with saving and notifications off
// until both are consistent. An existing schedule is kept; a new one is created only if the loan
// has none and new items were given.
std::shared_ptr<TLAccount> TalloraManager::editLoanAccount(
    const std::shared_ptr<TLAccount>& account, const QString& name, const QString& desc, double principalAmount,
    const QString& currencyName, quint64 balanceDisplayMode, qint64 groupID, bool autoclearTransactions, bool enableCheckbookRegister,
    const std::vector<std::shared_ptr<Budget>>& budgets, bool includeInNetworth, const QString& iconFileName,
    const std::vector<std::shared_ptr<CreditCard>>& creditCards, std::optional<double> alertBalanceFallUnder, bool alertCreditCardsExpire,
    double APR, qint64 duration, const OptionalDate& startDate, const OptionalDate& firstDueDate,
    const std::shared_ptr<TLAccount>& accountForPayments, const std::shared_ptr<TLCategory>& categoryForPrincipal,
    const std::shared_ptr<TLCategory>& categoryForInterest, const QString& payeeName, quint64 planType,
    const std::optional<std::vector<std::shared_ptr<PaymentPlanItem>>>& paymentPlan, bool autoCategorizeOBTransactions,
    bool autoCreateNewOBCategories)
{
    auto loan = std::dynamic_pointer_cast<LoanAccount>(account);
    // Anything that is not a live loan is returned untouched, including null, before any state is
    // disabled, so there is nothing to restore here.
    if (!loan || loan->isDeleted() || !m_dataAccessor)
        return account;
    auto user = loan->user();
    disableDataSaving();
    disableNotifications();
    // The principal is negated for the same reason as on creation: the loan's balance is a debt.
    editAccount(loan, name, desc, -principalAmount, currencyName, balanceDisplayMode, groupID, autoclearTransactions,
                enableCheckbookRegister, budgets, includeInNetworth, iconFileName, creditCards, alertBalanceFallUnder,
                alertCreditCardsExpire, autoCategorizeOBTransactions, autoCreateNewOBCategories);
    // Interest falls back to the general expense category when none is chosen; the principal
    // category has no such fallback and may stay null.
    const std::shared_ptr<TLCategory> interestCategory = categoryForInterest ? categoryForInterest : getExpenseOthersCategory();

    // A loan that lost its plan gets a new one rather than losing the edit.
    auto plan = loan->paymentPlan();
    if (!plan) {
        plan = m_dataAccessor->createManagedObject<PaymentPlan>();
        loan->setPaymentPlan(plan);
    }
    const QString payee = trimWhitespace(payeeName);
    if (plan && !payee.isEmpty()) {
        auto existing = fetchPayeeWithName(payee, user);
        // The payee is created ahead of setPlanTerms, which only looks names up. Notifications are
        // on just for the creation, so the other inner events of the edit remain unheard.
        if (!existing) {
            // A new payee is announced.
            enableNotifications();
            existing = createPayeeForUser(user, payee);
            disableNotifications();
        }
        plan->setPayee(existing);
    }
    loan->setCreditLimit(principalAmount);
    loan->setCurrencyName(currencyName);
    std::shared_ptr<ScheduledTransactionHandler> created;
    if (plan) {
        setPlanTerms(*this, plan, principalAmount, APR, duration, startDate, firstDueDate, accountForPayments, categoryForPrincipal,
                     interestCategory, planType, payee, user);

        // An absent list leaves the plan's items as they are, whereas a present but empty list
        // removes them all.
        if (paymentPlan) {
            const Items& items = *paymentPlan;
            // Items that are replaced are deleted, not left behind without a plan.
            for (const auto& old : plan->paymentPlanItems()) {
                // Every old item is detached, but only those missing from the new list are
                // deleted. With old A, B, C and new B, D, items A and C are deleted, B is detached
                // and added again, and D is added.
                plan->removePaymentPlanItemsObject(old);
                if (std::find(items.begin(), items.end(), old) == items.end())
                    m_dataAccessor->deleteManagedObject(old);
            }
            for (const auto& item : items)
                if (item)
                    plan->addPaymentPlanItemsObject(item);
            const std::optional<size_t> unpaid = firstUnpaid(items);
            // The unpaid item is taken in the order the caller supplied; the list is not sorted
            // here. An item without a date cannot start a schedule.
            if (accountForPayments && unpaid && !scheduleOf(loan) && items[*unpaid]->date()) {
                created = createInstalmentTransfer(*this, loan, plan, accountForPayments, items[*unpaid], *items[*unpaid]->date(),
                                                   int(items.size() - *unpaid));
                if (created) {
                    loan->setScheduledTransferTransactionHandler(created);
                    pointScheduleAtPlan(created, plan);
                    if (auto scheduled = FacadeSubsystems::scheduledTransactions())
                        scheduled->increaseScheduledTransactionWaitingExecuteCount(created);
                }
            }
        }
    }
    // This also restores the links of a schedule the loan already had, even when no new items were
    // passed.
    pointScheduleAtPlan(scheduleOf(loan), plan);
    enableNotifications();
    enableDataSaving();
    saveData();

    postNotificationName(tallora_events::AccountInfoChanged, loan);
    if (plan) {
        if (auto sync = FacadeSubsystems::sync())
            sync->syncOnPaymentPlanChanged(Notification{kPaymentPlanChanged, plan, {}});
    }
    // Only a schedule made by this edit is announced; one that was already there is not.
    if (created)
        postNotificationName(tallora_events::ScheduledTransactionCreated, created);
    return loan;
}

// Ignores a null plan and one already marked deleted, so repeating the call for a deleted plan
// posts nothing further.
void TalloraManager::deletePaymentPlan(const std::shared_ptr<PaymentPlan>& plan)
{
    if (!plan || plan->isDeleted() || !m_dataAccessor)
        return;
    // The event goes out before the deletion so that listeners still receive a plan they can read.
    postNotificationName(kPaymentPlanDeleted, plan);
    m_dataAccessor->deleteManagedObject(plan);
    saveData();
}

// Re-plans the unpaid instalments from what is still owed and brings the schedule's split and
// amount in line with the next one. It changes nothing when the loan lacks a plan or schedule, or
// when no new items can be generated. It does not call saveData itself, so that is left to the
// caller.
void TalloraManager::updateScheduledTransactionAndPaymentPlanForLoanAccount(const std::shared_ptr<LoanAccount>& account)
{
    auto plan = account ? account->paymentPlan() : nullptr;
    auto schedule = scheduleOf(account);
    if (!plan || !schedule || !m_dataAccessor)
        return;
    Items sorted = plan->paymentPlanItems();
    // The sort works on a copy, as the plan's own order need not follow the dates. Items without a
    // date compare as Date(0), and items must not be null.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a->date().value_or(Date(0)) < b->date().value_or(Date(0));
    });
    const std::optional<size_t> unpaid = firstUnpaid(sorted);
    // Without a dated unpaid item there is no due date to plan from, so a fully paid plan is left
    // as it is.
    if (!unpaid || !sorted[*unpaid]->date())
        return;
    // The index doubles as the number of paid items in front, which are kept as history.
    const size_t paidBefore = *unpaid;
    const Date firstDue = *sorted[*unpaid]->date();
    // The loan's balance is negative (it starts at -principal and rises with
    // each instalment received): what is left to pay is its magnitude.
    const double outstanding = std::fabs(account->balanceDisplayNumber());
    // The number of instalments is preserved: with 12 items of which the first 4 are paid, 8 new
    // ones are generated, the first due on the old unpaid item's date. A plan without a start date
    // uses that due date instead.
    const Items fresh = LoanAccount::generatePaymentPlan(outstanding, plan->apr(),
                                                         qint32(sorted.size() - paidBefore), plan->startDate().value_or(firstDue),
                                                         firstDue, account->currencyName(), account->managedObjectContext());
    // This check comes before any deletion, so the old items survive when generation yields
    // nothing.
    if (fresh.empty())
        return;
    // Replacement goes by position in the sorted list: everything from the first unpaid item
    // onwards is removed and deleted, and the new items take its place.
    for (size_t i = paidBefore; i < sorted.size(); ++i) {
        plan->removePaymentPlanItemsObject(sorted[i]);
        m_dataAccessor->deleteManagedObject(sorted[i]);
    }
    for (const auto& item : fresh)
        plan->addPaymentPlanItemsObject(item);

    // The list is known not to be empty here, and its first item is the next instalment the
    // schedule will pay.
    const auto& next = fresh.front();
    // The old split lines are deleted as well as detached, since new ones are created below.
    for (const auto& line : schedule->categoriesAssigments()) {
        schedule->removeCategoriesAssigmentsObject(line);
        m_dataAccessor->deleteManagedObject(line);
    }
    const std::pair<std::shared_ptr<TLCategory>, double> parts[] = {{plan->categoryPrincipal(), next->principalAmount()},
                                                                    {plan->categoryInterest(), next->interestAmount()}};
    qint64 number = 0;
    for (const auto& [category, amount] : parts) {
        if (auto line = m_dataAccessor->createManagedObject<CategoryAssigment>()) {
            line->setCategory(category);
            line->setAmount(amount);
            line->setAssigmentNumber(number);
            schedule->addCategoriesAssigmentsObject(line);
        }
        // The number advances even when a line could not be created, so interest keeps number 1
        // whatever happens to the principal line.
        ++number;
    }
    // The sign matches createInstalmentTransfer: a next payment of 500 is stored as -500.
    setField(schedule, "amount", -next->paymentAmount());
}

// Unpacks the fields for the full overload. Absent plan items become an empty list, which leaves
// no unpaid item and hence creates no schedule.
std::shared_ptr<LoanAccount> TalloraManager::createLoanAccountForUser(const std::shared_ptr<User>& user, const LoanAccountFields& f)
{
    return createLoanAccountForUser(user, f.name, f.desc, f.principalAmount, f.currencyName, f.balanceDisplayMode, f.groupID,
                                    f.autoclearTransactions, f.enableCheckbookRegister, f.budgets, f.includeInNetworth, f.iconFileName,
                                    f.creditCards, f.alertBalanceFallUnder, f.alertCreditCardsExpire, f.APR, f.duration, f.startDate,
                                    f.firstDueDate, f.accountForPayments, f.categoryForPrincipal, f.categoryForInterest, f.payeeName,
                                    f.planType, f.paymentPlanId, f.paymentPlanItems.value_or(std::vector<std::shared_ptr<PaymentPlanItem>>{}),
                                    f.scheduledTransferTransactionHandler, f.registerPastTransactions);
}

// Unlike the create variant, this passes the optional items on unchanged, because the edit
// distinguishes an absent list, which keeps the items, from an empty one, which clears them.
std::shared_ptr<TLAccount> TalloraManager::editLoanAccount(const std::shared_ptr<TLAccount>& account, const LoanAccountFields& f)
{
    return editLoanAccount(account, f.name, f.desc, f.principalAmount, f.currencyName, f.balanceDisplayMode, f.groupID, f.autoclearTransactions,
                           f.enableCheckbookRegister, f.budgets, f.includeInNetworth, f.iconFileName, f.creditCards, f.alertBalanceFallUnder,
                           f.alertCreditCardsExpire, f.APR, f.duration, f.startDate, f.firstDueDate, f.accountForPayments,
                           f.categoryForPrincipal, f.categoryForInterest, f.payeeName, f.planType, f.paymentPlanItems,
                           f.autoCategorizeOBTransactions, f.autoCreateNewOBCategories);
}
