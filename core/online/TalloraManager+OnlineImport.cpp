// Online banking: the user's categories for a provider's categories,
// matching fetched transactions with stored ones, and creating the fetched
// transactions that remain.
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/ImportRecords.h"
#include "core/import/SimilarPayeesDetector.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentsService.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionEditingSupport.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/CategoryCodes.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/online/OnlineBankService.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

using namespace tallora_events;
using transaction_editing::SavingHold;

namespace {

// Matches a provider's transactions with an account's stored ones and turns the rest into new
// stored transactions. The provider's category codes are resolved through links kept on the user's
// categories, then through the service's mapping table, and a new link is remembered for the next
// lookup. Pairing and duplicate search share one pattern: values are prepared once per fetched
// row, a date index narrows the candidates, and cheap tests run before the full ones. Pairing
// yields two parallel lists that the update step reads by index. Creation can run the duplicate
// search first, then settles payee, symbol and categories row by row while events, saving and
// balance recalculation are held.
const QString kNewCategoryIcon = QStringLiteral("tl2_category_icon_179");
// The amount tests use a strict less-than, so a difference of exactly this much already counts as
// different. Share counts and prices are compared inclusively with the much finer tolerance below,
// because they can carry many more decimals than money.
constexpr double kSameAmount = 0.0001;
constexpr double kSameShares = 0.0000001;
// In seconds: 3 * 86400 = 259200, so a stored transaction and a fetched one may lie up to three
// days apart and still pair.
constexpr double kPairingDates = 259200.0;
// Also in seconds. Duplicates must fall on practically the same moment, and the tenth of a second
// absorbs rounding in the stored time.
constexpr double kDuplicateDates = 0.1;
// Length in characters from which a payee name that is merely the whole description is dropped,
// unless the payee detector confirms it.
constexpr int kLongDescriptionPayee = 26;

enum class Kind { Other, Expense, Income, TransferOut, TransferIn, Refund, Buy, Sell };

// The first cast that succeeds decides, so a class that derives from another one tested here has
// to come before its base. A null pointer fails all the casts and gives Other, which the matching
// and updating code skips.
Kind kindOf(const std::shared_ptr<Transaction>& t)
{
    if (std::dynamic_pointer_cast<InvestmentBuyTransaction>(t))
        return Kind::Buy;
    if (std::dynamic_pointer_cast<InvestmentSellTransaction>(t))
        return Kind::Sell;
    if (std::dynamic_pointer_cast<TransferWithdrawTransaction>(t))
        return Kind::TransferOut;
    if (std::dynamic_pointer_cast<TransferDepositTransaction>(t))
        return Kind::TransferIn;
    if (std::dynamic_pointer_cast<RefundTransaction>(t))
        return Kind::Refund;
    if (std::dynamic_pointer_cast<WithdrawTransaction>(t))
        return Kind::Expense;
    if (std::dynamic_pointer_cast<DepositTransaction>(t))
        return Kind::Income;
    return Kind::Other;
}

bool isTrade(Kind k)
{
    return k == Kind::Buy || k == Kind::Sell;
}

// Must accept the same words as Prepared::isTrade, because the duplicate search filters on
// prepared values and then runs isTransaction, which uses this test. Case does not matter: "BUY"
// and "Buy" both count.
bool isTradeType(const QString& type)
{
    const QString t = type.toLower();
    return t == QLatin1String("buy") || t == QLatin1String("sell");
}

// The fetched amount in the stored transaction's account currency, converted
// from the fetched original currency. Equal currencies (or no original
// currency) compare as they are; a rate that is not known yet makes the
// amounts differ.
std::optional<double> amountInAccountCurrency(const std::shared_ptr<Transaction>& stored, const FDITransaction& fetched)
{
    auto account = stored->account();
    const QString accountCurrency = account ? account->currencyName() : QString();
    if (fetched.originalCurrency.isEmpty() || accountCurrency.isEmpty() || fetched.originalCurrency == accountCurrency)
        return fetched.amount;
    const auto factor = CurrencyConverter::convertCurrency(accountCurrency, fetched.originalCurrency, 1.0);
    if (!factor)
        return std::nullopt;
    return fetched.amount * *factor;
}

// The conversion factors of one search, looked up once per currency pair.
struct AmountConverter {
    // Keyed by "account currency|original currency". An empty optional is stored too, so a pair
    // without a known rate is asked for once per search and not again for each candidate.
    QHash<QString, std::optional<double>> factors;
    std::optional<double> inAccountCurrency(const QString& accountCurrency, const FDITransaction& fetched)
    {
        if (fetched.originalCurrency.isEmpty() || accountCurrency.isEmpty() || fetched.originalCurrency == accountCurrency)
            return fetched.amount;
        const QString key = accountCurrency + QLatin1Char('|') + fetched.originalCurrency;
        auto it = factors.find(key);
        if (it == factors.end())
            it = factors.insert(key, CurrencyConverter::convertCurrency(accountCurrency, fetched.originalCurrency, 1.0));
        // The iterator points to an optional: the first star reaches the optional and the second
        // its factor. The test has to come before the multiplication, since reading an empty
        // optional is undefined.
        if (!*it)
            return std::nullopt;
        return fetched.amount * **it;
    }
};

// What the searches compare of a fetched transaction, read once.
struct Prepared {
    // Has to be read before date, which stays 0 for an undated transaction and would otherwise
    // pass for a real moment in 1970.
    bool hasDate = false;
    double date = 0;
    QString type;
    bool isTrade = false;
};

// The results go into a vector at the same position as the transaction they were read from, so
// that vector and its source list must not be reordered or shortened separately afterwards.
Prepared prepare(FDITransaction& f)
{
    Prepared p;
    if (const auto d = f.date()) {
        p.hasDate = true;
        p.date = d->timeIntervalSince1970();
    }
    p.type = f.investmentTransactionType.toLower();
    p.isTrade = p.type == QLatin1String("buy") || p.type == QLatin1String("sell");
    return p;
}

// The fetched transactions that have a date, by date: a search asks only for
// those near a stored one's date instead of reading them all for each of
// them. The exact date test stays the caller's; the window is a little wider
// so that rounding never leaves a candidate out.
class DateIndex {
public:
    explicit DateIndex(const std::vector<Prepared>& prepared)
    {
        // The pair keeps the position in the prepared vector, and sorting pairs orders by date
        // first and by position for equal dates. Undated rows stay out, so a caller that wants
        // them has to collect them itself.
        for (size_t i = 0; i < prepared.size(); ++i)
            if (prepared[i].hasDate)
                m_byDate.push_back({prepared[i].date, i});
        std::sort(m_byDate.begin(), m_byDate.end());
    }
    // The positions of the candidates dated within seconds of when, ascending.
    const std::vector<size_t>& near(double when, double seconds)
    {
        const double margin = seconds + 1.0;
        // Position 0 is the smallest possible second value, so an entry dated exactly at the lower
        // edge is still found. With seconds = 259200 the scan runs from when - 259201 to when +
        // 259201.
        auto first = std::lower_bound(m_byDate.begin(), m_byDate.end(), std::pair<double, size_t>{when - margin, 0});
        m_found.clear();
        for (auto it = first; it != m_byDate.end() && it->first <= when + margin; ++it)
            m_found.push_back(it->second);
        // The scan yields date order. Sorting the positions brings back the order of the caller's
        // list, which the pairing relies on to prefer the lowest identifier.
        std::sort(m_found.begin(), m_found.end());
        return m_found;
    }

private:
    std::vector<std::pair<double, size_t>> m_byDate;
    std::vector<size_t> m_found;
};

// Signs count: -12.50 and 12.50 differ, so an expense does not match an income of the same size.
// An unknown rate gives false.
bool sameAmount(const std::shared_ptr<Transaction>& stored, const FDITransaction& fetched)
{
    const auto converted = amountInAccountCurrency(stored, fetched);
    return converted && std::fabs(*converted - stored->amount()) < kSameAmount;
}

// The caller decides whether two missing dates agree. When just one of them is missing the answer
// is false, whatever that flag says.
bool datesWithin(const OptionalDate& a, const OptionalDate& b, double seconds, bool bothAbsentMatch)
{
    if (!a && !b)
        return bothAbsentMatch;
    return a && b && std::fabs(a->timeIntervalSinceDate(*b)) <= seconds;
}

// False for a stored transaction that is not an investment one. The direction is not looked at
// here, so a buy and a sell with equal figures pass, and the pairing tests the direction
// separately.
bool sameTrade(const std::shared_ptr<Transaction>& stored, const FDITransaction& fetched)
{
    auto trade = std::dynamic_pointer_cast<InvestmentTransaction>(stored);
    return trade && trade->symbol().compare(fetched.investmentTransactionSymbol, Qt::CaseInsensitive) == 0 &&
           std::fabs(trade->numberOfShares() - fetched.investmentNumberOfShares) <= kSameShares &&
           std::fabs(trade->pricePerShare() - fetched.investmentPricePerShare) <= kSameShares;
}

// A null string and an empty one count as equal, so a field never filled in matches one that came
// empty from the provider.
bool bothEmptyOrEqual(const QString& a, const QString& b)
{
    return (a.isEmpty() && b.isEmpty()) || a == b;
}

// Words are split at whitespace alone: "ACME COFFEE-BAR 12" becomes "Acme Coffee-bar 12". The
// first character of a word uses up the start flag even if it is a digit, so "7TH STREET" becomes
// "7th Street".
QString capitalised(const QString& text)
{
    QString out = text.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            start = true;
        } else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return out;
}

// The creation loop builds its starting name by the same rule, payee name first and capitalised
// description second. Keep them alike, because the loop later looks up the detector's result among
// these candidates.
QString payeeCandidate(const FDITransaction& f)
{
    if (!f.payeeName.isEmpty())
        return f.payeeName;
    if (!f.desc.isEmpty())
        return capitalised(f.desc);
    return {};
}

double absMoney(const QVariant& v)
{
    return std::fabs(v.toDouble());
}

// Keeps the order and length of the input, since the amounts belong to the categories by position.
// A value that cannot be read as a number becomes 0 and still takes its place.
std::vector<double> absMoneyList(const QVariantList& list)
{
    std::vector<double> out;
    out.reserve(size_t(list.size()));
    for (const QVariant& v : list)
        out.push_back(absMoney(v));
    return out;
}

// Every category of the user of the type, at any level.
std::vector<std::shared_ptr<TLCategory>> categoriesOfType(const std::shared_ptr<User>& user, qint64 type)
{
    std::vector<std::shared_ptr<TLCategory>> out;
    if (!user)
        return out;
    for (const auto& c : user->categories())
        if (c && !c->isDeleted() && c->type() == type)
            out.push_back(c);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Category mapping

std::shared_ptr<TLCategory> TalloraManager::findLinkedCategoryForOnlineCategory(const QString& code, int categoryType,
                                                                                std::shared_ptr<OnlineBankTransactionCategoryMapping>* mapping,
                                                                                const OnlineBankServicePtr& service)
{
    if (!service)
        return nullptr;
    const auto candidates = categoriesOfType(getUser(), categoryType);
    const QString prefix = service->serviceGIDPrefix();
    for (const auto& c : candidates)
        if (c->isLinkedWithOnlineCategory(code, prefix))
            return c;
    for (const auto& entry : service->serviceTransactionsCategoriesMappings()) {
        if (entry->serviceCategoryCode != code)
            continue;
        const QString name = LSTR(entry->tlCategoryNameStringId);
        const QString parentName = entry->tlCategoryParentNameStringId.isEmpty() ? QString() : LSTR(entry->tlCategoryParentNameStringId);
        // Set before the search for a category, so it survives a miss. If several entries carry
        // the code and none fits, the last of them stays.
        if (mapping)
            *mapping = entry;
        for (const auto& c : candidates) {
            if (c->name() != name)
                continue;
            auto parent = c->parentCategory();
            // An entry without a parent name matches a top-level category alone, so a subcategory
            // of the same name is not taken for it. With a parent name, the direct parent must
            // bear it.
            if (parentName.isEmpty() ? !parent : (parent && parent->name() == parentName))
                return c;
        }
    }
    return nullptr;
}

// Resolves in steps: a linked or mapped category, then one found by the code itself, then a new
// one if creation is allowed. Without createIfNotExist it creates nothing and may return null, and
// isTransaction depends on that to compare without side effects.
std::shared_ptr<TLCategory> TalloraManager::findCategoryToBeUsedForOnlineCategory(const QString& code, int categoryType, bool createIfNotExist,
                                                                                  const OnlineBankServicePtr& service)
{
    std::shared_ptr<OnlineBankTransactionCategoryMapping> entry;
    auto category = findLinkedCategoryForOnlineCategory(code, categoryType, &entry, service);
    // entry stays null when a link answered or when the table does not know the code, and the
    // parent name is then empty. The parent search and the creation of a parent below are both
    // skipped in that case.
    const QString parentName = entry && !entry->tlCategoryParentNameStringId.isEmpty() ? LSTR(entry->tlCategoryParentNameStringId) : QString();
    std::shared_ptr<TLCategory> parent;
    if (!category && entry && !parentName.isEmpty()) {
        for (const auto& top : getTopCategoriesWithType(categoryType))
            if (top->name() == parentName) {
                parent = top;
                break;
            }
    }
    if (!category)
        category = getCategoryUser(getUser(), code, parent, categoryType);
    if (!category && createIfNotExist) {
        // The missing parent has to exist before the child, which is created under it. For an
        // entry "Fuel" with parent "Car" and neither present, "Car" is made first at the top level
        // and "Fuel" then goes under it.
        if (!parent && !parentName.isEmpty())
            parent = createCategoryForUser(getUser(), parentName, kNewCategoryIcon, nullptr, categoryType);
        if (entry)
            category = createCategoryForUser(getUser(), LSTR(entry->tlCategoryNameStringId), entry->tlCategoryIconFilename, parent, categoryType);
        else
            category = createCategoryForUser(getUser(), code, kNewCategoryIcon, parent, categoryType);
    }
    if (!category)
        return nullptr;
    // A category with children is not used itself: its "others" child takes its place. Without
    // that child and without permission to create it, the result is null even though a category
    // was found.
    if (category->childCategoriesCount() > 0) {
        auto other = getOthersCategoryInCategory(category);
        if (!other && createIfNotExist)
            other = createOthersCategoryInCategory(category);
        return other;
    }
    return category;
}

// Returns one element per name in the same order, with null where nothing was found or made, so
// callers can match the list with the amounts by position and have to test for nulls. With meaning
// 0 the names are plain category names; any other value treats them as provider codes.
std::vector<std::shared_ptr<TLCategory>> TalloraManager::createCategoriesWithNames(const QStringList& names, int meaning, int categoryType,
                                                                                   bool allowNewCategoriesCreation, const OnlineBankServicePtr& service)
{
    std::vector<std::shared_ptr<TLCategory>> out;
    const QString prefix = service ? service->serviceGIDPrefix() : QString();
    for (const QString& name : names) {
        std::shared_ptr<TLCategory> category;
        if (meaning != 0) {
            category = findCategoryToBeUsedForOnlineCategory(name, categoryType, allowNewCategoriesCreation, service);
        } else {
            category = getCategoryWithType(categoryType, name);
            if (!category && allowNewCategoriesCreation)
                category = createCategoryForUser(getUser(), name, kNewCategoryIcon, nullptr, categoryType);
        }
        // Remembers the answer, so the first pass of findLinkedCategoryForOnlineCategory finds it
        // next time. The link goes on the category actually used, which may be an "others" child,
        // and it is written even when new categories are not allowed.
        if (category && !name.isEmpty() && !category->isLinkedWithOnlineCategory(name, prefix))
            category->addOnlineLinkID(name, prefix);
        out.push_back(category);
    }
    return out;
}

// The reverse lookup, from a category of the user to the service's table entry. Null means the
// table has no entry with this name and parent.
std::shared_ptr<OnlineBankTransactionCategoryMapping> TalloraManager::findLinkedSECategoryFromPlist(const std::shared_ptr<TLCategory>& category,
                                                                                                   const OnlineBankServicePtr& service)
{
    if (!category || !service)
        return nullptr;
    auto subject = category;
    // Undoes the step that replaces a category having children by its "others" child: such a child
    // is looked up under its parent's name, because the table is searched for the parent in its
    // place.
    if (auto parent = category->parentCategory(); parent && getOthersCategoryInCategory(parent) == category)
        subject = parent;
    auto parent = subject->parentCategory();
    const QString parentName = parent ? parent->name() : QString();
    for (const auto& entry : service->serviceTransactionsCategoriesMappings()) {
        const QString name = LSTR(entry->tlCategoryNameStringId);
        const QString entryParent = entry->tlCategoryParentNameStringId.isEmpty() ? QString() : LSTR(entry->tlCategoryParentNameStringId);
        if (name != subject->name())
            continue;
        // Both parents must be named and equal, or both absent. An entry "Fees" without a parent
        // therefore does not fit the user's "Fees" under "Bank".
        if ((!entryParent.isEmpty() && entryParent == parentName) || (entryParent.isEmpty() && parentName.isEmpty()))
            return entry;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Matching

void TalloraManager::findTransactionsToUpdateTLTransactions(const TransactionList& stored, const FDITransactionList& fetched,
                                                            TransactionList& storedToUpdate, FDITransactionList& fetchedToUpdateWith)
{
    storedToUpdate.clear();
    fetchedToUpdateWith.clear();
    FDITransactionList working = fetched;
    // Sorts a copy, so the caller's list keeps its order. Identifiers compare as text, which puts
    // "10" before "9"; what matters is that the order does not depend on how the provider
    // delivered the rows.
    std::stable_sort(working.begin(), working.end(), [](const auto& a, const auto& b) { return a->ID < b->ID; });
    // Every stored transaction meets every fetched one: the cheap tests on
    // prepared values go first, the full ones only for what passes them.
    std::vector<Prepared> prepared;
    prepared.reserve(working.size());
    for (const auto& f : working)
        prepared.push_back(prepare(*f));
    std::vector<char> taken(working.size(), 0);
    size_t left = working.size();
    AmountConverter converter;
    DateIndex byDate(prepared);
    for (const auto& m : stored) {
        if (left == 0)
            break;
        const Kind kind = kindOf(m);
        if (kind == Kind::Other)
            continue;
        // A stored transaction without a date cannot pair, unlike in the duplicate search, where
        // two undated ones may match.
        const auto mDate = m->date();
        if (!mDate)
            continue;
        const double when = mDate->timeIntervalSince1970();
        const double amount = m->amount();
        auto account = m->account();
        const QString currency = account ? account->currencyName() : QString();
        // The first passing candidate in identifier order pairs.
        for (const size_t i : byDate.near(when, kPairingDates)) {
            if (taken[i])
                continue;
            const Prepared& p = prepared[i];
            // Not redundant: the index returns a window one second wider on both sides, and this
            // line applies the exact limit.
            if (!p.hasDate || std::fabs(p.date - when) > kPairingDates)
                continue;
            const FDITransaction& o = *working[i];
            // A trade pairs with a trade of the same direction, symbol, shares and price. The
            // other branch keeps fetched trades away from ordinary transactions, even when amount
            // and date agree.
            if (isTrade(kind)) {
                if (!((kind == Kind::Sell && p.type == QLatin1String("sell")) || (kind == Kind::Buy && p.type == QLatin1String("buy"))) ||
                    !sameTrade(m, o))
                    continue;
            } else if (p.isTrade) {
                continue;
            }
            const auto converted = converter.inAccountCurrency(currency, o);
            if (!converted || std::fabs(*converted - amount) >= kSameAmount)
                continue;
            auto online = account ? account->onlineBankAccount() : nullptr;
            // A row whose identifier is in the account's list of deleted ones is not reported, but
            // it still counts as taken and ends the search for this stored transaction. Otherwise
            // it would be free to pair with a later one, and this one would go on to another row.
            if (!(online && online->deletedOBTransactionsIDsArray().contains(o.ID))) {
                storedToUpdate.push_back(m);
                fetchedToUpdateWith.push_back(working[i]);
            }
            taken[i] = 1;
            --left;
            break;
        }
    }
}

// Completes stored transactions from the fetched ones paired with them by index; surplus elements
// of the longer list are ignored. Texts already present win and the fetched ones fill gaps, so
// "Lunch" stays and an empty note takes the memo. Afterwards the transaction is cleared and
// reconciled, whichever branch edited it.
void TalloraManager::updateExistingTransactions(const TransactionList& stored, const FDITransactionList& fetched, const OnlineBankServicePtr& service)
{
    const size_t n = std::min(stored.size(), fetched.size());
    for (size_t i = 0; i < n; ++i) {
        const auto& m = stored[i];
        const auto& o = fetched[i];
        const Kind kind = kindOf(m);
        if (kind == Kind::Other)
            continue;
        auto account = m->account();
        const QString desc = !m->desc().isEmpty() ? m->desc() : o->desc;
        const QString notes = !m->notes().isEmpty() ? m->notes() : o->memo;
        const QString cheque = !m->checkbookNumber().isEmpty() ? m->checkbookNumber() : o->checkbookNumber;
        const QString payeeName = m->payeeNameValue();

        auto categories = m->categoriesArray();
        std::vector<double> money;
        // Signs are dropped because the expense and income edits below get positive figures. The
        // refund branch does not use this list and passes the stored amounts as they are.
        for (double v : m->categoriesMoneyArray())
            money.push_back(std::fabs(v));
        if (categories.empty() && !o->categoriesNames.isEmpty()) {
            // The sign of the fetched amount picks the category type, and zero counts as income.
            // The creation code uses the same rule.
            const int type = storedValue(o->amount < 0 ? CategoryType::Expense : CategoryType::Income);
            auto mapped = createCategoriesWithNames(o->categoriesNames, o->categoriesNamesMeaning, type,
                                                    account && account->autoCreateNewOBCategories(), service);
            // All or nothing: one name without a category leaves the transaction uncategorised,
            // since a partial list would no longer line up with the amounts.
            if (std::none_of(mapped.begin(), mapped.end(), [](const auto& c) { return !c; })) {
                categories = mapped;
                money = absMoneyList(o->categoriesMoney);
            }
        }
        std::vector<TransactionImageSource> images;
        for (const auto& image : m->sortedImagesArray())
            images.emplace_back(image);

        auto investments = std::dynamic_pointer_cast<InvestmentsService>(FacadeSubsystems::investments());
        switch (kind) {
        case Kind::Buy:
        case Kind::Sell: {
            auto trade = std::dynamic_pointer_cast<InvestmentTransaction>(m);
            auto holding = trade ? trade->investmentHolding() : nullptr;
            auto investment = std::dynamic_pointer_cast<InvestmentAccount>(account);
            // This continue belongs to the loop, not to the switch, so a trade that cannot be
            // edited is also left out of the clearing and reconciling below.
            if (!investments || !investment)
                continue;
            const QString assetClass = holding ? holding->assetClass() : QString();
            const QString holdingType = holding ? holding->holdingType() : QString();
            const QString cusip = holding ? holding->cusip() : QString();
            // A trade takes the fetched date first, then its own, then the current one. The other
            // kinds keep their stored date and ignore the fetched one. Symbol, shares, price and
            // commission of a trade come from the fetched row as well.
            const Date date = o->date().value_or(m->date().value_or(clock().currentDate()));
            if (kind == Kind::Buy)
                investments->editInvestmentsBuyTransaction(trade, investment, desc, assetClass, holdingType, cusip, date, o->investmentTransactionSymbol,
                                                           o->investmentNumberOfShares, o->investmentPricePerShare, o->investmentCommission);
            else
                investments->editInvestmentsSellTransaction(trade, investment, desc, assetClass, holdingType, cusip, date, o->investmentTransactionSymbol,
                                                            o->investmentNumberOfShares, o->investmentPricePerShare, o->investmentCommission);
            break;
        }
        case Kind::Expense:
            // Expenses are stored with negative amounts and edited with positive ones, hence the
            // minus signs: a stored -20 goes in as 20. Income below goes in with its sign
            // unchanged.
            editWithdrawTransaction(m, account, desc, payeeName, m->originalCurrency(), m->originalExchangeRate(), -m->originalAmount(), -m->amount(),
                                    account ? account->currencyName() : QString(), 0, m->date().value_or(clock().currentDate()), categories, money,
                                    cheque, images, notes, m->tagsNames(), m->investmentSymbol());
            break;
        case Kind::Income:
            editDepositTransaction(m, account, desc, payeeName, m->originalCurrency(), m->originalExchangeRate(), m->originalAmount(), m->amount(), 0,
                                   m->date().value_or(clock().currentDate()), categories, money, cheque, images, notes, m->tagsNames(),
                                   m->investmentSymbol());
            break;
        case Kind::Refund: {
            // The refund keeps its own categories, amounts and link to the
            // expense it refunds; it takes the completed texts.
            std::shared_ptr<WithdrawTransaction> refunded;
            if (auto refund = std::dynamic_pointer_cast<RefundTransaction>(m)) {
                const auto links = refund->withdrawTransactionsLinks();
                if (!links.empty() && links.front())
                    refunded = links.front()->withdrawTransaction();
            }
            // A refund of no particular expense keeps its own symbol.
            const QString symbol = refunded ? refunded->investmentSymbol() : m->investmentSymbol();
            editRefundTransaction(m, refunded, account, desc, payeeName, m->originalCurrency(), m->originalExchangeRate(), m->originalAmount(),
                                  std::fabs(m->amount()), 0, m->date().value_or(clock().currentDate()), m->categoriesArray(),
                                  m->categoriesMoneyArray(), cheque, images, notes, m->tagsNames(), symbol);
            break;
        }
        // Transfers are changed through setters instead of an edit call, so the change event has
        // to be posted here by hand. Amounts, dates and accounts are left alone, which keeps the
        // two sides of the transfer in step.
        case Kind::TransferOut:
        case Kind::TransferIn: {
            m->saveObjectDataXML();
            m->setDesc(desc);
            m->setNotes(notes);
            m->setCheckbookNumber(cheque);
            if (payeeName.isEmpty()) {
                m->setPayee(nullptr);
            } else {
                // Looks the payee up before creating one, so that updating several transfers of
                // one payee does not add the same name again.
                auto payee = fetchPayeeWithName(payeeName, getUser());
                if (!payee)
                    payee = createPayeeForUser(getUser(), payeeName);
                m->setPayee(payee);
            }
            postNotificationName(TransactionChanged, m);
            break;
        }
        case Kind::Other:
            break;
        }
        if (!(m->status() == TransactionStatus::Cleared))
            clearTransaction(m);
        if (!m->reconciled())
            setTransactionReconciled(m, true);
        // The check for an empty list is needed because first() must not be called on one.
        logMessage("General", LogLevel::Info, "Updated transaction with GID %@ with OB transaction description: %@, payee: %@, category: %@", m->GID(),
                   o->desc, o->payeeName, o->categoriesNames.isEmpty() ? QString() : o->categoriesNames.first());
    }
}

// The loose test: amount and moment, nothing else. It is enough on its own for rows that the
// provider itself marked as duplicates, and it is one step of the strict test in isTransaction.
// Two undated transactions of equal amount pass.
bool TalloraManager::isTransactionAmountAndDate(const std::shared_ptr<Transaction>& stored, const std::shared_ptr<FDITransaction>& fetched)
{
    return stored && fetched && sameAmount(stored, *fetched) && datesWithin(stored->date(), fetched->date(), kDuplicateDates, true);
}

// The strict test. Description, notes and cheque number have to agree, as do payee and categories
// unless excluded. A positive answer is also logged as a skipped duplicate, so calling this merely
// to compare two transactions leaves a misleading log line.
bool TalloraManager::isTransaction(const std::shared_ptr<Transaction>& stored, const std::shared_ptr<FDITransaction>& fetched, bool excludePayeesCheck,
                                   bool excludeCategoriesCheck, const OnlineBankServicePtr& service)
{
    if (!stored || !fetched)
        return false;
    const Kind kind = kindOf(stored);
    if (kind == Kind::Other)
        return false;
    if (isTrade(kind) ? !sameTrade(stored, *fetched) : isTradeType(fetched->investmentTransactionType))
        return false;
    if (!isTransactionAmountAndDate(stored, fetched))
        return false;
    if (!bothEmptyOrEqual(stored->desc(), fetched->desc) || !bothEmptyOrEqual(stored->notes(), fetched->memo) ||
        !bothEmptyOrEqual(stored->checkbookNumber(), fetched->checkbookNumber))
        return false;
    if (!excludePayeesCheck && !bothEmptyOrEqual(stored->payeeNameValue(), fetched->payeeName))
        return false;
    if (!excludeCategoriesCheck) {
        const auto lines = stored->categoriesArray();
        // A stored transaction without categories fails here, even if the fetched one has none
        // either. Callers that want such a pair to match have to exclude the category check.
        if (lines.empty() || qsizetype(lines.size()) != fetched->categoriesNames.size())
            return false;
        const int type = storedValue(fetched->amount < 0 ? CategoryType::Expense : CategoryType::Income);
        // Raw pointers suffice because they are compared by identity and never dereferenced.
        // Categories match as a set, so their order does not matter.
        QSet<const TLCategory*> mapped;
        for (const QString& name : fetched->categoriesNames) {
            auto c = findCategoryToBeUsedForOnlineCategory(name, type, false, service);
            if (!c)
                return false;
            mapped.insert(c.get());
        }
        // Two names that lead to the same category shrink the set: with 2 stored lines and 1
        // distinct category the test fails. Once the sizes agree, finding each mapped category
        // among the lines is enough.
        if (mapped.size() != qsizetype(lines.size()))
            return false;
        for (const auto* c : mapped)
            if (std::none_of(lines.begin(), lines.end(), [c](const auto& l) { return l.get() == c; }))
                return false;
    }
    // split always yields at least one part, so last() is valid. For an identifier such as
    // "bank-A1-77" from generateGIDForFDITransaction, the log shows "77".
    logMessage("NSLog", LogLevel::Error, "Online Banking - duplicate transaction skipped. Original transaction id = %@, new transaction id = %@",
               stored->GID().split(QLatin1Char('-')).last(), fetched->ID);
    return true;
}

// Returns the fetched rows that repeat a stored transaction under another identifier. Rows whose
// identifier the account already holds are left out of the result, so the caller must recognise
// those itself, as the creation loop does with storedIds. The first pass handles rows marked by
// the provider, the second applies the strict test to the rest.
TalloraManager::FDITransactionList TalloraManager::findTransactionsDuplicatesInTransactions(const TransactionList& stored,
                                                                                            const FDITransactionList& fetched, bool /*returnFirstFinded*/,
                                                                                            const OnlineBankServicePtr& service)
{
    FDITransactionList candidates = fetched;
    if (!stored.empty()) {
        QSet<QString> known;
        // The account of the first stored transaction stands for the whole list, so callers should
        // pass transactions of a single account.
        if (auto account = stored.front()->account())
            for (const auto& t : account->transactionsHistory())
                if (auto id = t->onlineTransactionID())
                    known.insert(*id);
        std::erase_if(candidates, [&](const auto& f) { return known.contains(f->ID); });
    }
    FDITransactionList reported;
    QSet<const Transaction*> used;
    for (auto it = candidates.begin(); it != candidates.end();) {
        bool dropped = false;
        if ((*it)->markedAsDuplicateByOBService) {
            for (const auto& s : stored) {
                // A stored transaction answers for one marked row at most, through used. Two
                // marked rows of -5.00 at the same moment need two stored ones for both to be
                // reported. Transactions that did not come from online banking do not count here.
                if (used.contains(s.get()) || !s->isOnlineTransaction() || !isTransactionAmountAndDate(s, *it))
                    continue;
                reported.push_back(*it);
                used.insert(s.get());
                // erase returns the next element, and the flag then prevents the increment, which
                // would skip a row. The row is copied into reported first, because the iterator no
                // longer points to it afterwards.
                it = candidates.erase(it);
                dropped = true;
                break;
            }
        }
        if (!dropped)
            ++it;
    }
    // The strict test needs equal amounts at the same time: those cheap
    // tests on prepared values go first.
    std::vector<Prepared> prepared;
    prepared.reserve(candidates.size());
    for (const auto& c : candidates)
        prepared.push_back(prepare(*c));
    std::vector<char> taken(candidates.size(), 0);
    AmountConverter converter;
    DateIndex byDate(prepared);
    // The index leaves undated rows out, so they are collected here for stored transactions that
    // have no date either.
    std::vector<size_t> undated;
    for (size_t i = 0; i < prepared.size(); ++i)
        if (!prepared[i].hasDate)
            undated.push_back(i);
    for (const auto& s : stored) {
        const auto sDate = s->date();
        const double when = sDate ? sDate->timeIntervalSince1970() : 0;
        auto account = s->account();
        const QString currency = account ? account->currencyName() : QString();
        // A dated row meets the candidates of its moment, an undated one the undated.
        for (const size_t i : sDate ? byDate.near(when, kDuplicateDates) : undated) {
            if (taken[i])
                continue;
            const Prepared& p = prepared[i];
            if (bool(sDate) != p.hasDate || (sDate && std::fabs(p.date - when) > kDuplicateDates))
                continue;
            const auto converted = converter.inAccountCurrency(currency, *candidates[i]);
            if (!converted || std::fabs(*converted - s->amount()) >= kSameAmount)
                continue;
            // Payee and categories are excluded, since the user may have changed them on the
            // stored transaction. The loop goes on after a match, so one stored transaction can
            // claim several candidates, while taken keeps a candidate from being reported twice.
            if (isTransaction(s, candidates[i], true, true, service)) {
                reported.push_back(candidates[i]);
                taken[i] = 1;
            }
        }
    }
    return reported;
}

// ---------------------------------------------------------------------------
// Creating

QString TalloraManager::generateGIDForFDITransaction(const std::shared_ptr<FDITransaction>& fetched, const std::shared_ptr<TLAccount>& account,
                                                     const QString& bankServiceGIDPrefix, bool checkDuplicateGID)
{
    // The arg overload with several values replaces all places in one pass, so a "%1" inside an
    // identifier stays as it is.
    const QString base = QStringLiteral("%1-%2-%3").arg(bankServiceGIDPrefix, account ? account->GID() : QString(), fetched ? fetched->ID : QString());
    if (!checkDuplicateGID)
        return base;
    QString gid = base;
    for (qint64 n = 1; getTransactionWithGID(gid); ++n)
        gid = base + QStringLiteral("_%1").arg(n);
    return gid;
}

// Returns true on both exits, so the result does not tell whether anything was created. The payee
// name finally chosen is written back into the fetched objects, which the caller shares.
// duplicatedTransactions is filled when checkDuplicates is set and left untouched otherwise.
bool TalloraManager::createOnlineBankFetchedTransactions(const FDITransactionList& fetched, const OnlineBankAccountInfoPtr& accountInfo,
                                                         const std::shared_ptr<TLAccount>& account, bool checkDuplicates,
                                                         FDITransactionList* duplicatedTransactions, const OnlineBankServicePtr& service)
{
    if (!account)
        return true;
    // External events, saving and the account's balance are held for the
    // batch and given back on every way out, before the balance event.
    struct BalanceHold {
        std::shared_ptr<TLAccount> account;
        explicit BalanceHold(std::shared_ptr<TLAccount> a) : account(std::move(a)) { account->disableBalanceRecalculate(); }
        ~BalanceHold() { account->enableBalanceRecalculate(); }
        // A copy would enable the recalculation a second time for a single disable, so copying is
        // forbidden.
        BalanceHold(const BalanceHold&) = delete;
        BalanceHold& operator=(const BalanceHold&) = delete;
    };
    // The optionals build the holds in place and let the end of the method release them early with
    // reset. An early return or an exception releases them too, in reverse order of declaration.
    std::optional<ExternalNotificationsPause> pause(std::in_place, *this);
    std::optional<SavingHold> hold(std::in_place, *this);
    std::optional<BalanceHold> balanceHold(std::in_place, account);

    auto onlineAccount = account->onlineBankAccount();
    auto bankUser = onlineAccount ? onlineAccount->onlineUser() : nullptr;
    auto bank = bankUser ? bankUser->onlineBank() : nullptr;
    // The prefix comes from the service of the bank the account is connected to. The service
    // passed in is the fallback, for example when the account has no online account.
    auto prefixService = OnlineBankServicesFactory::serviceById(bank ? bank->serviceId() : QString());
    const QString prefix = prefixService ? prefixService->serviceGIDPrefix() : (service ? service->serviceGIDPrefix() : QString());

    QStringList storePayees;
    QSet<QString> storePayeeSet;
    if (auto user = getUser())
        for (const auto& p : user->payees())
            if (!storePayeeSet.contains(p->name())) {
                storePayeeSet.insert(p->name());
                storePayees << p->name();
            }
    // Gathered from the whole fetched list before duplicates are removed, so names that appear
    // just in dropped rows still help the detector to find common parts.
    QStringList candidates;
    QSet<QString> lowerCandidates;
    for (const auto& f : fetched) {
        const QString c = payeeCandidate(*f);
        if (c.isEmpty())
            continue;
        candidates << c;
        lowerCandidates.insert(c.toLower());
    }
    // The payee detector reads both lists longest name first; kept in that
    // order here (ties in their first order), they are not sorted again for
    // every fetched transaction.
    const auto longer = [](const QString& a, const QString& b) { return a.size() > b.size(); };
    std::stable_sort(candidates.begin(), candidates.end(), longer);
    std::stable_sort(storePayees.begin(), storePayees.end(), longer);

    FDITransactionList toImport = fetched;
    if (checkDuplicates) {
        const auto dups = findTransactionsDuplicatesInTransactions(account->transactionsHistory(), fetched, false, service);
        // Compares shared pointers, not contents: the search returns the very objects it was
        // given. Rows with an identifier already stored are not among them and are skipped in the
        // loop below.
        std::erase_if(toImport, [&](const auto& f) { return std::find(dups.begin(), dups.end(), f) != dups.end(); });
        if (duplicatedTransactions)
            *duplicatedTransactions = dups;
    }
    // Has to run before the loop, which marks its own transactions as new; run afterwards, it
    // could take those marks away again.
    if (!toImport.empty())
        unmarkAllNewOutdatedTransctionsInAccount(account);

    // The bank identifiers already stored, kept up to date as the batch goes.
    QSet<QString> storedIds;
    for (const auto& t : account->transactionsHistory())
        if (auto id = t->onlineTransactionID())
            storedIds.insert(*id);

    auto investment = std::dynamic_pointer_cast<InvestmentAccount>(account);
    auto investments = FacadeSubsystems::investments();
    const Date now = clock().currentDate();
    for (const auto& f : toImport) {
        const QString described = f->desc.isEmpty() ? QString() : capitalised(f->desc);
        QString name = !f->payeeName.isEmpty() ? f->payeeName : described;
        // The detector may shorten a name to the part it shares with others. A null or empty
        // answer leaves the name as it was.
        const auto common = SimilarPayeesDetector::sharedInstance().nilOrCommonPartOfPayeeName(name, candidates, storePayees);
        if (common && !common->isEmpty())
            name = *common;
        // A long description makes a poor payee. If the name is still the whole description, at 30
        // characters it is cleared unless the detector returned a part that is itself a candidate,
        // while at 25 characters it stays.
        if (!name.isEmpty() && name == described && name.size() >= kLongDescriptionPayee) {
            if (!(common && lowerCandidates.contains(common->toLower())))
                name.clear();
        }
        if (!name.isEmpty() && isPayeeNameInIgnoreList(name))
            name.clear();
        // A newly chosen name joins the known payees, so later rows of the batch can be matched
        // with it. It goes behind names of equal length: with lengths 9, 6, 6, 4 a new one of 6
        // lands before the 4, which keeps the longest-first order without sorting again.
        if (!name.isEmpty() && !storePayeeSet.contains(name)) {
            storePayeeSet.insert(name);
            storePayees.insert(std::upper_bound(storePayees.begin(), storePayees.end(), name, longer), name);
        }
        f->payeeName = name;

        // Also catches an identifier that occurs twice in one batch, because the set grows with
        // each created transaction.
        if (storedIds.contains(f->ID)) {
            logMessage("General", LogLevel::Info,
                       "Online Banking: try to create TL transaction with existing OB transaction ID '%@'. Skip transaction creation.", f->ID);
            continue;
        }
        const QString gid = generateGIDForFDITransaction(f, account, prefix, true);
        const bool pending = hasFlag(qint64(f->flags), OnlineTransactionFlag::Pending);
        const Date date = f->date().value_or(now);
        // An original amount of zero gives no rate: the amounts are taken as equal.
        const double rate = f->originalAmount != 0 ? f->amount / f->originalAmount : 1.0;

        std::shared_ptr<Transaction> created;
        const QString type = f->investmentTransactionType.toLower();
        // A row marked buy or sell in an account that is not an investment account, or without the
        // investments service, takes the other branch and becomes an ordinary expense or income.
        if (investment && investments && (type == QLatin1String("buy") || type == QLatin1String("sell"))) {
            QString symbol = f->investmentTransactionSymbol;
            if (symbol.isEmpty()) {
                QStringList symbols;
                for (const auto& h : investment->investmentHoldings())
                    symbols << h->symbol();
                if (accountInfo)
                    for (const auto& h : accountInfo->investmentHoldingsArray)
                        if (h)
                            symbols << h->symbol;
                // Longest first, so that "ABCD" is tried before "ABC", which the same text would
                // contain as well. Equal lengths sort alphabetically, which makes the choice
                // independent of the order of the holdings.
                std::sort(symbols.begin(), symbols.end(), [](const QString& a, const QString& b) {
                    return a.size() != b.size() ? a.size() > b.size() : a < b;
                });
                for (const QString& s : symbols)
                    if (!s.isEmpty() && (f->desc.contains(s, Qt::CaseInsensitive) || name.contains(s, Qt::CaseInsensitive))) {
                        symbol = s.toUpper();
                        break;
                    }
            }
            QString cusip, assetClass, holdingType;
            // What the account's own holding knows wins; the provider's holdings fill in the
            // fields still empty, the first non-empty value counting.
            if (auto holding = investment->investmentHoldingForSymbol(symbol)) {
                cusip = holding->cusip();
                assetClass = holding->assetClass();
                holdingType = holding->holdingType();
            }
            if (accountInfo)
                for (const auto& h : accountInfo->investmentHoldingsArray) {
                    if (!h || h->symbol.compare(symbol, Qt::CaseInsensitive) != 0)
                        continue;
                    if (cusip.isEmpty())
                        cusip = h->cusip;
                    if (assetClass.isEmpty())
                        assetClass = h->assetClass;
                    if (holdingType.isEmpty())
                        holdingType = h->holdingType;
                }
            ObjectPtr trade = type == QLatin1String("buy")
                                  ? investments->buyInvestmentsShares(investment, gid, f->desc, assetClass, holdingType, cusip, date, symbol,
                                                                      f->investmentNumberOfShares, f->investmentPricePerShare, f->investmentCommission)
                                  : investments->sellInvestmentsShares(investment, gid, f->desc, assetClass, holdingType, cusip, date, symbol,
                                                                       f->investmentNumberOfShares, f->investmentPricePerShare, f->investmentCommission);
            created = std::dynamic_pointer_cast<Transaction>(trade);
        } else {
            std::vector<std::shared_ptr<TLCategory>> categories;
            std::vector<double> money;
            // Sources in order of preference: the payee's last used entry in the same direction,
            // from all accounts, then a category linked with the payee, then the categories sent
            // by the provider. With the setting off, the transaction is created without
            // categories.
            if (account->autoCategorizeOBTransactions()) {
                bool decided = false;
                if (!name.isEmpty()) {
                    if (auto payee = fetchPayeeWithName(name, getUser())) {
                        auto history = f->amount < 0 ? account->lastUsedWithdrawHistoryStringForPayeeFromAllAccounts(payee)
                                                     : account->lastUsedDepositHistoryStringForPayeeFromAllAccounts(payee);
                        if (history) {
                            // Set even when the history entry has no categories: the user last
                            // left this payee uncategorised, so the provider's categories are not
                            // used either.
                            decided = true;
                            const auto historyCategories = history->categoriesArray();
                            if (!historyCategories.empty()) {
                                // Just the first category of the history entry is taken, and it
                                // gets the full amount. An earlier split over several categories
                                // is not repeated.
                                categories = {historyCategories.front()};
                                money = {std::fabs(f->amount)};
                            }
                        } else {
                            const qint64 bit = storedValue(f->amount < 0 ? CategoryType::Expense : CategoryType::Income);
                            for (const auto& c : getUser()->categories())
                                if ((c->type() & bit) && payee->isLinkedWithCategory(c)) {
                                    categories = {c};
                                    money = {std::fabs(f->amount)};
                                    decided = true;
                                    break;
                                }
                        }
                    }
                }
                if (!decided && !f->categoriesNames.isEmpty()) {
                    const int catType = storedValue(f->amount < 0 ? CategoryType::Expense : CategoryType::Income);
                    auto mapped = createCategoriesWithNames(f->categoriesNames, f->categoriesNamesMeaning, catType,
                                                            account->autoCreateNewOBCategories(), service);
                    // A name without a category drops the whole list here too, so that categories
                    // and amounts stay aligned. Categories or links made on the way remain.
                    if (std::none_of(mapped.begin(), mapped.end(), [](const auto& c) { return !c; })) {
                        categories = mapped;
                        money = absMoneyList(f->categoriesMoney);
                    }
                }
            }
            // The method called carries the direction, so the amounts go in without sign. A zero
            // amount becomes a deposit, in line with the income type chosen for its categories.
            if (f->amount < 0)
                created = createWithdrawTransactionForAccount(account, gid, f->desc, name, f->originalCurrency, std::fabs(f->originalAmount), rate,
                                                              std::fabs(f->amount), 0, date, categories, money, f->checkbookNumber, {}, f->memo, {},
                                                              f->investmentTransactionSymbol);
            else
                created = createDepositTransactionForAccount(account, gid, f->desc, name, f->originalCurrency, rate, std::fabs(f->originalAmount),
                                                             std::fabs(f->amount), 0, date, categories, money, f->checkbookNumber, {}, f->memo, {},
                                                             f->investmentTransactionSymbol);
        }
        if (!created)
            continue;
        // Recorded after success, so an identifier whose creation failed is not treated as stored
        // and can be tried again.
        storedIds.insert(f->ID);
        // Brings the status in line with the provider: pending means not cleared, booked means
        // cleared. A status other than these two is left alone.
        if (pending && created->status() == TransactionStatus::Cleared)
            unclearTransaction(created);
        else if (!pending && created->status() == TransactionStatus::Uncleared)
            clearTransaction(created);
        created->saveObjectDataXML();
        // Added to the flags already there, so whatever the creating method set is kept.
        qint64 flags = created->flags() | storedValue(OnlineTransactionFlag::Downloaded);
        if (pending)
            flags |= storedValue(OnlineTransactionFlag::Pending);
        created->setFlags(flags);
        // The whole batch shares one time, taken before the loop, so its transactions are marked
        // new since the same moment.
        created->setMarkedAsNewSinceDate(now);
        postNotificationName(TransactionChanged, created);
    }
    // The account on screen may be a different one from the account imported into; its last viewed
    // time is set to the batch time.
    if (!toImport.empty())
        if (auto visible = TLAccount::contentViewVisibleAccount())
            updateAccountLastViewedByUserDate(visible, now);
    // Released innermost first: the balance is switched on again while saving and external events
    // are still held, and events come last. The balance event below then goes out with nothing
    // held by this method any more.
    balanceHold.reset();
    hold.reset();
    pause.reset();
    // Depends on there having been rows to import, not on how many were created, so it is posted
    // even if all of them were skipped as already stored.
    if (!toImport.empty())
        postNotificationName(AccountBallanceChanged, account);
    return true;
}
