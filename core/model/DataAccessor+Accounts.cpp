// The entity factories and deletions of the data accessor. Each factory
// inserts one object and fills the fields it is given; none saves, posts an
// event or (unless it says so) links the object to an owner.
#include "core/model/DataAccessor.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/CreditCard.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/SyncCommand.h"
#include "core/model/Tag.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

// ---------------------------------------------------------------------------
// Users

std::shared_ptr<User> DataAccessor::createUser()
{
    // A new user starts without synchronisation: switched off, with no login, password or
    // verifier. createUserWithSyncLogin builds on this and then fills in the login.
    auto user = createManagedObject<User>();
    if (!user)
        return nullptr;
    user->setSyncEnabled(false);
    user->setSyncLogin(QString());
    user->setSyncPassword(std::nullopt);
    user->setProtectionVerifier(QString());
    // Failing to create the settings does not fail the user, who is then returned without any, so
    // callers should be ready for missing settings.
    auto settings = createManagedObject<AppSettings>();
    if (settings) {
        settings->setCurrenciesToDisplay(QStringLiteral("USD,EUR,GBP,AUD,CAD,JPY"));
        settings->storeScheduledTransactionsHistorySortAttr(QStringLiteral("firstWaitingExecuteDate"));
        user->setAppSettings(settings);
    }
    return user;
}

std::shared_ptr<User> DataAccessor::createUserWithSyncLogin(const QString& login, const QString& password)
{
    // The base user comes first because createUser() resets these same three fields; setting them
    // earlier would lose them.
    auto user = createUser();
    if (!user)
        return nullptr;
    user->setSyncEnabled(true);
    user->setSyncLogin(login);
    user->setSyncPassword(password);
    return user;
}

std::optional<std::vector<std::shared_ptr<User>>> DataAccessor::getAllUsers()
{
    ManagedObjectContext* ctx = managedObjectContext();
    auto request = fetchRequestTemplate(QStringLiteral("fetchAllUsers"));
    // Without a context or the named request there is nothing to ask. The caller gets the same
    // empty optional as for a store without users, so the two cases cannot be told apart from the
    // result.
    if (!ctx || !request)
        return std::nullopt;
    Error error;
    auto rows = ctx->fetch<User>(*request, &error);
    // Either a code or a domain marks an error. Rows that arrived in spite of it are still used
    // and the error is only logged; an error without rows gives no result.
    if (error.code != 0 || !error.domain.isEmpty()) {
        if (rows.empty()) {
            logMessage("General", LogLevel::Info, "%@", error.message);
            return std::nullopt;
        }
        logMessage("General", LogLevel::Info, "getUser fetch request error: %@", error.message);
    }
    // A returned list therefore holds at least one user.
    if (rows.empty())
        return std::nullopt;
    return rows;
}

// Two kinds of "none" come out of here: no result when getAllUsers() had none, and an empty list
// when there are users but none of them synchronises.
std::optional<std::vector<std::shared_ptr<User>>> DataAccessor::getSyncUsers()
{
    auto all = getAllUsers();
    if (!all)
        return std::nullopt;
    std::vector<std::shared_ptr<User>> out;
    for (auto& u : *all)
        if (u->syncEnabled())
            out.push_back(u);
    return out;
}

std::shared_ptr<User> DataAccessor::getUserWithSyncLogin(const QString& login)
{
    auto all = getAllUsers();
    if (!all)
        return nullptr;
    // The first match in fetch order wins, whether or not that user has synchronisation switched
    // on. The comparison is exact, including upper and lower case.
    for (auto& u : *all)
        if (u->syncLogin() == login)
            return u;
    return nullptr;
}

std::shared_ptr<User> DataAccessor::getUserWithSyncLogin(const QString& login, const QString& password)
{
    auto all = getAllUsers();
    if (!all)
        return nullptr;
    // The password is wrapped in an optional because the stored one may be absent. A user without
    // a password then matches no argument, not even an empty one.
    for (auto& u : *all)
        if (u->syncLogin() == login && u->syncPassword() == std::optional<QString>(password))
            return u;
    return nullptr;
}

void DataAccessor::deleteUser(const std::shared_ptr<User>& user)
{
    deleteManagedObject(user);
}

// ---------------------------------------------------------------------------
// Accounts and groups

std::shared_ptr<TLAccount> DataAccessor::createAccountOfClass(const QString& entityName)
{
    // The entity name picks the concrete kind of account. A name whose object is not a TLAccount
    // makes the cast null, and the caller gets null.
    auto account = std::dynamic_pointer_cast<TLAccount>(createManagedObject(entityName));
    if (!account)
        return nullptr;
    // The history starts out sorted by date in descending order, so the newest transactions come
    // first.
    account->setTransactionsHistorySortAsc(false);
    account->setTransactionsHistorySortAttr(QStringLiteral("date"));
    return account;
}

bool DataAccessor::deleteAccount(const std::shared_ptr<TLAccount>& account)
{
    deleteManagedObject(account);
    // The answer is true in every case, so it tells the caller nothing about the deletion.
    return true;
}

std::shared_ptr<TLAccountGroup> DataAccessor::createAccountGroup()
{
    auto group = createManagedObject<TLAccountGroup>();
    // The id is taken only once the group exists, so a failed creation does not ask for one.
    if (group)
        group->setGroupId(TLAccountGroup::nextId());
    return group;
}

void DataAccessor::deleteAccountGroup(const std::shared_ptr<TLAccountGroup>& group)
{
    deleteManagedObject(group);
}

// ---------------------------------------------------------------------------
// Categories and split lines

ObjectPtr DataAccessor::createCategoryWithName(const QString& name, const QString& image, const std::shared_ptr<TLCategory>& parent,
                                               qint64 displayOrder, int type)
{
    if (name == LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS"))) {
        auto fake = std::make_shared<CategoryFake>();
        fake->setName(name);
        fake->setImageFileName(image);
        fake->setDisplayOrder(displayOrder);
        fake->setType(type);
        return fake;
    }
    auto category = createManagedObject<TLCategory>();
    if (!category)
        return nullptr;
    // With a null parent this makes a top category, which is how getTopCategories() recognises
    // one.
    category->setParentCategory(parent);
    category->setName(name);
    category->setImageFileName(image);
    category->setDisplayOrder(displayOrder);
    category->setType(type);
    // The other side of the relation: the parent's list of children has to name the new category
    // as well.
    if (parent)
        parent->addChildCategoriesObject(category);
    return category;
}

std::shared_ptr<CategoryAssigment> DataAccessor::createCategoryAssigmentForCategory(const std::shared_ptr<TLCategory>& category, qint64 assigmentNumber)
{
    // The line belongs to nobody yet; the caller must link it to a transaction, budget or other
    // owner.
    auto line = createManagedObject<CategoryAssigment>();
    if (!line)
        return nullptr;
    line->setCategory(category);
    line->setAssigmentNumber(assigmentNumber);
    return line;
}

std::shared_ptr<CategoryAssigment> DataAccessor::createCategoryAssigmentForCategory(const std::shared_ptr<TLCategory>& category, double money,
                                                                                    qint64 assigmentNumber)
{
    // The two overloads are told apart by the number of arguments alone. With (category, 5) the 5
    // becomes the line number and no amount is set; with (category, 5, 1) the line has number 1
    // and the amount 5.
    auto line = createCategoryAssigmentForCategory(category, assigmentNumber);
    if (line)
        line->setAmount(money);
    return line;
}

std::optional<std::vector<std::shared_ptr<TLCategory>>> DataAccessor::getTopCategories()
{
    ManagedObjectContext* ctx = managedObjectContext();
    auto request = fetchRequestTemplate(QStringLiteral("fetchAllCategories"));
    if (!ctx || !request)
        return std::nullopt;
    Error error;
    auto rows = ctx->fetch<TLCategory>(*request, &error);
    // Stricter than getAllUsers(): after an error, rows that did arrive are dropped, so a partial
    // tree is never returned.
    if (error.code != 0 || !error.domain.isEmpty()) {
        logMessage("General", LogLevel::Info, "getTopCategories fetch request error: %@", error.message);
        return std::nullopt;
    }
    // The request brings every category and the parents are sorted out here. Categories whose
    // parents form a loop each have a parent, so none of them is listed.
    std::vector<std::shared_ptr<TLCategory>> top;
    for (auto& c : rows)
        if (!c->parentCategory())
            top.push_back(c);
    // No top categories gives an empty list, unlike the empty optional that reports a failure.
    return TLCategory::sortCategoriesByDisplayOrder(top);
}

std::shared_ptr<TLCategory> DataAccessor::getCategoryWithGID(const QString& gid)
{
    ManagedObjectContext* ctx = managedObjectContext();
    auto request = fetchRequestTemplate(QStringLiteral("fetchAllCategories"));
    if (!ctx || !request)
        return nullptr;
    Error error;
    auto rows = ctx->fetch<TLCategory>(*request, &error);
    // An error is only logged, and the rows that arrived are still searched.
    if (error.code != 0 || !error.domain.isEmpty())
        logMessage("General", LogLevel::Info, "getCategoryWithGID fetch request error: %@", error.message);
    // Goes through the fetched categories one by one on each call, so looking up many GIDs this
    // way repeats the whole fetch each time.
    for (auto& c : rows)
        if (c->GID() == gid)
            return c;
    return nullptr;
}

bool DataAccessor::deleteCategory(const std::shared_ptr<TLCategory>& category)
{
    deleteManagedObject(category);
    return true;
}

// ---------------------------------------------------------------------------
// Transactions

namespace {
// A template, so it serves the transaction classes through their setters of the same names. It
// leaves the status alone, since that differs by kind: most callers set it themselves and a budget
// transfer has none set.
template <typename T>
void fillCommon(const std::shared_ptr<T>& t, const QString& description, const QString& notes, double amount, double fee, const Date& date)
{
    t->setDesc(description);
    t->setNotes(notes);
    t->setAmount(amount);
    t->setFee(fee);
    t->setDate(date);
}
} // namespace

namespace {
// What expenses, incomes and refunds fill alike: the common fields, the
// amount as entered, uncleared, and the account that holds it.
template <typename T>
void fillForeignAmountTransaction(const std::shared_ptr<T>& t, const std::shared_ptr<TLAccount>& account, const QString& description,
                                  const QString& notes, const QString& originalCurrency, double originalAmount,
                                  double originalExchangeRate, double amount, double fee, const Date& date)
{
    fillCommon(t, description, notes, amount, fee, date);
    t->setOriginalCurrency(originalCurrency);
    t->setOriginalAmount(originalAmount);
    t->setOriginalExchangeRate(originalExchangeRate);
    t->setStatus(TransactionStatus::Uncleared);
    // The account is joined last, when amount, fee, date and status are in place, because the
    // account keeps a cached balance that depends on its transactions. Without an account the
    // transaction is still returned, held by none.
    if (account)
        account->addTransactionsHistoryObject(t);
}
} // namespace

// Here the original amount comes before the exchange rate; the refund and deposit factories take
// the two the other way round. All are doubles, so a swap compiles: 100 at a rate of 1.1 is passed
// as (100, 1.1) here and as (1.1, 100) there.
std::shared_ptr<WithdrawTransaction> DataAccessor::createWithdrawTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                                       const QString& description, const QString& notes,
                                                                                       const QString& originalCurrency, double originalAmount,
                                                                                       double originalExchangeRate, double amount, double fee,
                                                                                       const Date& date)
{
    auto t = createManagedObject<WithdrawTransaction>();
    if (!t)
        return nullptr;
    fillForeignAmountTransaction(t, account, description, notes, originalCurrency, originalAmount, originalExchangeRate, amount, fee, date);
    return t;
}

// The exchange rate comes before the original amount, unlike in the withdrawal factory. The shared
// helper takes the amount first, so the two change places in the call below.
std::shared_ptr<RefundTransaction> DataAccessor::createRefundTransactionForAccount(const std::shared_ptr<TLAccount>& account, const QString& description,
                                                                                   const QString& notes, const QString& originalCurrency,
                                                                                   double originalExchangeRate, double originalAmount, double amount,
                                                                                   double fee, const Date& date)
{
    auto t = createManagedObject<RefundTransaction>();
    if (!t)
        return nullptr;
    fillForeignAmountTransaction(t, account, description, notes, originalCurrency, originalAmount, originalExchangeRate, amount, fee, date);
    return t;
}

// Same parameter order as for a refund, rate before original amount, and likewise turned round for
// the helper.
std::shared_ptr<DepositTransaction> DataAccessor::createDepositTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                                     const QString& description, const QString& notes,
                                                                                     const QString& originalCurrency, double originalExchangeRate,
                                                                                     double originalAmount, double amount, double fee, const Date& date)
{
    auto t = createManagedObject<DepositTransaction>();
    if (!t)
        return nullptr;
    fillForeignAmountTransaction(t, account, description, notes, originalCurrency, originalAmount, originalExchangeRate, amount, fee, date);
    return t;
}

// The reconcile amount comes before the amount, and both are doubles, so the order of arguments
// needs care. There is no fee and no original currency, so the shared helpers are not used.
std::shared_ptr<ReconcileTransaction> DataAccessor::createReconcileTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                                         const QString& description, const QString& notes,
                                                                                         double reconcileAmount, double amount, const Date& date)
{
    auto t = createManagedObject<ReconcileTransaction>();
    if (!t)
        return nullptr;
    t->setDesc(description);
    t->setNotes(notes);
    t->setAmount(amount);
    t->setReconcileAmount(reconcileAmount);
    t->setDate(date);
    // Unlike the other account transactions made here, which start uncleared, a reconciliation
    // counts as cleared from the start.
    t->setStatus(TransactionStatus::Cleared);
    if (account)
        account->addTransactionsHistoryObject(t);
    return t;
}

// Makes only the outgoing half of a transfer. It joins the history of the sending account and
// merely names the recipient; the incoming half comes from
// createTransferDepositTransactionForAccount, and neither call links the two halves.
std::shared_ptr<TransferWithdrawTransaction> DataAccessor::createTransferWithdrawTransactionForAccount(
    const std::shared_ptr<TLAccount>& account, const std::shared_ptr<TLAccount>& recipientAccount, const QString& description, const QString& notes,
    double amount, double exchangeRate, double fee, const Date& date)
{
    auto t = createManagedObject<TransferWithdrawTransaction>();
    if (!t)
        return nullptr;
    t->setRecipientAccount(recipientAccount);
    fillCommon(t, description, notes, amount, fee, date);
    // Only the outgoing half carries the rate; the incoming half is given an amount of its own.
    t->setCurrencyExchangeRate(exchangeRate);
    t->setStatus(TransactionStatus::Uncleared);
    if (account)
        account->addTransactionsHistoryObject(t);
    return t;
}

// The incoming half: it joins the receiving account's history and names the sender. The amount is
// stored as given, so any conversion between currencies has to be done by the caller.
std::shared_ptr<TransferDepositTransaction> DataAccessor::createTransferDepositTransactionForAccount(const std::shared_ptr<TLAccount>& account,
                                                                                                     const std::shared_ptr<TLAccount>& senderAccount,
                                                                                                     const QString& description, const QString& notes,
                                                                                                     double amount, double fee, const Date& date)
{
    auto t = createManagedObject<TransferDepositTransaction>();
    if (!t)
        return nullptr;
    t->setSenderAccount(senderAccount);
    fillCommon(t, description, notes, amount, fee, date);
    t->setStatus(TransactionStatus::Uncleared);
    if (account)
        account->addTransactionsHistoryObject(t);
    return t;
}

std::shared_ptr<TransferBudgetTransaction> DataAccessor::createTransferBudgetTransactionForBudget(const std::shared_ptr<Budget>& budget,
                                                                                                  const std::shared_ptr<Budget>& recipientBudget,
                                                                                                  const QString& description, const QString& notes,
                                                                                                  double amount, double, double fee, const Date& date)
{
    auto t = createManagedObject<TransferBudgetTransaction>();
    if (!t)
        return nullptr;
    // Both ends are budgets, so no account history is joined and no status is set.
    t->setBudgetFrom(budget);
    t->setBudgetTo(recipientBudget);
    fillCommon(t, description, notes, amount, fee, date);
    return t;
}

std::shared_ptr<Transaction> DataAccessor::getTransactionWithGID(const QString& gid)
{
    ManagedObjectContext* ctx = managedObjectContext();
    if (!ctx)
        return nullptr;
    Error error;
    // The store does the filtering by GID, so only matching rows are loaded, unlike
    // getCategoryWithGID(), which fetches all and compares here.
    auto rows = ctx->fetch<Transaction>(FetchRequest(Transaction::entityName(), Predicate::compare(QStringLiteral("GID"), Predicate::Eq, QVariant(gid))),
                                        &error);
    // Any error code gives null, even if rows arrived. Should several rows share the GID, the last
    // one is returned.
    if (error.code != 0 || rows.empty())
        return nullptr;
    return rows.back();
}

bool DataAccessor::deleteTransaction(const std::shared_ptr<Transaction>& transaction)
{
    // Nothing to delete counts as success.
    if (!transaction)
        return true;
    // The links between refunds and withdrawals go first, while the transaction still exists;
    // otherwise they would go on naming a deleted one. A refund reaches them through its
    // withdrawal links, a withdrawal through its refund links.
    if (auto refund = std::dynamic_pointer_cast<RefundTransaction>(transaction)) {
        for (auto& link : refund->withdrawTransactionsLinks())
            deleteWithdrawRefundTransactionLink(link);
    } else if (auto withdraw = std::dynamic_pointer_cast<WithdrawTransaction>(transaction)) {
        for (auto& link : withdraw->refundTransactionsLinks())
            deleteWithdrawRefundTransactionLink(link);
    }
    // Leaving the account moves its cached balance.
    if (auto account = transaction->account())
        account->removeTransactionsHistoryObject(transaction);
    // Has to follow the removal above: cleared earlier, account() would be null and the account
    // would never drop the transaction.
    transaction->setAccount(nullptr);
    deleteManagedObject(transaction);
    return true;
}

std::shared_ptr<WithdrawRefundTransactionLink> DataAccessor::createWithdrawRefundTransactionLinkWithWithdrawTransaction(
    const std::shared_ptr<WithdrawTransaction>& withdraw, const std::shared_ptr<RefundTransaction>& refund)
{
    // One link pairs one withdrawal with one refund, so a refund that covers several withdrawals
    // has a link for each. Neither end is checked for null here.
    auto link = createManagedObject<WithdrawRefundTransactionLink>();
    if (!link)
        return nullptr;
    link->setWithdrawTransaction(withdraw);
    link->setRefundTransaction(refund);
    return link;
}

void DataAccessor::deleteWithdrawRefundTransactionLink(const std::shared_ptr<WithdrawRefundTransactionLink>& link)
{
    if (!link)
        return;
    // Both ends are let go before the deletion, so neither transaction stays tied to a link that
    // is about to go.
    link->setWithdrawTransaction(nullptr);
    link->setRefundTransaction(nullptr);
    deleteManagedObject(link);
}

// ---------------------------------------------------------------------------
// Other entities

std::shared_ptr<Image> DataAccessor::createImage(const QByteArray& picture, qint64 sortOrder)
{
    auto image = createManagedObject<Image>();
    if (!image)
        return nullptr;
    image->setSortOrder(sortOrder);
    // The object has to exist before it can take the picture, so a failure here must take it out
    // again. The caller gets null instead of an image without a picture.
    if (!image->setImageData(picture)) {
        // No file was written: the image must not name one.
        image->setImageUrlStr(QString());
        deleteManagedObject(image);
        return nullptr;
    }
    return image;
}

void DataAccessor::deleteImage(const std::shared_ptr<Image>& image)
{
    deleteManagedObject(image);
}

std::shared_ptr<Payee> DataAccessor::createPayeeWithName(const QString& name)
{
    // No search for a payee of the same name is made, so calling this twice gives two; a caller
    // that wants to reuse one must look first.
    auto payee = createManagedObject<Payee>();
    if (payee)
        payee->setName(name);
    return payee;
}

std::shared_ptr<Tag> DataAccessor::createTagWithName(const QString& name)
{
    // As with payees, an existing tag of the same name is not looked for.
    auto tag = createManagedObject<Tag>();
    if (tag)
        tag->setName(name);
    return tag;
}

std::shared_ptr<StringHistoryItem> DataAccessor::createStringHistoryItem(const QString& text, const Date& date)
{
    auto item = createManagedObject<StringHistoryItem>();
    if (item) {
        item->setString(text);
        item->setDate(date);
    }
    return item;
}

// The command keeps the object's record as text, so it shows the object as it was when the command
// was made, and later changes need a command of their own. The object is named by type and GID
// rather than by a relation, so the command does not depend on it still being in the store.
std::shared_ptr<SyncCommand> DataAccessor::createSyncCommand(qint64 commandId, qint64 objectType, const QString& objectGID, const QString& objectDataXML)
{
    auto command = createManagedObject<SyncCommand>();
    if (!command)
        return nullptr;
    command->setCommandId(commandId);
    command->setObjectType(objectType);
    command->setObjectGID(objectGID);
    command->setObjectXMLData(objectDataXML);
    return command;
}

std::shared_ptr<CreditCard> DataAccessor::createCreditCard(unsigned type, const std::shared_ptr<TLAccount>& account, const QString& number,
                                                           const QString& holderName, const OptionalDate& expireDate, const QString& ccvCode,
                                                           const QString& imageURL)
{
    auto card = createManagedObject<CreditCard>();
    if (!card)
        return nullptr;
    // The type is stored unchecked. A value outside the table in CreditCard.cpp has no name and
    // gets the icon cc_none.
    card->setType(qint64(type));
    // Only the card's own side of the relation is set here.
    card->setAccount(account);
    // Takes the plain number, as setCcvCode() below takes the plain code; the setters seal them.
    // Passing text that is already sealed would seal it twice.
    card->setNumber(number);
    card->setHolderName(holderName);
    card->setExpireDate(expireDate);
    card->setCcvCode(ccvCode);
    card->setImageURL(imageURL);
    return card;
}

std::shared_ptr<CustomFormsOption> DataAccessor::createCustomFormsOption()
{
    // The cast passes null through, so a failed creation needs no check of its own.
    return std::dynamic_pointer_cast<CustomFormsOption>(createManagedObjectWithEntityName(CustomFormsOption::entityName()));
}
