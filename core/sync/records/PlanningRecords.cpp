// Budget, payment card and scheduled transaction records. Budgets and
// scheduled transactions are made and changed by their own subsystems, so
// periods, links and due counts follow as for the user's own entries; while
// such a subsystem is absent its records fail the update (nothing kept, the
// revision not stored) instead of being lost.
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/CreditCard.h"
#include "core/model/DataAccessor.h"
#include "core/model/LoanAccount.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/records/EntityRecords.h"
#include "core/sync/records/RecordSupport.h"
#include "platform/foundation/ValueObject.h"

#include <cmath>

namespace sync_records {
namespace {

// Used by readBudget when a record names no icon or a blank one, so that a budget is not left
// without a picture.
const QString kDefaultBudgetIcon = QStringLiteral("tl2_category_icon_260");

// Categories of a list, as categoryOfRecord finds them.
std::vector<std::shared_ptr<TLCategory>> categoriesOf(SyncApplyContext& context, const SyncCommandDTO& command, const QString& path,
                                                      const QString& reuploadGID, std::vector<double>* amounts = nullptr)
{
    // Walks the entries under the given path in record order. An entry without a GID, or whose
    // category cannot be found, is left out, so the result can be shorter than the record's list.
    // The reupload GID is passed on to the category lookup unchanged.
    std::vector<std::shared_ptr<TLCategory>> out;
    for (const QVariant& v : SyncCommandDTO::propertiesDictsArrayForPath(path, command.objectDataDict())) {
        const QVariantMap entry = v.toMap();
        const QString gid = entry.value(QStringLiteral("objectGID")).toString();
        if (gid.isEmpty())
            continue;
        auto category = categoryOfRecord(context, gid, reuploadGID);
        if (!category)
            continue;
        out.push_back(category);
        // Added only after the category has been accepted, so both lists keep the same length and
        // amounts[i] belongs to category i. Adding it before the skips would shift each later
        // share onto the wrong category. Text that is not a number counts as 0.
        if (amounts)
            amounts->push_back(entry.value(QStringLiteral("amount")).toString().toDouble());
    }
    return out;
}

// ---------------------------------------------------------------------------
// Budgets

BudgetFields readBudget(SyncApplyContext& context, const SyncCommandDTO& command, const QString& reuploadGID)
{
    // Turns the record into the field set that the budgets subsystem takes for both creation and
    // update, and changes no budget itself. The repeat flag is not part of this set; the callers
    // read it to choose the subsystem call.
    const auto r = readerOf(context, command);
    BudgetFields b;
    b.name = r.textOrEmpty(QStringLiteral("name"));
    b.desc = r.textOrEmpty(QStringLiteral("desc"));
    b.balance = r.real(QStringLiteral("openingBalance"));
    b.carriedBalance = r.real(QStringLiteral("carriedBalance"));
    b.balanceDisplayMode = r.integer(QStringLiteral("balanceDisplayMode"));
    b.currencyName = r.textOrEmpty(QStringLiteral("currencyName"));
    b.accountsToMonitor = castAll<TLAccount>(r.list(QStringLiteral("accounts.account")));
    b.categoriesToMonitor = categoriesOf(context, command, QStringLiteral("categories.category"), reuploadGID);
    const QString tags = r.textOrEmpty(QStringLiteral("tagsPredicateToMonitor"));
    // These two texts are printed forms of a missing value and not tag filters, so they are turned
    // into no filter. Taken literally, they would tie the budget to a tag expression that nobody
    // wrote.
    b.tagsNamesBasedPredicate = (tags == QStringLiteral("(null)") || tags == QStringLiteral("null")) ? QString() : tags;
    // A missing start becomes the present moment, and a missing end becomes the start chosen here,
    // so the end line has to come second. A record with neither date gives a budget that starts
    // and ends at the same instant.
    b.startDate = r.date(QStringLiteral("startDate")).value_or(Date::now());
    b.endDate = r.date(QStringLiteral("endDate")).value_or(b.startDate);
    b.duration = r.integer(QStringLiteral("duration"));
    // Negative values are raised to 0 before the conversion, since -1 as an unsigned number would
    // wrap round to a huge unit value.
    b.durationUnits = unsigned(std::max<qint64>(0, r.integer(QStringLiteral("durationUnits"))));
    b.transferUnusedMoney = r.boolean(QStringLiteral("transferUnusedMoney"));
    b.transferPrevPeriodsMoney = true;
    b.iconFileName = r.textOrEmpty(QStringLiteral("iconFileName"));
    if (b.iconFileName.trimmed().isEmpty())
        b.iconFileName = kDefaultBudgetIcon;
    return b;
}

// Returns the subsystem or marks the update as failed, so callers need only test for null and
// return false. The deletion step uses it too, so a removal is not lost either.
std::shared_ptr<FacadeBudgets> budgetsOrFail(SyncApplyContext& context)
{
    auto budgets = FacadeBudgets::shared();
    if (!budgets)
        context.failUpdate(QStringLiteral("budget records need the budgets subsystem"));
    return budgets;
}

// Creation goes through the subsystem, then the record's identity is put on the result. No event
// or save is issued here.
bool createBudget(SyncApplyContext& context, SyncCommandDTO& command)
{
    auto budgets = budgetsOrFail(context);
    if (!budgets)
        return false;
    BudgetFields b = readBudget(context, command, QString());
    // A budget that is not deleted and has the same trimmed name causes the new one to be renamed,
    // so the user can tell them apart. The search stops at the first match, as one is enough.
    // Edits do not go through this check, so a budget's own name cannot count as its duplicate.
    for (const auto& other : context.user->budgets())
        if (other && !other->isDeleted() && sameTrimmedName(other->name(), b.name)) {
            b.name = duplicateEntryName(b.name);
            break;
        }
    const bool repeating = readerOf(context, command).boolean(QStringLiteral("isRepeatable"));
    auto budget = repeating ? budgets->createRepeatableBudgetForUser(context.user, b) : budgets->createBudgetForUser(context.user, b);
    if (!budget)
        return false;
    // The field set has no GID, so it is written afterwards; without it later changes and
    // deletions from other devices could not be matched to this budget.
    budget->setGID(command.objectGID);
    budget->setBalanceDisplayMode(b.balanceDisplayMode);
    return true;
}

// The budget's own GID goes to the category lookup, where creation passes none. The repeat flag of
// the record, not the budget's present state, selects the update call, and a null result from the
// subsystem is reported as false.
bool editBudget(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto budget = std::dynamic_pointer_cast<Budget>(object);
    auto budgets = budgetsOrFail(context);
    if (!budget || !budgets)
        return false;
    const BudgetFields b = readBudget(context, command, budget->GID());
    const bool repeating = readerOf(context, command).boolean(QStringLiteral("isRepeatable"));
    return (repeating ? budgets->updateRepeatableBudget(budget, b) : budgets->updateBudget(budget, b)) != nullptr;
}

bool deleteBudget(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto budgets = budgetsOrFail(context);
    return budgets && budgets->deleteBudget(object);
}

// ---------------------------------------------------------------------------
// Payment cards. The number and security code are never logged.

struct CardRecord {
    // The record as read, before it touches a card, so that creation and edit share one reading.
    // The defaults matter little, because readCard assigns each field.
    int type = 0;
    QString number;
    QString holderName;
    OptionalDate expireDate;
    QString ccvCode;
    QString imageURL;
    // Null when the record names no account or one that cannot be found; the card is then stored
    // without an account.
    std::shared_ptr<TLAccount> account;
    qint64 displayOrder = 0;
};

// Reads the record without changing anything. Missing texts come back empty and a missing expiry
// date stays unset, and both are later written over what a card held.
CardRecord readCard(SyncApplyContext& context, const SyncCommandDTO& command)
{
    const auto r = readerOf(context, command);
    CardRecord c;
    c.type = int(r.integer(QStringLiteral("type")));
    c.number = r.textOrEmpty(QStringLiteral("number"));
    c.holderName = r.textOrEmpty(QStringLiteral("holder_name"));
    c.expireDate = r.date(QStringLiteral("expire_date"));
    c.ccvCode = r.textOrEmpty(QStringLiteral("ccv_code"));
    c.imageURL = r.textOrEmpty(QStringLiteral("image_url"));
    // A picture from another device is a file in this device's images
    // folder: only the name is kept, and a name that is not plain is refused.
    if (!c.imageURL.isEmpty()) {
        // For "/data/images/visa.png" the last slash is found and "visa.png" remains. Without a
        // slash lastIndexOf gives -1, so mid starts at 0 and the whole text is tested. A path
        // ending in a slash leaves an empty name for the test.
        const QString name = c.imageURL.mid(c.imageURL.lastIndexOf(QLatin1Char('/')) + 1);
        c.imageURL = Image::isPlainFileName(name) ? name : QString();
    }
    c.account = std::dynamic_pointer_cast<TLAccount>(r.reference(QStringLiteral("account_gid")));
    c.displayOrder = r.integer(QStringLiteral("display_order"));
    return c;
}

bool createCard(SyncApplyContext& context, SyncCommandDTO& command)
{
    const CardRecord c = readCard(context, command);
    // The type is raised to at least 0 before it becomes unsigned: -3 is passed as 0 instead of
    // wrapping round.
    auto card = context.facade.dataAccessor()->createCreditCard(unsigned(std::max(0, c.type)), c.account, c.number, c.holderName,
                                                                c.expireDate, c.ccvCode, c.imageURL);
    if (!card)
        return false;
    card->setGID(command.objectGID);
    card->setDisplayOrder(c.displayOrder);
    // Posted last, so that a listener finds the card with its GID and its place in the order
    // already set.
    context.facade.postNotificationName(tallora_events::CeditCardCreated, card);
    return true;
}

bool editCard(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto card = std::dynamic_pointer_cast<CreditCard>(object);
    if (!card)
        return false;
    const CardRecord c = readCard(context, command);
    card->setAccount(c.account);
    card->setType(c.type);
    card->setNumber(c.number);
    card->setHolderName(c.holderName);
    card->setExpireDate(c.expireDate);
    card->setCcvCode(c.ccvCode);
    card->setImageURL(c.imageURL);
    card->setDisplayOrder(c.displayOrder);
    return true;
}

bool deleteCard(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto card = std::dynamic_pointer_cast<CreditCard>(object);
    if (!card)
        return false;
    context.facade.deleteCreditCard(card);
    return true;
}

// ---------------------------------------------------------------------------
// Scheduled transactions

namespace scheduled_kind {
// These are the texts carried in the record's type field and they are compared whole, so changing
// a letter here would make existing records fall into no kind at all.
const QString Expense = QStringLiteral("Scheduled Expense transaction");
const QString Income = QStringLiteral("Scheduled Income transaction");
const QString Transfer = QStringLiteral("Scheduled Transfer transaction");
const QString Credit = QStringLiteral("Scheduled Credit transaction");
} // namespace scheduled_kind

struct ScheduledRecord {
    // Decides which subsystem call is made. A text that matches none of the four kinds is kept as
    // it is and handled by the callers.
    QString kind;
    // What the subsystem takes to make or update the handler. The members below are not passed to
    // it; applyScheduledState writes them to the handler afterwards.
    ScheduledTransactionFields fields;
    OptionalDate creationDate, executeDate, firstExecuteDate, lastExecuteDate;
    qint64 waitingExecutesCount = 0, executesCount = 0, updatesCount = 0;
    bool disableExecution = false;
    std::vector<Date> executedDates;
};

// The last execution: "(null)" and the year 1970 (written by devices that
// stored no date as the epoch) mean none.
OptionalDate lastExecuteDateOf(const SyncRecordReader& r)
{
    // Compared as text because a stored epoch would read as a perfectly valid date. "1970-01-01
    // 00:00:00" is caught by its first four characters; the escaped prefix is the same year in
    // Arabic-Indic digits, which a device with such a locale may have written.
    const QString text = r.textOrEmpty(QStringLiteral("lastExecuteDate")).trimmed();
    if (text.isEmpty() || text == QStringLiteral("(null)") || text.startsWith(QStringLiteral("1970")) ||
        text.startsWith(QString::fromUtf8("\u0661\u0669\u0667\u0660")))
        return std::nullopt;
    return r.date(QStringLiteral("lastExecuteDate"));
}

// Reads the whole record in one pass for creation and edit alike. It fills two groups: the fields
// the subsystem works from, and the state that is put back on the handler after the subsystem has
// run.
ScheduledRecord readScheduled(SyncApplyContext& context, const SyncCommandDTO& command)
{
    const auto r = readerOf(context, command);
    ScheduledRecord s;
    s.kind = r.textOrEmpty(QStringLiteral("type"));
    ScheduledTransactionFields& f = s.fields;
    f.desc = r.textOrEmpty(QStringLiteral("desc"));
    f.notes = r.textOrEmpty(QStringLiteral("notes"));
    f.payeeName = trimWhitespace(r.textOrEmpty(QStringLiteral("payeeName")));
    f.amount = r.real(QStringLiteral("amount"));
    f.currencyName = r.textOrEmpty(QStringLiteral("currencyName"));
    f.isRepeatable = r.boolean(QStringLiteral("isRepeatable"));
    f.duration = r.integer(QStringLiteral("duration"));
    f.durationUnits = unsigned(std::max<qint64>(0, r.integer(QStringLiteral("durationUnits"))));
    // Both accounts are looked up within the context's user.
    f.account = context.facade.getAccountWithGID(r.textOrEmpty(QStringLiteral("accountGID")), context.user);
    f.recipientAccount = context.facade.getAccountWithGID(r.textOrEmpty(QStringLiteral("recipientAccountGID")), context.user);
    f.autoPay = r.boolean(QStringLiteral("autoPay"));
    s.creationDate = r.date(QStringLiteral("creationDate"));
    s.executeDate = r.date(QStringLiteral("executeDate"));
    s.firstExecuteDate = r.date(QStringLiteral("firstExecuteDate"));
    s.lastExecuteDate = lastExecuteDateOf(r);
    // The schedule is built from its first date, not its next one. With a first date of 1 March
    // and a next date of 1 June the subsystem gets 1 March, and June is restored later by
    // applyScheduledState. Without a first date the next one is used, and without either the
    // present moment.
    f.executeDate = s.firstExecuteDate.value_or(s.executeDate.value_or(Date::now()));
    s.waitingExecutesCount = r.integer(QStringLiteral("waitingExecutesCount"));
    s.executesCount = r.integer(QStringLiteral("executesCount"));
    s.updatesCount = r.integer(QStringLiteral("updatesCount"));
    s.disableExecution = r.boolean(QStringLiteral("disableExecution"));

    // Shares take the sign of the amount; a parent with children books on its "Other" child.
    std::vector<double> amounts;
    const auto categories = categoriesOf(context, command, QStringLiteral("categories.category"), command.objectGID, &amounts);
    for (size_t i = 0; i < categories.size(); ++i) {
        f.categories.push_back(bookableCategory(context, categories[i], command.objectGID));
        // The sign in the record's share is ignored. For an amount of -50, shares of 30 and -20
        // become -30 and -20; for an amount of 50, or of 0, they become 30 and 20. The index is
        // valid because categoriesOf fills both lists together.
        f.categoriesMoney.push_back(f.amount < 0 ? -std::fabs(amounts[i]) : std::fabs(amounts[i]));
    }
    // The subsystem takes tags by name, so each reference is resolved to its tag first; a
    // reference to anything else is left out.
    for (const auto& o : r.list(QStringLiteral("tags_list.tag")))
        if (auto tag = std::dynamic_pointer_cast<Tag>(o))
            f.tagsNames << tag->name();
    // A date that cannot be read is dropped without a message, so the list may be shorter than the
    // one in the record.
    for (const QVariant& v : SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("executedDates.executedDate"), command.objectDataDict()))
        if (auto d = SyncObject::dateFromSyncString(v.toMap().value(QStringLiteral("date")).toString().trimmed()))
            s.executedDates.push_back(*d);
    return s;
}

// Has to run after the subsystem call, so that the record's dates and counts are the last ones
// written and this device agrees with the sender. The events follow the setters for the same
// reason: listeners should read the final state.
void applyScheduledState(SyncApplyContext& context, const std::shared_ptr<ScheduledTransactionHandler>& handler, const SyncCommandDTO& command,
                         const ScheduledRecord& s, const std::shared_ptr<TalloraManagerST>& st)
{
    handler->setGID(command.objectGID);
    handler->setCreationDate(s.creationDate);
    handler->setExecuteDate(s.executeDate);
    handler->setLastExecuteDate(s.lastExecuteDate);
    handler->setFirstExecuteDate(s.firstExecuteDate);
    handler->setExecutesCount(s.executesCount);
    handler->setWaitingExecutesCount(s.waitingExecutesCount);
    handler->setUpdatesCount(s.updatesCount);
    handler->setDisableExecution(s.disableExecution);
    handler->setExecutedTransactionsDatesArray(s.executedDates);
    context.facade.postNotificationName(tallora_events::ScheduledTransactionChanged, handler);
    context.facade.postNotificationName(tallora_events::ScheduledTransactionWaitingExecutesCountChanged, handler);
    // The total is asked for after this handler's waiting count has been set, so it can take the
    // new value into account.
    context.facade.postNotificationName(tallora_events::ScheduledTransactionWaitingExecutesTotalCountChanged,
                                        ValueObject::make(qlonglong(st->scheduledTransactionsWaitingToExecuteTotalCount())));
}

// Ties a scheduled transfer and the loan it pays to each other, and gives the transfer the loan's
// present plan. It does nothing when the recipient is not a loan or the handler is not a transfer.
// With always false, a loan that already has a scheduled transfer keeps it; with true, the given
// one takes its place.
void linkLoanTransfer(const std::shared_ptr<ScheduledTransactionHandler>& handler, const std::shared_ptr<TLAccount>& recipient, bool always)
{
    auto loan = std::dynamic_pointer_cast<LoanAccount>(recipient);
    auto transfer = std::dynamic_pointer_cast<ScheduledTransferTransactionHandler>(handler);
    if (!loan || !transfer || (!always && loan->scheduledTransferTransactionHandler()))
        return;
    transfer->setLoanAccount(loan);
    transfer->setPaymentPlan(loan->paymentPlan());
    loan->setScheduledTransferTransactionHandler(transfer);
}

// The counterpart of budgetsOrFail for scheduled transactions: null means the update has already
// been marked as failed, and the caller just returns false.
std::shared_ptr<TalloraManagerST> scheduledOrFail(SyncApplyContext& context)
{
    auto st = TalloraManagerST::shared();
    if (!st)
        context.failUpdate(QStringLiteral("scheduled transaction records need the scheduled transactions subsystem"));
    return st;
}

// The kind selects the subsystem call, and the state is put on the handler afterwards. For a
// transfer the loan link comes before the state, so listeners notified at the end find it in
// place.
bool createScheduled(SyncApplyContext& context, SyncCommandDTO& command)
{
    auto st = scheduledOrFail(context);
    if (!st)
        return false;
    const ScheduledRecord s = readScheduled(context, command);
    // A credit record makes nothing here and still counts as handled, so true is returned rather
    // than the false that an unknown kind gets below.
    if (s.kind == scheduled_kind::Credit)
        return true;
    std::shared_ptr<ScheduledTransactionHandler> made;
    if (s.kind == scheduled_kind::Expense)
        made = st->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, s.fields);
    else if (s.kind == scheduled_kind::Income)
        made = st->createScheduledTransaction(TalloraManagerST::Kind::Deposit, s.fields);
    else if (s.kind == scheduled_kind::Transfer)
        made = st->createScheduledTransaction(TalloraManagerST::Kind::Transfer, s.fields);
    if (!made)
        return false;
    // Passes false, so a newly arrived transfer does not push out the one a loan already has.
    if (s.kind == scheduled_kind::Transfer)
        linkLoanTransfer(made, s.fields.recipientAccount, false);
    applyScheduledState(context, made, command, s, st);
    return true;
}

// Unlike creation, a credit record is accepted here and updated as a withdrawal.
bool editScheduled(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto handler = std::dynamic_pointer_cast<ScheduledTransactionHandler>(object);
    auto st = scheduledOrFail(context);
    if (!handler || !st)
        return false;
    const ScheduledRecord s = readScheduled(context, command);
    std::shared_ptr<ScheduledTransactionHandler> updated;
    if (s.kind == scheduled_kind::Income)
        updated = st->updateScheduledTransaction(TalloraManagerST::Kind::Deposit, handler, s.fields);
    else if (s.kind == scheduled_kind::Expense || s.kind == scheduled_kind::Credit)
        updated = st->updateScheduledTransaction(TalloraManagerST::Kind::Withdraw, handler, s.fields);
    else if (s.kind == scheduled_kind::Transfer) {
        updated = st->updateScheduledTransaction(TalloraManagerST::Kind::Transfer, handler, s.fields);
        // Passes true: the edited transfer is the one the record speaks of, so it takes over the
        // loan's link. If the update returned nothing, the link is made on the handler that was
        // found.
        linkLoanTransfer(updated ? updated : handler, s.fields.recipientAccount, true);
    }
    // Applied in each case, even when the kind matched none above or the subsystem returned
    // nothing. The handler found for the record then still takes the record's dates, counts and
    // disabled flag.
    applyScheduledState(context, updated ? updated : handler, command, s, st);
    return true;
}

// When the subsystem is absent the && stops before the call, and the update has been marked as
// failed; otherwise the result is the subsystem's own answer.
bool deleteScheduled(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto st = scheduledOrFail(context);
    return st && st->deleteScheduledTransactionHandler(object);
}

} // namespace

// Budgets pass true as the frame's third argument, where the cards and scheduled transactions
// below pass false; keep that difference when copying one of these entry points.
bool processUpdateCommandBudget(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, true, &createBudget, &editBudget, &deleteBudget);
}

bool processUpdateCommandCreditCard(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createCard, &editCard, &deleteCard);
}

bool processUpdateCommandScheduledTransaction(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createScheduled, &editScheduled, &deleteScheduled);
}

} // namespace sync_records
