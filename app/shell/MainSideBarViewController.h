#pragma once
// The main window's side bar: the application's name and one button per
// section. It never switches sections itself: it asks its delegate (the main
// window controller), which tells the content area and then the side bar.
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLViewController.h"
#include "platform/foundation/Object.h"

class MainSideBarViewControllerDelegate {
public:
    virtual ~MainSideBarViewControllerDelegate() = default;
    virtual void setAppMode(int mode, bool animated) = 0;
    virtual void selectDashboard() = 0;
    virtual void selectAccount(const ObjectPtr& account) = 0;
    virtual void selectBudget(const ObjectPtr& budget) = 0;
    virtual void showAllTransactions() = 0;
};

class MainSideBarViewController : public TLViewController {
    Q_OBJECT
public:
    MainSideBarViewController();

    MainSideBarViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(MainSideBarViewControllerDelegate* d) { delegate_ = d; }
    // Shows the section as chosen and has the delegate switch to it.
    void setAppMode(int mode);
    int selectedMode() const { return mode_; }
    // Marks the section as the one shown, without asking the delegate.
    void showSelectedMode(int mode);
    TLImageButton* sectionButton(int mode) const;

protected:
    View* buildView() override;

private:
    void sectionPressed(int mode);
    void markSelected(int mode);
    MainSideBarViewControllerDelegate* delegate_ = nullptr;
    std::vector<TLImageButton*> buttons_;
    int mode_ = -1;
};
