/*
 * Shows the currencies in a table, sorts and searches them, and passes the user's choices on to
 * TalloraManager and the user's AppSettings. prepareDisplay builds the sorted list;
 * filterCurrencies_ keeps it whole while currencies_ holds the rows on show, and the table, the
 * selection and the check boxes index into currencies_. A ticked box goes through
 * setCurrencyActive to verifyCurrency, which agrees, refuses, or starts a timed wait for a rate
 * that adds the currency later by itself. Settings events registered in viewDidLoad come back
 * through onCurrencyDisplayListChanged, which refreshes the default, the switch and the table.
 */
#include "app/settings/CurrenciesSettingsViewController.h"

#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Budget.h"
#include "core/model/User.h"
#include "platform/foundation/Collation.h"
#include "platform/ui/SearchField.h"

#include <QTimer>
#include <algorithm>

using namespace tallora_events;
using namespace platform::ui;

namespace {
constexpr double kRowHeight = 25;
// Checks made before the wait gives up. With rateRetryMs at 1000 the first check comes one second
// after the wait starts and the fifteenth after about fifteen seconds.
constexpr int kRateTries = 15;
int rateRetryMs = 1000;
const QString kRow = QStringLiteral("CurrencyRow");
// Column x and width: name, code, sign, on the list.
constexpr double kColX[] = {8, 300, 390, 470};
constexpr double kColW[] = {284, 82, 72, 60};

// Null while there is no manager or no user, so callers check the result and fetch it again
// instead of keeping it.
std::shared_ptr<AppSettings> currentSettings()
{
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    return user ? user->appSettings() : nullptr;
}
}

// The rows of the pane: one cell per currency, its check box the only
// editable part.
class CurrenciesTableController : public TLTableViewController {
public:
    explicit CurrenciesTableController(CurrenciesSettingsViewController* pane)
        : TLTableViewController(QStringLiteral("CurrenciesTable")), pane_(pane) {}

    long selected() const { return selected_; }
    void clearSelection() { selected_ = -1; }
    // A row outside the list counts as no selection and disables the button. The button must exist
    // by now, which is why selectCurrencyRow calls view() first.
    void selectRow(long row)
    {
        selected_ = row >= 0 && row < long(pane_->currencies_.size()) ? row : -1;
        pane_->btnSelectCurrencyDefault_->setEnabled(selected_ >= 0);
        if (tableView())
            tableView()->reloadData();
    }

    long tableViewNumberOfRowsInSection(TableView*, long) override { return long(pane_->currencies_.size()); }
    QString identifierForRow(long) override { return kRow; }
    double tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&) override { return kRowHeight; }
    View* createTableCellViewForRow(long, const QString&) override
    {
        auto* cell = new TLTableViewCell({0, 0, 540, kRowHeight});
        // updateCellViewForDisplay tells the labels apart by the order in which they were added
        // here, so name, code and sign must keep this order.
        for (int c = 0; c < 3; ++c) {
            auto* l = TextField::label(QString(), {kColX[c], 0, kColW[c], kRowHeight});
            l->setAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
            cell->addSubview(l);
        }
        auto* box = new Button({kColX[3] + 20, 2, 22, 21}, Button::Type::Switch);
        cell->addSubview(box);
        return cell;
    }
    void updateCellViewForDisplay(View* view, const IndexPath& path) override
    {
        auto* cell = dynamic_cast<TLTableViewCell*>(view);
        if (!cell || path.row < 0 || path.row >= long(pane_->currencies_.size()))
            return;
        const CurrencyPtr& cur = pane_->currencies_[size_t(path.row)];
        std::shared_ptr<AppSettings> s = currentSettings();
        const QString texts[] = {cur->desc(), cur->code(), cur->sign()};
        int i = 0;
        for (QObject* o : cell->children()) {
            if (auto* b = qobject_cast<Button*>(o)) {
                b->setState(s && s->isCurrencyInDisplayList(cur->code()) ? Button::On : Button::Off);
                const long row = path.row;
                // The handler is set again on each update because a cell may be shown for another
                // row later; it carries the row number, not the currency.
                b->setHandler([this, row](Control* c) {
                    auto* box = qobject_cast<Button*>(c);
                    pane_->setCurrencyActive(row, box && box->state() == Button::On);
                });
            } else if (auto* l = qobject_cast<TextField*>(o); l && i < 3) {
                l->setStringValue(texts[i++]);
            }
        }
        cell->changeBackgroundColor(path.row == selected_);
    }
    void tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path) override { selectRow(path.row); }
    void processRowSelection(long row) override { selectRow(row); }

private:
    CurrenciesSettingsViewController* pane_;
    long selected_ = -1;
};

CurrenciesSettingsViewController::CurrenciesSettingsViewController() = default;

CurrenciesSettingsViewController::~CurrenciesSettingsViewController()
{
    // The observers added in viewDidLoad capture this, so they must go before the pane does.
    TalloraManager::removeObserver(this);
}

std::unique_ptr<CurrenciesSettingsViewController> CurrenciesSettingsViewController::create()
{
    return std::make_unique<CurrenciesSettingsViewController>();
}

void CurrenciesSettingsViewController::setRateRetryIntervalForTesting(int ms) { rateRetryMs = ms; }

QString CurrenciesSettingsViewController::titleString() const
{
    return LSTR(QStringLiteral("SETTINGS_TITLE_CURRENCIES"));
}

View* CurrenciesSettingsViewController::buildView()
{
    View* v = BaseSettingsViewController::buildView();
    v->setFrameSize({560, 460});
    lblLocalCurrency_ = TextField::label(QString(), {20, 16, 300, 24});
    v->addSubview(lblLocalCurrency_);
    btnSelectCurrencyDefault_ = new TLImageButton({330, 14, 210, 28});
    btnSelectCurrencyDefault_->setEnabled(false);
    btnSelectCurrencyDefault_->setHandler([this](Control*) { setSelectedCurrencyAsDefault(); });
    v->addSubview(btnSelectCurrencyDefault_);
    showCurrencySymbolSwitch_ = new Button({20, 50, 300, 24}, Button::Type::Switch);
    showCurrencySymbolSwitch_->setHandler([this](Control* c) { valueChangedInView(c); });
    v->addSubview(showCurrencySymbolSwitch_);
    currencySearch_ = new SearchField({330, 48, 210, 26});
    currencySearch_->setTextDidChange([this](TextField* f) { searchCurrency(f->stringValue()); });
    v->addSubview(currencySearch_);
    const QString headers[] = {QStringLiteral("LBL_CURRENCY"), QStringLiteral("LBL_CURRENCY_CODE"), QStringLiteral("LBL_CURRENCY_SIGN"),
                               QStringLiteral("LBL_IS_CURRENCY_ACTIVE")};
    for (int c = 0; c < 4; ++c) {
        auto* h = TextField::label(LSTR(headers[c]), {20 + kColX[c], 86, kColW[c], 22});
        h->setAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
        h->setTextColor(QColor(110, 110, 115));
        v->addSubview(h);
    }
    table_ = std::make_unique<CurrenciesTableController>(this);
    View* list = table_->view();
    list->setFrame({20, 110, 540, 330});
    list->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    v->addSubview(list);
    return v;
}

void CurrenciesSettingsViewController::viewDidLoad()
{
    defaultSize_ = view()->frame().size;
    if (TLDynamicTableView* t = table_->tableView())
        t->setBackgroundColor(QColor(0, 0, 0, 0));
    btnSelectCurrencyDefault_->setTitle(LSTR(QStringLiteral("SETTINGS_TITLE_CURRENCIES_SELECT_LOCAL")));
    showCurrencySymbolSwitch_->setTitle(LSTR(QStringLiteral("LBL_SHOW_CHANGE_CURRENCY_SYMBOL")));
    currencySearch_->setPlaceholder(LSTR(QStringLiteral("LBL_SEARCH")));
    // The window prepares a pane before its view exists.
    showDefaultCurrencyName();
    std::shared_ptr<AppSettings> s = currentSettings();
    showCurrencySymbolSwitch_->setState(s && s->showCurrencySymbol() ? Button::On : Button::Off);
    for (const QString& event : {CurrencyDisplayListChanged, UserSwitched, LocalCurrencyChanged, UserSettingsChanged})
        TalloraManager::addObserver(static_cast<const void*>(this), event, [this](const Notification&) { onCurrencyDisplayListChanged(); });
    // A pane loaded without an earlier prepareDisplay fills its list here. After an earlier one
    // the list exists but filterCurrencies_ is still empty, because prepareDisplay sets that copy
    // just when the view is loaded. The copy made below fills it; without it, clearing a search
    // would empty the table.
    if (currencies_.empty())
        prepareDisplay();
    filterCurrencies_ = currencies_;
    reloadTable();
}

// Builds the rows anew: the default currency first, then the others on the display list, then the
// rest, both groups by code. Without a user the earlier rows stay.
void CurrenciesSettingsViewController::prepareDisplay()
{
    std::shared_ptr<AppSettings> s = currentSettings();
    if (!s)
        return;
    const QString def = s->defaultCurrency();
    setDefaultCurrencyName(def);
    std::vector<CurrencyPtr> all = CurrenciesHelper::currenciesArray();
    std::stable_sort(all.begin(), all.end(), [&s](const CurrencyPtr& a, const CurrencyPtr& b) {
        const bool ia = s->isCurrencyInDisplayList(a->code()), ib = s->isCurrencyInDisplayList(b->code());
        return ia != ib ? ia : a->code() < b->code();
    });
    auto it = std::find_if(all.begin(), all.end(), [&def](const CurrencyPtr& c) { return c->code() == def; });
    // Moves the default to the front and shifts those before it down by one, so their order stays:
    // EUR, GBP, USD with default USD becomes USD, EUR, GBP. A swap would put EUR last.
    if (it != all.end())
        std::rotate(all.begin(), it, it + 1);
    currencies_ = std::move(all);
    if (isViewLoaded()) {
        // A fresh showing starts unfiltered.
        filterCurrencies_ = currencies_;
        // Text left in the search field is applied to the new list, so the rows agree with what
        // the field shows.
        if (!currencySearch_->stringValue().isEmpty())
            searchCurrency(currencySearch_->stringValue());
        reloadTable();
    }
}

// Makes the code the local currency, puts it on the display list and shows it. An empty code is
// ignored and the earlier default stays. The manager must exist when a code is given.
void CurrenciesSettingsViewController::setDefaultCurrencyName(const QString& code)
{
    if (code.isEmpty())
        return;
    TalloraManager::sharedManager()->setLocalCurrency(code);
    defaultCurrencyName_ = code;
    if (std::shared_ptr<AppSettings> s = currentSettings())
        s->addCurrencyToDisplayList(code);
    showDefaultCurrencyName();
}

void CurrenciesSettingsViewController::showDefaultCurrencyName()
{
    if (lblLocalCurrency_ && !defaultCurrencyName_.isEmpty())
        lblLocalCurrency_->setStringValue(LSTR(QStringLiteral("LBL_CURRENCIES_LOCAL")) + QStringLiteral(": ") + defaultCurrencyName_);
}

void CurrenciesSettingsViewController::setSelectedCurrencyAsDefault()
{
    const long row = table_ ? table_->selected() : -1;
    if (row < 0 || row >= long(currencies_.size()))
        return;
    setDefaultCurrencyName(currencies_[size_t(row)]->code());
    reloadTable();
}

void CurrenciesSettingsViewController::selectCurrencyRow(long row)
{
    view();
    table_->selectRow(row);
}

// Fills currencies_ with the entries of filterCurrencies_ that contain the text in one of four
// fields, ignoring case and marks. Searching the whole list each time lets a shortened text bring
// rows back.
void CurrenciesSettingsViewController::searchCurrency(const QString& text)
{
    // One space is cut from either end: " eur " searches for "eur", while two leading spaces leave
    // one in the text. A lone space becomes empty and shows the whole list.
    QString s = text;
    if (s.startsWith(QLatin1Char(' ')))
        s.remove(0, 1);
    if (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    if (s.isEmpty()) {
        currencies_ = filterCurrencies_;
    } else {
        currencies_.clear();
        for (const CurrencyPtr& c : filterCurrencies_) {
            if (platform::containsIgnoringCaseAndMarks(c->desc(), s) || platform::containsIgnoringCaseAndMarks(c->code(), s) ||
                platform::containsIgnoringCaseAndMarks(c->country(), s) || platform::containsIgnoringCaseAndMarks(c->localesID(), s))
                currencies_.push_back(c);
        }
    }
    // The selection is a row number, which could point at another currency once the rows change.
    if (table_)
        table_->clearSelection();
    if (btnSelectCurrencyDefault_)
        btnSelectCurrencyDefault_->setEnabled(false);
    reloadTable();
}

void CurrenciesSettingsViewController::valueChangedInView(Control* sender)
{
    if (sender && sender == showCurrencySymbolSwitch_)
        TalloraManager::sharedManager()->enableShowCurrencySymbol(showCurrencySymbolSwitch_->state() == Button::On);
}

// The row is an index into the rows on show. A false answer from verifyCurrency can also mean that
// a wait for the rate has begun; the box then goes back to off, and checkCurrencyUpdated adds the
// currency when the rate arrives.
void CurrenciesSettingsViewController::setCurrencyActive(long row, bool active)
{
    if (row < 0 || row >= long(currencies_.size()))
        return;
    const QString code = currencies_[size_t(row)]->code();
    if (verifyCurrency(code, active)) {
        if (active)
            TalloraManager::sharedManager()->addCurrencyToDisplayList(code);
        else
            TalloraManager::sharedManager()->removeCurrencyFromDisplayList(code);
    }
    // The check boxes show the list as it now is, refused or not.
    reloadTable();
}

// Tells whether a rate is there by converting 1.0 of the default currency into the given one; no
// result and a result of 0 both count as none.
bool CurrenciesSettingsViewController::convertsToDefault(const QString& code)
{
    std::shared_ptr<AppSettings> s = currentSettings();
    if (!s)
        return false;
    std::optional<double> v = CurrencyConverter::convertCurrency(s->defaultCurrency(), code, 1.0);
    return v && *v != 0;
}

// Returns true when the change can be made at once. For a currency being turned off the checks run
// in order, default, last one left, in use, and the first that applies shows its alert and
// refuses.
bool CurrenciesSettingsViewController::verifyCurrency(const QString& code, bool activate)
{
    std::shared_ptr<AppSettings> s = currentSettings();
    TalloraManager* m = TalloraManager::sharedManager();
    std::shared_ptr<User> user = m ? m->getUser() : nullptr;
    if (!s || !user)
        return false;
    if (!activate) {
        if (code == defaultCurrencyName_) {
            AlertViewHelper::showAlertViewWithTitle(LSTR(QStringLiteral("ALERT_YOU_CANNOT_DESELECT_THE_DEFAULT_CURRENCY")),
                                                    LSTR(QStringLiteral("ALERT_YOU_NEED_TO_SET_THE_DEFAULT_CURRENCY")), nullptr,
                                                    LSTR(QStringLiteral("BTN_OK")), QString());
            return false;
        }
        if (s->currenciesToDisplayArray().size() == 1) {
            AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_SELECT_AT_LEAST_1_CURRENCY")), LSTR(QStringLiteral("BTN_OK")));
            return false;
        }
        bool used = false;
        for (const auto& a : user->accounts())
            used = used || (a && a->currencyName() == code);
        for (const auto& b : user->budgets())
            used = used || (b && b->currencyName() == code);
        if (used) {
            AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_CANT_DISABLE_USED_CURRECY")), LSTR(QStringLiteral("BTN_CANCEL")));
            return false;
        }
        return true;
    }
    if (convertsToDefault(code))
        return true;
    if (progressHUD_)
        return false;  // one wait at a time: the window is blocked meanwhile
    // Without a window the page itself is blocked. The view is remembered in blockedView_ so that
    // endRateWait enables the same one again, even if the page has left the window by then.
    View* content = view()->window() ? view()->window()->contentView() : view();
    const Rect r = content->bounds();
    progressHUD_ = new ProgressIndicator({r.size.width * 0.4, r.size.height * 0.4, r.size.width * 0.2, r.size.height * 0.2});
    content->addSubview(progressHUD_);
    progressHUD_->startAnimation();
    blockedView_ = content;
    content->setEnabled(false);
    progressHUD_->setEnabled(true);
    checkCurrencyUpdated(code, 0);
    return false;
}

// Undoes what verifyCurrency set up. Both views are held by QPointer, so one destroyed meanwhile
// reads as null and is skipped. Clearing progressHUD_ is what lets the next wait start, since
// verifyCurrency takes it as the sign of a running one.
void CurrenciesSettingsViewController::endRateWait()
{
    if (blockedView_)
        blockedView_->setEnabled(true);
    if (progressHUD_) {
        progressHUD_->stopAnimation();
        progressHUD_->deleteLater();
    }
    progressHUD_ = nullptr;
}

// Checks after a delay, not at once, and calls itself again with the count raised by one: counts 0
// to 14 each make a check, and count 15 ends the wait with an alert.
void CurrenciesSettingsViewController::checkCurrencyUpdated(const QString& code, int trialCount)
{
    if (trialCount >= kRateTries) {
        endRateWait();
        AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_CANT_DOWNLOAD_CURRENCY_RATE")), LSTR(QStringLiteral("BTN_CANCEL")));
        return;
    }
    QPointer<CurrenciesSettingsViewController> self(this);
    // With this as the context Qt drops the timer when the pane is destroyed, so the lambda does
    // not run for a pane that is gone.
    QTimer::singleShot(rateRetryMs, this, [self, code, trialCount] {
        if (!self)
            return;
        if (convertsToDefault(code)) {
            self->endRateWait();
            TalloraManager::sharedManager()->addCurrencyToDisplayList(code);
            self->reloadTable();
        } else {
            self->checkCurrencyUpdated(code, trialCount + 1);
        }
    });
}

// Runs for a changed display list, user, local currency or settings. If the shown default has left
// the list, the first entry takes its place: EUR shown and a list of USD, GBP makes USD the local
// currency. An empty list falls back to the stored default.
void CurrenciesSettingsViewController::onCurrencyDisplayListChanged()
{
    std::shared_ptr<AppSettings> s = currentSettings();
    if (!s)
        return;
    if (s->isCurrencyInDisplayList(defaultCurrencyName_)) {
        setDefaultCurrencyName(s->defaultCurrency());
    } else {
        const QStringList list = s->currenciesToDisplayArray();
        setDefaultCurrencyName(list.isEmpty() ? s->defaultCurrency() : list.first());
    }
    if (showCurrencySymbolSwitch_)
        showCurrencySymbolSwitch_->setState(s->showCurrencySymbol() ? Button::On : Button::Off);
    reloadTable();
}

void CurrenciesSettingsViewController::reloadTable()
{
    if (table_ && table_->tableView())
        table_->tableView()->reloadData();
}
