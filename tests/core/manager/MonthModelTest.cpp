// The listener registry, the model controller base and the
// transactions-by-month model: callbacks and fall-backs, weak listeners,
// month grouping and names, in-place insertion and one call per change.
#include "LedgerTestSupport.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TransactionSort.h"
#include "core/manager/TransactionsByMonthModel.h"
#include "platform/foundation/Calendar.h"
#include "platform/store/StoreRows.h"

#include <gtest/gtest.h>
#include <functional>
#include <set>
#include <thread>

namespace {

// Writes down the calls it gets, in order. With answersItems off the item callbacks return false
// and leave no entry, so a "changed" in their place shows that the model fell back to the general
// callback. Only onChanged notes its thread.
struct Recorder : TLListener {
    QStringList calls;
    bool answersItems = true;
    bool mainThread = false;
    std::thread::id lastThread;
    void onChanged(TLNotifications&) override { calls << "changed"; lastThread = std::this_thread::get_id(); }
    bool onAdded(TLNotifications&, const TLModelItem&) override { return record("added"); }
    bool onRemoved(TLNotifications&, const TLModelItem&) override { return record("removed"); }
    bool onChangedItem(TLNotifications&, const TLModelItem&) override { return record("item"); }
    bool isMainThreadNotify() const override { return mainThread; }
    bool record(const char* what)
    {
        if (answersItems)
            calls << what;
        return answersItems;
    }
};

TEST(ListenerRegistryTest, CallbacksFallBacksAndCounter)
{
    TLModelController model;
    auto full = std::make_shared<Recorder>();
    auto plain = std::make_shared<Recorder>();
    plain->answersItems = false;
    model.addListener(full);
    model.addListener(full);  // one entry per listener
    model.addListener(plain);
    EXPECT_EQ(model.listeners().size(), 2u);

    auto a = std::make_shared<Object>();
    model.addObject(a);
    model.addObject(a);                       // already held: a change
    model.addObject(QStringLiteral("head"));
    model.addObject(QStringLiteral("head"));  // texts always go in
    model.removeObject(std::make_shared<Object>());  // not held, still announced
    // The second addObject(a) arrives as "item", while the repeated text arrives as "added" both
    // times.
    EXPECT_EQ(full->calls, (QStringList{"added", "item", "added", "added", "removed"}));
    EXPECT_EQ(plain->calls, (QStringList{"changed", "changed", "changed", "changed", "changed"}));
    // The object counts once and the text twice, and removing an unknown object takes nothing
    // away: 1 + 2 = 3.
    EXPECT_EQ(model.count(), 3);

    full->calls.clear();
    // Calls nest through a counter. Two disables and one enable leave it at 1, so the next fire is
    // dropped; the second enable brings it to 0 and calls flow again.
    model.disableNotifications();
    model.disableNotifications();
    model.addObject(std::make_shared<Object>());
    model.enableNotifications();
    model.fireChanges();
    EXPECT_TRUE(full->calls.isEmpty());  // dropped, never replayed
    model.enableNotifications();
    // Even an empty array is announced, which makes it a handy probe that notifications are back
    // on.
    model.addObjectsFromArray(std::vector<TLModelItem>{});
    EXPECT_EQ(full->calls, QStringList{"changed"});
    model.enableNotifications();
    EXPECT_FALSE(model.isNotificatinsEnabled());  // -1 is off too
}

TEST(ListenerRegistryTest, AListenerThatWentAwayIsSkipped)
{
    TLModelController model;
    auto stays = std::make_shared<Recorder>();
    model.addListener(stays);
    {
        auto gone = std::make_shared<Recorder>();
        // The model holds its listeners weakly, so the end of this block destroys the listener. A
        // strong reference would keep it alive and the count below would be 2.
        model.addListener(gone);
    }
    model.fireChanges();
    EXPECT_EQ(stays->calls, QStringList{"changed"});
    EXPECT_EQ(model.listeners().size(), 1u);
}

// A listener may call back into the model from its callback.
TEST(ListenerRegistryTest, ListenersMayReadTheModelDuringACallback)
{
    // Starts at -1, so a callback that never came can't be taken for an empty model. The cast
    // holds because the sender is the controller the listener was added to.
    struct Reader : TLListener {
        qint64 seen = -1;
        void onChanged(TLNotifications& sender) override { seen = static_cast<TLModelController&>(sender).count(); }
    };
    TLModelController model;
    auto reader = std::make_shared<Reader>();
    model.addListener(reader);
    // Both objects must already be in place when the callback comes; a call made halfway through
    // the fill would read less than 2.
    model.addObjectsFromArray(std::vector<TLModelItem>{std::make_shared<Object>(), std::make_shared<Object>()});
    EXPECT_EQ(reader->seen, 2);
}

TEST(ListenerRegistryTest, MainThreadListenersHearWorkerFiresOnTheMainThread)
{
    auto model = std::make_shared<TLModelController>();
    auto onMain = std::make_shared<Recorder>();
    onMain->mainThread = true;
    auto anywhere = std::make_shared<Recorder>();
    model->addListener(onMain);
    model->addListener(anywhere);
    std::thread worker([&] { model->fireChanges(); });
    // Has to be read before join(), after which the thread object no longer has an id to compare
    // with.
    const auto workerId = worker.get_id();
    worker.join();
    // The plain listener is called directly on the firing thread, so after the join its call has
    // already happened.
    EXPECT_EQ(anywhere->lastThread, workerId);
    // The other call waits for the main thread, which is this one, and comes through only while
    // spinUntil lets it process events.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !onMain->calls.isEmpty(); }, std::chrono::seconds(2)));
    EXPECT_EQ(onMain->lastThread, std::this_thread::get_id());
}

class MonthModelTest : public ::testing::Test {
protected:
    // Must stay the first member: cash is made from it, and members are initialised in the order
    // they are declared.
    LedgerBook book{QStringLiteral("months")};
    std::shared_ptr<TLAccount> cash = book.account(QStringLiteral("Cash"));
    std::unique_ptr<Calendar> calendar = Calendar::currentCalendar();

    // A date in the month `monthsAgo` before the current one, on the given day.
    double monthsAgo(int months, int day = 10)
    {
        // Builds noon on the given day of the current month, then steps back whole months. Keep
        // the day at 28 or below, so that it exists in whichever month the step lands on. The
        // tests follow the real clock, so the expected names depend on the month they run in.
        const Date now = Date::now();
        DateComponents c = calendar->components(CalendarUnitYear | CalendarUnitMonth, now);
        c.day = day;
        c.hour = 12;
        Date first = *calendar->dateFromComponents(c);
        return calendar->dateByAddingUnit(CalendarUnitMonth, -months, first).timeIntervalSince1970();
    }

    // Makes a flat list comparable as text: a month header becomes "#" and its name, a transaction
    // its description, as in "#March", "c", "b". Items that aren't text must be transactions,
    // because the cast is used without a check.
    static QStringList rows(const std::vector<TLModelItem>& flat)
    {
        QStringList out;
        for (const auto& item : flat)
            out << (isTextItem(item) ? QStringLiteral("#") + std::get<QString>(item)
                                     : std::dynamic_pointer_cast<Transaction>(itemObject(item))->desc());
        return out;
    }
};

TEST_F(MonthModelTest, GroupNames)
{
    TLTransactionsByMonthModelController model;
    const Date now = Date::now();
    const int month = calendar->component(CalendarUnitMonth, now);
    const int year = calendar->component(CalendarUnitYear, now);
    EXPECT_EQ(model.group(Date(monthsAgo(0)))->name(), LSTR(QStringLiteral("THIS_MONTH")));
    const QString previous = model.group(Date(monthsAgo(1)))->name();
    if (month > 1) {
        EXPECT_EQ(previous, LSTR(QStringLiteral("LAST_MONTH")));
    } else {  // January: December of last year carries its year
        EXPECT_EQ(previous, QStringLiteral("%1, %2").arg(DateHelper::monthName(12)).arg(year - 1));
    }
    const QString lastYear = model.group(Date(monthsAgo(12)))->name();
    // Twelve months back is always the same month of the year before, so its name carries the year
    // whatever day the test runs.
    EXPECT_EQ(lastYear, QStringLiteral("%1, %2").arg(DateHelper::monthName(month)).arg(year - 1));
    // Two months back is still in this year only from March on: month 3 gives month 1. For January
    // and February the check is left out.
    if (month > 2) {
        EXPECT_EQ(model.group(Date(monthsAgo(2)))->name(), DateHelper::monthName(month - 2));
    }
    // Transactions without a date get a group of their own, named by a single character.
    EXPECT_EQ(model.group(std::nullopt)->name(), QString(QChar(0xFF0D)));
    EXPECT_EQ(model.group(std::nullopt)->number(), -20000);
}

TEST_F(MonthModelTest, FlatListInsertionRemovalAndOneCallPerChange)
{
    auto model = std::make_shared<TLTransactionsByMonthModelController>();
    auto listener = std::make_shared<Recorder>();
    model->addListener(listener);
    model->setIsSortByDate(true);
    // The listener's one call below comes from the line above, which really changed the mode.
    model->setIsSortByDate(true);  // same value: nothing
    EXPECT_EQ(listener->calls.size(), 1);

    auto a = book.add(cash, -1, monthsAgo(2, 5), QStringLiteral("a"));
    auto b = book.add(cash, -1, monthsAgo(0, 3), QStringLiteral("b"));
    auto c = book.add(cash, -1, monthsAgo(0, 8), QStringLiteral("c"));
    listener->calls.clear();
    model->clear();
    // Handed over out of date order, so the expected list shows the model's own sorting: by
    // default the newest month comes first and, inside it, the latest day.
    model->addObjectsFromArray(std::vector<std::shared_ptr<Transaction>>{c, a, b});
    EXPECT_EQ(listener->calls, (QStringList{"changed", "changed"}));  // clear, then the fill
    const QString thisMonth = QStringLiteral("#") + model->group(Date(monthsAgo(0)))->name();
    const QString older = QStringLiteral("#") + model->group(Date(monthsAgo(2)))->name();
    EXPECT_EQ(rows(*model->transactions()), (QStringList{thisMonth, "c", "b", older, "a"}));
    // Counts transactions only; the flat list has five items with its two headers.
    EXPECT_EQ(model->count(), 3);
    // The position is one in the flat list, headers included: the month name takes 0, so c stands
    // at 1.
    EXPECT_EQ(model->indexOfObject(c), 1);

    // One insertion goes to its place and is told once.
    listener->calls.clear();
    auto d = book.add(cash, -1, monthsAgo(0, 5), QStringLiteral("d"));
    // Day 5 belongs between c on day 8 and b on day 3. In date mode the listener hears "changed"
    // rather than "added", even though it would answer item calls.
    model->addObject(d);
    EXPECT_EQ(listener->calls, QStringList{"changed"});
    EXPECT_EQ(rows(*model->transactions()), (QStringList{thisMonth, "c", "d", "b", older, "a"}));
    auto e = book.add(cash, -1, monthsAgo(1, 5), QStringLiteral("e"));
    // The first row of a month not yet shown brings its header along, and both go between the two
    // months already there.
    model->addObject(e);
    const QString middle = QStringLiteral("#") + model->group(Date(monthsAgo(1)))->name();
    EXPECT_EQ(rows(*model->transactions()), (QStringList{thisMonth, "c", "d", "b", middle, "e", older, "a"}));

    // Removing a month's last transaction removes its header.
    model->removeObject(a);
    EXPECT_EQ(rows(*model->transactions()), (QStringList{thisMonth, "c", "d", "b", middle, "e"}));
    // Returns the transactions without headers and, despite its name, leaves the model filled: the
    // comparisons that follow still find the rows.
    EXPECT_EQ(rows(model->clearObjects()), (QStringList{"c", "d", "b", "e"}));

    // The kept flat list always equals a full rebuild.
    TLTransactionsByMonthModelController fresh;
    fresh.setIsSortByDate(true);
    fresh.addObjectsFromArray(std::vector<std::shared_ptr<Transaction>>{b, c, d, e});
    EXPECT_EQ(rows(*fresh.transactions()), rows(*model->transactions()));

    // Turns round both the months and the rows inside them, while each header stays above its own
    // rows.
    model->setIsAscending(true);
    EXPECT_EQ(rows(*model->transactions()), (QStringList{middle, "e", thisMonth, "b", "d", "c"}));
    // Now the oldest row, so it and its new header go to the very front.
    model->addObject(a);
    EXPECT_EQ(rows(*model->transactions()), (QStringList{older, "a", middle, "e", thisMonth, "b", "d", "c"}));
}

// A search answer laid over the rows held gives what placing it anew gives,
// and tells of it once, or not at all when nothing moved.
TEST_F(MonthModelTest, AnAnswerLaidOverTheHeldRowsEqualsPlacingItAnew)
{
    // Rows i and i + 20 share a date: t3 and t23 both fall three months ago on day 4. Their order
    // then rests on the values the sort uses after the date.
    std::vector<std::shared_ptr<Transaction>> rows40;
    for (int i = 0; i < 40; ++i)
        rows40.push_back(book.add(cash, -1, monthsAgo(i % 5, 1 + i % 20), QStringLiteral("t%1").arg(i)));
    auto extra = book.add(cash, -1, monthsAgo(1, 9), QStringLiteral("extra"));
    // The vector a case receives is a copy, but the rows in it are the very objects the model
    // holds. A setDate therefore alters a held row before the answer arrives, and comparing the
    // objects with themselves would show no difference; the model has to know the values it placed
    // them by.
    struct Case {
        const char* name;
        std::function<std::vector<std::shared_ptr<Transaction>>(std::vector<std::shared_ptr<Transaction>>)> change;
        // What replaceObjects has to return, and whether the listener gets its one call.
        bool tells;
    };
    // True is expected where the set of rows, a date, a creation date or a GID differs. False goes
    // with a mere reordering of the answer, an amount, which has no part in the placing, or a
    // value that is back where it was.
    const Case cases[] = {
        {"the same answer", [](auto a) { return a; }, false},
        {"the same rows in another order", [](auto a) { std::reverse(a.begin(), a.end()); return a; }, false},
        {"a row more", [&](auto a) { a.push_back(extra); return a; }, true},
        {"a row less", [](auto a) { a.erase(a.begin() + 7); return a; }, true},
        {"a date moved into another month", [this](auto a) { a[3]->setDate(Date(monthsAgo(4, 2))); return a; }, true},
        {"a date moved inside its month", [this](auto a) { a[5]->setDate(Date(monthsAgo(0, 27))); return a; }, true},
        {"a row's date taken away", [](auto a) { a[9]->setDate(std::nullopt); return a; }, true},
        {"a GID changed", [](auto a) { a[11]->setGID(QStringLiteral("0000-first")); return a; }, true},
        {"a creation date changed", [](auto a) { a[12]->setObjectCreationDate(Date(1.0)); return a; }, true},
        {"most rows gone", [](auto a) { a.resize(3); return a; }, true},
        {"nothing left", [](auto) { return std::vector<std::shared_ptr<Transaction>>{}; }, true},
        {"a row twice", [](auto a) { a.push_back(a.front()); return a; }, true},
        {"only an amount changed", [](auto a) { a[6]->setAmount(-99); return a; }, false},
        {"a date changed and set back", [this](auto a) {
             a[8]->setDate(Date(monthsAgo(4, 2)));
             // The same formula as in the setup, giving three months ago on day 9, so the row ends
             // exactly where it was placed.
             a[8]->setDate(Date(monthsAgo(8 % 5, 1 + 8 % 20)));
             return a;
         }, false},
    };
    for (const bool ascending : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ascending ? ", ascending" : ", descending"));
            // Every row on the same date in each month, apart from the changed ones.
            for (size_t i = 0; i < rows40.size(); ++i) {
                // Earlier cases edited these shared rows, so dates, GIDs and creation dates are
                // put back before each case. Without this the outcome would depend on the order of
                // the cases.
                rows40[i]->setDate(Date(monthsAgo(int(i % 5), 1 + int(i % 20))));
                // Padded to three digits so that text order follows number order: gid-009 comes
                // before gid-010.
                rows40[i]->setGID(QStringLiteral("gid-%1").arg(i, 3, 10, QLatin1Char('0')));
                rows40[i]->setObjectCreationDate(Date(1000.0 + double(i)));
            }
            auto model = std::make_shared<TLTransactionsByMonthModelController>();
            model->setIsSortByDate(true);
            model->setIsAscending(ascending);
            // Filling an empty model counts as a change. The listener is added only afterwards, so
            // this call is not among those counted.
            EXPECT_TRUE(model->replaceObjects(std::vector<ObjectPtr>(rows40.begin(), rows40.end())));
            (void)model->transactions();  // the flat list is kept from here on
            auto listener = std::make_shared<Recorder>();
            model->addListener(listener);
            // Must come after the model has placed the rows, since several cases edit them in
            // place.
            const auto answer = c.change(rows40);
            EXPECT_EQ(model->replaceObjects(std::vector<ObjectPtr>(answer.begin(), answer.end())), c.tells);
            EXPECT_EQ(listener->calls.size(), c.tells ? 1 : 0);

            // A model that never held the earlier rows is the yardstick for the order and the
            // headers.
            TLTransactionsByMonthModelController fresh;
            fresh.setIsSortByDate(true);
            fresh.setIsAscending(ascending);
            fresh.addObjectsFromArray(answer);
            EXPECT_EQ(rows(*model->transactions()), rows(*fresh.transactions()));
            EXPECT_EQ(model->count(), fresh.count());
            // The same answer once more moves nothing (a row twice is always placed anew).
            if (std::set<std::shared_ptr<Transaction>>(answer.begin(), answer.end()).size() == answer.size()) {
                EXPECT_FALSE(model->replaceObjects(std::vector<ObjectPtr>(answer.begin(), answer.end())));
            }
        }
}

// An answer already in the date order (what a search hands over) is placed
// as adding its rows one by one places them, in either direction, ties on
// the date broken by creation date, refund kind and GID as the sort breaks
// them; an answer in the other direction is put in order.
TEST_F(MonthModelTest, AnAnswerInDateOrderIsPlacedAsAddingItOneByOne)
{
    std::vector<std::shared_ptr<Transaction>> all;
    for (int i = 0; i < 30; ++i) {
        std::shared_ptr<Transaction> t;
        // Ten rows on each date; rows i and i + 3 of every six share their
        // creation date too, so that the kind and the GID decide.
        if (i % 4 == 3)
            t = book.add<RefundTransaction>(cash, 1, monthsAgo(i % 3), QStringLiteral("r%1").arg(i));
        else
            t = book.add(cash, -1, monthsAgo(i % 3), QStringLiteral("t%1").arg(i));
        // Whole-number division gives six rows in a row the same creation date: rows 0 to 5 get
        // 1000, rows 6 to 11 get 1001.
        t->setObjectCreationDate(Date(1000.0 + double(i / 6)));
        // 7 and 30 share no factor, so the thirty GIDs all differ but don't follow the order of
        // the rows. Rows 1 and 4 share both dates and are both withdrawals, so 07 against 28
        // decides; rows 0 and 3 also share both dates, but row 3 is a refund, so the kind decides
        // first.
        t->setGID(QStringLiteral("gid-%1").arg((i * 7) % 30, 2, 10, QLatin1Char('0')));
        all.push_back(t);
    }
    all.push_back(book.add(cash, -1, monthsAgo(0), QStringLiteral("undated")));
    // add() always sets a date, so it is taken away afterwards to put this row into the group
    // without one.
    all.back()->setDate(std::nullopt);
    for (const bool ascending : {false, true})
        for (const bool sameDirection : {true, false}) {
            SCOPED_TRACE(std::string(ascending ? "ascending" : "descending") + (sameDirection ? ", answer in order" : ", answer reversed"));
            auto answer = all;
            // In the second round the answer runs against the model's direction, so a model that
            // trusted the incoming order would fail here.
            TransactionSort::sortTransactions(answer, TransactionSort::Field::Date, sameDirection ? ascending : !ascending);
            TLTransactionsByMonthModelController whole;
            whole.setIsSortByDate(true);
            whole.setIsAscending(ascending);
            whole.addObjectsFromArray(answer);
            TLTransactionsByMonthModelController oneByOne;
            oneByOne.setIsSortByDate(true);
            oneByOne.setIsAscending(ascending);
            // Taken from the unsorted rows, not from the answer, so each insertion has to find its
            // own place.
            for (const auto& t : all)
                oneByOne.addObject(TLModelItem(std::static_pointer_cast<Object>(t)));
            EXPECT_EQ(rows(*whole.transactions()), rows(*oneByOne.transactions()));
        }
}

// An answer put in as its first rows and then parts that follow them (a
// large answer going into a list a slice a turn) gives what placing it
// whole gives, whatever the parts' sizes, and each part's appended items
// are the flat list's new tail, month names included. A part holding a row
// that belongs further up, or a row held already, is placed as an addition
// places it, and says so.
TEST_F(MonthModelTest, AnAnswerPutInInPartsEqualsPlacingItWhole)
{
    std::vector<std::shared_ptr<Transaction>> all;
    // The day is worked out from left to right: row 10 gives 1 + 30 % 25 / 2 = 1 + 5 / 2 = 3, so
    // days run from 1 to 13.
    for (int i = 0; i < 60; ++i) {
        // Several rows on each date, told apart by creation date and GID.
        auto t = book.add(cash, -1, monthsAgo(i % 4, 1 + (i * 3) % 25 / 2), QStringLiteral("t%1").arg(i));
        t->setObjectCreationDate(Date(1000.0 + double(i % 3)));
        all.push_back(t);
    }
    all.push_back(book.add(cash, -1, monthsAgo(0), QStringLiteral("undated")));
    all.back()->setDate(std::nullopt);
    for (const bool ascending : {false, true}) {
        auto answer = all;
        TransactionSort::sortTransactions(answer, TransactionSort::Field::Date, ascending);
        const std::vector<ObjectPtr> objects(answer.begin(), answer.end());
        TLTransactionsByMonthModelController whole;
        whole.setIsSortByDate(true);
        whole.setIsAscending(ascending);
        whole.addObjectsFromArray(answer);
        const QStringList expected = rows(*whole.transactions());
        // Makes a model holding the first rows of the sorted answer, as a list does before the
        // remaining parts arrive.
        auto startedWith = [&](size_t first) {
            auto model = std::make_unique<TLTransactionsByMonthModelController>();
            model->setIsSortByDate(true);
            model->setIsAscending(ascending);
            model->replaceObjects(std::vector<ObjectPtr>(objects.begin(), objects.begin() + qsizetype(first)));
            return model;
        };
        // With 61 rows, parts of 25 mean a start of 25 and appends of 25 and 11. The last size
        // puts everything in at the start, so the append loop doesn't run and no call is expected.
        for (const size_t part : {size_t(1), size_t(7), size_t(25), objects.size()}) {
            // When true, the flat list is asked for before each append, so it exists and has to
            // grow with the model. When false, it is first asked for after the last part and made
            // from the groups.
            for (const bool keptFlat : {true, false}) {
                SCOPED_TRACE(std::string(ascending ? "ascending" : "descending") + ", parts of " + std::to_string(part)
                             + (keptFlat ? ", flat list kept" : ", flat list made when asked"));
                auto model = startedWith(std::min(part, objects.size()));
                auto listener = std::make_shared<Recorder>();
                model->addListener(listener);
                // Kept across the parts without being emptied here, yet compared below with one
                // part's tail alone, so appendObjects has to start it afresh on each call.
                std::vector<TLModelItem> appended;
                int parts = 0;
                for (size_t at = part; at < objects.size(); at += part, ++parts) {
                    const size_t before = keptFlat ? model->transactions()->size() : 0;
                    const std::vector<ObjectPtr> slice(objects.begin() + qsizetype(at), objects.begin() + qsizetype(std::min(objects.size(), at + part)));
                    ASSERT_TRUE(model->appendObjects(slice, &appended));
                    if (keptFlat) {
                        const auto flat = model->transactions();
                        // Covers the headers too: a part that opens a new month must report the
                        // month's name before its first row, while one that continues a month must
                        // not repeat it.
                        EXPECT_EQ(rows(appended), rows(std::vector<TLModelItem>(flat->begin() + qsizetype(before), flat->end())));
                    }
                }
                // One call for each part, however many rows or months it brings.
                EXPECT_EQ(listener->calls.size(), parts);
                EXPECT_EQ(rows(*model->transactions()), expected);
                EXPECT_EQ(model->count(), whole.count());
                // What the model placed answers the next answer as rows it holds.
                EXPECT_FALSE(model->replaceObjects(objects));
            }
        }
        {
            SCOPED_TRACE(ascending ? "a row out of order, ascending" : "a row out of order, descending");
            auto model = startedWith(30);
            std::vector<ObjectPtr> late(objects.begin() + 30, objects.end());
            // Swaps the answer's rows 32 and 40, so the part no longer follows its own order,
            // although the rows it holds are the right ones.
            std::swap(late[2], late[10]);
            std::vector<TLModelItem> appended;
            // False doesn't mean refused: the rows are all placed, as the comparison below shows,
            // but not as a plain tail. The empty list of appended items tells the caller to take
            // the whole flat list instead.
            EXPECT_FALSE(model->appendObjects(late, &appended));
            EXPECT_TRUE(appended.empty());
            EXPECT_EQ(rows(*model->transactions()), expected);
        }
        {
            SCOPED_TRACE(ascending ? "a row held already, ascending" : "a row held already, descending");
            auto model = startedWith(30);
            std::vector<ObjectPtr> late(objects.begin() + 30, objects.begin() + 40);
            // Row 5 is among the thirty held from the start, so this part can't simply go at the
            // end.
            late.push_back(objects[5]);
            EXPECT_FALSE(model->appendObjects(late));
            TLTransactionsByMonthModelController added;
            added.setIsSortByDate(true);
            added.setIsAscending(ascending);
            // The yardstick is the same rows given as two additions, not the full answer, since
            // only the first 40 rows take part here.
            added.addObjectsFromArray(std::vector<ObjectPtr>(objects.begin(), objects.begin() + 30));
            added.addObjectsFromArray(late);
            EXPECT_EQ(rows(*model->transactions()), rows(*added.transactions()));
        }
    }
}

// Rows added and removed one by one between two answers (a data event the
// list applies in place) are taken into account by the next answer laid
// over them, in either direction.
TEST_F(MonthModelTest, RowChangesBetweenAnswersReachTheNextAnswer)
{
    std::vector<std::shared_ptr<Transaction>> all;
    for (int i = 0; i < 20; ++i)
        all.push_back(book.add(cash, -1, monthsAgo(i % 4, 1 + i), QStringLiteral("t%1").arg(i)));
    for (const bool ascending : {false, true}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        auto model = std::make_shared<TLTransactionsByMonthModelController>();
        model->setIsSortByDate(true);
        model->setIsAscending(ascending);
        std::vector<ObjectPtr> answer(all.begin(), all.end());
        TransactionSort::sortTransactions(answer, TransactionSort::Field::Date, ascending);
        EXPECT_TRUE(model->replaceObjects(answer));
        // Makes sure the model knows what it holds before the single changes begin; the same
        // answer must move nothing.
        EXPECT_FALSE(model->replaceObjects(answer));
        // In place: one row goes, one comes back with another date.
        model->removeObject(TLModelItem(answer[3]));
        model->removeObject(TLModelItem(answer[7]));
        // This is t0, which is neither of the two rows taken out: it stands at index 4 in
        // descending order and at 15 in ascending order. Its date changes while the model holds it
        // and no call says so, which leaves it to the next answer to notice.
        all[0]->setDate(Date(monthsAgo(6)));
        model->addObject(TLModelItem(answer[7]));
        // Holds all twenty rows again, so the row removed above and not added back has to return
        // as well.
        std::vector<ObjectPtr> next(all.begin(), all.end());
        TransactionSort::sortTransactions(next, TransactionSort::Field::Date, ascending);
        EXPECT_TRUE(model->replaceObjects(next));
        TLTransactionsByMonthModelController fresh;
        fresh.setIsSortByDate(true);
        fresh.setIsAscending(ascending);
        fresh.addObjectsFromArray(next);
        EXPECT_EQ(rows(*model->transactions()), rows(*fresh.transactions()));
        EXPECT_FALSE(model->replaceObjects(next));
        // Back to the date it was made with, day 1 of this month, so the second direction starts
        // from the same rows.
        all[0]->setDate(Date(monthsAgo(0, 1)));
    }
}

// Saved rows read again as new objects (the context let go of the held ones)
// take the held objects' places: no row moves, the flat list holds the new
// objects, and one change call tells the list to take them.
TEST_F(MonthModelTest, RowsReadAgainAsNewObjectsTakeTheirPlacesInPlace)
{
    std::vector<std::shared_ptr<Transaction>> saved;
    for (int i = 0; i < 12; ++i)
        saved.push_back(book.add(cash, -1, monthsAgo(i % 3, 1 + i), QStringLiteral("t%1").arg(i)));
    // The rows must be in the store before the context lets go of them, or there would be nothing
    // to read again by their IDs.
    ASSERT_TRUE(book.context->save());
    std::vector<ObjectID> ids;
    for (const auto& t : saved)
        ids.push_back(t->objectID());
    // The moved row comes in the last pass, so its unsaved date is not there when the objects are
    // refreshed.
    for (const bool moveOne : {false, true}) {
        SCOPED_TRACE(moveOne ? "one of them now in another month" : "the same values");
        auto model = std::make_shared<TLTransactionsByMonthModelController>();
        model->setIsSortByDate(true);
        std::vector<ObjectPtr> answer(saved.begin(), saved.end());
        TransactionSort::sortTransactions(answer, TransactionSort::Field::Date, false);
        EXPECT_TRUE(model->replaceObjects(answer));
        (void)model->transactions();
        const QStringList before = rows(*model->transactions());

        // The old objects stay alive through saved and the model. Their addresses can't be used
        // again, so a pointer that differs below really is another object.
        book.context->refreshAllObjects();
        std::vector<std::shared_ptr<Transaction>> again;
        for (const auto& o : StoreRows::objectsWithIDs(*book.context, ids))
            again.push_back(std::dynamic_pointer_cast<Transaction>(o));
        ASSERT_EQ(again.size(), saved.size());
        for (size_t i = 0; i < again.size(); ++i)
            ASSERT_TRUE(again[i] && again[i] != saved[i]) << "row " << i << " is read as a new object";
        if (moveOne)
            again[4]->setDate(Date(monthsAgo(5)));
        answer.assign(again.begin(), again.end());
        TransactionSort::sortTransactions(answer, TransactionSort::Field::Date, false);
        auto listener = std::make_shared<Recorder>();
        model->addListener(listener);
        // The return value says whether rows moved, the listener's call whether there is something
        // to take over. Same values in new objects therefore give false and still one call, unlike
        // an unchanged answer with the same objects, which gives no call at all.
        EXPECT_EQ(model->replaceObjects(answer), moveOne);
        EXPECT_EQ(listener->calls.size(), 1);
        TLTransactionsByMonthModelController fresh;
        fresh.setIsSortByDate(true);
        fresh.addObjectsFromArray(again);
        EXPECT_EQ(rows(*model->transactions()), rows(*fresh.transactions()));
        if (!moveOne) {
            EXPECT_EQ(rows(*model->transactions()), before);
        }
        // Compares the objects themselves, regardless of order. The text from rows() can't do
        // this, as an old object and its newly read twin have the same description.
        std::set<const Object*> shown, read;
        for (const auto& item : *model->transactions())
            if (!isTextItem(item))
                shown.insert(itemObject(item).get());
        for (const auto& t : again)
            read.insert(t.get());
        EXPECT_EQ(shown, read) << "the list holds the objects read again";
        // The next pass starts from the objects the context now holds, and the check for new
        // objects compares against these.
        saved = again;
        EXPECT_FALSE(model->replaceObjects(answer)) << "the same answer again moves nothing";
    }
}

TEST_F(MonthModelTest, OutsideDateModeItIsTheBaseList)
{
    TLTransactionsByMonthModelController model;
    auto a = book.add(cash, -1, monthsAgo(3), QStringLiteral("a"));
    auto b = book.add(cash, -1, monthsAgo(0), QStringLiteral("b"));
    model.addObject(a);
    model.addObject(b);
    // Without setIsSortByDate the rows stay in the order they were added and no headers appear. In
    // date mode b, the newer row, would come first.
    EXPECT_EQ(rows(*model.transactions()), (QStringList{"a", "b"}));
    EXPECT_EQ(rows(model.clearObjects()), (QStringList{"a", "b"}));
    // Here too clearObjects() has only handed the rows out, so both are still held.
    EXPECT_EQ(model.count(), 2);
}

} // namespace
