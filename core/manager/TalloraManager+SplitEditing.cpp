// Edits that may recreate a transaction: the split edits (one account or
// several), the budget-transfer edit, and the conversion of an income into a
// refund of an expense. A recreated transaction is a new object with a new GID.
#include "core/manager/TalloraManager.h"

#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TransactionEditingSupport.h"
#include "core/model/Account.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"

#include <cmath>

using namespace tallora_events;
using namespace transaction_editing;

namespace {

// The content of a receipt: its file, read now, because the file goes with
// the old transaction. A receipt whose file is not here gives nothing.
QByteArray receiptContent(const std::shared_ptr<Image>& image)
{
    // A missing picture gives an empty array, not a skipped entry, so each image still takes its
    // place in the list.
    return image->hasPicture() ? image->imageData() : QByteArray();
}

// Images of a transaction about to be deleted, taken as data so that the new
// transaction gets copies of its own.
std::vector<TalloraManager::TransactionImageSource> asData(const std::vector<TalloraManager::TransactionImageSource>& images)
{
    // Has to run before the old transaction is deleted. Image objects become bytes, null image
    // pointers are dropped, and sources that are not image objects pass through as they are. Given
    // an image, a null pointer and raw bytes, the result holds two entries, in the same order.
    std::vector<TalloraManager::TransactionImageSource> out;
    for (const auto& source : images) {
        if (const auto* image = std::get_if<std::shared_ptr<Image>>(&source)) {
            if (*image)
                out.emplace_back(receiptContent(*image));
        } else {
            out.push_back(source);
        }
    }
    return out;
}

// Reads the receipts straight from the transaction, for the conversion to a refund, where the
// caller gives no image list. The order of sortedImagesArray is kept.
std::vector<TalloraManager::TransactionImageSource> imagesOf(const std::shared_ptr<Transaction>& transaction)
{
    std::vector<TalloraManager::TransactionImageSource> out;
    for (const auto& image : transaction->sortedImagesArray())
        out.emplace_back(receiptContent(image));
    return out;
}

// Vectors of pointers to different classes do not convert into each other, even when the pointers
// do, so a new vector is built element by element. The objects are shared, not copied.
template <typename T>
std::vector<std::shared_ptr<Transaction>> asTransactions(const std::vector<std::shared_ptr<T>>& items)
{
    return std::vector<std::shared_ptr<Transaction>>(items.begin(), items.end());
}

using ImageSources = std::vector<TalloraManager::TransactionImageSource>;

// The same fields with other images (copies of the old transaction's).
TransactionFields withImages(TransactionFields fields, const ImageSources& images)
{
    // The fields arrive by value, so the caller's own set keeps its images. The edits below rely
    // on this: their fields are constant and several callbacks read them.
    fields.images = images;
    return fields;
}

// The fields of a split over one account, as that account's own
// transaction; keepAmountCurrency false drops the currency the amount was
// given in (only an expense edit converts from it).
TransactionFields inOneAccount(const TransactionFields& split, const ImageSources& images, bool keepAmountCurrency = true)
{
    TransactionFields fields = withImages(split, images);
    // front needs at least one account; editSplit turns away an empty list before any callback
    // gets here. Clearing the account list and its shares leaves amount as the only sum. For
    // accounts A with share 50 and amount 50, the result has account A, amount 50 and no shares.
    fields.account = split.accounts.front();
    fields.accounts.clear();
    fields.accountsMoney.clear();
    if (!keepAmountCurrency)
        fields.amountCurrency.clear();
    return fields;
}

// A transaction remade in one account as another kind: the old one goes and
// the new one gets copies of its receipts; one save. Without an account the
// old one is not given up.
template <typename MakeOne>
std::vector<std::shared_ptr<Transaction>> remakeInOneAccount(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction,
                                                             const std::shared_ptr<TLAccount>& account, const ImageSources& images,
                                                             MakeOne makeOne)
{
    // Tested before anything is deleted, because the deletion comes ahead of the creation here.
    if (!account)
        return {};
    // The scope spans the deletion and the creation, so neither saves on its own; it ends when the
    // function returns. The receipts are read into copies before the deletion, since their files
    // go with the old transaction.
    SavingScope scope(facade);
    const auto copies = asData(images);
    facade.deleteTransactionWithBalanceRecalculation(transaction);
    std::shared_ptr<Transaction> created = makeOne(copies);
    // A null result is turned into an empty vector, so the list holds either one real transaction
    // or nothing.
    return created ? std::vector<std::shared_ptr<Transaction>>{created} : std::vector<std::shared_ptr<Transaction>>{};
}

// A transaction remade over several accounts: the new ones are made first,
// so that when a share cannot be converted nothing is made and the old one
// stays; then `adopt` hands over what pointed at the old one, and it goes.
// One save.
template <typename MakeMany, typename Adopt>
std::vector<std::shared_ptr<Transaction>> remakeOverAccounts(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction,
                                                             const ImageSources& images, MakeMany makeMany, Adopt adopt)
{
    // The order matters: copy the receipts, create, hand over, delete. Creating first leaves the
    // old transaction intact on failure, and adopting before the deletion lets the links move
    // while both objects exist. The early return on an empty result happens before either adopt or
    // the deletion.
    SavingScope scope(facade);
    const auto copies = asData(images);
    auto created = makeMany(copies);
    if (created.empty())
        return {};
    // The first new transaction alone inherits what pointed at the old one, even when there are
    // several.
    adopt(created.front());
    facade.deleteTransactionWithBalanceRecalculation(transaction);
    return asTransactions(created);
}

// A split edit of one kind: over one account a transaction of that kind is
// edited in place and one of another kind is remade; over several accounts
// it is remade as one transaction an account.
template <typename SameKind, typename EditInPlace, typename MakeOne, typename MakeMany, typename Adopt>
std::vector<std::shared_ptr<Transaction>> editSplit(TalloraManager& facade, const std::shared_ptr<Transaction>& transaction,
                                                    const TransactionFields& f, SameKind sameKind, EditInPlace editInPlace,
                                                    MakeOne makeOne, MakeMany makeMany, Adopt adopt)
{
    // A transaction that is no longer live, or a list without accounts, gives an empty result and
    // changes nothing.
    if (!isLive(transaction) || f.accounts.empty())
        return {};
    // The count of accounts decides first, the kind second. An expense edited as an expense over
    // account A is changed in place and keeps its GID; an income edited as an expense over A is
    // remade. Over A and B both are remade, the expense too, so callers must go on with the
    // returned objects and not with the one they passed in.
    if (f.accounts.size() == 1) {
        if (sameKind(transaction))
            return editInPlace();
        return remakeInOneAccount(facade, transaction, f.accounts.front(), f.images, makeOne);
    }
    return remakeOverAccounts(facade, transaction, f.images, makeMany, adopt);
}

// The fields of a split edit from the arguments of its long form, which
// the expense, the income and the refund share.
TransactionFields splitFields(const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney,
                              const QString& description, const QString& payeeName, const QString& originalCurrency,
                              std::optional<double> originalExchangeRate, double originalAmount, double amount,
                              const QString& amountCurrency, double fee, const Date& date,
                              const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
                              const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes,
                              const QStringList& tagsNames, const QString& investmentSymbol)
{
    // Designated initializers must follow the order in which TransactionFields declares its
    // members, so a reordering there has to be repeated here. Members not named keep their
    // defaults: account is filled in later by inOneAccount, and withdrawTransaction by the refund
    // edit.
    return {.description = description,
            .payeeName = payeeName,
            .originalCurrency = originalCurrency,
            .originalExchangeRate = originalExchangeRate,
            .originalAmount = originalAmount,
            .amount = amount,
            .amountCurrency = amountCurrency,
            .fee = fee,
            .date = date,
            .categories = categories,
            .categoriesMoney = categoriesMoney,
            .checkbookNumber = checkbookNumber,
            .images = images,
            .notes = notes,
            .tagsNames = tagsNames,
            .investmentSymbol = investmentSymbol,
            .accounts = accounts,
            .accountsMoney = accountsMoney};
}

} // namespace

// Long form of the edit: it only packs the arguments into fields and calls the form below, so
// behaviour is changed there.
std::vector<std::shared_ptr<Transaction>> TalloraManager::editSplitedWithdrawTransaction(
    const std::shared_ptr<Transaction>& transaction, const std::vector<std::shared_ptr<TLAccount>>& accounts,
    const std::vector<double>& accountsMoney, const QString& description, const QString& payeeName, const QString& originalCurrency,
    std::optional<double> originalExchangeRate, double originalAmount, double amount, const QString& amountCurrency, double fee,
    const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
    const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes, const QStringList& tagsNames,
    const QString& investmentSymbol, Error* error)
{
    return editSplitedWithdrawTransaction(transaction,
                                         splitFields(accounts, accountsMoney, description, payeeName, originalCurrency, originalExchangeRate,
                                                     originalAmount, amount, amountCurrency, fee, date, categories, categoriesMoney,
                                                     checkbookNumber, images, notes, tagsNames, investmentSymbol),
                                         error);
}

// Supplies the expense's own steps to editSplit. The error pointer reaches only the creation over
// several accounts; the edit in place and the remake in one account report nothing through it. The
// callbacks capture by reference, which holds because editSplit runs them before it returns and
// does not keep them.
std::vector<std::shared_ptr<Transaction>> TalloraManager::editSplitedWithdrawTransaction(const std::shared_ptr<Transaction>& transaction,
                                                                                         const TransactionFields& f, Error* error)
{
    return editSplit(
        *this, transaction, f, isExactly<WithdrawTransaction, Transaction>,
        [&] { return std::vector<std::shared_ptr<Transaction>>{editWithdrawTransaction(transaction, inOneAccount(f, f.images))}; },
        [&](const ImageSources& copies) { return createWithdrawTransaction(inOneAccount(f, copies, false)); },
        [&](const ImageSources& copies) { return createSplitedWithdrawTransaction(withImages(f, copies), error); },
        [&](const std::shared_ptr<Transaction>& first) {
            // Refunds of the old expense now refund the first new one.
            auto old = std::dynamic_pointer_cast<WithdrawTransaction>(transaction);
            // Only an old transaction that is itself an expense can have refunds to hand over. The
            // cast alone does not settle it; the exact kind is asked for as well, matching the
            // test that chooses the edit in place.
            if (!old || !isExactly<WithdrawTransaction>(transaction))
                return;
            // The static cast rests on the creation callback just above, which makes expenses; a
            // callback making another kind would break it.
            auto adopter = std::static_pointer_cast<WithdrawTransaction>(first);
            // Runs before the old expense is deleted, so by then its refund links already name the
            // new one. If an expense with two refunds is split over accounts A and B, both refunds
            // end up on the first transaction created and none on the second.
            for (const auto& link : old->refundTransactionsLinks()) {
                link->setWithdrawTransaction(adopter);
                // The refund itself keeps its fields, but what it refunds has changed, so its
                // observers are told. A link without a refund is moved silently.
                if (auto refund = link->refundTransaction())
                    postNotificationName(TransactionChanged, refund);
            }
        });
}

// Long form of the income edit, packed the same way as the expense one.
std::vector<std::shared_ptr<Transaction>> TalloraManager::editSplitedDepositTransaction(
    const std::shared_ptr<Transaction>& transaction, const std::vector<std::shared_ptr<TLAccount>>& accounts,
    const std::vector<double>& accountsMoney, const QString& description, const QString& payeeName, const QString& originalCurrency,
    std::optional<double> originalExchangeRate, double originalAmount, double amount, const QString& amountCurrency, double fee,
    const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney,
    const QString& checkbookNumber, const std::vector<TransactionImageSource>& images, const QString& notes, const QStringList& tagsNames,
    const QString& investmentSymbol, Error* error)
{
    return editSplitedDepositTransaction(transaction,
                                         splitFields(accounts, accountsMoney, description, payeeName, originalCurrency, originalExchangeRate,
                                                     originalAmount, amount, amountCurrency, fee, date, categories, categoriesMoney,
                                                     checkbookNumber, images, notes, tagsNames, investmentSymbol),
                                         error);
}

// Takes the same route as the expense edit with two differences: the currency of the amount is
// dropped even for the edit in place, and the last callback is empty because this edit hands
// nothing over from the old transaction.
std::vector<std::shared_ptr<Transaction>> TalloraManager::editSplitedDepositTransaction(const std::shared_ptr<Transaction>& transaction,
                                                                                        const TransactionFields& f, Error* error)
{
    return editSplit(
        *this, transaction, f, isExactly<DepositTransaction, Transaction>,
        [&] { return std::vector<std::shared_ptr<Transaction>>{editDepositTransaction(transaction, inOneAccount(f, f.images, false))}; },
        [&](const ImageSources& copies) { return createDepositTransaction(inOneAccount(f, copies, false)); },
        [&](const ImageSources& copies) { return createSplitedDepositTransaction(withImages(f, copies), error); },
        [](const std::shared_ptr<Transaction>&) {});
}

std::vector<std::shared_ptr<Transaction>> TalloraManager::editSplitedRefundTransaction(
    const std::shared_ptr<Transaction>& transaction, const std::shared_ptr<WithdrawTransaction>& withdrawTransaction,
    const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<double>& accountsMoney, const QString& description,
    const QString& payeeName, const QString& originalCurrency, std::optional<double> originalExchangeRate, double originalAmount,
    double amount, const QString& amountCurrency, double fee, const Date& date, const std::vector<std::shared_ptr<TLCategory>>& categories,
    const std::vector<double>& categoriesMoney, const QString& checkbookNumber, const std::vector<TransactionImageSource>& images,
    const QString& notes, const QStringList& tagsNames, const QString& investmentSymbol, Error* error)
{
    TransactionFields f = splitFields(accounts, accountsMoney, description, payeeName, originalCurrency, originalExchangeRate, originalAmount,
                                      amount, amountCurrency, fee, date, categories, categoriesMoney, checkbookNumber, images, notes,
                                      tagsNames, investmentSymbol);
    // The refunded expense is not among the arguments splitFields takes, as the expense and income
    // edits have none, so it is added afterwards. It then travels with the fields through every
    // path, since withImages and inOneAccount copy it along.
    f.withdrawTransaction = withdrawTransaction;
    return editSplitedRefundTransaction(transaction, f, error);
}

std::vector<std::shared_ptr<Transaction>> TalloraManager::editSplitedRefundTransaction(const std::shared_ptr<Transaction>& transaction,
                                                                                       const TransactionFields& f, Error* error)
{
    // Another kind becomes a refund: edited in place it would keep its kind
    // with a refund's sign.
    return editSplit(
        *this, transaction, f, [](const std::shared_ptr<Transaction>& t) { return bool(std::dynamic_pointer_cast<RefundTransaction>(t)); },
        [&] {
            // A failed edit in place gives a null pointer, which becomes an empty vector here, so
            // callers can test for failure by emptiness alone.
            auto edited = editRefundTransaction(transaction, inOneAccount(f, f.images, false));
            return edited ? std::vector<std::shared_ptr<Transaction>>{edited} : std::vector<std::shared_ptr<Transaction>>{};
        },
        [&](const ImageSources& copies) { return createRefundTransaction(inOneAccount(f, copies, false)); },
        [&](const ImageSources& copies) { return createSplitedRefundTransaction(withImages(f, copies), error); },
        [](const std::shared_ptr<Transaction>&) {});
}

// Creates a refund of the expense from the income's data, then deletes the income and carries its
// reconciled flag and status over. The income goes only once the refund exists, so a failed
// creation leaves it in place and returns null.
std::shared_ptr<RefundTransaction> TalloraManager::convertDepositTransactionToRefund(const std::shared_ptr<Transaction>& deposit,
                                                                                     const std::shared_ptr<WithdrawTransaction>& withdraw)
{
    if (!isLive(deposit) || !isLive(withdraw))
        return nullptr;
    // Status and flag are read up front, because the income has been deleted by the time the
    // status is compared.
    const qint64 status = deposit->status();
    const bool reconciled = deposit->reconciled();
    // The expense's split scaled to the income's amount.
    std::vector<double> scaled;
    // Each category keeps its proportion of the expense, and the sign comes from the income's
    // amount. An expense of -100 split as -60 and -40, with an income of 50, gives 0.6 * 50 = 30
    // and 0.4 * 50 = 20, which add up to 50 again. An expense of 0 has no proportions, so each
    // share becomes 0 and the division is avoided.
    const double base = withdraw->amount();
    for (double m : withdraw->categoriesMoneyArray())
        scaled.push_back(base == 0 ? 0.0 : std::fabs(m / base) * deposit->amount());
    // The income's tags come first, then the expense's. A tag present on both appears twice in the
    // list passed on.
    QStringList tags = deposit->tagsNames();
    tags += withdraw->tagsNames();
    // A rate of 0 stands for no rate and is passed on as nullopt, not as a number.
    const double rate = deposit->originalExchangeRate();

    // Keeps the steps up to enableDataSaving from saving one by one. Nothing in between may return
    // early, or saving would stay switched off; this is why failure is handled by the if and not
    // by a return.
    disableDataSaving();
    // Only the categories and their scaled shares come from the expense, along with its tags; the
    // account, payee, amounts, fee, notes and receipts are the income's. An income without a date
    // gets the current one. The receipts are read here, while the income still exists.
    auto refund = createRefundTransactionForAccount(deposit->account(), withdraw, deposit->desc(), deposit->payeeNameValue(),
                                                    deposit->originalCurrency(), rate != 0 ? std::optional<double>(rate) : std::nullopt,
                                                    deposit->originalAmount(), deposit->amount(), deposit->fee(),
                                                    deposit->date().value_or(Date::now()), withdraw->categoriesArray(), scaled,
                                                    deposit->checkbookNumber(), imagesOf(deposit), deposit->notes(), tags,
                                                    deposit->investmentSymbol());
    if (refund) {
        // setTransactionReconciled is given no target value, so it is called only when the two
        // flags differ.
        if (refund->reconciled() != reconciled)
            setTransactionReconciled(refund);
        // The choice follows the status read at the start: a cleared income is deleted with a
        // balance recalculation, any other without one.
        if (status == TransactionStatus::Cleared)
            deleteTransactionWithBalanceRecalculation(deposit);
        else
            deleteTransaction(deposit);
        // Brings the refund to the income's status after the income is gone. Cleared leads to
        // clearTransaction and any other value to unclearTransaction; if the two already agree,
        // neither runs.
        if (refund->status() != status) {
            if (status == TransactionStatus::Cleared)
                clearTransaction(refund);
            else
                unclearTransaction(refund);
        }
    }
    enableDataSaving();
    saveData();
    return refund;
}

// Changes the transfer in place if both budgets are the same objects and the new date falls in the
// same period of each. Otherwise it deletes the transfer and creates a new one, so callers must
// use the returned pointer. Null means a transfer that is not live, a failed save in place or a
// failed creation.
std::shared_ptr<TransferBudgetTransaction> TalloraManager::editTransferBudgetTransaction(
    const std::shared_ptr<TransferBudgetTransaction>& transaction, const std::shared_ptr<Budget>& fromBudget,
    const std::shared_ptr<Budget>& toBudget, const QString& description, const QString& notes, double amount, double exchangeRate,
    double fee, const Date& date, const std::vector<TransactionImageSource>& images, const QStringList& tagsNames)
{
    if (!isLive(transaction))
        return nullptr;
    // Comes before the setters below, while the transfer still holds its old values.
    transaction->saveObjectDataXML();
    // The transfer stays in place only while it stays in the same periods of
    // both budgets.
    bool samePeriods = true;
    const OptionalDate oldDate = transaction->date();
    // Periods are looked up only when the date moves; with an unchanged date samePeriods stays
    // true.
    if (!oldDate || oldDate->timeIntervalSince1970() != date.timeIntervalSince1970()) {
        auto budgets = FacadeSubsystems::budgets();
        auto samePeriod = [&](const std::shared_ptr<Budget>& budget) {
            // With no budget on that side, or no budgets subsystem to ask, there is no period to
            // leave, so that side does not force a new transfer.
            if (!budgets || !budget)
                return true;
            // A transfer without an old date compares the new date with itself and so counts as
            // staying. With a monthly budget starting on the 1st, moving from 10 March to 20 March
            // keeps the period number, and moving to 2 April changes it.
            return budgets->periodNumberForDate(budget, oldDate.value_or(date)) == budgets->periodNumberForDate(budget, date);
        };
        // Asks the transfer's current budgets, not the new ones; a change of budget is caught
        // separately by the comparison below.
        samePeriods = samePeriod(transaction->budgetFrom()) && samePeriod(transaction->budgetTo());
    }
    if (fromBudget == transaction->budgetFrom() && toBudget == transaction->budgetTo() && samePeriods) {
        transaction->setAmount(amount);
        transaction->setDesc(description);
        transaction->setDate(date);
        transaction->setNotes(notes);
        transaction->setFee(fee);
        transaction->setBudgetFrom(fromBudget);
        transaction->setBudgetTo(toBudget);
        transaction->setCurrencyExchangeRate(exchangeRate);
        // The transfer survives here, so the images are handed over as given, without first being
        // turned into data as on the path below.
        replaceImages(*this, images, transaction);
        setTagsNames(tagsNames, transaction, true);
        postNotificationName(TransactionChanged, transaction);
        // The event has already gone out when the save is tried, so a null result means the save
        // failed, not that the object was left unchanged.
        return saveData() ? transaction : nullptr;
    }
    // Same order as in remakeInOneAccount: the receipts are copied before the deletion, and the
    // scope covers both the deletion and the creation.
    SavingScope scope(*this);
    const auto copies = asData(images);
    deleteTransactionWithBalanceRecalculation(transaction);
    return createTransferTransactionFromBudget(fromBudget, toBudget, description, notes, amount, exchangeRate, fee, date, copies,
                                               tagsNames);
}

std::shared_ptr<TransferBudgetTransaction> TalloraManager::editTransferBudgetTransaction(
    const std::shared_ptr<TransferBudgetTransaction>& transaction, const BudgetTransferFields& f)
{
    // Tested here as well as in the long form, because the current exchange rate is read from the
    // transfer before the long form is entered.
    if (!isLive(transaction))
        return nullptr;
    // A missing exchange rate means the transfer keeps the one it has: with a current rate of 1.25
    // and none given, 1.25 is passed on. A rate given as 0 is still a given rate and replaces it.
    return editTransferBudgetTransaction(transaction, f.fromBudget, f.toBudget, f.description, f.notes, f.amount,
                                         f.exchangeRate.value_or(transaction->currencyExchangeRate()), f.fee, f.date, f.images, f.tagsNames);
}
