/*
 * Draws one scheduled transaction as a card and turns clicks and keys on it into calls to a
 * delegate. A new schedule comes in through setScheduledTransaction, and fillAllData then copies
 * its data into the labels and keeps the derived state (struck_, amountColor_, iconName_) that
 * drawRect and the getters read later. The same card can be given one schedule after another, so
 * each fill sets or resets what an earlier one may have left. Without a delegate the card still
 * shows its data and takes the focus on a click, but reports nothing.
 */
#include "app/planning/bills/TLTransactionTileViewCell.h"

#include "app/planning/bills/BillsColours.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Account.h"
#include "core/model/TransactionCodes.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "app/transactions/fields/TransactionRepeatField.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <cmath>

namespace {

// Title colour of a finished schedule; fillAllData picks it together with the strike-out.
const QColor kDone(170, 174, 180);

} // namespace

TLTransactionTileViewCell::TLTransactionTileViewCell(const Rect& frame) : TLTransactionViewCell(frame)
{
    // Lets the card take the focus by Tab as well as by click, which keyDown needs in order to
    // hear the arrows and Return.
    setFocusPolicy(Qt::StrongFocus);
    icon_ = new ImageView({12, 12, 28, 28});
    addSubview(icon_);
    // The y and height given to the five labels here are provisional, because layoutLines replaces
    // them; x and width stay. This width ends the title at 48 + 160 = 208, just short of the
    // options button at 212.
    title_ = TextField::label(QString(), {48, 8, kWidth - 90, 20});
    title_->setFont(platform::ui::systemFont(13, true));
    addSubview(title_);
    account_ = TextField::label(QString(), {48, 28, kWidth - 60, 18});
    account_->setFont(platform::ui::systemFont(11, false));
    account_->setTextColor(QColor(120, 124, 130));
    addSubview(account_);
    amount_ = TextField::label(QString(), {12, 50, kWidth - 24, 27});
    amount_->setFont(platform::ui::systemFont(18, false));
    addSubview(amount_);
    date_ = TextField::label(QString(), {12, 78, kWidth - 24, 18});
    date_->setFont(platform::ui::systemFont(11, false));
    date_->setTextColor(QColor(90, 94, 100));
    addSubview(date_);
    waiting_ = TextField::label(QString(), {12, 96, kWidth - 24, 18});
    waiting_->setFont(platform::ui::systemFont(11, true));
    waiting_->setTextColor(bills::kRed);
    addSubview(waiting_);
    options_ = new TLImageButton({kWidth - 38, 8, 28, 22});
    options_->setTitle(QStringLiteral("\u22ef"));
    options_->setBordered(false);
    // The delegate is looked up at the time of the press, so it may be set, changed or cleared
    // after construction.
    options_->setHandler([this](platform::ui::Control*) {
        if (tileDelegate_)
            tileDelegate_->tileViewCellOnOptions(this, options_);
    });
    addSubview(options_);
    // Has to come after the fonts are set, since the line heights are measured from them.
    layoutLines();
}

void TLTransactionTileViewCell::layoutLines()
{
    // Each line as high as its font needs, so no text is cut whatever the
    // fonts of the machine; the amount's line holds its larger size.
    double y = 6;
    // Top to bottom order: each line starts where the one before it ended, so moving a label in
    // this list moves it on the card. The row of the amount is measured at 18 points, which leaves
    // room when fillAllData later drops to 14.
    for (TextField* line : {title_, account_, amount_, date_, waiting_}) {
        const double h = std::ceil(QFontMetricsF(line->font()).height());
        const Rect f = line->frame();
        line->setFrame({f.origin.x, y, f.size.width, h});
        y += h;
    }
}

bool TLTransactionTileViewCell::isFinished(const ScheduledTransactionHandler& s)
{
    // A waiting payment outweighs everything below: even a schedule that has reached its last
    // instalment is unfinished while one is still due.
    if (s.waitingExecutesCount() > 0)
        return false;
    // A one-off is finished after its first execution.
    if (!s.isRepeatable())
        return s.executesCount() > 0;
    const OptionalDate last = s.lastExecuteDate();
    // Zero instalments means no fixed end, so such a schedule does not finish. With 12
    // instalments, 11 executions give false and 12 give true, provided a last execution date
    // exists.
    return last && s.installments() > 0 && s.executesCount() >= s.installments();
}

double TLTransactionTileViewCell::amountFontSize(const QString& amountText)
{
    // The length counts the whole formatted text, separators and currency included: "12,345.67
    // USD" has 13 characters and stays at 18, "123,456.78 USD" has 14 and drops to 14.
    return amountText.size() < 14 ? 18 : 14;
}

QColor TLTransactionTileViewCell::amountColorOf(const ScheduledTransactionHandler& s)
{
    // The zero test goes through the currency, so an amount the helper counts as zero is green
    // even if its raw value is slightly below it.
    if (s.type() == TransactionKind::Withdraw || s.type() == TransactionKind::Deposit)
        return NumberFormatHelper::isCurrencyNumberZero(s.amount(), s.currencyName()) || s.amount() > 0 ? bills::kGreen : bills::kRed;
    return bills::kTransferGrey;
}

void TLTransactionTileViewCell::setScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& s)
{
    // The card shares ownership of the schedule, so it stays valid for drawRect and the delegate
    // calls after the caller lets go of it.
    schedule_ = s;
    fillAllData();
}

void TLTransactionTileViewCell::fillAllData()
{
    if (!schedule_)
        return;
    const auto& s = *schedule_;
    iconName_ = s.categoryImageName();
    icon_->setImage(platform::ui::imageNamed(iconName_));
    title_->setStringValue(s.desc().isEmpty() ? s.descriptionOnPayeeCategory() : s.desc());
    const auto account = s.account();
    QString accountText = account ? account->name() : QString();
    // A transfer names both ends, as in "Checking → Savings"; with no recipient the text is the
    // account's name alone.
    if (auto to = s.recipientAccountOrNone())
        accountText += QStringLiteral(" \u2192 ") + to->name();
    account_->setStringValue(accountText);
    const QString amountText = NumberFormatHelper::formatScheduledTransactionCellAmount(s.amount(), s.currencyName(), s.type());
    amount_->setStringValue(amountText);
    // Kept for drawRect and isStruckThrough, and used below for the fonts, the alignment and the
    // title's colour.
    struck_ = isFinished(s);
    amountColor_ = amountColorOf(s);
    amount_->setTextColor(amountColor_);
    // A fresh font on each fill, so a card that showed a finished schedule loses the strike-out
    // when it gets an open one.
    QFont f = platform::ui::systemFont(amountFontSize(amountText), false);
    f.setStrikeOut(struck_);
    amount_->setFont(f);
    // Struck through, the amount is centred; otherwise it keeps the alignment its layout gave it.
    if (struck_ && !amountCentred_) {
        // Saved just on the change to struck. Were it saved on each fill, a second fill of a
        // finished schedule would store the centred alignment as the original, and the card could
        // not get back to its own.
        amountAlignment_ = amount_->alignment();
        amountCentred_ = true;
        amount_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    } else if (!struck_ && amountCentred_) {
        amountCentred_ = false;
        amount_->setAlignment(amountAlignment_);
    }
    QFont tf = platform::ui::systemFont(13, true);
    tf.setStrikeOut(struck_);
    title_->setFont(tf);
    title_->setTextColor(struck_ ? kDone : QColor(40, 44, 52));
    QString when = stringDateValue(s.firstWaitingExecuteDate());
    // Adds the repetition after a middle dot, built from the unit and how many of them; a one-off
    // shows the date alone.
    if (s.isRepeatable())
        when += QStringLiteral(" \u00b7 ") + TransactionRepeatField::unitTitle(int(s.durationUnits()), long(s.duration()));
    date_->setStringValue(when);
    const qint64 waiting = s.waitingExecutesCount();
    // Three waiting payments read "3 × " and the localized overdue label. With none the text is
    // set to empty, which also clears the count of the card's former schedule.
    waiting_->setStringValue(waiting > 0 ? QStringLiteral("%1 \u00d7 %2").arg(waiting).arg(LSTR(QStringLiteral("LBL_OVERDUE"))) : QString());
    setToolTip(title_->stringValue());
    // The frame and the red stripe are painted by drawRect, not by the labels, so the card itself
    // must be redrawn.
    setNeedsDisplay(true);
}

void TLTransactionTileViewCell::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    // Painted from back to front: white ground, then the border, thicker and blue with the focus,
    // then the stripe over its left edge.
    const Rect b = bounds();
    ctx.fillRoundedRect(b, 8, Qt::white);
    ctx.strokeRect(b, hasFocus() ? QColor(52, 120, 206) : QColor(222, 225, 230), hasFocus() ? 2 : 1);
    // struck_ dates from the last fill while the waiting count is read now, so a schedule that
    // changed in between can alter the stripe before its labels are filled again.
    if (!struck_ && schedule_ && schedule_->waitingExecutesCount() > 0)
        ctx.fillRect({0, 0, 4, b.size.height}, bills::kRed);
}

bool TLTransactionTileViewCell::keyDown(QKeyEvent* event)
{
    // Answering false leaves the key unhandled, so it can go on to someone else.
    if (!event || !tileDelegate_)
        return false;
    // The open options take the keys while the card keeps the focus.
    if (tileDelegate_->tileViewCellRouteKey(this, event, false))
        return true;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: tileDelegate_->tileViewCellOnOptions(this, options_); return true;
    case Qt::Key_Left: tileDelegate_->tileViewCellMoveFocus(this, -1, 0); return true;
    case Qt::Key_Right: tileDelegate_->tileViewCellMoveFocus(this, 1, 0); return true;
    case Qt::Key_Up: tileDelegate_->tileViewCellMoveFocus(this, 0, -1); return true;
    case Qt::Key_Down: tileDelegate_->tileViewCellMoveFocus(this, 0, 1); return true;
    default: return false;
    }
}

void TLTransactionTileViewCell::keyReleaseEvent(QKeyEvent* event)
{
    // Releases follow the same route as presses, with up set to true, so open options see both
    // halves of a keystroke; what they do not take goes to the base class.
    if (event && tileDelegate_ && tileDelegate_->tileViewCellRouteKey(this, event, true))
        return;
    TLTransactionViewCell::keyReleaseEvent(event);
}

bool TLTransactionTileViewCell::mouseDown(const platform::ui::MouseEvent&)
{
    // The focus moves before the delegate hears of the selection, so the arrow keys carry on from
    // the clicked card.
    setFocus(Qt::MouseFocusReason);
    if (tileDelegate_)
        tileDelegate_->tileViewCellOnSelect(this);
    return true;
}
