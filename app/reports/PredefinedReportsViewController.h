#pragma once
// The live thumbnails at the top of the reports page: the cash flow of the
// net-worth accounts, the balance forecast of all accounts and, when the
// budgets have transactions, a budget comparison; one chart per page of a
// horizontally scrolling strip that snaps to whole pages, with a row of page
// dots under it: the highlighted dot follows the page in view, and a dot
// pressed slides the strip to its page. The periods cover more months on wider windows. The
// reports are computed in the engine's background job (a spinner per page
// meanwhile, the no-data text when one fails) and rebuilt every 120 seconds;
// each rebuild deletes the set it replaces, so the store keeps only one.
// While a sync runs the rebuild waits 3 seconds and tries again; the sync's
// lock is only tried, never waited for. A page that cannot be seen (its
// section or the main page hidden) builds nothing: the set is made when the
// page shows again, so a hidden section never starts the web engine.
#include "app/toolkit/TLViewController.h"
#include "core/reports/CustomReport.h"

#include <QPointer>
#include <vector>

class ChartView;
class ConstrainedScrollDocumentView;
class QTimer;
namespace platform::ui {
class ProgressIndicator;
class Button;
class TextField;
class ScrollView;
}

namespace reports {

class PredefinedReportsViewController : public TLViewController {
    Q_OBJECT
public:
    static constexpr int kRebuildMsec = 120000;
    static constexpr int kPollMsec = 500;

    PredefinedReportsViewController();
    ~PredefinedReportsViewController() override;

    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void reloadReports();
    // True while the page or a view above it is hidden.
    bool isHiddenFromView() const;
    void forceReloadReports();
    void setReports(std::vector<CustomReportPtr> reports);
    void checkAsyncPopulatedReports();

    const std::vector<CustomReportPtr>& reportsArray() const { return m_reports; }
    bool isWaiting(size_t page) const { return page < m_waiting.size() && m_waiting[page]; }
    platform::ui::ProgressIndicator* spinner(size_t page) const { return page < m_spinners.size() ? m_spinners[page] : nullptr; }
    ChartView* chartOfPage(size_t page) const;
    platform::ui::TextField* noDataLabel(size_t page) const { return page < m_noData.size() ? m_noData[page] : nullptr; }
    int currentPageNum() const { return m_page; }
    // Slides the strip to the page (animated) or puts it there at once.
    void setCurrentPage(int page, bool animated = false);
    platform::ui::ScrollView* chartsScrollView() const { return m_scroll; }
    // The page of the strip's position: the one whose centre is nearest.
    static int pageForOffset(double x, double pageWidth);
    // A dot's highlight (the current page's dot) and its press.
    bool isDotHighlighted(size_t page) const;
    void pageIndicatorPressed(size_t page);
    size_t pageCount() const { return m_reports.size(); }

    static int getReportPeriodByViewWidth(double width);
    bool fullScreenModeDemanded();

protected:
    View* buildView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutPages();
    void updatePageIndicators();
    void scrollContentViewBoundsDidChange();
    Rect frameForChartView(size_t page) const;
    void deleteReports(const std::vector<CustomReportPtr>& reports);

    std::vector<CustomReportPtr> m_reports;
    std::vector<bool> m_waiting;
    std::vector<platform::ui::ProgressIndicator*> m_spinners;
    std::vector<QPointer<ChartView>> m_charts;
    std::vector<platform::ui::TextField*> m_noData;
    std::vector<platform::ui::Button*> m_dots;
    platform::ui::ScrollView* m_scroll = nullptr;
    ConstrainedScrollDocumentView* m_pages = nullptr;
    TLView* m_dotsFrame = nullptr;
    QTimer* m_poll = nullptr;
    QTimer* m_rebuild = nullptr;
    int m_page = 0;
    bool m_deferred = false;
    bool m_reloadWhenShown = false;
};

} // namespace reports
