#pragma once
// The reports main page: one scrolling page of three stacked blocks — the
// live thumbnails of the predefined reports, the report type picker of the
// report forms (height 0 while the forms have none), and the user's saved
// reports, one 70-point row each with its icon, name, date and the open and
// delete buttons. Also the save form that names the shown report.
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "app/toolkit/TLViewController.h"
#include "core/reports/CustomReport.h"

#include <QPointer>
#include <functional>

class TLContentBaseViewController;
namespace platform::ui {
class ScrollView;
}

namespace reports {

class PredefinedReportsViewController;

// Posted (default centre) while a report that is being opened computes.
inline const QString kDisableReportOpenButton = QStringLiteral("DISABLE_REPORT_OPEN_BUTTON");
inline const QString kEnableReportOpenButton = QStringLiteral("ENABLE_REPORT_OPEN_BUTTON");

// The icon of a saved report's row.
QString savedReportIconName(const CustomReport& report);

class ReportsTableViewCell;
class ReportsTableViewCellDelegate {
public:
    virtual ~ReportsTableViewCellDelegate() = default;
    virtual void reportTableViewCellWantOpenReport(ReportsTableViewCell*, const CustomReportPtr&) = 0;
    virtual void reportTableViewCellWantDeleteReport(ReportsTableViewCell*, const CustomReportPtr&) = 0;
};

class ReportsTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    explicit ReportsTableViewCell(const Rect& frame = {0, 0, 600, 70});
    ~ReportsTableViewCell() override;
    void setDelegate(ReportsTableViewCellDelegate* d) { m_delegate = d; }
    void setReport(const CustomReportPtr& report, long row);
    const CustomReportPtr& report() const { return m_report; }
    QString iconName() const { return m_icon; }
    QString nameText() const;
    QString dateText() const;
    platform::ui::Button* openButton() const { return m_open; }
    platform::ui::Button* deleteButton() const { return m_delete; }

protected:
    void drawRect(const Rect& dirty, platform::ui::DrawContext& ctx) override;
    void resizeSubviewsWithOldSize(Size old) override;

private:
    ReportsTableViewCellDelegate* m_delegate = nullptr;
    CustomReportPtr m_report;
    QString m_icon;
    platform::ui::TextField* m_name = nullptr;
    platform::ui::TextField* m_date = nullptr;
    platform::ui::Button* m_open = nullptr;
    platform::ui::Button* m_delete = nullptr;
};

class ReportsTableViewController;
class ReportsTableViewControllerDelegate {
public:
    virtual ~ReportsTableViewControllerDelegate() = default;
    virtual void reportDidSelected(const CustomReportPtr&) {}
    virtual void reportsTableViewControllerWantOpenReport(ReportsTableViewController*, const CustomReportPtr&) = 0;
    virtual void reportsTableViewControllerWantDeleteReport(ReportsTableViewController*, const CustomReportPtr&) = 0;
};

class ReportsTableViewController : public TLTableViewController, public ReportsTableViewCellDelegate {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 70;
    ReportsTableViewController();
    ~ReportsTableViewController() override;
    void setDelegate(ReportsTableViewControllerDelegate* d) { m_delegate = d; }
    const std::vector<CustomReportPtr>& reportsArray() const { return m_reports; }
    void updateReportsArray();

    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void tableViewDidSelectRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void keyPressed_Enter() override;
    void processRowSelection(long row) override;
    // Return or Enter on the focused list opens the selected report; the
    // table itself moves the selection with the arrows.
    bool keyDown(QKeyEvent* event) override;

    void reportTableViewCellWantOpenReport(ReportsTableViewCell*, const CustomReportPtr& r) override;
    void reportTableViewCellWantDeleteReport(ReportsTableViewCell*, const CustomReportPtr& r) override;

private:
    void onReportDeleted(const CustomReportPtr& report);
    ReportsTableViewControllerDelegate* m_delegate = nullptr;
    std::vector<CustomReportPtr> m_reports;
};

class ReportsMainViewController;
class ReportsMainViewControllerDelegate {
public:
    virtual ~ReportsMainViewControllerDelegate() = default;
    virtual void reportsMainViewControllerWantOpenReport(ReportsMainViewController*, const CustomReportPtr&) = 0;
};

class ReportsMainViewController : public TLViewController, public ReportsTableViewControllerDelegate {
    Q_OBJECT
public:
    static constexpr double kMinTopBlockHeight = 400;
    static constexpr double kEmptySavedBlockHeight = 150;
    static constexpr double kSavedHeadingHeight = 44;

    static std::unique_ptr<ReportsMainViewController> createWithDelegate(ReportsMainViewControllerDelegate* delegate);
    ReportsMainViewController();
    ~ReportsMainViewController() override;

    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void updateSavedReportsPage();
    void layoutMainView();

    PredefinedReportsViewController* predefinedReportsViewController() const { return m_predefined.get(); }
    ReportsTableViewController* reportsTableViewController() const { return m_saved.get(); }
    View* topFrameContainerView() const { return m_top; }
    View* middleFrameContainerView() const { return m_middle; }
    View* bottomFrameContainerView() const { return m_bottom; }
    platform::ui::TextField* noSavedReportsLabel() const { return m_noSaved; }
    platform::ui::ScrollView* scrollView() const { return m_scroll; }

    // How a delete is confirmed (tests answer it); true: delete.
    using Confirm = std::function<bool(const QString& message)>;
    static void setConfirm(Confirm confirm);

    void reportsTableViewControllerWantOpenReport(ReportsTableViewController*, const CustomReportPtr& r) override;
    void reportsTableViewControllerWantDeleteReport(ReportsTableViewController*, const CustomReportPtr& r) override;

protected:
    View* buildView() override;

private:
    ReportsMainViewControllerDelegate* m_delegate = nullptr;
    std::unique_ptr<PredefinedReportsViewController> m_predefined;
    std::unique_ptr<ReportsTableViewController> m_saved;
    QPointer<QWidget> m_picker;
    platform::ui::ScrollView* m_scroll = nullptr;
    TLView* m_document = nullptr;
    TLView* m_top = nullptr;
    TLView* m_middle = nullptr;
    TLView* m_bottom = nullptr;
    platform::ui::TextField* m_savedHeading = nullptr;
    platform::ui::TextField* m_noSaved = nullptr;
};

// The form that names the shown report and keeps it among the saved ones.
class SaveReportController;
class SaveReportControllerDelegate {
public:
    virtual ~SaveReportControllerDelegate() = default;
    virtual void saveReportControllerDidSaveReport(SaveReportController*, const CustomReportPtr&) = 0;
    virtual void saveReportControllerDidCanceled(SaveReportController*) = 0;
};

class SaveReportController : public TLViewController {
    Q_OBJECT
public:
    static std::unique_ptr<SaveReportController> createWithDelegate(SaveReportControllerDelegate* delegate);
    SaveReportController();
    void setReportToSave(const CustomReportPtr& report) { m_report = report; }
    const CustomReportPtr& reportToSave() const { return m_report; }
    platform::ui::TextField* reportNameTextField() const { return m_field; }
    platform::ui::Button* doneButton() const { return m_done; }
    platform::ui::Button* cancelButton() const { return m_cancel; }
    // Trims the name; a blank one is refused (the field is marked), else the
    // report is saved under it and the delegate told.
    bool tapDone();
    void tapCancel();
    bool processKeyPressing(QKeyEvent* e) override;

protected:
    View* buildView() override;

private:
    SaveReportControllerDelegate* m_delegate = nullptr;
    CustomReportPtr m_report;
    platform::ui::TextField* m_field = nullptr;
    platform::ui::Button* m_done = nullptr;
    platform::ui::Button* m_cancel = nullptr;
};

} // namespace reports
