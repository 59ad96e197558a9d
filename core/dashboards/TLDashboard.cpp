// The dashboard widgets' record, settings and figures. The stored fields are
// declared with the other linked entities (core/model/LinkedEntities.cpp).
#include "core/model/LinkedEntities.h"

#include "core/dashboards/DashboardFigures.h"
#include "core/dashboards/TLXMLNode.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TLAccountsModelController.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/AppSettings.h"
#include "core/model/FetchHelper.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace ev = tallora_events;

namespace {

// Name of the root element, shared by objectDataXML, which writes it, and updateFromXMLString,
// which looks for it. Records already stored under this name stop reading if it changes.
const QString kObjectData = QStringLiteral("objectData");

// Takes the list by value, so the caller's list keeps its entries. Null entries go first in the
// test, which is what lets drop take a plain reference.
template <typename T>
std::vector<std::shared_ptr<T>> without(std::vector<std::shared_ptr<T>> list, bool (*drop)(const T&))
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& o) { return !o || drop(*o); }), list.end());
    return list;
}

bool outsideNetworth(const TLAccount& a)
{
    return !a.includeInNetworth();
}

QString defaultCurrencyName()
{
    return dashboardFiguresCurrency();
}

QString figureText(double amount, const QString& currency)
{
    return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatForecastBalance(amount, currency), currency);
}

// Whether every account's currency converts into the target.
bool ratesKnown(const std::vector<std::shared_ptr<TLAccount>>& accounts, const QString& target)
{
    // Only the existence of a rate matters, so converting 1.0 is enough. With the target USD and
    // accounts in USD and EUR, only EUR is looked up; null accounts are passed over.
    for (const auto& a : accounts)
        if (a && a->currencyName() != target && !CurrencyConverter::convertCurrency(target, a->currencyName(), 1.0))
            return false;
    return true;
}

// The "id" of each child named childName of the last element named listName.
QStringList listedIDs(const TLXMLNode& objectData, const QString& listName, const QString& childName)
{
    // An absent list and an empty one give the same result, no ids, so callers can't tell them
    // apart.
    const auto lists = objectData.nodeByName(listName);
    QStringList ids;
    if (lists.empty())
        return ids;
    for (const TLXMLNode* child : lists.back()->nodeByName(childName))
        if (const TLXMLAttribute* id = child->attributeByName(QStringLiteral("id")); id && id->value())
            ids << *id->value();
    return ids;
}

// Writes the list element even when gids is empty. Two gids give one list element with two
// children, each carrying its gid in "id", which is the shape listedIDs reads back.
void writeList(TLXMLNode& objectData, const QString& listName, const QString& childName, const QStringList& gids)
{
    TLXMLNode* list = objectData.openTag(listName);
    for (const QString& gid : gids)
        list->openTag(childName)->addAttribute(QStringLiteral("id"), gid)->closeTag();
    list->closeTag();
}

template <typename T>
QStringList gidsOf(const std::vector<std::shared_ptr<T>>& objects)
{
    QStringList out;
    for (const auto& o : objects)
        if (o)
            out << o->GID();
    return out;
}

// Null without a facade; listedObjects then returns an empty list and amountFor an untouched
// figure.
FetchHelper* fetcher()
{
    auto* facade = TalloraManager::sharedManager();
    return facade ? facade->fetchHelper() : nullptr;
}

// The stored objects named by the "id"s of a record's list, those found.
template <typename T>
std::vector<std::shared_ptr<T>> listedObjects(const TLXMLNode& objectData, const QString& listName, const QString& childName)
{
    std::vector<std::shared_ptr<T>> out;
    FetchHelper* fetch = fetcher();
    if (!fetch)
        return out;
    // An id whose object is gone, or is of another type than T, is dropped silently. The rest keep
    // the order of the record.
    for (const QString& id : listedIDs(objectData, listName, childName))
        if (auto o = std::dynamic_pointer_cast<T>(fetch->fetchSyncObjectWithGID(id)))
            out.push_back(std::move(o));
    return out;
}

// Posts on the default centre, not on the facade's bus. An observer that listens only on the bus
// needs a separate post, as the dashboard model makes after duplicating a widget.
void postChangedOnDefaultCentre(const TLDashboard& widget)
{
    NotificationCenter::defaultCenter().postNotificationName(ev::DashboardChanged, widget.sharedAs<Object>());
}

// The copy step applies only between widgets of one kind.
bool sameKind(const TLDashboard& self, const std::shared_ptr<TLDashboard>& other)
{
    // Null and the widget itself are refused too, so a copy never adds to the list it is walking.
    // The equal type and entity are what the static casts in the copyFrom methods rely on.
    return other && other.get() != &self && other->type() == self.type() && other->entity() == self.entity();
}

} // namespace

// ---- TLDashboard -----------------------------------------------------------------------

QString dashboardFiguresCurrency()
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    auto settings = user ? user->appSettings() : nullptr;
    // The && binds tighter than the ?:, so a missing facade, user or settings object and an empty
    // currency all end in "USD".
    return settings && !settings->defaultCurrency().isEmpty() ? settings->defaultCurrency() : QStringLiteral("USD");
}

QString TLDashboard::title() const
{
    return LSTR(nameByType(type()));
}

// Saves at once, unlike the plain setWidthType, which updateFromXML uses while it reads a whole
// record.
void TLDashboard::setTypeOfWidth(qint64 width)
{
    setWidthType(width);
    if (auto* facade = TalloraManager::sharedManager())
        facade->saveData();
}

// The derived internalSerialization methods call their base first and then add their own
// attributes and lists to the same element, so one record holds the settings of the whole class
// chain.
QString TLDashboard::objectDataXML() const
{
    TLXMLDocument doc;
    TLXMLNode* root = doc.openTag(kObjectData);
    root->addAttribute(QStringLiteral("objectGID"), GID());
    internalSerialization(*root);
    return doc.xml();
}

void TLDashboard::internalSerialization(TLXMLNode& objectData) const
{
    // The type goes into the record, but updateFromXML doesn't read it back: reading a record
    // never turns a widget into another kind.
    objectData.addAttributeInteger(QStringLiteral("type"), type());
    objectData.addAttributeInteger(QStringLiteral("order"), order());
    objectData.addAttributeInteger(QStringLiteral("widthType"), widthType());
}

// Returns false, with the widget unchanged, when the text doesn't parse or lacks the root element.
// Both checks come before updateFromXML because that method overwrites settings without a way
// back.
bool TLDashboard::updateFromXMLString(const QString& xml)
{
    QString error;
    const auto doc = TLXMLDocument::parse(xml, &error);
    if (!doc) {
        logMessage("Dashboard", LogLevel::Warning, "A widget record does not read (%@); the widget stays as it is", error);
        return false;
    }
    const auto roots = doc->nodeByName(kObjectData);
    if (roots.empty()) {
        logMessage("Dashboard", LogLevel::Warning, "A widget record has no objectData element; the widget stays as it is");
        return false;
    }
    updateFromXML(*roots.front());
    return true;
}

// A missing attribute sets its value to 0 instead of keeping the current one, so a record has to
// be complete and can't serve as a partial update.
void TLDashboard::updateFromXML(const TLXMLNode& objectData)
{
    const TLXMLAttribute* order = objectData.attributeByName(QStringLiteral("order"));
    const TLXMLAttribute* width = objectData.attributeByName(QStringLiteral("widthType"));
    setOrder(order ? order->valueInteger() : 0);
    setWidthType(width ? width->valueInteger() : 0);
}

// ---- TLAccountsDashboard ----------------------------------------------------------------

std::vector<std::shared_ptr<TLAccount>> TLAccountsDashboard::allAccounts() const
{
    // The widget's own selection wins. An empty selection stands for all accounts of the current
    // user, and without a user the result is empty.
    auto own = accounts();
    if (!own.empty())
        return own;
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user ? user->accounts() : std::vector<std::shared_ptr<TLAccount>>{};
}

// Gets its order from the accounts list model: the model is filled with every row, and only rows
// that are accounts of this widget are kept. Membership is tested by pointer, so an account counts
// only if the model holds the very same object.
std::vector<std::shared_ptr<TLAccount>> TLAccountsDashboard::sortedAccountsArray() const
{
    const auto wanted = allAccounts();
    std::unordered_set<const TLAccount*> members;
    for (const auto& a : wanted)
        members.insert(a.get());
    TLAccountsModelController list;
    list.setShowGroups(true);
    list.setShowNetworth(false);
    list.setIsAlwaysExpanded(true);
    list.updateAccountsArray();
    std::vector<std::shared_ptr<TLAccount>> out;
    // Rows that aren't accounts, such as groups, fail the cast and drop out here.
    for (const TLModelItem& item : list.objects())
        if (auto a = std::dynamic_pointer_cast<TLAccount>(itemObject(item)); a && members.count(a.get()))
            out.push_back(a);
    return out;
}

DashboardFigure TLAccountsDashboard::networth() const
{
    DashboardFigure f;
    auto* facade = TalloraManager::sharedManager();
    if (!facade)
        return f;
    const auto accounts = allAccounts();
    const QString currency = defaultCurrencyName();
    f.amount = facade->calculateNetWorthWithAccounts(accounts, currency);
    // Accounts outside the net worth are left out of the rate check, so a missing rate for one of
    // them doesn't mark the figure as incomplete.
    f.complete = ratesKnown(without(accounts, &outsideNetworth), currency);
    f.text = figureText(f.amount, currency);
    return f;
}

void TLAccountsDashboard::internalSerialization(TLXMLNode& objectData) const
{
    TLDashboard::internalSerialization(objectData);
    // Writes accounts() and not allAccounts(): an empty selection has to stay empty in the record,
    // or the widget would be pinned to today's accounts and stop following the user's full list.
    writeList(objectData, QStringLiteral("accounts"), QStringLiteral("account"), gidsOf(accounts()));
}

void TLAccountsDashboard::updateFromXML(const TLXMLNode& objectData)
{
    TLDashboard::updateFromXML(objectData);
    // The record replaces the selection, so the old accounts go before the listed ones are added.
    // A record without the list leaves the selection empty.
    for (const auto& a : accounts())
        removeAccountsObject(a);
    for (const auto& a : listedObjects<TLAccount>(objectData, QStringLiteral("accounts"), QStringLiteral("account")))
        addAccountsObject(a);
}

void TLAccountsDashboard::copyFrom(const std::shared_ptr<TLDashboard>& other)
{
    if (!sameKind(*this, other))
        return;
    for (const auto& a : other->accounts())
        addAccountsObject(a);
    // Posted after the accounts are in place, so observers that read the widget see the new
    // selection.
    postChangedOnDefaultCentre(*this);
}

// ---- TLStatisticDashboard -----------------------------------------------------------------

namespace {

// Ties the name of an attribute to the getter and setter of its flag. Writing, reading and copying
// all loop over the table below, so a flag added there is covered by all three.
struct StatisticFlag {
    const char* name;
    qint64 (TLStatisticDashboard::*get)() const;
    void (TLStatisticDashboard::*set)(qint64);
};

// The names are stored in records. After a rename, older records no longer match and the flag
// reads as 0.
const StatisticFlag kStatisticFlags[] = {
    {"showNetworth", &TLStatisticDashboard::showNetworth, &TLStatisticDashboard::setShowNetworth},
    {"showLiabilities", &TLStatisticDashboard::showLiabilities, &TLStatisticDashboard::setShowLiabilities},
    {"expensesToday", &TLStatisticDashboard::expensesToday, &TLStatisticDashboard::setExpensesToday},
    {"expensesWeek", &TLStatisticDashboard::expensesWeek, &TLStatisticDashboard::setExpensesWeek},
    {"expensesMonth", &TLStatisticDashboard::expensesMonth, &TLStatisticDashboard::setExpensesMonth},
    {"incomesMonth", &TLStatisticDashboard::incomesMonth, &TLStatisticDashboard::setIncomesMonth},
};

} // namespace

// Switches on the three expense flags and the monthly income flag; the net worth and liabilities
// flags aren't set here.
void TLStatisticDashboard::initDefaults()
{
    TLAccountsDashboard::initDefaults();
    setExpensesToday(1);
    setExpensesWeek(1);
    setExpensesMonth(1);
    setIncomesMonth(1);
}

void TLStatisticDashboard::internalSerialization(TLXMLNode& objectData) const
{
    TLAccountsDashboard::internalSerialization(objectData);
    for (const StatisticFlag& f : kStatisticFlags)
        objectData.addAttributeInteger(QString::fromLatin1(f.name), (this->*f.get)());
    writeList(objectData, QStringLiteral("cards"), QStringLiteral("card"), gidsOf(cards()));
}

// Reads the accounts through the base class, then replaces the cards and the flags. Cards are
// TLAccount objects too, kept in a list of their own.
void TLStatisticDashboard::updateFromXML(const TLXMLNode& objectData)
{
    TLAccountsDashboard::updateFromXML(objectData);
    for (const auto& c : cards())
        removeCardsObject(c);
    for (const auto& a : listedObjects<TLAccount>(objectData, QStringLiteral("cards"), QStringLiteral("card")))
        addCardsObject(a);
    for (const StatisticFlag& f : kStatisticFlags) {
        // Flags are normalised to 0 or 1: a stored 5 becomes 1, while 0 or a missing attribute
        // becomes 0.
        const TLXMLAttribute* a = objectData.attributeByName(QString::fromLatin1(f.name));
        (this->*f.set)(a && a->valueNumber() != 0 ? 1 : 0);
    }
}

void TLStatisticDashboard::copyFrom(const std::shared_ptr<TLDashboard>& other)
{
    if (!sameKind(*this, other))
        return;
    // The base step adds the accounts and already posts a change, at a point where flags and cards
    // are still the old ones. The post at the end tells observers about the finished copy.
    TLAccountsDashboard::copyFrom(other);
    const auto source = std::static_pointer_cast<TLStatisticDashboard>(other);
    for (const StatisticFlag& f : kStatisticFlags)
        (this->*f.set)(((*source).*f.get)());
    for (const auto& c : source->cards())
        addCardsObject(c);
    postChangedOnDefaultCentre(*this);
}

DashboardFigure TLStatisticDashboard::liabilities() const
{
    DashboardFigure f;
    auto* facade = TalloraManager::sharedManager();
    if (!facade)
        return f;
    const QString currency = defaultCurrencyName();
    // The facade reports through the pointer whether the sum is complete, so no separate rate
    // check follows as in networth.
    f.amount = facade->calculateLiabilitiesForAccountsByAccount(without(allAccounts(), &outsideNetworth), &f.complete);
    f.text = figureText(f.amount, currency);
    return f;
}

// Turns the signed sum of amountFor into the figure to show. Type 1 gives the magnitude, so -40
// and 40 both show as 40. Other types have their sign flipped: -120 shows as 120, and a sum of 30
// shows as -30.
DashboardFigure TLStatisticDashboard::amountForPeriod(int period, int transactionType) const
{
    DashboardFigure f = amountFor(without(allAccounts(), &outsideNetworth), transactionType, period);
    f.amount = transactionType == 1 ? std::fabs(f.amount) : -f.amount;
    // The text is made here because amountFor fills in only the amount and the completeness, and
    // because the sign has just changed.
    f.text = figureText(f.amount, defaultCurrencyName());
    return f;
}

// Adds up the transactions of the given kinds within the period, in the default currency. With USD
// as default, a USD account at -50 and a EUR account at -20 with a rate of 1.1 give -50 - 22 =
// -72. An account without a rate is left out of the sum.
DashboardFigure TLStatisticDashboard::amountFor(const std::vector<std::shared_ptr<TLAccount>>& accounts, int typeMask, int period)
{
    DashboardFigure f;
    const OptionalDate start = DateHelper::timePeriodStartDate(period);
    const OptionalDate end = DateHelper::timePeriodEndDate(period);
    // A period without a start or an end date gives the default figure, with no amount added.
    if (!start || !end)
        return f;
    auto* facade = TalloraManager::sharedManager();
    FetchHelper* fetch = facade ? facade->fetchHelper() : nullptr;
    if (!fetch)
        return f;
    const QString currency = defaultCurrencyName();
    qint64 missing = 0;
    // One sum per account, in its currency, converted once.
    for (const auto& account : accounts) {
        if (!account)
            continue;
        const double sum = fetch->fetchTransactionsAmountOfKinds(account, typeMask, *start, *end);
        const QString from = account->currencyName();
        // A sum already in the default currency skips the converter, so it never depends on a rate
        // being known.
        const auto converted = from == currency ? std::optional<double>(sum) : CurrencyConverter::convertCurrency(currency, from, sum);
        if (!converted) {
            // Counted only when the rate is missing: an account without
            // such transactions leaves the figure complete.
            qint64 count = 0;
            fetch->fetchTransactionsAmountOfKinds(account, typeMask, *start, *end, &count);
            missing += count;
            continue;
        }
        f.amount += *converted;
    }
    // Logged once for the whole figure, with the transactions of all skipped accounts added
    // together.
    if (missing) {
        f.complete = false;
        logMessage("Dashboard", LogLevel::Warning, "A dashboard figure leaves out %@ transactions without an exchange rate", missing);
    }
    return f;
}

// ---- TLBalanceDashboard ----------------------------------------------------------------------

std::vector<std::shared_ptr<TLAccount>> TLBalanceDashboard::allAccounts() const
{
    // No fallback to the user's accounts here: an empty selection means no accounts, unlike in
    // TLAccountsDashboard.
    return accounts();
}

// Selects each of the user's accounts by name, since allAccounts gives an empty selection no other
// meaning. Without a user the widget starts empty.
void TLBalanceDashboard::initDefaults()
{
    TLAccountsDashboard::initDefaults();
    auto* facade = TalloraManager::sharedManager();
    if (auto user = facade ? facade->getUser() : nullptr)
        for (const auto& a : user->accounts())
            addAccountsObject(a);
}

void TLBalanceDashboard::internalSerialization(TLXMLNode& objectData) const
{
    TLAccountsDashboard::internalSerialization(objectData);
    writeList(objectData, QStringLiteral("accountsGroup"), QStringLiteral("group"), gidsOf(groups()));
}

// Groups are replaced like the accounts: the present ones are removed, then those the record names
// and the store still has are added.
void TLBalanceDashboard::updateFromXML(const TLXMLNode& objectData)
{
    TLAccountsDashboard::updateFromXML(objectData);
    for (const auto& g : groups())
        removeGroupsObject(g);
    for (const auto& g : listedObjects<TLAccountGroup>(objectData, QStringLiteral("accountsGroup"), QStringLiteral("group")))
        addGroupsObject(g);
}

void TLBalanceDashboard::copyFrom(const std::shared_ptr<TLDashboard>& other)
{
    if (!sameKind(*this, other))
        return;
    TLAccountsDashboard::copyFrom(other);
    for (const auto& g : std::static_pointer_cast<TLBalanceDashboard>(other)->groups())
        addGroupsObject(g);
    // The base copy posted before the groups were added, so this second post is the one that
    // covers them.
    postChangedOnDefaultCentre(*this);
}

// ---- pending and scheduled ---------------------------------------------------------------------

void TLTransactionsListDashboard::initDefaults()
{
    TLAccountsDashboard::initDefaults();
    // These starting values hold only for a new widget; reading a record replaces both.
    setTransactionsPeriod(3);
    setTransactionsType(127);
}

void TLTransactionsListDashboard::internalSerialization(TLXMLNode& objectData) const
{
    TLAccountsDashboard::internalSerialization(objectData);
    objectData.addAttributeInteger(QStringLiteral("transactionsType"), transactionsType());
    objectData.addAttributeInteger(QStringLiteral("transactionsPeriod"), transactionsPeriod());
}

void TLTransactionsListDashboard::updateFromXML(const TLXMLNode& objectData)
{
    TLAccountsDashboard::updateFromXML(objectData);
    const TLXMLAttribute* kind = objectData.attributeByName(QStringLiteral("transactionsType"));
    const TLXMLAttribute* period = objectData.attributeByName(QStringLiteral("transactionsPeriod"));
    // A record without these attributes gives 0 for both, not the starting values from
    // initDefaults.
    setTransactionsType(kind ? kind->valueInteger() : 0);
    setTransactionsPeriod(period ? period->valueInteger() : 0);
}

void TLTransactionsListDashboard::copyFrom(const std::shared_ptr<TLDashboard>& other)
{
    if (!sameKind(*this, other))
        return;
    TLAccountsDashboard::copyFrom(other);
    const auto source = std::static_pointer_cast<TLTransactionsListDashboard>(other);
    setTransactionsType(source->transactionsType());
    setTransactionsPeriod(source->transactionsPeriod());
    // Posted again because the base copy announced the accounts before the type and the period
    // were set.
    postChangedOnDefaultCentre(*this);
}
