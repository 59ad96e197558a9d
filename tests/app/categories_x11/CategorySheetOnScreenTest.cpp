// The delete page of a used category, come down as a sheet over the category
// pane on a real X display (run under Xvfb): on screen the sheet's rectangle
// holds the sheet's own picture and nothing of the list behind it, its edge
// is drawn, and the pane behind it is dimmed until the sheet goes.
#include "../categories/CategoryPanesFixture.h"

#include "app/categories/CategoriesRearrangeSettingsViewController.h"
#include "app/categories/CategoryDeleteSettingsViewController.h"
#include "app/toolkit/WindowFade.h"
#include "platform/ui/Window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {

QImage screenPicture()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// How many pixels inside the widget's one-pixel edge differ on screen from
// its own picture.
int foreignPixels(QWidget* widget, const QImage& screen)
{
    const QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect = widget->geometry();
    if (own.size() != rect.size())
        return rect.width() * rect.height();
    int foreign = 0;
    for (int y = 1; y < rect.height() - 1; ++y)
        for (int x = 1; x < rect.width() - 1; ++x)
            if (screen.pixel(rect.x() + x, rect.y() + y) != own.pixel(x, y))
                ++foreign;
    return foreign;
}

class CategorySheetOnScreen : public CategoryPanesFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        CategoryPanesFixture::SetUp();
    }
};

TEST_F(CategorySheetOnScreen, TheDeleteSheetCoversItsPlaceAndStandsOutFromTheList)
{
    // Enough categories that the list runs under the whole sheet.
    std::shared_ptr<TLCategory> used;
    for (int i = 0; i < 14; ++i) {
        auto c = category(QStringLiteral("Category %1").arg(i, 2, 10, QLatin1Char('0')));
        if (i == 0)
            used = c;
    }
    expense({used}, {12.5});
    settle();
    // The window outlives the pane, whose lists live in it.
    platform::ui::Window window({0, 0, 680, 520});
    auto pane = CategoriesRearrangeSettingsViewController::create();
    window.setContentView(pane->view());
    window.setFrameOrigin({200, 150});
    window.makeKeyAndOrderFront();
    QWidget* w = window.widget();
    ASSERT_TRUE(testsupport::spinUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    QImage before;
    ASSERT_TRUE(testsupport::spinUntil([&] { return foreignPixels(w, before = screenPicture()) == 0; })) << "the pane is on screen";

    pane->deleteCategories({used});
    // Whatever fails below, the sheet goes before the window does.
    struct Closer {
        CategoriesRearrangeSettingsViewController* pane;
        ~Closer() { pane->closeCategoryDeleteSettingsView(); }
    } sheetGoes{pane.get()};
    CategoryDeleteSettingsViewController* page = pane->openDeletePage();
    ASSERT_NE(page, nullptr);
    QWidget* sheet = page->view()->window()->widget();
    ASSERT_TRUE(testsupport::spinUntil([&] { return sheet->windowHandle() && sheet->windowHandle()->isExposed(); }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !isFading(&window) && fadeLevel(&window) > 0.29; }));

    const QRect rect = sheet->geometry();
    const QRect parentRect = w->geometry();
    ASSERT_TRUE(parentRect.contains(rect)) << "the sheet lies over its window";
    const QPoint below(rect.center().x(), rect.bottom() + 20);
    ASSERT_TRUE(parentRect.contains(below));
    const int lit = qGray(before.pixel(below));
    // Inside the edge every pixel on screen is the sheet's own (the list
    // behind it shows nowhere), and the pane's list below it is dimmed.
    QImage screen;
    int foreign = -1;
    EXPECT_TRUE(testsupport::spinUntil(
        [&] {
            screen = screenPicture();
            foreign = foreignPixels(sheet, screen);
            return foreign == 0 && qGray(screen.pixel(below)) < lit - 40;
        },
        30s))
        << foreign << " pixels of the sheet's rectangle are not the sheet's; below it " << qGray(screen.pixel(below)) << " against " << lit;
    const QImage own = sheet->grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The edge is drawn all round, darker than the white page inside it.
    const int inside = qGray(own.pixel(rect.width() / 2, rect.height() - 40));
    EXPECT_GE(inside, 240);
    for (const QPoint p : {QPoint(rect.width() / 2, 0), QPoint(rect.width() / 2, rect.height() - 1), QPoint(0, rect.height() / 2),
                           QPoint(rect.width() - 1, rect.height() / 2)})
        EXPECT_LT(qGray(screen.pixel(rect.topLeft() + p)), inside - 60) << p.x() << "," << p.y();

    // Lit again once the sheet goes.
    pane->closeCategoryDeleteSettingsView();
    EXPECT_EQ(pane->openDeletePage(), nullptr);
    EXPECT_TRUE(testsupport::spinUntil([&] { return fadeLevel(&window) == 0 && qGray(screenPicture().pixel(below)) == lit; }));
}

} // namespace
