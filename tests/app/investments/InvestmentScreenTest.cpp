// The investment account screen on the real facade: registration in place of
// the empty section screen, the holdings rows (filter, order, texts, the
// Details button turning into Update price), the options popover on the
// injected clock, the info panels and their menu, the stored display mode,
// the two sheets, deleting a holding both ways, the quote page address, and
// the summary chart's series and coalesced reloads.
#include "InvestmentScreenFixture.h"

#include "app/accounts/investments/InvestmentHoldingManualPricePerShareVC.h"
#include "app/accounts/investments/InvestmentHoldingSetCostBasisVC.h"
#include "app/accounts/investments/InvestmentSharesPricesChartView.h"
#include "app/accounts/investments/TLInvestmentAccountInfoPanelController.h"
#include "app/accounts/investments/TLInvestmentAccountSummaryVC.h"
#include "app/reports/charts/ChartPreludes.h"
#include "app/toolkit/LocaleScope.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "app/transactions/fields/DateEntryControl.h"
#include "app/shell/TLContentBaseViewController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDefaultsStorage.h"
#include "core/investments/InvestmentPrices.h"
#include "core/investments/QuoteServiceFake.h"
#include "core/manager/TransactionsBalanceResults.h"
#include "core/model/AppSettings.h"
#include "support/OperationFieldsBuilder.h"
#include "platform/foundation/Configuration.h"
#include "platform/web/WebView.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThreadPool>

namespace {

class InvestmentScreenTest : public InvestmentScreenFixture {
protected:
    std::unique_ptr<TLInvestmentAccountsViewController> openScreen()
    {
        auto screen = std::make_unique<TLInvestmentAccountsViewController>();
        screen->setSelectedAccount(account);
        return screen;
    }
    // The holding's history is known and regular: its row offers the quote page.
    static void pricedOnline(const std::shared_ptr<InvestmentHolding>& h)
    {
        h->setIsHistoricalPricesPerShareAvailableOnline(true);
        h->setIsHistoricalPricesPerShareConsistent(true);
    }
};

TEST_F(InvestmentScreenTest, AnInvestmentAccountGetsItsOwnScreen)
{
    TLInvestmentAccountsViewController::registerInAccountsSection();
    auto screen = SectionScreens::create(QStringLiteral("TLInvestmentAccountsViewController"), QStringLiteral("SECTION_INVESTMENTS"));
    SectionScreens::unregisterScreen(QStringLiteral("TLInvestmentAccountsViewController"));
    auto* investment = qobject_cast<TLInvestmentAccountsViewController*>(screen.get());
    ASSERT_NE(investment, nullptr);
    investment->setSelectedAccount(account);
    EXPECT_EQ(investment->portfolioVC()->account(), account);
    EXPECT_EQ(investment->accountSummaryVC()->account(), account);
    // Anything but an investment account clears the account.
    auto cash = testsupport::AccountEntry().name(QStringLiteral("Cash")).currency(QStringLiteral("USD")).openingBalance(10).createCash(*facade, user);
    investment->setSelectedAccount(cash);
    EXPECT_EQ(investment->selectedAccount(), nullptr);
}

// The holdings list drives its own arrows, Return, Tab and Space; a menu's
// shortcut (Ctrl+Q) typed on the screen's first showing reaches the menu.
TEST_F(InvestmentScreenTest, MenuShortcutsReachTheMenuFromTheScreen)
{
    buy(QStringLiteral("ACME"), 10, 10);
    auto screen = openScreen();
    platform::ui::Window window(Rect(0, 0, 1100, 720));
    platform::ui::Menu bar;
    int quits = 0;
    {
        auto app = std::make_unique<platform::ui::MenuItem>(QStringLiteral("App"));
        app->setSubmenu(std::make_unique<platform::ui::Menu>(QStringLiteral("App")));
        platform::ui::MenuItem* quit = app->submenu()->addItemWithTitle(QStringLiteral("Quit"), QString(), QStringLiteral("q"));
        quit->setHandler([&quits](platform::ui::MenuItem*) { ++quits; });
        bar.addItem(std::move(app));
    }
    window.setMainMenu(&bar);
    View* v = screen->view();
    v->setFrame(window.contentView()->bounds());
    window.contentView()->addSubview(v);
    screen->viewWillAppear(false);
    window.makeKeyAndOrderFront();
    QTRY_VERIFY_WITH_TIMEOUT(window.widget()->isVisible(), 10000);
    QWidget* target = window.widget()->focusWidget() ? window.widget()->focusWidget() : window.widget();
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(quits, 1, 10000);
    // The screen keeps its view: out of the window before the window goes.
    window.setMainMenu(nullptr);
    v->removeFromSuperview();
    window.close();
}

TEST_F(InvestmentScreenTest, RowsListHoldingsWithSharesBySymbolWithTheirTexts)
{
    buy(QStringLiteral("MSFT"), 2, 10.1234);
    buy(QStringLiteral("aapl"), 1, 100);
    buy(QStringLiteral("IBM"), 3, 50);
    buy(QStringLiteral("ZERO"), 1, 5);
    facade->sellInvestmentsShares(account, QString(), QString(), QString(), QString(), QString(), Date(1700000000), QStringLiteral("ZERO"), 1, 5, 0);
    facade->sellInvestmentsShares(account, QString(), QString(), QString(), QString(), QString(), Date(1700000000), QStringLiteral("SHORT"), 5, 4, 0);
    auto screen = openScreen();
    auto* list = screen->portfolioVC();
    QStringList symbols;
    for (const auto& h : list->holdingsArray())
        symbols << h->symbol();
    EXPECT_EQ(symbols, (QStringList{QStringLiteral("AAPL"), QStringLiteral("IBM"), QStringLiteral("MSFT"), QStringLiteral("SHORT")}));

    TLInvestmentHoldingTableViewCell cell;
    auto msft = account->investmentHoldingForSymbol(QStringLiteral("MSFT"));
    pricedOnline(msft);
    cell.setInvestmentHolding(msft);
    EXPECT_EQ(cell.detailsTextField()->stringValue(), QStringLiteral("MSFT"));
    // Up to eight decimals of the price, the currency's two of the value; a change of 0 is "+0.00%" and green.
    EXPECT_TRUE(cell.subDetailsTextField()->stringValue().startsWith(QStringLiteral("2 shares, "))) << cell.subDetailsTextField()->stringValue().toStdString();
    EXPECT_TRUE(cell.subDetailsTextField()->stringValue().contains(QStringLiteral("10.1234"))) << cell.subDetailsTextField()->stringValue().toStdString();
    EXPECT_TRUE(cell.amountTextField()->stringValue().contains(QStringLiteral("20.25"))) << cell.amountTextField()->stringValue().toStdString();
    EXPECT_EQ(cell.percentsTextField()->stringValue(), QStringLiteral("+0.00%"));
    EXPECT_TRUE(cell.stripIsGreen());
    EXPECT_EQ(cell.detailsButton()->title(), QStringLiteral("Details"));
    // A price has at least the currency's decimals, more only when it has them.
    struct PriceCase {
        double price;
        const char* currency;
        const char* shown;
    } prices[] = {{12.5, "USD", "12.50"},     {12, "USD", "12.00"},       {10.1234, "USD", "10.1234"}, {0.12345678, "USD", "0.12345678"},
                  {1234.5, "USD", "1,234.50"}, {1500, "JPY", "1,500"},     {1500.25, "JPY", "1,500.25"}};
    for (const PriceCase& c : prices)
        EXPECT_EQ(TLInvestmentHoldingTableViewCell::pricePerShareText(c.price, QString::fromLatin1(c.currency)), QString::fromLatin1(c.shown))
            << c.price << " " << c.currency;
    msft->setPricePerShare(12.5);
    EXPECT_TRUE(cell.subDetailsTextField()->stringValue().contains(QStringLiteral("12.50 USD per share"))) << cell.subDetailsTextField()->stringValue().toStdString();
    // A loss: minus sign, red strip; the row follows the holding between rebuilds.
    msft->setPricePerShare(5);
    EXPECT_TRUE(cell.percentsTextField()->stringValue().startsWith(QLatin1Char('-'))) << cell.percentsTextField()->stringValue().toStdString();
    EXPECT_FALSE(cell.stripIsGreen());
    // Manual prices allowed: the second button asks for a price.
    msft->setIsHistoricalPricesPerShareAvailableOnline(false);
    EXPECT_EQ(cell.detailsButton()->title(), QStringLiteral("Update price"));
    // In a language with longer titles the buttons grow to them, from the
    // right edge, and stay clear of each other and of the figures.
    ASSERT_TRUE(StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("de")));
    cell.setInvestmentHolding(msft);
    {
        platform::ui::Button* details = cell.detailsButton();
        platform::ui::Button* options = cell.optionButton();
        EXPECT_EQ(details->title(), QStringLiteral("Kurs aktualisieren"));
        EXPECT_GE(details->width(), QFontMetricsF(details->font()).horizontalAdvance(details->title()) + 20);
        EXPECT_LE(details->x() + details->width(), cell.width() - 7.5);
        EXPECT_LE(options->x() + options->width(), details->x());
        EXPECT_LE(cell.amountTextField()->x() + cell.amountTextField()->width(), options->x());
    }
    StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("en"));
    cell.setInvestmentHolding(msft);
    EXPECT_EQ(cell.detailsButton()->title(), QStringLiteral("Update price"));
    struct Recorder : TLInvestmentHoldingTableViewCellDelegate {
        int details = 0, manual = 0;
        void holdingViewCellOnDetails(TLInvestmentHoldingTableViewCell*, platform::ui::Button*) override { ++details; }
        void holdingViewCellOnUpdatePriceManually(TLInvestmentHoldingTableViewCell*, platform::ui::Button*) override { ++manual; }
    } recorder;
    cell.setDelegate(&recorder);
    cell.doDetails();
    EXPECT_EQ(recorder.manual, 1);
    EXPECT_EQ(recorder.details, 0);
    // Given another holding, the row lets go of the first.
    cell.setInvestmentHolding(account->investmentHoldingForSymbol(QStringLiteral("IBM")));
    msft->setPricePerShare(7);
    EXPECT_EQ(cell.detailsTextField()->stringValue(), QStringLiteral("IBM"));
}

TEST_F(InvestmentScreenTest, HoldingEventsRebuildTheRowsEachAfterATenthOfASecond)
{
    auto screen = openScreen();
    auto* list = screen->portfolioVC();
    const int before = list->rebuildCount();
    buy(QStringLiteral("AAA"), 1, 1);
    buy(QStringLiteral("BBB"), 1, 1);
    EXPECT_TRUE(list->holdingsArray().empty());
    advance(0.11);
    EXPECT_EQ(list->holdingsArray().size(), 2u);
    EXPECT_GE(list->rebuildCount() - before, 2);

    // A new price rebuilds the rows too, but the same rows leave the table
    // as it is: the shown row follows its holding.
    auto aaa = account->investmentHoldingForSymbol(QStringLiteral("AAA"));
    const int reloads = list->tableReloadCount();
    const int rebuilds = list->rebuildCount();
    aaa->setPricePerShare(3);
    facade->postNotificationName(tallora_events::InvestmentHoldingChanged, aaa);
    advance(0.11);
    EXPECT_EQ(list->rebuildCount(), rebuilds + 1);
    EXPECT_EQ(list->tableReloadCount(), reloads);
    if (TLInvestmentHoldingTableViewCell* row = list->cellForRow(0)) {
        EXPECT_EQ(row->investmentHolding(), aaa);
        EXPECT_TRUE(row->amountTextField()->stringValue().contains(QStringLiteral("3.00")));
    }
    // A holding sold out leaves the rows.
    facade->sellInvestmentsShares(account, QString(), QString(), QString(), QString(), QString(), Date(1700000000), QStringLiteral("BBB"), 1, 1, 0);
    advance(0.11);
    EXPECT_EQ(list->holdingsArray().size(), 1u);
    EXPECT_EQ(list->tableReloadCount(), reloads + 1);
}

TEST_F(InvestmentScreenTest, OptionsToggleAndAChoiceReachesTheScreenLater)
{
    buy(QStringLiteral("AAA"), 4, 10);
    auto screen = openScreen();
    auto* list = screen->portfolioVC();
    TLInvestmentHoldingTableViewCell cell;
    cell.setInvestmentHolding(list->holdingsArray().front());
    list->holdingViewCellOnOptions(&cell, cell.optionButton());
    ASSERT_TRUE(list->optionsSelectPopover());
    list->holdingViewCellOnOptions(&cell, cell.optionButton());
    EXPECT_FALSE(list->optionsSelectPopover());

    list->holdingViewCellOnOptions(&cell, cell.optionButton());
    ASSERT_NE(list->optionsSelectController(), nullptr);
    list->optionalCustomValueDidSelected(TLInvestmentAccountHoldingsVC::Sell, list->optionsSelectController());
    EXPECT_FALSE(list->optionsSelectPopover());
    advance(0.3);
    EXPECT_TRUE(tradeWindows.empty());
    advance(0.06);
    ASSERT_EQ(tradeWindows.size(), 1u);
    EXPECT_EQ(tradeWindows.front()->type(), TransactionsVC::InvestmentSell);
    auto* sell = qobject_cast<InvestmentTransactionVC*>(tradeWindows.front()->formForKind(TransactionsVC::InvestmentSell));
    ASSERT_NE(sell, nullptr);
    EXPECT_EQ(sell->invSymbolBox()->text(), QStringLiteral("AAA"));
    EXPECT_EQ(screen->selectedHolding(), list->holdingsArray().front());
}

TEST_F(InvestmentScreenTest, PanelsShowTheirFigureAndTheMenuDisablesTheOtherOne)
{
    buy(QStringLiteral("AAA"), 10, 10);  // cash 900, holdings 100
    auto screen = openScreen();
    // Nothing stored yet: two different read-outs, never the same one twice.
    EXPECT_EQ(screen->panel1()->panel()->title(), QStringLiteral("Total value"));
    EXPECT_EQ(screen->panel2()->panel()->title(), QStringLiteral("Cash"));
    struct Case {
        int mode;
        const char* title;
        const char* value;
    };
    const Case cases[] = {{0, "Total value", "1,000.00"}, {1, "Total value", "1,000.00"}, {2, "Cash", "900.00"},
                          {3, "Portfolio value", "100.00"}, {4, "Change", "0.00%"},        {9, "Total value", "1,000.00"}};
    for (const Case& c : cases) {
        screen->panel1()->setPanelMode(c.mode);
        EXPECT_EQ(screen->panel1()->panel()->title(), QLatin1String(c.title)) << c.mode;
        EXPECT_TRUE(screen->panel1()->panel()->value().contains(QLatin1String(c.value))) << c.mode << " " << screen->panel1()->panel()->value().toStdString();
    }
    // Never chosen: nothing marked.
    screen->panel1()->setPanelMode(0);
    EXPECT_FALSE(screen->panel1()->makeModeMenu()->selectedValue().isValid());

    facade->setInvestmentAccountPanel1Mode(2);
    auto menu = screen->panel2()->makeModeMenu();
    EXPECT_FALSE(menu->menuById(2) && menu->menuById(2)->isEnabled());
    EXPECT_TRUE(menu->menuById(3) && menu->menuById(3)->isEnabled());
    screen->panel2()->buttonsGroupControllerDidPressButton(menu.get(), 3, 2);
    EXPECT_EQ(user->appSettings()->investmentAccountPanel2Mode(), 3);
    EXPECT_EQ(screen->panel2()->panel()->title(), QStringLiteral("Portfolio value"));
    // A new screen takes the stored modes.
    auto next = openScreen();
    EXPECT_EQ(next->panel1()->panelMode(), 2);
    EXPECT_EQ(next->panel2()->panelMode(), 3);
}

TEST_F(InvestmentScreenTest, TheDisplayModeIsStoredAndDrivesTheLowerAreaAndTopBar)
{
    for (int stored : {2, -1, 7}) {
        TLDefaultsStorage::saveInvestmentAccountDisplayMode(stored);
        EXPECT_EQ(openScreen()->displayMode(), 0) << stored;
    }
    auto screen = openScreen();
    EXPECT_EQ(screen->portfolioVC()->view()->superview(), screen->bottomPortfolioAndTradesView());
    EXPECT_FALSE(screen->topBar()->searchFieldShow());
    screen->onPortfolioAndTradesModeChanged(1);
    EXPECT_EQ(TLDefaultsStorage::loadInvestmentAccountDisplayMode(), 1);
    EXPECT_EQ(screen->transactionsTableViewController()->view()->superview(), screen->bottomPortfolioAndTradesView());
    EXPECT_EQ(screen->portfolioVC()->view()->superview(), nullptr);
    EXPECT_TRUE(screen->topBar()->searchFieldShow());
    EXPECT_TRUE(screen->advancedReconcileButton()->hidden());
    EXPECT_EQ(openScreen()->displayMode(), 1);
    // In portfolio mode the trades' empty-state labels never show.
    screen->onPortfolioAndTradesModeChanged(0);
    EXPECT_TRUE(screen->emptySearchMessageLabel()->hidden());
    EXPECT_TRUE(screen->emptyFilterMessageLabel()->hidden());
}

TEST_F(InvestmentScreenTest, TheLastRefreshLabelSaysNoneUntilARefresh)
{
    auto screen = openScreen();
    EXPECT_EQ(screen->lastSharesPricesUpdateLabel()->stringValue(), QStringLiteral("Market values last updated: None"));
    account->setLastUpdated(Date(1700000000));
    facade->postNotificationName(tallora_events::AccountInfoChanged, account);
    EXPECT_NE(screen->lastSharesPricesUpdateLabel()->stringValue(), QStringLiteral("Market values last updated: None"));
    EXPECT_TRUE(screen->lastSharesPricesUpdateLabel()->stringValue().contains(QStringLiteral("2023"))) << screen->lastSharesPricesUpdateLabel()->stringValue().toStdString();
}

// A price update moves no running balance: the hidden trades list keeps the
// table it has instead of reading every trade again.
TEST_F(InvestmentScreenTest, APriceUpdateLeavesTheTradesBalancesAsTheyAre)
{
    buy(QStringLiteral("AAA"), 10, 12);
    auto screen = openScreen();
    auto* trades = screen->transactionsTableViewController();
    ASSERT_NE(trades, nullptr);
    facade->searchThreadsManager()->waitUntilIdle(5000);
    advance(0.35);
    testsupport::spinFor(5ms);
    const TransactionsBalanceResults* balances = trades->balances().get();
    ASSERT_NE(balances, nullptr);
    account->setLastUpdated(Date(1700000000));
    facade->postNotificationName(tallora_events::AccountInfoChanged, account);
    advance(0.35);
    testsupport::spinFor(5ms);
    EXPECT_EQ(trades->balances().get(), balances);
}

TEST_F(InvestmentScreenTest, SheetsRefuseWhatTheyCannotRecordAndSaveTheRest)
{
    buy(QStringLiteral("AAA"), 10, 12);
    auto holding = account->investmentHoldingForSymbol(QStringLiteral("AAA"));
    auto screen = openScreen();

    // An untouched price sheet is refused: a price of 0 would win the price choice.
    screen->holdingsTableViewControllerWantUpdatePriceManually(screen->portfolioVC(), holding);
    ASSERT_EQ(sheets.size(), 1u);
    auto* price = dynamic_cast<InvestmentHoldingManualPricePerShareVC*>(sheets.back());
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->validateFields().size(), 1u);
    price->tapDone();
    EXPECT_FALSE(price->isClosed());
    price->setPricePerShare(-3);
    EXPECT_EQ(price->validateFields().size(), 1u);
    price->setPricePerShare(15.5);
    price->setDate(Date::now());
    price->tapDone();
    EXPECT_TRUE(price->isClosed());
    const auto manual = holding->manualHistoricalPricesPerShare();
    ASSERT_EQ(manual.count(InvestmentPrices::dayKey(Date::now())), 1u);
    EXPECT_DOUBLE_EQ(manual.at(InvestmentPrices::dayKey(Date::now())), 15.5);
    EXPECT_DOUBLE_EQ(holding->pricePerShare(), 15.5);

    // Cost basis: nothing typed is refused; cancel changes nothing; a target is stored.
    screen->holdingsTableViewControllerWantSetCostBasis(screen->portfolioVC(), holding);
    auto* cost = dynamic_cast<InvestmentHoldingSetCostBasisVC*>(sheets.back());
    ASSERT_NE(cost, nullptr);
    cost->tapDone();
    EXPECT_FALSE(cost->isClosed());
    const double before = holding->costBasis();
    cost->setCostBasis(999);
    cost->tapCancel();
    EXPECT_DOUBLE_EQ(holding->costBasis(), before);
    screen->holdingsTableViewControllerWantSetCostBasis(screen->portfolioVC(), holding);
    cost = dynamic_cast<InvestmentHoldingSetCostBasisVC*>(sheets.back());
    cost->setCostBasis(150);
    cost->tapDone();
    EXPECT_TRUE(cost->isClosed());
    EXPECT_NEAR(holding->costBasis(), 150, 1e-9);
}

TEST_F(InvestmentScreenTest, DeletingAHoldingKeepsOrTakesItsTrades)
{
    buy(QStringLiteral("KEEP"), 1, 10);
    buy(QStringLiteral("GONE"), 1, 10);
    buy(QStringLiteral("STAY"), 1, 10);
    auto screen = openScreen();
    struct Case {
        const char* symbol;
        long answer;
        bool holdingLeft;
        size_t tradesLeft;
        const char* marketValue;  // the summary's, once the deletion is through
    };
    const Case cases[] = {{"STAY", 0, true, 3, "30.00"}, {"KEEP", 1, false, 3, "20.00"}, {"GONE", 2, false, 2, "10.00"}};
    for (const Case& c : cases) {
        auto holding = account->investmentHoldingForSymbol(QLatin1String(c.symbol));
        ASSERT_TRUE(holding) << c.symbol;
        screen->holdingsTableViewControllerWantDelete(screen->portfolioVC(), holding);
        ASSERT_FALSE(screenAlerts.empty());
        EXPECT_EQ(screenAlerts.back()->alert().messageKey, QStringLiteral("ALERT_HOW_TO_DELETE_SYMBOL"));
        EXPECT_TRUE(screenAlerts.back()->alert().message.contains(QLatin1String(c.symbol)));
        screenAlerts.back()->answer(c.answer);
        EXPECT_EQ(bool(account->investmentHoldingForSymbol(QLatin1String(c.symbol))), c.holdingLeft) << c.symbol;
        EXPECT_EQ(account->transactionsHistory<InvestmentTransaction>().size(), c.tradesLeft) << c.symbol;
        advance(0.02);
        EXPECT_EQ(screen->accountSummaryVC()->marketValueLabel()->stringValue(), QLatin1String(c.marketValue)) << c.symbol;
    }
}

TEST_F(InvestmentScreenTest, TheQuotePageAddressEncodesTheSymbolAndNeedsAConfiguredHost)
{
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, std::nullopt);
    EXPECT_FALSE(TLInvestmentAccountsViewController::quotePageAddress(QStringLiteral("AAPL")));
    buy(QStringLiteral("AAPL"), 1, 1);
    auto screen = openScreen();
    screen->holdingsTableViewControllerWantDetails(screen->portfolioVC(), account->investmentHoldingForSymbol(QStringLiteral("AAPL")));
    ASSERT_FALSE(screenAlerts.empty());
    EXPECT_EQ(screenAlerts.back()->alert().messageKey, QStringLiteral("ALERT_NO_QUOTE_PAGE"));

    struct Case {
        QString host, symbol;
        std::optional<QString> address;
    };
    const Case cases[] = {
        {QStringLiteral("https://quotes.example"), QStringLiteral("aapl"), QStringLiteral("https://quotes.example/quote/AAPL")},
        {QStringLiteral("https://quotes.example"), QStringLiteral("A/../B?x#y"), QStringLiteral("https://quotes.example/quote/A%2F..%2FB%3FX%23Y")},
        {QStringLiteral("http://127.0.0.1:8123"), QStringLiteral("BRK.B"), QStringLiteral("http://127.0.0.1:8123/quote/BRK.B")},
        {QStringLiteral("http://quotes.example"), QStringLiteral("AAPL"), std::nullopt},
        {QStringLiteral("file:///etc"), QStringLiteral("AAPL"), std::nullopt},
    };
    for (const Case& c : cases) {
        platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, c.host);
        const auto url = TLInvestmentAccountsViewController::quotePageAddress(c.symbol);
        EXPECT_EQ(url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt, c.address) << c.host.toStdString() << " " << c.symbol.toStdString();
    }
    QUrl shown;
    TLInvestmentAccountsViewController::setQuotePagePresenter([&](const QUrl& u, View*) { shown = u; });
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, QStringLiteral("https://quotes.example"));
    screen->holdingsTableViewControllerWantDetails(screen->portfolioVC(), account->investmentHoldingForSymbol(QStringLiteral("AAPL")));
    EXPECT_EQ(shown.toString(), QStringLiteral("https://quotes.example/quote/AAPL"));
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, std::nullopt);
}

StockInfoPtr day(double seconds, double price)
{
    auto q = std::make_shared<StockInfo>();
    q->setDate(Date(seconds));
    q->setLastTradeAvg(price);
    return q;
}

TEST_F(InvestmentScreenTest, TheChartSeriesFollowsTheLargestHoldingsAndManualPrices)
{
    // The worked example: AAPL on two days, VTI on the first.
    buy(QStringLiteral("AAPL"), 10, 100);
    buy(QStringLiteral("VTI"), 1, 50);
    auto aapl = account->investmentHoldingForSymbol(QStringLiteral("AAPL"));
    auto vti = account->investmentHoldingForSymbol(QStringLiteral("VTI"));
    pricedOnline(aapl);
    pricedOnline(vti);
    const double t1 = 1700006400, t2 = 1700092800;
    QMap<QString, StockHistory> histories;
    histories.insert(QStringLiteral("AAPL"), {day(t1, 101.5), day(t2, 102)});
    histories.insert(QStringLiteral("VTI"), {day(t1, 49)});
    const auto charted = TLInvestmentAccountSummaryVC::chartedHoldings(*account);
    const QJsonArray series = TLInvestmentAccountSummaryVC::seriesFor(charted, histories, Date(1700200000));
    EXPECT_EQ(QString::fromUtf8(QJsonDocument(series).toJson(QJsonDocument::Compact)),
              QStringLiteral("[{\"data\":[[1700006400000,101.5],[1700092800000,102]],\"name\":\"AAPL\"},"
                             "{\"data\":[[1700006400000,49]],\"name\":\"VTI\"}]"));
    EXPECT_EQ(TLInvestmentAccountSummaryVC::seriesFor({}, histories, Date(1700200000)), QJsonArray());

    // Six holdings: the five largest by value; none without shares, however costly.
    for (const char* s : {"B1", "B2", "B3", "B4"})
        buy(QLatin1String(s), 1, 60);
    buy(QStringLiteral("NIL"), 1, 100000);
    facade->sellInvestmentsShares(account, QString(), QString(), QString(), QString(), QString(), Date(1700000000), QStringLiteral("NIL"), 1,
                                  100000, 0);
    account->investmentHoldingForSymbol(QStringLiteral("NIL"))->setPricePerShare(100000);
    QStringList top;
    for (const auto& h : TLInvestmentAccountSummaryVC::chartedHoldings(*account))
        top << h->symbol();
    EXPECT_EQ(top.size(), 5);
    EXPECT_EQ(top.front(), QStringLiteral("AAPL"));
    EXPECT_FALSE(top.contains(QStringLiteral("VTI")));
    EXPECT_FALSE(top.contains(QStringLiteral("NIL")));

    // A manual-price holding: its days up to now, spanning from the first history day to today;
    // one with only a future price is charted empty. A symbol of any text stays data.
    buy(QStringLiteral("O'NE\n</script>\u2028"), 1, 10);
    auto odd = account->investmentHoldingForSymbol(QStringLiteral("O'NE\n</script>\u2028"));
    ASSERT_TRUE(odd);
    odd->setManualHistoricalPricesPerShare({{Date(1700050000), 11.0}, {Date(1700150000), 12.0}, {Date(1800000000), 99.0}});
    odd->setPricePerShare(12.0);  // the manual price of the latest day up to now, as the screen applies it
    const Date now(1700200000);
    const QJsonArray manual = TLInvestmentAccountSummaryVC::seriesFor({aapl, odd}, histories, now);
    ASSERT_EQ(manual.size(), 2);
    const QJsonObject line = manual.at(1).toObject();
    EXPECT_EQ(line.value(QStringLiteral("name")).toString(), QStringLiteral("O'NE\n</SCRIPT>\u2028"));
    const QJsonArray points = line.value(QStringLiteral("data")).toArray();
    ASSERT_EQ(points.size(), 4);
    EXPECT_LE(points.at(0).toArray().at(0).toDouble(), t1 * 1000);
    EXPECT_GT(points.at(0).toArray().at(0).toDouble(), (t1 - 2 * 86400) * 1000);
    EXPECT_DOUBLE_EQ(points.at(0).toArray().at(1).toDouble(), 11.0);
    EXPECT_DOUBLE_EQ(points.at(3).toArray().at(1).toDouble(), 12.0);
    EXPECT_GE(points.at(3).toArray().at(0).toDouble(), (now.timeIntervalSince1970() - 2 * 86400) * 1000);
    // A trade after the last manual price (here a sale at 12.50) sets the
    // price the row shows: the line ends there, today, so the chart's axis
    // takes it in.
    odd->setPricePerShare(12.5);
    const QJsonArray traded = TLInvestmentAccountSummaryVC::seriesFor({odd}, {}, now).at(0).toObject().value(QStringLiteral("data")).toArray();
    ASSERT_EQ(traded.size(), 4);
    EXPECT_DOUBLE_EQ(traded.at(2).toArray().at(1).toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(traded.at(3).toArray().at(1).toDouble(), 12.5);
    odd->setManualHistoricalPricesPerShare({{Date(1800000000), 99.0}});
    const QJsonArray future = TLInvestmentAccountSummaryVC::seriesFor({odd}, {}, now);
    ASSERT_EQ(future.size(), 1);
    EXPECT_TRUE(future.at(0).toObject().value(QStringLiteral("data")).toArray().isEmpty());

    // The page gets the series as JSON data, which reads back whole, and
    // draws at the size of its panel.
    InvestmentSharesPricesChartView chart({0, 0, 620, 192});
    chart.setSeries(manual, QStringLiteral("USD"));
    const QJsonObject vars = ChartPrelude::parse(chart.preludeText());
    EXPECT_EQ(vars.value(QStringLiteral("demo_data")).toArray(), manual);
    EXPECT_EQ(vars.value(QStringLiteral("chartWidth")).toInt(), 620);
    EXPECT_EQ(vars.value(QStringLiteral("chartHeight")).toInt(), 192);
}

TEST_F(InvestmentScreenTest, SummaryLabelsAndCoalescedChartReloads)
{
    buy(QStringLiteral("AAA"), 10, 10);
    auto screen = openScreen();
    auto* summary = screen->accountSummaryVC();
    EXPECT_TRUE(summary->cashValueLabel()->stringValue().contains(QStringLiteral("900.00")));
    EXPECT_TRUE(summary->marketValueLabel()->stringValue().contains(QStringLiteral("100.00")));
    EXPECT_TRUE(summary->totalValueLabel()->stringValue().contains(QStringLiteral("1,000.00")));
    EXPECT_EQ(summary->changeTodayLabel()->stringValue(), QStringLiteral("0.00%"));
    EXPECT_EQ(summary->cashTitleLabel()->stringValue(), QStringLiteral("Cash:"));

    const int before = summary->chartReloadCount();
    auto holding = account->investmentHoldingForSymbol(QStringLiteral("AAA"));
    for (int i = 0; i < 5; ++i)
        facade->postNotificationName(tallora_events::InvestmentHoldingChanged, holding);
    facade->postNotificationName(tallora_events::TransactionCreated, holding);
    EXPECT_TRUE(summary->chartViewUpdateAlreadyScheduled());
    advance(0.29);
    EXPECT_EQ(summary->chartReloadCount(), before);
    advance(0.02);
    EXPECT_EQ(summary->chartReloadCount(), before + 1);
    EXPECT_FALSE(summary->chartViewUpdateAlreadyScheduled());
    // Events that are not about holdings refresh the labels only.
    facade->postNotificationName(tallora_events::TransactionChanged, holding);
    advance(1);
    EXPECT_EQ(summary->chartReloadCount(), before + 1);
    // A gain shows in green with an arrow.
    holding->setPricePerShare(11.5);
    summary->reloadData(nullptr);
    EXPECT_EQ(summary->changeTodayLabel()->stringValue(), QStringLiteral("15.00%\u2191"));
}

TEST_F(InvestmentScreenTest, TheChartFollowsAPriceSourceAsTheQuoteServiceAnswers)
{
    // The service has no history of AAA yet: the holding takes manual
    // prices (the buy's own price), and the chart draws its manual line.
    investments_test::QuoteServiceFake server;
    buy(QStringLiteral("AAA"), 10, 10);
    auto holding = account->investmentHoldingForSymbol(QStringLiteral("AAA"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return holding->isHistoricalPricesPerShareAvailableOnline().has_value(); }, 5s));
    ASSERT_TRUE(holding->allowPricePerShareManualUpdate());
    auto screen = openScreen();
    auto* summary = screen->accountSummaryVC();
    auto line = [&] { return summary->chartView()->series().at(0).toObject().value(QStringLiteral("data")).toArray(); };
    ASSERT_TRUE(testsupport::spinUntil([&] { return summary->chartView()->series().size() == 1; }, 5s));
    ASSERT_FALSE(line().isEmpty());
    EXPECT_DOUBLE_EQ(line().at(0).toArray().at(1).toDouble(), 10.0);
    const int before = summary->chartReloadCount();

    // Its daily closes appear; the hourly recheck's answer turns the holding
    // to them with no holding event, and the chart follows 0.3 s later.
    QByteArray rows;
    const QDate today = QDateTime::currentDateTimeUtc().date();
    for (int d = 30; d >= 1; --d)
        rows += today.addDays(-d).toString(Qt::ISODate).toLatin1() + ",1,1,1," + QByteArray::number(20 + d) + ",1,100\n";
    server.setHistory(QStringLiteral("AAA"), rows);
    HoldingsRegistry::resetRecheckLog();
    holding->recheckPricePerShareAvailableOnline();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !holding->allowPricePerShareManualUpdate(); }, 5s));
    EXPECT_TRUE(summary->chartViewUpdateAlreadyScheduled());
    advance(0.31);
    EXPECT_EQ(summary->chartReloadCount(), before + 1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return line().size() == 30; }, 5s));
    EXPECT_DOUBLE_EQ(line().at(0).toArray().at(1).toDouble(), 50.0);

    // The flags set again to what they are change nothing.
    holding->setIsHistoricalPricesPerShareAvailableOnline(true);
    holding->setIsHistoricalPricesPerShareConsistent(true);
    EXPECT_FALSE(summary->chartViewUpdateAlreadyScheduled());
    // A holding pushed out of the five charted is no longer followed.
    for (int i = 0; i < 5; ++i)
        buy(QStringLiteral("BIG%1").arg(i), 100, 100);
    advance(0.31);
    const int settled = summary->chartReloadCount();
    holding->setIsHistoricalPricesPerShareAvailableOnline(false);
    EXPECT_TRUE(holding->allowPricePerShareManualUpdate());
    EXPECT_FALSE(summary->chartViewUpdateAlreadyScheduled());
    advance(1);
    EXPECT_EQ(summary->chartReloadCount(), settled);
    // The new holdings' rechecks still ask the service on workers: they end
    // before it goes, or a request cut off with it is never answered.
    EXPECT_TRUE(testsupport::spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 10s));
}

} // namespace

namespace {

TEST(QuotePagePolicy, OnlyTheQuoteHostsOriginIsReached)
{
    platform::web::NavigationPolicy policy;
    policy.allowedRemoteOrigins = {QStringLiteral("https://quotes.example"), QStringLiteral("http://127.0.0.1:8123")};
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://quotes.example/quote/AAPL", true},
        {"https://QUOTES.example/static/app.js", true},
        {"http://quotes.example/quote/AAPL", false},
        {"https://quotes.example:444/quote/AAPL", false},
        {"https://user@quotes.example/quote/AAPL", false},
        {"https://ads.example/pixel.gif", false},
        {"http://127.0.0.1:8123/quote/AAPL", true},
        {"http://127.0.0.1:9999/quote/AAPL", false},
        {"file:///etc/passwd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy.allowsUrl(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

} // namespace

namespace {

// One date, 28 December 2026 at 16:04 local time, as each place of the
// investment screen and its forms writes it, in two locales: the last
// refresh in the medium date and short time styles; the date entries of the
// trade form and the price sheet in the short styles of the same formatter,
// the year in four digits; the date controls of the other forms (budgets,
// reports) in the same order and separator.
TEST_F(InvestmentScreenTest, EachPlaceWritesADateInItsOwnStyle)
{
    const Date day(double(QDateTime(QDate(2026, 12, 28), QTime(16, 4)).toSecsSinceEpoch()));
    struct Case {
        const char* locale;
        const char* lastRefresh;
        const char* tradeDateAndTime;
        const char* sheetDate;
        const char* dateControl;
    };
    const Case cases[] = {
        {"en_US", "Market values last updated: Dec 28, 2026, 4:04\u202fPM", "12/28/2026, 4:04\u202fPM", "12/28/2026", "12/28/2026"},
        {"de_DE", "Market values last updated: 28.12.2026, 16:04", "28.12.2026, 16:04", "28.12.2026", "28.12.2026"},
    };
    buy(QStringLiteral("DAY"), 1, 1);
    for (const Case& c : cases) {
        LocaleScope scope(QString::fromLatin1(c.locale));
        auto screen = openScreen();
        account->setLastUpdated(day);
        facade->postNotificationName(tallora_events::AccountInfoChanged, account);
        EXPECT_EQ(screen->lastSharesPricesUpdateLabel()->stringValue(), QString::fromUtf8(c.lastRefresh)) << c.locale;

        auto* trade = openTrade(TransactionsVC::InvestmentBuy);
        ASSERT_NE(trade, nullptr);
        trade->invDateBox()->setShowDate(true);
        trade->invDateBox()->setShowTime(true);
        trade->invDateBox()->setDate(day);
        EXPECT_EQ(trade->invDateBox()->transactionDateButton()->qtEditor()->text(), QString::fromUtf8(c.tradeDateAndTime)) << c.locale;

        auto sheet = InvestmentHoldingManualPricePerShareVC::createWithInvestmentHolding(account->investmentHoldingForSymbol(QStringLiteral("DAY")));
        sheet->setDate(day);
        EXPECT_EQ(sheet->dateField()->transactionDateButton()->qtEditor()->text(), QString::fromUtf8(c.sheetDate)) << c.locale;

        CustomDateControl control;
        control.setDate(day);
        const QString shown = control.segmentText(0) + control.separatorText() + control.segmentText(1) + control.separatorText() + control.segmentText(2);
        EXPECT_EQ(shown, QString::fromUtf8(c.dateControl)) << c.locale;
    }
}

} // namespace
