// The wizard's road through real files: the page order and the date rule,
// the final import with its counts, a second import of the same file that
// needs no choices, cancels that leave the book as it was, and files that
// cannot be read.
#include "ImportWizardFixture.h"

#include "app/import/ImportAccountsLinkViewController.h"
#include "app/import/ImportCategoriesLinkViewController.h"
#include "app/import/ImportCategoriesPayeeLinkViewController.h"
#include "app/import/ImportDateFormatSelectViewController.h"
#include "app/import/ImportPayeesLinkViewController.h"
#include "app/import/ImportTransactionsDuplicatesViewController.h"
#include "app/import/MatchCSVViewController.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "platform/ui/Controls.h"
#include "support/StoreChecks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

using State = ImportWizardViewController::State;

// These tests press Next or send keys to a wizard opened on a file and then compare its state, its
// top page and the stored book with what is expected. Loading and committing go on in the
// background, so a test waits with waitClosed or spinUntil before it reads a result. The state
// runs from Loading through Pages and Importing to Closed, with Cancelling in between when a
// commit is interrupted. Nothing is stored before the commit, so leaving at an earlier point needs
// no undoing, while a cancelled commit must take back what it has written.
class WizardRoadTest : public ImportWizardFixture {};

// Which page each kind of file starts on.
TEST_F(WizardRoadTest, FirstPageFollowsTheImporterAndTheDateRule)
{
    account(QStringLiteral("Checking"));
    struct Case {
        const char* name;
        QString path;
        ImportWizardPage first;
    };
    // The date page appears only when the file's dates can be read in more than one way. Formats
    // that fix their dates pass over it, and so does a QIF file with a single readable format.
    const Case cases[] = {
        {"QIF, one readable date format", fixture(QStringLiteral("bank.qif")), ImportWizardPage::AccountsLink},
        {"QIF, day and month interchangeable", fixture(QStringLiteral("ambiguous_dates.qif")), ImportWizardPage::DateFormat},
        {"OFX, dates fixed by the format", coreFixture(QStringLiteral("checking_16.ofx")), ImportWizardPage::AccountsLink},
        {"MT940, dates fixed by the format", coreFixture(QStringLiteral("statement.mt940")), ImportWizardPage::AccountsLink},
        {"CSV, columns first", fixture(QStringLiteral("statement.csv")), ImportWizardPage::MatchCSV},
    };
    for (const Case& c : cases) {
        ImportWizardViewController* w = open(c.path);
        // The case name goes into each message, since a failed assertion here ends the whole loop.
        ASSERT_EQ(w->state(), State::Pages) << c.name;
        ASSERT_NE(w->topPage(), nullptr) << c.name;
        EXPECT_EQ(w->topPage()->pageKind(), c.first) << c.name;
        // The first page's previous-step button cancels.
        EXPECT_EQ(w->topPage()->prevStepButton()->title(), LSTR(QStringLiteral("BTN_CANCEL"))) << c.name;
    }
}

TEST_F(WizardRoadTest, QifWalksItsPagesAndImportsWithCounts)
{
    auto checking = account(QStringLiteral("Checking"));
    ImportWizardViewController* w = open(fixture(QStringLiteral("bank.qif")));
    auto* accounts = page<ImportAccountsLinkViewController>(w);
    ASSERT_NE(accounts, nullptr);
    // One user account and one file account: linked before Next.
    ASSERT_EQ(w->importer()->linkedAccountsArray().size(), 1u);
    EXPECT_EQ(w->importer()->linkedAccountsArray()[0], std::static_pointer_cast<Object>(checking));

    auto* categories = dynamic_cast<ImportCategoriesLinkViewController*>(next(w));
    ASSERT_NE(categories, nullptr);
    EXPECT_EQ(categories->prevStepButton()->title(), LSTR(QStringLiteral("BTN_PREVIOUS")));
    for (const auto& entry : categories->linkedCategoriesArray())
        EXPECT_TRUE(import_links::isNumberOne(entry));  // a first import creates them

    auto* payees = dynamic_cast<ImportPayeesLinkViewController*>(next(w));
    ASSERT_NE(payees, nullptr);
    const QStringList names = payees->importPayeesLinkTableView()->importPayeesArray();
    const auto& links = payees->linkedPayeesArray();
    ASSERT_EQ(size_t(names.size()), links.size());
    // A none-name starts at 0, no payee, and the others at 1, create. std::get throws if an entry
    // holds a text or a payee instead, which fails the test as well.
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(std::get<qint64>(links[size_t(i)]), names.at(i) == QLatin1String("None") ? 0 : 1) << names.at(i).toStdString();

    // The file has categories: no payee-to-category page, no duplicates: the import runs.
    next(w);
    // The import goes on after next() returns, so the counts below can be read only once the
    // wizard has closed.
    EXPECT_TRUE(waitClosed(w));
    ASSERT_EQ(alertTexts.size(), 1);
    EXPECT_TRUE(alertTexts.front().startsWith(LSTR(QStringLiteral("ALERT_IMPORT_SUCCESSFULL"))));
    EXPECT_TRUE(alertTexts.front().contains(QStringLiteral("3 created, 0 skipped, 0 dropped, 0 failed"))) << alertTexts.front().toStdString();
    EXPECT_EQ(checking->transactionsHistory<Transaction>().size(), 3u);
    // Compares the stored balances with ones computed afresh from the transactions, which catches
    // an import that adds records without updating the account.
    testsupport::expectBalancesMatchRecompute({checking});
    EXPECT_NE(facade->fetchPayeeWithName(QStringLiteral("Grocer Mart"), user), nullptr);
    EXPECT_EQ(facade->fetchPayeeWithName(QStringLiteral("None"), user), nullptr);

    // The same file again: every choice is made already, and the pairs are found.
    alertTexts.clear();
    ImportWizardViewController* again = open(fixture(QStringLiteral("bank.qif")));
    auto* accounts2 = page<ImportAccountsLinkViewController>(again);
    ASSERT_NE(accounts2, nullptr);
    auto* categories2 = dynamic_cast<ImportCategoriesLinkViewController*>(next(again));
    ASSERT_NE(categories2, nullptr);
    // The first import created these categories, so the entries now hold objects where they held
    // the number 1 before.
    for (const auto& entry : categories2->linkedCategoriesArray())
        EXPECT_NE(import_links::objectOf<TLCategory>(entry), nullptr);
    auto* payees2 = dynamic_cast<ImportPayeesLinkViewController*>(next(again));
    ASSERT_NE(payees2, nullptr);
    const QStringList names2 = payees2->importPayeesLinkTableView()->importPayeesArray();
    for (qsizetype i = 0; i < names2.size(); ++i) {
        const auto& entry = payees2->linkedPayeesArray()[size_t(i)];
        if (names2.at(i) == QLatin1String("None"))
            EXPECT_EQ(std::get<qint64>(entry), 0);
        else
            EXPECT_EQ(import_links::textOf(entry), names2.at(i));
    }
    // This page did not come up the first time; it appears now because the stored transactions are
    // twins of the file's.
    auto* duplicates = dynamic_cast<ImportTransactionsDuplicatesViewController*>(next(again));
    ASSERT_NE(duplicates, nullptr);
    EXPECT_EQ(duplicates->nextStepButton()->title(), LSTR(QStringLiteral("BTN_DONE")));
    next(again);
    EXPECT_TRUE(waitClosed(again));
    // Done without changes: nothing imported twice, every twin cleared and reconciled.
    const auto stored = checking->transactionsHistory<Transaction>();
    EXPECT_EQ(stored.size(), 3u);
    for (const auto& t : stored)
        EXPECT_TRUE(t->reconciled());
    ASSERT_EQ(alertTexts.size(), 1);
    // The three twins count as skipped although their stored partners were changed.
    EXPECT_TRUE(alertTexts.front().contains(QStringLiteral("0 created, 3 skipped"))) << alertTexts.front().toStdString();
}

TEST_F(WizardRoadTest, BackOnTheFirstPageClosesAndLaterKeepsTheChoices)
{
    account(QStringLiteral("Checking"));
    ImportWizardViewController* w = open(fixture(QStringLiteral("bank.qif")));
    auto* categories = dynamic_cast<ImportCategoriesLinkViewController*>(next(w));
    ASSERT_NE(categories, nullptr);
    // The file's categories start at 1 in an empty book, so setting 0 makes a kept choice
    // different from a fresh proposal.
    categories->importCategoriesLinkTableView()->importCategoriesLinkTableViewCell(nullptr, qint32(0),
                                                                                   w->importer()->categoriesArray().front());
    next(w);
    // Escape goes back to the categories page, which kept its choice.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(w->processKeyPressing(&escape));
    // The same page object must be back on top, not a new one built from the importer.
    ASSERT_EQ(w->topPage(), categories);
    EXPECT_EQ(std::get<qint64>(categories->linkedCategoriesArray().front()), 0);
    EXPECT_TRUE(w->processKeyPressing(&escape));
    EXPECT_EQ(w->topPage()->pageKind(), ImportWizardPage::AccountsLink);
    EXPECT_TRUE(w->processKeyPressing(&escape));
    EXPECT_EQ(w->state(), State::Closed);
    // Choices made on the pages live in the wizard alone; no transaction is stored until the
    // commit.
    EXPECT_EQ(storedCount(QStringLiteral("Transaction")), 0);
}

// Tab walks each page's own controls before its bar, starting at the first
// control, and comes round; Shift+Tab walks back.
TEST_F(WizardRoadTest, TabWalksThePageBeforeItsBar)
{
    account(QStringLiteral("Checking"));
    struct Case {
        const char* name;
        QString path;
        int nexts;  // pages passed before the one walked
        int barStops;
        bool nextGoesOn;  // false: the page still wants its choices
    };
    // barStops is the number of buttons in the bar that Tab can reach: two on a first page and
    // three on a later one.
    const Case cases[] = {
        {"accounts, the first page", fixture(QStringLiteral("bank.qif")), 0, 2, true},
        {"categories, a later page", fixture(QStringLiteral("bank.qif")), 1, 3, true},
        {"CSV columns", fixture(QStringLiteral("statement.csv")), 0, 2, false},
    };
    // Sends the key straight to the wizard and returns whether the wizard handled it.
    auto press = [](ImportWizardViewController* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return w->processKeyPressing(&event);
    };
    for (const Case& c : cases) {
        ImportWizardViewController* w = open(c.path);
        for (int i = 0; i < c.nexts; ++i)
            next(w);
        ImportWizardPageViewController* p = w->topPage();
        ASSERT_NE(p, nullptr) << c.name;
        QWidget* top = w->view();
        top->show();
        top->activateWindow();
        // Focus can be followed reliably only in the active window, and activation takes a few
        // turns of the event loop.
        ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::activeWindow() == top; })) << c.name;
        // The window put its first button in focus; the page, as it appears, takes it off.
        p->viewWillAppear(false);
        testsupport::spinFor(std::chrono::milliseconds(20));
        const QList<QWidget*> loop = p->keyViewLoop();
        // The loop must be longer than the bar, or the check of the page's own controls below
        // would have nothing to look at.
        ASSERT_GT(loop.size(), c.barStops) << c.name;
        EXPECT_EQ(loop.back(), static_cast<QWidget*>(p->nextStepButton()->qtButton())) << c.name;
        // The bar's buttons are the last barStops entries, so everything before them has to lie
        // inside the page and outside those buttons.
        for (qsizetype i = 0; i < loop.size() - c.barStops; ++i)
            EXPECT_TRUE(p->view()->isAncestorOf(loop[i]) && !p->nextStepButton()->isAncestorOf(loop[i]) &&
                        !p->prevStepButton()->isAncestorOf(loop[i]) && !p->cancelButton()->isAncestorOf(loop[i]))
                << c.name << " stop " << i;

        ASSERT_TRUE(press(w, Qt::Key_Tab)) << c.name;
        EXPECT_EQ(top->focusWidget(), loop.front()) << c.name;
        // The first Tab has put the focus on stop 0. With five stops the steps then reach 1, 2, 3,
        // 4 and 0 again, so the loop ends on the first control and the Shift+Tab after it has to
        // wrap back to the last.
        for (qsizetype i = 1; i <= loop.size(); ++i) {
            press(w, Qt::Key_Tab);
            EXPECT_EQ(top->focusWidget(), loop[i % loop.size()]) << c.name << " step " << i;
        }
        press(w, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(top->focusWidget(), loop.back()) << c.name;
        // Return is still Next with a control in focus.
        const ImportWizardPageViewController* before = w->topPage();
        EXPECT_TRUE(press(w, Qt::Key_Return)) << c.name;
        // The CSV page handles the key too, but whether it moves on depends on its columns, so
        // nothing is asserted for it.
        if (c.nextGoesOn) {
            EXPECT_NE(w->topPage(), before) << c.name;
        }
        // Hidden so that the window of the next case can become the active one.
        top->hide();
    }
}

TEST_F(WizardRoadTest, ReturnIsNextAndTheProgressBarFollowsTheCommit)
{
    account(QStringLiteral("Checking"));
    ImportWizardViewController* w = open(fixture(QStringLiteral("bank.qif")));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(w->processKeyPressing(&enter));
    EXPECT_EQ(w->topPage()->pageKind(), ImportWizardPage::CategoriesLink);
    // The progress callback is called directly, without an import running: 5 of 10 records put the
    // bar at 0.5.
    w->financeDataImporterProgress(5, 10);
    EXPECT_DOUBLE_EQ(w->progressView()->doubleValue(), 0.5);
}

TEST_F(WizardRoadTest, UnreadableFilesGiveTheirAlertAndWriteNothing)
{
    account(QStringLiteral("Checking"));
    const QString before = storeDump();
    // Three ways to fail: broken content, an unknown file type and a path with no file. For the
    // last one ".gone" is added to the path of a file that was written, so the folder exists and
    // the file does not.
    for (const QString& path : {fixture(QStringLiteral("broken.qif")), writeFile(QStringLiteral("notes.xyz"), "hello"),
                                writeFile(QStringLiteral("missing.qif"), QByteArray()) + QStringLiteral(".gone")}) {
        alerts.clear();
        ImportWizardViewController* w = open(path);
        // The alert may arrive after open() returns. If none comes, the wait ends and the
        // comparison below fails.
        testsupport::spinUntil([&] { return !alerts.isEmpty(); });
        EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_TITLE_IMPORT_FAILED")}) << path.toStdString();
        EXPECT_EQ(w->state(), State::Closed) << path.toStdString();
        EXPECT_EQ(w->topPage(), nullptr);
    }
    EXPECT_EQ(storeDump(), before);
}

TEST_F(WizardRoadTest, CancelWhileLoadingClosesAtOnceAndShowsNoPage)
{
    account(QStringLiteral("Checking"));
    // Built by hand because open() returns with the loading already over, and this test has to
    // cancel before that.
    wizards.push_back(ImportWizardViewController::createToImportFileAtURL(QUrl::fromLocalFile(fixture(QStringLiteral("bank.qif")))));
    ImportWizardViewController* w = wizards.back().get();
    w->view();
    ASSERT_EQ(w->state(), State::Loading);
    w->tapCancel();
    EXPECT_EQ(w->state(), State::Closed);
    // A shared pointer of its own keeps the importer alive after the wizard is destroyed; w must
    // not be used after wizards.clear().
    auto importer = w->importer();
    wizards.clear();
    // Gives a late callback from the loader the chance to arrive, which would show up as an alert
    // or a stored transaction.
    testsupport::spinFor(std::chrono::milliseconds(50));
    clock->advance(1);
    // The loader ended on its own thread; nothing reached the closed wizard.
    EXPECT_TRUE(testsupport::spinUntil([] { return ImportWizardViewController::cancelledLoadersStillRunning() == 0; }));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(storedCount(QStringLiteral("Transaction")), 0);
}

// A statement of n records, all in one account.
static QByteArray largeQif(int n)
{
    QByteArray out = "!Type:Bank\n";
    // Months run from 1 to 12 and days from 13 to 27, so each date exists and has one reading. For
    // i = 14 the record is 03/27/2023, -15.25, Shop 0. The L line gives a category, which keeps
    // the payee-to-category page away.
    for (int i = 0; i < n; ++i)
        out += QStringLiteral("D%1/%2/2023\nT-%3.25\nPShop %4\nLGroceries\n^\n")
                   .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                   .arg(13 + i % 15)
                   .arg(1 + i % 90)
                   .arg(i % 7)
                   .toUtf8();
    return out;
}

TEST_F(WizardRoadTest, CancelDuringTheCommitLeavesTheBookAsItWas)
{
    auto checking = account(QStringLiteral("Checking"));
    // The new account has to be in the store before the dump is taken, or saving it later would
    // look like a change left by the import.
    facade->saveData();
    const QString before = storeDump();
    ImportWizardViewController* w = open(writeFile(QStringLiteral("large.qif"), largeQif(3000)));
    ASSERT_EQ(w->state(), State::Pages);
    // Slows the commit down so that the cancel falls between two batches and not after the last
    // one.
    w->importer()->setPauseBetweenBatches(0.02);
    // Presses Next until the commit starts. The limit of six ends the loop if a page refuses to go
    // on, and the assertion below then reports it.
    for (int i = 0; i < 6 && w->state() == State::Pages; ++i)
        next(w);
    ASSERT_EQ(w->state(), State::Importing);
    // Some batches are in when the user cancels.
    ASSERT_TRUE(testsupport::spinUntil([&] { return w->progressView()->doubleValue() > 0.1; }));
    w->tapCancel();
    // Cancelling is a state of its own because the batches already written must be taken back
    // first. The button is disabled meanwhile, so that a second cancel cannot interfere.
    EXPECT_EQ(w->state(), State::Cancelling);
    EXPECT_EQ(w->titleLabel()->stringValue(), LSTR(QStringLiteral("LBL_IMPORT_CANCELLING")));
    EXPECT_FALSE(w->cancelButton()->isEnabled());
    ASSERT_TRUE(waitClosed(w));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(checking->transactionsHistory<Transaction>().size(), 0u);
    testsupport::expectBalancesMatchRecompute({checking});
    // Comparing whole dumps also covers the category and the payees the import would have created,
    // not just its transactions.
    EXPECT_EQ(storeDump(), before);
}
