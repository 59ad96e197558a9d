#pragma once
// The category popover of forms, filters and the category panes: a search
// strip on top and the category check list below. Every edit of the search
// field searches the list; the field's arrow and Tab commands step the
// list's keyboard row while the typing stays in the field; the list's
// choices go on to this controller's delegate.
#include "app/categories/CategoriesFlatCheckTableViewController.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLPopoverController.h"
#include "platform/ui/SearchField.h"

class CategoriesFlatCheckViewControllerViewController : public TLViewController,
                                                        public CategoriesFlatCheckTableViewControllerDelegate,
                                                        public TLPopoverKeyRouting {
    Q_OBJECT
public:
    CategoriesFlatCheckViewControllerViewController();
    ~CategoriesFlatCheckViewControllerViewController() override;

    // A new controller with its view (and so its list) loaded.
    static std::unique_ptr<CategoriesFlatCheckViewControllerViewController> create();
    // A popover around a new controller whose delegate is the given one.
    static std::shared_ptr<TLPopoverController> createPopoverWithDelegate(CategoriesFlatCheckTableViewControllerDelegate* delegate);

    CategoriesFlatCheckTableViewController* categoriesFlatCheckTableViewController() const { return list_.get(); }
    CategoriesFlatCheckTableViewController* getCurrenTableViewController() const { return list_.get(); }
    CategoriesFlatCheckTableViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CategoriesFlatCheckTableViewControllerDelegate* d) { delegate_ = d; }
    platform::ui::SearchField* txtSearch() const { return txtSearch_; }
    TLImageView* viewSearch() const { return viewSearch_; }

    // The list's choices, passed on.
    void categoryDidSelected(const ObjectPtr& category) override;
    void optionalValueDidSelected(const QVariant& value) override;
    void clickReceived() override {}

    // The search field's edits.
    void controlTextDidChange();

    TLTableViewController* popoverRoutingList() override;
    bool popoverRoutingPassesTextKeys() const override { return true; }

protected:
    View* buildView() override;
    void viewDidLoad() override;

private:
    std::unique_ptr<CategoriesFlatCheckTableViewController> list_;
    CategoriesFlatCheckTableViewControllerDelegate* delegate_ = nullptr;
    QPointer<platform::ui::SearchField> txtSearch_;
    QPointer<TLImageView> viewSearch_;
};
