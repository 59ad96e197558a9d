// Transaction records of the nine kinds, told apart by `type`. A new
// transaction is made through the facade's create operation of its kind, an
// existing one through its edit, so balances, budgets, payees and tags follow
// as for the user's own entries; the fields those operations do not take are
// then set directly. The wire texts of the kinds are fixed (the outgoing
// transfer leg is "Transfer withdaw transaction").
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/OperationFields.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "core/sync/receipts/SyncReceiptsQueue.h"
#include "core/sync/records/EntityRecords.h"
#include "core/sync/records/RecordSupport.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace sync_records {
namespace {

namespace kind {
// These texts are compared whole with the record's type. A type that matches none of them makes no
// transaction on create, while an edit still applies the status, the rate and the common fields.
const QString Income = QStringLiteral("Income transaction");
const QString Expense = QStringLiteral("Expense transaction");
const QString Refund = QStringLiteral("Refund transaction");
const QString Reconcile = QStringLiteral("Reconcile transaction");
const QString TransferOut = QStringLiteral("Transfer withdaw transaction");
const QString TransferIn = QStringLiteral("Transfer deposit transaction");
const QString BudgetTransfer = QStringLiteral("Transfer budget transaction");
const QString Buy = QStringLiteral("Investment buy transaction");
const QString Sell = QStringLiteral("Investment sell transaction");
} // namespace kind

// A missing value can arrive as this text, so the GIDs read from a record for the skip link and
// the incoming transfer leg are checked against it.
const QString kNull = QStringLiteral("(null)");

// The values of a transaction record that are taken as they read.
struct TransactionPlainValues {
    // This base is shared so that readTransaction can copy it from the values to the record in one
    // assignment. A plain field added here travels along by itself, but readTransactionValues
    // still has to fill it.
    QString kind;
    QString desc;
    QString notes;
    // In the record's own sign. The expense branches turn it round and transfers take its absolute
    // value before it goes to the facade.
    double amount = 0;
    double exchangeRate = 0;
    QString payeeName;
    // The stored number of a TransactionStatus; applyStatus acts on cleared and uncleared and
    // leaves other numbers alone.
    qint64 status = 0;
    qint64 flags = 0;
    QString checkbookNumber;
    // When empty and the account is known, readTransaction fills it from the account, together
    // with the rate and amount that belong to it.
    QString originalCurrency;
    double originalExchangeRate = 0;
    double originalAmount = 0;
    bool voidCheque = false;
    QString investmentSymbol;
    QString skipLink;
    bool reconciled = false;
};

// Everything a transaction record carries, read once.
struct TransactionRecord : TransactionPlainValues {
    // Taken from the command, not from the record's attributes.
    QString gid;
    // Empty when the record gives no creation time; the transaction then keeps its own.
    OptionalDate creationDate;
    // Has to be set before the field builders below run, as they dereference it. logMissingDate
    // guards that.
    OptionalDate date;
    OptionalDate markedAsNew;
    // Runs in step with categoriesMoney: entry i of one belongs to entry i of the other, so both
    // must be filled and skipped together.
    std::vector<std::shared_ptr<TLCategory>> categories;
    std::vector<double> categoriesMoney;
    QStringList imageNames;
    // Names and not GIDs, because the facade's operations take the tags by name.
    QStringList tagNames;
    // Null when the account is not here. Budget transfers go on without one; the other kinds are
    // refused.
    std::shared_ptr<TLAccount> account;
    std::shared_ptr<Transaction> existing;
};

// What a transaction record carries that reads without the store: read off
// the main thread ahead of the apply (readTransaction reads it itself when
// it was not).
struct TransactionValues : SyncPreparedRecord, TransactionPlainValues {
    struct CategoryLine {
        QString gid;
        double money = 0;  // as the line gives it
    };
    // Seconds since 1970, where 0 means that none was given.
    double created = 0;
    // Dates stay text at this stage and become dates in readTransaction.
    QString dateText;
    QString markedAsNewText;
    std::vector<CategoryLine> categoryLines;
    QStringList tagGIDs;  // the tag entries that name one
    QString accountGID;
};

// Works from the map alone, with no context or facade, which is what allows it to run off the main
// thread. Whatever needs the store stays a GID or a text here and is looked up later by
// readTransaction.
TransactionValues readTransactionValues(const QVariantMap& record)
{
    const SyncRecordValues r(record);
    TransactionValues v;
    v.kind = r.textOrEmpty(QStringLiteral("type"));
    v.created = r.real(QStringLiteral("objectCreationDate1970"));
    v.desc = r.textOrEmpty(QStringLiteral("desc"));
    v.notes = r.textOrEmpty(QStringLiteral("notes"));
    v.amount = r.real(QStringLiteral("amount"));
    v.exchangeRate = r.real(QStringLiteral("currencyExchangeRate"));
    v.dateText = r.dateText(QStringLiteral("date"));
    // Trimmed, so that " Shop " and "Shop" do not count as two payees.
    v.payeeName = trimWhitespace(r.textOrEmpty(QStringLiteral("payeeName")));
    v.status = r.integer(QStringLiteral("status"));
    v.flags = r.integer(QStringLiteral("flags"));
    v.checkbookNumber = r.textOrEmpty(QStringLiteral("checkbookNumber"));
    v.originalCurrency = r.textOrEmpty(QStringLiteral("original_currency"));
    v.originalExchangeRate = r.real(QStringLiteral("original_exchange_rate"));
    v.originalAmount = r.real(QStringLiteral("original_amount"));
    v.voidCheque = r.integer(QStringLiteral("isVoidCheque")) == 1;
    v.investmentSymbol = r.textOrEmpty(QStringLiteral("investmentSymbol"));
    v.markedAsNewText = r.dateText(QStringLiteral("markedAsNewSinceDate"));
    v.skipLink = r.textOrEmpty(QStringLiteral("autoSkipLinkedScheduledTransactionGID"));
    // Cleared here so that the text is not stored as if it were a GID.
    if (v.skipLink == kNull)
        v.skipLink.clear();
    v.reconciled = r.boolean(QStringLiteral("reconciled"));
    for (const QVariant& entry : SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("categories.category"), record)) {
        const QVariantMap line = entry.toMap();
        // An amount that is missing or does not parse becomes 0, which readCategories treats as a
        // line without an amount.
        v.categoryLines.push_back({line.value(QStringLiteral("objectGID")).toString(), line.value(QStringLiteral("amount")).toString().toDouble()});
    }
    for (const QVariant& entry : SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("tags_list.tag"), record)) {
        const QString gid = entry.toMap().value(QStringLiteral("objectGID")).toString();
        if (!gid.isEmpty())
            v.tagGIDs << gid;
    }
    v.accountGID = r.textOrEmpty(QStringLiteral("account_gid"));
    return v;
}

// Category lines: a category that is not here (also under its older GID
// forms, or as the "Other" it was merged into) is left out; a parent with
// children books on its "Other" child; a line without an amount of the only
// category takes the whole amount.
void readCategories(SyncApplyContext& context, const TransactionValues& v, TransactionRecord& t)
{
    // Needs t.gid and t.amount to be set already: the GID names the object to send again after a
    // corrected category, and the amount stands in for a missing line amount.
    const auto& lines = v.categoryLines;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QString& gid = lines[i].gid;
        // A line whose category cannot be found is logged and dropped with its money; the rest of
        // the record still goes through.
        auto category = categoryOfRecord(context, gid, t.gid);
        if (!category) {
            logMessage("General", LogLevel::Info, "Category GID:%@", gid);
            continue;
        }
        // Done after the lookup, since even a category found by its own GID may be a parent with
        // children.
        category = bookableCategory(context, category, t.gid);
        double money = lines[i].money;
        // Below 0.00001 a line counts as having no amount. One line of 0 in a record of -50 gets
        // -50. With two lines of which the first was dropped, a last line of 0 gets -50 as well.
        // If both were found, their zeros stay, because the record does not say how to split the
        // amount.
        if (std::fabs(money) < 1e-5 && (lines.size() == 1 || (i == lines.size() - 1 && t.categories.empty())))
            money = t.amount;
        t.categories.push_back(category);
        t.categoriesMoney.push_back(money);
    }
}

// Image names from a record are file names inside the images folder; any
// other text (a path, "..") is refused and logged.
QStringList readImageNames(const SyncCommandDTO& command, const QString& gid)
{
    QStringList names;
    for (const QVariant& v : SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("images.image"), command.objectDataDict())) {
        const QString url = v.toMap().value(QStringLiteral("url")).toString();
        // A refused name drops that one picture; the other names and the transaction itself are
        // still applied.
        if (!Image::isPlainFileName(url)) {
            logMessage("Sync", LogLevel::Warning, "Image name in a transaction record refused. GID='%@' name='%@'", gid, url);
            continue;
        }
        names << url;
    }
    return names;
}

// Gathers what create and edit need in one place: the plain values, then what the store has to
// resolve, which is the categories, tags, account and any transaction already here.
TransactionRecord readTransaction(SyncApplyContext& context, const SyncCommandDTO& command)
{
    // The cast gives null both when nothing was prepared and when the prepared record is of
    // another kind; in either case the values are read here.
    const auto* prepared = dynamic_cast<const TransactionValues*>(command.preparedRecord().get());
    // Kept as a local of its own because v may refer to it for the rest of the function. It stays
    // empty when a prepared record is used.
    const TransactionValues readHere = prepared ? TransactionValues() : readTransactionValues(command.objectDataDict());
    const TransactionValues& v = prepared ? *prepared : readHere;
    TransactionRecord t;
    // Copies just the shared base part. It comes before readCategories, which uses the amount.
    static_cast<TransactionPlainValues&>(t) = v;
    t.gid = command.objectGID;
    if (v.created != 0)
        t.creationDate = Date::dateWithTimeIntervalSince1970(v.created);
    t.date = SyncRecordValues::dateOfText(v.dateText);
    t.markedAsNew = SyncRecordValues::dateOfText(v.markedAsNewText);
    readCategories(context, v, t);
    t.imageNames = readImageNames(command, t.gid);
    // A tag that is not here is left out without failing the record.
    for (const QString& gid : v.tagGIDs)
        if (auto tag = std::dynamic_pointer_cast<Tag>(SyncRecordReader::objectOfUser(context.facade, gid, context.user, Tag::entityName())))
            t.tagNames << tag->name();
    t.account = context.accountWithGID(v.accountGID);
    t.existing = context.facade.getTransactionWithGID(t.gid);
    // Without an original currency the account's own is meant, so the rate becomes 1 and the
    // original amount equals the amount: -50 in the record gives an original amount of -50. A rate
    // or original amount that came along is replaced.
    if (t.originalCurrency.isEmpty() && t.account) {
        t.originalCurrency = t.account->currencyName();
        t.originalExchangeRate = 1;
        t.originalAmount = t.amount;
    }
    return t;
}

// Returns a new list and leaves the record's own as it is: {-30, -20} gives {30, 20}.
std::vector<double> negated(const std::vector<double>& values)
{
    std::vector<double> out;
    out.reserve(values.size());
    for (double v : values)
        out.push_back(-v);
    return out;
}

// Wraps the pictures the transaction already has, in their sorted order, so that an edit is given
// the full present set.
std::vector<TransactionImageSource> imagesOf(const std::shared_ptr<Transaction>& transaction)
{
    std::vector<TransactionImageSource> out;
    for (const auto& image : transaction->sortedImagesArray())
        out.emplace_back(image);
    return out;
}

// The form in which a picture's place is stored: "a.jpg" becomes "/Images/a.jpg". fileNameOf takes
// it back to the bare name.
QString imageStoredPath(const QString& name)
{
    return QStringLiteral("/%1/%2").arg(QStringLiteral("Images"), name);
}

// Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text is returned.
QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The withdrawal a refund pays back. Where the record links several, the last one counts. Null
// comes back when there is no link, when the object is not here or when it is not a withdrawal.
std::shared_ptr<WithdrawTransaction> refundedWithdrawal(SyncApplyContext& context, const SyncCommandDTO& command)
{
    const QVariantList links = SyncCommandDTO::propertiesDictsArrayForPath(QStringLiteral("withdrawTransactionsLinks.withdrawTransaction"),
                                                                           command.objectDataDict());
    if (links.isEmpty())
        return nullptr;
    const QString gid = links.last().toMap().value(QStringLiteral("objectGID")).toString();
    auto found = std::dynamic_pointer_cast<WithdrawTransaction>(
        SyncRecordReader::objectOfUser(context.facade, gid, context.user, Transaction::entityName()));
    return found;
}

// A transfer's own exchange_rate goes before the general currencyExchangeRate, and 0 means not
// given. If both are 0 the result is 0, which create passes on as no rate and edit replaces by the
// present rate of the transfer.
double transferRate(const SyncRecordReader& r, const TransactionRecord& t)
{
    const double rate = r.real(QStringLiteral("exchange_rate"));
    return rate != 0 ? rate : t.exchangeRate;
}

// With default_desc set, the text is built from the names the accounts have here and in this
// device's language. The record's own text is used otherwise, and also when one of the accounts is
// missing.
QString transferDescription(const SyncRecordReader& r, const TransactionRecord& t, const std::shared_ptr<TLAccount>& from,
                            const std::shared_ptr<TLAccount>& to)
{
    if (!r.boolean(QStringLiteral("default_desc")) || !from || !to)
        return t.desc;
    return fillPlaceholders(LSTR(QStringLiteral("TRANSFER_BETWEEN_A_B")), {from->name(), to->name()});
}

// Under the protocol that keeps balances, an account's opening balance is
// the account record's business: a transaction applied here never moves it.
struct KeptBalance {
    // Null means that nothing was kept, and restoreBalance then does nothing.
    std::shared_ptr<TLAccount> account;
    // May be empty, and is put back as empty in that case.
    std::optional<double> openingBalance;
};

// Has to be called before the operation that could move the balance, and be paired with
// restoreBalance after it. With a service version other than 1, or without an account, the result
// is empty and the pair has no effect.
KeptBalance keepBalance(SyncApplyContext& context, const std::shared_ptr<TLAccount>& account)
{
    if (!account || context.facade.syncServiceVersion() != 1)
        return {};
    return {account, account->openingBalance()};
}

void restoreBalance(SyncApplyContext& context, const KeptBalance& kept)
{
    if (!kept.account)
        return;
    // The order matters: the opening balance is put back, then the cached balance is dropped, and
    // only then are listeners told, so that a balance they ask for is worked out from the restored
    // value.
    kept.account->setOpeningBalance(kept.openingBalance);
    kept.account->invalidateBalanceCache();
    context.facade.postNotificationName(tallora_events::AccountBallanceChanged, kept.account);
}

// Goes through the facade's clear and unclear operations and not through a setter, and does
// nothing when the status already agrees. Create asks for the unclearing check, edit does not.
void applyStatus(SyncApplyContext& context, const std::shared_ptr<Transaction>& transaction, const TransactionRecord& t, bool checkUnclearing)
{
    if (transaction->status() == t.status)
        return;
    if (t.status == storedValue(TransactionStatus::Cleared)) {
        context.facade.clearTransaction(transaction);
    } else if (t.status == storedValue(TransactionStatus::Uncleared)) {
        auto account = transaction->account();
        // With the check on, the account has to support unclearing. Budget transfers are let
        // through by their kind, as they need not have an account.
        const bool canUnclear = !checkUnclearing || (account && account->supportTransactionUnClearing()) ||
                                transaction->type() == storedValue(TransactionKind::BudgetTransfer);
        if (canUnclear)
            context.facade.unclearTransaction(transaction);
    }
}

void applyCommonFields(const std::shared_ptr<Transaction>& transaction, const TransactionRecord& t)
{
    // The creation date is replaced only when the record has one. The fields after it are
    // overwritten even by empty values, so a record without markedAsNewSinceDate takes the mark
    // away.
    if (t.creationDate)
        transaction->setObjectCreationDate(t.creationDate);
    transaction->setFlags(t.flags);
    transaction->setIsVoidCheque(t.voidCheque);
    transaction->setInvestmentSymbol(t.investmentSymbol);
    transaction->setMarkedAsNewSinceDate(t.markedAsNew);
    transaction->setAutoSkipLinkedScheduledTransactionGID(t.skipLink);
}

// A picture that is not here yet comes from the receipts storage.
void fetchMissingPicture(const std::shared_ptr<Image>& image)
{
    // Nothing is queued when the image has no path, when the file is already here or when no sync
    // engine is running.
    const QString path = image->imageAbsolutePath();
    if (!path.isEmpty() && !QFileInfo::exists(path))
        if (auto engine = SyncEngine::shared())
            engine->receipts().addReceiptToSyncQueue(path, ReceiptSyncOperation::Download);
}

std::shared_ptr<Image> newImage(SyncApplyContext& context, const std::shared_ptr<Transaction>& transaction, const QString& name)
{
    // Made without picture data, and numbered by the present count so that it goes behind the
    // others: a transaction with two images gives the new one 2.
    auto image = context.facade.dataAccessor()->createImage(QByteArray(), qint64(transaction->imagesCount()));
    if (!image)
        return nullptr;
    // Set before fetchMissingPicture, which takes the path to download to from the image.
    image->setImageUrlStr(imageStoredPath(name));
    transaction->addImagesObject(image);
    fetchMissingPicture(image);
    return image;
}

// The record of an expense, income or refund as the command gives it, with
// the amounts and category lines in the sign the operation takes.
TransactionFields fieldsOf(const TransactionRecord& t, double originalAmount, double amount, const std::vector<double>& categoriesMoney,
                           const std::vector<TransactionImageSource>& images)
{
    // The date is dereferenced, so callers must have passed logMissingDate first. Amounts are
    // handed over as given; turning the sign for an expense is up to the caller.
    return {.account = t.account,
            .description = t.desc,
            .payeeName = t.payeeName,
            .originalCurrency = t.originalCurrency,
            .originalExchangeRate = t.originalExchangeRate,
            .originalAmount = originalAmount,
            .amount = amount,
            .date = *t.date,
            .categories = t.categories,
            .categoriesMoney = categoriesMoney,
            .checkbookNumber = t.checkbookNumber,
            .images = images,
            .notes = t.notes,
            .tagsNames = t.tagNames,
            .investmentSymbol = t.investmentSymbol};
}

// A transfer from the command's account to another, sent and received on the
// command's date.
TransferFields transferFieldsOf(const TransactionRecord& t, const std::shared_ptr<TLAccount>& to, const QString& description,
                                std::optional<double> rate, const std::vector<TransactionImageSource>& images)
{
    // The amount goes in without its sign and the category lines are turned round to match: -100
    // with lines of -60 and -40 becomes 100 with 60 and 40. The date must be set, as both ends of
    // the transfer take it.
    return {.fromAccount = t.account,
            .toAccount = to,
            .description = description,
            .notes = t.notes,
            .amount = std::fabs(t.amount),
            .exchangeRate = rate,
            .date = *t.date,
            .receiveDate = *t.date,
            .categories = t.categories,
            .categoriesMoney = negated(t.categoriesMoney),
            .payeeName = t.payeeName,
            .images = images,
            .checkbookNumber = t.checkbookNumber,
            .tagsNames = t.tagNames};
}

// Unlike an account transfer, the amount and the rate go in just as the record has them. The date
// must be set here too.
BudgetTransferFields budgetTransferFieldsOf(const TransactionRecord& t, const std::shared_ptr<Budget>& from, const std::shared_ptr<Budget>& to,
                                            const std::vector<TransactionImageSource>& images)
{
    return {.fromBudget = from,
            .toBudget = to,
            .description = t.desc,
            .notes = t.notes,
            .amount = t.amount,
            .exchangeRate = t.exchangeRate,
            .date = *t.date,
            .images = images,
            .tagsNames = t.tagNames};
}

// A trade goes through the investments subsystem, which keeps the holding.
// While it is absent the update cannot be applied whole and is not stored.
std::shared_ptr<Transaction> createTrade(SyncApplyContext& context, const SyncCommandDTO& command, const TransactionRecord& t)
{
    // A trade on an account of another type gives null, so this one record is not applied, while
    // the missing subsystem below fails the whole update.
    auto investment = std::dynamic_pointer_cast<InvestmentAccount>(t.account);
    if (!investment)
        return nullptr;
    if (!FacadeSubsystems::investments()) {
        context.failUpdate(QStringLiteral("investment trades need the investments subsystem"));
        return nullptr;
    }
    const auto r = readerOf(context, command);
    const QString symbol = r.textOrEmpty(QStringLiteral("symbol"));
    const double shares = r.real(QStringLiteral("numberOfShares"));
    const double price = r.real(QStringLiteral("pricePerShare"));
    const double fee = r.real(QStringLiteral("fee"));
    const ShareTradeFields fields{.account = investment,
                                  .GID = t.gid,
                                  .desc = t.desc,
                                  .date = *t.date,
                                  .symbol = symbol,
                                  .numberOfShares = shares,
                                  .pricePerShare = price,
                                  .commission = fee};
    // Whatever is not a purchase is sold here, so the caller must let in no kinds but these two.
    ObjectPtr trade = t.kind == kind::Buy ? context.facade.buyInvestmentsShares(fields) : context.facade.sellInvestmentsShares(fields);
    return std::dynamic_pointer_cast<Transaction>(trade);
}

// Returns true when the date is missing, and create and edit then stop before anything is changed.
// The field builders rely on this check.
bool logMissingDate(const TransactionRecord& t)
{
    if (t.date)
        return false;
    logMessage("General", LogLevel::Info, "Sync transaction 'date' is nil. GID:%@, amount: %@, desc: %@", t.gid, QString::number(t.amount), t.desc);
    return true;
}

// Negative-balance notices stay off while one record is applied.
class NegativeBalanceNoticesOff {
public:
    // Switched back on in the destructor, so the early returns of create and edit need no call of
    // their own. The facade is held by reference and must outlive the scope.
    explicit NegativeBalanceNoticesOff(TalloraManager& facade) : m_facade(facade) { m_facade.disableSyncAccountNegativeBalanceNotification(); }
    ~NegativeBalanceNoticesOff() { m_facade.enableSyncAccountNegativeBalanceNotification(); }
    NegativeBalanceNoticesOff(const NegativeBalanceNoticesOff&) = delete;
    NegativeBalanceNoticesOff& operator=(const NegativeBalanceNoticesOff&) = delete;

private:
    TalloraManager& m_facade;
};

} // namespace

// Makes the transaction by the facade operation of its kind, then sets the GID, common fields,
// pictures, status and reconciled mark, puts a kept balance back and saves. False means that
// nothing was made. An incoming transfer leg has no branch here, because it comes into being with
// its outgoing leg.
bool createSyncTransactionWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command)
{
    NegativeBalanceNoticesOff notices(context.facade);
    const TransactionRecord t = readTransaction(context, command);
    if (logMissingDate(t))
        return false;
    // A budget transfer needs no account, so it passes here and is checked for an existing one in
    // its own branch. Other kinds need the account and must not be here yet.
    if (!((t.account && !t.existing) || t.kind == kind::BudgetTransfer))
        return false;
    const auto r = readerOf(context, command);
    TalloraManager& m = context.facade;
    std::shared_ptr<Transaction> made;
    // The receiving account of a transfer; the record's own account is looked after by
    // processUpdateCommandTransaction.
    KeptBalance keptOther;

    const std::vector<TransactionImageSource> noImages;
    if (t.kind == kind::Income) {
        made = m.createDepositTransaction(fieldsOf(t, t.originalAmount, t.amount, t.categoriesMoney, noImages));
    } else if (t.kind == kind::Refund) {
        auto withdrawal = refundedWithdrawal(context, command);
        // A refund cannot stand without the withdrawal it pays back, so the record is not applied.
        if (!withdrawal)
            return false;
        TransactionFields fields = fieldsOf(t, t.originalAmount, t.amount, t.categoriesMoney, noImages);
        fields.withdrawTransaction = withdrawal;
        made = m.createRefundTransaction(fields);
    } else if (t.kind == kind::Expense) {
        // The facade takes an expense as a positive amount, the record has it negative: -50 goes
        // in as 50, and the original amount and the category lines turn round with it.
        made = m.createWithdrawTransaction(fieldsOf(t, -t.originalAmount, -t.amount, negated(t.categoriesMoney), noImages));
    } else if (t.kind == kind::Reconcile) {
        made = m.createReconcileTransactionForAccount(t.account, t.desc, t.notes, r.real(QStringLiteral("reconcileAmount")), t.amount, *t.date);
    } else if (t.kind == kind::TransferOut) {
        auto to = context.accountWithGID(r.textOrEmpty(QStringLiteral("to_account_gid")));
        if (!to)
            return false;
        // Kept before the transfer is made, since making it may move the receiving account's
        // opening balance.
        keptOther = keepBalance(context, to);
        const double rate = transferRate(r, t);
        Error error;
        auto outgoing = m.createTransferTransaction(
            transferFieldsOf(t, to, transferDescription(r, t, t.account, to), rate != 0 ? std::optional<double>(rate) : std::nullopt, noImages),
            &error);
        if (outgoing) {
            const QString otherGID = r.textOrEmpty(QStringLiteral("to_transaction_gid"));
            // The incoming leg was made along with the outgoing one, so its GID is set to the one
            // the record names. Later records for that leg then find it by this GID.
            if (auto incoming = outgoing->recipientTransaction(); incoming && !otherGID.isEmpty() && otherGID != kNull)
                incoming->setGID(otherGID);
        }
        made = outgoing;
    } else if (t.kind == kind::BudgetTransfer) {
        auto from = std::dynamic_pointer_cast<Budget>(r.reference(QStringLiteral("budgetFrom_gid")));
        auto to = std::dynamic_pointer_cast<Budget>(r.reference(QStringLiteral("budgetTo_gid")));
        if (t.existing || !from || !to)
            return false;
        made = m.createTransferTransactionFromBudget(budgetTransferFieldsOf(t, from, to, {}));
    } else if (t.kind == kind::Buy || t.kind == kind::Sell) {
        made = createTrade(context, command, t);
    }
    if (!made)
        return false;

    // A new transaction's budget links are all in memory while it is unsaved;
    // asked for now, they stay so after its write: the budgets the update
    // fills later do not read the store for each transaction.
    made->budgetsLinksCount();
    // The same for the incoming leg, which is a transaction of its own with its own budget links.
    if (const auto& transfer = std::dynamic_pointer_cast<TransferWithdrawTransaction>(made))
        if (auto incoming = transfer->recipientTransaction())
            incoming->budgetsLinksCount();
    // Set for all kinds alike, also for a trade, which was already given the GID in its fields.
    made->setGID(t.gid);
    applyCommonFields(made, t);
    // Set here for all kinds because the fields of a trade carry no notes.
    made->setNotes(t.notes);
    for (const QString& name : t.imageNames)
        newImage(context, made, name);
    // An outgoing transfer got its rate from transferRate. Setting the general rate here would
    // overwrite an exchange_rate that the record gave for the transfer itself.
    if (t.kind != kind::TransferOut)
        made->setCurrencyExchangeRate(t.exchangeRate);
    applyStatus(context, made, t, true);
    // The reconciled mark as the facade sets it, without the snapshot of the
    // record that it keeps of an existing transaction for the change's sync
    // record: this one came from the service, and the next edit takes its own.
    made->setReconciled(t.reconciled);
    m.postNotificationName(tallora_events::TransactionReconcileChanged, made);
    // Placed after the create operation and the status change, both of which may touch the
    // balance, and before the save, so that the restored value is what gets written.
    restoreBalance(context, keptOther);
    m.saveData();
    return true;
}

// Edits in a fixed order: pictures, reconciled mark, the operation of the kind, then status, rate
// and common fields. False is returned only before the first change; after that the result is
// true, even if the edit operation gave nothing back.
bool editSyncTransactionWithSyncCommand(SyncApplyContext& context, SyncCommandDTO& command, const std::shared_ptr<SyncObject>& object)
{
    NegativeBalanceNoticesOff notices(context.facade);
    auto transaction = std::dynamic_pointer_cast<Transaction>(object);
    if (!transaction)
        return false;
    TransactionRecord t = readTransaction(context, command);
    if (logMissingDate(t))
        return false;
    // Only a budget transfer may come without an account.
    if (!t.account && t.kind != kind::BudgetTransfer)
        return false;
    // The text "-1" stands for no cheque number and is stored as empty.
    if (t.checkbookNumber.trimmed() == QStringLiteral("-1"))
        t.checkbookNumber.clear();
    const auto r = readerOf(context, command);
    TalloraManager& m = context.facade;

    // Images by file name: unlisted ones are re-pointed at new names or go.
    QStringList local;
    // Images without a stored name are not counted as present; the loop for toDrop picks them up.
    for (const auto& image : transaction->images())
        if (!image->imageUrlStr().isEmpty())
            local << fileNameOf(image->imageUrlStr());
    QStringList toAdd;
    for (const QString& name : t.imageNames)
        if (!local.contains(name))
            toAdd << name;
    // Collected first, so that removing images below does not change the set being walked. With a
    // and c here and c and d in the record, toAdd is d and toDrop is a: a's image is pointed at d
    // and c stays untouched.
    std::vector<std::shared_ptr<Image>> toDrop;
    for (const auto& image : transaction->images())
        if (image->imageUrlStr().isEmpty() || !t.imageNames.contains(fileNameOf(image->imageUrlStr())))
            toDrop.push_back(image);
    int added = 0;
    for (const auto& image : toDrop) {
        // The old file goes before the image is given its new name, because the path follows the
        // name and would afterwards lead to the new picture.
        const QString path = image->imageAbsolutePath();
        if (!path.isEmpty())
            QFile::remove(path);
        if (added < toAdd.size()) {
            // The image now names another picture, which must be fetched too.
            image->setImageUrlStr(imageStoredPath(toAdd[added++]));
            fetchMissingPicture(image);
        } else {
            // With no new name left for it, the image is taken off the transaction and then
            // deleted from the store as well.
            transaction->removeImagesObject(image);
            m.dataAccessor()->managedObjectContext()->deleteObject(image);
        }
    }
    // Goes on where the loop above stopped, so a name that was given to a reused image does not
    // get a second one.
    for (; added < toAdd.size(); ++added)
        newImage(context, transaction, toAdd[added]);

    // Goes through the facade, unlike in create, and comes before the edit operations, so that the
    // snapshot it keeps does not yet hold the new amount, date and texts.
    m.setTransactionReconciled(transaction, t.reconciled);
    KeptBalance keptOther;
    // Taken after the pictures were brought in line, so the edit operations get the new set and
    // not the old one.
    const auto images = imagesOf(transaction);
    if (t.kind == kind::Income) {
        // The operation may hand back another object, and the steps after the branches must work
        // on that one. When it hands back nothing, they go on with the present transaction.
        if (auto edited = m.editDepositTransaction(transaction, fieldsOf(t, t.originalAmount, t.amount, t.categoriesMoney, images)))
            transaction = edited;
    } else if (t.kind == kind::Refund) {
        if (auto edited = m.editRefundTransaction(transaction, fieldsOf(t, t.originalAmount, t.amount, t.categoriesMoney, images)))
            transaction = edited;
    } else if (t.kind == kind::Expense) {
        if (auto edited = m.editWithdrawTransaction(transaction, fieldsOf(t, -t.originalAmount, -t.amount, negated(t.categoriesMoney), images)))
            transaction = edited;
    } else if (t.kind == kind::TransferOut) {
        auto outgoing = std::dynamic_pointer_cast<TransferWithdrawTransaction>(transaction);
        auto to = context.accountWithGID(r.textOrEmpty(QStringLiteral("to_account_gid")));
        keptOther = keepBalance(context, to);
        // A rate of 0 means that the record gave none, and the transfer keeps the rate it has.
        const double rate = transferRate(r, t);
        if (outgoing)
            m.editTransferWithdrawTransaction(outgoing, transferFieldsOf(t, to, transferDescription(r, t, t.account, to),
                                                                         rate != 0 ? rate : outgoing->currencyExchangeRate(), images));
    } else if (t.kind == kind::TransferIn) {
        // The account at the other end of this leg, kept in the same way as the receiver of an
        // outgoing transfer.
        if (auto incoming = std::dynamic_pointer_cast<TransferDepositTransaction>(transaction))
            keptOther = keepBalance(context, incoming->senderAccount());
        // For the incoming leg just the rate and the date are taken in this branch. The amount,
        // texts and categories of its record are not applied here.
        transaction->setCurrencyExchangeRate(transferRate(r, t));
        transaction->setDate(t.date);
        m.postNotificationName(tallora_events::TransactionChanged, transaction);
    } else if (t.kind == kind::BudgetTransfer) {
        auto from = std::dynamic_pointer_cast<Budget>(r.reference(QStringLiteral("budgetFrom_gid")));
        auto to = std::dynamic_pointer_cast<Budget>(r.reference(QStringLiteral("budgetTo_gid")));
        auto budgetTransfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(transaction);
        // If a budget is not here the edit operation is left out, but the status and common fields
        // below are still set.
        if (from && to && budgetTransfer)
            if (auto edited = m.editTransferBudgetTransaction(budgetTransfer, budgetTransferFieldsOf(t, from, to, imagesOf(transaction))))
                transaction = edited;
    } else if (t.kind == kind::Buy || t.kind == kind::Sell) {
        if (auto trade = std::dynamic_pointer_cast<InvestmentTransaction>(transaction)) {
            // Called before the first setter, so that it works on the trade as it was before the
            // edit.
            trade->saveObjectDataXML();
            auto investment = std::dynamic_pointer_cast<InvestmentAccount>(t.account);
            const QString symbol = r.textOrEmpty(QStringLiteral("symbol"));
            // Changes the holding only when the account has one for the symbol; otherwise the
            // trade keeps its present holding while the symbol below still changes.
            if (auto holding = investment ? investment->investmentHoldingForSymbol(symbol) : nullptr)
                trade->setInvestmentHolding(holding);
            trade->setSymbol(symbol);
            trade->setDesc(t.desc);
            trade->setDate(t.date);
            trade->setNumberOfShares(r.real(QStringLiteral("numberOfShares")));
            trade->setPricePerShare(r.real(QStringLiteral("pricePerShare")));
            trade->setFee(r.real(QStringLiteral("fee")));
            // Amount and original amount are the same for a trade, whatever original amount the
            // record carries.
            trade->setAmount(t.amount);
            trade->setOriginalAmount(t.amount);
            trade->setOriginalCurrency(t.originalCurrency);
            m.postNotificationName(tallora_events::TransactionChanged, trade);
        }
    }
    applyStatus(context, transaction, t, false);
    // Both transfer legs had their rate chosen by transferRate above, and the general rate would
    // overwrite it.
    if (t.kind != kind::TransferOut && t.kind != kind::TransferIn)
        transaction->setCurrencyExchangeRate(t.exchangeRate);
    applyCommonFields(transaction, t);
    restoreBalance(context, keptOther);
    return true;
}

// Does the reading ahead of time and needs the command alone. readTransaction recognises the
// result by its type, so it must stay a TransactionValues.
std::shared_ptr<const SyncPreparedRecord> prepareTransactionRecord(const SyncCommandDTO& command)
{
    return std::make_shared<const TransactionValues>(readTransactionValues(command.objectDataDict()));
}

// Decides between create, edit and delete, and keeps the opening balance of the record's account
// around whichever runs. The other account of a transfer is kept nearer to the operation itself.
bool processUpdateCommandTransaction(SyncApplyContext& context, SyncCommandDTO& command)
{
    SyncApplyFrame frame(context, command, true);
    if (!SyncApplyFrame::shouldContinuSyncThisCommand(command) || !frame.hasUsableRecord())
        return false;
    TalloraManager& m = context.facade;
    auto local = std::dynamic_pointer_cast<Transaction>(frame.localObject());
    // What the queue upkeep needs of a transaction that may be gone by then.
    if (local) {
        // An account is noted where there is one. For a budget transfer without one, both budgets
        // are noted instead. The object pointers go into the command's own data, which the queue
        // call at the end receives.
        if (auto account = local->accountObject())
            command.objectDataDict().insert(QStringLiteral("_transactions_account"), QVariant::fromValue(ObjectPtr(account)));
        else if (auto budgetTransfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(local)) {
            command.objectDataDict().insert(QStringLiteral("_transactions_from_budget"), QVariant::fromValue(ObjectPtr(budgetTransfer->budgetFrom())));
            command.objectDataDict().insert(QStringLiteral("_transactions_to_budget"), QVariant::fromValue(ObjectPtr(budgetTransfer->budgetTo())));
        }
    }
    // Deleting what is not here changes nothing, and the command leaves before the queue call.
    // Past this point a delete can rely on local being set.
    if (command.isDelete() && !local)
        return false;
    // A record that names no account known here falls back on the account of the local
    // transaction, so its balance is still kept.
    auto recordAccount = context.accountWithGID(readerOf(context, command).textOrEmpty(QStringLiteral("account_gid")));
    if (!recordAccount && local)
        recordAccount = local->account();
    const KeptBalance kept = keepBalance(context, recordAccount);
    bool applied = false;
    if (command.isCreate() || command.isUpdate()) {
        // What exists here decides, not the word in the command: an update for an unknown
        // transaction creates it, and a create for a known one edits it.
        applied = local ? editSyncTransactionWithSyncCommand(context, command, local) : createSyncTransactionWithSyncCommand(context, command);
    } else if (command.isDelete()) {
        std::shared_ptr<TLAccount> other;
        // Deleting one leg of a transfer may also move the balance at its other end, so that
        // account is found while the leg still exists.
        if (auto in = std::dynamic_pointer_cast<TransferDepositTransaction>(local))
            other = in->senderAccount();
        else if (auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(local))
            other = out->recipientAccount();
        const KeptBalance keptOther = keepBalance(context, other);
        // A cleared transaction takes the delete that also recalculates the balance; others take
        // the plain one.
        if (local->status() == TransactionStatus::Cleared)
            m.deleteTransactionWithBalanceRecalculation(local);
        else
            m.deleteTransaction(local);
        restoreBalance(context, keptOther);
        applied = true;
    }
    // Runs after the operation whether or not it was applied, and ahead of the queue call.
    restoreBalance(context, kept);
    // Called even when create or edit returned false, so that the queue hears of the command in
    // that case too.
    context.queue.updateCommitCommandsQueueWithSyncCommand(command);
    return applied;
}

} // namespace sync_records
