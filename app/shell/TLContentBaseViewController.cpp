/*
 * Gives section screens a common frame of top bar, main area and bottom bar, with a help panel and
 * message labels over them, and creates screens by class name. On loading, the bar controllers are
 * made first, buildView then makes the frame views, and after that bars and content are placed,
 * delegates set and a custom section inserted. An object of exactly the base class skips all this
 * and gets a plain view without bars. SectionScreens looks up a registered factory and falls back
 * to an empty section screen.
 */
#include "app/shell/TLContentBaseViewController.h"

#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/LayoutRegistry.h"

#include <QHash>
#include <typeinfo>

using platform::ui::LayoutRegistry;

namespace {
QHash<QString, SectionScreens::Factory>& factories()
{
    static QHash<QString, SectionScreens::Factory> f;
    return f;
}

// An ImageView by type, so that it fits the divider accessors, but it paints a flat colour itself
// and needs no image.
class DividerView : public ImageView {
public:
    using ImageView::ImageView;

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override { ctx.fillRect(bounds(), QColor(205, 207, 212)); }
};

class EmptySectionView : public TLView {
public:
    EmptySectionView(const Rect& f, QString text) : TLView(f), text_(std::move(text)) {}

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override
    {
        ctx.fillRect(bounds(), Qt::white);
        ctx.drawText(text_, bounds(), platform::ui::systemFont(13), QColor(150, 154, 162), Qt::AlignCenter);
    }

private:
    QString text_;
};

// Starts hidden and without a parent; the caller has to add it to a view.
TextField* messageLabel(const Rect& f)
{
    auto* l = TextField::label(QString(), f);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(platform::ui::systemFont(13));
    l->setTextColor(QColor(150, 154, 162));
    l->setHidden(true);
    return l;
}
} // namespace

// The shared frame, as the layout of its name builds it for a screen.
struct ContentBaseLayout {
    // Writes the frame's views straight into the controller's fields. The sizes are a starting
    // layout of 860 by 640 that the autoresizing masks stretch later. y counts from the bottom, so
    // the bottom frame sits at 0 and the top frame at h - topH. The order of the addSubview calls
    // is the stacking order, later views lying over earlier ones.
    static View* build(TLContentBaseViewController* c)
    {
        const double w = 860, h = 640;
        const double topH = TLTopBarViewController::kHeight, bottomH = TLBottomBarViewController::kHeight;
        auto* root = new TLView({0, 0, w, h});
        root->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        c->bgColor_ = new TLBgColorView({0, 0, w, h});
        c->bgColor_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        root->addSubview(c->bgColor_);
        c->bottomFrame_ = new View({0, 0, w, bottomH});
        c->bottomFrame_->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
        root->addSubview(c->bottomFrame_);
        c->bottomBarDivider_ = new DividerView({0, bottomH, w, 1});
        c->bottomBarDivider_->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
        c->mainFrame_ = new View({0, bottomH, w, h - topH - bottomH});
        c->mainFrame_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        root->addSubview(c->mainFrame_);
        // Added after the main frame although it was made before it: both start at y = bottomH,
        // and the main frame would otherwise cover the line.
        root->addSubview(c->bottomBarDivider_);
        c->topFrame_ = new View({0, h - topH, w, topH});
        c->topFrame_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
        root->addSubview(c->topFrame_);
        c->topBarDivider_ = new DividerView({0, h - topH - 1, w, 1});
        c->topBarDivider_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
        root->addSubview(c->topBarDivider_);
        c->emptySearchMessageLabel_ = messageLabel({0, (h - 24) / 2, w, 24});
        c->emptyFilterMessageLabel_ = messageLabel({0, (h - 24) / 2, w, 24});
        for (TextField* l : {c->emptySearchMessageLabel_, c->emptyFilterMessageLabel_}) {
            l->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
            root->addSubview(l);
        }
        // Covers the whole root and is added last, so when shown it lies over the bars and the
        // content.
        auto* help = new TLView({0, 0, w, h});
        help->setBackgroundColor(QColor(248, 249, 251));
        help->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        help->setHidden(true);
        c->noEntityMessageLabel_ = messageLabel({40, (h - 60) / 2, w - 80, 60});
        c->noEntityMessageLabel_->setAutoresizingMask(View::WidthSizable | View::MinYMargin | View::MaxYMargin);
        // messageLabel hides its labels, but this one shows and hides with the help panel around
        // it, so it must itself be visible.
        c->noEntityMessageLabel_->setHidden(false);
        help->addSubview(c->noEntityMessageLabel_);
        root->addSubview(help);
        c->noEntityHelpView_ = help;
        return root;
    }
};

// The layout is a function stored under a name and receives its owner as a plain QObject. An owner
// of another class gives nullptr, which buildView handles like a layout that could not be built.
void TLContentBaseViewController::registerBaseLayout()
{
    LayoutRegistry::shared().registerViewLayout(baseLayoutName(), [](QObject* owner) -> View* {
        auto* c = qobject_cast<TLContentBaseViewController*>(owner);
        return c ? ContentBaseLayout::build(c) : nullptr;
    });
}

TLContentBaseViewController::TLContentBaseViewController(const QString& nibName, const QString& titleKey)
    : TLViewController(nibName), titleKey_(titleKey)
{
    // The frame's layout ships with the program: registered with the first screen.
    static const bool registered = [] {
        registerBaseLayout();
        return true;
    }();
    (void)registered;
}

TLContentBaseViewController::~TLContentBaseViewController()
{
    // The bars' views sit inside this screen's frame views, so they are detached before the
    // controllers that own the bars go away. isViewLoaded() is tested first because view() would
    // build a view in the middle of destruction.
    for (platform::ui::ViewController* bar : std::initializer_list<platform::ui::ViewController*>{topBar_.get(), bottomBar_.get()}) {
        if (bar && bar->isViewLoaded())
            bar->view()->removeFromSuperview();
    }
    // Content that was moved into some other view tree is taken out of it; content still under
    // this screen's view is left to that tree.
    if (mainContentView_ && mainContentView_->superview() && isViewLoaded() && !mainContentView_->isDescendantOf(view()))
        mainContentView_->removeFromSuperview();
}

// Compares the dynamic type, so any subclass answers false. Inside this class's constructor or
// destructor it would be true for every object, since the dynamic type is then this class.
bool TLContentBaseViewController::isBaseItself() const { return typeid(*this) == typeid(TLContentBaseViewController); }

View* TLContentBaseViewController::buildView()
{
    if (isBaseItself())
        return new TLView({0, 0, 860, 640});
    // Fills the frame fields as a side effect. An override that needs mainFrame() must therefore
    // call this version first, as EmptySectionViewController does.
    View* root = LayoutRegistry::shared().buildView(baseLayoutName(), this);
    if (!root) {
        logMessage("NSLog", LogLevel::Error, "Can't load base class");
        // The screen goes on without its frame views; its content still has a place.
        root = new TLView({0, 0, 860, 640});
        root->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        // Only the main frame is made in this case. The bar frames, dividers, labels and help
        // panel stay null, which is why later methods test them before use.
        mainFrame_ = new View(root->bounds());
        mainFrame_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        root->addSubview(mainFrame_);
    }
    // A subclass that has already set its content keeps it. The content is not attached here;
    // placeBarsAndContent does that once buildView has finished.
    if (!mainContentView_) {
        mainContentView_ = new TLView(mainFrame_->bounds());
        static_cast<TLView*>(mainContentView_)->setBackgroundColor(Qt::white);
    }
    return root;
}

void TLContentBaseViewController::setMainContentView(View* v) { mainContentView_ = v; }

void TLContentBaseViewController::loadView()
{
    if (!isBaseItself()) {
        // Made before the view is built, because a subclass may ask for searchField() while
        // building. For the base class itself both bars stay null.
        topBar_ = std::make_unique<TLTopBarViewController>();
        bottomBar_ = std::make_unique<TLBottomBarViewController>();
    }
    TLViewController::loadView();
    if (isBaseItself())
        return;
    placeBarsAndContent();
    // The screen is its own delegate for both bars by default. This replaces anything passed to
    // setDelegate before the view was loaded.
    setDelegate(this, this);
    insertCustomSection();
}

void TLContentBaseViewController::placeBarsAndContent()
{
    if (bgColor_)
        bgColor_->setColor(QColor(236, 236, 236));
    if (topFrame_) {
        View* t = topBar_->view();
        // Takes the frame's present size, which may differ from the 860 points of the design
        // layout.
        t->setFrame(topFrame_->bounds());
        topFrame_->addSubview(t);
    }
    if (bottomFrame_) {
        View* b = bottomBar_->view();
        b->setFrame(bottomFrame_->bounds());
        bottomFrame_->addSubview(b);
    }
    if (mainContentView_ && mainFrame_) {
        // Whatever size the content was built with is replaced here, and the mask then keeps it
        // filling the main frame.
        mainContentView_->setFrame(mainFrame_->bounds());
        mainContentView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        mainFrame_->addSubview(mainContentView_, View::Order::Below, nullptr);
    }
    topBar_->setTitleName(titleName());
}

// Needs the content already placed, since the panel takes its width from it. A screen whose
// customSection() is null, or whose sectionView() gives no holder, is left unchanged.
void TLContentBaseViewController::insertCustomSection()
{
    TLCustomSectionViewController* section = customSection();
    if (!section || !mainContentView_)
        return;
    TLCustomView* panel = section->view();
    const double w = mainContentView_->width();
    TLSectionView* holder = sectionView(section);
    if (!holder)
        return;
    panel->setFrame({0, 600, w, 500});
    panel->setFrame({0, 600, w, 500});
    holder->setCustomView(panel);
    section->doPin();
    section->doPin();
}

TLTopBarViewController* TLContentBaseViewController::topBar()
{
    // Loading the view creates the bar, so the answer is null only for the base class itself;
    // callers such as setIsTopBarShow test for that.
    view();
    return topBar_.get();
}
TLBottomBarViewController* TLContentBaseViewController::bottomBar()
{
    view();
    return bottomBar_.get();
}
View* TLContentBaseViewController::topFrame() { view(); return topFrame_; }
// Unlike most accessors here, this one and mainContentView() do not load the view: buildView
// overrides use mainFrame() while the view is still being made. Before that point the answer is
// null.
View* TLContentBaseViewController::mainFrame() { return mainFrame_; }
View* TLContentBaseViewController::bottomFrame() { view(); return bottomFrame_; }
View* TLContentBaseViewController::mainContentView() { return mainContentView_; }
ImageView* TLContentBaseViewController::topBarDivider() { view(); return topBarDivider_; }
ImageView* TLContentBaseViewController::bottomBarDivider() { view(); return bottomBarDivider_; }
View* TLContentBaseViewController::noEntityHelpView() { view(); return noEntityHelpView_; }
TextField* TLContentBaseViewController::emptySearchMessageLabel() { view(); return emptySearchMessageLabel_; }
TextField* TLContentBaseViewController::emptyFilterMessageLabel() { view(); return emptyFilterMessageLabel_; }
TextField* TLContentBaseViewController::noEntityMessageLabel() { view(); return noEntityMessageLabel_; }
TLBgColorView* TLContentBaseViewController::bgColor() { view(); return bgColor_; }

TextField* TLContentBaseViewController::titleHeader()
{
    view();
    return topBar_ ? topBar_->titleHeader() : nullptr;
}

// Does not load the view, so it answers nullptr until loadView has made the top bar.
TextField* TLContentBaseViewController::searchField()
{
    // Also asked while the subclass builds its view: the bar exists by then.
    return topBar_ ? topBar_->searchField()->search() : nullptr;
}

void TLContentBaseViewController::setTitleHeader(const QString& t)
{
    view();
    if (topBar_)
        topBar_->setTitleName(t);
}

// The key is stored, not the text, so each call looks the title up again. An empty key gives an
// empty title.
QString TLContentBaseViewController::titleName() const { return titleKey_.isEmpty() ? QString() : LSTR(titleKey_); }

// Both pointers are remembered even while there are no bars to receive them. They are not owned,
// so a delegate must outlive its use by the bars.
void TLContentBaseViewController::setDelegate(TLTopBarViewDelegate* top, TLBottomBarViewControllerDelegate* bottom)
{
    topDelegate_ = top;
    bottomDelegate_ = bottom;
    if (topBar_)
        topBar_->setDelegate(top);
    if (bottomBar_)
        bottomBar_->setDelegate(bottom);
}

bool TLContentBaseViewController::isTopBarShow() { return topBar() && !topBar_->view()->hidden(); }
bool TLContentBaseViewController::isBottomBarShow() { return bottomBar() && !bottomBar_->view()->hidden(); }

// Bar, divider and main frame change together: the content grows into the space of a hidden bar
// and gives it back when the bar returns.
void TLContentBaseViewController::setIsTopBarShow(bool on)
{
    if (!topBar())
        return;
    topBar_->view()->setHidden(!on);
    if (topBarDivider_)
        topBarDivider_->setHidden(!on);
    updateMainFrame();
}

void TLContentBaseViewController::setIsBottomBarShow(bool on)
{
    if (!bottomBar())
        return;
    bottomBar_->view()->setHidden(!on);
    if (bottomBarDivider_)
        bottomBarDivider_->setHidden(!on);
    updateMainFrame();
}

void TLContentBaseViewController::updateMainFrame()
{
    view();
    if (!mainFrame_ || !topBar_ || !bottomBar_)
        return;
    const double topH = topBar_->view()->height(), bottomH = bottomBar_->view()->height();
    const bool top = isTopBarShow(), bottom = isBottomBarShow();
    // Starts from the current frame, so x and width are kept. In a view 640 high with the top bar
    // hidden and a bottom bar of 40, y becomes 40 and the height 600, which ends exactly at the
    // top edge.
    Rect f = mainFrame_->frame();
    // Without a bottom bar the frame reaches 2 points below the screen's edge.
    f.origin.y = bottom ? bottomH : -2;
    f.size.height = view()->height() - (top ? topH : 0) - (bottom ? bottomH : 0);
    mainFrame_->setFrame(f);
}

void TLContentBaseViewController::showHelp()
{
    view();
    if (!noEntityHelpView_)
        return;
    // The main frame is hidden and not resized, so its geometry is untouched while the help is up.
    // The bottom bar's hidden state is left alone too.
    noEntityHelpView_->setHidden(false);
    if (topBar_)
        topBar_->view()->setHidden(true);
    if (topBarDivider_)
        topBarDivider_->setHidden(true);
    if (mainFrame_)
        mainFrame_->setHidden(true);
}

void TLContentBaseViewController::hideHelp()
{
    view();
    if (!noEntityHelpView_)
        return;
    noEntityHelpView_->setHidden(true);
    if (topBar_)
        topBar_->view()->setHidden(false);
    if (topBarDivider_)
        topBarDivider_->setHidden(false);
    if (mainFrame_)
        mainFrame_->setHidden(false);
}

bool TLContentBaseViewController::focusOnSearchField()
{
    view();
    TextField* f = searchField();
    // Focus belongs to a window, so a field outside one cannot take it. A hidden bar or hidden
    // search field is refused as well, which keeps typing from going into a field the user cannot
    // see.
    if (!f || !f->window() || !isTopBarShow() || !topBar_->searchFieldShow())
        return false;
    return f->window()->makeFirstResponder(f);
}

View* EmptySectionViewController::buildView()
{
    View* root = TLContentBaseViewController::buildView();
    View* frame = mainFrame();
    // The fallback rectangle matters only when there is no main frame; otherwise
    // placeBarsAndContent sizes the view to the frame again.
    auto* empty = new EmptySectionView(frame ? frame->bounds() : Rect(0, 0, 860, 552), LSTR(QStringLiteral("LBL_SECTION_EMPTY")));
    setMainContentView(empty);
    return root;
}

void SectionScreens::registerScreen(const QString& className, Factory factory)
{
    // A second registration under the same name replaces the first. The factory must be callable,
    // because create calls it without a test and an empty std::function throws; use
    // unregisterScreen to drop a name.
    factories().insert(className, std::move(factory));
}

void SectionScreens::unregisterScreen(const QString& className)
{
    factories().remove(className);
}

std::unique_ptr<TLContentBaseViewController> SectionScreens::create(const QString& className, const QString& titleKey)
{
    auto it = factories().constFind(className);
    if (it != factories().constEnd()) {
        // A factory may answer null, which leads to the same empty screen as an unknown name, so
        // the caller always gets a screen.
        if (auto screen = it.value()())
            return screen;
    }
    // titleKey is used only here. Registered factories take no arguments, so a registered screen
    // has to bring its own title.
    return std::make_unique<EmptySectionViewController>(className, titleKey);
}
