/*
 * Fills a popover with a filterable pick list: option rows on top, then stored entries and plain
 * names, under letter rows if the kind asks for them. The popover controller holds the full
 * entries with folded copies for searching, and hands the whole set or the matching part to the
 * list's setEntries, which rebuilds the rows and reloads the table. Row numbers count the option
 * rows first, and entryOfRow turns them into positions in entries_. Clicks, title buttons and
 * Enter all end in tableViewDidSelectRowAtIndexPath, which reports the pick. The list is created
 * in viewDidLoad, so the setters that need it call view() first.
 */
#include "app/categories/ReferenceSelectViewController.h"

#include "core/foundation/StringExtensions.h"

#include <QCollator>
#include <algorithm>
#include <map>

using namespace platform::ui;

namespace {
const QString kCellIdentifierOptions = QStringLiteral("kCellIdentifierOptions");
// Added to the row number to form a title button's tag and subtracted again in didSelectButton:
// row 3 is stored as 1003.
constexpr long kTitleButtonTagBase = 1000;
const QColor kDarkGrey(85, 85, 85);

// The letter rows' view: a centred letter under a thin top line.
TLTableViewCell* makeLetterCell()
{
    // A plain TLTableViewCell, not a ReferenceSelectTableViewCell: updateCellViewForDisplay and
    // markKeyboardRow tell letter rows from the others by that type.
    auto* cell = TLTableViewCell::create<TLTableViewCell>();
    cell->setFrameSize({300, 20});
    auto* label = TextField::label(QString(), {0, 2, 300, 16});
    label->setFont(systemFont(11, true));
    label->setTextColor(kDarkGrey);
    label->setAutoresizingMask(View::WidthSizable);
    cell->addSubview(label);
    cell->setTextLabel(label);
    auto* line = new ImageView({0, 19, 300, 1});
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(QColor(200, 200, 200));
    line->setImage(pixel);
    // Lets the single pixel stretch to the whole line, also when the cell gets wider.
    line->setImageScaling(ImageView::AxesIndependently);
    line->unregisterDraggedTypes();
    line->setAutoresizingMask(View::WidthSizable);
    cell->addSubview(line);
    cell->setHorizontalLineTop(line);
    cell->setShowHorizontalLineTop(true);
    return cell;
}
} // namespace

// ---------------------------------------------------------------------------
// The row view

ReferenceSelectTableViewCell::ReferenceSelectTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    // The label and the title button cover nearly the same area, and a row shows its text through
    // one of them. The label is centred by height: a 20 high cell puts it at y = 2.
    auto* label = TextField::label(QString(), {10, (frame.height() - 16) / 2, frame.width() - 20, 16});
    label->setFont(systemFont(12));
    label->setAutoresizingMask(View::WidthSizable);
    addSubview(label);
    setTextLabel(label);
    titleButton_ = new TLImageButton({4, 0, frame.width() - 8, frame.height()});
    titleButton_->setBordered(false);
    titleButton_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleButton_->setFont(systemFont(12));
    TLImageButton::setTextMargin(6, 0, titleButton_);
    titleButton_->setAutoresizingMask(View::WidthSizable);
    addSubview(titleButton_);
}

// Puts the name on the button and blanks the label, so that text left from an earlier entry does
// not show beneath it. The tag carries the row, so it has to be set anew whenever the cell is
// given another row.
void ReferenceSelectTableViewCell::setEntryName(const QString& name, const IndexPath& path)
{
    textLabel()->setTextColor(Qt::black);
    textLabel()->setStringValue(QString());
    titleButton_->setTitle(name);
    titleButton_->setTag(path.row + kTitleButtonTagBase);
    titleButton_->setHandleMouseDownEvent(true);
    titleButton_->setTitleColor(Qt::white, 69);
}

void ReferenceSelectTableViewCell::setOptionLabel(const QString& label, const IndexPath& path)
{
    setEntryName(label, path);
    textLabel()->setTextColor(kDarkGrey);
}

void ReferenceSelectTableViewCell::setEntry(const ReferenceEntry& entry, const ReferenceKind& kind, const IndexPath& path)
{
    if (!entry.isStored())
        return;
    const QString name = kind.nameOf(entry.stored);
    // Has to come before the label is filled, because setEntryName empties the label.
    setEntryName(name, path);
    textLabel()->setStringValue(name);
    textLabel()->setAlignment(Qt::AlignLeft);
    setBackgroundImage(QImage());
}

// The text turns dark grey whether the row is marked or not; the flag matters just to the base
// class. Colours set by setEntryName are replaced here.
void ReferenceSelectTableViewCell::changeBackgroundColor(bool on)
{
    textLabel()->setTextColor(kDarkGrey);
    titleButton_->setTitleColor(kDarkGrey, 0);
    TLTableViewCell::changeBackgroundColor(on);
}

void ReferenceSelectTableViewCell::setBackgroundImage(const QImage& image)
{
    pickers::setRowBackgroundImage(this, backgroundImageView_, image);
}

void ReferenceSelectTableViewCell::resizeSubviewsWithOldSize(Size oldSize)
{
    TLTableViewCell::resizeSubviewsWithOldSize(oldSize);
    if (backgroundImageView_)
        backgroundImageView_->setFrame(bounds());
}

// ---------------------------------------------------------------------------
// The list

ReferenceSelectTableViewController::ReferenceSelectTableViewController(const ReferenceKind& kind, const QString& nibName)
    : TLTableViewController(nibName), kind_(kind)
{
}

// setEntries and setOptionalValues skip their reload while there is no table, so this reload shows
// what was handed in before loading.
void ReferenceSelectTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    clearTableBackground();
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

// Stored entries come first, then the names that no stored entry has exactly. With "Cafe" stored,
// the name "Cafe" is dropped but "cafe" stays as a row of its own. Names repeated within the list
// itself are kept.
void ReferenceSelectTableViewController::setEntries(const std::vector<ObjectPtr>& stored, const QStringList& names)
{
    QStringList storedNames;
    for (const ObjectPtr& o : stored)
        storedNames.push_back(kind_.nameOf(o));
    std::vector<ReferenceEntry> all;
    for (const ObjectPtr& o : stored)
        all.push_back(ReferenceEntry::storedEntry(o));
    for (const QString& n : names) {
        if (!storedNames.contains(n, Qt::CaseSensitive))
            all.push_back(ReferenceEntry::name(n));
    }
    entries_.clear();
    groupsIndexes_.clear();
    if (kind_.letterRows) {
        // Letters in the order first met, each with its entries as handed in.
        QStringList letters;
        std::map<QString, std::vector<ReferenceEntry>> byLetter;
        for (const ReferenceEntry& e : all) {
            const QString letter = pickers::entryLetter(e.isStored() ? kind_.nameOf(e.stored) : e.text);
            auto& group = byLetter[letter];
            // An empty group means the letter is met for the first time, so it is listed once
            // however many entries share it.
            if (group.empty())
                letters.push_back(letter);
            group.push_back(e);
        }
        // Sorts the letters but leaves the entries inside a group in their given order. Bread,
        // Apple, Butter with letters B, A, B become the rows A, Apple, B, Bread, Butter.
        std::stable_sort(letters.begin(), letters.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        for (const QString& letter : letters) {
            // Positions in entries_, without the option rows: 0 and 2 in a list of A, Apple, B,
            // Bread.
            groupsIndexes_.insert(long(entries_.size()));
            entries_.push_back(ReferenceEntry::letter(letter));
            for (const ReferenceEntry& e : byLetter[letter])
                entries_.push_back(e);
        }
    } else {
        entries_ = all;
    }
    // With no entries at all, a default entry still takes up one row below the options.
    if (all.empty())
        entries_.push_back(ReferenceEntry{});
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

// The two lists must have equal length: rows are counted by the labels, while a pick is looked up
// in the values. With 2 labels and 3 values, picking row 2, the first entry, would report the
// third value.
void ReferenceSelectTableViewController::setOptionalValues(const QVariantList& values, const QStringList& labels)
{
    optionalLabelsArray_ = labels;
    optionalValuesArray_ = values;
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

// Null for option rows and for rows outside the list. With 2 options, rows 0 and 1 give null and
// row 2 gives entries_[0]. The pointer goes into entries_, so it must not be kept past the next
// setEntries.
const ReferenceEntry* ReferenceSelectTableViewController::entryOfRow(long row) const
{
    const long i = row - long(optionalLabelsArray_.size());
    if (row < 0 || i < 0 || i >= long(entries_.size()))
        return nullptr;
    return &entries_[size_t(i)];
}

long ReferenceSelectTableViewController::tableViewNumberOfRowsInSection(TableView*, long)
{
    return long(optionalLabelsArray_.size()) + long(entries_.size());
}

double ReferenceSelectTableViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&)
{
    return 20.0;
}

QString ReferenceSelectTableViewController::identifierForRow(long row)
{
    if (row < long(optionalLabelsArray_.size()))
        return kCellIdentifierOptions;
    const ReferenceEntry* e = entryOfRow(row);
    if (e && e->kind == ReferenceEntry::Kind::Letter)
        return kind_.groupIdentifier;
    return kind_.nameIdentifier;
}

// Option rows have an identifier of their own but use the same cell type as entries.
View* ReferenceSelectTableViewController::createTableCellViewForRow(long, const QString& identifier)
{
    if (identifier == kind_.groupIdentifier)
        return makeLetterCell();
    return createEntryCell();
}

bool ReferenceSelectTableViewController::tableViewIsGroupRow(long row) const
{
    const ReferenceEntry* e = entryOfRow(row);
    return e && e->kind == ReferenceEntry::Kind::Letter;
}

void ReferenceSelectTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    const long row = path.row;
    // The handler stays with the button in the cell, so it holds a guarded pointer and does
    // nothing once this controller is gone.
    QPointer<ReferenceSelectTableViewController> self(this);
    const auto pick = [self](Control* b) {
        if (self)
            self->didSelectButton(static_cast<Button*>(b));
    };
    // The derived cell type must be tested first, since it would also pass the TLTableViewCell
    // test below.
    if (auto* cell = dynamic_cast<ReferenceSelectTableViewCell*>(view)) {
        if (row < long(optionalLabelsArray_.size())) {
            cell->titleButton()->setHidden(false);
            cell->setOptionLabel(optionalLabelsArray_.at(int(row)), path);
            cell->titleButton()->setHandler(pick);
        } else if (const ReferenceEntry* e = entryOfRow(row)) {
            cell->titleButton()->setEnabled(true);
            cell->setBackgroundColor(QColor());
            if (e->isStored()) {
                cell->setEntry(*e, kind_, path);
                // A stored entry is shown by the label, so its button is hidden and the pick comes
                // from the table's row selection. Options and plain names keep the button visible
                // and are picked through its handler.
                cell->titleButton()->setHidden(true);
            } else {
                cell->titleButton()->setHidden(false);
                cell->setEntryName(e->text, path);
                cell->titleButton()->setHandler(pick);
            }
        }
    } else if (auto* letter = dynamic_cast<TLTableViewCell*>(view)) {
        if (const ReferenceEntry* e = entryOfRow(row)) {
            letter->textLabel()->setStringValue(e->text);
            letter->textLabel()->setAlignment(Qt::AlignHCenter);
        }
    }
    // Comes last because it overrides the text colours set while the cell was filled.
    if (auto* c = dynamic_cast<TLTableViewCell*>(view))
        c->changeBackgroundColor(row == selectedKeyboardRow());
}

// Takes a table row, options included. Letter rows match neither branch at the end, so picking one
// reports nothing.
void ReferenceSelectTableViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    const long row = path.row;
    if (row < 0)
        return;
    if (row < long(optionalValuesArray_.size())) {
        reportOption(optionalValuesArray_.at(int(row)));
        return;
    }
    const ReferenceEntry* e = entryOfRow(row);
    if (!e)
        return;
    if (e->isStored())
        reportStored(e->stored);
    else if (e->kind == ReferenceEntry::Kind::Name)
        reportName(e->text);
}

void ReferenceSelectTableViewController::didSelectButton(Button* button)
{
    if (button)
        tableViewDidSelectRowAtIndexPath(tableView(), IndexPath::indexPathForRow(button->tag() - kTitleButtonTagBase));
}

// The row counts the option rows too: with 2 options, the first entry row is 2.
void ReferenceSelectTableViewController::didSelectEntryAtRow(long row)
{
    if (row < 0)
        return;
    tableViewDidSelectRowAtIndexPath(tableView(), IndexPath::indexPathForRow(row));
}

// Starts at row 0 when nothing is marked. In A, Apple, B, Bread, going down from Apple (1) lands
// on the letter B (2) and moves on to Bread (3). Option rows have no entry, so they are not
// stepped over.
void ReferenceSelectTableViewController::keyPressed_ArrowDown()
{
    const long n = tableViewNumberOfRowsInSection(tableView(), 0);
    long r = selectedKeyboardRow();
    if (r < 0)
        r = 0;
    else if (r < n - 1)
        ++r;
    else
        r = n - 1;
    // One step over a row that is not a stored entry, and only one.
    const ReferenceEntry* e = entryOfRow(r);
    if (e && !e->isStored())
        ++r;
    setSelectedKeyboardRow(r);
    markKeyboardRow();
}

// From the first entry below a letter in row 0, this goes to 0 and on to -1, which means no row is
// marked. The next arrow down returns to row 1.
void ReferenceSelectTableViewController::keyPressed_ArrowUp()
{
    long r = selectedKeyboardRow();
    r = r <= 0 ? 0 : r - 1;
    const ReferenceEntry* e = entryOfRow(r);
    if (e && !e->isStored())
        --r;
    setSelectedKeyboardRow(r);
    markKeyboardRow();
}

void ReferenceSelectTableViewController::keyPressed_Enter()
{
    const long r = selectedKeyboardRow();
    // The marked row is not reset when setEntries shortens the list, so it may lie past the end by
    // now.
    if (r >= 0 && r < tableViewNumberOfRowsInSection(tableView(), 0))
        tableViewDidSelectRowAtIndexPath(tableView(), IndexPath::indexPathForRow(r));
}

// Recolours just the visible cells of stored entries; cells that appear later get their mark in
// updateCellViewForDisplay. A negative row removes the mark and does not scroll.
void ReferenceSelectTableViewController::markKeyboardRow()
{
    TLDynamicTableView* t = tableView();
    if (!t)
        return;
    const long r = selectedKeyboardRow();
    for (View* v : t->visibleCells()) {
        auto* cell = dynamic_cast<ReferenceSelectTableViewCell*>(v);
        if (!cell)
            continue;
        const long row = t->indexPathForCell(cell).row;
        const ReferenceEntry* e = entryOfRow(row);
        if (e && e->isStored())
            cell->changeBackgroundColor(row == r);
    }
    if (r >= 0)
        t->scrollRowToVisible(r);
}

// ---------------------------------------------------------------------------
// The popover content

ReferenceSelectViewController::ReferenceSelectViewController(const ReferenceKind& kind, const QString& nibName)
    : TLViewController(nibName), kind_(kind)
{
}

ReferenceSelectViewController::~ReferenceSelectViewController()
{
    // The list's view is a child of this controller's view. It is detached first so that
    // destroying the parent does not take it along while list_ still refers to it.
    if (list_ && list_->isViewLoaded())
        list_->view()->setParent(nullptr);
}

View* ReferenceSelectViewController::buildView()
{
    return new TLView({0, 0, 300, 32});
}

void ReferenceSelectViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    list_ = createList();
    list_->setSelectedKeyboardRow(-1);
    View* lv = list_->view();
    lv->setFrame(view()->bounds());
    lv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    view()->addSubview(lv);
    list_->processAllEvents();
    updatePopoverSize();
    QPointer<ReferenceSelectViewController> self(this);
    // The second callback updates the held entries for one notification and leaves the table
    // alone; the first rebuilds the visible rows with the current filter.
    watch_ = std::make_unique<pickers::ReferenceDataWatch>(
        QStringList{kind_.deletedEvent, kind_.changedEvent},
        [self] {
            if (self)
                self->applyFilter();
        },
        [self](const Notification& n) {
            if (!self || !n.object)
                return;
            // The entries stay those handed in; one that left the store goes,
            // a renamed one is matched under its new name.
            for (size_t i = 0; i < self->stored_.size(); ++i) {
                if (self->stored_[i] != n.object)
                    continue;
                // stored_ and foldedStored_ share their indexes, so a deletion must erase the same
                // position in both. A change needs just the folded text renewed, since the shown
                // name is read from the object.
                if (n.name == self->kind_.deletedEvent) {
                    self->stored_.erase(self->stored_.begin() + long(i));
                    self->foldedStored_.erase(self->foldedStored_.begin() + long(i));
                } else {
                    self->foldedStored_[i] = foldedForDecomposedSearch(self->kind_.nameOf(n.object));
                }
                break;
            }
        });
}

void ReferenceSelectViewController::setCreationEntries(const std::vector<ObjectPtr>& stored, const QStringList& names)
{
    stored_ = stored;
    names_ = names;
    foldedStored_.clear();
    foldedNames_.clear();
    for (const ObjectPtr& o : stored_)
        foldedStored_.push_back(foldedForDecomposedSearch(kind_.nameOf(o)));
    for (const QString& n : names_)
        foldedNames_.push_back(foldedForDecomposedSearch(n));
    // Loads the view if needed, which creates list_; without it the setEntries call below could
    // meet a null list.
    view();
    updatePopoverSize();
    list_->setEntries(stored_, names_);
}

// Allows 25 per entry, held between 25 and 375, plus 7: no entries give 32, 4 give 107, and 15 or
// more give 382. It counts the full lists, not the filtered ones, so typing a filter does not
// resize the popover. Letter and option rows are not counted.
void ReferenceSelectViewController::updatePopoverSize()
{
    const float count = float(stored_.size()) + float(names_.size());
    const float h = std::min(375.0f, std::max(25.0f, 25.0f * count)) + 7.0f;
    setContentSizeForViewInPopover({300, h});
    view()->setFrameSize({300, h});
}

void ReferenceSelectViewController::setFilterString(const QString& filter)
{
    filterString_ = filter;
    applyFilter();
}

// Does nothing until the list exists. Both sides are folded before comparing, and the entries'
// folded text was prepared beforehand, so a new filter folds just the needle. Matches keep their
// order, and an empty filter restores the full lists.
void ReferenceSelectViewController::applyFilter()
{
    if (!list_)
        return;
    if (filterString_.isEmpty()) {
        list_->setEntries(stored_, names_);
        return;
    }
    const QString needle = foldedForDecomposedSearch(filterString_);
    std::vector<ObjectPtr> stored;
    QStringList names;
    for (size_t i = 0; i < stored_.size(); ++i) {
        if (containFoldedSubString(foldedStored_[i], needle))
            stored.push_back(stored_[i]);
    }
    for (qsizetype i = 0; i < names_.size(); ++i) {
        if (containFoldedSubString(foldedNames_[size_t(i)], needle))
            names.push_back(names_.at(i));
    }
    list_->setEntries(stored, names);
}

void ReferenceSelectViewController::setOptionalValues(const QVariantList& values, const QStringList& labels)
{
    // Makes sure viewDidLoad has created list_ before it is used.
    view();
    list_->setOptionalValues(values, labels);
}
