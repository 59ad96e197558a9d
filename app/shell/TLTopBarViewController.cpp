/*
 * Builds the top bar's controls in code, lays them out and turns their clicks into delegate calls.
 * loadView creates everything once at a fixed width and hides most of it; the show setters then
 * flip single elements and run the layout again. Layout goes in two steps: updateButtonViews picks
 * the images and widths of the sort and filter pair, then placeCalendarView places that pair and
 * fits the period navigator into the room left over, a step that also runs by itself when the bar
 * is resized. A click goes from the button's handler to an action method and on to the delegate,
 * while the navigator and the search box keep their own delegate pointers, which setDelegate fills
 * with the same object.
 */
#include "app/shell/TLTopBarViewController.h"

#include "app/shell/TLBottomBarViewController.h"

#include "app/toolkit/BaseViews.h"
#include "app/toolkit/DrawnImages.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Window.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

using platform::ui::DrawContext;

namespace {

// The sort and filter segments: each at least this wide, and wider when its
// title needs it, with this much room on each side of the title.
constexpr double kSegmentWidth = 80;
constexpr double kSegmentTitleMargin = 12;
// The x of the first segment inside its container. loadView and the filter-only case in
// updateButtonViews write the same 20 as a plain number, so the three must change together.
constexpr double kSegmentsStart = 20;

// The text width is rounded up before the margins are added, so a fraction of a point cannot clip
// the title. A title 70 wide gives 70 + 24 = 94; one 50 wide gives 74 and is raised to 80.
double segmentWidthFor(const Button* b)
{
    return std::max(kSegmentWidth, std::ceil(QFontMetricsF(b->font()).horizontalAdvance(b->title())) + 2 * kSegmentTitleMargin);
}

class TopBarView : public TLView {
public:
    using TLView::TLView;
    // Set by loadView after the controls exist, because the layout it starts uses them without
    // checking for null.
    std::function<void()> didResize;

protected:
    void drawRect(const Rect&, DrawContext& ctx) override
    {
        ctx.fillGradient(bounds(), QColor(250, 250, 251), QColor(236, 237, 240), 270);
    }
    void resizeSubviewsWithOldSize(Size oldSize) override
    {
        // The base moves the subviews by their resizing masks first; the callback then works from
        // their new positions. The other way round, the masks would shift what the callback had
        // just placed.
        TLView::resizeSubviewsWithOldSize(oldSize);
        if (didResize)
            didResize();
    }
};

// The bar's buttons are drawn without a frame of their own, so the keyboard's
// focus shows as a ring laid over the button while it has the focus; Space
// presses it. The ring takes no clicks.
class KeyboardFocusRing : public QWidget {
public:
    // The ring is a child widget of its button, so Qt deletes it together with the button and
    // callers can drop the pointer that new returns.
    explicit KeyboardFocusRing(Button* button) : QWidget(button), button_(button)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        // Tab focus alone: the button can be reached from the keyboard, but a click does not take
        // the focus away from, say, the search field.
        button->setFocusPolicy(Qt::TabFocus);
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != button_)
            return false;
        switch (e->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The geometry is taken again at each focus change and the ring is raised, so it
            // covers the button at its present size and lies above the button's other children.
            setGeometry(button_->rect());
            setVisible(button_->hasFocus());
            raise();
            break;
        case QEvent::Resize: setGeometry(button_->rect()); break;
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(e);
            // Auto-repeat is left out so that holding Space down presses once. The keypad flag is
            // masked off before the comparison, while Shift, Ctrl and other modifiers still rule
            // the press out.
            if (k->key() == Qt::Key_Space && !k->isAutoRepeat() && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                button_->performClick();
                // Returning true keeps the key from the button itself, which could otherwise act
                // on the same press a second time.
                return true;
            }
            break;
        }
        default: break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(56, 117, 215), 2));
        // A pen 2 wide reaches 1 to each side of its path, so the path is moved in by 1 to keep
        // the whole stroke inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }

private:
    Button* button_;
};

TLImageButton* navButton(const QString& title, const Rect& f)
{
    auto* b = new TLImageButton(f);
    b->setBordered(false);
    b->setTitle(title);
    b->setFont(platform::ui::systemFont(15));
    b->setAlignment(Qt::AlignCenter);
    b->setImageScaling(ImageView::ProportionallyDown);
    b->setTitleColor(QColor(Qt::darkGray), 0);
    b->setTitleColor(QColor::fromRgbF(81 / 255.0, 164 / 255.0, 206 / 255.0), 69);
    TLImageButton::setTextMargin(0, -1, b);
    new KeyboardFocusRing(b);
    return b;
}

TLImageButton* barButton(const QString& title, const Rect& f)
{
    auto* b = barTitleButton(title, f);
    b->setBackgroundImage(barImageNamed(QStringLiteral("topbar_filter_single")));
    // The keyboard reaches every bar button; a click leaves the focus where it was.
    new KeyboardFocusRing(b);
    return b;
}

// Gives a button its normal image and the matching "_selected" one as the alternate. The normal
// image goes in as a background, which needs a TLImageButton; another kind of Button gets just the
// alternate. The image name is also kept as a property on the button.
void setPair(Button* b, const QString& image)
{
    b->setImage(QImage());
    if (auto* t = dynamic_cast<TLImageButton*>(b)) {
        t->setBackgroundImage(barImageNamed(image));
        t->setProperty("tlImageName", image);
    }
    b->setAlternateImage(barImageNamed(image + QStringLiteral("_selected")));
}

} // namespace

// ---------------------------------------------------------------------------
// Period navigator

TLCalendarNavigationView::TLCalendarNavigationView(const Rect& frame) : View(frame)
{
    createCustomViews();
}

void TLCalendarNavigationView::createCustomViews()
{
    const double w = width(), h = height();
    prevButton_ = navButton(QStringLiteral("<"), {5, 4, 32, h - 8});
    prevButton_->setHandler([this](Control*) { doPrev(); });
    // The arrows cover 5 to 37 and w - 37 to w - 5, which leaves w - 74 for the middle: 146 at a
    // width of 220. The masks stretch the middle and hold the right arrow at the right edge, so
    // setTitle can widen the navigator by changing its frame alone.
    currentButton_ = navButton(QString(), {37, 4, w - 74, h - 8});
    currentButton_->setAutoresizingMask(View::WidthSizable);
    currentButton_->setHandler([this](Control*) { doCurrent(); });
    nextButton_ = navButton(QStringLiteral(">"), {w - 37, 4, 32, h - 8});
    nextButton_->setAutoresizingMask(View::MinXMargin);
    nextButton_->setHandler([this](Control*) { doNext(); });
    addSubview(prevButton_);
    addSubview(currentButton_);
    addSubview(nextButton_);
}

void TLCalendarNavigationView::setTitle(const QString& t)
{
    currentButton_->setTitle(t);
    // The arrows take 74 points; the title keeps a little air on each side.
    const double needed = std::ceil(QFontMetricsF(currentButton_->font()).horizontalAdvance(t)) + 16 + 74;
    // A title 180 wide needs 180 + 16 + 74 = 270; at a width of 220 the frame grows by 50 and its
    // x moves left by 25. A shorter title afterwards does not shrink it again.
    if (needed > width()) {
        const double grow = needed - width();
        setFrame({std::round(x() - grow / 2), y(), needed, height()});
    }
}

void TLCalendarNavigationView::doPrev()
{
    if (delegate_)
        delegate_->onTopBarDatePickerViewPrev(this);
}
void TLCalendarNavigationView::doCurrent()
{
    if (delegate_)
        delegate_->onTopBarDatePickerViewCurrent(this);
}
void TLCalendarNavigationView::doNext()
{
    if (delegate_)
        delegate_->onTopBarDatePickerViewNext(this);
}

// ---------------------------------------------------------------------------
// Search box

TLSearchView::TLSearchView(const Rect& frame) : View(frame)
{
    createCustomViews();
}

void TLSearchView::createCustomViews()
{
    // A second call would put another field on top of the first and leave search_ pointing at the
    // new one.
    if (search_)
        return;
    search_ = new platform::ui::SearchField({0, 0, width(), height()});
    search_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    search_->setPlaceholder(LSTR(QStringLiteral("LBL_SEARCH")));
    search_->setTextDidChange([this](TextField*) { controlTextDidChange(); });
    addSubview(search_);
}

void TLSearchView::doSearchOption()
{
    if (delegate_)
        delegate_->onSearchViewOption(this);
}

void TLSearchView::controlTextDidChange()
{
    // The delegate is handed this view and not the text, so the field is cleaned up before the
    // call: "rent \n" is already "rent" when the delegate reads it.
    const QString text = search_->stringValue();
    if (!text.isEmpty() && text.endsWith(QLatin1Char('\n')))
        search_->setStringValue(text.trimmed());
    if (delegate_)
        delegate_->onSearchTextChanged(this);
}

// Passes the focus on to the inner field, which does the editing. Answers false while the view is
// in no window.
bool TLSearchView::becomeFirstResponder()
{
    platform::ui::Window* w = window();
    return w && w->makeFirstResponder(search_);
}

// ---------------------------------------------------------------------------
// Top bar

TLTopBarViewController::TLTopBarViewController() : ViewController(QStringLiteral("TLTopBarViewController")) {}

TLTopBarViewController::~TLTopBarViewController() = default;

void TLTopBarViewController::loadView()
{
    ViewController::loadView();
    // A working width for the first layout. Positions on the right are counted back from w and
    // their masks keep that distance to the right edge, so they hold at the bar's real width too.
    const double w = 860, h = kHeight;
    auto* root = new TopBarView({0, 0, w, h});
    root->setAutoresizingMask(View::WidthSizable | View::MinYMargin);

    backButton_ = barButton(QString(), {12, 11, 60, 26});
    backButton_->setHandler([this](Control*) { doBack(); });
    titleHeader_ = TextField::label(QString(), {16, 8, 300, 24});
    titleHeader_->setFont(platform::ui::systemFont(14, true));
    titleHeader_->setTextColor(QColor(40, 44, 52));
    subTitleHeader_ = TextField::label(QString(), {16, 1, 300, 14});
    subTitleHeader_->setFont(platform::ui::systemFont(9));
    subTitleHeader_->setTextColor(QColor(110, 116, 126));
    // A long subtitle (an online error) ends in "…"; its tooltip has it whole.
    subTitleHeader_->setLineBreakMode(4);
    calendarView_ = new TLCalendarNavigationView({(w - 220) / 2, 8, 220, 32});
    calendarView_->setAutoresizingMask(View::MinXMargin | View::MaxXMargin);
    searchField_ = new TLSearchView({w - 236, 11, 220, 26});
    searchField_->setAutoresizingMask(View::MinXMargin);
    tileButton_ = barButton(QStringLiteral("▦"), {w - 272, 11, 28, 26});
    tableViewButton_ = barButton(QStringLiteral("☰"), {w - 300, 11, 28, 26});
    listViewButton_ = barButton(QStringLiteral("≡"), {w - 328, 11, 28, 26});
    advancedReconcileButton_ = barButton(QStringLiteral("✓"), {w - 364, 11, 28, 26});
    editButton_ = barButton(QString(), {w - 428, 11, 56, 26});
    // Sort and filter together look like one segmented control.
    auto* segment = new View({w - 620, 11, 190, 26});
    segment->setAutoresizingMask(View::MinXMargin);
    sortButton_ = barButton(QString(), {20, 0, 80, 26});
    filtersButton_ = barButton(QString(), {100, 0, 80, 26});
    segment->addSubview(sortButton_);
    segment->addSubview(filtersButton_);
    for (Button* b : std::initializer_list<Button*>{tileButton_, tableViewButton_, listViewButton_, advancedReconcileButton_, editButton_})
        b->setAutoresizingMask(View::MinXMargin);
    tileButton_->setHandler([this](Control*) { doTileView(); });
    tableViewButton_->setHandler([this](Control*) { doTableView(); });
    listViewButton_->setHandler([this](Control*) { diListView(); });
    advancedReconcileButton_->setHandler([this](Control*) { doAdvancedReconcile(); });
    editButton_->setHandler([this](Control*) { doEdit(); });
    sortButton_->setHandler([this](Control*) { doSort(); });
    filtersButton_->setHandler([this](Control*) { doFilter(); });
    for (View* v : std::initializer_list<View*>{titleHeader_, subTitleHeader_, backButton_, calendarView_, segment, editButton_,
                                                advancedReconcileButton_, listViewButton_, tableViewButton_, tileButton_, searchField_})
        root->addSubview(v);
    // What a screen does not switch on stays hidden.
    for (View* v : std::initializer_list<View*>{subTitleHeader_, backButton_, calendarView_, sortButton_, filtersButton_, editButton_,
                                                advancedReconcileButton_, listViewButton_, tableViewButton_, tileButton_})
        v->setHidden(true);
    // The root has to be set before the layout calls below, since those ask view() for the bar and
    // its width.
    setView(root);
    root->didResize = [this] { placeCalendarView(); };

    filtersButton_->setTitle(LSTR(QStringLiteral("LBL_FILTERS")));
    sortButton_->setTitle(LSTR(QStringLiteral("LBL_SORT")));
    ::setTitle(backButton_, LSTR(QStringLiteral("BTN_BACK")), 0);
    ::setTitle(editButton_, LSTR(QStringLiteral("BTN_EDIT")), 0);
    advancedReconcileButton_->setToolTip(LSTR(QStringLiteral("LBL_RECONCILE_TRANSACTIONS_TOOLTIP")));
    searchField_->search()->setPlaceholder(LSTR(QStringLiteral("LBL_SEARCH")));
    setUserInteractionEnabled(subTitleHeader_, true);
    // Comes after the localized titles are set, because the segment widths are measured from them.
    updateButtonViews();
}

void TLTopBarViewController::setDelegate(TLTopBarViewDelegate* d)
{
    // Loads the view first; without it the search box and the navigator would still be null two
    // lines further down. The delegate is a plain pointer that the bar does not own, so it has to
    // outlive its use here or be reset to null.
    view();
    delegate_ = d;
    searchField_->setDelegate(d);
    calendarView_->setDelegate(d);
}

// Defines one show setter. Calling element() loads the view if need be, so a screen can set its
// flags before the bar appears; "after" is the layout step that the change calls for.
#define TL_TOPBAR_SETTER(setter, element, after)  \
    void TLTopBarViewController::setter(bool on) \
    {                                            \
        element()->setHidden(!on);               \
        after;                                   \
    }
// Most elements rerun the whole button layout. The navigator changes no segment width, so placing
// it is enough.
TL_TOPBAR_SETTER(setSortButtonShow, sortButton, updateButtonViews())
TL_TOPBAR_SETTER(setFilterButtonShow, filtersButton, updateButtonViews())
TL_TOPBAR_SETTER(setAdvancedReconcileButtonShow, advancedReconcileButton, updateButtonViews())
TL_TOPBAR_SETTER(setListViewButtonShow, listViewButton, updateButtonViews())
TL_TOPBAR_SETTER(setTableViewButtonShow, tableViewButton, updateButtonViews())
TL_TOPBAR_SETTER(setTileViewButtonShow, tileButton, updateButtonViews())
TL_TOPBAR_SETTER(setDatePickerViewShow, calendarView, placeCalendarView())
TL_TOPBAR_SETTER(setSearchFieldShow, searchField, updateButtonViews())
TL_TOPBAR_SETTER(setBackButtonButtonShow, backButton, updateButtonViews())
TL_TOPBAR_SETTER(setEditButtonShow, editButton, updateButtonViews())
TL_TOPBAR_SETTER(setTitleShow, titleHeader, (void)0)
#undef TL_TOPBAR_SETTER

void TLTopBarViewController::setSubTitleShow(bool on)
{
    // The subtitle takes y 1 to 15, so the title moves from y 8 to 13 while it shows and back
    // again when it goes.
    if (subTitleShow() == on)
        return;
    subTitleHeader_->setHidden(!on);
    titleHeader_->setY(on ? 13 : 8);
}

void TLTopBarViewController::setTitleName(const QString& name)
{
    view();
    setText(titleHeader_, name.isNull() ? QString(QLatin1String("")) : name);
    // The navigator's left limit depends on the width of the title text, so a new title can move
    // it.
    placeCalendarView();
}

void TLTopBarViewController::setSingleImage(Button* button)
{
    setPair(button, QStringLiteral("topbar_filter_single"));
}

// Run after a change to the buttons that show or to the sort and filter titles. The order matters:
// images, widths, the filter's x, the container's width, and last the placing, which reads all of
// these.
void TLTopBarViewController::updateButtonViews()
{
    const bool sort = sortButtonShow(), filter = filterButtonShow();
    if (sort && !filter) {
        setSingleImage(sortButton_);
    } else if (filter && !sort) {
        // Filter alone takes the sort button's place at the left and the image with both ends
        // closed off. The last branch serves both buttons showing and neither.
        setSingleImage(filtersButton_);
        filtersButton_->setX(20);
    } else {
        setPair(sortButton_, QStringLiteral("topbar_filter_left"));
        setPair(filtersButton_, QStringLiteral("topbar_filter_right"));
    }
    for (Button* b : {sortButton_, filtersButton_})
        b->setFrameSize({segmentWidthFor(b), b->height()});
    // Undoes the move to 20 once sort shows again. With sort 94 wide the filter starts at 20 + 94
    // = 114, right against it.
    if (sort)
        filtersButton_->setX(kSegmentsStart + sortButton_->width());
    View* segment = sortButton_->superview();
    // Both widths count even when a button is hidden. Two segments of 80 give 20 + 80 + 80 + 10 =
    // 190, the width loadView starts with.
    segment->setFrameSize({kSegmentsStart + sortButton_->width() + filtersButton_->width() + 10, segment->height()});
    placeCalendarView();
}

void TLTopBarViewController::placeCalendarView()
{
    const double w = view()->width();
    // Sort and filter stand just left of the buttons that show (or of the search box).
    double segmentRight = searchField_->hidden() ? w - 16 : searchField_->x() - 8;
    // Finds the leftmost visible button and stops 8 short of it. In a bar 860 wide the search box
    // at 624 gives 616; a visible edit button at 432 brings that down to 424.
    for (View* v : std::initializer_list<View*>{tileButton_, tableViewButton_, listViewButton_, advancedReconcileButton_, editButton_})
        if (!v->hidden())
            segmentRight = std::min(segmentRight, v->x() - 8);
    // Where the pair ends when both show; a longer title moves it left.
    sortButton_->superview()->setX(segmentRight - (kSegmentsStart + sortButton_->width() + filtersButton_->width()));
    // Stands after the pair has been placed, so that sort and filter are put right on screens
    // without a navigator as well.
    if (!calendarView_ || calendarView_->hidden())
        return;
    const double cw = calendarView_->width();
    double left = 16;
    // Measures the text and not the label, whose frame is 300 wide however short the title is.
    if (!titleHeader_->hidden())
        left = titleHeader_->x() + QFontMetricsF(titleHeader_->font()).horizontalAdvance(titleHeader_->stringValue()) + 12;
    double right = w - 16;
    for (View* v : std::initializer_list<View*>{searchField_, tileButton_, tableViewButton_, listViewButton_, advancedReconcileButton_, editButton_})
        if (!v->hidden())
            right = std::min(right, v->x() - 8);
    // These two have an x relative to their container, so the container's x is added to compare
    // them with the rest of the bar.
    for (View* b : std::initializer_list<View*>{sortButton_, filtersButton_})
        if (!b->hidden())
            right = std::min(right, b->superview()->x() + b->x() - 8);
    // With a bar of 860 and a navigator of 220 the middle is 320 to 540. If the title ends at left
    // = 128 and the sort button sets right = 448, that does not fit, and x becomes (128 + 448 -
    // 220) / 2 = 178. When the room is narrower than the navigator, left wins: it keeps clear of
    // the title and runs over the right limit.
    double x = (w - cw) / 2;
    if (x < left || x + cw > right)
        x = std::max(left, (left + right - cw) / 2);
    calendarView_->setX(std::round(x));
}

// Defines one action that passes the bar itself to the delegate. Without a delegate the click does
// nothing, and a callback the delegate does not override is an empty one.
#define TL_TOPBAR_ACTION(action, callback) \
    void TLTopBarViewController::action()  \
    {                                      \
        if (delegate_)                     \
            delegate_->callback(this);     \
    }
TL_TOPBAR_ACTION(doSort, onSortView)
TL_TOPBAR_ACTION(doFilter, onFilterView)
TL_TOPBAR_ACTION(doAdvancedReconcile, onAdvancedReconcile)
TL_TOPBAR_ACTION(diListView, onListView)
TL_TOPBAR_ACTION(doTableView, onTableView)
TL_TOPBAR_ACTION(doTileView, onTileView)
TL_TOPBAR_ACTION(doEdit, onEditView)
TL_TOPBAR_ACTION(doBack, onBackView)
TL_TOPBAR_ACTION(onSubTitleHeaderDoubleClick, onSubTitleHeaderDoubleClick)
#undef TL_TOPBAR_ACTION
