/*
 * Builds and drives a popover check list of stored entries, with a search field above it. Typing
 * passes the trimmed text to the list as a filter; reloadData then rebuilds entries_ from the kept
 * user entries, and the table draws its rows from entries_. Ticks live apart in checked_, so they
 * survive filtering, and a row's checkmark is worked out whenever that row is drawn. Store events
 * mark the kept entries stale, and the next rebuild reads them again. When the select-all row is
 * shown, table rows run one ahead of the indexes of entries_, and entryOfRow makes that shift.
 */
#include "app/categories/ReferenceCheckViewController.h"

#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"

#include <QPainter>
#include <algorithm>
#include <map>

using namespace platform::ui;
using pickers::kCell;
using pickers::kCellSelectAllButton;

namespace {
const QColor kDarkGrey(85, 85, 85);

// The band behind a letter row; a soft grey gradient stands in for the
// "form_background" picture when the resources lack it.
QImage letterBand()
{
    // The resource is looked up on each call, while the drawn fallback is built once and then
    // shared, as QImage copies are cheap.
    QImage image = platform::ui::imageNamed(QStringLiteral("form_background"));
    if (!image.isNull())
        return image;
    static const QImage band = [] {
        QImage img(4, 23, QImage::Format_ARGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 23);
        g.setColorAt(0, QColor(238, 240, 243));
        g.setColorAt(1, QColor(224, 227, 232));
        p.fillRect(img.rect(), g);
        return img;
    }();
    return band;
}
} // namespace

// ---------------------------------------------------------------------------
// The row view

ReferenceCheckTableViewCell::ReferenceCheckTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    // At the default width of 300 the label spans 12 to 264 and the tick 270 to 286, so a long
    // name cannot run under the tick. The label takes up any extra width, while the tick keeps its
    // distance from the right edge.
    auto* label = TextField::label(QString(), {12, (frame.height() - 16) / 2, frame.width() - 48, 16});
    label->setAutoresizingMask(View::WidthSizable);
    addSubview(label);
    setTextLabel(label);
    checkmark_ = new ImageView({frame.width() - 30, (frame.height() - 16) / 2, 16, 16});
    checkmark_->setImage(pickers::checkmarkImage());
    checkmark_->setImageScaling(ImageView::ProportionallyUpOrDown);
    checkmark_->unregisterDraggedTypes();
    checkmark_->setAutoresizingMask(View::MinXMargin);
    checkmark_->setHidden(true);
    addSubview(checkmark_);
}

// Both branches set text, alignment and background, so a cell that last showed a letter loses the
// band and the centring when it is given a stored entry. Any kind other than Stored takes the
// letter look, which is why names not stored go through setEntryName instead.
void ReferenceCheckTableViewCell::setEntry(const ReferenceEntry& entry, const ReferenceKind& kind, const IndexPath& path)
{
    indexPath_ = path;
    if (entry.isStored()) {
        textLabel()->setStringValue(kind.nameOf(entry.stored));
        textLabel()->setAlignment(Qt::AlignLeft);
        setBackgroundImage(QImage());
    } else {
        textLabel()->setStringValue(entry.text);
        textLabel()->setAlignment(Qt::AlignHCenter);
        setBackgroundImage(letterBand());
    }
    textLabel()->setFont(systemFont(12));
    textLabel()->setTextColor(kDarkGrey);
}

void ReferenceCheckTableViewCell::setEntryName(const QString& name, const IndexPath& path)
{
    indexPath_ = path;
    textLabel()->setStringValue(name);
    textLabel()->setAlignment(Qt::AlignLeft);
    setBackgroundImage(QImage());
    textLabel()->setFont(systemFont(12));
    textLabel()->setTextColor(kDarkGrey);
}

void ReferenceCheckTableViewCell::showCheckmark(bool show)
{
    checkmark_->setHidden(!show);
}

void ReferenceCheckTableViewCell::setBackgroundImage(const QImage& image)
{
    pickers::setRowBackgroundImage(this, backgroundImageView_, image);
}

void ReferenceCheckTableViewCell::resizeSubviewsWithOldSize(Size oldSize)
{
    TLTableViewCell::resizeSubviewsWithOldSize(oldSize);
    // The background view may not exist, for instance before any background has been set.
    if (backgroundImageView_)
        backgroundImageView_->setFrame(bounds());
}

// ---------------------------------------------------------------------------
// The list

ReferenceCheckTableViewController::ReferenceCheckTableViewController(const ReferenceKind& kind, const QString& nibName)
    : TLTableViewController(nibName), kind_(kind)
{
}

ReferenceCheckTableViewController::~ReferenceCheckTableViewController() = default;

// The watch gets two callbacks: one rebuilds the list, the other only updates state from the
// notification, dropping ticks and marking the entries stale. Both hold the controller through a
// QPointer, so a call after its destruction does nothing.
void ReferenceCheckTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    setClearsSelectionOnViewWillAppear(false);
    clearTableBackground();
    setContentSizeForViewInPopover({296, 400});
    QPointer<ReferenceCheckTableViewController> self(this);
    watch_ = std::make_unique<pickers::ReferenceDataWatch>(
        kind_.changeEvents,
        [self] {
            if (self)
                self->reloadData();
        },
        [self](const Notification& n) {
            if (!self)
                return;
            self->userEntriesStale_ = true;
            // A deleted entry can no longer be handed back ticked.
            if (n.name == self->kind_.deletedEvent && n.object)
                std::erase(self->checked_, ReferenceEntry::storedEntry(n.object));
            else if (n.name == tallora_events::UserSwitched)
                self->checked_.clear();
        });
    reloadData();
}

// Fills two parallel vectors: foldedUserEntries_[i] is the folded name of userEntries_[i].
// reloadData relies on the shared index, so they must be refilled together.
void ReferenceCheckTableViewController::loadUserEntries()
{
    userEntries_ = kind_.userEntriesSorted();
    foldedUserEntries_.clear();
    for (const ObjectPtr& o : userEntries_)
        foldedUserEntries_.push_back(kind_.nameOf(o).toCaseFolded());
    userEntriesStale_ = false;
}

QString ReferenceCheckTableViewController::entryText(const ReferenceEntry& e) const
{
    return e.isStored() ? kind_.nameOf(e.stored) : e.text;
}

// Rebuilds entries_ from scratch, so pointers from entryOfRow and references into entries_ are
// invalid afterwards. The store is read only when the stale flag is set; a filter change works on
// the kept entries.
void ReferenceCheckTableViewController::reloadData()
{
    if (userEntriesStale_)
        loadUserEntries();
    const QString needle = filterString_.toCaseFolded();
    entries_.clear();
    if (kind_.letterRows) {
        QStringList letters;
        std::map<QString, std::vector<ReferenceEntry>> byLetter;
        for (size_t i = 0; i < userEntries_.size(); ++i) {
            if (!needle.isEmpty() && !foldedUserEntries_[i].contains(needle))
                continue;
            const QString letter = pickers::entryLetter(kind_.nameOf(userEntries_[i]));
            // A letter is listed when its first matching entry turns up, so a letter whose entries
            // are all filtered out gets no row. Within a group the entries keep the order of
            // userEntries_.
            auto& group = byLetter[letter];
            if (group.empty())
                letters.push_back(letter);
            group.push_back(ReferenceEntry::storedEntry(userEntries_[i]));
        }
        // Groups are keyed by the exact letter but sorted ignoring case; two keys that differ only
        // in case stay separate groups, in the order they were met.
        std::stable_sort(letters.begin(), letters.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        for (const QString& letter : letters) {
            entries_.push_back(ReferenceEntry::letter(letter));
            for (const ReferenceEntry& e : byLetter[letter])
                entries_.push_back(e);
        }
    } else {
        // Lower-cased names already in the list. With "Food" stored, a ticked unsaved "food" adds
        // no second row.
        QStringList seen;
        std::vector<ReferenceEntry> all;
        for (const ObjectPtr& o : userEntries_) {
            all.push_back(ReferenceEntry::storedEntry(o));
            seen.push_back(kind_.nameOf(o).toLower());
        }
        // Ticked names not stored yet stand after the stored entries, once.
        for (const ReferenceEntry& e : checked_) {
            const QString key = entryText(e).toLower();
            if (!seen.contains(key)) {
                all.push_back(e.isStored() ? e : ReferenceEntry::name(e.text));
                seen.push_back(key);
            }
        }
        // The filter runs last, so ticked names not stored are narrowed like the stored ones.
        for (const ReferenceEntry& e : all) {
            const QString text = e.isStored() ? kind_.nameOf(e.stored) : e.text.toLower();
            if (needle.isEmpty() || text.toCaseFolded().contains(needle))
                entries_.push_back(e);
        }
    }
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

void ReferenceCheckTableViewController::setFilterString(const QString& filter)
{
    filterString_ = filter;
    reloadData();
}

// Showing or hiding the first row shifts every entry by one table row, so the table has to be
// reloaded.
void ReferenceCheckTableViewController::setShowSelectAllButton(bool show)
{
    showSelectAllButton_ = show;
    reloadData();
}

// Leaving multiple selection keeps the earliest tick: of A, B and C only A remains. Turning it on
// leaves the ticks as they are.
void ReferenceCheckTableViewController::setMultyselect(bool m)
{
    if (multyselect_ && !m && checked_.size() > 1)
        checked_.resize(1);
    multyselect_ = m;
    reloadData();
}

bool ReferenceCheckTableViewController::isTicked(const ReferenceEntry& e) const
{
    return std::find(checked_.begin(), checked_.end(), e) != checked_.end();
}

// Adds to the ticks rather than replacing them. Erasing first keeps an entry that was already
// ticked from standing twice and moves it to the end: with A and B ticked, passing A and C gives
// B, A, C. The second loop does not look for repeats within the argument.
void ReferenceCheckTableViewController::checkEntries(const std::vector<ReferenceEntry>& entries)
{
    for (const ReferenceEntry& e : entries)
        std::erase(checked_, e);
    for (const ReferenceEntry& e : entries)
        checked_.push_back(e);
    reloadData();
}

// Ticks only the stored entries that pass the current filter; ticks on entries the filter hides
// are kept. They are collected in a separate vector because checkEntries ends in a rebuild that
// clears entries_.
void ReferenceCheckTableViewController::selectAllEntries()
{
    std::vector<ReferenceEntry> shown;
    for (const ReferenceEntry& e : entries_) {
        if (e.isStored())
            shown.push_back(e);
    }
    checkEntries(shown);
    if (selectAllButton_)
        selectAllButton_->setTitle(LSTR(QStringLiteral("LBL_DESELECT_ALL")));
}

// Drops every tick, including those on rows the filter hides. The table is only redrawn, so an
// unticked name that is not stored keeps its row until the next reloadData.
void ReferenceCheckTableViewController::deselectAllEntries()
{
    checked_.clear();
    if (selectAllButton_)
        selectAllButton_->setTitle(LSTR(QStringLiteral("LBL_SELECT_ALL")));
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

// Compares numbers, not members: 5 ticks against a user count of 5 is true. The filter plays no
// part, so with 5 entries and 2 of them shown and ticked the answer is false.
bool ReferenceCheckTableViewController::isAllEntriesSelected() const
{
    return long(checked_.size()) == kind_.userEntriesCount();
}

void ReferenceCheckTableViewController::tapSelectAllButton()
{
    if (isAllEntriesSelected())
        deselectAllEntries();
    else
        selectAllEntries();
}

void ReferenceCheckTableViewController::updateSelectAllTitle()
{
    if (selectAllButton_)
        selectAllButton_->setTitle(LSTR(isAllEntriesSelected() ? QStringLiteral("LBL_DESELECT_ALL") : QStringLiteral("LBL_SELECT_ALL")));
}

// Allows 25 per row plus 25, held between 200 and 375, then adds 7. Ten entries and the select-all
// row give 11 * 25 + 25 = 300, so 307; up to 7 rows give 207, and 14 or more give 382.
float ReferenceCheckTableViewController::currentPopOverHeightSelected() const
{
    const float rows = float(entries_.size()) + float(selectAllRows());
    return std::clamp(25.0f * rows + 25.0f, 200.0f, 375.0f) + 7.0f;
}

// With the select-all row shown, row 0 maps to index -1 and returns null, and row 1 is
// entries_[0]. The pointer is good only until the next reloadData.
const ReferenceEntry* ReferenceCheckTableViewController::entryOfRow(long row) const
{
    const long i = row - selectAllRows();
    if (i < 0 || i >= long(entries_.size()))
        return nullptr;
    return &entries_[size_t(i)];
}

long ReferenceCheckTableViewController::tableViewNumberOfRowsInSection(TableView*, long)
{
    return long(entries_.size()) + selectAllRows();
}

// Letter rows share the identifier of ordinary entries; their different look is applied in
// updateCellViewForDisplay.
QString ReferenceCheckTableViewController::identifierForRow(long row)
{
    return showSelectAllButton_ && row == 0 ? kCellSelectAllButton : kCell;
}

View* ReferenceCheckTableViewController::createTableCellViewForRow(long, const QString& identifier)
{
    if (identifier == kCellSelectAllButton) {
        auto* cell = new TLTableViewCell({42, 0, 215, 23});
        QPointer<ReferenceCheckTableViewController> self(this);
        auto* button = pickers::makeSelectAllButton(42, isAllEntriesSelected(), kDarkGrey, [self] {
            if (self)
                self->tapSelectAllButton();
        });
        cell->addSubview(button);
        // Held by a QPointer, which turns null if the button is destroyed with its cell; hence the
        // null checks wherever the title is set.
        selectAllButton_ = button;
        return cell;
    }
    if (identifier == kCell)
        return createEntryCell();
    return nullptr;
}

bool ReferenceCheckTableViewController::tableViewIsGroupRow(long row) const
{
    const ReferenceEntry* e = entryOfRow(row);
    return e && e->kind == ReferenceEntry::Kind::Letter;
}

void ReferenceCheckTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    const long row = path.row;
    // The select-all row is a plain TLTableViewCell, so this cast fails for it and it is handled
    // below.
    if (auto* cell = dynamic_cast<ReferenceCheckTableViewCell*>(view)) {
        const ReferenceEntry* e = entryOfRow(row);
        if (!e)
            return;
        // setEntry would draw a Name as a letter row, so names are told apart here.
        if (e->kind == ReferenceEntry::Kind::Name)
            cell->setEntryName(e->text, path);
        else
            cell->setEntry(*e, kind_, path);
        if (e->kind == ReferenceEntry::Kind::Letter) {
            cell->showCheckmark(false);
        } else {
            cell->showCheckmark(isTicked(*e));
            if (e->isStored())
                cell->changeBackgroundColor(row == selectedKeyboardRow());
        }
        return;
    }
    if (showSelectAllButton_ && row == 0) {
        updateSelectAllTitle();
        if (auto* c = dynamic_cast<TLTableViewCell*>(view))
            c->changeBackgroundColor(selectedKeyboardRow() == 0);
    }
}

// Toggles the tick of an entry row. The select-all row is left to its own button. The keyboard
// cursor moves before the kind is checked, so clicking a letter row moves the cursor but ticks
// nothing.
void ReferenceCheckTableViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& path)
{
    const long row = path.row;
    if (showSelectAllButton_ && row == 0)
        return;
    setSelectedKeyboardRow(row);
    TLDynamicTableView* t = tableView();
    if (t) {
        for (View* v : t->visibleCells()) {
            if (auto* c = dynamic_cast<ReferenceCheckTableViewCell*>(v))
                c->changeBackgroundColor(false);
        }
    }
    const ReferenceEntry* found = entryOfRow(row);
    if (!found || found->kind == ReferenceEntry::Kind::Letter)
        return;
    // A copy, so that the entry no longer depends on entries_ while the ticks and the table
    // change.
    const ReferenceEntry e = *found;
    const bool ticked = isTicked(e);
    auto* cell = t ? dynamic_cast<ReferenceCheckTableViewCell*>(t->cellForRowAtIndex(row)) : nullptr;
    if (multyselect_) {
        if (cell)
            cell->showCheckmark(!ticked);
        if (ticked)
            std::erase(checked_, e);
        else
            checked_.push_back(e);
    } else {
        // The old state was read into ticked before this clear. Selecting B while A is ticked
        // leaves only B; selecting B again leaves nothing ticked.
        checked_.clear();
        if (t) {
            for (View* v : t->visibleCells()) {
                if (auto* c = dynamic_cast<ReferenceCheckTableViewCell*>(v))
                    c->showCheckmark(false);
            }
        }
        if (!ticked)
            checked_.push_back(e);
        if (cell)
            cell->showCheckmark(!ticked);
    }
    if (table)
        table->deselectRow(row);
    updateSelectAllTitle();
    // The rows are redrawn from the entries as they stand, not rebuilt.
    if (t)
        t->reloadData();
}

void ReferenceCheckTableViewController::moveKeyboardRow(long row)
{
    setSelectedKeyboardRow(row);
    redrawKeyboardCursor();
}

// Steps down one row and stops at the last; a cursor above the first entry row jumps to that row.
// With the select-all row and 5 entries, n is 6: row 0 goes to 1, 3 to 4, and 5 stays. Letter rows
// are not skipped.
void ReferenceCheckTableViewController::keyPressed_ArrowDown()
{
    const long n = tableViewNumberOfRowsInSection(tableView(), 0);
    const long s = selectAllRows();
    const long r = selectedKeyboardRow();
    moveKeyboardRow(r < s ? s : (r < n - 1 ? r + 1 : n - 1));
}

// Stops at the first row below the select-all row, so the arrow keys do not move the cursor onto
// that row: with it shown, 3 goes to 2 and 1 stays at 1.
void ReferenceCheckTableViewController::keyPressed_ArrowUp()
{
    const long s = selectAllRows();
    const long r = selectedKeyboardRow();
    moveKeyboardRow(r < s + 1 ? s : r - 1);
}

// Brings the cursor into the list only when it stands above the first entry row; otherwise it
// stays where it is.
void ReferenceCheckTableViewController::keyPressed_TAB()
{
    const long s = selectAllRows();
    if (selectedKeyboardRow() < s)
        moveKeyboardRow(s);
}

// ---------------------------------------------------------------------------
// The popover content

ReferenceCheckViewController::ReferenceCheckViewController(const QString& nibName) : TLViewController(nibName) {}

// The list is detached while it still exists, as the list_ member is destroyed only after this
// body. It is null if viewDidLoad never ran.
ReferenceCheckViewController::~ReferenceCheckViewController()
{
    if (list_) {
        list_->setDelegate(nullptr);
        pickers::detachCheckList(list_.get());
    }
}

View* ReferenceCheckViewController::buildView()
{
    return new TLView({0, 0, 300, 240});
}

// The list is made here and not in the constructor because createList is pure virtual and needs
// the finished subclass. It must exist before the layout call, whose height callback dereferences
// list_ without a check.
void ReferenceCheckViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    list_ = createList();
    list_->setDelegate(this);
    const pickers::SearchStrip s = pickers::layOutCheckPopover(
        *this, list_.get(), [this] { return double(list_->currentPopOverHeightSelected()); }, [this] { controlTextDidChange(); });
    viewSearch_ = s.strip;
    txtSearch_ = s.field;
}

// Trimming makes a field of only spaces count as an empty filter, which shows everything. The
// check covers a call that comes before viewDidLoad has stored the field.
void ReferenceCheckViewController::controlTextDidChange()
{
    if (list_ && txtSearch_)
        list_->setFilterString(trimWhitespace(txtSearch_->stringValue()));
}
