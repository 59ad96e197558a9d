#include "app/categories/CategoryDeleteSettingsViewController.h"

#include "app/categories/CategoriesRearrangeSettingsViewController.h"
#include "app/categories/CategoriesTableViewController.h"
#include "app/categories/CategoryAlerts.h"
#include "app/categories/CategoryCreateSettingsViewController.h"
#include "app/categories/CategorySaveBracket.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLImageButton.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/foundation/HeapPages.h"
#include "platform/store/RowsReadAhead.h"
#include "platform/store/StoreRows.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {

// Below the longest turn a user should meet (50 ms), by what a slice's write
// may take beyond its foresight.
int sliceMs = 30;
// The page whose Done is still being worked on, if any.
const CategoryDeleteSettingsViewController* workingPage = nullptr;
// The fewest changing steps of a slice whose write tells how long the next
// slices' writes take.
constexpr size_t kStepsThatTeachTheWrite = 8;

// Lines read per step before the rewrites: one query for the lines, one for
// their transactions and one for their scheduled transactions.
constexpr size_t kLinesPerRead = 500;

// Transactions rewritten per step: a few milliseconds of work, and lines
// that leave the removed category's set leave it in one pass per step.
constexpr size_t kUsersPerStep = 128;

// Lines from which a change makes enough objects and records (about 4 KB a
// transaction for a user who syncs) to ask for large heap pages.
constexpr size_t kLinesOfALargeChange = 5000;

using SyncObjectPtr = std::shared_ptr<SyncObject>;

// The split lines of a transaction or scheduled transaction, walked in one order.
CategoryDeleteSettingsViewController::Split linesOf(const SyncObjectPtr& t)
{
    if (auto tr = std::dynamic_pointer_cast<Transaction>(t))
        return {tr->categoriesArray(), tr->categoriesMoneyArray()};
    if (auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(t))
        return {s->categoriesArray(), s->categoriesMoneyArray()};
    return {};
}

double roundTo(double v, int digits)
{
    const double k = std::pow(10.0, digits);
    return std::round(v * k) / k;
}

std::vector<TransactionImageSource> imagesOf(const std::shared_ptr<Transaction>& t)
{
    std::vector<TransactionImageSource> out;
    for (const auto& i : t->sortedImagesArray())
        out.emplace_back(i);
    return out;
}

Date dateOf(const std::shared_ptr<Transaction>& t)
{
    return t->date().value_or(Date::now());
}

QString payeeNameOf(const std::shared_ptr<Payee>& p)
{
    return p ? p->name() : QString();
}

// Reads a step's share of a category's stored lines, the transactions and
// scheduled transactions that hold them, and all of their lines (the rewrite
// walks each one's split) into the context.
void readLinesAndTheirTransactions(ManagedObjectContext& ctx, const std::vector<ObjectID>& ids, size_t from)
{
    const auto first = ids.begin() + std::ptrdiff_t(from);
    const auto lines = StoreRows::objectsWithIDs(ctx, std::vector<ObjectID>(first, first + std::ptrdiff_t(std::min(kLinesPerRead, ids.size() - from))));
    StoreRows::prefetchToOne(ctx, lines, QStringLiteral("transaction"));
    StoreRows::prefetchToOne(ctx, lines, QStringLiteral("scheduledTransacition"));
    std::vector<ManagedObjectPtr> holders;
    std::unordered_set<const ManagedObject*> seen;
    holders.reserve(lines.size());
    for (const auto& object : lines) {
        const auto line = std::dynamic_pointer_cast<CategoryAssigment>(object);
        if (!line)
            continue;
        ManagedObjectPtr holder = line->transaction();
        if (!holder)
            holder = line->scheduledTransacition();
        if (holder && seen.insert(holder.get()).second)
            holders.push_back(std::move(holder));
    }
    StoreRows::prefetchToMany(ctx, holders, QStringLiteral("categoriesAssigments"));
    // The rewrites then read nothing from the file, so each slice is
    // built while the store's worker writes the one before.
    if (TalloraManager* facade = TalloraManager::existingSharedManager())
        facade->readSyncRecordSetsOf(holders);
}

// What readLinesAndTheirTransactions reads for the step at `from`, read
// ahead on a worker, query for query as the step asks when none of the rows
// but the lines held at the start is in memory yet: the lines, the rows
// their links name, and the holders' sets of lines (and, for a user who
// syncs, the sets their records list). A query the step then asks otherwise
// is read by the step itself.
void readAheadLinesAndTheirTransactions(RowsReadAhead::Reader& reader, const std::vector<ObjectID>& ids, size_t from,
                                        const std::vector<QString>& recordSets)
{
    const ManagedObjectModel& model = reader.model();
    using Key = std::pair<int, qint64>;
    using Rows = std::unordered_map<Key, const StoredRow*, RowKeyHash>;
    const size_t end = std::min(ids.size(), from + kLinesPerRead);
    // Each of the step's lines: those held in memory as they are there, the
    // others read as objectsWithIDs asks for them.
    std::vector<const StoredRow*> lineRows(end - from, nullptr);
    auto known = [&](size_t i) { return !ids[i].isTemporary() && ids[i].table >= 0 && size_t(ids[i].table) < model.tables().size(); };
    std::map<int, std::vector<qint64>> lineKeys;
    for (size_t i = from; i < end; ++i)
        if (known(i)) {
            if (const StoredRow* held = reader.heldRow(ids[i].table, ids[i].pk))
                lineRows[i - from] = held;
            else
                lineKeys[ids[i].table].push_back(ids[i].pk);
        }
    if (!lineKeys.empty()) {
        Rows read;
        for (const StoreQuery& q : StoreRows::rowQueries(lineKeys))
            for (const StoredRow& row : reader.read(q))
                read[{q.table, row.pk}] = &row;
        for (size_t i = from; i < end; ++i)
            if (!lineRows[i - from] && known(i))
                if (const auto found = read.find({ids[i].table, ids[i].pk}); found != read.end())
                    lineRows[i - from] = found->second;
    }
    auto lineAt = [&](size_t i) { return lineRows[i - from] && lineRows[i - from]->entity >= 0 ? lineRows[i - from] : nullptr; };
    // A link's slot in each kind of row, looked up once a step.
    auto slotsOf = [&](const QString& name) {
        std::vector<int> slotOfKind;
        slotOfKind.reserve(model.entities().size());
        for (const auto& e : model.entities())
            slotOfKind.push_back(e->toOneSlot(name));
        return slotOfKind;
    };
    auto linkOf = [&](const StoredRow& line, const std::vector<int>& slotOfKind) -> const StoredRow::Link* {
        const int slot = slotOfKind[size_t(line.entity)];
        if (slot < 0 || size_t(slot) >= line.toOne.size())
            return nullptr;
        const StoredRow::Link& link = line.toOne[size_t(slot)];
        return link.null || link.entity < 0 ? nullptr : &link;
    };
    // The rows each line's link names, once each, as prefetchToOne asks them
    // (a link to an object in memory asks for nothing).
    auto readLinked = [&](const std::vector<int>& slotOfKind) {
        std::map<int, std::vector<qint64>> keys;
        std::unordered_set<Key, RowKeyHash> seen;
        seen.reserve(end - from);
        for (size_t i = from; i < end; ++i)
            if (const StoredRow* line = lineAt(i))
                if (const StoredRow::Link* link = linkOf(*line, slotOfKind); link && !link->resolved && link->pk != 0) {
                    const int table = model.entities()[size_t(link->entity)]->tableIndex();
                    if (seen.insert({table, link->pk}).second)
                        keys[table].push_back(link->pk);
                }
        Rows rows;
        rows.reserve(seen.size());
        for (const StoreQuery& q : StoreRows::rowQueries(keys))
            for (const StoredRow& row : reader.read(q))
                if (row.entity >= 0 && model.entities()[size_t(row.entity)]->factory())
                    rows[{q.table, row.pk}] = &row;
        return rows;
    };
    const std::vector<int> transaction = slotsOf(QStringLiteral("transaction"));
    const std::vector<int> scheduled = slotsOf(QStringLiteral("scheduledTransacition"));
    const auto transactions = readLinked(transaction);
    const auto schedules = readLinked(scheduled);
    // Each line's holder (its table, row key and kind), once each, grouped
    // by kind as prefetchToMany groups them.
    struct Holder {
        Key key;
        int entity;
    };
    auto holderOf = [&](const StoredRow& line, const std::vector<int>& slotOfKind, const Rows& rows) -> std::optional<Holder> {
        const StoredRow::Link* link = linkOf(line, slotOfKind);
        if (!link)
            return std::nullopt;
        const Key key{model.entities()[size_t(link->entity)]->tableIndex(), link->pk};
        if (link->resolved)
            return Holder{key, link->entity};
        const auto found = rows.find(key);
        return found != rows.end() ? std::optional<Holder>(Holder{key, found->second->entity}) : std::nullopt;
    };
    std::map<int, std::vector<qint64>> holdersByKind;
    std::unordered_set<Key, RowKeyHash> seen;
    seen.reserve(end - from);
    for (size_t i = from; i < end; ++i) {
        const StoredRow* line = lineAt(i);
        if (!line)
            continue;
        std::optional<Holder> holder = holderOf(*line, transaction, transactions);
        if (!holder)
            holder = holderOf(*line, scheduled, schedules);
        // A new holder (no row key yet) has no stored sets to read.
        if (holder && holder->key.second != 0 && seen.insert(holder->key).second)
            holdersByKind[holder->entity].push_back(holder->key.second);
    }
    std::vector<QString> sets{QStringLiteral("categoriesAssigments")};
    sets.insert(sets.end(), recordSets.begin(), recordSets.end());
    for (const QString& set : sets)
        for (const auto& [kind, owners] : holdersByKind) {
            const EntityDescription& e = *model.entities()[size_t(kind)];
            const int slot = e.toManySlot(set);
            if (slot < 0)
                continue;
            for (const StoreQuery& q : StoreRows::memberQueries(*e.toManyRelationships()[size_t(slot)], reader.storedEntityId(kind), owners))
                reader.read(q);
        }
}

} // namespace

// One Done's work: its steps run in slices inside one bracket.
struct CategoryDeleteSettingsViewController::Job {
    struct Step {
        template <typename F>
        Step(F f, bool readsNothing = false) : run(std::move(f)), readsNothing(readsNothing)
        {
        }
        std::function<void()> run;
        // A rewrite reads nothing from the file (its rows were read before):
        // it runs while the store's worker writes the slices before it.
        // Any other step waits until they are written.
        bool readsNothing;
        // Whether the step goes at once: one that would wait for its rows
        // (still read ahead) or that takes long waits for a turn's first
        // half. None: always at once.
        std::function<bool()> ready;
    };
    std::deque<Step> steps;
    size_t done = 0;
    size_t total = 0;
    // Whether the rewrites are laid out: the steps before them only read.
    bool laidOut = false;
    // The time a slice's write took for each unit of time its steps took;
    // twice as long until a write tells.
    double writePerStepTime = 2.0;
    // Whether a slice was written before: the closing save then takes a turn of its own.
    bool sliced = false;
    QElapsedTimer turn;
    std::unique_ptr<CategorySaveBracket> bracket;
    // Loan plans moved to the target: the screens hear of them once the merge is saved.
    std::vector<std::shared_ptr<PaymentPlan>> changedPlans;
    // The reading steps' rows, read on workers ahead of them; gone once they are read.
    std::unique_ptr<RowsReadAhead> readAhead;
    // Whether the heap is asked for large pages at each slice.
    bool large = false;
};

CategoryDeleteSettingsViewController::CategoryDeleteSettingsViewController()
    : BaseSettingsViewController(QStringLiteral("CategoryDeleteSettingsViewController"))
{
    // A zero timer, not a queued call: the loop takes the window's timers
    // only every other pass while queued calls keep coming, so queued slices
    // would hold them for two slices at a time.
    nextSlice_.setSingleShot(true);
    nextSlice_.setInterval(0);
    connect(&nextSlice_, &QTimer::timeout, this, [this] { runSlice(); });
}

CategoryDeleteSettingsViewController::~CategoryDeleteSettingsViewController()
{
    if (workingPage == this)
        workingPage = nullptr;
    if (targetPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(targetPopover_.get(), false);
}

std::unique_ptr<CategoryDeleteSettingsViewController> CategoryDeleteSettingsViewController::create()
{
    auto p = std::make_unique<CategoryDeleteSettingsViewController>();
    p->view();
    p->viewTitle_->setStringValue(LSTR(QStringLiteral("LBL_DELETE_CATEGORY")));
    p->viewSubtitle_->setStringValue(LSTR(QStringLiteral("LBL_DELETE_CATEGORY_USED_BY_TRANSACTION")));
    p->cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    p->doneButton_->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    p->targetButton_->setTitle(LSTR(QStringLiteral("BTN_NONE")));
    p->choices_[0]->setTitle(LSTR(QStringLiteral("LBL_DELETE_CATEGORY")));
    p->choices_[1]->setTitle(LSTR(QStringLiteral("LBL_OPTION1_MERGE")));
    p->infoLabel_->setStringValue(QString());
    return p;
}

QString CategoryDeleteSettingsViewController::titleString() const
{
    return LSTR(QStringLiteral("LBL_DELETE_CATEGORY"));
}

View* CategoryDeleteSettingsViewController::buildView()
{
    View* v = BaseSettingsViewController::buildView();
    v->setFrameSize({440, 320});
    viewTitle_ = TextField::label(QString(), {20, 14, 400, 24});
    viewTitle_->setFont(platform::ui::systemFont(15, true));
    v->addSubview(viewTitle_);
    viewSubtitle_ = TextField::label(QString(), {20, 40, 400, 20});
    viewSubtitle_->setTextColor(QColor(100, 100, 105));
    v->addSubview(viewSubtitle_);
    for (int i = 0; i < 2; ++i) {
        choices_[i] = new Button({20, 72 + 30.0 * i, 400, 24}, Button::Type::Switch);
        choices_[i]->setFocusPolicy(Qt::StrongFocus);
        choices_[i]->setHandler([this, i](platform::ui::Control*) { chooseMerge(i == 1); });
        v->addSubview(choices_[i]);
    }
    targetButton_ = new TLImageButton({44, 136, 376, 28});
    targetButton_->setBordered(true);
    targetButton_->setHandler([this](platform::ui::Control*) { selectCategoryToMerge(); });
    v->addSubview(targetButton_);
    infoLabel_ = TextField::label(QString(), {20, 176, 400, 80});
    infoLabel_->setLineBreakMode(0);
    v->addSubview(infoLabel_);
    cancelButton_ = new TLImageButton({210, 274, 100, 30});
    cancelButton_->setBordered(true);
    cancelButton_->setKeyEquivalent(QStringLiteral("\x1b"));
    cancelButton_->setHandler([this](platform::ui::Control*) { tapCancel(); });
    v->addSubview(cancelButton_);
    doneButton_ = new TLImageButton({320, 274, 100, 30});
    doneButton_->setBordered(true);
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton_->setHandler([this](platform::ui::Control*) { tapDone(); });
    v->addSubview(doneButton_);
    progress_ = new TLView(v->bounds());
    static_cast<TLView*>(progress_)->setBackgroundColor(QColor(255, 255, 255, 235));
    progressLabel_ = TextField::label(QString(), {20, 140, 400, 24});
    progressLabel_->setAlignment(Qt::AlignCenter);
    progress_->addSubview(progressLabel_);
    progress_->setHidden(true);
    v->addSubview(progress_);
    return v;
}

void CategoryDeleteSettingsViewController::viewDidLoad()
{
    chooseMerge(false);
}

void CategoryDeleteSettingsViewController::setCategoriesTableViewController(CategoriesTableViewController* tree)
{
    tree_ = tree;
}

void CategoryDeleteSettingsViewController::setCategoriesForRemove(const CategoryList& categories)
{
    categoriesForRemove_ = categories;
}

void CategoryDeleteSettingsViewController::setMergeOnly(bool mergeOnly)
{
    mergeOnly_ = mergeOnly;
    if (!mergeOnly)
        return;
    // The delete way is gone: the merge row is the only one, and chosen.
    choices_[0]->setHidden(true);
    choices_[1]->setY(72);
    targetButton_->setY(106);
    chooseMerge(true);
}

bool CategoryDeleteSettingsViewController::isMergeCategoryOptionSelected() const
{
    return merge_;
}

void CategoryDeleteSettingsViewController::chooseMerge(bool merge)
{
    merge_ = merge || mergeOnly_;
    choices_[0]->setState(merge_ ? Button::Off : Button::On);
    choices_[1]->setState(merge_ ? Button::On : Button::Off);
    mergeOrRemoveCategoryChoiceWasChanged();
}

void CategoryDeleteSettingsViewController::mergeOrRemoveCategoryChoiceWasChanged()
{
    setupInfoLabelTextAndFrameAfterOptionValueWasSelected();
    setEnabledStateOfSelectCategoryToMergeButton();
}

void CategoryDeleteSettingsViewController::setEnabledStateOfSelectCategoryToMergeButton()
{
    targetButton_->setEnabled(merge_);
    targetButton_->setAlpha(merge_ ? 1.0 : 0.5);
}

void CategoryDeleteSettingsViewController::setupInfoLabelTextAndFrameAfterOptionValueWasSelected()
{
    if (!merge_)
        infoLabel_->setStringValue(LSTR(QStringLiteral("LBL_CATEGORY_WILL_BE_DELETED_TITLE")));
    else if (target_ && !categoriesForRemove_.empty())
        infoLabel_->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_ALL_TRANSACTIONS_ASSIGNED_TO%@WILL_BE_REASSIGNED_TO%@.")),
                                                    {categoriesForRemove_.front()->fullName(), target_->fullName()}));
    else
        infoLabel_->setStringValue(QString());
}

void CategoryDeleteSettingsViewController::setupParentCategoryButtonWithCategory(const std::shared_ptr<TLCategory>& category)
{
    targetButton_->setTitle(category ? category->name() : QStringLiteral("..."));
}

void CategoryDeleteSettingsViewController::selectCategoryToMerge()
{
    const int mask = tree_ ? tree_->categoryTypeMask() : (categoriesForRemove_.empty() ? 1 : int(categoriesForRemove_.front()->type()));
    targetPopover_ = openCategoryChoicePopover(this, mask, false, categoriesForRemove_, targetButton_->window() ? targetButton_ : nullptr,
                                               TLPopoverArrowDirectionLeft);
    target_ = nullptr;
}

void CategoryDeleteSettingsViewController::categoryDidSelected(const ObjectPtr& category)
{
    target_ = objectAs<TLCategory>(category);
    setupParentCategoryButtonWithCategory(target_);
    setupInfoLabelTextAndFrameAfterOptionValueWasSelected();
    if (auto p = std::exchange(targetPopover_, nullptr))
        PopoversManager::sharedPopoverManager()->dismissPopover(p.get(), true);
}

void CategoryDeleteSettingsViewController::optionalValueDidSelected(const QVariant&)
{
    categoryDidSelected(nullptr);
}

void CategoryDeleteSettingsViewController::tapCancel()
{
    if (working_)
        return;
    if (delegate_)
        delegate_->closeCategoryDeleteSettingsView();
}

// ---------------------------------------------------------------------------
// Done

void CategoryDeleteSettingsViewController::tapDone()
{
    if (working_ || categoriesForRemove_.empty())
        return;
    // Another page's work holds the book's one save until it commits: a
    // second rewrite would be saved, or taken back, with it.
    if (workingPage && workingPage != this) {
        CategoryAlerts::ask({LSTR(QStringLiteral("ALERT_CATEGORY_CHANGE_RUNNING")), QStringLiteral("BTN_OK"), {}});
        return;
    }
    if (merge_) {
        if (!target_) {
            DataValidatorHelper::highlightInvalidDataViewArray(std::vector<TLImageButton*>{targetButton_});
            return;
        }
        run(true);
        return;
    }
    auto budgets = FacadeBudgets::shared();
    const auto doomed = budgets ? budgets->budgetsMonitoredOnlyOneCategory(categoriesForRemove_) : FacadeBudgets::Budgets{};
    if (!doomed.empty()) {
        QStringList names;
        for (const auto& b : doomed)
            names << b->name();
        const QString message = LSTR(QStringLiteral("ALERT_DELETE_BUDGETS_MONITORED_DELETED_CATEGORY")) + QLatin1Char(' ') +
                                names.join(QStringLiteral(", "));
        if (CategoryAlerts::ask({message, QStringLiteral("BTN_CANCEL"), {QStringLiteral("BTN_DELETE_BUDGETS")}}) != 1)
            return;
    }
    run(false);
}

void CategoryDeleteSettingsViewController::run(bool merge)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!facade)
        return;
    job_ = std::make_unique<Job>();
    job_->turn.start();
    job_->bracket = std::make_unique<CategorySaveBracket>(CategorySaveBracket::Mode::TransactionsMultiEdit);
    // First the categories' lines and their transactions are read, a few
    // hundred rows a step; the rewrites are laid out once all of them are in
    // memory, from the same lists a read in one go gives.
    size_t lines = 0;
    if (ManagedObjectContext* ctx = CategorySaveBracket::storeContext()) {
        std::vector<std::pair<std::shared_ptr<const std::vector<ObjectID>>, size_t>> reads;
        for (const auto& r : categoriesForRemove_) {
            auto ids = std::make_shared<const std::vector<ObjectID>>(StoreRows::storedMemberIDs(*ctx, *r, QStringLiteral("categoryAssigments")));
            lines += ids->size();
            for (size_t from = 0; from < ids->size(); from += kLinesPerRead) {
                const size_t step = reads.size();
                reads.emplace_back(ids, from);
                job_->steps.push_back([this, ids, from, step] {
                    ManagedObjectContext* now = CategorySaveBracket::storeContext();
                    RowsReadAhead* ahead = job_ ? job_->readAhead.get() : nullptr;
                    if (ahead)
                        ahead->reach(step);
                    if (now)
                        readLinesAndTheirTransactions(*now, *ids, from);
                    if (ahead)
                        ahead->leave(step);
                });
                job_->steps.back().ready = [this, step] { return !job_ || !job_->readAhead || job_->readAhead->isRead(step); };
            }
        }
        // More than one step: the next ones are read while a step makes its
        // objects. Starting that takes a turn's half (the lines in memory are
        // looked up).
        if (reads.size() > 1) {
            job_->steps.emplace_front([this, reads, sets = facade->syncRecordSets()] {
                ManagedObjectContext* now = CategorySaveBracket::storeContext();
                if (!job_ || !now)
                    return;
                std::vector<ObjectID> lineIDs;
                for (const auto& [ids, from] : reads)
                    if (from == 0)
                        lineIDs.insert(lineIDs.end(), ids->begin(), ids->end());
                job_->readAhead = std::make_unique<RowsReadAhead>(
                    *now, reads.size(),
                    [reads, sets](RowsReadAhead::Reader& reader, size_t step) {
                        readAheadLinesAndTheirTransactions(reader, *reads[step].first, reads[step].second, sets);
                    },
                    lineIDs);
            });
            job_->steps.front().ready = [] { return false; };
        }
    }
    job_->large = lines >= kLinesOfALargeChange;
    // Laying out lists every user of the categories: a turn's half.
    job_->steps.push_back([this, merge] { layOutSteps(merge); });
    job_->steps.back().ready = [] { return false; };
    job_->total = job_->steps.size() + lines;
    working_ = true;
    workingPage = this;
    runSlice();
}

void CategoryDeleteSettingsViewController::layOutSteps(bool merge)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!facade || !job_)
        return;
    job_->readAhead.reset();
    const auto target = target_;
    QPointer<CategoriesTableViewController> tree = tree_;
    auto rewriteUsersOf = [this](const std::shared_ptr<TLCategory>& r, const std::shared_ptr<TLCategory>& m) {
        std::vector<SyncObjectPtr> users;
        std::unordered_set<const SyncObject*> seen;
        for (const auto& t : r->transactionsArray())
            if (seen.insert(t.get()).second)
                users.push_back(t);
        for (size_t from = 0; from < users.size(); from += kUsersPerStep) {
            const auto first = users.begin() + std::ptrdiff_t(from);
            std::vector<SyncObjectPtr> some(first, first + std::ptrdiff_t(std::min(kUsersPerStep, users.size() - from)));
            job_->steps.emplace_back([some = std::move(some), r, m] { rewriteUsersOfRemovedCategory(some, r, m); }, true);
        }
    };
    auto deleteThrough = [tree, facade](const std::shared_ptr<TLCategory>& r, bool budgetsToo) {
        if (tree)
            tree->deleteCategory(r, budgetsToo);
        else if (budgetsToo)
            facade->deleteCategoryAndMonitoredBudgets(r);
        else
            facade->deleteCategory(r);
    };
    // Every category's users are known before the first of them is rewritten.
    if (merge) {
        for (const auto& r : categoriesForRemove_) {
            job_->steps.push_back([r, target] {
                if (auto budgets = FacadeBudgets::shared())
                    budgets->replaceBudgetsCategory(r, target);
            });
            rewriteUsersOf(r, target);
            job_->steps.push_back([r, target] {
                if (TalloraManager* facade = TalloraManager::existingSharedManager())
                    facade->moveOnlineLinksOfCategory(r, target);
            });
            job_->steps.push_back([this, r, target] {
                for (auto& plan : editPaymentPlansOfRemovingCategory(r, target))
                    job_->changedPlans.push_back(std::move(plan));
            });
        }
        for (const auto& r : categoriesForRemove_)
            job_->steps.push_back([r, deleteThrough] { deleteThrough(r, false); });
    } else {
        for (const auto& r : categoriesForRemove_) {
            rewriteUsersOf(r, nullptr);
            job_->steps.push_back([r, deleteThrough] { deleteThrough(r, !r->budgetsArray().empty()); });
        }
    }
    job_->total = job_->done + job_->steps.size();
    job_->laidOut = true;
}

int CategoryDeleteSettingsViewController::sliceMilliseconds()
{
    return sliceMs;
}

void CategoryDeleteSettingsViewController::setSliceMilliseconds(int ms)
{
    sliceMs = std::max(0, ms);
}

void CategoryDeleteSettingsViewController::runSlice()
{
    if (!job_)
        return;
    if (job_->large)
        platform::heap::preferLargePages();
    // The closing save, or a step that reads the file, would wait for the
    // slices still being written: the loop keeps turning until they are.
    if ((job_->steps.empty() || !job_->steps.front().readsNothing) && job_->bracket->isWritingSlices()) {
        QTimer::singleShot(1, this, [this] { runSlice(); });
        return;
    }
    if (job_->steps.empty()) {
        finish();
        return;
    }
    // A turn's budget covers its steps and the write of what they changed;
    // the write is foreseen from the last one's ratio to its steps' time.
    // Reading steps change nothing and so have nothing to write.
    // The first turn counts from Done, which began the bracket and listed the lines.
    const qint64 budgetNs = qint64(sliceMs) * 1000000;
    QElapsedTimer& clock = job_->turn;
    if (job_->done > 0)
        clock.start();
    // A step that does not go at once waits for the next turn once half
    // of this one is gone (the first turn's counts from Done).
    auto waitsTooLong = [&] {
        const auto& next = job_->steps.front();
        return next.ready && !next.ready() && clock.nsecsElapsed() >= budgetNs / 2;
    };
    // Every later turn runs at least its first step.
    if (job_->done == 0 && !job_->sliced && waitsTooLong()) {
        job_->sliced = true;
        nextSlice_.start();
        return;
    }
    qint64 changingNs = 0;
    size_t changingSteps = 0;
    // Each rewritten transaction asks for the user several times.
    std::optional<TalloraManager::SyncServiceSetUpHeld> setUpHeld;
    if (TalloraManager* facade = TalloraManager::existingSharedManager())
        setUpHeld.emplace(*facade);
    do {
        auto step = std::move(job_->steps.front().run);
        job_->steps.pop_front();
        ++job_->done;
        const bool changes = job_->laidOut;
        const qint64 from = clock.nsecsElapsed();
        step();
        if (changes) {
            changingNs += clock.nsecsElapsed() - from;
            ++changingSteps;
        }
    } while (!job_->steps.empty() && clock.nsecsElapsed() + qint64(double(changingNs) * job_->writePerStepTime) < budgetNs &&
             (job_->steps.front().readsNothing || !job_->bracket->isWritingSlices()) && !waitsTooLong());
    setUpHeld.reset();
    // All of it in one turn: the closing save writes it at once.
    if (job_->steps.empty() && !job_->sliced) {
        finish();
        return;
    }
    // Otherwise even the last slice is written in its own turn, so that the
    // closing turn has little more than the commit left.
    job_->sliced = true;
    const qint64 writeFrom = clock.nsecsElapsed();
    job_->bracket->writeSlice();
    // The foresight follows a dearer write at once and a cheaper one by
    // halves, and a slice of a few steps teaches it nothing: the budgets' and
    // plans' moves take long to run and little to write, while the first
    // rewrites read their index pages into the cache as they are written.
    if (changingSteps >= kStepsThatTeachTheWrite && changingNs > 0) {
        const double measured = double(clock.nsecsElapsed() - writeFrom) / double(changingNs);
        job_->writePerStepTime = std::clamp(std::max(measured, (job_->writePerStepTime + measured) / 2), 0.1, 10.0);
    }
    // More than one slice: the user sees how far it got while the window keeps painting.
    showProgress(true);
    progressLabel_->setStringValue(
        QStringLiteral("%1 %2 / %3").arg(LSTR(QStringLiteral("LBL_REWRITING_TRANSACTIONS"))).arg(job_->done).arg(std::max(job_->total, job_->done)));
    nextSlice_.start();
}

void CategoryDeleteSettingsViewController::finish()
{
    auto job = std::move(job_);
    const bool saved = job->bracket->commit(QStringLiteral("ALERT_DELETE_CATEGORY_FAILED"));
    // Inside the bracket only the core heard of the plans (the sync change
    // recorder among them); the screens hear of them now, with the merge saved.
    if (TalloraManager* facade = TalloraManager::existingSharedManager(); saved && facade)
        for (const auto& plan : job->changedPlans)
            facade->getExternalNotificationCenter().postNotificationName(tallora_events::PaymentPlanChanged, plan);
    working_ = false;
    if (workingPage == this)
        workingPage = nullptr;
    showProgress(false);
    if (tree_)
        tree_->setRootCategory(tree_->rootCategory());
    if (saved && delegate_)
        delegate_->closeCategoryDeleteSettingsView();
}

void CategoryDeleteSettingsViewController::showProgress(bool shown)
{
    progress_->setFrame(view()->bounds());
    progress_->setHidden(!shown);
    cancelButton_->setEnabled(!shown);
    doneButton_->setEnabled(!shown);
}

// ---------------------------------------------------------------------------
// The re-split

double CategoryDeleteSettingsViewController::correctOperationSignForCategoryWhichNeedToRemove(const std::shared_ptr<TLCategory>& category,
                                                                                              const SyncObjectPtr& transaction)
{
    const bool income = category && category->type() == qint64(CategoryType::Income);
    const bool reversed = std::dynamic_pointer_cast<RefundTransaction>(transaction) ||
                          (transaction && typeid(*transaction) == typeid(ScheduledWithdrawTransactionHandler));
    if (reversed)
        return income ? -1.0 : 1.0;
    return income ? 1.0 : -1.0;
}

double CategoryDeleteSettingsViewController::amountOfCategory(const std::shared_ptr<TLCategory>& category, const SyncObjectPtr& transaction,
                                                              double sign)
{
    const Split lines = linesOf(transaction);
    for (size_t i = 0; i < lines.categories.size() && i < lines.amounts.size(); ++i)
        if (lines.categories[i] == category)
            return lines.amounts[i] * sign;
    return 0;
}

CategoryDeleteSettingsViewController::Split CategoryDeleteSettingsViewController::mergeSplit(const SyncObjectPtr& transaction,
                                                                                             const std::shared_ptr<TLCategory>& removed,
                                                                                             const std::shared_ptr<TLCategory>& target,
                                                                                             double sign)
{
    const Split lines = linesOf(transaction);
    Split out;
    if (lines.categories.empty())
        return out;
    double removedStored = 0;
    bool targetHasLine = false;
    for (size_t i = 0; i < lines.categories.size(); ++i) {
        if (lines.categories[i] == removed)
            removedStored += i < lines.amounts.size() ? lines.amounts[i] : 0;
        if (lines.categories[i] == target)
            targetHasLine = true;
    }
    for (size_t i = 0; i < lines.categories.size(); ++i) {
        if (lines.categories[i] == removed)
            continue;
        const double stored = i < lines.amounts.size() ? lines.amounts[i] : 0;
        out.categories.push_back(lines.categories[i]);
        out.amounts.push_back((lines.categories[i] == target ? stored + removedStored : stored) * sign);
    }
    if (!targetHasLine) {
        out.categories.push_back(target);
        out.amounts.push_back(removedStored * sign);
    }
    return out;
}

CategoryDeleteSettingsViewController::Split CategoryDeleteSettingsViewController::deleteSplit(const SyncObjectPtr& transaction,
                                                                                              const std::shared_ptr<TLCategory>& removed,
                                                                                              double sign)
{
    const Split lines = linesOf(transaction);
    Split out;
    if (lines.categories.size() < 2)
        return out;  // the only category goes: the transaction is left without one
    double removedAmount = 0;
    for (size_t i = 0; i < lines.categories.size(); ++i) {
        const double signedAmount = (i < lines.amounts.size() ? lines.amounts[i] : 0) * sign;
        if (lines.categories[i] == removed) {
            removedAmount += signedAmount;
            continue;
        }
        out.categories.push_back(lines.categories[i]);
        out.amounts.push_back(signedAmount);
    }
    out.amounts = distributeAmongCategoriesMoneyAmounts(out.amounts, removedAmount);
    return out;
}

std::vector<double> CategoryDeleteSettingsViewController::distributeAmongCategoriesMoneyAmounts(std::vector<double> amounts, double amount,
                                                                                                int digits)
{
    if (amounts.empty())
        return amounts;
    double weights = 0;
    size_t largest = 0;
    for (size_t i = 0; i < amounts.size(); ++i) {
        weights += std::fabs(amounts[i]);
        if (std::fabs(amounts[i]) > std::fabs(amounts[largest]))
            largest = i;
    }
    // Nothing to weigh by: the first line takes it all, rather than dividing by zero.
    if (weights < 1e-12) {
        amounts.front() = roundTo(amounts.front() + amount, digits);
        return amounts;
    }
    double given = 0;
    std::vector<double> shares(amounts.size());
    for (size_t i = 0; i < amounts.size(); ++i) {
        shares[i] = roundTo(amount * std::fabs(amounts[i]) / weights, digits);
        given += shares[i];
    }
    // What rounding left over goes to the largest line, so nothing is lost.
    shares[largest] = roundTo(shares[largest] + (amount - given), digits);
    for (size_t i = 0; i < amounts.size(); ++i)
        amounts[i] = roundTo(amounts[i] + shares[i], digits);
    return amounts;
}

namespace {

// An expense, income or refund as it stands, with its category lines replaced
// and its amounts scaled by s (the sign of the rewrite).
TransactionFields fieldsOf(const std::shared_ptr<Transaction>& t, const std::vector<std::shared_ptr<TLCategory>>& categories,
                            const std::vector<double>& amounts, double s)
{
    return {.account = t->account(),
            .description = t->desc(),
            .payeeName = payeeNameOf(t->payee()),
            .originalCurrency = t->originalCurrency(),
            .originalExchangeRate = t->originalExchangeRate(),
            .originalAmount = t->originalAmount() * s,
            .amount = t->amount() * s,
            .fee = t->fee(),
            .date = dateOf(t),
            .categories = categories,
            .categoriesMoney = amounts,
            .checkbookNumber = t->checkbookNumber(),
            .images = imagesOf(t),
            .notes = t->notes(),
            .tagsNames = t->tagsNames(),
            .investmentSymbol = t->investmentSymbol()};
}

} // namespace

void CategoryDeleteSettingsViewController::updateTransaction(const SyncObjectPtr& t, const Split& split, double s)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!facade || !t || t->isDeleted())
        return;
    const auto& cats = split.categories;
    const auto& money = split.amounts;
    if (auto w = std::dynamic_pointer_cast<WithdrawTransaction>(t)) {
        facade->editWithdrawTransaction(w, fieldsOf(w, cats, money, s));
        return;
    }
    if (auto d = std::dynamic_pointer_cast<DepositTransaction>(t)) {
        facade->editDepositTransaction(d, fieldsOf(d, cats, money, s));
        return;
    }
    if (auto r = std::dynamic_pointer_cast<RefundTransaction>(t)) {
        facade->editRefundTransaction(r, fieldsOf(r, cats, money, s));
        return;
    }
    // A transfer is rewritten through its outgoing leg, which carries both.
    if (auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t); out && typeid(*t) == typeid(TransferWithdrawTransaction)) {
        const auto in = out->recipientTransaction();
        const auto from = in && in->senderAccount() ? in->senderAccount() : out->account();
        facade->editTransferWithdrawTransaction(out, {.fromAccount = from,
                                                      .toAccount = out->recipientAccount(),
                                                      .description = out->desc(),
                                                      .notes = out->notes(),
                                                      .amount = out->amount(),
                                                      .exchangeRate = out->currencyExchangeRate(),
                                                      .fee = out->fee(),
                                                      .date = dateOf(out),
                                                      .receiveDate = in ? dateOf(in) : dateOf(out),
                                                      .categories = cats,
                                                      .categoriesMoney = money,
                                                      .payeeName = payeeNameOf(out->payee()),
                                                      .images = imagesOf(out),
                                                      .checkbookNumber = out->checkbookNumber(),
                                                      .tagsNames = out->tagsNames()});
        return;
    }
    auto st = TalloraManagerST::shared();
    auto sched = std::dynamic_pointer_cast<ScheduledTransactionHandler>(t);
    if (!st || !sched)
        return;
    // The first execute date keeps the schedule and its waiting count.
    const Date first = sched->firstExecuteDate().value_or(Date::now());
    const QString payee = payeeNameOf(sched->payee());
    if (typeid(*t) == typeid(ScheduledDepositTransactionHandler))
        st->updateScheduledDepositTransaction(sched, sched->account(), sched->isRepeatable(), first, int(sched->duration()), sched->durationUnits(),
                                              int(sched->installments()), sched->desc(), payee, cats, money, sched->amount(), sched->fee(),
                                              sched->currencyName(), sched->autoPay(), sched->notes(), sched->tagsNames());
    else if (typeid(*t) == typeid(ScheduledWithdrawTransactionHandler))
        st->updateScheduledWithdrawTransaction(sched, sched->account(), sched->isRepeatable(), first, int(sched->duration()), sched->durationUnits(),
                                               int(sched->installments()), sched->desc(), payee, cats, money, sched->amount(), sched->fee(),
                                               sched->currencyName(), sched->autoPay(), sched->notes(), sched->tagsNames());
    else if (auto transfer = std::dynamic_pointer_cast<ScheduledTransferTransactionHandler>(t))
        st->updateScheduledTransferTransaction(sched, sched->account(), transfer->recipientAccount(), sched->isRepeatable(), first,
                                               int(sched->duration()), sched->durationUnits(), int(sched->installments()), sched->desc(), payee,
                                               cats, money, sched->amount(), sched->currencyName(), sched->fee(), sched->autoPay(),
                                               sched->notes(), sched->tagsNames());
}

void CategoryDeleteSettingsViewController::rewriteUsersOfRemovedCategory(const std::vector<SyncObjectPtr>& users,
                                                                         const std::shared_ptr<TLCategory>& removed,
                                                                         const std::shared_ptr<TLCategory>& target)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!facade)
        return;
    std::vector<TalloraManager::CategoryLines> inPlace;
    for (const auto& t : users) {
        if (!t || t->isDeleted())
            continue;
        const double s = correctOperationSignForCategoryWhichNeedToRemove(removed, t);
        Split split = target ? mergeSplit(t, removed, target, s) : deleteSplit(t, removed, s);
        auto transaction = std::dynamic_pointer_cast<Transaction>(t);
        const bool rewrittenInPlace = std::dynamic_pointer_cast<WithdrawTransaction>(t) || std::dynamic_pointer_cast<DepositTransaction>(t)
                                      || std::dynamic_pointer_cast<RefundTransaction>(t);
        if (!transaction || !rewrittenInPlace) {
            // The lines given so far come first, so that every change is
            // announced in the transactions' order.
            facade->giveCategoryLines(inPlace);
            inPlace.clear();
            updateTransaction(t, split, s);
            continue;
        }
        // The split reads the amounts through the sign; the lines store them back.
        for (double& amount : split.amounts)
            amount *= s;
        inPlace.push_back({std::move(transaction), std::move(split.categories), std::move(split.amounts)});
    }
    facade->giveCategoryLines(inPlace);
}

std::vector<std::shared_ptr<PaymentPlan>> CategoryDeleteSettingsViewController::editPaymentPlansOfRemovingCategory(
    const std::shared_ptr<TLCategory>& removed, const std::shared_ptr<TLCategory>& target)
{
    std::vector<std::shared_ptr<PaymentPlan>> changed;
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!facade || !removed)
        return changed;
    for (const auto& o : removed->connectedPaymentPlansForInterestCategory())
        if (auto plan = std::dynamic_pointer_cast<PaymentPlan>(o)) {
            plan->saveObjectDataXML();
            plan->setCategoryInterest(target);
            facade->postNotificationName(tallora_events::PaymentPlanChanged, plan);
            changed.push_back(plan);
        }
    for (const auto& o : removed->connectedPaymentPlansForPrincipalCategory())
        if (auto plan = std::dynamic_pointer_cast<PaymentPlan>(o)) {
            plan->saveObjectDataXML();
            plan->setCategoryPrincipal(target);
            facade->postNotificationName(tallora_events::PaymentPlanChanged, plan);
            if (std::find(changed.begin(), changed.end(), plan) == changed.end())
                changed.push_back(plan);
        }
    return changed;
}
