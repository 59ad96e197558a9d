// The wizard as a driver: the ten rows of the type page, the kinds that lead
// to the form or to the bank-connection stand-in (with the internet check),
// Back to the type page, editing without a type page, the delete question,
// and a cancel that leaves nothing in the store.
#include "WizardFixture.h"

#include "app/onlinebanking/SelectOnlineBankDataProviderVC.h"
#include "app/shell/SideBarForms.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLNavigationController.h"
#include "support/NavigationWait.h"
#include "platform/foundation/Configuration.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

// Tests start from newWizard(), pick rows of the type page and look at the page then on top. Some
// also change the internet probe and the configured hosts, which outlive a single test, so
// TearDown() resets them.
class WizardFlowTest : public WizardFixture {
protected:
    void TearDown() override
    {
        // These settings belong to the whole process; left in place, they would decide the
        // internet check of later tests.
        TalloraManager::setInternetProbe(nullptr);
        platform::setConfigurationValue(QStringLiteral("ReachabilityHost"), std::nullopt);
        platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), std::nullopt);
        WizardFixture::TearDown();
    }
    SelectAccountTypeViewController* typeList(CreateAccountWizardViewController* w)
    {
        auto* page = dynamic_cast<SelectAccountTypeWizardPageViewController*>(w->topPage());
        // Null means that another page, such as a form, is on top, so the result also tells
        // whether the type page is showing.
        return page ? page->tableView() : nullptr;
    }
    // Chooses a row and waits for the kind to reach the wizard and the slide to end.
    void choose(CreateAccountWizardViewController* w, long row, TLViewController* before)
    {
        // The wizard must be on its type page here, as the list is used without a null check. The
        // page passed as before must be the one showing now, because the wait ends when the top
        // page differs from it.
        typeList(w)->selectRow(row);
        testsupport::spinUntil([&] { return w->topPage() != before; }, 6s);
        // The new page is on top before its slide has ended, and a further step taken during the
        // slide could be disturbed. A wait that runs out is not reported here; callers notice it
        // when they cast the top page.
        testsupport::settles(*w->navController());
    }
};

TEST_F(WizardFlowTest, TypePageListsTheKindsUnderTwoHeaders)
{
    const auto& rows = accountTypeRows();
    // The loop below indexes a fixed table of ten kinds, so a different number of rows has to stop
    // the test first.
    ASSERT_EQ(rows.size(), 10u);
    const std::optional<AccountKind> kinds[] = {std::nullopt,        AccountKind::OnlineBank, AccountKind::PayPal,    std::nullopt,
                                                AccountKind::Cheque, AccountKind::CreditCard, AccountKind::Savings,   AccountKind::Loan,
                                                AccountKind::Cash,   AccountKind::Investment};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].kind, kinds[i]) << i;
        // A row is a header exactly when it has no kind, which is true of rows 0 and 3.
        EXPECT_EQ(rows[i].header, !kinds[i].has_value()) << i;
    }
    auto* w = newWizard();
    SelectAccountTypeViewController* list = typeList(w);
    ASSERT_NE(list, nullptr);
    // Row 0 is a header and row 4 a kind, so the two heights differ.
    EXPECT_EQ(list->tableViewHeightForRowAtIndexPath(nullptr, IndexPath{0}), 40);
    EXPECT_EQ(list->tableViewHeightForRowAtIndexPath(nullptr, IndexPath{4}), 75);
    EXPECT_EQ(list->identifierForRow(0), QStringLiteral("CellSelect"));
    // A header does nothing.
    TLViewController* top = w->topPage();
    list->selectRow(3);
    // There is no event to wait for when nothing should happen, so a short fixed time gives a
    // wrong page change the chance to show.
    testsupport::spinFor(200ms);
    EXPECT_EQ(w->topPage(), top);
}

TEST_F(WizardFlowTest, TheKeyboardCursorRowIsHighlightedAndReturnChoosesIt)
{
    auto* w = newWizard();
    TLViewController* typePage = w->topPage();
    SelectAccountTypeViewController* list = typeList(w);
    ASSERT_NE(list, nullptr);
    TLDynamicTableView* table = list->tableView();
    // The list hears the keys of the window that shows it.
    platform::ui::Window window(Rect(0, 0, 760, 560), platform::ui::Window::Titled, platform::ui::Window::Kind::Panel);
    // The wizard's view is only lent to this window and is taken out again at the end of the test.
    window.setContentView(w->view());
    window.makeKeyAndOrderFront();
    QApplication::setActiveWindow(window.widget());
    table->setFocus();
    // Key clicks count only once the table has the focus, which may arrive some events after it is
    // asked for.
    ASSERT_TRUE(testsupport::spinUntil([&] { return QApplication::focusWidget() == table; }));
    // Only the cursor row shows the highlight, after every step.
    for (int step = 1; step <= 2; ++step) {
        QTest::keyClick(table, Qt::Key_Down);
        testsupport::spinFor(20ms);
        const long cursor = list->selectedKeyboardRow();
        ASSERT_GE(cursor, 0) << step;
        for (View* v : table->visibleCells()) {
            auto* cell = dynamic_cast<SelectAccountTypeViewCell*>(v);
            ASSERT_NE(cell, nullptr);
            // In these cells accountType() holds the row number, which is why it is compared with
            // the cursor row. The check works both ways: the cursor row is lit and the other
            // visible rows are not.
            EXPECT_EQ(cell->showsKeyboardHighlight(), cell->accountType() == cursor) << "step " << step << ", row " << cell->accountType();
        }
        // The loop above would also pass if the cursor's cell were not among the visible ones, so
        // that cell is fetched and checked by itself.
        auto* under = dynamic_cast<SelectAccountTypeViewCell*>(table->cellForRowAtIndex(cursor));
        ASSERT_NE(under, nullptr) << step;
        EXPECT_TRUE(under->showsKeyboardHighlight()) << step;
    }
    const std::optional<AccountKind> wanted = accountTypeRows()[size_t(list->selectedKeyboardRow())].kind;
    // The cursor must rest on a kind, not on a header, or Return would have nothing to choose.
    ASSERT_TRUE(wanted.has_value());
    QTest::keyClick(table, Qt::Key_Return);
    testsupport::spinUntil([&] { return w->topPage() != typePage; }, 6s);
    // Online kinds lead to a page other than the form, so the kind is compared only when a form
    // has opened.
    if (auto* form = dynamic_cast<CreateAccountWizardPage1ViewController*>(w->topPage())) {
        EXPECT_EQ(form->accountClass(), *wanted);
    }
    // The window is local and dies before the fixture destroys the wizard. A Qt parent deletes its
    // children, so the view has to leave the window first.
    w->view()->removeFromSuperview();
    w->view()->setParent(nullptr);
}

TEST_F(WizardFlowTest, AKindPushesItsFormAndBackReturnsToTheTypes)
{
    auto* w = newWizard();
    TLViewController* typePage = w->topPage();
    // Row 7 is the loan and row 8, used further down, is cash.
    choose(w, 7, typePage);
    auto* loanForm = dynamic_cast<CreateAccountWizardPage1ViewController*>(w->topPage());
    ASSERT_NE(loanForm, nullptr);
    EXPECT_EQ(loanForm->accountClass(), AccountKind::Loan);
    EXPECT_FALSE(loanForm->backButton()->hidden());
    loanForm->changePageTo(1);
    // Back has two levels: from the form's second page it returns to its first with the same form
    // on top, and only from the first page does it leave the form.
    loanForm->tapBack();
    EXPECT_EQ(loanForm->currentPage(), 0);
    EXPECT_EQ(w->topPage(), loanForm);
    loanForm->tapBack();
    // Both conditions are needed: the type page can be on top again while the slide is still
    // running, and the next choice must not start during it.
    EXPECT_TRUE(testsupport::spinUntil([&] { return w->topPage() == typePage && !w->navController()->transitionView(); }));
    choose(w, 8, typePage);
    auto* cashForm = dynamic_cast<CreateAccountWizardPage1ViewController*>(w->topPage());
    ASSERT_NE(cashForm, nullptr);
    EXPECT_NE(cashForm, loanForm);
    EXPECT_EQ(cashForm->accountClass(), AccountKind::Cash);
}

TEST_F(WizardFlowTest, OnlineKindsNeedTheInternet)
{
    struct Case {
        const char* name;
        long row;
        bool online;
        const char* filter;
        bool searchHidden;
    };
    // Rows 1 and 2 are the generic bank and PayPal. PayPal comes with a preset filter and no
    // search field, and the offline case repeats row 1, so only the connection differs from the
    // first case.
    const Case cases[] = {{"generic bank", 1, true, "", false}, {"PayPal", 2, true, "PayPal", true}, {"offline", 1, false, "", false}};
    for (const Case& c : cases) {
        // The facade's own probe, asking the configured host: here 127.0.0.1 or none.
        TalloraManager::setInternetProbe(nullptr);
        platform::setConfigurationValue(QStringLiteral("ReachabilityHost"), c.online ? QStringLiteral("127.0.0.1") : QString());
        platform::setConfigurationValue(QStringLiteral("SyncServiceAPIHost"), QString());
        // An alert left from an earlier case would end the wait below at once.
        alerts.clear();
        auto* w = newWizard();
        TLViewController* typePage = w->topPage();
        typeList(w)->selectRow(c.row);
        // Either outcome ends the wait: a new page when online, an alert when offline.
        testsupport::spinUntil([&] { return w->topPage() != typePage || !alerts.isEmpty(); }, 8s);
        testsupport::settles(*w->navController());
        auto* list = dynamic_cast<SelectOnlineBankDataProviderVC*>(w->topPage());
        if (!c.online) {
            EXPECT_EQ(list, nullptr) << c.name;
            // Offline, the wizard must stay on the type page, so the user can still choose an
            // account kind that needs no connection.
            EXPECT_EQ(w->topPage(), typePage) << c.name;
            EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_NEED_INTERNET_FOR_THIS_FEATURE"))) << c.name;
            continue;
        }
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(list->filter(), QString::fromLatin1(c.filter)) << c.name;
        EXPECT_EQ(list->isSearchFieldDisabled(), c.searchHidden) << c.name;
        EXPECT_EQ(list->delegate(), w) << c.name;
    }
}

TEST_F(WizardFlowTest, EditingOpensTheFormAloneAndTheDeleteQuestionCanBeCancelled)
{
    auto wallet = cash(QStringLiteral("Wallet"));
    // Built by hand because newWizard() would open the creation sheet with its type page.
    wizards.push_back(std::make_unique<CreateAccountWizardViewController>());
    auto* w = wizards.back().get();
    w->openAccountEditSheetForAccount(wallet);
    auto* f = dynamic_cast<CreateAccountWizardPage1ViewController*>(w->topPage());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isEditMode());
    EXPECT_TRUE(f->backButton()->hidden());
    EXPECT_FALSE(f->deleteAccountButton()->hidden());
    // Zero answers the question with cancel, after which the wizard stays open, the account
    // remains and Done can be pressed again. The same tap with answer 1 deletes the account and
    // closes the wizard.
    answer = 0;
    f->tapDeleteAccount();
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_SURE_YOU_WANT_TO_DELETE_ACCOUNTNAME_ACCOUNT")));
    EXPECT_FALSE(w->isClosed());
    EXPECT_EQ(accountCount(), 1u);
    EXPECT_TRUE(f->doneButton()->isEnabled());
    answer = 1;
    f->tapDeleteAccount();
    EXPECT_TRUE(w->isClosed());
    EXPECT_EQ(accountCount(), 0u);
}

TEST_F(WizardFlowTest, CancelLeavesNothingInTheStore)
{
    // The counts before the wizard opens are the measure for the end, so the test does not assume
    // an empty store.
    const qint64 cards = storedCount(QStringLiteral("CreditCard"));
    const qint64 items = storedCount(QStringLiteral("PaymentPlanItem"));
    auto* w = newWizard();
    choose(w, 5, w->topPage());
    auto* f = dynamic_cast<CreateAccountWizardPage1ViewController*>(w->topPage());
    ASSERT_NE(f, nullptr);
    type(f->nameField(), QStringLiteral("Visa"));
    f->tapAddCreditCardButton();
    ASSERT_NE(f->createCreditCardController(), nullptr);
    f->createCreditCardController()->numberTextField()->setStringValue(QStringLiteral("4000-1234-5678-9010"));
    f->createCreditCardController()->ccvCodeTextField()->setStringValue(QStringLiteral("321"));
    f->createCreditCardController()->tapDone();
    // The new card is in the store's context before any account exists. Without this check the
    // count after the cancel would prove nothing.
    EXPECT_EQ(storedCount(QStringLiteral("CreditCard")), cards + 1);
    // The wizard closes through the form's cancel.
    w->accountCreationDidCanceled();
    EXPECT_TRUE(w->isClosed());
    EXPECT_EQ(storedCount(QStringLiteral("CreditCard")), cards);
    EXPECT_EQ(storedCount(QStringLiteral("PaymentPlanItem")), items);
    EXPECT_EQ(accountCount(), 0u);
    // The card must not linger as an inserted object either, or the next save would write it.
    EXPECT_EQ(unsavedCount(QStringLiteral("CreditCard")), 0);
}

TEST_F(WizardFlowTest, TheSideBarOpensTheWizardByItsClassName)
{
    CreateAccountWizardViewController::registerSideBarForm();
    ASSERT_TRUE(SideBarForms::hasFactory(CreateAccountWizardViewController::sideBarFormName()));
    auto wallet = cash(QStringLiteral("Wallet"));
    platform::ui::Window main(platform::ui::Rect(0, 0, 900, 700));
    struct Case {
        const char* name;
        bool edit;
    };
    for (const Case c : {Case{"new account", false}, Case{"edit", true}}) {
        // Fresh for each case, so a value seen in the first cannot satisfy the wait of the second.
        int depthSeen = 0;
        QString topClass;
        // Once the wizard's window runs, its page answers Escape (cancel) and it closes.
        QTimer poll;
        poll.setInterval(50);
        // The timer keeps firing inside the modal session's own event loop, which is how the test
        // can act while the wizard runs. The timer is local to the case, so the connection ends
        // before the captured variables do.
        QObject::connect(&poll, &QTimer::timeout, qApp, [&] {
            platform::ui::Window* w = platform::ui::Application::shared()->modalWindow();
            auto* wc = w ? qobject_cast<TLModalWindowController*>(w->windowController()) : nullptr;
            auto* wizard = wc ? dynamic_cast<CreateAccountWizardViewController*>(wc->childController()) : nullptr;
            // Until the window, its controller and the first page are all there, the tick does
            // nothing and the next one tries again.
            if (!wizard || !wizard->topPage())
                return;
            // Stopped before Escape is sent, so that no further tick can act on a wizard that is
            // closing. The depth and the class name are also taken first, as the page may be gone
            // afterwards.
            poll.stop();
            depthSeen = platform::ui::Application::shared()->modalDepth();
            topClass = QString::fromLatin1(wizard->topPage()->metaObject()->className());
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            EXPECT_TRUE(wizard->processKeyPressing(&esc)) << c.name;
        });
        poll.start();
        // Never left waiting: a session still open after 4 s is ended (and the test fails below).
        QTimer::singleShot(4000, qApp, [] {
            while (platform::ui::Application::shared()->modalDepth() > 0 && platform::ui::Application::shared()->modalWindow()) {
                platform::ui::Application::shared()->abortModal();
                break;
            }
        });
        // Passing an account uses the form that takes an object, which opens the wizard for
        // editing; without one it starts a new account.
        QWidget* form = c.edit ? SideBarForms::create(CreateAccountWizardViewController::sideBarFormName(), main.widget(), wallet)
                               : SideBarForms::create(CreateAccountWizardViewController::sideBarFormName(), main.widget());
        ASSERT_NE(form, nullptr) << c.name;
        // Done only when the page was seen and the modal session has ended. The limit of 5 s lies
        // beyond the 4 s after which a stuck session is aborted.
        ASSERT_TRUE(testsupport::spinUntil([&] { return depthSeen > 0 && platform::ui::Application::shared()->modalDepth() == 0; }, 5s))
            << c.name;
        EXPECT_EQ(topClass, c.edit ? QStringLiteral("CreateAccountWizardPage1ViewController")
                                   : QStringLiteral("SelectAccountTypeWizardPageViewController"))
            << c.name;
    }
    // Only Wallet is left: Escape neither created an account nor deleted the one being edited.
    EXPECT_EQ(accountCount(), 1u);
    // The factories are shared by the process, so both kinds, with and without an object, are
    // cleared for later tests.
    SideBarForms::registerFactory(CreateAccountWizardViewController::sideBarFormName(), nullptr);
    SideBarForms::registerObjectFactory(CreateAccountWizardViewController::sideBarFormName(), nullptr);
}
