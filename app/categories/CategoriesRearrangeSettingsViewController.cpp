/*
 * Runs the categories pane: it builds the tabs, the table area and the buttons, shows one category
 * tree at a time and opens the create, edit and delete pages as sheets. The trees sit in stack_
 * with the last one visible, and a change of type throws the stack away and starts a new one. The
 * visible tree reports selections and requests through the delegate methods, and the Edit and
 * Delete buttons lead to the same methods. One sheet is held at a time; the close methods detach
 * it at once and destroy it on a later turn of the event loop.
 */
#include "app/categories/CategoriesRearrangeSettingsViewController.h"

#include "app/categories/CategoryAlerts.h"
#include "app/categories/CategoryCreateSettingsViewController.h"
#include "app/categories/CategoryDeleteSettingsViewController.h"
#include "app/settings/AppSettingsNavigationViewController.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableView.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"

#include <QTimer>

namespace {

// Ends a sheet's life once the call that asked for its closing has returned.
template <typename T>
void releaseLater(std::unique_ptr<T>& owner)
{
    if (!owner)
        return;
    // The move empties owner at once, so the caller can store a new object there. The closure then
    // holds the only reference, and the object is destroyed with it after the timer has fired.
    std::shared_ptr<T> held(std::move(owner));
    QTimer::singleShot(0, [held] {});
}

} // namespace

CategoriesRearrangeSettingsViewController::CategoriesRearrangeSettingsViewController()
    : BaseSettingsViewController(QStringLiteral("CategoriesRearrangeSettingsViewController"))
{
}

CategoriesRearrangeSettingsViewController::~CategoriesRearrangeSettingsViewController()
{
    // The sheet is stopped while all members still exist; they are destroyed after this body, in
    // reverse order of declaration.
    if (sheet_)
        sheet_->stopModal();
}

std::unique_ptr<CategoriesRearrangeSettingsViewController> CategoriesRearrangeSettingsViewController::create()
{
    auto p = std::make_unique<CategoriesRearrangeSettingsViewController>();
    p->view();
    return p;
}

QString CategoriesRearrangeSettingsViewController::titleString() const
{
    return LSTR(QStringLiteral("SETTINGS_TITLE_CATEGORIES"));
}

View* CategoriesRearrangeSettingsViewController::buildView()
{
    View* v = BaseSettingsViewController::buildView();
    v->setFrameSize({560, 420});
    // The two tabs, as a segmented pair along the top.
    for (int i = 0; i < 2; ++i) {
        tabs_[i] = new Button({20 + 130.0 * i, 14, 128, 28}, Button::Type::Toggle);
        tabs_[i]->setFocusPolicy(Qt::StrongFocus);
        tabs_[i]->setHandler([this, i](platform::ui::Control*) { selectTab(i); });
        v->addSubview(tabs_[i]);
    }
    categoriesTableFrameView_ = new TLView({20, 52, 520, 310});
    categoriesTableFrameView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    v->addSubview(categoriesTableFrameView_);
    auto makeButton = [&](double x, std::function<void()> action) {
        auto* b = new TLImageButton({x, 374, 100, 30});
        b->setBordered(true);
        b->setAutoresizingMask(View::MaxXMargin | View::MinYMargin);
        b->setHandler([action](platform::ui::Control*) { action(); });
        v->addSubview(b);
        return b;
    };
    newButton_ = makeButton(20, [this] { tapCreateCategory(); });
    editButton_ = makeButton(128, [this] { tapEditCategory(); });
    deleteButton_ = makeButton(236, [this] { tapDeleteCategory(); });
    return v;
}

void CategoriesRearrangeSettingsViewController::setTranslatedText()
{
    newButton_->setTitle(LSTR(QStringLiteral("BTN_NEW_CATEGORY")));
    editButton_->setTitle(LSTR(QStringLiteral("BTN_EDIT")));
    deleteButton_->setTitle(LSTR(QStringLiteral("BTN_DELETE")));
    tabs_[0]->setTitle(LSTR(QStringLiteral("BTN_EXPENSES")));
    tabs_[1]->setTitle(LSTR(QStringLiteral("BTN_INCOMES")));
}

void CategoriesRearrangeSettingsViewController::viewDidLoad()
{
    setTranslatedText();
    // categoryType_ starts at 0, so this first call passes the unchanged check in
    // setCategoryType() and pushes the expenses tree.
    setCategoryType(1);
    editButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    if (auto* nav = appSettingsNavigationController())
        nav->disableBackButton();
}

void CategoriesRearrangeSettingsViewController::selectTab(int index)
{
    if (index == 0)
        tapExpensesButton();
    else
        tapIncomesButton();
}

void CategoriesRearrangeSettingsViewController::setCategoryType(int type)
{
    view();
    // The states are set even when the type stays the same, so a click on the current tab leaves
    // it On. Type 1 lights tab 0 and type 2 lights tab 1.
    for (int i = 0; i < 2; ++i)
        tabs_[i]->setState(type == i + 1 ? Button::On : Button::Off);
    if (type == categoryType_)
        return;
    // The type is stored before the push because the new tree takes its mask from it. The buttons
    // go off below because the selection they stood for left with the old tree.
    categoryType_ = type;
    popAllCategoriesTableViewControllers();
    pushCategoriesTableViewControllerForCategory(nullptr);
    editButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
}

void CategoriesRearrangeSettingsViewController::pushCategoriesTableViewControllerForCategory(const std::shared_ptr<TLCategory>& root)
{
    auto tree = CategoriesTableViewController::create();
    // Mask and root are set before the delegate, so the rebuilds they cause report no selection to
    // the pane. The type doubles as the mask: 1 keeps categories whose type has the 1 bit, 2 those
    // with the 2 bit.
    tree->setCategoryTypeMask(categoryType_);
    tree->setRootCategory(root);
    tree->setDelegate(this);
    // The tree below slides out of sight under the new one.
    if (!stack_.empty())
        stack_.back()->view()->setHidden(true);
    View* tv = tree->view();
    tv->setFrame(categoriesTableFrameView_->bounds());
    tv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    categoriesTableFrameView_->addSubview(tv);
    stack_.push_back(std::move(tree));
    updateNavigationController();
}

void CategoriesRearrangeSettingsViewController::popCategoriesTableViewCntroller()
{
    if (stack_.empty())
        return;
    // The nested trees get their appearance calls by hand here: the leaving tree before and after
    // its view is removed, the uncovered one after it is shown again.
    stack_.back()->viewWillDisappear(false);
    stack_.back()->view()->removeFromSuperview();
    stack_.back()->viewDidDisappear(false);
    stack_.pop_back();
    if (!stack_.empty()) {
        stack_.back()->view()->setHidden(false);
        stack_.back()->viewWillAppear(false);
        stack_.back()->viewDidAppear(false);
    }
    updateNavigationController();
}

// Drops every tree without the appearance calls a single pop makes, and without updating the
// navigation; setCategoryType() pushes a new tree right after, which does that.
void CategoriesRearrangeSettingsViewController::popAllCategoriesTableViewControllers()
{
    while (!stack_.empty()) {
        stack_.back()->view()->removeFromSuperview();
        stack_.pop_back();
    }
}

void CategoriesRearrangeSettingsViewController::updateNavigationController()
{
    auto* nav = appSettingsNavigationController();
    if (!nav)
        return;
    if (stack_.size() == 1)
        nav->titleLabel()->setStringValue(QString());
    if (stack_.size() < 2)
        nav->disableBackButton();
    else
        nav->enableBackButton();
}

// Answers the back button inside the pane and always returns false. With two or more trees it pops
// the top one; otherwise it only disables the button.
bool CategoriesRearrangeSettingsViewController::canBePoped()
{
    if (stack_.size() >= 2)
        popCategoriesTableViewCntroller();
    else if (auto* nav = appSettingsNavigationController())
        nav->disableBackButton();
    return false;
}

CategoriesTableViewController* CategoriesRearrangeSettingsViewController::currentTree() const
{
    return stack_.empty() ? nullptr : stack_.back().get();
}

// Asking for the single selection can change it: with several rows selected the tree keeps only
// the last, so this method is not const like the two below.
std::shared_ptr<TLCategory> CategoriesRearrangeSettingsViewController::getSingleSelectedCategoryFromCurrentTableView()
{
    return currentTree() ? currentTree()->selectedSingleCategory() : nullptr;
}

std::shared_ptr<TLCategory> CategoriesRearrangeSettingsViewController::getSelectedCategoryFromCurrentTableView() const
{
    return currentTree() ? currentTree()->selectedCategory() : nullptr;
}

CategoryList CategoriesRearrangeSettingsViewController::getSelectedCategoriesFromCurrentTableView() const
{
    return currentTree() ? currentTree()->selectedCategories() : CategoryList{};
}

void CategoriesRearrangeSettingsViewController::openSheetWithPage(std::unique_ptr<BaseSettingsViewController> page, const QString& autosaveName)
{
    // An older sheet is stopped and handed to releaseLater() before the new page moves in. The
    // sheet controller gets only a raw pointer to the page, so sheetPage_ must keep the page while
    // sheet_ exists.
    if (sheet_)
        sheet_->stopModal();
    releaseLater(sheet_);
    releaseLater(sheetPage_);
    sheetPage_ = std::move(page);
    sheet_ = AppSettingsModalWindowController::createWithViewController(sheetPage_.get());
    sheet_->setFrameAutosaveName(autosaveName);
    if (platform::ui::Window* w = view()->window())
        sheet_->runModalOverWindow(w);
}

void CategoriesRearrangeSettingsViewController::tapCreateCategory()
{
    const auto parent = getSingleSelectedCategoryFromCurrentTableView();
    auto page = CategoryCreateSettingsViewController::create();
    page->setDelegate(this);
    page->setCreateModeForParentCategory(parent, categoryType_);
    openSheetWithPage(std::move(page), QStringLiteral("CategoryCreateSettingsViewFrameAutosave"));
}

void CategoriesRearrangeSettingsViewController::tapEditCategory()
{
    if (auto c = getSelectedCategoryFromCurrentTableView())
        editCategory(c);
}

void CategoriesRearrangeSettingsViewController::tapDeleteCategory()
{
    if (getSelectedCategoryFromCurrentTableView())
        deleteCategories(getSelectedCategoriesFromCurrentTableView());
}

void CategoriesRearrangeSettingsViewController::editCategory(const std::shared_ptr<TLCategory>& category)
{
    // The tree's menu command can pass null when no row is selected, which ends in this message;
    // tapEditCategory() stays silent in that case.
    if (!category) {
        CategoryAlerts::ask({LSTR(QStringLiteral("ALERT_SELECT_CATEGORY_TO_EDIT")), QStringLiteral("BTN_DISMISS"), {}});
        return;
    }
    auto page = CategoryCreateSettingsViewController::create();
    page->setEditModeForCategory(category);
    page->setDelegate(this);
    openSheetWithPage(std::move(page), QStringLiteral("CategoryCreateSettingsViewFrameAutosave"));
}

void CategoriesRearrangeSettingsViewController::categoryDidSelected(const std::shared_ptr<TLCategory>& category)
{
    // The tree passes null both for no selection and for several rows, so Edit is on for exactly
    // one row.
    editButton_->setEnabled(category != nullptr);
    // Several rows delete together; none leaves nothing to delete.
    deleteButton_->setEnabled(getSelectedCategoryFromCurrentTableView() != nullptr);
}

bool CategoriesRearrangeSettingsViewController::categoryIsUsedByBudgetOrTransaction(const std::shared_ptr<TLCategory>& category)
{
    return category && (!category->budgetsArray().empty() || !category->transactionsArray().empty());
}

bool CategoriesRearrangeSettingsViewController::someOfCategoriesIsUsedByBudgetOrTransaction(const CategoryList& categories)
{
    return std::any_of(categories.begin(), categories.end(), [](const auto& c) { return categoryIsUsedByBudgetOrTransaction(c); });
}

void CategoriesRearrangeSettingsViewController::deleteCategories(const CategoryList& selected)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (selected.empty() || !facade || !currentTree())
        return;
    // This list holds each selected category followed by its child categories: one selected
    // category with two children gives three entries. The size tests below count this list, not
    // the selection.
    CategoryList all;
    for (const auto& c : selected) {
        all.push_back(c);
        for (const auto& d : c->allChildCategories())
            all.push_back(d);
    }
    // Plans are checked first, and one hit sends the full list to the page in merge-only mode,
    // whatever else uses the categories.
    for (const auto& c : selected)
        if (facade->numberOfPlansUsedInCategoryTree(c) > 0) {
            removeCategoriesWithUsingOfMergeDeletePanel(all, true);
            return;
        }
    if (all.size() >= 2 && someOfCategoriesIsUsedByBudgetOrTransaction(all)) {
        CategoryAlerts::ask({LSTR(QStringLiteral("ALERT_DELETE_CATEGORIES_USED_BY_TRANSACTION")), QStringLiteral("BTN_CANCEL"), {}});
        return;
    }
    // A single used category without children goes to the page with merge-only off. Two or more
    // with any in use were refused above, so what gets past this test is unused and needs only the
    // tree's plain confirmation.
    if (all.size() == 1 && categoryIsUsedByBudgetOrTransaction(all.front())) {
        removeCategoriesWithUsingOfMergeDeletePanel(selected, false);
        return;
    }
    currentTree()->setCategoryTypeMask(categoryType_);
    currentTree()->beginDeleteCategoriesWhichIsNotConnectedWithAnyBudgetOrCategory(selected);
}

void CategoriesRearrangeSettingsViewController::removeCategoriesWithUsingOfMergeDeletePanel(const CategoryList& categories, bool onlyMerge)
{
    auto page = CategoryDeleteSettingsViewController::create();
    page->setDelegate(this);
    // The caller must have checked that a tree exists. Setting the mask rebuilds the tree, and the
    // page is handed a raw pointer to it, so the tree must outlive the page.
    currentTree()->setCategoryTypeMask(categoryType_);
    page->setCategoriesTableViewController(currentTree());
    page->setCategoriesForRemove(categories);
    page->setMergeOnly(onlyMerge);
    openSheetWithPage(std::move(page), QStringLiteral("CategoryRemoveSettingsViewFrameAutosave"));
}

void CategoriesRearrangeSettingsViewController::closeCategoryCreateSettingsView()
{
    // After the first call both pointers are null, so openSheet() returns null right away and a
    // second call does nothing.
    if (sheet_)
        sheet_->stopModal();
    releaseLater(sheet_);
    releaseLater(sheetPage_);
}

void CategoriesRearrangeSettingsViewController::closeCategoryDeleteSettingsView()
{
    closeCategoryCreateSettingsView();
}

CategoryCreateSettingsViewController* CategoriesRearrangeSettingsViewController::openCreatePage() const
{
    return dynamic_cast<CategoryCreateSettingsViewController*>(sheetPage_.get());
}

CategoryDeleteSettingsViewController* CategoriesRearrangeSettingsViewController::openDeletePage() const
{
    return dynamic_cast<CategoryDeleteSettingsViewController*>(sheetPage_.get());
}

void CategoriesRearrangeSettingsViewController::viewWillAppear(bool animated)
{
    BaseSettingsViewController::viewWillAppear(animated);
    updateNavigationController();
    if (currentTree())
        currentTree()->viewWillAppear(animated);
}

void CategoriesRearrangeSettingsViewController::viewDidAppear(bool animated)
{
    BaseSettingsViewController::viewDidAppear(animated);
    if (currentTree())
        currentTree()->viewDidAppear(animated);
}
