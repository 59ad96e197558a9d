#pragma once
// The Currencies pane: every fiat currency in a searchable table (name, code,
// sign and a check box that puts it on or takes it off the user's display
// list), a button that makes the selected one the local currency and a switch
// for currency symbols. The settings live in the synchronised record and
// change only through the facade. Turning on a currency without a stored rate
// waits for the rate service on one-second timers, the window blocked.
#include "app/settings/BaseSettingsViewController.h"
#include "core/foundation/Currency.h"

#include <QPointer>
#include <memory>
#include <vector>

class CurrenciesTableController;


namespace platform::ui {
class ProgressIndicator;
class SearchField;
}

class CurrenciesSettingsViewController : public BaseSettingsViewController {
    Q_OBJECT
public:
    CurrenciesSettingsViewController();
    ~CurrenciesSettingsViewController() override;
    static std::unique_ptr<CurrenciesSettingsViewController> create();

    QString titleString() const override;
    void prepareDisplay() override;
    Size defaultSize() const override { return defaultSize_; }

    QString defaultCurrencyName() const { return defaultCurrencyName_; }
    void setDefaultCurrencyName(const QString& code);
    void setSelectedCurrencyAsDefault();
    // Selects the row as a click would (-1: none).
    void selectCurrencyRow(long row);
    void searchCurrency(const QString& text);
    void valueChangedInView(Control* sender);
    // The check box of a row: on the display list (1) or off it (0).
    void setCurrencyActive(long row, bool active);
    bool verifyCurrency(const QString& code, bool activate);
    void checkCurrencyUpdated(const QString& code, int trialCount);
    void onCurrencyDisplayListChanged();

    const std::vector<CurrencyPtr>& currencies() const { return currencies_; }
    bool isRateWaitRunning() const { return progressHUD_ != nullptr; }
    // For tests: the seconds between two rate tries.
    static void setRateRetryIntervalForTesting(int ms);

    TextField* lblLocalCurrency() { view(); return lblLocalCurrency_; }
    Button* showCurrencySymbolSwitch() { view(); return showCurrencySymbolSwitch_; }
    Button* btnSelectCurrencyDefault() { view(); return btnSelectCurrencyDefault_; }
    platform::ui::SearchField* currencySearch() { view(); return currencySearch_; }
    CurrenciesTableController* table() { view(); return table_.get(); }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    friend class CurrenciesTableController;
    void reloadTable();
    static bool convertsToDefault(const QString& code);
    void endRateWait();
    void showDefaultCurrencyName();

    QString defaultCurrencyName_;
    std::vector<CurrencyPtr> currencies_;
    std::vector<CurrencyPtr> filterCurrencies_;
    std::unique_ptr<CurrenciesTableController> table_;
    TextField* lblLocalCurrency_ = nullptr;
    Button* btnSelectCurrencyDefault_ = nullptr;
    Button* showCurrencySymbolSwitch_ = nullptr;
    platform::ui::SearchField* currencySearch_ = nullptr;
    QPointer<platform::ui::ProgressIndicator> progressHUD_;
    QPointer<View> blockedView_;
    Size defaultSize_{-1, -1};
};
