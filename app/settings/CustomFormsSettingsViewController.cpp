/*
 * Lets the user set the options of the forms and drag them into another order, in one flat table
 * with two titled groups. Row views send a proposed value to CustomFormsDataSource, which has the
 * user's AppSettings validate it and then, accepted or refused, saves the settings and queues a
 * reload. A drag starts in the table view, carries the option's name and ends in acceptDrop, which
 * moves the option within or between the two lists and saves their order. Row numbers, the two
 * lists and the remembered dragged row belong together, so reloadData renews them in one go.
 */
#include "app/settings/CustomFormsSettingsViewController.h"

#include "app/toolkit/DroppedData.h"
#include "app/toolkit/LaidOutView.h"
#include "app/toolkit/PopoverHelpTextController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLTableViewCell.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/CustomFormCodes.h"
#include "core/model/User.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Controls.h"
#include "platform/ui/PopUpButton.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>

using namespace platform::ui;

namespace {

// Read by the transaction forms: once set they stop offering their layout hint.
const QString kLayoutHelpSeenKey = QStringLiteral("HAS_SHOWN_TRANSACTION_LAYOUT_HELP_ALERT");
const QColor kSeparatorColor(214, 214, 218);

std::shared_ptr<AppSettings> currentSettings()
{
    TalloraManager* f = TalloraManager::sharedManager();
    auto user = f ? f->getUser() : nullptr;
    return user ? user->appSettings() : nullptr;
}

void showRefusal(const std::optional<Error>& error)
{
    AlertViewHelper::showAlertViewWithMessage(error ? error->localizedDescription() : QString(), LSTR(QStringLiteral("BTN_DISMISS")));
}

// The pane's table: rows are dragged to a new place within it.
class CustomFormsTableView : public TLDynamicTableView {
public:
    explicit CustomFormsTableView(CustomFormsDataSource* source) : TLDynamicTableView(Rect()), source_(source) { setAcceptDrops(true); }

protected:
    // Starts a drag when the pointer is on a row that can move; title rows give no data and so end
    // it here with false. The reload afterwards runs whether or not the row was dropped, and takes
    // the grey mark off a row whose drag was given up.
    bool mouseDragged(const MouseEvent& e) override
    {
        const long row = rowToDrag(e);
        if (row < 0 || !source_)
            return false;
        const QByteArray data = source_->dragDataForRow(row);
        if (data.isEmpty())
            return false;
        runRowDrag(kBasicTableViewDragAndDropDataType, data, Qt::MoveAction, Qt::MoveAction);
        source_->reloadData();
        return true;
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // Rows of this table only.
        if (e->source() == this && e->mimeData()->hasFormat(kBasicTableViewDragAndDropDataType))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (e->source() == this && e->mimeData()->hasFormat(kBasicTableViewDragAndDropDataType))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent* e) override
    {
        // A drag from another table has to be refused here too: acceptDrop goes by the row
        // remembered in this table's data source, which a drag begun elsewhere has not set.
        if (!source_ || e->source() != this || !e->mimeData()->hasFormat(kBasicTableViewDragAndDropDataType)) {
            e->ignore();
            return;
        }
        // A drop onto a row goes above it; below the last row, after it.
        const long row = rowAtPoint(pointFromQt(e->position()));
        const long above = row < 0 ? numberOfRows() : row;
        if (source_->acceptDrop(e->mimeData()->data(kBasicTableViewDragAndDropDataType), above))
            e->acceptProposedAction();
        else
            e->ignore();
    }

private:
    QPointer<CustomFormsDataSource> source_;
};

} // namespace

// ---------------------------------------------------------------------------
// Row views

CustomFormSettingsView::CustomFormSettingsView(const Rect& frame) : TLView(frame)
{
    setFlipped(true);
    setBackgroundColor(Qt::white);
    label_ = TextField::label(QString(), {10, 4, 200, 20});
    label_->setBordered(false);
    label_->setEditable(false);
    // One line up to the row's control; a title longer than a narrow row
    // (the form's layout popover) ends in an ellipsis rather than a cut line.
    label_->setLineBreakMode(4);
    addSubview(label_);
    topSeparator_ = new TLView({0, 0, frame.width(), 1});
    bottomSeparator_ = new TLView({0, frame.height(), frame.width(), 1});
    for (TLView* line : {topSeparator_, bottomSeparator_}) {
        line->setBackgroundColor(kSeparatorColor);
        addSubview(line);
    }
}

CustomFormSettingsView* CustomFormSettingsView::viewWithViewType(long cellType)
{
    if (cellType == CustomFormCellType::Check)
        return new CustomFormSettingsViewCheck();
    if (cellType == CustomFormCellType::Help)
        return new CustomFormSettingsViewHelp();
    if (cellType == CustomFormCellType::Picker)
        return new CustomFormSettingsViewPicker();
    return new CustomFormSettingsView();
}

// Builds the row and, while the option's value counts as true, a nested row for each sub-option,
// indented by 20 and narrower by as much. setOption never adds or removes sub-rows, so a row whose
// value flips needs a new view.
CustomFormSettingsView* CustomFormSettingsView::viewWithOption(const std::shared_ptr<CustomFormsOption>& option)
{
    CustomFormSettingsView* row = viewWithViewType(option ? option->cellType() : 0);
    if (option && option->value().toBool()) {
        double y = kRowHeight;
        for (const auto& sub : option->orderedSuboptions()) {
            CustomFormSettingsView* subRow = viewWithOption(sub);
            subRow->isSubcell_ = true;
            subRow->layoutRow();
            const double width = row->width() - 20;
            subRow->setFrame({20, y, width, expectedHeightForOption(sub, width)});
            row->addSubview(subRow);
            row->subcells_.push_back(subRow);
            y += kRowHeight;
        }
        // The row's lower line stays above the sub-rows' white.
        row->bottomSeparator_->raise();
    }
    row->setOption(option);
    return row;
}

// One row height for the option itself plus the heights of its sub-options while its value counts
// as true: with two plain sub-options that makes three. Qt reads a text as true unless it is
// empty, "0" or "false", so a picker's text value can open its sub-options as well. The width is
// passed down but does not alter the result.
double CustomFormSettingsView::expectedHeightForOption(const std::shared_ptr<CustomFormsOption>& option, double width)
{
    double height = kRowHeight;
    if (option && option->value().toBool())
        for (const auto& sub : option->orderedSuboptions())
            height += expectedHeightForOption(sub, width - 20);
    return height;
}

// Fills an existing row. The list of values goes in before the value, since the picker looks the
// value up in it. Sub-rows and sub-options are paired by position, up to the shorter list. With a
// null option the row just forgets its old one, and proposeValue then ignores its control.
void CustomFormSettingsView::setOption(const std::shared_ptr<CustomFormsOption>& option)
{
    option_ = option;
    if (!option)
        return;
    label_->setStringValue(LSTR(option->localizedTitle()));
    setValues(option->possibleValues());
    setValue(option->value());
    const auto subs = option->orderedSuboptions();
    for (size_t i = 0; i < subcells_.size() && i < subs.size(); ++i)
        subcells_[i]->setOption(subs[i]);
}

void CustomFormSettingsView::setText(const QString& text)
{
    option_.reset();
    label_->setStringValue(text);
}

void CustomFormSettingsView::setTopSeparatorHidden(bool hidden)
{
    topSeparator_->setHidden(hidden);
}

void CustomFormSettingsView::setDelegate(CustomFormSettingsViewDelegate* delegate)
{
    delegate_ = delegate;
    for (CustomFormSettingsView* sub : subcells_)
        sub->setDelegate(delegate);
}

void CustomFormSettingsView::setRowBackgroundColor(const QColor& color)
{
    setBackgroundColor(color);
    for (CustomFormSettingsView* sub : subcells_)
        sub->setRowBackgroundColor(color);
}

void CustomFormSettingsView::changeValueAction()
{
    if (delegate_)
        delegate_->customSettingsViewOptionChanged(this, option_);
}

// The first value is what the delegate validates, the second is what gets stored; the picker
// passes the title on show and the entry of values_ behind it. Without a delegate the value is
// accepted. A refusal sets the control back to the stored value.
void CustomFormSettingsView::proposeValue(const QVariant& proposed, const QVariant& taken)
{
    if (!option_)
        return;
    const bool accepted = !delegate_ || delegate_->customSettingsViewShouldChangeValue(this, proposed);
    if (accepted)
        option_->setValue(taken);
    else
        setValue(option_->value());
    // Also after a refusal: the table is drawn again from what is stored.
    changeValueAction();
}

void CustomFormSettingsView::setFrame(const Rect& frame)
{
    TLView::setFrame(frame);
    for (CustomFormSettingsView* sub : subcells_) {
        const Rect f = sub->frame();
        sub->setFrame({20, f.y(), frame.width() - 20, f.height()});
    }
    layoutRow();
}

void CustomFormSettingsView::resizeSubviewsWithOldSize(Size oldSize)
{
    TLView::resizeSubviewsWithOldSize(oldSize);
    layoutRow();
}

void CustomFormSettingsView::layoutRow()
{
    // Sub-rows carry no separators of their own.
    const bool lines = !isSubcell_;
    topSeparator_->setFrame(lines ? Rect{0, 0, width(), 1} : Rect{});
    bottomSeparator_->setFrame(lines ? Rect{0, height() - 1, width(), 1} : Rect{});
    // The label starts at 10 and ends 8 before the control: with the control at 300 it is 282
    // wide. The lower bound of 0 keeps a very narrow row from giving a negative width.
    label_->setFrame({10, 4, std::max(0.0, controlMinX() - 8 - 10), 20});
    layoutControl();
}

CustomFormSettingsViewCheck::CustomFormSettingsViewCheck(const Rect& frame) : CustomFormSettingsView(frame)
{
    check_ = new Button({0, 0, 22, 22}, Button::Type::Switch);
    check_->setHandler([this](Control*) {
        const int state = check_->state() == Button::On ? 1 : 0;
        proposeValue(state, state);
    });
    addSubview(check_);
    // While the base constructor runs, virtual calls do not reach this class, so the button gets
    // its first place here.
    layoutControl();
}

void CustomFormSettingsViewCheck::setValue(const QVariant& value)
{
    check_->setState(value.toBool() ? Button::On : Button::Off);
}

void CustomFormSettingsViewCheck::layoutControl()
{
    // Centred in the first row height and not in the whole view, which grows downwards by its
    // sub-rows.
    check_->setFrame({controlMinX(), (kRowHeight - 22) / 2, 22, 22});
}

CustomFormSettingsViewHelp::CustomFormSettingsViewHelp(const Rect& frame) : CustomFormSettingsView(frame)
{
    help_ = new Button({0, 0, 28, 24});
    help_->setTitle(QStringLiteral("?"));
    help_->setHandler([this](Control*) { tapHelp(); });
    addSubview(help_);
    layoutControl();
}

void CustomFormSettingsViewHelp::tapHelp()
{
    if (!option())
        return;
    popover_ = PopoverHelpTextController::createPopoverWithText(LSTR(option()->value().toString()));
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, help_, help_, TLPopoverArrowDirectionLeft);
}

void CustomFormSettingsViewHelp::layoutControl()
{
    help_->setFrame({controlMinX(), (kRowHeight - 24) / 2, 28, 24});
}

CustomFormSettingsViewPicker::CustomFormSettingsViewPicker(const Rect& frame) : CustomFormSettingsView(frame)
{
    popup_ = new PopUpButton({0, 0, 120, 22});
    popup_->setHandler([this](Control*) {
        const long index = popup_->indexOfSelectedItem();
        if (index < 0 || index >= values_.size())
            return;
        proposeValue(popup_->titleOfSelectedItem(), values_.at(index));
    });
    addSubview(popup_);
    layoutControl();
}

void CustomFormSettingsViewPicker::setValues(const QStringList& values)
{
    values_ = values;
    popup_->removeAllItems();
    for (const QString& v : values)
        popup_->addItemWithTitle(v);
}

// A value that is not among the entries leaves the selection as it is. setValues must have run for
// this option first.
void CustomFormSettingsViewPicker::setValue(const QVariant& value)
{
    const long index = values_.indexOf(value.toString());
    if (index >= 0)
        popup_->selectItemAtIndex(index);
}

void CustomFormSettingsViewPicker::layoutControl()
{
    popup_->setFrame({controlMinX(), (height() - 22) / 2, 120, 22});
}

// ---------------------------------------------------------------------------
// The data source

CustomFormsDataSource::CustomFormsDataSource() : TLTableViewController(QStringLiteral("CustomFormsDataSource"))
{
    titlesArray_ = {LSTR(QStringLiteral("SETTINGS_BASIC_FORMS_TITLE")), LSTR(QStringLiteral("LBL_SYNC_ADVANCED"))};
    TalloraManager::addObserver(static_cast<const void*>(this), tallora_events::UserSwitched,
                                [this](const Notification&) { reloadData(); });
    view();
    if (TLDynamicTableView* t = tableView())
        t->setSeparatorStyle(0);
    reloadData();
}

CustomFormsDataSource::~CustomFormsDataSource()
{
    TalloraManager::removeObserver(this);
}

TLDynamicTableView* CustomFormsDataSource::createTableView()
{
    return new CustomFormsTableView(this);
}

// Reads the user's settings and both lists again, so it serves for a changed user as well as a
// changed value. Without a user both lists are empty and the two title rows remain. The dragged
// row is forgotten because its number may now belong to another option; a drop that arrives after
// this is refused.
void CustomFormsDataSource::reloadData()
{
    appSettings_ = currentSettings();
    valuesArray_ = appSettings_ ? appSettings_->basicFieldsOptionsArray() : std::vector<std::shared_ptr<CustomFormsOption>>{};
    extendedValues_ = appSettings_ ? appSettings_->extendedFieldsOptionsArray() : std::vector<std::shared_ptr<CustomFormsOption>>{};
    movedOption_ = -1;
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

// The rows run title, basic options, title, extended options. With 3 basic options the titles are
// rows 0 and 4, the basic options are rows 1 to 3 and the extended ones start at row 5.
bool CustomFormsDataSource::isTitleRow(long row) const
{
    return row == 0 || row == long(valuesArray_.size()) + 1;
}

// The second title counts as basic, which acceptDrop relies on: a drop on that title goes to the
// end of the basic list.
CustomFormPage CustomFormsDataSource::sourceTypeForRow(long row) const
{
    return row > long(valuesArray_.size()) + 1 ? CustomFormPage::Extended : CustomFormPage::Basic;
}

std::vector<std::shared_ptr<CustomFormsOption>>& CustomFormsDataSource::sourceForRow(long row)
{
    return sourceTypeForRow(row) == CustomFormPage::Extended ? extendedValues_ : valuesArray_;
}

// With 3 basic options row 5 gives 5 - 3 - 2 = 0 and row 3 gives 2. Title rows give places outside
// the basic list, -1 for row 0 and 3 for row 4, so the result needs a range check before use.
long CustomFormsDataSource::indexInSource(long row) const
{
    const long b = long(valuesArray_.size());
    return row > b + 1 ? row - b - 2 : row - 1;
}

// Titles come back as text and options as pointers. A row outside the lists gives an empty text,
// which callers take as no option.
std::variant<QString, std::shared_ptr<CustomFormsOption>> CustomFormsDataSource::valueForRow(long row) const
{
    const long b = long(valuesArray_.size());
    if (row == 0)
        return titlesArray_.value(0);
    if (row == b + 1)
        return titlesArray_.value(1);
    const long i = indexInSource(row);
    const auto& list = row > b + 1 ? extendedValues_ : valuesArray_;
    if (i < 0 || i >= long(list.size()))
        return QString();
    return list[size_t(i)];
}

long CustomFormsDataSource::tableViewNumberOfRowsInSection(TableView*, long)
{
    return rowCount();
}

QString CustomFormsDataSource::identifierForRow(long row)
{
    if (isTitleRow(row))
        return QStringLiteral("Title");
    // A row view is built for its option and whether its sub-rows show.
    const auto value = valueForRow(row);
    const auto* option = std::get_if<std::shared_ptr<CustomFormsOption>>(&value);
    if (!option || !*option)
        return QStringLiteral("Option");
    // The last part makes a flipped value ask for a different view: the ending goes from 0 to 1,
    // and a view built without sub-rows is not taken for a row that now shows them.
    return QStringLiteral("Option:%1:%2").arg((*option)->optionName()).arg((*option)->value().toBool() ? 1 : 0);
}

View* CustomFormsDataSource::createTableCellViewForRow(long row, const QString&)
{
    if (isTitleRow(row)) {
        auto* cell = TLTableViewCell::create<TLTableViewCell>();
        auto* label = TextField::label(QString(), {0, 6, cell->width(), 20});
        label->setAlignment(Qt::AlignCenter);
        label->setAutoresizingMask(View::WidthSizable);
        cell->addSubview(label);
        cell->setTextLabel(label);
        return cell;
    }
    const auto value = valueForRow(row);
    const auto* option = std::get_if<std::shared_ptr<CustomFormsOption>>(&value);
    const double width = tableView() ? tableView()->width() : 400;
    CustomFormSettingsView* view = CustomFormSettingsView::viewWithOption(option ? *option : nullptr);
    view->setFrame({0, 0, width, CustomFormSettingsView::expectedHeightForOption(option ? *option : nullptr, width)});
    const long b = long(valuesArray_.size());
    view->setTopSeparatorHidden(row == 1 || row == b + 2);
    view->setTag(row);
    view->setDelegate(this);
    return view;
}

void CustomFormsDataSource::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    if (isTitleRow(path.row)) {
        if (auto* c = dynamic_cast<TLTableViewCell*>(cell); c && c->textLabel())
            c->textLabel()->setStringValue(std::get<QString>(valueForRow(path.row)));
        return;
    }
    if (auto* v = dynamic_cast<CustomFormSettingsView*>(cell)) {
        const auto value = valueForRow(path.row);
        if (const auto* option = std::get_if<std::shared_ptr<CustomFormsOption>>(&value))
            v->setOption(*option);
        const long b = long(valuesArray_.size());
        v->setTopSeparatorHidden(path.row == 1 || path.row == b + 2);
        v->setTag(path.row);
        v->setRowBackgroundColor(path.row == movedOption_ ? QColor(235, 235, 238) : QColor(Qt::white));
    }
}

// Must agree with the height createTableCellViewForRow gives the view; both take it from
// expectedHeightForOption.
double CustomFormsDataSource::tableViewHeightForRowAtIndexPath(TableView* table, const IndexPath& path)
{
    if (isTitleRow(path.row))
        return CustomFormSettingsView::kRowHeight + 4;
    const auto value = valueForRow(path.row);
    const auto* option = std::get_if<std::shared_ptr<CustomFormsOption>>(&value);
    return CustomFormSettingsView::expectedHeightForOption(option ? *option : nullptr, table ? table->width() : 400);
}

CustomFormSettingsView* CustomFormsDataSource::optionViewForRow(long row) const
{
    return tableView() ? dynamic_cast<CustomFormSettingsView*>(tableView()->cellForRowAtIndex(row)) : nullptr;
}

// Checks the new value without storing it; proposeValue stores it after a true. Without settings
// or an option the change is refused without an alert.
bool CustomFormsDataSource::customSettingsViewShouldChangeValue(CustomFormSettingsView* view, const QVariant& value)
{
    if (!appSettings_ || !view->option())
        return false;
    std::optional<Error> error;
    if (appSettings_->validateChangesForOption(view->option(), value, &error))
        return true;
    showRefusal(error);
    return false;
}

// Runs after an accepted value and after a refusal alike. The notification goes out first, then
// the settings are saved, and the queued reload comes last, once control is back in the event
// loop.
void CustomFormsDataSource::customSettingsViewOptionChanged(CustomFormSettingsView*, const std::shared_ptr<CustomFormsOption>& option)
{
    if (TalloraManager* f = TalloraManager::sharedManager())
        f->postNotificationName(tallora_events::CustomSettingsOptionChanged, option);
    // Sub-rows come and go with their parent's value: rows are built again,
    // after the control that called has returned.
    QPointer<CustomFormsDataSource> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->reloadData();
    }, Qt::QueuedConnection);
    if (appSettings_)
        appSettings_->saveSettings();
}

// Empty data means that the row cannot be dragged. Otherwise the row is remembered in
// movedOption_, which acceptDrop needs as the place to take the option from; the data itself
// carries just the option's name.
QByteArray CustomFormsDataSource::dragDataForRow(long row)
{
    if (row < 0 || row >= rowCount() || isTitleRow(row))
        return {};
    const auto value = valueForRow(row);
    const auto* option = std::get_if<std::shared_ptr<CustomFormsOption>>(&value);
    if (!option || !*option)
        return {};
    movedOption_ = row;
    if (CustomFormSettingsView* v = optionViewForRow(row))
        v->setRowBackgroundColor(QColor(235, 235, 238));
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << (*option)->optionName();
    return data;
}

// Moves the dragged option to the place above the given row, possibly into the other list. Here w
// is the row dragged and u the target row, while t and v are their places within their lists. The
// checks, with an alert when validation refuses, come before the lists are touched, so a false
// leaves the order as it was.
bool CustomFormsDataSource::acceptDrop(const QByteArray& data, long above)
{
    const auto dropped = dropped_data::string(data);
    const long w = movedOption_;
    if (!appSettings_ || !dropped || w < 0 || w >= rowCount() || isTitleRow(w))
        return false;
    const QString& name = *dropped;
    std::shared_ptr<CustomFormsOption> option;
    for (const auto& o : appSettings_->customFormOptions())
        if (o->optionName() == name)
            option = o;
    const long u = std::clamp(above, 1L, rowCount());
    if (!option)
        return false;
    std::optional<Error> error;
    if (!appSettings_->validateOptionMoving(option, int(storedValue(sourceTypeForRow(u))), &error)) {
        showRefusal(error);
        return false;
    }
    const long b = long(valuesArray_.size());
    const long t = w > b + 1 ? w - b - 2 : w - 1;
    // With 3 basic and 2 extended options u = 4, the second title, gives 4 - 1 = 3, the end of the
    // basic list, and u = 7 gives 7 - 3 - 2 = 2, the end of the extended one.
    const long v = std::max(0L, u > b + 1 ? u - b - 2 : u - 1);
    auto& from = sourceForRow(w);
    auto& to = sourceForRow(u);
    // The name in the data and the remembered row must mean the same option, or the erase below
    // would take out another one.
    if (t < 0 || t >= long(from.size()) || from[size_t(t)] != option)
        return false;
    auto insertAt = [&to, &option](long at) { to.insert(to.begin() + std::min<long>(at, long(to.size())), option); };
    // Moving down inserts first, because v was counted with the option still in its old place: A,
    // B, C with A dropped on C has t = 0 and v = 2, becomes A, B, A, C and then B, A, C. Moving up
    // erases first, since an insert above t would shift the option away from t.
    if (w < u) {
        insertAt(v);
        from.erase(from.begin() + t);
    } else {
        from.erase(from.begin() + t);
        insertAt(v);
    }
    if (TLDynamicTableView* table = tableView())
        table->noteNumberOfRowsChanged();
    // Both orders are written because a move may take the option out of one list and into the
    // other. The two vectors are this object's own copies, so without these calls the new order
    // would not reach the settings that the reload below reads.
    appSettings_->saveFieldsOrderFromArray(valuesArray_, int(storedValue(CustomFormPage::Basic)));
    appSettings_->saveFieldsOrderFromArray(extendedValues_, int(storedValue(CustomFormPage::Extended)));
    appSettings_->saveSettings();
    reloadData();
    return true;
}

// ---------------------------------------------------------------------------
// The pane

CustomFormsSettingsViewController::CustomFormsSettingsViewController() = default;
CustomFormsSettingsViewController::~CustomFormsSettingsViewController() = default;

std::unique_ptr<CustomFormsSettingsViewController> CustomFormsSettingsViewController::create()
{
    auto c = std::make_unique<CustomFormsSettingsViewController>();
    c->view();
    return c;
}

QString CustomFormsSettingsViewController::titleString() const
{
    return LSTR(QStringLiteral("SETTINGS_TITLE_CUSTOM_FORMS"));
}

View* CustomFormsSettingsViewController::buildView()
{
    // The description's height follows the width the pane is given (the
    // preferences window, or the form's narrower layout popover).
    auto* v = new LaidOutView({{0, 0}, defaultSize()});
    v->setBackgroundColor(Qt::white);
    v->onResize = [this] { viewDidLayout(); };
    settingsDescription_ = TextField::label(QString(), {20, 14, 520, 40});
    settingsDescription_->setLineBreakMode(0);
    settingsDescription_->setTextColor(QColor(110, 110, 115));
    settingsDescription_->setAutoresizingMask(View::WidthSizable);
    v->addSubview(settingsDescription_);
    tableEnclosingView_ = new View({20, 60, 520, 346});
    tableEnclosingView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    v->addSubview(tableEnclosingView_);
    return v;
}

void CustomFormsSettingsViewController::viewDidLoad()
{
    BaseSettingsViewController::viewDidLoad();
    settingsDescription_->setStringValue(LSTR(QStringLiteral("SETTINGS_DESCRIPTION_CUSTOM_FORMS")));
    contentDataSource_ = std::make_unique<CustomFormsDataSource>();
    View* table = contentDataSource_->view();
    table->setFrame(tableEnclosingView_->bounds());
    table->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    tableEnclosingView_->addSubview(table);
    UserDefaults::standardUserDefaults()->setBool(true, kLayoutHelpSeenKey);
    UserDefaults::standardUserDefaults()->synchronize();
    viewDidLayout();
}

// Keeps the lower edge of the table area where it is and moves its top: with the text at 14 and 34
// high, the top is 14 + 34 + 6 = 54, and an area from 60 to 406 becomes 352 high. If the text
// leaves no room the height is 0.
void CustomFormsSettingsViewController::viewDidLayout()
{
    // The description takes the height of its text; the table the rest.
    if (!settingsDescription_ || !tableEnclosingView_)
        return;
    const Rect f = settingsDescription_->frame();
    const double textHeight = settingsDescription_->heightForWidth(f.width());
    settingsDescription_->setFrame({f.x(), f.y(), f.width(), textHeight});
    const double top = f.y() + textHeight + 6;
    const Rect t = tableEnclosingView_->frame();
    const double bottom = t.y() + t.height();
    tableEnclosingView_->setFrame({t.x(), top, t.width(), std::max(0.0, bottom - top)});
}

// Before the view is loaded there is nothing to refresh: the data source reads the settings in its
// constructor.
void CustomFormsSettingsViewController::prepareDisplay()
{
    if (contentDataSource_)
        contentDataSource_->reloadData();
}
