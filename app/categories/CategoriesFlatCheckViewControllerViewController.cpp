/*
 * Joins a search field to a check list and stands between that list and an outside delegate.
 * Loading the view creates the list, makes this controller its delegate and lays out both parts.
 * From then on search text flows down through controlTextDidChange, and choices come back up
 * through the two forwarding methods. The outside delegate is a raw pointer that is not owned;
 * while it is null, choices are dropped.
 */
#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"

#include "core/foundation/StringExtensions.h"

using namespace platform::ui;

CategoriesFlatCheckViewControllerViewController::CategoriesFlatCheckViewControllerViewController()
    : TLViewController(QStringLiteral("CategoriesFlatCheckViewControllerViewController"))
{
}

CategoriesFlatCheckViewControllerViewController::~CategoriesFlatCheckViewControllerViewController()
{
    // list_ is null if the view never loaded. Otherwise the list still points at this object as
    // its delegate, so that link is cut before the members are destroyed.
    if (list_) {
        list_->setDelegate(nullptr);
        pickers::detachCheckList(list_.get());
    }
}

std::unique_ptr<CategoriesFlatCheckViewControllerViewController> CategoriesFlatCheckViewControllerViewController::create()
{
    auto c = std::make_unique<CategoriesFlatCheckViewControllerViewController>();
    c->view();
    return c;
}

std::shared_ptr<TLPopoverController>
CategoriesFlatCheckViewControllerViewController::createPopoverWithDelegate(CategoriesFlatCheckTableViewControllerDelegate* delegate)
{
    auto content = create();
    CategoriesFlatCheckViewControllerViewController* c = content.get();
    auto popover = std::make_shared<TLPopoverController>(std::move(content));
    // The move has emptied content, so the delegate is set through the raw pointer taken
    // beforehand.
    c->setDelegate(delegate);
    return popover;
}

View* CategoriesFlatCheckViewControllerViewController::buildView()
{
    return new TLView({0, 0, 300, 240});
}

void CategoriesFlatCheckViewControllerViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    list_ = CategoriesFlatCheckTableViewController::create();
    list_->setDelegate(this);
    const pickers::SearchStrip s = pickers::layOutCheckPopover(
        *this, list_.get(), [this] { return double(list_->currentPopOverHeightSelected()); }, [this] { controlTextDidChange(); });
    viewSearch_ = s.strip;
    txtSearch_ = s.field;
}

void CategoriesFlatCheckViewControllerViewController::controlTextDidChange()
{
    // Surrounding blanks do not count: "  food " searches for "food", and a field of blanks alone
    // gives an empty search.
    if (list_ && txtSearch_)
        list_->doSearch(trimWhitespace(txtSearch_->stringValue()));
}

void CategoriesFlatCheckViewControllerViewController::categoryDidSelected(const ObjectPtr& category)
{
    if (delegate_)
        delegate_->categoryDidSelected(category);
}

void CategoriesFlatCheckViewControllerViewController::optionalValueDidSelected(const QVariant& value)
{
    if (delegate_)
        delegate_->optionalValueDidSelected(value);
}

TLTableViewController* CategoriesFlatCheckViewControllerViewController::popoverRoutingList()
{
    return list_.get();
}
