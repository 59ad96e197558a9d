/*
 * Draws one holding as a row and turns its two buttons into delegate calls. Setting a holding
 * registers a value observer under the row's own address; each notified key then leads either to a
 * full redraw through updateValues or to a change of one control. Whatever changes the second
 * button's title must run placeButtons afterwards, since the widths, and so the figures'
 * positions, depend on it. The flag for manual prices picks both that button's title and the
 * delegate method it calls.
 */
#include "app/accounts/investments/TLInvestmentHoldingTableViewCell.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/model/Account.h"

#include <algorithm>
#include <cmath>

using namespace platform::ui;

namespace {

const QColor kGreen(106, 196, 101);
const QColor kRed(243, 135, 113);

} // namespace

TLInvestmentHoldingTableViewCell::TLInvestmentHoldingTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    // Laid out from the top: the first line stays put when the selected row grows.
    const double w = frame.width();
    // Y grows upwards here, so offsets are taken from the top edge: at height 44 the symbol line
    // spans 20 to 40 and the line under it 2 to 19. The flexible lower margin puts any added
    // height below them.
    const double top = frame.height();
    strip_ = new TLView({4, top - 40, 4, 36});
    strip_->setAutoresizingMask(View::MinYMargin);
    addSubview(strip_);
    details_ = TextField::label(QString(), {14, top - 24, w * 0.4, 20});
    details_->setFont(systemFont(13, true));
    details_->setAutoresizingMask(View::MinYMargin | View::WidthSizable);
    addSubview(details_);
    subDetails_ = TextField::label(QString(), {14, top - 42, w - 220, 17});
    subDetails_->setFont(systemFont(11));
    subDetails_->setTextColor(QColor(110, 114, 120));
    subDetails_->setAutoresizingMask(View::MinYMargin | View::WidthSizable);
    addSubview(subDetails_);
    amount_ = TextField::label(QString(), {w - 360, top - 24, 150, 20});
    amount_->setAlignment(Qt::AlignRight);
    amount_->setFont(systemFont(13, true));
    amount_->setAutoresizingMask(View::MinYMargin | View::MinXMargin);
    addSubview(amount_);
    percents_ = TextField::label(QString(), {w - 360, top - 42, 150, 17});
    percents_->setAlignment(Qt::AlignRight);
    percents_->setFont(systemFont(11));
    percents_->setAutoresizingMask(View::MinYMargin | View::MinXMargin);
    addSubview(percents_);
    options_ = new Button({w - 200, top - 34, 90, 26});
    options_->setAutoresizingMask(View::MinYMargin | View::MinXMargin);
    // The delegate is looked up at the click, so it may be set or replaced after the row is built.
    options_->setHandler([this](Control*) { doOptions(); });
    addSubview(options_);
    detailsButton_ = new Button({w - 104, top - 34, 96, 26});
    detailsButton_->setAutoresizingMask(View::MinYMargin | View::MinXMargin);
    detailsButton_->setHandler([this](Control*) { doDetails(); });
    addSubview(detailsButton_);
    options_->setTitle(LSTR(QStringLiteral("BTN_OPTIONS")));
    detailsButton_->setTitle(LSTR(QStringLiteral("BTN_DETAILS")));
    placeButtons();
    setBackgroundColor(Qt::white);
}

// The buttons keep to the right edge, each as wide as its title needs in the
// user's language (never narrower than the English layout gives it), and the
// figures stand clear to their left.
void TLInvestmentHoldingTableViewCell::placeButtons()
{
    // sizeToFit serves only as a measurement: it changes the frame, so the old one is put back
    // before the wider of the two widths is returned.
    auto widthFor = [](Button* b, double least) {
        const Rect was = b->frame();
        b->sizeToFit();
        const double needed = b->frame().width();
        b->setFrame(was);
        return std::max(least, needed);
    };
    const double detailsWidth = widthFor(detailsButton_, 96);
    const double optionsWidth = widthFor(options_, 90);
    // Worked from right to left, as each position needs the one before. In a row 600 wide with the
    // least widths, Details starts at 600 - 8 - 96 = 496, Options at 496 - 6 - 90 = 400 and the
    // figures at 400 - 10 - 150 = 240, the same places the constructor gives them.
    const double detailsX = width() - 8 - detailsWidth;
    const double optionsX = detailsX - 6 - optionsWidth;
    detailsButton_->setFrame({detailsX, detailsButton_->y(), detailsWidth, detailsButton_->height()});
    options_->setFrame({optionsX, options_->y(), optionsWidth, options_->height()});
    for (TextField* f : {amount_, percents_})
        f->setFrame({optionsX - 10 - f->width(), f->y(), f->width(), f->height()});
}

TLInvestmentHoldingTableViewCell::~TLInvestmentHoldingTableViewCell()
{
    // The holding is shared and can outlive the row, while its observer captures this row's
    // pointer.
    if (holding_)
        holding_->removeValueObserver(this);
}

void TLInvestmentHoldingTableViewCell::setInvestmentHolding(const std::shared_ptr<InvestmentHolding>& holding)
{
    // The same holding again only refreshes the texts; its observer is already registered.
    if (holding == holding_) {
        updateValues();
        return;
    }
    // Must come before the assignment below, which drops the pointer needed to unregister from the
    // old holding.
    if (holding_)
        holding_->removeValueObserver(this);
    holding_ = holding;
    if (holding_)
        holding_->addValueObserver(this, [this](const QString& key) { valueChanged(key); });
    updateValues();
}

void TLInvestmentHoldingTableViewCell::valueChanged(const QString& key)
{
    options_->setTitle(LSTR(QStringLiteral("BTN_OPTIONS")));
    if (key == QLatin1String("allowPricePerShareManualUpdate")) {
        detailsButton_->setTitle(LSTR(holding_ && holding_->allowPricePerShareManualUpdate() ? QStringLiteral("BTN_UPDATE_PRICE")
                                                                                            : QStringLiteral("BTN_DETAILS")));
        // The two titles can differ in width, so the buttons and figures are laid out again.
        placeButtons();
    } else if (key == QLatin1String("symbol")) {
        details_->setStringValue(holding_ ? holding_->symbol() : QString());
    } else if (key == QLatin1String("pricePerShare") || key == QLatin1String("numberOfShares") || key == QLatin1String("changePercents")) {
        // These values feed several texts at once (the shares line, the total, the percentage), so
        // the whole row is redrawn.
        updateValues();
    }
}

QString TLInvestmentHoldingTableViewCell::pricePerShareText(double price, const QString& currency)
{
    // Quotes can carry more decimals than the currency (up to eight): a price
    // shows the currency's decimals at least, and more only where it has them.
    constexpr int kMostPriceDigits = 8;
    int digits = std::clamp(CurrenciesHelper::numberOfDigitsForCurrencyCode(currency), 0, kMostPriceDigits);
    // Adds a decimal until rounding no longer alters the price. With a two-digit currency, 1.5
    // stays at two digits, while 12.345 is off by about 0.005 at two and stops at three. The
    // tolerance scales with prices above 1, so binary rounding noise does not add digits. A price
    // that is not a number fails the comparison and ends the loop at once.
    while (digits < kMostPriceDigits && std::fabs(NumberFormatHelper::roundDouble(price, digits) - price) > 1e-9 * std::max(1.0, std::fabs(price)))
        ++digits;
    return NumberFormatHelper::stringFromCurrencyNumber(price, digits, false);
}

void TLInvestmentHoldingTableViewCell::updateValues()
{
    options_->setTitle(LSTR(QStringLiteral("BTN_OPTIONS")));
    if (!holding_) {
        for (TextField* f : {details_, subDetails_, amount_, percents_})
            f->setStringValue(QString());
        return;
    }
    auto account = holding_->investmentAccount<InvestmentAccount>();
    // A holding without an account is formatted with an empty currency code.
    const QString c = account ? account->currencyName() : QString();
    details_->setStringValue(holding_->symbol());
    const QString price = NumberFormatHelper::formatAmountWithCurrency(pricePerShareText(holding_->pricePerShare(), c), c);
    const QString shares = NumberFormatHelper::formatNumber(holding_->numberOfShares(), 8, true);
    amount_->setStringValue(NumberFormatHelper::formatTransactionCellAmount(holding_->totalPrice(), c));
    // The change is stored as a fraction: 0.0525 shows as +5.25%.
    const double x = holding_->changePercents() * 100;
    percents_->setStringValue(QString::asprintf("%+0.02f%%", x));
    const QString gain = NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::stringFromCurrencyNumber(holding_->gain(), c, true, true), c);
    // The six-argument form of arg fills all places in one pass, so a percent sign inside a
    // translated text is not taken for a place marker.
    subDetails_->setStringValue(QStringLiteral("%1 %2, %3 %4, %5: %6")
                                    .arg(shares, LSTR(QStringLiteral("LBL_SHARES")), price, LSTR(QStringLiteral("LBL_PER_SHARE")),
                                         LSTR(QStringLiteral("LBL_G_L")), gain));
    // A change that is not a number counts as a loss.
    stripGreen_ = x >= 0;
    strip_->setBackgroundColor(stripGreen_ ? kGreen : kRed);
    percents_->setTextColor(stripGreen_ ? QColor(60, 150, 60) : QColor(200, 80, 60));
    detailsButton_->setTitle(LSTR(holding_->allowPricePerShareManualUpdate() ? QStringLiteral("BTN_UPDATE_PRICE") : QStringLiteral("BTN_DETAILS")));
    placeButtons();
}

void TLInvestmentHoldingTableViewCell::doOptions()
{
    if (delegate_)
        delegate_->holdingViewCellOnOptions(this, options_);
}

void TLInvestmentHoldingTableViewCell::doDetails()
{
    // The holding is needed to choose the call, so an empty row ignores the click; doOptions has
    // no such need and passes it on.
    if (!delegate_ || !holding_)
        return;
    if (holding_->allowPricePerShareManualUpdate())
        delegate_->holdingViewCellOnUpdatePriceManually(this, detailsButton_);
    else
        delegate_->holdingViewCellOnDetails(this, detailsButton_);
}
