/*
 * Builds the strip at the bottom of a screen with every control hidden; the screen then turns on
 * what it needs through the setters. A button press runs its handler, the matching do… method and
 * click, which passes the code to the delegate. The accessors load the view first, because the
 * controls do not exist before loadView has run.
 */
#include "app/shell/TLBottomBarViewController.h"

#include "app/toolkit/BaseViews.h"
#include "core/foundation/StringsLocalizer.h"

namespace {

class BottomBarView : public TLView {
public:
    using TLView::TLView;

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override
    {
        ctx.fillGradient(bounds(), QColor(246, 246, 248), QColor(232, 233, 236), 270);
        // Drawn after the gradient, or the gradient would cover it. y grows upward, so this is the
        // strip's top edge.
        ctx.fillRect(Rect(0, height() - 1, width(), 1), QColor(205, 207, 212));
    }
};

} // namespace

TLImageButton* barTitleButton(const QString& title, const platform::ui::Rect& f)
{
    auto* b = new TLImageButton(f);
    b->setBordered(false);
    b->setTitle(title);
    b->setFont(platform::ui::systemFont(11));
    b->setAlignment(Qt::AlignCenter);
    b->setTitleColor(QColor(60, 64, 72), 0);
    b->setTitleColor(QColor(41, 156, 173), 69);
    TLImageButton::setTextMargin(0, 0, b);
    return b;
}

TLBottomBarViewController::TLBottomBarViewController() : ViewController(QStringLiteral("TLBottomBarViewController")) {}

TLBottomBarViewController::~TLBottomBarViewController() = default;

void TLBottomBarViewController::loadView()
{
    ViewController::loadView();
    // Design size; the save button starts at 860 - 118 = 742 and ends at 852, and its flexible
    // left margin keeps that gap of 8 when the bar widens.
    const double w = 860, h = kHeight;
    auto* root = new BottomBarView({0, 0, w, h});
    root->setAutoresizingMask(View::WidthSizable | View::MaxYMargin);
    addNewEntity_ = barTitleButton(QStringLiteral("+"), {8, 6, 32, 28});
    addNewEntity_->setFont(platform::ui::systemFont(18, true));
    sortButton_ = barTitleButton(QString(), {44, 8, 70, 24});
    expandAll_ = barTitleButton(QString(), {118, 8, 90, 24});
    infoView1_ = new TLIndicatorView({212, 5, 288, 30});
    // Same rectangle as infoView1_: the two share one place, and updateWidthOfInfoPanel gives them
    // the same frame.
    infoView1Used_ = new TLIndicatorView({212, 5, 288, 30});
    infoView2_ = new TLIndicatorView({508, 5, 288, 30});
    saveReport_ = barTitleButton(QString(), {w - 118, 8, 110, 24});
    saveReport_->setAutoresizingMask(View::MinXMargin);
    for (View* v : std::initializer_list<View*>{addNewEntity_, sortButton_, expandAll_, infoView1_, infoView1Used_, infoView2_, saveReport_})
        root->addSubview(v);
    for (View* v : std::initializer_list<View*>{sortButton_, expandAll_, saveReport_, addNewEntity_, infoView1_, infoView1Used_, infoView2_})
        v->setHidden(true);
    addNewEntity_->setHandler([this](Control*) { doAdd(); });
    sortButton_->setHandler([this](Control*) { doSort(); });
    expandAll_->setHandler([this](Control*) { doExpandeAll(); });
    saveReport_->setHandler([this](Control*) { doSaveReport(); });
    setView(root);

    ::setTitle(saveReport_, LSTR(QStringLiteral("LBL_SAVE_REPORT_TITLE")), 0);
    ::setTitle(sortButton_, LSTR(QStringLiteral("LBL_SORT")), 0);
    ::setTitle(expandAll_, LSTR(QStringLiteral("BTN_EXPAND_ALL")), 0);
    addNewEntity_->setTitleColor(QColor(Qt::darkGray), 0);
    addNewEntity_->setTitleColor(QColor::fromRgbF(41 / 255.0, 156 / 255.0, 173 / 255.0), 69);
}

void TLBottomBarViewController::setDelegate(TLBottomBarViewControllerDelegate* d)
{
    // Loads the view so that the three read-outs exist; they would still be null in the calls
    // below. The delegate is kept as a plain pointer and must outlive its use here.
    view();
    delegate_ = d;
    infoView1_->setDelegate(d);
    infoView1Used_->setDelegate(d);
    infoView2_->setDelegate(d);
}

void TLBottomBarViewController::setFirstInfoShow(bool on)
{
    infoView1()->setHidden(!on);
    updateWidthOfInfoPanel();
}

void TLBottomBarViewController::setFirstInfoUsedShow(bool on)
{
    infoView1Used()->setHidden(!on);
    updateWidthOfInfoPanel();
}

void TLBottomBarViewController::setSecondInfoShow(bool on)
{
    infoView2()->setHidden(!on);
    updateWidthOfInfoPanel();
}

void TLBottomBarViewController::updateWidthOfInfoPanel()
{
    // At 288 wide the first read-out ends at 212 + 288 = 500, just short of the second at 508. At
    // 410 it would reach 622 and overlap it, so the wide form is used only while the second is
    // hidden.
    const double width = firstInfoShow() && !secondInfoShow() ? 410 : 288;
    Rect f = infoView1_->frame();
    f.size.width = width;
    infoView1_->setFrame(f);
    infoView1Used_->setFrame(f);
}

void TLBottomBarViewController::click(int code)
{
    // Without a delegate the click is dropped.
    if (delegate_)
        delegate_->onBottomViewClick(this, code);
}
