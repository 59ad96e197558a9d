/*
 * Builds two stacked rows, each a label with a switch, and hides the second row while the first
 * switch is off. A user's flip reaches switchViewValueChanged through the button handler, which
 * refreshes visibility, resizes the field and then tells the delegate. The setters change state
 * directly and do not notify from here. The subviews are held in QPointers that are null until
 * buildLayout has run, so the state accessors and setters check them first.
 */
#include "app/transactions/fields/MasterSlaveSwitchField.h"

using namespace platform::ui;

namespace {
constexpr double kSection = 35;
}

MasterSlaveSwitchField::MasterSlaveSwitchField() : TransactionDataSelectorField({0, 0, 400, 2 * kSection}) {}

void MasterSlaveSwitchField::buildLayout()
{
    const double w = width();
    QPointer<MasterSlaveSwitchField> self(this);
    // Both rows share this geometry. At a width of 400 the label spans 12 to 342 and the switch
    // 360 to 384; the label stretches on resize while the switch keeps its distance from the right
    // edge.
    auto makeSection = [&](double y, QPointer<View>& section, QPointer<Button>& sw, QPointer<TextField>& lbl) {
        auto* s = new TLView({0, y, w, kSection});
        s->setFlipped(true);
        s->setAutoresizingMask(WidthSizable);
        addSubview(s);
        section = s;
        auto* l = TextField::label(QString(), {12, 0, w - 70, kSection});
        l->setAutoresizingMask(WidthSizable);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->setTextColor(QColor(90, 90, 90));
        s->addSubview(l);
        lbl = l;
        auto* b = new Button({w - 40, 6, 24, 22}, Button::Type::Switch, false);
        b->setAutoresizingMask(MinXMargin);
        s->addSubview(b);
        sw = b;
        // The handler holds a weak pointer, so a call that comes after the field is destroyed does
        // nothing.
        b->setHandler([self](Control* c) {
            if (self)
                self->switchViewValueChanged(c);
        });
    };
    makeSection(0, masterSection_, masterSwitch_, masterLabel_);
    makeSection(kSection, slaveSection_, slaveSwitch_, slaveLabel_);
    layOutSections();
}

bool MasterSlaveSwitchField::isMasterOn() const { return masterSwitch_ && masterSwitch_->state() == Button::On; }
// Turning the master off hides this switch without clearing it, so the result can be true while
// its row is hidden.
bool MasterSlaveSwitchField::isSlaveOn() const { return slaveSwitch_ && slaveSwitch_->state() == Button::On; }

void MasterSlaveSwitchField::setIsMasterOn(bool on)
{
    if (masterSwitch_)
        masterSwitch_->setState(on ? Button::On : Button::Off);
    layOutSections();
    // Must follow the state change, because expectedHeight reads the master switch.
    setHeight(expectedHeight());
}

void MasterSlaveSwitchField::setIsSlaveOn(bool on)
{
    if (slaveSwitch_)
        slaveSwitch_->setState(on ? Button::On : Button::Off);
}

void MasterSlaveSwitchField::setMasterTitle(const QString& t)
{
    if (masterLabel_)
        masterLabel_->setStringValue(t);
    if (masterSwitch_)
        masterSwitch_->setTitleColor(QColor(170, 170, 170));
}

void MasterSlaveSwitchField::setSlaveTitle(const QString& t)
{
    if (slaveLabel_)
        slaveLabel_->setStringValue(t);
    if (slaveSwitch_)
        slaveSwitch_->setTitleColor(QColor(170, 170, 170));
}

void MasterSlaveSwitchField::layOutSections()
{
    if (slaveSection_)
        slaveSection_->setHidden(!isMasterOn());
}

float MasterSlaveSwitchField::expectedHeight()
{
    double h = masterSection_ ? masterSection_->height() : kSection;
    // 35 with the master off, 70 with it on.
    if (isMasterOn() && slaveSection_)
        h += slaveSection_->height();
    return float(h);
}

std::vector<View*> MasterSlaveSwitchField::firstResponderCapableFields()
{
    // A hidden slave switch is left out, so keyboard focus is not offered to it.
    if (isMasterOn())
        return {masterSwitch_.data(), slaveSwitch_.data()};
    return {masterSwitch_.data()};
}

void MasterSlaveSwitchField::switchViewValueChanged(QObject* sender)
{
    // A slave flip leaves the height alone and goes straight to the notification.
    if (sender == masterSwitch_.data()) {
        layOutSections();
        const double old = height();
        const double next = expectedHeight();
        // The field's superview has y running upwards unless flipped: keep the top edge.
        const bool flippedParent = superview() && superview()->isFlipped();
        // Example for an unflipped parent: y 100 and height 35 growing to 70 gives y 65, so the
        // top edge stays at 135.
        setFrame({x(), flippedParent ? y() : y() + old - next, width(), next});
    }
    delegateNotifyDidChanged();
}
