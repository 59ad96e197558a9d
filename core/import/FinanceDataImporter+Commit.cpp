// The commit of an import: categories, payees, then every linked account's
// records in batches, each store step handed to the main thread through the
// facade's import frame. Runs on the facade's import worker.
#include "core/import/FinanceDataImporterBase.h"
#include "core/model/CategoryCodes.h"
#include "core/model/AccountCodes.h"
#include "core/model/TransactionCodes.h"

#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/AfterTimers.h"
#include "core/manager/CategoryCreationBatch.h"
#include "core/manager/PayeeNameIndex.h"
#include "core/manager/TalloraManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/FetchHelper.h"
#include "core/model/Payee.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace {

const QString kImportedCategoryIcon = QStringLiteral("tl2_category_icon_179");

void onMainThread(const std::function<void()>& step)
{
    // Callers pass lambdas that capture locals by reference and use the results on the next line,
    // so the step has to be finished when this returns.
    TalloraManager::performImportStepOnMainThread(step);
}

// The cheque number as a number written out ("00123" gives "123"); null when
// the whole text is not a number.
QString chequeNumberText(const QString& text)
{
    // Accepts an optional sign, digits and an optional fraction; "1e5", ".5" and "12-A" are
    // refused and give a null text.
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+(\\.\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !number.match(trimmed).hasMatch())
        return QString();
    const double value = trimmed.toDouble();
    // A whole number is written without exponent or fraction, so "007" gives "7"; "12.50" goes
    // through the other form and gives "12.5".
    return value == std::floor(value) ? QString::number(value, 'f', 0) : QString::number(value, 'g', 15);
}

// Keeps the ASCII digits alone, in order: "No. 12-A" gives "12". QChar::isDigit would also let
// digits of other scripts through.
QString digitsOnly(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out.append(c);
    return out;
}

// The separator character keeps different pairs of names apart: without it "ab" with "c" and "a"
// with "bc" would give one key. The first name is the account whose record is meant, not
// necessarily the side that sends the money.
QString transferKey(const QString& from, const QString& to, const QString& day)
{
    return from + QChar(0x1f) + to + QChar(0x1f) + day;
}

} // namespace

// Pieces of kNamesPerStep names out of count, none ending a batch: nothing
// between them looks at a stop request. They are written as one, after the
// last: making a category moves its later siblings, each of which would
// otherwise be written again with every piece.
std::vector<FinanceDataImporterBase::ImportSlice> FinanceDataImporterBase::namePieces(size_t count)
{
    std::vector<ImportSlice> pieces;
    // If kNamesPerStep were 10, 25 names would give the pieces 0-9, 10-19 and 20-24, of which the
    // last one writes. A count of 0 gives no piece, and storeSlices then returns at once.
    for (size_t from = 0; from < count; from += kNamesPerStep) {
        const size_t size = std::min(kNamesPerStep, count - from);
        pieces.push_back({qint64(from), qint64(size), false, from + size >= count});
    }
    return pieces;
}

// What one importAccounts call hands to each of its records. The records are the half-open range
// from first to end in the file account's list.
struct FinanceDataImporterBase::CommitContext {
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    FDIAccountPtr account;
    // The stored account that the file account is linked to; importAccounts returns before any
    // record is committed when there is none.
    std::shared_ptr<TLAccount> target;
    size_t accountIndex = 0;
    // The start of the current slice, not of the account, so a check against it is made once in
    // each slice.
    size_t first = 0;
    size_t end = 0;
    QString tagsSeparator;
};

bool FinanceDataImporterBase::isTransferRecord(const FDITransactionPtr& record) const
{
    // A null name means no transfer. An empty name that is not null still counts as one, unless it
    // is listed among the names that are no transfer accounts.
    return !record->transferAccountName.isNull() && !m_notATransferAccountsNames.contains(record->transferAccountName);
}

// ---------------------------------------------------------------------------
// The driver

bool FinanceDataImporterBase::import()
{
    // The counts start from what loading already lost, so the final report covers the whole file.
    // A refused record is both counted as dropped and listed with its error.
    m_counts = ImportCounts();
    m_counts.dropped = m_droppedWhileLoading + int(m_refusedWhileLoading.size());
    m_counts.skipped = m_skippedWhileLoading;
    m_counts.recordErrors = m_refusedWhileLoading;
    auto* facade = TalloraManager::existingSharedManager();
    if (!facade) {
        logMessage("Import", LogLevel::Error, "No facade to import %@ into", importSourceURL());
        return false;
    }
    quint64 transactions = 0;
    for (const auto& account : m_accountsArray)
        transactions += account->transactionsArray.size();
    const quint64 categories = m_categoriesArray.size();
    const quint64 payees = quint64(m_payeesArray.size());
    // The total stays above zero even for an empty import. With 2 accounts, 3 categories, 4 payees
    // and 10 records it is 20; the record slices move progress from 7 to 17, and the closing
    // report at the end brings it to 20.
    const quint64 total = m_accountsArray.size() + categories + payees + 1 + transactions;

    reportProgress(0, total);
    // Categories and payees are made a few at a time, each piece a turn of
    // the main loop of its own, as the records' slices are, not each handed
    // over from this thread; the store writes each list once it is made.
    bool categoriesDone = true;
    // The lookups opened here stay until m_linkLookups is reset after the last account, so
    // categories, payees and records all run within them.
    onMainThread([&] { beginLinkLookups(); });
    // In the lambda the call stands left of the &&, so a piece still runs after an earlier one has
    // reported failure.
    storeSlices(namePieces(m_categoriesArray.size()), [&](const ImportSlice& piece) {
        categoriesDone = importCategories(size_t(piece.from), size_t(piece.from + piece.size), total) && categoriesDone;
    });
    reportProgress(categories, total);
    bool payeesDone = true;
    QStringList uniquePayees;
    // The list must be complete before it is cut into pieces, and the prefetch must come before
    // the first importPayees call, which looks each name up.
    onMainThread([&] {
        uniquePayees = uniquePayeesArray();
        PayeeNameIndex::prefetchIdentifiersOf(facade, uniquePayees);
    });
    storeSlices(namePieces(size_t(uniquePayees.size())), [&](const ImportSlice& piece) {
        payeesDone = importPayees(uniquePayees, piece.from, piece.from + piece.size, categories, total) && payeesDone;
    });
    // Both steps need the finished lists: payees can be linked once all of them are made, and the
    // child counts are right only after the last category was created.
    onMainThread([&] {
        payeesDone = linkImportedPayees() && payeesDone;
        readChildCountsOfLinkedCategories();
    });
    reportProgress(categories + payees, total);
    const bool accountsDone = importAccountsUsingBatchSize(kImportBatchSize, categories + payees, qint64(total));
    onMainThread([&] { m_linkLookups.reset(); });
    reportProgress(total, total);

    // Skipped and dropped records do not spoil success; a failed creation or a stop request does.
    const bool success = categoriesDone && payeesDone && accountsDone && m_counts.failed == 0;
    logMessage("Import", LogLevel::Info, "Import of %@: %d created, %d skipped, %d dropped, %d failed", importSourceURL(), m_counts.created,
               m_counts.skipped, m_counts.dropped, m_counts.failed);
    // Called on the thread that runs import(), not through onMainThread, so the delegate must
    // expect that thread.
    if (auto d = delegate())
        d->financeDataImporterDidFinishImportingWithResult(*this, success);
    return success;
}

// The links of the categories [from, to) take the categories made for them;
// a later piece finds the parents an earlier one made.
bool FinanceDataImporterBase::importCategories(size_t from, size_t to, quint64 total)
{
    auto* facade = TalloraManager::existingSharedManager();
    auto user = facade->getUser();
    // A reference to the member, not a copy: the links replaced below are seen by later pieces and
    // by the records' category lookups.
    std::vector<ImportLinkValue>& working = m_linkedCategoriesArray;
    if (working.size() < m_categoriesArray.size())
        working.resize(m_categoriesArray.size());
    const CategoryCreationBatch batch;
    for (size_t i = from; i < to; ++i) {
        const auto& c = m_categoriesArray[i];
        const auto& link = working[i];
        const auto parent = c->parentCategory();
        // Parents must stand before their children in m_categoriesArray. A parent that has not
        // been handled yet has no associated category, and its child would be made at the top
        // level.
        const auto parentModel = parent ? parent->associatedCategory : nullptr;
        // A link is one of three things: a stored category, which is used as it is; the number
        // one, which asks for a new category; or anything else, which leaves the file's category
        // out.
        if (auto linked = import_links::objectOf<TLCategory>(link)) {
            linked->addImportLinkID(c->fullName);
            c->associatedCategory = linked;
        } else if (import_links::isNumberOne(link)) {
            // A child whose parent was left out goes to the top level.
            auto created = facade->createCategoryForUser(user, c->name, kImportedCategoryIcon, parentModel, c->isExpense ? 1 : 2);
            if (created) {
                created->addImportLinkID(c->fullName);
                c->associatedCategory = created;
                // The request for a new category is replaced by the category itself, so that
                // whoever reads this link later gets the object and does not meet the number one
                // again.
                working[i] = ImportLinkValue(std::static_pointer_cast<Object>(created));
            } else {
                logMessage("Import", LogLevel::Error, "The category %@ could not be created", c->fullName);
                ++m_counts.failed;
            }
        }
        reportProgress(i, total);
    }
    facade->saveData();
    return true;
}

// The unique payees [from, to), found or made, after
// PayeeNameIndex::prefetchIdentifiersOf for all of them.
bool FinanceDataImporterBase::importPayees(const QStringList& unique, qsizetype from, qsizetype to, quint64 current, quint64 total)
{
    auto* facade = TalloraManager::existingSharedManager();
    auto user = facade->getUser();
    for (qsizetype i = from; i < to; ++i) {
        const QString& name = unique.at(i);
        // Looked up before it is made, so a payee already stored under this name is reused instead
        // of doubled.
        auto payee = facade->fetchPayeeWithName(name, user);
        if (!payee)
            payee = facade->createPayeeForUser(user, name);
        if (!payee) {
            logMessage("Import", LogLevel::Error, "The payee %@ could not be created", name);
            ++m_counts.failed;
            reportProgress(current + quint64(i), total);
            // One payee that cannot be made does not stop the others; the raised failed count is
            // what makes import() report no success.
            continue;
        }
        // This link is the full name of the payee's category; the payee's own names in the file
        // are added below.
        if (auto category = getLinkedCategoryForImportPayee(name))
            payee->addImportLinkID(category->fullName());
        // The file's links of the payee now rather than in linkImportedPayees,
        // when they are all of them: its row is written once.
        if (facade->fetchPayeeWithName(name, user) == payee)
            for (const size_t linked : importLinksOfNewPayee(name))
                payee->addImportLinkID(m_payeesArray.at(qsizetype(linked)));
        reportProgress(current + quint64(i), total);
    }
    return true;
}

// The file's payees linked to stored ones take their file names as import links.
bool FinanceDataImporterBase::linkImportedPayees()
{
    auto* facade = TalloraManager::existingSharedManager();
    auto user = facade->getUser();
    PayeeNameIndex::forgetIdentifiers(facade);
    // Bounded by both lists, as the links may be fewer than the file's payees.
    for (qsizetype i = 0; i < m_payeesArray.size() && size_t(i) < m_linkedPayeesArray.size(); ++i) {
        const QString name = importLinkTargetNameOfPayee(size_t(i));
        if (name.isNull())
            continue;
        // A link importPayees gave already leaves the payee unchanged here.
        if (auto payee = facade->fetchPayeeWithName(name, user))
            payee->addImportLinkID(m_payeesArray.at(i));
    }
    return true;
}

QString FinanceDataImporterBase::importLinkTargetNameOfPayee(size_t i) const
{
    // An index beyond either list answers null, which linkImportedPayees takes as nothing to link.
    if (i >= m_linkedPayeesArray.size() || i >= size_t(m_payeesArray.size()))
        return QString();
    const auto& entry = m_linkedPayeesArray[i];
    // A text entry names the payee to use, while a number keeps the payee's own name from the
    // file. Other entries fall through to null.
    if (import_links::isText(entry))
        return import_links::textOf(entry);
    if (import_links::isNumber(entry))
        return m_payeesArray.at(qsizetype(i));
    return QString();
}

// A record of a category with children goes to its Other child, so every
// record asks its categories for their children. A category's first answer
// is read from the store, which waits for the steps its worker has not yet
// written: asked here, before the records, the worker and the records' steps
// never wait for one another.
void FinanceDataImporterBase::readChildCountsOfLinkedCategories() const
{
    for (const auto& c : m_categoriesArray)
        if (c->associatedCategory)
            (void)c->associatedCategory->childCategoriesCount();
    for (const auto& link : m_linkedPayeesCategoriesArray)
        if (auto category = import_links::objectOf<TLCategory>(link))
            (void)category->childCategoriesCount();
}

bool FinanceDataImporterBase::accountHoldsTransactions(TalloraManager& facade, const std::shared_ptr<TLAccount>& account)
{
    // Only a yes is remembered. A no is asked again for the next record in question, because a
    // record stored in between can turn it into a yes, while nothing in this commit turns a yes
    // back.
    if (m_accountsHoldingTransactions.contains(account.get()))
        return true;
    if (!facade.fetchHelper()->fetchAccountsHaveTransactions(account))
        return false;
    m_accountsHoldingTransactions.insert(account.get());
    return true;
}

bool FinanceDataImporterBase::importAccountsUsingBatchSize(qint64 batchSize, quint64 current, qint64 total)
{
    // These tables are members, so whatever an earlier commit left is dropped before the first
    // record looks into them.
    m_createdTransfers.clear();
    m_createdTransfersByKey.clear();
    m_duplicateIndex.clear();
    m_accountsHoldingTransactions.clear();
    // Walking down from the end makes the lowest index the last one written: for a record at
    // entries 5 and 2, 5 is stored first and then replaced by 2. The decrement inside the
    // condition also copes with an empty list, as d is unsigned.
    for (size_t d = m_duplicateImport.size(); d-- > 0;)
        m_duplicateIndex[m_duplicateImport[d].get()] = d;  // the first entry of a record wins
    // File accounts without a linked account are passed over. The list is built anew for switching
    // off and for switching on.
    auto linkedModelAccounts = [this] {
        std::vector<std::shared_ptr<TLAccount>> out;
        for (size_t i = 0; i < m_linkedAccountsArray.size(); ++i)
            if (auto a = linkedAccountAt(i))
                out.push_back(a);
        return out;
    };
    // Recalculation stays off until the matching step after the loop. A return placed between the
    // two would leave the linked accounts without balance recalculation.
    onMainThread([&] {
        for (const auto& a : linkedModelAccounts())
            a->disableBalanceRecalculate();
    });
    bool result = true;
    quint64 counter = current;
    for (size_t a = 0; a < m_accountsArray.size() && !isImportStopRequested(); ++a) {
        const auto account = m_accountsArray[a];
        // Done for the whole account before its first slice, because commitRecord may read the
        // date of a neighbour that lies in another slice.
        onMainThread([&] { updateTransactionDatesForStoringInRightOrder(account->transactionsArray); });
        const auto count = account->transactionsArray.size();
        const qint64 batches = count == 0 ? 0 : qint64(std::ceil(double(count) / double(batchSize)));
        // A batch reaches the main thread in slices, each a turn of its own,
        // so that the window keeps answering while it is stored.
        std::vector<ImportSlice> slices;
        // Slices do not cross a batch border. With 130 records, batches of 100 and slices of 30,
        // they start at 0, 30, 60, 90 and 100, and the fourth has just 10 records. The fourth and
        // the fifth end a batch.
        for (qint64 j = 0; j < batches; ++j) {
            const qint64 batchEnd = std::min<qint64>(qint64(count), (j + 1) * batchSize);
            for (qint64 from = j * batchSize; from < batchEnd; from += kMainThreadSliceSize) {
                const qint64 size = std::min<qint64>(kMainThreadSliceSize, batchEnd - from);
                const qint64 end = from + size;
                // A slice writes when its end falls exactly on a multiple of kRecordsPerWrite, or
                // at the end of the account. In the example above, with 50 records to a write, the
                // ends 30, 60 and 90 do not write, 100 does, and 130 does as the last.
                slices.push_back({from, size, end >= batchEnd, end % kRecordsPerWrite == 0 || end >= qint64(count)});
            }
        }
        // The lambda captures the counter, the result and the loop index by reference, which holds
        // because storeSlices returns only after its last slice has run.
        storeSlices(slices, [&](const ImportSlice& slice) {
            const bool sliceDone = importAccounts(counter, quint64(total), qint64(a), slice.from, quint64(slice.size));
            result = result && sliceDone;
            counter = std::min<quint64>(counter + quint64(slice.size), quint64(total));
            reportProgress(counter, quint64(total));
        });
    }
    // A stop makes the result false, but the records stored up to then stay.
    if (isImportStopRequested()) {
        logMessage("Import", LogLevel::Info, "Import of %@ stopped on request", importSourceURL());
        result = false;
    }
    onMainThread([&] {
        for (const auto& a : linkedModelAccounts())
            a->enableBalanceRecalculate();
    });
    // Lets go of the transfers and records kept for matching, and of the raw account addresses,
    // which mean nothing once an account is gone.
    m_createdTransfers.clear();
    m_createdTransfersByKey.clear();
    m_accountsHoldingTransactions.clear();
    return result;
}

// The slices run one after the other on the main thread, each a store step
// of its own (recorded and written as it ends) in a turn of its own; a stop
// request or a pause is looked at only where a batch ends. From the import
// worker the next slice is started by the main loop itself rather than
// handed over from this thread: a hand-over a slice cost a wake-up of each
// thread, longer than the slice's own work on a busy machine.
void FinanceDataImporterBase::storeSlices(const std::vector<ImportSlice>& slices, const std::function<void(const ImportSlice&)>& store)
{
    if (slices.empty())
        return;
    // On the main thread the waiting below would block the very loop that has to run the slices,
    // and without an application there is no loop; the slices then run here in place.
    if (platform::isMainThread() || !QCoreApplication::instance()) {
        for (const ImportSlice& slice : slices) {
            TalloraManager::performImportStepOnMainThread([&] { store(slice); }, slice.writes);
            if (slice.endsBatch) {
                if (isImportStopRequested())
                    return;
                if (m_pauseBetweenBatches > 0)
                    std::this_thread::sleep_for(std::chrono::duration<double>(m_pauseBetweenBatches));
            }
        }
        return;
    }
    // The worker waits below until the last slice is stored, so the slices,
    // the store step and this chain of turns outlive every turn.
    size_t next = 0;
    // Held by the turn that fulfils it, so the worker may go on at once.
    auto done = std::make_shared<std::promise<void>>();
    // The captured references are good only while the worker waits; the promise is captured by
    // value because it must outlive that wait.
    std::function<void()> step = [&, done] {
        // Looked at when a turn begins, so a stop requested during the pause after a batch is seen
        // before the next batch starts. The test of next protects the index on the first turn.
        const bool stopped = next > 0 && slices[next - 1].endsBatch && isImportStopRequested();
        if (!stopped) {
            const ImportSlice& slice = slices[next++];
            TalloraManager::performImportStepOnMainThread([&] { store(slice); }, slice.writes);
        }
        if (stopped || next >= slices.size()) {
            // From here on the worker may return and destroy the locals captured by reference, so
            // nothing but the return may follow.
            done->set_value();
            return;
        }
        const bool pause = slices[next - 1].endsBatch && m_pauseBetweenBatches > 0;
        // The pause is a timer given in milliseconds, 0.25 seconds becoming 250, so the main loop
        // goes on answering during it, whereas the branch above sleeps.
        loop_turns::afterTimers(step, pause ? int(std::lround(m_pauseBetweenBatches * 1000.0)) : 0);
    };
    // Taken before the first turn is posted, so that the worker and the main thread do not use the
    // promise at the same moment.
    std::future<void> finished = done->get_future();
    platform::performOnMainThread([&step] { loop_turns::afterTimers(step); });
    finished.wait();
}

bool FinanceDataImporterBase::importAccounts(quint64 /*current*/, quint64 /*total*/, qint64 accountIndex, qint64 fromTransaction,
                                             quint64 transactionsCount)
{
    // A range outside the lists is nothing to do rather than a failure, hence true.
    if (accountIndex < 0 || size_t(accountIndex) >= m_accountsArray.size() || fromTransaction < 0)
        return true;
    CommitContext ctx;
    ctx.facade = TalloraManager::existingSharedManager();
    ctx.account = m_accountsArray[size_t(accountIndex)];
    ctx.accountIndex = size_t(accountIndex);
    ctx.first = size_t(fromTransaction);
    // Cut to the list: from 90 with 30 asked for out of 100 records, the range is 90 to 100.
    ctx.end = std::min(ctx.account->transactionsArray.size(), ctx.first + size_t(transactionsCount));
    if (ctx.first >= ctx.end)
        return true;
    ctx.target = linkedAccountAt(size_t(accountIndex));
    if (!ctx.target) {
        // The user left the account out.
        m_counts.dropped += int(ctx.end - ctx.first);
        return true;
    }
    ctx.user = ctx.facade->getUser();
    // Without settings, or with an empty separator, a semicolon is used. Splitting by an empty
    // text would cut the tag names into single characters.
    auto settings = std::dynamic_pointer_cast<AppSettings>(ctx.facade->getAppSettings());
    ctx.tagsSeparator = settings ? settings->tagsSeparator() : QStringLiteral(";");
    if (ctx.tagsSeparator.isEmpty())
        ctx.tagsSeparator = QStringLiteral(";");
    // An account without records has no slices, so it does not get its import link here.
    ctx.target->addImportLinkID(ctx.account->importLinkID());
    for (size_t i = ctx.first; i < ctx.end; ++i)
        commitRecord(ctx, i);
    return true;
}

// ---------------------------------------------------------------------------
// One record

void FinanceDataImporterBase::commitRecord(CommitContext& ctx, size_t index)
{
    // The record passes the checks below in a fixed order: refusal, date, opening balance,
    // duplicate decision, categories, then transfer or plain transaction. Whichever way it leaves,
    // exactly one of the counts created, skipped, dropped and failed goes up by one.
    auto& list = ctx.account->transactionsArray;
    const FDITransactionPtr record = list[index];
    TalloraManager& facade = *ctx.facade;
    const auto& target = ctx.target;

    // A date text that names no day (none read from it) is the record's
    // error, as is an amount that does not read: neither is taken from
    // another record or made up.
    const bool undatedText =
        !record->hasImpossibleDate && !record->dateOrdered && !record->date() && !trimWhitespace(record->dateStr()).isEmpty();
    // A record whose date text is blank is not refused here; it gets a date further down.
    if (record->hasImpossibleDate || undatedText || record->hasUnreadableAmount) {
        ++m_counts.dropped;
        ImportRecordError error;
        error.line = record->sourceLine;
        // When both the date and the amount are bad, the date is the one reported.
        const bool byDate = record->hasImpossibleDate || undatedText;
        const QString text = byDate ? record->dateStr() : record->unreadableAmountText;
        const bool onLine = record->sourceLine > 0;
        const QString key = byDate ? (onLine ? QStringLiteral("TEXT_IMPORT_DATE_DOES_NOT_EXIST_ON_LINE") : QStringLiteral("TEXT_IMPORT_DATE_DOES_NOT_EXIST"))
                                   : (onLine ? QStringLiteral("TEXT_IMPORT_AMOUNT_DOES_NOT_READ_ON_LINE") : QStringLiteral("TEXT_IMPORT_AMOUNT_DOES_NOT_READ"));
        // The key and the number of values must agree: the texts with a line take the line and the
        // bad text, the others the bad text alone.
        error.message = onLine ? fillPlaceholders(LSTR(key), {QString::number(record->sourceLine), text}) : fillPlaceholders(LSTR(key), {text});
        if (byDate)
            logMessage("Import", LogLevel::Warning, "Record of line %d not imported: its date '%@' does not exist", record->sourceLine, text);
        else
            logMessage("Import", LogLevel::Warning, "Record of line %d not imported: its amount '%@' does not read", record->sourceLine, text);
        m_counts.recordErrors.push_back(std::move(error));
        return;
    }

    // Done before the amount is compared with balances and before its sign chooses between expense
    // and income.
    recalAmountForThreeDigAfterDecFormat(target, record);

    // The date, else a neighbour's, else now.
    auto dateOf = [](const FDITransactionPtr& t) -> OptionalDate { return t->dateOrdered ? t->dateOrdered : t->date(); };
    // Only the two adjacent records are asked, the next one first. The date found is passed on but
    // not written into the record, so a run of undated records does not hand one date along.
    OptionalDate date = dateOf(record);
    if (!date) {
        logMessage("Import", LogLevel::Warning, "Transaction date is 'nil' - %@, %@.", record->desc, record->amountStr());
        if (index + 1 < list.size())
            date = dateOf(list[index + 1]);
        if (!date && index > 0)
            date = dateOf(list[index - 1]);
        if (!date)
            date = Date::now();
    }

    // An opening balance the new account already holds.
    if (index == ctx.first && !isTransferRecord(record) && !accountHoldsTransactions(facade, target)) {
        // Reached for the first record of a slice while the account holds no transactions. If the
        // account already stands at 250 and that record says 250, storing it would count the money
        // twice, so it is skipped.
        if (std::abs(target->ballance() - record->amount) <= 0.0001) {
            ++m_counts.skipped;
            return;
        }
        auto card = std::dynamic_pointer_cast<CreditCardAccount>(target);
        // For a card shown by balance the file may give the available credit instead. With a limit
        // of 1000 and a balance of 300, a record of 700 is taken as the opening balance. An
        // available amount below zero is compared as 0.
        if (card && card->infoDisplayMode().value_or(0) == CreditInfoDisplayMode::Balance) {
            double available = card->creditLimit().value_or(0.0) - card->ballance();
            if (available < 0.0001)
                available = 0;
            if (std::abs(available - record->amount) <= 0.0001) {
                ++m_counts.skipped;
                return;
            }
        }
    }

    // The user's duplicate decision.
    if (const auto found = m_duplicateIndex.find(record.get()); found != m_duplicateIndex.end()) {
        // The position d is shared by m_duplicateImport, m_duplicateOptions and m_duplicateStored.
        // The options may be shorter, a missing one counting as 0, but the stored list must reach
        // as far as the import list.
        const size_t d = found->second;
        const qint64 option = d < m_duplicateOptions.size() ? m_duplicateOptions[d] : 0;
        // Option 1 drops the record and leaves the stored transaction untouched.
        if (option == 1) {
            ++m_counts.skipped;
            return;
        }
        // Option 0 drops the record too, but marks the stored transaction as cleared and
        // reconciled, as the file confirms it. Any other option falls through, and the record is
        // imported as a new one.
        if (option == 0) {
            const auto& stored = m_duplicateStored[d];
            if (stored) {
                if (stored->status() == TransactionStatus::Uncleared)
                    facade.clearTransaction(stored);
                facade.setTransactionReconciled(stored, true);
                facade.saveData();
            }
            ++m_counts.skipped;
            return;
        }
    }

    const QString payeeName = getLinkedPayeeNameForImportPayee(record->payeeName);

    // The names are trimmed, blanks are left out and repeats are dropped in file order: with a
    // semicolon, "a; b;;a" gives a and b. Names that differ in case are different tags.
    QStringList tags;
    for (const auto& part : record->tagNames.split(ctx.tagsSeparator)) {
        const QString name = trimWhitespace(part);
        if (!name.isEmpty() && !tags.contains(name))
            tags.append(name);
    }

    // The two lists run in parallel: money[i] belongs to categories[i], so each addition must go
    // to both.
    std::vector<std::shared_ptr<TLCategory>> categories;
    std::vector<double> money;
    // The same numbers importCategories passes when it creates a category: 1 for expense, 2 for
    // income. An amount of zero counts as income.
    const qint32 mask = record->amount < 0 ? 1 : 2;
    for (qsizetype i = 0; i < record->categoriesNames.size(); ++i) {
        auto category = getLinkedCategoryForImportCategory(record->categoriesNames.at(i), mask);
        if (!category)
            continue;
        // The lines hold positive money whatever the file's sign; a category without a money entry
        // gets 0.
        const double value = std::abs(i < record->categoriesMoney.size() ? amountValue(record->categoriesMoney.at(i)) : 0.0);
        // Two file categories may be linked to one stored category. Their lines are then added up,
        // so 30 and 12.5 become a single line of 42.5.
        const auto found = std::find(categories.begin(), categories.end(), category);
        if (found == categories.end()) {
            categories.push_back(category);
            money.push_back(value);
        } else {
            money[size_t(found - categories.begin())] += value;
        }
    }
    if (!payeeName.isNull() && categories.empty()) {
        // The payee's category is a fallback for a record without any usable category. It takes
        // the full amount, and only if its type suits the direction of the money.
        auto category = getLinkedCategoryForImportPayee(payeeName);
        if (category && ((category->type() == CategoryType::Expense && record->amount < 0) || (category->type() == CategoryType::Income && record->amount >= 0))) {
            categories = {category};
            money = {std::abs(record->amount)};
        }
    }

    // A parent with children takes its lines in its Other child, and so do
    // the parent's stored expenses and incomes.
    for (auto& category : categories) {
        // Counted, not listed: a record's categories are nearly always leaves.
        if (category->childCategoriesCount() == 0)
            continue;
        auto other = facade.getOthersCategoryInCategory(category);
        if (!other)
            other = facade.createOthersCategoryInCategory(category);
        // If no Other child can be made, the line stays with the parent.
        if (!other)
            continue;
        // category is a reference into the list, so the parent must be kept before the next line
        // overwrites it; the loop below still needs it.
        const auto parent = category;
        category = other;
        for (const auto& object : parent->transactionsArray()) {
            auto stored = std::dynamic_pointer_cast<Transaction>(object);
            // Transfers and other kinds stay as they are; only withdrawals and deposits are moved.
            if (!stored || !(stored->isWithdraw() || stored->isDeposit()))
                continue;
            // Just the parent's lines change to the Other child. The remaining lines of a split
            // transaction keep their categories, and the order is kept so that the money list
            // still fits.
            auto storedCategories = stored->categoriesArray();
            for (auto& c : storedCategories)
                if (c == parent)
                    c = other;
            std::vector<double> storedMoney;
            for (double v : stored->categoriesMoneyArray())
                storedMoney.push_back(std::abs(v));
            std::vector<TalloraManager::TransactionImageSource> images;
            for (const auto& image : stored->sortedImagesArray())
                images.emplace_back(image);
            // The edit is given a full set of fields, so each value to be kept is read from the
            // stored transaction first; a field left out would reach the edit with its default
            // value.
            const auto account = stored->account();
            const QString storedPayee = stored->payeeNameValue();
            TransactionFields fields{.account = account,
                                     .description = stored->desc(),
                                     .payeeName = storedPayee,
                                     .originalCurrency = stored->originalCurrency(),
                                     .originalExchangeRate = stored->originalExchangeRate(),
                                     .originalAmount = std::abs(stored->originalAmount()),
                                     .amount = std::abs(stored->amount()),
                                     .fee = stored->fee(),
                                     .date = stored->date().value_or(Date::now()),
                                     .categories = storedCategories,
                                     .categoriesMoney = storedMoney,
                                     .checkbookNumber = stored->checkbookNumber(),
                                     .images = images,
                                     .notes = stored->notes(),
                                     .tagsNames = stored->tagsNames(),
                                     .investmentSymbol = stored->investmentSymbol()};
            if (stored->isWithdraw()) {
                fields.amountCurrency = account ? account->currencyName() : QString();
                facade.editWithdrawTransaction(stored, fields);
            } else {
                facade.editDepositTransaction(stored, fields);
            }
        }
    }

    // Null when the file's cheque text is not a plain number; commitTransfer then tries the digits
    // in it.
    const QString chequeText = chequeNumberText(record->checkbookNumber);
    if (isTransferRecord(record)) {
        // True means the record is settled, whether created, skipped or failed, and it must not be
        // stored a second time below.
        if (commitTransfer(ctx, index, *date, tags, chequeText, payeeName))
            return;
        // The counterpart is no account of this import: the money still moved.
        logMessage("Import", LogLevel::Warning, "Transfer to %@ stored as a plain transaction: the account is not imported",
                   record->transferAccountName);
    }
    storeAsPlainTransaction(ctx, record, *date, payeeName, categories, money, tags, chequeText);
}

void FinanceDataImporterBase::storeAsPlainTransaction(CommitContext& ctx, const FDITransactionPtr& record, const Date& date,
                                                      const QString& payeeName,
                                                      const std::vector<std::shared_ptr<TLCategory>>& categories,
                                                      const std::vector<double>& money, const QStringList& tags,
                                                      const QString& chequeText)
{
    TalloraManager& facade = *ctx.facade;
    const auto& target = ctx.target;
    // The amount is stored without its sign; the choice between withdrawal and deposit below
    // carries the direction.
    const double amount = std::abs(record->amount);
    std::shared_ptr<Transaction> created;
    facade.saveData();
    TransactionFields fields{.account = target,
                             .description = record->desc,
                             .payeeName = payeeName,
                             .originalCurrency = target->currencyName(),
                             .originalExchangeRate = 1.0,
                             .originalAmount = amount,
                             .amount = amount,
                             .date = date,
                             .categories = categories,
                             .categoriesMoney = money,
                             .notes = record->memo,
                             .tagsNames = tags};
    // A withdrawal takes the normalised cheque number, a deposit the text as the file has it:
    // "00123" becomes "123" on a withdrawal and stays "00123" on a deposit.
    if (record->amount < 0) {
        fields.checkbookNumber = chequeText;
        created = facade.createWithdrawTransaction(fields);
    } else {
        // The pause lasts until the end of this branch, so it covers the creation of the deposit
        // and not the save after it.
        ExternalNotificationsPause pause(facade);
        fields.checkbookNumber = record->checkbookNumber;
        created = facade.createDepositTransaction(fields);
    }
    facade.saveData();
    if (!created) {
        logMessage("Import", LogLevel::Error, "The transaction %@ could not be created", record->description());
        ++m_counts.failed;
        return;
    }
    // An uncleared transaction is cleared before it is marked reconciled.
    if (created->status() == TransactionStatus::Uncleared)
        facade.clearTransaction(created);
    facade.setTransactionReconciled(created, true);
    ++m_counts.created;
}

// Answers false when the record is to be stored as a plain transaction
// (its counterpart is no account of this import).
bool FinanceDataImporterBase::commitTransfer(CommitContext& ctx, size_t index, const Date& date, const QStringList& tags,
                                             const QString& chequeText, const QString& /*payeeName*/)
{
    TalloraManager& facade = *ctx.facade;
    const auto record = ctx.account->transactionsArray[index];
    const auto& target = ctx.target;
    const QString& counterpartName = record->transferAccountName;

    // 1-2. The counterpart account, and the other side of a transfer made in this commit.
    std::shared_ptr<TLAccount> counterpart;
    // The size of the list stands for no match. Where several file accounts share the name, this
    // keeps the first, whose records step 5 searches.
    size_t firstCounterpartIndex = m_accountsArray.size();
    for (size_t k = 0; k < m_accountsArray.size(); ++k) {
        if (m_accountsArray[k]->name != counterpartName)
            continue;
        if (firstCounterpartIndex == m_accountsArray.size())
            firstCounterpartIndex = k;
        counterpart = linkedAccountAt(k);
        if (!counterpart || counterpart->currencyName() != target->currencyName())
            continue;  // between currencies the existing-leg step below corrects the leg
        const OptionalDate recordDate = record->date();
        // The day is tried twice, as the file's text and as the date read from it, so two sides
        // that write the same moment differently still meet. The prefixes keep the two forms
        // apart; a date of 86400 seconds gives "d86400.000".
        for (const QString& day : {QStringLiteral("s") + record->dateStr(),
                                   recordDate ? QStringLiteral("d%1").arg(recordDate->timeIntervalSince1970(), 0, 'f', 3) : QString()}) {
            if (day.isEmpty())
                continue;
            // The names are swapped against the way the key is stored below. A record of Checking
            // naming Savings is stored as Checking, Savings; when the record of Savings naming
            // Checking comes, it looks for that same order, so it finds the other side and not
            // transfers of its own account.
            const auto range = m_createdTransfersByKey.equal_range(transferKey(counterpartName, ctx.account->name, day));
            for (auto it = range.first; it != range.second; ++it) {
                const auto& made = m_createdTransfers[it->second];
                // The two sides of one transfer have opposite signs: -50 and 50 add up to 0, and
                // the second is skipped because the first has already made both legs.
                if (std::abs(record->amount + made.record->amount) < 0.000001) {
                    ++m_counts.skipped;
                    return true;
                }
            }
        }
    }
    // Nothing has been changed up to here, so the caller can still store the record as a plain
    // transaction.
    if (!counterpart)
        return false;

    // 4. Sides.
    const bool incoming = record->amount > 0;
    // The record's sign sets the direction: a positive amount came into this account, while a
    // negative one, or zero, left it.
    const auto sender = incoming ? counterpart : target;
    const auto recipient = incoming ? target : counterpart;
    // Two file accounts may be linked to one stored account, and a transfer within it moves
    // nothing.
    if (sender == recipient) {
        ++m_counts.skipped;
        return true;
    }

    // 5. A leg stored before between accounts of different currencies takes the file's amount.
    if (const OptionalDate recordDate = record->date()) {
        auto leg = facade.getTransferTransactionFromAccount(recipient, sender, *recordDate, incoming);
        // m_createdTransfers holds the withdrawal side, so a deposit leg is traced back to its
        // sender before the comparison. A match on counterpart name and amount means the leg was
        // made from a record like this one, not from the other side.
        if (leg) {
            std::shared_ptr<Transaction> withdrawLeg = leg;
            if (auto deposit = std::dynamic_pointer_cast<TransferDepositTransaction>(leg))
                withdrawLeg = deposit->senderTransaction();
            for (const auto& made : m_createdTransfers) {
                if (made.transfer == withdrawLeg && made.record->transferAccountName == counterpartName &&
                    std::abs(made.record->amount - record->amount) <= 0.00001) {
                    leg.reset();  // another transfer of this same account, not this record's counterpart
                    break;
                }
            }
        }
        // The leg on this record's own side: the deposit if the money comes in, the withdrawal if
        // it goes out. It stays null when no leg was found or the leg is of the wrong side, and a
        // new transfer is then made.
        std::shared_ptr<Transaction> other;
        if (auto w = std::dynamic_pointer_cast<TransferWithdrawTransaction>(leg); w && incoming)
            other = w->recipientTransaction();
        else if (auto dep = std::dynamic_pointer_cast<TransferDepositTransaction>(leg); dep && !incoming)
            other = dep->senderTransaction();
        if (leg && other) {
            // Looks for the counterpart's own record of the same date and amount. If there is one,
            // each leg takes the date of its own file record, the ordered date where there is one;
            // otherwise both dates stay.
            if (firstCounterpartIndex < m_accountsArray.size()) {
                for (const auto& q : m_accountsArray[firstCounterpartIndex]->transactionsArray) {
                    const auto qDate = q->date();
                    if (qDate && leg->date() && *qDate == *leg->date() && std::abs(q->amount - leg->amount()) < 0.000001) {
                        if (auto d = q->dateOrdered ? q->dateOrdered : qDate)
                            leg->setDate(*d);
                        if (auto d = record->dateOrdered ? record->dateOrdered : record->date())
                            other->setDate(*d);
                        break;
                    }
                }
            }
            other->setAmount(record->amount);
            // The amount was set on the object directly and not through an edit of the facade, so
            // the cached balance is dropped and the changes are announced here. The cache goes
            // first, so that observers do not read the old balance.
            auto otherAccount = other->account();
            if (otherAccount)
                otherAccount->invalidateBalanceCache();
            facade.postNotificationName(tallora_events::TransactionChanged, other);
            facade.postNotificationName(tallora_events::TransactionChanged, leg);
            if (otherAccount)
                facade.postNotificationName(tallora_events::AccountBallanceChanged, otherAccount);
            facade.saveData();
            // Counted as skipped, since an existing transfer was corrected and no new one was
            // made.
            ++m_counts.skipped;
            return true;
        }
    }

    // 6. Create it.
    QString cheque = chequeText;
    // A text that is no plain number still yields its digits: "No. 45" gives "45". Without any
    // digit the number stays null.
    if (cheque.isEmpty() && !record->checkbookNumber.isEmpty()) {
        cheque = digitsOnly(record->checkbookNumber);
        if (cheque.isEmpty())
            cheque = QString();
    }
    // The transfer is created with the sender's amount, but an incoming record states what the
    // recipient got. With a rate of 2, an incoming 100 becomes 50. The record itself is changed,
    // so later comparisons with it see 50; without a rate, or with a rate of 0, the amount stays.
    const std::optional<double> rate = CurrencyConverter::convertCurrency(recipient->currencyName(), sender->currencyName(), 1.0);
    if (incoming && rate && *rate != 0)
        record->amount /= *rate;
    facade.saveData();
    std::shared_ptr<TransferWithdrawTransaction> transfer;
    {
        ExternalNotificationsPause pause(facade);
        transfer = facade.createTransferTransaction({.fromAccount = sender,
                                                     .toAccount = recipient,
                                                     .description = record->desc,
                                                     .notes = record->memo,
                                                     .amount = std::abs(record->amount),
                                                     .exchangeRate = rate,
                                                     .date = date,
                                                     .receiveDate = date,
                                                     .checkbookNumber = cheque,
                                                     .tagsNames = tags},
                                                    nullptr);
    }
    // True although nothing was made: the failure is counted here, and the record must not come
    // back as a plain transaction.
    if (!transfer) {
        logMessage("Import", LogLevel::Error, "The transfer %@ could not be created", record->description());
        ++m_counts.failed;
        return true;
    }
    if (auto deposit = transfer->recipientTransaction()) {
        facade.setTransactionReconciled(deposit, true);
        facade.setTransactionReconciled(transfer, true);
        if (deposit->status() == TransactionStatus::Uncleared)
            facade.clearTransaction(deposit);
    } else {
        facade.setTransactionReconciled(transfer, true);
    }
    // Taken before the append, so it is the index of the new entry. The key table holds indexes
    // because the entries may move in memory as the list grows.
    const size_t position = m_createdTransfers.size();
    m_createdTransfers.push_back({transfer, record, ctx.account});
    const OptionalDate recordDate = record->date();
    // Stored under the date text and, if a date was read, under its seconds as well, so the other
    // side can find the transfer by either. Both entries point to the same position.
    m_createdTransfersByKey.emplace(transferKey(ctx.account->name, counterpartName, QStringLiteral("s") + record->dateStr()), position);
    if (recordDate)
        m_createdTransfersByKey.emplace(
            transferKey(ctx.account->name, counterpartName, QStringLiteral("d%1").arg(recordDate->timeIntervalSince1970(), 0, 'f', 3)),
            position);
    if (transfer->status() == TransactionStatus::Uncleared)
        facade.clearTransaction(transfer);
    facade.setTransactionReconciled(transfer, true);
    ++m_counts.created;
    return true;
}
