/*
 * Lets the user pick transaction categories through a check list in a popover and shows the choice
 * as the title of one button. A click opens the list with the current choice ticked; the ticks are
 * read back only when the popover closes, so that dismissal handler is where the selection, the
 * title and the did-change notice are settled. A name typed in the search with nothing ticked can
 * lead on to a delayed creation question, whose answer arrives after the popover is gone. The
 * various_ flag overrides the stored selection in both the title and what callers read.
 */
#include "app/transactions/fields/TransactionCategoryField.h"

#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "core/model/DataValidatorHelper.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/User.h"

using namespace platform::ui;

TransactionCategoryField::TransactionCategoryField() : TransactionDataSelectorField({0, 0, 400, 35}) {}

TransactionCategoryField::~TransactionCategoryField()
{
    closePickerAsFieldGoes(popover_.get());
}

void TransactionCategoryField::buildLayout()
{
    addTitleLabel();
    auto* b = new FieldPopUpButton({130, 0, width() - 142, 35});
    b->setAutoresizingMask(WidthSizable);
    addSubview(b);
    categoryBtn_ = b;
    // The handler holds a guarded pointer, so a click delivered after the field is destroyed does
    // nothing.
    QPointer<TransactionCategoryField> self(this);
    b->setHandler([self](Control* c) {
        if (self)
            self->selectCategoriesTapped(c);
    });
}

// Sets the type back to 1 and the button to the "none" title, so another category type or a
// selection has to be set after this call.
void TransactionCategoryField::localize()
{
    categoryType_ = 1;
    setTitle(LSTR(QStringLiteral("LBL_INCOME_LBL5")));
    if (categoryBtn_) {
        categoryBtn_->setTitle(LSTR(QStringLiteral("BTN_NONE")));
        TLImageButton::setTextMargin(12, -1, categoryBtn_);
    }
    setFirstResponderCapableFields({categoryBtn_.data()});
}

TransactionCategoryField::CategoryList TransactionCategoryField::selectedCategories() const
{
    return various_ ? CategoryList{} : selected_;
}

// An empty list does not end the various state: the title stays "various" until at least one
// category is set.
void TransactionCategoryField::setSelectedCategories(const CategoryList& categories)
{
    selected_ = categories;
    if (various_ && !categories.empty())
        various_ = false;
    retitle();
}

// From here on the list is restricted to these categories, even when the vector is empty.
void TransactionCategoryField::setAvailableCategories(const CategoryList& categories)
{
    available_ = categories;
    useOnlyAvailable_ = true;
}

// The stored selection is kept while the flag is on, so turning it off brings the earlier title
// and categories back.
void TransactionCategoryField::setIsMultiEditVarious(bool various)
{
    various_ = various;
    retitle();
}

// Changes the title only; the next retitle() replaces the text.
void TransactionCategoryField::setPlaceholder(const QString& text)
{
    if (categoryBtn_)
        categoryBtn_->setTitle(various_ ? LSTR(QStringLiteral("MULTIEDIT_VARIOUS_TEXT")) : text);
}

void TransactionCategoryField::retitle()
{
    if (!categoryBtn_)
        return;
    if (various_)
        categoryBtn_->setTitle(LSTR(QStringLiteral("MULTIEDIT_VARIOUS_TEXT")));
    else
        categoryBtn_->setTitle(StringsHelper::buttonExTitleFromChildCategoriesArray(selected_, categoryType_));
}

bool TransactionCategoryField::isFirstResponder() const
{
    return popover_ != nullptr;
}

void TransactionCategoryField::selectCategoriesTapped(QObject* sender)
{
    // popover_ stays set until the dismissal handler clears it, so a second click closes the open
    // list instead of opening another.
    if (popover_) {
        popover_->closePopover(this);
        return;
    }
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(categoryType_);
    popover_ = CategoriesFlatCheckViewControllerViewController::createPopoverWithDelegate(this);
    popover_->setDelegate(this);
    popover_->setWindowCanBecomeKey(true);
    auto* content = qobject_cast<CategoriesFlatCheckViewControllerViewController*>(popover_->contentViewController());
    CategoriesFlatCheckTableViewController* table = content ? content->getCurrenTableViewController() : nullptr;
    table_ = table;
    if (table) {
        table->setIsParentCategoriesSelectable(false);
        table->setShowMultiSelectSwitchView(true);
        // Two or more chosen categories open the list in multiple-choice mode; one, none or a
        // various field opens it in single-choice mode.
        table->setMultiselect(selectedCategories().size() > 1);
        const CategoryList chosen = selectedCategories();
        table->checkCategories({chosen.begin(), chosen.end()});
        if (useOnlyAvailable_) {
            table->showOnlyCategories({available_.begin(), available_.end()});
            if (FloePopoverWindow* w = popover_->popoverWindow())
                w->setContentSize({300, table->currentPopOverHeightSelected()});
        } else {
            table->setForcedCategoriesToShow({chosen.begin(), chosen.end()});
        }
    }
    View* anchor = qobject_cast<View*>(sender);
    if (!anchor)
        anchor = categoryBtn_;
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, anchor, anchor, TLPopoverArrowDirectionLeft);
    // Typing goes to the list's search box at once.
    if (content && content->txtSearch() && content->txtSearch()->window())
        content->txtSearch()->window()->makeFirstResponder(content->txtSearch());
}

// The category itself is not stored here: dismissing the popover leads to the handler below, which
// reads the ticks. The local copy keeps the controller alive when that handler resets popover_
// during the call.
void TransactionCategoryField::categoryDidSelected(const ObjectPtr& category)
{
    if (!category || !popover_)
        return;
    std::shared_ptr<TLPopoverController> popover = popover_;
    PopoversManager::sharedPopoverManager()->dismissPopover(popover.get(), true);
}

void TransactionCategoryField::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (fieldGoing_)
        return;
    // A late notice from an earlier popover must not clear the current one.
    if (popover != popover_.get())
        return;
    CategoriesFlatCheckTableViewController* table = table_;
    CategoryList checked;
    QString typed;
    if (table) {
        for (const ObjectPtr& o : table->checkedCategoriesArray())
            if (auto c = objectAs<TLCategory>(o))
                checked.push_back(c);
        typed = table->currentSearchString();
    }
    // Only a real pick ends the "various" state.
    if (!(various_ && checked.empty()))
        setSelectedCategories(checked);
    if (allowCreation_ && checked.empty() && !typed.trimmed().isEmpty()) {
        newName_ = typed;
        // A name that passes validation is shown at once and the question follows 0.2 seconds
        // later. One that fails is looked up, trimmed, among the user's categories of this type,
        // and a match is selected without asking.
        if (DataValidatorHelper::validateCategoryName(newName_, nullptr, categoryType_)) {
            if (categoryBtn_)
                categoryBtn_->setTitle(newName_);
            QPointer<TransactionCategoryField> self(this);
            TLDelayedPerform::perform(0.2, [self] {
                if (!self)
                    return;
                // Shared by both callbacks, so that a dismissal reported after the create action
                // does not count as a cancel too.
                auto answered = std::make_shared<bool>(false);
                TransactionAlert alert;
                alert.messageKey = QStringLiteral("ALERT_SHOULD_WE_CREATE_CATEGORY");
                alert.cancelKey = QStringLiteral("BTN_CANCEL");
                alert.actionKey = QStringLiteral("BTN_CREATE");
                alert.window = self->window();
                alert.action = [self, answered] {
                    *answered = true;
                    if (self)
                        self->alertViewDidDismissWithButtonIndex(1);
                };
                alert.dismissed = [self, answered] {
                    if (self && !*answered)
                        self->alertViewDidDismissWithButtonIndex(0);
                };
                TransactionAlerts::show(alert);
            });
        } else if (TalloraManager* m = TalloraManager::sharedManager()) {
            if (auto existing = m->getCategoryUser(m->getUser(), newName_.trimmed(), nullptr, categoryType_))
                setSelectedCategories({existing});
        }
    }
    // Released only after the ticks and the search text are read; from here isFirstResponder() is
    // false and a click opens a new list.
    popover_.reset();
    table_ = nullptr;
    fields::returnKeyboardTo(categoryBtn_);
    delegateNotifyDidChanged();
}

void TransactionCategoryField::alertViewDidDismissWithButtonIndex(long index)
{
    // Checked again because creation may have been switched off while the question was waiting.
    if (!allowCreation_)
        return;
    if (index == 1) {
        TalloraManager* m = TalloraManager::sharedManager();
        std::shared_ptr<TLCategory> created =
            m ? m->createCategoryForUser(m->getUser(), newName_, QStringLiteral("tl2_category_icon_179"), nullptr, categoryType_) : nullptr;
        if (created)
            setSelectedCategories({created});
        delegateNotifyDidChanged();
        return;
    }
    // Cancelling takes the typed name off the button; the selection was already settled when the
    // list closed, so no second notice is sent.
    if (categoryBtn_)
        categoryBtn_->setTitle(LSTR(various_ ? QStringLiteral("MULTIEDIT_VARIOUS_TEXT") : QStringLiteral("BTN_NONE")));
}
