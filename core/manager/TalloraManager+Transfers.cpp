// Transfers: between two accounts (two linked legs), the same produced by a
// scheduled transaction (with the upkeep of a loan's payment plan), and
// between two budgets.
#include "core/manager/TalloraManager.h"

#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TransactionShares.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <algorithm>

using namespace tallora_events;
using namespace transaction_shares;

namespace {

// Moves money between two accounts as a pair of linked transactions, or between two budgets as a
// single one. The plain transfer makes both legs; the scheduled one runs it with notifications
// muted, adds what the schedule needs and then announces the result itself. All of them share the
// manager's switches for saving and notifications, so each disable needs its enable on every way
// out. Snapshots are taken before anything is created and compared at the end to report changed
// balances.
const QString& kPaymentPlanChanged = tallora_events::PaymentPlanChanged;
// Compared as text with the name of the handler's entity, so the two must stay identical for loan
// payments to be recognised.
const QString kScheduledTransferEntity = QStringLiteral("ScheduledTransferTransactionHandler");

// A null handler or one without an entity counts as no scheduled transfer, so callers needn't
// check first.
bool isScheduledTransfer(const std::shared_ptr<ScheduledTransactionHandler>& scheduled)
{
    return scheduled && scheduled->entity() && scheduled->entity()->name() == kScheduledTransferEntity;
}

} // namespace

std::shared_ptr<TransferWithdrawTransaction> TalloraManager::createTransferTransactionFromAccount(
    const std::shared_ptr<TLAccount>& fromAccount, const std::shared_ptr<TLAccount>& toAccount, const QString& description,
    const QString& notes, double amount, std::optional<double> exchangeRate, double fee, const Date& date, const Date& receiveDate,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, const QString& payeeName,
    const std::vector<TransactionImageSource>& images, const QString& checkbookNumber, const QStringList& tagsNames, Error* error)
{
    return createTransferTransaction({.fromAccount = fromAccount, .toAccount = toAccount, .description = description,
        .notes = notes, .amount = amount, .exchangeRate = exchangeRate, .fee = fee, .date = date, .receiveDate = receiveDate,
        .categories = categories, .categoriesMoney = categoriesMoney, .payeeName = payeeName, .images = images,
        .checkbookNumber = checkbookNumber, .tagsNames = tagsNames}, error);
}

// Takes the amount unsigned, in the currency of the sending account. Returns the outgoing leg,
// from which the other is reached through recipientTransaction. The result is null when an account
// or the rate is missing, when the outgoing leg could not be made, or when saveData reports
// failure.
std::shared_ptr<TransferWithdrawTransaction> TalloraManager::createTransferTransaction(const TransferFields& f, Error* error)
{
    if (!f.fromAccount || !f.toAccount) {
        // The error pointer is optional; a caller that passes null learns of the failure only from
        // the null result.
        if (error)
            *error = Error(TLErrorDomain, ErrorMissingAccount, fillPlaceholders(LSTR(QStringLiteral("TRANSFER_WITHOUT_ACCOUNT")), {}));
        return nullptr;
    }
    // Checked before anything is made: a transfer without a rate between two
    // currencies would book nothing into the receiving account.
    const auto rate = transferRate(f.fromAccount->currencyName(), f.toAccount->currencyName(), f.exchangeRate, error);
    // transferRate has been given error to fill in. Saving has not been switched off yet, so there
    // is nothing to restore here.
    if (!rate)
        return nullptr;

    // Taken before the legs exist, cleared at once or not: a balance shown
    // with its uncleared transactions moves on insertion. While events are
    // held nothing would be announced from it, so none is taken then.
    const bool announces = !areBalanceEventsHeld();
    const BalanceSnapshot snapshot = snapshotUnlessHeld();
    // The legs are written together by the one save at the end.
    disableDataSaving();
    const QString cheque = f.checkbookNumber.isNull() ? QStringLiteral("") : f.checkbookNumber;
    const QString defaultText
        = fillPlaceholders(LSTR(QStringLiteral("TRANSFER_BETWEEN_A_B")), {f.fromAccount->name(), f.toAccount->name()});
    // When the description is just the standard "between A and B" text, each leg gets wording from
    // its own side: "to B" on the outgoing one, "from A" on the incoming one. The match is exact,
    // so a text the user has altered in any way is kept on both legs.
    const bool isDefault = f.description == defaultText;

    // Resolved once, before the legs, so that both share one payee object. It belongs to the user
    // of the sending account.
    std::shared_ptr<Payee> payee;
    const QString name = f.payeeName.trimmed();
    if (!name.isEmpty()) {
        payee = fetchPayeeWithName(name, f.fromAccount->user());
        if (!payee)
            payee = createPayeeForUser(f.fromAccount->user(), name);
    }

    const QString outDesc = isDefault ? fillPlaceholders(LSTR(QStringLiteral("TRANSFER_TO_A")), {f.toAccount->name()}) : f.description;
    // The outgoing leg stays in the sender's currency and is negative; the rate is stored beside
    // it and not applied to it.
    auto outgoing = m_dataAccessor->createTransferWithdrawTransactionForAccount(f.fromAccount, f.toAccount, outDesc, f.notes, -f.amount,
                                                                                *rate, f.fee, f.date);
    if (outgoing) {
        addCategories(f.categories, negated(f.categoriesMoney), outgoing);
        addImages(f.images, outgoing);
        addTagsNames(f.tagsNames, outgoing, true);
        if (payee)
            outgoing->setPayee(payee);
    }

    // Converted and then rounded for the receiving currency: 100 at a rate of 0.9 leaves as -100
    // and arrives as 90.
    const double incomingAmount = NumberFormatHelper::roundDouble(f.amount * *rate, f.toAccount->currencyName());
    const QString inDesc = isDefault ? fillPlaceholders(LSTR(QStringLiteral("TRANSFER_FROM_A")), {f.fromAccount->name()}) : f.description;
    auto incoming = m_dataAccessor->createTransferDepositTransactionForAccount(f.toAccount, f.fromAccount, inDesc, f.notes, incomingAmount,
                                                                               f.fee, f.receiveDate);
    if (incoming) {
        addImages(f.images, incoming);
        // The incoming leg takes the category lines with their sign unchanged, where the outgoing
        // leg took them negated.
        addCategories(f.categories, f.categoriesMoney, incoming);
        addTagsNames(f.tagsNames, incoming, true);
        if (payee)
            incoming->setPayee(payee);
        incoming->setCheckbookNumber(cheque);
        incoming->setCurrencyExchangeRate(*rate);
    }
    // The legs can be linked only now that both calls have been made. Each side checks just
    // itself, so if one leg is missing the other gets a null link.
    if (outgoing) {
        outgoing->setRecipientTransaction(incoming);
        outgoing->setCheckbookNumber(cheque);
        f.fromAccount->setLastUsedWithdrawFee(f.fee);
    }
    if (incoming)
        incoming->setSenderTransaction(outgoing);

    // The sending account and the sending date decide for both legs, so the two start with the
    // same status. Both cached balances are dropped, as the status affects either account.
    if (clearsAtCreation(f.fromAccount, f.date)) {
        if (outgoing)
            outgoing->setStatus(TransactionStatus::Cleared);
        if (incoming)
            incoming->setStatus(TransactionStatus::Cleared);
        f.fromAccount->invalidateBalanceCache();
        f.toAccount->invalidateBalanceCache();
    }
    addTransferTransactionDescToHistory(inDesc, f.fromAccount, f.date, f.categories, outgoing ? outgoing->payee() : nullptr);
    // Announced only after linking, payee and status are done, so a listener can follow either leg
    // to the other.
    if (outgoing)
        postNotificationName(TransactionCreated, outgoing);
    if (incoming)
        postNotificationName(TransactionCreated, incoming);
    if (announces)
        notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    // Saving must be switched on again before saveData, which is meant to write both legs in one
    // go.
    enableDataSaving();
    return saveData() ? outgoing : nullptr;
}

// Goes through the scheduled path even with a null handler; the steps that concern the schedule
// are then skipped.
std::shared_ptr<TransferWithdrawTransaction> TalloraManager::createTransferTransactionFromAccount(
    const std::shared_ptr<TLAccount>& fromAccount, const std::shared_ptr<TLAccount>& toAccount,
    const std::shared_ptr<ScheduledTransactionHandler>& scheduled, const QString& description, const QString& notes, double amount,
    std::optional<double> exchangeRate, double fee, const Date& date, const Date& receiveDate,
    const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, const QString& payeeName,
    const std::vector<TransactionImageSource>& images, const QString& checkbookNumber, const QStringList& tagsNames, Error* error)
{
    return createScheduledTransferTransaction({.fromAccount = fromAccount, .toAccount = toAccount,
        .scheduledTransactionHandler = scheduled, .description = description, .notes = notes, .amount = amount,
        .exchangeRate = exchangeRate, .fee = fee, .date = date, .receiveDate = receiveDate, .categories = categories,
        .categoriesMoney = categoriesMoney, .payeeName = payeeName, .images = images, .checkbookNumber = checkbookNumber,
        .tagsNames = tagsNames}, error);
}

// Wraps the plain transfer: remembers which tags and payee exist, creates the legs silently, marks
// the outgoing one as coming from the schedule, updates a loan's plan if there is one, and then
// posts the events itself.
std::shared_ptr<TransferWithdrawTransaction> TalloraManager::createScheduledTransferTransaction(const TransferFields& f, Error* error)
{
    if (!f.fromAccount || !f.toAccount) {
        if (error)
            *error = Error(TLErrorDomain, ErrorMissingAccount, fillPlaceholders(LSTR(QStringLiteral("TRANSFER_WITHOUT_ACCOUNT")), {}));
        return nullptr;
    }
    const BalanceSnapshot snapshot = snapshotAllAccountsAndBudgets();
    const QString cheque = f.checkbookNumber.isNull() ? QStringLiteral("") : f.checkbookNumber;
    disableDataSaving();
    // Mutes the created events of the plain transfer. They would go out before the GID is set and
    // without the schedule's info; they are posted further down instead.
    disableNotifications();
    const QString name = f.payeeName.trimmed();
    // Must be asked before the transfer is made, since that creates a missing payee and missing
    // tags. A blank name counts as existing, so no new payee is announced for it.
    const bool payeeExisted = name.isEmpty() || fetchPayeeWithName(name, f.fromAccount->user()) != nullptr;
    const QStringList newTags = missingTagNames(*this, f.tagsNames);

    TransferFields plain = f;
    plain.scheduledTransactionHandler = nullptr;
    plain.checkbookNumber = cheque;
    auto outgoing = createTransferTransaction(plain, error);
    if (!outgoing) {
        // Nothing was made (the rate was missing): leave as found.
        enableNotifications();
        enableDataSaving();
        return nullptr;
    }
    outgoing->setCheckbookNumber(cheque);

    if (f.scheduledTransactionHandler) {
        // Gives the outgoing leg the next GID derived from its schedule, in place of the one it
        // was created with.
        outgoing->setGID(nextTransactionGID(f.scheduledTransactionHandler));
        outgoing->setFlags(1);
        // The recipient is read only from a scheduled transfer, and the cast gives null when that
        // account is not a loan, so ordinary schedules skip the plan below.
        auto loan = isScheduledTransfer(f.scheduledTransactionHandler) ? std::dynamic_pointer_cast<LoanAccount>(objectAs<ManagedObject>(
                        f.scheduledTransactionHandler->valueForKey(QStringLiteral("recipientAccount")).value<ObjectPtr>()))
                                                                       : nullptr;
        // The loan must point back to this very handler. Another schedule that pays into the same
        // loan leaves its payment plan alone.
        if (loan && loan->scheduledTransferTransactionHandler() == f.scheduledTransactionHandler) {
            // The loan's payment schedule: this payment settles the next
            // instalment, and the schedule carries the one after it.
            enableNotifications();
            if (auto plan = loan->paymentPlan()) {
                auto items = plan->paymentPlanItems();
                // Sorts a local copy by date, leaving the plan's own order untouched. Instalments
                // without a date are treated as Date(0), and those with equal dates keep their
                // order.
                std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
                    return a->date().value_or(Date(0)) < b->date().value_or(Date(0));
                });
                // The earliest unpaid instalment is taken, whatever the date or amount of this
                // transfer. With January paid and February and March open, February is marked paid
                // and March moves into the schedule.
                const auto unpaid = std::find_if(items.begin(), items.end(), [](const auto& item) { return !item->paid(); });
                if (unpaid != items.end()) {
                    (*unpaid)->saveObjectDataXML();
                    (*unpaid)->setPaid(true);
                    postNotificationName(kPaymentPlanChanged, plan);
                    // After the last instalment there is nothing to carry over, so the schedule
                    // keeps its category lines.
                    if (unpaid + 1 != items.end()) {
                        const auto& next = *(unpaid + 1);
                        auto principal
                            = m_dataAccessor->createCategoryAssigmentForCategory(plan->categoryPrincipal(), next->principalAmount(), 0);
                        auto interest
                            = m_dataAccessor->createCategoryAssigmentForCategory(plan->categoryInterest(), next->interestAmount(), 1);
                        f.scheduledTransactionHandler->saveObjectDataXML();
                        // Held in a local because the loop removes these same lines from the
                        // handler while walking them.
                        const auto old = f.scheduledTransactionHandler->categoriesAssigments();
                        for (const auto& line : old) {
                            f.scheduledTransactionHandler->removeCategoriesAssigmentsObject(line);
                            m_dataAccessor->deleteManagedObject(line);
                        }
                        if (principal)
                            f.scheduledTransactionHandler->addCategoriesAssigmentsObject(principal);
                        if (interest)
                            f.scheduledTransactionHandler->addCategoriesAssigmentsObject(interest);
                        f.scheduledTransactionHandler->setValueForKey(QStringLiteral("f.amount"), -next->paymentAmount());
                        postNotificationName(tallora_events::ScheduledTransactionChanged, f.scheduledTransactionHandler);
                    }
                }
            }
            // Returns to the muted state that held before the loan step, so that the enable below
            // matches it.
            disableNotifications();
        }
    }
    enableNotifications();

    // Relies on what was noted before the transfer, since by now the tags and the payee exist
    // either way.
    postCreatedTagsAndPayee(*this, newTags, payeeExisted, outgoing);
    const QVariantMap info = scheduledUserInfo(f.scheduledTransactionHandler);
    postNotificationName(TransactionCreated, outgoing, info);
    if (auto incoming = outgoing->recipientTransaction())
        postNotificationName(TransactionCreated, incoming, info);
    // Done after the created events and after their info has been read from the handler, because
    // this step changes the schedule.
    if (f.scheduledTransactionHandler)
        decreaseScheduledTransactionAfterExecuting(f.scheduledTransactionHandler, outgoing);
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    enableDataSaving();
    saveData();
    return outgoing;
}

// Fee and tag names are accepted to match the other forms but not used. A missing rate is passed
// to the accessor as 0.0.
std::shared_ptr<TransferBudgetTransaction> TalloraManager::createTransferTransactionFromBudget(
    const std::shared_ptr<Budget>& fromBudget, const std::shared_ptr<Budget>& toBudget, const QString& description,
    const QString& notes, double amount, std::optional<double> exchangeRate, double /*fee*/, const Date& date,
    const std::vector<TransactionImageSource>& images, const QStringList& /*tagsNames*/)
{
    const BalanceSnapshot snapshot = snapshotAllAccountsAndBudgets();
    disableDataSaving();
    // A budget transfer carries no fee.
    auto transaction = m_dataAccessor->createTransferBudgetTransactionForBudget(fromBudget, toBudget, description, notes, amount,
                                                                                exchangeRate.value_or(0.0), 0.0, date);
    if (transaction) {
        // The accessor was given 0.0; the empty value then replaces it, so the fee reads as absent
        // and not as zero.
        transaction->setValueForKey(QStringLiteral("fee"), QVariant());
        addImages(images, transaction);
        if (exchangeRate)
            transaction->setCurrencyExchangeRate(*exchangeRate);
        // Always cleared; the events of clearing are not announced.
        disableNotifications();
        // Clearing comes before the created event, so listeners see the transaction already
        // cleared and hear of it once.
        clearTransaction(transaction);
        enableNotifications();
        postNotificationName(TransactionCreated, transaction);
    }
    // Reached even when no transaction was made, so the switch for saving is restored on that path
    // too.
    notifyChangedAccountsAndBudgetsFromSnapshot(snapshot);
    enableDataSaving();
    saveData();
    return transaction;
}

// Here the struct form unpacks into the parameter list, the reverse of the account transfers, so
// changes to the behaviour belong in the overload above.
std::shared_ptr<TransferBudgetTransaction> TalloraManager::createTransferTransactionFromBudget(const BudgetTransferFields& f)
{
    return createTransferTransactionFromBudget(f.fromBudget, f.toBudget, f.description, f.notes, f.amount, f.exchangeRate, f.fee, f.date,
                                               f.images, f.tagsNames);
}
