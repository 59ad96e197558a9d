// The mobile-style interface, the base views and the image buttons.
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/IOSCompatibility.h"
#include "app/toolkit/TLImageButton.h"
#include "platform/ui/LayoutRegistry.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

// Exercises small view helpers, panel views and image buttons directly, without showing a window.
// Each test builds its own views, calls setters or free functions on them, and reads the result
// back through getters, frames or the pixels of renderToImage. Frames count y upwards from the
// bottom while rendered images count rows downwards, so the expected numbers depend on which of
// the two is read. The tests share no fixture; the two that use process-wide objects, the
// notification centre and the layout registry, remove what they added before they end.
TEST(Compatibility, TextFieldsAndIndexPaths)
{
    TextField f(Rect(0, 0, 100, 20));
    // A null string goes in and an empty one that is not null comes out, so callers may test only
    // for emptiness.
    setText(&f, QString());
    EXPECT_EQ(text(&f), QStringLiteral(""));
    EXPECT_FALSE(text(&f).isNull());
    // The setter leaves no trace in the getter: mode 4 goes in and 0 is still reported.
    setLineBreakMode(&f, 4);
    EXPECT_EQ(lineBreakMode(&f), 0);
    EXPECT_EQ(IndexPath::indexPathForRow(7, 3).row, 7);
    // Two paths with the same row compare equal even when the second argument differs, so they
    // cannot serve as distinct keys across sections.
    EXPECT_EQ(IndexPath::indexPathForRow(7, 3), IndexPath::indexPathForRow(7, 1));
}

TEST(Compatibility, ViewsOpacityClippingAndCentre)
{
    View root(Rect(0, 0, 200, 100));
    auto* v = new View(Rect(10, 20, 40, 30));
    root.addSubview(v);
    // Opacity is kept in the view's alpha: false sets it to 0, which hides the view entirely
    // instead of just marking it as see-through.
    setOpaque(v, false);
    EXPECT_DOUBLE_EQ(v->alpha(), 0.0);
    // Only full alpha counts as opaque; 0.999 does not round up.
    v->setAlpha(0.999);
    EXPECT_FALSE(opaque(v));
    setOpaque(v, true);
    EXPECT_TRUE(opaque(v));
    // Switching clipping off has no effect that the getter reports.
    setClipsToBounds(v, false);
    EXPECT_TRUE(clipsToBounds(v));
    setCenter(v, {100, 50});
    // The size stays and the origin moves by half of it: 100 - 40/2 = 80 and 50 - 30/2 = 35.
    EXPECT_EQ(v->frame(), Rect(80, 35, 40, 30));
    // The midpoint includes the origin: 10 + 20/2 = 20 and 10 + 40/2 = 30.
    EXPECT_EQ(TLMidPointRect(Rect(10, 10, 20, 40)), (Point{20, 30}));
}

TEST(Compatibility, ShadowBlurAndDecimalCharacters)
{
    EXPECT_DOUBLE_EQ(shadowBlurRadiusForOffset({2, -2}), 0);
    EXPECT_DOUBLE_EQ(shadowBlurRadiusForOffset({3, 1}), 2);
    // Digits, the minus sign, comma and point are kept as they stand, and the rest is dropped. In
    // the first case the grouping space and the currency sign go, but the comma is not turned into
    // a point; text without such characters gives an empty string.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("1 234,50 €"), QStringLiteral("1234,50")},
        {QStringLiteral("-12.5abc"), QStringLiteral("-12.5")},
        {QStringLiteral("abc"), QStringLiteral("")},
        {QStringLiteral("\u0661\u0662.5"), QStringLiteral("\u0661\u0662.5")},  // Arabic-Indic digits stay
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MacStringsHelper::decimalNumberCharsOnlyFromString(in), out) << in.toStdString();
}

TEST(Compatibility, DisablingAWholeViewLaysOneLockViewOverIt)
{
    View root(Rect(0, 0, 200, 100));
    auto* v = new View(Rect(0, 0, 100, 50));
    root.addSubview(v);
    // A view whose state was never set reads as not enabled although no lock view lies on it, so
    // viewEnabled does not tell whether a lock is present.
    EXPECT_FALSE(viewEnabled(v));
    auto countLocks = [&] {
        // Counts direct subviews only; qobject_cast gives null for views of other classes.
        int n = 0;
        for (View* s : v->subviews())
            n += qobject_cast<LockView*>(s) ? 1 : 0;
        return n;
    };
    setViewEnabled(v, false);
    // The second call must find the first lock and add no other, or enabling the view later would
    // have several to remove.
    setViewEnabled(v, false);
    EXPECT_EQ(countLocks(), 1);
    // The last subview is the frontmost one, so a lock at the back of the list with the full
    // bounds covers the other content.
    EXPECT_EQ(v->subviews().back()->frame(), v->bounds());
    setViewEnabled(v, true);
    EXPECT_TRUE(viewEnabled(v));
    EXPECT_EQ(countLocks(), 0);
}

TEST(Compatibility, SizingALabelKeepsItsTopEdgeInAnUnflippedSuperview)
{
    View root(Rect(0, 0, 300, 200));
    auto* label = TextField::label(QStringLiteral("A fairly long text that has to wrap over more than one line at this width"), Rect(10, 150, 120, 20));
    root.addSubview(label);
    // With y counting upwards the top edge is maxY, here 150 + 20 = 170. A label that grows must
    // lower its origin by the added height: at a height of 50, y would have to be 120.
    const double top = label->frame().maxY();
    sizeToFitWithCurrentWidth(label);
    EXPECT_DOUBLE_EQ(label->width(), 120);
    EXPECT_GT(label->height(), 20);
    EXPECT_DOUBLE_EQ(label->frame().maxY(), top);
    // The height limit of 1e6 is effectively unbounded, so only the width of 120 could force a
    // wrap.
    const Size tg = sizeWithFont(QStringLiteral("Tg"), label->font(), {120, 1e6});
    const Size one = sizeWithFont(QStringLiteral("x"), label->font(), {120, 1e6});
    EXPECT_DOUBLE_EQ(tg.height, one.height);  // every measure is one "Tg" line taller than its text
}

TEST(Compatibility, FlippingAndBringingToFront)
{
    View root(Rect(0, 0, 100, 100));
    auto* a = new View(Rect(0, 10, 10, 20));
    auto* b = new View(Rect(0, 0, 10, 10));
    root.addSubview(a);
    root.addSubview(b);
    flipSubviewsIfNeeded(&root);
    // The new y is the superview's height less the old y and the view's own height: 100 - 10 - 20
    // = 70, and 100 - 0 - 10 = 90 for the other view.
    EXPECT_DOUBLE_EQ(a->y(), 70);
    EXPECT_DOUBLE_EQ(b->y(), 90);
    View other(Rect(0, 0, 50, 50));
    auto* c = new View(Rect());
    other.addSubview(c);
    // The view still belongs to another superview here, so the call has to move it across as well
    // as place it last.
    bringSubviewToFront(&root, c);
    EXPECT_EQ(c->superview(), &root);
    EXPECT_EQ(root.subviews().back(), c);
    // For a view that is already a subview only the order changes.
    bringSubviewToFront(&root, a);
    EXPECT_EQ(root.subviews().back(), a);
}

TEST(BaseViews, GradientPanelDrawsItsEdgeLines)
{
    GradientBackgroundView v(Rect(0, 0, 20, 50));
    const QImage img = v.renderToImage();
    EXPECT_EQ(img.pixelColor(5, 0), QColor(Qt::white));  // the top row (y 49)
    EXPECT_EQ(img.pixelColor(5, 49).rgb(), QColor::fromRgbF(0.65, 0.65, 0.65).rgb());  // the bottom row (y 0)
    // Rows 3 and 46 lie inside the panel, clear of the edge lines at rows 0 and 49, so the
    // comparison sees the gradient alone.
    const QColor upper = img.pixelColor(5, 3), lower = img.pixelColor(5, 46);
    EXPECT_GT(upper.red(), lower.red());  // light at the top, dark at the bottom
    EXPECT_FALSE(v.mouseDownCanMoveWindow());
}

TEST(BaseViews, UnscaledImageViewShowsThePicturesTopLeftPart)
{
    // 300 x 200: the top-left 100 x 40 is red, everything else blue.
    QImage pic(300, 200, QImage::Format_ARGB32);
    pic.fill(Qt::blue);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            pic.setPixelColor(x, y, Qt::red);
    TLImageView v(Rect(0, 0, 100, 40));
    v.setBackgroundImage(pic);
    v.setScale(false);
    QImage img = v.renderToImage();
    EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::red));
    // At one picture pixel per point, (98, 38) is still within the red part of 100 x 40.
    EXPECT_EQ(img.pixelColor(98, 38), QColor(Qt::red));
    v.setScale(true);
    img = v.renderToImage();
    // Once scaled, x 98 of the 100 wide view shows roughly x 295 of the 300 wide picture, far
    // outside the red part.
    EXPECT_EQ(img.pixelColor(98, 38), QColor(Qt::blue));
}

TEST(BaseViews, BackgroundColourAndCover)
{
    TLView v(Rect(0, 0, 10, 10));
    v.setBackgroundColor(Qt::green);
    EXPECT_EQ(v.renderToImage().pixelColor(5, 5), QColor(Qt::green));
    // An invalid colour means no background: the pixel stays fully transparent and does not turn
    // black.
    v.setBackgroundColor(QColor());
    EXPECT_EQ(v.renderToImage().pixelColor(5, 5).alpha(), 0);

    // A click on the cover reaches nothing behind it.
    class Recorder : public View {
    public:
        using View::View;
        bool mouseDown(const platform::ui::MouseEvent&) override
        {
            ++clicks;
            return true;
        }
        int clicks = 0;
    };
    Recorder behind(Rect(0, 0, 100, 100));
    auto* cover = new FilteredView(Rect(0, 0, 100, 100));
    behind.addSubview(cover);
    // Qt hands an unaccepted mouse press on to the parent widget. The count of the view behind
    // therefore stays at 0 only when the cover keeps the press.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(cover, &press);
    EXPECT_EQ(behind.clicks, 0);
    EXPECT_EQ(cover->renderToImage().pixelColor(50, 50), FilteredView::coverColor());
}

TEST(BaseViews, LiveResizeEndIsAnnouncedOnlyWhenAsked)
{
    int posts = 0;
    // The address of the counter serves as the observer's identity, and the same address removes
    // it below. The lambda holds the counter by reference, so it must be removed before this
    // function returns.
    NotificationCenter::defaultCenter().addObserver(&posts, kTLViewLiveResizeEnded, [&](const Notification&) { ++posts; });
    TLView v(Rect(0, 0, 10, 10));
    v.viewDidEndLiveResize();
    v.setNotifyLiveResizeEnded(true);
    v.viewDidEndLiveResize();
    NotificationCenter::defaultCenter().removeObserver(&posts);
    EXPECT_EQ(posts, 1);
}

TEST(ImageButton, TitleColoursByState)
{
    TLImageButton b(Rect(0, 0, 100, 40));
    const QColor grey = TLImageButtonCell::defaultTextColor();
    EXPECT_EQ(b.tlImageButtonCell()->currentTextColor(false), grey);
    // A colour set for state 1 does not reach the unpressed title; only state 0 does.
    b.setTitleColor(Qt::red, 1);
    EXPECT_EQ(b.tlImageButtonCell()->currentTextColor(false), grey);
    b.setTitleColor(Qt::red, 0);
    EXPECT_EQ(b.tlImageButtonCell()->currentTextColor(false), QColor(Qt::red));
    // Pressed without a highlight colour: the grey, not the plain colour.
    EXPECT_EQ(b.tlImageButtonCell()->currentTextColor(true), grey);
    // State 69 sets the colour used while pressed and leaves the plain one untouched.
    b.setTitleColor(Qt::blue, 69);
    EXPECT_EQ(b.tlImageButtonCell()->currentTextColor(true), QColor(Qt::blue));
    EXPECT_EQ(b.tlImageButtonCell()->currentTextColor(false), QColor(Qt::red));
}

TEST(ImageButton, BackgroundInsetsTagAndTitleFrame)
{
    TLImageButton b(Rect(0, 0, 100, 40));
    b.setBackgroundInsets({2, 3, 4, 5});
    EXPECT_EQ(b.tlImageButtonCell()->backgroundRect(Rect(0, 0, 100, 40)), Rect(3, 2, 92, 32));
    EXPECT_EQ(b.tag(), 0);
    b.setTag(7);
    EXPECT_EQ(b.tag(), 7);
    // The initial margins move the title up 2 points; textRect counts once both are 0.
    EXPECT_EQ(b.tlImageButtonCell()->titleRect(Rect(0, 0, 100, 40)), Rect(0, -2, 100, 40));
    b.setTextRect(Rect(5, 5, 50, 20));
    TLImageButton::setTextMargin(0, 0, &b);
    EXPECT_EQ(b.tlImageButtonCell()->titleRect(Rect(0, 0, 100, 40)), Rect(5, 5, 50, 20));
}

TEST(ImageButton, AnEmptyTitleDrawsThePictureButNoText)
{
    QImage pic(10, 10, QImage::Format_ARGB32);
    pic.fill(Qt::green);
    TLImageButton b(Rect(0, 0, 40, 20));
    b.setImage(pic);
    // The 10 x 10 picture is drawn over the whole 40 x 20 button, so the centre pixel shows its
    // colour, and any text drawn there could spoil it.
    b.setImageRect(Rect(0, 0, 40, 20));
    b.setTitle(QString());
    const QImage img = b.renderToImage();
    EXPECT_EQ(img.pixelColor(20, 10), QColor(Qt::green));
    b.setHighlighted(true);
    QImage alt(10, 10, QImage::Format_ARGB32);
    alt.fill(Qt::red);
    // The alternate picture arrives after the button was highlighted and still shows, since
    // rendering looks at both at that moment.
    b.setAlternateImage(alt);
    EXPECT_EQ(b.renderToImage().pixelColor(20, 10), QColor(Qt::red));
}

TEST(Compatibility, LayoutsByNameAndMenuItems)
{
    // An unknown name gives an empty list, not an error.
    EXPECT_TRUE(loadNibNamed(QStringLiteral("NoSuchLayout"), nullptr).empty());
    // The registry is shared by the whole process, so the name is unregistered below to keep later
    // tests from finding it.
    platform::ui::LayoutRegistry::shared().registerViewLayout(QStringLiteral("Banner"), [](QObject*) -> View* { return new TLView(Rect(0, 0, 5, 5)); });
    TLView* banner = loadNibNamedClass<TLView>(QStringLiteral("Banner"));
    ASSERT_NE(banner, nullptr);
    // The loaded view has no superview, so the caller has to delete it.
    delete banner;
    // The layout exists but holds no view of the requested class, and the result is null.
    EXPECT_EQ(loadNibNamedClass<FilteredView>(QStringLiteral("Banner")), nullptr);
    platform::ui::LayoutRegistry::shared().unregisterLayout(QStringLiteral("Banner"));
    Responder r;
    auto item = menuItemWithTitle(QStringLiteral("Edit"), &r, QStringLiteral("edit:"));
    EXPECT_EQ(item->target(), &r);
    EXPECT_EQ(item->keyEquivalent(), QStringLiteral(""));
    EXPECT_EQ(item->action(), QStringLiteral("edit:"));
}
