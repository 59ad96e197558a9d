/*
 * Gives the pickers their tree walks, row pictures, popover layout and change watching as free
 * functions plus one observer class. The walks cast list entries to stored categories, so an entry
 * of another type simply has no children or parent. The layout code puts a search strip above a
 * list and sends the field's movement commands to that list. ReferenceDataWatch gathers bursts of
 * events into one later refresh, which keeps an open picker current without rebuilding it per
 * event.
 */
#include "app/categories/PickerSupport.h"

#include "app/toolkit/BaseViews.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "core/foundation/ImageManipulationHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "platform/ui/Controls.h"
#include "platform/ui/SearchField.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <algorithm>

namespace pickers {

namespace {
// Null for a null entry or one that is not a TLCategory; the tree functions below turn that null
// into an empty or false answer.
std::shared_ptr<TLCategory> stored(const ObjectPtr& entry)
{
    return std::dynamic_pointer_cast<TLCategory>(entry);
}
} // namespace

CategoryInterface* categoryOf(const ObjectPtr& entry)
{
    // Casts to the interface, so it also accepts entries that stored() rejects. The pointer is
    // borrowed and lasts as long as the entry does.
    return dynamic_cast<CategoryInterface*>(entry.get());
}

bool passesTypeMask(const ObjectPtr& entry, int mask)
{
    const CategoryInterface* c = categoryOf(entry);
    // One shared bit is enough: type 2 passes mask 3 (2 & 3 = 2), type 4 does not (4 & 3 = 0). A
    // mask of 0 lets nothing through.
    return c && (c->type() & qint64(mask)) != 0;
}

bool hasChildCategories(const ObjectPtr& entry)
{
    auto c = stored(entry);
    return c && c->childCategoriesCount() > 0;
}

std::vector<ObjectPtr> childCategories(const ObjectPtr& entry)
{
    std::vector<ObjectPtr> out;
    if (auto c = stored(entry)) {
        for (const auto& k : c->subcategriesSortedByDisplayOrder())
            out.push_back(k);
    }
    return out;
}

std::vector<ObjectPtr> descendantCategories(const ObjectPtr& entry)
{
    std::vector<ObjectPtr> out;
    if (auto c = stored(entry)) {
        for (const auto& k : c->allChildCategories())
            out.push_back(k);
    }
    return out;
}

ObjectPtr parentCategoryOf(const ObjectPtr& entry)
{
    auto c = stored(entry);
    // Null for a category without a parent as well as for an entry that is not stored.
    return c ? ObjectPtr(c->parentCategory()) : nullptr;
}

std::vector<ObjectPtr> topCategories()
{
    std::vector<ObjectPtr> out;
    for (const auto& c : TalloraManager::sharedManager()->getTopCategories())
        out.push_back(c);
    return out;
}

void appendCategoriesDepthFirst(const std::vector<ObjectPtr>& categories, int mask, std::vector<ObjectPtr>& out,
                                const std::function<bool(const ObjectPtr&)>& take)
{
    // With A holding A1 and A2, followed by B, the result is A, A1, A2, B. If A fails the mask or
    // the extra test, A1 and A2 are not looked at even if they would pass.
    for (const ObjectPtr& c : categories) {
        if (!passesTypeMask(c, mask) || (take && !take(c)))
            continue;
        // A loop in the tree (crossed synchronised moves) lists a category once.
        if (containsEntry(out, c))
            continue;
        // Added before its children are walked: if a loop leads back to this category, the check
        // above finds it and the recursion ends.
        out.push_back(c);
        appendCategoriesDepthFirst(childCategories(c), mask, out, take);
    }
}

bool containsEntry(const std::vector<ObjectPtr>& list, const ObjectPtr& entry)
{
    // Compares pointers, not contents, so two objects that describe the same category count as
    // different.
    return std::find(list.begin(), list.end(), entry) != list.end();
}

void removeEntry(std::vector<ObjectPtr>& list, const ObjectPtr& entry)
{
    // Takes out repeated occurrences too, and leaves the list as it was when the entry is absent.
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
}

QStringList categoryChangeEvents()
{
    // UserSwitched is also what CategorySaveBracket posts after a rollback, so controls following
    // this list rebuild after a failed save as well.
    return {tallora_events::NewCategoryCreated, tallora_events::CategoryUpdated, tallora_events::CategoryDeleted,
            tallora_events::CategoryDisplayOrderChanged, tallora_events::UserSwitched};
}

QString entryLetter(const QString& text)
{
    const QString t = trimWhitespace(text);
    if (t.isEmpty())
        return QStringLiteral(" ");
    // "  apple" gives "A"; a first character without case, such as a digit, is returned unchanged.
    return QString(t.at(0).toUpper());
}

QImage categoryIcon(const QString& imageName, bool green)
{
    QImage icon = platform::ui::imageNamed(imageName);
    // A name from another device or an older store: the icon of a new category.
    if (icon.isNull())
        icon = platform::ui::imageNamed(QStringLiteral("tl2_category_icon_179"));
    // Comes after the fallback, so a substituted icon is filled green too.
    if (green)
        return ImageManipulationHelper::filledImageFrom(icon, QColor::fromRgbF(106 / 255.0, 196 / 255.0, 101 / 255.0, 1.0));
    return icon;
}

QImage checkmarkImage()
{
    // Drawn on the first call and kept; the copies handed out share its pixels.
    static const QImage image = [] {
        QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(38, 110, 200), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath path;
        // Y grows downwards here, so the stroke falls from 17 to 24 and rises to 8. The pen
        // reaches 2 beyond the points, which stays inside the 32 square.
        path.moveTo(6, 17);
        path.lineTo(13, 24);
        path.lineTo(26, 8);
        p.drawPath(path);
        return img;
    }();
    return image;
}

QImage expandArrowImage()
{
    static const QImage image = [] {
        QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(110, 110, 110));
        QPainterPath path;
        // The flat side lies at y 6 and the tip at y 14, which makes the arrow point down.
        path.moveTo(4, 6);
        path.lineTo(16, 6);
        path.lineTo(10, 14);
        path.closeSubpath();
        p.drawPath(path);
        return img;
    }();
    return image;
}

void setRowBackgroundImage(platform::ui::View* row, QPointer<platform::ui::ImageView>& holder, const QImage& image)
{
    using platform::ui::ImageView;
    if (image.isNull()) {
        // The view is just taken out of the row. If it still exists, the next picture reuses it;
        // if it was destroyed, the QPointer reads null and a new one is made.
        if (holder)
            holder->removeFromSuperview();
        return;
    }
    if (!holder) {
        holder = new ImageView(row->bounds());
        holder->setImageScaling(ImageView::AxesIndependently);
        // Keeps the picture from taking drags that belong to the row.
        holder->unregisterDraggedTypes();
        holder->setAutoresizingMask(platform::ui::View::WidthSizable | platform::ui::View::HeightSizable);
    }
    // True for a new view, for one taken out earlier and for one sitting in another row. Placing
    // it below the first subview puts it behind the row's content; an empty row has no sibling to
    // name.
    if (holder->superview() != row) {
        const std::vector<platform::ui::View*> subs = row->subviews();
        row->addSubview(holder, platform::ui::View::Order::Below, subs.empty() ? nullptr : subs.front());
    }
    // Set again on each use, because the row may have changed size while the view was out of it.
    holder->setFrame(row->bounds());
    holder->setImage(image);
}

SearchStrip addSearchStrip(platform::ui::View* root, std::function<void()> onEdit, std::function<bool(const QString&)> onCommand)
{
    using platform::ui::View;
    SearchStrip s;
    // In a root 300 wide and 400 high the strip starts at x 5, y 375 and is 275 wide. The flexible
    // lower margin keeps it at the top when the root grows.
    s.strip = new TLImageView({5, root->height() - 25, root->width() - 25, 24});
    s.strip->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    s.field = new platform::ui::SearchField({0, 0, s.strip->width(), 24});
    s.field->setAutoresizingMask(View::WidthSizable);
    s.field->setPlaceholder(LSTR(QStringLiteral("LBL_SEARCH")));
    // Both callbacks are called without a test, and an empty std::function throws when called, so
    // callers must supply both.
    s.field->setTextDidChange([onEdit](platform::ui::TextField*) { onEdit(); });
    s.field->setCommandHandler([onCommand](platform::ui::SearchField*, const QString& selector) { return onCommand(selector); });
    s.strip->addSubview(s.field);
    root->addSubview(s.strip);
    return s;
}

void placeUnderSearchStrip(platform::ui::View* root, TLTableViewController* list)
{
    platform::ui::View* lv = list->view();
    platform::ui::Rect f = lv->frame();
    // The 25 matches the strip's offset from the top: in a root 400 high the list gets 375 and the
    // strip starts at 375. Origin and width stay as the list view had them.
    f.size.height = root->height() - 25;
    lv->setFrame(f);
    lv->setAutoresizingMask(platform::ui::View::WidthSizable | platform::ui::View::HeightSizable);
    root->addSubview(lv);
}

void addIconAndName(TLTableViewCell& cell, const platform::ui::Rect& frame, double iconX, double iconSize, double labelX, double rightGap, double fontSize)
{
    using platform::ui::ImageView;
    using platform::ui::TextField;
    using platform::ui::View;
    auto* indent = new View({0, 0, frame.width(), frame.height()});
    // The width is left out of the mask, so the indent view keeps the width of the given frame.
    indent->setAutoresizingMask(View::HeightSizable);
    auto* icon = new ImageView({iconX, (frame.height() - iconSize) / 2, iconSize, iconSize});
    icon->setImageScaling(ImageView::ProportionallyUpOrDown);
    icon->unregisterDraggedTypes();
    indent->addSubview(icon);
    // Centred like the icon: in a frame 300 by 30 with labelX 40 and rightGap 10, the label is 250
    // wide at y 6.
    auto* label = TextField::label(QString(), {labelX, (frame.height() - 18) / 2, frame.width() - labelX - rightGap, 18});
    label->setFont(platform::ui::systemFont(fontSize));
    label->setAutoresizingMask(View::WidthSizable);
    indent->addSubview(label);
    cell.addSubview(indent);
    cell.setIndentView(indent);
    cell.setImageView(icon);
    cell.setTextLabel(label);
}

TLImageButton* makeSelectAllButton(double x, bool allSelected, const QColor& titleColor, std::function<void()> tap)
{
    auto* button = new TLImageButton({x, 0, 215, 23});
    button->setTitle(LSTR(allSelected ? QStringLiteral("LBL_DESELECT_ALL") : QStringLiteral("LBL_SELECT_ALL")));
    button->setBordered(false);
    button->setTitleColor(titleColor, 0);
    button->setTitleColor(QColor(20, 90, 190), 69);
    TLImageButton::setTextMargin(0, -2, button);
    button->setHandleMouseDownEvent(true);
    // The caller's tap must not be empty, since it is called unchecked.
    button->setHandler([tap = std::move(tap)](platform::ui::Control*) { tap(); });
    return button;
}

SearchStrip layOutCheckPopover(TLViewController& picker, TLTableViewController* list, const std::function<double()>& listHeight,
                               std::function<void()> onEdit)
{
    platform::ui::View* root = picker.view();
    // The handler keeps a plain pointer to the list, and the null test in searchCommandToList
    // cannot notice a destroyed one, so the list has to outlive the field's commands.
    const SearchStrip s =
        addSearchStrip(root, std::move(onEdit), [list](const QString& selector) { return searchCommandToList(list, selector); });
    list->setSelectedKeyboardRow(-1);
    placeUnderSearchStrip(root, list);
    const platform::ui::Size content{300, listHeight()};
    picker.setContentSizeForViewInPopover(content);
    // Done after strip and list are in place, so that their resizing masks fit both to the final
    // size.
    root->setFrameSize(content);
    picker.setInitialFirstResponder(s.field);
    return s;
}

void detachCheckList(TLTableViewController* list)
{
    // The table may outlast the list for a while; without these resets it could still call into a
    // controller that is going away.
    if (TLDynamicTableView* t = list->tableView()) {
        t->setDelegate(nullptr);
        t->setDataSource(nullptr);
    }
    // Tested first because asking for the view just to detach it could load one.
    if (list->isViewLoaded())
        list->view()->setParent(nullptr);
}

bool searchCommandToList(TLTableViewController* list, const QString& selector)
{
    // False leaves the command to the search field, as for a selector not listed below.
    if (!list)
        return false;
    if (selector == QLatin1String("moveUp:")) {
        list->keyPressed_ArrowUp();
        return true;
    }
    if (selector == QLatin1String("moveDown:")) {
        list->keyPressed_ArrowDown();
        return true;
    }
    if (selector == QLatin1String("insertTab:")) {
        list->keyPressed_TAB();
        return true;
    }
    return false;
}

ReferenceDataWatch::ReferenceDataWatch(const QStringList& events, std::function<void()> refresh,
                                       std::function<void(const Notification&)> onEvent)
    : refresh_(std::move(refresh)), onEvent_(std::move(onEvent))
{
    for (const QString& name : events) {
        TalloraManager::addObserver(this, name, [this](const Notification& n) {
            // Runs for each event, before the pending test: three events in one turn give three
            // onEvent calls and one refresh.
            if (onEvent_)
                onEvent_(n);
            if (pending_)
                return;
            pending_ = true;
            // With this as the context object, Qt drops the call if the watch is destroyed before
            // the timer fires.
            QTimer::singleShot(0, this, [this] {
                // Cleared before refreshing, so an event raised by the refresh itself schedules
                // another one instead of being lost.
                pending_ = false;
                if (refresh_)
                    refresh_();
            });
        });
    }
}

ReferenceDataWatch::~ReferenceDataWatch()
{
    // The observers captured this, so they must be gone before the object is.
    TalloraManager::removeObserver(this);
}

} // namespace pickers
