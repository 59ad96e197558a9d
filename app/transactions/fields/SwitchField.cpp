/*
 * Pairs a title with one switch button and passes its clicks on as did-change; the on state lives
 * in the button itself, with no second copy here.
 */
#include "app/transactions/fields/SwitchField.h"

using namespace platform::ui;

SwitchField::SwitchField() : TransactionDataSelectorField({0, 0, 300, 30}) {}

void SwitchField::buildLayout()
{
    const double w = width();
    // At the default width of 300 the title spans 12 to 252 and the box 264 to 288. The title
    // stretches with the field while the box keeps its distance from the right edge.
    auto* title = addTitleLabel(w - 60);
    title->setFrame({12, 0, w - 60, 30});
    title->setAutoresizingMask(WidthSizable);
    auto* box = new Button({w - 36, 4, 24, 22}, Button::Type::Switch, false);
    box->setAutoresizingMask(MinXMargin);
    addSubview(box);
    checkButton_ = box;
    QPointer<SwitchField> self(this);
    box->setHandler([self](Control* c) {
        if (self)
            self->tapCheckButton(c);
    });
}

void SwitchField::localize()
{
    setTitle(QString(""));
    setFirstResponderCapableFields({checkButton_.data()});
}

// Without a button the field reads as off.
bool SwitchField::isOn() const { return checkButton_ && checkButton_->state() == Button::On; }
void SwitchField::setIsOn(bool on)
{
    if (checkButton_)
        checkButton_->setState(on ? Button::On : Button::Off);
}

void SwitchField::setIsCheckboxOnLeftSide(bool left)
{
    if (!left || !checkButton_)
        return;
    checkButton_->setX(10);
    checkButton_->setAutoresizingMask(MaxXMargin);
    if (TextField* t = titleLabel()) {
        t->setFrame({30, t->y(), width() - 42, t->height()});
        t->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

void SwitchField::tapCheckButton(QObject*)
{
    delegateNotifyDidChanged();
}
