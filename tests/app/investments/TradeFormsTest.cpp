// The buy and sell forms on the real facade: the shares x price rules, the
// price typed in either entry style, the sale's list of held symbols, the
// checks before a save, the symbol lookup (at once from the cache, later from
// the quote server on 127.0.0.1, a late answer for an earlier symbol
// dropped), what a symbol without a quote leaves, edits that keep their
// account, a refused save that keeps the form open, and the Tab walk.
#include "InvestmentScreenFixture.h"

#include "app/accounts/investments/InvestmentHoldingManualPricePerShareVC.h"
#include "core/investments/StocksHelper.h"
#include "core/model/InvestmentEntities.h"

#include "core/investments/QuoteServiceFake.h"
#include "app/transactions/fields/FieldControls.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QAbstractButton>
#include <functional>
#include <map>

namespace {

using investments_test::FakeQuote;
using investments_test::PageMode;
using investments_test::QuoteServiceFake;

// Adds nothing of its own: the account, the facade, the list of open forms, the caught alerts and
// helpers such as openTrade, buy and typeSymbol are all inherited from the fixture.
class TradeFormsTest : public InvestmentScreenFixture {};

// Plays each case's steps in their order on a new form and compares only the end state. The order
// is the point: after 10 shares at 2.5 the total is 25, and typing 30 as the total then moves the
// price to 30 / 10 = 3.
TEST_F(TradeFormsTest, SharesPriceAndTotalFollowEachOther)
{
    struct Step {
        const char* field;  // "shares", "price", "total"
        std::optional<double> value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Both are dereferenced below without a check, so every row has to give a price and a
        // total.
        std::optional<double> price, total;
    };
    const Case cases[] = {
        {"shares then price give the total", {{"shares", 10}, {"price", 2.5}}, 2.5, 25},
        {"a total typed last changes the price", {{"shares", 10}, {"price", 2.5}, {"total", 30}}, 3, 30},
        {"a total without shares keeps the price", {{"price", 4}, {"total", 30}}, 4, 30},
        {"a total with 0 shares keeps the price", {{"shares", 0}, {"price", 4}, {"total", 30}}, 4, 30},
        {"eight decimals of a price", {{"shares", 3}, {"price", 0.12345678}}, 0.12345678, 0.37},
    };
    for (const Case& c : cases) {
        auto* form = openTrade(TransactionsVC::InvestmentBuy);
        ASSERT_NE(form, nullptr) << c.name;
        for (const Step& s : c.steps) {
            // A name other than "shares" or "price" falls through to the total box, so a misspelt
            // step would set the total without any complaint.
            TransactionAmountField* f = QLatin1String(s.field) == QLatin1String("shares")  ? form->invNumberOfSharesBox()
                                        : QLatin1String(s.field) == QLatin1String("price") ? form->invPricePerShareBox()
                                                                                           : form->invTotalPriceBox();
            f->setFromAmount(s.value);
        }
        // An empty box reads as -1, which no row expects, so it fails here. The tolerance is tight
        // enough that all eight decimals of 0.12345678 must survive.
        EXPECT_NEAR(form->invPricePerShareBox()->fromAmount().value_or(-1), *c.price, 1e-9) << c.name;
        // The total gets a little over half a cent of room: 3 x 0.12345678 is 0.37037034, and the
        // row expects 0.37.
        EXPECT_NEAR(form->invTotalPriceBox()->fromAmount().value_or(-1), *c.total, 0.006) << c.name;
    }
}

TEST_F(TradeFormsTest, SaveChecksTheFieldsAndBooksTotalOverShares)
{
    struct Case {
        const char* name;
        QString symbol;
        std::optional<double> shares, price;
        // Serves two checks: whether the form reports a save, and whether the account then has a
        // holding for the symbol.
        bool saves;
    };
    // The rows share one account, so their order matters. The refused AAPL rows must come before
    // the purchase, or the check for a missing holding would find the one that the purchase made.
    const Case cases[] = {
        {"no symbol", QString(), 10, 5, false},
        {"no shares", QStringLiteral("AAPL"), std::nullopt, 5, false},
        {"zero shares", QStringLiteral("AAPL"), 0, 5, false},
        {"a price of 0 is a gift of shares", QStringLiteral("GIFT"), 10, 0, true},
        {"a purchase", QStringLiteral("AAPL"), 10, 5, true},
    };
    for (const Case& c : cases) {
        auto* form = openTrade(TransactionsVC::InvestmentBuy);
        form->invSymbolBox()->setText(c.symbol);
        form->invNumberOfSharesBox()->setFromAmount(c.shares);
        form->invPricePerShareBox()->setFromAmount(c.price);
        form->invCommissionBox()->setFromAmount(1.0);
        form->tapDone(0);
        EXPECT_EQ(form->hasSaved(), c.saves) << c.name;
        // The row without a symbol looks up "-" instead, a symbol that no row books, so the
        // expected answer is again no holding.
        EXPECT_EQ(bool(account->investmentHoldingForSymbol(c.symbol.isEmpty() ? QStringLiteral("-") : c.symbol)), c.saves) << c.name;
    }
    // 10 at 5 with a commission of 1 costs 51.
    auto holding = account->investmentHoldingForSymbol(QStringLiteral("AAPL"));
    ASSERT_TRUE(holding);
    // A single transaction also shows that the two refused AAPL rows left nothing behind.
    ASSERT_EQ(holding->investmentTransactions().size(), 1u);
    // Money spent is booked as a negative amount: -(10 x 5 + 1).
    EXPECT_DOUBLE_EQ(holding->investmentTransactions().front()->amount(), -51.0);
    EXPECT_DOUBLE_EQ(holding->numberOfShares(), 10.0);

    // The price booked is total / shares as typed: a total typed last wins.
    auto* sell = openTrade(TransactionsVC::InvestmentSell);
    sell->invSymbolBox()->setText(QStringLiteral("AAPL"));
    sell->invNumberOfSharesBox()->setFromAmount(4.0);
    sell->invPricePerShareBox()->setFromAmount(6.0);
    // At 4 shares and 6 a share the total stood at 24. Typing 30 over it makes the price 30 / 4 =
    // 7.5, which the request must carry in place of the 6 typed before.
    sell->invTotalPriceBox()->setFromAmount(30.0);
    sell->tapDone(0);
    ASSERT_TRUE(sell->lastTradeRequest());
    EXPECT_DOUBLE_EQ(sell->lastTradeRequest()->pricePerShare, 7.5);
    // The holding was fetched before the sale and still shows the new count, 10 - 4 = 6, so the
    // sale changes this same object and not a copy.
    EXPECT_DOUBLE_EQ(holding->numberOfShares(), 6.0);
    EXPECT_EQ(account->transactionsHistory<InvestmentSellTransaction>().size(), 1u);
}

TEST_F(TradeFormsTest, AHoldingFillsTheFormAndAnEditKeepsItsAccount)
{
    // 10 shares at 20 with a commission of 2. The edit further down expects these to come back as
    // a total of 200 and a separate commission of 2.
    auto trade = buy(QStringLiteral("MSFT"), 10, 20, 2);
    auto holding = account->investmentHoldingForSymbol(QStringLiteral("MSFT"));
    ASSERT_TRUE(trade && holding);
    holding->setHoldingType(QStringLiteral("Custom type"));

    // Keep the window in a local for as long as its form is used: formForKind hands out a plain
    // pointer into it.
    auto window = TransactionsVC::createWithInvestmentHolding(holding, TransactionsVC::InvestmentSell);
    auto* sell = qobject_cast<InvestmentTransactionVC*>(window->formForKind(TransactionsVC::InvestmentSell));
    ASSERT_NE(sell, nullptr);
    EXPECT_EQ(sell->invSymbolBox()->text(), QStringLiteral("MSFT"));
    // A sale opened from a holding starts with the whole count, as if everything were to be sold.
    EXPECT_DOUBLE_EQ(sell->invNumberOfSharesBox()->fromAmount().value_or(0), 10.0);
    EXPECT_EQ(sell->invHoldingTypeBox()->selectedValue().value_or(QString()), QStringLiteral("Custom type"));

    // A holding without shares leaves the count empty.
    holding->setNumberOfShares(0);
    auto empty = TransactionsVC::createWithInvestmentHolding(holding, TransactionsVC::InvestmentSell);
    auto* emptySell = qobject_cast<InvestmentTransactionVC*>(empty->formForKind(TransactionsVC::InvestmentSell));
    // Looks at the text and not at the amount, so that a shown 0 would fail as well as any other
    // number.
    EXPECT_TRUE(emptySell->invNumberOfSharesBox()->fromAmountField()->stringValue().isEmpty());
    // Undoes the zero set by hand above. The trade of 10 shares is still in the holding, and the
    // edit below relies on the count agreeing with it.
    holding->setNumberOfShares(10);

    // The edit shows shares x price without the commission and books in the trade's own account.
    auto other = facade->createInvestmentAccountForUser(user, QStringLiteral("Other"), QString(), 0, Date(1690000000), QStringLiteral("USD"),
                                                        -1, true, false, true, QString(), {});
    // Opens the window on the other account on purpose and only then hands it the trade. If the
    // form booked by its window's account, the edit would land in the wrong place, which the last
    // check of this test would show.
    forms.push_back(TransactionsVC::createWithAccount(other, false, TransactionsVC::InvestmentBuy));
    forms.back()->setTransactionToEdit(trade);
    auto* edit = qobject_cast<InvestmentTransactionVC*>(forms.back()->formForKind(TransactionsVC::InvestmentBuy));
    edit->setParent(&parent);
    EXPECT_DOUBLE_EQ(edit->invTotalPriceBox()->fromAmount().value_or(0), 200.0);
    EXPECT_DOUBLE_EQ(edit->invCommissionBox()->fromAmount().value_or(0), 2.0);
    edit->invNumberOfSharesBox()->setFromAmount(15.0);
    edit->tapDone(0);
    ASSERT_TRUE(edit->hasSaved());
    // Compares the account objects themselves, so an equal-looking account would not pass.
    EXPECT_EQ(edit->lastTradeRequest()->account, account);
    // The edit replaces the old count instead of adding to it: 10 becomes 15, not 25.
    EXPECT_DOUBLE_EQ(holding->numberOfShares(), 15.0);
    // The trade is changed in place. An edit that deleted it and booked a new one would leave this
    // pointer on a deleted object.
    EXPECT_FALSE(trade->isDeleted());
    EXPECT_TRUE(other->investmentHoldings().empty());
}

TEST_F(TradeFormsTest, ACachedQuoteFillsAtOnceAndAHeldSymbolKeepsItsOwnTexts)
{
    // The quote has to be in the cache before the symbol is typed, since the checks below come
    // straight after the typing, with no wait for an answer.
    cacheQuote(QStringLiteral("IBM"), 140.0, QStringLiteral("International Business"));
    auto* form = openTrade(TransactionsVC::InvestmentBuy);
    // The shares go in first, so that the price from the quote has a count to work with and gives
    // a total of 2 x 140 = 280.
    form->invNumberOfSharesBox()->setFromAmount(2.0);
    // Typed in small letters: the box turns them into capitals, and the cached quote is found
    // under IBM.
    typeSymbol(form, QStringLiteral("ibm"));
    EXPECT_EQ(form->invSymbolBox()->text(), QStringLiteral("IBM"));
    EXPECT_DOUBLE_EQ(form->invPricePerShareBox()->fromAmount().value_or(0), 140.0);
    EXPECT_DOUBLE_EQ(form->invTotalPriceBox()->fromAmount().value_or(0), 280.0);
    EXPECT_EQ(form->invDescriptionBox()->text(), QStringLiteral("International Business"));

    buy(QStringLiteral("IBM"), 1, 100);
    auto held = account->investmentHoldingForSymbol(QStringLiteral("IBM"));
    // These texts differ from the cached "International Business", so the second form shows which
    // source wins once the symbol is held.
    held->setDesc(QStringLiteral("My IBM"));
    held->setAssetClass(QStringLiteral("Tech"));
    auto* again = openTrade(TransactionsVC::InvestmentBuy);
    typeSymbol(again, QStringLiteral("IBM"));
    EXPECT_EQ(again->invDescriptionBox()->text(), QStringLiteral("My IBM"));
    EXPECT_EQ(again->invAssetClassBox()->text(), QStringLiteral("Tech"));
}

TEST_F(TradeFormsTest, ALateAnswerForAnEarlierSymbolIsDroppedAndNoQuoteKeepsATypedPrice)
{
    QuoteServiceFake server;
    // AAA and BBB get different prices and names, so the form's fields tell whose answer was
    // taken.
    server.pages.insert(QStringLiteral("AAA"), {PageMode::Present, FakeQuote{11.0, QStringLiteral("USD"), 1700000000, QStringLiteral("Triple A")}});
    server.pages.insert(QStringLiteral("BBB"), {PageMode::Present, FakeQuote{22.0, QStringLiteral("USD"), 1700000000, QStringLiteral("Double B")}});

    auto* form = openTrade(TransactionsVC::InvestmentBuy);
    // With one share the total equals the price, which keeps the last total check of this form
    // simple.
    form->invNumberOfSharesBox()->setFromAmount(1.0);
    typeSymbol(form, QStringLiteral("AAA"));
    typeSymbol(form, QStringLiteral("BBB"));
    // An empty pending symbol means that the form waits for no answer any more. Spinning keeps the
    // event loop running so the answers can arrive, and gives up after 5 seconds.
    ASSERT_TRUE(testsupport::spinUntil([&] { return form->pendingQuoteSymbol().isEmpty(); }, 5s));
    // Both answers came; only the one for the symbol still typed counts.
    testsupport::spinFor(100ms);
    EXPECT_DOUBLE_EQ(form->invPricePerShareBox()->fromAmount().value_or(0), 22.0);
    EXPECT_EQ(form->invDescriptionBox()->text(), QStringLiteral("Double B"));

    // A symbol the service does not know clears what the quote filled in...
    typeSymbol(form, QStringLiteral("NOPE"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return form->pendingQuoteSymbol().isEmpty(); }, 5s));
    // The price goes back to a real 0 and not to an empty box, which would read as -1 here.
    EXPECT_DOUBLE_EQ(form->invPricePerShareBox()->fromAmount().value_or(-1), 0.0);
    EXPECT_TRUE(form->invDescriptionBox()->text().isEmpty());
    // ...but never a price the user typed.
    form->invPricePerShareBox()->setFromAmount(3.5);
    // A second unknown symbol makes the form look up again. This time the price in the box came
    // from setFromAmount and not from a quote, so it stays, and the total stays at 1 x 3.5.
    typeSymbol(form, QStringLiteral("NOPE2"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return form->pendingQuoteSymbol().isEmpty(); }, 5s));
    EXPECT_DOUBLE_EQ(form->invPricePerShareBox()->fromAmount().value_or(0), 3.5);
    EXPECT_DOUBLE_EQ(form->invTotalPriceBox()->fromAmount().value_or(0), 3.5);

    // A form that goes before its answer arrives is not touched by it.
    auto* gone = openTrade(TransactionsVC::InvestmentBuy);
    typeSymbol(gone, QStringLiteral("AAA"));
    // The list owns the window that openTrade made, so this destroys the form. The pointer gone is
    // dangling from here on and must not be used.
    forms.pop_back();
    testsupport::spinFor(300ms);
    // There is nothing left to compare: getting here after the event loop has run for a while,
    // without a crash, is the result.
    SUCCEED();
}

TEST_F(TradeFormsTest, ARefusedTradeKeepsTheFormOpenWithAnAlert)
{
    auto* form = openTrade(TransactionsVC::InvestmentBuy);
    form->invSymbolBox()->setText(QStringLiteral("AAPL"));
    form->invNumberOfSharesBox()->setFromAmount(1.0);
    form->invPricePerShareBox()->setFromAmount(1.0);
    // With no investments subsystem in place the trade cannot be booked, although every field is
    // filled correctly. It is put back right after the tap, so the second attempt finds it again.
    FacadeSubsystems::setInvestments(nullptr);
    form->tapDone(0);
    FacadeSubsystems::setInvestments(service);
    EXPECT_FALSE(form->hasSaved());
    EXPECT_TRUE(formAlerts.contains(QStringLiteral("ALERT_TRADE_NOT_SAVED")));
    // Dismissal after a save comes with a delay, as the same call at the end of the test shows.
    // Letting that time pass makes the 0 below mean that no dismissal was under way.
    advance(1);
    EXPECT_EQ(parent.dismissed, 0);
    // The same form saves once the library takes it.
    form->tapDone(0);
    EXPECT_TRUE(form->hasSaved());
    advance(1);
    EXPECT_EQ(parent.dismissed, 1);
}

} // namespace

namespace {

// The field or button a Tab walk stops at, by name.
QStringList tabWalk(InvestmentTransactionVC* form, bool back)
{
    // Keyed by the widget that really takes the keyboard focus, because that is what
    // QApplication::focusWidget returns during the walk.
    std::map<QWidget*, QString> names;
    auto name = [&](TransactionDataSelectorField* f, const char* n) {
        // A field may have more than one part that takes the focus. All of them get the field's
        // name, so a second stop inside one field would show up as a repeated name.
        for (View* v : f->firstResponderCapableFields())
            names[fields::focusWidgetOf(v)] = QString::fromLatin1(n);
    };
    name(form->invSymbolBox(), "symbol");
    name(form->invHoldingTypeBox(), "type");
    name(form->invNumberOfSharesBox(), "shares");
    name(form->invPricePerShareBox(), "price");
    name(form->invTotalPriceBox(), "total");
    name(form->invCommissionBox(), "commission");
    name(form->invDateBox(), "date");
    name(form->invDescriptionBox(), "description");
    // Both directions start at the symbol, so the result does not depend on where the focus was
    // before.
    fields::focusWidgetOf(form->invSymbolBox()->firstResponderCapableFields().front())->setFocus(Qt::OtherFocusReason);
    QStringList seen;
    // Eleven stops make one full round: eight fields, the two buttons, and the symbol again to
    // show that the ring closes.
    for (int i = 0; i < 11; ++i) {
        QWidget* f = QApplication::focusWidget();
        auto* button = qobject_cast<QAbstractButton*>(f);
        // Tried in this order: no focus, a known field, a button by its text, and last the
        // widget's class name, so that an unexpected stop can be recognised in the failure
        // message.
        seen << (!f ? QStringLiteral("nothing") : names.count(f) ? names[f] : button ? button->text() : QString::fromLatin1(f->metaObject()->className()));
        // Without a focused widget there is nothing to send the next Tab to, so the walk ends with
        // "nothing" as its last entry.
        if (!f)
            break;
        QTest::keyClick(f, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    }
    return seen;
}

// Tab runs down the form from the symbol and back round through Save and
// Cancel, in every way the window opens, also when a quote arrives after
// the user has moved on.
TEST_F(TradeFormsTest, TabRunsDownTheFormFromTheSymbol)
{
    QuoteServiceFake server;
    server.pages.insert(QStringLiteral("IBM"), {PageMode::Present, FakeQuote{11.0, QStringLiteral("USD"), 1700000000, QStringLiteral("Big Blue")}});
    // Gives the sale a holding to open from and the edit row a trade to load.
    auto trade = buy(QStringLiteral("MSFT"), 5, 100);
    const QStringList down{QStringLiteral("symbol"), QStringLiteral("type"),  QStringLiteral("shares"), QStringLiteral("price"),
                           QStringLiteral("total"),  QStringLiteral("commission"), QStringLiteral("date"), QStringLiteral("description")};
    struct Case {
        const char* name;
        int kind;
        bool fromHolding, edit, lateQuote;
    };
    const Case cases[] = {
        {"new buy", TransactionsVC::InvestmentBuy, false, false, false},
        {"new buy, quote after the Tab", TransactionsVC::InvestmentBuy, false, false, true},
        {"sell of a holding", TransactionsVC::InvestmentSell, true, false, false},
        {"edited buy", TransactionsVC::InvestmentBuy, false, true, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TransactionsVC> made =
            c.fromHolding ? TransactionsVC::createWithInvestmentHolding(account->investmentHoldingForSymbol(QStringLiteral("MSFT")), c.kind)
                          : TransactionsVC::createWithAccount(std::static_pointer_cast<TLAccount>(account), false, c.kind);
        if (c.edit)
            made->setTransactionToEdit(trade);
        // present takes over ownership and returns while the window is still open, so only the
        // plain pointer is left. It is good until the window is dismissed.
        TransactionsVC* window = TransactionsVC::present(std::move(made), nullptr);
        bool walked = false;
        // The window is modal: the walk runs inside its session.
        QTimer::singleShot(300, [&, window] {
            auto* form = qobject_cast<InvestmentTransactionVC*>(window->formForKind(c.kind));
            ASSERT_NE(form, nullptr) << c.name;
            if (c.lateQuote) {
                QWidget* symbol = fields::focusWidgetOf(form->invSymbolBox()->firstResponderCapableFields().front());
                symbol->setFocus(Qt::OtherFocusReason);
                QTest::keyClicks(symbol, QStringLiteral("ibm"));
                QTest::keyClick(symbol, Qt::Key_Tab);
                // The first Tab went from symbol to type, and this one goes from type to shares.
                // The quote must still be free to fill the price while the user stands there.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget* shares = QApplication::focusWidget();
                EXPECT_TRUE(testsupport::spinUntil([&] { return form->pendingQuoteSymbol().isEmpty(); }, 5s)) << c.name;
                EXPECT_DOUBLE_EQ(form->invPricePerShareBox()->fromAmount().value_or(0), 11.0) << c.name;
                EXPECT_EQ(QApplication::focusWidget(), shares) << c.name << ": the answer leaves the focus where the user is";
            }
            // Read from the button, so the expected walk holds whatever title the form gives it.
            const QString save = form->doneButton()->title();
            // The 8 fields plus these 3 make 11 entries, the same number of stops that tabWalk
            // records. A field added to the form needs a change in both places.
            const QStringList forward = down + QStringList{save, QStringLiteral("Cancel"), QStringLiteral("symbol")};
            EXPECT_EQ(tabWalk(form, false), forward) << c.name;
            QStringList up = down;
            std::reverse(up.begin(), up.end());
            // Backwards the ring leaves the symbol through Cancel and Save, then climbs from
            // description to symbol: 3 + 8 entries again.
            const QStringList backward = QStringList{QStringLiteral("symbol"), QStringLiteral("Cancel"), save} + up;
            EXPECT_EQ(tabWalk(form, true), backward) << c.name;
            walked = true;
            window->dismissAnimated(false);
        });
        // Waits for the windows to close as well, so the next row starts with none open.
        ASSERT_TRUE(testsupport::spinUntil([&] { return walked && TransactionsVC::openWindows().empty(); }, 10s)) << c.name;
    }
}

} // namespace

namespace {

// Runs the body inside the shown trade window (the window is modal).
void inTradeWindow(std::unique_ptr<TransactionsVC> made, int kind, const char* name,
                   const std::function<void(TransactionsVC*, InvestmentTransactionVC*)>& body)
{
    TransactionsVC* window = TransactionsVC::present(std::move(made), nullptr);
    bool ran = false;
    QTimer::singleShot(300, [&, window] {
        auto* form = qobject_cast<InvestmentTransactionVC*>(window->formForKind(kind));
        // An EXPECT and not an ASSERT: when the form is missing, the lines below must still set
        // ran and dismiss the window, or the modal window would stay open.
        EXPECT_NE(form, nullptr) << name;
        if (form)
            body(window, form);
        // Reached even when an ASSERT inside the body fails, since that returns only from the
        // body. The window is therefore closed in either case.
        ran = true;
        window->dismissAnimated(false);
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return ran && TransactionsVC::openWindows().empty(); }, 10s)) << name;
}

// Gives the inner text box, which takes real keys and shows the text as formatted, where
// fromAmount gives only the number read from it.
QLineEdit* entryOf(TransactionAmountField* f)
{
    return f->fromAmountField()->lineEdit();
}

// Types into the box from its end, as a user who clicked into it.
void typeInto(QLineEdit* box, const QString& keys)
{
    box->setFocus(Qt::OtherFocusReason);
    // Moves the cursor to the end and drops any selection, so the keys are added to the text
    // instead of replacing it.
    box->end(false);
    QTest::keyClicks(box, keys);
}

// The price per share, on the trade forms and the manual price sheet, reads
// keys as the amount boxes do: in the point-of-sale style digits fill the
// currency's cents (2600 is 26.00, and stays 26.00 when the box is left); in
// the classic style the decimal mark is read, to eight places. The number of
// shares is a count, typed plainly in both.
TEST_F(TradeFormsTest, ThePriceIsTypedAsTheAmountBoxesAre)
{
    struct Case {
        const char* name;
        bool pos;
        const char* price;
        double value;
        const char* shown;       // while typing
        const char* left;        // after the box is left
        const char* thenFive;    // a 5 typed at the end afterwards
    };
    // In the point-of-sale rows each new digit pushes the others to the left: 26.00 and a 5 are
    // the digits 26005, so 260.05, and 0.05 becomes 0.55. In the classic rows the 5 is simply
    // added, so 2,600 becomes 26,005. In the last row the ninth decimal is not taken and the text
    // stays as it was.
    const Case cases[] = {
        {"point of sale: 2600 is 26.00", true, "2600", 26.0, "26.00", "26.00", "260.05"},
        {"point of sale: 5 is 0.05", true, "5", 0.05, "0.05", "0.05", "0.55"},
        {"classic: the decimal mark is read", false, "26.5", 26.5, "26.5", "26.5", "26.55"},
        {"classic: 2600 is 2,600", false, "2600", 2600.0, "2,600", "2,600", "26,005"},
        {"classic: eight places", false, "0.12345678", 0.12345678, "0.12345678", "0.12345678", "0.12345678"},
    };
    for (const Case& c : cases) {
        // Set before the form and the sheet are made, so that both are built under the style being
        // tested.
        facade->enableUsePOSInputStyle(c.pos);
        inTradeWindow(TransactionsVC::createWithAccount(std::static_pointer_cast<TLAccount>(account), false, TransactionsVC::InvestmentBuy),
                      TransactionsVC::InvestmentBuy, c.name, [&](TransactionsVC*, InvestmentTransactionVC* form) {
                          typeInto(entryOf(form->invNumberOfSharesBox()), QStringLiteral("10"));
                          EXPECT_DOUBLE_EQ(form->invNumberOfSharesBox()->fromAmount().value_or(0), 10.0) << c.name << ": shares are a count";
                          QLineEdit* price = entryOf(form->invPricePerShareBox());
                          typeInto(price, QString::fromLatin1(c.price));
                          EXPECT_EQ(price->text(), QString::fromLatin1(c.shown)) << c.name;
                          EXPECT_NEAR(form->invPricePerShareBox()->fromAmount().value_or(-1), c.value, 1e-12) << c.name;
                          // The total carries the plain product, not one rounded to cents: 10 x
                          // 0.12345678 must come out as 1.2345678.
                          EXPECT_NEAR(form->invTotalPriceBox()->fromAmount().value_or(-1), 10 * c.value, 1e-9) << c.name;
                          // Tab takes the focus away from the price, the moment at which a box
                          // could format its text anew. The text must stay as typed, and the 5
                          // that follows continues from it.
                          QTest::keyClick(price, Qt::Key_Tab);
                          EXPECT_EQ(price->text(), QString::fromLatin1(c.left)) << c.name;
                          typeInto(price, QStringLiteral("5"));
                          EXPECT_EQ(price->text(), QString::fromLatin1(c.thenFive)) << c.name;
                          // The commission is an amount box: it follows the same style.
                          QLineEdit* fee = entryOf(form->invCommissionBox());
                          typeInto(fee, QStringLiteral("150"));
                          // The same three keys mean 1.50 in the point-of-sale style and 150 in
                          // the classic one.
                          EXPECT_NEAR(form->invCommissionBox()->fromAmount().value_or(-1), c.pos ? 1.5 : 150.0, 1e-12) << c.name;
                      });

        // The manual price sheet of the investment screen reads its price the same way.
        buy(QStringLiteral("SHEET"), 1, 1);
        auto sheet = InvestmentHoldingManualPricePerShareVC::createWithInvestmentHolding(account->investmentHoldingForSymbol(QStringLiteral("SHEET")));
        // The sheet's view has to sit in a shown window before its box can take the focus and real
        // keys.
        platform::ui::Window host({100, 100, 500, 400});
        host.contentView()->addSubview(sheet->view());
        host.makeKeyAndOrderFront();
        QLineEdit* box = entryOf(sheet->pricePerShareField());
        typeInto(box, QString::fromLatin1(c.price));
        EXPECT_EQ(box->text(), QString::fromLatin1(c.shown)) << c.name << " (sheet)";
        EXPECT_NEAR(sheet->pricePerShare().value_or(-1), c.value, 1e-12) << c.name << " (sheet)";
        // host is declared after sheet and so is destroyed first. Taking the view out here keeps
        // the window from going down with a view that the sheet still holds.
        sheet->view()->removeFromSuperview();
    }
    // Ends in the classic style whatever the last row of the table was.
    facade->enableUsePOSInputStyle(false);
}

// The sale offers the account's holdings with shares as a pick list the
// keyboard drives: Down opens it, typing narrows it, Return picks, Escape
// closes it; a pick fills the form as a sale of that holding does. A symbol
// not held can still be typed, and the purchase has no such list.
TEST_F(TradeFormsTest, TheSaleOffersTheHeldSymbols)
{
    // Bought in an order that is not alphabetical, so the list check below can tell sorting by
    // symbol from the order of purchase.
    buy(QStringLiteral("MSFT"), 10, 20);
    buy(QStringLiteral("AAPL"), 5, 100);
    buy(QStringLiteral("GONE"), 3, 7);
    // Sells all 3 shares, which leaves GONE as a holding without shares, the kind that the list
    // must leave out.
    facade->sellInvestmentsShares(account, QString(), QStringLiteral("sold"), QString(), QString(), QString(), Date(1700000100),
                                  QStringLiteral("GONE"), 3, 8, 0);
    const auto msft = account->investmentHoldingForSymbol(QStringLiteral("MSFT"));
    ASSERT_TRUE(msft);
    msft->setHoldingType(QStringLiteral("Stock"));
    msft->setDesc(QStringLiteral("Microsoft"));

    inTradeWindow(TransactionsVC::createWithAccount(std::static_pointer_cast<TLAccount>(account), false, TransactionsVC::InvestmentSell),
                  TransactionsVC::InvestmentSell, "sale", [&](TransactionsVC* window, InvestmentTransactionVC* sell) {
                      auto* buyForm = qobject_cast<InvestmentTransactionVC*>(window->formForKind(TransactionsVC::InvestmentBuy));
                      ASSERT_NE(buyForm, nullptr);
                      EXPECT_TRUE(buyForm->invSymbolBox()->choices().empty());
                      EXPECT_FALSE(buyForm->invSymbolBox()->allowItemsListAppearing()) << "a purchase has no list";

                      TransactionDescriptionField* symbol = sell->invSymbolBox();
                      EXPECT_TRUE(symbol->allowItemsListAppearing()) << "the list button shows";
                      QLineEdit* box = symbol->descriptionField()->lineEdit();
                      box->setFocus(Qt::OtherFocusReason);
                      // The list shows (it fades in) before the next key.
                      auto shown = [&] { return testsupport::spinUntil([&] { return symbol->isFirstResponder(); }, 5s); };
                      QTest::keyClick(box, Qt::Key_Down);
                      ASSERT_NE(symbol->choiceList(), nullptr) << "Down opens the list";
                      ASSERT_TRUE(shown());
                      EXPECT_EQ(symbol->choiceList()->choiceTitles(), (QStringList{QStringLiteral("AAPL"), QStringLiteral("MSFT")}))
                          << "held symbols by symbol; a sold-out one is left out";
                      // The first Down only opened the list, with AAPL in row 0 as the current
                      // row. This one moves to row 1, MSFT, which Return then picks.
                      QTest::keyClick(box, Qt::Key_Down);
                      QTest::keyClick(box, Qt::Key_Return);
                      EXPECT_EQ(symbol->choiceList(), nullptr) << "a pick closes the list";
                      EXPECT_EQ(symbol->text(), QStringLiteral("MSFT"));
                      EXPECT_DOUBLE_EQ(sell->invNumberOfSharesBox()->fromAmount().value_or(0), 10.0);
                      EXPECT_DOUBLE_EQ(sell->invPricePerShareBox()->fromAmount().value_or(-1), msft->pricePerShare());
                      EXPECT_NEAR(sell->invTotalPriceBox()->fromAmount().value_or(-1), 10 * msft->pricePerShare(), 0.006);
                      EXPECT_EQ(sell->invDescriptionBox()->text(), QStringLiteral("Microsoft"));
                      EXPECT_EQ(sell->invHoldingTypeBox()->selectedValue().value_or(QString()), QStringLiteral("Stock"));
                      EXPECT_EQ(QApplication::focusWidget(), box) << "the keyboard stays in the symbol box";

                      // Opened again, the present symbol is ticked; typing narrows the list.
                      QTest::keyClick(box, Qt::Key_Down);
                      ASSERT_NE(symbol->choiceList(), nullptr);
                      ASSERT_TRUE(shown());
                      // Counts from 0 in the list AAPL, MSFT, so 1 is the symbol now in the box.
                      EXPECT_EQ(symbol->choiceList()->currentChoice(), 1);
                      // Selects the old text, so the next key replaces MSFT instead of being added
                      // to it.
                      box->selectAll();
                      QTest::keyClicks(box, QStringLiteral("a"));
                      EXPECT_EQ(symbol->text(), QStringLiteral("A"));
                      ASSERT_NE(symbol->choiceList(), nullptr);
                      EXPECT_EQ(symbol->choiceList()->choiceTitles(), QStringList{QStringLiteral("AAPL")});
                      QTest::keyClick(box, Qt::Key_Return);
                      EXPECT_EQ(symbol->text(), QStringLiteral("AAPL"));
                      // Was 10 from the MSFT pick: a new pick overwrites the count that the
                      // earlier one filled in.
                      EXPECT_DOUBLE_EQ(sell->invNumberOfSharesBox()->fromAmount().value_or(0), 5.0) << "the count follows the pick";

                      // Escape closes the list and keeps the text; a letter no held symbol starts with closes it too.
                      QTest::keyClick(box, Qt::Key_Down);
                      ASSERT_TRUE(shown());
                      QTest::keyClick(box, Qt::Key_Escape);
                      EXPECT_EQ(symbol->choiceList(), nullptr);
                      EXPECT_TRUE(formAlerts.isEmpty()) << "Escape closed the list, not the form";
                      EXPECT_EQ(TransactionsVC::openWindows().size(), 1u);
                      EXPECT_EQ(symbol->text(), QStringLiteral("AAPL"));
                      QTest::keyClick(box, Qt::Key_Down);
                      ASSERT_TRUE(shown());
                      box->selectAll();
                      // No held symbol starts with NV, so the narrowed list would be empty, and it
                      // closes.
                      QTest::keyClicks(box, QStringLiteral("nv"));
                      EXPECT_EQ(symbol->choiceList(), nullptr);

                      // A symbol not held is typed as before, with the list closed.
                      QTest::keyClicks(box, QStringLiteral("da"));
                      EXPECT_EQ(symbol->text(), QStringLiteral("NVDA"));
                      EXPECT_EQ(symbol->choiceList(), nullptr) << "typing alone opens no list";

                      // The list button opens it too, and a click on a row picks.
                      symbol->addDescriptionTapped(symbol->descriptionButton());
                      ASSERT_NE(symbol->choiceList(), nullptr);
                      ASSERT_TRUE(shown());
                      // Row 0 is AAPL although the box says NVDA, so a list opened by the button
                      // offers all held symbols and is not narrowed by the text already there.
                      symbol->choiceList()->pickRow(0);
                      EXPECT_EQ(symbol->text(), QStringLiteral("AAPL"));
                      sell->tapDone(0);
                      ASSERT_TRUE(sell->lastTradeRequest());
                      EXPECT_EQ(sell->lastTradeRequest()->symbol, QStringLiteral("AAPL"));
                      // The request takes the 5 shares that the pick filled in, as nothing was
                      // typed into the count after it.
                      EXPECT_DOUBLE_EQ(sell->lastTradeRequest()->numberOfShares, 5.0);
                  });
    // Checked after the window has closed. The holding can still be found once all its 5 shares
    // are sold, now with a count of 0.
    EXPECT_NEAR(account->investmentHoldingForSymbol(QStringLiteral("AAPL"))->numberOfShares(), 0.0, 1e-9);
}

} // namespace
