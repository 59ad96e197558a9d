/*
 * Collects the opening trades of an investment account through a page that lists them as text
 * lines and a sheet laid over it for entering one trade. The page opens the sheet and hands it the
 * currency; the sheet reports Done or Cancel back through its delegate, and the page then reads
 * the record if there is one and closes the sheet. Inside the sheet, edits of the symbol, shares,
 * price and total pass through controlTextDidChange, which fills the dependent fields while
 * rewriting_ shuts out its own writes. Quote answers may come late, so they are matched against
 * the current symbol before they touch a field.
 */
#include "app/accounts/wizard/InitialInvestmentTrades.h"

#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/SheetKeys.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/StockInfo.h"
#include "core/investments/StocksHelper.h"
#include "platform/ui/PopUpButton.h"

#include <QKeyEvent>
#include <cmath>

using platform::ui::Button;

namespace {

// Fraction digits for the total and commission fields. A reported count of zero or less becomes 2,
// so these fields always get at least one decimal place.
int digitsOf(const QString& currency)
{
    const int d = CurrenciesHelper::numberOfDigitsForCurrencyCode(currency);
    return d <= 0 ? 2 : d;
}

// A number that is there and finite.
std::optional<double> finite(const TextField* f)
{
    // A missing field, unreadable text and an infinite or NaN value all give nullopt, so callers
    // need a single test before doing arithmetic.
    if (!f)
        return std::nullopt;
    std::optional<double> v = NumberFormatHelper::currencyNumberFromString(f->stringValue());
    if (v && !std::isfinite(*v))
        return std::nullopt;
    return v;
}

} // namespace

// Missing shares, price or commission are shown as 0. Shares and price are formatted with 8 as the
// digit count, while the commission follows the currency, which is read from the "currencyName"
// entry that record() stores.
QString investmentTradeDetailsText(const InvestmentTransactionDTO& r)
{
    const QString c = r.extraData.value(QStringLiteral("currencyName")).toString();
    const QString shares = NumberFormatHelper::formatNumber(r.numberOfShares.value_or(0.0), 8, true);
    const QString price = NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatNumber(r.pricePerShare.value_or(0.0), 8, true), c);
    const QString commission =
        NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::stringFromCurrencyNumber(r.commission.value_or(0.0), c, false), c);
    QString text = LSTR(QStringLiteral("LBL_X_SHARES_x_Y_COMMISSION_Z"));
    // Each pass replaces the first "%@" still left, so the localized text must keep the order
    // shares, price, commission: "%@ x %@ + %@" with 5, 2 and 1 becomes "5 x 2 + 1", apart from
    // number formatting. A text with fewer places ends the loop early and the remaining parts are
    // left out.
    for (const QString& part : {shares, price, commission}) {
        const int at = text.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        text.replace(at, 2, part);
    }
    return text;
}

// The amount comes from the record's own totalPrice(), not from the text of the sheet's total
// field, which record() does not store.
QString investmentTradeAmountText(const InvestmentTransactionDTO& r)
{
    const QString c = r.extraData.value(QStringLiteral("currencyName")).toString();
    return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::stringFromCurrencyNumber(r.totalPrice(), c, false), c);
}

// ---------------------------------------------------------------------------
// The trade sheet

InitialInvestmentTradeTransactionVC::InitialInvestmentTradeTransactionVC() : TLViewController(QStringLiteral("InitialInvestmentTradeTransactionVC")) {}

// The calendar popover has this sheet as its delegate, so it is dismissed before the sheet goes
// away.
InitialInvestmentTradeTransactionVC::~InitialInvestmentTradeTransactionVC()
{
    if (miniCalendarPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(miniCalendarPopover_.get(), false);
}

// Asks for the view at once, because setCurrency writes to the total and commission fields without
// checking that they exist.
std::unique_ptr<InitialInvestmentTradeTransactionVC> InitialInvestmentTradeTransactionVC::createWithDelegate(InitialInvestmentTradeTransactionVCDelegate* d)
{
    auto s = std::make_unique<InitialInvestmentTradeTransactionVC>();
    s->delegate_ = d;
    s->view();
    return s;
}

// Rows are placed by the running value y, which starts at 370 and drops by 36 a row, so the ninth
// and last row, the holding type, sits at 82, clear of the buttons that span 14 to 44. The field
// helper places its label before it lowers y; the date row is laid out by hand and lowers y
// itself.
View* InitialInvestmentTradeTransactionVC::buildView()
{
    const double W = 480, H = 420;
    auto* root = new TLView(Rect(0, 0, W, H));
    root->setBackgroundColor(QColor(248, 249, 251));
    double y = H - 50;
    auto label = [&](const char* key) {
        auto* l = TextField::label(LSTR(QString::fromLatin1(key)), Rect(20, y + 4, 160, 20));
        root->addSubview(l);
    };
    auto field = [&](TextField* f, const char* key) {
        f->setFrame(Rect(190, y + 2, 260, 24));
        f->setPlaceholder(LSTR(QString::fromLatin1(key)));
        root->addSubview(f);
        label(key);
        y -= 36;
    };
    symbol_ = new TextField();
    field(symbol_, "LBL_SYMBOL");
    symbol_->setTextDidChange([this](TextField*) { controlTextDidChange(symbol_); });
    label("LBL_BUY_DATE");
    date_ = new CustomDateControl(Rect(190, y + 2, 150, 24));
    root->addSubview(date_);
    auto* cal = new Button(Rect(346, y, 40, 28));
    cal->setTitle(QStringLiteral("…"));
    cal->setHandler([this](platform::ui::Control*) { tapMiniCalendar(); });
    root->addSubview(cal);
    y -= 36;
    shares_ = new TLNumberField();
    field(shares_, "LBL_NUMBER_OF_SHARES");
    price_ = new TLNumberField();
    field(price_, "LBL_PRICE_PER_SHARE");
    total_ = new TLNumberField();
    field(total_, "LBL_TOTAL_PRICE");
    commission_ = new TLNumberField();
    field(commission_, "LBL_COMMISSION");
    desc_ = new TextField();
    field(desc_, "BTN_DESCRIPTION");
    assetClass_ = new TextField();
    field(assetClass_, "LBL_ASSET_CLASS");
    label("LBL_HOLDING_TYPE");
    holdingType_ = new platform::ui::PopUpButton(Rect(190, y + 1, 260, 26));
    root->addSubview(holdingType_);
    // Shares, price, total and commission all report edits to controlTextDidChange, but an edited
    // commission matches no branch there and changes no other field.
    for (TLNumberField* f : {shares_, price_, total_, commission_}) {
        TLNumberField* field = f;
        f->setTextDidChangeObserver([this, field](TLNumberField*) { controlTextDidChange(field); });
    }
    auto* cancel = new Button(Rect(20, 14, 90, 30));
    cancel->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    cancel->setHandler([this](platform::ui::Control*) { tapCancel(); });
    root->addSubview(cancel);
    auto* done = new Button(Rect(W - 110, 14, 90, 30));
    done->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    done->setHandler([this](platform::ui::Control*) { tapDone(); });
    root->addSubview(done);
    return root;
}

void InitialInvestmentTradeTransactionVC::viewDidLoad()
{
    TLViewController::viewDidLoad();
    // Shares and price get eight fraction digits whatever the currency, since fractional shares
    // and unit prices can need more places than an amount of money. Total and commission get
    // theirs in setCurrency.
    for (TLNumberField* f : {shares_, price_}) {
        f->setTrimZeros(true);
        f->setFractionDigitsCount(8);
        f->setDoNotUsePOSStyle(true);
        f->setHasDot(true);
        f->setStringValue(QString());
    }
    shares_->setHasMinus(true);
    price_->setHasMinus(true);
    date_->setDate(Date::now());
    // The blank first entry is the preselected one, so a record has an empty holding type unless
    // the user picks one.
    holdingType_->addItemWithTitle(QString());
    for (const QString& t : InvestmentHolding::investmentHoldingTypes())
        holdingType_->addItemWithTitle(t);
    holdingType_->selectItemAtIndex(0);
    setInitialFirstResponder(symbol_);
}

// Needs the view to be built. The code is also kept for the quote lookup and for the record, so it
// should be set before the user starts typing a symbol.
void InitialInvestmentTradeTransactionVC::setCurrency(const QString& code)
{
    const int d = digitsOf(code);
    currency_ = code;
    for (TLNumberField* f : {total_, commission_}) {
        f->setCurrency(code);
        f->setHasDot(true);
        f->setFractionDigitsCount(d);
    }
}

// Without a readable share count the total stays as it is; a missing price counts as 0. For
// example, 10 shares at 2.5 give 25, written with the total field's digits. Callers raise
// rewriting_ first, so that writing the total is not taken for a user's edit, which would
// recompute the price from the rounded total.
void InitialInvestmentTradeTransactionVC::recomputeTotal()
{
    const std::optional<double> shares = finite(shares_);
    if (!shares)
        return;
    const double total = *shares * finite(price_).value_or(0.0);
    total_->setStringValue(NumberFormatHelper::stringFromCurrencyNumber(total, total_->fractionDigitsCount()));
}

// The share count is the fixed side of the link: editing shares or price recomputes the total, and
// editing the total recomputes the price. With 4 shares, a total of 10 sets the price to 2.5;
// changing the shares to 6 then sets the total to 15. Nothing is recomputed while the other factor
// is unreadable. Calls made while rewriting_ is set return at once.
void InitialInvestmentTradeTransactionVC::controlTextDidChange(View* field)
{
    if (rewriting_)
        return;
    rewriting_ = true;
    if (field == symbol_) {
        const QString upper = SymbolUpperCaseFormatter::stringForObjectValue(symbol_->stringValue());
        if (upper != symbol_->stringValue())
            symbol_->setStringValue(upper);
        // The flag must be cleared before this early return, or later edits would be ignored. The
        // lookup raises it again by itself while it writes its answer.
        rewriting_ = false;
        lookUpSymbol();
        return;
    }
    if (field == shares_) {
        if (finite(price_))
            recomputeTotal();
    } else if (field == price_) {
        if (finite(shares_))
            recomputeTotal();
    } else if (field == total_) {
        const std::optional<double> shares = finite(shares_);
        // No price follows from zero shares (the quotient would not be a number).
        if (shares && std::fabs(*shares) > 0.0000001) {
            // An unreadable total counts as 0 and so gives a price of 0. The check that follows
            // keeps a quotient too large for a double out of the price field.
            const double price = finite(total_).value_or(0.0) / *shares;
            if (std::isfinite(price))
                price_->setStringValue(NumberFormatHelper::stringFromCurrencyNumber(price, price_->fractionDigitsCount(), true));
        }
    }
    rewriting_ = false;
}

// Asks for a quote for the current symbol and fills in price, total and description from the
// answer. With an empty symbol or no helper, the same steps run at once with no quote, which
// clears the price and description. The symbol must already be in upper case, as
// controlTextDidChange leaves it, because the answer is compared with the upper-cased text.
void InitialInvestmentTradeTransactionVC::lookUpSymbol()
{
    const QString asked = symbol_->stringValue();
    auto apply = [this, asked](const StockInfoPtr& quote) {
        // Counts dropped answers too. If "A" is asked and the field reads "AB" when the answer
        // comes, the count rises but no field changes.
        ++answered_;
        // An answer for an older text is dropped.
        if (asked != symbol_->stringValue().toUpper())
            return;
        rewriting_ = true;
        // A quoted price of 0.00001 or less is treated as no price and empties the field, yet the
        // company name of that quote is still shown.
        if (quote && quote->pricePerShare() > 0.00001)
            price_->setStringValue(NumberFormatHelper::stringFromCurrencyNumber(quote->pricePerShare(), price_->fractionDigitsCount(), true));
        else
            price_->setStringValue(QString());
        // Runs after the price is written, so the total follows the new price. If the price was
        // just cleared and shares are present, the total becomes 0.
        if (finite(shares_))
            recomputeTotal();
        desc_->setStringValue(quote ? quote->company() : QString());
        rewriting_ = false;
    };
    std::shared_ptr<StocksHelper> helper = asked.isEmpty() ? nullptr : StocksHelper::defaultHelper();
    if (!helper) {
        apply(nullptr);
        return;
    }
    // The sheet can be closed and deleted before the answer arrives. The apply lambda holds a
    // plain this, so it may be called only after the guarded pointer has been checked.
    QPointer<InitialInvestmentTradeTransactionVC> self(this);
    helper->getStockInfoWithSymbol(asked, currency_, [self, apply](const StockInfoPtr& quote) {
        if (self)
            apply(quote);
    });
}

// Stops at the first bad field and returns just that one; an empty result means the trade can be
// accepted. Negative share counts pass, so -5 is valid while 0 is not.
std::vector<View*> InitialInvestmentTradeTransactionVC::validateFields()
{
    if (symbol_->stringValue().trimmed().isEmpty())
        return {symbol_};
    const std::optional<double> shares = finite(shares_);
    if (!shares || std::fabs(*shares) <= 0.0000001)
        return {shares_};
    // An empty price is taken (as 0); text that is no number, or a negative price, is not.
    if (!price_->stringValue().trimmed().isEmpty()) {
        const std::optional<double> price = finite(price_);
        if (!price || *price <= -0.0000001)
            return {price_};
    }
    // An empty commission is accepted, and one that is filled in only has to be a finite number;
    // its sign is not checked.
    if (!commission_->stringValue().trimmed().isEmpty() && !finite(commission_))
        return {commission_};
    return {};
}

// Reads the fields as they stand without validating them, so unreadable numbers stay absent in the
// record. The currency travels in extraData under the key that the two text functions look up.
InvestmentTransactionDTO InitialInvestmentTradeTransactionVC::record()
{
    InvestmentTransactionDTO r;
    r.symbol = SymbolUpperCaseFormatter::stringForObjectValue(symbol_->stringValue());
    r.date = date_->date();
    r.numberOfShares = finite(shares_);
    r.pricePerShare = finite(price_);
    r.commission = finite(commission_);
    r.desc = desc_->stringValue();
    r.assetClass = assetClass_->stringValue();
    r.holdingType = holdingType_->titleOfSelectedItem();
    r.extraData.insert(QStringLiteral("currencyName"), currency_);
    return r;
}

// Keeps the sheet open and highlights the field when validation fails. On success the sheet does
// not close itself: the delegate is expected to take the record and dismiss it. The stored
// highlight list is replaced on each attempt, so it is empty after a successful one.
void InitialInvestmentTradeTransactionVC::tapDone()
{
    highlighted_ = validateFields();
    if (!highlighted_.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray(highlighted_);
        return;
    }
    if (delegate_)
        delegate_->initialInvestmentTradeTransactionVCDonePressed(this);
}

void InitialInvestmentTradeTransactionVC::tapCancel()
{
    if (delegate_)
        delegate_->initialInvestmentTradeTransactionVCCancelPressed(this);
}

// An earlier calendar is dismissed first, so repeated taps do not stack popovers. The new one
// opens on the date in the field, or on today if the field has none.
void InitialInvestmentTradeTransactionVC::tapMiniCalendar()
{
    if (miniCalendarPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(miniCalendarPopover_.get(), false);
    miniCalendarPopover_ = SelectDateCalendarViewController::createPopoverWithDelegate(this, date_->date().value_or(Date::now()), false, true);
    miniCalendarPopover_->setDelegate(this);
    miniCalendarPopover_->setWindowCanBecomeKey(true);
    PopoversManager::sharedPopoverManager()->presentPopover(miniCalendarPopover_, date_, date_, TLPopoverArrowDirectionRight);
}

void InitialInvestmentTradeTransactionVC::selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date)
{
    date_->setDate(date);
}

void InitialInvestmentTradeTransactionVC::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    // Comparing the pointers keeps a notice about an earlier popover from releasing a newer one
    // that has taken its place.
    if (popover == miniCalendarPopover_.get())
        miniCalendarPopover_.reset();
}

bool InitialInvestmentTradeTransactionVC::processKeyPressing(QKeyEvent* event)
{
    return answerSheetKey(event, [this] { tapCancel(); }, [this] { tapDone(); });
}

// ---------------------------------------------------------------------------
// The trades page

InitialInvestmentTradesListVC::InitialInvestmentTradesListVC() : WizardPageViewController(QStringLiteral("InitialInvestmentTradesListVC")) {}

InitialInvestmentTradesListVC::~InitialInvestmentTradesListVC() = default;

// The view is built first because viewDidLoad empties the trade list, so trades given to the
// returned page are kept. The currency is read later, each time a sheet is opened.
std::unique_ptr<InitialInvestmentTradesListVC> InitialInvestmentTradesListVC::createWithNavController(TLNavigationController* nav,
                                                                                                   const QString& currencyName)
{
    auto p = std::make_unique<InitialInvestmentTradesListVC>();
    p->view();
    p->nav_ = nav;
    p->currency_ = currencyName;
    return p;
}

View* InitialInvestmentTradesListVC::buildView()
{
    const double W = 760, H = 560;
    auto* root = new TLView(Rect(0, 0, W, H));
    root->setBackgroundColor(QColor(236, 238, 241));
    auto* title = new TLTextField(Rect(20, H - 40, W - 40, 26));
    title->setFont(platform::ui::systemFont(15, true));
    title->setAlignment(Qt::AlignHCenter);
    root->addSubview(title);
    setTitleLabel(title);
    list_ = TextField::label(QString(), Rect(40, 110, W - 80, H - 170));
    list_->setLineBreakMode(1);
    list_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    list_->setDrawsBackground(true);
    list_->setBackgroundColor(Qt::white);
    root->addSubview(list_);
    auto button = [&](const Rect& r, const char* key, std::function<void()> fn) {
        auto* b = new Button(r);
        b->setTitle(LSTR(QString::fromLatin1(key)));
        b->setHandler([fn](platform::ui::Control*) { fn(); });
        root->addSubview(b);
        return b;
    };
    add_ = button(Rect(40, 64, 100, 30), "BTN_ADD", [this] { tapAdd(); });
    button(Rect(150, 64, 100, 30), "BTN_DELETE", [this] { tapDelete(); });
    button(Rect(20, 14, 90, 30), "BTN_BACK", [this] { tapBack(); });
    button(Rect(W - 110, 14, 90, 30), "BTN_NEXT", [this] { tapDone(); });
    return root;
}

void InitialInvestmentTradesListVC::viewDidLoad()
{
    WizardPageViewController::viewDidLoad();
    if (titleLabel())
        titleLabel()->setStringValue(LSTR(QStringLiteral("LBL_ADD_INVESTMENT_POSITIONS")));
    // Trades set before the view has loaded are discarded here.
    trades_.clear();
    showList();
}

void InitialInvestmentTradesListVC::setInitialTradesTransactions(std::vector<InvestmentTransactionDTO> t)
{
    trades_ = std::move(t);
    showList();
}

// Rebuilds the whole text from trades_, one line per trade in the order entered. Before the view
// is built there is no label and the call does nothing.
void InitialInvestmentTradesListVC::showList()
{
    if (!list_)
        return;
    QStringList lines;
    // The three-argument form of arg() fills all places in one pass, so a "%2" typed inside a
    // symbol stays plain text.
    for (const auto& r : trades_)
        lines << QStringLiteral("%1    %2    %3").arg(r.symbol, investmentTradeDetailsText(r), investmentTradeAmountText(r));
    list_->setStringValue(lines.join(QLatin1Char('\n')));
}

// Starts with a fresh sheet: one that is already open is closed and its input dropped. The sheet
// is centred inside a dimming cover that fills the page; on a 760 by 560 page, the 480 by 420
// sheet lands at x 140 and y 130.
void InitialInvestmentTradesListVC::tapAdd()
{
    dismissSheet();
    sheet_ = InitialInvestmentTradeTransactionVC::createWithDelegate(this);
    sheet_->setCurrency(currency_);
    View* root = view();
    sheetCover_ = new TLView(root->bounds());
    static_cast<TLView*>(sheetCover_)->setBackgroundColor(QColor(0, 0, 0, 60));
    root->addSubview(sheetCover_);
    View* s = sheet_->view();
    s->setFrame(Rect((root->width() - s->width()) / 2, root->height() - s->height() - 10, s->width(), s->height()));
    sheetCover_->addSubview(s);
    if (platform::ui::Window* w = root->window())
        w->makeFirstResponder(sheet_->symbolTextField());
}

// Can be called with no sheet open. It often runs from inside the sheet's own Done or Cancel
// handler, so the sheet is handed to deleteLater rather than destroyed here, which would free an
// object whose method is still running. The release also empties sheet_ at once, so key presses go
// back to the page.
void InitialInvestmentTradesListVC::dismissSheet()
{
    if (!sheet_)
        return;
    sheet_->view()->setHidden(true);
    sheet_->view()->removeFromSuperview();
    sheet_.release()->deleteLater();
    if (sheetCover_) {
        sheetCover_->setHidden(true);
        sheetCover_->removeFromSuperview();
        sheetCover_->deleteLater();
        sheetCover_ = nullptr;
    }
}

// Removes the trade added last, since the text list has no selection; an empty list is left alone.
// The change goes through the setter so that the shown text is refreshed.
void InitialInvestmentTradesListVC::tapDelete()
{
    if (trades_.empty())
        return;
    std::vector<InvestmentTransactionDTO> t = trades_;
    t.pop_back();
    setInitialTradesTransactions(std::move(t));
}

// An open sheet is closed without saving. The navigation controller is held weakly, so if it is
// already gone only the sheet is affected.
void InitialInvestmentTradesListVC::tapBack()
{
    dismissSheet();
    if (nav_)
        nav_->popViewControllerAnimated(true);
}

// Passes control on even when no trades were entered; the delegate can read the list from
// initialTradesTransactions().
void InitialInvestmentTradesListVC::tapDone()
{
    if (delegate_)
        delegate_->initialInvestmentTradesListVCDonePressed(this);
}

// Relies on the sheet having validated its fields before calling. The record is read before
// dismissSheet, which gives up ownership of the sheet.
void InitialInvestmentTradesListVC::initialInvestmentTradeTransactionVCDonePressed(InitialInvestmentTradeTransactionVC* sheet)
{
    if (!sheet)
        return;
    std::vector<InvestmentTransactionDTO> t = trades_;
    t.push_back(sheet->record());
    setInitialTradesTransactions(std::move(t));
    dismissSheet();
}

void InitialInvestmentTradesListVC::initialInvestmentTradeTransactionVCCancelPressed(InitialInvestmentTradeTransactionVC*)
{
    dismissSheet();
}

// While a sheet is open it receives every key and its answer is final, so a key it does not handle
// cannot trigger the page's shortcuts behind it. Otherwise Escape goes back, Ctrl+N adds a trade
// and Ctrl+Return or Ctrl+Enter finishes; Qt maps this modifier to Command on macOS by default. A
// plain Return is reported as not handled.
bool InitialInvestmentTradesListVC::processKeyPressing(QKeyEvent* event)
{
    if (!event)
        return false;
    if (sheet_)
        return sheet_->processKeyPressing(event);
    if (event->key() == Qt::Key_Escape) {
        tapBack();
        return true;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_N) {
            tapAdd();
            return true;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            tapDone();
            return true;
        }
    }
    return false;
}
