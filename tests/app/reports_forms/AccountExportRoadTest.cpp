// File > Export through the main window: the account export form computes
// the report of the chosen accounts, the main window exports it, and the
// CSV file is written whole where the save dialog says.
#include "ReportFormsFixture.h"

#include "support/AlertAnswerer.h"

#include "app/reports/forms/ExportAccountsViewController.h"
#include "app/reports/forms/ReportsForms.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraViewController.h"
#include "core/model/TransactionKinds.h"

#include <QDir>
#include <QFile>

TEST_F(ReportFormsFixture, FileExportWritesTheAccountsToCsv)
{
    testsupport::TransactionEntry().account(checking).amount(12.5).payee(QStringLiteral("Shop")).createWithdraw(*facade);
    // The form runs modally here: its steps run on the real clock, the confirmation is answered.
    TLDelayedPerform::setClock(nullptr);
    AlertAnswerer answerer;
    reports::ReportsForms::registerForms();
    const QString folder = testsupport::freshFolder(QStringLiteral("reports-forms-export"));
    const QString target = QDir(folder).filePath(QStringLiteral("accounts"));
    shell::setSavePanelRunner([&](const shell::SavePanelRequest&, std::function<void(bool, const QString&)> done) { done(true, target); });
    auto main = std::make_unique<macTalloraViewController>();
    main->showWindow();
    main->tapExport();
    auto* form = dynamic_cast<reports::ExportAccountsViewController*>(main->exportForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->accountsArray().size(), 3u);
    form->setAccountsArray({checking, savings});
    form->tapExport();
    ASSERT_TRUE(testsupport::spinUntil([&] { return QFile::exists(target + QStringLiteral(".csv")); }, 20s));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !answerer.seen.empty(); }, 5s));
    QFile f(target + QStringLiteral(".csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF" "sep=,")) << bytes.left(40).toStdString();
    shell::setSavePanelRunner(nullptr);
    main.reset();
}
