/*
 * Runs the investment account screen on top of the general accounts screen: a summary at the top,
 * a bar with the mode switch and price refresh, and a lower area that holds either the holdings or
 * the trades. The display mode decides which list is placed, which top bar controls show and
 * whether the empty-list messages may appear; each valid change is stored. setSelectedAccount
 * passes the account on to the summary, the holdings list and both bottom panels. Actions on a
 * holding arrive as delegate calls, which record the holding before running the matching tap
 * method.
 */
#include "app/accounts/investments/TLInvestmentAccountsViewController.h"

#include "app/accounts/AccountsAlerts.h"
#include "app/accounts/investments/InvestmentHoldingSetCostBasisVC.h"
#include "app/accounts/investments/TLInvestmentAccountInfoPanelController.h"
#include "app/accounts/investments/TLInvestmentAccountSummaryVC.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/StocksHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "platform/foundation/Configuration.h"
#include "platform/web/WebView.h"

#include <QHostAddress>
#include <QPointer>

using namespace platform::ui;

namespace {

// The summary's own view is built at this height, so its labels fit without being moved.
constexpr double kSummaryHeight = 200;
constexpr double kMiddleBarHeight = 36;

// The three presenters are function-local statics, created on first use and shared by every
// instance of this screen. An empty one means the built-in way of showing the window, sheet or
// page.
TLInvestmentAccountsViewController::TradeWindowPresenter& tradePresenter()
{
    static TLInvestmentAccountsViewController::TradeWindowPresenter p;
    return p;
}

TLInvestmentAccountsViewController::SheetPresenter& sheetPresenter()
{
    static TLInvestmentAccountsViewController::SheetPresenter p;
    return p;
}

TLInvestmentAccountsViewController::QuotePagePresenter& quotePresenter()
{
    static TLInvestmentAccountsViewController::QuotePagePresenter p;
    return p;
}

// Null when there is no manager or no user yet; the constructor then treats both panel modes as
// never stored.
std::shared_ptr<AppSettings> currentSettings()
{
    auto* facade = TalloraManager::existingSharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user ? user->appSettings() : nullptr;
}

} // namespace

void TLInvestmentAccountsViewController::setTradeWindowPresenter(TradeWindowPresenter presenter) { tradePresenter() = std::move(presenter); }
void TLInvestmentAccountsViewController::setSheetPresenter(SheetPresenter presenter) { sheetPresenter() = std::move(presenter); }
void TLInvestmentAccountsViewController::setQuotePagePresenter(QuotePagePresenter presenter) { quotePresenter() = std::move(presenter); }

void TLInvestmentAccountsViewController::registerInAccountsSection()
{
    // The name is the same one the constructor passes to its base class. Each call of the factory
    // makes a new screen.
    SectionScreens::registerScreen(QStringLiteral("TLInvestmentAccountsViewController"),
                                   [] { return std::make_unique<TLInvestmentAccountsViewController>(); });
}

// ---------------------------------------------------------------------------
// Creation

TLInvestmentAccountsViewController::TLInvestmentAccountsViewController()
    : TLAccountsViewController(QStringLiteral("TLInvestmentAccountsViewController"))
{
    // The bottom bar: the two panels' read-outs, without their marks.
    TLBottomBarViewController* bottom = bottomBar();
    bottom->setFirstInfoShow(true);
    bottom->setFirstInfoUsedShow(false);
    bottom->setSecondInfoShow(true);
    for (TLIndicatorView* v : {bottom->infoView1(), bottom->infoView2()}) {
        v->setIsShowGreen(false);
        v->setIsShowRed(false);
        v->setIsRedGreenClickable(false);
    }
    auto settings = currentSettings();
    // A mode never stored reads as the total value; the second panel never
    // repeats the first (two identical read-outs say nothing more).
    using Panel = TLInvestmentAccountInfoPanelController;
    // The range is checked before narrowing to int. A stored 0 or 5 reads as 1, and so does
    // 4294967298, which a cast done first could turn into a valid 2.
    auto shown = [](qint64 stored) { return stored >= Panel::TotalValue && stored <= Panel::Change ? int(stored) : int(Panel::TotalValue); };
    const int first = shown(settings ? settings->investmentAccountPanel1Mode() : 0);
    int second = shown(settings ? settings->investmentAccountPanel2Mode() : 0);
    // Equal modes are resolved in favour of the first panel: stored 3 and 3 give 3 and cash,
    // stored 2 and 2 give cash and total value, and nothing stored gives total value and cash.
    if (second == first)
        second = first == Panel::Cash ? Panel::TotalValue : Panel::Cash;
    panel1_ = std::make_unique<TLInvestmentAccountInfoPanelController>();
    panel1_->setIsFirstInfoView(true);
    panel1_->setPanel(bottom->infoView1());
    // No account is set yet at this point; setSelectedAccount hands it to both panels later.
    panel1_->setPanelMode(first);
    panel2_ = std::make_unique<TLInvestmentAccountInfoPanelController>();
    panel2_->setIsFirstInfoView(false);
    panel2_->setPanel(bottom->infoView2());
    panel2_->setPanelMode(second);

    // The child controllers must exist once the constructor ends, because setSelectedAccount uses
    // them without a null check.
    buildInvestmentViews();
    TalloraManager::addObserver(this, tallora_events::AccountInfoChanged, &TLInvestmentAccountsViewController::onAccountInfoChanged);
}

TLInvestmentAccountsViewController::~TLInvestmentAccountsViewController()
{
    TalloraManager::removeObserver(this);
    if (portfolio_) {
        // The holdings list calls back into this object, so the link is cut before the members go.
        // The views are taken out of their areas while both controllers still exist, and
        // isViewLoaded keeps the teardown from building a view just to remove it.
        portfolio_->setDelegate(nullptr);
        if (portfolio_->isViewLoaded())
            portfolio_->view()->removeFromSuperview();
    }
    if (summary_ && summary_->isViewLoaded())
        summary_->view()->removeFromSuperview();
}

void TLInvestmentAccountsViewController::buildInvestmentViews()
{
    View* content = mainContentView();
    const Rect b = content->bounds();
    // In a content view 700 high the lower area takes 0 to 464, the bar 464 to 500 and the summary
    // 500 to 700. Below a height of 236 the lower area is clamped to 0 instead of going negative.
    const double lowerHeight = std::max(0.0, b.height() - kSummaryHeight - kMiddleBarHeight);
    auto* top = new TLView({0, b.height() - kSummaryHeight, b.width(), kSummaryHeight});
    // The summary and the bar keep their height and stay at the top edge; only the lower area
    // takes up a change of the window's height.
    top->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    content->addSubview(top);
    topArea_ = top;
    auto* middle = new TLView({0, lowerHeight, b.width(), kMiddleBarHeight});
    middle->setBackgroundColor(QColor(240, 242, 245));
    middle->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    content->addSubview(middle);
    middleBar_ = middle;
    auto* lower = new TLView({0, 0, b.width(), lowerHeight});
    lower->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    content->addSubview(lower);
    lowerArea_ = lower;

    // The summary panel.
    summary_ = std::make_unique<TLInvestmentAccountSummaryVC>();
    View* sv = summary_->view();
    sv->setFrame(top->bounds());
    sv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    top->addSubview(sv);

    // The switch, the refresh button and the label of the last refresh.
    portfolioButton_ = new Button({12, 4, 110, 28}, Button::Type::Toggle);
    portfolioButton_->setTitle(LSTR(QStringLiteral("LBL_PORTFOLIO")));
    // The two buttons act as one switch. A toggle changes its own state on a click, so
    // setDisplayMode writes both states each time, and clicking the active one leaves it on.
    portfolioButton_->setHandler([this](Control*) { onPortfolioAndTradesModeChanged(0); });
    middle->addSubview(portfolioButton_);
    tradesButton_ = new Button({122, 4, 110, 28}, Button::Type::Toggle);
    tradesButton_->setTitle(LSTR(QStringLiteral("LBL_TRADES")));
    tradesButton_->setHandler([this](Control*) { onPortfolioAndTradesModeChanged(1); });
    middle->addSubview(tradesButton_);
    // Right-aligned, it ends 60 from the right edge, 8 short of the refresh button, which starts
    // at 52. Both keep their distance to that edge.
    lastUpdateLabel_ = TextField::label(QString(), {b.width() - 460, 9, 400, 18});
    lastUpdateLabel_->setAlignment(Qt::AlignRight);
    lastUpdateLabel_->setTextColor(QColor(110, 114, 120));
    lastUpdateLabel_->setAutoresizingMask(View::MinXMargin);
    middle->addSubview(lastUpdateLabel_);
    refreshButton_ = new Button({b.width() - 52, 4, 40, 28});
    refreshButton_->setTitle(QStringLiteral("\u21bb"));
    refreshButton_->setToolTip(LSTR(QStringLiteral("BTN_REFRESH")));
    refreshButton_->setAutoresizingMask(View::MinXMargin);
    refreshButton_->setHandler([this](Control*) { tapRepreshSharesPrices(); });
    middle->addSubview(refreshButton_);
    // The spinner sits in the middle of the 40 by 28 button: 12 + 16 + 12 across and 6 + 16 + 6 in
    // height. It lets mouse events through, so the button can be clicked while it turns.
    refreshSpinner_ = new ProgressIndicator({12, 6, 16, 16});
    refreshSpinner_->setColor(QColor(40, 110, 210));
    refreshSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    refreshSpinner_->setHidden(true);
    refreshButton_->addSubview(refreshSpinner_);

    // The holdings list.
    portfolio_ = std::make_unique<TLInvestmentAccountHoldingsVC>();
    portfolio_->setDelegate(this);
    portfolio_->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);

    // Has to come after the switch buttons and the holdings list are created: setDisplayMode
    // writes the button states and places the list.
    setDisplayMode(loadDisplayMode());
    // The empty-state labels belong to the trades, in the lower area.
    for (TextField* label : {emptyFilterMessageLabel(), emptySearchMessageLabel()}) {
        if (!label)
            continue;
        // The labels are moved into the lower area after the list, and placeLowerView later
        // inserts lists beneath what is there, so the messages stay in front of the trades.
        label->removeFromSuperview();
        lower->addSubview(label);
        const Rect f = label->frame();
        // Centred once by hand, then held there by the flexible margins: a label 300 wide in an
        // area 860 wide starts at 280.
        label->setFrame({(lower->width() - f.width()) / 2, (lower->height() - f.height()) / 2, f.width(), f.height()});
        label->setAutoresizingMask(View::MinXMargin | View::MaxXMargin | View::MinYMargin | View::MaxYMargin);
    }
    updateLastRefreshLabel();
}

// ---------------------------------------------------------------------------
// Account, list, display mode

void TLInvestmentAccountsViewController::setSelectedAccount(const ObjectPtr& object)
{
    // An object of another kind becomes null here. The base class and account_ then have no
    // account, while the child controllers keep the one they had.
    auto account = std::dynamic_pointer_cast<InvestmentAccount>(object);
    TLAccountsViewController::setSelectedAccount(account);
    account_ = account;
    if (account) {
        summary_->setAccount(account);
        portfolio_->setAccount(account);
        panel1_->setAccount(account);
        panel2_->setAccount(account);
    }
    // The holdings stand in for the help in portfolio mode.
    if (account && displayMode_ == Portfolio)
        hideHelp();
    updateLastRefreshLabel();
    // Runs after the base class has handled the selection, so this screen's rule for the top bar
    // is the one that stands.
    updateTopBarButtonsVisibility();
}

void TLInvestmentAccountsViewController::setUpTable(int tableType)
{
    TLAccountsViewController::setUpTable(tableType);
    // The lower area exists only after buildInvestmentViews; a call before that leaves the placing
    // to it.
    if (!lowerArea_)
        return;
    // The base class puts the list where its own layout wants it. It is taken out here so that
    // setDisplayMode can place it in the lower area, or leave it out in portfolio mode.
    if (auto* list = transactionsTableViewController(); list && list->isViewLoaded())
        list->view()->removeFromSuperview();
    const int mode = displayMode_;
    displayMode_ = -1;
    // A negative mode means that none has been chosen yet, and the stored one is used; otherwise
    // the current choice survives the new table.
    setDisplayMode(mode < 0 ? loadDisplayMode() : mode);
}

// Callers that ask for the table get the list that is on screen, so in portfolio mode this is the
// holdings table.
View* TLInvestmentAccountsViewController::transactionsTable() const
{
    if (displayMode_ == Portfolio && portfolio_)
        return portfolio_->tableView();
    return TLAccountsViewController::transactionsTable();
}

void TLInvestmentAccountsViewController::placeLowerView()
{
    if (!lowerArea_)
        return;
    View* trades = transactionsTableViewController() ? transactionsTableViewController()->view() : nullptr;
    View* holdings = portfolio_ ? portfolio_->view() : nullptr;
    // With no mode set, or before the wanted list exists, nothing is placed and the area stays as
    // it is. Repeated calls are harmless to the layout, which matters because one mode change
    // comes through here twice.
    View* in = displayMode_ == Trades ? trades : displayMode_ == Portfolio ? holdings : nullptr;
    View* out = in == trades ? holdings : trades;
    if (!in)
        return;
    if (out && out->superview() == lowerArea_)
        out->removeFromSuperview();
    // A view outside the area does not follow its resizing, so the frame is set again on every
    // placing.
    in->setFrame(lowerArea_->bounds());
    in->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    // Goes beneath the first subview to stay behind the empty-list labels; an empty area has no
    // such neighbour, hence the null.
    if (in->superview() != lowerArea_)
        lowerArea_->addSubview(in, View::Order::Below, lowerArea_->subviews().empty() ? nullptr : lowerArea_->subviews().front());
    in->setHidden(false);
}

int TLInvestmentAccountsViewController::loadDisplayMode()
{
    const int stored = TLDefaultsStorage::loadInvestmentAccountDisplayMode();
    // Whatever is stored other than Trades opens the portfolio, a value outside the known modes
    // included.
    return stored == Trades ? Trades : Portfolio;
}

void TLInvestmentAccountsViewController::saveDisplayMode()
{
    // One value serves the whole screen: no account is passed, so switching accounts keeps the
    // mode.
    TLDefaultsStorage::saveInvestmentAccountDisplayMode(displayMode_);
}

void TLInvestmentAccountsViewController::onPortfolioAndTradesModeChanged(int segment)
{
    setDisplayMode(segment == 0 ? Portfolio : Trades);
}

void TLInvestmentAccountsViewController::setDisplayMode(int mode)
{
    // An unknown mode changes and stores nothing; it only sets the two buttons back to the mode in
    // force.
    if (mode != Portfolio && mode != Trades) {
        portfolioButton_->setState(displayMode_ == Portfolio ? Button::On : Button::Off);
        tradesButton_->setState(displayMode_ == Trades ? Button::On : Button::Off);
        return;
    }
    portfolioButton_->setState(mode == Portfolio ? Button::On : Button::Off);
    tradesButton_->setState(mode == Trades ? Button::On : Button::Off);
    // Set before placeLowerView and updateTopBarButtonsVisibility, since both read the member and
    // not the argument.
    displayMode_ = mode;
    placeLowerView();
    // The messages belong to the trades, so portfolio mode hides them. In trades mode each returns
    // only if the last search result called for it, as remembered in its flag.
    if (TextField* l = emptySearchMessageLabel())
        l->setHidden(mode == Portfolio || !emptySearchMessageLabelVisible_);
    if (TextField* l = emptyFilterMessageLabel())
        l->setHidden(mode == Portfolio || !emptyFilterMessageLabelVisible_);
    updateTopBarButtonsVisibility();
    saveDisplayMode();
}

void TLInvestmentAccountsViewController::updateTopBarButtonsVisibility()
{
    placeLowerView();
    TLTopBarViewController* top = topBar();
    if (!top)
        return;
    const bool trades = displayMode_ == Trades;
    // Filter, sort, view and search controls act on the trades, so they go with them. The
    // reconcile button is only ever switched off here; showing it is left to other code.
    top->setFilterButtonShow(trades);
    top->setSortButtonShow(trades);
    top->setListViewButtonShow(trades);
    top->setTableViewButtonShow(trades);
    top->setSearchFieldShow(trades);
    if (!trades)
        top->setAdvancedReconcileButtonShow(false);
}

void TLInvestmentAccountsViewController::transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController* list,
                                                                                         const std::vector<TransactionListRow>& rows,
                                                                                         bool isNoTransactionsToSearch,
                                                                                         bool isNoTransactionsInTimePeriod)
{
    TLAccountsViewController::transactionsTableViewControllerSearchResultChanged(list, rows, isNoTransactionsToSearch,
                                                                                 isNoTransactionsInTimePeriod);
    TextField* search = emptySearchMessageLabel();
    TextField* filter = emptyFilterMessageLabel();
    // The base class has just decided which message shows. That decision is recorded before
    // portfolio mode hides the labels; read afterwards, both flags would be false and the message
    // would not return with the trades.
    emptySearchMessageLabelVisible_ = search && !search->hidden();
    emptyFilterMessageLabelVisible_ = filter && !filter->hidden();
    if (displayMode_ == Portfolio) {
        if (search)
            search->setHidden(true);
        if (filter)
            filter->setHidden(true);
        // The holdings show even when the account has no trades to list.
        if (account_)
            hideHelp();
    }
}

// ---------------------------------------------------------------------------
// Prices

void TLInvestmentAccountsViewController::tapRepreshSharesPrices()
{
    if (!account_)
        return;
    // Counts the refreshes under way. After two clicks the first answer brings it from 2 to 1 and
    // returns, and the second brings it to 0 and restores the button. This relies on one
    // completion for each call.
    ++refreshes_;
    refreshButton_->setTitle(QString());
    refreshSpinner_->setHidden(false);
    refreshSpinner_->startAnimation();
    // Prices can arrive after the screen is closed, so the completion checks a guarded pointer
    // before it touches a member.
    QPointer<TLInvestmentAccountsViewController> self(this);
    account_->refreshHoldingsSharesPricesComplete([self] {
        if (!self)
            return;
        if (--self->refreshes_ > 0)
            return;
        self->refreshes_ = 0;
        self->refreshSpinner_->stopAnimation();
        self->refreshSpinner_->setHidden(true);
        self->refreshButton_->setTitle(QStringLiteral("\u21bb"));
        self->updateLastRefreshLabel();
    });
}

void TLInvestmentAccountsViewController::onAccountInfoChanged(const Notification& n)
{
    // The event is sent for other accounts too; only the one on display changes the label.
    if (account_ && n.object == std::static_pointer_cast<Object>(account_))
        updateLastRefreshLabel();
}

void TLInvestmentAccountsViewController::updateLastRefreshLabel()
{
    if (!lastUpdateLabel_)
        return;
    // No account, a deleted one and one never refreshed all read the same: the localised "none"
    // text takes the place of the date.
    const OptionalDate last = account_ && !account_->isDeleted() ? account_->lastUpdated() : std::nullopt;
    const QString when = last ? stringValue(*last) : LSTR(QStringLiteral("BTN_NONE"));
    lastUpdateLabel_->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_MARKET_VALUES_LAST_UPDATED_X")), {when}));
}

// ---------------------------------------------------------------------------
// Actions on a holding

void TLInvestmentAccountsViewController::holdingsTableViewControllerWantDelete(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h)
{
    // The tap methods take no argument and read selectedHolding_, so each of these delegate calls
    // has to store its holding first.
    selectedHolding_ = h;
    tapDeleteHolding();
}
void TLInvestmentAccountsViewController::holdingsTableViewControllerWantBuyMore(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h)
{
    selectedHolding_ = h;
    tapHoldingBuyMore();
}
void TLInvestmentAccountsViewController::holdingsTableViewControllerWantSell(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h)
{
    selectedHolding_ = h;
    tapHoldingSell();
}
void TLInvestmentAccountsViewController::holdingsTableViewControllerWantSetCostBasis(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h)
{
    selectedHolding_ = h;
    tapHoldingSetCostBasis();
}
void TLInvestmentAccountsViewController::holdingsTableViewControllerWantUpdatePriceManually(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h)
{
    selectedHolding_ = h;
    tapHoldingUpdatePriceManually();
}
void TLInvestmentAccountsViewController::holdingsTableViewControllerWantDetails(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h)
{
    selectedHolding_ = h;
    tapHoldingDetails();
}

void TLInvestmentAccountsViewController::tapDeleteHolding()
{
    // The answer comes later, when another holding may be selected. The callback therefore holds
    // this one itself, and it does not use the screen, which may be closed by then.
    auto holding = selectedHolding_;
    if (!holding)
        return;
    AccountsAlert alert;
    alert.messageKey = QStringLiteral("ALERT_HOW_TO_DELETE_SYMBOL");
    alert.message = fillPlaceholders(LSTR(alert.messageKey), {holding->symbol()});
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.otherKeys = {QStringLiteral("BTN_DELETE_FROM_PORTFOLIO_ONLY"), QStringLiteral("BTN_DELETE_PORTFOLIO_AND_TRADES")};
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    AccountsAlerts::show(alert, [holding](long index) {
        // The indexes follow the order of otherKeys: 1 deletes from the portfolio only, 2 deletes
        // the trades as well. Any other answer, cancelling included, does nothing.
        if (index != 1 && index != 2)
            return;
        auto* facade = TalloraManager::existingSharedManager();
        // Checked when the answer arrives, not when the question is asked: the user may have
        // signed out or the holding may have been deleted in between.
        if (!facade || holding->isDeleted())
            return;
        if (!facade->deleteInvestmentHolding(holding, index == 2))
            logMessage("General", LogLevel::Warning, "Investment holding %@: the deletion was not saved", holding->symbol());
    });
}

void TLInvestmentAccountsViewController::tapHoldingBuyMore()
{
    openTradeWindow(TransactionsVC::InvestmentBuy);
}

void TLInvestmentAccountsViewController::tapHoldingSell()
{
    openTradeWindow(TransactionsVC::InvestmentSell);
}

// Buying and selling share this path and differ only in the kind passed. The window is handed over
// by move, so whoever presents it owns it from then on.
void TLInvestmentAccountsViewController::openTradeWindow(int kind)
{
    auto window = selectedHolding_ ? TransactionsVC::createWithInvestmentHolding(selectedHolding_, kind) : nullptr;
    if (!window)
        return;
    platform::ui::Window* over = isViewLoaded() ? view()->window() : nullptr;
    if (tradePresenter())
        tradePresenter()(std::move(window), over);
    else
        TransactionsVC::present(std::move(window), over);
}

void TLInvestmentAccountsViewController::presentSheet(std::unique_ptr<TLViewController> sheet)
{
    // The sheet before goes once its successor stands (it may still be closing).
    sheet_ = std::move(sheet);
    platform::ui::Window* over = isViewLoaded() ? view()->window() : nullptr;
    // A presenter gets a plain pointer here: the sheet stays owned by sheet_, unlike the trade
    // window, and lives until the next sheet replaces it or this screen goes.
    if (sheetPresenter())
        sheetPresenter()(sheet_.get(), over);
    else
        sheet_->showAboveWindow(over);
}

void TLInvestmentAccountsViewController::tapHoldingSetCostBasis()
{
    if (selectedHolding_)
        presentSheet(InvestmentHoldingSetCostBasisVC::createWithInvestmentHolding(selectedHolding_));
}

void TLInvestmentAccountsViewController::tapHoldingUpdatePriceManually()
{
    if (!selectedHolding_)
        return;
    auto sheet = InvestmentHoldingManualPricePerShareVC::createWithInvestmentHolding(selectedHolding_);
    // The delegate has to be set before the move, after which the local pointer is empty.
    sheet->setDelegate(this);
    presentSheet(std::move(sheet));
}

std::optional<QUrl> TLInvestmentAccountsViewController::quotePageAddress(const QString& symbol)
{
    const QString configured = platform::configurationValue(StocksHelper::kQuoteServiceURLKey).value_or(QString()).trimmed();
    if (configured.isEmpty() || symbol.trimmed().isEmpty())
        return std::nullopt;
    QUrl base(configured);
    const QString scheme = base.scheme().toLower();
    // A host given as a name yields a null address, so only a literal IP address is tested for
    // loopback; "localhost" is matched by name. Plain http is accepted for these alone, and any
    // other host needs https.
    const QHostAddress address(base.host());
    const bool loopback = base.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    if (base.host().isEmpty() || !(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopback)))
        return std::nullopt;
    // The symbol is one path segment: "/", "?", "#" and the like are encoded, never read as structure.
    QUrl url;
    // Only scheme, host and port are taken over. A path, query or user name in the configured
    // address does not reach the page's address, and a base without a port gives -1, which QUrl
    // reads as none.
    url.setScheme(scheme);
    url.setHost(base.host());
    url.setPort(base.port());
    // " brk/b " becomes "/quote/BRK%2FB". Strict mode keeps the encoding as written; the default
    // mode would encode the percent sign again and give "%252F".
    url.setPath(QStringLiteral("/quote/") + QString::fromLatin1(QUrl::toPercentEncoding(symbol.trimmed().toUpper())), QUrl::StrictMode);
    return url;
}

void TLInvestmentAccountsViewController::tapHoldingDetails()
{
    if (!selectedHolding_)
        return;
    const auto address = quotePageAddress(selectedHolding_->symbol());
    // Covers a service address that is not configured or not accepted as well as a blank symbol;
    // the user gets a message instead of an empty page.
    if (!address) {
        AccountsAlerts::inform(QStringLiteral("ALERT_NO_QUOTE_PAGE"), QStringLiteral("BTN_OK"));
        return;
    }
    if (quotePresenter()) {
        quotePresenter()(*address, isViewLoaded() ? view() : nullptr);
        return;
    }
    showQuotePage(*address);
}

void TLInvestmentAccountsViewController::showQuotePage(const QUrl& address)
{
    // Only one quote page is open at a time. Closing the earlier popover also deletes it, through
    // WA_DeleteOnClose, together with the web view that is its child.
    if (quotePopover_)
        quotePopover_->close();
    // A transient popover: a click outside closes it. The page may load from
    // its own origin only, in the web view's private profile.
    platform::web::NavigationPolicy policy;
    // Removing path, query and fragment leaves scheme, host and port, which is the form of an
    // origin.
    policy.allowedRemoteOrigins = {address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded)};
    policy.allowsNavigation = true;
    QWidget* anchor = isViewLoaded() ? view() : nullptr;
    auto* popover = new QWidget(anchor, Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->resize(700, 500);
    auto* web = new platform::web::WebView(policy, popover);
    web->setGeometry(0, 0, 700, 500);
    // Centred across the screen's view, 40 below its top: a view 1000 wide gives x = 150, and one
    // narrower than 700 gives 0 instead of a negative offset.
    if (anchor)
        popover->move(anchor->mapToGlobal(QPoint(std::max(0, (anchor->width() - 700) / 2), 40)));
    web->loadUrl(address);
    popover->show();
    quotePopover_ = popover;
}
