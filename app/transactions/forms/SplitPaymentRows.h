#pragma once
// The rules of a split: a total divided over rows (accounts or categories),
// each row free, in an edit session or locked. Free rows take up every
// change in proportion to their amounts (in equal shares once any row has
// fallen to zero), locked rows keep theirs, every amount is rounded to the
// currency's fraction digits and the last free row takes the remainder, so
// the rows always add up to the total. An amount the user sets is at least
// one unit of the currency and leaves one unit for every free row.
//
// Limits work on absolute values with the total's sign, so a negative total
// (an expense entered negative) narrows the limit just as a positive one.
//
// Pure rules, no views: the split tables keep one of these and show it.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class SplitPaymentRows {
public:
    enum class Kind { Accounts, Categories };
    explicit SplitPaymentRows(Kind kind = Kind::Accounts) : kind_(kind) {}

    // Starts over: every row free. With no amounts, equal unrounded shares;
    // with amounts (parallel to the rows), those, scaled to fit the total.
    void setUp(long rowCount, double total, const QString& currencyName, const std::vector<double>& amounts = {});

    long count() const { return long(amounts_.size()); }
    double total() const { return total_; }
    const QString& currencyName() const { return currency_; }
    const std::vector<double>& amounts() const { return amounts_; }
    double amountAt(long row) const { return amounts_[size_t(row)]; }
    bool isTouched(long row) const { return touched_[size_t(row)]; }
    // What the row's lock button shows.
    bool isShownLocked(long row) const { return shownLocked_[size_t(row)]; }
    long currEditingRow() const { return currEditing_; }
    // One unit of the currency (0.01 for two fraction digits).
    double unit() const;

    double touchedPaymentsAmount() const;
    double unTouchedPaymentsAmount() const;
    long unTouchedCount() const;

    // The distribution rule; `leaveOut` is a row the walk skips (-1: none).
    void recalculateSplitedPayments(long leaveOut = -1);

    // An edit session opens in the row (focus, slider press, typing). Closes
    // the session of another row first (locked when its amount changed).
    // Answers NO when no other row is left free; the unlock alert then shows.
    bool beginSession(long row);
    // The session of the current row ends (before the total is edited).
    void wantRefreshAmount();
    // The user set the row's amount. `warn` lets a refused change raise the
    // unlock alert. Answers whether the amount was taken.
    bool changeAmount(long row, double amount, bool warn);
    // The lock button asks for a state; answers whether it was allowed.
    bool changeLock(long row, bool locked);

    // The total changes: a smaller one frees every row and shares it out
    // equally, a larger one is taken up by the free rows. Answers NO (nothing
    // changed, the alert shown) when no row is free.
    bool refreshTotalAmount(double total);
    bool refreshAmount(double total);

    bool isAlertShown() const { return alertShown_; }
    void alertDismissed() { alertShown_ = false; }
    bool isBackBtnTapped() const { return backTapped_; }
    void setIsBackBtnTapped(bool b) { backTapped_ = b; }
    void clearCurrEditing() { currEditing_ = -1; }

    // Raised for the unlock alert (the table shows it 0.2 s later).
    void setAlertHandler(std::function<void()> fn) { showAlert_ = std::move(fn); }

private:
    bool lockIfChanged(long row);
    void resetSession(long row);
    void showUnlockAlert();
    double round(double v) const;
    bool isZero(double v) const;

    Kind kind_;
    double total_ = 0;
    QString currency_;
    std::vector<double> amounts_;
    std::vector<bool> touched_;
    std::vector<bool> shownLocked_;
    // Amount of the row when its open session began.
    std::vector<std::optional<double>> sessionStart_;
    long currEditing_ = -1;
    bool alertShown_ = false;
    bool backTapped_ = false;
    std::function<void()> showAlert_;
};
