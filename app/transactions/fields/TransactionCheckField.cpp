/*
 * Sets up and checks the entry of a check number. The Next button's visibility doubles as a
 * switch: while it shows, isValid wants plain digits, and while it is hidden any text passes. A
 * tap on the button fetches a number from the host and writes it through setText.
 */
#include "app/transactions/fields/TransactionCheckField.h"

#include "core/foundation/StringsLocalizer.h"

#include <QLocale>

using namespace platform::ui;

TransactionCheckField::TransactionCheckField() : TransactionDataSelectorField({0, 0, 400, 35}) {}

void TransactionCheckField::buildLayout()
{
    const double w = width();
    addTitleLabel();
    // At the default width of 400 the box spans 130 to 302 (400 - 130 - 12 - 86 = 172) and the
    // button 308 to 388.
    auto* box = new TLNumberField({130, 4, w - 130 - 12 - 86, 27});
    box->setAutoresizingMask(WidthSizable);
    addSubview(box);
    box_ = box;
    auto* next = new Button({w - 12 - 80, 4, 80, 27});
    next->setAutoresizingMask(MinXMargin);
    addSubview(next);
    next_ = next;
    QPointer<TransactionCheckField> self(this);
    next->setHandler([self](Control* c) {
        if (self)
            self->tapNextCheckbook(c);
    });
}

void TransactionCheckField::localize()
{
    setTitle(LSTR(QStringLiteral("LBL_CHECKBOOK_NUMBER")));
    if (next_) {
        next_->setTitle(LSTR(QStringLiteral("BTN_NEXT_CHECK")));
        // Localising resets the field: the button shows again and the box text is replaced further
        // down, so setIsNextEnabled and setText belong after it.
        next_->setHidden(false);
    }
    if (box_) {
        box_->setHasDot(false);
        box_->setHasMinus(false);
        box_->setHasComma(false);
        box_->setFractionDigitsCount(0);
        box_->setDoNotUsePOSStyle(true);
        box_->setAllowEmpty(true);
        box_->setZeroForEmptyString(false);
        box_->setStringValue(QString());
    }
    setFirstResponderCapableFields({box_.data()});
}

std::optional<QString> TransactionCheckField::text() const
{
    const QString t = box_ ? box_->stringValue() : QString();
    if (t.isEmpty() || t == QLatin1String("0") || t == QLatin1String("-1"))
        return std::nullopt;
    return t;
}

void TransactionCheckField::setText(const QString& t)
{
    if (box_)
        box_->setStringValue(t);
}

QString TransactionCheckField::placeholder() const { return box_ ? box_->placeholder() : QString(); }
void TransactionCheckField::setPlaceholder(const QString& p)
{
    if (box_)
        box_->setPlaceholder(p);
}

bool TransactionCheckField::isNextEnabled() const { return next_ && !next_->hidden(); }

void TransactionCheckField::setIsNextEnabled(bool enabled)
{
    if (next_)
        next_->setHidden(!enabled);
    if (box_)
        box_->setDisableAllFormattingRules(!enabled);
}

bool TransactionCheckField::isValid() const
{
    const std::optional<QString> t = text();
    if (!t)
        return true;
    if (!isNextEnabled())
        return true;
    const QString trimmed = t->trimmed();
    QString digits;
    for (QChar c : trimmed)
        if (c.isDigit())
            digits += c;
    // Compares the untrimmed text, so "12 " and "12a" fail while "0012" goes on to the value
    // check.
    if (*t != digits)
        return false;
    bool ok = false;
    const qlonglong value = QLocale().toLongLong(digits, &ok);
    // Digits too long for a qlonglong leave ok false and pass; "00" parses to 0 and fails.
    return !ok || value > 0;
}

void TransactionCheckField::tapNextCheckbook(QObject*)
{
    auto* d = dynamic_cast<TransactionCheckFieldDelegate*>(delegate());
    if (!d)
        return;
    // No answer leaves the box as it was.
    if (std::optional<QString> next = d->checkFieldNeedsNextCheck())
        setText(*next);
}
