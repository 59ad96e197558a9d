// The importer's state, its background loading and the finishing steps of
// the poll that sees the loading end.
#include "core/import/FinanceDataImporterBase.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/import/ImportAmounts.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"

#include <QElapsedTimer>
#include <QHash>

namespace {

// The clock the poll runs on: the shared facade's, or the main loop's when
// no facade has been made (an importer used on its own).
FacadeClock& pollClock()
{
    if (auto* facade = TalloraManager::existingSharedManager())
        return facade->clock();
    // Built at the first poll that finds no facade, then shared by the importers that run without
    // one.
    static MainLoopClock fallback;
    return fallback;
}

} // namespace

FinanceDataImporterBase::FinanceDataImporterBase(const QUrl& url) : m_url(url) {}

FinanceDataImporterBase::~FinanceDataImporterBase()
{
    // The loading thread works through a bare pointer to this object, so it must have ended before
    // the members go. A second call after a subclass destructor's does no harm: the thread is no
    // longer joinable then.
    stopLoadingThread();
}

void FinanceDataImporterBase::addRefusedWhileLoading(int line, const QString& message)
{
    logMessage("Import", LogLevel::Warning, "Record of line %d not imported: %@", line, message);
    m_refusedWhileLoading.push_back({line, message});
}

void FinanceDataImporterBase::stopLoadingThread()
{
    m_delegate.reset();
    // The flag has to be set before the join below, or the join would wait for the loader to read
    // the whole file.
    m_cancelLoading.store(true);
    if (m_pollTimer)
        m_pollTimer->invalidate();
    if (m_loadingThread.joinable())
        m_loadingThread.join();
}

void FinanceDataImporterBase::cancelLoading()
{
    m_delegate.reset();
    m_cancelLoading.store(true);
    if (m_pollTimer)
        m_pollTimer->invalidate();
    m_pollTimer.reset();
    // Makes finishLoading return at once should it still be reached. The thread itself stays
    // joinable and is joined by the destructor.
    m_finishedLoadingReported = true;
}

void FinanceDataImporterBase::setAccountsArray(const std::vector<FDIAccountPtr>& v)
{
    // Accounts are compared by pointer, so the same accounts in the same order keep both caches,
    // and a reordered list drops them.
    if (v != m_accountsArray) {
        m_transferAccounts.reset();
        m_accountsFromFile.reset();
    }
    m_accountsArray = v;
}

void FinanceDataImporterBase::setLinkedAccountsArray(const std::vector<ObjectPtr>& v)
{
    m_linkedAccountsArray = v;
    checkIfReversalOfTransactionsSignIsNeeded();
}

std::shared_ptr<TLAccount> FinanceDataImporterBase::linkedAccountAt(size_t index) const
{
    // Null answers both an index past the list and an entry that holds no TLAccount.
    return index < m_linkedAccountsArray.size() ? std::dynamic_pointer_cast<TLAccount>(m_linkedAccountsArray[index]) : nullptr;
}

QStringList FinanceDataImporterBase::uniquePayeesArray() const
{
    // Payees A, B, C, D linked to "Shop", 1, "Shop" and nothing give "Shop", "B". Positions here
    // therefore differ from those in m_payeesArray, and m_linkedPayeesCategoriesArray follows the
    // positions here.
    QStringList out;
    QSet<QString> seen;
    for (size_t i = 0; i < m_linkedPayeesArray.size(); ++i) {
        const auto& entry = m_linkedPayeesArray[i];
        QString name;
        if (import_links::isText(entry))
            name = import_links::textOf(entry);
        else if (import_links::isNumberOne(entry) && i < size_t(m_payeesArray.size()))
            name = m_payeesArray.at(int(i));
        else
            continue;
        if (seen.contains(name))
            continue;
        seen.insert(name);
        out.append(name);
    }
    return out;
}

QStringList FinanceDataImporterBase::payeeNamesFoldingLetterCase(const std::vector<FDIAccountPtr>& accounts)
{
    QStringList names;
    QHash<QString, QString> byFolded;
    for (const auto& account : accounts) {
        for (const auto& t : account->transactionsArray) {
            const QString name = trimWhitespace(t->payeeName);
            if (name.isEmpty())
                continue;
            // The first spelling met wins: "Corner Cafe" followed by "CORNER CAFE" gives one name,
            // and the second record is rewritten to "Corner Cafe".
            const QString folded = name.toCaseFolded();
            auto it = byFolded.constFind(folded);
            if (it == byFolded.constEnd()) {
                byFolded.insert(folded, name);
                names.append(name);
            } else if (*it != name) {
                logMessage("Import", LogLevel::Info, "Skip duplicated payee with different letters case: '%@'", name);
                t->payeeName = *it;
            }
        }
    }
    return names;
}

bool FinanceDataImporterBase::hasTransferAccounts()
{
    // True when some record names as its transfer account a listed account that has no records of
    // its own. The first call fills the cache that setAccountsArray drops.
    return !transferAccounts().empty();
}

QString FinanceDataImporterBase::getAmountFromString(const QString& text) const
{
    return import_amounts::amountCharacters(text);
}

void FinanceDataImporterBase::reportProgress(quint64 current, quint64 total)
{
    if (auto d = delegate())
        d->financeDataImporterProgress(current, total);
}

// ---------------------------------------------------------------------------
// Background loading

void FinanceDataImporterBase::loadFromSourceDataInBackgroundThread()
{
    // The exchange lets one call through. Assigning to a std::thread that is still joinable would
    // end the program, and the flag is not cleared, so an importer loads once.
    if (m_loadingStarted.exchange(true)) {
        logMessage("Importer", LogLevel::Warning, "Loading of %@ was started already", importSourceURL());
        return;
    }
    m_loadingThread = std::thread([this] { runLoadingThread(); });
    schedulePoll();
}

void FinanceDataImporterBase::runLoadingThread()
{
    QElapsedTimer elapsed;
    elapsed.start();
    // An exception that left the thread's function would end the whole program, so it is turned
    // into a failed load.
    try {
        loadFromSourceData();
    } catch (const std::exception& e) {
        logMessage("Importer", LogLevel::Error, "Loading of %@ stopped: %s", importSourceURL(), e.what());
        m_isThreadDataLoadSuccessfull = false;
    }
    logMessage("NSLog", LogLevel::Error, "Elapsed time = %f", double(elapsed.nsecsElapsed()) / 1e9);
    m_loadingFraction.store(1, std::memory_order_relaxed);
    // This store comes last: its release pairs with the acquire in isLoadingFromSourceIsFinished,
    // so a poll that sees true also sees everything the loader wrote.
    m_loadingFinished.store(true, std::memory_order_release);
}

void FinanceDataImporterBase::schedulePoll()
{
    // A waiting timer must not keep the importer alive. The importer has to be owned by a
    // shared_ptr, or the lock yields null and no poll runs.
    std::weak_ptr<Object> weak = weak_from_this();
    m_pollTimer = pollClock().singleShot(kLoadingPollInterval, [weak] {
        if (auto self = std::static_pointer_cast<FinanceDataImporterBase>(weak.lock()))
            self->pollLoading();
    });
}

void FinanceDataImporterBase::pollLoading()
{
    if (!isLoadingFromSourceIsFinished()) {
        schedulePoll();
        return;
    }
    m_pollTimer.reset();
    // The finished flag is already set, so this wait is brief, and the lists belong to the main
    // thread alone from here on.
    if (m_loadingThread.joinable())
        m_loadingThread.join();
    finishLoading();
}

void FinanceDataImporterBase::finishLoading()
{
    if (m_finishedLoadingReported)
        return;
    m_finishedLoadingReported = true;
    // Runs after a failed load too, as do the format steps below; the outcome is looked at only
    // for the progress report and the delegate.
    removeIgnoredPayeesNames();
    if (runsFormatDetectionAfterLoading()) {
        findoutDateFormatAndRecalculateTransactionsDates();
        findoutAcceptableDateFormats();
        findOutAmountFormatAndRecalculateTransactionsAmount();
        recalculateTransactionsSplitPayments();
    } else {
        m_transactionsDatesFormat = QStringList{QStringLiteral("yyyy/DD/mm")};
    }
    m_shouldReverseSignAllTransactions = false;
    const bool success = m_isThreadDataLoadSuccessfull;
    if (success)
        reportProgress(1, 1);
    // The delegate is fetched anew because the progress call may have cancelled the import, which
    // clears it. A failed load is reported here as well, with false.
    if (auto d = delegate())
        d->financeDataImporter(*this, success);
}
