/*
 * Builds the stored-record text of each concrete transaction kind and holds the kinds' special
 * rules for amounts, pictures and logging. A full record starts from commonRecordAttributes, gets
 * the linked GIDs inserted at index 2 onwards and the kind's own fields appended, and is closed by
 * recordWith around the child lists. A child-lists record reuses the same lists without those
 * fields, so the two builders of a kind must agree on which lists they write. The only shared
 * state is the loan resolver, which is swapped and copied under its mutex.
 */
#include "core/model/TransactionKinds.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/ReferencedEntities.h"

#include <QCoreApplication>
#include <cmath>
#include <mutex>

namespace {

// Guards gLoanPrincipal only while it is replaced or copied; the resolver itself runs outside the
// lock.
std::mutex gLoanMutex;
// Empty until a resolver is registered; while it is empty, a loan account's leg gets the base
// realAmount.
std::function<std::shared_ptr<TLCategory>(const ManagedObject*)> gLoanPrincipal;

// The GID has already gone through xmlValue here, so callers place it in the record as it is. A
// missing object gives an empty text, which keeps the attribute present with no value.
QString otherGID(const std::shared_ptr<SyncObject>& o)
{
    return o ? SyncObject::xmlValue(o->GID()) : QString(QLatin1String(""));
}

// The localised "TRANSFER_TO_A" / "TRANSFER_FROM_A" text for an account name.
QString transferDefaultText(const char* key, const QString& accountName)
{
    return fillPlaceholders(LSTR(QString::fromLatin1(key)), {accountName});
}

} // namespace

double WithdrawTransaction::originalAmount() const
{
    // The sign of the stored value is dropped and taken from amount() instead: stored 12.5 with
    // amount -10 gives -12.5, and stored -12.5 with amount 10 gives 12.5. An amount of zero counts
    // as positive. The stored value itself is not changed.
    const double v = std::fabs(storedOriginalAmount());
    return amount() < 0 ? -v : v;
}

QString Transaction::withdrawOrDepositRecord(const QString& typeText) const
{
    XMLAttributes a = commonRecordAttributes(typeText);
    // The position counts from the start, so commonRecordAttributes must answer at least two
    // attributes; account_gid then becomes the third.
    a.insert(a.begin() + 2, {QStringLiteral("account_gid"), xmlValue(accountGIDValue())});
    a.push_back({QStringLiteral("payeeName"), payeeNameValue()});
    a.push_back({QStringLiteral("status"), xmlValue(status())});
    a.push_back({QStringLiteral("checkbookNumber"), xmlValue(checkbookNumber())});
    a.push_back({QStringLiteral("isVoidCheque"), xmlValue(isVoidCheque())});
    // A virtual call: an expense writes the value signed after its amount, an income the stored
    // value unchanged.
    a.push_back({QStringLiteral("original_amount"), xmlValue(originalAmount())});
    a.push_back({QStringLiteral("original_currency"), xmlValue(originalCurrency())});
    a.push_back({QStringLiteral("original_exchange_rate"), xmlValue(originalExchangeRate())});
    a.push_back({QStringLiteral("investmentSymbol"), xmlValue(investmentSymbol())});
    a.push_back({QStringLiteral("autoSkipLinkedScheduledTransactionGID"), xmlValue(autoSkipLinkedScheduledTransactionGID())});
    return recordWith(a, recordChildren(Children::LinesImagesTags));
}

QString WithdrawTransaction::objectDataXML() const
{
    return withdrawOrDepositRecord(typeText());
}

QString WithdrawTransaction::childListsRecord() const
{
    // Must name the same Children kind as the full record, or a change of the lists alone would
    // carry other lists than the whole object does.
    return childListsRecordWith(recordChildren(Children::LinesImagesTags));
}

QString DepositTransaction::objectDataXML() const
{
    return withdrawOrDepositRecord(typeText());
}

QString DepositTransaction::childListsRecord() const
{
    return childListsRecordWith(recordChildren(Children::LinesImagesTags));
}

// Built apart from withdrawOrDepositRecord because a refund adds neither isVoidCheque nor
// autoSkipLinkedScheduledTransactionGID and has its own child list. A field added to the shared
// builder does not reach refunds.
QString RefundTransaction::objectDataXML() const
{
    XMLAttributes a = commonRecordAttributes(typeText());
    a.insert(a.begin() + 2, {QStringLiteral("account_gid"), xmlValue(accountGIDValue())});
    a.push_back({QStringLiteral("payeeName"), payeeNameValue()});
    a.push_back({QStringLiteral("status"), xmlValue(status())});
    a.push_back({QStringLiteral("checkbookNumber"), xmlValue(checkbookNumber())});
    a.push_back({QStringLiteral("original_amount"), xmlValue(originalAmount())});
    a.push_back({QStringLiteral("original_currency"), xmlValue(originalCurrency())});
    a.push_back({QStringLiteral("original_exchange_rate"), xmlValue(originalExchangeRate())});
    a.push_back({QStringLiteral("investmentSymbol"), xmlValue(investmentSymbol())});
    return recordWith(a, childLists());
}

QString RefundTransaction::childListsRecord() const
{
    return childListsRecordWith(childLists());
}

QString RefundTransaction::childLists() const
{
    QString children;
    children.reserve(256);
    // The enclosing element is written even when there are no links, so a refund without expenses
    // still states an empty list.
    children += QLatin1String("<withdrawTransactionsLinks>");
    for (const auto& l : withdrawTransactionsLinks()) {
        children += QLatin1String("<withdrawTransaction objectGID='");
        // A link whose expense is gone still yields an entry, with an empty objectGID.
        children += otherGID(l->withdrawTransaction());
        children += QLatin1String("'></withdrawTransaction>");
    }
    children += QLatin1String("</withdrawTransactionsLinks>");
    appendCategoriesXml(children);
    appendImagesXml(children);
    appendTagsXml(children);
    return children;
}

QString ReconcileTransaction::objectDataXML() const
{
    XMLAttributes a = commonRecordAttributes(typeText());
    a.insert(a.begin() + 2, {QStringLiteral("account_gid"), xmlValue(accountGIDValue())});
    a.push_back({QStringLiteral("reconcileAmount"), xmlValue(reconcileAmount())});
    a.push_back({QStringLiteral("checkbookNumber"), xmlValue(checkbookNumber())});
    // An adjustment has no category lines in its record, so only images and tags follow the
    // attributes.
    return recordWith(a, recordChildren(Children::ImagesTags));
}

QString ReconcileTransaction::childListsRecord() const
{
    return childListsRecordWith(recordChildren(Children::ImagesTags));
}

QString TransferWithdrawTransaction::objectDataXML() const
{
    XMLAttributes a = commonRecordAttributes(typeText());
    // The giving leg's amount goes out without its sign: -100 is written as 100. The attribute is
    // found by its key and changed through the reference, so its place in the list stays the same
    // and the transaction's own amount is untouched.
    for (auto& [k, v] : a)
        if (k == QLatin1String("amount"))
            v = xmlValue(std::fabs(amount()));
    auto recipient = recipientAccount();
    // The three inserts depend on their order: each position assumes the one before it has been
    // filled, giving account_gid, to_account_gid, to_transaction_gid at indexes 2, 3 and 4.
    a.insert(a.begin() + 2, {QStringLiteral("account_gid"), xmlValue(accountGIDValue())});
    a.insert(a.begin() + 3, {QStringLiteral("to_account_gid"), otherGID(recipient)});
    a.insert(a.begin() + 4, {QStringLiteral("to_transaction_gid"), otherGID(recipientTransaction())});
    a.push_back({QStringLiteral("payeeName"), payeeNameValue()});
    a.push_back({QStringLiteral("status"), xmlValue(status())});
    a.push_back({QStringLiteral("checkbookNumber"), xmlValue(checkbookNumber())});
    a.push_back({QStringLiteral("isVoidCheque"), xmlValue(isVoidCheque())});
    // True only when desc equals the localised text built with the recipient's present name. A
    // desc made with another account name no longer matches and is recorded as not default;
    // without a recipient the answer is false.
    const bool isDefault = recipient && desc() == transferDefaultText("TRANSFER_TO_A", recipient->name());
    a.push_back({QStringLiteral("default_desc"), xmlValue(isDefault)});
    return recordWith(a, recordChildren(Children::LinesImagesTags));
}

QString TransferWithdrawTransaction::childListsRecord() const
{
    return childListsRecordWith(recordChildren(Children::LinesImagesTags));
}

void TransferWithdrawTransaction::log() const
{
    Transaction::log();
    auto r = recipientAccount();
    auto t = recipientTransaction<SyncObject>();
    logMessage("General", LogLevel::Info, "\trecipientAccount=%@,recipientTransaction=%@", r ? r->name() : QString(), t ? t->GID() : QString());
}

void TransferDepositTransaction::setLoanPrincipalCategoryResolver(std::function<std::shared_ptr<TLCategory>(const ManagedObject*)> resolver)
{
    // Replacing the resolver does not disturb a realAmount already running, which works on its own
    // copy. An empty function switches the loan rule off.
    std::lock_guard<std::mutex> lock(gLoanMutex);
    gLoanPrincipal = std::move(resolver);
}

double TransferDepositTransaction::realAmount() const
{
    // A voided leg moves no balance, a loan's included.
    if (isVoidCheque())
        return 0.0;
    // Copied under the lock and called after its release, so a resolver that comes back to
    // realAmount or to the setter cannot deadlock on this non-recursive mutex.
    std::function<std::shared_ptr<TLCategory>(const ManagedObject*)> resolver;
    {
        std::lock_guard<std::mutex> lock(gLoanMutex);
        resolver = gLoanPrincipal;
    }
    auto a = accountObject();
    // The entity name must match exactly. Without an account, an entity or a resolver, the leg
    // falls through to the base amount.
    if (a && resolver && a->entity() && a->entity()->name() == QLatin1String("LoanAccount")) {
        auto principal = resolver(a.get());
        // If amountOnCategory answers -400 for the principal category, 400 is counted, whatever
        // the leg's full amount. With no principal category the result is zero, not the full
        // amount.
        return principal ? std::fabs(amountOnCategory(principal)) : 0.0;
    }
    return Transaction::realAmount();
}

std::vector<QByteArray> TransferDepositTransaction::imagesDataArray() const
{
    // A linked sender leg decides alone: even when its list is empty, this leg's own images are
    // not consulted.
    if (auto s = senderTransaction())
        return s->imagesDataArray();
    return Transaction::imagesDataArray();
}

QString TransferDepositTransaction::objectDataXML() const
{
    XMLAttributes a = commonRecordAttributes(typeText());
    auto sender = senderAccount();
    a.insert(a.begin() + 2, {QStringLiteral("account_gid"), xmlValue(accountGIDValue())});
    // On this leg the "to_" attributes name the other side of the transfer, which is the sender.
    // Unlike the giving leg, the amount stays as commonRecordAttributes wrote it.
    a.insert(a.begin() + 3, {QStringLiteral("to_account_gid"), otherGID(sender)});
    a.insert(a.begin() + 4, {QStringLiteral("to_transaction_gid"), otherGID(senderTransaction())});
    a.push_back({QStringLiteral("payeeName"), payeeNameValue()});
    a.push_back({QStringLiteral("status"), xmlValue(status())});
    a.push_back({QStringLiteral("checkbookNumber"), xmlValue(checkbookNumber())});
    a.push_back({QStringLiteral("isVoidCheque"), xmlValue(isVoidCheque())});
    // The same test as on the giving leg, but with the "from" text and the sender's name, so each
    // leg judges its own description.
    const bool isDefault = sender && desc() == transferDefaultText("TRANSFER_FROM_A", sender->name());
    a.push_back({QStringLiteral("default_desc"), xmlValue(isDefault)});
    return recordWith(a, recordChildren(Children::LinesImagesTags));
}

QString TransferDepositTransaction::childListsRecord() const
{
    return childListsRecordWith(recordChildren(Children::LinesImagesTags));
}

void TransferDepositTransaction::log() const
{
    Transaction::log();
    auto s = senderAccount();
    auto t = senderTransaction<SyncObject>();
    logMessage("General", LogLevel::Info, "\tsenderAccount=%@,senderTransaction=%@", s ? s->name() : QString(), t ? t->GID() : QString());
}

QString TransferBudgetTransaction::objectDataXML() const
{
    XMLAttributes a = commonRecordAttributes(typeText());
    // Budgets take the place that account_gid has in the other kinds; this record adds no account.
    // A missing budget leaves its attribute empty.
    a.insert(a.begin() + 2, {QStringLiteral("budgetFrom_gid"), otherGID(budgetFrom())});
    a.insert(a.begin() + 3, {QStringLiteral("budgetTo_gid"), otherGID(budgetTo())});
    a.push_back({QStringLiteral("status"), xmlValue(status())});
    return recordWith(a, recordChildren(Children::ImagesTags));
}

QString TransferBudgetTransaction::childListsRecord() const
{
    return childListsRecordWith(recordChildren(Children::ImagesTags));
}
