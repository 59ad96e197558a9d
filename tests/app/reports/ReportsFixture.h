#pragma once
// The reports section over a real store: a shared facade on fresh folders,
// a small book (two accounts, nested expense categories, an income) and
// reports made through the facade and computed in the engine's background
// job. Transaction forms are recorded instead of shown.
#include "app/accounts/AccountsHooks.h"
#include "app/reports/ReportTables.h"
#include "app/reports/ReportsFormsHooks.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/forms/ReportsForms.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/DateHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/TransactionKinds.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/User.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportBackgroundComputation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QPdfDocument>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QElapsedTimer>
#include <deque>
#include <gtest/gtest.h>

namespace reports_test {

// Steps run one after another from the main loop, each once the condition
// before it holds: they also run inside the modal sessions the screen opens.
class Steps {
public:
    void add(std::function<bool()> ready, std::function<void()> step) { steps_.push_back({std::move(ready), std::move(step)}); }
    void start()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (steps_.empty() || running_ || !steps_.front().first())
                return;
            auto step = std::move(steps_.front().second);
            steps_.pop_front();
            running_ = true;
            step();
            running_ = false;
        });
        timer_.start();
    }
    size_t left() const { return steps_.size() + (running_ ? 1 : 0); }
    bool done() const { return left() == 0; }

private:
    std::deque<std::pair<std::function<bool()>, std::function<void()>>> steps_;
    QTimer timer_;
    bool running_ = false;
};

// Answers every alert the screen shows with its first button, keeping what
// it said; press is how the button is pressed (its own click unless given).
class AlertAnswers {
public:
    explicit AlertAnswers(std::function<void(platform::ui::Button*)> press = {}) : press_(std::move(press))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            platform::ui::Window* w = platform::ui::Application::shared()->modalWindow();
            auto* alert = w ? qobject_cast<TLAlertView*>(w->windowController()) : nullptr;
            if (!alert || alert->buttons().empty() || !w->isVisible())
                return;
            // A message-only alert shows its message as the informative text.
            const QString informative = alert->informativeLabel() ? alert->informativeLabel()->stringValue() : QString();
            messages << (informative.isEmpty() ? alert->messageLabel()->stringValue() : informative);
            if (press_)
                press_(alert->buttons().front());
            else
                alert->buttons().front()->performClick();
        });
        timer_.start();
    }
    int answered() const { return int(messages.size()); }
    QStringList messages;

private:
    std::function<void(platform::ui::Button*)> press_;
    QTimer timer_;
};

// The reports screen filling a shown window at the display's top-left; a
// report open on it when one is given.
struct ShownScreen {
    platform::ui::Window window;
    reports::TLReportsViewController screen;
    explicit ShownScreen(Size size = {1200, 820}) : window({0, 0, size.width, size.height})
    {
        screen.view()->setFrame(window.contentView()->bounds());
        screen.view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        window.contentView()->addSubview(screen.view());
        window.setFrameOrigin({0, 0});
        window.makeKeyAndOrderFront();
    }
    explicit ShownScreen(const std::shared_ptr<CustomReport>& report, Size size = {1200, 820}) : ShownScreen(size)
    {
        screen.showCustomReport(report, false);
    }
    QWidget* widget() const { return window.widget(); }
    // Whether the display shows the window (on a real display).
    bool exposed() const { return widget()->windowHandle() && widget()->windowHandle()->isExposed(); }
};

// The report forms' hooks for one test; the other tests run without the forms.
struct FormsRegistered {
    reports::ReportsFormsHooks before = reports::reportsFormsHooks();
    FormsRegistered() { reports::ReportsForms::registerForms(); }
    ~FormsRegistered() { reports::reportsFormsHooks() = before; }
};

} // namespace reports_test

class ReportsFixture : public ::testing::Test {
protected:
    static Date day(int y, int m, int d) { return DateHelper::dateWithYear(y, m, d, 12, 0, 0); }

    void SetUp() override
    {
        facade = testsupport::startSharedFacade(QStringLiteral("reports_screen"));
        user = facade->getUser();
        user->appSettings()->setDefaultCurrency(QStringLiteral("USD"));
        cash = facade->createCashAccountForUser(user, QStringLiteral("Cash"), QString(), 0.0, QStringLiteral("USD"), 1, -1, false, false, {}, true,
                                                QString(), {}, std::nullopt, false);
        bank = facade->createCashAccountForUser(user, QStringLiteral("Bank"), QString(), 0.0, QStringLiteral("USD"), 1, -1, false, false, {}, true,
                                                QString(), {}, std::nullopt, false);
        food = facade->createCategoryForUser(user, QStringLiteral("Food"), QString(), nullptr, 1);
        groceries = facade->createCategoryForUser(user, QStringLiteral("Groceries"), QString(), food, 1);
        bakery = facade->createCategoryForUser(user, QStringLiteral("Bakery"), QString(), groceries, 1);
        rent = facade->createCategoryForUser(user, QStringLiteral("Rent"), QString(), nullptr, 1);
        salary = facade->createCategoryForUser(user, QStringLiteral("Salary"), QString(), nullptr, 2);
        expense(cash, 40, day(2025, 1, 10), groceries, QStringLiteral("Market"));
        expense(cash, 12, day(2025, 1, 12), bakery, QStringLiteral("Bread"));
        expense(bank, 700, day(2025, 1, 3), rent, QStringLiteral("January rent"));
        expense(bank, 700, day(2025, 2, 3), rent, QStringLiteral("February rent"));
        facade->createDepositTransactionForAccount(bank, QString(), QStringLiteral("Pay"), QString(), QStringLiteral("USD"), 1.0, 2000, 2000, 0,
                                                   day(2025, 1, 15), {salary}, {2000}, QString(), {}, QString(), {}, QString());
        ASSERT_TRUE(facade->saveData());
        AccountsHooks::shared().openTransactionForm = [this](const TransactionFormRequest& r) { forms.push_back(r); };
    }
    void TearDown() override
    {
        EXPECT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
        AccountsHooks::shared().openTransactionForm = nullptr;
        testsupport::stopSharedFacade();
    }

    std::shared_ptr<Transaction> expense(const std::shared_ptr<TLAccount>& a, double amount, const Date& date,
                                         const std::shared_ptr<TLCategory>& category, const QString& desc)
    {
        return facade->createWithdrawTransactionForAccount(a, QString(), desc, QString(), a->currencyName(), amount, 1.0, amount, 0, date,
                                                           {category}, {amount}, QString(), {}, QString(), {}, QString());
    }

    // An expense-categories report of January and February, pie or bar.
    std::shared_ptr<CustomReport> categoriesReport(qint64 chartType = 4)
    {
        return facade->createCompareCategoriesReportForUser(user, true, {food, groceries, bakery, rent}, {}, chartType,
                                                            storedValue(ReportDatesPeriod::Custom), day(2025, 1, 1), day(2025, 3, 1), false);
    }

    // Computes in the background, spinning the loop until it is over.
    void compute(const std::shared_ptr<CustomReport>& report)
    {
        report->setState(0);
        facade->calculateDataForReportAsync(report);
        ASSERT_TRUE(ReportBackgroundComputation::waitUntilIdle(20000));
        ASSERT_EQ(report->state(), int(ReportState::PopulateDone));
    }

    // Spins the main loop for a while, or until the condition holds.
    static bool spinUntil(const std::function<bool()>& done, int msec = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < msec)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    static void spin(int msec)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < msec)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Keeps a picture of the widget when TALLORA_SCREENSHOT_DIR names a folder.
    static void saveShot(QWidget* w, const QString& name)
    {
        const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            w->grab().toImage().save(dir + QLatin1Char('/') + name);
    }
    // The text of every page of a PDF, a line feed after each; empty when
    // the bytes are no PDF.
    static QString pdfText(const QByteArray& pdf)
    {
        QPdfDocument document;
        QByteArray bytes = pdf;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
        if (document.status() != QPdfDocument::Status::Ready)
            return {};
        QString text;
        for (int i = 0; i < document.pageCount(); ++i)
            text += document.getAllText(i).text() + QLatin1Char('\n');
        return text;
    }
    // A chart's picture is drawn when it holds more than one colour.
    static bool isDrawn(const QImage& image)
    {
        if (image.isNull())
            return false;
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                if (image.pixel(x, y) != first)
                    return true;
        return false;
    }

    static QStringList rowNames(const reports::ReportTableRows& rows)
    {
        QStringList out;
        for (long r = 0; r < rows.count(); ++r) {
            switch (rows.kindAt(r)) {
            case reports::ReportTableRows::Kind::Chart:
                out << QStringLiteral("<chart>");
                break;
            case reports::ReportTableRows::Kind::Group:
                out << QStringLiteral("G:") + rows.groupAt(r)->groupName;
                break;
            case reports::ReportTableRows::Kind::Transaction:
                out << QStringLiteral("T:") + rows.transactionAt(r)->desc;
                break;
            case reports::ReportTableRows::Kind::Total:
                out << QStringLiteral("<total>");
                break;
            case reports::ReportTableRows::Kind::Other:
                out << QStringLiteral("?");
                break;
            }
        }
        return out;
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<TLAccount> cash, bank;
    std::shared_ptr<TLCategory> food, groceries, bakery, rent, salary;
    std::vector<TransactionFormRequest> forms;
};
