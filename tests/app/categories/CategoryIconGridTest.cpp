// The category icon grid: every icon once, its name on a click, a preselected
// name, the column count for the width (never zero), rebuilds that keep one
// button per icon, and the income colour on both pictures of a button.
#include "app/categories/CategoriesIconsController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

namespace {

struct IconGridRecorder : CategoriesIconsControllerDelegate {
    QStringList names;
    void categoryIconDidSelected(const QString& name) override { names << name; }
};

// Sets the scroll view so that its visible document area is the given width.
void setVisibleWidth(CategoriesIconsController& grid, double width)
{
    platform::ui::ScrollView* s = grid.scrollView();
    const double scroller = s->width() - s->contentSize().width;
    s->setFrameSize({width + scroller, 296});
}

// Whether every opaque pixel of the picture has the colour.
bool paintedIn(const QImage& image, const QColor& colour)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    bool any = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.alpha() < 250)
                continue;
            any = true;
            if (std::abs(c.red() - colour.red()) > 2 || std::abs(c.green() - colour.green()) > 2 || std::abs(c.blue() - colour.blue()) > 2)
                return false;
        }
    return any;
}

} // namespace

TEST(CategoryIconGridTest, EveryIconIsShippedAndAClickNamesIt)
{
    for (int i = 0; i < CategoriesIconsController::kIconCount; ++i)
        ASSERT_FALSE(platform::ui::imageNamed(CategoriesIconsController::iconName(i)).isNull()) << i;
    EXPECT_FALSE(platform::ui::imageNamed(QStringLiteral("calendar_selected_day_1")).isNull());

    auto grid = CategoriesIconsController::create();
    IconGridRecorder rec;
    grid->setDelegate(&rec);
    EXPECT_EQ(grid->iconCount(), 283);
    EXPECT_TRUE(grid->selectedIconFileName().isEmpty());
    grid->iconButton(0)->performClick();
    grid->iconButton(282)->performClick();
    EXPECT_EQ(rec.names, QStringList({QStringLiteral("tl2_category_icon_000"), QStringLiteral("tl2_category_icon_282")}));
    EXPECT_EQ(grid->selectedIconFileName(), QStringLiteral("tl2_category_icon_282"));
    // The ring follows the choice: the icon chosen before loses it.
    EXPECT_EQ(grid->iconButton(282)->state(), platform::ui::Button::On);
    EXPECT_EQ(grid->iconButton(0)->state(), platform::ui::Button::Off);
}

TEST(CategoryIconGridTest, PreselectionTakesOnlyIconNames)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"tl2_category_icon_179", "tl2_category_icon_179"},
        {"tl2_category_icon_283", ""},
        {"tl2_category_icon_7", ""},
        {"category_icon_007", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        auto grid = CategoriesIconsController::create();
        grid->setSelectedIconFileName(QString::fromLatin1(c.name));
        EXPECT_EQ(grid->selectedIconFileName(), QString::fromLatin1(c.expected)) << c.name;
        // A rebuild keeps the preselected name and rings its new button.
        grid->viewDidLoad();
        EXPECT_EQ(grid->selectedIconFileName(), QString::fromLatin1(c.expected)) << c.name;
        if (*c.expected) {
            EXPECT_EQ(grid->iconButton(179)->state(), platform::ui::Button::On);
        }
    }
}

TEST(CategoryIconGridTest, ColumnsFollowTheVisibleWidth)
{
    struct Case {
        double width;
        int columns;
        double documentHeight;
    };
    const Case cases[] = {
        {348, 7, 41 * 46},
        {460, 10, 1334},
        {46, 1, 283 * 46},
        {30, 1, 283 * 46},  // narrower than a cell: still one column
    };
    auto grid = CategoriesIconsController::create();
    for (const Case& c : cases) {
        setVisibleWidth(*grid, c.width);
        EXPECT_EQ(grid->columns(), c.columns) << c.width;
        EXPECT_DOUBLE_EQ(grid->scrollView()->documentView()->height(), c.documentHeight) << c.width;
        // Icon 12 sits in row 12 / c, column 12 % c.
        const platform::ui::Rect f = grid->iconButton(12)->frame();
        EXPECT_DOUBLE_EQ(f.origin.x, 20 + 46 * (12 % c.columns)) << c.width;
        EXPECT_DOUBLE_EQ(f.origin.y, 10 + 46 * (12 / c.columns)) << c.width;
    }
}

TEST(CategoryIconGridTest, RebuildsKeepOneButtonPerIconInTheChosenColours)
{
    auto grid = CategoriesIconsController::create();
    grid->setIsShowingIncomeCategories(true);
    grid->viewDidLoad();
    grid->viewDidLoad();
    EXPECT_EQ(grid->iconCount(), 283);
    const QColor green = CategoriesIconsController::incomeColour();
    for (int i : {0, 179, 282}) {
        EXPECT_TRUE(paintedIn(grid->iconButton(i)->image(), green)) << i;
        // The selected picture: the green icon under the ring, so not all of it green.
        EXPECT_NE(grid->iconButton(i)->alternateImage(), grid->iconButton(i)->image()) << i;
    }
    grid->setIsShowingIncomeCategories(false);
    grid->viewDidLoad();
    EXPECT_FALSE(paintedIn(grid->iconButton(0)->image(), green));
}
