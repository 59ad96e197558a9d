#pragma once
// The reports section over a real store: a shared facade on fresh folders,
// a small book (two accounts, nested expense categories, an income) and
// reports made through the facade and computed in the engine's background
// job. Transaction forms are recorded instead of shown.
#include "app/accounts/AccountsHooks.h"
#include "app/reports/ReportTables.h"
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
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QPdfDocument>
#include <QImage>
#include <QWidget>
#include <QElapsedTimer>
#include <gtest/gtest.h>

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
