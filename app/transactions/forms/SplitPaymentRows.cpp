/*
 * Divides a total over rows and divides it again after each accepted change. Every row has an
 * amount and a touched flag; touched rows are left out of the division, and shownLocked_ is kept
 * apart because a row in an edit session is touched while its lock button shows open. beginSession
 * and wantRefreshAmount end a session by comparing the amount with the one recorded at its start,
 * which decides whether the row stays locked. changeAmount, refreshAmount and setUp all finish in
 * recalculateSplitedPayments.
 */
#include "app/transactions/forms/SplitPaymentRows.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/foundation/NumberFormatHelper.h"

#include <cmath>

double SplitPaymentRows::round(double v) const
{
    return NumberFormatHelper::roundDouble(v, currency_);
}

bool SplitPaymentRows::isZero(double v) const
{
    return v == 0.0 || NumberFormatHelper::isCurrencyNumberZero(v, currency_);
}

double SplitPaymentRows::unit() const
{
    return std::pow(0.1, CurrenciesHelper::numberOfDigitsForCurrencyCode(currency_));
}

void SplitPaymentRows::setUp(long rowCount, double total, const QString& currencyName, const std::vector<double>& amounts)
{
    currency_ = currencyName;
    total_ = total;
    const size_t n = size_t(std::max(0L, rowCount));
    amounts_.assign(n, n ? total / double(n) : 0.0);
    // Given amounts count only if there is one for each row; otherwise the equal shares stand. For
    // 100 over three rows, the call at the end turns 33.333... each into 33.33, 33.33 and 33.34.
    if (amounts.size() == n)
        amounts_ = amounts;
    touched_.assign(n, false);
    shownLocked_.assign(n, false);
    sessionStart_.assign(n, std::nullopt);
    currEditing_ = -1;
    recalculateSplitedPayments(-1);
}

double SplitPaymentRows::touchedPaymentsAmount() const
{
    double sum = 0;
    for (size_t i = 0; i < amounts_.size(); ++i)
        if (touched_[i])
            sum += amounts_[i];
    return sum;
}

double SplitPaymentRows::unTouchedPaymentsAmount() const
{
    double sum = 0;
    for (size_t i = 0; i < amounts_.size(); ++i)
        if (!touched_[i])
            sum += amounts_[i];
    return sum;
}

long SplitPaymentRows::unTouchedCount() const
{
    long n = 0;
    for (bool t : touched_)
        n += t ? 0 : 1;
    return n;
}

void SplitPaymentRows::recalculateSplitedPayments(long leaveOut)
{
    double remaining = round(total_);
    if (amounts_.empty())
        return;
    const double locked = touchedPaymentsAmount();
    // With 90 split as 30, 30, 30 and the first row set to 50, remaining is 40 and the free sum
    // 60. The ratio 2/3 gives the second row 20, and the last takes the 20 left.
    remaining -= locked;
    double rest = total_ - locked;
    const long freeCount = unTouchedCount();
    bool anyZero = false;
    // Locked rows are tested as well, so a zero in any row switches the free rows to equal shares.
    // Scaling could never lift a row from zero.
    for (double a : amounts_)
        anyZero = anyZero || isZero(a);
    long lastFree = 0;
    for (long i = count() - 1; i >= 0; --i)
        if (!touched_[size_t(i)]) {
            lastFree = i;
            break;
        }
    const double freeSum = unTouchedPaymentsAmount();
    // All free rows at zero: the equal-shares branch below takes over.
    const double ratio = freeSum != 0.0 ? remaining / freeSum : 0.0;
    for (long i = 0; i < count(); ++i) {
        if (i == leaveOut || touched_[size_t(i)])
            continue;
        // The last free row takes what is left instead of its own share; otherwise the rounding of
        // the rows before it would add up to a difference from the total.
        if (i == lastFree) {
            amounts_[size_t(i)] = round(rest);
            break;
        }
        double next = amounts_[size_t(i)] * ratio;
        if (freeCount > 0 && (anyZero || freeSum == 0.0))
            next = remaining / double(freeCount);
        next = round(next);
        amounts_[size_t(i)] = next;
        rest -= next;
    }
}

void SplitPaymentRows::resetSession(long row)
{
    if (row >= 0 && row < count())
        sessionStart_[size_t(row)].reset();
}

bool SplitPaymentRows::lockIfChanged(long row)
{
    const auto& start = sessionStart_[size_t(row)];
    // Both sides are rounded, so a difference below the currency's fraction digits does not lock
    // the row. With no recorded start the answer is false.
    if (start && round(*start) != round(amounts_[size_t(row)])) {
        shownLocked_[size_t(row)] = true;
        return true;
    }
    return false;
}

void SplitPaymentRows::showUnlockAlert()
{
    alertShown_ = true;
    if (showAlert_)
        showAlert_();
}

bool SplitPaymentRows::beginSession(long row)
{
    if (row < 0 || row >= count())
        return false;
    if (row != currEditing_) {
        if (currEditing_ >= 0 && currEditing_ < count()) {
            // A row left unchanged becomes free here, even if it was locked before its session
            // opened.
            touched_[size_t(currEditing_)] = lockIfChanged(currEditing_);
            resetSession(currEditing_);
        }
        currEditing_ = row;
    }
    // The start is recorded once per session; a second call for the same row must not move it, or
    // lockIfChanged would miss the earlier edits.
    if (!sessionStart_[size_t(row)])
        sessionStart_[size_t(row)] = amounts_[size_t(row)];
    touched_[size_t(row)] = true;
    shownLocked_[size_t(row)] = false;
    if (unTouchedCount() >= 1)
        return true;
    if (!alertShown_) {
        resetSession(row);
        showUnlockAlert();
    }
    return false;
}

void SplitPaymentRows::wantRefreshAmount()
{
    if (currEditing_ >= 0 && currEditing_ < count()) {
        touched_[size_t(currEditing_)] = lockIfChanged(currEditing_);
        resetSession(currEditing_);
    }
    currEditing_ = -1;
}

bool SplitPaymentRows::changeAmount(long row, double v, bool warn)
{
    if (row < 0 || row >= count())
        return false;
    const double sign = total_ >= 0 ? 1.0 : -1.0;
    const double u = unit();
    if (row == currEditing_)
        shownLocked_[size_t(row)] = false;
    const long freeCount = [&] {
        long n = 0;
        for (long i = 0; i < count(); ++i)
            n += (i != row && !touched_[size_t(i)]) ? 1 : 0;
        return n;
    }();
    if (std::fabs(v) < u)
        v = sign * u;
    // The row's own flag is taken off while the other locked rows are summed, so its old amount
    // doesn't reduce its own room.
    touched_[size_t(row)] = false;
    const double others = touchedPaymentsAmount();
    // Each free row keeps at least one unit; on absolute values so that a
    // negative total narrows the room as a positive one does.
    const double room = std::fabs(total_) - std::fabs(others) - u * double(freeCount);
    // With a total of 100 and two other free rows, room is 99.98. A request for 100 becomes 99.98,
    // and the two rows get 0.01 each.
    if (std::fabs(v) > room)
        v = sign * room;
    touched_[size_t(row)] = true;
    // With no other free row nothing could absorb the difference, so the stored amount stays as it
    // was.
    if (freeCount > 0) {
        amounts_[size_t(row)] = v;
        recalculateSplitedPayments(-1);
        return true;
    }
    if (warn && !alertShown_ && !backTapped_) {
        resetSession(row);
        showUnlockAlert();
    }
    return false;
}

bool SplitPaymentRows::changeLock(long row, bool locked)
{
    if (row < 0 || row >= count())
        return false;
    if (!locked) {
        // Unlocking moves no amounts; the row just takes part in the next division.
        touched_[size_t(row)] = false;
        shownLocked_[size_t(row)] = false;
        return true;
    }
    long otherFree = 0;
    for (long i = 0; i < count(); ++i)
        otherFree += (i != row && !touched_[size_t(i)]) ? 1 : 0;
    if (otherFree == 0) {
        shownLocked_[size_t(row)] = false;
        return false;
    }
    touched_[size_t(row)] = true;
    shownLocked_[size_t(row)] = true;
    return true;
}

bool SplitPaymentRows::refreshTotalAmount(double t)
{
    if (t < total_) {
        // Locked amounts might not fit into a smaller total, so every lock is dropped. Rows of 70
        // (locked) and 30 become 30 and 30 for a total of 60; for 120 the locked row keeps 70 and
        // the other takes 50.
        const size_t n = amounts_.size();
        amounts_.assign(n, n ? t / double(n) : 0.0);
        touched_.assign(n, false);
        shownLocked_.assign(n, false);
        return refreshAmount(t);
    }
    if (t == total_)
        return true;
    return refreshAmount(t);
}

bool SplitPaymentRows::refreshAmount(double t)
{
    // A split without categories has no rows to adjust. It must return before the next test, which
    // would find no free row and raise the alert.
    if (kind_ == Kind::Categories && amounts_.empty()) {
        total_ = t;
        return true;
    }
    if (unTouchedCount() == 0) {
        showUnlockAlert();
        return false;
    }
    total_ = t;
    bool anyBelow = false;
    for (double a : amounts_)
        anyBelow = anyBelow || a < t;
    // When no row is below the new total, as with 50 and 50 against 10, all locks are released and
    // both rows scale down to 5.
    if (!anyBelow) {
        touched_.assign(amounts_.size(), false);
        shownLocked_.assign(amounts_.size(), false);
    }
    recalculateSplitedPayments(-1);
    return true;
}
