// Matching due occurrences with transactions downloaded from a bank: taking
// them over for a skipped occurrence, or replacing one by the transfer an
// execution makes. Candidates come from a date-bounded query on the store.
#include "core/planning/TalloraManagerST.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/Logging.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/ScheduledTransactionHandler.h"

#include <cmath>

using namespace tallora_events;

namespace {

// A downloaded transaction stands for a payment up to three days away.
constexpr double kDateWindow = 259200;

// Compares the entity's own name exactly, and a transaction without an entity matches nothing. The
// take-over code relies on this to let through only plain withdrawals and deposits.
bool isEntity(const Transaction& t, const QString& name)
{
    return t.entity() && t.entity()->name() == name;
}

// Gives an empty string for a null payee, so callers can treat "no payee" and "payee without a
// name" alike and fall back on the other source.
QString payeeNameOf(const std::shared_ptr<Payee>& p)
{
    return p ? p->name() : QString();
}

using Images = std::vector<TalloraManager::TransactionImageSource>;

// Keeps the sorted order, so that an edited or newly made transaction receives the pictures in the
// order the downloaded one showed them.
Images imagesOf(const Transaction& t)
{
    Images out;
    for (const auto& image : t.sortedImagesArray())
        out.emplace_back(image);
    return out;
}

// The qualifying candidate nearest the date (ties: the earlier one, then the GID).
std::shared_ptr<Transaction> nearest(const std::vector<std::shared_ptr<Transaction>>& candidates, double amount, double tolerance,
                                     const Date& date)
{
    std::shared_ptr<Transaction> best;
    double bestDistance = 0;
    for (const auto& t : candidates) {
        const auto at = t->date();
        // Undated transactions cannot be placed in the window and are passed over. Both limits are
        // inclusive: a difference of exactly the tolerance, or of exactly three days, still
        // qualifies.
        if (!at || std::fabs(t->amount() - amount) > tolerance || std::fabs(at->timeIntervalSinceDate(date)) > kDateWindow)
            continue;
        const double distance = std::fabs(at->timeIntervalSinceDate(date));
        // The tie rules make the choice independent of the order in which the store returns rows.
        // For a payment due on the 10th, downloads of the 9th and the 11th are both 86400 seconds
        // away, and the one of the 9th wins. Two with the same date are settled by the smaller
        // GID.
        if (!best || distance < bestDistance ||
            (distance == bestDistance && (*at < *best->date() || (*at == *best->date() && t->GID() < best->GID())))) {
            best = t;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

// Half of the currency's smallest unit, so amounts that differ only by rounding match while
// neighbouring amounts do not. Two decimal digits give 1 / (2 * 100) = 0.005, and a currency
// without decimals gives 0.5.
double TalloraManagerST::amountTolerance(const QString& currencyName)
{
    return 1.0 / (2.0 * std::pow(10.0, CurrenciesHelper::numberOfDigitsForCurrencyCode(currencyName)));
}

// Collects the downloaded transactions of one account around a date, without looking at amounts;
// nearest() narrows them down afterwards. No manager, no context or a null account gives an empty
// list, which callers read as "no match".
std::vector<std::shared_ptr<Transaction>> TalloraManagerST::downloadedCandidates(const std::shared_ptr<TLAccount>& account,
                                                                                 const Date& date, bool skipLinked)
{
    std::vector<std::shared_ptr<Transaction>> out;
    TalloraManager* fm = TalloraManager::existingSharedManager();
    ManagedObjectContext* context = fm && fm->dataAccessor() ? fm->dataAccessor()->managedObjectContext() : nullptr;
    if (!context || !account)
        return out;
    using P = Predicate;
    // The bounds are the same three days to either side that nearest() applies, so the store does
    // not load the whole account. Changing the window in one place only would either lose matches
    // here or load rows that are then thrown away.
    P p = P::compare(QStringLiteral("account"), P::Eq, account) &&
          P::compare(QStringLiteral("date"), P::Ge, Date(date.timeIntervalSince1970() - kDateWindow)) &&
          P::compare(QStringLiteral("date"), P::Le, Date(date.timeIntervalSince1970() + kDateWindow));
    Error error;
    const auto rows = context->executeFetchRequest(FetchRequest(Transaction::entityName(), p), &error);
    // A failed query is logged but does not stop the caller: whatever rows came back are still
    // filtered, and an empty result counts as no match.
    if (!error.domain.isEmpty())
        logMessage("ST", LogLevel::Error, "Downloaded transactions not read: %@", error.message);
    for (const auto& o : rows) {
        auto t = std::dynamic_pointer_cast<Transaction>(o);
        // These conditions are tested on the loaded objects rather than in the query. A
        // transaction already marked deleted must not be matched again, and one entered by hand is
        // no bank download.
        if (!t || t->isDeleted() || !t->isOnlineTransaction())
            continue;
        // A filled GID means the transaction has already settled an occurrence. Leaving it out
        // keeps one bank payment from settling two occurrences that lie within three days of each
        // other.
        if (skipLinked && !t->autoSkipLinkedScheduledTransactionGID().isEmpty())
            continue;
        out.push_back(std::move(t));
    }
    return out;
}

// Finds the single best match, or null. The amount must lie within amountDelta; the date is held
// to the fixed three-day window of nearest().
std::shared_ptr<Transaction> TalloraManagerST::findOBTransactionDuplicateInAccount(const std::shared_ptr<TLAccount>& account, double amount,
                                                                                   double amountDelta, const Date& date,
                                                                                   double /*dateDelta*/, bool skipSTLinkedTransactions)
{
    return nearest(downloadedCandidates(account, date, skipSTLinkedTransactions), amount, amountDelta, date);
}

// Returns an empty list for no match, one transaction for a plain occurrence, and two for a
// transfer, source side first. A transfer matches only if both sides are found, so a
// half-downloaded one is reported as no match and nothing is taken over.
std::vector<std::shared_ptr<Transaction>> TalloraManagerST::findOBTransactionDuplicateForSkippedScheduledTransaction(
    const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    if (!s || !s->isAllAccountsOB())
        return {};
    auto account = s->account();
    const Date date = s->date();
    auto c = findOBTransactionDuplicateInAccount(account, s->amount(), amountTolerance(account->currencyName()), date, kDateWindow, true);
    if (!c)
        return {};
    auto recipient = s->recipientAccountOrNone();
    if (!recipient)
        return {c};
    // The rate turns an amount in the schedule's currency into the recipient's. Without it the
    // amount to look for on the other side is unknown, so the transfer counts as unmatched.
    const auto rate = CurrencyConverter::convertCurrency(recipient->currencyName(), s->currencyName(), 1.0);
    if (!rate)
        return {};
    // The recipient sees the opposite sign. A scheduled amount of -100 at a rate of 0.9 is
    // searched as -100 in the source account and as -(-100 * 0.9) = 90 here.
    auto d = findOBTransactionDuplicateInAccount(recipient, -(s->amount() * *rate), amountTolerance(recipient->currencyName()), date,
                                                 kDateWindow, true);
    if (!d)
        return {};
    return {c, d};
}

// Makes downloaded transactions stand for an occurrence and returns whether that worked. It does
// not book the occurrence: the caller does so on true, and on false it executes the occurrence
// instead. An empty list also returns true, so the caller tests for matches first.
bool TalloraManagerST::updateOBDuplicatesTransactions(const std::vector<std::shared_ptr<Transaction>>& list,
                                                      const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    TalloraManager* fm = TalloraManager::existingSharedManager();
    if (!fm || !s)
        return false;
    const bool sHasCategories = !s->categoriesArray().empty();
    const bool sHasTags = !s->tags().empty();

    // A transfer pair: one downloaded withdrawal and one downloaded deposit become one transfer.
    if (list.size() == 2) {
        // The two are told apart by kind and not by position. If they are not one withdrawal and
        // one deposit, the code falls through to the loops below, which treat them one by one.
        std::shared_ptr<Transaction> w, p;
        for (const auto& t : list) {
            if (t && isEntity(*t, WithdrawTransaction::entityName()))
                w = t;
            else if (t && isEntity(*t, DepositTransaction::entityName()))
                p = t;
        }
        if (w && p) {
            auto from = w->account();
            auto to = p->account();
            if (!from || !to)
                return false;
            const bool toLoan = std::dynamic_pointer_cast<LoanAccount>(to) != nullptr;
            std::vector<std::shared_ptr<TLCategory>> categories;
            std::vector<double> money;
            // Categories set on the schedule win. Those of the bank's withdrawal are used only
            // when the money goes to a loan account; another transfer without scheduled categories
            // stays without any.
            if (sHasCategories) {
                categories = s->categoriesArray();
                money = s->categoriesMoneyArray();
            } else if (toLoan) {
                categories = w->categoriesArray();
                money = w->negativeCategoriesMoneyArray();
            }
            const auto rate = CurrencyConverter::convertCurrency(to->currencyName(), from->currencyName(), 1.0);
            QString payeeName;
            if (toLoan) {
                const QString own = payeeNameOf(s->payee());
                payeeName = own.isEmpty() ? payeeNameOf(w->payee()) : own;
            }
            // The transfer takes its date and amount from the schedule, with the sign turned: a
            // scheduled -100 is passed as 100. The single edits further down keep the bank's date
            // and amount instead.
            const Date date = s->date();
            Error error;
            // Made first: should it fail, both downloaded transactions stay as they were.
            auto transfer = fm->createTransferTransaction({.fromAccount = from,
                                                           .toAccount = to,
                                                           .description = s->desc().isEmpty() ? w->desc() : s->desc(),
                                                           .notes = s->notes().isEmpty() ? w->notes() : s->notes(),
                                                           .amount = -s->amount(),
                                                           .exchangeRate = rate,
                                                           .fee = s->fee(),
                                                           .date = date,
                                                           .receiveDate = date,
                                                           .categories = categories,
                                                           .categoriesMoney = money,
                                                           .payeeName = payeeName,
                                                           .images = imagesOf(*w),
                                                           .checkbookNumber = w->checkbookNumber(),
                                                           .tagsNames = sHasTags ? s->tagsNames() : w->tagsNames()},
                                                          &error);
            if (!transfer) {
                logMessage("ST", LogLevel::Error, "Downloaded transfer of %@ not taken over: %@", s->GID(), error.message);
                return false;
            }
            // Both halves carry the schedule's GID, because downloadedCandidates() looks at each
            // account separately and tests this mark on each transaction it finds.
            transfer->setAutoSkipLinkedScheduledTransactionGID(s->GID());
            if (auto incoming = transfer->recipientTransaction())
                incoming->setAutoSkipLinkedScheduledTransactionGID(s->GID());
            // The new transfer now represents both movements, so leaving either download in place
            // would count its amount twice.
            fm->deleteTransaction(w);
            fm->deleteTransaction(p);
            return true;
        }
    }

    // Every kind is checked before anything changes.
    for (const auto& t : list) {
        // Returning false makes the caller execute the occurrence. Had an earlier entry of the
        // list been edited and linked by then, the same payment would be in the books twice.
        if (!t || !(isEntity(*t, WithdrawTransaction::entityName()) || isEntity(*t, DepositTransaction::entityName()))) {
            logMessage("ST", LogLevel::Info, "Downloaded transactions of %@ not taken over: a transaction of another kind", s->GID());
            return false;
        }
    }
    for (const auto& t : list) {
        auto account = t->account();
        // Texts, payee and tags of the schedule win when they are set, and the bank's values fill
        // the gaps. Amounts, currency, fee and check number stay as downloaded.
        const QString desc = s->desc().isEmpty() ? t->desc() : s->desc();
        const QString own = payeeNameOf(s->payee());
        const QString payeeName = own.isEmpty() ? payeeNameOf(t->payee()) : own;
        const QString notes = s->notes().isEmpty() ? t->notes() : s->notes();
        const QStringList tagsNames = sHasTags ? s->tagsNames() : t->tagsNames();
        // The day the bank booked the payment is kept; the scheduled date only helps out when the
        // download has none.
        const Date date = t->date().value_or(s->date());
        std::shared_ptr<Transaction> edited;
        if (isEntity(*t, DepositTransaction::entityName())) {
            edited = fm->editDepositTransaction(t, {.account = account,
                                                    .description = desc,
                                                    .payeeName = payeeName,
                                                    .originalCurrency = t->originalCurrency(),
                                                    .originalExchangeRate = t->originalExchangeRate(),
                                                    .originalAmount = t->originalAmount(),
                                                    .amount = t->amount(),
                                                    .fee = t->fee(),
                                                    .date = date,
                                                    .categories = sHasCategories ? s->categoriesArray() : t->categoriesArray(),
                                                    .categoriesMoney = sHasCategories ? s->categoriesMoneyArray() : t->categoriesMoneyArray(),
                                                    .checkbookNumber = t->checkbookNumber(),
                                                    .images = imagesOf(*t),
                                                    .notes = notes,
                                                    .tagsNames = tagsNames,
                                                    .investmentSymbol = t->investmentSymbol()});
        } else {
            // The withdrawal edit expects amounts with the sign turned, unlike the deposit edit
            // above: a stored -25 is passed as 25. Dropping the minus would turn the expense
            // around.
            edited = fm->editWithdrawTransaction(
                t, {.account = account,
                    .description = desc,
                    .payeeName = payeeName,
                    .originalCurrency = t->originalCurrency(),
                    .originalExchangeRate = t->originalExchangeRate(),
                    .originalAmount = -t->originalAmount(),
                    .amount = -t->amount(),
                    .amountCurrency = account ? account->currencyName() : QString(),
                    .fee = t->fee(),
                    .date = date,
                    .categories = sHasCategories ? s->categoriesArray() : t->categoriesArray(),
                    .categoriesMoney = sHasCategories ? s->categoriesMoneyArray() : t->negativeCategoriesMoneyArray(),
                    .checkbookNumber = t->checkbookNumber(),
                    .images = imagesOf(*t),
                    .notes = notes,
                    .tagsNames = tagsNames,
                    .investmentSymbol = t->investmentSymbol()});
        }
        // When the edit returns nothing, the downloaded transaction itself gets the link, so it
        // still counts as used for this occurrence.
        auto target = edited ? edited : t;
        target->saveObjectDataXML();
        target->setAutoSkipLinkedScheduledTransactionGID(s->GID());
        fm->postNotificationName(TransactionChanged, target);
    }
    return true;
}

// Removes the download that the transfer about to be made will replace. The rate must lead from
// the schedule's currency to the recipient's, and s must not be null. Finding no match is normal
// and changes nothing.
void TalloraManagerST::deleteDownloadedTransferMatch(const std::shared_ptr<ScheduledTransactionHandler>& s, double rate)
{
    TalloraManager* fm = TalloraManager::existingSharedManager();
    auto account = s->account();
    auto recipient = s->recipientAccountOrNone();
    if (!fm || !account)
        return;
    // Only one side is searched: the source if it is an online account, otherwise the recipient.
    // With both online, a download on the recipient's side is left alone.
    const bool sourceSide = account->isOnlineAccount();
    auto side = sourceSide ? account : recipient;
    if (!side)
        return;
    // An amount of -200 at a rate of 1.25 is looked for as -200 on the source side, or as 250 on
    // the recipient's side.
    const double target = sourceSide ? s->amount() : -(s->amount() * rate);
    auto match = nearest(downloadedCandidates(side, s->date(), true), target, amountTolerance(side->currencyName()), s->date());
    if (!match)
        return;
    // The screens hear of the deletion even during execute-all.
    const bool wasOff = fm->isExternalNotificationsDisabled();
    // Only a pause found here is put back afterwards. A batch thus stays silent for its remaining
    // occurrences, and a call outside a batch leaves notifications on.
    if (wasOff)
        fm->enableExternalNotifications();
    fm->deleteTransaction(match);
    if (wasOff)
        fm->disableExternalNotifications();
}
