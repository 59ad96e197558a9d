/*
 * Runs the categories button of a modal form: a tap opens a check list popover seeded with the
 * current choice, and closing it copies the ticks back and retitles the button. A second tap and a
 * dismissal from outside are separate paths, but both read the list before letting go of the
 * popover that holds it. The popover pointer doubles as the open state, so each path resets it
 * together with the list pointer.
 */
#include "app/categories/BaseCreateController.h"

#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"
#include "app/toolkit/PopoversManager.h"
#include "core/model/StringsHelper.h"
#include "core/model/Category.h"

BaseCreateController::~BaseCreateController()
{
    // The delegate is cleared first so that the dismissal cannot call back into a form being
    // destroyed.
    if (categoriesPopover_) {
        categoriesPopover_->setDelegate(nullptr);
        PopoversManager::sharedPopoverManager()->dismissPopover(categoriesPopover_.get(), false);
    }
}

QString BaseCreateController::categoriesButtonTitle() const
{
    return StringsHelper::buttonExTitleFromCategoriesArray(categories_, categoryTypeMask());
}

void BaseCreateController::setCategoriesArray(const CategoryList& categories)
{
    categories_.clear();
    for (const auto& c : categories)
        if (c)
            categories_.push_back(c);
    if (categoriesButton_)
        categoriesButton_->setTitle(categoriesButtonTitle());
}

void BaseCreateController::tapCategories()
{
    if (categoriesPopover_) {
        closeCategoriesPopover();
        return;
    }
    // A list copies this shared mask while its view loads, so it has to be set before the popover
    // is created.
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(categoryTypeMask());
    categoriesPopover_ = CategoriesFlatCheckViewControllerViewController::createPopoverWithDelegate(this);
    categoriesPopover_->setDelegate(this);
    categoriesPopover_->setWindowCanBecomeKey(true);
    auto* content = qobject_cast<CategoriesFlatCheckViewControllerViewController*>(categoriesPopover_->contentViewController());
    categoriesList_ = content ? content->getCurrenTableViewController() : nullptr;
    if (categoriesList_) {
        categoriesList_->setMultiselect(true);
        categoriesList_->setShowSelectAllButton(true);
        categoriesList_->setIsParentCategoriesSelectable(true);
        // Ticking comes last, once the list is in multiple choice, and leaves out categories whose
        // type differs from the list's mask.
        categoriesList_->checkCategories({categories_.begin(), categories_.end()});
    }
    View* anchor = categoriesButton_ ? static_cast<View*>(categoriesButton_.data()) : view();
    PopoversManager::sharedPopoverManager()->presentPopover(categoriesPopover_, anchor, anchor, TLPopoverArrowDirectionLeft);
    if (content && content->txtSearch() && content->txtSearch()->window())
        content->txtSearch()->window()->makeFirstResponder(content->txtSearch());
}

void BaseCreateController::takeCheckedCategories()
{
    if (!categoriesList_)
        return;
    CategoryList checked;
    for (const ObjectPtr& o : categoriesList_->checkedCategoriesArray())
        if (auto c = std::dynamic_pointer_cast<TLCategory>(o))
            checked.push_back(c);
    setCategoriesArray(checked);
}

void BaseCreateController::closeCategoriesPopover()
{
    if (!categoriesPopover_)
        return;
    takeCheckedCategories();
    // The local copy keeps the popover alive until the dismissal call is over, although the member
    // is already empty.
    auto popover = categoriesPopover_;
    categoriesPopover_.reset();
    categoriesList_ = nullptr;
    popover->setDelegate(nullptr);
    PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
}

void BaseCreateController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (!popover || popover != categoriesPopover_.get())
        return;
    takeCheckedCategories();
    categoriesPopover_.reset();
    categoriesList_ = nullptr;
}
