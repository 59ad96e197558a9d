/*
 * Builds the filters popover and turns taps, drags and keys into the delegate's filter codes.
 * createPopoverWithDelegate makes a controller whose view is already loaded, and the host then
 * shows its current values through setCurrentButtonsStateType, which tells the delegate nothing. A
 * button goes through its handler to tapType or tapStatus, which report a code and light the
 * tapped button alone in its row. The slider snaps to whole stops and sends its action just when
 * the stop changes, and sliderValueChanged passes that stop on as a period.
 */
#include "app/transactions/lists/TransactionFiltersViewController.h"

#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoverTabWalk.h"
#include "core/foundation/StringsLocalizer.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QPainter>
#include <cmath>
#include <optional>

using namespace platform::ui;

namespace {
const QColor kDarkGrey(80, 84, 92);
// Buttons stand 98 apart (94 plus a gap of 4) from x 100: the fifth starts at 492 and ends at 586,
// inside the 600 wide view.
constexpr double kLabelWidth = 100, kButtonWidth = 94, kButtonGap = 4;
} // namespace

// ---------------------------------------------------------------------------
// TLStopSlider

TLStopSlider::TLStopSlider(const Rect& frame) : Control(frame)
{
    setFocusPolicy(Qt::StrongFocus);
}

// Clamps and repaints but sends no action, so the host can show a period without hearing it back
// as a choice. Code acting for the user calls sendAction itself afterwards.
void TLStopSlider::setValue(double v)
{
    m_value = std::clamp(v, minValue(), maxValue());
    update();
}

void TLStopSlider::drawRect(const Rect&, DrawContext& ctx)
{
    const double inset = 10, y = height() / 2;
    const double span = width() - 2 * inset;
    ctx.fillRect({inset, y - 1.5, span, 3}, QColor(200, 202, 208));
    for (int i = 0; i < m_ticks; ++i) {
        // The division needs at least two ticks, which setNumberOfTickMarks guarantees.
        const double x = inset + span * i / (m_ticks - 1);
        ctx.fillRect({x - 0.5, y - 9, 1, 5}, QColor(150, 152, 160));
    }
    // The knob uses the same inset and span as the ticks, so it sits on them: at width 392 the
    // span is 372, and value 1 of 0 to 3 lands at 10 + 372 / 3 = 134.
    const double kx = inset + span * (m_value - minValue()) / (maxValue() - minValue());
    QPainter& p = ctx.painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(hasFocus() ? QColor(56, 117, 215) : QColor(150, 152, 160), hasFocus() ? 2 : 1));
    p.setBrush(Qt::white);
    p.drawEllipse(ctx.toQt(Point{kx, y}), 7, 7);
    p.restore();
}

// Maps a point to the nearest stop, the reverse of the knob's placing in drawRect. With width 392
// and four ticks, x 200 gives 190 / 372 * 3 = 1.53, which rounds to stop 2. Points beyond either
// end clamp to the end stop.
void TLStopSlider::moveTo(double x)
{
    // The floor of 1 keeps the division below defined when the slider is 20 wide or less.
    const double inset = 10, span = std::max(1.0, width() - 2 * inset);
    const double raw = (x - inset) / span * (maxValue() - minValue());
    const double stop = std::round(std::clamp(raw, minValue(), maxValue()));
    // A drag calls this for every movement; without this test the delegate would hear the same
    // period again and again.
    if (stop == m_value)
        return;
    setValue(stop);
    sendAction();
}

bool TLStopSlider::mouseDown(const MouseEvent& e)
{
    // A disabled slider still answers true, as an enabled one does, but neither takes the focus
    // nor moves.
    if (!isEnabled())
        return true;
    setFocus(Qt::MouseFocusReason);
    moveTo(e.locationInView.x);
    return true;
}

bool TLStopSlider::mouseDragged(const MouseEvent& e)
{
    if (isEnabled())
        moveTo(e.locationInView.x);
    return true;
}

void TLStopSlider::keyPressEvent(QKeyEvent* e)
{
    // Right and Up move one stop on, Left and Down one back; Home and End go
    // to the first and the last stop.
    std::optional<double> next;
    switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up: next = m_value + 1; break;
    case Qt::Key_Left:
    case Qt::Key_Down: next = m_value - 1; break;
    case Qt::Key_Home: next = minValue(); break;
    case Qt::Key_End: next = maxValue(); break;
    default: break;
    }
    // Keys that mean nothing here go to the base class, and so does every key while the slider is
    // disabled.
    if (!next || !isEnabled()) {
        Control::keyPressEvent(e);
        return;
    }
    // At an end the step clamps back to the current stop: Right on stop 3 asks for 4, gets 3 and
    // sends nothing, yet the key still counts as used.
    const double stop = std::clamp(*next, minValue(), maxValue());
    if (stop != m_value) {
        setValue(stop);
        sendAction();
    }
}

// ---------------------------------------------------------------------------
// The popover

TransactionFiltersViewController::TransactionFiltersViewController() : TLViewController(QStringLiteral("TransactionFiltersViewController")) {}

std::unique_ptr<TransactionFiltersViewController> TransactionFiltersViewController::create()
{
    auto c = std::make_unique<TransactionFiltersViewController>();
    // Called for its effect, as the result is dropped: the button, slider and label pointers are
    // null until buildView has run, and the methods that show values use the slider and labels
    // unchecked.
    c->view();
    return c;
}

std::shared_ptr<CustomPopoverController> TransactionFiltersViewController::createPopoverWithDelegate(TLPopoverControllerDelegate* delegate)
{
    auto popover = CustomPopoverController::createPopoverFor(create(), delegate);
    // This delegate hears about the popover itself; the one that receives the filter choices is
    // set separately with setDelegate.
    popover->setDelegate(delegate);
    // Its filters are set by keyboard too: Tab walks the buttons and the slider.
    setPopoverTabWalksControls(popover->popoverWindow(), true);
    return popover;
}

View* TransactionFiltersViewController::buildView()
{
    auto* root = new TLView({0, 0, 600, 140});
    auto section = [root](double y) {
        auto* v = new View({0, y, 600, 38});
        v->setAutoresizingMask(View::WidthSizable);
        root->addSubview(v);
        return v;
    };
    viewType = section(96);
    viewStatus = section(52);
    viewPeriod = section(4);
    // This section is taller than the other two because the stop names take its first 14 units and
    // the slider the 30 after them.
    viewPeriod->setFrame({0, 4, 600, 44});
    auto title = [](View* in) {
        auto* l = TextField::label(QString(), {10, 9, kLabelWidth - 14, 20});
        l->setTextColor(kDarkGrey);
        l->setFont(systemFont(12, true));
        in->addSubview(l);
        return l;
    };
    lblType = title(viewType);
    lblStatus = title(viewStatus);
    lblPeriod = title(viewPeriod);
    auto button = [this](View* in, int index, bool kind) {
        auto* b = new Button({kLabelWidth + index * (kButtonWidth + kButtonGap), 5, kButtonWidth, 28}, Button::Type::Toggle);
        // The handler holds a bare pointer to the controller, so the buttons must not be tapped
        // after it is gone. The kind flag picks the row's method, and the sender tells which
        // button it was.
        b->setHandler([this, kind](Control* c) {
            if (kind)
                tapType(c);
            else
                tapStatus(c);
        });
        in->addSubview(b);
        return b;
    };
    btnExpenses = button(viewType, 0, true);
    btnIncomes = button(viewType, 1, true);
    btnTransfers = button(viewType, 2, true);
    btnRefunds = button(viewType, 3, true);
    btnTypeAll = button(viewType, 4, true);
    btnPending = button(viewStatus, 0, false);
    btnCleared = button(viewStatus, 1, false);
    btnStatusAll = button(viewStatus, 2, false);
    const double sliderWidth = 4 * (kButtonWidth + kButtonGap);
    sliderPeriod = new TLStopSlider({kLabelWidth, 14, sliderWidth, 30});
    sliderPeriod->setHandler([this](Control*) { sliderValueChanged(); });
    viewPeriod->addSubview(sliderPeriod);
    for (int i = 0; i < 4; ++i) {
        // Repeats the slider's own inset of 10 at both ends, so that the names centre on its
        // ticks: 110, 234, 358 and 482. A change to the inset in TLStopSlider has to be made here
        // too.
        const double x = kLabelWidth + 10 + (sliderWidth - 20) * i / 3.0;
        lblPeriodStops[i] = TextField::label(QString(), {x - 45, 0, 90, 14});
        lblPeriodStops[i]->setAlignment(Qt::AlignHCenter);
        lblPeriodStops[i]->setTextColor(kDarkGrey);
        lblPeriodStops[i]->setFont(systemFont(10));
        viewPeriod->addSubview(lblPeriodStops[i]);
    }
    return root;
}

std::vector<Button*> TransactionFiltersViewController::kindButtons() const
{
    return {btnExpenses, btnIncomes, btnTransfers, btnRefunds, btnTypeAll};
}

std::vector<Button*> TransactionFiltersViewController::statusButtons() const
{
    return {btnPending, btnCleared, btnStatusAll};
}

void TransactionFiltersViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    lblType->setStringValue(LSTR(QStringLiteral("LBL_FILTER1")));
    lblStatus->setStringValue(LSTR(QStringLiteral("LBL_FILTER3")));
    lblPeriod->setStringValue(LSTR(QStringLiteral("LBL_FILTER2")));
    // The order is that of the period codes: the index of a name is the slider stop and the code
    // sent for it, with 3 for all dates.
    const char* stops[] = {"LBL_FILTER_PERIOD1", "LBL_FILTER_PERIOD2", "LBL_FILTER_PERIOD3", "LBL_ALL"};
    for (int i = 0; i < 4; ++i)
        lblPeriodStops[i]->setStringValue(LSTR(QString::fromLatin1(stops[i])));
    const std::pair<Button*, const char*> titles[] = {{btnExpenses, "BTN_EXPENSES"},       {btnIncomes, "BTN_INCOMES"},
                                                      {btnTransfers, "LBL_FILTER_TYPE3"},  {btnRefunds, "BTN_REFUNDS"},
                                                      {btnTypeAll, "LBL_ALL"},             {btnPending, "LBL_FILTER_STATUS1"},
                                                      {btnCleared, "LBL_FILTER_STATUS2"},  {btnStatusAll, "LBL_ALL"}};
    for (const auto& [b, key] : titles) {
        b->setTitle(LSTR(QString::fromLatin1(key)));
        highlightButton(b, false);
    }
    for (Button* b : statusButtons())
        b->setEnabled(true);
    sliderPeriod->setNumberOfTickMarks(4);
    sliderPeriod->setValue(0);
    sliderPeriod->setFrameSize({sliderPeriod->width(), 30});
    ApplicationHost* host = ApplicationHost::shared();
    // showOnlyTypeFilter sets the smaller content size itself, so the full size belongs in the
    // other branch alone.
    if (host && host->filtersShowOnlyTypeFiltersPopup())
        showOnlyTypeFilter(true);
    else
        m_contentSize = {600, 140};
}

// Sets the look and the state together, since focusChosenKind later finds the chosen button by its
// state.
void TransactionFiltersViewController::highlightButton(Button* button, bool on)
{
    if (!button)
        return;
    button->setHighlighted(on);
    button->setState(on ? Button::On : Button::Off);
}

// Lights one button per row and moves the slider without calling the delegate. The last argument
// has no effect here.
void TransactionFiltersViewController::setCurrentButtonsStateType(qint32 type, qint32 period, qint32 status, bool)
{
    // The mask is compared whole, not bit by bit: 127 lights the all button, and so does a
    // combination such as 3 (incomes and expenses), which has no button of its own.
    Button* kind = type == 1 ? btnIncomes : type == 2 ? btnExpenses : type == 4 ? btnTransfers : type == 8 ? btnRefunds : btnTypeAll;
    for (Button* b : kindButtons())
        highlightButton(b, b == kind);
    Button* state = status == 2 ? btnCleared : status == 1 ? btnPending : btnStatusAll;
    for (Button* b : statusButtons())
        highlightButton(b, b == state);
    // The reverse of transactionPeriod: 0 to 2 are their own stops, and any other value shows as
    // all dates.
    sliderPeriod->setValue(period >= 0 && period <= 2 ? period : 3);
}

void TransactionFiltersViewController::focusChosenKind()
{
    // A hidden button is passed over, so when refunds is the chosen kind but its button is hidden,
    // the focus stays where it was.
    for (Button* b : kindButtons())
        if (b->state() == Button::On && !b->hidden() && b->qtButton())
            b->qtButton()->setFocus(Qt::PopupFocusReason);
}

// Works one way despite its name: a second call does not bring the button back. The all button
// moves from x 492 into the gap at 394.
void TransactionFiltersViewController::toggleRefundsButtonVisibility()
{
    btnRefunds->setHidden(true);
    btnTypeAll->setFrame({btnRefunds->x(), btnTypeAll->y(), btnTypeAll->width(), btnTypeAll->height()});
}

// Passing false does nothing; it does not bring the hidden rows back.
void TransactionFiltersViewController::showOnlyTypeFilter(bool only)
{
    if (!only)
        return;
    viewPeriod->setHidden(true);
    viewStatus->setHidden(true);
    // The kind row alone, in the middle of a popover of its height: the view
    // fills the popover, so nothing of it lies outside what shows.
    m_contentSize = {600, 60};
    view()->setFrame({0, 0, m_contentSize.width, m_contentSize.height});
    viewType->setFrame({0, (m_contentSize.height - 38) / 2, 600, 38});
}

qint32 TransactionFiltersViewController::transactionPeriod() const
{
    const long stop = std::lround(sliderPeriod->value());
    return stop < 0 || stop > 2 ? 3 : qint32(stop);
}

void TransactionFiltersViewController::tapType(Control* sender)
{
    // The table is shared by all controllers, so it holds member pointers, which are looked up in
    // this one when compared.
    static const std::pair<Button* TransactionFiltersViewController::*, qint32> codes[] = {
        {&TransactionFiltersViewController::btnExpenses, 2},  {&TransactionFiltersViewController::btnIncomes, 1},
        {&TransactionFiltersViewController::btnTransfers, 4}, {&TransactionFiltersViewController::btnRefunds, 8},
        {&TransactionFiltersViewController::btnTypeAll, 127}};
    for (const auto& [member, code] : codes)
        if (sender == this->*member && m_delegate)
            m_delegate->transactionTypeDidSelected(code);
    // Runs after the delegate call, so the tapped button ends up lit whatever the host did
    // meanwhile. Tapping the lit button again sends its code again and leaves it lit.
    for (Button* b : kindButtons())
        highlightButton(b, b == sender);
}

void TransactionFiltersViewController::tapStatus(Control* sender)
{
    const std::pair<Button*, qint32> codes[] = {{btnPending, 1}, {btnCleared, 2}, {btnStatusAll, 3}};
    // Without a delegate the tap still moves the highlight; the choice just goes nowhere.
    for (const auto& [b, code] : codes)
        if (sender == b && m_delegate)
            m_delegate->transactionStatusDidSelected(code);
    for (Button* b : statusButtons())
        highlightButton(b, b == sender);
}

void TransactionFiltersViewController::sliderValueChanged()
{
    if (m_delegate)
        m_delegate->transactionPeriodDidSelected(transactionPeriod());
}
