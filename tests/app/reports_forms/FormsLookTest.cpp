// The forms as drawn: each renders a non-blank picture; with
// TALLORA_SCREENSHOT_DIR set the pictures are kept there to be looked at.
#include "ReportFormsFixture.h"

#include "app/reports/forms/ExportAccountsViewController.h"
#include "app/reports/forms/ReportExportOptionsViewController.h"
#include "app/reports/forms/SelectReportViewController.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>

using namespace reports;

namespace {

// Renders the view and answers how many distinct colours it holds.
int drawnColours(QWidget* w, const QString& name)
{
    // Settles the widget at its preferred size first, so the picture is taken of a laid out form.
    w->adjustSize();
    // grab renders the widget into a pixmap, so it doesn't have to be visible on a display.
    const QImage image = w->grab().toImage();
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    QSet<QRgb> colours;
    // Looks at every third pixel in both directions, about a ninth of them: an image 1100 pixels
    // wide gives 367 columns. A blank view would yield a single colour, which the callers'
    // thresholds of 10 and 20 rule out.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// Satisfies the picker's delegate with an empty callback, as the drawing test presses none of its
// buttons.
struct NoPick : SelectReportViewControllerDelegate {
    void selectReportViewControllerDidSelectReport(int, qint64) override {}
};

} // namespace

TEST_F(ReportFormsFixture, FormsDrawTheirRows)
{
    NoPick none;
    auto picker = SelectReportViewController::createWithDelegate(&none);
    // The picker's height depends on its width, so both use 1100. The buttons are laid out after
    // the frame is set, because they are placed within it.
    picker->view()->setFrame(Rect(0, 0, 1100, picker->heightForWidth(1100)));
    picker->layoutButtons(false);
    EXPECT_GT(drawnColours(picker->view(), QStringLiteral("picker")), 20);

    CreateCustomReportController* custom = openBuilder(0, 0);
    custom->mainDataTypeSelected(4);
    custom->setAdditionalFiltersArray({32, 1024});
    EXPECT_GT(drawnColours(custom->view(), QStringLiteral("builder-custom")), 10);
    CreateCustomReportController* sheet = openBuilder(19, 0);
    EXPECT_GT(drawnColours(sheet->view(), QStringLiteral("builder-spreadsheet")), 10);
    CreateCustomReportController* pl = openBuilder(13, 0);
    pl->setPeriod(6);
    EXPECT_GT(drawnColours(pl->view(), QStringLiteral("builder-profit-loss")), 10);

    // No delegate is given, since drawing the form hands nothing over.
    auto options = ReportExportOptionsViewController::createWithDelegate(nullptr);
    EXPECT_GT(drawnColours(options->view(), QStringLiteral("export-options")), 10);
    auto accounts = reports::ExportAccountsViewController::createWithDelegate(nullptr);
    accounts->setPeriod(6);
    accounts->tapPDF();
    EXPECT_GT(drawnColours(accounts->view(), QStringLiteral("export-accounts")), 10);
}

// The period row's two toggles show their whole titles in every language the
// tables hold, side by side and inside the row.
TEST_F(ReportFormsFixture, PeriodTogglesFitTheirTitlesInEveryLanguage)
{
    StringsLocalizer* loc = StringsLocalizer::sharedStringsLocalizer();
    for (const char* code : {"en", "de", "ru", "ja", "pt-PT"}) {
        ASSERT_TRUE(loc->setLocalizationCode(QString::fromLatin1(code))) << code;
        // The form is opened after the language is switched, so its titles and layout are made in
        // that language.
        CreateCustomReportController* form = openBuilder(0, 0);
        Button* historical = form->historicalButton();
        Button* forecast = form->forecastButton();
        const Rect period = form->periodButton()->frame(), h = historical->frame(), f = forecast->frame();
        for (Button* b : {historical, forecast}) {
            // Measured with the button's own font, so the width compared is the one its title
            // needs when drawn.
            const QFontMetricsF fm(b->font());
            EXPECT_GE(b->frame().width(), fm.horizontalAdvance(b->title())) << code << " " << b->title().toStdString();
        }
        // These three checks run from left to right: each right edge may touch but not pass the
        // next left edge, and the last must stay inside the row.
        EXPECT_LE(period.x() + period.width(), h.x()) << code;
        EXPECT_LE(h.x() + h.width(), f.x()) << code;
        EXPECT_LE(f.x() + f.width(), historical->superview()->frame().width()) << code;
        // The toggles may not win their room by squeezing the period button below 120.
        EXPECT_GE(period.width(), 120) << code;
    }
    // The localizer is shared, so the language is put back for tests that run later in the same
    // process.
    loc->setLocalizationCode(QStringLiteral("en"));
}
