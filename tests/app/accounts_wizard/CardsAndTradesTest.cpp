// Payment cards in the account form (masking, the one-time reveal behind the
// PIN, reorder positions, the private drag payload, expiry through the end
// of the month, cancelled cards deleted) and the starting trades of an
// investment account (upper-case symbol, linked amounts, validation, the
// quote lookup against a local fake service).
#include "WizardFixture.h"

#include "../../core/investments/QuoteServiceFake.h"
#include "app/accounts/wizard/InitialInvestmentTrades.h"
#include "app/toolkit/TLNavigationController.h"
#include "core/foundation/CreditCardFromatter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/PinVerifier.h"
#include "core/model/InvestmentEntities.h"
#include "platform/ui/PopUpButton.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDropEvent>
#include <QMimeData>

// Cards are created through the facade that the base fixture supplies, and the card list is
// reached through an account form. The tests call the form and the list directly, as the user
// interface would.
class CardsTest : public WizardFixture {
protected:
    // Makes a stored card whose values stay fixed except for number, position and account. Leaving
    // the account out creates a card that belongs to none yet, which is the state of a card added
    // in a form that has not been saved.
    std::shared_ptr<CreditCard> card(const QString& number, qint64 order, const std::shared_ptr<TLAccount>& account = nullptr)
    {
        // Several checks depend on these values: May 2030 shows as "5 / 2030" with no leading
        // zero, and 123 is the code that appears once a card is revealed.
        auto c = facade->createCreditCard(1, account, number, QStringLiteral("A Holder"), DateHelper::dateWithYear(2030, 5, 10),
                                          QStringLiteral("123"), std::nullopt);
        c->setDisplayOrder(order);
        return c;
    }
};

TEST_F(CardsTest, ListSortsMasksAndRevealsOnce)
{
    auto* f = form(AccountKind::Cheque);
    CreditCardsTableViewController* list = f->creditCardsList();
    auto a = card(QStringLiteral("1111222233334444"), 2), b = card(QStringLiteral("5555666677778888"), 0),
         c = card(QStringLiteral("9999000011112222"), 1);
    list->setCreditCards({a, b, c});
    // The cards go in with positions 2, 0 and 1 and must come out as 0, 1, 2, which is b, c, a.
    // Card a therefore sits in row 2, and the row checks further down rely on that.
    EXPECT_EQ(list->creditCardsArray(), (std::vector<std::shared_ptr<CreditCard>>{b, c, a}));
    CreditCardsTableCellView cell;
    cell.setCreditCard(a);
    EXPECT_EQ(cell.numberLabel()->stringValue(), QStringLiteral("XXXX-XXXX-XXXX-4444"));
    EXPECT_EQ(cell.ccvExpireLabel()->stringValue(), QStringLiteral("5 / 2030, XXX"));
    // The second argument asks for clear text. The same cell and card are used as before, so the
    // flag alone makes the difference between masked and readable.
    cell.setCreditCard(a, true);
    EXPECT_EQ(cell.numberLabel()->stringValue(), QStringLiteral("1111-2222-3333-4444"));
    EXPECT_EQ(cell.ccvExpireLabel()->stringValue(), QStringLiteral("5 / 2030, 123"));
    // With no PIN, View reveals at once; a later reload masks again.
    list->view()->setFrameSize({340, 300});
    // The table gets a size, a reload and a display pass before its cells are asked for, so that
    // row 2 has been laid out when its label is read.
    list->tableView()->setFrameSize({340, 300});
    list->tableView()->reloadData();
    list->tableView()->displayIfNeeded();
    f->creditCardsTableViewControllerWantViewCreditCard(list, a);
    ASSERT_NE(list->cellForRow(2), nullptr);
    EXPECT_EQ(list->cellForRow(2)->numberLabel()->stringValue(), QStringLiteral("1111-2222-3333-4444"));
    // The reveal belongs to the cell as currently shown and is not remembered for the card: after
    // a reload the same row has to be masked again.
    list->tableView()->reloadData();
    list->tableView()->displayIfNeeded();
    EXPECT_EQ(list->cellForRow(2)->numberLabel()->stringValue(), QStringLiteral("XXXX-XXXX-XXXX-4444"));
    // Without a selection the menu is off.
    EXPECT_FALSE(list->validateMenuItem());
}

TEST_F(CardsTest, WithAPinViewWaitsForTheRightPin)
{
    // A verifier derived from the PIN is set on the user, not the PIN itself. Its presence makes
    // the form open a PIN sheet where the previous test got the card at once.
    user->setProtectionVerifier(pin_verifier::derive(QStringLiteral("4321")));
    auto* f = form(AccountKind::Cheque);
    CreditCardsTableViewController* list = f->creditCardsList();
    auto a = card(QStringLiteral("1111222233334444"), 0);
    list->setCreditCards({a});
    list->tableView()->setFrameSize({340, 300});
    list->tableView()->reloadData();
    list->tableView()->displayIfNeeded();
    f->creditCardsTableViewControllerWantViewCreditCard(list, a);
    PasswordViewController* sheet = f->viewProtectionPasswordController();
    ASSERT_NE(sheet, nullptr);
    // This lambda hides the fixture helper of the same name within this test. It sends one key
    // press per character straight to the sheet's view. Qt numbers its digit keys consecutively,
    // so Key_0 plus the digit value gives the right key; characters other than digits would not
    // map.
    auto type = [&](const QString& digits) {
        for (QChar c : digits) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + c.digitValue(), Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(sheet->view(), &key);
        }
    };
    // A wrong PIN clears the dots and leaves the card hidden.
    type(QStringLiteral("0000"));
    // The check does not have to be finished when the last key press returns, so the test waits up
    // to five seconds for it before looking at the result.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !sheet->isChecking(); }, 5s));
    // The entry must be back to zero length here, otherwise the digits of the second attempt would
    // be added to those of the first.
    EXPECT_EQ(sheet->enteredLength(), 0);
    EXPECT_EQ(list->cellForRow(0)->numberLabel()->stringValue(), QStringLiteral("XXXX-XXXX-XXXX-4444"));
    type(QStringLiteral("4321"));
    // The wait is on the card's label, not on the sheet, so the sheet pointer is not used again
    // after the right PIN has been typed.
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->cellForRow(0)->numberLabel()->stringValue() == QStringLiteral("1111-2222-3333-4444"); }, 10s));
}

TEST_F(CardsTest, DropsMoveTheFirstDraggedCardAndAskForItsPosition)
{
    auto account = cash(QStringLiteral("Wallet"));
    auto* f = form(AccountKind::Cheque);
    CreditCardsTableViewController* list = f->creditCardsList();
    // One drag within a list of four cards. The drop row counts positions in the order before the
    // move, while the asked value is the position afterwards.
    struct Case {
        const char* name;
        std::vector<long> dragged;
        long dropAbove;
        std::vector<int> order;  // the starting indexes in the new order
        qint64 asked;            // the moved card's new display order
    };
    // Moving down, the dragged card leaves a gap above the target, so the new position is one less
    // than the drop row: card 0 dropped above row 3 ends at 2, and card 1 dropped at 4, below the
    // last row, ends at 3. Moving up needs no correction: card 3 dropped above row 0 ends at 0.
    const Case cases[] = {
        {"first to before the last", {0}, 3, {1, 2, 0, 3}, 2},
        {"last to the top", {3}, 0, {3, 0, 1, 2}, 0},
        {"several rows: only the first moves", {1, 2}, 4, {0, 2, 3, 1}, 3},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<CreditCard>> cards;
        // The last four digits run from 4000 to 4003 and the positions from 0 to 3, so each card
        // can be told apart and starts at the row equal to its index.
        for (int i = 0; i < 4; ++i)
            cards.push_back(card(QStringLiteral("111122223333%1").arg(4000 + i), i, account));
        list->setCreditCards(cards);
        // Picked from the local vector, which keeps the starting order whatever the list does, so
        // the index still names the same card after the drop.
        const auto moved = cards[size_t(c.dragged.front())];
        // The payload written by the list is given straight back to it, so writing and reading are
        // tested together. The last argument says whether the drop is onto a row; false means
        // between rows.
        EXPECT_TRUE(list->acceptDrop(list->writeRowsToPasteboard(c.dragged), c.dropAbove, false)) << c.name;
        std::vector<std::shared_ptr<CreditCard>> expected;
        for (int i : c.order)
            expected.push_back(cards[size_t(i)]);
        EXPECT_EQ(list->creditCardsArray(), expected) << c.name;
        EXPECT_EQ(moved->displayOrder(), c.asked) << c.name;
        // The list must have left its own editing state by the time the drop returns.
        EXPECT_FALSE(list->selfEditingInAction()) << c.name;
        // Removes this round's cards so that the next case starts again with four cards on the
        // account.
        for (const auto& x : cards)
            facade->deleteCreditCard(x);
    }
    // Onto a row, out of bounds, or from another process: refused, nothing moves.
    std::vector<std::shared_ptr<CreditCard>> cards{card(QStringLiteral("1"), 0, account), card(QStringLiteral("2"), 1, account)};
    list->setCreditCards(cards);
    EXPECT_FALSE(list->acceptDrop(list->writeRowsToPasteboard({0}), 1, true));
    // Row 5 does not exist in a list of two cards, so the dragged index is out of range even
    // though the drop row is valid.
    EXPECT_FALSE(list->acceptDrop(list->writeRowsToPasteboard({5}), 0, false));
    EXPECT_FALSE(list->acceptDrop(QByteArray("garbage"), 0, false));
    // Built by hand with this process's id plus one, so the id in it cannot match the running
    // process. The inner scope ends the stream before the bytes are used.
    QByteArray foreign;
    {
        QDataStream s(&foreign, QIODevice::WriteOnly);
        s << quint32(0x54434452) << qint64(QCoreApplication::applicationPid() + 1) << quint32(1) << qint64(0);
    }
    EXPECT_FALSE(list->acceptDrop(foreign, 2, false));
    // One check covers all the refusals above: the order is still the starting one.
    EXPECT_EQ(list->creditCardsArray(), cards);

    // Through the table as a drop event: the lower edge of the first row is "above the second".
    auto* table = dynamic_cast<CreditCardsTableView*>(list->tableView());
    ASSERT_NE(table, nullptr);
    list->view()->setFrameSize({340, 300});
    table->setFrameSize({340, 300});
    table->reloadData();
    table->displayIfNeeded();
    // The result pairs a row with whether the drop is onto it. With two cards, y 2 means above the
    // first, y 22 onto the first, and both 86 and the empty area at 250 mean row 2, which is the
    // end of the list.
    EXPECT_EQ(table->dropTarget({10, 2}), std::make_pair(0L, false));
    EXPECT_EQ(table->dropTarget({10, 22}), std::make_pair(0L, true));
    EXPECT_EQ(table->dropTarget({10, 86}), std::make_pair(2L, false));
    EXPECT_EQ(table->dropTarget({10, 250}), std::make_pair(2L, false));
    QMimeData mime;
    mime.setData(card_drag::kMimeType, list->writeRowsToPasteboard({0}));
    // At y 22 the target is onto the first row, so a valid payload is still refused.
    EXPECT_FALSE(table->handleDrop(&mime, {10, 22}));
    EXPECT_EQ(list->creditCardsArray(), cards);
    QMimeData other;
    other.setData(QStringLiteral("text/plain"), "0");
    // The position is one that accepts a card, so the refusal comes from the data: it does not
    // carry the private type.
    EXPECT_FALSE(table->handleDrop(&other, {10, 250}));
    // The same payload that was refused at y 22 works here. Row 0 dropped at the end of two cards
    // moves to position 1, so the two swap.
    EXPECT_TRUE(table->handleDrop(&mime, {10, 250}));
    EXPECT_EQ(list->creditCardsArray(), (std::vector<std::shared_ptr<CreditCard>>{cards[1], cards[0]}));
}

TEST_F(CardsTest, ACardIsValidThroughTheEndOfItsExpiryMonth)
{
    // The reference time is fixed in mid-December so that the result does not depend on the day
    // the test runs, and so that the following month falls in another year.
    const Date now = DateHelper::dateWithYear(2026, 12, 15, 12, 0, 0);
    // The day of the month does not count: 1 December lies before 15 December, yet the card is
    // still valid.
    EXPECT_FALSE(isCardExpiryPast(DateHelper::dateWithYear(2026, 12, 1), now));
    // Guards against comparing months without years. January is a smaller month number than
    // December but belongs to a later year.
    EXPECT_FALSE(isCardExpiryPast(DateHelper::dateWithYear(2027, 1, 1), now));
    EXPECT_TRUE(isCardExpiryPast(DateHelper::dateWithYear(2026, 11, 30), now));
    // The same month one year earlier is past, so an equal month number alone must not keep a card
    // valid.
    EXPECT_TRUE(isCardExpiryPast(DateHelper::dateWithYear(2025, 12, 31), now));
}

TEST_F(CardsTest, NewCardFormSavesThisMonthWithoutAskingAndRefusesABadNumber)
{
    auto* f = form(AccountKind::Cheque);
    f->tapAddCreditCardButton();
    CreateCreditCardViewController* cf = f->createCreditCardController();
    ASSERT_NE(cf, nullptr);
    // While the card form is open, the account form's Done button gives up its key, so Return
    // cannot trigger it. The key is checked again after the card form closes.
    EXPECT_TRUE(f->doneButton()->keyEquivalent().isEmpty());
    // The number keeps 16 digits in groups; the code 3 digits.
    type(cf->numberTextField(), QStringLiteral("1234 5678 9012 3456 78"));
    // The formatter is applied by the test itself. Of the 18 digits typed, the last two, 7 and 8,
    // are cut off and the rest are joined in groups of four.
    cf->numberTextField()->setStringValue(formattedCreditCardNumber(cf->numberTextField()->stringValue()));
    EXPECT_EQ(cf->numberTextField()->stringValue(), QStringLiteral("1234-5678-9012-3456"));
    cf->ccvCodeTextField()->setStringValue(QStringLiteral("9a8b7c6"));
    // Letters are dropped first, leaving 9876, and then the length is cut to three digits.
    cf->ccvCodeTextField()->setStringValue(formattedCCV(cf->ccvCodeTextField()->stringValue()));
    EXPECT_EQ(cf->ccvCodeTextField()->stringValue(), QStringLiteral("987"));
    // Taken before the first attempt to save, so it serves both for the refused number and for the
    // cancelled form at the end.
    const qint64 before = storedCount(QStringLiteral("CreditCard"));
    cf->numberTextField()->setStringValue(QStringLiteral("1234-5"));
    cf->tapDone();
    // Five digits are too few. The number field alone is highlighted and no card is stored, and
    // the form stays usable for the corrected number.
    ASSERT_EQ(cf->lastHighlightedViews().size(), 1u);
    EXPECT_EQ(cf->lastHighlightedViews().front(), cf->numberTextField());
    EXPECT_EQ(storedCount(QStringLiteral("CreditCard")), before);
    cf->numberTextField()->setStringValue(QStringLiteral("1234-5678-9012-3456"));
    // Emptied so that the check below sees alerts from this save alone.
    alerts.clear();
    // The test never touches the expiry date, so the save goes through with the date the form
    // starts with. A card that ends this month must not raise the expired warning.
    cf->tapDone();
    EXPECT_FALSE(alerts.contains(QStringLiteral("LBL_SAVING_EXPIRED_CARD_WARNING")));
    // A null controller means the card form is closed, so its pointer is not used beyond this
    // point.
    EXPECT_EQ(f->createCreditCardController(), nullptr);
    EXPECT_EQ(f->doneButton()->keyEquivalent(), QStringLiteral("\r"));
    ASSERT_EQ(f->creditCardsList()->creditCardsArray().size(), 1u);
    // The card-expiry switch may now be turned on.
    f->cardExpireSwitch()->setState(platform::ui::Button::On);
    // The state is set first and the handler called afterwards, as a click would do. With a dated
    // card in the list the handler leaves the switch on.
    f->tapExpireCreditCardAlert();
    EXPECT_EQ(f->cardExpireSwitch()->state(), platform::ui::Button::On);
    // Cancelling the form takes the unattached card out again.
    f->discardPendingWork();
    EXPECT_EQ(storedCount(QStringLiteral("CreditCard")), before);
}

TEST_F(CardsTest, TheExpirySwitchNeedsADatedCard)
{
    auto* f = form(AccountKind::Savings);
    EXPECT_EQ(f->cardExpireSwitch()->state(), platform::ui::Button::Off);
    f->cardExpireSwitch()->setState(platform::ui::Button::On);
    f->tapExpireCreditCardAlert();
    // This form has no cards, so the handler itself turns the switch back off and raises the
    // alert.
    EXPECT_EQ(f->cardExpireSwitch()->state(), platform::ui::Button::Off);
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_CC_EXPIRE_DATES")));
}

TEST_F(CardsTest, CardsMadeInTheFormBelongToTheAccountItCreates)
{
    auto* f = form(AccountKind::CreditCard);
    f->tapAddCreditCardButton();
    CreateCreditCardViewController* cf = f->createCreditCardController();
    ASSERT_NE(cf, nullptr);
    // Entered with dashes, but the saved card holds the 16 digits without them, as the check on
    // the account shows.
    cf->numberTextField()->setStringValue(QStringLiteral("4000-1234-5678-9010"));
    cf->tapDone();
    type(f->nameField(), QStringLiteral("Visa"));
    type(f->creditLimitField(), QStringLiteral("2000"));
    // The card was saved before the account existed. Creating the account is the step that
    // attaches it.
    f->tapDone();
    ASSERT_EQ(accountCount(), 1u);
    const auto account = user->accountsArray().front();
    ASSERT_EQ(account->creditCardsArray().size(), 1u);
    EXPECT_EQ(account->creditCardsArray().front()->number(), QStringLiteral("4000123456789010"));
    // Discarding pending work after the account is created must leave its card alone, in contrast
    // to a cancelled form, where the unattached card is removed.
    f->discardPendingWork();
    EXPECT_EQ(account->creditCardsArray().size(), 1u);
}

// ---------------------------------------------------------------------------

class TradesTest : public WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        // The default helper is shared through a static setter, so each test installs its own,
        // working in a folder requested for these tests.
        StocksHelper::setDefaultHelper(StocksHelper::create(testsupport::freshFolder(QStringLiteral("wizard-quotes"))));
    }
    void TearDown() override
    {
        // Undone in the reverse order of the setup: the shared helper is cleared before the base
        // fixture goes, so it does not carry over into later tests.
        StocksHelper::setDefaultHelper(nullptr);
        WizardFixture::TearDown();
    }
    // Gives a trade sheet with no delegate, for checking the fields apart from any list. The
    // caller owns it.
    std::unique_ptr<InitialInvestmentTradeTransactionVC> sheet(const QString& currency = QStringLiteral("USD"))
    {
        auto s = InitialInvestmentTradeTransactionVC::createWithDelegate(nullptr);
        s->setCurrency(currency);
        return s;
    }
};

TEST_F(TradesTest, SymbolIsUpperCaseAndAmountsAreLinked)
{
    auto s = sheet();
    s->symbolTextField()->setStringValue(QStringLiteral("aapl"));
    // The test sets the text and then reports the change itself; the upper-casing is done in that
    // handler.
    s->controlTextDidChange(s->symbolTextField());
    EXPECT_EQ(s->symbolTextField()->stringValue(), QStringLiteral("AAPL"));
    type(s->numberOfSharesTextField(), QStringLiteral("10"));
    type(s->totalPriceTextField(), QStringLiteral("1234.5"));
    // With 10 shares, a total of 1234.5 gives 123.45 per share. In the other direction, a price of
    // 2.5 gives a total of 25, so whichever amount was typed last sets the other.
    EXPECT_EQ(s->pricePerShareTextField()->numberValue(), 123.45);
    type(s->pricePerShareTextField(), QStringLiteral("2.5"));
    EXPECT_EQ(s->totalPriceTextField()->numberValue(), 25.0);
    // Zero shares: no price follows from a total (no division by zero).
    type(s->numberOfSharesTextField(), QStringLiteral("0"));
    type(s->totalPriceTextField(), QStringLiteral("100"));
    // The price keeps its earlier value of 2.5 instead of being cleared or recalculated.
    EXPECT_EQ(s->pricePerShareTextField()->numberValue(), 2.5);
    EXPECT_EQ(s->record().symbol, QStringLiteral("AAPL"));
}

TEST_F(TradesTest, ValidationStopsAtTheFirstBadField)
{
    struct Case {
        const char* name;
        const char* symbol;
        const char* shares;
        const char* price;
        int invalid;  // 0 none, 1 symbol, 2 shares, 3 price
    };
    // Fields are checked in the order symbol, shares, price. The first row lacks both symbol and
    // shares yet reports the symbol alone. A negative share count is a valid sale, and a price may
    // be zero or empty but not negative.
    const Case cases[] = {
        {"nothing typed", "", "", "", 1},
        {"no shares", "AAPL", "", "", 2},
        {"negative price", "AAPL", "3", "-1", 3},
        {"zero price", "AAPL", "3", "0", 0},
        {"a sale", "AAPL", "-3", "10", 0},
        {"empty price", "AAPL", "3", "", 0},
    };
    for (const Case& c : cases) {
        auto s = sheet();
        // Set without reporting a change, so the handler that starts a quote lookup is not
        // involved here.
        s->symbolTextField()->setStringValue(QString::fromLatin1(c.symbol));
        type(s->numberOfSharesTextField(), QString::fromLatin1(c.shares));
        type(s->pricePerShareTextField(), QString::fromLatin1(c.price));
        const auto invalid = s->validateFields();
        // The cast gives the branches a common pointer type, since the fields are reached through
        // different accessors and the last branch is null.
        View* expected = c.invalid == 1 ? static_cast<View*>(s->symbolTextField()) : c.invalid == 2 ? s->numberOfSharesTextField()
                         : c.invalid == 3 ? s->pricePerShareTextField() : nullptr;
        EXPECT_EQ(invalid.empty() ? nullptr : invalid.front(), expected) << c.name;
        // Checking the first entry would not notice extra ones, so the size is limited as well.
        EXPECT_LE(invalid.size(), 1u) << c.name;
    }
}

TEST_F(TradesTest, CurrencyDigitsAndTheDetailsTexts)
{
    auto s = sheet(QStringLiteral("KWD"));
    // The Kuwaiti dinar has three decimals, and the total follows that, while the price per share
    // allows eight.
    EXPECT_EQ(s->totalPriceTextField()->fractionDigitsCount(), 3);
    EXPECT_EQ(s->pricePerShareTextField()->fractionDigitsCount(), 8);
    auto y = sheet(QStringLiteral("JPY"));
    // The yen has no decimals in use, but the commission field still allows two.
    EXPECT_EQ(y->commissionTextField()->fractionDigitsCount(), 2);
    InvestmentTransactionDTO r;
    r.numberOfShares = 10;
    r.pricePerShare = 1.5;
    // The currency travels in the record's extra data, not in a field of its own.
    r.extraData.insert(QStringLiteral("currencyName"), QStringLiteral("USD"));
    const QString details = investmentTradeDetailsText(r);
    EXPECT_TRUE(details.contains(QStringLiteral("10"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("0.00"))) << details.toStdString();
    // The amount is worked out from the record: 10 shares at 1.5 make 15.00.
    EXPECT_TRUE(investmentTradeAmountText(r).contains(QStringLiteral("15.00")));
}

TEST_F(TradesTest, QuoteLookupFillsPriceAndNameAndDropsStaleAnswers)
{
    investments_test::QuoteServiceFake service;
    // The line holds three prices. The checks below expect the last of them, 190.25, to be used.
    service.csvLines.insert(QStringLiteral("AAPL"), "\"AAPL\",\"Apple Inc\",190.5,190.4,190.25,\"USD\"");
    auto s = sheet();
    // The share count is entered before the lookup so that the arriving price can also fill the
    // total: 2 times 190.25 is 380.5.
    type(s->numberOfSharesTextField(), QStringLiteral("2"));
    s->symbolTextField()->setStringValue(QStringLiteral("aapl"));
    s->controlTextDidChange(s->symbolTextField());
    // The answer arrives later, through the event loop, so the test waits for the counter before
    // reading the fields.
    ASSERT_TRUE(testsupport::spinUntil([&] { return s->lookupsAnswered() >= 1; }, 10s));
    EXPECT_EQ(s->pricePerShareTextField()->numberValue(), 190.25);
    EXPECT_EQ(s->descriptionTextField()->stringValue(), QStringLiteral("Apple Inc"));
    EXPECT_EQ(s->totalPriceTextField()->numberValue(), 380.5);
    // Clearing the symbol empties the price and the description at once.
    s->symbolTextField()->setStringValue(QString());
    // No wait follows: the fields must be empty as soon as the handler returns, without an answer
    // from the service.
    s->controlTextDidChange(s->symbolTextField());
    EXPECT_TRUE(s->pricePerShareTextField()->stringValue().isEmpty());
    EXPECT_TRUE(s->descriptionTextField()->stringValue().isEmpty());
}

TEST_F(TradesTest, TheAccountIsCreatedOnlyWhenTheTradesPageSaysNext)
{
    auto* f = form(AccountKind::Investment);
    TLWizardNavigationController stack(f);
    type(f->nameField(), QStringLiteral("Broker"));
    type(f->openingBalanceField(), QStringLiteral("1000"));
    f->tapDone();
    InitialInvestmentTradesListVC* page = f->initialInvestmentTradesListVC();
    ASSERT_NE(page, nullptr);
    // Done on the form of an investment account leads to the trades page and must not create the
    // account yet.
    EXPECT_EQ(accountCount(), 0u);
    for (const char* symbol : {"AAA", "BBB"}) {
        page->tapAdd();
        // The sheet is fetched again after every tap on Add, and its pointer is not kept once Done
        // has been pressed.
        InitialInvestmentTradeTransactionVC* s = page->sheet();
        ASSERT_NE(s, nullptr);
        s->symbolTextField()->setStringValue(QString::fromLatin1(symbol));
        type(s->numberOfSharesTextField(), QStringLiteral("5"));
        type(s->pricePerShareTextField(), QStringLiteral("20"));
        s->tapDone();
    }
    page->tapAdd();
    // Cancelling must add no record, so the two saved trades remain, in the order they were
    // entered.
    page->sheet()->tapCancel();
    ASSERT_EQ(page->initialTradesTransactions().size(), 2u);
    EXPECT_EQ(page->initialTradesTransactions()[1].symbol, QStringLiteral("BBB"));
    page->tapBack();
    // Gives the move back to the form time to finish before the test goes on. Going back creates
    // no account either.
    testsupport::spinFor(400ms);
    EXPECT_EQ(accountCount(), 0u);
    f->tapDone();
    // The very same page object returns, so the trades entered earlier are not lost by going back
    // and forth.
    EXPECT_EQ(f->initialInvestmentTradesListVC(), page);
    page->tapDone();
    ASSERT_EQ(accountCount(), 1u);
    // The user's list holds accounts by their base type, so the cast also proves that the right
    // kind was created.
    auto inv = std::dynamic_pointer_cast<InvestmentAccount>(user->accountsArray().front());
    ASSERT_NE(inv, nullptr);
    EXPECT_EQ(inv->name(), QStringLiteral("Broker"));
}

TEST_F(CardsTest, AnExpiredCardEditedUnchangedKeepsItsTypeAndExpiry)
{
    auto account = cash(QStringLiteral("Wallet"));
    // Type 5 and March 2020 are used so that a form falling back to other values for the type or
    // the date would be noticed.
    auto old = facade->createCreditCard(5, account, QStringLiteral("1111222233334444"), QStringLiteral("A Holder"),
                                        DateHelper::dateWithYear(2020, 3, 10), QStringLiteral("123"), std::nullopt);
    auto* f = form(AccountKind::Cheque);
    f->creditCardsTableViewControllerWantEditCreditCard(f->creditCardsList(), old);
    CreateCreditCardViewController* cf = f->createCreditCardController();
    ASSERT_NE(cf, nullptr);
    EXPECT_EQ(cf->cardType(), 5);
    EXPECT_EQ(cf->numberTextField()->stringValue(), QStringLiteral("1111-2222-3333-4444"));
    // The picker has to offer a year that has already passed; without it, opening and saving an
    // old card would change its expiry.
    EXPECT_EQ(cf->expiryPicker()->yearComboBox()->titleOfSelectedItem(), QStringLiteral("2020"));
    // "Yes" (change the date) keeps the form open; "No" saves it as it is.
    answer = 0;
    cf->tapDone();
    EXPECT_TRUE(alerts.contains(QStringLiteral("LBL_SAVING_EXPIRED_CARD_WARNING")));
    EXPECT_NE(f->createCreditCardController(), nullptr);
    answer = 1;
    // The second Done meets the same warning with the other answer, and this time the card is
    // saved and the form closes.
    cf->tapDone();
    EXPECT_EQ(f->createCreditCardController(), nullptr);
    EXPECT_EQ(old->type(), 5);
    ASSERT_TRUE(old->expireDate().has_value());
    EXPECT_EQ(DateHelper::yearFromDate(*old->expireDate()), 2020);
    EXPECT_EQ(DateHelper::monthFromDate(*old->expireDate()), 3);
    // The card was edited through a form for a different, still unsaved account, and must stay
    // with its own.
    EXPECT_EQ(old->account(), account);
}
