// A gallery of the toolkit's fields and widgets on a real X server: a wizard
// page with the amount, date and time fields in three locales, a card grid
// caught mid-glide, the spinner and the bars, and one real drag of a file
// onto the drop area. Screenshots of the whole screen are written at scale 1
// and, from a second run of this program, at scale 2.
#include "../toolkit/LocaleScope.h"
#include "../toolkit/ManualUiClock.h"
#include "../toolkit/TypeKeys.h"
#include "app/toolkit/AnimatedContainerView.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/PagedScrollViews.h"
#include "app/toolkit/ProgressViews.h"
#include "app/toolkit/TLNavigationController.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "app/toolkit/fields/CustomTimeControl.h"
#include "app/toolkit/fields/TLNumberField.h"
#include "core/manager/TalloraManager.h"
#include "platform/foundation/Calendar.h"
#include "platform/ui/Window.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Returns the shot folder under the working directory and creates it on the way; mkpath also
// succeeds when the folder is already there. A child process started from here inherits the
// working directory, which is how the second test finds the picture its child wrote.
QString shotDir()
{
    const QString d = QDir::currentPath() + QStringLiteral("/gallery-shots");
    QDir().mkpath(d);
    return d;
}

// Reads the same variable Qt scales its windows by, so the pointer positions and the picture's
// name follow the scale in force. Unset or empty counts as 1.
double scaleFactor()
{
    const QByteArray s = qgetenv("QT_SCALE_FACTOR");
    return s.isEmpty() ? 1.0 : s.toDouble();
}

// A file drag starts here when the mouse goes down on it.
class DragSource : public TLBgColorView {
public:
    // Must be set before the mouse goes down, as the drag's URL is built from it at that moment.
    QString path;
    using TLBgColorView::TLBgColorView;
    // The press itself starts the drag, without waiting for the pointer to travel a minimum
    // distance.
    bool mouseDown(const platform::ui::MouseEvent&) override
    {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(path)});
        // The drag object takes ownership of the mime data.
        drag->setMimeData(mime);
        // Runs an event loop of its own until the drag ends, so this handler returns after the
        // button is released or the drag is cancelled.
        drag->exec(Qt::CopyAction);
        return true;
    }
};

struct DropSeen : DragAndDropViewDelegate {
    QString path;
    bool finished = false;
    void dragFileFinished(const QString& p) override
    {
        path = p;
        // Set after the path, so whoever sees the flag can read the path.
        finished = true;
    }
};

// Takes a valid calendar day, since the result is dereferenced unchecked. Noon keeps the moment
// well away from midnight, where a small shift would change the day.
Date dayOf(int y, int m, int d)
{
    DateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    c.hour = 12;
    return *Calendar::currentCalendar()->dateFromComponents(c);
}

TextField* caption(const QString& text, const Rect& r)
{
    auto* l = TextField::label(text, r);
    l->setFont(platform::ui::systemFont(12, true));
    return l;
}

} // namespace

// Builds the whole scene in one window, performs the drag, then photographs the screen. It runs
// unchanged at both scales; the scale affects just the pointer's coordinates and the file name.
TEST(Gallery, ShotAtThisScale)
{
    TalloraManager* facade = testsupport::startSharedFacade(QStringLiteral("gallery"));
    platform::ui::Window window(Rect(0, 0, 960, 640));
    window.setTitle(QStringLiteral("Toolkit gallery"));
    auto* content = new TLView(Rect(0, 0, 960, 640));
    content->setBackgroundColor(QColor(236, 236, 236));
    window.setContentView(content);

    // The wizard page: one row per locale, each field typed with real keys.
    WizardPageViewController page(QStringLiteral("GalleryPage"));
    auto* pageView = new TLView(Rect(0, 0, 560, 260));
    pageView->setBackgroundColor(Qt::white);
    page.setView(pageView);
    auto* title = new TLTextField(Rect(16, 220, 400, 28));
    title->setFont(platform::ui::systemFont(16, true));
    title->setStringValue(QStringLiteral("Amount, date and time"));
    title->setShadowOffset({0, -1}, QColor(0, 0, 0, 60));
    pageView->addSubview(title);
    page.setTitleLabel(title);
    TLWizardNavigationController wizard(&page);
    wizard.view()->setFrame(Rect(16, 360, 560, 260));
    content->addSubview(wizard.view());

    // The keys are UTF-8 text, pos switches the register style of input on for that row, and hour
    // is on the 24-hour clock.
    struct Row {
        const char* locale;
        bool pos;
        const char* keys;
        int hour;
    } rows[] = {{"en_US", false, "1234567.89", 15}, {"de_DE", true, "123456789", 9}, {"ar_EG", false, "98765\u066B4", 21}};
    std::vector<TLNumberField*> amounts;
    double y = 170;
    for (const Row& r : rows) {
        // Lives for one pass of the loop, so the row's fields are created, filled and typed into
        // while its locale is in force.
        LocaleScope scope(QString::fromLatin1(r.locale));
        // The style is a setting of the shared facade, not of one field, so it is set for every
        // row before the field exists and switched off after the loop.
        facade->enableUsePOSInputStyle(r.pos);
        pageView->addSubview(caption(QString::fromLatin1(r.locale) + (r.pos ? QStringLiteral(" (register)") : QString()), Rect(16, y, 120, 22)));
        auto* amount = new TLNumberField(Rect(140, y, 150, 24));
        amount->setFont(platform::ui::systemFont(13));
        amount->setAlignment(Qt::AlignRight);
        pageView->addSubview(amount);
        auto* date = new CustomDateControl(Rect(304, y - 2, 10, 10));
        date->setDate(dayOf(2026, 12, 15));
        pageView->addSubview(date);
        auto* time = new CustomTimeControl(Rect(430, y - 2, 10, 10));
        time->setHour(r.hour);
        time->setMinute(45);
        // Hours from 12 up take the PM symbol: 15 and 21 do, 9 takes AM.
        time->setTransactionsTimePeriod(r.hour > 11 ? time->pmSymbol() : time->amSymbol());
        pageView->addSubview(time);
        // Qt gives a widget the keyboard focus when its window is active, so the window comes
        // forward before the field asks for focus.
        window.makeKeyAndOrderFront();
        amount->lineEdit()->setFocus();
        // The Arabic row sends seven events: five digits, the decimal mark as an event carrying
        // its text, and one more digit.
        typeKeys(amount->lineEdit(), QString::fromUtf8(r.keys));
        // Checks that the typed text reads as a number in the row's locale, not which number it
        // is.
        EXPECT_TRUE(amount->numberValue().has_value()) << r.locale << " " << amount->stringValue().toStdString();
        amounts.push_back(amount);
        y -= 50;
    }
    facade->enableUsePOSInputStyle(false);
    EXPECT_EQ(amounts.size(), 3u);

    // The card grid, caught half-way through a glide of a live resize.
    ManualUiClock clock;
    auto* cards = new AnimatedContainerView(Rect(600, 240, 340, 380));
    content->addSubview(cards);
    for (int i = 0; i < 8; ++i) {
        auto* card = new TLBgColorView(Rect(0, 0, 100, 60));
        // Hues run from 0 to 210, inside the range below 360 that fromHsv accepts.
        card->setColor(QColor::fromHsv(30 * i, 90, 230));
        auto* label = TextField::label(QStringLiteral("Card %1").arg(i + 1), Rect(8, 20, 84, 20));
        card->addSubview(label);
        cards->addAnimatingView(card);
    }
    cards->setInLiveResize(true);
    // At most three cards 100 wide fit side by side in 340 and at most two in 230, so narrowing
    // the grid forces cards to new places. The animated layout must come after the new frame to
    // have somewhere to glide to.
    cards->setFrame(Rect(600, 240, 230, 380));
    cards->layoutAnimatingViews(true);
    clock.advance(0.2);
    // Had the glides already ended, the picture would show a settled grid.
    EXPECT_FALSE(cards->viewAnimations().empty());

    // The spinner (dark on this light ground) and three bars.
    auto* spinner = new TLProgressIndicator(Rect(600, 180, 40, 40));
    spinner->setColor(QColor(60, 60, 60));
    content->addSubview(spinner);
    spinner->startAnimation();
    clock.advance(0.1);  // the glides stand at 0.3 of their 0.5 s
    const double bars[] = {0.25, 0.6, 0.95};
    for (int i = 0; i < 3; ++i) {
        auto* bar = new ColoredProgressView(Rect(660, 200 - i * 18, 260, 10));
        bar->setProgress(bars[i]);
        // The last bar gets its own colours; the first two show the defaults.
        if (i == 2) {
            bar->setProgressBarColor(QColor(70, 130, 220));
            bar->setBorderColor(QColor(40, 70, 140));
        }
        content->addSubview(bar);
    }

    // One real drag: the pointer takes a file from the source to the drop area.
    const QString file = testsupport::freshFolder(QStringLiteral("gallery-drop")) + QStringLiteral("/receipt.png");
    {
        QImage img(16, 16, QImage::Format_RGB32);
        img.fill(Qt::green);
        img.save(file);
    }
    auto* source = new DragSource(Rect(600, 40, 140, 100));
    source->setColor(QColor(255, 236, 200));
    source->path = file;
    source->addSubview(caption(QStringLiteral("receipt.png"), Rect(10, 40, 120, 20)));
    content->addSubview(source);
    auto* dropArea = new DragAndDropView(Rect(780, 40, 160, 100));
    auto* dropBack = new TLBgColorView(Rect(780, 40, 160, 100));
    dropBack->setColor(QColor(210, 230, 250));
    dropBack->addSubview(caption(QStringLiteral("Drop a receipt"), Rect(12, 40, 146, 20)));
    content->addSubview(dropBack);
    // Added after its coloured background of the same frame, so it lies on top and the drop
    // reaches it.
    content->addSubview(dropArea);
    DropSeen seen;
    // The delegate is a local of this test, so the views are deleted below while it is still
    // alive.
    dropArea->setDelegateDragDrop(&seen);

    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    testsupport::spinFor(300ms);

    const double s = scaleFactor();
    const QPoint origin = window.widget()->mapToGlobal(QPoint(0, 0));
    // Gives a view's centre in the X server's pixels. Qt's coordinates are divided by the scale
    // factor, while xdotool counts real pixels: a centre at 670 in Qt's units is 1340 at scale 2.
    auto screenPoint = [&](View* v) {
        const QPoint local = static_cast<QWidget*>(v)->mapTo(window.widget(), QPoint(static_cast<int>(v->width() / 2), static_cast<int>(v->height() / 2)));
        return (origin + local) * s;
    };
    const QPoint from = screenPoint(source), to = screenPoint(dropArea);
    QStringList script = {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("sleep"), QStringLiteral("0.3"),
                          QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.3")};
    for (int step = 1; step <= 8; ++step) {
        // Multiplying before dividing keeps rounding from adding up. At scale 1 the centres are
        // 190 apart, so the first step moves 24 (23.75 rounded) and the eighth lands exactly on
        // the target.
        const QPoint p = from + (to - from) * step / 8;
        script << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y()) << QStringLiteral("sleep") << QStringLiteral("0.1");
    }
    script << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess xdotool;
    // Runs beside this process, because source and target both live here and need this thread to
    // handle events while the pointer moves.
    xdotool.start(QStringLiteral("xdotool"), script);
    ASSERT_TRUE(xdotool.waitForStarted());
    // The script's pauses add up to 1.7 s, so the limit leaves ample room for a slow server.
    EXPECT_TRUE(testsupport::spinUntil([&] { return seen.finished; }, 15s)) << "the drop arrived";
    EXPECT_EQ(seen.path, file);
    xdotool.waitForFinished(5000);
    testsupport::spinFor(300ms);

    // The scale is cut to a whole number, giving gallery-scale1.png or gallery-scale2.png; the
    // second test looks for the latter by name.
    const QString shot = shotDir() + QStringLiteral("/gallery-scale%1.png").arg(static_cast<int>(s));
    // Without this a picture left by an earlier run would satisfy the existence check below.
    QFile::remove(shot);
    // The whole X screen, as a person would see it; grabbed by Qt so no image tool is needed.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
    EXPECT_TRUE(QFile::exists(shot)) << shot.toStdString();
    spinner->stopAnimation();
    // The views go before the delegate, the clock and the facade they were used with.
    content->removeFromSuperview();
    delete content;
    testsupport::stopSharedFacade();
}

// Qt reads the scale factor when the application starts, so the second scale needs a new process.
// That process runs the first test alone.
TEST(Gallery, ShotAtScaleTwoInASecondRun)
{
    // Keeps a run that already has a scale factor from starting yet another one.
    if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        GTEST_SKIP() << "this is the second run";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // At scale 2 the 960 by 640 window takes 1920 by 1280 pixels, which fits the 2000 by 1400
    // screen requested below.
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(env);
    // The child's test output appears in this run's output, so a failure there can be read here.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // A screen of its own, large enough for the window at twice the size.
    child.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 2000x1400x24"),
                                             QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=Gallery.ShotAtThisScale")});
    // False both when the child could not be started and when it takes longer than two minutes.
    ASSERT_TRUE(child.waitForFinished(120000));
    // Checked as well as the file, since a child that fails before its own clean-up could leave an
    // older picture in place.
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(shotDir() + QStringLiteral("/gallery-scale2.png")));
}
