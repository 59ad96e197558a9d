// The facade's small services: version texts, the diagnostic dump, password
// strength, main-thread calls for the sync thread, the internet check, the
// support text, the reminders and the GID index.
#include "core/manager/TalloraManager.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/model/FetchHelper.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/DateExtensions.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <thread>

using namespace facade_model;

namespace {

// Supplies small services around the current user: row counts and reminder rules built on them, a
// password score, a diagnostic dump, an internet check and support text. The reminder rules go
// through countOfUserTransactions, which puts its questions to the store and takes an error as
// zero. The internet check runs a probe on its own thread beside a timeout, and both report
// through one shared record that accepts a single answer. Limits and dismissals of reminders live
// in the user defaults, and their getters write a default on first reading.
const QString kDismissedManyPlatformsKey =
    QStringLiteral("dismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert");
const QString kManyPlatformsLimitKey =
    QStringLiteral("transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert");
constexpr qint64 kDefaultManyPlatformsLimit = 50;

// Returned by reference, so the setter assigns straight into the static. It is built at first use,
// is shared by the whole process and stays empty until a probe is set.
std::function<bool()>& internetProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// Kept apart from the internet probe, so the ratings reminder can be given its own answer. While
// empty, Reachability is asked.
std::function<bool()>& localNetworkProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// The pattern must cover the entire text, hence the ".*" at both ends of the callers' patterns. A
// dot does not match a line break here, so text containing one fails those patterns.
bool wholeMatch(const QString& text, const char* pattern)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
    return re.match(text).hasMatch();
}

// How many of the user's transactions (or of one account's) match extra, or
// whether at least atMost do.
qint64 countOfUserTransactions(ManagedObjectContext* context, const std::shared_ptr<ManagedObject>& user, const Predicate& extra,
                               int atMost = 0, const std::shared_ptr<ManagedObject>& account = {})
{
    // Asked of SQL: the rows of the user's accounts are never loaded as
    // objects to be counted (a big book has a million of them).
    if (!context || !user)
        return 0;
    // A given account replaces the set of the user's accounts; whether it belongs to the user is
    // not checked. The user must be non-null in either case.
    Predicate p = account ? Predicate::compareObject(QStringLiteral("account"), Predicate::Eq, account)
                          : Predicate::inObjects(QStringLiteral("account"), toMany(user, "accounts"));
    if (!extra.isEmpty())
        p = p && extra;
    FetchRequest request(Transaction::entityName(), p);
    Error error;
    qint64 count = 0;
    // With a limit the answer is capped: atMost 1 gives 0 or 1, enough for an existence question.
    // This way loads up to that many objects, while the other branch only counts.
    if (atMost > 0) {
        request.fetchLimit = atMost;
        count = qint64(context->executeFetchRequest(request, &error).size());
    } else {
        count = context->countForFetchRequest(request, &error);
    }
    // A failed query gives 0, so to callers it looks like having no matching rows.
    if (error.code != 0 || !error.domain.isEmpty()) {
        logMessage("General", LogLevel::Warning, "Counting the user's transactions failed: %@", error.message);
        return 0;
    }
    return count;
}

QString nameOf(const std::shared_ptr<ManagedObject>& o)
{
    return field(o, "name").toString();
}

} // namespace

// One internet check under way: answered once, by the probe or the timeout.
struct TalloraInternetCheck {
    // May be empty; it is tested before it is called.
    std::function<void(bool)> completion;
    // Set before the completion runs, so the later of probe and timeout finds the check closed and
    // does nothing.
    bool answered = false;
    // Kept here so that an answer from the probe, or a newer check, can stop the timer.
    FacadeTimerPtr timeout;
};

// ---- Versions -----------------------------------------------------------

QString TalloraManager::OSXVersion()
{
    return QSysInfo::productVersion();
}

QStringList TalloraManager::OSXVersionDigits()
{
    return OSXVersion().split(QLatin1Char('.'));
}

// Compares whole parts: "10.6.8" matches, "10.16" does not. The size is tested first, since a
// version such as "11" has no second part.
bool TalloraManager::isSnowLeopardMacOS_10_6()
{
    const QStringList digits = OSXVersionDigits();
    return digits.size() >= 2 && digits[0] == QLatin1String("10") && digits[1] == QLatin1String("6");
}

// ---- Diagnostic dump ----------------------------------------------------

void TalloraManager::logAllData()
{
    // Every line goes through the logging function, which writes to the local
    // log only (standard error or the redirected log file). Only names,
    // descriptions, amounts and the users' own records are written: never passwords.
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context)
        return;
    logMessage("General", LogLevel::Info, "-----Log user's data----------------------------------------------------------");
    // Each user's own log record (it leaves out logins and passwords).
    for (const auto& user : context->fetch<User>(FetchRequest(QStringLiteral("User"))))
        user->log();
    logMessage("General", LogLevel::Info, "-----Log all data----------------------------------------------------------");
    // The count needs the account's user, so an account without one is listed with 0 even if it
    // has rows.
    for (const auto& a : context->executeFetchRequest(FetchRequest(QStringLiteral("Account"))))
        logMessage("General", LogLevel::Info, "Acount name: %@, transactionsCount: %li", nameOf(a),
                   static_cast<long>(countOfUserTransactions(context, toOne(a, "user"), {}, 0, a)));
    for (const auto& b : context->executeFetchRequest(FetchRequest(QStringLiteral("Budget"))))
        logMessage("General", LogLevel::Info, "Budget name: %@, transactionsCount: %li", nameOf(b),
                   static_cast<long>(toMany(b, "transactionsLinks").size()));
    for (const auto& l : context->executeFetchRequest(FetchRequest(QStringLiteral("AccountBudgetLink"))))
        logMessage("General", LogLevel::Info, "Account budget link: account:%@, budget:%@", nameOf(toOne(l, "account")),
                   nameOf(toOne(l, "budget")));
    for (const auto& l : context->executeFetchRequest(FetchRequest(QStringLiteral("TransactionBudgetLink"))))
        logMessage("General", LogLevel::Info, "Transaction budget link: transaction:%@, budget:%@, exchange_rate:%@",
                   field(toOne(l, "transaction"), "desc").toString(), nameOf(toOne(l, "budget")),
                   field(l, "exchangeRate").toString());
    // Loads each transaction as an object and writes one line for it, so time and log size grow
    // with the book.
    for (const auto& t : context->executeFetchRequest(FetchRequest(QStringLiteral("Transaction"))))
        logMessage("General", LogLevel::Info, "Transaction: desc:%@, amount:%@, account:%@", field(t, "desc").toString(),
                   field(t, "amount").toString(), nameOf(toOne(t, "account")));
    for (const auto& s : context->executeFetchRequest(FetchRequest(QStringLiteral("ScheduledTransactionHandler"))))
        logMessage("General", LogLevel::Info, "Scheduled transaction: desc:%@, amount:%@, account:%@", field(s, "desc").toString(),
                   field(s, "amount").toString(), nameOf(toOne(s, "account")));
    logMessage("General", LogLevel::Info, "---------------------------------------------------------------------------");
}

// ---- Password strength --------------------------------------------------

int TalloraManager::passwordStrengthScore(const QString& password)
{
    const qsizetype length = password.size();
    // Length sets the base of 3, 6, 12 or 18 and each rule below adds to it, up to 50. "Passw0rd"
    // has 8 characters: 12, plus 1 for lower case, 5 for upper case, 5 for a digit, 2 for mixed
    // case and 2 for letter with digit, makes 27. An empty password scores 3.
    int score = length < 5 ? 3 : length < 8 ? 6 : length < 16 ? 12 : 18;
    // A character class, so the commas are members too and a comma counts as a symbol. Characters
    // outside it, such as "+" or "-", earn nothing.
    const char* symbol = "[!,@,#,$,%,^,&,*,?,_,~]";
    const QString one = QStringLiteral(".*%1.*").arg(QLatin1String(symbol));
    // One arg call fills both places of %1. The two symbols may be the same and need not be
    // adjacent.
    const QString two = QStringLiteral("(.*%1.*%1.*)").arg(QLatin1String(symbol));
    // A letter or digit may stand before or after the symbol, so both orders are spelled out.
    const QString mixed = QStringLiteral("(.*[a-zA-Z0-9].*%1.*)|(.*%1.*[a-zA-Z0-9].*)").arg(QLatin1String(symbol));
    if (wholeMatch(password, ".*[a-z].*"))
        score += 1;
    if (wholeMatch(password, ".*[A-Z].*"))
        score += 5;
    if (wholeMatch(password, ".*[0-9].*"))
        score += 5;
    // Three digits anywhere, not necessarily together; this comes on top of the points for a
    // single digit.
    if (wholeMatch(password, ".*[0-9].*[0-9].*[0-9].*"))
        score += 5;
    if (wholeMatch(password, one.toLatin1().constData()))
        score += 5;
    if (wholeMatch(password, two.toLatin1().constData()))
        score += 5;
    if (wholeMatch(password, "(.*[a-z].*[A-Z].*)|(.*[A-Z].*[a-z].*)"))
        score += 2;
    if (wholeMatch(password, ".*[a-zA-Z].*") && wholeMatch(password, ".*[0-9].*"))
        score += 2;
    if (wholeMatch(password, mixed.toLatin1().constData()))
        score += 2;
    return score;
}

QString TalloraManager::checkPasswordStrength(const QString& password)
{
    const int score = passwordStrengthScore(password);
    // Both limits belong to the lower grade: 24 is still weak and 34 still medium. "Passw0rd" with
    // 27 is medium; "!" after it brings exactly 34, and a second "!" brings 39, which is strong.
    if (score <= 24)
        return LSTR(QStringLiteral("LBL_PASSWORD_STRENGTH_WEAK"));
    if (score <= 34)
        return LSTR(QStringLiteral("LBL_PASSWORD_STRENGTH_MEDIUM"));
    return LSTR(QStringLiteral("LBL_PASSWORD_STRENGTH_STRONG"));
}

// ---- Main-thread calls for the sync thread ------------------------------

void TalloraManager::syncCallMainThread(const std::function<void()>& fn, bool callIfThreadCanceled)
{
    if (!fn)
        return;
    // Held from the cancellation test through the main-thread call, so code that takes this lock
    // cannot run between the two.
    std::lock_guard<FacadeLock> guard(syncCancelLock());
    // Only cancellation of the calling thread counts. Passing true lets work through that must run
    // even after a cancel.
    if (!callIfThreadCanceled && QThread::currentThread()->isInterruptionRequested())
        return;
    platform::performOnMainThread(fn, true);
}

// ---- Category tree print ------------------------------------------------

namespace {
// Works on its own copy of the list. The sort is stable, so categories with equal order keep the
// sequence they came in.
std::vector<std::shared_ptr<ManagedObject>> byDisplayOrder(std::vector<std::shared_ptr<ManagedObject>> list)
{
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return field(a, "displayOrder").toLongLong() < field(b, "displayOrder").toLongLong();
    });
    return list;
}

// Counts the ancestors, 0 for a root. The set of visited categories ends a loop in the parent
// links: if A and B are each other's parent, the count for A is 1.
int parentsCountOf(const std::shared_ptr<ManagedObject>& category)
{
    int count = 0;
    QSet<const ManagedObject*> seen{category.get()};
    for (auto p = toOne(category, "parentCategory"); p && !seen.contains(p.get()); p = toOne(p, "parentCategory")) {
        seen.insert(p.get());
        ++count;
    }
    return count;
}

// Prints the category and then its children in display order. The seen set is shared by the whole
// recursion, so a category is printed once and a loop cannot recurse for ever.
void printCategoryTree(const std::shared_ptr<ManagedObject>& category, QSet<const ManagedObject*>& seen)
{
    if (!category || seen.contains(category.get()))
        return;
    seen.insert(category.get());
    const auto children = toMany(category, "childCategories");
    // Five spaces for each ancestor: ten at depth 2, while a root gets a single space below. Depth
    // is counted from the real root, so a subtree printed alone keeps its indentation.
    const QString indent = QString(parentsCountOf(category) * 5, QLatin1Char(' '));
    logMessage("General", LogLevel::Info, "%@%@ (%i)", indent.isEmpty() ? QStringLiteral(" ") : indent, nameOf(category),
               static_cast<int>(children.size()));
    for (const auto& child : byDisplayOrder(children))
        printCategoryTree(child, seen);
}
} // namespace

void TalloraManager::printCategoriesTreeForUser(const std::shared_ptr<User>& user)
{
    // Printing starts from the categories without a parent. Those caught in a loop of parents have
    // no root above them and are not reached.
    std::vector<std::shared_ptr<ManagedObject>> roots;
    for (const auto& c : toMany(user, "categories"))
        if (!toOne(c, "parentCategory"))
            roots.push_back(c);
    QSet<const ManagedObject*> seen;
    for (const auto& root : byDisplayOrder(roots))
        printCategoryTree(root, seen);
}

// Starts a fresh seen set, so earlier prints do not suppress anything; a null category prints
// nothing.
void TalloraManager::printCategoryRecursive(const std::shared_ptr<SyncObject>& category)
{
    QSet<const ManagedObject*> seen;
    printCategoryTree(category, seen);
}

QString TalloraManager::getSignFromCurrencyCode(const QString& code)
{
    if (code.isEmpty())
        return {};
    // The current user's setting decides whether the symbol is shown. Asking goes through getUser,
    // with its side effects of creating a user and setting up sync.
    const bool show = field(appSettingsOf(getUser()), "showCurrencySymbol").toBool();
    return CurrenciesHelper::sharedCurrenciesHelper()->signForCurrencyCode(code, show);
}

// Asks for the symbol regardless of the setting and so does not touch the current user.
QString TalloraManager::getSignFromCurrencyCodeIgnoreSettings(const QString& code)
{
    if (code.isEmpty())
        return {};
    return CurrenciesHelper::sharedCurrenciesHelper()->signForCurrencyCode(code, true);
}

// ---- Internet check -----------------------------------------------------

void TalloraManager::setInternetProbe(std::function<bool()> probe)
{
    // An empty function brings Reachability back. The probe is called on a background thread, and
    // a change affects later checks only, because a running one has its own copy.
    internetProbe() = std::move(probe);
}

// Starts a probe thread and a timer; the first to report answers and the other is ignored. If the
// manager is gone by then, the completion is not called.
void TalloraManager::isInternetAvailableWithMaxTimeout(std::function<void(bool)> completion)
{
    // A check already under way answers first, with false: its caller is
    // told, and the fields belong to the new check.
    if (m_internetCheck && !m_internetCheck->answered) {
        // Closed before its completion is called, so a new check started from inside that
        // completion does not answer this one twice.
        m_internetCheck->answered = true;
        if (m_internetCheck->timeout)
            m_internetCheck->timeout->invalidate();
        if (m_internetCheck->completion)
            m_internetCheck->completion(false);
    }
    m_checkInternetNowIsAvailable = false;
    m_instantExitFromInternetCheck = false;
    auto check = std::make_shared<TalloraInternetCheck>();
    check->completion = std::move(completion);
    m_internetCheck = check;

    // Shared by timer and probe. It looks at the shared record first and touches the manager's
    // members only after isFacadeInstance has confirmed that the manager still exists.
    auto finish = [this, check](bool available, bool fromProbe) {
        if (check->answered || !isFacadeInstance(this))
            return;
        check->answered = true;
        if (check->timeout)
            check->timeout->invalidate();
        // Only a real probe result sets the two flags. After a timeout the caller is told false,
        // but both flags stay as they were reset above.
        if (fromProbe) {
            m_checkInternetNowIsAvailable = available;
            m_instantExitFromInternetCheck = true;
        }
        if (check->completion)
            check->completion(available);
    };
    check->timeout = m_clock->singleShot(internetCheckTimeout(), [finish] { finish(false, false); });

    // Chosen and copied before the thread starts, so the thread does not read the shared static
    // while a setter may be changing it.
    std::function<bool()> probe = internetProbe() ? internetProbe() : [] { return Reachability::isInternetAvailable(); };
    // Detached, so a probe that hangs holds nobody up: the timeout answers instead. The result
    // goes back through the main thread, which keeps the shared record from being changed on this
    // one.
    std::thread([probe, finish] {
        const bool available = probe();
        platform::performOnMainThread([finish, available] { finish(available, true); });
    }).detach();
}

// ---- Support text -------------------------------------------------------

QString TalloraManager::systemInformationString()
{
    // The text includes the user's login and IP address, so whatever shows or sends it passes
    // those on.
    QString text = QStringLiteral("\n\n\n---\n");
    text += QStringLiteral("%1:\n").arg(LSTR(QStringLiteral("LBL_CASH_ACCOUNT_TEXT3")));
    const QString version = QCoreApplication::applicationVersion();
    // The build is the last dotted part of the version: "3.2.187" gives 187. Without dots it is
    // the whole version, and without a version both read "0".
    const QString build = version.isEmpty() ? QStringLiteral("0") : version.section(QLatin1Char('.'), -1);
    text += QStringLiteral("Tallora %1 Personal Finance: %2 (%3)%4\n")
                .arg(QStringLiteral("-"), version.isEmpty() ? QStringLiteral("0") : version, build,
                     QStringLiteral(" Desktop"));
    text += QStringLiteral("OS: %1%2\n").arg(QStringLiteral("Mac OS "), QSysInfo::prettyProductName());
    const QString login = syncLogin(getUser());
    text += QStringLiteral("ZEPHlink: %1\n").arg(login.isEmpty() ? QStringLiteral("Local") : login);
    text += QStringLiteral("Language: %1\n").arg(LanguageSwitcherManager::sharedManager()->getCurrentLanguage());
    text += QStringLiteral("Regional settings: %1\n").arg(QLocale::system().name());
    const std::optional<QString> ip = getIP();
    text += QStringLiteral("IP: %1\n").arg(ip ? *ip : QStringLiteral("(null)"));
    return text;
}

// ---- Reminders ----------------------------------------------------------

bool TalloraManager::isDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert()
{
    // The first reading writes false, so the key exists from then on.
    auto defaults = UserDefaults::standardUserDefaults();
    if (!defaults->hasKey(kDismissedManyPlatformsKey)) {
        defaults->setBool(false, kDismissedManyPlatformsKey);
        defaults->synchronize();
        return false;
    }
    return defaults->boolForKey(kDismissedManyPlatformsKey);
}

void TalloraManager::setDismissButtonWasPressedInTalloraIsAvailableOnManyPlatformsAlert(bool pressed)
{
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setBool(pressed, kDismissedManyPlatformsKey);
    defaults->synchronize();
}

// The default is stored at the first reading. A later change of the constant therefore does not
// reach users who already have a value.
qint64 TalloraManager::transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert()
{
    auto defaults = UserDefaults::standardUserDefaults();
    if (!defaults->hasKey(kManyPlatformsLimitKey)) {
        defaults->setInteger(kDefaultManyPlatformsLimit, kManyPlatformsLimitKey);
        defaults->synchronize();
        return kDefaultManyPlatformsLimit;
    }
    return defaults->integerForKey(kManyPlatformsLimitKey);
}

void TalloraManager::increaseTransactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlertByNextCountOfTransactions(
    qint64 count)
{
    const qint64 limit = transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert();
    const qint64 current = transactionsCountOfCurrentUser();
    // Counts on from the higher of the limit and one more than the present number. Limit 50, 70
    // transactions and count 100 give 71 + 100 = 171; with 30 transactions the limit stays the
    // base and the result is 150.
    const qint64 base = limit < current ? current + 1 : limit;
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setInteger(count + base, kManyPlatformsLimitKey);
    defaults->synchronize();
}

qint64 TalloraManager::transactionsCountOfCurrentUser()
{
    // A transfer between two accounts of the user counts once: outgoing legs
    // are left out. Both counts are read from indexes (every row of each
    // account, then the few outgoing legs by their kind), which a count of
    // the rows that are not outgoing legs would not be.
    // Each account's count is the one the store keeps between saves.
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    const auto user = getUser();
    // Ten rows in one account and four in another, one transfer between them having a row in each,
    // give 14 - 1 = 13.
    qint64 all = 0;
    for (const auto& account : toMany(user, "accounts"))
        all += countOfUserTransactions(context, user, {}, 0, account);
    return all - countOfUserTransactions(context, user, Predicate::entityIs(QStringLiteral("TransferWithdrawTransaction")));
}

bool TalloraManager::atLeastOneOfTransactionsOfCurrentUserIs_14_DaysOld()
{
    // One account at a time: its rows by date are one index range.
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    const auto user = getUser();
    // Counting today as the first day, thirteen days back is the fourteenth: on the 20th the limit
    // is the 7th. Rows dated exactly at the limit qualify.
    const Predicate old = Predicate::compare(QStringLiteral("date"), Predicate::Le, dateWithDaysCountAgo(13));
    // A limit of one row per account is enough for the question, and the first hit ends the
    // search.
    for (const auto& account : toMany(user, "accounts"))
        if (countOfUserTransactions(context, user, old, 1, account) > 0)
            return true;
    return false;
}

// The existence test comes first and the full count runs only if it succeeds. The number compared
// with is the stored limit, which starts at 50 and can be raised; reaching it exactly is enough.
bool TalloraManager::currentUserHasAtLeast50TransactionsAndAtLeastOneOfThemIs14DaysOldAndUserIsNotLoggedWithSyncAccount()
{
    return atLeastOneOfTransactionsOfCurrentUserIs_14_DaysOld()
           && transactionsCountOfCurrentUser() >= transactionsCountLimitValueForShowingTalloraIsAvailableOnManyPlatformsAlert()
           && !syncEnabled(getUser());
}

void TalloraManager::setLocalNetworkProbe(std::function<bool()> probe)
{
    localNetworkProbe() = std::move(probe);
}

bool TalloraManager::canDisplayRatingsReminder()
{
    // A plain condition tested before the network and the store are asked.
    if (!isTransactionWasCreatedAfterStartup())
        return false;
    const bool localNetwork = localNetworkProbe() ? localNetworkProbe()() : Reachability::isInternetAvailable();
    // More than 50 are needed, so 51 is the smallest count that passes.
    if (!localNetwork || transactionsCountOfCurrentUser() <= 50)
        return false;
    const Date twoDaysAgo = dateWithDaysCountAgo(2);
    const Date monthAgo = dateWithDaysCountAgo(29);
    // An account qualifies when it has a row of the last two days, a row
    // dated a month ago or earlier and a row made a month ago or earlier:
    // three existence questions, each one SQL query over the account's rows.
    using P = Predicate;
    // The three conditions must hold within one account, though different rows may meet them. The
    // creation date keeps out a freshly imported book: its rows may be dated long ago but were
    // made today.
    for (const auto& account : toMany(getUser(), "accounts")) {
        if (countOfUserTransactions(m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr, getUser(), P::compare(QStringLiteral("date"), P::Ge, twoDaysAgo), 1, account) > 0
            && countOfUserTransactions(m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr, getUser(), P::compare(QStringLiteral("date"), P::Le, monthAgo), 1, account) > 0
            && countOfUserTransactions(m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr, getUser(), P::compare(QStringLiteral("objectCreationDate"), P::Le, monthAgo), 1, account) > 0)
            return true;
    }
    return false;
}

// Counts calendar days from today's date rather than spans of 24 hours from now; 0 gives today.
Date TalloraManager::dateWithDaysCountAgo(int days)
{
    return dateByAddingDays(dateToday(Date::now()), -days);
}

// ---- GID index ----------------------------------------------------------

QStringList TalloraManager::allGIDsForUser(const std::shared_ptr<User>& user)
{
    QStringList gids;
    ManagedObjectContext* context = m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr;
    if (!context || !user)
        return gids;
    // Ownership is decided by comparing addresses, so the user must be the object of this same
    // context. The same record held by another context would own nothing.
    const ManagedObject* owner = user.get();
    auto ownedBy = [owner](const std::shared_ptr<ManagedObject>& o) { return o && o.get() == owner; };
    QSet<QString> seen;
    // Walks the sync objects of the whole store, other users' included, because the way from an
    // object to its user differs by kind.
    for (const auto& object : context->executeFetchRequest(FetchRequest(QStringLiteral("SyncObject")))) {
        auto sync = std::dynamic_pointer_cast<SyncObject>(object);
        if (!sync)
            continue;
        const EntityDescription* entity = sync->entity();
        // Follows the chain of parent entities, so a test for "Transaction" also accepts the kinds
        // derived from it.
        auto isKind = [entity](const char* name) {
            for (const EntityDescription* e = entity; e; e = e->superentity())
                if (e->name() == QLatin1String(name))
                    return true;
            return false;
        };
        bool owned = false;
        if (!entity || isKind("PaymentPlanItem")) {
            // Plan items are left out of the list whoever owns the plan.
            owned = false;
        } else if (isKind("CustomReport")) {
            // Must stand before the general test for a user relationship, which would also let in
            // reports that are not saved.
            owned = field(sync, "isReportSaved").toBool() && ownedBy(toOne(sync, "user"));
        } else if (entity->relationship(QStringLiteral("user"))) {
            owned = ownedBy(toOne(sync, "user"));
        } else if (isKind("TransferBudgetTransaction")) {
            // A budget transfer has no account: its budgets' user owns it,
            // so the service's list is checked for it like for the rest.
            owned = ownedBy(toOne(toOne(sync, "budgetFrom"), "user")) || ownedBy(toOne(toOne(sync, "budgetTo"), "user"));
        } else if (isKind("Transaction") || isKind("ScheduledTransactionHandler") || isKind("CreditCard")) {
            owned = ownedBy(toOne(toOne(sync, "account"), "user"));
        } else if (isKind("InvestmentHolding")) {
            owned = ownedBy(toOne(toOne(sync, "investmentAccount"), "user"));
        } else if (isKind("OnlineBankAccount")) {
            // An online account already linked to an account follows that account's user.
            // Otherwise the way leads over the online user and its bank.
            auto account = toOne(sync, "account");
            owned = account ? ownedBy(toOne(account, "user"))
                            : ownedBy(toOne(toOne(toOne(sync, "onlineUser"), "onlineBank"), "user"));
        } else if (isKind("OnlineBankUser")) {
            owned = ownedBy(toOne(toOne(sync, "onlineBank"), "user"));
        } else if (isKind("PaymentPlan")) {
            owned = ownedBy(toOne(toOne(sync, "loanAccount"), "user"));
        }
        const QString gid = sync->GID();
        // Empty and repeated GIDs are dropped; the list keeps the order in which they were first
        // met.
        if (owned && !gid.isEmpty() && !seen.contains(gid)) {
            seen.insert(gid);
            gids.append(gid);
        }
    }
    // This GID is read from the user itself, so the loop above does not collect it. It is added
    // last, and only if no object already carries it.
    const QString protection = user->protectinoPasswordSettingsGID();
    if (!protection.isEmpty() && !seen.contains(protection))
        gids.append(protection);
    return gids;
}

// An empty GID is answered with null before any query is made, since it identifies no object.
std::shared_ptr<SyncObject> TalloraManager::getObjectWithGID(const QString& gid)
{
    if (gid.isEmpty())
        return nullptr;
    // The facade's query helper, or one over the accessor's context.
    FetchHelper local(m_dataAccessor ? m_dataAccessor->managedObjectContext() : nullptr);
    // The local helper lasts only for this call; it serves when the manager has no helper bound
    // yet.
    FetchHelper* helper = fetchHelper() ? fetchHelper() : &local;
    return helper->fetchSyncObjectWithGID(gid);
}
