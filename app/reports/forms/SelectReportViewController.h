#pragma once
// The report type picker: large picture buttons, one per kind of report, in
// seven titled groups (accounts, budgets, categories, payees, tags,
// spreadsheets, other). A press tells the delegate the predefined type and
// its type options (1 expense side, 2 income side, 256 spreadsheet); kinds
// that need data the user lacks (budgets, payees, tags) are refused with an
// alert instead.
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLViewController.h"

#include <vector>

class AnimatedGroupedContainerView;

namespace reports {

class SelectReportViewControllerDelegate {
public:
    virtual ~SelectReportViewControllerDelegate() = default;
    virtual void selectReportViewControllerDidSelectReport(int reportType, qint64 options) = 0;
};

// Draws a picker button's title word-wrapped and centred, in a band below
// the picture with room for three lines.
struct TLReportButtonCell {
    // The band for a title line height h in a (flipped) button frame.
    static Rect titleRect(const Rect& frame, double lineHeight);
    static Rect drawTitle(const QString& title, const Rect& frame, const QFont& font, platform::ui::DrawContext& ctx);
};

class TLReportButton : public TLImageButton {
    Q_OBJECT
public:
    using TLImageButton::TLImageButton;

protected:
    // Only the interior: the picture and the title band, no bezel.
    void drawCell(const Rect& frame, platform::ui::DrawContext& ctx) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool focused_ = false;
};

class SelectReportViewController : public TLViewController {
    Q_OBJECT
public:
    // One button of the picker.
    struct Entry {
        long group;
        QString titleKey;
        int reportType;
        qint64 options;
        int glyph;  // 0 line, 1 bars, 2 pie, 3 grid
    };
    enum Group { Accounts = 1, Budgets, Categories, Payees, Tags, Spreadsheets, Other };

    SelectReportViewController();
    static std::unique_ptr<SelectReportViewController> createWithDelegate(SelectReportViewControllerDelegate* delegate);
    static const std::vector<Entry>& entries();

    SelectReportViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(SelectReportViewControllerDelegate* d) { delegate_ = d; }

    double heightForWidth(double width) const;
    void layoutButtons(bool animated);
    // Presses the button of an entry as the user would (precondition included).
    void tapEntry(size_t index);
    void tapForecastReport() { sendReport(2, 0); }

    const std::vector<TLReportButton*>& buttons() const { return buttons_; }
    const std::vector<TextField*>& headings() const { return headings_; }
    AnimatedGroupedContainerView* containerView() const { return container_; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    void sendReport(int type, qint64 options);
    // The alert key refusing the kind, or empty when the user has what it needs.
    QString refusalFor(int type, qint64 options) const;

    SelectReportViewControllerDelegate* delegate_ = nullptr;
    AnimatedGroupedContainerView* container_ = nullptr;
    std::vector<TLReportButton*> buttons_;
    std::vector<TextField*> headings_;
};

} // namespace reports
