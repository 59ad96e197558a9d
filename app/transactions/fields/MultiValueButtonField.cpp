/*
 * Keeps parallel lists of titles and values and lets the user pick one value from a popup menu
 * anchored to a button. A tap builds the menu from the current lists, and the pick comes back
 * through the delegate callback, which updates the selection between the two change notifications.
 * Setting the selection from code takes the same setter but sends no notification here.
 */
#include "app/transactions/fields/MultiValueButtonField.h"

#include "core/foundation/StringsLocalizer.h"

using namespace platform::ui;

MultiValueButtonField::MultiValueButtonField() : TransactionDataSelectorField({0, 0, 400, 35}) {}
MultiValueButtonField::~MultiValueButtonField() = default;

void MultiValueButtonField::buildLayout()
{
    addTitleLabel();
    auto* b = new FieldPopUpButton({130, 0, width() - 142, 35});
    b->setAutoresizingMask(WidthSizable);
    addSubview(b);
    button_ = b;
    QPointer<MultiValueButtonField> self(this);
    b->setHandler([self](Control* c) {
        if (self)
            self->valuesButtonTapped(c);
    });
}

void MultiValueButtonField::localize()
{
    const QString none = LSTR(QStringLiteral("BTN_NONE"));
    setTitle(none);
    if (button_) {
        button_->setTitle(none);
        TLImageButton::setTextMargin(12, -1, button_);
    }
    setFirstResponderCapableFields({button_.data()});
}

void MultiValueButtonField::setSelectedValue(const std::optional<QString>& value)
{
    selected_ = value;
    if (button_)
        button_->setTitle(value ? *value : LSTR(QStringLiteral("BTN_NONE")));
}

void MultiValueButtonField::setTitles(const QStringList& titles, const QStringList& values)
{
    titles_ = titles;
    values_ = values;
}

void MultiValueButtonField::setTitle(const QString& title, const QString& value)
{
    if (title.isNull() || value.isNull())
        return;
    // If either list is empty, both restart as this one pair, which keeps them parallel.
    if (titles_.isEmpty() || values_.isEmpty()) {
        titles_ = {title};
        values_ = {value};
        return;
    }
    // Values identify the entries. With titles A, B and values 1, 2, setting C for 2 gives A, C,
    // while a new value 3 is appended to both lists.
    const qsizetype i = values_.indexOf(value);
    if (i < 0) {
        titles_ << title;
        values_ << value;
    } else if (i < titles_.size()) {
        // The bound matters because setTitles accepts lists of different lengths.
        titles_[i] = title;
    }
}

void MultiValueButtonField::valuesButtonTapped(QObject* sender)
{
    // Without values there is nothing to pick, so no menu is made.
    if (values_.isEmpty())
        return;
    QVariantList values;
    for (const QString& v : values_)
        values << v;
    menu_ = ButtonsGroupPopupMenuController::createPopoverControllerWithDelegate(this, titles_, values);
    menu_->setSelectedValue(selected_ ? QVariant(*selected_) : QVariant());
    // The cast gives null for a null sender or one that is not a view; the field's own button is
    // then the anchor.
    View* anchor = qobject_cast<View*>(sender);
    menu_->showInView(anchor ? anchor : button_.data());
}

void MultiValueButtonField::buttonsGroupControllerDidPressButton(ButtonsGroupPopupMenuController*, const QVariant& value, int)
{
    delegateNotifyWillChange();
    std::optional<QString> next = value.toString();
    // With empty selection allowed, picking the selected value again clears it: with "x" selected,
    // a second pick of "x" leaves no value and the button shows the BTN_NONE text.
    if (allowEmpty_ && selected_ && *selected_ == *next)
        next.reset();
    setSelectedValue(next);
    delegateNotifyDidChanged();
}
