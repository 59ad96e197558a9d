// The frame of every section screen: the main frame fitted between the bars
// that show, the help in place of the screen, the bars' buttons reaching the
// screen only when it answers, the sort and filter segment, the bottom
// read-outs' widths, and the search box's pasted line breaks.
#include "app/shell/TLContentBaseViewController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/LayoutRegistry.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// A section screen that records the bars' clicks.
class RecordingScreen : public TLContentBaseViewController {
public:
    RecordingScreen() : TLContentBaseViewController(QStringLiteral("RecordingScreen"), QStringLiteral("SECTION_REPORTS")) {}
    // One entry for each callback, in the order received. Callbacks of the base that are not
    // overridden here leave no trace.
    QStringList heard;
    void onSortView(TLTopBarViewController*) override { heard << QStringLiteral("sort"); }
    void onFilterView(TLTopBarViewController*) override { heard << QStringLiteral("filter"); }
    void onBackView(TLTopBarViewController*) override { heard << QStringLiteral("back"); }
    void onTopBarDatePickerViewNext(TLCalendarNavigationView*) override { heard << QStringLiteral("next"); }
    // Takes the text from the box and not from the event, so it shows what the box holds at the
    // moment the screen is told.
    void onSearchTextChanged(TLSearchView* s) override { heard << QStringLiteral("search:") + s->search()->stringValue(); }
    void onBottomViewClick(TLBottomBarViewController*, int button) override { heard << QStringLiteral("bottom:%1").arg(button); }
    void onIndicatorViewClick(TLIndicatorView*, int part) override { heard << QStringLiteral("indicator:%1").arg(part); }
};

TEST(SectionFrame, TheMainFrameFitsBetweenTheBarsThatShow)
{
    RecordingScreen s;
    View* root = s.view();
    root->setFrame({0, 0, 900, 700});
    ASSERT_NE(s.topBar(), nullptr);
    ASSERT_NE(s.bottomBar(), nullptr);
    EXPECT_EQ(s.titleHeader()->stringValue(), LSTR(QStringLiteral("SECTION_REPORTS")));
    // The bars' heights are read from the views, so the expected frames hold when a layout gives a
    // bar another height.
    const double topH = s.topBar()->view()->height(), bottomH = s.bottomBar()->view()->height();
    s.updateMainFrame();
    // y counts from the bottom edge: the main frame starts where the bottom bar ends, and the top
    // bar takes away from the height alone.
    EXPECT_EQ(s.mainFrame()->frame(), Rect(0, bottomH, 900, 700 - topH - bottomH));
    struct Case {
        bool top, bottom;
        double y, height;
    };
    // Without the bottom bar the frame starts at -2 and not at 0, and the height is not made
    // larger for it: with both bars hidden it runs from -2 to 698 in a root of 700. The last row
    // goes back to the start, so showing the bars must undo each change.
    const Case cases[] = {
        {false, true, bottomH, 700 - bottomH},
        {true, false, -2, 700 - topH},
        {false, false, -2, 700},
        {true, true, bottomH, 700 - topH - bottomH},
    };
    for (const Case& c : cases) {
        // The setters fit the main frame themselves; updateMainFrame is not called again in this
        // loop.
        s.setIsTopBarShow(c.top);
        s.setIsBottomBarShow(c.bottom);
        EXPECT_EQ(s.isTopBarShow(), c.top);
        EXPECT_EQ(s.topBarDivider()->hidden(), !c.top);
        EXPECT_EQ(s.bottomBarDivider()->hidden(), !c.bottom);
        EXPECT_EQ(s.mainFrame()->y(), c.y) << c.top << c.bottom;
        EXPECT_EQ(s.mainFrame()->height(), c.height) << c.top << c.bottom;
        EXPECT_EQ(s.mainFrame()->x(), 0);
        EXPECT_EQ(s.mainFrame()->width(), 900);
    }
}

TEST(SectionFrame, TheHelpStandsInForTheScreenAndGoesAgain)
{
    RecordingScreen s;
    // Set outright so that the top bar's disappearance below is the work of showHelp. The bottom
    // bar, in contrast, stays while the help shows.
    s.setIsTopBarShow(true);
    s.showHelp();
    EXPECT_FALSE(s.noEntityHelpView()->hidden());
    EXPECT_FALSE(s.isTopBarShow());
    EXPECT_TRUE(s.topBarDivider()->hidden());
    EXPECT_TRUE(s.mainFrame()->hidden());
    EXPECT_TRUE(s.isBottomBarShow());
    // Hiding the help shows the top bar whatever it was before.
    s.setIsTopBarShow(false);
    s.hideHelp();
    EXPECT_TRUE(s.noEntityHelpView()->hidden());
    EXPECT_TRUE(s.isTopBarShow());
    EXPECT_FALSE(s.mainFrame()->hidden());
}

TEST(SectionFrame, TheBaseMadeDirectlyBuildsNoFrameAndAMissingLayoutIsLogged)
{
    // The screens above are subclasses and get a frame. The base under its own name gets a plain
    // view, so its bars and its title are null and callers must allow for that.
    TLContentBaseViewController base(QStringLiteral("TLContentBaseViewController"), QStringLiteral("SECTION_REPORTS"));
    EXPECT_NE(base.view(), nullptr);
    EXPECT_EQ(base.topBar(), nullptr);
    EXPECT_EQ(base.bottomBar(), nullptr);
    EXPECT_EQ(base.titleHeader(), nullptr);

    auto& layouts = platform::ui::LayoutRegistry::shared();
    const QString name = TLContentBaseViewController::baseLayoutName();
    ASSERT_TRUE(layouts.hasViewLayout(name));
    // Take the layout away for one screen, then put the shipped one back.
    layouts.unregisterLayout(name);
    const bool wasOn = isLogsEnabled();
    // The message is written only while logs are on. The switch is put back right after the
    // capture has been read.
    tallora_log::sIsLogsEnabled = true;
    testing::internal::CaptureStderr();
    // Made inside the capture so that the message is caught whether it is written during
    // construction or when the view is asked for.
    RecordingScreen bare;
    bare.view();
    const std::string err = testing::internal::GetCapturedStderr();
    tallora_log::sIsLogsEnabled = wasOn;
    EXPECT_NE(err.find("Can't load base class"), std::string::npos);
    // The top frame comes from the layout and is missing with it, while the main frame and the
    // bars are made even so. Code that uses topFrame must check for null.
    EXPECT_EQ(bare.topFrame(), nullptr);
    EXPECT_NE(bare.mainFrame(), nullptr);
    EXPECT_NE(bare.topBar(), nullptr);
    TLContentBaseViewController::registerBaseLayout();
    RecordingScreen again;
    EXPECT_NE(again.topFrame(), nullptr);
}

TEST(SectionFrame, UnbuiltSectionsShowTheirTitleAndBars)
{
    // No screen is registered under this name. The result is still a usable frame, titled from the
    // key passed in, and not null.
    auto s = SectionScreens::create(QStringLiteral("TLNoScreenYet"), QStringLiteral("SECTION_DASHBOARD"));
    ASSERT_NE(s->topBar(), nullptr);
    EXPECT_EQ(s->titleHeader()->stringValue(), LSTR(QStringLiteral("SECTION_DASHBOARD")));
    EXPECT_NE(s->mainContentView(), nullptr);
    EXPECT_TRUE(s->mainContentView()->isDescendantOf(s->mainFrame()));
}

TEST(SectionFrame, BarsReachTheScreenOnlyWhereItAnswers)
{
    RecordingScreen s;
    s.view();
    TLTopBarViewController* top = s.topBar();
    top->sortButton()->performClick();
    top->filtersButton()->performClick();
    top->backButton()->performClick();
    top->editButton()->performClick();  // not answered: nothing
    top->calendarView()->nextButton()->performClick();
    s.bottomBar()->addNewEntity()->performClick();
    s.bottomBar()->sortButton()->performClick();
    s.bottomBar()->infoView2()->redButton()->performClick();
    // The edit click leaves no entry between back and next. The numbers tell the senders apart:
    // the bottom bar's add button is 3, its sort button 0, and the read-out's red button is part
    // 1.
    EXPECT_EQ(s.heard, (QStringList{QStringLiteral("sort"), QStringLiteral("filter"), QStringLiteral("back"), QStringLiteral("next"),
                                    QStringLiteral("bottom:3"), QStringLiteral("bottom:0"), QStringLiteral("indicator:1")}));
    // A bar without a delegate: every button is a no-op.
    TLTopBarViewController lone;
    lone.view();
    lone.sortButton()->performClick();
    TLBottomBarViewController loneBottom;
    loneBottom.view();
    loneBottom.addNewEntity()->performClick();
}

TEST(SectionFrame, SortAndFilterLookLikeOneSegmentedControl)
{
    TLTopBarViewController top;
    top.view();
    // Reads the image's name from a property on the button, so the test need not compare pictures.
    auto image = [](Button* b) { return b->property("tlImageName").toString(); };
    struct Case {
        bool sort, filter;
        const char* sortImage;
        const char* filterImage;
        double filterX;
    };
    // A single segment gets the image with both ends closed. Alone, the filter button moves to x
    // 20; in the other rows it stands at 100, also when it is hidden itself. The empty name in the
    // first row means that the hidden sort button's image is not checked.
    const Case cases[] = {
        {false, true, "", "topbar_filter_single", 20},
        {true, true, "topbar_filter_left", "topbar_filter_right", 100},
        {true, false, "topbar_filter_single", "topbar_filter_right", 100},
        {false, false, "topbar_filter_left", "topbar_filter_right", 100},
    };
    for (const Case& c : cases) {
        top.setSortButtonShow(c.sort);
        top.setFilterButtonShow(c.filter);
        if (*c.sortImage) {
            EXPECT_EQ(image(top.sortButton()), QString::fromLatin1(c.sortImage)) << c.sort << c.filter;
        }
        EXPECT_EQ(image(top.filtersButton()), QString::fromLatin1(c.filterImage)) << c.sort << c.filter;
        EXPECT_EQ(top.filtersButton()->x(), c.filterX) << c.sort << c.filter;
    }
    // Subtitle: the title moves up once; showing it again moves nothing.
    EXPECT_EQ(top.titleHeader()->y(), 8);
    top.setSubTitleShow(true);
    EXPECT_EQ(top.titleHeader()->y(), 13);
    // 14 is a mark that no rule of the bar gives. If showing the subtitle a second time moved the
    // title again, the mark would be lost.
    top.titleHeader()->setY(14);
    top.setSubTitleShow(true);
    EXPECT_EQ(top.titleHeader()->y(), 14);
    // Hiding sets the title to its fixed place: from 14 it goes to 8, where taking back the step
    // of 5 would have given 9.
    top.setSubTitleShow(false);
    EXPECT_EQ(top.titleHeader()->y(), 8);
    top.setTitleName(QString());
    EXPECT_TRUE(top.titleHeader()->stringValue().isEmpty());
}

// The sort and filter segments hold their titles with room on both sides in
// a language with longer titles too, side by side inside their pair, and the
// pair stays clear of the buttons right of it.
TEST(SectionFrame, SortAndFilterSegmentsHoldTheirTitlesWithRoomAround)
{
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        // Set before the bar is built, because its titles and widths are made then. The language
        // goes back to English straight after, so a failed check below cannot leave it changed for
        // other tests.
        ASSERT_TRUE(StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QString::fromLatin1(language)));
        TLTopBarViewController top;
        top.view();
        StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("en"));
        top.view()->setFrameSize({1100, top.view()->height()});
        top.setSortButtonShow(true);
        top.setFilterButtonShow(true);
        top.setListViewButtonShow(true);
        Button* sort = top.sortButton();
        Button* filters = top.filtersButton();
        for (Button* b : {sort, filters}) {
            const double title = QFontMetricsF(b->font()).horizontalAdvance(b->title());
            // 16 is the room for both sides together, 8 on each side of a centred title.
            EXPECT_GE(b->width() - title, 16.0) << b->title().toStdString() << ": room around the title";
            EXPECT_LE(b->x() + b->width(), b->superview()->width());
        }
        EXPECT_EQ(filters->x(), sort->x() + sort->width()) << "the two segments touch";
        // The two buttons' x counts within the view that holds the pair, so that view's own x is
        // added before comparing with a button outside it.
        const double pairRight = sort->superview()->x() + filters->x() + filters->width();
        EXPECT_LE(pairRight, top.listViewButton()->x()) << "the pair ends left of the view buttons";
    }
}

// The bar's drawn buttons are reached by Tab alone (a click leaves the focus
// where it was), show a ring while they have it, and press on Space.
TEST(SectionFrame, BarButtonsTakeTabShowTheirFocusAndPressOnSpace)
{
    using namespace std::chrono_literals;
    platform::ui::Window window({100, 100, 900, 500});
    RecordingScreen s;  // goes before the window, taking its view along
    s.view()->setFrame(window.contentView()->bounds());
    window.contentView()->addSubview(s.view());
    TLTopBarViewController* top = s.topBar();
    top->setSortButtonShow(true);
    top->setFilterButtonShow(true);
    window.makeKeyAndOrderFront();
    // Focus is given only inside an active window, and activation comes through the event loop, so
    // the test waits for it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == window.widget(); }, 10s));
    Button* sort = top->sortButton();
    Button* filters = top->filtersButton();
    EXPECT_EQ(sort->focusPolicy(), Qt::TabFocus);
    auto ringShown = [](Button* b) {
        // Takes the ring to be a visible direct child that covers the button exactly. A ring drawn
        // larger or smaller than the button would not be found.
        for (QWidget* child : b->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->geometry() == b->rect())
                return true;
        return false;
    };
    sort->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(sort->hasFocus());
    EXPECT_TRUE(ringShown(sort));
    // Sends the release as well, since a button clicks when the key goes up and not when it goes
    // down.
    auto press = [](QWidget* w, Qt::Key k) {
        QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier), up(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(w, &down);
        QApplication::sendEvent(w, &up);
    };
    press(sort, Qt::Key_Tab);
    EXPECT_TRUE(filters->hasFocus()) << "Tab goes on to the filters button";
    EXPECT_FALSE(ringShown(sort));
    EXPECT_TRUE(ringShown(filters));
    press(filters, Qt::Key_Space);
    // Exactly one entry: moving on with Tab pressed nothing, and Space reached the focused button
    // alone.
    EXPECT_EQ(s.heard, QStringList{QStringLiteral("filter")});
}

TEST(SectionFrame, TheFirstReadOutWidensWhenItIsAlone)
{
    TLBottomBarViewController bar;
    bar.view();
    const Rect start = bar.infoView1()->frame();
    struct Case {
        bool first, second;
        double width;
    };
    // The first read-out is 410 wide only when it shows and the second does not. The first row
    // widens it and the second row must bring it back to 288.
    const Case cases[] = {{true, false, 410}, {true, true, 288}, {false, false, 288}, {false, true, 288}};
    for (const Case& c : cases) {
        bar.setFirstInfoShow(c.first);
        bar.setSecondInfoShow(c.second);
        EXPECT_EQ(bar.infoView1()->width(), c.width) << c.first << c.second;
        EXPECT_EQ(bar.infoView1()->frame().origin, start.origin);
        // The used part must follow each change of width, or it would no longer cover the read-out
        // it belongs to.
        EXPECT_EQ(bar.infoView1Used()->frame(), bar.infoView1()->frame());
    }
    // A button shown or hidden moves nothing else.
    const Rect add = bar.addNewEntity()->frame();
    bar.setSortButtonShow(true);
    bar.setSaveReportShow(true);
    EXPECT_EQ(bar.addNewEntity()->frame(), add);
}

TEST(SectionFrame, APastedLineBreakIsTrimmedBeforeTheScreenHears)
{
    RecordingScreen s;
    s.view();
    TLSearchView* box = s.topBar()->searchField();
    box->search()->setStringValue(QStringLiteral("  coffee\n"));
    // Called by hand because the text was set from code and not typed. The box writes the trimmed
    // text back before it tells the screen, so both must show the same word.
    box->controlTextDidChange();
    EXPECT_EQ(box->search()->stringValue(), QStringLiteral("coffee"));
    EXPECT_EQ(s.heard.last(), QStringLiteral("search:coffee"));
}

// A screen with a pinnable section in its content, as the bills screen has.
class HoldingSection : public TLSectionView {
public:
    using TLSectionView::TLSectionView;
    // Makes the section the parent of whatever view it is given, which the test below reads back
    // through superview. Null is let through without effect.
    void setCustomView(View* v) override
    {
        if (v)
            addSubview(v);
    }
};

// Acts as its own data source: customSection says that there is a section, and sectionView says
// which view it goes into.
class ScreenWithSection : public TLContentBaseViewController {
public:
    ScreenWithSection() : TLContentBaseViewController(QStringLiteral("ScreenWithSection"), QStringLiteral("SECTION_SCHEDULED"))
    {
        section.setDataSource(this);
    }
    TLCustomSectionViewController section;
    // Null until buildView has run. The view is added to the content view there.
    HoldingSection* holder = nullptr;
    TLCustomSectionViewController* customSection() override { return &section; }
    TLSectionView* sectionView(TLCustomSectionViewController*) override { return holder; }

protected:
    View* buildView() override
    {
        // The base must build first, since the main frame and the content view used below come
        // from it.
        View* root = TLContentBaseViewController::buildView();
        holder = new HoldingSection(mainFrame()->bounds());
        mainContentView()->addSubview(holder);
        return root;
    }
};

TEST(SectionFrame, OnlyAScreenWithASectionGetsItInsertedUnpinned)
{
    ScreenWithSection s;
    s.view();
    TLCustomView* panel = s.section.view();
    EXPECT_EQ(panel->superview(), s.holder);
    EXPECT_FALSE(s.section.isPinned());
    // The panel takes the content's width and a height of 500, the same 500 that pinning takes
    // from the content below.
    EXPECT_EQ(panel->frame().size, Size(s.mainContentView()->width(), 500));
    EXPECT_EQ(s.section.pinButtonColor(), QColor(Qt::darkGray));
    // Pinning and unpinning give the content its height back.
    const double h = s.mainContentView()->height();
    s.section.doPin();
    EXPECT_EQ(s.mainContentView()->height(), h - 500);
    // doPin switches between the two states, so this second call unpins and the height must be
    // exactly what it was, with nothing lost on the way.
    s.section.doPin();
    EXPECT_EQ(s.mainContentView()->height(), h);
    RecordingScreen plain;
    EXPECT_EQ(plain.customSection(), nullptr);
}

} // namespace
