#pragma once
// The entry field of every amount, price, rate and count the user types. After
// each keystroke the text is filtered into a well-formed number of the user's
// locale: digits, at most one decimal separator, at most the allowed fraction
// digits, grouping and an optional leading minus. Two typing styles: classic
// (typed left to right) and point of sale (digits fill the amount from the
// right: 5, 3, 7 gives 0.05, 0.53, 5.37), chosen in the current user's
// settings and read afresh on every keystroke. Every text is made and read by
// NumberFormatHelper, so the field and the rest of the system agree on
// separators and digits. A keystroke or paste that is not part of a number
// (a letter, an amount beyond what the store keeps to the smallest unit) is
// refused: the text stays as it was and the field is flagged, never read as
// another number. In the
// point-of-sale style the caret stays at the end, wherever the field is
// clicked. Main thread only.
#include "platform/ui/Controls.h"

#include <functional>

class TLNumberField : public platform::ui::TextField {
    Q_OBJECT
public:
    explicit TLNumberField(const platform::ui::Rect& frame = {});

    bool hasDot() const { return hasDot_; }
    void setHasDot(bool v) { hasDot_ = v; }
    bool hasMinus() const { return hasMinus_; }
    void setHasMinus(bool v) { hasMinus_ = v; }
    bool hasComma() const { return hasComma_; }
    void setHasComma(bool v) { hasComma_ = v; }
    // The fraction digits typing takes now: the point-of-sale style fills
    // the set count; the classic style takes the finer classic count when
    // one is set (a price per share to eight places).
    int fractionDigitsCount() const;
    // Then the zero fill of the point-of-sale style.
    void setFractionDigitsCount(int n);
    void setClassicFractionDigitsCount(int n);
    bool formatText() const { return formatText_; }
    void setFormatText(bool v) { formatText_ = v; }
    // Trailing zeros go in the classic style only: the point-of-sale style
    // reads every digit shown, so "26" would become 2.65 at the next 5.
    bool trimZeros() const { return trimZeros_ && !usesPOSStyle(); }
    void setTrimZeros(bool v) { trimZeros_ = v; }
    bool allowEmpty() const { return allowEmpty_; }
    void setAllowEmpty(bool v) { allowEmpty_ = v; }
    bool doNotUsePOSStyle() const { return doNotUsePOSStyle_; }
    void setDoNotUsePOSStyle(bool v) { doNotUsePOSStyle_ = v; }
    bool disableAllFormattingRules() const { return disableRules_; }
    void setDisableAllFormattingRules(bool v) { disableRules_ = v; }
    bool allowsZero() const { return allowsZero_; }
    void setAllowsZero(bool v) { allowsZero_ = v; }
    bool zeroForEmptyString() const { return zeroForEmptyString_; }
    void setZeroForEmptyString(bool v) { zeroForEmptyString_ = v; }

    // The currency's fraction digits and separator rule; the shown amount is
    // written again with exactly those digits.
    void setCurrency(const QString& currencyCode);
    // Zero fill of the point-of-sale style ("0.00"); nothing in the classic style.
    void makeFieldZero();
    // Whether the point-of-sale style applies now (the user's setting, unless refused).
    bool usesPOSStyle() const;
    // Also what a refused input falls back to.
    void setStringValue(const QString& s) override;
    // The amount shown, read by the library; nothing for no number.
    std::optional<double> numberValue() const;
    // The text the field shows for a number in the present style.
    QString textForNumber(double value) const;
    // Digits fill the amount from the right: the point-of-sale style with a
    // fraction part.
    bool fillsFromRight() const { return hasDot_ && usesPOSStyle(); }
    // Whether the last input was refused; cleared by the next accepted one.
    bool isFlagged() const { return flagged_; }
    // A refusal decided by the field's owner: the text becomes `shown`
    // (what the owner keeps) and the field is flagged.
    void refuse(const QString& shown);

    // The user's notice of a change, after the typing rules (not with
    // disableAllFormattingRules); and of the end of editing.
    void setTextDidChangeObserver(std::function<void(TLNumberField*)> fn) { changeObserver_ = std::move(fn); }
    void setTextDidEndEditingObserver(std::function<void(TLNumberField*)> fn) { endObserver_ = std::move(fn); }

    // Runs the typing rules on the present text, as after a keystroke.
    void textDidChange();
    // The end-of-editing rewrite, as when the field loses the keyboard.
    void textDidEndEditing();

    // Digits an amount may have counted in its smallest units (cents): the
    // store keeps amounts as doubles, exact to the unit up to 2^53 units, and
    // fifteen digits leave room for sums of such amounts to stay exact.
    static constexpr int kMaxPOSDigits = 15;

private:
    void filterText();
    // Puts the text before the refused input back and flags the field.
    void refuseInput();
    // Whether every character of the text can be part of a number the field takes.
    bool onlyNumberCharacters(const QString& text) const;
    void keepCaretAtEnd();
    void filterNewInputMethod();
    // The text as the filters read it: the field's grouping out, the typed character normalised.
    QString normalisedText(const QString& text) const;

    bool hasDot_ = true;
    bool hasMinus_ = true;
    bool hasComma_ = true;
    int fractionDigits_ = 2;
    int classicFractionDigits_ = -1;
    bool formatText_ = false;
    bool trimZeros_ = false;
    bool allowEmpty_ = false;
    bool doNotUsePOSStyle_ = false;
    bool disableRules_ = false;
    bool allowsZero_ = true;
    bool zeroForEmptyString_ = true;
    bool flagged_ = false;
    // The text after the last filtering: what an over-long point-of-sale
    // amount falls back to.
    QString shown_;
    std::function<void(TLNumberField*)> changeObserver_;
    std::function<void(TLNumberField*)> endObserver_;
};
