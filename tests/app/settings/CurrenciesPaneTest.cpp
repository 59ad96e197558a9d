// The Currencies pane on the real facade: searching blind to case and marks,
// turning currencies on and off (and the refusals), the rate wait, following
// the settings record, and the completed currency picker.
#include "SettingsFixture.h"
#include "support/AlertAnswerer.h"

#include "app/settings/CurrenciesSettingsViewController.h"
#include "app/settings/TLPreferencePanelController.h"
#include "app/transactions/fields/CurrencyTableViewController.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/Account.h"
#include "platform/ui/Controls.h"
#include "platform/ui/SearchField.h"
#include "support/TestRates.h"

#include <QApplication>

#include <QDir>
#include <QImage>

namespace {
// Keeps the order of the rows, so an index in the result is also a row number in the pane. rowOf
// and the order checks rest on that.
QStringList codesOf(const std::vector<CurrencyPtr>& rows)
{
    QStringList out;
    for (const CurrencyPtr& c : rows)
        out << c->code();
    return out;
}

// Whether an answered alert showed this text as its title or message.
bool alertShowed(const AlertAnswerer& answerer, const QString& text)
{
    // Looks through the alerts answered so far in this test, not just the newest, and wants the
    // whole text to match. An earlier alert with the same text would count too, so a test waits
    // for a different text at each refusal.
    for (const SeenAlert& a : answerer.seen)
        if (a.title == text || a.message == text)
            return true;
    return false;
}

// Keeps the picks in the order they came, empty codes included, so a pick reported as an empty
// string can be told from no pick at all.
struct RecordingPickerDelegate : CurrencyTableViewControllerDelegate {
    void currencyDidSelected(const QString& code) override { picked << code; }
    QStringList picked;
};
}

// Each test works on a new pane over the fixture's facade and settings, with USD as the local
// currency and rates installed for USD, EUR, CHF and JPY. Actions go in through the pane's own
// methods, and results are mostly read from the settings record, so a check sees what was stored
// and not just what the pane shows.
class CurrenciesPaneTest : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // EUR and CHF get a rate here, so they can be turned on at once. SEK and NOK are left out,
        // which the rate wait test needs.
        testsupport::installRates({{"USD", 1.0}, {"EUR", 0.9}, {"CHF", 0.95}, {"JPY", 150.0}});
        settings()->setDefaultCurrency(QStringLiteral("USD"));
        // Set on the class, not on one pane, so it must be in place before a wait starts and
        // TearDown has to put 1000 back. At 20 ms, 15 tries take about 300 ms.
        CurrenciesSettingsViewController::setRateRetryIntervalForTesting(20);
        pane = CurrenciesSettingsViewController::create();
        // Rates and the local currency are already set at this point, so the first list is built
        // from them. The view is asked for last, so that its controls exist before a test touches
        // them.
        pane->prepareDisplay();
        pane->view();
    }
    void TearDown() override
    {
        CurrenciesSettingsViewController::setRateRetryIntervalForTesting(1000);
        // Windows a test left open are hidden while the pane still exists.
        for (QWidget* top : QApplication::topLevelWidgets())
            top->hide();
        // The pane goes before the fixture, as it works on the facade and settings the fixture
        // sets up.
        pane.reset();
        SettingsFixture::TearDown();
    }
    // The row holds for the list as it is now: a search or a new order moves it, so tests ask
    // again before each action. A code that is not listed gives -1.
    long rowOf(const QString& code) const { return long(codesOf(pane->currencies()).indexOf(code)); }
    QStringList displayList() { return settings()->currenciesToDisplayArray(); }

    std::unique_ptr<CurrenciesSettingsViewController> pane;
};

TEST_F(CurrenciesPaneTest, SearchIgnoresOneBlankEachSideCaseAndAccents)
{
    // The count without a search, against which the narrowed lists and the restored one are
    // measured.
    const size_t all = pane->currencies().size();
    ASSERT_GT(all, 100u);
    struct Case { QString typed; QString mustFind; };
    // " eur " has a blank on each side and the wrong case. "EURO" is longer than the code EUR, so
    // a match on the code alone would miss it. "franc" and "yen" are not part of the codes they
    // must find either, and "FRÁNC" adds capitals and an accent.
    for (const Case& c : {Case{" eur ", "EUR"}, Case{"EURO", "EUR"}, Case{"franc", "CHF"}, Case{"FRÁNC", "CHF"}, Case{"yen", "JPY"}}) {
        pane->currencySearch()->setStringValue(c.typed);
        pane->searchCurrency(c.typed);
        EXPECT_TRUE(codesOf(pane->currencies()).contains(c.mustFind)) << c.typed.toStdString();
        // A search that filtered nothing would still contain the wanted code, so the list must
        // also have become shorter.
        EXPECT_LT(pane->currencies().size(), all) << c.typed.toStdString();
    }
    // The field was last given "yen", so the full list has to come back because of the empty
    // argument.
    pane->searchCurrency(QString());
    EXPECT_EQ(pane->currencies().size(), all);
}

TEST_F(CurrenciesPaneTest, RowsStartWithTheLocalThenDisplayedThenTheRest)
{
    const QString def = settings()->defaultCurrency();
    const QStringList shown = displayList();
    const QStringList rows = codesOf(pane->currencies());
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), def);
    // The order among the displayed currencies is left open; they just have to come before the
    // others. With four displayed, rows 1 to 3 must be among them and row 4, checked below, must
    // be the first that is not.
    for (int i = 1; i < shown.size(); ++i)
        EXPECT_TRUE(shown.contains(rows.at(i))) << rows.at(i).toStdString();
    EXPECT_FALSE(shown.contains(rows.at(int(shown.size()))));
}

TEST_F(CurrenciesPaneTest, TurningCurrenciesOnAndOffChangesTheUsersListAndRefusalsAlert)
{
    // Has to exist before the first refusal, since alerts come up later from the event loop and
    // need an answer.
    AlertAnswerer answerer;
    ASSERT_FALSE(displayList().contains("CHF"));
    pane->setCurrencyActive(rowOf("CHF"), true);
    EXPECT_TRUE(displayList().contains("CHF"));
    // CHF has a rate, so it is added within the call and no wait starts.
    EXPECT_FALSE(pane->isRateWaitRunning());
    pane->setCurrencyActive(rowOf("CHF"), false);
    EXPECT_FALSE(displayList().contains("CHF"));

    // The local currency cannot go off.
    pane->setCurrencyActive(rowOf("USD"), false);
    EXPECT_TRUE(displayList().contains("USD"));
    // The refusal leaves the list alone at once, but its alert comes a moment later, so the loop
    // must run until it has been seen.
    EXPECT_TRUE(testsupport::spinUntil([&] { return alertShowed(answerer, LSTR(QStringLiteral("ALERT_YOU_NEED_TO_SET_THE_DEFAULT_CURRENCY"))); }));

    // Nor one an account is kept in.
    pane->setCurrencyActive(rowOf("EUR"), true);
    ASSERT_TRUE(displayList().contains("EUR"));
    // The account's currency is what makes EUR a used one. Without it EUR would go off just as CHF
    // did above.
    auto account = facade->createCashAccountForUser(facade->getUser(), "Euro savings", QString(), 0.0, "EUR", 0, -1, true, false, {}, true,
                                                    QString(), {}, std::nullopt, false);
    ASSERT_NE(account, nullptr);
    pane->setCurrencyActive(rowOf("EUR"), false);
    EXPECT_TRUE(displayList().contains("EUR"));
    EXPECT_TRUE(testsupport::spinUntil([&] { return alertShowed(answerer, LSTR(QStringLiteral("ALERT_CANT_DISABLE_USED_CURRECY"))); }));
}

TEST_F(CurrenciesPaneTest, ARateThatArrivesLaterAddsTheCurrencyAndOneThatNeverDoesAlerts)
{
    AlertAnswerer answerer;
    // No rate yet: the check box stays off and the pane waits without blocking the loop.
    ASSERT_FALSE(displayList().contains("SEK"));
    pane->setCurrencyActive(rowOf("SEK"), true);
    EXPECT_FALSE(displayList().contains("SEK"));
    EXPECT_TRUE(pane->isRateWaitRunning());
    // The whole view is disabled during the wait, so its controls cannot be used until the wait
    // ends, with or without a rate.
    EXPECT_FALSE(pane->view()->isEnabled());
    // About three tries at 20 ms, well short of the 15 that end the wait. The pane must get past
    // failed tries and still pick up the rate installed next.
    testsupport::spinFor(60ms);
    testsupport::installRates({{"USD", 1.0}, {"EUR", 0.9}, {"SEK", 10.5}});
    EXPECT_TRUE(testsupport::spinUntil([&] { return displayList().contains("SEK"); }));
    EXPECT_FALSE(pane->isRateWaitRunning());
    EXPECT_TRUE(pane->view()->isEnabled());

    // 15 tries without a rate end in the download alert; nothing changes.
    pane->setCurrencyActive(rowOf("NOK"), true);
    EXPECT_TRUE(pane->isRateWaitRunning());
    // 15 tries at 20 ms come to about 300 ms. The alert may follow the end of the wait, so it is
    // waited for separately.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !pane->isRateWaitRunning(); }));
    EXPECT_TRUE(testsupport::spinUntil([&] { return alertShowed(answerer, LSTR(QStringLiteral("ALERT_CANT_DOWNLOAD_CURRENCY_RATE"))); }));
    EXPECT_FALSE(displayList().contains("NOK"));
    EXPECT_TRUE(pane->view()->isEnabled());
}

TEST_F(CurrenciesPaneTest, ThePaneFollowsUserSettingsChanged)
{
    const bool before = settings()->showCurrencySymbol();
    // Setting the state does not stand for a click, so the pane is told of the change by hand on
    // the next line. Starting from the stored value makes the test work whichever way the setting
    // begins.
    pane->showCurrencySymbolSwitch()->setState(before ? platform::ui::Button::Off : platform::ui::Button::On);
    pane->valueChangedInView(pane->showCurrencySymbolSwitch());
    EXPECT_EQ(settings()->showCurrencySymbol(), !before);

    // A change from elsewhere (another window, a sync) shows at once.
    settings()->setShowCurrencySymbol(before);
    // Posted after the record has changed, because the pane reads the new value from there.
    facade->postNotificationName(tallora_events::UserSettingsChanged);
    EXPECT_TRUE(testsupport::spinUntil([&] { return (pane->showCurrencySymbolSwitch()->state() == platform::ui::Button::On) == before; }));

    // Making another currency local puts it on the list and first on the next showing.
    pane->searchCurrency(QStringLiteral("CHF"));
    pane->selectCurrencyRow(0);
    EXPECT_TRUE(pane->btnSelectCurrencyDefault()->isEnabled());
    pane->setSelectedCurrencyAsDefault();
    EXPECT_EQ(settings()->defaultCurrency(), QStringLiteral("CHF"));
    // CHF was never turned on in this test, so making it local must have added it.
    EXPECT_TRUE(displayList().contains("CHF"));
    // The search must be lifted first: with it in place CHF would head the list as a match, and
    // the check below would prove nothing about the order.
    pane->searchCurrency(QString());
    pane->prepareDisplay();
    EXPECT_EQ(codesOf(pane->currencies()).first(), QStringLiteral("CHF"));
}

TEST_F(CurrenciesPaneTest, ThePickerFollowsTheListAndEndsWithTheLocalEntry)
{
    RecordingPickerDelegate delegate;
    CurrencyTableViewController picker;
    picker.setDelegate(&delegate);
    picker.view();
    picker.setNeedsLocalCurrency(true);
    const QString local = LSTR(QStringLiteral("LBL_CURRENCIES_LOCAL"));
    EXPECT_EQ(picker.currencies().last(), local);
    // Counts the local entry as well, so the number of currencies is one less.
    const long before = long(picker.currencies().size());
    ASSERT_FALSE(picker.currencies().contains("CHF"));
    // Goes through the facade and not the picker, so the picker has to notice the change by
    // itself.
    facade->addCurrencyToDisplayList(QStringLiteral("CHF"));
    testsupport::spinUntil([&] { return long(picker.currencies().size()) == before + 1; });
    EXPECT_EQ(long(picker.currencies().size()), before + 1);
    EXPECT_TRUE(picker.currencies().contains("CHF"));
    // Height: 25 a currency, the local entry not counted, plus 7.
    EXPECT_DOUBLE_EQ(picker.view()->frame().size.height, 25.0 * double(before) + 7);

    picker.setSelectedCurrency(local);
    EXPECT_EQ(picker.selectedKeyboardRow(), long(picker.currencies().size()) - 1);
    picker.pickRow(long(picker.currencies().size()) - 1);
    picker.pickRow(0);
    ASSERT_EQ(delegate.picked.size(), 2);
    // The local entry is reported as an empty code, not as its label, so a delegate can tell it
    // from a real currency.
    EXPECT_EQ(delegate.picked.at(0), QString());
    EXPECT_EQ(delegate.picked.at(1), QStringLiteral("USD"));
}

TEST_F(CurrenciesPaneTest, InTheWindow)
{
    TLPreferencePanelController::registerWithShell();
    TLPreferencePanelController::shared()->openPreferencePanel(3);
    testsupport::spinFor(50ms);
    // The cast gives null for any other pane, so the assert also checks that number 3 opens this
    // one.
    auto* shown = qobject_cast<CurrenciesSettingsViewController*>(TLPreferencePanelController::shared()->currentPane());
    ASSERT_NE(shown, nullptr);
    // Prepared before its view existed, it still names the local currency.
    EXPECT_EQ(shown->lblLocalCurrency()->stringValue(), LSTR(QStringLiteral("LBL_CURRENCIES_LOCAL")) + QStringLiteral(": USD"));
    shown->currencySearch()->setStringValue(QStringLiteral(" eur "));
    shown->searchCurrency(QStringLiteral(" eur "));
    EXPECT_TRUE(codesOf(shown->currencies()).contains("EUR"));
    // Both the list and the field are cleared, so a saved picture shows the pane without a search.
    shown->searchCurrency(QString());
    shown->currencySearch()->setStringValue(QString());
    // A picture is written only when the variable names a folder; an ordinary run leaves no file.
    if (!qEnvironmentVariableIsEmpty("TALLORA_SCREENSHOT_DIR"))
        TLPreferencePanelController::shared()->window()->widget()->grab().save(qEnvironmentVariable("TALLORA_SCREENSHOT_DIR") +
                                                                                "/currencies.png");
    // The shared controller would otherwise outlive this test along with the pane it shows.
    TLPreferencePanelController::resetShared();
}
