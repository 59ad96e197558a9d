#include "app/planning/bills/CalendarViewController.h"

#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "core/foundation/DateHelper.h"
#include "core/planning/PlanningClock.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/ui/UiClock.h"

#include <QKeyEvent>

namespace {

constexpr double kTitleHeight = 28;
constexpr double kWeekdaysTop = 32;
constexpr double kCellsTop = 54;
constexpr double kCellWidth = CalendarMiniView::kWidth / 7;
constexpr double kCellHeight = 40;
// A press held this long on a day asks for its forecast.
constexpr double kLongPress = 0.6;

Date addUnit(unsigned unit, int n, const Date& d)
{
    return CalendarHelper::currentCalendar().dateByAddingUnit(unit, n, d);
}

// Answers the go-to-date picker once.
class GoToDateAnswer : public SelectDateCalendarViewControllerDelegate {
public:
    explicit GoToDateAnswer(CalendarViewController* c) : calendar(c) {}
    void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date) override
    {
        if (calendar)
            calendar->pickDate(date);
        PopoversManager::sharedPopoverManager()->dismissAllPopovers();
    }
    QPointer<CalendarViewController> calendar;
};

} // namespace

// ---- a day ---------------------------------------------------------------------------------

CalendarCellView::CalendarCellView(const Rect& frame) : View(frame) {}

void CalendarCellView::setDay(const bills::CalendarDay& day, bool selected)
{
    day_ = day;
    selected_ = selected;
    setNeedsDisplay(true);
}

bool CalendarCellView::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip)
        setToolTip(day_.dot == bills::DayDot::None ? QString() : DateHelper::dateToString(day_.date));
    return View::event(e);
}

QColor CalendarCellView::dotColor(bills::DayDot dot)
{
    switch (dot) {
    case bills::DayDot::Done: return QColor(176, 180, 186);
    case bills::DayDot::Waiting: return QColor(226, 83, 64);
    case bills::DayDot::Coming: return QColor(52, 120, 206);
    case bills::DayDot::None: break;
    }
    return {};
}

void CalendarCellView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    const Rect b = bounds();
    const Rect inner{b.origin.x + 4, b.origin.y + 2, b.size.width - 8, b.size.height - 4};
    if (selected_)
        ctx.fillRoundedRect(inner, 6, QColor(52, 120, 206, 40));
    if (day_.isToday)
        ctx.strokeRect(inner, QColor(52, 120, 206), 1.5);
    QColor text = day_.inMonth ? QColor(40, 44, 52) : QColor(190, 194, 200);
    if (day_.isPast && day_.inMonth)
        text = QColor(140, 144, 150);
    QFont font = platform::ui::systemFont(13, day_.isToday || selected_);
    ctx.drawText(QString::number(day_.day), {b.origin.x, b.origin.y + 4, b.size.width, 20}, font, text, Qt::AlignCenter);
    const QColor dot = dotColor(day_.dot);
    if (dot.isValid())
        ctx.fillRoundedRect({b.size.width / 2 - 3, b.size.height - 12, 6, 6}, 3, dot);
}

// ---- the month view ----------------------------------------------------------------------------

CalendarMiniView::CalendarMiniView(CalendarViewController* owner) : View({0, 0, kWidth, kHeight}), owner_(owner)
{
    setFocusPolicy(Qt::StrongFocus);
    title_ = TextField::label(QString(), {0, 4, kWidth, 22});
    title_->setFont(platform::ui::systemFont(14, true));
    title_->setAlignment(Qt::AlignCenter);
    addSubview(title_);
    const int first = CalendarHelper::currentCalendar().firstWeekday();
    for (int i = 0; i < 7; ++i) {
        auto* l = TextField::label(DateHelper::shortWeekDayName((first - 1 + i) % 7), {i * kCellWidth, kWeekdaysTop, kCellWidth, 18});
        l->setAlignment(Qt::AlignCenter);
        l->setTextColor(QColor(120, 124, 130));
        l->setFont(platform::ui::systemFont(11, false));
        addSubview(l);
        weekdays_.push_back(l);
    }
    for (int i = 0; i < 42; ++i) {
        auto* c = new CalendarCellView({(i % 7) * kCellWidth, kCellsTop + (i / 7) * kCellHeight, kCellWidth, kCellHeight});
        addSubview(c);
        cells_.push_back(c);
    }
}

void CalendarMiniView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    ctx.fillRoundedRect(bounds(), 8, Qt::white);
    ctx.strokeRect(bounds(), hasFocus() ? QColor(52, 120, 206) : QColor(222, 225, 230), hasFocus() ? 2 : 1);
    (void)kTitleHeight;
}

CalendarCellView* CalendarMiniView::cellAt(Point p) const
{
    for (auto* c : cells_)
        if (c->frame().contains(p))
            return c;
    return nullptr;
}

bool CalendarMiniView::keyDown(QKeyEvent* event)
{
    if (!owner_ || !event)
        return false;
    const OptionalDate picked = owner_->selectedDate();
    const Date from = picked ? *picked : DateHelper::timelessDateFromDate(planning::now());
    int days = 0;
    switch (event->key()) {
    case Qt::Key_Left: days = -1; break;
    case Qt::Key_Right: days = 1; break;
    case Qt::Key_Up: days = -7; break;
    case Qt::Key_Down: days = 7; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: owner_->pickDate(from); return true;
    default: return false;
    }
    owner_->pickDate(addUnit(CalendarUnitDay, days, from));
    return true;
}

bool CalendarMiniView::mouseDown(const platform::ui::MouseEvent& e)
{
    setFocus(Qt::MouseFocusReason);
    CalendarCellView* cell = cellAt(e.locationInView);
    if (!cell)
        return true;
    pressFired_ = false;
    auto& clock = platform::ui::UiClock::shared();
    if (pressTimer_)
        clock.cancel(pressTimer_);
    QPointer<CalendarCellView> target(cell);
    QPointer<CalendarMiniView> self(this);
    pressTimer_ = clock.schedule(kLongPress, [self, target] {
        if (!self || !target || !self->owner_)
            return;
        self->pressTimer_ = 0;
        self->pressFired_ = true;
        self->owner_->longPressOnCell(target);
    });
    return true;
}

bool CalendarMiniView::mouseUp(const platform::ui::MouseEvent& e)
{
    if (pressTimer_) {
        platform::ui::UiClock::shared().cancel(pressTimer_);
        pressTimer_ = 0;
    }
    if (pressFired_ || !owner_)
        return true;
    if (CalendarCellView* cell = cellAt(e.locationInView))
        owner_->pickDate(cell->day().date);
    return true;
}

// ---- the controller --------------------------------------------------------------------------

CalendarViewController::CalendarViewController() : TLViewController(QStringLiteral("CalendarViewController"))
{
    const Date now = planning::now();
    grid_ = bills::monthGrid(DateHelper::yearFromDate(now), DateHelper::monthFromDate(now),
                             CalendarHelper::currentCalendar().firstWeekday(), now);
}

CalendarViewController::~CalendarViewController() = default;

View* CalendarViewController::buildView()
{
    mini_ = new CalendarMiniView(this);
    fillCells();
    return mini_;
}

void CalendarViewController::setViewTag(long tag)
{
    view()->setTag(tag);
}

QString CalendarViewController::monthTitle() const
{
    return QStringLiteral("%1 %2").arg(DateHelper::monthName(grid_.month)).arg(grid_.year);
}

void CalendarViewController::showMonth(int year, int month)
{
    // The same month on the same day keeps its dots: only the pick moves.
    const Date now = planning::now();
    const int today = grid_.indexOfDate(now);
    const bool sameToday = today >= 0 ? grid_.days[size_t(today)].isToday : now < grid_.start() || now >= grid_.end();
    if (!marked_ || year != grid_.year || month != grid_.month || !sameToday) {
        grid_ = bills::monthGrid(year, month, CalendarHelper::currentCalendar().firstWeekday(), now);
        marked_ = false;
    }
    fillCells();
}

void CalendarViewController::refreshCalendar()
{
    marked_ = false;
    showMonth(grid_.year, grid_.month);
}

void CalendarViewController::fillCells()
{
    if (!marked_)
        if (auto part = TalloraManagerST::shared()) {
            bills::markOccurrences(grid_, part->scheduledTransactionsHandlersArray());
            marked_ = true;
        }
    if (!mini_)
        return;
    mini_->titleLabel()->setStringValue(monthTitle());
    for (size_t i = 0; i < mini_->cells().size() && i < grid_.days.size(); ++i) {
        const auto& d = grid_.days[i];
        mini_->cells()[i]->setDay(d, selected_ && *selected_ == d.date && d.inMonth);
    }
}

void CalendarViewController::selectDate(const Date& date)
{
    selected_ = DateHelper::timelessDateFromDate(date);
    showMonth(DateHelper::yearFromDate(*selected_), DateHelper::monthFromDate(*selected_));
}

void CalendarViewController::unSelectAllCells()
{
    selected_.reset();
    fillCells();
}

void CalendarViewController::pickDate(const Date& date)
{
    selectDate(date);
    if (delegate_)
        delegate_->calendarViewControllerDidSelectDate(this, *selected_);
}

void CalendarViewController::tapNextMonth()
{
    const Date base = selected_ ? *selected_ : DateHelper::dateWithYear(grid_.year, grid_.month, 1);
    pickDate(DateHelper::dateWithStartDate(base, CalendarUnitMonth, 1));
}

void CalendarViewController::tapPrevMonth()
{
    const Date base = selected_ ? *selected_ : DateHelper::dateWithYear(grid_.year, grid_.month, 1);
    pickDate(DateHelper::dateWithStartDate(base, CalendarUnitMonth, -1));
}

void CalendarViewController::tapGoToDate(View* anchor)
{
    static std::unique_ptr<GoToDateAnswer> answer;
    answer = std::make_unique<GoToDateAnswer>(this);
    auto popover = SelectDateCalendarViewController::createPopoverWithDelegate(answer.get(), selected_.value_or(planning::now()), false);
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, 1);
}

void CalendarViewController::longPressOnCell(CalendarCellView* cell)
{
    if (!cell || cell->day().isPast)
        return;
    if (auto* d = delegate_ ? delegate_ : backup_)
        d->calendarViewControllerWantsForecast(this, cell->day().date, cell);
}
