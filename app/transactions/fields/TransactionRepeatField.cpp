/*
 * Edits how a scheduled entry repeats: two switches, a period, a unit and an end count. The repeat
 * switch governs the lower part: it shows or hides repeatSection_, and expectedHeight,
 * firstResponderCapableFields and isValid answer differently with it. unit_ and installments_ hold
 * the picked values, while the period lives only in its box. Both pickers are created afresh on
 * each click and report back through optionalCustomValueDidSelected, which tells them apart by
 * their controller. localize also puts in starting values, so real ones belong after it.
 */
#include "app/transactions/fields/TransactionRepeatField.h"

#include "app/toolkit/PopoverHelpTextController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"

#include <QFontMetricsF>
#include <QPushButton>

using namespace platform::ui;

namespace {

// Upper-cases the first character of each word and leaves the others alone, so 2nd week becomes
// 2nd Week: the 2 already counts as the start of its word.
QString capitaliseWords(const QString& text)
{
    QString out = text;
    bool start = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isSpace()) {
            start = true;
        } else if (start) {
            out[i] = out[i].toUpper();
            start = false;
        }
    }
    return out;
}

TextField* label(View* parent, const Rect& r)
{
    auto* l = TextField::label(QString(), r);
    l->setTextColor(QColor(90, 90, 90));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    parent->addSubview(l);
    return l;
}

} // namespace

std::shared_ptr<CustomPopoverController> FieldValuesList::createPopoverWithDelegate(CustomPopoverCustomValuesDelegate* delegate)
{
    return CustomPopoverController::createPopoverFor(std::make_unique<FieldValuesList>(), delegate);
}

// Sends the keyboard row through the table's own selection call, so it ends like any selected row.
// Rows outside the titles, such as -1, are ignored.
void FieldValuesList::processRowSelection(long row)
{
    if (row >= 0 && row < long(titleItemsArray().size()))
        tableViewDidSelectRowAtIndexPath(tableView(), IndexPath::indexPathForRow(row));
}

TransactionRepeatField::TransactionRepeatField() : TransactionDataSelectorField({0, 0, 400, 122}) {}

TransactionRepeatField::~TransactionRepeatField()
{
    closePickerAsFieldGoes(unitPopover_.get());
    closePickerAsFieldGoes(endPopover_.get());
}

void TransactionRepeatField::buildLayout()
{
    const double w = width();
    QPointer<TransactionRepeatField> self(this);
    // No handler is set on this switch, so toggling it sends no notice from here; its state is
    // read through isAutopay.
    auto* autopay = new Button({130, 2, 22, 22}, Button::Type::Switch, false);
    addSubview(autopay);
    autopayBtn_ = autopay;
    autopayLbl_ = label(this, {12, 0, 110, 26});
    auto* help = new Button({160, 2, 24, 22});
    help->setTitle(QStringLiteral("?"));
    help->setTag(1010);
    if (help->qtButton())
        help->qtButton()->setFocusPolicy(Qt::NoFocus);  // the mouse's: the chain skips it
    addSubview(help);
    helpBtn_ = help;
    help->setHandler([self](Control* c) {
        if (self)
            self->helpTouched(c);
    });
    auto* repeat = new Button({130, 28, 22, 22}, Button::Type::Switch, false);
    addSubview(repeat);
    repeatBtn_ = repeat;
    repeat->setHandler([self](Control* c) {
        if (self)
            self->repeatChanged(c);
    });
    repeatLbl_ = label(this, {12, 26, 110, 26});

    // Starts at 52, below the two 26-high switch rows, and holds two 35-high rows; 52 + 70 gives
    // the 122 that expectedHeight returns while repeating.
    auto* section = new TLView({0, 52, w, 70});
    section->setFlipped(true);
    section->setAutoresizingMask(WidthSizable);
    addSubview(section);
    repeatSection_ = section;
    frequencyLbl_ = label(section, {12, 0, 110, 35});
    auto* period = new TLNumberField({130, 4, 60, 27});
    period->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    section->addSubview(period);
    periodBox_ = period;
    auto* unit = new FieldPopUpButton({198, 0, w - 198 - 12, 35});
    unit->setAutoresizingMask(WidthSizable);
    section->addSubview(unit);
    unitBtn_ = unit;
    unit->setHandler([self](Control* c) {
        if (self)
            self->repeatUnitTouched(c);
    });
    endLbl_ = label(section, {12, 35, 110, 35});
    auto* end = new FieldPopUpButton({130, 35, w - 130 - 12, 35});
    end->setAutoresizingMask(WidthSizable);
    section->addSubview(end);
    endBtn_ = end;
    end->setHandler([self](Control* c) {
        if (self)
            self->installmentsTouched(c);
    });
    section->setHidden(true);
}

void TransactionRepeatField::localize()
{
    for (FieldPopUpButton* b : {endBtn_.data(), unitBtn_.data()})
        if (b)
            TLImageButton::setTextMargin(12, -1, b);
    // Puts the unit back to Month, just as the period box goes back to 1 below. A stored schedule
    // has to be filled in after localize, or these values replace it.
    setRepeatUnit(Month);
    if (autopayLbl_)
        autopayLbl_->setStringValue(LSTR(QStringLiteral("LBL_AUTO_PAY")));
    if (frequencyLbl_)
        frequencyLbl_->setStringValue(LSTR(QStringLiteral("LBL_BUDGETS_LBL8")));
    if (repeatLbl_)
        repeatLbl_->setStringValue(LSTR(QStringLiteral("LBL_BUDGETS_LBL7")));
    if (endLbl_)
        endLbl_->setStringValue(LSTR(QStringLiteral("LBL_ST_END_REPEATING")));
    if (endBtn_)
        endBtn_->setTitle(LSTR(QStringLiteral("LBL_NEVER")));
    if (periodBox_) {
        // The box is set up for whole numbers without a sign. Empty stays empty instead of turning
        // into zero, so a missing period can be told from a number.
        periodBox_->setHasDot(false);
        periodBox_->setHasMinus(false);
        periodBox_->setFractionDigitsCount(0);
        periodBox_->setDoNotUsePOSStyle(true);
        periodBox_->setFormatText(false);
        periodBox_->setAllowsZero(false);
        periodBox_->setAllowEmpty(true);
        periodBox_->setZeroForEmptyString(false);
        periodBox_->setStringValue(QStringLiteral("1"));
    }
}

bool TransactionRepeatField::isRepeat() const { return repeatBtn_ && repeatBtn_->state() == Button::On; }

// Sets switch and section together, since firstResponderCapableFields looks at the section while
// isRepeat looks at the switch. Sends no notice itself; that is left to repeatChanged.
void TransactionRepeatField::setIsRepeat(bool on)
{
    if (repeatBtn_)
        repeatBtn_->setState(on ? Button::On : Button::Off);
    if (repeatSection_)
        repeatSection_->setHidden(!on);
}

bool TransactionRepeatField::isAutopay() const { return autopayBtn_ && autopayBtn_->state() == Button::On; }
void TransactionRepeatField::setIsAutopay(bool on)
{
    if (autopayBtn_)
        autopayBtn_->setState(on ? Button::On : Button::Off);
}

std::optional<long> TransactionRepeatField::repeatPeriod() const
{
    const QString t = periodBox_ ? periodBox_->stringValue() : QString();
    if (!DataValidatorHelper::isNumber(t))
        return std::nullopt;
    const std::optional<double> v = periodBox_->numberValue();
    return v ? std::optional<long>(long(*v)) : std::nullopt;
}

void TransactionRepeatField::setRepeatPeriod(std::optional<long> period)
{
    if (periodBox_)
        periodBox_->setStringValue(period ? QString::number(*period) : QString());
}

long TransactionRepeatField::periodForTitles() const
{
    return repeatPeriod().value_or(0);
}

QString TransactionRepeatField::unitTitle(int unit, long count)
{
    return capitaliseWords(StringsHelper::labelRepeat(unsigned(unit), count));
}

// 0 stands for no end. Other counts go into the placeholder of the text, so 12 gives the wording
// for ending after 12 repeats.
QString TransactionRepeatField::installmentsTitle(long count)
{
    if (count == 0)
        return LSTR(QStringLiteral("LBL_NEVER"));
    return fillPlaceholders(LSTR(QStringLiteral("END_AFTER_X_REPEATS")), {NumberFormatHelper::stringFromCurrencyNumber(double(count))});
}

// Takes the Unit values, not row positions in the picker. The title is worded for the period that
// is in the box at this moment.
void TransactionRepeatField::setRepeatUnit(int unit)
{
    unit_ = unit;
    if (unitBtn_)
        unitBtn_->setTitle(unitTitle(unit, periodForTitles()));
}

void TransactionRepeatField::setInstallments(long count)
{
    installments_ = count;
    if (endBtn_)
        endBtn_->setTitle(installmentsTitle(count));
}

// The same flag selects the help text in helpTouched, so label and help change together.
void TransactionRepeatField::setShowAutoSkipLabel(bool on)
{
    autoSkip_ = on;
    if (autopayLbl_)
        autopayLbl_->setStringValue(LSTR(on ? QStringLiteral("LBL_AUTOSKIP") : QStringLiteral("LBL_AUTO_PAY")));
}

// With repeating off, the period is not looked at, so a blank box does no harm. With it on, the
// text must be a number other than 0 and below 1000: 999 passes, 1000 fails.
bool TransactionRepeatField::isValid() const
{
    if (!isRepeat())
        return true;
    const QString t = periodBox_ ? periodBox_->stringValue() : QString();
    if (!DataValidatorHelper::isNumber(t))
        return false;
    const long v = repeatPeriod().value_or(0);
    return v != 0 && v < 1000;
}

float TransactionRepeatField::expectedHeight()
{
    return isRepeat() ? 122 : 52;
}

// Leaves out the section's three controls while it is hidden, so the keyboard does not move to
// something the user cannot see.
std::vector<View*> TransactionRepeatField::firstResponderCapableFields()
{
    if (!repeatSection_ || repeatSection_->hidden())
        return {autopayBtn_.data(), repeatBtn_.data()};
    return {autopayBtn_.data(), repeatBtn_.data(), periodBox_.data(), unitBtn_.data(), endBtn_.data()};
}

// The handler reads the switch's state and sets it again, which only brings the section in line
// with it. The notice goes last, so a delegate that then asks for the height or the focusable
// fields gets the new answer.
void TransactionRepeatField::repeatChanged(QObject*)
{
    setIsRepeat(isRepeat());
    delegateNotifyDidChanged();
}

void TransactionRepeatField::repeatUnitTouched(QObject* sender)
{
    PopoversManager::sharedPopoverManager()->dismissAllPopovers();
    unitPopover_ = FieldValuesList::createPopoverWithDelegate(this);
    unitPopover_->setDelegate(this);
    // Titles and values share row positions, so both lists must keep the same order. Month is row
    // 2, which is what indexOf finds for it below.
    const QVariantList values{int(Day), int(Week), int(Month), int(Year)};
    QStringList titles;
    for (const QVariant& v : values)
        titles << unitTitle(v.toInt(), periodForTitles());
    // 25 per row less 3: the four units give a height of 97.
    if (FloePopoverWindow* w = unitPopover_->popoverWindow())
        w->setContentSize({300, 25.0 * double(values.size()) - 3});
    View* anchor = qobject_cast<View*>(sender);
    PopoversManager::sharedPopoverManager()->presentPopover(unitPopover_, anchor ? anchor : unitBtn_.data(), anchor ? anchor : unitBtn_.data(),
                                                            TLPopoverArrowDirectionLeft);
    if (auto* list = qobject_cast<CustomPopoverCustomValues*>(unitPopover_->controller())) {
        list->loadCustomItems(titles, values);
        list->setSelectedKeyboardRow(long(values.indexOf(unit_)));
        list->reloadData();
    }
}

void TransactionRepeatField::installmentsTouched(QObject* sender)
{
    PopoversManager::sharedPopoverManager()->dismissAllPopovers();
    endPopover_ = FieldValuesList::createPopoverWithDelegate(this);
    endPopover_->setDelegate(this);
    QStringList titles{LSTR(QStringLiteral("LBL_NEVER"))};
    QVariantList values{0};
    // Row 0 is the no-end entry and 1 is left out, so value n sits in row n - 1: 12 is row 11 and
    // 480 is row 479. A count of 1 matches no row, and indexOf then gives -1.
    for (int n = 2; n <= 480; ++n) {
        titles << installmentsTitle(n);
        values << n;
    }
    const QFontMetricsF fm(CustomPopoverCustomValuesCell::textFont());
    // 155 is the least text width, so the window is at least 240 wide; a longest title of 200
    // makes it 285.
    double widest = 155;
    for (const QString& t : titles)
        widest = std::max(widest, fm.horizontalAdvance(t));
    if (FloePopoverWindow* w = endPopover_->popoverWindow())
        w->setContentSize({widest + 85, 370});
    View* anchor = qobject_cast<View*>(sender);
    PopoversManager::sharedPopoverManager()->presentPopover(endPopover_, anchor ? anchor : endBtn_.data(), anchor ? anchor : endBtn_.data(),
                                                            TLPopoverArrowDirectionLeft);
    if (auto* list = qobject_cast<CustomPopoverCustomValues*>(endPopover_->controller())) {
        list->loadCustomItems(titles, values);
        list->setSelectedKeyboardRow(long(values.indexOf(QVariant(int(installments_)))));
        list->reloadData();
    }
}

void TransactionRepeatField::helpTouched(QObject* sender)
{
    auto popover = PopoverHelpTextController::createPopoverWithText(LSTR(autoSkip_ ? QStringLiteral("HELP_AUTOSKIP") : QStringLiteral("HELP_AUTOPAY")));
    View* anchor = qobject_cast<View*>(sender);
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionLeft);
}

void TransactionRepeatField::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list)
{
    if (fieldGoing_)
        return;
    // Takes the pointer over from the member, so the popover stays alive through the dismissal and
    // the member is already empty if something looks at it meanwhile.
    std::shared_ptr<CustomPopoverController> popover;
    View* back = nullptr;
    // A list that belongs to neither picker leaves popover null, and nothing is changed or closed.
    if (unitPopover_ && list == unitPopover_->controller()) {
        setRepeatUnit(value.toInt());
        popover = std::move(unitPopover_);
        back = unitBtn_;
    } else if (endPopover_ && list == endPopover_->controller()) {
        setInstallments(value.toInt());
        popover = std::move(endPopover_);
        back = endBtn_;
    }
    if (popover) {
        PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
        fields::returnKeyboardTo(back);
    }
}
