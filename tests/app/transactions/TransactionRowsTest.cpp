// The rows as the user meets them: the options popover's entries per kind
// and status, the cells' flags, colours and texts, running balances, clicks
// told apart on the injected clock, the keyboard, the status control and the
// one-time pending help.
#include "ListFixture.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/forms/TransactionBaseVC.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "platform/ui/Snapshot.h"

namespace {

// Helpers that start from a transaction rather than a row number, so a test can go on naming its
// transactions when other rows are added around them.
class TransactionRowsTest : public ListFixture {
protected:
    // Asks the table controller's static function directly, so no list or cell has to exist. The
    // keys come back in menu order, which means that comparing two lists checks the order of the
    // entries as well as their presence.
    static QStringList optionKeys(const std::shared_ptr<Transaction>& t)
    {
        QStringList out;
        for (const auto& item : TLBaseTransactionTableViewController::optionsForRow(TransactionRowReader(t)))
            out << item.titleKey;
        return out;
    }
    // Settles the list before looking up the row, so the index and the cell both come from the
    // list's current contents. The result is null when the table has no cell for the row or the
    // cell is of another type; most callers assert on it before going on.
    TLTransactionListTableViewCell* cellFor(TLTransactionListTableViewController* list, const std::shared_ptr<Transaction>& t)
    {
        settle(list);
        return dynamic_cast<TLTransactionListTableViewCell*>(list->tableView()->cellForRowAtIndex(rowOf(*list, t)));
    }
};

// The category icon drawn over its frame as the cell lays them out: how many
// of the icon's pixels differ clearly from the frame beneath them.
int iconPixelsStandingOut(TLTransactionListTableViewCell* cell)
{
    // A missing picture counts as zero pixels, so the caller's "more than 12" check fails on it
    // instead of passing unnoticed.
    const QImage frame = cell->categoryFrame()->image();
    const QImage icon = cell->categoryIcon()->image();
    if (frame.isNull() || icon.isNull())
        return 0;
    // A new QImage holds uninitialised pixels, so it is filled before anything is drawn on it.
    // White then shows through wherever the frame is transparent, the same in both pictures.
    QImage under(33, 33, QImage::Format_ARGB32_Premultiplied);
    under.fill(Qt::white);
    {
        // The braces end the painter before the image is copied or read; the same goes for the
        // second painter below.
        QPainter p(&under);
        p.drawImage(QRectF(0, 0, 33, 33), frame);
    }
    // The copy has pixels of its own, so drawing the icon on it leaves the bare frame intact for
    // comparison.
    QImage over = under.copy();
    {
        QPainter p(&over);
        // The icon is centred on the frame: 6.5 + 20 + 6.5 = 33.
        p.drawImage(QRectF(6.5, 6.5, 20, 20), icon);
    }
    int standingOut = 0;
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 33; ++x) {
            const QColor a = under.pixelColor(x, y), b = over.pixelColor(x, y);
            // The three channel differences are added up and must pass 90 together. A shift of 30
            // in each channel makes exactly 90 and does not count; 31, 30 and 30 make 91 and do.
            // Faint antialiasing differences are left out this way.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90)
                ++standingOut;
        }
    return standingOut;
}

} // namespace

// Builds one transaction for each kind of row and compares its whole menu with the expected one,
// so an extra, missing or misplaced entry fails the case.
TEST_F(TransactionRowsTest, OptionsPopoverOffersWhatTheRowAllows)
{
    auto cleared = expense(12, daysAgo(1));
    auto pending = expense(12, daysAgo(1));
    // Entries made by the fixture start out cleared, so a pending one has to be uncleared
    // explicitly.
    facade->unclearTransaction(pending);
    auto noCheque = expense(12, daysAgo(1), QStringLiteral("c"), nullptr, QStringLiteral("-1"));
    auto cheque = expense(12, daysAgo(1), QStringLiteral("c"), nullptr, QStringLiteral("104"));
    auto voided = expense(12, daysAgo(1), QStringLiteral("v"), nullptr, QStringLiteral("105"));
    // Passing true voids the cheque. Its menu then has the unvoid entry in the place where the
    // void entry stood.
    facade->updateTransaction(voided, true);
    // Not zero as stored, but 0.00 at two decimals. The refund entry depends on the rounded
    // amount, while scheduling and the status entry stay.
    auto roundsToZero = expense(0.001, daysAgo(1));
    auto zeroIncome = income(0, daysAgo(1));
    auto adjustment = facade->createReconcileTransactionForAccount(account, QStringLiteral("adjust"), QString(), 500, daysAgo(1));
    // Stops here if the adjustment could not be made, before the table below hands a null pointer
    // to the reader.
    ASSERT_NE(adjustment, nullptr);

    struct Case {
        const char* name;
        std::shared_ptr<Transaction> t;
        QStringList keys;
    };
    const QString E = "BTN_EDIT", D = "BTN_DELETE", P = "BTN_SET_AS_PENDING", C = "BTN_SET_AS_CLEARED", S = "BTN_MAKE_SCHEDULED",
                  R = "LBL_REFUND", V = "BTN_VOID_CHEQUE", U = "BTN_UNVOID_CHEQUE", I = "LBL_CONVERT_TO_REFUND";
    const Case cases[] = {
        {"a cleared expense", cleared, {E, D, P, S, R}},
        {"a pending expense", pending, {E, D, C, S, R}},
        {"cheque number -1 is no cheque", noCheque, {E, D, P, S, R}},
        {"a cheque can be voided", cheque, {E, D, V, P, S, R}},
        {"a voided cheque can be unvoided", voided, {E, D, U, P, S, R}},
        {"an amount that rounds to zero has no refund", roundsToZero, {E, D, P, S}},
        {"an income of zero converts to a refund", zeroIncome, {E, D, P, S, I}},
        {"a balance adjustment", adjustment, {E, D}},
    };
    // EXPECT lets the loop run on after a mismatch, so one run reports every kind of row that is
    // wrong, each by its name.
    for (const Case& c : cases)
        EXPECT_EQ(optionKeys(c.t), c.keys) << c.name;

    // A deleted transaction offers nothing.
    facade->deleteTransaction(cleared);
    // The shared pointer keeps the object alive after its deletion, so the reader still has
    // something to look at and must answer with an empty menu. This comes last because the case
    // table uses the same transaction.
    EXPECT_TRUE(optionKeys(cleared).isEmpty());
}

// Two things together hold a row: the pending flag and an account linked to an online bank. A held
// row loses both the status entry and the refund entry, but can still be edited, deleted and
// scheduled.
TEST_F(TransactionRowsTest, OnlyTheBanksPendingFlagHoldsARowAtTheBank)
{
    DataAccessor* data = facade->dataAccessor();
    auto bank = data->createOnlineBank();
    auto login = data->createOnlineBankUser();
    // The link is a chain: the account points to the online account, that to the login, and the
    // login to the bank.
    login->setOnlineBank(bank);
    auto link = data->createOnlineBankAccount();
    link->setOnlineUser(login);
    account->setOnlineBankAccount(link);

    // The flags are bits in one integer, so a transaction can be downloaded and pending at once by
    // combining them with |.
    const qint64 downloaded = storedValue(OnlineTransactionFlag::Downloaded), pending = storedValue(OnlineTransactionFlag::Pending);
    struct Case {
        const char* name;
        qint64 flags;
        bool held;
        QStringList keys;
    };
    const QString E = "BTN_EDIT", D = "BTN_DELETE", P = "BTN_SET_AS_PENDING", S = "BTN_MAKE_SCHEDULED", R = "LBL_REFUND";
    const Case cases[] = {
        {"downloaded and cleared", downloaded, false, {E, D, P, S, R}},
        {"downloaded, pending at the bank", downloaded | pending, true, {E, D, S}},
        {"pending at the bank", pending, true, {E, D, S}},
        {"entered by hand", 0, false, {E, D, P, S, R}},
    };
    for (const Case& c : cases) {
        // A new transaction for each case, so no flags carry over from the case before.
        std::shared_ptr<Transaction> t = expense(12, daysAgo(1));
        t->setFlags(c.flags);
        EXPECT_EQ(TransactionRowReader(t).isHeldAtBank(), c.held) << c.name;
        EXPECT_EQ(optionKeys(t), c.keys) << c.name;
    }
    // Without the bank link nothing is held, whatever the flags.
    account->setOnlineBankAccount(nullptr);
    // Uses the same flags that held a row in the second case above; the missing link is the one
    // difference.
    std::shared_ptr<Transaction> t = expense(12, daysAgo(1));
    t->setFlags(downloaded | pending);
    EXPECT_FALSE(TransactionRowReader(t).isHeldAtBank());
}

// Two kinds of time are at work here: the popover goes away while the event loop spins, but the
// chosen action is delivered when the injected clock moves.
TEST_F(TransactionRowsTest, OptionsPopoverOpensClosesAndChoosesFromTheKeyboard)
{
    auto t = expense(12, daysAgo(1), QStringLiteral("Cinema"));
    auto* list = makeList();
    clickRow(list, rowOf(*list, t));
    // Lets the single click take effect, which takes 0.2 s on the injected clock, so the row is
    // selected before its button is used.
    clock->advance(0.2);
    auto* cell = cellFor(list, t);
    ASSERT_NE(cell, nullptr);

    cell->optionButton()->sendAction();
    ASSERT_NE(list->optionsSelectPopover(), nullptr);
    // Edit, delete, set as pending, make scheduled and refund: the menu of a cleared expense
    // without a cheque number.
    EXPECT_EQ(list->optionsSelectController()->tableView()->numberOfRows(), 5);
    // A second click closes it without choosing.
    cell->optionButton()->sendAction();
    // Waits up to 2 s for the popover to go. The check after it is still needed, because running
    // out of time does not fail the test by itself.
    testsupport::spinUntil([&] { return list->optionsSelectPopover() == nullptr; }, 2s);
    EXPECT_EQ(list->optionsSelectPopover(), nullptr);
    EXPECT_TRUE(host.calls.isEmpty());

    // Space opens it on the selected row; Down three times and Space pick the third item.
    key(list->tableView(), Qt::Key_Space, QStringLiteral(" "));
    ASSERT_NE(list->optionsSelectPopover(), nullptr);
    // The keys reach the popover through the list, which keeps the focus.
    key(list->tableView(), Qt::Key_Down);
    // The first Down lands on the first item, not the second, so three presses reach the third:
    // edit, delete, set as pending. The host receives that choice as "clear".
    key(list->tableView(), Qt::Key_Down);
    key(list->tableView(), Qt::Key_Down);
    key(list->tableView(), Qt::Key_Space, QStringLiteral(" "));
    testsupport::spinUntil([&] { return list->optionsSelectPopover() == nullptr; }, 2s);
    EXPECT_TRUE(host.calls.isEmpty()) << "the choice waits for the popover to go";
    // The action is held back until the clock moves on, so the host is still without a call just
    // before this line and has exactly one after it.
    clock->advance(0.35);
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("clear")});
    EXPECT_EQ(host.last, t);
}

TEST_F(TransactionRowsTest, CellsShowFlagsColoursAndTexts)
{
    // The receiving end of the transfer below. It uses the same currency, so the 50 that leaves
    // one account is the 50 that arrives in the other.
    auto other = testsupport::AccountEntry().name(QStringLiteral("Savings")).currency(QStringLiteral("USD")).autoclear(true).createCash(*facade, user);
    auto pending = expense(12, daysAgo(1), QStringLiteral("pending"));
    facade->unclearTransaction(pending);
    auto cleared = expense(12, daysAgo(1), QStringLiteral("cleared"));
    auto tiny = expense(0.001, daysAgo(1), QStringLiteral("tiny"));
    auto salary = income(1200, daysAgo(1), QStringLiteral("salary"));
    auto out = testsupport::TransferEntry().from(account).to(other).amount(50).date(daysAgo(1)).create(*facade);
    ASSERT_NE(out, nullptr);
    // Up to a balance well above the account's: money in.
    auto adjustment = facade->createReconcileTransactionForAccount(account, QStringLiteral("adjust"), QString(), 50000, daysAgo(1));
    auto* list = makeList();

    struct Case {
        const char* name;
        std::shared_ptr<Transaction> t;
        QString flag;
        // The side line and the icon tint are separate because a transfer out has a red line but
        // no tint; an invalid QColor stands for "untinted".
        QColor line, tint;
        QString frame;
        bool duplicateShown;
    };
    const QColor G = TLTransactionListTableViewCell::greenColor(), R = TLTransactionListTableViewCell::redColor();
    const Case cases[] = {
        {"pending expense", pending, "red_flag", R, R, "red_icon", true},
        {"cleared expense", cleared, "green_flag", R, R, "red_icon", true},
        {"an amount rounding to zero is not money out", tiny, "green_flag", G, G, "green_icon", true},
        {"income", salary, "green_flag", G, G, "green_icon", true},
        {"a transfer out keeps its icon untinted", out, "green_flag", R, QColor(), "red_icon", true},
        {"a balance adjustment has no duplicate", adjustment, "green_flag", G, G, "green_icon", false},
    };
    for (const Case& c : cases) {
        auto* cell = cellFor(list, c.t);
        ASSERT_NE(cell, nullptr) << c.name;
        EXPECT_EQ(cell->statusImageName(), c.flag) << c.name;
        // The button's state must agree with its picture: 1 for a pending row, 0 for a cleared
        // one.
        EXPECT_EQ(cell->statusButton()->state(), c.flag == QLatin1String("red_flag") ? 1 : 0) << c.name;
        EXPECT_EQ(cell->sideLineColor(), c.line) << c.name;
        EXPECT_EQ(cell->categoryTint(), c.tint) << c.name;
        EXPECT_EQ(cell->categoryFrameName(), c.frame) << c.name;
        EXPECT_EQ(!cell->duplicateButton()->hidden(), c.duplicateShown) << c.name;
        EXPECT_FALSE(cell->detailLabel(1)->stringValue().isEmpty()) << c.name << ": the date row";
        // The two 33 by 33 pictures have 1089 pixels each; an icon painted in its frame's own
        // colour would leave almost none of them different.
        EXPECT_GT(iconPixelsStandingOut(cell), 12) << c.name << ": the category icon is lost on its frame";
    }

    // Fonts by each figure's own text length: the amount and the running balance alike.
    auto* cell = cellFor(list, cleared);
    for (TextField* figure : {cell->amountView(), cell->runningBalanceView()})
        for (const auto& [text, size] : {std::pair{QStringLiteral("1234567890123"), 18.0}, std::pair{QStringLiteral("12345678901234"), 14.0}}) {
            figure->setStringValue(text);
            // The font is chosen from the text the label holds at this moment, so the call has to
            // follow setStringValue. Thirteen characters keep 18 points, the fourteenth brings it
            // down to 14.
            cell->updateLabels();
            EXPECT_EQ(figure->font().pointSizeF(), size) << text.toStdString();
        }

    // A split's "part of whole" amount shows both its lines whole, inside the row.
    cell->amountView()->setStringValue(QStringLiteral("-60.00\nof -86.00"));
    cell->updateLabels();
    {
        const platform::ui::Rect r = cell->amountView()->frame();
        const QFontMetricsF m(cell->amountView()->font());
        // Two full lines must fit, with half a point of slack for rounding in the layout.
        EXPECT_GE(r.height(), 2 * m.lineSpacing() - 0.5);
        EXPECT_GE(r.y(), 0.0);
        EXPECT_LE(r.y() + r.height(), double(TLTransactionListTableViewCell::closedHeight));
        EXPECT_EQ(cell->amountView()->displayedText(), QStringLiteral("-60.00\nof -86.00"));
    }

    // A cell that outlives its transaction shows nothing and offers nothing.
    facade->deleteTransaction(tiny);
    // The cell was showing another transaction until now, so the check also proves that the old
    // amount is cleared away and not left standing.
    cell->setTransactionRow(TransactionListRow(std::static_pointer_cast<Transaction>(tiny)));
    cell->fillAllData();
    EXPECT_TRUE(cell->amountView()->stringValue().isEmpty());
    // The button still takes the click; what must not happen is a popover opening for a deleted
    // transaction.
    cell->optionButton()->sendAction();
    EXPECT_EQ(list->optionsSelectPopover(), nullptr);
}

// The mark is one label with a letter on each line, so it has to fit in two directions: each
// letter across the label and the whole stack down it.
TEST_F(TransactionRowsTest, ANewRowSaysSoDownItsEdgeWithEveryLetterWhole)
{
    auto fresh = expense(12, daysAgo(1), QStringLiteral("fresh from the bank"));
    fresh->setMarkedAsNewSinceDate(Date::now());
    auto* list = makeList();
    auto* cell = cellFor(list, fresh);
    ASSERT_NE(cell, nullptr);
    TextField* mark = cell->markNewLabel();
    ASSERT_FALSE(mark->hidden());
    // Joining the lines again must give the localized word in lower case. Comparing with the
    // localizer instead of a fixed word keeps the test valid in any language.
    const QStringList letters = mark->stringValue().split(QLatin1Char('\n'));
    ASSERT_EQ(letters.join(QString()), LSTR(QStringLiteral("BTN_NEW")).toLower());
    // A label draws its text 2 points in from each side; a wider letter is cut
    // to its middle ("w" showed as a caret).
    const QFontMetricsF metrics(mark->font());
    for (const QString& letter : letters)
        EXPECT_LE(metrics.horizontalAdvance(letter), mark->frame().size.width - 4) << letter.toStdString();
    // The lines add up: a word of three letters needs three line spacings within the label's
    // height.
    EXPECT_LE(metrics.lineSpacing() * letters.size(), mark->frame().size.height);
    // It stays left of the row's side line.
    EXPECT_LE(mark->frame().origin.x + mark->frame().size.width, cell->expenseImageView()->frame().origin.x + 1);
}

// Dark pixels (text) in a part of a picture of the cell.
int darkPixels(const QImage& picture, const QRect& part)
{
    int dark = 0;
    // Clipping to the picture keeps pixel() within its bounds. A part that lies wholly outside
    // gives an empty rectangle, no loop passes and a count of zero.
    const QRect inside = part.intersected(picture.rect());
    // QRect's bottom() and right() are the last row and column inside it, hence <= and not <.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qGray(picture.pixel(x, y)) < 150)
                ++dark;
    return dark;
}

// Checks the summary three ways: its text, its place among the other labels, and the pixels drawn.
// The same cell is then narrowed to see the text cut.
TEST_F(TransactionRowsTest, AClosedRowShowsPayeeAndCategoryAfterItsDateCutShortBeforeTheBalance)
{
    // A long category name, so that the summary fits the 900-point row but not the 480-point one.
    auto food = facade->createCategoryForUser(user, QStringLiteral("Groceries and household goods"), QString(), nullptr, 1);
    auto shopping = testsupport::TransactionEntry().account(account).description(QStringLiteral("Weekly shop")).payee(QStringLiteral("Corner Shop"))
                        .amount(23).date(daysAgo(1)).split({food}, {23}).createWithdraw(*facade);
    auto bare = expense(5, daysAgo(2), QStringLiteral("Parking"));
    ASSERT_TRUE(shopping && bare);
    auto* list = makeList();

    auto* cell = cellFor(list, shopping);
    ASSERT_NE(cell, nullptr);
    ASSERT_FALSE(cell->isOpen());
    // As wide as the list of a main window.
    cell->setFrame({0, 0, 900, double(TLTransactionViewCell::closedHeight)});
    EXPECT_EQ(cell->summaryLabel()->stringValue(), QStringLiteral("Corner Shop \u00b7 Groceries and household goods"));
    EXPECT_FALSE(cell->summaryLabel()->hidden());
    // After the date on its line, and short of the running balance.
    const Rect date = cell->detailLabel(1)->frame(), summary = cell->summaryLabel()->frame();
    EXPECT_EQ(summary.y(), date.y());
    EXPECT_GT(summary.x(), date.x());
    EXPECT_LE(summary.maxX(), cell->runningBalanceView()->frame().x());
    // A child of the detail view would be visible on open rows alone, so the label has to hang
    // elsewhere in the cell.
    EXPECT_FALSE(cell->summaryLabel()->superview() == cell->detailView()) << "shown only while the row is open";

    // Drawn: text where the summary stands on the closed row, and none there
    // on a row with neither payee nor category.
    const QRect region(int(summary.x()), int(summary.y()), int(summary.width()), int(summary.height()));
    // Taken at scale 1 so that one point is one pixel; the label frames can then serve directly as
    // picture coordinates.
    const QImage picture = platform::ui::snapshotOfView(cell, 1).convertToFormat(QImage::Format_RGB32);
    // Saving the picture is optional and has no bearing on the result; it happens when the
    // variable names a folder.
    if (!qEnvironmentVariableIsEmpty("TALLORA_SCREENSHOT_DIR"))
        picture.save(qEnvironmentVariable("TALLORA_SCREENSHOT_DIR") + QStringLiteral("/closed-row.png"));
    EXPECT_GT(darkPixels(picture, region), 20);
    auto* plain = cellFor(list, bare);
    ASSERT_NE(plain, nullptr);
    plain->setFrame({0, 0, 900, double(TLTransactionViewCell::closedHeight)});
    EXPECT_TRUE(plain->summaryLabel()->stringValue().isEmpty());
    const Rect plainSummary = plain->summaryLabel()->frame();
    const QImage plainPicture = platform::ui::snapshotOfView(plain, 1).convertToFormat(QImage::Format_RGB32);
    // Starts 4 pixels further right and is 4 narrower, so the right edge stays where it was. With
    // no payee and no category, not one dark pixel is allowed.
    EXPECT_EQ(darkPixels(plainPicture, QRect(int(plainSummary.x()) + 4, int(plainSummary.y()), int(plainSummary.width()) - 4,
                                             int(plainSummary.height()))),
              0);

    // A narrow row cuts the summary short with an ellipsis, on one line.
    cell->setFrame({0, 0, 480, double(TLTransactionViewCell::closedHeight)});
    const Rect narrow = cell->summaryLabel()->frame();
    EXPECT_LE(narrow.maxX(), cell->runningBalanceView()->frame().x());
    // The label is narrower than its full text would be, which proves that the text is cut; the
    // unchanged height below proves that it did not wrap.
    EXPECT_LT(narrow.width(), QFontMetricsF(cell->summaryLabel()->font()).horizontalAdvance(cell->summaryLabel()->stringValue()));
    EXPECT_EQ(narrow.height(), summary.height());
}

// With running balances on, the two amount labels swap roles: amountView carries the balance and
// runningBalanceView the transaction's own amount.
TEST_F(TransactionRowsTest, RunningBalancesAndTheirColours)
{
    user->appSettings()->setShowRunningBalance(true);
    // The expected figures start from a balance of 100: 100 + 50 = 150 after the income, then 150
    // - 300 = -150 after the expense, which is why that balance is red.
    auto first = income(50, daysAgo(3), QStringLiteral("in"));
    auto second = expense(300, daysAgo(2), QStringLiteral("out"));
    auto voided = expense(20, daysAgo(1), QStringLiteral("void"), nullptr, QStringLiteral("7"));
    facade->updateTransaction(voided, true);
    auto* list = makeList();
    clock->advance(0.1);
    settle(list);

    auto* inCell = cellFor(list, first);
    auto* outCell = cellFor(list, second);
    auto* voidCell = cellFor(list, voided);
    ASSERT_TRUE(inCell && outCell && voidCell);
    // The amount moves to the small label, the balance takes the big one.
    EXPECT_EQ(inCell->runningBalanceView()->stringValue(), NumberFormatHelper::formatTransactionCellAmount(50, QStringLiteral("USD")));
    EXPECT_EQ(inCell->amountView()->stringValue(), NumberFormatHelper::formatTransactionRuningBalance(150, QStringLiteral("USD")));
    EXPECT_EQ(outCell->amountView()->textColor(), TLTransactionListTableViewCell::redColor());
    EXPECT_NE(inCell->amountView()->textColor(), TLTransactionListTableViewCell::redColor());
    // A voided cheque has no balance of its own to show, so a dash takes its place and the amount
    // in the small label is struck through.
    EXPECT_EQ(voidCell->amountView()->stringValue(), QString(QChar(0x2014)));
    EXPECT_TRUE(voidCell->runningBalanceView()->font().strikeOut());

    struct Case {
        QString text;
        bool negative;
    };
    // Spaces may come first, but the minus must be followed directly by a digit. So "-$12.00" is
    // not negative, and neither is the lone "-" that stands in for a missing balance.
    const Case cases[] = {{"-12.00", true}, {"  -3", true}, {"-0.50", true}, {"-$12.00", false}, {"12.00", false}, {"-", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(TLAccountsListTableViewController::isNegativeAmountText(c.text), c.negative) << c.text.toStdString();

    // A pending transaction of an account that counts cleared ones only shows "-".
    auto cash = testsupport::AccountEntry().name(QStringLiteral("Cash")).currency(QStringLiteral("USD")).balanceDisplayMode(0).autoclear(true).createCash(*facade, user);
    auto held = expense(5, daysAgo(1), QStringLiteral("held"), cash);
    facade->unclearTransaction(held);
    list->setAccount(cash);
    clock->advance(0.1);
    auto* heldCell = cellFor(list, held);
    ASSERT_NE(heldCell, nullptr);
    EXPECT_EQ(heldCell->amountView()->stringValue(), QStringLiteral("-"));

    // One currency: no code; another currency among the rows: every amount shows its code.
    list->setTransactionSearchInAllAccounts(true);
    // The accounts searched so far are all in USD, so widening the search alone does not mix
    // currencies.
    EXPECT_FALSE(list->hasMixedCurrencies());
    auto euros = testsupport::AccountEntry().name(QStringLiteral("Euro")).currency(QStringLiteral("EUR")).autoclear(true).createCash(*facade, user);
    expense(5, daysAgo(1), QStringLiteral("euro"), euros);
    settle(list);
    EXPECT_TRUE(list->hasMixedCurrencies());
}

// A click has its effect after 0.2 s, which leaves room for a second click to turn it into a
// double click. The clock is moved by hand, so both sides of that limit can be checked exactly.
TEST_F(TransactionRowsTest, ClicksOpenCloseAndEditOnTheClock)
{
    auto t = expense(12, daysAgo(1), QStringLiteral("Cinema"));
    auto adjustment = facade->createReconcileTransactionForAccount(account, QStringLiteral("adjust"), QString(), 500, daysAgo(2));
    auto* list = makeList();
    TLDynamicTableView* table = list->tableView();
    // The index stays good for the whole test, since rows open and close but none are added or
    // removed.
    const long row = rowOf(*list, t);

    clickRow(list, row);
    clock->advance(0.2);
    EXPECT_EQ(table->rectOfRow(row).height(), TLTransactionViewCell::openHeight);
    clickRow(list, row);
    clock->advance(0.19);
    EXPECT_EQ(table->rectOfRow(row).height(), TLTransactionViewCell::openHeight) << "not before 0.2 s";
    // 0.19 + 0.01 reaches the 0.2 s limit exactly, and the row closes at that point.
    clock->advance(0.01);
    EXPECT_EQ(table->rectOfRow(row).height(), TLTransactionViewCell::closedHeight);

    // A double click edits and the pending single click does nothing.
    clickRow(list, row, true);
    // The edit arrives at once, before the clock moves. The advance after it lets the double-click
    // flag run out.
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("edit")});
    clock->advance(0.2);
    EXPECT_FALSE(list->tableViewWasDoubleClikedJustNow());

    // A balance adjustment cannot be edited, however the edit is asked for.
    host.calls.clear();
    // The recorded calls were cleared just before, so the empty list below speaks for this double
    // click alone; the user gets an alert instead of the edit.
    clickRow(list, rowOf(*list, adjustment), true);
    clock->advance(0.2);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_CANT_EDIT_RECONCILE_TRANSACTION")});

    // A read-only list (a picker) does not edit on a double click.
    list->setIsReadOnly(true);
    clickRow(list, rowOf(*list, t), true);
    clock->advance(0.2);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(TransactionRowsTest, KeyboardMovesTheSelectionAndReturnEdits)
{
    auto a = expense(1, daysAgo(1), QStringLiteral("a"));
    auto b = expense(2, daysAgo(2), QStringLiteral("b"));
    auto* list = makeList();
    TLDynamicTableView* table = list->tableView();
    QStringList selected;
    // Records selections on top of the calls the base recorder keeps. A null transaction is
    // written down as "none", so a deselection in between would show up in the final comparison.
    struct Selected : HostRecorder {
        QStringList* out;
        void transactionDidSelected(const std::shared_ptr<Transaction>& t) override { *out << (t ? t->desc() : QStringLiteral("none")); }
    } selector;
    // Set before the recorder becomes the delegate, because the override writes through this
    // pointer.
    selector.out = &selected;
    list->setDelegate(&selector);

    table->selectRowIndexes({rowOf(*list, a)}, false);
    key(table, Qt::Key_Down);
    EXPECT_EQ(table->selectedRow(), rowOf(*list, b));
    // Moving with the arrow key opens the new row straight away; unlike a click, it needs no
    // advance of the clock.
    EXPECT_EQ(table->rectOfRow(table->selectedRow()).height(), TLTransactionViewCell::openHeight);
    key(table, Qt::Key_Return);
    EXPECT_EQ(selector.calls, QStringList{QStringLiteral("edit")});
    EXPECT_EQ(selector.last, b);
    // The selection made in code is reported just like the one made by the key, so both names
    // appear, in order.
    EXPECT_EQ(selected, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// What a status click does depends on the account's balance mode: it either changes the status at
// once or asks first. The alerts list shows which path was taken.
TEST_F(TransactionRowsTest, StatusControlAndTheOneTimePendingHelp)
{
    auto a = expense(1, daysAgo(1), QStringLiteral("a"));
    auto b = expense(2, daysAgo(2), QStringLiteral("b"));
    auto* list = makeList();
    // Cleared to pending on an account that counts pending ones: at once, help once.
    for (const auto& t : {a, b}) {
        auto* cell = cellFor(list, t);
        ASSERT_NE(cell, nullptr);
        cell->statusButton()->sendAction();
        EXPECT_EQ(t->status(), storedValue(TransactionStatus::Uncleared));
    }
    // Two rows were made pending but one alert was recorded, so the second change went through
    // without the help.
    EXPECT_EQ(alerts, QStringList{QStringLiteral("LBL_AUTOCLEAR_CASH")});
    cellFor(list, a)->statusButton()->sendAction();
    EXPECT_EQ(a->status(), storedValue(TransactionStatus::Cleared));

    // On an account that counts cleared ones only the list asks first.
    alerts.clear();
    auto cash = testsupport::AccountEntry().name(QStringLiteral("Cash")).currency(QStringLiteral("USD")).balanceDisplayMode(0).autoclear(true).createCash(*facade, user);
    auto c = expense(3, daysAgo(1), QStringLiteral("c"), cash);
    list->setAccount(cash);
    cellFor(list, c)->statusButton()->sendAction();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_MAKE_TRANSACTION_PENDING")});
    // The question is declined by default here, so the transaction must stay cleared.
    EXPECT_EQ(c->status(), storedValue(TransactionStatus::Cleared));
    // From here on questions are answered with their action, so the same click now goes through;
    // the voiding below relies on this too.
    answerWithAction = true;
    cellFor(list, c)->statusButton()->sendAction();
    EXPECT_EQ(c->status(), storedValue(TransactionStatus::Uncleared));

    // Voiding asks; unvoiding does not.
    alerts.clear();
    auto cheque = expense(4, daysAgo(1), QStringLiteral("cheque"), cash, QStringLiteral("12"));
    list->doVoidTransaction(cheque);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("TXT_ALERT_VOID_CHEQUE")});
    EXPECT_TRUE(cheque->isVoidCheque());
    // A question would now be declined. The cheque is unvoided all the same and the alert count
    // stays at 1, so no question was asked.
    answerWithAction = false;
    list->doVoidTransaction(cheque);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_FALSE(cheque->isVoidCheque());
}

TEST_F(TransactionRowsTest, DraggedRowsCarryTheirTransactions)
{
    auto a = expense(1, daysAgo(1), QStringLiteral("a"));
    auto* list = makeList();
    // Row 0 is passed along with the transaction's row, yet a single GID must come out, so row 0
    // adds nothing to the data.
    const QByteArray data = transactionDragData(list->transactionsForTableRows({rowOf(*list, a), 0}));
    EXPECT_EQ(transactionGIDsFromDragData(data), QStringList{a->GID()});
    // Bytes in another format give an empty list, not an error.
    EXPECT_TRUE(transactionGIDsFromDragData(QByteArray("garbage")).isEmpty());
}
