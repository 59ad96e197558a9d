/*
 * Prepares a known set of accounts and rates for a dashboard test and takes everything down again
 * afterwards. SetUp runs start(), which fills the facade and saves it; a test then calls
 * openScreen() and finds its widgets through widgetFor() and shownOrder(), which both read the
 * open screen. After a change that starts searches or queues work, settle() has to run before the
 * result is checked. The screen depends on the facade, so TearDown closes it before the facade
 * stops.
 */
#pragma once
// The dashboard over a real store: the shared facade on fresh folders with
// two USD accounts and one in EUR, exchange rates, and the dashboard screen
// in a window of a chosen size. Helpers count the "Dashboard changed" posts
// on the facade's two centres and let the searches and queued steps settle.
#include "app/dashboard/DashboardWidgets.h"
#include "app/dashboard/TLDashboardLayout.h"
#include "app/dashboard/TLDashboardViewController.h"
#include "app/dashboard/TLDashboardWidget.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/SearchManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/LinkedEntities.h"
#include "core/model/User.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace dashboard_test {

// Counts posts of one event on a centre while it lives.
class EventCounter {
public:
    // The centre keeps a callback that points to this object, so a counter must stay at one
    // address and the centre must outlive it.
    EventCounter(NotificationCenter& centre, const QString& name) : m_centre(centre)
    {
        centre.addObserver(this, name, [this](const Notification& n) {
            ++count;
            objects.push_back(n.object);
        });
    }
    // Without this the centre would go on calling into a destroyed counter.
    ~EventCounter() { m_centre.removeObserver(this); }
    int count = 0;
    std::vector<ObjectPtr> objects;

private:
    NotificationCenter& m_centre;
};

class DashboardFixture : public ::testing::Test {
protected:
    void SetUp() override { start(QStringLiteral("dashboard")); }
    void TearDown() override
    {
        closeScreen();
        testsupport::stopSharedFacade();
    }

    // The rates are installed before the accounts, so the EUR account never exists without a rate.
    // A failed save is fatal, and in SetUp that keeps the test body from running.
    void start(const QString& name)
    {
        facade = testsupport::startSharedFacade(name);
        installRates();
        user = facade->getUser();
        user->appSettings()->setDefaultCurrency(QStringLiteral("USD"));
        checking = account(QStringLiteral("Checking"), QStringLiteral("USD"), 500);
        savings = account(QStringLiteral("Savings"), QStringLiteral("USD"), 1200);
        euros = account(QStringLiteral("Euros"), QStringLiteral("EUR"), -40);
        ASSERT_TRUE(facade->saveData());
    }
    // Writes the converter's own file and then has it load that file, so the tests use fixed rates
    // of 1.0 for USD and 0.5 for EUR.
    void installRates()
    {
        auto* rates = CurrencyConverter::sharedCurrencyConverter();
        QVariantMap dict{{QStringLiteral("USD"), 1.0}, {QStringLiteral("EUR"), 0.5}};
        KeyedArchive::archiveRootObject({{QStringLiteral("currencyDict"), dict}, {QStringLiteral("lastUpdateDate"), KeyedArchive::dateValue(Date::now())}},
                                        rates->filePath());
        rates->loadData();
    }
    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency, double opening)
    {
        return testsupport::AccountEntry().name(name).currency(currency).openingBalance(opening).createCash(*facade, user);
    }

    // The screen in a window whose content area is the given size.
    TLDashboardViewController* openScreen(double width = 1000, double height = 700)
    {
        // Replaces the fixture's window before its screen, so close an open screen before opening
        // another. The returned pointer is valid until closeScreen().
        window = std::make_unique<platform::ui::Window>(Rect(0, 0, width, height));
        screen = std::make_unique<TLDashboardViewController>();
        View* v = screen->view();
        v->setFrame(window->contentView()->bounds());
        v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        window->contentView()->addSubview(v);
        settle();
        return screen.get();
    }
    // Does nothing harmful when no screen is open, so TearDown can call it in any case. The view
    // leaves the window first, then the screen goes, then the window; the short spin lets queued
    // steps run.
    void closeScreen()
    {
        if (screen && screen->isViewLoaded())
            screen->view()->removeFromSuperview();
        screen.reset();
        window.reset();
        testsupport::spinFor(std::chrono::milliseconds(5));
    }
    // Waits for the searches first, at most 5 seconds, and spins the event loop afterwards,
    // because a finished search can still have queued work to deliver.
    void settle()
    {
        if (auto* m = facade->searchThreadsManager())
            m->waitUntilIdle(5000);
        testsupport::spinFor(std::chrono::milliseconds(5));
    }
    // The widget controller shown for the record.
    template <typename T>
    T* widgetFor(const std::shared_ptr<TLDashboard>& d)
    {
        // Gives null when no screen is open, when the record has no frame, or when its widget is
        // not a T.
        TLDashboardWidgetContent* frame = screen ? screen->frameFor(d) : nullptr;
        return frame ? dynamic_cast<T*>(frame->main()) : nullptr;
    }
    // Follows the order of the layout's subviews and leaves out other views and frames without a
    // widget. It needs an open screen.
    std::vector<std::shared_ptr<TLDashboard>> shownOrder() const
    {
        std::vector<std::shared_ptr<TLDashboard>> out;
        for (View* v : screen->layout()->subviews())
            if (auto* f = qobject_cast<TLDashboardWidgetContent*>(v); f && f->main())
                out.push_back(f->main()->dashboard());
        return out;
    }
    void saveShot(View* v, const QString& name)
    {
        // Does nothing unless the variable names a folder; once it does, a picture that cannot be
        // saved fails the test.
        const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            ASSERT_TRUE(v->grab().save(QDir(dir).filePath(name)));
        }
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<TLAccount> checking, savings, euros;
    std::unique_ptr<platform::ui::Window> window;
    // Declared after the window, so it is also destroyed before it.
    std::unique_ptr<TLDashboardViewController> screen;
};

} // namespace dashboard_test
