#pragma once
// What the category, payee and tag pickers share: the category tree walks
// (children by display order, the type mask, the depth-first list), the
// letter of a payee row, the pictures of rows (category icons, the check
// mark, the expand arrow) and the watch on the reference-data events that
// keeps an open picker in step with the store.
#include "platform/foundation/Notification.h"
#include "platform/foundation/Object.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class CategoryInterface;
class TLImageButton;
class TLImageView;
class TLTableViewCell;
class TLTableViewController;
class TLViewController;
namespace platform::ui {
class ImageView;
struct Rect;
class SearchField;
class View;
}

namespace pickers {

// The category behind a list entry (a stored category or the stand-in), or null.
CategoryInterface* categoryOf(const ObjectPtr& entry);
// Whether the entry's type shares a bit with the mask.
bool passesTypeMask(const ObjectPtr& entry, int mask);
bool hasChildCategories(const ObjectPtr& entry);
// The direct children by display order (none for the stand-in).
std::vector<ObjectPtr> childCategories(const ObjectPtr& entry);
// Every descendant at all levels (none for the stand-in).
std::vector<ObjectPtr> descendantCategories(const ObjectPtr& entry);
ObjectPtr parentCategoryOf(const ObjectPtr& entry);
// The current user's top-level categories by display order.
std::vector<ObjectPtr> topCategories();
// Appends each category that passes the mask (and the extra test, when
// given), then its children the same way; a category left out takes its
// whole branch with it.
void appendCategoriesDepthFirst(const std::vector<ObjectPtr>& categories, int mask, std::vector<ObjectPtr>& out,
                                const std::function<bool(const ObjectPtr&)>& take = {});
bool containsEntry(const std::vector<ObjectPtr>& list, const ObjectPtr& entry);
void removeEntry(std::vector<ObjectPtr>& list, const ObjectPtr& entry);

// The row kinds a check list names its cells by: the select-all row and an
// entry row.
inline const QString kCellSelectAllButton = QStringLiteral("CellSelectAllButton");
inline const QString kCell = QStringLiteral("Cell");

// The category events every category control follows.
QStringList categoryChangeEvents();

// The letter a payee row is filed under: the first character of the trimmed
// text, upper-cased; " " for a text that is empty after trimming.
QString entryLetter(const QString& text);

// A category icon; income icons are drawn filled green. The icon of a new
// category stands in for a name the resources lack.
QImage categoryIcon(const QString& imageName, bool green);
QImage checkmarkImage();
// Points down; rows turn it a quarter to the right for a collapsed branch.
QImage expandArrowImage();

// A picture behind every subview of a row view, in an image view made on
// first use and kept at the row's size; a null picture takes it away.
void setRowBackgroundImage(platform::ui::View* row, QPointer<platform::ui::ImageView>& holder, const QImage& image);

// The search strip of the check popovers: a strip 24 high along the top of
// the root view with a search field in it, placeholder "LBL_SEARCH". Every
// edit calls onEdit; the field's commands go to the list (searchCommandToList).
struct SearchStrip {
    TLImageView* strip = nullptr;
    platform::ui::SearchField* field = nullptr;
};
SearchStrip addSearchStrip(platform::ui::View* root, std::function<void()> onEdit, std::function<bool(const QString&)> onCommand);
// "moveUp:", "moveDown:" and "insertTab:" step the list's keyboard row and
// answer true; any other command is left to the field.
bool searchCommandToList(TLTableViewController* list, const QString& selector);
// The check list's view under the search strip of the popover's root view:
// the root's width, the rest of its height, resizing with it.
void placeUnderSearchStrip(platform::ui::View* root, TLTableViewController* list);
// A row's category icon and name, in an indent view over the whole row (of
// that frame): the icon a square of iconSize at iconX, the name from labelX
// to rightGap short of the row's right edge.
void addIconAndName(TLTableViewCell& cell, const platform::ui::Rect& frame, double iconX, double iconSize, double labelX, double rightGap,
                    double fontSize);
// The "Select all" / "Deselect all" button of a check list's first row; a
// click (a press, not a release) calls tap.
TLImageButton* makeSelectAllButton(double x, bool allSelected, const QColor& titleColor, std::function<void()> tap);
// Lays a check popover out in the picker's root view: the search strip along
// the top (edits call onEdit, its commands go to the list), the list under it
// with no keyboard row, the popover 300 wide and as high as the list asks,
// and the search field first to take the keys.
SearchStrip layOutCheckPopover(TLViewController& picker, TLTableViewController* list, const std::function<double()>& listHeight,
                               std::function<void()> onEdit);
// Unhooks the list's table from the list as its owner goes; the list's view
// lives in the owner's view, which takes it along.
void detachCheckList(TLTableViewController* list);

// Hears the named facade events for its owner: onEvent at once (for
// bookkeeping of the event's object), refresh once on the next turn of the
// loop however many events came, since screens refresh after the posting
// operation has returned.
class ReferenceDataWatch : public QObject {
public:
    ReferenceDataWatch(const QStringList& events, std::function<void()> refresh,
                       std::function<void(const Notification&)> onEvent = {});
    ~ReferenceDataWatch() override;
    bool isRefreshPending() const { return pending_; }

private:
    std::function<void()> refresh_;
    std::function<void(const Notification&)> onEvent_;
    bool pending_ = false;
};

} // namespace pickers
