// File > Export through the main window: the account export form computes
// the report of the chosen accounts, the main window exports it, and the
// file is written whole where the save dialog says; only a format that draws
// the chart makes one.
#include "ReportFormsFixture.h"

#include "support/AlertAnswerer.h"

#include "app/reports/ReportViewController.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/forms/ExportAccountsViewController.h"
#include "app/reports/forms/ReportsForms.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraViewController.h"
#include "core/model/TransactionKinds.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

// Web engine views alive in the application: a chart's page, or none.
int webEngineViews()
{
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        n += w->inherits("QWebEngineView") ? 1 : 0;
    return n;
}

} // namespace

TEST_F(ReportFormsFixture, FileExportWritesTheAccountsAndDrawsAChartOnlyForPdf)
{
    testsupport::TransactionEntry().account(checking).amount(12.5).payee(QStringLiteral("Shop")).createWithdraw(*facade);
    // The form runs modally here: its steps run on the real clock, the confirmation is answered.
    TLDelayedPerform::setClock(nullptr);
    AlertAnswerer answerer;
    reports::ReportsForms::registerForms();
    reports::TLReportsViewController::registerInReportsSection();
    const QString folder = testsupport::freshFolder(QStringLiteral("reports-forms-export"));
    const QString target = QDir(folder).filePath(QStringLiteral("accounts"));
    shell::setSavePanelRunner([&](const shell::SavePanelRequest&, std::function<void(bool, const QString&)> done) { done(true, target); });
    struct Case {
        const char* format;
        const char* ext;
        QByteArray head;
        bool chart;
    };
    // CSV first: a process's first export must not be the one that starts the web engine for it.
    const Case cases[] = {
        {"CSV", "csv", QByteArray("\xEF\xBB\xBF" "sep=,"), false},
        {"PDF", "pdf", QByteArray("%PDF"), true},
    };
    auto main = std::make_unique<macTalloraViewController>();
    main->showWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        answerer.seen.clear();
        main->tapExport();
        auto* form = dynamic_cast<reports::ExportAccountsViewController*>(main->exportForm());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->accountsArray().size(), 3u);
        form->setAccountsArray({checking, savings});
        if (c.chart)
            form->tapPDF();
        else
            form->tapCSV();
        form->tapExport();
        const QString file = target + QLatin1Char('.') + QLatin1String(c.ext);
        ASSERT_TRUE(testsupport::spinUntil([&] { return QFile::exists(file); }, 20s));
        ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 5s));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith(c.head)) << bytes.left(40).toStdString();

        // The report was laid out in the real report view, with its rows.
        auto* view = dynamic_cast<reports::ReportViewController*>(main->reportViewController());
        ASSERT_NE(view, nullptr);
        EXPECT_FALSE(view->exportUserData().empty());
        EXPECT_EQ(view->chart() != nullptr, c.chart);
        EXPECT_EQ(webEngineViews() > 0, c.chart) << "the web engine runs only for a chart";
    }
    shell::setSavePanelRunner(nullptr);
    main.reset();
}
