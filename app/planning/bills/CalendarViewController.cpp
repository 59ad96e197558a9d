/*
 * Shows one month as a grid of day cells and turns clicks, long presses and arrow keys into picked
 * dates. CalendarMiniView finds the cell under the mouse or the day a key leads to and calls its
 * owner, the controller. A pick runs through selectDate and showMonth to fillCells, which hands
 * each cell its day, and then the delegate is told. The controller holds the month in grid_, the
 * pick in selected_, and in marked_ whether the dots are already counted into that grid. A long
 * press asks for a forecast, or shows a help tip on a past day.
 */
#include "app/planning/bills/CalendarViewController.h"

#include "app/planning/bills/BillsColours.h"
#include "app/planning/bills/UIForecastViewController.h"
#include "app/toolkit/PopoverHelpTextController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/planning/PlanningClock.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/ui/UiClock.h"

#include <QKeyEvent>

namespace {

constexpr double kWeekdaysTop = 32;
constexpr double kCellWidth = CalendarCellView::kSize;
constexpr double kCellHeight = CalendarCellView::kSize;
const QColor kToday(41, 156, 173);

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
        // The calendar may be gone by the time the picker answers, hence the guarded pointer.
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
    // A blank cell cannot be selected, whatever the caller asks.
    selected_ = selected && day.hasDate();
    setNeedsDisplay(true);
}

void CalendarCellView::setPressed(bool pressed)
{
    pressed_ = pressed;
    setNeedsDisplay(true);
}

bool CalendarCellView::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip)
        setToolTip(day_.hasDate() && !dotColors().empty() ? DateHelper::dateToString(*day_.date) : QString());
    return View::event(e);
}

std::vector<QColor> CalendarCellView::dotColors() const
{
    // The counters are only tested for being above zero, so five red occurrences still give one
    // dot. The order is red, grey, green from the left.
    std::vector<QColor> out;
    if (day_.red > 0)
        out.push_back(bills::kRed);
    if (day_.grey > 0)
        out.push_back(bills::kGrey);
    if (day_.green > 0)
        out.push_back(bills::kGreen);
    return out;
}

Rect CalendarCellView::dotFrame(int k)
{
    // Four dots go in a row at steps of 14: k 0 is at x 7, k 2 at x 35, and k 4 would start a
    // second row.
    return {double(k % 4) * 14 + 7, double(k / 4) * 14 + 7, kDot, kDot};
}

void CalendarCellView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    const Rect b = bounds();
    // The grid's lines: the right and bottom edge of every cell.
    ctx.fillRect({b.size.width - 1, 0, 1, b.size.height}, QColor(232, 234, 238));
    ctx.fillRect({0, b.size.height - 1, b.size.width, 1}, QColor(232, 234, 238));
    if (!day_.hasDate())
        return;
    // The inset leaves the grid lines at the right and bottom edge free of the highlight.
    const Rect inner{b.origin.x + 3, b.origin.y + 3, b.size.width - 7, b.size.height - 7};
    if (selected_ || pressed_)
        ctx.fillRoundedRect(inner, 6, QColor(41, 156, 173, 46));
    // Today is tested first, then past days, and other days are black.
    QColor text = day_.isToday ? kToday : day_.isPast ? QColor(140, 144, 150) : QColor(Qt::black);
    const QFont font = platform::ui::systemFont(16, day_.isToday);
    ctx.drawText(QString::number(day_.day), {b.origin.x, b.origin.y + 24, b.size.width, 28}, font, text, Qt::AlignCenter);
    const auto dots = dotColors();
    for (int k = 0; k < int(dots.size()); ++k)
        ctx.fillRoundedRect(dotFrame(k), kDot / 2, dots[size_t(k)]);
}

// ---- the month view ----------------------------------------------------------------------------

CalendarMiniView::CalendarMiniView(CalendarViewController* owner) : View({0, 0, kWidth, kHeight}), owner_(owner)
{
    // The view has to take the focus by click or Tab, or keyDown would get no arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    title_ = TextField::label(QString(), {0, 4, kWidth, 22});
    title_->setFont(platform::ui::systemFont(14, true));
    title_->setAlignment(Qt::AlignCenter);
    addSubview(title_);
    const int first = CalendarHelper::currentCalendar().firstWeekday();
    for (int i = 0; i < 7; ++i) {
        // The calendar counts weekdays from 1 and the name function is called with 0 to 6: with
        // first 2 the labels use 1, 2, 3, 4, 5, 6, 0.
        auto* l = TextField::label(DateHelper::shortWeekDayName((first - 1 + i) % 7), {i * kCellWidth, kWeekdaysTop, kCellWidth, 18});
        l->setAlignment(Qt::AlignCenter);
        l->setTextColor(QColor(120, 124, 130));
        l->setFont(platform::ui::systemFont(11, false));
        addSubview(l);
        weekdays_.push_back(l);
    }
    auto* frame = new TLView({0, kCellsTop, 7 * kCellWidth, 5 * kCellHeight});
    frame->setFlipped(true);
    cellsFrame_ = frame;
    addSubview(cellsFrame_);
    // The Sunday and Saturday columns, under the cells.
    for (auto [bg, x] : {std::pair{&weekend1_, CalendarViewController::weekend1X(first)}, std::pair{&weekend2_, CalendarViewController::weekend2X(first)}}) {
        auto* v = new TLView({x, 0, CalendarViewController::kWeekendWidth, CalendarViewController::kWeekendHeight});
        v->setBackgroundColor(QColor(244, 245, 247));
        cellsFrame_->addSubview(v);
        *bg = v;
    }
    // The cells are made row by row in the order of the grid's days, as fillCells pairs the two by
    // index.
    for (int i = 0; i < bills::MonthGrid::kCells; ++i) {
        auto* c = new CalendarCellView({(i % 7) * kCellWidth, (i / 7) * kCellHeight, kCellWidth, kCellHeight});
        cellsFrame_->addSubview(c);
        cells_.push_back(c);
    }
}

void CalendarMiniView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    ctx.fillRoundedRect(bounds(), 8, Qt::white);
    ctx.strokeRect(bounds(), hasFocus() ? QColor(52, 120, 206) : QColor(222, 225, 230), hasFocus() ? 2 : 1);
}

CalendarCellView* CalendarMiniView::cellAt(Point p) const
{
    // Cell frames are relative to cellsFrame_, so the point is moved into its coordinates before
    // the search.
    const Point inCells{p.x - cellsFrame_->x(), p.y - cellsFrame_->y()};
    for (auto* c : cells_)
        if (c->frame().contains(inCells))
            return c;
    return nullptr;
}

bool CalendarMiniView::keyDown(QKeyEvent* event)
{
    if (!owner_ || !event)
        return false;
    const OptionalDate picked = owner_->selectedDate();
    // With nothing picked the keys start from today: Right then picks tomorrow, and Return picks
    // today itself.
    const Date from = picked ? *picked : DateHelper::timelessDateFromDate(planning::now());
    int days = 0;
    switch (event->key()) {
    case Qt::Key_Left: days = -1; break;
    case Qt::Key_Right: days = 1; break;
    case Qt::Key_Up: days = -7; break;
    case Qt::Key_Down: days = 7; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: owner_->pickDate(from); return true;
    // Other keys are reported as not handled.
    default: return false;
    }
    // Up and Down move a whole week, and a step over the month's edge brings up the neighbouring
    // month through pickDate.
    owner_->pickDate(addUnit(CalendarUnitDay, days, from));
    return true;
}

bool CalendarMiniView::mouseDown(const platform::ui::MouseEvent& e)
{
    setFocus(Qt::MouseFocusReason);
    CalendarCellView* cell = cellAt(e.locationInView);
    // Blank cells take no clicks.
    if (!cell || !cell->day().hasDate())
        return true;
    pressFired_ = false;
    auto& clock = platform::ui::UiClock::shared();
    // A timer left from an earlier press is cancelled, so two long presses cannot be pending
    // together.
    if (pressTimer_)
        clock.cancel(pressTimer_);
    pressed_ = cell;
    cell->setPressed(true);
    QPointer<CalendarCellView> target(cell);
    QPointer<CalendarMiniView> self(this);
    // The timer may fire after the view or the cell is gone, so both are captured as guarded
    // pointers.
    pressTimer_ = clock.schedule(CalendarViewController::kLongPress, [self, target] {
        if (!self || !target || !self->owner_)
            return;
        self->pressTimer_ = 0;
        // This tells mouseUp that the press is used up. It is set before the owner is called, so
        // it holds whatever the owner opens.
        self->pressFired_ = true;
        target->setPressed(false);
        self->owner_->longPressOnCell(target);
    });
    return true;
}

bool CalendarMiniView::mouseUp(const platform::ui::MouseEvent& e)
{
    // A release before the long press is due cancels it, and the press counts as a click.
    if (pressTimer_) {
        platform::ui::UiClock::shared().cancel(pressTimer_);
        pressTimer_ = 0;
    }
    if (pressed_)
        pressed_->setPressed(false);
    pressed_ = nullptr;
    // After a long press the release must not pick the day as well.
    if (pressFired_ || !owner_)
        return true;
    // The cell under the release is the one picked, and a release outside the days picks nothing.
    if (CalendarCellView* cell = cellAt(e.locationInView); cell && cell->day().hasDate())
        owner_->calendarCellDidSelected(cell);
    return true;
}

// ---- the controller --------------------------------------------------------------------------

CalendarViewController::CalendarViewController() : TLViewController(QStringLiteral("CalendarViewController"))
{
    const Date now = planning::now();
    // The grid starts with the present month and no dots; fillCells counts them later.
    grid_ = bills::monthGrid(DateHelper::yearFromDate(now), DateHelper::monthFromDate(now),
                             CalendarHelper::currentCalendar().firstWeekday(), now);
}

CalendarViewController::~CalendarViewController() = default;

View* CalendarViewController::buildView()
{
    mini_ = new CalendarMiniView(this);
    // This comes after mini_ is set, because fillCells leaves the cells alone while there is no
    // view.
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
    // The day matters because isToday and isPast were worked out when the grid was made; after
    // midnight they have to be built anew.
    const bool sameToday = DateHelper::timelessDateFromDate(now) == DateHelper::timelessDateFromDate(grid_.now);
    // An unmarked grid is rebuilt too, so counting starts from zero.
    if (!marked_ || year != grid_.year || month != grid_.month || !sameToday) {
        grid_ = bills::monthGrid(year, month, CalendarHelper::currentCalendar().firstWeekday(), now);
        marked_ = false;
    }
    fillCells();
}

void CalendarViewController::refreshCalendar()
{
    // Clearing the flag makes showMonth build the same month again and count its dots from the
    // present schedules.
    marked_ = false;
    showMonth(grid_.year, grid_.month);
}

void CalendarViewController::fillCells()
{
    // If there is no shared manager yet, marked_ stays false and a later call tries again.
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
        // Both dates are midnights, since selectDate cuts the time off, so plain equality finds
        // the picked day.
        mini_->cells()[i]->setDay(d, selected_ && d.date && *selected_ == *d.date);
    }
}

void CalendarViewController::selectDate(const Date& date)
{
    // Selects without telling the delegate, which suits callers that set the date from outside;
    // pickDate adds the report.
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
    // With 15 March picked this leads to 15 April; with no pick the 1st of the shown month is the
    // base, giving 1 April. Either way the result becomes the new pick and is reported.
    const Date base = selected_ ? *selected_ : DateHelper::dateWithYear(grid_.year, grid_.month, 1);
    pickDate(DateHelper::dateWithStartDate(base, CalendarUnitMonth, 1));
}

void CalendarViewController::tapPrevMonth()
{
    // The base is found as in tapNextMonth, so paging back also moves the pick.
    const Date base = selected_ ? *selected_ : DateHelper::dateWithYear(grid_.year, grid_.month, 1);
    pickDate(DateHelper::dateWithStartDate(base, CalendarUnitMonth, -1));
}

void CalendarViewController::tapGoToDate(View* anchor)
{
    // The popover gets a bare pointer to the answer, so the object must outlive this call. There
    // is one for all calendars, and opening the picker again replaces it.
    static std::unique_ptr<GoToDateAnswer> answer;
    answer = std::make_unique<GoToDateAnswer>(this);
    auto popover = SelectDateCalendarViewController::createPopoverWithDelegate(answer.get(), selected_.value_or(planning::now()), false);
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, 1);
}

namespace {

std::shared_ptr<TLPopoverController>& helpPopover()
{
    // One popover is shared by all calendars and held here, so it stays alive after showHelpTip
    // returns.
    static std::shared_ptr<TLPopoverController> p;
    return p;
}

// Clicks on days in all calendars of the run; the third shows the tip once.
int& selectionsInRun()
{
    static int n = 0;
    return n;
}

} // namespace

std::shared_ptr<TLPopoverController> CalendarViewController::lastHelpPopover()
{
    return helpPopover();
}

void CalendarViewController::resetSelectionTip()
{
    // The count starts over, so the tip can appear again on the third click from here.
    selectionsInRun() = 0;
    helpPopover().reset();
}

void CalendarViewController::calendarCellDidSelected(CalendarCellView* cell)
{
    if (!cell || !cell->day().hasDate())
        return;
    pickDate(*cell->day().date);
    // The test is for exactly 3: the first two clicks and those from the fourth on just pick the
    // day.
    if (++selectionsInRun() != 3)
        return;
    const Point centre{cell->width() / 2, cell->height() / 2};
    showHelpTip(cell, TLPopoverController::upDownDirection(centre, cell));
}

void CalendarViewController::showHelpTip(CalendarCellView* cell, int arrowDirection)
{
    helpPopover() = PopoverHelpTextController::createPopoverWithText(LSTR(QStringLiteral("FINANCIAL_FORECAST_TIP")));
    PopoversManager::sharedPopoverManager()->presentPopover(helpPopover(), cell, cell, arrowDirection);
}

void CalendarViewController::longPressOnCell(CalendarCellView* cell)
{
    if (!cell || !cell->day().hasDate())
        return;
    // The forecast looks ahead: a past day tells so instead.
    if (cell->day().isPast) {
        // This value stays in use when the cell has no window or the window no content view.
        int position = 3;
        if (platform::ui::Window* w = cell->window(); w && w->contentView()) {
            View* content = w->contentView();
            const Point centre = cell->convertPointToView({cell->width() / 2, cell->height() / 2}, nullptr);
            // This popover is not presented; it serves to measure the tip, so that the position
            // can be chosen from its size and the cell's centre.
            auto probe = PopoverHelpTextController::createPopoverWithText(LSTR(QStringLiteral("FINANCIAL_FORECAST_TIP")));
            position = TLForeCastPopoverController::positionForPoint(centre, content->bounds().size, probe->contentViewController()->contentSizeForViewInPopover());
        }
        showHelpTip(cell, position);
        return;
    }
    // The backup is asked when no delegate is set, whereas pickDate reports to delegate_ alone.
    if (auto* d = delegate_ ? delegate_ : backup_)
        d->calendarViewControllerWantsForecast(this, *cell->day().date, cell);
}
