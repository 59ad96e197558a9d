/*
 * Runs the form that creates a category or edits an existing one, with a name, a parent and an
 * icon. One of the two mode setters fills the form; after that the parent chooser and the icon
 * grid report back through delegate calls, which keep the choice in members and leave the store
 * alone. Done checks the parent's place in the tree, its transactions and the name, then saves the
 * category and the budgets it affects inside one bracket. The form asks its delegate to close it
 * after a commit or a cancel, and stays open on a failure.
 */
#include "app/categories/CategoryCreateSettingsViewController.h"

#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"
#include "app/categories/CategoriesRearrangeSettingsViewController.h"
#include "app/categories/CategoryAlerts.h"
#include "app/categories/CategorySaveBracket.h"
#include "app/settings/AppSettingsNavigationViewController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLImageButton.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/planning/FacadeBudgets.h"

#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {

const QString kDefaultIcon = QStringLiteral("tl2_category_icon_179");

QString trimmed(const QString& s)
{
    return s.trimmed();
}

} // namespace

// Builds a single-choice category chooser and returns it even when it was not shown: without an
// anchor it is set up but not presented, and without the expected content controller it keeps its
// default setup.
std::shared_ptr<TLPopoverController> openCategoryChoicePopover(CategoriesFlatCheckTableViewControllerDelegate* delegate, int mask,
                                                               bool parentsChoosable, const CategoryList& excluded, View* anchor,
                                                               int arrowDirection)
{
    // The mask belongs to the class, not to one list, so it is set anew here before the popover
    // and its list are created.
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(mask);
    auto popover = CategoriesFlatCheckViewControllerViewController::createPopoverWithDelegate(delegate);
    popover->setWindowCanBecomeKey(true);
    auto* content = qobject_cast<CategoriesFlatCheckViewControllerViewController*>(popover->contentViewController());
    if (CategoriesFlatCheckTableViewController* list = content ? content->getCurrenTableViewController() : nullptr) {
        list->setMultiselect(false);
        list->setIsParentCategoriesSelectable(parentsChoosable);
        list->setOptionalValues({QVariant()}, {LSTR(QStringLiteral("LBL_NO_PARENT"))});
        list->excludeFromDisplayedCategoriesTheNextCategories({excluded.begin(), excluded.end()});
        list->checkCategories({});
        // The height follows the list up to 397 points: a list height of 300 gives 347, 350 gives
        // exactly 397, and 400 still gives 397.
        if (auto* w = popover->popoverWindow())
            w->setContentSize(Size{300, std::min(397.0, std::floor(double(list->currentPopOverHeightSelected()) + 25 + 22))});
    }
    if (anchor)
        PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, arrowDirection);
    return popover;
}

CategoryCreateSettingsViewController::CategoryCreateSettingsViewController()
    : BaseSettingsViewController(QStringLiteral("CategoryCreateSettingsViewController"))
{
}

// The chooser was given a raw pointer to this object as its delegate, so one still open is
// dismissed before the object goes away.
CategoryCreateSettingsViewController::~CategoryCreateSettingsViewController()
{
    if (parentPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(parentPopover_.get(), false);
}

std::unique_ptr<CategoryCreateSettingsViewController> CategoryCreateSettingsViewController::create()
{
    auto p = std::make_unique<CategoryCreateSettingsViewController>();
    p->view();
    return p;
}

View* CategoryCreateSettingsViewController::buildView()
{
    View* v = BaseSettingsViewController::buildView();
    v->setFrameSize({400, 500});
    titleText_ = TextField::label(QString(), {15, 12, 370, 24});
    titleText_->setFont(platform::ui::systemFont(15, true));
    v->addSubview(titleText_);
    nameField_ = new TextField({15, 46, 370, 26});
    nameField_->setHandler([this](platform::ui::Control*) { tapDone(); });
    v->addSubview(nameField_);
    parentButton_ = new TLImageButton({15, 80, 370, 28});
    parentButton_->setBordered(true);
    parentButton_->setHandler([this](platform::ui::Control*) { tapCategoryParentButton(); });
    v->addSubview(parentButton_);
    icons_ = std::make_unique<CategoriesIconsController>();
    icons_->setDelegate(this);
    View* grid = icons_->view();
    grid->setFrame({15, 116, 370, 330});
    v->addSubview(grid);
    cancelButton_ = new TLImageButton({175, 456, 100, 30});
    cancelButton_->setBordered(true);
    cancelButton_->setKeyEquivalent(QStringLiteral("\x1b"));
    cancelButton_->setHandler([this](platform::ui::Control*) { tapCancel(); });
    v->addSubview(cancelButton_);
    doneButton_ = new TLImageButton({285, 456, 100, 30});
    doneButton_->setBordered(true);
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    doneButton_->setHandler([this](platform::ui::Control*) { tapDone(); });
    v->addSubview(doneButton_);
    setInitialFirstResponder(nameField_);
    return v;
}

void CategoryCreateSettingsViewController::viewDidLoad()
{
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_CREATE")));
    nameField_->setPlaceholder(LSTR(QStringLiteral("LBL_CATEGORY_NAME")));
    titleText_->setStringValue(titleString());
    setupParentCategoryButtonWithCategory(nullptr);
}

QString CategoryCreateSettingsViewController::titleString() const
{
    if (isEditMode_)
        return LSTR(QStringLiteral("BTN_EDIT"));
    return LSTR(categoryType_ == 1 ? QStringLiteral("SETTINGS_TITLE_NEW_EXPENSE_CATEGORY") : QStringLiteral("SETTINGS_TITLE_NEW_INCOME_CATEGORY"));
}

void CategoryCreateSettingsViewController::clearCreateCategoryView()
{
    nameField_->setStringValue(QString());
    setupParentCategoryButtonWithCategory(nullptr);
}

// Keeps the button's title and selectedParent_ in step: a parent called Food shows as the label, a
// colon and Food; none shows the label with an ellipsis.
void CategoryCreateSettingsViewController::setupParentCategoryButtonWithCategory(const std::shared_ptr<TLCategory>& category)
{
    const QString label = LSTR(QStringLiteral("LBL_PARENT_SUBCATEGORY"));
    parentButton_->setTitle(category ? label + QStringLiteral(": ") + category->name() : label + QStringLiteral("..."));
    selectedParent_ = category;
}

void CategoryCreateSettingsViewController::setCreateModeForParentCategory(const std::shared_ptr<TLCategory>& parent, int categoryType)
{
    view();
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_CREATE")));
    // titleString() reads the mode and the type, so both are set before the title.
    isEditMode_ = false;
    categoryType_ = categoryType;
    titleText_->setStringValue(titleString());
    setupParentCategoryButtonWithCategory(parent);
    icons_->setIsShowingIncomeCategories(categoryType == 2);
    icons_->viewDidLoad();
}

void CategoryCreateSettingsViewController::setEditModeForCategory(const std::shared_ptr<TLCategory>& category)
{
    view();
    if (!category)
        return;
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    isEditMode_ = true;
    categoryToEdit_ = category;
    categoryType_ = int(category->type());
    nameField_->setStringValue(category->name());
    titleText_->setStringValue(titleString());
    setupParentCategoryButtonWithCategory(category->parentCategory());
    selectedIconFileName_ = category->imageFileName();
    icons_->setIsShowingIncomeCategories(categoryType_ == 2);
    icons_->setSelectedIconFileName(selectedIconFileName_);
    icons_->viewDidLoad();
}

void CategoryCreateSettingsViewController::tapCategoryParentButton()
{
    // A category must not end up below itself, so it and all its descendants are left out of the
    // chooser; tapDone() checks the same rule again before saving.
    CategoryList excluded;
    if (categoryToEdit_) {
        excluded.push_back(categoryToEdit_);
        for (const auto& d : categoryToEdit_->allChildCategories())
            excluded.push_back(d);
    }
    parentPopover_ = openCategoryChoicePopover(this, categoryType_, true, excluded, parentButton_->window() ? parentButton_ : nullptr,
                                               TLPopoverArrowDirectionUp);
    parentPopover_->setDelegate(this);
    // Closing the chooser without a choice leaves the category without a parent.
    selectedParent_ = nullptr;
}

// Sets the parent that tapCategoryParentButton() cleared on opening, then dismisses the chooser;
// parentPopover_ is let go in popoverControllerDidDismissPopover().
void CategoryCreateSettingsViewController::categoryDidSelected(const ObjectPtr& category)
{
    setupParentCategoryButtonWithCategory(objectAs<TLCategory>(category));
    if (parentPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(parentPopover_.get(), true);
}

// The chooser offers a single optional value, the one for no parent, so the value itself need not
// be looked at.
void CategoryCreateSettingsViewController::optionalValueDidSelected(const QVariant&)
{
    setupParentCategoryButtonWithCategory(nullptr);
    if (parentPopover_)
        PopoversManager::sharedPopoverManager()->dismissPopover(parentPopover_.get(), true);
}

void CategoryCreateSettingsViewController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (popover == parentPopover_.get())
        parentPopover_.reset();
}

void CategoryCreateSettingsViewController::categoryIconDidSelected(const QString& name)
{
    selectedIconFileName_ = name;
}

// Judges the name under the chosen parent. A new category just needs the validator's consent. For
// an edit the checks build on each other and the last may overturn the earlier ones: renaming Food
// to food under the same parent is accepted whatever the validator said, while under a new parent
// the case-sensitive validator can still clear the name. That last test also matches an unchanged
// name. Edit mode needs categoryToEdit_, which setEditModeForCategory() sets together with the
// mode.
bool CategoryCreateSettingsViewController::nameIsInvalid(const QString& name) const
{
    const auto currentParent = categoryToEdit_ ? categoryToEdit_->parentCategory() : nullptr;
    bool invalid;
    if (!isEditMode_) {
        invalid = !DataValidatorHelper::validateCategoryName(name, selectedParent_, categoryType_);
    } else {
        invalid = name != categoryToEdit_->name() && !DataValidatorHelper::validateCategoryName(name, selectedParent_, categoryType_);
        // The unchanged name must still be free among new siblings.
        if (!invalid && selectedParent_ != currentParent)
            invalid = !DataValidatorHelper::validateCategoryName(name, selectedParent_, categoryType_);
        // A change of letter case alone.
        if (name.compare(categoryToEdit_->name(), Qt::CaseInsensitive) == 0 &&
            (selectedParent_ == currentParent || DataValidatorHelper::validateCategoryNameCaseSensitive(name, selectedParent_, categoryType_)))
            invalid = false;
    }
    return invalid;
}

// The checks come in a fixed order: a parent inside the category's own subtree ends the attempt,
// then the move of the parent's transactions is confirmed, and last the name decides between
// saving and an alert. Every way out clears userAllowTransactionsRelocation_, so a consent holds
// for one attempt.
void CategoryCreateSettingsViewController::tapDone()
{
    const QString name = trimmed(nameField_->stringValue());
    nameField_->setStringValue(name);
    const bool invalid = !name.isEmpty() && nameIsInvalid(name);
    if (isEditMode_ && selectedParent_ && (selectedParent_ == categoryToEdit_ || selectedParent_->subcategoryOf(categoryToEdit_))) {
        CategoryAlerts::ask({fillPlaceholders(LSTR(QStringLiteral("ALERT_SELECT_ANOTHER_PARENT_CATEGORY")), {categoryToEdit_->name()}),
                             QStringLiteral("BTN_OK"), {}});
        userAllowTransactionsRelocation_ = false;
        return;
    }
    // Only a parent that changes takes the transactions it carries itself to its "Other" child.
    const bool parentChanges = !isEditMode_ || selectedParent_ != categoryToEdit_->parentCategory();
    const bool parentHasTransactions = selectedParent_ && !selectedParent_->transactionsArray().empty();
    if (parentChanges && parentHasTransactions && !name.isEmpty() && !userAllowTransactionsRelocation_) {
        const QString message = fillPlaceholders(LSTR(QStringLiteral("ALERT_RELOCATE_CATEGORY_TRANSACTIONS")),
                                                 {selectedParent_->name(), LSTR(QStringLiteral("CATEGORY_NAME_Other"))});
        if (CategoryAlerts::ask({message, QStringLiteral("BTN_CANCEL"), {QStringLiteral("BTN_CONTINUE")}}) == 1) {
            // Continue is button 1. The nested call repeats the checks with the consent set,
            // passes this question and goes on to save or to the name alert; this outer call then
            // has nothing left but to clear the consent.
            userAllowTransactionsRelocation_ = true;
            tapDone();
        }
        userAllowTransactionsRelocation_ = false;
        return;
    }
    if (!invalid && !name.isEmpty()) {
        save(name);
    } else if (!validationAlertShown_) {
        // The alert is modal, and the name field's handler may call tapDone() again while it is
        // up; the flag keeps a second alert from opening.
        validationAlertShown_ = true;
        CategoryAlerts::ask({LSTR(name.isEmpty() ? QStringLiteral("ALERT_SELECT_CATEGORY_NAME") : QStringLiteral("ALERT_CATEGORY_WITH_SAME_NAME_EXIST")),
                             QStringLiteral("BTN_OK"), {}});
        validationAlertShown_ = false;
        DataValidatorHelper::highlightInvalidDataView(nameField_);
    }
    userAllowTransactionsRelocation_ = false;
}

void CategoryCreateSettingsViewController::save(const QString& name)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!facade)
        return;
    if (selectedIconFileName_.isEmpty())
        selectedIconFileName_ = kDefaultIcon;
    auto budgets = FacadeBudgets::shared();
    // Opened before the first change, so that the category and the budget updates below are
    // committed together.
    CategorySaveBracket bracket;
    std::shared_ptr<TLCategory> k = isEditMode_
                                        ? facade->updateDontChangeOrderCategory(categoryToEdit_, name, selectedIconFileName_, selectedParent_)
                                        : facade->createCategoryForUser(facade->getUser(), name, selectedIconFileName_, selectedParent_, categoryType_);
    if (k) {
        // Read back from the saved category, since this is the parent that the budget step and the
        // back button go by.
        selectedParent_ = k->parentCategory();
        if (const auto p = selectedParent_; p && budgets) {
            CategoryList siblings;
            for (const auto& s : p->subcategriesSortedByDisplayOrder())
                if (s != k)
                    siblings.push_back(s);
            // With Lunch and Dinner already under Food, the budgets returned for those two also
            // get a new Snacks. No siblings means no query, and the empty result leads on to the
            // first-child case.
            const auto watchers = siblings.empty() ? FacadeBudgets::Budgets{} : budgets->budgetsMonitoredCategories(siblings);
            if (!watchers.empty()) {
                for (const auto& b : watchers)
                    budgets->updateBudgetAddNewCategoriesToMonitor(b, {k});
            } else if (p->childCategories().size() == 1) {
                // The parent's first child: its budgets watch its "Other" child instead of it.
                for (const auto& b : budgets->budgetsMonitoredCategories({p}))
                    if (auto other = facade->createOthersCategoryInCategory(p)) {
                        // Added before the parent is removed, so a budget watching the parent
                        // alone does not pass through a state without categories.
                        budgets->updateBudgetAddNewCategoriesToMonitor(b, {other});
                        budgets->updateBudgetRemoveCategoriesToMonitor(b, {p});
                    }
            }
        }
    }
    // commit() stands first so that it runs even when no category came back. After either failure
    // the form keeps its contents and saved_ stays unchanged.
    if (!bracket.commit(QStringLiteral("ALERT_CATEGORY_CHANGE_FAILED")) || !k)
        return;
    saved_ = k;
    if (!selectedParent_)
        if (auto* nav = appSettingsNavigationController())
            nav->disableBackButton();
    close();
}

void CategoryCreateSettingsViewController::tapCancel()
{
    close();
}

// The form does not remove itself; without a delegate it stays where it is.
void CategoryCreateSettingsViewController::close()
{
    if (delegate_)
        delegate_->closeCategoryCreateSettingsView();
}
