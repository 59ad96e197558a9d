#pragma once
// The root of every transaction list: the state all lists share — type,
// status and period filters (three of them kept in the user defaults), the
// reconciled filters, the sort field and direction, the search text and the
// month model — and what happens to a finished search. Starting a search and
// telling the host are left to TLBaseTransactionTableViewController.
//
// Period: a transaction is inside when it is dated at or after the period's
// start and before its end. A transaction at the very start of a day belongs
// to that day, so a period that starts at a day's 00:00 keeps it.
//
// A search result may arrive later than the call that started it (the search
// may run on a worker); a result of a search that a newer one replaced is
// dropped.
#include "app/toolkit/TLTableViewController.h"
#include "app/transactions/lists/TransactionListRow.h"
#include "core/manager/TransactionsByMonthModel.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

class SearchThreadDelegate;
class Transaction;

// User-default keys of the list family.
inline const QString kTransactionFilterTypeKey = QStringLiteral("tr_tbl_filter_type");
inline const QString kTransactionFilterStatusKey = QStringLiteral("tr_tbl_filter_status");
inline const QString kTransactionFilterPeriodKey = QStringLiteral("tr_tbl_filter_period");

// Period codes of the lists' period filter.
enum class TransactionFilterPeriod : qint32 {
    Last7Days = 0,
    Last30Days = 1,
    Last90Days = 2,
    AllTime = 3,
    Custom = 4,
};

class TransactionsTableViewController : public TLTableViewController {
    Q_OBJECT
public:
    explicit TransactionsTableViewController(const QString& nibName = {});
    ~TransactionsTableViewController() override;

    void viewDidLoad() override;

    // The rows the table shows, as they are now.
    const std::vector<TransactionListRow>& rows() const { return m_rows; }
    std::vector<TransactionListRow> transactionsArray() const { return m_rows; }
    // The last search result after the reconciled filters, before the period
    // (empty while the list shows light rows).
    const std::vector<std::shared_ptr<Transaction>>& transactionsAllTimeArray() const { return m_allTime; }
    // The light rows of the shown answer, all time, when it came so; null
    // otherwise. A saved change goes in as a copy of the table with it.
    const TransactionRowTablePtr& lightRows() const { return m_light; }
    // How many rows the last search result holds after the list's filters,
    // before the period.
    size_t allTimeCount() const { return m_light ? m_light->size() : m_allTime.size(); }
    TLTransactionsByMonthModelController& transactionsModel() const { return *m_model; }

    bool saveFilters();
    bool loadFilters();

    bool isReadOnly() const { return m_isReadOnly; }
    void setIsReadOnly(bool v) { m_isReadOnly = v; }
    bool isReadonlySettings() const { return m_isReadonlySettings; }
    void setIsReadonlySettings(bool v) { m_isReadonlySettings = v; }
    bool ignoreFiltersOnSearch() const { return m_ignoreFiltersOnSearch; }
    void setIgnoreFiltersOnSearch(bool v) { m_ignoreFiltersOnSearch = v; }
    const QString& sortByFieldName() const { return m_sortByFieldName; }
    virtual void setSortByFieldName(const QString& field);
    bool isAscending() const { return m_isAscending; }
    virtual void setIsAscending(bool ascending);
    const QString& searchString() const { return m_searchString; }
    void setSearchString(const QString& text);
    const platform::ui::IndexSet& selectedCellRowIndex() const { return m_selectedCellRowIndex; }
    void setSelectedCellRowIndex(const platform::ui::IndexSet& rows) { m_selectedCellRowIndex = rows; }

    qint32 transactionFilterTypeMask() const { return m_typeMask; }
    void setTransactionFilterTypeMask(qint32 mask);
    qint32 transactionFilterStatusMask() const { return m_statusMask; }
    void setTransactionFilterStatusMask(qint32 mask);
    qint32 transactionFilterPeriodMask() const { return m_periodMask; }
    void setTransactionFilterPeriodMask(qint32 period);
    const OptionalDate& transactionFilterPeriodCustomFromDate() const { return m_customFrom; }
    void setTransactionFilterPeriodCustomFromDate(const OptionalDate& d);
    const OptionalDate& transactionFilterPeriodCustomToDate() const { return m_customTo; }
    void setTransactionFilterPeriodCustomToDate(const OptionalDate& d);
    bool transactionFilterShowReconciled() const { return m_showReconciled; }
    void setTransactionFilterShowReconciled(bool v);
    bool transactionFilterShowUnReconciled() const { return m_showUnReconciled; }
    void setTransactionFilterShowUnReconciled(bool v);
    bool transactionFilterIgnoreFromDateForUnreconciledTransactions() const { return m_ignoreFromDateForUnreconciled; }
    void setTransactionFilterIgnoreFromDateForUnreconciledTransactions(bool v);
    bool transactionArrayUpdateDisabled() const { return m_updateDisabled; }
    void setTransactionArrayUpdateDisabled(bool v) { m_updateDisabled = v; }

    // A receiver for one search: only the newest receiver's result is used.
    std::shared_ptr<SearchThreadDelegate> newSearchReceiver();
    // Whether the newest search has not answered yet.
    bool searchInFlight() const { return m_searchReceiver != nullptr; }
    std::shared_ptr<SearchThreadDelegate> m_searchReceiver;
    // The newest search's receiver while the balances it brings are still
    // to come after its answer.
    std::shared_ptr<SearchThreadDelegate> m_receiverAwaitingBalances;
    // Running balances put off until the search in flight answers.
    bool m_balancesWaitForSearch = false;
    // Whether the list's searches bring the running balances of the account
    // they search, and taking those of the newest search (false when the
    // list has no use for them).
    virtual bool wantsSearchBalances() const { return false; }
    virtual bool takeSearchBalances(std::vector<std::shared_ptr<Transaction>> ascending)
    {
        (void)ascending;
        return false;
    }
    // The same for the running balances of every account, which an
    // all-accounts search brings as light rows.
    virtual bool wantsAllAccountsSearchBalances() const { return false; }
    virtual bool takeAllAccountsSearchBalances(TransactionRowTablePtr rows)
    {
        (void)rows;
        return false;
    }
    // The result of a search (the table is reloaded).
    void searchFinished(std::vector<std::shared_ptr<Transaction>> result, bool isEmptySource);
    // Whether the newest search may answer with light rows (see
    // SearchThreadDelegate::wantsLightRows); no list takes them by default.
    virtual bool wantsLightRows() const { return false; }
    // Where the list stands on screen: the first transaction row at or
    // below the view's top, its row, and how far that row's top stands
    // below the view's top (negative when cut off). None at the very top:
    // a list looked at from its top stays there, new rows and all. While a
    // kept place waits for its rows, that place.
    struct ShownPlace {
        qint64 pk = 0;
        long row = 0;
        double below = 0;
        // Known to have left the list: the row at its index stands in.
        bool gone = false;
    };
    std::optional<ShownPlace> shownPlace() const;
    // A result of light rows, in the date order (the table is reloaded);
    // with a place kept, the place shown again once its rows are in.
    void showLightResult(TransactionRowTablePtr rows, std::optional<ShownPlace> keep = std::nullopt);
    // Shows the place again among the rows now shown: its transaction as
    // high on screen as it stood (or, when it is gone, the row at its
    // index). Rows still to come that the place needs are waited for with
    // the view's paints held, so the clamped place never shows.
    void keepPlace(const ShownPlace& place);
    // Whether a kept place waits for its rows.
    bool isKeepingPlace() const { return m_keptPlace.has_value(); }
    // The newest search, started for a change, keeps the user's place when
    // its answer of light rows is shown.
    void keepPlaceInNewestAnswer();
    // While light rows are shown: once the context holds this many more
    // objects than after the last time (the rows painted, selected, edited
    // on the way), it lets go of those only it holds, but for the selected
    // transactions. Tests make it small.
    static size_t& objectsBetweenLetGo();
    void letGoOfUnheldObjects();
    // Whether the newest search is to hand over a first slice (see
    // SearchThreadDelegate::wantsFirstSlice); no list asks by default.
    virtual bool wantsFirstSlice() const { return false; }
    // The first rows of the answer in flight: shown as a window of the
    // newest dates, with their balances, until the whole answer replaces
    // them (the same rows at the top).
    void showFirstSlice(const Date& from, const std::vector<std::shared_ptr<Transaction>>& ascending,
                        const std::vector<std::shared_ptr<Transaction>>& rows);
    // Set when the shown result was read in a date window (the account's
    // rows of the period only): its first day, and whether a row before it
    // passes the search's filter. The all-time array then holds the
    // window's rows only.
    const OptionalDate& resultWindowFrom() const { return m_windowFrom; }
    bool hasRowsBeforeWindow() const { return m_rowsBeforeWindow; }
    // Inside the shown result's window (always, for a result read whole).
    bool isInsideResultWindow(const Transaction& t) const;

    // Whether a transaction of the search result passes the read-only and
    // reconciled filters, and whether it lies inside the shown period.
    bool passesListFilters(const Transaction& t) const;
    bool isInsideShownPeriod(const Transaction& t) const;
    // Whether the period filter applies at all (not all time, not widened by a search text).
    bool isPeriodApplied() const;

    // A large answer by date goes in in parts: its first rows in the turn
    // it arrives, the rest after them a slice a turn, so that no turn holds
    // the loop up long. Whether rows of the shown answer are still to come,
    // and how many.
    bool isFillingRows() const { return m_lightFilling || m_fillNext < fillSource().size(); }
    size_t rowsStillToFill() const
    {
        return m_lightFilling ? lightRowsStillToFill() : fillSource().size() - std::min(m_fillNext, fillSource().size());
    }
    // Puts the rows still to come in at once (before anything that reads or
    // changes the rows as a whole).
    void finishRowFill();
    // Answers of at least inPartsFrom rows go in in parts: the first of
    // firstPart rows, then parts of partRows a step, steps until a turn has
    // spent sliceNs. Tests make them small.
    struct RowFillSizes {
        size_t inPartsFrom = 4000;
        size_t firstPart = 1000;
        size_t partRows = 1024;
        qint64 sliceNs = 5'000'000;
    };
    static RowFillSizes& rowFillSizes();

    // The first rows of a list shown in a window paint in a turn of their
    // own: the turn that hands them over places them, the next one readies
    // what their first paint reads (prepareFirstPaint), and the paint comes
    // after that, so that none of the three holds the loop for all of it.
    // The list's view takes no paints meanwhile; what it shows does not
    // change. A kept place shown again after its rows went in paints the
    // same way. Whether the first paint waits now.
    bool isFirstPaintHeld() const { return m_firstPaintHeld; }
    // Lets a held first paint go now.
    void releaseFirstPaint();

    // Whether the rows shown belong to accounts of more than one currency:
    // read once per row list (a part put in reads its own rows).
    bool shownRowsHoldSeveralCurrencies() const;

    // The month model changed: the rows are built again from it.
    void onModelChanged();
    void prepareForRemove();

    // Start a search; tell the host about the rows.
    virtual void updateTransactionsArray() = 0;
    virtual void notifyDelegateAboutSearchThreadChange() = 0;
    virtual void reloadShowBalanceArray() {}
    // The same, at once (the delay has passed while a search ran).
    virtual void reloadShowBalanceArrayNow() {}

    // Table row <-> row list: a subclass may show a row of its own first.
    virtual long tableRowOffset() const { return 0; }
    long rowIndexForTableRow(long tableRow) const { return tableRow - tableRowOffset(); }
    long tableRowForRowIndex(long index) const { return index + tableRowOffset(); }

protected:
    // The rows the model gives: in the root its transactions without month names.
    virtual std::vector<TransactionListRow> rowsFromModel() const;
    // Whether rowsFromModel shows the model's month names as rows.
    virtual bool rowsShowMonthNames() const { return false; }
    // Drops the rows still to come (the rows go, or others replace them).
    void cancelRowFill();
    static TransactionListRow rowOfItem(const TLModelItem& item);
    // Stores the masks without saving them or searching.
    void storeMasks(qint32 type, qint32 status)
    {
        m_typeMask = type;
        m_statusMask = status;
    }
    // After a finished search: select the rows whose transactions carry the selection mark.
    virtual void selectMarkedRows();
    // Shows a search's rows (a whole answer or its first slice).
    void showResult(std::vector<std::shared_ptr<Transaction>> result);
    // The rows of the light answer in the model's direction, with the month
    // names when the list shows them, inside the shown period.
    std::vector<TransactionListRow> rowsFromLightAnswer() const;
    // A light answer is shown (its rows are in, the table not reloaded yet).
    virtual void lightResultShown() {}
    // Readies what the first paint of the rows reads, in the turn before it
    // (the rows are placed, the view is laid out and takes no paints yet).
    virtual void prepareFirstPaint() {}

    std::vector<TransactionListRow> m_rows;
    // Counts the answers shown: rows that keep their places may still hold
    // other transactions after one.
    uint64_t m_answersShown = 0;
    std::vector<std::shared_ptr<Transaction>> m_allTime;
    TransactionRowTablePtr m_light;
    size_t m_letGoAbove = 0;
    OptionalDate m_windowFrom;
    bool m_rowsBeforeWindow = false;
    // Set by a change that may have taken the last such row away.
    bool m_rowsBeforeWindowUnsure = false;
    // The window the newest search answered with, until its result arrives.
    OptionalDate m_searchWindowFrom;
    bool m_searchRowsBeforeWindow = false;
    // Set while a change is applied row by row: the model's change call then
    // rebuilds nothing.
    bool m_applyingRowChange = false;

private:
    class ModelListener;
    class SearchReceiver;

    // The rows of the shown answer still to come are fillSource() from
    // m_fillNext on: the all-time array itself when the period cuts
    // nothing, else the period's rows kept here.
    const std::vector<std::shared_ptr<Transaction>>& fillSource() const { return m_fillFromAllTime ? m_allTime : m_fillRows; }
    void startRowFill(std::vector<std::shared_ptr<Transaction>> periodRows, size_t from);
    void scheduleRowFill();
    // Puts rows in until the slice of time is spent (0: until none is left).
    void fillRows(qint64 sliceNs);
    // Puts a part's rows after those shown.
    void putPartRows(std::vector<TransactionListRow> rows);
    // Where a light answer's rows stand as they go in: the next row of the
    // table in the list's order and the month group of the last row put.
    struct LightRowsCursor {
        size_t next = 0;
        std::optional<qint64> group;
    };
    // Puts the light answer's rows of the next `count` rows of the table,
    // in the model's direction, with the month names when the list shows
    // them, inside the shown period.
    void putLightRows(std::vector<TransactionListRow>& out, LightRowsCursor& at, size_t count) const;
    // Room for all of the light answer's rows, month names included.
    size_t lightRowsRoom() const;
    // The light answer's transaction rows still to come.
    size_t lightRowsStillToFill() const;
    LightRowsCursor m_lightFill;
    bool m_lightFilling = false;
    // A place kept while the rows it needs go in: the row its transaction
    // was found in (-1: not yet), the rows looked through for it, and
    // whether the view's paints are held meanwhile.
    struct KeptPlace {
        ShownPlace place;
        long found = -1;
        size_t looked = 0;
        bool paintsHeld = false;
    };
    std::optional<KeptPlace> m_keptPlace;
    // The search generation whose answer keeps the place (0: none).
    quint64 m_placeKeptForSearch = 0;
    // Shows the kept place once the rows in allow it; else holds paints.
    void followKeptPlace();
    // Forgets the kept place and lets the held paints go.
    void dropKeptPlace();
    // After the last part: what a whole answer does once its rows are in.
    void endRowFill();
    // The rows the currency question was answered for.
    struct ShownCurrencies {
        const void* rowsFor = nullptr;
        size_t rows = 0;
        CurrencyScan scan;
    };
    mutable ShownCurrencies m_currencies;
    std::vector<std::shared_ptr<Transaction>> m_fillRows;
    // Holds the view's paints until the turns after the one handing over
    // the first rows have run (see isFirstPaintHeld).
    void holdFirstPaint();
    // With the view's paints held: they wait until the row views in view
    // are made, a few a turn.
    void paintOnceRowViewsPlaced();
    void continueFirstPaint();
    bool m_firstPaintHeld = false;
    bool m_fillFromAllTime = false;
    size_t m_fillNext = 0;
    quint64 m_fillNumber = 0;

    std::shared_ptr<TLTransactionsByMonthModelController> m_model;
    std::shared_ptr<ModelListener> m_modelListener;
    quint64 m_searchGeneration = 0;
    bool m_searchBroughtBalances = false;

    bool m_isReadOnly = false;
    bool m_isReadonlySettings = false;
    bool m_ignoreFiltersOnSearch = false;
    QString m_sortByFieldName;
    bool m_isAscending = false;
    QString m_searchString;
    platform::ui::IndexSet m_selectedCellRowIndex;
    qint32 m_typeMask = 127;
    qint32 m_statusMask = 3;
    qint32 m_periodMask = 2;
    OptionalDate m_customFrom;
    OptionalDate m_customTo;
    bool m_showReconciled = true;
    bool m_showUnReconciled = true;
    bool m_ignoreFromDateForUnreconciled = false;
    bool m_updateDisabled = false;
};
