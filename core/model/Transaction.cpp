/*
 * Declares the transaction entities to the data model and gives transactions their shared
 * behaviour: account link, category lines, images, budgets, display texts and XML record. Category
 * getters read the lines through a sorted copy or in the relation's own order, and the money
 * getters first give unset line amounts a stored zero. A record is put together from an attribute
 * list and a text of child lists, which recordWith joins into one element. Two pieces of state are
 * shared across threads, each behind a mutex: the account GID kept in each transaction and the
 * process-wide list of online service prefixes.
 */
#include "core/model/Transaction.h"

#include "core/foundation/FacadeServices.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

// The third name of a relation is its inverse on the other entity, so renaming a relation means
// changing both declarations. Attributes or entities added in a later model version carry
// since(n); without it they would also appear in the older versions.
void declareTransactions(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("Transaction"), QStringLiteral("SyncObject"), makeObject<Transaction>())
        .attribute(QStringLiteral("amount"), AttributeType::Double)
        .attribute(QStringLiteral("currencyExchangeRate"), AttributeType::Double)
        .attribute(QStringLiteral("desc"), AttributeType::String)
        .attribute(QStringLiteral("notes"), AttributeType::String)
        .attribute(QStringLiteral("fee"), AttributeType::Double)
        .attribute(QStringLiteral("date"), AttributeType::Date, Indexed)
        .attribute(QStringLiteral("status"), AttributeType::Integer)
        .attribute(QStringLiteral("flags"), AttributeType::Integer)
        .attribute(QStringLiteral("reconciled"), AttributeType::Boolean)
        .attribute(QStringLiteral("voidCheque"), AttributeType::Boolean)
        .attribute(QStringLiteral("checkbookNumber"), AttributeType::String)
        .attribute(QStringLiteral("investmentSymbol"), AttributeType::String)
        .attribute(QStringLiteral("originalCurrency"), AttributeType::String)
        .attribute(QStringLiteral("originalAmount"), AttributeType::Double)
        .attribute(QStringLiteral("originalExchangeRate"), AttributeType::Double)
        .attribute(QStringLiteral("autoSkipLinkedScheduledTransactionGID"), AttributeType::String).since(10)
        .attribute(QStringLiteral("markedAsNewSinceDate"), AttributeType::Date).since(11)
        .toOne(QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("transactionsHistory"))
        .toOne(QStringLiteral("payee"), QStringLiteral("Payee"), QStringLiteral("transactions"))
        .toMany(QStringLiteral("tags"), QStringLiteral("Tag"), QStringLiteral("transactions"))
        .toMany(QStringLiteral("categoriesAssigments"), QStringLiteral("CategoryAssigment"), QStringLiteral("transaction"), DeleteRule::Cascade)
        .toMany(QStringLiteral("images"), QStringLiteral("Image"), QStringLiteral("transaction"), DeleteRule::Cascade)
        .toMany(QStringLiteral("budgetsLinks"), QStringLiteral("TransactionBudgetLink"), QStringLiteral("transaction"), DeleteRule::Cascade)
        // An account's balance sums its rows of one status: read from this
        // index alone, without visiting the rows.
        .coveringIndex({QStringLiteral("account"), QStringLiteral("status"), QStringLiteral("voidCheque"), QStringLiteral("amount")})
        // A list of a period reads one account's rows from a day on, and
        // sums those before it: a range of this index, not the account's rows.
        .coveringIndex({QStringLiteral("account"), QStringLiteral("date")})
        // The texts a search of the lists looks into.
        .textSearchIndex({QStringLiteral("desc"), QStringLiteral("notes"), QStringLiteral("checkbookNumber"), QStringLiteral("investmentSymbol")});
    m.addEntity(QStringLiteral("WithdrawTransaction"), QStringLiteral("Transaction"), makeObject<WithdrawTransaction>())
        .toMany(QStringLiteral("refundTransactionsLinks"), QStringLiteral("WithdrawRefundTransactionLink"), QStringLiteral("withdrawTransaction"), DeleteRule::Cascade);
    m.addEntity(QStringLiteral("DepositTransaction"), QStringLiteral("Transaction"), makeObject<DepositTransaction>());
    m.addEntity(QStringLiteral("RefundTransaction"), QStringLiteral("Transaction"), makeObject<RefundTransaction>())
        .toMany(QStringLiteral("withdrawTransactionsLinks"), QStringLiteral("WithdrawRefundTransactionLink"), QStringLiteral("refundTransaction"), DeleteRule::Cascade);
    m.addEntity(QStringLiteral("ReconcileTransaction"), QStringLiteral("Transaction"), makeObject<ReconcileTransaction>())
        .attribute(QStringLiteral("reconcileAmount"), AttributeType::Double);
    // The two halves of a transfer point at each other: recipientTransaction here and
    // senderTransaction on the deposit half are inverses. Neither side names a delete rule, unlike
    // the cascading child lists above.
    m.addEntity(QStringLiteral("TransferWithdrawTransaction"), QStringLiteral("Transaction"), makeObject<TransferWithdrawTransaction>())
        .toOne(QStringLiteral("recipientAccount"), QStringLiteral("Account"), QStringLiteral("reverseTransferWithdrawTransactionrecipientAccount"))
        .toOne(QStringLiteral("recipientTransaction"), QStringLiteral("TransferDepositTransaction"), QStringLiteral("senderTransaction"));
    m.addEntity(QStringLiteral("TransferDepositTransaction"), QStringLiteral("Transaction"), makeObject<TransferDepositTransaction>())
        .toOne(QStringLiteral("senderAccount"), QStringLiteral("Account"), QStringLiteral("reverseTransferDepositTransactionSenderAccount"))
        .toOne(QStringLiteral("senderTransaction"), QStringLiteral("TransferWithdrawTransaction"), QStringLiteral("recipientTransaction"));
    m.addEntity(QStringLiteral("TransferBudgetTransaction"), QStringLiteral("Transaction"), makeObject<TransferBudgetTransaction>()).since(4)
        .toOne(QStringLiteral("budgetFrom"), QStringLiteral("Budget"), QStringLiteral("transferBudgetTransactionFrom"))
        .toOne(QStringLiteral("budgetTo"), QStringLiteral("Budget"), QStringLiteral("transferBudgetTransactionTo"));
    // Joins withdrawals and refunds many to many. Both ends cascade to the link, so deleting
    // either transaction removes the link but does not by this rule delete the transaction at the
    // other end. It has no parent entity, so it inherits none of the SyncObject attributes.
    m.addEntity(QStringLiteral("WithdrawRefundTransactionLink"), {}, makeObject<WithdrawRefundTransactionLink>())
        .toOne(QStringLiteral("withdrawTransaction"), QStringLiteral("WithdrawTransaction"), QStringLiteral("refundTransactionsLinks"))
        .toOne(QStringLiteral("refundTransaction"), QStringLiteral("RefundTransaction"), QStringLiteral("withdrawTransactionsLinks"));
}

// Guards gPrefixes; both accessors hold it while they copy the list in or out.
std::mutex gPrefixMutex;
QStringList gPrefixes{QStringLiteral("yodlee"), QStringLiteral("saltedge")};

QString localizedText(const char* key)
{
    return LSTR(QString::fromLatin1(key));
}

} // namespace

// Runs during static initialisation and hands over the function's address. It stands at namespace
// scope because the macro expands to a namespace with a constant in it.
TL_REGISTER_ENTITY(declareTransactions)

double Transaction::storedOriginalAmount() const
{
    // One slot cache per accessor, shared by every instance and thread, hence static and atomic.
    // Each accessor needs its own, since a cache belongs to one attribute name.
    static std::atomic<uint64_t> cache{0};
    return doubleAt(attributeSlot(cache, "originalAmount"));
}

void Transaction::setOriginalAmount(double v)
{
    static std::atomic<uint64_t> cache{0};
    setPrimitiveValue(attributeSlot(cache, "originalAmount"), QVariant(v));
}

std::shared_ptr<ManagedObject> Transaction::accountObject() const
{
    static std::atomic<uint64_t> cache{0};
    return toOneValue(toOneSlot(cache, "account"));
}

// Keeps the cached account GID in step with the relation. Clearing the account leaves the cached
// GID as it was, so a detached transaction still answers with the GID of its last account.
void Transaction::setAccount(const std::shared_ptr<ManagedObject>& account)
{
    static std::atomic<uint64_t> cache{0};
    const int slot = toOneSlot(cache, "account");
    setToOneValue(slot, account);
    if (account) {
        // Reads the relation back instead of using the argument, so the GID comes from what is now
        // stored.
        if (auto a = std::dynamic_pointer_cast<SyncObject>(toOneValue(slot)))
            setAccountGID(a->GID());
    }
}

namespace {
// One mutex serves the cached GID of all transactions, which spares each object a mutex of its
// own. Being a function-local static, it is created on first use, and the language makes that
// creation thread-safe.
std::mutex& accountGIDMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

// Prefers the cached GID and turns to the account only when the cache is empty. Once filled, the
// cache is not compared with the account again; accountGIDValue is the one that asks the account
// first.
QString Transaction::accountGID() const
{
    {
        std::lock_guard<std::mutex> lock(accountGIDMutex());
        if (!m_accountGID.isEmpty())
            return m_accountGID;
    }
    // A loaded transaction takes it from its account on first use.
    if (auto a = account<SyncObject>()) {
        // Read with the mutex released, so no account is loaded and no other object's code runs
        // while every transaction's GID is locked.
        const QString gid = a->GID();
        std::lock_guard<std::mutex> lock(accountGIDMutex());
        // Another thread may have set the GID between the two locks. Its value is kept, and this
        // call returns that one instead of the one just read.
        if (m_accountGID.isEmpty())
            m_accountGID = gid;
        return m_accountGID;
    }
    return {};
}

void Transaction::setAccountGID(const QString& gid)
{
    std::lock_guard<std::mutex> lock(accountGIDMutex());
    m_accountGID = gid;
}

// The base class goes first, as it gives the new object its own identifier. An account is often
// not set yet at this point; then setAccount fills the cached GID later.
void Transaction::awakeFromInsert()
{
    SyncObject::awakeFromInsert();
    if (auto a = account<SyncObject>())
        setAccountGID(a->GID());
}

void Transaction::awakeFromFetch()
{
    SyncObject::awakeFromFetch();
    // The account's GID is read when first needed (accountGIDValue), so that
    // loading many transactions does not load their accounts one by one.
}

// Works in the opposite order to accountGID: the present account wins, and the cached GID serves
// only when there is no account. It does not fill the cache.
QString Transaction::accountGIDValue() const
{
    if (auto a = account<SyncObject>())
        return a->GID();
    std::lock_guard<std::mutex> lock(accountGIDMutex());
    return m_accountGID;
}

// A voided cheque keeps its stored amount but counts as zero here, so lifting the void brings the
// amount back without restoring anything.
double Transaction::realAmount() const
{
    return isVoidCheque() ? 0.0 : amount();
}

// Posts the change even when the flag already had this value. Without a facade the flag is still
// set and nobody is told. Calling setVoidCheque directly skips the notification.
void Transaction::setIsVoidCheque(bool v)
{
    setVoidCheque(v);
    if (FacadeServices* f = FacadeServices::shared())
        f->postNotificationName(tallora_events::TransactionChanged, sharedAs<Transaction>());
}

bool Transaction::isCanVoidTransaction() const
{
    const int t = type();
    return t == 2 || t == 4;
}

// Goes by the C++ class and not by type(), so a class derived from DepositTransaction counts as a
// deposit too.
bool Transaction::isDeposit() const
{
    return dynamic_cast<const DepositTransaction*>(this) != nullptr;
}

bool Transaction::isWithdraw() const
{
    return dynamic_cast<const WithdrawTransaction*>(this) != nullptr;
}

// True for either half of a transfer.
bool Transaction::isTransfer() const
{
    return dynamic_cast<const TransferWithdrawTransaction*>(this) || dynamic_cast<const TransferDepositTransaction*>(this);
}

namespace {
// Sorts a copy, so the relation keeps its order. Lines with the same assigmentNumber stay in the
// order the relation gave them.
std::vector<std::shared_ptr<CategoryAssigment>> sortedLines(const Transaction* t)
{
    auto lines = t->categoriesAssigments();
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a->assigmentNumber() < b->assigmentNumber(); });
    return lines;
}
} // namespace

// Looks at the first line alone. If that line has no category the answer is null, even when a
// later line has one; categoriesArray would skip to the later one.
std::shared_ptr<TLCategory> Transaction::mainCategory() const
{
    auto lines = sortedLines(this);
    return lines.empty() ? nullptr : lines.front()->category();
}

// Lines without a category are left out, so positions need not match categoriesMoneyArray. With
// three lines, the second without a category, this gives two entries and the money array three.
std::vector<std::shared_ptr<TLCategory>> Transaction::categoriesArray() const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    for (const auto& l : sortedLines(this))
        if (auto c = l->category())
            out.push_back(c);
    return out;
}

// The same categories in the relation's order, for callers that need no ranking and can spare the
// sort.
std::vector<std::shared_ptr<TLCategory>> Transaction::categoriesArrayUnsorted() const
{
    std::vector<std::shared_ptr<TLCategory>> out;
    for (const auto& l : categoriesAssigments())
        if (auto c = l->category())
            out.push_back(c);
    return out;
}

// Writes to the lines although the method is const, because they are reached through pointers.
// Getters that call it therefore change data: a line whose amount was unset is recorded with an
// empty amount before the call and with a number after it.
void Transaction::fillMissingSplitAmounts() const
{
    for (const auto& l : categoriesAssigments())
        if (!l->hasAmount())
            l->setAmount(0.0);
}

// One amount for each line, in line order, including lines without a category.
std::vector<double> Transaction::categoriesMoneyArray() const
{
    fillMissingSplitAmounts();
    std::vector<double> out;
    for (const auto& l : sortedLines(this))
        out.push_back(l->amount());
    return out;
}

std::vector<double> Transaction::negativeCategoriesMoneyArray() const
{
    std::vector<double> out = categoriesMoneyArray();
    for (double& d : out)
        d = -d;
    return out;
}

// Gives one name per line, empty for a line without a category, or the single split icon when
// there are no lines. Several lines are ranked by size regardless of sign: amounts -5, 20 and -12
// give the icons of 20, -12 and -5.
QStringList Transaction::categoriesImageNames() const
{
    auto lines = categoriesAssigments();
    if (lines.size() == 1) {
        auto c = mainCategory();
        return {c ? c->imageFileName() : QString()};
    }
    if (lines.empty())
        return {emptySplitIconName()};
    // Must come before the sort, whose comparison reads the amount of each line.
    fillMissingSplitAmounts();
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return std::fabs(a->amount()) > std::fabs(b->amount()); });
    QStringList out;
    for (const auto& l : lines) {
        auto c = l->category();
        out << (c ? c->imageFileName() : QString());
    }
    return out;
}

// Adds up every line whose category is in the list, matched by GID and not by pointer. Null
// entries are ignored and a category listed twice counts once: lines A 10, B 5 and A 3 asked for
// {A, A} give 13.
double Transaction::amountOnCategories(const std::vector<std::shared_ptr<TLCategory>>& categories) const
{
    if (categories.empty())
        return 0.0;
    QSet<QString> gids;
    for (const auto& c : categories)
        if (c)
            gids.insert(c->GID());
    double sum = 0;
    for (const auto& l : categoriesAssigments())
        if (auto c = l->category(); c && gids.contains(c->GID()))
            sum += l->amount();
    return sum;
}

// Returns the amount of the first matching line in the relation's order, not a sum: with lines A
// 10, B 5 and A 3, category A gives 10. No match and a line of zero both answer 0.
double Transaction::amountOnCategory(const std::shared_ptr<TLCategory>& category) const
{
    if (!category)
        return 0.0;
    const QString gid = category->GID();
    for (const auto& l : categoriesAssigments())
        if (auto c = l->category(); c && c->GID() == gid)
            return l->amount();
    return 0.0;
}

// Images with a sort order come first, ascending, and those without one follow. The first test
// keeps the two groups apart, so a missing order is not compared with a real one.
std::vector<std::shared_ptr<Image>> Transaction::sortedImagesArray() const
{
    auto imgs = images();
    std::stable_sort(imgs.begin(), imgs.end(), [](const auto& a, const auto& b) {
        if (a->hasSortOrder() != b->hasSortOrder())
            return a->hasSortOrder();
        return a->sortOrder() < b->sortOrder();
    });
    return imgs;
}

// Follows sortedImagesArray with one entry per image, so positions match those of imagesURLsArray.
std::vector<QByteArray> Transaction::imagesDataArray() const
{
    std::vector<QByteArray> out;
    for (const auto& i : sortedImagesArray())
        out.push_back(i->imageData());
    return out;
}

// Uses the image's own path if a file is there, otherwise looks for the confined file name in the
// images directory. The second path is taken only when that file exists.
std::vector<QUrl> Transaction::imagesURLsArray() const
{
    std::vector<QUrl> out;
    for (const auto& i : sortedImagesArray()) {
        QString path = i->imageAbsolutePath();
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            if (auto name = Image::confinedImageFileName(i->imageUrlStr())) {
                const QString alt = Image::imagesDirectory() + QLatin1Char('/') + *name;
                if (QFileInfo::exists(alt))
                    path = alt;
            }
        }
        // Added even when no file was found, with the original path, so that the list stays as
        // long as the image list. An empty path gives an empty URL.
        out.push_back(QUrl::fromLocalFile(path));
    }
    return out;
}

// Two passes over the same links put the budgets of budget() ahead of those of
// pastPeriodsBudget(). Duplicates are kept, so a budget reached both ways appears twice.
std::vector<std::shared_ptr<Budget>> Transaction::budgets() const
{
    std::vector<std::shared_ptr<Budget>> out;
    auto links = budgetsLinks();
    for (const auto& l : links)
        if (auto b = l->budget())
            out.push_back(b);
    for (const auto& l : links)
        if (auto b = l->pastPeriodsBudget())
            out.push_back(b);
    return out;
}

// Compares pointers, not GIDs, and looks only at budget(); a link that holds the budget as its
// pastPeriodsBudget is not found. A null budget gives null.
std::shared_ptr<TransactionBudgetLink> Transaction::budgetLinkForBudget(const std::shared_ptr<Budget>& budget) const
{
    for (const auto& l : budgetsLinks())
        if (budget && l->budget() == budget)
            return l;
    return nullptr;
}

// The first of these that exists: the description, the payee's name, the name of the first
// category in line order. A payee with an empty name is passed over.
QString Transaction::descriptionOnPayeeCategory() const
{
    if (!desc().isEmpty())
        return desc();
    if (auto p = payee(); p && !p->name().isEmpty())
        return p->name();
    auto cats = categoriesArray();
    if (!cats.empty())
        return cats.front()->name();
    return QString(QLatin1String(""));
}

// Hands out a copy, so callers can walk the list without holding the mutex.
QStringList Transaction::onlineServicePrefixes()
{
    std::lock_guard<std::mutex> lock(gPrefixMutex);
    return gPrefixes;
}

void Transaction::setOnlineServicePrefixes(const QStringList& prefixes)
{
    std::lock_guard<std::mutex> lock(gPrefixMutex);
    gPrefixes = prefixes;
}

// Needs both the flag bit of value 4 and a GID that starts with a known prefix: flags 5 pass the
// first test, flags 3 do not.
bool Transaction::isOnlineTransaction() const
{
    if (!(flags() & 4))
        return false;
    const QString gid = GID();
    // Empty prefixes are skipped because every text starts with the empty one.
    for (const QString& p : onlineServicePrefixes())
        if (!p.isEmpty() && gid.startsWith(p))
            return true;
    return false;
}

// Takes the part of the GID after the last hyphen and cuts it at the first underscore. With the
// prefix "p", "p-123_4" gives "123", while "p-x_4" and "p-0_4" give nothing, as the cut part must
// be a positive number. Without an underscore the part is returned unchecked: "p-abc" gives "abc".
std::optional<QString> Transaction::onlineTransactionID() const
{
    if (!isOnlineTransaction())
        return std::nullopt;
    const QString piece = GID().split(QLatin1Char('-')).last();
    const int u = piece.indexOf(QLatin1Char('_'));
    if (u < 0)
        return piece;
    const QString head = piece.left(u);
    bool ok = false;
    const qlonglong n = head.toLongLong(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    return head;
}

void Transaction::log() const
{
    auto a = account<TLAccount>();
    logMessage("General", LogLevel::Info, "Transaction desc=%@ status=%@ amount=%@ currencyExchangeRate='%@' fee=%@ accountName=%@", desc(),
               QString::number(status()), QString::number(amount()), QString::number(currencyExchangeRate()), QString::number(fee()),
               a ? a->name() : QString());
    for (const auto& l : categoriesAssigments())
        l->log();
}

// The plain string order is case-sensitive, so "Zoo" comes before "apple"; Tag::comparatorByName
// orders without regard to case.
QStringList Transaction::tagsNames() const
{
    QStringList names;
    for (const auto& t : tags())
        names << t->name();
    std::sort(names.begin(), names.end());
    return names;
}

// Lines are written in the relation's order, not by assigmentNumber. A line without a category
// still gets its element, with empty identifier and name, and an unset amount is written as empty
// text so that it differs from zero.
void Transaction::appendCategoriesXml(QString& out) const
{
    out += QLatin1String("<categories>");
    for (const auto& l : categoriesAssigments()) {
        auto c = l->category();
        out += QLatin1String("<category objectGID='");
        if (c)
            out += xmlValue(c->GID());
        out += QLatin1String("' name='");
        if (c)
            out += xmlValue(c->name());
        out += QLatin1String("' amount='");
        if (l->hasAmount())
            out += xmlValue(l->amount());
        out += QLatin1String("'></category>");
    }
    out += QLatin1String("</categories>");
}

void Transaction::appendImagesXml(QString& out) const
{
    out += QLatin1String("<images>");
    for (const auto& i : images()) {
        const QString url = i->imageUrlStr();
        out += QLatin1String("<image url='");
        // Records the file name alone: for "a/b/c.jpg" the last slash is at 3 and the text from 4
        // is "c.jpg". Without a slash lastIndexOf gives -1, and the whole text is taken from 0.
        out += xmlValue(url.mid(url.lastIndexOf(QLatin1Char('/')) + 1));
        out += QLatin1String("'></image>");
    }
    out += QLatin1String("</images>");
}

// Tags are recorded by GID alone, so their names do not enter the transaction's record.
void Transaction::appendTagsXml(QString& out) const
{
    out += QLatin1String("<tags_list>");
    for (const auto& t : tags()) {
        out += QLatin1String("<tag objectGID='");
        out += xmlValue(t->GID());
        out += QLatin1String("'></tag>");
    }
    out += QLatin1String("</tags_list>");
}

QString Transaction::categoriesXmlString() const
{
    QString out;
    appendCategoriesXml(out);
    return out;
}

QString Transaction::imagesXmlString() const
{
    QString out;
    appendImagesXml(out);
    return out;
}

QString Transaction::tagsXmlString() const
{
    QString out;
    appendTagsXml(out);
    return out;
}

// The order is fixed: categories, images, tags. A kind without lines gets no categories element at
// all, which is not the same text as an empty list.
QString Transaction::recordChildren(Children kind) const
{
    // Written into one text: a change of many transactions writes a record
    // for each.
    QString out;
    out.reserve(256);
    if (kind == Children::LinesImagesTags)
        appendCategoriesXml(out);
    appendImagesXml(out);
    appendTagsXml(out);
    return out;
}

// Goes through the same writer as a full record, with the identifier as the single attribute. Pass
// the children text of the full record, so that both hold the same lists.
QString Transaction::childListsRecordWith(QStringView children) const
{
    return recordWith({{QStringLiteral("objectGID"), xmlValue(GID())}}, children);
}

// The name is trimmed before it is escaped, so a name made of spaces is recorded like a missing
// payee.
QString Transaction::payeeNameValue() const
{
    auto p = payee();
    return p ? xmlValue(p->name().trimmed()) : QString(QLatin1String(""));
}

// The children text is inserted as it stands, so it must already be escaped markup, as
// recordChildren writes it.
QString Transaction::recordWith(const XMLAttributes& attributes, QStringView children)
{
    // The record is kept as the snapshot of every changed transaction: it
    // is written once, straight into a text of its own length.
    static constexpr QLatin1String kOpen("<objectData ");
    static constexpr QLatin1String kClose("</objectData>");
    QString out;
    // The 1 is the closing bracket of the opening tag. Attributes of 100 characters and children
    // of 40 reserve 12 + 100 + 1 + 40 + 13 = 166. A wrong size would cost a reallocation, not
    // change the text.
    out.reserve(kOpen.size() + attributesTextSize(attributes) + 1 + children.size() + kClose.size());
    out += kOpen;
    appendAttributesText(out, attributes);
    out += QLatin1Char('>');
    out += children;
    out += kClose;
    return out;
}

// The order here is the order in the record, and attributes a kind appends come after these. The
// amount is the stored one, not realAmount, so a voided cheque is recorded with its full amount.
XMLAttributes Transaction::commonRecordAttributes(const QString& typeText) const
{
    const OptionalDate created = objectCreationDate();
    XMLAttributes a;
    // Room for what the kinds add (an expense the most, 22 in all): they
    // go in without moving these.
    a.reserve(24);
    a.emplace_back(QStringLiteral("objectGID"), xmlValue(GID()));
    // The creation date is written as a number of seconds since 1970, unlike the other dates,
    // which use the sync date text; none gives an empty text.
    a.emplace_back(QStringLiteral("objectCreationDate1970"), created ? xmlValue(created->timeIntervalSince1970()) : QString());
    a.emplace_back(QStringLiteral("type"), xmlValue(typeText));
    a.emplace_back(QStringLiteral("date"), xmlValue(date()));
    a.emplace_back(QStringLiteral("amount"), xmlValue(amount()));
    a.emplace_back(QStringLiteral("currencyExchangeRate"), xmlValue(currencyExchangeRate()));
    a.emplace_back(QStringLiteral("notes"), xmlValue(notes()));
    a.emplace_back(QStringLiteral("desc"), xmlValue(desc()));
    a.emplace_back(QStringLiteral("reconciled"), xmlValue(reconciled()));
    a.emplace_back(QStringLiteral("flags"), xmlValue(flags()));
    a.emplace_back(QStringLiteral("markedAsNewSinceDate"), xmlValue(markedAsNewSinceDate()));
    return a;
}

// Gives the first moment of a period: 7, 30 or 90 days back, no lower limit for 3, and the start
// of today for any other value. On 10 March, period 0 gives midnight of 3 March.
Date Transaction::fromDateForPeriod(int period)
{
    const QDate today = QDate::currentDate();
    // Midnight in local time. Days are subtracted on the calendar before the conversion, so a
    // clock change in between does not shift the hour.
    auto midnight = [](const QDate& d) { return Date(double(QDateTime(d, QTime(0, 0)).toSecsSinceEpoch())); };
    switch (period) {
    case 0:
        return midnight(today.addDays(-7));
    case 1:
        return midnight(today.addDays(-30));
    case 2:
        return midnight(today.addDays(-90));
    case 3:
        return Date::distantPast();
    default:
        return midnight(today);
    }
}

QString Transaction::tableViewCellDescriptionString(const QString& desc)
{
    if (!desc.isEmpty())
        return desc;
    // The arg call applies to the ": %1" part alone, so a percent sign in the first localised text
    // is not taken for a placeholder.
    return localizedText("BTN_DESCRIPTION") + QStringLiteral(": %1").arg(localizedText("BTN_NONE"));
}

// Takes a payee's name despite the method's name; the notes placeholder appears when that name is
// empty.
QString Transaction::tableViewCellNotesString(const QString& payeeName)
{
    if (!payeeName.isEmpty())
        return payeeName;
    return localizedText("LBL_NOTES_NOT_ENTERED");
}

// Accepts a transaction or a scheduled one. Null or any other object leaves the description empty
// and so ends in the placeholder text.
QString Transaction::tableViewCellDescriptionString(const ObjectPtr& object)
{
    QString desc;
    if (auto t = std::dynamic_pointer_cast<Transaction>(object))
        desc = t->desc();
    else if (auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(object))
        desc = s->desc();
    return tableViewCellDescriptionString(desc);
}

// Shows the payee of a transaction or a scheduled one. No payee, a null object and an object of
// another kind all give the placeholder.
QString Transaction::tableViewCellNotesString(const ObjectPtr& object)
{
    std::shared_ptr<Payee> p;
    if (auto t = std::dynamic_pointer_cast<Transaction>(object))
        p = t->payee();
    else if (auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(object))
        p = s->payee();
    return tableViewCellNotesString(p ? p->name() : QString());
}
