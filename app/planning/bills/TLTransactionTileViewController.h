#pragma once
// The cards of the bills screen: the scheduled transactions the library's
// scheduled search finds (type mask, search text, sort key and direction),
// in two blocks under one-line headers, the ones with a payment still open on
// the day picked in the calendar and all the others; in search mode one block
// without headers. The search answers later, from the search worker; only
// the newest search's answer is laid out.
//
// Cards are views of a pool: only the rows the scroll view shows (and one row
// either side) have a view, so a thousand schedules cost a screenful of
// views. The list follows the scheduled transactions' events, and lays out
// again only when a schedule really changed (the minute pass re-posts its
// counts unchanged). The type, status and period filters are kept in the
// user defaults under the cards' own keys (the accounts lists keep theirs).
// A card's options (execute, skip, edit, delete, duplicate; a finished
// schedule offers no execute or skip) are a value list in a popover.
#include "app/planning/bills/TLTransactionTileViewCell.h"
#include "app/transactions/lists/TLBaseTransactionTableViewController.h"

#include <QPointer>
#include <functional>
#include <set>

class ScheduledTransactionHandler;
class TLTransactionTileViewController;
namespace platform::ui {
class ScrollView;
}

inline const QString kScheduledFilterTypeKey = QStringLiteral("tr_st_tbl_filter_type");
inline const QString kScheduledFilterStatusKey = QStringLiteral("tr_st_tbl_filter_status");
inline const QString kScheduledFilterPeriodKey = QStringLiteral("tr_st_tbl_filter_period");

// Card actions, by the values of the options list.
enum class ScheduledCardAction : int { Duplicate = 0, Skip = 1, Edit = 2, Delete = 3, Execute = 4 };

class TLTransactionTileViewControllerDelegate : public TLBaseTransactionTableViewControllerDelegate {
public:
    virtual void tileControllerDidSelect(TLTransactionTileViewController*, const std::shared_ptr<ScheduledTransactionHandler>&) {}
    virtual void tileControllerWantsAction(TLTransactionTileViewController*, ScheduledCardAction,
                                           const std::shared_ptr<ScheduledTransactionHandler>&)
    {
    }
    // After each answer laid out: the result's size and whether the store holds none.
    virtual void tileControllerSearchResultChanged(TLTransactionTileViewController*, size_t count, bool isEmptySource)
    {
        (void)count;
        (void)isEmptySource;
    }
};

class TLTransactionTileViewController : public TLBaseTransactionTableViewController, public TLTransactionTileViewCellDelegate {
    Q_OBJECT
public:
    static constexpr double kGap = 14;
    static constexpr double kMargin = 16;
    static constexpr double kHeaderHeight = 30;

    TLTransactionTileViewController();
    ~TLTransactionTileViewController() override;

    TLTransactionTileViewControllerDelegate* tileDelegate() const { return tileDelegate_; }
    void setTileDelegate(TLTransactionTileViewControllerDelegate* d);

    const OptionalDate& transactionsDateToShow() const { return date_; }
    void setTransactionsDateToShow(const OptionalDate& date);
    bool isSearchMode() const { return searchMode_; }
    void setIsSearchMode(bool on);
    void setSortByFieldName(const QString& field) override;
    void setIsAscending(bool ascending) override;
    // Each filter is kept at once and the cards are searched again.
    void setTypeMask(int mask);
    void setStatusMask(int mask);
    // The list period (0 7 days, 1 30 days, 2 90 days, 3 all, 4 custom); the
    // custom period is never kept.
    void setPeriodMask(int period);
    void saveFilters();
    // Reads each kept filter that exists; answers whether the type was kept.
    bool loadFilters();

    // The options a card offers, in the list's order.
    static std::vector<ScheduledCardAction> cardActions(const ScheduledTransactionHandler& s);
    static QString titleKeyOf(ScheduledCardAction action);
    // The open options popover of a card, if any.
    CustomPopoverController* cardOptionsPopover() const { return cardOptions_.get(); }
    CustomPopoverCustomValues* cardOptionsList() const { return cardOptionsList_; }

    // The whole result and its two blocks.
    const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& result() const { return result_; }
    const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& dateTransactionsArray() const { return dateBlock_; }
    const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& othersTransactionsArray() const { return othersBlock_; }
    // Card views in use and ready for reuse.
    const std::vector<TLTransactionTileViewCell*>& visibleCells() const { return visible_; }
    size_t unusedCellsCount() const { return unused_.size(); }
    int currentColsCount() const { return cols_; }
    TextField* headerSelectedDate() { view(); return headerDate_; }
    TextField* headerAllOthers() { view(); return headerOthers_; }
    platform::ui::ScrollView* scrollView() { view(); return scroll_; }
    View* containerView() { view(); return document_; }
    double dateCellsPosY() const { return dateY_; }
    double otherCellsPosY() const { return otherY_; }
    // The frame of the card of block b (0 date, 1 others) at index i.
    Rect cardFrame(int block, size_t index) const;
    // The view showing the schedule, if its card is on screen.
    TLTransactionTileViewCell* cellFor(const std::shared_ptr<ScheduledTransactionHandler>& s) const;
    // How many answers were laid out, searches started and cards filled.
    int layoutCount() const { return layouts_; }
    int searchCount() const { return searches_; }
    int fillCount() const { return fills_; }

    void updateTransactionsArray() override;
    // Places the cards of the visible rows (after a scroll or a resize).
    void updateCellsInVisibleRange();
    // The same; with refill false the cards that stay on screen keep their views untouched (a scroll).
    void placeCellsInVisibleRange(bool refill);
    void reloadScrollViewData();
    // The answer of a search.
    void takeResult(const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& result, bool isEmptySource);

    void tileViewCellOnOptions(TLTransactionTileViewCell* cell, View* sender) override;
    void tileViewCellOnSelect(TLTransactionTileViewCell* cell) override;
    void tileViewCellMoveFocus(TLTransactionTileViewCell* cell, int dx, int dy) override;
    bool tileViewCellRouteKey(TLTransactionTileViewCell* cell, QKeyEvent* event, bool up) override;
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;
    void viewDidLoad() override;

protected:
    View* buildView() override;

private:
    class Receiver;
    // Runs the step with the base's searches held back.
    void withoutSearch(const std::function<void()>& step);
    void splitBlocks();
    void layoutDocument();
    void onScheduledEvent();
    QString signature() const;
    TLTransactionTileViewCell* takeCell();

    TLTransactionTileViewControllerDelegate* tileDelegate_ = nullptr;
    OptionalDate date_;
    bool searchMode_ = false;
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> result_, dateBlock_, othersBlock_;
    std::vector<TLTransactionTileViewCell*> visible_;
    std::vector<TLTransactionTileViewCell*> unused_;
    platform::ui::ScrollView* scroll_ = nullptr;
    TLView* document_ = nullptr;
    TextField* headerDate_ = nullptr;
    TextField* headerOthers_ = nullptr;
    double dateY_ = 0;
    double otherY_ = 0;
    int cols_ = 3;
    int layouts_ = 0;
    int searches_ = 0;
    int fills_ = 0;
    std::shared_ptr<Receiver> receiver_;
    std::shared_ptr<CustomPopoverController> cardOptions_;
    CustomPopoverCustomValues* cardOptionsList_ = nullptr;
    std::shared_ptr<ScheduledTransactionHandler> cardOptionsFor_;
    QString lastSignature_;
    bool refreshQueued_ = false;
    bool reloading_ = false;
};
