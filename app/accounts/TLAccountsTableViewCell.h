#pragma once
// The rows of the list of accounts. TLAccountsTableViewCell shows one
// account (or one option label of a chooser): a check mark, the account's
// icon tinted by the sign of its amount with a status dot beside it, the
// name, the connectors that join the accounts of a group and the separator
// lines. TLGroupTableViewCell shows one account group: its title, its total
// and the lower connector. The list fills both; they only draw what they
// are given and hand their context-menu actions to their delegate.
#include "app/toolkit/TLTableViewCell.h"

#include <memory>

class TLAccount;
class TLAccountGroup;
class TLAccountsTableViewCell;
class TLGroupTableViewCell;

// The edit and delete requests of the rows' context menus.
class TLAccountsGroupDelegate {
public:
    virtual ~TLAccountsGroupDelegate() = default;
    virtual void onAccountsGroupEditGroup(TLGroupTableViewCell*, Responder*) {}
    virtual void onAccountsGroupDeleteGroup(TLGroupTableViewCell*, Responder*) {}
    virtual void onAccountsGroupEditAccount(TLAccountsTableViewCell*, Responder*) {}
    virtual void onAccountsGroupDeleteAccount(TLAccountsTableViewCell*, Responder*) {}
};

// The status colours of account icons.
QColor accountNegativeTint();
QColor accountPositiveTint();
// The picture name an account shows without an icon of its own.
QString defaultIconNameForAccount(const TLAccount& account);

class TLAccountsTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 34;
    explicit TLAccountsTableViewCell(const Rect& frame = {0, 0, 300, kRowHeight});
    static TLAccountsTableViewCell* create() { return TLTableViewCell::create<TLAccountsTableViewCell>(); }

    void setAccount(const std::shared_ptr<TLAccount>& account) { account_ = account; }
    const std::shared_ptr<TLAccount>& account() const { return account_; }
    void setAccountForIndexPath(const std::shared_ptr<TLAccount>& account, const IndexPath& path);
    void setLabelForIndexPath(const QString& text, const IndexPath& path);
    IndexPath indexPath() const { return indexPath_; }
    void setAccountIconStatus(bool negative);
    void showCheckmark(bool show);
    void hideIcon(bool hide);
    // An account row has no selected look: the check mark tells the choice.
    void setSelected(bool selected, bool animated) override;
    void onEditAccount(Responder* sender);
    void onDeleteAccount(Responder* sender);

    TLAccountsGroupDelegate* delegate() const { return delegate_; }
    void setDelegate(TLAccountsGroupDelegate* d) { delegate_ = d; }

    // Parts, for the list and for tests.
    TextField* checkmarkImageView() const { return checkmark_; }
    ImageView* image() const { return icon_; }
    ImageView* statusImage() const { return status_; }
    View* topImage() const { return top_; }
    View* bottomImage() const { return bottom_; }
    View* horizontalLineBottom() const { return lineBottom_; }
    View* horizontalLineTopView() const { return lineTopView_; }
    QString iconName() const { return iconName_; }
    QString statusImageName() const { return statusName_; }
    QColor iconTint() const { return tint_; }
    bool isIconShown() const { return !icon_->hidden(); }
    bool isCheckmarkShown() const { return !checkmark_->hidden(); }
    // The separator lines start this far in.
    void setLinesIndent(double topX, double bottomX);

protected:
    void refreshIcon();
    std::shared_ptr<TLAccount> account_;

private:
    TLAccountsGroupDelegate* delegate_ = nullptr;
    IndexPath indexPath_;
    TextField* checkmark_ = nullptr;
    ImageView* icon_ = nullptr;
    ImageView* status_ = nullptr;
    View* top_ = nullptr;
    View* bottom_ = nullptr;
    View* lineTopView_ = nullptr;
    View* lineBottom_ = nullptr;
    QString iconName_, statusName_;
    QColor tint_;
};

class TLGroupTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit TLGroupTableViewCell(const Rect& frame = {0, 0, 300, TLAccountsTableViewCell::kRowHeight});
    static TLGroupTableViewCell* create() { return TLTableViewCell::create<TLGroupTableViewCell>(); }

    void setGroupForIndexPath(const std::shared_ptr<TLAccountGroup>& group, const IndexPath& path);
    void setGroup(const std::shared_ptr<TLAccountGroup>& group) { group_ = group; }
    const std::shared_ptr<TLAccountGroup>& group() const { return group_; }
    IndexPath indexPath() const { return indexPath_; }
    TextField* balance() const { return balance_; }
    View* bottomImage() const { return bottom_; }
    View* horizontalLineBottom() const { return lineBottom_; }
    void onEditGroup(Responder* sender);
    void onDeleteGroup(Responder* sender);

    TLAccountsGroupDelegate* delegate() const { return delegate_; }
    void setDelegate(TLAccountsGroupDelegate* d) { delegate_ = d; }
    void setBottomLineX(double x);
    // The total takes the room its text needs, up to three fifths of the
    // line from the name's start (past that it shrinks, then elides), and
    // the name the rest: after the texts are set.
    void fitTitleBesideBalance();

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
    std::shared_ptr<TLAccountGroup> group_;

private:
    TLAccountsGroupDelegate* delegate_ = nullptr;
    IndexPath indexPath_;
    TextField* balance_ = nullptr;
    View* bottom_ = nullptr;
    View* lineBottom_ = nullptr;
};
