/*
 * Builds a paged strip of report charts and keeps it current. reloadReports() creates the reports
 * and starts their calculation, setReports() swaps them in with a spinner, a label and a dot per
 * page, and a poll timer runs checkAsyncPopulatedReports() until each page has a chart or its
 * no-data text. The per-page vectors share one index, the page number, so they must be refilled
 * together. layoutPages() derives every frame and visibility from those vectors and m_page, and is
 * called after each change to them.
 */
#include "app/reports/PredefinedReportsViewController.h"

#include "app/reports/ReportViewController.h"
#include "app/reports/charts/ChartView.h"
#include "app/toolkit/LaidOutView.h"
#include "app/toolkit/PagedScrollViews.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"

#include <QDate>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace reports {

namespace {

// The first day of the month N + 1 months back (direction -1) or N + 2
// months ahead (direction 1).
Date periodBound(int months, int direction)
{
    // Both bounds start from the first of the current month. On 15 May with months = 1, direction
    // -1 gives 1 March and direction 1 gives 1 August.
    const QDate first = QDate::currentDate().addDays(1 - QDate::currentDate().day());
    const QDate d = direction < 0 ? first.addMonths(-(months + 1)) : first.addMonths(months + 2);
    return DateHelper::dateWithYear(d.year(), d.month(), d.day());
}

// One page dot.
class PageDot : public platform::ui::Button {
public:
    PageDot() : Button({0, 0, 12, 12}, Type::MomentaryPushIn, false) {}
    bool current = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(current ? QColor(90, 90, 90) : QColor(190, 190, 190));
        // The 8-pixel circle sits 2 pixels inside the 12-pixel button, which leaves a slightly
        // larger area to press.
        p.drawEllipse(QRectF(2, 2, 8, 8));
    }
};

} // namespace

PredefinedReportsViewController::PredefinedReportsViewController() : TLViewController(QStringLiteral("PredefinedReportsViewController"))
{
    using namespace tallora_events;
    // The reload is put off to the next turn of the event loop, so it does not run inside the code
    // that posted the notification. The QPointer covers the controller being destroyed in between.
    for (const QString& e : {SyncUpdateEnded, NewAccountCreated, UserSwitched})
        TalloraManager::addObserver(static_cast<const void*>(this), e, [this](const Notification&) {
            QPointer<PredefinedReportsViewController> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->forceReloadReports();
            });
        });
}

PredefinedReportsViewController::~PredefinedReportsViewController()
{
    TalloraManager::removeObserver(static_cast<const void*>(this));
    // The last set would otherwise stay in the store, since only the next setReports() call
    // deletes the set before it.
    deleteReports(m_reports);
}

View* PredefinedReportsViewController::buildView()
{
    // The pages, their charts and the dots follow the block's size, which the
    // section sets for the window: a wider or taller block is no blank band.
    auto* root = new LaidOutView({0, 0, 900, 400});
    root->setBackgroundColor(Qt::white);
    m_scroll = new platform::ui::ScrollView({0, 0, 900, 370});
    m_scroll->setHasVerticalScroller(false);
    m_scroll->setHasHorizontalScroller(true);
    m_scroll->setAutohidesScrollers(true);
    m_pages = new ConstrainedScrollDocumentView({0, 0, 900, 370});
    m_pages->shouldFlip(true);
    m_scroll->setDocumentView(m_pages);
    m_pages->awakeFromNib(nullptr);
    m_pages->setVerticalScrollerWidth(0);
    connect(m_scroll, &platform::ui::ScrollView::boundsDidChange, this, [this] { scrollContentViewBoundsDidChange(); });
    m_dotsFrame = new TLView({0, 370, 900, 30});
    m_dotsFrame->setFlipped(true);
    root->addSubview(m_scroll);
    root->addSubview(m_dotsFrame);
    m_poll = new QTimer(this);
    // The poll timer is only prepared here; setReports() starts it when there are reports to wait
    // for.
    m_poll->setInterval(kPollMsec);
    connect(m_poll, &QTimer::timeout, this, [this] { checkAsyncPopulatedReports(); });
    m_rebuild = new QTimer(this);
    m_rebuild->setInterval(kRebuildMsec);
    connect(m_rebuild, &QTimer::timeout, this, [this] { reloadReports(); });
    m_rebuild->start();
    // The filter lets eventFilter() see the root's Show event, which is what starts a reload that
    // was put off while the page was hidden.
    root->installEventFilter(this);
    root->onResize = [this] { layoutPages(); };
    return root;
}

bool PredefinedReportsViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The flag is cleared before the reload is queued, so several Show events queue it once. If
    // the page is hidden again by then, reloadReports() sets the flag anew.
    if (event->type() == QEvent::Show && m_reloadWhenShown && isViewLoaded() && watched == view()) {
        m_reloadWhenShown = false;
        QTimer::singleShot(0, this, [self = QPointer<PredefinedReportsViewController>(this)] {
            if (self)
                self->reloadReports();
        });
    }
    return TLViewController::eventFilter(watched, event);
}

bool PredefinedReportsViewController::isHiddenFromView() const
{
    // Before buildView() has run there is no strip to see, which counts as hidden.
    if (!m_scroll)
        return true;
    // From the strip up: the page's own view and every view above it.
    for (const View* v = m_scroll; v; v = v->superview())
        if (v->hidden())
            return true;
    return false;
}

void PredefinedReportsViewController::viewDidAppear(bool animated)
{
    TLViewController::viewDidAppear(animated);
    if (m_rebuild && !m_rebuild->isActive())
        m_rebuild->start();
}

void PredefinedReportsViewController::viewDidDisappear(bool)
{
    // Only the rebuild timer stops. The poll keeps running, so reports already being computed
    // still get their charts.
    if (m_rebuild)
        m_rebuild->stop();
}

int PredefinedReportsViewController::getReportPeriodByViewWidth(double width)
{
    // The result grows by one month per 200 pixels: 799 gives 1, 800 gives 2, 1300 gives 4 and
    // 2399 gives 9. A width of zero or less gets the same 10 as the widest windows.
    if (width <= 0 || width >= 2400)
        return 10;
    if (width < 800)
        return 1;
    return int((width - 800) / 200) + 2;
}

void PredefinedReportsViewController::forceReloadReports()
{
    // reloadReports() leaves the current set alone while a page is still waiting. Clearing the
    // flags lets a new account, a user switch or a finished sync replace even a half-computed set.
    std::fill(m_waiting.begin(), m_waiting.end(), false);
    reloadReports();
}

void PredefinedReportsViewController::reloadReports()
{
    // Called for its side effect: the view must exist before the hidden check and before its width
    // is read below.
    view();
    if (isHiddenFromView()) {
        m_reloadWhenShown = true;
        return;
    }
    const auto engine = SyncEngine::shared();
    const bool locked = engine && engine->tryLockSyncThread();
    // Gives the sync lock back on every return path below, and only if it was really taken. It is
    // held until the new set is in place.
    struct Unlock {
        std::shared_ptr<SyncEngine> engine;
        bool locked;
        ~Unlock()
        {
            if (locked)
                engine->unlockSyncThread();
        }
    } unlock{engine, locked};
    // Having the lock is not enough, as a sync may still be marked in progress. Without an engine
    // there is nothing to wait for and the rebuild goes on.
    if (engine && (!locked || engine->isSyncInProgress())) {
        // One retry at a time: further calls during the 3 seconds add no second timer. The flag is
        // cleared before the retry so that it can put itself off again.
        if (!m_deferred) {
            m_deferred = true;
            QPointer<PredefinedReportsViewController> self(this);
            QTimer::singleShot(3000, this, [self] {
                if (!self)
                    return;
                self->m_deferred = false;
                self->reloadReports();
            });
        }
        return;
    }
    auto* facade = TalloraManager::sharedManager();
    const auto user = facade ? facade->getUser() : nullptr;
    // A set still being computed is kept, so the regular rebuild does not throw away unfinished
    // work.
    if (!user || std::find(m_waiting.begin(), m_waiting.end(), true) != m_waiting.end())
        return;
    const auto accounts = user->accountsArray();
    // With no accounts left the old pages are removed too, rather than left showing stale charts.
    if (accounts.empty()) {
        setReports({});
        return;
    }
    const int months = getReportPeriodByViewWidth(view()->width());
    const qint64 custom = storedValue(ReportDatesPeriod::Custom);
    std::vector<std::shared_ptr<TLAccount>> networth;
    for (const auto& a : accounts)
        if (a->includeInNetworth())
            networth.push_back(a);
    std::vector<CustomReportPtr> reports;
    const Date now = Date::now();
    // A report that could not be created is left out, so the page numbers depend on which reports
    // exist, not on their kind.
    if (auto r = facade->createTrendsReportForUser(user, networth, storedValue(ReportBreakdown::Month), custom, periodBound(months, -1), now, false))
        reports.push_back(r);
    if (auto r = facade->createForecastReportForUser(user, accounts, custom, now, periodBound(months, 1), false))
        reports.push_back(r);
    const auto budgets = user->budgetsArray();
    // One budget with a linked transaction, in the current or a past period, is enough to bring in
    // the comparison page.
    const bool budgetsUsed = std::any_of(budgets.begin(), budgets.end(), [](const auto& b) {
        return !b->template transactionsLinks<ManagedObject>().empty() || !b->template pastPeriodsTransactionsLinks<ManagedObject>().empty();
    });
    if (budgetsUsed)
        if (auto r = facade->createCompareBudgetsReportForUser(user, budgets, custom, periodBound(months, -1), now, false))
            reports.push_back(r);
    // A calculation that ends before setReports() is not missed: every page starts as waiting and
    // the poll reads the report's state.
    for (const auto& r : reports)
        facade->calculateDataForReportAsync(r);
    setReports(std::move(reports));
}

void PredefinedReportsViewController::deleteReports(const std::vector<CustomReportPtr>& reports)
{
    auto* facade = TalloraManager::sharedManager();
    if (!facade)
        return;
    // Saved reports are spared, and so are those that no longer have a user.
    for (const auto& r : reports)
        if (r && r->user() && !r->isReportSaved())
            facade->deleteCustomReport(r);
}

void PredefinedReportsViewController::setReports(std::vector<CustomReportPtr> reports)
{
    view();
    // The old set is moved aside because m_reports is refilled here, while its deletion comes
    // last, once the pages show the new set.
    const auto old = std::move(m_reports);
    m_reports = std::move(reports);
    m_waiting.assign(m_reports.size(), true);
    m_poll->stop();
    for (const auto& c : m_charts)
        if (c)
            c->deleteLater();
    // This removes the spinners and labels; the charts were already scheduled for deletion through
    // m_charts.
    for (View* v : m_pages->subviews())
        if (!dynamic_cast<ChartView*>(v))
            v->deleteLater();
    for (auto* d : m_dots)
        d->deleteLater();
    m_charts.assign(m_reports.size(), nullptr);
    m_spinners.clear();
    m_noData.clear();
    m_dots.clear();
    for (size_t i = 0; i < m_reports.size(); ++i) {
        auto* spinner = new platform::ui::ProgressIndicator({0, 0, 32, 32});
        spinner->setToolTip(LSTR(QStringLiteral("LBL_REPORT_COMPUTING")));
        spinner->startAnimation();
        m_pages->addSubview(spinner);
        m_spinners.push_back(spinner);
        auto* noData = new platform::ui::TextField({0, 0, 300, 24}, false);
        noData->setBordered(false);
        noData->setAlignment(Qt::AlignHCenter);
        noData->setStringValue(LSTR(QStringLiteral("ALERT_CHART_NO_DATA")));
        noData->setHidden(true);
        m_pages->addSubview(noData);
        m_noData.push_back(noData);
        auto* dot = new PageDot();
        dot->setToolTip(m_reports[i]->titleName());
        dot->setHandler([this, i](platform::ui::Control*) { pageIndicatorPressed(i); });
        m_dotsFrame->addSubview(dot);
        m_dots.push_back(dot);
    }
    // Keeps the page in range when the set shrinks: on page 2 of three, a new set of two moves to
    // page 1. An empty set gives 0.
    m_page = std::min(m_page, std::max(0, int(m_reports.size()) - 1));
    layoutPages();
    if (!m_reports.empty())
        m_poll->start();
    // The replaced set is not kept: a new one is made on every rebuild.
    deleteReports(old);
}

void PredefinedReportsViewController::setCurrentPage(int page, bool animated)
{
    if (page < 0 || page >= int(m_reports.size()))
        return;
    // m_page is not set here. The slide moves the strip's bounds, and
    // scrollContentViewBoundsDidChange() updates the page from them.
    if (animated) {
        // The highlight follows as the strip passes the page's half.
        m_pages->setPage(page, true);
        return;
    }
    m_page = page;
    layoutPages();
}

void PredefinedReportsViewController::pageIndicatorPressed(size_t page)
{
    setCurrentPage(int(page), true);
}

int PredefinedReportsViewController::pageForOffset(double x, double pageWidth)
{
    if (pageWidth <= 0)
        return 0;
    // The page changes at half a page width: with pages of 900, an offset of 449 gives 0, 450
    // gives 1 and 1400 gives 2. The result is not limited to existing pages; the caller clamps it.
    return int(std::floor((x - pageWidth / 2) / pageWidth)) + 1;
}

void PredefinedReportsViewController::scrollContentViewBoundsDidChange()
{
    // With no dots the upper bound of the clamp would be -1, below its lower bound, which
    // std::clamp does not allow.
    if (m_dots.empty())
        return;
    const int page = std::clamp(pageForOffset(m_scroll->scrollOffset().x, m_scroll->contentView()->width()), 0, int(m_dots.size()) - 1);
    if (page == m_page)
        return;
    m_page = page;
    // Only the dots are refreshed. layoutPages() would put the strip exactly on the page and cut a
    // slide short.
    updatePageIndicators();
}

bool PredefinedReportsViewController::isDotHighlighted(size_t page) const
{
    return page < m_dots.size() && static_cast<PageDot*>(m_dots[page])->current;
}

void PredefinedReportsViewController::updatePageIndicators()
{
    for (size_t i = 0; i < m_dots.size(); ++i) {
        auto* dot = static_cast<PageDot*>(m_dots[i]);
        dot->current = int(i) == m_page;
        // Setting the field alone repaints nothing, so the dot is asked to update.
        dot->update();
    }
}

Rect PredefinedReportsViewController::frameForChartView(size_t page) const
{
    const double w = m_scroll->contentView()->width(), h = m_scroll->contentView()->height();
    return {double(page) * w, 0, w, h};
}

void PredefinedReportsViewController::layoutPages()
{
    const double w = view()->width(), h = view()->height();
    m_scroll->setFrame({0, 0, w, std::max(0.0, h - 30)});
    m_dotsFrame->setFrame({0, std::max(0.0, h - 30), w, 30});
    // Read after the strip got its new frame, so that the pages take the size of the visible area
    // as it is now.
    const double pageWidth = m_scroll->contentView()->width(), pageHeight = m_scroll->contentView()->height();
    // At least one page wide, even with no reports.
    m_pages->setFrameSize({pageWidth * double(std::max<size_t>(1, m_reports.size())), pageHeight});
    for (size_t i = 0; i < m_reports.size(); ++i) {
        const Rect page = frameForChartView(i);
        if (auto* c = m_charts[i].data())
            c->setFrame({page.origin.x + 16, 8, std::max(0.0, page.size.width - 32), std::max(0.0, page.size.height - 16)});
        m_spinners[i]->setHidden(!m_waiting[i]);
        m_spinners[i]->setFrameOrigin({page.origin.x + page.size.width / 2 - 16, page.size.height / 2 - 16});
        m_noData[i]->setFrame({page.origin.x + page.size.width / 2 - 150, page.size.height / 2 - 12, 300, 24});
        // The label shows when a page has stopped waiting without a chart, so a page shows its
        // spinner, its chart or this text.
        m_noData[i]->setHidden(m_waiting[i] || m_charts[i]);
    }
    const double n = double(m_dots.size());
    for (size_t i = 0; i < m_dots.size(); ++i)
        m_dots[i]->setFrameOrigin({w / 2 - 10 * (n - 1) + 20 * double(i) - 6, 9});
    updatePageIndicators();
    // The strip stays on the current page.
    m_pages->setPage(m_page, false);
}

void PredefinedReportsViewController::checkAsyncPopulatedReports()
{
    bool waiting = false;
    for (size_t i = 0; i < m_reports.size(); ++i) {
        if (!m_waiting[i])
            continue;
        // Any state other than done or failed counts as still computing and keeps the poll alive.
        const int state = m_reports[i]->state();
        if (state == int(ReportState::PopulateDone)) {
            m_waiting[i] = false;
            m_spinners[i]->stopAnimation();
            auto chart = ReportsHelper::createApropriateChartViewForCustomReport(m_reports[i]);
            // A finished report may yield no chart view; the page then falls through to the
            // no-data text.
            if (chart.view) {
                chart.view->setShowTitle(true);
                chart.view->setAlwaysShowTitle(true);
                chart.view->setTitle(m_reports[i]->titleName());
                chart.view->setAlwaysHidePinButton(true);
                m_pages->addSubview(chart.view);
                m_charts[i] = chart.view;
                // The chart gets its frame before its data is loaded, so reloadData() runs at the
                // page's size.
                layoutPages();
                chart.view->reloadData();
            }
        } else if (state == int(ReportState::PopulatingAsyncFailed)) {
            // A failed page stops waiting and says there is nothing to show.
            m_waiting[i] = false;
            m_spinners[i]->stopAnimation();
        } else {
            waiting = true;
        }
    }
    // Needed also for pages that ended without a chart, whose spinner must give way to the label.
    layoutPages();
    if (!waiting)
        m_poll->stop();
}

ChartView* PredefinedReportsViewController::chartOfPage(size_t page) const
{
    return page < m_charts.size() ? m_charts[page].data() : nullptr;
}

bool PredefinedReportsViewController::fullScreenModeDemanded()
{
    // Returns false while the current page has no chart, so the caller can tell that nothing was
    // opened.
    if (auto* c = chartOfPage(size_t(m_page))) {
        c->tapFullScreenChart();
        return true;
    }
    return false;
}

} // namespace reports
