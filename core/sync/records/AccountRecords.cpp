// Account and account-group records. One account record serves all six
// kinds, told apart by its `type`; the facade's per-kind create and edit
// operations do the work, so an applied account is made exactly as one the
// user makes. Records of older clients (without `groupID`, or with `hidden`)
// are read in their own way and sent back in the current form.
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/Category.h"
#include "core/model/CreditCard.h"
#include "core/model/LinkedEntities.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/records/EntityRecords.h"
#include "core/sync/records/RecordSupport.h"

namespace sync_records {

// ---------------------------------------------------------------------------
// Shared helpers

void addToForceResync(SyncApplyContext& context, const QString& gid)
{
    if (gid.isEmpty())
        return;
    // A reference to the facade's own list, so the entry outlives this command. The check keeps a
    // GID from being listed twice when several records ask for the same object.
    QStringList& list = context.facade.objectsGIDsToForceResyncArray();
    if (!list.contains(gid))
        list.append(gid);
}

QString duplicateEntryName(const QString& name)
{
    return fillPlaceholders(LSTR(QStringLiteral("TEXT_FORMAT_DUPLICATE_ENTRY")), {name});
}

bool sameTrimmedName(const QString& a, const QString& b)
{
    // Only the outer whitespace is ignored and the comparison is case-sensitive: "Cash " equals
    // "Cash", but "cash" does not.
    return trimWhitespace(a) == trimWhitespace(b);
}

// Remembers whether tracking was already on, so that scopes can be nested: an inner scope that
// found it on leaves it on for the outer one. Being tied to the scope, the old state also comes
// back on an early return.
TrackingOnScope::TrackingOnScope(SyncApplyContext& context) : m_context(context), m_was(context.queue.isSyncCommandsTrackingEnabled())
{
    m_context.queue.enableSyncCommandsTracking();
}

TrackingOnScope::~TrackingOnScope()
{
    if (!m_was)
        m_context.queue.disableSyncCommandsTracking();
}

// Finds the category to use where a record names one that has children: the "Other" child takes
// the place of the parent. A category without children, or none at all, is returned as it came.
std::shared_ptr<TLCategory> bookableCategory(SyncApplyContext& context, const std::shared_ptr<TLCategory>& category, const QString& referringGID)
{
    if (!category || category->childCategoriesCount() == 0)
        return category;
    auto other = context.facade.getOthersCategoryInCategory(category);
    if (!other) {
        // The facade knows no such child, so it is found by its derived GID or made. Its GID is
        // then listed for resync, because the server may not have it in this form.
        other = parentsOtherCategory(context, category);
        if (other)
            addToForceResync(context, other->GID());
    }
    // The referring object now points to another category than its record says, so it has to be
    // sent again. If no child could be had, the parent itself is used.
    addToForceResync(context, referringGID);
    return other ? other : category;
}

// Tries three ways in turn: the facade's own lookup, the GID derived from the parent's ("A1" gives
// "A1-other"), and last a new category. The derived GID finds the child again even when the
// facade's lookup no longer recognises it.
std::shared_ptr<TLCategory> parentsOtherCategory(SyncApplyContext& context, const std::shared_ptr<TLCategory>& parent)
{
    if (!parent)
        return nullptr;
    if (auto other = context.facade.getOthersCategoryInCategory(parent))
        return other;
    QString gid = parent->GID() + QStringLiteral("-other");
    if (auto known = std::dynamic_pointer_cast<TLCategory>(SyncRecordReader::objectOfUser(context.facade, gid, context.user))) {
        // Renamed by the user, it is still the parent's; moved elsewhere, a new one is made.
        if (known->parentCategory() == parent)
            return known;
        // The derived GID belongs to the category that was moved away. Passing it on would give
        // two objects the same GID, so the new child is made with an empty one.
        gid.clear();
    }
    // Made as the facade makes its own "Other" children: by the shared
    // facade, with their name and icon.
    TalloraManager* maker = TalloraManager::existingSharedManager();
    if (!maker)
        maker = &context.facade;
    return maker->createCategoryForUser(maker->getUser(), LSTR(QStringLiteral("CATEGORY_NAME_Other")), QStringLiteral("tl2_category_icon_179"),
                                        parent, int(parent->type()), gid);
}

// The common path of a record kind: the frame judges the command and finds the local object, then
// one of the three handlers is called. A command refused at the first check returns before the
// commit queue is touched.
bool processWithFrame(SyncApplyContext& context, SyncCommandDTO& command, bool budgetWarningsOff, CreateFn create, EditFn edit,
                      DeleteFn remove)
{
    SyncApplyFrame frame(context, command, budgetWarningsOff);
    if (!SyncApplyFrame::shouldContinuSyncThisCommand(command) || !frame.hasUsableRecord())
        return false;
    const auto local = frame.localObject();
    bool applied = false;
    // The local object decides, not the command's kind: a create for an object already here is
    // applied as an edit, and an update for an unknown object creates it. A delete with no local
    // object changes nothing and answers false.
    if (command.isCreate() || command.isUpdate())
        applied = local ? edit(context, command, local) : create(context, command);
    else if (command.isDelete())
        applied = local ? remove(context, local) : false;
    // Done whatever the handler answered, so a command whose handler failed reaches the commit
    // queue too.
    context.queue.updateCommitCommandsQueueWithSyncCommand(command);
    return applied;
}

namespace {

// The values an account record carries, read once for create and edit.
struct AccountRecord {
    QString gid;
    QString type;
    // True when the record has `hidden` or lacks `groupID`. It changes how the group and a credit
    // account's opening balance are read, and has the account listed for resync.
    bool oldFormat = false;
    AccountFields fields;
    // None when the record gives no position; the account then keeps the one it has. 0 is a real
    // position.
    std::optional<qint64> displayOrder;
    QString onlineBankAccountGID;
    qint64 balanceDisplayMode = 0;
    // This and the next flag are also copied into `fields`: the facade's operations take them from
    // there, setDirectFields from here.
    bool autoCategorize = true;
    bool autoCreateCategories = true;
    OptionalDate lastViewed;
    // Credit and loan accounts.
    double creditLimit = 0;
    // None is kept apart from 0 while reading; the credit calculation in readAccount treats both
    // as 0.
    std::optional<qint64> infoPanelMode;
    // Investment accounts.
    QString invType;
    // Applied only when it is later than the account's own date; see applyInvestmentFields.
    OptionalDate lastUpdated;
    OptionalDate cashAsOfDate;
};

// Blank text, the literal "(null)" and text that is not a number all mean that no alert is set,
// whereas "0" is an alert at zero. "12.5" gives 12.5 and "abc" gives none.
std::optional<double> alertAmount(const SyncRecordReader& r)
{
    const QString t = r.textOrEmpty(QStringLiteral("alertBalanceFallUnderAmount")).trimmed();
    if (t.isEmpty() || t == QStringLiteral("(null)"))
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// Reads the record into the form the facade's operations take, so that create and edit interpret
// it alike. It is not a pure read: a hidden account in the older form can cause the user's hidden
// group to be made.
AccountRecord readAccount(SyncApplyContext& context, const SyncCommandDTO& command, bool forEdit)
{
    const auto r = readerOf(context, command);
    AccountRecord a;
    a.gid = command.objectGID;
    a.type = r.textOrEmpty(QStringLiteral("type"));
    a.oldFormat = r.has(QStringLiteral("hidden")) || !r.has(QStringLiteral("groupID"));
    AccountFields& f = a.fields;
    f.name = r.textOrEmpty(QStringLiteral("name"));
    f.desc = r.textOrEmpty(QStringLiteral("info"));
    f.openingBalance = r.real(QStringLiteral("opening_balance"));
    f.currencyName = r.textOrEmpty(QStringLiteral("currency"));
    a.balanceDisplayMode = r.integer(QStringLiteral("balanceDisplayMode"));
    // The facade's field is unsigned, so a negative mode is raised to 0 first; cast directly, -1
    // would become 18446744073709551615. setDirectFields still writes the signed value as it was
    // read.
    f.balanceDisplayMode = quint64(std::max<qint64>(0, a.balanceDisplayMode));
    f.autoclearTransactions = r.boolean(QStringLiteral("clearTransactionOnCreation"), true);
    f.enableCheckbookRegister = r.boolean(QStringLiteral("enableCheckbookRegister"));
    f.includeInNetworth = r.boolean(QStringLiteral("includeInNetworth"), true);
    // A missing groupID and a blank one are treated alike and give -1, so blank text is never read
    // as a number.
    f.groupID = r.has(QStringLiteral("groupID")) && !r.textOrEmpty(QStringLiteral("groupID")).trimmed().isEmpty()
                    ? r.integer(QStringLiteral("groupID"))
                    : qint64(-1);
    // Older records mark a hidden account with a flag where newer ones name a group. The flag
    // becomes membership of the hidden group, which is made first if the user has none, and
    // overrides any groupID read above.
    if (a.oldFormat && r.boolean(QStringLiteral("hidden"))) {
        auto hidden = context.facade.hiddenGroup();
        if (!hidden)
            hidden = context.facade.createHiddenGroupForUser(context.user);
        f.groupID = TLAccountGroup::kHiddenGroupId;
    }
    f.iconFileName = r.textOrEmpty(QStringLiteral("iconFileName"));
    f.alertBalanceFallUnder = alertAmount(r);
    f.alertCreditCardsExpire = r.boolean(QStringLiteral("alertCreditCardsExpire"));
    a.autoCategorize = r.boolean(QStringLiteral("autoCategorizeOBTransactions"), true);
    a.autoCreateCategories = r.boolean(QStringLiteral("autoCreateNewOBCategories"), true);
    f.autoCategorizeOBTransactions = a.autoCategorize;
    f.autoCreateNewOBCategories = a.autoCreateCategories;
    a.lastViewed = r.date(QStringLiteral("lastViewedByUserDate"));
    if (r.has(QStringLiteral("display_order")) && !r.textOrEmpty(QStringLiteral("display_order")).trimmed().isEmpty())
        a.displayOrder = r.integer(QStringLiteral("display_order"));
    a.onlineBankAccountGID = r.textOrEmpty(QStringLiteral("onlineBankAccountGID")).trimmed();
    f.budgets = castAll<Budget>(r.list(QStringLiteral("budgets.budget"), QStringLiteral("GID")));
    f.creditCards = castAll<CreditCard>(r.list(QStringLiteral("creditCards.creditCard"), QStringLiteral("GID")));

    // Read for every kind. For a loan this value is not a limit: createAccountOfType and
    // editAccountOfType hand it on as the principal amount.
    a.creditLimit = r.real(QStringLiteral("credit_limit"));
    const QString mode = r.textOrEmpty(QStringLiteral("info_panel_mode")).trimmed();
    if (!mode.isEmpty() && mode != QStringLiteral("(null)"))
        a.infoPanelMode = r.integer(QStringLiteral("info_panel_mode"));
    if (a.type == QStringLiteral("Credit")) {
        // The facade takes the available credit in mode 1 and takes the limit
        // off again, so the stored opening balance is the one written.
        double opening = f.openingBalance.value_or(0);
        // In older records the opening balance includes the limit: 800 with a limit of 1000
        // becomes -200 here, the form in which newer records already carry it.
        if (a.oldFormat)
            opening -= a.creditLimit;
        // Carrying the numbers on: in mode 1, -200 is handed over as 800, and the facade takes the
        // 1000 off again and stores -200. In any other mode, or with none given, -200 is handed
        // over unchanged.
        if (a.infoPanelMode.value_or(0) == 1 && (!forEdit || a.infoPanelMode))
            opening += a.creditLimit;
        f.openingBalance = opening;
        f.creditLimit = a.creditLimit;
        f.balanceCreditDisplayMode = quint64(std::max<qint64>(0, a.infoPanelMode.value_or(0)));
    }
    a.invType = r.textOrEmpty(QStringLiteral("invType"));
    a.lastUpdated = r.date(QStringLiteral("lastUpdated"));
    a.cashAsOfDate = r.date(QStringLiteral("cashAsOfDate"));
    return a;
}

// Makes the account's cards match the record's: those not listed are removed, then the listed ones
// are pointed at this account. Cards are compared by object identity, so the list must hold the
// user's loaded objects, not copies. An empty list removes every card.
void replaceCreditCards(const std::shared_ptr<TLAccount>& account, const std::vector<std::shared_ptr<CreditCard>>& cards)
{
    for (const auto& c : account->creditCards())
        if (std::find(cards.begin(), cards.end(), c) == cards.end())
            account->removeCreditCardsObject(c);
    for (const auto& c : cards)
        c->setAccount(account);
}

// Does nothing for an account that is not an investment account, so creation can call it for every
// kind.
void applyInvestmentFields(const std::shared_ptr<TLAccount>& account, const AccountRecord& a)
{
    auto investment = std::dynamic_pointer_cast<InvestmentAccount>(account);
    if (!investment)
        return;
    investment->setType(a.invType);
    // The date only moves forward: with 5 May here, a record saying 3 May changes nothing and one
    // saying 7 May is taken. An account without a date takes the record's.
    if (a.lastUpdated && (!investment->lastUpdated() || *investment->lastUpdated() < *a.lastUpdated))
        investment->setLastUpdated(a.lastUpdated);
}

// An empty GID leaves the present link alone. A GID that does not lead to an online bank account
// of this user sets the link to null.
void linkOnlineBankAccount(SyncApplyContext& context, const std::shared_ptr<TLAccount>& account, const QString& gid)
{
    if (gid.isEmpty())
        return;
    auto online = std::dynamic_pointer_cast<OnlineBankAccount>(SyncRecordReader::objectOfUser(context.facade, gid, context.user));
    account->setOnlineBankAccount(online);
    context.facade.postNotificationName(tallora_events::AccountInfoChanged, account);
}

void setDisplayOrder(SyncApplyContext& context, const std::shared_ptr<TLAccount>& account, const AccountRecord& a)
{
    if (!a.displayOrder)
        return;
    account->setDisplayOrder(*a.displayOrder);
    context.facade.postNotificationName(tallora_events::AccountDisplayOrderChanged, account);
}

void setDirectFields(const std::shared_ptr<TLAccount>& account, const AccountRecord& a)
{
    account->setBalanceDisplayMode(a.balanceDisplayMode);
    account->setAutoCategorizeOBTransactions(a.autoCategorize);
    account->setAutoCreateNewOBCategories(a.autoCreateCategories);
    // Written even when the record has no date, which clears the one the account had.
    account->setLastViewedByUserDate(a.lastViewed);
}

// Of two accounts of the user with the same name, the one with the greater
// GID takes the duplicate-entry name; the rename is sent as its own change.
void resolveDuplicateName(SyncApplyContext& context, const std::shared_ptr<TLAccount>& account)
{
    // The search stops at the first match, so one call settles a single pair. Accounts already
    // deleted do not count, and the account itself is skipped.
    std::shared_ptr<TLAccount> other;
    for (const auto& candidate : context.user->accounts())
        if (candidate && candidate != account && !candidate->isDeleted() && sameTrimmedName(candidate->name(), account->name())) {
            other = candidate;
            break;
        }
    if (!other)
        return;
    // The choice rests on the two GIDs alone, not on which account came first: of "A" and "B", "B"
    // is renamed whether it was here already or has just arrived.
    const auto renamed = other->GID() > account->GID() ? other : account;
    TrackingOnScope tracking(context);
    // Called while the old name still stands, so the saved data describes the account before the
    // change. Moving it below setName would save the new name instead.
    renamed->saveObjectDataXML();
    renamed->setName(duplicateEntryName(renamed->name()));
    context.facade.postNotificationName(tallora_events::AccountInfoChanged, renamed);
}

InvestmentAccountFields investmentFieldsOf(const AccountRecord& a)
{
    InvestmentAccountFields fields;
    // The cast limits the assignment to the common part; the investment's own fields keep their
    // defaults, apart from the cash date set next.
    static_cast<AccountFields&>(fields) = a.fields;
    fields.cashDate = a.cashAsOfDate;
    return fields;
}

// Chooses the facade operation by the record's exact type text. An unknown type gives null, which
// the caller logs and does not apply.
std::shared_ptr<TLAccount> createAccountOfType(SyncApplyContext& context, const SyncCommandDTO& command, const AccountRecord& a)
{
    TalloraManager& m = context.facade;
    const auto& u = context.user;
    const AccountFields& f = a.fields;
    if (a.type == QStringLiteral("Cash") || a.type == QStringLiteral("Bank saving") || a.type == QStringLiteral("Bank cheque")) {
        if (a.type == QStringLiteral("Cash"))
            return m.createCashAccountForUser(u, f);
        if (a.type == QStringLiteral("Bank saving"))
            return m.createBankSavingsAccountForUser(u, f);
        return m.createBankChequeAccountForUser(u, f);
    }
    if (a.type == QStringLiteral("Credit"))
        return m.createCreditCardAccountForUser(u, f);
    if (a.type == QStringLiteral("Loan")) {
        // A loan's plan may be in the record (older clients) or arrive later
        // as a record of its own, which names this account.
        const auto r = readerOf(context, command);
        // This and the references below may be null when the object they name is not here yet; the
        // loan is then made without them.
        auto plan = std::dynamic_pointer_cast<PaymentPlan>(r.reference(QStringLiteral("paymentPlanId")));
        auto handler = std::dynamic_pointer_cast<ScheduledTransactionHandler>(r.reference(QStringLiteral("scheduledTransferTransactionHandlerId")));
        auto paying = std::dynamic_pointer_cast<TLAccount>(r.reference(QStringLiteral("account_for_payment_GID")));
        auto principal = std::dynamic_pointer_cast<TLCategory>(r.reference(QStringLiteral("category_principal_GID")));
        auto interest = std::dynamic_pointer_cast<TLCategory>(r.reference(QStringLiteral("category_interest_GID")));
        auto payee = std::dynamic_pointer_cast<Payee>(r.reference(QStringLiteral("payee_GID")));
        LoanAccountFields loanFields;
        static_cast<AccountFields&>(loanFields) = f;
        loanFields.principalAmount = a.creditLimit;
        loanFields.APR = r.real(QStringLiteral("apr"));
        loanFields.duration = r.integer(QStringLiteral("duration_months"));
        loanFields.startDate = DateHelper::dateFromString(r.textOrEmpty(QStringLiteral("start_date")), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        loanFields.firstDueDate
            = DateHelper::dateFromString(r.textOrEmpty(QStringLiteral("first_due_date")), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        loanFields.accountForPayments = paying;
        loanFields.categoryForPrincipal = principal;
        loanFields.categoryForInterest = interest;
        // The loan operation takes the payee by name, so an unresolved payee becomes an empty
        // name.
        loanFields.payeeName = payee ? payee->name() : QString();
        loanFields.planType = r.boolean(QStringLiteral("plan_type")) ? 1u : 0u;
        loanFields.paymentPlanId = plan ? plan->GID() : QString();
        loanFields.scheduledTransferTransactionHandler = handler;
        auto loan = m.createLoanAccountForUser(u, loanFields);
        // The plan the loan operation made when the record's plan is not
        // here yet is not kept: the plan's own record names this loan.
        if (loan && !plan && r.has(QStringLiteral("paymentPlanId")) && !r.textOrEmpty(QStringLiteral("paymentPlanId")).isEmpty()) {
            // Reached only when the record names a plan that could not be found. If it names none,
            // the plan made together with the loan stays.
            if (auto fresh = loan->paymentPlan()) {
                // The loan lets go of the plan before the plan is deleted, so that it is not left
                // pointing at a deleted object.
                loan->setPaymentPlan(nullptr);
                m.deletePaymentPlan(fresh);
            }
        }
        return loan;
    }
    if (a.type == QStringLiteral("Investment"))
        return m.createInvestmentAccountForUser(u, investmentFieldsOf(a), {});
    return nullptr;
}

// The record's type, not the account's class, picks the operation; with an unknown type no
// operation runs.
void editAccountOfType(SyncApplyContext& context, const std::shared_ptr<TLAccount>& account, const AccountRecord& a)
{
    TalloraManager& m = context.facade;
    const AccountFields& f = a.fields;
    if (a.type == QStringLiteral("Cash")) {
        m.editCashAccount(account, f);
    } else if (a.type == QStringLiteral("Bank saving")) {
        m.editBankSavingAccount(account, f);
    } else if (a.type == QStringLiteral("Bank cheque")) {
        m.editBankChequeAccount(account, f);
    } else if (a.type == QStringLiteral("Credit")) {
        m.editCreditCardAccount(account, f);
    } else if (a.type == QStringLiteral("Loan")) {
        auto loan = std::dynamic_pointer_cast<LoanAccount>(account);
        auto plan = loan ? loan->paymentPlan() : nullptr;
        LoanAccountFields loanFields;
        static_cast<AccountFields&>(loanFields) = f;
        loanFields.principalAmount = a.creditLimit;
        // The edit takes a full set of loan fields, so the terms are copied from the loan's
        // present plan and handed back unchanged. Without a plan they stay at their defaults. Only
        // the common fields and the principal come from the record.
        if (plan) {
            loanFields.APR = plan->apr();
            loanFields.duration = plan->durationMonths();
            loanFields.startDate = plan->startDate();
            loanFields.firstDueDate = plan->firstDueDate();
            loanFields.accountForPayments = plan->accountPayments();
            loanFields.categoryForPrincipal = plan->categoryPrincipal();
            loanFields.categoryForInterest = plan->categoryInterest();
            loanFields.payeeName = plan->payee() ? plan->payee()->name() : QString();
            loanFields.planType = quint64(plan->planType());
        }
        loanFields.autoCategorizeOBTransactions = a.autoCategorize;
        loanFields.autoCreateNewOBCategories = a.autoCreateCategories;
        m.editLoanAccount(account, loanFields);
    } else if (a.type == QStringLiteral("Investment")) {
        InvestmentAccountFields fields = investmentFieldsOf(a);
        fields.autoCategorizeOBTransactions = a.autoCategorize;
        fields.autoCreateNewOBCategories = a.autoCreateCategories;
        m.editInvestmentAccount(account, fields);
        // The investment type and the last update are not among the fields investmentFieldsOf
        // fills, so they are set separately.
        applyInvestmentFields(account, a);
    }
}

} // namespace

// Makes the account through the facade and then adds what the facade's fields do not carry.
// Answers null, with nothing further changed, when no account could be made.
std::shared_ptr<TLAccount> createSyncAccountWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command)
{
    const AccountRecord a = readAccount(context, command, false);
    auto account = createAccountOfType(context, command, a);
    if (!account) {
        logMessage("Sync", LogLevel::Warning, "Account record of unknown kind '%@' not applied. GID='%@'", a.type, a.gid);
        return nullptr;
    }
    // The account is new to the store: its lists of last-used descriptions
    // are known empty while it is unsaved, and stay known after its write,
    // so that its transactions remember their descriptions without reading
    // the store (a read waits while the store writes the update's last slice).
    account->lastUsedWithdrawDescsHistoryCount();
    account->lastUsedDepositDescsHistoryCount();
    account->lastUsedTransferDescsHistoryCount();
    account->lastUsedReconcileDescsHistoryCount();
    applyInvestmentFields(account, a);
    replaceCreditCards(account, a.fields.creditCards);
    context.facade.setIconFileName(a.fields.iconFileName, account);
    account->disableBalanceRecalculate();
    // The account takes the record's GID before resolveDuplicateName runs, because that step
    // compares GIDs. With the GID from creation, the wrong one of the two accounts could be
    // renamed.
    account->setGID(a.gid);
    setDirectFields(account, a);
    setDisplayOrder(context, account, a);
    resolveDuplicateName(context, account);
    linkOnlineBankAccount(context, account, a.onlineBankAccountGID);
    if (a.oldFormat)
        addToForceResync(context, a.gid);
    return account;
}

// Answers false when the object is not an account. Unlike creation, it makes no check for
// duplicate names and leaves the credit cards to the facade's edit, which gets them in the fields.
bool editSyncAccountWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto account = std::dynamic_pointer_cast<TLAccount>(object);
    if (!account)
        return false;
    const AccountRecord a = readAccount(context, command, true);
    account->disableBalanceRecalculate();
    setDirectFields(account, a);
    editAccountOfType(context, account, a);
    linkOnlineBankAccount(context, account, a.onlineBankAccountGID);
    setDisplayOrder(context, account, a);
    if (a.oldFormat)
        addToForceResync(context, a.gid);
    return true;
}

namespace {

bool createAccount(SyncApplyContext& context, SyncCommandDTO& command)
{
    // Reduces the account to the yes or no that processWithFrame expects.
    return createSyncAccountWithSyncCommand(context, command) != nullptr;
}

bool deleteAccount(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto account = std::dynamic_pointer_cast<TLAccount>(object);
    // Passes on the facade's own answer, so a refused deletion counts as not applied.
    return account && context.facade.deleteAccount(account);
}

// ---------------------------------------------------------------------------
// Account groups

struct GroupRecord {
    QString name;
    // The number by which accounts name their group in `groupID`. It is not the group's GID, which
    // comes from the command.
    qint64 groupId = 0;
    qint64 displayOrder = 0;
    bool isCollapsed = false;
    QString currency;
};

GroupRecord readGroup(SyncApplyContext& context, const SyncCommandDTO& command)
{
    const auto r = readerOf(context, command);
    // The values fill GroupRecord by position, so their order must follow its members. Swapping
    // groupId and displayOrder would still compile, as both are qint64.
    return {r.textOrEmpty(QStringLiteral("name")), r.integer(QStringLiteral("groupId")), r.integer(QStringLiteral("displayOrder")),
            r.boolean(QStringLiteral("isCollapsed")), r.textOrEmpty(QStringLiteral("groupCurrency"))};
}

bool createGroup(SyncApplyContext& context, SyncCommandDTO& command)
{
    const GroupRecord g = readGroup(context, command);
    // The frame found no local object, but the facade is asked once more; a group it knows is
    // updated instead of being made a second time.
    auto group = context.facade.getAccountGroupWithGID(command.objectGID, context.user);
    const bool existed = bool(group);
    if (!group)
        group = context.facade.createAccountGroupWithName(g.name, context.user, g.currency, false);
    if (!group)
        return false;
    group->setGID(command.objectGID);
    // Read before the id changes, because accounts refer to the group by that number. When a group
    // goes from 3 to 7, its accounts still say 3 and might no longer be found through it; the loop
    // below gives them 7.
    const auto members = group->accounts();
    group->setGroupId(g.groupId);
    group->setName(g.name);
    group->storeIsCollapsed(g.isCollapsed);
    group->setDisplayOrder(g.displayOrder);
    if (existed) {
        // The accounts follow the group's new id; those moves are changes of
        // their own for the server.
        TrackingOnScope tracking(context);
        for (const auto& account : members) {
            // As with a rename, the account's data is saved before the change, while it still has
            // the old group id.
            account->saveObjectDataXML();
            account->setGroupID(g.groupId);
            context.facade.postNotificationName(tallora_events::AccountInfoChanged, account);
        }
    }
    context.facade.saveData();
    context.facade.postNotificationName(tallora_events::AccountGroupCreated, group);
    return true;
}

bool editGroup(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    auto group = std::dynamic_pointer_cast<TLAccountGroup>(object);
    if (!group)
        return false;
    const GroupRecord g = readGroup(context, command);
    group->setName(g.name);
    group->setGroupId(g.groupId);
    group->storeIsCollapsed(g.isCollapsed);
    group->setDisplayOrder(g.displayOrder);
    group->setGroupCurrency(g.currency);
    context.facade.saveData();
    // An edit posts the same notification as a creation, so a listener cannot take it to mean that
    // the group is new.
    context.facade.postNotificationName(tallora_events::AccountGroupCreated, group);
    return true;
}

bool deleteGroup(SyncApplyContext& context, const std::shared_ptr<SyncObject>& object)
{
    auto group = std::dynamic_pointer_cast<TLAccountGroup>(object);
    if (!group)
        return false;
    // The facade's deletion gives no answer that is used here; true means only that the object was
    // a group.
    context.facade.deleteAccountGroup(group);
    return true;
}

} // namespace

bool processUpdateCommandAccount(SyncApplyContext& context, SyncCommandDTO& command)
{
    // Accounts ask the frame to turn budget warnings off while the record is applied; groups,
    // below, do not.
    return processWithFrame(context, command, true, &createAccount, &editSyncAccountWithSyncCommand, &deleteAccount);
}

bool processUpdateCommandAccountGroup(SyncApplyContext& context, SyncCommandDTO& command)
{
    return processWithFrame(context, command, false, &createGroup, &editGroup, &deleteGroup);
}

} // namespace sync_records
