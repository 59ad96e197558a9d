/*
 * Builds the account and group rows of the grouped list: one constructor per row lays out child
 * views once, and setters then refill them, so a row can be reused. An account row gets its
 * picture from two inputs, the icon name chosen from the account and the tint chosen from its
 * status, which meet in refreshIcon(). Frames count y from the bottom edge, so a line at y 0 is
 * the row's lower border. Edit and delete commands go to the row's delegate with the row itself as
 * argument, and are dropped while no delegate is set.
 */
#include "app/accounts/TLAccountsTableViewCell.h"

#include "app/toolkit/BaseViews.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/LoanAccount.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

const QColor kLineColor(222, 224, 228);
const QColor kConnectorColor(190, 194, 200);
// Between a group's name and its total.
constexpr double kTitleGap = 6;

// A picture of the name, or a round stand-in of the icon's size while the
// application ships no picture of that name.
QImage pictureNamed(const QString& name, int size)
{
    QImage image = ::imageNamed(name);
    if (!image.isNull())
        return image;
    QImage round(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before the shape is painted. For
    // size 20 the shape is an 18 by 18 square with corner radius 5, leaving a one-pixel clear
    // margin.
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 4.0, size / 4.0);
    return round;
}

TLBgColorView* lineView(const Rect& frame, const QColor& colour)
{
    auto* v = new TLBgColorView(frame);
    v->setColor(colour);
    return v;
}

} // namespace

QColor accountNegativeTint()
{
    // Dividing by 255.0 keeps the fractions (243 / 255.0 is about 0.953); integer division would
    // give 0 for each channel.
    return QColor::fromRgbF(243 / 255.0, 135 / 255.0, 113 / 255.0, 1.0);
}

QColor accountPositiveTint()
{
    return QColor::fromRgbF(106 / 255.0, 196 / 255.0, 101 / 255.0, 1.0);
}

QString defaultIconNameForAccount(const TLAccount& account)
{
    // Exact classes: a loan is a credit card by kind but has its own picture.
    const std::type_info& kind = typeid(account);
    // typeid on a reference yields the object's run-time class and does not match base classes, so
    // the order of these tests is free.
    if (kind == typeid(CashAccount))
        return QStringLiteral("create_account_cash_icon");
    if (kind == typeid(BankChequeAccount))
        return QStringLiteral("create_account_checking_icon");
    if (kind == typeid(CreditCardAccount))
        return QStringLiteral("create_account_credit_icon");
    if (kind == typeid(BankSavingAccount))
        return QStringLiteral("create_account_savings_icon");
    if (kind == typeid(LoanAccount))
        return QStringLiteral("create_account_loan_icon");
    if (kind == typeid(InvestmentAccount))
        return QStringLiteral("create_account_investment_icon");
    // Also reached by a class derived from one of those above, since only exact matches count: a
    // new account class needs its own test to get another picture.
    return QStringLiteral("create_account_online_icon");
}

// ---------------------------------------------------------------------------

TLAccountsTableViewCell::TLAccountsTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    const double h = frame.height();
    checkmark_ = TextField::label(QStringLiteral("\u2713"), {8, (h - 18) / 2, 18, 18});
    checkmark_->setTextColor(QColor(60, 120, 210));
    checkmark_->setFont(platform::ui::systemFont(13, true));
    checkmark_->setHidden(true);
    addSubview(checkmark_);
    // The two connector halves meet at mid-height at x 37, within the icon's span of 28 to 48.
    // They are added before the icon so that it covers the joint.
    top_ = lineView({37, h / 2, 1, h / 2}, kConnectorColor);
    bottom_ = lineView({37, 0, 1, h / 2}, kConnectorColor);
    addSubview(top_);
    addSubview(bottom_);
    icon_ = new ImageView({28, (h - 20) / 2, 20, 20});
    icon_->unregisterDraggedTypes();
    status_ = new ImageView({44, (h - 20) / 2 - 1, 7, 7});
    status_->unregisterDraggedTypes();
    addSubview(status_);
    addSubview(icon_);
    auto* label = TextField::label(QString(), {58, (h - 20) / 2, frame.width() - 66, 20});
    label->setFont(platform::ui::systemFont(12));
    label->setAutoresizingMask(View::WidthSizable);
    label->setLineBreakMode(4);
    addSubview(label);
    setTextLabel(label);
    lineTopView_ = lineView({0, h - 1, frame.width(), 1}, kLineColor);
    lineTopView_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    addSubview(lineTopView_);
    lineBottom_ = lineView({0, 0, frame.width(), 1}, kLineColor);
    lineBottom_->setAutoresizingMask(View::WidthSizable);
    addSubview(lineBottom_);
    setAutoresizingMask(View::WidthSizable);
    // Gives refreshIcon() a tint for an account set before the first setAccountIconStatus().
    tint_ = accountPositiveTint();
}

void TLAccountsTableViewCell::setAccountForIndexPath(const std::shared_ptr<TLAccount>& account, const IndexPath& path)
{
    indexPath_ = path;
    account_ = account;
    setText(textLabel(), account ? account->name() : QString());
    // Undoes a hideIcon(true) left from the row's previous use.
    hideIcon(false);
    iconName_.clear();
    if (account) {
        const QString own = account->iconFileName();
        // The account's own icon wins over the default of its class. With a null account the name
        // stays empty and refreshIcon() clears the picture.
        iconName_ = own.isEmpty() ? defaultIconNameForAccount(*account) : own;
    }
    refreshIcon();
}

void TLAccountsTableViewCell::setLabelForIndexPath(const QString& text, const IndexPath& path)
{
    // Account, icon name and tint keep their earlier values; hideIcon() is what takes the pictures
    // off a text-only row.
    indexPath_ = path;
    setText(textLabel(), text);
}

void TLAccountsTableViewCell::setAccountIconStatus(bool negative)
{
    statusName_ = negative ? QStringLiteral("red_icon") : QStringLiteral("green_icon");
    tint_ = negative ? accountNegativeTint() : accountPositiveTint();
    status_->setImage(ImageManipulationHelper::filledImageFrom(pictureNamed(statusName_, 7), tint_));
    // The icon shares the status tint, so it is redrawn here too. As setAccountForIndexPath() also
    // redraws it, the two setters may run in either order.
    refreshIcon();
}

void TLAccountsTableViewCell::refreshIcon()
{
    if (iconName_.isEmpty()) {
        icon_->setImage(QImage());
        return;
    }
    icon_->setImage(ImageManipulationHelper::filledImageFrom(pictureNamed(iconName_, 20), tint_));
}

void TLAccountsTableViewCell::showCheckmark(bool show)
{
    checkmark_->setHidden(!show);
}

void TLAccountsTableViewCell::hideIcon(bool hide)
{
    status_->setHidden(hide);
    icon_->setHidden(hide);
}

// Selection leaves this row unchanged; a choice is shown through showCheckmark().
// SideBarAccountsTableViewCell overrides this to keep a selected state.
void TLAccountsTableViewCell::setSelected(bool, bool) {}

void TLAccountsTableViewCell::setLinesIndent(double topX, double bottomX)
{
    const Rect t = lineTopView_->frame();
    // Only the left end moves: the width is recomputed to reach the right edge, so an indent of 50
    // in a 220 wide row leaves a line of 170.
    lineTopView_->setFrame({topX, t.y(), width() - topX, t.height()});
    const Rect b = lineBottom_->frame();
    lineBottom_->setFrame({bottomX, b.y(), width() - bottomX, b.height()});
}

void TLAccountsTableViewCell::onEditAccount(Responder* sender)
{
    if (delegate_)
        delegate_->onAccountsGroupEditAccount(this, sender);
}

void TLAccountsTableViewCell::onDeleteAccount(Responder* sender)
{
    if (delegate_)
        delegate_->onAccountsGroupDeleteAccount(this, sender);
}

// ---------------------------------------------------------------------------

TLGroupTableViewCell::TLGroupTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    const double h = frame.height();
    // Same x as the account rows' connectors, so the line runs on into the rows below; it stops 6
    // short of mid-height and has no upper half.
    bottom_ = lineView({37, 0, 1, h / 2 - 6}, kConnectorColor);
    addSubview(bottom_);
    const double w = frame.width();
    auto* label = TextField::label(QString(), {14, (h - 20) / 2, w * 0.45 - 14, 20});
    label->setFont(platform::ui::systemFont(11, true));
    label->setTextColor(QColor(70, 74, 84));
    label->setAutoresizingMask(View::WidthSizable);
    label->setLineBreakMode(4);
    addSubview(label);
    setTextLabel(label);
    // A provisional split: at width 220 the name spans 14 to 99 and the total 99 to 210.
    // fitTitleBesideBalance() later moves the border to suit the text.
    balance_ = TextField::label(QString(), {w * 0.45, (h - 20) / 2, w * 0.55 - 10, 20});
    balance_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    balance_->setFont(platform::ui::systemFont(11));
    balance_->setTextColor(QColor(100, 104, 112));
    balance_->setAutoresizingMask(View::MinXMargin);
    // A group total stays on its line: it shrinks, then elides.
    balance_->setLineBreakMode(4);
    balance_->setMinimumScaleFactor(0.6);
    addSubview(balance_);
    lineBottom_ = lineView({50, 0, frame.width() - 50, 1}, kLineColor);
    lineBottom_->setAutoresizingMask(View::WidthSizable);
    addSubview(lineBottom_);
    setAutoresizingMask(View::WidthSizable);
}

void TLGroupTableViewCell::setGroupForIndexPath(const std::shared_ptr<TLAccountGroup>& group, const IndexPath& path)
{
    indexPath_ = path;
    group_ = group;
    setText(textLabel(), group ? group->title() : QString());
}

void TLGroupTableViewCell::setBottomLineX(double x)
{
    const Rect b = lineBottom_->frame();
    lineBottom_->setFrame({x, b.y(), width() - x, b.height()});
}

void TLGroupTableViewCell::fitTitleBesideBalance()
{
    TextField* name = textLabel();
    const Rect n = name->frame(), b = balance_->frame();
    const double right = b.x() + b.width();
    // Measures the current text and font, so the total must be set before this call. The right
    // edge is kept, which makes repeated calls give the same result.
    const double needed = std::ceil(QFontMetricsF(balance_->font()).horizontalAdvance(balance_->stringValue())) + 4;
    // The total never starts left of 40% of the shared span. With right 210 and the name at 14
    // that limit is 92.4: a total needing 66 starts at 144 and leaves the name 124, while one
    // needing 154 starts at 92.4 and has to shrink or elide.
    const double x = std::max(right - needed, n.x() + (right - n.x()) * 0.4);
    balance_->setFrame({x, b.y(), right - x, b.height()});
    // The clamp matters when the shared span is under 15, where 40% of it no longer covers the gap
    // of 6 and the width would turn negative.
    name->setFrame({n.x(), n.y(), std::max(0.0, x - kTitleGap - n.x()), n.height()});
}

void TLGroupTableViewCell::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    // Paints the whole row whatever part is dirty; SideBarAccountGroupView overrides this for its
    // own ground.
    ctx.fillRect(bounds(), selected() ? QColor(226, 232, 242) : QColor(245, 246, 248));
}

void TLGroupTableViewCell::onEditGroup(Responder* sender)
{
    if (delegate_)
        delegate_->onAccountsGroupEditGroup(this, sender);
}

void TLGroupTableViewCell::onDeleteGroup(Responder* sender)
{
    if (delegate_)
        delegate_->onAccountsGroupDeleteGroup(this, sender);
}
