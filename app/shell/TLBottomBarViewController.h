#pragma once
// The strip along the bottom of every section screen: add, sort, expand-all
// and save-report buttons and up to three read-outs (TLIndicatorView). It
// holds no data; clicks go to the delegate (the screen) as button codes
// 0 sort, 1 expand all, 2 save report, 3 add; the read-outs report their own.
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLIndicatorView.h"
#include "platform/ui/ViewController.h"

class TLBottomBarViewController;

// A title button of the shell's bars: borderless, 11 points, centred, grey
// turning teal while pressed.
TLImageButton* barTitleButton(const QString& title, const platform::ui::Rect& f);

class TLBottomBarViewControllerDelegate : public TLIndicatorViewDelegate {
public:
    virtual void onBottomViewClick(TLBottomBarViewController*, int /*button*/) {}
};

class TLBottomBarViewController : public platform::ui::ViewController {
    Q_OBJECT
public:
    static constexpr double kHeight = 40;
    enum ButtonCode : int { Sort = 0, ExpandAll = 1, SaveReport = 2, Add = 3 };

    TLBottomBarViewController();
    ~TLBottomBarViewController() override;

    TLBottomBarViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(TLBottomBarViewControllerDelegate* d);

    TLImageButton* sortButton() { view(); return sortButton_; }
    TLImageButton* expandAll() { view(); return expandAll_; }
    TLImageButton* saveReport() { view(); return saveReport_; }
    TLImageButton* addNewEntity() { view(); return addNewEntity_; }
    TLIndicatorView* infoView1() { view(); return infoView1_; }
    TLIndicatorView* infoView1Used() { view(); return infoView1Used_; }
    TLIndicatorView* infoView2() { view(); return infoView2_; }

    bool sortButtonShow() { return !sortButton()->hidden(); }
    void setSortButtonShow(bool on) { sortButton()->setHidden(!on); }
    bool expandAllShow() { return !expandAll()->hidden(); }
    void setExpandAllShow(bool on) { expandAll()->setHidden(!on); }
    bool saveReportShow() { return !saveReport()->hidden(); }
    void setSaveReportShow(bool on) { saveReport()->setHidden(!on); }
    bool addNewEntityShow() { return !addNewEntity()->hidden(); }
    void setAddNewEntityShow(bool on) { addNewEntity()->setHidden(!on); }
    bool firstInfoShow() { return !infoView1()->hidden(); }
    void setFirstInfoShow(bool on);
    bool firstInfoUsedShow() { return !infoView1Used()->hidden(); }
    void setFirstInfoUsedShow(bool on);
    bool secondInfoShow() { return !infoView2()->hidden(); }
    void setSecondInfoShow(bool on);
    void updateWidthOfInfoPanel();

    void doSort() { click(Sort); }
    void doExpandeAll() { click(ExpandAll); }
    void doSaveReport() { click(SaveReport); }
    void doAdd() { click(Add); }

protected:
    void loadView() override;

private:
    void click(int code);
    TLBottomBarViewControllerDelegate* delegate_ = nullptr;
    TLImageButton* sortButton_ = nullptr;
    TLImageButton* expandAll_ = nullptr;
    TLImageButton* saveReport_ = nullptr;
    TLImageButton* addNewEntity_ = nullptr;
    TLIndicatorView* infoView1_ = nullptr;
    TLIndicatorView* infoView1Used_ = nullptr;
    TLIndicatorView* infoView2_ = nullptr;
};
