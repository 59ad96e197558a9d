/*
 * Fills the report's record objects from stored entities and answers the few questions for which a
 * record goes back to the store. copyDataFromTransaction() reads the entity field by field, has
 * its category assignments turned into CategoryDTO records, and then adds what belongs to one kind
 * of transaction. Filling a row does not use the facade, whereas account() and
 * isSplitTransactionReturnFullAmount() look up the GIDs kept in the row through it, so their
 * answers depend on the stored data at the time of the call. The chart classes at the end build
 * trees of series and walk them parent first.
 */
#include "core/reports/ReportRecords.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

// ---------------------------------------------------------------------------
// CategoryDTO

std::shared_ptr<CategoryDTO> CategoryDTO::initWithCategory(const std::shared_ptr<TLCategory>& category)
{
    // A null category gives a record without identifier and with null names, not a null pointer,
    // so the list builders below return one record per input, in the same order.
    auto dto = std::make_shared<CategoryDTO>();
    if (category) {
        dto->managedObjectID = category->objectID();
        dto->name = category->name();
        dto->fullName = category->fullName();
    }
    return dto;
}

std::shared_ptr<CategoryDTO> CategoryDTO::initWithCategoryAssignment(const std::shared_ptr<CategoryAssigment>& assignment)
{
    auto dto = initWithCategory(assignment ? assignment->category() : nullptr);
    // Without an assignment the amount stays absent, which is not the same as zero.
    if (assignment)
        dto->amount = assignment->amount();
    return dto;
}

std::vector<CategoryDTOPtr> CategoryDTO::categoriesDTOFromCategories(const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    std::vector<CategoryDTOPtr> out;
    out.reserve(categories.size());
    for (const auto& c : categories)
        out.push_back(initWithCategory(c));
    return out;
}

std::vector<CategoryDTOPtr> CategoryDTO::categoriesDTOFromCategoriesAssignments(const std::vector<std::shared_ptr<CategoryAssigment>>& assignments)
{
    std::vector<CategoryDTOPtr> out;
    out.reserve(assignments.size());
    for (const auto& a : assignments)
        out.push_back(initWithCategoryAssignment(a));
    return out;
}

// ---------------------------------------------------------------------------
// TransactionDTO

TransactionClass TransactionDTO::transactionClassOf(const Transaction& t)
{
    // The first cast that succeeds decides, so a class derived from another one tested here has to
    // be tested before it; otherwise the row would remember the base kind. None is not returned:
    // it remains the mark of a row that was not filled from a transaction.
    if (dynamic_cast<const TransferDepositTransaction*>(&t))
        return TransactionClass::TransferDeposit;
    if (dynamic_cast<const TransferWithdrawTransaction*>(&t))
        return TransactionClass::TransferWithdraw;
    if (dynamic_cast<const TransferBudgetTransaction*>(&t))
        return TransactionClass::TransferBudget;
    if (dynamic_cast<const InvestmentTransaction*>(&t))
        return TransactionClass::Investment;
    if (dynamic_cast<const RefundTransaction*>(&t))
        return TransactionClass::Refund;
    if (dynamic_cast<const ReconcileTransaction*>(&t))
        return TransactionClass::Reconcile;
    if (dynamic_cast<const WithdrawTransaction*>(&t))
        return TransactionClass::Withdraw;
    if (dynamic_cast<const DepositTransaction*>(&t))
        return TransactionClass::Deposit;
    return TransactionClass::Other;
}

std::shared_ptr<TransactionDTO> TransactionDTO::transactionDTOFromTransaction(const std::shared_ptr<Transaction>& transaction)
{
    auto dto = std::make_shared<TransactionDTO>();
    dto->copyDataFromTransaction(transaction);
    return dto;
}

void TransactionDTO::copyDataFromTransaction(const std::shared_ptr<Transaction>& t)
{
    // A null transaction leaves the fields as they were, so transactionDTOFromTransaction() then
    // returns a row of default values without GID.
    if (!t)
        return;
    GID = t->GID();
    objectCreationDate = t->objectCreationDate();
    originalTransactionClass = transactionClassOf(*t);
    if (auto account = t->account()) {
        accountGID = account->GID();
        accountName = account->name();
        accountCurrencyName = account->currencyName();
        accountCheckbookRegisterEnabled = account->enableCheckbookRegister();
    }
    accountBalanceBefore = 0.0;
    accountBalanceAfter = 0.0;
    categoriesImageNames = t->categoriesImageNames();
    mainCategoryImageFileName = categoriesImageNames.isEmpty() ? QString() : categoriesImageNames.first();
    tagsNames = t->tagsNames();
    amount = t->amount();
    desc = t->desc();
    notes = t->notes();
    if (auto payee = t->payee())
        payeeName = payee->name();
    fee = t->fee();
    date = t->date();
    status = t->status();
    flags = t->flags();
    m_type = t->type();
    checkbookNumber = t->checkbookNumber();
    categoriesArray = CategoryDTO::categoriesDTOFromCategoriesAssignments(t->categoriesAssigments());
    imagesURLsArray = t->imagesURLsArray();
    transferAccountName.clear();
    markedAsNewSinceDate = t->markedAsNewSinceDate();
    // The two transfer branches store the name of the account at the other end. A budget move
    // keeps the budget together with its store identifier, which the hand-over needs to find the
    // main context's object.
    if (auto in = std::dynamic_pointer_cast<TransferDepositTransaction>(t)) {
        if (auto sender = in->senderAccount())
            transferAccountName = sender->name();
    } else if (auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t)) {
        if (auto recipient = out->recipientAccount())
            transferAccountName = recipient->name();
    } else if (auto move = std::dynamic_pointer_cast<TransferBudgetTransaction>(t)) {
        budget = move->budgetFrom();
        if (budget)
            budgetObjectID = budget->objectID();
    } else if (auto trade = std::dynamic_pointer_cast<InvestmentTransaction>(t)) {
        symbol = trade->symbol();
        investmentSymbol = trade->investmentSymbol();
        numberOfShares = trade->numberOfShares();
        pricePerShare = trade->pricePerShare();
    }
    // A transfer between accounts of the same name shows no other account. Names are compared, not
    // GIDs: if both are "Cash", the field goes back to null.
    if (!transferAccountName.isNull() && accountName == transferAccountName)
        transferAccountName = QString();
    originalAmount = t->originalAmount();
    originalCurrency = t->originalCurrency();
    originalExchangeRate = t->originalExchangeRate();
}

void TransactionDTO::copyDataForOpeningBalanceTransaction(const std::shared_ptr<TLAccount>& account, double balance)
{
    // Neither GID nor accountGID is filled, as no stored transaction stands behind this row. The
    // balance becomes its amount and the moment of the call its date.
    if (account) {
        accountName = account->name();
        accountCurrencyName = account->currencyName();
    }
    accountBalanceBefore = 0.0;
    accountBalanceAfter = 0.0;
    amount = balance;
    desc = LSTR(QStringLiteral("LBL_BALANCE"));
    date = Date::now();
}

bool TransactionDTO::isEqual(const Object* other) const
{
    auto* row = dynamic_cast<const TransactionDTO*>(other);
    return row && !GID.isEmpty() && GID == row->GID;
}

std::shared_ptr<TLAccount> TransactionDTO::account() const
{
    FacadeServices* facade = FacadeServices::shared();
    auto user = facade ? facade->getUser() : nullptr;
    if (!user)
        return nullptr;
    // Searches the accounts one by one on each call. The result is null when the account is not
    // among them, just as without a facade or user.
    for (const auto& a : user->accountsArray())
        if (a->GID() == accountGID)
            return a;
    return nullptr;
}

bool TransactionDTO::isSplitTransactionReturnFullAmount(OptionalAmount* full) const
{
    if (full)
        *full = std::nullopt;
    FacadeServices* facade = FacadeServices::shared();
    FetchHelper* helper = facade ? facade->fetchHelper() : nullptr;
    auto stored = helper && !GID.isEmpty() ? helper->fetchSyncTransactionWithGID(GID) : nullptr;
    if (!stored || stored->categoriesAssigments().size() <= 1 || !amount)
        return false;
    const double storedAmount = stored->amount();
    // A row may carry one part of a split transaction. With -100 stored and -40 in the row the
    // magnitudes differ by 60, so the result is true and `full` becomes -100. Equal amounts, a
    // smaller stored magnitude, or one larger by less than 0.001 count as the whole transaction,
    // and `full` stays empty.
    if (storedAmount == *amount || std::fabs(storedAmount) - std::fabs(*amount) < 0.001)
        return false;
    if (full)
        *full = storedAmount;
    return true;
}

std::vector<QImage> TransactionDTO::imagesArray() const
{
    // A row's URLs come from stored records that sync may have filled; only
    // the base name is trusted, and only inside the receipts folder.
    const QDir folder(FSHelper::applicationImagesDirectory());
    std::vector<QImage> out;
    out.reserve(imagesURLsArray.size());
    for (const QUrl& url : imagesURLsArray) {
        // Only the last path component counts: a URL ending in /old/place/receipt.jpg is looked up
        // as receipt.jpg in the receipts folder.
        const QString base = QFileInfo(url.path()).fileName();
        QImage image;
        if (!base.isEmpty() && base != QLatin1String(".") && base != QLatin1String(".."))
            image.load(folder.filePath(base));
        // Added even when nothing was loaded, so that image i belongs to URL i.
        out.push_back(image);
    }
    return out;
}

QString TransactionDTO::description() const
{
    return QStringLiteral("<TransactionDTO %1 %2 %3>").arg(GID, desc).arg(amount ? *amount : 0.0);
}

// ---------------------------------------------------------------------------
// ReportAccountDTO, chart series

std::shared_ptr<ReportAccountDTO> ReportAccountDTO::initWithAccount(const std::shared_ptr<TLAccount>& account)
{
    auto dto = std::make_shared<ReportAccountDTO>();
    if (account) {
        dto->name = account->name();
        dto->GID = account->GID();
        dto->currencyName = account->currencyName();
        dto->balance = account->ballance();
    }
    return dto;
}

std::shared_ptr<ChartViewDataSeries> ChartViewDataSeries::dataSeriesWithName(const QString& name, const QString& currencyName)
{
    auto s = std::make_shared<ChartViewDataSeries>();
    s->seriesName = name;
    s->currencyName = currencyName;
    return s;
}

void ChartViewDataSeries::enumerateSeriesRecursiveUsingBlock(const std::function<void(ChartViewDataSeries&)>& block)
{
    // The parent is visited before its children, at any depth. Series must form a tree, since one
    // reachable from itself would recurse without end. The block may change a series, but must not
    // add to or remove from a list being walked, which would invalidate the loop's iterators.
    block(*this);
    for (const auto& child : subSeries)
        if (child)
            child->enumerateSeriesRecursiveUsingBlock(block);
}

std::shared_ptr<ChartViewData> ChartViewData::chartViewDataWithSeries(std::vector<ChartViewDataSeriesPtr> series)
{
    auto d = std::make_shared<ChartViewData>();
    d->seriesArray = std::move(series);
    return d;
}

void ChartViewData::enumerateSeriesRecursiveUsingBlock(const std::function<void(ChartViewDataSeries&)>& block)
{
    for (const auto& s : seriesArray)
        if (s)
            s->enumerateSeriesRecursiveUsingBlock(block);
}
