#include "app/import/ImportWizardPageViewController.h"

#include "app/toolkit/KeyViewLoop.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLNavigationController.h"
#include "core/foundation/LanguageSwitcherManager.h"
#include "core/foundation/StringsLocalizer.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QSet>
#include <QTimer>

namespace {

TLImageButton* barButton(const QString& key, const Rect& frame)
{
    auto* b = new TLImageButton(frame);
    b->setToGenericImages();
    b->setBordered(true);
    b->setTitle(LSTR(key));
    return b;
}

} // namespace

ImportWizardPageViewController::ImportWizardPageViewController(const QString& nibName) : TLViewController(nibName) {}

ImportWizardPageViewController::~ImportWizardPageViewController() = default;

View* ImportWizardPageViewController::buildView()
{
    const double w = kWidth, h = kHeight;
    auto* root = new TLView(Rect(0, 0, w, h));
    root->setBackgroundColor(QColor(236, 238, 241));
    // Origin bottom-left: y counts up from the bottom bar.
    lblTitle_ = TextField::label(QString(), Rect(24, h - 44, w - 48, 26));
    lblTitle_->setFont(platform::ui::systemFont(17, true));
    root->addSubview(lblTitle_);
    lblHelpMessage_ = TextField::label(QString(), Rect(24, h - 88, w - 48, 40));
    lblHelpMessage_->setLineBreakMode(1);
    lblHelpMessage_->setTextColor(QColor(70, 70, 70));
    root->addSubview(lblHelpMessage_);
    leftTableLabel_ = TextField::label(QString(), Rect(34, h - 114, w / 2 - 40, 20));
    leftTableLabel_->setFont(platform::ui::systemFont(12, true));
    root->addSubview(leftTableLabel_);
    rightTableLabel_ = TextField::label(QString(), Rect(w / 2 + 10, h - 114, w / 2 - 40, 20));
    rightTableLabel_->setFont(platform::ui::systemFont(12, true));
    root->addSubview(rightTableLabel_);
    auto* content = new TLView(Rect(20, 60, w - 40, h - 60 - 118));
    content->setBackgroundColor(QColor(255, 255, 255));
    root->addSubview(content);
    contentArea_ = content;

    cancelButton_ = barButton(QStringLiteral("BTN_CANCEL"), Rect(20, 14, 110, 32));
    cancelButton_->setHandler([this](platform::ui::Control*) { tapCancel(); });
    root->addSubview(cancelButton_);
    // Back stands where Previous is on pages that do not offer Previous.
    backButton_ = barButton(QStringLiteral("BTN_BACK"), Rect(w - 260, 14, 110, 32));
    backButton_->setHandler([this](platform::ui::Control*) { tapBack(); });
    backButton_->setHidden(true);
    root->addSubview(backButton_);
    prevStepButton_ = barButton(QStringLiteral("BTN_PREVIOUS"), Rect(w - 260, 14, 110, 32));
    prevStepButton_->setHandler([this](platform::ui::Control*) { tapBack(); });
    root->addSubview(prevStepButton_);
    nextStepButton_ = barButton(QStringLiteral("BTN_NEXT"), Rect(w - 140, 14, 120, 32));
    nextStepButton_->setHandler([this](platform::ui::Control*) { tapNext(); });
    root->addSubview(nextStepButton_);
    return root;
}

void ImportWizardPageViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    backButton_->setTitle(LSTR(QStringLiteral("BTN_BACK")));
    cancelButton_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    nextStepButton_->setTitle(LSTR(QStringLiteral("BTN_NEXT")));
    prevStepButton_->setTitle(LSTR(QStringLiteral("BTN_PREVIOUS")));
    rightTableLabel_->setStringValue(LSTR(QStringLiteral("LBL_TALLORA")));
}

void ImportWizardPageViewController::embedTable(TLTableViewController* table)
{
    if (!table)
        return;
    View* area = contentArea();
    View* tv = table->view();
    tv->setFrame(area->bounds());
    tv->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    area->addSubview(tv);
    // The page's keys are the page's: its table takes none of a list's keys
    // (a list's cursor would answer Tab, Return and Space as they are let
    // go, and rebuild the rows under the control that has the focus), nor
    // the focus itself: the window, looking for a widget to give the keys
    // to as it becomes active or as a focused row hides, passes the table
    // by, and Tab walks the rows' controls, never the table around them.
    if (TLDynamicTableView* rows = table->tableView())
        rows->setFocusPolicy(Qt::NoFocus);
}

void ImportWizardPageViewController::setImporter(const FinanceDataImporterBasePtr& importer)
{
    importer_ = importer;
    view();
    if (importer_)
        leftTableLabel_->setStringValue(extensionText(*importer_));
    reloadData();
}

void ImportWizardPageViewController::tapPrev()
{
    if (delegate_)
        delegate_->importWizardPageViewControllerWantPrevStep(this);
}

void ImportWizardPageViewController::tapBack()
{
    if (!delegate_)
        return;
    if (isOnlyPageOnStack())
        delegate_->importWizardPageViewControllerWantCancel(this);
    else
        delegate_->importWizardPageViewControllerWantPrevStep(this);
}

void ImportWizardPageViewController::tapCancel()
{
    if (delegate_)
        delegate_->importWizardPageViewControllerWantCancel(this);
}

bool ImportWizardPageViewController::isOnlyPageOnStack() const
{
    auto* nav = qobject_cast<TLNavigationController*>(navigationController());
    if (!nav)
        return true;
    const auto stack = nav->viewControllers();
    return stack.size() <= 1;
}

void ImportWizardPageViewController::viewWillAppear(bool animated)
{
    TLViewController::viewWillAppear(animated);
    const bool first = isOnlyPageOnStack();
    prevStepButton()->setTitle(LSTR(first ? QStringLiteral("BTN_CANCEL") : QStringLiteral("BTN_PREVIOUS")));
    // On the first page the previous-step button is the cancel button.
    cancelButton()->setHidden(first);
    // A page pushed without a slide is on screen by the next turn.
    QPointer<ImportWizardPageViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->takeKeysOffTheBar();
    });
}

void ImportWizardPageViewController::viewDidAppear(bool animated)
{
    TLViewController::viewDidAppear(animated);
    takeKeysOffTheBar();
}

void ImportWizardPageViewController::takeKeysOffTheBar()
{
    // The keys start on no control of the bar (the window gives its first
    // button the focus otherwise, and so does a control that hides with the
    // focus in it): Return is Next, and the first Tab goes to the page's
    // first control. While the page slides in it is not shown yet; its
    // slide's end comes here again.
    View* root = view();
    if (!root->isVisible())
        return;
    key_view_loop::orderFocusChain(keyViewLoop());
    QWidget* window = root->QWidget::window();
    QWidget* focus = window->focusWidget();
    if (!focus || !root->isAncestorOf(focus) || barHolds(focus))
        window->setFocus(Qt::OtherFocusReason);
}

bool ImportWizardPageViewController::barHolds(QWidget* w) const
{
    for (TLImageButton* b : {cancelButton_.data(), backButton_.data(), prevStepButton_.data(), nextStepButton_.data()})
        if (b && (b == w || b->isAncestorOf(w)))
            return true;
    return false;
}

bool ImportWizardPageViewController::processKeyPressing(QKeyEvent* event)
{
    if (!event || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (nextStepButton()->isEnabled())
            tapNext();
        return true;
    case Qt::Key_Escape:
        tapBack();
        return true;
    case Qt::Key_Tab:
        return moveKeyFocus(!(event->modifiers() & Qt::ShiftModifier));
    case Qt::Key_Backtab:
        return moveKeyFocus(false);
    default:
        return false;
    }
}

QList<QWidget*> ImportWizardPageViewController::keyViewLoop()
{
    // Some pages put a control above their table (the date format's button).
    return key_view_loop::stopsOf(view(), {cancelButton_.data(), backButton_.data(), prevStepButton_.data(), nextStepButton_.data()});
}

bool ImportWizardPageViewController::moveKeyFocus(bool forward)
{
    const QList<QWidget*> loop = keyViewLoop();
    // Rows rebuilt since the page appeared take their places in the chain.
    key_view_loop::orderFocusChain(loop);
    return key_view_loop::moveFocus(loop, view()->QWidget::window(), forward);
}

QString ImportWizardPageViewController::extensionText(const FinanceDataImporterBase& importer)
{
    const QUrl url = importer.importSourceFileURL();
    return QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.path()).suffix().toUpper();
}

bool ImportWizardPageViewController::isEqualToNone(const QString& name)
{
    const QString folded = name.trimmed().toLower();
    if (folded.isEmpty())
        return false;
    // The words are read from every language's table once for the languages
    // offered, not for each name of a file (a statement names hundreds).
    static QStringList wordsForCodes;
    static QSet<QString> words;
    const QStringList codes = LanguageSwitcherManager::sharedManager()->codesArray();
    if (codes != wordsForCodes) {
        words.clear();
        for (const QString& code : codes)
            for (const QString& key : {QStringLiteral("BTN_NONE"), QStringLiteral("LBL_N/A")})
                if (const QString text = LSTRLANG(key, code); text != key)
                    words.insert(text.toLower());
        wordsForCodes = codes;
    }
    return words.contains(folded);
}

void returnKeyFocusToWindowOf(View* view)
{
    if (platform::ui::Window* w = view ? view->window() : nullptr)
        w->makeKeyAndOrderFront();
}

// ---------------------------------------------------------------------------
// Tables

void ImportWizardTableView::reloadTable()
{
    view();
    TLDynamicTableView* t = tableView();
    if (!t)
        return;
    // A reload puts the row views back into the pool (hidden) and hands the
    // rows out again, in another order: the control that has the focus
    // would lose it to the next widget of the window (the bar's Cancel).
    // The focus stays on the same control of the same row.
    long focusRow = -1;
    qsizetype focusStop = -1;
    QWidget* focus = t->QWidget::window()->focusWidget();
    if (focus && t->isAncestorOf(focus)) {
        for (View* cell : t->visibleCells()) {
            if (!cell || !cell->isAncestorOf(focus))
                continue;
            focusRow = t->indexPathForCell(cell).row;
            focusStop = key_view_loop::stopsOf(cell, {}).indexOf(focus);
            break;
        }
    }
    t->reloadData();
    t->setFrame(t->frame());
    // The rows are placed now, not on the next turn: a key that comes first
    // finds the page's controls where they are shown.
    t->displayIfNeeded();
    if (focusRow < 0 || focusStop < 0)
        return;
    if (View* cell = t->cellForRowAtIndex(focusRow))
        if (const QList<QWidget*> stops = key_view_loop::stopsOf(cell, {}); focusStop < stops.size())
            stops[focusStop]->setFocus(Qt::OtherFocusReason);
}

View* ImportWizardTableView::cellViewAtRow(long row)
{
    if (row < 0 || row >= tableViewNumberOfRowsInSection(nullptr, 0))
        return nullptr;
    if (TLDynamicTableView* t = tableView())
        if (View* placed = t->cellForRowAtIndex(row))
            return placed;
    View* cell = createTableCellViewForRow(row, identifierForRow(row));
    if (!cell)
        return nullptr;
    cell->setParent(view());
    cell->setHidden(true);
    updateCellViewForDisplay(cell, IndexPath{row});
    return cell;
}

// ---------------------------------------------------------------------------
// Link row

ImportLinkRowCell::ImportLinkRowCell(const Rect& frame) : TLTableViewCell(frame)
{
    nameLabel_ = TextField::label(QString(), Rect(10, 12, 300, 20));
    nameLabel_->setFont(platform::ui::systemFont(13));
    addSubview(nameLabel_);
    choiceButton_ = new TLImageButton(Rect(340, 8, 320, 28));
    choiceButton_->setToGenericImages();
    choiceButton_->setBordered(true);
    TLImageButton::setTextMargin(12, -1, choiceButton_);
    choiceButton_->setTitleColor(QColor(64, 64, 64), 0);
    addSubview(choiceButton_);
    divider_ = new ImageView(Rect(0, 0, frame.width(), 1));
    QImage line(1, 1, QImage::Format_ARGB32);
    line.fill(QColor(220, 222, 226));
    divider_->setImage(line);
    divider_->setImageScaling(1);
    addSubview(divider_);
    setTextLabel(nameLabel_);
    layOut();
}

void ImportLinkRowCell::setLabelIndent(double x)
{
    indent_ = x;
    layOut();
}

void ImportLinkRowCell::setChoiceHandler(std::function<void()> fn)
{
    choiceButton_->setHandler([fn = std::move(fn)](platform::ui::Control*) {
        if (fn)
            fn();
    });
}

void ImportLinkRowCell::resizeEvent(QResizeEvent* e)
{
    TLTableViewCell::resizeEvent(e);
    layOut();
}

void ImportLinkRowCell::layOut()
{
    const double w = width(), h = height();
    nameLabel_->setFrame(Rect(indent_, (h - 20) / 2, std::max(0.0, w / 2 - indent_ - 10), 20));
    choiceButton_->setFrame(Rect(w / 2, (h - 28) / 2, std::max(0.0, w / 2 - 12), 28));
    divider_->setFrame(Rect(0, 0, w, 1));
}

// ---------------------------------------------------------------------------
// Choice list

CustomPopoverCustomValues* ImportChoicePopover::list() const
{
    return popover_ ? qobject_cast<CustomPopoverCustomValues*>(popover_->controller()) : nullptr;
}

void ImportChoicePopover::toggle(View* anchor, const QStringList& titles, const QVariantList& values, Size size, Chosen chosen)
{
    if (popover_) {
        close();
        return;
    }
    chosen_ = std::move(chosen);
    anchor_ = anchor;
    popover_ = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    popover_->setDelegate(this);
    popover_->popoverWindow()->setContentSize(size);
    PopoversManager::sharedPopoverManager()->presentPopover(popover_, anchor, anchor, TLPopoverArrowDirectionLeft);
    if (auto* l = list())
        l->loadCustomItems(titles, values);
}

void ImportChoicePopover::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues*)
{
    // The handler may close the page that owns this list: take it first.
    Chosen chosen = chosen_;
    close();
    if (chosen)
        chosen(value);
}

