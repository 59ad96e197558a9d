#pragma once
// One scheduled transaction as a card: category icon, description (or payee
// and category), the account, the amount in the schedule's currency (red for
// money going out, green for money coming in or none, grey for transfers;
// 18 points, 14 for a long text), the next date due and the repetition, and
// a button for the card's options. A schedule with nothing left to pay shows
// its amount struck through and centred, its title grey; one with payments
// waiting shows how many in bold red. The cell knows nothing of the screen that shows it,
// so other screens (the dashboard) can show the same cards.
#include "app/transactions/lists/TLTransactionViewCell.h"

class ScheduledTransactionHandler;
class TLTransactionTileViewCell;

class TLTransactionTileViewCellDelegate {
public:
    virtual ~TLTransactionTileViewCellDelegate() = default;
    virtual void tileViewCellOnOptions(TLTransactionTileViewCell*, View* sender) = 0;
    virtual void tileViewCellOnSelect(TLTransactionTileViewCell*) {}
    // A key while the card's options are open: answers whether they took it.
    virtual bool tileViewCellRouteKey(TLTransactionTileViewCell*, QKeyEvent* event, bool up)
    {
        (void)event;
        (void)up;
        return false;
    }
    // The arrows: the card beside (dx) or above/below (dy) takes the focus.
    virtual void tileViewCellMoveFocus(TLTransactionTileViewCell*, int dx, int dy)
    {
        (void)dx;
        (void)dy;
    }
};

class TLTransactionTileViewCell : public TLTransactionViewCell {
    Q_OBJECT
public:
    static constexpr double kWidth = 250;
    static constexpr double kHeight = 132;

    explicit TLTransactionTileViewCell(const Rect& frame = {0, 0, kWidth, kHeight});
    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }

    const std::shared_ptr<ScheduledTransactionHandler>& scheduledTransaction() const { return schedule_; }
    void setScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s);
    TLTransactionTileViewCellDelegate* tileDelegate() const { return tileDelegate_; }
    void setTileDelegate(TLTransactionTileViewCellDelegate* d) { tileDelegate_ = d; }

    // What the card shows now (tests read them).
    TextField* titleLabel() const { return title_; }
    TextField* accountLabel() const { return account_; }
    TextField* amountLabel() const { return amount_; }
    TextField* dateLabel() const { return date_; }
    TextField* waitingLabel() const { return waiting_; }
    TLImageButton* optionsButton() const { return options_; }
    bool isStruckThrough() const { return struck_; }
    QColor amountColor() const { return amountColor_; }
    QString iconName() const { return iconName_; }

    // The amount's point size: 18 for a text of fewer than 14 characters, else 14.
    static double amountFontSize(const QString& amountText);
    // An expense or income is green when zero or positive, red when negative; a transfer grey.
    static QColor amountColorOf(const ScheduledTransactionHandler& s);
    // Nothing left to pay: executed to its end, or a one-off done.
    static bool isFinished(const ScheduledTransactionHandler& s);
    void fillAllData() override;
    bool keyDown(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool mouseDown(const platform::ui::MouseEvent& e) override;

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;

private:
    void layoutLines();
    std::shared_ptr<ScheduledTransactionHandler> schedule_;
    TLTransactionTileViewCellDelegate* tileDelegate_ = nullptr;
    ImageView* icon_ = nullptr;
    TextField* title_ = nullptr;
    TextField* account_ = nullptr;
    TextField* amount_ = nullptr;
    TextField* date_ = nullptr;
    TextField* waiting_ = nullptr;
    TLImageButton* options_ = nullptr;
    bool struck_ = false;
    bool amountCentred_ = false;
    Qt::Alignment amountAlignment_;
    QColor amountColor_;
    QString iconName_;
};
