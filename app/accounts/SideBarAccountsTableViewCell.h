#pragma once
// The rows of the side-bar account list. SideBarAccountsTableViewCell adds
// to the account row the balance, the selection mark, a spinner while the
// account's online link downloads and a warning when the link has not been
// refreshed for a day, and takes transactions dropped on it (see
// TransactionDropOnAccount). SideBarAccountGroupView is the group row on the
// side bar's dark ground.
#include "app/accounts/TLAccountsTableViewCell.h"

#include <QPointer>

class Transaction;
class SideBarAccountsTableViewCell;

class SideBarAccountsTableViewCellDelegate {
public:
    virtual ~SideBarAccountsTableViewCellDelegate() = default;
    virtual void adjustAccountBalanceFromCell(const std::shared_ptr<TLAccount>&) {}
    virtual void advancedReconcileFromCell(const std::shared_ptr<TLAccount>&) {}
    virtual void createTransactionFromCell(const std::shared_ptr<TLAccount>&) {}
    virtual void createBuyTransactionFromCell(const std::shared_ptr<TLAccount>&) {}
    virtual void createSellTransactionFromCell(const std::shared_ptr<TLAccount>&) {}
};

class SideBarAccountsTableViewCell : public TLAccountsTableViewCell {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 55;
    static constexpr double kStaleLinkSeconds = 86400;
    explicit SideBarAccountsTableViewCell(const Rect& frame = {0, 0, 220, kRowHeight});

    SideBarAccountsTableViewCellDelegate* sideBarDelegate() const { return sideBarDelegate_; }
    void setSideBarDelegate(SideBarAccountsTableViewCellDelegate* d) { sideBarDelegate_ = d; }

    // Name, balance, status colour and the online link's state.
    void setSideBarAccount(const std::shared_ptr<TLAccount>& account);
    void updateBalanceLabel();
    TextField* amountLabel() const { return amountLabel_; }
    TextField* accountBalanceLabel() const { return amountLabel_; }
    Button* obRefreshErrorButton() const { return warning_; }
    ProgressIndicator* activityIndicator() const { return spinner_; }
    void startAccountUpdateAnimation();
    void stopAccountUpdateAnimation();
    // Whether a link last fetched at that time (seconds since 1970) counts as stale now.
    static bool isStale(std::optional<double> lastFetch, double now);
    void tapOBRefreshErrorButton();

    void setSelected(bool selected, bool animated) override;
    bool selected() const { return selected_; }
    // The side bar draws no keyboard highlight.
    void changeBackgroundColor(bool) override {}

    // Dropped transactions (private format, this process only).
    const std::vector<std::shared_ptr<Transaction>>& draggingTransactions() const { return dragging_; }
    bool draggingEnteredWithData(const QByteArray& payload);
    void draggingExitedRow();
    void draggingEndedRow();
    bool performDropOfDraggedTransactions();

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    SideBarAccountsTableViewCellDelegate* sideBarDelegate_ = nullptr;
    TextField* amountLabel_ = nullptr;
    Button* warning_ = nullptr;
    ProgressIndicator* spinner_ = nullptr;
    bool selected_ = false;
    std::vector<std::shared_ptr<Transaction>> dragging_;
};

class SideBarAccountGroupView : public TLGroupTableViewCell {
    Q_OBJECT
public:
    explicit SideBarAccountGroupView(const Rect& frame = {0, 0, 220, SideBarAccountsTableViewCell::kRowHeight});

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
};
