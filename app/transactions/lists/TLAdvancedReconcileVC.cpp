/*
 * Compares a statement's opening and closing balance with the reconciled transactions it is given
 * and shows what is still missing. A change of date refills the balances from the account and is
 * then reported to the delegate, whose host answers with new rows; a change of balance only
 * repeats the sum. Each path ends in updateMiddleSection, which recounts from the rows held and so
 * can be called at any moment. The fields exist once the view is loaded, so the entry points that
 * write to them load it first.
 */
#include "app/transactions/lists/TLAdvancedReconcileVC.h"

#include "app/toolkit/BaseViews.h"
#include "app/toolkit/ProgressViews.h"
#include "app/transactions/fields/TransactionAmountField.h"
#include "app/transactions/fields/TransactionDateField.h"
#include "app/transactions/lists/TransactionListRow.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "platform/ui/Controls.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

using namespace platform::ui;

namespace {
const QColor kDarkGrey(80, 84, 92);
const QColor kBarColour(81, 164, 206);
const QColor kLeftRed(243, 135, 113);
constexpr unsigned kMonthUnit = 8;
constexpr double kTopHeight = 110, kMiddleHeight = 70, kBottomHeight = 40;

bool live(const std::shared_ptr<Transaction>& t)
{
    // Asked before a held transaction is read: the list keeps objects by shared pointer, and one
    // may have been deleted from the store since.
    return TransactionRowReader(t).isTransaction();
}
} // namespace

TLAdvancedReconcileVC::TLAdvancedReconcileVC() : TLViewController(QStringLiteral("TLAdvancedReconcileVC")) {}

TLAdvancedReconcileVC::~TLAdvancedReconcileVC()
{
    // The facade was given this object's address in viewDidLoad, so the registration must end with
    // the object.
    TalloraManager::removeObserver(this);
}

std::unique_ptr<TLAdvancedReconcileVC> TLAdvancedReconcileVC::create()
{
    auto panel = std::make_unique<TLAdvancedReconcileVC>();
    // Loads the view at once, so the date and balance fields are there when the host receives the
    // panel.
    panel->view();
    return panel;
}

View* TLAdvancedReconcileVC::buildView()
{
    const double H = kTopHeight + kMiddleHeight + kBottomHeight;
    auto* root = new TLView({0, 0, 600, H});
    root->setBackgroundColor(QColor(246, 247, 249));
    // Vertical positions count from the bottom: the buttons take 0 to 40, the middle section 40 to
    // 110 and the top section 110 to 220.
    m_topSection = new View({8, kMiddleHeight + kBottomHeight, 584, kTopHeight});
    m_topSection->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    root->addSubview(m_topSection);
    m_middleSection = new View({8, kBottomHeight, 584, kMiddleHeight});
    m_middleSection->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    root->addSubview(m_middleSection);
    m_countsLabel = TextField::label(QString(), {0, 42, 584, 20});
    m_countsLabel->setAutoresizingMask(View::WidthSizable);
    m_middleSection->addSubview(m_countsLabel);
    m_progress = new ColoredProgressView({0, 28, 584, 10});
    m_progress->setAutoresizingMask(View::WidthSizable);
    m_middleSection->addSubview(m_progress);
    m_leftLabel = TextField::label(QString(), {0, 2, 584, 20});
    m_leftLabel->setAutoresizingMask(View::WidthSizable);
    m_middleSection->addSubview(m_leftLabel);
    m_showReconciled = new Button({8, 8, 170, 24}, Button::Type::Switch, false);
    m_showUnReconciled = new Button({186, 8, 170, 24}, Button::Type::Switch, false);
    m_doneButton = new Button({500, 6, 92, 28});
    m_doneButton->setAutoresizingMask(View::MinXMargin);
    for (Button* b : {m_showReconciled, m_showUnReconciled, m_doneButton})
        root->addSubview(b);
    return root;
}

void TLAdvancedReconcileVC::viewDidLoad()
{
    TLViewController::viewDidLoad();
    // A provisional range, from one month ago up to the end of yesterday, which stands until
    // setupOpeningClosingDatesForTransactions works one out from the rows.
    const Date opening = DateHelper::dateWithStartDate(DateHelper::timelessDateFromDate(Date::now()), kMonthUnit, -1);
    auto dateField = [this](const Date& d, const char* caption) {
        auto f = TransactionDataSelectorField::createWithViewController<TransactionDateField>(this, this);
        f->setShowReceiveSection(false);
        f->setShowTime(false);
        f->setShowDate(true);
        f->setDate(d);
        f->setTitle(LSTR(QString::fromLatin1(caption)));
        return f;
    };
    m_openingDate = dateField(opening, "LBL_OPENING_DATE");
    m_closingDate = dateField(closingDateForOpeningDate(opening), "LBL_CLOSING_DATE");
    auto amountField = [this](const char* caption) {
        auto f = TransactionDataSelectorField::createWithViewController<TransactionAmountField>(this, this);
        // The currency is the account's, set by fillBalances on both sides, so the user can
        // neither change nor convert it.
        f->setIsCurrencyBtnActive(false);
        f->setIsConversionAllowed(false);
        // An account can be overdrawn, so a statement balance may be below zero.
        f->setAllowsNegative(true);
        f->setTitle(LSTR(QString::fromLatin1(caption)));
        return f;
    };
    m_openingBalance = amountField("LBL_OPENING_BALANCE");
    m_closingBalance = amountField("LBL_CLOSING_BALANCE");
    const double W = m_topSection->width(), H = m_topSection->height();
    const double h = std::max(30.0, double(m_openingDate->expectedHeight()));
    const double hb = std::max(30.0, double(m_openingBalance->expectedHeight()));
    // Dates above, balances below, two to a row. Each field takes half the width less 4, which
    // leaves a gap of 8 between them.
    m_openingDate->setFrame({0, H - h, W / 2 - 4, h});
    m_closingDate->setFrame({W / 2 + 4, H - h, W / 2 - 4, h});
    m_openingBalance->setFrame({0, H - h - hb, W / 2 - 4, hb});
    m_closingBalance->setFrame({W / 2 + 4, H - h - hb, W / 2 - 4, hb});
    for (View* f : std::initializer_list<View*>{m_openingDate.get(), m_closingDate.get(), m_openingBalance.get(), m_closingBalance.get()}) {
        f->setAutoresizingMask(39);
        m_topSection->addSubview(f);
    }

    m_countsLabel->setTextColor(kDarkGrey);
    m_leftLabel->setTextColor(kDarkGrey);
    m_progress->setProgressBarColor(kBarColour);
    m_progress->setBorderColor(kBarColour);
    m_showReconciled->setTitle(LSTR(QStringLiteral("LBL_SHOW_RECONCILED")));
    m_showUnReconciled->setTitle(LSTR(QStringLiteral("LBL_UNRECONCILED")));
    for (Button* b : {m_showReconciled, m_showUnReconciled}) {
        b->setTitleColor(kDarkGrey);
        // Both kinds are shown at first; the host hears of the switches once one of them is
        // clicked.
        b->setState(Button::On);
        b->setHandler([this](Control*) { onShowReconcileCheckOptionsChange(); });
    }
    m_doneButton->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    // The action is looked up at the click, so the host may set it after the view has loaded.
    m_doneButton->setHandler([this](Control*) {
        if (m_done)
            m_done();
    });
    updateMiddleSection();

    // Without a running facade the panel still works, but recounts only when it is given rows or a
    // field changes.
    if (TalloraManager* f = TalloraManager::existingSharedManager()) {
        using namespace tallora_events;
        for (const QString& e : {TransactionCreated, TransactionChanged, TransactionReconcileChanged, TransactionDeleted, TransactionBulkDelete,
                                 TransactionBulkEdited})
            f->addObserverForEventSelector(this, e, &TLAdvancedReconcileVC::onTransactionChanged);
    }
}

Date TLAdvancedReconcileVC::closingDateForOpeningDate(const Date& opening)
{
    // One month on from the start of the opening day, less a second: opening on 1 March gives 31
    // March 23:59:59, so the following statement can open on 1 April.
    const Date day = DateHelper::timelessDateFromDate(opening);
    return DateHelper::dateWithStartDate(day, kMonthUnit, 1).dateByAddingTimeInterval(-1);
}

OptionalDate TLAdvancedReconcileVC::openingDate() const
{
    // No value before the view is loaded, since the field does not exist yet.
    return m_openingDate ? OptionalDate(m_openingDate->date()) : std::nullopt;
}

OptionalDate TLAdvancedReconcileVC::closingDate() const
{
    return m_closingDate ? OptionalDate(m_closingDate->date()) : std::nullopt;
}

void TLAdvancedReconcileVC::setupOpeningClosingDatesForTransactions(const std::vector<std::shared_ptr<Transaction>>& transactions)
{
    // Makes the date fields that the end of this method writes to.
    view();
    OptionalDate lastReconciled, firstUnreconciled;
    for (const auto& t : transactions) {
        if (!live(t) || !t->date())
            continue;
        const Date d = *t->date();
        // One pass keeps the latest reconciled date and the earliest unreconciled one.
        // Transactions without a date were passed over above and decide nothing.
        if (t->reconciled()) {
            if (!lastReconciled || d > *lastReconciled)
                lastReconciled = d;
        } else if (!firstUnreconciled || d < *firstUnreconciled) {
            firstUnreconciled = d;
        }
    }
    Date opening;
    // The reconciled rows come first in the choice: with the last of them on 14 March at 10:30 the
    // statement opens on 15 March, whatever unreconciled rows there are.
    if (lastReconciled)
        opening = DateHelper::timelessDateFromDate(*lastReconciled).dateByAddingTimeInterval(86400);
    else if (firstUnreconciled)
        // From the start of that day: the running balance at the row's own time
        // already holds the row, which the statement still has to reconcile, so
        // nothing could ever be left to reconcile.
        opening = DateHelper::timelessDateFromDate(*firstUnreconciled);
    else
        opening = DateHelper::timelessDateFromDate(Date::now());
    m_openingDate->setDate(opening);
    m_closingDate->setDate(closingDateForOpeningDate(opening));
}

void TLAdvancedReconcileVC::setAccountToReconcile(const std::shared_ptr<TLAccount>& account)
{
    if (account == m_account)
        return;  // balances the user typed stay
    m_account = account;
    // fillBalances reads and writes the fields, so they have to exist before it runs.
    view();
    // The balances are read at the dates the fields hold now, so a host that sets both gives the
    // dates first.
    fillBalances();
    updateMiddleSection();
}

double TLAdvancedReconcileVC::balanceAt(const Date& date) const
{
    // Zero without an account, and also for one deleted while the panel still holds it.
    return m_account && !m_account->isDeleted() ? m_account->runningBalanceForDate(date) : 0.0;
}

void TLAdvancedReconcileVC::fillBalances()
{
    if (!m_account)
        return;
    // The currency goes in before the amounts below, so that these are set in the account's
    // currency.
    const QString currency = m_account->currencyName();
    for (TransactionAmountField* f : {m_openingBalance.get(), m_closingBalance.get()}) {
        f->setFromCurrency(currency);
        f->setToCurrency(currency);
    }
    // Replaces whatever the user typed with the account's running balance at the two dates.
    m_openingBalance->setFromAmount(balanceAt(m_openingDate->date()));
    m_closingBalance->setFromAmount(balanceAt(m_closingDate->date()));
}

void TLAdvancedReconcileVC::setTransactionsToDisplay(const std::vector<std::shared_ptr<Transaction>>& transactions)
{
    // Null entries are dropped here, so the later loops need not expect them.
    m_transactions.clear();
    for (const auto& t : transactions)
        if (t)
            m_transactions.push_back(t);
    updateMiddleSection();
}

void TLAdvancedReconcileVC::updateMiddleSection()
{
    // The rows may arrive before the view is loaded; viewDidLoad calls this again once the labels
    // exist.
    if (!m_countsLabel)
        return;
    long reconciled = 0, unreconciled = 0;
    double sum = 0;
    for (const auto& t : m_transactions) {
        // Transactions deleted since the list was given are not read.
        if (!live(t))
            continue;
        if (t->reconciled()) {
            ++reconciled;
            sum += t->amount();
        } else {
            ++unreconciled;
        }
    }
    m_countsLabel->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_RECONCILED_X_UNRECONCILED_Y")),
                                                   {QString::number(reconciled), QString::number(unreconciled)}));
    const double opening = m_openingBalance ? m_openingBalance->fromAmount().value_or(0) : 0;
    const double closing = m_closingBalance ? m_closingBalance->fromAmount().value_or(0) : 0;
    // What the reconciled rows do not yet explain. Opening 100, closing 250 and reconciled rows of
    // 120 leave 30. The sign is dropped: 30 too much reads the same as 30 too little.
    const double left = std::abs(closing - opening - sum);
    const QString currency = m_account ? m_account->currencyName() : QString();
    m_leftLabel->setStringValue(fillPlaceholders(LSTR(QStringLiteral("LBL_LEFT_TO_RECONCILE_X")),
                                                 {NumberFormatHelper::stringFromCurrencyNumber(left, currency) + QLatin1Char(' ') + currency}));
    // An empty list counts as all reconciled too, so a difference between the two balances is then
    // shown in red.
    const bool allReconciled = unreconciled == 0;
    m_leftLabel->setTextColor(allReconciled && !NumberFormatHelper::isCurrencyNumberZero(left, currency) ? kLeftRed : kDarkGrey);
    // Three reconciled and one unreconciled give 0.75; an empty list gives 0 instead of dividing
    // by zero.
    m_progress->setProgress(reconciled + unreconciled > 0 ? double(reconciled) / double(reconciled + unreconciled) : 0.0);
}

void TLAdvancedReconcileVC::fieldDidChanged(TransactionDataSelectorField* field)
{
    // A typed balance leaves the date range as it was, so the sum is repeated and the delegate is
    // not told.
    if (field == m_openingBalance.get() || field == m_closingBalance.get()) {
        updateMiddleSection();
        return;
    }
    if (field == m_openingDate.get()) {
        // The opening is moved back to the start of its day and the closing date follows it,
        // replacing one the user chose. Both balances are then read again.
        const Date opening = DateHelper::timelessDateFromDate(m_openingDate->date());
        m_openingDate->setDate(opening);
        m_closingDate->setDate(closingDateForOpeningDate(opening));
        fillBalances();
    } else if (field == m_closingDate.get()) {
        // The closing date moves alone: the opening date and its balance stay as they are.
        if (m_account)
            m_closingBalance->setFromAmount(balanceAt(m_closingDate->date()));
    } else {
        return;
    }
    // Told last, when dates and balances agree, because the host refilters its register by them.
    if (m_delegate)
        m_delegate->tlAdvancedReconcileVCDateRangeChanged(this, openingDate(), closingDate());
}

void TLAdvancedReconcileVC::onShowReconcileCheckOptionsChange()
{
    if (m_delegate)
        m_delegate->tlAdvancedReconcileVCShowReconciledOptionChanged(this, m_showReconciled->state() == Button::On,
                                                                      m_showUnReconciled->state() == Button::On);
}

void TLAdvancedReconcileVC::onTransactionChanged(const Notification& n)
{
    // A deletion is heard before the store lets go of the object.
    if (n.name == tallora_events::TransactionDeleted)
        std::erase_if(m_transactions, [&n](const std::shared_ptr<Transaction>& t) { return static_cast<const Object*>(t.get()) == n.object.get(); });
    updateMiddleSection();
    if (n.name == tallora_events::TransactionBulkDelete) {
        // Counted once more on the next turn of the loop, when the operation that sent the event
        // has returned. The weak pointer covers a panel closed in between.
        QPointer<TLAdvancedReconcileVC> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->updateMiddleSection();
        });
    }
}
