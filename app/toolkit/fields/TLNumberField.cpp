/*
 * Keeps an amount well formed in the locale's digits and separators while the user types.
 * textDidChange receives each edit, turns away characters that cannot belong to a number, and
 * hands the text to filterText for ordinary typing or to filterNewInputMethod for the
 * point-of-sale style, where digits fill in from the right. Both filters rewrite the whole text.
 * shown_ holds the last accepted text, and refuseInput returns to it, so it has to follow every
 * accepted change.
 */
#include "app/toolkit/fields/TLNumberField.h"

#include "core/foundation/CurrenciesHelper.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"

#include <QLineEdit>
#include <algorithm>
#include <cmath>

namespace {

const QChar kEnDash(0x2013);
const QString kMinus = QStringLiteral("-");

QString decimalSeparator()
{
    return NumberFormatHelper::currencyNumberFormatter().decimalSeparator();
}

QString zeroText()
{
    return NumberFormatHelper::stringFromCurrencyNumber(0.0);
}

bool isSpaceLike(QChar c)
{
    // Besides the plain space these are the no-break, narrow no-break, thin and figure spaces,
    // which locales may use between groups of thousands.
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F) || c == QChar(0x2009) || c == QChar(0x2007);
}

// Digits of any script as 0-9, for the whole-number reading of the
// point-of-sale style.
QString asciiDigits(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const int d = c.digitValue();
        out += (d >= 0 && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) ? QChar(u'0' + d) : c;
    }
    return out;
}

// 0-9 written in the digits of the locale's zero (Arabic-Indic for ar_EG).
QString localeDigits(const QString& ascii, const QString& zero)
{
    // Adding an offset to the zero works because Unicode keeps the ten decimal digits of a script
    // in a row. If the zero text is not a single zero digit of another script, the text stays as
    // it is.
    if (zero.size() != 1 || zero.at(0) == QLatin1Char('0') || zero.at(0).digitValue() != 0)
        return ascii;
    QString out = ascii;
    for (QChar& c : out)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(zero.at(0).unicode() + (c.unicode() - u'0'));
    return out;
}

} // namespace

TLNumberField::TLNumberField(const platform::ui::Rect& frame) : TextField(frame, true)
{
    setTextDidChange([this](TextField*) { textDidChange(); });
    if (QLineEdit* e = lineEdit()) {
        connect(e, &QLineEdit::editingFinished, this, [this] { textDidEndEditing(); });
        connect(e, &QLineEdit::cursorPositionChanged, this, [this] { keepCaretAtEnd(); });
    }
    makeFieldZero();
    // makeFieldZero does nothing outside the point-of-sale style, so shown_ is taken from the
    // field in either case and a refused first keystroke has a text to return to.
    shown_ = stringValue();
}

bool TLNumberField::usesPOSStyle() const
{
    if (doNotUsePOSStyle_)
        return false;
    // Asked afresh on each call, so a changed setting counts from the next keystroke. Without a
    // manager or settings object the ordinary style applies.
    TalloraManager* manager = TalloraManager::sharedManager();
    auto settings = manager ? std::dynamic_pointer_cast<AppSettings>(manager->getAppSettings()) : nullptr;
    return settings && settings->usePOSInputStyle().toBool();
}

void TLNumberField::setStringValue(const QString& s)
{
    TextField::setStringValue(s);
    // Text set by the program becomes the text that a refused keystroke falls back to.
    shown_ = s;
}

std::optional<double> TLNumberField::numberValue() const
{
    return NumberFormatHelper::currencyNumberFromString(stringValue());
}

int TLNumberField::fractionDigitsCount() const
{
    // The classic count can only widen the fraction, and only in ordinary typing. With 2 digits
    // and a classic count of 4, ordinary typing allows 4 and the point-of-sale style keeps 2.
    if (classicFractionDigits_ > fractionDigits_ && !usesPOSStyle())
        return classicFractionDigits_;
    return fractionDigits_;
}

void TLNumberField::setFractionDigitsCount(int n)
{
    fractionDigits_ = n;
    makeFieldZero();
}

void TLNumberField::setClassicFractionDigitsCount(int n)
{
    classicFractionDigits_ = n;
}

QString TLNumberField::textForNumber(double value) const
{
    return NumberFormatHelper::formatNumber(value, hasDot_ ? fractionDigitsCount() : 0, hasDot_ && trimZeros());
}

void TLNumberField::setCurrency(const QString& currencyCode)
{
    const int d = CurrenciesHelper::numberOfDigitsForCurrencyCode(currencyCode);
    // The digit count and the dot are set before the amount is written again. The number itself is
    // kept and only formatted anew; nothing is converted between currencies.
    setFractionDigitsCount(d);
    setHasDot(d > 0);
    setStringValue(NumberFormatHelper::stringFromCurrencyNumber(numberValue(), currencyCode));
    makeFieldZero();
    shown_ = stringValue();
}

void TLNumberField::makeFieldZero()
{
    if (!usesPOSStyle())
        return;
    const QString text = stringValue();
    const auto value = NumberFormatHelper::currencyNumberFromString(text);
    // A real amount is left alone, and so is text that cannot be read as a number; only an empty
    // or zero field is rewritten.
    if (!text.isEmpty() && value && std::fabs(*value) >= 1e-8)
        return;
    if (text.isEmpty() || value) {
        const QString zero = zeroText();
        QString t = zero;
        if (fractionDigits_ > 0) {
            QString fraction = zero;
            // The zero is repeated up to the digit count: with 2 digits and a point as separator
            // the field shows "0.00".
            while (fraction.size() < fractionDigits_)
                fraction.prepend(zero.isEmpty() ? QLatin1Char('0') : zero.at(0));
            t = zero + decimalSeparator() + fraction;
        }
        setStringValue(t);
        shown_ = t;
    }
}

QString TLNumberField::normalisedText(const QString& text) const
{
    // Everything before the character just typed is the field's own text:
    // its grouping goes, its separator is already the locale's. Only the
    // typed character is read as the user may mean it (a "." or "," that is
    // not the locale's separator becomes it), so "5,000" then 1 never reads
    // as 5.0001 and "12.5" then "." never as 125.
    if (text.isEmpty())
        return text;
    const QString grouping = NumberFormatHelper::currencyNumberFormatter().groupingSeparator();
    QString head = text.left(text.size() - 1);
    // Where the locale groups with a space, every kind of space is removed, as the text may hold a
    // different one from the formatter's.
    if (grouping.size() == 1 && isSpaceLike(grouping.at(0)))
        head.removeIf([](QChar c) { return isSpaceLike(c); });
    else if (!grouping.isEmpty())
        head.remove(grouping);
    return head + NumberFormatHelper::stripNumberFormatFromString(text.right(1));
}

void TLNumberField::keepCaretAtEnd()
{
    QLineEdit* e = lineEdit();
    // A selection is left alone: typing over it replaces the amount.
    if (!e || e->hasSelectedText() || e->cursorPosition() == e->text().size() || !fillsFromRight())
        return;
    // Moving the caret emits cursorPositionChanged and calls this method again; that second call
    // finds the caret at the end and returns, so it does not loop.
    e->setCursorPosition(e->text().size());
}

bool TLNumberField::onlyNumberCharacters(const QString& text) const
{
    // Only the characters are judged, not their order: "1.2.3" passes and is left to the filters.
    // Both "." and "," pass in any locale, because the typed one may stand for the locale's
    // separator.
    const QString S = decimalSeparator();
    const QString grouping = NumberFormatHelper::currencyNumberFormatter().groupingSeparator();
    for (QChar c : text) {
        if (c.digitValue() >= 0 || isSpaceLike(c) || c == QLatin1Char('.') || c == QLatin1Char(','))
            continue;
        if (S.contains(c) || grouping.contains(c))
            continue;
        if ((c == QLatin1Char('-') || c == kEnDash) && hasMinus_)
            continue;
        return false;
    }
    return true;
}

void TLNumberField::refuseInput()
{
    setStringValue(shown_);
    if (QLineEdit* e = lineEdit())
        e->setCursorPosition(e->text().size());
    // Tells textDidChange, once a filter has returned, that the old text is already back and the
    // edit must not be reported.
    flagged_ = true;
    DataValidatorHelper::highlightInvalidDataView(this);
}

void TLNumberField::refuse(const QString& shown)
{
    shown_ = shown;
    refuseInput();
}

void TLNumberField::textDidChange()
{
    // With the rules off, neither shown_ is updated nor the observer called from here.
    if (disableRules_)
        return;
    const QString text = stringValue();
    if (!onlyNumberCharacters(text)) {
        refuseInput();
        return;
    }
    flagged_ = false;
    // A minus typed after the figures flips the sign: "12-" becomes "-12" and "-12-" becomes "12".
    // A lone minus is too short for this and goes to the filters.
    if (hasMinus_ && text.endsWith(kMinus) && text.size() >= 2 && !DataValidatorHelper::isNumber(text)) {
        const bool wasNegative = text.startsWith(kMinus);
        QString t = text;
        t.remove(kMinus);
        if (!wasNegative)
            t.prepend(kMinus);
        setStringValue(t);
    } else {
        if (usesPOSStyle() && hasDot_)
            filterNewInputMethod();
        else
            filterText();
        const QString t = stringValue();
        if (flagged_)
            return;
        // What is still no number after filtering is cleared, except a lone minus, with which a
        // negative amount begins.
        if (!DataValidatorHelper::isNumber(t) && !(hasMinus_ && (t == kMinus || t == QString(kEnDash))))
            setStringValue(QString());
    }
    shown_ = stringValue();
    // The filter may have changed the text's length, so the caret is put behind the last digit
    // again, ready for the next one.
    if (fillsFromRight())
        if (QLineEdit* e = lineEdit())
            e->setCursorPosition(e->text().size());
    if (changeObserver_)
        changeObserver_(this);
}

void TLNumberField::filterText()
{
    QString text = stringValue();
    if (allowEmpty_ && text.isEmpty())
        return;
    const QString S = decimalSeparator();
    const QString Z = zeroText();
    text.replace(kEnDash, QLatin1Char('-'));
    QString T = normalisedText(text);
    const QString L = T.isEmpty() ? QString() : T.right(1);

    // Only a leading minus survives; others are removed. A minus typed last is kept for the sign
    // change further down.
    if (L != kMinus && !T.isEmpty()) {
        const bool negative = T.startsWith(kMinus);
        T.remove(kMinus);
        if (negative)
            T.prepend(kMinus);
    }
    if (T == kMinus) {
        if (!hasMinus_)
            T = Z;
    } else if (T == S) {
        T = Z + S;
    } else if (hasMinus_ && L == kMinus) {
        // The typed minus is removed and the sign flipped, so "5-" becomes "-5" and "-5-" becomes
        // "5". An en dash can come this way, since textDidChange looks for the plain minus only.
        T.chop(1);
        if (T.isEmpty())
            T = kMinus + Z;
        else if (T.startsWith(kMinus))
            T.remove(0, 1);
        else
            T.prepend(kMinus);
    }
    // A second separator is dropped: in "1.5." the first one stands at 1 and not at the end, so
    // the text goes back to "1.5". In "12." it is the only one and stays.
    if (hasDot_ && L == S) {
        if (!T.contains(S) && T.size() == 1)
            T = Z + S;
        else if (T.contains(S) && T.indexOf(S) != T.size() - S.size())
            T.chop(S.size());
    }

    const bool acceptable = (!L.isEmpty() && NumberFormatHelper::currencyNumberFromString(L).has_value())
        || (L == kMinus && hasMinus_) || (L == S && hasDot_);
    if (acceptable) {
        // A digit typed after a lone zero replaces it: "05" becomes "5" and "-05" becomes "-5".
        // "0." is kept because a fraction follows.
        if (T.size() == 2 && T.left(1) == Z && L != S)
            T = L;
        else if (T.size() == 3 && T.startsWith(kMinus) && T.mid(1, 1) == Z && L != S)
            T = kMinus + L;
    } else {
        // An unusable last character is dropped. Empty text also ends here and becomes zero,
        // unless allowEmpty_ let it through at the top.
        T.chop(1);
        if (T.isEmpty() || T == kMinus)
            T = Z;
    }
    const int digits = fractionDigitsCount();
    const qsizetype p = T.indexOf(S);
    // Surplus fraction digits are cut, not rounded: with 2 digits, "1.239" has its separator at 1
    // and is truncated to 4 characters, "1.23". This must precede the grouping, which shifts the
    // positions.
    if (p >= 0 && p + digits < T.size() - 1)
        T.truncate(p + digits + 1);
    T = NumberFormatHelper::formatStringNumber(T, digits, false);
    if (hasComma_)
        T = NumberFormatHelper::insertThousandsToNumberStr(T, false);
    if (!hasMinus_) {
        T.remove(kMinus);
        T.remove(kEnDash);
    }
    // The whole digits with the fraction digits the amount is kept in:
    // beyond, the store could not keep every unit.
    const qsizetype point = T.indexOf(S);
    const QString whole = point >= 0 ? T.left(point) : T;
    const auto wholeDigits = std::count_if(whole.begin(), whole.end(), [](QChar c) { return c.digitValue() >= 0; });
    // The fraction digits count in full even before they are typed, so "1234" with 2 fraction
    // digits counts as 6.
    if (wholeDigits + (hasDot_ ? digits : 0) > kMaxPOSDigits) {
        refuseInput();
        return;
    }
    setStringValue(T);
}

void TLNumberField::filterNewInputMethod()
{
    const QString S = decimalSeparator();
    const QString grouping = NumberFormatHelper::currencyNumberFormatter().groupingSeparator();
    // Dropping the separators and placing a new one shifts the amount by one digit per keystroke.
    // With 2 fraction digits, "0.05" followed by 1 gives "0051", then "51" and "0.51"; a further 2
    // gives "5.12". Deleting the last digit shifts it back the same way.
    QString T = normalisedText(stringValue());
    // The sign is noted before the minus signs are removed and is put back at the very end.
    const bool negative = hasMinus_ && T.startsWith(kMinus);
    T.remove(QLatin1Char('.'));
    T.remove(QLatin1Char(','));
    T.remove(kMinus);
    // Separators of other scripts (the Arabic decimal mark) go the same way.
    T.remove(S);
    if (!grouping.isEmpty())
        T.remove(grouping);
    T = asciiDigits(T);

    // The whole-number reading: leading zeros and everything from the first
    // non-digit on are dropped.
    qsizetype end = 0;
    while (end < T.size() && T.at(end) >= QLatin1Char('0') && T.at(end) <= QLatin1Char('9'))
        ++end;
    QString D = T.left(end);
    // The zeros that only pad the fraction go before the length is tested, so they do not use up
    // the permitted digits.
    while (D.size() > 1 && D.startsWith(QLatin1Char('0')))
        D.remove(0, 1);
    if (D.isEmpty())
        D = QStringLiteral("0");
    if (D.size() > kMaxPOSDigits) {
        // Beyond what an amount holds exactly: the keystroke is refused.
        refuseInput();
        return;
    }
    const int f = fractionDigits_;
    const qsizetype n = D.size();
    // D has at least one digit, so with no fraction digits this branch is taken and no separator
    // is written. A shorter D is padded: "5" with 2 digits becomes "05" and then "0.05".
    if (f < n) {
        T = D.left(n - f) + (f > 0 ? S + D.right(f) : QString());
    } else {
        while (D.size() < f)
            D.prepend(QLatin1Char('0'));
        T = QStringLiteral("0") + S + D;
    }
    T = localeDigits(T, zeroText());
    T = NumberFormatHelper::formatStringNumber(T, f, false);
    T = NumberFormatHelper::insertThousandsToNumberStr(T, false);
    if (negative)
        T.prepend(kMinus);
    setStringValue(T);
}

void TLNumberField::textDidEndEditing()
{
    // Text that cannot be read as a number is emptied here. With neither formatting nor trimming
    // asked for, the text stays as typed and only the observer is told.
    if (formatText_ || trimZeros()) {
        const auto v = numberValue();
        setStringValue(v ? NumberFormatHelper::formatNumber(v, fractionDigitsCount(), trimZeros()) : QString());
        shown_ = stringValue();
    }
    if (endObserver_)
        endObserver_(this);
}
