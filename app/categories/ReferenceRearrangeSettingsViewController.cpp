/*
 * Runs the settings pane that lists stored payees or tags, and the sheet that creates, renames or
 * deletes one. ReferencePaneKind supplies the texts and store calls, so both classes serve either
 * sort. The pane turns the user's entries into rows_ and opens the sheet with or without an entry;
 * the sheet checks the name, calls the store and asks the pane to close it. Store events refresh
 * the list, except during the pane's own delete, after which it reloads itself.
 */
#include "app/categories/ReferenceRearrangeSettingsViewController.h"

#include "app/categories/CategoryAlerts.h"
#include "app/categories/PickerSupport.h"
#include "app/toolkit/TLImageButton.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "platform/foundation/Notification.h"
#include "platform/ui/ScrollView.h"

#include <QCollator>
#include <QTimer>
#include <map>

using platform::ui::TableView;

namespace {

// The callbacks below use the result straight away, so the shared manager must exist before a pane
// or sheet calls them.
TalloraManager* facade()
{
    return TalloraManager::existingSharedManager();
}

template <typename T>
std::vector<std::shared_ptr<T>> entriesAs(const std::vector<ObjectPtr>& list)
{
    std::vector<std::shared_ptr<T>> out;
    for (const auto& o : list)
        if (auto t = std::dynamic_pointer_cast<T>(o))
            out.push_back(t);
    return out;
}

} // namespace

const ReferencePaneKind& ReferencePaneKind::payees()
{
    // The values fill the fields by position, and many neighbours are plain text keys, so one in
    // the wrong place still compiles. The last callback returns text that a name may not contain;
    // the empty string here means payees have no such limit.
    static const ReferencePaneKind kind{
        ReferenceKind::payees(), 1, QStringLiteral("SETTINGS_TITLE_PAYEES"), QStringLiteral("PayeesCreateSettingsViewFrameAutosave"),
        QStringLiteral("ALERT_SELECT_PAYEE_TO_EDIT"), QStringLiteral("LBL_EDIT_PAYEE"), QStringLiteral("LBL_ADD_NEW_PAYEE"),
        QStringLiteral("LBL_PAYEE_NAME"), QStringLiteral("ALERT_SPECIFY_PAYEE_NAME"), QStringLiteral("ALERT_PAYEE_WITH_SAME_NAME_EXIST"),
        QStringLiteral("ALERT_DELETE_PAYEE"), QStringLiteral("LBL_DELETE_MULTIPLE_PAYEE"),
        [](const QString& n) -> ObjectPtr { auto u = facade()->getUser(); return u ? u->findPayeeWithName(n) : nullptr; },
        [](const QString& n) -> ObjectPtr { auto u = facade()->getUser(); return u ? u->findPayeeWithNameCaseSensitive(n) : nullptr; },
        [](const QString& n) -> ObjectPtr { return facade()->createPayeeForUser(facade()->getUser(), n); },
        [](const ObjectPtr& o, const QString& n) -> ObjectPtr { return facade()->updatePayee(objectAs<Payee>(o), n); },
        [](const ObjectPtr& o) { facade()->deletePayee(objectAs<Payee>(o)); },
        [](const std::vector<ObjectPtr>& list) { facade()->deletePayees(entriesAs<Payee>(list)); },
        [] { return QString(); },
    };
    return kind;
}

const ReferencePaneKind& ReferencePaneKind::tags()
{
    static const ReferencePaneKind kind{
        ReferenceKind::tags(), 2, QStringLiteral("LBL_TAGS"), QStringLiteral("TagsCreateSettingsViewFrameAutosave"),
        QStringLiteral("ALERT_SELECT_TAG_TO_EDIT"), QStringLiteral("LBL_EDIT_TAG"), QStringLiteral("LBL_ADD_NEW_TAG"),
        QStringLiteral("LBL_TAG_NAME"), QStringLiteral("ALERT_SPECIFY_TAG_NAME"), QStringLiteral("ALERT_TAG_WITH_SAME_NAME_EXIST"),
        QStringLiteral("ALERT_DELETE_TAG"), QStringLiteral("LBL_DELETE_MULTIPLE_TAG"),
        [](const QString& n) -> ObjectPtr { return facade()->tagWithName(n); },
        [](const QString& n) -> ObjectPtr { return facade()->tagWithNameCaseSensitive(n); },
        [](const QString& n) -> ObjectPtr { return facade()->createTagForUser(facade()->getUser(), n); },
        [](const ObjectPtr& o, const QString& n) -> ObjectPtr { return facade()->updateTag(objectAs<Tag>(o), n); },
        [](const ObjectPtr& o) { facade()->deleteTag(objectAs<Tag>(o)); },
        [](const std::vector<ObjectPtr>& list) { facade()->deleteTags(entriesAs<Tag>(list)); },
        [] {
            // A tag name may not contain the user's tag separator. Without a user or settings the
            // separator is taken to be ";", so "food;fun" is refused.
            auto u = facade()->getUser();
            auto s = u ? u->appSettings() : nullptr;
            return s ? s->tagsSeparator() : QStringLiteral(";");
        },
    };
    return kind;
}

// ---------------------------------------------------------------------------
// The sheet

ReferenceCreateSettingsViewController::ReferenceCreateSettingsViewController(const ReferencePaneKind& kind,
                                                                             ReferenceRearrangeSettingsViewController* pane)
    : BaseSettingsViewController(kind.paneNumber == 1 ? QStringLiteral("PayeesCreateSettingsViewController")
                                                      : QStringLiteral("TagsCreateSettingsViewController")),
      kind_(kind), pane_(pane)
{
}

QString ReferenceCreateSettingsViewController::titleString() const
{
    return LSTR(entry_ ? kind_.editTitleKey : kind_.addTitleKey);
}

View* ReferenceCreateSettingsViewController::buildView()
{
    View* v = BaseSettingsViewController::buildView();
    v->setFrameSize({380, 150});
    titleText_ = TextField::label(QString(), {15, 12, 350, 24});
    titleText_->setFont(platform::ui::systemFont(15, true));
    v->addSubview(titleText_);
    nameField_ = new TextField({15, 48, 350, 26});
    nameField_->setHandler([this](platform::ui::Control*) { tapDone(); });
    v->addSubview(nameField_);
    auto button = [&](double x, std::function<void()> action) {
        auto* b = new TLImageButton({x, 104, 110, 30});
        b->setBordered(true);
        b->setHandler([action](platform::ui::Control*) { action(); });
        v->addSubview(b);
        return b;
    };
    deleteButton_ = button(15, [this] { tapDelete(); });
    cancelButton_ = button(135, [this] { tapCancel(); });
    doneButton_ = button(255, [this] { tapDone(); });
    cancelButton_->setKeyEquivalent(QStringLiteral("\x1b"));
    doneButton_->setKeyEquivalent(QStringLiteral("\r"));
    setInitialFirstResponder(nameField_);
    return v;
}

void ReferenceCreateSettingsViewController::viewDidLoad()
{
    nameField_->setPlaceholder(LSTR(kind_.placeholderKey));
    doneButton_->setTitle(LSTR(QStringLiteral("BTN_DONE")));
    deleteButton_->setTitle(LSTR(QStringLiteral("BTN_DELETE")));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    deleteButton_->setHidden(true);
    titleText_->setStringValue(titleString());
}

// view() comes first because the controls are made on loading and viewDidLoad hides the Delete
// button; loading later would undo what is set here. A null entry leaves the sheet in create mode
// with an empty name.
void ReferenceCreateSettingsViewController::setEditMode(const ObjectPtr& entry)
{
    view();
    entry_ = entry;
    deleteButton_->setHidden(!entry);
    nameField_->setStringValue(kind_.entries.nameOf(entry));
    titleText_->setStringValue(titleString());
}

// Checks the name in a fixed order: empty, forbidden text, already taken. The first failure shows
// its message and returns with the sheet still open and nothing stored. Spaces at both ends are
// removed, and the trimmed name is what the field shows and what gets checked and saved.
void ReferenceCreateSettingsViewController::tapDone()
{
    const QString name = nameField_->stringValue().trimmed();
    nameField_->setStringValue(name);
    auto refuse = [this](const QString& message, bool flash) {
        CategoryAlerts::ask({message, QStringLiteral("BTN_OK"), {}});
        if (flash)
            DataValidatorHelper::highlightInvalidDataView(nameField_);
    };
    if (name.isEmpty()) {
        refuse(LSTR(kind_.emptyNameKey), true);
        return;
    }
    const QString forbidden = kind_.forbiddenText();
    if (!forbidden.isEmpty() && name.contains(forbidden)) {
        refuse(fillPlaceholders(LSTR(QStringLiteral("ALERT_CHAR_X_NOT_ALLOWED")), {forbidden}), false);
        return;
    }
    const QString oldName = kind_.entries.nameOf(entry_);
    // An untouched name skips the search, because another entry that differs only in letter case
    // may already exist and should not block saving.
    const bool unchanged = entry_ && name == oldName;
    const ObjectPtr holder = unchanged ? nullptr : kind_.findIgnoringCase(name);
    // Another entry of that name (ignoring case) takes it; the same entry may change its letter case.
    bool allowed = !holder || holder == entry_;
    // The search ignoring case can return a different entry although this one matches too. With
    // "Cafe" and "cafe" both stored, changing "Cafe" to "CAFE" may find "cafe"; since the new name
    // equals the old one apart from case, only an exact "CAFE" stops it. Changing it to "cafe" is
    // refused, as that exact name is found.
    if (entry_ && !allowed && name.compare(oldName.trimmed(), Qt::CaseInsensitive) == 0)
        allowed = !kind_.findExactly(name);
    if (!allowed) {
        refuse(LSTR(kind_.takenNameKey), true);
        return;
    }
    if (entry_)
        kind_.rename(entry_, name);
    else
        kind_.create(name);
    close();
}

// The pane does both the asking and the deleting; if the user declines, it returns false and the
// sheet stays open. In create mode entry_ is null and nothing happens.
void ReferenceCreateSettingsViewController::tapDelete()
{
    // Removing an entry from every transaction is asked here as in the pane.
    if (entry_ && pane_ && pane_->confirmAndDelete({entry_}))
        close();
}

void ReferenceCreateSettingsViewController::tapCancel()
{
    close();
}

// The pane owns this page and gives it up for release here, so callers do this as their last step.
void ReferenceCreateSettingsViewController::close()
{
    if (pane_)
        pane_->closeCreateSettingsView();
}

// ---------------------------------------------------------------------------
// The pane

ReferenceRearrangeSettingsViewController::ReferenceRearrangeSettingsViewController(const ReferencePaneKind& kind)
    : BaseSettingsViewController(kind.paneNumber == 1 ? QStringLiteral("PayeesRearrangeSettingsViewController")
                                                      : QStringLiteral("TagsRearrangeSettingsViewController")),
      kind_(kind)
{
}

// An open sheet is ended before its page and window go away with the members. The table is cut off
// as well, so that it cannot call back into a pane that is being destroyed.
ReferenceRearrangeSettingsViewController::~ReferenceRearrangeSettingsViewController()
{
    if (sheet_)
        sheet_->stopModal();
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

// Loading the view here builds the controls and runs viewDidLoad, so the pane comes back already
// filled and watching for events.
std::unique_ptr<ReferenceRearrangeSettingsViewController> ReferenceRearrangeSettingsViewController::create(const ReferencePaneKind& kind)
{
    auto p = std::make_unique<ReferenceRearrangeSettingsViewController>(kind);
    p->view();
    return p;
}

QString ReferenceRearrangeSettingsViewController::titleString() const
{
    return LSTR(kind_.paneTitleKey);
}

View* ReferenceRearrangeSettingsViewController::buildView()
{
    View* v = BaseSettingsViewController::buildView();
    v->setFrameSize({460, 400});
    auto* scroll = new platform::ui::ScrollView({20, 16, 420, 320});
    scroll->setHasVerticalScroller(true);
    scroll->setAutohidesScrollers(true);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    table_ = new TableView({0, 0, 420, 320});
    table_->addTableColumn(std::make_unique<platform::ui::TableColumn>(QStringLiteral("name")));
    table_->setAllowsMultipleSelection(true);
    table_->setRowHeight(28);
    scroll->setDocumentView(table_);
    v->addSubview(scroll);
    auto button = [&](double x, std::function<void()> action) {
        auto* b = new TLImageButton({x, 350, 100, 30});
        b->setBordered(true);
        b->setAutoresizingMask(View::MaxXMargin | View::MinYMargin);
        b->setHandler([action](platform::ui::Control*) { action(); });
        v->addSubview(b);
        return b;
    };
    createButton_ = button(20, [this] { tapCreate(); });
    editButton_ = button(128, [this] { tapEdit(); });
    deleteButton_ = button(236, [this] { tapDelete(); });
    return v;
}

void ReferenceRearrangeSettingsViewController::viewDidLoad()
{
    createButton_->setTitle(LSTR(QStringLiteral("BTN_NEW")));
    editButton_->setTitle(LSTR(QStringLiteral("BTN_EDIT")));
    deleteButton_->setTitle(LSTR(QStringLiteral("BTN_DELETE")));
    table_->setDataSource(this);
    table_->setDelegate(this);
    watch_ = std::make_unique<pickers::ReferenceDataWatch>(
        kind_.entries.changeEvents,
        [this] {
            // confirmAndDelete holds this flag up while it deletes and reloads once afterwards, so
            // reloads that arrive in the meantime are skipped.
            if (selfDelete_)
                return;
            reloadData();
            // Taking the entry out of createdToScroll_ makes one creation scroll once. The row is
            // looked up only when the 600 ms are over, so rows_ may be rebuilt in between; an
            // entry no longer listed is simply not found.
            if (auto created = std::exchange(createdToScroll_, nullptr)) {
                QPointer<ReferenceRearrangeSettingsViewController> self(this);
                QTimer::singleShot(600, this, [self, created] {
                    if (self)
                        self->scrollToEntry(created);
                });
            }
        },
        [this](const Notification& n) {
            // ReferenceKind has no field for the created event, so it is recognised by the ending
            // of its name, which serves payees and tags alike. An event text with another ending
            // would not scroll the list.
            if (n.name.endsWith(QLatin1String(" created")) && n.object)
                createdToScroll_ = n.object;
        });
    reloadData();
}

// Rebuilds rows_ before the table is told, since the table reads its texts from there. The
// selection is dropped because row numbers may now mean other entries, and Edit and Delete are
// switched off to match.
void ReferenceRearrangeSettingsViewController::reloadData()
{
    rows_.clear();
    const std::vector<ObjectPtr> entries = kind_.entries.userEntriesSorted();
    if (!kind_.entries.letterRows) {
        for (const auto& e : entries)
            rows_.push_back(ReferenceEntry::storedEntry(e));
    } else {
        // Letters sorted ignoring case, each followed by its entries in the order given.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // The map compares letters with the collator, so "a" and "A" count as one key and share a
        // heading, which takes the form that came first. The comparison refers to the local
        // collator, which must therefore outlive the map.
        std::map<QString, std::vector<ObjectPtr>, std::function<bool(const QString&, const QString&)>> groups(
            [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        for (const auto& e : entries)
            groups[pickers::entryLetter(kind_.entries.nameOf(e))].push_back(e);
        for (const auto& [letter, list] : groups) {
            rows_.push_back(ReferenceEntry::letter(letter));
            for (const auto& e : list)
                rows_.push_back(ReferenceEntry::storedEntry(e));
        }
    }
    table_->reloadData();
    table_->deselectAll();
    editButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
}

QVariant ReferenceRearrangeSettingsViewController::objectValueForTableColumn(TableView*, platform::ui::TableColumn*, long row)
{
    if (row < 0 || row >= long(rows_.size()))
        return {};
    const ReferenceEntry& r = rows_[size_t(row)];
    return r.isStored() ? kind_.entries.nameOf(r.stored) : r.text;
}

void ReferenceRearrangeSettingsViewController::willDisplayCell(TableView*, platform::ui::TableCell* cell, platform::ui::TableColumn*, long row)
{
    const bool letter = row >= 0 && row < long(rows_.size()) && rows_[size_t(row)].kind == ReferenceEntry::Kind::Letter;
    QFont f = platform::ui::systemFont(letter ? 11 : 13, letter);
    cell->setFont(f);
    cell->setTextColor(letter ? QColor(110, 110, 118) : QColor(20, 20, 20));
}

bool ReferenceRearrangeSettingsViewController::tableViewShouldSelectRow(TableView*, long row)
{
    // Letter rows are headings, never chosen.
    return row >= 0 && row < long(rows_.size()) && rows_[size_t(row)].isStored();
}

// Edit works on a single entry and Delete on one or more, so two chosen entries enable only
// Delete.
void ReferenceRearrangeSettingsViewController::tableViewSelectionDidChange(TableView*)
{
    const bool any = !selectedEntries().empty();
    editButton_->setEnabled(any && table_->numberOfSelectedRows() == 1);
    deleteButton_->setEnabled(any);
}

std::vector<ObjectPtr> ReferenceRearrangeSettingsViewController::selectedEntries() const
{
    std::vector<ObjectPtr> out;
    for (long r : table_->selectedRowIndexes())
        if (r >= 0 && r < long(rows_.size()) && rows_[size_t(r)].isStored())
            out.push_back(rows_[size_t(r)].stored);
    return out;
}

ObjectPtr ReferenceRearrangeSettingsViewController::selectedEntry() const
{
    const long r = table_->selectedRow();
    return r >= 0 && r < long(rows_.size()) && rows_[size_t(r)].isStored() ? rows_[size_t(r)].stored : nullptr;
}

// Finds the row by object, not by name; if the entry is not listed, nothing moves.
void ReferenceRearrangeSettingsViewController::scrollToEntry(const ObjectPtr& entry)
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].isStored() && rows_[i].stored == entry)
            table_->scrollRowToVisible(long(i));
}

void ReferenceRearrangeSettingsViewController::tapCreate()
{
    openSheet(nullptr);
}

void ReferenceRearrangeSettingsViewController::tapEdit()
{
    if (auto e = selectedEntry())
        accessoryButtonTapped(e);
}

void ReferenceRearrangeSettingsViewController::accessoryButtonTapped(const ObjectPtr& entry)
{
    if (!entry) {
        CategoryAlerts::ask({LSTR(kind_.selectToEditKey), QStringLiteral("BTN_DISMISS"), {}});
        return;
    }
    openSheet(entry);
}

// An earlier sheet is closed first, as sheet_ and sheetPage_ hold one at a time. The page is
// loaded and filled before the window is created around it; the window gets a plain pointer while
// sheetPage_ keeps the ownership. If the pane is not in a window, the sheet is prepared but not
// run.
void ReferenceRearrangeSettingsViewController::openSheet(const ObjectPtr& entry)
{
    closeCreateSettingsView();
    sheetPage_ = std::make_unique<ReferenceCreateSettingsViewController>(kind_, this);
    sheetPage_->view();
    if (entry)
        sheetPage_->setEditMode(entry);
    sheet_ = AppSettingsModalWindowController::createWithViewController(sheetPage_.get());
    // Only the create sheet keeps its frame.
    if (!entry)
        sheet_->setFrameAutosaveName(kind_.autosaveName);
    if (platform::ui::Window* w = view()->window())
        sheet_->runModalOverWindow(w);
}

// Ends the sheet and empties both members, so a second call finds nothing to do.
void ReferenceRearrangeSettingsViewController::closeCreateSettingsView()
{
    if (sheet_)
        sheet_->stopModal();
    // This can be reached from one of the page's own button handlers, so destroying the page at
    // once would pull it away under running code. Page and window are handed to a zero timer and
    // released on a later turn of the event loop. Shared pointers allow the lambda that holds them
    // to be copied.
    std::shared_ptr<AppSettingsModalWindowController> sheet(std::move(sheet_));
    std::shared_ptr<ReferenceCreateSettingsViewController> page(std::move(sheetPage_));
    if (sheet || page)
        QTimer::singleShot(0, [sheet, page] {});
}

void ReferenceRearrangeSettingsViewController::tapDelete()
{
    const std::vector<ObjectPtr> entries = selectedEntries();
    if (!entries.empty())
        confirmAndDelete(entries);
}

// The list must not be empty, because the single case takes its first element. One entry gets the
// plain question, several get their number filled in, such as "3" for three. Answer 1 stands for
// the Delete button; on another answer nothing is deleted and the result is false.
bool ReferenceRearrangeSettingsViewController::confirmAndDelete(const std::vector<ObjectPtr>& entries)
{
    const QString message = entries.size() > 1 ? fillPlaceholders(LSTR(kind_.deleteManyKey), {QString::number(entries.size())})
                                               : LSTR(kind_.deleteOneKey);
    if (CategoryAlerts::ask({message, QStringLiteral("BTN_CANCEL"), {QStringLiteral("BTN_DELETE")}}) != 1)
        return false;
    selfDelete_ = true;
    if (entries.size() > 1)
        kind_.deleteMany(entries);
    else
        kind_.deleteOne(entries.front());
    selfDelete_ = false;
    reloadData();
    return true;
}
