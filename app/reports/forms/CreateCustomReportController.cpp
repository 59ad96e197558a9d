/*
 * Runs the form for a custom report: it shows the choices as rows, checks them and has the manager
 * create the report. Choices live in members and in selected_, a map keyed by option bit from
 * which CustomReport derives visible rows, defaults and invalid options. A setter updates both,
 * then reloadDataAndSetTabOrder rebuilds the rows; customizeOptionView feeds stored or default
 * values back through the setters while reloading_ stops recursion. Popovers with checked lists
 * hand over their choice on closing, so tapDone closes them before doneAfterDelay builds the
 * filters. setReportToEdit takes the opposite path, from a report to the choices.
 */
#include "app/reports/forms/CreateCustomReportController.h"

#include "app/categories/CategoriesFlatCheckViewControllerViewController.h"
#include "app/categories/PayeesCheckViewController.h"
#include "app/reports/forms/ReportFormOptions.h"
#include "app/reports/forms/ReportPickers.h"
#include "app/reports/forms/ReportsWindowController.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/FloePopoverWindow.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/fields/TokenField.h"
#include "app/transactions/fields/TransactionTagsField.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/Logging.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TagsPredicate.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/CategoryCodes.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/ReportCodes.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "platform/ui/PopUpButton.h"

#include <algorithm>
#include <bit>

namespace reports {

namespace {

// A spreadsheet's main data, of either side.
bool isSpreadsheetData(qint64 main)
{
    return main == ReportMainData::ExpenseSpreadsheet || main == ReportMainData::IncomeSpreadsheet;
}

// The two sides of one main data (expense and income categories, payees, tags
// or spreadsheets): switching between them keeps the chosen options.
bool isOneSidePair(qint64 bits)
{
    using M = ReportMainData;
    // The caller passes the XOR of the old and new type. The two sides of a pair are different
    // single bits, so their XOR equals their OR: going from 4 to 8 gives 12, which is 4 | 8. A
    // change such as 1 to 4 gives 5 and matches no pair.
    for (auto [expense, income] : {std::pair{M::ExpenseCategories, M::IncomeCategories}, std::pair{M::ExpensePayees, M::IncomePayees},
                                   std::pair{M::ExpenseTags, M::IncomeTags}, std::pair{M::ExpenseSpreadsheet, M::IncomeSpreadsheet}})
        if (bits == (storedValue(expense) | storedValue(income)))
            return true;
    return false;
}

// One bit per option, so a set of options is a single mask. Rows appear in the numeric order of
// the bits, which puts kAddFilter, the highest, at the bottom. The same bits are the keys of
// selected_ and go to CustomReport in masks, so a value can't be changed here alone.
constexpr quint64 kMain = 1, kRowsType = 2, kRows = 4, kColsType = 8, kCols = 16, kAccounts = 32, kBudgets = 64, kSide = 128,
                  kCategoriesAdditional = 256, kCategories = 512, kPayees = 1024, kTags = 2048, kTagsPredicate = 4096, kChart = 8192,
                  kGroupLines = 16384, kBreakdown = 32768, kBills = 65536, kPeriod = 131072, kAddFilter = 262144;

// Row geometry: controls start at 196 and end at 196 + 300 = 496. The close button of an added
// filter starts at 560 - 32 = 528, so widening the controls by more than 32 would run them under
// it.
const double kWidth = 600;
const double kHeight = 600;
const double kRowWidth = 560;
const double kLabelX = 16;
const double kLabelW = 170;
const double kControlX = 196;
const double kControlW = 300;

// Can be null, and the callers here test it before use.
TalloraManager* facade() { return TalloraManager::existingSharedManager(); }

// Null both without a manager and without a user; callers then go on with an empty list or stop.
std::shared_ptr<User> currentUser()
{
    TalloraManager* f = facade();
    return f ? f->getUser() : nullptr;
}

// The result shares the objects and keeps their order, which matters because the setters compare
// lists by pointer.
template <typename T>
std::vector<ObjectPtr> asObjects(const std::vector<std::shared_ptr<T>>& list)
{
    return {list.begin(), list.end()};
}

// The way back from asObjects: entries of another type and null entries drop out, so the result
// can be shorter than the input.
template <typename T>
std::vector<std::shared_ptr<T>> typed(const std::vector<ObjectPtr>& list)
{
    std::vector<std::shared_ptr<T>> out;
    for (const auto& o : list)
        if (auto t = std::dynamic_pointer_cast<T>(o))
            out.push_back(t);
    return out;
}

// An empty string stands for an object that carries no GID; gidList leaves such objects out of a
// filter.
QString gidOf(const ObjectPtr& o)
{
    if (auto s = std::dynamic_pointer_cast<SyncObject>(o))
        return s->GID();
    return QString();
}

// Tries the category interface first, then payee and tag. Other objects and null give an empty
// name.
QString nameOf(const ObjectPtr& o)
{
    if (auto c = std::dynamic_pointer_cast<CategoryInterface>(o))
        return c->name();
    if (auto p = std::dynamic_pointer_cast<Payee>(o))
        return p->name();
    if (auto t = std::dynamic_pointer_cast<Tag>(o))
        return t->name();
    return QString();
}

// The entry is recognised by its localised name, not by pointer or GID, so one that comes with the
// manager's list and the one made by uncategorisedEntry count as the same.
bool isUncategorised(const ObjectPtr& o) { return nameOf(o) == LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS")); }

// The objects of `pool` whose GIDs the filter lists, in the pool's order.
template <typename T>
std::vector<ObjectPtr> objectsInFilter(const std::vector<std::shared_ptr<T>>& pool, const TransactionsFilterPtr& filter)
{
    // GIDs in the filter that have no object in the pool simply drop out, so a report that names a
    // removed payee still opens with the ones that are left.
    const QStringList gids = filter->filterObjectsTexts();
    std::vector<ObjectPtr> out;
    for (const auto& o : pool)
        if (o && gids.contains(o->GID()))
            out.push_back(o);
    return out;
}

// Compares pointers in order: {a, b} and {b, a} differ, and so do two separate objects with one
// GID. The list setters use it to see whether there is anything to do.
bool sameObjects(const std::vector<ObjectPtr>& a, const std::vector<ObjectPtr>& b) { return a == b; }

// Reads a choice whose value is itself an option bit, as under kRowsType and kColsType: 1024
// stored there means that the axis shows payees.
quint64 optionOfValue(const ReportSelectedOptions& s, quint64 key) { return quint64(report_options::integerValue(s, key)); }

// Objects without a GID are skipped, so the list can be shorter than the input or empty.
QVariantList gidList(const std::vector<ObjectPtr>& objects)
{
    QVariantList out;
    for (const auto& o : objects) {
        const QString g = gidOf(o);
        if (!g.isEmpty())
            out << g;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Row cell

CreateCustomReportTableViewCell::CreateCustomReportTableViewCell(const Rect& frame) : View(frame) {}

// Section views travel between the cells, the stash and the added-filter section, and a cell only
// borrows one. Passing null leaves the cell without a view.
void CreateCustomReportTableViewCell::setOptionView(View* v)
{
    // The old view is hidden only while it still sits in this cell. If it has moved to another
    // place, hiding it here would blank it there.
    if (optionView_ && optionView_ != v && optionView_->superview() == this)
        optionView_->setHidden(true);
    optionView_ = v;
    if (!v)
        return;
    addSubview(v);
    v->setFrame(Rect(0, 0, frame().size.width, frame().size.height));
    v->setHidden(false);
}

// Heights depend on the choices in selected_, so a caller must store a choice before it lays out
// the rows. layoutRows, heightOfRow and layoutAddFilterSection share this function, which keeps a
// row and its contents in step.
double CreateCustomReportTableViewCell::cellHeightForVisibleOption(quint64 option, const ReportSelectedOptions& selected)
{
    switch (option) {
    case kBills: return 0.1;
    // 30 for the button line, plus 60 for the two custom date lines that buildView places at y =
    // 30.
    case kPeriod: return report_options::integerValue(selected, kPeriod) == PeriodCustom ? 90 : 30;
    case kTags:
    case kTagsPredicate: return 35;
    case kAddFilter: {
        // The first 30 is the line of the add button; each added filter puts its own height below
        // it. With payees and tags added, the row is 30 + 30 + 35 = 95 high.
        double h = 30;
        if (auto it = selected.find(kAddFilter); it != selected.end())
            if (auto bits = std::get_if<std::vector<quint64>>(&it->second))
                for (quint64 b : *bits)
                    h += cellHeightForVisibleOption(b, selected);
        return h;
    }
    // An axis row is as high as the option it shows: 35 when the rows are tags, 30 when they are
    // payees.
    case kRows: return cellHeightForVisibleOption(optionOfValue(selected, kRowsType), selected);
    case kCols: return cellHeightForVisibleOption(optionOfValue(selected, kColsType), selected);
    default: return 30;
    }
}

// ---------------------------------------------------------------------------
// Creation

CreateCustomReportController::CreateCustomReportController(int type, qint64 options)
    : ModalScrollViewController(QStringLiteral("CreateCustomReportController")), predefinedReportType_(type), predefinedReportTypeOptions_(options)
{
}

// The timers are stopped, and the popover loses its delegate before it is dismissed, so that
// neither calls back into a form that is being destroyed. The choice in an open popover is not
// taken over here.
CreateCustomReportController::~CreateCustomReportController()
{
    for (auto* t : {&retry_, &generate_, &editReload_})
        if (*t)
            (*t)->invalidate();
    if (popover_) {
        popover_->setDelegate(nullptr);
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.get(), false);
    }
    delegate_ = nullptr;
}

// The delegate is set before view() is called, so it is already in place while the controls are
// built. The result of view() is not needed; the call is there to have the form loaded before the
// caller gets it.
std::unique_ptr<CreateCustomReportController> CreateCustomReportController::createWithDelegate(CreateCustomReportControllerDelegate* delegate,
                                                                                               int type, qint64 options)
{
    auto form = std::make_unique<CreateCustomReportController>(type, options);
    form->setDelegate(delegate);
    form->view();
    return form;
}

std::unique_ptr<TLModalWindowController> CreateCustomReportController::createModalWindowController()
{
    return ReportsWindowController::create();
}

// Makes the view of one option and parks it in the stash, so stash_ must exist before the first
// call. With an empty title key no label is made, for sections such as the tags, whose control
// brings its own text.
CreateCustomReportController::Section& CreateCustomReportController::makeSection(quint64 option, const QString& titleKey)
{
    Section& s = sections_[option];
    auto* v = new TLView(Rect(0, 0, kRowWidth, 30));
    // Flipped means that y grows downwards, which the fixed positions in the sections rely on.
    v->setFlipped(true);
    stash_->addSubview(v);
    s.view = v;
    if (!titleKey.isEmpty()) {
        s.title = TextField::label(LSTR(titleKey), Rect(kLabelX, 5, kLabelW, 20));
        v->addSubview(s.title);
    }
    return s;
}

// Builds each section once and keeps it for the life of the form; later reloads only move the
// sections about. Button titles and popup items are filled in by viewDidLoad and the setters. The
// stash has to come before the sections, because makeSection adds to it.
View* CreateCustomReportController::buildView()
{
    View* root = ModalScrollViewController::buildView();
    root->setFrame(Rect(0, 0, kWidth, kHeight));
    if (auto* tl = dynamic_cast<TLView*>(root))
        tl->setBackgroundColor(QColor(247, 248, 250));
    auto* rows = new TLView(Rect(0, 0, kRowWidth + 10, 400));
    rows->setFlipped(true);
    rowsView_ = rows;
    contentScrollView()->setDocumentView(rows);
    // Sections not in a row wait here, hidden.
    stash_ = new TLView(Rect(0, 0, kRowWidth, 10));
    stash_->setHidden(true);
    root->addSubview(stash_);

    auto button = [](View* parent, const Rect& frame, std::function<void()> action) {
        auto* b = new TLImageButton(frame);
        styleChoiceButton(b);
        b->setHandler([action](platform::ui::Control*) { action(); });
        // Strong focus accepts the Tab key as well as clicks; without it the tab order set up in
        // setTabOrderForAllControls would pass over the button.
        b->setFocusPolicy(Qt::StrongFocus);
        parent->addSubview(b);
        return b;
    };
    auto popup = [](View* parent) {
        auto* p = new platform::ui::PopUpButton(Rect(kControlX, 2, kControlW, 26));
        p->setFocusPolicy(Qt::StrongFocus);
        parent->addSubview(p);
        return p;
    };
    const Rect controlFrame(kControlX, 1, kControlW, 28);

    Section& main = makeSection(kMain, QStringLiteral("LBL_REPORTS_REP_BY"));
    mainTypePopup_ = popup(main.view);
    Section& rowsType = makeSection(kRowsType, QStringLiteral("LBL_ROWS"));
    rowsPopup_ = popup(rowsType.view);
    Section& colsType = makeSection(kColsType, QStringLiteral("LBL_COLUMNS"));
    colsPopup_ = popup(colsType.view);
    auto pickerSection = [&](quint64 option, const QString& titleKey, std::function<void()> action) {
        Section& s = makeSection(option, titleKey);
        s.button = button(s.view, controlFrame, std::move(action));
    };
    pickerSection(kAccounts, QStringLiteral("LBL_ACCOUNTS"), [this] { tapAccounts(); });
    pickerSection(kBudgets, QStringLiteral("LBL_BUDGETS"), [this] { tapBudgets(); });
    pickerSection(kSide, QStringLiteral("LBL_FILTER1"), [this] { tapPayeesType(); });
    // In a profit and loss report both category rows are shown as separate sides: the additional
    // row holds the income categories, the plain row the expense ones. categorySide makes the
    // matching choice for their lists.
    const bool pl = predefinedReportType_ == PredefinedReportType::ProfitAndLoss;
    pickerSection(kCategoriesAdditional, pl ? QStringLiteral("LBL_REPORT_INCOME_CATEGORIES") : QStringLiteral("SETTINGS_TITLE_CATEGORIES"),
                  [this] { tapCategoriesAdditional(); });
    pickerSection(kCategories, pl ? QStringLiteral("LBL_REPORT_EXPENSE_CATEGORIES") : QStringLiteral("SETTINGS_TITLE_CATEGORIES"),
                  [this] { tapCategories(); });
    pickerSection(kPayees, QStringLiteral("SETTINGS_TITLE_PAYEES"), [this] { tapPayees(); });

    // The two tag rows are tags fields of their own.
    for (quint64 bit : {kTags, kTagsPredicate}) {
        Section& s = makeSection(bit, QString());
        s.view->setFrame(Rect(0, 0, kRowWidth, 35));
        // Creation can give null, which is why the field is tested here and wherever it is used
        // later. The section only displays the field; the member assigned at the end of the loop
        // owns it.
        auto field = TransactionDataSelectorField::createWithViewController<TransactionTagsField>(this, this);
        if (field) {
            field->setFrame(Rect(0, 0, kControlX + kControlW + 4, 35));
            field->setAutoresizingMask(View::NotSizable);
            s.view->addSubview(field.get());
            if (TokenField* tokens = field->tagsTokenField()) {
                // The token box gives up 5 points on its right and the add button moves 5 to the
                // left, so the two stay side by side.
                Rect f = tokens->frame();
                f.size.width -= 5;
                tokens->setFrame(f);
            }
            if (auto* add = field->addTagsBtn()) {
                Rect f = add->frame();
                f.origin.x -= 5;
                add->setFrame(f);
            }
        }
        (bit == kTags ? tagsField_ : tagsPredicateField_) = std::move(field);
    }

    Section& chart = makeSection(kChart, QStringLiteral("LBL_REPORT_CHART_TYPE"));
    chartPopup_ = popup(chart.view);
    Section& grouping = makeSection(kGroupLines, QString());
    groupingButton_ = new Button(Rect(kControlX, 5, kControlW + 60, 22), Button::Type::Switch, false);
    groupingButton_->setHandler([this](platform::ui::Control*) { tapGorouping(); });
    grouping.view->addSubview(groupingButton_);
    Section& breakdown = makeSection(kBreakdown, QStringLiteral("LBL_BREAKDOWN_BY"));
    breakdownPopup_ = popup(breakdown.view);

    Section& period = makeSection(kPeriod, QStringLiteral("LBL_REPORTS_FOR_PERIOD"));
    periodButton_ = button(period.view, Rect(kControlX, 1, 190, 28), [this] { tapPeriod(); });
    // The two toggles work as one switch: 0 is historical and 1 is forecast. setIncludeBills sets
    // both states, so a handler never changes just its own button.
    historical_ = new Button(Rect(kControlX + 196, 3, 80, 24), Button::Type::Toggle);
    historical_->setHandler([this](platform::ui::Control*) { tapIncludeBills(0); });
    period.view->addSubview(historical_);
    forecast_ = new Button(Rect(kControlX + 278, 3, 80, 24), Button::Type::Toggle);
    forecast_->setHandler([this](platform::ui::Control*) { tapIncludeBills(1); });
    period.view->addSubview(forecast_);
    // Holds both custom date lines in one view, so that setPeriod can show or hide them together.
    // Its position and height, 30 and 60, make up the 90 that cellHeightForVisibleOption returns
    // for a custom period.
    auto* custom = new TLView(Rect(0, 30, kRowWidth, 60));
    custom->setFlipped(true);
    customFrame_ = custom;
    period.view->addSubview(custom);
    custom->addSubview(TextField::label(LSTR(QStringLiteral("LBL_REPORTS_FROM_DATE")), Rect(kLabelX, 5, kLabelW, 20)));
    fromPicker_ = new CustomDateControl(Rect(kControlX, 3, 140, 24));
    custom->addSubview(fromPicker_);
    button(custom, Rect(kControlX + 146, 1, 40, 28), [this] { tapMiniCalendar1(); })->setTitle(QStringLiteral("…"));
    custom->addSubview(TextField::label(LSTR(QStringLiteral("LBL_REPORTS_TO_DATE")), Rect(kLabelX, 33, kLabelW, 20)));
    toPicker_ = new CustomDateControl(Rect(kControlX, 31, 140, 24));
    custom->addSubview(toPicker_);
    button(custom, Rect(kControlX + 146, 29, 40, 28), [this] { tapMiniCalendar2(); })->setTitle(QStringLiteral("…"));
    custom->setHidden(true);

    Section& add = makeSection(kAddFilter, QString());
    addFilterButton_ = button(add.view, Rect(kLabelX, 1, 160, 28), [this] { tapAddFilter(); });
    addFilterButton_->setAlignment(Qt::AlignCenter);
    TLImageButton::setTextMargin(0, -1, addFilterButton_);

    activity_ = new platform::ui::ProgressIndicator(Rect(20, 18, 22, 22));
    activity_->setIndeterminate(true);
    activity_->setDisplayedWhenStopped(false);
    root->addSubview(activity_);
    cancel_ = new TLImageButton(Rect(kWidth - 210, 14, 90, 30));
    // Escape cancels, and Return, set below, triggers Done.
    cancel_->setKeyEquivalent(QStringLiteral("\x1b"));
    cancel_->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    cancel_->setHandler([this](platform::ui::Control*) { tapCancel(); });
    root->addSubview(cancel_);
    doneButton()->setKeyEquivalent(QStringLiteral("\r"));
    doneButton()->setHandler([this](platform::ui::Control*) { tapDone(); });
    return root;
}

void CreateCustomReportController::viewDidLoad()
{
    ModalScrollViewController::viewDidLoad();
    // Held for the whole method: the setters called below would otherwise each rebuild the rows
    // from half-filled choices. One rebuild follows at the end.
    reloading_ = true;
    cells_.clear();
    tabChain_.clear();
    // The token box of the tags takes no focus until customizeOptionView finds the tags among the
    // added filters.
    if (tagsField_ && tagsField_->tagsTokenField())
        tagsField_->tagsTokenField()->setFocusPolicy(Qt::NoFocus);
    selected_.clear();
    // The main type goes first because setMainDataType clears selected_; a choice stored earlier
    // would be lost. If the default is not a number, the form starts with 1, the accounts.
    const ReportOptionValue mainDefault =
        CustomReport::defaultValueForReportOption(kMain, predefinedReportType_, predefinedReportTypeOptions_, selected_);
    setMainDataType(int(std::holds_alternative<qint64>(mainDefault) ? std::get<qint64>(mainDefault) : 1));
    setIsExpense(true);
    // For these report types the options argument carries the side, so it replaces the expense
    // side set just before.
    static const std::vector<int> sided{7, 8, 11, 12, 14, 15, 16, 17, 18};
    if (std::find(sided.begin(), sided.end(), predefinedReportType_) != sided.end())
        setIsExpense(predefinedReportTypeOptions_ == ReportSide::Expense);
    // CustomReport works out the visible rows from selected_, so the two axes of a spreadsheet
    // must have their defaults stored before the first reload. customizeOptionView does that and
    // passes them to the axis setters.
    if (isSpreadsheetData(mainDataType_)) {
        customizeOptionView(sections_[kRowsType].view, kRowsType);
        customizeOptionView(sections_[kColsType].view, kColsType);
    }
    setChartType(0);
    setBreakDownPeriod(0);
    const ReportOptionValue bills = CustomReport::defaultValueForReportOption(kBills, predefinedReportType_, predefinedReportTypeOptions_, selected_);
    setIncludeBills(std::holds_alternative<bool>(bills) && std::get<bool>(bills));
    if (auto user = currentUser())
        setAccountsArray(asObjects(user->accountsArray()));
    // The uncategorised entry starts out checked in both category lists; a default or a closed
    // picker overrides this later.
    noCategory_ = noCategoryAdditional_ = true;
    groupingButton_->setState(Button::Off);

    groupingButton_->setTitle(LSTR(QStringLiteral("LBL_GROUP_GRAPH")));
    historical_->setTitle(LSTR(QStringLiteral("LBL_HISTORICAL")));
    forecast_->setTitle(LSTR(QStringLiteral("LBL_REPORT_FORECAST")));
    // The two toggles take the width their titles need (longer in some
    // languages); the period button gives up what the row then lacks.
    historical_->sizeToFit();
    forecast_->sizeToFit();
    const double historicalW = std::max(80.0, historical_->frame().width());
    const double forecastW = std::max(80.0, forecast_->frame().width());
    // Sharing the width: 560 - 196 - 8 leaves 356 for three buttons. With toggles of 80 each, 196
    // is left and the period button keeps its 190. With toggles of 100 and 120 it shrinks to 136,
    // and the last toggle ends exactly at 560.
    const double periodW = std::min(190.0, kRowWidth - kControlX - historicalW - forecastW - 8);
    periodButton_->setFrame(Rect(kControlX, 1, periodW, 28));
    historical_->setFrame(Rect(kControlX + periodW + 6, 3, historicalW, 24));
    forecast_->setFrame(Rect(kControlX + periodW + 8 + historicalW, 3, forecastW, 24));
    setText(titleLabel(), QStringLiteral("%1: %2").arg(LSTR(QStringLiteral("LBL_GENERATE_REPORT")),
                                                       CustomReport::reportNameForPredefinedReportType(predefinedReportType_,
                                                                                                       predefinedReportTypeOptions_)));
    addFilterButton_->setTitle(LSTR(QStringLiteral("LBL_ADD_FILTER")));
    cancel_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    doneButton()->setTitle(LSTR(QStringLiteral("LBL_REPORT_GENERATE")));
    fillPopUp(mainTypePopup_,
              {{LSTR(QStringLiteral("LBL_ACCOUNTS")), 1},
               {LSTR(QStringLiteral("LBL_BUDGETS")), 2},
               {LSTR(QStringLiteral("SETTINGS_TITLE_CATEGORIES")), 4},
               {LSTR(QStringLiteral("SETTINGS_TITLE_PAYEES")), 16},
               {LSTR(QStringLiteral("LBL_TAGS")), 64}},
              mainDataType_ & 0x55, [this](long tag) { mainDataTypeSelected(tag); });
    rebuildChartTypePopup();
    rebuildBreakdownPopup();
    // From here on the setters rebuild the rows themselves, so the first full build has to come
    // after this line.
    reloading_ = false;
    reloadDataAndSetTabOrder();
}

// ---------------------------------------------------------------------------
// Rows

long CreateCustomReportController::numberOfRows() const { return std::popcount(visible_ & ~kBills); }

// Finds the option of a row by taking away the lowest set bit until the row is reached. With the
// main type (1), accounts (32) and period (131072) visible, rows 0, 1 and 2 give these bits in
// that order. A row out of range gives 0. The bills bit is masked out, since its toggles sit in
// the period row.
quint64 CreateCustomReportController::optionForRow(long row) const
{
    quint64 bits = visible_ & ~kBills;
    for (long i = 0; bits; ++i) {
        const quint64 low = bits & (~bits + 1);
        if (i == row)
            return low;
        bits &= ~low;
    }
    return 0;
}

// A row out of range has option 0, fails the mask test and gets a height that is nearly, but not
// quite, zero.
double CreateCustomReportController::heightOfRow(long row) const
{
    const quint64 option = optionForRow(row);
    if (!(visible_ & option))
        return 0.00001;
    return CreateCustomReportTableViewCell::cellHeightForVisibleOption(option, selected_);
}

// Null for a row out of range, and also for a cell that has been deleted, since the list holds
// guarded pointers.
CreateCustomReportTableViewCell* CreateCustomReportController::cellForRow(long row) const
{
    return row >= 0 && size_t(row) < cells_.size() ? cells_[size_t(row)].data() : nullptr;
}

// Uses find and not the index operator, which would add an empty section for an unknown option.
// The two lookups below do the same, and callers have to expect null.
View* CreateCustomReportController::sectionView(quint64 option) const
{
    auto it = sections_.find(option);
    return it == sections_.end() ? nullptr : it->second.view;
}

TextField* CreateCustomReportController::sectionTitle(quint64 option) const
{
    auto it = sections_.find(option);
    return it == sections_.end() ? nullptr : it->second.title;
}

TLImageButton* CreateCustomReportController::buttonForOption(quint64 option) const
{
    auto it = sections_.find(option);
    return it == sections_.end() ? nullptr : it->second.button;
}

// For the rows of the form, which must be in visible_. The added filters call optionViewForOption
// directly, since their bits are kept in additional_ and need not be in that mask.
View* CreateCustomReportController::optionViewForVisibleOption(quint64 option)
{
    return (visible_ & option) ? optionViewForOption(option) : nullptr;
}

// The rows and columns options have no section of their own. They borrow the section of the option
// chosen for the axis: with payees as rows, the rows row shows the payees section. Null comes back
// for the bills and for an axis without a choice.
View* CreateCustomReportController::optionViewForOption(quint64 option)
{
    quint64 own = option;
    if (option == kRows)
        own = rowsOption_;
    else if (option == kCols)
        own = colsOption_;
    if (own == kBills || !sections_.count(own))
        return nullptr;
    View* v = sections_[own].view;
    customizeOptionView(v, option);
    return v;
}

// Brings the control of an option in line with selected_. A missing value is replaced by the
// default, which is also stored, and the value then goes through the normal setter. A setter
// returns at once if nothing changed, so calling this again does no harm.
void CreateCustomReportController::customizeOptionView(View* v, quint64 option)
{
    if (v)
        v->setHidden(false);
    // An axis passes the work on to the option it shows, so that the value is read and stored
    // under that option's bit and not under kRows or kCols.
    if (option == kRows || option == kCols) {
        const quint64 own = option == kRows ? rowsOption_ : colsOption_;
        if (own)
            customizeOptionView(v, own);
        return;
    }
    // Records that the value is a default. Only then do the category cases below reset the mark of
    // the uncategorised entry; a list chosen by the user keeps the mark that came with it.
    bool defaulted = false;
    if (!selected_.count(option) || std::holds_alternative<std::monostate>(selected_[option])) {
        ReportOptionValue d =
            CustomReport::defaultValueForReportOption(option, predefinedReportType_, predefinedReportTypeOptions_, selected_);
        if (!std::holds_alternative<std::monostate>(d)) {
            selected_[option] = d;
            defaulted = true;
        }
    }
    auto it = selected_.find(option);
    if (it == selected_.end())
        return;
    // A copy, not a reference: the setters below write to selected_, and setMainDataType even
    // clears it, which would leave a reference into the map dangling.
    const ReportOptionValue value = it->second;
    // Wraps the value in a map with the single key 0, so that the conversions of report_options
    // can be used on it.
    auto number = [&value] { return report_options::integerValue({{0, value}}, 0); };
    auto objects = [&value] { return report_options::objectsValue({{0, value}}, 0); };
    switch (option) {
    case kMain: setMainDataType(int(number())); break;
    case kAccounts: setAccountsArray(objects()); break;
    case kBudgets: setBudgetsArray(objects()); break;
    case kSide: setIsExpense(number() != 0); break;
    case kChart: setChartType(int(number())); break;
    case kGroupLines: setGroupGraphChartLines(number() != 0); break;
    case kBills: setIncludeBills(number() != 0); break;
    case kBreakdown: setBreakDownPeriod(int(number())); break;
    case kPeriod: setPeriod(int(number())); break;
    case kCategories:
        if (defaulted)
            noCategory_ = !objects().empty();
        setCategoriesArray(objects());
        break;
    case kCategoriesAdditional:
        if (defaulted)
            noCategoryAdditional_ = !objects().empty();
        setCategoriesAdditionalArray(objects());
        break;
    case kPayees: setPayeesArray(objects()); break;
    case kTags:
        setTagsArray(objects());
        if (tagsField_ && tagsField_->tagsTokenField())
            tagsField_->tagsTokenField()->setFocusPolicy(std::find(additional_.begin(), additional_.end(), kTags) != additional_.end() ? Qt::StrongFocus : Qt::NoFocus);
        break;
    case kTagsPredicate:
        setTagsPredicateString(std::holds_alternative<QString>(value) ? std::get<QString>(value) : QString());
        break;
    case kRowsType: setRowsDataTypeOptions(quint64(number())); break;
    case kColsType: setColsDataTypeOptions(quint64(number())); break;
    case kAddFilter: layoutAddFilterSection(); break;
    default: break;
    }
}

// Rebuilds all rows from selected_. Sections are reused, cells are made anew. The setters end with
// this call, so a choice must be stored in selected_ before it is made, or the visible rows are
// worked out from the old one.
void CreateCustomReportController::reloadDataAndSetTabOrder()
{
    // customizeOptionView calls setters, and these call back here; the flag ends that loop. It
    // also lets viewDidLoad and setReportToEdit make many changes before one rebuild.
    if (reloading_)
        return;
    reloading_ = true;
    visible_ = CustomReport::visibleOptionsForPredefinedReportType(predefinedReportType_, selected_);
    // Sections leave their rows first, so that no row takes one down with it.
    for (auto& [bit, s] : sections_)
        if (s.view && s.view->superview() != stash_) {
            // Sections inside the added-filter section stay there and travel with it.
            // layoutAddFilterSection sorts them out later, when that row is built.
            if (s.view->superview() != sections_[kAddFilter].view || bit == kAddFilter)
                stash_->addSubview(s.view);
        }
    // A reload can start in the handler of a control, so the cells are deleted only once control
    // is back in the event loop. Until then they are hidden, so that old and new rows don't show
    // on top of each other.
    for (auto& c : cells_)
        if (c)
            c->deleteLater(), c->setHidden(true);
    cells_.clear();
    rowOptions_.clear();
    const long n = numberOfRows();
    for (long row = 0; row < n; ++row) {
        const quint64 option = optionForRow(row);
        auto* cell = new CreateCustomReportTableViewCell(Rect(0, 0, kRowWidth, 30));
        rowsView_->addSubview(cell);
        if (View* v = optionViewForVisibleOption(option)) {
            // A section may still carry the close button from its time as an added filter. As a
            // row of its own it can't be removed, so the button goes; for an axis it is looked for
            // on the section that the axis borrows.
            removeCloseButtonFromViewForOption(option == kRows ? rowsOption_ : option == kCols ? colsOption_ : option);
            cell->setOptionView(v);
        }
        cells_.emplace_back(cell);
        rowOptions_.push_back(option);
    }
    layoutRows();
    setTabOrderForAllControls();
    reloading_ = false;
}

// Stacks the cells from y = 6 with gaps of 4. Rows of 30, 90 and 35 start at 6, 40 and 134, and
// the document becomes 173 + 6 = 179 high. It is kept at least as high as the scroll view less 2.
// Cells are not rebuilt, so setPeriod can call this alone when only a height changes.
void CreateCustomReportController::layoutRows()
{
    double y = 6;
    for (size_t i = 0; i < cells_.size(); ++i) {
        CreateCustomReportTableViewCell* cell = cells_[i];
        if (!cell)
            continue;
        const double h = CreateCustomReportTableViewCell::cellHeightForVisibleOption(rowOptions_[i], selected_);
        cell->setFrame(Rect(0, y, kRowWidth, h));
        if (View* v = cell->optionView())
            v->setFrame(Rect(0, 0, kRowWidth, h));
        cell->setHidden(false);
        y += h + 4;
    }
    Rect f = rowsView_->frame();
    f.size.height = std::max(y + 6, contentScrollView()->frame().size.height - 2);
    rowsView_->setFrame(f);
}

// Collects the controls from top to bottom and links them for the Tab key. Hidden widgets are
// skipped with all they contain, so the chain is valid only for the present rows and has to be
// rebuilt after each reload.
void CreateCustomReportController::setTabOrderForAllControls()
{
    tabChain_.clear();
    auto canTab = [](QWidget* w) {
        return qobject_cast<platform::ui::PopUpButton*>(w) || qobject_cast<Button*>(w) || qobject_cast<CustomDateControl*>(w) ||
               qobject_cast<TokenField*>(w);
    };
    std::function<void(QWidget*)> collect = [&](QWidget* w) {
        for (QObject* o : w->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            if (!child || child->isHidden())
                continue;
            // A control that takes focus itself is not searched any further, so the inner parts of
            // a token box or date control don't become stops of their own.
            if (canTab(child))
                tabChain_.emplace_back(child);
            else
                collect(child);
        }
    };
    for (auto& cell : cells_)
        if (cell)
            collect(cell);
    // Cancel and Done come last in the chain. They also keep it from being empty, so there is a
    // first responder even when no row has a control.
    tabChain_.emplace_back(cancel_);
    tabChain_.emplace_back(doneButton());
    // Each call links just two neighbours, so the pairs must be set from front to back to give one
    // continuous chain.
    for (size_t i = 1; i < tabChain_.size(); ++i)
        QWidget::setTabOrder(tabChain_[i - 1], tabChain_[i]);
    if (!tabChain_.empty())
        setInitialFirstResponder(qobject_cast<View*>(tabChain_.front().data()));
}

// ---------------------------------------------------------------------------
// Titles

QString CreateCustomReportController::buttonNameForMainDataType(int type)
{
    switch (type) {
    case 1: return LSTR(QStringLiteral("LBL_ACCOUNTS"));
    case 2: return LSTR(QStringLiteral("LBL_BUDGETS"));
    case 4: case 8: return LSTR(QStringLiteral("SETTINGS_TITLE_CATEGORIES"));
    case 16: case 32: return LSTR(QStringLiteral("SETTINGS_TITLE_PAYEES"));
    case 64: case 128: return LSTR(QStringLiteral("LBL_TAGS"));
    default: return QString();
    }
}

QString CreateCustomReportController::buttonNameForChartType(int type)
{
    switch (type) {
    case 0: return LSTR(QStringLiteral("BTN_NONE"));
    case 1: return LSTR(QStringLiteral("CHART_TYPE_GRAPH"));
    case 2: return LSTR(QStringLiteral("CHART_TYPE_BAR"));
    case 4: return LSTR(QStringLiteral("CHART_TYPE_PIE"));
    default: return QString();
    }
}

QString CreateCustomReportController::buttonNameForBreakDownPeriod(int period) const
{
    // Period 0 means no split by time. The entry then names what the report is split by instead,
    // which depends on the main type: budgets, payees and so on, or none for accounts and for
    // types that have no title, such as spreadsheets.
    switch (period) {
    case 0:
        if (mainDataType_ == ReportMainData::Budgets)
            return LSTR(QStringLiteral("LBL_BUDGETS"));
        if (mainDataType_ == ReportMainData::Accounts)
            return LSTR(QStringLiteral("BTN_NONE"));
        return buttonNameForMainDataType(mainDataType_).isEmpty() ? LSTR(QStringLiteral("BTN_NONE")) : buttonNameForMainDataType(mainDataType_);
    case 4: return LSTR(QStringLiteral("LBL_YEARS"));
    case 8: return LSTR(QStringLiteral("LBL_MONTHS"));
    case 16: return LSTR(QStringLiteral("LBL_DAYS"));
    case 2048: return LSTR(QStringLiteral("LBL_QUARTERS"));
    case 8192: return LSTR(QStringLiteral("LBL_WEEKS"));
    case 2097152: return LSTR(QStringLiteral("LBL_BUDGET_PERIOD"));
    default: return QString();
    }
}

QString CreateCustomReportController::buttonNameForRowsDataTypePeriod(quint64 option)
{
    switch (option) {
    case kAccounts: return LSTR(QStringLiteral("LBL_ACCOUNTS"));
    case kCategories: return LSTR(QStringLiteral("SETTINGS_TITLE_CATEGORIES"));
    case kPayees: return LSTR(QStringLiteral("SETTINGS_TITLE_PAYEES"));
    case kTags: return LSTR(QStringLiteral("LBL_TAGS"));
    case kBreakdown: return LSTR(QStringLiteral("LBL_FILTER2"));
    default: return QStringLiteral("Unknown");
    }
}

QString CreateCustomReportController::buttonNameForAdditionalFilter(quint64 option)
{
    switch (option) {
    case kAccounts: return LSTR(QStringLiteral("LBL_ACCOUNTS"));
    case kCategories: return LSTR(QStringLiteral("SETTINGS_TITLE_CATEGORIES"));
    case kPayees: return LSTR(QStringLiteral("SETTINGS_TITLE_PAYEES"));
    case kTags:
    case kTagsPredicate: return LSTR(QStringLiteral("LBL_TAGS"));
    default: return QString();
    }
}

void CreateCustomReportController::rebuildChartTypePopup()
{
    // The list of types can be missing for a main type, and the popup is then left without items.
    std::vector<PopUpItem> items;
    if (auto types = CustomReport::availibleChartTypeForReportMainDataType(mainDataType_))
        for (qint64 t : *types)
            items.push_back({buttonNameForChartType(int(t)), long(t)});
    fillPopUp(chartPopup_, items, chartType_, [this](long tag) { chartTypeSelected(tag); });
}

void CreateCustomReportController::rebuildBreakdownPopup()
{
    std::vector<PopUpItem> items;
    for (qint64 p : CustomReport::availableBreakDownPeriodsForPredefinedReportType(predefinedReportType_, selected_))
        items.push_back({buttonNameForBreakDownPeriod(int(p)), long(p)});
    fillPopUp(breakdownPopup_, items, breakDownPeriod_, [this](long tag) { tapBreakdownPeriod(tag); });
    // In a spreadsheet the breakdown is the length of the period used as an axis, so the label
    // takes the same text that buttonNameForRowsDataTypePeriod gives that axis.
    if (TextField* t = sectionTitle(kBreakdown))
        setText(t, LSTR(isSpreadsheetData(mainDataType_) ? QStringLiteral("LBL_FILTER2") : QStringLiteral("LBL_BREAKDOWN_BY")));
}

void CreateCustomReportController::rebuildRowsColsPopups()
{
    // Both popups get the same list. That makes it possible to pick the option the other axis
    // already has; tapRowsDataType and tapColsDataType settle this by swapping the two.
    std::vector<PopUpItem> items;
    for (quint64 o : CustomReport::availableRowsDataTypesOptionsForPredefinedReportType(predefinedReportType_, selected_))
        items.push_back({buttonNameForRowsDataTypePeriod(o), long(o)});
    fillPopUp(rowsPopup_, items, long(rowsOption_), [this](long tag) { tapRowsDataType(tag); });
    fillPopUp(colsPopup_, items, long(colsOption_), [this](long tag) { tapColsDataType(tag); });
}

// ---------------------------------------------------------------------------
// Setters

void CreateCustomReportController::setMainDataType(int type)
{
    // In the setters this call makes sure that the controls exist before they are changed, whoever
    // calls first.
    view();
    const int diff = type ^ mainDataType_;
    // A switch between the two sides of one main data is ignored here: with 4 set, a call with 8
    // changes nothing. The side belongs to setIsExpense, which moves the main type itself and
    // keeps the other choices.
    if (type == mainDataType_ || (mainDataType_ != ReportMainData::None && isOneSidePair(diff)))
        return;
    // Drops all stored choices, so the next reload falls back to the defaults for the new main
    // type. For this reason the main type must be set before anything that is meant to last.
    selected_.clear();
    mainDataType_ = type;
    selected_[kMain] = qint64(type);
    mainTypePopup_->selectItemWithTag(type & 0x55);
    if (predefinedReportType_ == PredefinedReportType::Custom && chartPopup_)
        rebuildChartTypePopup();
    reloadDataAndSetTabOrder();
}

// Changes the side and moves a main type that has two sides to its twin: 4 becomes 8 for income,
// and 8 becomes 4 for expense. Accounts and budgets are not in the table and stay as they are.
void CreateCustomReportController::setIsExpense(bool expense)
{
    view();
    if (expense == isExpense_)
        return;
    isExpense_ = expense;
    selected_[kSide] = expense;
    static const std::map<int, std::pair<int, int>> pairs{{4, {4, 8}},     {8, {4, 8}},     {16, {16, 32}},   {32, {16, 32}},
                                                          {64, {64, 128}}, {128, {64, 128}}, {256, {256, 512}}, {512, {256, 512}}};
    if (auto it = pairs.find(mainDataType_); it != pairs.end()) {
        mainDataType_ = expense ? it->second.first : it->second.second;
        selected_[kMain] = qint64(mainDataType_);
    }
    if (TLImageButton* b = buttonForOption(kSide))
        b->setTitle(LSTR(expense ? QStringLiteral("BTN_EXPENSES") : QStringLiteral("BTN_INCOMES")));
    // Categories, payees and tags were picked for the old side. Without a stored value the reload
    // asks for the defaults of the new one.
    selected_.erase(kCategories);
    selected_.erase(kPayees);
    selected_.erase(kTags);
    reloadDataAndSetTabOrder();
}

void CreateCustomReportController::setChartType(int type)
{
    view();
    if (type == chartType_)
        return;
    chartType_ = type;
    // Stored before the popups are rebuilt, because the breakdown periods on offer are worked out
    // from selected_.
    selected_[kChart] = qint64(type);
    rebuildChartTypePopup();
    rebuildBreakdownPopup();
    reloadDataAndSetTabOrder();
}

void CreateCustomReportController::setBreakDownPeriod(int period)
{
    view();
    if (period == breakDownPeriod_)
        return;
    breakDownPeriod_ = period;
    // Must come before the rebuild of the popup and the rows, since both read the choices from
    // selected_.
    selected_[kBreakdown] = qint64(period);
    rebuildBreakdownPopup();
    reloadDataAndSetTabOrder();
}

void CreateCustomReportController::setGroupGraphChartLines(bool on)
{
    view();
    if (on == groupLines_)
        return;
    groupLines_ = on;
    selected_[kGroupLines] = on;
    groupingButton_->setState(on ? Button::On : Button::Off);
    reloadDataAndSetTabOrder();
}

// On means forecast, off means historical. Both the toggles and the stored option are set here,
// and the reload then picks a period that suits the new choice.
void CreateCustomReportController::setIncludeBills(bool on)
{
    view();
    // The toggles are set even when nothing changes. A click flips the clicked button by itself,
    // so clicking the active one would otherwise leave both off.
    historical_->setState(on ? Button::Off : Button::On);
    forecast_->setState(on ? Button::On : Button::Off);
    if (on == includeBills_)
        return;
    includeBills_ = on;
    selected_[kBills] = on;
    // Without a stored period the reload asks for the default that goes with the new setting.
    // Custom dates were entered by the user and are kept.
    if (period_ != PeriodCustom)
        selected_.erase(kPeriod);
    reloadDataAndSetTabOrder();
}

// Sets the period and derives its two dates. The dates are not kept in selected_ but in the
// pickers, from where reportFromDate and reportToDate read them.
void CreateCustomReportController::setPeriod(int period)
{
    view();
    const Date epoch(0);
    const OptionalDate from = reportFromDate(), to = reportToDate();
    // The same period is skipped only if both dates are set and lie after the epoch; otherwise the
    // call goes on and fills them in.
    if (period == period_ && from && to && *from > epoch && *to > epoch)
        return;
    const int previous = period_;
    period_ = period;
    selected_[kPeriod] = qint64(period);
    periodButton_->setTitle(DateHelper::periodNameForPeriodType(period));
    if (previous != PeriodCustom) {
        // Going to custom starts from the dates of the period shown before: from this month, the
        // pickers open with its first and last day. A negative previous value means that no period
        // was set yet.
        const int datesOf = period == PeriodCustom && previous >= 0 ? previous : period;
        if (const OptionalDate start = DateHelper::startDateForPeriod(datesOf))
            setReportFromDate(*start);
        if (const OptionalDate end = DateHelper::endDateForPeriod(datesOf))
            setReportToDate(*end);
    }
    customFrame_->setHidden(period != PeriodCustom);
    // Only the period row's height changes.
    if (!reloading_)
        layoutRows();
}

// The pattern of the list setters: compare, store in the member and in selected_, refresh the
// button title, reload. The comparison at the top keeps a value that the reload feeds back from
// starting the work again.
void CreateCustomReportController::setAccountsArray(const ObjectList& accounts)
{
    view();
    if (sameObjects(accounts, accounts_))
        return;
    accounts_ = accounts;
    selected_[kAccounts] = accounts;
    buttonForOption(kAccounts)->setTitle(StringsHelper::buttonExTitleFromAccountsArray(typed<TLAccount>(accounts)));
    reloadDataAndSetTabOrder();
}

void CreateCustomReportController::setBudgetsArray(const ObjectList& budgets)
{
    view();
    if (sameObjects(budgets, budgets_))
        return;
    budgets_ = budgets;
    selected_[kBudgets] = budgets;
    buttonForOption(kBudgets)->setTitle(StringsHelper::buttonExTitleFromBudgetsArray(typed<Budget>(budgets)));
    reloadDataAndSetTabOrder();
}

void CreateCustomReportController::setPayeesArray(const ObjectList& payees)
{
    view();
    if (sameObjects(payees, payees_))
        return;
    payees_ = payees;
    selected_[kPayees] = payees;
    buttonForOption(kPayees)->setTitle(StringsHelper::buttonExTitleFromPayeesArray(typed<Payee>(payees)));
    reloadDataAndSetTabOrder();
}

// Made on first use and then kept, so that later lists hold the very same object and compare as
// equal by pointer. Without a manager or its data accessor the result is null, and callers test
// for that.
ObjectPtr CreateCustomReportController::uncategorisedEntry() const
{
    if (!uncategorised_) {
        TalloraManager* f = facade();
        if (f && f->dataAccessor())
            uncategorised_ = f->dataAccessor()->createCategoryWithName(LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS")), QString(), nullptr, 0, 65535);
    }
    return uncategorised_;
}

// The manager's categories of one side, with the uncategorised entry added at the end if none of
// them is one already. Without a manager the list is empty.
CreateCustomReportController::ObjectList CreateCustomReportController::allCategoriesOfSide(int side) const
{
    TalloraManager* f = facade();
    ObjectList all = f ? f->getAllCategoriesWithType(side) : ObjectList{};
    if (std::none_of(all.begin(), all.end(), [](const ObjectPtr& o) { return isUncategorised(o); }))
        if (ObjectPtr none = uncategorisedEntry())
            all.push_back(none);
    return all;
}

// All categories are chosen when every category without children of the
// side, the uncategorised entry included, is in the list (parents may be too).
bool CreateCustomReportController::isAllCategories(const ObjectList& list, int side) const
{
    // Real categories are compared by GID, while the uncategorised entry is tracked in a flag
    // because it is known by its name.
    QStringList chosen;
    bool noneChosen = false;
    for (const ObjectPtr& o : list) {
        if (isUncategorised(o))
            noneChosen = true;
        else
            chosen << gidOf(o);
    }
    for (const ObjectPtr& o : allCategoriesOfSide(side)) {
        auto c = std::dynamic_pointer_cast<TLCategory>(o);
        // A parent is never required, only its children are. With Food (Lunch, Dinner) and Rent on
        // the side, the list must hold Lunch, Dinner, Rent and the uncategorised entry; whether
        // Food is in it makes no difference.
        if (c && !c->childCategories().empty())
            continue;
        if (isUncategorised(o) ? !noneChosen : !chosen.contains(gidOf(o)))
            return false;
    }
    return true;
}

// The side whose categories a list offers. In a profit and loss report the additional list is the
// income side whatever isExpense_ says; in other reports both lists follow the chosen side.
int CreateCustomReportController::categorySide(bool additional) const
{
    if (additional)
        return int(storedValue(isExpense_ && predefinedReportType_ != PredefinedReportType::ProfitAndLoss ? CategoryType::Expense : CategoryType::Income));
    return int(storedValue(isExpense_ ? CategoryType::Expense : CategoryType::Income));
}

// Besides the title, this reports through the last argument whether the whole side is chosen,
// which applyCategories keeps in allCategories_. An empty list reads as none and doesn't count as
// all.
QString CreateCustomReportController::categoriesTitle(const ObjectList& list, int side, bool* all) const
{
    *all = false;
    if (list.empty())
        return LSTR(QStringLiteral("BTN_NONE"));
    if (isAllCategories(list, side)) {
        *all = true;
        return LSTR(QStringLiteral("LBL_ALL"));
    }
    const auto real = typed<TLCategory>(list);
    const bool none = std::any_of(list.begin(), list.end(), [](const ObjectPtr& o) { return isUncategorised(o); });
    QString title = real.empty() ? QString() : StringsHelper::buttonExTitleFromCategoriesArray(real, side);
    if (none)
        title = title.isEmpty() ? LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS")) : title + QStringLiteral(", ") + LSTR(QStringLiteral("LBL_UNCAT_TRANSACTIONS"));
    return title;
}

// Serves both category lists: the flag picks the member, the option bit and the side together, so
// the three can't get mixed up.
void CreateCustomReportController::applyCategories(const ObjectList& categories, bool additional)
{
    view();
    ObjectList& target = additional ? categoriesAdditional_ : categories_;
    const quint64 bit = additional ? kCategoriesAdditional : kCategories;
    if (sameObjects(categories, target))
        return;
    target = categories;
    selected_[bit] = categories;
    bool all = false;
    buttonForOption(bit)->setTitle(categoriesTitle(categories, categorySide(additional), &all));
    // Only the plain list decides allCategories_, which a change of side uses to choose all
    // categories again.
    if (!additional)
        allCategories_ = all;
    reloadDataAndSetTabOrder();
}

void CreateCustomReportController::setCategoriesArray(const ObjectList& categories) { applyCategories(categories, false); }

void CreateCustomReportController::setCategoriesAdditionalArray(const ObjectList& categories) { applyCategories(categories, true); }

void CreateCustomReportController::refreshTagsField()
{
    if (!tagsField_)
        return;
    QStringList names;
    for (const auto& t : tags_)
        names << nameOf(t);
    tagsField_->setTagsNames(names);
}

void CreateCustomReportController::setTagsArray(const ObjectList& tags)
{
    view();
    // Tags are compared by sorted GIDs, not by pointer and order like the other lists, so the same
    // tags in another order are no change and cause no rebuild.
    auto key = [](const ObjectList& l) {
        QStringList g;
        for (const auto& o : l)
            g << gidOf(o);
        g.sort();
        return g;
    };
    if (key(tags) == key(tags_))
        return;
    tags_ = tags;
    selected_[kTags] = tags;
    refreshTagsField();
    reloadDataAndSetTabOrder();
}

// Reads the names now in the field, not tags_, and looks each one up. Names that belong to no tag
// are left out.
CreateCustomReportController::ObjectList CreateCustomReportController::tagsArray() const
{
    ObjectList out;
    TalloraManager* f = facade();
    if (!f || !tagsField_)
        return out;
    for (const QString& name : tagsField_->tagsNames())
        if (auto t = f->tagWithName(name))
            out.push_back(t);
    return out;
}

// The field shows tag names only, so the expression is parsed and the other tokens are left out.
// The text itself is kept in the member and in selected_.
void CreateCustomReportController::setTagsPredicateString(const QString& text)
{
    view();
    if (text == tagsPredicate_)
        return;
    tagsPredicate_ = text;
    selected_[kTagsPredicate] = text;
    QStringList names;
    for (const auto& token : TagsPredicate::parseNamesBasedTagsPredicateString(text))
        if (token && token->tokenType() == TagsPredicateTokenTagName)
            names << token->tokenValue().value_or(QString());
    if (tagsPredicateField_)
        tagsPredicateField_->setTagsNames(names);
    reloadDataAndSetTabOrder();
}

// Builds the expression from the names in the field, joined by OR. Unknown names are dropped, and
// if none is left the result is an empty string and not an expression without operands.
QString CreateCustomReportController::tagsPredicateString() const
{
    TalloraManager* f = facade();
    if (!f || !tagsPredicateField_)
        return QString();
    QStringList found;
    for (const QString& name : tagsPredicateField_->tagsNames())
        if (auto t = f->tagWithName(name))
            found << t->name();
    return found.isEmpty() ? QString() : TagsPredicate::ORPredicateStringFromTagsNames(found);
}

void CreateCustomReportController::setRowsDataTypeOptions(quint64 option) { setSpreadsheetAxis(false, option); }

void CreateCustomReportController::setColsDataTypeOptions(quint64 option) { setSpreadsheetAxis(true, option); }

// Sets one axis of the spreadsheet. Rows and columns share this code, and the reference picks the
// member to change. It does not stop both axes from having the same option; the tap handlers take
// care of that.
void CreateCustomReportController::setSpreadsheetAxis(bool columns, quint64 option)
{
    view();
    quint64& current = columns ? colsOption_ : rowsOption_;
    if (option == current)
        return;
    current = option;
    selected_[columns ? kColsType : kRowsType] = qint64(option);
    rebuildRowsColsPopups();
    // An axis takes its option out of the added filters (the tags take the tag expression).
    std::vector<quint64> list = additional_;
    // An option can't be an axis and an added filter at once, as both would need the same section
    // view. With accounts and payees added, choosing payees as rows leaves only accounts in the
    // list.
    auto it = std::find(list.begin(), list.end(), option);
    if (it != list.end())
        list.erase(it);
    else if (option == kTags)
        list.erase(std::remove(list.begin(), list.end(), kTagsPredicate), list.end());
    setAdditionalFiltersArray(list);
    // Needed even after the line above: setAdditionalFiltersArray returns without a reload when
    // the list did not change, but the axis did.
    reloadDataAndSetTabOrder();
}

// The list keeps the order in which the filters were added, and they are shown in that order. The
// mask holds the same options for quick tests, as in invalidFieldArrayForVisibleOptions, so both
// must be set together.
void CreateCustomReportController::setAdditionalFiltersArray(const std::vector<quint64>& options)
{
    view();
    if (options == additional_)
        return;
    additional_ = options;
    additionalVisible_ = 0;
    for (quint64 o : options)
        additionalVisible_ |= o;
    selected_[kAddFilter] = options;
    reloadDataAndSetTabOrder();
}

// The time of day is cut off, so the period begins at the start of the day.
void CreateCustomReportController::setReportFromDate(const Date& date)
{
    view();
    const Date day = DateHelper::timelessDateFromDate(date);
    fromPicker_->setDate(day);
    logMessage("General", LogLevel::Info, "Set report fromDate=%@", DateHelper::dateToSyncString(day));
}

// The picker is read back as a plain day, so the time is kept beside it in toTimeOfDay_ and added
// again by reportToDate. For 31 March 23:59:59 that is 86399 seconds, and the full date comes out
// as it went in.
void CreateCustomReportController::setReportToDate(const Date& date)
{
    view();
    toPicker_->setDate(date);
    toTimeOfDay_ = date.timeIntervalSinceDate(DateHelper::timelessDateFromDate(date));
    logMessage("General", LogLevel::Info, "Set report toDate=%@", DateHelper::dateToSyncString(date));
}

OptionalDate CreateCustomReportController::reportFromDate() const { return fromPicker_ ? fromPicker_->date() : std::nullopt; }

OptionalDate CreateCustomReportController::reportToDate() const
{
    const OptionalDate day = toPicker_ ? toPicker_->date() : std::nullopt;
    return day ? OptionalDate(day->dateByAddingTimeInterval(toTimeOfDay_)) : std::nullopt;
}

// ---------------------------------------------------------------------------
// Actions of the controls

void CreateCustomReportController::mainDataTypeSelected(long tag)
{
    setMainDataType(int(tag));
    // Comes after the main type, because setMainDataType clears selected_ and would take a
    // breakdown stored earlier with it.
    setBreakDownPeriod(0);
}

void CreateCustomReportController::chartTypeSelected(long tag) { setChartType(int(tag)); }

void CreateCustomReportController::tapBreakdownPeriod(long tag) { setBreakDownPeriod(int(tag)); }

// If the new rows option is the one used for columns, the columns take the old rows option, so the
// two change places. With categories by payees, picking payees as rows gives payees by categories.
// tapColsDataType does the same the other way round.
void CreateCustomReportController::tapRowsDataType(long tag)
{
    const quint64 old = rowsOption_;
    setRowsDataTypeOptions(quint64(tag));
    if (rowsOption_ == colsOption_)
        setColsDataTypeOptions(old);
}

void CreateCustomReportController::tapColsDataType(long tag)
{
    const quint64 old = colsOption_;
    setColsDataTypeOptions(quint64(tag));
    if (rowsOption_ == colsOption_)
        setRowsDataTypeOptions(old);
}

void CreateCustomReportController::tapGorouping() { setGroupGraphChartLines(!groupLines_); }

void CreateCustomReportController::tapIncludeBills(int segment) { setIncludeBills(segment == 1); }

// Both calendars report to the same delegate method, and openCalendar_ tells it which picker the
// day is for. A field without a date opens the calendar on the current one.
void CreateCustomReportController::tapMiniCalendar1()
{
    closePopover();
    openCalendar_ = 1;
    auto popover = SelectDateCalendarViewController::createPopoverWithDelegate(this, reportFromDate().value_or(Date::now()), false);
    popover->setWindowCanBecomeKey(true);
    presentPopover(popover, QStringLiteral("calendar"), fromPicker_);
}

void CreateCustomReportController::tapMiniCalendar2()
{
    closePopover();
    openCalendar_ = 2;
    auto popover = SelectDateCalendarViewController::createPopoverWithDelegate(this, reportToDate().value_or(Date::now()), false);
    popover->setWindowCanBecomeKey(true);
    presentPopover(popover, QStringLiteral("calendar"), toPicker_);
}

// The date goes straight to the picker, and no reload is needed because the dates affect no row.
// For the end date the time of day must be taken over too, or reportToDate would add that of the
// previous date.
void CreateCustomReportController::selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date)
{
    if (openCalendar_ == 1) {
        fromPicker_->setDate(date);
    } else if (openCalendar_ == 2) {
        toPicker_->setDate(date);
        toTimeOfDay_ = date.timeIntervalSinceDate(DateHelper::timelessDateFromDate(date));
    }
}

// Takes the filter out of the list but leaves its value in selected_, so a filter that is added
// again still has its choice unless something else has cleared it. The close button goes first,
// before the reload moves the section.
void CreateCustomReportController::tapRemoveFilterButton(quint64 option)
{
    std::vector<quint64> list = additional_;
    list.erase(std::remove(list.begin(), list.end(), option), list.end());
    removeCloseButtonFromViewForOption(option);
    setAdditionalFiltersArray(list);
}

// ---------------------------------------------------------------------------
// Pickers

void CreateCustomReportController::closePopover()
{
    // Closes the open popover as if its choice were accepted. It does nothing when none is open,
    // so the openers can call it without a test.
    if (!popover_)
        return;
    // Must come first: it reads popover_, purpose_ and the list pointer, which are cleared below.
    takePopoverChoice();
    // The local pointer keeps the popover alive until it is dismissed. The members and the
    // delegate are cleared before that, so a callback on dismissal can't take the choice a second
    // time.
    auto p = popover_;
    popover_.reset();
    purpose_.clear();
    valueList_ = nullptr;
    categoriesList_ = nullptr;
    p->setDelegate(nullptr);
    PopoversManager::sharedPopoverManager()->dismissPopover(p.get(), true);
}

// Expects that an earlier popover has been closed, since popover_ is simply replaced. The purpose
// is the key by which takePopoverChoice and optionalCustomValueDidSelected know what the choice is
// for.
void CreateCustomReportController::presentPopover(const std::shared_ptr<TLPopoverController>& popover, const QString& purpose, View* anchor)
{
    popover->setDelegate(this);
    popover_ = popover;
    purpose_ = purpose;
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionLeft);
}

// Shows a list from which one value is picked. Titles and values belong together by position, so
// both must have the same length. A second tap on the same control closes the list again.
void CreateCustomReportController::openValueList(const QString& purpose, View* anchor, const QStringList& titles, const QVariantList& values,
                                                 double width, double maxHeight)
{
    if (popover_ && purpose_ == purpose) {
        closePopover();
        return;
    }
    closePopover();
    auto popover = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    // 25 for each title less 3: three titles give 72. A positive maxHeight caps this; the limit of
    // 372 that tapBudgets passes is reached with 15 titles.
    double h = 25.0 * double(titles.size()) - 3;
    if (maxHeight > 0)
        h = std::min(h, maxHeight);
    popover->popoverWindow()->setContentSize({width, h});
    presentPopover(popover, purpose, anchor);
    // Remembered so that optionalCustomValueDidSelected can ignore a call from a list that is no
    // longer the open one.
    valueList_ = qobject_cast<CustomPopoverCustomValues*>(popover->controller());
    if (valueList_)
        valueList_->loadCustomItems(titles, values);
}

// Copies the checked entries of the open popover to the form. Value lists and calendars don't
// appear here, since they report their choice through their own callbacks as soon as it is made.
void CreateCustomReportController::takePopoverChoice()
{
    if (!popover_)
        return;
    if (purpose_ == QLatin1String("accounts")) {
        if (AccountChooser* picker = AccountChooser::chooserOf(popover_->contentViewController()))
            setAccountsArray(asObjects(picker->selectedAccounts()));
    } else if ((purpose_ == QLatin1String("categories") || purpose_ == QLatin1String("categoriesAdditional")) && categoriesList_) {
        const ObjectList checked = categoriesList_->checkedCategoriesArray();
        // Whether the uncategorised entry is checked is also kept in a flag of its own, which
        // openCategoriesPicker passes to the list when it is opened again.
        const bool none = std::any_of(checked.begin(), checked.end(), [](const ObjectPtr& o) { return isUncategorised(o); });
        if (purpose_ == QLatin1String("categories")) {
            noCategory_ = none;
            setCategoriesArray(checked);
        } else {
            noCategoryAdditional_ = none;
            setCategoriesAdditionalArray(checked);
        }
    } else if (purpose_ == QLatin1String("payees")) {
        // The cast relies on the purpose: it is set to payees only in tapPayees, together with a
        // popover of that kind. The same goes for budgets below.
        if (auto* list = qobject_cast<PayeesCheckTableViewController*>(static_cast<CustomPopoverController*>(popover_.get())->controller()))
            setPayeesArray(asObjects(list->checkedPayeesArray()));
    } else if (purpose_ == QLatin1String("budgets")) {
        if (auto* list = qobject_cast<BudgetsCheckTableViewController*>(static_cast<CustomPopoverController*>(popover_.get())->controller()))
            setBudgetsArray(asObjects(list->checkedBudgetsArray()));
    }
}

// Reached when the popover goes away other than through closePopover, which clears the delegate
// first. The choice is taken before the members are reset, and calls about another popover are
// ignored.
void CreateCustomReportController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    if (!popover || popover != popover_.get())
        return;
    takePopoverChoice();
    popover_.reset();
    purpose_.clear();
    valueList_ = nullptr;
    categoriesList_ = nullptr;
}

void CreateCustomReportController::tapAccounts()
{
    if (popover_ && purpose_ == QLatin1String("accounts")) {
        closePopover();
        return;
    }
    closePopover();
    auto user = currentUser();
    // The popover gets all accounts of the user together with those now chosen, so it opens with
    // the right ones checked. Without a user it shows an empty list.
    presentPopover(makeAccountsPopover(this, user ? user->accountsArray() : std::vector<std::shared_ptr<TLAccount>>{}, typed<TLAccount>(accounts_)),
                   QStringLiteral("accounts"), buttonForOption(kAccounts));
}

void CreateCustomReportController::tapBudgets()
{
    // This report is about one budget, so a value list takes the place of the check list. Its
    // values are GIDs, which optionalCustomValueDidSelected turns back into a budget.
    if (predefinedReportType_ == PredefinedReportType::BudgetBalance) {
        QStringList titles;
        QVariantList values;
        for (const auto& b : BudgetsTableViewController::userBudgets()) {
            titles << b->name();
            values << b->GID();
        }
        openValueList(QStringLiteral("budget"), buttonForOption(kBudgets), titles, values, 300, 372);
        return;
    }
    if (popover_ && purpose_ == QLatin1String("budgets")) {
        closePopover();
        return;
    }
    closePopover();
    auto popover = BudgetsCheckTableViewController::createPopoverWithDelegate(this);
    if (auto* list = qobject_cast<BudgetsCheckTableViewController*>(popover->controller()))
        list->checkBudgets(typed<Budget>(budgets_));
    presentPopover(popover, QStringLiteral("budgets"), buttonForOption(kBudgets));
}

void CreateCustomReportController::tapCategories() { openCategoriesPicker(false); }

void CreateCustomReportController::tapCategoriesAdditional() { openCategoriesPicker(true); }

// One picker for both category lists. The purpose string, the side, the flag of the uncategorised
// entry and the checked list all follow the same argument, and takePopoverChoice later uses the
// purpose to return the result to the right list.
void CreateCustomReportController::openCategoriesPicker(bool additional)
{
    const QString purpose = additional ? QStringLiteral("categoriesAdditional") : QStringLiteral("categories");
    if (popover_ && purpose_ == purpose) {
        closePopover();
        return;
    }
    closePopover();
    const int side = categorySide(additional);
    // The mask of the class is set before the popover is created, so that a list built during
    // creation already works with this side. The mask of the list itself is set below.
    CategoriesFlatCheckTableViewController::setClassCategoryTypeMask(side);
    auto popover = CategoriesFlatCheckViewControllerViewController::createPopoverWithDelegate(this);
    popover->setWindowCanBecomeKey(true);
    auto* content = qobject_cast<CategoriesFlatCheckViewControllerViewController*>(popover->contentViewController());
    categoriesList_ = content ? content->getCurrenTableViewController() : nullptr;
    if (categoriesList_) {
        categoriesList_->setCategoryTypeMask(side);
        categoriesList_->setMultiselect(true);
        categoriesList_->setShowSelectAllButton(true);
        categoriesList_->setCategoriesReportMode(true);
        categoriesList_->setCheckNoneCategory(additional ? noCategoryAdditional_ : noCategory_);
        categoriesList_->checkCategories(additional ? categoriesAdditional_ : categories_);
    }
    presentPopover(popover, purpose, buttonForOption(additional ? kCategoriesAdditional : kCategories));
    // Read again in case presenting has put another list in place; takePopoverChoice reads the
    // checked categories from this pointer.
    categoriesList_ = content ? content->getCurrenTableViewController() : nullptr;
}

void CreateCustomReportController::tapPayees()
{
    if (popover_ && purpose_ == QLatin1String("payees")) {
        closePopover();
        return;
    }
    closePopover();
    auto popover = PayeesCheckTableViewController::createPopoverWithDelegate(this);
    if (auto* list = qobject_cast<PayeesCheckTableViewController*>(popover->controller()))
        list->checkPayees(typed<Payee>(payees_));
    presentPopover(popover, QStringLiteral("payees"), buttonForOption(kPayees));
}

void CreateCustomReportController::tapPayeesType()
{
    // The values 1 and 2 stand for expense and income; optionalCustomValueDidSelected tests for 1.
    openValueList(QStringLiteral("side"), buttonForOption(kSide), {LSTR(QStringLiteral("BTN_EXPENSES")), LSTR(QStringLiteral("BTN_INCOMES"))}, {1, 2},
                  300);
}

void CreateCustomReportController::tapPeriod()
{
    // Built anew at each tap, because the periods on offer depend on the current choices, such as
    // historical or forecast.
    QStringList titles;
    QVariantList values;
    for (qint64 p : CustomReport::periodDateTypesForPredefinedReportType(predefinedReportType_, selected_)) {
        titles << DateHelper::periodNameForPeriodType(int(p));
        values << p;
    }
    openValueList(QStringLiteral("period"), periodButton_, titles, values, 300);
}

void CreateCustomReportController::tapAddFilter()
{
    // What can still be added depends on the rows already visible and on the choices. If nothing
    // is left, no popover opens; layoutAddFilterSection hides the button by the same test.
    const std::vector<quint64> offered =
        CustomReport::availableAdditionalFiltersOptionsForVisibleOptions(visible_, predefinedReportType_, selected_);
    if (offered.empty())
        return;
    QStringList titles;
    QVariantList values;
    for (quint64 o : offered) {
        titles << buttonNameForAdditionalFilter(o);
        values << o;
    }
    openValueList(QStringLiteral("addFilter"), addFilterButton_, titles, values, 200);
}

// Takes the value picked in a list from openValueList. The list closes before the value is
// applied, so the rows are not rebuilt under an open popover.
void CreateCustomReportController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list)
{
    if (!list || list != valueList_)
        return;
    // Copied first, because closePopover clears purpose_.
    const QString purpose = purpose_;
    closePopover();
    if (purpose == QLatin1String("budget")) {
        auto user = currentUser();
        // Looks the GID up among the user's budgets as they are now. If it is gone, the earlier
        // choice stays.
        for (const auto& b : user ? user->budgetsArray() : std::vector<std::shared_ptr<Budget>>{})
            if (b->GID() == value.toString())
                setBudgetsArray({b});
    } else if (purpose == QLatin1String("side")) {
        setIsExpense(value.toInt() == 1);
        // If all categories count as chosen after the switch, the choice is written out for the
        // new side: the categories without children and the uncategorised entry. For Food (Lunch,
        // Dinner) and Rent that gives Lunch, Dinner, Rent and the entry, the set that
        // isAllCategories asks for.
        if (allCategories_) {
            ObjectList leaves;
            for (const ObjectPtr& o : allCategoriesOfSide(categorySide(false))) {
                auto c = std::dynamic_pointer_cast<TLCategory>(o);
                if (!c || c->childCategories().empty())
                    leaves.push_back(o);
            }
            setCategoriesArray(leaves);
        }
    } else if (purpose == QLatin1String("period")) {
        setPeriod(value.toInt());
    } else if (purpose == QLatin1String("addFilter")) {
        const quint64 option = value.toULongLong();
        // An option can be in the list only once, since there is one section view for it.
        if (std::find(additional_.begin(), additional_.end(), option) == additional_.end()) {
            std::vector<quint64> l = additional_;
            l.push_back(option);
            setAdditionalFiltersArray(l);
        }
    }
}

// Stores the choice directly instead of calling the setters, so the rows are not rebuilt and the
// field is not moved while the user is working in it.
void CreateCustomReportController::fieldDidChanged(TransactionDataSelectorField* field)
{
    TalloraManager* f = facade();
    if (!f)
        return;
    if (field == tagsField_.get()) {
        ObjectList found;
        QStringList names;
        for (const QString& name : tagsField_->tagsNames())
            if (auto t = f->tagWithName(name)) {
                found.push_back(t);
                names << t->name();
            }
        tags_ = found;
        selected_[kTags] = found;
        // Puts the found names back into the field: those without a tag disappear, and the others
        // take the spelling of the tag.
        tagsField_->setTagsNames(names);
    } else if (field == tagsPredicateField_.get()) {
        tagsPredicate_ = tagsPredicateString();
        selected_[kTagsPredicate] = tagsPredicate_;
    }
}

// ---------------------------------------------------------------------------
// Added filters

void CreateCustomReportController::layoutAddFilterSection()
{
    Section& s = sections_[kAddFilter];
    for (QObject* o : s.view->children())
        if (auto* child = qobject_cast<View*>(o); child && child != addFilterButton_)
            stash_->addSubview(child);
    // The section's own frame must have the full height, or the filters placed below the button
    // would be cut off.
    const double h = CreateCustomReportTableViewCell::cellHeightForVisibleOption(kAddFilter, selected_);
    Rect f = s.view->frame();
    f.size.height = h;
    s.view->setFrame(f);
    // The add button takes up the first 30; the filters follow without gaps. These offsets have to
    // add up to the height that cellHeightForVisibleOption works out for the row.
    double y = 30;
    for (quint64 option : additional_) {
        // This also fills the controls of the filter from selected_, with the default if nothing
        // was chosen yet. A filter without a section is skipped and takes no space.
        View* v = optionViewForOption(option);
        if (!v)
            continue;
        addCloseButtonToViewForOption(v, option);
        const double rh = CreateCustomReportTableViewCell::cellHeightForVisibleOption(option, selected_);
        s.view->addSubview(v);
        v->setFrame(Rect(0, y, kRowWidth, rh));
        v->setHidden(false);
        y += rh;
    }
    // With nothing left to add the button would open no list, so it is hidden; its line keeps its
    // height.
    addFilterButton_->setHidden(CustomReport::availableAdditionalFiltersOptionsForVisibleOptions(visible_, predefinedReportType_, selected_).empty());
}

// Each close button carries the option bit as its tag. That is how an existing one is found here,
// so that laying out the section again does not add a second one, and how
// removeCloseButtonFromViewForOption finds it.
void CreateCustomReportController::addCloseButtonToViewForOption(View* v, quint64 option)
{
    for (QObject* o : v->children())
        if (auto* child = qobject_cast<View*>(o); child && child->tag() == long(option))
            return;
    const double vh = CreateCustomReportTableViewCell::cellHeightForVisibleOption(option, selected_);
    // Placed at x = 560 - 32 = 528 and centred in the row: y is 1 in a row of 30 and 3.5 in a row
    // of 35.
    auto* close = new TLImageButton(Rect(kRowWidth - 32, (vh - 28) / 2 - 2 + 2, 28, 28));
    close->tlImageButtonCell()->bezelStyle = 7;
    close->setAutoresizingMask(View::MinXMargin);
    close->setFont(platform::ui::systemFont(10));
    close->setTitle(QStringLiteral("–"));
    close->setTitleColor(TLImageButtonCell::defaultTextColor(), 0);
    close->setTag(long(option));
    close->setFocusPolicy(Qt::StrongFocus);
    close->setHandler([this, option](platform::ui::Control*) {
        // Removing the button takes its row away: do it on the next turn.
        QPointer<CreateCustomReportController> self(this);
        QMetaObject::invokeMethod(this, [self, option] {
            if (self)
                self->tapRemoveFilterButton(option);
        }, Qt::QueuedConnection);
    });
    v->addSubview(close);
}

void CreateCustomReportController::removeCloseButtonFromViewForOption(quint64 option)
{
    // Only these options can be added as filters, so other sections have no close button to look
    // for.
    if (option != kAccounts && option != kCategories && option != kPayees && option != kTags && option != kTagsPredicate)
        return;
    View* v = sectionView(option);
    if (!v)
        return;
    for (QObject* o : v->children())
        if (auto* child = qobject_cast<TLImageButton*>(o); child && child->tag() == long(option)) {
            child->setHidden(true);
            child->deleteLater();
            // The button lives on until the event loop deletes it. Without its tag it no longer
            // counts, so addCloseButtonToViewForOption can put in a new one in the same turn.
            child->setTag(0);
        }
}

// ---------------------------------------------------------------------------
// Generate

void CreateCustomReportController::setButtonsEnabled(bool on)
{
    cancel_->setEnabled(on);
    doneButton()->setEnabled(on);
}

// Turns the mask of invalid options into the views to highlight. An option that is neither a row
// nor an added filter is left out and so does not hold up Done, since the user could not correct
// it.
std::vector<View*> CreateCustomReportController::invalidFieldArrayForVisibleOptions(quint64 invalid)
{
    std::vector<View*> out;
    // Starts at bit 1, so the main type, bit 0, is never marked.
    for (int b = 1; b < 64; ++b) {
        const quint64 bit = quint64(1) << b;
        if (!(invalid & bit) || !((visible_ | additionalVisible_) & bit))
            continue;
        quint64 own = bit;
        // An axis is marked on the section it borrows: an invalid rows option with payees as rows
        // highlights the payees section.
        if (bit == kRows)
            own = rowsOption_;
        else if (bit == kCols)
            own = colsOption_;
        if (View* v = sectionView(own))
            out.push_back(v);
    }
    return out;
}

// Checks the form and starts the creation of the report. It can run twice for one click: with one
// of these lists open, the first run only closes it and the second does the rest. The buttons are
// off from the start, so a second click can't get in between.
void CreateCustomReportController::tapDone()
{
    view();
    setButtonsEnabled(false);
    static const QStringList order{QStringLiteral("accounts"), QStringLiteral("period"), QStringLiteral("categories"),
                                   QStringLiteral("categoriesAdditional"), QStringLiteral("payees")};
    if (popover_ && order.contains(purpose_)) {
        closePopover();
        // Only one retry may be pending, so an earlier one is dropped. The guarded pointer in the
        // callback covers the case that the form is gone by then.
        if (retry_)
            retry_->invalidate();
        QPointer<CreateCustomReportController> self(this);
        retry_ = TLDelayedPerform::perform(0.55, [self] {
            if (self)
                self->tapDone();
        });
        return;
    }
    // The tags are read from the fields once more, so names count even if the field has not
    // reported a change. This must come before the check, which looks at selected_.
    if (tagsField_) {
        ObjectList found = tagsArray();
        tags_ = found;
        selected_[kTags] = found;
    }
    tagsPredicate_ = tagsPredicateString();
    selected_[kTagsPredicate] = tagsPredicate_;
    // The dates are passed separately because they are not part of selected_.
    const quint64 invalid =
        CustomReport::invalidOptionsForPredefinedReportType(predefinedReportType_, selected_, reportFromDate(), reportToDate());
    lastInvalid_ = invalidFieldArrayForVisibleOptions(invalid);
    if (!lastInvalid_.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray<View>(lastInvalid_);
        setButtonsEnabled(true);
        return;
    }
    activity_->startAnimation();
    if (generate_)
        generate_->invalidate();
    QPointer<CreateCustomReportController> self(this);
    // The short delay lets the event loop draw the disabled buttons and the running indicator
    // before the report is created.
    generate_ = TLDelayedPerform::perform(0.1, [self] {
        if (self)
            self->doneAfterDelay();
    });
}

// Budgets can share the bars of a chart by budget period only if their periods line up, so each is
// compared with the first by start date and duration unit. Budgets starting on 1 January and 1
// February fail. Fewer than two budgets, or another chart or breakdown, pass.
bool CreateCustomReportController::budgetsCheckFails() const
{
    if (budgets_.size() < 2 || mainDataType_ != ReportMainData::Budgets || breakDownPeriod_ != ReportBreakdown::BudgetPeriod || chartType_ != ReportChartType::Bar)
        return false;
    const auto budgets = typed<Budget>(budgets_);
    if (budgets.empty())
        return false;
    const auto& first = budgets.front();
    for (const auto& b : budgets)
        if (b->startDate() != first->startDate() || qint64(b->durationUnits()) != qint64(first->durationUnits()))
            return true;
    return false;
}

// Creates the report from the choices that tapDone has checked. Each way out without a report must
// stop the indicator and enable the buttons again, or the form would stay locked.
void CreateCustomReportController::doneAfterDelay()
{
    TalloraManager* f = facade();
    auto user = currentUser();
    if (!f || !user) {
        activity_->stopAnimation();
        setButtonsEnabled(true);
        return;
    }
    OptionalDate from = reportFromDate();
    // Extended to the end of the day, so that the last day counts in full.
    OptionalDate to = DateHelper::endDayDateFromDate(reportToDate());
    FiltersList extra;
    for (quint64 option : additional_) {
        // An added filter that yields no object is only logged; the report is then created without
        // it.
        if (auto filter = CustomReport::filterForReportVisibleOption(option, selected_))
            extra.push_back(filter);
        else
            logMessage("General", LogLevel::Info, "Can't create TransactionsFilter object for option %@", QString::number(option));
    }
    const bool e = isExpense_;
    const qint64 p = period_;
    const bool bills = includeBills_;
    const auto accounts = typed<TLAccount>(accounts_);
    const auto budgets = typed<Budget>(budgets_);
    auto payees = typed<Payee>(payees_);
    const ObjectList tags = tags_;
    auto tagsTyped = typed<Tag>(tags);
    CustomReportPtr report;
    // Bit 0 has the opposite sense of the switch: it is 1 when the lines are not grouped.
    // setReportToEdit reads it back the same way.
    const qint64 chartOptions = groupLines_ ? 0 : 1;
    // Captures by reference, so it uses the values of from and to at the time of the call,
    // including a range set from span further down.
    auto general = [&](qint64 main, FiltersList filters, qint64 chart, qint64 breakdown) {
        CustomReportFields fields;
        fields.user = user;
        fields.predefinedReportType = 0;
        fields.mainDataType = main;
        fields.filters = std::move(filters);
        fields.chartType = chart;
        fields.chartOptions = chartOptions;
        fields.chartBreakPeriod = breakdown;
        fields.predefinedDatesPeriod = p;
        fields.fromDate = from;
        fields.toDate = to;
        fields.calculateData = false;
        fields.includeScheduledTransactions = bills;
        return f->createReportForUser(fields);
    };
    switch (predefinedReportType_) {
    case 0:
        if (isSpreadsheetData(mainDataType_)) {
            // The rows filter goes first, the columns filter second and the added ones after them.
            // setReportToEdit tells the axes apart only by this order.
            FiltersList filters;
            if (auto r = CustomReport::filterForReportVisibleOption(rowsOption_, selected_))
                filters.push_back(r);
            if (auto c = CustomReport::filterForReportVisibleOption(colsOption_, selected_))
                filters.push_back(c);
            filters.insert(filters.end(), extra.begin(), extra.end());
            report = general(e ? 256 : 512, filters, 2, 0);
        } else {
            TransactionsFilterPtr main;
            // Stays empty unless the period is all time, and for categories in any case; the dates
            // of the form then apply.
            std::optional<std::vector<Date>> span;
            switch (mainDataType_) {
            case 1:
                main = TransactionsFilter::transactionFilter<TransactionsFilterByAccounts>();
                main->setFilterObjectsArray(gidList(accounts_));
                if (p == PeriodAllTime)
                    span = TalloraManager::getMinMaxDatesFromAccounts(accounts);
                break;
            case 2:
                main = TransactionsFilter::transactionFilter<TransactionsFilterByBudgets>();
                main->setFilterObjectsArray(gidList(budgets_));
                // A single budget as a bar chart is split by its own budget period. This changes
                // the form as well, and the breakdown used for the report below is the new one.
                if (budgets_.size() == 1 && chartType_ == 2)
                    setBreakDownPeriod(2097152);
                if (p == PeriodAllTime)
                    span = TalloraManager::getMinMaxDatesFromBudgets(budgets);
                break;
            case 4:
            case 8: {
                main = TransactionsFilter::transactionFilter<TransactionsFilterByCategories>();
                QVariantList gids = gidList(typed<TLCategory>(categories_).empty() ? ObjectList{} : asObjects(typed<TLCategory>(categories_)));
                // The uncategorised entry is passed on as a marker among the GIDs. setReportToEdit
                // looks for the same marker to check the entry again.
                if (std::any_of(categories_.begin(), categories_.end(), [](const ObjectPtr& o) { return isUncategorised(o); }))
                    gids << TransactionsFilterByCategories::noneMarker();
                main->setFilterObjectsArray(gids);
                break;
            }
            case 16:
            case 32:
                // Sorted in a local copy, so the filter lists the payees by name while the order
                // in the form stays as it is. The tags below are treated alike.
                std::sort(payees.begin(), payees.end(), [](const auto& a, const auto& b) { return a->name().compare(b->name()) < 0; });
                main = TransactionsFilter::transactionFilter<TransactionsFilterByPayees>();
                main->setFilterObjectsArray(gidList(asObjects(payees)));
                if (p == PeriodAllTime)
                    span = TalloraManager::getMinMaxDatesFromPayees(payees, e);
                break;
            case 64:
            case 128:
                std::sort(tagsTyped.begin(), tagsTyped.end(), Tag::comparatorByName());
                main = TransactionsFilter::transactionFilter<TransactionsFilterByTags>();
                main->setFilterObjectsArray(gidList(asObjects(tagsTyped)));
                if (p == PeriodAllTime)
                    span = TalloraManager::getMinMaxDatesFromTags(tagsTyped, e);
                break;
            default: break;
            }
            // For all time the range runs from the first to the last date found for the chosen
            // objects. Anything but exactly two dates leaves the range of the form.
            if (span && span->size() == 2) {
                from = span->front();
                to = span->back();
            }
            if (mainDataType_ == ReportMainData::Budgets && budgetsCheckFails()) {
                TransactionAlert a;
                a.messageKey = QStringLiteral("ALERT_CANNOT_GENERATE_BUDGET_REPORT_NOTCORRECT_FREQUENCY_OR_START_DATE");
                a.cancelKey = QStringLiteral("BTN_CANCEL");
                a.window = view()->window();
                TransactionAlerts::show(a);
                setButtonsEnabled(true);
                activity_->stopAnimation();
                return;
            }
            // The filter of the main data comes before the added ones. It is missing only for a
            // main type that the switch above doesn't know.
            FiltersList filters;
            if (main)
                filters.push_back(main);
            filters.insert(filters.end(), extra.begin(), extra.end());
            report = general(mainDataType_, filters, chartType_, breakDownPeriod_);
        }
        break;
    // The predefined types pass on just the choices that their report takes. Types 1 to 6 and 9
    // get no added filters. The dates are those of the form, with the last day in full.
    case 1: report = f->createAccountBalanceReportForUser(user, accounts, p, from, to, bills); break;
    case 2: report = f->createForecastReportForUser(user, accounts, p, from, to, bills); break;
    case 3: report = f->createNetworthReportForUser(user, p, from, to, bills); break;
    case 4: report = f->createTrendsReportForUser(user, accounts, breakDownPeriod_, p, from, to, bills); break;
    // Takes the first chosen budget, or null if there is none.
    case 5: report = f->createBudgetBalanceReportForUser(user, budgets.empty() ? nullptr : budgets.front(), p, from, to, bills); break;
    case 6: report = f->createCompareBudgetsReportForUser(user, budgets, p, from, to, bills); break;
    case 7: report = f->createCompareCategoriesReportForUser(user, e, categories_, extra, chartType_, p, from, to, bills); break;
    case 8: report = f->createComparePayeesReportForUser(user, e, payees, extra, chartType_, p, from, to, bills); break;
    case 9: report = f->createStatisticsReportForUser(user, accounts, p, from, to, bills); break;
    case 10: report = f->createCategoriesDrilldownReportForUser(user, e, categories_, extra, p, from, to, bills); break;
    case 11: report = f->createCategoriesOverTimeReportForUser(user, e, categories_, extra, breakDownPeriod_, p, from, to, bills); break;
    case 12: report = f->createPayeesOverTimeReportForUser(user, e, payees, extra, breakDownPeriod_, p, from, to, bills); break;
    case 13: report = f->createProfitAndLossReportForUser(user, categories_, categoriesAdditional_, extra, p, from, to, bills); break;
    case 14: report = f->createCompareTagsReportForUser(user, e, tagsTyped, extra, chartType_, p, from, to, bills); break;
    case 15: report = f->createTagsOverTimeReportForUser(user, e, tagsTyped, extra, breakDownPeriod_, p, from, to, bills); break;
    case 16:
        report = f->createCategoriesOverTimeSpreadsheetReportForUser(user, e, categories_, extra, breakDownPeriod_, p, from, to, bills);
        break;
    case 17: report = f->createPayeesOverTimeSpreadsheetReportForUser(user, e, payees, extra, breakDownPeriod_, p, from, to, bills); break;
    case 18: report = f->createTagsOverTimeSpreadsheetReportForUser(user, e, tagsTyped, extra, breakDownPeriod_, p, from, to, bills); break;
    case 19: report = f->createPayeesOverCategoriesSpreadsheetReportForUser(user, e, payees, categories_, extra, p, from, to, bills); break;
    case 20: report = f->createCategoriesOverTagsSpreadsheetReportForUser(user, e, categories_, tagsTyped, extra, p, from, to, bills); break;
    case 21: report = f->createPayeesOverTagsSpreadsheetReportForUser(user, e, payees, tagsTyped, extra, p, from, to, bills); break;
    default: break;
    }
    // Also reached for a type outside the switch. The form becomes usable again with its choices
    // unchanged.
    if (!report) {
        activity_->stopAnimation();
        setButtonsEnabled(true);
        return;
    }
    logMessage("General", LogLevel::Info, "\n\nGenerate custom report: fromDate:%@ toDate:%@\n", DateHelper::dateToSyncString(report->fromDate()),
               DateHelper::dateToSyncString(report->toDate()));
    // On success the buttons stay disabled and the indicator keeps running; the delegate has the
    // report from here on.
    if (delegate_)
        delegate_->createReportControllerDidCreateReport(this, report);
}

void CreateCustomReportController::tapCancel()
{
    if (delegate_)
        delegate_->createReportControllerDidCanceled(this);
}

// ---------------------------------------------------------------------------
// Editing

void CreateCustomReportController::setReportToEdit(const CustomReportPtr& report)
{
    // Fills the form from an existing report. The order of the steps matters: the type and main
    // data first, because they clear the choices, then the lists, the axes, the added filters, the
    // chart and breakdown, and the period last.
    view();
    if (!report)
        return;
    editMode_ = true;
    reportToEdit_ = report;
    // Keeps the setters from rebuilding the rows between the steps; the one rebuild is scheduled
    // at the end.
    reloading_ = true;
    predefinedReportType_ = int(report->predefinedReportType());
    // Two steps, because setMainDataType ignores a mere change of side. With the form on 4 and a
    // report of type 8, the first call does nothing and setIsExpense then moves 4 to 8. The line
    // after them brings the stored main type in step with the result.
    setMainDataType(int(report->mainDataType()));
    setIsExpense(report->reportTypeOptions() == ReportSide::Expense);
    selected_[kMain] = qint64(mainDataType_);

    TransactionsFilterPtr accounts, budgets, payees, tags, predicate, categories, categoriesAdditional, sheetPeriod;
    for (const auto& filter : report->filtersArray()) {
        if (std::dynamic_pointer_cast<TransactionsFilterByAccounts>(filter))
            accounts = filter;
        else if (std::dynamic_pointer_cast<TransactionsFilterByBudgets>(filter))
            budgets = filter;
        else if (std::dynamic_pointer_cast<TransactionsFilterByPayees>(filter))
            payees = filter;
        else if (std::dynamic_pointer_cast<TransactionsFilterByTags>(filter))
            tags = filter;
        else if (std::dynamic_pointer_cast<TransactionsFilterByTagsPredicate>(filter))
            predicate = filter;
        else if (std::dynamic_pointer_cast<TransactionsFilterByCategories>(filter)) {
            // A profit and loss report has two category filters. The first found fills the plain
            // list and the second the additional one, the order in which doneAfterDelay passes
            // them on.
            if (!categories)
                categories = filter;
            else if (!categoriesAdditional)
                categoriesAdditional = filter;
        } else if (std::dynamic_pointer_cast<TransactionsFilterBySpreadSheetPeriod>(filter) && !sheetPeriod) {
            sheetPeriod = filter;
        }
    }
    // The report's own user comes first, since the GIDs in the filters are looked up among that
    // user's objects.
    auto user = report->user() ? report->user() : currentUser();
    std::vector<quint64> extra;
    const int m = mainDataType_;
    auto categoriesOf = [&](const TransactionsFilterPtr& filter, bool* none) {
        ObjectList list = user ? objectsInFilter(user->categoriesFlatArray(), filter) : ObjectList{};
        *none = filter->filterObjectsTexts().contains(TransactionsFilterByCategories::noneMarker());
        // The uncategorised entry leads, as in the side's list of all categories.
        if (*none)
            if (ObjectPtr u = uncategorisedEntry())
                list.insert(list.begin(), u);
        return list;
    };
    if (accounts && user) {
        setAccountsArray(objectsInFilter(user->accountsArray(), accounts));
        // A filter is listed as an added one only if it is not the main data itself, and for
        // accounts and budgets reports none is. A report of type 4 with filters for accounts and
        // payees thus ends up with these two as added filters. The tests below follow the same
        // rule.
        if (m != 1 && m != 2)
            extra.push_back(kAccounts);
    }
    if (budgets && user)
        setBudgetsArray(objectsInFilter(user->budgetsArray(), budgets));
    if (categories) {
        bool none = false;
        const ObjectList list = categoriesOf(categories, &none);
        noCategory_ = none;
        setCategoriesArray(list);
        if (m != 1 && m != 2 && m != 4 && m != 8)
            extra.push_back(kCategories);
    }
    if (categoriesAdditional) {
        bool none = false;
        const ObjectList list = categoriesOf(categoriesAdditional, &none);
        noCategoryAdditional_ = none;
        setCategoriesAdditionalArray(list);
    }
    if (payees && user) {
        setPayeesArray(objectsInFilter(user->payeesSortedArray(), payees));
        if (m != 1 && m != 2 && m != 16 && m != 32)
            extra.push_back(kPayees);
    }
    if (tags && user) {
        setTagsArray(objectsInFilter(user->tagsArray(), tags));
        if (m != 1 && m != 2 && m != 64 && m != 128)
            extra.push_back(kTags);
    }
    if (predicate) {
        setTagsPredicateString(std::static_pointer_cast<TransactionsFilterByTagsPredicate>(predicate)->tagsPredicateString());
        if (m != 1 && m != 2 && m != 64 && m != 128)
            extra.push_back(kTagsPredicate);
    }
    std::optional<int> sheetBreakdown;
    // The first two filters of a spreadsheet are its rows and columns. They were collected above
    // like the others, so they are taken out of the added filters before the axes are set.
    if (m == 256 || m == 512) {
        const FiltersList filters = report->filtersArray();
        if (filters.size() >= 2) {
            const quint64 rows = CustomReport::visibleOptionForFilter(filters[0], selected_);
            const quint64 cols = CustomReport::visibleOptionForFilter(filters[1], selected_);
            extra.erase(std::remove_if(extra.begin(), extra.end(), [&](quint64 o) { return o == rows || o == cols; }), extra.end());
            setRowsDataTypeOptions(rows);
            setColsDataTypeOptions(cols);
            // If one axis is a period, its length becomes the breakdown: the first entry of the
            // filter if it has any, otherwise the period of the filter.
            for (const auto& candidate : {filters[0], filters[1]})
                if (auto period = std::dynamic_pointer_cast<TransactionsFilterBySpreadSheetPeriod>(candidate)) {
                    const QVariantList objects = period->filterObjectsArray();
                    sheetBreakdown = objects.isEmpty() ? int(period->period()) : objects.front().toInt();
                    break;
                }
        }
    }
    // Here both category filters have rows of their own, so the list is built again without them
    // and without looking at the main type.
    if (predefinedReportType_ == PredefinedReportType::ProfitAndLoss) {
        extra.clear();
        if (accounts)
            extra.push_back(kAccounts);
        if (payees)
            extra.push_back(kPayees);
        if (tags)
            extra.push_back(kTags);
        if (predicate)
            extra.push_back(kTagsPredicate);
    }
    // Comes after the axes, because setting an axis edits the list of added filters; the list from
    // the report has to have the last word.
    setAdditionalFiltersArray(extra);
    setChartType(int(report->chartType()));
    // setChartType returns early if the type is already set, but selected_ may have been cleared
    // since then. The direct assignment makes sure that the value is there.
    selected_[kChart] = report->chartType();
    // A value that no breakdown has, so that setBreakDownPeriod doesn't return early and does
    // store the period in selected_.
    breakDownPeriod_ = -1;
    // The period axis of a spreadsheet decides first. A budgets report with any breakdown uses the
    // budget period, and other reports their own value. A spreadsheet without a period axis takes
    // the length from a period filter, or else 8, the months.
    if (sheetBreakdown)
        setBreakDownPeriod(*sheetBreakdown);
    else if (m == 2 && report->breakdownPeriod() != storedValue(ReportBreakdown::None))
        setBreakDownPeriod(int(storedValue(ReportBreakdown::BudgetPeriod)));
    else if (m != 256 && m != 512)
        setBreakDownPeriod(int(report->breakdownPeriod()));
    else if (auto period = report->getTransactionFilterOfClass<TransactionsFilterBySpreadSheetPeriod>())
        setBreakDownPeriod(int(period->period()));
    else
        setBreakDownPeriod(8);
    setGroupGraphChartLines((report->chartOptions() & 1) == 0);
    // Must come before setPeriod, since it drops the stored period unless that is custom.
    setIncludeBills(report->includeSheduledTransactions());
    setPeriod(int(report->predefinedDatesPeriod()));
    // setPeriod may have filled in dates of its own, so the custom dates of the report are written
    // after it.
    if (report->predefinedDatesPeriod() == PeriodCustom) {
        if (auto d = report->fromDate())
            setReportFromDate(*d);
        if (auto d = report->toDate())
            setReportToDate(*d);
    }
    reloading_ = false;
    if (editReload_)
        editReload_->invalidate();
    QPointer<CreateCustomReportController> self(this);
    // The rows are rebuilt shortly after this method returns, not within it, so a caller can't
    // count on them yet. An earlier pending rebuild was cancelled above, which leaves one for the
    // last report set.
    editReload_ = TLDelayedPerform::perform(0.01, [self] {
        if (self)
            self->reloadDataAndSetTabOrder();
    });
}

} // namespace reports
